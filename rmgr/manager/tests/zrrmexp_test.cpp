// The expression worker: a rule's text stored and parsed, removed, read back, and rebuilt from the
// parsed form into a text that parses back to the same rows.
#include <memory>
#include <string>
#include <vector>

#include "ruleparsertest.h"
#include "testing/exprref.h"
#include "testing/rmgrfixtures.h"
#include "zrrmexp.h"

namespace {

using qorv::testing::Messages;

class RuleExpression : public parsertest::RuleParserTest {
  protected:
    void SetUp() override {
        RuleParserTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        makeGTR();
        makeRule(1, 1, 2, "R2");
    }

    ZRRExp key(const std::string& rule = "R") { return qorv::testing::expKey("G", "T", rule); }

    std::string read(const std::string& rule = "R") {
        auto data = qorv::testing::expData();
        const ZRRExp k = key(rule);
        ZRRMExp expression(&store());
        EXPECT_EQ(1, expression.Read(&k, data.get()));
        return data->expText;
    }

    // The check's sequence: the text rows go, the rebuilt text is stored; the rebuilt text is returned.
    int refresh(std::string* text, const std::string& rule = "R") {
        const ZRRExp k = key(rule);
        ZRRMExp expression(&store());
        auto data = qorv::testing::expData();
        std::memset(static_cast<void*>(data.get()), 0, sizeof *data);
        if (expression.DeleteText(&k) == 0) return 0;
        if (expression.Rebuild(&k, data.get()) == 0) return 0;
        if (expression.StoreText(&k, data.get()) == 0) return 0;
        *text = data->expText;
        // The store keeps texts without their trailing blanks.
        std::string stored = *text;
        while (!stored.empty() && stored.back() == ' ') stored.pop_back();
        EXPECT_EQ(stored, read(rule));
        return 1;
    }

