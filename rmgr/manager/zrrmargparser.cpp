// The argument parser's operand texts.
#include "xrrules/zrrmargparser.h"

#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "zrcommon/zrrulesops.h"

namespace {

// Converts between the text of a rule operand and its parts: field name, instance and function
// row. CreateFullFieldName builds the text; ZRRMArgParser takes one apart for two sides, each with
// its own name, instance, row and sub-argument. ParseOperand peels the text layer by layer with
// Tokenize; a sibling condition is left whole in the sub-argument, to be parsed in its own right
// with the sibling flag, after which SetSubOperator and SetCompareValue complete the row.
// CheckGroups judges both sides together, so it belongs after them. Refusals post a code and
// return 0.
constexpr const char* kSource = "zrrmargparser";
constexpr size_t kOutputChars = 120;

enum class FunctionClass { Plain, Maximum, Minimum, Aggregate, Substring, Unknown };

// Reduces the table's classes to those that change the operand's form. A class not named here
// counts as an aggregate, and -1, the answer for an id outside the table, becomes Unknown.
FunctionClass classOf(int32_t funcId) {
    switch (zrrules::FunctionClass(funcId)) {
        case zrrules::kClassNone:
        case zrrules::kClassEqualTo:
            return FunctionClass::Plain;
        case zrrules::kClassMaximum:
            return FunctionClass::Maximum;
        case zrrules::kClassMinimum:
            return FunctionClass::Minimum;
        case zrrules::kClassSubstring:
            return FunctionClass::Substring;
        case -1:
            return FunctionClass::Unknown;
        default:
            return FunctionClass::Aggregate;
    }
}

// A text of a fixed field, read no further than the field.
template <size_t N>
std::string_view fieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

int16_t fail(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
    return 0;
}

template <size_t N>
void copyText(char (&field)[N], std::string_view text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n > 0) std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// String operators get quotes even for an empty value; needsQuotes decides for the other groups.
bool isQuotedGroup(int32_t operId) {
    const int32_t group = zrrules::OperatorTypeGroup(operId);
    return group == zrrules::kTypeString || group == zrrules::kTypeF2FString || group == zrrules::kTypeCSString ||
           group == zrrules::kTypeF2FCSString;
}

// A sibling condition's value goes unquoted only when the rule parser reads it back unquoted: it ends
// an unquoted value at white space or a one-byte control character, and takes a leading quote for the
// start of a quoted one.
bool needsQuotes(std::string_view value) {
    if (value.empty()) return false;
    if (value.front() == '\'' || value.front() == '"') return true;
    const QORV::UTIK::I18NEncoding encoding;
    for (size_t at = 0; at < value.size();) {
        const char* c = value.data() + at;
        const size_t left = value.size() - at;
        int32_t codePoint = 0;
        size_t n = encoding.GetNextChar(c, left, codePoint);
        // A length of 0 still moves on by one byte, or the loop would not end.
        if (n == 0) n = 1;
        if (encoding.IsSpace(c, left) || (n == 1 && !encoding.IsPrint(c, left))) return true;
        at += n;
    }
    return false;
}

// The value between single quotes, or double quotes when it holds a single one.
std::string quotedValue(std::string_view value) {
    const char mark = value.find('\'') != std::string_view::npos ? '"' : '\'';
    std::string out(1, mark);
    out.append(value);
    out.push_back(mark);
    return out;
}

}  // namespace

// Zeroes the row but sets startInst to -2, the value for every instance, since zero would name
// instance 0.
void InitFldFunc(ZRRFldFunc* func) {
    if (func == nullptr) return;
    std::memset(static_cast<void*>(func), 0, sizeof *func);
    func->startInst = -2;
}

