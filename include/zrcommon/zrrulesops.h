#pragma once
// The rule language's operators and field functions by id: the keyword, type group, value type, data
// type, comparison kind and support of each of the 136 operator ids, and the name, class, data type and
// value type of each of the 27 function ids. The rules store, the rules manager's parsers and the rules
// engine all take them from here, so each exists once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrrules {

inline constexpr int32_t kOperatorCount = 136;
inline constexpr int32_t kFunctionCount = 27;

// Type groups that the operand texts tell apart.
inline constexpr int32_t kTypeString = 3;
inline constexpr int32_t kTypeF2FString = 5;
inline constexpr int32_t kTypeCSString = 9;
inline constexpr int32_t kTypeF2FCSString = 10;
inline constexpr int32_t kTypeStringTrim = 18;
inline constexpr int32_t kTypeCSStringTrim = 20;

namespace detail {

// The longest keyword, "F2FCSSTRING_TRIM>=", has 18 characters.
inline constexpr std::size_t kKeywordSize = 20;

struct OperatorEntry {
    std::array<char, kKeywordSize> keyword;
    int32_t group;
    int32_t valueType;
    int32_t dataType;
    int32_t comparison;
};

// A family is one keyword (count 1, with its own comparison kind) or a comparing type of six ids,
// whose keywords are its word followed by the six comparisons in this order (kinds 2 to 7).
struct Family {
    int32_t first;
    int32_t count;
    std::string_view word;
    int32_t group;
    int32_t valueType;
    int32_t dataType;
    int32_t comparison;  // of a family of one
};
inline constexpr std::string_view kComparisons[6] = {"=", ">", "<", ">=", "<=", "<>"};
inline constexpr Family kFamilies[] = {
    {0, 1, "NOT_EXIST", 1, 0, 3, 1},          {1, 1, "EXIST", 1, 0, 3, 0},
    {2, 6, "INT", 2, 1, 1, 0},                {8, 6, "STRING", 3, 3, 3, 0},
    {18, 6, "F2FINT", 4, 1, 1, 0},            {24, 6, "F2FSTRING", 5, 3, 3, 0},
    {34, 6, "FLOAT", 6, 2, 2, 0},             {56, 6, "CSSTRING", 9, 3, 5, 0},
    {62, 6, "F2FCSSTRING", 10, 3, 5, 0},      {68, 6, "DATE", 11, 6, 6, 0},
    {74, 6, "F2FDATE", 12, 6, 6, 0},          {80, 6, "TIME", 13, 7, 7, 0},
    {86, 6, "F2FTIME", 14, 7, 7, 0},          {92, 6, "DATETIME", 15, 8, 8, 0},
    {98, 6, "F2FDATETIME", 16, 8, 8, 0},      {104, 1, "NOT_EXIST_TRIM", 17, 0, 10, 1},
    {105, 1, "EXIST_TRIM", 17, 0, 10, 0},     {106, 6, "STRING_TRIM", 18, 3, 10, 0},
    {112, 6, "F2FSTRING_TRIM", 19, 3, 10, 0}, {118, 6, "CSSTRING_TRIM", 20, 3, 9, 0},
    {124, 6, "F2FCSSTRING_TRIM", 21, 3, 9, 0}, {130, 6, "F2FFLOAT", 22, 2, 2, 0},
};

constexpr std::array<OperatorEntry, kOperatorCount> makeOperators() {
    std::array<OperatorEntry, kOperatorCount> table{};
    for (const Family& family : kFamilies) {
        for (int32_t i = 0; i < family.count; ++i) {
            OperatorEntry& entry = table[static_cast<std::size_t>(family.first + i)];
            entry.group = family.group;
            entry.valueType = family.valueType;
            entry.dataType = family.dataType;
            entry.comparison = family.count == 6 ? 2 + i : family.comparison;
            std::size_t n = 0;
            for (char c : family.word) entry.keyword[n++] = c;
            if (family.count == 6)
                for (char c : kComparisons[i]) entry.keyword[n++] = c;
        }
    }
    return table;
}

inline constexpr std::array<OperatorEntry, kOperatorCount> kOperators = makeOperators();

struct FunctionEntry {
    const char* name;
    int32_t functionClass;
    int32_t dataType;
    int32_t valueType;
};

// MIN/MAX_CSSTRINGTRIM take the data type of the STRING_TRIM operators (10), MIN/MAX_STRINGTRIM that
// of the CSSTRING_TRIM operators (9): stored function ids keep this pairing.
inline constexpr FunctionEntry kFunctions[kFunctionCount] = {
    {"", 0, 0, 0},
    {"MIN_INT", 2, 1, 1},           {"MIN_FLOAT", 2, 2, 2},     {"MIN_STRING", 2, 3, 3},
    {"MIN_CSSTRINGTRIM", 2, 10, 3}, {"MIN_CSSTRING", 2, 5, 3},  {"MIN_STRINGTRIM", 2, 9, 3},
    {"MIN_DATE", 2, 6, 6},          {"MIN_TIME", 2, 7, 7},      {"MIN_DATETIME", 2, 8, 8},
    {"MAX_INT", 1, 1, 1},           {"MAX_FLOAT", 1, 2, 2},     {"MAX_STRING", 1, 3, 3},
    {"MAX_CSSTRINGTRIM", 1, 10, 3}, {"MAX_CSSTRING", 1, 5, 3},  {"MAX_STRINGTRIM", 1, 9, 3},
    {"MAX_DATE", 1, 6, 6},          {"MAX_TIME", 1, 7, 7},      {"MAX_DATETIME", 1, 8, 8},
    {"AVG_INT", 3, 1, 1},           {"AVG_FLOAT", 3, 2, 2},     {"SUM_INT", 5, 1, 1},
    {"SUM_FLOAT", 5, 2, 2},         {"LAST", 7, 0, 0},          {"COUNT", 4, 0, 1},
    {"SUBSTRING", 8, 3, 3},         {"EQUAL_TO", 6, 0, 0},
};

}  // namespace detail

