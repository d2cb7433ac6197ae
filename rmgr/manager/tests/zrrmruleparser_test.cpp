// The rule expression parser over the store: the rows of well-formed expressions, the failures of
// malformed ones (which write nothing), the field-name pass and the trace.
#include <memory>
#include <string>
#include <vector>

#include "ruleparsertest.h"
#include "rulestestsupport.h"
#include "xrengine/rules_results.h"
#include "xrengine/rules_rulesobj.h"
#include "xrengine/rules_vrule.h"

using parsertest::RuleParserTest;

namespace {

// Adds no members: the helpers used below, such as parse, groups, arguments, invariants and
// snapshot, are inherited. The derived type gives these tests a suite name of their own.
class RuleParser : public RuleParserTest {};
// A TEST_P body runs only for a suite that has been instantiated with parameters, so this must
// name the same fixture class as the tests below.
QORV_DB_TEST_BACKENDS(RuleParser);

// One fresh rule set per row (group, message type and rule R), so that each row's shared rows are its own.
TEST_P(RuleParser, WellFormedExpressionsStoreTheirMeaning) {
    // Both expectations are text that the helpers build from the tables after the parse, so a row
    // must match to the character, including blanks and line ends.
    struct Case {
        const char* text;
        // Each group reads "number operator needed parent", joined by "; ". The needed count is 1
        // for "|" and the number of members for "&", where a child group counts as one member. "(A
        // INT= 1 | B INT= 2) & C INT= 3" gives "1 | 1 2; 2 & 2 0": group 1 needs one hit and
        // reports to group 2, which needs that group and C. Parent 0 is the top; an expression
        // with a single comparison has no group.
        const char* groups;
        // One line per argument: field, instance in brackets, operator number, the text, whole and
        // decimal parts of the value, then its group, g0 for none. The instance is -1 when the
        // operand names none and -2 for [*]. Braces hold the function bound to an instance: a
        // plain comparison on [*] gets one too, as "ITEM[*] INT> 5" shows. "A FLOAT= -0.5" stores
        // whole=0 and dec='-5', because a whole part of 0 cannot carry the sign.
        const char* arguments;
    } cases[] = {
        {"A INT= 1", "", "A[-1] 2 val=' ' whole=1 dec=' ' g0\n"},
        {"A INT= 1 & B INT= 2 & C INT= 3", "1 & 3 0",
         "A[-1] 2 val=' ' whole=1 dec=' ' g1\nB[-1] 2 val=' ' whole=2 dec=' ' g1\nC[-1] 2 val=' ' whole=3 dec=' ' g1\n"},
        {"A INT= 1 | B INT= 2 | C INT= 3", "1 | 1 0",
         "A[-1] 2 val=' ' whole=1 dec=' ' g1\nB[-1] 2 val=' ' whole=2 dec=' ' g1\nC[-1] 2 val=' ' whole=3 dec=' ' g1\n"},
        {"A INT= 1 | B INT= 2 & C INT= 3", "1 | 1 0; 2 & 2 1",
         "A[-1] 2 val=' ' whole=1 dec=' ' g1\nB[-1] 2 val=' ' whole=2 dec=' ' g2\nC[-1] 2 val=' ' whole=3 dec=' ' g2\n"},
        {"A INT= 1 & B INT= 2 | C INT= 3", "1 & 2 2; 2 | 1 0",
         "A[-1] 2 val=' ' whole=1 dec=' ' g1\nB[-1] 2 val=' ' whole=2 dec=' ' g1\nC[-1] 2 val=' ' whole=3 dec=' ' g2\n"},
        {"(A INT= 1 | B INT= 2) & C INT= 3", "1 | 1 2; 2 & 2 0",
         "A[-1] 2 val=' ' whole=1 dec=' ' g1\nB[-1] 2 val=' ' whole=2 dec=' ' g1\nC[-1] 2 val=' ' whole=3 dec=' ' g2\n"},
        {"A INT= 1 | (B INT= 2 | C INT= 3) & D INT= 4", "1 | 1 0; 2 | 1 3; 3 & 2 1",
         "A[-1] 2 val=' ' whole=1 dec=' ' g1\nB[-1] 2 val=' ' whole=2 dec=' ' g2\nC[-1] 2 val=' ' whole=3 dec=' ' g2\n"
         "D[-1] 2 val=' ' whole=4 dec=' ' g3\n"},
        // Each "&" run under the top "|" group of its own: B and C together make the rule hit.
        {"A INT= 1 | (B INT= 2 & C INT= 3) | D INT= 4 & E INT= 5", "1 | 1 0; 2 & 2 1; 3 & 2 1",
         "A[-1] 2 val=' ' whole=1 dec=' ' g1\nB[-1] 2 val=' ' whole=2 dec=' ' g2\nC[-1] 2 val=' ' whole=3 dec=' ' g2\n"
         "D[-1] 2 val=' ' whole=4 dec=' ' g3\nE[-1] 2 val=' ' whole=5 dec=' ' g3\n"},
        // The doubly parenthesised group is one member of the "&" that binds it to D.
        {"A INT= 1 | ((B INT= 2 & C INT= 3)) & D INT= 4", "1 | 1 0; 2 & 2 3; 3 & 2 1",
         "A[-1] 2 val=' ' whole=1 dec=' ' g1\nB[-1] 2 val=' ' whole=2 dec=' ' g2\nC[-1] 2 val=' ' whole=3 dec=' ' g2\n"
         "D[-1] 2 val=' ' whole=4 dec=' ' g3\n"},
        {"AMOUNT INT> 100 & (CCY STRING= 'USD' | CCY STRING= 'EUR')", "1 & 2 0; 2 | 1 1",
         "AMOUNT[-1] 3 val=' ' whole=100 dec=' ' g1\nCCY[-1] 8 val='USD' whole=0 dec=' ' g2\n"
         "CCY[-1] 8 val='EUR' whole=0 dec=' ' g2\n"},
        {"!A INT= 1", "", "A[-1] 2 val=' ' whole=1 dec=' ' g0\n"},
        {"(A INT= 1)", "", "A[-1] 2 val=' ' whole=1 dec=' ' g0\n"},
        {"((A INT= 1))", "", "A[-1] 2 val=' ' whole=1 dec=' ' g0\n"},
        {"A EXIST", "", "A[-1] 1 val=' ' whole=0 dec=' ' g0\n"},
        {"A EXIST 5", "", "A[-1] 1 val=' ' whole=0 dec=' ' g0\n"},
        {"A STRING= 'x y'", "", "A[-1] 8 val='x y' whole=0 dec=' ' g0\n"},
        {"A STRING= \"it's\"", "", "A[-1] 8 val='it's' whole=0 dec=' ' g0\n"},
        {"A FLOAT= -0.5", "", "A[-1] 34 val=' ' whole=0 dec='-5' g0\n"},
        {"A DATE> 20240101000000", "", "A[-1] 69 val='20240101000000' whole=0 dec=' ' g0\n"},
        {"ITEM[*] INT> 5", "", "ITEM[-2]{1 op 0 '5' ' '} 3 val=' ' whole=5 dec=' ' g0\n"},
        {"ITEM[*] INT<= 5", "", "ITEM[-2]{10 op 0 '5' ' '} 6 val=' ' whole=5 dec=' ' g0\n"},
        {"ITEM[*] INT= 5", "", "ITEM[-2]{26 op 0 '5' ' '} 2 val=' ' whole=5 dec=' ' g0\n"},
        {"ITEM[*] STRING_TRIM> 'X'", "", "ITEM[-2]{4 op 0 'X' ' '} 107 val='X' whole=0 dec=' ' g0\n"},
        {"'MAX_INT(ITEM[*])' INT> 5", "", "ITEM[-2]{10 op 0 ' ' ' '} 3 val=' ' whole=5 dec=' ' g0\n"},
        {"'COUNT(ITEM[*])' INT> 2", "", "ITEM[-2]{24 op 0 ' ' ' '} 3 val=' ' whole=2 dec=' ' g0\n"},
        {"A[*] F2FINT> B[*]", "", "A[-2]{1 op 0 'B[*]' ' '} 19 B[-2]{10 op 0 'A[*]' ' '} val=' ' whole=0 dec=' ' g0\n"},
        {"\"PRICE[CODE[*] STRING= 'X']\" INT> 5", "",
         "PRICE[-1]{26 op 8 'X' ' ' on CODE[-2]} 3 val=' ' whole=5 dec=' ' g0\n"},
        {"'PRICE[MAX_INT(QTY[*])]' INT> 5", "", "PRICE[-1]{10 op 0 ' ' ' ' on QTY[-2]} 3 val=' ' whole=5 dec=' ' g0\n"},
        {"'SUBSTRING(NAME[1],0,3)' STRING= 'a,b'", "", "NAME[1]{25 op 0 ' ' '0,3'} 8 val='a,b' whole=0 dec=' ' g0\n"},
        {"A INT= 1 & (B INT= 2 | C INT= 3 & D INT= 4) | E INT= 5", "1 & 2 4; 2 | 1 1; 3 & 2 2; 4 | 1 0",
         "A[-1] 2 val=' ' whole=1 dec=' ' g1\nB[-1] 2 val=' ' whole=2 dec=' ' g2\nC[-1] 2 val=' ' whole=3 dec=' ' g3\n"
         "D[-1] 2 val=' ' whole=4 dec=' ' g3\nE[-1] 2 val=' ' whole=5 dec=' ' g4\n"},
    };
    // Counted up before use, so the first row gets rule set 1; the counter checks after the loop
    // depend on that.
    int32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ++id;
        // The same number serves as group, message type and rule set id, which lets the row be
        // addressed as (id, id, 1) below.
        makeRuleSet(id);
        makeRule(id, id, 1);
        qorv::testing::Messages messages;
        // Fatal, unlike the comparisons that follow: after a failed parse there would be no stored
        // rows worth comparing, and the collected codes say why it failed.
        ASSERT_EQ(1, parse(c.text, id, id, 1)) << ::testing::PrintToString(messages.Codes());
        EXPECT_TRUE(messages.Empty()) << ::testing::PrintToString(messages.Codes());
        // Groups and arguments are read back separately, so a wrong parent or needed count shows
        // up apart from a wrongly stored operand.
        EXPECT_EQ(c.groups, groups(id, id, 1));
        EXPECT_EQ(c.arguments, arguments(id, id, 1));
        // The text comparison covers one rule; this looks at the consistency of the stored rows as
        // a whole, with an empty string meaning that nothing was found.
        EXPECT_EQ("", invariants());
    }
    // One argument: one operation, counted once.
    EXPECT_EQ(1, countRows("ZRR_OPERATION", "APP_ID = 1 AND MSG_ID = 1"));
    // Rule set 1 belongs to "A INT= 1", the first row. Its one argument makes one operation row
    // with one reference; a count of 2 would mean that the parser counted it both when creating
    // and when using it.
    EXPECT_EQ(1, queryInt("SELECT REF_CNT FROM ZRR_OPERATION WHERE APP_ID = 1 AND MSG_ID = 1"));
    // The rule keeps its own argument count, which has to agree with the single row stored for it.
    EXPECT_EQ(1, queryInt("SELECT ARG_CNT FROM ZRR_RULE WHERE APP_ID = 1 AND MSG_ID = 1 AND RULE_ID = 1"));
}

