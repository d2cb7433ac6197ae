// Runs the built Alertd over loopback, with the spy program as its error command.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/loopback.h"
#include "testing/programrunner.h"
#include "testing/testenv.h"

namespace fs = std::filesystem;
using qorv::testing::BackgroundProgram;
using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::RunProgram;
using namespace std::chrono_literals;
using qorv::testing::readWholeFile;

namespace {

// The build supplies both program paths as macros, so the tests run the real executables and not
// code linked into this one.
const std::string kAlertd = ALERTD_PATH;
const std::string kSpy = ALERTSPY_PATH;
// Both texts are compared with whole log lines, so they have to match the daemon's wording
// exactly.
const std::string kNonAlert = "ERROR ZRAlertDaemon: received a non Alert Message";
const std::string kEvicted = "ERROR ZRAlertDaemon: closed the longest idle connection to accept a new one";

using qorv::testing::ConnectLoopback;
using qorv::testing::FreeLoopbackPort;
using qorv::testing::ListenLoopback;
using qorv::testing::SendAll;

// Copies the four bytes as they lie in memory, which is the host byte order the daemon expects. It
// takes any value, so the tests can also send lengths that are negative or do not fit the text.
std::string Word(int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

// A message: the length word (counting itself, unless given) and the text.
std::string Frame(const std::string& text) { return Word(static_cast<int32_t>(text.size() + 4)) + text; }

// One client: connect, send, close.
void SendAndClose(int port, const std::string& bytes) {
    // The closing follows the sending at once, so the daemon may meet the end of the connection
    // right behind the last byte. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(SendAll(fd, bytes));
    close(fd);
}

// Only text that ends in a line feed counts: "a\nb" gives just "a". A poll that meets a
// half-written last line therefore does not take it for a whole one.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = readWholeFile(path);
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

// Waits until the condition holds; the limit only turns a hang into a failure.
template <class F>
bool Eventually(F done, std::chrono::milliseconds limit = 60s) {
    // The condition is tried before the clock is looked at, so it runs at least once. It runs
    // again every 10 ms and must therefore bear being repeated.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The spy's runs: each its arguments (after the descriptor and input fields).
struct SpyRun {
    // As the spy wrote them, for example "fds=0,1,2" and "stdin=eof"; the protocol test compares
    // these strings.
    std::string fds;
    std::string input;
    std::vector<std::string> args;
};

// One line of the spy's log is one run, with its fields parted by tabs. "fds=0,1,2", "stdin=eof",
// "a" and "CRIT|w " give the descriptor field, the input field and two arguments.
std::vector<SpyRun> SpyRuns(const std::string& path) {
    std::vector<SpyRun> runs;
    for (const std::string& line : Lines(path)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        // The rest after the last tab is a field even when nothing is in it, so fields holds at
        // least one entry and fields[0] below exists.
        fields.push_back(line.substr(start));
        SpyRun run;
        run.fds = fields[0];
        run.input = fields.size() > 1 ? fields[1] : "";
        // A line with a single field would put begin() + 2 past the end; the smaller of 2 and the
        // size leaves args empty instead.
        run.args.assign(fields.begin() + std::min<size_t>(2, fields.size()), fields.end());
        runs.push_back(run);
    }
    return runs;
}

// True once the daemon's end of the client's connection holds no unread byte (/proc/net/tcp).
bool DaemonHasRead(int port, int client) {
    // The table writes ports as four upper-case hex digits after a colon: port 47221 appears as
    // ":B875". Both ends of a loopback connection have a row of their own; the daemon's is the one
    // with its port as the local address.
    char local[32];
    char remote[32];
    std::snprintf(local, sizeof local, ":%04X", port);
    std::snprintf(remote, sizeof remote, ":%04X", qorv::testing::LocalPort(client));
    std::ifstream in("/proc/net/tcp");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, l, r, state, queues;
        fields >> slot >> l >> r >> state >> queues;
        // Only the last five characters, colon and port, are compared. The size tests keep the
        // subtraction from wrapping on short fields, and the table's heading line matches no port.
        if (l.size() > 5 && r.size() > 5 && l.substr(l.size() - 5) == local && r.substr(r.size() - 5) == remote) {
            // The column holds the send queue, a colon and the receive queue. Eight zeros after
            // the colon mean that the daemon has taken every byte that arrived.
            return queues.substr(queues.find(':') + 1) == "00000000";
        }
    }
    // No row means the connection is not there, or not there any more. That counts as not read, so
    // a caller that polls keeps waiting.
    return false;
}

// Socket descriptors the process holds.
int SocketCount(pid_t pid) {
    // Each entry of the fd directory is a link, and a socket's link text begins with "socket:".
    // The result is -1 when the directory cannot be opened, which equals none of the counts the
    // tests wait for.
    int count = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return -1;
    while (dirent* e = readdir(d)) {
        char target[256];
        // readlink puts no terminating zero, so the string is built from the returned length. It
        // fails for "." and "..", which are no links, and these are left out by the test of n.
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind("socket:", 0) == 0) ++count;
    }
    closedir(d);
    return count;
}

// Counts descriptors of every kind, log file and sockets alike, to show that closed connections
// leave nothing behind. Names with a leading dot are the directory's own entries and are not
// counted.
int DescriptorCount(pid_t pid) {
    int count = 0;
    DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (d == nullptr) return -1;
    while (dirent* e = readdir(d)) count += e->d_name[0] != '.';
    closedir(d);
    return count;
}

// The usage names the program by the path it was started with, so the tests pass kAlertd. It is
// compared character for character, double blanks included.
std::string UsageText(const std::string& program) {
    return "\n" + program +
           " -logFile path/log_file  [-logSize max_number_of_messages_in_log (default 10000)] "
           " [-error \"path/executable [options] \"] \n\nExample: \n" +
           program + " -logFile /tmp/alertLog -logSize 100 -error \"/usr/bin/logger -t Alertd\"\n";
}

// Follows the usage on standard error when the options are unusable, but not after -help. It has
// to stay equal to the daemon's text to the letter.
const std::string kDescription =
    "\nThis is a VELDRA Alert Daemon to report VELDRA error status.\n"
    "Status messages are received from a user applications.\n"
    "Critcal Error Status are reported via an executable supplied by the user\n\n";

// AddressSanitizer and its relatives give their name in a report; the undefined behaviour checker
// writes "runtime error" lines without one, so both words are looked for.
bool HasSanitizerReport(const std::string& err) {
    return err.find("Sanitizer") != std::string::npos || err.find("runtime error") != std::string::npos;
}

// GoogleTest builds a new object for each test, so each has its own directory, port and spy log.
// Tests of a start that must fail run the program to its end with spec and RunProgram; the others
// go through start, send messages, poll the log with expectLog and finish with stop.
class AlertdTest : public ::testing::Test {
  protected:
    // The folder is also the working directory, so a file created under a relative name shows up
    // there. A test may append a variable that is already set here and relies on the later entry
    // taking effect.
    ProgramSpec spec(std::vector<std::string> args) const {
        ProgramSpec s;
        s.path = kAlertd;
        s.args = std::move(args);
        s.cwd = dir.path().string();
        s.env = {{"ZRALERT_PORT", std::to_string(port)}, {"ALERTSPY_LOG", spyLog}};
        s.deadline = 120s;
        return s;
    }

