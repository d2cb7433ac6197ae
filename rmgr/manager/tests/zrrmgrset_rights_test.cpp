// The facade's permission, ownership, subscription, action, option and option-value methods, with two
// real users on both back ends.
#include <functional>

#include "rmpermkit.h"
#include "testing/rmgrfixtures.h"
#include "xrrules/zrrmgrset.h"
#include "zrrmperm.h"

using qorv::testing::actionData;
using qorv::testing::actionKey;
using qorv::testing::actionReadData;
using qorv::testing::Messages;
using qorv::testing::optionData;
using qorv::testing::optionKey;
using qorv::testing::optionReadData;
using qorv::testing::ruleKey;
using qorv::testing::rulesSnapshot;
using qorv::testing::subsKey;
using rmperm::params;
using rmperm::right;
using rmperm::userRight;
using Codes = std::vector<int>;
using Strings = std::vector<std::string>;
using Rights = std::set<std::string>;

namespace {

// Seeds one application, one message type, their link and two rules under fixed ids through
// session(), then lets the tests act through the owner's and the other user's managers. The query
// helpers read the tables directly, so a result is checked against stored rows and not against the
// facade's own answer.
class RmFacadeRightsTest : public qorv::testing::RulesManagerTwoUserTest {
  protected:
    void SetUp() override {
        RulesManagerTwoUserTest::SetUp();
        // A skip or a fatal assertion in the base SetUp returns from that function alone, so it is
        // asked for here. Without this line the inserts below would run on a fixture that is not
        // ready.
        if (IsSkipped() || HasFatalFailure()) return;
        using namespace qorv::testing;
        ASSERT_EQ(1, insertRulesApp(session(), 1, "G"));
        ASSERT_EQ(1, insertRulesMsgType(session(), 1, "T"));
        ASSERT_EQ(1, insertRulesMsgLink(session(), 1, 1));
        ASSERT_EQ(1, insertRule(session(), 1, 1, 1, "R"));
        ASSERT_EQ(1, insertRule(session(), 1, 1, 2, "R2"));
        // The rows above took id 1 without going through the counters, so both counters are
        // brought to 1 to agree with them.
        ASSERT_EQ(1, setRulesCounter(session(), "APP_ID", 1));
        ASSERT_EQ(1, setRulesCounter(session(), "MSG_ID", 1));
    }

