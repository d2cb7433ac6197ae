// The tools' connection step, through sessions.conf files written for test databases.
#include "toolconnect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "testing/dbfixture.h"
#include "testing/rows.h"
#include "testing/sessionsconf.h"
#include "testing/testusers.h"

using qorv::testing::ScopedEnv;
using qorv::testing::SessionsConfEntry;
using qorv::testing::TempDir;
using qorv::testing::writeSessionsConf;
using qorv::tools::Connection;
using qorv::tools::Connector;

namespace {

SessionsConfEntry Entry(const char* section, const char* driver, const std::string& database,
                        const char* conninfo = "") {
    SessionsConfEntry e;
    e.section = section;
    e.driver = driver;
    e.database = database;
    e.conninfo = conninfo;
    return e;
}

class ConnectTest : public qorv::testing::TwoUserDbTest {
  protected:
    TempDir dir;
    ScopedEnv noRoot{"QORV_ROOT", std::nullopt};

    // The entry "zrfmgr" acting as the owner.
    SessionsConfEntry ownerEntry() {
        SessionsConfEntry e;
        e.section = "zrfmgr";
        e.user = ownerName();
        if (!isPostgres()) e.users = {otherName()};
        return e;
    }
    void expectOwnersSessionOnTheDatabase(Connection& c) {
        ASSERT_FALSE(c.failed()) << c.text();
        ASSERT_TRUE(c.usable());
        ASSERT_NE(nullptr, c.database());
        EXPECT_EQ(c.session()->getSessionInterface(), c.database());
        EXPECT_EQ(ownerName(), c.database()->getUserName());
        EXPECT_EQ(1, qorv::testing::queryInt(*c.database(), "SELECT COUNT(*) FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = ?",
                                             {"marker"}));
    }
};
QORV_DB_TEST_BACKENDS(ConnectTest);

TEST_P(ConnectTest, TheDefaultContextFindsTheWrittenFileAndItsEntry) {
    ASSERT_EQ(1, qorv::testing::insertParticipant(session(), 1, "marker"));
    ScopedEnv conf("QORV_SESSION_CONFIG", writeSessionsConf(dir.path().string(), db(), {ownerEntry()}));
    Connection c = Connector().connect("DefaultContext", "", "zrfmgr");
    expectOwnersSessionOnTheDatabase(c);
    c.close();
    EXPECT_EQ(nullptr, c.session());
    EXPECT_EQ(nullptr, c.database());
    EXPECT_FALSE(c.usable());
}

TEST_P(ConnectTest, ALocatorWinsOverTheVariable) {
    ASSERT_EQ(1, qorv::testing::insertParticipant(session(), 1, "marker"));
    TempDir other;
    const SessionsConfEntry bad = Entry("default", "nosuchdriver", "x.sqlite");
    ScopedEnv conf("QORV_SESSION_CONFIG", writeSessionsConf(other.path().string(), {bad}));
    const std::string file = writeSessionsConf(dir.path().string(), db(), {ownerEntry()});
    for (const std::string& locator : {file, dir.path().string()}) {
        SCOPED_TRACE(locator);
        Connection c = Connector().connect("", locator, "zrfmgr");
        expectOwnersSessionOnTheDatabase(c);
    }
}

TEST(Connect, TransportFailuresAreCaughtWithTheirCodes) {
    TempDir dir;
    ScopedEnv noRoot("QORV_ROOT", std::nullopt);
    const std::string missing = dir.file("missing.sqlite");
    const SessionsConfEntry unknownDriver = Entry("default", "nosuchdriver", missing);
    const SessionsConfEntry noFile = Entry("default", "sqlite", missing);
    SessionsConfEntry otherEntry = Entry("rules", "sqlite", missing);
    otherEntry.create = true;
    const SessionsConfEntry noServer = Entry("default", "postgresql", "", "host=/nonexistent/qorv dbname=x");
    struct Case {
        const char* name;
        std::vector<SessionsConfEntry> entries;
        std::string locator;
        int code;
    };
    const Case cases[] = {
        {"unknown driver", {unknownDriver}, "", 78},
        {"missing SQLite file without create", {noFile}, "", 69},
        {"neither the entry nor a default section", {otherEntry}, "", 78},
        {"locator naming a missing file", {noFile}, dir.file("none/sessions.conf"), 78},
        {"unreachable server", {noServer}, "", 69},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir confDir;
        ScopedEnv conf("QORV_SESSION_CONFIG", writeSessionsConf(confDir.path().string(), c.entries));
        Connection r = Connector().connect(c.locator.empty() ? "DefaultContext" : "", c.locator, "zrfmgr");
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(c.code, r.exitCode()) << r.text();
        EXPECT_NE("", r.text());
        EXPECT_EQ(nullptr, r.session());
        EXPECT_FALSE(r.usable());
        EXPECT_FALSE(std::filesystem::exists(missing));
    }
}

TEST(Connect, StandInsForTests) {
    Connection none = Connection::FromContext(nullptr, nullptr);
    EXPECT_FALSE(none.failed());
    EXPECT_EQ(nullptr, none.session());
    EXPECT_FALSE(none.usable());

    Connection unusable = Connection::FromSession(std::make_unique<DbmsSession>(nullptr));
    ASSERT_NE(nullptr, unusable.session());
    EXPECT_FALSE(unusable.usable());
    EXPECT_EQ(nullptr, unusable.database());

    Connection failure = Connection::Failure(69, "no server");
    EXPECT_TRUE(failure.failed());
    EXPECT_EQ(69, failure.exitCode());
    EXPECT_EQ("no server", failure.text());

    Connection moved = std::move(unusable);
    EXPECT_NE(nullptr, moved.session());
    EXPECT_EQ(nullptr, unusable.session());  // NOLINT(bugprone-use-after-move): moved-from is empty
}

}  // namespace
