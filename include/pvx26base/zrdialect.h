#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pvx26base/pvx26baseexport.h"
#include "pvx26base/zrsqlobj.h"

// Every choice of SQL by session type goes through here. The legacy session types keep the forms the
// system always had; "ZRSesSQLite" and "ZRSesPgSQL" have explicit branches in standard SQL.
namespace zr::db {

enum class Dialect { Oracle, Sybase, DB2, ODBC, Informix, SQLite, PostgreSQL, Unknown };

// By exact session type name: "ZRSesOra7"/"ZRSesOra8" Oracle; "ZRSesSybCT", "ZRSesSybDB", "ZRSesMS6"
// Sybase; "ZRSesDB2"; "ZRSesODBC"; "ZRSesInf" Informix; "ZRSesSQLite"; "ZRSesPgSQL"; else Unknown.
PVX26BASE_API Dialect dialectOf(const char* sessionType);
// By prefix, as the map reader compares: a "ZRSesDB2" or "ZRSesODBC" prefix gives DB2 or ODBC, a
// "ZRSesOra" prefix Oracle; our two names theirs; anything else as dialectOf.
PVX26BASE_API Dialect joinDialectOf(const char* sessionType);
// True for the ten known type names.
PVX26BASE_API bool isKnownSessionType(const char* sessionType);

// Whether the repository key ends with the database name: every type but exactly "ZRSesOra8".
PVX26BASE_API bool repositoryKeyHasDatabaseName(const char* sessionType);

// A statement, or a piece of one, with the values it binds: one "?" in `sql` per value, in order.
// Run it with ZRSqlObj::execute(sql.c_str(), params); a piece is placed into a statement and its
// values follow the statement's own in marker order.
struct BoundSql {
    std::string sql;
    std::vector<ZRSqlParam> params;
};

// The user statements below bind every name for "ZRSesSQLite" and "ZRSesPgSQL". The legacy types keep
// their own forms (the database's USER function, or the name as a quoted literal), and an unknown type
// gives an empty text.

// The session user on the right of a "PARTICIPANT_NAME = " condition.
PVX26BASE_API BoundSql currentUserExpression(const char* sessionType, const std::string& sessionUser);
// The statement that inserts the session user as participant `id`; on our two types a name entered
// meanwhile makes it insert nothing (no row, no error).
PVX26BASE_API BoundSql insertSessionUserStatement(const char* sessionType, int32_t id,
                                                  const std::string& sessionUser);
// The existence check of a named database user (one row when the user exists). `name` is expected in
// its final case (see upperCasesUserNames).
PVX26BASE_API BoundSql userExistsQuery(const char* sessionType, const std::string& name);
// ODBC and DB2 refuse every new user when the caller's flag is set.
PVX26BASE_API bool refusesUsersWithFlag(const char* sessionType);
// Oracle and DB2 store user and participant names in upper case.
PVX26BASE_API bool upperCasesUserNames(const char* sessionType);
// The name in the case the session type stores it.
PVX26BASE_API std::string userNameCase(const char* sessionType, const std::string& name);
// The database user list (one column, the name); "" when the type has none.
PVX26BASE_API std::string globalUserListQuery(const char* sessionType);

// One row with one integer: 1 when the named table exists and the session's user can see it by its
// unquoted name, else 0. Reads only the database's catalogue, so it needs no right on the table; ""
// for the legacy types.
PVX26BASE_API BoundSql tableExistsQuery(const char* sessionType, const std::string& table);

// Outer joins of the map reader: null function, text after the table list, and condition text.
struct OuterJoinForm {
    const char* nullFunction;
    const char* joinText;   // follows "... ZRF_MAP_ENTRY me"
    const char* condition;  // appended to the WHERE clause
};
PVX26BASE_API OuterJoinForm mapOuterJoinForm(const char* sessionType);
// The null function alone ("COALESCE" for our types).
PVX26BASE_API const char* nullFunction(const char* sessionType);

// The statement that keeps the session's temporary storage (sorts, temporary tables, spilled pages)
// in memory, so no page of a run that must leave nothing on disk reaches a temporary file; "" when the
// session type keeps none on the client's side.
PVX26BASE_API std::string memoryTemporaryStorageStatement(const char* sessionType);

// The statement that begins a transaction whose reads all see one commit and that writes nothing:
// PostgreSQL "REPEATABLE READ, READ ONLY"; SQLite a deferred "BEGIN", whose first read fixes the
// snapshot and which takes no write lock. "" for the legacy types (their session's own begin).
PVX26BASE_API std::string readTransactionStatement(const char* sessionType);

// The statement a writer of definitions runs first in each transaction, so that two writers on one
// database take their turns whole instead of taking shared rows (reference counts, counters, names)
// in two orders: a lock held to the end of the transaction. "" when the session type needs none
// (SQLite's write transaction already holds the one write lock).
PVX26BASE_API std::string definitionWriterLockStatement(const char* sessionType);
// The same lock taken only when it is free: one row, 1 when it was taken, 0 when another writer holds
// it. "" where definitionWriterLockStatement is "".
PVX26BASE_API std::string definitionWriterTryLockStatement(const char* sessionType);
// A query of one row, above 0 while the session's connection holds that lock. "" where
// definitionWriterLockStatement is "".
PVX26BASE_API std::string definitionWriterHeldStatement(const char* sessionType);

// The statement that takes the writers' lock for ZRSesDBBase::takeWritersTurn: one row with one
// integer, 1 when taken, -1 when not tried because the open transaction reads one snapshot (REPEATABLE
// READ or SERIALIZABLE, which PostgreSQL takes at the transaction's first statement, this one included,
// so it could be older than the turn); with `onlyIfFree`, 0 when another writer holds it. "" where
// definitionWriterLockStatement is "".
PVX26BASE_API std::string definitionWriterTurnStatement(const char* sessionType, bool onlyIfFree);
// A query of one row, above 0 while the connection of the server process whose id it binds (one "?")
// holds that lock. "" where definitionWriterLockStatement is "".
PVX26BASE_API std::string definitionWriterHeldByStatement(const char* sessionType);

// What a statement does to the open transaction, read from its words (blanks and comments between
// them): ends it (COMMIT, END, ABORT, ROLLBACK without TO, each with AND CHAIN or not, PREPARE
// TRANSACTION), sets a savepoint, releases one, rolls back to one, or none of these. For the three
// savepoint kinds `savepoint` gets the name as the database folds it (an unquoted name in lower case),
// or "" when it cannot be read.
enum class TransactionControl { None, Ends, SetsSavepoint, ReleasesSavepoint, RollsBackToSavepoint };
PVX26BASE_API TransactionControl transactionControlOf(const char* sql, std::string* savepoint = nullptr);

// Past the blanks, semicolons and comments at sql; an unclosed comment runs to the end.
PVX26BASE_API const char* skipStatementNoise(const char* sql);

// The first word of a statement, upper-cased ASCII, after blanks and comments; "" for none.
PVX26BASE_API std::string leadingKeyword(const char* sql);

// Text columns whose values are bytes kept as they are (literal values of byte data types) are read and
// written past the encodings the session converts between:
// - storedBytesSql rewrites each "ZR_STORED_HEX(column)" of a statement (ZRSqlObj::execute does so for
//   every statement it runs) into the column's bytes as
//   stored, in upper-case hexadecimal (ASCII, so no conversion changes them); the legacy types get the
//   column itself.
// - textFromBytes is the expression that stores a ZRSqlParam::bytes parameter into a text column as
//   those very bytes; a database whose encoding refuses them fails the statement. "?" for the legacy
//   types.
PVX26BASE_API std::string storedBytesSql(const char* sessionType, const char* sql);
PVX26BASE_API const char* textFromBytes(const char* sessionType);
// The bytes a hexadecimal text gives (digits of either case, two a byte), as ZR_STORED_HEX and the
// stored form of raw literals write them; false, with `out` undefined, for anything else.
PVX26BASE_API bool bytesFromHex(std::string_view hex, std::string& out);

// The literal of a text whose quotes the caller has already doubled, for the legacy types only: our two
// types bind their values, so they (and unknown types) get an empty text, which no statement accepts.
PVX26BASE_API std::string toDatabaseString(const char* sessionType, const std::string& doubledText);
// The reverse: the column text as it stands.
PVX26BASE_API std::string fromDatabaseString(const char* sessionType, const std::string& columnText);

}  // namespace zr::db
