// The permission manager with two real users on both back ends.
#include "xrperms/zrpermissionmgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "permkit.h"
#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrrefused.h"
#include "pvx26base/zrstatementfault.h"
#include "pvx26base/zrwriterlock.h"
#include "testing/dbfixture.h"
#include "testing/capturedmessages.h"
#include "testing/dumptables.h"
#include "testing/recordingsession.h"
#include "testing/testusers.h"

using permkit::Path;
using permkit::right;
using permkit::setP4;
using permkit::setPath;
using qorv::testing::dumpTables;
using qorv::testing::kPermissionTables;
using qorv::testing::Messages;

namespace {

// Type and number are compared as one pair, because the tests expect numbers from two kinds of
// error. Db(-5506) and Api(-5506) would be unequal, so a right number reported under the wrong
// kind still fails.
std::pair<int, int> errorOf(const ZRPError& e) {
    return {e.GetErrorType(), e.GetErrorNo()};
}
std::pair<int, int> Api(int n) {
    return {ZRPErrorApi, n};
}
std::pair<int, int> Db(int n) {
    return {ZRPErrorDb, n};
}

// Builds a complete record for UpdateUserPerm and for the checks of its arguments. An empty user
// gives a record without a participant name, which the test of bad records uses on purpose.
ZRUserPermissionData userRight(const std::string& user, const char* name, const char* value) {
    ZRUserPermissionData u;
    // Zeroing must come first. strncpy below copies at most one byte less than the field holds and
    // adds no terminator to a name that long, so the last byte left at zero here ends the string.
    std::memset(&u, 0, sizeof u);
    u.permission = right(name, value);
    std::strncpy(u.participantName, user.c_str(), sizeof u.participantName - 1);
    u.guard = ZR_RECORD_GUARD;
    return u;
}

// Gives each test two managers over one database, one on the owner's session and one on the other
// user's. Each reports into its own error object, so a check of xe can't be satisfied by a failure
// of the owner's call.
class PermMgrTest : public qorv::testing::TwoUserDbTest {
  protected:
    void SetUp() override {
        TwoUserDbTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be asked for here. Without this the managers would be built on sessions that may not
        // exist.
        if (IsSkipped() || HasFatalFailure()) return;
        m_owner = std::make_unique<ZRPermissionMgr>(&ownerSession(), &oe);
        m_other = std::make_unique<ZRPermissionMgr>(&otherSession(), &xe);
    }
    void TearDown() override {
        // The managers were given pointers to the sessions, so they go before the base class takes
        // its part down.
        m_owner.reset();
        m_other.reset();
        TwoUserDbTest::TearDown();
    }
    ZRPermissionMgr& owner() { return *m_owner; }
    ZRPermissionMgr& other() { return *m_other; }

    // R1 (or another rule) registered by OWNER with update flag 1.
    void registerRule(const std::string& rule = "R1") {
        // An ASSERT leaves this helper but not the test that called it: after a failed
        // registration the test goes on and its later checks fail too. The message carries the
        // error number to show the first cause.
        Path p;
        setP4(p, rule);
        ASSERT_EQ(1, owner().InitForPermissionAdd(&p, 1, 0)) << oe.GetErrorNo();
    }
    // OTHER becomes a participant through his own session.
    int32_t otherJoins() {
        // Joining goes through a ZRVDb on the other user's own session, since AddCurrentUser takes
        // no name and adds whoever the session belongs to. EXPECT is used because an ASSERT can't
        // return from a function that has a result.
        ZRPError e;
        ZRVDb* db = ZRCreateDB(&otherSession(), &e);
        int32_t id = 0;
        EXPECT_EQ(1, db->AddCurrentUser(&id));
        ZRDeleteDB(db);
        return id;
    }
    // Reads the stored rows through the fixture's session instead of asking a manager, so an
    // answer from a manager's cache can't confirm itself.
    std::set<std::string> rights(int grant) { return permkit::rights(session(), grant); }
    std::string O() const { return ownerName(); }
    std::string X() const { return otherName(); }

    // Declared before the managers, which keep pointers to them: members are destroyed in reverse
    // order, so the error objects outlive the managers even if TearDown didn't reset them.
    ZRPError oe, xe;

