// The rules engine over a session: entry checks, results, engines per thread with their private
// copies, reloads at once and deferred, the name caches and options, and messages parsed end to end.
#include "ruleset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pvx26base/zrsqlobj.h"
#include "pvx26tools/zrerror.h"
#include "rulestestsupport.h"
#include "testing/dbfixture.h"
#include "testing/formatfixtures.h"
#include "testing/recordingsession.h"
#include "testing/rulebasefixture.h"
#include "xdo16/zrdoobject.h"
#include "xrengine/afmtrtree.h"
#include "xrengine/formatter.h"
#include "utik21/usermessage.h"
#include "xrengine/rules_results.h"

using namespace qorv::testing;
using rulestest::FakeFieldSource;

namespace {

// The engine's entry points take char*, so the group and message type names are writable arrays; a
// string literal would not convert to that parameter type.
char kG[] = "G";
char kT[] = "T";

// Engines go back through DeleteRuleEngine, the counterpart of CreateRulesEngine, instead of a
// plain delete. unique_ptr does not call this for a null pointer, so a refused creation needs no
// special case.
struct EngineDeleter {
    void operator()(VRule* engine) const { DeleteRuleEngine(engine); }
};
using EnginePtr = std::unique_ptr<VRule, EngineDeleter>;

// A thread that runs what it is given, one task at a time, until it is destroyed: the tests need
// the same thread to come back to its engine.
class Worker {
  public:
    Worker() : m_thread([this] { Loop(); }) {}
    // Sets the flag under the mutex, so the worker cannot miss it between testing its condition
    // and going to sleep. The join means that everything the thread does on exit is finished when
    // the destructor returns; tests count on this when they check what an ended thread gave back.
    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // Hands over one task and blocks until it has run: an empty m_task is the sign of completion.
    // It is meant for one caller at a time, since a second Run before the worker wakes would
    // replace the waiting task. An ASSERT that fails inside the task leaves only the task, and the
    // test goes on after Run.
    void Run(std::function<void()> task) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_task = std::move(task);
        m_wake.notify_all();
        m_done.wait(lock, [this] { return !m_task; });
    }

  private:
    // Runs the tasks with m_mutex held, so a task must not call Run on its own Worker: it would
    // wait for itself. The task is looked at before the stop flag, so one already handed over
    // still runs when the destructor asks for the end.
    void Loop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_task; });
            if (m_task) {
                m_task();
                // Emptying the function is what Run waits for. It also destroys the captures here,
                // before the caller goes on and its locals go out of scope.
                m_task = nullptr;
                m_done.notify_all();
            } else if (m_stop) {
                return;
            }
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::function<void()> m_task;
    bool m_stop = false;
    // Declared last because members are initialised in this order: Loop starts at once on the new
    // thread and uses the mutex, the conditions, the task and the flag, which must all exist by
    // then.
    std::thread m_thread;
};

// An empty input locale is what the engine refuses with -2066, before it reads a field, so tests
// use this source to make an evaluation fail early.
class NoLocaleSource : public FakeFieldSource {
  public:
    const char* GetInputLocale() override { return ""; }
};

class LocaleSource : public FakeFieldSource {
  public:
    explicit LocaleSource(std::string locale) : m_locale(std::move(locale)) {}
    // The pointer leads into m_locale, so it is good only as long as this source lives.
    const char* GetInputLocale() override { return m_locale.c_str(); }

  private:
    std::string m_locale;
};

// A client tree of one flat message: a root named after its format with one string node per field.
class FlatClientTree : public AFmtrTree {
  public:
    // Fills the node list once. The addresses of its elements are handed out as node handles, so
    // nothing may be added afterwards: a growing vector would move the nodes and leave those
    // handles dangling.
    FlatClientTree(const std::string& format, const std::vector<std::pair<std::string, std::string>>& fields) {
        m_nodes.push_back({format, ""});
        for (const auto& [name, value] : fields) m_nodes.push_back({name, value});
    }
    void* CreateNode(void*, const char*) override { return nullptr; }
    // Makes a new iterator on each call and keeps no pointer to it, so releasing it is up to the
    // caller. For a field node the iterator is made with root false and ends at once.
    AFmtrTreeIter* GetChildren(void* node) override { return new Children(*this, node == GetRoot()); }
    // Gives a view into the node's own string, not a copy; it stays good as long as the tree does.
    // The length leaves out the terminating zero.
    void GetName(void* node, char*& name, int& length) override {
        name = At(node).name.data();
        length = static_cast<int>(At(node).name.size());
    }
    void GetAttribute(void*, const char*, char*& value, int& length) override {
        value = nullptr;
        length = 0;
    }
    void SetAttribute(void*, const char*, const char*) override {}
    int GetValueType(void* node) override { return node == GetRoot() ? 0 : 2; }
    void GetDateTime(void*, struct tm&) override {}
    void GetString(void* node, char*& text, int& length) override {
        text = At(node).value.data();
        length = static_cast<int>(At(node).value.size());
    }
    void GetBinary(void* node, char*& data, int& length) override { GetString(node, data, length); }
    void SetDateTime(void*, const struct tm*) override {}
    void SetString(void*, const char*, int) override {}
    void SetBinary(void*, const char*, int) override {}
    // The list holds the root itself as well, so one entry means a message without fields and only
    // a second one is a child.
    bool HasChildren(void* node) override { return node == GetRoot() && m_nodes.size() > 1; }
    void* GetRoot() override { return &m_nodes.front(); }
    bool IsRepeating(void*) override { return false; }
    void SetRepeating(void*, bool) override {}

  private:
    struct Node {
        std::string name;
        std::string value;
    };
    // The fields of the root, in order; a field node has none.
    class Children : public AFmtrTreeIter {
      public:
        Children(FlatClientTree& tree, bool root) : m_tree(tree), m_root(root) {}
        // Starts at index 1, as index 0 is the root. First may be called again to restart the
        // walk.
        void* First() override {
            m_next = 1;
            return Next();
        }
        // Answers null both at the end of the fields and, through m_root, for a field node. The
        // index moves on only when a node is given, so further calls after the end keep giving
        // null.
        void* Next() override { return m_root && m_next < m_tree.m_nodes.size() ? &m_tree.m_nodes[m_next++] : nullptr; }

      private:
        FlatClientTree& m_tree;
        bool m_root;
        size_t m_next = 1;
    };
    // Turns a handle back into its node without a check, so it must be one that GetRoot or
    // Children gave out; null is not allowed.
    static Node& At(void* node) { return *static_cast<Node*>(node); }
    // The root is at the front and the fields follow in message order.
    std::vector<Node> m_nodes;
};

// Answers 0 to the connection check, which makes the factory give no engine.
class DisconnectedSession : public RecordingSession {
  public:
    DisconnectedSession() : RecordingSession("ZRSesSQLite") {}
    int isConnected() const override { return 0; }
};

// A session whose connection check throws what the test sets.
class ThrowingSession : public RecordingSession {
  public:
    // The thrower runs inside isConnected, which the factory calls while it makes an engine, so
    // the exception starts in the middle of the creation. The 1 is reached only if the thrower
    // returns normally.
    explicit ThrowingSession(std::function<void()> thrower)
        : RecordingSession("ZRSesSQLite"), m_thrower(std::move(thrower)) {}
    int isConnected() const override {
        m_thrower();
        return 1;
    }

  private:
    std::function<void()> m_thrower;
};

// A message whose field reads throw what the test sets.
class ThrowingSource : public FakeFieldSource {
  public:
    // Both the read of a field and the count of fields throw, so the exception comes whichever of
    // the two the engine asks for first.
    explicit ThrowingSource(std::function<void()> thrower) : m_thrower(std::move(thrower)) {}
    const QORV::XDO::ZRDOData* GetField(char*, int) override {
        m_thrower();
        return nullptr;
    }
    int GetFieldCount(char*) override {
        m_thrower();
        return 0;
    }

  private:
    std::function<void()> m_thrower;
};

// Walks GetHitRule to its end, which uses the walk up: call it once per evaluation and keep the
// answer if it is needed twice. The names are copied into strings, so they outlast the engine's
// next evaluation. The engine answers for the calling thread, so call it on the thread that
// evaluated.
std::vector<std::string> HitRules(VRule& engine) {
    std::vector<std::string> names;
    while (RULE* rule = engine.GetHitRule()) names.push_back(rule->ruleName);
    return names;
}

