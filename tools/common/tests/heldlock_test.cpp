// Every program that writes definitions, as a process, while another connection holds the SQLite
// database's write lock: each says once that it waits, waits the busy time-out, then names the
// database's reason, says what it kept, ends with its failure status, and leaves the database as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pvx26base/pvx26base.h"
#include "pvx26base/zrwriterlock.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "testing/lockwait.h"
#include "testing/programrunner.h"
#include "testing/rows.h"
#include "testing/rulesinvariants.h"
#include "testing/sessionsconf.h"
#include "xrrules/zrrmgrapi.h"

using qorv::testing::Backend;
using qorv::testing::BackgroundProgram;
using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::TempDir;
using qorv::testing::TestDatabase;

namespace {

// What each writer says, once a run, when another writer holds the database's writers' turn.
const char kImportWaits[] = "Waiting for another import or owner change on this database to finish";
const char kGrantoolWaits[] = "waiting for another import or owner change on this database to finish";
const char kRemovalWaits[] =
    "Waiting for another import, removal, mask or owner change on this database to finish";
const char kMaskWaits[] =
    "waiting for another import, removal, mask or owner change on this database to finish";

size_t Occurrences(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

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
        const char* waits;  // what it says, once, of its wait
    };
    const Program programs[] = {
        {FMTPORT_PATH, {"-i", examples + "starter.exp", "-o"}, "", 1, "What the import stored before line 3 stays stored", "Fmtport.log", kImportWaits},
        {FMTPORT_PATH, {"-i", examples + "starter.exp", "-o", "-T"}, "", 1, "Nothing of the file was stored", "Fmtport.log", kImportWaits},
        {RULPORT_PATH, {"-i", examples + "starter_rules.exp", "-o"}, "", 27, "Kept, as stored before the stop: 0 application groups", "Rulport.log", kImportWaits},
        {GRANTOOL_PATH, {}, "F 99 2 someone other\n", 1, "the kinds after it were not tried", nullptr, kGrantoolWaits},
        {FMTPURGE_PATH, {"remove", "-fN", "ORDER_OUT"}, "", 69, "\"ORDER_OUT\" not removed", nullptr, kRemovalWaits},
        {RULEPURGE_PATH, {"-a", "SHOP"}, "", 1, "nothing was deleted", nullptr, kRemovalWaits},
        {DATEMASK_PATH, {"YYYY-MN-DD"}, "", 69, "did not store the mask", nullptr, kMaskWaits},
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
        EXPECT_EQ(1u, Occurrences(said, p.waits)) << said;
        if (p.log != nullptr) {
            std::ifstream in(dirs[i]->path() / p.log);
            const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(std::string::npos, log.find("database is locked")) << p.log << ":\n" << log;
        }
    }
    EXPECT_EQ(before, Everything(db->session()));
}

