// Rulepurge: its command line and start as a process, its deletion runs on both back ends, its
// failures, and its run through stand-ins.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rulepurgerun.h"
#include "testing/catalogueroot.h"
#include "testing/dumptables.h"
#include "testing/programrunner.h"
#include "testing/rmgrfixtures.h"
#include "testing/sessionsconf.h"
#include "tools/common/tests/unreadabledb.h"
#include "utik21/logobject.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmgrapi.h"

using qorv::testing::CatalogueRoot;
using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::RunProgram;
using qorv::testing::SessionsConfEntry;
using qorv::testing::TempDir;
using qorv::testing::writeSessionsConf;
using qorv::tools::Connection;
using qorv::tools::RulesManagerConnector;

namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// main prints this before the options are parsed, so the expected output of a started process
// begins with it, even after an option error. Runs through RunWith skip main and do not have it.
const std::string kTitle = "\nRules remover utility (Rulepurge)\n\n";
// The usage text line by line, and the line end after it.
const std::string kUsage = std::string("usage:\n") + "\n" + "Rulepurge\n" +
                           "\t(-a <App Group Name> [...]) | (-a <App Group Name> -m <Msg Type> [...])\n" +
                           "\t[ -c <Config File Name> ]\n" + "\n" + "\t -a = Application Group\n" +
                           "\t -m = Message Type\n" + "\t -c = database configuration file\n" +
                           "\t\tThis program uses the 'zrrmie' config file entry\n";
// Goes to standard output after the usage, while the reason for the refusal goes to the error
// stream. The two are therefore compared separately.
const std::string kFailed = "Failed to parse the command line\n";
// Opens the error text both when the connection reports a failure and when RunRulepurge catches an
// exception. A transport's text follows it; a message exception adds nothing on the stream and
// goes to the log.
const std::string kFatal = "\nFatal Error.  Exception Caught.\n";

// An installation without a configuration of its own: the libraries find their catalogues there.
const std::string& Root() {
    // Both statics are made on the first call and kept until the test process ends. The root has
    // to be kept as well as its path, since the programs started later look into that directory.
    static const CatalogueRoot root({});
    static const std::string path = root.path();
    return path;
}

// Runs the program in a fresh working directory of its own.
ProgramResult RunRulepurgeIn(const std::vector<std::string>& args, const Env& env, TempDir* keep = nullptr) {
    // Removed again when this function returns. A test that wants to look at what the program left
    // in its working directory has to pass its own directory in keep.
    TempDir fresh;
    const TempDir& cwd = keep != nullptr ? *keep : fresh;
    ProgramSpec spec;
    spec.path = RULEPURGE_PATH;
    spec.args = args;
    spec.env = env;
    // Added for each run, so a test's environment need not name the installation itself.
    spec.env.push_back({"QORV_ROOT", Root()});
    spec.cwd = cwd.path().string();
    return RunProgram(spec);
}

// Runs that end before any database is opened: the file of the "create = yes" entry is never made.
class RulepurgeStartTest : public ::testing::Test {
  protected:
    // The default is a usable entry whose database file does not exist yet. A run that got as far
    // as connecting would create it, which the tests rule out by looking for the file.
    void SetUp() override { writeConf("sqlite", ""); }
    // Replaces the configuration that run() hands over, so a test can call it again to change the
    // driver or the connection text between two runs.
    void writeConf(const char* driver, const std::string& conninfo) {
        SessionsConfEntry e;
        e.section = "zrrmie";
        e.driver = driver;
        e.database = missing();
        e.conninfo = conninfo;
        e.create = true;
        m_conf = writeSessionsConf(m_dir.path().string(), {e});
    }
    // Uses the fixture's own working directory, which stays until the test ends and can be checked
    // for files.
    ProgramResult run(const std::vector<std::string>& args, Env env = {}) {
        env.push_back({"QORV_SESSION_CONFIG", m_conf});
        return RunRulepurgeIn(args, env, &m_cwd);
    }
    std::string missing() const { return m_dir.file("missing.sqlite"); }

    TempDir m_dir;
    TempDir m_cwd;
    std::string m_conf;
};

// Each row is checked for its exit status and for the exact text of both streams. One look for the
// database file at the end covers all the rows.
TEST_F(RulepurgeStartTest, OptionErrorsPrintTheUsageAndOpenNoDatabase) {
    // One character more than the longest name allowed: 120 passes the check against kNameLimit,
    // 121 is refused.
    const std::string longName(121, 'N');
    struct Case {
        std::vector<std::string> args;
        std::string err;
        std::string out;  // after the title
        int status;
    };
    // The tail that a refused command line leaves on standard output: ParseOptions has returned
    // false, and Run prints the usage and this line before it returns 1.
    const std::string refused = kUsage + kFailed;
    // A refused command line deleted nothing: it never ends as a run that did its job.
    std::vector<Case> cases = {
        {{}, "ERROR: \n", "App Group or App Group and Msg Type parameters not provided\n" + refused, 1},
        {{"-m", "T"}, "ERROR: \nApp Group and/or Message Type missing\n\n", refused, 1},
        {{"-a", "G1", "-a", "G2", "-m", "T"},
         "ERROR: \nNumber of App Grp and Msg Types provided must match\n",
         refused,
         1},
    };
    // These go through Refuse and differ only in their text. The length rows use matching numbers
    // of -a and -m, because the counts are compared first: with two groups and one type, the
    // mismatch would be reported instead of the long name. The last row puts the long name second,
    // to show that the check goes past the first entry.
    const std::pair<std::vector<std::string>, std::string> refusals[] = {
        {{"-x"}, "Unknown option: -x"},
        {{"-aG1"}, "Unknown option: -aG1"},
        {{"-A", "G1"}, "Unknown option: -A"},
        {{"-a"}, "Missing value for option -a"},
        {{"-a", "-m", "T"}, "Missing value for option -a"},
        {{"-a", "G", "-c"}, "Missing value for option -c"},
        {{"G1"}, "Unexpected argument: G1"},
        {{"-a", "G1", "T1"}, "Unexpected argument: T1"},
        {{"-a", "G", "-c", "a.conf", "-c", "b.conf"}, "-c given more than once"},
        {{"-a", longName}, "App Group or Msg Type name longer than 120 characters"},
        {{"-a", "G", "-m", longName}, "App Group or Msg Type name longer than 120 characters"},
        {{"-a", "G", "-a", longName, "-m", "T", "-m", "T"}, "App Group or Msg Type name longer than 120 characters"},
    };
    // Gives each refusal the shape that Refuse prints: "ERROR: ", a line end, the text and another
    // line end.
    for (const auto& [args, text] : refusals) cases.push_back({args, "ERROR: \n" + text + "\n", refused, 1});

    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ProgramResult r = run(c.args);
        EXPECT_EQ(c.status, r.exitStatus);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(kTitle + c.out, r.out);
    }
    // The entry says that the database is to be created, so the absent file shows that no refused
    // command line reached the connection.
    EXPECT_FALSE(fs::exists(missing()));
}

