// The engine's evaluation against the literal order of work, over generated rule bases: the same
// result, hit rules, subscriptions with their actions and options, rules that did not hit and
// reported codes for every message.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rulebasetestsupport.h"
#include "rulestestsupport.h"
#include "scoring.h"
#include "scoringplan.h"

using namespace rulestest;

namespace {

// A small generator of our own, so that every platform draws the same rule bases.
class Random {
  public:
    explicit Random(uint64_t seed) : m_state(seed * 0x9e3779b97f4a7c15ull + 1) {}
    uint32_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<uint32_t>(m_state >> 11);
    }
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

  private:
    uint64_t m_state;
};

constexpr int kIntFields = 6;
constexpr int kTextFields = 3;
constexpr int kRange = 60;
// INT=, INT>, INT<, INT>=, INT<=, INT<> on each integer field; STRING=, STRING<>, EXIST, NOT_EXIST,
// STRING>, STRING<, STRING<=, the case-sensitive =, <> and <, and the two trimming = on each text field.
const int kIntOperators[] = {2, 3, 4, 5, 6, 7};
const int kTextOperators[] = {8, 13, 1, 0, 9, 10, 12, 56, 61, 58, 106, 118};
constexpr int kIntOps = 6;
constexpr int kTextOps = 12;
bool ValueLess(int textOp) {
    return textOp == 2 || textOp == 3;
}
// Texts that compare apart by case, trailing blanks, 8-byte runs and Latin-1 letters (stored texts are
// in the default code set); the first eight are the common ones.
const char* const kTexts[] = {"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7",
                              "t3", "T3 ", "T\xE4", "T\xC4", "ValueText12", "VALUEtext12", "ValueText13",
                              "ValueText1"};
constexpr int kTextCount = 16;

std::string IntField(int f) {
    return "I" + std::to_string(f);
}
std::string TextField(int f) {
    return "S" + std::to_string(f);
}
int IntOperation(int field, int op) {
    return field * kIntOps + op + 1;
}
int TextOperation(int field, int op) {
    return kIntFields * kIntOps + field * kTextOps + op + 1;
}

// One comparison row of a rule.
struct Comparison {
    int operation;
    std::string value;
    int64_t whole;
};

