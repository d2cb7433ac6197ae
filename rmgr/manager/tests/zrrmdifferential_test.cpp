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
