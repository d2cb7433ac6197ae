// Adding and updating single arguments: the shapes a rule goes through, the refusals that come before
// any write, the stored forms of values, shared operations; the row-level slots beneath them.
#include <functional>

#include "rulesargstest.h"

using qorv::testing::Messages;
using zrrtest::argData;
using zrrtest::argKey;
using zrrtest::argUpdate;
using zrrtest::params;
using zrrtest::RulesArgsTest;
using namespace zrrtest;

namespace {

using Codes = std::vector<int>;
using Strings = std::vector<std::string>;

// The helpers query the tables directly, so what a write left behind is checked without going
// through the store's own readers. Application and message are fixed at 1; the rule defaults to 1,
// which is R.
class RulesArgWriteTest : public RulesArgsTest {
  protected:
    // The column name is joined into the statement because a column can't be a bound parameter;
    // the numbers are bound. The rule comes first in the bound list, the reverse of the parameter
    // order here.
    int32_t argInt(const char* column, int32_t seqNum, int32_t ruleId = 1) {
        return queryInt((std::string("SELECT ") + column + " FROM ZRR_ARG WHERE APP_ID = 1 AND MSG_ID = 1 AND RULE_ID = ? "
                         "AND SEQ_NUM = ?").c_str(),
                        {ruleId, seqNum});
    }
    std::string argText(const char* column, int32_t seqNum, int32_t ruleId = 1) {
        return queryText((std::string("SELECT ") + column + " FROM ZRR_ARG WHERE APP_ID = 1 AND MSG_ID = 1 AND RULE_ID = ? "
                          "AND SEQ_NUM = ?").c_str(),
                         {ruleId, seqNum});
    }
    // No rule id in the condition: an operation belongs to the application and message, and
    // several rules may use the same row. REF_CNT is how many arguments do.
    int32_t operationCount(int32_t opernId) {
        return queryInt("SELECT REF_CNT FROM ZRR_OPERATION WHERE APP_ID = 1 AND MSG_ID = 1 AND OPERN_ID = ?", {opernId});
    }
    // This is the count kept on the rule's row, not a count of ZRR_ARG rows, so the two can differ
    // when a test deletes arguments with plain SQL.
    int32_t ruleArgCount(int32_t ruleId = 1) {
        return queryInt("SELECT ARG_CNT FROM ZRR_RULE WHERE APP_ID = 1 AND MSG_ID = 1 AND RULE_ID = ?", {ruleId});
    }
    int16_t update(int32_t seqNum, const std::string& field1, int32_t operId, const std::string& value,
                   const std::string& rule = "R") {
        ZRRArg key = argKey(rule);
        ZRRArgUpdate change = argUpdate(field1, operId, "", value);
        return store().UpdateArgument(&key, &change, seqNum);
    }
};
QORV_DB_TEST_BACKENDS(RulesArgWriteTest);

// The shapes are one argument without a group, two joined by a new & group, and more in that same
// group. The second add also has to move argument 1 from group 0 into group 1; the third only
// raises the group's count.
TEST_P(RulesArgWriteTest, AddingTakesARuleThroughItsThreeShapes) {
    ZRRArg key = argKey();
    struct Step {
        const char* field;
        int32_t operId;
        const char* value;
        int32_t operType;
        std::string args, booleans;
        int32_t argCnt;
    };
    // args reads as sequence number and group for each argument, booleans as group, operator,
    // argument count and parent. After the second step "1:1 2:1" and "1:&:2:0" mean that both
    // arguments sit in group 1, an & over two arguments with no parent.
    const Step steps[] = {
        {"AMOUNT", kIntGt, "100", 2, "1:0", "", 1},
        {"CCY", kStringEq, "USD", 3, "1:1 2:1", "1:&:2:0", 2},
        {"CTRY", kStringEq, "US", 3, "1:1 2:1 3:1", "1:&:3:0", 3},
    };
    // Writes a result as text, cells joined by ':' and rows by a blank. If execute gives 0 or less
    // the loop doesn't run and the text is empty, which is what the first step expects of
    // ZRR_BOOLEAN.
    const auto rows = [&](const char* sql) {
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        std::string out;
        const int n = st->execute(sql);
        for (int i = 0; i < n; ++i) {
            if (!out.empty()) out += ' ';
            for (int c = 0; c < st->colCount(); ++c) {
                if (c > 0) out += ':';
                out += std::string(st->column(i, c).view());
            }
        }
        return out;
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.field);
        ZRRArgData data = argData(step.field, step.operId, "", step.value);
        // The number is chosen by the store, not the caller: the rows get 1, 2 and 3, and the 77
        // is neither used nor overwritten.
        data.seqNum = 77;
        ZRClearError();
        ASSERT_EQ(1, store().AddArgument(&key, &data));
        EXPECT_EQ(0, ZRGetErrorNo());
        // The record is also output. AddArgument fills in the operator's type and turns the empty
        // second field into a single blank, so a caller that reuses the record sees changed
        // contents.
        const int32_t operType = data.operType, seqNum = data.seqNum;
        EXPECT_EQ(step.operType, operType);
        EXPECT_STREQ(" ", data.fieldName2);
        EXPECT_EQ(77, seqNum);
        EXPECT_EQ(step.args, rows("SELECT SEQ_NUM, BOOLEAN_SEQ_NUM FROM ZRR_ARG ORDER BY SEQ_NUM"));
        EXPECT_EQ(step.booleans, rows("SELECT BOOLEAN_SEQ_NUM, BOOLEAN_OPER, ARG_CNT, PARNT_SEQ_NUM FROM ZRR_BOOLEAN"));
        EXPECT_EQ(step.argCnt, ruleArgCount());
    }
    EXPECT_EQ(3, countRows("ZRR_OPERATION", "FLD_INST_ID2 = 0 AND FLD_FUNC_ID1 = 0 AND FLD_FUNC_ID2 = 0"));
    // An integer goes into WHOLE_NUM_PART and leaves ARG_VAL as one blank, which is where its
    // length of 1 comes from. A string does the opposite: "USD" with length 3 and a whole part of
    // 0.
    EXPECT_EQ(" :100: :1", rows("SELECT ARG_VAL, WHOLE_NUM_PART, DECIMAL_PART, ARG_VAL_LEN FROM ZRR_ARG WHERE SEQ_NUM = 1"));
    EXPECT_EQ("USD:0: :3", rows("SELECT ARG_VAL, WHOLE_NUM_PART, DECIMAL_PART, ARG_VAL_LEN FROM ZRR_ARG WHERE SEQ_NUM = 2"));
    // The first argument of a new database started every counter it needed at 1.
    EXPECT_EQ("0:0:FLD_ID:3 0:0:FLD_INST_ID:3 1:1:OPERN_ID:3 1:1:RULE_ID:1",
              rows("SELECT APP_ID, MSG_ID, ID_TYPE, SEQ_NUM FROM ZRR_RULESET_CNTR ORDER BY ID_TYPE"));
}

