// Subscriptions of a rule base built from action rows, their names, rule ids and per-pass walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "subscription.h"

namespace {

// The fields stand in the order of AddActionOption's parameters, so a row in a table below reads
// like the call it becomes.
struct Row {
    int action;
    std::string actionName;
    int option;
    std::string name;
    std::string value;
};

// One subscription (id 1, "S1") fed with the rows; each row's result is recorded.
struct Fed {
    explicit Fed(std::vector<Row> rows) {
        // The rows are the struct's own copy and are walked by non-const reference, because data()
        // has to give writable text for the call.
        for (Row& r : rows)
            results.push_back(subscription.AddActionOption(r.action, r.actionName.data(), r.option, r.name.data(),
                                                           r.value.data()));
    }
    char name[3] = "S1";
    // Has to stay declared after name: members are initialised in declaration order, and this
    // constructor is handed that array.
    Subscription subscription{1, name};
    std::vector<int> results;
};

// Per action: its sequence number and its options as "seq:name=value".
std::vector<std::pair<int, std::vector<std::string>>> Shape(const Subscription& s) {
    // Built from what the getters answer, not from the rows fed in, so an action or option that
    // was renumbered, merged or added twice shows up in the comparison.
    std::vector<std::pair<int, std::vector<std::string>>> shape;
    for (int i = 0; i < s.GetActions().Count(); ++i) {
        const SubscriptionAction* a = s.GetActions().At(i);
        std::vector<std::string> options;
        for (int k = 0; k < a->GetOptions().Count(); ++k) {
            const Option* o = a->GetOptions().At(k);
            // A null text is written as "<null>" so that it differs from an empty one: blank texts
            // give "1:=", an unusable option gives "-1:<null>=<null>".
            options.push_back(std::to_string(o->GetSequence()) + ":" + (o->GetName() ? o->GetName() : "<null>") +
                              "=" + (o->GetValue() ? o->GetValue() : "<null>"));
        }
        shape.emplace_back(a->GetSequence(), options);
    }
    return shape;
}

using ShapeT = std::vector<std::pair<int, std::vector<std::string>>>;

TEST(SubscriptionRows, ActionsAndOptionsFromRows) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        // The expected result of Shape: one pair per stored action, in stored order, with the
        // action's number first and its options after it.
        ShapeT shape;
    } cases[] = {
        {"two_actions",
         {{1, "A", 1, "K1", "V1"}, {1, "A", 2, "K2", "V2"}, {2, "B", 1, "K3", "V3"}},
         {{1, {"1:K1=V1", "2:K2=V2"}}, {2, {"1:K3=V3"}}}},
        // Action 3 is found at position 2, so its second row finds no action at position 3.
        {"gap_in_action_numbers",
         {{1, "A", 1, "K", "V"}, {3, "C", 1, "K1", "V1"}, {3, "C", 2, "K2", "V2"}},
         {{1, {"1:K=V"}}, {3, {"1:K1=V1"}}, {3, {"2:K2=V2"}}}},
        {"same_option_twice_overwrites",
         {{1, "A", 1, "K", "OLD  "}, {1, "A", 1, "K2", "NEW  "}},
         {{1, {"1:K2=NEW"}}}},
        {"blank_name_and_value", {{1, "A", 1, "   ", "  "}}, {{1, {"1:="}}}},
        {"option_number_below_1", {{1, "A", 0, "K", "V"}}, {{1, {"-1:<null>=<null>"}}}},
        {"trailing_blanks", {{1, "ACT  ", 1, "KEY   ", "VAL   "}}, {{1, {"1:KEY=VAL"}}}},
    };
    for (Case& c : cases) {
        Fed fed(c.rows);
        EXPECT_EQ(Shape(fed.subscription), c.shape) << c.name;
        // A row whose option number is below 1 also answers 1: it is stored as an unusable option
        // with sequence -1, not refused.
        for (int r : fed.results) EXPECT_EQ(r, 1) << c.name;
    }
}

TEST(SubscriptionRows, UnusableRows) {
    Fed fed({{1, "A", 1, "K", "V"}});
    // Overwriting without a value replaces the name and answers 0.
    char name[] = "NEWNAME";
    // The answer 0 does not mean that nothing changed: the option now has the new name beside its
    // old value "V", as the next check shows.
    EXPECT_EQ(fed.subscription.AddActionOption(1, nullptr, 1, name, nullptr), 0);
    EXPECT_EQ(Shape(fed.subscription), (ShapeT{{1, {"1:NEWNAME=V"}}}));
    const Option* option = fed.subscription.GetActions().At(0)->GetOptions().At(0);
    // "NEWNAME" has 7 characters, so the expected length of 8 is one more than strlen gives.
    EXPECT_EQ(option->GetNameLength(), 8);

    // A new option without texts is kept, unusable.
    EXPECT_EQ(fed.subscription.AddActionOption(1, nullptr, 2, nullptr, name), 1);
    // The call asked for option 2 and did pass a value, yet the stored option has sequence -1 and
    // neither text. The first option is untouched.
    EXPECT_EQ(Shape(fed.subscription), (ShapeT{{1, {"1:NEWNAME=V", "-1:<null>=<null>"}}}));

    // A subscription without a name, or with an id below 1, refuses every row.
    char s[] = "S";
    // The checks in this loop are EXPECT and not ASSERT: a failing ASSERT would leave the test
    // before the delete at the end of the body.
    for (Subscription* bad : {new Subscription(1, nullptr), new Subscription(0, s), new Subscription(-5, s)}) {
        // One bad argument spoils both: the good id 1 is lost with the null name, and the good
        // name "S" with the ids 0 and -5.
        EXPECT_EQ(bad->GetId(), -1);
        EXPECT_EQ(bad->GetName(), nullptr);
        char act[] = "A";
        char key[] = "K";
        char value[] = "V";
        EXPECT_EQ(bad->AddActionOption(1, act, 1, key, value), 0);
        EXPECT_EQ(bad->GetActions().Count(), 0);
        delete bad;
    }
}