RuleBaseRows Generate(int ruleCount, uint64_t seed) {
    Random random(seed);
    RuleBaseRows rows;
    for (int f = 0; f < kIntFields; ++f)
        for (int op = 0; op < kIntOps; ++op)
            rows.operations.push_back({IntOperation(f, op), IntField(f), kIntOperators[op]});
    for (int f = 0; f < kTextFields; ++f)
        for (int op = 0; op < kTextOps; ++op)
            rows.operations.push_back({TextOperation(f, op), TextField(f), kTextOperators[op]});

    auto comparison = [&]() -> Comparison {
        if (random.Below(4) == 0) {
            const int op = random.Below(kTextOps);
            const std::string value = kTexts[random.Below(4) == 0 ? random.Below(kTextCount) : random.Below(8)];
            return {TextOperation(random.Below(kTextFields), op), ValueLess(op) ? " " : value, 0};
        }
        const int op = random.Below(kIntOps);
        const int v = random.Below(kRange) - 5;
        return {IntOperation(random.Below(kIntFields), op), std::to_string(v), v};
    };
    // A group tree of up to three levels: members, children, and a threshold that makes it an and, an
    // or, k of n, or one that can never be met; an IN-list counts as one member of an and, and now and
    // then a member comes twice.
    std::function<void(int, int, int, int&, std::vector<std::pair<Comparison, int>>&, std::vector<BooleanRow>&)>
        tree = [&](int id, int sequence, int parent, int& next, std::vector<std::pair<Comparison, int>>& members,
                   std::vector<BooleanRow>& groups) {
            int arguments = 1 + random.Below(3);
            int predicates = arguments;
            for (int i = 0; i < arguments; ++i) members.push_back({comparison(), sequence});
            if (random.Below(4) == 0) {
                const int field = random.Below(kIntFields);
                const int values = 2 + random.Below(4);
                for (int i = 0; i < values; ++i) {
                    const int v = random.Below(kRange) - 5;
                    members.push_back({{IntOperation(field, 0), std::to_string(v), v}, sequence});
                }
                arguments += values;
                ++predicates;
            }
            if (random.Below(8) == 0) {
                members.push_back({members.back().first, sequence});
                ++arguments;
                ++predicates;
            }
            const int children = sequence < 8 && next < 8 ? random.Below(3) : 0;
            for (int c = 0; c < children; ++c) tree(id, next++, sequence, next, members, groups);
            const int n = predicates + children;
            int threshold = n;
            const int kind = random.Below(10);
            if (kind < 3)
                threshold = 1;
            else if (kind < 5)
                threshold = 1 + random.Below(n);
            else if (kind == 5)
                threshold = random.Below(2) == 0 ? 0 : arguments + children + 1;
            // Now and then a group is its own parent: it can never make its rule hit.
            const int parentSequence = parent > 0 && random.Below(20) == 0 ? sequence : parent;
            groups.push_back({id, sequence, threshold == 1 ? "|" : "&", threshold, parentSequence});
        };
    for (int id = 1; id <= ruleCount; ++id) {
        // Shapes: one comparison; a conjunction or disjunction of 2 to 4; a conjunction holding a
        // disjunction (an IN-list or a range under it), or a conjunction or disjunction holding the
        // two bounds of a field; a group tree, now and then two.
        const int shape = random.Below(6);
        std::vector<std::pair<Comparison, int>> members;  // comparison, group sequence
        std::vector<BooleanRow> groups;
        if (shape == 0) {
            members.push_back({comparison(), 0});
        } else if (shape == 1 || shape == 2) {
            const int k = 2 + random.Below(3);
            for (int i = 0; i < k; ++i) members.push_back({comparison(), 1});
            groups.push_back({id, 1, shape == 1 ? "&" : "|", shape == 1 ? k : 1, 0});
        } else if (shape == 3) {
            const int k = 1 + random.Below(3);
            for (int i = 0; i < k; ++i) members.push_back({comparison(), 1});
            const int inner = 1 + random.Below(4);
            const bool range = random.Below(2) == 0;
            if (range && random.Below(2) == 0) {
                // The two bounds of one field, and now and then the rule an or around it.
                const int field = random.Below(kIntFields);
                const int low = random.Below(kRange) - 5;
                const int high = low + random.Below(15);
                const int lowerOp = random.Below(2) == 0 ? 1 : 3;
                const int upperOp = random.Below(2) == 0 ? 2 : 4;
                members.push_back({{IntOperation(field, lowerOp), std::to_string(low), low}, 2});
                members.push_back({{IntOperation(field, upperOp), std::to_string(high), high}, 2});
                const bool any = random.Below(3) == 0;
                groups.push_back({id, 2, "&", 2, 1});
                groups.push_back({id, 1, any ? "|" : "&", any ? 1 : k + 1, 0});
            } else {
                for (int i = 0; i < inner; ++i) members.push_back({comparison(), 2});
                groups.push_back({id, 2, range ? "&" : "|", range ? inner : 1, 1});
                groups.push_back({id, 1, "&", k + 1, 0});
            }
        } else {
            int next = 2;
            tree(id, 1, 0, next, members, groups);
            if (random.Below(5) == 0) tree(id, next++, 0, next, members, groups);
        }
        // Descending sequence number, as the loader reads them.
        std::sort(groups.begin(), groups.end(),
                  [](const BooleanRow& a, const BooleanRow& b) { return a.sequence > b.sequence; });
        // Now and then a grouped rule also has a comparison of its own, which makes it hit at once
        // and stops its groups' counting.
        if (shape != 0 && random.Below(6) == 0) members.push_back({comparison(), 0});
        rows.rules.push_back({id, static_cast<int>(members.size()), "R" + std::to_string(id)});
        for (BooleanRow& g : groups) rows.booleans.push_back(g);
        for (auto& [c, group] : members)
            rows.arguments.push_back({id, c.operation, c.value, c.whole, " ", group});
        if (random.Below(3) == 0) {
            const int s = 1 + random.Below(5);
            rows.subsList.push_back({id, s, "S" + std::to_string(s)});
        }
    }
    // By operation id, as the arguments query delivers them; values in the order drawn, so some
    // operations get theirs out of order.
    std::stable_sort(
        rows.arguments.begin(), rows.arguments.end(),
        [](const ArgumentRow& a, const ArgumentRow& b) { return a.operationId < b.operationId; });
    for (int s = 1; s <= 5; ++s) {
        const int actions = 1 + random.Below(2);
        for (int a = 1; a <= actions; ++a) {
            const int options = random.Below(3);
            for (int o = 1; o <= std::max(1, options); ++o)
                rows.subscriptions.push_back({s, a, "A" + std::to_string(s) + std::to_string(a), o,
                                              options ? "O" + std::to_string(o) : "", options ? "V" : ""});
        }
    }
    return rows;
}