    // Starts the daemon and waits until it accepts connections.
    void start(std::vector<std::string> args, unsigned long descriptorLimit = 0,
               std::vector<std::pair<std::string, std::optional<std::string>>> env = {},
               unsigned long fileSizeLimit = 0) {
        // The port is bound before the log is opened: up means connectable and the log file there.
        std::string current;
        // Finds the log path the daemon will open: "-logFile X" gives "X1". The bound i + 1 skips
        // a last option that has no value.
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "-logFile") current = args[i + 1] + "1";
        }
        // Moves the arguments away, so the log path has to be worked out before this line.
        ProgramSpec s = spec(std::move(args));
        s.descriptorLimit = descriptorLimit;
        s.fileSizeLimit = fileSizeLimit;
        for (auto& e : env) s.env.push_back(e);
        daemon = std::make_unique<BackgroundProgram>(s);
        ASSERT_TRUE(daemon->started());
        // The probe connects and closes without sending a byte. Such a connection is no refused
        // message and leaves no line in the log.
        bool up = Eventually([&] {
            int fd = ConnectLoopback(port);
            if (fd < 0) return false;
            close(fd);
            return true;
        });
        ASSERT_TRUE(up) << daemon->errorSoFar();
        // The status is that of the entry itself and not of a link's target. An old link at this
        // path therefore does not count as the new log; the wait goes on until the daemon has
        // moved it and created a regular file.
        if (!current.empty()) {
            ASSERT_TRUE(Eventually([&] { return fs::is_regular_file(fs::symlink_status(current)); }));
        }
        // The probe's connection is gone again before the test's clients come.
        ASSERT_TRUE(Eventually([&] { return SocketCount(daemon->pid()) == 1; }));
    }

    // Stops the daemon with the signal; it must exit 0 without a sanitizer report.
    ProgramResult stop(int signal = SIGTERM) {
        // These are EXPECT checks because ASSERT cannot be used in a function that returns a
        // value. The result goes back to the caller, which can compare the output and error texts.
        EXPECT_TRUE(daemon->signal(signal));
        ProgramResult r = daemon->wait(60s);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(0, r.exitStatus) << r.err;
        EXPECT_FALSE(HasSanitizerReport(r.err)) << r.err;
        return r;
    }

    // Waits until L1 holds the text exactly (whole lines).
    void expectLog(const std::string& text, const std::string& path = "") {
        // The wait ends as soon as the file is long enough, not when it is equal. Wrong or surplus
        // text then fails in the comparison at once, with both texts shown, instead of after 60
        // seconds.
        const std::string file = path.empty() ? L1 : path;
        EXPECT_TRUE(Eventually([&] { return readWholeFile(file).size() >= text.size(); }, 60s));
        EXPECT_EQ(text, readWholeFile(file));
    }

    // The order of these members matters. The paths are built from dir, and L1 and L2 from L, so
    // each must follow what it uses. The daemon comes last and is therefore destroyed first,
    // before its directory.
    qorv::testing::TempDir dir;
    int port = FreeLoopbackPort();
    std::string L = dir.file("alert");
    std::string L1 = L + "1";
    std::string L2 = L + "2";
    std::string spyLog = dir.file("spy.log");
    std::unique_ptr<BackgroundProgram> daemon;
};

