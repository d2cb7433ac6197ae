#include "pvx26tools/zrfilereplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string SystemText(int error) {
    char buffer[256];
    // The GNU variant answers a pointer that may or may not be the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? text : "unknown error";
}

const char* KindText(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory, not a regular file";
    if (S_ISCHR(mode)) return "a character device, not a regular file";
    if (S_ISBLK(mode)) return "a block device, not a regular file";
    if (S_ISFIFO(mode)) return "a pipe, not a regular file";
    if (S_ISSOCK(mode)) return "a socket, not a regular file";
    return "not a regular file";
}

// The directory part with its final "/", empty for a bare name.
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- new files the signals remove ----

// A fixed list, so that the handler reads nothing that is being allocated or freed. A slot is free (0),
// being filled (1) or holds a name (2).
constexpr int kSlots = 32;
struct Slot {
    std::atomic<int> state{0};
    char name[PATH_MAX];
};
Slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveNewFilesAndEnd(int signal) {
    const int saved = errno;
    for (Slot& slot : g_slots) {
        if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.name);
    }
    errno = saved;
    // The handler was reset to the default action on entry; the signal, blocked until the handler
    // returns, then ends the process as it would have without us.
    ::raise(signal);
}

// Installs the handler for the signals the program left at their default action: one it ignores
// (nohup) or handles itself keeps its own.
void InstallHandlers() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    for (int signal : kSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction remove {};
        remove.sa_handler = RemoveNewFilesAndEnd;
        sigemptyset(&remove.sa_mask);
        for (int other : kSignals) sigaddset(&remove.sa_mask, other);
        remove.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &remove, nullptr);
    }
}

// The slot that now holds the name (made absolute, since the handler cannot ask for the working
// directory), or -1 when the list is full or the name does not fit: such a file is then only removed
// by the next run.
int ListNewFile(const std::string& name) {
    std::string absolute = name;
    if (name.empty() || name[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return -1;
        absolute = std::string(cwd) + "/" + name;
    }
    if (absolute.size() >= PATH_MAX) return -1;
    InstallHandlers();
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (!g_slots[i].state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
        std::memcpy(g_slots[i].name, absolute.c_str(), absolute.size() + 1);
        g_slots[i].state.store(2, std::memory_order_release);
        return i;
    }
    return -1;
}

void UnlistNewFile(int& slot) {
    if (slot < 0) return;
    g_slots[slot].state.store(0, std::memory_order_release);
    slot = -1;
}

// ---- new files of ended runs ----

// The pid of a new-file name for `base` (".BASE.new<pid>-<n>"), or 0 when the name is no such file.
pid_t PidOfNewFile(const char* entry, const std::string& base) {
    const std::string prefix = "." + base + ".new";
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return 0;
    const char* p = entry + prefix.size();
    long long pid = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && p - digits < 10) pid = pid * 10 + (*p++ - '0');
    if (p == digits || *p != '-') return 0;
    const char* count = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == count || *p != '\0' || pid <= 0 || pid > INT_MAX) return 0;
    return static_cast<pid_t>(pid);
}

