// The program as a user runs it: start, standard options, connection and exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fiekit.h"
#include "testing/fmtportworkspace.h"
#include "testing/sessionsconf.h"
#include "toolcommon.h"

namespace {

using fiekit::Text;
using qorv::testing::Backend;
using qorv::testing::FmtportRun;
using qorv::testing::FmtportWorkspace;
using qorv::testing::SessionsConfEntry;
using qorv::testing::TempDir;

// Two tests go through these words: one looks for them in the usage message, the other in the
// --help text. A word dropped from either text fails the test that reads it.
const char* const kOptionWords[] = {"-s", "-c", "-T", "-p", "-o", "-g", "-n",
                                    "-4", "-w", "-q", "-Q", "-m", "-k"};

// Each test gets its workspace through ws(), inherited from the base. The tests that supply their
// own configuration write it under m_elsewhere and hand it to the program in QORV_SESSION_CONFIG.
class FmtportProgramTest : public fiekit::SQLiteRunTest {
  protected:
    // A sessions.conf whose "fmtport" entry would create a new SQLite file: a run that opens no
    // session leaves no such file.
    std::pair<std::string, std::string> untouchedDatabase() {
        SessionsConfEntry e;
        e.section = "fmtport";
        e.driver = "sqlite";
        e.database = m_elsewhere.file("fresh.sqlite");
        e.create = true;
        // The configuration's path comes first and the database path second. Callers unpack the
        // pair in that order, pass the first to the run and look for the second on disk
        // afterwards.
        return {qorv::testing::writeSessionsConf(m_elsewhere.path().string(), {e}), e.database};
    }

    // Message 3028 for the entry, with the reason the platform gave: what failed or is missing
    // (`says`), the entry named once.
    static void expectCannotConnect(const std::string& out, const std::string& entry, const std::string& says) {
        // The reason is not known in full beforehand, so the message is formatted with the
        // character \x01 in its place and then split there. What stands before the marker must
        // open the output, and what stands after it must close it.
        const std::string text = Text(ZRF_MSG_CANNOT_CONNECT, entry, "\x01");
        const std::string prefix = text.substr(0, text.find('\x01'));
        const std::string suffix = text.substr(text.find('\x01') + 1) + "\n";
        // Searching backwards from position 0 can only match at position 0, so this is a "starts
        // with" test. `says` is joined to the prefix because the reason begins right where the
        // marker stood.
        EXPECT_EQ(0u, out.rfind(prefix + says, 0)) << out;
        // The size test comes first because the subtraction is unsigned: output shorter than the
        // suffix would otherwise give a huge start position, and compare would throw.
        EXPECT_TRUE(out.size() >= suffix.size() && out.compare(out.size() - suffix.size(), suffix.size(), suffix) == 0)
            << out;
        // The first and the last occurrence being at the same place means that the quoted name
        // does not appear a second time, for instance again within the reason.
        EXPECT_EQ(out.find("\"" + entry + "\""), out.rfind("\"" + entry + "\"")) << out;
    }

    // Kept apart from the workspace, so that the files placed here don't mix with those a run
    // leaves in its own directory.
    TempDir m_elsewhere;
};

TEST_F(FmtportProgramTest, NoArgumentPrintsTheUsageAndFails) {
    const auto [conf, database] = untouchedDatabase();
    // The configuration is valid and would create a database, so the absence of that file further
    // down shows that the run stopped at the command line and not at a connection problem.
    const FmtportRun run = ws().run({}, "", {{"QORV_SESSION_CONFIG", conf}});
    EXPECT_EQ(1, run.exitStatus) << run.err;
    EXPECT_EQ(Text(ZRF_MSG_USAGE, FMTPORT_PATH, qorv::tools::BuildBanner(), FMTPORT_PATH) + "\n\n", run.err);
    EXPECT_EQ(fiekit::StatusLine(ZRF_BAD_COMMAND_LINE, " (Insufficient Arguments )") + "\n\n", ws().read("Fmtport.log"));
    EXPECT_FALSE(std::filesystem::exists(database));
    // The usage is formatted again with one-letter arguments. The real program path or banner
    // could happen to contain something like "-s" and satisfy the search for an option the text
    // does not list.
    const std::string usage = Text(ZRF_MSG_USAGE, "P", "B", "P");
    for (const char* word : kOptionWords) EXPECT_NE(std::string::npos, usage.find(word)) << word;
}

TEST_F(FmtportProgramTest, HelpAndVersionTouchNothing) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const FmtportRun run = ws().run({option});
        EXPECT_EQ(0, run.exitStatus);
        EXPECT_EQ("", run.err);
        // No file at all may be left, which covers the log as well as any database.
        EXPECT_TRUE(run.files.empty());
        if (std::string(option) == "--version") {
            EXPECT_EQ(std::string("Fmtport (VELDRA) 5.6\n") + qorv::tools::BuildBanner() + "\n", run.out);
            continue;
        }
        // The two leading spaces tie the match to the place where the help lists an option; a
        // mention such as "(-s" in running text would not count.
        for (const char* word : kOptionWords) EXPECT_NE(std::string::npos, run.out.find(std::string("  ") + word)) << word;
        for (const char* text : {"Exit status:", "Environment:", "QORV_ROOT", "QORV_SESSION_CONFIG",
                                 "QORV_EXPORT_KEY_FILE", "SYSTEM_ENCODING_OVERRIDE", "QORV_LOG_DIR", "Fmtport.exp",
                                 "Fmtport.log", "Fmtport.err", "Fmtport.cmd", "-export", "-import", "  69", "  73",
                                 "  78", "[default]", "a refused write", "the password file libpq reads",
                                 "a file cut inside its last line", "it has no schema",
                                 "waits for another import or owner change"}) {
            EXPECT_NE(std::string::npos, run.out.find(text)) << text;
        }
    }
    // The log is not opened for --help, so a directory in its place changes nothing.
    std::filesystem::create_directory(ws().file("Fmtport.log"));
    const FmtportRun run = ws().run({"--help"});
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ("", run.err);
    EXPECT_NE(std::string::npos, run.out.find("Exit status:"));
}