// Three arguments but two distinct operations: AMOUNT with operator 3 once and CCY with operator 8
// twice, differing only in the compared value. That makes it suitable for the sharing test as well
// as for the engine and trace tests.
const char* const kE10 = "AMOUNT INT> 100 & (CCY STRING= 'USD' | CCY STRING= 'EUR')";

// Operations are shared within a rule set, fields and their instances across rule sets.
TEST_P(RuleParser, SharedRowsAreFoundAndCounted) {
    makeGTR();
    // A second rule in rule set 1 and a separate rule set 2 give the two situations to compare:
    // the same expression again within a set, and the same expression in another set.
    makeRule(1, 1, 2, "R2");
    makeRuleSet(2);
    makeRule(2, 2, 1);
    // Writes each operation of a set as "id:operator x count" without blanks around the x,
    // followed by one blank. "1:3x1 2:8x2 " is thus operation 1 with operator 3 used once and
    // operation 2 with operator 8 used twice. The trailing blank is part of the expected strings.
    const auto operations = [this](int32_t set) {
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        // One number is bound to both placeholders because the rule sets here use equal group and
        // message type ids. The ordering by operation id keeps the text stable between back ends.
        const int n = st->execute(
            "SELECT OPERN_ID, OPER_ID, REF_CNT FROM ZRR_OPERATION WHERE APP_ID = ? AND MSG_ID = ? ORDER BY OPERN_ID",
            {set, set});
        std::string out;
        for (int r = 0; r < n; ++r)
            out += std::to_string(st->column(r, 0).asInt()) + ":" + std::to_string(st->column(r, 1).asInt()) + "x" +
                   std::to_string(st->column(r, 2).asInt()) + " ";
        return out;
    };
    // Gives the reference counts of the AMOUNT and CCY instances as "AMOUNT,CCY". The fields are
    // looked up by name, since their ids depend on the order of insertion.
    const auto instanceCounts = [this] {
        return std::to_string(queryInt("SELECT I.REF_CNT FROM ZRR_FLD_INST I JOIN ZRR_FLD F ON F.FLD_ID = I.FLD_ID "
                                       "WHERE F.FLD_NAME = 'AMOUNT'")) +
               "," +
               std::to_string(queryInt("SELECT I.REF_CNT FROM ZRR_FLD_INST I JOIN ZRR_FLD F ON F.FLD_ID = I.FLD_ID "
                                       "WHERE F.FLD_NAME = 'CCY'"));
    };
    ASSERT_EQ(1, parse(kE10, 1, 1, 1));
    // CCY is compared with 'USD' and 'EUR', yet both arguments use operation 2, whose count is
    // therefore 2. The compared value is not part of what makes an operation distinct.
    EXPECT_EQ("1:3x1 2:8x2 ", operations(1));
    // Still 1 for CCY although two arguments use it: the instance is referenced by the one shared
    // operation, not by each argument.
    EXPECT_EQ("1,1", instanceCounts());
    // Totals taken after the first parse; the two later parses must find the existing fields and
    // instances and leave these numbers unchanged.
    const int32_t fields = countRows("ZRR_FLD");
    const int32_t instances = countRows("ZRR_FLD_INST");

    ASSERT_EQ(1, parse(kE10, 1, 1, 2));
    // The second rule repeats the expression in the same set, so the ids stay 1 and 2 and the
    // counts double from 1 and 2 to 2 and 4.
    EXPECT_EQ("1:3x2 2:8x4 ", operations(1));
    EXPECT_EQ(fields, countRows("ZRR_FLD"));
    EXPECT_EQ(instances, countRows("ZRR_FLD_INST"));
    // No operation row was added by the second rule, so the instance counts do not move either.
    EXPECT_EQ("1,1", instanceCounts());
    EXPECT_EQ("", invariants());

    ASSERT_EQ(1, parse(kE10, 2, 2, 1));
    // Another rule set starts with its own operations and counts from 1 and 2 again, even though
    // the fields and operators are the same.
    EXPECT_EQ("1:3x1 2:8x2 ", operations(2));
    EXPECT_EQ(fields, countRows("ZRR_FLD"));
    EXPECT_EQ(instances, countRows("ZRR_FLD_INST"));
    // The new operations of rule set 2 point at the existing instances, which raises each count
    // from 1 to 2 without adding an instance row.
    EXPECT_EQ("2,2", instanceCounts());
    EXPECT_EQ("", invariants());
}

