// Rules, boolean groups and the scoreboard: direct hits, group thresholds, nested groups, passes.
#include "scoring.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <optional>

#include "rulestestsupport.h"

using namespace rulestest;

namespace {

// Rule 1 with boolean groups, and arguments that count in them. The groups are added in
// descending sequence order, as the loader delivers them.
class GroupScoring : public ::testing::Test {
  protected:
    void SetUp() override { AddRules(rules, {1}); }
    Rule& rule() { return *rules.At(1); }
    void AddGroup(int sequence, int threshold, int parent) {
        // The text does not decide how a group combines its arguments; the threshold does.
        // AndOfTwoArguments gets its AND from threshold 2 with this same "OR".
        char text[] = "OR";
        rule().AddBooleanOperatorGroup(sequence, new BooleanOperator(text, threshold, 1, parent, sequence));
    }
    std::unique_ptr<Argument> ArgumentIn(int sequence) {
        // Sequence 0 ties the argument to the rule without a group, so a match hits the rule
        // directly.
        auto a = std::make_unique<Argument>();
        a->AddRule(1, rules, 0, sequence);
        return a;
    }
    // One evaluation pass in which the given arguments matched; the number of AddHitRule calls.
    int Pass(std::initializer_list<Argument*> matched) {
        // The order matters: the board is emptied of earlier hits, the new pass number makes old
        // stamps stale, the arguments count, and only then can the groups they brought to their
        // threshold be turned into rule hits.
        board.Reset();
        ++pass;
        for (Argument* a : matched) a->Score(board, pass);
        ScoreReachedGroups(board, pass);
        return board.GetHitRuleCount();
    }

