// The permission class on both back ends with two real users: registration, paths, checks, walks,
// renames, owner changes and imported rows.
#include "zrrmperm.h"

#include <sstream>

#include "pvx26base/zrrefused.h"
#include "pvx26tools/zrqelf.h"
#include "rmpermkit.h"
#include "testing/dbfixture.h"
#include "zrrmsub.h"

using qorv::testing::guardedRecord;
using qorv::testing::Messages;
using qorv::testing::ruleKey;
using qorv::testing::subsKey;
using rmperm::params;
using rmperm::right;
using rmperm::userRight;
using Codes = std::vector<int>;
using Rights = std::set<std::string>;

namespace {

// The second member is the component type: 1 goes with a rule key, and the walk test below has 3
// refused. The component holds the address of the caller's key, so the key must outlive it. Taking
// a non-const reference keeps a temporary from being passed.
ZRRComponent component(ZRRRule& key) {
    return ZRRComponent{0, 1, &key};
}

// The helpers build their own ZRRMPerm on the owner's store and drop it on return. A test's own
// permission object therefore shares no walk or error state with them and learns of their changes
// only from what was stored.
class RmPermTest : public rmperm::PermStoresTest {
  protected:
    // R registered by OWNER at 5.6.
    void registerRule(const std::string& name = "R") {
        // An ASSERT in a void helper leaves only the helper. After a failed registration the
        // calling test still runs on, and its later expectations fail as a consequence of this
        // one.
        ZRRMPerm perm(ownerStore(), 5.6f);
        ZRRRule key = ruleKey("G", "T", name);
        ASSERT_EQ(1, perm.InitRulePermissions(&key));
    }
    void registerSubs(const std::string& name) {
        ZRRMPerm perm(ownerStore(), 5.6f);
        ZRRSubs key = subsKey("G", "T", "", name);
        ASSERT_EQ(1, perm.InitSubscriptionPermissions(&key));
    }
    // Sets one right of PUBLIC on a rule, acting as the owner. Tests call it between checks made
    // through another user's ZRRMPerm that is already open, so those checks must follow the new
    // value without that object being rebuilt.
    void publicRight(const char* name, const char* value, const std::string& ruleName = "R") {
        ZRRMPerm perm(ownerStore(), 5.6f);
        ZRRRule key = ruleKey("G", "T", ruleName);
        ZRRComponent c = component(key);
        ZRPermissionData p = right(name, value);
        ASSERT_EQ(1, perm.UpdatePublicPerm(&c, &p, 0));
    }
    // Tests read this before and after a group of calls; equal values mean that the owner's
    // session was sent no statement in between. The const_cast only lets this const method reach
    // ownerSession().
    uint64_t ownerStatements() const {
        return const_cast<RmPermTest*>(this)->ownerSession().statementCount();
    }
};
QORV_DB_TEST_BACKENDS(RmPermTest);

TEST_P(RmPermTest, RegistrationFollowsVersionAndProperty) {
    buildGT({"R", "R29", "R30", "RI"});
    struct Case {
        bool rule;
        std::string name;
        float version;
        bool ignore;
        bool publicOwns;
    };
    // Rules and subscriptions change over at different versions. A rule belongs to PUBLIC at 2.9
    // and to its creator from 3.0; a subscription still belongs to PUBLIC at 3.2 and to its
    // creator at 4.0. The two rows with ignore set show that IgnorePermissions outweighs the
    // version: at 5.6 PUBLIC owns the item all the same.
    const Case cases[] = {
        {true, "R", 5.6f, false, false},    {true, "R29", 2.9f, false, true},
        {true, "R30", 3.0f, false, false},  {false, "S32", 3.2f, false, true},
        {false, "S40", 4.0f, false, false}, {true, "RI", 5.6f, true, true},
        {false, "SI", 5.6f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The property is set before the permission object is built, so that object sees the value
        // of its own case from the start.
        m_ownerProps.IgnorePermissions = c.ignore ? 1 : 0;
        ZRRMPerm perm(ownerStore(), c.version);
        Messages m;
        if (c.rule) {
            ZRRRule key = ruleKey("G", "T", c.name);
            EXPECT_EQ(1, perm.InitRulePermissions(&key));
        } else {
            ZRRSubs key = subsKey("G", "T", "R", c.name);
            EXPECT_EQ(1, perm.InitSubscriptionPermissions(&key));
        }
        EXPECT_EQ(Codes{}, rmperm::rulesCodes(m));
        // The permission tables number the levels differently from the component types: a rule is
        // level 4 and a subscription level 5 here, while the same items are types 1 and 2 in a
        // ZRRComponent or an import. grantOf gives 0 when there is no record, hence the assertion
        // before the rights are read.
        const int32_t grant = grantOf(c.rule ? 4 : 5, c.name);
        ASSERT_NE(0, grant);
        EXPECT_EQ(c.publicOwns ? publicOwned() : ownedBy(ownerName()), rights(grant));
    }
    m_ownerProps.IgnorePermissions = 0;
    // The path of a rule: the rule, its message type, its group and this database's node.
    EXPECT_EQ("4:R,3:T,2:G,1:QORVDefinitions", pathOf(grantOf(4, "R")));
    // The key of S32 named rule R, yet the path goes from the subscription straight to the message
    // type. The rule is not a level of a subscription's path.
    EXPECT_EQ("5:S32,3:T,2:G,1:QORVDefinitions", pathOf(grantOf(5, "S32")));
}

TEST_P(RmPermTest, RuleOfEveryoneIsUpdatedAndDeletedByAnyone) {
    buildGT();
    // With permissions ignored, the registration that follows makes PUBLIC the owner. The second
    // user is not joined to anything here, so both answers below can only come from the ownership
    // of PUBLIC.
    m_ownerProps.IgnorePermissions = 1;
    registerRule();
    ZRRMPerm other(otherStore(), 5.6f);
    ZRRRule key = ruleKey("G", "T", "R");
    // Starting at -1 tells an answer of 0 or 1 from a variable the call left untouched. The other
    // checks in these tests do the same.
    int allowed = -1, grant = 0;
    EXPECT_EQ(1, other.OkToUpdateRule(&key, &allowed));
    EXPECT_EQ(1, allowed);
    EXPECT_EQ(1, other.OkToDeleteRule(&key, &grant, &allowed));
    EXPECT_EQ(1, allowed);
    EXPECT_EQ(grantOf(4, "R"), grant);
}

TEST_P(RmPermTest, WithoutNodeNameNoPathIsMade) {
    buildGT();
    // The node name is the top level of a record's path. Expecting exactly one deleted row proves
    // that the name was there and is now gone.
    ASSERT_EQ(1, exec("DELETE FROM ZR_NODE_MSTR WHERE ATTR_NAME = 'ZRDatabaseName'"));
    ZRRMPerm perm(ownerStore(), 5.6f);
    ZRRRule key = ruleKey("G", "T", "R");
    ZRRSubs skey = subsKey("G", "T", "", "S");
    Messages m;
    int allowed = -1;
    EXPECT_EQ(0, perm.InitRulePermissions(&key));
    EXPECT_EQ(0, perm.InitSubscriptionPermissions(&skey));
    EXPECT_EQ(0, perm.OkToUpdateRule(&key, &allowed));
    // The calls fail without posting anything, so a caller has only the return value to go by. The
    // count after it shows that no part of a path was left behind.
    EXPECT_EQ(Codes{}, m.Codes());
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT"));
}

TEST_P(RmPermTest, NodeNameComesFromTheItemsOwnDatabase) {
    buildGT();
    registerRule();
    std::string why;
    auto second = qorv::testing::TestDatabase::create(GetParam(), true, &why);
    ASSERT_NE(nullptr, second) << why;
    ZRSesDBBase& s2 = second->session();
    // Both databases would otherwise carry the same node name, and the counts at the end could not
    // tell which one the name was read from.
    ASSERT_EQ(1, qorv::testing::exec(s2,
                                     "UPDATE ZR_NODE_MSTR SET ATTR_VAL = 'OTHERDB' WHERE ATTR_NAME = "
                                     "'ZRDatabaseName'"));
    ZRRProperties props{};
    std::unique_ptr<ZRRMVDb> store(CreateDB(&s2, &props));
    {
        // The block ends the permission object before the store it was built on is released.
        ZRRMPerm perm(store.get(), 5.6f);
        ZRRRule key = ruleKey("G", "T", "R");
        ASSERT_EQ(1, perm.InitRulePermissions(&key));
    }
    EXPECT_EQ(1, qorv::testing::queryInt(s2,
                                         "SELECT COUNT(*) FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = 1 AND "
                                         "CMPNT_KEY = 'OTHERDB'"));
    // The first database keeps its single node row under its own name, so registering in the
    // second one neither wrote here nor reused this name.
    EXPECT_EQ(1, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 1 AND CMPNT_KEY = 'QORVDefinitions'"));
    store.reset();
}

// A check has two results to read. A return of 1 means it was answered, and allowed holds the
// answer; a return of 0 means it could not be answered, with or without a posted code. The test
// moves one rule through several states of PUBLIC's rights and reads both results after each
// change.
TEST_P(RmPermTest, ChecksAnswerByRightAndOwnership) {
    buildGT({"R", "R2"});
    registerRule();
    ZRRRule key = ruleKey("G", "T", "R");
    const int32_t grant = grantOf(4, "R");
    {
        ZRRMPerm perm(ownerStore(), 5.6f);
        int allowed = -1, grantId = 0;
        EXPECT_EQ(1, perm.OkToRead(&key, &allowed));
        EXPECT_EQ(1, allowed);
        allowed = -1;
        EXPECT_EQ(1, perm.OkToUpdateRule(&key, &allowed));
        EXPECT_EQ(1, allowed);
        allowed = -1;
        EXPECT_EQ(1, perm.OkToDeleteRule(&key, &grantId, &allowed));
        EXPECT_EQ(1, allowed);
        EXPECT_EQ(grant, grantId);
    }
    // This one object lives through all the changes below, which are made on the owner's store.
    // Its answers must come from the current rows and not from what it found at its first check.
    ZRRMPerm other(otherStore(), 5.6f);
    {
        // Not a participant, and "PUBLIC" may not update.
        Messages m;
        int allowed = -1;
        EXPECT_EQ(0, other.OkToUpdateRule(&key, &allowed));
        EXPECT_EQ(Codes{zrr::E_NO_UPDATE_PERMISSION}, rmperm::rulesCodes(m));
        EXPECT_EQ((std::vector<std::string>{"G", "T", "R"}), params(m, zrr::E_NO_UPDATE_PERMISSION));
    }
    publicRight("Update", "Granted");
    {
        int allowed = -1;
        EXPECT_EQ(1, other.OkToUpdateRule(&key, &allowed));
        EXPECT_EQ(1, allowed);
    }
    publicRight("Update", "DenyAll");
    // Joining changes the form of the refusal. Before it, a denied update returned 0 with
    // E_NO_UPDATE_PERMISSION; after it, the same denial returns 1 with allowed set to 0 and posts
    // no rules code.
    otherJoins();
    {
        Messages m;
        int allowed = -1, grantId = 0;
        EXPECT_EQ(1, other.OkToUpdateRule(&key, &allowed));
        EXPECT_EQ(0, allowed);
        // The delete check depends on the update right: while Update is denied it returns 0 and
        // posts no rules code, although the update check just above was answered with 1.
        EXPECT_EQ(0, other.OkToDeleteRule(&key, &grantId, &allowed));
        EXPECT_EQ(Codes{}, rmperm::rulesCodes(m));
    }
    publicRight("Update", "Granted");
    {
        // With Update granted the delete check gets through and returns 1 with the grant id, but
        // allowed is 0, because this user does not own the rule. The right to update does not
        // bring the right to delete.
        int allowed = -1, grantId = 0;
        EXPECT_EQ(1, other.OkToDeleteRule(&key, &grantId, &allowed));
        EXPECT_EQ(0, allowed);
        EXPECT_EQ(grant, grantId);
    }
    publicRight("Read", "DenyAll");
    {
        int allowed = -1;
        EXPECT_EQ(1, other.OkToRead(&key, &allowed));
        EXPECT_EQ(0, allowed);
    }
    struct Missing {
        const char* rule;
        Codes codes;
    };
    // R2 exists without a permission record; "Q" does not exist at all.
    for (const Missing& c : {Missing{"R2", {}}, Missing{"Q", {zrr::E_RULE_MISSING}}}) {
        SCOPED_TRACE(c.rule);
        ZRRRule missing = ruleKey("G", "T", c.rule);
        Messages m;
        int allowed = -1;
        EXPECT_EQ(0, other.OkToUpdateRule(&missing, &allowed));
        EXPECT_EQ(c.codes, rmperm::rulesCodes(m));
    }
    Messages m;
    int allowed = -1;
    // The same null key is posted under a different code for a rule and for a subscription, and
    // m.Codes() compares the order as well.
    EXPECT_EQ(0, other.OkToUpdateRule(nullptr, &allowed));
    EXPECT_EQ(0, other.OkToUpdateSubscription(nullptr, &allowed));
    EXPECT_EQ((Codes{zrr::E_INVALID_RULE, zrr::E_INVALID_SUBS}), m.Codes());
}

// Read is denied here just as in the test above, but without otherJoins(). The check therefore
// returns 0 and posts a code, where the joined user got 1 with allowed set to 0.
TEST_P(RmPermTest, ReadCheckFailurePostsReadCode) {
    buildGT();
    registerRule();
    publicRight("Read", "DenyAll");
    ZRRMPerm other(otherStore(), 5.6f);
    ZRRRule key = ruleKey("G", "T", "R");
    Messages m;
    int allowed = -1;
    EXPECT_EQ(0, other.OkToRead(&key, &allowed));
    EXPECT_EQ(Codes{zrr::E_NO_READ_PERMISSION}, rmperm::rulesCodes(m));
}

TEST_P(RmPermTest, PermissionWalkGoesByParticipantAndAttribute) {
    buildGT({"R1", "R2"});
    registerRule("R1");
    ZRRMPerm perm(ownerStore(), 5.6f);
    ZRRRule key = ruleKey("G", "T", "R1");
    ZRRComponent c = component(key);
    ZRUserPermissionData row = guardedRecord<ZRUserPermissionData>();
    // The nested permission record has a guard member of its own, which is set here in addition to
    // what guardedRecord prepares.
    row.permission.guard = ZR_RECORD_GUARD;
    std::vector<std::string> seen;
    Messages m;
    ASSERT_EQ(1, perm.GetFirstPermission(&c, &row));
    // GetFirstPermission has already filled the row, so the row is taken before the next one is
    // asked for. The walk ends on the first 0 from GetNextPermission.
    do {
        seen.push_back(std::string(row.participantName) + "/" + row.permission.attrName + "=" +
                       row.permission.attrValue);
    } while (perm.GetNextPermission(&row));
    const std::string o = ownerName();
    EXPECT_EQ((std::vector<std::string>{"PUBLIC/Read=Granted", "PUBLIC/Update=DenyAll", o + "/Owner=Granted",
                                        o + "/Read=Granted", o + "/Update=Granted"}),
              seen);
    EXPECT_EQ(0, perm.GetNextPermission(&row));
    EXPECT_EQ(0, perm.GetNextPermission(&row));
    // Three codes for two visible calls: the call that ended the loop posted the first. Asking
    // again past the end repeats the code and does not restart the walk.
    EXPECT_EQ((Codes{zrr::E_NO_MORE_PERMISSIONS, zrr::E_NO_MORE_PERMISSIONS, zrr::E_NO_MORE_PERMISSIONS}),
              m.Codes());
    m.Clear();

    ZRRMPerm fresh(ownerStore(), 5.6f);
    // GetNextPermission fails in three ways, depending on what came before: E_NO_MORE_PERMISSIONS
    // after a walk that ran out, E_PERMISSION_LIST when no walk was begun, and no code at all
    // after a first call that failed.
    EXPECT_EQ(0, fresh.GetNextPermission(&row));
    EXPECT_EQ(Codes{zrr::E_PERMISSION_LIST}, m.Codes());
    m.Clear();
    // A rule without a record: the first fails, and the next posts nothing.
    ZRRRule bare = ruleKey("G", "T", "R2");
    ZRRComponent cb = component(bare);
    EXPECT_EQ(0, fresh.GetFirstPermission(&cb, &row));
    m.Clear();
    EXPECT_EQ(0, fresh.GetNextPermission(&row));
    EXPECT_EQ(Codes{}, m.Codes());
    // The key is valid and has a record; only the type is wrong, so the code must come from the
    // type check.
    ZRRComponent wrong{0, 3, &key};
    EXPECT_EQ(0, fresh.GetFirstPermission(&wrong, &row));
    EXPECT_EQ(Codes{zrr::E_INVALID_COMPONENT_TYPE}, m.Codes());
}

TEST_P(RmPermTest, OwnedComponentWalks) {
    buildGT({"R1", "R2"});
    registerRule("R1");
    registerRule("R2");
    registerSubs("S");
    ZRRMPerm perm(ownerStore(), 5.6f);
    const std::string o = ownerName();
    ZRRRule r = guardedRecord<ZRRRule>();
    // The type of the record pointer selects the walk: a ZRRRule pointer goes through rules and a
    // ZRRSubs pointer through subscriptions. One permission object serves both here, one after the
    // other, with separate end codes.
    ASSERT_EQ(1, perm.GetFirstComponentOwnedByUser(o.c_str(), &r));
    EXPECT_EQ("G/T/R1", std::string(r.appName) + "/" + r.msgName + "/" + r.ruleName);
    ASSERT_EQ(1, perm.GetNextComponentOwnedByUser(&r));
    EXPECT_EQ("G/T/R2", std::string(r.appName) + "/" + r.msgName + "/" + r.ruleName);
    Messages m;
    EXPECT_EQ(0, perm.GetNextComponentOwnedByUser(&r));
    EXPECT_EQ(Codes{zrr::E_NO_MORE_RULES}, m.Codes());
    m.Clear();
    ZRRSubs s = guardedRecord<ZRRSubs>();
    // The walk fills group, message type and subscription name but leaves ruleName as the caller
    // set it. The marker must still be there in the joined string below.
    qorv::testing::fillName(s.ruleName, "kept");
    ASSERT_EQ(1, perm.GetFirstComponentOwnedByUser(o.c_str(), &s));
    EXPECT_EQ("G/T/kept/S", std::string(s.appName) + "/" + s.msgName + "/" + s.ruleName + "/" + s.subsName);
    EXPECT_EQ(0, perm.GetNextComponentOwnedByUser(&s));
    EXPECT_EQ(Codes{zrr::E_NO_MORE_SUBS}, m.Codes());
    m.Clear();
    // A user who owns nothing: no end code.
    EXPECT_EQ(0, perm.GetFirstComponentOwnedByUser(otherName().c_str(), &r));
    EXPECT_EQ(Codes{}, rmperm::rulesCodes(m));
    EXPECT_EQ(0, perm.GetFirstComponentOwnedByUser(nullptr, &r));
    // The cast picks the overload, since a bare nullptr would fit the ZRRRule and the ZRRSubs
    // version equally well.
    EXPECT_EQ(0, perm.GetFirstComponentOwnedByUser(o.c_str(), static_cast<ZRRRule*>(nullptr)));
    EXPECT_EQ((Codes{zrr::E_INVALID_COMPONENT_OWNER, zrr::E_INVALID_COMPONENT_OWNER}), rmperm::rulesCodes(m));
    m.Clear();
    ZRRMPerm fresh(ownerStore(), 5.6f);
    // The record still holds a rule from the earlier walk, but that does not count: the position
    // belongs to the permission object, and this one has begun no walk.
    EXPECT_EQ(0, fresh.GetNextComponentOwnedByUser(&r));
    EXPECT_EQ(0, fresh.GetNextComponentOwnedByUser(&s));
    EXPECT_EQ((Codes{zrr::E_RULE_LIST, zrr::E_SUBS_LIST}), m.Codes());
}

TEST_P(RmPermTest, RenamesOfGroupsAndMessageTypes) {
    buildGT({"R"});
    registerRule();
    registerSubs("S");
    // Taken while only one record ends in R. Once the rule of the same name is registered under
    // G2, the name alone would no longer tell the two apart.
    const int32_t rg = grantOf(4, "R");
    ASSERT_EQ(1, qorv::testing::insertRulesApp(session(), 2, "G2"));
    // Links the same message type T to the second group. There are then three records with T in
    // their path: R and S under G, and R under G2.
    ASSERT_EQ(1, qorv::testing::insertRulesMsgLink(session(), 2, 1));
    {
        ZRRMPerm perm(ownerStore(), 5.6f);
        ZRRRule key = ruleKey("G2", "T", "R");
        ASSERT_EQ(1, perm.InitRulePermissions(&key));
    }
    ZRRMPerm perm(ownerStore(), 5.6f);
    Messages m;
    // Counted after the permission object is built, so the comparison covers only the three
    // refused calls.
    const uint64_t before = ownerStatements();
    EXPECT_EQ(0, perm.UpdateAllComponentsName("T", "T9", 5));
    EXPECT_EQ(0, perm.UpdateAllComponentsName(nullptr, "T9", 4));
    EXPECT_EQ(0, perm.UpdateAllComponentsNameInGroup("T", "T9", "G", 5, 6));
    EXPECT_EQ(before, ownerStatements());
    // Three calls post four codes, so a single refused call can post more than one. A null name is
    // reported as an invalid component type too.
    EXPECT_EQ((Codes{zrr::E_INVALID_COMPONENT_TYPE, zrr::E_INVALID_COMPONENT_TYPE,
                     zrr::E_INVALID_COMPONENT_TYPE, zrr::E_INVALID_COMPONENT_TYPE}),
              m.Codes());
    // The message type only in the records under G.
    EXPECT_EQ(1, perm.UpdateAllComponentsNameInGroup("T", "T9", "G", 4, 3));
    // The type arguments run one above the levels in the table: 4 names the message type, stored
    // at level 3, and 3 names the group, stored at level 2. Of the three records with T, the two
    // under G change and the one under G2 stays.
    EXPECT_EQ(2, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 3 AND CMPNT_KEY = 'T9'"));
    EXPECT_EQ(1, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 3 AND CMPNT_KEY = 'T'"));
    EXPECT_EQ(1,
              queryInt("SELECT COUNT(*) FROM ZR_CMPNT_GRANT WHERE GRANT_ID = ? AND CMPNT_KEY = 'T9'", {rg}));
    // The group in the records of rules and subscriptions alike.
    EXPECT_EQ(1, perm.UpdateAllComponentsName("G", "G9", 3));
    // Two records had G. The third has G2 and must not be touched, so the old name is matched
    // whole and not as a beginning.
    EXPECT_EQ(2, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 2 AND CMPNT_KEY = 'G9'"));
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 2 AND CMPNT_KEY = 'G'"));
}

TEST_P(RmPermTest, RenameOfRuleFollowsTheItem) {
    // R9 is set up as a rule from the start, because the rename touches only the permission
    // record. The check made later under the new name needs a rule to find; without one it would
    // fail whatever the rename had done.
    buildGT({"R", "R9"});
    registerRule();
    ZRRMPerm perm(ownerStore(), 5.6f);
    ZRRRule key = ruleKey("G", "T", "R");
    Messages m;
    EXPECT_EQ(0, perm.UpdateRuleComponent(&key, nullptr));
    EXPECT_EQ(Codes{zrr::E_INVALID_COMPONENT}, m.Codes());
    EXPECT_EQ(1, perm.UpdateRuleComponent(&key, "R9"));
    ZRRRule renamed = ruleKey("G", "T", "R9");
    int allowed = -1;
    EXPECT_EQ(1, perm.OkToUpdateRule(&renamed, &allowed));
    EXPECT_EQ(1, allowed);
    EXPECT_EQ(0, grantOf(4, "R"));
}

TEST_P(RmPermTest, HandOverOfAUsersComponents) {
    buildGT({"R1", "R2"});
    registerRule("R1");
    registerRule("R2");
    ZRRMPerm perm(ownerStore(), 5.6f);
    const std::string before = snapshot();
    Messages m;
    // None of these types can be handed over. The snapshot taken before the loop must still match
    // after it, so a refused type changes no row.
    for (int type : {23, 30, 0, 3, 39}) {
        EXPECT_EQ(0, perm.ChangeOwnerForHisComponents(ownerName().c_str(), otherName().c_str(),
                                                      static_cast<ZRRComponentTypes>(type), 1));
    }
    EXPECT_EQ(0, perm.ChangeOwnerForHisComponents(nullptr, otherName().c_str(),
                                                  static_cast<ZRRComponentTypes>(1), 1));
    const int32_t t = zrr::E_INVALID_COMPONENT_TYPE;
    EXPECT_EQ((Codes{t, t, t, t, t, zrr::E_INVALID_CHANGE_OWNER}), m.Codes());
    EXPECT_EQ(before, snapshot());
    EXPECT_EQ(1, perm.ChangeOwnerForHisComponents(ownerName().c_str(), otherName().c_str(),
                                                  static_cast<ZRRComponentTypes>(1), 1));
    const std::string x = otherName();
    for (const char* name : {"R1", "R2"}) {
        // The new owner gets Owner, Read and Update, and the former owner keeps Read alone. The
        // two direct ways below differ: ChangeOwner with 0 leaves the former owner nothing, while
        // SwitchOwner moves only the Owner row.
        EXPECT_EQ((Rights{x + "/Owner=Granted", x + "/Read=Granted", x + "/Update=Granted",
                          "PUBLIC/Read=Granted", "PUBLIC/Update=DenyAll", ownerName() + "/Read=Granted"}),
                  rights(grantOf(4, name)))
            << name;
    }
}

TEST_P(RmPermTest, OwnerOperations) {
    buildGT();
    registerRule();
    otherJoins();
    ZRRRule key = ruleKey("G", "T", "R");
    ZRRComponent c = component(key);
    const int32_t grant = grantOf(4, "R");
    // Not const, because x.data() has to give the writable char pointer that the owner calls are
    // passed.
    std::string x = otherName();
    {
        // Not the owner: every owner change is refused by the permission manager.
        Messages m;
        ZRRMPerm other(otherStore(), 5.6f);
        const std::string before = snapshot();
        ZRPermissionData update = right("Update", "Granted");
        EXPECT_EQ(0, other.ChangeOwner(&c, x.data(), 0));
        // The reason is read from the permission object's own error, which is asked after each
        // call because the next one may replace it.
        EXPECT_EQ(ZRP_API_NO_PERMISSION, other.GetPermError()->GetErrorNo());
        EXPECT_EQ(0, other.SwitchOwner(&c, x.data()));
        EXPECT_EQ(ZRP_API_NO_PERMISSION, other.GetPermError()->GetErrorNo());
        EXPECT_EQ(0, other.UpdateOwnerPerm(&c, &update, 0));
        EXPECT_EQ(ZRP_API_NO_PERMISSION, other.GetPermError()->GetErrorNo());
        EXPECT_EQ(before, snapshot());
    }
    ZRRMPerm perm(ownerStore(), 5.6f);
    {
        // Unknown users fail every time, posted in the permission library's set.
        Messages m;
        ZRUserPermissionData nobody = userRight(nobodyName(), "Update", "Granted");
        // Made twice on purpose: the second call must look the user up and fail again, with its
        // own message, and not pass because the name was met before.
        EXPECT_EQ(0, perm.UpdateUserPerm(&c, &nobody, 0));
        EXPECT_EQ(0, perm.UpdateUserPerm(&c, &nobody, 0));
        ASSERT_EQ(2u, m.Count());
        EXPECT_EQ("ZRPError", m.Records()[0]->GetLogName());
        EXPECT_EQ((Codes{ZRP_DB_USER_UNKNOWN, ZRP_DB_USER_UNKNOWN}), m.Codes());
    }
    {
        // Null arguments are refused before anything is asked.
        Messages m;
        const uint64_t before = ownerStatements();
        ZRPermissionData update = right("Update", "Granted");
        ZRUserPermissionData user = userRight(x, "Update", "Granted");
        EXPECT_EQ(0, perm.UpdateOwnerPerm(nullptr, &update, 0));
        EXPECT_EQ(0, perm.UpdateOwnerPerm(&c, nullptr, 0));
        EXPECT_EQ(0, perm.UpdatePublicPerm(nullptr, &update, 0));
        EXPECT_EQ(0, perm.UpdatePublicPerm(&c, nullptr, 0));
        EXPECT_EQ(0, perm.UpdateUserPerm(nullptr, &user, 0));
        EXPECT_EQ(0, perm.UpdateUserPerm(&c, nullptr, 0));
        EXPECT_EQ(0, perm.SwitchOwner(nullptr, x.data()));
        EXPECT_EQ(0, perm.ChangeOwner(nullptr, x.data(), 0));
        EXPECT_EQ(0, perm.ChangeOwner(&c, nullptr, 0));
        EXPECT_EQ(before, ownerStatements());
        // The codes stand in the order of the nine calls. SwitchOwner reports a null component as
        // E_INVALID_COMPONENT, whereas ChangeOwner uses E_INVALID_CHANGE_OWNER for a null
        // component and a null name alike.
        EXPECT_EQ((Codes{zrr::E_INVALID_COMPONENT, zrr::E_INVALID_COMPONENT, zrr::E_INVALID_COMPONENT,
                         zrr::E_INVALID_COMPONENT, zrr::E_INVALID_COMPONENT, zrr::E_INVALID_COMPONENT,
                         zrr::E_INVALID_COMPONENT, zrr::E_INVALID_CHANGE_OWNER, zrr::E_INVALID_CHANGE_OWNER}),
                  m.Codes());
    }
    // Comes last because it gives the rule away; the blocks above need the first user as owner.
    // Only the Owner row moves: the new owner gets no Read or Update row, and the former owner
    // keeps both.
    EXPECT_EQ(1, perm.SwitchOwner(&c, x.data()));
    const std::string o = ownerName();
    EXPECT_EQ((Rights{x + "/Owner=Granted", o + "/Read=Granted", o + "/Update=Granted", "PUBLIC/Read=Granted",
                      "PUBLIC/Update=DenyAll"}),
              rights(grant));
}

TEST_P(RmPermTest, ChangeOwnerHandsOnEveryRow) {
    buildGT();
    registerRule();
    ZRRRule key = ruleKey("G", "T", "R");
    ZRRComponent c = component(key);
    ZRRMPerm perm(ownerStore(), 5.6f);
    std::string x = otherName();
    EXPECT_EQ(1, perm.ChangeOwner(&c, x.data(), 0));
    // The result is the same set a fresh registration by the new owner would give, so no row of
    // the former owner remains.
    EXPECT_EQ(ownedBy(x), rights(grantOf(4, "R")));
}

// Rows of an export file, each a record of fields placed after its code.
std::string record(const std::vector<std::string>& fields) {
    std::ostringstream out;
    // EXPECT and not ASSERT, since a failing ASSERT returns without a value and cannot be used in
    // a function that returns a string.
    for (const std::string& f : fields) EXPECT_EQ(1, ZREncodeQELF(out, f.c_str(), ","));
    return out.str();
}

TEST_P(RmPermTest, ImportedRows) {
    buildGT();
    ASSERT_EQ(1, qorv::testing::insertRulesApp(session(), 2, "VELDRA_FORMATTER"));
    ASSERT_EQ(1, qorv::testing::insertRulesMsgLink(session(), 2, 1));
    {
        // Adding through ZRRMSub also makes the permission record, which the rows for S and S9
        // rely on. S2 goes through the store directly and so gets none.
        ZRRMSub sub(ownerStore(), 5.6f);
        for (const auto& [app, name] : {std::pair{"G", "S"}, std::pair{"VELDRA_FORMATTER", "S9"}}) {
            ZRRSubs key = subsKey(app, "T", "", name);
            ZRRSubsData data = guardedRecord<ZRRSubsData>();
            ASSERT_EQ(1, sub.AddSubscription(&key, &data)) << name;
        }
        // S2 exists without a permission record.
        ZRRSubs s2 = subsKey("G", "T", "", "S2");
        ZRRSubsData data = guardedRecord<ZRRSubsData>();
        ASSERT_EQ(1, ownerStore()->AddSubscription(&s2, &data));
    }
    const std::string x = otherName();
    const std::string nobody = nobodyName();
    // One character over each limit: names may have 120 characters and values 32, as the expected
    // messages say. The row at the end of the test tries a name of exactly 120.
    const std::string g121(121, 'g');
    const std::string v33(33, 'v');
    const int32_t s = grantOf(5, "S");
    // A result of 1 does not mean that the row was applied. An unknown owner, an unknown user and
    // a subscription without a record all return 1 and change nothing, so that an import can go
    // on; changes tells them from the rows that took effect. A malformed row or a wrong type
    // returns 0.
    struct Case {
        std::string name;
        std::string fields;
        int type;
        long result;
        Codes codes;  // of the rules manager's set
        bool changes;
        std::string err = "";  // written to standard error
        int permCode = 0;      // posted in the permission library's set
    };
    const std::string longGroup =
        "\nString: " + g121 + "\n  Its size: 121 is longer than allocated size: 120\n";
    const std::string longValue = "\nString: " + v33 + "\n  Its size: 33 is longer than allocated size: 32\n";
    const Codes refused{zrr::E_PERMISSION_IMPORT};
    // clang-format off
    const Case cases[] = {
        {"group too long", record({g121, "T", "", "S", x, "Update", "Granted"}), 2, 0, refused, false, longGroup},
        {"value too long", record({"G", "T", "", "S", x, "Update", v33}), 2, 0, refused, false, longValue},
        {"six fields", record({"G", "T", "", "S", x, "Update"}), 2, 0, refused, false},
        {"unknown owner", record({"G", "T", "", "S", nobody, "Owner", "Granted"}), 2, 1, {}, false},
        {"unknown user", record({"G", "T", "", "S", nobody, "Update", "Granted"}), 2, 1, {}, false, "",
         ZRP_DB_USER_UNKNOWN},
        {"no record", record({"G", "T", "", "S2", "PUBLIC", "Update", "Granted"}), 2, 1, {}, false},
        {"type 3", record({"G", "T", "", "S", x, "Update", "Granted"}), 3, 0, {zrr::E_INVALID_COMPONENT_TYPE}, false},
        {"user", record({"G", "T", "", "S", x, "Update", "Granted"}), 2, 1, {}, true},
        {"legacy group", record({"ZabKAV_FORMATTER", "T", "", "S9", x, "Update", "Granted"}), 2, 1, {}, true},
    };
    // clang-format on
    ZRRMPerm perm(ownerStore(), 5.6f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = snapshot();
        // The import takes the address of a writable cursor, so each case gets its own copy of the
        // text and a new cursor at its start.
        std::string text = c.fields;
        char* cursor = text.data();
        char separator[] = ",";
        Messages m;
        // The message about an overlong field goes to standard error and not to the posted
        // messages, so it has to be captured around the call.
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.result,
                  perm.ImportPermission(&cursor, separator, static_cast<ZRRComponentTypes>(c.type)));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.codes, rmperm::rulesCodes(m));
        EXPECT_EQ(c.changes, before != snapshot());
        EXPECT_EQ(c.err, err);
        // rulesCodes leaves out the permission library's messages, so the unknown user's code is
        // looked for separately. Zero in the table means that no such code is asked for.
        EXPECT_TRUE(c.permCode == 0 || m.Has(c.permCode));
    }
    EXPECT_TRUE(rights(s).count(x + "/Update=Granted"));
    // The row named the group ZabKAV_FORMATTER, but the right landed on S9 under VELDRA_FORMATTER.
    // The name was therefore mapped before the look-up, and the count below shows that no second
    // record was made for it.
    EXPECT_TRUE(rights(grantOf(5, "S9")).count(x + "/Update=Granted"));
    EXPECT_EQ(1, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 2 AND CMPNT_KEY = 'VELDRA_FORMATTER'"));
    // A name of 120 characters is taken: it reaches the look-up, which does not find the group.
    std::string text = record({std::string(120, 'g'), "T", "", "S", x, "Update", "Granted"});
    char* cursor = text.data();
    char separator[] = ",";
    Messages m;
    EXPECT_EQ(0, perm.ImportPermission(&cursor, separator, static_cast<ZRRComponentTypes>(2)));
    EXPECT_FALSE(m.Has(zrr::E_PERMISSION_IMPORT));
}

// An owner row of an import whose statements the database refuses, in the importer's transaction:
// no row is taken for one skipped. The row fails with -2729 and the database's words, and the
// transaction keeps the one owner it had, committed or not.
TEST_P(RmPermTest, AnImportedOwnerRowTheDatabaseRefusesFailsAndKeepsTheOneOwner) {
    buildGT();
    registerRule();
    otherJoins();
    const int32_t grant = grantOf(4, "R");
    const std::set<std::string> before = rights(grant);
    const std::string x = otherName();
    // Counts the kinds of statement that were really refused. An owner change need not use all
    // three, so a kind may pass untouched, but with none refused the loop would have shown
    // nothing; the last line demands at least one.
    int met = 0;
    for (const char* kind : {"INSERT", "UPDATE", "DELETE"}) {
        SCOPED_TRACE(kind);
        ASSERT_LE(0, qorv::testing::refuseRows(session(), "ZR_PERMISSION_LIST", kind, "1 = 1"));
        ASSERT_EQ(1, ownerSession().beginTransaction());
        // A rule row has six fields: group, message type, rule, user, attribute and value. A
        // subscription row has one more, its own name after the rule, which is why six fields were
        // too few in the test above.
        std::string text = record({"G", "T", "R", x, "Owner", "Granted"});
        char* cursor = text.data();
        char separator[] = ",";
        ZRRMPerm perm(ownerStore(), 5.6f);
        Messages m;
        // Set up before the import so that it covers the statements of the import, and asked right
        // after it to choose the branch.
        const zr::db::RefusedStatements refused(&ownerSession());
        const long result = perm.ImportPermission(&cursor, separator, static_cast<ZRRComponentTypes>(1));
        if (refused.any()) {
            ++met;
            EXPECT_EQ(0, result);
            EXPECT_TRUE(m.Has(zrr::E_DB_REFUSED));
            // Read on the owner's session while its transaction is still open, so it sees what the
            // failed row left there and not just what was committed before.
            EXPECT_EQ(1, qorv::testing::countRows(ownerSession(), "ZR_PERMISSION_LIST",
                                                  "GRANT_ID = ? AND ATTR_NAME = 'Owner'", {grant}));
            // Committed and not rolled back, so that a half-done owner change would be kept and
            // show up in the comparison of rights below.
            ASSERT_EQ(1, ownerSession().commitTransaction());
        } else {
            // The change went through: it is not kept, so the next kind starts from the same owner.
            EXPECT_EQ(1, result);
            ASSERT_EQ(1, ownerSession().rollbackTransaction());
        }
        EXPECT_EQ(before, rights(grant));
        // PostgreSQL needs the table named when a trigger is dropped; the other back end takes the
        // trigger name alone. The trigger has to go before the next round, which uses the same
        // name for another kind of statement.
        const std::string drop = isPostgres() ? "DROP TRIGGER refuse_ZR_PERMISSION_LIST ON ZR_PERMISSION_LIST"
                                              : "DROP TRIGGER refuse_ZR_PERMISSION_LIST";
        ASSERT_LE(0, exec(drop.c_str()));
    }
    EXPECT_LE(1, met);
}

TEST_P(RmPermTest, AppliedRuleRowWithoutRecordFails) {
    buildGT({"R", "R2"});
    registerRule();
    ZRRMPerm perm(ownerStore(), 5.6f);
    Messages m;
    // Applied directly, a rule without a permission record is a failure with
    // ZRP_DB_GRANT_NOT_FOUND, unlike the imported subscription row for S2 above, which was passed
    // over with a result of 1.
    EXPECT_EQ(0, perm.ApplyPermission(ruleKey("G", "T", "R2"), userRight("PUBLIC", "Update", "Granted"),
                                      static_cast<ZRRComponentTypes>(1)));
    EXPECT_TRUE(m.Has(ZRP_DB_GRANT_NOT_FOUND));
    EXPECT_EQ(1, perm.ApplyPermission(ruleKey("G", "T", "R"), userRight("PUBLIC", "Update", "Granted"),
                                      static_cast<ZRRComponentTypes>(1)));
    EXPECT_TRUE(rights(grantOf(4, "R")).count("PUBLIC/Update=Granted"));
    m.Clear();
    // A rule key goes only with type 1. Type 2 is refused even though the rule has a record and
    // the same row was accepted just before.
    EXPECT_EQ(0, perm.ApplyPermission(ruleKey("G", "T", "R"), userRight("PUBLIC", "Update", "Granted"),
                                      static_cast<ZRRComponentTypes>(2)));
    EXPECT_EQ(Codes{zrr::E_INVALID_COMPONENT_TYPE}, m.Codes());
}

TEST(MapLegacyReservedName, RewritesByLengthFirstCharacterAndTail) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // A name is rewritten when its length fits, it begins with V or Z, and everything from the
    // fourth character on matches; the second and third characters are free. VxyKAV_FORMATTER has
    // 16 characters, as has VELDRA_FORMATTER, so the new name fits in place. The unchanged rows
    // each break one condition: first character A, three characters short, one too many, or a
    // different last letter.
    const Case cases[] = {
        {"VxyKAV_FORMATTER", "VELDRA_FORMATTER"},
        {"ZxyKAV_FORMATTER", "VELDRA_FORMATTER"},
        {"Z12KAV_OUTPUT_CONTROL", "VELDRA_OUTPUT_CONTROL"},
        {"V12KAV_OUTPUT_CONTROL", "VELDRA_OUTPUT_CONTROL"},
        {"AxyKAV_FORMATTER", "AxyKAV_FORMATTER"},
        {"KAV_FORMATTER", "KAV_FORMATTER"},
        {"VxyKAV_FORMATTERS", "VxyKAV_FORMATTERS"},
        {"VxyKAV_FORMATTEX", "VxyKAV_FORMATTEX"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The buffer is zeroed and the copy stops one short of its end, so the name stays
        // terminated.
        char name[ZRR_NAME_SIZE] = {};
        std::strncpy(name, c.name, sizeof name - 1);
        // The result is 1 whether or not the name was rewritten, and for null as well, so a caller
        // can learn of a change only by comparing the name.
        EXPECT_EQ(1, MapLegacyReservedName(name));
        EXPECT_STREQ(c.expected, name) << c.name;
    }
    EXPECT_EQ(1, MapLegacyReservedName(nullptr));
}

}  // namespace