  private:
    std::unique_ptr<ZRPermissionMgr> m_owner, m_other;
};
QORV_DB_TEST_BACKENDS(PermMgrTest);

// ---- registration ----

TEST_P(PermMgrTest, RegistrationMakesTheGrantTheOwnerAndTheDefaultRights) {
    registerRule();
    // A path of four levels is stored as four rows that share one GRANT_ID and are told apart by
    // SEQ_NUM.
    EXPECT_EQ(4, countRows("ZR_CMPNT_GRANT", "GRANT_ID = 1"));
    // The two numberings run against each other: the first level of the path has hierarchy id 4
    // and the fourth has 1, so the two numbers add up to 5 in each row.
    for (auto [seq, hierarchy] : {std::pair{1, 4}, {2, 3}, {3, 2}, {4, 1}}) {
        EXPECT_EQ(hierarchy, queryInt("SELECT HIERARCHY_ID FROM ZR_CMPNT_GRANT WHERE GRANT_ID = 1 AND SEQ_NUM = ?",
                                      {seq}));
    }
    EXPECT_EQ("PUBLIC", queryText("SELECT PARTICIPANT_NAME FROM ZR_PARTICIPANT WHERE PARTICIPANT_ID = 1"));
    EXPECT_EQ(O(), queryText("SELECT PARTICIPANT_NAME FROM ZR_PARTICIPANT WHERE PARTICIPANT_ID = 2"));
    EXPECT_EQ((std::set<std::string>{O() + "/Owner=Granted", O() + "/Read=Granted", O() + "/Update=Granted",
                                     "PUBLIC/Read=Granted", "PUBLIC/Update=DenyAll"}),
              rights(1));
    // The set above would hide a right stored twice. Five rows for five expected entries rule that
    // out, and the condition also shows that the default rights are stored with SEQ_NUM 1.
    EXPECT_EQ(5, countRows("ZR_PERMISSION_LIST", "SEQ_NUM = 1"));

    // The same path again makes a second grant.
    registerRule();
    // Registration doesn't look for an existing grant of the same path. The second call draws id 2
    // and stores its own four rows, so a caller that wants one grant per component has to look
    // first.
    EXPECT_EQ(4, countRows("ZR_CMPNT_GRANT", "GRANT_ID = 2"));
}

TEST_P(PermMgrTest, PublicOwnedRegistrationLeavesTheUserWithoutRights) {
    Path p;
    setP4(p);
    // The last two arguments are swapped against registerRule. With 0 and 1 the Owner row goes to
    // PUBLIC, and the registering user gets neither Read nor Update of his own.
    ASSERT_EQ(1, owner().InitForPermissionAdd(&p, 0, 1));
    EXPECT_EQ((std::set<std::string>{"PUBLIC/Owner=Granted", "PUBLIC/Read=Granted", "PUBLIC/Update=DenyAll"}),
              rights(1));
    // The user has no right here, yet registration still enters him as a participant, once.
    EXPECT_EQ(1, countRows("ZR_PARTICIPANT", "PARTICIPANT_NAME = ?", {O()}));
}

TEST_P(PermMgrTest, AnEmptyPathIsRefusedWithoutWriting) {
    Path empty;
    // The dump is taken before both refusals and compared after them, so a participant or a
    // counter value left behind by a refused call would show as well as a grant.
    const std::string before = dumpTables(session(), kPermissionTables);
    EXPECT_EQ(0, owner().InitForPermissionAdd(&empty, 1, 0));
    EXPECT_EQ(Api(-5006), errorOf(oe));
    Path blankThird;
    // A key of two blanks counts as empty, and one such level is enough to refuse the path,
    // although the levels before and after it are filled.
    setPath(blankThird, {{"Rule", "R1"}, {"MessageType", "T"}, {"ApplicationGroup", "  "}, {"Node", "N"}});
    EXPECT_EQ(0, owner().InitForPermissionAdd(&blankThird, 1, 0));
    EXPECT_EQ(Api(-5006), errorOf(oe));
    EXPECT_EQ(before, dumpTables(session(), kPermissionTables));
}

// ---- tests of rights ----

struct TestCase {
    const char* name;
    // The three tests of rights have the same signature, so a pointer to member lets one loop run
    // them all.
    long (ZRPermissionMgr::*test)(ZRComponentPath*, int*, int*);
    // These are two different things: result is what the call returns, answer is what it writes
    // through its last parameter. {1, 0} means the call worked and said no, {0, 0} that the call
    // itself failed.
    int result, answer;
    int error = 0;  // 0: no failure code to check
};

TEST_P(PermMgrTest, RightTestsFollowPublicThenTheUserAndOwnership) {
    registerRule();
    Path p;
    setP4(p);
    const auto check = [&](ZRPermissionMgr& m, ZRPError& e, const std::vector<TestCase>& cases) {
        for (const TestCase& c : cases) {
            // The answer starts at -1, which is neither yes nor no, so a call that succeeds
            // without writing it fails the comparison.
            int grant = 0, answer = -1;
            EXPECT_EQ(c.result, (m.*c.test)(&p, &grant, &answer)) << c.name;
            // The answer of a failed OkToRead or OkToUpdate isn't checked. OkToDelete is the
            // exception: it must answer 0 even when it fails, so a caller that looks at the answer
            // alone doesn't delete.
            if (c.result == 1 || c.test == &ZRPermissionMgr::OkToDelete) {
                EXPECT_EQ(c.answer, answer) << c.name;
            }
            if (c.error != 0) {
                EXPECT_EQ(c.error, e.GetErrorNo()) << c.name;
            }
        }
    };
    constexpr auto R = &ZRPermissionMgr::OkToRead;
    constexpr auto U = &ZRPermissionMgr::OkToUpdate;
    constexpr auto D = &ZRPermissionMgr::OkToDelete;
    // Not a participant.
    check(other(), xe, {{"update", U, 0, 0, -5508}, {"delete", D, 0, 0, -5022}});
    // The owner has Read, Update and Owner from registration, so all three answers are yes.
    check(owner(), oe, {{"read", R, 1, 1}, {"update", U, 1, 1}, {"delete", D, 1, 1}});
    // Joining stores no right for the user. What changes below comes from the PUBLIC rows: Read is
    // Granted, so reading goes from refused to allowed, while Update is DenyAll, so updating now
    // answers no where it failed with -5508 before.
    otherJoins();
    check(other(), xe, {{"read", R, 1, 1}, {"update", U, 1, 0, -5021}, {"delete", D, 0, 0, -5021}});
    // Granting Update to PUBLIC lets the other user update but still not delete. OkToDelete now
    // succeeds with the answer 0 and -5022, because he doesn't own the component.
    ZRPermissionData granted = right("Update", "Granted");
    ASSERT_EQ(1, owner().UpdatePublicPerm(&p, &granted, 0));
    check(other(), xe, {{"update", U, 1, 1}, {"delete", D, 1, 0, -5022}});

    // "PUBLIC" reading counts even where the user's own row denies.
    ZRUserPermissionData deny = userRight(X(), "Read", "DenyAll");
    ASSERT_EQ(1, owner().UpdateUserPerm(&p, &deny, 0));
    check(other(), xe, {{"read", R, 1, 1}});

    // A blank level in a look-up has its own number: -5007 here, against -5006 when such a path is
    // registered.
    Path blankFourth;
    setPath(blankFourth, {{"Rule", "R1"}, {"MessageType", "T"}, {"ApplicationGroup", "G"}, {"Node", ""}});
    int grant = 0, answer = 0;
    EXPECT_EQ(0, owner().OkToRead(&blankFourth, &grant, &answer));
    EXPECT_EQ(Api(-5007), errorOf(oe));
}

TEST(PermMgrLegacyTest, AnUnknownNameIsRefusedWhereUsersCannotBeChecked) {
    // A recording session stands in for a real one here, so this test is no TEST_P and runs once,
    // without a back end.
    qorv::testing::RecordingSession db2("ZRSesDB2");
    ZRPError e;
    ZRPermissionMgr m(&db2, &e);
    std::string name = "newcomer";
    // The value -7 is one that no successful call is expected to write, which makes it visible
    // that the refused call left the id alone.
    int id = -7;
    EXPECT_EQ(0, m.AddOtherUser(name.data(), &id));
    EXPECT_EQ(Api(-5016), errorOf(e));
    EXPECT_EQ(-7, id);
    // InvalidUser belongs to the class, not to the manager, and gives the name that was refused
    // last. A caller has to read it before another refusal replaces it.
    EXPECT_STREQ("newcomer", ZRPermissionMgr::InvalidUser());
    EXPECT_EQ(0, m.AddOtherUser(nullptr, &id));
    EXPECT_EQ(Api(-5014), errorOf(e));
}

// ---- the component cache ----

// Inside the writers' turn or the read transaction it was read in, and only there.
TEST_P(PermMgrTest, TheComponentCacheAnswersUntilTheGrantGoes) {
    registerRule();
    Path p;
    setP4(p);
    int grant = 0;
    // Counts the statements that one look-up sends. Zero means the answer came from the cache,
    // more than zero that rows were read; in both cases the grant must be 1.
    const auto statements = [&] {
        const uint64_t before = ownerSession().statementCount();
        EXPECT_EQ(1, owner().GetComponentId(&p, &grant));
        EXPECT_EQ(1, grant);
        return ownerSession().statementCount() - before;
    };
    // The first look-up in the turn has to read and fills the cache, the second sends nothing.
    ASSERT_EQ(1, ownerSession().beginTransaction());
    EXPECT_GT(statements(), 0u);
    EXPECT_EQ(0u, statements());
    // Deleting the grant must drop the cached entry in the same turn. If it stayed, the next
    // look-up would still answer 1 without a statement instead of failing with -5506.
    ASSERT_EQ(1, owner().DeleteComponent(1));
    EXPECT_EQ(0, owner().GetComponentId(&p, &grant));
    EXPECT_EQ(Db(-5506), errorOf(oe));
    // The rollback brings the grant back, which is why the look-ups below find 1 again.
    ASSERT_EQ(1, ownerSession().rollbackTransaction());

    // Outside a turn every look-up reads, and a new turn reads again.
    EXPECT_GT(statements(), 0u);
    EXPECT_GT(statements(), 0u);
    ASSERT_EQ(1, ownerSession().beginTransaction());
    EXPECT_GT(statements(), 0u);
    ASSERT_EQ(1, ownerSession().commitTransaction());

    // A read transaction answers what it read itself, until it ends.
    ASSERT_EQ(1, zr::db::beginReadTransaction(ownerSession()));
    EXPECT_GT(statements(), 0u);
    EXPECT_EQ(0u, statements());
    ASSERT_EQ(1, ownerSession().commitTransaction());
    EXPECT_GT(statements(), 0u);
    ASSERT_EQ(1, zr::db::beginReadTransaction(ownerSession()));
    EXPECT_GT(statements(), 0u);
    ASSERT_EQ(1, ownerSession().commitTransaction());
}

TEST_P(PermMgrTest, TheComponentCacheAnswersOnlyForItsDatabase) {
    std::string why;
    auto b = qorv::testing::TestDatabase::create(GetParam(), true, &why);
    ASSERT_TRUE(b) << why;
    ZRPError ea, eb;
    // Both managers live in one process but work on different databases, so whatever they share
    // must keep the two apart.
    ZRPermissionMgr a(&session(), &ea), mb(&b->session(), &eb);
    Path p;
    setP4(p);
    ASSERT_EQ(1, a.InitForPermissionAdd(&p, 1, 0));
    // These four registrations use up grants 1 to 4 of the second database. The path that is grant
    // 1 in the first database becomes grant 5 here, so a mixed-up answer can be seen.
    for (const char* rule : {"X1", "X2", "X3", "X4"}) {
        Path q;
        setP4(q, rule);
        ASSERT_EQ(1, mb.InitForPermissionAdd(&q, 1, 0));
    }
    ASSERT_EQ(1, mb.InitForPermissionAdd(&p, 1, 0));
    std::vector<int> grants;
    // Both sessions need an open transaction, because outside one the cache doesn't answer and the
    // test would prove nothing.
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(1, b->session().beginTransaction());
    // The first manager is asked again at the end. The middle look-up must neither be answered
    // with its 1 nor replace it, so the expected order is 1, 5, 1.
    for (ZRPermissionMgr* m : {&a, &mb, &a}) {
        int g = 0;
        EXPECT_EQ(1, m->GetComponentId(&p, &g));
        grants.push_back(g);
    }
    EXPECT_EQ((std::vector<int>{1, 5, 1}), grants);
    ASSERT_EQ(1, b->session().rollbackTransaction());
    ASSERT_EQ(1, session().rollbackTransaction());
}

TEST_P(PermMgrTest, AComponentFoundInARolledBackTransactionIsNotAnsweredAgain) {
    // R0 is committed before the transaction, so the rollback below takes away R1 alone and not
    // the first rows of the tables.
    registerRule("R0");
    ASSERT_EQ(1, ownerSession().beginTransaction());
    registerRule("R1");
    Path r1;
    setP4(r1, "R1");
    int grant = 0;
    // This look-up puts R1's grant in the cache while its rows are still uncommitted. The rollback
    // has to invalidate that entry along with the rows.
    ASSERT_EQ(1, owner().GetComponentId(&r1, &grant));
    ASSERT_EQ(1, ownerSession().rollbackTransaction());
    registerRule("R2");
    EXPECT_EQ(0, owner().GetComponentId(&r1, &grant));
    EXPECT_EQ(Db(-5506), errorOf(oe));
    Path r2;
    setP4(r2, "R2");
    ASSERT_EQ(1, owner().GetComponentId(&r2, &grant));
    // R2's grant is compared with its stored row and not with a fixed number, so the check holds
    // whether or not the id drawn by the rolled back R1 is drawn again.
    EXPECT_EQ(grant, queryInt("SELECT GRANT_ID FROM ZR_CMPNT_GRANT WHERE CMPNT_KEY = 'R2'"));
}

TEST_P(PermMgrTest, ClearingTheCachesOfOneDatabaseReadsItsRowsAgain) {
    std::string why;
    auto b = qorv::testing::TestDatabase::create(GetParam(), true, &why);
    ASSERT_TRUE(b) << why;
    ZRPError eb;
    ZRPermissionMgr mb(&b->session(), &eb);
    registerRule();
    Path p;
    setP4(p);
    int grant = 0;
    char node[33] = "", nodeB[33] = "";
    // Both managers read their node info once before the rows change. From here on, an old name
    // can only come from a cache.
    ASSERT_EQ(1, owner().GetNodeInfo(node));
    ASSERT_EQ(1, mb.GetNodeInfo(nodeB));
    // The change goes straight to the table, past the managers, so nothing tells their caches
    // about it. The second database gets a different text to make its rows recognisable too.
    ASSERT_EQ(1, exec("UPDATE ZR_NODE_MSTR SET ATTR_VAL = 'CHANGED' WHERE ATTR_NAME = 'ZRDatabaseName'"));
    ASSERT_EQ(1, qorv::testing::exec(b->session(),
                                     "UPDATE ZR_NODE_MSTR SET ATTR_VAL = 'CHANGED_B' WHERE ATTR_NAME = 'ZRDatabaseName'"));
    const auto statements = [&] {
        const uint64_t before = ownerSession().statementCount();
        EXPECT_EQ(1, owner().GetComponentId(&p, &grant));
        return ownerSession().statementCount() - before;
    };
    ASSERT_EQ(1, ownerSession().beginTransaction());
    ASSERT_EQ(1, owner().GetComponentId(&p, &grant));
    // Shows that the component cache is filled and answering. Otherwise the read after clearing
    // would prove nothing.
    EXPECT_EQ(0u, statements());

    // Clearing takes effect in the middle of an open transaction: the next look-up sends
    // statements again although the turn hasn't ended. The null session is accepted, and it
    // doesn't clear the other database's cache, as the last check shows.
    ZRPermClearCaches(&ownerSession());
    ZRPermClearCaches(nullptr);
    EXPECT_GT(statements(), 0u);
    ASSERT_EQ(1, ownerSession().rollbackTransaction());
    ASSERT_EQ(1, owner().GetNodeInfo(node));
    EXPECT_STREQ("CHANGED", node);
    ASSERT_EQ(1, mb.GetNodeInfo(node));
    // The same buffer held CHANGED a moment ago, so the call did write it. It now holds the second
    // database's name as read before the update, not CHANGED_B.
    EXPECT_STREQ(nodeB, node);  // the other database's cache stays
}

// A library caller that outlives another process's change: the other process removes R1's grant and
// makes the component again under a new grant (as an import's -O does). Whatever the caller read before
// its writers' turn, inside the turn it finds the new grant and writes its rights there.
TEST_P(PermMgrTest, AGrantReadOutsideTheTurnIsNotAnsweredInsideIt) {
    registerRule();
    otherJoins();
    Path p;
    setP4(p);
    // Each case reads the grant in a different setting first and then takes the turn in its own
    // way. The steps between and after are the same for all of them.
    struct Case {
        const char* name;
        bool postgresOnly;
        // The caller's read before the other process's change.
        std::function<void(int*)> readFirst;
        // Begins (or takes the turn in) the caller's write transaction.
        std::function<void()> write;
    } cases[] = {
        {"read outside a transaction", false, [&](int* g) { ASSERT_EQ(1, owner().GetComponentId(&p, g)); },
         [&] { ASSERT_EQ(1, ownerSession().beginTransaction()); }},
        {"read in an earlier write transaction", false,
         [&](int* g) {
             ASSERT_EQ(1, ownerSession().beginTransaction());
             ASSERT_EQ(1, owner().GetComponentId(&p, g));
             ASSERT_EQ(1, ownerSession().commitTransaction());
         },
         [&] { ASSERT_EQ(1, ownerSession().beginTransaction()); }},
        {"read in a read transaction", false,
         [&](int* g) {
             ASSERT_EQ(1, zr::db::beginReadTransaction(ownerSession()));
             ASSERT_EQ(1, owner().GetComponentId(&p, g));
             ASSERT_EQ(1, ownerSession().commitTransaction());
         },
         [&] { ASSERT_EQ(1, ownerSession().beginTransaction()); }},
        {"read before the turn in a transaction a statement began", true,
         [&](int* g) {
             // BEGIN is sent as a plain statement, so a transaction is open that the session
             // didn't begin through beginTransaction and that doesn't hold the writers' turn. The
             // read falls into that gap, and takeWritersTurn follows in the same transaction.
             ASSERT_LE(0, qorv::testing::exec(ownerSession(), "BEGIN"));
             ASSERT_EQ(1, owner().GetComponentId(&p, g));
         },
         [&] { ASSERT_EQ(1, ownerSession().takeWritersTurn()); }},
    };
    // New grant ids count up from 90, well away from the 1 that registration drew. The first case
    // moves grant 1 to 90, the next moves 90 to 91, and so on; a skipped case uses no number.
    int32_t next = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.postgresOnly && !isPostgres()) continue;
        int old = 0;
        c.readFirst(&old);
        // The ASSERTs in the case functions leave only those functions. A read that failed leaves
        // old at 0, and this line then stops the test itself.
        ASSERT_NE(0, old);
        const int32_t now = next++;
        {
            // A session of its own plays the other process. It commits and is closed at the end of
            // this block, before the caller takes its turn, so the two never compete for it.
            std::unique_ptr<ZRSesDBBase> process = db().openSession();
            ASSERT_EQ(1, process->beginTransaction());
            // The id is changed in both tables in one transaction, so the rights move with the
            // grant and nothing is left under the old id.
            ASSERT_LE(1, qorv::testing::exec(*process, "UPDATE ZR_CMPNT_GRANT SET GRANT_ID = ? WHERE GRANT_ID = ?",
                                             {now, old}));
            ASSERT_LE(1, qorv::testing::exec(*process, "UPDATE ZR_PERMISSION_LIST SET GRANT_ID = ? WHERE GRANT_ID = ?",
                                             {now, old}));
            ASSERT_EQ(1, process->commitTransaction());
        }
        c.write();
        int grant = 0;
        EXPECT_EQ(1, owner().GetComponentId(&p, &grant));
        EXPECT_EQ(now, grant);
        const ZRUserPermissionData xRead = userRight(X(), "Read", "Granted");
        EXPECT_EQ(1, owner().UpdateUserPerm(&p, &xRead, 1)) << oe.GetErrorNo();
        ASSERT_EQ(1, ownerSession().commitTransaction());
        EXPECT_EQ(1u, rights(now).count(X() + "/Read=Granted"));
        // With a stale id the call could succeed and still store the right under a grant that no
        // longer exists. This count catches that; the line before it shows that the row arrived at
        // the new grant.
        EXPECT_EQ(0, queryInt("SELECT COUNT(*) FROM ZR_PERMISSION_LIST WHERE GRANT_ID = ?", {old}));
        // Removes the other user's right again. Left in place, it would be renumbered with the
        // grant in the next case and satisfy the check there without a new write.
        ASSERT_LE(0, exec("DELETE FROM ZR_PERMISSION_LIST WHERE PARTICIPANT_ID = "
                          "(SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = ?)",
                          {X()}));
    }
}

