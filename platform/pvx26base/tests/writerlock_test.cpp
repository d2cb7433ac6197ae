// The writers' turn of a definitions database: a second writer waits for the first, says so once, and
// goes on on what the first committed; on both back ends.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pvx26base/pvx26base.h"
#include "pvx26base/zrdialect.h"
#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrwriterlock.h"
#include "testing/dbfixture.h"

using qorv::testing::insertField;

namespace {

std::string errorsOf(const ZRSesDBBase& session) {
    std::string text;
    for (int i = 0; i < session.getErrorCount(); ++i) text += session.getError(i)->text + "\n";
    return text;
}

class WriterLockTest : public qorv::testing::DbTest {
  protected:
    // Whether another session could take the writers' lock now (PostgreSQL), tried in a statement of
    // its own (a begin would wait for the lock).
    bool lockIsFree() {
        std::unique_ptr<ZRSesDBBase> probe = db().openSession();
        std::unique_ptr<ZRSqlObj> st(probe->createStatement());
        const std::string sql = zr::db::definitionWriterTryLockStatement(probe->getSessionType());
        EXPECT_EQ(1, st->execute(sql.c_str()));
        return st->column(0, 0).asInt() == 1;
    }
};
QORV_DB_TEST_BACKENDS(WriterLockTest);

// The second writer begins while the first holds the turn: past the quiet time it says once that it
// waits, and once the first committed it holds the turn and reads what the first wrote.
TEST_P(WriterLockTest, ASecondWriterSaysOnceThatItWaitsThenGoesOnAfterTheFirst) {
    std::unique_ptr<ZRSesDBBase> first = db().openSession();
    std::unique_ptr<ZRSesDBBase> second = db().openSession();
    int firstSaid = 0;
    ASSERT_EQ(1, zr::db::beginDefinitionWriter(*first, [&] { ++firstSaid; })) << errorsOf(*first);
    EXPECT_EQ(0, firstSaid);
    ASSERT_EQ(1, insertField(*first, 1, "A"));

    std::mutex m;
    std::condition_variable cv;
    int said = 0;
    bool done = false;
    int result = -1;
    std::thread writer([&] {
        const int r = zr::db::beginDefinitionWriter(*second, [&] {
            std::lock_guard<std::mutex> lock(m);
            ++said;
            cv.notify_all();
        });
        std::lock_guard<std::mutex> lock(m);
        result = r;
        done = true;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::minutes(2), [&] { return said > 0 || done; }));
        // The first still holds the turn: the second cannot have it yet.
        EXPECT_FALSE(done);
    }
    ASSERT_EQ(1, first->commitTransaction());
    writer.join();
    EXPECT_EQ(1, result) << errorsOf(*second);
    EXPECT_EQ(1, said);
    EXPECT_TRUE(second->inTransaction());
    EXPECT_EQ(1, qorv::testing::countRows(*second, "ZRF_FLD", "FLD_ID = 1"));
    ASSERT_EQ(1, insertField(*second, 2, "B"));
    if (isPostgres()) {
        EXPECT_FALSE(lockIsFree());
    }
    ASSERT_EQ(1, second->commitTransaction());
    if (isPostgres()) {
        EXPECT_TRUE(lockIsFree());
    }
    EXPECT_EQ(2, qorv::testing::countRows(session(), "ZRF_FLD", "FLD_ID IN (1, 2)"));
}

// A turn that comes within the quiet time is no news: the second writer, refused while the first
// holds the turn, says nothing and goes on once the first committed.
TEST_P(WriterLockTest, AWaitWithinTheQuietTimeIsNotSaid) {
    std::unique_ptr<ZRSesDBBase> first = db().openSession();
    std::unique_ptr<ZRSesDBBase> second = db().openSession();
    ASSERT_EQ(1, zr::db::beginDefinitionWriter(*first)) << errorsOf(*first);
    ASSERT_EQ(1, insertField(*first, 1, "A"));

    // Each try of the second begins a transaction and ends it again: a probe's transaction numbers,
    // which every transaction of the process draws from, show the tries.
    std::unique_ptr<ZRSesDBBase> probe = db().openSession();
    auto drawn = [&] {
        EXPECT_EQ(1, zr::db::beginReadTransaction(*probe));
        const uint64_t number = probe->transactionNumber();
        probe->rollbackTransaction();
        return number;
    };
    const uint64_t before = drawn();
    std::atomic<bool> started{false};
    std::atomic<int> said{0};
    int result = -1;
    std::thread writer([&] {
        started = true;
        result = zr::db::beginDefinitionWriter(*second, [&] { ++said; }, std::chrono::hours(1));
    });
    while (!started) std::this_thread::yield();
    // On PostgreSQL each refused try is a transaction: two of them show the second is kept waiting.
    for (uint64_t probes = 1; isPostgres() && drawn() < before + probes + 3; ++probes) std::this_thread::yield();
    ASSERT_EQ(1, first->commitTransaction());
    writer.join();
    EXPECT_EQ(1, result) << errorsOf(*second);
    EXPECT_EQ(0, said.load());
    EXPECT_EQ(1, qorv::testing::countRows(*second, "ZRF_FLD", "FLD_ID = 1"));
    ASSERT_EQ(1, second->rollbackTransaction());
}

