/*
 * Makes random boolean expression texts and evaluates such expressions in two independent ways.
 * ExpressionGenerator::Next writes a text, ReferenceExpression::Read parses it by recursive
 * descent into m_nodes, and Evaluate walks that tree; EvaluateRows gets its answer from flat group
 * and argument rows. Both evaluations take a truth word whose bit k is the value of argument k,
 * counted from 0 by position in the text or by seqNum in the rows. Evaluate needs a Read that
 * returned true.
 */
#include "testing/exprref.h"

#include <algorithm>

namespace qorv::testing {

std::string ExpressionGenerator::Space(int most) {
    return std::string(static_cast<size_t>(Below(most + 1)), ' ');
}

// Some operands hold operators, parentheses or spaces inside quotes, so a parser that ignores
// quoting splits them wrongly.
std::string ExpressionGenerator::Argument() {
    const std::string field = "F" + std::to_string(Below(5));
    switch (Below(5)) {
        case 0:
            return field + " STRING= 'a&b|(c)'";
        case 1:
            return "'" + field + "' EXIST";
        case 2:
            return field + " FLOAT= " + std::to_string(Below(3)) + ".5";
        case 3:
            return field + " STRING= \"x y\"";
        default:
            return field + " INT= " + std::to_string(Below(4));
    }
}

// `enclosing` is the operator of the run this part stands in ('|', '&' or 0 at the top): an OR part
// inside an AND run needs its parentheses, any other part may get redundant ones. A factor takes at
// most one "!".
std::string ExpressionGenerator::Expression(int arguments, int depth, char enclosing) {
    std::string text;
    if (arguments == 1) {
        text = Argument();
    } else {
        const char oper = Below(2) == 0 ? '&' : '|';
        // There are never more parts than arguments, and each part starts with one. With at least
        // two parts, every part is smaller than the whole, which ends the recursion.
        int parts = 2 + Below(std::min(arguments, 4) - 1);
        std::vector<int> sizes(static_cast<size_t>(parts), 1);
        for (int left = arguments - parts; left > 0; --left) ++sizes[static_cast<size_t>(Below(parts))];
        for (int i = 0; i < parts; ++i) {
            if (i > 0) text += Space() + oper + Space();
            text += Expression(sizes[static_cast<size_t>(i)], depth + 1, oper);
        }
        const bool needed = oper == '|' && enclosing == '&';
        if (needed || (depth < 6 && Below(4) == 0)) text = "(" + Space(1) + text + Space(1) + ")";
        if (depth < 6 && Below(8) == 0) text = "(" + text + ")";
        // The text may already begin with the "!" of its first part, hence the test. Without
        // parentheses around the run, the "!" stands before its first factor only.
        if (Below(6) == 0 && text[0] != '!') text = "!" + Space(1) + text;
        return text;
    }
    if (depth < 6 && Below(5) == 0) text = "(" + Space(1) + text + Space(1) + ")";
    if (Below(6) == 0 && text[0] != '!') text = "!" + Space(1) + text;
    return text;
}

std::string ExpressionGenerator::Next() {
    return Space(1) + Expression(1 + Below(10), 0, 0) + Space(1);
}

void ReferenceExpression::SkipSpace() {
    while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t')) ++m_pos;
}

// Succeeds only when the whole text is used up, so a stray ")" at the end is refused. The limit of
// 63 arguments keeps each argument number a valid shift of the 64-bit truth word.
bool ReferenceExpression::Read(const std::string& text) {
    m_text = text;
    m_pos = 0;
    m_ok = true;
    m_depth = 0;
    m_arguments = 0;
    m_nodes.clear();
    SkipSpace();
    m_root = Expr();
    SkipSpace();
    return m_ok && m_pos == m_text.size() && m_arguments <= 63;
}

// A lone term is returned as it is; a '|' node is made only once an operator follows. For "a & b |
// c" the nodes are a=0, '&'=1, b=2, '|'=3, c=4, and the root is 3 with members 1 and 4. Term being
// the lower level makes '&' bind tighter.
int ReferenceExpression::Expr() {
    int node = Term();
    SkipSpace();
    if (!m_ok || m_pos >= m_text.size() || m_text[m_pos] != '|') return node;
    m_nodes.push_back({'|', 0, {node}});
    const int run = static_cast<int>(m_nodes.size() - 1);
    while (m_ok && m_pos < m_text.size() && m_text[m_pos] == '|') {
        ++m_pos;
        SkipSpace();
        // Term can grow m_nodes and move its elements, so the run is kept as an index and looked
        // up again after the call.
        const int next = Term();
        m_nodes[static_cast<size_t>(run)].members.push_back(next);
        SkipSpace();
    }
    return run;
}

int ReferenceExpression::Term() {
    int node = Factor();
    SkipSpace();
    if (!m_ok || m_pos >= m_text.size() || m_text[m_pos] != '&') return node;
    m_nodes.push_back({'&', 0, {node}});
    const int run = static_cast<int>(m_nodes.size() - 1);
    while (m_ok && m_pos < m_text.size() && m_text[m_pos] == '&') {
        ++m_pos;
        SkipSpace();
        const int next = Factor();
        m_nodes[static_cast<size_t>(run)].members.push_back(next);
        SkipSpace();
    }
    return run;
}

int ReferenceExpression::Factor() {
    if (!m_ok) return -1;
    if (m_pos < m_text.size() && m_text[m_pos] == '!') ++m_pos;
    SkipSpace();
    if (m_pos < m_text.size() && m_text[m_pos] == '(') {
        ++m_pos;
        // Counts the parentheses open at this moment, since a closing one lowers it again; the
        // limit bounds the recursion.
        if (++m_depth > 256) m_ok = false;
        SkipSpace();
        const int node = m_ok ? Expr() : -1;
        if (m_pos >= m_text.size() || m_text[m_pos] != ')') {
            m_ok = false;
            return -1;
        }
        ++m_pos;
        --m_depth;
        return node;
    }
    const size_t start = m_pos;
    // An argument runs to the next operator or parenthesis outside quotes. A quoted text is
    // skipped whole and ends only at the quote character that opened it.
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        if (c == '\'' || c == '"') {
            const size_t close = m_text.find(c, m_pos + 1);
            if (close == std::string::npos) {
                m_ok = false;
                return -1;
            }
            m_pos = close + 1;
            continue;
        }
        if (c == '&' || c == '|' || c == ')' || c == '(') break;
        ++m_pos;
    }
    // Refuses an empty argument, as in "a & | b", and one that runs straight into a "(".
    if (m_pos == start || (m_pos < m_text.size() && m_text[m_pos] == '(')) {
        m_ok = false;
        return -1;
    }
    m_nodes.push_back({'a', m_arguments++, {}});
    return static_cast<int>(m_nodes.size() - 1);
}

