// The server back end: libpq.
#include <libpq-fe.h>
#include <stdlib.h>
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "pvx26base/zrdbopen.h"
#include "pvx26base/zrdialect.h"
#include "pvx26base/zrktexception.h"
#include "pvx26base/zrsesdbbase.h"
#include "utik21/i18n.h"
#include "utik21/logobject.h"

namespace {

// Type oids of the boolean and integer types (pg_type.h).
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kNumeric = 1700;

using zr::db::packSqlState;

}  // namespace

namespace zr::db::detail {
std::string shownIn(const std::string& utf8, const QORV::UTIK::I18NEncodingContext& to);
}  // namespace zr::db::detail

namespace {

// Replaces every occurrence of each secret by "***".
std::string scrub(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& s : secrets) {
        if (s.empty()) continue;
        size_t pos = 0;
        while ((pos = text.find(s, pos)) != std::string::npos) {
            text.replace(pos, s.size(), "***");
            pos += 3;
        }
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// "?" placeholders become "$1", "$2", ... outside quotes and comments. Returns the count.
size_t numberPlaceholders(const char* sql, std::string* out) {
    size_t n = 0;
    out->clear();
    for (const char* p = sql; *p != '\0'; ++p) {
        char c = *p;
        if (c == '\'' || c == '"') {
            out->push_back(c);
            for (++p; *p != '\0'; ++p) {
                out->push_back(*p);
                if (*p == c) {
                    if (p[1] == c) {
                        out->push_back(*++p);
                        continue;
                    }
                    break;
                }
            }
            if (*p == '\0') break;
        } else if (c == '-' && p[1] == '-') {
            while (*p != '\0' && *p != '\n') out->push_back(*p++);
            if (*p == '\0') break;
            out->push_back(*p);
        } else if (c == '/' && p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            const char* stop = end != nullptr ? end + 2 : p + std::strlen(p);
            out->append(p, stop);
            p = stop - 1;
        } else if (c == '?') {
            out->append("$" + std::to_string(++n));
        } else {
            out->push_back(c);
        }
    }
    return n;
}

bool integralNumeric(const char* text) {
    const char* p = text;
    if (*p == '-' || *p == '+') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '.') {
        ++p;
        while (*p == '0') ++p;
    }
    return *p == '\0';
}

// What opening a connection takes, kept to open the session's counter connection like the first.
struct ConnectParameters {
    std::string conninfo;
    std::string user;
    std::string password;  // never shown
    std::string encoding;
};

// Opens a connection; null with the reason (secrets scrubbed) in *reason.
PGconn* openConnection(const ConnectParameters& p, std::string* reason);
std::string processEncoding();
std::string unusableServerEncoding(PGconn* conn);

class PgSession : public ZRSesDBBase {
  public:
    PgSession(PGconn* conn, const std::string& entry, ConnectParameters parameters)
        : m_conn(conn), m_parameters(std::move(parameters)) {
        const char* host = PQhost(conn);
        const char* port = PQport(conn);
        setPropertyValue(ZR_SES_SERVER,
                         std::string(host != nullptr ? host : "") + ":" + (port != nullptr ? port : ""));
        const char* db = PQdb(conn);
        setPropertyValue(ZR_SES_DB_NAME, db != nullptr ? db : "");
        setPropertyValue(ZR_SES_ENTRY, entry);
        // Until readUserName: the name the connection was opened with, in the server's bytes.
        const char* user = PQuser(conn);
        m_user = user != nullptr ? user : "";
        // openPostgres refuses a server encoding without a known counterpart.
        const char* server = PQparameterStatus(conn, "server_encoding");
        setPropertyValue(ZR_SES_DB_ENCODING, zr::db::icuEncodingName(server != nullptr ? server : ""));
        setPropertyValue(ZR_SES_CLIENT_ENCODING, processEncoding());
    }

    ~PgSession() override {
        if (m_conn != nullptr) PQfinish(m_conn);
        if (m_counter != nullptr) PQfinish(m_counter);
    }

    int isConnected() const override {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        return m_conn != nullptr && PQstatus(m_conn) == CONNECTION_OK ? 1 : 0;
    }
    const char* getUserName() const override { return m_user.c_str(); }
    const char* getSessionType() const override { return ZR_SES_TYPE_PGSQL; }

    bool inTransaction() const override {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        if (m_conn == nullptr) return false;
        PGTransactionStatusType s = PQtransactionStatus(m_conn);
        return s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
    }

    int beginTransaction() override {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        clearErrors();
        requireConnection("begin");
        // A transaction a statement began takes the turn a begin takes.
        if (inTransaction()) return takeWritersTurn();
        return begin(false, nullptr);
    }

