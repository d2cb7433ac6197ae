// The rules manager's facade: record checks, posting, its own walks, the methods that go straight to
// the store, properties, dates, life cycle and the change guard.
#include "xrrules/zrrmgrset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrstatementfault.h"
#include "pvx26tools/zrerror.h"
#include "testing/capturedmessages.h"
#include "testing/interleavedsession.h"
#include "testing/onecommitreads.h"
#include "testing/rmgrfixtures.h"
#include "utik21/processinit.h"
#include "xrengine/rules_vrule.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmargparser.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmvdb.h"

// Both libraries' headers in one program: one enum of component kinds serves the engine's reloads and
// the manager's owner hand-overs.
static_assert(ZRR_COMPONENT_RULE == 1 && ZRR_COMPONENT_SUBSCRIPTION == 2 && ZRR_COMPONENT_RULEBASE == 4);
// The numbers are spelled out on purpose: renumbering one of these kinds in a header stops the
// build here, before a reload or an owner hand-over could go to the wrong kind of component.
static_assert(ZRR_COMPONENT_FIELD == 20 && ZRR_COMPONENT_FORMAT == 27 && ZRR_COMPONENT_TRIM == 38);

namespace {

using qorv::testing::Messages;
using namespace qorv::testing;

// The builders stack: rules and subscriptions refer to the group and type ids that buildGT
// inserts, so it has to run first. Their ASSERTs leave only the builder, not the test that called
// it, so a failed insert can also show up as later mismatches in the test body.
class RulesManagerFacade : public RulesManagerTest {
  protected:
    // Log flags and severity classes are process-wide, and some tests change them. Restoring them
    // here rather than in the test body covers a test that an ASSERT left halfway.
    void TearDown() override {
        // 2044 has bit 64 set, the flag that the posting test takes out of the mask.
        g_rmgrLog.SetEnabledFlags(2044);
        QORV::UTIK::LogObject::ResetFlagSeverityClasses();
        RulesManagerTest::TearDown();
        // Cleared after the base class has finished, so an error left by its own clean-up does not
        // reach the next test either.
        ZRClearError();
    }

    // GT: group "G" (1) using message type "T" (1); "E" (2) is a message type of G without rules.
    void buildGT() {
        // The ids are fixed, not generated: tests compare with them directly, and the rows
        // inserted later (rules, subscriptions, links) name group 1 and type 1 by number.
        ASSERT_EQ(1, insertRulesApp(session(), 1, "G"));
        ASSERT_EQ(1, insertRulesMsgType(session(), 1, "T"));
        ASSERT_EQ(1, insertRulesMsgLink(session(), 1, 1));
        ASSERT_EQ(1, insertRulesMsgType(session(), 2, "E"));
        ASSERT_EQ(1, insertRulesMsgLink(session(), 1, 2));
    }
    // RULES: R1, R2, R3 of G/T.
    void buildRules() {
        // The name follows from the id, so id 2 is "R2"; tests rely on that when they check a walk
        // by name and by id.
        for (int32_t id = 1; id <= 3; ++id)
            ASSERT_EQ(1, insertRule(session(), 1, 1, id, "R" + std::to_string(id)));
    }
    // SUBS: "a" (1) and "b" (2) of G/T, "b" linked to R1; each with "putqueue" QUE_FORMAT = "Q1".
    void buildSubs() {
        ASSERT_EQ(1, insertRulesSubscription(session(), 1, 1, 1, "a"));
        ASSERT_EQ(1, insertRulesSubscription(session(), 1, 1, 2, "b"));
        // The last two arguments are the rule id, then the subscription id: 1, 2 links R1 to "b".
        // Swapped, it would link R2 to "a".
        ASSERT_EQ(1, insertRulesSubsLink(session(), 1, 1, 1, 2));
        for (int32_t subs = 1; subs <= 2; ++subs)
            ASSERT_EQ(1, insertRulesAction(session(), 1, 1, subs, 1, "putqueue", 1, "QUE_FORMAT", "Q1"));
    }
    // The order matters: the subscriptions' link names rule 1, which buildRules inserts, and both
    // name the group and type from buildGT.
    void buildAll() {
        buildGT();
        buildRules();
        buildSubs();
    }