// The flag says whether the description follows the usage: it does for every unusable option and
// is left out when -help was asked for, even beside a valid -logFile.
TEST_F(AlertdTest, BadCommandLinesPrintTheUsageAndTouchNoFile) {
    const std::string usage = UsageText(kAlertd);
    struct Case {
        std::vector<std::string> args;
        bool description;
    } cases[] = {
        {{}, true},
        {{"-help"}, false},
        {{"-help", "-logFile", L}, false},
        {{"-ipcDebug"}, true},
        {{"-logFile"}, true},
        {{"-logFile", "-x"}, true},
        {{"-logFile", L, "-logSize", "0"}, true},
        {{"-logFile", L, "-logSize", "-5"}, true},
        {{"-logFile", L, "-logSize", "abc"}, true},
        {{"-logFile", L, "-logSize", "99999999999"}, true},
        {{"-logFile", L, "-logSize"}, true},
        {{"-logFile", L, "-error", "spy \"a b"}, true},
        {{"-logFile", L, "-error", "\"\" x"}, true},
        {{"-logFile", L, "-error", ""}, true},
        {{"-logFile", L, "-error", "  \t "}, true},
        {{"-logFile", L, "-error"}, true},
        // No log file name: the log would be a file "1" in the folder the daemon started in.
        {{"-logFile", ""}, true},
        {{"-logFile", " \t "}, true},
        {{"-logFile", "", "-error", "spy"}, true},
    };
    // The unnamed stream is closed at the end of the statement, so the text is in the file before
    // the program starts. A rotation would move it to path2, which the checks in the loop would
    // notice.
    std::ofstream(L1) << "old current\n";
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        ProgramResult r = RunProgram(spec(c.args));
        EXPECT_EQ(255, r.exitStatus);
        EXPECT_EQ(c.description ? usage + kDescription : usage, r.err);
        EXPECT_EQ("", r.out);
        EXPECT_EQ("old current\n", readWholeFile(L1));
        EXPECT_FALSE(fs::exists(L2));
        // The program runs in this folder, so a log opened under a blank name would appear here:
        // the path " \t " with "1" added is the file " \t 1".
        EXPECT_FALSE(fs::exists(dir.file("1")));
        EXPECT_FALSE(fs::exists(dir.file(" \t 1")));
    }
}

// path1 holds "one" and path2 holds "two" before the start. The rename replaces path2, so "two" is
// gone, "one" is in path2 and path1 is new and empty.
TEST_F(AlertdTest, StartRotatesTheOldLogAndCreatesAnEmptyOne) {
    std::ofstream(L1) << "one\n";
    std::ofstream(L2) << "two\n";
    start({"-logFile", L});
    // The daemon binds its port before it rotates, and the old current log is there before it too.
    EXPECT_TRUE(Eventually([&] { return readWholeFile(L2) == "one\n" && fs::exists(L1) && readWholeFile(L1).empty(); }))
        << readWholeFile(L2) << readWholeFile(L1);
    // Without messages and without -ipcDebug a normal run says nothing on either stream.
    ProgramResult r = stop();
    EXPECT_EQ("", r.err);
    EXPECT_EQ("", r.out);
}

TEST_F(AlertdTest, AMissingCurrentLogIsNoError) {
    start({"-logFile", L});
    EXPECT_TRUE(fs::is_regular_file(L1));
    EXPECT_FALSE(fs::exists(L2));
    // Uses SIGINT where the other tests use SIGTERM, so both stop signals are covered.
    stop(SIGINT);
}

// The folder of the log path does not exist, so the open fails with the system's reason. The start
// ends with 255, but the command is still run once.
TEST_F(AlertdTest, ALogThatCannotBeOpenedIsReportedAndRunsTheCommand) {
    const std::string path = dir.file("missing/L");
    ProgramResult r = RunProgram(spec({"-logFile", path, "-error", kSpy}));
    const std::string line = "CRITICAL ZRAlertDaemon: Cannot open ZRAlert Log file " + path + "1: No such file or directory";
    EXPECT_EQ(255, r.exitStatus);
    EXPECT_EQ(line + "\n", r.err);
    std::vector<SpyRun> runs = SpyRuns(spyLog);
    ASSERT_EQ(1u, runs.size());
    ASSERT_EQ(1u, runs[0].args.size());
    // The command gets the same line as standard error, without the line feed and with the one
    // blank that follows each message text.
    EXPECT_EQ(line + " ", runs[0].args[0]);
}

// The port is bound before any log file is touched: a start that fails there renames, truncates and
// creates nothing, and says which port and why.
TEST_F(AlertdTest, ServerFailuresTouchNoLogFile) {
    const std::string line = "CRITICAL ZRAlertDaemon: could not initialize server on service ZRAlert: ";
    std::ofstream(L1) << "old current\n";
    // A listening socket of the test holds the port, so the daemon's own bind fails with "Address
    // already in use".
    int taken = ListenLoopback(port);
    ASSERT_GE(taken, 0);
    ProgramResult r = RunProgram(spec({"-logFile", L}));
    close(taken);
    EXPECT_EQ(255, r.exitStatus);
    EXPECT_EQ(line + "port " + std::to_string(port) + ": Address already in use\n", r.err);
    EXPECT_EQ("old current\n", readWholeFile(L1));
    EXPECT_FALSE(fs::exists(L2));
    // The values lie outside 1 to 65535 or are no number. The message quotes the value, which
    // shows that the entry added here, not the port from spec, was the one in force.
    for (const char* value : {"0", "70000", "99999", "x", ""}) {
        SCOPED_TRACE(value);
        ProgramSpec s = spec({"-logFile", L});
        s.env.push_back({"ZRALERT_PORT", std::string(value)});
        r = RunProgram(s);
        EXPECT_EQ(255, r.exitStatus);
        EXPECT_EQ(line + "ZRALERT_PORT \"" + value + "\" is not a port from 1 to 65535\n", r.err);
        EXPECT_EQ("old current\n", readWholeFile(L1));
        EXPECT_FALSE(fs::exists(L2));
        EXPECT_FALSE(fs::exists(dir.file("1")));
        EXPECT_FALSE(fs::exists(dir.file(" \t 1")));
    }
}

