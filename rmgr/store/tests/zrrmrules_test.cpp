// Rules: adding, reading, renaming, listing and deleting them, whole and part-way; the expression
// text in chunks, read back byte for byte.
#include "rulesstoretest.h"
#include "zrrmtext.h"

using qorv::testing::Messages;
using zrrtest::guarded;
using zrrtest::params;
using zrrtest::ruleData;
using zrrtest::ruleKey;
using zrrtest::ruleUpdate;
using zrrtest::RulesStoreTest;

namespace {

using Codes = std::vector<int>;
using Strings = std::vector<std::string>;
using Ints = std::vector<int32_t>;

// The integer parameters of the first message with the code.
Ints intParams(const Messages& messages, int32_t code) {
    // When no message has the code the list stays empty, so a comparison with expected numbers
    // fails instead of following a null pointer.
    Ints values;
    if (const QORV::UTIK::UserMessage* message = messages.First(code))
        for (size_t i = 0; i < message->GetParameterCount(); ++i) values.push_back(message->GetParameter(i).GetInt32());
    return values;
}

// Fixture for the rule calls, working on the rule sets that buildRuleSets makes. The tests mix
// calls that take names with calls and SQL that take ids, and they count on application G and
// message T both having id 1. The first rule a test adds to G/T then has rule id 1 and the second
// has 2.
class RulesRuleTest : public RulesStoreTest {
  protected:
    void SetUp() override {
        RulesStoreTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // set-up would go on for a test already marked as skipped.
        if (IsSkipped()) return;
        buildRuleSets();
    }
    // Hands back the store's result unchecked, because some tests want the add to be refused.
    int16_t add(const char* app, const char* msg, const char* rule, int32_t active = 1) {
        ZRRRule key = ruleKey(app, msg, rule);
        ZRRRuleData data = ruleData(active);
        return store().AddRule(&key, &data);
    }
    // The change record carries the name and the flag together, so a caller that wants to alter
    // one has to repeat the other: update("R2", "R2", 0) touches the flag alone.
    int16_t update(const char* rule, const char* newName, int32_t active) {
        ZRRRule key = ruleKey("G", "T", rule);
        ZRRRuleUpdate change = ruleUpdate(newName, active);
        return store().UpdateRule(&key, &change);
    }
    // SEQ_NUM is the last id handed out, not the next one: it stands at 1 once the first rule has
    // been given id 1.
    int32_t ruleCounter() {
        return queryInt("SELECT SEQ_NUM FROM ZRR_RULESET_CNTR WHERE APP_ID = 1 AND MSG_ID = 1 AND ID_TYPE = 'RULE_ID'");
    }
};
QORV_DB_TEST_BACKENDS(RulesRuleTest);

// The ids in G/T run like this: R gets 1 and is deleted, R2 gets 2, a second R2 is refused, and
// "it's" gets 3. Deleting frees no number and a refused add uses none up.
TEST_P(RulesRuleTest, AddingDrawsIdsThatAreNeverReused) {
    // The new rule's id is kept for the rest of the transaction that added it.
    ASSERT_EQ(1, session().beginTransaction());
    // The flag 5 is neither 0 nor 1, which shows that the value is stored as given and not reduced
    // to a yes or no.
    ASSERT_EQ(1, add("G", "T", "R", 5));
    EXPECT_EQ(1, countRows("ZRR_RULE",
                           "APP_ID = 1 AND MSG_ID = 1 AND RULE_ID = 1 AND CHG_ACT = 0 AND RULE_NAME = 'R' AND ARG_CNT = 0"
                           " AND RULE_ACTIVE = 5"));
    EXPECT_EQ(1, ruleCounter());
    EXPECT_EQ(0, ZRGetErrorNo());
    int32_t app = 0, msg = 0, rule = 0;
    // Zero statements means that all three ids come from the cache. The two null pointers at the
    // end leave the subscription out of the look-up.
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(1, store().GetIds("G", &app, "T", &msg, "R", &rule, nullptr, nullptr)); }));
    EXPECT_EQ(1, rule);
    ASSERT_EQ(1, session().commitTransaction());

    ZRRRule r = ruleKey("G", "T", "R");
    ASSERT_EQ(1, store().DeleteRule(&r));
    ASSERT_EQ(1, add("G", "T", "R2"));
    EXPECT_EQ(1, countRows("ZRR_RULE", "RULE_ID = 2 AND RULE_NAME = 'R2'"));
    {
        // The dump is taken before the refused add and compared after it, so a half-done insert
        // would show even though the call answers 0.
        const std::string before = dump();
        Messages messages;
        EXPECT_EQ(0, add("G", "T", "R2"));
        EXPECT_EQ(zrr::E_RULE_EXISTS, ZRGetErrorNo());
        EXPECT_EQ((Strings{"G", "T", "R2"}), params(messages, zrr::E_RULE_EXISTS));
        EXPECT_EQ(before, dump());
    }
    // The same rule name is free in another rule set, and this add leaves the numbering of G/T
    // alone.
    ASSERT_EQ(1, add("G2", "T2", "R2"));
    // Trailing blanks are cut from the name before it is stored, while the quote inside it has to
    // survive as data.
    ASSERT_EQ(1, add("G", "T", "it's  "));
    EXPECT_EQ(1, countRows("ZRR_RULE", "RULE_NAME = ?", {"it's"}));
    EXPECT_EQ(1, store().GetRuleId(1, 1, "it's", &rule));
    EXPECT_EQ(3, rule);
    Messages messages;
    // A name of blanks has nothing left after trimming and is refused as invalid.
    EXPECT_EQ(0, add("G", "T", "   "));
    EXPECT_EQ(Codes{zrr::E_INVALID_RULE}, messages.Codes());
}

