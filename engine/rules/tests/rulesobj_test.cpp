// The rule base object: feeding rows, evaluating messages, reading the results, copies and reloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <thread>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "rulebasetestsupport.h"
#include "rulestestsupport.h"
#include "xrengine/rules_results.h"

using namespace rulestest;

namespace {

// The lookup result is dereferenced at once, so the name must be one that GetContext knows.
const QORV::UTIK::I18NEncodingContext& Latin1() {
    return *QORV::UTIK::I18NEncoding::GetContext("ISO-8859-1");
}

// A message of integer and text fields.
struct Field {
    // An empty text marks the field as an integer; otherwise the text is used and the number is
    // ignored.
    std::string name;
    int32_t number = 0;
    std::string text;
};

// The choice between number and text is made per field: Amount(150) is added as the integer 150,
// Ccy("USD") as a text. A field with an empty text cannot be expressed this way, as it would be
// added as the number 0.
std::unique_ptr<FakeFieldSource> Message(const std::vector<Field>& fields) {
    auto source = std::make_unique<FakeFieldSource>();
    for (const Field& f : fields) {
        if (f.text.empty())
            source->Add(f.name, f.number);
        else
            source->Add(f.name, f.text.c_str());
    }
    return source;
}

Field Amount(int32_t value) {
    return {"AMOUNT", value, ""};
}
Field Ccy(const char* value) {
    return {"CCY", 0, value};
}
Field Ctry(const char* value) {
    return {"CTRY", 0, value};
}

using RuleList = std::vector<std::pair<int, std::string>>;

// Reads the hit cursor to its null end, after which the cursor starts over, so a second call
// returns the same rules. Names are copied into strings, so the list stays usable after the next
// evaluation.
RuleList HitRules(RulesObj& base) {
    RuleList rules;
    while (RULE* r = base.gethitrule()) rules.emplace_back(r->ruleId, r->ruleName);
    return rules;
}

// Reads the rules that were not hit. Unlike the hit cursor, this one stays at its end: once it has
// been drained, further reads give null until the next evaluation.
RuleList NoHitRules(RulesObj& base) {
    RuleList rules;
    while (RULE* r = base.getnohitrule()) rules.emplace_back(r->ruleId, r->ruleName);
    return rules;
}

// One getsubscription result together with the options that getopt gave for it, copied out so that
// it does not depend on the rule base's own storage.
struct ActionRead {
    int subscriptionId;
    std::string action;
    std::string subscription;
    std::vector<std::tuple<int, std::string, std::string>> options;
};

// getopt reads the options belonging to the last getsubscription result, so the inner loop has to
// drain them before the outer loop moves on.
std::vector<ActionRead> Subscriptions(RulesObj& base) {
    std::vector<ActionRead> read;
    while (SUBSCRIPTION* s = base.getsubscription()) {
        ActionRead a{s->subscriptionId, s->actionName, s->subscriptionName, {}};
        while (OPTIONPAIR* o = base.getopt()) a.options.emplace_back(o->optionSeq, o->optionName, o->optionValue);
        read.push_back(std::move(a));
    }
    return read;
}

// ---- Feeding

TEST(RuleBaseFeeding, RulesAreStoredAtTheirIdsAndARepeatedRowDuringALoadChangesNothing) {
    RulesObj base(1, 1, "G", "T", nullptr, Latin1());
    // The trailing blanks are cut when the rule is stored, which the name check below shows.
    char three[] = "THREE  ";
    char ten[] = "TEN";
    EXPECT_EQ(base.AddRule(3, 1, three), 1);
    EXPECT_EQ(base.AddRule(10, 2, ten), 1);
    const RuleArray& rules = base.GetRules();
    // Ids index the array directly. The highest id here is 10, and a capacity of at least 12 keeps
    // the loop over 0 to 11 within the array.
    EXPECT_GE(rules.Capacity(), 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(rules.At(i) != nullptr, i == 3 || i == 10) << i;
    EXPECT_STREQ(rules.At(3)->getname(), "THREE");

    // The repeated row differs in name and in argument count, 5 instead of 1. It is still answered
    // with 1, but the first row's values stay and the count of rules remains 2.
    char other[] = "OTHER";
    EXPECT_EQ(base.AddRule(3, 5, other), 1);
    EXPECT_STREQ(rules.At(3)->getname(), "THREE");
    EXPECT_EQ(rules.At(3)->getArgumentCount(), 1);
    EXPECT_EQ(rules.Count(), 2);
}

// Such a row is answered with 1 like a stored one, so the return value does not show that it was
// dropped. kMaxIndex itself is already outside the range, and the array must not grow for a
// refused id.
TEST(RuleBaseFeeding, RuleIdsTheArrayCannotIndexStoreNothing) {
    for (int id : {-1, INT_MIN, NSparseArray<Rule, 1>::kMaxIndex, NSparseArray<Rule, 1>::kMaxIndex + 7, INT_MAX}) {
        // A new rule base for each id, so the count and capacity checked below result from that id
        // alone.
        RulesObj base(1, 1, "G", "T", nullptr, Latin1());
        char name[] = "R";
        EXPECT_EQ(base.AddRule(id, 1, name), 1) << id;
        EXPECT_EQ(base.GetRules().Count(), 0) << id;
        EXPECT_LE(base.GetRules().Capacity(), 2) << id;
    }
}

TEST(RuleBaseFeeding, BooleanRowsNeedTheirRule) {
    RulesObj base(1, 1, "G", "T", nullptr, Latin1());
    char name[] = "R";
    base.AddRule(1, 1, name);
    char text[] = "&";
    // Rules 5 and -3 do not exist. Their rows are answered with 1 and dropped, and rule 1 does not
    // receive them.
    EXPECT_EQ(base.AddBooleanOperator(5, 1, text, 2, 0), 1);
    EXPECT_EQ(base.AddBooleanOperator(-3, 1, text, 2, 0), 1);
    EXPECT_EQ(base.GetRules().At(1)->getBooleanOperatorCount(), 0);
    // A row of a stored rule answers its sequence number.
    EXPECT_EQ(base.AddBooleanOperator(1, 2, text, 2, 1), 2);
    EXPECT_EQ(base.GetRules().At(1)->getBooleanOperatorCount(), 1);
}

TEST(RuleBaseFeeding, ASubscriptionOfTwoRulesIsMadeOnceAndLinkedFromBoth) {
    RulesObj base(1, 1, "G", "T", nullptr, Latin1());
    char a[] = "A";
    char b[] = "B";
    base.AddRule(4, 1, a);
    base.AddRule(7, 1, b);
    char s1[] = "S1";
    char s1again[] = "S1";
    // The rows arrive for rule 7 first and rule 4 second, yet the subscription lists 4 before 7
    // below. The second row finds S1 already made and adds only its rule.
    EXPECT_EQ(base.AddSubsList(7, 1, s1), 1);
    EXPECT_EQ(base.AddSubsList(4, 1, s1again), 1);
    EXPECT_EQ(base.GetSubscriptions().Count(), 1);
    const Subscription* subscription = base.GetSubscriptions().At(1);
    ASSERT_NE(subscription, nullptr);
    ASSERT_EQ(subscription->GetRuleIds().Count(), 2);
    EXPECT_EQ(subscription->GetRuleIds().At(0)->intget(), 4);
    EXPECT_EQ(subscription->GetRuleIds().At(1)->intget(), 7);
    // The relation is held on both sides: the subscription lists its rule ids, and each rule holds
    // a link with the subscription id. Reloads have to keep the two in step.
    for (int rule : {4, 7}) {
        ASSERT_EQ(base.GetRules().At(rule)->getLinkCount(), 1);
        EXPECT_EQ(base.GetRules().At(rule)->getLink(0), 1);
    }
}

// Ids below 1 are refused with -2037, and an id too large for the array, here 1 << 24 = 16777216,
// with -2038. The refusal must come before anything is stored, so neither the rule's links nor the
// subscription array may change.
TEST(RuleBaseFeeding, RefusedSubscriptionAndSizeRows) {
    struct Case {
        const char* name;
        int subscriptionId;
        int code;
    } cases[] = {{"zero", 0, -2037}, {"negative", -4, -2037}, {"beyond_the_array", 1 << 24, -2038}};
    for (const Case& c : cases) {
        RulesObj base(1, 1, "G", "T", nullptr, Latin1());
        char rule[] = "R";
        base.AddRule(1, 1, rule);
        CodeCapture capture;
        char name[] = "S";
        EXPECT_EQ(base.AddSubsList(1, c.subscriptionId, name), 0) << c.name;
        EXPECT_TRUE(capture.Has(c.code)) << c.name;
        EXPECT_EQ(base.GetRules().At(1)->getLinkCount(), 0) << c.name;
        EXPECT_EQ(base.GetSubscriptions().Count(), 0) << c.name;
    }

    RulesObj base(1, 1, "G", "T", nullptr, Latin1());
    CodeCapture capture;
    EXPECT_EQ(base.SetRuleSize(-1), 0);
    EXPECT_TRUE(capture.Has(-2024));
    EXPECT_EQ(base.SetOptSize(-1), 0);
    EXPECT_TRUE(capture.Has(-2023));
    // Size 5 gives a capacity of 6, since ids are used as indexes and id 5 needs slot 5. The
    // smaller size 3 that follows is accepted with 1.
    EXPECT_EQ(base.SetRuleSize(5), 4);
    EXPECT_EQ(base.GetRules().Capacity(), 6);
    EXPECT_EQ(base.SetRuleSize(3), 1);
}

// Id 0 is refused with 0. Ids 9 and 1 << 30 are positive but name no known subscription, so their
// rows are passed over with 1, and no subscription is made for them.
TEST(RuleBaseFeeding, ActionRowsOfUnknownSubscriptionsAreSkipped) {
    RulesObj base(1, 1, "G", "T", nullptr, Latin1());
    char act[] = "A";
    char opt[] = "O";
    char val[] = "V";
    EXPECT_EQ(base.AddSubscription(0, 1, act, 1, opt, val), 0);
    EXPECT_EQ(base.AddSubscription(9, 1, act, 1, opt, val), 1);
    EXPECT_EQ(base.AddSubscription(1 << 30, 1, act, 1, opt, val), 1);
    EXPECT_EQ(base.GetSubscriptions().Count(), 0);
}

TEST(RuleBaseFeeding, SessionAndNames) {
    RulesObj base(3, 4, "G", "T", nullptr, Latin1());
    // Starting at -1 shows that the call writes both ids: 3 and 4 when the names match, and 0 and
    // 0, not the old values, when they do not.
    int32_t app = -1;
    int32_t msg = -1;
    EXPECT_EQ(base.IsSameAppMsg("G", "T", app, msg), 1);
    EXPECT_EQ(std::make_pair(app, msg), std::make_pair(3, 4));
    EXPECT_EQ(base.IsSameAppMsg("G", "U", app, msg), 0);
    EXPECT_EQ(std::make_pair(app, msg), std::make_pair(0, 0));

    CodeCapture capture;
    // Loading needs a session; without one it fails with -2001.
    EXPECT_EQ(base.load(), 0);
    EXPECT_TRUE(capture.Has(-2001));
    EXPECT_EQ(base.setSession(nullptr), 0);
    qorv::testing::RecordingSession session("ZRSesSQLite");
    // Setting the session does not load anything, so IsLoaded still answers 0 afterwards.
    EXPECT_EQ(base.setSession(&session), 1);
    EXPECT_EQ(base.IsLoaded(), 0);
}

// ---- Loading and evaluating the fixture rule base

TEST(RuleBaseLoad, LoadsThroughTheSixLoadersOnce) {
    // The helper only prepares the rule base and its rows; each test calls load itself.
    LoadedRuleBase r;
    ASSERT_EQ(r.base.load(), 1);
    EXPECT_EQ(r.base.IsLoaded(), 1);
    EXPECT_EQ(r.base.GetRules().Count(), 2);
    EXPECT_EQ(r.base.GetOperationContainer().GetMasterArray().Count(), 3);
    EXPECT_EQ(r.base.GetOperationContainer().GetArgumentCache().size(), 4u);
    EXPECT_EQ(r.base.GetSubscriptions().Count(), 2);
    Rule* combo = r.base.GetRules().At(2);
    ASSERT_NE(combo->getBooleanOperator(2), nullptr);
    // Group 2 is nested under group 1, so completing group 2 counts toward group 1. That is how a
    // CTRY match combined with a CCY match can hit COMBO.
    EXPECT_EQ(combo->getBooleanOperator(2)->GetParent(), combo->getBooleanOperator(1));
    EXPECT_EQ(combo->getBooleanOperator(1)->GetArgumentTarget(), 0);

    // A loaded rule base does not read again.
    r.loader->rows().rules.push_back({5, 1, "LATE"});
    EXPECT_EQ(r.base.load(), 1);
    EXPECT_EQ(r.base.GetRules().Count(), 2);
}

TEST(RuleBaseLoad, AFailingLoaderLeavesTheRuleBaseNotLoaded) {
    RuleBaseRows rows = FixtureRuleBase();
    // Subscription id 0 is refused with -2037. The row sits in the subscription list, so the rules
    // are already stored when the load fails.
    rows.subsList.push_back({2, 0, "BAD"});
    LoadedRuleBase r(rows);
    CodeCapture capture;
    EXPECT_EQ(r.base.load(), 0);
    EXPECT_TRUE(capture.Has(-2037));
    EXPECT_EQ(r.base.IsLoaded(), 0);
    // What the earlier loaders stored stays.
    EXPECT_EQ(r.base.GetRules().Count(), 2);
}

// Gives each test its own loaded rule base. The message is held as a member, so the source of the
// last evaluation lives until the next Eval replaces it.
class FixtureEvaluation : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a loaded
    // rule base.
    void SetUp() override { ASSERT_EQ(r.base.load(), 1); }

    int Eval(const std::vector<Field>& fields, const char* locale = "en_US") {
        message = Message(fields);
        return r.base.eval(message.get(), locale);
    }

    LoadedRuleBase r;
    std::unique_ptr<FakeFieldSource> message;
};

TEST_F(FixtureEvaluation, ADirectHitReportsItsSubscriptionActionAndOptions) {
    ASSERT_EQ(Eval({Amount(150)}), 1);
    // Draining the hit rules does not use up the subscriptions: the two are read through separate
    // cursors.
    EXPECT_EQ(HitRules(r.base), (RuleList{{1, "BIG"}}));

    // This call also places the option cursor on S1, so the getopt calls below read S1's options.
    SUBSCRIPTION* s = r.base.getsubscription();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->subscriptionId, 1);
    EXPECT_STREQ(s->actionName, "ROUTE");
    EXPECT_STREQ(s->subscriptionName, "S1");
    OPTIONPAIR* o = r.base.getopt();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->optionSeq, 1);
    EXPECT_STREQ(o->optionName, "QUEUE");
    EXPECT_STREQ(o->optionValue, "Q.BIG");
    o = r.base.getopt();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->optionSeq, 2);
    EXPECT_STREQ(o->optionName, "PRIO");
    EXPECT_STREQ(o->optionValue, "1");
    // Asked twice because the option cursor has to stay at its end, where the hit cursor would
    // start over.
    EXPECT_EQ(r.base.getopt(), nullptr);
    EXPECT_EQ(r.base.getopt(), nullptr);
    EXPECT_EQ(r.base.getsubscription(), nullptr);
    EXPECT_EQ(NoHitRules(r.base), (RuleList{{2, "COMBO"}}));
}

