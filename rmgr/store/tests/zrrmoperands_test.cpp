// The operator catalogue and the shared operand rows: finding and adding them, their counts, their
// releases and the sweep; renaming a field and asking whether it may go.
#include <algorithm>
#include <functional>
#include <memory>

#include "rulesargstest.h"
#include "rulesstoretest.h"
#include "rulestestsupport.h"
#include "utik21/i18n.h"
#include "xrengine/rules_rulesobj.h"
#include "zrcommon/zrrulesops.h"

using qorv::testing::Messages;
using zrrtest::RulesStoreTest;

namespace {

using Codes = std::vector<int>;

class RulesOperandsTest : public RulesStoreTest {
  protected:
    // Table and condition are pasted into the statement unbound, so pass literals, and a condition
    // that picks a single row.
    int32_t refOf(const char* table, const char* where) {
        return queryInt((std::string("SELECT REF_CNT FROM ") + table + " WHERE " + where).c_str());
    }
    // Stores an argument as the parser does: an operation found is counted once more, a missing one
    // is added under a new id. Returns the operation's id.
    int32_t storeArgument(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum, const char* field,
                          int32_t operId = 3) {  // "INT>"
        int32_t opernId = 0, refCnt = 0;
        // -1 is the instance and 0 the function of an operand without either; the blank name
        // stands for no second field, as the argument compares with a value.
        if (store().FindOperation(appId, msgId, field, -1, 0, operId, " ", -1, 0, &opernId, &refCnt) != 0) {
            EXPECT_EQ(1, store().IncOperationRefCount(appId, msgId, opernId));
        } else {
            // Operation ids are numbered within one rule set, so the same id may turn up again
            // under another application and message.
            EXPECT_EQ(1, store().GetNextRuleSetId(appId, msgId, "OPERN_ID", &opernId));
            EXPECT_EQ(1, store().AddOperation(appId, msgId, opernId, field, -1, 0, operId, " ", -1, 0));
        }
        // This row is the reference that the operation's count stands for: one count, new or
        // added, for one argument row.
        EXPECT_EQ(1, qorv::testing::insertRulesArg(session(), appId, msgId, ruleId, seqNum, opernId, "100"));
        return opernId;
    }
};
QORV_DB_TEST_BACKENDS(RulesOperandsTest);

TEST_P(RulesOperandsTest, OperatorTypesComeFromTheTableWithoutAStatement) {
    // Ids outside the table, such as 136 and -1, succeed with group 0, the same answer that id 14
    // gets.
    const std::pair<int32_t, int32_t> cases[] = {{104, 17}, {135, 22}, {14, 0}, {0, 1}, {34, 6}, {136, 0}, {-1, 0}};
    for (const auto& [operId, group] : cases) {
        // No case expects -7, so a call that succeeds without writing the type is caught.
        int32_t type = -7;
        EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(1, store().GetOperatorType(operId, &type)); }));
        EXPECT_EQ(group, type) << operId;
    }
}

TEST_P(RulesOperandsTest, SharedTableMatchesTheSeededCatalogue) {
    for (int32_t id = 0; id < zrrules::kOperatorCount; ++id) {
        SCOPED_TRACE(id);
        const std::string keyword = zrrules::OperatorKeyword(id);
        // An id without an operator has an empty keyword in the shared table but a single blank in
        // the column, so the empty one is translated before comparing.
        EXPECT_EQ(keyword.empty() ? " " : keyword,
                  queryText("SELECT OPER_SYMBOL FROM ZRR_OPERATOR WHERE OPER_ID = ?", {id}));
        EXPECT_EQ(zrrules::OperatorTypeGroup(id), queryInt("SELECT OPER_TYPE FROM ZRR_OPERATOR WHERE OPER_ID = ?", {id}));
        // SUPPORTED must follow the keyword: 0 where it is empty, 1 where there is one. The
        // operator list is chosen by this column.
        EXPECT_EQ(keyword.empty() ? 0 : 1, queryInt("SELECT SUPPORTED FROM ZRR_OPERATOR WHERE OPER_ID = ?", {id}));
    }
    // The loop proves that each shared id has its row; the equal count proves that the table holds
    // no further ones.
    EXPECT_EQ(zrrules::kOperatorCount, countRows("ZRR_OPERATOR"));
    EXPECT_STREQ("MIN_CSSTRINGTRIM", zrrules::FunctionName(4));
    // An id out of range gives an empty string, not null, so callers can use the result as text.
    EXPECT_STREQ("", zrrules::FunctionName(-1));
}

TEST_P(RulesOperandsTest, OperatorListHoldsTheSupportedOnesInIdOrder) {
    ZRctypArray<ZRROperator> list;
    ASSERT_EQ(1, store().GetOperatorList(&list));
    ASSERT_EQ(112, list.Count());
    // Starting at -1 lets id 0 pass the strict comparison, which also rules out duplicates.
    int32_t previous = -1;
    for (int i = 0; i < list.Count(); ++i) {
        const ZRROperator element = *list.Get(i);
        const int32_t id = element.operId, type = element.operType;
        EXPECT_LT(previous, id);
        previous = id;
        EXPECT_STREQ(zrrules::OperatorKeyword(id), element.operSymbol);
        EXPECT_EQ(zrrules::OperatorTypeGroup(id), type);
        // The three ranges hold 4, 4 and 16 ids, 24 in all, none of which may be listed.
        const bool leftOut = (id >= 14 && id <= 17) || (id >= 30 && id <= 33) || (id >= 40 && id <= 55);
        EXPECT_FALSE(leftOut) << id;
    }

    // Rows that are all unsupported give a successful empty list without a message, whereas a
    // table without rows, tried next, is an error. The list still holds the earlier elements here,
    // so the call must also empty it.
    ASSERT_LE(0, exec("UPDATE ZRR_OPERATOR SET SUPPORTED = 0"));
    {
        Messages messages;
        EXPECT_EQ(1, store().GetOperatorList(&list));
        EXPECT_EQ(-1, list.GetLast());
        EXPECT_TRUE(messages.Empty());
    }
    ASSERT_LE(0, exec("DELETE FROM ZRR_OPERATOR"));
    {
        Messages messages;
        EXPECT_EQ(0, store().GetOperatorList(&list));
        EXPECT_EQ(Codes{zrr::E_NO_MORE_OPERATORS}, messages.Codes());
    }
    // With the table gone the read itself fails: the database error is posted first, then the
    // store's own code.
    ASSERT_LE(0, exec("ALTER TABLE ZRR_OPERATOR RENAME TO ZRR_OPERATOR_AWAY"));
    Messages messages;
    EXPECT_EQ(0, store().GetOperatorList(&list));
    EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_OPERATOR_READ}), messages.Codes());
}

