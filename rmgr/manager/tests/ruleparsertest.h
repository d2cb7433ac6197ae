/*
 * Runs the rule parser directly against a store and turns the rows it wrote into text that one
 * comparison can check. A test first makes the rule set and an empty rule, then calls parse, then
 * reads the result with groups and arguments. The argument view resolves operand ids through
 * instance and function, and function calls instance for the field it works on. The views use the
 * same session as the store, so they also see rows of a transaction that is still open.
 */
#pragma once
// A store over a fresh seeded database with rule sets made by the builders, the rule parser over it,
// and readable views of what a parse stored.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "pvx26tools/zrerror.h"
#include "testing/capturedmessages.h"
#include "testing/dbfixture.h"
#include "testing/rulesfixtures.h"
#include "testing/rmgrfixtures.h"
#include "testing/rulesinvariants.h"
#include "utik21/i18n.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmruleparser.h"
#include "xrrules/zrrmvdb.h"

namespace parsertest {

class RuleParserTest : public qorv::testing::DbTest {
  protected:
    void SetUp() override {
        qorv::testing::DbTest::SetUp();
        if (IsSkipped()) return;
        QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
        ZRClearError();
        // The record is zeroed before CreateDB gets its address, so no field holds a leftover
        // value.
        std::memset(static_cast<void*>(&m_props), 0, sizeof m_props);
        m_store.reset(CreateDB(&session(), &m_props));
        ASSERT_NE(nullptr, m_store);
    }
    void TearDown() override {
        // The store was created over the base fixture's session and has to go before that session
        // is torn down.
        m_store.reset();
        qorv::testing::DbTest::TearDown();
    }

    ZRRMVDb& store() { return *m_store; }

    // Group G<id> using message type T<id>, both with the id; GT is rule set 1.
    void makeRuleSet(int32_t id) {
        using namespace qorv::testing;
        // Id 1 gets no suffix: makeRuleSet(1) gives G and T, makeRuleSet(2) gives G2 and T2. The
        // link row comes last because it refers to both.
        const std::string n = id == 1 ? "" : std::to_string(id);
        ASSERT_EQ(1, insertRulesApp(session(), id, "G" + n));
        ASSERT_EQ(1, insertRulesMsgType(session(), id, "T" + n));
        ASSERT_EQ(1, insertRulesMsgLink(session(), id, id));
    }
    void makeRule(int32_t app, int32_t msg, int32_t rule, const std::string& name = "R") {
        ASSERT_EQ(1, qorv::testing::insertRule(session(), app, msg, rule, name));
    }
    // GT-R: G/T with rule R (1, 1, 1) without arguments.
    void makeGTR() {
        makeRuleSet(1);
        makeRule(1, 1, 1);
    }

    int parse(const std::string& text, int32_t app = 1, int32_t msg = 1, int32_t rule = 1) {
        // A new parser for each call carries no state over from an earlier text. The default ids
        // are those of makeGTR, and the raw result goes back so that tests can check refusals too.
        ZRRMRuleParser parser(app, msg, rule, m_store.get(), QORV::UTIK::I18NEncoding());
        return parser.Parse(text.c_str());
    }

    std::string snapshot() { return qorv::testing::rulesSnapshot(session()); }
    // The store registers no grant: the rules here have none.
    std::string invariants() {
        return qorv::testing::CheckRulesInvariants(session(), qorv::testing::GrantCheck::kOff);
    }

