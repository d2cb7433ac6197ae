// A rule's condition: its text rows and its parsed form kept in step, and the text rebuilt from the
// parsed form.
#include "zrrmexp.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "utik21/i18n.h"
#include "utik21/logobject.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmargparser.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmruleparser.h"
#include "xrrules/zrrmvdb.h"
#include "zrcommon/zrctyparray.h"
#include "zrcommon/zrrulesops.h"
#include "zrrmarg.h"

namespace {

constexpr const char* kSource = "zrrmexp";
// What the text field holds, without its terminator.
constexpr size_t kTextChars = ZRR_EXP_TEXT_SIZE - 1;
// The scratch text the store appends one argument to: 560 characters and the terminator.
constexpr size_t kArgumentTextSize = 561;

int fail(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
    return 0;
}

int failNames(int32_t line, int32_t code, const ZRRExp* key) {
    ZRRPostMessage(kSource, line, code,
                   {QORV::UTIK::UserMessageParameterForString(key->appName),
                    QORV::UTIK::UserMessageParameterForString(key->msgName),
                    QORV::UTIK::UserMessageParameterForString(key->ruleName)});
    return 0;
}

template <size_t N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

bool readable(const ZRRExp* key) {
    return key != nullptr && terminated(key->appName) && terminated(key->msgName) && terminated(key->ruleName);
}

bool readable(const ZRRExpData* data) {
    return data != nullptr && terminated(data->expText);
}

// A text between double quotes, or single quotes when it holds a double quote; false when it holds
// both, which the language cannot write.
bool quote(const std::string& text, std::string* out) {
    const bool dq = text.find('"') != std::string::npos;
    if (dq && text.find('\'') != std::string::npos) return false;
    const char mark = dq ? '\'' : '"';
    *out = mark + text + mark;
    return true;
}

std::string fieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

bool isTextGroup(int32_t group) {
    return group == zrrules::kTypeString || group == zrrules::kTypeCSString || group == zrrules::kTypeStringTrim ||
           group == zrrules::kTypeCSStringTrim;
}

// One operand of a stored argument.
struct Operand {
    const char* name;
    int32_t instance;
    const ZRRFldFunc* func;  // null: no field function
};

// "NAME[*]" reads back as this operand when the operand is every occurrence with the function its
// comparison implies and the compare value the parser gives that function: the other side's text.
bool impliedForm(const Operand& operand, int which, int32_t operId, const std::string& otherSide) {
    if (operand.instance != ZRRMArgParser::kAllInstances || operand.func == nullptr) return false;
    ZRRMArgParser parser;
    if (parser.ParseOperand("X[*]", which, 0) == 0) return false;
    parser.AddImplicitFunction(zrrules::OperatorDataType(operId), zrrules::OperatorComparison(operId),
                               otherSide.c_str(), which);
    const ZRRFldFunc& implied = parser.GetFunction(which);
    if (implied.present == 0 || zrrules::FindFunction(implied.operation) != operand.func->funcId) return false;
    return fieldText(operand.func->compareValue, sizeof operand.func->compareValue) == otherSide;
}

std::string withoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Whether an operand's written text reads back as the operand. A name or a sibling condition's value
// that holds the language's own punctuation (a quote, a bracket) can be stored but not written.
bool readsBack(const Operand& operand, const std::string& text) {
    QORV::UTIK::MessageListLog messages;
    QORV::UTIK::LogMessageCapture capture(messages);
    QORV::UTIK::ScopeLogger scope(capture);
    ZRRMArgParser read;
    ZRRMRuleParser rules(0, 0, 0, nullptr, QORV::UTIK::I18NEncoding());
    if (read.ParseOperand(text.c_str(), 1, 0) == 0 || rules.CompleteOperands(read) == 0) return false;
    if (withoutTrailingBlanks(read.GetFieldName(1)) != withoutTrailingBlanks(operand.name) ||
        read.GetInstance(1) != operand.instance)
        return false;
    ZRRFldFunc none;
    InitFldFunc(&none);
    const ZRRFldFunc& stored = operand.func != nullptr ? *operand.func : none;
    const ZRRFldFunc& again = read.GetFunction(1);
    const auto field = [](const auto& f) { return withoutTrailingBlanks(fieldText(f, sizeof f)); };
    const bool plain = stored.funcId == 0 || stored.funcId == zrrules::kFunctionEqualTo;
    // A plain operand's implied function is the comparison's, not the text's.
    if (plain && stored.relFldName[0] == '\0') return again.funcId == 0 && again.relFldName[0] == '\0';
    if (again.funcId != stored.funcId || field(again.relFldName) != field(stored.relFldName) ||
        field(again.funcParams) != field(stored.funcParams))
        return false;
    // Only a sibling condition writes its comparison and value into the operand.
    if (plain && operand.instance == -1)
        return again.operId == stored.operId && field(again.compareValue) == field(stored.compareValue);
    return true;
}

// The whole operand as the language writes it; 0 with the code posted when it cannot be written.
int fullForm(const Operand& operand, std::string* out) {
    char text[ZRR_NAME_SIZE] = {};
    if (ZRRMArgParser::CreateFullFieldName(operand.name, operand.instance, operand.func,
                                           operand.func != nullptr ? operand.func->compareValue : "", text) == 0)
        return 0;
    if (!readsBack(operand, text)) return fail(__LINE__, zrr::E_INVALID_ARG_SYNTAX);
    *out = text;
    return 1;
}

// The stored value as it was written, when the first operand's implied function kept that text
// ("05", "+5") and it checks and stores as the value the argument holds; otherwise the value as the
// argument list gives it. Written so, the text parses back to the function row as well.
std::string valueAsWritten(ZRRMVDb* store, const ZRRArgExtData& argument, const Operand& first,
                           const std::string& value) {
    if (first.func == nullptr || first.instance != ZRRMArgParser::kAllInstances) return value;
    const std::string written = fieldText(first.func->compareValue, sizeof first.func->compareValue);
    if (written.empty() || written == value || !impliedForm(first, 1, argument.operId, written)) return value;
    QORV::UTIK::MessageListLog messages;
    QORV::UTIK::LogMessageCapture capture(messages);
    QORV::UTIK::ScopeLogger scope(capture);
    if (!ZRRMArg::ValidateValue(argument.operId, written.c_str())) return value;
    struct Stored {
        char argVal[ZRR_TEXT64_SIZE] = {};
        int32_t whole = 0;
        char decimal[33] = {};
    } a, b;
    if (store->SplitNumericValue(argument.operType, written.c_str(), a.argVal, &a.whole, a.decimal) == 0 ||
        store->SplitNumericValue(argument.operType, value.c_str(), b.argVal, &b.whole, b.decimal) == 0)
        return value;
    const bool same = std::strcmp(a.argVal, b.argVal) == 0 && a.whole == b.whole && std::strcmp(a.decimal, b.decimal) == 0;
    return same ? written : value;
}

// The text of one argument: first operand, blank, keyword, blank, second operand or value. 0 with the
// code posted when it cannot be written.
int argumentText(ZRRMVDb* store, const ZRRArgExtData& argument, std::string* out) {
    const int32_t operId = argument.operId;
    const int32_t group = argument.operType;
    const std::string keyword = zrrules::OperatorKeyword(operId);
    if (keyword.empty()) return fail(__LINE__, zrr::E_INVALID_ARG_SYNTAX);
    const Operand first{argument.fieldName1, argument.instance1, argument.fldFuncId1 != 0 ? &argument.fldFunc1 : nullptr};
    const Operand second{argument.fieldName2, argument.instance2,
                         argument.fldFuncId2 != 0 ? &argument.fldFunc2 : nullptr};
    // A field function that could not be read is an operand that cannot be written.
    if ((first.func != nullptr && first.func->operId == -1) || (second.func != nullptr && second.func->operId == -1))
        return fail(__LINE__, zrr::E_NO_MORE_ARGS);

    std::string full1, text1, text2;
    if (fullForm(first, &full1) == 0) return 0;
    const std::string short1 = fieldText(argument.fieldName1, sizeof argument.fieldName1) + "[*]";
    bool quoteSecond = true;
    if (zrrules::IsFieldToFieldGroup(group)) {
        std::string full2;
        if (fullForm(second, &full2) == 0) return 0;
        const std::string short2 = fieldText(argument.fieldName2, sizeof argument.fieldName2) + "[*]";
        // Each side's implied function holds the other side's text: the first pair that reads back.
        const std::string pairs[4][2] = {{short1, short2}, {short1, full2}, {full1, short2}, {full1, full2}};
        for (const auto& pair : pairs) {
            const bool ok1 = pair[0] == full1 || impliedForm(first, 1, operId, pair[1]);
            const bool ok2 = pair[1] == full2 || impliedForm(second, 2, operId, pair[0]);
            if (ok1 && ok2) {
                text1 = pair[0];
                text2 = pair[1];
                break;
            }
        }
    } else {
        if (zrrules::ValueFormOf(group) != zrrules::ValueForm::None)
            text2 = valueAsWritten(store, argument, first, fieldText(argument.compareValue, sizeof argument.compareValue));
        // An empty value reads back only after an existence test.
        if (text2.empty() && zrrules::ValueFormOf(group) != zrrules::ValueForm::None)
            return fail(__LINE__, zrr::E_INVALID_ARG_SYNTAX);
        text1 = impliedForm(first, 1, operId, text2) ? short1 : full1;
        quoteSecond = isTextGroup(group);
    }
    std::string quoted1, quoted2 = text2;
    if (!quote(text1, &quoted1) || (quoteSecond && !text2.empty() && !quote(text2, &quoted2)))
        return fail(__LINE__, zrr::E_INVALID_ARG_SYNTAX);
    *out = quoted1 + " " + keyword + " " + quoted2;
    return 1;
}

struct Group {
    char oper = '\0';
    std::string separator;
    int32_t parent = 0;
    int32_t low = 1000;
    int32_t high = 0;
};

struct Argument {
    std::string text;
    int32_t group = 0;
    int32_t open = 0;
    int32_t close = 0;
};

}  // namespace

