/*
 * Checks process start-up: running init and term functions for a scope, marking that main is
 * running, and opening the message log. The first test counts calls in file-level counters that
 * are never reset, so its expected values hold for a single run in one process. The log test
 * drives the library through environment variables and a temporary directory, going from refused
 * starts to a good one and then to the first record written.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "utik21/utik21.h"

using namespace QORV::UTIK;

namespace {

int g_initCalls = 0;
int g_termCalls = 0;
int CountInit() {
    return ++g_initCalls;
}
int CountTerm() {
    return ++g_termCalls;
}

// The array is handed over without a length; the entry with the null name marks its end.
const LibraryComponent g_components[] = {{"utik21", 0x210}, {nullptr, 0}};

}  // namespace

TEST(ProcessInit, LibraryInitObjectRunsInitOnceAndTermAtEnd) {
    {
        // The inner block ends the object's life before the check of g_termCalls. CountInit
        // returns the new count, so a GetInitResult of 1 matches the first call's return value.
        LibraryInitObject reg("Test Library", CountInit, CountTerm, 0x560, 0x560, "banner", g_components);
        EXPECT_EQ(g_initCalls, 1);
        EXPECT_EQ(reg.GetInitResult(), 1);
        EXPECT_EQ(g_termCalls, 0);
    }
    EXPECT_EQ(g_termCalls, 1);
    // With no init function the result still reads 1, the same value the successful start above
    // gave.
    LibraryInitObject none("No Functions", nullptr, nullptr, 0x560, 0x560, nullptr);
    EXPECT_EQ(none.GetInitResult(), 1);
}

TEST(ProcessInit, EnteredMainMarksMainForItsLifetime) {
    EXPECT_FALSE(g_enteredMain);
    char arg0[] = "prog";
    char* argv[] = {arg0, nullptr};
    {
        EnteredMain guard(1, argv);
        EXPECT_TRUE(g_enteredMain);
        EXPECT_EQ(EnteredMain::GetArgc(), 1);
    }
    EXPECT_FALSE(g_enteredMain);
}

TEST(ProcessInit, StandardInitOpensTheMessageLog) {
    namespace fs = std::filesystem;
    // The process id keeps the directories of test runs going on at the same time apart.
    fs::path dir = fs::temp_directory_path() / ("utik_log_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("QORV_LOG_DIR", dir.c_str(), 1);

    // A log file that cannot be opened gives exit code 73 (EX_CANTCREAT), a bad encoding 78 (EX_CONFIG).
    struct Case {
        const char* logDir;
        const char* encoding;
        const char* fileName;
        int32_t exitCode;
    };
    // Kept in a named string because the cases store bare pointers into it.
    const std::string missingDir = (dir / "no-such-dir").string();
    // The first two file names contain a slash and are refused although the log directory exists;
    // the third fails on the directory, the fourth on the encoding alone.
    const Case cases[] = {
        {dir.c_str(), nullptr, "../QORVMessageLog.nml", 73},
        {dir.c_str(), nullptr, "sub/QORVMessageLog.nml", 73},
        {missingDir.c_str(), nullptr, "QORVMessageLog.nml", 73},
        {dir.c_str(), "NO-SUCH-ENCODING", "QORVMessageLog.nml", 78},
    };
    for (const Case& c : cases) {
        ::setenv("QORV_LOG_DIR", c.logDir, 1);
        if (c.encoding) ::setenv("SYSTEM_ENCODING_OVERRIDE", c.encoding, 1);
        // Cleared for each case, or the 73 left by one case could satisfy the next.
        g_exitCode = 0;
        EXPECT_FALSE(StandardQORVInit("banner", c.fileName)) << c.fileName;
        EXPECT_EQ(g_exitCode, c.exitCode) << c.fileName;
        ::unsetenv("SYSTEM_ENCODING_OVERRIDE");
    }
    ::setenv("QORV_LOG_DIR", dir.c_str(), 1);
    EXPECT_FALSE(fs::exists(missingDir));

    // The message of a log that cannot be opened names the path, the system's reason and where the
    // directory comes from.
    ::setenv("QORV_LOG_DIR", missingDir.c_str(), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(StandardQORVInit("banner", "QORVMessageLog.nml"));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, said.find(missingDir + "/QORVMessageLog.nml: No such file or directory")) << said;
    EXPECT_NE(std::string::npos, said.find("QORV_LOG_DIR")) << said;
    ::setenv("QORV_LOG_DIR", dir.c_str(), 1);

    // A start that logs nothing leaves no file; the first record makes it.
    ASSERT_TRUE(StandardQORVInit("banner", "QORVMessageLog.nml"));
    EXPECT_FALSE(fs::exists(dir / "QORVMessageLog.nml"));
    UserMessageSet set("Utik Init Test Set");
    LogObject log("InitLog", 0x7FC);
    // The message is built with severity 0, yet the record shows 0x80000040: the flag 64 is 0x40,
    // and the top bit is set as well. Set title and index 3 appear as the fallback text.
    LogMessageFunction(log, 64, 7, "init", UserMessage(set, 0, -1, 3));
    std::ifstream in(dir / "QORVMessageLog.nml");
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_NE(
        content.str().find("InitLog flag=64 severity=0x80000040 init:7 code=-1 Utik Init Test Set #3\n"),
        std::string::npos)
        << content.str();
    ::unsetenv("QORV_LOG_DIR");
    fs::remove_all(dir);
}
