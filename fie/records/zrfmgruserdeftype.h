#pragma once
// The user-defined type's record: F!4.0!6!name,nativeType,validationRoutine!, read back by record
// version, compared with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

class ZRFMgrDB;
class ZRFResultLog;

struct ZRFUserDefTypeRecord {
    static constexpr const char* kVersion = "4.0";
    static int Write(const ZRFMgrUserDefTypeInfo& info, std::ostream& out);
    // Records other than 4.0 hold both names as decimal triplets, and the native type by its old
    // name; a name of one blank is empty. 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrUserDefTypeInfo& info);
    // The native type as the database names it: an old name ("Numeric") resolves through the
    // aliases to the database's type of that id. 1, or 0 when it names no type (the record keeps
    // its name, and the create refuses it).
    static int ResolveNativeType(ZRFMgrDB* db, ZRFMgrUserDefTypeInfo& info);
    static int Compare(ZRFResultLog& log, const ZRFMgrUserDefTypeInfo& db, const ZRFMgrUserDefTypeInfo& file);
    static void List(const ZRFMgrUserDefTypeInfo& info, std::ostream& out);
};