// BIG is hit directly by a large enough AMOUNT. COMBO needs CCY USD in group 1 together with group
// 2, which either CTRY US or a high AMOUNT completes.
TEST_F(FixtureEvaluation, HitsOfDirectRulesAndOfBooleanGroups) {
    struct Case {
        const char* name;
        std::vector<Field> fields;
        RuleList hits;
        RuleList noHits;
    };
    // Amount 50 with USD and US hits COMBO through CTRY, and 2000 with USD hits it through AMOUNT.
    // USD alone or US alone completes only one part, so neither hits. With 2000, USD and US both
    // members of group 2 match, and COMBO is still listed once.
    const Case cases[] = {
        {"amount_150", {Amount(150)}, {{1, "BIG"}}, {{2, "COMBO"}}},
        {"group_2_completes_group_1", {Amount(50), Ccy("USD"), Ctry("US")}, {{2, "COMBO"}}, {{1, "BIG"}}},
        {"group_1_alone", {Ccy("USD")}, {}, {{1, "BIG"}, {2, "COMBO"}}},
        {"group_2_alone", {Amount(50), Ctry("US")}, {}, {{1, "BIG"}, {2, "COMBO"}}},
        {"both_direct_first", {Amount(2000), Ccy("USD")}, {{1, "BIG"}, {2, "COMBO"}}, {}},
        {"both_members_of_group_2", {Amount(2000), Ccy("USD"), Ctry("US")}, {{1, "BIG"}, {2, "COMBO"}}, {}},
        {"nothing", {Amount(50)}, {}, {{1, "BIG"}, {2, "COMBO"}}},
    };
    // One rule base for every case: each evaluation starts from empty results.
    for (const Case& c : cases) {
        ASSERT_EQ(Eval(c.fields), 1) << c.name;
        EXPECT_EQ(HitRules(r.base), c.hits) << c.name;
        EXPECT_EQ(NoHitRules(r.base), c.noHits) << c.name;
        // The cursor was drained just above and must not start over.
        EXPECT_EQ(r.base.getnohitrule(), nullptr) << c.name;
    }
}