    // R (or another rule) registered by OWNER.
    void registerRule(const std::string& name = "R") {
        // The permission object works on the owner manager's own store, so the grant is made in
        // the owner's name. The fresh grant holds five rows: Owner, Read and Update granted to the
        // owner, Read granted and Update denied to PUBLIC.
        ZRRMPerm perm(ZRRMgrSetInspector::store(ownerMgr()), 5.6f);
        ZRRRule key = ruleKey("G", "T", name);
        ASSERT_EQ(1, perm.InitRulePermissions(&key));
    }
    // S-OWN: S of G/T with "putqueue" (QUE_FORMAT "Q1", QUE_EXPIRY "10") and "route" ("default").
    void makeSOwn() {
        // An action with an empty option list still gets one option row, "default" = "default". S
        // therefore has three rows: 1,1 QUE_FORMAT, 1,2 QUE_EXPIRY and 2,1 default. Several tests
        // count on these numbers.
        ASSERT_EQ(1, qorv::testing::makeSubscription(
                         ownerMgr(), "G", "T", "S",
                         {{"putqueue", {{"QUE_FORMAT", "Q1"}, {"QUE_EXPIRY", "10"}}}, {"route", {}}}));
    }
    // Sets one right of PUBLIC on S, as the owner. The component's type number must match the
    // record behind the pointer: 2 goes with a ZRRSubs here, 1 with a ZRRRule in the tests below.
    void publicSubsRight(const char* name, const char* value) {
        ZRRSubs key = subsKey("G", "T", "", "S");
        ZRRComponent c{0, 2, &key};
        ZRPermissionData p = right(name, value);
        ASSERT_EQ(1, ownerMgr().ZRRMgrUpdatePublicPerm(&c, &p));
    }
    // Finds a component's grant by its name. Callers pass hierarchy 4 for a rule and 5 for a
    // subscription. COALESCE turns "no row" into 0, so a test can check for a missing grant by
    // comparing with 0.
    int32_t grantOf(int32_t hierarchy, const std::string& key) {
        return queryInt(
            "SELECT COALESCE(MAX(GRANT_ID), 0) FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = ? AND "
            "SEQ_NUM = 1 AND CMPNT_KEY = ?",
            {hierarchy, key});
    }
    // Gives each row of a grant as "participant/right=value", for example "PUBLIC/Update=DenyAll".
    // Being a set, it compares without regard to row order. The join drops a permission row whose
    // participant has no ZR_PARTICIPANT row.
    Rights rights(int32_t grant) {
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        const int rows = st->execute(
            "SELECT P.PARTICIPANT_NAME, L.ATTR_NAME, L.ATTR_VAL FROM ZR_PERMISSION_LIST L, ZR_PARTICIPANT P "
            "WHERE L.PARTICIPANT_ID = P.PARTICIPANT_ID AND L.GRANT_ID = ?",
            {grant});
        Rights out;
        for (int r = 0; r < rows; ++r)
            out.insert(std::string(st->column(r, 0).view()) + "/" + std::string(st->column(r, 1).view()) +
                       "=" + std::string(st->column(r, 2).view()));
        return out;
    }
    // "number:action:option=value" of every row of a subscription, by action and option number.
    Strings actions(const std::string& name) {
        // The action rows carry ids and no subscription name, so the name is resolved through
        // ZRR_SUBN_LIST. The fixed order lets tests compare whole lists and use back() for the
        // last option of the last action.
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        const int rows = st->execute(
            "SELECT A.ACT_SEQ_NUM, A.ACT_NAME, A.OPT_SEQ_NUM, A.OPT_NAME, A.OPT_VAL FROM ZRR_SUBN_ACT A, "
            "ZRR_SUBN_LIST L WHERE A.APP_ID = L.APP_ID AND A.MSG_ID = L.MSG_ID AND A.SUBN_ID = L.SUBN_ID AND "
            "L.SUBN_NAME = ? ORDER BY A.ACT_SEQ_NUM, A.OPT_SEQ_NUM",
            {name});
        Strings out;
        for (int r = 0; r < rows; ++r)
            out.push_back(std::string(st->column(r, 0).view()) + ":" + std::string(st->column(r, 1).view()) +
                          ":" + std::string(st->column(r, 2).view()) + ":" +
                          std::string(st->column(r, 3).view()) + "=" + std::string(st->column(r, 4).view()));
        return out;
    }
    std::string snapshot() { return rulesSnapshot(session()); }
    // Comparing this count before and after a call shows whether the call was refused before it
    // reached the database.
    uint64_t ownerStatements() { return ownerSession().statementCount(); }
};
QORV_DB_TEST_BACKENDS(RmFacadeRightsTest);

TEST_P(RmFacadeRightsTest, OwnerOperationsAndRuleForms) {
    registerRule();
    ASSERT_EQ(1, qorv::testing::makeParticipant(otherSession()));
    ZRRRule r = ruleKey("G", "T", "R");
    ZRRComponent c{0, 1, &r};
    // Not const, so that data() gives a writable char pointer for the owner calls.
    std::string x = otherName();
    const std::string o = ownerName();
    // Taken once and used for all later checks on R, which therefore also show that changing
    // rights and owner keeps the same grant record.
    const int32_t grant = grantOf(4, "R");
    {
        // Not the owner: refused by the permission manager, nothing changes.
        Messages m;
        const std::string before = snapshot();
        // A well-formed request, so that the refusal can come from the caller's lack of ownership
        // and not from the argument.
        ZRPermissionData update = right("Update", "Granted");
        EXPECT_EQ(0, otherMgr().ZRRMgrChangeOwner(&c, x.data()));
        EXPECT_EQ(0, otherMgr().ZRRMgrSwitchOwner(&c, x.data()));
        EXPECT_EQ(0, otherMgr().ZRRMgrUpdateOwnerPerm(&c, &update));
        EXPECT_EQ(before, snapshot());
        EXPECT_TRUE(m.Has(ZRP_API_NO_PERMISSION));
    }
    {
        Messages m;
        // The right and its value are the same as in accepted calls; the user name is what makes
        // this one fail. The log name then shows that the message comes from the permission
        // manager's own log.
        ZRUserPermissionData nobody = userRight(nobodyName(), "Update", "Granted");
        EXPECT_EQ(0, ownerMgr().ZRRMgrUpdateUserPerm(&c, &nobody));
        ASSERT_NE(nullptr, m.FirstRecord(ZRP_DB_USER_UNKNOWN));
        EXPECT_EQ("ZRPError", m.FirstRecord(ZRP_DB_USER_UNKNOWN)->GetLogName());
    }
    {
        // Null arguments: refused before any statement.
        Messages m;
        ZRPermissionData update = right("Update", "Granted");
        const uint64_t before = ownerStatements();
        EXPECT_EQ(0, ownerMgr().ZRRMgrUpdateOwnerPerm(nullptr, &update));
        EXPECT_EQ(0, ownerMgr().ZRRMgrUpdateOwnerPerm(&c, nullptr));
        EXPECT_EQ(0, ownerMgr().ZRRMgrSwitchOwner(nullptr, x.data()));
        EXPECT_EQ(0, ownerMgr().ZRRMgrChangeOwner(nullptr, x.data()));
        EXPECT_EQ(before, ownerStatements());
        // The codes stand in call order. A null component gives ZRRMgrChangeOwner a code of its
        // own, while ZRRMgrSwitchOwner answers the same mistake with the general component code.
        EXPECT_EQ((Codes{zrr::E_INVALID_COMPONENT, zrr::E_INVALID_COMPONENT, zrr::E_INVALID_COMPONENT,
                         zrr::E_INVALID_CHANGE_OWNER}),
                  m.Codes());
    }
    // The rule forms: each pair is one body.
    using RightCall = long (ZRRMgrSet::*)(const ZRRRule*, const ZRPermissionData*) const;
    // One rule-form method, the value it sets for "Update" and whose row must then carry it.
    // "owner" is a placeholder, replaced in the loop by the real owner name, which is known only
    // at run time.
    struct Form {
        RightCall call;
        const char* value;
        const char* holder;
    };
    // The order matters: each value differs from what the holder has at that moment, so a call
    // that did nothing would be noticed. The owner goes from Granted to DenyAll and back, PUBLIC
    // from DenyAll to Granted and back. The grant ends as it began, which the exact comparison
    // after the switch relies on.
    const Form forms[] = {
        {&ZRRMgrSet::ZRRMgrAddOwnerPermission, "DenyAll", "owner"},
        {&ZRRMgrSet::ZRRMgrUpdateOwnerPermission, "Granted", "owner"},
        {&ZRRMgrSet::ZRRMgrAddOtherUserPermission, "Granted", "PUBLIC"},
        {&ZRRMgrSet::ZRRMgrUpdateOtherUserPermission, "DenyAll", "PUBLIC"},
    };
    for (const Form& f : forms) {
        ZRPermissionData p = right("Update", f.value);
        // The second form succeeds although the first has just denied the owner "Update": changing
        // permissions rests on ownership and not on that right.
        EXPECT_EQ(1, (ownerMgr().*f.call)(&r, &p));
        const std::string holder = std::string(f.holder) == "owner" ? o : "PUBLIC";
        EXPECT_TRUE(rights(grant).count(holder + "/Update=" + f.value)) << holder << " " << f.value;
    }
    // A switch moves the Owner row alone. The former owner keeps Read and Update, and the new one
    // gets neither as a row of his own.
    EXPECT_EQ(1, ownerMgr().ZRRMgrSwitchOwner(&c, x.data()));
    EXPECT_EQ((Rights{x + "/Owner=Granted", o + "/Read=Granted", o + "/Update=Granted", "PUBLIC/Read=Granted",
                      "PUBLIC/Update=DenyAll"}),
              rights(grant));
    registerRule("R2");
    ZRRRule r2 = ruleKey("G", "T", "R2");
    // Unlike the switch, this form puts the new owner in the old one's place in all three rows, so
    // nothing of the former owner is left in R2's grant.
    EXPECT_EQ(1, ownerMgr().ZRRMgrUpdateOwner(&r2, x.data()));
    EXPECT_EQ((Rights{x + "/Owner=Granted", x + "/Read=Granted", x + "/Update=Granted", "PUBLIC/Read=Granted",
                      "PUBLIC/Update=DenyAll"}),
              rights(grantOf(4, "R2")));
}

TEST_P(RmFacadeRightsTest, PermissionAndOwnershipWalks) {
    registerRule("R");
    registerRule("R2");
    makeSOwn();
    ZRUserPermissionData row = qorv::testing::guardedRecord<ZRUserPermissionData>();
    // The permission record nested in the row has a guard field of its own, which is set here
    // separately from the outer record.
    row.permission.guard = ZR_RECORD_GUARD;
    Messages m;
    // A "next" without a "first" returns 0 and posts nothing. The end of a real walk also returns
    // 0 but posts a code, so a caller can tell the two apart.
    EXPECT_EQ(0, ownerMgr().ZRRMgrGetNextPerm(&row));
    EXPECT_EQ(Codes{}, m.Codes());
    ZRRRule r = ruleKey("G", "T", "R");
    ASSERT_EQ(1, ownerMgr().ZRRMgrGetFirstRulePermission(&r, &row));
    // Starts at 1 because the "first" call has already delivered a row. The five are the owner's
    // Owner, Read and Update and PUBLIC's Read and Update.
    int rows = 1;
    while (ownerMgr().ZRRMgrGetNextRulePermission(&row)) ++rows;
    EXPECT_EQ(5, rows);
    EXPECT_EQ(Codes{zrr::E_NO_MORE_PERMISSIONS}, m.Codes());
    m.Clear();
    // Type 3 is neither the rule nor the subscription type. The number is refused even though the
    // pointer leads to a valid rule.
    ZRRComponent wrong{0, 3, &r};
    EXPECT_EQ(0, ownerMgr().ZRRMgrGetFirstPerm(&wrong, &row));
    EXPECT_EQ(Codes{zrr::E_INVALID_COMPONENT_TYPE}, m.Codes());
    m.Clear();

    // The type of the record chooses the overload, and with it what is walked: a ZRRRule walks the
    // owned rules, a ZRRSubs the owned subscriptions. Each ends with its own code.
    ZRRRule owned = qorv::testing::guardedRecord<ZRRRule>();
    EXPECT_EQ(0, ownerMgr().GetNextComponentOwnedByUser(&owned));
    EXPECT_EQ(Codes{}, m.Codes());
    ASSERT_EQ(1, ownerMgr().GetFirstComponentOwnedByUser(ownerName().c_str(), &owned));
    EXPECT_STREQ("R", owned.ruleName);
    ASSERT_EQ(1, ownerMgr().GetNextComponentOwnedByUser(&owned));
    EXPECT_STREQ("R2", owned.ruleName);
    EXPECT_EQ(0, ownerMgr().GetNextComponentOwnedByUser(&owned));
    EXPECT_EQ(Codes{zrr::E_NO_MORE_RULES}, m.Codes());
    m.Clear();
    ZRRSubs subs = qorv::testing::guardedRecord<ZRRSubs>();
    ASSERT_EQ(1, ownerMgr().GetFirstComponentOwnedByUser(ownerName().c_str(), &subs));
    EXPECT_STREQ("S", subs.subsName);
    EXPECT_EQ(0, ownerMgr().GetNextComponentOwnedByUser(&subs));
    EXPECT_EQ(Codes{zrr::E_NO_MORE_SUBS}, m.Codes());
    m.Clear();
    // A null owner name is an error with a code, unlike the silent 0 of a walk that was never
    // begun.
    EXPECT_EQ(0, ownerMgr().GetFirstComponentOwnedByUser(nullptr, &subs));
    EXPECT_EQ(Codes{zrr::E_INVALID_COMPONENT_OWNER}, m.Codes());
    // The hand-over through the facade.
    EXPECT_EQ(1, ownerMgr().ChangeOwnerForHisComponents(ownerName().c_str(), otherName().c_str(),
                                                        ZRR_COMPONENT_RULE, 1));
    // R2 is the second rule in the walk, so this shows that the hand-over goes past the first
    // component it finds.
    EXPECT_TRUE(rights(grantOf(4, "R2")).count(otherName() + "/Owner=Granted"));
}

// Callers judge a hand-over or a walk by the error state: the permission manager's reason must reach it,
// and a user who owns nothing must not look like a failure of the walk.
TEST_P(RmFacadeRightsTest, HandOverAndOwnedWalksPostThePermissionManagersReason) {
    registerRule("R");
    ASSERT_EQ(1, qorv::testing::makeParticipant(otherSession()));
    const std::string o = ownerName(), x = otherName();
    Messages m;
    // The error state outlives a call. It is cleared before each step so that GetErrorNo can
    // report nothing but the call under test.
    ZRClearError();
    // The owner's manager asks for the other user's rules to be handed to the owner. That is
    // refused for want of rights, and the error state and the posted message carry the same code.
    EXPECT_EQ(0, ownerMgr().ChangeOwnerForHisComponents(x.c_str(), o.c_str(), ZRR_COMPONENT_RULE, 1));
    EXPECT_EQ(ZRP_DB_NO_RIGHTS, ownerMgr().GetErrorNo());
    EXPECT_EQ(Codes{ZRP_DB_NO_RIGHTS}, m.Codes());
    ZRClearError();
    m.Clear();
    EXPECT_EQ(0,
              ownerMgr().ChangeOwnerForHisComponents(o.c_str(), nobodyName().c_str(), ZRR_COMPONENT_RULE, 1));
    // The exact code is left open here. What is required is that it is not 0 and that it is the
    // single code posted, so error state and message agree.
    EXPECT_NE(0, ownerMgr().GetErrorNo());
    EXPECT_EQ(Codes{ownerMgr().GetErrorNo()}, m.Codes());
    // The refused hand-over leaves R with its old owner.
    EXPECT_TRUE(rights(grantOf(4, "R")).count(o + "/Owner=Granted"));

    ZRClearError();
    m.Clear();
    ZRRRule rule = qorv::testing::guardedRecord<ZRRRule>();
    ZRRSubs subs = qorv::testing::guardedRecord<ZRRSubs>();
    // Two kinds of empty answer: the other user owns no rule, and the owner has a rule but no
    // subscription. Both return 0 with a clear error state and no message, unlike the read failure
    // below.
    EXPECT_EQ(0, ownerMgr().GetFirstComponentOwnedByUser(x.c_str(), &rule));
    EXPECT_EQ(0, ownerMgr().GetFirstComponentOwnedByUser(o.c_str(), &subs));
    EXPECT_EQ(0, ownerMgr().GetErrorNo());
    EXPECT_EQ(Codes{}, m.Codes());

    // With the table renamed, reading the permission list really fails. The same return value 0
    // must now come with a code, since the error state is all that separates a failure from "owns
    // nothing".
    ASSERT_LE(0, exec("ALTER TABLE ZR_PERMISSION_LIST RENAME TO ZR_PERMISSION_GONE"));
    EXPECT_EQ(0, ownerMgr().GetFirstComponentOwnedByUser(o.c_str(), &rule));
    EXPECT_EQ(ZRP_DB_LIST_READ, ownerMgr().GetErrorNo());
    EXPECT_EQ(Codes{ZRP_DB_LIST_READ}, m.Codes());
}

TEST_P(RmFacadeRightsTest, ChangeGuardLeavesNoSubscriptionWithoutOwner) {
    // Without this row a subscription cannot get its permission record, so the add fails after it
    // was asked for with valid data. Putting the row back further down makes the same call
    // succeed.
    ASSERT_EQ(1, exec("DELETE FROM ZR_NODE_MSTR WHERE ATTR_NAME = 'ZRDatabaseName'"));
    ZRRSubs key = subsKey("G", "T", "", "S");
    ZRRSubsData data = qorv::testing::subsData();
    {
        // Outside a transaction: all or nothing.
        Messages m;
        EXPECT_EQ(0, ownerMgr().ZRRMgrAddSubscription(&key, &data));
        // The failed add posts no message; a caller has the return value 0 to go by.
        EXPECT_EQ(Codes{}, m.Codes());
        EXPECT_EQ(0, countRows("ZRR_SUBN_LIST"));
    }
    {
        // Inside the caller's transaction too: the failed change is taken back there.
        ASSERT_EQ(1, ownerSession().beginTransaction());
        EXPECT_EQ(0, ownerMgr().ZRRMgrAddSubscription(&key, &data));
        // The facade undoes its own change but leaves the caller's transaction open, since ending
        // it is the caller's decision.
        EXPECT_TRUE(ownerSession().inTransaction());
        // Counted in the owner's session, because a row left behind in the open transaction would
        // be invisible to another session.
        EXPECT_EQ(0, qorv::testing::countRows(ownerSession(), "ZRR_SUBN_LIST"));
        ASSERT_EQ(1, ownerSession().rollbackTransaction());
        // The id cache lives in memory and takes no part in the rollback. It is emptied by hand so
        // that no id learned inside the transaction is used afterwards.
        ZRRResetIdCache(ZRRMgrSetInspector::store(ownerMgr()), ZRR_IDCACHE_ALL);
    }
    ASSERT_EQ(
        1,
        exec("INSERT INTO ZR_NODE_MSTR (ATTR_NAME, ATTR_VAL) VALUES ('ZRDatabaseName', 'QORVDefinitions')"));
    EXPECT_EQ(1, ownerMgr().ZRRMgrAddSubscription(&key, &data));
    int32_t appId = 0, msgId = 0, subsId = 0;
    // The null pair leaves the rule out of the look-up. The id must equal the stored one, which it
    // would not if an id from a failed attempt had been kept.
    ASSERT_EQ(1, ownerMgr().ZRRMgrGetIds("G", &appId, "T", &msgId, nullptr, nullptr, "S", &subsId));
    EXPECT_EQ(queryInt("SELECT SUBN_ID FROM ZRR_SUBN_LIST WHERE SUBN_NAME = 'S'"), subsId);
    // The subscription that was let through has a grant at level 5, so it has an owner.
    EXPECT_NE(0, grantOf(5, "S"));
}

TEST_P(RmFacadeRightsTest, RefusedChangesChangeNothing) {
    makeSOwn();
    ASSERT_EQ(1, qorv::testing::makeParticipant(otherSession()));
    const ZRRMgrSet& other = otherMgr();
    // The keys and values name things that exist in S, such as option 2 of action 1, which is
    // QUE_EXPIRY. A call below that got past the permission check would therefore have something
    // to work on.
    ZRRAction act = actionKey("G", "T", "", "S", "putqueue", "QUE_FORMAT");
    ZRRActionData value = actionData("Q2");
    ZRRActionUpdate actUpdate = qorv::testing::actionUpdate("newname");
    ZRROption opt = optionKey("G", "T", "", "S", "", 1, "QUE_EXPIRY");
    ZRROptionData optValue = optionData("20");
    ZRROptionUpdate optUpdate = qorv::testing::optionUpdate("QUE_EXPIRY", "30");
    ZRRSubs s = subsKey("G", "T", "", "S");
    ZRRSubsUpdate update = qorv::testing::subsUpdate("S", "", "x");
    int32_t number = 0;
    // Each call is wrapped with its name, so one loop can hold all of them to the same code, the
    // same parameters and the same unchanged snapshot, and a failure still says which call it was.
    const std::vector<std::pair<const char*, std::function<long()>>> calls = {
        {"UpdateSubscription", [&] { return other.ZRRMgrUpdateSubscription(&s, &update); }},
        {"AddAction", [&] { return other.ZRRMgrAddAction(&act, &value, &number); }},
        {"UpdateAction", [&] { return other.ZRRMgrUpdateAction(&act, &actUpdate, 1); }},
        {"ResequenceAction", [&] { return other.ZRRMgrResequenceAction(&act, 1, 2); }},
        {"DeleteAction", [&] { return other.ZRRMgrDeleteAction(&act, 1); }},
        {"AddOption", [&] { return other.ZRRMgrAddOption(&opt, &optValue); }},
        {"UpdateOption", [&] { return other.ZRRMgrUpdateOption(&opt, &optUpdate, 2); }},
        {"ResequenceOption", [&] { return other.ZRRMgrResequenceOption(&opt, 1, 2); }},
        {"DeleteOption", [&] { return other.ZRRMgrDeleteOption(&opt, 2); }},
    };
    const std::string before = snapshot();
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        Messages m;
        EXPECT_EQ(0, call());
        EXPECT_EQ(Codes{zrr::E_NO_UPDATE_PERMISSION}, rmperm::rulesCodes(m));
        // The message names application, message type and subscription, in this order.
        EXPECT_EQ((Strings{"G", "T", "S"}), params(m, zrr::E_NO_UPDATE_PERMISSION));
    }
    EXPECT_EQ(before, snapshot());
    ZRRActionReadData actRead = actionReadData();
    ZRROptionReadData optRead = optionReadData();
    ZRROption all = optionKey("G", "T", "", "S", "", 0);
    // Reading is a right apart from updating: the user refused above can still list actions and
    // options, until Read is denied to PUBLIC below.
    EXPECT_EQ(1, other.ZRRMgrGetFirstAction(&act, &actRead));
    EXPECT_EQ(1, other.ZRRMgrGetFirstOption(&all, &optRead));
    publicSubsRight("Read", "DenyAll");
    {
        Messages m;
        ZRRSubsData data = qorv::testing::subsData();
        EXPECT_EQ(0, other.ZRRMgrReadSubscription(&s, &data));
        EXPECT_EQ(0, other.ZRRMgrGetFirstAction(&act, &actRead));
        EXPECT_EQ(0, other.ZRRMgrGetFirstOption(&all, &optRead));
        // The option listing opened before the denial still had two options to give. The refused
        // "first" has dropped it, so "next" reports the end and hands out nothing from the old
        // list.
        EXPECT_EQ(0, other.ZRRMgrGetNextOption(&optRead));
        EXPECT_EQ((Codes{zrr::E_NO_READ_PERMISSION, zrr::E_NO_READ_PERMISSION, zrr::E_NO_READ_PERMISSION,
                         zrr::E_NO_MORE_OPTIONS}),
                  rmperm::rulesCodes(m));
    }
    {
        Messages m;
        // Counted on the other user's session, because that is the one these calls would use.
        const uint64_t statements = otherSession().statementCount();
        EXPECT_EQ(0, other.ZRRMgrAddAction(nullptr, &value, &number));
        EXPECT_EQ(0, other.ZRRMgrDeleteOption(nullptr, 1));
        EXPECT_EQ(statements, otherSession().statementCount());
        EXPECT_EQ((Codes{zrr::E_INVALID_ACTION, zrr::E_INVALID_OPTION}), m.Codes());
    }
}