// Writes the operand text for an instance of -2 (every one), -1 (none given) or a number from 0.
// Output needs room for 121 bytes and is written only when the whole text fits. With instance -1,
// field A, related field B, operation = and value x give A[B[*] = 'x'] for a string operator;
// instance 3 of a plain A gives A[3].
int16_t ZRRMArgParser::CreateFullFieldName(const char* fieldName, int32_t instance, const ZRRFldFunc* func,
                                           const char* compareValue, char* output) {
    if (output == nullptr) return fail(__LINE__, zrr::E_INVALID_ARG);
    ZRRFldFunc none;
    if (func == nullptr) {
        InitFldFunc(&none);
        func = &none;
    }
    // Read as far as the longest name and value a caller's fields hold, so a refusal names the operand whole.
    const std::string_view field(fieldName == nullptr ? "" : fieldName,
                                 fieldName == nullptr ? 0 : strnlen(fieldName, ZRR_FUNC_TEXT_SIZE - 1));
    const std::string_view value(compareValue == nullptr ? "" : compareValue,
                                 compareValue == nullptr ? 0 : strnlen(compareValue, ZRR_FUNC_VALUE_SIZE - 1));
    const std::string_view operation = fieldText(func->operation);
    const std::string_view related = fieldText(func->relFldName);
    const std::string_view parameters = trimmed(fieldText(func->funcParams));
    const FunctionClass kind = classOf(func->funcId);
    if (instance < -2) return fail(__LINE__, zrr::E_INVALID_INSTANCE);
    if (kind == FunctionClass::Unknown) return fail(__LINE__, zrr::E_INVALID_FUNCTION_GROUP);

    std::string text;
    const auto add = [&text](std::initializer_list<std::string_view> parts) {
        for (std::string_view part : parts) text.append(part);
    };
    // With every instance asked for, a plain operand is A[*] and a function wraps it, as in
    // F(A[*]); a substring has no such form.
    if (instance == -2) {
        if (kind == FunctionClass::Substring) return fail(__LINE__, zrr::E_INVALID_FUNCTION_GROUP);
        if (kind == FunctionClass::Plain)
            add({field, "[*]"});
        else
            add({operation, "(", field, "[*])"});
    } else if (instance == -1) {
        if (kind == FunctionClass::Substring) {
            add({"SUBSTRING(", field, ",", parameters, ")"});
        } else if (related.empty()) {
            add({field});
        } else if (kind == FunctionClass::Plain) {
            if (isQuotedGroup(func->operId) || needsQuotes(value))
                add({field, "[", related, "[*] ", operation, " ", quotedValue(value), "]"});
            else
                add({field, "[", related, "[*] ", operation, " ", value, "]"});
        } else if (kind == FunctionClass::Aggregate) {
            // Only a maximum or minimum can select an instance through a related field, as in
            // A[F(B[*])].
            return fail(__LINE__, zrr::E_SIBLING_FUNCTION);
        } else {
            add({field, "[", operation, "(", related, "[*])]"});
        }
    } else {
        const std::string number = std::to_string(instance);
        if (kind == FunctionClass::Substring) {
            add({"SUBSTRING(", field, "[", number, "],", parameters, ")"});
        } else if (field.empty()) {
            return 1;
        } else {
            add({field, "[", number, "]"});
        }
    }
    // The argument records hold the operand whole in 121 bytes: a longer one is refused, never cut.
    if (text.size() > kOutputChars) {
        ZRRPostMessage(kSource, __LINE__, zrr::E_OPERAND_TOO_LONG,
                       {QORV::UTIK::UserMessageParameterForString(text),
                        QORV::UTIK::UserMessageParameterForInt32(static_cast<int32_t>(kOutputChars))});
        return 0;
    }
    std::memcpy(output, text.c_str(), text.size() + 1);
    return 1;
}

ZRRMArgParser::ZRRMArgParser(const QORV::UTIK::I18NEncodingContext* encoding) : m_encoding(encoding) {
    for (int i = 0; i < 2; ++i) {
        m_fieldName[i][0] = '\0';
        m_instance[i] = 0;
        InitFldFunc(&m_function[i]);
    }
}

// Returns at least 1, so callers that step by it reach the end. Stepping by whole characters keeps
// a trail byte equal to a bracket from being read as one.
size_t ZRRMArgParser::charLength(const std::string& text, size_t at) const {
    int32_t codePoint = 0;
    const size_t n = m_encoding.GetNextChar(text.data() + at, text.size() - at, codePoint);
    return n == 0 ? 1 : n;
}

