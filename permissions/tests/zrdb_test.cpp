// The permission database interface on both back ends.
#include "xrperms/zrvdb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "permkit.h"
#include "pvx26base/zrstatementfault.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "testing/recordingsession.h"
#include "testing/testusers.h"

using qorv::testing::dumpTables;
using qorv::testing::insertGrant;
using qorv::testing::insertParticipant;
using qorv::testing::insertRight;
using qorv::testing::kPermissionTables;
using qorv::testing::RecordingSession;
using qorv::testing::TestDatabase;

namespace {

using permkit::Path;
using permkit::right;
using permkit::setPath;

// Checks the permission database interface by what its methods return, by the type and number they
// leave in an error object and by the rows afterwards. That object is handed in when ZRCreateDB
// makes the interface, so each interface reports into its own. Statement counts show which answers
// come from memory: the node name, the kinds and user names are kept per database. Path and rights
// tests work on grants in one database, user tests on two user sessions or on recorded ones, and
// the last test sets two databases side by side. DbDeleter gives each interface back through
// ZRDeleteDB.
struct DbDeleter {
    void operator()(ZRVDb* db) const { ZRDeleteDB(db); }
};
using DbPtr = std::unique_ptr<ZRVDb, DbDeleter>;

// The error object's type and number, for comparing in one go.
std::pair<int, int> errorOf(const ZRPError& e) {
    return {e.GetErrorType(), e.GetErrorNo()};
}
// A success leaves this pair, not zeros. Not every success restores it, though: a ChangeUser that
// works still finds the -5012 of an earlier failure in the object.
const std::pair<int, int> kNone{ZRPErrorDb, -5500};
// The type is spelled out because the number does not give it away: -5520 comes with the Api type,
// while -5519 and -5513 come with Db.
std::pair<int, int> Api(int n) {
    return {ZRPErrorApi, n};
}
std::pair<int, int> Db(int n) {
    return {ZRPErrorDb, n};
}

// Holds one interface over the fixture's session and the error object it reports into. err is
// declared before m_db, so it is still alive when the interface goes away.
class PermDbTest : public qorv::testing::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_db.reset(ZRCreateDB(&session(), &err));
        ASSERT_TRUE(m_db);
    }
    void TearDown() override {
        // The interface works on the session, so it has to go before the base class takes the
        // database down.
        m_db.reset();
        DbTest::TearDown();
    }
    ZRVDb& pdb() { return *m_db; }
    // P4: the rule path of a rule "R1" of type "T" in group "G" on this node.
    void setP4(Path& path, const char* rule = "R1") {
        // A path starts at the innermost level: the rule is level 1 and the node level 4, the
        // order in which addP4 numbers its rows.
        setPath(path, {{"Rule", rule}, {"MessageType", "T"}, {"ApplicationGroup", "G"}, {"Node", "QORVDefinitions"}});
    }
    // Grant `grant` registered under P4 (or another rule name).
    void addP4(int32_t grant, const char* rule = "R1", const char* group = "G") {
        // One row per level: the sequence number rises from 1 to 4 while the kind id falls from 4
        // for the rule to 1 for the node.
        ASSERT_EQ(1, insertGrant(session(), grant, 4, rule, 1));
        ASSERT_EQ(1, insertGrant(session(), grant, 3, "T", 2));
        ASSERT_EQ(1, insertGrant(session(), grant, 2, group, 3));
        ASSERT_EQ(1, insertGrant(session(), grant, 1, "QORVDefinitions", 4));
    }

    ZRPError err;

  private:
    DbPtr m_db;
};
QORV_DB_TEST_BACKENDS(PermDbTest);

// ---- counters, node and kinds ----

TEST_P(PermDbTest, GrantIdsComeFromTheirCounterOneStatementEach) {
    int32_t id = -1;
    EXPECT_EQ(2u, statementsDuring([&] { EXPECT_EQ(1, pdb().GetNextId("GRANT_ID", &id)); }));  // draw + insert
    EXPECT_EQ(1, id);
    // The counter row exists now, so drawing takes one statement; the id handed out, 2, is also
    // the number the row keeps.
    EXPECT_EQ(1u, statementsDuring([&] { EXPECT_EQ(1, pdb().GetNextId("GRANT_ID", &id)); }));
    EXPECT_EQ(2, id);
    EXPECT_EQ(kNone, errorOf(err));
    EXPECT_EQ(2, queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'GRANT_ID'"));

    EXPECT_EQ(0u, statementsDuring([&] {
                  EXPECT_EQ(0, pdb().GetNextId(nullptr, &id));
                  EXPECT_EQ(Api(-5001), errorOf(err));
                  EXPECT_EQ(0, pdb().GetNextId("X", nullptr));
                  EXPECT_EQ(Api(-5001), errorOf(err));
              }));
}

TEST_P(PermDbTest, AFailedDrawIsACounterUpdateError) {
    // With the table renamed the draw itself fails. The id must come back as 0 and not keep its
    // -1, so a caller cannot take an old value for a drawn one. The name is put back at the end
    // for whatever uses the database next.
    ASSERT_GE(exec("ALTER TABLE ZR_CNTR RENAME TO ZR_CNTR_AWAY"), 0);
    int32_t id = -1;
    EXPECT_EQ(0, pdb().GetNextId("GRANT_ID", &id));
    EXPECT_EQ(Db(-5502), errorOf(err));
    EXPECT_EQ(0, id);
    ASSERT_GE(exec("ALTER TABLE ZR_CNTR_AWAY RENAME TO ZR_CNTR"), 0);
}

TEST_P(PermDbTest, TheNodeNameIsReadOnceAndKept) {
    char node[33] = "x";
    EXPECT_EQ(1, pdb().GetNode(node));
    EXPECT_STREQ("QORVDefinitions", node);
    // Changes the row behind the interface's back: the old name still comes back, with no
    // statement, so a renamed node is not noticed by an interface that has already asked.
    ASSERT_EQ(1, exec("UPDATE ZR_NODE_MSTR SET ATTR_VAL = 'Other' WHERE ATTR_NAME = 'ZRDatabaseName'"));
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(1, pdb().GetNode(node)); }));
    EXPECT_STREQ("QORVDefinitions", node);
    EXPECT_EQ(0, pdb().GetNode(nullptr));
    EXPECT_EQ(Api(-5003), errorOf(err));
}

