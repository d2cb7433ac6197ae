// Fmtpurge: its command line, exits and removals as a process, its run through stand-in connectors, and
// its wait for a key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fmgr/tests/fmgrkit.h"
#include "fmtpurgerun.h"
#include "keywait.h"
#include "pvx26base/zrwriterlock.h"
#include "testing/catalogueroot.h"
#include "testing/dumptables.h"
#include "testing/formatfixtures.h"
#include "testing/programrunner.h"
#include "testing/rulesinvariants.h"
#include "testing/sessionsconf.h"
#include "testing/testusers.h"
#include "tools/common/tests/standinconnector.h"
#include "tools/common/tests/unreadabledb.h"
#include "xrformats/zrfmgrcapi.h"

using qorv::testing::BackgroundProgram;
using qorv::testing::CatalogueRoot;
using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::RunProgram;
using qorv::testing::ScopedEnv;
using qorv::testing::SessionsConfEntry;
using qorv::testing::StandInConnector;
using qorv::testing::TempDir;
using qorv::testing::TerminalProgram;
using qorv::testing::writeSessionsConf;

namespace {

namespace fs = std::filesystem;

// A message of the tool in the fallback form (its catalogue left out), with its two line ends.
std::string Msg(int index, const std::vector<std::string>& parameters = {}) {
    std::string text = "Fmtport Message Set #" + std::to_string(index);
    for (size_t i = 0; i < parameters.size(); ++i) text += (i == 0 ? ": " : ", ") + parameters[i];
    return text + "\n\n";
}

std::string Lines(const std::vector<std::string>& names, const std::string& ending) {
    std::string text;
    for (const std::string& n : names) text += n + ending + "\n";
    return text;
}

using Handle = std::unique_ptr<ZRFMgrDB, decltype(&ZRFMgrClose)>;
Handle Open(ZRSesDBBase& session) { return Handle(ZRFMgrOpen(&session), &ZRFMgrClose); }

void MakeField(ZRFMgrDB* h, const std::string& name) {
    ZRFMgrFieldInfo f = fmgrkit::fieldRecord(name);
    ASSERT_EQ(1, ZRFMgrCreateField(h, &f)) << name << " " << ZRFMgrGetErrorNo(h);
}

void MakeParseControl(ZRFMgrDB* h, const std::string& name) {
    ZRFMgrParseControlInfo c = fmgrkit::parseRecord(name);
    ASSERT_EQ(1, ZRFMgrCreateParseControl(h, &c)) << name << " " << ZRFMgrGetErrorNo(h);
}

void MakeInputFormat(ZRFMgrDB* h, const std::string& name,
                     const std::vector<std::pair<std::string, std::string>>& fields) {
    ZRFMgrFormatInfo f = fmgrkit::formatRecord(name, true);
    ZRFMgrFlatFormatInfo flat = fmgrkit::flatRecord();
    ASSERT_EQ(1, ZRFMgrCreateFormat(h, &f, &flat)) << name << " " << ZRFMgrGetErrorNo(h);
    for (const auto& [field, control] : fields) {
        ZRFMgrInFieldInfo in = fmgrkit::inField(field, control);
        ASSERT_EQ(1, ZRFMgrAppendFieldToInputFormat(h, name.c_str(), &in)) << field << " " << ZRFMgrGetErrorNo(h);
    }
}

ProgramSpec Fmtpurge(const std::vector<std::string>& args) {
    ProgramSpec spec;
    spec.path = FMTPURGE_PATH;
    spec.args = args;
    return spec;
}

// Runs the program in a fresh working directory of its own; `cwd` keeps it for a look afterwards.
ProgramResult RunIn(const TempDir& cwd, ProgramSpec spec) {
    spec.cwd = cwd.path().string();
    return RunProgram(spec);
}

class FmtpurgeTest : public qorv::testing::TwoUserDbTest {
  protected:
    void SetUp() override {
        TwoUserDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SessionsConfEntry entry;
        entry.section = "zrfmgr";
        entry.user = ownerName();
        if (!isPostgres()) entry.users = {otherName()};
        m_conf = writeSessionsConf(m_confDir.path().string(), db(), {entry});
    }