TEST_P(RulesOperandsTest, OperatorSymbolsAreReadByIdAndCutToTheirField) {
    char symbol[ZRR_TEXT32_SIZE] = "x";
    ASSERT_EQ(1, store().GetOperatorSymbol(3, symbol));
    EXPECT_STREQ("INT>", symbol);
    {
        Messages messages;
        // An id without a row is reported like a failed read, with the same two codes, not as an
        // empty symbol.
        EXPECT_EQ(0, store().GetOperatorSymbol(999, symbol));
        EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_OPERATOR_READ}), messages.Codes());
    }
    if (isPostgres()) return;  // the column refuses a symbol longer than 32 characters there
    const std::string longSymbol(40, 'S');
    // Written past the column's width check, as a damaged database holds it.
    ASSERT_LE(0, exec("PRAGMA ignore_check_constraints = ON"));
    ASSERT_EQ(1, exec("UPDATE ZRR_OPERATOR SET OPER_SYMBOL = ? WHERE OPER_ID = 3", {longSymbol}));
    // Switched back at once, so that the check applies again to whatever is written after this.
    ASSERT_LE(0, exec("PRAGMA ignore_check_constraints = OFF"));
    // Exactly the documented field on the heap, so that a longer copy is seen.
    std::unique_ptr<char[]> field(new char[ZRR_TEXT32_SIZE]);
    ASSERT_EQ(1, store().GetOperatorSymbol(3, field.get()));
    // Of the 40 characters 32 remain, followed by the terminator that the string comparison needs.
    EXPECT_EQ(longSymbol.substr(0, 32), field.get());
    ZRctypArray<ZRROperator> list;
    ASSERT_EQ(1, store().GetOperatorList(&list));
    // The list is in id order, so index 3 is id 3 as long as ids 0 to 2 are all listed before it.
    EXPECT_EQ(longSymbol.substr(0, 32), list.Get(3)->operSymbol);
}

// Rules of "G"/"T" (1, 1) whose arguments are stored, updated and deleted as the rules manager does,
// after which every count must equal a recount from the rows and the engine must find every rule.
class RulesCountsTest : public RulesOperandsTest {
  protected:
    static constexpr int32_t kEqualTo = 26;

    void SetUp() override {
        RulesOperandsTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // lines below would run without a prepared database.
        if (IsSkipped()) return;
        buildRuleSets();
        // The engine loads a rule base only with its subscriptions: every rule links "S".
        ASSERT_EQ(1, qorv::testing::insertRulesSubscription(session(), 1, 1, 1, "S"));
        ASSERT_EQ(1, qorv::testing::insertRulesAction(session(), 1, 1, 1, 1, "ROUTE"));
    }
    // Rule ids are looked up by name because AddRule is called without handing one back to the
    // test.
    int32_t ruleId(const std::string& rule) {
        return queryInt("SELECT RULE_ID FROM ZRR_RULE WHERE APP_ID = 1 AND MSG_ID = 1 AND RULE_NAME = ?", {rule});
    }
    void addRule(const std::string& rule) {
        ZRRRule key = zrrtest::ruleKey("G", "T", rule);
        ZRRRuleData data = zrrtest::ruleData();
        ASSERT_EQ(1, store().AddRule(&key, &data)) << rule;
        // The link to subscription 1 is what lets the engine load the rule; without it hits()
        // could not report the rule, however good its counts.
        ASSERT_EQ(1, qorv::testing::insertRulesSubsLink(session(), 1, 1, ruleId(rule), 1));
    }
    // Goes through the store's own delete, which releases the rule's operations and then sweeps
    // rows whose count is 0. The cases below use it to provoke that sweep.
    void deleteRule(const std::string& rule) {
        ZRRRule key = zrrtest::ruleKey("G", "T", rule);
        ASSERT_EQ(1, store().DeleteRule(&key)) << rule;
    }
    // "AMOUNT[CCY = 'USD'] INT> 100" appended to a rule as the expression parser stores it: the
    // function's field instance, the function and the operation, each found or added, and each
    // reused row counted by the caller as the reference rules say.
    void storeFunctionArgument(const std::string& rule) {
        int32_t fldInstId = 0, existed = 0;
        // A new instance starts with a count of 1; one that existed comes back uncounted, and
        // existed tells the two apart.
        ASSERT_EQ(1, store().AddFieldInstance(0, "CCY", &fldInstId, &existed));
        char params[ZRR_FUNC_TEXT_SIZE] = "";
        int32_t fldFuncId = 0, found = 0;
        // Finds the function or adds it with a count of 1. It leaves the field instance's count
        // alone, which is why existed is still needed afterwards.
        ASSERT_EQ(1, store().FindFieldFunc(1, 1, &fldFuncId, zrrtest::kStringEq, kEqualTo, "USD", fldInstId, params,
                                           &found));
        // Just a new function on an old instance needs a count here. A new instance's first count
        // already stands for the function, and a function that was found is expected to hold its
        // instance already.
        if (found == 0 && existed != 0) {
            ASSERT_EQ(1, store().IncFieldInstRefCount(fldInstId));
        }
        int32_t opernId = 0;
        if (store().FindOperation(1, 1, "AMOUNT", -1, fldFuncId, zrrtest::kIntGt, " ", -1, 0, &opernId, nullptr)) {
            // An operation that was found holds its function and instances itself, so one more
            // argument adds a count to the operation alone.
            ASSERT_EQ(1, store().IncOperationRefCount(1, 1, opernId));
        } else {
            ASSERT_EQ(1, store().GetNextRuleSetId(1, 1, "OPERN_ID", &opernId));
            ASSERT_EQ(1, store().AddOperation(1, 1, opernId, "AMOUNT", -1, fldFuncId, zrrtest::kIntGt, " ", -1, 0));
            // A new operation is a new reference to the function. If the function was added above,
            // its starting count of 1 is that reference; if it was found, the reference must be
            // added here or the function would be one short.
            if (found != 0) {
                ASSERT_EQ(1, store().IncFieldFuncRefCount(1, 1, fldFuncId));
            }
        }
        addArgumentRow(rule, opernId, "100");
    }
    void addArgumentRow(const std::string& rule, int32_t opernId, const char* value) {
        char text[ZRR_TEXT64_SIZE] = "", decimal[33] = "";
        int32_t whole = 0, last = 0;
        // The value is split by the operator's type group into the text, whole number and decimal
        // columns that an argument row stores side by side.
        ASSERT_EQ(1, store().SplitNumericValue(zrrules::OperatorTypeGroup(zrrtest::kIntGt), value, text, &whole,
                                               decimal));
        const int32_t id = ruleId(rule);
        // The new row goes one place after the rule's highest sequence number, so arguments are
        // appended and numbers do not collide.
        ASSERT_EQ(1, store().GetMaxArgSeqNum(1, 1, id, &last, "G", "T", rule.c_str()));
        ASSERT_EQ(1, store().AddArgumentRow(1, 1, id, last + 1, opernId, text, whole, decimal, 1, 0));
        // The rule keeps its number of arguments in a column of its own, which has to rise with
        // each row added.
        ASSERT_EQ(1, store().IncRuleArgCount(1, 1, id));
    }
    // Takes the store's complete path for adding an argument, in contrast to
    // storeFunctionArgument, which makes the single calls itself.
    void addArgument(const std::string& rule, const char* field, int32_t operId, const char* value) {
        ZRRArg key = zrrtest::argKey(rule);
        ZRRArgData data = zrrtest::argData(field, operId, "", value);
        ASSERT_EQ(1, store().AddArgument(&key, &data)) << rule;
    }
    // The replaced argument must give up its old operation and take up the new one, which is how
    // the cases below get released rows.
    void updateArgument(const std::string& rule, const char* field, int32_t operId, const char* value) {
        ZRRArg key = zrrtest::argKey(rule);
        ZRRArgUpdate update = zrrtest::argUpdate(field, operId, "", value);
        ASSERT_EQ(1, store().UpdateArgument(&key, &update, 1)) << rule;
    }
    // The expression update's release of a rule's arguments, before their rows go and without a sweep.
    void releaseArguments(const std::string& rule) {
        const int32_t id = ruleId(rule);
        // The id has to be read while the argument row still exists. One value is read and one row
        // deleted below, so the rule must have exactly one argument.
        const int32_t opernId = queryInt("SELECT OPERN_ID FROM ZRR_ARG WHERE APP_ID = 1 AND MSG_ID = 1 AND RULE_ID = ?",
                                         {id});
        // The operation's count falls to 0 but its row stays, since no sweep follows. The next
        // store of the same argument can therefore find a released operation and must revive it.
        ASSERT_EQ(1, store().DecOperationRefCount(1, 1, opernId, 1));
        ASSERT_EQ(1, exec("DELETE FROM ZRR_ARG WHERE APP_ID = 1 AND MSG_ID = 1 AND RULE_ID = ?", {id}));
        ASSERT_EQ(1, exec("UPDATE ZRR_RULE SET ARG_CNT = 0 WHERE APP_ID = 1 AND MSG_ID = 1 AND RULE_ID = ?", {id}));
    }