    // Waits for a free turn only when another session does not hold it: BEGIN, then the turn taken
    // only if free.
    int beginTransactionUnlessBusy(bool* busy) override {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        *busy = false;
        clearErrors();
        requireConnection("begin");
        if (inTransaction()) return takeWritersTurn(true, busy);
        return begin(true, busy);
    }

    int commitTransaction() override {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        clearErrors();
        requireConnection("commit");
        if (!inTransaction()) return 1;
        forgetCounterRows();
        // The server answers COMMIT of an aborted transaction with a rollback; that is no success.
        if (PQtransactionStatus(m_conn) == PQTRANS_INERROR) {
            noteRollback();
            transactionCommand("ROLLBACK", "commit");
            noteTransactionEnded();
            addError(packSqlState("25P02"), "25P02: the transaction was aborted and has been rolled back");
            return 0;
        }
        // A commit the server refuses (a deferred check, a serialisation failure) rolls back.
        const int ok = transactionCommand("COMMIT", "commit");
        if (ok != 1) noteRefusedCommand();
        if (ok != 1 && !inTransaction()) noteRollback();
        if (!inTransaction()) noteTransactionEnded();
        return ok;
    }

    int rollbackTransaction() override {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        clearErrors();
        requireConnection("rollback");
        if (!inTransaction()) return 1;
        forgetCounterRows();
        noteRollback();
        const int ok = transactionCommand("ROLLBACK", "rollback");
        if (!inTransaction()) noteTransactionEnded();
        return ok;
    }

    // BEGIN, then the writers' turn before anything else runs in the transaction. A turn that is not
    // had ends the transaction again: its errors are the report (none when `onlyIfFree` found it busy).
    // READ COMMITTED whatever the defaults: under REPEATABLE READ the lock statement would take the
    // transaction's one snapshot before it waits, and every read after the turn would miss what the
    // writer before it committed.
    int begin(bool onlyIfFree, bool* busy) {
        forgetCounterRows();
        if (transactionCommand("BEGIN ISOLATION LEVEL READ COMMITTED", "begin") != 1) {
            noteRefusedCommand();
            return 0;
        }
        noteTransactionBegun();
        int held = 0;
        try {
            held = takeWritersTurn(onlyIfFree, busy);
        } catch (...) {
            // A begin that throws leaves no transaction behind.
            if (PQstatus(m_conn) == CONNECTION_OK) simpleCommand("ROLLBACK");
            noteRollback();
            noteTransactionEnded();
            throw;
        }
        if (held == 1) return 1;
        std::vector<ZRSqlError> errors;
        for (int i = 0; i < getErrorCount(); ++i) errors.push_back(*getError(i));
        // Nothing was read or written: no id of it can be kept anywhere, so this is no rollback to count.
        transactionCommand("ROLLBACK", "begin");
        noteTransactionEnded();
        restoreErrors(std::move(errors));
        return 0;
    }

    int setClientEncodingToDefault() override {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        clearErrors();
        const std::string process = processEncoding();
        const std::string name = zr::db::pgEncodingName(process);
        if (name.empty()) {
            addError(packSqlState("22023"), "22023: the encoding " + process + " has no PostgreSQL counterpart");
            return 0;
        }
        if (!isConnected()) {
            addError(packSqlState("08003"), "08003: the connection is not open");
            return 0;
        }
        // Already that encoding: the user's name as read stands, and nothing need reach the server.
        if (name == m_parameters.encoding && PQclientEncoding(m_conn) == pg_char_to_encoding(name.c_str())) {
            setPropertyValue(ZR_SES_CLIENT_ENCODING, process);
            return 1;
        }
        if (PQsetClientEncoding(m_conn, name.c_str()) != 0) {
            recordError(nullptr);
            return 0;
        }
        // The counter connection, and one opened later, exchange texts alike.
        if (m_counter != nullptr) PQsetClientEncoding(m_counter, name.c_str());
        m_parameters.encoding = name;
        setPropertyValue(ZR_SES_CLIENT_ENCODING, process);
        // The database's reason is the session's error.
        std::string reason;
        return readUserName(&reason) ? 1 : 0;
    }

