// Grantool: its menus, listings and owner changes as a process on both back ends, at a terminal, at
// the end of its input and when it cannot start; its kind table and catalogue.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fmgr/tests/fmgrkit.h"
#include "grantoolrun.h"
#include "testing/cataloguelint.h"
#include "testing/rows.h"
#include "testing/catalogueroot.h"
#include "testing/dumptables.h"
#include "testing/lockwait.h"
#include "testing/programrunner.h"
#include "testing/rmgrfixtures.h"
#include "testing/rulesfixtures.h"
#include "testing/sessionsconf.h"
#include "testing/testusers.h"
#include "tools/common/tests/unreadabledb.h"
#include "utik21/usermessage.h"
#include "xrformats/zrfmgrcapi.h"
#include "xrperms/zrperror.h"
#include "xrrules/zrrmgrapi.h"

using qorv::testing::CatalogueRoot;
using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::RunProgram;
using qorv::testing::ScopedEnv;
using qorv::testing::SessionsConfEntry;
using qorv::testing::TempDir;
using qorv::testing::TerminalProgram;
using qorv::testing::writeSessionsConf;
using qorv::tools::Connection;
using qorv::tools::RulesManagerConnector;

namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
using Strings = std::vector<std::string>;

// A message of the tool in the fallback form (its catalogue left out).
std::string M(int index, const Strings& parameters = {}) {
    std::string text = "Grantool Message Set #" + std::to_string(index);
    for (size_t i = 0; i < parameters.size(); ++i) text += (i == 0 ? ": " : ", ") + parameters[i];
    return text;
}

// What each menu writes before its read.
const std::string kMain = "\n\n" + M(2);
const std::string kRules = M(5);
const std::string kFormats = "\n" + M(22);
const std::string kOp = "\n" + M(6);
const std::string kEnd = "\n" + M(3) + "\n\n";

std::string Rule(const std::string& rule) {
    return M(8, {"G", "T", rule}) + "\n";
}

// The plurals of the kinds in table order.
Strings Plurals() {
    Strings plurals;
    for (const auto& kind : qorv::tools::FormatKinds()) plurals.push_back(kind.plural);
    return plurals;
}

// What the change of every format kind writes when only `changed` (a plural) had anything to move.
std::string AllKindsChanged(const std::string& changed) {
    std::string text;
    for (const std::string& plural : Plurals()) text += plural == changed ? M(46, {plural}) : M(45, {plural});
    return text;
}

std::string Join(const Strings& answers, const std::string& separator) {
    std::string text;
    for (const std::string& a : answers) text += a + separator;
    return text;
}

using Handle = std::unique_ptr<ZRFMgrDB, decltype(&ZRFMgrClose)>;
Handle OpenFormats(ZRSesDBBase& session) {
    return Handle(ZRFMgrOpen(&session), &ZRFMgrClose);
}

class GrantoolTest : public qorv::testing::RulesManagerTwoUserTest {
  protected:
    void SetUp() override {
        RulesManagerTwoUserTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        knowUsers({});
    }
    // The owner's conf; on SQLite the other user and `more` are database users too.
    void knowUsers(const Strings& more) {
        SessionsConfEntry entry;
        entry.section = "rules";
        entry.user = ownerName();
        if (!isPostgres()) {
            entry.users = {otherName()};
            entry.users.insert(entry.users.end(), more.begin(), more.end());
        }
        m_conf = writeSessionsConf(m_confDir.path().string(), db(), {entry});
    }

    // GT: OWNER's rules R1 and R2 and subscription S1 (OTHER's when `otherMakesS1`), then OTHER's rule
    // R3, in G/T; OTHER's input formats FA and FB over OWNER's fields FX and FY and their parse controls
    // PX and PY.
    void makeGT(bool otherMakesS1 = false) {
        using namespace qorv::testing;
        ASSERT_EQ(1, insertRulesApp(session(), 1, "G"));
        ASSERT_EQ(1, insertRulesMsgType(session(), 1, "T"));
        ASSERT_EQ(1, insertRulesMsgLink(session(), 1, 1));
        ASSERT_EQ(1, setRulesCounter(session(), "APP_ID", 1));
        ASSERT_EQ(1, setRulesCounter(session(), "MSG_ID", 1));
        ASSERT_EQ(1, makeRule(ownerMgr(), "G", "T", "R1", "")) << ownerMgr().GetErrorNo();
        ASSERT_EQ(1, makeRule(ownerMgr(), "G", "T", "R2", "")) << ownerMgr().GetErrorNo();
        ASSERT_EQ(1, makeSubscription(otherMakesS1 ? otherMgr() : ownerMgr(), "G", "T", "S1"));
        ASSERT_EQ(1, makeRule(otherMgr(), "G", "T", "R3", "")) << otherMgr().GetErrorNo();

        Handle owner = OpenFormats(ownerSession());
        Handle other = OpenFormats(otherSession());
        ASSERT_NE(nullptr, owner);
        ASSERT_NE(nullptr, other);
        for (const char* name : {"FX", "FY"}) {
            ZRFMgrFieldInfo f = fmgrkit::fieldRecord(name);
            ASSERT_EQ(1, ZRFMgrCreateField(owner.get(), &f)) << name << " " << ZRFMgrGetErrorNo(owner.get());
        }
        for (const char* name : {"PX", "PY"}) {
            ZRFMgrParseControlInfo c = fmgrkit::parseRecord(name);
            ASSERT_EQ(1, ZRFMgrCreateParseControl(owner.get(), &c))
                << name << " " << ZRFMgrGetErrorNo(owner.get());
        }
        for (const auto& [format, field, control] :
             {std::tuple{"FA", "FX", "PX"}, std::tuple{"FB", "FY", "PY"}}) {
            ZRFMgrFormatInfo f = fmgrkit::formatRecord(format, true);
            ZRFMgrFlatFormatInfo flat = fmgrkit::flatRecord();
            ASSERT_EQ(1, ZRFMgrCreateFormat(other.get(), &f, &flat))
                << format << " " << ZRFMgrGetErrorNo(other.get());
            ZRFMgrInFieldInfo in = fmgrkit::inField(field, control);
            ASSERT_EQ(1, ZRFMgrAppendFieldToInputFormat(other.get(), format, &in))
                << format << " " << ZRFMgrGetErrorNo(other.get());
        }
    }

    // The run of `input` in its own folder, for a program started in the background.
    ProgramSpec background(const std::string& input, const TempDir& cwd) const {
        ProgramSpec spec;
        spec.path = GRANTOOL_PATH;
        spec.input = input;
        spec.env = {
            {"QORV_SESSION_CONFIG", m_conf}, {"QORV_ROOT", m_root.path()}, {"QORV_LOG_DIR", std::nullopt}};
        spec.cwd = cwd.path().string();
        return spec;
    }