    // Each shared row whose count is not the number of references that rows still in use (count
    // above 0) hold on it, and each row in use that refers to a row no longer there.
    std::vector<std::string> miscounted() {
        // The first four checks compare counts level by level: arguments hold operations,
        // operations hold functions and instances, functions hold instances, instances hold
        // fields. Both operand columns are added up, so an operation with the same instance on
        // both sides counts twice. Rows with id 0 are placeholders whose count stays 0, so they
        // are left out. The last three checks look for references to missing rows.
        static const char* const kChecks[] = {
            "ZRR_OPERATION O WHERE O.REF_CNT <> (SELECT COUNT(*) FROM ZRR_ARG A WHERE A.APP_ID = O.APP_ID"
            " AND A.MSG_ID = O.MSG_ID AND A.OPERN_ID = O.OPERN_ID)",
            "ZRR_FLD_FUNC F WHERE F.FLD_FUNC_ID > 0 AND F.REF_CNT <>"
            " (SELECT COUNT(*) FROM ZRR_OPERATION O WHERE O.REF_CNT > 0 AND O.FLD_FUNC_ID1 = F.FLD_FUNC_ID)"
            " + (SELECT COUNT(*) FROM ZRR_OPERATION O WHERE O.REF_CNT > 0 AND O.FLD_FUNC_ID2 = F.FLD_FUNC_ID)",
            "ZRR_FLD_INST I WHERE I.FLD_INST_ID > 0 AND I.REF_CNT <>"
            " (SELECT COUNT(*) FROM ZRR_OPERATION O WHERE O.REF_CNT > 0 AND O.FLD_INST_ID1 = I.FLD_INST_ID)"
            " + (SELECT COUNT(*) FROM ZRR_OPERATION O WHERE O.REF_CNT > 0 AND O.FLD_INST_ID2 = I.FLD_INST_ID)"
            " + (SELECT COUNT(*) FROM ZRR_FLD_FUNC F WHERE F.FLD_FUNC_ID > 0 AND F.REF_CNT > 0"
            " AND F.FLD_INST_ID = I.FLD_INST_ID)",
            "ZRR_FLD D WHERE D.FLD_ID > 0 AND D.REF_CNT <> (SELECT COUNT(*) FROM ZRR_FLD_INST I"
            " WHERE I.FLD_INST_ID > 0 AND I.REF_CNT > 0 AND I.FLD_ID = D.FLD_ID)",
            "ZRR_OPERATION O WHERE O.REF_CNT > 0 AND (NOT EXISTS (SELECT 1 FROM ZRR_FLD_FUNC F"
            " WHERE F.FLD_FUNC_ID = O.FLD_FUNC_ID1) OR NOT EXISTS (SELECT 1 FROM ZRR_FLD_FUNC F"
            " WHERE F.FLD_FUNC_ID = O.FLD_FUNC_ID2) OR NOT EXISTS (SELECT 1 FROM ZRR_FLD_INST I"
            " WHERE I.FLD_INST_ID = O.FLD_INST_ID1) OR NOT EXISTS (SELECT 1 FROM ZRR_FLD_INST I"
            " WHERE I.FLD_INST_ID = O.FLD_INST_ID2))",
            "ZRR_FLD_FUNC F WHERE F.REF_CNT > 0 AND NOT EXISTS (SELECT 1 FROM ZRR_FLD_INST I"
            " WHERE I.FLD_INST_ID = F.FLD_INST_ID)",
            "ZRR_FLD_INST I WHERE I.REF_CNT > 0 AND NOT EXISTS (SELECT 1 FROM ZRR_FLD D WHERE D.FLD_ID = I.FLD_ID)",
        };
        std::vector<std::string> wrong;
        for (const char* check : kChecks)
            if (queryInt((std::string("SELECT COUNT(*) FROM ") + check).c_str()) != 0) wrong.push_back(check);
        return wrong;
    }
    // The rules of G/T that the engine's fresh load hits on the message, by name.
    std::vector<std::string> hits(rulestest::FakeFieldSource& message) {
        // A new object for each call, so that the result comes from the rows as they are now and
        // not from an earlier load.
        RulesObj base(1, 1, "G", "T", &session(), *QORV::UTIK::I18NEncoding::GetContext("ISO-8859-1"));
        // Errors come back as a marker in place of a rule name, so the caller's comparison fails
        // and shows which step went wrong.
        if (base.load() != 1) return {"<load failed>"};
        if (base.eval(&message, "en_US") != 1) return {"<evaluation failed>"};
        std::vector<std::string> names;
        while (RULE* rule = base.gethitrule()) names.push_back(rule->ruleName);
        // Sorted so that the expected names do not depend on the order in which the engine hands
        // out its hits.
        std::sort(names.begin(), names.end());
        return names;
    }
};
QORV_DB_TEST_BACKENDS(RulesCountsTest);