TEST_P(RmFacadeRightsTest, NumbersAreHandedOnUnchanged) {
    const ZRRMgrSet& mgr = ownerMgr();
    // One change applied to a new subscription with actions 1:a1, 2:a2 and 3:a3, with the result
    // and the rows expected afterwards.
    struct Case {
        const char* name;
        std::function<long(const std::string&)> change;  // after actions a1 to a3
        long result;
        Strings after;
    };
    const Case cases[] = {
        {"move 1 to -1",
         [&](const std::string& s) {
             // The target -1 means the last place. a1 goes from 1 to 3, and a2 and a3 each move up
             // by one.
             ZRRAction a = actionKey("G", "T", "", s, "");
             return mgr.ZRRMgrResequenceAction(&a, 1, -1);
         },
         1,
         {"1:a2:1:default=default", "2:a3:1:default=default", "3:a1:1:default=default"}},
        {"move 3 to 1",
         [&](const std::string& s) {
             // Moving towards the front pushes the others back: a3 takes place 1, a1 becomes 2 and
             // a2 becomes 3.
             ZRRAction a = actionKey("G", "T", "", s, "");
             return mgr.ZRRMgrResequenceAction(&a, 3, 1);
         },
         1,
         {"1:a3:1:default=default", "2:a1:1:default=default", "3:a2:1:default=default"}},
        {"delete 4",
         [&](const std::string& s) {
             // There are three actions, so number 4 names none. The call must fail and leave the
             // numbering alone, and not fall back to the last action.
             ZRRAction a = actionKey("G", "T", "", s, "");
             return mgr.ZRRMgrDeleteAction(&a, 4);
         },
         0,
         {"1:a1:1:default=default", "2:a2:1:default=default", "3:a3:1:default=default"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a subscription of its own, N1 to N3, so that numbering starts at 1 again
        // and no case sees another's changes.
        const std::string name = "N" + std::to_string(++n);
        ASSERT_EQ(1, qorv::testing::makeSubscription(mgr, "G", "T", name));
        std::vector<int32_t> numbers;
        for (const char* act : {"a1", "a2", "a3"}) {
            // The empty option name makes each action carry the single row "default" = "default"
            // seen in the expected lists.
            ZRRAction a = actionKey("G", "T", "", name, act, "");
            ZRRActionData d = actionData("");
            int32_t number = 0;
            ASSERT_EQ(1, mgr.ZRRMgrAddAction(&a, &d, &number));
            numbers.push_back(number);
        }
        EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), numbers);
        Messages m;
        EXPECT_EQ(c.result, c.change(name));
        // The expected message follows from the expected result: a refused change names the
        // missing action number, a successful one posts nothing.
        EXPECT_EQ(c.result == 0 ? Codes{zrr::E_ACTION_ID_MISSING} : Codes{}, rmperm::rulesCodes(m));
        EXPECT_EQ(c.after, actions(name));
    }
    // Deleting option 1 makes the former option 2 the action's first.
    ASSERT_EQ(1, qorv::testing::makeSubscription(
                     mgr, "G", "T", "O", {{"putqueue", {{"QUE_FORMAT", "Q1"}, {"QUE_EXPIRY", "10"}}}}));
    ZRROption option = optionKey("G", "T", "", "O", "", 1);
    EXPECT_EQ(1, mgr.ZRRMgrDeleteOption(&option, 1));
    ZRRAction key = actionKey("G", "T", "", "O", "");
    ZRRActionReadData first = actionReadData();
    // The first row of action 1 now shows QUE_EXPIRY. The options close up after a deletion, while
    // the action keeps its number.
    ASSERT_EQ(1, mgr.ZRRMgrGetFirstAction(&key, &first));
    EXPECT_EQ("1 QUE_EXPIRY=10", std::to_string(first.actSeqNum) + " " + first.optName + "=" + first.optVal);
}