TEST_P(RulesArgWriteTest, FirstArgumentStartsTheCountersAtOne) {
    ASSERT_EQ(1, add("AMOUNT", kIntGt, "", "100"));
    // The one number serves as both APP_ID and MSG_ID. Operations are counted per application and
    // message (1, 1), fields and their instances under 0, 0.
    for (const auto& [app, type] : {std::pair{1, "OPERN_ID"}, std::pair{0, "FLD_ID"}, std::pair{0, "FLD_INST_ID"}})
        EXPECT_EQ(1, queryInt("SELECT SEQ_NUM FROM ZRR_RULESET_CNTR WHERE APP_ID = ? AND MSG_ID = ? AND ID_TYPE = ?",
                              {app, app, type}))
            << type;
}

TEST_P(RulesArgWriteTest, RefusalsComeBeforeAnyWrite) {
    // Gives the update pass an argument 1 to aim at, so that each refusal is due to the row's own
    // data and not to a missing argument.
    ASSERT_EQ(1, add("AMOUNT", kIntGt, "", "100"));
    ASSERT_EQ(1, addRule("Other"));
    // setup runs before the call to bring the rule into the needed state. Empty names mean that
    // the message's parameters are not compared for that row.
    struct Row {
        const char* situation;
        std::string rule;
        ZRRArgData data;
        std::vector<const char*> setup;
        int32_t code;
        Strings names;
    };
    // The two group rows set the limit for single-argument calls: a rule may have no group or one
    // & group. With an | at the top, or with a second group, both adding and updating are refused
    // and the caller is sent to the expression update.
    const std::vector<Row> rows = {
        {"type 0", "R", argData("AMOUNT", 14, "", "5"), {}, zrr::E_UNKNOWN_OPER_TYPE, {}},
        {"id outside the table", "R", argData("AMOUNT", 136, "", "5"), {}, zrr::E_UNKNOWN_OPER_TYPE, {}},
        {"float without a point", "R", argData("AMOUNT", kFloatEq, "", "7"), {}, zrr::E_CONVERSION, {}},
        {"field to field without a second field", "R", argData("AMOUNT", kF2FIntEq, "", ""), {}, zrr::E_INVALID_ARG, {}},
        {"field to field with blanks for a field", "R", argData("AMOUNT", kF2FIntEq, "   ", ""), {}, zrr::E_INVALID_ARG,
         {}},
        {"inactive", "R", argData("AMOUNT", kIntGt, "", "5", 0), {}, zrr::E_ARG_INACTIVE, {"G", "T", "R"}},
        {"or at the top", "R", argData("AMOUNT", kIntGt, "", "5"),
         {"INSERT INTO ZRR_BOOLEAN (APP_ID, MSG_ID, RULE_ID, BOOLEAN_SEQ_NUM, BOOLEAN_OPER, ARG_CNT, PARNT_SEQ_NUM)"
          " VALUES (1, 1, 1, 1, '|', 2, 0)"},
         zrr::E_USE_UPDATE_EXPRESSION,
         {"G", "T", "R"}},
        {"two groups", "R", argData("AMOUNT", kIntGt, "", "5"),
         {"INSERT INTO ZRR_BOOLEAN (APP_ID, MSG_ID, RULE_ID, BOOLEAN_SEQ_NUM, BOOLEAN_OPER, ARG_CNT, PARNT_SEQ_NUM)"
          " VALUES (1, 1, 1, 1, '&', 2, 0)",
          "INSERT INTO ZRR_BOOLEAN (APP_ID, MSG_ID, RULE_ID, BOOLEAN_SEQ_NUM, BOOLEAN_OPER, ARG_CNT, PARNT_SEQ_NUM)"
          " VALUES (1, 1, 1, 2, '&', 2, 1)"},
         zrr::E_USE_UPDATE_EXPRESSION,
         {"G", "T", "R"}},
        // A missing rule is told first, whatever else is wrong.
        {"no such rule", "Q", argData("AMOUNT", 14, "", "5", 0), {}, zrr::E_RULE_MISSING, {"G", "T", "Q"}},
    };
    for (const bool updating : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(updating ? "update: " : "add: ") + row.situation);
            for (const char* sql : row.setup) ASSERT_EQ(1, exec(sql));
            // Taken after the setup statements, so that their rows are part of the picture and
            // only a write by the call itself could make a difference.
            const std::string before = snapshot();
            ZRRArg key = argKey(row.rule);
            ZRClearError();
            Messages messages;
            int16_t result = 1;
            if (updating) {
                ZRRArgUpdate change = argUpdate(row.data.fieldName1, row.data.operId, row.data.fieldName2,
                                                row.data.compareValue, row.data.argActive);
                result = store().UpdateArgument(&key, &change, 1);
            } else {
                // AddArgument changes the record it is given, so it works on a copy and the table
                // row stays as written.
                ZRRArgData data = row.data;
                result = store().AddArgument(&key, &data);
            }
            EXPECT_EQ(0, result);
            EXPECT_EQ(row.code, ZRGetErrorNo());
            // The refusal has to be the last message; other messages may come before it. No
            // message at all counts as 0 and fails the check.
            EXPECT_EQ(row.code, messages.Codes().empty() ? 0 : messages.Codes().back());
            if (!row.names.empty()) {
                EXPECT_EQ(row.names, params(messages, row.code));
            }
            // Both operators, the one with type 0 and the one outside the table, are reported with
            // the type 0 as the only parameter, not with the operator id.
            if (row.code == zrr::E_UNKNOWN_OPER_TYPE) {
                const QORV::UTIK::UserMessage* message = messages.First(row.code);
                ASSERT_NE(nullptr, message);
                ASSERT_EQ(1u, message->GetParameterCount());
                EXPECT_EQ(0, message->GetParameter(0).GetInt32());
            }
            EXPECT_EQ(before, snapshot());
            // The next row must start without groups again. Zero deleted rows is fine, as rows
            // without setup added none.
            EXPECT_LE(0, exec("DELETE FROM ZRR_BOOLEAN"));
        }
    }
}