TEST_P(RulesCountsTest, CountsEqualARecountFromTheRowsAndTheEngineKeepsEveryRule) {
    using Strings = std::vector<std::string>;
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    // In the first two cases R1 lets go of shared rows, R2 takes them up again through a new
    // operation, and R3 joins R2. Deleting R3 starts a sweep: the operation goes from 2 to 1, but
    // an instance wrongly left at 0 would be removed and R2 lost. The third case revives the
    // operation itself and lets an unrelated rule's deletion start the sweep.
    const struct Case {
        const char* name;
        std::vector<Step> steps;
        Strings hits;  // on CCY "USD" with AMOUNT 500
    } cases[] = {
        {"a released field function taken up again by a new operation",
         {{"R1 stores a function argument", [&] { addRule("R1"); storeFunctionArgument("R1"); }},
          {"R1 becomes CCY STRING= USD", [&] { updateArgument("R1", "CCY", zrrtest::kStringEq, "USD"); }},
          {"R2 stores the same function argument", [&] { addRule("R2"); storeFunctionArgument("R2"); }},
          {"R3 stores it too", [&] { addRule("R3"); storeFunctionArgument("R3"); }},
          {"R3 is deleted, with the sweep", [&] { deleteRule("R3"); }}},
         {"R1", "R2"}},
        {"a released operand instance taken up again by a new operation",
         {{"R1 stores AMOUNT INT> 100", [&] { addRule("R1"); addArgument("R1", "AMOUNT", zrrtest::kIntGt, "100"); }},
          {"R1 becomes CCY STRING= USD", [&] { updateArgument("R1", "CCY", zrrtest::kStringEq, "USD"); }},
          {"R2 stores AMOUNT INT> 100", [&] { addRule("R2"); addArgument("R2", "AMOUNT", zrrtest::kIntGt, "100"); }},
          {"R3 stores it too", [&] { addRule("R3"); addArgument("R3", "AMOUNT", zrrtest::kIntGt, "100"); }},
          {"R3 is deleted, with the sweep", [&] { deleteRule("R3"); }}},
         {"R1", "R2"}},
        {"a released operation found and counted again before the sweep",
         {{"R1 stores a function argument", [&] { addRule("R1"); storeFunctionArgument("R1"); }},
          {"R1's arguments are released", [&] { releaseArguments("R1"); }},
          {"R1 stores the same argument again", [&] { storeFunctionArgument("R1"); }},
          {"R2 stores a plain argument", [&] { addRule("R2"); addArgument("R2", "QTY", zrrtest::kIntGt, "1"); }},
          {"R2 is deleted, with the sweep", [&] { deleteRule("R2"); }}},
         {"R1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* table : {"ZRR_ARG", "ZRR_BOOLEAN", "ZRR_EXP", "ZRR_SUBN_MSTR", "ZRR_RULE", "ZRR_OPERATION"})
            ASSERT_LE(0, exec((std::string("DELETE FROM ") + table).c_str()));
        // The names end in an id column to which "> 0" is added, so the placeholder rows with id 0
        // survive; operations without a function or second field refer to them.
        for (const char* table : {"ZRR_FLD_FUNC WHERE FLD_FUNC_ID", "ZRR_FLD_INST WHERE FLD_INST_ID", "ZRR_FLD WHERE FLD_ID"})
            ASSERT_LE(0, exec((std::string("DELETE FROM ") + table + " > 0").c_str()));
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.what);
            step.run();
            // A failed ASSERT inside a step returns from that helper alone, so the test has to
            // stop itself before it recounts half-finished rows.
            if (HasFatalFailure()) return;
            // Recounted after each step and not just at the end, so the trace names the first step
            // that breaks a count, before a later one can hide it.
            EXPECT_EQ(Strings{}, miscounted()) << dump();
        }
        rulestest::FakeFieldSource message;
        message.Add("CCY", "USD");
        // 500 is above 100 and CCY is USD, so the plain, function and currency arguments all hold,
        // and a rule missing from the hits was lost from the rows.
        message.Add("AMOUNT", 500);
        EXPECT_EQ(c.hits, hits(message));
    }
}

