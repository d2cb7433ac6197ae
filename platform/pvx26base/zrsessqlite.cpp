// The embedded back end: libsqlite3.
#include <limits.h>
#include <pwd.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pvx26base/zrdbopen.h"
#include "pvx26base/zrdialect.h"
#include "pvx26base/zrktexception.h"
#include "pvx26base/zrsesdbbase.h"
#include "utik21/i18n.h"
#include "utik21/i18nbytes.h"

namespace zr::db::detail {
std::string shownIn(const std::string& utf8, const QORV::UTIK::I18NEncodingContext& to);
}  // namespace zr::db::detail

namespace {

// How long a statement waits for another connection's write lock before it answers "busy".
constexpr int kBusyTimeoutMs = 10000;

std::string loginName() {
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        return found->pw_name;
    }
    const char* user = getenv("USER");
    return user != nullptr ? user : "";
}

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {0};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

bool isMemoryPath(const std::string& path) {
    return path.empty() || path == ":memory:" || path.rfind("file::memory:", 0) == 0;
}

// True when only blanks, semicolons and comments follow the first statement.
bool onlyTrailingNoise(const char* p) {
    p = zr::db::skipStatementNoise(p);
    return p == nullptr || *p == '\0';
}

// True when the schema can be read (a WAL file needs its shared-memory file for that).
bool readable(sqlite3* db) {
    return sqlite3_exec(db, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// "file:PATH?mode=ro&immutable=1" with the characters a URI path cannot hold escaped.
std::string immutableUri(const std::string& path) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c <= ' ' || c >= 0x7F) {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0x0F];
        } else {
            uri += static_cast<char>(c);
        }
    }
    return uri + "?mode=ro&immutable=1";
}

using QORV::UTIK::I18NEncodingContext;

bool convertText(const std::string& in, const I18NEncodingContext& from, const I18NEncodingContext& to,
                 std::string& out) {
    return QORV::UTIK::I18NConvertExactly(in, from, to, out);
}

// Why a text does not convert, naming its first character that does not, as bytes ("0xE2 0x82 0xAC").
std::string refusedCharacter(const std::string& in, const I18NEncodingContext& from, const I18NEncodingContext& to) {
    const QORV::UTIK::I18NEncoding chars(from);
    size_t pos = 0;
    while (pos < in.size()) {
        int32_t codePoint = 0;
        size_t n = chars.GetNextChar(in.data() + pos, in.size() - pos, codePoint);
        if (n == 0) n = 1;
        const std::string one = in.substr(pos, n);
        std::string converted;
        if (!convertText(one, from, to, converted)) {
            char hex[8];
            std::string bytes;
            for (unsigned char c : one) {
                std::snprintf(hex, sizeof hex, "%s0x%02X", bytes.empty() ? "" : " ", c);
                bytes += hex;
            }
            if (codePoint == 0xFFFD && one != "\xEF\xBF\xBD")
                return "the bytes " + bytes + " are no character of " + from.GetName();
            return "the character " + bytes + " of " + from.GetName() + " has no counterpart in " + to.GetName();
        }
        pos += n;
    }
    return std::string("a text cannot be converted from ") + from.GetName() + " to " + to.GetName();
}

// Statement texts are ASCII: an encoding that writes ASCII otherwise cannot carry them.
bool carriesStatements(const I18NEncodingContext& encoding) {
    return encoding.GetMinBytesPerChar() == 1 && encoding.FromASCII('S') == "S";
}

class SQLiteSession : public ZRSesDBBase {
  public:
    SQLiteSession(sqlite3* db, std::string user, const std::string& path, const std::string& entry)
        : m_db(db), m_user(std::move(user)) {
        // Texts are exchanged in the process default encoding and converted to and from the one the
        // file records (loadStoredEncoding), as a server converts.
        m_client = QORV::UTIK::I18NEncoding::GetDefaultContext();
        m_stored = m_client;
        m_givenUser = m_user;
        m_givenIn = m_client;
        noteEncodings();
        setPropertyValue(ZR_SES_SERVER, hostName());
        std::string dbName = path;
        if (!isMemoryPath(path)) {
            char* real = realpath(path.c_str(), nullptr);
            if (real != nullptr) {
                dbName = real;
                free(real);
            }
        }
        setPropertyValue(ZR_SES_DB_NAME, dbName);
        setPropertyValue(ZR_SES_ENTRY, entry);
        // The file as the system identifies it, however the path names it (a link, a relative path,
        // another link to the same file); a database in memory is the session's own.
        struct stat file;
        if (isMemoryPath(path)) {
            setPrivateServerIdentity();
        } else if (stat(path.c_str(), &file) == 0) {
            setServerIdentity(std::string(ZR_SES_TYPE_SQLITE) + '\x1f' + std::to_string(file.st_dev) + ':' +
                              std::to_string(file.st_ino));
        }
        sqlite3_busy_handler(m_db, &SQLiteSession::busy, this);
    }