// A message: integers given as texts in several spellings and code sets, as numbers, or absent; now
// and then a text that is no number, which fails the evaluation.
std::unique_ptr<FakeFieldSource> Message(Random& random) {
    auto message = std::make_unique<FakeFieldSource>();
    for (int f = 0; f < kIntFields; ++f) {
        const int v = random.Below(kRange) - 5;
        switch (random.Below(12)) {
            case 0:
                break;
            case 1:
                message->Add(IntField(f), static_cast<int32_t>(v));
                break;
            case 2:
                message->Add(IntField(f), (" " + std::to_string(v) + ".7  ").c_str());
                break;
            case 3:
                message->AddInCodeSet(
                    IntField(f), std::string(1, static_cast<char>(0xF0 + (v < 0 ? 0 : v % 10))), "IBM037");
                break;
            case 4:
                message->Add(IntField(f),
                             random.Below(6) == 0 ? "x1" : ("+00" + std::to_string(v < 0 ? -v : v)).c_str());
                break;
            default:
                message->Add(IntField(f), std::to_string(v).c_str());
                break;
        }
    }
    for (int f = 0; f < kTextFields; ++f) {
        const int v = random.Below(10);
        if (v == 9) continue;
        switch (random.Below(8)) {
            case 0:
                message->Add(TextField(f), kTexts[random.Below(kTextCount)]);
                break;
            case 1: {
                // The same texts in other code sets: UTF-8 ("T\xC3\xA4" is the Latin-1 "T\xE4") and EBCDIC.
                const char* const utf8[] = {"T3", "t3", "T\xC3\xA4", "T\xC3\x84", "ValueText12"};
                const char* const ebcdic[] = {"\xE3\xF3", "\xA3\xF3", "\xE3\xF0"};
                if (random.Below(2) == 0)
                    message->AddInCodeSet(TextField(f), utf8[random.Below(5)], "UTF-8");
                else
                    message->AddInCodeSet(TextField(f), ebcdic[random.Below(3)], "IBM037");
                break;
            }
            default:
                message->Add(TextField(f), v == 8 ? "" : ("T" + std::to_string(v)).c_str());
                break;
        }
    }
    return message;
}

// Everything a client can read of one evaluation, as text.
std::vector<std::string> Results(RulesObj& base, FakeFieldSource& message, const char* locale) {
    CodeCapture capture;
    std::vector<std::string> out;
    out.push_back("eval " + std::to_string(base.eval(&message, locale)));
    while (RULE* rule = base.gethitrule())
        out.push_back("hit " + std::to_string(rule->ruleId) + " " + rule->ruleName);
    while (SUBSCRIPTION* s = base.getsubscription()) {
        out.push_back("subscription " + std::to_string(s->subscriptionId) + " " + s->subscriptionName + " " +
                      s->actionName);
        while (OPTIONPAIR* o = base.getopt())
            out.push_back("option " + std::to_string(o->optionSeq) + " " +
                          (o->optionName ? o->optionName : "-") + "=" +
                          (o->optionValue ? o->optionValue : "-"));
    }
    while (RULE* rule = base.getnohitrule()) out.push_back("nohit " + std::to_string(rule->ruleId));
    for (int code : capture.Codes()) out.push_back("code " + std::to_string(code));
    return out;
}

struct LiteralScope {
    LiteralScope() { SetLiteralRuleEvaluation(true); }
    ~LiteralScope() { SetLiteralRuleEvaluation(false); }
};

class DifferentialTest : public ::testing::TestWithParam<int> {};