TEST_P(RmFacadeRightsTest, ListingsKeepTheirObjects) {
    makeSOwn();
    using namespace qorv::testing;
    // A second application with its own message type and subscription, so that the option-value
    // listing further down has a match outside G/T.
    ASSERT_EQ(1, insertRulesApp(session(), 2, "G2"));
    ASSERT_EQ(1, insertRulesMsgType(session(), 2, "T2"));
    ASSERT_EQ(1, insertRulesMsgLink(session(), 2, 2));
    ASSERT_EQ(1, makeSubscription(ownerMgr(), "G2", "T2", "S5", {{"putqueue", {{"QUE_FORMAT", "Q1"}}}}));
    const ZRRMgrSet& mgr = ownerMgr();
    // Action number 0 lists the options of all actions of the subscription; another number limits
    // the listing to that action.
    ZRROption all = optionKey("G", "T", "", "S", "", 0);
    ZRROptionReadData opt = optionReadData();
    Strings seen;
    Messages m;
    ASSERT_EQ(1, mgr.ZRRMgrGetFirstOption(&all, &opt));
    do {
        seen.push_back(std::to_string(opt.actSeqNum) + "," + std::to_string(opt.optSeqNum) + " " +
                       opt.optName);
    } while (mgr.ZRRMgrGetNextOption(&opt));
    EXPECT_EQ((Strings{"1,1 QUE_FORMAT", "1,2 QUE_EXPIRY", "2,1 default"}), seen);
    EXPECT_EQ(Codes{zrr::E_NO_MORE_OPTIONS}, m.Codes());
    // S has no action 9. After this failed "first", "next" reports the end of the listing and does
    // not go on with the one finished above.
    ZRROption none = optionKey("G", "T", "", "S", "", 9);
    EXPECT_EQ(0, mgr.ZRRMgrGetFirstOption(&none, &opt));
    m.Clear();
    EXPECT_EQ(0, mgr.ZRRMgrGetNextOption(&opt));
    EXPECT_EQ(Codes{zrr::E_NO_MORE_OPTIONS}, m.Codes());
    m.Clear();

    // Filled in by the walk, not read as a filter: the search is by action and option name across
    // applications, and this record tells where each value was found.
    ZRROption key = guardedRecord<ZRROption>();
    char act[] = "putqueue";
    char name[] = "QUE_FORMAT";
    seen.clear();
    ASSERT_EQ(1, mgr.ZRRMgrGetFirstOptionValue(act, name, &key, &opt));
    do {
        seen.push_back(std::string(key.appName) + "/" + key.msgName + "/" + key.subsName + " " +
                       std::to_string(key.actSeqNum) + " " + opt.optVal);
    } while (mgr.ZRRMgrGetNextOptionValue(&key, &opt));
    EXPECT_EQ((Strings{"G/T/S 1 Q1", "G2/T2/S5 1 Q1"}), seen);

    // A failed option-value listing takes the action list with the subscription object.
    ZRRAction actKey = actionKey("G", "T", "", "S", "");
    ZRRActionReadData actRead = actionReadData();
    // Opens an action listing that still has rows to give, so the silent 0 from "next" below is
    // due to the lost list and not to its end.
    ASSERT_EQ(1, mgr.ZRRMgrGetFirstAction(&actKey, &actRead));
    char nothing[] = "none";
    EXPECT_EQ(0, mgr.ZRRMgrGetFirstOptionValue(nothing, nothing, &key, &opt));
    m.Clear();
    // No message here: the action listing answers as if it had never been begun, while the
    // option-value listing below does post its end code.
    EXPECT_EQ(0, mgr.ZRRMgrGetNextAction(&actRead));
    EXPECT_EQ(Codes{}, m.Codes());
    EXPECT_EQ(0, mgr.ZRRMgrGetNextOptionValue(&key, &opt));
    EXPECT_EQ(Codes{zrr::E_NO_MORE_OPTIONS}, m.Codes());
    m.Clear();

    // Links S to rule 1, which is R, directly in the tables, so the walk over the rules using S
    // has exactly one to find.
    ASSERT_EQ(1, insertRulesSubsLink(session(), 1, 1, 1,
                                     queryInt("SELECT SUBN_ID FROM ZRR_SUBN_LIST WHERE SUBN_NAME = 'S'")));
    ZRRSubs s = subsKey("G", "T", "", "S");
    // The caller provides the buffer, and it must hold a full rule name.
    char rule[ZRR_NAME_SIZE];
    ASSERT_EQ(1, mgr.ZRRMgrGetFirstRuleUsingSubs(&s, rule));
    EXPECT_STREQ("R", rule);
    EXPECT_EQ(0, mgr.ZRRMgrGetNextRuleUsingSubs(rule));
    EXPECT_EQ(Codes{zrr::E_NO_MORE_RULES}, m.Codes());
    m.Clear();

    ZRROption format = optionKey("G", "T", "", "S", "", 1, "QUE_FORMAT");
    // Nine characters are too many for QUE_FORMAT. Action 1 already has that option, yet the code
    // is about the value, so the value is judged first.
    ZRROptionData longValue = optionData("ABCDEFGHI");
    EXPECT_EQ(0, mgr.ZRRMgrAddOption(&format, &longValue));
    EXPECT_EQ(Codes{zrr::E_PUTQUEUE_FORMAT}, rmperm::rulesCodes(m));
    m.Clear();
    // Switches on the check that refuses the unknown INPUT_FORMAT value below. The property stays
    // set on this manager for the rest of the test.
    EXPECT_EQ(1, mgr.ZRRMgrSetProperty("ValRefomatOpts", 1));
    ZRRAction reformat = actionKey("G", "T", "", "S", "reformat", "INPUT_FORMAT");
    ZRRActionData nope = actionData("NOPE");
    int32_t number = 0;
    EXPECT_EQ(0, mgr.ZRRMgrAddAction(&reformat, &nope, &number));
    EXPECT_EQ(Codes{zrr::E_REFORMAT_OPTION}, rmperm::rulesCodes(m));
    // An empty value is taken on add (as eight blanks) and refused on update.
    ZRROption expiry = optionKey("G", "T", "", "S", "", 2, "QUE_EXPIRY");
    ZRROptionData emptyValue = optionData("");
    m.Clear();
    EXPECT_EQ(1, mgr.ZRRMgrAddOption(&expiry, &emptyValue));
    // The store keeps a value of blanks as one blank.
    EXPECT_EQ("2:route:2:QUE_EXPIRY= ", actions("S").back());
    ZRROptionUpdate emptyUpdate = qorv::testing::optionUpdate("QUE_EXPIRY", "");
    EXPECT_EQ(0, mgr.ZRRMgrUpdateOption(&expiry, &emptyUpdate, 2));
    // The code speaks of the action although an option was updated; callers have to expect it for
    // an empty value.
    EXPECT_EQ(Codes{zrr::E_INVALID_ACTION}, rmperm::rulesCodes(m));
    // With an empty option name an action gets the option "default" = "default".
    ZRRAction plain = actionKey("G", "T", "", "S", "plain", "");
    ZRRActionData empty = actionData("");
    EXPECT_EQ(1, mgr.ZRRMgrAddAction(&plain, &empty, &number));
    // Number 3 follows directly on "route", so the refused "reformat" action used up no number.
    EXPECT_EQ(3, number);
    EXPECT_EQ("3:plain:1:default=default", actions("S").back());
}