    // Calls `f` and gives the codes it posted and the statements it ran.
    struct Outcome {
        // `codes` keeps the posted codes in a list, so comparing it with a one-element vector also
        // proves that nothing else was posted.
        long result;
        std::vector<int> codes;
        uint64_t statements;
    };
    // The capture is opened just before the call, so codes posted while the test was setting up
    // are not in the outcome.
    Outcome run(const std::function<long()>& f) {
        Messages messages;
        long result = 0;
        // The result travels out through the reference capture, because statementsDuring itself
        // returns the number of statements.
        const uint64_t statements = statementsDuring([&] { result = f(); });
        return {result, messages.Codes(), statements};
    }
};

// Each TEST_P of this suite runs once per database backend; where the two differ, a test asks
// isPostgres().
QORV_DB_TEST_BACKENDS(RulesManagerFacade);

// ---- records and their checks ----

TEST_P(RulesManagerFacade, RecordChecksComeBeforeAnyStatement) {
    // The tables are filled so that the reads would find rows if a check were missing. With empty
    // tables a result of 0 would prove nothing.
    buildAll();
    ZRRRule zeroGuardRule = ruleKey("G", "T", "");
    zeroGuardRule.guard = 0;
    const ZRRRule rule = ruleKey("G", "T", "");
    ZRRSubs foreignGuardSubs = subsKey("G", "T", "", "");
    // Flipping the lowest bit gives a guard that is neither zero nor right, so a check that only
    // looked for a non-zero guard would let it through.
    foreignGuardSubs.guard = static_cast<int32_t>(ZR_RECORD_GUARD ^ 1u);
    const ZRRSubs subs = subsKey("G", "T", "", "");
    ZRRRuleReadData ruleRead = ruleReadData();
    // Everything else about this record and its call is valid, which leaves the zero guard as the
    // only possible cause of the refusal.
    ZRRSubsReadData zeroGuardSubsRead = subsReadData();
    zeroGuardSubsRead.guard = 0;
    char quoFormat[] = "QUE_FORMAT";
    char q1[] = "Q1";

    const struct {
        const char* what;
        std::function<long()> call;
        int code;
    } cases[] = {
        {"rule key with guard 0", [&] { return mgr().ZRRMgrGetFirstRule(&zeroGuardRule, &ruleRead); },
         zrr::E_INVALID_RULE},
        {"null rule read record", [&] { return mgr().ZRRMgrGetFirstRule(&rule, nullptr); },
         zrr::E_INVALID_RULE},
        {"null operator", [&] { return mgr().ZRRMgrGetFirstOperator(nullptr); }, zrr::E_INVALID_OPERATOR},
        {"subscription key with a foreign guard",
         [&] {
             // A valid read record, so that the code posted can only come from the key's guard.
             ZRRSubsReadData read = subsReadData();
             return mgr().ZRRMgrGetFirstSubscription(&foreignGuardSubs, &read);
         },
         zrr::E_INVALID_SUBS},
        {"option-value read record with guard 0",
         [&] {
             return mgr().ZRRMgrGetFirstSubsBasedOnActionOptions(quoFormat, q1, &subs, &zeroGuardSubsRead);
         },
         zrr::E_INVALID_SUBS},
        {"GetNextRule null", [&] { return mgr().ZRRMgrGetNextRule(nullptr); }, zrr::E_INVALID_OBJECT},
        {"GetNextOperator null", [&] { return mgr().ZRRMgrGetNextOperator(nullptr); },
         zrr::E_INVALID_OPERATOR},
        {"GetNextSubscription null", [&] { return mgr().ZRRMgrGetNextSubscription(nullptr); },
         zrr::E_INVALID_SUBS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused call must show all three signs together: result 0, exactly the one expected
        // code, and no statement sent to the database.
        const Outcome outcome = run(c.call);
        EXPECT_EQ(0, outcome.result);
        EXPECT_EQ(std::vector<int>{c.code}, outcome.codes);
        EXPECT_EQ(0u, outcome.statements);
    }
}

TEST_P(RulesManagerFacade, AFullLengthRuleNameComesBackByteForByte) {
    buildGT();
    buildRules();
    // 120 characters of the same letter: a copy that cut the name short or left out its terminator
    // shows up in the byte comparison below.
    const std::string longName(120, 'L');
    ASSERT_EQ(1, insertRule(session(), 1, 1, 4, longName));
    ZRRRule key = ruleKey("G", "T", "");
    ZRRRuleReadData read = ruleReadData();
    ASSERT_EQ(1, mgr().ZRRMgrGetFirstRule(&key, &read));
    bool found = false;
    // GetFirst has already filled `read`, so the body runs before the first GetNext; a `while`
    // loop would skip R1.
    do {
        if (read.ruleId == 4) {
            // Zero-filled and compared over its whole size, so the terminator and the bytes behind
            // the name must be zero too. A string comparison would stop at the terminator and miss
            // leftovers there.
            char expected[ZRR_NAME_SIZE] = {};
            std::memcpy(expected, longName.data(), 120);
            EXPECT_EQ(0, std::memcmp(expected, read.ruleName, ZRR_NAME_SIZE));
            found = true;
        }
    } while (mgr().ZRRMgrGetNextRule(&read) == 1);
    // Without this the test would pass if the walk ended before reaching rule 4, since the
    // comparison above would never run.
    EXPECT_TRUE(found);
}

// ---- posting ----

TEST_P(RulesManagerFacade, PostsThroughTheRulesMessageSet) {
    buildGT();
    buildRules();
    {
        // Each block has a capture of its own, so a record found in it was posted by the call in
        // that block.
        Messages messages;
        EXPECT_EQ(0, mgr().ZRRMgrGetNextRule(nullptr));
        ASSERT_EQ(1u, messages.Count());
        const QORV::UTIK::LogMessage* record = messages.FirstRecord(zrr::E_INVALID_OBJECT);
        ASSERT_NE(nullptr, record);
        // The index, source and log name pin how the facade addresses the message, not only which
        // code it posts; whatever reads the log by these would notice a change.
        EXPECT_EQ(222, record->GetMessage().GetIndex());
        EXPECT_EQ("zrrmgrset", record->GetSource());
        EXPECT_EQ("ZRRmgr", record->GetLogName());
        EXPECT_EQ(zrr::E_INVALID_OBJECT, ZRGetErrorNo());
    }
    ZRRRule key = ruleKey("G", "T", "");
    ZRRRuleReadData read = ruleReadData();
    // Three successful steps use up R1, R2 and R3, so the next call is the first one past the end.
    ASSERT_EQ(1, mgr().ZRRMgrGetFirstRule(&key, &read));
    ASSERT_EQ(1, mgr().ZRRMgrGetNextRule(&read));
    ASSERT_EQ(1, mgr().ZRRMgrGetNextRule(&read));
    {
        Messages messages;
        EXPECT_EQ(0, mgr().ZRRMgrGetNextRule(&read));
        const QORV::UTIK::LogMessage* record = messages.FirstRecord(zrr::E_NO_MORE_RULES);
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(228, record->GetMessage().GetIndex());
        EXPECT_EQ("zrrmgrset", record->GetSource());
        EXPECT_EQ(zrr::E_NO_MORE_RULES, ZRGetErrorNo());
    }
    // A severity class without the error bit: posted, but not kept as the last error.
    ZRClearError();
    // The end-of-walk message is posted under flag 64, so remapping this one flag is enough to
    // change how E_NO_MORE_RULES is treated. The error was cleared first; otherwise the code kept
    // from the block above would still be readable.
    QORV::UTIK::LogObject::SetFlagSeverityClass(64, QORV::UTIK::SEVERITY_WARNING);
    {
        Messages messages;
        // The cursor is still at the end from the block above, so the same call posts the same
        // message again without a new walk.
        EXPECT_EQ(0, mgr().ZRRMgrGetNextRule(&read));
        EXPECT_TRUE(messages.Has(zrr::E_NO_MORE_RULES));
        EXPECT_EQ(0, ZRGetErrorNo());
    }
    // Must be undone before the next block: with the warning class still in place the code would
    // not be kept, and the last expectation would fail for the wrong reason.
    QORV::UTIK::LogObject::ResetFlagSeverityClasses();
    // After main with flag 64 disabled: not logged, but kept.
    g_rmgrLog.SetEnabledFlags(2044 & ~64u);
    {
        // The object stands for main having been entered and lasts for this block only. The mask
        // set above is 2044 - 64 = 1980, so the flag of the end-of-walk message is the only one
        // switched off.
        QORV::UTIK::EnteredMain main(0, nullptr);
        Messages messages;
        EXPECT_EQ(0, mgr().ZRRMgrGetNextRule(&read));
        EXPECT_FALSE(messages.Has(zrr::E_NO_MORE_RULES));
        EXPECT_EQ(zrr::E_NO_MORE_RULES, ZRGetErrorNo());
    }
}

TEST_P(RulesManagerFacade, ASuccessLeavesTheEarlierErrorReadable) {
    buildGT();
    // Type "E" is linked to G but has no rules, so GetFirst fails with a known code that the calls
    // below can be checked against.
    ZRRRule key = ruleKey("G", "E", "");
    ZRRRuleReadData read = ruleReadData();
    EXPECT_EQ(0, mgr().ZRRMgrGetFirstRule(&key, &read));
    ASSERT_EQ(zrr::E_NO_MORE_RULES, mgr().GetErrorNo());
    char symbol[ZRR_TEXT32_SIZE] = {};
    // This call succeeds, yet the code from the failed walk must survive it. A caller therefore
    // has to look at the return value first: the error number alone does not tell whether the
    // latest call failed.
    EXPECT_EQ(1, mgr().ZRRMgrGetOperatorSymbol(3, symbol));
    EXPECT_EQ(zrr::E_NO_MORE_RULES, mgr().GetErrorNo());
    EXPECT_STREQ("No more rules", mgr().GetErrorMessage());
}

// ---- the walks the facade keeps ----

TEST_P(RulesManagerFacade, RuleWalk) {
    buildGT();
    buildRules();
    ZRRRule key = ruleKey("G", "T", "");
    ZRRRuleReadData read = ruleReadData();
    ASSERT_EQ(1, mgr().ZRRMgrGetFirstRule(&key, &read));
    // Both lists start with what GetFirst delivered; the loop adds only what GetNext gives.
    std::vector<std::string> names{read.ruleName};
    std::vector<int32_t> ids{read.ruleId};
    while (mgr().ZRRMgrGetNextRule(&read) == 1) {
        names.push_back(read.ruleName);
        ids.push_back(read.ruleId);
        // The caller's guard word stays, so the record serves the next call as it is.
        EXPECT_EQ(static_cast<int32_t>(ZR_RECORD_GUARD), int32_t{read.guard});
    }
    EXPECT_EQ((std::vector<std::string>{"R1", "R2", "R3"}), names);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), ids);
    // GetNext returns 0 both at the end and on a failure, so the code is what proves that the walk
    // really ran out.
    EXPECT_EQ(zrr::E_NO_MORE_RULES, ZRGetErrorNo());
    // Again: the cursor stays at the end.
    ZRClearError();
    // A call past the end must not wrap around to R1 or turn into a different error.
    EXPECT_EQ(0, mgr().ZRRMgrGetNextRule(&read));
    EXPECT_EQ(zrr::E_NO_MORE_RULES, ZRGetErrorNo());

