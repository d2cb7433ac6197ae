/*
 * Checks the stored rules, formats and grants for consistency and renders single rules in a
 * comparable form. The checks return text with one line per violation, and an empty string means
 * that everything held; they go on after a violation so that one run shows them all.
 * CheckRulesInvariants loads whole tables into memory, recounts references from arguments down to
 * fields, then examines each rule's numbering and group tree, and leaves the remaining relations
 * to SQL counts. RuleForm and LoadRuleRows read one rule, as text and as structures.
 */
#include "testing/rulesinvariants.h"

#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "zrcommon/zrrulesops.h"

namespace qorv::testing {

namespace {

using Row = std::vector<int32_t>;

// Every row of a query whose columns are all integers; failures are reported as a violation.
std::vector<Row> rows(ZRSesDBBase& session, const char* sql, size_t columns, std::string& report) {
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    const int n = st->execute(sql);
    std::vector<Row> out;
    // A failed query yields no rows, so later checks may see an empty table; the line added here
    // keeps the report from being empty.
    if (n < 0) {
        report += std::string("query failed: ") + sql + "\n";
        return out;
    }
    for (int r = 0; r < n; ++r) {
        Row row;
        for (size_t c = 0; c < columns; ++c) row.push_back(st->column(r, static_cast<int>(c)).asInt());
        out.push_back(row);
    }
    return out;
}

// Rule ids and operation ids both pass through this key, so they must stay in separate maps: rule
// 1 and operation 1 of group 1 and message type 1 are both "1/1/1".
std::string key(int32_t app, int32_t msg, int32_t id) {
    return std::to_string(app) + "/" + std::to_string(msg) + "/" + std::to_string(id);
}

// The items of `table` (rules or subscriptions, named by `nameColumn`, registered at `level`) that do
// not have exactly one grant with the four path rows: item, message type, group, node.
std::string grantCheck(const char* table, const char* nameColumn, int level) {
    const std::string item = std::string("i.") + nameColumn;
    // A grant is counted when row 1 names the item at its own level, row 2 the message type at
    // level 3, row 3 the group at level 2 and row 4 is at level 1. The final COUNT(*) = 4 rejects
    // a grant that has these rows plus others.
    const std::string grants =
        "(SELECT COUNT(*) FROM ZR_CMPNT_GRANT g WHERE g.HIERARCHY_ID = " + std::to_string(level) +
        " AND g.SEQ_NUM = 1 AND g.CMPNT_KEY = " + item +
        " AND EXISTS (SELECT 1 FROM ZR_CMPNT_GRANT b WHERE b.GRANT_ID = g.GRANT_ID AND b.SEQ_NUM = 2 AND "
        "b.HIERARCHY_ID = 3 AND b.CMPNT_KEY = m.MSG_NAME) AND EXISTS (SELECT 1 FROM ZR_CMPNT_GRANT c WHERE "
        "c.GRANT_ID = g.GRANT_ID AND c.SEQ_NUM = 3 AND c.HIERARCHY_ID = 2 AND c.CMPNT_KEY = a.APP_NAME) AND "
        "EXISTS (SELECT 1 FROM ZR_CMPNT_GRANT d WHERE d.GRANT_ID = g.GRANT_ID AND d.SEQ_NUM = 4 AND "
        "d.HIERARCHY_ID = 1) AND (SELECT COUNT(*) FROM ZR_CMPNT_GRANT e WHERE e.GRANT_ID = g.GRANT_ID) = 4)";
    // The outer SELECT exists so that WHERE can use the computed GRANTS column; both 0 and 2
    // grants are returned. The join drops items whose group or master row is absent, but those are
    // caught by the orphan counts in CheckRulesInvariants.
    return "SELECT * FROM (SELECT '" + std::string(level == 4 ? "rule" : "subscription") + "' AS KIND, i.APP_ID, " +
           "i.MSG_ID, " + item + ", " + grants + " AS GRANTS FROM " + table +
           " i, ZRR_APP a, ZRR_MSG_MSTR m WHERE a.APP_ID = i.APP_ID AND m.MSG_ID = i.MSG_ID) x WHERE x.GRANTS <> 1";
}

}  // namespace

namespace {
// Shared by all sessions of the process; while it is null, CheckRulesInvariants leaves this step
// out.
RuleTextCheck g_ruleTextCheck = nullptr;
}  // namespace

// The check stays installed until the next call, and nullptr removes it. Whatever text it returns
// is appended to the report, so it has to return an empty string when it finds nothing.
void SetRuleTextCheck(RuleTextCheck check) {
    g_ruleTextCheck = check;
}

std::string CheckRulesInvariants(ZRSesDBBase& session, GrantCheck grants) {
    std::string report;
    // The positions in each SELECT list are used as plain indexes below, such as a[5] for
    // OPERN_ID, so a column added or moved here means changing those indexes too.
    const auto rule = rows(session, "SELECT APP_ID, MSG_ID, RULE_ID, ARG_CNT FROM ZRR_RULE", 4, report);
    const auto args = rows(session, "SELECT APP_ID, MSG_ID, RULE_ID, SEQ_NUM, BOOLEAN_SEQ_NUM, OPERN_ID FROM ZRR_ARG",
                           6, report);
    const auto groups = rows(
        session, "SELECT APP_ID, MSG_ID, RULE_ID, BOOLEAN_SEQ_NUM, ARG_CNT, PARNT_SEQ_NUM FROM ZRR_BOOLEAN", 6, report);
    const auto operations = rows(session,
                                 "SELECT APP_ID, MSG_ID, OPERN_ID, REF_CNT, FLD_INST_ID1, FLD_FUNC_ID1, FLD_INST_ID2, "
                                 "FLD_FUNC_ID2 FROM ZRR_OPERATION",
                                 8, report);
    const auto functions = rows(session, "SELECT FLD_FUNC_ID, REF_CNT, FLD_INST_ID FROM ZRR_FLD_FUNC", 3, report);
    const auto instances = rows(session, "SELECT FLD_INST_ID, REF_CNT, FLD_ID FROM ZRR_FLD_INST", 3, report);
    const auto fields = rows(session, "SELECT FLD_ID, REF_CNT FROM ZRR_FLD", 2, report);
    std::map<std::string, int32_t> operators;  // "app/msg/oper" -> BOOLEAN_OPER's character
    {
        // BOOLEAN_OPER is text, which rows() cannot deliver, so the operators are read by a query
        // of their own.
        std::unique_ptr<ZRSqlObj> st(session.createStatement());
        const int n = st->execute("SELECT APP_ID, MSG_ID, RULE_ID, BOOLEAN_SEQ_NUM, BOOLEAN_OPER FROM ZRR_BOOLEAN");
        for (int r = 0; r < n; ++r) {
            const std::string text(st->column(r, 4).view());
            // The key is the rule's key followed by the group number: group 2 of rule 2 in group 1
            // and message type 1 is "1/1/2/2". An empty operator becomes a blank, which is later
            // reported as neither '&' nor '|'.
            operators[key(st->column(r, 0).asInt(), st->column(r, 1).asInt(), st->column(r, 2).asInt()) + "/" +
                      std::to_string(st->column(r, 3).asInt())] = text.empty() ? ' ' : text[0];
        }
    }

    // Arguments and their operations; counts from a recount of the references.
    std::map<std::string, int32_t> argumentsOfOperation;
    std::set<std::string> operationKeys;
    for (const Row& o : operations) operationKeys.insert(key(o[0], o[1], o[2]));
    for (const Row& a : args) {
        // The operation is looked up under the argument's own group and message type, so an
        // operation with the same id elsewhere does not satisfy it.
        const std::string k = key(a[0], a[1], a[5]);
        if (!operationKeys.count(k)) report += "argument " + key(a[0], a[1], a[2]) + "#" + std::to_string(a[3]) +
                                               " names no operation " + k + "\n";
        ++argumentsOfOperation[k];
    }
    // References are recounted downwards: operations feed functions and instances, functions feed
    // instances, and instances feed fields. Each loop must finish before the next one compares,
    // because a field instance can be held by both operations and functions.
    std::map<int32_t, int32_t> functionRefs, instanceRefs, fieldRefs;
    for (const Row& o : operations) {
        const std::string k = key(o[0], o[1], o[2]);
        // The map yields 0 for an operation that no argument names, so an unused operation passes
        // only with REF_CNT 0.
        if (o[3] != argumentsOfOperation[k])
            report += "operation " + k + " REF_CNT " + std::to_string(o[3]) + ", argument rows " +
                      std::to_string(argumentsOfOperation[k]) + "\n";
        // An operation counts once below, whatever its own count. If two arguments share one
        // operation, its REF_CNT is 2 but it adds only 1 to its field instance.
        if (o[3] <= 0) continue;  // released what it held
        // Columns 4 and 6 are the field instances of the two operands, and 0 means none. An
        // operation naming the same instance on both sides adds 2.
        for (int i : {4, 6})
            if (o[static_cast<size_t>(i)] > 0) ++instanceRefs[o[static_cast<size_t>(i)]];
        // Columns 5 and 7 are the field functions of the two operands.
        for (int i : {5, 7})
            if (o[static_cast<size_t>(i)] > 0) ++functionRefs[o[static_cast<size_t>(i)]];
    }
    for (const Row& f : functions) {
        // Id 0 is the seed row that stands for "no function"; references to it are not counted, so
        // its REF_CNT cannot be compared. The same holds for instance 0 and field 0 below.
        if (f[0] <= 0) continue;
        if (f[1] != functionRefs[f[0]])
            report += "field function " + std::to_string(f[0]) + " REF_CNT " + std::to_string(f[1]) +
                      ", references " + std::to_string(functionRefs[f[0]]) + "\n";
        // A function nobody uses holds no instance, so only one with a positive count passes its
        // reference on.
        if (f[1] > 0 && f[2] > 0) ++instanceRefs[f[2]];
    }
    for (const Row& i : instances) {
        if (i[0] <= 0) continue;
        if (i[1] != instanceRefs[i[0]])
            report += "field instance " + std::to_string(i[0]) + " REF_CNT " + std::to_string(i[1]) +
                      ", references " + std::to_string(instanceRefs[i[0]]) + "\n";
        // A field is counted once per instance in use, not once per reference to that instance.
        if (i[1] > 0 && i[2] > 0) ++fieldRefs[i[2]];
    }
    for (const Row& f : fields) {
        if (f[0] <= 0) continue;
        if (f[1] != fieldRefs[f[0]])
            report += "field " + std::to_string(f[0]) + " REF_CNT " + std::to_string(f[1]) + ", references " +
                      std::to_string(fieldRefs[f[0]]) + "\n";
    }

    // Per rule: argument count and numbering, group numbering, parents and counts.
    struct RuleRows {
        int32_t argCnt = 0;
        std::vector<Row> args;
        std::vector<Row> groups;
    };
    // Entries are also created by arguments and groups whose rule row is absent; they keep argCnt
    // 0, so stray arguments show up as a count mismatch as well.
    std::map<std::string, RuleRows> byRule;
    for (const Row& r : rule) byRule[key(r[0], r[1], r[2])].argCnt = r[3];
    for (const Row& a : args) byRule[key(a[0], a[1], a[2])].args.push_back(a);
    for (const Row& g : groups) byRule[key(g[0], g[1], g[2])].groups.push_back(g);
    for (const auto& [k, r] : byRule) {
        const int32_t n = static_cast<int32_t>(r.args.size());
        const int32_t groupCount = static_cast<int32_t>(r.groups.size());
        const std::string where = "rule " + k + ": ";
        if (r.argCnt != n)
            report += where + "ARG_CNT " + std::to_string(r.argCnt) + ", argument rows " + std::to_string(n) + "\n";
        std::set<int32_t> seqs, groupSeqs;
        for (const Row& a : r.args) seqs.insert(a[3]);
        for (const Row& g : r.groups) groupSeqs.insert(g[3]);
        // A set of n different integers whose smallest is 1 and largest is n must be exactly 1..n.
        // Numbers 1 and 3 fail because the largest is 3 with n = 2, and 1 and 1 fail because the
        // set has size 1. Testing n > 0 first avoids reading an empty set.
        if (static_cast<int32_t>(seqs.size()) != n || (n > 0 && (*seqs.begin() != 1 || *seqs.rbegin() != n)))
            report += where + "arguments are not numbered 1.." + std::to_string(n) + "\n";
        if (static_cast<int32_t>(groupSeqs.size()) != groupCount ||
            (groupCount > 0 && (*groupSeqs.begin() != 1 || *groupSeqs.rbegin() != groupCount)))
            report += where + "groups are not numbered 1.." + std::to_string(groupCount) + "\n";
        int tops = 0;
        // members collects child groups here and arguments further down; both have to be in before
        // ARG_CNT is compared.
        std::map<int32_t, int32_t> parentOf, members;
        for (const Row& g : r.groups) {
            parentOf[g[3]] = g[5];
            // A group is a top group, has a parent outside 1..groupCount, or counts as a member of
            // its parent. A bad parent adds to neither tally.
            if (g[5] == 0) ++tops;
            else if (g[5] < 1 || g[5] > groupCount) report += where + "group " + std::to_string(g[3]) + " has parent " + std::to_string(g[5]) + "\n";
            else ++members[g[5]];
        }
        // A rule without groups needs no top group, while one with groups needs exactly one, so
        // two separate trees are reported.
        if (groupCount > 0 && tops != 1) report += where + std::to_string(tops) + " top groups\n";
        for (const Row& g : r.groups) {
            int32_t at = g[3];
            // A path without a cycle reaches 0 in at most groupCount steps, so one still going
            // when the limit ends must be looping. With parents 1 -> 2 and 2 -> 1 the walk never
            // gets to 0. An unknown parent ends the walk, since that is not a cycle. Groups
            // hanging below a cycle are reported too.
            for (int32_t steps = 0; at != 0 && steps <= groupCount + 1; ++steps) at = parentOf.count(at) ? parentOf[at] : 0;
            if (at != 0) report += where + "group " + std::to_string(g[3]) + " is in a cycle\n";
        }
        for (const Row& a : r.args) {
            if (a[4] == 0) {
                // Group 0 means "no group", which is allowed only for a rule with a single
                // argument and no groups.
                if (!(n == 1 && groupCount == 0))
                    report += where + "argument " + std::to_string(a[3]) + " in group 0\n";
            } else if (!groupSeqs.count(a[4])) {
                report += where + "argument " + std::to_string(a[3]) + " in missing group " + std::to_string(a[4]) + "\n";
            } else {
                ++members[a[4]];
            }
        }
        for (const Row& g : r.groups) {
            const int32_t oper = operators[k + "/" + std::to_string(g[3])];
            // ARG_CNT is the number of members that must hold: 1 for '|', all of them for '&'. In
            // rule COMBO, group 1 '&' contains the CCY argument and group 2, so 2 is expected;
            // group 2 '|' contains two arguments, yet 1 is expected.
            const int32_t expected = oper == '|' ? 1 : members[g[3]];
            // An unknown operator is reported, and its count is still compared as if it were '&'.
            if (oper != '|' && oper != '&')
                report += where + "group " + std::to_string(g[3]) + " has operator " + std::string(1, static_cast<char>(oper)) + "\n";
            if (g[4] != expected)
                report += where + "group " + std::to_string(g[3]) + " ARG_CNT " + std::to_string(g[4]) + ", expected " +
                          std::to_string(expected) + "\n";
        }
    }
    if (g_ruleTextCheck != nullptr) report += g_ruleTextCheck(session);
    // Rows that point at rows that are not there, and action and option numbers with gaps.
    static const std::pair<const char*, const char*> kOrphans[] = {
        {"permission rows of unknown participants",
         "SELECT COUNT(*) FROM ZR_PERMISSION_LIST p WHERE NOT EXISTS "
         "(SELECT 1 FROM ZR_PARTICIPANT q WHERE q.PARTICIPANT_ID = p.PARTICIPANT_ID)"},
        {"rule links to a missing rule or subscription",
         "SELECT COUNT(*) FROM ZRR_SUBN_MSTR s WHERE NOT EXISTS (SELECT 1 FROM ZRR_RULE r WHERE r.APP_ID = s.APP_ID "
         "AND r.MSG_ID = s.MSG_ID AND r.RULE_ID = s.RULE_ID) OR NOT EXISTS (SELECT 1 FROM ZRR_SUBN_LIST l WHERE "
         "l.APP_ID = s.APP_ID AND l.MSG_ID = s.MSG_ID AND l.SUBN_ID = s.SUBN_ID)"},
        {"message types of a missing group or master row",
         "SELECT COUNT(*) FROM ZRR_MSG m WHERE NOT EXISTS (SELECT 1 FROM ZRR_APP a WHERE a.APP_ID = m.APP_ID) OR "
         "NOT EXISTS (SELECT 1 FROM ZRR_MSG_MSTR t WHERE t.MSG_ID = m.MSG_ID)"},
        {"rules of a message type their group does not have",
         "SELECT COUNT(*) FROM ZRR_RULE r WHERE NOT EXISTS "
         "(SELECT 1 FROM ZRR_MSG m WHERE m.APP_ID = r.APP_ID AND m.MSG_ID = r.MSG_ID)"},
        {"expressions of a missing rule",
         "SELECT COUNT(*) FROM ZRR_EXP x WHERE NOT EXISTS "
         "(SELECT 1 FROM ZRR_RULE r WHERE r.APP_ID = x.APP_ID AND r.MSG_ID = x.MSG_ID AND r.RULE_ID = x.RULE_ID)"},
        {"condition groups of a missing rule",
         "SELECT COUNT(*) FROM ZRR_BOOLEAN x WHERE NOT EXISTS "
         "(SELECT 1 FROM ZRR_RULE r WHERE r.APP_ID = x.APP_ID AND r.MSG_ID = x.MSG_ID AND r.RULE_ID = x.RULE_ID)"},
        {"arguments of a missing rule",
         "SELECT COUNT(*) FROM ZRR_ARG x WHERE NOT EXISTS "
         "(SELECT 1 FROM ZRR_RULE r WHERE r.APP_ID = x.APP_ID AND r.MSG_ID = x.MSG_ID AND r.RULE_ID = x.RULE_ID)"},
        {"operations in use of a message type their group does not have",
         "SELECT COUNT(*) FROM ZRR_OPERATION o WHERE o.REF_CNT > 0 AND NOT EXISTS "
         "(SELECT 1 FROM ZRR_MSG m WHERE m.APP_ID = o.APP_ID AND m.MSG_ID = o.MSG_ID)"},
        {"subscriptions of a message type their group does not have",
         "SELECT COUNT(*) FROM ZRR_SUBN_LIST s WHERE NOT EXISTS "
         "(SELECT 1 FROM ZRR_MSG m WHERE m.APP_ID = s.APP_ID AND m.MSG_ID = s.MSG_ID)"},
        {"actions of a missing subscription",
         "SELECT COUNT(*) FROM ZRR_SUBN_ACT x WHERE NOT EXISTS "
         "(SELECT 1 FROM ZRR_SUBN_LIST s WHERE s.APP_ID = x.APP_ID AND s.MSG_ID = x.MSG_ID AND s.SUBN_ID = x.SUBN_ID)"},
        {"rule-set counters of a message type their group does not have",
         "SELECT COUNT(*) FROM ZRR_RULESET_CNTR c WHERE (c.APP_ID <> 0 OR c.MSG_ID <> 0) AND NOT EXISTS "
         "(SELECT 1 FROM ZRR_MSG m WHERE m.APP_ID = c.APP_ID AND m.MSG_ID = c.MSG_ID)"},
        {"subscriptions whose actions are not numbered 1 to n",
         "SELECT COUNT(*) FROM (SELECT APP_ID FROM ZRR_SUBN_ACT GROUP BY APP_ID, MSG_ID, SUBN_ID HAVING "
         "MIN(ACT_SEQ_NUM) <> 1 OR MAX(ACT_SEQ_NUM) <> COUNT(DISTINCT ACT_SEQ_NUM)) x"},
        {"actions whose options are not numbered 1 to n",
         "SELECT COUNT(*) FROM (SELECT APP_ID FROM ZRR_SUBN_ACT GROUP BY APP_ID, MSG_ID, SUBN_ID, ACT_SEQ_NUM HAVING "
         "MIN(OPT_SEQ_NUM) <> 1 OR MAX(OPT_SEQ_NUM) <> COUNT(*)) x"},
    };
    // Each query returns one count that should be 0. The numbering check for actions uses
    // COUNT(DISTINCT) because an action has one row per option, while the one for options can
    // count rows. The counter row with APP_ID 0 and MSG_ID 0 is exempt from the message type
    // check.
    for (const auto& [what, sql] : kOrphans) {
        const auto found = rows(session, sql, 1, report);
        // The emptiness test covers a failed query, which rows() has already reported.
        if (!found.empty() && found[0][0] != 0) report += what + std::string(": ") + std::to_string(found[0][0]) + "\n";
    }
    // Each rule and subscription is registered once: one grant whose four path rows name the item, its
    // message type, its group and the node, in that order, and no other rows.
    static const std::string kGrants[] = {grantCheck("ZRR_RULE", "RULE_NAME", 4),
                                          grantCheck("ZRR_SUBN_LIST", "SUBN_NAME", 5)};
    // Rules are registered at level 4 and subscriptions at level 5. These queries return text as
    // well as numbers, so they do not go through rows().
    for (const std::string& sql : kGrants) {
        // With kOff, neither query runs, which suits data whose rules were inserted without
        // grants.
        if (grants == GrantCheck::kOff) break;
        std::unique_ptr<ZRSqlObj> st(session.createStatement());
        const int n = st->execute(sql.c_str());
        if (n < 0) report += "query failed: " + sql + "\n";
        // The columns are kind, group id, message type id, name and number of matching grants; a
        // failed query has a negative n and skips the loop.
        for (int r = 0; r < n; ++r)
            report += std::string(st->column(r, 0).view()) + " " + std::string(st->column(r, 1).view()) + "/" +
                      std::string(st->column(r, 2).view()) + "/" + std::string(st->column(r, 3).view()) + " has " +
                      std::string(st->column(r, 4).view()) + " grants with their four path rows\n";
    }
    return report;
}

namespace {

// Takes pairs of a description and a counting query, and adds a line such as "arguments of a
// missing rule: 3" for each count that is not 0.
std::string countOrphans(ZRSesDBBase& session, const std::vector<std::pair<const char*, const char*>>& checks) {
    std::string report;
    for (const auto& [what, sql] : checks) {
        const auto found = rows(session, sql, 1, report);
        if (!found.empty() && found[0][0] != 0) report += what + std::string(": ") + std::to_string(found[0][0]) + "\n";
    }
    return report;
}

}  // namespace

// Only the references between format tables are checked: flat, compound, input and output rows
// must name an existing format, and the last three also an existing component or field.
std::string CheckFormatInvariants(ZRSesDBBase& session) {
    return countOrphans(
        session,
        {{"flat-format rows of a missing format",
          "SELECT COUNT(*) FROM ZRF_FLAT_FMT x WHERE NOT EXISTS (SELECT 1 FROM ZRF_FMT f WHERE f.FMT_ID = x.FMT_ID)"},
         {"compound-format rows of a missing format or component",
          "SELECT COUNT(*) FROM ZRF_COMPOUND_FMT x WHERE NOT EXISTS (SELECT 1 FROM ZRF_FMT f WHERE f.FMT_ID = "
          "x.FMT_ID) OR NOT EXISTS (SELECT 1 FROM ZRF_FMT f WHERE f.FMT_ID = x.CMPNT_FMT_ID)"},
         {"input-format fields of a missing format or field",
          "SELECT COUNT(*) FROM ZRF_INPUT_FMT_FLD x WHERE NOT EXISTS (SELECT 1 FROM ZRF_FMT f WHERE f.FMT_ID = "
          "x.FMT_ID) OR NOT EXISTS (SELECT 1 FROM ZRF_FLD d WHERE d.FLD_ID = x.FLD_ID)"},
         {"output-format fields of a missing format or field",
          "SELECT COUNT(*) FROM ZRF_OUT_FMT_FLD x WHERE NOT EXISTS (SELECT 1 FROM ZRF_FMT f WHERE f.FMT_ID = "
          "x.FMT_ID) OR NOT EXISTS (SELECT 1 FROM ZRF_FLD d WHERE d.FLD_ID = x.FLD_ID)"}});
}

// The participant check also runs in CheckRulesInvariants, but the one for grants without
// component rows runs only here.
std::string CheckGrantInvariants(ZRSesDBBase& session) {
    return countOrphans(
        session,
        {{"permission rows of a grant without its component rows",
          "SELECT COUNT(*) FROM ZR_PERMISSION_LIST p WHERE NOT EXISTS "
          "(SELECT 1 FROM ZR_CMPNT_GRANT g WHERE g.GRANT_ID = p.GRANT_ID)"},
         {"permission rows of unknown participants",
          "SELECT COUNT(*) FROM ZR_PERMISSION_LIST p WHERE NOT EXISTS "
          "(SELECT 1 FROM ZR_PARTICIPANT q WHERE q.PARTICIPANT_ID = p.PARTICIPANT_ID)"}});
}

// Renders a rule as text made of names and values instead of operation, instance and function ids,
// so two copies of a rule can be compared even when their ids differ. Groups come first, then
// arguments, each in number order. With anyAggregateValue, compare values of most functions are
// masked.
std::string RuleForm(ZRSesDBBase& session, int32_t appId, int32_t msgId, int32_t ruleId,
                     bool anyAggregateValue) {
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    std::string out;
    int n = st->execute(
        "SELECT BOOLEAN_SEQ_NUM, BOOLEAN_OPER, ARG_CNT, PARNT_SEQ_NUM FROM ZRR_BOOLEAN WHERE "
        "APP_ID = ? AND MSG_ID = ? AND RULE_ID = ? ORDER BY BOOLEAN_SEQ_NUM",
        {appId, msgId, ruleId});
    // One line per group, its four columns separated by blanks; the two groups of rule COMBO give
    // "1 & 2 0" and "2 | 1 1".
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < 4; ++c) out += std::string(st->column(r, c).view()) + (c == 3 ? "\n" : " ");
    // Per operand: field name, instance, function id, its operator, compare value, parameters and sibling
    // field name.
    static const std::string operands = [] {
        // Each '#' is replaced by the operand number. Scalar subqueries are used instead of joins
        // so that an operand without a function or a second field gives NULL columns and does not
        // remove the argument from the result.
        const std::string shape =
            ", (SELECT F.FLD_NAME FROM ZRR_FLD_INST I, ZRR_FLD F WHERE I.FLD_INST_ID = O.FLD_INST_ID# AND "
            "F.FLD_ID = I.FLD_ID), (SELECT I.INSTANCE FROM ZRR_FLD_INST I WHERE I.FLD_INST_ID = "
            "O.FLD_INST_ID#), "
            "(SELECT FC.FUNC_ID FROM ZRR_FLD_FUNC FC WHERE FC.FLD_FUNC_ID = O.FLD_FUNC_ID#), "
            "(SELECT FC.OPER_ID FROM ZRR_FLD_FUNC FC WHERE FC.FLD_FUNC_ID = O.FLD_FUNC_ID#), "
            "(SELECT FC.COMPARE_VAL FROM ZRR_FLD_FUNC FC WHERE FC.FLD_FUNC_ID = O.FLD_FUNC_ID#), "
            "(SELECT FC.FUNC_PARAMS FROM ZRR_FLD_FUNC FC WHERE FC.FLD_FUNC_ID = O.FLD_FUNC_ID#), "
            "(SELECT F.FLD_NAME FROM ZRR_FLD_FUNC FC, ZRR_FLD_INST I, ZRR_FLD F WHERE FC.FLD_FUNC_ID = "
            "O.FLD_FUNC_ID# AND I.FLD_INST_ID = FC.FLD_INST_ID AND F.FLD_ID = I.FLD_ID)";
        std::string text;
        // The shape is written out twice, which adds seven columns for operand 1 and then seven
        // for operand 2.
        for (char k : {'1', '2'})
            for (char c : shape) text += c == '#' ? k : c;
        return text;
    }();
    // These follow the SELECT list: columns 0 to 7 belong to the argument, 8 to 14 to operand 1
    // and 15 to 21 to operand 2. They must change together with the query or the shape text.
    constexpr int kFirstOperand = 8, kOperandColumns = 7, kFunction = 2, kCompareValue = 4;
    const std::string sql =
        "SELECT A.SEQ_NUM, A.BOOLEAN_SEQ_NUM, O.OPER_ID, A.ARG_VAL, A.ARG_VAL_LEN, A.WHOLE_NUM_PART, "
        "A.DECIMAL_PART, A.ARG_ACTIVE" +
        operands +
        " FROM ZRR_ARG A, ZRR_OPERATION O WHERE A.APP_ID = ? AND A.MSG_ID = ? AND A.RULE_ID = ? AND "
        "O.APP_ID = A.APP_ID AND O.MSG_ID = A.MSG_ID AND O.OPERN_ID = A.OPERN_ID ORDER BY A.SEQ_NUM";
    // The statement is reused, which is possible because the group rows have already been copied
    // into out.
    n = st->execute(sql.c_str(), {appId, msgId, ruleId});
    const int columns = st->colCount();
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < columns; ++c) {
            std::string value(st->column(r, c).view());
            // Gives the position inside an operand's seven columns: column 19 is (19 - 8) % 7 = 4,
            // the compare value of operand 2. For columns before 8 the remainder is zero or
            // negative.
            const int within = (c - kFirstOperand) % kOperandColumns;
            if (anyAggregateValue && c >= kFirstOperand && within == kCompareValue) {
                // Steps back from the compare value to the function id of the same operand, for
                // example from column 19 to column 17. Function 0 and kFunctionEqualTo keep their
                // value; for others "~" hides it, so rules that differ only there give equal text.
                const int32_t function = st->column(r, c - kCompareValue + kFunction).asInt();
                if (function != 0 && function != zrrules::kFunctionEqualTo) value = "~";
            }
            out += value + (c + 1 == columns ? "\n" : " | ");
        }
    return out;
}

