// Application groups, message types, the name lookups and the name-to-id cache.
#include <thread>

#include "pvx26base/zrreadsnapshot.h"
#include "rulesstoretest.h"

using qorv::testing::Messages;
using zrrtest::appKey;
using zrrtest::appUpdate;
using zrrtest::guarded;
using zrrtest::msgData;
using zrrtest::msgKey;
using zrrtest::params;
using zrrtest::RulesStoreTest;

namespace {

using RulesAppTest = RulesStoreTest;
// The alias gives these tests a suite name of their own while they run on the RulesStoreTest
// fixture, and the backend is the test parameter.
QORV_DB_TEST_BACKENDS(RulesAppTest);

using Strings = std::vector<std::string>;

// The id comes from the APP_ID counter in ZRR_APP_CNTR, so the first group gets 1 and the counter
// row then stands at 1. An add has to find the name free first, and the error number must be 0
// afterwards, so that a successful add doesn't look like a failed one.
TEST_P(RulesAppTest, AddingAGroupDrawsItsIdAndClearsTheProbe) {
    ZRRApp key = appKey("G");
    ZRRAppData data = guarded<ZRRAppData>();
    ASSERT_EQ(1, store().AddApp(&key, &data));
    EXPECT_EQ(1, queryInt("SELECT APP_ID FROM ZRR_APP WHERE APP_NAME = 'G'"));
    EXPECT_EQ(1, queryInt("SELECT SEQ_NUM FROM ZRR_APP_CNTR WHERE ID_TYPE = 'APP_ID'"));
    EXPECT_EQ(0, ZRGetErrorNo());

    // The dumps before and after the refused add must match, so the refusal leaves no trace in
    // what dump() covers.
    const std::string before = dump();
    Messages messages;
    // Trailing blanks don't make a new name: "G  " collides with "G". The message still carries
    // the name as the caller wrote it, blanks included.
    ZRRApp padded = appKey("G  ");
    EXPECT_EQ(0, store().AddApp(&padded, &data));
    EXPECT_EQ(zrr::E_APP_EXISTS, ZRGetErrorNo());
    EXPECT_EQ(Strings{"G  "}, params(messages, zrr::E_APP_EXISTS));
    EXPECT_EQ(before, dump());
}

TEST_P(RulesAppTest, GroupsAreReadRenamedListedAndDeleted) {
    buildGT();
    // The stamp is text in the order year, month, day, hour, minute, second. 20240229123456 must
    // come back as century 20, day 29 and second 56, and the leap day must survive the conversion.
    ASSERT_EQ(1, exec("UPDATE ZRR_APP SET DT_TM_CHG = '20240229123456', CHG_ACT = 3 WHERE APP_ID = 1"));
    ZRRApp g = appKey("G");
    ZRRAppData data = guarded<ZRRAppData>();
    ASSERT_EQ(1, store().ReadApp(&g, &data));
    const ZRDate stamp = data.dtTmChg;
    EXPECT_EQ(20, stamp.century);
    EXPECT_EQ(29, stamp.day);
    EXPECT_EQ(56, stamp.second);
    EXPECT_EQ(3, int32_t{data.chgAct});
    ZRRApp b = appKey("B");
    ASSERT_EQ(1, store().ReadApp(&b, &data));
    // data still holds the stamp read for G, so a century of 0 shows that ReadApp overwrites the
    // field for a group without a change time instead of leaving the old 20 in it.
    const ZRDate none = data.dtTmChg;
    EXPECT_EQ(0, none.century);

    // Renaming a group to the name it already has is refused as a duplicate, not accepted as a
    // change of nothing.
    ZRRAppUpdate same = appUpdate("G");
    EXPECT_EQ(0, store().UpdateApp(&g, &same));
    EXPECT_EQ(zrr::E_APP_EXISTS, ZRGetErrorNo());
    int32_t id = 0;
    // The old name is looked up before the rename on purpose: had its id been kept past the
    // update, the next look-up of "G" would still answer 1 instead of reporting the group missing.
    ASSERT_EQ(1, store().GetIds("G", &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ZRRAppUpdate renamed = appUpdate("H");
    ASSERT_EQ(1, store().UpdateApp(&g, &renamed));
    {
        Messages messages;
        EXPECT_EQ(0, store().GetIds("G", &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_TRUE(messages.Has(zrr::E_APP_MISSING));
    }
    // The rename changes the name and leaves the id alone, so rows that refer to group 1 stay
    // attached to it.
    ASSERT_EQ(1, store().GetIds("H", &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, id);

    ZRRApp h = appKey("H");
    ASSERT_EQ(1, store().DeleteApp(&h));
    EXPECT_EQ(0, countRows("ZRR_APP", "APP_ID = 1"));
    // DeleteApp removes the group's own row and leaves its link to the message type behind. A
    // caller who wants the links gone has to delete them separately.
    EXPECT_EQ(1, countRows("ZRR_MSG", "APP_ID = 1"));
}

// GetAppList answers 0 and posts E_NO_MORE_APPS when there is no group, so an empty list is
// reported through the same channel as a failure.
TEST_P(RulesAppTest, GroupListIsInIdOrderAndSaysWhenEmpty) {
    ZRctypArray<ZRRAppReadData> list;
    {
        Messages messages;
        EXPECT_EQ(0, store().GetAppList(&list));
        EXPECT_EQ(std::vector<int>{zrr::E_NO_MORE_APPS}, messages.Codes());
        // GetLast is the index of the last element, not a count: -1 means empty, and the three
        // groups added below give 2.
        EXPECT_EQ(-1, list.GetLast());
    }
    ZRRAppData data = guarded<ZRRAppData>();
    // The names are added out of alphabetical order, so Z, A, M in the result can come from the
    // order of the ids but not from sorting by name.
    for (const char* name : {"Z", "A", "M"}) {
        ZRRApp key = appKey(name);
        ASSERT_EQ(1, store().AddApp(&key, &data));
    }
    ASSERT_EQ(1, store().GetAppList(&list));
    ASSERT_EQ(2, list.GetLast());
    EXPECT_STREQ("Z", list.Get(0)->appName);
    EXPECT_STREQ("A", list.Get(1)->appName);
    EXPECT_STREQ("M", list.Get(2)->appName);
}

// Each call gets a null key, a key with a zeroed guard, one with a wrong guard and one whose name
// has no end. It must refuse all four with its own error code and without running a statement. A
// sound key must then succeed.
TEST_P(RulesAppTest, RecordChecksRefuseBeforeAnyStatement) {
    buildGT();
    ASSERT_EQ(1, qorv::testing::insertRule(session(), 1, 1, 7, "R"));
    // One row describes one store call. valid writes a sound key into raw memory, size locates the
    // guard in the key's last four bytes, and nameOffset locates the name field that gets
    // overfilled.
    struct Row {
        const char* what;
        int32_t code;
        std::function<int16_t(ZRRMVDb&, void* key)> call;
        std::function<void(void*)> valid;
        size_t size;
        size_t nameOffset;
    };
    // The three wrappers turn a typed call into one that takes void*, so keys of different record
    // types fit in a single table.
    const auto appCall = [](auto f) {
        return [f](ZRRMVDb& s, void* key) { return f(s, static_cast<ZRRApp*>(key)); };
    };
    const auto msgCall = [](auto f) {
        return [f](ZRRMVDb& s, void* key) { return f(s, static_cast<ZRRMsg*>(key)); };
    };
    const auto ruleCall = [](auto f) {
        return [f](ZRRMVDb& s, void* key) { return f(s, static_cast<ZRRRule*>(key)); };
    };
    const auto rule = [](const char* r) {
        return [r](void* p) { *static_cast<ZRRRule*>(p) = zrrtest::ruleKey("G", "T", r); };
    };
    const auto app = [](const char* name) {
        return [name](void* p) { *static_cast<ZRRApp*>(p) = appKey(name); };
    };
    const auto msg = [](const char* a, const char* m) {
        return [a, m](void* p) { *static_cast<ZRRMsg*>(p) = msgKey(a, m); };
    };
    // The order of the rows matters, because the last step for each row really runs the call.
    // AddApp creates N, UpdateApp renames N to K and DeleteApp removes K; likewise AddMsg links B
    // to T before DeleteMsg removes that link. Moving a row can make a later one fail.
    const std::vector<Row> rows = {
        {"AddApp", zrr::E_INVALID_APP, appCall([](ZRRMVDb& s, ZRRApp* k) {
             ZRRAppData d = guarded<ZRRAppData>();
             return s.AddApp(k, &d);
         }),
         app("N"), sizeof(ZRRApp), 0},
        {"ReadApp", zrr::E_INVALID_APP, appCall([](ZRRMVDb& s, ZRRApp* k) {
             ZRRAppData d = guarded<ZRRAppData>();
             return s.ReadApp(k, &d);
         }),
         app("G"), sizeof(ZRRApp), 0},
        {"UpdateApp", zrr::E_INVALID_APP, appCall([](ZRRMVDb& s, ZRRApp* k) {
             // The new name K is the one the DeleteApp row deletes, so the two must be changed
             // together.
             ZRRAppUpdate u = appUpdate("K");
             return s.UpdateApp(k, &u);
         }),
         app("N"), sizeof(ZRRApp), 0},
        {"DeleteApp", zrr::E_INVALID_APP, appCall([](ZRRMVDb& s, ZRRApp* k) { return s.DeleteApp(k); }),
         app("K"), sizeof(ZRRApp), 0},
        {"AddMsg", zrr::E_INVALID_MSG, msgCall([](ZRRMVDb& s, ZRRMsg* k) {
             ZRRMsgData d = msgData();
             return s.AddMsg(k, &d);
         }),
         msg("B", "T"), sizeof(ZRRMsg), offsetof(ZRRMsg, msgName)},
        {"ReadMsg", zrr::E_INVALID_MSG, msgCall([](ZRRMVDb& s, ZRRMsg* k) {
             ZRRMsgData d = msgData();
             return s.ReadMsg(k, &d);
         }),
         msg("G", "T"), sizeof(ZRRMsg), offsetof(ZRRMsg, msgName)},
        {"DeleteMsg", zrr::E_INVALID_MSG, msgCall([](ZRRMVDb& s, ZRRMsg* k) { return s.DeleteMsg(k); }),
         msg("B", "T"), sizeof(ZRRMsg), offsetof(ZRRMsg, msgName)},
        {"AddRule", zrr::E_INVALID_RULE, ruleCall([](ZRRMVDb& s, ZRRRule* k) {
             ZRRRuleData d = zrrtest::ruleData();
             return s.AddRule(k, &d);
         }),
         rule("N"), sizeof(ZRRRule), offsetof(ZRRRule, ruleName)},
        {"ReadRule", zrr::E_INVALID_RULE, ruleCall([](ZRRMVDb& s, ZRRRule* k) {
             ZRRRuleData d = zrrtest::ruleData();
             return s.ReadRule(k, &d);
         }),
         rule("R"), sizeof(ZRRRule), offsetof(ZRRRule, ruleName)},
        {"UpdateRule", zrr::E_INVALID_RULE, ruleCall([](ZRRMVDb& s, ZRRRule* k) {
             ZRRRuleUpdate u = zrrtest::ruleUpdate("R", 0);
             return s.UpdateRule(k, &u);
         }),
         rule("R"), sizeof(ZRRRule), offsetof(ZRRRule, ruleName)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The same buffer holds all three key types, so ZRRRule must remain the largest of them.
        // The alignment is needed because the bytes are used through typed pointers.
        alignas(8) unsigned char buffer[sizeof(ZRRRule)];
        const std::string before = dump();
        // The error is cleared first so that the code checked belongs to this call, and result
        // starts at 1 so that a call that never ran can't pass for a refusal.
        const auto refused = [&](void* key) {
            ZRClearError();
            int16_t result = 1;
            EXPECT_EQ(0u, statementsDuring([&] { result = row.call(store(), key); }));
            EXPECT_EQ(0, result);
            EXPECT_EQ(row.code, ZRGetErrorNo());
        };
        refused(nullptr);
        std::memset(buffer, 0, sizeof buffer);
        row.valid(buffer);
        std::memset(buffer + row.size - 4, 0, 4);  // the guard
        refused(buffer);
        row.valid(buffer);
        // The right guard with its lowest bit flipped. It is not zero, so this catches a check
        // that merely asks whether some guard is there.
        const int32_t foreign = static_cast<int32_t>(ZR_RECORD_GUARD ^ 1u);
        std::memcpy(buffer + row.size - 4, &foreign, 4);
        refused(buffer);
        // The key is rebuilt before each kind of damage, so that a refusal can be put down to that
        // damage alone.
        row.valid(buffer);
        // Fills the name with N and leaves no terminating zero within ZRR_NAME_SIZE bytes. The
        // store has to notice this without reading on into the next field.
        std::memset(buffer + row.nameOffset, 'N', ZRR_NAME_SIZE);
        refused(buffer);
        EXPECT_EQ(before, dump());
        // The counterpart to the refusals: the undamaged key works, so it was the damage that was
        // refused and not something else in the row.
        row.valid(buffer);
        ZRClearError();
        EXPECT_EQ(1, row.call(store(), buffer));
    }
}

// Names reach the database as values, not as statement text, and their length and blanks are
// checked before use.
TEST_P(RulesAppTest, NamesAreBoundAndChecked) {
    ASSERT_EQ(1, qorv::testing::insertRulesApp(session(), 1, "it's"));
    ASSERT_EQ(1, qorv::testing::insertRulesApp(session(), 2, "Z"));
    ASSERT_EQ(1, qorv::testing::insertRulesMsgType(session(), 1, "T"));
    ASSERT_EQ(1, qorv::testing::insertRulesMsgLink(session(), 1, 1));
    ASSERT_EQ(1, qorv::testing::insertRule(session(), 1, 1, 7, "R"));
    // The groups above were inserted directly and drew no ids. Setting the counter to 2 makes the
    // AddApp at the end draw 3 instead of colliding with an id in use.
    setCounter("APP_ID", 2);
    int32_t id = 0;
    EXPECT_EQ(1, store().GetAppId("it's", &id));
    EXPECT_EQ(1, id);
    {
        Messages messages;
        // Pasted into the statement text, this name would turn the condition into one that is true
        // for every row. As a bound value it is simply a name that no group has, and it gets the
        // ordinary "missing" answer.
        EXPECT_EQ(0, store().GetAppId("x' OR '1'='1", &id));
        EXPECT_EQ(std::vector<int>{zrr::E_APP_MISSING}, messages.Codes());
        EXPECT_EQ(2, countRows("ZRR_APP"));
    }
    // Trailing blanks are ignored in look-ups too. A name made up of blanks has nothing left after
    // that and is refused as invalid, not reported as missing.
    EXPECT_EQ(1, store().GetRuleId(1, 1, "R  ", &id));
    EXPECT_EQ(7, id);
    EXPECT_EQ(0, store().GetRuleId(1, 1, "   ", &id));
    EXPECT_EQ(zrr::E_INVALID_RULE, ZRGetErrorNo());
    EXPECT_EQ(0, store().GetAppId("", &id));
    EXPECT_EQ(zrr::E_INVALID_APP, ZRGetErrorNo());

    // An overlong name is refused before any statement runs, with the code for an invalid name
    // rather than a missing one.
    const std::string huge(5000, 'A');
    ZRClearError();
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, store().GetAppId(huge.c_str(), &id)); }));
    EXPECT_EQ(zrr::E_INVALID_APP, ZRGetErrorNo());
    // The 33-character evaluation type is refused the same way. It shares the invalid message type
    // code, so the caller can't tell from the code which of the two arguments was at fault.
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, store().UpdateMsgEvalType("T", std::string(33, 'E').c_str())); }));
    EXPECT_EQ(zrr::E_INVALID_MSG, ZRGetErrorNo());

    std::string quoted;
    // Ten pieces of ten characters, each with a quote, padded with 20 more to reach 120. Doubling
    // the quotes would give 130 characters, so reading back exactly the 120 given shows that they
    // count and are stored once.
    for (int i = 0; i < 10; ++i) quoted += "ab'defghij";
    quoted += std::string(120 - quoted.size(), 'q');
    ZRRApp key = appKey(quoted);
    ZRRAppData data = guarded<ZRRAppData>();
    ASSERT_EQ(1, store().AddApp(&key, &data));
    EXPECT_EQ(quoted, queryText("SELECT APP_NAME FROM ZRR_APP WHERE APP_ID = 3"));
    EXPECT_EQ(1, store().GetAppId(quoted.c_str(), &id));
    EXPECT_EQ(3, id);
}