    // The session user's name as the server converts texts to the client encoding. The connection
    // gives the name in the server's own bytes, which a program of another encoding would read as
    // other characters (and every statement would convert them once more). A name the client encoding
    // cannot hold leaves the session usable: its user reads as "", and the name as a message shows it
    // is kept for the programs that must record the user and so refuse.
    bool readUserName(std::string* reason) {
        // In a transaction the statement runs in its own savepoint, so a refusal leaves it usable.
        ZRSqlRowSet rows;
        const int n = execOn(m_conn, inTransaction(), "SELECT CURRENT_USER", nullptr, 0, rows);
        if (n == 1 && !rows.column(0, 0).isNull()) {
            m_user = std::string(rows.column(0, 0).view());
            setPropertyValue(ZR_SES_USER_UNHELD, "");
            return true;
        }
        const ZRSqlError* error = getErrorCount() > 0 ? getError(getErrorCount() - 1) : nullptr;
        if (error != nullptr && (error->code == packSqlState("22P05") || error->code == packSqlState("22021"))) {
            std::string shown;
            if (unheldUserName(&shown)) {
                clearErrors();
                m_user.clear();
                setPropertyValue(ZR_SES_USER_UNHELD, shown);
                return true;
            }
            error = getErrorCount() > 0 ? getError(getErrorCount() - 1) : nullptr;
        }
        *reason = "the database user's name cannot be read in the encoding " + m_parameters.encoding + ": " +
                  (error != nullptr ? error->text : std::string("the server gave no name"));
        return false;
    }

    // The session user's name as a message of the client encoding shows it, read as UTF-8 bytes in
    // hexadecimal (ASCII, which every client encoding reads).
    bool unheldUserName(std::string* shown) {
        ZRSqlRowSet rows;
        const int n = execOn(m_conn, inTransaction(), "SELECT encode(convert_to(CURRENT_USER, 'UTF8'), 'hex')",
                             nullptr, 0, rows);
        if (n != 1 || rows.column(0, 0).isNull()) return false;
        const std::string hex(rows.column(0, 0).view());
        std::string utf8;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            utf8.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        const QORV::UTIK::I18NEncodingContext* client =
            QORV::UTIK::I18NEncoding::GetContext(zr::db::icuEncodingName(m_parameters.encoding).c_str());
        *shown = client != nullptr ? zr::db::detail::shownIn(utf8, *client) : utf8;
        // A name of nothing but characters the encoding lacks still shows as something.
        return !shown->empty();
    }

    int readServerVersion() override {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        if (!isConnected()) return 0;
        PGresult* r = PQexec(m_conn, "SELECT version()");
        int ok = 0;
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) {
            setServerVersion(PQgetvalue(r, 0, 0));
            ok = 1;
        }
        PQclear(r);
        return ok;
    }

    // Session settings every statement relies on. Empty on success, else the reason.
    static std::string configure(PGconn* conn, const std::string& clientEncoding) {
        if (!clientEncoding.empty() && PQsetClientEncoding(conn, clientEncoding.c_str()) != 0) {
            return "cannot set the client encoding " + clientEncoding;
        }
        PGresult* r = PQexec(conn, "SET standard_conforming_strings = on");
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok ? "" : "cannot set standard_conforming_strings";
    }

    bool drawsCountersOutside() const override { return inTransaction(); }

    // What a new session reads of the server, in one round trip where it can: the user's name, the
    // database's identity and its collation. Anything that one query cannot give (a name the client
    // encoding cannot hold, an identity function the role may not call) is read on its own. False with
    // the reason when the user's name cannot be read.
    bool readSessionFacts(std::string* collation, std::string* reason) {
        {
            std::lock_guard<std::recursive_mutex> lock(backendLock());
            ZRSqlRowSet rows;
            const int n = execOn(m_conn, false,
                                 "SELECT CURRENT_USER, (SELECT system_identifier FROM pg_control_system())::text || "
                                 "'/' || oid::text, datcollate FROM pg_database WHERE datname = current_database()",
                                 nullptr, 0, rows);
            if (n == 1 && !rows.column(0, 0).isNull() && !rows.column(0, 1).isNull()) {
                m_user = std::string(rows.column(0, 0).view());
                setPropertyValue(ZR_SES_USER_UNHELD, "");
                setServerIdentity(std::string(ZR_SES_TYPE_PGSQL) + '\x1f' + std::string(rows.column(0, 1).view()));
                *collation = rows.column(0, 2).isNull() ? "C" : std::string(rows.column(0, 2).view());
                return true;
            }
            clearErrors();
        }
        if (!readUserName(reason)) return false;
        readServerIdentity();
        *collation = readCollation(m_conn);
        return true;
    }

    static std::string readCollation(PGconn* conn) {
        PGresult* r = PQexec(conn, "SELECT datcollate FROM pg_database WHERE datname = current_database()");
        std::string collation =
            PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "C";
        PQclear(r);
        return collation;
    }

    // The database as the server names it: the cluster's system identifier (or, where that cannot be
    // read, its start time and port) and the database's oid, whatever host text reached it.
    void readServerIdentity() {
        static const char* const kQueries[] = {
            "SELECT (SELECT system_identifier FROM pg_control_system())::text || '/' || oid::text "
            "FROM pg_database WHERE datname = current_database()",
            "SELECT pg_postmaster_start_time()::text || '/' || current_setting('port') || '/' || oid::text "
            "FROM pg_database WHERE datname = current_database()",
        };
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        for (const char* sql : kQueries) {
            PGresult* r = PQexec(m_conn, sql);
            const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && !PQgetisnull(r, 0, 0);
            const std::string identity = ok ? PQgetvalue(r, 0, 0) : "";
            PQclear(r);
            if (ok) {
                setServerIdentity(std::string(ZR_SES_TYPE_PGSQL) + '\x1f' + identity);
                return;
            }
        }
    }

