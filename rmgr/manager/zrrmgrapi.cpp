// The rules manager's C interface: opening and closing handles, the error functions, the property
// call, and one forwarding function per method of ZRRMgrSet.
#include "xrrules/zrrmgrapi.h"

#include <new>

#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "zrcommon/zredge.h"

namespace {

const char* const kSource = "zrrmgrapi";
const char* const kInvalidHandleText = "Invalid rules management object passed in";
// "Memory allocation failure".
constexpr int32_t kNoMemory = -2648;

// One call on a live handle: body(), or 0 with the failure posted when it throws (a lost connection
// throws from the session; the facade has already taken back a change of its own).
template <class Body>
long onHandle(int32_t line, Body body) noexcept {
    return zr::guardEdge(0L, body, [line](zr::EdgeFailure kind, const char* text) {
        if (kind == zr::EdgeFailure::OutOfMemory) {
            ZRRPostMessage(kSource, line, kNoMemory);
        } else {
            ZRRPostMessage(kSource, line, zrr::E_DB_ERROR,
                           {QORV::UTIK::UserMessageParameterForString(text),
                            QORV::UTIK::UserMessageParameterForInt32(0)});
        }
    });
}

// A call without a handle to report through: its null result says enough.
template <class Body>
auto quietly(Body body) noexcept -> decltype(body()) {
    return zr::guardEdge(decltype(body()){}, body, [](zr::EdgeFailure, const char*) {});
}

}  // namespace

// ---- Life cycle, errors and properties ----

ZRRMgrSet* ZR_STDCALL ZRRMgrOpen(ZRSesDBBase* session) {
    if (session == nullptr) return nullptr;
    return quietly([session] { return new ZRRMgrSet(session); });
}

ZRRMgrSet* ZR_STDCALL ZRRMgrInit(DbmsSession* session) {
    if (session == nullptr) return nullptr;
    ZRSesDBBase* base = quietly([session]() -> ZRSesDBBase* {
        if (session->isUsable() == 0) return nullptr;
        return session->getSessionInterface();
    });
    return ZRRMgrOpen(base);
}

void ZR_STDCALL ZRRMgrClose(ZRRMgrSet* handle) {
    delete handle;  // destructors throw nothing; the session stays the caller's
}

int ZR_STDCALL ZRRGetErrorNo(ZRRMgrSet* h) {
    // Nothing is posted for a null handle: the last error stays readable through a valid one.
    if (h == nullptr) return zrr::E_INVALID_OBJECT;
    return h->GetErrorNo();
}

const char* ZR_STDCALL ZRRGetErrorMessage(ZRRMgrSet* h) {
    if (h == nullptr) return kInvalidHandleText;
    return quietly([h] { return h->GetErrorMessage(); });
}

long ZR_STDCALL ZRRMgrSetProperty(ZRRMgrSet* h, const char* name, int32_t value) {
    if (h == nullptr) return 0;
    return onHandle(__LINE__, [&] { return h->ZRRMgrSetProperty(name, value); });
}
