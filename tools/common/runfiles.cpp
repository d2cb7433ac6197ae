#include "runfiles.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>

#include <pvx26base/zrdbopen.h>
#include <setra16/sessionsconf.h>

namespace qorv::tools {
namespace {

namespace fs = std::filesystem;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The name a chain of symbolic links ends at, for a name that leads to no file; at most 40 links, as
// the system follows.
fs::path FollowLinks(fs::path path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) break;
        const fs::path next(std::string(target, static_cast<size_t>(length)));
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

}  // namespace

bool FileIdentity::operator==(const FileIdentity& other) const {
    if (exists != other.exists) return false;
    return exists ? device == other.device && inode == other.inode : path == other.path;
}

FileIdentity IdentifyFile(const std::string& name) {
    FileIdentity id;
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        return id;
    }
    std::error_code ec;
    const fs::path absolute = FollowLinks(fs::absolute(name, ec));
    fs::path directory = fs::weakly_canonical(absolute.parent_path(), ec);
    if (ec) directory = absolute.parent_path().lexically_normal();
    id.path = (directory / absolute.filename()).lexically_normal().string();
    return id;
}

RunFiles RunFiles::ForSession(const std::string& entry, const std::string& locator) {
    RunFiles files;
    std::string conf;
    try {
        conf = QORV::CONFIG::findSessionsConf(locator, entry);
    } catch (const std::exception&) {
        // A locator that names no file: the connection says so.
    }
    if (!conf.empty()) {
        files.add("the configuration", conf);
        try {
            const QORV::CONFIG::SessionEntry e = QORV::CONFIG::SessionsConf::load(conf, entry).resolve(entry);
            if (e.driver == "sqlite" && !e.database.empty()) files.addDatabase(e.database);
            // libpq reads the password file it is given: no output may overwrite it.
            if (e.driver == "postgresql") {
                // Without one named, libpq reads PGPASSFILE, else ~/.pgpass.
                std::string passfile = zr::db::conninfoPassfile(e.conninfo);
                if (passfile.empty()) passfile = Environment("PGPASSFILE");
                if (passfile.empty() && !Environment("HOME").empty()) passfile = Environment("HOME") + "/.pgpass";
                if (!passfile.empty()) files.add("the password file", passfile);
            }
        } catch (const std::exception&) {
            // A configuration the connection will refuse opens no database.
        }
    } else if (locator.empty()) {
        files.addDatabase(QORV::CONFIG::builtinDatabasePath());
    }
    std::string key = Environment("QORV_EXPORT_KEY_FILE");
    if (key.empty() && !Environment("QORV_ROOT").empty()) key = Environment("QORV_ROOT") + "/config/export.key";
    if (!key.empty()) files.add("the key file", key);
    return files;
}

void RunFiles::add(const std::string& what, const std::string& name) {
    m_files.push_back(File{what, name, IdentifyFile(name)});
}

void RunFiles::addDatabase(const std::string& name) {
    add("the database", name);
    // The companions stand beside the name the database was opened by and, where that is a link,
    // beside the file it leads to.
    std::vector<std::string> bases = {name};
    if (char* real = ::realpath(name.c_str(), nullptr)) {
        if (name != real) bases.push_back(real);
        ::free(real);
    }
    for (const std::string& base : bases) {
        for (const char* suffix : {"-journal", "-wal", "-shm"}) add("a companion of the database", base + suffix);
    }
}

std::string RunFiles::Refusal(const std::string& output) const {
    const FileIdentity id = IdentifyFile(output);
    for (const File& file : m_files) {
        if (file.id == id) return "it is another file of this run: " + file.what + " \"" + file.name + "\"";
    }
    return "";
}

}  // namespace qorv::tools