bool ZRRMExp::resolve(const ZRRExp* key, int32_t* appId, int32_t* msgId, int32_t* ruleId, int32_t line) {
    if (!readable(key)) {
        fail(line, zrr::E_INVALID_RULE);
        return false;
    }
    return m_store->GetIds(key->appName, appId, key->msgName, msgId, key->ruleName, ruleId, nullptr, nullptr) != 0;
}

int ZRRMExp::Add(const ZRRExp* key, ZRRExpData* data) {
    int32_t appId = 0, msgId = 0, ruleId = 0;
    if (!resolve(key, &appId, &msgId, &ruleId, __LINE__)) return 0;
    if (!readable(data)) return fail(__LINE__, zrr::E_INVALID_RULE);
    int32_t maxSeq = 0;
    if (m_store->GetMaxArgSeqNum(appId, msgId, ruleId, &maxSeq, key->appName, key->msgName, key->ruleName) == 0)
        return 0;
    if (maxSeq != 0) return failNames(__LINE__, zrr::E_USE_UPDATE_EXPRESSION, key);
    if (m_store->AddExpressionText(appId, msgId, ruleId, data->expText) == 0) return 0;
    if (data->expText[0] == '\0') return 1;
    ZRRMRuleParser parser(appId, msgId, ruleId, m_store, QORV::UTIK::I18NEncoding());
    return parser.Parse(data->expText);
}