// What the parser stored is what the rules engine evaluates.
TEST_P(RuleParser, TheEngineHitsWhatTheTextSays) {
    // The test goes from text to hits: parse into the store, complete the rule set with a
    // subscription and an action, then let a separate engine load the same rows.
    makeGTR();
    ASSERT_EQ(1, parse(kE10));
    // The engine loads rule bases whose rules lead somewhere.
    ASSERT_EQ(1, qorv::testing::insertRulesSubscription(session(), 1, 1, 1, "S"));
    // Ties subscription 1 to rule 1 of group 1 and message type 1; the action after it belongs to
    // that subscription. Both must be in place before the engine is created and asked to evaluate.
    ASSERT_EQ(1, qorv::testing::insertRulesSubsLink(session(), 1, 1, 1, 1));
    ASSERT_EQ(1, qorv::testing::insertRulesAction(session(), 1, 1, 1, 1, "putqueue"));
    struct Deleter {
        // The engine comes from a factory function and has to be returned to its matching release
        // function, which a plain delete in the default deleter would bypass.
        void operator()(VRule* engine) const { DeleteRuleEngine(engine); }
    };
    std::unique_ptr<VRule, Deleter> engine(CreateRulesEngine(&session(), 0, nullptr));
    ASSERT_NE(nullptr, engine);
    // Writable arrays rather than literals, since a string literal does not convert to a pointer
    // to non-const char.
    char g[] = "G";
    char t[] = "T";
    // Evaluates one message and returns the names of the rules that hit. A new field source per
    // call keeps values of one case from reaching the next.
    const auto hits = [&](int32_t amount, const char* currency) {
        rulestest::FakeFieldSource source;
        source.Add("AMOUNT", amount);
        source.Add("CCY", currency);
        // Not fatal, because an ASSERT cannot be used in a lambda that returns a value; the error
        // number is printed if the evaluation fails.
        EXPECT_EQ(1, engine->EvalFields(g, t, &source, 0)) << engine->GetErrorNo();
        // GetHitRule is called until it returns null, so that the list is complete and an
        // unexpected second hit would fail the comparison.
        std::vector<std::string> names;
        while (RULE* rule = engine->GetHitRule()) names.push_back(rule->ruleName);
        return names;
    };
    // 150 > 100 is one member of the "&" group. 'EUR' satisfies the "|" group, which needs a
    // single hit and then counts as the second member, so the needed 2 is reached.
    EXPECT_EQ(std::vector<std::string>{"R"}, hits(150, "EUR"));
    EXPECT_EQ(std::vector<std::string>{"R"}, hits(150, "USD"));
    // The currency group hits but 50 > 100 does not, leaving the "&" group with one member of two.
    EXPECT_EQ(std::vector<std::string>{}, hits(50, "EUR"));
    // The mirrored case: the amount hits, but neither currency does, so the "|" group contributes
    // nothing to its parent.
    EXPECT_EQ(std::vector<std::string>{}, hits(150, "GBP"));
}

