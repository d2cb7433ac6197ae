#pragma once
// The formatter manager's request records, read operations and component kinds.
//
// Records are byte-packed and owned by the caller. Names are 121 bytes: up to 120 characters and a
// terminating zero. Records that end in a guard word carry ZR_RECORD_GUARD there when passed in.
#include <cstdint>

#include "xrengine/zrcntltype.h"
#include "xrformats/zrfmgrformattypes.h"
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

// One substitution entry of a legacy lookup control; values are at most 16 bytes.
struct ZRFMgrLookupEntryInfo {
    char controlName[121];
    unsigned char inputValue[16];
    uint16_t inputValueLen;
    unsigned char outputValue[16];
    uint16_t outputValueLen;
    int16_t outputValueType;  // data type id of the replacement
    uint32_t guard;
};

// One piece of the expression of a legacy arithmetic control.
struct ZRFMgrMathExpressionInfo {
    char outputControlName[121];
    uint16_t decimal_precision;
    uint16_t rounding_mode;
    char expression[256];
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

// Parse controls, their name/value pairs and user-defined types.
struct NameValuePair;

#pragma pack(push, 1)

// A parse control: how one field of an input format is found in a message.
struct ZRFMgrParseControlInfo {
    char parseName[121];
    uint8_t optionalInd;
    int16_t fieldType;
    int16_t dataType;
    int16_t dataTermination;
    char regExpLiteralName[121];  // the validation pattern literal; "" or "NONE" = none
    char dataDelimiter[121];      // "" or "NONE" = none
    int32_t dataLength;
    int16_t dataLengthUnit;
    int16_t tagType;
    uint16_t tagValueType;  // data type of tagValue; 0 = raw bytes
    int16_t tagTermination;
    int32_t tagLength;          // also the length of tagValue (at most 128)
    char tagLiteralName[121];   // "" = an unnamed literal holding tagValue
    unsigned char tagValue[128];
    char tagDelimiter[121];  // "" or "NONE" = none
    int16_t tagLengthUnit;
    int16_t lengthType;
    int16_t lengthTermination;
    int32_t lengthLength;
    char lengthDelimiter[121];  // "" or "NONE" = none
    int16_t lengthLengthUnit;
    uint16_t decimalLocation;
    char validationParamName[121];
    NameValuePair* nameValuePairs;  // ended by a pair whose name is null; may be null
    char dataAttr[121];             // the pattern of a date/time data type; "NONE" or "" otherwise
    int16_t baseDataType;
    int16_t yearCutoff;     // 0 to 100; 101 = none
    int16_t yearCutoffSet;  // non-zero: yearCutoff is given even when it is 0
    uint32_t guard;
};

// Name/value pairs of a parse control ("NONE" = the reserved control 0).
struct ZRFMgrNameValuePairInfo {
    char parseName[121];
    char nameValueType[17];  // only "IPC_DATA_VAL"
    NameValuePair* nameValuePairs;  // ended by a pair whose name or value is null
    uint32_t guard;
};

// A data type added by a user, based on a native one and checked by a validation routine.
struct ZRFMgrUserDefTypeInfo {
    char userDefTypeName[121];
    char nativeTypeName[121];
    char validationRoutineName[121];
    uint32_t guard;
};

#pragma pack(pop)

#include "xrformats/zrfmgrcntlinfo.h"
#include "xrformats/zrfmgrmap.h"
#include "xrformats/fieldmap.h"
