// The component permission facade and its C interface.
#include "xrperms/zrpermissions.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "permkit.h"
#include "pvx26base/zrdbopen.h"
#include "pvx26base/zrwriterlock.h"
#include "xrperms/zrpermissionmgr.h"
#include "pvx26base/zrstatementfault.h"
#include "pvx26tools/zrerror.h"
#include "xrperms/zrperror.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "testing/recordingsession.h"
#include "testing/rows.h"
#include "testing/testusers.h"

using qorv::testing::dumpTables;
using qorv::testing::insertParticipant;
using qorv::testing::insertRight;
using qorv::testing::kPermissionTables;
using qorv::testing::Messages;
using qorv::testing::RecordingSession;

namespace {

// Most tests use this hierarchy id. The stored row is checked against a literal HIERARCHY_ID = 20
// further down, so the two must change together.
constexpr int kField = 20;

// Each search resumes one character after the last match began, so overlapping matches count too:
// "aa" occurs twice in "aaa".
size_t occurrences(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Tests act through ownerSession() and otherSession(), each with its own database user, and plant
// or inspect rows through session(). The handed-out results follow one pattern: 1 for done, 0 for
// refused or nothing to do, and a negative number for a step that failed.
class FacadeTest : public qorv::testing::TwoUserDbTest {
  protected:
    std::string O() const { return ownerName(); }
    std::string X() const { return otherName(); }
    // Each entry reads "participant/right=value". A set folds equal rows into one, so tests that
    // care about duplicate rows also count them with countRows.
    std::set<std::string> rights(int grant) { return permkit::rights(session(), grant); }
    // F7 (or another key) made by OWNER's facade.
    void make(ZRPermissions& f) { ASSERT_EQ(1, f.ZRPerm_SetNewObjectPermissions()); }
    // The name is bound, not pasted into the statement, so a name with a quote in it can be looked
    // up as well.
    int32_t participantId(const std::string& name) {
        return queryInt("SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = ?", {name});
    }
    // Comparing this text before and after a call shows whether a refused or failed call wrote
    // anything. The counter table is part of it, so even a drawn id would show as a difference.
    std::string dump() { return dumpTables(session(), kPermissionTables); }
};
QORV_DB_TEST_BACKENDS(FacadeTest);

// ---- keys and set-up ----

TEST_P(FacadeTest, KeysAreKeptDoubledAndHierarchyIdsMustBeKnown) {
    // A key of 0 given to the constructor means no key yet and leaves the text empty, while
    // ZRPerm_SetObjectKey(0) below stores "0".
    ZRPermissions f(&ownerSession(), O().c_str(), 0, 0);
    EXPECT_STREQ("", f.ZRPerm_GetObjectKey());
    EXPECT_EQ(0, f.ZRPerm_GetHierarchyId());
    // Set-up reads only: "PUBLIC" joins with the first component made.
    EXPECT_EQ(0, countRows("ZR_PARTICIPANT"));
    EXPECT_EQ(0, f.ZRPerm_GetPublicId());
    EXPECT_EQ(0, ZRPerm_IsOwner(&f));

    // All the setters run in turn on one object, so each case also has to replace the key left by
    // the case before it.
    struct KeyCase {
        std::function<void(ZRPermissions&)> set;
        const char* key;
    };
    // Both string setters double the quote, but only the sanitized one drops trailing blanks: "a'
    // " becomes "a''" in one and "a''  " in the other. A null pointer or a negative number empties
    // the key: after "0", setting -5 leaves "", not the old "0".
    for (const KeyCase& c : std::vector<KeyCase>{
             {[](ZRPermissions& p) { p.ZRPerm_SetSanitizedObjectKey("a'  "); }, "a''"},
             {[](ZRPermissions& p) { p.ZRPerm_SetUnsanitizedObjectKey("a'  "); }, "a''  "},
             {[](ZRPermissions& p) { p.ZRPerm_SetSanitizedObjectKey(nullptr); }, ""},
             {[](ZRPermissions& p) { p.ZRPerm_SetObjectKey(0); }, "0"},
             {[](ZRPermissions& p) { p.ZRPerm_SetObjectKey(-5); }, ""},
             {[](ZRPermissions& p) { p.ZRPerm_SetObjectKey(123); }, "123"},
         }) {
        c.set(f);
        EXPECT_STREQ(c.key, f.ZRPerm_GetObjectKey());
        // No grant exists for any of these keys, so the grant id has to be 0 after each change of
        // key.
        EXPECT_EQ(0, f.ZRPerm_GetGrantId());
    }
    // The unknown id 999 is ignored and does not reset the object, so the 20 set just before it is
    // still there.
    f.ZRPerm_SetHierarchyId(kField);
    f.ZRPerm_SetHierarchyId(999);
    EXPECT_EQ(kField, f.ZRPerm_GetHierarchyId());

    // A key string given at construction is treated as by the sanitized setter: "k'1  " loses its
    // blanks and gets its quote doubled.
    ZRPermissions* h = ZRPerm_ConstructWithString(&ownerSession(), O().c_str(), kField, "k'1  ");
    ASSERT_NE(nullptr, h);
    EXPECT_STREQ("k''1", ZRPerm_GetObjectKey(h));
    EXPECT_EQ(kField, ZRPerm_GetHierarchyID(h));
    EXPECT_EQ(1, ZRPerm_Destruct(h));
    for (auto [key, hierarchy, text] : {std::tuple{0, 0, ""}, {7, kField, "7"}}) {
        h = ZRPerm_Construct(&ownerSession(), O().c_str(), hierarchy, key);
        EXPECT_STREQ(text, ZRPerm_GetObjectKey(h));
        EXPECT_EQ(hierarchy, ZRPerm_GetHierarchyID(h));
        ZRPerm_Destruct(h);
    }
}

TEST(FacadeLegacyTest, ParticipantsAreUpperCasedWhereTheDatabaseStoresThemSo) {
    // The type name handed to the recording session decides the case of the participant's name, so
    // this rule can be tested without a database.
    for (auto [type, expected] : {std::pair{"ZRSesOra8", "USR1"}, {"ZRSesOra7", "USR1"}, {"ZRSesDB2", "USR1"},
                                  {"ZRSesMS6", "usr1"}}) {
        RecordingSession s(type);
        ZRPermissions f(&s, "usr1", 0, 0);
        EXPECT_STREQ(expected, f.ZRPerm_GetParticipant()) << type;
    }
    // With no session there is no database type to go by, and the name stays as it was given.
    ZRPermissions noSession(nullptr, "usr1", 0, 0);
    EXPECT_STREQ("usr1", noSession.ZRPerm_GetParticipant());
}

TEST_P(FacadeTest, CopiesGetTheirOwnStatementAndStartTheirWalkAtZero) {
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 7);
    // One step moves the source's walk to 1. Without it the 0 expected from the copies would prove
    // nothing.
    f.ZRPerm_GetNextGlobalUser();
    EXPECT_EQ(1, f.ZRPerm_GetGlobalUserListLocation());
    ZRPermissions copy(f);
    // Starting from a default-made object puts the assignment operator under test next to the copy
    // constructor.
    ZRPermissions assigned;
    assigned = f;
    for (ZRPermissions* c : {&copy, &assigned}) {
        EXPECT_EQ(kField, c->ZRPerm_GetHierarchyId());
        EXPECT_STREQ("7", c->ZRPerm_GetObjectKey());
        EXPECT_STREQ(O().c_str(), c->ZRPerm_GetParticipant());
        EXPECT_EQ(f.ZRPerm_GetPublicId(), c->ZRPerm_GetPublicId());
        EXPECT_EQ(0, c->ZRPerm_GetGlobalUserListLocation());
    }
    // Each works on its own after the source goes.
    {
        ZRPermissions source(&ownerSession(), O().c_str(), kField, 8);
        // The copy takes over key 8 in place of 7, and its source is destroyed at the end of this
        // block. The calls that follow would fail if the copy still leaned on the source's
        // statement.
        copy = source;
    }
    // The copy now holds key 8 and makes that grant, and the assigned object makes the one for key
    // 7. The original also has key 7, so it gets 2 for a component that already exists.
    EXPECT_EQ(1, copy.ZRPerm_SetNewObjectPermissions());
    EXPECT_EQ(1, assigned.ZRPerm_SetNewObjectPermissions());
    EXPECT_EQ(2, f.ZRPerm_SetNewObjectPermissions());
}

// ---- create and queries ----

TEST_P(FacadeTest, NewObjectPermissionsMakeOneGrantWithOwnerAndUpdate) {
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 7);
    make(f);
    // 1 means the grant was made and 2 that it was already there. The second object below has made
    // nothing itself, so its 2 must come from the stored rows.
    EXPECT_EQ(2, f.ZRPerm_SetNewObjectPermissions());
    ZRPermissions again(&ownerSession(), O().c_str(), kField, 7);
    EXPECT_EQ(2, again.ZRPerm_SetNewObjectPermissions());
    EXPECT_EQ(1, countRows("ZR_CMPNT_GRANT"));
    // The test starts with no grants, so the first id drawn is 1. Later tests rely on this when
    // they write rights(1).
    EXPECT_EQ(1, countRows("ZR_CMPNT_GRANT", "GRANT_ID = 1 AND HIERARCHY_ID = 20 AND CMPNT_KEY = '7' AND SEQ_NUM = 1"));
    EXPECT_EQ((std::set<std::string>{O() + "/Owner=Granted", O() + "/Update=Granted"}), rights(1));
    EXPECT_EQ(1, f.ZRPerm_IsOwner(0));
    EXPECT_EQ(1, f.ZRPerm_CanUpdate(0));

