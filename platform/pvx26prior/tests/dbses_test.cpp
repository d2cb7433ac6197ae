/*
 * Checks on each configured database backend that the wrapper hands out its session and creates
 * working statements.
 */
#include <memory>

#include "pvx26prior/pvx26prior.h"
#include "testing/dbfixture.h"

using DBSesTest = qorv::testing::DbTest;
QORV_DB_TEST_BACKENDS(DBSesTest);

TEST_P(DBSesTest, ForwardsToItsSession) {
    DBSes wrapper(&session());
    EXPECT_EQ(&session(), wrapper.getSession());
    std::unique_ptr<ZRSqlObj> st(wrapper.createStatement());
    ASSERT_TRUE(st);
    EXPECT_EQ(1, st->execute("SELECT NAME_VER FROM ZR_PRODUCT_MSTR"));
    EXPECT_STREQ("5.6", st->column(0, 0).data());

    // Without a session the wrapper answers null for both calls.
    DBSes none(nullptr);
    EXPECT_EQ(nullptr, none.getSession());
    EXPECT_EQ(nullptr, none.createStatement());
}