    ProgramResult run(const std::string& input, const Strings& args = {}, const Env& env = {}) {
        ProgramSpec spec;
        spec.path = GRANTOOL_PATH;
        spec.args = args;
        spec.input = input;
        spec.env = {
            {"QORV_SESSION_CONFIG", m_conf}, {"QORV_ROOT", m_root.path()}, {"QORV_LOG_DIR", std::nullopt}};
        spec.env.insert(spec.env.end(), env.begin(), env.end());
        m_cwd = std::make_unique<TempDir>();
        spec.cwd = m_cwd->path().string();
        return RunProgram(spec);
    }

    // The process message log of the last run.
    std::string lastLog() const {
        std::ifstream in(m_cwd->file("QORVMessageLog.nml"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // "participant/right=value" of every right on the component of that type whose first key is `key`.
    std::set<std::string> rights(const char* type, const std::string& key) {
        std::unique_ptr<ZRSesDBBase> fresh = db().openSession();
        std::unique_ptr<ZRSqlObj> st(fresh->createStatement());
        const int rows = st->execute(
            "SELECT P.PARTICIPANT_NAME, L.ATTR_NAME, L.ATTR_VAL FROM ZR_PERMISSION_LIST L, ZR_PARTICIPANT P, "
            "ZR_CMPNT_GRANT G, ZR_HIERARCHY H WHERE L.PARTICIPANT_ID = P.PARTICIPANT_ID AND L.GRANT_ID = "
            "G.GRANT_ID "
            "AND G.SEQ_NUM = 1 AND G.HIERARCHY_ID = H.HIERARCHY_ID AND H.CMPNT_TYPE = ? AND G.CMPNT_KEY = ?",
            {type, key});
        std::set<std::string> out;
        for (int r = 0; r < rows; ++r) {
            out.insert(std::string(st->column(r, 0).view()) + "/" + std::string(st->column(r, 1).view()) +
                       "=" + std::string(st->column(r, 2).view()));
        }
        return out;
    }
    // The rights of every component of a kind, by its key.
    std::map<std::string, std::set<std::string>> kindRights(const char* type) {
        std::unique_ptr<ZRSesDBBase> fresh = db().openSession();
        std::unique_ptr<ZRSqlObj> st(fresh->createStatement());
        const int rows = st->execute(
            "SELECT G.CMPNT_KEY, P.PARTICIPANT_NAME, L.ATTR_NAME, L.ATTR_VAL FROM ZR_CMPNT_GRANT G JOIN ZR_HIERARCHY H "
            "ON G.HIERARCHY_ID = H.HIERARCHY_ID LEFT JOIN ZR_PERMISSION_LIST L ON L.GRANT_ID = G.GRANT_ID LEFT JOIN "
            "ZR_PARTICIPANT P ON L.PARTICIPANT_ID = P.PARTICIPANT_ID WHERE G.SEQ_NUM = 1 AND H.CMPNT_TYPE = ?",
            {type});
        std::map<std::string, std::set<std::string>> out;
        for (int r = 0; r < rows; ++r) {
            std::set<std::string>& held = out[std::string(st->column(r, 0).view())];
            if (st->column(r, 2).view().empty()) continue;
            held.insert(std::string(st->column(r, 1).view()) + "/" + std::string(st->column(r, 2).view()) + "=" +
                        std::string(st->column(r, 3).view()));
        }
        return out;
    }
    std::set<std::string> formatRights(const std::string& format) {
        return rights("Format",
                      std::to_string(queryInt("SELECT FMT_ID FROM ZRF_FMT WHERE FMT_NAME = ?", {format})));
    }
    // Whether `user` holds "Owner" on the component.
    bool owns(const std::set<std::string>& rights, const std::string& user) {
        return rights.count(user + "/Owner=Granted") > 0;
    }

    std::string dump() {
        std::unique_ptr<ZRSesDBBase> fresh = db().openSession();
        std::vector<std::string> tables = qorv::testing::kRulesTables;
        tables.insert(tables.end(), qorv::testing::kPermissionTables.begin(),
                      qorv::testing::kPermissionTables.end());
        return qorv::testing::dumpTables(*fresh, tables);
    }

    // Removes the component of that type named `name` as a removal that left its grant behind would:
    // its row goes, its grant stays. The line the listing says of the grant.
    std::string leaveGrantBehind(const char* type, const char* table, const char* idColumn, const char* nameColumn,
                                 const std::string& name) {
        const std::string where = std::string(" WHERE ") + nameColumn + " = ?";
        const int32_t id = queryInt((std::string("SELECT ") + idColumn + " FROM " + table + where).c_str(), {name});
        const int32_t grant = queryInt(
            "SELECT G.GRANT_ID FROM ZR_CMPNT_GRANT G, ZR_HIERARCHY H WHERE G.HIERARCHY_ID = H.HIERARCHY_ID AND "
            "G.SEQ_NUM = 1 AND H.CMPNT_TYPE = ? AND G.CMPNT_KEY = ?",
            {type, std::to_string(id)});
        EXPECT_LT(0, id) << name;
        EXPECT_LT(0, grant) << name;
        EXPECT_EQ(1, exec((std::string("DELETE FROM ") + table + where).c_str(), {name})) << name;
        return M(55, {"Grant " + std::to_string(grant) + " names no " + type +
                      " that exists (a removal left it behind): passed over"}) +
               "\n";
    }

    // One scripted session over every menu, given as one stream of answers joined by `separator`.
    void scriptedSession(const std::string& separator);

    const std::string& O() const { return ownerName(); }
    const std::string& X() const { return otherName(); }
    const std::string& conf() const { return m_conf; }

  private:
    TempDir m_confDir;
    std::string m_conf;
    CatalogueRoot m_root{{"ZRGrantoolUserMessages.ctg"}};
    std::unique_ptr<TempDir> m_cwd;
};
QORV_DB_TEST_BACKENDS(GrantoolTest);

// The permission manager's text for one of its numbers, as the tool shows it.
std::string PermissionText(int number) {
    ZRPError error;
    error.SetErrorNo(number <= -5500 ? ZRPErrorDb : ZRPErrorApi, number);
    return error.GetErrorMessage();
}

std::string Failed(int number) {
    return "\n\n" + M(43, {std::to_string(number), PermissionText(number)}) + "\n\n";
}

TEST_P(GrantoolTest, TheScriptedSessionOnOneLine) {
    scriptedSession(" ");
}
TEST_P(GrantoolTest, TheScriptedSessionOneAnswerPerLine) {
    scriptedSession("\n");
}
TEST_P(GrantoolTest, TheScriptedSessionWithBlankLinesBetweenTheAnswers) {
    scriptedSession("\n\n \n");
}

void GrantoolTest::scriptedSession(const std::string& separator) {
    makeGT();
    if (HasFatalFailure()) return;
    const std::string o = O(), x = X();
    const Strings answers = {"R", "1", "1", o,   "1", "2",  o,   x, "99", "1", x,
                             "x", "F", "7", "1", x,   "99", "2", x, o,    "0", "Q"};
    ProgramResult r = run(Join(answers, separator));
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ(kMain + kRules + kOp + M(7) + Rule("R1") + Rule("R2") +            // R 1 1 OWNER
                  kRules + kOp + M(9) + M(10) + M(11) +                          // 1 2 OWNER OTHER
                  kRules + kOp + M(17) + Rule("R1") + Rule("R2") + Rule("R3") +  // 99 1 OTHER
                  kRules + kMain +                                               // x
                  kFormats + kOp + M(23) + M(44, {"Format", "FA"}) + "\n" + M(44, {"Format", "FB"}) + "\n" +
                  kFormats + kOp + M(41) + M(18) + M(19) + AllKindsChanged("Formats") +  // 99 2 OTHER OWNER
                  kFormats + kMain + kEnd,
              r.err);
    for (const char* rule : {"R1", "R2"}) {
        SCOPED_TRACE(rule);
        const std::set<std::string> held = rights("Rule", rule);
        EXPECT_TRUE(owns(held, x));
        EXPECT_FALSE(owns(held, o));
        EXPECT_TRUE(held.count(o + "/Read=Granted"));
    }
    EXPECT_TRUE(owns(rights("Subscription", "S1"), o));
    for (const char* format : {"FA", "FB"}) {
        SCOPED_TRACE(format);
        const std::set<std::string> held = formatRights(format);
        EXPECT_TRUE(owns(held, o));
        for (const std::string& right : held) EXPECT_NE(0u, right.rfind(x + "/", 0)) << right;
    }
    // One audit record per component moved: two rules and two formats.
    const std::string log = lastLog();
    size_t records = 0;
    for (size_t at = log.find("ChangeOwnerForHisComponents"); at != std::string::npos;
         at = log.find("ChangeOwnerForHisComponents", at + 1)) {
        ++records;
    }
    EXPECT_EQ(4u, records) << log;
}

TEST_P(GrantoolTest, ListingsRefusalsAndTheEndOfInputChangeNothing) {
    makeGT();
    if (HasFatalFailure()) return;
    // Grants that removals left behind, each passed over and named where the walk meets it: the first
    // of OWNER's fields, the last of OWNER's input controls, OTHER's first format, and OWNER's one literal.
    Handle formats = OpenFormats(ownerSession());
    ZRFMgrLiteralInfo lz = fmgrkit::literalRecord("LZ", "Z");
    ASSERT_EQ(1, ZRFMgrCreateLiteral(formats.get(), &lz)) << ZRFMgrGetErrorNo(formats.get());
    formats.reset();
    const std::string fx = leaveGrantBehind("Field", "ZRF_FLD", "FLD_ID", "FLD_NAME", "FX");
    const std::string py = leaveGrantBehind("Input Control", "ZRF_INPUT_CNTL", "INPUT_CNTL_ID", "CNTL_NAME", "PY");
    const std::string fa = leaveGrantBehind("Format", "ZRF_FMT", "FMT_ID", "FMT_NAME", "FA");
    const std::string lzGone = leaveGrantBehind("Literal", "ZRF_LITRL", "LITRL_ID", "LITRL_NAME", "LZ");
    if (HasFatalFailure()) return;
    const std::string before = dump();
    const std::string o = O(), x = X();
    const std::string longName(121, 'a');
    std::string ownerFormats;
    for (const auto& kind : qorv::tools::FormatKinds()) {
        const std::string type = kind.typeName;
        if (type == "Field") {
            ownerFormats += fx + M(44, {type, "FY"}) + "\n";
        } else if (type == "Input Control") {
            ownerFormats += M(44, {type, "PX"}) + "\n" + py;
        } else if (type == "Literal") {
            ownerFormats += lzGone + M(42, {type});
        } else {
            ownerFormats += M(42, {type});
        }
    }
    // What each run writes before the end of the program, and its exit status: a refused name is an
    // operation not done.
    struct Case {
        std::string input;
        std::string err;
        int status = 0;
    };
    const Case cases[] = {
        {"R 2 1 " + o + " Q", kMain + kRules + kOp + M(14) + M(15, {"G", "T", "S1"}) + "\n" + kRules},
        // A participant who owns no subscription, after a listing that ended with its own code.
        {"R 1 1 " + o + " 2 1 " + x + " Q",
         kMain + kRules + kOp + M(7) + Rule("R1") + Rule("R2") + kRules + kOp + M(14) + kRules},
        {"R 99 1 " + o + " q", kMain + kRules + kOp + M(17) + Rule("R1") + Rule("R2") +
                                   M(15, {"G", "T", "S1"}) + "\n" + kRules + kMain},
        {"F 99 1 " + o + " 0 Q", kMain + kFormats + kOp + M(23) + ownerFormats + kFormats + kMain},
        {"F 7 1 " + o + " Q", kMain + kFormats + kOp + M(23) + M(42, {"Format"}) + kFormats},
        // A listing passes over a grant whose component is gone, saying so, and goes on: no failure.
        {"F 2 1 " + o + " Q", kMain + kFormats + kOp + M(23) + lzGone + M(42, {"Literal"}) + kFormats},
        {"F 7 1 " + x + " 1 1 " + o + " Q",
         kMain + kFormats + kOp + M(23) + fa + M(44, {"Format", "FB"}) + "\n" + kFormats + kOp + M(23) + fx +
             M(44, {"Field", "FY"}) + "\n" + kFormats},
        // An owner change of one kind of which the current owner owns nothing moves nothing, and says so.
        {"R 2 2 " + x + " " + o + " Q", kMain + kRules + kOp + M(13) + M(10) + M(11) + M(45, {"subscriptions"}) + kRules},
        {"F 7 2 " + o + " " + x + " Q", kMain + kFormats + kOp + M(30) + M(10) + M(11) + M(45, {"Formats"}) + kFormats},
        {"R 1 Q", kMain + kRules + kOp},
        {"F 99 Q", kMain + kFormats + kOp},
        {"F 0 F 18 F 100 F Quit", kMain + kFormats + kMain + kFormats + kMain + kFormats + kMain + kFormats},
        {"R 0 R 3 R 7x R 99999999999 R -1 r Quit",
         kMain + kRules + kMain + kRules + kMain + kRules + kMain + kRules + kMain + kRules + kMain + kRules},
        {"R 1 3 f 1 x Z", kMain + kRules + kOp + kMain + kFormats + kOp + kMain},
        {"R 1 1 " + longName + " 1 2 " + o + " " + longName + " Q",
         kMain + kRules + kOp + M(7) + M(48, {"120"}) + kRules + kOp + M(9) + M(10) + M(11) + M(48, {"120"}) +
             kRules,
         1},
        {"R 1 1 " + std::string(10 << 20, 'n') + " Q", kMain + kRules + kOp + M(7) + M(48, {"120"}) + kRules, 1},
        // The end of the input at each kind of prompt.
        {"", kMain},
        {"R", kMain + kRules + kMain},
        {"R 1", kMain + kRules + kOp + kMain},
        {"R 1 1", kMain + kRules + kOp + M(7) + kMain},
        {"R 1 2 " + o, kMain + kRules + kOp + M(9) + M(10) + M(11) + kMain},
        {"F 7", kMain + kFormats + kOp + kMain},
        {"F 99 2 " + x, kMain + kFormats + kOp + M(41) + M(18) + M(19) + kMain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 80));
        ProgramResult r = run(c.input);
        EXPECT_EQ(c.status, r.exitStatus) << r.err.substr(0, 2000);
        EXPECT_EQ(c.err + kEnd, r.err.substr(0, 64 << 10));
        EXPECT_LT(r.err.size(), 64u << 10);
        EXPECT_EQ("", r.out);
    }
    EXPECT_EQ(before, dump());
}

// Lower case, for the database's texts, which name tables in either case.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A statement the database refuses is named with the database's reason, never with the code the
// managers answer it with; the run ends with 1.
TEST_P(GrantoolTest, AListingWhoseStatementFailsSaysSo) {
    makeGT();
    ASSERT_LE(0, exec("ALTER TABLE ZR_PERMISSION_LIST RENAME TO ZR_PERMISSION_GONE"));
    ProgramResult r = run("R 1 1 " + O() + " Q");
    EXPECT_EQ(1, r.exitStatus) << r.err;
    const std::string head = kMain + kRules + kOp + M(7) + "\n\n" + M(49, {""});
    const std::string tail = "\n\n" + kRules + kEnd;
    ASSERT_EQ(0u, r.err.find(head)) << r.err;
    ASSERT_GT(r.err.size(), head.size() + tail.size()) << r.err;
    EXPECT_EQ(tail, r.err.substr(r.err.size() - tail.size())) << r.err;
    EXPECT_NE(std::string::npos, Lower(r.err.substr(head.size())).find("zr_permission_list")) << r.err;
}

TEST_P(GrantoolTest, AChangeOfOneKindIsCommitted) {
    makeGT();
    const std::string o = O(), x = X();
    ProgramResult r = run("R 2 2 " + o + " " + x + " Q");
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ(kMain + kRules + kOp + M(13) + M(10) + M(11) + kRules + kEnd, r.err);
    std::set<std::string> rights = this->rights("Subscription", "S1");
    EXPECT_TRUE(owns(rights, x));
    EXPECT_FALSE(owns(rights, o));
    EXPECT_TRUE(rights.count(o + "/Read=Granted"));
    EXPECT_TRUE(owns(this->rights("Rule", "R1"), o));

    r = run("F 7 2 " + x + " " + o + " 0 Q");
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ(kMain + kFormats + kOp + M(30) + M(10) + M(11) + kFormats + kMain + kEnd, r.err);
    for (const char* format : {"FA", "FB"}) {
        SCOPED_TRACE(format);
        rights = formatRights(format);
        EXPECT_TRUE(owns(rights, o));
        for (const std::string& right : rights) EXPECT_NE(0u, right.rfind(x + "/", 0)) << right;
    }
}

TEST_P(GrantoolTest, AFailedChangeIsRolledBack) {
    makeGT();
    const std::string before = dump();
    const std::string o = O(), x = X(), nobody = nobodyName();
    ProgramResult r = run("R 1 2 " + o + " " + nobody + " Q");
    EXPECT_EQ(1, r.exitStatus) << r.err;
    const std::string head = kMain + kRules + kOp + M(9) + M(10) + M(11) + "\n\n" + M(43);
    ASSERT_EQ(head, r.err.substr(0, head.size()));
    EXPECT_EQ(before, dump());
    // The code is the permission manager's own, with its text.
    const std::string rest = r.err.substr(head.size());
    const int code = std::atoi(rest.c_str() + 2);
    EXPECT_LE(code, -5001);
    EXPECT_GE(code, -5520);
    EXPECT_EQ(Failed(code).substr(2 + M(43).size()) + kRules + kEnd, rest);

    r = run("F 99 2 " + x + " " + nobody + " 0 Q");
    EXPECT_EQ(1, r.exitStatus) << r.err;
    std::string kinds;
    for (const std::string& plural : Plurals()) {
        kinds += plural == "Formats" ? M(47, {plural, std::to_string(code), PermissionText(code)})
                                     : M(45, {plural});
    }
    EXPECT_EQ(kMain + kFormats + kOp + M(41) + M(18) + M(19) + kinds + kFormats + kMain + kEnd, r.err);
    EXPECT_EQ(before, dump());
    EXPECT_TRUE(owns(formatRights("FA"), x));
}

// A database user whose name is longer than a participant holds cannot be handed components: the
// console names that cause (the participant that cannot be entered, the name and the limit), not a
// user that is not known, and nothing changes.
TEST_P(GrantoolTest, AHandOverToAUserLongerThanAParticipantHoldsNamesTheCause) {
    makeGT();
    const std::string tag = qorv::testing::TestUsers::freshRoleName("long");
    const std::string name = tag + std::string(33 - tag.size(), 'u');
    if (isPostgres()) {
        ASSERT_LE(0, exec(("CREATE ROLE " + name + " LOGIN").c_str())) << qorv::testing::lastError(session());
    }
    knowUsers({name});
    const std::string before = dump();
    for (const char* input : {"R 1 2 ", "F 7 2 "}) {
        SCOPED_TRACE(input);
        const std::string from = input[0] == 'R' ? O() : X();
        const ProgramResult r = run(input + from + " " + name + (input[0] == 'R' ? " Q" : " 0 Q"));
        EXPECT_EQ(1, r.exitStatus) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(std::to_string(ZRP_DB_PARTICIPANT_INSERT))) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(name + " is longer than a participant holds")) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find(std::to_string(ZRP_DB_USER_UNKNOWN))) << r.err;
        EXPECT_EQ(before, dump());
    }
    if (isPostgres()) {
        EXPECT_LE(0, exec(("DROP ROLE " + name).c_str()));
    }
}