// Splits off the outermost layer: A[2] gives head A and inner 2, and a call gives the function
// name and its arguments. The first opening mark is paired with the text's last character, so
// nested brackets stay in inner. Text without such a layer comes back whole in head, as kBlank if
// it has a blank outside quotes, otherwise as kName. Empty text returns 0 without a message; an
// empty inner posts one.
int ZRRMArgParser::Tokenize(const std::string& text, std::string& head, std::string& inner, bool& hasInner,
                            int& kind) const {
    head.clear();
    inner.clear();
    hasInner = false;
    kind = 0;
    if (text.empty()) return 0;
    size_t i = 0;
    // Quotes let a name hold blanks, brackets and parentheses: the text between them goes to head
    // unscanned, and the scan starts behind the closing quote. Without a closing quote the mark is
    // an ordinary character.
    if (text[0] == '\'' || text[0] == '"') {
        const size_t close = text.find(text[0], 1);
        if (close != std::string::npos) {
            head.assign(text, 1, close - 1);
            i = close + 1;
            kind = kName;
        }
    }
    const size_t last = text.size() - 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '[' && text[last] == ']' && i < last) {
            inner.assign(text, i + 1, last - i - 1);
            hasInner = true;
            kind = kName;
            if (inner.empty()) return fail(__LINE__, zrr::E_INVALID_INSTANCE);
            return 1;
        }
        if (c == '(' && text[last] == ')' && i < last) {
            // A parenthesis after something that is no known function name is part of the name.
            const int32_t funcId = zrrules::FindFunction(head);
            if (funcId >= 1 && funcId <= zrrules::kFunctionSubstring) {
                inner.assign(text, i + 1, last - i - 1);
                hasInner = true;
                kind = kFunctionCall;
                if (inner.empty()) return fail(__LINE__, zrr::E_FUNCTION_MISSING_FIELD);
                return 1;
            }
        }
        if (c == ' ') kind = kBlank;
        const size_t n = charLength(text, i);
        head.append(text, i, n);
        i += n;
    }
    if (kind == 0) kind = kName;
    return 1;
}

// Returns 0 without a message for text that is no instance, since the caller may still find a
// condition or a function there. Leading zeros are refused: 0 passes, 01 does not.
int ZRRMArgParser::ParseInstance(const std::string& text, int32_t* instance) {
    int32_t value = 0;
    if (text == "*") {
        value = kAllInstances;
    } else if (text == "0") {
        value = 0;
    } else {
        // Ten digits are enough for INT32_MAX, 2147483647, and cannot overflow the 64-bit sum;
        // 2147483648 is then caught by the comparison.
        if (text.empty() || text[0] == '0' || text.size() > 10) return 0;
        int64_t number = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return 0;
            number = number * 10 + (c - '0');
        }
        if (number > INT32_MAX) return 0;
        value = static_cast<int32_t>(number);
    }
    if (instance != nullptr) *instance = value;
    return 1;
}