    // A failed GetFirst on a message type without rules: the store's code, and the walk stays ended.
    ZRRRule empty = ruleKey("G", "E", "");
    ZRClearError();
    EXPECT_EQ(0, mgr().ZRRMgrGetFirstRule(&empty, &read));
    EXPECT_EQ(zrr::E_NO_MORE_RULES, ZRGetErrorNo());
    // Asked twice, because the ended state has to last and not merely be reported once.
    for (int i = 0; i < 2; ++i) {
        ZRClearError();
        EXPECT_EQ(0, mgr().ZRRMgrGetNextRule(&read));
        EXPECT_EQ(zrr::E_NO_MORE_RULES, ZRGetErrorNo());
    }
}

TEST_P(RulesManagerFacade, AFailedGetFirstEndsAWalkInProgress) {
    buildGT();
    buildRules();
    ZRRRule key = ruleKey("G", "T", "");
    ZRRRuleReadData read = ruleReadData();
    // The walk stands on R1 here, with R2 and R3 still to come.
    ASSERT_EQ(1, mgr().ZRRMgrGetFirstRule(&key, &read));
    ZRRRule missing = ruleKey("NoGroup", "T", "");
    // The failing GetFirst drops the list of the walk in progress. If it left the old one, the
    // GetNext below would return 1 with R2, a rule of a group the caller no longer asked about.
    EXPECT_EQ(0, mgr().ZRRMgrGetFirstRule(&missing, &read));
    EXPECT_EQ(0, mgr().ZRRMgrGetNextRule(&read));
    EXPECT_EQ(zrr::E_NO_MORE_RULES, ZRGetErrorNo());
}

TEST_P(RulesManagerFacade, GetNextBeforeGetFirstEndsWithoutAStatement) {
    // There are rows to find, so a GetNext that quietly started a walk of its own would return 1
    // or at least run a statement.
    buildAll();
    ZRRRuleReadData rule = ruleReadData();
    // A value-initialized record is enough for the operator calls; no guard is set on it, unlike
    // the rule and subscription records.
    ZRROperator oper{};
    ZRRSubsReadData subs = subsReadData();
    const struct {
        const char* what;
        std::function<long()> call;
        int code;
    } cases[] = {
        {"rules", [&] { return mgr().ZRRMgrGetNextRule(&rule); }, zrr::E_NO_MORE_RULES},
        {"operators", [&] { return mgr().ZRRMgrGetNextOperator(&oper); }, zrr::E_NO_MORE_OPERATORS},
        {"subscriptions", [&] { return mgr().ZRRMgrGetNextSubscription(&subs); }, zrr::E_NO_MORE_SUBS},
        {"subscriptions by option value", [&] { return mgr().ZRRMgrGetNextSubsBasedOnActionOptions(&subs); },
         zrr::E_NO_MORE_SUBS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = run(c.call);
        EXPECT_EQ(0, outcome.result);
        EXPECT_EQ(std::vector<int>{c.code}, outcome.codes);
        EXPECT_EQ(0u, outcome.statements);
    }
}

TEST_P(RulesManagerFacade, OperatorWalk) {
    ZRROperator oper{};
    // No builder is called: the operators are already in the test schema.
    ASSERT_EQ(1, mgr().ZRRMgrGetFirstOperator(&oper));
    std::vector<int32_t> ids{oper.operId};
    while (mgr().ZRRMgrGetNextOperator(&oper) == 1) ids.push_back(oper.operId);
    EXPECT_EQ(zrr::E_NO_MORE_OPERATORS, ZRGetErrorNo());
    // A fixed count on purpose: adding a supported operator to the schema, or removing one, has to
    // be matched here.
    ASSERT_EQ(112u, ids.size());
    // Strictly ascending ids show the order and also rule out an operator delivered twice.
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]);
    // Compared with the table as well, so the walk must leave out exactly the operators not marked
    // as supported.
    EXPECT_EQ(static_cast<int32_t>(ids.size()),
              queryInt("SELECT COUNT(*) FROM ZRR_OPERATOR WHERE SUPPORTED = 1"));
}

TEST_P(RulesManagerFacade, OperatorSymbol) {
    char symbol[ZRR_TEXT32_SIZE] = {};
    EXPECT_EQ(1, mgr().ZRRMgrGetOperatorSymbol(3, symbol));
    EXPECT_STREQ("INT>", symbol);
    // No operator has id 999. The failure is reported as a read error, not as the end of a walk.
    EXPECT_EQ(0, mgr().ZRRMgrGetOperatorSymbol(999, symbol));
    EXPECT_EQ(zrr::E_OPERATOR_READ, ZRGetErrorNo());
}

TEST_P(RulesManagerFacade, SubscriptionWalks) {
    buildAll();
    ZRRSubs key = subsKey("G", "T", "", "");
    ZRRSubsReadData read = subsReadData();
    // This walk runs before the second link is inserted; at this point "a" is not linked to a
    // rule.
    ASSERT_EQ(1, mgr().ZRRMgrGetFirstSubscription(&key, &read));
    EXPECT_STREQ("a", read.subsName);
    ASSERT_EQ(1, mgr().ZRRMgrGetNextSubscription(&read));
    EXPECT_STREQ("b", read.subsName);
    EXPECT_EQ(0, mgr().ZRRMgrGetNextSubscription(&read));
    EXPECT_EQ(zrr::E_NO_MORE_SUBS, ZRGetErrorNo());

    // One list and one cursor for both walks: the option-value walk goes on through GetNextSubscription.
    ASSERT_EQ(1, insertRulesSubsLink(session(), 1, 1, 2, 1));  // "a" used by R2 too
    char optName[] = "QUE_FORMAT";
    char optVal[] = "Q1";
    // The expected rows come straight from the store, so the test ties the facade to the store's
    // order without fixing that order itself.
    ZRctypArray<ZRRSubsReadData> expected;
    ASSERT_EQ(1, ZRRMgrSetInspector::store(mgr())->GetSubsByOptionValue(optName, optVal, &key, &expected));
    ASSERT_EQ(2, expected.Count());
    ASSERT_EQ(1, mgr().ZRRMgrGetFirstSubsBasedOnActionOptions(optName, optVal, &key, &read));
    EXPECT_STREQ(expected.Get(0)->subsName, read.subsName);
    EXPECT_STREQ(expected.Get(0)->ruleName, read.ruleName);
    // Started by the option-value walk, continued by the plain GetNext, and ended below by the
    // option-value GetNext. With separate cursors this call would find the first walk still at its
    // end and return 0.
    ASSERT_EQ(1, mgr().ZRRMgrGetNextSubscription(&read));
    EXPECT_STREQ(expected.Get(1)->subsName, read.subsName);
    EXPECT_STREQ(expected.Get(1)->ruleName, read.ruleName);
    EXPECT_EQ(0, mgr().ZRRMgrGetNextSubsBasedOnActionOptions(&read));
    EXPECT_EQ(zrr::E_NO_MORE_SUBS, ZRGetErrorNo());
}

