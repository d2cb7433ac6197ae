#pragma once
// The lines the PostgreSQL test server writes to its log for one database, from a point on: what a
// run left there (an ERROR line for every statement the server refused, a lock time-out included).
// The server scripts/pgtemp starts logs to the file "log" beside its data directory and names the
// database in every line; another server's log may not be at hand, and then there is no reader.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ZRSesDBBase;

namespace qorv::testing {

class ServerLog {
  public:
    // A reader of the lines logged from now on for the session's database; null with the reason when
    // the server's log cannot be read or does not name databases.
    static std::unique_ptr<ServerLog> from(ZRSesDBBase& session, std::string* whyNot);

    // The ERROR lines logged for the database since the reader was made, each with the statement the
    // server logged after it.
    std::vector<std::string> errors() const;
    // "" when there is none, else how many and the first of them.
    std::string errorSummary() const;
    // The statements logged for the database since the reader was made: one "statement:" or "execute"
    // line each, savepoints included (each is a round trip). The server logs them only where
    // log_statement is 'all' (ALTER DATABASE ... SET log_statement = 'all', for the sessions opened after).
    uint64_t statements() const;

  private:
    ServerLog(std::string path, std::string database, uintmax_t start)
        : m_path(std::move(path)), m_database(std::move(database)), m_start(start) {}

    std::string m_path;
    std::string m_database;
    uintmax_t m_start;
};

}  // namespace qorv::testing
