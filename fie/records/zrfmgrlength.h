#pragma once
// The length control's record: F!5.2!12!name,dataLen,dataLenUnit,padLitrlName,padValue,padValueLen!,
// read back by record version (no blank rule), compared with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

#include "records/zrfinlineliteral.h"

class ZRFResultLog;

struct ZRFLengthRecord {
    static constexpr const char* kVersion = "5.2";
    static int Write(const ZRFMgrLengthCntlInfo& info, std::ostream& out);
    // 5.2 on: length, unit, pad literal. 4.0 to 5.0.1: length, pad literal, unit 1. 3.x: the pad
    // literal's name in decimal triplets, length and unit 0. 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrLengthCntlInfo& info);
    static int Compare(ZRFResultLog& log, const ZRFMgrLengthCntlInfo& db, const ZRFMgrLengthCntlInfo& file);
    static void List(const ZRFMgrLengthCntlInfo& info, std::ostream& out);
    static ZRFInlineLiteral Literal(ZRFMgrLengthCntlInfo& info) {
        return {info.padLitrlName, info.padValue, &info.padValueLen};
    }
};