TEST_F(FixtureEvaluation, NoHitsGiveNoSubscriptionsAndEveryRuleAsNotHit) {
    ASSERT_EQ(Eval({Amount(50)}), 1);
    EXPECT_EQ(r.base.gethitrule(), nullptr);
    // None of these readers needs a call before it: with no hits, getaction and getopt give null
    // even though getsubscription never selected anything.
    EXPECT_EQ(r.base.getsubscription(), nullptr);
    EXPECT_EQ(r.base.getaction(), nullptr);
    EXPECT_EQ(r.base.getopt(), nullptr);
    EXPECT_EQ(NoHitRules(r.base), (RuleList{{1, "BIG"}, {2, "COMBO"}}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.base.getnohitrule(), nullptr);

    RulesSubscriptionList list;
    // No hits is a success with an empty list; a return of 0 is kept for failures.
    EXPECT_EQ(GetSubscriptionList(&r.base, &list), 1);
    EXPECT_EQ(list.size(), 0);
}

// The null that ends the first reading resets the cursor, so the second reading finds both rules
// again without another evaluation.
TEST_F(FixtureEvaluation, HitRulesAreReadAgainAfterTheirEnd) {
    ASSERT_EQ(Eval({Amount(2000), Ccy("USD")}), 1);
    EXPECT_EQ(HitRules(r.base).size(), 2u);
    EXPECT_EQ(HitRules(r.base).size(), 2u);
}

TEST_F(FixtureEvaluation, TheSubscriptionListHoldsTheHeadlineResult) {
    ASSERT_EQ(Eval({Amount(150)}), 1);
    // Filled from the evaluation's subscription results, so it has to be called after a successful
    // eval.
    RulesSubscriptionList list;
    ASSERT_EQ(GetSubscriptionList(&r.base, &list), 1);
    ASSERT_EQ(list.size(), 1);
    RulesSubscription* subscription = list.getFirst();
    std::string text;
    subscription->getName(text);
    EXPECT_EQ(text, "S1");
    RulesActionList* actions = subscription->getActionList();
    ASSERT_EQ(actions->size(), 1);
    RulesAction* action = actions->getFirst();
    action->getName(text);
    EXPECT_EQ(text, "ROUTE");
    std::vector<std::pair<std::string, std::string>> options;
    // getFirst and getNext share a position held by the option list, and null ends the walk. The
    // options come in sequence order, QUEUE before PRIO.
    for (RulesOption* o = action->getOptionList()->getFirst(); o; o = action->getOptionList()->getNext()) {
        std::string name;
        std::string value;
        o->getName(name);
        o->getValue(value);
        options.emplace_back(name, value);
    }
    EXPECT_EQ(options, (std::vector<std::pair<std::string, std::string>>{{"QUEUE", "Q.BIG"}, {"PRIO", "1"}}));
    int id = 0;
    // The return value is a status; the id itself comes back through the argument.
    EXPECT_EQ(action->getId(id), QORV::UTIK::SF_SUCCESS);
    EXPECT_EQ(id, 1);
}

TEST_F(FixtureEvaluation, AnOptionWithoutTextsIsSkippedAndAnEmptyTextStopsTheFilling) {
    char action[] = "ROUTE";
    // Feeding accepts an option without name and value. It is left out when the list is filled, so
    // the action still shows its two original options and the call succeeds.
    ASSERT_EQ(r.base.AddSubscription(1, 1, action, 3, nullptr, nullptr), 1);
    ASSERT_EQ(Eval({Amount(150)}), 1);
    RulesSubscriptionList list;
    EXPECT_EQ(GetSubscriptionList(&r.base, &list), 1);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.getFirst()->getActionList()->getFirst()->getOptionList()->size(), 2);

    // An option value of blanks is kept empty; the setter refuses it, nothing is added after it.
    char blanks[] = "   ";
    char name[] = "EXTRA";
    ASSERT_EQ(r.base.AddSubscription(1, 1, action, 4, name, blanks), 1);
    // This message hits both rules, so S2 would follow S1. That makes it visible that filling
    // stops at S1's empty option.
    ASSERT_EQ(Eval({Amount(2000), Ccy("USD")}), 1);
    RulesSubscriptionList partial;
    // A failed call does not empty the list: S1 remains in it. Callers have to check the return
    // value, because the size alone does not tell a partial list from a complete one.
    EXPECT_EQ(GetSubscriptionList(&r.base, &partial), 0);
    EXPECT_EQ(partial.size(), 1);  // S2 came after the refused setter
    // Reading cannot be resumed after the failure: S2 is not handed out by the next call.
    EXPECT_EQ(r.base.getsubscription(), nullptr);
    EXPECT_EQ(GetSubscriptionList(nullptr, &partial), 0);
    EXPECT_EQ(GetSubscriptionList(&r.base, nullptr), 0);
}

