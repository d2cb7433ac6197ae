#pragma once
// The pre/post-fix control's record: F!4.0!11!name,litrlName,value,valueLen,place,nullActionInd!,
// read back by record version (no blank rule), compared with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

#include "records/zrfinlineliteral.h"

class ZRFResultLog;

struct ZRFFixRecord {
    static constexpr const char* kVersion = "4.0";
    static int Write(const ZRFMgrPrePostFixCntlInfo& info, std::ostream& out);
    // Only a 4.0 record holds the literal name as written; every other version as decimal triplets.
    // Place and indicator are taken as they are. 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrPrePostFixCntlInfo& info);
    static int Compare(ZRFResultLog& log, const ZRFMgrPrePostFixCntlInfo& db,
                       const ZRFMgrPrePostFixCntlInfo& file);
    static void List(const ZRFMgrPrePostFixCntlInfo& info, std::ostream& out);
    static ZRFInlineLiteral Literal(ZRFMgrPrePostFixCntlInfo& info) {
        return {info.litrlName, info.value, &info.valueLen};
    }
};