    // F1 holds the fields X and Y, F2 holds X; each field has a parse control of its own (PX, PY),
    // all made by the owner except PY when `otherMakesPY`.
    void makeFP(bool otherMakesPY = false) {
        Handle owner = Open(ownerSession());
        Handle other = Open(otherSession());
        ASSERT_NE(nullptr, owner);
        ASSERT_NE(nullptr, other);
        MakeField(owner.get(), "X");
        MakeField(owner.get(), "Y");
        MakeParseControl(owner.get(), "PX");
        MakeParseControl(otherMakesPY ? other.get() : owner.get(), "PY");
        MakeInputFormat(owner.get(), "F1", {{"X", "PX"}, {"Y", "PY"}});
        MakeInputFormat(owner.get(), "F2", {{"X", "PX"}});
    }

    ProgramResult run(const std::vector<std::string>& args) {
        TempDir cwd;
        return RunProgram(specIn(cwd, args));
    }
    ProgramSpec specIn(const TempDir& cwd, const std::vector<std::string>& args) {
        ProgramSpec spec = Fmtpurge(args);
        spec.env = {{"QORV_SESSION_CONFIG", m_conf}, {"QORV_ROOT", m_root.path()}};
        spec.cwd = cwd.path().string();
        return spec;
    }

    // The rows as a fresh session of the test sees them.
    int32_t rows(const char* table, const char* column, const char* name) {
        std::unique_ptr<ZRSesDBBase> fresh = db().openSession();
        return qorv::testing::countRows(*fresh, table, (std::string(column) + " = ?").c_str(), {name});
    }
    int32_t formats(const char* name) { return rows("ZRF_FMT", "FMT_NAME", name); }
    int32_t fields(const char* name) { return rows("ZRF_FLD", "FLD_NAME", name); }
    int32_t parseControls(const char* name) { return rows("ZRF_INPUT_CNTL", "CNTL_NAME", name); }

    std::string dump() {
        std::vector<std::string> tables = qorv::testing::kFormatTables;
        tables.insert(tables.end(), qorv::testing::kPermissionTables.begin(), qorv::testing::kPermissionTables.end());
        return qorv::testing::dumpTables(session(), tables);
    }

    const std::string& conf() const { return m_conf; }