    // The raw key is what is stored; the doubled form is what the object hands out.
    ZRPermissions quoted(&ownerSession(), O().c_str(), kField, 0);
    quoted.ZRPerm_SetSanitizedObjectKey("a'");
    make(quoted);
    EXPECT_EQ("a'", queryText("SELECT CMPNT_KEY FROM ZR_CMPNT_GRANT WHERE GRANT_ID = ?", {quoted.ZRPerm_GetGrantId()}));
    EXPECT_STREQ("a''", ZRPerm_GetObjectKey(&quoted));
    EXPECT_EQ(1, ZRPerm_IsOwner(&quoted));
}

TEST_P(FacadeTest, TheCacheValueStepsTheGrantCounter) {
    // The last argument is the step of the grant counter: the first grant gets 5, and the next
    // one, for key 8, gets 10.
    ZRPermissions f(&ownerSession(), O().c_str(), kField, int32_t{7}, 5);
    make(f);
    EXPECT_EQ(5, f.ZRPerm_GetGrantId());
    f.ZRPerm_SetObjectKey(8);
    make(f);
    EXPECT_EQ(10, f.ZRPerm_GetGrantId());
}

TEST_P(FacadeTest, PublicRightsCountInTheHasTestsOnly) {
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 7);
    make(f);
    // The owner's update right is taken away and given to "PUBLIC" instead, so OTHER can hold it
    // only by way of "PUBLIC".
    ASSERT_EQ(1, exec("DELETE FROM ZR_PERMISSION_LIST WHERE ATTR_NAME = 'Update'"));
    ASSERT_EQ(1, insertRight(session(), 1, f.ZRPerm_GetPublicId(), "Update", "Granted"));
    ZRPermissions x(&otherSession(), X().c_str(), kField, 7);
    // The Has tests count what "PUBLIC" holds and answer 1, while ZRPerm_CanUpdate looks at the
    // participant's own rights and answers 0 for the same rows.
    EXPECT_EQ(1, x.ZRPerm_HasUpdatePermission());
    EXPECT_EQ(0, x.ZRPerm_CanUpdate(0));
    EXPECT_EQ(0, x.ZRPerm_HasOwnerPermission());

    // Records are gathered from here on, so nothing logged during the set-up is counted.
    Messages m;
    // OTHER owns nothing, so the plain delete is refused and the grant stays. The second call
    // skips the ownership test and removes the grant together with its rights, and the two calls
    // leave one audit record between them.
    EXPECT_EQ(0, x.ZRPerm_DeleteObject());
    EXPECT_EQ(1, countRows("ZR_CMPNT_GRANT"));
    EXPECT_EQ(1, x.ZRPerm_DeleteRegardlessOfPermStatus());
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT"));
    EXPECT_EQ(0, countRows("ZR_PERMISSION_LIST"));
    EXPECT_EQ(1, permkit::auditRecords(m));
    EXPECT_EQ(0, permkit::errorRecords(m));
}

// ---- changes ----

TEST_P(FacadeTest, OnlyOwnersChangeRightsThroughTheClassAndTheCInterface) {
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 7);
    make(f);
    ZRPermissions x(&otherSession(), X().c_str(), kField, 7);
    EXPECT_EQ(0, x.ZRPerm_IsOwner(0));  // resolves OTHER, which writes his participant row
    // The snapshot has to come after the call above. Taken earlier, it would lack OTHER's
    // participant row and the comparison below would fail for a reason that has nothing to do with
    // the refusals.
    const std::string before = dump();
    EXPECT_EQ(0, x.ZRPerm_SetOwnership(X().c_str()));
    EXPECT_EQ(0, x.ZRPerm_SetUpdatePermission(X().c_str(), true));
    EXPECT_EQ(0, x.ZRPerm_DeleteObject());
    // The C functions must refuse the same three changes as the methods, and the one comparison
    // afterwards covers all six calls.
    EXPECT_EQ(0, ZRPerm_SetOwnership(&x, X().c_str()));
    EXPECT_EQ(0, ZRPerm_SetUpdatePermission(&x, X().c_str(), true));
    EXPECT_EQ(0, ZRPerm_DeleteObject(&x));
    EXPECT_EQ(before, dump());

    // The owner works here through his own session and under his own name, so his changes leave no
    // audit record. ActingForAnotherParticipantIsAudited shows the other case.
    Messages m;
    EXPECT_EQ(1, f.ZRPerm_SetUpdatePermission(X().c_str(), true));
    EXPECT_EQ(1, f.ZRPerm_SetOwnership(O().c_str()));
    EXPECT_EQ(0, permkit::auditRecords(m));
    EXPECT_EQ(1, ZRPerm_DeleteObject(&f));
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT"));
}