// A user named with letters outside ASCII, given to a UTF-8 program: handed the owner's rules by that
// name, it holds them as the same characters, and a listing by the name finds them.
TEST_P(GrantoolTest, AUserNamedWithLettersOutsideAsciiIsHandedAndListedByItsName) {
    makeGT();
    qorv::testing::AccentedUser accented;
    const std::string& latin = accented.latin;
    const std::string& utf8 = accented.utf8;
    std::string why;
    ASSERT_TRUE(accented.make(db(), &why)) << why;
    knowUsers({utf8});
    const Env utf8Program{{"SYSTEM_ENCODING_OVERRIDE", "UTF-8"}};
    ProgramResult r = run("R 1 2 " + O() + " " + utf8 + " Q", {}, utf8Program);
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_TRUE(owns(rights("Rule", "R1"), latin));
    EXPECT_FALSE(owns(rights("Rule", "R1"), O()));
    r = run("R 1 1 " + utf8 + " Q", {}, utf8Program);
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(Rule("R1"))) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(Rule("R2"))) << r.err;
}

TEST_P(GrantoolTest, BothKindsAreChangedEachOnItsOwn) {
    makeGT(true);
    const std::string o = O(), x = X();
    ProgramResult r = run("R 99 2 " + o + " " + x + " Q");
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ(kMain + kRules + kOp + M(16) + M(18) + M(19) +
                  M(21, {std::to_string(ZRP_DB_NO_RIGHTS), PermissionText(ZRP_DB_NO_RIGHTS)}) + kRules + kEnd,
              r.err);
    for (const char* rule : {"R1", "R2"}) EXPECT_TRUE(owns(this->rights("Rule", rule), x)) << rule;
    EXPECT_TRUE(owns(this->rights("Subscription", "S1"), x));
}