  private:
    TempDir m_confDir;
    std::string m_conf;
    CatalogueRoot m_root{{"FmtportUserMessages.ctg"}};
};
QORV_DB_TEST_BACKENDS(FmtpurgeTest);

TEST_P(FmtpurgeTest, CommandLinesThatRemoveNothing) {
    makeFP();
    const std::string before = dump();
    const std::string program = FMTPURGE_PATH;
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    // Only a run that removed every format it named ends with 0.
    const Case cases[] = {
        {{}, Msg(2700, {program}), 3},
        {{"Remove"}, Msg(2704, {"Remove"}), 3},
        {{"Remove", "-fN", "F1"}, Msg(2704, {"Remove"}), 3},
        {{"remove"}, "", 0},
        {{"remove", "-fN", "F1", "-x", "F2"}, Msg(2707, {program, "remove"}), 3},
        {{"remove", "-fn", "F1"}, Msg(2707, {program, "remove"}), 3},
        // Said as missing, not as a removal that left something behind.
        {{"remove", "-fN", ""}, Msg(2708, {"format", ""}), 1},
        {{"remove", "-fN", "NoSuch"}, Msg(2708, {"format", "NoSuch"}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ProgramResult r = run(c.args);
        EXPECT_EQ(c.status, r.exitStatus) << r.err;
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(before, dump());
    }
}

// F1's report: what only it used goes, what F2 still uses stays.
const std::string kF1Report = "F1 is deleted \nPX has invalid used in count \nPY is deleted \n"
                              "X has invalid used in count \nY is deleted \n";

TEST_P(FmtpurgeTest, AFormatGoesWithWhatOnlyItUsesAndIsReportedOnce) {
    makeFP();
    ProgramResult r = run({"remove", "-fN", "F1", "-fN", "F1"});
    EXPECT_EQ(1, r.exitStatus) << r.err;
    // The second F1 is no longer there: said so, before any report line.
    EXPECT_EQ(kF1Report + Msg(2706, {"format", "F1"}) + Msg(2708, {"format", "F1"}), r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, formats("F1"));
    EXPECT_EQ(0, fields("Y"));
    EXPECT_EQ(0, parseControls("PY"));
    EXPECT_EQ(1, formats("F2"));
    EXPECT_EQ(1, fields("X"));
    EXPECT_EQ(1, parseControls("PX"));
}

TEST_P(FmtpurgeTest, AMissingNameDoesNotStopTheNextAndAnUnpairedLastArgumentIsIgnored) {
    makeFP();
    ProgramResult r = run({"remove", "-fN", "NoSuch", "-fN", "F2"});
    EXPECT_EQ(1, r.exitStatus) << r.err;
    EXPECT_EQ(Msg(2708, {"format", "NoSuch"}) + "F2 is deleted \nPX has invalid used in count \n" +
                  "X has invalid used in count \n" + Msg(2706, {"format", "F2"}),
              r.out);
    EXPECT_EQ(0, formats("F2"));
    EXPECT_EQ(1, formats("F1"));

    r = run({"remove", "-fN", "F1", "-fN"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ("F1 is deleted \n" + Lines({"PX", "PY", "X", "Y"}, " is deleted ") + Msg(2706, {"format", "F1"}),
              r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, formats("F1"));
    EXPECT_EQ(0, parseControls("PX"));
}

TEST_P(FmtpurgeTest, AComponentTheUserMayNotDeleteKeepsTheFormatFromBeingReportedRemoved) {
    makeFP(true);
    ProgramResult r = run({"remove", "-fN", "F1"});
    EXPECT_EQ(1, r.exitStatus) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("\nPY cannot be deleted by the current user\n")) << r.out;
    ASSERT_GE(r.out.size(), Msg(2705, {"format", "F1"}).size());
    EXPECT_EQ(Msg(2705, {"format", "F1"}), r.out.substr(r.out.size() - Msg(2705, {"format", "F1"}).size()));
    EXPECT_EQ("", r.err);
    // What could go is gone and committed; the other user's control stays with what it uses.
    EXPECT_EQ(0, formats("F1"));
    EXPECT_EQ(1, parseControls("PY"));
    EXPECT_EQ(1, formats("F2"));
    EXPECT_EQ(1, fields("X"));
    EXPECT_EQ(1, parseControls("PX"));
}

size_t Occurrences(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Two runs that remove the same formats at once, while another writer holds the writers' turn with F2
// removed in it: each says once that it waits, however often it waits; both find F2 gone; one removes
// F1 and the other finds it gone, never a removal of what another run removed.
TEST_P(FmtpurgeTest, TwoRunsAtOnceSayTheirWaitOnceAndFindWhatTheOtherRemovedGone) {
    makeFP();
    Handle owner = Open(ownerSession());
    ASSERT_EQ(1, zr::db::beginDefinitionWriter(ownerSession()));
    ::testing::internal::CaptureStdout();
    const int removedF2 = ZRFMgrRemoveFormat(owner.get(), "F2");
    const std::string report = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(1, removedF2) << ZRFMgrGetErrorNo(owner.get()) << "\n" << report;

    TempDir firstDir, secondDir;
    const std::vector<std::string> args = {"remove", "-fN", "F2", "-fN", "F1"};
    BackgroundProgram first(specIn(firstDir, args));
    BackgroundProgram second(specIn(secondDir, args));
    ASSERT_TRUE(first.started() && second.started());
    // The turn is held until both said that they wait.
    for (BackgroundProgram* p : {&first, &second}) {
        for (int poll = 0; poll < 6000 && Occurrences(p->outputSoFar(), Msg(2720)) == 0; ++poll)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(1u, Occurrences(p->outputSoFar(), Msg(2720))) << p->outputSoFar() << p->errorSoFar();
    }
    ASSERT_EQ(1, ownerSession().commitTransaction());
    ProgramResult a = first.wait();
    ProgramResult b = second.wait();
    ASSERT_FALSE(a.timedOut || b.timedOut);
    if (a.out.find(Msg(2706, {"format", "F1"})) == std::string::npos) std::swap(a, b);
    const std::string start = Msg(2720) + Msg(2708, {"format", "F2"});
    EXPECT_EQ(start + "F1 is deleted \n" + Lines({"PX", "PY", "X", "Y"}, " is deleted ") +
                  Msg(2706, {"format", "F1"}),
              a.out);
    EXPECT_EQ(start + Msg(2708, {"format", "F1"}), b.out);
    for (const ProgramResult* r : {&a, &b}) {
        EXPECT_EQ(1, r->exitStatus) << r->out << r->err;
        EXPECT_EQ("", r->err);
    }
    EXPECT_EQ(0, formats("F1"));
    EXPECT_EQ(0, formats("F2"));
    EXPECT_EQ(0, parseControls("PX"));
    EXPECT_EQ("", qorv::testing::CheckFormatInvariants(session()));
}

// A user whose name is longer than a participant holds owns nothing: the run says so, naming the user
// and the limit, and removes nothing.
TEST_P(FmtpurgeTest, AUserNameLongerThanAParticipantHoldsRemovesNothingAndSaysWhy) {
    makeFP();
    std::random_device rd;
    char tag[11];
    std::snprintf(tag, sizeof tag, "qa%08x", static_cast<unsigned>(rd()));
    const std::string name = tag + std::string(33 - std::strlen(tag), 'u');
    const std::string grant = "DO $$BEGIN CREATE ROLE \"" + name +
                              "\" LOGIN; EXECUTE 'GRANT ALL ON ALL TABLES IN SCHEMA public TO \"" + name + "\"'; END$$";
    if (isPostgres()) {
        ASSERT_GE(exec(grant.c_str()), 0) << qorv::testing::lastError(session());
    }
    TempDir confDir;
    SessionsConfEntry entry;
    entry.section = "zrfmgr";
    entry.user = name;
    const std::string longConf = writeSessionsConf(confDir.path().string(), db(), {entry});
    const std::string before = dump();
    ProgramSpec spec = Fmtpurge({"remove", "-fN", "F2"});
    spec.env = {{"QORV_SESSION_CONFIG", longConf}, {"QORV_ROOT", QORV_SOURCE_ROOT}};
    TempDir cwd;
    const ProgramResult r = RunIn(cwd, spec);
    if (isPostgres()) {
        exec(("DO $$BEGIN EXECUTE 'DROP OWNED BY \"" + name + "\"'; DROP ROLE \"" + name + "\"; END$$").c_str());
    }
    EXPECT_EQ(1, r.exitStatus) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("the database user " + name + " can own no format: its name is longer "
                                            "than a participant holds (32 characters, at most 32 bytes in the "
                                            "program's encoding); nothing was removed"))
        << r.out;
    EXPECT_EQ(before, dump());
}

TEST_P(FmtpurgeTest, AFormatAnotherFormatContainsIsKeptAndReportedNotRemoved) {
    makeFP();
    {
        Handle owner = Open(ownerSession());
        ZRFMgrFormatInfo c = fmgrkit::formatRecord("C", true, true);
        ASSERT_EQ(1, ZRFMgrCreateFormat(owner.get(), &c, nullptr)) << ZRFMgrGetErrorNo(owner.get());
        auto child = cntlkit::blank<ZRFMgrRepeatFormatInfo>();
        cntlkit::put(child.childFormatName, "F2");
        ASSERT_EQ(1, ZRFMgrAppendFormatToFormat(owner.get(), "C", &child)) << ZRFMgrGetErrorNo(owner.get());
    }
    const std::string before = dump();
    ProgramResult r = run({"remove", "-fN", "F2"});
    EXPECT_EQ(1, r.exitStatus) << r.err;
    EXPECT_EQ(0u, r.out.find("F2 has invalid used in count \n")) << r.out;
    const std::string kept = Msg(2705, {"format", "F2"});
    ASSERT_GE(r.out.size(), kept.size());
    EXPECT_EQ(kept, r.out.substr(r.out.size() - kept.size())) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("#2706"));
    EXPECT_EQ(before, dump());
    EXPECT_EQ(1, formats("F2"));
    EXPECT_EQ(1, formats("C"));
    EXPECT_EQ(1, fields("X"));
}

// A stored chain of compound formats deeper than a removal follows (the manager refuses to make one,
// an older database may hold one): the format is not removed, and the reason is said.
TEST_P(FmtpurgeTest, AChainOfCompoundFormatsDeeperThanARemovalFollowsIsSaidAndRemovesNothing) {
    makeFP();
    {
        Handle owner = Open(ownerSession());
        for (int i = 0; i <= 100; ++i) {
            ZRFMgrFormatInfo c = fmgrkit::formatRecord("K" + std::to_string(i), true, true);
            ASSERT_EQ(1, ZRFMgrCreateFormat(owner.get(), &c, nullptr)) << i << " " << ZRFMgrGetErrorNo(owner.get());
        }
        // K1 > K2 > ... > K100 > F1 through the manager, the deepest chain it makes.
        for (int i = 1; i <= 100; ++i) {
            auto child = cntlkit::blank<ZRFMgrRepeatFormatInfo>();
            cntlkit::put(child.childFormatName, i == 100 ? std::string("F1") : "K" + std::to_string(i + 1));
            ASSERT_EQ(1, ZRFMgrAppendFormatToFormat(owner.get(), ("K" + std::to_string(i)).c_str(), &child))
                << i << " " << ZRFMgrGetErrorNo(owner.get());
        }
    }
    // K0 > K1 as a stored row: one compound format more than a removal follows.
    std::unique_ptr<ZRSqlObj> ids(session().createStatement());
    ASSERT_EQ(2, ids->execute("SELECT FMT_ID FROM ZRF_FMT WHERE FMT_NAME IN ('K0', 'K1') ORDER BY FMT_NAME"));
    const int32_t k0 = ids->column(0, 0).asInt();
    ASSERT_EQ(1, qorv::testing::insertCompoundComponent(session(), k0, 1, ids->column(1, 0).asInt()));
    const std::string before = dump();
    ProgramResult r = run({"remove", "-fN", "K0"});
    EXPECT_EQ(1, r.exitStatus) << r.err;
    EXPECT_EQ(Msg(2705, {"format", "K0"}) + Msg(2711, {"100"}), r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(before, dump());

    // One level less is removed whole.
    ASSERT_EQ(1, exec("DELETE FROM ZRF_COMPOUND_FMT WHERE FMT_ID = ?", {k0}));
    r = run({"remove", "-fN", "K1"});
    EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find(Msg(2706, {"format", "K1"}))) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("#2711")) << r.out;
}

// The run with connectors that answer as the situation needs.

// Standard input from /dev/null for the scope, so that no terminal of the test's own is waited on.
class InputFromDevNull {
  public:
    InputFromDevNull() : m_saved(::dup(STDIN_FILENO)) {
        int fd = ::open("/dev/null", O_RDONLY);
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
    }
    ~InputFromDevNull() {
        ::dup2(m_saved, STDIN_FILENO);
        ::close(m_saved);
    }

  private:
    int m_saved;
};

TEST_P(FmtpurgeTest, TheRunWithoutASessionAManagerOrAUsableSession) {
    makeFP();
    const std::string before = dump();
    ScopedEnv conf("QORV_SESSION_CONFIG", this->conf());
    struct Case {
        StandInConnector::Answer answer;
        int message;
        int status;
    };
    for (const Case& c : {Case{StandInConnector::kNoSession, 2701, 1}, Case{StandInConnector::kUnusable, 2701, 2},
                          Case{StandInConnector::kThrows, 2701, 69}, Case{StandInConnector::kNoManager, 2703, 2}}) {
        SCOPED_TRACE(c.answer);
        StandInConnector connector(c.answer, 69, "no server");
        char program[] = "Fmtpurge";
        char command[] = "remove";
        char option[] = "-fN";
        char name[] = "F1";
        char* argv[] = {program, command, option, name, nullptr};
        InputFromDevNull input;
        ::testing::internal::CaptureStdout();
        const int status = qorv::tools::RunFmtpurge(4, argv, connector);
        // A transport failure is followed by the transport's own text.
        const std::string reason = c.answer == StandInConnector::kThrows ? "no server\n" : "";
        EXPECT_EQ(Msg(c.message) + reason, ::testing::internal::GetCapturedStdout());
        EXPECT_EQ(c.status, status);
        EXPECT_EQ("zrfmgr", connector.entry());
        if (c.answer == StandInConnector::kNoManager) {
            EXPECT_NE(nullptr, connector.opened());
        }
    }
    EXPECT_EQ(before, dump());
}

// Runs that open no database: the missing file a "create = yes" entry names is never made.
class FmtpurgeStartTest : public ::testing::Test {
  protected:
    ProgramResult run(const std::vector<std::string>& args,
                      std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
        ProgramSpec spec = Fmtpurge(args);
        spec.env = std::move(env);
        spec.env.push_back({"QORV_SESSION_CONFIG", m_conf});
        spec.env.push_back({"QORV_ROOT", m_root.path()});
        return RunIn(m_cwd, spec);
    }
    SessionsConfEntry entry(const char* driver, bool create) {
        SessionsConfEntry e;
        e.driver = driver;
        e.database = missing();
        e.create = create;
        return e;
    }
    std::string missing() const { return m_dir.file("missing.sqlite"); }
    void writeConf(const SessionsConfEntry& e) { m_conf = writeSessionsConf(m_dir.path().string(), {e}); }

    TempDir m_dir;
    TempDir m_cwd;
    std::string m_conf;
    CatalogueRoot m_root{{"FmtportUserMessages.ctg"}};
};

TEST_F(FmtpurgeStartTest, NoCommandHelpAndVersionOpenNoDatabase) {
    writeConf(entry("sqlite", true));
    ProgramResult help = run({"--help"});
    EXPECT_EQ(0, help.exitStatus);
    EXPECT_EQ("", help.err);
    for (const char* text : {"Fmtpurge remove -fN FORMAT [-fN FORMAT]...", "-fN", "--version", "transaction of\nits own",
                             "nothing\nelse uses", "is deleted", "cannot be deleted by the current user",
                             "still contains is kept whole", "\"zrfmgr\"", "Exit status:", "\n  0 ", "\n  1 ",
                             "\n  2 ", "\n  3 ", "\n  69 ", "\n  78 ", "\n  73 ", "or an option other than -fN", "at most 100 deep",
                             "QORV_SESSION_CONFIG"}) {
        EXPECT_NE(std::string::npos, help.out.find(text)) << text;
    }
    ProgramResult version = run({"--version"});
    EXPECT_EQ(0, version.exitStatus);
    EXPECT_EQ("", version.err);
    EXPECT_EQ(0u, version.out.rfind("Fmtpurge (VELDRA) 5.6\nVELDRA 5.6", 0)) << version.out;

    EXPECT_TRUE(fs::is_empty(m_cwd.path()));

    ProgramResult r = run({});
    EXPECT_EQ(3, r.exitStatus);
    EXPECT_EQ(Msg(2700, {FMTPURGE_PATH}), r.out);
    EXPECT_EQ("", r.err);
    EXPECT_FALSE(fs::exists(missing()));
}

TEST_F(FmtpurgeStartTest, TransportAndStartFailuresExitWithTheirCodes) {
    // The transport's own reason follows the message: the file and section, or the database file.
    writeConf(entry("nosuchdriver", false));
    ProgramResult r = run({"remove", "-fN", "F1"});
    EXPECT_EQ(78, r.exitStatus);
    EXPECT_EQ(Msg(2701) + "session entry \"zrfmgr\": " + m_conf + " [default]: unknown driver \"nosuchdriver\"\n",
              r.out);
    EXPECT_EQ("", r.err);

    writeConf(entry("sqlite", false));
    r = run({"remove", "-fN", "F1"});
    EXPECT_EQ(69, r.exitStatus);
    EXPECT_EQ(Msg(2701) + "entry \"zrfmgr\": database file \"" + missing() + "\" does not exist\n", r.out);
    EXPECT_EQ("", r.err);
    EXPECT_FALSE(fs::exists(missing()));

    // A refused command is told before the database is even tried.
    r = run({"Remove"});
    EXPECT_EQ(3, r.exitStatus);
    EXPECT_EQ(Msg(2704, {"Remove"}), r.out);
    EXPECT_EQ("", r.err);
    EXPECT_FALSE(fs::exists(missing()));

    const std::string plain = m_dir.write("plain", "x");
    r = run({"remove", "-fN", "F1"}, {{"QORV_LOG_DIR", plain + "/sub"}});
    EXPECT_EQ(73, r.exitStatus);
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("cannot open the message log file")) << r.err;

    r = run({"remove", "-fN", "F1"}, {{"SYSTEM_ENCODING_OVERRIDE", "no-such-set"}});
    EXPECT_EQ(78, r.exitStatus);
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("no-such-set")) << r.err;
}