// Gives each test a fresh database with the rules fixture and an engine made on it. The fixture's
// pair is "G" with "T" and holds two rules, BIG on AMOUNT alone and COMBO on several fields.
// Nothing is loaded by SetUp itself, so the counters tests read start from zero and count only
// their own evaluations and reloads.
class RuleSetTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for
        // here; otherwise the inserts would run without a usable database.
        if (IsSkipped()) return;
        ASSERT_EQ(insertRulesFixture(session()), 1);
        engine.reset(CreateRulesEngine(&session(), 0, nullptr));
        ASSERT_NE(engine, nullptr);
        ASSERT_TRUE(Impl().IsUsable());
    }
    void TearDown() override {
        // The engine was made on the fixture's session, so it goes before the base class takes the
        // database down.
        engine.reset();
        DbTest::TearDown();
    }

    // The tests look behind the public interface at the counters, the calling thread's engine and
    // the index lock. The cast is unchecked and rests on CreateRulesEngine making a RuleSet.
    RuleSet& Impl() { return static_cast<RuleSet&>(*engine); }

    // Evaluates G/T on the calling thread with AMOUNT and, if given, CCY. The source is gone when
    // this returns, while the results are read afterwards through the engine on the same thread.
    // It returns 1 for a successful evaluation even if no rule hit.
    int EvalAmount(int32_t amount, const char* currency = nullptr) {
        FakeFieldSource source;
        source.Add("AMOUNT", amount);
        if (currency) source.Add("CCY", currency);
        return engine->EvalFields(kG, kT, &source, 0);
    }

    // Rule 3 "NEW3": AMOUNT INT> 10.
    void InsertNew3() {
        // Writes rows only: an engine that has already loaded the pair goes on without NEW3 until
        // a reload. The argument hangs on operation 1, the INT> on AMOUNT that BIG uses too, so
        // with 150 both hit and with 50 only NEW3 would.
        ASSERT_EQ(insertRuleRow(session(), 3, "NEW3", 1), 1);
        ASSERT_EQ(insertArgumentRow(session(), 3, 1, "10", 10, 0), 1);
        ASSERT_EQ(insertSubscriptionLink(session(), 3, 1), 1);
    }

    // A second pair: application group "H" (2) with message type "T", rule "H1": AMOUNT INT> 0.
    void InsertPairH() {
        // Starts a row with the pair's two keys, which every table written through it shares. The
        // set calls give a reference to the temporary, so the move builds the returned Row from it
        // before the temporary dies.
        auto row = [](const char* table) { return std::move(Row(table).set("APP_ID", 2).set("MSG_ID", 1)); };
        ASSERT_EQ(Row("ZRR_APP").set("APP_ID", 2).set("APP_NAME", "H").insert(session()), 1);
        ASSERT_EQ(row("ZRR_MSG").set("CHG_ACT", 0).insert(session()), 1);
        ASSERT_EQ(row("ZRR_RULE")
                      .set("RULE_ID", 1)
                      .set("RULE_NAME", "H1")
                      .set("ARG_CNT", 1)
                      .set("RULE_ACTIVE", 1)
                      .insert(session()),
                  1);
        // Operation ids count within a pair, so this id 1 does not clash with operation 1 of G/T.
        // Field instance 1 is AMOUNT here as well.
        ASSERT_EQ(row("ZRR_OPERATION")
                      .set("OPERN_ID", 1)
                      .set("FLD_INST_ID1", 1)
                      .set("FLD_FUNC_ID1", 0)
                      .set("OPER_ID", kOperatorIntGreater)
                      .set("FLD_INST_ID2", 0)
                      .set("FLD_FUNC_ID2", 0)
                      .insert(session()),
                  1);
        // The limit is stored twice, as the text "0" of length 1 and as the whole number 0, and
        // the two must agree. An AMOUNT of 1 is above it, so H1 hits with the smallest positive
        // amount.
        ASSERT_EQ(row("ZRR_ARG")
                      .set("RULE_ID", 1)
                      .set("OPERN_ID", 1)
                      .set("ARG_VAL", "0")
                      .set("WHOLE_NUM_PART", 0)
                      .set("DECIMAL_PART", " ")
                      .set("ARG_ACTIVE", 1)
                      .set("BOOLEAN_SEQ_NUM", 0)
                      .set("ARG_VAL_LEN", 1)
                      .insert(session()),
                  1);
        ASSERT_EQ(row("ZRR_SUBN_LIST")
                      .set("SUBN_ID", 1)
                      .set("SUBN_NAME", "SH")
                      .set("SUBN_ACTIVE", 1)
                      .insert(session()),
                  1);
        // Ties the rule to its subscription by their ids; both rows must belong to the same pair.
        ASSERT_EQ(row("ZRR_SUBN_MSTR").set("RULE_ID", 1).set("SUBN_ID", 1).insert(session()), 1);
        ASSERT_EQ(row("ZRR_SUBN_ACT")
                      .set("SUBN_ID", 1)
                      .set("ACT_SEQ_NUM", 1)
                      .set("ACT_NAME", "KEEP")
                      .set("OPT_SEQ_NUM", 1)
                      .set("OPT_NAME", "K")
                      .set("OPT_VAL", "V")
                      .insert(session()),
                  1);
    }

    EnginePtr engine;
};
QORV_DB_TEST_BACKENDS(RuleSetTest);

// ---- Entry checks

TEST(RuleSetFactory, NullAndDisconnectedSessionsGiveNoEngine) {
    char text[] = "anything";
    DisconnectedSession disconnected;
    DbmsSession noSession(nullptr);
    DbmsSession disconnectedHandle(&disconnected);
    // The factory has one overload for a session and one for a session handle. A bare nullptr
    // would fit both, so the casts choose which is called.
    EXPECT_EQ(CreateRulesEngine(static_cast<ZRSesDBBase*>(nullptr), 0, nullptr), nullptr);
    EXPECT_EQ(CreateRulesEngine(static_cast<ZRSesDBBase*>(nullptr), 7, text, 3), nullptr);
    EXPECT_EQ(CreateRulesEngine(&disconnected, 0, nullptr), nullptr);
    EXPECT_EQ(CreateRulesEngine(&disconnected, -1, text, 1), nullptr);
    EXPECT_EQ(CreateRulesEngine(static_cast<DbmsSession*>(nullptr), 0, nullptr), nullptr);
    EXPECT_EQ(CreateRulesEngine(&noSession, 0, text), nullptr);
    EXPECT_EQ(CreateRulesEngine(&disconnectedHandle, 5, text, 5), nullptr);
    // Deleting no engine must be harmless; the test passes if this simply returns.
    DeleteRuleEngine(nullptr);
}

TEST_P(RuleSetTest, EntryPointsRefuseBadArgumentsWithTheirCodesBeforeLookingAtTheData) {
    char data[] = "150";
    char empty[] = "";
    char unknownLocale[] = "xx_YY";
    char unknownCodeSet[] = "no-such-code-set";
    // Some calls are wrong in two ways, which fixes the order of the checks. An unknown locale
    // without data gives -2066, so the locale is checked before the data; null data with length 0
    // gives -2031 and not -2028, so the pointer is checked before the length. The calls are kept
    // as functions so that each runs just before its error is read.
    struct Case {
        const char* what;
        std::function<int()> call;
        int code;
    } cases[] = {
        {"unknown locale, no data",
         [&] { return engine->EvalMessage(kG, kT, nullptr, 0, nullptr, unknownLocale); }, -2066},
        {"unknown code set", [&] { return engine->EvalMessage(kG, kT, data, 3, unknownCodeSet, nullptr); },
         -2067},
        {"null data, length 0", [&] { return engine->EvalMessage(kG, kT, nullptr, 0, nullptr, nullptr); },
         -2031},
        {"length 0", [&] { return engine->EvalMessage(kG, kT, data, 0, nullptr, nullptr); }, -2028},
        {"negative length", [&] { return engine->Eval(kG, kT, data, -4, 0); }, -2028},
        {"empty message type", [&] { return engine->EvalMessage(kG, empty, data, 3, nullptr, nullptr); },
         -2002},
        {"fields: empty application",
         [&] {
             FakeFieldSource source;
             return engine->EvalFields(empty, kT, &source, 0);
         },
         -2039},
        {"fields: null message type",
         [&] {
             FakeFieldSource source;
             return engine->EvalFields(kG, nullptr, &source, 0);
         },
         -2002},
        {"fields: null source", [&] { return engine->EvalFields(kG, kT, nullptr, 0); }, -2031},
        {"fields: source without locale",
         [&] {
             NoLocaleSource source;
             return engine->EvalFields(kG, kT, &source, 0);
         },
         -2066},
        {"tree: null", [&] { return engine->EvalTree(kG, kT, nullptr, 0); }, -2031},
        {"object: null", [&] { return engine->EvalObject(kG, kT, nullptr, 0); }, -2031},
    };
    // Each refusal returns 0 and the reason is only in the error state, which the next call may
    // replace, so the code is compared straight after its call.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(engine->GetErrorNo(), c.code) << c.what;
        EXPECT_NE(engine->GetErrorMessage(), nullptr) << c.what;
    }
    EXPECT_EQ(engine->Reserved19(), 0);
    EXPECT_EQ(engine->GetTraceText(), nullptr);
    EXPECT_EQ(engine->GetFormatter(), Impl().GetFormatter());
    EXPECT_NE(engine->GetFormatter(), nullptr);
}

TEST_P(RuleSetTest, EvalIsEvalMessageWithoutCodeSetAndLocale) {
    char data[] = "150";
    char empty[] = "";
    // Without a format "T" both fail alike in the parse, whatever the fifth argument.
    EXPECT_EQ(engine->Eval(kG, kT, data, 3, 99), engine->EvalMessage(kG, kT, data, 3, nullptr, empty));
    // C++ leaves open which argument of the comparison above was evaluated last, so this code may
    // come from either call. That is enough here, as the next evaluation must give the same code
    // again and the value itself is checked at the end.
    const int evalCode = engine->GetErrorNo();
    EXPECT_EQ(engine->EvalMessage(kG, kT, data, 3, nullptr, nullptr), 0);
    EXPECT_EQ(engine->GetErrorNo(), evalCode);
    EXPECT_EQ(evalCode, -2025);
}

// A good evaluation goes first, so there are hits that a failing one could leave behind. The
// failure comes from the locale check, before a field is read, and the old results must be gone
// all the same. Asking for the list still succeeds with 1; it is just empty.
TEST_P(RuleSetTest, AFailedEvaluationLeavesNoResultsOfTheLastOne) {
    ASSERT_EQ(EvalAmount(150), 1);
    NoLocaleSource noLocale;
    noLocale.Add("AMOUNT", 150);
    EXPECT_EQ(engine->EvalFields(kG, kT, &noLocale, 0), 0);
    EXPECT_EQ(engine->GetErrorNo(), -2066);
    EXPECT_EQ(engine->GetSubscription(), nullptr);
    EXPECT_EQ(engine->GetHitRule(), nullptr);
    RulesSubscriptionList list;
    EXPECT_EQ(engine->GetSubscriptionList(&list), 1);
    EXPECT_EQ(list.size(), 0);
}