TEST_P(DifferentialTest, TheEngineAnswersAsTheLiteralOrderOfWork) {
    const int size = GetParam();
    for (uint64_t seed = 1; seed <= 2; ++seed) {
        const RuleBaseRows rows = Generate(size, seed * 1000 + static_cast<uint64_t>(size));
        LoadedRuleBase literal(rows);
        LoadedRuleBase engine(rows);
        ASSERT_EQ(literal.base.load(), 1);
        ASSERT_EQ(engine.base.load(), 1);
        Random random(seed);
        int hits = 0;
        int failures = 0;
        const int messages = size >= 10000 ? 40 : 150;
        for (int m = 0; m < messages; ++m) {
            auto message = Message(random);
            // Now and then in a second locale, which has operations of its own, or one whose case
            // folding is not ASCII's.
            const char* locale = m % 5 == 4 ? "fr_FR" : (m % 7 == 6 ? "tr_TR" : "en_US");
            std::vector<std::string> expected;
            {
                LiteralScope scope;
                expected = Results(literal.base, *message, locale);
            }
            const std::vector<std::string> actual = Results(engine.base, *message, locale);
            ASSERT_EQ(actual, expected) << "rules " << size << ", seed " << seed << ", message " << m;
            hits +=
                static_cast<int>(std::count_if(expected.begin(), expected.end(),
                                               [](const std::string& s) { return s.rfind("hit ", 0) == 0; }));
            failures += expected.front() == "eval 0" ? 1 : 0;
        }
        // The workload reaches both sides: hits, and evaluations that fail.
        EXPECT_GT(hits, 0);
        EXPECT_GT(failures, 0);
        EXPECT_LT(failures, messages / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DifferentialTest, ::testing::Values(10, 100, 1000, 10000));

// ---- Private copies: what they share with their master and with each other

const char* CopyLocale(int m) {
    return m % 4 == 3 ? "fr_FR" : "en_US";
}

// The results of every message of a seed, in order, on one rule base.
std::vector<std::vector<std::string>> AllResults(RulesObj& base, uint64_t seed, int messages) {
    Random random(seed);
    std::vector<std::vector<std::string>> all;
    for (int m = 0; m < messages; ++m) {
        auto message = Message(random);
        all.push_back(Results(base, *message, CopyLocale(m)));
    }
    return all;
}

// The same rows with other names and compare values: what a reload that changed the rule base reads.
RuleBaseRows Changed(RuleBaseRows rows) {
    for (RuleRow& rule : rows.rules) rule.name = "X" + rule.name;
    for (ArgumentRow& argument : rows.arguments)
        if (argument.value != " " && argument.wholePart != 0) {
            argument.wholePart += 3;
            argument.value = std::to_string(argument.wholePart);
        }
    return rows;
}

const ScoringPlan::Shape* PlanShape(const RulesObj& base) {
    const ScoringPlan* plan = base.GetCurrentPlan();
    return plan ? plan->GetShape().get() : nullptr;
}

class CopyTest : public ::testing::TestWithParam<int> {};

TEST_P(CopyTest, CopiesOnThreadsAnswerAsTheirMasterAloneAlsoAfterItIsDestroyed) {
    const int size = GetParam();
    const uint64_t seed = 7000 + static_cast<uint64_t>(size);
    const int messages = 121;
    const RuleBaseRows rows = Generate(size, seed);
    auto master = std::make_unique<LoadedRuleBase>(rows);
    ASSERT_EQ(master->base.load(), 1);
    const auto expected = AllResults(master->base, seed, messages);

    constexpr int kCopies = 4;
    std::vector<std::unique_ptr<RulesObj>> copies;
    for (int c = 0; c < kCopies; ++c) copies.push_back(std::make_unique<RulesObj>(master->base));
    // Each copy on its own thread, twice: with its master alive, then after the master is gone.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::vector<std::vector<std::string>>> got(kCopies);
        std::vector<std::thread> threads;
        for (int c = 0; c < kCopies; ++c)
            threads.emplace_back([&, c] { got[static_cast<size_t>(c)] = AllResults(*copies[static_cast<size_t>(c)], seed, messages); });
        for (auto& thread : threads) thread.join();
        for (int c = 0; c < kCopies; ++c)
            for (int m = 0; m < messages; ++m)
                ASSERT_EQ(got[static_cast<size_t>(c)][static_cast<size_t>(m)], expected[static_cast<size_t>(m)])
                    << "rules " << size << ", round " << round << ", copy " << c << ", message " << m;
        if (round == 0) {
            // The last message was in the master's locale: every copy planned it with the master's shape.
            ASSERT_STREQ(CopyLocale(messages - 1), "en_US");
            ASSERT_NE(PlanShape(master->base), nullptr);
            for (const auto& copy : copies) EXPECT_EQ(PlanShape(*copy), PlanShape(master->base));
            master.reset();
        }
    }
}

TEST_P(CopyTest, CopiesMadeBeforeAndAfterAReloadOfTheMasterEachKeepTheirOwnRuleBase) {
    const int size = GetParam();
    const uint64_t seed = 9000 + static_cast<uint64_t>(size);
    const int messages = 60;
    const RuleBaseRows before = Generate(size, seed);
    const RuleBaseRows after = Changed(before);
    LoadedRuleBase reference(after);
    ASSERT_EQ(reference.base.load(), 1);
    const auto expectedAfter = AllResults(reference.base, seed, messages);

    LoadedRuleBase master(before);
    ASSERT_EQ(master.base.load(), 1);
    const auto expectedBefore = AllResults(master.base, seed, messages);
    ASSERT_NE(expectedBefore, expectedAfter);
    RulesObj early(master.base);
    ASSERT_EQ(AllResults(early, seed, messages), expectedBefore);
    const ScoringPlan::Shape* earlyShape = PlanShape(early);
    ASSERT_NE(earlyShape, nullptr);
    // The results of the early copy's last evaluation, read once the master has reloaded.
    std::vector<std::string> lastHits;
    for (const std::string& line : expectedBefore.back())
        if (line.rfind("hit ", 0) == 0) lastHits.push_back(line);

    master.base.SetRuleBaseLoader(new MemoryLoader(after));
    ASSERT_EQ(master.base.ReloadRuleComponent(RulesObj::RELOAD_ALL, nullptr), 1);
    std::vector<std::string> readLate;
    while (RULE* rule = early.gethitrule())
        readLate.push_back("hit " + std::to_string(rule->ruleId) + " " + rule->ruleName);
    EXPECT_EQ(readLate, lastHits);

    RulesObj late(master.base);
    std::vector<std::vector<std::string>> earlyGot, lateGot;
    std::thread earlyThread([&] { earlyGot = AllResults(early, seed, messages); });
    std::thread lateThread([&] { lateGot = AllResults(late, seed, messages); });
    const auto masterGot = AllResults(master.base, seed, messages);
    earlyThread.join();
    lateThread.join();
    EXPECT_EQ(earlyGot, expectedBefore);
    EXPECT_EQ(lateGot, expectedAfter);
    EXPECT_EQ(masterGot, expectedAfter);
    EXPECT_EQ(PlanShape(early), earlyShape);
    EXPECT_NE(PlanShape(late), earlyShape);
    EXPECT_EQ(PlanShape(late), PlanShape(master.base));
}

TEST_P(CopyTest, CopiesEvaluatingWhileTheMasterReloadsKeepTheirRuleBaseAndLaterCopiesTakeTheNewOne) {
    const int size = GetParam();
    const uint64_t seed = 11000 + static_cast<uint64_t>(size);
    const int messages = 40;
    const RuleBaseRows before = Generate(size, seed);
    const RuleBaseRows after = Changed(before);
    LoadedRuleBase reference(after);
    ASSERT_EQ(reference.base.load(), 1);
    const auto expectedAfter = AllResults(reference.base, seed, messages);

    LoadedRuleBase master(before);
    ASSERT_EQ(master.base.load(), 1);
    const auto expectedBefore = AllResults(master.base, seed, messages);
    ASSERT_NE(expectedBefore, expectedAfter);

    // Two copies that built their locales from the master's, one that has not built any yet.
    constexpr int kCopies = 3;
    std::vector<std::unique_ptr<RulesObj>> copies;
    for (int c = 0; c < kCopies; ++c) copies.push_back(std::make_unique<RulesObj>(master.base));
    for (int c = 0; c < 2; ++c) ASSERT_EQ(AllResults(*copies[static_cast<size_t>(c)], seed, messages), expectedBefore);

    std::atomic<bool> reloaded{false};
    std::vector<std::vector<std::vector<std::string>>> got(kCopies);
    std::vector<int> rounds(kCopies, 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < kCopies; ++c)
        threads.emplace_back([&, c] {
            const size_t i = static_cast<size_t>(c);
            // At least once after the reload.
            bool last = false;
            do {
                last = reloaded.load();
                got[i] = AllResults(*copies[i], seed, messages);
                ++rounds[i];
                if (got[i] != expectedBefore) return;
            } while (!last);
        });
    master.base.SetRuleBaseLoader(new MemoryLoader(after));
    ASSERT_EQ(master.base.ReloadRuleComponent(RulesObj::RELOAD_ALL, nullptr), 1);
    const auto masterGot = AllResults(master.base, seed, messages);
    reloaded = true;
    for (auto& thread : threads) thread.join();
    for (int c = 0; c < kCopies; ++c)
        EXPECT_EQ(got[static_cast<size_t>(c)], expectedBefore) << "copy " << c << ", round " << rounds[static_cast<size_t>(c)];
    EXPECT_EQ(masterGot, expectedAfter);
    // A copy made now builds from the reloaded rows, while the older ones still answer as before.
    RulesObj late(master.base);
    std::vector<std::vector<std::string>> lateGot;
    std::thread lateThread([&] { lateGot = AllResults(late, seed, messages); });
    EXPECT_EQ(AllResults(*copies[2], seed, messages), expectedBefore);
    lateThread.join();
    EXPECT_EQ(lateGot, expectedAfter);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyTest, ::testing::Values(100, 1000));

}  // namespace