TEST_P(PermDbTest, AMissingNodeRowIsReported) {
    // Has to happen before the first GetNode on this database, since a name once read would be
    // answered from memory and the missing row would not show.
    ASSERT_EQ(1, exec("DELETE FROM ZR_NODE_MSTR WHERE ATTR_NAME = 'ZRDatabaseName'"));
    char node[33] = "";
    EXPECT_EQ(0, pdb().GetNode(node));
    EXPECT_EQ(Db(-5503), errorOf(err));
}

TEST_P(PermDbTest, KindIdsComeFromTheCacheAndLevelsFromAQuery) {
    struct Case {
        const char* kind;
        int result;
        int32_t id;
        std::pair<int, int> error;
    };
    // The id tells the two failures apart: an unknown kind sets it to 0, a null kind leaves the -1
    // it had. None of the four look-ups runs a statement, not even the one for NoSuchKind.
    for (const Case& c : {Case{"Rule", 1, 4, kNone}, Case{"Format Map", 1, 29, kNone},
                          Case{"NoSuchKind", 0, 0, Db(-5504)}, Case{nullptr, 0, -1, Api(-5005)}}) {
        int32_t id = -1;
        EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(c.result, pdb().GetHierarchyId(c.kind, &id)); }));
        EXPECT_EQ(c.id, id);
        EXPECT_EQ(c.error, errorOf(err));
    }
    int32_t level = -1;
    // Levels are not kept with the kinds: the same word that gave its id without a statement costs
    // one here.
    EXPECT_EQ(1u, statementsDuring([&] { EXPECT_EQ(1, pdb().GetHierarchyLevel("Rule", &level)); }));
    EXPECT_EQ(4, level);
    EXPECT_EQ(0, pdb().GetHierarchyLevel("NoSuchKind", &level));
    EXPECT_EQ(0, level);
    EXPECT_EQ(Db(-5504), errorOf(err));
    EXPECT_EQ(0, pdb().GetHierarchyLevel(nullptr, &level));
    EXPECT_EQ(Api(-5004), errorOf(err));
}

TEST_P(PermDbTest, KindsAreLoadedAgainWhileTheCacheIsEmpty) {
    std::string why;
    // A database of its own, so no earlier interface has filled its cache of kinds and emptying
    // the table hurts no other test.
    std::unique_ptr<TestDatabase> other = TestDatabase::create(GetParam(), true, &why);
    ASSERT_TRUE(other) << why;
    ASSERT_GE(qorv::testing::exec(other->session(), "DELETE FROM ZR_HIERARCHY"), 0);
    ZRPError e1, e2;
    DbPtr first(ZRCreateDB(&other->session(), &e1));
    ASSERT_TRUE(first);
    int32_t id = -1;
    EXPECT_EQ(0, first->GetHierarchyId("Rule", &id));
    EXPECT_EQ(Db(-5504), errorOf(e1));
    ASSERT_EQ(2, qorv::testing::exec(other->session(),
                                     "INSERT INTO ZR_HIERARCHY (HIERARCHY_ID, CMPNT_TYPE, HIERARCHY_LVL) VALUES "
                                     "(4, 'Rule', 4), (1, 'Node', 1)"));
    // The empty read by the first interface was not kept as a finished load, so creating a second
    // one reads the table again and finds Rule with id 4.
    DbPtr second(ZRCreateDB(&other->session(), &e2));
    EXPECT_EQ(1, second->GetHierarchyId("Rule", &id));
    EXPECT_EQ(4, id);
}