// The two switches are answered by the common start when they stand alone. Given together they
// reach the option parser, which does not know them, and the run ends as an option error.
TEST_F(RulepurgeStartTest, HelpAndVersionAloneStartNothing) {
    ProgramResult help = run({"--help"});
    EXPECT_EQ(0, help.exitStatus);
    EXPECT_EQ("", help.err);
    // rfind with position 0 can match only at the very beginning, so this asks whether the output
    // starts with the usage. No title may stand before it.
    EXPECT_EQ(0u, help.out.rfind(kUsage, 0)) << help.out;
    // Fragments of the help text, some of them spanning a line break exactly as the text is
    // wrapped. Rewrapping kHelp means changing them here as well.
    for (const char* text : {"-a", "-m", "-c", "-f = print a notice only; permissions are not overridden",
                             "Overriding permssions\n       on delete", "\"zrrmie\"", "one transaction",
                             "undoes the items\nreported as deleted", "names the database", "Exit status:",
                             "\n  0 ", "\n  1    nothing was deleted: an option error", "\n  73 ", "\n  78 ",
                             "--version"}) {
        EXPECT_NE(std::string::npos, help.out.find(text)) << text;
    }
    ProgramResult version = run({"--version"});
    EXPECT_EQ(0, version.exitStatus);
    EXPECT_EQ("", version.err);
    EXPECT_EQ(0u, version.out.rfind("Rulepurge (VELDRA) 5.6\nVELDRA 5.6", 0)) << version.out;
    // Neither call may leave a file behind, neither in the working directory nor as a database.
    EXPECT_TRUE(fs::is_empty(m_cwd.path()));
    EXPECT_FALSE(fs::exists(missing()));

    // Not alone, they are unknown options.
    ProgramResult both = run({"--help", "--version"});
    EXPECT_EQ(1, both.exitStatus);
    EXPECT_EQ(kTitle + kUsage + kFailed, both.out);
    EXPECT_EQ("ERROR: \nUnknown option: --help\n", both.err);
}

// Three runs that end at different depths: before the title, at a configuration file that does not
// exist, and at a driver that is not known. Only the first has an exit status other than 1.
TEST_F(RulepurgeStartTest, AFailedStartAndATransportExceptionEndTheRun) {
    // A plain file where a directory is needed: nothing can be created below it, so the message
    // log cannot be opened.
    const std::string plain = m_dir.write("plain", "x");
    ProgramResult r = run({}, {{"QORV_LOG_DIR", plain + "/sub"}});
    EXPECT_EQ(73, r.exitStatus);
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("cannot open the message log file")) << r.err;

    // The transport's own exit codes (78, 69) are not used.
    r = run({"-a", "G1", "-c", "missing.conf"});
    // Whatever code the transport's exception carries, the run turns it into 1 and puts its text
    // on the error stream after the title has been printed.
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_EQ(kTitle, r.out);
    EXPECT_EQ(0u, r.err.rfind(kFatal, 0)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("missing.conf")) << r.err;
    EXPECT_EQ('\n', r.err.back());

    // The connection text holds a password on purpose: the check below makes sure that the error
    // message does not repeat it.
    writeConf("nosuchdriver", "host=nowhere password=Sekrit5");
    r = run({"-a", "G1"});
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_EQ(kTitle, r.out);
    EXPECT_EQ(0u, r.err.rfind(kFatal, 0)) << r.err;
    // One more than the heading accounts for the closing line end, so the size must be larger
    // still: at least one character of explanation has to stand between the two.
    EXPECT_GT(r.err.size(), kFatal.size() + 1);
    EXPECT_EQ('\n', r.err.back());
    EXPECT_EQ(std::string::npos, r.err.find("Sekrit5")) << r.err;
    EXPECT_FALSE(fs::exists(missing()));
}

// G1's block as the run shows it, with its change date of 24 November 2003, 11:40:26.
std::string GroupBlock(const std::string& group, const std::string& date, int action, bool override = false) {
    // Has to match the text DeleteItem prints character for character, including the blank before
    // the tab of the date line. The notice of -f comes last because it is written just before the
    // deletion.
    return "\n\tApp Name:\t" + group + "\n \tDate Change:\t" + date + "\n\tChangeAction:\t" +
           std::to_string(action) + "\n" + (override ? "Overriding permssions on delete\n" : "");
}
// The block of a group with the type's name as a second line. The date and the action are those of
// the message type, not of the group.
std::string TypeBlock(const std::string& group, const std::string& type, const std::string& date, int action) {
    return "\n\tApp Name:\t" + group + "\n\tMsg Name:\t" + type + "\n \tDate Change:\t" + date +
           "\n\tChangeAction:\t" + std::to_string(action) + "\n";
}
// The printed form of the stamp 20031124114026. Single digits are padded with a blank, and the
// year is padded in two halves, so 2003 comes out as "20 3".
const std::string kG1Date = "On 11/24/20 3 @ 11:40:26:000";
// The stamp 20120305090705: month, day, hour, minute and second are all below ten and get a blank
// in front, while 12 fills the second half of the year.
const std::string kG2Date = "On  3/ 5/2012 @  9: 7: 5:000";
const std::string kT1Date = "On 12/31/1999 @ 23:59:59:000";