    // The rows of a rule apart from ids.
    std::string form(int32_t rule) { return groups(1, 1, rule) + "\n" + arguments(1, 1, rule); }
};
QORV_DB_TEST_BACKENDS(RuleExpression);

TEST_P(RuleExpression, RebuiltTextsCarryTheWholeOperandAndTheNesting) {
    struct Case {
        const char* text;
        const char* rebuilt;
    };
    const Case cases[] = {
        {"A INT= 1", "\"A\" INT= 1"},
        {"AMOUNT INT> 100 & (CCY STRING= 'USD' | CCY STRING= 'EUR')",
         "\"AMOUNT\" INT> 100 & (\"CCY\" STRING= \"USD\" | \"CCY\" STRING= \"EUR\")"},
        {"A INT= 1 & (B INT= 2 | C INT= 3 & D INT= 4) | E INT= 5",
         "(\"A\" INT= 1 & (\"B\" INT= 2 | (\"C\" INT= 3 & \"D\" INT= 4))) | \"E\" INT= 5"},
        {"ITEM[2] INT= 5", "\"ITEM[2]\" INT= 5"},
        {"ITEM[*] INT> 5", "\"ITEM[*]\" INT> 5"},
        {"'MAX_INT(ITEM[*])' INT> 5", "\"MAX_INT(ITEM[*])\" INT> 5"},
        {"\"PRICE[CODE[*] STRING= 'X']\" INT> 5", "\"PRICE[CODE[*] STRING= 'X']\" INT> 5"},
        {"A F2FINT= B", "\"A\" F2FINT= \"B\""},
        {"A STRING= 'a\"b'", "\"A\" STRING= 'a\"b'"},
        {"A EXIST", "\"A\" EXIST "},
        {"A FLOAT= .75", "\"A\" FLOAT= 0.75"},
        {"A DATE> 20240101000000", "\"A\" DATE> 20240101000000"},
        // A value kept by the implied function as it was written is written so again.
        {"ITEM[*] INT= 05", "\"ITEM[*]\" INT= 05"},
        {"ITEM[*] INT> +5", "\"ITEM[*]\" INT> +5"},
        {"A INT= 05", "\"A\" INT= 5"},
        // The plain-field form, byte for byte as it always was.
        {"A INT= 1 & (B STRING= 'x' | C DATE> 20240101000000)",
         "\"A\" INT= 1 & (\"B\" STRING= \"x\" | \"C\" DATE> 20240101000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(1, session().beginTransaction());
        ASSERT_EQ(1, parse(c.text));
        std::string text;
        ASSERT_EQ(1, refresh(&text));
        EXPECT_EQ(c.rebuilt, text);
        ASSERT_EQ(1, parse(text, 1, 1, 2));
        EXPECT_EQ(form(1), form(2));
        EXPECT_EQ("", invariants());
        ASSERT_EQ(1, session().rollbackTransaction());
    }
}

// Every stored form of the parser's table, and generated expressions, rebuild to a fixpoint.
TEST_P(RuleExpression, EveryRebuiltTextParsesBackToTheSameRows) {
    std::vector<std::string> texts = {
        "A INT= 1",
        "A INT= 1 & B INT= 2 & C INT= 3",
        "A INT= 1 | B INT= 2 | C INT= 3",
        "A INT= 1 | B INT= 2 & C INT= 3",
        "A INT= 1 & B INT= 2 | C INT= 3",
        "(A INT= 1 | B INT= 2) & C INT= 3",
        "A INT= 1 | (B INT= 2 | C INT= 3) & D INT= 4",
        "A INT= 1 | (B INT= 2 & C INT= 3) | D INT= 4 & E INT= 5",
        "A INT= 1 | ((B INT= 2 & C INT= 3)) & D INT= 4",
        "AMOUNT INT> 100 & (CCY STRING= 'USD' | CCY STRING= 'EUR')",
        "!A INT= 1",
        "(A INT= 1)",
        "((A INT= 1))",
        "A EXIST",
        "A EXIST 5",
        "A STRING= 'x y'",
        "A STRING= \"it's\"",
        "A FLOAT= -0.5",
        "A DATE> 20240101000000",
        "ITEM[*] INT> 5",
        "ITEM[*] INT<= 5",
        "ITEM[*] INT= 5",
        "ITEM[*] STRING_TRIM> 'X'",
        "'MAX_INT(ITEM[*])' INT> 5",
        "'COUNT(ITEM[*])' INT> 2",
        "A[*] F2FINT> B[*]",
        "\"PRICE[CODE[*] STRING= 'X']\" INT> 5",
        "'PRICE[MAX_INT(QTY[*])]' INT> 5",
        "'SUBSTRING(NAME[1],0,3)' STRING= 'a,b'",
        "A INT= 1 & (B INT= 2 | C INT= 3 & D INT= 4) | E INT= 5",
    };
    qorv::testing::ExpressionGenerator generator(20261216);
    const int generated = isPostgres() ? 100 : 300;
    for (int i = 0; i < generated; ++i) texts.push_back(generator.Next());
    ASSERT_EQ(1, session().beginTransaction());
    int32_t rule = 2;
    for (const std::string& source : texts) {
        SCOPED_TRACE(source);
        const int32_t first = ++rule, second = ++rule;
        makeRule(1, 1, first, "S" + std::to_string(first));
        makeRule(1, 1, second, "S" + std::to_string(second));
        ASSERT_EQ(1, parse(source, 1, 1, first));
        std::string text;
        Messages messages;
        ASSERT_EQ(1, refresh(&text, "S" + std::to_string(first))) << ::testing::PrintToString(messages.Codes());
        ASSERT_EQ(1, parse(text, 1, 1, second)) << text;
        EXPECT_EQ(form(first), form(second)) << text;
    }
    EXPECT_EQ("", invariants());
    ASSERT_EQ(1, session().rollbackTransaction());
}

TEST_P(RuleExpression, TextsAndParsedFormsGoTogether) {
    ZRRMExp expression(&store());
    const ZRRExp k = key();
    // An empty text is no text and parses nothing.
    auto empty = qorv::testing::expData("");
    EXPECT_EQ(1, expression.Add(&k, empty.get()));
    EXPECT_EQ(0, countRows("ZRR_EXP"));
    EXPECT_EQ("", groups() + arguments());

    // Long texts are cut into chunks of the quoted form and read back unchanged.
    std::string quoted;
    while (quoted.size() < 290) quoted += "F STRING= 'x\"y' & ";
    quoted += "G STRING= \"it's\"";
    const std::string blanks = "A STRING= '\"q\" r'" + std::string(130, ' ') + "& B INT= 1";
    for (const std::string& text : {quoted, blanks}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(1, expression.Remove(&k));
        auto data = qorv::testing::expData(text);
        ASSERT_EQ(1, expression.Add(&k, data.get()));
        EXPECT_EQ(text, read());
        EXPECT_EQ(0, queryInt("SELECT COUNT(*) FROM ZRR_EXP WHERE LENGTH(EXP_DATA) > 120"));
    }
    EXPECT_EQ("", invariants());

    // A rule with arguments takes no second text; Remove takes both forms away.
    auto again = qorv::testing::expData("C INT= 3");
    {
        Messages messages;
        EXPECT_EQ(0, expression.Add(&k, again.get()));
        EXPECT_EQ((std::vector<std::string>{"G", "T", "R"}),
                  parsertest::params(messages, zrr::E_USE_UPDATE_EXPRESSION));
    }
    ASSERT_EQ(1, expression.Remove(&k));
    EXPECT_EQ("", read());
    EXPECT_EQ("", groups() + arguments());
    EXPECT_EQ(0, queryInt("SELECT ARG_CNT FROM ZRR_RULE WHERE RULE_ID = 1"));
    EXPECT_EQ("", invariants());

    // A text that does not parse stays stored until the caller rolls back.
    ASSERT_EQ(1, session().beginTransaction());
    auto bad = qorv::testing::expData("A INT= 1 & B");
    EXPECT_EQ(0, expression.Add(&k, bad.get()));
    EXPECT_EQ("A INT= 1 & B", read());
    ASSERT_EQ(1, session().rollbackTransaction());
    EXPECT_EQ("", read());
}

// Rows made by hand: field A (instance -1) under INT= 0 on operation 1, shared by the arguments.
class RebuiltRows : public RuleExpression {
  protected:
    void handMade(int arguments, const std::string& field = "A", int32_t value = 0) {
        using namespace qorv::testing;
        ASSERT_EQ(1, insertRulesField(session(), 1, field, 1));
        ASSERT_EQ(1, insertRulesFieldInstance(session(), 1, 1, -1, 1));
        ASSERT_EQ(1, insertRulesOperation(session(), 1, 1, 1, 2, 1, 0));
        for (int j = 1; j <= arguments; ++j) ASSERT_EQ(1, insertRulesArg(session(), 1, 1, 1, j, 1));
        ASSERT_EQ(arguments, exec("UPDATE ZRR_ARG SET WHOLE_NUM_PART = ?", {value}));
        ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET REF_CNT = ?", {arguments}));
        ASSERT_EQ(1, exec("UPDATE ZRR_RULE SET ARG_CNT = ? WHERE RULE_ID = 1", {arguments}));
    }

    // Rebuild into a record that holds "x"; the code posted and what the record holds afterwards.
    std::string failure(int32_t* code) {
        const ZRRExp k = key();
        auto data = qorv::testing::expData("x");
        Messages messages;
        ZRRMExp expression(&store());
        EXPECT_EQ(0, expression.Rebuild(&k, data.get()));
        const std::vector<int> codes = messages.Codes();
        *code = codes.empty() ? 0 : codes.back();
        return data->expText;
    }
};
QORV_DB_TEST_BACKENDS(RebuiltRows);

TEST_P(RebuiltRows, OneArgumentWithoutGroupStandsAlone) {
    handMade(1, "A", 7);
    const ZRRExp k = key();
    auto data = qorv::testing::expData();
    ZRRMExp expression(&store());
    ASSERT_EQ(1, expression.Rebuild(&k, data.get()));
    EXPECT_STREQ("\"A\" INT= 7", data->expText);
}

TEST_P(RebuiltRows, GroupsThatDoNotNestFailWithACode) {
    int32_t code = 0;
    handMade(2);
    // Two arguments and no group: no separator between them.
    EXPECT_EQ("x\"A\" INT= 0", failure(&code));
    EXPECT_EQ(zrr::E_UNBALANCED_PARENTHESES, code);

    // A group whose parent is itself; a parent outside the groups.
    ASSERT_EQ(1, qorv::testing::insertRulesBoolean(session(), 1, 1, 1, 1, "&", 2, 1));
    ASSERT_EQ(2, exec("UPDATE ZRR_ARG SET BOOLEAN_SEQ_NUM = 1"));
    EXPECT_EQ("x", failure(&code));
    EXPECT_EQ(zrr::E_UNBALANCED_PARENTHESES, code);
    ASSERT_EQ(1, exec("UPDATE ZRR_BOOLEAN SET PARNT_SEQ_NUM = 7"));
    EXPECT_EQ("x", failure(&code));
    EXPECT_EQ(zrr::E_UNBALANCED_PARENTHESES, code);
    // A group that took in no argument gets no parentheses.
    ASSERT_EQ(1, exec("UPDATE ZRR_BOOLEAN SET PARNT_SEQ_NUM = 0"));
    ASSERT_EQ(1, qorv::testing::insertRulesBoolean(session(), 1, 1, 1, 2, "|", 2, 1));
    const ZRRExp k = key();
    auto data = qorv::testing::expData();
    ZRRMExp expression(&store());
    ASSERT_EQ(1, expression.Rebuild(&k, data.get()));
    EXPECT_STREQ("\"A\" INT= 0 & \"A\" INT= 0", data->expText);
}

TEST_P(RebuiltRows, ATextLongerThanTheFieldAppendsNothing) {
    handMade(120, std::string(120, 'F'));
    ASSERT_EQ(1, qorv::testing::insertRulesBoolean(session(), 1, 1, 1, 1, "&", 120, 0));
    ASSERT_EQ(120, exec("UPDATE ZRR_ARG SET BOOLEAN_SEQ_NUM = 1, WHOLE_NUM_PART = 2000000000"));
    int32_t code = 0;
    Messages messages;
    EXPECT_EQ("x", failure(&code));
    EXPECT_EQ(zrr::E_INVALID_ARG, code);
}

TEST_P(RebuiltRows, AnOperandWithoutItsFunctionRowIsNoText) {
    handMade(1);
    ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET FLD_FUNC_ID1 = 99"));
    int32_t code = 0;
    EXPECT_EQ("x", failure(&code));
    EXPECT_EQ(zrr::E_NO_MORE_ARGS, code);
}

TEST_P(RebuiltRows, AValueWithBothQuotesCannotBeWritten) {
    handMade(1);
    ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET OPER_ID = 8"));
    ASSERT_EQ(1, exec("UPDATE ZRR_ARG SET ARG_VAL = 'a''\"b', ARG_VAL_LEN = 4"));
    int32_t code = 0;
    EXPECT_EQ("x", failure(&code));
    EXPECT_EQ(zrr::E_INVALID_ARG_SYNTAX, code);
}

// Parsed operands that the operand form cannot write so that they read back: the rebuild refuses them
// rather than store a text that parses to something else, and the stored text stays the caller's.
TEST_P(RuleExpression, OperandsThatDoNotReadBackAreNotRebuilt) {
    const char* texts[] = {
        // A bare sibling value ending in a quote would be written between single quotes.
        "\"PRICE[CODE[*] STRING= X']\" INT> 5",
    };
    for (const char* source : texts) {
        SCOPED_TRACE(source);
        ASSERT_EQ(1, session().beginTransaction());
        ASSERT_EQ(1, parse(source));
        const ZRRExp k = key();
        auto data = qorv::testing::expData("x");
        ZRRMExp expression(&store());
        Messages messages;
        EXPECT_EQ(0, expression.Rebuild(&k, data.get()));
        EXPECT_EQ(zrr::E_INVALID_ARG_SYNTAX, messages.Codes().empty() ? 0 : messages.Codes().back());
        EXPECT_STREQ("x", data->expText);
        ASSERT_EQ(1, session().rollbackTransaction());
    }
}

// The invariants include the stored texts: a text that gives other rows than the rule's is reported.
TEST_P(RuleExpression, StoredTextsMustGiveTheRulesRows) {
    ASSERT_EQ(1, parse("A INT= 1 & B INT= 2"));
    ASSERT_EQ(1, qorv::testing::insertRulesExp(session(), 1, 1, 1, 1, "A INT= 1 & B INT= 2"));
    EXPECT_EQ("", invariants());
    ASSERT_EQ(1, exec("UPDATE ZRR_EXP SET EXP_DATA = 'A INT= 1 | B INT= 2'"));
    EXPECT_NE(std::string::npos, invariants().find("other rows"));
    ASSERT_EQ(1, session().beginTransaction());
    EXPECT_NE(std::string::npos, invariants().find("other rows"));
    ASSERT_EQ(1, session().rollbackTransaction());
}

TEST_P(RuleExpression, FieldNamesOfAnOperand) {
    ZRRMExp expression(&store());
    char operand[] = "PRICE[CODE[*] STRING= 'X']";
    char field[ZRR_FUNC_TEXT_SIZE] = {}, sibling[ZRR_FUNC_TEXT_SIZE] = {};
    ASSERT_EQ(1, expression.GetFieldNames(operand, field, sibling));
    EXPECT_STREQ("PRICE", field);
    EXPECT_STREQ("CODE", sibling);
}

}  // namespace