TEST_P(RulesArgWriteTest, ValuesAreStoredInTheirFormsAndReadBack) {
    struct Row {
        int32_t operId;
        std::string value, argVal;
        int32_t length, whole;
        std::string decimal, readBack;
    };
    // Trailing blanks are not kept in ARG_VAL but in the length: "AB  " is stored as "AB" with 4
    // and padded again on reading. Nothing left means one blank, so "" and "   " differ only by
    // lengths 0 and 3. For -0.5 the whole part is 0 and can't carry a sign, so the minus goes into
    // the decimal part as "-5".
    const Row rows[] = {
        {kStringEq, "", " ", 0, 0, " ", ""},
        {kStringEq, "AB  ", "AB", 4, 0, " ", "AB  "},
        {kStringEq, "   ", " ", 3, 0, " ", "   "},
        {kStringEq, "it's", "it's", 4, 0, " ", "it's"},
        {kIntGt, "100", " ", 1, 100, " ", "100"},
        {kFloatEq, "-0.5", " ", 1, 0, "-5", "-0.5"},
        {kStringEq, std::string(64, 'w'), std::string(64, 'w'), 64, 0, " ", std::string(64, 'w')},
        {kStringEq, "x' OR '1'='1", "x' OR '1'='1", 12, 0, " ", "x' OR '1'='1"},
    };
    // Each add takes the next sequence number, so row i is argument i + 1 in the checks below.
    for (const Row& row : rows) ASSERT_EQ(1, add("AMOUNT", row.operId, "", row.value)) << row.value;
    ZRctypArray<ZRRArgData> list;
    ZRRArg key = argKey();
    ASSERT_EQ(1, store().GetArgumentList(&key, &list));
    ASSERT_EQ(static_cast<int>(std::size(rows)), list.Count());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const int32_t seq = static_cast<int32_t>(i) + 1;
        SCOPED_TRACE(row.value);
        EXPECT_EQ(row.argVal, argText("ARG_VAL", seq));
        EXPECT_EQ(row.length, argInt("ARG_VAL_LEN", seq));
        EXPECT_EQ(row.whole, argInt("WHOLE_NUM_PART", seq));
        EXPECT_EQ(row.decimal, argText("DECIMAL_PART", seq));
        EXPECT_EQ(row.readBack, list.Get(static_cast<int>(i))->compareValue);
        EXPECT_STREQ("AMOUNT", list.Get(static_cast<int>(i))->fieldName1);
        EXPECT_STREQ("", list.Get(static_cast<int>(i))->fieldName2);
    }
}