TEST_P(PermDbTest, ASessionThatThrowsWhileTheKindsLoadGivesNoInterface) {
    std::string why;
    std::unique_ptr<TestDatabase> other = TestDatabase::create(GetParam(), true, &why);
    ASSERT_TRUE(other) << why;
    ZRPError e;
    qorv::testing::Messages m;
    // Starts as a non-null value that is never dereferenced, so the null checked below must have
    // come from the call.
    ZRVDb* made = reinterpret_cast<ZRVDb*>(1);
    {
        // Needs a database whose kinds are not cached yet; otherwise creation might run no
        // statement and the fault would not fire.
        zr::db::ScopedStatementFault fault(other->session(), 1, zr::db::StatementFault::Throw);
        EXPECT_NO_THROW(made = ZRCreateDB(&other->session(), &e));
        EXPECT_TRUE(fault.fired());
    }
    EXPECT_EQ(nullptr, made);
    ASSERT_EQ(1u, m.Count());
    EXPECT_EQ(std::string("ZRCreateDB failed: ") + zr::db::kInjectedFailureText, m.Records()[0]->GetText());
}

// ---- key paths ----

TEST_P(PermDbTest, AFourLevelPathFindsItsGrant) {
    for (int32_t level = 1; level <= 4; ++level) {
        static const char* kKinds[] = {"Rule", "MessageType", "ApplicationGroup", "Node"};
        static const std::string kKeys[] = {"R1", "T", "G", "QORVDefinitions"};
        int32_t kind = 0;
        ASSERT_EQ(1, pdb().GetHierarchyId(kKinds[level - 1], &kind));
        EXPECT_EQ(1, pdb().AddComponent(7, kind, level, kKeys[level - 1].c_str()));
    }
    Path path;
    setP4(path);
    int32_t grant = 0;
    EXPECT_EQ(1, pdb().LoadComponent(4, &path, &grant));
    EXPECT_EQ(7, grant);
    EXPECT_EQ(kNone, errorOf(err));
    // R2 shares three of its four levels with grant 7 and is still not found: each level has to
    // match. The failed look-up also sets grant back from 7 to 0.
    setP4(path, "R2");
    EXPECT_EQ(0, pdb().LoadComponent(4, &path, &grant));
    EXPECT_EQ(Db(-5506), errorOf(err));
    EXPECT_EQ(0, grant);
}

TEST_P(PermDbTest, KeysAreCutOfTrailingBlanksAndBoundWithTheirQuotes) {
    // The two trailing blanks are cut before storing while the quote inside stays, so the path key
    // without blanks finds the row.
    EXPECT_EQ(1, pdb().AddComponent(3, 20, 1, "Cust'Id  "));
    EXPECT_EQ("Cust'Id", queryText("SELECT CMPNT_KEY FROM ZR_CMPNT_GRANT WHERE GRANT_ID = 3"));
    Path path;
    setPath(path, {{"Field", "Cust'Id"}});
    int32_t grant = 0;
    EXPECT_EQ(1, pdb().LoadComponent(1, &path, &grant));
    EXPECT_EQ(3, grant);

    // SQL text in a key is a key like any other.
    addP4(7);
    const std::string before = dumpTables(session(), kPermissionTables);
    // Grant 7 exists with key R1, so if the quote ended the key and the OR took effect, a row
    // would be found. The answer is "not found" instead, and the tables stay as they were.
    setPath(path, {{"Rule", "x' OR '1'='1"}});
    EXPECT_EQ(0, pdb().LoadComponent(1, &path, &grant));
    EXPECT_EQ(Db(-5506), errorOf(err));
    EXPECT_EQ(before, dumpTables(session(), kPermissionTables));
}

TEST_P(PermDbTest, EmptyOverlongAndUnsupportedPathsAreRefusedBeforeAnyStatement) {
    const std::string blanks = "   ", overlong(121, 'k'), longest(120, 'k');
    Path path;
    int32_t grant = -1;
    EXPECT_EQ(0u, statementsDuring([&] {
                  for (const std::string& key : {blanks, overlong}) {
                      // The same bad key gets two numbers: -5006 when it is added and -5007 when
                      // it stands in a path. Three blanks count as no key, and 121 characters are
                      // one too many.
                      EXPECT_EQ(0, pdb().AddComponent(1, 20, 1, key.c_str()));
                      EXPECT_EQ(Api(-5006), errorOf(err));
                      setPath(path, {{"Field", key}});
                      EXPECT_EQ(0, pdb().LoadComponent(1, &path, &grant));
                      EXPECT_EQ(Api(-5007), errorOf(err));
                  }
                  EXPECT_EQ(0, pdb().AddComponent(1, 20, 1, nullptr));
                  EXPECT_EQ(Api(-5006), errorOf(err));
                  // All five levels are filled, so the refusals of 2, 3 and 5 can only be about
                  // the number of levels. The paths accepted in these tests have 1 or 4.
                  setPath(path, {{"Rule", "A"}, {"MessageType", "B"}, {"ApplicationGroup", "C"}, {"Node", "D"},
                                 {"Node", "E"}});
                  for (int levels : {2, 3, 5}) {
                      EXPECT_EQ(0, pdb().LoadComponent(levels, &path, &grant)) << levels;
                      EXPECT_EQ(Api(-5007), errorOf(err));
                      EXPECT_EQ(0, pdb().UpdateComponent(levels, &path, &path)) << levels;
                      EXPECT_EQ(Api(-5007), errorOf(err));
                      EXPECT_EQ(0, pdb().GetComponentKeys(levels, 7, &path)) << levels;
                      EXPECT_EQ(Api(-5007), errorOf(err));
                  }
                  EXPECT_EQ(0, pdb().LoadComponent(0, &path, &grant));
                  EXPECT_EQ(0, grant);
                  EXPECT_EQ(0, pdb().LoadComponent(1, nullptr, &grant));
                  EXPECT_EQ(Api(-5007), errorOf(err));
                  EXPECT_EQ(0, pdb().LoadComponent(1, &path, nullptr));
                  EXPECT_EQ(Api(-5007), errorOf(err));
                  EXPECT_EQ(0, pdb().GetComponentKeys(1, 0, &path));
                  EXPECT_EQ(Api(-5007), errorOf(err));
                  EXPECT_EQ(0, pdb().UpdateComponent(1, nullptr, &path));
                  EXPECT_EQ(Api(-5007), errorOf(err));
              }));
    EXPECT_EQ(1, pdb().AddComponent(1, 20, 1, longest.c_str()));  // 120 characters fit
}