// Inside an open transaction the turn is taken in it and held to its end; outside one there is
// nothing to hold it in and no statement runs.
TEST_P(WriterLockTest, TheTurnIsTakenInTheOpenTransactionAndEndsWithIt) {
    const uint64_t before = session().statementCount();
    EXPECT_EQ(1, zr::db::takeDefinitionWriterLock(session()));
    EXPECT_EQ(before, session().statementCount());
    EXPECT_FALSE(session().inTransaction());

    ASSERT_EQ(1, session().beginTransaction());
    int said = 0;
    ASSERT_EQ(1, zr::db::beginDefinitionWriter(session(), [&] { ++said; }));
    EXPECT_TRUE(session().inTransaction());
    // Taken again by the same transaction: no wait.
    EXPECT_EQ(1, zr::db::takeDefinitionWriterLock(session(), [&] { ++said; }));
    EXPECT_EQ(0, said);
    if (isPostgres()) {
        EXPECT_FALSE(lockIsFree());
    }
    ASSERT_EQ(1, session().rollbackTransaction());
    if (isPostgres()) {
        EXPECT_TRUE(lockIsFree());
    }
}

// A writer that cannot have the turn (its database gives up waiting) fails with the database's reason
// and leaves no transaction of its own open.
TEST_P(WriterLockTest, AWriterThatCannotHaveTheTurnFailsWithTheDatabasesReason) {
    std::unique_ptr<ZRSesDBBase> first = db().openSession();
    std::unique_ptr<ZRSesDBBase> second = db().openSession();
    ASSERT_EQ(1, zr::db::beginDefinitionWriter(*first));
    ASSERT_LE(0, qorv::testing::exec(*second, isPostgres() ? "SET lock_timeout = '50ms'" : "PRAGMA busy_timeout = 50"));
    // From another thread: this one's sessions do not wait for each other (see below).
    std::thread([&] { EXPECT_EQ(0, zr::db::beginDefinitionWriter(*second)); }).join();
    EXPECT_FALSE(second->inTransaction());
    EXPECT_NE(std::string::npos, errorsOf(*second).find(isPostgres() ? "lock timeout" : "locked")) << errorsOf(*second);
    ASSERT_EQ(1, first->rollbackTransaction());
    EXPECT_EQ(1, zr::db::beginDefinitionWriter(*second)) << errorsOf(*second);
    ASSERT_EQ(1, second->rollbackTransaction());
}

// Every write transaction holds the turn from its begin, also one a library caller opened with the
// session's own begin; a read transaction holds none, and neither does a draw of a counter.
TEST_P(WriterLockTest, EveryWriteTransactionHoldsTheTurnFromItsBeginAndAReadOneNone) {
    ASSERT_EQ(1, session().beginTransaction());
    EXPECT_TRUE(session().holdsWritersTurn());
    if (isPostgres()) {
        EXPECT_FALSE(lockIsFree());
    }
    ASSERT_EQ(1, session().commitTransaction());
    EXPECT_FALSE(session().holdsWritersTurn());
    if (isPostgres()) {
        EXPECT_TRUE(lockIsFree());
    }

    ASSERT_EQ(1, zr::db::beginReadTransaction(session()));
    EXPECT_FALSE(session().holdsWritersTurn());
    if (isPostgres()) {
        EXPECT_TRUE(lockIsFree());
    }
    ASSERT_EQ(1, session().rollbackTransaction());
}

