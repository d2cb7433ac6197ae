#pragma once
// Request records of output masters and operation controls.
//
// A literal reference is four fields: the literal's name, its data type, a 128-byte value and the
// value's length. "NONE", or an empty name with length 0, means no literal. Values longer than 128
// bytes are refused.
#include <cstdint>

#include "xrengine/zrcntltype.h"

#pragma pack(push, 1)

// An output master: the layout of an output field and the one operation control applied to it.
struct ZRFMgrOutMstrCntlInfo {
    char cntlName[121];
    int16_t fieldType;
    int16_t optionalInd;
    int16_t dataType;
    char dataAttr[121];  // the date/time pattern of data types 27 to 30
    int16_t baseDataType;
    int16_t tagType;
    char tagLitrlName[121];
    uint16_t tagLitrlDataType;
    unsigned char tagValue[128];
    uint16_t tagValueLen;
    int16_t tagBeforeLengthInd;
    int16_t lengthType;
    int16_t operationType;
    char fldLitrlName[121];
    uint16_t fldLitrlDataType;
    unsigned char fldValue[128];
    uint16_t fldValueLen;
    char childCntlName[121];
    ZRCntlType childCntlType;  // 0: no operation control
    uint32_t guard;
};

// One substitute control's name and one of its entries.
struct ZRFMgrSubstituteCntlInfo {
    char cntlName[121];
    char inputLitrlName[121];
    unsigned char inputValue[128];
    uint16_t inputLitrlDataType;
    uint16_t inputValueLen;
    char outputLitrlName[121];
    uint16_t outputLitrlDataType;
    unsigned char outputValue[128];
    uint16_t outputValueLen;
    int16_t outputValueType;
    uint32_t guard;
};

struct ZRFMgrPrePostFixCntlInfo {
    char cntlName[121];
    char litrlName[121];
    unsigned char value[128];
    uint16_t litrlDataType;
    uint16_t valueLen;
    uint16_t valueTextInd;  // unnamed reuse: non-zero compares the value as text, 0 as hexadecimal
    int32_t place;          // 1 prefix, 2 suffix
    int16_t nullActionInd;
    uint32_t guard;
};

struct ZRFMgrDefaultCntlInfo {
    char cntlName[121];
    char litrlName[121];
    unsigned char value[128];
    uint16_t litrlDataType;
    uint16_t valueLen;
    uint16_t valueTextInd;
    uint32_t guard;
};

struct ZRFMgrTrimCntlInfo {
    char cntlName[121];
    char trimCharLitrlName[121];
    unsigned char trimChar[128];
    uint16_t trimCharLitrlDataType;
    uint16_t trimCharLen;
    uint16_t valueTextInd;
    int32_t trim;  // 1 leading, 2 trailing, 3 both
    uint32_t guard;
};

struct ZRFMgrLengthCntlInfo {
    char cntlName[121];
    char padLitrlName[121];
    unsigned char padValue[128];
    uint16_t padLitrlDataType;
    uint16_t padValueLen;
    uint16_t unused;
    int32_t dataLen;
    int16_t dataLenUnits;
    uint32_t guard;
};

struct ZRFMgrSubStringCntlInfo {
    char cntlName[121];
    uint16_t start;  // never 0 on create
    uint16_t len;
    char padLitrlName[121];
    unsigned char padValue[128];
    uint16_t padLitrlDataType;
    uint16_t padValueLen;
    uint16_t unused;
    int16_t subStringUnits;
    uint32_t guard;
};

struct ZRFMgrMathExpCntlInfo {
    char cntlName[121];
    uint16_t decimalPrecision;
    uint16_t roundingMode;
    uint32_t guard;
};

// One piece of an expression's text.
struct ZRFMgrMathExpCntlSegmentInfo {
    char expression[256];
    uint32_t guard;
};

struct ZRFMgrUserExitCntlInfo {
    char cntlName[121];
    char exitRoutine[121];
    uint32_t guard;
};

struct ZRFMgrCaseCntlInfo {
    char cntlName[121];
    int32_t caseId;  // 1 lower, 2 upper
    uint32_t guard;
};

struct ZRFMgrJustifyCntlInfo {
    char cntlName[121];
    int32_t justifyId;  // 1 left, 2 right, 3 centre
    uint32_t guard;
};

struct ZRFMgrDataTypeCntlInfo {
    char cntlName[121];
    uint32_t guard;
};

struct ZRFMgrCollectionCntlInfo {
    char cntlName[121];
    uint32_t guard;
};

// A collection member: a control is known by its name and kind together.
struct ZRFMgrCntlInfo {
    char cntlName[121];
    ZRCntlType cntlType;
    uint32_t guard;
};

#pragma pack(pop)
