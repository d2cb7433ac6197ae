#pragma once
// The formatter manager's request records, read operations and component kinds.
//
// Records are byte-packed and owned by the caller. Names are 121 bytes: up to 120 characters and a
// terminating zero. Records that end in a guard word carry ZR_RECORD_GUARD there when passed in.
#include <cstdint>

#include "xrengine/zrcntltype.h"
#include "zrcommon/zrctyparray.h"

// How a ZRGetOp reader reads: one definition by the name in the record, the first of all (caching
// every one), or the next cached one.
enum ZRGetOp : int32_t { ZRGetByName = 0, ZRGetFirst = 1, ZRGetNext = 2 };

// The kind of a formatter component; also its permission hierarchy id. 23 and 30 name no component.
enum ZRComponentHierarchy : int32_t {
    ZRHierField = 20,
    ZRHierLiteral = 21,
    ZRHierDataType = 22,
    ZRHierParseControl = 24,
    ZRHierOutputControl = 25,
    ZRHierCollection = 26,
    ZRHierFormat = 27,
    ZRHierFormatGroup = 28,
    ZRHierMap = 29,
    ZRHierSubstitute = 31,
    ZRHierPrePostFix = 32,
    ZRHierDefault = 33,
    ZRHierLength = 34,
    ZRHierSubString = 35,
    ZRHierUserExit = 36,
    ZRHierMathExp = 37,
    ZRHierTrim = 38
};

inline constexpr int ZRFMGR_NAME_SIZE = 121;

#pragma pack(push, 1)

struct ZRFMgrFieldInfo {
    char fieldName[121];
    char fieldComment[256];  // at most 254 characters are stored
    uint32_t guard;
};

struct ZRFMgrLiteralInfo {
    char literalName[121];          // empty on create: the literal gets a default name
    unsigned char literalValue[128];  // raw bytes for data type 0, else zero-terminated text
    uint16_t literalLength;
    uint16_t dataType;              // a "DATA_TYPE" code; 0 = raw bytes
    uint32_t guard;
    unsigned char reserved[256];
};

struct ZRFMgrDelimiterInfo {
    char delimiterName[121];
    unsigned char delimiterValue[17];  // at most 16 bytes are stored
    uint16_t delimiterLength;
    uint16_t dataType;
    uint32_t guard;
};

// A legacy output control: every setting of an output field in one record.
struct ZRFMgrOutputControlInfo {
    char controlName[121];
    uint8_t optionalInd;
    uint8_t tagBeforeLengthInd;
    int16_t fieldType;
    int16_t dataType;
    int16_t dataLength;
    int16_t tagType;
    char tagValue[121];
    int16_t lengthType;
    unsigned char defaultValue[128];
    uint16_t defaultLength;
    int16_t operationType;
    char exitRoutine[121];
    char nullAction[121];
    char prefix[121];
    char suffix[121];
    char pad[121];
    uint16_t substring_start;
    uint16_t substring_length;
    uint16_t lengthUnits;
    uint32_t guard;
};

#pragma pack(pop)

// Records of the families that come later.
struct ZRFMgrFormatInfo;
struct ZRFMgrFlatFormatInfo;
struct ZRFMgrRepeatFormatInfo;
struct ZRFMgrInFieldInfo;
struct ZRFMgrOutFieldInfo;
struct ZRFMgrParseControlInfo;
struct ZRFMgrNameValuePairInfo;
struct ZRFMgrUserDefTypeInfo;
struct ZRFMgrMathExpressionInfo;
struct ZRFMgrLookupEntryInfo;
struct ZRFMgrOutMstrCntlInfo;
struct ZRFMgrSubstituteCntlInfo;
struct ZRFMgrTrimCntlInfo;
struct ZRFMgrUserExitCntlInfo;
struct ZRFMgrMathExpCntlInfo;
struct ZRFMgrMathExpCntlSegmentInfo;
struct ZRFMgrPrePostFixCntlInfo;
struct ZRFMgrDefaultCntlInfo;
struct ZRFMgrLengthCntlInfo;
struct ZRFMgrSubStringCntlInfo;
struct ZRFMgrCaseCntlInfo;
struct ZRFMgrDataTypeCntlInfo;
struct ZRFMgrJustifyCntlInfo;
struct ZRFMgrCollectionCntlInfo;
struct ZRFMgrCntlInfo;
struct ZRFMgrMapInfo;
struct ZRFMgrMapLink;
struct ZRFMgrPluginInfo;
struct ZRFMgrPluginMetaDataInfo;
struct ZRFMgrFormatGroupInfo;
class FieldMap;
struct FieldMapInfo;

#include "xrformats/zrfmgrcntlinfo.h"