    // Declared before the board, so the board, which hands out pointers to these rules, is
    // destroyed first.
    RuleArray rules{1, true};
    CScoreBoard board;
    // Pass() increments before use, so the first pass is number 1.
    uint32_t pass = 0;
};

TEST_F(GroupScoring, AndOfTwoArguments) {
    AddGroup(1, 2, 0);
    auto a = ArgumentIn(1);
    auto b = ArgumentIn(1);
    // One count against a threshold of 2. The next pass counts from zero again, so a and b
    // together make exactly 2.
    EXPECT_EQ(Pass({a.get()}), 0);
    EXPECT_FALSE(rule().IsTrue(pass));
    EXPECT_EQ(Pass({a.get(), b.get()}), 1);
    EXPECT_TRUE(rule().IsTrue(pass));
    EXPECT_EQ(HitRuleIds(board), (std::vector<int>{1}));
}

TEST_F(GroupScoring, OrOfTwoArgumentsHitsOnce) {
    AddGroup(1, 1, 0);
    auto a = ArgumentIn(1);
    auto b = ArgumentIn(1);
    // Both arguments match, but the group is reached at the first count and must not be recorded
    // or scored a second time.
    EXPECT_EQ(Pass({a.get(), b.get()}), 1);
    EXPECT_EQ(board.GetReachedGroupCount(), 1);
}

TEST_F(GroupScoring, NestedGroups) {
    // A and (B or C): group 1 threshold 2 with argument A; group 2 threshold 1 under 1 with B, C.
    AddGroup(2, 1, 1);
    // Group 1 comes last because its arrival links the groups of the rule.
    AddGroup(1, 2, 0);
    EXPECT_EQ(rule().getBooleanOperator(2)->GetParent(), rule().getBooleanOperator(1));
    EXPECT_EQ(rule().getBooleanOperator(1)->GetArgumentTarget(), 0);
    auto a = ArgumentIn(1);
    auto b = ArgumentIn(2);
    auto c = ArgumentIn(2);
    struct Case {
        std::initializer_list<Argument*> matched;
        int hits;
    } cases[] = {{{a.get(), c.get()}, 1}, {{c.get()}, 0}, {{a.get()}, 0}, {{a.get(), b.get(), c.get()}, 1}};
    // With A and C, A counts 1 in group 1 and the completed group 2 counts 1 more, reaching 2. C
    // or A alone leaves group 1 at 1. With A, B and C, group 2 still counts only once in its
    // parent, so there is one hit.
    for (const Case& cs : cases) EXPECT_EQ(Pass(cs.matched), cs.hits);
}

TEST_F(GroupScoring, NewPassStartsFromCleanCounters) {
    AddGroup(1, 2, 0);
    auto a = ArgumentIn(1);
    auto b = ArgumentIn(1);
    EXPECT_EQ(Pass({a.get(), b.get()}), 1);
    // Nothing is cleared between passes: the stamps make the old counts and hit flag stale.
    EXPECT_EQ(Pass({a.get()}), 0);
    EXPECT_FALSE(rule().IsTrue(pass));
    // 1 and not 3: the two counts of the first pass do not carry over.
    EXPECT_EQ(rule().getBooleanOperator(1)->GetCounter(pass), 1);
    EXPECT_EQ(a->IsHit(pass), 1);
    EXPECT_EQ(b->IsHit(pass), 0);
}

TEST_F(GroupScoring, DirectHitStandsOncePerScoring) {
    auto a = ArgumentIn(0);
    auto b = ArgumentIn(0);
    // Without a group, each matching argument adds the rule again, so the hit list can hold
    // duplicates.
    EXPECT_EQ(Pass({a.get(), b.get()}), 2);
    EXPECT_EQ(HitRuleIds(board), (std::vector<int>{1, 1}));
}

TEST_F(GroupScoring, GroupsOfAHitRuleStopCounting) {
    AddGroup(1, 1, 0);
    auto direct = ArgumentIn(0);
    auto grouped = ArgumentIn(1);
    // The direct argument scores first, so the rule is already hit when the grouped one scores;
    // its group is then not recorded, although one count would reach its threshold.
    EXPECT_EQ(Pass({direct.get(), grouped.get()}), 1);
    EXPECT_EQ(board.GetReachedGroupCount(), 0);
}

// The rule's own test over its groups: groups whose counts reached their threshold in this pass
// complete and make it hit; a new pass without counts leaves it not hit.
TEST_F(GroupScoring, ScoreBooleanOperatorListTestsTheGroups) {
    AddGroup(2, 1, 1);
    AddGroup(1, 1, 0);
    // This test passes its own pass numbers and leaves the fixture's counter alone.
    EXPECT_EQ(rule().ScoreBooleanOperatorList(1), 0);
    EXPECT_FALSE(rule().IsTrue(1));
    // The count goes to the inner group only. Group 2 reaches 1 of 1 and counts in group 1, which
    // reaches its own threshold of 1 and makes the rule hit.
    rule().getBooleanOperator(2)->CountArgumentHit(2);
    EXPECT_EQ(rule().ScoreBooleanOperatorList(2), 1);
    EXPECT_TRUE(rule().IsTrue(2));
    EXPECT_EQ(rule().ScoreBooleanOperatorList(2), 1);  // already hit in this pass
    EXPECT_EQ(rule().ScoreBooleanOperatorList(3), 0);
    EXPECT_FALSE(rule().IsTrue(3));
}

TEST(RuleStructure, GroupLinksAreBuiltAtSequenceOne) {
    char name[] = "R";
    Rule rule(1, 1, name, 0);
    char text[] = "AND";
    rule.AddBooleanOperatorGroup(3, new BooleanOperator(text, 1, 1, 1, 3));
    rule.AddBooleanOperatorGroup(2, new BooleanOperator(text, 1, 1, 1, 2));
    // Groups 2 and 3 stay unlinked until sequence 1 is added, so a rule whose groups arrive in
    // another order would be linked too early.
    EXPECT_EQ(rule.getBooleanOperator(2)->GetRule(), nullptr);
    rule.AddBooleanOperatorGroup(1, new BooleanOperator(text, 2, 1, 0, 1));
    for (int s : {1, 2, 3}) EXPECT_EQ(rule.getBooleanOperator(s)->GetRule(), &rule);
    EXPECT_EQ(rule.getBooleanOperator(3)->GetParent(), rule.getBooleanOperator(1));
    EXPECT_EQ(rule.getBooleanOperator(1)->GetParent(), nullptr);
    EXPECT_EQ(rule.getBooleanOperator(1)->GetArgumentTarget(), 0);

    // Negative sequence numbers cannot address a slot.
    EXPECT_EQ(rule.AddBooleanOperatorGroup(-1, new BooleanOperator(text, 1, 1, 0, -1)), -1);
    EXPECT_EQ(rule.getBooleanOperator(-1), nullptr);

    Rule copy(rule);
    // Copying does not carry the parent links over. UpdateBoolOpers() must follow, and it links
    // the copy's groups to each other and to the copy, not to the source rule.
    EXPECT_EQ(copy.getBooleanOperator(3)->GetParent(), nullptr);
    copy.UpdateBoolOpers(rule);
    EXPECT_EQ(copy.getBooleanOperator(3)->GetParent(), copy.getBooleanOperator(1));
    EXPECT_EQ(copy.getBooleanOperator(2)->GetRule(), &copy);
}

// A completion climbs a stored chain of groups without one stack frame per group, so a long chain
// from the tables cannot exhaust the stack; a cycle of parents ends at the first satisfied group.
TEST(RuleStructure, LongGroupChainAndParentCycle) {
    char name[] = "R";
    Rule chain(1, 1, name, 0);
    char text[] = "AND";
    const int depth = 20000;
    // Each group has the one before it as parent and a threshold of 1, so a single count at the
    // deepest group completes all 20000 up to the rule.
    for (int s = depth; s >= 1; --s)
        chain.AddBooleanOperatorGroup(s, new BooleanOperator(text, 1, 1, s - 1, s));
    // Carries the input and the result through the thread's void pointer; a result still at -1
    // means the thread did not store one.
    struct Job {
        BooleanOperator* leaf;
        int result;
    } job{chain.getBooleanOperator(depth), -1};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 262144 bytes over 20000 groups leaves about 13 bytes per group, too little for a nested call
    // each.
    pthread_attr_setstacksize(&attr, 256 * 1024);  // far less than a frame per group would need
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      Job* j = static_cast<Job*>(p);
                      j->leaf->CountArgumentHit(1);
                      j->result = j->leaf->Evaluate(0, 1);
                      return nullptr;
                  },
                  &job),
              0);
    // job lives on this stack frame, so the thread has to end before the result is read.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(job.result, 1);
    EXPECT_TRUE(chain.IsTrue(1));

    Rule cycle(2, 1, name, 0);
    // Groups 2 and 3 are each other's parent. Group 1 stands outside the cycle and is added last
    // so that the links get built.
    cycle.AddBooleanOperatorGroup(3, new BooleanOperator(text, 1, 2, 2, 3));
    cycle.AddBooleanOperatorGroup(2, new BooleanOperator(text, 1, 2, 3, 2));
    cycle.AddBooleanOperatorGroup(1, new BooleanOperator(text, 1, 2, 0, 1));
    ASSERT_EQ(cycle.getBooleanOperator(2)->GetParent(), cycle.getBooleanOperator(3));
    cycle.getBooleanOperator(2)->CountArgumentHit(1);
    // Group 2 completes and counts in group 3, which completes and leads back to group 2, already
    // satisfied. The climb stops there without reaching a group that has no parent, so the rule is
    // not hit.
    EXPECT_EQ(cycle.getBooleanOperator(2)->Evaluate(0, 1), 0);
    EXPECT_FALSE(cycle.IsTrue(1));
}