TEST_F(FmtpurgeStartTest, TheCatalogueGivesTheMessagesTheirTexts) {
    writeConf(entry("nosuchdriver", false));
    ProgramSpec spec = Fmtpurge({});
    spec.argv0 = "Fmtpurge";
    spec.env = {{"QORV_SESSION_CONFIG", m_conf}};
    ProgramResult r = RunIn(m_cwd, spec);
    EXPECT_EQ("usage: Fmtpurge remove -fN FORMAT [-fN FORMAT]...\n\n", r.out);
    spec.args = {"remove"};
    r = RunIn(m_cwd, spec);
    EXPECT_EQ(0u, r.out.find("cannot open a usable database session for the configuration entry \"zrfmgr\"\n\n"))
        << r.out;
}

// The wait for a key after an unusable session.
TEST(FmtpurgeKeyWait, AtATerminalItReadsExactlyOneCharacter) {
    ProgramSpec spec;
    spec.path = KEYWAITPEER_PATH;
    TerminalProgram p(spec);
    ASSERT_TRUE(p.started()) << p.startError();
    ASSERT_TRUE(p.waitFor("waiting\r\n")) << p.shown();
    EXPECT_EQ(std::string::npos, p.shown().find("returned"));
    ASSERT_TRUE(p.type("ab\n"));
    ASSERT_TRUE(p.waitFor("rest [b]")) << p.shown();
    ProgramResult r = p.wait();
    EXPECT_EQ(0, r.exitStatus) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("returned\r\nrest [b]\r\n")) << r.out;
}

