// Application groups and message types through the facade and their operation objects: rows,
// walks, renames, entire deletes, copies and the records of export files; on both back ends.
#include <functional>
#include <iostream>
#include <sstream>

#include "rmtwokit.h"
#include "zrrmapp.h"
#include "zrrmmsg.h"
#include "zrrmrule.h"

using qorv::testing::appData;
using qorv::testing::appKey;
using qorv::testing::appReadData;
using qorv::testing::Messages;
using qorv::testing::msgData;
using qorv::testing::msgKey;
using qorv::testing::msgReadData;
using qorv::testing::ruleKey;
using rmperm::params;
using rmtwo::Strings;

namespace {

// The progress callback receives nothing but a code, so the calls are gathered in a variable of
// the namespace. SetUp empties it for each test.
std::vector<int> g_progress;
void recordProgress(int code) {
    g_progress.push_back(code);
}

class GroupsTest : public rmtwo::TwoGroupsTest {
  protected:
    void SetUp() override {
        TwoGroupsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The exact record texts compared in these tests are taken with this setting.
        ASSERT_EQ(1, ownerMgr().ZRRMgrSetProperty("ExportLineWidth", 0));
        g_progress.clear();
    }
    // The records of one rule as the rule writer gives them, and its progress calls.
    std::string ruleRecords(const std::string& app, const std::string& rule, std::vector<int>* progress = nullptr) {
        std::stringstream out;
        ZRRMRule writer(ownerStore());
        const ZRRRule key = ruleKey(app, "T", rule);
        // The calls recorded so far are put aside and restored at the end, so a test can ask for a
        // rule's records between its own export and the check of g_progress.
        const std::vector<int> saved = g_progress;
        g_progress.clear();
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns
        // void.
        EXPECT_EQ(1, writer.ExportRules(&key, out, ",", "\n", recordProgress)) << rule;
        if (progress != nullptr) *progress = g_progress;
        g_progress = saved;
        return out.str();
    }
};
QORV_DB_TEST_BACKENDS(GroupsTest);

// Each block opens its own message capture where it provokes errors. The later blocks build on the
// groups the earlier ones left.
TEST_P(GroupsTest, AddReadAndWalks) {
    {
        // Groups in the store's order, then the end; the caller's guard stays on the record.
        Messages m;
        // The same record goes through the whole walk: GetFirstApp fills it and GetNextApp goes on
        // from it.
        ZRRAppReadData app = appReadData();
        ASSERT_EQ(1, ownerMgr().ZRRMgrGetFirstApp(&app));
        EXPECT_STREQ("G", app.appName);
        EXPECT_EQ(ZR_RECORD_GUARD, static_cast<uint32_t>(app.guard));
        ASSERT_EQ(1, ownerMgr().ZRRMgrGetNextApp(&app));
        EXPECT_STREQ("G2", app.appName);
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetNextApp(&app));
        EXPECT_EQ(zrr::E_NO_MORE_APPS, ownerMgr().GetErrorNo());
        // Asking again past the end gives the same answer; the walk does not start over.
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetNextApp(&app));
        EXPECT_EQ(zrr::E_NO_MORE_APPS, ownerMgr().GetErrorNo());

