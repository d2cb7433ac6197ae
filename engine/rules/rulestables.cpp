/*
 * Translates the operator and function ids of stored rules into constant descriptions: a name, a
 * data type, a kind and, for operators, a field-to-field flag. The position of a row is its id, so
 * a row inserted or removed in the middle changes the meaning of the ids after it that are already
 * stored. Both lookups check the id against the table's count and hand out a pointer into the
 * table itself. The tables are constant and nothing here changes after start-up, so lookups need
 * no set-up call and no order.
 */
#include "rulestables.h"

namespace {

// Within each run of six the names end in "=", ">", "<", ">=", "<=", "<>".
const RulesOperatorEntry kOperators[RULES_OPERATOR_COUNT] = {
    {"NOT_EXIST", 3, 1, 0},           // 0
    {"EXIST", 3, 0, 0},               // 1
    {"INT=", 1, 2, 0},                // 2
    {"INT>", 1, 3, 0},                // 3
    {"INT<", 1, 4, 0},                // 4
    {"INT>=", 1, 5, 0},               // 5
    {"INT<=", 1, 6, 0},               // 6
    {"INT<>", 1, 7, 0},               // 7
    {"STRING=", 3, 2, 0},             // 8
    {"STRING>", 3, 3, 0},             // 9
    {"STRING<", 3, 4, 0},             // 10
    {"STRING>=", 3, 5, 0},            // 11
    {"STRING<=", 3, 6, 0},            // 12
    {"STRING<>", 3, 7, 0},            // 13
    {"", 0, 0, 0},                    // 14
    {"", 0, 0, 0},                    // 15
    {"", 0, 0, 0},                    // 16
    {"", 0, 0, 0},                    // 17
    {"F2FINT=", 1, 2, 1},             // 18
    {"F2FINT>", 1, 3, 1},             // 19
    {"F2FINT<", 1, 4, 1},             // 20
    {"F2FINT>=", 1, 5, 1},            // 21
    {"F2FINT<=", 1, 6, 1},            // 22
    {"F2FINT<>", 1, 7, 1},            // 23
    {"F2FSTRING=", 3, 2, 1},          // 24
    {"F2FSTRING>", 3, 3, 1},          // 25
    {"F2FSTRING<", 3, 4, 1},          // 26
    {"F2FSTRING>=", 3, 5, 1},         // 27
    {"F2FSTRING<=", 3, 6, 1},         // 28
    {"F2FSTRING<>", 3, 7, 1},         // 29
    {"", 0, 0, 1},                    // 30
    {"", 0, 0, 1},                    // 31
    {"", 0, 0, 1},                    // 32
    {"", 0, 0, 1},                    // 33
    {"FLOAT=", 2, 2, 0},              // 34
    {"FLOAT>", 2, 3, 0},              // 35
    {"FLOAT<", 2, 4, 0},              // 36
    {"FLOAT>=", 2, 5, 0},             // 37
    {"FLOAT<=", 2, 6, 0},             // 38
    {"FLOAT<>", 2, 7, 0},             // 39
    {"", 0, 0, 0},                    // 40
    {"", 0, 0, 0},                    // 41
    {"", 0, 0, 0},                    // 42
    {"", 0, 0, 0},                    // 43
    {"", 0, 0, 0},                    // 44
    {"", 0, 0, 0},                    // 45
    {"", 0, 0, 0},                    // 46
    {"", 0, 0, 0},                    // 47
    {"", 0, 0, 0},                    // 48
    {"", 0, 0, 0},                    // 49
    {"", 0, 0, 0},                    // 50
    {"", 0, 0, 0},                    // 51
    {"", 0, 0, 0},                    // 52
    {"", 0, 0, 0},                    // 53
    {"", 0, 0, 0},                    // 54
    {"", 0, 0, 0},                    // 55
    {"CSSTRING=", 5, 2, 0},           // 56
    {"CSSTRING>", 5, 3, 0},           // 57
    {"CSSTRING<", 5, 4, 0},           // 58
    {"CSSTRING>=", 5, 5, 0},          // 59
    {"CSSTRING<=", 5, 6, 0},          // 60
    {"CSSTRING<>", 5, 7, 0},          // 61
    {"F2FCSSTRING=", 5, 2, 1},        // 62
    {"F2FCSSTRING>", 5, 3, 1},        // 63
    {"F2FCSSTRING<", 5, 4, 1},        // 64
    {"F2FCSSTRING>=", 5, 5, 1},       // 65
    {"F2FCSSTRING<=", 5, 6, 1},       // 66
    {"F2FCSSTRING<>", 5, 7, 1},       // 67
    {"DATE=", 6, 2, 0},               // 68
    {"DATE>", 6, 3, 0},               // 69
    {"DATE<", 6, 4, 0},               // 70
    {"DATE>=", 6, 5, 0},              // 71
    {"DATE<=", 6, 6, 0},              // 72
    {"DATE<>", 6, 7, 0},              // 73
    {"F2FDATE=", 6, 2, 1},            // 74
    {"F2FDATE>", 6, 3, 1},            // 75
    {"F2FDATE<", 6, 4, 1},            // 76
    {"F2FDATE>=", 6, 5, 1},           // 77
    {"F2FDATE<=", 6, 6, 1},           // 78
    {"F2FDATE<>", 6, 7, 1},           // 79
    {"TIME=", 7, 2, 0},               // 80
    {"TIME>", 7, 3, 0},               // 81
    {"TIME<", 7, 4, 0},               // 82
    {"TIME>=", 7, 5, 0},              // 83
    {"TIME<=", 7, 6, 0},              // 84
    {"TIME<>", 7, 7, 0},              // 85
    {"F2FTIME=", 7, 2, 1},            // 86
    {"F2FTIME>", 7, 3, 1},            // 87
    {"F2FTIME<", 7, 4, 1},            // 88
    {"F2FTIME>=", 7, 5, 1},           // 89
    {"F2FTIME<=", 7, 6, 1},           // 90
    {"F2FTIME<>", 7, 7, 1},           // 91
    {"DATETIME=", 8, 2, 0},           // 92
    {"DATETIME>", 8, 3, 0},           // 93
    {"DATETIME<", 8, 4, 0},           // 94
    {"DATETIME>=", 8, 5, 0},          // 95
    {"DATETIME<=", 8, 6, 0},          // 96
    {"DATETIME<>", 8, 7, 0},          // 97
    {"F2FDATETIME=", 8, 2, 1},        // 98
    {"F2FDATETIME>", 8, 3, 1},        // 99
    {"F2FDATETIME<", 8, 4, 1},        // 100
    {"F2FDATETIME>=", 8, 5, 1},       // 101
    {"F2FDATETIME<=", 8, 6, 1},       // 102
    {"F2FDATETIME<>", 8, 7, 1},       // 103
    {"NOT_EXIST_TRIM", 10, 1, 0},     // 104
    {"EXIST_TRIM", 10, 0, 0},         // 105
    {"STRING_TRIM=", 10, 2, 0},       // 106
    {"STRING_TRIM>", 10, 3, 0},       // 107
    {"STRING_TRIM<", 10, 4, 0},       // 108
    {"STRING_TRIM>=", 10, 5, 0},      // 109
    {"STRING_TRIM<=", 10, 6, 0},      // 110
    {"STRING_TRIM<>", 10, 7, 0},      // 111
    {"F2FSTRING_TRIM=", 10, 2, 1},    // 112
    {"F2FSTRING_TRIM>", 10, 3, 1},    // 113
    {"F2FSTRING_TRIM<", 10, 4, 1},    // 114
    {"F2FSTRING_TRIM>=", 10, 5, 1},   // 115
    {"F2FSTRING_TRIM<=", 10, 6, 1},   // 116
    {"F2FSTRING_TRIM<>", 10, 7, 1},   // 117
    {"CSSTRING_TRIM=", 9, 2, 0},      // 118
    {"CSSTRING_TRIM>", 9, 3, 0},      // 119
    {"CSSTRING_TRIM<", 9, 4, 0},      // 120
    {"CSSTRING_TRIM>=", 9, 5, 0},     // 121
    {"CSSTRING_TRIM<=", 9, 6, 0},     // 122
    {"CSSTRING_TRIM<>", 9, 7, 0},     // 123
    {"F2FCSSTRING_TRIM=", 9, 2, 1},   // 124
    {"F2FCSSTRING_TRIM>", 9, 3, 1},   // 125
    {"F2FCSSTRING_TRIM<", 9, 4, 1},   // 126
    {"F2FCSSTRING_TRIM>=", 9, 5, 1},  // 127
    {"F2FCSSTRING_TRIM<=", 9, 6, 1},  // 128
    {"F2FCSSTRING_TRIM<>", 9, 7, 1},  // 129
    {"F2FFLOAT=", 2, 2, 1},           // 130
    {"F2FFLOAT>", 2, 3, 1},           // 131
    {"F2FFLOAT<", 2, 4, 1},           // 132
    {"F2FFLOAT>=", 2, 5, 1},          // 133
    {"F2FFLOAT<=", 2, 6, 1},          // 134
    {"F2FFLOAT<>", 2, 7, 1},          // 135
};

// MIN/MAX_CSSTRINGTRIM take STRING_TRIM (10) and MIN/MAX_STRINGTRIM take CSSTRING_TRIM (9): the
// rules manager writes these ids with this pairing.
const RulesFunctionEntry kFunctions[RULES_FUNCTION_COUNT] = {
    {"", FFK_NONE, RULES_DT_NONE},
    {"MIN_INT", FFK_MIN, RULES_DT_INT},
    {"MIN_FLOAT", FFK_MIN, RULES_DT_FLOAT},
    {"MIN_STRING", FFK_MIN, RULES_DT_STRING},
    {"MIN_CSSTRINGTRIM", FFK_MIN, RULES_DT_STRING_TRIM},
    {"MIN_CSSTRING", FFK_MIN, RULES_DT_CSSTRING},
    {"MIN_STRINGTRIM", FFK_MIN, RULES_DT_CSSTRING_TRIM},
    {"MIN_DATE", FFK_MIN, RULES_DT_DATE},
    {"MIN_TIME", FFK_MIN, RULES_DT_TIME},
    {"MIN_DATETIME", FFK_MIN, RULES_DT_DATETIME},
    {"MAX_INT", FFK_MAX, RULES_DT_INT},
    {"MAX_FLOAT", FFK_MAX, RULES_DT_FLOAT},
    {"MAX_STRING", FFK_MAX, RULES_DT_STRING},
    {"MAX_CSSTRINGTRIM", FFK_MAX, RULES_DT_STRING_TRIM},
    {"MAX_CSSTRING", FFK_MAX, RULES_DT_CSSTRING},
    {"MAX_STRINGTRIM", FFK_MAX, RULES_DT_CSSTRING_TRIM},
    {"MAX_DATE", FFK_MAX, RULES_DT_DATE},
    {"MAX_TIME", FFK_MAX, RULES_DT_TIME},
    {"MAX_DATETIME", FFK_MAX, RULES_DT_DATETIME},
    {"AVG_INT", FFK_AVG, RULES_DT_INT},
    {"AVG_FLOAT", FFK_AVG, RULES_DT_FLOAT},
    {"SUM_INT", FFK_SUM, RULES_DT_INT},
    {"SUM_FLOAT", FFK_SUM, RULES_DT_FLOAT},
    {"LAST", FFK_LAST, RULES_DT_NONE},
    {"COUNT", FFK_COUNT, RULES_DT_NONE},
    {"SUBSTRING", FFK_SUBSTRING, RULES_DT_STRING},
    {"EQUAL_TO", FFK_EQUAL_TO, RULES_DT_NONE},
};

}  // namespace

