/*
 * Turns the class name of a database session into a dialect, and the dialect into the SQL that
 * database understands. Most builders switch on dialectOf and return either a BoundSql, whose
 * values must be bound in the order of its question marks, or plain text; empty text means there
 * is no statement for that type. The lock statements share one key, so the waiting, trying and
 * checking forms all speak of the same lock. A small scanner, built on skipNoise, reads the start
 * of a statement to tell transaction control from other SQL. The last functions carry text as
 * bytes or hex. Nothing here runs a statement or keeps state between calls.
 */
#include "pvx26base/zrdialect.h"

#include <cctype>
#include <cstring>

namespace zr::db {

namespace {

bool startsWith(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Can be appended straight after the query's table list, which must define the alias me; cd and om
// are defined here.
const char* const kAnsiMapJoin =
    " LEFT OUTER JOIN ZRF_CNTL_DSCR cd ON me.OP_CNTL_ID = cd.CNTL_ID"
    " LEFT OUTER JOIN ZRF_OUT_MSTR om ON me.OUTPUT_CNTL_ID = om.OUTPUT_CNTL_ID";
// Names the tables without joining them: the conditions are in the tail mapOuterJoinForm returns
// with it. Using one without the other would pair every row with every row.
const char* const kCommaMapTables = ", ZRF_CNTL_DSCR cd, ZRF_OUT_MSTR om";

// The legacy types' literal form: quotes around, every single quote doubled. Never used for our two
// types, which bind their values.
std::string quoteLiteral(const std::string& text) {
    // O'Neil becomes 'O''Neil', outer quotes included, so the result goes into a statement as it
    // is.
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

}  // namespace

// The match is exact and case-sensitive. Null and unlisted names give Unknown, which is why the
// functions below can pass their type on unchecked.
Dialect dialectOf(const char* type) {
    if (type == nullptr) return Dialect::Unknown;
    static const struct {
        const char* name;
        Dialect dialect;
    } kTypes[] = {
        {"ZRSesOra7", Dialect::Oracle},   {"ZRSesOra8", Dialect::Oracle},
        {"ZRSesSybCT", Dialect::Sybase},  {"ZRSesSybDB", Dialect::Sybase},
        {"ZRSesMS6", Dialect::Sybase},    {"ZRSesDB2", Dialect::DB2},
        {"ZRSesODBC", Dialect::ODBC},     {"ZRSesInf", Dialect::Informix},
        {"ZRSesSQLite", Dialect::SQLite}, {"ZRSesPgSQL", Dialect::PostgreSQL},
    };
    for (const auto& t : kTypes) {
        if (std::strcmp(type, t.name) == 0) return t.dialect;
    }
    return Dialect::Unknown;
}

// Matches DB2, ODBC and Oracle by prefix, so a longer name such as ZRSesOra9 still gets Oracle
// joins, while dialectOf calls it Unknown. Other names need the exact match.
Dialect joinDialectOf(const char* type) {
    if (type == nullptr) return Dialect::Unknown;
    if (startsWith(type, "ZRSesDB2")) return Dialect::DB2;
    if (startsWith(type, "ZRSesODBC")) return Dialect::ODBC;
    if (startsWith(type, "ZRSesOra")) return Dialect::Oracle;
    return dialectOf(type);
}

bool isKnownSessionType(const char* type) {
    return dialectOf(type) != Dialect::Unknown;
}

// Compares the name and not the dialect, because the two Oracle types differ here: ZRSesOra7 gives
// true, ZRSesOra8 false. Null gives true.
bool repositoryKeyHasDatabaseName(const char* type) {
    return type == nullptr || std::strcmp(type, "ZRSesOra8") != 0;
}

// Gives a fragment to place inside a larger statement. For SQLite and PostgreSQL it brings one
// value, which must be bound at the position where the fragment's question mark lands.
BoundSql currentUserExpression(const char* type, const std::string& sessionUser) {
    switch (dialectOf(type)) {
        case Dialect::ODBC:
        case Dialect::Informix:
        case Dialect::DB2:
            return {"USER", {}};
        case Dialect::Oracle:
            return {"(SELECT user FROM DUAL)", {}};
        case Dialect::Sybase:
            return {quoteLiteral(sessionUser), {}};
        case Dialect::SQLite:
        case Dialect::PostgreSQL:
            return {"?", {sessionUser}};
        case Dialect::Unknown:
            break;
    }
    return {};
}

// The Oracle, ODBC, Informix and DB2 forms let the database supply USER and ignore sessionUser;
// the others store the name passed in. The id can be written as plain digits because it is an
// integer.
BoundSql insertSessionUserStatement(const char* type, int32_t id, const std::string& sessionUser) {
    const std::string head = "INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) ";
    const std::string ids = std::to_string(id);
    switch (dialectOf(type)) {
        case Dialect::Oracle:
            return {head + "SELECT " + ids + ", USER FROM DUAL", {}};
        case Dialect::ODBC:
        case Dialect::Informix:
        case Dialect::DB2:
            return {head + "VALUES (" + ids + ", USER)", {}};
        case Dialect::Sybase:
            return {head + "VALUES (" + ids + ", " + quoteLiteral(sessionUser) + ")", {}};
        case Dialect::SQLite:
        case Dialect::PostgreSQL:
            // A user another writer entered meanwhile is found after the insert, which adds nothing.
            return {head + "VALUES (?, ?) ON CONFLICT DO NOTHING", {id, sessionUser}};
        case Dialect::Unknown:
            break;
    }
    return {};
}

BoundSql userExistsQuery(const char* type, const std::string& name) {
    switch (dialectOf(type)) {
        case Dialect::ODBC:
            return {"SELECT USER() FROM ZR_PRODUCT_MSTR WHERE FLAG_CURR_VER > 0", {}};
        case Dialect::Informix:
            return {"SELECT username FROM sysusers WHERE username = " + quoteLiteral(name) +
                        " UNION SELECT username FROM sysusers WHERE username = USER",
                    {}};
        case Dialect::DB2:
            return {"SELECT " + quoteLiteral(name) + " FROM ZR_PRODUCT_MSTR WHERE FLAG_CURR_VER > 0", {}};
        case Dialect::Sybase:
            return {
                "SELECT newOwner.name FROM sysusers owner, sysusers newOwner WHERE owner.uid = user_id() "
                "AND newOwner.name = " +
                    quoteLiteral(name) + " AND newOwner.gid = owner.gid",
                {}};
        case Dialect::Oracle:
            return {"SELECT grantee FROM dba_role_privs WHERE grantee <> 'SYS' AND grantee = " +
                        quoteLiteral(name) +
                        " AND granted_role = (SELECT granted_role FROM user_role_privs WHERE rownum = 1)",
                    {}};
        case Dialect::SQLite:
            return {"SELECT NAME FROM ZR_DB_USERS WHERE NAME = ?", {name}};
        case Dialect::PostgreSQL:
            return {"SELECT rolname FROM pg_roles WHERE rolname = ? AND rolcanlogin", {name}};
        case Dialect::Unknown:
            break;
    }
    return {};
}

// These are the two dialects whose userExistsQuery reads ZR_PRODUCT_MSTR instead of a catalogue of
// users.
bool refusesUsersWithFlag(const char* type) {
    Dialect d = dialectOf(type);
    return d == Dialect::ODBC || d == Dialect::DB2;
}

bool upperCasesUserNames(const char* type) {
    Dialect d = dialectOf(type);
    return d == Dialect::Oracle || d == Dialect::DB2;
}

std::string userNameCase(const char* type, const std::string& name) {
    if (!upperCasesUserNames(type)) return name;
    std::string out = name;
    // The cast to unsigned char is needed: toupper is undefined for a negative char, which a byte
    // above 0x7F can be.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

BoundSql tableExistsQuery(const char* type, const std::string& table) {
    switch (dialectOf(type)) {
        case Dialect::SQLite:
            // Upper-casing both sides makes the comparison ignore case. Like the PostgreSQL form,
            // this returns one row holding a number, zero when the table is absent.
            return {"SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND UPPER(name) = UPPER(?)",
                    {ZRSqlParam(table)}};
        case Dialect::PostgreSQL:
            // An unquoted name, folded as the statements fold it, along the session's search path.
            return {"SELECT CASE WHEN to_regclass(?) IS NULL THEN 0 ELSE 1 END", {ZRSqlParam(table)}};
        default:
            return {};
    }
}

std::string globalUserListQuery(const char* type) {
    switch (dialectOf(type)) {
        case Dialect::Oracle:
            return "select grantee from sys.dba_role_privs where grantee <> 'SYS' and granted_role = ( "
                   "select "
                   "GRANTED_ROLE from SYS.USER_ROLE_PRIVS where ROWNUM=1)";
        case Dialect::Sybase:
            return "select newOwner.name from sysusers owner,  sysusers newOwner  where owner.uid = "
                   "user_id() and  "
                   "newOwner.uid <> owner.uid and  newOwner.gid = owner.gid and  newOwner.uid <> "
                   "newOwner.gid";
        case Dialect::DB2:
        case Dialect::ODBC:
            return "select distinct grantee from syscat.tabauth where granteetype = 'U'";
        case Dialect::SQLite:
            return "SELECT NAME FROM ZR_DB_USERS ORDER BY NAME";
        case Dialect::PostgreSQL:
            // The backslash makes the underscore literal, where LIKE would otherwise take it for
            // any character: pg_monitor is left out, but pgadmin stays in the list.
            return "SELECT rolname FROM pg_roles WHERE rolcanlogin AND rolname NOT LIKE 'pg\\_%' ORDER BY "
                   "rolname";
        case Dialect::Informix:
        case Dialect::Unknown:
            break;
    }
    return "";
}

// The three parts belong together: the function that replaces a null, the text after the table
// list, and the tail of the WHERE clause. A tail that isn't empty starts with AND, so the query
// needs a condition before it.
OuterJoinForm mapOuterJoinForm(const char* type) {
    switch (joinDialectOf(type)) {
        case Dialect::DB2:
        case Dialect::ODBC:
            return {"VALUE", kAnsiMapJoin, ""};
        case Dialect::Oracle:
            return {"NVL", kCommaMapTables,
                    " AND cd.CNTL_ID (+)= me.OP_CNTL_ID AND om.OUTPUT_CNTL_ID (+)= me.OUTPUT_CNTL_ID"};
        case Dialect::SQLite:
        case Dialect::PostgreSQL:
            return {"COALESCE", kAnsiMapJoin, ""};
        default:
            break;
    }
    // Reached by Sybase, Informix and unknown types. The star stands on the side of me, whose rows
    // are kept when cd or om has no match, just as Oracle's (+) marks the side that may be
    // missing.
    return {"ISNULL", kCommaMapTables,
            " AND cd.CNTL_ID =* me.OP_CNTL_ID AND om.OUTPUT_CNTL_ID =* me.OUTPUT_CNTL_ID"};
}

const char* nullFunction(const char* type) {
    // The form is a temporary, but the pointer outlives it because it points to a string literal.
    return mapOuterJoinForm(type).nullFunction;
}

std::string memoryTemporaryStorageStatement(const char* type) {
    // The server keeps PostgreSQL's temporary files, away from the client's temporary folder.
    return dialectOf(type) == Dialect::SQLite ? "PRAGMA temp_store = MEMORY" : "";
}

std::string readTransactionStatement(const char* type) {
    // Both forms give the reads one consistent view. PostgreSQL fixes its snapshot at the first
    // query after BEGIN, and SQLite's deferred transaction takes no lock until it first reads.
    switch (dialectOf(type)) {
        case Dialect::PostgreSQL:
            return "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY";
        case Dialect::SQLite:
            return "BEGIN DEFERRED";
        default:
            return "";
    }
}

// One fixed key for every writer of definitions on the database; released by commit or rollback.
constexpr const char* kDefinitionWriterKey = "5170432019271346";

// Waits until the lock is free. It must run inside an open transaction, since otherwise the lock
// would go again as soon as the statement ends.
std::string definitionWriterLockStatement(const char* type) {
    if (dialectOf(type) != Dialect::PostgreSQL) return "";
    return std::string("SELECT pg_advisory_xact_lock(") + kDefinitionWriterKey + ")";
}

// Returns at once with 1 when the lock was taken and 0 when another session has it. CASE turns the
// boolean into a number.
std::string definitionWriterTryLockStatement(const char* type) {
    if (dialectOf(type) != Dialect::PostgreSQL) return "";
    return std::string("SELECT CASE WHEN pg_try_advisory_xact_lock(") + kDefinitionWriterKey + ") THEN 1 ELSE 0 END";
}

// Asks about the session's own connection. The key 5170432019271346 appears as classid 1203835 and
// objid 64491186; shifting the first by 32 bits and adding the second gives it back. An objsubid
// of 1 marks a single bigint key, as opposed to a pair of integers.
std::string definitionWriterHeldStatement(const char* type) {
    if (dialectOf(type) != Dialect::PostgreSQL) return "";
    // A lock on one bigint key shows its high half as classid, its low half as objid.
    return std::string("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid() "
                       "AND granted AND objsubid = 1 AND ((classid::bigint << 32) | objid::bigint) = ") +
           kDefinitionWriterKey;
}

// The query yields 1 when the turn was taken, 0 when onlyIfFree found it busy, and -1 when the
// isolation level rules it out, with no lock touched. Under repeatable read the snapshot may be
// older than the wait, so the transaction would not see what the previous holder committed.
std::string definitionWriterTurnStatement(const char* type, bool onlyIfFree) {
    if (dialectOf(type) != Dialect::PostgreSQL) return "";
    // The lock is tried only in the branch that needs it: CASE evaluates one.
    const std::string lock = onlyIfFree ? std::string("CASE WHEN pg_try_advisory_xact_lock(") + kDefinitionWriterKey +
                                              ") THEN 1 ELSE 0 END"
                                        : std::string("(SELECT 1 FROM pg_advisory_xact_lock(") + kDefinitionWriterKey + "))";
    return "SELECT CASE WHEN current_setting('transaction_isolation') IN ('read committed', 'read uncommitted') "
           "THEN " +
           lock + " ELSE -1 END";
}

// Same test as definitionWriterHeldStatement, but for the connection whose process id the caller
// binds.
std::string definitionWriterHeldByStatement(const char* type) {
    if (dialectOf(type) != Dialect::PostgreSQL) return "";
    return std::string("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = ? "
                       "AND granted AND objsubid = 1 AND ((classid::bigint << 32) | objid::bigint) = ") +
           kDefinitionWriterKey;
}

namespace {

// Blanks and comments; semicolons too between statements, never inside one (where one ends it).
const char* skipNoise(const char* p, bool semicolons) {
    // Loops because blanks and comments can follow one another in any order. Null is handed back
    // as it came, and text made of noise alone leaves p on the terminator.
    while (p != nullptr && *p != '\0') {
        if (std::isspace(static_cast<unsigned char>(*p)) || (semicolons && *p == ';')) {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            while (*p != '\0' && *p != '\n') ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            // A comment that is never closed swallows the rest of the text.
            p = end != nullptr ? end + 2 : p + std::strlen(p);
        } else {
            break;
        }
    }
    return p;
}

// Blanks and comments between the words of one statement (a semicolon ends it).
const char* skipBlanks(const char* p) { return skipNoise(p, false); }

// The next word at *p, upper-cased, or "" when none starts there; *p moves past it.
std::string nextWord(const char** p) {
    const char* q = skipBlanks(*p);
    std::string word;
    // Digits and dollar signs count only after the first character: "a1$ x" gives A1$, while "1a"
    // gives nothing and leaves *p at the 1. Bytes from 0x80 up end the word whatever the locale
    // says.
    while (*q != '\0' && static_cast<unsigned char>(*q) < 0x80 &&
           (std::isalpha(static_cast<unsigned char>(*q)) || *q == '_' ||
            (!word.empty() && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '$')))) {
        word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*q))));
        ++q;
    }
    *p = q;
    return word;
}

