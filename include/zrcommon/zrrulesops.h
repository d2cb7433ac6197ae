#pragma once
// The rule language's operators and field functions by id: the keyword and type group of each of the
// 136 operator ids, and the name of each of the 27 function ids. The rules store, the rules manager's
// parser and the rules engine all take their names from here, so each keyword exists once.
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
};

// A family is one keyword (count 1) or a comparing type of six ids, whose keywords are its word
// followed by the six comparisons in this order.
struct Family {
    int32_t first;
    int32_t count;
    std::string_view word;
    int32_t group;
};
inline constexpr std::string_view kComparisons[6] = {"=", ">", "<", ">=", "<=", "<>"};
inline constexpr Family kFamilies[] = {
    {0, 1, "NOT_EXIST", 1},         {1, 1, "EXIST", 1},           {2, 6, "INT", 2},
    {8, 6, "STRING", 3},            {18, 6, "F2FINT", 4},         {24, 6, "F2FSTRING", 5},
    {34, 6, "FLOAT", 6},            {56, 6, "CSSTRING", 9},       {62, 6, "F2FCSSTRING", 10},
    {68, 6, "DATE", 11},            {74, 6, "F2FDATE", 12},       {80, 6, "TIME", 13},
    {86, 6, "F2FTIME", 14},         {92, 6, "DATETIME", 15},      {98, 6, "F2FDATETIME", 16},
    {104, 1, "NOT_EXIST_TRIM", 17}, {105, 1, "EXIST_TRIM", 17},   {106, 6, "STRING_TRIM", 18},
    {112, 6, "F2FSTRING_TRIM", 19}, {118, 6, "CSSTRING_TRIM", 20}, {124, 6, "F2FCSSTRING_TRIM", 21},
    {130, 6, "F2FFLOAT", 22},
};

constexpr std::array<OperatorEntry, kOperatorCount> makeOperators() {
    std::array<OperatorEntry, kOperatorCount> table{};
    for (const Family& family : kFamilies) {
        for (int32_t i = 0; i < family.count; ++i) {
            OperatorEntry& entry = table[static_cast<std::size_t>(family.first + i)];
            entry.group = family.group;
            std::size_t n = 0;
            for (char c : family.word) entry.keyword[n++] = c;
            if (family.count == 6)
                for (char c : kComparisons[i]) entry.keyword[n++] = c;
        }
    }
    return table;
}

inline constexpr std::array<OperatorEntry, kOperatorCount> kOperators = makeOperators();

inline constexpr const char* kFunctions[kFunctionCount] = {
    "",          "MIN_INT",   "MIN_FLOAT",    "MIN_STRING",   "MIN_CSSTRINGTRIM", "MIN_CSSTRING",
    "MIN_STRINGTRIM", "MIN_DATE", "MIN_TIME", "MIN_DATETIME", "MAX_INT",          "MAX_FLOAT",
    "MAX_STRING", "MAX_CSSTRINGTRIM", "MAX_CSSTRING", "MAX_STRINGTRIM", "MAX_DATE", "MAX_TIME",
    "MAX_DATETIME", "AVG_INT", "AVG_FLOAT",   "SUM_INT",      "SUM_FLOAT",        "LAST",
    "COUNT",     "SUBSTRING", "EQUAL_TO",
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

// The name of a function id; "" for id 0 (no function) and for an id outside 0 to 26.
constexpr const char* FunctionName(int32_t funcId) {
    return funcId >= 0 && funcId < kFunctionCount ? detail::kFunctions[funcId] : "";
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

}  // namespace zrrules
