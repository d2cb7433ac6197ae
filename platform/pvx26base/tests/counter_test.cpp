// Id counters drawn with one statement each, and the database identity key.
#include <barrier>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pvx26base/pvx26base.h"
#include "pvx26base/zrcounter.h"
#include "testing/dbfixture.h"
#include "testing/testusers.h"

using qorv::testing::Backend;
using qorv::testing::TestDatabase;
using zr::db::CounterResult;
using zr::db::CounterStep;
using zr::db::CounterTable;

using CounterTest = qorv::testing::DbTest;
QORV_DB_TEST_BACKENDS(CounterTest);

TEST_P(CounterTest, EachDrawIsOneStatementAndStepsTheRow) {
    int32_t id = -1;
    for (int32_t expected : {1, 2}) {
        EXPECT_EQ(1u, statementsDuring([&] {
                      EXPECT_EQ(CounterResult::Drawn,
                                zr::db::drawCounter(session(), CounterTable::Formats, {"ZRF_FLD"}, CounterStep(), &id));
                  }));
        EXPECT_EQ(expected, id);
    }
    EXPECT_EQ(2, queryInt("SELECT SEQ_NUM FROM ZRF_ID_CNTR WHERE ID_TYPE = 'ZRF_FLD'"));
}

TEST_P(CounterTest, MissingRowIsInsertedWithTheStartOnlyWhenOneIsGiven) {
    int32_t id = -1;
    EXPECT_EQ(CounterResult::NoRow,
              zr::db::drawCounter(session(), CounterTable::Formats, {"NO_SUCH"}, CounterStep(), &id));
    EXPECT_EQ(0, id);
    EXPECT_EQ(0, countRows("ZRF_ID_CNTR", "ID_TYPE = 'NO_SUCH'"));

    const CounterStep five = CounterStep(5).startAt(5);
    EXPECT_EQ(CounterResult::Drawn, zr::db::drawCounter(session(), CounterTable::Participants, {"X"}, five, &id));
    EXPECT_EQ(5, id);
    EXPECT_EQ(CounterResult::Drawn, zr::db::drawCounter(session(), CounterTable::Participants, {"X"}, five, &id));
    EXPECT_EQ(10, id);
    EXPECT_EQ(10, queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'X'"));
    // The inserted row keeps the table's defaults.
    EXPECT_EQ(" ", queryText("SELECT CHG_ACT FROM ZR_CNTR WHERE ID_TYPE = 'X'"));
}

TEST_P(CounterTest, FloorRaisesALowCounterAndStartsAMissingOne) {
    const CounterStep floor = CounterStep().startAt(10000).floorAt(10000);
    struct Case {
        const char* type;
        std::optional<int32_t> before;
        int32_t drawn;
    };
    for (const Case& c : std::vector<Case>{{"A", std::nullopt, 10000}, {"B", -3, 10000}, {"C", 9999, 10000},
                                           {"D", 10000, 10001}, {"E", 20000, 20001}}) {
        if (c.before) {
            ASSERT_EQ(1, exec("INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES (?, ?)", {c.type, *c.before}));
        }
        int32_t id = 0;
        uint64_t statements = statementsDuring([&] {
            EXPECT_EQ(CounterResult::Drawn,
                      zr::db::drawCounter(session(), CounterTable::Participants, {c.type}, floor, &id));
        });
        EXPECT_EQ(c.drawn, id) << c.type;
        EXPECT_EQ(c.before ? 1u : 2u, statements) << c.type;
        EXPECT_EQ(c.drawn, queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = ?", {c.type})) << c.type;
    }
}

TEST_P(CounterTest, FailedStatementIsReportedWithTheSessionsErrorsAndInsertsNothing) {
    ASSERT_GE(exec("ALTER TABLE ZR_CNTR RENAME TO ZR_CNTR_AWAY"), 0);
    int32_t id = -1;
    EXPECT_EQ(CounterResult::Failed,
              zr::db::drawCounter(session(), CounterTable::Participants, {"GRANT_ID"}, CounterStep().startAt(1), &id));
    EXPECT_EQ(0, id);
    EXPECT_GT(session().getErrorCount(), 0);
    ASSERT_GE(exec("ALTER TABLE ZR_CNTR_AWAY RENAME TO ZR_CNTR"), 0);
    EXPECT_EQ(0, countRows("ZR_CNTR"));
}

TEST_P(CounterTest, FailedInsertOfAMissingRowIsToldApartFromAFailedDraw) {
    if (isPostgres()) {
        ASSERT_GE(exec("CREATE FUNCTION refuse_row() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$ BEGIN RAISE EXCEPTION 'refused'; END $$"),
                  0);
        ASSERT_GE(exec("CREATE TRIGGER refuse BEFORE INSERT ON ZR_CNTR FOR EACH ROW EXECUTE FUNCTION refuse_row()"),
                  0);
    } else {
        ASSERT_GE(exec("CREATE TRIGGER refuse BEFORE INSERT ON ZR_CNTR BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                  0);
    }
    int32_t id = -1;
    EXPECT_EQ(CounterResult::InsertFailed,
              zr::db::drawCounter(session(), CounterTable::Participants, {"GRANT_ID"}, CounterStep().startAt(1), &id));
    EXPECT_EQ(0, id);
    EXPECT_GT(session().getErrorCount(), 0);
    EXPECT_EQ(0, countRows("ZR_CNTR"));
}

TEST_P(CounterTest, ComponentCounterHandsOutTheValueBeforeTheIncrement) {
    int32_t id = -1;
    for (int32_t expected : {1, 2}) {
        EXPECT_EQ(1u, statementsDuring([&] {
                      EXPECT_EQ(CounterResult::Drawn, zr::db::drawComponentId(session(), 29, &id));
                  }));
        EXPECT_EQ(expected, id);
    }
    EXPECT_EQ(3, queryInt("SELECT ID FROM ZR_CMPNT WHERE TYPE = 29 AND VERSION = 0"));
    EXPECT_EQ(CounterResult::NoRow, zr::db::drawComponentId(session(), 4711, &id));
    EXPECT_EQ(0, id);
}

TEST_P(CounterTest, ConcurrentWritersNeverDrawTheSameId) {
    constexpr int kSessions = 2, kThreads = 2, kDraws = 200;
    std::vector<std::unique_ptr<ZRSesDBBase>> sessions;
    for (int s = 0; s < kSessions; ++s) {
        sessions.push_back(db().openSession());
        ASSERT_TRUE(sessions.back());
    }
    ASSERT_EQ(1, exec("INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES ('GRANT_ID', 0)"));
    std::vector<std::vector<int32_t>> drawn(kSessions * kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kSessions * kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDraws; ++i) {
                int32_t id = 0;
                if (zr::db::drawCounter(*sessions[t % kSessions], CounterTable::Participants, {"GRANT_ID"}, CounterStep(),
                                        &id) == CounterResult::Drawn) {
                    drawn[t].push_back(id);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    std::set<int32_t> ids;
    size_t total = 0;
    for (const auto& d : drawn) {
        total += d.size();
        ids.insert(d.begin(), d.end());
    }
    EXPECT_EQ(size_t{kSessions * kThreads * kDraws}, total);
    EXPECT_EQ(total, ids.size());
    EXPECT_EQ(1, *ids.begin());
    EXPECT_EQ(kSessions * kThreads * kDraws, *ids.rbegin());
    EXPECT_EQ(kSessions * kThreads * kDraws, queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'GRANT_ID'"));
}

TEST_P(CounterTest, WritersRacingToInsertAMissingRowGetDistinctIds) {
    std::unique_ptr<ZRSesDBBase> a = db().openSession(), b = db().openSession();
    ASSERT_TRUE(a && b);
    std::barrier start(2);
    int32_t ids[2] = {0, 0};
    CounterResult results[2] = {CounterResult::Failed, CounterResult::Failed};
    auto draw = [&](int i, ZRSesDBBase& s) {
        start.arrive_and_wait();
        results[i] = zr::db::drawCounter(s, CounterTable::Participants, {"RACE"}, CounterStep().startAt(1), &ids[i]);
    };
    std::thread ta(draw, 0, std::ref(*a)), tb(draw, 1, std::ref(*b));
    ta.join();
    tb.join();
    EXPECT_EQ(CounterResult::Drawn, results[0]);
    EXPECT_EQ(CounterResult::Drawn, results[1]);
    EXPECT_EQ((std::set<int32_t>{1, 2}), (std::set<int32_t>{ids[0], ids[1]}));
    EXPECT_EQ(1, countRows("ZR_CNTR", "ID_TYPE = 'RACE'"));
    EXPECT_EQ(2, queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'RACE'"));
}

// ---- draws inside a caller's transaction ----

TEST_P(CounterTest, ADrawInsideATransactionHoldsNoLockOnPostgreSQLAndGoesWithItOnSQLite) {
    int32_t id = 0;
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(CounterResult::Drawn, zr::db::drawCounter(session(), CounterTable::Formats, {"ZRF_FLD"}, CounterStep(), &id));
    EXPECT_EQ(1, id);
    if (isPostgres()) {
        // Another writer draws from the same row while the first transaction is still open.
        std::unique_ptr<ZRSesDBBase> other = db().openSession();
        ASSERT_TRUE(other);
        ASSERT_GE(qorv::testing::exec(*other, "SET lock_timeout = '5s'"), 0);
        // Begun by a statement: a writer's begin would wait for the writers' turn the first holds.
        ASSERT_GE(qorv::testing::exec(*other, "BEGIN"), 0);
        int32_t otherId = 0;
        EXPECT_EQ(CounterResult::Drawn,
                  zr::db::drawCounter(*other, CounterTable::Formats, {"ZRF_FLD"}, CounterStep(), &otherId))
            << qorv::testing::lastError(*other);
        EXPECT_EQ(2, otherId);
        ASSERT_EQ(1, other->commitTransaction());
    }
    ASSERT_EQ(1, session().rollbackTransaction());
    // PostgreSQL leaves a gap and never hands a value out twice; on SQLite the draw was the transaction's.
    EXPECT_EQ(isPostgres() ? 2 : 0, queryInt("SELECT SEQ_NUM FROM ZRF_ID_CNTR WHERE ID_TYPE = 'ZRF_FLD'"));
}

TEST_P(CounterTest, TwoWritersDrawingTwoCountersInTurnBothCommit) {
    if (!isPostgres()) GTEST_SKIP() << "SQLite writers take turns: the first BEGIN IMMEDIATE holds the write lock";
    std::unique_ptr<ZRSesDBBase> a = db().openSession(), b = db().openSession();
    ASSERT_TRUE(a && b);
    std::barrier step(2);
    int32_t ids[2][2] = {{0, 0}, {0, 0}};
    int committed[2] = {0, 0};
    // Begun by statements, outside the writers' turn (which would make them take turns): the draws
    // alone must not make them wait on each other.
    auto writer = [&](int w, ZRSesDBBase& s, const char* first, const char* second) {
        const bool begun = qorv::testing::exec(s, "BEGIN") >= 0 && s.inTransaction();
        zr::db::drawCounter(s, CounterTable::Formats, {first}, CounterStep(), &ids[w][0]);
        step.arrive_and_wait();  // each holds a draw of its first counter
        zr::db::drawCounter(s, CounterTable::Formats, {second}, CounterStep(), &ids[w][1]);
        committed[w] = begun && s.commitTransaction() == 1;
    };
    std::thread ta(writer, 0, std::ref(*a), "ZRF_FLD", "ZRF_LITRL");
    std::thread tb(writer, 1, std::ref(*b), "ZRF_LITRL", "ZRF_FLD");
    ta.join();
    tb.join();
    EXPECT_EQ(1, committed[0]);
    EXPECT_EQ(1, committed[1]);
    EXPECT_EQ((std::set<int32_t>{1, 2}), (std::set<int32_t>{ids[0][0], ids[1][1]}));
    EXPECT_EQ((std::set<int32_t>{1, 2}), (std::set<int32_t>{ids[0][1], ids[1][0]}));
}

TEST_P(CounterTest, ARowTheCallersOwnTransactionMadeOrChangedIsDrawnInsideIt) {
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(1, exec("INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES ('MINE', 40)"));
    ASSERT_EQ(1, exec("UPDATE ZRF_ID_CNTR SET SEQ_NUM = 70 WHERE ID_TYPE = 'ZRF_LITRL'"));
    int32_t id = 0;
    EXPECT_EQ(CounterResult::Drawn, zr::db::drawCounter(session(), CounterTable::Participants, {"MINE"}, CounterStep(), &id));
    EXPECT_EQ(41, id);
    EXPECT_EQ(CounterResult::Drawn, zr::db::drawCounter(session(), CounterTable::Formats, {"ZRF_LITRL"}, CounterStep(), &id));
    EXPECT_EQ(71, id);
    EXPECT_EQ(CounterResult::NoRow, zr::db::drawCounter(session(), CounterTable::Participants, {"NONE"}, CounterStep(), &id));
    ASSERT_EQ(1, session().commitTransaction());
    EXPECT_EQ(41, queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'MINE'"));
    EXPECT_EQ(71, queryInt("SELECT SEQ_NUM FROM ZRF_ID_CNTR WHERE ID_TYPE = 'ZRF_LITRL'"));
}

// Whether another connection could lock the counter row now, without waiting.
bool rowFreeForOthers(TestDatabase& db, const char* table, const char* type) {
    std::unique_ptr<ZRSesDBBase> other = db.openSession();
    if (!other) return false;
    const std::string sql = std::string("SELECT SEQ_NUM FROM ") + table + " WHERE ID_TYPE = '" + type + "' FOR UPDATE NOWAIT";
    return qorv::testing::exec(*other, sql.c_str()) == 1;
}

TEST_P(CounterTest, ARowTheTransactionChangedOrRemovedIsSoughtOutsideOnceThenDrawnInside) {
    // A changed row is locked outside; a removed one too, and is then made anew inside.
    ASSERT_EQ(1, exec("INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES ('GONE', 5)"));
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(1, exec("UPDATE ZRF_ID_CNTR SET SEQ_NUM = 70 WHERE ID_TYPE = 'ZRF_LITRL'"));
    ASSERT_EQ(1, exec("DELETE FROM ZR_CNTR WHERE ID_TYPE = 'GONE'"));
    // PostgreSQL tries the counter connection first: the draw that finds the row held there also
    // runs inside (and inserts the removed row); every later one runs inside alone.
    const uint64_t outsideTry = isPostgres() ? 1 : 0;
    struct Case {
        CounterTable table;
        const char* type;
        CounterStep how;
        uint64_t firstStatements;
        int32_t first;
    };
    for (const Case& c : {Case{CounterTable::Formats, "ZRF_LITRL", CounterStep(), 1 + outsideTry, 71},
                          Case{CounterTable::Participants, "GONE", CounterStep().startAt(1), 2 + outsideTry, 1}}) {
        for (int n = 0; n < 4; ++n) {
            int32_t id = 0;
            const uint64_t statements = statementsDuring([&] {
                EXPECT_EQ(CounterResult::Drawn, zr::db::drawCounter(session(), c.table, {c.type}, c.how, &id))
                    << qorv::testing::lastError(session());
            });
            EXPECT_EQ(n == 0 ? c.firstStatements : 1u, statements) << c.type << " draw " << n;
            EXPECT_EQ(c.first + n, id) << c.type;
        }
    }
    ASSERT_EQ(1, session().commitTransaction());
    EXPECT_EQ(74, queryInt("SELECT SEQ_NUM FROM ZRF_ID_CNTR WHERE ID_TYPE = 'ZRF_LITRL'"));
    EXPECT_EQ(4, queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'GONE'"));

    // The next transaction holds no row: its draws go outside again and lock nothing.
    ASSERT_EQ(1, session().beginTransaction());
    int32_t id = 0;
    EXPECT_EQ(1u, statementsDuring([&] {
                  EXPECT_EQ(CounterResult::Drawn,
                            zr::db::drawCounter(session(), CounterTable::Formats, {"ZRF_LITRL"}, CounterStep(), &id));
              }));
    EXPECT_EQ(75, id);
    EXPECT_TRUE(!isPostgres() || rowFreeForOthers(db(), "ZRF_ID_CNTR", "ZRF_LITRL"));
    ASSERT_EQ(1, session().rollbackTransaction());
    EXPECT_EQ(isPostgres() ? 75 : 74, queryInt("SELECT SEQ_NUM FROM ZRF_ID_CNTR WHERE ID_TYPE = 'ZRF_LITRL'"));
}

TEST_P(CounterTest, ARowTheTransactionRemovedAndTheCallerMakesAgainIsSoughtOutsideOnce) {
    // The caller inserts a missing row itself, as the rules store does.
    ASSERT_EQ(1, exec("INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES ('AGAIN', 5)"));
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(1, exec("DELETE FROM ZR_CNTR WHERE ID_TYPE = 'AGAIN'"));
    int32_t id = -1;
    EXPECT_EQ(isPostgres() ? 2u : 1u, statementsDuring([&] {
                  EXPECT_EQ(CounterResult::NoRow,
                            zr::db::drawCounter(session(), CounterTable::Participants, {"AGAIN"}, CounterStep(), &id));
              }));
    ASSERT_EQ(1, exec("INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES ('AGAIN', 1)"));
    for (int32_t expected : {2, 3, 4}) {
        EXPECT_EQ(1u, statementsDuring([&] {
                      EXPECT_EQ(CounterResult::Drawn,
                                zr::db::drawCounter(session(), CounterTable::Participants, {"AGAIN"}, CounterStep(), &id));
                  }));
        EXPECT_EQ(expected, id);
    }
    ASSERT_EQ(1, session().commitTransaction());
    EXPECT_EQ(4, queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'AGAIN'"));
}

// The rule-set counters of one group and message type, removed by a statement of the caller's own and
// told to the draws by the leading part of their key: every draw of them runs inside at once, never
// waiting outside for the transaction's own lock; the counters of another type are still drawn
// outside. A rollback to a savepoint made before the removal forgets it.
TEST_P(CounterTest, CountersTheCallerRemovedByALeadingKeyAreDrawnInsideAtOnce) {
    ASSERT_EQ(1, exec("INSERT INTO ZRR_RULESET_CNTR (APP_ID, MSG_ID, ID_TYPE, CHG_ACT, SEQ_NUM) VALUES (7, 8, 'RULE_ID', 0, 5)"));
    ASSERT_EQ(1, exec("INSERT INTO ZRR_RULESET_CNTR (APP_ID, MSG_ID, ID_TYPE, CHG_ACT, SEQ_NUM) VALUES (7, 9, 'RULE_ID', 0, 5)"));
    auto drawRule = [&](int32_t msg, int32_t* id) {
        return zr::db::drawCounter(session(), CounterTable::RuleSets, {7, msg, "RULE_ID"}, CounterStep(), id);
    };
    for (const bool undone : {true, false}) {
        SCOPED_TRACE(undone ? "removed in a savepoint rolled back to" : "removed");
        ASSERT_EQ(1, session().beginTransaction());
        ASSERT_EQ(1, session().savepoint("item"));
        ASSERT_EQ(1, exec("DELETE FROM ZRR_RULESET_CNTR WHERE APP_ID = 7 AND MSG_ID = 8"));
        zr::db::noteCountersChanged(session(), CounterTable::RuleSets, {7, 8});
        int32_t id = -1;
        if (undone) {
            ASSERT_EQ(1, session().rollbackToSavepoint("item"));
            EXPECT_EQ(1u, statementsDuring([&] { EXPECT_EQ(CounterResult::Drawn, drawRule(8, &id)); }));
            EXPECT_EQ(6, id);
            ASSERT_EQ(1, session().rollbackTransaction());
            continue;
        }
        EXPECT_EQ(1u, statementsDuring([&] { EXPECT_EQ(CounterResult::NoRow, drawRule(8, &id)); }));
        ASSERT_EQ(1, exec("INSERT INTO ZRR_RULESET_CNTR (APP_ID, MSG_ID, ID_TYPE, CHG_ACT, SEQ_NUM) VALUES (7, 8, 'RULE_ID', 0, 1)"));
        for (int32_t expected : {2, 3}) {
            EXPECT_EQ(1u, statementsDuring([&] { EXPECT_EQ(CounterResult::Drawn, drawRule(8, &id)); }));
            EXPECT_EQ(expected, id);
        }
        EXPECT_EQ(CounterResult::Drawn, drawRule(9, &id));
        EXPECT_EQ(6, id);
        ASSERT_EQ(1, session().rollbackTransaction());
    }
    // The other type's draw was made outside: it stays drawn.
    EXPECT_EQ(isPostgres() ? 6 : 5, queryInt("SELECT SEQ_NUM FROM ZRR_RULESET_CNTR WHERE APP_ID = 7 AND MSG_ID = 9"));
    EXPECT_EQ(isPostgres() ? 6 : 5, queryInt("SELECT SEQ_NUM FROM ZRR_RULESET_CNTR WHERE APP_ID = 7 AND MSG_ID = 8"));
}

TEST_P(CounterTest, ARollbackToASavepointForgetsTheRowsItsTransactionHeld) {
    ASSERT_EQ(1, exec("INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES ('MINE', 40)"));
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(1, session().savepoint("item"));
    ASSERT_EQ(1, exec("UPDATE ZR_CNTR SET SEQ_NUM = 70 WHERE ID_TYPE = 'MINE'"));
    int32_t id = 0;
    ASSERT_EQ(CounterResult::Drawn, zr::db::drawCounter(session(), CounterTable::Participants, {"MINE"}, CounterStep(), &id));
    EXPECT_EQ(71, id);
    // The lock on the row went with the savepoint: a draw inside now would take it anew and keep it,
    // so the draw goes outside again.
    ASSERT_EQ(1, session().rollbackToSavepoint("item"));
    EXPECT_EQ(1u, statementsDuring([&] {
                  EXPECT_EQ(CounterResult::Drawn,
                            zr::db::drawCounter(session(), CounterTable::Participants, {"MINE"}, CounterStep(), &id));
              }));
    EXPECT_EQ(41, id);
    EXPECT_TRUE(!isPostgres() || rowFreeForOthers(db(), "ZR_CNTR", "MINE"));
    ASSERT_EQ(1, session().rollbackTransaction());
    EXPECT_EQ(isPostgres() ? 41 : 40, queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'MINE'"));
}

TEST_P(CounterTest, AHeldRowIsDrawnUniquelyWhileAnotherWriterWaitsForIt) {
    if (!isPostgres()) GTEST_SKIP() << "SQLite writers take turns: the first BEGIN IMMEDIATE holds the write lock";
    ASSERT_EQ(1, exec("INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES ('SHARED', 0)"));
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(1, exec("UPDATE ZR_CNTR SET SEQ_NUM = 10 WHERE ID_TYPE = 'SHARED'"));
    std::vector<int32_t> mine;
    for (int n = 0; n < 3; ++n) {
        int32_t id = 0;
        ASSERT_EQ(CounterResult::Drawn, zr::db::drawCounter(session(), CounterTable::Participants, {"SHARED"}, CounterStep(), &id));
        mine.push_back(id);
    }
    // Another writer outside any transaction waits for the row and draws after the commit.
    std::unique_ptr<ZRSesDBBase> other = db().openSession();
    ASSERT_TRUE(other);
    int32_t theirs = 0;
    CounterResult theirResult = CounterResult::Failed;
    std::thread writer([&] {
        theirResult = zr::db::drawCounter(*other, CounterTable::Participants, {"SHARED"}, CounterStep(), &theirs);
    });
    int32_t last = 0;
    ASSERT_EQ(CounterResult::Drawn, zr::db::drawCounter(session(), CounterTable::Participants, {"SHARED"}, CounterStep(), &last));
    mine.push_back(last);
    ASSERT_EQ(1, session().commitTransaction());
    writer.join();
    EXPECT_EQ((std::vector<int32_t>{11, 12, 13, 14}), mine);
    EXPECT_EQ(CounterResult::Drawn, theirResult) << qorv::testing::lastError(*other);
    EXPECT_EQ(15, theirs);
}

// ---- the database identity key ----

using TwoUserSessionTest = qorv::testing::TwoUserDbTest;
QORV_DB_TEST_BACKENDS(TwoUserSessionTest);

TEST_P(TwoUserSessionTest, OneKeyPerDatabaseWhateverTheUser) {
    const std::string key = zr::db::databaseIdentityKey(ownerSession());
    EXPECT_EQ(key, zr::db::databaseIdentityKey(otherSession()));
    EXPECT_EQ(key, zr::db::databaseIdentityKey(session()));
    EXPECT_EQ(std::string::npos, key.find(ownerName()));
    EXPECT_EQ(std::string::npos, key.find(otherName()));
    EXPECT_EQ(0u, key.find(session().getSessionType()));

    std::string why;
    std::unique_ptr<TestDatabase> second = TestDatabase::create(GetParam(), true, &why);
    ASSERT_TRUE(second) << why;
    EXPECT_NE(key, zr::db::databaseIdentityKey(second->session()));
}

// ---- user statements of our two session types, run by real users ----

TEST_P(TwoUserSessionTest, BoundUserStatementsStoreAndFindTheUsersByName) {
    ZRSesDBBase& owner = ownerSession();
    const char* type = owner.getSessionType();
    const zr::db::BoundSql insert = zr::db::insertSessionUserStatement(type, 1, owner.getUserName());
    EXPECT_EQ(std::string::npos, insert.sql.find(ownerName()));  // the name is a value, not SQL text
    std::unique_ptr<ZRSqlObj> st(owner.createStatement());
    ASSERT_EQ(1, st->execute(insert.sql.c_str(), insert.params)) << qorv::testing::lastError(owner);
    EXPECT_EQ(ownerName(), queryText("SELECT PARTICIPANT_NAME FROM ZR_PARTICIPANT WHERE PARTICIPANT_ID = 1"));

    const zr::db::BoundSql who = zr::db::currentUserExpression(type, owner.getUserName());
    const std::string select = "SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = " + who.sql;
    EXPECT_EQ(1, st->execute(select.c_str(), who.params));

    for (const auto& [name, found] : {std::pair{ownerName(), 1}, {otherName(), 1}, {nobodyName(), 0},
                                      {std::string("x' OR '1'='1"), 0}}) {
        const zr::db::BoundSql exists = zr::db::userExistsQuery(type, name);
        EXPECT_EQ(found, st->execute(exists.sql.c_str(), exists.params)) << name;
    }
}

// A rollback to a savepoint forgets only the rows first held after it: a row held before (drawn inside
// a savepoint since released, or removed by the transaction before the savepoint) is still the
// transaction's, so the next draw goes inside at once instead of seeking it outside (on PostgreSQL a
// row the transaction locked is waited for there until the lock time-out).
TEST_P(CounterTest, ARollbackToASavepointKeepsTheRowsHeldBeforeIt) {
    ASSERT_EQ(1, exec("INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES ('REMOVED', 5)"));
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(1, exec("INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES ('MADE', 10)"));
    ASSERT_EQ(1, exec("DELETE FROM ZR_CNTR WHERE ID_TYPE = 'REMOVED'"));
    const uint64_t outsideTry = isPostgres() ? 1 : 0;
    auto draw = [&](const char* type, CounterResult expected, int32_t* id) {
        return statementsDuring([&] {
            EXPECT_EQ(expected, zr::db::drawCounter(session(), CounterTable::Participants, {type}, CounterStep(), id))
                << type << ": " << qorv::testing::lastError(session());
        });
    };
    int32_t id = 0;
    // The first draws, each in an item of its own that is kept.
    ASSERT_EQ(1, session().savepoint("item"));
    EXPECT_EQ(1 + outsideTry, draw("MADE", CounterResult::Drawn, &id));
    EXPECT_EQ(11, id);
    EXPECT_EQ(1 + outsideTry, draw("REMOVED", CounterResult::NoRow, &id));
    ASSERT_EQ(1, session().releaseSavepoint("item"));
    // Failed items: each draws and is rolled back; the rows stay the transaction's.
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(1, session().savepoint("item"));
        EXPECT_EQ(1u, draw("MADE", CounterResult::Drawn, &id)) << n;
        EXPECT_EQ(12, id) << n;
        EXPECT_EQ(1u, draw("REMOVED", CounterResult::NoRow, &id)) << n;
        ASSERT_EQ(1, session().rollbackToSavepoint("item"));
        ASSERT_EQ(1, session().releaseSavepoint("item"));
    }
    // A removed row the failed item had made again is gone with it; the next item makes it anew.
    ASSERT_EQ(1, session().savepoint("item"));
    ASSERT_EQ(1, exec("INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES ('REMOVED', 1)"));
    EXPECT_EQ(1u, draw("REMOVED", CounterResult::Drawn, &id));
    EXPECT_EQ(2, id);
    ASSERT_EQ(1, session().releaseSavepoint("item"));
    ASSERT_EQ(1, session().commitTransaction());
    EXPECT_EQ(11, queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'MADE'"));
    EXPECT_EQ(2, queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'REMOVED'"));
}

// A database that takes no writes refuses the draw on the counter connection too: the draw fails with
// the database's own error, counted as a failed statement of the session, which callers read to stop.
TEST_P(CounterTest, ARefusedDrawOutsideIsCountedWithTheDatabasesError) {
    if (!isPostgres()) GTEST_SKIP() << "SQLite draws in the caller's transaction";
    const std::string alter = "ALTER DATABASE \"" + db().name() + "\" SET default_transaction_read_only = on";
    ASSERT_GE(exec(alter.c_str()), 0) << qorv::testing::lastError(session());
    std::unique_ptr<ZRSesDBBase> reader = db().openSession();
    ASSERT_TRUE(reader);
    ASSERT_EQ(1, reader->beginTransaction());
    const uint64_t failed = reader->failedStatementCount(), hard = reader->hardFailureCount();
    int32_t id = 0;
    EXPECT_EQ(CounterResult::Failed,
              zr::db::drawCounter(*reader, CounterTable::Formats, {"ZRF_LITRL"}, CounterStep(), &id));
    EXPECT_EQ(failed + 1, reader->failedStatementCount());
    EXPECT_EQ(hard + 1, reader->hardFailureCount());
    const std::vector<ZRSqlError> errors = reader->lastHardFailureErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(0u, errors.front().text.rfind("25006: ", 0)) << errors.front().text;
    EXPECT_TRUE(zr::db::isWriteRefusedError(errors));
    ASSERT_EQ(1, reader->rollbackTransaction());
    reader.reset();
    const std::string back = "ALTER DATABASE \"" + db().name() + "\" RESET default_transaction_read_only";
    EXPECT_GE(exec(back.c_str()), 0);
}