TEST(RuleBaseResults, ASubscriptionLinkedByTwoHitRulesGivesItsActionsOnce) {
    RuleBaseRows rows = FixtureRuleBase();
    // S1 is linked from both rules and S2 from rule 2 only. If S1 were read once per hit rule, the
    // actions would be X, Y, X, Y, AUDIT instead of X, Y, AUDIT.
    rows.subsList = {{1, 1, "S1"}, {2, 1, "S1"}, {2, 2, "S2"}};
    rows.subscriptions = {{1, 1, "X", 1, "K", "1"}, {1, 2, "Y", 1, "K", "2"}, {2, 1, "AUDIT", 1, "LEVEL", "HIGH"}};
    LoadedRuleBase r(rows);
    ASSERT_EQ(r.base.load(), 1);
    auto message = Message({Amount(2000), Ccy("USD")});
    // The second pass shows that an evaluation forgets which subscriptions were already given;
    // otherwise S1's actions would be missing from it.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(r.base.eval(message.get(), "en_US"), 1);
        std::vector<std::string> actions;
        while (const char* a = r.base.getaction()) actions.emplace_back(a);
        EXPECT_EQ(actions, (std::vector<std::string>{"X", "Y", "AUDIT"})) << pass;
    }
    // The loop above drained the results, so the list needs a new evaluation to read from.
    ASSERT_EQ(r.base.eval(message.get(), "en_US"), 1);
    RulesSubscriptionList list;
    ASSERT_EQ(GetSubscriptionList(&r.base, &list), 1);
    ASSERT_EQ(list.size(), 2);
    // S1's two actions, X and Y, are gathered under one list entry.
    EXPECT_EQ(list.getFirst()->getActionList()->size(), 2);
}