TEST_P(RulesArgWriteTest, RulesOfARuleSetShareAnOperation) {
    ASSERT_EQ(1, addRule("R2"));
    ASSERT_EQ(1, add("AMOUNT", kIntGt, "", "100", "R"));
    ASSERT_EQ(1, add("AMOUNT", kIntGt, "", "100", "R2"));
    EXPECT_EQ(1, countRows("ZRR_OPERATION"));
    // The operation counts its two arguments, but the field instance and the field stay at 1: they
    // are counted by the rows that refer to them, and there is only one operation row.
    EXPECT_EQ(2, operationCount(1));
    EXPECT_EQ(1, queryInt("SELECT REF_CNT FROM ZRR_FLD_INST WHERE FLD_INST_ID = 1"));
    EXPECT_EQ(1, queryInt("SELECT REF_CNT FROM ZRR_FLD WHERE FLD_ID = 1"));
}

TEST_P(RulesArgWriteTest, UpdatingReplacesTheOperationInUse) {
    ASSERT_EQ(1, addRule("R2"));
    {
        SCOPED_TRACE("nothing changed, the argument the operation's only user");
        ASSERT_EQ(1, add("AMOUNT", kIntGt, "", "100"));
        ZRClearError();
        ASSERT_EQ(1, update(1, "AMOUNT", kIntGt, "100"));
        EXPECT_EQ(0, ZRGetErrorNo());
        // The update releases the old operation first. This argument was its only user, so row 1
        // is deleted, and the same content is then stored as a new row with the next number, 2.
        // Nobody may rely on an operation id surviving an unchanged update.
        EXPECT_EQ(2, argInt("OPERN_ID", 1));
        EXPECT_EQ(0, countRows("ZRR_OPERATION", "OPERN_ID = 1"));
        EXPECT_EQ(1, operationCount(2));
        // The operand rows the new operation took up again count it, so no sweep removes them.
        EXPECT_EQ(1, queryInt("SELECT REF_CNT FROM ZRR_FLD_INST WHERE FLD_INST_ID = 1"));
        EXPECT_EQ(1, queryInt("SELECT REF_CNT FROM ZRR_FLD WHERE FLD_ID = 1"));
        // A sweep after another rule's release.
        ASSERT_EQ(1, add("QTY", kIntGt, "", "1", "R2"));
        // Sweeps for rule 2. The AMOUNT rows of R must survive it, which they do only because the
        // update counted them again; the list read below would otherwise lack its field.
        ASSERT_EQ(1, store().DeleteUnreferencedRows(1, 1, 2));
        ZRctypArray<ZRRArgData> list;
        ZRRArg key = argKey();
        ASSERT_EQ(1, store().GetArgumentList(&key, &list));
        ASSERT_EQ(1, list.Count());
        EXPECT_STREQ("AMOUNT", list.Get(0)->fieldName1);
    }
    // Plain SQL clears the arguments and operations for the second part, but not the counters or
    // the rule's ARG_CNT. That is why the code below reads the operation id and the count instead
    // of expecting fixed numbers.
    ASSERT_LE(0, exec("DELETE FROM ZRR_ARG"));
    ASSERT_LE(0, exec("DELETE FROM ZRR_OPERATION"));
    {
        SCOPED_TRACE("nothing changed, the operation shared");
        ASSERT_EQ(1, add("AMOUNT", kIntGt, "", "100", "R"));
        ASSERT_EQ(1, add("AMOUNT", kIntGt, "", "100", "R2"));
        const int32_t shared = argInt("OPERN_ID", 1);
        ASSERT_EQ(shared, argInt("OPERN_ID", 1, 2));
        ASSERT_EQ(2, operationCount(shared));
        ASSERT_EQ(1, update(1, "AMOUNT", kIntGt, "100"));
        // Here the release only lowers the count from 2 to 1, as R2 still uses the row. The search
        // for a matching operation then finds it again, so the id stays and the count is back at
        // 2.
        EXPECT_EQ(shared, argInt("OPERN_ID", 1));
        EXPECT_EQ(2, operationCount(shared));

        SCOPED_TRACE("INT> changed to INT<");
        ASSERT_EQ(1, add("CCY", kStringEq, "", "USD", "R"));
        // Changing an argument must leave its place in the rule alone: the group rows, the
        // argument's group number, the rule's count and the other argument are compared with their
        // state before.
        const std::string booleans = qorv::testing::dumpTables(session(), {"ZRR_BOOLEAN"});
        const int32_t argCnt = ruleArgCount();
        ASSERT_EQ(1, update(1, "AMOUNT", kIntLt, "50"));
        EXPECT_EQ(1, argInt("BOOLEAN_SEQ_NUM", 1));
        EXPECT_EQ(50, argInt("WHOLE_NUM_PART", 1));
        EXPECT_EQ("USD", argText("ARG_VAL", 2));
        EXPECT_EQ(argCnt, ruleArgCount());
        EXPECT_EQ(booleans, qorv::testing::dumpTables(session(), {"ZRR_BOOLEAN"}));
        // INT< needs another operation, so R gives up its use of the shared one and only R2's
        // remains. The row can't be changed in place, or R2's argument would change with it.
        EXPECT_EQ(1, operationCount(shared));
        EXPECT_EQ(kIntLt, queryInt("SELECT OPER_ID FROM ZRR_OPERATION WHERE OPERN_ID = ?", {argInt("OPERN_ID", 1)}));
    }
}

