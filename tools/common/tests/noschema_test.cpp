// Every program that opens the database, on a database without the schema: each says so once, with
// the commands that install it (in a checkout and in an installed tree), ends with its own code for a database it cannot use, and reads no
// file and leaves no error-record file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "pvx26base/zrdbopen.h"
#include "testing/dbfixture.h"
#include "testing/programrunner.h"
#include "testing/sessionsconf.h"

using qorv::testing::Backend;
using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::TempDir;
using qorv::testing::TestDatabase;

namespace {

size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

TEST(NoSchema, EveryProgramSaysSoOnceAndStopsBeforeItReadsItsFile) {
    const std::string examples = std::string(QORV_SOURCE_ROOT) + "/examples/";
    struct Program {
        const char* path;
        std::vector<std::string> args;
        std::string input;
        int status;
        const char* errorFile;  // the error-record file a failed read would leave, or null
    };
    const Program programs[] = {
        {FMTPORT_PATH, {"-i", examples + "starter.exp"}, "", 69, "Fmtport.err"},
        {RULPORT_PATH, {"-i", examples + "starter_rules.exp", "-o"}, "", 5, "Rulport.err"},
        {TRACER_PATH, {"-i", examples + "messages/order_acme.csv", "-a", "SHOP", "-m", "ORDER_CSV", "-r", "BIG_ORDER"},
         "", 69, nullptr},
        {GRANTOOL_PATH, {}, "R 1 1 nobody Q\n", 69, nullptr},
        {FMTPURGE_PATH, {"remove", "-fN", "ORDER_OUT"}, "", 69, nullptr},
        {RULEPURGE_PATH, {"-a", "SHOP"}, "", 1, nullptr},
        {DATEMASK_PATH, {"YYYY-MN-DD"}, "", 69, nullptr},
    };
    for (Backend backend : {Backend::SQLite, Backend::PostgreSQL}) {
        SCOPED_TRACE(qorv::testing::backendName(backend));
        std::string why;
        std::unique_ptr<TestDatabase> db = TestDatabase::createEmpty(backend, &why);
        if (!db) {
            std::cout << "skipped: " << why << "\n";
            continue;
        }
        TempDir confDir;
        const std::string conf = qorv::testing::writeSessionsConf(confDir.path().string(), *db, {{}});
        for (const Program& p : programs) {
            SCOPED_TRACE(std::filesystem::path(p.path).filename().string());
            TempDir cwd;
            ProgramSpec spec;
            spec.path = p.path;
            spec.args = p.args;
            spec.input = p.input;
            spec.env = {{"QORV_SESSION_CONFIG", conf}};
            spec.cwd = cwd.path().string();
            const ProgramResult r = qorv::testing::RunProgram(spec);
            EXPECT_EQ(p.status, r.exitStatus) << r.out << r.err;
            EXPECT_EQ(1u, Count(r.out + r.err, "the database has no schema: run scripts/initdb ")) << r.out << r.err;
            // An installed tree has no scripts folder: its installer is named as well.
            EXPECT_EQ(1u, Count(r.out + r.err, " in a checkout, or qorvinitdb ")) << r.out << r.err;
            if (p.errorFile != nullptr) {
                EXPECT_FALSE(std::filesystem::exists(cwd.path() / p.errorFile));
            }
        }
        // Nothing was made in it.
        EXPECT_EQ(zr::db::SchemaPresence::Missing, zr::db::schemaPresence(db->session()));
    }
}

}  // namespace