TEST_P(RulesOperandsTest, RulesShareOperationsAndTheSweepKeepsWhatOthersUse) {
    buildRuleSets();
    using qorv::testing::insertRule;
    ASSERT_EQ(1, insertRule(session(), 1, 1, 1, "R1"));
    ASSERT_EQ(1, insertRule(session(), 1, 1, 2, "R2"));
    ASSERT_EQ(1, insertRule(session(), 2, 2, 1, "R3"));
    struct Counts {
        int32_t operation, instance, field;
    };
    // Follows one chain through the test: operation 1 of G/T, the instance AMOUNT[-1] it holds,
    // and the field behind that.
    const auto counts = [&] {
        return Counts{refOf("ZRR_OPERATION", "APP_ID = 1 AND MSG_ID = 1 AND OPERN_ID = 1"),
                      refOf("ZRR_FLD_INST", "FLD_INST_ID = 1"), refOf("ZRR_FLD", "FLD_ID = 1")};
    };
    const auto expect = [&](const char* step, Counts wanted) {
        SCOPED_TRACE(step);
        const Counts now = counts();
        EXPECT_EQ(wanted.operation, now.operation);
        EXPECT_EQ(wanted.instance, now.instance);
        EXPECT_EQ(wanted.field, now.field);
    };
    {
        Messages messages;
        // The id is 1 in each of the three stores of this test: found again within G/T, and the
        // first of its own in G2/T2.
        EXPECT_EQ(1, storeArgument(1, 1, 1, 1, "AMOUNT"));
        EXPECT_TRUE(messages.Empty());
    }
    EXPECT_EQ(1, countRows("ZRR_FLD", "FLD_ID = 1 AND FLD_NAME = 'AMOUNT'"));
    EXPECT_EQ(1, countRows("ZRR_FLD_INST", "FLD_INST_ID = 1 AND FLD_ID = 1 AND INSTANCE = -1"));
    EXPECT_EQ(1, countRows("ZRR_OPERATION", "OPERN_ID = 1 AND FLD_INST_ID1 = 1 AND OPER_ID = 3 AND FLD_INST_ID2 = 0"));
    expect("R1 stored", {1, 1, 1});
    int32_t refCnt = 0;
    // Trailing blanks after the name and an empty instead of a blank second field still find the
    // operation. The id may be left out by passing null.
    ASSERT_EQ(1, store().FindOperation(1, 1, "AMOUNT  ", -1, 0, 3, "", -1, 0, nullptr, &refCnt));
    EXPECT_EQ(1, refCnt);
    EXPECT_EQ(1, storeArgument(1, 1, 2, 1, "AMOUNT"));
    // The second argument raises the operation alone; the instance is held by the operation, not
    // by its arguments, and stays at 1.
    expect("R2 stored", {2, 1, 1});
    EXPECT_EQ(1, storeArgument(2, 2, 1, 1, "AMOUNT"));
    // G2/T2 gets an operation of its own, so G/T's stays at 2. Instances are shared across rule
    // sets and now have two holders, while the field still has one instance.
    expect("R3 stored in G2/T2", {2, 2, 1});
    EXPECT_EQ(1, refOf("ZRR_OPERATION", "APP_ID = 2 AND MSG_ID = 2 AND OPERN_ID = 1"));

    ZRRRule r1 = zrrtest::ruleKey("G", "T", "R1"), r2 = zrrtest::ruleKey("G", "T", "R2"),
            r3 = zrrtest::ruleKey("G2", "T2", "R3");
    ASSERT_EQ(1, store().DeleteRule(&r1));
    // The operation drops from 2 to 1 and is still in use, so nothing below it is released.
    expect("R1 deleted", {1, 2, 1});
    ASSERT_EQ(1, store().DeleteRule(&r2));
    // With R2 gone the operation reaches 0 and is swept. It gives back its hold on the instance,
    // which falls from 2 to 1 because G2/T2 still uses it; the field keeps its 1.
    EXPECT_EQ(0, countRows("ZRR_OPERATION", "APP_ID = 1"));
    EXPECT_EQ(1, refOf("ZRR_FLD_INST", "FLD_INST_ID = 1"));
    EXPECT_EQ(1, refOf("ZRR_FLD", "FLD_ID = 1"));
    ASSERT_EQ(1, store().DeleteRule(&r3));
    // The last rule takes the whole chain with it, operation, instance and field, in a single
    // delete.
    EXPECT_EQ(0, countRows("ZRR_OPERATION"));
    EXPECT_EQ(0, countRows("ZRR_FLD_INST", "FLD_INST_ID > 0"));
    EXPECT_EQ(0, countRows("ZRR_FLD", "FLD_ID > 0"));
    // The operations above referred to instance 0 as their missing second field, yet placeholders
    // are not counted, neither when taken up nor when released.
    for (const char* placeholder : {"ZRR_FLD WHERE FLD_ID = 0", "ZRR_FLD_INST WHERE FLD_INST_ID = 0",
                                    "ZRR_FLD_FUNC WHERE FLD_FUNC_ID = 0"})
        EXPECT_EQ(0, queryInt((std::string("SELECT REF_CNT FROM ") + placeholder).c_str())) << placeholder;
    // One placeholder for each table: the sweep must spare them although their count is 0, as
    // later operations need them.
    EXPECT_EQ(3, countRows("ZRR_FLD", "FLD_ID = 0") + countRows("ZRR_FLD_INST", "FLD_INST_ID = 0") +
                     countRows("ZRR_FLD_FUNC", "FLD_FUNC_ID = 0"));
}