constexpr bool IsOperatorId(int32_t operId) {
    return operId >= 0 && operId < kOperatorCount;
}

// The keyword of an operator id; "" for an id without one and for an id outside 0 to 135.
constexpr const char* OperatorKeyword(int32_t operId) {
    return IsOperatorId(operId) ? detail::kOperators[static_cast<std::size_t>(operId)].keyword.data() : "";
}

// The type group of an operator id (1 to 22); 0 for an id without an operator and outside 0 to 135.
constexpr int32_t OperatorTypeGroup(int32_t operId) {
    return IsOperatorId(operId) ? detail::kOperators[static_cast<std::size_t>(operId)].group : 0;
}

// Value type of an operator id (0 none, 1 integer, 2 float, 3 string, 6 date, 7 time, 8 date-time),
// its data type (the engine compares by it: 1 integer, 2 float, 3 string, 5 case-sensitive string,
// 6 date, 7 time, 8 date-time, 9 case-sensitive trimmed string, 10 trimmed string) and its comparison
// kind (0 exists, 1 does not exist, 2 =, 3 >, 4 <, 5 >=, 6 <=, 7 <>); 0 for an id without an operator.
constexpr int32_t OperatorValueType(int32_t operId) {
    return IsOperatorId(operId) ? detail::kOperators[static_cast<std::size_t>(operId)].valueType : 0;
}
constexpr int32_t OperatorDataType(int32_t operId) {
    return IsOperatorId(operId) ? detail::kOperators[static_cast<std::size_t>(operId)].dataType : 0;
}
constexpr int32_t OperatorComparison(int32_t operId) {
    return IsOperatorId(operId) ? detail::kOperators[static_cast<std::size_t>(operId)].comparison : 0;
}
// Whether an operator id is one the language offers (every id with a keyword).
constexpr bool IsOperatorSupported(int32_t operId) {
    return OperatorTypeGroup(operId) != 0;
}

inline constexpr int32_t kComparisonExists = 0;
inline constexpr int32_t kComparisonNotExists = 1;
inline constexpr int32_t kComparisonEqual = 2;
inline constexpr int32_t kComparisonGreater = 3;
inline constexpr int32_t kComparisonLess = 4;
inline constexpr int32_t kComparisonGreaterEqual = 5;
inline constexpr int32_t kComparisonLessEqual = 6;
inline constexpr int32_t kComparisonNotEqual = 7;

constexpr bool IsFunctionId(int32_t funcId) {
    return funcId >= 0 && funcId < kFunctionCount;
}