  protected:
    int writersLockHeld() override {
        if (!isConnected()) return 0;
        if (!inTransaction()) return 0;
        // An aborted transaction runs no query; its locks stay until it ends or rolls back to a savepoint.
        if (PQtransactionStatus(m_conn) == PQTRANS_INERROR) return -1;
        const std::string sql = zr::db::definitionWriterHeldStatement(getSessionType());
        ZRSqlRowSet rows;
        if (execOn(m_conn, true, sql.c_str(), nullptr, 0, rows) < 0 || rows.rowCount() != 1)
            return isConnected() ? -1 : 0;
        return rows.column(0, 0).asInt() > 0 ? 1 : 0;
    }

    int writersLockHeldBy(int64_t pid) override {
        if (!isConnected() || PQtransactionStatus(m_conn) == PQTRANS_INERROR) return -1;
        const std::string sql = zr::db::definitionWriterHeldByStatement(getSessionType());
        const ZRSqlParam param(pid);
        ZRSqlRowSet rows;
        if (execOn(m_conn, inTransaction(), sql.c_str(), &param, 1, rows) < 0 || rows.rowCount() != 1) return -1;
        return rows.column(0, 0).asInt() > 0 ? 1 : 0;
    }

    int64_t backendProcessId() const override {
        return m_conn != nullptr && PQstatus(m_conn) == CONNECTION_OK ? PQbackendPID(m_conn) : 0;
    }

    // Sent as a command of its own: the statement path would wrap it in "zr_stmt" and then release
    // that, which releases a savepoint made after it too. A release or rollback to a savepoint the
    // session did not see set may be refused: it runs inside "zr_stmt", which it ends when it succeeds
    // and which takes the refusal back when it does not.
    int doSavepointCommand(const std::string& sql, bool known) override {
        requireConnection("use a savepoint in");
        if (known || zr::db::transactionControlOf(sql.c_str()) == zr::db::TransactionControl::SetsSavepoint ||
            PQtransactionStatus(m_conn) == PQTRANS_INERROR)
            return transactionCommand(sql.c_str(), "use a savepoint in");
        if (transactionCommand("SAVEPOINT zr_stmt", "use a savepoint in") != 1) return 0;
        if (transactionCommand(sql.c_str(), "use a savepoint in") == 1) return 1;
        takeBackStatement();
        return 0;
    }

    int doExecute(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet& rows) override {
        if (!isConnected()) {
            addError(packSqlState("08003"), "08003: the connection is not open");
            return -1;
        }
        return execOn(m_conn, inTransaction(), sql, params, count, rows);
    }

    // On the counter connection, in autocommit: the counter row is free again when the statement ends.
    int doExecuteOutside(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet& rows) override {
        if (m_counter != nullptr && PQstatus(m_counter) != CONNECTION_OK) {
            PQfinish(m_counter);
            m_counter = nullptr;
        }
        if (m_counter == nullptr) {
            std::string reason;
            m_counter = openConnection(m_parameters, &reason);
            if (m_counter == nullptr) {
                addError(packSqlState("08006"), "08006: cannot open the counter connection: " + reason);
                return -1;
            }
            // A row the caller's own transaction holds would be waited for in vain: the draw gives up
            // soon and is made inside that transaction instead.
            PGresult* r = PQexec(m_counter, "SET lock_timeout = '2s'");
            PQclear(r);
        }
        return execOn(m_counter, false, sql, params, count, rows);
    }