TEST_P(RulesArgWriteTest, UpdateRefusesMissingArgumentsAndUnusedOperations) {
    ASSERT_EQ(1, add("AMOUNT", kIntGt, "", "100"));
    {
        const std::string before = snapshot();
        Messages messages;
        // The rule has argument 1 only. The update doesn't turn into an add when the number is
        // missing, and the message names the rule by its three key names.
        EXPECT_EQ(0, update(9, "AMOUNT", kIntGt, "100"));
        EXPECT_EQ(zrr::E_ARG_MISSING, ZRGetErrorNo());
        EXPECT_EQ((Strings{"G", "T", "R"}), params(messages, zrr::E_ARG_MISSING));
        EXPECT_EQ(before, snapshot());
    }
    // Puts the operation in a state where an argument still names it but its count is 0. Releasing
    // it once more would take the count below zero, so the update stops before any write.
    ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET REF_CNT = 0"));
    const std::string before = snapshot();
    EXPECT_EQ(0, update(1, "AMOUNT", kIntGt, "100"));
    EXPECT_EQ(zrr::E_UNREFERENCED_OPERATIONS, ZRGetErrorNo());
    EXPECT_EQ(before, snapshot());
    // A row whose last use went is not taken up again by a new argument either.
    EXPECT_EQ(0, add("AMOUNT", kIntGt, "", "100"));
    EXPECT_EQ(zrr::E_UNREFERENCED_OPERATIONS, ZRGetErrorNo());
}

