#pragma once
#include <map>
#include <string>
#include <vector>

#include "setra16/setra16export.h"

namespace QORV {
namespace CONFIG {

// Where and how an entry's database is reached.
struct SETRA16_API SessionEntry {
    std::string entry;     // the entry asked for
    std::string section;   // the section used: the entry's, "default", or "" for the built-in default
    std::string file;      // the configuration file read, "" for none
    std::string driver;    // "sqlite" or "postgresql"
    std::string database;  // SQLite: the file (relative paths already resolved)
    std::string conninfo;  // PostgreSQL: the connection string handed to libpq
    std::string user;      // SQLite: the session's user name (empty: the login name)
    std::vector<std::string> users;  // SQLite: further known database users
    bool create = false;             // SQLite: create the file and install schema and seed rows
};

// A sessions.conf file: INI syntax, UTF-8, "#" or ";" comments (at the start of a line or after a
// blank), keys without regard to case, values trimmed. Errors throw ZRKTExceptionBase with exit
// code 78 (a configuration error) and a text naming the file and line (and the entry, when resolving
// one).
class SETRA16_API SessionsConf {
  public:
    // Reads a file; a missing or unreadable file is an error.
    static SessionsConf load(const std::string& path, const std::string& entryForMessages = "");
    // Parses a text; `path` names it in messages and anchors relative database paths.
    static SessionsConf parse(const std::string& text, const std::string& path,
                              const std::string& entryForMessages = "");

    bool hasSection(const std::string& name) const { return m_sections.count(name) != 0; }
    const std::string& path() const { return m_path; }

    // Section [entry], else [default]; a file with neither is a configuration error naming the entry
    // and the file (the built-in default is only for no file at all).
    SessionEntry resolve(const std::string& entry) const;

  private:
    std::string m_path;
    std::map<std::string, std::map<std::string, std::string>> m_sections;
};

// The configuration file of a context. With a locator (a file, or a directory holding sessions.conf)
// that file, which must exist (else ZRKTExceptionBase, exit code 78). Without one, the first that
// exists of $QORV_SESSION_CONFIG, the file given to ZRConfig::init, $QORV_ROOT/config/sessions.conf
// and ./sessions.conf; "" when none does.
SETRA16_API std::string findSessionsConf(const std::string& locator,
                                         const std::string& entryForMessages = "");

// The embedded default: the SQLite file $QORV_ROOT/data/definitions.sqlite (./definitions.sqlite
// without QORV_ROOT), created with schema and seed rows when missing.
SETRA16_API SessionEntry builtinEntry(const std::string& entry);
// The embedded default's file name alone; unlike builtinEntry it makes no directory.
SETRA16_API std::string builtinDatabasePath();

// The entry's settings as a context finds them: findSessionsConf, then resolve; the built-in default
// when there is no configuration file at all.
SETRA16_API SessionEntry lookupSessionEntry(const std::string& entry, const std::string& locator);

}  // namespace CONFIG
}  // namespace QORV