// A walk handed out whole: what each step gave (no ids, which a replacement changes), then how it ended.
template <class First, class Next, class Show>
std::string walked(First&& first, Next&& next, Show&& show) {
    // Cleared so that the code written at the end belongs to this walk and not to an earlier one.
    ZRClearError();
    // Only a failing first step reads "failed". A later step that fails ends the loop like a
    // normal end, but with another code after "end", so the text still differs from that of a
    // complete walk: "R1, end 5" against "R1, end 7", say.
    if (first() == 0) return "failed " + std::to_string(ZRGetErrorNo());
    std::string out;
    do out += show() + ", ";
    while (next() == 1);
    return out + "end " + std::to_string(ZRGetErrorNo());
}

// A read of one item as a walk's outcome: what it gave, or how it failed.
template <class Read, class Show>
std::string readOnce(Read&& read, Show&& show) {
    ZRClearError();
    // `show` is called only after a successful read, because the record it prints is not filled
    // otherwise.
    if (read() == 0) return "failed " + std::to_string(ZRGetErrorNo());
    return show();
}

// A question's answer; a refused read as readOnce says it. (The replacing session posts errors of
// its own in between, so an answer of 0 is not told apart by the error left.)
template <class Ask>
std::string answered(Ask&& ask) {
    ZRClearError();
    const long answer = ask();
    // An answer of 0 is legitimate here, so it counts as a failure only together with
    // E_DB_REFUSED. An answer of 1 gives "1", a plain no gives "0".
    if (answer == 0 && ZRGetErrorNo() == zrr::E_DB_REFUSED) return "failed " + std::to_string(zrr::E_DB_REFUSED);
    return std::to_string(answer);
}

