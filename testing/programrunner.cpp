/*
 * Starts programs with posix_spawn and collects their output and exit status in three ways: in one
 * blocking call, in the background with a reader thread, or on a pseudo-terminal. All three build
 * the child's environment alike and take one lock around the spawn. Ending a program means killing
 * its process group and then reaping the leader, and output counts as complete once the streams
 * are closed at the other side. The background and terminal variants remember whether the child
 * was reaped, so that its pid is not waited for twice.
 */
#include "testing/programrunner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "pvx26tools/zrchildproc.h"

extern char** environ;

namespace qorv::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Owns both ends of a pipe; -1 marks an end that is closed or handed over, so closing twice does
// no harm. Close-on-exec keeps the ends out of children that other threads start.
struct Pipe {
    int fd[2] = {-1, -1};
    bool open() { return pipe2(fd, O_CLOEXEC) == 0; }
    void closeEnd(int i) {
        if (fd[i] >= 0) ::close(fd[i]);
        fd[i] = -1;
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
};

// Merges the inherited variables with those of the spec, where an entry without a value removes
// the variable. Names keep the order in which they first appear: A=1, B=2 with B removed and C set
// to 3 gives A=1, C=3. Of a name inherited twice, the later value stays.
std::vector<std::string> BuildEnvironment(const ProgramSpec& spec) {
    std::map<std::string, std::string> vars;
    std::vector<std::string> order;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string s(*e);
        size_t eq = s.find('=');
        if (eq == std::string::npos) continue;
        std::string name = s.substr(0, eq);
        if (!vars.count(name)) order.push_back(name);
        vars[name] = s.substr(eq + 1);
    }
    for (const auto& [name, value] : spec.env) {
        if (value) {
            if (!vars.count(name)) order.push_back(name);
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& name : order) {
        auto it = vars.find(name);
        if (it != vars.end()) out.push_back(name + "=" + it->second);
    }
    return out;
}

// The descriptor and file size limits are set for the child alone: the spawning thread lowers its own
// soft limits around the spawn under a lock, and no other thread of a test spawns meanwhile.
std::mutex g_spawnLock;

// Starts the program with the three descriptors as its standard streams and returns its pid, or -1
// with the reason in error. The descriptors stay the caller's to close. The pointer arrays refer
// into env, arg0 and args, which must stay unchanged until the spawn returns.
pid_t Spawn(const ProgramSpec& spec, int in, int out, int err, std::string& error) {
    std::vector<std::string> env = BuildEnvironment(spec);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string arg0 = spec.argv0.value_or(spec.path);
    std::vector<char*> argv;
    argv.push_back(arg0.data());
    std::vector<std::string> args = spec.args;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());
    // The actions run in the order added: only after the copies sit at 0 to 2 may everything from
    // 3 up be closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    // Each later kill(-pid) needs the child to lead a process group numbered by its own pid.
    ZRInitChildSpawnAttr(attr);