// Reads only the group tree and each argument's place in it, both in number order; operations and
// values are left out.
void LoadRuleRows(ZRSesDBBase& session, int32_t appId, int32_t msgId, int32_t ruleId,
                  std::vector<BooleanRow>& groups, std::vector<ArgumentRow>& arguments) {
    // Both vectors are emptied first, so results of an earlier call never mix in, and a rule
    // without rows leaves them empty.
    groups.clear();
    arguments.clear();
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    int n = st->execute(
        "SELECT BOOLEAN_SEQ_NUM, BOOLEAN_OPER, ARG_CNT, PARNT_SEQ_NUM FROM ZRR_BOOLEAN WHERE APP_ID = ? AND "
        "MSG_ID = ? AND RULE_ID = ? ORDER BY BOOLEAN_SEQ_NUM",
        {appId, msgId, ruleId});
    for (int r = 0; r < n; ++r) {
        const std::string oper(st->column(r, 1).view());
        // The order of the values has to match the members of BooleanRow: number, operator, count,
        // parent. An empty operator is passed on as a blank.
        groups.push_back({st->column(r, 0).asInt(), oper.empty() ? ' ' : oper[0], st->column(r, 2).asInt(),
                          st->column(r, 3).asInt()});
    }
    n = st->execute(
        "SELECT SEQ_NUM, BOOLEAN_SEQ_NUM FROM ZRR_ARG WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ? ORDER BY SEQ_NUM",
        {appId, msgId, ruleId});
    for (int r = 0; r < n; ++r) arguments.push_back({st->column(r, 0).asInt(), st->column(r, 1).asInt()});
}

}  // namespace qorv::testing