// A run that cannot write its log did nothing: a failure, and no session was opened.
TEST_F(FmtportProgramTest, ALogFileThatCannotBeCreatedFailsTheRun) {
    // A directory under the log's name makes opening it for writing fail for every user, root
    // included, which removing write permission would not achieve.
    std::filesystem::create_directory(ws().file("Fmtport.log"));
    const auto [conf, database] = untouchedDatabase();
    const FmtportRun run = ws().run({"-e", "out.exp"}, "", {{"QORV_SESSION_CONFIG", conf}});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_EQ(Text(ZRF_MSG_LOG_NOT_OPENED) + "\n\n", run.err);
    EXPECT_FALSE(std::filesystem::exists(database));
}

// The input of an import, list, check or summary is looked at before any database is opened.
TEST_F(FmtportProgramTest, AnInputThatCannotBeReadOpensNoDatabase) {
    const auto [conf, database] = untouchedDatabase();
    // The two inputs fail differently: one name does not exist, the other exists but is a
    // directory. Four modes times two inputs give eight runs, each expected to end with the
    // platform's own reason in the message.
    std::filesystem::create_directory(ws().file("adir"));
    const struct {
        const char* file;
        const char* reason;
    } inputs[] = {{"missing.exp", "No such file or directory"}, {"adir", "Is a directory"}};
    for (const char* mode : {"-i", "-I", "-t", "-u"}) {
        for (const auto& input : inputs) {
            SCOPED_TRACE(std::string(mode) + " " + input.file);
            const FmtportRun run = ws().run({mode, input.file}, "", {{"QORV_SESSION_CONFIG", conf}});
            EXPECT_EQ(1, run.exitStatus);
            EXPECT_EQ("\n" + Text(ZRF_MSG_CANNOT_OPEN, input.file) + Text(ZRF_MSG_FOR_READING) + " (" + input.reason +
                          ")\n\n",
                      run.err);
            EXPECT_FALSE(std::filesystem::exists(database));
            // An input refused this early has no failed records, so no error file may appear
            // either.
            EXPECT_FALSE(std::filesystem::exists(ws().file("Fmtport.err")));
        }
    }
}

TEST_F(FmtportProgramTest, AMessageLogThatCannotBeOpenedEndsWith73) {
    // A regular file stands where the log directory's parent should be, so nothing can be created
    // below it, whatever the user's rights.
    const std::string file = ws().write("plain", "x");
    const FmtportRun run = ws().run({"-e"}, "", {{"QORV_LOG_DIR", file + "/below"}});
    EXPECT_EQ(73, run.exitStatus);
    EXPECT_NE("", run.err);
}