TEST_P(PermDbTest, UpdateComponentRewritesTheKeysOfItsGrant) {
    addP4(7);
    addP4(8, "R5");
    Path oldPath, newPath;
    setP4(oldPath);
    setP4(newPath, "R2");
    // Rewrites the rows of the one grant registered under the old path: grant 7 goes from R1 to R2
    // and keeps its four rows, grant 8 keeps R5.
    EXPECT_EQ(1, pdb().UpdateComponent(4, &oldPath, &newPath));
    EXPECT_EQ("R2", queryText("SELECT CMPNT_KEY FROM ZR_CMPNT_GRANT WHERE GRANT_ID = 7 AND SEQ_NUM = 1"));
    EXPECT_EQ("R5", queryText("SELECT CMPNT_KEY FROM ZR_CMPNT_GRANT WHERE GRANT_ID = 8 AND SEQ_NUM = 1"));
    EXPECT_EQ(4, countRows("ZR_CMPNT_GRANT", "GRANT_ID = 7 AND CMPNT_KEY IN ('R2', 'T', 'G', 'QORVDefinitions')"));
    EXPECT_EQ(0, pdb().UpdateComponent(4, &oldPath, &newPath));  // R1 is gone
    EXPECT_EQ(Db(-5506), errorOf(err));
}

TEST_P(PermDbTest, RenamesOfAKeyInEveryGrantAndInOneGroup) {
    addP4(7);
    addP4(9, "R1", "H");
    // Grants 7 and 9 share the rule name R1 and differ in the group, G against H, so only 7 may
    // take the name R9.
    EXPECT_EQ(1, pdb().UpdateAllComponentsNameInGroup("R1", "R9", "G", "ApplicationGroup", "Rule"));
    EXPECT_EQ("R9", queryText("SELECT CMPNT_KEY FROM ZR_CMPNT_GRANT WHERE GRANT_ID = 7 AND SEQ_NUM = 1"));
    EXPECT_EQ("R1", queryText("SELECT CMPNT_KEY FROM ZR_CMPNT_GRANT WHERE GRANT_ID = 9 AND SEQ_NUM = 1"));

    EXPECT_EQ(1, pdb().UpdateAllComponentsName("R1", "R2", "Rule"));
    EXPECT_EQ("R2", queryText("SELECT CMPNT_KEY FROM ZR_CMPNT_GRANT WHERE GRANT_ID = 9 AND SEQ_NUM = 1"));
    const std::string before = dumpTables(session(), kPermissionTables);
    // Finding no key to rename is a success here, unlike in UpdateComponent, which reports -5506
    // for a path it does not find.
    EXPECT_EQ(1, pdb().UpdateAllComponentsName("R1", "R3", "Rule"));  // nothing left to rename
    EXPECT_EQ(before, dumpTables(session(), kPermissionTables));
    EXPECT_EQ(0u, statementsDuring([&] {
                  EXPECT_EQ(0, pdb().UpdateAllComponentsName("R2", "  ", "Rule"));
                  EXPECT_EQ(Api(-5520), errorOf(err));
                  EXPECT_EQ(0, pdb().UpdateAllComponentsNameInGroup("R2", nullptr, "G", "ApplicationGroup", "Rule"));
                  EXPECT_EQ(Api(-5520), errorOf(err));
              }));
    EXPECT_EQ(0, pdb().UpdateAllComponentsName("R2", "R3", "NoSuchKind"));
    EXPECT_EQ(Db(-5504), errorOf(err));
}

TEST_P(PermDbTest, DeleteComponentRemovesTheGrantWithItsRights) {
    addP4(7);
    // Grant 9 is the control: its four key rows and its right must survive the deletion of grant
    // 7.
    addP4(9, "R9");
    ASSERT_EQ(1, insertRight(session(), 7, 1, "Owner", "Granted"));
    ASSERT_EQ(1, insertRight(session(), 9, 1, "Owner", "Granted"));
    EXPECT_EQ(1, pdb().DeleteComponent(7));
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT", "GRANT_ID = 7"));
    EXPECT_EQ(0, countRows("ZR_PERMISSION_LIST", "GRANT_ID = 7"));
    EXPECT_EQ(4, countRows("ZR_CMPNT_GRANT", "GRANT_ID = 9"));
    EXPECT_EQ(1, countRows("ZR_PERMISSION_LIST", "GRANT_ID = 9"));
}

