// Read transactions and the read scope of a load, on both back ends.
#include <memory>
#include <string>
#include <thread>

#include "pvx26base/pvx26base.h"
#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrstatementfault.h"
#include "testing/dbfixture.h"

using qorv::testing::insertField;

using ReadSnapshotTest = qorv::testing::DbTest;
QORV_DB_TEST_BACKENDS(ReadSnapshotTest);

// A commit made by another session between two reads of one scope is not seen by the second read;
// the next scope sees it.
TEST_P(ReadSnapshotTest, TheReadsOfOneScopeSeeOneCommit) {
    std::unique_ptr<ZRSesDBBase> writer = db().openSession();
    ASSERT_TRUE(writer);
    ASSERT_EQ(1, insertField(*writer, 1, "A"));
    {
        zr::db::ReadSnapshot scope(&session());
        EXPECT_TRUE(scope.began());
        EXPECT_TRUE(session().inTransaction());
        EXPECT_EQ(1, qorv::testing::countRows(session(), "ZRF_FLD", "FLD_ID IN (1, 2)"));
        ASSERT_EQ(1, insertField(*writer, 2, "B"));
        EXPECT_EQ(1, qorv::testing::countRows(session(), "ZRF_FLD", "FLD_ID IN (1, 2)"));
        // A nested scope joins the outer one.
        zr::db::ReadSnapshot inner(&session());
        EXPECT_FALSE(inner.began());
        EXPECT_EQ(1, qorv::testing::countRows(session(), "ZRF_FLD", "FLD_ID IN (1, 2)"));
    }
    EXPECT_FALSE(session().inTransaction());
    EXPECT_EQ(2, qorv::testing::countRows(session(), "ZRF_FLD", "FLD_ID IN (1, 2)"));
    // Ending the scope is no rollback: nothing an object read before is taken back.
    EXPECT_EQ(0u, session().rollbackCount());
}

// Inside a transaction the caller opened, the scope reads in it (its own rows included) and leaves it
// open with what it holds.
TEST_P(ReadSnapshotTest, InsideTheCallersTransactionItJoinsAndLeavesItOpen) {
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(1, insertField(session(), 1, "A"));
    {
        zr::db::ReadSnapshot scope(&session());
        EXPECT_FALSE(scope.began());
        EXPECT_EQ(1, qorv::testing::countRows(session(), "ZRF_FLD", "FLD_ID = 1"));
    }
    EXPECT_TRUE(session().inTransaction());
    ASSERT_EQ(1, insertField(session(), 2, "B"));
    ASSERT_EQ(1, session().commitTransaction());
    std::unique_ptr<ZRSesDBBase> other = db().openSession();
    EXPECT_EQ(2, qorv::testing::countRows(*other, "ZRF_FLD", "FLD_ID IN (1, 2)"));
}

// The errors of a failed read in the scope are still there for the caller after the scope ended.
TEST_P(ReadSnapshotTest, TheErrorsOfAFailedReadOutliveTheScope) {
    {
        zr::db::ReadSnapshot scope(&session());
        EXPECT_LT(exec("SELECT NO_SUCH_COLUMN FROM ZRF_FLD"), 0);
    }
    EXPECT_FALSE(session().inTransaction());
    EXPECT_GT(session().getErrorCount(), 0);
}

// A scope whose begin throws (as a lost connection makes it) leaves the session to the other threads.
TEST_P(ReadSnapshotTest, ABeginThatThrowsLeavesTheSessionFree) {
    {
        const zr::db::ScopedStatementFault fault(session(), 1, zr::db::StatementFault::Throw);
        EXPECT_ANY_THROW(zr::db::ReadSnapshot scope(&session()));
        EXPECT_TRUE(fault.fired());
    }
    EXPECT_FALSE(session().inTransaction());
    bool free = false;
    std::thread([&] {
        free = session().mutex().try_lock();
        if (free) session().mutex().unlock();
    }).join();
    EXPECT_TRUE(free);
}

// The read transaction writes nothing on PostgreSQL (READ ONLY); beginning one inside an open
// transaction changes nothing.
TEST_P(ReadSnapshotTest, AReadTransactionRefusesWritesOnTheServer) {
    ASSERT_EQ(1, zr::db::beginReadTransaction(session()));
    EXPECT_TRUE(session().inTransaction());
    EXPECT_EQ(1, zr::db::beginReadTransaction(session()));
    if (isPostgres()) {
        EXPECT_LT(exec("INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (1, 'A', ' ')"), 0);
        EXPECT_TRUE(session().inTransaction());
    }
    ASSERT_EQ(1, session().rollbackTransaction());
    EXPECT_EQ(0, qorv::testing::countRows(session(), "ZRF_FLD", "FLD_ID = 1"));
}

