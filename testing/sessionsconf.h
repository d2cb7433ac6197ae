#pragma once
// sessions.conf files for the process tests of the tools.
#include <string>
#include <vector>

#include "testing/dbfixture.h"

namespace qorv::testing {

// One section of a sessions.conf. Empty settings take the test database's.
struct SessionsConfEntry {
    std::string section = "default";  // "default", "zrfmgr", "add_date_fmt", ...
    std::string driver;               // "sqlite" or "postgresql"; any text, to test a bad one
    std::string database;             // SQLite: the file
    std::string conninfo;             // PostgreSQL: the connection string
    std::string user;                 // SQLite: `user`; PostgreSQL: the role, added to the conninfo
    std::vector<std::string> users;   // SQLite: `users`
    bool create = false;              // SQLite: `create = yes`
    std::string passfile;             // PostgreSQL: `passfile`, libpq's password file
};

// Writes `dir`/sessions.conf with the entries, their empty driver and database (or conninfo) taken
// from `db`, and returns its path. A value holding a line end or a comment mark fails the test.
std::string writeSessionsConf(const std::string& dir, const TestDatabase& db,
                              const std::vector<SessionsConfEntry>& entries);
// The same without a database: every entry names its driver and database itself.
std::string writeSessionsConf(const std::string& dir, const std::vector<SessionsConfEntry>& entries);

}  // namespace qorv::testing