// The removal tools and the mask tool, as processes, while another session holds the writers' turn:
// each says once that it waits, and once the holder ends it does its job, on both back ends (on SQLite
// within the busy time-out that follows the notice).
TEST(HeldWritersTurn, ARemovalOrMaskThatWaitsSaysSoOnceAndGoesOnWhenTheTurnIsFree) {
    const std::string examples = std::string(QORV_SOURCE_ROOT) + "/examples/";
    for (const Backend backend : {Backend::SQLite, Backend::PostgreSQL}) {
        SCOPED_TRACE(qorv::testing::backendName(backend));
        std::string why;
        std::unique_ptr<TestDatabase> db = TestDatabase::create(backend, true, &why);
        if (!db && backend == Backend::PostgreSQL) {
            std::cout << "PostgreSQL case skipped: " << why << "\n";
            continue;
        }
        ASSERT_TRUE(db) << why;
        TempDir confDir;
        const std::string conf = qorv::testing::writeSessionsConf(confDir.path().string(), *db, {{}});
        auto spec = [&](const char* path, std::vector<std::string> args, const TempDir& cwd) {
            ProgramSpec s;
            s.path = path;
            s.args = std::move(args);
            s.env = {{"QORV_SESSION_CONFIG", conf}, {"QORV_LOG_DIR", cwd.path().string()}};
            s.cwd = cwd.path().string();
            return s;
        };
        {
            TempDir cwd;
            for (const ProgramSpec& load :
                 {spec(FMTPORT_PATH, {"-i", examples + "starter.exp", "-g"}, cwd),
                  spec(RULPORT_PATH, {"-i", examples + "starter_rules.exp", "-o"}, cwd)}) {
                const ProgramResult r = qorv::testing::RunProgram(load);
                ASSERT_EQ(0, r.exitStatus) << load.path << "\n" << r.out << r.err;
            }
        }
        struct Program {
            const char* path;
            std::vector<std::string> args;
            const char* waits;
            const char* done;  // what it says once it did its job
        };
        const Program programs[] = {
            {RULEPURGE_PATH, {"-a", "SHOP", "-m", "ORDER_CSV"}, kRemovalWaits, "Data Set Deleted"},
            {FMTPURGE_PATH, {"remove", "-fN", "ORDER_OUT"}, kRemovalWaits, "\"ORDER_OUT\" removed"},
            {DATEMASK_PATH, {"YYYY.MN.DD"}, kMaskWaits, "the mask is stored"},
        };
        std::unique_ptr<ZRSesDBBase> holder = db->openSession();
        ASSERT_TRUE(holder);
        ASSERT_EQ(1, zr::db::beginDefinitionWriter(*holder));
        ASSERT_TRUE(holder->holdsWritersTurn());
        std::vector<std::unique_ptr<TempDir>> dirs;
        std::vector<std::unique_ptr<BackgroundProgram>> running;
        for (const Program& p : programs) {
            dirs.push_back(std::make_unique<TempDir>());
            running.push_back(std::make_unique<BackgroundProgram>(spec(p.path, p.args, *dirs.back())));
            ASSERT_TRUE(running.back()->started());
        }
        // The turn is held until every program said that it waits.
        for (size_t i = 0; i < std::size(programs); ++i) {
            SCOPED_TRACE(std::filesystem::path(programs[i].path).filename().string());
            const auto said = [&] { return running[i]->outputSoFar() + running[i]->errorSoFar(); };
            for (int poll = 0; poll < 6000 && Occurrences(said(), programs[i].waits) == 0; ++poll)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(1u, Occurrences(said(), programs[i].waits)) << said();
        }
        ASSERT_EQ(1, holder->rollbackTransaction());
        for (size_t i = 0; i < std::size(programs); ++i) {
            const Program& p = programs[i];
            SCOPED_TRACE(std::filesystem::path(p.path).filename().string());
            const ProgramResult r = running[i]->wait();
            ASSERT_FALSE(r.timedOut);
            const std::string said = r.out + r.err;
            EXPECT_EQ(0, r.exitStatus) << said;
            EXPECT_EQ(1u, Occurrences(said, p.waits)) << said;
            EXPECT_NE(std::string::npos, said.find(p.done)) << said;
        }
        EXPECT_EQ(0, qorv::testing::queryInt(
                         db->session(), "SELECT COUNT(*) FROM ZRR_MSG_MSTR WHERE MSG_NAME = 'ORDER_CSV'"));
        EXPECT_EQ(0, qorv::testing::queryInt(db->session(),
                                             "SELECT COUNT(*) FROM ZRF_FMT WHERE FMT_NAME = 'ORDER_OUT'"));
        EXPECT_EQ("", qorv::testing::CheckRulesInvariants(db->session()));
        EXPECT_EQ("", qorv::testing::CheckFormatInvariants(db->session()));
    }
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
        // Begun by a statement: a writer's begin would take the writers' turn, and the import would wait
        // for it at its own begin instead of meeting the rows below.
        ASSERT_GE(qorv::testing::exec(*holder, "BEGIN"), 0);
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

// Writers that meet on PostgreSQL: an interactive import holds its transaction open at a conflict
// question, with new items already stored in it (at every interval: a whole file, one item, five
// items to a transaction; Fmtport without -T, which asks outside its transactions, for contrast); a
// second writer started then (another import, a removal tool, a mask, a
// change through the rules manager's C interface) waits for its turn and then works on what the import
// committed. Each pair ends as the two would one after the other: both succeed, and no rule,
// subscription, format field or grant points at a row that is not there.
TEST(WritersThatMeet, AWriterBesideAnImportWaitsItsTurnAndLeavesNoOrphanRows) {
    if (qorv::testing::testServerConninfo().empty()) GTEST_SKIP() << "writers meet on PostgreSQL (QORV_TEST_PG)";
    const std::string examples = std::string(QORV_SOURCE_ROOT) + "/examples/";
    // New rules of the starter's message type, linked to its subscription, and last a starter rule
    // changed, which asks.
    const std::string stamp = ",00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
    std::string rules = "R\n10001,5.6\n10000,ISO-8859-1\n10002,SHOP\n10003,SHOP,ORDER_CSV,VELDRA_FORMATTER\n";
    for (int i = 0; i < 40; ++i) {
        const std::string rule = "SHOP,ORDER_CSV,NEW_" + std::to_string(i);
        rules += "10004," + rule + ",1,0,0,1\n10011," + rule + ",AMOUNT INT> " + std::to_string(i) + stamp + "10013," +
                 rule + ",REVIEW\n";
    }
    rules += "10004,SHOP,ORDER_CSV,BIG_ORDER,1,0,0,1\n10011,SHOP,ORDER_CSV,BIG_ORDER,AMOUNT INT> 7" + stamp +
             "10013,SHOP,ORDER_CSV,BIG_ORDER,REVIEW\n";
    // New fields, and last one of the starter's changed, which asks.
    std::string fields = "F!5.2!23!encode_type,ISO-8859-1!\n";
    for (int i = 0; i < 40; ++i) fields += "F!4.0!5!NEW_FIELD_" + std::to_string(i) + ",New!\n";
    const std::string rulesQuestion = "q (quit the import): ";
    const std::string formatsQuestion = "[O/I/R]";

    struct Importer {
        const char* name;
        const char* path;
        std::vector<std::string> args;  // after "-i FILE"
        bool rulesFile;
        // Whether its transaction is open at the question: Fmtport without -T commits each item before
        // it asks, so the other writer goes on without waiting.
        bool holdsAtQuestion = true;
    };
    const Importer importers[] = {
        {"Rulport -T 0", RULPORT_PATH, {"-T", "0", "-v", "0"}, true},
        {"Rulport -T 1", RULPORT_PATH, {"-T", "1", "-v", "0"}, true},
        {"Rulport -T 5", RULPORT_PATH, {"-T", "5", "-v", "0"}, true},
        {"Fmtport -T", FMTPORT_PATH, {"-n", "-T"}, false},
        {"Fmtport", FMTPORT_PATH, {"-n"}, false, false},
    };
    struct Writer {
        const char* name;
        const char* path;  // null: the rules manager's C interface in this process
        std::vector<std::string> args;
        bool afterRules;    // beside a rules import, else beside a formats import
    };
    const Writer writers[] = {
        {"Rulport -o", RULPORT_PATH, {"-i", examples + "starter_rules.exp", "-o", "-v", "0"}, true},
        {"Rulepurge", RULEPURGE_PATH, {"-a", "SHOP", "-m", "ORDER_CSV"}, true},
        {"ZRRMgrDeleteEntireMsg", nullptr, {}, true},
        {"Fmtport -g", FMTPORT_PATH, {"-i", examples + "starter.exp", "-g"}, false},
        {"Fmtpurge", FMTPURGE_PATH, {"remove", "-fN", "ORDER_OUT"}, false},
        {"Datemask", DATEMASK_PATH, {"YYYY-MN-DD"}, false},
    };
    for (const Importer& importer : importers) {
        for (const Writer& writer : writers) {
            if (writer.afterRules != importer.rulesFile) continue;
            SCOPED_TRACE(std::string(importer.name) + " beside " + writer.name);
            std::string why;
            std::unique_ptr<TestDatabase> db = TestDatabase::create(Backend::PostgreSQL, true, &why);
            ASSERT_TRUE(db) << why;
            TempDir confDir, importDir, writerDir;
            const std::string conf = qorv::testing::writeSessionsConf(confDir.path().string(), *db, {{}});
            auto spec = [&](const char* path, std::vector<std::string> args, const TempDir& cwd) {
                ProgramSpec s;
                s.path = path;
                s.args = std::move(args);
                s.env = {{"QORV_SESSION_CONFIG", conf}, {"QORV_LOG_DIR", cwd.path().string()}};
                s.cwd = cwd.path().string();
                return s;
            };
            for (const ProgramSpec& load : {spec(FMTPORT_PATH, {"-i", examples + "starter.exp", "-g"}, importDir),
                                            spec(RULPORT_PATH, {"-i", examples + "starter_rules.exp", "-o"}, importDir)}) {
                const ProgramResult r = qorv::testing::RunProgram(load);
                ASSERT_EQ(0, r.exitStatus) << load.path << "\n" << r.out << r.err;
            }
            const std::string file = (importDir.path() / "meet.exp").string();
            std::ofstream(file, std::ios::binary) << (importer.rulesFile ? rules : fields + "F!4.0!5!AMOUNT,Changed!\n");
            std::vector<std::string> args = {"-i", file};
            args.insert(args.end(), importer.args.begin(), importer.args.end());
            qorv::testing::TerminalProgram asking(spec(importer.path, args, importDir));
            ASSERT_TRUE(asking.started()) << asking.startError();
            const std::string& question = importer.rulesFile ? rulesQuestion : formatsQuestion;
            ASSERT_TRUE(asking.waitFor(question)) << asking.shown();

            std::unique_ptr<ZRSesDBBase> observer = db->openSession();
            ASSERT_TRUE(observer);
            bool waited = false;
            ProgramResult w;
            if (writer.path != nullptr) {
                BackgroundProgram second(spec(writer.path, writer.args, writerDir));
                waited = qorv::testing::waitUntilBlockedOnALock(*observer, second, &why);
                ASSERT_TRUE(asking.type(importer.rulesFile ? "s\n" : "I\n"));
                w = second.wait();
            } else {
                // A program on the rules manager: its change begins its own transaction.
                std::unique_ptr<ZRSesDBBase> library = db->openSession();
                ASSERT_TRUE(library);
                long deleted = -1;
                std::string said;
                std::thread change([&] {
                    ZRRMgrSet* handle = ZRRMgrOpen(library.get());
                    ZRRMsg key{};
                    std::snprintf(key.appName, sizeof key.appName, "SHOP");
                    std::snprintf(key.msgName, sizeof key.msgName, "ORDER_CSV");
                    key.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
                    deleted = ZRRMgrDeleteEntireMsg(handle, &key);
                    if (deleted != 1 && ZRRGetErrorMessage(handle) != nullptr) said = ZRRGetErrorMessage(handle);
                    ZRRMgrClose(handle);
                });
                for (int i = 0; i < 6000 && !waited; ++i) {
                    waited = qorv::testing::queryInt(*observer,
                                                     "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = "
                                                     "current_database() AND wait_event_type = 'Lock'") > 0;
                    if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                ASSERT_TRUE(asking.type("s\n"));
                change.join();
                w.exitStatus = deleted == 1 ? 0 : 1;
                w.out = said;
            }
            const ProgramResult r = asking.wait();
            EXPECT_EQ(importer.holdsAtQuestion, waited) << why;
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(0, r.exitStatus) << r.out;
            EXPECT_FALSE(w.timedOut);
            EXPECT_EQ(0, w.exitStatus) << w.out << w.err;
            EXPECT_EQ("", qorv::testing::CheckRulesInvariants(*observer));
            EXPECT_EQ("", qorv::testing::CheckFormatInvariants(*observer));
            EXPECT_EQ("", qorv::testing::CheckGrantInvariants(*observer));
            if (writer.path == nullptr || std::string(writer.name) == "Rulepurge") {
                // The removal came after the import's commit: its new rules went with the message type.
                EXPECT_EQ(0, qorv::testing::queryInt(*observer, "SELECT COUNT(*) FROM ZRR_RULE r, ZRR_MSG_MSTR t "
                                                                "WHERE r.MSG_ID = t.MSG_ID AND t.MSG_NAME = 'ORDER_CSV'"));
            }
        }
    }
}

}  // namespace
