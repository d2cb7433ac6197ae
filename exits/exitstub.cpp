// The delivered user-exit library: it knows no exits. An installation replaces it by its own.
#include "xrengine/zrexitlookup.h"

extern "C" void ZRGetUserExitFuncPtrs(const char*, ExitRoutine* routine, ExitStatusFunction* status) {
    if (routine != nullptr) *routine = nullptr;
    if (status != nullptr) *status = nullptr;
}