TEST_P(RuleParser, MalformedExpressionsFailWithTheirCodeAndWriteNothing) {
    makeGTR();
    // Nested deeper than the parser accepts, though the parentheses balance. The expected
    // parameter ends with the 257th "(", so the parse stops there and never reaches the operand.
    // The row of 16384 unclosed ones stops at the same place, which shows that the depth ends it,
    // not the length.
    const std::string deep = std::string(300, '(') + "A INT= 1" + std::string(300, ')');
    struct Case {
        std::string text;
        // Must be the last message raised, the thread's error number and the last message of the
        // check alone.
        int32_t code;
        // One entry is compared with the last parameter of the message, which for the syntax
        // failures is the text consumed so far: "A INT= 1 & & B INT= 2" reports "A INT= 1 & ". Two
        // entries are compared with the whole parameter list, such as the bad value and then the
        // text.
        std::vector<std::string> params;  // empty: not compared
    } cases[] = {
        {"", zrr::E_INVALID_ARG, {}},
        {"A INT=1", zrr::E_INVALID_RULES_OPERATOR, {"A INT=1"}},
        {"AINT= 1", zrr::E_INVALID_RULES_OPERATOR, {}},
        {"A FOO 1", zrr::E_INVALID_RULES_OPERATOR, {}},
        {"A INT= 1 & B", zrr::E_MISSING_RULES_OPERATOR, {"A INT= 1 & B"}},
        {"MAX_INT(ITEM[*]) INT> 5", zrr::E_MISSING_RULES_OPERATOR, {"MAX_INT(ITEM[*]"}},
        {"A INT=", zrr::E_MISSING_COMPARE_VALUE, {}},
        {"A INT=   ", zrr::E_MISSING_COMPARE_VALUE, {}},
        {"A F2FINT=", zrr::E_MISSING_COMPARE_VALUE, {}},
        {"A INT= 1 & B ", zrr::E_MISSING_COMPARE_VALUE, {}},
        {"A INT= 1 2", zrr::E_TRAILING_CHARACTERS, {"A INT= 1 2"}},
        {"A INT= 1 )", zrr::E_UNBALANCED_PARENTHESES, {"A INT= 1 )"}},
        {"(A INT= 1", zrr::E_UNBALANCED_PARENTHESES, {"(A INT= 1"}},
        {"A INT= 1 & (B INT= 2", zrr::E_UNBALANCED_PARENTHESES, {"A INT= 1 & (B INT= 2"}},
        {deep, zrr::E_UNBALANCED_PARENTHESES, {std::string(257, '(')}},
        {std::string(16384, '('), zrr::E_UNBALANCED_PARENTHESES, {std::string(257, '(')}},
        {"A INT= 1 &", zrr::E_MISSING_OPERAND, {"A INT= 1 &"}},
        {"A INT= 1 & & B INT= 2", zrr::E_MISSING_OPERAND, {"A INT= 1 & "}},
        {"()", zrr::E_MISSING_OPERAND, {"("}},
        {"A INT= 1 | !", zrr::E_MISSING_OPERAND, {"A INT= 1 | !"}},
        {"A STRING= ''", zrr::E_EMPTY_STRING_COMPARE, {}},
        {"A STRING= \"\"", zrr::E_EMPTY_STRING_COMPARE, {}},
        {"A STRING= 'x", zrr::E_UNBALANCED_QUOTES, {}},
        {"'A INT= 1", zrr::E_UNBALANCED_QUOTES, {}},
        {"A INT= x", zrr::E_INVALID_INT_VALUE, {"x", "A INT= x"}},
        // A left operand is checked once its operator is consumed, a right one after its text.
        {"A INT= x & B INT= 1", zrr::E_INVALID_INT_VALUE, {"x", "A INT= x & "}},
        {"B INT= 1 & A INT= x & (C", zrr::E_INVALID_INT_VALUE, {"x", "B INT= 1 & A INT= x "}},
        {"A INT= 2147483648", zrr::E_INT_VALUE_RANGE, {}},
        {"A FLOAT= 123", zrr::E_FLOAT_NEEDS_DECIMAL, {}},
        {"A FLOAT= 1.2.3", zrr::E_INVALID_FLOAT_VALUE, {}},
        {"A STRING= '" + std::string(65, 'x') + "'", zrr::E_VALUE_TOO_LONG, {}},
        {"A DATE= 20240230000000", zrr::E_INVALID_DAY, {}},
        {"ITEM[*] INT<> 5", zrr::E_SIBLING_OPERATION, {}},
        {"\"PRICE[CODE[*] STRING> 'X']\" INT= 1", zrr::E_SIBLING_OPERATION, {}},
        {"A[*] F2FINT= B[*]", zrr::E_ALL_INSTANCES_COMPARE, {}},
        {"'MAX_INT(ITEM[*])' STRING= 'X'", zrr::E_DATA_TYPE_MISMATCH, {}},
        {"ITEM[] INT= 1", zrr::E_INVALID_INSTANCE, {}},
        {"'MAX_INT(ITEM)' INT= 1", zrr::E_INVALID_INSTANCE, {}},
        {"\"PRICE[CODE[1] STRING= 'X']\" INT= 1", zrr::E_INVALID_INSTANCE, {}},
        {"'MAX_INT()' INT= 1", zrr::E_FUNCTION_MISSING_FIELD, {}},
        {"'PRICE[SUM_INT(QTY[*])]' INT= 1", zrr::E_SIBLING_FUNCTION, {}},
        // The operand's quotes end before X, which is no white space.
        {"'PRICE[CODE[*] STRING= 'X']' INT= 1", zrr::E_MISSING_RULES_OPERATOR, {}},
        // Operands that could be stored but never written back.
        {"'SUBSTRING(NAME[*],0,3)' STRING= 'a'", zrr::E_INVALID_FUNCTION_GROUP, {}},
        {std::string(121, 'F') + " INT= 1", zrr::E_OPERAND_TOO_LONG, {}},
        // A step that fails without a message of its own.
        {"!!(A INT= 1)", zrr::E_ARG_PARSE, {}},
    };
    // Taken once before the loop: since no row may write, the same picture must hold after each of
    // them.
    const std::string before = snapshot();
    for (const Case& c : cases) {
        // Cut to 80 characters because some rows are thousands of characters long and would swamp
        // a failure report.
        SCOPED_TRACE(c.text.substr(0, 80));
        qorv::testing::Messages messages;
        // Without this the error number left by the preceding row could make the comparison below
        // pass by accident.
        ZRClearError();
        EXPECT_EQ(0, parse(c.text));
        ASSERT_FALSE(messages.Empty());
        // The last code is taken because a failure may raise more than one message; the full list
        // is printed on a mismatch.
        EXPECT_EQ(c.code, messages.Codes().back()) << ::testing::PrintToString(messages.Codes());
        EXPECT_EQ(c.code, ZRGetErrorNo());
        if (!c.params.empty()) {
            const std::vector<std::string> got = parsertest::params(messages, c.code);
            if (c.params.size() == 1)
                EXPECT_EQ(c.params[0], got.empty() ? std::string("<none>") : got.back());
            else
                EXPECT_EQ(c.params, got);
        }
        // Rows such as "A INT= 1 & B" have a complete first comparison before the fault, so this
        // proves that writing does not begin while the text is still being read.
        EXPECT_EQ(before, snapshot());
        // The check alone fails the same way.
        qorv::testing::Messages checked;
        ZRRMRuleParser checker(1, 1, 1, &store(), QORV::UTIK::I18NEncoding());
        EXPECT_EQ(0, checker.Check(c.text.c_str()));
        // Zero stands for no message at all, since back() on an empty vector is undefined; no row
        // expects 0, so that case fails the comparison.
        EXPECT_EQ(c.code, checked.Codes().empty() ? 0 : checked.Codes().back());
    }
    // A well-formed text passes the check and nothing is written.
    {
        qorv::testing::Messages messages;
        ZRRMRuleParser checker(1, 1, 1, &store(), QORV::UTIK::I18NEncoding());
        // Takes the check through a group in parentheses, a quoted string and an operand with a
        // sibling condition, the forms that the failing rows above break.
        EXPECT_EQ(1, checker.Check("A INT= 1 & (B STRING= 'x' | \"PRICE[CODE[*] STRING= 'X']\" INT> 2)"));
        EXPECT_TRUE(messages.Empty());
        EXPECT_EQ(before, snapshot());
    }
    // A null text like an empty one.
    qorv::testing::Messages messages;
    ZRRMRuleParser parser(1, 1, 1, &store(), QORV::UTIK::I18NEncoding());
    EXPECT_EQ(0, parser.Parse(nullptr));
    EXPECT_EQ(std::vector<int>{zrr::E_INVALID_ARG}, messages.Codes());
    // The parser object keeps the code as well, so a caller can ask it without going through the
    // message list.
    EXPECT_EQ(zrr::E_INVALID_ARG, parser.GetErrorCode());
}