int ZRRMExp::Remove(const ZRRExp* key) {
    int32_t appId = 0, msgId = 0, ruleId = 0;
    if (!resolve(key, &appId, &msgId, &ruleId, __LINE__)) return 0;
    m_store->DeleteExpressionText(appId, msgId, ruleId);
    if (m_store->DeleteUnreferencedRows(appId, msgId, ruleId) == 0) return fail(__LINE__, zrr::E_OPERATION_DECREMENT);
    if (m_store->DeleteArguments(appId, msgId, ruleId) == 0) return fail(__LINE__, zrr::E_ARGS_DELETE);
    if (m_store->DeleteBooleans(appId, msgId, ruleId) == 0) return fail(__LINE__, zrr::E_ARGS_DELETE);
    if (m_store->ClearRuleArgCount(appId, msgId, ruleId) == 0) return fail(__LINE__, zrr::E_RULE_UPDATE);
    return 1;
}

int ZRRMExp::Read(const ZRRExp* key, ZRRExpData* data, int) {
    int32_t appId = 0, msgId = 0, ruleId = 0;
    if (!resolve(key, &appId, &msgId, &ruleId, __LINE__)) return 0;
    if (!readable(data)) return fail(__LINE__, zrr::E_INVALID_RULE);
    return m_store->ReadExpressionText(appId, msgId, ruleId, data->expText);
}

