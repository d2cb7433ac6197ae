// The rule expression parser: one left-to-right pass of recursive descent into a tree of boolean
// groups and arguments, each argument checked where it is complete; the rows are written only once
// the whole text has parsed.
#include "xrrules/zrrmruleparser.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <iterator>

#include "pvx26tools/zrerror.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmvdb.h"
#include "zrcommon/zrrulesops.h"
#include "zrrmarg.h"

namespace {

constexpr const char* kSource = "zrrmruleparser";
constexpr size_t kNameOutSize = ZRRMArgParser::kTextSize;
constexpr size_t kFullNameSize = ZRR_NAME_SIZE;
constexpr size_t kArgValueSize = ZRR_TEXT64_SIZE;
constexpr size_t kDecimalSize = 33;

// Writes at most kNameOutSize bytes including the terminator and cuts longer text, so the caller's
// buffer must have that size. A null buffer means the caller does not want the name.
void copyOut(char* out, const char* text) {
    if (out == nullptr) return;
    const size_t n = strnlen(text, kNameOutSize - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Operator ids whose right side may be missing; BreakUpArgument refuses an empty right side for
// the others.
bool isExistenceTest(int32_t operId) {
    return operId == 0 || operId == 1 || operId == 104 || operId == 105;
}

}  // namespace

// The result of one parsing step. The index points into m_arguments or m_groups, depending on the
// kind, and stays valid while those vectors grow. Empty is what a failed step returns.
struct ZRRMRuleParser::Node {
    enum Kind { Empty, Arg, Group };
    Kind kind = Empty;
    int index = -1;
};

// One comparison of the text. CheckArgument fills the operands and the split value, and
// WriteArgument turns them into rows later. A group of -1 means the comparison stands alone and is
// stored under group number 0.
struct ZRRMRuleParser::Argument {
    explicit Argument(const QORV::UTIK::I18NEncoding& encoding) : operands(&encoding.GetEncodingContext()) {}
    std::string text;
    bool checked = false;
    int group = -1;
    int32_t operId = 0;
    ZRRMArgParser operands;
    char argVal[kArgValueSize] = {};
    int32_t wholeNumPart = 0;
    char decimalPart[kDecimalSize] = {};
};

// A run of members joined by one operator: "A & B & C" is one group of three, not two nested
// pairs. A parent of -1 marks the outermost group and is written as 0.
struct ZRRMRuleParser::Group {
    char oper = '&';
    size_t operatorAt = 0;  // where its first operator stands: groups are numbered in this order
    std::vector<Node> members;
    int parent = -1;
    int32_t seqNum = 0;
};

ZRRMRuleParser::ZRRMRuleParser(int32_t appId, int32_t msgId, int32_t ruleId, ZRRMVDb* store,
                               const QORV::UTIK::I18NEncoding& encoding)
    : m_appId(appId), m_msgId(msgId), m_ruleId(ruleId), m_store(store), m_encoding(encoding) {
    const QORV::UTIK::I18NEncodingContext* native = QORV::UTIK::I18NEncoding::GetNativeContext();
    m_or = native != nullptr ? native->FromASCII('|') : std::string("|");
    // An empty operator would compare equal at every position, so AtOr would see an operator
    // everywhere; the plain character replaces it.
    if (m_or.empty()) m_or.assign(1, '|');
}

ZRRMRuleParser::~ZRRMRuleParser() = default;

// Never returns 0: where the encoding finds no character the scan moves on by one byte, so the
// loops built on this always advance.
size_t ZRRMRuleParser::CharLength(const std::string& text, size_t at) const {
    int32_t codePoint = 0;
    const size_t n = m_encoding.GetNextChar(text.data() + at, text.size() - at, codePoint);
    return n == 0 ? 1 : n;
}

bool ZRRMRuleParser::IsSpaceAt(const std::string& text, size_t at) const {
    return at < text.size() && m_encoding.IsSpace(text.data() + at, text.size() - at);
}

size_t ZRRMRuleParser::SkipSpace(const std::string& text, size_t at) const {
    while (IsSpaceAt(text, at)) at += CharLength(text, at);
    return at;
}

// The end of the text gives no match, since the operator is never empty. m_pos must not exceed the
// text size, or compare throws.
bool ZRRMRuleParser::AtOr() const {
    return m_text.compare(m_pos, m_or.size(), m_or) == 0;
}

// Taken as a mark before a step that may post messages, so that StepFailed can tell whether the
// step explained its own failure.
size_t ZRRMRuleParser::Posted() const {
    return m_messages != nullptr ? m_messages->size() : 0;
}

// Sets m_failed, which the descent tests after each step to unwind. The false it returns becomes 0
// in the callers that return int.
bool ZRRMRuleParser::Fail(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
    m_errorCode = code;
    m_failed = true;
    return false;
}

// Keeps the code of the newest message posted since the mark, and posts the fallback when there is
// none. For an argument that is just "A", BreakUpArgument has posted E_MISSING_RULES_OPERATOR, so
// that code stays and E_ARG_PARSE is not added.
bool ZRRMRuleParser::StepFailed(size_t mark, int32_t fallback) {
    int32_t code = 0;
    if (m_messages != nullptr && m_messages->size() > mark) code = std::prev(m_messages->end())->GetCode();
    if (code == 0) return Fail(__LINE__, fallback);
    m_errorCode = code;
    m_failed = true;
    return false;
}

// Adds the text read so far to the newest message that has a code. An argument is checked after
// the operator behind it has been read, so the text can reach past the fault: in "A & B OP 1" the
// bad "A" is reported with "A & ".
void ZRRMRuleParser::AddTextParameter() {
    if (m_messages == nullptr) return;
    const std::string parsed = m_text.substr(0, std::min(m_pos, m_text.size()));
    for (auto it = m_messages->end(); it != m_messages->begin();) {
        --it;
        if (it->GetCode() == 0) continue;
        QORV::UTIK::UserMessage message = it->GetMessage();
        message.AddParameter(QORV::UTIK::UserMessageParameterForString(parsed));
        const std::string logName = it->GetLogName();
        const std::string source = it->GetSource();
        it->Assign(logName, it->GetFlag(), it->GetSeverity(), source.c_str(), it->GetLine(), message);
        if ((g_rmgrLog.GetFlagSeverity(ZRR_MESSAGE_FLAG) & QORV::UTIK::SEVERITY_ERROR) != 0) ZRSetError(message);
        break;
    }
    if (m_debug) std::cout << "Error in/after " << parsed << "\n";
}

int ZRRMRuleParser::Parse(const char* text) {
    return Run(text, true);
}

// Takes the same path as Parse up to the writing. It still needs a store, because CheckArgument
// splits the compare value through it and fails without one.
int ZRRMRuleParser::Check(const char* text) {
    return Run(text, false);
}

// Resets the state of the previous run, so one parser can take several texts. m_messages points to
// the local list and must be cleared before returning. A null or empty text fails before m_text is
// set and gets no text parameter.
int ZRRMRuleParser::Run(const char* text, bool write) {
    QORV::UTIK::MessageListLog messages;
    QORV::UTIK::LogMessageCapture capture(messages);
    QORV::UTIK::ScopeLogger scope(capture);
    m_messages = &messages;
    m_errorCode = 0;
    m_failed = false;
    m_arguments.clear();
    m_groups.clear();
    m_depth = 0;
    m_pos = 0;
    int result = 0;
    if (text == nullptr || *text == '\0') {
        Fail(__LINE__, zrr::E_INVALID_ARG);
    } else {
        m_text = text;
        Node top = Expr();
        // A text with a single comparison never passes through AddMember, which checks the others,
        // so it is checked here.
        if (!m_failed && top.kind == Node::Arg && !m_arguments[static_cast<size_t>(top.index)]->checked)
            CheckArgument(*m_arguments[static_cast<size_t>(top.index)]);
        // Expr stops at the first character it cannot use. A ")" here has no partner and is
        // stepped over so that the reported text includes it; anything else, such as the B in "(A
        // OP 1) B OP 2", is trailing text.
        if (!m_failed && m_pos < m_text.size()) {
            if (m_text[m_pos] == ')') {
                ++m_pos;
                Fail(__LINE__, zrr::E_UNBALANCED_PARENTHESES);
            } else {
                Fail(__LINE__, zrr::E_TRAILING_CHARACTERS);
            }
        }
        if (!m_failed && (!write || WriteAll())) result = 1;
        if (!result) AddTextParameter();
    }
    // What the store's look-ups posted on the way to a success is no failure of the caller's.
    if (result) messages.Clear();
    m_messages = nullptr;
    return result;
}

// Reads terms joined by the or-operator. As each term has already gathered its "&" factors, "A | B
// & C" becomes an or-group holding A and an and-group of B and C. Without an operator the term is
// returned as it is and no group is made.
ZRRMRuleParser::Node ZRRMRuleParser::Expr() {
    Node left = Term();
    if (m_failed) return {};
    int group = -1;
    for (;;) {
        m_pos = SkipSpace(m_text, m_pos);
        if (!AtOr()) break;
        if (m_debug) std::cout << "ExprPrime:  " << m_text.substr(m_pos) << "\n";
        const size_t at = m_pos;
        m_pos = SkipSpace(m_text, m_pos + m_or.size());
        if (group < 0) {
            group = static_cast<int>(m_groups.size());
            m_groups.push_back(Group{'|', at, {}, -1, 0});
            // Adding the left side now checks it before the right side is scanned, so the first
            // fault in the text is the one reported. The group is held by index because parsing
            // the right side can add groups and move the vector.
            if (!AddMember(left, group)) return {};
        }
        Node right = Term();
        if (m_failed || !AddMember(right, group)) return {};
    }
    return group < 0 ? left : Node{Node::Group, group};
}

// Works like Expr, one level tighter. A parenthesized operand stays a member of its own: "(A & B)
// & C" gives two groups, the inner one being a member of the outer.
ZRRMRuleParser::Node ZRRMRuleParser::Term() {
    Node left = Factor();
    if (m_failed) return {};
    int group = -1;
    for (;;) {
        m_pos = SkipSpace(m_text, m_pos);
        if (m_pos >= m_text.size() || m_text[m_pos] != '&') break;
        if (m_debug) std::cout << "TermPrime:  " << m_text.substr(m_pos) << "\n";
        const size_t at = m_pos;
        m_pos = SkipSpace(m_text, m_pos + 1);
        if (group < 0) {
            group = static_cast<int>(m_groups.size());
            m_groups.push_back(Group{'&', at, {}, -1, 0});
            if (!AddMember(left, group)) return {};
        }
        Node right = Factor();
        if (m_failed || !AddMember(right, group)) return {};
    }
    return group < 0 ? left : Node{Node::Group, group};
}

ZRRMRuleParser::Node ZRRMRuleParser::Factor() {
    // "!" is read and dropped: the stored form has no negation. White space may stand before it
    // also at the start of the text.
    m_pos = SkipSpace(m_text, m_pos);
    if (m_pos < m_text.size() && m_text[m_pos] == '!') ++m_pos;
    m_pos = SkipSpace(m_text, m_pos);
    if (m_pos < m_text.size() && m_text[m_pos] == '(') {
        ++m_pos;
        // Counts the parentheses open at this point and so bounds the recursion. It is lowered
        // after a matching ")"; a failure leaves it raised, which does no harm since the parse
        // ends and Run resets it.
        if (++m_depth > kMaxDepth) {
            Fail(__LINE__, zrr::E_UNBALANCED_PARENTHESES);
            return {};
        }
        if (m_debug) std::cout << "Found '(' recursing down  " << m_text.substr(m_pos) << "\n";
        m_pos = SkipSpace(m_text, m_pos);
        Node inner = Expr();
        if (m_failed) return {};
        if (m_pos >= m_text.size() || m_text[m_pos] != ')') {
            Fail(__LINE__, zrr::E_UNBALANCED_PARENTHESES);
            return {};
        }
        ++m_pos;
        --m_depth;
        if (m_debug) std::cout << "BUBBLED back up  " << m_text.substr(m_pos) << "\n";
        // The parentheses leave no trace: "(A OP 1)" returns the bare argument, and a group comes
        // back just as Expr built it.
        return inner;
    }
    return ScanArgument();
}

// Cuts out the text of one comparison without looking into it. It ends at "&", the or-operator,
// ")", a zero byte or an unprintable single-byte character, but not inside quotes: "A OP 'x & y' &
// B OP 1" yields "A OP 'x & y' " first, trailing space included.
ZRRMRuleParser::Node ZRRMRuleParser::ScanArgument() {
    const auto stopsArgument = [this](size_t at) {
        const char c = m_text[at];
        if (c == '&' || c == ')' || c == '\0' || m_text.compare(at, m_or.size(), m_or) == 0) return true;
        return CharLength(m_text, at) == 1 && c != '\'' && c != '"' &&
               !m_encoding.IsPrint(m_text.data() + at, m_text.size() - at);
    };
    if (m_pos >= m_text.size() || m_text[m_pos] == '(' ||
        (CharLength(m_text, m_pos) == 1 && m_text[m_pos] != '\'' && m_text[m_pos] != '"' &&
         !m_encoding.IsPrint(m_text.data() + m_pos, m_text.size() - m_pos))) {
        Fail(__LINE__, zrr::E_MISSING_OPERAND);
        return {};
    }
    const size_t start = m_pos;
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        if (c == '\'' || c == '"') {
            // The string ends at the next quote of the same kind; there is no escape, but the
            // other kind may stand inside.
            const size_t close = m_text.find(c, m_pos + 1);
            if (close == std::string::npos) {
                m_pos = m_text.size();
                Fail(__LINE__, zrr::E_UNBALANCED_QUOTES);
                return {};
            }
            m_pos = close + 1;
            continue;
        }
        if (stopsArgument(m_pos)) break;
        // Steps over whole characters, so a trailing byte that equals "&" or "|", as multi-byte
        // encodings can have, is not taken for an operator.
        m_pos += CharLength(m_text, m_pos);
    }
    // Reached when the first character already ends the argument, as in "()" or "A OP 1 & & B OP
    // 2".
    if (m_pos == start) {
        Fail(__LINE__, zrr::E_MISSING_OPERAND);
        return {};
    }
    auto argument = std::make_unique<Argument>(m_encoding);
    argument->text = m_text.substr(start, m_pos - start);
    // The position in this list is the order in the text, which WriteAll keeps when it numbers the
    // argument rows.
    m_arguments.push_back(std::move(argument));
    return Node{Node::Arg, static_cast<int>(m_arguments.size() - 1)};
}

// Links a node to its group in both directions: the group lists the member, and the member records
// its group or parent. An argument that has not been checked yet is checked first, and a failed
// one does not join.
bool ZRRMRuleParser::AddMember(Node& node, int group) {
    if (node.kind == Node::Arg) {
        Argument& argument = *m_arguments[static_cast<size_t>(node.index)];
        if (!argument.checked && !CheckArgument(argument)) return false;
        argument.group = group;
    } else if (node.kind == Node::Group) {
        m_groups[static_cast<size_t>(node.index)].parent = group;
    } else {
        return false;
    }
    m_groups[static_cast<size_t>(group)].members.push_back(node);
    return true;
}

int ZRRMRuleParser::FindOperator(const std::string& text, size_t at, size_t* length) const {
    for (int32_t id = 0; id < zrrules::kOperatorCount; ++id) {
        const char* keyword = zrrules::OperatorKeyword(id);
        const size_t n = std::strlen(keyword);
        if (text.compare(at, n, keyword) != 0) continue;
        // The keyword must be followed by white space or the end, so a keyword that merely begins
        // a longer word does not match.
        if (at + n < text.size() && !IsSpaceAt(text, at + n)) continue;
        if (length != nullptr) *length = n;
        return id;
    }
    return -1;
}

// Moves the position past one operand and returns it without quotes, so the callers can no longer
// tell a quoted operand from a bare one. At the end of the text it succeeds with an empty piece;
// the caller decides whether that is allowed.
int ZRRMRuleParser::ScanOperand(const std::string& text, size_t& at, std::string& piece) {
    at = SkipSpace(text, at);
    piece.clear();
    if (at < text.size() && (text[at] == '\'' || text[at] == '"')) {
        const size_t close = text.find(text[at], at + 1);
        if (close == std::string::npos) return Fail(__LINE__, zrr::E_UNBALANCED_QUOTES);
        // An empty string is compared with an existence operator.
        if (close == at + 1) return Fail(__LINE__, zrr::E_EMPTY_STRING_COMPARE);
        piece.assign(text, at + 1, close - at - 1);
        at = close + 1;
        return 1;
    }
    const size_t start = at;
    while (at < text.size() && text[at] != '\0' && !IsSpaceAt(text, at)) {
        const size_t n = CharLength(text, at);
        if (n == 1 && !m_encoding.IsPrint(text.data() + at, text.size() - at)) break;
        at += n;
    }
    piece.assign(text, start, at - start);
    return 1;
}

// Tells whether a text can begin a comparison at all. BreakUpArgument returns 0 without a message
// when it cannot, so its callers must post one themselves.
bool ZRRMRuleParser::Splittable(const std::string& text) const {
    return !text.empty() && text[0] != '(' &&
           (CharLength(text, 0) != 1 || m_encoding.IsPrint(text.data(), text.size()));
}

// Splits "A OP 'x y'" into A, the operator's id and x y. White space is required after the left
// operand and after a keyword that has a value. A failure can leave some of the outputs already
// set.
int ZRRMRuleParser::BreakUpArgument(const std::string& text, std::string& left, int32_t& operId,
                                    std::string& right) {
    if (!Splittable(text)) return 0;
    size_t at = 0;
    if (!ScanOperand(text, at, left)) return 0;
    if (!IsSpaceAt(text, at)) return Fail(__LINE__, zrr::E_MISSING_RULES_OPERATOR);
    at = SkipSpace(text, at);
    size_t length = 0;
    operId = FindOperator(text, at, &length);
    if (operId < 0) return Fail(__LINE__, zrr::E_INVALID_RULES_OPERATOR);
    at += length;
    if (!ScanOperand(text, at, right)) return 0;
    if (right.empty() && !isExistenceTest(operId)) return Fail(__LINE__, zrr::E_MISSING_COMPARE_VALUE);
    at = SkipSpace(text, at);
    // A bare value ends at white space, so "A OP x y" fails here on the y; a value with spaces
    // needs quotes.
    if (at < text.size()) return Fail(__LINE__, zrr::E_TRAILING_CHARACTERS);
    return 1;
}

// Finishes the operands that ParseOperand has read. First, a condition inside an operand is split
// like an argument of its own, and its field, operator and value are stored in that operand. Then
// the function names are turned into ids, which must come second because the first loop can change
// the function row.
int ZRRMRuleParser::CompleteOperands(ZRRMArgParser& operands) {
    for (int which = 1; which <= 2; ++which) {
        const std::string sub = operands.GetSubArgument(which);
        if (sub.empty()) continue;
        std::string left, right;
        int32_t operId = 0;
        if (!BreakUpArgument(sub, left, operId, right)) {
            if (m_debug) std::cout << "LexArgument Failed to breakup: " << sub << "\n";
            // A condition that cannot even begin has posted nothing yet.
            if (!Splittable(sub)) ZRRPostMessage(kSource, __LINE__, zrr::E_ARG_PARSE);
            return 0;
        }
        if (m_debug) {
            const char* side = which == 1 ? "Left" : "Right";
            std::cout << side << " Sub Arg's LeftString:  " << left << "\n";
            std::cout << side << " Sub Arg's RightString: " << right << "\n";
        }
        if (!operands.ParseOperand(left.c_str(), which, 1)) return 0;
        if (!operands.SetSubOperator(which, operId)) return 0;
        operands.SetCompareValue(which, right.c_str());
    }
    for (int which = 1; which <= 2; ++which) {
        ZRRFldFunc& row = operands.GetFunction(which);
        if (!row.present || row.operation[0] == '\0') continue;
        const std::string name(row.operation);
        size_t length = 0;
        // A name that is entirely an operator keyword needs no function id. The length is compared
        // because FindOperator also accepts a keyword followed by more text.
        if (FindOperator(name, 0, &length) >= 0 && length == name.size()) continue;
        const int32_t funcId = zrrules::FindFunction(name);
        if (funcId < 0) {
            ZRRPostMessage(kSource, __LINE__, zrr::E_INVALID_FIELD_FUNCTION,
                           {QORV::UTIK::UserMessageParameterForString(name)});
            return 0;
        }
        operands.SetFuncId(funcId, which);
    }
    return 1;
}

// Turns the text of an argument into what WriteArgument needs, without writing rows. The operator
// comes first, since its group decides whether the right side is a second field or a value. The
// implicit functions are added before CompleteOperands, which gives function names their ids, and
// CheckGroups then sees finished operands.
bool ZRRMRuleParser::CheckArgument(Argument& argument) {
    argument.checked = true;
    const size_t mark = Posted();
    std::string text = argument.text;
    // Factor drops one "!"; a second one, as in "!!A OP 1", is still at the front of the text and
    // is dropped here.
    if (!text.empty() && text[0] == '!') text.erase(0, 1);
    std::string left, right;
    int32_t operId = 0;
    if (!BreakUpArgument(text, left, operId, right)) return StepFailed(mark, zrr::E_ARG_PARSE);
    if (m_debug) {
        std::cout << "How the existing Parsing broke up the argument " << text << "\n";
        std::cout << "  FieldName1 :     " << left << "\n";
        std::cout << "  OperatorType:    " << operId << "\n";
        std::cout << "  FieldName2/Val : " << right << "\n";
    }
    int32_t type = zrrules::OperatorTypeGroup(operId);
    // The built-in group is the starting value, which the store can replace.
    if (m_store != nullptr) m_store->GetOperatorType(operId, &type);
    const int32_t valueType = zrrules::OperatorValueType(operId);
    const int32_t dataType = zrrules::OperatorDataType(operId);
    const int32_t comparison = zrrules::OperatorComparison(operId);
    const bool fieldToField = zrrules::IsFieldToFieldGroup(type);
    argument.operId = operId;

    ZRRMArgParser& operands = argument.operands;
    if (!operands.ParseOperand(left.c_str(), 1, 0)) return StepFailed(mark, zrr::E_ARG_PARSE);
    operands.AddImplicitFunction(dataType, comparison, right.c_str(), 1);
    if (fieldToField) {
        if (!operands.ParseOperand(right.c_str(), 2, 0)) return StepFailed(mark, zrr::E_ARG_PARSE);
        operands.AddImplicitFunction(dataType, comparison, left.c_str(), 2);
    }
    if (!CompleteOperands(operands)) return StepFailed(mark, zrr::E_ARG_PARSE);
    if (!operands.CheckGroups(valueType, comparison)) return StepFailed(mark, zrr::E_INVALID_ARG_SYNTAX);
    // An operand that cannot be written back could be stored but never listed or rebuilt.
    char full[2][kFullNameSize] = {{}, {}};
    for (int which = 1; which <= 2; ++which) {
        const ZRRFldFunc& row = operands.GetFunction(which);
        if (!ZRRMArgParser::CreateFullFieldName(operands.GetFieldName(which), operands.GetInstance(which), &row,
                                                row.compareValue, full[which - 1]))
            return StepFailed(mark, zrr::E_ARG_PARSE);
    }
    if (m_debug) {
        std::cout << "FullField1: " << full[0] << "\n";
        std::cout << "FullField2: " << full[1] << "\n";
        operands.Dump();
    }
    // With two fields there is no constant to store, so the value stays empty and ValidateValue is
    // not asked.
    const std::string value = fieldToField ? std::string() : right;
    if (!fieldToField && !ZRRMArg::ValidateValue(operId, value.c_str())) return StepFailed(mark, zrr::E_ARG_PARSE);
    if (m_store == nullptr) return Fail(__LINE__, zrr::E_INVALID_ARG);
    if (!m_store->SplitNumericValue(type, value.c_str(), argument.argVal, &argument.wholeNumPart,
                                    argument.decimalPart))
        return StepFailed(mark, zrr::E_ARG_PARSE);
    return true;
}

// Appends to what the rule already has. Take "A & B | C" with highest numbers 3 for groups and 7
// for arguments: the and-group becomes 4 with parent 5, the or-group 5 with parent 0, and A, B and
// C become arguments 8, 9 and 10 in groups 4, 4 and 5. Rows written before a failure are not taken
// back here.
bool ZRRMRuleParser::WriteAll() {
    if (m_store == nullptr) return Fail(__LINE__, zrr::E_INVALID_ARG);
    size_t mark = Posted();
    char oper = ' ';
    int32_t maxGroup = 0;
    int32_t maxArgument = 0;
    if (!m_store->GetMaxBooleanSeqNum(m_appId, m_msgId, m_ruleId, &oper, &maxGroup, "", "", ""))
        return StepFailed(mark, zrr::E_MAX_BOOLEAN);
    mark = Posted();
    if (!m_store->GetMaxArgSeqNum(m_appId, m_msgId, m_ruleId, &maxArgument, "", "", ""))
        return StepFailed(mark, zrr::E_MAX_ARG);

    std::vector<size_t> order(m_groups.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [this](size_t a, size_t b) { return m_groups[a].operatorAt < m_groups[b].operatorAt; });
    // All groups get their numbers before the first is written, because a parent can come after
    // its child, as in "A & B | C".
    for (size_t rank = 0; rank < order.size(); ++rank)
        m_groups[order[rank]].seqNum = maxGroup + 1 + static_cast<int32_t>(rank);
    for (size_t index : order) {
        const Group& group = m_groups[index];
        // An or-group gets 1 whatever its size; an and-group gets the number of its direct
        // members, a nested group counting as one.
        const int32_t count = group.oper == '|' ? 1 : static_cast<int32_t>(group.members.size());
        const int32_t parent = group.parent < 0 ? 0 : m_groups[static_cast<size_t>(group.parent)].seqNum;
        if (m_debug)
            std::cout << "group " << group.seqNum << " " << group.oper << " " << count << " parent " << parent << "\n";
        mark = Posted();
        if (!m_store->AddBoolean(m_appId, m_msgId, m_ruleId, group.seqNum, group.oper, count, parent))
            return StepFailed(mark, zrr::E_BOOLEAN_INSERT);
    }
    int32_t seqNum = maxArgument;
    for (const auto& argument : m_arguments) {
        const int32_t group =
            argument->group < 0 ? 0 : m_groups[static_cast<size_t>(argument->group)].seqNum;
        if (!WriteArgument(*argument, ++seqNum, group)) return false;
    }
    return true;
}

// Shares rows between arguments: an existing function or operation is reused and its reference
// count raised where a new holder appears. The order follows the ids: sibling instance, function,
// operation, then the argument row that names the operation. A side without a function keeps
// function id 0.
bool ZRRMRuleParser::WriteArgument(const Argument& argument, int32_t seqNum, int32_t groupSeqNum) {
    const ZRRMArgParser& operands = argument.operands;
    int32_t funcIds[2] = {0, 0};
    bool funcFound[2] = {false, false};
    for (int which = 1; which <= 2; ++which) {
        const ZRRFldFunc& row = operands.GetFunction(which);
        if (!row.present) continue;
        int32_t siblingInstId = 0;
        int32_t existed = 1;
        size_t mark = Posted();
        if (row.relFldName[0] != '\0' &&
            !m_store->AddFieldInstance(row.startInst, row.relFldName, &siblingInstId, &existed))
            return StepFailed(mark, zrr::E_FIELD_FUNC_ADD);
        char params[ZRRMArgParser::kTextSize];
        // The copy takes kTextSize bytes, so funcParams must be at least that long.
        std::memcpy(params, row.funcParams, sizeof params);
        int32_t found = 0;
        mark = Posted();
        if (!m_store->FindFieldFunc(m_appId, m_msgId, &funcIds[which - 1], row.operId, row.funcId, row.compareValue,
                                    siblingInstId, params, &found))
            return StepFailed(mark, zrr::E_FIELD_FUNC_ADD);
        funcFound[which - 1] = found != 0;
        // A new function holds a reference on the sibling instance it found.
        mark = Posted();
        // A function that was found already holds its reference, and an instance added just now is
        // not counted again, so the count rises only for a new function on an existing instance.
        if (!found && existed && siblingInstId != 0 && !m_store->IncFieldInstRefCount(siblingInstId))
            return StepFailed(mark, zrr::E_FIELD_FUNC_ADD);
    }
    int32_t opernId = 0;
    int32_t refCnt = 0;
    size_t mark = Posted();
    if (m_store->FindOperation(m_appId, m_msgId, operands.GetFieldName(1), operands.GetInstance(1), funcIds[0],
                               argument.operId, operands.GetFieldName(2), operands.GetInstance(2), funcIds[1],
                               &opernId, &refCnt)) {
        mark = Posted();
        // The existing operation already holds its functions, so their counts stay as they are.
        if (!m_store->IncOperationRefCount(m_appId, m_msgId, opernId))
            return StepFailed(mark, zrr::E_OPERATION_UPDATE);
    } else {
        // A 0 from FindOperation can mean not found or failed; a message posted since the mark
        // marks the failure, and silence leads to a new operation.
        if (Posted() > mark) return StepFailed(mark, zrr::E_OPERATION_INSERT);
        if (!m_store->GetNextRuleSetId(m_appId, m_msgId, "OPERN_ID", &opernId))
            return StepFailed(mark, zrr::E_OPERATION_INSERT);
        mark = Posted();
        if (!m_store->AddOperation(m_appId, m_msgId, opernId, operands.GetFieldName(1), operands.GetInstance(1),
                                   funcIds[0], argument.operId, operands.GetFieldName(2), operands.GetInstance(2),
                                   funcIds[1]))
            return StepFailed(mark, zrr::E_OPERATION_INSERT);
        // The new operation holds a reference on each function it found.
        for (int i = 0; i < 2; ++i) {
            mark = Posted();
            if (funcFound[i] && !m_store->IncFieldFuncRefCount(m_appId, m_msgId, funcIds[i]))
                return StepFailed(mark, zrr::E_OPERATION_INSERT);
        }
    }
    mark = Posted();
    if (!m_store->AddArgumentRow(m_appId, m_msgId, m_ruleId, seqNum, opernId, argument.argVal,
                                 argument.wholeNumPart, argument.decimalPart, 1, groupSeqNum))
        return StepFailed(mark, zrr::E_ARG_INSERT);
    mark = Posted();
    // Raised once for each row added, which keeps the rule's count in step with its argument rows.
    if (!m_store->IncRuleArgCount(m_appId, m_msgId, m_ruleId)) return StepFailed(mark, zrr::E_ARG_INSERT);
    return true;
}

// Parses one operand without touching the arguments and groups of a run. When the operand carries
// a condition, the condition's left side is parsed into the same operand before the names are
// read. The sibling name is written only if the operand has a function row, so the caller should
// set it beforehand.
int ZRRMRuleParser::GetOperandFieldNames(const char* operand, char* fieldName, char* siblingName) {
    QORV::UTIK::MessageListLog messages;
    QORV::UTIK::LogMessageCapture capture(messages);
    QORV::UTIK::ScopeLogger scope(capture);
    m_messages = &messages;
    m_errorCode = 0;
    m_failed = false;
    ZRRMArgParser operands(&m_encoding.GetEncodingContext());
    bool ok = operands.ParseOperand(operand, 1, 0) != 0;
    const std::string sub = ok ? operands.GetSubArgument(1) : std::string();
    if (ok && !sub.empty()) {
        std::string left, right;
        int32_t operId = 0;
        ok = BreakUpArgument(sub, left, operId, right) && operands.ParseOperand(left.c_str(), 1, 1);
    }
    if (!ok) {
        m_failed = false;
        // With a mark of 0 any message captured in this call counts, so the fallback is posted
        // only when none gives a code.
        StepFailed(0, zrr::E_ARG_PARSE);
        m_messages = nullptr;
        return 0;
    }
    copyOut(fieldName, operands.GetFieldName(1));
    const ZRRFldFunc& row = operands.GetFunction(1);
    if (row.present) copyOut(siblingName, row.relFldName);
    m_messages = nullptr;
    return 1;
}