        const ZRRMsg key = msgKey("G", "T");
        ZRRMsgReadData msg = msgReadData();
        ASSERT_EQ(1, ownerMgr().ZRRMgrGetFirstMsg(&key, &msg));
        EXPECT_STREQ("T", msg.msgName);
        EXPECT_STREQ("G", msg.appName);
        EXPECT_STREQ("VELDRA_FORMATTER", msg.evalType);
        // G uses T alone, so the walk is over after one message type.
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetNextMsg(&msg));
        EXPECT_EQ(zrr::E_NO_MORE_MSGS, ownerMgr().GetErrorNo());
    }
    {
        const ZRRApp key = appKey("G3");
        const ZRRAppData data = appData();
        EXPECT_EQ(1, ownerMgr().ZRRMgrAddApp(&key, &data));
        ZRRAppData read = appData();
        EXPECT_EQ(1, ownerMgr().ZRRMgrReadApp(&key, &read));
        // A group without message types: the walk ends at once.
        const ZRRMsg msgKeyG3 = msgKey("G3", "");
        ZRRMsgReadData msg = msgReadData();
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetFirstMsg(&msgKeyG3, &msg));
        EXPECT_EQ(zrr::E_NO_MORE_MSGS, ownerMgr().GetErrorNo());

        const ZRRMsg t = msgKey("G3", "T");
        const ZRRMsgData msgRow = msgData();
        // T exists already through G and G2, so this adds a link and no second type: one
        // ZRR_MSG_MSTR row, and three ZRR_MSG rows for G, G2 and G3.
        EXPECT_EQ(1, ownerMgr().ZRRMgrAddMsg(&t, &msgRow));
        ZRRMsgData readMsg = msgData();
        EXPECT_EQ(1, ownerMgr().ZRRMgrReadMsg(&t, &readMsg));
        EXPECT_STREQ("VELDRA_FORMATTER", readMsg.evalType);
        EXPECT_EQ(1, countRows("ZRR_MSG_MSTR", "MSG_NAME = 'T'"));
        EXPECT_EQ(3, countRows("ZRR_MSG"));
    }
    {
        // Bad records, before any statement.
        Messages m;
        // Value initialization leaves the guard at 0, which is enough for the record to be
        // refused.
        ZRRAppReadData unguarded{};
        // The statement count is compared again at the end of the block; equal numbers prove that
        // the refusals came without going to the database.
        const uint64_t before = ownerSession().statementCount();
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetFirstApp(&unguarded));
        EXPECT_EQ(zrr::E_INVALID_APP, ownerMgr().GetErrorNo());
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetFirstApp(nullptr));
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetNextApp(nullptr));
        EXPECT_EQ(zrr::E_INVALID_APP, ownerMgr().GetErrorNo());
        ZRRMsgReadData msg = msgReadData();
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetFirstMsg(nullptr, &msg));
        EXPECT_EQ(zrr::E_INVALID_MSG, ownerMgr().GetErrorNo());
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetNextMsg(nullptr));
        EXPECT_EQ(zrr::E_INVALID_MSG, ownerMgr().GetErrorNo());
        EXPECT_EQ(before, ownerSession().statementCount());
    }
    EXPECT_EQ("", invariants());
}

// The rule part is compared with what the rule writer gives for R3 alone, so the layout of rule
// records is not spelled out twice.
TEST_P(GroupsTest, GroupExportWritesItsMessageTypesAndRules) {
    ZRRMApp app(ownerStore());
    const ZRRApp key = appKey("G2");
    std::stringstream out;
    ASSERT_EQ(1, app.Export(&key, &out, ",", "\n", recordProgress));
    std::vector<int> r3Progress;
    const std::string r3 = ruleRecords("G2", "R3", &r3Progress);
    // The group record comes first, then the message type, then its rules, with nothing after
    // them.
    EXPECT_EQ("10002,G2\n10003,G2,T,VELDRA_FORMATTER\n" + r3, out.str());
    // R3: its row, its arguments, its text, and no links.
    Strings r3Codes = codes(r3);
    // At least a rule row, one argument and a text. The check must stop the test, since front,
    // back and the loop rely on the list having entries.
    ASSERT_GE(r3Codes.size(), 3u);
    EXPECT_EQ("10004", r3Codes.front());
    EXPECT_EQ("10011", r3Codes.back());
    // The first and last codes are left out; writing i + 1 < size avoids subtracting from an
    // unsigned size.
    for (size_t i = 1; i + 1 < r3Codes.size(); ++i) EXPECT_EQ("10010", r3Codes[i]);
    // Progress is reported in the order of the records: 10002 for the group, 10003 for the type,
    // then the same calls the rule writer makes for R3.
    std::vector<int> expected{10002, 10003};
    expected.insert(expected.end(), r3Progress.begin(), r3Progress.end());
    EXPECT_EQ(expected, g_progress);
    // A completed walk leaves no end code behind.
    EXPECT_EQ(0, ZRGetErrorNo());

    // A group without message types: its record alone; no progress function is fine.
    const ZRRApp g3 = appKey("G3");
    const ZRRAppData data = appData();
    ASSERT_EQ(1, ownerMgr().ZRRMgrAddApp(&g3, &data));
    std::stringstream alone;
    EXPECT_EQ(1, app.Export(&g3, &alone, ",", "\n", nullptr));
    EXPECT_EQ("10002,G3\n", alone.str());
}