// The name of a function id; "" for id 0 (no function) and for an id outside 0 to 26.
constexpr const char* FunctionName(int32_t funcId) {
    return IsFunctionId(funcId) ? detail::kFunctions[funcId].name : "";
}

// Function classes: 0 none, 1 maximum, 2 minimum, 3 average, 4 count, 5 sum, 6 equal for all
// occurrences, 7 last, 8 substring. -1 for an id outside 0 to 26.
inline constexpr int32_t kClassNone = 0;
inline constexpr int32_t kClassMaximum = 1;
inline constexpr int32_t kClassMinimum = 2;
inline constexpr int32_t kClassEqualTo = 6;
inline constexpr int32_t kClassSubstring = 8;
inline constexpr int32_t kFunctionEqualTo = 26;
inline constexpr int32_t kFunctionSubstring = 25;

constexpr int32_t FunctionClass(int32_t funcId) {
    return IsFunctionId(funcId) ? detail::kFunctions[funcId].functionClass : -1;
}
// Data type and value type of a function id, in the codes of the operators'; 0 outside the table.
constexpr int32_t FunctionDataType(int32_t funcId) {
    return IsFunctionId(funcId) ? detail::kFunctions[funcId].dataType : 0;
}
constexpr int32_t FunctionValueType(int32_t funcId) {
    return IsFunctionId(funcId) ? detail::kFunctions[funcId].valueType : 0;
}

// The id of a function name (exact match, "EQUAL_TO" included); -1 for any other text and for "".
constexpr int32_t FindFunction(std::string_view name) {
    for (int32_t id = 1; id < kFunctionCount; ++id)
        if (name == detail::kFunctions[id].name) return id;
    return -1;
}

// How a comparison value of a type group is kept: nothing (the existence tests), a whole number,
// a whole number and decimal digits, or the text itself; Unknown for a group no operator has.
enum class ValueForm { None, Whole, WholeAndDecimal, Text, Unknown };

constexpr ValueForm ValueFormOf(int32_t group) {
    if (group == 2) return ValueForm::Whole;
    if (group == 6) return ValueForm::WholeAndDecimal;
    for (const detail::Family& family : detail::kFamilies)
        if (family.group == group) return family.count == 1 ? ValueForm::None : ValueForm::Text;
    return ValueForm::Unknown;
}

// Whether a type group compares the first operand with a second field.
constexpr bool IsFieldToFieldGroup(int32_t group) {
    for (const detail::Family& family : detail::kFamilies)
        if (family.group == group) return family.word.starts_with("F2F");
    return false;
}

static_assert(ValueFormOf(1) == ValueForm::None && ValueFormOf(17) == ValueForm::None);
static_assert(ValueFormOf(3) == ValueForm::Text && ValueFormOf(22) == ValueForm::Text);
static_assert(ValueFormOf(0) == ValueForm::Unknown && ValueFormOf(7) == ValueForm::Unknown &&
              ValueFormOf(8) == ValueForm::Unknown && ValueFormOf(23) == ValueForm::Unknown);
static_assert(IsFieldToFieldGroup(4) && IsFieldToFieldGroup(22) && !IsFieldToFieldGroup(6) &&
              !IsFieldToFieldGroup(18) && !IsFieldToFieldGroup(0));

static_assert(std::string_view(OperatorKeyword(3)) == "INT>");
static_assert(std::string_view(OperatorKeyword(129)) == "F2FCSSTRING_TRIM<>");
static_assert(std::string_view(OperatorKeyword(14)).empty() && OperatorTypeGroup(14) == 0);
static_assert(OperatorTypeGroup(104) == 17 && OperatorTypeGroup(135) == 22 && OperatorTypeGroup(136) == 0);
static_assert(std::string_view(FunctionName(26)) == "EQUAL_TO" && std::string_view(FunctionName(27)).empty());
static_assert(OperatorComparison(0) == 1 && OperatorComparison(105) == 0 && OperatorComparison(7) == 7 &&
              OperatorDataType(106) == 10 && OperatorDataType(118) == 9 && OperatorValueType(68) == 6);
static_assert(FindFunction("MAX_INT") == 10 && FindFunction("EQUAL_TO") == 26 && FindFunction("") == -1);

}  // namespace zrrules
