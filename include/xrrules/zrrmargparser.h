#pragma once
// The rules manager's argument parser: operand texts in rule-expression syntax.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "utik21/i18n.h"
#include "xrrules/xrrulesexport.h"
#include "xrrules/zrrapi.h"

// Makes a field function empty: no function, start instance -2, empty texts.
XRRULES_API void InitFldFunc(ZRRFldFunc* func);

// Both operands of one argument, as parsed: field name, instance (-1 none given, -2 every one, else
// the occurrence), field function and the sibling condition found between an operand's brackets.
// `which` is 1 or 2. One object serves one argument (or one field-name pass) and is discarded.
class XRRULES_API ZRRMArgParser {
  public:
    static constexpr size_t kTextSize = ZRR_FUNC_TEXT_SIZE;
    static constexpr int32_t kNoInstance = -1;
    static constexpr int32_t kAllInstances = -2;

    // Token kinds.
    static constexpr int kFunctionCall = 1;
    static constexpr int kName = 2;
    static constexpr int kBlank = 3;

    // Character lengths are judged by the encoding; null: the default context.
    explicit ZRRMArgParser(const QORV::UTIK::I18NEncodingContext* encoding = nullptr);

    // Splits the front of an operand text into a head, the text inside its brackets or the
    // parentheses of a function call, and a kind. 0 for an empty text (nothing posted) or empty
    // brackets (-2717) or parentheses (-2718).
    int Tokenize(const std::string& text, std::string& head, std::string& inner, bool& hasInner, int& kind) const;
    // "0", digits with a value of 1 or more, or "*" (-2).
    static int ParseInstance(const std::string& text, int32_t* instance);
    // One operand; with `sibling` the left side of a sibling condition, which only fills the row.
    int ParseOperand(const char* text, int which, int sibling);
    // An all-occurrences operand without a function gets the aggregate its comparison implies.
    int AddImplicitFunction(int32_t dataType, int32_t comparison, const char* otherSide, int which);
    int SetSubOperator(int which, int32_t operId);
    void SetFuncId(int32_t funcId, int which);
    int SetCompareValue(int which, const char* text);
    const char* GetSubArgument(int which) const;
    // Both operands against the operator's value type and comparison kind.
    int CheckGroups(int32_t valueType, int32_t comparison);
    // Both operands, for the rule parser's trace.
    void Dump(std::ostream& out) const;
    void Dump() const;

    const char* GetFieldName(int which) const { return m_fieldName[index(which)]; }
    int32_t GetInstance(int which) const { return m_instance[index(which)]; }
    ZRRFldFunc& GetFunction(int which) { return m_function[index(which)]; }
    const ZRRFldFunc& GetFunction(int which) const { return m_function[index(which)]; }

    // Writes the operand (field name, instance and field function) into `output` (121 bytes) in
    // rule-expression syntax and returns 1. On an instance below -2 or a function that cannot stand
    // there it posts its code; on a text longer than 120 characters it posts -2728 naming the operand
    // and the limit. Either way it leaves the output untouched and returns 0. A null function reads as
    // an empty one.
    static int16_t CreateFullFieldName(const char* fieldName, int32_t instance, const ZRRFldFunc* func,
                                       const char* compareValue, char* output);

  private:
    static int index(int which) { return which == 2 ? 1 : 0; }
    size_t charLength(const std::string& text, size_t at) const;

    QORV::UTIK::I18NEncoding m_encoding;
    char m_fieldName[2][kTextSize];
    ZRRFldFunc m_function[2];
    int32_t m_instance[2];
    // Kept whole: its parts are bounded by their own checks.
    std::string m_subArgument[2];
};