TEST_P(RulesOperandsTest, FieldsAndInstancesAreFoundOrAddedOnce) {
    buildRuleSets();
    ASSERT_EQ(1, storeArgument(1, 1, 1, 1, "AMOUNT"));
    int32_t id = 0, existed = -1;
    ASSERT_EQ(1, store().AddFieldInstance(3, "AMOUNT", &id, &existed));
    EXPECT_EQ(0, existed);
    EXPECT_EQ(2, id);
    // The field now has two instances, AMOUNT[-1] and AMOUNT[3], and a count for each; the new
    // instance starts at 1.
    EXPECT_EQ(2, refOf("ZRR_FLD", "FLD_ID = 1"));
    EXPECT_EQ(1, refOf("ZRR_FLD_INST", "FLD_INST_ID = 2"));
    const std::string before = dump();
    ASSERT_EQ(1, store().AddFieldInstance(3, "AMOUNT ", &id, &existed));
    EXPECT_EQ(1, existed);
    EXPECT_EQ(2, id);
    // Finding an instance changes no row, not even a count. The caller has to add the count once
    // it really stores a reference.
    EXPECT_EQ(before, dump());
    // A blank name means no field: the answer is placeholder 0, reported as existing, without
    // asking the database.
    for (const char* none : {"", " ", "   "}) {
        EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(1, store().AddFieldInstance(3, none, &id, &existed)); }));
        EXPECT_EQ(0, id);
        EXPECT_EQ(1, existed);
    }

    // A comparison against a value has no second field.
    ASSERT_EQ(1, store().AddOperation(1, 1, 7, "CCY", -1, 0, 8, " ", -1, 0));
    EXPECT_EQ(0, queryInt("SELECT FLD_INST_ID2 FROM ZRR_OPERATION WHERE OPERN_ID = 7"));
    // Field to field: both operands counted.
    ASSERT_EQ(1, store().AddOperation(1, 1, 8, "CCY", -1, 0, 24, "AMOUNT", -1, 0));
    // CCY[-1] is the third instance added: operation 7 brought it to 1 and operation 8 to 2.
    // AMOUNT[-1] had 1 from the stored argument and gets its second count as the other operand.
    EXPECT_EQ(2, refOf("ZRR_FLD_INST", "FLD_INST_ID = 3"));
    EXPECT_EQ(2, refOf("ZRR_FLD_INST", "FLD_INST_ID = 1"));

    // Quotes and SQL text are bound and stored as given.
    ASSERT_EQ(1, store().AddOperation(1, 1, 9, "Net'Amt", -1, 0, 3, " ", -1, 0));
    EXPECT_EQ(1, countRows("ZRR_FLD", "FLD_NAME = ?", {"Net'Amt"}));
    int32_t opernId = 0;
    EXPECT_EQ(1, store().FindOperation(1, 1, "Net'Amt", -1, 0, 3, " ", -1, 0, &opernId, nullptr));
    EXPECT_EQ(9, opernId);
    ASSERT_EQ(1, store().AddFieldInstance(-1, "Net'Amt", &id, &existed));
    EXPECT_EQ(1, existed);
    const std::string injected = "X' OR '1'='1";
    ASSERT_EQ(1, store().AddOperation(1, 1, 10, injected.c_str(), -1, 0, 3, " ", -1, 0));
    // The newest field holds the text character for character, which shows that it was not read as
    // part of the statement.
    EXPECT_EQ(injected, queryText("SELECT FLD_NAME FROM ZRR_FLD WHERE FLD_ID = (SELECT MAX(FLD_ID) FROM ZRR_FLD)"));
}

// Each case must return 0, post exactly its one code, send no statement and leave the database as
// it was. Operation calls answer with the operator code, instance calls with the argument code.
TEST_P(RulesOperandsTest, BadOperandNamesAreRefusedBeforeAnyStatement) {
    const std::string longName(121, 'F');
    struct Case {
        const char* what;
        std::function<int16_t(ZRRMVDb&)> call;
        int32_t code;
    } cases[] = {
        {"find, null first", [](ZRRMVDb& s) { return s.FindOperation(1, 1, nullptr, -1, 0, 3, " ", -1, 0, nullptr, nullptr); },
         zrr::E_INVALID_OPERATOR},
        {"find, blank first", [](ZRRMVDb& s) { return s.FindOperation(1, 1, "  ", -1, 0, 3, " ", -1, 0, nullptr, nullptr); },
         zrr::E_INVALID_OPERATOR},
        {"find, null second", [](ZRRMVDb& s) { return s.FindOperation(1, 1, "A", -1, 0, 3, nullptr, -1, 0, nullptr, nullptr); },
         zrr::E_INVALID_OPERATOR},
        {"find, long first",
         [&](ZRRMVDb& s) { return s.FindOperation(1, 1, longName.c_str(), -1, 0, 3, " ", -1, 0, nullptr, nullptr); },
         zrr::E_INVALID_OPERATOR},
        {"add, long second", [&](ZRRMVDb& s) { return s.AddOperation(1, 1, 1, "A", -1, 0, 24, longName.c_str(), -1, 0); },
         zrr::E_INVALID_OPERATOR},
        {"instance, long", [&](ZRRMVDb& s) { return s.AddFieldInstance(-1, longName.c_str(), nullptr, nullptr); },
         zrr::E_INVALID_ARG},
        {"instance id, long", [&](ZRRMVDb& s) { return s.GetFieldInstanceId(-1, longName.c_str(), nullptr); },
         zrr::E_INVALID_ARG},
    };
    const std::string before = dump();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Messages messages;
        EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, c.call(store())); }));
        EXPECT_EQ(Codes{c.code}, messages.Codes());
    }
    int32_t id = 5;
    // The failed lookup must not touch the output, so id still holds the 5 set above.
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, store().GetFieldId(longName.c_str(), &id)); }));
    // A name too long to be stored cannot be in use, so the answer is 1, may go, and not an error.
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(1, store().CanDeleteField(longName.c_str())); }));
    EXPECT_EQ(5, id);
    EXPECT_EQ(before, dump());
}

TEST_P(RulesOperandsTest, FieldFunctionsAreFoundByEveryPart) {
    ASSERT_EQ(1, qorv::testing::insertRulesField(session(), 1, "ITEM"));
    ASSERT_EQ(1, qorv::testing::insertRulesFieldInstance(session(), 1, 1, -2));
    char params[ZRR_FUNC_TEXT_SIZE] = "";
    int32_t id = 0, found = -1;
    ASSERT_EQ(1, store().FindFieldFunc(1, 1, &id, 8, 26, "abc", 1, params, &found));
    EXPECT_EQ(0, found);
    EXPECT_EQ(1, id);
    // Empty parameters are turned into a single blank in the caller's own buffer, matching the
    // column, so the buffer must be writable.
    EXPECT_STREQ(" ", params);
    EXPECT_EQ(1, countRows("ZRR_FLD_FUNC",
                           "FLD_FUNC_ID = 1 AND REF_CNT = 1 AND OPER_ID = 8 AND FUNC_ID = 26 AND COMPARE_VAL = 'abc'"
                           " AND COMPARE_VAL_LEN = 3 AND FLD_INST_ID = 1 AND FUNC_PARAMS = ' '"));
    const std::string before = dump();
    // Reset so that the 1 expected below can come from the lookup and not from the call before.
    id = 0;
    ASSERT_EQ(1, store().FindFieldFunc(1, 1, &id, 8, 26, "abc", 1, params, &found));
    EXPECT_EQ(1, found);
    EXPECT_EQ(1, id);
    // The function's count is still 1 after being found; as with instances, counting the reuse is
    // left to the caller.
    EXPECT_EQ(before, dump());

    char none[ZRR_FUNC_TEXT_SIZE] = "";
    ASSERT_EQ(1, store().FindFieldFunc(1, 1, &id, 0, 10, "", 1, none, &found));
    EXPECT_EQ(2, id);
    // A missing compare value is stored as a blank with length 0, so the length tells it from real
    // text.
    EXPECT_EQ(1, countRows("ZRR_FLD_FUNC", "FLD_FUNC_ID = 2 AND COMPARE_VAL = ' ' AND COMPARE_VAL_LEN = 0"));
    char quoted[ZRR_FUNC_TEXT_SIZE] = "1,3";
    ASSERT_EQ(1, store().FindFieldFunc(1, 1, &id, 8, 26, "it's", 1, quoted, &found));
    EXPECT_EQ(3, id);
    // Trailing blanks in the compare value do not make a new function: id 3 is found, and the row
    // keeps the text without them.
    ASSERT_EQ(1, store().FindFieldFunc(1, 1, &id, 8, 26, "it's  ", 1, quoted, &found));
    EXPECT_EQ(1, found);
    EXPECT_EQ(3, id);
    EXPECT_EQ("it's", queryText("SELECT COMPARE_VAL FROM ZRR_FLD_FUNC WHERE FLD_FUNC_ID = 3"));

    // Its last reference releases its field instance once.
    ASSERT_EQ(1, store().DecFieldFuncRefCount(1, 0));
    EXPECT_EQ(0, refOf("ZRR_FLD_FUNC", "FLD_FUNC_ID = 1"));
    EXPECT_EQ(0, refOf("ZRR_FLD_INST", "FLD_INST_ID = 1"));
    EXPECT_EQ(0, refOf("ZRR_FLD", "FLD_ID = 1"));
    Messages messages;
    EXPECT_EQ(0, store().DecFieldInstRefCount(99, 1));
    // A missing instance posts its own code alone here, without the general database error that
    // other calls put before theirs.
    EXPECT_EQ(Codes{zrr::E_FIELD_INST_UPDATE}, messages.Codes());
}