TEST(FmtpurgeKeyWait, WithoutATerminalItReadsNothing) {
    // A pipe whose writer stays open and silent: a wait there would never end.
    int p[2];
    ASSERT_EQ(0, ::pipe(p));
    auto done = std::async(std::launch::async, [fd = p[0]] { qorv::tools::WaitForKeyAtTerminal(fd); });
    const bool returned = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned);
    ASSERT_EQ(1, ::write(p[1], "k", 1));
    done.wait();
    char got = 0;
    EXPECT_EQ(1, ::read(p[0], &got, 1));  // the byte written after the wait is still there
    EXPECT_EQ('k', got);
    ::close(p[0]);
    ::close(p[1]);

    int null = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    qorv::tools::WaitForKeyAtTerminal(null);
    EXPECT_EQ(0, ::lseek(null, 0, SEEK_CUR));
    ::close(null);
}

}  // namespace

namespace {

// The format F1 (field X with the parse control PX), made as the database's owner.
void MakeF1(ZRSesDBBase& session) {
    Handle h = Open(session);
    ASSERT_NE(nullptr, h);
    MakeField(h.get(), "X");
    MakeParseControl(h.get(), "PX");
    MakeInputFormat(h.get(), "F1", {{"X", "PX"}});
}

// Removes F1 and NONE from the database the run cannot read all of, from a folder of its own.
ProgramResult RemoveF1AndNone(qorv::testing::UnreadableDatabase& u) {
    TempDir dir;
    CatalogueRoot root{{"FmtportUserMessages.ctg"}};
    ProgramSpec spec = Fmtpurge({"remove", "-fN", "F1", "-fN", "NONE"});
    spec.env = {{"QORV_SESSION_CONFIG", u.writeConf(dir.path().string(), "zrfmgr")}, {"QORV_ROOT", root.path()}};
    return RunIn(dir, spec);
}

}  // namespace