// A second daemon started on the port of a running one leaves the running one's log alone: every
// message sent before and after the failed start stays where the running daemon put it.
TEST_F(AlertdTest, ASecondDaemonOnTheSamePortLosesNoMessageOfTheFirst) {
    // Both daemons get the same log path. If the second one rotated before it failed, "m1" would
    // move to path2 and the first daemon would go on writing to a renamed file.
    start({"-logFile", L, "-logSize", "2"});
    SendAndClose(port, Frame("m1"));
    expectLog("m1\n");
    ProgramResult second = RunProgram(spec({"-logFile", L, "-logSize", "2"}));
    EXPECT_EQ(255, second.exitStatus);
    EXPECT_NE(std::string::npos, second.err.find("port " + std::to_string(port) + ": Address already in use"))
        << second.err;
    EXPECT_EQ("m1\n", readWholeFile(L1));
    EXPECT_FALSE(fs::exists(L2));
    // The second message fills the file, which the running daemon then rotates.
    SendAndClose(port, Frame("m2"));
    // "m2" is the second message of a log of two, so the rotation follows it at once: both lines
    // are in path2 and path1 starts empty for "m3".
    expectLog("m1\nm2\n", L2);
    SendAndClose(port, Frame("m3"));
    expectLog("m3\n");
    EXPECT_EQ("m1\nm2\n", readWholeFile(L2));
    stop();
}

TEST_F(AlertdTest, ABadDeadlineIsRefusedBeforeAnyLogFileIsTouched) {
    const std::string line =
        "CRITICAL ZRAlertDaemon: ZRALERT_DEADLINE must be a number of seconds from 1 to 3600\n";
    std::ofstream(L1) << "old current\n";
    // 0 and 3601 are the nearest values outside the range, "2s" is a number with something behind
    // it, and 99999999999 does not fit 32 bits.
    for (const char* value : {"0", "3601", "-1", "x", "", "2s", "99999999999"}) {
        SCOPED_TRACE(value);
        ProgramSpec s = spec({"-logFile", L});
        s.env.push_back({"ZRALERT_DEADLINE", std::string(value)});
        // A daemon that accepted the value would simply run on, so this run gets a shorter limit
        // than the 120 seconds of spec.
        s.deadline = 20s;
        ProgramResult r = RunProgram(s);
        EXPECT_EQ(255, r.exitStatus);
        EXPECT_EQ(line, r.err);
        EXPECT_EQ("old current\n", readWholeFile(L1));
        EXPECT_FALSE(fs::exists(L2));
        EXPECT_FALSE(fs::exists(dir.file("1")));
        EXPECT_FALSE(fs::exists(dir.file(" \t 1")));
    }
}

TEST_F(AlertdTest, AFailedStandardInitialisationExitsWithItsCodeBeforeBinding) {
    const std::string file = dir.write("plain", "x");
    ProgramSpec s = spec({"-logFile", L});
    // The log directory would lie below a plain file. Such a path can be neither created nor
    // opened, whatever the user's rights.
    s.env.push_back({"QORV_LOG_DIR", file + "/sub"});
    ProgramResult r = RunProgram(s);
    EXPECT_EQ(73, r.exitStatus);
    EXPECT_NE(std::string::npos, r.err.find("cannot open the message log file")) << r.err;
    EXPECT_FALSE(fs::exists(L1));
    // The port can be listened on afterwards, so the failed start has left nothing holding it.
    int fd = ListenLoopback(port);
    EXPECT_GE(fd, 0);
    close(fd);
}

TEST_F(AlertdTest, HelpAndVersionGoToStandardOutputAndTouchNothing) {
    ProgramResult help = RunProgram(spec({"--help"}));
    EXPECT_EQ(0, help.exitStatus);
    EXPECT_EQ("", help.err);
    // Looks for names, limits and exit codes rather than the full text, so the help can be
    // reworded as long as these stay in it.
    for (const char* text : {"-logFile", "-logSize", "-error", "-ipcDebug", "-help", "4-byte length", "2048",
                             "CRIT|", "no shell", "ZRALERT_PORT", "ZRALERT_DEADLINE", "QORV_LOG_DIR", "127.0.0.1", "47221", "SIGTERM",
                             "Exit status:", "255", "73", "78", "path2", "not a record boundary"}) {
        EXPECT_NE(std::string::npos, help.out.find(text)) << text;
    }
    ProgramResult version = RunProgram(spec({"--version"}));
    EXPECT_EQ(0, version.exitStatus);
    EXPECT_EQ("", version.err);
    // rfind from position 0 tests for a prefix: only the start of the banner is fixed, along with
    // its number of lines.
    ASSERT_EQ(0u, version.out.rfind("Alertd (VELDRA) 5.6\nVELDRA 5.6", 0)) << version.out;
    EXPECT_EQ(2, std::count(version.out.begin(), version.out.end(), '\n'));
    // The folder is the working directory too, so this covers log files and anything else created
    // under a relative name.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    int fd = ListenLoopback(port);
    EXPECT_GE(fd, 0);
    close(fd);
}

