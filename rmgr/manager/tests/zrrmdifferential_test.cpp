// The meaning of stored rows against a reference: random well-formed expressions, each parsed into a
// rule of its own, must hit for exactly the truth assignments for which the text is true.
#include <string>
#include <vector>

#include "ruleparsertest.h"
#include "testing/exprref.h"

namespace {

class ExpressionMeaning : public parsertest::RuleParserTest {};
QORV_DB_TEST_BACKENDS(ExpressionMeaning);

TEST_P(ExpressionMeaning, StoredRowsAgreeWithTheReferenceForEveryAssignment) {
    constexpr uint32_t kSeed = 20261215;
    const int count = isPostgres() ? 300 : 2000;
    makeRuleSet(1);
    // One transaction for the whole run: the rows are the test's alone, and SQLite writes faster so.
    ASSERT_EQ(1, session().beginTransaction());
    qorv::testing::ExpressionGenerator generator(kSeed);
    int checked = 0;
    for (int32_t rule = 1; rule <= count; ++rule) {
        const std::string text = generator.Next();
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", expression " + std::to_string(rule) + ": " + text);
        makeRule(1, 1, rule, "R" + std::to_string(rule));
        qorv::testing::Messages messages;
        ASSERT_EQ(1, parse(text, 1, 1, rule)) << ::testing::PrintToString(messages.Codes());
        qorv::testing::ReferenceExpression reference;
        ASSERT_TRUE(reference.Read(text));
        std::vector<qorv::testing::BooleanRow> groups;
        std::vector<qorv::testing::ArgumentRow> arguments;
        qorv::testing::LoadRuleRows(session(), 1, 1, rule, groups, arguments);
        ASSERT_EQ(static_cast<size_t>(reference.Arguments()), arguments.size());
        for (uint64_t truth = 0; truth < (uint64_t{1} << arguments.size()); ++truth) {
            ASSERT_EQ(reference.Evaluate(truth), qorv::testing::EvaluateRows(groups, arguments, truth))
                << "assignment " << truth;
            ++checked;
        }
        if (rule % 100 == 0 || rule == count) {
            ASSERT_EQ("", invariants());
        }
    }
    EXPECT_GT(checked, count);
    ASSERT_EQ(1, session().rollbackTransaction());
}

// The evaluators themselves, on texts whose meaning is known.
TEST(ExpressionReference, EvaluatesTheGrammar) {
    qorv::testing::ReferenceExpression reference;
    ASSERT_TRUE(reference.Read("A INT= 1 | (B INT= 2 & C INT= 3) | D INT= 4 & E INT= 5"));
    ASSERT_EQ(5, reference.Arguments());
    EXPECT_TRUE(reference.Evaluate(0b00110));   // B and C
    EXPECT_TRUE(reference.Evaluate(0b00001));   // A
    EXPECT_FALSE(reference.Evaluate(0b01010));  // B and D
    ASSERT_TRUE(reference.Read("!(X STRING= 'a)|&' & Y EXIST)"));
    EXPECT_EQ(2, reference.Arguments());
    EXPECT_TRUE(reference.Evaluate(0b11));
    EXPECT_FALSE(reference.Evaluate(0b01));
    EXPECT_FALSE(reference.Read("(A INT= 1"));
    EXPECT_FALSE(reference.Read("A INT= 1 &"));

    // The rows the state machine of old gave E8: group 2 under group 3 (which needs two members).
    using qorv::testing::BooleanRow;
    using qorv::testing::ArgumentRow;
    const std::vector<ArgumentRow> args = {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}};
    const std::vector<BooleanRow> tree = {{1, '|', 1, 0}, {2, '&', 2, 1}, {3, '&', 2, 1}};
    const std::vector<BooleanRow> machine = {{1, '|', 1, 0}, {2, '&', 2, 3}, {3, '&', 2, 1}};
    EXPECT_TRUE(qorv::testing::EvaluateRows(tree, args, 0b00110));
    EXPECT_FALSE(qorv::testing::EvaluateRows(machine, args, 0b00110));
    EXPECT_TRUE(qorv::testing::EvaluateRows({}, {{1, 0}}, 1));
    EXPECT_FALSE(qorv::testing::EvaluateRows({}, {{1, 0}}, 0));
}

}  // namespace

namespace {

// The invariant queries see each kind of broken state the later writers could leave.
class Invariants : public parsertest::RuleParserTest {};
QORV_DB_TEST_BACKENDS(Invariants);

TEST_P(Invariants, EachBrokenStateIsReported) {
    makeGTR();
    ASSERT_EQ(1, parse("A INT= 1 | B INT= 2 & C INT= 3"));
    ASSERT_EQ("", invariants());
    const struct {
        const char* breakIt;
        const char* repair;
        const char* reported;
    } cases[] = {
        {"UPDATE ZRR_OPERATION SET REF_CNT = 5 WHERE OPERN_ID = 1", "UPDATE ZRR_OPERATION SET REF_CNT = 1 WHERE OPERN_ID = 1",
         "operation 1/1/1 REF_CNT 5, argument rows 1"},
        {"UPDATE ZRR_FLD SET REF_CNT = 2 WHERE FLD_NAME = 'A'", "UPDATE ZRR_FLD SET REF_CNT = 1 WHERE FLD_NAME = 'A'",
         "REF_CNT 2, references 1"},
        {"UPDATE ZRR_RULE SET ARG_CNT = 2", "UPDATE ZRR_RULE SET ARG_CNT = 3", "ARG_CNT 2, argument rows 3"},
        {"UPDATE ZRR_ARG SET SEQ_NUM = 7 WHERE SEQ_NUM = 3", "UPDATE ZRR_ARG SET SEQ_NUM = 3 WHERE SEQ_NUM = 7",
         "arguments are not numbered 1..3"},
        {"UPDATE ZRR_BOOLEAN SET PARNT_SEQ_NUM = 2 WHERE BOOLEAN_SEQ_NUM = 1",
         "UPDATE ZRR_BOOLEAN SET PARNT_SEQ_NUM = 0 WHERE BOOLEAN_SEQ_NUM = 1", "is in a cycle"},
        {"UPDATE ZRR_BOOLEAN SET ARG_CNT = 2 WHERE BOOLEAN_SEQ_NUM = 1",
         "UPDATE ZRR_BOOLEAN SET ARG_CNT = 1 WHERE BOOLEAN_SEQ_NUM = 1", "group 1 ARG_CNT 2, expected 1"},
        {"UPDATE ZRR_BOOLEAN SET ARG_CNT = 3 WHERE BOOLEAN_SEQ_NUM = 2",
         "UPDATE ZRR_BOOLEAN SET ARG_CNT = 2 WHERE BOOLEAN_SEQ_NUM = 2", "group 2 ARG_CNT 3, expected 2"},
        {"UPDATE ZRR_ARG SET BOOLEAN_SEQ_NUM = 0 WHERE SEQ_NUM = 1",
         "UPDATE ZRR_ARG SET BOOLEAN_SEQ_NUM = 1 WHERE SEQ_NUM = 1", "argument 1 in group 0"},
        {"UPDATE ZRR_ARG SET OPERN_ID = 9 WHERE SEQ_NUM = 1", "UPDATE ZRR_ARG SET OPERN_ID = 1 WHERE SEQ_NUM = 1",
         "names no operation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.breakIt);
        ASSERT_GE(exec(c.breakIt), 1);
        const std::string report = invariants();
        EXPECT_NE(std::string::npos, report.find(c.reported)) << report;
        ASSERT_GE(exec(c.repair), 1);
        ASSERT_EQ("", invariants());
    }
}

}  // namespace