// A database the run cannot read: without the schema the run stops at the session; a look-up the
// database refuses is said with its reason and never as a format that does not exist; nothing is
// removed, and the run ends as on an unusable database.
TEST(FmtpurgeUnreadableTest, ADatabaseItCannotReadIsNamedWithTheDatabasesReason) {
    using qorv::testing::Unreadable;
    for (const qorv::testing::UnreadableCase& c : qorv::testing::unreadableCases()) {
        SCOPED_TRACE(qorv::testing::backendName(c.backend) + ", " + qorv::testing::unreadableName(c.kind));
        std::string why;
        auto u = qorv::testing::UnreadableDatabase::create(c.backend, c.kind, "ZRF_FMT", &why, &MakeF1);
        if (!u) {
            std::cout << "skipped: " << why << "\n";
            continue;
        }
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        const ProgramResult r = RemoveF1AndNone(*u);
        EXPECT_EQ(69, r.exitStatus) << r.out << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("#2708")) << r.out;
        if (c.kind == Unreadable::kNoSchema) {
            EXPECT_EQ(0u, r.out.find(Msg(2701))) << r.out;
            EXPECT_NE(std::string::npos, r.out.find("the database has no schema: run scripts/initdb")) << r.out;
            continue;
        }
        const std::string reason = c.kind == Unreadable::kNoRights ? "permission denied" : "zrf_fmt";
        for (const char* name : {"F1", "NONE"}) {
            const std::string line = std::string("Fmtport Message Set #2709: format, ") + name + ", ";
            const size_t at = r.out.find(line);
            ASSERT_NE(std::string::npos, at) << r.out;
            std::string rest = r.out.substr(at + line.size(), r.out.find('\n', at) - at - line.size());
            for (char& ch : rest) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_NE(std::string::npos, rest.find(reason)) << r.out;
        }
        const char* table = c.kind == Unreadable::kNoTable ? "ZRF_FMT_GONE" : "ZRF_FMT";
        EXPECT_EQ(1, qorv::testing::countRows(u->db().session(), table, "FMT_NAME = 'F1'"));
    }
}