TEST_P(RulesRuleTest, ReadingGivesTheRowAsStored) {
    // The row is put in past the store, with rule id 4, so that the read is tested on values
    // AddRule did not choose.
    ASSERT_EQ(1, qorv::testing::insertRule(session(), 1, 1, 4, "B"));
    // The four numbers differ from each other, so two columns swapped in the read would show up in
    // the comparison below.
    ASSERT_EQ(1, exec("UPDATE ZRR_RULE SET OR_CND = 7, SUBR_ID = 9, ARG_CNT = 2, RULE_ACTIVE = 3"));
    ZRRRule key = ruleKey("G", "T", "B");
    ZRRRuleData data = ruleData();
    // Filling the stamp with 0x55 proves that the read writes it. A stamp left alone would keep
    // those bytes and fail the check for zeros.
    std::memset(&data.dtTmChg, 0x55, sizeof data.dtTmChg);
    ASSERT_EQ(1, store().ReadRule(&key, &data));
    EXPECT_EQ((std::vector<int32_t>{0, 2, 7, 9, 3}),
              (std::vector<int32_t>{data.chgAct, data.argCnt, data.orCnd, data.subrId, data.ruleActive}));
    for (const ZRDate stamp : {data.dtTmChg, data.ruleEffDtTm, data.ruleExpirDtTm})
        EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0}), (std::vector<int>{stamp.century, stamp.year, stamp.month,
                                                                             stamp.day, stamp.hour, stamp.minute,
                                                                             stamp.second}));
    Messages messages;
    ZRRRule missing = ruleKey("G", "T", "Q");
    EXPECT_EQ(0, store().ReadRule(&missing, &data));
    EXPECT_EQ(zrr::E_RULE_MISSING, ZRGetErrorNo());
}