// Parses one side of an argument or, with sibling set, the left side of a condition, whose field
// goes to relFldName and whose row replaces that side's row. A[B[*] = 'x'] first gives name A with
// inner B[*] = 'x'; the second pass sees blanks inside brackets and stores that text as the
// sub-argument. In A[F(B[*])] the passes yield A, function F and related field B with startInst
// kAllInstances.
int ZRRMArgParser::ParseOperand(const char* text, int which, int sibling) {
    const int w = index(which);
    // Results are gathered in locals and stored only at the end, so a refused operand leaves the
    // members as they were.
    ZRRFldFunc row;
    InitFldFunc(&row);
    std::string fieldName;
    bool haveName = false;
    int32_t fieldInstance = kNoInstance;
    int32_t lastInstance = kNoInstance;
    std::string subArgument;
    enum class Previous { None, Function, Bracketed } previous = Previous::None;
    bool previousSubstring = false;

    std::string rest = text == nullptr ? "" : text;
    // Each pass goes on with a part inside the previous text, which is shorter, so the loop ends.
    for (;;) {
        std::string head, inner;
        bool hasInner = false;
        int kind = 0;
        if (!Tokenize(rest, head, inner, hasInner, kind)) {
            // Tokenize has posted a code for each refusal but empty text, which is reported here.
            if (rest.empty()) return fail(__LINE__, zrr::E_ARG_PARSE);
            return 0;
        }
        if (kind == kBlank && previous == Previous::Bracketed) {
            subArgument = head;
            break;
        }
        if (kind == kBlank) kind = kName;
        if (kind == kFunctionCall) {
            row.present = 1;
            copyText(row.operation, head);
            if (haveName || sibling) copyText(row.relFldName, inner);
            rest = inner;
            previousSubstring = zrrules::FindFunction(head) == zrrules::kFunctionSubstring;
            if (previousSubstring) {
                // Only the first comma separates: A,1,3 leaves A to parse and 1,3 as the
                // parameters.
                const size_t comma = inner.find(',');
                if (comma != std::string::npos) {
                    copyText(row.funcParams, std::string_view(inner).substr(comma + 1));
                    rest = inner.substr(0, comma);
                }
            }
            previous = Previous::Function;
            continue;
        }
        // An empty head counts as blank too, so [1] without a name is refused.
        bool blank = true;
        for (size_t i = 0; i < head.size() && blank; i += charLength(head, i))
            blank = m_encoding.IsSpace(head.data() + i, head.size() - i);
        if (blank) return fail(__LINE__, zrr::E_ARG_PARSE);
        // Between a name's brackets stands an instance, a function call or a sibling condition.
        if (previous == Previous::Bracketed) return fail(__LINE__, zrr::E_INVALID_INSTANCE);
        int32_t instance = kNoInstance;
        const bool isInstance = hasInner && ParseInstance(inner, &instance);
        // An aggregate runs over every occurrence of its field.
        if (previous == Previous::Function && !previousSubstring &&
            (!hasInner || (isInstance && instance != kAllInstances)))
            return fail(__LINE__, zrr::E_INVALID_INSTANCE);
        if (isInstance) lastInstance = instance;
        if (sibling) {
            copyText(row.relFldName, head);
            row.startInst = isInstance ? instance : kNoInstance;
            row.present = 1;
        } else if (!haveName) {
            fieldName = head;
            haveName = true;
            fieldInstance = isInstance ? instance : kNoInstance;
        } else {
            copyText(row.relFldName, head);
            row.startInst = lastInstance;
        }
        if (hasInner && !isInstance) {
            previous = Previous::Bracketed;
            rest = inner;
            continue;
        }
        break;
    }
    if (sibling) {
        m_function[w] = row;
        return 1;
    }
    copyText(m_fieldName[w], fieldName);
    m_instance[w] = fieldInstance;
    m_subArgument[w] = subArgument;
    // A sibling condition leaves row.present at 0, so the side's row is untouched until the
    // condition itself is parsed.
    if (row.present) m_function[w] = row;
    return 1;
}

// Makes an unstated function explicit where a side names all instances, so that the comparison
// holds for each of them. On side 2, X > A[*] needs X above the maximum; on the other side, A[*] >
// X needs the minimum above X. Equality uses the equal-to class, whatever the data type. Other
// comparisons, or no matching function, return 1 with no change. The row's funcId is not set here;
// SetFuncId does that.
int ZRRMArgParser::AddImplicitFunction(int32_t dataType, int32_t comparison, const char* otherSide, int which) {
    const int w = index(which);
    ZRRFldFunc& row = m_function[w];
    if (m_instance[w] != kAllInstances || row.present) return 1;
    int32_t functionClass = -1;
    switch (comparison) {
        case zrrules::kComparisonEqual:
            functionClass = zrrules::kClassEqualTo;
            break;
        case zrrules::kComparisonGreater:
        case zrrules::kComparisonGreaterEqual:
            functionClass = which == 2 ? zrrules::kClassMaximum : zrrules::kClassMinimum;
            break;
        case zrrules::kComparisonLess:
        case zrrules::kComparisonLessEqual:
            functionClass = which == 2 ? zrrules::kClassMinimum : zrrules::kClassMaximum;
            break;
        default:
            return 1;
    }
    for (int32_t id = 1; id < zrrules::kFunctionCount; ++id) {
        if (zrrules::FunctionClass(id) != functionClass) continue;
        if (functionClass != zrrules::kClassEqualTo && zrrules::FunctionDataType(id) != dataType) continue;
        row.present = 1;
        copyText(row.operation, zrrules::FunctionName(id));
        SetCompareValue(which, otherSide);
        break;
    }
    return 1;
}

// Call this after the sibling ParseOperand, which replaces the whole row and would wipe the
// operator.
int ZRRMArgParser::SetSubOperator(int which, int32_t operId) {
    ZRRFldFunc& row = m_function[index(which)];
    // The left side of a sibling condition is a field, never a function call.
    if (row.operation[0] != '\0' || row.funcId != 0) return fail(__LINE__, zrr::E_SIBLING_OPERATION);
    row.operId = operId;
    copyText(row.operation, zrrules::OperatorKeyword(operId));
    // An equality gets the equal-to funcId and is judged by CheckGroups as a function; another
    // comparison keeps funcId 0 and is refused there with E_SIBLING_OPERATION.
    if (zrrules::OperatorComparison(operId) == zrrules::kComparisonEqual) row.funcId = zrrules::kFunctionEqualTo;
    return 1;
}