    ~SQLiteSession() override {
        for (auto& [sql, st] : m_prepared) sqlite3_finalize(st);
        if (m_db != nullptr) sqlite3_close_v2(m_db);
    }

    int isConnected() const override { return m_db != nullptr ? 1 : 0; }
    const char* getUserName() const override { return m_user.c_str(); }
    const char* getSessionType() const override { return ZR_SES_TYPE_SQLITE; }

    // A transaction the database rolled back by itself stays open for the caller until it is committed
    // (which fails) or rolled back.
    bool inTransaction() const override {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        return m_db != nullptr && (m_begun || sqlite3_get_autocommit(m_db) == 0);
    }

    int beginTransaction() override {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        clearErrors();
        requireOpen("begin");
        // A transaction a statement began holds the turn only when it writes already.
        if (m_begun || sqlite3_get_autocommit(m_db) == 0) return takeWritersTurn();
        // The write lock another session of this thread holds would be waited for in vain.
        if (turnHeldByAnotherSessionOfThread()) {
            refuseTurnOfThread();
            return 0;
        }
        // IMMEDIATE takes the write lock at once: two writers never deadlock upgrading read locks.
        if (execSimple("BEGIN IMMEDIATE") != 1) {
            noteRefusedCommand();
            return 0;
        }
        m_begun = true;
        noteTransactionBegun();
        noteWritersTurnHeld();
        return 1;
    }

    int beginTransactionUnlessBusy(bool* busy) override {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        *busy = false;
        clearErrors();
        requireOpen("begin");
        if (m_begun || sqlite3_get_autocommit(m_db) == 0) return takeWritersTurn(true, busy);
        if (turnHeldByAnotherSessionOfThread()) {
            refuseTurnOfThread();
            return 0;
        }
        m_noWait = true;
        const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        m_noWait = false;
        if (rc == SQLITE_OK) {
            m_begun = true;
            noteTransactionBegun();
            noteWritersTurnHeld();
            return 1;
        }
        if ((rc & 0xff) == SQLITE_BUSY) {
            *busy = true;
            return 0;
        }
        recordError();
        noteRefusedCommand();
        return 0;
    }

    int commitTransaction() override {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        clearErrors();
        requireOpen("commit");
        if (lostTransaction()) {
            m_begun = false;
            noteTransactionEnded();
            addError(SQLITE_ABORT_ROLLBACK, kRolledBack);
            return 0;
        }
        if (sqlite3_get_autocommit(m_db) != 0) return 1;
        int ok = execSimple("COMMIT");
        if (ok != 1) noteRefusedCommand();
        if (sqlite3_get_autocommit(m_db) != 0) {
            m_begun = false;
            noteTransactionEnded();
            if (ok != 1) noteRollback();
        }
        return ok;
    }

    int rollbackTransaction() override {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        clearErrors();
        requireOpen("rollback");
        if (sqlite3_get_autocommit(m_db) != 0) {
            m_begun = false;
            noteTransactionEnded();
            return 1;
        }
        int ok = execSimple("ROLLBACK");
        if (sqlite3_get_autocommit(m_db) != 0) {
            m_begun = false;
            noteTransactionEnded();
            noteRollback();
        }
        return ok;
    }

    // Texts from now on are exchanged in the process default encoding.
    int setClientEncodingToDefault() override {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        clearErrors();
        const I18NEncodingContext* now = QORV::UTIK::I18NEncoding::GetDefaultContext();
        if (now == nullptr || m_stored == nullptr) {
            addError(SQLITE_MISUSE, "no default encoding to exchange texts in");
            return 0;
        }
        if (!carriesStatements(*now)) {
            addError(SQLITE_MISUSE, std::string("texts cannot be exchanged in the encoding ") + now->GetName());
            return 0;
        }
        // The session user's name is a text of the client encoding like any other, converted from the
        // name as it was given. One the encoding cannot hold reads as "" until an encoding holds it again.
        std::string user;
        if (m_givenIn == nullptr || convertText(m_givenUser, *m_givenIn, *now, user)) {
            m_user = m_givenIn == nullptr ? m_givenUser : std::move(user);
            setPropertyValue(ZR_SES_USER_UNHELD, "");
        } else {
            m_user.clear();
            setPropertyValue(ZR_SES_USER_UNHELD, unheldUser(*now));
        }
        m_client = now;
        noteEncodings();
        return 1;
    }