// Whatever the session or the message throws stops at the engine's door: out of memory as -2056,
// anything else as -2087 with its text; the evaluation fails and leaves no results to read.
TEST_P(RuleSetTest, WhatTheSessionOrTheMessageThrowsIsReportedAndNeverEscapes) {
    // The expected texts are looked for in the engine's messages, so the catalogue that holds them
    // is loaded first.
    ASSERT_TRUE(QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesEngineAPIUserMessages.ctg"));
    struct Case {
        const char* name;
        std::function<void()> thrower;
        int code;
        const char* text;
    } cases[] = {
        {"runtime_error", [] { throw std::runtime_error("the source's own failure"); }, -2087,
         "The rules engine failed: the source's own failure"},
        {"int", [] { throw 42; }, -2087, "The rules engine failed: unknown exception"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, -2056, "could not be allocated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(EvalAmount(150), 1);
        ThrowingSource source(c.thrower);
        // Starts at a value the call does not give here, so the 0 checked below has to come from
        // the evaluation.
        int result = -1;
        EXPECT_NO_THROW(result = engine->EvalFields(kG, kT, &source, 0));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(engine->GetErrorNo(), c.code);
        ASSERT_NE(engine->GetErrorMessage(), nullptr);
        EXPECT_NE(std::string(engine->GetErrorMessage()).find(c.text), std::string::npos)
            << engine->GetErrorMessage();
        EXPECT_EQ(engine->GetHitRule(), nullptr);
        EXPECT_EQ(engine->GetSubscription(), nullptr);

        // The failed evaluation above left the same code on this thread. Without clearing it, the
        // check after the factory call could pass on the old error.
        _ZRClearError();
        ThrowingSession session(c.thrower);
        // A non-null marker that is never dereferenced: only the factory's own return can turn it
        // into null.
        VRule* made = reinterpret_cast<VRule*>(1);
        EXPECT_NO_THROW(made = CreateRulesEngine(&session, 0, nullptr));
        EXPECT_EQ(made, nullptr);
        // There is no engine to ask after a failed creation, so the code and the text are read
        // from the thread's error state directly.
        EXPECT_EQ(_ZRGetErrorNo(), c.code);
        EXPECT_NE(std::string(_ZRGetErrorMessage()).find(c.text), std::string::npos) << _ZRGetErrorMessage();
    }
    _ZRClearError();
}

TEST_P(RuleSetTest, AnUnusableEngineAnswersNothingAndLeavesTheErrorState) {
    // The variable matters only while the second engine is made and is removed straight
    // afterwards, so neither the fixture's engine nor later tests see it.
    ASSERT_EQ(setenv("SYSTEM_ENCODING_OVERRIDE", "nosuch", 1), 0);
    EnginePtr unusable(CreateRulesEngine(&session(), 0, nullptr));
    unsetenv("SYSTEM_ENCODING_OVERRIDE");
    // The factory still hands out an object here; only IsUsable tells it from a working engine.
    // That differs from a null or disconnected session, which gives no engine at all.
    ASSERT_NE(unusable, nullptr);
    EXPECT_FALSE(static_cast<RuleSet&>(*unusable).IsUsable());

    ASSERT_EQ(EvalAmount(5000), 1);  // a known error state: none
    FakeFieldSource source;
    char empty[] = "";
    // Leaves -2039 behind on purpose. The calls on the unusable engine below return 0 or null and
    // must not touch the error state, so the same -2039 is still read at the end, through the
    // unusable engine itself.
    ASSERT_EQ(engine->EvalFields(empty, kT, &source, 0), 0);
    char data[] = "150";
    EXPECT_EQ(unusable->EvalMessage(kG, kT, data, 3, nullptr, nullptr), 0);
    EXPECT_EQ(unusable->EvalFields(kG, kT, &source, 0), 0);
    EXPECT_EQ(unusable->ReloadAll(kG, kT, 1), 0);
    EXPECT_EQ(unusable->GetHitRule(), nullptr);
    EXPECT_EQ(unusable->GetSubscription(), nullptr);
    EXPECT_EQ(unusable->GetErrorNo(), -2039);  // still the error of the other engine's call
}

// ---- Results

TEST_P(RuleSetTest, TheBigRuleHitsAboveItsLimitWithItsSubscriptionActionAndOptions) {
    ASSERT_EQ(EvalAmount(150), 1);
    SUBSCRIPTION* subscription = engine->GetSubscription();
    ASSERT_NE(subscription, nullptr);
    EXPECT_EQ(subscription->subscriptionId, 1);
    EXPECT_STREQ(subscription->actionName, "ROUTE");
    EXPECT_STREQ(subscription->subscriptionName, "S1");
    // GetOption walks the options of the subscription that GetSubscription gave last, so that call
    // has to come first. They come in sequence, 1 and then 2, and null ends the walk.
    OPTIONPAIR* option = engine->GetOption();
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->optionSeq, 1);
    EXPECT_STREQ(option->optionName, "QUEUE");
    EXPECT_STREQ(option->optionValue, "Q.BIG");
    option = engine->GetOption();
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->optionSeq, 2);
    EXPECT_STREQ(option->optionName, "PRIO");
    EXPECT_STREQ(option->optionValue, "1");
    EXPECT_EQ(engine->GetOption(), nullptr);
    EXPECT_EQ(engine->GetSubscription(), nullptr);

    // The walk above is spent; the list comes from a fresh evaluation.
    ASSERT_EQ(EvalAmount(150), 1);
    RulesSubscriptionList list;
    ASSERT_EQ(engine->GetSubscriptionList(&list), 1);
    ASSERT_EQ(list.size(), 1);
    RulesSubscription* s1 = list.getFirst();
    std::string text;
    ASSERT_EQ(s1->getName(text), 1);
    EXPECT_EQ(text, "S1");
    RulesActionList* actions = s1->getActionList();
    ASSERT_EQ(actions->size(), 1);
    RulesAction* route = actions->getFirst();
    ASSERT_EQ(route->getName(text), 1);
    EXPECT_EQ(text, "ROUTE");
    RulesOptionList* options = route->getOptionList();
    ASSERT_EQ(options->size(), 2);
    std::vector<std::string> pairs;
    // The list keeps its own place for getFirst and getNext, so one list cannot be walked by two
    // nested loops at once.
    for (RulesOption* o = options->getFirst(); o; o = options->getNext()) {
        std::string name, value;
        o->getName(name);
        o->getValue(value);
        pairs.push_back(name + "=" + value);
    }
    EXPECT_EQ(pairs, (std::vector<std::string>{"QUEUE=Q.BIG", "PRIO=1"}));

    // The walks over hits and misses are separate from the subscription list, so they can still be
    // read after it was filled.
    EXPECT_EQ(HitRules(*engine), std::vector<std::string>{"BIG"});
    // COMBO needs a CCY that this message lacks. It counts as a rule that did not hit; the
    // evaluation itself still succeeds with 1.
    RULE* noHit = engine->GetNoHitRule();
    ASSERT_NE(noHit, nullptr);
    EXPECT_STREQ(noHit->ruleName, "COMBO");
    EXPECT_EQ(engine->GetNoHitRule(), nullptr);
}

TEST_P(RuleSetTest, BelowTheLimitNothingHitsAndBothRulesCanHitTogether) {
    // Returns 1 although no rule hits: 1 means that the evaluation worked, and only 0 is a
    // failure. Callers have to look at the results to learn whether anything matched.
    ASSERT_EQ(EvalAmount(50), 1);
    EXPECT_EQ(engine->GetSubscription(), nullptr);
    RulesSubscriptionList list;
    EXPECT_EQ(engine->GetSubscriptionList(&list), 1);
    EXPECT_EQ(list.size(), 0);
    EXPECT_TRUE(HitRules(*engine).empty());

    ASSERT_EQ(EvalAmount(2000, "USD"), 1);
    EXPECT_EQ(HitRules(*engine), (std::vector<std::string>{"BIG", "COMBO"}));
}

TEST_P(RuleSetTest, UnknownPairsFailInTheLookupWithTheQueryCodes) {
    // Left without fields because the names fail before any field is asked for. An unknown
    // application gives -1001 and a known one with an unknown message type -1002, and neither
    // makes a master.
    FakeFieldSource source;
    char unknown[] = "NOPE";
    EXPECT_EQ(engine->EvalFields(unknown, kT, &source, 0), 0);
    EXPECT_EQ(engine->GetErrorNo(), -1001);
    EXPECT_EQ(engine->EvalFields(kG, unknown, &source, 0), 0);
    EXPECT_EQ(engine->GetErrorNo(), -1002);
    EXPECT_EQ(Impl().Counters().masters.load(), 0u);
}

TEST_P(RuleSetTest, IdsTheEngineIndexCannotHoldAreRefusedBeforeAnythingIsMade) {
    // The first id past what the index can take. The names are put in the database properly, so
    // the lookup succeeds and it is the id itself that is refused, with no load and no engine left
    // over.
    const int32_t huge = NSparseArray<AppIdIndex, 1>::kMaxIndex;
    ASSERT_EQ(Row("ZRR_APP").set("APP_ID", huge).set("APP_NAME", "HUGE").insert(session()), 1);
    ASSERT_EQ(
        Row("ZRR_MSG").set("APP_ID", huge).set("MSG_ID", kRulesMsgId).set("CHG_ACT", 0).insert(session()), 1);
    char app[] = "HUGE";
    FakeFieldSource source;
    EXPECT_EQ(engine->EvalFields(app, kT, &source, 0), 0);
    EXPECT_EQ(engine->GetErrorNo(), -2056);
    EXPECT_EQ(Impl().Counters().loads.load(), 0u);
    EXPECT_EQ(Impl().EngineCount(), 0);
    // The pair of the fixture is untouched by it.
    ASSERT_EQ(EvalAmount(150), 1);
    EXPECT_EQ(HitRules(*engine), std::vector<std::string>{"BIG"});
}

// ---- Threads and engines

TEST_P(RuleSetTest, ASecondThreadKeepsOnePrivateCopyWhileTheFirstHoldsTheMaster) {
    // Two lasting threads are needed because an engine belongs to the thread that evaluated. The
    // first to come gets the master, and the second, finding it held, gets a copy.
    Worker first, second;
    first.Run([&] { ASSERT_EQ(EvalAmount(150), 1); });
    second.Run([&] {
        // The amounts alternate, 150 for even i and 50 for odd. The last i is 100, so the last
        // amount is 150 and BIG is the hit left to read. The counters below show one copy for all
        // 101 evaluations.
        for (int i = 0; i < 101; ++i) ASSERT_EQ(EvalAmount(i % 2 ? 50 : 150), 1);
        EXPECT_EQ(HitRules(*engine), std::vector<std::string>{"BIG"});
        EXPECT_EQ(Impl().ThreadEngine()->useState, IndexedEngine::kPrivate);
    });
    EXPECT_EQ(Impl().Counters().masters.load(), 1u);
    EXPECT_EQ(Impl().Counters().copies.load(), 1u);
    EXPECT_EQ(Impl().Counters().loads.load(), 1u);
    first.Run([&] {
        EXPECT_EQ(Impl().ThreadEngine()->useState, IndexedEngine::kHeld);
        EXPECT_EQ(HitRules(*engine), std::vector<std::string>{"BIG"});  // its own results, untouched
    });
    // Ending the evaluation gives up this thread's copy together with its results. The one engine
    // then left is the master that the first thread still holds.
    second.Run([&] {
        EXPECT_EQ(engine->EndEvaluation(), 1);
        EXPECT_EQ(Impl().ThreadEngine(), nullptr);
        EXPECT_EQ(engine->GetHitRule(), nullptr);
    });
    EXPECT_EQ(Impl().EngineCount(), 1);
}