// A read held for a whole export is taken only where writers go on beside it: always on PostgreSQL,
// on SQLite in WAL mode (the mode every writable session sets) and not under a rollback journal.
TEST_P(ReadSnapshotTest, ALongReadIsTakenOnlyWhereWritersGoOnBesideIt) {
    EXPECT_TRUE(zr::db::longReadLeavesWritersFree(session()));
    if (isPostgres()) return;
    ASSERT_EQ(1, exec("PRAGMA journal_mode=DELETE"));
    EXPECT_FALSE(zr::db::longReadLeavesWritersFree(session()));
    ASSERT_EQ(1, exec("PRAGMA journal_mode=WAL"));
    EXPECT_TRUE(zr::db::longReadLeavesWritersFree(session()));
}

// The one test of a read transaction the database refused: the scope is not held, names the session
// and gives the refusal's reason, and leaves no transaction open. With two sessions each reads in its
// own read transaction; a refusal on either fails the scope.
TEST_P(ReadSnapshotTest, AReadScopeSaysWhenItsReadTransactionWasRefused) {
    {
        const zr::db::ReadScope scope(&session());
        EXPECT_TRUE(scope.held());
        EXPECT_TRUE(session().inTransaction());
        EXPECT_EQ("", scope.reason());
    }
    EXPECT_FALSE(session().inTransaction());
    {
        const zr::db::ScopedStatementFault fault(session(), 1);
        const zr::db::ReadScope scope(&session());
        EXPECT_TRUE(fault.fired());
        EXPECT_FALSE(scope.held());
        EXPECT_EQ(&session(), scope.refusedOn());
        EXPECT_NE(std::string::npos, scope.reason().find(zr::db::kInjectedFailureText)) << scope.reason();
        ASSERT_FALSE(scope.errors().empty());
        EXPECT_FALSE(session().inTransaction());
    }
    // Inside the caller's transaction nothing is begun, so nothing can be refused.
    {
        ASSERT_EQ(1, session().beginTransaction());
        const zr::db::ScopedStatementFault fault(session(), 1);
        const zr::db::ReadScope scope(&session());
        EXPECT_FALSE(fault.fired());
        EXPECT_TRUE(scope.held());
    }
    ASSERT_EQ(1, session().rollbackTransaction());
    // A null session reads nothing, and is no refusal.
    EXPECT_TRUE(zr::db::ReadScope(nullptr).held());

    std::unique_ptr<ZRSesDBBase> other = db().openSession();
    ASSERT_TRUE(other);
    for (ZRSesDBBase* refused : {&session(), other.get()}) {
        {
            const zr::db::ReadScope scope(&session(), other.get());
            EXPECT_TRUE(scope.held());
            EXPECT_TRUE(session().inTransaction());
            EXPECT_TRUE(other->inTransaction());
        }
        EXPECT_FALSE(session().inTransaction());
        EXPECT_FALSE(other->inTransaction());
        const zr::db::ScopedStatementFault fault(*refused, 1);
        {
            const zr::db::ReadScope scope(&session(), other.get());
            EXPECT_TRUE(fault.fired());
            EXPECT_FALSE(scope.held());
            EXPECT_EQ(refused, scope.refusedOn());
        }
        EXPECT_FALSE(session().inTransaction());
        EXPECT_FALSE(other->inTransaction());
    }
}

// The token of an id cache: 0 outside a transaction and in one that neither holds the turn nor was
// begun as a read transaction; in a read transaction one of its own, the same for every look-up in it
// and never given again (not to the next read transaction, not to a turn); under the turn, the turn's.
TEST_P(ReadSnapshotTest, AReadTransactionHasACacheTokenOfItsOwn) {
    EXPECT_EQ(0u, zr::db::idCacheToken(session()));
    ASSERT_EQ(1, zr::db::beginReadTransaction(session()));
    const uint64_t first = zr::db::idCacheToken(session());
    EXPECT_NE(0u, first);
    EXPECT_EQ(0u, session().writersTurnToken());
    EXPECT_LE(0, qorv::testing::countRows(session(), "ZRF_FLD"));
    EXPECT_EQ(first, zr::db::idCacheToken(session()));
    ASSERT_EQ(1, session().commitTransaction());
    EXPECT_EQ(0u, zr::db::idCacheToken(session()));

    ASSERT_EQ(1, session().beginTransaction());
    const uint64_t turn = zr::db::idCacheToken(session());
    EXPECT_NE(0u, turn);
    EXPECT_EQ(session().writersTurnToken(), turn);
    EXPECT_NE(first, turn);
    ASSERT_EQ(1, session().commitTransaction());

    {
        const zr::db::ReadSnapshot scope(&session());
        const uint64_t second = zr::db::idCacheToken(session());
        EXPECT_NE(0u, second);
        EXPECT_NE(first, second);
        EXPECT_NE(turn, second);
    }
    EXPECT_EQ(0u, zr::db::idCacheToken(session()));
    // A transaction a statement began is no read transaction of ours: nothing is kept in it.
    ASSERT_LE(0, exec(isPostgres() ? "BEGIN ISOLATION LEVEL REPEATABLE READ" : "BEGIN DEFERRED"));
    ASSERT_TRUE(session().inTransaction());
    EXPECT_EQ(0u, zr::db::idCacheToken(session()));
    ASSERT_EQ(1, session().rollbackTransaction());
}
