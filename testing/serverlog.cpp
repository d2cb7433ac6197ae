/*
 * Reads the PostgreSQL server's log file straight from disk to tell what one database logged after
 * a given moment. from() asks the server through the session for its line prefix, data directory
 * and database name, and notes how long the log is at that time. errors() and statements() each
 * open the file again, seek to that length and scan to the end, so a later call also sees lines
 * added since. The session is needed only while the reader is made.
 */
#include "testing/serverlog.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "pvx26base/zrsesdbbase.h"
#include "testing/rows.h"

namespace qorv::testing {

std::unique_ptr<ServerLog> ServerLog::from(ZRSesDBBase& session, std::string* whyNot) {
    auto refuse = [&](const std::string& why) -> std::unique_ptr<ServerLog> {
        if (whyNot != nullptr) *whyNot = why;
        return nullptr;
    };
    if (std::string(session.getSessionType()) != ZR_SES_TYPE_PGSQL) return refuse("not a PostgreSQL session");
    const std::string prefix = queryText(session, "SELECT setting FROM pg_settings WHERE name = 'log_line_prefix'");
    if (prefix.find("%d") == std::string::npos)
        return refuse("the server's log lines do not name their database (log_line_prefix '" + prefix + "')");
    const std::string data = queryText(session, "SELECT setting FROM pg_settings WHERE name = 'data_directory'");
    const std::string database = queryText(session, "SELECT current_database()");
    if (data.empty() || database.empty()) return refuse("the server does not say where its data directory is");
    const std::filesystem::path path = std::filesystem::path(data).parent_path() / "log";
    std::error_code ec;
    // The present size becomes the start offset, which leaves out lines already in the file. With
    // the error_code form a missing file sets `ec` instead of throwing.
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || !std::ifstream(path).good()) return refuse("the server's log " + path.string() + " cannot be read");
    return std::unique_ptr<ServerLog>(new ServerLog(path.string(), database, size));
}

std::vector<std::string> ServerLog::errors() const {
    std::ifstream in(m_path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(m_start));
    // The prefix ends with the database's name: "<time> [<pid>] <database> ERROR:  ...".
    const std::string mark = "] " + m_database + " ";
    std::vector<std::string> found;
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(mark);
        // Lines of other databases are skipped here, and so are the continuation lines of a
        // multi-line statement, which the server writes without a prefix.
        if (at == std::string::npos) continue;
        const std::string rest = line.substr(at + mark.size());
        // An ERROR line opens a new entry and a STATEMENT line joins the latest one, so an error
        // and its statement make one element.
        if (rest.rfind("ERROR:", 0) == 0)
            found.push_back(rest);
        else if (rest.rfind("STATEMENT:", 0) == 0 && !found.empty())
            found.back() += "\n  " + rest;
    }
    return found;
}

uint64_t ServerLog::statements() const {
    std::ifstream in(m_path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(m_start));
    const std::string mark = "] " + m_database + " LOG:  ";
    uint64_t count = 0;
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        const size_t from = at + mark.size();
        // `from` is at most the line's length, so compare() does not throw on a line that ends
        // with the mark.
        if (line.compare(from, 10, "statement:") == 0 || line.compare(from, 7, "execute") == 0) ++count;
    }
    return count;
}

std::string ServerLog::errorSummary() const {
    const std::vector<std::string> found = errors();
    if (found.empty()) return "";
    return std::to_string(found.size()) + " ERROR lines, the first: " + found.front();
}

}  // namespace qorv::testing