TEST_P(RmFacadeRightsTest, SubscriptionLifeThroughTheFacade) {
    makeSOwn();
    ZRRSubs s = subsKey("G", "T", "", "S");
    ZRRSubsData data = qorv::testing::subsData();
    Messages m;
    // S is there already, so the second add is refused with a code of its own.
    EXPECT_EQ(0, ownerMgr().ZRRMgrAddSubscription(&s, &data));
    EXPECT_EQ(Codes{zrr::E_SUBS_IN_RULE_SET}, rmperm::rulesCodes(m));
    // A new one: its "not there yet" look-up is the answer wanted, and no error of the call.
    ZRClearError();
    m.Clear();
    ZRRSubs fresh = subsKey("G", "T", "", "S9");
    EXPECT_EQ(1, ownerMgr().ZRRMgrAddSubscription(&fresh, &data));
    EXPECT_EQ(0, ZRGetErrorNo()) << ZRGetErrorMessage();
    EXPECT_EQ(Codes{}, rmperm::rulesCodes(m));
    ASSERT_EQ(1, ownerMgr().ZRRMgrDeleteEntireSubscription(&fresh));
    // A subscription of a rule goes to the rule operations: R has no permission record, so the update
    // check on it refuses and nothing is made or linked.
    ZRRSubs ofRule = subsKey("G", "T", "R", "S7");
    m.Clear();
    EXPECT_EQ(0, ownerMgr().ZRRMgrAddSubscription(&ofRule, &data));
    EXPECT_EQ(0, countRows("ZRR_SUBN_MSTR"));
    ZRRSubsUpdate renamed = qorv::testing::subsUpdate("S2", "", "c");
    // After the rename the key s no longer names a subscription, so the calls below go through s2.
    EXPECT_EQ(1, ownerMgr().ZRRMgrUpdateSubscription(&s, &renamed));
    ZRRSubs s2 = subsKey("G", "T", "", "S2");
    ZRRSubsData read = qorv::testing::subsData();
    EXPECT_EQ(1, ownerMgr().ZRRMgrReadSubscription(&s2, &read));
    EXPECT_STREQ("c", read.comment);
    EXPECT_EQ(1, ownerMgr().ZRRMgrDuplicateSubscription(&s2, "S3"));
    // actions() leaves out the subscription name, so the two lists are equal exactly when numbers,
    // names and values were all copied.
    EXPECT_EQ(actions("S2"), actions("S3"));
    EXPECT_EQ(1, ownerMgr().ZRRMgrDeleteEntireSubscription(&s2));
    EXPECT_EQ(0, countRows("ZRR_SUBN_LIST", "SUBN_NAME = 'S2'"));
    // Deleting the subscription takes its grant along, so a later one of the same name does not
    // inherit the old owner.
    EXPECT_EQ(0, grantOf(5, "S2"));
    // The id cache forgot the deleted subscription.
    int32_t appId = 0, msgId = 0, subsId = 0;
    m.Clear();
    // G and T still exist, so the look-up gets as far as the subscription and fails there. An id
    // still cached for S2 would have made it succeed.
    EXPECT_EQ(0, ownerMgr().ZRRMgrGetIds("G", &appId, "T", &msgId, nullptr, nullptr, "S2", &subsId));
    EXPECT_EQ(Codes{zrr::E_SUBS_MISSING}, m.Codes());
}

