// Savepoints inside a session's transaction, on both back ends.
#include <functional>
#include <memory>
#include <string>

#include "pvx26base/pvx26base.h"
#include "testing/dbfixture.h"

using qorv::testing::insertField;

using SavepointTest = qorv::testing::DbTest;
QORV_DB_TEST_BACKENDS(SavepointTest);

TEST_P(SavepointTest, EachStepDoesWhatItsNameSays) {
    ZRSesDBBase& s = session();
    ASSERT_EQ(1, s.beginTransaction());
    ASSERT_EQ(1, insertField(s, 1, "A"));
    ASSERT_EQ(1, s.savepoint("s1"));
    ASSERT_EQ(1, insertField(s, 2, "B"));
    EXPECT_LT(exec("INSERT INTO ZRF_FLD (FLD_ID) VALUES (1)"), 0);  // a failing statement inside
    ASSERT_EQ(1, s.rollbackToSavepoint("s1"));
    ASSERT_EQ(1, insertField(s, 3, "C"));
    ASSERT_EQ(1, s.releaseSavepoint("s1"));
    // Nested: the inner one rolled back, the outer one released keeps what it holds.
    ASSERT_EQ(1, s.savepoint("outer_1"));
    ASSERT_EQ(1, insertField(s, 4, "D"));
    ASSERT_EQ(1, s.savepoint("inner_2"));
    ASSERT_EQ(1, insertField(s, 5, "E"));
    ASSERT_EQ(1, s.rollbackToSavepoint("inner_2"));
    ASSERT_EQ(1, s.releaseSavepoint("inner_2"));
    ASSERT_EQ(1, s.releaseSavepoint("outer_1"));
    EXPECT_TRUE(s.inTransaction());
    ASSERT_EQ(1, s.commitTransaction());

    std::unique_ptr<ZRSesDBBase> other = db().openSession();
    ASSERT_TRUE(other);
    EXPECT_EQ(3, qorv::testing::countRows(*other, "ZRF_FLD", "FLD_ID IN (1, 3, 4)"));
    EXPECT_EQ(0, qorv::testing::countRows(*other, "ZRF_FLD", "FLD_ID IN (2, 5)"));
}

TEST_P(SavepointTest, OutsideATransactionOrWithABadNameEachAnswersZero) {
    ZRSesDBBase& s = session();
    struct Step {
        const char* what;
        int (ZRSesDBBase::*call)(const char*);
    };
    const Step steps[] = {{"savepoint", &ZRSesDBBase::savepoint},
                          {"rollbackToSavepoint", &ZRSesDBBase::rollbackToSavepoint},
                          {"releaseSavepoint", &ZRSesDBBase::releaseSavepoint}};
    for (const Step& step : steps) {
        EXPECT_EQ(0, (s.*step.call)("s1")) << step.what;
        EXPECT_GT(s.getErrorCount(), 0) << step.what;
    }
    EXPECT_FALSE(s.inTransaction());

    ASSERT_EQ(1, s.beginTransaction());
    ASSERT_EQ(1, insertField(s, 1, "A"));
    const uint64_t before = s.statementCount();
    for (const char* bad : {"x; DROP", "", "1st", "zr_stmt", "ZR_STMT", "s-1", "\xC4sp"}) {
        for (const Step& step : steps) {
            EXPECT_EQ(0, (s.*step.call)(bad)) << step.what << " " << bad;
            EXPECT_GT(s.getErrorCount(), 0);
        }
    }
    EXPECT_EQ(0, s.savepoint(nullptr));
    EXPECT_EQ(before, s.statementCount());
    // Nothing of it touched the transaction.
    EXPECT_EQ(0, s.releaseSavepoint("never_set"));
    ASSERT_EQ(1, s.rollbackTransaction());
    EXPECT_EQ(0, countRows("ZRF_FLD", "FLD_ID = 1"));
}

// On PostgreSQL every statement runs in a savepoint of its own; a failing statement rolls back only
// that one, so the item's savepoint stays and the transaction stays usable.
TEST_P(SavepointTest, AFailingStatementLeavesTheSavepointAndTheTransactionUsable) {
    ZRSesDBBase& s = session();
    ASSERT_EQ(1, s.beginTransaction());
    ASSERT_EQ(1, insertField(s, 1, "A"));
    ASSERT_EQ(1, s.savepoint("item_2"));
    EXPECT_LT(exec("SELECT NOPE FROM ZRF_FLD"), 0);
    ASSERT_EQ(1, insertField(s, 2, "B"));
    ASSERT_EQ(1, s.releaseSavepoint("item_2"));
    ASSERT_EQ(1, s.commitTransaction());
    EXPECT_EQ(2, countRows("ZRF_FLD", "FLD_ID IN (1, 2)"));
}