// Starts with group G as id 1 and group B as id 2 and no message types of its own, so the first
// type a test adds gets id 1.
class RulesMsgTypes : public RulesStoreTest {
  protected:
    void SetUp() override {
        RulesStoreTest::SetUp();
        // A skip in the base SetUp only returns from that function. Without this check the inserts
        // would go on to use a session that may not have been set up.
        if (IsSkipped()) return;
        ASSERT_EQ(1, qorv::testing::insertRulesApp(session(), 1, "G"));
        ASSERT_EQ(1, qorv::testing::insertRulesApp(session(), 2, "B"));
    }
    // Returns AddMsg's own result, so tests can use it for refusals as well as for successes.
    int16_t add(const char* app, const char* msg, const char* evalType = "") {
        ZRRMsg key = msgKey(app, msg);
        ZRRMsgData data = msgData(evalType);
        return store().AddMsg(&key, &data);
    }
};
QORV_DB_TEST_BACKENDS(RulesMsgTypes);

// A message type is one row in ZRR_MSG_MSTR, shared by the groups, plus one link row in ZRR_MSG
// for each group that uses it. Its evaluation type therefore belongs to the type and can't differ
// between groups.
TEST_P(RulesMsgTypes, AddingMakesTheTypeOnceAndLinksEachGroup) {
    ASSERT_EQ(1, add("G", "T"));
    // No evaluation type was passed to add(), and the new row carries VELDRA_FORMATTER.
    EXPECT_EQ(1, countRows("ZRR_MSG_MSTR", "MSG_ID = 1 AND MSG_NAME = 'T' AND EVAL_TYPE = 'VELDRA_FORMATTER' AND CHG_ACT = 0"));
    EXPECT_EQ(1, countRows("ZRR_MSG", "APP_ID = 1 AND MSG_ID = 1"));
    // The second group finds T already there: the master table stays at one row and only a link
    // with the same MSG_ID is added.
    ASSERT_EQ(1, add("B", "T"));
    EXPECT_EQ(1, countRows("ZRR_MSG_MSTR"));
    EXPECT_EQ(1, countRows("ZRR_MSG", "APP_ID = 2 AND MSG_ID = 1"));
    {
        Messages messages;
        EXPECT_EQ(0, add("G", "T"));
        EXPECT_EQ(zrr::E_MSG_EXISTS, ZRGetErrorNo());
        EXPECT_EQ((Strings{"G", "T"}), params(messages, zrr::E_MSG_EXISTS));
    }
    {
        Messages messages;
        // B is linked to T already, yet the error is the conflict and not E_MSG_EXISTS, so the
        // conflict is what the caller hears about. The message names the evaluation type that is
        // stored, not the one refused.
        EXPECT_EQ(0, add("B", "T", "OTHER"));
        EXPECT_EQ(zrr::E_EVAL_TYPE_CONFLICT, ZRGetErrorNo());
        EXPECT_EQ((Strings{"T", "VELDRA_FORMATTER"}), params(messages, zrr::E_EVAL_TYPE_CONFLICT));
        EXPECT_EQ(409, messages.First(zrr::E_EVAL_TYPE_CONFLICT)->GetIndex());
    }
    ASSERT_EQ(1, add("", "U"));
    // U now has a master row but no link, a state the store allows and ReadMsg can read.
    EXPECT_EQ(0, countRows("ZRR_MSG", "MSG_ID = 2"));
    ZRRMsg byName = msgKey("", "U");
    ZRRMsgData read = msgData();
    ASSERT_EQ(1, store().ReadMsg(&byName, &read));
    EXPECT_STREQ("VELDRA_FORMATTER", read.evalType);
    // No group uses U yet, so a different evaluation type replaces the stored one. For T, which
    // has links, the same difference was a conflict.
    ASSERT_EQ(1, add("G", "U", "OTHER"));
    EXPECT_EQ("OTHER", queryText("SELECT EVAL_TYPE FROM ZRR_MSG_MSTR WHERE MSG_NAME = 'U'"));
    EXPECT_EQ(1, countRows("ZRR_MSG", "APP_ID = 1 AND MSG_ID = 2"));
    EXPECT_EQ(0, ZRGetErrorNo());

    // A negative id can't come from the counter, so the row is written directly. ReadMsg finds the
    // name but reports the id as corrupted instead of handing it on.
    ASSERT_EQ(1, qorv::testing::insertRulesMsgType(session(), -5, "NEG"));
    ZRRMsg neg = msgKey("", "NEG");
    EXPECT_EQ(0, store().ReadMsg(&neg, &read));
    EXPECT_EQ(zrr::E_MSG_ID_CORRUPTED, ZRGetErrorNo());
}