// After a failed Read a member can be -1, which must not reach this index.
bool ReferenceExpression::Value(int node, uint64_t truth) const {
    const Node& n = m_nodes[static_cast<size_t>(node)];
    if (n.kind == 'a') return ((truth >> n.argument) & 1u) != 0;
    for (int member : n.members) {
        const bool value = Value(member, truth);
        if (n.kind == '|' && value) return true;
        if (n.kind == '&' && !value) return false;
    }
    return n.kind == '&';
}

bool ReferenceExpression::Evaluate(uint64_t truth) const {
    return m_root >= 0 && Value(m_root, truth);
}

bool EvaluateRows(const std::vector<BooleanRow>& groups, const std::vector<ArgumentRow>& arguments, uint64_t truth) {
    std::vector<size_t> order(arguments.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return arguments[a].seqNum < arguments[b].seqNum; });
    const auto indexOf = [&](int32_t seqNum) {
        for (size_t i = 0; i < groups.size(); ++i)
            if (groups[i].seqNum == seqNum) return static_cast<int>(i);
        return -1;
    };
    std::vector<int32_t> holding(groups.size(), 0);
    for (size_t k = 0; k < order.size(); ++k) {
        const ArgumentRow& argument = arguments[order[k]];
        // Shifting a 64-bit word by 64 or more is undefined, so arguments past the 64th count as
        // false.
        const bool value = k < 64 && ((truth >> k) & 1u) != 0;
        // An argument outside any group decides the result alone, and the groups are not looked
        // at.
        if (argument.group == 0) return value;
        const int g = indexOf(argument.group);
        if (value && g >= 0) ++holding[static_cast<size_t>(g)];
    }
    // Children before parents: a group's count is final once every group below it is settled. The
    // rows may hold a cycle; then no order settles them and the rule does not hit.
    std::vector<int> settled(groups.size(), -1);
    // Each round settles at least one group unless a cycle blocks the rest, so these rounds
    // suffice even when every parent precedes its child. Take "a & b | c" as group 1 (argCnt 1,
    // parent 0) and group 2 (argCnt 2, parent 1). With truth 3, round 0 settles group 2 as true
    // and adds one to group 1, which settles as true in round 1.
    for (size_t round = 0; round <= groups.size(); ++round) {
        for (size_t g = 0; g < groups.size(); ++g) {
            if (settled[g] >= 0) continue;
            bool ready = true;
            for (size_t c = 0; c < groups.size() && ready; ++c)
                if (groups[c].parent == groups[g].seqNum && settled[c] < 0) ready = false;
            if (!ready) continue;
            // argCnt is the number of members that must hold: 1 acts as OR, the full member count
            // as AND.
            settled[g] = holding[g] >= groups[g].argCnt ? 1 : 0;
            const int parent = groups[g].parent == 0 ? -1 : indexOf(groups[g].parent);
            if (settled[g] == 1 && parent >= 0) ++holding[static_cast<size_t>(parent)];
        }
    }
    // The first group without a parent gives the result; one left unsettled by a cycle is still -1
    // and counts as false.
    for (size_t g = 0; g < groups.size(); ++g)
        if (groups[g].parent == 0) return settled[g] == 1;
    return false;
}

}  // namespace qorv::testing