// Operation 1 compares AMOUNT[-1] through function 1 with CCY[-1] through function 2; the functions
// read AMOUNT[0] and CCY[0]. Three arguments use the operation.
class RulesReleaseTest : public RulesOperandsTest {
  protected:
    void SetUp() override {
        RulesOperandsTest::SetUp();
        // As in the counts fixture, a skipped base SetUp must not be followed by inserts.
        if (IsSkipped()) return;
        using namespace qorv::testing;
        ZRSesDBBase& s = session();
        // Each field starts at 2 because two instances read it, one at -1 and one at 0.
        ASSERT_EQ(1, insertRulesField(s, 1, "AMOUNT", 2));
        ASSERT_EQ(1, insertRulesField(s, 2, "CCY", 2));
        ASSERT_EQ(1, insertRulesFieldInstance(s, 1, 1, -1));
        ASSERT_EQ(1, insertRulesFieldInstance(s, 2, 2, -1));
        ASSERT_EQ(1, insertRulesFieldInstance(s, 3, 1, 0));
        ASSERT_EQ(1, insertRulesFieldInstance(s, 4, 2, 0));
        ASSERT_EQ(1, insertRulesFieldFunc(s, 1, 0, 10, 3));
        ASSERT_EQ(1, insertRulesFieldFunc(s, 2, 0, 10, 4));
        ASSERT_EQ(1, insertRulesOperation(s, 1, 1, 1, 18, 1, 2));
        // Count and functions are set afterwards, completing the operation. No condition is
        // needed, as this is the single row in the table.
        ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET REF_CNT = 3, FLD_FUNC_ID1 = 1, FLD_FUNC_ID2 = 2"));
    }
    // In id order: AMOUNT[-1], CCY[-1], AMOUNT[0], CCY[0]. The first two are held by the
    // operation, the last two by its functions.
    std::vector<int32_t> instanceCounts() {
        std::vector<int32_t> counts;
        for (int32_t id = 1; id <= 4; ++id)
            counts.push_back(queryInt("SELECT REF_CNT FROM ZRR_FLD_INST WHERE FLD_INST_ID = ?", {id}));
        return counts;
    }
};
QORV_DB_TEST_BACKENDS(RulesReleaseTest);

TEST_P(RulesReleaseTest, AnOperationReleasesWhatItHoldsWhenItsLastReferenceGoes) {
    const std::string before = dump();
    // Two of three references go, leaving 1. Putting the count back to 3 must then give the very
    // same dump, which proves that nothing below the operation was touched.
    ASSERT_EQ(1, store().DecOperationRefCount(1, 1, 1, 2));
    EXPECT_EQ(1, refOf("ZRR_OPERATION", "OPERN_ID = 1"));
    ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET REF_CNT = 3"));
    EXPECT_EQ(before, dump());
    ASSERT_EQ(1, store().DecOperationRefCount(1, 1, 1, 2));
    // The last reference goes, 3 - 2 - 1 = 0, and the release runs down the chain: both functions,
    // the two operand instances, the two instances read by the functions, and each field twice,
    // from 2 to 0.
    ASSERT_EQ(1, store().DecOperationRefCount(1, 1, 1, 1));
    EXPECT_EQ(0, refOf("ZRR_FLD_FUNC", "FLD_FUNC_ID = 1"));
    EXPECT_EQ(0, refOf("ZRR_FLD_FUNC", "FLD_FUNC_ID = 2"));
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 0}), instanceCounts());
    EXPECT_EQ(0, refOf("ZRR_FLD", "FLD_ID = 1"));
    EXPECT_EQ(0, refOf("ZRR_FLD", "FLD_ID = 2"));
    // Released rows wait for the sweep.
    EXPECT_EQ(1, countRows("ZRR_OPERATION"));
    // The four instances of the fixture and the placeholder with id 0.
    EXPECT_EQ(5, countRows("ZRR_FLD_INST"));

    Messages messages;
    // Unlike a count that reaches 0, an operation that does not exist is an error, and the call
    // returns 0.
    EXPECT_EQ(0, store().DecOperationRefCount(1, 1, 99, 1));
    EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_OPERATION_UPDATE}), messages.Codes());
}