// ---- Copies, failures and reloads

TEST_F(FixtureEvaluation, ACopyKeepsItsOwnResultsAndLocaleArray) {
    // A copy takes over the loaded state but not the evaluation state: its pass count starts at 0,
    // and its locale arrays are empty until its first evaluation makes one.
    RulesObj copy(r.base);
    EXPECT_EQ(copy.IsLoaded(), 1);
    EXPECT_EQ(copy.GetPass(), 0u);
    EXPECT_TRUE(copy.GetOperationContainer().GetLocaleArrays().empty());

    auto big = Message({Amount(150)});
    auto combo = Message({Amount(50), Ccy("USD"), Ctry("US")});
    // Both objects are evaluated before either is read. If they shared results, the copy's
    // evaluation would overwrite the BIG hit expected from the original.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(r.base.eval(big.get(), "en_US"), 1);
        ASSERT_EQ(copy.eval(combo.get(), "en_US"), 1);
        EXPECT_EQ(HitRules(r.base), (RuleList{{1, "BIG"}})) << round;
        RULE* hit = copy.gethitrule();
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(hit->ruleId, 2);
        // The copy scores its own rules.
        EXPECT_EQ(hit->ruleName, copy.GetRules().At(2)->getname());
        EXPECT_EQ(copy.gethitrule(), nullptr);
    }
    ASSERT_EQ(copy.GetOperationContainer().GetLocaleArrays().size(), 1u);
    // Both evaluated with the same locale, yet each holds its own array.
    EXPECT_NE(copy.GetOperationContainer().GetLocaleArrays().begin()->second.Get(),
              r.base.GetOperationContainer().GetLocaleArrays().begin()->second.Get());
    // Subscriptions are duplicated, not shared: the objects differ while the name is the same. A
    // reload in one rule base therefore does not pull them away from the other.
    EXPECT_NE(copy.GetSubscriptions().At(1), r.base.GetSubscriptions().At(1));
    EXPECT_STREQ(copy.GetSubscriptions().At(1)->GetName(), "S1");
}

TEST_F(FixtureEvaluation, AFailedEvaluationLeavesNoResults) {
    struct Case {
        const char* name;
        const char* locale;
        bool nullSource;
        int code;
    } cases[] = {{"unknown_locale", "xx_QQ", false, -2066}, {"no_field_source", "en_US", true, 0}};
    for (const Case& c : cases) {
        // A successful evaluation with two hits comes first, and the subscription cursor is moved
        // into its results. Without this, the null checks below would pass even if old results
        // were kept.
        ASSERT_EQ(Eval({Amount(2000), Ccy("USD")}), 1) << c.name;
        ASSERT_NE(r.base.getsubscription(), nullptr) << c.name;
        CodeCapture capture;
        auto again = Message({Amount(150)});
        EXPECT_EQ(r.base.eval(c.nullSource ? nullptr : again.get(), c.locale), 0) << c.name;
        // A code of 0 means that the case checks the return value and the cleared results, but no
        // particular message.
        if (c.code) {
            EXPECT_TRUE(capture.Has(c.code)) << c.name;
        }
        EXPECT_EQ(r.base.gethitrule(), nullptr) << c.name;
        EXPECT_EQ(r.base.getsubscription(), nullptr) << c.name;
        EXPECT_EQ(r.base.getaction(), nullptr) << c.name;
        EXPECT_EQ(r.base.getopt(), nullptr) << c.name;
        // After a failure even the rules not hit are gone, whereas a successful evaluation without
        // hits lists every rule here.
        EXPECT_EQ(r.base.getnohitrule(), nullptr) << c.name;
    }
}