TEST_P(FacadeTest, SetOwnershipLeavesExactlyOneOwner) {
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 7);
    make(f);
    // The owner's row must move, not be joined by a second one. The same object then answers that
    // it no longer owns the component, so an earlier "yes" must not be kept across the change.
    ASSERT_EQ(1, f.ZRPerm_SetOwnership(X().c_str()));
    EXPECT_EQ(1, countRows("ZR_PERMISSION_LIST", "ATTR_NAME = 'Owner'"));
    EXPECT_EQ(1, rights(1).count(X() + "/Owner=Granted"));
    EXPECT_EQ(0, f.ZRPerm_IsOwner(0));

    ZRPermissions g(&ownerSession(), O().c_str(), kField, 8);
    make(g);
    // Giving the component to its present owner must not end with his row removed: one owner row
    // has to remain, and it is still his.
    ASSERT_EQ(1, g.ZRPerm_SetOwnership(O().c_str()));
    EXPECT_EQ(1, countRows("ZR_PERMISSION_LIST", "GRANT_ID = ? AND ATTR_NAME = 'Owner'", {g.ZRPerm_GetGrantId()}));
    EXPECT_EQ(1, g.ZRPerm_IsOwner(0));
    EXPECT_EQ(0, g.ZRPerm_SetOwnership(nobodyName().c_str()));
    EXPECT_EQ(0, g.ZRPerm_SetOwnership(""));
}

// The facade's changes of the owner and of update rights wait for the writers' turn: one whose
// database gives up waiting is a failed step that changes nothing, with the database's reason.
TEST_P(FacadeTest, OwnerAndUpdateChangesWaitForTheWritersTurn) {
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 7);
    make(f);
    // A separate session takes the writers' turn and keeps it in an open transaction until the
    // rollback near the end of the test.
    std::unique_ptr<ZRSesDBBase> holder = db().openSession();
    ASSERT_EQ(1, zr::db::beginDefinitionWriter(*holder));
    // The wait is cut to 50 milliseconds. PostgreSQL by default waits for a lock without limit,
    // and the holder lets go only after the loop, so the test would hang. A setting need not
    // report changed rows, so a result of 0 or more is accepted.
    ASSERT_LE(0, qorv::testing::exec(ownerSession(),
                                     isPostgres() ? "SET lock_timeout = '50ms'" : "PRAGMA busy_timeout = 50"));
    const std::string before = dump();
    // The order matters for the second run below, where both succeed. Once ownership has gone to
    // OTHER, this object could no longer grant an update right.
    const struct {
        const char* name;
        std::function<int()> change;
    } changes[] = {
        {"SetUpdatePermission", [&] { return ZRPerm_SetUpdatePermission(&f, X().c_str(), true); }},
        {"SetOwnership", [&] { return ZRPerm_SetOwnership(&f, X().c_str()); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // From another thread: a session of the holder's own thread is refused at once, not kept waiting.
        int result = 0;
        // The thread is joined in the same statement, so the result is complete before it is read
        // and no reference to a local variable outlives its use.
        std::thread([&] { result = c.change(); }).join();
        EXPECT_EQ(-1, result);
        // The failed change has to end the transaction it began. Otherwise the next case would
        // start inside it.
        EXPECT_FALSE(ownerSession().inTransaction());
        std::string reason;
        // The texts of all recorded errors are joined, because the database's reason need not be
        // in the first one.
        for (int i = 0; i < ownerSession().getErrorCount(); ++i) reason += ownerSession().getError(i)->text;
        EXPECT_NE(std::string::npos, reason.find(isPostgres() ? "lock timeout" : "locked")) << reason;
    }
    EXPECT_EQ(before, dump());
    ASSERT_EQ(1, holder->rollbackTransaction());
    // With the turn free again, the very same calls go through, so it was the held turn and not
    // the rights that stopped them before.
    for (const auto& c : changes) EXPECT_EQ(1, c.change()) << c.name;
    EXPECT_EQ((std::set<std::string>{X() + "/Owner=Granted", O() + "/Update=Granted", X() + "/Update=Granted"}),
              rights(f.ZRPerm_GetGrantId()));
}

TEST_P(FacadeTest, OwnershipGoesOnlyToAnOwnerInEarnest) {
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 7);
    make(f);
    // This adds a participant row for a name that is not a database user.
    ASSERT_EQ(1, f.ZRPerm_CommitZRPARTICIPANT("SOMEONE_ELSE"));
    ZRPError e;
    ZRPermissionMgr m(&ownerSession(), &e);
    std::string x = X();
    int xId = 0;
    // OTHER gets a participant id, which the denying row below needs. The call takes a writable
    // character pointer, hence the local string and data().
    ASSERT_EQ(1, m.AddOtherUser(x.data(), &xId));
    // A "DenyAll" row for the owner right blocks the transfer to OTHER: it is not turned into a
    // grant by ZRPerm_SetOwnership, whereas ZRPerm_SetUpdatePermission does replace a denied
    // update right.
    ASSERT_EQ(1, insertRight(session(), f.ZRPerm_GetGrantId(), xId, "Owner", "DenyAll"));
    const std::string before = dump();
    // A participant no database user is, and a user whose owner row stays denied, would own nothing.
    for (const std::string& user : {std::string("SOMEONE_ELSE"), X()}) {
        EXPECT_EQ(0, f.ZRPerm_SetOwnership(user.c_str())) << user;
        EXPECT_EQ(before, dump()) << user;
    }
    EXPECT_EQ(1, f.ZRPerm_IsOwner(0));
    // "PUBLIC" stands for every user.
    ASSERT_EQ(1, f.ZRPerm_SetOwnership("PUBLIC"));
    // "PUBLIC" takes the place of the former owner in the owner row, and the former owner keeps
    // his update right, because a transfer touches ownership alone.
    EXPECT_EQ((std::set<std::string>{"PUBLIC/Owner=Granted", O() + "/Update=Granted"}), rights(f.ZRPerm_GetGrantId()));
}

TEST_P(FacadeTest, IdsOfThirtyTwoBitsOrMoreAreRefusedAsKeys) {
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 0);
    // As signed 32-bit numbers these are negative: 0x80000000 is -2147483648 and 0xFFFFFFFF is -1.
    // They empty the key, and with no key no grant is made.
    for (uint32_t id : {0x80000000u, 0x80000001u, 0xFFFFFFFFu}) {
        f.ZRPerm_SetObjectKey(static_cast<int32_t>(id));
        EXPECT_STREQ("", f.ZRPerm_GetObjectKey()) << id;
        EXPECT_EQ(0, f.ZRPerm_SetNewObjectPermissions()) << id;
        ZRPerm_SetObjectKey(&f, static_cast<int32_t>(id));
        EXPECT_STREQ("", ZRPerm_GetObjectKey(&f)) << id;
        EXPECT_EQ(0, ZRPerm_SetNewObjectPermissions(&f)) << id;
    }
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT"));
    // The largest positive value is the upper edge and is still accepted as a key.
    f.ZRPerm_SetObjectKey(0x7FFFFFFF);
    EXPECT_STREQ("2147483647", f.ZRPerm_GetObjectKey());
}