// Every walk, and every read of one item over several statements, reads from one commit for a caller
// that opened no transaction: another session that replaces the message type (removes it and makes it
// again, under new ids) between any two of its statements changes nothing of what it hands out. Inside
// the caller's own transaction it reads in it and leaves it open.
TEST_P(RulesManagerFacade, EveryWalkReadsOneCommit) {
    // The rule has two arguments and a subscription, so the argument walks have more than one row
    // and the walks over links have something to follow.
    const std::vector<RuleSpec> rules = {{"R1", "A INT= 1 & B STRING= 'x'", {"S1"}}};
    // "route" has no options, which makes the action walk cover an action without an option row
    // beside one that has it.
    const std::vector<SubsSpec> subs = {{"S1", {{"putqueue", {{"QUE_FORMAT", "Q1"}}}, {"route", {}}}}};
    ASSERT_EQ(1, makeMessageType(mgr(), "G", "T", rules, subs));
    // A second session is needed: its commits land between the walk's statements as those of an
    // independent user would.
    std::unique_ptr<ZRSesDBBase> writer = db().openSession();
    ASSERT_TRUE(writer);
    ZRRMgrSet replacing(writer.get());
    // Counts the replacements so that the end of the test can prove that they took place.
    int replacements = 0;
    // Delete and rebuild share one transaction, so a reader sees either the old type or the new
    // one and never the gap between them. The ASSERTs leave only this lambda, which is why the
    // loop below asks HasFatalFailure after each walk.
    const auto replace = [&] {
        ++replacements;
        ASSERT_EQ(1, writer->beginTransaction());
        const ZRRMsg type = msgKey("G", "T");
        ASSERT_EQ(1, replacing.ZRRMgrDeleteEntireMsg(&type)) << ZRGetErrorNo();
        ASSERT_EQ(1, makeMessageType(replacing, "G", "T", rules, subs)) << ZRGetErrorNo();
        ASSERT_EQ(1, writer->commitTransaction());
    };

    // The wrapper stands between the facade and the real session: it records the statements and
    // can run a function before the one with a given number. The facade under test must use the
    // wrapper, or nothing would be interleaved.
    qorv::testing::InterleavedSession walking(session());
    ZRRMgrSet m(&walking);
    // The rule and subscription are created under this user, so the two ownership walks look for
    // components of the same name.
    const std::string user = session().getUserName();
    // These keys and records serve all the walks below and are reused from run to run. The keys
    // hold names and no ids, which is what lets them find the type again after it was rebuilt
    // under new ids.
    ZRRRule ruleKeyAll = ruleKey("G", "T", "");
    ZRRRuleReadData rule = ruleReadData();
    ZRRAppReadData app = appReadData();
    ZRRMsg typeKey = msgKey("G", "T");
    ZRRMsgReadData type = msgReadData();
    ZRRArg argumentKey = argKey("G", "T", "R1");
    ZRRArgData argument = guardedRecord<ZRRArgData>();
    ZRRArgExtData ext = guardedRecord<ZRRArgExtData>();
    ZRROperator oper{};
    ZRRSubs subsOfType = subsKey("G", "T", "", "");
    ZRRSubs s1 = subsKey("G", "T", "", "S1");
    ZRRSubsReadData sub = subsReadData();
    char quoFormat[] = "QUE_FORMAT";
    char q1[] = "Q1";
    char putqueue[] = "putqueue";
    char ruleName[ZRR_NAME_SIZE] = {};
    ZRRAction actionsOfS1 = actionKey("G", "T", "", "S1", "");
    ZRRActionReadData action = actionReadData();
    ZRROption optionsOfS1 = optionKey("G", "T", "", "S1", "", 0);
    // An output of the option-value walk, not a filter: each step writes into it the group, type
    // and subscription that the value belongs to, and the printed line reads them from there.
    ZRROption optionValueKey = guardedRecord<ZRROption>();
    ZRROptionReadData option = optionReadData();
    ZRRRule r1 = ruleKey("G", "T", "R1");
    ZRUserPermissionData right{};
    right.guard = ZR_RECORD_GUARD;
    // The type of this record picks the overload of the ownership calls: a ZRRRule walks rules, a
    // ZRRSubs walks subscriptions.
    ZRRRule ownedRule = guardedRecord<ZRRRule>();
    ZRRSubs ownedSubs = guardedRecord<ZRRSubs>();
    // Captures by reference and so prints what the latest step wrote into the shared record.
    const auto subsShown = [&] { return std::string(sub.subsName) + "/" + sub.ruleName; };
    const auto optionShown = [&] {
        return std::string(option.actName) + ":" + option.optName + "=" + option.optVal;
    };

    const struct {
        const char* what;
        // Runs the whole walk from its first call and returns it as text, so that two runs can be
        // compared with one string comparison.
        std::function<std::string()> walk;
    } walks[] = {
        {"groups",
         [&] {
             return walked([&] { return m.ZRRMgrGetFirstApp(&app); },
                           [&] { return m.ZRRMgrGetNextApp(&app); },
                           [&] { return std::string(app.appName); });
         }},
        {"message types",
         [&] {
             return walked([&] { return m.ZRRMgrGetFirstMsg(&typeKey, &type); },
                           [&] { return m.ZRRMgrGetNextMsg(&type); },
                           [&] { return std::string(type.msgName); });
         }},
        {"rules",
         [&] {
             return walked([&] { return m.ZRRMgrGetFirstRule(&ruleKeyAll, &rule); },
                           [&] { return m.ZRRMgrGetNextRule(&rule); },
                           [&] { return std::string(rule.ruleName); });
         }},
        {"arguments",
         [&] {
             return walked([&] { return m.ZRRMgrGetFirstArgument(&argumentKey, &argument); },
                           [&] { return m.ZRRMgrGetNextArgument(&argument); },
                           [&] { return std::string(argument.fieldName1) + " " + argument.compareValue; });
         }},
        {"arguments with functions",
         [&] {
             return walked([&] { return m.ZRRMgrGetFirstExtArgument(&argumentKey, &ext); },
                           [&] { return m.ZRRMgrGetNextExtArgument(&ext); },
                           [&] { return std::string(ext.fieldName1) + " " + ext.compareValue; });
         }},
        {"operators",
         [&] {
             return walked([&] { return m.ZRRMgrGetFirstOperator(&oper); },
                           [&] { return m.ZRRMgrGetNextOperator(&oper); },
                           [&] { return std::string(oper.operSymbol); });
         }},
        {"subscriptions",
         [&] {
             return walked([&] { return m.ZRRMgrGetFirstSubscription(&subsOfType, &sub); },
                           [&] { return m.ZRRMgrGetNextSubscription(&sub); }, subsShown);
         }},
        {"subscriptions by option value",
         [&] {
             return walked(
                 [&] { return m.ZRRMgrGetFirstSubsBasedOnActionOptions(quoFormat, q1, &subsOfType, &sub); },
                 [&] { return m.ZRRMgrGetNextSubsBasedOnActionOptions(&sub); }, subsShown);
         }},
        {"rules using a subscription",
         [&] {
             return walked([&] { return m.ZRRMgrGetFirstRuleUsingSubs(&s1, ruleName); },
                           [&] { return m.ZRRMgrGetNextRuleUsingSubs(ruleName); },
                           [&] { return std::string(ruleName); });
         }},
        {"actions",
         [&] {
             return walked(
                 [&] { return m.ZRRMgrGetFirstAction(&actionsOfS1, &action); },
                 [&] { return m.ZRRMgrGetNextAction(&action); },
                 [&] { return std::string(action.actName) + ":" + action.optName + "=" + action.optVal; });
         }},
        {"options",
         [&] {
             return walked([&] { return m.ZRRMgrGetFirstOption(&optionsOfS1, &option); },
                           [&] { return m.ZRRMgrGetNextOption(&option); }, optionShown);
         }},
        {"option values",
         [&] {
             // No subscription is named: the walk goes by action and option name, so each printed
             // line has to say where the value was found.
             return walked(
                 [&] { return m.ZRRMgrGetFirstOptionValue(putqueue, quoFormat, &optionValueKey, &option); },
                 [&] { return m.ZRRMgrGetNextOptionValue(&optionValueKey, &option); },
                 [&] {
                     return std::string(optionValueKey.appName) + "/" + optionValueKey.msgName + "/" +
                            optionValueKey.subsName + " " + optionShown();
                 });
         }},
        {"rights of a rule",
         [&] {
             return walked([&] { return m.ZRRMgrGetFirstRulePermission(&r1, &right); },
                           [&] { return m.ZRRMgrGetNextRulePermission(&right); },
                           [&] {
                               return std::string(right.participantName) + " " + right.permission.attrName +
                                      "=" + right.permission.attrValue;
                           });
         }},
        {"rules a user owns",
         [&] {
             return walked([&] { return m.GetFirstComponentOwnedByUser(user.c_str(), &ownedRule); },
                           [&] { return m.GetNextComponentOwnedByUser(&ownedRule); },
                           [&] {
                               return std::string(ownedRule.appName) + "/" + ownedRule.msgName + "/" +
                                      ownedRule.ruleName;
                           });
         }},
        {"subscriptions a user owns",
         [&] {
             return walked([&] { return m.GetFirstComponentOwnedByUser(user.c_str(), &ownedSubs); },
                           [&] { return m.GetNextComponentOwnedByUser(&ownedSubs); },
                           [&] {
                               return std::string(ownedSubs.appName) + "/" + ownedSubs.msgName + "/" +
                                      ownedSubs.subsName;
                           });
         }},
        {"a group",
         [&] {
             ZRRApp key = appKey("G");
             ZRRAppData data = guardedRecord<ZRRAppData>();
             return readOnce([&] { return m.ZRRMgrReadApp(&key, &data); }, [&] { return std::string("read"); });
         }},
        {"a message type",
         [&] {
             ZRRMsgData data = guardedRecord<ZRRMsgData>();
             return readOnce([&] { return m.ZRRMgrReadMsg(&typeKey, &data); },
                             [&] { return std::string(data.evalType); });
         }},
        {"a rule",
         [&] {
             ZRRRuleData data = guardedRecord<ZRRRuleData>();
             return readOnce([&] { return m.ZRRMgrReadRule(&r1, &data); }, [&] {
                 return std::to_string(data.argCnt) + " " + std::to_string(data.orCnd) + " " +
                        std::to_string(data.ruleActive);
             });
         }},
        {"a subscription",
         [&] {
             ZRRSubsData data = guardedRecord<ZRRSubsData>();
             return readOnce([&] { return m.ZRRMgrReadSubscription(&s1, &data); },
                             [&] { return std::to_string(data.subsActive) + " " + data.owner; });
         }},
        {"the ids",
         [&] {
             // Set to 0 on each run, so an id that the call did not fill is seen as missing.
             int32_t app = 0, msg = 0, ruleId = 0, subsId = 0;
             // The answer is "all" or "some", never the numbers: the replacement gives out new
             // ids, and a text with ids in it would differ although the read was consistent.
             return readOnce([&] { return m.ZRRMgrGetIds("G", &app, "T", &msg, "R1", &ruleId, "S1", &subsId); },
                             [&] { return std::string(app > 0 && msg > 0 && ruleId > 0 && subsId > 0 ? "all" : "some"); });
         }},
        {"whether a type can go", [&] { return answered([&] { return m.ZRRMgrCanDeleteMessageType("T"); }); }},
        {"whether a field can go", [&] { return answered([&] { return m.ZRRMgrCanDeleteField("A"); }); }},
    };
    for (const auto& w : walks) {
        SCOPED_TRACE(w.what);
        // Step 0 with no function turns the interleaving off; the undisturbed run is the measure
        // for all that follow.
        walking.before(0, nullptr);
        const std::string expected = w.walk();
        // If the undisturbed run failed, later runs could fail in the same way, compare equal and
        // pass.
        EXPECT_EQ(std::string::npos, expected.find("failed")) << expected;
        // One transaction for every statement, begun and ended by the walk.
        ASSERT_NO_FATAL_FAILURE(qorv::testing::expectOwnReadTransaction(walking, session()));
        // The replacement lands before each statement in turn.
        for (uint64_t n = 1, statements = walking.transactions().size(); n <= statements; ++n) {
            // Counted from 1. The upper limit was taken once, from the undisturbed run: if that
            // needed three statements, the walk is repeated three times, with the type replaced
            // before the first, the second and the third.
            walking.before(n, replace);
            // A walk that read each statement from a new commit would mix old ids with new rows,
            // and so lose rows or end early; its text would then differ.
            EXPECT_EQ(expected, w.walk()) << "replaced before statement " << n;
            // An ASSERT that failed inside `replace` may have left the writer's transaction open,
            // and further rounds would only pile up errors.
            ASSERT_FALSE(HasFatalFailure());
        }
        // A read transaction the database refuses fails the walk with the database's reason.
        {
            // Interleaving goes off again, so that only the injected fault disturbs this run.
            walking.before(0, nullptr);
            // The fault is set on the real session beneath the wrapper and hits the first
            // statement. It lasts for this block, which keeps it out of the check after it.
            const zr::db::ScopedStatementFault refused(session(), 1);
            EXPECT_EQ("failed " + std::to_string(zrr::E_DB_REFUSED), w.walk());
            // Proves that the walk reached the injected fault, so the failure above is not due to
            // something else.
            EXPECT_TRUE(refused.fired());
            // The text that came with the refusal must still be in the message, or a caller would
            // learn only the code.
            EXPECT_NE(nullptr, std::strstr(ZRGetErrorMessage(), zr::db::kInjectedFailureText))
                << ZRGetErrorMessage();
            // A walk that failed at its start must not leave the session inside a transaction that
            // the caller never opened.
            EXPECT_FALSE(session().inTransaction());
        }
        // In a read transaction of the caller's: read in it, and left open.
        ASSERT_NO_FATAL_FAILURE(qorv::testing::expectReadInCallersTransaction(walking, session(), w.walk, expected));
    }
    // Had no replacement run, all the comparisons above would have passed without testing
    // anything.
    EXPECT_LT(0, replacements);
}