  private:
    int execOn(PGconn* conn, bool guarded, const char* sql, const ZRSqlParam* params, size_t count,
               ZRSqlRowSet& rows) {
        std::string text;
        size_t expected = numberPlaceholders(sql, &text);
        if (expected != count) {
            addError(packSqlState("08P01"), "08P01: the statement has " + std::to_string(expected) +
                                                " parameters, " + std::to_string(count) + " given");
            return -1;
        }
        std::vector<const char*> values(count, nullptr);
        // Integers as decimal, bytes in the hexadecimal input form of bytea (ASCII, so no client
        // encoding changes them).
        std::vector<std::string> ints(count);
        for (size_t i = 0; i < count; ++i) {
            switch (params[i].kind()) {
                case ZRSqlParam::Kind::Null:
                    break;
                case ZRSqlParam::Kind::Int:
                    ints[i] = std::to_string(params[i].intValue());
                    values[i] = ints[i].c_str();
                    break;
                case ZRSqlParam::Kind::Text:
                    if (params[i].text().find('\0') != std::string::npos) {
                        addError(packSqlState("22021"), "22021: a text parameter holds a NUL byte");
                        return -1;
                    }
                    values[i] = params[i].text().c_str();
                    break;
                case ZRSqlParam::Kind::Bytes: {
                    static const char kDigits[] = "0123456789abcdef";
                    std::string& hex = ints[i];
                    hex = "\\x";
                    for (unsigned char c : params[i].text()) {
                        hex += kDigits[c >> 4];
                        hex += kDigits[c & 0x0F];
                    }
                    values[i] = hex.c_str();
                    break;
                }
            }
        }

        // Inside a transaction each statement runs in its own savepoint, so that a failing statement
        // does not abort the caller's transaction; an aborted one (nothing left to keep) takes none.
        // Statements that end the transaction, or a savepoint set before "zr_stmt", end "zr_stmt" with
        // it when they succeed; a savepoint the caller sets inside it is set again after it.
        const bool inTxn = guarded;
        zr::db::TransactionControl control = zr::db::TransactionControl::None;
        bool aborted = false;
        if (inTxn) {
            control = zr::db::transactionControlOf(text.c_str());
            aborted = PQtransactionStatus(conn) == PQTRANS_INERROR;
            guarded = !aborted;
        }
        if (guarded && !simpleCommand("SAVEPOINT zr_stmt")) return -1;

        PGresult* r = PQexecParams(conn, text.c_str(), static_cast<int>(count), nullptr, values.data(), nullptr,
                                   nullptr, 0);
        int result = -1;
        switch (PQresultStatus(r)) {
            case PGRES_TUPLES_OK:
                result = materialise(r, rows);
                break;
            case PGRES_COMMAND_OK: {
                const char* n = PQcmdTuples(r);
                result = (n != nullptr && *n != '\0') ? atoi(n) : 0;
                break;
            }
            case PGRES_EMPTY_QUERY:
                result = 0;
                break;
            default:
                recordError(r, conn);
                break;
        }
        PQclear(r);
        if (!inTxn) return result;

        const PGTransactionStatusType after = PQtransactionStatus(conn);
        if (control == zr::db::TransactionControl::Ends && after != PQTRANS_INERROR) {
            noteStatementEndedTransaction();
            // The server answers COMMIT of an aborted transaction with a rollback; that is no success.
            const std::string word = zr::db::leadingKeyword(text.c_str());
            if (aborted && result >= 0 && (word == "COMMIT" || word == "END")) {
                addError(packSqlState("25P02"), "25P02: the transaction was aborted and has been rolled back");
                result = -1;
            }
        } else if (guarded && result < 0) {
            if (after == PQTRANS_INERROR) takeBackStatement();
        } else if (guarded && after == PQTRANS_INTRANS) {
            if (control == zr::db::TransactionControl::None) {
                PGresult* u = PQexec(m_conn, "RELEASE SAVEPOINT zr_stmt");
                PQclear(u);
            } else if (control == zr::db::TransactionControl::SetsSavepoint) {
                // Releasing "zr_stmt" released the caller's savepoint with it: it is set again, a
                // statement now known to be sound.
                PGresult* u = PQexec(m_conn, "RELEASE SAVEPOINT zr_stmt");
                PQclear(u);
                if (!simpleCommand(text.c_str())) result = -1;
            }
        }
        return result;
    }

    // After a refusal inside "zr_stmt": the transaction as it was before the statement, the
    // statement's errors kept.
    void takeBackStatement() {
        PGresult* u = PQexec(m_conn, "ROLLBACK TO SAVEPOINT zr_stmt");
        PQclear(u);
        u = PQexec(m_conn, "RELEASE SAVEPOINT zr_stmt");
        PQclear(u);
    }

    static int materialise(PGresult* r, ZRSqlRowSet& rows) {
        int cols = PQnfields(r);
        int n = PQntuples(r);
        std::vector<std::string> names;
        std::vector<int> kind(static_cast<size_t>(cols), 0);  // 1 integer, 2 numeric, 3 boolean
        for (int c = 0; c < cols; ++c) {
            const char* name = PQfname(r, c);
            names.emplace_back(name != nullptr ? name : "");
            Oid t = PQftype(r, c);
            if (t == kInt2 || t == kInt4 || t == kInt8 || t == kOid) kind[static_cast<size_t>(c)] = 1;
            if (t == kNumeric) kind[static_cast<size_t>(c)] = 2;
            if (t == kBool) kind[static_cast<size_t>(c)] = 3;
        }
        rows.setColumnNames(std::move(names));
        for (int i = 0; i < n; ++i) {
            ZRSqlColumnData* cell = rows.appendRow();
            for (int c = 0; c < cols; ++c) {
                if (PQgetisnull(r, i, c)) {
                    cell[c] = ZRSqlColumnData::null();
                    continue;
                }
                const char* v = PQgetvalue(r, i, c);
                int k = kind[static_cast<size_t>(c)];
                if (k == 3) {
                    // A condition reads as 1 or 0, as on SQLite.
                    cell[c] = ZRSqlColumnData::integer(v[0] == 't' ? 1 : 0);
                } else if (k == 1 || (k == 2 && integralNumeric(v))) {
                    cell[c] = ZRSqlColumnData::integer(strtoll(v, nullptr, 10));
                } else {
                    cell[c] =
                        ZRSqlColumnData::text(std::string(v, static_cast<size_t>(PQgetlength(r, i, c))));
                }
            }
        }
        return n;
    }