// G/T has both subscriptions and rules, so the order of the two kinds can be seen here; G2/T in
// the test above has only a rule.
TEST_P(GroupsTest, MessageTypeExportWritesSubscriptionsBeforeRules) {
    ZRRMMsg msg(ownerStore());
    const ZRRMsg key = msgKey("G", "T");
    std::stringstream out;
    ASSERT_EQ(1, msg.Export(&key, &out, ",", "\n", recordProgress));
    const Strings lines = codes(out.str());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("10003", lines.front());
    // Position 0 means the output starts with the type record and that S1 follows it directly.
    EXPECT_EQ(0u, out.str().find("10003,G,T,VELDRA_FORMATTER\n10007,G,T,,S1,"));
    const size_t s2 = out.str().find("10007,G,T,,S2,");
    ASSERT_NE(std::string::npos, s2);
    // Every subscription record before the first rule record, and the rules in order.
    const size_t firstRule = out.str().find("\n10004,");
    ASSERT_NE(std::string::npos, firstRule);
    EXPECT_LT(s2, firstRule);
    // firstRule points at the line break, so 1 is added to reach the record. Comparing up to the
    // end of the text shows that R1 comes before R2 and that no other record follows.
    EXPECT_EQ(ruleRecords("G", "R1") + ruleRecords("G", "R2"), out.str().substr(firstRule + 1));
    ASSERT_FALSE(g_progress.empty());
    // These checks still see the export's own calls, because ruleRecords above restored
    // g_progress.
    EXPECT_EQ(10003, g_progress.front());
    EXPECT_EQ(10007, g_progress[1]);
    EXPECT_EQ(0, ZRGetErrorNo());

    // Read gives the data record.
    ZRRMsgData data = msgData();
    EXPECT_EQ(1, msg.Read(&key, &data));
    EXPECT_STREQ("VELDRA_FORMATTER", data.evalType);
}

TEST_P(GroupsTest, ExportEncodesNamesAndFailsOnABadStream) {
    // The first part checks the encoding of a group name, the second the error codes of a stream
    // that takes no data, the third a group that does not exist.
    const ZRRApp odd = appKey("a,b!c");
    const ZRRAppData data = appData();
    ASSERT_EQ(1, ownerMgr().ZRRMgrAddApp(&odd, &data));
    ZRRMApp app(ownerStore());
    std::stringstream out;
    ASSERT_EQ(1, app.Export(&odd, &out, ",", "\n", nullptr));
    // The comma would otherwise read as a field separator. Both it and the exclamation mark become
    // a backslash, x and two hex digits; the backslashes are doubled so that the compiler does not
    // take them as escapes.
    EXPECT_EQ("10002,a\\x2Cb\\x21c\n", out.str());

    {
        Messages m;
        std::stringstream bad;
        // Setting badbit by hand makes every later write to the stream fail without a real output
        // error. The state stays, so the same stream serves both exports.
        bad.setstate(std::ios::badbit);
        const ZRRApp g = appKey("G");
        EXPECT_EQ(0, app.Export(&g, &bad, ",", "\n", recordProgress));
        EXPECT_EQ(-2634, ZRGetErrorNo());
        // The group export names the group in its message, the message type export below names
        // group and type.
        EXPECT_EQ(Strings{"G"}, params(m, -2634));
        ZRRMMsg msg(ownerStore());
        const ZRRMsg t = msgKey("G", "T");
        EXPECT_EQ(0, msg.Export(&t, &bad, ",", "\n", recordProgress));
        EXPECT_EQ(-2635, ZRGetErrorNo());
        EXPECT_EQ((Strings{"G", "T"}), params(m, -2635));
        // Nothing was recorded since SetUp: the first export passed no callback, and the two
        // failed ones reported no progress.
        EXPECT_TRUE(g_progress.empty());
    }
    {
        // A group that cannot be read: 0, nothing written.
        Messages m;
        const ZRRApp missing = appKey("NOPE");
        std::stringstream none;
        EXPECT_EQ(0, app.Export(&missing, &none, ",", "\n", nullptr));
        // The group is read before anything is written, so a missing one leaves the stream empty.
        EXPECT_EQ("", none.str());
    }
}

}  // namespace

