#include "pvx26tools/zrfilereplace.h"

#include <fcntl.h>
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
    if (target.empty() || target.back() == '/') {
        m_reason = "no file name";
        return 0;
    }
    std::string reason;
    if (ZRExamineFileTarget(target, &reason) == ZRFileTarget::Other) {
        m_reason = reason;
        return 0;
    }
    // A name of its own in the target's directory, so the rename never crosses file systems.
    static std::atomic<unsigned> counter{0};
    const std::string stem = DirectoryOf(target) + "." + BaseOf(target) + ".new" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = stem + std::to_string(counter.fetch_add(1));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            m_newName = name;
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
    int done = 0;
    if (replace != 0) {
        done = std::rename(m_newName.c_str(), m_target.c_str()) == 0 ? 1 : 0;
    } else {
        // Refused when the name exists: nothing that appeared meanwhile is replaced.
        done = ::renameat2(AT_FDCWD, m_newName.c_str(), AT_FDCWD, m_target.c_str(), RENAME_NOREPLACE) == 0 ? 1 : 0;
        if (done == 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without that rename: a hard link fails on an existing name just the same.
            done = ::link(m_newName.c_str(), m_target.c_str()) == 0 ? 1 : 0;
            if (done == 1) ::unlink(m_newName.c_str());
        }
    }
    if (done == 0) {
        m_reason = SystemText(errno);
        Discard();
        return 0;
    }
    m_newName.clear();
    return 1;
}

void ZRFileReplacement::Discard() {
    if (m_newName.empty()) return;
    ::unlink(m_newName.c_str());
    m_newName.clear();
}
