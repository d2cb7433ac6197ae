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

const LibraryComponent g_components[] = {{"utik21", 0x210}, {nullptr, 0}};

}  // namespace

TEST(ProcessInit, LibraryInitObjectRunsInitOnceAndTermAtEnd) {
    {
        LibraryInitObject reg("Test Library", CountInit, CountTerm, 0x560, 0x560, "banner", g_components);
        EXPECT_EQ(g_initCalls, 1);
        EXPECT_EQ(reg.GetInitResult(), 1);
        EXPECT_EQ(g_termCalls, 0);
    }
    EXPECT_EQ(g_termCalls, 1);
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
    fs::path dir = fs::temp_directory_path() / ("utik_log_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("QORV_LOG_DIR", dir.c_str(), 1);

    // Bad names and a bad encoding fail with an exit code.
    g_exitCode = 0;
    EXPECT_FALSE(StandardQORVInit("banner", "../QORVMessageLog.nml"));
    EXPECT_NE(g_exitCode, 0);
    ::setenv("SYSTEM_ENCODING_OVERRIDE", "NO-SUCH-ENCODING", 1);
    g_exitCode = 0;
    EXPECT_FALSE(StandardQORVInit("banner", "QORVMessageLog.nml"));
    EXPECT_NE(g_exitCode, 0);
    ::unsetenv("SYSTEM_ENCODING_OVERRIDE");

    ASSERT_TRUE(StandardQORVInit("banner", "QORVMessageLog.nml"));
    UserMessageSet set("Utik Init Test Set");
    LogObject log("InitLog", 0x7FC);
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
