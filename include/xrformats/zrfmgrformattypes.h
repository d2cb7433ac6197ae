#pragma once
// Request records of formats and their members: the format itself, how a flat format is cut, the
// children of a compound format and the fields of input and output formats.
//
// Byte-packed, owned by the caller. Names are 121 bytes (up to 120 characters and a zero). "" or
// "NONE" (for controls also "None") in a reference names nothing (id 0).
#include <cstdint>

#pragma pack(push, 1)

struct ZRFMgrFormatInfo {
    char formatName[121];
    uint8_t inputInd;     // non-zero: input format
    uint8_t compoundInd;  // non-zero: compound format
    uint32_t guard;
};

struct ZRFMgrFlatFormatInfo {
    int32_t decomposition;  // 1 or 2; output formats always 1
    int32_t length;         // message length, 0 when not fixed
    int32_t termination;
    char delimiter[121];  // delimiter literal name
    uint32_t guard;       // not checked
};

// One child of a compound format.
struct ZRFMgrRepeatFormatInfo {
    char parentFormatName[121];  // filled by readers; writers take the parent as an argument
    char childFormatName[121];
    uint8_t optionalInd;
    uint8_t repeatInd;
    int32_t repeatTermination;
    char repeatDelimiter[121];
    int32_t repeatCount;
    char repeatFieldName[121];  // the field holding the repeat count
    uint32_t guard;
};

// One field of an input format.
struct ZRFMgrInFieldInfo {
    char formatName[121];  // filled by readers; writers take the format as an argument
    char fieldName[121];
    char controlName[121];  // the parse control
    uint32_t guard;
};

// One field of an output format.
struct ZRFMgrOutFieldInfo {
    char formatName[121];
    char fieldName[121];
    char controlName[121];  // the output master control
    int16_t accessMode;
    int16_t subscript;
    char inFieldName[121];  // the input field it is built from
    uint32_t guard;
};

#pragma pack(pop)
