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
