#pragma once
// The kinds of output-field controls: the stored CNTL_TYPE codes, shared by the engine that builds the
// controls and the formatter manager that writes them.

// The stored control types (CNTL_TYPE) and the type of the code-set conversion pseudo control.
enum ZRCntlType : int {
    ZR_CNTL_NONE = 0,
    ZR_CNTL_SUBSTITUTE = 1,
    ZR_CNTL_AFFIX = 2,
    ZR_CNTL_DEFAULT = 3,
    ZR_CNTL_LENGTH = 4,
    ZR_CNTL_SUBSTRING = 5,
    ZR_CNTL_CASE = 6,
    ZR_CNTL_USER_EXIT = 7,
    ZR_CNTL_MATH_EXPRESSION = 8,
    ZR_CNTL_JUSTIFY = 10,
    ZR_CNTL_COLLECTION = 11,
    ZR_CNTL_TRIM = 12,
    ZR_CNTL_DATA_TYPE_CONVERT = 13,
    ZR_CNTL_CODE_SET_CONVERT = 9999,
    ZR_CNTL_FIRST_PLUGIN_TYPE = 10000
};