    void recordError(PGresult* r) { recordError(r, m_conn); }
    void recordError(PGresult* r, PGconn* conn) {
        const char* state = r != nullptr ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const char* primary = r != nullptr ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        if (state == nullptr) state = PQstatus(conn) == CONNECTION_OK ? "XX000" : "08006";
        std::string message = primary != nullptr ? primary : PQerrorMessage(conn);
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        addError(packSqlState(state), std::string(state) + ": " + message);
    }

    bool simpleCommand(const char* sql) {
        PGresult* r = PQexec(m_conn, sql);
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok) recordError(r);
        PQclear(r);
        return ok;
    }

    void requireConnection(const char* what) {
        if (m_conn == nullptr || PQstatus(m_conn) != CONNECTION_OK) {
            noteRollback();  // whatever was open is gone with the connection, the turn too
            noteTransactionEnded();
            throw ZRKTExceptionBase(
                ZRKTExceptionBase::kConnectionError,
                std::string("database connection lost; cannot ") + what + " a transaction");
        }
    }

    int transactionCommand(const char* sql, const char* what) {
        if (simpleCommand(sql)) return 1;
        requireConnection(what);
        return 0;
    }

    PGconn* m_conn;
    PGconn* m_counter = nullptr;  // counter draws outside the open transaction
    ConnectParameters m_parameters;
    std::string m_user;
};