// A rename acts on the link itself. The link ends up at path2, path1 is a fresh regular file, and
// the target keeps its content even after a message is logged.
TEST_F(AlertdTest, ALinkAtTheCurrentLogIsMovedNeverFollowed) {
    const std::string target = dir.write("target", "keep\n");
    fs::create_symlink(target, L1);
    start({"-logFile", L});
    EXPECT_TRUE(fs::is_symlink(L2));
    EXPECT_FALSE(fs::is_symlink(L1));
    EXPECT_TRUE(fs::is_regular_file(L1));
    SendAndClose(port, Frame("hello"));
    expectLog("hello\n");
    EXPECT_EQ("keep\n", readWholeFile(target));
    stop();
}

TEST_F(AlertdTest, ALinkThatCannotBeMovedIsRefused) {
    const std::string target = dir.write("target", "keep\n");
    fs::create_symlink(target, L1);
    // A directory that is not empty cannot be replaced by a rename, so the link stays at path1.
    // The open then fails with the error the system gives when a link may not be followed.
    fs::create_directories(L2 + "/full");
    ProgramResult r = RunProgram(spec({"-logFile", L, "-error", kSpy}));
    EXPECT_EQ(255, r.exitStatus);
    EXPECT_EQ("CRITICAL ZRAlertDaemon: Cannot open ZRAlert Log file " + L1 + ": Too many levels of symbolic links\n", r.err);
    EXPECT_EQ(1u, SpyRuns(spyLog).size());
    EXPECT_EQ("keep\n", readWholeFile(target));
    EXPECT_TRUE(fs::is_symlink(L1));
}

TEST_F(AlertdTest, ProtocolLoggingAndTheCommand) {
    start({"-logFile", L, "-error", kSpy, "-ipcDebug"});
    // 5 + 2039 bytes of text and the 4 of the length word make 2048, the largest message accepted.
    // The row "too long" announces one byte more.
    const std::string longText = "CRIT|" + std::string(2039, 'x');
    // A shell would create the file X in the working directory; the check after the runs shows
    // that it is not there.
    const std::string hostile = "CRIT|$(touch X); | ` && > *";
    // The log and the command see different texts. "CRIT|a\nb" is logged whole but handed on as
    // "CRIT|a ", cut at the line feed with a blank added. In the row "nul" the length is 4 + 7 =
    // 11, yet the logged text ends before the zero byte.
    struct Row {
        const char* name;
        std::string bytes;
        std::string logged;
        std::vector<std::string> spy;  // the argument of each run
        bool closedByDaemon;
    } rows[] = {
        {"bare critical", Frame("CRIT|"), "CRIT|\n", {"CRIT| "}, false},
        {"critical later", Frame("INFO|CRIT|x"), "INFO|CRIT|x\n", {}, false},
        {"line feed", Frame("CRIT|a\nb"), "CRIT|a\nb\n", {"CRIT|a "}, false},
        {"quote", Frame("CRIT|it's"), "CRIT|it's\n", {"CRIT|it "}, false},
        {"nul", Word(11) + std::string("abc\0def", 7), "abc\n", {}, false},
        {"empty", Word(4), "\n", {}, false},
        {"largest", Frame(longText), longText + "\n", {longText + " "}, false},
        {"too long", Word(2049) + "CRIT|x", kNonAlert + "\n", {}, true},
        {"three in one send", Frame("m1") + Frame("m2") + Frame("m3"), "m1\nm2\nm3\n", {}, false},
        {"shell text", Frame(hostile), hostile + "\n", {hostile + " "}, false},
    };
    // The expected log grows from row to row, since the default size of 10000 messages is not
    // reached. Each comparison thus also covers all earlier rows.
    std::string log;
    std::vector<std::string> spy;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, row.bytes));
        log += row.logged;
        expectLog(log);
        // The read blocks until the daemon closes. Both 0 and -1 are accepted, because closing a
        // socket with unread bytes can reset the connection instead of ending it in order.
        if (row.closedByDaemon) {
            char b;
            EXPECT_LE(read(fd, &b, 1), 0);
        }
        close(fd);
        spy.insert(spy.end(), row.spy.begin(), row.spy.end());
    }
    // Once this is logged the last command has ended, and the daemon reads each piece as it comes.
    SendAndClose(port, Frame("idle"));
    log += "idle\n";
    expectLog(log);
    // One message in three pieces: the first holds the length word.
    int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    const std::string whole = Frame("one-two-three");
    // The frame has 4 + 13 = 17 bytes and goes out as 8, 4 and 5. The length word and "one-" come
    // first, then "two-", then "three".
    ASSERT_TRUE(SendAll(fd, whole.substr(0, 8)));
    // Without this wait the pieces could be joined on the way and read at once, and the chunk
    // sizes checked at the end would differ.
    ASSERT_TRUE(Eventually([&] { return DaemonHasRead(port, fd); }));
    ASSERT_TRUE(SendAll(fd, whole.substr(8, 4)));
    ASSERT_TRUE(Eventually([&] { return DaemonHasRead(port, fd); }));
    ASSERT_TRUE(SendAll(fd, whole.substr(12)));
    log += "one-two-three\n";
    expectLog(log);
    close(fd);

    std::vector<SpyRun> runs = SpyRuns(spyLog);
    ASSERT_EQ(spy.size(), runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(std::vector<std::string>{spy[i]}, runs[i].args);
        // The command inherits only the three standard descriptors, neither the log file nor a
        // client's connection, and its input is at its end.
        EXPECT_EQ("fds=0,1,2", runs[i].fds);
        EXPECT_EQ("stdin=eof", runs[i].input);
    }
    EXPECT_FALSE(fs::exists(dir.file("X")));
    ProgramResult r = stop();
    std::istringstream out(r.out);
    std::string line;
    std::vector<std::string> sizes;
    while (std::getline(out, line)) sizes.push_back(line.substr(0, line.find(" bytes received message on socket ")));
    // Only a further chunk of a message prints a line, so the three-piece message gives 4 and 5,
    // and the messages that arrived whole give nothing. A line without the expected wording would
    // stay uncut and fail here.
    EXPECT_EQ((std::vector<std::string>{"4", "5"}), sizes) << r.out;
}