TEST_P(RulesReleaseTest, AFailedFunctionReleaseKeepsCountsAndLosesNoRow) {
    ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET REF_CNT = 1"));
    ASSERT_LE(0, exec("ALTER TABLE ZRR_FLD_FUNC RENAME TO ZRR_FLD_FUNC_AWAY"));
    Messages messages;
    // The call still returns 1 although the functions could not be released; the failure shows in
    // the messages alone.
    EXPECT_EQ(1, store().DecOperationRefCount(1, 1, 1, 1));
    EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_FIELD_FUNC_UPDATE}), messages.Codes());
    // The operands' instances 1 and 2 were released. Instances 3 and 4 keep their count, because
    // their functions were never brought to 0 and still hold them.
    EXPECT_EQ((std::vector<int32_t>{0, 0, 1, 1}), instanceCounts());
    ASSERT_EQ(1, qorv::testing::insertRule(session(), 1, 1, 1, "R"));
    // Rule and argument give the sweep something to release; without an argument it would end
    // early, before it came to the functions.
    ASSERT_EQ(1, qorv::testing::insertRulesArg(session(), 1, 1, 1, 1, 1));
    ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET REF_CNT = 1"));
    messages.Clear();
    // The sweep cannot reach the functions: no row goes.
    EXPECT_EQ(0, store().DeleteUnreferencedRows(1, 1, 1));
    // Instances 1 and 2 have a count of 0 and would be due, but a sweep that cannot finish its
    // work must remove none of them.
    EXPECT_EQ(5, countRows("ZRR_FLD_INST"));
}

TEST_P(RulesReleaseTest, ARuleWithoutArgumentsReleasesNothingInOneStatement) {
    const std::string before = dump();
    // The single statement looks for the arguments of rule 5; finding none, the call succeeds
    // without going near the shared rows.
    EXPECT_EQ(1u, statementsDuring([&] { EXPECT_EQ(1, store().DeleteUnreferencedRows(1, 1, 5)); }));
    EXPECT_EQ(before, dump());
}

TEST_P(RulesOperandsTest, FieldsAreRenamedEverywhereAndMayGoWhenUnused) {
    buildRuleSets();
    ASSERT_EQ(1, storeArgument(1, 1, 1, 1, "AMOUNT"));
    // Both rule sets use the same field row, through one instance held by two operations.
    ASSERT_EQ(1, storeArgument(2, 2, 1, 1, "AMOUNT"));
    ASSERT_EQ(1, qorv::testing::insertRulesField(session(), 9, "CCY", 0));
    // Follows the first operand from operation to instance to field name, so it counts the
    // operations that see a given name.
    const char* const namesOfOperations =
        "SELECT COUNT(*) FROM ZRR_OPERATION, ZRR_FLD_INST, ZRR_FLD WHERE ZRR_OPERATION.FLD_INST_ID1 ="
        " ZRR_FLD_INST.FLD_INST_ID AND ZRR_FLD_INST.FLD_ID = ZRR_FLD.FLD_ID AND ZRR_FLD.FLD_NAME = ?";

    std::string before = dump();
    // Renaming a field that is not there counts as done: it returns 1 and changes nothing.
    EXPECT_EQ(1, store().RenameField("NOPE", "X"));
    EXPECT_EQ(before, dump());
    EXPECT_EQ(1, store().CanDeleteField("NOPE"));
    ASSERT_EQ(1, store().RenameField("AMOUNT", "AMT"));
    // One changed field row reaches the operations of both rule sets, since they hold ids and not
    // names.
    EXPECT_EQ(2, queryInt(namesOfOperations, {"AMT"}));
    before = dump();
    {
        Messages messages;
        // CCY already exists, so the rename must fail instead of leaving two fields with one name,
        // even though CCY is unused.
        EXPECT_EQ(0, store().RenameField("AMT", "CCY"));
        EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_FIELD_RENAME}), messages.Codes());
        EXPECT_EQ(0, store().RenameField("", "X"));
        EXPECT_EQ(zrr::E_INVALID_ARG, ZRGetErrorNo());
        EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, store().RenameField("AMT", std::string(121, 'N').c_str())); }));
        EXPECT_EQ(zrr::E_INVALID_ARG, ZRGetErrorNo());
    }
    EXPECT_EQ(before, dump());

    EXPECT_EQ(0, store().CanDeleteField("AMT"));
    EXPECT_EQ(1, store().CanDeleteField("CCY"));
    ASSERT_EQ(1, store().DecOperationRefCount(1, 1, 1, 1));
    // G/T's operation is released, but the one in G2/T2 still holds the instance, and through it
    // the field.
    EXPECT_EQ(0, store().CanDeleteField("AMT"));
    ASSERT_EQ(1, store().DecOperationRefCount(2, 2, 1, 1));
    EXPECT_EQ(1, store().CanDeleteField("AMT"));
    // The question changes nothing: a field that may go is still there afterwards.
    EXPECT_EQ(1, countRows("ZRR_FLD", "FLD_NAME = 'AMT'"));

    ASSERT_LE(0, exec("ALTER TABLE ZRR_FLD RENAME TO ZRR_FLD_AWAY"));
    Messages messages;
    // A failed read gives a negative result, apart from 0 for in use and 1 for may go, and posts
    // no message. Callers must not test the result as a plain yes or no, since a negative one
    // would pass for yes.
    EXPECT_GT(0, store().CanDeleteField("AMT"));
    EXPECT_TRUE(messages.Empty());
}

// A count call that matches no row has to fail, as a silent success would leave a reference
// uncounted. Each kind of row posts the database error first and then its own code; releasing two
// missing functions still posts just one such pair.
TEST_P(RulesOperandsTest, CountsFailOnAMissingRow) {
    struct Case {
        const char* what;
        std::function<int16_t(ZRRMVDb&)> call;
        int32_t code;
    } cases[] = {
        {"function", [](ZRRMVDb& s) { return s.IncFieldFuncRefCount(1, 1, 99); }, zrr::E_FIELD_FUNC_UPDATE},
        {"operation", [](ZRRMVDb& s) { return s.IncOperationRefCount(1, 1, 99); }, zrr::E_OPERATION_UPDATE},
        {"field", [](ZRRMVDb& s) { return s.IncFieldRefCount(99); }, zrr::E_FIELD_UPDATE},
        {"instance", [](ZRRMVDb& s) { return s.IncFieldInstRefCount(99); }, zrr::E_FIELD_INST_UPDATE},
        {"delete operation", [](ZRRMVDb& s) { return s.DeleteOperation(1, 1, 99); }, zrr::E_OPERATION_UPDATE},
        {"release functions", [](ZRRMVDb& s) { return s.DecFieldFuncRefCount(98, 99); }, zrr::E_FIELD_FUNC_UPDATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Messages messages;
        EXPECT_EQ(0, c.call(store()));
        EXPECT_EQ((Codes{zrr::E_DB_ERROR, c.code}), messages.Codes());
    }
}

}  // namespace
