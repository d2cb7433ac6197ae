#pragma once
// The edge of the permission libraries' C functions: what a call that ended in an exception reports.
#include "xrperms/xrpermsexport.h"
#include "zrcommon/zredge.h"

// Logs "<function> failed: <text>" (log object "ZRPError", flag 256, code -1) and keeps it as the
// calling thread's error, where ZRGetErrorMessage reads it.
XRPERMS_API void ZRPReportCallFailure(const char* function, const char* text) noexcept;

// The catch-all of a C function (a function-try-block): reports the exception and gives `failed`.
template <class Result>
Result zrpFailedCall(const char* function, Result failed) noexcept {
    zr::reportCaughtException([function](zr::EdgeFailure, const char* text) { ZRPReportCallFailure(function, text); });
    return failed;
}

inline void zrpFailedCall(const char* function) noexcept {
    zrpFailedCall(function, 0);
}