// The rotation follows the second message itself and does not wait for a third, so path2 holds
// both lines while path1 is still empty.
TEST_F(AlertdTest, RotationAfterTheLogSizeMessages) {
    start({"-logFile", L, "-logSize", "2"});
    SendAndClose(port, Frame("first"));
    expectLog("first\n");
    SendAndClose(port, Frame("second"));
    expectLog("first\nsecond\n", L2);
    // The new current log follows the rename by a moment.
    EXPECT_TRUE(Eventually([&] { return fs::exists(L1); }));
    EXPECT_EQ("", readWholeFile(L1));
    SendAndClose(port, Frame("third"));
    expectLog("third\n");
    stop();
}

TEST_F(AlertdTest, WithoutACommandCriticalTextsAreOnlyLogged) {
    start({"-logFile", L});
    SendAndClose(port, Frame("CRIT|alone"));
    expectLog("CRIT|alone\n");
    stop();
    // The spy creates this file when it runs, so its absence shows that no command was started.
    EXPECT_FALSE(fs::exists(spyLog));
}

// The quoted part "b c" stays one word, and the message text comes after all the words. Once
// "after" is in the log, the command for the message before it has ended, so the spy's record can
// be read.
TEST_F(AlertdTest, CommandWordsComeBeforeTheText) {
    start({"-logFile", L, "-error", kSpy + " a \"b c\" d"});
    SendAndClose(port, Frame("CRIT|w"));
    SendAndClose(port, Frame("after"));
    expectLog("CRIT|w\nafter\n");
    std::vector<SpyRun> runs = SpyRuns(spyLog);
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ((std::vector<std::string>{"a", "b c", "d", "CRIT|w "}), runs[0].args);
    stop();
}

TEST_F(AlertdTest, MessagesDuringACommandFollowInOrder) {
    // The spy takes a second per run. The first text is logged before its command starts, so the
    // two messages below are sent while the command is still running and must wait their turn.
    start({"-logFile", L, "-error", kSpy}, 0, {{"ALERTSPY_SLEEP_MS", "1000"}});
    SendAndClose(port, Frame("CRIT|first"));
    expectLog("CRIT|first\n");
    SendAndClose(port, Frame("b1"));
    SendAndClose(port, Frame("c1"));
    expectLog("CRIT|first\nb1\nc1\n");
    EXPECT_EQ(1u, SpyRuns(spyLog).size());
    stop();
}

TEST_F(AlertdTest, MalformedInputIsRefusedAndTheConnectionClosed) {
    start({"-logFile", L, "-error", kSpy});
    // Taken while no client is connected, to be compared with the count after all the refused
    // connections.
    const int baseline = DescriptorCount(daemon->pid());
    struct Case {
        const char* name;
        std::string bytes;
        // A bad length word is recognised from its four bytes, so the daemon closes by itself. A
        // message that is merely short can only be told from a slow one when the client closes, so
        // those cases do not wait.
        bool hold;  // wait for the daemon to close
        bool refused;
    } cases[] = {
        {"length 0", Word(0), true, true},
        {"length 3", Word(3), true, true},
        {"length -1", Word(-1), true, true},
        {"length INT32_MIN", Word(INT32_MIN), true, true},
        {"length 2049", Word(2049), true, true},
        {"length INT32_MAX", Word(INT32_MAX), true, true},
        {"half a length word", Word(100).substr(0, 2), false, true},
        {"10 of 100 bytes", Word(100) + "CRIT|12345", false, true},
        {"nothing", "", false, false},
    };
    std::string log;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, c.bytes));
        if (c.hold) {
            char b;
            EXPECT_LE(read(fd, &b, 1), 0);
        }
        close(fd);
        // A valid message follows each case. It shows that the daemon still serves, and its line
        // marks the point by which the refusal must have been logged, or, after an empty
        // connection, that nothing was.
        const std::string good = "good " + std::to_string(++n);
        SendAndClose(port, Frame(good));
        if (c.refused) log += kNonAlert + "\n";
        log += good + "\n";
        expectLog(log);
    }
    // One of the cut-off texts begins with "CRIT|". An incomplete message must not start the
    // command.
    EXPECT_FALSE(fs::exists(spyLog));
    EXPECT_TRUE(Eventually([&] { return DescriptorCount(daemon->pid()) <= baseline; }));
    stop();
}