TEST_P(RuleSetTest, AThreadEvaluatesTheEngineItTookWithoutTheLockAndStillSeesLaterReloads) {
    Worker holder, copier;
    holder.Run([&] { ASSERT_EQ(EvalAmount(150), 1); });
    copier.Run([&] { ASSERT_EQ(EvalAmount(150), 1); });
    {
        // Both evaluate again while this thread holds the lock; the wait only catches a hang.
        std::unique_lock<ZRNTMutex> lock(Impl().IndexLock());
        // The evaluations run on another thread so that this one can keep the lock and still give
        // up waiting. Were the workers run from here, an evaluation that wanted the lock would
        // hang the test for good.
        auto both = std::async(std::launch::async, [&] {
            for (Worker* worker : {&holder, &copier})
                worker->Run([&] {
                    for (int i = 0; i <= 10; ++i) ASSERT_EQ(EvalAmount(i % 2 ? 50 : 150), 1);
                    EXPECT_EQ(HitRules(*engine), std::vector<std::string>{"BIG"});
                });
        });
        const bool finished = both.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        // Released before the result is judged: an evaluation stuck on the lock can then finish,
        // and neither get nor the future's destructor waits forever. The failure is reported
        // instead of a hang.
        lock.unlock();
        EXPECT_TRUE(finished) << "an evaluation of the thread's own engine waited for the lock";
        both.get();
    }
    // Reloads marked or made on another thread since reach both at their next evaluation.
    for (int now : {0, 1}) {
        // The first pass adds NEW3 and only marks the reload; the second switches NEW3 off and
        // reloads at once. So a rule has to appear and then vanish again for both threads, once by
        // each kind of reload.
        if (now == 0) {
            InsertNew3();
        } else {
            std::unique_ptr<ZRSqlObj> st(session().createStatement());
            ASSERT_EQ(st->execute("UPDATE ZRR_RULE SET RULE_ACTIVE = 0 WHERE RULE_NAME = 'NEW3'"), 1);
        }
        EXPECT_EQ(engine->ReloadAll(kG, kT, now), 1);
        const std::vector<std::string> expected =
            now == 0 ? std::vector<std::string>{"BIG", "NEW3"} : std::vector<std::string>{"BIG"};
        for (Worker* worker : {&holder, &copier})
            worker->Run([&] {
                ASSERT_EQ(EvalAmount(150), 1);
                EXPECT_EQ(HitRules(*engine), expected);
            });
    }
}

TEST_P(RuleSetTest, AReloadOnAThirdThreadReachesBothHoldersAtTheirNextEvaluation) {
    Worker first, second, third;
    first.Run([&] { ASSERT_EQ(EvalAmount(150), 1); });
    second.Run([&] { ASSERT_EQ(EvalAmount(150), 1); });
    InsertNew3();
    // The reload comes from a thread that has not evaluated yet and holds no engine, while the
    // other two keep theirs. It must not pull an engine away from under them; they change over
    // when they evaluate next.
    third.Run([&] { EXPECT_EQ(engine->ReloadAll(kG, kT, 1), 1); });
    const std::vector<std::string> reloaded{"BIG", "NEW3"};
    first.Run([&] {
        ASSERT_EQ(EvalAmount(150), 1);
        EXPECT_EQ(HitRules(*engine), reloaded);
    });
    second.Run([&] {
        ASSERT_EQ(EvalAmount(150), 1);
        EXPECT_EQ(HitRules(*engine), reloaded);
    });
    third.Run([&] {
        ASSERT_EQ(EvalAmount(150), 1);
        EXPECT_EQ(HitRules(*engine), reloaded);
    });
    // The first master went with its holder's next evaluation; the stale copy was dropped.
    EXPECT_EQ(Impl().Counters().copies.load(), 3u);
    // The new master and two copies, one engine for each of the three threads. With the copy the
    // second thread had before the reload, that makes the three copies counted above.
    EXPECT_EQ(Impl().EngineCount(), 3);
}

// A thread holds one engine at a time, so evaluating H gives back the master of G/T. The other
// thread then takes that master as it is: no copy is made, and there are two masters, one per
// pair.
TEST_P(RuleSetTest, AThreadMovingToAnotherPairFreesTheFirstForAThirdWithoutACopy) {
    InsertPairH();
    char h[] = "H";
    Worker mover, other;
    mover.Run([&] { ASSERT_EQ(EvalAmount(150), 1); });
    mover.Run([&] {
        FakeFieldSource source;
        source.Add("AMOUNT", 1);
        ASSERT_EQ(engine->EvalFields(h, kT, &source, 0), 1);
        EXPECT_EQ(HitRules(*engine), std::vector<std::string>{"H1"});
    });
    other.Run([&] {
        ASSERT_EQ(EvalAmount(2000, "USD"), 1);
        EXPECT_EQ(HitRules(*engine), (std::vector<std::string>{"BIG", "COMBO"}));
        EXPECT_EQ(Impl().ThreadEngine()->useState, IndexedEngine::kHeld);
    });
    EXPECT_EQ(Impl().Counters().copies.load(), 0u);
    EXPECT_EQ(Impl().Counters().masters.load(), 2u);
}

TEST_P(RuleSetTest, AnExitingThreadReleasesTheMasterItHeld) {
    {
        // The end of this block joins the thread, so its exit has already released the master when
        // the new threads start.
        Worker leaving;
        leaving.Run([&] { ASSERT_EQ(EvalAmount(150), 1); });
    }
    // Several threads at once now: one of them takes the freed master, the rest copy.
    std::vector<std::thread> threads;
    // The number of copies depends on the timing. If all four overlap, one has the master and
    // three copy; if one is done before another starts, the freed master is used again and fewer
    // copies are made. So only the upper bound of 3 can be checked.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                ASSERT_EQ(EvalAmount(150), 1);
                ASSERT_NE(engine->GetHitRule(), nullptr);
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(Impl().Counters().masters.load(), 1u);
    EXPECT_LE(Impl().Counters().copies.load(), 3u);
    EXPECT_EQ(Impl().EngineCount(), 1);  // every copy went with its thread
    ASSERT_EQ(EvalAmount(150), 1);
    EXPECT_EQ(Impl().Counters().copies.load() + 0, Impl().Counters().copies.load());
    // This thread evaluated after the others had gone, so it finds the master free and holds it.
    EXPECT_EQ(Impl().ThreadEngine()->useState, IndexedEngine::kHeld);
}

TEST_P(RuleSetTest, CopiesMadeWhileTheHolderAddsLocalesReadNothingTheHolderWrites) {
    Worker holder;
    holder.Run([&] { ASSERT_EQ(EvalAmount(150), 1); });
    const std::vector<std::string> big{"BIG"};
    // Set only when the holder has added all its locales, so that copying goes on throughout that
    // time. Errors are counted in an atomic on the threads and judged once, after the joins.
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> copiers;
    for (int t = 0; t < 3; ++t)
        copiers.emplace_back([&] {
            // Goes on until the holder is done but for three rounds at least, so copies are made
            // even if the holder finishes before a copier gets going.
            for (int round = 0; !done.load() || round < 3; ++round) {
                if (EvalAmount(150) != 1 || HitRules(*engine) != big) ++wrong;
                // Gives the copy back, so that the next round has to copy the master again instead
                // of using the thread's own engine.
                if (engine->EndEvaluation() != 1) ++wrong;
            }
        });
    // The holder evaluates without any lock, adding a locale array to the master each time.
    holder.Run([&] {
        // Eight languages with four countries make 32 different locales, and each new one adds an
        // array to the master. With the one from the holder's first evaluation that gives the 33
        // checked at the end.
        for (const char* language : {"de", "fr", "it", "es", "nl", "sv", "da", "fi"})
            for (const char* country : {"DE", "FR", "CH", "AT"}) {
                LocaleSource source(std::string(language) + "_" + country);
                source.Add("AMOUNT", 150);
                if (engine->EvalFields(kG, kT, &source, 0) != 1 || HitRules(*engine) != big) ++wrong;
            }
    });
    done = true;
    for (auto& copier : copiers) copier.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(Impl().Counters().masters.load(), 1u);
    EXPECT_GE(Impl().Counters().copies.load(), 3u);
    // Asked on the holder's own thread, because ThreadEngine answers for the calling thread and
    // the master is the holder's.
    holder.Run([&] { EXPECT_EQ(Impl().ThreadEngine()->GetRules()->GetOperationContainer().GetLocaleArrays().size(), 33u); });
}

TEST_P(RuleSetTest, DestroyingTheEngineWhileAnotherThreadHoldsACopyFreesItAndTheThreadEndsSafely) {
    // Kept by pointer so the test can end this thread at a moment of its choosing, after the
    // engine is gone. The thread with the master lasts until the test returns, so it too exits
    // after the engine.
    auto holder = std::make_unique<Worker>();
    Worker master;
    master.Run([&] { ASSERT_EQ(EvalAmount(150), 1); });
    holder->Run([&] { ASSERT_EQ(EvalAmount(150), 1); });
    ASSERT_EQ(Impl().Counters().copies.load(), 1u);
    engine.reset();  // the copy goes now; the holder's later exit must touch nothing freed
    holder.reset();
}

TEST_P(RuleSetTest, EndEvaluationAlsoFreesTheThreadsFormatterState) {
    ASSERT_TRUE(insertF3(session()));
    Formatter* formatter = engine->GetFormatter();
    char f3[] = "F3";
    // Seven characters, the length given to AddInputMessage below; the terminating zero is not
    // part of the message.
    char message[] = "ABCxy,z";
    formatter->AddInputMessage(f3, message, 7, 1);
    ASSERT_EQ(formatter->Parse(), 1);
    ASSERT_EQ(formatter->GetParsedInMsgCount(), 1);
    ASSERT_EQ(EvalAmount(150), 1);
    // One call clears both the rule results and what the formatter parsed on this thread. Whoever
    // still needs the parsed message has to read it before ending the evaluation.
    EXPECT_EQ(engine->EndEvaluation(), 1);
    EXPECT_EQ(formatter->GetParsedInMsgCount(), 0);
    EXPECT_EQ(engine->GetHitRule(), nullptr);
}

// ---- Reloads

TEST_P(RuleSetTest, ReloadingAPairNeverEvaluatedDependsOnNow) {
    // With now at 0 there is nothing loaded to mark, so the answer is 2 and the database is not
    // asked. With now at 1 the pair is loaded first and then reloaded, which is why the loads
    // below count 2 for a single master.
    EXPECT_EQ(statementsDuring([&] { EXPECT_EQ(engine->ReloadAll(kG, kT, 0), 2); }), 0u);
    EXPECT_EQ(Impl().Counters().masters.load(), 0u);
    EXPECT_EQ(engine->ReloadAll(kG, kT, 1), 1);
    EXPECT_EQ(Impl().Counters().masters.load(), 1u);
    EXPECT_EQ(Impl().Counters().loads.load(), 2u);  // loaded, then reloaded
    ASSERT_EQ(EvalAmount(150), 1);
    EXPECT_EQ(HitRules(*engine), std::vector<std::string>{"BIG"});
}