    // The name as given, as a message in `encoding` shows it.
    std::string unheldUser(const I18NEncodingContext& encoding) const {
        const I18NEncodingContext* utf8 = QORV::UTIK::I18NEncoding::GetContext("UTF-8");
        std::string unicode;
        if (utf8 == nullptr || !convertText(m_givenUser, *m_givenIn, *utf8, unicode)) {
            std::string bytes;
            for (unsigned char c : m_givenUser) {
                char hex[8];
                std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
                bytes += hex;
            }
            return bytes;
        }
        return zr::db::detail::shownIn(unicode, encoding);
    }

    // The encoding the file records for its texts. A file without a record (made before files kept
    // one, or not installed yet) is taken to hold the client encoding, as such files were filled.
    // False with the reason for a record that cannot be used.
    bool loadStoredEncoding(std::string* error) {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        if (m_client == nullptr) {
            *error = "no default encoding to exchange texts in";
            return false;
        }
        std::vector<std::string> names;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT ENCODING_NAME FROM ZR_DB_ENCODING", -1, &st, nullptr) == SQLITE_OK) {
            int rc;
            while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                const unsigned char* name = sqlite3_column_text(st, 0);
                names.emplace_back(name != nullptr ? reinterpret_cast<const char*>(name) : "");
            }
            sqlite3_finalize(st);
            if (rc != SQLITE_DONE) {
                *error = std::string("cannot read the database's encoding: ") + sqlite3_errmsg(m_db);
                return false;
            }
        }
        const I18NEncodingContext* stored = m_client;
        if (names.size() > 1) {
            *error = "the database records more than one encoding for its texts (ZR_DB_ENCODING)";
            return false;
        }
        if (names.size() == 1) {
            stored = QORV::UTIK::I18NEncoding::GetContext(names[0].c_str());
            if (stored == nullptr || !carriesStatements(*stored)) {
                *error = "the database records its texts in the encoding \"" + names[0] +
                         "\", which is unknown or cannot hold statements";
                return false;
            }
        }
        if (*stored != *m_client && !carriesStatements(*m_client)) {
            *error = std::string("texts cannot be exchanged in the encoding ") + m_client->GetName();
            return false;
        }
        m_stored = stored;
        noteEncodings();
        return true;
    }

    // The length of a text as the file's columns count it (SQLite's length() of its stored bytes);
    // -1 when the file's encoding cannot hold it.
    int64_t storedLength(const std::string& text) const {
        std::lock_guard<std::recursive_mutex> lock(backendLock());
        std::string stored = text;
        if (converting() && !convertText(text, *m_client, *m_stored, stored)) return -1;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT length(?)", -1, &st, nullptr) != SQLITE_OK) return -1;
        int64_t length = -1;
        if (sqlite3_bind_text(st, 1, stored.data(), static_cast<int>(stored.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            length = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
        return length;
    }

    int readServerVersion() override {
        setServerVersion(std::string("SQLite ") + sqlite3_libversion());
        return 1;
    }

    // Creates the per-connection list of known database users.
    bool makeUserTable(const std::vector<std::string>& users, std::string* error) {
        if (execSimple("CREATE TEMP TABLE ZR_DB_USERS (NAME VARCHAR(32))") != 1) {
            *error = "cannot create the user table: " + lastErrorText();
            return false;
        }
        ZRSqlRowSet rows;
        std::vector<std::string> all{m_user};
        all.insert(all.end(), users.begin(), users.end());
        for (const std::string& u : all) {
            if (u.empty()) continue;
            // Kept in the file's encoding, as every text the statements compare it with: a name the
            // file cannot hold is no user that can be stored in it.
            std::string stored;
            if (converting() && !convertText(u, *m_client, *m_stored, stored)) continue;
            ZRSqlParam p(u);
            if (doExecute("INSERT INTO ZR_DB_USERS (NAME) SELECT ? WHERE NOT EXISTS "
                          "(SELECT 1 FROM ZR_DB_USERS WHERE NAME = ?)",
                          std::vector<ZRSqlParam>{p, p}.data(), 2, rows) < 0) {
                *error = "cannot fill the user table: " + lastErrorText();
                return false;
            }
        }
        return true;
    }

  protected:
    // The turn is the write lock of the open transaction.
    int writersLockHeld() override {
        return m_db != nullptr && sqlite3_txn_state(m_db, "main") == SQLITE_TXN_WRITE ? 1 : 0;
    }

    int doExecute(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet& rows) override {
        if (m_db == nullptr) {
            addError(SQLITE_MISUSE, "the session is closed");
            return -1;
        }
        if (lostTransaction()) {
            addError(SQLITE_ABORT_ROLLBACK, kRolledBack);
            return -1;
        }
        int result = converting() ? runConverted(sql, params, count, rows) : runOne(sql, params, count, rows);
        if (m_begun && sqlite3_get_autocommit(m_db) != 0) {
            // A failed statement that ends the transaction is SQLite's own rollback (full disk, I/O
            // error, out of memory, busy); a statement that succeeded ended it on purpose.
            if (result < 0) {
                addError(SQLITE_ABORT_ROLLBACK, kRolledBack);
                noteRollback();
                // Its write lock, the turn, went with it.
                noteTransactionEnded();
            } else {
                m_begun = false;
            }
        }
        return result;
    }

  private:
    // SQLite's busy handler: waits for another connection's lock as the busy time-out does, but not
    // for one another session of this thread holds (it cannot end while this thread waits).
    static int busy(void* self, int count) {
        static constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
        constexpr int kSteps = sizeof kDelays / sizeof kDelays[0];
        auto* session = static_cast<SQLiteSession*>(self);
        if (session->m_noWait || session->turnHeldByAnotherSessionOfThread()) return 0;
        int waited = 0;
        for (int i = 0; i < count; ++i) waited += kDelays[i < kSteps ? i : kSteps - 1];
        if (waited >= kBusyTimeoutMs) return 0;
        const int delay = std::min(kDelays[count < kSteps ? count : kSteps - 1], kBusyTimeoutMs - waited);
        sqlite3_sleep(delay);
        return 1;
    }

    static constexpr const char* kRolledBack =
        "the database rolled the transaction back after a failed statement; nothing of it is kept";

    // Begun by beginTransaction and since ended by SQLite itself.
    bool lostTransaction() const { return m_begun && sqlite3_get_autocommit(m_db) != 0; }

    bool converting() const { return m_stored != nullptr && m_client != nullptr && *m_stored != *m_client; }

    void noteEncodings() {
        setPropertyValue(ZR_SES_DB_ENCODING, m_stored != nullptr ? m_stored->GetName() : "");
        setPropertyValue(ZR_SES_CLIENT_ENCODING, m_client != nullptr ? m_client->GetName() : "");
    }

    void conversionRefused(const std::string& text, const I18NEncodingContext& from, const I18NEncodingContext& to) {
        addError(SQLITE_MISMATCH, refusedCharacter(text, from, to));
    }

    // The statement with its text and text parameters in the database's encoding, and the texts of
    // its rows back in the client's. A text that cannot be converted fails the statement before it
    // runs (or, read back, fails it with no rows).
    int runConverted(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet& rows) {
        std::string text;
        if (!convertText(sql, *m_client, *m_stored, text)) {
            conversionRefused(sql, *m_client, *m_stored);
            return -1;
        }
        std::vector<ZRSqlParam> converted(params, params + count);
        for (ZRSqlParam& p : converted) {
            if (p.kind() != ZRSqlParam::Kind::Text) continue;
            std::string stored;
            if (!convertText(p.text(), *m_client, *m_stored, stored)) {
                conversionRefused(p.text(), *m_client, *m_stored);
                return -1;
            }
            p = ZRSqlParam(stored);
        }
        m_readBack = true;
        const int result = runOne(text.c_str(), converted.data(), count, rows);
        m_readBack = false;
        return result;
    }

    int runOne(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet& rows) {
        // A statement run before is reused: preparing costs more than running most of the short
        // look-ups the libraries make per item.
        sqlite3_stmt* st = nullptr;
        const auto found = m_prepared.find(std::string_view(sql));
        const bool cached = found != m_prepared.end() && sqlite3_stmt_busy(found->second) == 0;
        if (cached) {
            st = found->second;
        } else {
            const char* tail = nullptr;
            if (sqlite3_prepare_v2(m_db, sql, -1, &st, &tail) != SQLITE_OK) {
                recordError();
                return -1;
            }
            if (st == nullptr) {  // only blanks or comments
                if (count == 0) return 0;
                addError(SQLITE_RANGE, "parameters given for an empty statement");
                return -1;
            }
            if (!onlyTrailingNoise(tail)) {
                sqlite3_finalize(st);
                addError(SQLITE_MISUSE, "one execute runs exactly one statement");
                return -1;
            }
        }
        const bool keep = cached || (found == m_prepared.end() && m_prepared.size() < kMaxPrepared);
        if (keep && !cached) m_prepared.emplace(sql, st);
        // A kept statement is reset with its parameters cleared, so it holds no lock and no value.
        struct Finalizer {
            sqlite3_stmt* s;
            bool keep;
            ~Finalizer() {
                if (keep) {
                    sqlite3_reset(s);
                    sqlite3_clear_bindings(s);
                } else {
                    sqlite3_finalize(s);
                }
            }
        } finalizer{st, keep};

        if (sqlite3_bind_parameter_count(st) != static_cast<int>(count)) {
            addError(SQLITE_RANGE, "the statement has " + std::to_string(sqlite3_bind_parameter_count(st)) +
                                       " parameters, " + std::to_string(count) + " given");
            return -1;
        }
        for (size_t i = 0; i < count; ++i) {
            int rc = SQLITE_OK;
            int pos = static_cast<int>(i) + 1;
            switch (params[i].kind()) {
                case ZRSqlParam::Kind::Null:
                    rc = sqlite3_bind_null(st, pos);
                    break;
                case ZRSqlParam::Kind::Int:
                    rc = sqlite3_bind_int64(st, pos, params[i].intValue());
                    break;
                case ZRSqlParam::Kind::Text:
                    // As on the server back end: a NUL would cut the text for every C-string reader.
                    if (params[i].text().find('\0') != std::string::npos) {
                        addError(SQLITE_MISMATCH, "a text parameter holds a NUL byte");
                        return -1;
                    }
                    rc = sqlite3_bind_text(st, pos, params[i].text().data(),
                                           static_cast<int>(params[i].text().size()), SQLITE_TRANSIENT);
                    break;
                case ZRSqlParam::Kind::Bytes:
                    rc = sqlite3_bind_blob(st, pos, params[i].text().data(),
                                           static_cast<int>(params[i].text().size()), SQLITE_TRANSIENT);
                    break;
            }
            if (rc != SQLITE_OK) {
                recordError();
                return -1;
            }
        }

        int cols = sqlite3_column_count(st);
        if (cols > 0) {
            std::vector<std::string> names;
            for (int c = 0; c < cols; ++c) {
                const char* n = sqlite3_column_name(st, c);
                names.emplace_back(n != nullptr ? n : "");
            }
            rows.setColumnNames(std::move(names));
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            ZRSqlColumnData* cell = rows.appendRow();
            for (int c = 0; c < cols; ++c) {
                const bool text = sqlite3_column_type(st, c) == SQLITE_TEXT;
                cell[c] = readColumn(st, c);
                if (m_readBack && text) {
                    std::string client;
                    const std::string stored(cell[c].view());
                    if (!convertText(stored, *m_stored, *m_client, client)) {
                        conversionRefused(stored, *m_stored, *m_client);
                        rows.clearRows();
                        return -1;
                    }
                    cell[c] = ZRSqlColumnData::text(std::move(client));
                }
            }
        }
        if (rc != SQLITE_DONE) {
            recordError();
            rows.clearRows();
            return -1;
        }
        return cols > 0 ? rows.rowCount() : sqlite3_changes(m_db);
    }

    static ZRSqlColumnData readColumn(sqlite3_stmt* st, int c) {
        switch (sqlite3_column_type(st, c)) {
            case SQLITE_NULL:
                return ZRSqlColumnData::null();
            case SQLITE_INTEGER:
                return ZRSqlColumnData::integer(sqlite3_column_int64(st, c));
            case SQLITE_FLOAT: {
                double d = sqlite3_column_double(st, c);
                if (std::floor(d) == d && std::fabs(d) < 9.2e18) {
                    return ZRSqlColumnData::integer(static_cast<int64_t>(d));
                }
                [[fallthrough]];
            }
            default: {
                const void* bytes = sqlite3_column_blob(st, c);
                int n = sqlite3_column_bytes(st, c);
                if (bytes == nullptr || n <= 0) return ZRSqlColumnData::text("");
                return ZRSqlColumnData::text(
                    std::string(static_cast<const char*>(bytes), static_cast<size_t>(n)));
            }
        }
    }

    void requireOpen(const char* what) {
        if (m_db == nullptr) {
            throw ZRKTExceptionBase(
                ZRKTExceptionBase::kConnectionError,
                std::string("database session closed; cannot ") + what + " a transaction");
        }
    }

    int execSimple(const char* sql) {
        char* msg = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
            sqlite3_free(msg);
            recordError();
            return 0;
        }
        return 1;
    }

    void recordError() { addError(sqlite3_extended_errcode(m_db), sqlite3_errmsg(m_db)); }

    std::string lastErrorText() const { return m_db != nullptr ? sqlite3_errmsg(m_db) : "no database"; }

    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // Statements kept prepared, by their text; texts beyond the bound are prepared on every run.
    static constexpr size_t kMaxPrepared = 512;

    sqlite3* m_db;
    std::string m_user;
    // The user's name as the session was given it, and the encoding it was given in.
    std::string m_givenUser;
    const I18NEncodingContext* m_givenIn = nullptr;
    const I18NEncodingContext* m_stored = nullptr;
    const I18NEncodingContext* m_client = nullptr;
    bool m_readBack = false;  // the rows of the running statement go back into the client encoding
    bool m_begun = false;  // beginTransaction started the open transaction
    bool m_noWait = false;  // the busy handler gives up at once
    std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> m_prepared;
};

}  // namespace

