// Installs the schema and the seed rows into a database:
//     qorvinitdb sqlite FILE | qorvinitdb postgresql CONNINFO
// Installing twice changes nothing, and the second run says so. A table that an installed database
// lacks is made anew, empty, and named. Exit codes: 0 done, 1 usage,
// 2 configuration, 3 connection or installation failure.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pvx26base/pvx26base.h"

namespace {

// What an install can add: tables and indexes, the seed rows, a SQLite file's record of its encoding.
// The same answer before and after the install means the install changed nothing. Empty when the
// database cannot answer (no schema yet, say).
std::string installedState(ZRSesDBBase& session, bool sqlite) {
    const char* relations =
        sqlite ? "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('table', 'index')"
               : "SELECT COUNT(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                 "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'i', 'p', 'I')";
    std::string state;
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    for (const char* sql : {relations, "SELECT COUNT(*) FROM ZR_PRODUCT_MSTR", "SELECT COUNT(*) FROM ZRR_OPERATOR",
                            "SELECT COUNT(*) FROM ZRF_CODE",
                            sqlite ? "SELECT COUNT(*) FROM ZR_DB_ENCODING" : "SELECT 0"}) {
        if (st->execute(sql) != 1) {
            session.prepare();  // a missing table is an answer here, not an error to keep
            return "";
        }
        state += std::to_string(st->column(0, 0).asInt()) + " ";
    }
    return state;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "sqlite") != 0 && std::strcmp(argv[1], "postgresql") != 0)) {
        std::fprintf(stderr, "usage: %s sqlite FILE | %s postgresql CONNINFO\n", argv[0], argv[0]);
        return 1;
    }
    const bool sqlite = std::strcmp(argv[1], "sqlite") == 0;
    // Opened twice: once to see what the database holds, once to install as every program's embedded
    // default does.
    const auto open = [&](bool install, zr::db::OpenError* err) {
        if (sqlite) {
            zr::db::SQLiteOptions options;
            options.create = true;
            options.install = install;
            return zr::db::openSQLite(argv[2], options, err);
        }
        zr::db::PostgresOptions options;
        options.install = install;
        return zr::db::openPostgres(argv[2], options, err);
    };
    zr::db::OpenError err;
    std::string before;
    // The tables an installed database lacks are made anew, empty: what they held is lost.
    std::vector<std::string> lacked;
    if (std::unique_ptr<ZRSesDBBase> look = open(false, &err)) {
        before = installedState(*look, sqlite);
        if (zr::db::schemaPresence(*look) == zr::db::SchemaPresence::Present &&
            !zr::db::missingSchemaTables(*look, &lacked)) {
            lacked.clear();
        }
        look->prepare();
    }
    std::unique_ptr<ZRSesDBBase> session = open(true, &err);
    if (!session) {
        std::fprintf(stderr, "%s\n", err.text.c_str());
        return err.kind == 2 ? 2 : 3;
    }
    const char* where = sqlite ? argv[2] : session->getProperty(ZR_SES_DB_NAME);
    if (!before.empty() && before == installedState(*session, sqlite))
        std::printf("the database %s already held the schema and seed rows; nothing was changed\n", where);
    else
        std::printf("schema and seed rows installed in %s\n", where);
    if (!lacked.empty()) {
        std::string names;
        for (const std::string& table : lacked) names += (names.empty() ? "" : ", ") + table;
        const bool one = lacked.size() == 1;
        std::printf("the database lacked the table%s %s: %s made anew, empty; any rows %s held are not "
                    "restored (restore them from a backup of the database)\n",
                    one ? "" : "s", names.c_str(), one ? "it was" : "they were", one ? "it" : "they");
    }
    return 0;
}