TEST_F(FmtportProgramTest, AnUnknownDriverIsAConfigurationError) {
    SessionsConfEntry e;
    e.section = "fmtport";
    e.driver = "oracle";
    e.database = "x";
    const std::string conf = qorv::testing::writeSessionsConf(m_elsewhere.path().string(), {e});
    // No -s is given, yet the expected message names "fmtport": that is the entry a run uses by
    // default.
    const FmtportRun run = ws().run({"-e"}, "", {{"QORV_SESSION_CONFIG", conf}});
    EXPECT_EQ(78, run.exitStatus) << run.out << run.err;
    expectCannotConnect(run.out, "fmtport", conf + " [fmtport]: unknown driver \"oracle\"");
    // The whole log is compared here, so the connection status has to be its only content.
    EXPECT_EQ(fiekit::StatusLine(ZRF_CONNECT_FAILED) + "\n\n", ws().read("Fmtport.log"));
}

// The password given in the environment shows nowhere: not on the console, not in a file.
TEST_F(FmtportProgramTest, AnUnreachableServerEndsWith69AndShowsNoPassword) {
    SessionsConfEntry e;
    e.section = "fmtport";
    e.driver = "postgresql";
    // Port 1 on the local host normally has no listener, so the connection is refused at once.
    // connect_timeout, in seconds, bounds the wait should the attempt hang instead.
    e.conninfo = "host=127.0.0.1 port=1 dbname=defs user=someone connect_timeout=5";
    const std::string conf = qorv::testing::writeSessionsConf(m_elsewhere.path().string(), {e});
    // libpq takes PGPASSWORD from the environment by itself, so the password is in play without
    // standing in the configuration or on the command line.
    const FmtportRun run = ws().run({"-e", "-s", "fmtport"}, "", {{"QORV_SESSION_CONFIG", conf}, {"PGPASSWORD", "s3cret"}});
    EXPECT_EQ(69, run.exitStatus) << run.out << run.err;
    expectCannotConnect(run.out, "fmtport", "cannot connect: ");
    EXPECT_EQ(std::string::npos, run.out.find("s3cret"));
    EXPECT_EQ(std::string::npos, run.err.find("s3cret"));
    // Searches every file the run reports, so a file that a later change makes the program write
    // is covered without touching this test.
    for (const std::string& name : run.files) {
        EXPECT_EQ(std::string::npos, ws().read(name).find("s3cret")) << name;
    }
    EXPECT_NE(std::string::npos, ws().read("Fmtport.log").find(fiekit::StatusLine(ZRF_CONNECT_FAILED)));
}

// A mistyped entry never lands in the embedded database.
TEST_F(FmtportProgramTest, AnEntryTheConfigurationLacksIsAConfigurationError) {
    const FmtportRun run = ws().run({"-e", "-s", "prdo"});
    EXPECT_EQ(78, run.exitStatus) << run.out << run.err;
    expectCannotConnect(run.out, "prdo", "the configuration file \"");
    // The list is compared as a whole, order included. A database file created for the mistyped
    // name would show up as an extra element.
    EXPECT_EQ(std::vector<std::string>({"Fmtport.log", "QORVMessageLog.nml"}), run.files);
}

TEST_F(FmtportProgramTest, ALocatorThatNamesNoConfigurationIsAConfigurationError) {
    TempDir empty;
    // The locator is an existing but empty directory, so the failure concerns the configuration
    // itself and not the entry "target".
    const FmtportRun run = ws().run({"-e", "-c", empty.path().string(), "-s", "target"});
    EXPECT_EQ(78, run.exitStatus) << run.out << run.err;
    expectCannotConnect(run.out, "target", "configuration file \"" + empty.path().string());
}

// The workspace's two entries reach their databases on both back ends.
class WorkspaceTest : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, WorkspaceTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         qorv::testing::backendParamName);

TEST_P(WorkspaceTest, BothEntriesConnect) {
    std::string why;
    std::unique_ptr<FmtportWorkspace> ws = FmtportWorkspace::create(GetParam(), FMTPORT_PATH, &why);
    // A back end that is not available here skips its case with the reason instead of failing it.
    if (!ws) GTEST_SKIP() << why;
    for (const char* entry : {"fmtport", "target"}) {
        SCOPED_TRACE(entry);
        const FmtportRun run = ws->run({"-e", "-s", entry});
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(0, run.signal);
        // Whether the export itself succeeds is not the point, so 0 and 1 both pass. A connection
        // that failed would end with 69 or 78, as the tests above show.
        EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 1) << run.exitStatus << run.out << run.err;
        // Only the first 20 characters of the message are searched for, because the reason that
        // would follow is not known.
        EXPECT_EQ(std::string::npos, run.out.find(Text(ZRF_MSG_CANNOT_CONNECT, entry, "").substr(0, 20)));
        EXPECT_EQ(std::string::npos, ws->read("Fmtport.log").find(fiekit::StatusLine(ZRF_CONNECT_FAILED)));
    }
}

}  // namespace
