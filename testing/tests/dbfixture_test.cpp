// The shared database fixture: fresh, seeded, separate databases on both back ends.
#include "testing/dbfixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/dumptables.h"

using qorv::testing::Backend;
using qorv::testing::TestDatabase;

using FixtureTest = qorv::testing::DbTest;
QORV_DB_TEST_BACKENDS(FixtureTest);

TEST_P(FixtureTest, EveryDatabaseIsFreshSeededAndHasItsOwnName) {
    EXPECT_EQ(1, countRows("ZR_PRODUCT_MSTR"));
    ASSERT_EQ(1, qorv::testing::insertField(session(), 1, "ONLY_HERE"));

    // Databases made at the same time, from several threads, are all distinct.
    std::vector<std::unique_ptr<TestDatabase>> others(4);
    std::vector<std::string> why(others.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < others.size(); ++i) {
        threads.emplace_back([&, i] { others[i] = TestDatabase::create(GetParam(), true, &why[i]); });
    }
    for (std::thread& t : threads) t.join();
    std::vector<std::string> names{db().name()};
    for (size_t i = 0; i < others.size(); ++i) {
        ASSERT_TRUE(others[i]) << why[i];
        for (const std::string& n : names) EXPECT_NE(n, others[i]->name());
        names.push_back(others[i]->name());
        EXPECT_EQ(0, qorv::testing::countRows(others[i]->session(), "ZRF_FLD", "FLD_ID = 1"));
        EXPECT_EQ(136, qorv::testing::countRows(others[i]->session(), "ZRR_OPERATOR"));
        EXPECT_STRNE(session().getProperty(ZR_SES_DB_NAME), others[i]->session().getProperty(ZR_SES_DB_NAME));
    }
    if (isPostgres()) {
        // Names carry a random tag besides the process id, so a reused process id cannot collide.
        EXPECT_EQ(0u, db().name().rfind("qorv_t", 0));
        EXPECT_EQ(3, std::count(db().name().begin(), db().name().end(), '_'));
    }
}

TEST_P(FixtureTest, UnseededAndEmptyDatabases) {
    std::string why;
    std::unique_ptr<TestDatabase> tables = TestDatabase::create(GetParam(), false, &why);
    ASSERT_TRUE(tables) << why;
    EXPECT_EQ(0, qorv::testing::countRows(tables->session(), "ZR_PRODUCT_MSTR"));
    std::unique_ptr<TestDatabase> empty = TestDatabase::createEmpty(GetParam(), &why);
    ASSERT_TRUE(empty) << why;
    EXPECT_FALSE(zr::db::schemaInstalled(empty->session()));
}

// Seeded databases are copies of a template made once per process: each copy holds exactly what
// installing the schema into an empty database gives, and a change to one copy reaches no later one.
TEST_P(FixtureTest, SeededCopiesMatchAFreshInstall) {
    std::vector<std::string> tables = qorv::testing::kPermissionTables;
    for (const auto* more :
         {&qorv::testing::kFormatTables, &qorv::testing::kPluginTables, &qorv::testing::kRulesTables}) {
        tables.insert(tables.end(), more->begin(), more->end());
    }
    tables.push_back("ZRR_OPERATOR");
    std::string why;
    std::unique_ptr<TestDatabase> installed = TestDatabase::createEmpty(GetParam(), &why);
    ASSERT_TRUE(installed) << why;
    ASSERT_EQ(1, zr::db::installSchema(installed->session(), &why)) << why;
    const std::string fresh = qorv::testing::dumpTables(installed->session(), tables);
    EXPECT_EQ(fresh, qorv::testing::dumpTables(session(), tables));

    ASSERT_LE(0, exec("DELETE FROM ZRR_OPERATOR"));
    std::unique_ptr<TestDatabase> later = TestDatabase::create(GetParam(), true, &why);
    ASSERT_TRUE(later) << why;
    EXPECT_EQ(fresh, qorv::testing::dumpTables(later->session(), tables));
    EXPECT_EQ(136, qorv::testing::countRows(later->session(), "ZRR_OPERATOR"));
}

TEST_P(FixtureTest, MaskingComponentCountersHidesTheIdOfTheRootRowsOnly) {
    // A map and a plug-in's component row (version 0 too, but named) keep their ids.
    ASSERT_EQ(1, exec("INSERT INTO ZR_CMPNT (NAME, VERSION, DESCRIPTION, ID, TYPE) VALUES ('M', 1, 'd', 7, 29)"));
    ASSERT_EQ(1, exec("INSERT INTO ZR_CMPNT (NAME, VERSION, DESCRIPTION, ID, TYPE) VALUES ('P1', 0, ' ', 9, 1000)"));
    EXPECT_EQ("ZR_CMPNT: NAME=' ', VERSION='0', DESCRIPTION=' ', ID=counter, TYPE='29'\n"
              "ZR_CMPNT: NAME='M', VERSION='1', DESCRIPTION='d', ID='7', TYPE='29'\n"
              "ZR_CMPNT: NAME='P1', VERSION='0', DESCRIPTION=' ', ID='9', TYPE='1000'\n",
              qorv::testing::maskComponentCounters(qorv::testing::dumpTables(session(), {"ZR_CMPNT"})));
}

TEST(FixtureServer, PostgresCasesRunWhenTheServerIsNamed) {
    // With QORV_TEST_PG set a failing PostgreSQL database is a failure, never a skip.
    std::string why;
    std::unique_ptr<TestDatabase> pg = TestDatabase::create(Backend::PostgreSQL, true, &why);
    if (qorv::testing::testServerConninfo().empty()) {
        EXPECT_FALSE(pg);
        EXPECT_NE(std::string::npos, why.find("QORV_TEST_PG")) << why;
    } else {
        EXPECT_TRUE(pg) << why;
    }
}

// The throw-away server trusts every local login, so its socket must be reachable by its owner alone.
TEST(TestServer, SocketIsPrivate) {
    const std::string conninfo = qorv::testing::testServerConninfo();
    size_t at = conninfo.find("host=/");
    if (at == std::string::npos) GTEST_SKIP() << "no test server on a socket directory";
    std::string dir = conninfo.substr(at + 5, conninfo.find(' ', at) - at - 5);
    struct stat sb;
    ASSERT_EQ(0, stat(dir.c_str(), &sb)) << dir;
    EXPECT_EQ(0700u, sb.st_mode & 0777u) << dir;
    int sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(".s.PGSQL.", 0) != 0 || name.find(".lock") != std::string::npos) continue;
        ASSERT_EQ(0, stat(entry.path().c_str(), &sb)) << name;
        EXPECT_EQ(0700u, sb.st_mode & 0777u) << name;
        ++sockets;
    }
    EXPECT_EQ(1, sockets);
}