TEST(SubscriptionNames, CompareNameTrimsTheCallersText) {
    char own[] = "ORDERS  ";
    Subscription subscription(3, own);
    EXPECT_STREQ(subscription.GetName(), "ORDERS");
    char padded[] = "ORDERS   ";
    // The argument has to be a writable array, since its trailing blanks are cut off in place; a
    // string literal must not be passed here.
    EXPECT_EQ(subscription.CompareName(padded), 0);
    EXPECT_STREQ(padded, "ORDERS");
    char after[] = "P";
    char before[] = "ORDER";
    char high[] = "ORDERS\xE9";
    // The sign is that of the subscription's name against the argument: "ORDERS" sorts before "P",
    // hence -1, and after its own beginning "ORDER", hence 1.
    EXPECT_EQ(subscription.CompareName(after), -1);
    EXPECT_EQ(subscription.CompareName(before), 1);
    // The names part at the seventh byte, where the own name ends with 0 and the argument has
    // 0xE9. Unsigned that is 233, so the own name is smaller; as a signed char it would be -23 and
    // the result would turn to 1.
    EXPECT_EQ(subscription.CompareName(high), -1);  // bytes compare unsigned
}

std::vector<int> Ids(const NArray<IntArg, 1>& ids) {
    std::vector<int> out;
    for (int i = 0; i < ids.Count(); ++i) out.push_back(ids.At(i)->intget());
    return out;
}

// Compares addresses, not numbers: an equal id in another IntArg object does not count as held.
bool Holds(const NArray<IntArg, 1>& ids, const IntArg* entry) {
    for (int i = 0; i < ids.Count(); ++i)
        if (ids.At(i) == entry) return true;
    return false;
}

TEST(SubscriptionRules, RuleIdsStaySortedAndDiffWalksThem) {
    // Duplicates are matched one for one. In the last case the old ids sort to 1, 4, 4 and the new
    // ones to 1, 4, so one 4 is left over and counts as removed.
    struct Case {
        std::vector<int> oldArrival;
        std::vector<int> newArrival;
        std::vector<int> removed;
        std::vector<int> added;
    } cases[] = {
        {{1, 4, 7}, {1, 5, 7}, {4}, {5}},
        {{7, 1, 4}, {5, 7, 1}, {4}, {5}},
        {{}, {3, 2}, {}, {2, 3}},
        {{9, 2}, {}, {2, 9}, {}},
        {{4, 4, 1}, {4, 1}, {4}, {}},
    };
    for (const Case& c : cases) {
        char oldName[] = "S";
        char newName[] = "S";
        Subscription before(1, oldName);
        Subscription after(1, newName);
        for (int id : c.oldArrival) ASSERT_EQ(before.AddRule(id), 1);
        for (int id : c.newArrival) ASSERT_EQ(after.AddRule(id), 1);
        std::vector<int> sorted = c.oldArrival;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(Ids(before.GetRuleIds()), sorted);

        // Declared after the two subscriptions and therefore destroyed before them, while the
        // entries the lists point to still exist.
        NArray<IntArg, 1> removed(1, false);
        NArray<IntArg, 1> added(1, false);
        // The direction matters: the call is made on the new state and takes the old ids, so
        // swapping the two would exchange removed and added.
        EXPECT_EQ(after.DiffRules(before.GetRuleIds(), removed, added), 1);
        EXPECT_EQ(Ids(removed), c.removed);
        EXPECT_EQ(Ids(added), c.added);
        // The lists hold the subscriptions' own entries.
        for (int i = 0; i < removed.Count(); ++i) EXPECT_TRUE(Holds(before.GetRuleIds(), removed.At(i)));
        for (int i = 0; i < added.Count(); ++i) EXPECT_TRUE(Holds(after.GetRuleIds(), added.At(i)));
    }
}

TEST(SubscriptionWalk, EachActionOncePerPass) {
    Fed fed({{1, "X", 1, "K", "V"}, {2, "Y", 1, "K", "V"}});
    std::vector<std::string> first;
    while (SubscriptionAction* a = fed.subscription.NextAction(1)) first.push_back(a->GetName());
    EXPECT_EQ(first, (std::vector<std::string>{"X", "Y"}));
    // A finished pass stays finished: asking again with the same number gives null, while a new
    // number starts at the first action again.
    EXPECT_EQ(fed.subscription.NextAction(1), nullptr);
    // This uses up "X" of pass 2 on the original before the copy is made, which the checks on the
    // copy build on.
    ASSERT_NE(fed.subscription.NextAction(2), nullptr);

    // A copy is deep and walks afresh.
    Subscription copy(fed.subscription);
    EXPECT_STREQ(copy.GetName(), "S1");
    EXPECT_NE(copy.GetActions().At(0), fed.subscription.GetActions().At(0));
    EXPECT_EQ(Shape(copy), Shape(fed.subscription));
    ASSERT_NE(copy.NextAction(2), nullptr);
    // The call above took "X", so "Y" is due. Had the copy taken over the original's progress in
    // pass 2, the call above would have given "Y" and this one null.
    EXPECT_STREQ(copy.NextAction(2)->GetName(), "Y");
}

}  // namespace
