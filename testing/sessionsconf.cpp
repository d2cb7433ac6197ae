/*
 * Builds the text of a sessions.conf in memory, one section for each entry, and then replaces the
 * file with it. Both public overloads go through write(), which gets a null database when the
 * entries have to name everything themselves. Problems are recorded as non-fatal test failures, so
 * the path is returned even then.
 */
#include "testing/sessionsconf.h"

#include <filesystem>
#include <fstream>

namespace qorv::testing {
namespace {

// A value the file format cannot hold as it stands would be read as something else.
std::string checked(const std::string& key, const std::string& value) {
    if (value.find_first_of("\r\n") != std::string::npos || value.find(" #") != std::string::npos ||
        value.find(" ;") != std::string::npos || value.find("\t#") != std::string::npos ||
        value.find("\t;") != std::string::npos) {
        ADD_FAILURE() << "sessions.conf cannot hold the " << key << " value \"" << value << "\"";
    }
    return value;
}

std::string write(const std::string& dir, const TestDatabase* db, const std::vector<SessionsConfEntry>& entries) {
    std::string text;
    for (const SessionsConfEntry& e : entries) {
        // The entry's own driver decides, then the database's backend. Any driver text other than
        // "postgresql", a deliberately bad one included, gets the SQLite keys.
        const bool pg = !e.driver.empty() ? e.driver == "postgresql"
                                          : db != nullptr && db->backend() == Backend::PostgreSQL;
        std::string driver = !e.driver.empty() ? e.driver : (pg ? "postgresql" : "sqlite");
        text += "[" + checked("section", e.section) + "]\n";
        text += "driver = " + checked("driver", driver) + "\n";
        if (pg) {
            // For example, "dbname=t user=a" with the entry's user "b" becomes "dbname=t user=a
            // user=b", and b connects.
            std::string conninfo = !e.conninfo.empty() ? e.conninfo : (db != nullptr ? db->location() : "");
            // The last of repeated connection keys counts, so the role replaces the server's user.
            if (!e.user.empty()) conninfo += " user=" + e.user;
            text += "conninfo = " + checked("conninfo", conninfo) + "\n";
            if (!e.passfile.empty()) text += "passfile = " + checked("passfile", e.passfile) + "\n";
        } else {
            std::string database = !e.database.empty() ? e.database : (db != nullptr ? db->location() : "");
            // With no file named by the entry or the database, the key is left out rather than
            // written empty.
            if (!database.empty()) text += "database = " + checked("database", database) + "\n";
            if (!e.user.empty()) text += "user = " + checked("user", e.user) + "\n";
            if (!e.users.empty()) {
                std::string users;
                // The separator goes before each name but the first: {"a", "b"} gives "a,b".
                for (const std::string& u : e.users) users += (users.empty() ? "" : ",") + u;
                text += "users = " + checked("users", users) + "\n";
            }
            if (e.create) text += "create = yes\n";
        }
    }
    const std::string path = (std::filesystem::path(dir) / "sessions.conf").string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so the test of the stream below catches a failed write as well
    // as a failed open.
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
    return path;
}

}  // namespace

std::string writeSessionsConf(const std::string& dir, const TestDatabase& db,
                              const std::vector<SessionsConfEntry>& entries) {
    return write(dir, &db, entries);
}

std::string writeSessionsConf(const std::string& dir, const std::vector<SessionsConfEntry>& entries) {
    return write(dir, nullptr, entries);
}

}  // namespace qorv::testing