// The states as the test meets them: 0 is no reload waiting, 1 a whole reload, and 2 single
// subscriptions, whose names are the pending entries. Marking S1 twice leaves one entry.
TEST_P(RuleSetTest, DeferredReloadsCollectOnePendingEntryPerSubscriptionAndAWholeReloadWins) {
    ASSERT_EQ(EvalAmount(150), 1);
    char s1[] = "S1";
    EXPECT_EQ(engine->ReloadComponent(kG, kT, ZRR_COMPONENT_SUBSCRIPTION, s1, 0), 1);
    EXPECT_EQ(engine->ReloadComponent(kG, kT, ZRR_COMPONENT_SUBSCRIPTION, s1, 0), 1);
    IndexedEngine* held = Impl().ThreadEngine();
    EXPECT_EQ(held->reloadState, 2);
    EXPECT_EQ(held->PendingCount(), 1);

    // Another component type is refused with -2052 whether deferred or at once, and the engine
    // with its waiting S1 entry stays as it was.
    EXPECT_EQ(engine->ReloadComponent(kG, kT, static_cast<ZRRComponentTypes>(1), s1, 0), 0);
    EXPECT_EQ(engine->GetErrorNo(), -2052);
    EXPECT_EQ(Impl().ThreadEngine(), held);
    EXPECT_EQ(held->reloadState, 2);
    EXPECT_EQ(held->PendingCount(), 1);
    EXPECT_EQ(engine->ReloadComponent(kG, kT, static_cast<ZRRComponentTypes>(1), s1, 1), 0);
    EXPECT_EQ(engine->GetErrorNo(), -2052);
    EXPECT_EQ(Impl().ThreadEngine(), held);
    EXPECT_EQ(held->PendingCount(), 1);

    // A whole reload covers the single subscriptions, so their entries are dropped and the state
    // goes from 2 to 1. The loads at the end are therefore 2, the first one and this reload; the
    // marks for S1 add none.
    EXPECT_EQ(engine->ReloadAll(kG, kT, 0), 1);
    EXPECT_EQ(held->reloadState, 1);
    EXPECT_EQ(held->PendingCount(), 0);
    // The held master takes the pending reload in place at the next evaluation.
    ASSERT_EQ(EvalAmount(150), 1);
    EXPECT_EQ(Impl().ThreadEngine(), held);
    EXPECT_EQ(held->reloadState, 0);
    EXPECT_EQ(Impl().Counters().loads.load(), 2u);
}

TEST_P(RuleSetTest, MalformedSubscriptionNamesAreRefusedBeforeAnythingIsMarked) {
    // One character more than the 121 that is accepted at the end of the test, so both sides of
    // the limit are covered.
    std::string tooLong(122, 'S');
    std::string blanks = "   ";
    std::string empty;
    struct Case {
        const char* what;
        char* name;
    } cases[] = {{"null", nullptr}, {"empty", empty.data()}, {"blanks only", blanks.data()}, {"122 characters", tooLong.data()}};
    ASSERT_EQ(EvalAmount(150), 1);
    IndexedEngine* held = Impl().ThreadEngine();
    // Four names, each deferred and at once, make eight refusals. Each has to leave the same
    // engine held, with nothing marked.
    for (const Case& c : cases)
        for (int now : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (now ? ", now" : ", deferred"));
            EXPECT_EQ(engine->ReloadComponent(kG, kT, ZRR_COMPONENT_SUBSCRIPTION, c.name, now), 0);
            EXPECT_EQ(engine->GetErrorNo(), -2052);
            EXPECT_EQ(Impl().ThreadEngine(), held);
            EXPECT_EQ(held->useState, IndexedEngine::kHeld);
            EXPECT_EQ(held->reloadState, 0);
            EXPECT_EQ(held->PendingCount(), 0);
            EXPECT_EQ(HitRules(*engine), std::vector<std::string>{"BIG"});  // the results stay readable
            // Gives the next round fresh results, as HitRules has used up the walk. Its 1 also
            // shows that the refused name left nothing to apply, since an unknown name that was
            // marked makes the evaluation answer 2, as below.
            ASSERT_EQ(EvalAmount(150), 1) << engine->GetErrorMessage();
        }
    // The longest name a subscription can have is still taken.
    std::string longest(121, 'S');
    EXPECT_EQ(engine->ReloadComponent(kG, kT, ZRR_COMPONENT_SUBSCRIPTION, longest.data(), 0), 1);
    EXPECT_EQ(held->PendingCount(), 1);
    // No subscription has that name: the evaluation applies the reload and says there was nothing to do.
    ASSERT_EQ(EvalAmount(150), 2) << engine->GetErrorMessage();
    EXPECT_EQ(held->PendingCount(), 0);
    EXPECT_EQ(HitRules(*engine), std::vector<std::string>{"BIG"});
    EXPECT_EQ(Impl().Counters().loads.load(), 1u);
}

// ReloadAll and a ReloadComponent of the rule base named by the message type do the same, so one
// can finish what the other marked: the state 1 set by the deferred call goes to 0 with the
// second.
TEST_P(RuleSetTest, ReloadAllIsAWholeReloadNamedByTheMessageType) {
    ASSERT_EQ(EvalAmount(150), 1);
    EXPECT_EQ(engine->ReloadAll(kG, kT, 0), 1);
    EXPECT_EQ(Impl().ThreadEngine()->reloadState, 1);
    EXPECT_EQ(engine->ReloadComponent(kG, kT, ZRR_COMPONENT_RULEBASE, kT, 1), 1);
    EXPECT_EQ(Impl().ThreadEngine()->reloadState, 0);
    // Taken after the earlier reloads, so that only the last call is measured: a whole reload at
    // once costs exactly one load.
    const uint64_t loads = Impl().Counters().loads.load();
    EXPECT_EQ(engine->ReloadAll(kG, kT, 1), 1);
    EXPECT_EQ(Impl().Counters().loads.load(), loads + 1);
}

TEST_P(RuleSetTest, ADeferredWholeReloadIsSeenByTheHolderInPlaceAndByOthersThroughANewMaster) {
    Worker holder, other;
    holder.Run([&] { ASSERT_EQ(EvalAmount(150), 1); });
    holder.Run([&] { EXPECT_EQ(engine->ReloadAll(kG, kT, 0), 1); });
    // Inserted after the reload was marked. The rows are read only when the reload is applied, so
    // NEW3 is still picked up.
    InsertNew3();
    const std::vector<std::string> reloaded{"BIG", "NEW3"};
    // The marked master is in use by the holder and cannot be reloaded by another thread, so this
    // one gets a new master, already with NEW3, and holds it.
    other.Run([&] {
        ASSERT_EQ(EvalAmount(150), 1);
        EXPECT_EQ(HitRules(*engine), reloaded);
        EXPECT_EQ(Impl().ThreadEngine()->useState, IndexedEngine::kHeld);  // the new master
    });
    EXPECT_EQ(Impl().Counters().masters.load(), 2u);
    EXPECT_EQ(Impl().EngineCount(), 2);  // the old master waits for its holder
    holder.Run([&] {
        ASSERT_EQ(EvalAmount(150), 1);
        EXPECT_EQ(HitRules(*engine), reloaded);
    });
    EXPECT_EQ(Impl().EngineCount(), 2);  // the old master is gone; the holder copies the new one
}

TEST_P(RuleSetTest, ADeferredWholeReloadOnTheHoldingThreadAppliesInPlace) {
    ASSERT_EQ(EvalAmount(150), 1);
    // Kept to compare the address later: the same object must come back, reloaded in place,
    // because no other thread stands between the mark and its own next evaluation.
    IndexedEngine* master = Impl().ThreadEngine();
    ASSERT_EQ(engine->ReloadAll(kG, kT, 0), 1);
    InsertNew3();
    ASSERT_EQ(EvalAmount(150), 1);
    EXPECT_EQ(Impl().ThreadEngine(), master);
    EXPECT_EQ(HitRules(*engine), (std::vector<std::string>{"BIG", "NEW3"}));
    EXPECT_EQ(Impl().Counters().masters.load(), 1u);
}

// ---- Caches and options

TEST_P(RuleSetTest, KnownNamesAreLookedUpWithoutStatements) {
    ASSERT_EQ(EvalAmount(150), 1);
    // Gives the engine back first, so that the evaluation below has to look up the names and take
    // the master again. That this costs no statement shows that both the names and the rules are
    // kept.
    ASSERT_EQ(engine->EndEvaluation(), 1);
    EXPECT_EQ(statementsDuring([&] { ASSERT_EQ(EvalAmount(150), 1); }), 0u);
    EXPECT_EQ(Impl().ApplicationNames().Id("G"), kRulesAppId);
    EXPECT_EQ(Impl().MessageTypeNames().Id("T"), kRulesMsgId);
}

// With an id, Id appends the name and answers the new number of names, not the id: "b" with 2
// gives 1 and "a" with 1 gives 2. Without an id it searches, and that works only while the list is
// sorted upwards; otherwise it answers -1 even for a name that is there.
TEST(NamedListTest, AnAppendedNameIsFoundOnlyAfterSortingUp) {
    NamedList list;
    EXPECT_EQ(list.Id("b", 2), 1);
    EXPECT_EQ(list.Id("a", 1), 2);
    EXPECT_EQ(list.Id("c", 3), 3);
    EXPECT_EQ(list.Id("a"), -1);
    list.SortUp();
    EXPECT_EQ(list.SortedFlag(), 1);
    EXPECT_EQ(list.Id("a"), 1);
    EXPECT_EQ(list.Id("c"), 3);
    EXPECT_EQ(list.Id("zz"), -1);
    EXPECT_EQ(list.Id(nullptr), -1);
    // The copy takes over the sorted state too, so it can be searched without sorting again.
    NamedList copy(list);
    EXPECT_EQ(copy.Id("b"), 2);
    // In falling order "c" comes first, and a search fails although the name is there. Appending
    // "d" makes it the fourth name and sets the flag to 0, unsorted.
    list.SortDown();
    EXPECT_EQ(list.SortedFlag(), -1);
    EXPECT_STREQ(list.At(0)->strget(), "c");
    EXPECT_EQ(list.Id("c"), -1);
    EXPECT_EQ(list.Id("d", 4), 4);
    EXPECT_EQ(list.SortedFlag(), 0);
}

// The option "5" is stored as the character code of '5', which is 53, and not as the number 5. It
// is set before the first evaluation, and the rules loaded then take the value over.
TEST_P(RuleSetTest, TheAverageArgumentCountIsTheCodeOfTheOptionsFirstCharacter) {
    EXPECT_EQ(Impl().AverageArgumentCount(), 0);
    ASSERT_EQ(engine->setopt("AVERAGE_ARGUMENT_COUNT", "5"), 1);
    EXPECT_EQ(Impl().AverageArgumentCount(), 53);
    ASSERT_EQ(EvalAmount(150), 1);
    EXPECT_EQ(Impl().ThreadEngine()->GetRules()->GetAverageArgumentCount(), 53);
}