// ---- rights changes ----

TEST_P(PermMgrTest, OnlyTheOwnerChangesRightsAndOwners) {
    registerRule();
    otherJoins();
    Path p;
    setP4(p);
    ZRPermissionData granted = right("Update", "Granted");
    ZRUserPermissionData forOther = userRight(X(), "Update", "Granted");
    std::string newOwner = X();
    const std::string before = dumpTables(session(), kPermissionTables);
    {
        Messages m;
        // Of the five refused calls this is the one that also logs a message. The other four set
        // the error and stay silent, which the count after Clear shows.
        EXPECT_EQ(0, other().UpdateOwnerPerm(&p, &granted, 0));
        EXPECT_EQ(Api(-5016), errorOf(xe));
        EXPECT_EQ(1u, m.Count());
        EXPECT_TRUE(m.Has(-5016));
        m.Clear();
        EXPECT_EQ(0, other().UpdatePublicPerm(&p, &granted, 0));
        EXPECT_EQ(Api(-5016), errorOf(xe));
        EXPECT_EQ(0, other().UpdateUserPerm(&p, &forOther, 0));
        EXPECT_EQ(Api(-5016), errorOf(xe));
        EXPECT_EQ(0, other().UpdateOwner(&p, newOwner.data(), 0));
        EXPECT_EQ(Api(-5016), errorOf(xe));
        EXPECT_EQ(0, other().SwitchOwnerOfaComponent(&p, newOwner.data()));
        EXPECT_EQ(Api(-5016), errorOf(xe));
        EXPECT_EQ(0u, m.Count());
    }
    EXPECT_EQ(before, dumpTables(session(), kPermissionTables));

    // The same three records succeed from the owner's session, so the refusals above were due to
    // the caller and not to the arguments.
    EXPECT_EQ(1, owner().UpdateOwnerPerm(&p, &granted, 0));
    EXPECT_EQ(1, owner().UpdatePublicPerm(&p, &granted, 0));
    EXPECT_EQ(1, owner().UpdateUserPerm(&p, &forOther, 0));
    EXPECT_EQ(1, rights(1).count("PUBLIC/Update=Granted"));
    EXPECT_EQ(1, rights(1).count(X() + "/Update=Granted"));
}

