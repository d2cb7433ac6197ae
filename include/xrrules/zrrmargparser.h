#pragma once
// The rules manager's argument parser: operand texts in rule-expression syntax.
#include <cstdint>

#include "xrrules/xrrulesexport.h"
#include "xrrules/zrrapi.h"

// Makes a field function empty: no function, start instance -2, empty texts.
XRRULES_API void InitFldFunc(ZRRFldFunc* func);

class XRRULES_API ZRRMArgParser {
  public:
    // Writes the operand (field name, instance and field function) into `output` (121 bytes) in
    // rule-expression syntax and returns 1. On an instance below -2, a function that cannot stand
    // there, or a text longer than 120 characters it posts its code, leaves the output untouched and
    // returns 0. A null function reads as an empty one.
    static int16_t CreateFullFieldName(const char* fieldName, int32_t instance, const ZRRFldFunc* func,
                                       const char* compareValue, char* output);
};
