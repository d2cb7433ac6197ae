// The scoring plan: which rules an evaluation counts, and that counting them gives the hits.
#include "scoringplan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rulebasetestsupport.h"
#include "rulestestsupport.h"
#include "scoring.h"

using namespace rulestest;

namespace {

constexpr int kIntEqual = 2;     // "INT="
constexpr int kIntNotEqual = 7;  // "INT<>"
constexpr int kRules = 50;

// Rule n: A <> n and B = n. A nearly always differs; B rarely matches.
RuleBaseRows NearlyAlwaysAndRarely() {
    RuleBaseRows rows;
    rows.operations = {{1, "A", kIntNotEqual}, {2, "B", kIntEqual}};
    for (int n = 1; n <= kRules; ++n) {
        rows.rules.push_back({n, 2, "R" + std::to_string(n)});
        rows.booleans.push_back({n, 1, "&", 2, 0});
        rows.arguments.push_back({n, 1, std::to_string(n), n, " ", 1});
        rows.arguments.push_back({n, 2, std::to_string(n), n, " ", 1});
    }
    std::stable_sort(rows.arguments.begin(), rows.arguments.end(),
                     [](const ArgumentRow& a, const ArgumentRow& b) { return a.operationId < b.operationId; });
    return rows;
}

std::vector<int> Hits(RulesObj& base) {
    std::vector<int> ids;
    while (RULE* rule = base.gethitrule()) ids.push_back(rule->ruleId);
    return ids;
}

struct Case {
    int a;
    int b;
    std::vector<int> hits;
    size_t counted;  // rules whose groups the plan counted
};

TEST(ScoringPlan, AMemberThatNearlyAlwaysHoldsDoesNotGetItsRuleCounted) {
    LoadedRuleBase engine(NearlyAlwaysAndRarely());
    ASSERT_EQ(engine.base.load(), 1);
    const Case cases[] = {
        {100, 100, {}, 0},  // every A <> n holds, no B = n
        {100, 7, {7}, 1},   // B = 7 and A <> 7
        {7, 7, {}, 0},      // B = 7 marks the rule, but A <> 7, looked at then, did not hold
        {3, 100, {}, 0},
    };
    for (const Case& c : cases) {
        FakeFieldSource message;
        message.Add("A", static_cast<int32_t>(c.a));
        message.Add("B", static_cast<int32_t>(c.b));
        ASSERT_EQ(engine.base.eval(&message, "en_US"), 1);
        EXPECT_EQ(Hits(engine.base), c.hits) << "A " << c.a << ", B " << c.b;
        const ScoringPlan* plan = engine.base.GetCurrentPlan();
        ASSERT_NE(plan, nullptr);
        EXPECT_EQ(plan->UnitCount(), static_cast<size_t>(kRules));
        EXPECT_EQ(plan->MarkedCount(), c.counted) << "A " << c.a << ", B " << c.b;
    }
}

TEST(ScoringPlan, TheLiteralOrderOfWorkLeavesThePlanAside) {
    LoadedRuleBase engine(NearlyAlwaysAndRarely());
    ASSERT_EQ(engine.base.load(), 1);
    FakeFieldSource message;
    message.Add("A", static_cast<int32_t>(100));
    message.Add("B", static_cast<int32_t>(7));
    SetLiteralRuleEvaluation(true);
    const int result = engine.base.eval(&message, "en_US");
    SetLiteralRuleEvaluation(false);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(Hits(engine.base), std::vector<int>{7});
    EXPECT_EQ(engine.base.GetCurrentPlan(), nullptr);
}

}  // namespace