// A database failure while the rows are written leaves what was written to the caller's transaction.
TEST_P(RuleParser, AFailedInsertKeepsTheEarlierRowsUntilTheRollback) {
    makeGTR();
    // Set up before the transaction starts, so that the rollback below concerns the parser's rows
    // and not this refusal. The condition already holds for the first argument, which is why the
    // argument table stays empty.
    ASSERT_GE(qorv::testing::refuseRows(session(), "ZRR_ARG", "INSERT", "NEW.SEQ_NUM > 0"), 0)
        << qorv::testing::lastError(session());
    // The caller opens and ends the transaction; the parser is expected to do neither, even when
    // it fails halfway.
    ASSERT_EQ(1, session().beginTransaction());
    {
        qorv::testing::Messages messages;
        EXPECT_EQ(0, parse("A INT= 1 & B INT= 2"));
        // The database failure is reported first and the parser's own message, that the argument
        // could not be inserted, follows it.
        EXPECT_EQ(std::vector<int>({zrr::E_DB_ERROR, zrr::E_ARG_INSERT}), messages.Codes());
        // Field and operation are written before the argument that refers to them, so those of A
        // are present when its argument is refused.
        EXPECT_EQ(1, countRows("ZRR_FLD", "FLD_NAME = 'A'"));
        // "B INT= 2" would need an operation of its own. A count of 1 shows that the parser
        // stopped at the first refusal and did not go on to B.
        EXPECT_EQ(1, countRows("ZRR_OPERATION", "APP_ID = 1 AND MSG_ID = 1"));
        EXPECT_EQ(0, countRows("ZRR_ARG"));
    }
    ASSERT_EQ(1, session().rollbackTransaction());
    // Gone with the rollback, so the rows seen above were still part of the open transaction and
    // had not been committed by the parser.
    EXPECT_EQ(0, countRows("ZRR_FLD", "FLD_NAME = 'A'"));
    EXPECT_EQ(0, countRows("ZRR_OPERATION"));
}

