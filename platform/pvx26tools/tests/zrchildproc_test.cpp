/*
 * Checks how a command line is split into words and how a child process is run. Splitting is table
 * driven and covers quotes, blanks and refusals. The run tests start real programs and look at the
 * returned status, at what reaches stderr and, for the time limit, at whether the processes are
 * really gone. A status of -1 stands for a child that timed out or could not be started.
 */
#include <gtest/gtest.h>
#include <pvx26tools/zrchildproc.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/testenv.h"

namespace {

struct SplitCase {
    const char* value;
    bool ok;
    std::vector<std::string> words;
};

TEST(ZRSplitCommand, WordsQuotesAndRefusals) {
    // Quotes group blanks but do not end a word, so a"b c"d becomes "ab cd". An empty quoted word
    // is a valid argument but not a valid program name.
    const SplitCase cases[] = {
        {"spy", true, {"spy"}},
        {"spy a \"b c\" d", true, {"spy", "a", "b c", "d"}},
        {"\"alert tools/spy\" -x", true, {"alert tools/spy", "-x"}},
        {"spy a\"b c\"d", true, {"spy", "ab cd"}},
        {"  spy\t x  ", true, {"spy", "x"}},
        {"spy \"\"", true, {"spy", ""}},
        {"", true, {}},
        {"   ", true, {}},
        {nullptr, true, {}},
        {"spy \"a", false, {}},
        {"\"\" x", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(null)");
        // The leftover word shows that the output is replaced, even when the command is refused.
        std::vector<std::string> words{"left over"};
        std::string reason;
        EXPECT_EQ(c.ok, ZRSplitCommand(c.value, words, &reason));
        EXPECT_EQ(c.words, words);
        EXPECT_EQ(c.ok, reason.empty());
    }
}

// A process is gone once it is no longer there or only a zombie (reaped by init later).
bool Gone(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    // The program name may itself hold ")", so the last one is searched. In "123 (sh) Z" it is at
    // 7 and the state letter at 9.
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST(ZRRunChild, TimeLimitEndsTheWholeProcessGroup) {
    qorv::testing::TempDir dir;
    const std::string pids = dir.file("pids");
    testing::internal::CaptureStderr();
    // The shell writes two process ids, its background sleep and itself, and both would run far
    // past the limit of 1.
    int rc = ZRRunChild({"/bin/sh", "-c", "sleep 100 & echo $! > " + pids + "; echo $$ >> " + pids + "; sleep 100"}, {}, 1);
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(-1, rc);
    EXPECT_NE(std::string::npos, logged.find("did not end in time")) << logged;
    std::ifstream in(pids);
    std::string pid;
    int count = 0;
    while (in >> pid) {
        ++count;
        EXPECT_TRUE(Gone(pid)) << "process " << pid << " still runs";
    }
    // Without this count, an empty file would pass the loop unnoticed.
    EXPECT_EQ(2, count);
}

TEST(ZRRunChild, ExitStatusArgumentsAndAMissingProgram) {
    // The second list is appended to the first; "sh" fills $0, so "a b" is $1 and "x;y " is $2,
    // each unsplit.
    EXPECT_EQ(0, ZRRunChild({"/bin/sh", "-c", "test \"$1\" = \"a b\" && test \"$2\" = \"x;y \"", "sh", "a b"}, {"x;y "}));
    EXPECT_EQ(3, ZRRunChild({"/bin/sh", "-c", "exit 3"}, {}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, ZRRunChild({"/nonexistent/program"}, {"x"}));
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, logged.find("No such file or directory")) << logged;
    EXPECT_NE(std::string::npos, logged.find("/nonexistent/program")) << logged;
}

TEST(ZRRunChild, AWordWithoutASlashIsSearchedOnPathOneWithASlashIsNot) {
    qorv::testing::TempDir bin;
    const std::string script = bin.write("qorvchildprobe", "#!/bin/sh\nexit 7\n");
    // The script must be executable for the path search to run it.
    chmod(script.c_str(), 0755);
    qorv::testing::TempDir elsewhere;
    // The working directory lacks the script, so "./qorvchildprobe" could only give 7 if PATH were
    // wrongly searched.
    qorv::testing::ScopedCwd cwd(elsewhere.path());
    qorv::testing::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
    EXPECT_EQ(7, ZRRunChild({"qorvchildprobe"}, {}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, ZRRunChild({"./qorvchildprobe"}, {}));
    testing::internal::GetCapturedStderr();
}

}  // namespace
