/*
 * Splits a command line into words and runs a program from such words, waiting for its end with an
 * optional time limit. The child leads its own process group, so a timeout can stop it together
 * with the descendants still in that group. ZRRunChild returns the exit code, or -1 when the child
 * could not start, ran out of time or was ended by a signal.
 */
#include "pvx26tools/zrchildproc.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "pvx26tools/zrsystemerror.h"

extern char** environ;

namespace {

constexpr const char* kSource = "zrchildproc";

// Quotes are dropped and only switch whether blanks separate, so a"b c"d becomes the single word
// "ab cd". There is no escape character. An empty pair of quotes gives an empty word, allowed for
// arguments but not for the program.
bool SplitInto(const char* value, std::vector<std::string>& words, std::string& reason) {
    words.clear();
    const char* p = value != nullptr ? value : "";
    while (true) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0') break;
        std::string word;
        bool quoted = false;
        while (*p != '\0' && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '"') {
                quoted = !quoted;
            } else {
                word += *p;
            }
            ++p;
        }
        if (quoted) {
            reason = "unterminated quote";
            return false;
        }
        if (words.empty() && word.empty()) {
            reason = "empty program word";
            return false;
        }
        words.push_back(std::move(word));
    }
    return true;
}

void LogFailure(int err, const char* function, const std::string& text) {
    ZRSystemError e;
    e.setErrnoValue(err);
    e.logMessage(kSource, function, text.c_str());
}

// Waits for the child at most the given milliseconds (negative: without limit). True once reaped.
bool WaitFor(pid_t pid, int pidfd, long milliseconds, int& status) {
    // The steady clock keeps the limit independent of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    while (true) {
        pid_t r = waitpid(pid, &status, milliseconds < 0 ? 0 : WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return true;  // nothing left to wait for
        if (r < 0) continue;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        if (pidfd >= 0) {
            // A pidfd becomes readable when the process ends, so this wakes at once; the next
            // round reaps it. Without a pidfd the loop checks at least every 20 ms.
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 20 ? left : 20));
        }
    }
}

}  // namespace

bool ZRSplitCommand(const char* value, std::vector<std::string>& words, std::string* reason) {
    std::string why;
    bool ok = SplitInto(value, words, why);
    if (!ok) {
        words.clear();
        if (reason != nullptr) *reason = why;
    }
    return ok;
}

void ZRInitChildSpawnAttr(posix_spawnattr_t& attr) {
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The signal mask and ignored signals survive an exec. Without this reset, a caller that
    // blocks or ignores SIGTERM would pass that on to the child.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Group 0 means a new group whose id is the child's pid, which the kill(-pid, ...) calls in
    // ZRRunChild depend on.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
}

int ZRRunChild(const std::vector<std::string>& words, const std::vector<std::string>& extra, int limitSeconds) {
    if (words.empty() || words[0].empty()) return -1;
    std::vector<char*> argv;
    // The array only borrows the strings, so both vectors must stay unchanged until the spawn is
    // done.
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    for (const auto& w : extra) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty for the child, while output and error stay those of the caller.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    ZRInitChildSpawnAttr(attr);

    pid_t pid = -1;
    // A program word with a slash is used as a path, any other is looked up through PATH.
    const bool direct = words[0].find('/') != std::string::npos;
    int rc = direct ? posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ)
                    : posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // posix_spawn returns its error number instead of setting errno, so rc is what gets
        // logged.
        LogFailure(rc, "posix_spawn", "cannot start " + words[0]);
        return -1;
    }

    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    bool timedOut = false;
    // A limit of zero or less waits without end.
    if (!WaitFor(pid, pidfd, limitSeconds > 0 ? limitSeconds * 1000L : -1, status)) {
        timedOut = true;
        kill(-pid, SIGTERM);
        // The leader gets 5 seconds after SIGTERM. If it ends in that time, the rest of the group
        // gets up to 250 checks of 20 ms, another 5 seconds.
        if (!WaitFor(pid, pidfd, 5000, status)) {
            kill(-pid, SIGKILL);
            WaitFor(pid, pidfd, -1, status);
        } else {
            // The leader is gone; members of its group that outlive SIGTERM get SIGKILL on time.
            for (int i = 0; i < 250 && kill(-pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            kill(-pid, SIGKILL);
        }
    }
    if (pidfd >= 0) close(pidfd);
    // A timeout gives -1 even if the child handled SIGTERM and exited with 0.
    if (timedOut) {
        LogFailure(ETIMEDOUT, "ZRRunChild", words[0] + " did not end in time and was stopped");
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}