TEST_F(FixtureEvaluation, ReloadsLeaveNoResultsReachingDiscardedObjects) {
    // The cursor stands on S1's options when S1 is replaced in place.
    r.loader->stored["S1"] = {1, {{1, 1, "ROUTE", 1, "QUEUE", "Q.NEW"}}, {1}};
    ASSERT_EQ(Eval({Amount(150)}), 1);
    ASSERT_NE(r.base.getsubscription(), nullptr);
    char s1[] = "S1";
    ASSERT_EQ(r.base.ReloadRuleComponent(RulesObj::RELOAD_SUBSCRIPTION, s1), 1);
    // Replacing S1 ends all reading of the earlier evaluation, hits and non-hits included, because
    // those results may point into the object that was discarded.
    EXPECT_EQ(r.base.getopt(), nullptr);
    EXPECT_EQ(r.base.getsubscription(), nullptr);
    EXPECT_EQ(r.base.gethitrule(), nullptr);
    EXPECT_EQ(r.base.getnohitrule(), nullptr);
    // The new options become visible through a new evaluation, not through the old cursors.
    ASSERT_EQ(Eval({Amount(150)}), 1);
    auto read = Subscriptions(r.base);
    ASSERT_EQ(read.size(), 1u);
    // PRIO is gone as well: the reload replaces the whole subscription with the stored rows and
    // does not merge them into the old one.
    EXPECT_EQ(read[0].options, (std::vector<std::tuple<int, std::string, std::string>>{{1, "QUEUE", "Q.NEW"}}));

    // A whole reload discards every rule and group the scoreboard held.
    ASSERT_EQ(Eval({Amount(2000), Ccy("USD")}), 1);
    ASSERT_NE(r.base.getsubscription(), nullptr);
    ASSERT_EQ(r.base.ReloadRuleComponent(RulesObj::RELOAD_ALL, nullptr), 1);
    // The pass count starts again at 0, as in a rule base that has not been evaluated.
    EXPECT_EQ(r.base.GetPass(), 0u);
    EXPECT_EQ(r.base.gethitrule(), nullptr);
    EXPECT_EQ(r.base.getopt(), nullptr);
    EXPECT_EQ(r.base.getsubscription(), nullptr);
    EXPECT_EQ(r.base.getnohitrule(), nullptr);
    ASSERT_EQ(Eval({Amount(2000), Ccy("USD")}), 1);
    EXPECT_EQ(HitRules(r.base), (RuleList{{1, "BIG"}, {2, "COMBO"}}));

    // A whole reload whose load fails leaves an empty, unloaded rule base.
    ASSERT_EQ(Eval({Amount(2000), Ccy("USD")}), 1);
    // Subscription id -1 makes the load step of the reload fail. The old rules were discarded
    // before that step, so there is nothing to fall back to.
    r.loader->rows().subsList.push_back({1, -1, "BAD"});
    CodeCapture capture;
    EXPECT_EQ(r.base.ReloadRuleComponent(RulesObj::RELOAD_ALL, nullptr), 0);
    EXPECT_EQ(r.base.IsLoaded(), 0);
    EXPECT_EQ(r.base.gethitrule(), nullptr);
    EXPECT_EQ(r.base.getsubscription(), nullptr);
}

TEST_F(FixtureEvaluation, AFieldReadAsANumberBeforeAWholeReloadIsReadAgainAfterIt) {
    // The same source object on both sides of the reload, its amount a text the compares read as a
    // number; the reload frees the operations and starts the evaluation count again.
    FakeFieldSource source;
    source.Add("AMOUNT", "2000");
    source.Add("CCY", "USD");
    ASSERT_EQ(r.base.eval(&source, "en_US"), 1);
    EXPECT_EQ(HitRules(r.base), (RuleList{{1, "BIG"}, {2, "COMBO"}}));
    ASSERT_EQ(r.base.ReloadRuleComponent(RulesObj::RELOAD_ALL, nullptr), 1);
    // Both evaluations are the first of their count. A converted number remembered by that count
    // alone would look current here, although it was made before the reload.
    ASSERT_EQ(r.base.eval(&source, "en_US"), 1);
    EXPECT_EQ(HitRules(r.base), (RuleList{{1, "BIG"}, {2, "COMBO"}}));
}

// Hands back one value object for every field, rewritten by each read.
class OneBufferSource : public FakeFieldSource {
  public:
    // Each found field is returned at the same address, and the value behind a pointer returned
    // earlier changes with it. A reader therefore cannot tell by the address which field it holds.
    // A missing field gives null and leaves the buffer as it was.
    const ZRDOData* GetField(char* name, int instance) override {
        const ZRDOData* found = FakeFieldSource::GetField(name, instance);
        if (!found) return nullptr;
        m_buffer = *found;
        return &m_buffer;
    }

  private:
    ZRDOData m_buffer;
};