TEST_P(FacadeTest, UpdateRightsAreGrantedOverADenialAndRemoved) {
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 7);
    make(f);
    ASSERT_EQ(1, f.ZRPerm_CommitZRPARTICIPANT(X().c_str()));
    // OTHER starts with a denied update right. The grant must replace that row, which is why one
    // row is counted for him afterwards and not two.
    ASSERT_EQ(1, insertRight(session(), 1, participantId(X()), "Update", "DenyAll"));
    EXPECT_EQ(1, f.ZRPerm_SetUpdatePermission(X().c_str(), true));
    EXPECT_EQ(1, countRows("ZR_PERMISSION_LIST", "PARTICIPANT_ID = ?", {participantId(X())}));
    EXPECT_EQ(1, rights(1).count(X() + "/Update=Granted"));
    // The first removal deletes the row and answers 1. The second finds nothing to remove and
    // answers 0, which is not a failure.
    EXPECT_EQ(1, f.ZRPerm_SetUpdatePermission(X().c_str(), false));
    EXPECT_EQ(0, f.ZRPerm_SetUpdatePermission(X().c_str(), false));
    EXPECT_EQ(0, countRows("ZR_PERMISSION_LIST", "PARTICIPANT_ID = ?", {participantId(X())}));
}

// The object keeps the grant it read; another process then removes it and makes the component again
// under a new grant (as an import's -O does). A change of the object's, in the caller's write
// transaction, goes to the grant as it is now, never to the one read before the turn.
TEST_P(FacadeTest, AGrantReadBeforeTheTurnIsReadAgainByAChange) {
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 7);
    make(f);
    ASSERT_EQ(1, f.ZRPerm_CommitZRPARTICIPANT(X().c_str()));
    // This makes the object read its grant and keep the id, which the other session is about to
    // make out of date.
    ASSERT_EQ(1, f.ZRPerm_IsOwner(0));
    const int32_t old = f.ZRPerm_GetGrantId();
    ASSERT_NE(0, old);
    {
        std::unique_ptr<ZRSesDBBase> process = db().openSession();
        ASSERT_EQ(1, process->beginTransaction());
        // Both tables are moved to grant 40 in one transaction, so no reader sees rights without
        // their grant. The old id then names nothing, while the object still holds it.
        ASSERT_EQ(1, qorv::testing::exec(*process, "UPDATE ZR_CMPNT_GRANT SET GRANT_ID = 40 WHERE GRANT_ID = ?", {old}));
        ASSERT_LE(1, qorv::testing::exec(*process, "UPDATE ZR_PERMISSION_LIST SET GRANT_ID = 40 WHERE GRANT_ID = ?",
                                         {old}));
        ASSERT_EQ(1, process->commitTransaction());
    }
    ASSERT_EQ(1, ownerSession().beginTransaction());
    // The change runs inside the transaction opened by the caller and leaves it open, so the
    // commit that follows is the caller's and has to succeed.
    EXPECT_EQ(1, f.ZRPerm_SetUpdatePermission(X().c_str(), true));
    ASSERT_EQ(1, ownerSession().commitTransaction());
    EXPECT_EQ(40, f.ZRPerm_GetGrantId());
    EXPECT_EQ(1u, rights(40).count(X() + "/Update=Granted"));
    // A right written under the old id would belong to no grant and never be found, so no row may
    // carry that id.
    EXPECT_EQ(0, countRows("ZR_PERMISSION_LIST", "GRANT_ID = ?", {old}));
}

TEST_P(FacadeTest, QuotedNamesAreBoundAndFound) {
    if (isPostgres()) GTEST_SKIP() << "a role name is checked by the kit";
    // The doubled quote is SQL spelling; the stored name is o'k, with one quote.
    ASSERT_LE(0, qorv::testing::exec(ownerSession(), "INSERT INTO ZR_DB_USERS (NAME) VALUES ('o''k')"));
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 7);
    make(f);
    EXPECT_EQ(1, f.ZRPerm_SetUpdatePermission("o'k", true));
    // Participant names are stored and handed out with a single quote, unlike the object key,
    // which the object hands out doubled.
    EXPECT_EQ(1, rights(1).count("o'k/Update=Granted"));
    EXPECT_EQ(1, f.ZRPerm_CommitZRPARTICIPANT("o'k"));
    EXPECT_EQ(1, countRows("ZR_PARTICIPANT", "PARTICIPANT_NAME = ?", {"o'k"}));
}

TEST_P(FacadeTest, CommitParticipantAddsOnlyMissingNames) {
    ZRPermissions f(&ownerSession(), O().c_str(), 0, 0);
    EXPECT_EQ(1, f.ZRPerm_CommitZRPARTICIPANT("PUBLIC"));
    // The count is taken once "PUBLIC" is certain to be there. The second call still answers 1 but
    // must not add a row.
    const int32_t participants = countRows("ZR_PARTICIPANT");
    EXPECT_EQ(1, f.ZRPerm_CommitZRPARTICIPANT("PUBLIC"));
    EXPECT_EQ(participants, countRows("ZR_PARTICIPANT"));
    EXPECT_EQ(1, f.ZRPerm_CommitZRPARTICIPANT("newcomer"));
    // The newcomer's id equals the counter's latest value, which shows that it was drawn from the
    // counter.
    EXPECT_EQ(queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'PARTICIPANT_ID'"), participantId("newcomer"));
    EXPECT_EQ(0, f.ZRPerm_CommitZRPARTICIPANT(""));
    const std::string tooLong(33, 'n');
    // The statement count is compared after the refusals below. Too long a name and null pointers
    // must be turned down before anything is sent to the database.
    const uint64_t before = ownerSession().statementCount();
    EXPECT_EQ(-1, f.ZRPerm_CommitZRPARTICIPANT(tooLong.c_str()));
    EXPECT_EQ(0, ZRPerm_CommitZRPARTICIPANT(&f, nullptr));
    EXPECT_EQ(0, ZRPerm_SetOwnership(&f, nullptr));
    EXPECT_EQ(before, ownerSession().statementCount());

    // The constructor does not report a name that is too long. The first operation that needs the
    // participant does, with -1.
    ZRPermissions longName(&ownerSession(), tooLong.c_str(), kField, 7);
    EXPECT_EQ(-1, longName.ZRPerm_SetNewObjectPermissions());
}

TEST_P(FacadeTest, ActingForAnotherParticipantIsAudited) {
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 7);
    make(f);
    // The session belongs to OTHER but the participant is OWNER. The ownership test goes by the
    // participant and allows the change, and one audit record notes that the two differ.
    ZRPermissions forOwner(&otherSession(), O().c_str(), kField, 7);
    Messages m;
    EXPECT_EQ(1, forOwner.ZRPerm_SetOwnership(X().c_str()));
    EXPECT_EQ(1, permkit::auditRecords(m));
    EXPECT_EQ(0, permkit::errorRecords(m));
}

