#pragma once
// The user-exit control's record: F!4.0!10!name,exitRoutine!, read back by record version, compared
// with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

class ZRFResultLog;

struct ZRFExitRecord {
    static constexpr const char* kVersion = "4.0";
    static int Write(const ZRFMgrUserExitCntlInfo& info, std::ostream& out);
    // Only a 4.0 record holds the routine as written; every other version as decimal triplets. 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrUserExitCntlInfo& info);
    static int Compare(ZRFResultLog& log, const ZRFMgrUserExitCntlInfo& db,
                       const ZRFMgrUserExitCntlInfo& file);
    static void List(const ZRFMgrUserExitCntlInfo& info, std::ostream& out);
};