// The identifier at *p as the database folds it: quoted as written, else in lower case.
std::string nextName(const char** p) {
    // Works on a copy and leaves *p where it was, so callers must read the name last.
    const char* q = skipBlanks(*p);
    std::string name;
    if (*q == '"') {
        for (++q; *q != '\0'; ++q) {
            if (*q == '"') {
                // A doubled quote stands for one quote inside the name; a single one ends it. An
                // unclosed name falls out of the loop and counts as empty.
                if (q[1] != '"') return name;
                ++q;
            }
            name.push_back(*q);
        }
        return "";
    }
    for (char c : nextWord(&q)) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return name;
}

}  // namespace

// Classifies by the first statement in the text. The savepoint name is cleared up front, so it
// stays empty for kinds that have none; pass null when the name isn't wanted.
TransactionControl transactionControlOf(const char* sql, std::string* savepoint) {
    if (savepoint != nullptr) savepoint->clear();
    if (sql == nullptr) return TransactionControl::None;
    const char* p = skipStatementNoise(sql);
    const std::string first = nextWord(&p);
    auto named = [&](TransactionControl kind) {
        const char* q = p;
        // The word SAVEPOINT is optional, so it is read on a copy and p moves only if it was
        // there: RELEASE sp and RELEASE SAVEPOINT sp both give sp.
        if (nextWord(&q) == "SAVEPOINT") p = q;
        if (savepoint != nullptr) *savepoint = nextName(&p);
        return kind;
    };
    if (first == "COMMIT" || first == "ROLLBACK") {
        const char* q = p;
        std::string next = nextWord(&q);
        // COMMIT PREPARED and ROLLBACK PREPARED end another, prepared transaction.
        if (next == "PREPARED") return TransactionControl::None;
        if (first == "ROLLBACK") {
            // In ROLLBACK WORK TO SAVEPOINT a, p first moves past WORK, then past TO, and named
            // skips SAVEPOINT and reads a. Without a TO the whole transaction ends.
            if (next == "WORK" || next == "TRANSACTION") {
                p = q;
                next = nextWord(&q);
            }
            if (next == "TO") {
                p = q;
                return named(TransactionControl::RollsBackToSavepoint);
            }
        }
        return TransactionControl::Ends;
    }
    if (first == "END" || first == "ABORT") return TransactionControl::Ends;
    // PREPARE TRANSACTION detaches the transaction from the session, whereas PREPARE with a name
    // merely prepares a statement.
    if (first == "PREPARE") return nextWord(&p) == "TRANSACTION" ? TransactionControl::Ends : TransactionControl::None;
    if (first == "SAVEPOINT") {
        if (savepoint != nullptr) *savepoint = nextName(&p);
        return TransactionControl::SetsSavepoint;
    }
    if (first == "RELEASE") return named(TransactionControl::ReleasesSavepoint);
    return TransactionControl::None;
}