TEST_P(RuleParser, TheFieldNamePassSplitsAnOperand) {
    // Built with zero ids and without a rule set: splitting the names works on the operand text
    // alone in these cases.
    ZRRMRuleParser parser(0, 0, 0, &store(), QORV::UTIK::I18NEncoding());
    struct Case {
        std::string operand;
        int result;
        const char* field;
        // "untouched" is the text put into both buffers before the call. It shows which outputs
        // are written: "ITEM[2]" sets the field and leaves the sibling alone, and the failing
        // "ITEM[X]" leaves both.
        const char* sibling;
        int32_t code;
    } cases[] = {
        {"PRICE[CODE[*] STRING= 'X']", 1, "PRICE", "CODE", 0},
        {"PRICE[MAX_INT(QTY[*])]", 1, "PRICE", "QTY", 0},
        {"ITEM[2]", 1, "ITEM", "untouched", 0},
        {"ITEM[X]", 0, "untouched", "untouched", zrr::E_INVALID_INSTANCE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operand);
        qorv::testing::Messages messages;
        char field[560] = "untouched";
        char sibling[560] = "untouched";
        EXPECT_EQ(c.result, parser.GetOperandFieldNames(c.operand.c_str(), field, sibling));
        EXPECT_STREQ(c.field, field);
        EXPECT_STREQ(c.sibling, sibling);
        // A successful split must raise no message; a failed one raises exactly one, and the
        // parser object reports the same code.
        if (c.code != 0) {
            EXPECT_EQ(std::vector<int>{c.code}, messages.Codes());
            EXPECT_EQ(c.code, parser.GetErrorCode());
        } else {
            EXPECT_TRUE(messages.Empty());
        }
    }
    // Heap buffers of exactly 560 bytes: a longer name is cut, never written past them.
    const std::string longName(600, 'A');
    auto field = std::make_unique<char[]>(560);
    auto sibling = std::make_unique<char[]>(560);
    EXPECT_EQ(1, parser.GetOperandFieldNames(longName.c_str(), field.get(), sibling.get()));
    // 559 characters and the terminator fill the 560 bytes exactly. The call still returns 1, so a
    // caller gets no sign that the name was cut.
    EXPECT_EQ(std::string(559, 'A'), std::string(field.get()));
    const std::string longSibling = "P[" + longName + "[*] STRING= 'X']";
    // The long name now stands in the sibling position, inside the brackets of field P, to show
    // that the second buffer has the same limit.
    EXPECT_EQ(1, parser.GetOperandFieldNames(longSibling.c_str(), field.get(), sibling.get()));
    EXPECT_EQ(std::string(559, 'A'), std::string(sibling.get()));
}

