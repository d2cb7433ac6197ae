// Installs the schema and the seed rows into a database:
//     qorvinitdb sqlite FILE | qorvinitdb postgresql CONNINFO
// Installing twice changes nothing. Exit codes: 0 done, 1 usage, 2 configuration, 3 connection or
// installation failure.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "pvx26base/pvx26base.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "sqlite") != 0 && std::strcmp(argv[1], "postgresql") != 0)) {
        std::fprintf(stderr, "usage: %s sqlite FILE | %s postgresql CONNINFO\n", argv[0], argv[0]);
        return 1;
    }
    zr::db::OpenError err;
    std::unique_ptr<ZRSesDBBase> session;
    if (std::strcmp(argv[1], "sqlite") == 0) {
        zr::db::SQLiteOptions options;
        options.create = true;
        options.install = true;
        session = zr::db::openSQLite(argv[2], options, &err);
    } else {
        zr::db::PostgresOptions options;
        options.install = true;
        session = zr::db::openPostgres(argv[2], options, &err);
    }
    if (!session) {
        std::fprintf(stderr, "%s\n", err.text.c_str());
        return err.kind == 2 ? 2 : 3;
    }
    std::printf("schema and seed rows installed in %s\n",
                std::strcmp(argv[1], "sqlite") == 0 ? argv[2] : session->getProperty(ZR_SES_DB_NAME));
    return 0;
}