// Removes the new files for `path` that processes left which no longer exist: they hold the data of
// an export that was killed. A process that exists (also one of another user, which kill refuses with
// EPERM) keeps its file.
void RemoveNewFilesOfEndedRuns(const std::string& path) {
    const std::string directory = DirectoryOf(path);
    const std::string base = BaseOf(path);
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t pid = PidOfNewFile(entry->d_name, base);
        if (pid == 0 || pid == self) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// The file a regular target stands for: the target itself, or the file its symbolic links lead to.
std::string FileBehind(const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    char* resolved = ::realpath(target.c_str(), nullptr);
    if (resolved == nullptr) return target;
    std::string path(resolved);
    ::free(resolved);
    return path;
}

// Flushes a file or directory to the disk. 0, or the system's error number.
int FlushToDisk(const std::string& name, int flags) {
    const int fd = ::open(name.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = 0;
    if (::fsync(fd) != 0) error = errno;
    ::close(fd);
    return error;
}

// Gives the new file the owner, group and permission bits of the file it replaces, so that whoever
// could read the old file reads the new one. The owner and group are kept where the process may: a
// user who is not root keeps at least the group when it is one of theirs, else the new file is
// theirs. The bits come last, since a change of owner clears the set-id bits. 0, or the system's
// error number when the bits cannot be set.
int TakeOwnerAndMode(const std::string& name, const struct stat& old) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno : 0;
    if (error == 0 && (st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0 && st.st_gid != old.st_gid) {
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (error == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
    ::close(fd);
    return error;
}

}  // namespace

ZRFileTarget ZRExamineFileTarget(const std::string& path, std::string* reason) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return ZRFileTarget::Absent;
        if (reason != nullptr) *reason = SystemText(errno);
        return ZRFileTarget::Other;
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat to {};
        if (::stat(path.c_str(), &to) != 0) {
            if (reason != nullptr) *reason = "a link that leads to no file: " + SystemText(errno);
            return ZRFileTarget::Other;
        }
        st = to;
    }
    if (S_ISREG(st.st_mode)) return ZRFileTarget::Regular;
    if (reason != nullptr) *reason = KindText(st.st_mode);
    return ZRFileTarget::Other;
}

ZRFileReplacement::~ZRFileReplacement() { Discard(); }

int ZRFileReplacement::Begin(const std::string& target) {
    Discard();
    m_reason.clear();
    m_target = target;
    m_path = target;
    if (target.empty() || target.back() == '/') {
        m_reason = "no file name";
        return 0;
    }
    std::string reason;
    const ZRFileTarget kind = ZRExamineFileTarget(target, &reason);
    if (kind == ZRFileTarget::Other) {
        m_reason = reason;
        return 0;
    }
    m_path = FileBehind(target);
    RemoveNewFilesOfEndedRuns(m_path);
    // A file that replaces another is readable and writable by its owner alone while it is written,
    // so what it holds is never more exposed than the old file; Commit gives it the old file's bits.
    const bool keepMode = kind == ZRFileTarget::Regular;
    // A name of its own in the file's directory, so the rename never crosses file systems.
    static std::atomic<unsigned> counter{0};
    const std::string stem = DirectoryOf(m_path) + "." + BaseOf(m_path) + ".new" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = stem + std::to_string(counter.fetch_add(1));
        // Listed before it exists, so that no signal finds it made and not yet listed.
        m_slot = ListNewFile(name);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keepMode ? 0600 : 0666);
        if (fd < 0) UnlistNewFile(m_slot);
        if (fd >= 0) {
            // Exactly 0600 whatever the umask says.
            const bool modeSet = !keepMode || ::fchmod(fd, 0600) == 0;
            const int error = errno;
            ::close(fd);
            m_newName = name;
            if (!modeSet) {
                Discard();
                m_reason = SystemText(error);
                return 0;
            }
            return 1;
        }
        if (errno != EEXIST) {
            // The new file is made in the target's folder: a folder that takes no new file is the
            // cause, even when the target itself could be written.
            const std::string folder = DirectoryOf(target).empty() ? "." : DirectoryOf(target);
            m_reason = "no new file can be made in its folder \"" + folder + "\": " + SystemText(errno);
            return 0;
        }
    }
    m_reason = SystemText(EEXIST);
    return 0;
}

int ZRFileReplacement::Commit(int replace) {
    if (m_newName.empty()) {
        if (m_reason.empty()) m_reason = "no new file";
        return 0;
    }
    std::string reason;
    // The target may have changed since Begin: what is not a regular file is still never replaced.
    const ZRFileTarget now = ZRExamineFileTarget(m_target, &reason);
    if (now == ZRFileTarget::Other || (now == ZRFileTarget::Regular && replace == 0)) {
        m_reason = now == ZRFileTarget::Other ? reason : SystemText(EEXIST);
        Discard();
        return 0;
    }
    // Written to the disk before it takes the old file's place: a crash then leaves the old file or
    // the whole new one, never an empty file under the target's name.
    if (const int error = FlushToDisk(m_newName, O_RDONLY); error != 0) {
        m_reason = SystemText(error);
        Discard();
        return 0;
    }
    // The owner, group and bits the replaced file has now (also a read-only one's, which the writer
    // could not have written through).
    struct stat old {};
    if (now == ZRFileTarget::Regular && ::stat(m_path.c_str(), &old) == 0) {
        if (const int error = TakeOwnerAndMode(m_newName, old); error != 0) {
            m_reason = SystemText(error);
            Discard();
            return 0;
        }
    }
    int done = 0;
    if (replace != 0) {
        done = std::rename(m_newName.c_str(), m_path.c_str()) == 0 ? 1 : 0;
    } else {
        // Refused when the name exists: nothing that appeared meanwhile is replaced.
        done = ::renameat2(AT_FDCWD, m_newName.c_str(), AT_FDCWD, m_path.c_str(), RENAME_NOREPLACE) == 0 ? 1 : 0;
        if (done == 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without that rename: a hard link fails on an existing name just the same.
            done = ::link(m_newName.c_str(), m_path.c_str()) == 0 ? 1 : 0;
            if (done == 1) ::unlink(m_newName.c_str());
        }
    }
    if (done == 0) {
        m_reason = SystemText(errno);
        Discard();
        return 0;
    }
    UnlistNewFile(m_slot);
    m_newName.clear();
    // The rename itself reaches the disk with the directory. A file system that cannot flush a
    // directory (EINVAL) has nothing to flush; the file is in place either way.
    const std::string directory = DirectoryOf(m_path);
    FlushToDisk(directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY);
    return 1;
}

void ZRFileReplacement::Discard() {
    if (m_newName.empty()) return;
    ::unlink(m_newName.c_str());
    UnlistNewFile(m_slot);
    m_newName.clear();
}