// A caller's savepoint statement, or the session's savepoint call, that the database refuses leaves the
// caller's transaction as it was: what it wrote, its savepoints and the writers' turn stay, and its
// commit keeps them. A statement naming the session's own savepoint is refused before it runs.
TEST_P(SavepointTest, AFailingSavepointStepLeavesTheTransactionAsItWas) {
    struct Failing {
        const char* what;
        std::function<int(ZRSesDBBase&)> step;
    };
    auto statement = [](const char* sql) {
        return Failing{sql, [sql](ZRSesDBBase& s) { return qorv::testing::exec(s, sql); }};
    };
    const Failing failing[] = {
        statement("SAVEPOINT"),
        statement("SAVEPOINT 1st"),
        statement("SAVEPOINT zr_stmt"),
        statement("RELEASE SAVEPOINT never_set"),
        statement("RELEASE never_set"),
        statement("RELEASE SAVEPOINT zr_stmt"),
        statement("RELEASE SAVEPOINT \"zr_stmt\""),
        statement("ROLLBACK TO SAVEPOINT never_set"),
        statement("ROLLBACK WORK TO never_set"),
        statement("ROLLBACK TO SAVEPOINT ZR_STMT"),
        statement("COMMIT NOW"),
        statement("ROLLBACK AND SOON"),
        {"releaseSavepoint of a name never set", [](ZRSesDBBase& s) { return s.releaseSavepoint("never_set") - 1; }},
        {"rollbackToSavepoint of a name never set",
         [](ZRSesDBBase& s) { return s.rollbackToSavepoint("never_set") - 1; }},
    };
    int32_t id = 0;
    for (const Failing& f : failing) {
        SCOPED_TRACE(f.what);
        ZRSesDBBase& s = session();
        ASSERT_EQ(1, s.beginTransaction());
        const int32_t kept = ++id;
        ASSERT_EQ(1, insertField(s, kept, "K" + std::to_string(kept)));
        ASSERT_LE(0, exec("SAVEPOINT caller_mark"));
        const int32_t undone = ++id;
        ASSERT_EQ(1, insertField(s, undone, "U" + std::to_string(undone)));
        EXPECT_GT(0, f.step(s));
        EXPECT_TRUE(s.holdsWritersTurn());
        const int32_t after = ++id;
        EXPECT_EQ(1, insertField(s, after, "A" + std::to_string(after))) << qorv::testing::lastError(s);
        EXPECT_EQ(2, countRows("ZRF_FLD", "FLD_ID IN (?, ?)", {undone, after}));
        // The caller's savepoint is still there, at its place.
        EXPECT_LE(0, exec("ROLLBACK TO SAVEPOINT caller_mark")) << qorv::testing::lastError(s);
        EXPECT_EQ(0, countRows("ZRF_FLD", "FLD_ID IN (?, ?)", {undone, after}));
        EXPECT_LE(0, exec("RELEASE SAVEPOINT caller_mark")) << qorv::testing::lastError(s);
        EXPECT_TRUE(s.holdsWritersTurn());
        EXPECT_EQ(1, s.commitTransaction()) << qorv::testing::lastError(s);
        std::unique_ptr<ZRSesDBBase> other = db().openSession();
        EXPECT_EQ(1, qorv::testing::countRows(*other, "ZRF_FLD", "FLD_ID = ?", {kept}));
        EXPECT_EQ(0, qorv::testing::countRows(*other, "ZRF_FLD", "FLD_ID IN (?, ?)", {undone, after}));
    }
}

// After SQLite rolled the whole transaction back by itself, no savepoint is left to return to.
TEST_P(SavepointTest, AfterTheDatabaseRolledBackByItselfRollbackToSavepointFails) {
    if (isPostgres()) GTEST_SKIP() << "a failing PostgreSQL statement only rolls back its own savepoint";
    ZRSesDBBase& s = session();
    ASSERT_GE(exec("CREATE TABLE FILLER (DATA BLOB)"), 0);
    const int32_t pages = queryInt("PRAGMA page_count");
    const std::string limit = "PRAGMA max_page_count = " + std::to_string(pages + 16);
    ASSERT_EQ(pages + 16, queryInt(limit.c_str()));
    ASSERT_EQ(1, s.beginTransaction());
    ASSERT_EQ(1, insertField(s, 1, "A"));
    ASSERT_EQ(1, s.savepoint("s1"));
    int filled = 0;
    for (int i = 0; i < 100 && filled >= 0; ++i) filled = exec("INSERT INTO FILLER VALUES (zeroblob(8192))");
    ASSERT_LT(filled, 0);
    EXPECT_EQ(0, s.rollbackToSavepoint("s1"));
    EXPECT_EQ(0, s.commitTransaction());
    ASSERT_EQ(1000000, queryInt("PRAGMA max_page_count = 1000000"));
    EXPECT_EQ(0, countRows("ZRF_FLD", "FLD_ID = 1"));
}
