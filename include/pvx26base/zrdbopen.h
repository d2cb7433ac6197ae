#pragma once
#include <memory>
#include <string>
#include <vector>

#include "pvx26base/pvx26baseexport.h"
#include "pvx26base/zrsesdbbase.h"

// Session properties naming encodings by their ICU names: the one the database holds its texts in
// (a SQLite file's record, PostgreSQL's server encoding), and the one texts are exchanged in (the
// process default when the session was made or last followed it). Texts are converted between them.
#define ZR_SES_DB_ENCODING "ZR_SES_DB_ENCODING"
#define ZR_SES_CLIENT_ENCODING "ZR_SES_CLIENT_ENCODING"
// Set while the client encoding cannot hold the session user's name: the name as a message shows it
// (zr::db::unheldSessionUser); empty while the name is held.
#define ZR_SES_USER_UNHELD "ZR_SES_USER_UNHELD"

namespace zr::db {

// Why opening failed: 2 a configuration error (bad connection string), 3 a connection failure.
struct OpenError {
    int kind = 0;
    std::string text;
};

struct SQLiteOptions {
    std::string user;                // the session's user name; empty: the login name
    std::vector<std::string> users;  // further known database users (ZR_DB_USERS)
    bool create = false;             // create the file when it is missing
    bool install = false;            // install schema and seed rows after opening
    std::string entry;               // configuration entry name, for messages
};

struct PostgresOptions {
    std::string user;            // overrides the connection string's user
    std::string password;        // overrides the connection string's password; never shown
    std::string clientEncoding;  // empty: the process default encoding
    bool install = false;
    std::string entry;
};

// Direct factories; null on failure with the reason in *error. No text of an error ever holds a
// password.
PVX26BASE_API std::unique_ptr<ZRSesDBBase> openSQLite(const std::string& path,
                                                      const SQLiteOptions& options = {},
                                                      OpenError* error = nullptr);
PVX26BASE_API std::unique_ptr<ZRSesDBBase> openPostgres(const std::string& conninfo,
                                                        const PostgresOptions& options = {},
                                                        OpenError* error = nullptr);

// Installs the tables and, when ZR_PRODUCT_MSTR is empty, the seed rows: in one transaction, and
// idempotent (installing twice changes nothing). A SQLite file without an encoding record gets the one
// its session stores texts in (the process encoding when the file had none). 1 on success; else 0
// with the reason in *error.
PVX26BASE_API int installSchema(ZRSesDBBase& session, std::string* error = nullptr);

// True when the database holds the product row, i.e. schema and seed rows were installed.
PVX26BASE_API bool schemaInstalled(ZRSesDBBase& session);

// Whether the database holds the system's tables (whatever their rows): Present, Missing, or Unknown
// when the database refused the question, with its reason in *error. A table the session's user may
// not read is still present.
enum class SchemaPresence { Present, Missing, Unknown };
PVX26BASE_API SchemaPresence schemaPresence(ZRSesDBBase& session, std::string* error = nullptr);

// Says so when the database lacks ZR_PRODUCT_MSTR but holds others of the schema's tables, naming
// every table of the schema it lacks: such a database is neither new nor installed, and the seed rows of
// an install would meet the rows it holds. Empty otherwise, and when the database refused a question.
PVX26BASE_API std::string lackedSchemaTables(ZRSesDBBase& session);

// The schema's tables the database lacks, in the schema's order, into *missing. False when the
// database refused a question (or the session's type has no schema).
PVX26BASE_API bool missingSchemaTables(ZRSesDBBase& session, std::vector<std::string>* missing);

// The embedded schema texts (the same as schema/sqlite.sql, schema/postgresql.sql, schema/seed.sql).
PVX26BASE_API const char* schemaText(const char* sessionType);
PVX26BASE_API const char* seedText();

// Splits an SQL script into statements at semicolons outside quotes; comments are dropped.
PVX26BASE_API std::vector<std::string> splitStatements(const std::string& script);

// Masks the password of a connection string (keyword or URI form) for showing it.
PVX26BASE_API std::string redactConninfo(const std::string& conninfo);

// True when a connection string carries a password (keyword or URI form). A string that cannot be read
// counts as carrying one when it mentions "password" or has a URI user part.
PVX26BASE_API bool conninfoHasPassword(const std::string& conninfo);

// The password file a connection string names ("passfile"); "" when it names none or cannot be read.
PVX26BASE_API std::string conninfoPassfile(const std::string& conninfo);

// PostgreSQL's name of an encoding given by its ICU name ("ISO-8859-1" -> "LATIN1"); "" when unknown.
PVX26BASE_API std::string pgEncodingName(const std::string& icuName);
// The ICU name of a PostgreSQL encoding ("LATIN1" -> "ISO-8859-1"); "" when unknown or SQL_ASCII
// (which stores bytes as they come).
PVX26BASE_API std::string icuEncodingName(const std::string& pgName);

}  // namespace zr::db
