/*
 * Tests running child programs in three ways: to the end with RunProgram, in the background with
 * BackgroundProgram, and on a terminal with TerminalProgram. Each case describes a child as a
 * ProgramSpec, usually a shell script wrapped by Shell() or the terminal peer from Peer(), and
 * checks the ProgramResult for status, signal, output and time-out. Cases about ending a child
 * also look its process up under /proc through Alive(), so they depend on Linux.
 */
#include "testing/programrunner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <thread>

#include "testing/testenv.h"

using qorv::testing::BackgroundProgram;
using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::RunProgram;

namespace {

ProgramSpec Shell(const std::string& script) {
    ProgramSpec spec;
    spec.path = "/bin/sh";
    spec.args = {"-c", script};
    return spec;
}

// A process that was killed but not yet reaped (state Z) counts as gone. The command name in
// parentheses may itself contain ')' or spaces, hence the search for the last ')': in "12 (sh) S
// 1" it is at index 6 and the state letter at 8. A line too short to hold a state counts as alive.
bool Alive(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

TEST(RunProgram, StatusesStreamsEnvironmentAndDirectory) {
    qorv::testing::TempDir dir;
    // The variable has to exist in this process first, or "unset" in the child's output would not
    // show that the runner removed it.
    qorv::testing::ScopedEnv drop("QORV_RUNNER_DROP", std::string("present"));
    struct Case {
        const char* name;
        ProgramSpec spec;
        int status;
        int signal;
        std::string out;
        std::string err;
    };
    ProgramSpec input = Shell("cat; echo end");
    // The input has no final line end, so the script's "end" follows directly: "line twoend".
    input.input = "line one\nline two";
    // Without a colon, ${NAME-unset} gives "unset" only for a variable that does not exist. One
    // that was merely emptied would print nothing after the slash.
    ProgramSpec env = Shell("echo \"$QORV_RUNNER_SET/${QORV_RUNNER_DROP-unset}\"");
    env.env = {{"QORV_RUNNER_SET", "set"}, {"QORV_RUNNER_DROP", std::nullopt}};
    // The physical path is printed because the temporary directory may be reached through a link;
    // the expected value is made canonical for the same reason.
    ProgramSpec cwd = Shell("pwd -P");
    cwd.cwd = dir.path().string();
    // A child ended by a signal has status -1 and the signal's number, one that exits has signal
    // 0. Exit status 255 must stay 255 and not turn into -1.
    const Case cases[] = {
        {"exit 0", Shell("echo out; echo err >&2"), 0, 0, "out\n", "err\n"},
        {"exit 3", Shell("exit 3"), 3, 0, "", ""},
        {"exit 255", Shell("exit 255"), 255, 0, "", ""},
        {"signal", Shell("kill -TERM $$"), -1, SIGTERM, "", ""},
        {"input", input, 0, 0, "line one\nline twoend\n", ""},
        {"environment", env, 0, 0, "set/unset\n", ""},
        {"directory", cwd, 0, 0, std::filesystem::canonical(dir.path()).string() + "\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult r = RunProgram(c.spec);
        EXPECT_EQ("", r.startError);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(c.status, r.exitStatus);
        EXPECT_EQ(c.signal, r.signal);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
}

TEST(RunProgram, DescriptorLimitReachesTheChildOnly) {
    struct rlimit before {};
    getrlimit(RLIMIT_NOFILE, &before);
    ProgramSpec spec = Shell("ulimit -n");
    spec.descriptorLimit = 160;
    ProgramResult r = RunProgram(spec);
    EXPECT_EQ("160\n", r.out);
    struct rlimit after {};
    getrlimit(RLIMIT_NOFILE, &after);
    EXPECT_EQ(before.rlim_cur, after.rlim_cur);
}

// Each stream carries 2 MiB in alternating blocks, far more than a pipe holds. A runner that read
// one stream to its end before the other would leave the child blocked on a full pipe.
TEST(RunProgram, MegabytesOnBothStreamsAtOnce) {
    ProgramResult r = RunProgram(Shell("head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; "
                                       "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2"));
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_EQ(2u * 1048576, r.out.size());
    EXPECT_EQ(2u * 1048576, r.err.size());
}

TEST(RunProgram, DeadlineEndsTheWholeGroup) {
    qorv::testing::TempDir dir;
    const std::string pids = dir.file("pids");
    // The shell records the background sleep's process id and then blocks in the second sleep.
    // Killing the shell alone would leave the background sleep running, which the check below
    // would notice.
    ProgramSpec spec = Shell("sleep 100 & echo $! > " + pids + "; sleep 100");
    spec.deadline = std::chrono::seconds(1);
    ProgramResult r = RunProgram(spec);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(SIGKILL, r.signal);
    std::ifstream in(pids);
    std::string pid;
    ASSERT_TRUE(in >> pid);
    // The background sleep is a child of the shell, not of this process, so it cannot be waited
    // for here. Its end is polled for up to 200 times 10 ms, two seconds.
    for (int i = 0; i < 200 && Alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Alive(pid));
}

TEST(BackgroundProgram, ReadsItsInputElseAnEmptyInput) {
    // The empty input checks that cat sees an end of input at all. The 200000 bytes exceed a
    // pipe's usual capacity, so output has to be read while input is still being written.
    for (const std::string& input : {std::string(), std::string("line one\nline two"), std::string(200000, 'x')}) {
        ProgramSpec spec = Shell("cat");
        spec.input = input;
        BackgroundProgram p(spec);
        ASSERT_TRUE(p.started());
        ProgramResult r = p.wait(std::chrono::seconds(60));
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(0, r.exitStatus);
        EXPECT_EQ(input, r.out);
    }
}

TEST(BackgroundProgram, SignalWaitAndDestructorReaps) {
    {
        // "ready" is printed after the trap is set, so a signal sent once it shows cannot meet the
        // default action. The shell runs the trap only when the current sleep ends, which is why
        // the sleeps are short.
        BackgroundProgram p(Shell("trap 'echo got; exit 4' TERM; echo ready; while :; do sleep 0.05; done"));
        ASSERT_TRUE(p.started());
        for (int i = 0; i < 2000 && p.outputSoFar().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(p.signal(SIGTERM));
        ProgramResult r = p.wait(std::chrono::seconds(60));
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(4, r.exitStatus);
        EXPECT_EQ("ready\ngot\n", r.out);
    }
    // Declared outside the block so the process can still be looked up after the destructor has
    // run.
    pid_t pid;
    {
        BackgroundProgram p(Shell("sleep 100"));
        pid = p.pid();
        ASSERT_GT(pid, 0);
        ProgramResult r = p.wait(std::chrono::milliseconds(50));
        EXPECT_TRUE(r.timedOut);
    }
    EXPECT_FALSE(Alive(std::to_string(pid)));
}

ProgramSpec Peer() {
    ProgramSpec spec;
    spec.path = TERMINALPEER_PATH;
    return spec;
}

TEST(TerminalProgram, PromptBeforeInputEchoLinesAndEndOfFile) {
    qorv::testing::TerminalProgram p(Peer());
    ASSERT_TRUE(p.started()) << p.startError();
    // The prompt ends without a line end and is shown while the program waits for input.
    ASSERT_TRUE(p.waitFor("name? ")) << p.shown();
    // One digit for each of the streams 0, 1 and 2, all of them a terminal. The terminal turns the
    // peer's "\n" into "\r\n".
    EXPECT_EQ(0u, p.shown().find("tty 111\r\n")) << p.shown();
    EXPECT_EQ(std::string::npos, p.shown().find("got"));

    ASSERT_TRUE(p.type("ab\n"));
    ASSERT_TRUE(p.waitFor("got [ab]")) << p.shown();
    // The terminal echoes what was typed before the program sees the line.
    EXPECT_NE(std::string::npos, p.shown().find("name? ab\r\ngot [ab]\r\n")) << p.shown();

    // At the start of a line the end-of-file character ends the input: the program reads no more.
    ASSERT_TRUE(p.typeEndOfFile());
    ProgramResult r = p.wait(std::chrono::seconds(60));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(7, r.exitStatus);
    EXPECT_EQ(0, r.signal);
    EXPECT_NE(std::string::npos, r.out.find("got [ab]\r\nend of input\r\n")) << r.out;
    EXPECT_EQ("", r.err);
}

TEST(TerminalProgram, DeadlinesDestructorAndStartFailure) {
    pid_t pid;
    {
        qorv::testing::TerminalProgram p(Peer());
        ASSERT_TRUE(p.started()) << p.startError();
        pid = p.pid();
        ASSERT_TRUE(p.waitFor("name? ")) << p.shown();
        // Text that never comes: the deadline ends the wait.
        EXPECT_FALSE(p.waitFor("never shown", std::chrono::milliseconds(100)));
    }
    EXPECT_FALSE(Alive(std::to_string(pid)));
    {
        // The peer sits at its prompt and gets no input, so only the deadline can end this wait,
        // and it does so with SIGKILL.
        qorv::testing::TerminalProgram p(Peer());
        ProgramResult r = p.wait(std::chrono::milliseconds(100));
        EXPECT_TRUE(r.timedOut);
        EXPECT_EQ(SIGKILL, r.signal);
    }
    // A program that cannot be started still leaves an object whose calls return: type() fails and
    // wait() repeats the start error.
    ProgramSpec missing;
    missing.path = "/nonexistent/program";
    qorv::testing::TerminalProgram p(missing);
    EXPECT_FALSE(p.started());
    EXPECT_NE("", p.startError());
    EXPECT_FALSE(p.type("x"));
    EXPECT_TRUE(p.wait().startError == p.startError());
}

}  // namespace
