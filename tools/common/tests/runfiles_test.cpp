// The files of a run that no output may be, as a run finds them, and the names that lead to them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runfiles.h"
#include "testing/testenv.h"

namespace {

namespace fs = std::filesystem;
using qorv::testing::ScopedCwd;
using qorv::testing::ScopedEnv;
using qorv::testing::TempDir;
using qorv::tools::RunFiles;

const char kSame[] = "it is another file of this run: ";

// A clean environment for the search: no configuration, no root, no key.
struct NoSettings {
    ScopedEnv conf{"QORV_SESSION_CONFIG", std::nullopt};
    ScopedEnv root{"QORV_ROOT", std::nullopt};
    ScopedEnv key{"QORV_EXPORT_KEY_FILE", std::nullopt};
    ScopedEnv passfile{"PGPASSFILE", std::nullopt};
    ScopedEnv home{"HOME", std::nullopt};
};

TEST(RunFilesTest, EveryNamingOfTheDatabaseIsRefused) {
    NoSettings none;
    TempDir dir;
    fs::create_directories(dir.path() / "data" / "sub");
    fs::create_directories(dir.path() / "links");
    const std::string db = dir.file("data/defs.sqlite");
    std::ofstream(db) << "SQLite format 3";
    std::ofstream(dir.file("data/defs.sqlite-wal")) << "wal";
    const std::string conf = dir.write("conf/sessions.conf",
                                       "[zrrmie]\ndriver = sqlite\ndatabase = ../data/defs.sqlite\n"
                                       "[rules]\ndriver = postgresql\nconninfo = dbname=x\n");
    const std::string key = dir.write("key/export.key", "00\n");
    fs::create_symlink(db, dir.path() / "links" / "db");
    fs::create_symlink(dir.path() / "data" / "defs.sqlite-journal", dir.path() / "links" / "journal");
    fs::create_hard_link(db, dir.path() / "links" / "hard");
    fs::create_symlink(conf, dir.path() / "links" / "conf");
    ScopedEnv keyFile("QORV_EXPORT_KEY_FILE", key);

    const RunFiles sqlite = RunFiles::ForSession("zrrmie", dir.file("conf"));
    const RunFiles postgres = RunFiles::ForSession("rules", conf);
    const std::string database = std::string(kSame) + "the database \"";
    const struct {
        std::string output;
        std::string sqlite;    // the reason on the SQLite entry
        bool postgresRefused;  // refused on the PostgreSQL entry too
    } cases[] = {
        {db, database, false},
        {dir.file("data/sub/../defs.sqlite"), database, false},
        {dir.file("data/./defs.sqlite"), database, false},
        {dir.file("links/db"), database, false},
        {dir.file("links/hard"), database, false},
        {dir.file("data/defs.sqlite-wal"), "a companion of the database", false},
        // Companions not there yet, by their name or through a link that leads nowhere yet.
        {dir.file("data/defs.sqlite-shm"), "a companion of the database", false},
        {dir.file("links/journal"), "a companion of the database", false},
        {conf, std::string(kSame) + "the configuration \"" + conf + "\"", true},
        {dir.file("links/conf"), "the configuration", true},
        {key, std::string(kSame) + "the key file \"" + key + "\"", true},
        {dir.file("data/defs.sqlite.exp"), "", false},
        {dir.file("data/other.sqlite"), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string refusal = sqlite.Refusal(c.output);
        if (c.sqlite.empty()) {
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_EQ(refusal.rfind(kSame, 0), 0u) << refusal;
            EXPECT_NE(refusal.find(c.sqlite), std::string::npos) << refusal;
        }
        EXPECT_EQ(!postgres.Refusal(c.output).empty(), c.postgresRefused) << postgres.Refusal(c.output);
    }
}

// libpq reads the password file a PostgreSQL entry names, by its own key or in the connection string,
// a relative name from the working directory: that file and every name leading to it are refused.
TEST(RunFilesTest, ThePasswordFileOfAPostgresEntryIsNoOutput) {
    NoSettings none;
    TempDir dir;
    ScopedCwd cwd(dir.path());
    const std::string passfile = dir.write("secret/pgpass", "*:*:*:*:secret\n");
    fs::create_symlink(passfile, dir.path() / "pgpass.link");
    const std::string missing = dir.file("secret/not-yet");
    const struct {
        std::string section;
        std::string named;  // the password file as the entry names it, "" for none
        bool exists;        // whether that is the existing file (else the missing one)
    } confs[] = {
        {"[rules]\ndriver = postgresql\nconninfo = dbname=x\npassfile = " + passfile + "\n", passfile, true},
        {"[rules]\ndriver = postgresql\nconninfo = dbname=x passfile='" + passfile + "'\n", passfile, true},
        {"[default]\ndriver = postgresql\nhost = /tmp\npassfile = secret/pgpass\n", "secret/pgpass", true},
        {"[rules]\ndriver = postgresql\nconninfo = postgresql:///x?passfile=" + passfile + "\n", passfile, true},
        // One not there yet is refused by its name; an entry without one protects none (no PGPASSFILE,
        // no HOME here).
        {"[rules]\ndriver = postgresql\nconninfo = dbname=x\npassfile = " + missing + "\n", missing, false},
        {"[rules]\ndriver = postgresql\nconninfo = dbname=x\n", "", false},
    };
    const struct {
        std::string name;
        bool exists;  // a name of the existing file (else of the missing one)
    } outputs[] = {{passfile, true}, {dir.file("pgpass.link"), true}, {"secret/../secret/pgpass", true}, {missing, false}};
    for (const auto& c : confs) {
        SCOPED_TRACE(c.section);
        const std::string conf = dir.write("conf/sessions.conf", c.section);
        const RunFiles files = RunFiles::ForSession("rules", conf);
        for (const auto& output : outputs) {
            SCOPED_TRACE(output.name);
            if (!c.named.empty() && c.exists == output.exists) {
                EXPECT_EQ(files.Refusal(output.name), std::string(kSame) + "the password file \"" + c.named + "\"");
            } else {
                EXPECT_EQ(files.Refusal(output.name), "");
            }
        }
        EXPECT_NE(files.Refusal(conf), "");
    }
}

// An entry that names no password file has libpq read PGPASSFILE, else ~/.pgpass: that one is protected.
TEST(RunFilesTest, ThePasswordFileLibpqFallsBackToIsNoOutput) {
    NoSettings none;
    TempDir dir;
    const std::string conf = dir.write("conf/sessions.conf", "[rules]\ndriver = postgresql\nconninfo = dbname=x\n");
    const std::string home = dir.write("home/.pgpass", "*:*:*:*:secret\n");
    const std::string env = dir.write("env/pgpass", "*:*:*:*:secret\n");
    ScopedEnv homeDir("HOME", dir.file("home"));
    EXPECT_EQ(RunFiles::ForSession("rules", conf).Refusal(home),
              std::string(kSame) + "the password file \"" + home + "\"");
    EXPECT_EQ(RunFiles::ForSession("rules", conf).Refusal(env), "");
    ScopedEnv named("PGPASSFILE", env);
    EXPECT_EQ(RunFiles::ForSession("rules", conf).Refusal(env), std::string(kSame) + "the password file \"" + env + "\"");
    EXPECT_EQ(RunFiles::ForSession("rules", conf).Refusal(home), "");
    // A file the entry names wins over both.
    const std::string own = dir.write("own/pgpass", "*:*:*:*:secret\n");
    const std::string owned = dir.write("conf/own.conf", "[rules]\ndriver = postgresql\nconninfo = dbname=x\npassfile = " + own + "\n");
    EXPECT_EQ(RunFiles::ForSession("rules", owned).Refusal(env), "");
}

TEST(RunFilesTest, TheConfigurationIsFoundAsTheContextFindsIt) {
    NoSettings none;
    TempDir dir;
    ScopedCwd cwd(dir.path());
    // No configuration at all: the embedded database in the working directory, not made by asking.
    EXPECT_NE(RunFiles::ForSession("fmtport", "").Refusal("definitions.sqlite").find("the database"),
              std::string::npos);
    EXPECT_NE(RunFiles::ForSession("fmtport", "").Refusal("./definitions.sqlite-wal").find("companion"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "definitions.sqlite"));
    {
        ScopedEnv root("QORV_ROOT", dir.file("root"));
        const RunFiles files = RunFiles::ForSession("fmtport", "");
        EXPECT_NE(files.Refusal(dir.file("root/data/definitions.sqlite")).find("the database"), std::string::npos);
        EXPECT_NE(files.Refusal(dir.file("root/config/export.key")).find("the key file"), std::string::npos);
        EXPECT_EQ(files.Refusal("definitions.sqlite"), "");
        EXPECT_FALSE(fs::exists(dir.path() / "root"));
    }
    // ./sessions.conf, and QORV_SESSION_CONFIG before it.
    dir.write("sessions.conf", "[default]\ndriver = sqlite\ndatabase = here.sqlite\n");
    dir.write("other/sessions.conf", "[default]\ndriver = sqlite\ndatabase = there.sqlite\n");
    EXPECT_NE(RunFiles::ForSession("x", "").Refusal("here.sqlite").find("the database"), std::string::npos);
    EXPECT_EQ(RunFiles::ForSession("x", "").Refusal("definitions.sqlite"), "");
    {
        ScopedEnv conf("QORV_SESSION_CONFIG", dir.file("other/sessions.conf"));
        const RunFiles files = RunFiles::ForSession("x", "");
        EXPECT_NE(files.Refusal("other/there.sqlite").find("the database"), std::string::npos);
        EXPECT_NE(files.Refusal("other/sessions.conf").find("the configuration"), std::string::npos);
        EXPECT_EQ(files.Refusal("here.sqlite"), "");
    }
    // A configuration that names neither the entry nor a default protects itself; one the locator
    // does not find protects nothing but the key file.
    dir.write("bad/sessions.conf", "[zrfmgr]\ndriver = sqlite\ndatabase = bad.sqlite\n");
    const RunFiles bad = RunFiles::ForSession("rules", dir.file("bad"));
    EXPECT_NE(bad.Refusal("bad/sessions.conf").find("the configuration"), std::string::npos);
    EXPECT_EQ(bad.Refusal("bad/bad.sqlite"), "");
    EXPECT_TRUE(RunFiles::ForSession("rules", dir.file("nowhere")).files().empty());
}

}  // namespace
