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
#include <utility>
#include <vector>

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
    // The database's default isolation for sessions opened from now on (PostgreSQL); "" resets it.
    void setDefaultIsolation(const std::string& level) {
        if (!isPostgres()) return;
        const std::string sql = "ALTER DATABASE \"" + db().name() + "\" " +
                                (level.empty() ? std::string("RESET default_transaction_isolation")
                                               : "SET default_transaction_isolation = '" + level + "'");
        ASSERT_LE(0, exec(sql.c_str())) << errorsOf(session());
    }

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
// waits, and once the first committed it holds the turn and reads what the first wrote, whatever
// isolation the database gives its transactions by default.
TEST_P(WriterLockTest, ASecondWriterSaysOnceThatItWaitsThenGoesOnAfterTheFirst) {
    const char* const defaults[] = {"", "repeatable read", "serializable"};
    int32_t id = 0;
    for (const char* level : defaults) {
        SCOPED_TRACE(*level != '\0' ? level : "the server's default");
        if (*level != '\0' && !isPostgres()) continue;
        setDefaultIsolation(level);
        std::unique_ptr<ZRSesDBBase> first = db().openSession();
        std::unique_ptr<ZRSesDBBase> second = db().openSession();
        int firstSaid = 0;
        ASSERT_EQ(1, zr::db::beginDefinitionWriter(*first, [&] { ++firstSaid; })) << errorsOf(*first);
        EXPECT_EQ(0, firstSaid);
        const int32_t firstId = ++id;
        ASSERT_EQ(1, insertField(*first, firstId, "A" + std::to_string(firstId)));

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
        EXPECT_EQ(1, qorv::testing::countRows(*second, "ZRF_FLD", "FLD_ID = ?", {firstId}));
        const int32_t secondId = ++id;
        ASSERT_EQ(1, insertField(*second, secondId, "B" + std::to_string(secondId)));
        if (isPostgres()) {
            EXPECT_FALSE(lockIsFree());
        }
        ASSERT_EQ(1, second->commitTransaction());
        if (isPostgres()) {
            EXPECT_TRUE(lockIsFree());
        }
        EXPECT_EQ(2, qorv::testing::countRows(session(), "ZRF_FLD", "FLD_ID IN (?, ?)", {firstId, secondId}));
    }
    if (isPostgres()) setDefaultIsolation("");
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
// the holder ended; however the holder took the turn. Another thread's session waits as any other
// writer (above).
TEST_P(WriterLockTest, ASecondSessionOfTheHoldingThreadIsRefusedAtOnceInsteadOfWaitingForever) {
    struct Holding {
        const char* name;
        bool sqliteOnly;
        std::function<void(ZRSesDBBase&)> take;
    };
    const Holding holdings[] = {
        {"the session's begin", false, [](ZRSesDBBase& s) { ASSERT_EQ(1, s.beginTransaction()) << errorsOf(s); }},
        {"BEGIN IMMEDIATE", true, [](ZRSesDBBase& s) { ASSERT_LE(0, qorv::testing::exec(s, "BEGIN IMMEDIATE")); }},
        {"a deferred transaction that wrote", true,
         [](ZRSesDBBase& s) {
             ASSERT_LE(0, qorv::testing::exec(s, "BEGIN"));
             ASSERT_EQ(1, insertField(s, 1, "A"));
         }},
    };
    for (const Holding& h : holdings) {
        SCOPED_TRACE(h.name);
        if (h.sqliteOnly && isPostgres()) continue;
        std::unique_ptr<ZRSesDBBase> first = db().openSession();
        std::unique_ptr<ZRSesDBBase> second = db().openSession();
        h.take(*first);
        EXPECT_TRUE(first->holdsWritersTurn());
        EXPECT_EQ(0, second->beginTransaction());
        EXPECT_FALSE(second->inTransaction());
        EXPECT_NE(std::string::npos, errorsOf(*second).find("55P03")) << errorsOf(*second);
        int said = 0;
        EXPECT_EQ(0, zr::db::beginDefinitionWriter(*second, [&] { ++said; }));
        EXPECT_FALSE(second->inTransaction());
        EXPECT_NE(std::string::npos, errorsOf(*second).find("55P03")) << errorsOf(*second);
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
}

// A session that holds the turn goes in another thread while this thread's second session takes the
// turn: the second never reaches into it, is refused while it may still hold the lock, and has the
// turn once it is gone.
TEST_P(WriterLockTest, AHolderDestroyedOnAnotherThreadWhileTheTurnIsTakenIsNeverReachedInto) {
    std::unique_ptr<ZRSesDBBase> second = db().openSession();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<ZRSesDBBase> first = db().openSession();
        ASSERT_EQ(1, first->beginTransaction()) << errorsOf(*first);
        std::atomic<bool> gone{false};
        std::thread closer([&] {
            first.reset();
            gone = true;
        });
        bool had = false;
        while (!had) {
            const bool after = gone.load();
            const int taken = second->beginTransaction();
            if (taken == 1) {
                had = true;
                ASSERT_EQ(1, second->rollbackTransaction());
            } else {
                ASSERT_FALSE(after) << errorsOf(*second);
                EXPECT_NE(std::string::npos, errorsOf(*second).find("55P03")) << errorsOf(*second);
                std::this_thread::yield();
            }
        }
        closer.join();
    }
}

}  // namespace