// A second session of the thread that holds the turn on the same database cannot wait for it (the
// holder could never end): its begin is refused at once, leaves no transaction open, and succeeds once
// the holder ended. Another thread's session waits as any other writer (above).
TEST_P(WriterLockTest, ASecondSessionOfTheHoldingThreadIsRefusedAtOnceInsteadOfWaitingForever) {
    if (!isPostgres()) GTEST_SKIP() << "SQLite's begin gives up at its busy time-out by itself";
    std::unique_ptr<ZRSesDBBase> first = db().openSession();
    std::unique_ptr<ZRSesDBBase> second = db().openSession();
    ASSERT_EQ(1, first->beginTransaction()) << errorsOf(*first);
    EXPECT_EQ(0, second->beginTransaction());
    EXPECT_FALSE(second->inTransaction());
    EXPECT_NE(std::string::npos, errorsOf(*second).find("55P03")) << errorsOf(*second);
    int said = 0;
    EXPECT_EQ(0, zr::db::beginDefinitionWriter(*second, [&] { ++said; }));
    EXPECT_FALSE(second->inTransaction());
    // A transaction a statement began takes the turn the same way.
    ASSERT_LE(0, qorv::testing::exec(*second, "BEGIN"));
    EXPECT_EQ(0, zr::db::takeDefinitionWriterLock(*second));
    ASSERT_EQ(1, second->rollbackTransaction());
    ASSERT_EQ(1, first->commitTransaction());
    EXPECT_EQ(1, second->beginTransaction()) << errorsOf(*second);
    EXPECT_TRUE(second->holdsWritersTurn());
    ASSERT_EQ(1, second->rollbackTransaction());
    EXPECT_EQ(0, said);
}

}  // namespace

