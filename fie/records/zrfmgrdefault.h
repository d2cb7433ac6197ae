#pragma once
// The default control's record: F!4.0!9!name,litrlName,value,valueLen!, read back by record version
// (with the blank rule), compared with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

#include "records/zrfinlineliteral.h"

class ZRFResultLog;

struct ZRFDefaultRecord {
    static constexpr const char* kVersion = "4.0";
    static int Write(const ZRFMgrDefaultCntlInfo& info, std::ostream& out);
    // Only a 4.0 record holds the literal name as written; every other version as decimal triplets.
    // 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrDefaultCntlInfo& info);
    static int Compare(ZRFResultLog& log, const ZRFMgrDefaultCntlInfo& db, const ZRFMgrDefaultCntlInfo& file);
    static void List(const ZRFMgrDefaultCntlInfo& info, std::ostream& out);
    static ZRFInlineLiteral Literal(ZRFMgrDefaultCntlInfo& info) {
        return {info.litrlName, info.value, &info.valueLen};
    }
};
