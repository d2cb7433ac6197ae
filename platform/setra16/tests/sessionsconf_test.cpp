/*
 * Checks how session entries are read from configuration text and which file is chosen when
 * several exist. The parsing tests pass strings to SessionsConf::parse, so the path they give need
 * not exist; it serves relative paths and messages. The lookup test uses real files, environment
 * variables, the working directory and the global g_nConfig, removing one source after another so
 * that the next one shows.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "pvx26base/zrktexception.h"
#include "setra16/setra16.h"
#include "testing/testenv.h"

using QORV::CONFIG::SessionEntry;
using QORV::CONFIG::SessionsConf;
using qorv::testing::ScopedCwd;
using qorv::testing::ScopedEnv;
using qorv::testing::TempDir;

TEST(SessionsConfFile, ReadsSectionsKeysAndValues) {
    // One text gathers the awkward forms: comments on their own and after values, keys in mixed
    // case, a trailing comma in users, and values holding a blank, a quote, a # or an = sign.
    SessionsConf conf = SessionsConf::parse(
        "# comment\n"
        "; another comment\n"
        "[default]            # applies to every entry without a section\n"
        "DRIVER   = sqlite\n"
        "database = sub/definitions.sqlite   ; relative to the file\n"
        "User = alice\n"
        "users = bob,  carol ,\n"
        "create = Yes\n"
        "\n"
        "[rules]\n"
        "driver = PostgreSQL\n"
        "host = /run/pg sock\n"
        "port = 5432\n"
        "dbname = it's\n"
        "[abs]\n"
        "driver = sqlite\n"
        "database = /data/x#1.sqlite\n"
        "[both]\n"
        "driver = postgresql\n"
        "conninfo = host=h dbname=d\n"
        "user = u\n",
        "/etc/qorv/sessions.conf");

    SessionEntry d = conf.resolve("fmtport");  // no section of its own
    EXPECT_EQ("default", d.section);
    EXPECT_EQ("sqlite", d.driver);
    EXPECT_EQ("/etc/qorv/sub/definitions.sqlite", d.database);
    EXPECT_EQ("alice", d.user);
    EXPECT_EQ((std::vector<std::string>{"bob", "carol"}), d.users);
    EXPECT_TRUE(d.create);
    EXPECT_EQ("/etc/qorv/sessions.conf", d.file);

    SessionEntry r = conf.resolve("rules");
    EXPECT_EQ("postgresql", r.driver);
    EXPECT_EQ("host='/run/pg sock' port='5432' dbname='it\\'s'", r.conninfo);
    EXPECT_EQ("/data/x#1.sqlite", conf.resolve("abs").database);  // "#" without a blank before is no comment
    EXPECT_FALSE(conf.resolve("abs").create);
    EXPECT_EQ("host=h dbname=d user='u'", conf.resolve("both").conninfo);
}

TEST(SessionsConfFile, AFileWithoutTheEntryOrADefaultIsAConfigurationError) {
    ScopedEnv root("QORV_ROOT", std::nullopt);
    // Two ways to find nothing: no section at all, and only a section whose name differs by
    // swapped letters. Both must throw rather than yield the built-in database.
    for (const char* text : {"# nothing\n", "[fmtport]\ndriver = sqlite\ndatabase = f.sqlite\n"}) {
        try {
            SessionsConf::parse(text, "x.conf").resolve("fmtprot");
            ADD_FAILURE() << text;
        } catch (const ZRKTExceptionBase& e) {
            EXPECT_EQ(ZRKTExceptionBase::kConfigurationError, e.exitCode());
            EXPECT_NE(std::string::npos, std::string(e.text()).find("\"fmtprot\"")) << e.text();
            EXPECT_NE(std::string::npos, std::string(e.text()).find("x.conf")) << e.text();
        }
    }
    // With a [default] added, the same mistyped name takes its database and not the one of
    // [fmtport].
    SessionEntry e = SessionsConf::parse("[fmtport]\ndriver = sqlite\ndatabase = f.sqlite\n"
                                         "[default]\ndriver = sqlite\ndatabase = d.sqlite\n",
                                         "/c/x.conf")
                         .resolve("fmtprot");
    EXPECT_EQ("default", e.section);
    EXPECT_EQ("/c/d.sqlite", e.database);
}

TEST(SessionsConfFile, ErrorsNameTheFileLineAndEntry) {
    try {
        SessionsConf::parse("[a]\ndriver = sqlite\nbroken\n", "s.conf", "fmtport");
        FAIL();
    } catch (const ZRKTExceptionBase& e) {
        EXPECT_EQ(ZRKTExceptionBase::kConfigurationError, e.exitCode());
        EXPECT_NE(std::string::npos, std::string(e.text()).find("s.conf line 3"));
        EXPECT_NE(std::string::npos, std::string(e.text()).find("\"fmtport\""));
    }
    EXPECT_THROW(SessionsConf::load("/nonexistent/sessions.conf"), ZRKTExceptionBase);
}

TEST(SessionsConfFile, LookupOrder) {
    TempDir dir;
    // Each file names a different database, so the name that comes back tells which file was used:
    // v for the variable, i for init, r for the root and c for the working directory.
    std::string byVar = dir.write("var/sessions.conf", "[default]\ndriver = sqlite\ndatabase = v.sqlite\n");
    std::string byInit = dir.write("init.conf", "[default]\ndriver = sqlite\ndatabase = i.sqlite\n");
    dir.write("root/config/sessions.conf", "[default]\ndriver = sqlite\ndatabase = r.sqlite\n");
    dir.write("cwd/sessions.conf", "[default]\ndriver = sqlite\ndatabase = c.sqlite\n");
    ScopedCwd cwd(dir.path() / "cwd");
    ScopedEnv var("QORV_SESSION_CONFIG", byVar);
    ScopedEnv root("QORV_ROOT", dir.file("root"));
    QORV::CONFIG::ZRConfig config;
    config.registerInstance();
    config.init(0, nullptr, nullptr, "Fmtport", byInit.c_str());
    // findSessionsConf reads the init path through this global, so the i.sqlite step depends on
    // this instance being registered.
    ASSERT_EQ(&config, QORV::CONFIG::g_nConfig);

    auto db = [] {
        return std::filesystem::path(QORV::CONFIG::lookupSessionEntry("e", "").database).filename();
    };
    EXPECT_EQ("v.sqlite", db());
    unsetenv("QORV_SESSION_CONFIG");
    EXPECT_EQ("i.sqlite", db());
    // An empty path is skipped as a candidate, although the object stays registered.
    config.init(0, nullptr, nullptr, "", "");
    EXPECT_EQ("r.sqlite", db());
    unsetenv("QORV_ROOT");
    EXPECT_EQ("c.sqlite", db());
    std::filesystem::remove(dir.path() / "cwd" / "sessions.conf");
    // No file is left, so the built-in entry answers; without QORV_ROOT its path is the bare file
    // name.
    EXPECT_EQ("definitions.sqlite", db());
    EXPECT_EQ("", QORV::CONFIG::findSessionsConf(""));

    // A locator names a file or a directory holding sessions.conf, and must exist.
    EXPECT_EQ(byInit, QORV::CONFIG::findSessionsConf(byInit));
    EXPECT_EQ(byVar, QORV::CONFIG::findSessionsConf(dir.file("var")));
    EXPECT_THROW(QORV::CONFIG::findSessionsConf(dir.file("nothing")), ZRKTExceptionBase);
}

TEST(ConfigObject, UnregistersWhenDestroyed) {
    // Allocated with new so that it can be destroyed before the global is examined.
    auto* config = new QORV::CONFIG::ZRConfig;
    config->registerInstance();
    // Null arguments are allowed, and a null path is stored as empty.
    EXPECT_EQ(1, config->init(0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ("", config->configFile());
    delete config;
    EXPECT_EQ(nullptr, QORV::CONFIG::g_nConfig);
}
