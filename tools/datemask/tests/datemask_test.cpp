// Datemask as a process, its run through stand-in connectors, and two runs storing at once.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "datemaskrun.h"
#include "testing/catalogueroot.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "testing/programrunner.h"
#include "testing/sessionsconf.h"
#include "tools/common/tests/standinconnector.h"
#include "tools/common/tests/unreadabledb.h"

using qorv::testing::BackgroundProgram;
using qorv::testing::CatalogueRoot;
using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::RunProgram;
using qorv::testing::ScopedEnv;
using qorv::testing::SessionsConfEntry;
using qorv::testing::StandInConnector;
using qorv::testing::TempDir;
using qorv::testing::writeSessionsConf;

namespace {

namespace fs = std::filesystem;

// A message of the tool in the fallback form (its catalogue left out), with its one line end.
std::string Msg(int index) { return "ZRAddDatefmt Message Set #" + std::to_string(index) + "\n"; }

// Only the program and its arguments are set; environment and working directory are left to the
// caller.
ProgramSpec Datemask(const std::vector<std::string>& args) {
    ProgramSpec spec;
    spec.path = DATEMASK_PATH;
    spec.args = args;
    return spec;
}

// Runs the real program against the fixture's database: SetUp writes a sessions.conf whose
// add_date_fmt section leads to db(), and spec() passes that file on through the environment. What
// a run left behind is read back through a newly opened session each time, so a check does not
// depend on a session that was open before the run.
class DatemaskTest : public qorv::testing::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function, so it has to
        // be asked for here before db() is used.
        if (IsSkipped() || HasFatalFailure()) return;
        SessionsConfEntry entry;
        entry.section = "add_date_fmt";
        m_conf = writeSessionsConf(m_confDir.path().string(), db(), {entry});
    }
    // In a fresh working directory of its own (without catalogues).
    ProgramSpec spec(const std::vector<std::string>& args) {
        ProgramSpec s = Datemask(args);
        s.env = {{"QORV_SESSION_CONFIG", m_conf}, {"QORV_ROOT", m_root.path()}};
        // The fixture owns the directory, not the spec: a background program still needs it after
        // spec() has returned.
        m_cwds.push_back(std::make_unique<TempDir>());
        s.cwd = m_cwds.back()->path().string();
        return s;
    }
    ProgramResult run(const std::vector<std::string>& args) { return RunProgram(spec(args)); }
    // Finds the row by the exact mask text among the custom date/time masks and gives its number.
    int32_t patternId(const std::string& mask) {
        std::unique_ptr<ZRSesDBBase> fresh = db().openSession();
        return qorv::testing::queryInt(*fresh, "SELECT CD_ID FROM ZRF_CODE WHERE CD_TYPE = 'ZRF_CUST_DT_TM' AND DSCR = ?",
                                       {mask});
    }
    int32_t patternCount() {
        std::unique_ptr<ZRSesDBBase> fresh = db().openSession();
        return qorv::testing::countRows(*fresh, "ZRF_CODE", "CD_TYPE = 'ZRF_CUST_DT_TM'");
    }
    // The formatter manager's tables (the run makes its user a participant, which is no mask).
    std::string dump() {
        std::unique_ptr<ZRSesDBBase> fresh = db().openSession();
        return qorv::testing::dumpTables(*fresh, qorv::testing::kFormatTables);
    }
    const std::string& conf() const { return m_conf; }

  private:
    TempDir m_confDir;
    std::string m_conf;
    CatalogueRoot m_root{{"ZRAddDatefmtUserMessages.ctg"}};
    std::vector<std::unique_ptr<TempDir>> m_cwds;
};
// The TEST_P cases run only through this instantiation, once for each backend it supplies.
QORV_DB_TEST_BACKENDS(DatemaskTest);