// 100 clients send 20 messages each, 2000 in all. With a log size of 1500 there is exactly one
// rotation, which leaves 1500 lines in path2 and 500 in path1.
TEST_F(AlertdTest, ManyClientsKeepTheirOrderAcrossARotation) {
    start({"-logFile", L, "-logSize", "1500", "-error", kSpy});
    constexpr int kClients = 100;
    constexpr int kEach = 20;
    std::vector<int> fds;
    for (int c = 0; c < kClients; ++c) {
        fds.push_back(ConnectLoopback(port));
        ASSERT_GE(fds.back(), 0);
    }
    for (int i = 0; i < kEach; ++i) {
        for (int c = 0; c < kClients; ++c) {
            // Rounds 0, 4, 8, 12 and 16 are critical, 5 for each client, which makes the 500
            // command runs expected at the end. A text such as "CRIT|7/12" names the client and
            // the round.
            std::string text = (i % 4 == 0 ? "CRIT|" : "INFO|") + std::to_string(c) + "/" + std::to_string(i);
            ASSERT_TRUE(SendAll(fds[static_cast<size_t>(c)], Frame(text)));
        }
    }
    for (int fd : fds) close(fd);
    ASSERT_TRUE(Eventually([&] { return Lines(L2).size() == 1500 && Lines(L1).size() == 500; }, 300s))
        << Lines(L2).size() << " " << Lines(L1).size();
    std::vector<std::string> all = Lines(L2);
    for (const auto& l : Lines(L1)) all.push_back(l);
    // Holds the round each client's next line must have. Order is demanded within one connection
    // only; lines of different clients may mix. Reading path2 before path1 carries the check
    // across the rotation.
    std::vector<int> next(kClients, 0);
    for (const auto& l : all) {
        // Skips the five characters of "CRIT|" or "INFO|"; the conversion stops at the slash.
        int c = std::stoi(l.substr(5));
        int i = std::stoi(l.substr(l.find('/') + 1));
        EXPECT_EQ(next[static_cast<size_t>(c)], i) << l;
        next[static_cast<size_t>(c)] = i + 1;
    }
    EXPECT_TRUE(Eventually([&] { return SpyRuns(spyLog).size() >= 500; }, 300s));
    stop();
    // Counted again after the stop, when no further run can start, so that surplus runs would show
    // as well.
    EXPECT_EQ(500u, SpyRuns(spyLog).size());
}

TEST_F(AlertdTest, TheConnectionCapBoundsDescriptors) {
    start({"-logFile", L}, 160);
    // The daemon may hold a short-lived descriptor of its own at this moment; what counts is that the
    // crowd leaves none behind.
    const int baseline = DescriptorCount(daemon->pid());
    std::vector<int> fds;
    for (int c = 0; c < 160; ++c) {
        int fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        // Half a length word puts each connection inside a message. It is then not idle, so none
        // of them is closed to make room for another.
        ASSERT_TRUE(SendAll(fd, Word(100).substr(0, 2)));
        fds.push_back(fd);
    }
    // One listening socket and 128 connections. The other 32 clients have connected as far as the
    // system is concerned but wait in the listen queue until the daemon has a place for them.
    ASSERT_TRUE(Eventually([&] { return SocketCount(daemon->pid()) == 1 + 128; }));
    // A second look after a pause shows that the count stays at the cap and was not just passing
    // it.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(1 + 128, SocketCount(daemon->pid()));
    for (int fd : fds) close(fd);
    // Every one of the 160 broken messages gives one line, including those of the clients that had
    // to wait for a place.
    ASSERT_TRUE(Eventually([&] { return Lines(L1).size() == 160; }));
    for (const auto& l : Lines(L1)) EXPECT_EQ(kNonAlert, l);
    EXPECT_TRUE(Eventually([&] { return DescriptorCount(daemon->pid()) <= baseline; }))
        << DescriptorCount(daemon->pid()) << " descriptors, " << baseline << " before the crowd";
    SendAndClose(port, Frame("after the crowd"));
    ASSERT_TRUE(Eventually([&] { return Lines(L1).size() == 161; }));
    EXPECT_EQ("after the crowd", Lines(L1).back());
    stop();
}

// Sets the flag and joins the thread however the test ends.
struct JoinOnExit {
    // An ASSERT that fails returns from the test at once, and destroying a thread that was not
    // joined ends the whole program. Declare it after the flag and the thread, so that it is
    // destroyed before them.
    std::atomic<bool>& done;
    std::thread& thread;
    ~JoinOnExit() {
        done = true;
        if (thread.joinable()) thread.join();
    }
};