TEST_P(RulesRuleTest, UpdatingRenamesOrSetsTheFlagAndKeepsTheId) {
    ASSERT_EQ(1, add("G", "T", "R1"));
    ASSERT_EQ(1, add("G", "T", "R2"));
    // This dump is the reference for the next steps: the flag change is undone by SQL and the two
    // refused renames must leave no trace.
    std::string before = dump();
    // Giving a rule its own name again is no clash. The call goes through and just sets the flag.
    ASSERT_EQ(1, update("R2", "R2", 0));
    EXPECT_EQ(0, queryInt("SELECT RULE_ACTIVE FROM ZRR_RULE WHERE RULE_ID = 2"));
    ASSERT_EQ(1, exec("UPDATE ZRR_RULE SET RULE_ACTIVE = 1 WHERE RULE_ID = 2"));
    EXPECT_EQ(before, dump());
    {
        Messages messages;
        // One trailing blank is enough for the new name to stop counting as the rule's own. It is
        // then refused as taken, and the message shows the name with its blank, as the caller gave
        // it.
        EXPECT_EQ(0, update("R2", "R2 ", 1));
        EXPECT_EQ((Strings{"G", "T", "R2 "}), params(messages, zrr::E_RULE_EXISTS));
        EXPECT_EQ(0, update("R2", "R1", 1));
        EXPECT_EQ(zrr::E_RULE_EXISTS, ZRGetErrorNo());
    }
    EXPECT_EQ(before, dump());
    ASSERT_EQ(1, update("R2", "R9", 1));
    EXPECT_EQ(0, ZRGetErrorNo());
    EXPECT_EQ(1, countRows("ZRR_RULE", "RULE_ID = 2 AND RULE_NAME = 'R9'"));
    {
        Messages messages;
        // The old name must stop resolving once the rename is through. An id still cached under it
        // would make this call succeed.
        int32_t app = 0, msg = 0, rule = 0;
        EXPECT_EQ(0, store().GetIds("G", &app, "T", &msg, "R2", &rule, nullptr, nullptr));
        EXPECT_EQ(zrr::E_RULE_MISSING, ZRGetErrorNo());
    }
    // Both rules have now been renamed, and the list below must still show ids 1 and 2 under the
    // new names.
    ASSERT_EQ(1, update("R1", "A", 1));
    ZRRRule key = ruleKey("G", "T", "");
    ZRctypArray<ZRRRuleReadData> list;
    key.guard = 0;  // not read by the list
    ASSERT_EQ(1, store().GetRuleList(&key, &list));
    // GetLast gives the index of the last entry, so 1 means two rules, and the -1 further down
    // means an empty list.
    ASSERT_EQ(1, list.GetLast());
    EXPECT_EQ(1, int32_t{list.Get(0)->ruleId});
    EXPECT_STREQ("A", list.Get(0)->ruleName);
    EXPECT_EQ(2, int32_t{list.Get(1)->ruleId});
    EXPECT_STREQ("R9", list.Get(1)->ruleName);

    Messages messages;
    // G2/T2 has no rules. The list still holds two entries from the call before, so -1 at the end
    // shows that they are thrown away when nothing is found.
    ZRRRule empty = ruleKey("G2", "T2", "");
    EXPECT_EQ(0, store().GetRuleList(&empty, &list));
    EXPECT_EQ(Codes{zrr::E_NO_MORE_RULES}, messages.Codes());
    EXPECT_EQ(-1, list.GetLast());
}

TEST_P(RulesRuleTest, OneStatementSlotsWantTheirRow) {
    ASSERT_EQ(1, add("G", "T", "R9"));
    {
        Messages messages;
        // No row has rule id 99. The statement itself runs, but changing no row counts as a
        // failure, reported as E_DB_ERROR and then the code of the call.
        EXPECT_EQ(0, store().DeleteRuleRow(1, 1, 99));
        EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_RULE_DELETE}), messages.Codes());
        messages.Clear();
        EXPECT_EQ(0, store().IncRuleArgCount(1, 1, 99));
        EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_RULE_UPDATE}), messages.Codes());
    }
    const auto argCnt = [&] { return queryInt("SELECT ARG_CNT FROM ZRR_RULE WHERE RULE_ID = 1"); };
    ASSERT_EQ(1, store().IncRuleArgCount(1, 1, 1));
    EXPECT_EQ(1, argCnt());
    ASSERT_EQ(1, store().DecRuleArgCount(1, 1, 1));
    EXPECT_EQ(0, argCnt());
    // The count is raised again first, so that the clear has a 1 to bring down to 0 and cannot
    // pass by doing nothing.
    ASSERT_EQ(1, store().IncRuleArgCount(1, 1, 1));
    ASSERT_EQ(1, store().ClearRuleArgCount(1, 1, 1));
    EXPECT_EQ(0, argCnt());
    // Deleting the row empties the rule level of the cache.
    int32_t app = 0, msg = 0, rule = 0;
    // This look-up puts R9 into the cache. Without it the failing look-up after the delete would
    // prove nothing about the cache.
    ASSERT_EQ(1, store().GetIds("G", &app, "T", &msg, "R9", &rule, nullptr, nullptr));
    ASSERT_EQ(1, store().DeleteRuleRow(1, 1, 1));
    Messages messages;
    EXPECT_EQ(0, store().GetIds("G", &app, "T", &msg, "R9", &rule, nullptr, nullptr));
    EXPECT_EQ(zrr::E_RULE_MISSING, ZRGetErrorNo());
}