// A statement of the removal itself that the database refuses (a table after the format's own) is said
// with its reason after "not removed"; the format stays, the next name is still tried, and the run ends
// as on an unusable database.
TEST(FmtpurgeUnreadableTest, ARefusedStatementOfTheRemovalIsNamedWithTheDatabasesReason) {
    using qorv::testing::Unreadable;
    for (const qorv::testing::UnreadableCase& c : qorv::testing::laterTableCases()) {
        for (const char* table : {"ZRF_FMT_GRP_ITEM", "ZRF_INPUT_FMT_FLD"}) {
            SCOPED_TRACE(qorv::testing::backendName(c.backend) + ", " + qorv::testing::unreadableName(c.kind) + ", " +
                         table);
            std::string why;
            auto u = qorv::testing::UnreadableDatabase::create(c.backend, c.kind, table, &why, &MakeF1);
            if (!u) {
                std::cout << "skipped: " << why << "\n";
                continue;
            }
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
            const ProgramResult r = RemoveF1AndNone(*u);
            EXPECT_EQ(69, r.exitStatus) << r.out << r.err;
            const size_t at = r.out.find("Fmtport Message Set #2705: format, F1");
            ASSERT_NE(std::string::npos, at) << r.out;
            const std::string line = "Fmtport Message Set #2710: ";
            const size_t said = r.out.find(line, at);
            ASSERT_NE(std::string::npos, said) << r.out;
            const std::string reason = qorv::testing::lowerCase(
                r.out.substr(said + line.size(), r.out.find('\n', said) - said - line.size()));
            EXPECT_NE(std::string::npos, reason.find(c.kind == Unreadable::kNoRightOnTable
                                                         ? "permission denied"
                                                         : qorv::testing::lowerCase(table)))
                << r.out;
            EXPECT_NE(std::string::npos, r.out.find("Fmtport Message Set #2708: format, NONE")) << r.out;
            EXPECT_EQ(1, qorv::testing::countRows(u->db().session(), "ZRF_FMT", "FMT_NAME = 'F1'"));
        }
    }
}