TEST(RuleBaseEvaluation, ASourceReusingOneValueObjectIsReadAgainForEachField) {
    // The operations in id order read AMOUNT, CCY, then AMOUNT again.
    RuleBaseRows rows;
    rows.rules = {{1, 1, "LOW"}, {2, 1, "USD"}, {3, 1, "HIGH"}};
    // CCY stands between the two AMOUNT operations, so the shared buffer holds "USD" by the time
    // AMOUNT is needed again. A value remembered by its address would give the third operation the
    // wrong field.
    rows.operations = {{1, "AMOUNT", kIntGreater}, {2, "CCY", kStringEqual}, {3, "AMOUNT", 4 /* INT< */}};
    // Each row starts with the rule id and then the operation id: HIGH is AMOUNT > 100, USD is CCY
    // equal to "USD", and LOW is AMOUNT < 500.
    rows.arguments = {{3, 1, "100", 100, " ", 0}, {2, 2, "USD", 0, " ", 0}, {1, 3, "500", 500, " ", 0}};
    rows.subsList = {{1, 1, "S1"}};
    rows.subscriptions = {{1, 1, "ROUTE", 1, "QUEUE", "Q"}};
    LoadedRuleBase r(rows);
    ASSERT_EQ(r.base.load(), 1);
    struct Case {
        Field amount;
        std::vector<int> hits;
    };
    // 50 is below 500 but not above 100, giving LOW and USD. 200 satisfies both limits, giving all
    // three. 600 is above 100 but not below 500, giving USD and HIGH. The last case repeats 200 as
    // a text, which has to be converted to a number.
    const Case cases[] = {{Amount(50), {1, 2}}, {Amount(200), {1, 2, 3}}, {Amount(600), {2, 3}},
                          {{"AMOUNT", 0, "200"}, {1, 2, 3}}};
    for (const Case& c : cases) {
        OneBufferSource source;
        if (c.amount.text.empty())
            source.Add("AMOUNT", c.amount.number);
        else
            source.Add("AMOUNT", c.amount.text.c_str());
        source.Add("CCY", "USD");
        ASSERT_EQ(r.base.eval(&source, "en_US"), 1);
        std::vector<int> hits;
        for (const auto& hit : HitRules(r.base)) hits.push_back(hit.first);
        // The test is about which rules are hit, so their order is removed before comparing.
        std::sort(hits.begin(), hits.end());
        EXPECT_EQ(hits, c.hits) << c.amount.number << c.amount.text;
    }
}

TEST_F(FixtureEvaluation, ReloadComponentTypesAndNamesNotFound) {
    CodeCapture capture;
    char name[] = "ANY";
    // A component type the reload does not handle is answered with 0 and reported with -2052.
    EXPECT_EQ(r.base.ReloadRuleComponent(1, name), 0);
    EXPECT_TRUE(capture.Has(-2052));
    EXPECT_EQ(r.base.ReloadRuleComponent(3, name), 0);

    ASSERT_EQ(Eval({Amount(150)}), 1);
    char missing[] = "S9  ";
    // 2 means that the name is neither in the rule base nor in the store. It is distinct from 0, a
    // failure, and from 1, a change that was carried out.
    EXPECT_EQ(r.base.ReloadRuleComponent(RulesObj::RELOAD_SUBSCRIPTION, missing), 2);
    EXPECT_EQ(r.base.GetSubscriptions().Count(), 2);
    EXPECT_EQ(r.base.GetRules().At(1)->getLinkCount(), 1);
    // Nothing changed, so the results stay readable.
    EXPECT_EQ(HitRules(r.base), (RuleList{{1, "BIG"}}));

    // A failing read must not be taken for a subscription that is no longer stored. The call
    // answers 0 and S1 stays, whereas a missing S1 would be removed.
    r.loader->failSubscriptionRead = true;
    char s1[] = "S1";
    EXPECT_EQ(r.base.ReloadRuleComponent(RulesObj::RELOAD_SUBSCRIPTION, s1), 0);
    EXPECT_NE(r.base.GetSubscriptions().At(1), nullptr);
}

// Rules 4, 7 and 9 with S1 linked from 4 and 7.
RuleBaseRows ThreeRuleBase() {
    RuleBaseRows rows = FixtureRuleBase();
    rows.rules.insert(rows.rules.end(), {{4, 1, "R4"}, {7, 1, "R7"}, {9, 1, "R9"}});
    // The list is replaced, not extended, so rule 1 has no subscription here and rule 9 starts
    // without a link.
    rows.subsList = {{7, 1, "S1"}, {4, 1, "S1"}, {2, 2, "S2"}};
    return rows;
}

// Returns the subscription ids in the order the rule holds them. The rule must exist, since its
// pointer is used without a check.
std::vector<int> Links(const RulesObj& base, int ruleId) {
    std::vector<int> links;
    const Rule* rule = base.GetRules().At(ruleId);
    for (int i = 0; i < rule->getLinkCount(); ++i) links.push_back(rule->getLink(i));
    return links;
}

TEST(RuleBaseReload, ASubscriptionMovedFromOneRuleToAnother) {
    LoadedRuleBase r(ThreeRuleBase());
    ASSERT_EQ(r.base.load(), 1);
    // The stored entry holds the subscription id, its action rows and the ids of its rules. S1
    // moves from rules 4 and 7 to 7 and 9: rule 4 loses its link, rule 9 gains one, and rule 7
    // must end with one link rather than two.
    r.loader->stored["S1"] = {1, {{1, 1, "ROUTE", 1, "QUEUE", "Q"}}, {7, 9}};
    // The trailing blanks do not prevent the match with S1.
    char s1[] = "S1  ";
    ASSERT_EQ(r.base.ReloadRuleComponent(RulesObj::RELOAD_SUBSCRIPTION, s1), 1);
    EXPECT_EQ(Links(r.base, 4), std::vector<int>{});
    EXPECT_EQ(Links(r.base, 7), std::vector<int>{1});
    EXPECT_EQ(Links(r.base, 9), std::vector<int>{1});
    const Subscription* reloaded = r.base.GetSubscriptions().At(1);
    ASSERT_NE(reloaded, nullptr);
    ASSERT_EQ(reloaded->GetActions().Count(), 1);
    EXPECT_STREQ(reloaded->GetActions().At(0)->GetOptions().At(0)->GetValue(), "Q");
}