// Two runs that move the same owner's components of one kind at once: they take their turns, so
// each component ends as one run alone would leave it (never without an owner), and the second run
// finds nothing left to move and says so. On PostgreSQL the first run is held at the first component's
// rows until both wait; the second waits for the first's turn and says so once. On SQLite the two
// simply run side by side.
TEST_P(GrantoolTest, TwoOwnerChangesAtOnceLeaveEachComponentAsOneOfThemAlone) {
    makeGT();
    if (HasFatalFailure()) return;
    const std::string o = O(), x = X();
    const struct Case {
        const char* type;
        std::string input;
        std::string changed;  // what the run that moved them writes
        std::string waited;   // what the run that found nothing writes
        bool keepsRead;
    } cases[] = {
        {"Rule", "R 1 2 " + o + " " + x + " Q", kMain + kRules + kOp + M(9) + M(10) + M(11) + kRules + kEnd,
         kMain + kRules + kOp + M(9) + M(10) + M(11) + M(52) + M(45, {"rules"}) + kRules + kEnd, true},
        {"Field", "F 1 2 " + o + " " + x + " Q", kMain + kFormats + kOp + M(24) + M(10) + M(11) + kFormats + kEnd,
         kMain + kFormats + kOp + M(24) + M(10) + M(11) + M(52) + M(45, {"Fields"}) + kFormats + kEnd, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::map<std::string, std::set<std::string>> before = kindRights(c.type);
        // What one run alone leaves: the old owner's rows are the new owner's (the new owner's own rows
        // go first), and on rules the old owner keeps the right to read.
        std::map<std::string, std::set<std::string>> expected;
        size_t moved = 0;
        for (const auto& [key, held] : before) {
            if (!owns(held, o)) {
                expected[key] = held;
                continue;
            }
            ++moved;
            std::set<std::string>& after = expected[key];
            for (const std::string& right : held) {
                if (right.rfind(o + "/", 0) == 0) after.insert(x + right.substr(o.size()));
                else if (right.rfind(x + "/", 0) != 0) after.insert(right);
            }
            if (c.keepsRead) after.insert(o + "/Read=Granted");
        }
        ASSERT_EQ(2u, moved);

        std::unique_ptr<ZRSesDBBase> holder;
        if (isPostgres()) {
            holder = db().openSession();
            // Rows locked by hand, outside the writers' turn: the first run takes the turn and waits at
            // them, the second waits for the turn.
            ASSERT_LE(0, qorv::testing::exec(*holder, "BEGIN"));
            std::unique_ptr<ZRSqlObj> st(holder->createStatement());
            ASSERT_LT(0, st->execute("SELECT L.GRANT_ID FROM ZR_PERMISSION_LIST L WHERE L.GRANT_ID IN (SELECT "
                                     "G.GRANT_ID FROM ZR_CMPNT_GRANT G, ZR_HIERARCHY H WHERE G.HIERARCHY_ID = "
                                     "H.HIERARCHY_ID AND G.SEQ_NUM = 1 AND H.CMPNT_TYPE = ?) FOR UPDATE",
                                     {c.type}));
        }
        TempDir dirA, dirB;
        qorv::testing::BackgroundProgram a(background(c.input, dirA));
        qorv::testing::BackgroundProgram b(background(c.input, dirB));
        ASSERT_TRUE(a.started() && b.started());
        if (holder) {
            std::string why;
            const bool waited = qorv::testing::waitUntilBlockedOnLocks(session(), {&a, &b}, 2, &why);
            ASSERT_EQ(1, holder->commitTransaction());
            ASSERT_TRUE(waited) << why;
        }
        const ProgramResult ra = a.wait(), rb = b.wait();
        ASSERT_FALSE(ra.timedOut || rb.timedOut);
        EXPECT_EQ(0, ra.exitStatus) << ra.err;
        EXPECT_EQ(0, rb.exitStatus) << rb.err;

        const std::map<std::string, std::set<std::string>> after = kindRights(c.type);
        EXPECT_EQ(expected, after);
        for (const auto& [key, held] : after) {
            int owners = 0;
            for (const std::string& right : held) owners += right.find("/Owner=Granted") != std::string::npos;
            EXPECT_EQ(1, owners) << key;
        }
        // One run moved them; the other found nothing of the old owner's left.
        const ProgramResult& first = ra.err == c.changed ? ra : rb;
        const ProgramResult& second = &first == &ra ? rb : ra;
        EXPECT_EQ(c.changed, first.err);
        if (isPostgres()) {
            EXPECT_EQ(c.waited, second.err);
        } else {
            // Here the second may or may not have met the first's transaction.
            std::string seen = second.err;
            const size_t said = seen.find(M(52));
            if (said != std::string::npos) seen.erase(said, M(52).size());
            EXPECT_EQ(std::string(c.waited).erase(c.waited.find(M(52)), M(52).size()), seen);
        }
    }
}

// A listing reads one commit: beside an import that replaces every rule of the owner one commit at a
// time, each listing ends well and names each rule once, none missing. Counted, never timed: the
// listings go on until the first import has ended.
TEST_P(GrantoolTest, AListingBesideAnImportThatReplacesTheRulesListsOneCommit) {
    using namespace qorv::testing;
    constexpr int kCount = 100;
    ASSERT_EQ(1, insertRulesApp(session(), 1, "G"));
    ASSERT_EQ(1, insertRulesMsgType(session(), 1, "T"));
    ASSERT_EQ(1, insertRulesMsgLink(session(), 1, 1));
    ASSERT_EQ(1, setRulesCounter(session(), "APP_ID", 1));
    ASSERT_EQ(1, setRulesCounter(session(), "MSG_ID", 1));
    std::map<std::string, int> expected;
    for (int i = 0; i < kCount; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "R%03d", i);
        ASSERT_EQ(1, makeRule(ownerMgr(), "G", "T", name, "")) << name << " " << ownerMgr().GetErrorNo();
        expected[Rule(name)] = 1;
    }
    TempDir dir;
    SessionsConfEntry entry;
    entry.user = O();
    if (!isPostgres()) entry.users = {X()};
    const std::string conf = writeSessionsConf(dir.path().string(), db(), {entry});
    auto rulport = [&](const Strings& args) {
        ProgramSpec spec;
        spec.path = RULPORT_PATH;
        spec.args = args;
        spec.env = {{"QORV_SESSION_CONFIG", conf}, {"QORV_LOG_DIR", std::nullopt}};
        spec.cwd = dir.path().string();
        return RunProgram(spec);
    };
    const std::string file = dir.file("rules.exp");
    const ProgramResult exported = rulport({"-e", file});
    ASSERT_EQ(0, exported.exitStatus) << exported.out << exported.err;

    std::atomic<bool> stop{false};
    std::atomic<int> imports{0};
    std::vector<std::string> importFailures;
    std::thread importer([&] {
        while (!stop.load()) {
            const ProgramResult r = rulport({"-i", file, "-o", "-T", "1"});
            if (r.exitStatus != 0) importFailures.push_back(r.out + r.err);
            imports.fetch_add(1);
        }
    });
    // Ended on every way out, a failed assertion's too.
    struct Ender {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Ender() {
            stop.store(true);
            if (thread.joinable()) thread.join();
        }
    } ender{stop, importer};
    const std::string listed = kMain + kRules + kOp + M(7);
    int listings = 0;
    while (listings < 60 && (listings < 3 || imports.load() < 1)) {
        ++listings;
        TempDir cwd;
        ProgramSpec spec = background("R 1 1 " + O() + " Q", cwd);
        spec.env[0].second = conf;
        const ProgramResult r = RunProgram(spec);
        ASSERT_EQ(0, r.exitStatus) << "listing " << listings << " beside import " << imports.load() << ":\n"
                                   << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
        ASSERT_EQ(0u, r.err.rfind(listed, 0)) << r.err.substr(0, 500);
        std::map<std::string, int> seen;
        std::istringstream lines(r.err.substr(listed.size()));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(M(8), 0) == 0) ++seen[line + "\n"];
        EXPECT_EQ(expected, seen) << "listing " << listings;
    }
    stop.store(true);
    importer.join();
    EXPECT_GE(imports.load(), 1);
    EXPECT_TRUE(importFailures.empty()) << importFailures.size() << " imports failed; the first:\n"
                                        << importFailures.front();
}