TEST(RuleStructure, NamesLinksAndBoundedTexts) {
    // A name of blanks becomes empty, while a null name is replaced by a fixed text.
    char blanks[] = "    ";
    EXPECT_STREQ(Rule(1, 1, blanks, 0).getname(), "");
    EXPECT_STREQ(Rule(1, 1, nullptr, 0).getname(), "NO_RULE_NAME");
    std::string longName(300, 'n');
    Rule longRule(1, 1, longName.data(), 0);
    // Over-long texts are cut so that the terminating null still fits in the buffer.
    EXPECT_EQ(std::string(longRule.getname()).size(), size_t{Rule::NAME_SIZE - 1});
    std::string longText(100, 't');
    BooleanOperator group(longText.c_str(), 1, 1, 0, 1);
    EXPECT_EQ(std::string(group.GetText()).size(), size_t{BooleanOperator::TEXT_SIZE - 1});

    Rule rule(1, 1, nullptr, 0);
    EXPECT_EQ(rule.LinkSub(4), 1);
    EXPECT_EQ(rule.LinkSub(7), 1);
    // Duplicates are kept, giving 4, 7, 4. UnlinkSub() removes only the first match and closes the
    // gap, which leaves 7, 4.
    EXPECT_EQ(rule.LinkSub(4), 1);
    EXPECT_EQ(rule.UnlinkSub(4), 1);
    EXPECT_EQ(rule.getLinkCount(), 2);
    EXPECT_EQ(rule.getLink(0), 7);
    EXPECT_EQ(rule.getLink(1), 4);
    EXPECT_EQ(rule.UnlinkSub(9), 0);
    // A rule id of 0 is refused; the accepted call below replaces the id.
    EXPECT_EQ(rule.set(0, 1, 1), 0);
    EXPECT_EQ(rule.set(2, 3, 1), 1);
    EXPECT_EQ(rule.getRuleId(), 2);
}