// Deleting a type for one group removes that link and the pair's counter. The master row goes with
// the last link.
TEST_P(RulesMsgTypes, DeletingLeavesTheTypeUntilItsLastGroupGoes) {
    ASSERT_EQ(1, add("G", "T"));
    ASSERT_EQ(1, add("B", "T"));
    int32_t id = 0;
    // Drawing an id creates the counter row for the pair, which gives the deletions below
    // something to remove or to spare.
    ASSERT_EQ(1, store().GetNextRuleSetId(1, 1, "RULE_ID", &id));
    ASSERT_EQ(1, store().GetNextRuleSetId(2, 1, "RULE_ID", &id));
    ZRRMsg padded = msgKey("G", "T");
    // The return value is the number of groups linked to the type.
    EXPECT_EQ(2, store().GetAppIdsOfMsg(&padded));
    padded = msgKey("G", "T  ");
    EXPECT_EQ(2, store().GetAppIdsOfMsg(&padded));

    ZRRMsg gt = msgKey("G", "T");
    ASSERT_EQ(1, store().DeleteMsg(&gt));
    EXPECT_EQ(0, countRows("ZRR_MSG", "APP_ID = 1"));
    EXPECT_EQ(0, countRows("ZRR_RULESET_CNTR", "APP_ID = 1"));
    EXPECT_EQ(1, countRows("ZRR_RULESET_CNTR", "APP_ID = 2"));
    EXPECT_EQ(1, countRows("ZRR_MSG_MSTR"));
    // B still uses T, so the type can't go yet. Once the last link is gone the answer turns to 1,
    // even though the type itself no longer exists by then.
    EXPECT_EQ(0, store().CanDeleteMsg("T"));

    ZRRMsg bt = msgKey("B", "T  ");
    ASSERT_EQ(1, store().DeleteMsg(&bt));
    EXPECT_EQ(0, countRows("ZRR_MSG"));
    EXPECT_EQ(0, countRows("ZRR_MSG_MSTR"));
    EXPECT_EQ(0, ZRGetErrorNo());
    EXPECT_EQ(1, store().CanDeleteMsg("T"));
    EXPECT_EQ(0, store().CanDeleteMsg("  "));
    EXPECT_EQ(zrr::E_INVALID_MSG, ZRGetErrorNo());

    Messages messages;
    EXPECT_EQ(0, store().GetMsgId("X", &id));
    // A failed look-up sets the id to -1, so the value from an earlier success doesn't linger.
    // GetMsgId takes no group, and the message says "No APP" in its place.
    EXPECT_EQ(-1, id);
    EXPECT_EQ((Strings{"No APP", "X"}), params(messages, zrr::E_MSG_MISSING));
}

