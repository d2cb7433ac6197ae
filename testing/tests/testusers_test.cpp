// The two-user kit and the table dumps.
#include <memory>
#include <string>

#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "testing/testusers.h"

using qorv::testing::Backend;
using qorv::testing::dumpTables;
using qorv::testing::kPermissionTables;
using qorv::testing::TestUsers;

using TwoUserKitTest = qorv::testing::TwoUserDbTest;
QORV_DB_TEST_BACKENDS(TwoUserKitTest);

TEST_P(TwoUserKitTest, EachUserHasASessionOfHisOwnThatReadsAndWrites) {
    EXPECT_EQ(ownerName(), ownerSession().getUserName());
    EXPECT_EQ(otherName(), otherSession().getUserName());
    EXPECT_NE(ownerName(), otherName());
    EXPECT_NE(nobodyName(), ownerName());
    EXPECT_NE(nobodyName(), otherName());
    // The third name must pass as well, although no user is made for it.
    for (const std::string* name : {&ownerName(), &otherName(), &nobodyName()}) {
        EXPECT_TRUE(TestUsers::validName(*name)) << *name;
    }

    // The id doubles as the expected count. The first session inserts one row and counts 1; the
    // second inserts its own and must count 2, which it can only do if it sees the first one's
    // row.
    int32_t id = 1;
    for (ZRSesDBBase* s : {&ownerSession(), &otherSession()}) {
        ASSERT_EQ(1, qorv::testing::insertParticipant(*s, id, s->getUserName()));
        EXPECT_EQ(id, qorv::testing::queryInt(*s, "SELECT COUNT(*) FROM ZR_PARTICIPANT"));
        ++id;
    }
    // The fixture's own session, a third one, must see the rows of both users.
    EXPECT_EQ(2, countRows("ZR_PARTICIPANT", "PARTICIPANT_NAME IN (?, ?)", {ownerName(), otherName()}));
}

TEST_P(TwoUserKitTest, EachUsersSessionKnowsBothUsersAndNotNobody) {
    // PostgreSQL is asked for roles that may log in. SQLite has no roles, so there the question
    // goes to the user table each session sees.
    const char* known = isPostgres() ? "SELECT COUNT(*) FROM pg_roles WHERE rolname = ? AND rolcanlogin"
                                     : "SELECT COUNT(*) FROM ZR_DB_USERS WHERE NAME = ?";
    for (ZRSesDBBase* s : {&ownerSession(), &otherSession()}) {
        EXPECT_EQ(1, qorv::testing::queryInt(*s, known, {ownerName()}));
        EXPECT_EQ(1, qorv::testing::queryInt(*s, known, {otherName()}));
        EXPECT_EQ(0, qorv::testing::queryInt(*s, known, {nobodyName()}));
    }
}

TEST(TestUserNames, NamesOutsideTheSafeSetAreRefused) {
    // These cover the empty name, a capital, characters outside the set, and a name of 33
    // characters, one above the limit.
    for (const char* bad : {"", "Qa_owner", "qa-owner", "qa owner", "qa;drop", "x\"y",
                            "a23456789012345678901234567890123"}) {
        EXPECT_FALSE(TestUsers::validName(bad)) << bad;
    }
    EXPECT_TRUE(TestUsers::validName("qa0123abcd_owner"));
}

using TestUsersLifetimeTest = qorv::testing::DbTest;
QORV_DB_TEST_BACKENDS(TestUsersLifetimeTest);

// The names are copied out of the inner block because they are needed after its end has destroyed
// the users. On SQLite there are no roles to count, so only making the users and the later insert
// are checked.
TEST_P(TestUsersLifetimeTest, RolesAreGoneWhenTheUsersGo) {
    std::string why, owner, other;
    {
        std::unique_ptr<TestUsers> users = TestUsers::create(db(), &why);
        ASSERT_TRUE(users) << why;
        owner = users->ownerName();
        other = users->otherName();
        if (isPostgres()) {
            EXPECT_EQ(2, queryInt("SELECT COUNT(*) FROM pg_roles WHERE rolname IN (?, ?)", {owner, other}));
        }
    }
    if (isPostgres()) {
        EXPECT_EQ(0, queryInt("SELECT COUNT(*) FROM pg_roles WHERE rolname IN (?, ?)", {owner, other}));
    }
    // The database stays usable after the users went.
    EXPECT_EQ(1, qorv::testing::insertParticipant(session(), 1, "after"));
}

TEST_P(TestUsersLifetimeTest, DumpsAreEqualExactlyWhenTheRowsAre) {
    const std::string before = dumpTables(session(), kPermissionTables);
    // Setting a column to itself writes without changing a value, so the dump must not change.
    // Zero updated rows are accepted too.
    ASSERT_GE(exec("UPDATE ZR_PARTICIPANT SET PARTICIPANT_NAME = PARTICIPANT_NAME WHERE PARTICIPANT_ID = 0"), 0);
    EXPECT_EQ(before, dumpTables(session(), kPermissionTables));

    // One added row must change the dump and appear in it with its columns and quoted values.
    ASSERT_EQ(1, qorv::testing::insertGrant(session(), 7, 4, "R1"));
    const std::string after = dumpTables(session(), kPermissionTables);
    EXPECT_NE(before, after);
    EXPECT_NE(std::string::npos, after.find("ZR_CMPNT_GRANT: GRANT_ID='7', HIERARCHY_ID='4', CMPNT_KEY='R1'"))
        << after;
    // The same rows inserted in another order dump the same.
    ASSERT_EQ(1, qorv::testing::insertRight(session(), 7, 2, "Read", "Granted"));
    ASSERT_EQ(1, qorv::testing::insertRight(session(), 7, 1, "Read", "Granted"));
    const std::string one = dumpTables(session(), {"ZR_PERMISSION_LIST"});
    // The rows went in as 2 then 1; now the table is emptied and filled as 1 then 2. Equal dumps
    // show that the order of lines does not come from the order of insertion.
    ASSERT_GE(exec("DELETE FROM ZR_PERMISSION_LIST"), 0);
    ASSERT_EQ(1, qorv::testing::insertRight(session(), 7, 1, "Read", "Granted"));
    ASSERT_EQ(1, qorv::testing::insertRight(session(), 7, 2, "Read", "Granted"));
    EXPECT_EQ(one, dumpTables(session(), {"ZR_PERMISSION_LIST"}));
    // NULL and an empty text differ.
    ASSERT_EQ(1, exec("INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES ('N', NULL)"));
    // Values stand in quotes in a dump, as in GRANT_ID='7', so the bare word NULL cannot be
    // mistaken for a text.
    EXPECT_NE(std::string::npos, dumpTables(session(), {"ZR_CNTR"}).find("SEQ_NUM=NULL"));
}