TEST(ScoreBoard, RecyclesNodesAndSharesOneCursorFlag) {
    char name[] = "R";
    // These rules are on the stack and declared before the board, so they outlive the pointers it
    // keeps.
    Rule r1(1, 1, name, 0), r2(2, 1, name, 0);
    CScoreBoard board;
    board.AddHitRule(&r1);
    board.AddHitRule(&r2);
    EXPECT_EQ(board.NextHitRule(), &r1);
    EXPECT_EQ(board.NextHitRule(), &r2);
    EXPECT_EQ(board.NextHitRule(), nullptr);
    // Reading past the end again stays null; the cursor does not wrap round to r1.
    EXPECT_EQ(board.NextHitRule(), nullptr);
    board.Reset();
    EXPECT_EQ(board.GetHitRuleCount(), 0);
    EXPECT_EQ(board.NextHitRule(), nullptr);
    board.AddHitRule(&r2);
    // The read on the empty board has already run to its end, so the walk is restarted before the
    // new hit is read.
    board.RestartCursor();
    EXPECT_EQ(board.NextHitRule(), &r2);
}

// Scoring through operations: rule 1 is A and (B or C) over three fields.
TEST(OperationScoring, NestedGroupsThroughOperations) {
    RuleArray rules(1, true);
    AddRules(rules, {1});
    char text[] = "AND";
    rules.At(1)->AddBooleanOperatorGroup(2, new BooleanOperator(text, 1, 1, 1, 2));
    rules.At(1)->AddBooleanOperatorGroup(1, new BooleanOperator(text, 2, 1, 0, 1));
    auto a = MakeOperation(2, {"A"}, {}, 1);
    auto b = MakeOperation(2, {"B"}, {}, 2);
    // A and B are compared with a number, C with a text. The first case hits through C alone, so
    // "X" has to match the argument's "x" regardless of case.
    auto c = MakeOperation(8, {"C"}, {}, 3);
    char none[] = "";
    char x[] = "x";
    a->AddArgument(1, none, 1, none, rules, 0, 1, nullptr, nullptr);
    b->AddArgument(1, none, 2, none, rules, 0, 2, nullptr, nullptr);
    c->AddArgument(1, x, 0, none, rules, 0, 2, nullptr, nullptr);

    // An empty optional or a null text means the field is absent from the source. In the third
    // case A matches but 5 is not 2 and "y" is not "x", so group 1 stays at 1 of 2; in the fourth,
    // B matches and C is not needed.
    struct Case {
        std::optional<int> a, b;
        const char* c;
        bool hit;
    } cases[] = {{1, {}, "X", true}, {{}, {}, "x", false}, {1, 5, "y", false}, {1, 2, nullptr, true}};
    uint32_t pass = 0;
    CScoreBoard board;
    for (const Case& cs : cases) {
        // A new source for each case keeps fields of the previous one from being found.
        FakeFieldSource source;
        if (cs.a) source.Add("A", *cs.a);
        if (cs.b) source.Add("B", *cs.b);
        if (cs.c) source.Add("C", cs.c);
        RFieldList fields;
        fields.setFieldValueContainer(&source);
        board.Reset();
        ++pass;
        // eval() returns 1 whether or not the operation matched, also for an absent field, so the
        // outcome has to be read from the rule and the board.
        for (Operation* op : {a.get(), b.get(), c.get()}) ASSERT_EQ(op->eval(board, fields, pass), 1);
        ScoreReachedGroups(board, pass);
        EXPECT_EQ(rules.At(1)->IsTrue(pass), cs.hit ? 1 : 0) << pass;
        EXPECT_EQ(board.GetHitRuleCount(), cs.hit ? 1 : 0) << pass;
    }
}

}  // namespace
