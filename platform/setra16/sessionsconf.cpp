/*
 * Decides which database a named session entry uses. lookupSessionEntry finds a configuration
 * file, parses it into sections of keys and values, and resolves the entry to its own section or
 * to [default]; only when no file is found does it use the built-in SQLite entry. Parsing checks
 * syntax and key names, while resolve checks what the chosen driver needs, so a missing driver
 * shows only when its section is asked for. Faults found in the file end in configError, which
 * throws.
 */
#include "setra16/sessionsconf.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pvx26base/zrdbopen.h"
#include "pvx26base/zrktexception.h"
#include "setra16/zrconfig.h"

namespace QORV {
namespace CONFIG {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void configError(const std::string& entry, const std::string& reason) {
    std::string text = entry.empty() ? reason : "session entry \"" + entry + "\": " + reason;
    throw ZRKTExceptionBase(ZRKTExceptionBase::kConfigurationError, text);
}

std::string trim(const std::string& s) {
    // Stripping \r lets files with CRLF line ends parse, as getline removes only the \n.
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string lower(std::string s) {
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which it is
    // undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Drops a comment: "#" or ";" at the start or after a blank.
std::string stripComment(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i) {
        // The blank rule keeps /data/x#1.sqlite whole. In turn, a value cannot contain a blank
        // followed by # or ;, as there is no quoting.
        if ((line[i] == '#' || line[i] == ';') && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

bool fileExists(const std::string& path) {
    struct stat sb;
    return !path.empty() && stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

bool dirExists(const std::string& path) {
    struct stat sb;
    return !path.empty() && stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

std::string env(const char* name) {
    const char* v = getenv(name);
    return v != nullptr ? v : "";
}

// A libpq keyword value, quoted.
std::string pgValue(const std::string& v) {
    std::string out = "'";
    for (char c : v) {
        // libpq ends a quoted value at a bare quote and reads a backslash as an escape, so it's
        // becomes 'it\'s'. The outer quotes keep blanks, as in /run/pg sock.
        if (c == '\'' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "'";
}

const char* const kSqliteKeys[] = {"driver", "database", "user", "users", "create"};
// Passed to libpq as they stand. Passwords are not kept in this file: libpq's password file
// ("passfile", ~/.pgpass) or the environment provide them.
const char* const kPgKeys[] = {
    "conninfo",        "host", "port", "dbname", "user", "passfile", "sslmode", "connect_timeout",
    "application_name"};

// Accepts the keys of both drivers in any section, since the driver may stand on a later line;
// resolve does not read those that belong only to the other driver.
bool known(const std::string& key) {
    return std::find(std::begin(kSqliteKeys), std::end(kSqliteKeys), key) != std::end(kSqliteKeys) ||
           std::find(std::begin(kPgKeys), std::end(kPgKeys), key) != std::end(kPgKeys);
}

}  // namespace

SessionsConf SessionsConf::load(const std::string& path, const std::string& entry) {
    std::ifstream in(path, std::ios::binary);
    // On Linux an ifstream can open a directory, so the regular-file test is needed besides the
    // stream's state.
    if (!fileExists(path) || !in) configError(entry, "cannot read the configuration file \"" + path + "\"");
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), path, entry);
}

SessionsConf SessionsConf::parse(const std::string& text, const std::string& path, const std::string& entry) {
    SessionsConf conf;
    conf.m_path = path;
    std::istringstream in(text);
    std::string raw;
    std::string section;
    int lineNo = 0;
    auto where = [&]() { return path + " line " + std::to_string(lineNo) + ": "; };
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = trim(stripComment(raw));
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') configError(entry, where() + "a section name must end with \"]\"");
            section = trim(line.substr(1, line.size() - 2));
            if (section.empty()) configError(entry, where() + "empty section name");
            // Creates the section even if no key follows, so resolve reports its missing driver
            // instead of using [default]. A repeated heading continues the earlier section.
            conf.m_sections[section];
            continue;
        }
        // Splits at the first =, so the line conninfo = host=h dbname=d keeps host=h dbname=d as
        // its value.
        size_t eq = line.find('=');
        if (eq == std::string::npos) configError(entry, where() + "expected \"key = value\"");
        std::string key = lower(trim(line.substr(0, eq)));
        std::string value = trim(line.substr(eq + 1));
        if (section.empty()) configError(entry, where() + "\"" + key + "\" outside a section");
        // Tested before known(), which would reject the key as merely unknown, without saying
        // where passwords belong.
        if (key == "password") {
            configError(entry,
                        where() +
                            "passwords are not kept in this file; use libpq's password file (passfile) "
                            "or the environment");
        }
        if (!known(key)) configError(entry, where() + "unknown key \"" + key + "\"");
        if (key == "conninfo" && zr::db::conninfoHasPassword(value)) {
            configError(entry,
                        where() +
                            "passwords are not kept in this file; use libpq's password file (passfile) "
                            "or the environment");
        }
        // A key given twice in a section keeps its last value.
        conf.m_sections[section][key] = value;
    }
    return conf;
}

SessionEntry SessionsConf::resolve(const std::string& entry) const {
    auto it = m_sections.find(entry);
    // Section names match exactly, including case, unlike keys.
    if (it == m_sections.end()) it = m_sections.find("default");
    // A mistyped entry must not land in the embedded database as if there were no configuration.
    if (it == m_sections.end()) {
        configError(entry.empty() ? "(none)" : entry,
                    "the configuration file \"" + m_path + "\" has neither a section [" + entry +
                        "] nor a section [default]");
    }
    const auto& keys = it->second;
    auto get = [&](const char* k) {
        auto f = keys.find(k);
        return f == keys.end() ? std::string() : f->second;
    };
    SessionEntry e;
    e.entry = entry;
    e.section = it->first;
    e.file = m_path;
    std::string where = m_path + " [" + it->first + "]: ";
    e.driver = lower(get("driver"));
    if (e.driver.empty()) configError(entry, where + "no driver");
    if (e.driver == "sqlite") {
        e.database = get("database");
        if (e.database.empty()) configError(entry, where + "no database file");
        fs::path db(e.database);
        // A relative path starts at the configuration file's directory, not the working directory:
        // sub/d.sqlite in /etc/qorv/sessions.conf becomes /etc/qorv/sub/d.sqlite. The normalising
        // works on the text alone, without reading the disk.
        if (db.is_relative()) e.database = (fs::path(m_path).parent_path() / db).lexically_normal().string();
        e.user = get("user");
        std::stringstream users(get("users"));
        std::string u;
        while (std::getline(users, u, ',')) {
            u = trim(u);
            // Empty items are skipped, so a trailing comma adds no user.
            if (!u.empty()) e.users.push_back(u);
        }
        std::string create = lower(get("create"));
        if (create == "yes" || create == "true" || create == "1") {
            e.create = true;
        } else if (!(create.empty() || create == "no" || create == "false" || create == "0")) {
            configError(entry, where + "create must be yes or no");
        }
    } else if (e.driver == "postgresql") {
        std::string conninfo = get("conninfo");
        // The separate keys follow conninfo in the order of kPgKeys, not of the file: conninfo
        // host=h dbname=d with user u gives host=h dbname=d user='u'. Unset keys are left out, so
        // that libpq applies its own defaults.
        for (const char* k : kPgKeys) {
            if (std::string(k) == "conninfo") continue;
            std::string v = get(k);
            if (!v.empty()) conninfo += (conninfo.empty() ? "" : " ") + std::string(k) + "=" + pgValue(v);
        }
        if (conninfo.empty()) configError(entry, where + "no connection settings");
        e.conninfo = conninfo;
    } else {
        configError(entry, where + "unknown driver \"" + e.driver + "\"");
    }
    return e;
}

std::string findSessionsConf(const std::string& locator, const std::string& entry) {
    // A locator is an explicit request, so a missing file is an error here, whereas the candidates
    // further down are passed over.
    if (!locator.empty()) {
        std::string path = dirExists(locator) ? (fs::path(locator) / "sessions.conf").string() : locator;
        if (!fileExists(path)) configError(entry, "configuration file \"" + path + "\" not found");
        return path;
    }
    std::vector<std::string> candidates{env("QORV_SESSION_CONFIG")};
    if (g_nConfig != nullptr) candidates.push_back(g_nConfig->configFile());
    std::string root = env("QORV_ROOT");
    if (!root.empty()) candidates.push_back((fs::path(root) / "config" / "sessions.conf").string());
    candidates.push_back("sessions.conf");
    // The first hit wins. A candidate may be a file or a directory holding sessions.conf; an unset
    // variable gives an empty string, which matches neither.
    for (const std::string& c : candidates) {
        if (!c.empty() && dirExists(c) && fileExists((fs::path(c) / "sessions.conf").string())) {
            return (fs::path(c) / "sessions.conf").string();
        }
        if (fileExists(c)) return c;
    }
    return "";
}

SessionEntry builtinEntry(const std::string& entry) {
    SessionEntry e;
    e.entry = entry;
    e.driver = "sqlite";
    e.create = true;
    e.database = builtinDatabasePath();
    if (!env("QORV_ROOT").empty()) {
        std::error_code ec;
        // Without QORV_ROOT the path is a bare file name with no directory to create. This
        // overload does not throw on a file system error, so the entry is returned either way.
        fs::create_directories(fs::path(e.database).parent_path(), ec);
    }
    return e;
}

std::string builtinDatabasePath() {
    const std::string root = env("QORV_ROOT");
    if (root.empty()) return "definitions.sqlite";
    return (fs::path(root) / "data" / "definitions.sqlite").string();
}

SessionEntry lookupSessionEntry(const std::string& entry, const std::string& locator) {
    std::string file = findSessionsConf(locator, entry);
    if (file.empty()) return builtinEntry(entry);
    return SessionsConf::load(file, entry).resolve(entry);
}

}  // namespace CONFIG
}  // namespace QORV