// At a terminal, with the shipped catalogue: each prompt is there before the program waits for it.
TEST_P(GrantoolTest, EveryPromptIsOnTheTerminalBeforeTheProgramWaits) {
    makeGT();
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRGrantoolUserMessages.ctg");
    const QORV::UTIK::UserMessageSet set("Grantool Message Set");
    auto shown = [&](int index, const Strings& parameters = {}) {
        QORV::UTIK::UserMessage m(set, 0, 0, static_cast<QORV::UTIK::UserMessageIndex>(index));
        for (const std::string& p : parameters) m.AddParameter(QORV::UTIK::UserMessageParameterForString(p));
        std::string text;
        for (char c : m.GetText()) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(std::string::npos, text.find("Grantool Message Set #")) << text;
        return text;
    };
    ProgramSpec spec;
    spec.path = GRANTOOL_PATH;
    spec.env = {
        {"QORV_SESSION_CONFIG", conf()}, {"QORV_ROOT", QORV_SOURCE_ROOT}, {"QORV_LOG_DIR", std::nullopt}};
    TempDir cwd;
    spec.cwd = cwd.path().string();
    TerminalProgram p(spec);
    ASSERT_TRUE(p.started()) << p.startError();
    ASSERT_TRUE(p.waitFor(shown(2))) << p.shown();
    ASSERT_TRUE(p.type("R\n"));
    ASSERT_TRUE(p.waitFor(shown(5))) << p.shown();
    ASSERT_TRUE(p.type("1\n"));
    ASSERT_TRUE(p.waitFor(shown(6))) << p.shown();
    ASSERT_TRUE(p.type("1\n"));
    ASSERT_TRUE(p.waitFor(shown(7))) << p.shown();
    ASSERT_TRUE(p.type(O() + "\n"));
    ASSERT_TRUE(p.waitFor(shown(8, {"G", "T", "R2"}) + "\r\n" + shown(5))) << p.shown();
    ASSERT_TRUE(p.type("Q\n"));
    ASSERT_TRUE(p.waitFor(shown(3))) << p.shown();
    ProgramResult r = p.wait();
    EXPECT_EQ(0, r.exitStatus) << r.out;
    // The answers echo where they were typed.
    EXPECT_NE(std::string::npos, r.out.find(shown(2) + "R\r\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(shown(7) + O() + "\r\n")) << r.out;
    // The wait notice may come right after the "New owner: " prompt: it begins a line of its own.
    EXPECT_EQ(0u, shown(52).rfind("\r\n", 0)) << shown(52);
}

// The run through connectors that answer as the situation needs.
class StandInConnector : public RulesManagerConnector {
  public:
    enum Answer { kNoManager, kThrows, kReal };
    explicit StandInConnector(Answer answer) : m_answer(answer) {}
    Connection connect(const std::string& context, const std::string& locator,
                       const std::string& entry) override {
        m_entry = entry;
        if (m_answer == kThrows) return Connection::Failure(69, "no server");
        return RulesManagerConnector::connect(context, locator, entry);
    }
    ZRRMgrSet* openRulesManager(ZRSesDBBase* session) override {
        m_opened = session;
        return m_answer == kNoManager ? nullptr : RulesManagerConnector::openRulesManager(session);
    }
    const std::string& entry() const { return m_entry; }
    ZRSesDBBase* opened() const { return m_opened; }

  private:
    Answer m_answer;
    std::string m_entry;
    ZRSesDBBase* m_opened = nullptr;
};

std::string Text(int index, const Strings& parameters = {}) {
    QORV::UTIK::UserMessage m(QORV::UTIK::UserMessageSet("Grantool Message Set"), 0, 0,
                              static_cast<QORV::UTIK::UserMessageIndex>(index));
    for (const std::string& p : parameters) m.AddParameter(QORV::UTIK::UserMessageParameterForString(p));
    return m.GetText();
}

TEST_P(GrantoolTest, TheRunWithoutAManagerOrAConnectionAndAtTheNameLimit) {
    makeGT();
    ScopedEnv env("QORV_SESSION_CONFIG", conf());
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRGrantoolUserMessages.ctg");
    {
        StandInConnector connector(StandInConnector::kNoManager);
        std::istringstream in("R 1 1 " + O() + " Q");
        std::ostringstream out;
        EXPECT_EQ(4, qorv::tools::RunGrantool(connector, in, out));
        EXPECT_EQ(Text(1), out.str());
        EXPECT_EQ("rules", connector.entry());
        EXPECT_NE(nullptr, connector.opened());
    }
    {
        StandInConnector connector(StandInConnector::kThrows);
        std::istringstream in("Q");
        std::ostringstream out;
        EXPECT_EQ(69, qorv::tools::RunGrantool(connector, in, out));
        EXPECT_EQ("\n" + Text(4) + "no server\n", out.str());
        EXPECT_EQ(nullptr, connector.opened());
    }
    // 120 characters reach the managers; 121 do not.
    for (size_t length : {size_t{120}, size_t{121}}) {
        SCOPED_TRACE(length);
        StandInConnector connector(StandInConnector::kReal);
        std::istringstream in("R 1 1 " + std::string(length, 'u') + " Q");
        std::ostringstream out;
        // Refused, or a user the managers do not know: either way the listing was not made.
        EXPECT_EQ(1, qorv::tools::RunGrantool(connector, in, out));
        const bool refused = out.str().find(Text(48, {"120"}).substr(0, 20)) != std::string::npos;
        EXPECT_EQ(length > 120, refused) << out.str();
        EXPECT_EQ(length <= 120, out.str().find(Text(43).substr(0, 10)) != std::string::npos) << out.str();
    }
}

// Runs that open no database.
class GrantoolStartTest : public ::testing::Test {
  protected:
    ProgramResult run(const Strings& args, const Env& env = {}, const std::string& input = "") {
        ProgramSpec spec;
        spec.path = GRANTOOL_PATH;
        spec.args = args;
        spec.input = input;
        spec.env = env;
        spec.env.push_back({"QORV_SESSION_CONFIG", m_conf});
        spec.env.push_back({"QORV_ROOT", m_root.path()});
        spec.cwd = m_cwd.path().string();
        return RunProgram(spec);
    }
    void writeConf(const char* driver, bool create) {
        SessionsConfEntry e;
        e.section = "rules";
        e.driver = driver;
        e.database = missing();
        e.create = create;
        m_conf = writeSessionsConf(m_dir.path().string(), {e});
    }
    std::string missing() const { return m_dir.file("missing.sqlite"); }

    TempDir m_dir;
    TempDir m_cwd;
    std::string m_conf;
    CatalogueRoot m_root{{"ZRGrantoolUserMessages.ctg"}};
};

TEST_F(GrantoolStartTest, HelpAndVersionOpenNoDatabase) {
    writeConf("sqlite", true);
    ProgramResult help = run({"--help"});
    EXPECT_EQ(0, help.exitStatus);
    EXPECT_EQ("", help.err);
    Strings texts = {"Grantool --help | --version",
                     "R    rules and subscriptions",
                     "F    format components",
                     "1 rules, 2 subscriptions, 99 both",
                     "99 all kinds",
                     "1 list",
                     "2 change the owner",
                     "Q end",
                     "standard error",
                     "standard input",
                     "one word each",
                     "\"rules\"",
                     "advisory",
                     "role's rights are the real boundary",
                     "Exit status:",
                     "\n  0 ",
                     "\n  1    an operation was not done",
                     "\n  4 ",
                     "\n  69 ",
                     "a wrong password",
                     "\n  73 ",
                     "\n  78 ",
                     "keeps \"Read\"",
                     "waiting for another import or owner change on this database to finish"};
    for (const std::string& plural : Plurals()) {
        // The plurals stand in columns; a long one is split over two lines.
        texts.push_back(
            plural.substr(0, plural.find(' ') == std::string::npos ? plural.size() : plural.find(' ')));
    }
    for (const std::string& text : texts) EXPECT_NE(std::string::npos, help.out.find(text)) << text;
    ProgramResult version = run({"--version"});
    EXPECT_EQ(0, version.exitStatus);
    EXPECT_EQ("", version.err);
    EXPECT_EQ(0u, version.out.rfind("Grantool (VELDRA) 5.6\nVELDRA 5.6", 0)) << version.out;
    EXPECT_TRUE(fs::is_empty(m_cwd.path()));
    EXPECT_FALSE(fs::exists(missing()));
}

TEST_F(GrantoolStartTest, StartFailuresAndIgnoredArguments) {
    writeConf("nosuchdriver", false);
    ProgramResult r = run({}, {}, "R 1 1 someone Q");
    EXPECT_EQ(78, r.exitStatus);
    EXPECT_EQ("", r.out);
    ASSERT_EQ(0u, r.err.rfind("\n" + M(4), 0)) << r.err;
    EXPECT_GT(r.err.size(), 1 + M(4).size() + 1);
    EXPECT_EQ('\n', r.err.back());
    EXPECT_NE(std::string::npos, r.err.find("nosuchdriver")) << r.err;
    // Any other argument is ignored.
    ProgramResult ignored = run({"-x"}, {}, "R 1 1 someone Q");
    EXPECT_EQ(r.exitStatus, ignored.exitStatus);
    EXPECT_EQ(r.err, ignored.err);

    // A database that cannot be reached: said, and never ended as a run that did its job.
    writeConf("sqlite", false);
    r = run({}, {}, "R 1 1 someone Q");
    EXPECT_EQ(69, r.exitStatus);
    EXPECT_EQ(0u, r.err.rfind("\n" + M(4), 0)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(missing())) << r.err;
    EXPECT_FALSE(fs::exists(missing()));

    const std::string plain = m_dir.write("plain", "x");
    r = run({}, {{"QORV_LOG_DIR", plain + "/sub"}});
    EXPECT_EQ(73, r.exitStatus);
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("cannot open the message log file")) << r.err;
}

TEST(GrantoolTexts, TheFormatKindTable) {
    const auto kinds = qorv::tools::FormatKinds();
    ASSERT_EQ(17u, kinds.size());
    const Strings names = {"Field",
                           "Literal",
                           "User Defined Type",
                           "Input Control",
                           "Output Control",
                           "Output Operation Collection",
                           "Format",
                           "Format Collection",
                           "Format Map",
                           "Substitute",
                           "PrefixorPostfix",
                           "Default",
                           "Length",
                           "Substring",
                           "UserExit",
                           "MathExpression",
                           "Trim"};
    const Strings plurals = {"Fields",
                             "Literals",
                             "User Defined Types",
                             "Input Controls",
                             "Output Controls",
                             "Output Operation Collections",
                             "Formats",
                             "Format Collections",
                             "Format Maps",
                             "Substitutes",
                             "Prefixes and Postfixes",
                             "Defaults",
                             "Lengths",
                             "Substrings",
                             "User Exits",
                             "Math Expressions",
                             "Trims"};
    const std::vector<int> codes = {20, 21, 22, 24, 25, 26, 27, 28, 29, 31, 32, 33, 34, 35, 36, 37, 38};
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<int>(i + 1), kinds[i].menu);
        EXPECT_EQ(codes[i], static_cast<int>(kinds[i].code));
        EXPECT_EQ(names[i], kinds[i].typeName);
        EXPECT_EQ(plurals[i], kinds[i].plural);
        EXPECT_EQ(static_cast<int>(24 + i), kinds[i].prompt);
    }
}