TEST_P(PermMgrTest, TheForceFlagSetsTheCallersOwnRowAndIsAudited) {
    registerRule();
    otherJoins();
    Path p;
    setP4(p);
    ZRPermissionData granted = right("Update", "Granted");
    Messages m;
    // The last argument lets a user who isn't the owner through. The row written is the caller's
    // own, not the registered owner's, and the change leaves one audit record and no error.
    ASSERT_EQ(1, other().UpdateOwnerPerm(&p, &granted, 1));
    EXPECT_EQ(1, rights(1).count(X() + "/Update=Granted"));
    EXPECT_EQ(1, permkit::auditRecords(m));
    EXPECT_EQ(0, permkit::errorRecords(m));

    m.Clear();
    // An ordinary change by the owner, without the flag, isn't audited.
    ASSERT_EQ(1, owner().UpdatePublicPerm(&p, &granted, 0));
    EXPECT_EQ(0, permkit::auditRecords(m));
}

TEST_P(PermMgrTest, BadRightRecordsAreRefusedBeforeAnyStatement) {
    registerRule();
    Path p;
    setP4(p);
    // Owner isn't a right that these calls may change, and Maybe isn't an accepted value; both are
    // refused with the same number. The trailing underscore keeps the variable from hiding the
    // fixture's owner().
    ZRPermissionData owner_ = right("Owner", "Granted"), maybe = right("Update", "Maybe");
    ZRUserPermissionData nameless = userRight("", "Update", "Granted");
    const uint64_t before = ownerSession().statementCount();
    EXPECT_EQ(0, owner().UpdatePublicPerm(&p, &owner_, 0));
    EXPECT_EQ(Api(-5002), errorOf(oe));
    EXPECT_EQ(0, owner().UpdatePublicPerm(&p, &maybe, 0));
    EXPECT_EQ(Api(-5002), errorOf(oe));
    EXPECT_EQ(0, owner().UpdateOwnerPerm(&p, nullptr, 0));
    EXPECT_EQ(Api(-5002), errorOf(oe));
    EXPECT_EQ(0, owner().UpdateUserPerm(&p, &nameless, 0));
    EXPECT_EQ(Api(-5002), errorOf(oe));
    EXPECT_EQ(0, owner().UpdateOwner(&p, nullptr, 0));
    EXPECT_EQ(Api(-5014), errorOf(oe));
    // None of the refused calls sent a statement, so the arguments are checked before the
    // component or the caller's ownership is looked up.
    EXPECT_EQ(before, ownerSession().statementCount());
}

TEST_P(PermMgrTest, UserRightsOfAMissingRowAreInserted) {
    registerRule();
    Path p;
    setP4(p);
    ZRUserPermissionData read = userRight(X(), "Read", "DenyAll");
    // The sequence number is set to something other than the default rights' 1, to show that an
    // inserted row takes it from the record.
    read.permission.seqNum = 3;
    ASSERT_EQ(1, owner().UpdateUserPerm(&p, &read, 0));
    // The other user hasn't joined in this test, yet the join finds his name: the call adds the
    // participant as well as the right.
    EXPECT_EQ(3, queryInt("SELECT L.SEQ_NUM FROM ZR_PERMISSION_LIST L, ZR_PARTICIPANT P WHERE "
                          "L.PARTICIPANT_ID = P.PARTICIPANT_ID AND P.PARTICIPANT_NAME = ? AND L.ATTR_NAME = 'Read'",
                          {X()}));
    EXPECT_EQ(1, rights(1).count(X() + "/Read=DenyAll"));
}

