// Argument rows becoming sorted, typed compare values with their rules and groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <random>

#include "rulestestsupport.h"

using namespace rulestest;

namespace {

// v starts at 0, so a value that getValue does not store reads as 0 rather than as garbage.
int32_t IntValue(const StaticValueArgument* argument) {
    int32_t v = 0;
    argument->GetValue()->getValue(v);
    return v;
}

// Ids come back in stored order with repeats kept, so comparing the result checks the order in
// which rules were attached as well as which ones.
std::vector<int> RuleIdsOf(const Argument* argument) {
    std::vector<int> ids;
    for (int i = 0; i < argument->GetRuleCount(); ++i) ids.push_back(argument->GetRule(i)->getRuleId());
    return ids;
}

// Supplies rules 1 to 9 to the tests. An operation made in a test body is destroyed before the
// fixture's rules, whose Rule objects its arguments refer to.
class ArgumentRows : public ::testing::Test {
  protected:
    void SetUp() override { AddRules(rules, {1, 2, 3, 4, 5, 6, 7, 8, 9}); }
    // AddArgument takes writable text, hence the local copy of the literal; that copy and the
    // empty decimal part last only for this call. A sequence of 0 attaches the rule itself, any
    // other names one of the rule's boolean groups.
    int Add(Operation& op, int ruleId, const char* text, int64_t whole, int sequence = 0) {
        std::string t = text;
        char decimal[] = "";
        return op.AddArgument(ruleId, t.data(), whole, decimal, rules, 0, sequence, nullptr, nullptr);
    }
    RuleArray rules{1, true};
};

// The 10 has to go in front of the 20 already stored, and the second 20 must find the first
// instead of becoming a third entry. A merged row still returns 1.
TEST_F(ArgumentRows, EqualValuesMergeAndOrderAscends) {
    auto op = MakeOperation(2, {"AMT"});  // INT=
    EXPECT_EQ(Add(*op, 5, "", 20), 1);
    EXPECT_EQ(Add(*op, 7, "", 10), 1);
    EXPECT_EQ(Add(*op, 9, "", 20), 1);
    const ArgumentList& list = op->GetArgumentList();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(op->GetArgumentCount(), 2);
    EXPECT_EQ(IntValue(list.At(0)), 10);
    EXPECT_EQ(RuleIdsOf(list.At(0)), (std::vector<int>{7}));
    EXPECT_EQ(IntValue(list.At(1)), 20);
    EXPECT_EQ(RuleIdsOf(list.At(1)), (std::vector<int>{5, 9}));
}

TEST_F(ArgumentRows, IntTakesTheWholePartNotTheText) {
    auto op = MakeOperation(2, {"AMT"});
    Add(*op, 1, "99", 20);
    Add(*op, 2, "x", int64_t{1} << 31);  // the low 32 bits, as stored
    const ArgumentList& list = op->GetArgumentList();
    ASSERT_EQ(list.Count(), 2);
    // 2^31 is 2147483648, one more than an int32_t holds; its low 32 bits read as signed give
    // -2147483648, so the row added second comes first.
    EXPECT_EQ(IntValue(list.At(0)), INT32_MIN);
    EXPECT_EQ(IntValue(list.At(1)), 20);
}

// Two rows with different texts and numbers still share one argument. It is kept apart from the
// sorted list, so GetArgumentCount is 1 while the list is empty.
TEST_F(ArgumentRows, ValueLessOperatorsCollectRowsInOneArgument) {
    for (int operatorId : {0, 1, 104, 105}) {
        auto op = MakeOperation(operatorId, {"AMT"});
        Add(*op, 1, "whatever", 3);
        Add(*op, 2, "", 0);
        EXPECT_EQ(op->GetArgumentList().Count(), 0) << operatorId;
        ASSERT_NE(op->GetValueLessArgument(), nullptr) << operatorId;
        EXPECT_EQ(RuleIdsOf(op->GetValueLessArgument()), (std::vector<int>{1, 2}));
        EXPECT_EQ(op->GetArgumentCount(), 1);
    }
    // With a field on both sides the row's text "x" is no compare value either: the row
    // contributes its rule and makes no list entry.
    auto f2f = MakeOperation(24, {"A"}, {"B"});
    Add(*f2f, 3, "x", 0);
    ASSERT_NE(f2f->GetValueLessArgument(), nullptr);
    EXPECT_EQ(f2f->GetArgumentList().Count(), 0);
}

// The stored text keeps its blanks, so "AB" can only match because trimming happens for the
// compare. "ABC" and "A" miss, which shows that trailing blanks are ignored but a mere prefix is
// not enough.
TEST_F(ArgumentRows, StringTrimKeepsTextAndMatchesTrimmedField) {
    auto op = MakeOperation(106, {"NAME"});  // STRING_TRIM=
    Add(*op, 4, "AB  ", 0);
    ASSERT_EQ(op->GetArgumentList().Count(), 1);
    const StaticValueArgument* argument = op->GetArgumentList().At(0);
    EXPECT_EQ(TextOf(argument->GetValue()), "AB  ");
    EXPECT_FALSE(argument->GetValue()->isCaseSensitive());
    EXPECT_NE(argument->GetFilter(), nullptr);
    EXPECT_NE(argument->GetFilter(), op->GetValueFilter());  // its own clone

    struct Case {
        const char* field;
        std::vector<int> hits;
    } cases[] = {{"AB", {4}}, {"ab", {4}}, {"AB     ", {4}}, {"ABC", {}}, {"A", {}}};
    // Arguments and rules remember the pass in which they were hit and outlive the board made for
    // each case. A fresh number per evaluation keeps the hit of one field text from counting for
    // the next.
    uint32_t pass = 0;
    for (const Case& c : cases) {
        FakeFieldSource source;
        source.Add("NAME", c.field);
        RFieldList fields;
        fields.setFieldValueContainer(&source);
        CScoreBoard board;
        // The 1 means that the evaluation succeeded, not that something hit: the two missing texts
        // return it too.
        EXPECT_EQ(op->eval(board, fields, ++pass), 1) << c.field;
        EXPECT_EQ(HitRuleIds(board), c.hits) << c.field;
    }
}

// std::shuffle may give another order with another standard library, so the expectations hold for
// whatever order the seven distinct values arrive in.
TEST_F(ArgumentRows, RandomInsertsStayAscendingThroughGrowth) {
    std::vector<int> values{40, 10, 70, 30, 60, 20, 50};
    std::mt19937 random(7);
    std::shuffle(values.begin(), values.end(), random);
    auto op = MakeOperation(2, {"AMT"});
    std::vector<int> capacities;
    for (int v : values) {
        Add(*op, 1, "", v);
        capacities.push_back(op->GetArgumentList().Capacity());
    }
    // A full list grows from n to 2n + 1 places: the second insert takes it from 1 to 3, the
    // fourth from 3 to 7, and the seventh still fits.
    EXPECT_EQ(capacities, (std::vector<int>{1, 3, 3, 7, 7, 7, 7}));
    const ArgumentList& list = op->GetArgumentList();
    ASSERT_EQ(list.Count(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(IntValue(list.At(i)), 10 * (i + 1));
}

// Rows in any order: the list ascends, and each value keeps the rules of all its rows in row order.
TEST_F(ArgumentRows, ShuffledRowsWithRepeatsMergeInRowOrder) {
    for (unsigned seed : {1u, 2u, 3u}) {
        std::vector<std::pair<int, int>> rows;  // value, rule id
        // 7 and 40 share no factor, so 120 rows give each of the 40 values exactly three times,
        // under three different rules. Value 0 comes from i = 0, 40 and 80, with rules 1, 5 and 9,
        // so a wrong merge order shows.
        for (int i = 0; i < 120; ++i) rows.emplace_back((i * 7) % 40, 1 + i % 9);
        std::mt19937 random(seed);
        std::shuffle(rows.begin(), rows.end(), random);
        // The map iterates by ascending value, which is the order the list must have, while its
        // vectors collect rule ids in the shuffled row order.
        std::map<int, std::vector<int>> expected;
        auto op = MakeOperation(2, {"AMT"});
        for (auto [value, rule] : rows) {
            ASSERT_EQ(Add(*op, rule, "", value), 1);
            expected[value].push_back(rule);
        }
        const ArgumentList& list = op->GetArgumentList();
        ASSERT_EQ(list.Count(), static_cast<int>(expected.size())) << seed;
        int i = 0;
        // Here rules is the expected id vector and hides the fixture's rule array.
        for (const auto& [value, rules] : expected) {
            EXPECT_EQ(IntValue(list.At(i)), value) << seed;
            EXPECT_EQ(RuleIdsOf(list.At(i)), rules) << seed << " " << value;
            ++i;
        }
    }
}

// The ids lie beyond the last rule, below zero and on the empty slot. The rows still succeed and
// create the value 10, which then has no rule to hit.
TEST_F(ArgumentRows, UnknownRuleIdIsIgnoredButCounted) {
    auto op = MakeOperation(2, {"AMT"});
    EXPECT_EQ(Add(*op, 500, "", 10), 1);
    EXPECT_EQ(Add(*op, -1, "", 10), 1);
    EXPECT_EQ(Add(*op, 0, "", 10), 1);  // slot 0 holds no rule
    ASSERT_EQ(op->GetArgumentList().Count(), 1);
    EXPECT_EQ(op->GetArgumentList().At(0)->GetRuleCount(), 0);
}

TEST_F(ArgumentRows, BooleanSequenceJoinsTheGroupNotTheRule) {
    char text[] = "AND";
    // The group must exist before the rows that name it, since a row whose group the rule lacks is
    // linked to nothing, as with 8 below. Position 3 is rule 3 because slot 0 is empty.
    rules.At(3)->AddBooleanOperatorGroup(3, new BooleanOperator(text, 1, 3, 1, 3));
    auto op = MakeOperation(2, {"AMT"});
    Add(*op, 3, "", 10, 3);
    Add(*op, 3, "", 10, 8);  // the rule has no group 8
    const StaticValueArgument* argument = op->GetArgumentList().At(0);
    EXPECT_EQ(argument->GetRuleCount(), 0);
    ASSERT_EQ(argument->GetBooleanOperatorCount(), 1);
    EXPECT_EQ(argument->GetBooleanOperator(0), rules.At(3)->getBooleanOperator(3));
}

// A row equal to an earlier one that arrives after a smaller value hands over its groups as well as
// its rules, and an operation searched straight after such rows finds them in order.
TEST_F(ArgumentRows, OutOfOrderRowsHandOverGroupsAndAreSearchable) {
    char text[] = "AND";
    rules.At(3)->AddBooleanOperatorGroup(3, new BooleanOperator(text, 1, 3, 1, 3));
    auto op = MakeOperation(2, {"AMT"});
    // The first 20 is stored before the 10 arrives, so the last two rows must be merged into an
    // entry that is no longer at the front.
    Add(*op, 3, "", 20, 3);
    Add(*op, 1, "", 10);
    Add(*op, 2, "", 20);
    Add(*op, 3, "", 20, 3);
    FakeFieldSource source;
    source.Add("AMT", 20);
    RFieldList fields;
    fields.setFieldValueContainer(&source);
    CScoreBoard board;
    // Evaluation comes before the first GetArgumentList call, so the search cannot rely on that
    // call to put the rows in order.
    EXPECT_EQ(op->eval(board, fields, 1), 1);
    // Rule 1 belongs to the value 10. Rule 3 is reached only through its group, and that does not
    // make it hit here.
    EXPECT_EQ(HitRuleIds(board), (std::vector<int>{2}));

    const ArgumentList& list = op->GetArgumentList();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(IntValue(list.At(0)), 10);
    const StaticValueArgument* twenty = list.At(1);
    EXPECT_EQ(RuleIdsOf(twenty), (std::vector<int>{2}));
    // Group 3 was named by two rows and is kept twice: merging does not drop repeated groups, so
    // both rows count.
    ASSERT_EQ(twenty->GetBooleanOperatorCount(), 2);
    EXPECT_EQ(twenty->GetBooleanOperator(0), rules.At(3)->getBooleanOperator(3));
    EXPECT_EQ(twenty->GetBooleanOperator(1), rules.At(3)->getBooleanOperator(3));
}

TEST_F(ArgumentRows, RefusedRows) {
    // One capture serves all three cases, so each looks for a code of its own.
    CodeCapture capture;
    auto failed = MakeOperation(2, {""});
    EXPECT_EQ(Add(*failed, 1, "", 10), 0);
    EXPECT_TRUE(capture.Has(-2034));

    auto noType = MakeOperation(15, {"AMT"});  // no data type, not a value-less operator
    EXPECT_EQ(Add(*noType, 1, "", 10), 0);
    EXPECT_TRUE(capture.Has(-2057));

    auto date = MakeOperation(68, {"D"});  // DATE=
    EXPECT_EQ(Add(*date, 1, "not a date", 0), 0);
    EXPECT_TRUE(capture.Has(-2063));
}

TEST_F(ArgumentRows, TypedValuesPerDataType) {
    auto date = MakeOperation(68, {"D"});
    // 2024 is a leap year, so February 29 is a valid date.
    ASSERT_EQ(Add(*date, 1, "2024-02-29", 0), 1);
    EXPECT_EQ(date->GetArgumentList().At(0)->GetValue()->getDataType(), QORV::XDO::ZRDO_EXTENDED);

    auto number = MakeOperation(34, {"F"});  // FLOAT=
    std::string text = "ignored";
    char decimal[] = "5";
    // The number is built from the whole part 10 and the decimal digits "5", giving 10.5 whatever
    // the text says. The second, equal row then merges with the first.
    ASSERT_EQ(number->AddArgument(1, text.data(), 10, decimal, rules, 0, 0, nullptr, nullptr), 1);
    ASSERT_EQ(number->AddArgument(2, text.data(), 10, decimal, rules, 0, 0, nullptr, nullptr), 1);
    ASSERT_EQ(number->GetArgumentList().Count(), 1);
    EXPECT_EQ(TextOf(number->GetArgumentList().At(0)->GetValue()), "10.5");

    auto cs = MakeOperation(56, {"S"});  // CSSTRING=
    Add(*cs, 1, "abc", 0);
    Add(*cs, 2, "ABC", 0);
    EXPECT_EQ(cs->GetArgumentList().Count(), 2);  // case-sensitive values differ
}

}  // namespace

namespace {

// Pass counters are 64-bit: a hit 2^32 passes ago is not a hit of this pass.
TEST(PassCounters, AHitFromTwoToTheThirtyTwoPassesAgoIsStale) {
    RuleArray rules{1, true};
    AddRules(rules, {1});
    Argument argument;
    argument.AddRule(1, rules, 0, 0);
    CScoreBoard board;
    const uint64_t then = 7;
    // 7 + 2^32 is 4294967303, whose low 32 bits are again 7: a pass number cut to 32 bits anywhere
    // on the way would make the old hit look current.
    const uint64_t now = then + (uint64_t{1} << 32);
    // Scoring the argument marks both the argument and, through it, rule 1 with the pass, so both
    // are checked below.
    argument.Score(board, then);
    EXPECT_EQ(1, argument.IsHit(then));
    EXPECT_EQ(0, argument.IsHit(now));
    Rule* rule = rules.At(1);
    ASSERT_NE(nullptr, rule);
    EXPECT_EQ(1, rule->IsTrue(then));
    EXPECT_EQ(0, rule->IsTrue(now));
}

}  // namespace