    // "NAME[instance]" of a field instance id; "" for 0.
    std::string instance(int32_t id) {
        // 0 means the operand has no field; the empty string lets callers append the result
        // without a test.
        if (id == 0) return "";
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        // An id without a row shows up as, say, "<instance 7>" in the compared text, so a dangling
        // reference is seen instead of reading a missing row.
        if (st->execute("SELECT F.FLD_NAME, I.INSTANCE FROM ZRR_FLD_INST I JOIN ZRR_FLD F ON F.FLD_ID = I.FLD_ID "
                        "WHERE I.FLD_INST_ID = ?",
                        {id}) != 1)
            return "<instance " + std::to_string(id) + ">";
        return std::string(st->column(0, 0).view()) + "[" + std::to_string(st->column(0, 1).asInt()) + "]";
    }
    // "{FUNC_ID op OPER_ID 'COMPARE_VAL' 'FUNC_PARAMS' on NAME[instance]}"; "" for 0.
    std::string function(int32_t id) {
        if (id == 0) return "";
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        // A row 5, 1, 'a', '2,3' with no instance gives "{5 op 1 'a' '2,3'}"; with field A,
        // instance 1, it ends in " on A[1]}".
        if (st->execute("SELECT FUNC_ID, OPER_ID, COMPARE_VAL, FUNC_PARAMS, FLD_INST_ID FROM ZRR_FLD_FUNC "
                        "WHERE FLD_FUNC_ID = ?",
                        {id}) != 1)
            return "<function " + std::to_string(id) + ">";
        const int32_t inst = st->column(0, 4).asInt();
        return "{" + std::to_string(st->column(0, 0).asInt()) + " op " + std::to_string(st->column(0, 1).asInt()) +
               " '" + std::string(st->column(0, 2).view()) + "' '" + std::string(st->column(0, 3).view()) + "'" +
               (inst == 0 ? std::string() : " on " + instance(inst)) + "}";
    }
    // The groups "seq op ARG_CNT parent; ..." of a rule.
    std::string groups(int32_t app = 1, int32_t msg = 1, int32_t rule = 1) {
        // Rows (1, &, 2, 0) and (2, |, 2, 1) give "1 & 2 0; 2 | 2 1"; a rule without groups gives
        // "".
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        const int n = st->execute("SELECT BOOLEAN_SEQ_NUM, BOOLEAN_OPER, ARG_CNT, PARNT_SEQ_NUM FROM ZRR_BOOLEAN "
                                  "WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ? ORDER BY BOOLEAN_SEQ_NUM",
                                  {app, msg, rule});
        std::string out;
        for (int r = 0; r < n; ++r)
            out += std::string(out.empty() ? "" : "; ") + std::to_string(st->column(r, 0).asInt()) + " " +
                   std::string(st->column(r, 1).view()) + " " + std::to_string(st->column(r, 2).asInt()) + " " +
                   std::to_string(st->column(r, 3).asInt());
        return out;
    }
    // The arguments in SEQ_NUM order, one per line: operand 1 with its function, the operator id,
    // operand 2 with its function, "val=" ARG_VAL, "whole=", "dec=" and "g" the group.
    std::string arguments(int32_t app = 1, int32_t msg = 1, int32_t rule = 1) {
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        // The inner join leaves out an argument whose operation row is missing, so such an
        // argument shows as a missing line.
        const int n = st->execute(
            "SELECT A.SEQ_NUM, A.BOOLEAN_SEQ_NUM, O.OPER_ID, A.ARG_VAL, A.WHOLE_NUM_PART, A.DECIMAL_PART, "
            "O.FLD_INST_ID1, O.FLD_FUNC_ID1, O.FLD_INST_ID2, O.FLD_FUNC_ID2 FROM ZRR_ARG A JOIN ZRR_OPERATION O "
            "ON O.APP_ID = A.APP_ID AND O.MSG_ID = A.MSG_ID AND O.OPERN_ID = A.OPERN_ID "
            "WHERE A.APP_ID = ? AND A.MSG_ID = ? AND A.RULE_ID = ? ORDER BY A.SEQ_NUM",
            {app, msg, rule});
        struct Line {
            int32_t group, oper, inst1, func1, inst2, func2, whole;
            std::string value, decimal;
        };
        // The rows are copied out first because instance and function below run further statements
        // on the same session. The column numbers follow the SELECT list, not the order of the
        // members.
        std::vector<Line> lines;
        for (int r = 0; r < n; ++r)
            lines.push_back({st->column(r, 1).asInt(), st->column(r, 2).asInt(), st->column(r, 6).asInt(),
                             st->column(r, 7).asInt(), st->column(r, 8).asInt(), st->column(r, 9).asInt(),
                             st->column(r, 4).asInt(), std::string(st->column(r, 3).view()),
                             std::string(st->column(r, 5).view())});
        std::string out;
        for (const Line& l : lines) {
            // Operand 2 is empty when both its ids are 0, and then its leading space is dropped
            // too. Field A[1], operator 3 and value 1 in group 1 give "A[1] 3 val='1' whole=1
            // dec='' g1".
            std::string second = instance(l.inst2) + function(l.func2);
            out += instance(l.inst1) + function(l.func1) + " " + std::to_string(l.oper) +
                   (second.empty() ? "" : " " + second) + " val='" + l.value + "' whole=" + std::to_string(l.whole) +
                   " dec='" + l.decimal + "' g" + std::to_string(l.group) + "\n";
        }
        return out;
    }

    // Declared before the store, so it is destroyed after it.
    ZRRProperties m_props;
    std::unique_ptr<ZRRMVDb> m_store;
};

inline std::vector<std::string> params(const qorv::testing::Messages& messages, int32_t code) {
    // A code that was not posted gives a placeholder list, so the comparison fails without
    // touching a null message.
    const QORV::UTIK::UserMessage* message = messages.First(code);
    return message == nullptr ? std::vector<std::string>{"<not posted>"}
                              : qorv::testing::Messages::Parameters(*message);
}

}  // namespace parsertest