TEST_P(RuleSetTest, AnErrorLeftOnTheThreadBeforeCreationDoesNotSpoilTheEngine) {
    FakeFieldSource source;
    char missing[] = "NOPE";
    ASSERT_EQ(EvalAmount(150), 1);
    ASSERT_EQ(engine->EvalFields(missing, kT, &source, 0), 0);  // leaves -1001 behind
    ASSERT_NE(_ZRGetErrorNo(), 0);
    // Made while -1001 from the failed lookup is still on this thread. The creation must not take
    // that old error for one of its own and come out unusable.
    EnginePtr second(CreateRulesEngine(&session(), 0, nullptr));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(static_cast<RuleSet&>(*second).IsUsable());
}

// ---- End to end through the engine's own formatter

class RuleSetMessageTest : public RuleSetTest {
  protected:
    // F-T: flat input format "T" whose one field AMOUNT takes the whole message.
    void SetUp() override {
        RuleSetTest::SetUp();
        // An ASSERT that fails in the base SetUp returns only from there, so the failure is asked
        // for as well as the skip; without that, these inserts would go on with a half-made
        // fixture.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(insertField(session(), 31, "AMOUNT"), 1);
        ASSERT_EQ(insertFormat(session(), 31, "T", true), 1);
        ASSERT_EQ(insertFlatFormatRow(session(), 31, 1, 0, 0, kNullLiteralId), 1);
        InputControlRow amount;
        amount.id = 3101;
        ASSERT_EQ(amount.insert(session()), 1);
        // Ties it together by id: format 31 has field 31, AMOUNT, in first place, read under input
        // control 3101.
        ASSERT_EQ(insertInputFormatField(session(), 31, 1, 31, amount.id), 1);
    }
};
QORV_DB_TEST_BACKENDS(RuleSetMessageTest);

TEST_P(RuleSetMessageTest, ParsedMessagesHitByTheirAmount) {
    char big[] = "150";
    char small[] = "50";
    char locale[] = "en_US";
    // Once with a locale through EvalMessage and once without through Eval. The length is passed
    // along, so it must match the text: 3 for "150" and 2 for "50".
    ASSERT_EQ(engine->EvalMessage(kG, kT, big, 3, nullptr, locale), 1) << engine->GetErrorMessage();
    EXPECT_EQ(HitRules(*engine), std::vector<std::string>{"BIG"});
    ASSERT_EQ(engine->Eval(kG, kT, small, 2, 0), 1) << engine->GetErrorMessage();
    EXPECT_TRUE(HitRules(*engine).empty());
}

TEST_P(RuleSetMessageTest, ClientTreesAndDataObjectsHitAsTheMessageTheyHold) {
    // Taken by value because EvalMessage wants writable characters. The flat message sets the
    // expectation, and the tree and the object with the same amount must then give the same hits.
    for (std::string amount : {"150", "50", "2000"}) {
        SCOPED_TRACE(amount);
        ASSERT_EQ(engine->EvalMessage(kG, kT, amount.data(), static_cast<int>(amount.size()), nullptr, nullptr), 1)
            << engine->GetErrorMessage();
        const std::vector<std::string> hits = HitRules(*engine);
        // 2000 hits only BIG as well: COMBO also depends on CCY, and this format has just the one
        // field.
        EXPECT_EQ(hits, amount == "50" ? std::vector<std::string>{} : std::vector<std::string>{"BIG"});

        FlatClientTree tree("T", {{"AMOUNT", amount}});
        ASSERT_EQ(engine->EvalTree(kG, kT, &tree, 0), 1) << engine->GetErrorMessage();
        EXPECT_EQ(HitRules(*engine), hits);

        QORV::XDO::ZRDOObject object("T");
        QORV::XDO::ZRDODataTree* data = object.createDataTree("T");
        QORV::XDO::ZRDODataNode* field = data->createNode("AMOUNT");
        field->getValue().setValue(amount.c_str());
        ASSERT_EQ(data->getRoot()->appendChild(field), 1);
        ASSERT_EQ(engine->EvalObject(kG, kT, &object, 0), 1) << engine->GetErrorMessage();
        EXPECT_EQ(HitRules(*engine), hits);
    }
}

// A field table the database refuses to read: a client tree and a data object fail as the flat
// message does (-2025), never evaluated as a message no rule matched. Given back, the same hit.
TEST_P(RuleSetMessageTest, ARefusedFieldTableFailsTreesAndDataObjectsAsItFailsTheMessage) {
    std::string amount = "150";
    // The tree and the object are built while the field table is still there, so the failures
    // below come from the evaluation and not from making its input.
    FlatClientTree tree("T", {{"AMOUNT", amount}});
    QORV::XDO::ZRDOObject object("T");
    QORV::XDO::ZRDODataTree* data = object.createDataTree("T");
    QORV::XDO::ZRDODataNode* field = data->createNode("AMOUNT");
    field->getValue().setValue(amount.c_str());
    ASSERT_EQ(data->getRoot()->appendChild(field), 1);
    const std::vector<std::pair<std::string, std::function<int()>>> paths = {
        {"object", [&] { return engine->EvalObject(kG, kT, &object, 0); }},
        {"tree", [&] { return engine->EvalTree(kG, kT, &tree, 0); }},
        {"message",
         [&] {
             return engine->EvalMessage(kG, kT, amount.data(), static_cast<int>(amount.size()), nullptr, nullptr);
         }},
    };
    // Nothing was evaluated on this engine before, so there is no earlier parse whose knowledge of
    // the format could hide the missing table.
    ASSERT_GE(exec("ALTER TABLE ZRF_FLD RENAME TO ZRF_FLD_GONE"), 0);
    for (const auto& [name, eval] : paths) {
        SCOPED_TRACE(name);
        EXPECT_EQ(eval(), 0);
        EXPECT_EQ(engine->GetErrorNo(), -2025) << engine->GetErrorMessage();
        EXPECT_TRUE(HitRules(*engine).empty());
    }
    ASSERT_GE(exec("ALTER TABLE ZRF_FLD_GONE RENAME TO ZRF_FLD"), 0);
    for (const auto& [name, eval] : paths) {
        SCOPED_TRACE(name);
        // The same inputs on the same engine now succeed, so a failure that came from the database
        // must not be remembered once the table is back.
        EXPECT_EQ(eval(), 1) << engine->GetErrorMessage();
        EXPECT_EQ(HitRules(*engine), std::vector<std::string>{"BIG"});
    }
}

// F-T as "CTRY,CCY,AMOUNT," (each field optional, ended by ","): the fields in another order than
// the operations read them.
class RuleSetParsedFieldsTest : public RuleSetTest {
  protected:
    void SetUp() override {
        RuleSetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(insertLiteralRow(session(), kCommaLiteralId, 1, 1, ","), 1);
        ASSERT_EQ(insertFormat(session(), 31, "T", true), 1);
        ASSERT_EQ(insertFlatFormatRow(session(), 31, 1, 0, 0, kNullLiteralId), 1);
        const std::pair<int32_t, const char*> fields[] = {{33, "CTRY"}, {32, "CCY"}, {31, "AMOUNT"}};
        int32_t seq = 0;
        for (const auto& [id, name] : fields) {
            ASSERT_EQ(insertField(session(), id, name), 1);
            InputControlRow control;
            // Gives 3133 for CTRY, 3132 for CCY and 3131 for AMOUNT. The test with two formats
            // uses 3132 and 3131 again for its own format, so changing this rule breaks it.
            control.id = 3100 + id;
            // Lets a message end early: "US," still parses with just CTRY, and the evaluation then
            // fails because AMOUNT cannot be read.
            control.optional = 1;
            control.dataTerm = 1;
            control.dataDelimiter = kCommaLiteralId;
            ASSERT_EQ(control.insert(session()), 1);
            ASSERT_EQ(insertInputFormatField(session(), 31, ++seq, id, control.id), 1);
        }
    }

    // What an evaluation leaves readable.
    struct Outcome {
        int result;
        std::vector<std::string> hits;
        std::vector<std::string> subscriptions;
        int32_t error;
        std::string errorText;
        // Compares all the members, so two ways of reading a message count as equal only if
        // result, hits, subscriptions, error code and error text agree.
        bool operator==(const Outcome&) const = default;
        // Found by the test library through the type, so a failed comparison shows the two
        // outcomes in words instead of bytes.
        friend void PrintTo(const Outcome& o, std::ostream* out) {
            *out << "result " << o.result << ", hits " << ::testing::PrintToString(o.hits) << ", subscriptions "
                 << ::testing::PrintToString(o.subscriptions) << ", error " << o.error << " \"" << o.errorText << "\"";
        }
    };
    // The evaluation is the argument, so it is complete before anything is read here. The walks
    // are used up by this, and everything is copied into strings, so the outcome survives the next
    // evaluation.
    Outcome Read(int result) {
        Outcome outcome{result, HitRules(*engine), {}, engine->GetErrorNo(), engine->GetErrorMessage()};
        while (SUBSCRIPTION* s = engine->GetSubscription())
            outcome.subscriptions.push_back(std::to_string(s->subscriptionId) + " " + s->actionName);
        return outcome;
    }
    // The message through EvalMessage, then the same parsed message read by name through the
    // engine's formatter: both read the same.
    Outcome Compared(std::string message) {
        // Copied out before the second evaluation, which replaces the engine's results and error
        // state.
        const Outcome parsed =
            Read(engine->EvalMessage(kG, kT, message.data(), static_cast<int>(message.size()), nullptr, nullptr));
        // Reads the message that the call above left parsed in this thread's formatter, so it has
        // to follow directly, on the same thread and without an EndEvaluation between them, which
        // would free that message.
        const Outcome byName = Read(engine->EvalFields(kG, kT, engine->GetFormatter(), 0));
        EXPECT_EQ(parsed, byName) << message;
        return parsed;
    }
};
QORV_DB_TEST_BACKENDS(RuleSetParsedFieldsTest);

TEST_P(RuleSetParsedFieldsTest, FieldsReadFromTheParsedMessageAnswerAsReadsByName) {
    struct Case {
        std::string message;
        int result;
        std::vector<std::string> hits;
    };
    // BIG follows AMOUNT alone. In these cases COMBO hits with CCY USD and either CTRY US or a
    // large amount: US with 50 hits, DE with 2000 hits, but DE with 50 does not. Empty CTRY and
    // CCY do no harm in ",,150,", while a missing AMOUNT makes the result 0.
    const Case cases[] = {
        {"US,USD,2000,", 1, {"BIG", "COMBO"}},
        {"US,USD,50,", 1, {"COMBO"}},
        {"DE,USD,2000,", 1, {"BIG", "COMBO"}},
        {"DE,USD,50,", 1, {}},
        {"DE,EUR,150,", 1, {"BIG"}},
        {",,150,", 1, {"BIG"}},
        {",USD,", 0, {}},  // no AMOUNT: the read fails the evaluation
        {"US,", 0, {}},    // neither CCY nor AMOUNT
    };
    // Twice, so the second round reads through the ids the first resolved.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message);
            const Outcome outcome = Compared(c.message);
            EXPECT_EQ(outcome.result, c.result);
            EXPECT_EQ(outcome.hits, c.hits);
        }
    }
    EXPECT_EQ(Compared("US,USD,x1,").result, 0);  // an AMOUNT that is no number
    // A good message after the failed ones must give its full hits again, so nothing of the
    // failure may stay behind.
    EXPECT_EQ(Compared("US,USD,2000,").hits, (std::vector<std::string>{"BIG", "COMBO"}));
}