size_t CountLines(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

TEST_F(AlertdTest, IdleAndTricklingClientsCannotSilenceTheDaemon) {
    // A descriptor limit of 40 leaves room for 8 connections.
    start({"-logFile", L, "-error", kSpy}, 40, {{"ZRALERT_DEADLINE", "3"}});
    std::vector<int> silent;
    std::vector<int> tricklers;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(ConnectLoopback(port));
        ASSERT_GE(silent.back(), 0);
    }
    for (int i = 0; i < 4; ++i) {
        tricklers.push_back(ConnectLoopback(port));
        ASSERT_GE(tricklers.back(), 0);
    }
    ASSERT_TRUE(Eventually([&] { return SocketCount(daemon->pid()) == 1 + 8; }));
    // One byte of a long message to each trickler every 500 ms: each comes well inside the deadline.
    const std::string trickled = Frame("INFO|" + std::string(100, 't'));
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread trickle([&] {
        for (size_t next = 0; !done && next < trickled.size(); ++next) {
            for (int fd : tricklers) SendAll(fd, trickled.substr(next, 1));  // fails once the daemon closed it
            ++rounds;
            // The half second is slept in ten parts, so the thread notices the flag within about
            // 50 ms and the join is short.
            for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(50ms);
        }
    });
    JoinOnExit join{done, trickle};
    ASSERT_TRUE(Eventually([&] {
        // Before the first round nothing has been sent, and an empty queue would wrongly look like
        // a byte already read. Once each trickler's byte has been read it is inside a message,
        // which leaves only the silent clients to be closed for a newcomer.
        if (rounds < 1) return false;
        for (int fd : tricklers) {
            if (!DaemonHasRead(port, fd)) return false;
        }
        return true;
    }));

    // All 8 taken, 4 idle and 4 inside a message: a ninth client is still heard.
    SendAndClose(port, Frame("CRIT|real alert"));
    // A text is logged before its command runs, so once the spy has recorded the run the line can
    // be looked for in the log without another wait.
    ASSERT_TRUE(Eventually([&] { return !SpyRuns(spyLog).empty(); }));
    std::vector<SpyRun> runs = SpyRuns(spyLog);
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ(std::vector<std::string>{"CRIT|real alert "}, runs[0].args);
    EXPECT_EQ(1u, CountLines(Lines(L1), "CRIT|real alert"));

    // The trickled messages end at the deadline from their first byte, each said once.
    ASSERT_TRUE(Eventually([&] { return CountLines(Lines(L1), kNonAlert) == 4; }));
    done = true;
    trickle.join();
    SendAndClose(port, Frame("end"));
    ASSERT_TRUE(Eventually([&] { return !Lines(L1).empty() && Lines(L1).back() == "end"; }));
    const std::vector<std::string> lines = Lines(L1);
    // One line for the closed idle connection, one alert, four refusals and "end" make seven; an
    // extra refusal or a second closing would show here.
    EXPECT_EQ(7u, lines.size()) << readWholeFile(L1);
    EXPECT_EQ(1u, CountLines(lines, kEvicted));
    EXPECT_EQ(4u, CountLines(lines, kNonAlert));
    // The idle one that made room was the daemon's to close; the other three are still open.
    int closed = 0;
    for (int fd : silent) {
        char b;
        // recv gives 0 only when the daemon has closed its end. On an open connection without data
        // MSG_DONTWAIT makes it return -1 instead of blocking.
        closed += recv(fd, &b, 1, MSG_DONTWAIT) == 0;
    }
    EXPECT_EQ(1, closed);
    for (int fd : silent) close(fd);
    for (int fd : tricklers) close(fd);
    stop();
    EXPECT_EQ(1u, SpyRuns(spyLog).size());
}

// The first two lines take 2002 bytes each, 4004 together. The third needs 201 more, which would
// make 4205, so only 92 bytes of it still fit below the limit of 4096.
TEST_F(AlertdTest, AFailedLogWriteIsSaidOnceOnStandardErrorAndToTheCommand) {
    // Log files of at most 4096 bytes: the third message crosses the limit.
    start({"-logFile", L, "-logSize", "4", "-error", kSpy}, 0, {}, 4096);
    const std::string first = "A" + std::string(2000, 'a');
    const std::string second = "B" + std::string(2000, 'b');
    const std::string third = "CRIT|" + std::string(195, 'c');
    SendAndClose(port, Frame(first));
    SendAndClose(port, Frame(second));
    expectLog(first + "\n" + second + "\n");
    SendAndClose(port, Frame(third));
    SendAndClose(port, Frame("CRIT|again"));
    const std::string said = "CRITICAL ZRAlertDaemon: Cannot write ZRAlert Log file " + L1 + ": File too large";
    // Three runs for two critical messages: one reports the failed write, and each message still
    // gets its own although its line could not be written in full.
    ASSERT_TRUE(Eventually([&] { return SpyRuns(spyLog).size() == 3; })) << daemon->errorSoFar();
    std::vector<SpyRun> runs = SpyRuns(spyLog);
    // The failure is reported while the third message is being logged, so its run comes before the
    // one for that message's own text.
    EXPECT_EQ(std::vector<std::string>{said + " "}, runs[0].args);
    EXPECT_EQ(std::vector<std::string>{third + " "}, runs[1].args);
    EXPECT_EQ(std::vector<std::string>{"CRIT|again "}, runs[2].args);
    // The fourth message rotated the log: the new file takes lines again.
    SendAndClose(port, Frame("after the rotation"));
    expectLog("after the rotation\n");
    // The part of the third line that still fitted was written, which fills the file to the limit
    // exactly. Messages whose write failed count towards the log size too, so the fourth one
    // brought the rotation.
    EXPECT_EQ(4096u, fs::file_size(L2));
    ProgramResult r = stop();
    // The fourth message's write failed as well, but no write had succeeded in between, so the
    // line appears just once.
    EXPECT_EQ(said + "\n", r.err);
    EXPECT_EQ(3u, SpyRuns(spyLog).size());
}

}  // namespace