int ZRRMExp::DeleteText(const ZRRExp* key) {
    int32_t appId = 0, msgId = 0, ruleId = 0;
    if (!resolve(key, &appId, &msgId, &ruleId, __LINE__)) return 0;
    return m_store->DeleteExpressionText(appId, msgId, ruleId);
}

int ZRRMExp::StoreText(const ZRRExp* key, ZRRExpData* data) {
    int32_t appId = 0, msgId = 0, ruleId = 0;
    if (!resolve(key, &appId, &msgId, &ruleId, __LINE__)) return 0;
    if (!readable(data)) return fail(__LINE__, zrr::E_INVALID_RULE);
    return m_store->AddExpressionText(appId, msgId, ruleId, data->expText);
}

int ZRRMExp::Rebuild(const ZRRExp* key, ZRRExpData* data) {
    int32_t appId = 0, msgId = 0, ruleId = 0;
    if (!resolve(key, &appId, &msgId, &ruleId, __LINE__)) return 0;
    if (!readable(data)) return fail(__LINE__, zrr::E_INVALID_RULE);
    const int32_t argCount = m_store->CountArguments(appId, msgId, ruleId);
    if (argCount <= 0) return argCount < 0 ? 0 : fail(__LINE__, zrr::E_NO_MORE_ARGS);
    const int32_t groupCount = m_store->CountBooleans(appId, msgId, ruleId);
    if (groupCount < 0) return 0;

    // Both tables are numbered from 1.
    std::vector<Group> groups(static_cast<size_t>(groupCount) + 1);
    for (int32_t i = 1; i <= groupCount; ++i) {
        Group& group = groups[static_cast<size_t>(i)];
        if (m_store->ReadBoolean(appId, msgId, ruleId, i, &group.oper, &group.parent) == 0) return 0;
        group.separator = std::string(" ") + group.oper + " ";
    }

    ZRRArg names;
    std::memcpy(static_cast<void*>(&names), static_cast<const void*>(key), sizeof names);
    ZRctypArray<ZRRArgExtData> list;
    if (m_store->GetExtArgumentList(&names, &list) == 0) return 0;
    std::vector<Argument> arguments(static_cast<size_t>(argCount) + 1);
    for (int32_t j = 1; j <= argCount; ++j) {
        Argument& argument = arguments[static_cast<size_t>(j)];
        char scratch[kArgumentTextSize] = {};
        if (m_store->GetArgumentsWithBooleans(appId, msgId, ruleId, j, data, scratch, &argument.group, 0) == 0)
            return 0;
        const ZRRArgExtData* element = nullptr;
        for (int32_t k = 0; k <= list.GetLast() && element == nullptr; ++k)
            if (list.Get(k)->seqNum == j) element = list.Get(k);
        if (element == nullptr) return fail(__LINE__, zrr::E_NO_MORE_ARGS);
        if (argumentText(m_store, *element, &argument.text) == 0) return 0;
        if (argument.group < 0 || argument.group > groupCount) return fail(__LINE__, zrr::E_UNBALANCED_PARENTHESES);
        if (argument.group != 0) {
            Group& group = groups[static_cast<size_t>(argument.group)];
            group.low = std::min(group.low, j);
            group.high = std::max(group.high, j);
        }
    }

    // Each group's own span goes into every group above it. A chain that leaves the table or comes
    // back to a group it passed is no nesting.
    std::vector<std::pair<int32_t, int32_t>> own(static_cast<size_t>(groupCount) + 1);
    for (int32_t i = 1; i <= groupCount; ++i)
        own[static_cast<size_t>(i)] = {groups[static_cast<size_t>(i)].low, groups[static_cast<size_t>(i)].high};
    for (int32_t i = 1; i <= groupCount; ++i) {
        int32_t at = i;
        for (int32_t steps = 0; groups[static_cast<size_t>(at)].parent != 0; ++steps) {
            const int32_t parent = groups[static_cast<size_t>(at)].parent;
            if (parent < 1 || parent > groupCount || steps >= groupCount)
                return fail(__LINE__, zrr::E_UNBALANCED_PARENTHESES);
            Group& up = groups[static_cast<size_t>(parent)];
            up.low = std::min(up.low, own[static_cast<size_t>(i)].first);
            up.high = std::max(up.high, own[static_cast<size_t>(i)].second);
            at = parent;
        }
    }
    // Parentheses around every group below the top one that took in an argument.
    for (int32_t i = 1; i <= groupCount; ++i) {
        const Group& group = groups[static_cast<size_t>(i)];
        if (group.parent == 0 || group.low > group.high) continue;
        ++arguments[static_cast<size_t>(group.low)].open;
        ++arguments[static_cast<size_t>(group.high)].close;
    }

    std::string text;
    bool balanced = true;
    for (int32_t j = 1; j <= argCount && balanced; ++j) {
        const Argument& argument = arguments[static_cast<size_t>(j)];
        text.append(static_cast<size_t>(argument.open), '(');
        text += argument.text;
        text.append(static_cast<size_t>(argument.close), ')');
        if (j == argCount) break;
        // The separator of the first group, climbing from the argument's own, that goes on after it.
        int32_t at = argument.group;
        for (int32_t steps = 0; at != 0 && groups[static_cast<size_t>(at)].high == j && steps <= groupCount; ++steps)
            at = groups[static_cast<size_t>(at)].parent;
        if (at == 0 || groups[static_cast<size_t>(at)].high == j) {
            balanced = false;
            break;
        }
        text += groups[static_cast<size_t>(at)].separator;
    }
    const size_t held = strnlen(data->expText, kTextChars + 1);
    if (text.size() > kTextChars || held + text.size() > kTextChars) {
        if (balanced) return failNames(__LINE__, zrr::E_INVALID_ARG, key);
        text.resize(held < kTextChars ? kTextChars - held : 0);
    }
    std::memcpy(data->expText + held, text.c_str(), text.size() + 1);
    return balanced ? 1 : fail(__LINE__, zrr::E_UNBALANCED_PARENTHESES);
}

int ZRRMExp::GetFieldNames(char* operand, char* fieldName, char* siblingName) {
    if (operand == nullptr || fieldName == nullptr || siblingName == nullptr) return fail(__LINE__, zrr::E_INVALID_ARG);
    ZRRMRuleParser parser(0, 0, 0, m_store, QORV::UTIK::I18NEncoding());
    return parser.GetOperandFieldNames(operand, fieldName, siblingName);
}