TEST_P(PermDbTest, ComponentKeysOfAGrant) {
    addP4(7);
    Path path;
    setPath(path, {{"Rule", ""}, {"MessageType", ""}, {"ApplicationGroup", ""}, {"Node", ""}});
    EXPECT_EQ(1, pdb().GetComponentKeys(4, 7, &path));
    EXPECT_STREQ("R1", path.At(0).componentKey);
    EXPECT_STREQ("T", path.At(1).componentKey);
    EXPECT_STREQ("G", path.At(2).componentKey);
    EXPECT_STREQ("QORVDefinitions", path.At(3).componentKey);

    // A one-level grant's key is a format component id; its name comes back.
    ASSERT_EQ(1, exec("INSERT INTO ZR_CMPNT (NAME, VERSION, DESCRIPTION, ID, TYPE) VALUES ('M1', 1, ' ', 12, 29)"));
    ASSERT_EQ(1, qorv::testing::insertControl(session(), 40, "SUB_A", 1));
    struct Case {
        int32_t grant;
        const char* kind;
        const char* key;
        int result;
        const char* name;
    };
    // The stored key must be a number that names a component of the kind. "12" and "40" do; "abc"
    // is no number, 99999999999 is beyond the 32-bit limit of 2147483647, and 13 belongs to no
    // component. The last three all end in the same -5506.
    const Case cases[] = {
        {20, "Format Map", "12", 1, "M1"},     {21, "Substitute", "40", 1, "SUB_A"},
        {22, "Format Map", "abc", 0, nullptr}, {23, "Format Map", "99999999999", 0, nullptr},
        {24, "Format Map", "13", 0, nullptr},
    };
    for (const Case& c : cases) {
        int32_t kind = 0;
        ASSERT_EQ(1, pdb().GetHierarchyId(c.kind, &kind));
        ASSERT_EQ(1, insertGrant(session(), c.grant, kind, c.key));
        setPath(path, {{c.kind, ""}});
        EXPECT_EQ(c.result, pdb().GetComponentKeys(1, c.grant, &path)) << c.key;
        if (c.result == 1) {
            EXPECT_STREQ(c.name, path.At(0).componentKey);
        } else {
            EXPECT_EQ(Db(-5506), errorOf(err)) << c.key;
        }
    }
}

// ---- rights ----

class RightsTest : public PermDbTest {
  protected:
    // Each test starts with grant 7 for the rule path R1 and two participants, 1 alice and 2 bob,
    // but with no rights, so the counts below cover what the test itself adds.
    void SetUp() override {
        PermDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        addP4(7);
        ASSERT_EQ(1, insertParticipant(session(), 1, "alice"));
        ASSERT_EQ(1, insertParticipant(session(), 2, "bob"));
    }
};
QORV_DB_TEST_BACKENDS(RightsTest);

TEST_P(RightsTest, ARightIsAddedOnceAndReadBack) {
    EXPECT_EQ(1, pdb().AddPermission(7, 1, 1, "Read", "Granted"));
    // A second add for the same grant, user and name is refused even with another value, and the
    // first value stays. Changing a value is the work of UpdatePermission.
    EXPECT_EQ(0, pdb().AddPermission(7, 1, 1, "Read", "DenyAll"));
    EXPECT_EQ(Api(-5013), errorOf(err));
    EXPECT_EQ("Granted", queryText("SELECT ATTR_VAL FROM ZR_PERMISSION_LIST WHERE GRANT_ID = 7"));
    EXPECT_EQ(0u, statementsDuring([&] {
                  EXPECT_EQ(0, pdb().AddPermission(7, 1, 1, nullptr, "Granted"));
                  EXPECT_EQ(Api(-5011), errorOf(err));
                  EXPECT_EQ(0, pdb().AddPermission(7, 1, 1, "Read", nullptr));
                  EXPECT_EQ(Api(-5011), errorOf(err));
              }));

    ZRPermissionData p = right("Read", "junk");
    int32_t who = 1;
    EXPECT_EQ(1, pdb().LoadPermission(7, &who, &p));
    EXPECT_STREQ("Granted", p.attrValue);
    int32_t seq = p.seqNum;
    EXPECT_EQ(1, seq);
    who = 2;
    // Bob holds no such right, yet the call returns 1: a missing right is an answer and not an
    // error. seqNum 0 marks it, where alice's stored right gave 1.
    EXPECT_EQ(1, pdb().LoadPermission(7, &who, &p));
    EXPECT_STREQ("", p.attrValue);
    seq = p.seqNum;
    EXPECT_EQ(0, seq);
    who = 0;
    EXPECT_EQ(0, pdb().LoadPermission(7, &who, &p));
    EXPECT_EQ(Api(-5012), errorOf(err));
    // A failed look-up stays in the error object through a change of holder.
    EXPECT_EQ(1, pdb().ChangeUser(7, 1, 2));
    EXPECT_EQ(Api(-5012), errorOf(err));
    EXPECT_EQ(1, countRows("ZR_PERMISSION_LIST", "PARTICIPANT_ID = 2"));
}