TEST_P(RulesManagerFacade, IdsSchemaVersionAndFieldNames) {
    buildAll();
    int32_t app = 0, msg = 0, rule = 0;
    // Names and ids come in pairs, and a null pair leaves that part out. R2 of G/T must give 1, 1
    // and 2, the ids the builders inserted.
    EXPECT_EQ(1, mgr().ZRRMgrGetIds("G", &app, "T", &msg, "R2", &rule, nullptr, nullptr));
    EXPECT_EQ(1, app);
    EXPECT_EQ(1, msg);
    EXPECT_EQ(2, rule);

    char version[16] = {};
    EXPECT_EQ(1, mgr().ZRRMgrGetSchemaVersion(version));
    EXPECT_STREQ("5.6", version);

    ZRRFldFunc func;
    // Initialized before single members are set, so that the members not named here have defined
    // values.
    InitFldFunc(&func);
    func.funcId = 10;
    std::strcpy(func.operation, "MAX_INT");
    char field[] = "Amount";
    char value[] = "";
    char output[ZRR_NAME_SIZE];
    // Index -2 is printed as [*], and the function's operation is wrapped around the field:
    // "Amount" becomes Amount[*], then MAX_INT(Amount[*]).
    EXPECT_EQ(1, mgr().ZRRMgrCreateFullFieldName(field, -2, &func, value, output));
    EXPECT_STREQ("MAX_INT(Amount[*])", output);
}