TEST_P(RuleParser, TheTraceShowsSplitsNamesAndGroups) {
    makeGTR();
    ZRRMRuleParser parser(1, 1, 1, &store(), QORV::UTIK::I18NEncoding());
    // Tracing belongs to the parser object and is set before Parse; the second parser below never
    // turns it on.
    parser.SetDebug(1);
    ::testing::internal::CaptureStdout();
    // The result is kept and checked after the capture has ended, since an ASSERT failing in
    // between would return with stdout still captured.
    const int result = parser.Parse(kE10);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(1, result);
    // Each fragment is searched for separately in the whole output, so neither their order nor the
    // text between them is fixed. The last two show the groups of the expression: "&" needing 2 at
    // the top, and "|" needing 1 below it.
    for (const char* line : {"TermPrime:  & (CCY", "ExprPrime:  | CCY", "  FieldName1 :     AMOUNT\n",
                             "  FieldName1 :     CCY\n", "  FieldName2/Val : USD\n", "  FieldName2/Val : EUR\n",
                             "  OperatorType:    3\n", "FullField1: AMOUNT\n", "FullField1: CCY\n", "fld_name:  AMOUNT",
                             "group 1 & 2 parent 0\n", "group 2 | 1 parent 1\n"})
        EXPECT_NE(std::string::npos, out.find(line)) << line << "\n" << out;
    // Off, nothing is written.
    makeRule(1, 1, 2, "R2");
    // Parses the same text for a second rule, so the missing output comes from the setting and not
    // from a different path through the expression.
    ZRRMRuleParser quiet(1, 1, 2, &store(), QORV::UTIK::I18NEncoding());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(1, quiet.Parse(kE10));
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
}

}  // namespace