TEST_P(RightsTest, HoldersAreFoundChangedAndMoved) {
    ASSERT_EQ(1, insertRight(session(), 7, 1, "Owner", "Granted"));
    ASSERT_EQ(1, insertRight(session(), 7, 1, "Read", "Granted"));
    int32_t holder = 0;
    ZRPermissionData owner = right("Owner", "Granted");
    EXPECT_EQ(1, pdb().FindPermissionHolder(7, &holder, &owner));
    EXPECT_EQ(1, holder);
    // The value is part of the search: the same right with DenyAll has no holder, although alice
    // holds it with Granted.
    ZRPermissionData denied = right("Owner", "DenyAll");
    EXPECT_EQ(0, pdb().FindPermissionHolder(7, &holder, &denied));
    EXPECT_EQ(Db(-5513), errorOf(err));

    ZRPermissionData read = right("Read", "DenyAll");
    EXPECT_EQ(1, pdb().UpdatePermission(7, 1, &read));
    EXPECT_EQ("DenyAll", queryText("SELECT ATTR_VAL FROM ZR_PERMISSION_LIST WHERE ATTR_NAME = 'Read'"));
    // Participant 2 has no Read right, and an update does not create one; it reports -5513.
    EXPECT_EQ(0, pdb().UpdatePermission(7, 2, &read));
    EXPECT_EQ(Db(-5513), errorOf(err));
    EXPECT_EQ(0, pdb().UpdatePermission(7, 1, nullptr));
    EXPECT_EQ(Api(-5002), errorOf(err));

    // Only the named right moves: Owner goes to 2 and Read stays with 1, which is why one row is
    // left after the set of 2 is deleted.
    EXPECT_EQ(1, pdb().MovePermission(7, 2, "Owner", nullptr));
    EXPECT_EQ(2, queryInt("SELECT PARTICIPANT_ID FROM ZR_PERMISSION_LIST WHERE ATTR_NAME = 'Owner'"));
    EXPECT_EQ(0u, statementsDuring([&] {
                  EXPECT_EQ(0, pdb().MovePermission(7, 0, "Owner", nullptr));
                  EXPECT_EQ(Api(-5002), errorOf(err));
                  EXPECT_EQ(0, pdb().MovePermission(7, 2, nullptr, nullptr));
                  EXPECT_EQ(Api(-5002), errorOf(err));
                  EXPECT_EQ(0, pdb().ChangeUser(7, 0, 1));
                  EXPECT_EQ(Api(-5014), errorOf(err));
                  EXPECT_EQ(0, pdb().DeletePermissionSet(0, 1));
                  EXPECT_EQ(Api(-5015), errorOf(err));
              }));
    EXPECT_EQ(1, pdb().DeletePermissionSet(7, 2));
    EXPECT_EQ(1, countRows("ZR_PERMISSION_LIST"));
}