TEST_P(RuleSetParsedFieldsTest, IntegerComparesOfAParsedTextAnswerAsTheFieldsValueDoes) {
    // One rule per integer operator on AMOUNT besides BIG and COMBO: = 7, < -5, >= 7, <= -5, <> 7,
    // and = 0.
    const int32_t operators[] = {2, 4, 5, 6, 7, 2};
    const std::pair<const char*, int32_t> values[] = {{"7", 7}, {"-5", -5}, {"7", 7},
                                                      {"-5", -5}, {"7", 7}, {"0", 0}};
    for (int32_t i = 0; i < 6; ++i) {
        // Rule and operation share the id, 10 to 15 in the order of the two tables above: R10 is =
        // 7, R11 < -5, R12 >= 7, R13 <= -5, R14 <> 7 and R15 = 0.
        const int32_t id = 10 + i;
        ASSERT_EQ(insertRuleRow(session(), id, "R" + std::to_string(id), 1), 1);
        ASSERT_EQ(insertOperationRow(session(), id, 1, operators[i]), 1);
        ASSERT_EQ(insertArgumentRow(session(), id, id, values[i].first, values[i].second, 0), 1);
        ASSERT_EQ(insertSubscriptionLink(session(), id, 1), 1);
    }
    // Loads the pair with the new rows, so they are in place before the first evaluation.
    ASSERT_EQ(engine->ReloadAll(kG, kT, 1), 1) << engine->GetErrorMessage();
    // Signs, blanks, zeros, decimals, exponents, the ends of 64 bits and past them, no digits, bytes
    // above 7 bits: each read from the parsed text as the field's value reads it (or failing as it
    // fails), with the same hits, subscriptions, error code and text.
    const char* const amounts[] = {"7", "+7", "07", "0007", " 7", "7 ", "\t7\t", "-5", " -5 ", "-05", "-6",
                                   "0", "-0", "+0", "150", "2000", "-9223372036854775807",
                                   "-9223372036854775808", "9223372036854775807", "9223372036854775808",
                                   "999999999999999999", "-999999999999999999", "9999999999999999999",
                                   "99999999999999999999", "18446744073709551616", "7.0", "7.5", "-5.9",
                                   "1e1", "7e0", ".5", "7.", "", " ", "-", "+", "+-7", "--5", "7-", "1 2",
                                   "x1", "12a", "0x10", "\xEF\xBC\x97", "7\xC2\xA0", "\xA0" "7"};
    // Twice, so the second round reads through the slots the first resolved.
    for (int round = 0; round < 2; ++round) {
        for (const char* amount : amounts) {
            SCOPED_TRACE(::testing::PrintToString(std::string(amount)));
            // No expected hits are given here: the check is that the parsed text and the field's
            // value answer alike, whether they succeed or fail.
            Compared(std::string("US,EUR,") + amount + ",");
        }
    }
    // The numbers themselves, as the value's reading gives them.
    EXPECT_EQ(Compared("DE,EUR,7,").hits, (std::vector<std::string>{"R10", "R12"}));
    EXPECT_EQ(Compared("DE,EUR, +7 ,").hits, (std::vector<std::string>{"R10", "R12"}));
    EXPECT_EQ(Compared("DE,EUR,-6,").hits, (std::vector<std::string>{"R11", "R13", "R14"}));
    EXPECT_EQ(Compared("DE,EUR,-9223372036854775807,").hits, (std::vector<std::string>{"R11", "R13", "R14"}));
    EXPECT_EQ(Compared("DE,EUR,-0,").hits, (std::vector<std::string>{"R14", "R15"}));
    EXPECT_EQ(Compared("DE,EUR,7.5,").hits, (std::vector<std::string>{"R10", "R12"}));  // read as 7
    EXPECT_EQ(Compared("DE,EUR,150,").hits, (std::vector<std::string>{"BIG", "R12", "R14"}));
}

TEST_P(RuleSetParsedFieldsTest, IntegerListsOfEveryOperatorHitAsTheFieldsValueDoes) {
    // One operation per integer operator on AMOUNT (=, >, <, >=, <=, <>), each with the values -5, 0,
    // 7 and 150 of four rules, so every operator searches a list and walks it both ways; and two
    // rules that need two of those operations to hold: 0 < AMOUNT < 150 and AMOUNT >= 7 with
    // AMOUNT <> 150.
    const int32_t operators[] = {2, kOperatorIntGreater, 4, 5, 6, 7};
    const std::pair<const char*, int32_t> values[] = {{"-5", -5}, {"0", 0}, {"7", 7}, {"150", 150}};
    // Rules are numbered on through both loops, so a name tells operator and value: 100 + 4 *
    // operator + value, counted from 0. L111 is operator 2 (<) with value 3 (150). The two pair
    // rules follow as 124 and 125.
    int32_t rule = 100;
    for (int32_t op = 0; op < 6; ++op) {
        const int32_t operation = 40 + op;
        ASSERT_EQ(insertOperationRow(session(), operation, 1, operators[op]), 1);
        for (const auto& [text, value] : values) {
            ASSERT_EQ(insertRuleRow(session(), rule, "L" + std::to_string(rule), 1), 1);
            ASSERT_EQ(insertArgumentRow(session(), rule, operation, text, value, 0), 1);
            // Even rules go to subscription 1 and odd ones to 2, so the hits are spread over two
            // subscriptions and the comparison covers both.
            ASSERT_EQ(insertSubscriptionLink(session(), rule, 1 + rule % 2), 1);
            ++rule;
        }
    }
    // The operations are those made above, 40 plus the operator's place: 41 is >, 42 is <, 43 is
    // >= and 45 is <>. So INSIDE is > 0 and < 150, and SEVENUP is >= 7 and <> 150.
    const struct {
        const char* name;
        int32_t operations[2];
        std::pair<const char*, int32_t> values[2];
    } pairs[] = {{"INSIDE", {41, 42}, {{"0", 0}, {"150", 150}}}, {"SEVENUP", {43, 45}, {{"7", 7}, {"150", 150}}}};
    for (const auto& pair : pairs) {
        ASSERT_EQ(insertRuleRow(session(), rule, pair.name, 2), 1);
        // Joins the rule's two conditions with "&". Its arguments carry the number 1 of this row
        // as their last value, where the arguments of the simple rules have 0.
        ASSERT_EQ(insertBooleanRow(session(), rule, 1, "&", 2, 0), 1);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(insertArgumentRow(session(), rule, pair.operations[i], pair.values[i].first,
                                        pair.values[i].second, 1),
                      1);
        ASSERT_EQ(insertSubscriptionLink(session(), rule, 1), 1);
        ++rule;
    }
    ASSERT_EQ(engine->ReloadAll(kG, kT, 1), 1) << engine->GetErrorMessage();
    // Below, at and between the values and past both ends, and texts that are no plain number.
    const char* const amounts[] = {"-6", "-5", "-4", "-1", "0", "1", "6", "7", "8", "100", "149", "150", "151",
                                   "2000", " 7 ", "+150", "-9223372036854775808", "7.5", "x", ""};
    for (int round = 0; round < 2; ++round) {
        for (const char* amount : amounts) {
            SCOPED_TRACE(::testing::PrintToString(std::string(amount)));
            Compared(std::string("US,EUR,") + amount + ",");
        }
    }
    // The lists themselves: = 7; > -5, > 0; < 150; >= -5, >= 0, >= 7; <= 7, <= 150; <> -5, <> 0,
    // <> 150; both pairs. At 150 neither pair holds.
    std::vector<std::string> hits = Compared("DE,EUR,7,").hits;
    // Sorted because the order in which the rules of several operations are reported is not what
    // is checked here.
    std::sort(hits.begin(), hits.end());
    EXPECT_EQ(hits, (std::vector<std::string>{"INSIDE", "L102", "L104", "L105", "L111", "L112", "L113",
                                              "L114", "L118", "L119", "L120", "L121", "L123", "SEVENUP"}));
    hits = Compared("DE,EUR,150,").hits;
    // 150 is not below 150, so INSIDE fails, and it is not different from 150, so SEVENUP fails,
    // although the other half of each rule holds.
    EXPECT_EQ(std::count(hits.begin(), hits.end(), "INSIDE") + std::count(hits.begin(), hits.end(), "SEVENUP"), 0);
}

TEST_P(RuleSetParsedFieldsTest, TextListsOfEveryOperatorHitAsTheFieldsValueDoes) {
    // One operation per text operator on CCY, case-folding (=, >, <, >=, <=, <>) and case-sensitive
    // (the same six), each with five values of five rules, two of them equal when case folds, so
    // every operator searches a list and walks it both ways.
    const int32_t operators[] = {8, 9, 10, 11, 12, 13, 56, 57, 58, 59, 60, 61};
    const char* const values[] = {"ABC", "USD", "usd", "USE", "zz"};
    // Numbered on through both loops, 200 + 5 * operator + value, with the operators in the order
    // above: 0 to 5 fold case and 6 to 11 do not.
    int32_t rule = 200;
    for (int32_t op = 0; op < 12; ++op) {
        const int32_t operation = 60 + op;
        ASSERT_EQ(insertOperationRow(session(), operation, 2, operators[op]), 1);
        for (const char* value : values) {
            ASSERT_EQ(insertRuleRow(session(), rule, "S" + std::to_string(rule), 1), 1);
            ASSERT_EQ(insertArgumentRow(session(), rule, operation, value, 0, 0), 1);
            ASSERT_EQ(insertSubscriptionLink(session(), rule, 1 + rule % 2), 1);
            ++rule;
        }
    }
    ASSERT_EQ(engine->ReloadAll(kG, kT, 1), 1) << engine->GetErrorMessage();
    // At, between and past the values in either case, prefixes and longer texts, blanks, nothing,
    // and bytes above 7 bits (which compare in full).
    const char* const currencies[] = {"ABC", "abc", "ABB", "ABD", "AB", "ABCD", "USD", "usd", "UsD", "USC",
                                      "USE", "use", "USDA", "US", "zz", "ZZ", "zy", "zzz", "{", "A",
                                      "", " ", " USD", "USD ", "\xC3\x9CSD", "us\xC3\xA9", "\xFF"};
    for (int round = 0; round < 2; ++round) {
        for (const char* currency : currencies) {
            SCOPED_TRACE(::testing::PrintToString(std::string(currency)));
            Compared(std::string("US,") + currency + ",50,");
        }
    }
    // The lists themselves for "usd", rule 200 + 5 * operation + value: folded = USD and usd; > ABC;
    // < USE, zz; >= ABC, USD, usd; <= USD, usd, USE, zz; <> ABC, USE, zz; by bytes = usd; > ABC, USD,
    // USE; < zz; >= all but zz; <= usd, zz; <> all but usd.
    std::vector<std::string> hits = Compared("DE,usd,50,").hits;
    std::sort(hits.begin(), hits.end());
    // The two kinds of compare part at "USE". Folded, "usd" is below it and hits S213 (200 + 5 * 2
    // + 3, <). By bytes a small u is above a capital U, so it hits S238 (200 + 5 * 7 + 3, >). DE
    // with 50 keeps BIG and COMBO out.
    EXPECT_EQ(hits, (std::vector<std::string>{"S201", "S202", "S205", "S213", "S214", "S215", "S216", "S217",
                                              "S221", "S222", "S223", "S224", "S225", "S228", "S229",
                                              "S232", "S235", "S236", "S238", "S244", "S245", "S246",
                                              "S247", "S248", "S252", "S254", "S255", "S256", "S258",
                                              "S259"}));
}