// ---- ids and the writers' turn ----

// A library caller reads rule R, then another process replaces it (as an import's -O does: the rule
// comes back under a new id) before the caller adds an argument. The argument goes to the rule as it
// is now, or the change says why it cannot: it is never written under the id read before.
TEST_P(RmFacadeRightsTest, AnIdReadBeforeTheTurnIsNotUsedAfterAnotherProcessReplacedTheRow) {
    registerRule();
    struct Case {
        const char* name;
        // The caller's transaction, begun before the read; "" for none.
        const char* begin;
        // SQLite's BEGIN takes no isolation level, so that case is passed over there.
        bool postgresOnly;
    } cases[] = {
        {"no transaction of the caller's", "", false},
        {"a transaction begun by a statement", "BEGIN", false},
        {"a transaction begun by a statement, read committed", "BEGIN ISOLATION LEVEL READ COMMITTED", true},
    };
    // Differs from the id 1 that R was given in SetUp and goes up with each case, so an argument
    // written under an earlier id cannot pass for a correct one.
    int32_t nextId = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.postgresOnly && !isPostgres()) continue;
        // The cases share one database. An argument left by the previous case would spoil the
        // counts at the end.
        ASSERT_LE(0, exec("DELETE FROM ZRR_ARG"));
        const bool ownTransaction = c.begin[0] != '\0';
        if (ownTransaction) {
            ASSERT_LE(0, qorv::testing::exec(ownerSession(), c.begin));
        }
        const ZRRRule rule = ruleKey("G", "T", "R");
        ZRRRuleData read = qorv::testing::ruleData(0);
        // This read is what lets the caller's side learn R's present id: 1 in the first case, 7 in
        // the second.
        ASSERT_EQ(1, ownerMgr().ZRRMgrReadRule(&rule, &read));

        // The other process: its change is its own transaction with its own turn.
        {
            // A session of its own stands in for the other process. Its change is committed before
            // the argument is added, so the id read above is out of date by then.
            std::unique_ptr<ZRSesDBBase> other = db().openSession();
            ASSERT_EQ(1, other->beginTransaction());
            ASSERT_EQ(1, qorv::testing::exec(*other, "UPDATE ZRR_RULE SET RULE_ID = ? WHERE RULE_NAME = 'R'",
                                             {nextId}));
            ASSERT_EQ(1, other->commitTransaction());
        }
        // The id R has from now on, and the one the argument must carry: 7 in the first case, 8 in
        // the second.
        const int32_t now = nextId++;

        const ZRRArg key = qorv::testing::argKey("G", "T", "R");
        ZRRArgData amount = qorv::testing::argData("AMOUNT", 3, "100");
        Messages m;
        const long added = ownerMgr().ZRRMgrAddArgument(&key, &amount);
        if (ownTransaction && !isPostgres()) {
            // A deferred SQLite transaction cannot take the turn: the call says so and writes nothing.
            EXPECT_EQ(0, added);
            // The text is checked as well as the code, because it tells the caller how to begin a
            // transaction that can take the turn.
            const Strings said = params(m, zrr::E_DB_ERROR);
            ASSERT_FALSE(said.empty());
            EXPECT_NE(std::string::npos, said[0].find("BEGIN IMMEDIATE")) << said[0];
            EXPECT_EQ(0, qorv::testing::countRows(ownerSession(), "ZRR_ARG"));
            // The caller's transaction is still open after the refusal and has to be ended here,
            // or the next case would begin inside it.
            ASSERT_EQ(1, ownerSession().rollbackTransaction());
            continue;
        }
        EXPECT_EQ(1, added) << ZRGetErrorMessage();
        if (ownTransaction) {
            // The counts below run in a different session, which sees the new argument only once
            // it is committed.
            ASSERT_EQ(1, ownerSession().commitTransaction());
        }
        // Counted from both sides: one argument under the new id and none under another. The first
        // count alone would miss a second copy written under the old id.
        EXPECT_EQ(1, countRows("ZRR_ARG", "RULE_ID = ?", {now}));
        EXPECT_EQ(0, countRows("ZRR_ARG", "RULE_ID <> ?", {now}));
    }
}

}  // namespace