const char* skipStatementNoise(const char* sql) { return skipNoise(sql, true); }

// Takes letters alone, so it stops at a digit or underscore where nextWord would go on. Null, or
// text starting with a parenthesis, gives an empty word.
std::string leadingKeyword(const char* sql) {
    std::string word;
    for (const char* p = skipStatementNoise(sql);
         p != nullptr && std::isalpha(static_cast<unsigned char>(*p)) && static_cast<unsigned char>(*p) < 0x80; ++p)
        word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*p))));
    return word;
}

// The caller must have doubled the quotes already; only the outer pair is added here, unlike in
// quoteLiteral. Types that bind their values get empty text.
std::string toDatabaseString(const char* type, const std::string& doubledText) {
    switch (dialectOf(type)) {
        case Dialect::SQLite:
        case Dialect::PostgreSQL:
        case Dialect::Unknown:
            return "";
        default:
            break;
    }
    return "'" + doubledText + "'";
}

std::string fromDatabaseString(const char*, const std::string& columnText) {
    // Nothing to undo: doubled quotes exist in the literal, and the column holds them single.
    return columnText;
}

// Rewrites each marker around a column: with SQLite, SELECT ZR_STORED_HEX(NAME) becomes SELECT
// hex(NAME). The argument ends at the first closing parenthesis, so it must be a plain column and
// not a call. The sql must not be null.
std::string storedBytesSql(const char* sessionType, const char* sql) {
    static const char kMarker[] = "ZR_STORED_HEX(";
    const Dialect dialect = dialectOf(sessionType);
    std::string out;
    const char* p = sql;
    for (const char* at; (at = std::strstr(p, kMarker)) != nullptr;) {
        // sizeof counts the terminating zero too, hence the minus one.
        const char* column = at + sizeof kMarker - 1;
        const char* end = std::strchr(column, ')');
        if (end == nullptr) break;
        out.append(p, at);
        const std::string name(column, end);
        // PostgreSQL's encode writes lower-case hex, so upper brings it in line with SQLite's hex.
        // Other types get the bare column, hence text and not hex.
        if (dialect == Dialect::SQLite)
            out += "hex(" + name + ")";
        else if (dialect == Dialect::PostgreSQL)
            out += "upper(encode(convert_to(" + name + ", current_setting('server_encoding')), 'hex'))";
        else
            out += name;
        p = end + 1;
    }
    out += p;
    return out;
}

// A placeholder for a value bound as bytes, which the server turns into text. The PostgreSQL form
// reverses the convert_to in storedBytesSql by using the same encoding.
const char* textFromBytes(const char* sessionType) {
    switch (dialectOf(sessionType)) {
        case Dialect::SQLite: return "CAST(? AS TEXT)";
        case Dialect::PostgreSQL: return "convert_from(?, current_setting('server_encoding'))";
        default: return "?";
    }
}

bool bytesFromHex(std::string_view hex, std::string& out) {
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Cleared before hex is read, so hex must not be a view of out. Empty input succeeds with
    // empty output.
    out.clear();
    if (hex.size() % 2 != 0) return false;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        // Bytes decoded before the bad digit remain in out: "414G" returns false with "A" in it.
        // Use out only after true.
        if (high < 0 || low < 0) return false;
        // The shift binds tighter than the or: "4a" gives 4 * 16 + 10 = 74.
        out += static_cast<char>(high << 4 | low);
    }
    return true;
}

}  // namespace zr::db
