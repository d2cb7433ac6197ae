#pragma once
#include <pvx26tools/pvx26toolsapi.h>

#include <cstdint>
#include <string>

namespace QORV {
namespace UTIK {
class UserMessage;
}
}  // namespace QORV

// The error state: the last error message stored on the calling thread.
// Set keeps the message's code and its text in the default message locale, and returns that text
// (null when it could not be made whole).
PVX26TOOLS_API const std::string* _ZRSetError(const QORV::UTIK::UserMessage& message);
PVX26TOOLS_API void _ZRClearError();
// True while the calling thread has an error set: lets a clear with nothing set (the common case on
// every engine call) skip the call. Initial-exec, so reading it is one load.
extern PVX26TOOLS_API constinit __attribute__((tls_model("initial-exec"))) thread_local bool t_zrErrorSet;
// _ZRClearError without the call when nothing is set.
inline void ZRClearErrorIfSet() {
    if (t_zrErrorSet) _ZRClearError();
}
// The stored message's code, 0 when none.
PVX26TOOLS_API int32_t _ZRGetErrorNo();
// The stored message's text, "" when none; valid until the thread's next set or clear.
PVX26TOOLS_API const char* _ZRGetErrorMessage();

inline void ZRSetError(const QORV::UTIK::UserMessage& message) {
    _ZRSetError(message);
}
inline void ZRClearError() {
    _ZRClearError();
}
inline int32_t ZRGetErrorNo() {
    return _ZRGetErrorNo();
}
inline const char* ZRGetErrorMessage() {
    return _ZRGetErrorMessage();
}
