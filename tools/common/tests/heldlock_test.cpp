// Every program that writes definitions, as a process, while another connection holds the SQLite
// database's write lock: each waits the busy time-out, then names the database's reason, says what it
// kept, ends with its failure status, and leaves the database as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "pvx26base/pvx26base.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "testing/lockwait.h"
#include "testing/programrunner.h"
#include "testing/rows.h"
#include "testing/rulesinvariants.h"
#include "testing/sessionsconf.h"

using qorv::testing::Backend;
using qorv::testing::BackgroundProgram;
using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::TempDir;
using qorv::testing::TestDatabase;

namespace {

std::string Everything(ZRSesDBBase& session) {
    return qorv::testing::dumpTables(
        session, qorv::testing::tablesWithoutCounters({qorv::testing::kFormatTables, qorv::testing::kPermissionTables,
                                                       qorv::testing::kRulesTables},
                                                      false));
}

TEST(HeldWriteLock, EveryWriterNamesTheReasonSaysWhatItKeptAndFails) {
    std::string why;
    std::unique_ptr<TestDatabase> db = TestDatabase::create(Backend::SQLite, true, &why);
    ASSERT_TRUE(db) << why;
    TempDir confDir;
    const std::string conf = qorv::testing::writeSessionsConf(confDir.path().string(), *db, {{}});
    const std::string examples = std::string(QORV_SOURCE_ROOT) + "/examples/";
    auto spec = [&](const char* path, std::vector<std::string> args, std::string input, const TempDir& cwd) {
        ProgramSpec s;
        s.path = path;
        s.args = std::move(args);
        s.input = std::move(input);
        s.env = {{"QORV_SESSION_CONFIG", conf}};
        s.cwd = cwd.path().string();
        return s;
    };
    // The starter's formats and rules, for the programs to change.
    {
        TempDir cwd;
        for (const ProgramSpec& load : {spec(FMTPORT_PATH, {"-i", examples + "starter.exp", "-g"}, "", cwd),
                                        spec(RULPORT_PATH, {"-i", examples + "starter_rules.exp", "-o"}, "", cwd)}) {
            const ProgramResult r = qorv::testing::RunProgram(load);
            ASSERT_EQ(0, r.exitStatus) << load.path << "\n" << r.out << r.err;
        }
    }
    const std::string before = Everything(db->session());

    struct Program {
        const char* path;
        std::vector<std::string> args;
        std::string input;
        int status;
        const char* kept;  // what the program says it kept
        const char* log;   // the run's own log file, which says the reason too; or null
    };
    const Program programs[] = {
        {FMTPORT_PATH, {"-i", examples + "starter.exp", "-o"}, "", 1, "What the import stored before line 3 stays stored", "Fmtport.log"},
        {FMTPORT_PATH, {"-i", examples + "starter.exp", "-o", "-T"}, "", 1, "Nothing of the file was stored", "Fmtport.log"},
        {RULPORT_PATH, {"-i", examples + "starter_rules.exp", "-o"}, "", 27, "Kept, as stored before the stop: 0 application groups", "Rulport.log"},
        {GRANTOOL_PATH, {}, "F 99 2 someone other\n", 1, "the kinds after it were not tried", nullptr},
        {FMTPURGE_PATH, {"remove", "-fN", "ORDER_OUT"}, "", 69, "\"ORDER_OUT\" not removed", nullptr},
        {RULEPURGE_PATH, {"-a", "SHOP"}, "", 1, "nothing was deleted", nullptr},
        {DATEMASK_PATH, {"YYYY-MN-DD"}, "", 69, "did not store the mask", nullptr},
    };
    // Another connection's open write transaction; the programs wait for it side by side.
    std::unique_ptr<ZRSesDBBase> holder = db->openSession();
    ASSERT_TRUE(holder);
    ASSERT_EQ(1, holder->beginTransaction());
    std::vector<std::unique_ptr<TempDir>> dirs;
    std::vector<std::unique_ptr<BackgroundProgram>> running;
    for (const Program& p : programs) {
        dirs.push_back(std::make_unique<TempDir>());
        running.push_back(std::make_unique<BackgroundProgram>(spec(p.path, p.args, p.input, *dirs.back())));
    }
    std::vector<ProgramResult> results;
    for (auto& program : running) results.push_back(program->wait());
    ASSERT_EQ(1, holder->rollbackTransaction());

    for (size_t i = 0; i < std::size(programs); ++i) {
        const Program& p = programs[i];
        const ProgramResult& r = results[i];
        SCOPED_TRACE(std::filesystem::path(p.path).filename().string());
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(p.status, r.exitStatus) << r.out << r.err;
        const std::string said = r.out + r.err;
        EXPECT_NE(std::string::npos, said.find("database is locked")) << said;
        EXPECT_NE(std::string::npos, said.find(p.kept)) << said;
        EXPECT_EQ(std::string::npos, said.find("error 0:")) << said;
        if (p.log != nullptr) {
            std::ifstream in(dirs[i]->path() / p.log);
            const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(std::string::npos, log.find("database is locked")) << p.log << ":\n" << log;
        }
    }
    EXPECT_EQ(before, Everything(db->session()));
}

// A second session holds the permission rows of the rules while an import rewrites them; once the
// import waits on them, that session asks for the row of the rule the import holds: a deadlock, which
// the server ends by refusing the import's statement (its check comes first). The second session waits
// on the import's transaction, not on its item, so the item's next attempt meets it again until that
// session gives up (its lock time-out) and ends. The import, having undone the rule and stored it
// again, is the success it is: every item stored, exit 0, "Finished", no error-record file, no
// refusal named. On PostgreSQL (SQLite has no such deadlock).
TEST(HeldRowLock, AnImportThatLosesADeadlockAndStoresTheItemAgainEndsAsASuccess) {
    std::string why;
    std::unique_ptr<TestDatabase> db = TestDatabase::create(Backend::PostgreSQL, true, &why);
    if (!db) GTEST_SKIP() << why;
    TempDir confDir;
    const std::string conf = qorv::testing::writeSessionsConf(confDir.path().string(), *db, {{}});
    const std::string rules = std::string(QORV_SOURCE_ROOT) + "/examples/starter_rules.exp";
    auto spec = [&](std::vector<std::string> args, const TempDir& cwd) {
        ProgramSpec s;
        s.path = RULPORT_PATH;
        s.args = std::move(args);
        // The import's deadlock check comes long before the holder's.
        s.env = {{"QORV_SESSION_CONFIG", conf}, {"PGOPTIONS", "-c deadlock_timeout=2s"}};
        s.cwd = cwd.path().string();
        return s;
    };
    {
        TempDir cwd;
        const ProgramResult r = qorv::testing::RunProgram(spec({"-i", rules, "-o"}, cwd));
        ASSERT_EQ(0, r.exitStatus) << r.out << r.err;
    }
    std::unique_ptr<ZRSesDBBase> holder = db->openSession();
    std::unique_ptr<ZRSesDBBase> observer = db->openSession();
    ASSERT_TRUE(holder && observer);
    const std::vector<std::vector<std::string>> runs = {
        {"-o"}, {"-o", "-T", "1"}, {"-o", "-T", "5"}, {"-o", "-T", "0"}, {"-O", "-T", "1"},
    };
    for (const std::vector<std::string>& options : runs) {
        std::vector<std::string> args = {"-i", rules};
        args.insert(args.end(), options.begin(), options.end());
        std::string shown;
        for (const std::string& a : options) shown += " " + a;
        SCOPED_TRACE("Rulport -i" + shown);
        ASSERT_EQ(1, holder->beginTransaction());
        ASSERT_GE(qorv::testing::exec(*holder, "SET LOCAL deadlock_timeout = '600s'"), 0);
        ASSERT_GE(qorv::testing::exec(*holder, "SET LOCAL lock_timeout = '5s'"), 0);
        ASSERT_GT(qorv::testing::exec(*holder, "SELECT 1 FROM ZR_PERMISSION_LIST FOR UPDATE"), 0);
        TempDir cwd;
        BackgroundProgram import(spec(args, cwd));
        ASSERT_TRUE(qorv::testing::waitUntilBlockedOnALock(*observer, import, &why)) << why;
        // Meets the import's open transaction until the lock time-out; meanwhile the server refuses the
        // import's statements that close the circle.
        EXPECT_EQ(-1, qorv::testing::exec(*holder, "SELECT 1 FROM ZRR_RULE WHERE RULE_NAME = 'BIG_ORDER' FOR UPDATE"));
        EXPECT_TRUE(zr::db::isLockTimeoutError(holder->lastFailureErrors()));
        ASSERT_EQ(1, holder->rollbackTransaction());
        const ProgramResult r = import.wait();
        ASSERT_FALSE(r.timedOut);
        const std::string said = r.out + r.err;
        EXPECT_EQ(0, r.exitStatus) << said;
        EXPECT_NE(std::string::npos, r.out.find("\nFinished\n")) << said;
        EXPECT_NE(std::string::npos, r.out.find("6 rules, 2 subscriptions")) << said;
        EXPECT_EQ(std::string::npos, said.find("refused")) << said;
        EXPECT_FALSE(std::filesystem::exists(cwd.path() / "Rulport.err"));
        EXPECT_EQ(6, qorv::testing::queryInt(db->session(), "SELECT COUNT(*) FROM ZRR_RULE"));
        EXPECT_EQ("", qorv::testing::CheckRulesInvariants(db->session()));
    }
}

}  // namespace