TEST_P(RulesRuleTest, BadRecordsAreRefused) {
    ASSERT_EQ(1, add("G", "T", "R"));
    ZRRRule key = ruleKey("G", "T", "R");
    ZRRRuleData data = ruleData();
    ZRRRuleUpdate change = ruleUpdate("S");
    // The key stays good while the guards of the other two records are spoilt, so the refusals
    // that follow are due to the data and the change record.
    data.guard = 0;
    change.guard = 0;
    const std::string before = dump();
    // The error number is cleared first so that a code left by the call before cannot satisfy the
    // check. Counting zero statements shows that the record is checked before the database is
    // asked.
    const auto refused = [&](auto call) {
        ZRClearError();
        EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, call()); }));
        EXPECT_EQ(zrr::E_INVALID_RULE, ZRGetErrorNo());
    };
    refused([&] { return store().AddRule(&key, &data); });
    refused([&] { return store().ReadRule(&key, &data); });
    refused([&] { return store().UpdateRule(&key, &change); });
    refused([&] { return store().AddRule(&key, nullptr); });
    // The change record is built afresh with a valid guard, which leaves the blank name as the one
    // reason for the refusal.
    change = ruleUpdate("  ");
    refused([&] { return store().UpdateRule(&key, &change); });
    EXPECT_EQ(before, dump());
    // A damaged key makes the delete answer 0 silently.
    for (const int32_t guard : {0, static_cast<int32_t>(ZR_RECORD_GUARD ^ 1u)}) {
        // The guard has to match in full: 0 is refused, and so is the right value with its lowest
        // bit flipped.
        key.guard = guard;
        Messages messages;
        EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, store().DeleteRule(&key)); }));
        EXPECT_TRUE(messages.Empty());
    }
    EXPECT_EQ(0, store().DeleteRule(nullptr));
    EXPECT_EQ(before, dump());
}

// Rule R (1) in G/T linked to S1 and S2, each with one action; two arguments over operation 1,
// which R2's argument uses too (count 3); two chunks of text and one boolean group. S3 is not linked.
class RulesDeleteTest : public RulesRuleTest {
  protected:
    // Rows go in through the insert helpers, past the store, so ids and counts are exactly those
    // written here. Subscriptions S1 to S3 have ids 1 to 3.
    void SetUp() override {
        RulesRuleTest::SetUp();
        if (IsSkipped()) return;
        using namespace qorv::testing;
        ZRSesDBBase& s = session();
        ASSERT_EQ(1, add("G", "T", "R"));
        ASSERT_EQ(1, add("G", "T", "R2"));
        for (int32_t n = 1; n <= 3; ++n)
            ASSERT_EQ(1, insertRulesSubscription(s, 1, 1, n, "S" + std::to_string(n)));
        ASSERT_EQ(1, insertRulesSubsLink(s, 1, 1, 1, 1));
        ASSERT_EQ(1, insertRulesSubsLink(s, 1, 1, 1, 2));
        // R2 shares S1 with R, so a delete that looked at the subscription and not at the rule
        // would take this link too.
        ASSERT_EQ(1, insertRulesSubsLink(s, 1, 1, 2, 1));
        ASSERT_EQ(1, insertRulesAction(s, 1, 1, 1, 1, "putqueue"));
        ASSERT_EQ(1, insertRulesAction(s, 1, 1, 2, 1, "putqueue"));
        ASSERT_EQ(1, insertRulesAction(s, 1, 1, 3, 1, "putqueue"));
        ASSERT_EQ(1, store().AddOperation(1, 1, 1, "AMOUNT", -1, 0, 3, " ", -1, 0));
        // The argument rows below are inserted directly, so the reference count is set by hand to
        // match them: two from R and one from R2 make 3.
        ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET REF_CNT = 3"));
        ASSERT_EQ(1, insertRulesArg(s, 1, 1, 1, 1, 1));
        ASSERT_EQ(1, insertRulesArg(s, 1, 1, 1, 2, 1));
        ASSERT_EQ(1, insertRulesArg(s, 1, 1, 2, 1, 1));
        ASSERT_EQ(1, insertRulesExp(s, 1, 1, 1, 1, "AMOUNT INT> 1 &"));
        ASSERT_EQ(1, insertRulesExp(s, 1, 1, 1, 2, " AMOUNT INT> 2"));
        ASSERT_EQ(1, insertRulesBoolean(s, 1, 1, 1, 1));
    }
    int32_t ofRuleOne(const char* table) { return countRows(table, "APP_ID = 1 AND MSG_ID = 1 AND RULE_ID = 1"); }
};
QORV_DB_TEST_BACKENDS(RulesDeleteTest);

