#pragma once
// The substring control's record: F!5.2!15!name,start,len,unit,padLitrlName,padValue,padValueLen!,
// read back by record version (with the blank rule), compared with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

#include "records/zrfinlineliteral.h"

class ZRFResultLog;

struct ZRFSubstringRecord {
    static constexpr const char* kVersion = "5.2";
    static int Write(const ZRFMgrSubStringCntlInfo& info, std::ostream& out);
    // The unit from 5.2 on (1 before); the pad literal's name in decimal triplets in 3.x records.
    // 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrSubStringCntlInfo& info);
    static int Compare(ZRFResultLog& log, const ZRFMgrSubStringCntlInfo& db,
                       const ZRFMgrSubStringCntlInfo& file);
    static void List(const ZRFMgrSubStringCntlInfo& info, std::ostream& out);
    static ZRFInlineLiteral Literal(ZRFMgrSubStringCntlInfo& info) {
        return {info.padLitrlName, info.padValue, &info.padValueLen};
    }
};