TEST(GrantoolTexts, TheCatalogueLintHoldsTheParametersOfTheMessages) {
    const std::string shipped =
        std::string(QORV_SOURCE_ROOT) + "/QORVCatalogues/en_US/ZRGrantoolUserMessages.ctg";
    EXPECT_EQ("", qorv::testing::FormatIssues(qorv::testing::LintCatalogues({shipped})));
    std::ifstream in(shipped);
    std::string text, line;
    int changed = 0;
    while (std::getline(in, line)) {
        if (line.rfind("44 ", 0) == 0 && line.find("%s") != std::string::npos) {
            line.replace(line.find("%s"), 2, "%d");
            ++changed;
        }
        text += line + "\n";
    }
    ASSERT_EQ(1, changed);
    TempDir dir;
    const auto issues = qorv::testing::LintCatalogues({dir.write("ZRGrantoolUserMessages.ctg", text)});
    ASSERT_EQ(1u, issues.size()) << qorv::testing::FormatIssues(issues);
    EXPECT_NE(std::string::npos, issues[0].what.find("the code passes a text")) << issues[0].what;
}

}  // namespace

namespace {

// The rule SHOP / ORDER / R1, made (and so owned) by the database's owner.
void MakeOwnedRule(ZRSesDBBase& session) {
    ZRRMgrSet* handle = ZRRMgrOpen(&session);
    ASSERT_NE(nullptr, handle);
    const ZRRApp app = qorv::testing::appKey("SHOP");
    const ZRRAppData appData = qorv::testing::appData();
    const ZRRMsg msg = qorv::testing::msgKey("SHOP", "ORDER");
    const ZRRMsgData msgData = qorv::testing::msgData();
    const ZRRRule rule = qorv::testing::ruleKey("SHOP", "ORDER", "R1");
    const ZRRRuleData ruleData = qorv::testing::ruleData();
    EXPECT_EQ(1, handle->ZRRMgrAddApp(&app, &appData)) << handle->GetErrorNo();
    EXPECT_EQ(1, handle->ZRRMgrAddMsg(&msg, &msgData)) << handle->GetErrorNo();
    EXPECT_EQ(1, handle->ZRRMgrAddRule(&rule, &ruleData)) << handle->GetErrorNo();
    ZRRMgrClose(handle);
}

// A database the tool cannot read: without the schema it says so at the connection; a read the
// database refuses is named with the database's reason, never as a user that is not known or owns
// nothing, for the first table the tool reads and for a later one alike. A refusal ends an operation
// over several kinds at that kind, and the run ends with 1; without the schema it ends with 69, as
// every database that cannot be reached.
TEST(GrantoolUnreadableTest, ARefusedReadIsNeverAUserThatIsNotKnown) {
    using qorv::testing::Unreadable;
    const CatalogueRoot root({"ZRGrantoolUserMessages.ctg"});
    std::vector<std::pair<qorv::testing::UnreadableCase, const char*>> cases;
    for (const qorv::testing::UnreadableCase& c : qorv::testing::unreadableCases()) cases.push_back({c, "ZR_PARTICIPANT"});
    for (const char* table : {"ZR_CMPNT_GRANT", "ZR_HIERARCHY"}) {
        for (const qorv::testing::UnreadableCase& c : qorv::testing::laterTableCases()) cases.push_back({c, table});
    }
    for (const auto& [c, table] : cases) {
        SCOPED_TRACE(qorv::testing::backendName(c.backend) + ", " + qorv::testing::unreadableName(c.kind) + ", " +
                     table);
        std::string why;
        const bool first = std::string(table) == "ZR_PARTICIPANT";
        auto u = qorv::testing::UnreadableDatabase::create(c.backend, c.kind, table, &why,
                                                           first ? nullptr : &MakeOwnedRule);
        if (!u) {
            std::cout << "skipped: " << why << "\n";
            continue;
        }
        // Names the database knows: the owner of everything, and a second user.
        std::string owner = c.backend == qorv::testing::Backend::SQLite
                                ? getpwuid(geteuid())->pw_name
                                : qorv::testing::queryText(u->db().session(), "SELECT current_user");
        std::string second = c.backend == qorv::testing::Backend::SQLite ? "clerk" : owner;
        TempDir dir;
        SessionsConfEntry entry = u->entry("rules");
        if (c.backend == qorv::testing::Backend::SQLite) entry.users = {second};
        ProgramSpec spec;
        spec.path = GRANTOOL_PATH;
        spec.input = "R 1 1 " + owner + " 99 2 " + owner + " " + second + " x F 7 1 " + owner + " Q\n";
        spec.env = {{"QORV_SESSION_CONFIG", writeSessionsConf(dir.path().string(), u->db(), {entry})},
                    {"QORV_ROOT", root.path()}};
        spec.cwd = dir.path().string();
        const ProgramResult r = RunProgram(spec);
        EXPECT_EQ(std::string::npos, r.err.find(std::to_string(ZRP_DB_USER_UNKNOWN))) << r.err;
        if (first) {
            EXPECT_EQ(std::string::npos, r.err.find("#42:")) << r.err;
        }
        if (c.kind == Unreadable::kNoSchema) {
            EXPECT_EQ(69, r.exitStatus) << r.err;
            EXPECT_NE(std::string::npos, r.err.find(M(4))) << r.err;
            EXPECT_NE(std::string::npos, r.err.find("the database has no schema: run scripts/initdb"))
                << r.err;
            continue;
        }
        EXPECT_EQ(1, r.exitStatus) << r.err;
        const std::string reason =
            c.kind == Unreadable::kNoRights || c.kind == Unreadable::kNoRightOnTable ? "permission denied" : Lower(table);
        // Every line that says a refusal names the database's reason.
        size_t refusals = 0;
        for (size_t at = r.err.find("#5"); at != std::string::npos; at = r.err.find("#5", at + 1)) {
            if (r.err.compare(at, 4, "#50:") != 0 && r.err.compare(at, 4, "#51:") != 0) continue;
            ++refusals;
            EXPECT_NE(std::string::npos, Lower(r.err.substr(at, r.err.find('\n', at) - at)).find(reason)) << r.err;
        }
        for (size_t at = r.err.find("#49:"); at != std::string::npos; at = r.err.find("#49:", at + 1)) {
            ++refusals;
            EXPECT_NE(std::string::npos, Lower(r.err.substr(at, r.err.find('\n', at) - at)).find(reason)) << r.err;
        }
        EXPECT_GT(refusals, 0u) << r.err;
        if (!first) continue;
        // The first table: every operation is refused at its first read. The change of both kinds stops
        // at the rules.
        for (const std::string& line : {M(49, {""}), M(50, {"rules", ""}), M(53),
                                        M(51, {qorv::tools::FormatKinds()[6].typeName, ""})}) {
            EXPECT_NE(std::string::npos, r.err.find(line)) << line << "\n" << r.err;
        }
        EXPECT_EQ(std::string::npos, r.err.find(M(50, {"subscriptions", ""}))) << r.err;
    }
}

}  // namespace