TEST_P(PermMgrTest, UpdateOwnerHandsOverEveryRow) {
    registerRule();
    Path p;
    setP4(p);
    std::string to = X();
    // All three of the owner's rows go to the new user, and the old owner is left without any
    // right. The new owner needs no rows or participation beforehand.
    ASSERT_EQ(1, owner().UpdateOwner(&p, to.data(), 1)) << oe.GetErrorNo();
    EXPECT_EQ((std::set<std::string>{X() + "/Owner=Granted", X() + "/Read=Granted", X() + "/Update=Granted",
                                     "PUBLIC/Read=Granted", "PUBLIC/Update=DenyAll"}),
              rights(1));
}

TEST_P(PermMgrTest, SwitchOwnerMovesOnlyTheOwnerRow) {
    registerRule();
    Path p;
    setP4(p);
    // The other user gets Read and Update first, because the switch brings him nothing but the
    // Owner row. He ends with three rows, and the old owner keeps his Read and Update, unlike
    // after UpdateOwner.
    for (const char* name : {"Read", "Update"}) {
        ZRUserPermissionData r = userRight(X(), name, "Granted");
        ASSERT_EQ(1, owner().UpdateUserPerm(&p, &r, 0));
    }
    std::string to = X();
    ASSERT_EQ(1, owner().SwitchOwnerOfaComponent(&p, to.data()));
    EXPECT_EQ((std::set<std::string>{X() + "/Owner=Granted", X() + "/Read=Granted", X() + "/Update=Granted",
                                     O() + "/Read=Granted", O() + "/Update=Granted", "PUBLIC/Read=Granted",
                                     "PUBLIC/Update=DenyAll"}),
              rights(1));
}

TEST_P(PermMgrTest, UnknownNewOwnersFailEveryTimeAndTheSameOwnerChangesNothing) {
    registerRule();
    Path p;
    setP4(p);
    std::string nobody = nobodyName();
    // The second round shows that a refused name isn't remembered: the call asks the database
    // again, which the rising statement count proves, and fails with the same number.
    for (int i = 0; i < 2; ++i) {
        const uint64_t before = ownerSession().statementCount();
        EXPECT_EQ(0, owner().UpdateOwner(&p, nobody.data(), 0));
        EXPECT_EQ(Db(-5509), errorOf(oe));
        EXPECT_LT(before, ownerSession().statementCount());
        EXPECT_EQ(nobody, ZRPermissionMgr::InvalidUser());
    }
    const std::string before = dumpTables(session(), kPermissionTables);
    std::string self = O();
    // Naming the present owner counts as success and leaves the tables as they were, so a caller
    // needn't compare the names first.
    EXPECT_EQ(1, owner().UpdateOwner(&p, self.data(), 0));
    EXPECT_EQ(before, dumpTables(session(), kPermissionTables));
}

TEST_P(PermMgrTest, ChangeOwnerForHisComponentsMovesEveryRule) {
    registerRule("R1");
    registerRule("R2");
    Messages m;
    // With the last argument 1 the old owner keeps a Read right on each component he hands over;
    // his Owner and Update rows go. With 2, in the next test, he keeps nothing.
    ASSERT_EQ(1, owner().ChangeOwnerForHisComponents(O().c_str(), X().c_str(), "Rule", 1)) << oe.GetErrorNo();
    for (int grant : {1, 2}) {
        EXPECT_EQ((std::set<std::string>{X() + "/Owner=Granted", X() + "/Read=Granted", X() + "/Update=Granted",
                                         O() + "/Read=Granted", "PUBLIC/Read=Granted", "PUBLIC/Update=DenyAll"}),
                  rights(grant));
    }
    // Two components changed hands, so there are two audit records: one for each component and not
    // one for the call.
    EXPECT_EQ(2, permkit::auditRecords(m));
    EXPECT_EQ(0, permkit::errorRecords(m));
}

TEST_P(PermMgrTest, ChangeOwnerForHisComponentsWithReadFlagTwoKeepsNothing) {
    registerRule("R1");
    ASSERT_EQ(1, owner().ChangeOwnerForHisComponents(O().c_str(), X().c_str(), "Rule", 2));
    // Participant 2 is the registering user; PUBLIC is entered first and takes id 1.
    EXPECT_EQ(0, countRows("ZR_PERMISSION_LIST", "PARTICIPANT_ID = 2"));
}

