// Stands in for an operator's alert command in the daemon's tests. Each run appends one line to the
// file named by ALERTSPY_LOG: "fds=<open descriptors>", "stdin=eof|data", then its arguments, all
// separated by tabs, with backslash, tab and line feed escaped. With ALERTSPY_SLEEP_MS set, the first
// run (the file is still empty) sleeps that long before it records itself.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string Escape(const char* s) {
    std::string out;
    for (; *s != '\0'; ++s) {
        if (*s == '\\') {
            out += "\\\\";
        } else if (*s == '\t') {
            out += "\\t";
        } else if (*s == '\n') {
            out += "\\n";
        } else {
            out += *s;
        }
    }
    return out;
}

std::string OpenDescriptors() {
    std::string list;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return "?";
    const int own = dirfd(dir);
    std::string sorted[64];
    int count = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
        if (count < 64) sorted[count++] = e->d_name;
    }
    closedir(dir);
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            if (std::atoi(sorted[j].c_str()) < std::atoi(sorted[i].c_str())) std::swap(sorted[i], sorted[j]);
        }
        list += (i > 0 ? "," : "") + sorted[i];
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = std::getenv("ALERTSPY_LOG");
    if (path == nullptr) return 2;
    std::string line = "fds=" + OpenDescriptors();
    char c;
    line += read(0, &c, 1) == 0 ? "\tstdin=eof" : "\tstdin=data";
    for (int i = 1; i < argc; ++i) line += "\t" + Escape(argv[i]);
    line += "\n";
    const char* sleepMs = std::getenv("ALERTSPY_SLEEP_MS");
    struct stat st {};
    if (sleepMs != nullptr && (stat(path, &st) != 0 || st.st_size == 0)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(sleepMs)));
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return 3;
    ssize_t n = write(fd, line.data(), line.size());
    close(fd);
    return n == static_cast<ssize_t>(line.size()) ? 0 : 4;
}