PGconn* openConnection(const ConnectParameters& p, std::string* reason) {
    std::vector<std::string> secrets{p.password};
    char* parseError = nullptr;
    if (PQconninfoOption* parsed = PQconninfoParse(p.conninfo.c_str(), &parseError)) {
        for (PQconninfoOption* o = parsed; o->keyword != nullptr; ++o) {
            if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) secrets.emplace_back(o->val);
        }
        PQconninfoFree(parsed);
    }
    PQfreemem(parseError);
    std::vector<const char*> keys{"connect_timeout", "dbname"};
    std::vector<const char*> values{"10", p.conninfo.c_str()};
    if (!p.user.empty()) {
        keys.push_back("user");
        values.push_back(p.user.c_str());
    }
    if (!p.password.empty()) {
        keys.push_back("password");
        values.push_back(p.password.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
        *reason = "cannot connect: " + (conn != nullptr ? scrub(PQerrorMessage(conn), secrets) : "out of memory");
        if (conn != nullptr) PQfinish(conn);
        return nullptr;
    }
    // Server notices ("... does not exist, skipping") are not errors; they are not printed.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    // Before the client encoding is asked for: the server refuses most pairs with an encoding it cannot
    // convert, and its refusal would name the program's encoding rather than the database's.
    *reason = unusableServerEncoding(conn);
    if (reason->empty()) *reason = PgSession::configure(conn, p.encoding);
    if (!reason->empty()) {
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

// The process default encoding (ISO-8859-1 unless overridden), so the server accepts every byte the
// process writes.
std::string processEncoding() {
    const QORV::UTIK::I18NEncodingContext* context = QORV::UTIK::I18NEncoding::GetDefaultContext();
    return context != nullptr ? context->GetName() : "ISO-8859-1";
}

// Why the database's encoding cannot be used; "" when it can. Texts are converted between the
// server's encoding and each program's own: a server that keeps no encoding (SQL_ASCII) would hand
// one program's bytes to another unconverted, so every program would read what another wrote in its
// own way.
std::string unusableServerEncoding(PGconn* conn) {
    const char* server = PQparameterStatus(conn, "server_encoding");
    const std::string name = server != nullptr ? server : "";
    if (name == "SQL_ASCII")
        return "the database's encoding is SQL_ASCII, which keeps no encoding for its texts, so programs "
               "of different encodings cannot share them; use a database created with a real encoding "
               "(CREATE DATABASE ... TEMPLATE template0 ENCODING 'UTF8')";
    if (zr::db::icuEncodingName(name).empty())
        return "the database's encoding " + (name.empty() ? std::string("(unknown)") : name) +
               " is not supported: texts cannot be converted between it and the programs' encodings; use a "
               "database created with a supported encoding (CREATE DATABASE ... TEMPLATE template0 ENCODING "
               "'UTF8')";
    return "";
}

// Names sort bytewise only under the "C" collation, as SQLite sorts them; any other is worth a warning.
void warnOfCollation(const std::string& collation, const std::string& where) {
    if (collation == "C" || collation == "POSIX") return;
    static const QORV::UTIK::UserMessageSet set("Infrastructure Message Set");
    QORV::UTIK::UserMessage message(set, QORV::UTIK::SEVERITY_WARNING | 8, 0, 1);
    message.AddParameter(QORV::UTIK::UserMessageParameterForString(
        where + ": the database collation is " + collation +
        ", not C: names sort differently from the embedded database"));
    QORV::UTIK::LogMessageFunction(QORV::UTIK::g_errorLog, 8, __LINE__, "zrsespgsql", message);
}

}  // namespace

namespace zr::db {

long packSqlState(const char* state) {
    if (state == nullptr || std::strlen(state) != 5) return -1;
    long code = 0;
    for (int i = 0; i < 5; ++i) code |= static_cast<long>((state[i] - '0') & 0x3F) << (6 * i);
    return code;
}

std::string pgEncodingName(const std::string& icuName) {
    std::string n;
    for (char c : icuName) {
        if (c != '-' && c != '_' && c != ' ')
            n.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    static const struct {
        const char* icu;
        const char* pg;
    } kMap[] = {
        {"UTF8", "UTF8"},           {"ISO88591", "LATIN1"},
        {"LATIN1", "LATIN1"},       {"ISO88592", "LATIN2"},
        {"ISO88593", "LATIN3"},     {"ISO88594", "LATIN4"},
        {"ISO88595", "ISO_8859_5"}, {"ISO88596", "ISO_8859_6"},
        {"ISO88597", "ISO_8859_7"}, {"ISO88598", "ISO_8859_8"},
        {"ISO88599", "LATIN5"},     {"ISO885910", "LATIN6"},
        {"ISO885913", "LATIN7"},    {"ISO885914", "LATIN8"},
        {"ISO885915", "LATIN9"},    {"ISO885916", "LATIN10"},
        {"WINDOWS1250", "WIN1250"}, {"WINDOWS1251", "WIN1251"},
        {"WINDOWS1252", "WIN1252"}, {"WINDOWS1253", "WIN1253"},
        {"WINDOWS1254", "WIN1254"}, {"WINDOWS1255", "WIN1255"},
        {"WINDOWS1256", "WIN1256"}, {"WINDOWS1257", "WIN1257"},
        {"WINDOWS1258", "WIN1258"}, {"CP1252", "WIN1252"},
        {"IBM866", "WIN866"},       {"KOI8R", "KOI8R"},
        {"KOI8U", "KOI8U"},         {"EUCJP", "EUC_JP"},
        {"SHIFTJIS", "SJIS"},       {"GBK", "GBK"},
        {"BIG5", "BIG5"},           {"USASCII", "SQL_ASCII"},
        {"ASCII", "SQL_ASCII"},
    };
    for (const auto& m : kMap) {
        if (n == m.icu) return m.pg;
    }
    return "";
}

std::string icuEncodingName(const std::string& pgName) {
    static const struct {
        const char* pg;
        const char* icu;
    } kMap[] = {
        {"UTF8", "UTF-8"},           {"LATIN1", "ISO-8859-1"},    {"LATIN2", "ISO-8859-2"},
        {"LATIN3", "ISO-8859-3"},    {"LATIN4", "ISO-8859-4"},    {"ISO_8859_5", "ISO-8859-5"},
        {"ISO_8859_6", "ISO-8859-6"}, {"ISO_8859_7", "ISO-8859-7"}, {"ISO_8859_8", "ISO-8859-8"},
        {"LATIN5", "ISO-8859-9"},    {"LATIN6", "ISO-8859-10"},   {"LATIN7", "ISO-8859-13"},
        {"LATIN8", "ISO-8859-14"},   {"LATIN9", "ISO-8859-15"},   {"LATIN10", "ISO-8859-16"},
        {"WIN1250", "windows-1250"}, {"WIN1251", "windows-1251"}, {"WIN1252", "windows-1252"},
        {"WIN1253", "windows-1253"}, {"WIN1254", "windows-1254"}, {"WIN1255", "windows-1255"},
        {"WIN1256", "windows-1256"}, {"WIN1257", "windows-1257"}, {"WIN1258", "windows-1258"},
        {"WIN866", "IBM866"},        {"KOI8R", "KOI8-R"},         {"KOI8U", "KOI8-U"},
        {"EUC_JP", "EUC-JP"},        {"SJIS", "Shift_JIS"},       {"GBK", "GBK"},
        {"BIG5", "Big5"},
    };
    for (const auto& m : kMap) {
        if (strcasecmp(pgName.c_str(), m.pg) == 0) return m.icu;
    }
    return "";
}

bool conninfoHasPassword(const std::string& conninfo) {
    char* parseError = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &parseError);
    if (parsed == nullptr) {
        PQfreemem(parseError);
        return strcasestr(conninfo.c_str(), "password") != nullptr || conninfo.find('@') != std::string::npos;
    }
    bool found = false;
    for (PQconninfoOption* o = parsed; o->keyword != nullptr; ++o) {
        if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr && *o->val != '\0') found = true;
    }
    PQconninfoFree(parsed);
    return found;
}

std::string conninfoPassfile(const std::string& conninfo) {
    char* parseError = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &parseError);
    if (parsed == nullptr) {
        PQfreemem(parseError);
        return "";
    }
    std::string passfile;
    for (PQconninfoOption* o = parsed; o->keyword != nullptr; ++o) {
        if (std::strcmp(o->keyword, "passfile") == 0 && o->val != nullptr) passfile = o->val;
    }
    PQconninfoFree(parsed);
    return passfile;
}