// ---- rollbacks ----

TEST_P(FacadeTest, AParticipantAddedInARolledBackTransactionIsNotAnsweredAgain) {
    ZRPermissions warm(&ownerSession(), O().c_str(), kField, 0);  // "PUBLIC" committed first
    ASSERT_EQ(1, ownerSession().beginTransaction());
    {
        ZRPError e;
        ZRPermissionMgr m(&ownerSession(), &e);
        std::string name = X();
        int id = 0;
        // The name is added and then asked for again in the same transaction, so its id has been
        // both made and looked up before the rollback takes it back.
        ASSERT_EQ(1, m.AddOtherUser(name.data(), &id));
        ASSERT_EQ(1, m.AddOtherUser(name.data(), &id));
    }
    ASSERT_EQ(1, ownerSession().rollbackTransaction());
    // The rollback also returns the drawn id, so SOMEONE_ELSE may be given the number that OTHER
    // had for a while.
    ZRPermissions* h = ZRPerm_Construct(&ownerSession(), O().c_str(), kField, 0);
    ASSERT_EQ(1, ZRPerm_CommitZRPARTICIPANT(h, "SOMEONE_ELSE"));
    ZRPerm_Destruct(h);
    ZRPermissions someone(&ownerSession(), "SOMEONE_ELSE", kField, 7);
    make(someone);

    ZRPermissions other(&ownerSession(), X().c_str(), kField, 7);
    // SOMEONE_ELSE owns key 7. If the id from the rolled back transaction were still remembered
    // for OTHER, he would pass for SOMEONE_ELSE here and be told that he owns it.
    EXPECT_EQ(0, other.ZRPerm_IsOwner(0));
    EXPECT_EQ(0, other.ZRPerm_HasUpdatePermission());
    EXPECT_NE(participantId("SOMEONE_ELSE"), other.ZRPerm_GetParticipantId());
    EXPECT_EQ(participantId(X()), other.ZRPerm_GetParticipantId());
}

TEST_P(FacadeTest, IdsReadInARolledBackTransactionAreReadAgain) {
    ASSERT_EQ(1, ownerSession().beginTransaction());
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 1);  // "PUBLIC" and OWNER join inside
    make(f);
    ASSERT_EQ(1, ownerSession().rollbackTransaction());
    // OTHER joins and may be handed the ids that were taken back.
    ZRPermissions x(&otherSession(), X().c_str(), kField, 2);
    make(x);

    // This object read its ids before the rollback and is used again on purpose. With the old ids,
    // the new grant's rights could go to OTHER.
    f.ZRPerm_SetObjectKey(3);
    make(f);
    EXPECT_EQ((std::set<std::string>{O() + "/Owner=Granted", O() + "/Update=Granted"}), rights(f.ZRPerm_GetGrantId()));
    EXPECT_EQ(participantId(O()), f.ZRPerm_GetParticipantId());
    EXPECT_EQ(participantId("PUBLIC"), f.ZRPerm_GetPublicId());
    // Nothing of the grant made inside the transaction may be left, not even under an id that has
    // since been used again.
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT", "CMPNT_KEY = '1'"));
}

// ---- lists ----

using ListTest = qorv::testing::DbTest;
// The list tests need no pair of users, so they run on the plain fixture with its single session.
QORV_DB_TEST_BACKENDS(ListTest);

TEST_P(ListTest, ParticipantListsNeedRoomForEveryName) {
    ZRPermissions f(&session(), nullptr, 0, 0);  // makes "PUBLIC"
    ASSERT_EQ(1, insertParticipant(session(), 50, "a"));
    ASSERT_EQ(1, insertParticipant(session(), 51, "b"));
    char buffer[16];
    // Each name needs room for a separator after it: "a;b;" and the end byte make 5. With 4 the
    // call answers -3 and leaves the names that did fit, "a;", even though the final separator is
    // not part of a complete list.
    EXPECT_EQ(-3, ZRPerm_GetZRPARTICIPANTList(&f, buffer, 4));
    EXPECT_STREQ("a;", buffer);
    EXPECT_EQ(1, ZRPerm_GetZRPARTICIPANTList(&f, buffer, 5));
    EXPECT_STREQ("a;b", buffer);
    ASSERT_EQ(1, insertParticipant(session(), 52, "B"));
    ASSERT_EQ(1, insertParticipant(session(), 53, "ab"));
    EXPECT_EQ(1, ZRPerm_GetZRPARTICIPANTList(&f, buffer, sizeof buffer));
    // The order goes by byte value: "B" comes before "a", and "ab" stands between "a" and "b".
    EXPECT_STREQ("B;a;ab;b", buffer);
}