TEST_P(RulesDeleteTest, DeletingARuleTakesItsOwnRowsAndReleasesItsReferences) {
    ZRRRule key = ruleKey("G", "T", "R");
    ASSERT_EQ(1, store().DeleteRule(&key));
    for (const char* table : {"ZRR_SUBN_MSTR", "ZRR_ARG", "ZRR_EXP", "ZRR_BOOLEAN", "ZRR_RULE"})
        EXPECT_EQ(0, ofRuleOne(table)) << table;
    // The count starts at 3 and R gives back one reference for each of its two arguments, which
    // leaves 1 for R2. The operation row stays because it is still in use.
    EXPECT_EQ(1, queryInt("SELECT REF_CNT FROM ZRR_OPERATION WHERE OPERN_ID = 1"));
    EXPECT_EQ(1, countRows("ZRR_SUBN_MSTR", "RULE_ID = 2"));
    // All three subscriptions and their actions remain. Deleting a rule removes its links to them,
    // not the subscriptions themselves.
    EXPECT_EQ(3, countRows("ZRR_SUBN_LIST"));
    EXPECT_EQ(3, countRows("ZRR_SUBN_ACT"));
    // The counter row outlives the rule, which is what keeps the deleted id from being given out
    // again.
    EXPECT_EQ(1, countRows("ZRR_RULESET_CNTR", "APP_ID = 1 AND MSG_ID = 1 AND ID_TYPE = 'RULE_ID'"));
    Messages messages;
    int32_t app = 0, msg = 0, rule = 0;
    EXPECT_EQ(0, store().GetIds("G", &app, "T", &msg, "R", &rule, nullptr, nullptr));
    EXPECT_EQ(zrr::E_RULE_MISSING, ZRGetErrorNo());
}

TEST_P(RulesDeleteTest, AFailedStepLeavesTheStepsBeforeIt) {
    // With its table renamed, the boolean step of the delete must fail. The rename reports no
    // useful row count, so the result is just asked not to be negative.
    ASSERT_LE(0, exec("ALTER TABLE ZRR_BOOLEAN RENAME TO ZRR_BOOLEAN_AWAY"));
    ZRRRule key = ruleKey("G", "T", "R");
    Messages messages;
    EXPECT_EQ(0, store().DeleteRule(&key));
    // The list is compared whole, so the repeated E_ARGS_DELETE counts as well: one message more
    // or fewer fails the test.
    EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_ARGS_DELETE, zrr::E_ARGS_DELETE}), messages.Codes());
    // With no transaction opened by the caller, the work done before the failing step is not taken
    // back: links, arguments and text are gone while the rule row is still there.
    for (const char* table : {"ZRR_SUBN_MSTR", "ZRR_ARG", "ZRR_EXP"}) EXPECT_EQ(0, ofRuleOne(table)) << table;
    EXPECT_EQ(1, ofRuleOne("ZRR_RULE"));
}

TEST_P(RulesDeleteTest, InsideARolledBackTransactionNothingIsHalfDeleted) {
    ASSERT_LE(0, exec("ALTER TABLE ZRR_BOOLEAN RENAME TO ZRR_BOOLEAN_AWAY"));
    // ZRR_BOOLEAN is left out of the list since it no longer exists under that name. The rename
    // comes before the transaction, so the rollback does not bring the table back.
    const std::string before = qorv::testing::dumpTables(session(), {"ZRR_RULE", "ZRR_ARG", "ZRR_EXP", "ZRR_SUBN_MSTR",
                                                                     "ZRR_OPERATION", "ZRR_FLD", "ZRR_FLD_INST"});
    ZRRRule key = ruleKey("G", "T", "R");
    Messages messages;
    ASSERT_EQ(1, session().beginTransaction());
    // The same failure as in the test above, but now the caller holds the transaction and can undo
    // the steps that had succeeded.
    EXPECT_EQ(0, store().DeleteRule(&key));
    ASSERT_EQ(1, session().rollbackTransaction());
    EXPECT_EQ(before, qorv::testing::dumpTables(session(), {"ZRR_RULE", "ZRR_ARG", "ZRR_EXP", "ZRR_SUBN_MSTR",
                                                            "ZRR_OPERATION", "ZRR_FLD", "ZRR_FLD_INST"}));
}