TEST(RuleBaseReload, ASubscriptionNewToTheRuleBaseIsLinkedAndADeletedOneUnlinked) {
    LoadedRuleBase r(ThreeRuleBase());
    ASSERT_EQ(r.base.load(), 1);
    // Id 3 is not in the rule base yet, so the reload adds the subscription and links it. Rule 4
    // then holds 1 and 3, the new link after the old one.
    r.loader->stored["S3"] = {3, {{3, 1, "NEW", 1, "K", "V"}}, {4, 9}};
    char s3[] = "S3";
    ASSERT_EQ(r.base.ReloadRuleComponent(RulesObj::RELOAD_SUBSCRIPTION, s3), 1);
    EXPECT_EQ(Links(r.base, 4), (std::vector<int>{1, 3}));
    EXPECT_EQ(Links(r.base, 9), std::vector<int>{3});

    // S1 is no longer stored: it leaves every rule that linked it.
    char s1[] = "S1";
    // The answer is 1, not 2, because the rule base still knows S1: a name missing only from the
    // store is a deletion to carry out.
    ASSERT_EQ(r.base.ReloadRuleComponent(RulesObj::RELOAD_SUBSCRIPTION, s1), 1);
    EXPECT_EQ(r.base.GetSubscriptions().At(1), nullptr);
    EXPECT_EQ(Links(r.base, 4), std::vector<int>{3});
    EXPECT_EQ(Links(r.base, 7), std::vector<int>{});

    auto message = Message({Amount(150)});
    ASSERT_EQ(r.base.eval(message.get(), "en_US"), 1);
    EXPECT_EQ(r.base.getsubscription(), nullptr);  // rule 1 lost S1
}

TEST(RuleBaseReload, AnUnlinkThatFindsNoLinkFails) {
    LoadedRuleBase r(ThreeRuleBase());
    ASSERT_EQ(r.base.load(), 1);
    // Rule 4 records S1, but its link went missing.
    ASSERT_EQ(r.base.GetRules().At(4)->UnlinkSub(1), 1);
    // S1 now belongs to rule 7 only, so the reload has to unlink rule 4, which the subscription
    // still lists. The link was already removed above, so the unlink finds nothing and the reload
    // fails with -2053.
    r.loader->stored["S1"] = {1, {}, {7}};
    CodeCapture capture;
    char s1[] = "S1";
    EXPECT_EQ(r.base.ReloadRuleComponent(RulesObj::RELOAD_SUBSCRIPTION, s1), 0);
    EXPECT_TRUE(capture.Has(-2053));
}

// Threads evaluate their own copies of one loaded rule base, made one at a time as the registry
// makes them; each reads only its own hits and subscriptions.
TEST(RuleBaseThreads, CopiesEvaluateOnTheirOwnThreads) {
    LoadedRuleBase r;
    ASSERT_EQ(r.base.load(), 1);
    struct Case {
        std::vector<Field> fields;
        RuleList hits;
        std::vector<std::string> subscriptions;
    };
    const std::vector<Case> cases = {
        {{Amount(150)}, {{1, "BIG"}}, {"S1"}},
        {{Amount(50), Ccy("USD"), Ctry("US")}, {{2, "COMBO"}}, {"S2"}},
        {{Amount(2000), Ccy("USD")}, {{1, "BIG"}, {2, "COMBO"}}, {"S1", "S2"}},
        {{Amount(50)}, {}, {}},
    };
    const int threads = 6;
    // One counter per thread. Each worker writes its own element, so no lock is needed, and the
    // main thread checks them all after the joins.
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> workers;
    std::mutex copyMutex;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // The lock covers making the copy and is released before the loop, so the evaluations
            // of different threads can overlap.
            std::unique_lock<std::mutex> copying(copyMutex);
            RulesObj copy(r.base);
            copying.unlock();
            for (int i = 0; i < 40; ++i) {
                // Adding the thread number shifts the starting case: thread 0 begins with case 0,
                // thread 1 with case 1, and thread 5 with 5 % 4 = 1. Threads therefore tend to
                // evaluate different messages at the same time, which would expose shared results.
                const Case& c = cases[static_cast<size_t>(t + i) % cases.size()];
                auto message = Message(c.fields);
                if (copy.eval(message.get(), "en_US") != 1) {
                    // A failed evaluation leaves nothing to compare, so it is counted once and the
                    // round ends.
                    ++wrong[t];
                    continue;
                }
                std::vector<std::string> subscriptions;
                for (const ActionRead& a : Subscriptions(copy)) subscriptions.push_back(a.subscription);
                if (HitRules(copy) != c.hits || subscriptions != c.subscriptions) ++wrong[t];
            }
            // The lock object was declared before the copy, so the copy is destroyed first, while
            // the lock is still held; the lock is released after that.
            copying.lock();  // copies go as they came, under the registry's lock
        });
    }
    // Every worker must have ended before the counters are read and before the shared rule base is
    // destroyed.
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong, std::vector<int>(threads, 0));
}

}  // namespace