TEST_P(RulesArgWriteTest, UpdateReleasesTheOperationTheRowNames) {
    using namespace qorv::testing;
    ASSERT_EQ(1, addRule("R2"));
    // R's argument 1 as the parser stores it: Amount[3] under MAX_INT; R2 has a plain Amount INT>.
    ASSERT_EQ(1, add("Amount", kIntGt, "", "10", "R2"));
    // The plain operation has the same field and operator as the one the update will ask for, so
    // it is the row that R's argument should end up sharing.
    const int32_t plain = queryInt("SELECT OPERN_ID FROM ZRR_ARG WHERE RULE_ID = 2");
    ASSERT_EQ(1, insertRulesFieldInstance(session(), 50, 1, 3));
    ASSERT_EQ(1, insertRulesFieldFunc(session(), 50, 0, 10, 50));
    ASSERT_EQ(1, insertRulesOperation(session(), 1, 1, 50, kIntGt, 50));
    // The field function is set separately, which makes operation 50 differ from the plain one
    // although both are INT> over Amount.
    ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET FLD_FUNC_ID1 = 50 WHERE OPERN_ID = 50"));
    ASSERT_EQ(1, insertRulesArg(session(), 1, 1, 1, 1, 50));
    // The given field text says just "Amount" and would lead to the plain operation. The one to
    // release has to come from the OPERN_ID of the argument's row, here 50, or the wrong count
    // would go down.
    ASSERT_EQ(1, update(1, "Amount", kIntGt, "10"));
    EXPECT_EQ(0, countRows("ZRR_OPERATION", "OPERN_ID = 50"));
    EXPECT_EQ(plain, argInt("OPERN_ID", 1));
    // R2's argument and now R's. Operation 50 is gone, and with it the one use of field function
    // 50, whose count falls to 0.
    EXPECT_EQ(2, operationCount(plain));
    EXPECT_EQ(0, queryInt("SELECT REF_CNT FROM ZRR_FLD_FUNC WHERE FLD_FUNC_ID = 50"));
}

TEST_P(RulesArgWriteTest, RecordChecksRefuseBeforeAnyStatement) {
    struct Row {
        const char* what;
        // The function gets the key and both kinds of record, so that one table row damages
        // whichever the add or the update pass hands over. The two flags replace the pointer with
        // null instead.
        std::function<void(ZRRArg&, ZRRArgData&, ZRRArgUpdate&)> damage;
        bool nullKey, nullRecord;
    };
    // The arrays filled to their full size have no terminator inside the record, so the check has
    // to look for one within the field's size and may not use a plain string length.
    const std::vector<Row> rows = {
        {"no key", [](ZRRArg&, ZRRArgData&, ZRRArgUpdate&) {}, true, false},
        {"no record", [](ZRRArg&, ZRRArgData&, ZRRArgUpdate&) {}, false, true},
        {"key guard zero", [](ZRRArg& k, ZRRArgData&, ZRRArgUpdate&) { k.guard = 0; }, false, false},
        {"foreign key guard",
         [](ZRRArg& k, ZRRArgData&, ZRRArgUpdate&) { k.guard = static_cast<int32_t>(ZR_RECORD_GUARD ^ 1u); }, false,
         false},
        {"rule name without terminator",
         [](ZRRArg& k, ZRRArgData&, ZRRArgUpdate&) { std::memset(k.ruleName, 'R', sizeof k.ruleName); }, false, false},
        {"record guard zero",
         [](ZRRArg&, ZRRArgData& d, ZRRArgUpdate& u) {
             d.guard = 0;
             u.guard = 0;
         },
         false, false},
        {"empty first field",
         [](ZRRArg&, ZRRArgData& d, ZRRArgUpdate& u) {
             d.fieldName1[0] = '\0';
             u.fieldName1[0] = '\0';
         },
         false, false},
        {"first field of blanks",
         [](ZRRArg&, ZRRArgData& d, ZRRArgUpdate& u) {
             std::strcpy(d.fieldName1, "   ");
             std::strcpy(u.fieldName1, "   ");
         },
         false, false},
        {"first field without terminator",
         [](ZRRArg&, ZRRArgData& d, ZRRArgUpdate& u) {
             std::memset(d.fieldName1, 'F', sizeof d.fieldName1);
             std::memset(u.fieldName1, 'F', sizeof u.fieldName1);
         },
         false, false},
        {"second field without terminator",
         [](ZRRArg&, ZRRArgData& d, ZRRArgUpdate& u) {
             std::memset(d.fieldName2, 'F', sizeof d.fieldName2);
             std::memset(u.fieldName2, 'F', sizeof u.fieldName2);
         },
         false, false},
        {"value without terminator",
         [](ZRRArg&, ZRRArgData& d, ZRRArgUpdate& u) {
             std::memset(d.compareValue, '1', sizeof d.compareValue);
             std::memset(u.compareValue, '1', sizeof u.compareValue);
         },
         false, false},
    };
    // With argument 1 in place, an update that got past the checks would find something to change,
    // and the snapshot would show it.
    ASSERT_EQ(1, add("AMOUNT", kIntGt, "", "100"));
    for (const bool updating : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(updating ? "update: " : "add: ") + row.what);
            ZRRArg key = argKey();
            ZRRArgData data = argData("AMOUNT", kIntGt, "", "5");
            ZRRArgUpdate change = argUpdate("AMOUNT", kIntGt, "", "5");
            row.damage(key, data, change);
            const std::string before = snapshot();
            ZRClearError();
            // Starts as the success value, so the 0 expected below must come from the call.
            int16_t result = 1;
            // Zero statements asks for more than an unchanged snapshot: even a lookup of the rule,
            // which leaves no trace in the tables, may not happen before the record is checked.
            EXPECT_EQ(0u, statementsDuring([&] {
                ZRRArg* k = row.nullKey ? nullptr : &key;
                result = updating ? store().UpdateArgument(k, row.nullRecord ? nullptr : &change, 1)
                                  : store().AddArgument(k, row.nullRecord ? nullptr : &data);
            }));
            EXPECT_EQ(0, result);
            EXPECT_EQ(zrr::E_INVALID_ARG, ZRGetErrorNo());
            EXPECT_EQ(before, snapshot());
        }
    }
}