TEST_P(PermMgrTest, ChangeOwnerForHisComponentsGoesOnAfterAFailure) {
    registerRule("R1");
    registerRule("R2");
    // Each back end needs its own way to refuse updates of grant 1 while letting grant 2 through,
    // so that the walk fails on one component and could succeed on the other. On PostgreSQL that
    // takes a trigger function, where RETURN NEW lets the other rows pass.
    if (isPostgres()) {
        ASSERT_LE(0, exec("CREATE FUNCTION refuse_grant_one() RETURNS trigger AS 'BEGIN IF OLD.GRANT_ID = 1 THEN "
                          "RAISE EXCEPTION ''refused''; END IF; RETURN NEW; END' LANGUAGE plpgsql"));
        ASSERT_LE(0, exec("CREATE TRIGGER refuse_grant_one BEFORE UPDATE ON ZR_PERMISSION_LIST FOR EACH ROW "
                          "EXECUTE FUNCTION refuse_grant_one()"));
    } else {
        // A TEMP trigger exists only for the connection that created it, so it has to be made on
        // the session whose changes it should refuse.
        ASSERT_LE(0, qorv::testing::exec(ownerSession(),
                                         "CREATE TEMP TRIGGER refuse_grant_one BEFORE UPDATE ON ZR_PERMISSION_LIST "
                                         "WHEN OLD.GRANT_ID = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    // Outside a transaction the change runs in one of its own, taken back whole (an id it drew stays
    // drawn).
    const std::set<std::string> before[] = {rights(1), rights(2)};
    EXPECT_EQ(0, owner().ChangeOwnerForHisComponents(O().c_str(), X().c_str(), "Rule", 1));
    EXPECT_EQ(Db(-5517), errorOf(oe));
    // The call opened the transaction itself, so it also has to end it when it fails. A
    // transaction left open would take in the caller's next statements.
    EXPECT_FALSE(ownerSession().inTransaction());
    EXPECT_EQ(before[0], rights(1));
    EXPECT_EQ(before[1], rights(2));
    // Inside the caller's transaction the walk goes on, but a call the database refused a statement of
    // leaves nothing of its change there: the caller's commit stores neither owner change.
    ASSERT_EQ(1, ownerSession().beginTransaction());
    EXPECT_EQ(0, owner().ChangeOwnerForHisComponents(O().c_str(), X().c_str(), "Rule", 1));
    EXPECT_EQ(Db(-5517), errorOf(oe));
    // This transaction belongs to the caller, and a failed call must leave it open. Whether to
    // commit or roll back is the caller's decision.
    EXPECT_TRUE(ownerSession().inTransaction());
    ASSERT_EQ(1, ownerSession().commitTransaction());
    EXPECT_EQ(before[0], rights(1));
    EXPECT_EQ(before[1], rights(2));
}

// Every change call refused one kind of statement (INSERT, UPDATE or DELETE on each permission table)
// at a time, in the caller's transaction: a call that met the refusal answers 0 with its error set,
// and the transaction holds what it held before the call.
TEST_P(PermMgrTest, EveryChangeCallThatMetARefusedStatementLeavesNothingInTheCallersTransaction) {
    registerRule("R1");
    registerRule("R2");
    otherJoins();
    // Each entry makes a complete change with its own fresh arguments, because the calls are
    // repeated many times, each time from the same state. R3 isn't registered yet, and grant 2 is
    // R2.
    const std::vector<std::pair<std::string, std::function<long()>>> calls = {
        {"InitForPermissionAdd",
         [&] {
             Path p;
             setP4(p, "R3");
             return owner().InitForPermissionAdd(&p, 1, 0);
         }},
        {"UpdateOwner",
         [&] {
             Path p;
             setP4(p);
             std::string to = X();
             return owner().UpdateOwner(&p, to.data(), 1);
         }},
        {"SwitchOwnerOfaComponent",
         [&] {
             Path p;
             setP4(p);
             std::string to = X();
             return owner().SwitchOwnerOfaComponent(&p, to.data());
         }},
        {"UpdateUserPerm",
         [&] {
             Path p;
             setP4(p);
             ZRUserPermissionData r = userRight(X(), "Update", "Granted");
             return owner().UpdateUserPerm(&p, &r, 0);
         }},
        {"ChangeOwnerForHisComponents",
         [&] { return owner().ChangeOwnerForHisComponents(O().c_str(), X().c_str(), "Rule", 1); }},
        {"UpdateAllComponentsName", [&] { return owner().UpdateAllComponentsName("T", "T2", "MessageType"); }},
        {"DeleteComponent", [&] { return owner().DeleteComponent(2); }},
    };
    // These are the tables whose contents are compared. On PostgreSQL ZR_CNTR is left out, since
    // an id drawn there stays drawn when the change is taken back. The loops below still refuse
    // statements on it.
    std::vector<std::string> tables;
    for (const std::string& table : kPermissionTables)
        if (!isPostgres() || table != "ZR_CNTR") tables.push_back(table);
    for (const auto& [name, call] : calls) {
        // Counts the combinations in which the call really ran into the refusal. Many calls never
        // touch some of the tables, and those rounds check nothing.
        int met = 0;
        for (const std::string& table : kPermissionTables) {
            for (const char* kind : {"INSERT", "UPDATE", "DELETE"}) {
                SCOPED_TRACE(name + ", " + kind + " on " + table);
                ASSERT_LE(0, qorv::testing::refuseRows(session(), table, kind, "1 = 1"));
                ASSERT_EQ(1, ownerSession().beginTransaction());
                // The dump goes through the owner's session, because that session alone sees its
                // own uncommitted rows, and those are what the call must leave unchanged.
                const std::string before = dumpTables(ownerSession(), tables);
                // Created after the dump and right before the call, so that what it records comes
                // from the call.
                const zr::db::RefusedStatements refused(&ownerSession());
                const long result = call();
                if (refused.any()) {
                    ++met;
                    EXPECT_EQ(0, result);
                    EXPECT_TRUE(ownerSession().inTransaction());
                    EXPECT_EQ(before, dumpTables(ownerSession(), tables));
                    EXPECT_NE(0, oe.GetErrorNo());
                    // The number's text, then the database's words.
                    const std::string said = oe.GetErrorMessage();
                    EXPECT_NE(std::string::npos, said.find(refused.reason())) << said;
                }
                // The transaction ends before the trigger is dropped. Locks that it still held on
                // the table could keep the drop waiting.
                ASSERT_EQ(1, ownerSession().rollbackTransaction());
                // PostgreSQL wants the table named when a trigger is dropped, while SQLite takes
                // the trigger's name alone.
                const std::string drop = "DROP TRIGGER refuse_" + table + (isPostgres() ? " ON " + table : "");
                ASSERT_LE(0, exec(drop.c_str()));
            }
        }
        // Requires at least one refusal for each call. Otherwise a call that met none would pass
        // without a single check of what it left behind.
        EXPECT_LT(0, met) << name;
        // Each statement of the call throws in turn (as a lost connection does): nothing of the call
        // stays in the caller's transaction, which a caller that catches may still commit.
        ASSERT_EQ(1, ownerSession().beginTransaction());
        // A trial run without a fault counts the call's statements and is rolled back, so the runs
        // below start from the same rows. With a total of 5, the call is run five more times,
        // failing at statement 1, then 2, up to 5.
        const uint64_t first = ownerSession().statementCount();
        call();
        const uint64_t total = ownerSession().statementCount() - first;
        ASSERT_EQ(1, ownerSession().rollbackTransaction());
        for (uint64_t n = 1; n <= total; ++n) {
            SCOPED_TRACE(name + ", throw at statement " + std::to_string(n));
            ASSERT_EQ(1, ownerSession().beginTransaction());
            const std::string before = dumpTables(ownerSession(), tables);
            bool fired = false;
            {
                // The fault is set up after the transaction began and the dump was taken, so n
                // counts the call's own statements. Its block ends before the next dump, which has
                // to run undisturbed.
                zr::db::ScopedStatementFault fault(ownerSession(), n, zr::db::StatementFault::Throw);
                // The call either lets the exception through or reports it and answers 0.
                try {
                    EXPECT_EQ(0, call());
                } catch (...) {
                }
                // Read while the fault still exists. The check further down shows that statement n
                // was reached; without it, a call that stopped earlier would pass for the wrong
                // reason.
                fired = fault.fired();
            }
            EXPECT_TRUE(fired);
            EXPECT_TRUE(ownerSession().inTransaction());
            EXPECT_EQ(before, dumpTables(ownerSession(), tables));
            ASSERT_EQ(1, ownerSession().rollbackTransaction());
            // Ends the whole test at the first failure, since the remaining calls and statements
            // would mostly repeat it. HasFailure also counts failures from the refusal rounds
            // above.
            if (HasFailure()) return;
        }
    }
}

// A holder of the writers' turn (an import, another change) keeps every change of rights or owners
// waiting: one whose database gives up waiting fails with the code of its writing step and the
// database's reason, and changes nothing. Once the turn is free the change goes through.
TEST_P(PermMgrTest, ChangesOfRightsAndOwnersWaitForTheWritersTurn) {
    registerRule("R1");
    registerRule("R2");
    otherJoins();
    Path p;
    setP4(p);
    std::string to = X();
    const ZRPermissionData denied = right("Read", "DenyAll");
    const ZRUserPermissionData xRead = userRight(X(), "Read", "Granted");
    const struct {
        const char* name;
        std::function<long()> change;
        // The code expected while the turn is taken depends on the step that writes.
        // SwitchOwnerOfaComponent reports the one for a changed right, although it moves an owner,
        // and the other two owner changes report the one for a changed holder.
        int code;
    } changes[] = {
        {"UpdateOwnerPerm", [&] { return owner().UpdateOwnerPerm(&p, &denied, 0); }, ZRP_DB_RIGHT_UPDATE},
        {"UpdatePublicPerm", [&] { return owner().UpdatePublicPerm(&p, &denied, 0); }, ZRP_DB_RIGHT_UPDATE},
        {"UpdateUserPerm", [&] { return owner().UpdateUserPerm(&p, &xRead, 0); }, ZRP_DB_RIGHT_UPDATE},
        {"UpdateOwner", [&] { return owner().UpdateOwner(&p, to.data(), 1); }, ZRP_DB_HOLDER_CHANGE},
        {"SwitchOwnerOfaComponent", [&] { return owner().SwitchOwnerOfaComponent(&p, to.data()); },
         ZRP_DB_RIGHT_UPDATE},
        {"ChangeOwnerForHisComponents",
         [&] { return owner().ChangeOwnerForHisComponents(O().c_str(), X().c_str(), "Rule", 1); },
         ZRP_DB_HOLDER_CHANGE},
    };
    std::unique_ptr<ZRSesDBBase> holder = db().openSession();
    // A third session takes the writers' turn and holds it until its rollback further down, so
    // each change in between finds the turn taken.
    ASSERT_EQ(1, zr::db::beginDefinitionWriter(*holder));
    // Shortens the wait to 50 milliseconds on either back end. PostgreSQL by default waits for a
    // lock without limit, so the first change would hang here while the holder is never released.
    const char* giveUp = isPostgres() ? "SET lock_timeout = '50ms'" : "PRAGMA busy_timeout = 50";
    ASSERT_LE(0, qorv::testing::exec(ownerSession(), giveUp));
    const std::string before = dumpTables(session(), kPermissionTables);
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // From another thread: a session of the holder's own thread is refused at once, not kept waiting.
        long result = -1;
        // The join follows at once, so result is written before it is read and just one thread
        // uses the session at a time.
        std::thread([&] { result = c.change(); }).join();
        EXPECT_EQ(0, result);
        EXPECT_EQ(Db(c.code), errorOf(oe));
        // A change that gave up waiting must also close the transaction it began, or the next one
        // in the list would start inside it.
        EXPECT_FALSE(ownerSession().inTransaction());
        std::string reason;
        // The session can hold several errors, so their texts are joined before the search.
        // PostgreSQL speaks of a lock timeout, SQLite of a locked database.
        for (int i = 0; i < ownerSession().getErrorCount(); ++i) reason += ownerSession().getError(i)->text;
        EXPECT_NE(std::string::npos, reason.find(isPostgres() ? "lock timeout" : "locked")) << reason;
        const std::string said = oe.GetErrorMessage();
        EXPECT_NE(std::string::npos, said.find(isPostgres() ? "lock timeout" : "locked")) << said;
    }
    EXPECT_EQ(before, dumpTables(session(), kPermissionTables));

    ASSERT_EQ(1, holder->rollbackTransaction());
    // The session gets a longer wait back before it is used again: 0 turns the limit off on
    // PostgreSQL, and SQLite gets ten seconds.
    ASSERT_LE(0, qorv::testing::exec(ownerSession(), isPostgres() ? "SET lock_timeout = 0" : "PRAGMA busy_timeout = 10000"));
    ASSERT_EQ(1, owner().ChangeOwnerForHisComponents(O().c_str(), X().c_str(), "Rule", 1)) << oe.GetErrorNo();
    for (int grant : {1, 2}) EXPECT_EQ(1, rights(grant).count(X() + "/Owner=Granted")) << grant;
}

// ---- listings ----

TEST_P(PermMgrTest, RightsOfAComponentAreListedInOrder) {
    registerRule();
    Path p;
    setP4(p);
    ZRUserPermissionData rec;
    std::memset(&rec, 0, sizeof rec);
    // The record is still all zero, so its guard doesn't match and the call refuses it with -5012
    // before any walk begins.
    EXPECT_EQ(0, owner().GetFirstPermission(&p, &rec));
    EXPECT_EQ(Api(-5012), errorOf(oe));
    // Plants a known error. The next call has no walk to continue and returns 0 without touching
    // it, so a caller can't tell the reason from the error object in that case.
    oe.SetErrorNo(ZRPErrorApi, -5003);
    EXPECT_EQ(0, owner().GetNextPermission(&rec));
    EXPECT_EQ(Api(-5003), errorOf(oe));  // no walk: untouched

    rec.guard = ZR_RECORD_GUARD;
    std::vector<std::string> seen;
    ASSERT_EQ(1, owner().GetFirstPermission(&p, &rec));
    // The first call already delivered a record, so the body runs once before GetNextPermission is
    // asked. Asking first would lose PUBLIC's Read right.
    do {
        seen.push_back(std::string(rec.participantName) + "/" + rec.permission.attrName + "=" +
                       rec.permission.attrValue);
        const uint32_t guard = rec.guard;
        // The guard must still be intact after each record is filled in, since an overwritten one
        // would mean that a value ran past its field. The local copy gives EXPECT_EQ a plain
        // variable to refer to.
        EXPECT_EQ(ZR_RECORD_GUARD, guard);
    } while (owner().GetNextPermission(&rec) == 1);
    // The end of the list is reported as a failure with its own number, -5019, which a caller has
    // to tell apart from a real error.
    EXPECT_EQ(Api(-5019), errorOf(oe));
    // The order is by participant, with PUBLIC (id 1) before the owner (id 2), and by the right's
    // name within each.
    EXPECT_EQ((std::vector<std::string>{"PUBLIC/Read=Granted", "PUBLIC/Update=DenyAll", O() + "/Owner=Granted",
                                        O() + "/Read=Granted", O() + "/Update=Granted"}),
              seen);
    EXPECT_EQ(0, owner().GetNextPermission(nullptr));
    EXPECT_EQ(Api(-5018), errorOf(oe));
}

TEST_P(PermMgrTest, ComponentsAUserOwnsAreListedByGrant) {
    registerRule("R1");
    registerRule("R2");
    Path p;
    // The path goes in with an empty first key and comes back filled with the component found, so
    // the same object serves as request and result.
    setP4(p, "");
    ASSERT_EQ(1, owner().GetFirstComponentOwnedByUser(O().c_str(), "Rule", 4, p)) << oe.GetErrorNo();
    EXPECT_STREQ("R1", p.At(0).componentKey);
    EXPECT_STREQ("QORVDefinitions", p.At(3).componentKey);
    ASSERT_EQ(1, owner().GetNextComponentOwnedByUser(4, p));
    EXPECT_STREQ("R2", p.At(0).componentKey);
    EXPECT_EQ(0, owner().GetNextComponentOwnedByUser(4, p));
    EXPECT_EQ(Api(-5020), errorOf(oe));

    otherJoins();
    // Two different failures: a participant who owns nothing of the kind gives -5519, and a name
    // that isn't a participant at all gives -5509.
    EXPECT_EQ(0, owner().GetFirstComponentOwnedByUser(X().c_str(), "Rule", 4, p));
    EXPECT_EQ(Db(-5519), errorOf(oe));
    EXPECT_EQ(0, owner().GetFirstComponentOwnedByUser(nobodyName().c_str(), "Rule", 4, p));
    EXPECT_EQ(Db(-5509), errorOf(oe));
}

// The walk is read by its first step from one commit: a component another session removes before a
// later step is still handed out, the walk ends where that commit ended, and a new walk reads anew.
TEST_P(PermMgrTest, AnOwnedComponentWalkListsOneCommit) {
    ASSERT_EQ(1, qorv::testing::insertField(session(), 7, "AMOUNT"));
    ASSERT_EQ(1, qorv::testing::insertField(session(), 8, "BALANCE"));
    ASSERT_EQ(1, qorv::testing::insertField(session(), 9, "COUNT"));
    const struct Case {
        const char* kind;
        int levels;
        // For rules the keys and the names are the same, but a field is registered under its id
        // and handed out under its name: 8 goes in and BALANCE comes back.
        std::vector<std::string> keys;  // the first levels' keys, as registered and as handed out
        std::vector<std::string> names;
    } cases[] = {
        {"Rule", 4, {"R1", "R2", "R3"}, {"R1", "R2", "R3"}},
        {"Field", 1, {"7", "8", "9"}, {"AMOUNT", "BALANCE", "COUNT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Path p;
        auto prepare = [&](const std::string& key) {
            if (c.levels == 4) setP4(p, key);
            else setPath(p, {{c.kind, key}});
        };
        for (const std::string& key : c.keys) {
            prepare(key);
            ASSERT_EQ(1, owner().InitForPermissionAdd(&p, 1, 0)) << key << " " << oe.GetErrorNo();
        }
        prepare("");
        ASSERT_EQ(1, owner().GetFirstComponentOwnedByUser(O().c_str(), c.kind, c.levels, p)) << oe.GetErrorNo();
        std::vector<std::string> seen{p.At(0).componentKey};
        // Another session removes the second component and commits.
        const int32_t grant = queryInt(
            "SELECT G.GRANT_ID FROM ZR_CMPNT_GRANT G, ZR_HIERARCHY H WHERE G.HIERARCHY_ID = H.HIERARCHY_ID AND "
            "G.SEQ_NUM = 1 AND H.CMPNT_TYPE = ? AND G.CMPNT_KEY = ?",
            {c.kind, c.keys[1]});
        // The grant is looked up by kind and key, and a positive id shows that the row was found.
        // Otherwise the two deletes could match nothing and the test would pass without a removal.
        ASSERT_LT(0, grant);
        ASSERT_LT(0, exec("DELETE FROM ZR_CMPNT_GRANT WHERE GRANT_ID = ?", {grant}));
        ASSERT_LT(0, exec("DELETE FROM ZR_PERMISSION_LIST WHERE GRANT_ID = ?", {grant}));
        for (;;) {
            // Each step writes the name it found into the path, so the path is reset before the
            // next one. This also keeps a left-over name from being counted again.
            prepare("");
            if (owner().GetNextComponentOwnedByUser(c.levels, p) != 1) break;
            seen.push_back(p.At(0).componentKey);
        }
        EXPECT_EQ(Api(-5020), errorOf(oe));
        // The second name still appears although its rows were gone before the step that returned
        // it, because the first step had read the whole list.
        EXPECT_EQ(c.names, seen);

        prepare("");
        ASSERT_EQ(1, owner().GetFirstComponentOwnedByUser(O().c_str(), c.kind, c.levels, p)) << oe.GetErrorNo();
        seen = {p.At(0).componentKey};
        // The reset stands both in the start and in the step of the loop, so it happens before
        // each call. The new walk returns the first and third name only.
        for (prepare(""); owner().GetNextComponentOwnedByUser(c.levels, p) == 1; prepare(""))
            seen.push_back(p.At(0).componentKey);
        EXPECT_EQ((std::vector<std::string>{c.names[0], c.names[2]}), seen);
    }
}

TEST_P(PermMgrTest, OwnedFormatComponentsComeBackByName) {
    ASSERT_EQ(1, qorv::testing::insertField(session(), 7, "AMOUNT"));
    Path p;
    setPath(p, {{"Field", "7"}});
    ASSERT_EQ(1, owner().InitForPermissionAdd(&p, 1, 0));
    setPath(p, {{"Field", ""}});
    ASSERT_EQ(1, owner().GetFirstComponentOwnedByUser(O().c_str(), "Field", 1, p)) << oe.GetErrorNo();
    EXPECT_STREQ("AMOUNT", p.At(0).componentKey);
}

// A custom date/time pattern and a user-defined type can share a code id: the type is named by its
// data type row, and a code id without one has no name.
TEST_P(PermMgrTest, OwnedUserTypesAreNamedByTheirDataTypeRow) {
    const char* code = "INSERT INTO ZRF_CODE (CD_ID, CD_TYPE, DSCR) VALUES (?, ?, ?)";
    // The pattern is inserted before the type under the same id, so a search by id alone could
    // return DD/MM/YY. The expected MONEY shows that the kind of the code row decides.
    ASSERT_EQ(1, exec(code, {1001, "ZRF_CUST_DT_TM", "DD/MM/YY"}));
    ASSERT_EQ(1, exec(code, {1001, "DATA_TYPE", "MONEY"}));
    // Id 1002 has a pattern but no data type row, so its grant can be registered but has no name
    // to be listed under.
    ASSERT_EQ(1, exec(code, {1002, "ZRF_CUST_DT_TM", "YYYYMMDD"}));
    Path p;
    for (const char* key : {"1001", "1002"}) {
        setPath(p, {{"User Defined Type", key}});
        ASSERT_EQ(1, owner().InitForPermissionAdd(&p, 1, 0)) << key << " " << oe.GetErrorNo();
    }
    setPath(p, {{"User Defined Type", ""}});
    ASSERT_EQ(1, owner().GetFirstComponentOwnedByUser(O().c_str(), "User Defined Type", 1, p)) << oe.GetErrorNo();
    EXPECT_STREQ("MONEY", p.At(0).componentKey);
    setPath(p, {{"User Defined Type", ""}});
    // The code id without a data type row names no type: its grant is passed over.
    EXPECT_EQ(0, owner().GetNextComponentOwnedByUser(1, p));
    EXPECT_EQ(Api(-5020), errorOf(oe));
}

// A grant whose component a removal took away (or that names no component at all) is passed over
// wherever the walk comes to it, with a warning that names the grant and its kind, and the walk goes
// on; a user whose grants are all left behind owns none of the kind.
TEST_P(PermMgrTest, AGrantWhoseComponentIsGoneIsPassedOverAndNamed) {
    // Fields 7, 8 and 9 exist. The keys 70 to 76 used below don't, and x74 isn't even a number.
    for (int id : {7, 8, 9}) ASSERT_EQ(1, qorv::testing::insertField(session(), id, "F" + std::to_string(id)));
    const struct Case {
        const char* what;
        std::vector<std::string> keys;  // registered, in grant order
        std::vector<std::string> names;  // handed out
        std::vector<std::string> gone;   // the keys whose grants are named as passed over
    } cases[] = {
        {"the first", {"70", "7", "8"}, {"F7", "F8"}, {"70"}},
        {"one in the middle", {"7", "71", "8"}, {"F7", "F8"}, {"71"}},
        {"the last", {"7", "8", "72"}, {"F7", "F8"}, {"72"}},
        {"two in a row, and a key that is no id", {"7", "73", "x74", "9"}, {"F7", "F9"}, {"73", "x74"}},
        {"every one", {"75", "76"}, {}, {"75", "76"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's grants are the only ones.
        ASSERT_LE(0, exec("DELETE FROM ZR_CMPNT_GRANT"));
        ASSERT_LE(0, exec("DELETE FROM ZR_PERMISSION_LIST"));
        Path p;
        std::vector<std::string> goneTexts;
        for (const std::string& key : c.keys) {
            setPath(p, {{"Field", key}});
            // Registration doesn't check that the field exists: a key such as 70 is accepted. That
            // is how the test gets grants without a component, with no removal needed.
            ASSERT_EQ(1, owner().InitForPermissionAdd(&p, 1, 0)) << key << " " << oe.GetErrorNo();
            // Only the keys listed as gone lead to an expected warning. The texts are gathered in
            // registration order, which is also the order of the grants in the walk.
            if (std::find(c.gone.begin(), c.gone.end(), key) == c.gone.end()) continue;
            const int32_t grant = queryInt(
                "SELECT G.GRANT_ID FROM ZR_CMPNT_GRANT G, ZR_HIERARCHY H WHERE G.HIERARCHY_ID = H.HIERARCHY_ID AND "
                "H.CMPNT_TYPE = 'Field' AND G.CMPNT_KEY = ?",
                {key});
            goneTexts.push_back("Grant " + std::to_string(grant) +
                                " names no Field that exists (a removal left it behind): passed over");
        }
        // Collecting starts after the registrations, so the records checked below come from the
        // walk alone.
        qorv::testing::Messages said;
        std::vector<std::string> seen;
        setPath(p, {{"Field", ""}});
        long found = owner().GetFirstComponentOwnedByUser(O().c_str(), "Field", 1, p);
        while (found == 1) {
            seen.push_back(p.At(0).componentKey);
            setPath(p, {{"Field", ""}});
            found = owner().GetNextComponentOwnedByUser(1, p);
        }
        EXPECT_EQ(c.names, seen);
        // Where the walk ends depends on what it found. If no grant names a field, the first call
        // itself fails as if the user owned nothing; otherwise a later step reports the end with
        // -5020.
        EXPECT_EQ(c.names.empty() ? Db(ZRP_DB_NO_RIGHTS) : Api(-5020), errorOf(oe));
        std::vector<std::string> warned;
        for (const QORV::UTIK::LogMessage* record : said.Records()) {
            // A grant that is passed over is logged as a warning and must not count as an error,
            // since the listing itself goes on.
            EXPECT_FALSE(record->IsError()) << record->GetText();
            EXPECT_EQ(ZRP_DB_GRANT_NOT_FOUND, record->GetCode());
            warned.push_back(record->GetText());
        }
        // Comparing the whole lists checks number, order and text together. For the keys 7, 73,
        // x74, 9 that means two warnings, the one for 73 before the one for x74.
        EXPECT_EQ(goneTexts, warned);
    }
}

}  // namespace