    pid_t pid = -1;
    int rc;
    {
        std::lock_guard<std::mutex> lock(g_spawnLock);
        struct rlimit old {};
        getrlimit(RLIMIT_NOFILE, &old);
        if (spec.descriptorLimit != 0) {
            struct rlimit lower = old;
            // Only the soft limit goes down; the hard limit stays, so the old value can be put
            // back right after the spawn. A limit of 0 in the spec leaves the inherited one.
            lower.rlim_cur = spec.descriptorLimit;
            setrlimit(RLIMIT_NOFILE, &lower);
        }
        struct rlimit oldSize {};
        getrlimit(RLIMIT_FSIZE, &oldSize);
        if (spec.fileSizeLimit != 0) {
            struct rlimit lower = oldSize;
            lower.rlim_cur = spec.fileSizeLimit;
            setrlimit(RLIMIT_FSIZE, &lower);
        }
        rc = posix_spawn(&pid, spec.path.c_str(), &actions, &attr, argv.data(), envp.data());
        if (spec.fileSizeLimit != 0) setrlimit(RLIMIT_FSIZE, &oldSize);
        if (spec.descriptorLimit != 0) setrlimit(RLIMIT_NOFILE, &old);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so the text comes from rc and not from errno.
    if (rc != 0) {
        error = std::string("cannot start ") + spec.path + ": " + strerror(rc);
        return -1;
    }
    return pid;
}

// Turns a wait status into the result: exit code 3 gives exitStatus 3 and signal 0, death by
// SIGKILL gives exitStatus -1 and signal 9.
void Decode(int status, ProgramResult& r) {
    if (WIFEXITED(status)) {
        r.exitStatus = WEXITSTATUS(status);
        r.signal = 0;
    } else if (WIFSIGNALED(status)) {
        r.exitStatus = -1;
        r.signal = WTERMSIG(status);
    }
}

// Kills the group and reaps the leader.
void KillGroup(pid_t pid, int& status) {
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

// Feeds the input and drains both outputs in one poll loop, so that neither side can block for
// good on a full pipe. The loop ends when both outputs are closed or the deadline passes. A child
// left behind that holds a stream open also runs into the deadline; timedOut can then stand beside
// the ordinary exit status of a program that had already ended.
ProgramResult RunProgram(const ProgramSpec& spec) {
    ProgramResult r;
    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open()) {
        r.startError = "cannot make pipes";
        return r;
    }
    pid_t pid = Spawn(spec, in.fd[0], out.fd[1], err.fd[1], r.startError);
    // The parent must drop its copies of the child's ends: while it held a write end itself, the
    // reads would never see the end of the stream.
    in.closeEnd(0);
    out.closeEnd(1);
    err.closeEnd(1);
    if (pid < 0) return r;
    // A blocking write of a large input would wait until all of it fitted, while the child might
    // be waiting for its output to be read.
    fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
    // A child that never reads its input must not get SIGPIPE sent to us.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    if (spec.input.empty()) in.closeEnd(1);
    const auto end = Clock::now() + spec.deadline;
    char buf[65536];
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        // poll skips entries with a negative descriptor and leaves their revents at 0, so closed
        // ends can stay in the array.
        pollfd fds[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in.fd[1], POLLOUT, 0}};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) {
            r.timedOut = true;
            break;
        }
        int n = ::poll(fds, 3, static_cast<int>(left));
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not POLLIN alone: a hangup without data arrives as
            // POLLHUP, and the read then returns 0 and closes the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                (i == 0 ? out : err).closeEnd(0);
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            ssize_t put = ::write(in.fd[1], spec.input.data() + written, spec.input.size() - written);
            if (put > 0) written += static_cast<size_t>(put);
            // Closing after the last byte gives the child its end of input. A write error such as
            // EPIPE closes too, as the child no longer reads.
            if ((put < 0 && errno != EAGAIN && errno != EINTR) || written >= spec.input.size()) in.closeEnd(1);
        }
    }
    // A program that closed its outputs may still be reading; the end of input lets it finish.
    in.closeEnd(1);
    int status = 0;
    if (r.timedOut) {
        KillGroup(pid, status);
    } else {
        // Both streams ended; the program may still run (it closed them): wait for the rest of the time.
        while (true) {
            pid_t w = waitpid(pid, &status, WNOHANG);
            if (w == pid) break;
            if (w < 0 && errno != EINTR) break;
            if (Clock::now() >= end) {
                r.timedOut = true;
                KillGroup(pid, status);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    Decode(status, r);
    if (r.timedOut) kill(-pid, SIGKILL);  // anything of its group that is left
    return r;
}

// Collects both output streams on a thread of its own. The lock guards the two strings; the
// descriptors belong to the thread once it runs and are closed there.
struct BackgroundProgram::Reader {
    mutable std::mutex lock;
    std::string out;
    std::string err;
    std::thread thread;
    int outFd = -1;
    int errFd = -1;

    void loop() {
        char buf[65536];
        while (outFd >= 0 || errFd >= 0) {
            pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
            // No timeout: the loop lasts until both streams end, so whoever joins the thread must
            // first see to it that the holders of the write ends are gone.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
                if (got > 0) {
                    // Taken for the append only, not for the read, so a caller asking for the
                    // output so far does not wait on a silent program.
                    std::lock_guard<std::mutex> g(lock);
                    (i == 0 ? out : err).append(buf, static_cast<size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    int& fd = i == 0 ? outFd : errFd;
                    ::close(fd);
                    fd = -1;
                }
            }
        }
    }
};

namespace {

// Standard input of a background program: its input bytes in an anonymous file, read from the start
// (any amount, nothing to feed while it runs), else /dev/null.
int BackgroundInput(const std::string& input) {
    if (input.empty()) return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int fd = memfd_create("input", MFD_CLOEXEC);
    if (fd < 0) return -1;
    size_t written = 0;
    while (written < input.size()) {
        const ssize_t put = ::write(fd, input.data() + written, input.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            ::close(fd);
            return -1;
        }
        written += static_cast<size_t>(put);
    }
    // The child's copy shares this file offset; without the rewind it would start at the end and
    // read nothing.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Starts the program and then the reader. On failure no reader exists and m_result keeps the start
// error, which wait hands back.
BackgroundProgram::BackgroundProgram(const ProgramSpec& spec) {
    Pipe out, err;
    int in = BackgroundInput(spec.input);
    if (in < 0 || !out.open() || !err.open()) {
        if (in >= 0) ::close(in);
        m_result.startError = "cannot make pipes";
        return;
    }
    m_pid = Spawn(spec, in, out.fd[1], err.fd[1], m_result.startError);
    ::close(in);
    if (m_pid < 0) return;
    out.closeEnd(1);
    err.closeEnd(1);
    m_reader = new Reader;
    m_reader->outFd = out.fd[0];
    m_reader->errFd = err.fd[0];
    // The reader owns the read ends now; -1 keeps the Pipe destructors from closing them when the
    // constructor returns.
    out.fd[0] = err.fd[0] = -1;
    // Started last, because the loop uses the descriptors without the lock.
    m_reader->thread = std::thread([r = m_reader] { r->loop(); });
}

// The group is killed before the join, since the reader ends only when the write ends are closed.
BackgroundProgram::~BackgroundProgram() {
    if (m_pid > 0 && !m_reaped) {
        int status = 0;
        KillGroup(m_pid, status);
    } else if (m_pid > 0) {
        kill(-m_pid, SIGKILL);  // what may remain of its group
    }
    if (m_reader != nullptr) {
        if (m_reader->thread.joinable()) m_reader->thread.join();
        delete m_reader;
    }
}

// Reaches the program alone, not its group. Once it is reaped the number may belong to another
// process, so nothing is sent.
bool BackgroundProgram::signal(int number) const { return m_pid > 0 && !m_reaped && kill(m_pid, number) == 0; }

// Reaching the deadline does not stop the program: the caller gets a copy marked timedOut with the
// output so far and may call again. The status is checked before the clock, so a deadline of 0 is
// one plain check. After the reaping, further calls return the stored result.
ProgramResult BackgroundProgram::wait(std::chrono::milliseconds deadline) {
    if (m_pid <= 0) return m_result;
    if (!m_reaped) {
        const auto end = Clock::now() + deadline;
        int status = 0;
        while (true) {
            pid_t w = waitpid(m_pid, &status, WNOHANG);
            if (w == m_pid) {
                m_reaped = true;
                Decode(status, m_result);
                break;
            }
            if (w < 0 && errno != EINTR) break;
            if (Clock::now() >= end) {
                ProgramResult r = m_result;
                r.timedOut = true;
                r.out = outputSoFar();
                r.err = errorSoFar();
                return r;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The streams end once every holder closed them; a child the program left behind could
        // hold them open, so its group goes first.
        kill(-m_pid, SIGKILL);
        if (m_reader != nullptr && m_reader->thread.joinable()) m_reader->thread.join();
    }
    m_result.out = outputSoFar();
    m_result.err = errorSoFar();
    return m_result;
}

std::string BackgroundProgram::outputSoFar() const {
    if (m_reader == nullptr) return {};
    std::lock_guard<std::mutex> g(m_reader->lock);
    return m_reader->out;
}

std::string BackgroundProgram::errorSoFar() const {
    if (m_reader == nullptr) return {};
    std::lock_guard<std::mutex> g(m_reader->lock);
    return m_reader->err;
}

// Keeps the master side and gives the child the other side as all three standard streams. The
// input and the two limits of the spec are not used here; input goes through type.
TerminalProgram::TerminalProgram(const ProgramSpec& spec) {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slave[128] = {};
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
        ptsname_r(m_master, slave, sizeof slave) != 0) {
        m_result.startError = std::string("cannot make a pseudo-terminal: ") + strerror(errno);
        return;
    }
    std::vector<std::string> env = BuildEnvironment(spec);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = spec.argv0.value_or(spec.path);
    std::vector<std::string> args = spec.args;
    std::vector<char*> argv{arg0.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // A session of its own, so that opening the terminal makes it the controlling one; the session is
    // also the process group the destructor kills.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    // Ignored signals survive an exec, and RunProgram ignores SIGPIPE in this process, so each
    // signal is put back to its default for the child.
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, slave, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    int rc;
    {
        // No limit changes here, but without the lock the child could inherit one that Spawn has
        // lowered for a moment.
        std::lock_guard<std::mutex> lock(g_spawnLock);
        rc = posix_spawn(&pid, spec.path.c_str(), &actions, &attr, argv.data(), envp.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        m_result.startError = std::string("cannot start ") + spec.path + ": " + strerror(rc);
        return;
    }
    m_pid = pid;
}

TerminalProgram::~TerminalProgram() {
    if (m_pid > 0 && !m_reaped) {
        int status = 0;
        KillGroup(m_pid, status);
    } else if (m_pid > 0) {
        kill(-m_pid, SIGKILL);
    }
    if (m_master >= 0) ::close(m_master);
}

// Appends at most one read to m_shown. The return value tells whether the terminal can still be
// read, not whether something came: a timeout gives true.
bool TerminalProgram::readSome(std::chrono::milliseconds timeout) {
    if (m_master < 0) return false;
    pollfd fd{m_master, POLLIN, 0};
    // poll takes a negative timeout as no limit, hence the floor of 0.
    int n = ::poll(&fd, 1, static_cast<int>(std::max<int64_t>(0, timeout.count())));
    if (n <= 0) return n == 0 || errno == EINTR;
    char buf[4096];
    ssize_t got = ::read(m_master, buf, sizeof buf);
    if (got > 0) {
        m_shown.append(buf, static_cast<size_t>(got));
        return true;
    }
    // EIO: every holder of the terminal's other side has closed it.
    return got < 0 && (errno == EINTR || errno == EAGAIN);
}

// Searches everything shown since the start, so a text split over two reads is found, and one that
// appeared earlier, such as a repeated prompt, matches at once.
bool TerminalProgram::waitFor(const std::string& text, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (m_shown.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0 || !readSome(left)) return m_shown.find(text) != std::string::npos;
    }
    return true;
}

bool TerminalProgram::type(const std::string& bytes) {
    if (m_pid <= 0) return false;
    size_t done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        ssize_t put = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
        } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        }
    }
    return done == bytes.size();
}

// Uses the terminal's own end-of-file character, with Ctrl-D when that cannot be read or is
// disabled. In line mode it ends the input only at the start of a line; after a partial line it
// just hands over that part.
bool TerminalProgram::typeEndOfFile() {
    struct termios t {};
    char eof = '\x04';
    if (m_master >= 0 && tcgetattr(m_master, &t) == 0 && t.c_cc[VEOF] != 0) eof = static_cast<char>(t.c_cc[VEOF]);
    return type(std::string(1, eof));
}

// Unlike the background variant, this kills the program at the deadline. It goes on reading while
// it waits, since a program that filled the terminal's buffer would block and never exit.
ProgramResult TerminalProgram::wait(std::chrono::milliseconds deadline) {
    ProgramResult r = m_result;
    if (m_pid <= 0 || m_reaped) return r;
    const auto end = Clock::now() + deadline;
    int status = 0;
    while (!m_reaped) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            r.timedOut = true;
            KillGroup(m_pid, status);
            m_reaped = true;
            break;
        }
        const bool open = readSome(std::min(left, std::chrono::milliseconds(20)));
        pid_t w = waitpid(m_pid, &status, WNOHANG);
        if (w == m_pid) m_reaped = true;
        if (w < 0 && errno != EINTR) break;
        // With the terminal closed readSome returns at once; the pause keeps the loop from
        // spinning until the program exits.
        if (!open && !m_reaped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child the program left holding the terminal goes with its group; then what is still buffered.
    kill(-m_pid, SIGKILL);
    // Takes only what is there already, and the bound of 10000 reads of up to 4096 bytes ends the
    // loop even if output keeps coming.
    for (int i = 0; i < 10000; ++i) {
        pollfd fd{m_master, POLLIN, 0};
        if (m_master < 0 || ::poll(&fd, 1, 0) <= 0 || !readSome(std::chrono::milliseconds(0))) break;
    }
    Decode(status, r);
    r.out = m_shown;
    m_result = r;
    return r;
}

}  // namespace qorv::testing