TEST_P(ListTest, BufferFunctionsRefuseNullAndEmptyBuffers) {
    ZRPermissions f(&session(), nullptr, kField, 7);
    using Fn = int (*)(ZRPermissions*, char*, int);
    // The three list functions share one signature, so one loop holds them to the same rules.
    for (Fn fn : {Fn{ZRPerm_GetZRPARTICIPANTList}, Fn{ZRPerm_GetGlobalUserList}, Fn{ZRPerm_GetObjectUserList}}) {
        char buffer[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(-3, fn(&f, nullptr, 10));
        EXPECT_EQ(-3, fn(&f, buffer, 0));
        EXPECT_EQ(-3, fn(&f, buffer, -1));
        // A refusal must not write even an end byte, since with a size of 0 or less there is no
        // room for one.
        EXPECT_EQ(0, std::memcmp(buffer, "xxxx", 4));
        EXPECT_EQ(0, fn(nullptr, buffer, 4));
    }
}

TEST(FacadeLegacyTest, SessionsWithoutAUserListLeaveTheBufferAlone) {
    RecordingSession s("ZRSesInf");
    ZRPermissions f(&s, "usr1", 0, 0);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // A session type without a user list answers 0, not an error, and the buffer stays as the
    // caller had it.
    EXPECT_EQ(0, ZRPerm_GetGlobalUserList(&f, buffer, 4));
    EXPECT_EQ(0, std::memcmp(buffer, "xxxx", 4));
    EXPECT_EQ(0, ZRPerm_GetGlobalUserListSize(&f));
}

TEST_P(FacadeTest, TheDatabaseUsersAreListed) {
    ZRPermissions f(&ownerSession(), O().c_str(), 0, 0);
    std::vector<char> buffer(64 * 1024);
    ASSERT_EQ(1, ZRPerm_GetGlobalUserList(&f, buffer.data(), static_cast<int>(buffer.size())));
    // With a separator at both ends each name can be searched for as ";name;", so a longer name
    // that merely contains it does not match.
    const std::string text = std::string(";") + buffer.data() + ";";
    if (!isPostgres()) {
        EXPECT_EQ("qa_other;qa_owner", std::string(buffer.data()));
        EXPECT_STREQ("qa_other", f.ZRPerm_GetFirstGlobalUser());
        EXPECT_STREQ("qa_owner", f.ZRPerm_GetNextGlobalUser());
        // Two steps past the end both answer "", and one step back gives the last user again. The
        // position therefore stops just behind the last entry, however often the caller goes on.
        EXPECT_STREQ("", f.ZRPerm_GetNextGlobalUser());
        EXPECT_STREQ("", f.ZRPerm_GetNextGlobalUser());
        EXPECT_STREQ("qa_owner", f.ZRPerm_GetPreviousGlobalUser());
        EXPECT_STREQ("qa_owner", f.ZRPerm_GetLastGlobalUser());
        EXPECT_STREQ("", f.ZRPerm_GetGlobalUserAt(2));
        EXPECT_EQ(2, ZRPerm_GetGlobalUserListSize(&f));
        return;
    }
    EXPECT_NE(std::string::npos, text.find(";" + O() + ";"));
    EXPECT_NE(std::string::npos, text.find(";" + X() + ";"));
    // PostgreSQL's predefined roles begin with "pg_" and are not listed as users.
    EXPECT_EQ(std::string::npos, text.find(";pg_"));
    // The server may have roles besides the two of this test, so only a lower bound holds.
    EXPECT_LE(2, f.ZRPerm_GetGlobalUserListSize());
}

// Role names are the cluster's, each in the bytes of the database it was made through: a role made
// through a LATIN1 database (bytes not valid in this UTF8 one) and a Greek role (letters this
// ISO-8859-1 program cannot hold) are passed over, and the listing still names every user it can.
TEST_P(FacadeTest, RolesThisSessionCannotNameArePassedOverByTheUserListing) {
    if (!isPostgres()) GTEST_SKIP() << "the database's users are the file's own list";
    // Cutting "_owner" from the owner's name leaves the prefix that goes into every role and
    // database name made here.
    const std::string tag = O().substr(0, O().size() - std::string("_owner").size());
    const std::string latinName = tag + "_\xE9\xE9\xE9";
    const std::string database = db().name() + "_l1";
    // PostgreSQL accepts an encoding that differs from the template's only with template0, and the
    // locale "C" goes with any encoding.
    ASSERT_LE(0, exec(("CREATE DATABASE " + database + " TEMPLATE template0 ENCODING 'LATIN1' LC_COLLATE 'C' LC_CTYPE 'C'")
                          .c_str()))
        << qorv::testing::lastError(session());
    const std::string conninfo = qorv::testing::testServerConninfo() + " dbname=" + database;
    {
        auto latin1 = zr::db::openPostgres(conninfo);
        ASSERT_TRUE(latin1);
        // The role is made through the LATIN1 connection so that its name is kept as the single
        // bytes E9. In UTF-8, E9 opens a three-byte sequence and cannot be followed by another E9.
        ASSERT_LE(0, qorv::testing::exec(*latin1, ("CREATE ROLE \"" + latinName + "\" LOGIN").c_str()))
            << qorv::testing::lastError(*latin1);
    }
    // The Greek letters are written as escapes that the server turns into characters, so this
    // program never holds them. CREATE ROLE takes a name and not an expression, which is why the
    // statement is put together with format and run by EXECUTE.
    ASSERT_LE(0, exec(("DO $$BEGIN EXECUTE format('CREATE ROLE %I LOGIN', U&'\\03A9\\03BC\\03AD\\03B3\\03B1_' || '" + tag +
                       "'); END$$")
                          .c_str()))
        << qorv::testing::lastError(session());
    {
        ZRPermissions f(&ownerSession(), O().c_str(), 0, 0);
        std::vector<char> buffer(64 * 1024);
        EXPECT_EQ(1, ZRPerm_GetGlobalUserList(&f, buffer.data(), static_cast<int>(buffer.size())));
        const std::string text = std::string(";") + buffer.data() + ";";
        EXPECT_NE(std::string::npos, text.find(";" + O() + ";")) << text;
        EXPECT_NE(std::string::npos, text.find(";" + X() + ";")) << text;
        EXPECT_EQ(std::string::npos, text.find(tag + "_\xE9")) << text;
        EXPECT_LE(2, f.ZRPerm_GetGlobalUserListSize());
        bool listed = false;
        // Access by position is checked as well: passed over roles must not leave the size and the
        // positions out of step.
        for (int i = 0; i < f.ZRPerm_GetGlobalUserListSize(); ++i) listed = listed || O() == f.ZRPerm_GetGlobalUserAt(static_cast<unsigned>(i));
        EXPECT_TRUE(listed);
    }
    // Through the database that keeps the name's bytes.
    {
        auto latin1 = zr::db::openPostgres(conninfo);
        ASSERT_TRUE(latin1);
        // This role goes before the database does, because its name can be spelled only through
        // that connection. Roles belong to the whole server and would outlive the database. The
        // clean-up uses EXPECT, so one failed drop does not stop the rest.
        EXPECT_LE(0, qorv::testing::exec(*latin1, ("DROP ROLE \"" + latinName + "\"").c_str()));
    }
    EXPECT_LE(0, exec(("DO $$BEGIN EXECUTE format('DROP ROLE %I', U&'\\03A9\\03BC\\03AD\\03B3\\03B1_' || '" + tag + "'); END$$")
                          .c_str()));
    // FORCE ends connections that are still open to the database, which would otherwise block the
    // drop.
    EXPECT_LE(0, exec(("DROP DATABASE " + database + " WITH (FORCE)").c_str()));
}

TEST_P(FacadeTest, TheObjectUserListNamesEachParticipantOnce) {
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 7);
    make(f);
    ASSERT_EQ(1, f.ZRPerm_CommitZRPARTICIPANT(X().c_str()));
    // OTHER gets the owner right but no update right, which gives the two entries of the list
    // different flags.
    ASSERT_EQ(1, insertRight(session(), 1, participantId(X()), "Owner", "Granted"));
    const std::string participant = f.ZRPerm_GetParticipant();
    const int id = f.ZRPerm_GetParticipantId();
    char buffer[512];
    ASSERT_EQ(1, ZRPerm_GetObjectUserList(&f, buffer, sizeof buffer));
    const std::string text = buffer;
    // The entries differ in the second flag, which is false for OTHER, who has no update right.
    const std::string mine = O() + ";true;true;true;", theirs = X() + ";true;false;true;";
    // The order of entries is left open. Both being found once, with lengths that add up to the
    // whole text, shows that nothing else is in it.
    EXPECT_EQ(mine.size() + theirs.size(), text.size());
    EXPECT_EQ(1u, occurrences(text, mine));
    EXPECT_EQ(1u, occurrences(text, theirs));
    EXPECT_EQ(2, ZRPerm_GetObjectUserListSize(&f));
    // Listing other participants' rights must not leave the object set to one of them.
    EXPECT_EQ(participant, f.ZRPerm_GetParticipant());
    EXPECT_EQ(id, f.ZRPerm_GetParticipantId());
    // A buffer as long as the text has no room for the end byte, so it is refused.
    EXPECT_EQ(-3, ZRPerm_GetObjectUserList(&f, buffer, static_cast<int>(text.size())));
}

