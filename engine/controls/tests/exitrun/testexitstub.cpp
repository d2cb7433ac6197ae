// A user-exit library for the exit tests, loaded in place of the delivered one (same file name). It
// answers the built-in length-prefix exit through the built-in exits library, loaded at run time,
// and a few exits of its own.
#include <dlfcn.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "xrengine/zrexitlookup.h"
#include "xrengine/zrexitret.h"
#include "xrengine/zrparsedfields.h"

namespace {

ZRExitRet EchoName(DBSes*, ZRParsedFields* fields) {
    const char* name = fields->GetUserExitRoutineName();
    return ZRExitRet(name, static_cast<long>(std::strlen(name)), 0);
}
ZRExitRet Five(DBSes*, ZRParsedFields*) {
    return ZRExitRet(5L, 0);
}
// The current input field's name and text and the output field's name, "-" for what is missing.
ZRExitRet EchoFields(DBSes*, ZRParsedFields* fields) {
    const char* inName = fields->GetCurrInFldName();
    const char* inText = fields->GetCurrInFldAsciiData();
    const char* outName = fields->GetCurrOutFldName();
    const std::string text = std::string(inName != nullptr ? inName : "-") + "|" + (inText != nullptr ? inText : "-") + "|" +
           (outName != nullptr ? outName : "-");
    return ZRExitRet(text.c_str(), static_cast<long>(text.size()), 0);
}
ZRExitRet ThrowsRuntimeError(DBSes*, ZRParsedFields*) {
    throw std::runtime_error("the exit's own failure");
}
ZRExitRet ThrowsInt(DBSes*, ZRParsedFields*) {
    throw 42;
}
int StatusThree() {
    return 3;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ZRGetUserExitFuncPtrs(const char* name, ExitRoutine* routine,
                                                                             ExitStatusFunction* status) {
    *routine = nullptr;
    *status = nullptr;
    if (name == nullptr) return;
    if (std::strcmp(name, "ZRext_lengthPrefix_BE4") == 0) {
        static void* library = dlopen(ZR_EXTEXITS_FILE, RTLD_NOW | RTLD_LOCAL);
        using Lookup = void (*)(const char*, ExitRoutine*, ExitStatusFunction*);
        auto lookup = library != nullptr ? reinterpret_cast<Lookup>(dlsym(library, "ZRGetInternalExitFuncPtrs")) : nullptr;
        if (lookup != nullptr) lookup(name, routine, status);
    } else if (std::strcmp(name, "FiveThenStatusThree") == 0) {
        *routine = Five;
        *status = StatusThree;
    } else if (std::strcmp(name, "ThrowsRuntimeError") == 0) {
        *routine = ThrowsRuntimeError;
    } else if (std::strcmp(name, "ThrowsInt") == 0) {
        *routine = ThrowsInt;
    } else if (std::strcmp(name, "EchoFields") == 0) {
        *routine = EchoFields;
    } else if (std::strncmp(name, "EchoName", 8) == 0) {
        *routine = EchoName;
    }
}