void ZRRMArgParser::SetFuncId(int32_t funcId, int which) {
    m_function[index(which)].funcId = funcId;
}

int ZRRMArgParser::SetCompareValue(int which, const char* text) {
    ZRRFldFunc& row = m_function[index(which)];
    copyText(row.compareValue, text == nullptr ? "" : text);
    return 1;
}

// The pointer belongs to the parser and is valid until the side's sub-argument changes.
const char* ZRRMArgParser::GetSubArgument(int which) const {
    return m_subArgument[index(which)].c_str();
}

// Checks what parsing one side cannot show, once the ids are set: the rules read funcId and
// operId, not the operation text. Returns 0 at the first rule broken.
int ZRRMArgParser::CheckGroups(int32_t valueType, int32_t comparison) {
    const auto hasFunction = [](const ZRRFldFunc& row) { return row.present != 0 && row.funcId != 0; };
    // AddImplicitFunction supplies nothing for an inequality, so A[*] on this side needs a
    // function of its own.
    if (m_instance[0] == kAllInstances && !hasFunction(m_function[0]) && comparison == zrrules::kComparisonNotEqual)
        return fail(__LINE__, zrr::E_SIBLING_OPERATION);
    for (const ZRRFldFunc& row : m_function) {
        if (!row.present || row.relFldName[0] == '\0') continue;
        if (row.funcId != 0) {
            const int32_t functionClass = zrrules::FunctionClass(row.funcId);
            if (functionClass != zrrules::kClassMaximum && functionClass != zrrules::kClassMinimum &&
                functionClass != zrrules::kClassEqualTo)
                return fail(__LINE__, zrr::E_SIBLING_FUNCTION);
        } else if (zrrules::OperatorComparison(row.operId) != zrrules::kComparisonEqual) {
            return fail(__LINE__, zrr::E_SIBLING_OPERATION);
        }
        if (row.startInst != kAllInstances) return fail(__LINE__, zrr::E_INVALID_INSTANCE);
    }
    for (const ZRRFldFunc& row : m_function) {
        if (!hasFunction(row) || row.relFldName[0] != '\0') continue;
        const int32_t functionType = zrrules::FunctionValueType(row.funcId);
        if (functionType >= 1 && functionType != valueType) return fail(__LINE__, zrr::E_DATA_TYPE_MISMATCH);
    }
    const auto plain = [](const ZRRFldFunc& row) {
        return !row.present || row.funcId == 0 || row.funcId == zrrules::kFunctionEqualTo;
    };
    // A[*] = B[*] names no single value on either side; a maximum on one side, for example, is
    // enough to pass.
    if (m_instance[0] == kAllInstances && m_instance[1] == kAllInstances && plain(m_function[0]) &&
        plain(m_function[1]))
        return fail(__LINE__, zrr::E_ALL_INSTANCES_COMPARE);
    return 1;
}

void ZRRMArgParser::Dump(std::ostream& out) const {
    out << "------------------------\n";
    out << "fld_name:  " << m_fieldName[0] << "\n";
    out << "fld_name2: " << m_fieldName[1] << "\n";
    out << "inst1:     " << m_instance[0] << "\n";
    out << "inst2:     " << m_instance[1] << "\n";
    for (int i = 0; i < 2; ++i) {
        const ZRRFldFunc& row = m_function[i];
        // Only filled rows are printed, so the dump can show none, one or both.
        if (!row.present) continue;
        out << (i == 0 ? "fld_func_row: " : "fld_func_list2: ") << "\n";
        out << "  OperId         " << row.operId << "\n";
        out << "  FuncId         " << row.funcId << "\n";
        out << "  Operation      " << row.operation << "\n";
        out << "  StartInst\t  " << row.startInst << "\n";
        out << "  Func_Params    " << row.funcParams << "\n";
        out << "  Compare Value  " << row.compareValue << "\n";
        out << "  Rel_fld_name   " << row.relFldName << "\n";
    }
    out << "------------------------\n";
}

void ZRRMArgParser::Dump() const {
    Dump(std::cout);
}