namespace {

// Entire deletes of groups and message types; OTHER is a participant, R1 lets "PUBLIC" update it,
// R2 does not.
class EntireDeleteTest : public rmtwo::TwoGroupsTest {
  protected:
    void SetUp() override {
        TwoGroupsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // OTHER becomes a participant before any deletion, so the rights on the rules decide what
        // he can do, not his absence from the participants.
        ASSERT_EQ(1, qorv::testing::makeParticipant(otherSession()));
        publicRuleRight("R1", "Granted");
        publicRuleRight("R2", "DenyAll");
        ZRClearError();
    }
    void publicRuleRight(const std::string& rule, const char* value) {
        ZRRRule key = ruleKey("G", "T", rule);
        // The component holds only the address of key, so key must live until the call returns.
        ZRRComponent c{0, 1, &key};
        const ZRPermissionData p = rmperm::right("Update", value);
        ASSERT_EQ(1, ownerMgr().ZRRMgrUpdatePublicPerm(&c, &p)) << rule;
    }
    int32_t ruleActive(const std::string& rule) {
        // A missing rule gives -1, which keeps it apart from an inactive one with 0.
        return queryInt("SELECT COALESCE(MAX(RULE_ACTIVE), -1) FROM ZRR_RULE WHERE RULE_NAME = ?", {rule});
    }
    int32_t counters(const std::string& app) {
        // For a group that is gone appId gives 0, so this then counts rows of group id 0. To look
        // for leftovers of a deleted group, take its id beforehand.
        return queryInt("SELECT COUNT(*) FROM ZRR_RULESET_CNTR WHERE APP_ID = ?", {appId(app)});
    }
    // What OTHER's refused deletions leave: R1 deactivated, the rest as it was.
    void expectOnlyR1Deactivated() {
        EXPECT_EQ(0, ruleActive("R1"));
        EXPECT_EQ(1, ruleActive("R2"));
        EXPECT_EQ((Strings{"R1", "R2"}), rules("G", "T"));
        EXPECT_EQ((Strings{"S1", "S2"}), subscriptions("G", "T"));
        EXPECT_TRUE(linked("G", "T"));
        EXPECT_EQ(1, appId("G") > 0);
    }
};
QORV_DB_TEST_BACKENDS(EntireDeleteTest);

// The blocks depend on each other: OTHER's two attempts leave all rows in place for OWNER, whose
// deletion of G/T then leaves G2 as the last user of T.
TEST_P(EntireDeleteTest, RightsDecideHowFarBulkDeletionsGo) {
    const ZRRMsg gt = msgKey("G", "T");
    {
        Messages m;
        // The result 2 stands for a deletion that went only part of the way. OTHER may update R1,
        // so it is deactivated; R2 denies updates and stays active, and no row is removed.
        EXPECT_EQ(2, otherMgr().ZRRMgrDeleteEntireMsg(&gt));
        EXPECT_EQ(-2706, otherMgr().GetErrorNo());
        EXPECT_EQ((Strings{"G", "T"}), params(m, -2706));
        expectOnlyR1Deactivated();
        EXPECT_EQ("", invariants());
    }
    {
        // R1 stays inactive: the deletion that returned 2 was committed.
        ASSERT_EQ(1, exec("UPDATE ZRR_RULE SET RULE_ACTIVE = 1 WHERE RULE_NAME = 'R1'"));
        // A fresh capture, so that the codes checked below come from the group deletion and not
        // from the one before.
        Messages m;
        const ZRRApp g = appKey("G");
        // The group deletion runs into the same limit inside its message type: that level posts
        // -2706, and the group adds its own -2705.
        EXPECT_EQ(2, otherMgr().ZRRMgrDeleteEntireApp(&g));
        EXPECT_EQ(-2705, otherMgr().GetErrorNo());
        EXPECT_EQ(Strings{"G"}, params(m, -2705));
        EXPECT_TRUE(m.Has(-2706));
        // The end of the walk is not passed on as an error.
        EXPECT_FALSE(m.Has(zrr::E_NO_MORE_MSGS));
        expectOnlyR1Deactivated();
    }
    {
        Messages m;
        // OWNER made the rules and subscriptions, so nothing holds the deletion back: the rows,
        // the link and the counters of G/T all go.
        EXPECT_EQ(1, ownerMgr().ZRRMgrDeleteEntireMsg(&gt));
        EXPECT_EQ(Strings{}, rules("G", "T"));
        EXPECT_EQ(Strings{}, subscriptions("G", "T"));
        EXPECT_FALSE(linked("G", "T"));
        EXPECT_EQ(0, counters("G"));
        // G2 still uses T.
        EXPECT_EQ(1, countRows("ZRR_MSG_MSTR", "MSG_NAME = 'T'"));
        EXPECT_EQ(Strings{"R3"}, rules("G2", "T"));
        EXPECT_EQ(0, ZRGetErrorNo());
        EXPECT_EQ("", invariants());
    }
    {
        const ZRRMsg g2t = msgKey("G2", "T");
        // With its last link gone the message type itself goes: its ZRR_MSG_MSTR count was 1 after
        // the deletion in G and is 0 now.
        EXPECT_EQ(1, ownerMgr().ZRRMgrDeleteEntireMsg(&g2t));
        EXPECT_EQ(0, countRows("ZRR_MSG_MSTR", "MSG_NAME = 'T'"));
        EXPECT_EQ("", invariants());
    }
}

TEST_P(EntireDeleteTest, ForcedDeletionIgnoresRightsAndIsAudited) {
    Messages m;
    ZRRMMsg msg(otherStore());
    const ZRRMsg gt = msgKey("G", "T");
    // The second argument, 1, forces the deletion. The store is OTHER's and R2 denies him updates,
    // yet every row goes, where the unforced call above returned 2.
    EXPECT_EQ(1, msg.DeleteEntire(&gt, 1));
    EXPECT_EQ(Strings{}, rules("G", "T"));
    EXPECT_EQ(Strings{}, subscriptions("G", "T"));
    EXPECT_FALSE(linked("G", "T"));
    // Two rules and two subscriptions.
    EXPECT_EQ(4, rmperm::auditRecords(m));
    EXPECT_EQ("", invariants());

    // A message type that is not there: 0, with the store's "does not exist".
    Messages missing;
    // G exists but has no type X, so the failure comes from the message type alone.
    const ZRRMsg gx = msgKey("G", "X");
    EXPECT_EQ(0, msg.DeleteEntire(&gx, 1));
    EXPECT_TRUE(missing.Has(zrr::E_MSG_MISSING));
}

// Three cases in order: an empty group, a group with contents beside another that shares its
// message type, and keys that are refused.
TEST_P(EntireDeleteTest, GroupDeletions) {
    {
        // Without message types: the group goes and the walk leaves no error.
        const ZRRApp g3 = appKey("G3");
        const ZRRAppData data = appData();
        ASSERT_EQ(1, ownerMgr().ZRRMgrAddApp(&g3, &data));
        // Cleared so that the error number read after the deletion can only come from the
        // deletion.
        ZRClearError();
        Messages m;
        EXPECT_EQ(1, ownerMgr().ZRRMgrDeleteEntireApp(&g3));
        EXPECT_EQ(0, appId("G3"));
        EXPECT_EQ(0, ownerMgr().GetErrorNo());
        EXPECT_FALSE(m.Has(zrr::E_NO_MORE_MSGS));
    }
    {
        const int32_t g2 = appId("G2");
        // Count and sum of ids in one text: a single rule with id 1 would give "1/1". The same
        // query after the deletion shows whether a rule of G2 was lost or renumbered.
        const std::string g2Rows = queryText(
            "SELECT COUNT(*) || '/' || COALESCE(SUM(RULE_ID), 0) FROM ZRR_RULE WHERE APP_ID = ?", {g2});
        // Kept because appId("G") gives 0 once the group is deleted, and the counters have to be
        // looked up by the old id.
        const int32_t gId = appId("G");
        // Makes sure there are counter rows to delete; otherwise the later count of 0 would prove
        // nothing.
        ASSERT_GT(counters("G"), 0);
        const ZRRApp g = appKey("G");
        EXPECT_EQ(1, ownerMgr().ZRRMgrDeleteEntireApp(&g));
        EXPECT_EQ(0, appId("G"));
        // No link may point to a group that no longer exists.
        EXPECT_EQ(0, countRows("ZRR_MSG", "APP_ID NOT IN (SELECT APP_ID FROM ZRR_APP)"));
        EXPECT_EQ(0, queryInt("SELECT COUNT(*) FROM ZRR_RULESET_CNTR WHERE APP_ID = ?", {gId}));
        EXPECT_EQ(Strings{"R3"}, rules("G2", "T"));
        EXPECT_EQ(g2Rows, queryText(
            "SELECT COUNT(*) || '/' || COALESCE(SUM(RULE_ID), 0) FROM ZRR_RULE WHERE APP_ID = ?", {g2}));
        EXPECT_EQ(1, countRows("ZRR_MSG_MSTR", "MSG_NAME = 'T'"));
        // G held both subscriptions, so the whole table is empty; T stays because G2 still uses
        // it.
        EXPECT_EQ(0, countRows("ZRR_SUBN_LIST"));
        EXPECT_EQ("", invariants());
    }
    {
        // Bad keys, before any statement.
        Messages m;
        ZRRApp unguarded = appKey("G2");
        // The name is that of an existing group, so the refusal can only come from the guard.
        unguarded.guard = 0;
        const uint64_t before = ownerSession().statementCount();
        EXPECT_EQ(0, ownerMgr().ZRRMgrDeleteEntireApp(&unguarded));
        EXPECT_EQ(zrr::E_INVALID_APP, ownerMgr().GetErrorNo());
        EXPECT_EQ(0, ownerMgr().ZRRMgrDeleteEntireMsg(nullptr));
        EXPECT_EQ(zrr::E_INVALID_MSG, ownerMgr().GetErrorNo());
        EXPECT_EQ(before, ownerSession().statementCount());
    }
}

TEST_P(EntireDeleteTest, InsideTheCallersTransactionNothingIsCommitted) {
    // With a transaction already open, the deletions must leave it to the caller to commit, unlike
    // the earlier test where a result of 2 was committed at once.
    const std::string before = snapshot();
    ASSERT_EQ(1, otherSession().beginTransaction());
    const ZRRMsg gt = msgKey("G", "T");
    const ZRRApp g = appKey("G");
    EXPECT_EQ(2, otherMgr().ZRRMgrDeleteEntireMsg(&gt));
    // R1 is already inactive inside the transaction, and the group deletion still ends at 2.
    EXPECT_EQ(2, otherMgr().ZRRMgrDeleteEntireApp(&g));
    EXPECT_TRUE(otherSession().inTransaction());
    ASSERT_EQ(1, otherSession().rollbackTransaction());
    // The rollback brings R1 back to active, so the tables equal the first snapshot.
    EXPECT_EQ(before, snapshot());
}

}  // namespace