namespace zr::db {

namespace detail {

bool reloadStoredEncoding(ZRSesDBBase& session, std::string* error) {
    auto* sqlite = dynamic_cast<SQLiteSession*>(&session);
    return sqlite == nullptr || sqlite->loadStoredEncoding(error);
}

int64_t sqliteStoredLength(const ZRSesDBBase& session, const std::string& text) {
    const auto* sqlite = dynamic_cast<const SQLiteSession*>(&session);
    return sqlite != nullptr ? sqlite->storedLength(text) : -1;
}

}  // namespace detail

std::unique_ptr<ZRSesDBBase> openSQLite(const std::string& path, const SQLiteOptions& options,
                                        OpenError* error) {
    OpenError local;
    OpenError& err = error != nullptr ? *error : local;
    err = OpenError{};
    std::string where = options.entry.empty() ? "SQLite database" : "entry \"" + options.entry + "\"";
    if (path.empty()) {
        err = {2, where + ": no database file named"};
        return nullptr;
    }
    struct stat sb;
    if (!isMemoryPath(path) && !options.create && stat(path.c_str(), &sb) != 0) {
        err = {3, where + ": database file \"" + path + "\" does not exist"};
        return nullptr;
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI;
    if (options.create) flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (db != nullptr) sqlite3_close_v2(db);
        err = {3, where + ": cannot open \"" + path + "\": " + reason};
        return nullptr;
    }
    // A write-protected file opens for reading only; writes then fail with the database's error.
    const bool readOnly = !isMemoryPath(path) && sqlite3_db_readonly(db, "main") == 1;
    if (readOnly && !readable(db) && path.rfind("file:", 0) != 0) {
        // On read-only media a WAL file cannot get its shared-memory file beside it: nothing can change
        // the file there, so it is read as immutable.
        sqlite3_close_v2(db);
        db = nullptr;
        rc = sqlite3_open_v2(immutableUri(path).c_str(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_URI, nullptr);
        if (rc != SQLITE_OK || !readable(db)) {
            std::string reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            if (db != nullptr) sqlite3_close_v2(db);
            err = {3, where + ": cannot read \"" + path + "\": " + reason};
            return nullptr;
        }
    }
    sqlite3_extended_result_codes(db, 1);
    // Until the session's own busy handler replaces it.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // LIKE compares case as PostgreSQL does.
    sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
    if (!isMemoryPath(path) && !readOnly) {
        // WAL lets readers go on while one writer works; a read-only file keeps its journal mode.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    }
    std::string user = options.user.empty() ? loginName() : options.user;
    auto session = std::make_unique<SQLiteSession>(db, user, path, options.entry);
    std::string reason;
    if (!session->loadStoredEncoding(&reason) || !session->makeUserTable(options.users, &reason)) {
        err = {3, where + ": " + reason};
        return nullptr;
    }
    if (options.install && installSchema(*session, &reason) != 1) {
        err = {3, where + ": cannot install the schema: " + reason};
        return nullptr;
    }
    return session;
}

}  // namespace zr::db