// Deletion runs over group G1 (types T1 and T2, each with a rule and a linked subscription) and G2
// (type T1 with a rule), made by OWNER, who runs the program.
class RulepurgeTest : public qorv::testing::RulesManagerTwoUserTest {
  protected:
    // The base class may skip or fail, and a fatal failure there leaves only its own SetUp.
    // Without this check the rows would be made on sessions that may not exist.
    void SetUp() override {
        RulesManagerTwoUserTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SessionsConfEntry entry;
        entry.section = "zrrmie";
        // The program connects as the user who makes the rows, so its deletions are allowed unless
        // a test takes a right away.
        entry.user = ownerName();
        if (!isPostgres()) entry.users = {otherName()};
        m_conf = writeSessionsConf(m_confDir.path().string(), db(), {entry});
        makeRG();
    }

    // Builds from the top down, since a type lies under a group and a rule under a type. Change
    // dates are set last, to known values, because the tests compare them as printed text.
    void makeRG() {
        using namespace qorv::testing;
        for (const char* group : {"G1", "G2"}) {
            const ZRRApp key = appKey(group);
            const ZRRAppData data = appData();
            ASSERT_EQ(1, ownerMgr().ZRRMgrAddApp(&key, &data)) << group << " " << ownerMgr().GetErrorNo();
        }
        // T1 is used by both groups and T2 by G1 alone. This lets the tests tell a message type
        // that has to stay from one that goes with its last group.
        for (const auto& [group, type] : {std::pair{"G1", "T1"}, {"G1", "T2"}, {"G2", "T1"}}) {
            const ZRRMsg key = msgKey(group, type);
            const ZRRMsgData data = msgData();
            ASSERT_EQ(1, ownerMgr().ZRRMgrAddMsg(&key, &data)) << group << type << " " << ownerMgr().GetErrorNo();
        }
        // R1 and R2 each bring a subscription of their own, and R3 has none. S1 and S2 must
        // therefore disappear with the rules of G1.
        ASSERT_EQ(1, makeRule(ownerMgr(), "G1", "T1", "R1", "A INT= 1", {"S1"})) << ownerMgr().GetErrorNo();
        ASSERT_EQ(1, makeRule(ownerMgr(), "G1", "T2", "R2", "B INT= 2", {"S2"})) << ownerMgr().GetErrorNo();
        ASSERT_EQ(1, makeRule(ownerMgr(), "G2", "T1", "R3", "C INT= 3")) << ownerMgr().GetErrorNo();
        stamp("ZRR_APP", "APP_NAME", "G1", "20031124114026", 1);
        stamp("ZRR_APP", "APP_NAME", "G2", "20120305090705", 2);
        // Both groups share this one row, so G1 with T1 and G2 with T1 are shown with the same
        // date and action. T2 keeps the date it was made with, and no test expects its block.
        stamp("ZRR_MSG_MSTR", "MSG_NAME", "T1", "19991231235959", 3);
    }
    // The table and column names become part of the statement, the values are bound. The statement
    // has to answer 1, so a name that matches no row fails here and not later in a text
    // comparison.
    void stamp(const std::string& table, const std::string& column, const char* name, const char* when, int action) {
        const std::string sql = "UPDATE " + table + " SET DT_TM_CHG = ?, CHG_ACT = ? WHERE " + column + " = ?";
        ASSERT_EQ(1, exec(sql.c_str(), {when, action, name}));
    }

    ProgramResult run(const std::vector<std::string>& args, Env env = {}) {
        env.push_back({"QORV_SESSION_CONFIG", m_conf});
        return RunRulepurgeIn(args, env);
    }

    // The rows as a fresh session sees them.
    int32_t rows(const char* table, const char* where, std::initializer_list<ZRSqlParam> params) {
        // The fixture's sessions stay open during the test. A new one sees what the program
        // committed and nothing that depends on their state.
        std::unique_ptr<ZRSesDBBase> fresh = db().openSession();
        return qorv::testing::countRows(*fresh, table, where, params);
    }
    int32_t groups(const char* name) { return rows("ZRR_APP", "APP_NAME = ?", {name}); }
    int32_t types(const char* name) { return rows("ZRR_MSG_MSTR", "MSG_NAME = ?", {name}); }
    int32_t rules(const char* name) { return rows("ZRR_RULE", "RULE_NAME = ?", {name}); }
    int32_t subscriptions(const char* name) { return rows("ZRR_SUBN_LIST", "SUBN_NAME = ?", {name}); }
    // Counts the uses of a type by a group, as opposed to the type's own row. When the group or
    // the type is gone, its subselect yields NULL, the comparison matches no row, and the count is
    // 0 without an error.
    int32_t links(const char* group, const char* type) {
        return rows("ZRR_MSG",
                    "APP_ID = (SELECT APP_ID FROM ZRR_APP WHERE APP_NAME = ?) AND "
                    "MSG_ID = (SELECT MSG_ID FROM ZRR_MSG_MSTR WHERE MSG_NAME = ?)",
                    {group, type});
    }

    // The text of the rules and permission tables together. Comparing it before and after a run
    // shows that a rollback left nothing behind, also in tables for which there is no counter
    // above.
    std::string dump() {
        std::vector<std::string> tables = qorv::testing::kRulesTables;
        tables.insert(tables.end(), qorv::testing::kPermissionTables.begin(), qorv::testing::kPermissionTables.end());
        std::unique_ptr<ZRSesDBBase> fresh = db().openSession();
        return qorv::testing::dumpTables(*fresh, tables);
    }

    const std::string& conf() const { return m_conf; }

  private:
    TempDir m_confDir;
    std::string m_conf;
};
QORV_DB_TEST_BACKENDS(RulepurgeTest);

