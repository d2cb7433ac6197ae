// Every program that opens the database, on a database without the schema: each says so once, with
// the commands that install it (in a checkout and in an installed tree), ends with its own code for a database it cannot use, and reads no
// file and leaves no error-record file behind. And every program, in each of its run modes, on a
// database that refuses the read of one table it reads: the run never ends as a success.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pvx26base/zrdbopen.h"
#include "tools/common/tests/unreadabledb.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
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

// The rows of one dump that the other does not hold, each marked "-" (gone) or "+" (new).
std::string changedRows(const std::string& before, const std::string& after) {
    const auto lines = [](const std::string& text) {
        std::multiset<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.insert(line);
        return out;
    };
    const std::multiset<std::string> was = lines(before), is = lines(after);
    std::string changed;
    for (const std::string& line : was)
        if (is.count(line) < was.count(line) && changed.find("- " + line + "\n") == std::string::npos) changed += "- " + line + "\n";
    for (const std::string& line : is)
        if (was.count(line) < is.count(line) && changed.find("+ " + line + "\n") == std::string::npos) changed += "+ " + line + "\n";
    return changed;
}

// Each program and run mode, on the starter's formats and rules with one table it reads refused
// (renamed away, or on PostgreSQL not granted to the role that runs it): whichever read meets the
// refusal, the run ends with the program's failure status, never with its success line, and names
// the database's reason. The rows share one loaded database, each refusing its own table, in turn:
// a run that fails changes nothing the next one reads.
TEST(RefusedRead, NoProgramEndsAsASuccess) {
    using qorv::testing::Unreadable;
    const std::string examples = std::string(QORV_SOURCE_ROOT) + "/examples/";
    struct Row {
        const char* path;
        std::vector<std::string> args;
        std::string input;  // OWNER stands for the one who loaded the starter's formats
        const char* table;
        int status;
        const char* success;  // the run's success line; null: the status alone tells
        const char* cause = nullptr;  // where given, the failure is named so: on its item, as refused
        // A file the run writes its output to: it must end with the run's failure on a line of its own,
        // the last line said on standard error.
        const char* output = nullptr;
    };
    const std::string formats = examples + "starter.exp";
    const std::string rules = examples + "starter_rules.exp";
    const std::string message = examples + "messages/order_acme.csv";
    const Row rows[] = {
        {FMTPORT_PATH, {"-e", "out.exp"}, "", "ZRF_LITRL", 1, "The run finished successfully."},
        {FMTPORT_PATH, {"-e", "out.exp", "-m", "ORDER_OUT"}, "", "ZR_PERMISSION_LIST", 1, "The run finished successfully."},
        {FMTPORT_PATH, {"-i", formats, "-o"}, "", "ZR_HIERARCHY", 1, "The run finished successfully."},
        {FMTPORT_PATH, {"-I", formats}, "", "ZRF_MAP_ENTRY", 1, "The run finished successfully."},
        {FMTPORT_PATH, {"-i", formats, "-o", "-T"}, "", "ZR_HIERARCHY", 1, "The run finished successfully."},
        {RULPORT_PATH, {"-i", rules, "-o"}, "", "ZRR_APP", 27, "\nFinished\n"},
        {RULPORT_PATH, {"-i", rules, "-o"}, "", "ZRR_MSG_MSTR", 27, "\nFinished\n", "Record 10003: error -2501: DB error\n"},
        {RULPORT_PATH, {"-i", rules, "-o"}, "", "ZR_PARTICIPANT", 27, "\nFinished\n",
         "Record 10007: error -2729: The database refused the change: "},
        {RULPORT_PATH, {"-i", rules, "-o"}, "", "ZR_PERMISSION_LIST", 27, "\nFinished\n",
         "Record 10007: error -2729: The database refused the change: "},
        {RULPORT_PATH, {"-i", rules, "-o"}, "", "ZRR_MSG", 27, "\nFinished\n"},
        {RULPORT_PATH, {"-e", "out.exp"}, "", "ZRR_SUBN_ACT", 12, "\nFinished\n"},
        {RULPORT_PATH, {"-e", "out.exp", "-a", "SHOP", "-m", "ORDER_CSV", "-r", "BIG_ORDER"}, "", "ZRR_APP", 9,
         "\nFinished\n"},
        {RULPORT_PATH, {"-e", "out.exp", "-a", "SHOP", "-m", "ORDER_CSV", "-r", "BIG_ORDER"}, "", "ZRR_RULE", 9,
         "\nFinished\n"},
        {TRACER_PATH, {"-i", message, "-a", "SHOP", "-m", "ORDER_CSV", "-r", "BIG_ORDER", "-v"}, "", "ZRR_ARG", 1,
         "trace written"},
        // The whole trace is gathered; the refusal is met by the last check, before the file is written.
        {TRACER_PATH, {"-i", message, "-a", "SHOP", "-m", "ORDER_CSV", "-r", "KEY_ACCOUNT", "-o", "t.txt"}, "",
         "ZRF_NAME_VAL", 1, "trace written", nullptr, "t.txt"},
        {TRACER_PATH, {"-i", message, "-a", "SHOP", "-m", "ORDER_CSV", "-r", "KEY_ACCOUNT", "-o", "t.txt"}, "",
         "ZRR_EXP", 1, "trace written", nullptr, "t.txt"},
        {GRANTOOL_PATH, {}, "F 7 1 OWNER Q\n", "ZR_CMPNT_GRANT", 1, nullptr},
        {FMTPURGE_PATH, {"remove", "-fN", "ORDER_OUT"}, "", "ZR_HIERARCHY", 69, "\"ORDER_OUT\" removed"},
        {RULEPURGE_PATH, {"-a", "SHOP"}, "", "ZRR_SUBN_ACT", 1, nullptr},
        {DATEMASK_PATH, {"YYYY-MN-DD"}, "", "ZR_HIERARCHY", 69, "the mask is stored"},
        {DATEMASK_PATH, {"YYYY-MN-DD HH:MM:SS"}, "", "ZR_PARTICIPANT", 69, "the mask is stored"},
        {GRANTOOL_PATH, {}, "F 99 2 OWNER someone\n", "ZR_PARTICIPANT", 1, nullptr},
        {GRANTOOL_PATH, {}, "R 99 2 OWNER someone\n", "ZR_HIERARCHY", 1, nullptr},
        {RULPORT_PATH, {"-i", rules, "-O"}, "", "ZR_PARTICIPANT", 27, "\nFinished\n"},
        {RULPORT_PATH, {"-i", rules, "-o", "-T", "0"}, "", "ZR_PARTICIPANT", 27, "\nFinished\n"},
        {RULPORT_PATH, {"-i", rules, "-O"}, "", "ZR_CNTR", 27, "\nFinished\n",
         "Record 10007: error -2729: The database refused the change: "},
    };
    // The starter's formats and rules, loaded by the programs themselves before the table goes.
    std::string owner;
    const auto load = [&](TestDatabase& db) {
        TempDir cwd;
        const std::string conf = qorv::testing::writeSessionsConf(cwd.path().string(), db, {{}});
        for (const auto& [path, args] : {std::pair<const char*, std::vector<std::string>>{FMTPORT_PATH, {"-i", formats, "-g"}},
                                         {RULPORT_PATH, {"-i", rules, "-o"}}}) {
            ProgramSpec spec;
            spec.path = path;
            spec.args = args;
            spec.env = {{"QORV_SESSION_CONFIG", conf}};
            spec.cwd = cwd.path().string();
            const ProgramResult r = qorv::testing::RunProgram(spec);
            ASSERT_EQ(0, r.exitStatus) << path << "\n" << r.out << r.err;
        }
        owner = qorv::testing::queryText(
            db.session(),
            "SELECT PARTICIPANT_NAME FROM ZR_PARTICIPANT WHERE PARTICIPANT_ID = "
            "(SELECT MIN(PARTICIPANT_ID) FROM ZR_PERMISSION_LIST WHERE ATTR_NAME = 'Owner')");
    };
    for (const qorv::testing::UnreadableCase& c : qorv::testing::laterTableCases()) {
        std::string why;
        auto u = qorv::testing::UnreadableDatabase::create(c.backend, c.kind, rows[0].table, &why, nullptr, load);
        if (!u) {
            std::cout << "skipped: " << why << "\n";
            continue;
        }
        ASSERT_FALSE(owner.empty());
        // The role that runs the programs owns what the loader made: only the table is refused to it.
        if (const std::string role = u->entry("default").user; !role.empty()) {
            ASSERT_EQ(1, qorv::testing::exec(u->db().session(),
                                             "UPDATE ZR_PARTICIPANT SET PARTICIPANT_NAME = ? WHERE PARTICIPANT_NAME = ?",
                                             {role, owner}));
            owner = role;
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(qorv::testing::backendName(c.backend) + ", " + qorv::testing::unreadableName(c.kind) + ", " +
                         std::filesystem::path(row.path).filename().string() + " " + row.table);
            if (&row != &rows[0]) {
                ASSERT_TRUE(u->refuseInstead(row.table, &why)) << why;
            }
            TempDir cwd;
            ProgramSpec spec;
            spec.path = row.path;
            spec.args = row.args;
            spec.input = row.input;
            if (const size_t at = spec.input.find("OWNER"); at != std::string::npos) spec.input.replace(at, 5, owner);
            spec.env = {{"QORV_SESSION_CONFIG", u->writeConf(cwd.path().string(), "default")}};
            spec.cwd = cwd.path().string();
            // What the run may change, the refused table left out, and the id counters, which PostgreSQL
            // draws outside the run's transaction (a rolled-back run leaves a gap).
            std::vector<std::string> tables;
            for (const std::string& t : qorv::testing::tablesWithoutCounters(
                     {qorv::testing::kFormatTables, qorv::testing::kPermissionTables, qorv::testing::kRulesTables}))
                if (t != row.table && !t.ends_with("_CNTR")) tables.push_back(t);
            const std::string before = qorv::testing::dumpTables(u->db().session(), tables);
            const ProgramResult r = qorv::testing::RunProgram(spec);
            const std::string said = r.out + r.err;
            EXPECT_EQ(row.status, r.exitStatus) << said;
            // A run that failed stored nothing of what it was asked to do.
            EXPECT_EQ("", changedRows(before, qorv::testing::dumpTables(u->db().session(), tables))) << said;
            if (row.success != nullptr) {
                EXPECT_EQ(std::string::npos, said.find(row.success)) << said;
            }
            const std::string reason = c.kind == Unreadable::kNoRightOnTable ? "permission denied"
                                                                             : qorv::testing::lowerCase(row.table);
            EXPECT_NE(std::string::npos, qorv::testing::lowerCase(said).find(reason)) << said;
            // A refused read is never taken for a name that is missing, and then already there.
            EXPECT_EQ(std::string::npos, said.find("duplicate key")) << said;
            if (row.cause != nullptr) {
                EXPECT_NE(std::string::npos, said.find(row.cause)) << said;
                // Not as a subscription or message type not there, or already there.
                for (const char* wrong : {"error -2614:", "error -2605:", "error -2662:", "error -2613:"})
                    EXPECT_EQ(std::string::npos, said.find(wrong)) << said;
            }
            if (row.output != nullptr) {
                std::ifstream in(cwd.path() / row.output, std::ios::binary);
                std::stringstream written;
                written << in.rdbuf();
                std::string last = r.err;
                while (!last.empty() && last.back() == '\n') last.pop_back();
                last = last.substr(last.rfind('\n') + 1);
                const std::string text = written.str();
                ASSERT_GT(text.size(), last.size()) << text;
                EXPECT_EQ("\nTRACE FAILED:  " + last + "\n", text.substr(text.rfind('\n', text.size() - 2)))
                    << text;
            }
        }
    }
}

}  // namespace