namespace {

// A library caller's transaction begun by a statement, taking the turn (the session's begin inside it,
// or a change): it can when it reads each statement anew once it holds the turn. A SQLite deferred
// BEGIN holds no write lock and cannot take one without risking "database is locked"; a PostgreSQL
// transaction that reads one snapshot took it before its turn (at its first statement, a read before
// the turn or the lock statement itself). Each refusal comes at once, even while another writer holds
// the turn, says how to begin one that can, takes no lock and leaves the transaction usable.
struct CallerBegin {
    const char* begin;
    bool postgres;
    const char* databaseDefault;  // PostgreSQL's default isolation for the session; "" the server's
    const char* refusal;          // a text of the refusal; null: the turn is taken
    bool writes = false;          // it writes before the turn is taken
};

const CallerBegin kCallerBegins[] = {
    {"BEGIN", false, "", "BEGIN IMMEDIATE"},
    {"BEGIN DEFERRED", false, "", "BEGIN IMMEDIATE"},
    {"BEGIN IMMEDIATE", false, "", nullptr},
    // A deferred transaction that already writes holds the write lock, and with it the turn.
    {"BEGIN", false, "", nullptr, true},
    {"BEGIN", true, "", nullptr},
    {"BEGIN ISOLATION LEVEL READ COMMITTED", true, "", nullptr},
    {"BEGIN ISOLATION LEVEL READ COMMITTED", true, "serializable", nullptr},
    {"BEGIN ISOLATION LEVEL REPEATABLE READ", true, "", "BEGIN ISOLATION LEVEL READ COMMITTED"},
    {"BEGIN ISOLATION LEVEL SERIALIZABLE", true, "", "BEGIN ISOLATION LEVEL READ COMMITTED"},
    {"BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY", true, "", "BEGIN ISOLATION LEVEL READ COMMITTED"},
    {"BEGIN", true, "repeatable read", "BEGIN ISOLATION LEVEL READ COMMITTED"},
    {"BEGIN", true, "serializable", "BEGIN ISOLATION LEVEL READ COMMITTED"},
};

TEST_P(WriterLockTest, TheSessionsBeginInsideAStatementsTransactionTakesTheTurnOrSaysItCannot) {
    for (const CallerBegin& c : kCallerBegins) {
        SCOPED_TRACE(std::string(c.begin) + " with the default " + c.databaseDefault);
        if (c.postgres != isPostgres()) continue;
        setDefaultIsolation(c.databaseDefault);
        std::unique_ptr<ZRSesDBBase> caller = db().openSession();
        setDefaultIsolation("");
        ASSERT_LE(0, qorv::testing::exec(*caller, c.begin));
        // What it read before its turn.
        EXPECT_EQ(0, qorv::testing::countRows(*caller, "ZRF_FLD", "FLD_ID = 1"));
        if (c.writes) {
            ASSERT_EQ(1, insertField(*caller, 2, "B"));
        }
        if (c.refusal == nullptr) {
            EXPECT_EQ(1, caller->beginTransaction()) << errorsOf(*caller);
            EXPECT_TRUE(caller->holdsWritersTurn());
            EXPECT_EQ(1, zr::db::takeDefinitionWriterLock(*caller)) << errorsOf(*caller);
            if (isPostgres()) {
                EXPECT_FALSE(lockIsFree());
            }
            ASSERT_EQ(1, caller->rollbackTransaction());
            EXPECT_FALSE(caller->holdsWritersTurn());
            if (isPostgres()) {
                EXPECT_TRUE(lockIsFree());
            }
            continue;
        }
        // Another writer holds the turn (taken on a thread of its own): the refusal does not wait for it.
        std::unique_ptr<ZRSesDBBase> holder = db().openSession();
        std::thread([&] { ASSERT_EQ(1, holder->beginTransaction()) << errorsOf(*holder); }).join();
        if (isPostgres()) {
            ASSERT_LE(0, qorv::testing::exec(*caller, "SET lock_timeout = '10s'"));
        }
        EXPECT_EQ(0, caller->beginTransaction());
        EXPECT_NE(std::string::npos, errorsOf(*caller).find(c.refusal)) << errorsOf(*caller);
        EXPECT_EQ(0, zr::db::takeDefinitionWriterLock(*caller));
        EXPECT_NE(std::string::npos, errorsOf(*caller).find(c.refusal)) << errorsOf(*caller);
        EXPECT_FALSE(caller->holdsWritersTurn());
        EXPECT_TRUE(caller->inTransaction());
        EXPECT_EQ(0, qorv::testing::countRows(*caller, "ZRF_FLD", "FLD_ID = 1"));
        ASSERT_EQ(1, caller->rollbackTransaction());
        ASSERT_EQ(1, holder->rollbackTransaction());
        if (isPostgres()) {
            // The refused transaction took no lock of its own either.
            EXPECT_TRUE(lockIsFree());
        }
    }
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
    // The statement chains a new transaction, which holds no turn and is usable.
    bool chains = false;
};

// Ends the turn by a statement of the caller's.
std::function<void(ZRSesDBBase&, ZRSesDBBase&)> byStatement(const char* sql) {
    return [sql](ZRSesDBBase& s, ZRSesDBBase&) { ASSERT_LE(0, qorv::testing::exec(s, sql)) << errorsOf(s); };
}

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
    {"an END statement", false, takeInTransaction, byStatement("END")},
    {"an ABORT statement", true, takeInTransaction, byStatement("ABORT")},
    {"a COMMIT AND CHAIN statement", true, takeInTransaction, byStatement("COMMIT AND CHAIN"), true},
    {"an END AND CHAIN statement", true, takeInTransaction, byStatement("end work and chain"), true},
    {"an ABORT AND CHAIN statement", true, takeInTransaction, byStatement("ABORT /* now */ AND CHAIN"), true},
    {"a ROLLBACK AND CHAIN statement", true, takeInTransaction, byStatement("ROLLBACK TRANSACTION AND CHAIN"), true},
    {"a COMMIT AND CHAIN statement in the caller's own transaction", true, takeInStatementSavepoint,
     byStatement("COMMIT AND CHAIN"), true},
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
        const uint64_t transaction = holder->transactionNumber();
        EXPECT_NE(0u, token);
        if (isPostgres()) {
            EXPECT_FALSE(lockIsFree());
        }
        c.end(*holder, *killer);
        if (HasFatalFailure()) return;
        const bool unseen = std::string(c.name).find("not yet seen") != std::string::npos;
        if (!unseen) {
            EXPECT_FALSE(holder->holdsWritersTurn());
            EXPECT_EQ(0u, holder->writersTurnToken());
        }
        if (isPostgres()) {
            EXPECT_TRUE(lockIsFree());
        }
        if (c.chains) {
            // A new transaction, not an aborted one: its statements run and its commit holds.
            EXPECT_TRUE(holder->inTransaction());
            EXPECT_NE(transaction, holder->transactionNumber());
            EXPECT_LE(0, qorv::testing::exec(*holder, "SELECT 1")) << errorsOf(*holder);
        }
        // Another session of this thread is not refused for a turn nobody holds.
        EXPECT_EQ(1, other->beginTransaction()) << errorsOf(*other);
        EXPECT_TRUE(other->holdsWritersTurn());
        ASSERT_EQ(1, other->rollbackTransaction());
        if (unseen) {
            // The holder learns it with its next statement.
            EXPECT_GT(0, qorv::testing::exec(*holder, "SELECT 1"));
            EXPECT_FALSE(holder->holdsWritersTurn());
            EXPECT_EQ(0u, holder->writersTurnToken());
        } else if (holder->isConnected() && holder->inTransaction()) {
            // The savepoint is gone, the transaction not: the turn is taken again, as a new one.
            EXPECT_EQ(1, holder->takeWritersTurn()) << errorsOf(*holder);
            EXPECT_TRUE(holder->holdsWritersTurn());
            EXPECT_NE(0u, holder->writersTurnToken());
            EXPECT_NE(token, holder->writersTurnToken());
            if (isPostgres()) {
                EXPECT_FALSE(lockIsFree());
            }
            ASSERT_EQ(1, c.chains ? holder->commitTransaction() : holder->rollbackTransaction()) << errorsOf(*holder);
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

// Two sessions of one thread that reach the same database by different names (a socket folder through a
// symbolic link, localhost and 127.0.0.1; a SQLite file by the same path, a symbolic link, a relative
// path or a hard link) are one database to the turn: the second is refused at once instead of
// waiting for its own thread's lock (for ever, or until SQLite's busy time-out).
TEST_P(WriterLockTest, ASecondSessionThatNamesTheServerAnotherWayIsRefusedAtOnceToo) {
    qorv::testing::TempDir dir;
    std::vector<std::pair<std::string, std::function<std::unique_ptr<ZRSesDBBase>(zr::db::OpenError*)>>> names;
    if (isPostgres()) {
        const std::string server = session().getProperty(ZR_SES_SERVER);
        const std::string host = server.substr(0, server.rfind(':'));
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
        names.emplace_back("host " + otherHost, [&, otherHost](zr::db::OpenError* error) {
            return zr::db::openPostgres(db().location() + " host=" + otherHost, {}, error);
        });
    } else {
        const std::string path = db().location();
        const std::string link = dir.file("link.sqlite");
        std::filesystem::create_symlink(path, link);
        const std::string hard = dir.file("hard.sqlite");
        std::filesystem::create_hard_link(path, hard);
        const std::string relative = std::filesystem::relative(path).string();
        for (const std::string& p : {path, link, relative, hard}) {
            names.emplace_back(p, [p](zr::db::OpenError* error) { return zr::db::openSQLite(p, {}, error); });
        }
    }
    for (const auto& [name, open] : names) {
        SCOPED_TRACE(name);
        zr::db::OpenError error;
        std::unique_ptr<ZRSesDBBase> second = open(&error);
        ASSERT_NE(nullptr, second) << error.text;
        if (isPostgres()) {
            ASSERT_NE(std::string(session().getProperty(ZR_SES_SERVER)),
                      std::string(second->getProperty(ZR_SES_SERVER)));
            // Without the refusal the second would wait for ever: the time-out only ends the test's wait.
            ASSERT_LE(0, qorv::testing::exec(*second, "SET lock_timeout = '5s'"));
        }
        std::unique_ptr<ZRSesDBBase> first = db().openSession();
        ASSERT_EQ(1, first->beginTransaction()) << errorsOf(*first);
        EXPECT_EQ(0, second->beginTransaction());
        EXPECT_NE(std::string::npos, errorsOf(*second).find("another session of this thread")) << errorsOf(*second);
        EXPECT_FALSE(second->inTransaction());
        ASSERT_EQ(1, first->commitTransaction());
        EXPECT_EQ(1, second->beginTransaction()) << errorsOf(*second);
        ASSERT_EQ(1, second->rollbackTransaction());
    }
}

}  // namespace