// Checks both sides of the deletion: what belongs to G1 alone is gone, and what G2 needs is still
// there.
TEST_P(RulepurgeTest, AWholeGroupGoesWithWhatOnlyItUses) {
    ProgramResult r = run({"-a", "G1"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(kTitle + GroupBlock("G1", kG1Date, 1) + "\nData Set Deleted  App Grp: G1\n\n", r.out);
    EXPECT_EQ(0, groups("G1"));
    EXPECT_EQ(0, rules("R1"));
    EXPECT_EQ(0, rules("R2"));
    EXPECT_EQ(0, subscriptions("S1"));
    EXPECT_EQ(0, subscriptions("S2"));
    // No group but G1 used T2, so the type's own row goes as well.
    EXPECT_EQ(0, types("T2"));
    // G2 still uses T1.
    EXPECT_EQ(1, types("T1"));
    EXPECT_EQ(1, groups("G2"));
    EXPECT_EQ(1, links("G2", "T1"));
    EXPECT_EQ(1, rules("R3"));
}

// Apart from the extra line, both the output and the rows have to be those of the run without -f.
TEST_P(RulepurgeTest, TheOverrideSwitchOnlyAddsItsLine) {
    ProgramResult r = run({"-a", "G1", "-f"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(kTitle + GroupBlock("G1", kG1Date, 1, true) + "\nData Set Deleted  App Grp: G1\n\n", r.out);
    EXPECT_EQ(0, groups("G1"));
    EXPECT_EQ(0, types("T2"));
    EXPECT_EQ(1, rules("R3"));
}

TEST_P(RulepurgeTest, ZeroPartsOfAChangeDatePrintAsZeros) {
    // Hour, minute, second and the second half of the year are zero here. They print as "00",
    // while the ones of month and day are padded with a blank as usual.
    stamp("ZRR_APP", "APP_NAME", "G1", "20000101000000", 0);
    ProgramResult r = run({"-a", "G1"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ(kTitle + GroupBlock("G1", "On  1/ 1/2000 @ 00:00:00:000", 0) + "\nData Set Deleted  App Grp: G1\n\n",
              r.out);
    EXPECT_EQ(0, groups("G1"));
}

// The unknown group stands between two existing ones. G1 before it has to come back, and G2 after
// it must not be touched or shown.
TEST_P(RulepurgeTest, AnUnknownGroupRollsBackTheGroupsReportedDeletedBeforeIt) {
    const std::string before = dump();
    ProgramResult r = run({"-a", "G1", "-a", "NoSuch", "-a", "G2"});
    EXPECT_EQ(1, r.exitStatus) << r.err;
    // An item that is not found is reported on standard output alone. The error stream stays empty
    // because the database refused no statement.
    EXPECT_EQ("", r.err);
    // The line that reports G1 as deleted stays in the output although the deletion is undone
    // afterwards: each item is reported when it ends, before the fate of the transaction is known.
    EXPECT_EQ(kTitle + GroupBlock("G1", kG1Date, 1) + "\nData Set Deleted  App Grp: G1\n\n" +
                  "\nFailed to read: App Grp: NoSuch\n" + "\nFailed to delete: App Grp: NoSuch\n",
              r.out);
    EXPECT_EQ(before, dump());
    EXPECT_EQ(1, groups("G1"));

    // A message type the group does not use is a failed read too.
    r = run({"-a", "G2", "-m", "T2"});
    EXPECT_EQ(1, r.exitStatus) << r.err;
    // T2 exists, but not under G2. The read answers 0 and the deletion is not attempted, yet the
    // failed deletion is reported too, because its result stays 0.
    EXPECT_EQ(kTitle + "\nFailed to read: App Grp: G2  Msg Type: T2\n" +
                  "\nFailed to delete: App Grp: G2  Msg Type: T2\n",
              r.out);
    EXPECT_EQ(before, dump());
}

TEST_P(RulepurgeTest, PairsDeleteOneMessageTypeOfEachGroupInOrder) {
    // Groups and types are collected in two lists and matched by position, so both -a may come
    // before both -m. This makes the pairs G1 with T1 and G2 with T1.
    ProgramResult r = run({"-a", "G1", "-a", "G2", "-m", "T1", "-m", "T1"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(kTitle + TypeBlock("G1", "T1", kT1Date, 3) + "\nData Set Deleted  App Grp: G1  Msg Type: T1\n\n" +
                  TypeBlock("G2", "T1", kT1Date, 3) + "\nData Set Deleted  App Grp: G2  Msg Type: T1\n\n",
              r.out);
    // No group uses T1 any more.
    EXPECT_EQ(0, types("T1"));
    EXPECT_EQ(0, rules("R1"));
    EXPECT_EQ(0, rules("R3"));
    EXPECT_EQ(0, subscriptions("S1"));
    // Deleting by type keeps the groups themselves, even G2, which has no message type left.
    EXPECT_EQ(1, groups("G1"));
    EXPECT_EQ(1, groups("G2"));
    EXPECT_EQ(1, links("G1", "T2"));
    EXPECT_EQ(1, rules("R2"));
    EXPECT_EQ(1, subscriptions("S2"));
}

// The second user puts a rule into the owner's group and denies others the right to change it. The
// manager then answers 2 for the group, which the run treats as a failure and not as a partial
// success.
TEST_P(RulepurgeTest, ARuleTheUserMayNotDeleteStopsTheRunAndRollsItBack) {
    ASSERT_EQ(1, qorv::testing::makeRule(otherMgr(), "G1", "T2", "R9", "D INT= 9")) << otherMgr().GetErrorNo();
    {
        const ZRRRule key = qorv::testing::ruleKey("G1", "T2", "R9");
        ZRPermissionData deny{};
        deny.seqNum = 1;
        qorv::testing::fillName(deny.attrName, "Update");
        qorv::testing::fillName(deny.attrValue, "DenyAll");
        deny.guard = ZR_RECORD_GUARD;
        ASSERT_EQ(1, otherMgr().ZRRMgrUpdateOtherUserPermission(&key, &deny)) << otherMgr().GetErrorNo();
    }
    const std::string before = dump();
    // G2 could be deleted without trouble. It is named second to show that the run stops at the
    // first item that was not deleted wholly.
    ProgramResult r = run({"-a", "G1", "-a", "G2"});
    EXPECT_EQ(1, r.exitStatus) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(kTitle + GroupBlock("G1", kG1Date, 1) +
                  "\nUser is Not the Owner of all rules and subscriptions - App Grp: G1\n\n",
              r.out);
    // Includes the rules of G1 that the owner was allowed to delete: they are back as well.
    EXPECT_EQ(before, dump());
}

// A user whose name is longer than a participant holds owns nothing: the run names the user and the
// limit and deletes nothing.
TEST_P(RulepurgeTest, AUserNameLongerThanAParticipantHoldsDeletesNothingAndSaysWhy) {
    std::random_device rd;
    // Room for "qa", eight hexadecimal digits and the closing zero. The random part keeps the role
    // apart from those of other runs on the same server.
    char tag[11];
    std::snprintf(tag, sizeof tag, "qa%08x", static_cast<unsigned>(rd()));
    // Filled up to 33 characters, one more than a participant holds: the tag has 10, so 23 times
    // 'u' follow.
    const std::string name = tag + std::string(33 - std::strlen(tag), 'u');
    // On PostgreSQL the user must really exist and be able to log in, and it gets rights on the
    // tables. Otherwise the run could end at the connection or at a refused statement and not at
    // the length of the name.
    if (isPostgres()) {
        ASSERT_GE(exec(("DO $$BEGIN CREATE ROLE \"" + name +
                        "\" LOGIN; EXECUTE 'GRANT ALL ON ALL TABLES IN SCHEMA public TO \"" + name + "\"'; END$$")
                           .c_str()),
                  0);
    }
    TempDir confDir;
    SessionsConfEntry entry;
    entry.section = "zrrmie";
    entry.user = name;
    const std::string longConf = writeSessionsConf(confDir.path().string(), db(), {entry});
    const std::string before = dump();
    // -f overrides no permission: the user still owns nothing.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-a", "G2"},
                                                 std::vector<std::string>{"-a", "G2", "-f"}}) {
        SCOPED_TRACE(args.back());
        const ProgramResult r = RunRulepurgeIn(args, {{"QORV_SESSION_CONFIG", longConf}});
        EXPECT_EQ(1, r.exitStatus) << r.out << r.err;
        // The whole text is compared, with the name and the limit, because this message is all the
        // user learns: the check comes before any item is read.
        EXPECT_EQ("\nThe database user " + name + " owns no rules or subscriptions: its name is longer than a "
                  "participant holds (32 characters, at most 32 bytes in the program's encoding); nothing was "
                  "deleted\n",
                  r.err);
        EXPECT_EQ(before, dump());
    }
    // Roles belong to the server and not to one database, so the role would outlast the test's
    // data. Its rights have to be dropped first, since a role that still holds some cannot be
    // dropped. The checks above are not fatal, so a failed one still gets here.
    if (isPostgres()) {
        exec(("DO $$BEGIN EXECUTE 'DROP OWNED BY \"" + name + "\"'; DROP ROLE \"" + name + "\"; END$$").c_str());
    }
}

// A database that refuses the deletion is a failure with the database's own text, not a question of
// ownership; nothing is deleted, nothing is said to be, and the run ends with 1. Each row refuses one
// kind of statement the deletion runs: the rules, the fields' reference counts, their instances, the
// rules' grants and rights.
TEST_P(RulepurgeTest, ADatabaseThatRefusesTheDeletionIsNamedAsTheCause) {
    // One refusal is in force at a time. Each is made at the start of its turn and dropped at the
    // end, so a failure can be traced to a single table and kind of statement.
    const struct {
        const char* table;
        const char* kind;
    } refusals[] = {{"ZRR_RULE", "DELETE"},       {"ZRR_FLD", "UPDATE"},           {"ZRR_FLD_INST", "UPDATE"},
                    {"ZR_CMPNT_GRANT", "DELETE"}, {"ZR_PERMISSION_LIST", "DELETE"}};
    const std::string before = dump();
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(std::string(refusal.kind) + " on " + refusal.table);
        // The rules table gets a trigger with a text of its own, which shows that the database's
        // words are passed on. The other tables use the common helper, whose text is "refused".
        const bool rules = std::string(refusal.table) == "ZRR_RULE";
        if (!rules) {
            ASSERT_GE(qorv::testing::refuseRows(session(), refusal.table, refusal.kind, "1 = 1"), 0);
        } else if (isPostgres()) {
            // PostgreSQL needs a function for the trigger to call, whereas SQLite raises the error
            // inside the trigger itself. The function is not dropped with the trigger, which is
            // fine as long as ZRR_RULE stands in the list once.
            ASSERT_GE(exec("CREATE FUNCTION T_KEEP() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'rules are kept here'; "
                           "END $$ LANGUAGE plpgsql"),
                      0);
            ASSERT_GE(exec("CREATE TRIGGER T_KEEP_RULES BEFORE DELETE ON ZRR_RULE FOR EACH ROW EXECUTE FUNCTION T_KEEP()"), 0);
        } else {
            ASSERT_GE(exec("CREATE TRIGGER T_KEEP_RULES BEFORE DELETE ON ZRR_RULE BEGIN SELECT RAISE(ABORT, "
                           "'rules are kept here'); END"),
                      0);
        }
        const std::string reason = rules ? "rules are kept here" : "refused";
        // Both ways of deleting are tried against the same refusal, a whole group and one type of
        // a group, since they call different functions of the manager.
        for (const std::vector<std::string>& args : {std::vector<std::string>{"-a", "G1"}, {"-a", "G2", "-m", "T1"}}) {
            SCOPED_TRACE(args[1]);
            ProgramResult r = run(args);
            EXPECT_EQ(1, r.exitStatus) << r.err;
            // SayNothingDeleted puts the database's reason in parentheses, so the reason has to
            // end directly before the closing one.
            EXPECT_NE(std::string::npos, r.err.find(reason + "); nothing was deleted\n")) << r.err;
            const std::string label = args.size() == 2 ? "App Grp: G1" : "App Grp: G2  Msg Type: T1";
            const std::string failed = "\nFailed to delete: " + label + "\nerror -2729: The database refused the change: ";
            const size_t at = r.out.find(failed);
            ASSERT_NE(std::string::npos, at) << r.out;
            // Searching from the failure line onwards makes sure that the reason belongs to the
            // failed deletion and was not printed earlier.
            EXPECT_NE(std::string::npos, r.out.find(reason, at)) << r.out;
            EXPECT_EQ(std::string::npos, r.out.find("Not the Owner")) << r.out;
            EXPECT_EQ(std::string::npos, r.out.find("Data Set Deleted")) << r.out;
            EXPECT_EQ('\n', r.out.back());
            // Compared after each run, because the next one relies on finding the same rows again.
            EXPECT_EQ(before, dump());
        }
        const std::string trigger = rules ? std::string("T_KEEP_RULES") : std::string("refuse_") + refusal.table;
        // PostgreSQL wants the table named when a trigger is dropped, SQLite does not accept it.
        const std::string drop = "DROP TRIGGER " + trigger + (isPostgres() ? std::string(" ON ") + refusal.table : "");
        ASSERT_GE(exec(drop.c_str()), 0);
    }
}

TEST_P(RulepurgeTest, TheConfigurationFileComesFromTheCommandLine) {
    // -c names the database; nothing else does.
    ProgramResult r = RunRulepurgeIn({"-a", "G2", "-c", conf()}, {{"QORV_SESSION_CONFIG", std::nullopt}});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(kTitle + GroupBlock("G2", kG2Date, 2) + "\nData Set Deleted  App Grp: G2\n\n", r.out);
    EXPECT_EQ(0, groups("G2"));
    EXPECT_EQ(1, types("T1"));

    // An empty -c is no locator: the usual look-up finds the test's file.
    ASSERT_EQ(1, qorv::testing::makeRule(ownerMgr(), "G1", "T1", "R5", "E INT= 5"));
    // The second run finds G1 with the rule R5 added above, although the first run has already
    // changed the same database.
    r = run({"-a", "G1", "-c", ""});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ(kTitle + GroupBlock("G1", kG1Date, 1) + "\nData Set Deleted  App Grp: G1\n\n", r.out);
    EXPECT_EQ(0, groups("G1"));
    EXPECT_EQ(0, rules("R5"));
}

// The run in this process, with a connector that answers as a row needs.
class StandIn : public RulesManagerConnector {
  public:
    // Each value changes the answer of a single call. The calls around it go through to the real
    // functions on the fixture's session, so rows are really deleted there and have to be rolled
    // back.
    enum Answer { kNoSession, kNoInterface, kNoHandle, kNoStore, kDeleteThrows, kCommitThrows, kCommitRefused };
    StandIn(Answer answer, ZRSesDBBase& session) : m_answer(answer), m_session(session) {}

    Connection connect(const std::string& context, const std::string& locator, const std::string& entry) override {
        // The three arguments are kept in brackets so that an empty one stays visible, as in
        // "[][x.conf][zrrmie]".
        m_connect = "[" + context + "][" + locator + "][" + entry + "]";
        // Two ways to end up without a database: no session at all, or a session that has no
        // database interface. The run has to answer both alike.
        if (m_answer == kNoSession) return Connection::FromContext(nullptr, nullptr);
        return Connection::FromSession(std::make_unique<DbmsSession>(m_answer == kNoInterface ? nullptr : &m_session));
    }
    ZRRMgrSet* openRulesManager(ZRSesDBBase* session) override {
        // Leaves before counting, so opened stands for handles that were really handed out and can
        // be compared with closed.
        if (m_answer == kNoHandle) return nullptr;
        ++opened;
        return RulesManagerConnector::openRulesManager(session);
    }
    void closeRulesManager(ZRRMgrSet* handle) override {
        ++closed;
        RulesManagerConnector::closeRulesManager(handle);
    }
    ZRRMVDb* createStore(ZRSesDBBase* session, ZRRProperties* properties) override {
        if (m_answer == kNoStore) return nullptr;
        return RulesManagerConnector::createStore(session, properties);
    }
    // Counts the reads of groups. A run that stopped early shows 0 here, even if it printed
    // nothing.
    long readApp(ZRRMgrSet* handle, const ZRRApp* key, ZRRAppData* data) override {
        ++reads;
        return RulesManagerConnector::readApp(handle, key, data);
    }
    long deleteEntireApp(ZRRMgrSet* handle, const ZRRApp* key) override {
        // Thrown after the item was read and shown, in the middle of the open transaction.
        if (m_answer == kDeleteThrows) {
            throw QORV::UTIK::UserMessageException(QORV::UTIK::UserMessage(g_rmgrMessageSet, 0, -2501, 101));
        }
        return RulesManagerConnector::deleteEntireApp(handle, key);
    }
    int commit(ZRSesDBBase& session) override {
        // The 69 is the exception's own code. The run must not pass it on as its exit status.
        if (m_answer == kCommitThrows) throw ZRKTExceptionBase(69, "the connection to the server was lost");
        // 0 is the answer of a commit that failed. As with the exception, commits is not raised,
        // so it counts the attempts that reached the database.
        if (m_answer == kCommitRefused) return 0;
        ++commits;
        return RulesManagerConnector::commit(session);
    }

    const std::string& connectArguments() const { return m_connect; }
    int opened = 0, closed = 0, reads = 0, commits = 0;

  private:
    Answer m_answer;
    ZRSesDBBase& m_session;
    std::string m_connect;
};

// What a run inside the test process leaves behind: besides the status and both streams also its
// log records, which a separate process could not hand over this way.
struct SeamResult {
    int status;
    std::string out;
    std::string err;
    // The records of the log "multiruletest".
    std::vector<std::pair<int32_t, std::string>> records;  // code, "set #index flag"
};

// Takes the arguments by value because argv needs writable characters: the pointers lead into
// these strings, which stay in place until the function returns.
SeamResult RunWith(StandIn& connector, std::vector<std::string> args) {
    QORV::UTIK::MessageListLog list;
    QORV::UTIK::LogMessageCapture capture(list);
    // From here until the function returns, log messages are collected in the list, where the
    // records are read afterwards.
    QORV::UTIK::ScopeLogger scope(capture);
    std::vector<char*> argv;
    std::string program = "Rulepurge";
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    // argv ends with a null pointer as in a real start, and the count leaves it out: for "-a" and
    // "G1" the vector has four entries and argc is 3.
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    SeamResult r;
    r.status = qorv::tools::RunRulepurge(static_cast<int>(argv.size()) - 1, argv.data(), connector);
    // Text still held by the stream would be lost to the capture, so it is written out before the
    // captured output is taken.
    std::cout.flush();
    r.out = ::testing::internal::GetCapturedStdout();
    r.err = ::testing::internal::GetCapturedStderr();
    for (const QORV::UTIK::LogMessage& record : list) {
        // Libraries may log under other names; the tests compare just the records of the tool's
        // own log.
        if (record.GetLogName() != "multiruletest") continue;
        // Puts a record into one comparable text, for example "Rmgr Message Set #222 64": the
        // title of the message set, the index in it and the log flag.
        r.records.emplace_back(record.GetCode(), record.GetMessage().GetSetTitle() + " #" +
                                                     std::to_string(record.GetMessage().GetIndex()) + " " +
                                                     std::to_string(record.GetFlag()));
    }
    list.Clear();
    return r;
}

TEST_P(RulepurgeTest, WithoutASessionOrAHandleTheRunEndsWithOne) {
    const std::string before = dump();
    for (StandIn::Answer answer : {StandIn::kNoSession, StandIn::kNoInterface, StandIn::kNoHandle}) {
        SCOPED_TRACE(answer);
        StandIn connector(answer, ownerSession());
        SeamResult r = RunWith(connector, {"-a", "G1", "-c", "x.conf"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("Problem creating session\n", r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ("[][x.conf][zrrmie]", connector.connectArguments());
        EXPECT_EQ(0, connector.reads);
        // The handle is asked for before the transaction begins, so giving up at this point leaves
        // nothing to roll back.
        EXPECT_FALSE(ownerSession().inTransaction());
    }
    EXPECT_EQ(before, dump());
}

// The store is made after the transaction has begun. Without it the run has to skip the items,
// roll back once and close the handle, and it says so in the log instead of on the streams.
TEST_P(RulepurgeTest, WithoutAStoreNothingIsReadAndOneRecordIsLogged) {
    const std::string before = dump();
    // Taken as a starting value, since setting up the fixture may already have rolled something
    // back.
    const uint64_t rollbacks = ownerSession().rollbackCount();
    StandIn connector(StandIn::kNoStore, ownerSession());
    SeamResult r = RunWith(connector, {"-a", "G1"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, connector.reads);
    EXPECT_EQ(0, connector.commits);
    EXPECT_EQ(1, connector.opened);
    EXPECT_EQ(1, connector.closed);
    EXPECT_FALSE(ownerSession().inTransaction());
    EXPECT_EQ(rollbacks + 1, ownerSession().rollbackCount());
    // The code and the index come from LogInvalidStore, the 64 is its log flag. Exactly one record
    // is allowed.
    EXPECT_EQ((std::vector<std::pair<int32_t, std::string>>{{-2622, "Rmgr Message Set #222 64"}}), r.records);
    EXPECT_EQ(before, dump());
}

// The two exceptions take different ways out: the message exception is written to the log with
// only the heading on the error stream, the transport's exception is printed with its text and not
// logged.
TEST_P(RulepurgeTest, ExceptionsEndTheRunWithOneAndReleaseWhatItHeld) {
    const std::string before = dump();
    {
        StandIn connector(StandIn::kDeleteThrows, ownerSession());
        SeamResult r = RunWith(connector, {"-a", "G1"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(kFatal, r.err);
        EXPECT_EQ(GroupBlock("G1", kG1Date, 1), r.out);
        EXPECT_EQ((std::vector<std::pair<int32_t, std::string>>{{-2501, "Rmgr Message Set #101 64"}}), r.records);
        EXPECT_EQ(0, connector.commits);
        // The handle is closed although the run was left by an exception, because its holder
        // closes it while the stack unwinds.
        EXPECT_EQ(1, connector.closed);
        // Neither committed nor rolled back by the run: the session's end takes it back.
        EXPECT_TRUE(ownerSession().inTransaction());
        // The fixture's session outlives the run, so the test has to end the transaction itself
        // before the next block begins one on the same session.
        ownerSession().rollbackTransaction();
    }
    {
        StandIn connector(StandIn::kCommitThrows, ownerSession());
        SeamResult r = RunWith(connector, {"-a", "G1"});
        EXPECT_EQ(1, r.status);
        EXPECT_EQ(kFatal + "the connection to the server was lost\n", r.err);
        // The item was deleted and reported before the commit failed, so this line alone does not
        // say that a deletion lasted.
        EXPECT_EQ(GroupBlock("G1", kG1Date, 1) + "\nData Set Deleted  App Grp: G1\n\n", r.out);
        EXPECT_TRUE(r.records.empty());
        EXPECT_EQ(0, connector.commits);
        EXPECT_EQ(1, connector.closed);
        EXPECT_TRUE(ownerSession().inTransaction());
        ownerSession().rollbackTransaction();
    }
    EXPECT_EQ(before, dump());
}

// A refused commit, unlike one that throws, comes back to the run, which rolls back itself and
// leaves no transaction open.
TEST_P(RulepurgeTest, ACommitTheDatabaseRefusesIsRolledBackAndEndsWithOne) {
    const std::string before = dump();
    StandIn connector(StandIn::kCommitRefused, ownerSession());
    SeamResult r = RunWith(connector, {"-a", "G1"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(GroupBlock("G1", kG1Date, 1) + "\nData Set Deleted  App Grp: G1\n\n", r.out);
    EXPECT_EQ("\nThe deletions could not be committed; nothing was deleted\n", r.err);
    EXPECT_EQ(1, connector.closed);
    EXPECT_FALSE(ownerSession().inTransaction());
    EXPECT_EQ(before, dump());
}

}  // namespace

namespace {

// The group SHOP, made as the database's owner.
void MakeShop(ZRSesDBBase& session) {
    ZRRMgrSet* handle = ZRRMgrOpen(&session);
    ASSERT_NE(nullptr, handle);
    const ZRRApp key = qorv::testing::appKey("SHOP");
    const ZRRAppData data = qorv::testing::appData();
    // Not fatal on purpose: after a failed addition the function still goes on and closes the
    // handle.
    EXPECT_EQ(1, handle->ZRRMgrAddApp(&key, &data)) << handle->GetErrorNo();
    ZRRMgrClose(handle);
}

// SHOP with the message type ORDER, whose rules and subscriptions the deletion reads.
void MakeShopOrder(ZRSesDBBase& session) {
    // The group has to exist before a type can be put under it. MakeShop closes its own handle, so
    // another one is opened here.
    MakeShop(session);
    ZRRMgrSet* handle = ZRRMgrOpen(&session);
    ASSERT_NE(nullptr, handle);
    const ZRRMsg key = qorv::testing::msgKey("SHOP", "ORDER");
    const ZRRMsgData data = qorv::testing::msgData();
    EXPECT_EQ(1, handle->ZRRMgrAddMsg(&key, &data)) << handle->GetErrorNo();
    ZRRMgrClose(handle);
}

}  // namespace

// A database the run cannot read: without the schema the run stops at the session; a read the
// database refuses is named with its reason after "Failed to read", and the run ends with 1, as on an
// unusable database. The group is still there.
TEST(RulepurgeUnreadableTest, ARefusedReadIsNamedWithTheDatabasesReasonAndEndsWithOne) {
    using qorv::testing::Unreadable;
    for (const qorv::testing::UnreadableCase& c : qorv::testing::unreadableCases()) {
        SCOPED_TRACE(qorv::testing::backendName(c.backend) + ", " + qorv::testing::unreadableName(c.kind));
        std::string why;
        // The rows are made by MakeShop with the owner's rights. When a back end cannot be had,
        // the result is null, and the case is skipped with the reason printed.
        auto u = qorv::testing::UnreadableDatabase::create(c.backend, c.kind, "ZRR_APP", &why, &MakeShop);
        if (!u) {
            std::cout << "skipped: " << why << "\n";
            continue;
        }
        TempDir dir;
        const ProgramResult r =
            RunRulepurgeIn({"-a", "SHOP"}, {{"QORV_SESSION_CONFIG", u->writeConf(dir.path().string(), "zrrmie")}});
        EXPECT_EQ(1, r.exitStatus) << r.out << r.err;
        // Without the schema the run already ends at the connection: only the title is printed,
        // and no item is mentioned.
        if (c.kind == Unreadable::kNoSchema) {
            EXPECT_EQ(kTitle, r.out);
            EXPECT_EQ(0u, r.err.find(kFatal)) << r.err;
            EXPECT_NE(std::string::npos, r.err.find("the database has no schema: run scripts/initdb")) << r.err;
            continue;
        }
        const std::string read = "\nFailed to read: App Grp: SHOP\nthe database refused the read: ";
        // The position has to be the end of the title, so nothing was shown before the failed
        // read, above all no block with a date.
        ASSERT_EQ(kTitle.size(), r.out.find(read)) << r.out;
        std::string rest = r.out.substr(kTitle.size() + read.size());
        // Table names come back in different case, since PostgreSQL turns unquoted names into
        // small letters. The cast is needed because tolower is undefined for negative character
        // values.
        for (char& ch : rest) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_NE(std::string::npos, rest.find(c.kind == Unreadable::kNoRights ? "permission denied" : "zrr_app"))
            << r.out;
        // In the case without the table, its rows are found under another name, so the group is
        // counted there.
        const char* table = c.kind == Unreadable::kNoTable ? "ZRR_APP_GONE" : "ZRR_APP";
        EXPECT_EQ(1, qorv::testing::countRows(u->db().session(), table, "APP_NAME = 'SHOP'"));
    }
}

// A statement of the deletion itself that the database refuses (a later table than the item's own) is
// named with the database's reason after "Failed to delete", never as the manager's code alone; the run
// is rolled back and ends with 1. The group is still there.
TEST(RulepurgeUnreadableTest, ARefusedStatementOfTheDeletionIsNamedWithTheDatabasesReasonAndEndsWithOne) {
    using qorv::testing::Unreadable;
    // The item itself can still be read in these rows; the refusal comes from a table that the
    // deletion needs later. Both ways of deleting are covered for the rules table.
    const struct {
        const char* table;
        std::vector<std::string> args;
        const char* label;
    } rows[] = {
        {"ZRR_RULE", {"-a", "SHOP"}, "App Grp: SHOP"},
        {"ZRR_RULE", {"-a", "SHOP", "-m", "ORDER"}, "App Grp: SHOP  Msg Type: ORDER"},
        {"ZRR_SUBN_LIST", {"-a", "SHOP"}, "App Grp: SHOP"},
    };
    for (const qorv::testing::UnreadableCase& c : qorv::testing::laterTableCases()) {
        for (const auto& row : rows) {
            SCOPED_TRACE(qorv::testing::backendName(c.backend) + ", " + qorv::testing::unreadableName(c.kind) + ", " +
                         row.table + ", " + row.label);
            std::string why;
            auto u = qorv::testing::UnreadableDatabase::create(c.backend, c.kind, row.table, &why, &MakeShopOrder);
            if (!u) {
                std::cout << "skipped: " << why << "\n";
                continue;
            }
            TempDir dir;
            const ProgramResult r =
                RunRulepurgeIn(row.args, {{"QORV_SESSION_CONFIG", u->writeConf(dir.path().string(), "zrrmie")}});
            EXPECT_EQ(1, r.exitStatus) << r.out << r.err;
            // Only the output from the failure line on is searched, so the reason has to follow
            // the item it belongs to.
            const size_t at = r.out.find(std::string("\nFailed to delete: ") + row.label + "\n");
            ASSERT_NE(std::string::npos, at) << r.out;
            const std::string rest = qorv::testing::lowerCase(r.out.substr(at));
            // A withdrawn right is recognised by the words of the refusal, the other kinds by the
            // table's name, both compared in small letters.
            EXPECT_NE(std::string::npos, rest.find(c.kind == Unreadable::kNoRightOnTable
                                                       ? "permission denied"
                                                       : qorv::testing::lowerCase(row.table)))
                << r.out;
            EXPECT_NE(std::string::npos, r.err.find("; nothing was deleted\n")) << r.err;
            // Counted with the database's own session, which does not depend on the rights that
            // were taken from the program's user.
            EXPECT_EQ(1, qorv::testing::countRows(u->db().session(), "ZRR_APP", "APP_NAME = 'SHOP'"));
        }
    }
}