TEST_P(RulesManagerFacade, GetNextWithoutItsOperationObject) {
    ZRRAppReadData app = appReadData();
    ZRRMsgReadData msg = msgReadData();
    ZRRArgData arg = guardedRecord<ZRRArgData>();
    ZRRArgExtData ext = guardedRecord<ZRRArgExtData>();
    ZRROption option = optionKey("G", "T", "", "a", "putqueue", 1, "QUE_FORMAT");
    ZRROptionReadData optionRead = optionReadData();
    ZRRActionReadData action = actionReadData();
    char ruleName[ZRR_NAME_SIZE] = {};
    ZRUserPermissionData perm{};
    ZRRRule ownedRule = ruleKey("", "", "");
    ZRRSubs ownedSubs = subsKey("", "", "", "");
    const struct {
        const char* what;
        std::function<long()> call;
        // An empty list means that the call returns 0 and posts nothing. For those methods a
        // caller cannot tell this case from a failure by looking for a new error.
        std::vector<int> codes;
    } cases[] = {
        {"GetNextApp", [&] { return mgr().ZRRMgrGetNextApp(&app); }, {zrr::E_NO_MORE_APPS}},
        {"GetNextMsg", [&] { return mgr().ZRRMgrGetNextMsg(&msg); }, {zrr::E_NO_MORE_APPS}},
        {"GetNextArgument", [&] { return mgr().ZRRMgrGetNextArgument(&arg); }, {zrr::E_NO_MORE_ARGS}},
        {"GetNextExtArgument", [&] { return mgr().ZRRMgrGetNextExtArgument(&ext); }, {zrr::E_NO_MORE_ARGS}},
        {"GetNextOptionValue",
         [&] { return mgr().ZRRMgrGetNextOptionValue(&option, &optionRead); },
         {zrr::E_NO_MORE_OPTIONS}},
        {"GetNextAction", [&] { return mgr().ZRRMgrGetNextAction(&action); }, {}},
        {"GetNextOption", [&] { return mgr().ZRRMgrGetNextOption(&optionRead); }, {}},
        {"GetNextRuleUsingSubs", [&] { return mgr().ZRRMgrGetNextRuleUsingSubs(ruleName); }, {}},
        {"GetNextPerm", [&] { return mgr().ZRRMgrGetNextPerm(&perm); }, {}},
        {"GetNextRulePermission", [&] { return mgr().ZRRMgrGetNextRulePermission(&perm); }, {}},
        {"GetNextComponentOwnedByUser (rule)",
         [&] { return mgr().GetNextComponentOwnedByUser(&ownedRule); },
         {}},
        {"GetNextComponentOwnedByUser (subscription)",
         [&] { return mgr().GetNextComponentOwnedByUser(&ownedSubs); },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = run(c.call);
        EXPECT_EQ(0, outcome.result);
        // Compares the whole list, so a method expected to be silent fails the test as soon as it
        // posts anything.
        EXPECT_EQ(c.codes, outcome.codes);
        EXPECT_EQ(0u, outcome.statements);
    }
}

// ---- properties and dates ----

TEST_P(RulesManagerFacade, Properties) {
    // The members stand in the order of the numbers in the table below, which fills them by
    // position; a new member has to be added in both places and in the lambda.
    struct Values {
        int32_t valReformat, ignorePermissions, batchMode, exportLineWidth, verbosity;
        bool operator==(const Values&) const = default;
    };
    // Read from the store, not from the facade, so the test shows that a property set on the
    // facade is passed on.
    const auto values = [&] {
        ZRRMVDb* store = ZRRMgrSetInspector::store(mgr());
        return Values{store->GetProperty("ValRefomatOpts"), store->GetProperty("IgnorePermissions"),
                      store->GetProperty("BatchMode"), store->GetProperty("ExportLineWidth"),
                      store->GetProperty("Verbosity")};
    };
    // The rows build on each other: `after` is the state after this row and all rows before it, so
    // they can't be reordered on their own.
    const struct {
        const char* name;
        // Only the low byte is kept: 300 - 256 = 44, 0x105 = 261 gives 5, and 256 gives 0, which
        // switches a property off although the caller passed a non-zero value.
        int32_t value;
        Values after;
    } cases[] = {
        {"ExportLineWidth", 1, {0, 0, 0, 1, 0}},
        {"exportlinewidth", 7, {0, 0, 0, 1, 0}},
        {"Nonsense", 7, {0, 0, 0, 1, 0}},
        {"ValRefomatOpts", true, {1, 0, 0, 1, 0}},
        {"IgnorePermissions", true, {1, 1, 0, 1, 0}},
        {"BatchMode", 2, {1, 1, 2, 1, 0}},
        {"ExportLineWidth", 300, {1, 1, 2, 44, 0}},  // the low byte
        {"Verbosity", 0x105, {1, 1, 2, 44, 5}},
        {"ValRefomatOpts", 256, {0, 1, 2, 44, 5}},  // low byte 0
        {"", 9, {0, 1, 2, 44, 5}},
        {nullptr, 9, {0, 1, 2, 44, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        // The result is 1 even for an unknown, wrongly cased, empty or null name, so it does not
        // tell the caller whether anything was set.
        EXPECT_EQ(1, mgr().ZRRMgrSetProperty(c.name, c.value));
        EXPECT_TRUE(c.after == values());
    }
}

TEST(RulesManagerDates, PrintedPartByPart) {
    // Takes plain ints and casts them to the narrow fields, which keeps the table below free of
    // casts.
    const auto date = [](int century, int year, int month, int day, int hour, int minute, int second,
                         int ms) {
        ZRDate d{};
        d.century = static_cast<uint8_t>(century);
        d.year = static_cast<uint8_t>(year);
        d.month = static_cast<uint8_t>(month);
        d.day = static_cast<uint8_t>(day);
        d.hour = static_cast<uint8_t>(hour);
        d.minute = static_cast<uint8_t>(minute);
        d.second = static_cast<uint8_t>(second);
        d.milliseconds = static_cast<uint16_t>(ms);
        return d;
    };
    // A one-digit part is padded with a blank, while zero is printed as "00". Century and year are
    // separate parts: 20 and 3 give "20 3", 20 and 12 give "2012", 20 and 0 give "2000".
    const struct {
        ZRDate date;
        const char* text;
    } cases[] = {
        {date(20, 3, 11, 24, 11, 40, 26, 0), "On 11/24/20 3 @ 11:40:26:000"},
        {date(20, 12, 3, 5, 9, 7, 5, 120), "On  3/ 5/2012 @  9: 7: 5:120"},
        {date(0, 0, 0, 0, 0, 0, 0, 0), "On 00/00/0000 @ 00:00:00:000"},
        {date(20, 0, 1, 1, 0, 0, 0, 0), "On  1/ 1/2000 @ 00:00:00:000"},
    };
    for (auto c : cases) {
        std::ostringstream os;
        // The operator must return the stream it was given, or chained output would go elsewhere.
        EXPECT_EQ(&os, &(os << c.date));
        EXPECT_EQ(c.text, os.str());
    }
}

// ---- life cycle ----

TEST_P(RulesManagerFacade, AnObjectWithoutASessionRefusesEverything) {
    // Held by pointer so that the test can destroy it at a chosen point.
    auto unusable = std::make_unique<ZRRMgrSet>(nullptr);
    ZRRRule key = ruleKey("G", "T", "");
    ZRRRuleReadData read = ruleReadData();
    char symbol[ZRR_TEXT32_SIZE];
    int32_t id = 0;
    ZRRApp app = appKey("G");
    ZRRAppData appRow = appData();
    // The mix covers reads, a write, a property and a walk step. The null record for GetNextAction
    // shows that the missing session is reported before the argument is looked at.
    const std::function<long()> calls[] = {
        [&] { return unusable->ZRRMgrGetFirstRule(&key, &read); },
        [&] { return unusable->ZRRMgrGetOperatorSymbol(3, symbol); },
        [&] {
            return unusable->ZRRMgrGetIds("G", &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        },
        [&] { return unusable->ZRRMgrGetNextRule(&read); },
        [&] { return unusable->ZRRMgrAddApp(&app, &appRow); },
        [&] { return unusable->ZRRMgrGetNextAction(nullptr); },
        [&] { return unusable->ZRRMgrSetProperty("Verbosity", 1); },
    };
    for (const auto& call : calls) {
        const Outcome outcome = run(call);
        EXPECT_EQ(0, outcome.result);
        EXPECT_EQ(std::vector<int>{zrr::E_INVALID_OBJECT}, outcome.codes);
    }
    // The error readers are the exception: they still work on such an object, so a caller can find
    // out why its calls are refused.
    EXPECT_EQ(zrr::E_INVALID_OBJECT, unusable->GetErrorNo());
    EXPECT_STREQ("Invalid rules management object passed in", unusable->GetErrorMessage());
    // Destruction is part of the test: it has to cope with an object that never got a session.
    unusable.reset();
}

TEST_P(RulesManagerFacade, DestroyedInTheMiddleOfEveryWalk) {
    buildAll();
    // A facade of its own rather than mgr(), because the test destroys it before the fixture is
    // taken down.
    auto facade = std::make_unique<ZRRMgrSet>(&session());
    ZRRRule rule = ruleKey("G", "T", "");
    ZRRRuleReadData ruleRead = ruleReadData();
    ZRROperator oper{};
    ZRRSubs subs = subsKey("G", "T", "", "");
    ZRRSubsReadData subsRead = subsReadData();
    // Each of the three walks is left after its first step, so its list is still held when the
    // facade goes.
    ASSERT_EQ(1, facade->ZRRMgrGetFirstRule(&rule, &ruleRead));
    ASSERT_EQ(1, facade->ZRRMgrGetFirstOperator(&oper));
    ASSERT_EQ(1, facade->ZRRMgrGetFirstSubscription(&subs, &subsRead));
    // LeakSanitizer checks that the three lists go with it.
    facade.reset();
}

TEST_P(RulesManagerFacade, AssignmentGivesAnObjectOfItsOwn) {
    buildGT();
    buildRules();
    ZRRMgrSet a(&session());
    ASSERT_EQ(1, a.ZRRMgrSetProperty("ExportLineWidth", 80));
    ZRRRule key = ruleKey("G", "T", "");
    ZRRRuleReadData read = ruleReadData();
    ASSERT_EQ(1, a.ZRRMgrGetFirstRule(&key, &read));
    // Leaves `a` on R2 with R3 still to come, a position that the assignment could copy by mistake
    // or disturb.
    ASSERT_EQ(1, a.ZRRMgrGetNextRule(&read));
    ASSERT_STREQ("R2", read.ruleName);

    // Starts without a session, so everything `b` can do later must come from the assignment.
    ZRRMgrSet b(nullptr);
    b = a;
    ZRRRuleReadData other = ruleReadData();
    // The walk is not copied: `b` answers like an object on which GetFirst was never called, and
    // without a statement.
    const Outcome empty = run([&] { return b.ZRRMgrGetNextRule(&other); });
    EXPECT_EQ(0, empty.result);
    EXPECT_EQ(std::vector<int>{zrr::E_NO_MORE_RULES}, empty.codes);
    EXPECT_EQ(0u, empty.statements);
    // The cursor of `a` was neither moved nor reset by the assignment or by the call on `b`.
    ASSERT_EQ(1, a.ZRRMgrGetNextRule(&read));
    EXPECT_STREQ("R3", read.ruleName);

    // The property is held in the facade and in its store, and the assignment has to carry it to
    // both.
    EXPECT_EQ(80, ZRRMgrSetInspector::properties(b).ExportLineWidth);
    // With a shared store, a property set on one object would change the other, which the 90 and
    // 80 below check.
    EXPECT_NE(ZRRMgrSetInspector::store(a), ZRRMgrSetInspector::store(b));
    EXPECT_EQ(80, ZRRMgrSetInspector::store(b)->GetProperty("ExportLineWidth"));
    ASSERT_EQ(1, b.ZRRMgrSetProperty("ExportLineWidth", 90));
    EXPECT_EQ(80, ZRRMgrSetInspector::store(a)->GetProperty("ExportLineWidth"));
    EXPECT_EQ(90, ZRRMgrSetInspector::store(b)->GetProperty("ExportLineWidth"));

    // b works on its own: a walk of its own.
    ASSERT_EQ(1, b.ZRRMgrGetFirstRule(&key, &other));
    EXPECT_STREQ("R1", other.ruleName);
}

// ---- the change guard ----

TEST_P(RulesManagerFacade, AChangeOutsideATransactionIsAllOrNothing) {
    buildGT();
    ZRRMVDb* store = ZRRMgrSetInspector::store(mgr());
    const std::string before = rulesSnapshot(session());

    // Failed: what it wrote is rolled back, and the ids it cached are forgotten.
    int32_t id = 0;
    // The guard runs the function inside a transaction and returns its result; 0 means failed.
    // ZRR_IDCACHE_NONE is passed here, and still the ids cached during the failed change must be
    // gone afterwards.
    const long failed = ZRRMgrSetInspector::guarded(mgr(), ZRR_IDCACHE_NONE, [&] {
        EXPECT_TRUE(session().inTransaction());
        EXPECT_EQ(1, insertRulesApp(session(), 9, "N"));
        // Puts "N" into the id cache while its row exists only in the open transaction.
        EXPECT_EQ(1, store->GetIds("N", &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        return 0;
    });
    EXPECT_EQ(0, failed);
    EXPECT_FALSE(session().inTransaction());
    EXPECT_EQ(before, rulesSnapshot(session()));
    {
        Messages messages;
        // A cache entry that outlived the rollback would answer 1 here with id 9, for a group that
        // is not in the database.
        EXPECT_EQ(0, store->GetIds("N", &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    }

    // Succeeded, or the partial result 2: committed.
    const long partial = ZRRMgrSetInspector::guarded(mgr(), ZRR_IDCACHE_APP, [&] {
        EXPECT_EQ(1, insertRulesApp(session(), 9, "N"));
        return 2;
    });
    EXPECT_EQ(2, partial);
    EXPECT_FALSE(session().inTransaction());
    // A new session sees only what was committed, so the count proves the commit and not merely
    // that the first session can read its own row.
    auto other = db().openSession();
    EXPECT_EQ(1, qorv::testing::countRows(*other, "ZRR_APP", "APP_NAME = ?", {"N"}));
    other.reset();
}

TEST_P(RulesManagerFacade, InsideTheCallersTransactionAFailedChangeIsTakenBack) {
    buildGT();
    ZRRMVDb* store = ZRRMgrSetInspector::store(mgr());
    int32_t id = 0;
    // Fills the cache with G = 1 before the change, so the lookup at the end shows whether cache
    // and table still agree.
    ASSERT_EQ(1, store->GetIds("G", &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(1, id);

    ASSERT_EQ(1, session().beginTransaction());
    // A failure takes its rows back, and the id cache with them; the transaction stays the caller's.
    const long result = ZRRMgrSetInspector::guarded(mgr(), ZRR_IDCACHE_APP, [&] {
        // Changes an existing row besides adding one, so taking the change back has to restore old
        // values and not only remove new rows.
        EXPECT_EQ(1, exec("UPDATE ZRR_APP SET APP_ID = 5 WHERE APP_NAME = 'G'"));
        EXPECT_EQ(1, insertRulesApp(session(), 9, "N"));
        return 0;
    });
    EXPECT_EQ(0, result);
    // Only the change's own rows are undone; ending the transaction is left to the caller, who may
    // have earlier work in it.
    EXPECT_TRUE(session().inTransaction());
    EXPECT_EQ(0, countRows("ZRR_APP", "APP_NAME = ?", {"N"}));
    EXPECT_EQ(1, store->GetIds("G", &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, id);
    ASSERT_EQ(1, session().rollbackTransaction());
}

TEST_P(RulesManagerFacade, AChangeThatThrowsIsRolledBack) {
    buildGT();
    const std::string before = rulesSnapshot(session());
    // The exception has to reach the caller after the rollback. The lambda names its return type
    // because it has no return statement, from which `void` would be deduced.
    EXPECT_THROW(ZRRMgrSetInspector::guarded(mgr(), ZRR_IDCACHE_NONE,
                                             [&]() -> long {
                                                 insertRulesApp(session(), 9, "N");
                                                 throw std::runtime_error("lost");
                                             }),
                 std::runtime_error);
    EXPECT_FALSE(session().inTransaction());
    EXPECT_EQ(before, rulesSnapshot(session()));
}

TEST_P(RulesManagerFacade, AFailedCommitFailsTheChange) {
    if (isPostgres()) GTEST_SKIP() << "a trigger that rolls the whole transaction back is SQLite's";
    buildGT();
    const std::string before = rulesSnapshot(session());
    // The trigger lets "M" through and refuses "N". RAISE(ROLLBACK) ends the whole transaction,
    // not just the statement, so the change has no transaction left when it returns. `exec` gives
    // a negative number on failure, hence the test for 0 or more.
    ASSERT_LE(0, exec("CREATE TEMP TRIGGER refuse_n BEFORE INSERT ON ZRR_APP WHEN NEW.APP_NAME = 'N'"
                      " BEGIN SELECT RAISE(ROLLBACK, 'refused'); END"));
    Messages messages;
    const long result = ZRRMgrSetInspector::guarded(mgr(), ZRR_IDCACHE_APP, [&] {
        // A row that is written without trouble first, so that there is something to lose when the
        // transaction goes.
        EXPECT_EQ(1, insertRulesApp(session(), 8, "M"));
        // Negative means refused. From here on the rows of this change are gone, including "M".
        EXPECT_GT(0, exec("INSERT INTO ZRR_APP (APP_ID, APP_NAME, CHG_ACT) VALUES (9, 'N', 0)"));
        return 1;  // as a change that missed the failure would answer
    });
    // The statement the database refused fails the change before its commit, with the database's words.
    EXPECT_EQ(0, result);
    EXPECT_TRUE(messages.Has(zrr::E_DB_REFUSED));
    EXPECT_EQ(zrr::E_DB_REFUSED, ZRGetErrorNo());
    EXPECT_NE(std::string::npos, std::string(ZRGetErrorMessage()).find("refused"));
    EXPECT_FALSE(session().inTransaction());
    // Neither "M" nor "N" may remain: a change reported as failed must leave nothing behind.
    EXPECT_EQ(before, rulesSnapshot(session()));
}

// ---- two users ----

using RulesManagerUsers = RulesManagerTwoUserTest;
// The alias is a suite name of its own and needs its own instantiation; the one for
// RulesManagerFacade does not cover it.
QORV_DB_TEST_BACKENDS(RulesManagerUsers);

TEST_P(RulesManagerUsers, GlobalUserList) {
    // The exact list is compared on SQLite only.
    if (!isPostgres()) {
        char buffer[64] = {};
        EXPECT_EQ(1, ownerMgr().ZRRMgrGetGlobalUserList(buffer, sizeof buffer));
        EXPECT_STREQ("qa_other;qa_owner", buffer);
    }
    // Checked on both backends: a null buffer is answered with -3, not with the 0 that other
    // methods use for a failure.
    EXPECT_EQ(-3, ownerMgr().ZRRMgrGetGlobalUserList(nullptr, 64));
}

}  // namespace