TEST_P(RulesArgWriteTest, HighestNumbersAreAskedOfTheTable) {
    int32_t max = -1;
    char oper = 'x';
    // An empty table is a success with 0 and a blank operator, so the caller can use the maximum
    // plus 1 as the first number.
    EXPECT_EQ(1, store().GetMaxBooleanSeqNum(1, 1, 1, &oper, &max, "G", "T", "R"));
    EXPECT_EQ(0, max);
    EXPECT_EQ(' ', oper);
    ASSERT_EQ(1, store().AddBoolean(1, 1, 1, 1, '&', 2, 0));
    EXPECT_EQ(1, store().GetMaxBooleanSeqNum(1, 1, 1, &oper, &max, "G", "T", "R"));
    EXPECT_EQ(1, max);
    EXPECT_EQ('&', oper);

    for (int32_t seq = 1; seq <= 3; ++seq)
        ASSERT_EQ(1, store().AddArgumentRow(1, 1, 1, seq, 1, "v", 0, " ", 1, 1));
    EXPECT_EQ(1, store().GetMaxArgSeqNum(1, 1, 1, &max, "G", "T", "R"));
    EXPECT_EQ(3, max);
    // The highest number has to follow the table inside a transaction as well: row 4 counts as
    // soon as it is inserted and no longer after the rollback. A remembered number would still say
    // 4 and leave a gap.
    session().beginTransaction();
    ASSERT_EQ(1, store().AddArgumentRow(1, 1, 1, 4, 1, "v", 0, " ", 1, 1));
    EXPECT_EQ(1, store().GetMaxArgSeqNum(1, 1, 1, &max, "G", "T", "R"));
    EXPECT_EQ(4, max);
    session().rollbackTransaction();
    EXPECT_EQ(1, store().GetMaxArgSeqNum(1, 1, 1, &max, "G", "T", "R"));
    EXPECT_EQ(3, max);

    // The same ids in another database are another rule.
    std::string whyNot;
    auto other = qorv::testing::TestDatabase::create(GetParam(), true, &whyNot);
    ASSERT_NE(nullptr, other) << whyNot;
    {
        // The inner block ends the second store while the database whose session it was given
        // still exists.
        ZRRProperties props{};
        std::unique_ptr<ZRRMVDb> otherStore(CreateDB(&other->session(), &props));
        // Five rows here against three in the first database, under the same ids: an answer shared
        // between the two stores would show up as the wrong number.
        for (int32_t seq = 1; seq <= 5; ++seq)
            ASSERT_EQ(1, otherStore->AddArgumentRow(1, 1, 1, seq, 1, "v", 0, " ", 1, 0));
        EXPECT_EQ(1, store().GetMaxArgSeqNum(1, 1, 1, &max, "G", "T", "R"));
        EXPECT_EQ(3, max);
        EXPECT_EQ(1, otherStore->GetMaxArgSeqNum(1, 1, 1, &max, "G", "T", "R"));
        EXPECT_EQ(5, max);
    }

    ASSERT_LE(0, exec("ALTER TABLE ZRR_ARG RENAME TO ZRR_ARG_AWAY"));
    ASSERT_LE(0, exec("ALTER TABLE ZRR_BOOLEAN RENAME TO ZRR_BOOLEAN_AWAY"));
    {
        Messages messages;
        // The 7 shows that a failed read sets the output to 0. A caller that ignores the result
        // would take this for a rule without arguments, so the return value has to be checked.
        max = 7;
        EXPECT_EQ(0, store().GetMaxArgSeqNum(1, 1, 1, &max, "G", "T", "R"));
        EXPECT_EQ(0, max);
        EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_MAX_ARG}), messages.Codes());
    }
    Messages messages;
    max = 7;
    EXPECT_EQ(0, store().GetMaxBooleanSeqNum(1, 1, 1, &oper, &max, "G", "T", "R"));
    EXPECT_EQ(0, max);
    EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_MAX_BOOLEAN}), messages.Codes());
}

