#pragma once
// Reads (and, for odd cases, forges) the parts of an exit result that only the engine may see.
#include <string>

#include "xrengine/zrexitret.h"

class ExitRetReader {
  public:
    static int Type(const ZRExitRet& r) { return r.GetRetType(); }
    static long Length(const ZRExitRet& r) { return r.GetValueLen(); }
    static long Long(const ZRExitRet& r) { return r.GetLongValue(); }
    static double Double(const ZRExitRet& r) { return r.GetDoubleValue(); }
    static const char* Bytes(const ZRExitRet& r) { return r.GetCharValue(); }
    static int Successful(const ZRExitRet& r) { return r.WasSuccessful(); }
    static std::string Value(const ZRExitRet& r) {
        return r.GetCharValue() != nullptr ? std::string(r.GetCharValue(), static_cast<size_t>(r.GetValueLen()))
                                           : std::string();
    }
    // A result of a type no exit can build through the interface.
    static void SetType(ZRExitRet& r, int type) { r.type = static_cast<ZREnumExitRetType>(type); }
};
