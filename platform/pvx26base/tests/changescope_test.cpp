// The change scope of the management libraries: whole or taken back on every path, in the caller's
// transaction as in its own, and a change inside another change or a caller's unit taken back by it.
#include <memory>
#include <stdexcept>
#include <string>

#include "pvx26base/pvx26base.h"
#include "pvx26base/zrchangescope.h"
#include "testing/dbfixture.h"

namespace {

using qorv::testing::insertField;

class ChangeScopeTest : public qorv::testing::DbTest {
  protected:
    int fields() { return countRows("ZRF_FLD"); }
    // One write of the change: a field row.
    bool write(int32_t id) { return insertField(session(), id, "F" + std::to_string(id)) == 1; }
};
QORV_DB_TEST_BACKENDS(ChangeScopeTest);

TEST_P(ChangeScopeTest, AChangeOfItsOwnIsCommittedOrRolledBackWhole) {
    const int before = fields();
    {
        zr::db::ChangeScope scope(&session());
        ASSERT_TRUE(scope.begun());
        EXPECT_TRUE(scope.own());
        ASSERT_TRUE(write(901));
        ASSERT_TRUE(write(902));
        EXPECT_FALSE(scope.end(false));
        EXPECT_TRUE(scope.tookBack());
    }
    EXPECT_FALSE(session().inTransaction());
    EXPECT_EQ(before, fields());
    {
        zr::db::ChangeScope scope(&session());
        ASSERT_TRUE(write(901));
        EXPECT_TRUE(scope.end(true));
    }
    EXPECT_EQ(before + 1, fields());
}

// Inside the caller's transaction: a change that fails, or that an exception leaves, is taken back to
// where it began; what the caller wrote before it stays, and the transaction stays open.
TEST_P(ChangeScopeTest, AChangeInTheCallersTransactionIsTakenBackOnFailureAndOnUnwind) {
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_TRUE(write(900));
    const int before = fields();
    {
        zr::db::ChangeScope scope(&session());
        ASSERT_TRUE(scope.begun());
        EXPECT_FALSE(scope.own());
        ASSERT_TRUE(write(901));
        ASSERT_TRUE(write(902));
        EXPECT_FALSE(scope.end(false));
    }
    EXPECT_EQ(before, fields());
    EXPECT_THROW(
        {
            zr::db::ChangeScope scope(&session());
            ASSERT_TRUE(write(901));
            throw std::runtime_error("lost");
        },
        std::runtime_error);
    EXPECT_EQ(before, fields());
    {
        zr::db::ChangeScope scope(&session());
        ASSERT_TRUE(write(903));
        EXPECT_TRUE(scope.end(true));
    }
    EXPECT_TRUE(session().inTransaction());
    ASSERT_EQ(1, session().commitTransaction());
    EXPECT_EQ(before + 1, fields());
}

// A change inside another one leaves its undo to the one around it: when it failed after it wrote,
// the outer one cannot stand even when it answers success.
TEST_P(ChangeScopeTest, AFailedInnerChangeThatWroteFailsTheOuterOne) {
    ASSERT_EQ(1, session().beginTransaction());
    const int before = fields();
    {
        zr::db::ChangeScope outer(&session());
        ASSERT_TRUE(write(901));
        {
            zr::db::ChangeScope inner(&session());
            ASSERT_TRUE(write(902));
            EXPECT_FALSE(inner.end(false));
        }
        EXPECT_FALSE(outer.end(true));
        EXPECT_TRUE(outer.tookBack());
    }
    EXPECT_EQ(before, fields());
    {
        // An inner change that failed before writing anything spoils nothing.
        zr::db::ChangeScope outer(&session());
        ASSERT_TRUE(write(901));
        {
            zr::db::ChangeScope inner(&session());
            EXPECT_FALSE(inner.end(false));
            EXPECT_FALSE(inner.tookBack());
        }
        EXPECT_TRUE(outer.end(true));
    }
    EXPECT_EQ(before + 1, fields());
    ASSERT_EQ(1, session().rollbackTransaction());
}

// In a caller's unit the changes set no marks: one that failed after it wrote spoils the unit, which
// the caller then takes back to its own savepoint.
TEST_P(ChangeScopeTest, AChangeThatFailedHalfWaySpoilsTheCallersUnit) {
    ASSERT_EQ(1, session().beginTransaction());
    ASSERT_EQ(1, session().savepoint("unit"));
    {
        zr::db::CallerUnit unit(&session());
        {
            zr::db::ChangeScope change(&session());
            ASSERT_TRUE(write(901));
            EXPECT_TRUE(change.end(true));
        }
        EXPECT_FALSE(unit.spoilt());
        {
            zr::db::ChangeScope change(&session());
            ASSERT_TRUE(write(902));
            EXPECT_FALSE(change.end(false));
        }
        EXPECT_TRUE(unit.spoilt());
        // Still written: the unit, not the change, takes it back.
        EXPECT_EQ(1, countRows("ZRF_FLD", "FLD_ID = 902"));
        ASSERT_EQ(1, session().rollbackToSavepoint("unit"));
        unit.restart();
        EXPECT_FALSE(unit.spoilt());
    }
    ASSERT_EQ(1, session().releaseSavepoint("unit"));
    EXPECT_EQ(0, countRows("ZRF_FLD", "FLD_ID IN (901, 902)"));
    ASSERT_EQ(1, session().rollbackTransaction());
}

}  // namespace