namespace {

class GroupChangesTest : public rmtwo::TwoGroupsTest {
  protected:
    // The participant who owns the rule or subscription of that name in the group (hierarchy 4 rule,
    // 5 subscription).
    std::string ownerOf(int32_t hierarchy, const std::string& item, const std::string& app) {
        // A is the first level of a grant, the item itself, and B the group level of the same
        // grant. Both are needed because a copied group has rules and subscriptions of the same
        // names: R1 alone would match the grants in G and in G4.
        return queryText(
            "SELECT P.PARTICIPANT_NAME FROM ZR_CMPNT_GRANT A, ZR_CMPNT_GRANT B, ZR_PERMISSION_LIST L, "
            "ZR_PARTICIPANT P WHERE A.GRANT_ID = B.GRANT_ID AND A.SEQ_NUM = 1 AND A.HIERARCHY_ID = ? AND "
            "A.CMPNT_KEY = ? AND B.HIERARCHY_ID = 2 AND B.CMPNT_KEY = ? AND L.GRANT_ID = A.GRANT_ID AND "
            "L.ATTR_NAME = 'Owner' AND L.ATTR_VAL = 'Granted' AND P.PARTICIPANT_ID = L.PARTICIPANT_ID",
            {hierarchy, item, app});
    }
    int32_t linksOf(const std::string& app, const std::string& rule, const std::string& subs) {
        // A link row holds only ids, so rule, subscription and group are joined back to their
        // names. One link gives 1, none gives 0.
        return queryInt(
            "SELECT COUNT(*) FROM ZRR_SUBN_MSTR M, ZRR_RULE R, ZRR_SUBN_LIST L, ZRR_APP A WHERE "
            "M.APP_ID = A.APP_ID AND A.APP_NAME = ? AND R.APP_ID = M.APP_ID AND R.MSG_ID = M.MSG_ID AND "
            "R.RULE_ID = M.RULE_ID AND R.RULE_NAME = ? AND L.APP_ID = M.APP_ID AND L.MSG_ID = M.MSG_ID AND "
            "L.SUBN_ID = M.SUBN_ID AND L.SUBN_NAME = ?",
            {app, rule, subs});
    }
    std::string text(const std::string& app, const std::string& rule) {
        const ZRRExp key = qorv::testing::expKey(app, "T", rule);
        auto data = qorv::testing::expData();
        return ownerMgr().ZRRMgrReadExpression(&key, data.get()) == 1 ? std::string(data->expText) : "<unread>";
    }
};
QORV_DB_TEST_BACKENDS(GroupChangesTest);

// Goes from a rename to the same name, through one that fails halfway, to one that succeeds, and
// last one to a name already taken.
TEST_P(GroupChangesTest, RenamesCarryIntoThePermissionRecords) {
    const ZRRApp g3 = appKey("G3");
    const ZRRAppData data = appData();
    ASSERT_EQ(1, ownerMgr().ZRRMgrAddApp(&g3, &data));
    const ZRRAppUpdate same = qorv::testing::appUpdate("G3");
    // The permission table is out of the way during the call, so success shows that an unchanged
    // name does not touch it. The group's own name is not refused as already in use either.
    EXPECT_EQ(1, withoutPermissionTable([&] { return ownerMgr().ZRRMgrUpdateApp(&g3, &same); }));
    EXPECT_EQ(1, appId("G3") > 0);

    const ZRRApp g = appKey("G");
    const ZRRAppUpdate toG9 = qorv::testing::appUpdate("G9");
    {
        // A rename that must reach the permission records fails without them, and leaves nothing.
        Messages m;
        // Both snapshots are taken while the permission table is in place, so they differ only if
        // the failed rename left something behind.
        const std::string before = snapshot();
        EXPECT_EQ(0, withoutPermissionTable([&] { return ownerMgr().ZRRMgrUpdateApp(&g, &toG9); }));
        EXPECT_EQ(before, snapshot());
    }
    EXPECT_EQ(1, ownerMgr().ZRRMgrUpdateApp(&g, &toG9));
    // The old name is gone, and the rules are found under the new one.
    EXPECT_EQ(0, appId("G"));
    EXPECT_EQ((Strings{"R1", "R2"}), rules("G9", "T"));
    // R1, R2, S1 and S2 name G9 at the group level; R3 keeps G2.
    EXPECT_EQ((Strings{"G2", "G9"}), componentKeys(2));
    EXPECT_EQ(4, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 2 AND CMPNT_KEY = 'G9'"));
    EXPECT_EQ("", invariants());

    // A name in use is refused and nothing changes.
    Messages m;
    // Taken after the successful rename, so it holds G9 and its permission records.
    const std::string before = snapshot();
    const ZRRApp g9 = appKey("G9");
    const ZRRAppUpdate toG2 = qorv::testing::appUpdate("G2");
    EXPECT_EQ(0, ownerMgr().ZRRMgrUpdateApp(&g9, &toG2));
    EXPECT_EQ(zrr::E_APP_EXISTS, ownerMgr().GetErrorNo());
    EXPECT_EQ(before, snapshot());
}

// OTHER copies a group that OWNER made, so the ownership of the copies can be told from that of
// the originals.
TEST_P(GroupChangesTest, DuplicateCopiesEveryMessageTypeIntoANewGroupOnly) {
    ASSERT_EQ(1, qorv::testing::makeParticipant(otherSession()));
    const ZRRApp g = appKey("G");
    {
        Messages m;
        // An existing target is refused as a whole; G's rules are not merged into G2.
        const std::string before = snapshot();
        EXPECT_EQ(0, otherMgr().ZRRMgrDuplicateApp(&g, "G2"));
        EXPECT_EQ(zrr::E_APP_EXISTS, otherMgr().GetErrorNo());
        EXPECT_EQ(before, snapshot());
    }
    ASSERT_EQ(1, otherMgr().ZRRMgrDuplicateApp(&g, "G4"));
    EXPECT_EQ(0, ZRGetErrorNo());
    EXPECT_TRUE(linked("G4", "T"));
    // The message type is shared, not copied: G4 links to the same MSG_ID as G.
    EXPECT_EQ(msgId("T"), queryInt("SELECT MSG_ID FROM ZRR_MSG WHERE APP_ID = ?", {appId("G4")}));
    EXPECT_EQ((Strings{"R1", "R2"}), rules("G4", "T"));
    EXPECT_EQ((Strings{"S1", "S2"}), subscriptions("G4", "T"));
    EXPECT_EQ(text("G", "R1"), text("G4", "R1"));
    EXPECT_EQ(text("G", "R2"), text("G4", "R2"));
    // The copied link has to join the copies within G4. R2 had no link in G and must not gain one.
    EXPECT_EQ(1, linksOf("G4", "R1", "S1"));
    EXPECT_EQ(0, linksOf("G4", "R2", "S1"));
    // One row for the putqueue action of S1 with its option, and one for the route action of S2,
    // which has none.
    EXPECT_EQ(2, queryInt("SELECT COUNT(*) FROM ZRR_SUBN_ACT X, ZRR_APP A WHERE X.APP_ID = A.APP_ID AND "
                          "A.APP_NAME = 'G4'"));
    EXPECT_EQ("Q1", queryText("SELECT X.OPT_VAL FROM ZRR_SUBN_ACT X, ZRR_APP A WHERE X.APP_ID = A.APP_ID AND "
                              "A.APP_NAME = 'G4' AND X.OPT_NAME = 'QUE_FORMAT'"));
    // The copies belong to the one who copied them.
    for (const char* rule : {"R1", "R2"}) EXPECT_EQ(otherName(), ownerOf(4, rule, "G4")) << rule;
    for (const char* subs : {"S1", "S2"}) EXPECT_EQ(otherName(), ownerOf(5, subs, "G4")) << subs;
    // Copying leaves the owner of the original as it was.
    EXPECT_EQ(ownerName(), ownerOf(4, "R1", "G"));
    EXPECT_EQ("", invariants());
}

TEST_P(GroupChangesTest, ImportOfGroupRecords) {
    // Each row gives the field text of one record and what its import must do: the result, the
    // error codes in order, the exact text on standard error and the group expected afterwards.
    struct Case {
        const char* what;
        std::string fields;
        long result;
        std::vector<int> codes;
        std::string err;
        std::string group;  // the group the record leaves, "" none
    };
    // One name at the limit and one a character above it. They use different letters, so the query
    // at the end finds only the refused one.
    const std::string n120(120, 'g');
    const std::string n121(121, 'h');
    // A leading Z or V marks a legacy name: its first three characters go and the part after them
    // is replaced. With X in front, or without those three characters, the name is kept as it is.
    // The second legacy row maps to a group the first one already made, which counts as success,
    // as for the existing G.
    const Case cases[] = {
        {"exists", "G", 1, {}, "", "G"},
        {"legacy Z", "ZabKAV_FORMATTER", 1, {}, "", "VELDRA_FORMATTER"},
        {"legacy V, mapped again", "VxyKAV_FORMATTER", 1, {}, "", "VELDRA_FORMATTER"},
        {"legacy output control", "ZabKAV_OUTPUT_CONTROL", 1, {}, "", "VELDRA_OUTPUT_CONTROL"},
        {"not legacy", "XabKAV_FORMATTER", 1, {}, "", "XabKAV_FORMATTER"},
        {"too short", "KAV_FORMATTER", 1, {}, "", "KAV_FORMATTER"},
        {"120 characters", n120, 1, {}, "", n120},
        {"121 characters", n121, 0, {-2644},
         "\nString: " + n121 + "\n  Its size: 121 is longer than allocated size: 120\n", ""},
        {"no field", "", 0, {-2644}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Import takes the address of a char pointer, so each row gets its own writable copy and
        // the table stays unchanged for the later rows.
        std::string text = c.fields;
        char* cursor = text.data();
        ZRRMApp app(ownerStore(), 5.6f);
        Messages m;
        // Capturing is started just before the call and ended just after it, so the compared text
        // is what this one import wrote.
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.result, app.Import(&cursor, ","));
        EXPECT_EQ(c.err, testing::internal::GetCapturedStderr());
        EXPECT_EQ(c.codes, rmperm::rulesCodes(m));
        // Rows that leave no group have nothing to look up here; the over-long name is checked
        // after the loop.
        if (!c.group.empty()) {
            EXPECT_GT(appId(c.group), 0);
        }
    }
    // The legacy spelling is not stored beside the mapped name.
    EXPECT_EQ(0, appId("ZabKAV_FORMATTER"));
    // The pattern would also find a name cut to 120 characters, so this rules out that the long
    // name was shortened and stored.
    EXPECT_EQ(0, queryInt("SELECT COUNT(*) FROM ZRR_APP WHERE APP_NAME LIKE 'hhh%'"));
    EXPECT_EQ("", invariants());
}

}  // namespace