TEST_P(RulesMsgTypes, ListsRenamesAndMoves) {
    // T2 gets the lower id, and the link to T1 is inserted first. The list must start with T2,
    // which matches id order but neither name order nor insertion order.
    ASSERT_EQ(1, qorv::testing::insertRulesMsgType(session(), 2, "T2"));
    ASSERT_EQ(1, qorv::testing::insertRulesMsgType(session(), 3, "T1"));
    ASSERT_EQ(1, qorv::testing::insertRulesMsgLink(session(), 1, 3));
    ASSERT_EQ(1, qorv::testing::insertRulesMsgLink(session(), 1, 2));
    ZRctypArray<ZRRMsgReadData> list;
    ASSERT_EQ(1, store().GetMsgList("G", &list));
    ASSERT_EQ(1, list.GetLast());
    EXPECT_STREQ("T2", list.Get(0)->msgName);
    EXPECT_STREQ("T1", list.Get(1)->msgName);
    EXPECT_STREQ("VELDRA_FORMATTER", list.Get(1)->evalType);
    EXPECT_EQ(0, store().GetMsgList("B", &list));
    EXPECT_EQ(zrr::E_NO_MORE_MSGS, ZRGetErrorNo());

    int32_t appId = 0, msgId = 0;
    // Looks T2 up before the rename, so that an id kept under the old name would show up as a
    // wrong hit afterwards.
    ASSERT_EQ(1, store().GetIds("G", &appId, "T2", &msgId, nullptr, nullptr, nullptr, nullptr));
    ASSERT_EQ(1, store().UpdateMsgName("T2", "T9"));
    EXPECT_EQ(0, store().GetIds("G", &appId, "T2", &msgId, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(zrr::E_MSG_MISSING, ZRGetErrorNo());
    {
        Messages messages;
        // T1 is taken. The database itself rejects the update, so its error is posted first and
        // the store's own follows.
        EXPECT_EQ(0, store().UpdateMsgName("T9", "T1"));
        EXPECT_EQ((std::vector<int>{zrr::E_DB_ERROR, zrr::E_MSG_READ}), messages.Codes());
    }

    // Moving a rule set: every table keyed by the pair follows.
    using namespace qorv::testing;
    ZRSesDBBase& s = session();
    ASSERT_EQ(1, insertRule(s, 1, 1, 1, "R"));
    ASSERT_EQ(1, insertRulesArg(s, 1, 1, 1, 1, 1));
    ASSERT_EQ(1, insertRulesBoolean(s, 1, 1, 1, 1));
    ASSERT_EQ(1, insertRulesOperation(s, 1, 1, 1, 2, 1));
    ASSERT_EQ(1, insertRulesExp(s, 1, 1, 1, 1, "A"));
    ASSERT_EQ(1, insertRulesSubscription(s, 1, 1, 1, "S"));
    ASSERT_EQ(1, insertRulesAction(s, 1, 1, 1, 1, "putqueue"));
    ASSERT_EQ(1, insertRulesSubsLink(s, 1, 1, 1, 1));
    int32_t id = 0;
    // Creates the counter row, the one table in the list below that no insert helper has filled.
    ASSERT_EQ(1, store().GetNextRuleSetId(1, 1, "RULE_ID", &id));
    const char* const tables[] = {"ZRR_RULESET_CNTR", "ZRR_RULE",      "ZRR_ARG",      "ZRR_BOOLEAN",  "ZRR_OPERATION",
                                  "ZRR_EXP",          "ZRR_SUBN_LIST", "ZRR_SUBN_ACT", "ZRR_SUBN_MSTR"};
    const std::string before = dump();
    // The loop value picks which argument is zero: 0 gives (0, 1, 2), 1 gives (1, 0, 2) and 2
    // gives (1, 1, 0). Zero is not a valid id in any position, and nothing may have moved.
    for (int32_t zero : {0, 1, 2}) {
        EXPECT_EQ(0, store().MoveRuleSet(zero == 0 ? 0 : 1, zero == 1 ? 0 : 1, zero == 2 ? 0 : 2));
        EXPECT_EQ(zrr::E_INVALID_MSG, ZRGetErrorNo());
        EXPECT_EQ(0, store().MoveAppMsg(zero == 0 ? 0 : 1, zero == 1 ? 0 : 1, zero == 2 ? 0 : 2));
    }
    EXPECT_EQ(before, dump());
    ASSERT_EQ(1, store().MoveRuleSet(1, 1, 2));
    // A table left out of the move would keep its row under message type 1, and rules would lose
    // their arguments or actions. A new table keyed by the pair belongs in this list too.
    for (const char* table : tables) {
        EXPECT_EQ(0, countRows(table, "APP_ID = 1 AND MSG_ID = 1")) << table;
        EXPECT_EQ(1, countRows(table, "APP_ID = 1 AND MSG_ID = 2")) << table;
    }
    // Onto a pair that has rule 1 already: the counters have moved, the rules cannot.
    ASSERT_EQ(1, insertRule(s, 1, 1, 1, "R"));
    // The first move left a counter row at the target pair. It is cleared so that the counters can
    // move this time and the failure comes from the rules.
    ASSERT_LE(0, exec("DELETE FROM ZRR_RULESET_CNTR"));
    ASSERT_EQ(1, store().GetNextRuleSetId(1, 1, "RULE_ID", &id));
    {
        Messages messages;
        EXPECT_EQ(0, store().MoveRuleSet(1, 1, 2));
        EXPECT_EQ((std::vector<int>{zrr::E_DB_ERROR, zrr::E_RULE_SET_MOVE}), messages.Codes());
        // Outside a transaction the part that succeeded stays: the counter has left type 1
        // although the rules have not. A caller who needs all or nothing must open a transaction
        // around the move.
        EXPECT_EQ(0, countRows("ZRR_RULESET_CNTR", "MSG_ID = 1"));
    }
    // Group 1 is already linked to type 2 and has rule 1 there, so the target is taken for
    // MoveAppMsg as well. It reports the same two codes as MoveRuleSet.
    ASSERT_EQ(1, insertRulesMsgLink(s, 1, 1));
    Messages messages;
    EXPECT_EQ(0, store().MoveAppMsg(1, 1, 2));
    EXPECT_EQ((std::vector<int>{zrr::E_DB_ERROR, zrr::E_RULE_SET_MOVE}), messages.Codes());
}

// The counterpart to the half-finished move above: rule 1 exists under both types, the move fails
// midway, and rolling back also undoes the counter that had already moved. The store leaves the
// rollback to the caller.
TEST_P(RulesMsgTypes, MoveInsideARolledBackTransactionMovesNothing) {
    using namespace qorv::testing;
    ASSERT_EQ(1, insertRule(session(), 1, 1, 1, "R"));
    ASSERT_EQ(1, insertRule(session(), 1, 2, 1, "R2"));
    int32_t id = 0;
    ASSERT_EQ(1, store().GetNextRuleSetId(1, 1, "RULE_ID", &id));
    const std::string before = dump();
    Messages messages;
    ASSERT_EQ(1, session().beginTransaction());
    EXPECT_EQ(0, store().MoveRuleSet(1, 1, 2));
    EXPECT_EQ((std::vector<int>{zrr::E_DB_ERROR, zrr::E_RULE_SET_MOVE}), messages.Codes());
    ASSERT_EQ(1, session().rollbackTransaction());
    EXPECT_EQ(before, dump());
}

TEST_P(RulesMsgTypes, RuleSetIdsCountRulesAndSubscriptions) {
    using namespace qorv::testing;
    for (int32_t r = 1; r <= 3; ++r) ASSERT_EQ(1, insertRule(session(), 1, 1, r, "R" + std::to_string(r)));
    for (int32_t n = 1; n <= 2; ++n) ASSERT_EQ(1, insertRulesSubscription(session(), 1, 1, n, "S" + std::to_string(n)));
    // Three rules and two subscriptions make 5; the result is one total for both kinds.
    EXPECT_EQ(5, store().GetRuleSetIds(1, 1));
    EXPECT_EQ(0, store().GetRuleSetIds(2, 2));
    // With its table renamed, the subscription query fails while the rule query still works.
    ASSERT_LE(0, exec("ALTER TABLE ZRR_SUBN_LIST RENAME TO ZRR_SUBN_LIST_AWAY"));
    Messages messages;
    // The 3 rules already counted are returned in spite of the error, so a short total looks like
    // a good one. Only the posted messages tell the two apart.
    EXPECT_EQ(3, store().GetRuleSetIds(1, 1));
    EXPECT_EQ((std::vector<int>{zrr::E_DB_ERROR, zrr::E_MSG_READ}), messages.Codes());
}

using RulesCacheTest = RulesStoreTest;
QORV_DB_TEST_BACKENDS(RulesCacheTest);

// The cache has one level each for group, message type, rule and subscription. Statement counts
// show which level answered from memory.
TEST_P(RulesCacheTest, LevelsHitAndAreEmptiedOneAtATime) {
    buildGT();
    ASSERT_EQ(1, qorv::testing::insertRule(session(), 1, 1, 1, "R"));
    ASSERT_EQ(1, qorv::testing::insertRulesSubscription(session(), 1, 1, 1, "S"));
    int32_t app = 0, msg = 0, rule = 0, subs = 0;
    // Ids are kept for the transaction that found them.
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(1, store().GetIds("G", &app, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0u, statementsDuring([&] { store().GetIds("G", &app, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }));
    ASSERT_EQ(1, store().GetIds("G", &app, "T", &msg, "R", &rule, nullptr, nullptr));
    // Naming just the group drops the group's id and keeps those beneath it: the next full look-up
    // runs one statement, where three emptied levels would need more.
    store().ResetIdCache("G", nullptr, nullptr, nullptr);
    EXPECT_EQ(1u, statementsDuring([&] { store().GetIds("G", &app, "T", &msg, "R", &rule, nullptr, nullptr); }));
    // With all four names given, only the deepest level, the subscription, is dropped. Group, type
    // and rule are still answered without a statement.
    store().ResetIdCache("G", "T", "R", "S");
    EXPECT_EQ(0u, statementsDuring([&] { store().GetIds("G", &app, "T", &msg, "R", &rule, nullptr, nullptr); }));
    EXPECT_EQ((std::vector<int32_t>{1, 1, 1}), (std::vector<int32_t>{app, msg, rule}));
    ASSERT_EQ(1, session().commitTransaction());

    {
        Messages messages;
        // The ids are zeroed so that the 1s checked below must have been written by this call.
        // GetIds fills in the levels it resolves before it fails at the rule.
        app = msg = rule = 0;
        EXPECT_EQ(0, store().GetIds("G", &app, "T", &msg, "Q", &rule, nullptr, nullptr));
        EXPECT_EQ((Strings{"G", "T", "Q"}), params(messages, zrr::E_RULE_MISSING));
        EXPECT_EQ(1, app);
        EXPECT_EQ(1, msg);
    }
    // An unlinked subscription is found in the rule set, not among the rule's links.
    EXPECT_EQ(1, store().GetSubsId(1, 1, "S", &subs));
    EXPECT_EQ(1, subs);
    {
        Messages messages;
        // GetSubsIdInRule reports a missing link by its return value alone and posts no message.
        // GetIds, which is given a rule here, turns the same miss into E_SUBS_MISSING.
        EXPECT_EQ(0, store().GetSubsIdInRule(1, 1, 1, "S", &subs));
        EXPECT_TRUE(messages.Empty());
        EXPECT_EQ(0, store().GetIds("G", &app, "T", &msg, "R", &rule, "S", &subs));
        EXPECT_EQ(zrr::E_SUBS_MISSING, ZRGetErrorNo());
    }
    {
        Messages messages;
        // T exists but is not linked to group 2: the call fails while msg holds the type's real
        // id, 1. For the unknown name X it becomes -1. The return value must be checked, since the
        // id alone doesn't show the failure.
        EXPECT_EQ(0, store().GetMsgIdInApp(2, "T", &msg));
        EXPECT_EQ(1, msg);
        EXPECT_EQ((Strings{"No APP", "T"}), params(messages, zrr::E_MSG_MISSING));
        EXPECT_EQ(0, store().GetMsgIdInApp(1, "X", &msg));
        EXPECT_EQ(-1, msg);
    }
    Messages messages;
    EXPECT_EQ(0, store().GetIds("B", &app, "T", &msg, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(zrr::E_MSG_MISSING, ZRGetErrorNo());
    // Looks at the last message, the one that names both the group and the type.
    EXPECT_EQ((Strings{"B", "T"}), Messages::Parameters(messages.Records().back()->GetMessage()));
}

// Between two transactions another writer (an import's remove-and-write of the message type, say)
// removed the type and made it again under a new id: the next transaction finds the new id, where an
// id kept from before would have its rows written under a type that no longer exists. Outside a
// transaction each statement is a transaction of its own, and nothing is kept.
TEST_P(RulesCacheTest, AnIdFoundInAnEarlierTransactionIsReadAgain) {
    buildGT();
    ASSERT_EQ(1, qorv::testing::insertRule(session(), 1, 1, 1, "R"));
    // A second session on the same database plays the other writer, so its changes bypass the
    // store under test.
    std::unique_ptr<ZRSesDBBase> other = db().openSession();
    ASSERT_NE(nullptr, other);
    // Both ids are zeroed before each look-up, so a value left from the previous one can't pass as
    // an answer.
    const auto lookUp = [&](int32_t* msg, int32_t* rule) {
        *msg = *rule = 0;
        int32_t app = 0;
        return store().GetIds("G", &app, "T", msg, "R", rule, nullptr, nullptr);
    };
    int32_t msg = 0, rule = 0;
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(1, lookUp(&msg, &rule));
    EXPECT_EQ(1, msg);
    ASSERT_EQ(1, session().commitTransaction());
    for (const char* sql : {"DELETE FROM ZRR_RULE WHERE MSG_ID = 1", "DELETE FROM ZRR_MSG WHERE MSG_ID = 1",
                            "DELETE FROM ZRR_MSG_MSTR WHERE MSG_ID = 1"})
        ASSERT_EQ(1, qorv::testing::exec(*other, sql)) << sql;
    // The new ids, 9 for the type and 4 for the rule, differ from the old 1 and 1, so a stale id
    // is visible at either level.
    ASSERT_EQ(1, qorv::testing::insertRulesMsgType(*other, 9, "T"));
    ASSERT_EQ(1, qorv::testing::insertRulesMsgLink(*other, 1, 9));
    ASSERT_EQ(1, qorv::testing::insertRule(*other, 1, 9, 4, "R"));

    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(1, lookUp(&msg, &rule));
    EXPECT_EQ((std::vector<int32_t>{9, 4}), (std::vector<int32_t>{msg, rule}));
    // Within the transaction the ids are kept.
    EXPECT_EQ(0u, statementsDuring([&] { lookUp(&msg, &rule); }));
    ASSERT_EQ(1, session().commitTransaction());

    // Two look-ups in a row, both of which must run statements: if the first had kept its ids, the
    // second would run none.
    EXPECT_LT(0u, statementsDuring([&] { lookUp(&msg, &rule); }));
    EXPECT_LT(0u, statementsDuring([&] { lookUp(&msg, &rule); }));
    EXPECT_EQ((std::vector<int32_t>{9, 4}), (std::vector<int32_t>{msg, rule}));
}

// A read transaction keeps the ids it read until it ends: every statement of it sees one commit, so a
// second look-up runs no statement, and the ids it answers are those of that commit even after another
// session replaced the message type (removed it and made it again under new ids). Once it ended, the
// ids are read again, outside a transaction and inside a writer's turn alike: neither is ever answered
// with an id read in the read transaction.
TEST_P(RulesCacheTest, AReadTransactionKeepsTheIdsItReadUntilItEnds) {
    buildGT();
    ASSERT_EQ(1, qorv::testing::insertRule(session(), 1, 1, 1, "R"));
    std::unique_ptr<ZRSesDBBase> other = db().openSession();
    ASSERT_NE(nullptr, other);
    // A failed look-up returns an empty list, which can't equal any expected pair of ids.
    const auto lookUp = [&] {
        int32_t app = 0, msg = 0, rule = 0;
        if (store().GetIds("G", &app, "T", &msg, "R", &rule, nullptr, nullptr) != 1) return std::vector<int32_t>{};
        return std::vector<int32_t>{msg, rule};
    };
    // Replaces the type T (and its rule R) under the ids given.
    int32_t replacedFrom = 1;
    // The assertions in here end the lambda but not the test, so the test checks HasFatalFailure
    // after each call. replacedFrom remembers the id in use, so that a second call deletes the
    // rows the first one made.
    const auto replace = [&](int32_t msg, int32_t rule) {
        for (const std::string table : {"ZRR_RULE", "ZRR_MSG", "ZRR_MSG_MSTR"}) {
            const std::string sql = "DELETE FROM " + table + " WHERE MSG_ID = " + std::to_string(replacedFrom);
            ASSERT_EQ(1, qorv::testing::exec(*other, sql.c_str())) << sql;
        }
        ASSERT_EQ(1, qorv::testing::insertRulesMsgType(*other, msg, "T"));
        ASSERT_EQ(1, qorv::testing::insertRulesMsgLink(*other, 1, msg));
        ASSERT_EQ(1, qorv::testing::insertRule(*other, 1, msg, rule, "R"));
        replacedFrom = msg;
    };
    std::vector<int32_t> ids;

    ASSERT_EQ(1, zr::db::beginReadTransaction(session()));
    EXPECT_LT(0u, statementsDuring([&] { ids = lookUp(); }));
    EXPECT_EQ((std::vector<int32_t>{1, 1}), ids);
    EXPECT_EQ(0u, statementsDuring([&] { ids = lookUp(); }));
    EXPECT_EQ((std::vector<int32_t>{1, 1}), ids);
    // The other session commits its replacement while the read transaction is still open.
    replace(9, 4);
    ASSERT_FALSE(HasFatalFailure());
    // What the read transaction's own statements still see.
    EXPECT_EQ(0u, statementsDuring([&] { ids = lookUp(); }));
    EXPECT_EQ((std::vector<int32_t>{1, 1}), ids);
    // A direct query in the same transaction agrees with the kept id. Answering 9 here would mix
    // two states of the database in one transaction.
    EXPECT_EQ(1, queryInt("SELECT MSG_ID FROM ZRR_MSG_MSTR WHERE MSG_NAME = 'T'"));
    ASSERT_EQ(1, session().commitTransaction());

    // After it: read again, each time, outside a transaction.
    for (int i = 0; i < 2; ++i) {
        // The second round matters as much as the first: it shows that the look-up just made
        // outside a transaction wasn't kept either.
        EXPECT_LT(0u, statementsDuring([&] { ids = lookUp(); }));
        EXPECT_EQ((std::vector<int32_t>{9, 4}), ids);
    }

    // Read in another read transaction, replaced again, then a writer's turn: read again under it.
    ASSERT_EQ(1, zr::db::beginReadTransaction(session()));
    EXPECT_LT(0u, statementsDuring([&] { ids = lookUp(); }));
    EXPECT_EQ((std::vector<int32_t>{9, 4}), ids);
    ASSERT_EQ(1, session().commitTransaction());
    // Type 9 is replaced by 12 and rule 4 by 7, so an id left from either read transaction would
    // differ from what the writer's turn must find.
    replace(12, 7);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(1, session().beginTransaction());
    EXPECT_LT(0u, statementsDuring([&] { ids = lookUp(); }));
    EXPECT_EQ((std::vector<int32_t>{12, 7}), ids);
    // Once read under the writer's transaction, the new ids are kept there like any others.
    EXPECT_EQ(0u, statementsDuring([&] { ids = lookUp(); }));
    ASSERT_EQ(1, session().commitTransaction());
}

TEST_P(RulesCacheTest, EachDatabaseKeepsItsOwnIds) {
    buildGT();
    std::string why;
    std::unique_ptr<qorv::testing::TestDatabase> other = qorv::testing::TestDatabase::create(GetParam(), true, &why);
    ASSERT_NE(nullptr, other) << why;
    // In the second database id 1 belongs to X and there is no G. A cache shared by name would
    // answer 1 for G there instead of reporting it missing.
    ASSERT_EQ(1, qorv::testing::insertRulesApp(other->session(), 1, "X"));
    ASSERT_EQ(1, qorv::testing::insertRulesApp(other->session(), 7, "G7"));
    std::unique_ptr<ZRRMVDb> second(CreateDB(&other->session(), &m_props));
    int32_t id = 0;
    ASSERT_EQ(1, store().GetIds("G", &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    {
        Messages messages;
        EXPECT_EQ(0, second->GetIds("G", &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(zrr::E_APP_MISSING, ZRGetErrorNo());
    }
    // The miss in the second database must not disturb what the first store answers.
    ASSERT_EQ(1, store().GetIds("G", &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, id);

    // Two threads, each over its own database, where the same name has another id.
    ASSERT_EQ(1, exec("UPDATE ZRR_APP SET APP_NAME = 'G7' WHERE APP_ID = 2"));
    // The thread's store gets its own session instead of sharing the one the test itself uses.
    std::unique_ptr<ZRSesDBBase> own = db().openSession();
    std::unique_ptr<ZRRMVDb> first(CreateDB(own.get(), &m_props));
    // Errors are counted instead of asserted inside the threads. Each thread has its own counter,
    // which is read after the joins, so no lock is needed.
    const auto resolve = [](ZRRMVDb* s, int32_t expected, int* wrong) {
        for (int i = 0; i < 1000; ++i) {
            int32_t found = 0;
            // Every third round, starting with round 0, names G7 in the reset; the others pass no
            // name at all. This mixes emptying and filling of the cache while the other thread
            // does the same.
            s->ResetIdCache(i % 3 == 0 ? "G7" : nullptr, nullptr, nullptr, nullptr);
            if (s->GetIds("G7", &found, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 1 || found != expected)
                ++*wrong;
        }
    };
    int wrongA = 0, wrongB = 0;
    std::thread ta(resolve, first.get(), 2, &wrongA), tb(resolve, second.get(), 7, &wrongB);
    ta.join();
    tb.join();
    EXPECT_EQ(0, wrongA);
    EXPECT_EQ(0, wrongB);
    // Both stores were created over a session pointer, so they are destroyed while those sessions
    // still exist.
    first.reset();
    second.reset();
}

}  // namespace