std::string redactConninfo(const std::string& conninfo) {
    std::string out = conninfo;
    // URI form: scheme://user:password@host
    size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        size_t at = out.find('@', scheme + 3);
        size_t colon = out.find(':', scheme + 3);
        if (at != std::string::npos && colon != std::string::npos && colon < at) {
            out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // Keyword form (and URI query parameters): password=value
    for (size_t pos = 0; (pos = out.find("password", pos)) != std::string::npos;) {
        size_t p = pos + 8;
        while (p < out.size() && out[p] == ' ') ++p;
        if (p >= out.size() || out[p] != '=') {
            pos = p;
            continue;
        }
        ++p;
        while (p < out.size() && out[p] == ' ') ++p;
        size_t end = p;
        if (end < out.size() && out[end] == '\'') {
            for (++end; end < out.size() && out[end] != '\''; ++end) {
                if (out[end] == '\\') ++end;
            }
            if (end < out.size()) ++end;
        } else {
            while (end < out.size() && out[end] != ' ' && out[end] != '&') ++end;
        }
        out.replace(p, end - p, "***");
        pos = p + 3;
    }
    return out;
}

std::unique_ptr<ZRSesDBBase> openPostgres(const std::string& conninfo, const PostgresOptions& options,
                                          OpenError* error) {
    OpenError local;
    OpenError& err = error != nullptr ? *error : local;
    err = OpenError{};
    std::string where = options.entry.empty() ? "PostgreSQL database" : "entry \"" + options.entry + "\"";

    // Read the connection string first: a text that does not parse is a configuration error. The
    // parser's own message may quote pieces of the text, so it is shown only when no password is in it.
    std::vector<std::string> secrets{options.password};
    char* parseError = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &parseError);
    if (parsed == nullptr) {
        bool secret =
            strcasestr(conninfo.c_str(), "password") != nullptr || conninfo.find('@') != std::string::npos;
        std::string reason =
            (parseError != nullptr && !secret) ? scrub(parseError, secrets) : "it cannot be read";
        PQfreemem(parseError);
        err = {2, where + ": invalid connection string: " + reason};
        return nullptr;
    }
    for (PQconninfoOption* o = parsed; o->keyword != nullptr; ++o) {
        if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) secrets.emplace_back(o->val);
    }
    PQconninfoFree(parsed);

    // Without a PostgreSQL name for the process encoding the server would answer in its own encoding.
    std::string encoding = options.clientEncoding;
    if (encoding.empty()) {
        const std::string process = processEncoding();
        encoding = pgEncodingName(process);
        if (encoding.empty()) {
            err = {2, where + ": the process encoding " + process +
                          " has no PostgreSQL counterpart; texts cannot be exchanged with the server"};
            return nullptr;
        }
    }
    ConnectParameters parameters{conninfo, options.user, options.password, encoding};
    std::string reason;
    PGconn* conn = openConnection(parameters, &reason);
    if (conn == nullptr) {
        err = {3, where + ": " + reason};
        return nullptr;
    }
    auto session = std::make_unique<PgSession>(conn, options.entry, std::move(parameters));
    std::string collation;
    if (!session->readSessionFacts(&collation, &reason)) {
        err = {3, where + ": " + scrub(reason, secrets)};
        return nullptr;
    }
    if (options.install && installSchema(*session, &reason) != 1) {
        err = {3, where + ": cannot install the schema: " + scrub(reason, secrets)};
        return nullptr;
    }
    warnOfCollation(collation, where);
    return session;
}

}  // namespace zr::db