TEST_P(RulesDeleteTest, LinksAndActionsGoOneWayEach) {
    ZRRRule key = ruleKey("G", "T", "R");
    key.guard = 0;  // not checked here
    // One link goes, that of rule 1 to subscription 1. R's link to S2 and R2's link to S1 must
    // both stay.
    ASSERT_EQ(1, store().DeleteSubsFromRule(&key, "S1"));
    EXPECT_EQ(0, countRows("ZRR_SUBN_MSTR", "RULE_ID = 1 AND SUBN_ID = 1"));
    EXPECT_EQ(1, countRows("ZRR_SUBN_MSTR", "RULE_ID = 1 AND SUBN_ID = 2"));
    EXPECT_EQ(1, countRows("ZRR_SUBN_MSTR", "RULE_ID = 2 AND SUBN_ID = 1"));
    {
        Messages messages;
        // S3 exists in the rule set but has no link to R, and for this call that is the same as
        // not being there.
        EXPECT_EQ(0, store().DeleteSubsFromRule(&key, "S3"));
        EXPECT_EQ(zrr::E_SUBS_MISSING, ZRGetErrorNo());
    }
    // Slot 74 takes the actions of every linked subscription, also of one R2 uses as well.
    ASSERT_EQ(1, qorv::testing::insertRulesSubsLink(session(), 1, 1, 1, 1));
    ASSERT_EQ(1, store().DeleteRuleSubsActions(1, 1, 1));
    EXPECT_EQ(0, countRows("ZRR_SUBN_ACT", "SUBN_ID IN (1, 2)"));
    EXPECT_EQ(1, countRows("ZRR_SUBN_ACT", "SUBN_ID = 3"));
    ZRctypArray<ZRRRuleReadData> list;
    // The key still names R and still has guard 0, yet both rules are listed: the list goes by
    // application and message. It also shows that removing actions took no rule with it.
    ASSERT_EQ(1, store().GetRuleList(&key, &list));
    EXPECT_EQ(2, list.Count());
}

class RulesTextTest : public RulesRuleTest {
  protected:
    // Reads the rows by number from 1 up to the row count, so it relies on the store numbering
    // chunks from 1 without gaps.
    std::vector<std::string> storedChunks() {
        std::vector<std::string> chunks;
        const int rows = countRows("ZRR_EXP", "APP_ID = 1 AND MSG_ID = 1 AND RULE_ID = 1");
        for (int32_t seq = 1; seq <= rows; ++seq)
            chunks.push_back(queryText(
                "SELECT EXP_DATA FROM ZRR_EXP WHERE APP_ID = 1 AND MSG_ID = 1 AND RULE_ID = 1 AND SEQ_NUM = ?", {seq}));
        return chunks;
    }
    // ReadExpressionText adds to the text already in the buffer, so the buffer must hold a
    // terminated string before the call. The default start is the empty string.
    std::string readBack(const std::string& start = "") {
        std::unique_ptr<char[]> text(new char[ZRR_EXP_TEXT_SIZE]);
        std::memcpy(text.get(), start.c_str(), start.size() + 1);
        EXPECT_EQ(1, store().ReadExpressionText(1, 1, 1, text.get()));
        return text.get();
    }
};
QORV_DB_TEST_BACKENDS(RulesTextTest);