// ---- the C interface ----

TEST(PermCInterfaceTest, EveryFunctionIsExported) {
    // RTLD_NOLOAD returns a handle only if the library is already loaded, so the check is made on
    // the one this program runs with. The handle counts as a reference, which dlclose gives back.
    void* lib = dlopen(XRPERMS_SONAME, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, lib) << dlerror();
    const char* const names[] = {
        "ZRPerm_Construct", "ZRPerm_ConstructWithString", "ZRPerm_ConstructWithDbmsSession", "ZRPerm_Destruct",
        "ZRPerm_SetNewObjectPermissions", "ZRPerm_SetOwnership", "ZRPerm_SetUpdatePermission",
        "ZRPerm_CommitZRPARTICIPANT", "ZRPerm_GetZRPARTICIPANTList", "ZRPerm_GetGlobalUserList",
        "ZRPerm_GetGlobalUserListSize", "ZRPerm_GetGlobalUserAt", "ZRPerm_GetObjectUserList",
        "ZRPerm_GetObjectUserListSize", "ZRPerm_IsOwner", "ZRPerm_CanUpdate", "ZRPerm_HasOwnerPermission",
        "ZRPerm_HasUpdatePermission", "ZRPerm_DeleteObject", "ZRPerm_SetDbmsSession", "ZRPerm_SetParticipant",
        "ZRPerm_SetHierarchyID", "ZRPerm_SetSanitizedObjectKey", "ZRPerm_SetUnsanitizedObjectKey",
        "ZRPerm_SetObjectKey", "ZRPerm_GetDbmsSession", "ZRPerm_GetParticipant", "ZRPerm_GetParticipantId",
        "ZRPerm_GetGrantId", "ZRPerm_GetHierarchyID", "ZRPerm_GetObjectKey"};
    // The count guards the list itself: a name dropped from it would otherwise go unnoticed.
    EXPECT_EQ(31u, std::size(names));
    // dlsym finds a plain name only if the function has C linkage, so a function exported under a
    // C++ name fails here too.
    for (const char* name : names) EXPECT_NE(nullptr, dlsym(lib, name)) << name;
    dlclose(lib);
}

TEST(PermCInterfaceTest, NullHandlesGiveFixedResults) {
    // All calls are brought to one result type. Those that return a pointer are wrapped to give 0
    // for null and 1 for anything else.
    struct Case {
        const char* name;
        std::function<long()> call;
        long expected;
    };
    char buffer[8];
    // Callers can rely on two fixed answers for a null handle. The rights tests, the size of the
    // object user list and ZRPerm_Destruct give -3, and the rest give 0, which for a getter also
    // means null.
    const std::vector<Case> cases = {
        {"SetNewObjectPermissions", [] { return ZRPerm_SetNewObjectPermissions(nullptr); }, 0},
        {"SetOwnership", [] { return ZRPerm_SetOwnership(nullptr, "u"); }, 0},
        {"SetUpdatePermission", [] { return ZRPerm_SetUpdatePermission(nullptr, "u", true); }, 0},
        {"CommitZRPARTICIPANT", [] { return ZRPerm_CommitZRPARTICIPANT(nullptr, "u"); }, 0},
        {"GetZRPARTICIPANTList", [&] { return ZRPerm_GetZRPARTICIPANTList(nullptr, buffer, 8); }, 0},
        {"GetGlobalUserList", [&] { return ZRPerm_GetGlobalUserList(nullptr, buffer, 8); }, 0},
        {"GetGlobalUserListSize", [] { return ZRPerm_GetGlobalUserListSize(nullptr); }, 0},
        {"GetGlobalUserAt", [] { return ZRPerm_GetGlobalUserAt(nullptr, 0) == nullptr ? 0L : 1L; }, 0},
        {"GetObjectUserList", [&] { return ZRPerm_GetObjectUserList(nullptr, buffer, 8); }, 0},
        {"GetObjectUserListSize", [] { return ZRPerm_GetObjectUserListSize(nullptr); }, -3},
        {"IsOwner", [] { return ZRPerm_IsOwner(nullptr); }, -3},
        {"CanUpdate", [] { return ZRPerm_CanUpdate(nullptr); }, -3},
        {"HasOwnerPermission", [] { return ZRPerm_HasOwnerPermission(nullptr); }, -3},
        {"HasUpdatePermission", [] { return ZRPerm_HasUpdatePermission(nullptr); }, -3},
        {"DeleteObject", [] { return ZRPerm_DeleteObject(nullptr); }, 0},
        {"GetDbmsSession", [] { return ZRPerm_GetDbmsSession(nullptr) == nullptr ? 0L : 1L; }, 0},
        {"GetParticipant", [] { return ZRPerm_GetParticipant(nullptr) == nullptr ? 0L : 1L; }, 0},
        {"GetParticipantId", [] { return ZRPerm_GetParticipantId(nullptr); }, 0},
        {"GetGrantId", [] { return ZRPerm_GetGrantId(nullptr); }, 0},
        {"GetHierarchyID", [] { return ZRPerm_GetHierarchyID(nullptr); }, 0},
        {"GetObjectKey", [] { return ZRPerm_GetObjectKey(nullptr) == nullptr ? 0L : 1L; }, 0},
        {"Destruct", [] { return ZRPerm_Destruct(nullptr); }, -3},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.call()) << c.name;
    // Setters on a null handle do nothing, and do not crash.
    ZRPerm_SetDbmsSession(nullptr, nullptr);
    ZRPerm_SetParticipant(nullptr, "u");
    ZRPerm_SetHierarchyID(nullptr, 20);
    ZRPerm_SetSanitizedObjectKey(nullptr, "k");
    ZRPerm_SetUnsanitizedObjectKey(nullptr, "k");
    ZRPerm_SetObjectKey(nullptr, 7);

    // A missing session wrapper and one that holds no session both give no object at all, unlike
    // ZRPerm_Construct, which accepts a null session.
    EXPECT_EQ(nullptr, ZRPerm_ConstructWithDbmsSession(nullptr, "u", 0, 0));
    DbmsSession empty;
    EXPECT_EQ(nullptr, ZRPerm_ConstructWithDbmsSession(&empty, "u", 0, 0));
}