namespace {

// The ways a library caller's turn-holding transaction, or the savepoint it took the turn in, ends
// outside the session's own commit and rollback. After each the session holds no turn, the lock is
// free, another session of the same thread begins without being refused, and a turn taken again is a
// new one.
struct TurnEnd {
    const char* name;
    bool postgresOnly;
    // Opens the transaction and takes the turn in it.
    std::function<void(ZRSesDBBase&)> take;
    // Ends the turn; `killer` is a session of its own for what another connection does.
    std::function<void(ZRSesDBBase&, ZRSesDBBase& killer)> end;
};

void takeInTransaction(ZRSesDBBase& s) {
    ASSERT_EQ(1, s.beginTransaction()) << errorsOf(s);
}

void takeInSavepoint(ZRSesDBBase& s) {
    ASSERT_LE(0, qorv::testing::exec(s, "BEGIN"));
    ASSERT_EQ(1, s.savepoint("caller"));
    ASSERT_EQ(1, s.takeWritersTurn()) << errorsOf(s);
}

void takeInStatementSavepoint(ZRSesDBBase& s) {
    ASSERT_LE(0, qorv::testing::exec(s, "BEGIN"));
    ASSERT_LE(0, qorv::testing::exec(s, "SAVEPOINT caller"));
    ASSERT_EQ(1, s.takeWritersTurn()) << errorsOf(s);
}

const TurnEnd kTurnEnds[] = {
    {"a COMMIT statement", false, takeInTransaction,
     [](ZRSesDBBase& s, ZRSesDBBase&) { ASSERT_LE(0, qorv::testing::exec(s, "COMMIT")); }},
    {"a ROLLBACK statement", false, takeInTransaction,
     [](ZRSesDBBase& s, ZRSesDBBase&) { ASSERT_LE(0, qorv::testing::exec(s, "ROLLBACK")); }},
    {"a rollback to the caller's savepoint set before the turn", true, takeInSavepoint,
     [](ZRSesDBBase& s, ZRSesDBBase&) { ASSERT_EQ(1, s.rollbackToSavepoint("caller")) << errorsOf(s); }},
    {"a ROLLBACK TO statement to the caller's savepoint", true, takeInStatementSavepoint,
     [](ZRSesDBBase& s, ZRSesDBBase&) {
         ASSERT_LE(0, qorv::testing::exec(s, "ROLLBACK TO SAVEPOINT caller")) << errorsOf(s);
     }},
    {"a lost connection, seen by a statement", true, takeInTransaction,
     [](ZRSesDBBase& s, ZRSesDBBase& killer) {
         const int32_t pid = qorv::testing::queryInt(s, "SELECT pg_backend_pid()");
         ASSERT_EQ(1, qorv::testing::queryInt(killer, "SELECT CASE WHEN pg_terminate_backend(?, 10000) THEN 1 ELSE 0 END",
                                              {pid}));
         EXPECT_GT(0, qorv::testing::exec(s, "SELECT 1"));
     }},
    {"a lost connection, not yet seen", true, takeInTransaction,
     [](ZRSesDBBase& s, ZRSesDBBase& killer) {
         const int32_t pid = qorv::testing::queryInt(s, "SELECT pg_backend_pid()");
         ASSERT_EQ(1, qorv::testing::queryInt(killer, "SELECT CASE WHEN pg_terminate_backend(?, 10000) THEN 1 ELSE 0 END",
                                              {pid}));
     }},
};

TEST_P(WriterLockTest, TheRecordOfTheTurnEndsWithTheTurnHoweverTheTransactionOrSavepointEnded) {
    for (const TurnEnd& c : kTurnEnds) {
        SCOPED_TRACE(c.name);
        if (c.postgresOnly && !isPostgres()) continue;
        std::unique_ptr<ZRSesDBBase> holder = db().openSession();
        std::unique_ptr<ZRSesDBBase> killer = db().openSession();
        std::unique_ptr<ZRSesDBBase> other = db().openSession();
        c.take(*holder);
        ASSERT_TRUE(holder->holdsWritersTurn());
        const uint64_t token = holder->writersTurnToken();
        EXPECT_NE(0u, token);
        if (isPostgres()) {
            EXPECT_FALSE(lockIsFree());
        }
        c.end(*holder, *killer);
        if (HasFatalFailure()) return;
        if (std::string(c.name).find("not yet seen") == std::string::npos) {
            EXPECT_FALSE(holder->holdsWritersTurn());
            EXPECT_EQ(0u, holder->writersTurnToken());
        }
        if (isPostgres()) {
            EXPECT_TRUE(lockIsFree());
        }
        // Another session of this thread is not refused for a turn nobody holds.
        EXPECT_EQ(1, other->beginTransaction()) << errorsOf(*other);
        EXPECT_TRUE(other->holdsWritersTurn());
        ASSERT_EQ(1, other->rollbackTransaction());
        if (holder->isConnected() && holder->inTransaction()) {
            // The savepoint is gone, the transaction not: the turn is taken again, as a new one.
            EXPECT_EQ(1, holder->takeWritersTurn()) << errorsOf(*holder);
            EXPECT_TRUE(holder->holdsWritersTurn());
            EXPECT_NE(0u, holder->writersTurnToken());
            EXPECT_NE(token, holder->writersTurnToken());
            if (isPostgres()) {
                EXPECT_FALSE(lockIsFree());
            }
            ASSERT_EQ(1, holder->rollbackTransaction());
        }
    }
}

// The token ids are kept under: 0 outside a turn, one per turn taken, the same for the turn's whole
// transaction and new after a rollback to a savepoint (rows that gave ids may have gone with it).
TEST_P(WriterLockTest, TheTurnsTokenIsNewWithEveryTurnAndZeroWithoutOne) {
    EXPECT_EQ(0u, session().writersTurnToken());
    ASSERT_EQ(1, zr::db::beginReadTransaction(session()));
    EXPECT_EQ(0u, session().writersTurnToken());
    ASSERT_EQ(1, session().rollbackTransaction());

    ASSERT_EQ(1, session().beginTransaction());
    const uint64_t first = session().writersTurnToken();
    EXPECT_NE(0u, first);
    ASSERT_EQ(1, insertField(session(), 1, "A"));
    EXPECT_EQ(first, session().writersTurnToken());
    ASSERT_EQ(1, session().savepoint("later"));
    ASSERT_EQ(1, session().rollbackToSavepoint("later"));
    EXPECT_TRUE(session().holdsWritersTurn());
    const uint64_t renewed = session().writersTurnToken();
    EXPECT_NE(0u, renewed);
    EXPECT_NE(first, renewed);
    ASSERT_EQ(1, session().commitTransaction());
    EXPECT_EQ(0u, session().writersTurnToken());

    ASSERT_EQ(1, session().beginTransaction());
    EXPECT_NE(0u, session().writersTurnToken());
    EXPECT_NE(first, session().writersTurnToken());
    EXPECT_NE(renewed, session().writersTurnToken());
    ASSERT_EQ(1, session().rollbackTransaction());
}

// A library caller's transaction begun by a statement: the session's begin takes the turn in it on
// PostgreSQL, as its own begin does; on SQLite a deferred BEGIN holds no write lock and cannot take
// one without risking "database is locked", so the begin (and every change through the managers) says
// so, while BEGIN IMMEDIATE holds the turn.
TEST_P(WriterLockTest, TheSessionsBeginInsideAStatementsTransactionTakesTheTurnOrSaysItCannot) {
    ASSERT_LE(0, exec("BEGIN"));
    if (isPostgres()) {
        EXPECT_EQ(1, session().beginTransaction()) << errorsOf(session());
        EXPECT_TRUE(session().holdsWritersTurn());
        EXPECT_FALSE(lockIsFree());
    } else {
        EXPECT_EQ(0, session().beginTransaction());
        EXPECT_NE(std::string::npos, errorsOf(session()).find("BEGIN IMMEDIATE")) << errorsOf(session());
        EXPECT_FALSE(session().holdsWritersTurn());
        EXPECT_EQ(0, zr::db::takeDefinitionWriterLock(session()));
        EXPECT_TRUE(session().inTransaction());
    }
    ASSERT_EQ(1, session().rollbackTransaction());
    if (isPostgres()) {
        EXPECT_TRUE(lockIsFree());
    }

    ASSERT_LE(0, exec(isPostgres() ? "BEGIN ISOLATION LEVEL READ COMMITTED" : "BEGIN IMMEDIATE"));
    EXPECT_EQ(1, zr::db::takeDefinitionWriterLock(session())) << errorsOf(session());
    EXPECT_TRUE(session().holdsWritersTurn());
    ASSERT_EQ(1, session().rollbackTransaction());
    EXPECT_FALSE(session().holdsWritersTurn());

    // A deferred transaction that already writes holds the write lock, and with it the turn.
    if (!isPostgres()) {
        ASSERT_LE(0, exec("BEGIN"));
        ASSERT_EQ(1, insertField(session(), 1, "A"));
        EXPECT_EQ(1, session().takeWritersTurn()) << errorsOf(session());
        EXPECT_TRUE(session().holdsWritersTurn());
        ASSERT_EQ(1, session().rollbackTransaction());
    }
}

// Two sessions of one thread that reach the same server by different names (a socket folder through a
// symbolic link, or localhost and 127.0.0.1) are one database to the turn: the second is refused at
// once instead of waiting for ever on its own thread's lock.
TEST_P(WriterLockTest, ASecondSessionThatNamesTheServerAnotherWayIsRefusedAtOnceToo) {
    if (!isPostgres()) GTEST_SKIP() << "SQLite's begin gives up at its busy time-out by itself";
    const std::string server = session().getProperty(ZR_SES_SERVER);
    const std::string host = server.substr(0, server.rfind(':'));
    qorv::testing::TempDir dir;
    std::string otherHost;
    if (!host.empty() && host[0] == '/') {
        otherHost = dir.file("socketlink");
        std::filesystem::create_directory_symlink(host, otherHost);
    } else if (host == "localhost") {
        otherHost = "127.0.0.1";
    } else if (host == "127.0.0.1") {
        otherHost = "localhost";
    } else {
        GTEST_SKIP() << "no second name known for the server " << host;
    }
    zr::db::OpenError error;
    std::unique_ptr<ZRSesDBBase> second = zr::db::openPostgres(db().location() + " host=" + otherHost, {}, &error);
    ASSERT_NE(nullptr, second) << error.text;
    ASSERT_NE(std::string(session().getProperty(ZR_SES_SERVER)), std::string(second->getProperty(ZR_SES_SERVER)));
    std::unique_ptr<ZRSesDBBase> first = db().openSession();
    // Without the refusal the second would wait for ever: the time-out only ends the test's wait.
    ASSERT_LE(0, qorv::testing::exec(*second, "SET lock_timeout = '5s'"));
    ASSERT_EQ(1, first->beginTransaction()) << errorsOf(*first);
    EXPECT_EQ(0, second->beginTransaction());
    EXPECT_NE(std::string::npos, errorsOf(*second).find("another session of this thread")) << errorsOf(*second);
    EXPECT_FALSE(second->inTransaction());
    ASSERT_EQ(1, first->commitTransaction());
    EXPECT_EQ(1, second->beginTransaction()) << errorsOf(*second);
    ASSERT_EQ(1, second->rollbackTransaction());
}

}  // namespace