// Finds an operator by direct index, with no search. Id 21, for example, gives "F2FINT>=" with
// data type 1 (RULES_DT_INT), kind 5 (OPKIND_GE) and fieldToField 1. Take the type, kind and flag
// from the entry and do not compute them from the id, because the distance between a plain
// operator and its F2F form varies: INT= is 2 and F2FINT= is 18, CSSTRING= is 56 and F2FCSSTRING=
// is 62, while FLOAT= is 34 and F2FFLOAT= is 130.
const RulesOperatorEntry* RulesOperatorAt(int operatorId) {
    // The id is signed, so both ends need the test: -1 would index before the table, and 136 is
    // the first id past its last row, 135. Callers have to handle the null before they read a
    // field.
    if (operatorId < 0 || operatorId >= RULES_OPERATOR_COUNT) return nullptr;
    // A non-null result does not yet mean a usable operator. The filler rows, such as 14 to 17 and
    // 40 to 55, lie inside the range and are returned like the others. Their kind is 0, the same
    // number as OPKIND_EXIST, so the kind alone cannot tell them from EXIST; their data type 0
    // (RULES_DT_NONE) can, as the named operators have a nonzero one. The entry has static
    // storage, so the caller must not free it and may keep the pointer.
    return &kOperators[operatorId];
}

// Finds a field function by direct index, as for operators, but the function rows put the kind
// before the data type, the reverse of the operator rows; both are plain ints in the entry, so a
// swap would still compile. Id 11 gives "MAX_FLOAT" with kind FFK_MAX and type RULES_DT_FLOAT.
const RulesFunctionEntry* RulesFunctionAt(int functionId) {
    // Valid ids run from 0 to 26. A new function goes at the end together with a higher
    // RULES_FUNCTION_COUNT: a row too many does not compile, but a count raised without its row
    // leaves a zeroed entry with a null name that passes this test.
    if (functionId < 0 || functionId >= RULES_FUNCTION_COUNT) return nullptr;
    // Id 0 yields a real entry of kind FFK_NONE, not null, so "no function" has to be recognised
    // by its kind. RULES_DT_NONE is no such sign, since LAST, COUNT and EQUAL_TO carry it too.
    return &kFunctions[functionId];
}