// A session that throws (as a lost connection does) under a call: -1 (null for a handle), the failure
// logged with the function's name and the exception's text and kept as the thread's error; nothing is
// thrown into the caller.
TEST_P(FacadeTest, ACallWhoseSessionThrowsAnswersAFailedStep) {
    ZRPError catalogue;  // registers the message texts
    ZRPermissions* h = ZRPerm_Construct(&ownerSession(), O().c_str(), kField, 7);
    ASSERT_NE(nullptr, h);
    // The grant must exist first, so that the calls have something to read, list and delete when
    // the fault strikes.
    ASSERT_EQ(1, ZRPerm_SetNewObjectPermissions(h));
    char buffer[256];
    struct Case {
        const char* function;
        std::function<long()> call;
    } cases[] = {
        {"ZRPerm_IsOwner", [&] { return ZRPerm_IsOwner(h); }},
        {"ZRPerm_CommitZRPARTICIPANT", [&] { return ZRPerm_CommitZRPARTICIPANT(h, "SOMEONE_NEW"); }},
        {"ZRPerm_GetObjectUserList", [&] { return ZRPerm_GetObjectUserList(h, buffer, sizeof buffer); }},
        {"ZRPerm_DeleteObject", [&] { return ZRPerm_DeleteObject(h); }},
        {"ZRPerm_Construct",
         [&]() -> long {
             // A null handle is turned into -1 so that this case fits the common check. If an
             // object were made after all, it is released before the case fails.
             ZRPermissions* made = ZRPerm_Construct(&ownerSession(), "SOMEONE_ELSE", kField, 8);
             ZRPerm_Destruct(made);
             return made == nullptr ? -1 : 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // The previous case rolled back and emptied the caches: fill them again, so the first statement
        // after the fault is armed is the call's own.
        ASSERT_EQ(1, ZRPerm_IsOwner(h));
        // The thread's error is emptied first, so the text compared below can only come from this
        // call.
        ZRClearError();
        Messages m;
        long result = 0;
        {
            // The fault strikes the first statement and is taken away at the end of the block,
            // before the results are checked. That it fired shows the call did reach the database.
            zr::db::ScopedStatementFault fault(ownerSession(), 1, zr::db::StatementFault::Throw);
            EXPECT_NO_THROW(result = c.call());
            EXPECT_TRUE(fault.fired());
        }
        EXPECT_EQ(-1, result);
        const std::string expected = std::string(c.function) + " failed: " + zr::db::kInjectedFailureText;
        EXPECT_EQ(expected, ZRGetErrorMessage());
        // The failure must be logged once. A second record would mean that two layers had both
        // reported it.
        ASSERT_EQ(1u, m.Count());
        EXPECT_EQ(-1, m.Codes()[0]);
        EXPECT_EQ(expected, m.Records()[0]->GetText());
    }
    EXPECT_EQ(1, ZRPerm_IsOwner(h)) << "the grant stays";
    EXPECT_EQ(1, ZRPerm_Destruct(h));
}

TEST(PermCInterfaceTest, WithoutASessionOperationsSaySo) {
    ZRPermissions* h = ZRPerm_Construct(nullptr, "usr1", 0, 7);
    ASSERT_NE(nullptr, h);
    // The id is set by hand because there is no session to look it up with.
    h->ZRPerm_SetParticipantId(3);
    ::testing::internal::CaptureStderr();
    // The same cause gives different codes, -1 from the update test and -2 from the owner test,
    // and each prints its line. Callers who compare codes depend on this.
    EXPECT_EQ(-1, ZRPerm_CanUpdate(h));
    EXPECT_EQ(-2, ZRPerm_IsOwner(h));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(2u, occurrences(err, "Error: DBMS session not initialized.\n"));

    // This object has no participant id, and its operations print a different message from the one
    // above.
    ZRPermissions fresh(nullptr, "usr1", 0, 7);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-2, fresh.ZRPerm_SetNewObjectPermissions());
    EXPECT_EQ(-1, fresh.ZRPerm_DeleteObject());
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(2u, occurrences(err, "Error: Database Session not initialized.\n"));
    EXPECT_EQ(0, ZRPerm_SetOwnership(h, "u"));  // the key is set but nobody owns anything here
    EXPECT_EQ(1, ZRPerm_Destruct(h));
}

}  // namespace

// ---- failures ----

TEST_P(FacadeTest, AChangeThatFailsAtAnyStatementLeavesTheRightsAsTheyWereAndSaysSo) {
    ZRPermissions f(&ownerSession(), O().c_str(), kField, 7);
    make(f);
    std::vector<std::string> tables;
    // The counter table is left out of the comparison, unlike in dump().
    for (const std::string& t : kPermissionTables) {
        if (t != "ZR_CNTR") tables.push_back(t);  // a draw may leave a gap
    }
    // Key 9 has no grant yet, while 7 and 8 do. The transfer hands key 7 to OTHER for good, so the
    // update right and the delete use key 8, which OWNER still owns.
    struct Case {
        const char* what;
        std::function<int(ZRPermissions*)> change;
        int32_t key;
    };
    const std::string other = X();
    const Case cases[] = {
        {"new object permissions", [](ZRPermissions* h) { return ZRPerm_SetNewObjectPermissions(h); }, 9},
        {"ownership", [&](ZRPermissions* h) { return ZRPerm_SetOwnership(h, other.c_str()); }, 7},
        {"update right", [&](ZRPermissions* h) { return ZRPerm_SetUpdatePermission(h, other.c_str(), true); }, 8},
        {"delete", [](ZRPermissions* h) { return ZRPerm_DeleteObject(h); }, 8},
    };
    ZRPermissions eight(&ownerSession(), O().c_str(), kField, 8);
    make(eight);
    for (const Case& c : cases) {
        // The snapshot is taken anew for each case, because the last round of the case before went
        // through and changed the tables.
        const std::string before = dumpTables(session(), tables);
        // Round n makes the nth statement fail. A change of five statements fails in rounds 1 to
        // 5, and round 6 runs through and ends the loop, so the number of statements need not be
        // known.
        for (uint64_t n = 1;; ++n) {
            // A new object is made for each round, before the fault is armed. Nothing is carried
            // over from the failed round, and the count covers only the statements of the change
            // and not those of the set-up.
            ZRPermissions* h = ZRPerm_Construct(&ownerSession(), O().c_str(), kField, c.key);
            int result = 0;
            bool fired = false;
            {
                zr::db::ScopedStatementFault fault(ownerSession(), n);
                result = c.change(h);
                fired = fault.fired();
            }
            ZRPerm_Destruct(h);
            if (!fired) {
                EXPECT_EQ(1, result) << c.what << ": runs through with no fault";
                // If the loop ended in round 1, no statement was ever hit and the case would have
                // tested nothing.
                EXPECT_GT(n, 1u) << c.what;
                break;
            }
            EXPECT_EQ(-1, result) << c.what << ", statement " << n;
            EXPECT_FALSE(ownerSession().inTransaction()) << c.what << ", statement " << n;
            EXPECT_EQ(before, dumpTables(session(), tables)) << c.what << ", statement " << n;
            // The first failed check ends the test, since later rounds would start from altered
            // tables. The limit of 100 keeps a change that never runs through from looping for
            // ever.
            if (HasFailure() || n > 100) return;
        }
    }
}
