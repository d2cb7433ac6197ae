#pragma once
// The trim control's record: F!4.0!16!name,trimCharLitrlName,trimChar,trimCharLen,trim!, read back
// by record version (with the blank rule), compared with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

#include "records/zrfinlineliteral.h"

class ZRFResultLog;

struct ZRFTrimRecord {
    static constexpr const char* kVersion = "4.0";
    static int Write(const ZRFMgrTrimCntlInfo& info, std::ostream& out);
    // Only a 4.0 record holds the literal name as written; every other version as decimal triplets.
    // The trim kind is taken as it is. 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrTrimCntlInfo& info);
    static int Compare(ZRFResultLog& log, const ZRFMgrTrimCntlInfo& db, const ZRFMgrTrimCntlInfo& file);
    static void List(const ZRFMgrTrimCntlInfo& info, std::ostream& out);
    static ZRFInlineLiteral Literal(ZRFMgrTrimCntlInfo& info) {
        return {info.trimCharLitrlName, info.trimChar, &info.trimCharLen};
    }
};