TEST_P(RulesArgWriteTest, RowSlotsWriteTheirColumns) {
    // Operation 7 has no row and the call still succeeds. The row-level calls write what they are
    // given and leave it to their callers to keep operations, groups and counts in step.
    ASSERT_EQ(1, store().AddArgumentRow(1, 1, 1, 1, 7, "AB  ", 3, "it's", 1, 0));
    EXPECT_EQ("AB", argText("ARG_VAL", 1));
    EXPECT_EQ(4, argInt("ARG_VAL_LEN", 1));
    EXPECT_EQ("it's", argText("DECIMAL_PART", 1));
    // An empty value is stored as one blank with length 0, the same form the full add produces.
    ASSERT_EQ(1, store().UpdateArgumentRow(1, 1, 1, 1, 8, "", 5, " ", 0));
    EXPECT_EQ(" ", argText("ARG_VAL", 1));
    EXPECT_EQ(0, argInt("ARG_VAL_LEN", 1));
    EXPECT_EQ(8, argInt("OPERN_ID", 1));
    EXPECT_EQ(0, argInt("ARG_ACTIVE", 1));
    ASSERT_EQ(1, store().SetArgBooleanSeqNum(1, 1, 1, 1, 4));
    EXPECT_EQ(4, argInt("BOOLEAN_SEQ_NUM", 1));

    // A blank operator reads back from this column as empty text, unlike ARG_VAL, where a blank
    // stays one blank.
    ASSERT_EQ(1, store().AddBoolean(1, 1, 1, 1, ' ', 2, 0));
    EXPECT_EQ("", queryText("SELECT BOOLEAN_OPER FROM ZRR_BOOLEAN WHERE BOOLEAN_SEQ_NUM = 1"));
    ASSERT_EQ(1, store().AddBoolean(1, 1, 1, 2, '\'', 2, 0));
    EXPECT_EQ("'", queryText("SELECT BOOLEAN_OPER FROM ZRR_BOOLEAN WHERE BOOLEAN_SEQ_NUM = 2"));
    ASSERT_EQ(1, store().SetBooleanParent(1, 1, 1, 2, 1));
    // Adds 1 to the count of 2 given at the insert, hence the 3 below.
    ASSERT_EQ(1, store().IncBooleanArgCount(1, 1, 1, 2));
    EXPECT_EQ(1, queryInt("SELECT PARNT_SEQ_NUM FROM ZRR_BOOLEAN WHERE BOOLEAN_SEQ_NUM = 2"));
    EXPECT_EQ(3, queryInt("SELECT ARG_CNT FROM ZRR_BOOLEAN WHERE BOOLEAN_SEQ_NUM = 2"));

    // The first four address number 9, which doesn't exist: a change that reaches no row is an
    // error and not a silent success. The last two insert a number already taken. Setting a
    // group's parent reports E_BOOLEAN_INSERT, not E_BOOLEAN_UPDATE.
    const std::pair<std::function<int16_t()>, int32_t> missing[] = {
        {[&] { return store().IncBooleanArgCount(1, 1, 1, 9); }, zrr::E_BOOLEAN_UPDATE},
        {[&] { return store().SetBooleanParent(1, 1, 1, 9, 1); }, zrr::E_BOOLEAN_INSERT},
        {[&] { return store().UpdateArgumentRow(1, 1, 1, 9, 1, "v", 0, " ", 1); }, zrr::E_ARG_UPDATE},
        {[&] { return store().SetArgBooleanSeqNum(1, 1, 1, 9, 1); }, zrr::E_ARG_UPDATE},
        {[&] { return store().AddArgumentRow(1, 1, 1, 1, 1, "v", 0, " ", 1, 0); }, zrr::E_ARG_INSERT},
        {[&] { return store().AddBoolean(1, 1, 1, 1, '&', 2, 0); }, zrr::E_BOOLEAN_INSERT},
    };
    for (const auto& [call, code] : missing) {
        SCOPED_TRACE(code);
        Messages messages;
        EXPECT_EQ(0, call());
        // The database error is told first and the call's own code after it, the same order the
        // reading calls use.
        EXPECT_EQ((Codes{zrr::E_DB_ERROR, code}), messages.Codes());
    }
    // The number passed in makes no difference to the result or to the message.
    for (const int32_t any : {0, 1, -5}) {
        Messages messages;
        EXPECT_EQ(0, store().NotImplemented(any));
        EXPECT_EQ(Codes{zrr::E_NOT_IMPLEMENTED}, messages.Codes());
    }
}

}  // namespace