TEST_P(RightsTest, ListsAreOrderedAndEmptyListsReported) {
    // Inserted in another order than expected back: the list is sorted by participant name and
    // then by right, so alice's Owner comes before her Update although it was stored last.
    ASSERT_EQ(1, insertRight(session(), 7, 2, "Read", "Granted"));
    ASSERT_EQ(1, insertRight(session(), 7, 1, "Update", "DenyAll"));
    ASSERT_EQ(1, insertRight(session(), 7, 1, "Owner", "Granted"));
    ZRctypArray<ZRUserPermissionData> list;
    list.At(5);  // an earlier fill is forgotten
    ASSERT_EQ(1, pdb().LoadPermissionList(7, &list));
    ASSERT_EQ(2, list.GetLast());
    const char* expected[][3] = {{"alice", "Owner", "Granted"}, {"alice", "Update", "DenyAll"}, {"bob", "Read", "Granted"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(expected[i][0], list.At(i).participantName);
        EXPECT_STREQ(expected[i][1], list.At(i).permission.attrName);
        EXPECT_STREQ(expected[i][2], list.At(i).permission.attrValue);
    }
    // A grant without rights is reported as a failure with -5519, so a caller has to tell an empty
    // list from a real error by the number.
    EXPECT_EQ(0, pdb().LoadPermissionList(8, &list));
    EXPECT_EQ(Db(-5519), errorOf(err));

    addP4(9, "R9");
    ASSERT_EQ(1, insertRight(session(), 9, 1, "Owner", "Granted"));
    ZRctypArray<int> grants;
    ZRPermissionData owner = right("Owner", "Granted");
    // A last index of 1 means two entries, grants 7 and 9. Bob holds only Read on 7, so the same
    // question for him finds nothing.
    ASSERT_EQ(1, pdb().GetComponentsWhereUserHasPermission(1, &grants, "Rule", &owner));
    ASSERT_EQ(1, grants.GetLast());
    EXPECT_EQ(7, grants.At(0));
    EXPECT_EQ(9, grants.At(1));
    EXPECT_EQ(0, pdb().GetComponentsWhereUserHasPermission(2, &grants, "Rule", &owner));
    EXPECT_EQ(Db(-5519), errorOf(err));
    EXPECT_EQ(0u, statementsDuring([&] {
                  EXPECT_EQ(0, pdb().GetComponentsWhereUserHasPermission(1, &grants, "Rule", nullptr));
                  EXPECT_EQ(Api(-5012), errorOf(err));
                  EXPECT_EQ(0, pdb().LoadPermissionList(7, nullptr));
                  EXPECT_EQ(Api(-5012), errorOf(err));
              }));
}

// ---- users ----

using UsersTest = qorv::testing::TwoUserDbTest;
QORV_DB_TEST_BACKENDS(UsersTest);

TEST_P(UsersTest, TheSessionUserBecomesAParticipantOnce) {
    ZRPError e;
    DbPtr owner(ZRCreateDB(&ownerSession(), &e));
    int32_t id = 0;
    // Asking for the current user does not enter him. That is the work of AddCurrentUser, which
    // draws his id from the PARTICIPANT_ID counter.
    EXPECT_EQ(0, owner->GetCurrentUserId(&id));
    EXPECT_EQ(Db(-5508), errorOf(e));
    ASSERT_EQ(1, owner->AddCurrentUser(&id));
    EXPECT_EQ(1, id);
    EXPECT_EQ(ownerName(), queryText("SELECT PARTICIPANT_NAME FROM ZR_PARTICIPANT WHERE PARTICIPANT_ID = 1"));
    EXPECT_EQ(1, queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'PARTICIPANT_ID'"));
    int32_t again = 0;
    EXPECT_EQ(1u, [&] {
        const uint64_t before = ownerSession().statementCount();
        EXPECT_EQ(1, owner->AddCurrentUser(&again));
        return ownerSession().statementCount() - before;
    }());
    EXPECT_EQ(id, again);

    // Each user's session gets his own participant id (the cache is per database and user).
    ZRPError e2;
    DbPtr other(ZRCreateDB(&otherSession(), &e2));
    ASSERT_EQ(1, other->AddCurrentUser(&again));
    EXPECT_EQ(2, again);
    int32_t current = 0;
    // Asked again after the other user was added, the first session must still get 1; a cache kept
    // per database alone could answer 2.
    EXPECT_EQ(1, owner->GetCurrentUserId(&current));
    EXPECT_EQ(1, current);
    EXPECT_EQ(1, other->GetCurrentUserId(&current));
    EXPECT_EQ(2, current);
}

TEST_P(UsersTest, NamedUsersMustExistInTheDatabase) {
    ZRPError e;
    DbPtr owner(ZRCreateDB(&ownerSession(), &e));
    int32_t id = 0;
    ASSERT_EQ(1, owner->AddUser(otherName().c_str(), &id, 0));
    EXPECT_EQ(otherName(), queryText("SELECT PARTICIPANT_NAME FROM ZR_PARTICIPANT WHERE PARTICIPANT_ID = ?", {id}));
    int32_t again = 0;
    EXPECT_EQ(1, owner->AddUser(otherName().c_str(), &again, 0));
    EXPECT_EQ(id, again);
    // The name is checked against the database's users before it is entered, so an unknown one
    // leaves no participant row and sets the id to 0.
    EXPECT_EQ(0, owner->AddUser(nobodyName().c_str(), &id, 0));
    EXPECT_EQ(Db(-5509), errorOf(e));
    EXPECT_EQ(0, id);
    EXPECT_EQ(0, countRows("ZR_PARTICIPANT", "PARTICIPANT_NAME = ?", {nobodyName()}));

    int32_t pub = 0, pub2 = 0;
    EXPECT_EQ(1, owner->AddPublicUser(&pub));
    EXPECT_EQ(1, owner->AddPublicUser(&pub2));
    EXPECT_EQ(pub, pub2);
    EXPECT_EQ(1, countRows("ZR_PARTICIPANT", "PARTICIPANT_NAME = 'PUBLIC'"));

    // Names are looked up once per database.
    int32_t found = 0;
    EXPECT_EQ(1, owner->GetUserId(otherName().c_str(), &found));
    EXPECT_EQ(again, found);
    // The count is taken after a first look-up of the name, so the next one has to come from
    // memory and run no statement.
    const uint64_t before = ownerSession().statementCount();
    EXPECT_EQ(1, owner->GetUserId(otherName().c_str(), &found));
    EXPECT_EQ(before, ownerSession().statementCount());
    EXPECT_EQ(0, owner->GetUserId("nobody-here", &found));
    EXPECT_EQ(Db(-5509), errorOf(e));
    EXPECT_EQ(0, owner->GetUserId(nullptr, &found));
    EXPECT_EQ(Api(-5009), errorOf(e));
    EXPECT_EQ(0, owner->AddUser(nullptr, &found, 0));
    EXPECT_EQ(Api(-5010), errorOf(e));
}

TEST_P(UsersTest, NamesOverThirtyTwoCharactersAreRefusedBeforeAnyStatement) {
    const std::string longName(33, 'u');
    ZRPError e;
    DbPtr owner(ZRCreateDB(&ownerSession(), &e));
    int32_t id = 0;
    uint64_t before = ownerSession().statementCount();
    // The participant could not be entered (not "not known"), whether or not the database knows it.
    EXPECT_EQ(0, owner->AddUser(longName.c_str(), &id, 0));
    EXPECT_EQ(Db(-5511), errorOf(e));
    EXPECT_EQ(before, ownerSession().statementCount());

    // A session user of 33 characters, as SQLite allows one.
    if (isPostgres()) return;
    zr::db::SQLiteOptions options;
    options.user = longName;
    std::unique_ptr<ZRSesDBBase> s = zr::db::openSQLite(db().location(), options);
    ASSERT_TRUE(s);
    DbPtr d(ZRCreateDB(s.get(), &e));
    // Taken after the interface exists, because creating it may run statements itself; the refusal
    // must add none.
    before = s->statementCount();
    EXPECT_EQ(0, d->AddCurrentUser(&id));
    EXPECT_EQ(Db(-5511), errorOf(e));
    EXPECT_EQ(before, s->statementCount());
    d.reset();
    EXPECT_EQ(0, countRows("ZR_PARTICIPANT", "PARTICIPANT_ID > 0"));
}

TEST(PermUsersLegacy, UnknownSessionTypesRunNothing) {
    RecordingSession s("ZRSesOther");
    ZRPError e;
    DbPtr d(ZRCreateDB(&s, &e));
    const size_t before = s.statements().size();
    int32_t id = 0;
    // Three calls, three numbers: -5508 for a session user who is no participant, -5511 for one
    // who could not be entered and -5509 for a name that is not known.
    EXPECT_EQ(0, d->GetCurrentUserId(&id));
    EXPECT_EQ(Db(-5508), errorOf(e));
    EXPECT_EQ(0, d->AddCurrentUser(&id));
    EXPECT_EQ(Db(-5511), errorOf(e));
    EXPECT_EQ(0, d->AddUser("usr1", &id, 0));
    EXPECT_EQ(Db(-5509), errorOf(e));
    EXPECT_EQ(before, s.statements().size());
}

TEST(PermUsersLegacy, DB2ChecksTheUpperCasedNameOrRefusesAtOnce) {
    RecordingSession s("ZRSesDB2");
    ZRPError e;
    DbPtr d(ZRCreateDB(&s, &e));
    size_t before = s.statements().size();
    int32_t id = 0;
    // With 1 as last argument the unknown name is refused at once; with 0 the database is asked
    // first, by one query for USR1, the upper-cased name. The recording session offers no such
    // user, so that call fails too.
    EXPECT_EQ(0, d->AddUser("usr1", &id, 1));
    EXPECT_EQ(Db(-5509), errorOf(e));
    EXPECT_EQ(before, s.statements().size());
    EXPECT_EQ(0, d->AddUser("usr1", &id, 0));
    ASSERT_EQ(before + 1, s.statements().size());
    EXPECT_EQ(zr::db::userExistsQuery("ZRSesDB2", "USR1").sql, s.statements().back());
    EXPECT_NE(std::string::npos, s.statements().back().find("'USR1'"));
}

// ---- one process, two databases ----

using TwoDatabasesTest = qorv::testing::DbTest;
QORV_DB_TEST_BACKENDS(TwoDatabasesTest);

TEST_P(TwoDatabasesTest, CachesAreKeptPerDatabase) {
    std::string why;
    std::unique_ptr<TestDatabase> a = TestDatabase::create(GetParam(), true, &why);
    std::unique_ptr<TestDatabase> b = TestDatabase::create(GetParam(), true, &why);
    ASSERT_TRUE(a && b) << why;
    // The two databases are made to differ in each cached value: the node name, the id of Rule, 4
    // against 40, and the participant id of X, 1 against 2. A cache shared by the whole process
    // would give one of them the other's answer.
    ASSERT_EQ(1, qorv::testing::exec(a->session(), "UPDATE ZR_NODE_MSTR SET ATTR_VAL = 'NODE_A'"));
    ASSERT_EQ(1, qorv::testing::exec(b->session(), "UPDATE ZR_NODE_MSTR SET ATTR_VAL = 'NODE_B'"));
    ASSERT_EQ(1, qorv::testing::exec(b->session(), "UPDATE ZR_HIERARCHY SET HIERARCHY_ID = 40 WHERE CMPNT_TYPE = 'Rule'"));
    ASSERT_EQ(1, insertParticipant(a->session(), 1, "X"));
    ASSERT_EQ(1, insertParticipant(b->session(), 2, "X"));
    ZRPError ea, eb;
    DbPtr da(ZRCreateDB(&a->session(), &ea)), dbb(ZRCreateDB(&b->session(), &eb));
    char node[33];
    // The first database is asked again after the second, so an answer that overwrote the earlier
    // one would show as NODE_B.
    for (auto [d, expected] : {std::pair{da.get(), "NODE_A"}, {dbb.get(), "NODE_B"}, {da.get(), "NODE_A"}}) {
        ASSERT_EQ(1, d->GetNode(node));
        EXPECT_STREQ(expected, node);
    }
    int32_t id = 0;
    EXPECT_EQ(1, da->GetHierarchyId("Rule", &id));
    EXPECT_EQ(4, id);
    EXPECT_EQ(1, dbb->GetHierarchyId("Rule", &id));
    EXPECT_EQ(40, id);
    EXPECT_EQ(1, da->GetUserId("X", &id));
    EXPECT_EQ(1, id);
    EXPECT_EQ(1, dbb->GetUserId("X", &id));
    EXPECT_EQ(2, id);
}

}  // namespace