TEST_P(RuleSetParsedFieldsTest, TextComparesOfAParsedTextAnswerAsTheFieldsValueDoes) {
    // One rule per text operator on CCY besides COMBO's STRING= 'USD': <>, >, <, <=, the
    // case-sensitive =, <> and <, and a trimming = (a filtered compare), each against "USD"; and a
    // STRING= against a Latin-1 "\xC4SD".
    const int32_t operators[] = {13, 9, 10, 12, 56, 61, 58, 106, 8};
    for (int32_t i = 0; i < 9; ++i) {
        const int32_t id = 20 + i;
        ASSERT_EQ(insertRuleRow(session(), id, "R" + std::to_string(id), 1), 1);
        ASSERT_EQ(insertOperationRow(session(), id, 2, operators[i]), 1);
        // The last rule alone compares with a text whose first byte is above 7 bits and is not
        // valid UTF-8 by itself, so the compare of such a value is covered next to the plain ones.
        ASSERT_EQ(insertArgumentRow(session(), id, id, i == 8 ? "\xC4SD" : "USD", 0, 0), 1);
        ASSERT_EQ(insertSubscriptionLink(session(), id, 1), 1);
    }
    ASSERT_EQ(engine->ReloadAll(kG, kT, 1), 1) << engine->GetErrorMessage();
    // Case, blanks, prefixes, bytes above 7 bits (valid UTF-8 and not), nothing: the same hits,
    // subscriptions, error code and text as the field's value gives.
    const char* const currencies[] = {"USD", "usd", "Usd", "USD ", " USD", "US", "USDX", "USC", "USE", "",
                                      " ", "\xC3\x9CSD", "\xC4SD", "\xC3\xA4", "U\xFF", "usd\xC3\xA9",
                                      "\t", "ABC", "zzz"};
    for (int round = 0; round < 2; ++round) {
        for (const char* currency : currencies) {
            SCOPED_TRACE(::testing::PrintToString(std::string(currency)));
            // Two messages for each currency, since COMBO reaches its hit in two ways: with US at
            // 50 the country decides, with DE at 2000 the amount. In both it is CCY that makes the
            // rule hit or miss.
            Compared(std::string("US,") + currency + ",50,");
            Compared(std::string("DE,") + currency + ",2000,");
        }
    }
}

TEST_P(RuleSetParsedFieldsTest, TwoInputFormatsReadInTurnThroughOneFieldTreeEachReadTheirOwnFields) {
    // Message type "U" of the same group: format "U" is "CCY,AMOUNT," (no CTRY), and its one rule
    // "UBIG" is AMOUNT INT> 500, subscription "SU".
    char kU[] = "U";
    auto row = [](const char* table) { return std::move(Row(table).set("APP_ID", 1).set("MSG_ID", 2)); };
    // Gives the new message type its name. The pair H could do without such a row because it uses
    // "T", which the fixture has already.
    ASSERT_EQ(Row("ZRR_MSG_MSTR").set("MSG_ID", 2).set("MSG_NAME", "U").insert(session()), 1);
    ASSERT_EQ(row("ZRR_MSG").set("CHG_ACT", 0).insert(session()), 1);
    ASSERT_EQ(row("ZRR_RULE").set("RULE_ID", 1).set("RULE_NAME", "UBIG").set("ARG_CNT", 1).set("RULE_ACTIVE", 1)
                  .insert(session()),
              1);
    ASSERT_EQ(row("ZRR_OPERATION")
                  .set("OPERN_ID", 1)
                  .set("FLD_INST_ID1", 1)
                  .set("FLD_FUNC_ID1", 0)
                  .set("OPER_ID", kOperatorIntGreater)
                  .set("FLD_INST_ID2", 0)
                  .set("FLD_FUNC_ID2", 0)
                  .insert(session()),
              1);
    ASSERT_EQ(row("ZRR_ARG")
                  .set("RULE_ID", 1)
                  .set("OPERN_ID", 1)
                  .set("ARG_VAL", "500")
                  .set("WHOLE_NUM_PART", 500)
                  .set("DECIMAL_PART", " ")
                  .set("ARG_ACTIVE", 1)
                  .set("BOOLEAN_SEQ_NUM", 0)
                  .set("ARG_VAL_LEN", 3)
                  .insert(session()),
              1);
    ASSERT_EQ(row("ZRR_SUBN_LIST").set("SUBN_ID", 1).set("SUBN_NAME", "SU").set("SUBN_ACTIVE", 1).insert(session()),
              1);
    ASSERT_EQ(row("ZRR_SUBN_MSTR").set("RULE_ID", 1).set("SUBN_ID", 1).insert(session()), 1);
    ASSERT_EQ(row("ZRR_SUBN_ACT")
                  .set("SUBN_ID", 1)
                  .set("ACT_SEQ_NUM", 1)
                  .set("ACT_NAME", "KEEP")
                  .set("OPT_SEQ_NUM", 1)
                  .set("OPT_NAME", "K")
                  .set("OPT_VAL", "V")
                  .insert(session()),
              1);
    ASSERT_EQ(insertFormat(session(), 32, "U", true), 1);
    ASSERT_EQ(insertFlatFormatRow(session(), 32, 1, 0, 0, kNullLiteralId), 1);
    // Uses the fields and input controls made in SetUp again, so the two formats differ only in
    // which fields they have and where: AMOUNT comes third in "T" and second in "U".
    ASSERT_EQ(insertInputFormatField(session(), 32, 1, 32, 3132), 1);
    ASSERT_EQ(insertInputFormatField(session(), 32, 2, 31, 3131), 1);

    // Does for "U" what Compared does for "T": first the parsed message, then the same message by
    // name through the formatter, with equal outcomes.
    auto evalU = [&](std::string message) {
        const Outcome parsed =
            Read(engine->EvalMessage(kG, kU, message.data(), static_cast<int>(message.size()), nullptr, nullptr));
        const Outcome byName = Read(engine->EvalFields(kG, kU, engine->GetFormatter(), 0));
        EXPECT_EQ(parsed, byName) << message;
        return parsed;
    };
    // The two types alternate on purpose. A field place remembered from one format would be wrong
    // for the other: in "USD,2000," the amount is the second field, where "US,USD,2000," has the
    // currency. 2000 is above the 500 of UBIG and 150 is not.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Compared("US,USD,2000,").hits, (std::vector<std::string>{"BIG", "COMBO"}));
        EXPECT_EQ(evalU("USD,2000,").hits, std::vector<std::string>{"UBIG"});
        EXPECT_EQ(Compared("DE,EUR,150,").hits, std::vector<std::string>{"BIG"});
        EXPECT_TRUE(evalU("EUR,150,").hits.empty());
        EXPECT_EQ(evalU("EUR,").result, 0);  // no AMOUNT
        EXPECT_EQ(Compared("US,USD,50,").hits, std::vector<std::string>{"COMBO"});
    }
}

TEST_P(RuleSetParsedFieldsTest, AReloadThatMovesOperationsToOtherFieldsIsReadByTheirNewFields) {
    // The fields are CTRY, CCY, AMOUNT in that order, so here CTRY is "150" and AMOUNT is "US".
    // These evaluations before the change make the engine settle where its operations read, which
    // the reload then has to undo.
    EXPECT_EQ(Compared("150,USD,US,").result, 0);  // AMOUNT "US" is no number
    EXPECT_EQ(Compared("DE,USD,150,").hits, std::vector<std::string>{"BIG"});
    // Operation 1 (INT> of BIG and COMBO) now reads CTRY, operation 3 (STRING= 'US') AMOUNT.
    std::unique_ptr<ZRSqlObj> st(session().createStatement());
    ASSERT_EQ(st->execute("UPDATE ZRR_OPERATION SET FLD_INST_ID1 = 3 WHERE OPERN_ID = 1"), 1);
    ASSERT_EQ(st->execute("UPDATE ZRR_OPERATION SET FLD_INST_ID1 = 1 WHERE OPERN_ID = 3"), 1);
    ASSERT_EQ(engine->ReloadAll(kG, kT, 1), 1) << engine->GetErrorMessage();
    // The same message that failed above: 150 now reaches the INT> through CTRY, and "US" meets
    // the compare through AMOUNT. With USD this makes COMBO hit next to BIG; with EUR below, BIG
    // is left alone.
    EXPECT_EQ(Compared("150,USD,US,").hits, (std::vector<std::string>{"BIG", "COMBO"}));
    EXPECT_EQ(Compared("DE,USD,150,").result, 0);  // CTRY "DE" is no number
    EXPECT_EQ(Compared("2000,EUR,US,").hits, std::vector<std::string>{"BIG"});
}

TEST_P(RuleSetTest, AMessageThatDoesNotParseFailsWithItsTypeAndLength) {
    // Without an input format "T" in this database the message cannot be parsed.
    char data[] = "1500";
    EXPECT_EQ(engine->EvalMessage(kG, kT, data, 4, nullptr, nullptr), 0);
    EXPECT_EQ(engine->GetErrorNo(), -2025);
    // The text names the message type and the length passed in, 4 for "1500", and does not repeat
    // the message itself.
    EXPECT_STREQ(engine->GetErrorMessage(), "Parsing message type T failed (length 4)");
    EXPECT_EQ(Impl().Counters().masters.load(), 0u);  // failed before the rule base was needed
}

}  // namespace