TEST_P(RulesTextTest, TextIsCutIntoChunksAndReadBackByteForByte) {
    // 119 characters put the next one at place 120, the last of a chunk, which is where the
    // cutting rules matter.
    const std::string x119(119, 'x');
    // A chunk takes 120 characters with a quote counted twice, and it does not end in a blank if
    // text follows in the next. So 130 quotes become 60, 60 and 10. After 119 x's a quote would
    // make 121 and moves on; a blank there moves on too, giving a second chunk of one blank and
    // 119 y's. In the run of 130 blanks no better cut exists, so one chunk is 120 blanks. Trailing
    // blanks of the whole text are dropped.
    const struct Case {
        const char* what;
        std::string text;
        Strings rows;
        std::string back;
    } cases[] = {
        {"plain", std::string(300, 'x'), {std::string(120, 'x'), std::string(120, 'x'), std::string(60, 'x')},
         std::string(300, 'x')},
        {"blank at 120", x119 + " " + std::string(180, 'y'),
         {x119, " " + std::string(119, 'y'), std::string(61, 'y')}, x119 + " " + std::string(180, 'y')},
        {"doubled quote at 120", x119 + "'abc", {x119, "'abc"}, x119 + "'abc"},
        {"quotes only", std::string(130, '\''), {std::string(60, '\''), std::string(60, '\''), std::string(10, '\'')},
         std::string(130, '\'')},
        {"blanks only inside", "a" + std::string(130, ' ') + "b",
         {"a", std::string(120, ' '), std::string(10, ' ') + "b"}, "a" + std::string(130, ' ') + "b"},
        {"leading and trailing blanks", "  lead  ", {"  lead"}, "  lead"},
        {"quote after blanks", x119 + " '" + std::string(5, 'q'), {x119, " '" + std::string(5, 'q')},
         x119 + " '" + std::string(5, 'q')},
        {"empty", "", {}, ""},
        {"blanks", "   ", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The text of the case before has to go first, because a rule that already has text takes
        // no second one.
        ASSERT_LE(0, exec("DELETE FROM ZRR_EXP"));
        EXPECT_EQ(c.rows, zrr::ExpressionChunks(c.text));
        ASSERT_EQ(1, store().AddExpressionText(1, 1, 1, c.text.c_str()));
        EXPECT_EQ(c.rows, storedChunks());
        EXPECT_EQ(c.back, readBack());
        // Reading after "kept" shows that the stored text is joined on without a separator. A rule
        // without rows reads as empty text with result 1, not as an error.
        EXPECT_EQ("kept" + c.back, readBack("kept"));
    }
    // Every chunk in statement form fits 120 characters, whatever mix of quotes and blanks.
    std::string mixed;
    // Places divisible by 7 get a quote, other places divisible by 11 a blank, and the rest
    // letters. The 700 characters hold 100 quotes, so they take 800 in statement form and need
    // several chunks.
    for (int i = 0; i < 700; ++i) mixed += (i % 7 == 0) ? '\'' : (i % 11 == 0 ? ' ' : 'a' + i % 26);
    ASSERT_LE(0, exec("DELETE FROM ZRR_EXP"));
    ASSERT_EQ(1, store().AddExpressionText(1, 1, 1, mixed.c_str()));
    EXPECT_EQ(std::string(zrr::TrimTrailingBlanks(mixed)), readBack());
    for (const std::string& chunk : storedChunks()) {
        size_t form = 0;
        for (char ch : chunk) form += ch == '\'' ? 2 : 1;
        EXPECT_LE(form, 120u) << chunk;
    }
}

TEST_P(RulesTextTest, TheTextHeldAndTheTextReadTogetherFitTheBuffer) {
    // The limit for held and stored text together is 16384 characters. With 16380 stored, 4 held
    // characters just fit and 5 make 16385, which is refused.
    const std::string stored(16380, 'z');
    ASSERT_EQ(1, store().AddExpressionText(1, 1, 1, stored.c_str()));
    const struct Case {
        size_t held;
        int16_t result;
    } cases[] = {{0, 1}, {4, 1}, {5, 0}, {16384, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        std::unique_ptr<char[]> text(new char[ZRR_EXP_TEXT_SIZE]);
        const std::string held(c.held, 'h');
        std::memcpy(text.get(), held.c_str(), held.size() + 1);
        Messages messages;
        EXPECT_EQ(c.result, store().ReadExpressionText(1, 1, 1, text.get()));
        if (c.result == 1) {
            EXPECT_EQ(held + stored, text.get());
            EXPECT_TRUE(messages.Empty());
        } else {
            // A refused read leaves the held text as it was; nothing is joined on in part.
            EXPECT_EQ(held, text.get());
            EXPECT_EQ(Codes{zrr::E_ARG_READ}, messages.Codes());
            EXPECT_EQ((Ints{1, 1, 1}), intParams(messages, zrr::E_ARG_READ));
        }
    }
    // A buffer without a terminator holds more than it can take.
    std::unique_ptr<char[]> full(new char[ZRR_EXP_TEXT_SIZE]);
    std::memset(full.get(), 'h', ZRR_EXP_TEXT_SIZE);
    Messages messages;
    // The end of the held text has to be sought within the buffer's size, as there is no
    // terminator to stop at.
    EXPECT_EQ(0, store().ReadExpressionText(1, 1, 1, full.get()));
    EXPECT_EQ(Codes{zrr::E_ARG_READ}, messages.Codes());
}

TEST_P(RulesTextTest, LimitsAndReplacementsAreRefused) {
    // One character over the limit of 16384. The length is checked before the first statement, so
    // no chunks are left behind.
    const std::string tooLong(16385, 'z');
    {
        Messages messages;
        EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, store().AddExpressionText(1, 1, 1, tooLong.c_str())); }));
        EXPECT_EQ(Codes{zrr::E_INVALID_ARG}, messages.Codes());
        EXPECT_EQ((Ints{1, 1, 1}), intParams(messages, zrr::E_INVALID_ARG));
    }
    ASSERT_EQ(1, store().AddExpressionText(1, 1, 1, std::string(16384, 'z').c_str()));
    EXPECT_EQ(std::string(16384, 'z'), readBack());

    ASSERT_LE(0, exec("DELETE FROM ZRR_EXP"));
    ASSERT_EQ(1, store().AddExpressionText(1, 1, 1, "A INT> 1"));
    {
        Messages messages;
        // Adding does not replace. The second text fails at the insert and the first stays whole,
        // so a caller has to delete the old text before adding a new one.
        EXPECT_EQ(0, store().AddExpressionText(1, 1, 1, "B INT> 2"));
        EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_ARG_INSERT}), messages.Codes());
        EXPECT_EQ((Ints{1, 1, 1}), intParams(messages, zrr::E_ARG_INSERT));
    }
    EXPECT_EQ("A INT> 1", readBack());

    ASSERT_LE(0, exec("DELETE FROM ZRR_EXP"));
    // 137 full chunks are 137 * 120 = 16440 characters, more than 16384. The longest allowed text
    // also needs 137 rows, so it is the length and not the number of rows that must decide.
    for (int32_t seq = 1; seq <= 137; ++seq)
        ASSERT_EQ(1, qorv::testing::insertRulesExp(session(), 1, 1, 1, seq, std::string(120, 'c')));
    {
        std::unique_ptr<char[]> text(new char[ZRR_EXP_TEXT_SIZE]);
        std::strcpy(text.get(), "as it was");
        Messages messages;
        EXPECT_EQ(0, store().ReadExpressionText(1, 1, 1, text.get()));
        EXPECT_EQ(Codes{zrr::E_ARG_READ}, messages.Codes());
        EXPECT_EQ((Ints{1, 1, 1}), intParams(messages, zrr::E_ARG_READ));
        EXPECT_STREQ("as it was", text.get());
    }
    {
        Messages messages;
        // Rule id 0 is refused as an invalid argument, and the 137 rows stay.
        EXPECT_EQ(0, store().DeleteExpressionText(1, 1, 0));
        EXPECT_EQ((Ints{1, 1, 0}), intParams(messages, zrr::E_INVALID_ARG));
        EXPECT_EQ(137, countRows("ZRR_EXP"));
    }
    ASSERT_EQ(1, store().DeleteExpressionText(1, 1, 1));
    EXPECT_EQ(0, countRows("ZRR_EXP"));
    ASSERT_LE(0, exec("ALTER TABLE ZRR_EXP RENAME TO ZRR_EXP_AWAY"));
    Messages messages;
    // When the delete of the text fails, it is reported with E_ARG_READ, the same code as a failed
    // read.
    EXPECT_EQ(0, store().DeleteExpressionText(1, 1, 1));
    EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_ARG_READ}), messages.Codes());
}

}  // namespace