// The first mask gets 1001 and the next new one 1002, so the repeated run in between used up no
// number. That run still reports "stored" with status 0.
TEST_P(DatemaskTest, StoresANewMaskOnceAndNumbersTheNext) {
    ProgramResult r = run({"YYYY-MN-DD HH:MM:SS"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ(Msg(21), r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(1001, patternId("YYYY-MN-DD HH:MM:SS"));

    // Taken after the first store, so the comparison below shows whether the repeat changed a row
    // in these tables.
    const std::string once = dump();
    r = run({"YYYY-MN-DD HH:MM:SS"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ(Msg(21), r.err);
    EXPECT_EQ(once, dump());

    r = run({"YYYY/MN/DD"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ(Msg(21), r.err);
    EXPECT_EQ(1002, patternId("YYYY/MN/DD"));
    // Three runs, but only two different masks.
    EXPECT_EQ(2, patternCount());
}

// Two ways of not storing: a mask refused before the connection, and a store that the manager
// turns down inside the transaction. Both have to leave the tables as they were.
TEST_P(DatemaskTest, RefusedMasksAndAFailedStoreLeaveNothing) {
    const std::string before = dump();
    // The long masks sit on both sides of the limit of 120. "YYYY" with 117 blanks is 121 bytes
    // and fails on its length (22); with 115 blanks and "Q" it is exactly 120, passes the length
    // check and fails only on its last byte (19).
    struct Case {
        std::string mask;
        int message;
        int status;
    };
    // A mask that was not stored never ends as one that was.
    const Case cases[] = {
        {"yyyy", 19, 1},
        {"YYYYMNJJJ", 5, 1},
        {"", 22, 1},
        {"YYYY" + std::string(117, ' '), 22, 1},
        {"YYYY" + std::string(115, ' ') + "Q", 19, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mask \"" + c.mask + "\"");
        ProgramResult r = run({c.mask});
        EXPECT_EQ(c.status, r.exitStatus) << r.err;
        EXPECT_EQ(Msg(c.message), r.err);
        EXPECT_EQ("", r.out);
    }
    EXPECT_EQ(before, dump());

    // Without the custom type's own code row the manager refuses to store: the run rolls back.
    ASSERT_EQ(1, exec("DELETE FROM ZRF_CODE WHERE CD_TYPE = 'DATA_TYPE' AND CD_ID = 30"));
    // Taken after the row is deleted, so that only changes made by the run itself would show.
    const std::string withoutRow = dump();
    ProgramResult r = run({"DD.MN.YYYY"});
    EXPECT_EQ(1, r.exitStatus) << r.err;
    // Message 20 stands alone: the database refused no statement, so the reason is empty and the
    // status is 1 instead of 69.
    EXPECT_EQ(Msg(20), r.err);
    EXPECT_EQ(withoutRow, dump());
}

// Two processes compete for the writers' turn. Each has to get a number of its own, whichever
// comes first.
TEST_P(DatemaskTest, TwoRunsStartedTogetherStoreTheirMasksUnderTheirOwnIds) {
    // Both are started before either is waited for; waiting for the first in between would make
    // the runs follow each other.
    BackgroundProgram first(spec({"YYYY-MN-DD"}));
    BackgroundProgram second(spec({"HH:MM:SS"}));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(second.started());
    ProgramResult a = first.wait();
    ProgramResult b = second.wait();
    EXPECT_EQ(0, a.exitStatus) << a.err;
    EXPECT_EQ(0, b.exitStatus) << b.err;
    // The full comparison also demands that neither run printed the waiting message (24).
    EXPECT_EQ(Msg(21), a.err);
    EXPECT_EQ(Msg(21), b.err);
    const int32_t ids[] = {patternId("YYYY-MN-DD"), patternId("HH:MM:SS")};
    // Which run gets 1001 and which 1002 is open, so the sum is checked: 1001 + 1002 = 2003.
    EXPECT_EQ(2003, ids[0] + ids[1]);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(2, patternCount());
}

// The run with connectors that answer as the situation needs.

TEST_P(DatemaskTest, TheRunWithoutASessionAManagerOrAUsableSession) {
    const std::string before = dump();
    // RunDatemask is called inside the test process here, so the configuration goes into this
    // process's own environment.
    ScopedEnv conf("QORV_SESSION_CONFIG", this->conf());
    struct Case {
        StandInConnector::Answer answer;
        int message;
        int status;
    };
    // Each case stops the run at a different step. A caught transport exception returns the
    // connector's own exit code, here 78, while a missing session, an unusable one and a missing
    // manager end with 1.
    for (const Case& c : {Case{StandInConnector::kNoSession, 1, 1}, Case{StandInConnector::kUnusable, 1, 1},
                          Case{StandInConnector::kThrows, 1, 78}, Case{StandInConnector::kNoManager, 2, 1}}) {
        SCOPED_TRACE(c.answer);
        StandInConnector connector(c.answer, 78, "bad configuration");
        char program[] = "Datemask";
        char mask[] = "YYYY-MN-DD";
        // Laid out as main receives it, with writable strings and a closing null; the count passed
        // below leaves the null out.
        char* argv[] = {program, mask, nullptr};
        ::testing::internal::CaptureStderr();
        const int status = qorv::tools::RunDatemask(2, argv, connector);
        // A transport failure is followed by the transport's own text.
        const std::string reason = c.answer == StandInConnector::kThrows ? "bad configuration\n" : "";
        EXPECT_EQ(Msg(c.message) + reason, ::testing::internal::GetCapturedStderr());
        EXPECT_EQ(c.status, status);
        EXPECT_EQ("add_date_fmt", connector.entry());
        // Only this case gets past the session checks, so only here does the run ask for a
        // manager.
        if (c.answer == StandInConnector::kNoManager) {
            EXPECT_NE(nullptr, connector.opened());
        }
    }
    EXPECT_EQ(before, dump());
}

// Runs that open no database: the missing file a "create = yes" entry names is never made.
class DatemaskStartTest : public ::testing::Test {
  protected:
    // `env` adds variables for a single run, such as a log directory, to the configuration and
    // root that each run gets.
    ProgramResult run(const std::vector<std::string>& args,
                      std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
        ProgramSpec spec = Datemask(args);
        spec.env = std::move(env);
        spec.env.push_back({"QORV_SESSION_CONFIG", m_conf});
        spec.env.push_back({"QORV_ROOT", m_root.path()});
        spec.cwd = m_cwd.path().string();
        return RunProgram(spec);
    }
    void writeConf(const char* driver, bool create) {
        // The entry gets no section name, and the run still asks for "add_date_fmt"; the message
        // expected further down shows that it is then served by [default].
        SessionsConfEntry e;
        e.driver = driver;
        e.database = missing();
        e.create = create;
        m_conf = writeSessionsConf(m_dir.path().string(), {e});
    }
    // The fixture itself never creates this file, so finding it after a run means that the run
    // made it.
    std::string missing() const { return m_dir.file("missing.sqlite"); }

    TempDir m_dir;
    TempDir m_cwd;
    std::string m_conf;
    CatalogueRoot m_root{{"ZRAddDatefmtUserMessages.ctg"}};
};

TEST_F(DatemaskStartTest, HelpVersionAndUsageOpenNoDatabase) {
    writeConf("sqlite", true);
    ProgramResult help = run({"--help"});
    EXPECT_EQ(0, help.exitStatus);
    EXPECT_EQ("", help.err);
    // The statuses are searched with the line end and indent before them, because a bare "1" would
    // also match "1 to 120".
    for (const char* text : {"Usage: Datemask MASK", "--version", "YY or YYYY", "MN ", "MON ", "DD ", "JJJ ", "HH ",
                             "MM ", "SS ", "AM or PM", "Blanks and punctuation", "\"YYYY-MN-DD HH:MM:SS\"",
                             "\"add_date_fmt\"", "1 to 120", "Exit status:", "\n  0 ", "\n  1 ", "\n  69 ", "\n  78 ",
                             "\n  73 ", "not usable", "the mask was refused"}) {
        EXPECT_NE(std::string::npos, help.out.find(text)) << text;
    }
    ProgramResult version = run({"--version"});
    EXPECT_EQ(0, version.exitStatus);
    EXPECT_EQ("", version.err);
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // beginning of the output.
    EXPECT_EQ(0u, version.out.rfind("Datemask (VELDRA) 5.6\nVELDRA 5.6", 0)) << version.out;
    // Neither call may leave a file in its working directory.
    EXPECT_TRUE(fs::is_empty(m_cwd.path()));

    // No argument and two arguments, one on each side of the single one the run accepts.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"YY", "MN"}}) {
        ProgramResult r = run(args);
        EXPECT_EQ(1, r.exitStatus);
        EXPECT_EQ(Msg(200), r.err);
        EXPECT_EQ("", r.out);
    }
    EXPECT_FALSE(fs::exists(missing()));
}

// The statuses tell the failing step apart: 78 for the configuration, 69 for the database, 1 for
// the mask and 73 for the log file.
TEST_F(DatemaskStartTest, TransportAndStartFailuresExitWithTheirCodes) {
    // The transport's own reason follows the message: the file and section, or the database file.
    writeConf("nosuchdriver", false);
    ProgramResult r = run({"YYYY"});
    EXPECT_EQ(78, r.exitStatus);
    EXPECT_EQ(Msg(1) + "session entry \"add_date_fmt\": " + m_conf + " [default]: unknown driver \"nosuchdriver\"\n",
              r.err);

    // Now the driver is known but the file is missing and may not be created, so the failure moves
    // from configuration (78) to connection (69).
    writeConf("sqlite", false);
    r = run({"YYYY"});
    EXPECT_EQ(69, r.exitStatus);
    EXPECT_EQ(Msg(1) + "entry \"add_date_fmt\": database file \"" + missing() + "\" does not exist\n", r.err);
    EXPECT_FALSE(fs::exists(missing()));

    // A refused mask is told before the database is even tried.
    r = run({"YYYY-YY"});
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_EQ(Msg(3), r.err);
    EXPECT_FALSE(fs::exists(missing()));

    // "plain" is a regular file, so no directory can exist below it and the log cannot be opened.
    // The mask is valid and the database still missing, so 73 instead of 69 shows that the log
    // comes before the connection.
    const std::string plain = m_dir.write("plain", "x");
    r = run({"YYYY"}, {{"QORV_LOG_DIR", plain + "/sub"}});
    EXPECT_EQ(73, r.exitStatus);
    EXPECT_NE(std::string::npos, r.err.find("cannot open the message log file")) << r.err;
    EXPECT_EQ("", r.out);
}

// Unlike run(), this leaves out QORV_ROOT and with it the root without the tool's catalogue, so
// the messages appear with their real texts.
TEST_F(DatemaskStartTest, TheCatalogueGivesTheMessagesTheirTexts) {
    writeConf("nosuchdriver", false);
    ProgramSpec spec = Datemask({"YYYY"});
    spec.env = {{"QORV_SESSION_CONFIG", m_conf}};
    spec.cwd = m_cwd.path().string();
    ProgramResult r = RunProgram(spec);
    // Only the beginning is compared, since the transport's reason follows the message.
    EXPECT_EQ(0u, r.err.find("cannot open a usable database session for the configuration entry \"add_date_fmt\"\n"))
        << r.err;
    spec.args = {};
    r = RunProgram(spec);
    EXPECT_EQ(0u, r.err.find("usage: Datemask MASK\n")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("\"YYYY-MN-DD HH:MM:SS\"\n")) << r.err;
    EXPECT_EQ('\n', r.err.back());
    // The program adds one line end to each message, so a catalogue text that brought its own
    // would show up here as a second one.
    EXPECT_NE('\n', r.err[r.err.size() - 2]);
}

}  // namespace

// A database the run cannot read or write: without the schema the run stops at the session; a store
// the database refuses is said with the database's reason, also in the message log, and the run ends
// as on an unusable database.
TEST(DatemaskUnreadableTest, ADatabaseThatRefusesTheMaskIsNamedWithItsReason) {
    using qorv::testing::Unreadable;
    // Goes through combinations of backend and fault in one test; a combination that cannot be set
    // up is reported and passed over, so that the others still run.
    for (const qorv::testing::UnreadableCase& c : qorv::testing::unreadableCases()) {
        SCOPED_TRACE(qorv::testing::backendName(c.backend) + ", " + qorv::testing::unreadableName(c.kind));
        std::string why;
        auto u = qorv::testing::UnreadableDatabase::create(c.backend, c.kind, "ZRF_CODE", &why);
        if (!u) {
            std::cout << "skipped: " << why << "\n";
            continue;
        }
        TempDir dir;
        CatalogueRoot root{{"ZRAddDatefmtUserMessages.ctg"}};
        ProgramSpec spec = Datemask({"YYYY-MN-DD"});
        // The log goes to the temporary directory as well, where it is read back at the end.
        spec.env = {{"QORV_SESSION_CONFIG", u->writeConf(dir.path().string(), "add_date_fmt")},
                    {"QORV_ROOT", root.path()},
                    {"QORV_LOG_DIR", dir.path().string()}};
        spec.cwd = dir.path().string();
        const ProgramResult r = RunProgram(spec);
        EXPECT_EQ(69, r.exitStatus) << r.err;
        // Without a schema the run ends at the session: message 1 and the hint, and no store is
        // tried.
        if (c.kind == Unreadable::kNoSchema) {
            EXPECT_EQ(0u, r.err.find(Msg(1))) << r.err;
            EXPECT_NE(std::string::npos, r.err.find("the database has no schema: run scripts/initdb")) << r.err;
            continue;
        }
        // Missing rights are recognised by the database's wording, the other faults by the name of
        // the table. Both are given in lower case because the output is lowered before the search.
        const std::string reason = c.kind == Unreadable::kNoRights ? "permission denied" : "zrf_code";
        const std::string refused = "ZRAddDatefmt Message Set #23: ";
        // This has to be fatal: the cut below relies on both prefixes being there, and substr
        // throws when its start lies past the end.
        ASSERT_EQ(0u, r.err.find(Msg(20) + refused)) << r.err;
        std::string rest = r.err.substr(Msg(20).size() + refused.size());
        // The cast to unsigned char matters, as tolower is undefined for negative values other
        // than EOF.
        for (char& ch : rest) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(std::string::npos, rest.find(reason)) << r.err;
        std::string log = qorv::testing::readWholeFile(dir.file("QORVMessageLog.nml"));
        for (char& ch : log) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(std::string::npos, log.find(reason)) << log;
    }
}
