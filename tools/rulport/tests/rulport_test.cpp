// Rulport: its option reading and command files, its callbacks and printer, and the program's runs
// on both back ends, with plain and protected files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rulportmessages.h"
#include "rulportoptions.h"
#include "rulportrun.h"
#include "xrrules/zrrmie.h"
#include "pvx26tools/zrcrypt.h"
#include "testing/cataloguelint.h"
#include "testing/catalogueroot.h"
#include "testing/dumptables.h"
#include "testing/lockwait.h"
#include "testing/programrunner.h"
#include "testing/rmgrfixtures.h"
#include "testing/rulesinvariants.h"
#include "testing/sessionsconf.h"
#include "testing/testenv.h"
#include "testing/testusers.h"
#include "utik21/i18n.h"
#include "tools/common/tests/unreadabledb.h"

using qorv::testing::readWholeFile;

namespace {

namespace fs = std::filesystem;
using namespace qorv::tools::rulport;
using Strings = std::vector<std::string>;

// A message of the tool in the fallback form.
std::string P(int index, const Strings& parameters = {}) {
    std::string text = "Rulport Message Set #" + std::to_string(index);
    for (size_t i = 0; i < parameters.size(); ++i) text += (i == 0 ? ": " : ", ") + parameters[i];
    return text + "\n";
}

// Standard output and error of the block, captured.
class Captured {
  public:
    Captured() : m_out(std::cout.rdbuf(m_outText.rdbuf())), m_err(std::cerr.rdbuf(m_errText.rdbuf())) {}
    ~Captured() {
        std::cout.rdbuf(m_out);
        std::cerr.rdbuf(m_err);
    }
    std::string out() const { return m_outText.str(); }
    std::string err() const { return m_errText.str(); }

  private:
    std::stringstream m_outText;
    std::stringstream m_errText;
    std::streambuf* m_out;
    std::streambuf* m_err;
};

struct Parsed {
    int exit = 0;
    std::string err;
    RulportOptions o;
    std::vector<SelectionItem> items;
};

Parsed Parse(const Strings& args) {
    Strings all = {"Rulport"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed p;
    Selection selection;
    Captured captured;
    try {
        ReadOptions(static_cast<int>(all.size()), argv.data(), p.o, selection);
    } catch (const Exit& e) {
        p.exit = e.code;
    }
    p.err = captured.err();
    for (int i = 0; i < selection.count(); ++i) p.items.push_back(selection.at(i));
    return p;
}

std::string Items(const std::vector<SelectionItem>& items) {
    std::string text;
    for (const SelectionItem& i : items) {
        text += i.group + "/" + (i.type.empty() ? "-" : i.type) + "/" + (i.rule.empty() ? "-" : i.rule) + "/" +
                (i.subscription.empty() ? "-" : i.subscription) + " ";
    }
    return text;
}

TEST(RulportOptionsTest, TogglesStackAndFlip) {
    for (const Strings& args : {Strings{"-e", "-og"}, Strings{"-e", "-o,g"}, Strings{"-e", "-o", "-g"}}) {
        const Parsed p = Parse(args);
        EXPECT_EQ(0, p.exit) << p.err;
        EXPECT_EQ(1, p.o.overwrite);
        EXPECT_EQ(1, p.o.skipDuplicates);
    }
    EXPECT_EQ(0, Parse({"-e", "-o", "-o"}).o.overwrite);
}

TEST(RulportOptionsTest, FilesOfTheRuns) {
    Parsed p = Parse({"-ifile"});
    EXPECT_EQ(1, p.o.mode);
    EXPECT_EQ("file", p.o.ieFile);
    EXPECT_EQ("file", Parse({"-i", "file"}).o.ieFile);
    p = Parse({"-i", "-o"});
    EXPECT_EQ(1, p.o.mode);
    EXPECT_EQ("Rulport.exp", p.o.ieFile);
    EXPECT_EQ(1, p.o.overwrite);
    p = Parse({"-t", "x"});
    EXPECT_EQ(1, p.o.inventory);
    EXPECT_EQ("x", p.o.ieFile);
    p = Parse({"-i", "y", "-t", "inv"});
    EXPECT_EQ("y", p.o.ieFile);
    EXPECT_EQ("inv", p.o.inventoryFile);
    p = Parse({"-u", "x"});
    EXPECT_EQ(1, p.o.guiList);
    EXPECT_EQ("x", p.o.ieFile);
    p = Parse({"-e", "x.exp", "-f", ""});
    EXPECT_EQ("x.exp.err", p.o.errorFile);
    EXPECT_EQ("RulportC.log", p.o.conflictFile);
    EXPECT_EQ("RulportI.log", p.o.inventoryFile);
    EXPECT_EQ("Rulport.log", p.o.logFile);
}

TEST(RulportOptionsTest, SelectionItems) {
    const struct {
        Strings args;
        std::string items;
    } cases[] = {
        {{"-e", "-a", "G", "-m", "T1", "-m", "T2"}, "G/T1/-/- G/T2/-/- "},
        {{"-e", "-a", "G", "-m", "T", "-S", "X", "-S", "Y"}, "G/T/-/X G/T/-/Y "},
        {{"-e", "-a", "G", "-m", "T", "-r", "R1", "-r", "R2"}, "G/T/R1/- G/T/R2/- "},
        {{"-e", "-a", "G", "-m", "T", "-r", "R1", "-S", "X", "-S", "Y"}, "G/T/R1/X G/T/-/Y "},
        {{"-e", "-a", "G", "-a", "H"}, "G/-/-/- H/-/-/- "},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args);
        EXPECT_EQ(0, p.exit) << p.err;
        EXPECT_EQ(c.items, Items(p.items));
    }
}

TEST(RulportOptionsTest, RefusedReadings) {
    const std::string name121(121, 'n');
    const std::string file120(120, 'f');
    const struct {
        Strings args;
        int exit;
        std::string err;
    } cases[] = {
        {{"-e", "-m", "T"}, 3, P(3)},
        {{"-e", "-a", "G", "-r", "R"}, 4, P(4)},
        {{"-e", "-a", "G", "-S", "X"}, 4, P(4)},
        {{"-e", "-v", "abc"}, 56, P(56, {"v"})},
        {{"-e", "-w", "99999999999"}, 56, P(56, {"w"})},
        {{"-e", "-v", "1x"}, 56, P(56, {"v"})},
        {{"-e", "-T", "x"}, 56, P(56, {"T"})},
        {{"-x"}, 48, P(2, {"-x"}) + P(48)},
        {{"-e", "-oz"}, 48, P(2, {"-oz"}) + P(48)},
        {{"-e", "x.exp", "-s"}, 56, P(56, {"s"})},
        {{"-e", "x.exp", "-Q"}, 56, P(56, {"Q"})},
        {{"-e", "x.exp", "-Q", "-o"}, 56, P(56, {"Q"})},
        {{"-e", "x.exp", "-o", "extra"}, 13, P(13, {"0"})},
        {{"-e", "-s", "A", "B"}, 13, P(13, {"1"})},
        {{"-e", "-a", name121}, 48, P(82, {name121, "120"}) + P(48)},
        {{"-e", "-a", "G", "-r", name121}, 48, P(82, {name121, "120"}) + P(48)},
        {{"-e", file120}, 48, P(82, {file120, "119"}) + P(48)},
        {{"-i", "x", "-I", file120}, 48, P(82, {file120, "119"}) + P(48)},
        {{"-i", ""}, 6, P(6)},
        {{"-o"}, 0, ""},
        {{"-V"}, 48, P(48)},
        {{"-e", "-V", "-x"}, 48, P(48)},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse(c.args);
        EXPECT_EQ(c.exit, p.exit) << c.args[0] << " " << c.args.size();
        EXPECT_EQ(c.err, p.err) << c.args[0] << " " << c.args.size();
    }
}

TEST(RulportOptionsTest, NamesAtTheLimitAreTakenWhole) {
    const std::string name120(120, 'n');
    const std::string file119(119, 'f');
    const std::string file300(300, 'e');
    Parsed p = Parse({"-e", file119, "-f", file300, "-a", name120, "-m", name120});
    EXPECT_EQ(0, p.exit) << p.err;
    EXPECT_EQ(file119, p.o.ieFile);
    EXPECT_EQ(file300, p.o.errorFile);
    ASSERT_EQ(1u, p.items.size());
    EXPECT_EQ(name120, p.items[0].group);
    EXPECT_EQ(name120, p.items[0].type);
}

TEST(RulportOptionsTest, IntegersAndTheLineWidth) {
    const struct {
        Strings args;
        int width;
    } widths[] = {{{"-w", "1"}, 2}, {{"-w", "0"}, 2}, {{"-w", "-5"}, 2}, {{"-w", "132"}, 132}, {{"-w"}, 80}};
    for (const auto& w : widths) {
        Strings args = {"-e"};
        args.insert(args.end(), w.args.begin(), w.args.end());
        const Parsed p = Parse(args);
        EXPECT_EQ(0, p.exit) << p.err;
        EXPECT_EQ(w.width, p.o.lineWidth) << w.args[1 % w.args.size()];
    }
    EXPECT_EQ(0, Parse({"-e", "-T", "0"}).o.transactionInterval);
    EXPECT_EQ(5, Parse({"-e", "-T", "5"}).o.transactionInterval);
    EXPECT_EQ(1, Parse({"-e", "-v1"}).o.verbosity);
    EXPECT_EQ(3, Parse({"-e", "-v", "-o"}).o.verbosity);
}

TEST(RulportOptionsTest, HeaderTextStaysOneLine) {
    EXPECT_EQ("a:b", Parse({"-e", "-q", "a\nb"}).o.headerText);
    EXPECT_EQ("a::b", Parse({"-e", "-q", "a\r\nb"}).o.headerText);
}

TEST(RulportOptionsTest, TheUsageWithoutArguments) {
    Strings all = {"Rulport"};
    char* argv[] = {all[0].data(), nullptr};
    RulportOptions o;
    Selection selection;
    Captured captured;
    int exit = 0;
    try {
        ReadOptions(1, argv, o, selection);
    } catch (const Exit& e) {
        exit = e.code;
    }
    EXPECT_EQ(48, exit);
    EXPECT_EQ(P(79, {"Rulport", "Rulport.cmd", "Rulport.exp", "RulportT.log", "Rulport.err", "Rulport.exp", "80",
                     "zrrmie"}),
              captured.out());
    EXPECT_EQ(P(48), captured.err());
}

class RulportCommandFileTest : public ::testing::Test {
  protected:
    std::string write(const std::string& name, const std::string& content) {
        std::ofstream(m_dir.file(name), std::ios::binary) << content;
        return m_dir.file(name);
    }
    qorv::testing::TempDir m_dir;
};

TEST_F(RulportCommandFileTest, OptionsFromTheFile) {
    const std::string cmds = write("cmds", "-e 'my file.exp' -a \"G 1\"\n-m\tT\r\n\n-x\n");
    for (const Strings& args : {Strings{"-C", cmds}, Strings{"-C" + cmds}, Strings{"-C", cmds, "-x"}}) {
        const Parsed p = Parse(args);
        EXPECT_EQ(0, p.exit) << p.err;
        EXPECT_EQ("my file.exp", p.o.ieFile);
        EXPECT_EQ("G 1/T/-/- ", Items(p.items));
    }
    // The default command file, in the working directory.
    qorv::testing::ScopedCwd cwd(m_dir.path());
    write("Rulport.cmd", "-i in.exp\n");
    EXPECT_EQ("in.exp", Parse({"-C"}).o.ieFile);
}

TEST_F(RulportCommandFileTest, RefusedFiles) {
    const std::string longName = m_dir.file(std::string(5000, 'c'));
    const struct {
        std::string content;
        std::string err;
    } cases[] = {
        {"\n-e x\n", P(6) + P(48)},
        {"-e -q " + std::string(1019, 'x') + "\n", P(48)},
        {"-e 'abc\n", P(48)},
        {"-e 'abc\n'\n", P(48)},
    };
    for (const auto& c : cases) {
        const Parsed p = Parse({"-C", write("bad", c.content)});
        EXPECT_EQ(48, p.exit);
        EXPECT_EQ(c.err, p.err);
    }
    // A line of 1,024 characters is read.
    EXPECT_EQ(0, Parse({"-C", write("ok", "-e -q " + std::string(1018, 'x') + "\n")}).exit);
    // Named with the system's reason.
    for (const auto& [name, error] : {std::pair{m_dir.file("missing"), ENOENT}, std::pair{longName, ENAMETOOLONG}}) {
        const Parsed p = Parse({"-C", name});
        EXPECT_EQ(48, p.exit);
        EXPECT_EQ(P(7, {name, std::strerror(error)}) + P(48), p.err);
    }
}

TEST(RulportCallbacksTest, ProgressCharacters) {
    const struct {
        int code;
        std::string atLevel[4];
    } cases[] = {
        {10002, {"", "A", "A", "A"}}, {10003, {"", "M", "M", "M"}}, {10004, {"", "R", "R", "R"}},
        {0, {"", "\n", "\n", "\n"}},  {10005, {"", "", "a", "a"}},  {10011, {"", "", "e", "e"}},
        {10007, {"", "", "S", "S"}},  {9997, {"", "", "", "p"}},    {9998, {"", "", "", "c"}},
        {9999, {"", "", "", "s"}},    {10008, {"", "", "", "C"}},   {10009, {"", "", "", "P"}},
        {10010, {"", "", "", "n"}},   {10012, {"", "", "", "n"}},   {10013, {"", "", "", "l"}},
        {10001, {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        for (int level = 0; level <= 3; ++level) {
            State() = RunState{};
            State().verbosity = level;
            Captured captured;
            Progress(c.code);
            EXPECT_EQ(c.atLevel[level], captured.out()) << c.code << " at " << level;
            State().writeTrace = 1;
            Progress(c.code);
            EXPECT_EQ(c.atLevel[level], captured.out()) << "traced " << c.code;
        }
    }
}

TEST(RulportCallbacksTest, ErrorsRecordTheFailure) {
    const std::pair<int, int> cases[] = {{9989, 73},  {9990, 72},  {10002, 61}, {10003, 62}, {10004, 63},
                                         {10005, 64}, {10007, 66}, {10008, 70}, {10009, 71}, {10010, 68},
                                         {10011, 65}, {10012, 69}, {10013, 67}, {12345, 74}};
    for (const auto& [code, index] : cases) {
        State() = RunState{};
        State().mode = 1;
        Captured captured;
        EXPECT_EQ(1, OnError(code));
        const std::string said = index == 72 ? P(72, {" and differs from the imported one"}) : P(index);
        EXPECT_EQ(P(60) + said, captured.err()) << code;
        EXPECT_EQ(0, State().mode);
        EXPECT_EQ(60, State().lastFailure);
    }
    // A rule of a file below 4.1 is never compared: message 72 says only that it exists.
    {
        std::stringstream file, errors, log;
        const ZRRMIe old(nullptr, file, errors, log, nullptr, nullptr, 4.0f);
        State() = RunState{};
        State().importing = &old;
        Captured captured;
        EXPECT_EQ(1, OnError(9990));
        EXPECT_EQ(P(60) + P(72, {""}), captured.err());
        State() = RunState{};
    }
}

TEST(RulportMessagesTest, ParametersArePrintedWholeAndVerbatim) {
    const std::string big(5000, 'x');
    Captured captured;
    EXPECT_EQ(7, Say(7, {"%s%n"}));
    Say(7, {big});
    EXPECT_EQ(P(7, {"%s%n"}) + P(7, {big}), captured.err());
}

}  // namespace

namespace {

TEST(RulportMessagesTest, TheCatalogueLintKnowsTheSet) {
    const std::string shipped = std::string(QORV_SOURCE_ROOT) + "/QORVCatalogues/en_US/RulportUserMessages.ctg";
    EXPECT_EQ("", qorv::testing::FormatIssues(qorv::testing::LintCatalogues({shipped})));
    std::ifstream in(shipped);
    ASSERT_TRUE(in);
    std::string text, line;
    int changed = 0;
    while (std::getline(in, line)) {
        if (line.rfind("79 ", 0) == 0) {
            line.replace(line.find("%d"), 2, "80");
            ++changed;
        }
        text += line + "\n";
    }
    ASSERT_EQ(1, changed);
    qorv::testing::TempDir dir;
    std::ofstream(dir.file("RulportUserMessages.ctg")) << text;
    const auto issues = qorv::testing::LintCatalogues({dir.file("RulportUserMessages.ctg")});
    ASSERT_EQ(1u, issues.size()) << qorv::testing::FormatIssues(issues);
    EXPECT_NE(std::string::npos, issues[0].what.find("7 conversions for 8")) << issues[0].what;
}

}  // namespace

namespace {

using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::SessionsConfEntry;
using qorv::testing::TempDir;
using qorv::testing::TestDatabase;
using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The reason message 29 gives for an output that is another file of the run.
const char kSame[] = "it is another file of this run";

const char kKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const char kOtherKey[] = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

// The lines of a rules export file without its "#" header lines.
std::string Records(const std::string& path) {
    std::istringstream in(readWholeFile(path));
    std::string line, text;
    while (std::getline(in, line)) {
        if (line.rfind("#", 0) != 0) text += line + "\n";
    }
    return text;
}

// The regular files of a directory, by name.
std::vector<std::string> Files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class RulportTest : public qorv::testing::RulesManagerTest {
  protected:
    void SetUp() override {
        RulesManagerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SessionsConfEntry entry;
        entry.section = "zrrmie";
        m_conf = qorv::testing::writeSessionsConf(m_confDir.path().string(), db(), {entry});
        std::ofstream(m_keyDir.file("export.key")) << kKey << "\n";
        std::ofstream(m_keyDir.file("other.key")) << kOtherKey << "\n";
    }

    // RS: G with T1 (R1 linked to S1 with two actions and three options, R2) and T2 (R3); H without
    // message types; K with T9 and no rules.
    void makeRS() {
        using namespace qorv::testing;
        ASSERT_EQ(1, makeMessageType(mgr(), "G", "T1", {{"R1", "A INT= 1", {"S1"}}, {"R2", "B INT= 2"}},
                                     {{"S1", {{"putqueue", {{"QUE_FORMAT", "Q1"}, {"QUE_NAME", "N1"}}},
                                              {"route", {{"ROUTE_NAME", "X"}}}}}}))
            << mgr().GetErrorNo();
        ASSERT_EQ(1, makeMessageType(mgr(), "G", "T2", {{"R3", "C INT= 3"}})) << mgr().GetErrorNo();
        const ZRRApp h = appKey("H");
        const ZRRAppData data = appData();
        ASSERT_EQ(1, mgr().ZRRMgrAddApp(&h, &data)) << mgr().GetErrorNo();
        ASSERT_EQ(1, makeMessageType(mgr(), "K", "T9")) << mgr().GetErrorNo();
    }

    // The whole database of `conf` exported, as sorted whole records: comparable across runs that drew
    // other ids or stored in another order.
    std::string SortedExport(const std::string& conf);

    ProgramResult run(const Strings& args, const Env& env = {}, const std::string& conf = "") {
        return runWithInput(args, env, "", conf);
    }

    ProgramResult runWithInput(const Strings& args, const Env& env, const std::string& input,
                               const std::string& conf = "") {
        return qorv::testing::RunProgram(spec(args, env, conf, input));
    }

    ProgramSpec spec(const Strings& args, const Env& env = {}, const std::string& conf = "",
                     const std::string& input = "") {
        ProgramSpec spec;
        spec.input = input;
        spec.path = RULPORT_PATH;
        spec.argv0 = "Rulport";
        spec.args = args;
        spec.env = {{"QORV_SESSION_CONFIG", conf.empty() ? m_conf : conf},
                    {"QORV_ROOT", m_root.path()},
                    {"QORV_LOG_DIR", std::nullopt},
                    {"QORV_EXPORT_KEY_FILE", m_keyDir.file("export.key")}};
        spec.env.insert(spec.env.end(), env.begin(), env.end());
        spec.cwd = m_work.path().string();
        return spec;
    }

    // A fresh database and its sessions.conf.
    std::string freshConf() {
        m_fresh = TestDatabase::create(GetParam());
        if (m_fresh == nullptr) return "";
        m_fresh->closeSession();
        SessionsConfEntry entry;
        entry.section = "zrrmie";
        return qorv::testing::writeSessionsConf(m_freshDir.path().string(), *m_fresh, {entry});
    }

    std::string dump(ZRSesDBBase& session, bool counters = true) {
        return qorv::testing::dumpTables(
            session, qorv::testing::tablesWithoutCounters(
                         {qorv::testing::kRulesTables, qorv::testing::kPermissionTables}, !counters));
    }
    std::string dumpFresh() {
        std::unique_ptr<ZRSesDBBase> s = m_fresh->openSession();
        const std::string text = dump(*s);
        return text;
    }
    // The same without the id counters, which may move on a rolled-back import (PostgreSQL draws ids
    // outside the import's transaction).
    std::string storedInFresh() {
        std::unique_ptr<ZRSesDBBase> s = m_fresh->openSession();
        return dump(*s, false);
    }

    std::string work(const std::string& name) const { return m_work.file(name); }
    TestDatabase& freshDatabase() { return *m_fresh; }
    const std::string& sessionsConf() const { return m_conf; }
    const fs::path& workDir() const { return m_work.path(); }
    std::string key(const char* name) const { return m_keyDir.file(name); }

    static std::string Banner() { return P(75, {"Rulport", "5.6"}); }

  protected:
    TempDir m_keep;

  private:
    TempDir m_confDir;
    TempDir m_freshDir;
    TempDir m_keyDir;
    TempDir m_work;
    std::string m_conf;
    std::unique_ptr<TestDatabase> m_fresh;
    qorv::testing::CatalogueRoot m_root{{"RulportUserMessages.ctg"}};
};
QORV_DB_TEST_BACKENDS(RulportTest);

// The settings echo of an export of G at the default verbosity.
std::string ExportEcho(const std::string& file, const Strings& group) {
    std::string text = P(81) + P(17, {file}) + P(19, {"zrrmie"}) + P(21, {"1"}) + P(22, {"1"});
    text += P(23, {group[0]});
    if (group.size() > 1) text += P(24, {group[1]});
    return text;
}

TEST_P(RulportTest, ExportOfAGroup) {
    makeRS();
    if (HasFatalFailure()) return;
    ProgramResult r = run({"-e", "g.exp", "-a", "G", "-v", "1"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ(P(81) + P(17, {"g.exp"}) + P(19, {"zrrmie"}), r.err);
    ASSERT_EQ(0u, r.out.rfind(Banner(), 0)) << r.out;
    ASSERT_GE(r.out.size(), Banner().size() + P(78).size());
    EXPECT_EQ(P(78), r.out.substr(r.out.size() - P(78).size()));
    const std::string progress = r.out.substr(Banner().size(), r.out.size() - Banner().size() - P(78).size());
    // The rule list written before the group ends its (empty) progress line first.
    ASSERT_NE(std::string::npos, progress.find_first_not_of('\n'));
    EXPECT_EQ('A', progress[progress.find_first_not_of('\n')]) << progress;
    EXPECT_EQ(std::string::npos, progress.find_first_not_of("AMR\n")) << progress;
    EXPECT_NE(std::string::npos, progress.find("M")) << progress;
    EXPECT_NE(std::string::npos, progress.find("R")) << progress;
    EXPECT_EQ('\n', progress.back()) << progress;
    const std::string file = readWholeFile(work("g.exp"));
    EXPECT_EQ(0u, file.rfind("#", 0));
    EXPECT_NE(std::string::npos, Records(work("g.exp")).rfind("R\n", 0)) << Records(work("g.exp"));
    EXPECT_EQ(0u, Records(work("g.exp")).rfind("R\n", 0));
    EXPECT_NE(std::string::npos, file.find("S1"));
    EXPECT_EQ(std::string::npos, file.find("T9"));

    // Again without -o: the file stays; with -o it is replaced.
    std::ofstream(work("g.exp"), std::ios::app) << "# mark\n";
    const std::string before = readWholeFile(work("g.exp"));
    r = run({"-e", "g.exp", "-a", "G"});
    EXPECT_EQ(31, r.exitStatus);
    EXPECT_EQ(ExportEcho("g.exp", {"G"}) + P(31), r.err);
    EXPECT_EQ(Banner(), r.out);
    EXPECT_EQ(before, readWholeFile(work("g.exp")));
    // One record of the fatal message in the process message log.
    const std::string log = readWholeFile(work("QORVMessageLog.nml"));
    size_t records = 0;
    for (size_t at = log.find("Rulport flag=64"); at != std::string::npos; at = log.find("Rulport flag=64", at + 1)) {
        ++records;
    }
    EXPECT_EQ(1u, records) << log;
    EXPECT_NE(std::string::npos, log.find(P(31).substr(0, P(31).size() - 1))) << log;
    // The record names its source by the path in the checkout, never where the tree was built.
    EXPECT_NE(std::string::npos, log.find(" tools/rulport/rulportrun.cpp:")) << log;
    EXPECT_EQ(std::string::npos, log.find(QORV_SOURCE_ROOT)) << log;
    r = run({"-e", "g.exp", "-a", "G", "-o", "-v", "0"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ(std::string::npos, readWholeFile(work("g.exp")).find("# mark"));
}

TEST_P(RulportTest, ExportFailuresOfTheSelection) {
    {
        // The database is empty: a full export has nothing to write.
        const ProgramResult r = run({"-e", "all.exp", "-v", "1"});
        EXPECT_EQ(45, r.exitStatus) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(P(45))) << r.err;
        EXPECT_EQ(Banner() + "\n" + P(77), r.out.substr(0, Banner().size() + 1) + r.out.substr(r.out.size() - P(77).size()));
    }
    makeRS();
    if (HasFatalFailure()) return;
    // L/T8 holds a subscription and no rule.
    ASSERT_EQ(1, qorv::testing::makeMessageType(mgr(), "L", "T8", {}, {{"S8", {{"route", {{"ROUTE_NAME", "Y"}}}}}}))
        << mgr().GetErrorNo();
    const struct {
        Strings args;
        int exit;
        std::string message;
    } cases[] = {
        {{"-e", "x1.exp", "-a", "NoSuch"}, 11, P(11, {"NoSuch"})},
        {{"-e", "x2.exp", "-a", "G", "-m", "NoType"}, 10, P(10, {"G", "NoType"})},
        {{"-e", "h.exp", "-a", "H"}, 46, P(46, {"H"})},
        {{"-e", "k.exp", "-a", "K", "-m", "T9"}, 47, P(47, {"K", "T9"})},
        // The subscription is written, yet the type has no rule.
        {{"-e", "l.exp", "-a", "L", "-m", "T8"}, 47, P(47, {"L", "T8"})},
    };
    for (const auto& c : cases) {
        const ProgramResult r = run(c.args);
        EXPECT_EQ(c.exit, r.exitStatus) << c.args[3] << "\n" << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_EQ("\n" + P(77), r.out.substr(r.out.size() - P(77).size() - 1)) << r.out;
    }
    // A failed export leaves no file behind, not even the part it wrote.
    EXPECT_FALSE(fs::exists(work("l.exp")));

    // An empty item fails alone: the items after it are still exported, but the run failed and
    // its file is not kept.
    ProgramResult r = run({"-e", "hg.exp", "-a", "H", "-a", "G", "-m", "T2", "-v", "0"});
    EXPECT_EQ(46, r.exitStatus) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(P(46, {"H"}))) << r.err;
    EXPECT_FALSE(fs::exists(work("hg.exp")));
    // A group whose types hold no rule is no failure, also while the trace silences the progress
    // display; a type's count starts at its own item.
    r = run({"-e", "ok.exp", "-a", "K", "-h", "trace.log", "-v", "0"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_NE(std::string::npos, Records(work("ok.exp")).find("T9"));
    r = run({"-e", "gk.exp", "-a", "G", "-m", "T2", "-a", "K", "-m", "T9", "-v", "0"});
    EXPECT_EQ(47, r.exitStatus) << r.err;
    EXPECT_EQ(P(47, {"K", "T9"}), r.err) << r.err;
}

TEST_P(RulportTest, HeaderTextStaysAComment) {
    makeRS();
    if (HasFatalFailure()) return;
    const ProgramResult r = run({"-e", "q.exp", "-a", "G", "-m", "T2", "-q", "line1\nline2", "-v", "0"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    const std::string file = readWholeFile(work("q.exp"));
    EXPECT_NE(std::string::npos, file.find("line1:line2")) << file;
    std::istringstream lines(file);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("line") != std::string::npos) {
            EXPECT_EQ(0u, line.rfind("#", 0)) << line;
        }
    }
}

TEST_P(RulportTest, OutputsNeverLandOnOtherFiles) {
    makeRS();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, run({"-e", "g.exp", "-a", "G", "-v", "0"}).exitStatus);
    const std::string exported = readWholeFile(work("g.exp"));
    fs::create_symlink(work("g.exp"), work("link.err"));
    fs::create_hard_link(work("g.exp"), work("hard.err"));
    std::ofstream(work("sub")) << "x";
    fs::create_directories(work("dir/inner"));
    const struct {
        Strings args;
        int exit;
        std::string message;
    } cases[] = {
        {{"-i", "g.exp", "-f", "g.exp", "-v", "0"}, 29, P(29, {"g.exp", kSame})},
        {{"-e", "g2.exp", "-f", "Rulport.log", "-v", "0"}, 29, P(29, {"Rulport.log", kSame})},
        {{"-i", "g.exp", "-I", "g.exp", "-v", "0"}, 29, P(29, {"g.exp", kSame})},
        {{"-t", "Rulport.log", "-v", "0"}, 29, P(29, {"Rulport.log", kSame})},
        {{"-e", "out.exp", "-Q", "out.exp", "-v", "0"}, 29, P(29, {"out.exp", kSame})},
        {{"-i", "g.exp", "-f", "link.err", "-v", "0"}, 29, P(29, {"g.exp", kSame})},
        {{"-i", "g.exp", "-f", "hard.err", "-v", "0"}, 29, P(29, {"g.exp", kSame})},
        {{"-e", "sub/x.exp", "-v", "0"}, 29, P(29, {"sub/x.exp", "Not a directory"})},
        // A directory is never replaced, not even an empty one.
        {{"-e", "dir", "-o", "-v", "0"}, 29, P(29, {"dir", "a directory, not a regular file"})},
        {{"-i", "missing.exp", "-v", "0"}, 7, P(7, {"missing.exp", std::strerror(ENOENT)})},
        {{"-o", "-v", "0"}, 6, P(6)},
    };
    for (const auto& c : cases) {
        const ProgramResult r = run(c.args);
        EXPECT_EQ(c.exit, r.exitStatus) << c.args[1] << r.err;
        EXPECT_EQ(c.message, r.err) << c.args[1];
        EXPECT_EQ(Banner(), r.out);
        EXPECT_EQ(exported, readWholeFile(work("g.exp")));
    }
    EXPECT_FALSE(fs::exists(work("out.exp")));
    EXPECT_TRUE(fs::is_directory(work("dir/inner")));
}

// The message of a run refused because an output is a file of the run: 29, naming the output and
// saying what it would land on.
std::string SameAs(const std::string& output, const std::string& what) {
    return "Rulport Message Set #29: " + output + ", it is another file of this run: " + what + " \"";
}

// No output is the database (however named), a companion of it, the sessions.conf in use, the password
// file it names or the key file: the run ends with 29 before anything is opened for writing, and those
// files are as they were.
TEST_P(RulportTest, TheRunsOwnFilesAreNeverOutputs) {
    makeRS();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, run({"-e", "g.exp", "-a", "G", "-v", "0"}).exitStatus);
    struct Naming {
        std::string name;
        std::string what;
    };
    // On PostgreSQL the entry names libpq's password file too.
    TempDir secrets;
    std::string conf = sessionsConf();
    std::vector<Naming> passfile;
    if (isPostgres()) {
        SessionsConfEntry entry;
        entry.section = "zrrmie";
        entry.passfile = secrets.write("pgpass", "*:*:*:*:unused\n");
        fs::permissions(entry.passfile, fs::perms::owner_read | fs::perms::owner_write);
        conf = qorv::testing::writeSessionsConf(secrets.path().string(), db(), {entry});
        passfile.push_back({entry.passfile, "the password file"});
    }
    std::vector<Naming> namings = {{conf, "the configuration"}, {key("export.key"), "the key file"}};
    std::vector<std::string> watched = {conf, key("export.key")};
    for (const Naming& n : passfile) {
        namings.insert(namings.begin(), n);
        watched.push_back(n.name);
    }
    if (!isPostgres()) {
        const fs::path file = db().location();
        fs::create_directory(file.parent_path() / "x");
        fs::create_symlink(file, work("db.link"));
        fs::create_hard_link(file, file.parent_path() / "hard.sqlite");
        const std::vector<Naming> database = {
            {file.string(), "the database"},
            {(file.parent_path() / "x" / ".." / file.filename()).string(), "the database"},
            {work("db.link"), "the database"},
            {(file.parent_path() / "hard.sqlite").string(), "the database"},
            {file.string() + "-wal", "a companion of the database"},
            {file.string() + "-journal", "a companion of the database"},
        };
        namings.insert(namings.begin(), database.begin(), database.end());
        watched.push_back(file.string());
        watched.push_back(file.string() + "-wal");
    }
    std::vector<std::string> before;
    for (const std::string& name : watched) before.push_back(readWholeFile(name));
    // Every output on the first naming, then each naming on one output in turn.
    const std::vector<std::function<Strings(const std::string&)>> outputs = {
        [](const std::string& n) { return Strings{"-e", n, "-o", "-a", "G", "-v", "0"}; },
        [](const std::string& n) { return Strings{"-i", "g.exp", "-o", "-f", n, "-v", "0"}; },
        [](const std::string& n) { return Strings{"-i", "g.exp", "-o", "-h", n, "-v", "0"}; },
        [](const std::string& n) { return Strings{"-i", "g.exp", "-o", "-I", n, "-v", "0"}; },
        [](const std::string& n) { return Strings{"-e", "x.exp", "-a", "G", "-h", n, "-v", "0"}; },
    };
    std::vector<std::pair<Naming, Strings>> runs;
    for (const auto& output : outputs) runs.push_back({namings[0], output(namings[0].name)});
    for (size_t i = 1; i < namings.size(); ++i) runs.push_back({namings[i], outputs[i % outputs.size()](namings[i].name)});
    for (const auto& [n, args] : runs) {
        SCOPED_TRACE(args[0] + " " + args[1] + " " + args[3] + " " + n.name);
        const ProgramResult r = run(args, {}, conf);
        EXPECT_EQ(29, r.exitStatus) << r.err;
        EXPECT_EQ(0u, r.err.rfind(SameAs(n.name, n.what), 0)) << r.err;
        EXPECT_EQ(Banner(), r.out);
        for (size_t i = 0; i < watched.size(); ++i) EXPECT_EQ(before[i], readWholeFile(watched[i])) << watched[i];
    }
    EXPECT_FALSE(fs::exists(work("x.exp")));
    EXPECT_FALSE(fs::exists(db().location() + "-journal"));
}

// The log, which the run names itself, is no exception: a database named like it is left as it was,
// and one not there yet is not made.
TEST_P(RulportTest, ALogThatIsTheDatabaseIsNeitherEmptiedNorMade) {
    if (isPostgres()) GTEST_SKIP() << "a PostgreSQL database is no file";
    TempDir confDir;
    SessionsConfEntry entry;
    entry.section = "zrrmie";
    entry.driver = "sqlite";
    entry.database = work("Rulport.log");
    fs::copy_file(db().location(), work("Rulport.log"));
    const std::string bytes = readWholeFile(work("Rulport.log"));
    const std::string conf = qorv::testing::writeSessionsConf(confDir.path().string(), {entry});
    ProgramResult r = run({"-e", "y.exp", "-v", "0"}, {}, conf);
    EXPECT_EQ(29, r.exitStatus) << r.err;
    EXPECT_EQ(0u, r.err.rfind(SameAs("Rulport.log", "the database"), 0)) << r.err;
    EXPECT_EQ(bytes, readWholeFile(work("Rulport.log")));
    // Also when the command line is refused, the log is not emptied.
    r = run({"-e", "y.exp", "-v"}, {}, conf);
    EXPECT_NE(0, r.exitStatus) << r.err;
    EXPECT_EQ(bytes, readWholeFile(work("Rulport.log")));

    fs::remove(work("Rulport.log"));
    entry.create = true;
    const std::string create = qorv::testing::writeSessionsConf(confDir.path().string(), {entry});
    r = run({"-e", "y.exp", "-v", "0"}, {}, create);
    EXPECT_EQ(29, r.exitStatus) << r.err;
    EXPECT_EQ(0u, r.err.rfind(SameAs("Rulport.log", "the database"), 0)) << r.err;
    EXPECT_FALSE(fs::exists(work("Rulport.log")));
    EXPECT_FALSE(fs::exists(work("y.exp")));
}

// With no configuration at all the run's database is the embedded one, made at the first connection:
// an output named like it is refused before it exists. (The catalogue may be the installed one here.)
TEST_P(RulportTest, TheEmbeddedDatabaseIsNoOutput) {
    if (isPostgres()) GTEST_SKIP() << "the embedded database is SQLite";
    TempDir root;
    const std::string embedded = root.file("data/definitions.sqlite");
    const ProgramResult inRoot = run({"-e", embedded, "-o", "-v", "0"},
                                     {{"QORV_SESSION_CONFIG", std::nullopt}, {"QORV_ROOT", root.path().string()}});
    EXPECT_EQ(29, inRoot.exitStatus) << inRoot.err;
    EXPECT_NE(std::string::npos, inRoot.err.find(embedded)) << inRoot.err;
    EXPECT_NE(std::string::npos, inRoot.err.find("it is another file of this run: the database")) << inRoot.err;
    EXPECT_FALSE(fs::exists(root.path() / "data"));
    const ProgramResult here = run({"-i", "g.exp", "-f", "definitions.sqlite-shm", "-v", "0"},
                                   {{"QORV_SESSION_CONFIG", std::nullopt}, {"QORV_ROOT", std::nullopt}});
    EXPECT_EQ(29, here.exitStatus) << here.err;
    EXPECT_NE(std::string::npos, here.err.find("it is another file of this run: a companion of the database"))
        << here.err;
    EXPECT_FALSE(fs::exists(work("definitions.sqlite")));
    EXPECT_FALSE(fs::exists(work("definitions.sqlite-shm")));
}

// The names of the new files an export leaves in the working directory.
std::vector<std::string> NewFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const std::string& name : Files(dir)) {
        if (name.find(".new") != std::string::npos && name[0] == '.') names.push_back(name);
    }
    return names;
}

// -o over a link replaces the file it leads to, keeps the link and the file's permission bits, and
// (run by root) its owner and group, so that its owner can still read it.
TEST_P(RulportTest, AnExportOverALinkReplacesTheFileBehindIt) {
    makeRS();
    if (HasFatalFailure()) return;
    fs::create_directory(work("kept"));
    ASSERT_EQ(0, run({"-e", "kept/g.exp", "-a", "G", "-m", "T2", "-v", "0"}).exitStatus);
    ASSERT_EQ(0, ::chmod(work("kept/g.exp").c_str(), 0600));
    struct stat was {};
    ASSERT_EQ(0, ::stat(work("kept/g.exp").c_str(), &was));
    if (::geteuid() == 0) {
        was.st_uid = 65534;
        was.st_gid = 65534;
        ASSERT_EQ(0, ::chown(work("kept/g.exp").c_str(), was.st_uid, was.st_gid));
    }
    fs::create_symlink("kept/g.exp", work("g.link"));
    const ProgramResult r = run({"-e", "g.link", "-o", "-a", "G", "-v", "0"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_TRUE(fs::is_symlink(work("g.link")));
    EXPECT_NE(std::string::npos, Records(work("kept/g.exp")).find(",R1,")) << Records(work("kept/g.exp"));
    struct stat st {};
    ASSERT_EQ(0, ::stat(work("kept/g.exp").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(was.st_uid, st.st_uid);
    EXPECT_EQ(was.st_gid, st.st_gid);
    EXPECT_EQ(std::vector<std::string>{"g.exp"}, Files(work("kept")));
}

// SIGINT, SIGTERM and SIGHUP during an export remove its new file; the old export stays. The export is
// held after its new file was made by a header file that is a pipe with a writer that never writes.
TEST_P(RulportTest, ASignalDuringAnExportLeavesNoNewFile) {
    makeRS();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, run({"-e", "g.exp", "-a", "G", "-m", "T2", "-v", "0"}).exitStatus);
    const std::string old = readWholeFile(work("g.exp"));
    ASSERT_EQ(0, ::mkfifo(work("head.fifo").c_str(), 0600));
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const int writer = ::open(work("head.fifo").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_LE(0, writer);
        qorv::testing::BackgroundProgram program(spec({"-e", "g.exp", "-o", "-a", "G", "-Q", "head.fifo", "-v", "0"}));
        ASSERT_TRUE(program.started());
        // Waits for the new file; the bound only turns a hang into a failure.
        bool begun = false;
        for (int i = 0; i < 12000 && !begun; ++i) {
            begun = !NewFiles(workDir()).empty();
            if (!begun) ::usleep(10000);
        }
        ASSERT_TRUE(begun) << program.errorSoFar();
        ASSERT_TRUE(program.signal(signal));
        const ProgramResult r = program.wait();
        ::close(writer);
        EXPECT_EQ(signal, r.signal) << r.exitStatus << r.err;
        EXPECT_EQ(std::vector<std::string>{}, NewFiles(workDir()));
        EXPECT_EQ(old, readWholeFile(work("g.exp")));
    }
    // A new file a killed export left is removed by the next export to the same target.
    const int writer = ::open(work("head.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_LE(0, writer);
    {
        qorv::testing::BackgroundProgram program(spec({"-e", "g.exp", "-o", "-a", "G", "-Q", "head.fifo", "-v", "0"}));
        ASSERT_TRUE(program.started());
        // Waits for the header's first line too, so that the file left behind is known to be the export's.
        bool begun = false;
        for (int i = 0; i < 12000 && !begun; ++i) {
            const std::vector<std::string> made = NewFiles(workDir());
            begun = !made.empty() && readWholeFile(work(made[0])).find('#') != std::string::npos;
            if (!begun) ::usleep(10000);
        }
        ASSERT_TRUE(begun);
        ASSERT_TRUE(program.signal(SIGKILL));
        EXPECT_EQ(SIGKILL, program.wait().signal);
    }
    ::close(writer);
    ASSERT_EQ(1u, NewFiles(workDir()).size());
    EXPECT_NE(std::string::npos, readWholeFile(work(NewFiles(workDir())[0])).find("#"));
    const ProgramResult r = run({"-e", "g.exp", "-o", "-a", "G", "-v", "0"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ(std::vector<std::string>{}, NewFiles(workDir()));
    EXPECT_NE(old, readWholeFile(work("g.exp")));
}

TEST_P(RulportTest, ListingRunsOfPlainAndProtectedFiles) {
    makeRS();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, run({"-e", "g.exp", "-a", "G", "-v", "0"}).exitStatus);
    {
        qorv::testing::ScopedEnv keyFile("QORV_EXPORT_KEY_FILE", key("export.key"));
        std::ifstream in(work("g.exp"), std::ios::binary);
        std::ofstream out(work("p.exp"), std::ios::binary);
        ASSERT_EQ(1, ZREncrypt(in, out));
    }
    std::string inventory;
    for (const char* file : {"g.exp", "p.exp"}) {
        for (const char* letter : {"-t", "-u"}) {
            fs::remove(work("RulportI.log"));
            const ProgramResult r = run({letter, file, "-v", "0"});
            EXPECT_EQ(1, r.exitStatus) << r.err;
            EXPECT_EQ(Banner(), r.out);
            std::string listed = readWholeFile(work("RulportI.log"));
            const size_t named = listed.find(file);
            if (named != std::string::npos) listed.replace(named, 5, "FILE");
            EXPECT_NE(std::string::npos, listed.find("R1")) << letter << " " << file << "\n" << listed;
            if (std::string(letter) == "-t") {
                if (inventory.empty()) inventory = listed;
                EXPECT_EQ(inventory, listed) << file;
            }
            EXPECT_EQ(std::string::npos, readWholeFile(work("Rulport.log")).find("R1"));
        }
    }
    // A list run is neither an import nor an export: it echoes its file and entry, never "Export" nor
    // how an import meets conflicts.
    for (const char* verbosity : {"1", "2"}) {
        const ProgramResult list = run({"-u", "g.exp", "-v", verbosity});
        EXPECT_EQ(1, list.exitStatus);
        EXPECT_EQ(P(17, {"g.exp"}) + P(19, {"zrrmie"}), list.err) << verbosity;
    }
    // No plain file but g.exp's own holds the plain text.
    const std::string firstRecord = Records(work("g.exp")).substr(2, 30);
    for (const std::string& name : Files(workDir())) {
        if (name == "g.exp" || name == "RulportI.log") continue;
        EXPECT_EQ(std::string::npos, readWholeFile(work(name)).find(firstRecord)) << name;
    }
    // Another key: message 36.
    const ProgramResult r = run({"-t", "p.exp", "-v", "0"}, {{"QORV_EXPORT_KEY_FILE", key("other.key")}});
    EXPECT_EQ(36, r.exitStatus);
    EXPECT_EQ(P(36, {"p.exp"}), r.err.substr(r.err.size() - P(36, {"p.exp"}).size()));
    // 1,024 letters A to P that are no protected file.
    std::ofstream(work("letters.exp")) << std::string(1024, 'B');
    EXPECT_EQ(36, run({"-t", "letters.exp", "-v", "0"}).exitStatus);
    for (const std::string& name : Files(workDir())) {
        EXPECT_EQ(std::string::npos, readWholeFile(work(name)).find(kKey)) << name;
    }
}

TEST_P(RulportTest, StartFailures) {
    TempDir bad;
    SessionsConfEntry entry;
    entry.section = "zrrmie";
    entry.driver = "nosuchdriver";
    const std::string conf = qorv::testing::writeSessionsConf(bad.path().string(), {entry});
    ProgramResult r = run({"-e", "x.exp", "-v", "0"}, {}, conf);
    EXPECT_EQ(5, r.exitStatus);
    EXPECT_EQ(0u, r.err.rfind("\n" + P(76), 0)) << r.err;
    const std::string noSession = P(5, {"zrrmie", "the file \"" + conf + "\" named by QORV_SESSION_CONFIG"});
    EXPECT_EQ(noSession, r.err.substr(r.err.size() - noSession.size())) << r.err;

    std::ofstream(work("blocker")) << "x";
    r = run({"-e", "x.exp"}, {{"QORV_LOG_DIR", work("blocker") + "/logs"}});
    EXPECT_EQ(73, r.exitStatus);
    EXPECT_EQ("", r.out);

    fs::remove(work("Rulport.log"));
    fs::create_directory(work("Rulport.log"));
    r = run({"-e", "x.exp"});
    EXPECT_EQ(29, r.exitStatus);
    EXPECT_EQ(P(29, {"Rulport.log", "Is a directory"}), r.err);
    fs::remove(work("Rulport.log"));

    r = run({});
    EXPECT_EQ(48, r.exitStatus);
    EXPECT_EQ(Banner() + P(79, {"Rulport", "Rulport.cmd", "Rulport.exp", "RulportT.log", "Rulport.err",
                                "Rulport.exp", "80", "zrrmie"}),
              r.out);
    EXPECT_EQ(P(48), r.err);
    r = run({"-V"});
    EXPECT_EQ(48, r.exitStatus);
    EXPECT_EQ(Banner(), r.out);
}

TEST_P(RulportTest, ImportRoundTrip) {
    makeRS();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, run({"-e", "g.exp", "-a", "G", "-v", "0"}).exitStatus);
    ASSERT_EQ(0, run({"-e", "sel.exp", "-a", "G", "-m", "T1", "-r", "R1", "-a", "G", "-m", "T1", "-S", "S1", "-v",
                      "0"})
                     .exitStatus);

    std::string fresh = freshConf();
    ASSERT_FALSE(fresh.empty());
    ProgramResult r = run({"-i", "g.exp", "-o", "-v", "0"}, {}, fresh);
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ(0u, r.out.rfind(Banner(), 0)) << r.out;
    EXPECT_EQ(P(78), r.out.substr(r.out.size() - P(78).size())) << r.out;
    // The empty error-record file is gone; the conflict report and the log are two files.
    EXPECT_FALSE(fs::exists(work("Rulport.err")));
    EXPECT_TRUE(fs::exists(work("Rulport.log")));
    if (fs::exists(work("RulportC.log"))) {
        EXPECT_FALSE(fs::equivalent(work("RulportC.log"), work("Rulport.log")));
    }
    ASSERT_EQ(0, run({"-e", "back.exp", "-a", "G", "-v", "0"}, {}, fresh).exitStatus);
    EXPECT_EQ(Records(work("g.exp")), Records(work("back.exp")));

    // The selection carries R1 and S1 with what they own, and nothing else of G.
    fresh = freshConf();
    r = run({"-i", "sel.exp", "-o", "-v", "0"}, {}, fresh);
    EXPECT_EQ(0, r.exitStatus) << r.err;
    ASSERT_EQ(0, run({"-e", "all.exp", "-v", "0"}, {}, fresh).exitStatus);
    const std::string all = Records(work("all.exp"));
    EXPECT_NE(std::string::npos, all.find(",R1,")) << all;
    EXPECT_NE(std::string::npos, all.find(",S1,putqueue,1,QUE_NAME,2,N1")) << all;
    EXPECT_EQ(std::string::npos, all.find("R2")) << all;
    EXPECT_EQ(std::string::npos, all.find("R3")) << all;

    // An owner row naming a user the database does not know is dropped, said on the console and in
    // Rulport.log and counted; the run succeeds.
    fresh = freshConf();
    std::ofstream(work("nobody.exp"), std::ios::binary)
        << "R\n10001,5.6\n10002,G\n10003,G,T,VELDRA_FORMATTER\n10004,G,T,R1,1,0,0,1\n"
           "10010,G,T,R1,no_such_user_q,Owner,Granted\n"
           "10011,G,T,R1,A INT= 1,00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
    r = run({"-i", "nobody.exp", "-o", "-v", "0"}, {{"QORV_ROOT", QORV_SOURCE_ROOT}}, fresh);
    EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
    const std::string dropped = "Permission row dropped: user no_such_user_q, right Owner Granted, of the rule G / T / "
                                "R1: this database has no user no_such_user_q\n";
    const std::string count = "Permission rows dropped because this database has no user of their name: 1\n";
    EXPECT_NE(std::string::npos, r.err.find(dropped)) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(count)) << r.out;
    const std::string log = readWholeFile(work("Rulport.log"));
    EXPECT_NE(std::string::npos, log.find(dropped)) << log;
    EXPECT_NE(std::string::npos, log.find(count)) << log;
}

TEST_P(RulportTest, ImportFailuresAreReported) {
    makeRS();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, run({"-e", "g.exp", "-a", "G", "-v", "0"}).exitStatus);
    const std::string longName(121, 'L');
    std::ofstream(work("bad.exp"), std::ios::binary)
        << readWholeFile(work("g.exp")) << "10002," << longName << "\n10003," << longName << ",T1,VELDRA_FORMATTER\n";
    std::ofstream(work("nohead.exp"), std::ios::binary) << "10002,G\n";

    // Interval 1: the item fails alone and the others are stored.
    std::string fresh = freshConf();
    ProgramResult r = run({"-i", "bad.exp", "-o", "-v", "0"}, {}, fresh);
    EXPECT_TRUE(r.exitStatus == 60 || r.exitStatus == 27) << r.exitStatus << r.err;
    EXPECT_NE(std::string::npos, r.err.find(P(60) + P(61))) << r.err;
    if (r.exitStatus == 27) {
        EXPECT_NE(std::string::npos, r.err.find(P(27))) << r.err;
    }
    EXPECT_EQ(P(77), r.out.substr(r.out.size() - P(77).size()));
    const std::string records = readWholeFile(work("Rulport.err"));
    EXPECT_EQ(0u, records.find("R\n10001,5.6")) << records;
    EXPECT_NE(std::string::npos, records.find(longName)) << records;
    ASSERT_EQ(0, run({"-e", "back.exp", "-a", "G", "-v", "0"}, {}, fresh).exitStatus);
    EXPECT_EQ(Records(work("g.exp")), Records(work("back.exp")));

    // Interval 0: all or nothing.
    fresh = freshConf();
    const std::string before = storedInFresh();
    r = run({"-i", "bad.exp", "-o", "-T", "0", "-v", "0"}, {}, fresh);
    EXPECT_EQ(27, r.exitStatus) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(P(60) + P(61))) << r.err;
    EXPECT_EQ(P(27), r.err.substr(r.err.size() - P(27).size())) << r.err;
    EXPECT_EQ(Banner() + P(77), r.out);
    EXPECT_EQ(before, storedInFresh());

    // A file without its head is no rules export: said before any database is opened.
    r = run({"-i", "nohead.exp", "-o", "-v", "0"}, {}, fresh);
    EXPECT_EQ(27, r.exitStatus) << r.err;
    EXPECT_EQ(P(89, {"nohead.exp"}), r.err) << r.err;
    EXPECT_EQ(Banner(), r.out);
}

// A damaged name stops the import: reported with its line, field and reason on the console and in the
// log, with the line from which the file was not read and what was kept, copied to the error records;
// what came before it is stored at every interval but 0. The inventory stops there too and says so.
TEST_P(RulportTest, ADamagedNameStopsTheImportAndTheInventory) {
    std::ofstream(work("d.exp"), std::ios::binary)
        << "R\n10001,5.6\n10000,UTF-8\n10002,G\n10003,G,T,VELDRA_FORMATTER\n10004,G,T,R1,1,0,0,1\n"
           "10004,G,T,R\\q,1,0,0,1\n10004,G,T,R\xFF\xFE,1,0,0,1\n10004,G,T,R2,1,0,0,1\n";
    const std::string report = "Record 10004: error -2654: Decoding failure\n"
                               "Line 7, field 4 (rule): \"\\q\" begins no escape \\xHH\n";
    const std::string stopped = "The import stopped at line 7: the file was not read from line 8 on\n";
    for (const char* interval : {"1", "5", "0"}) {
        SCOPED_TRACE(interval);
        const std::string fresh = freshConf();
        std::remove(work("Rulport.err").c_str());
        const ProgramResult r = run({"-i", "d.exp", "-o", "-T", interval, "-v", "0"}, {}, fresh);
        EXPECT_EQ(27, r.exitStatus) << r.err;
        const std::string kept = std::string(interval) == "0"
                                     ? "Nothing of the file was kept: with the transaction interval 0 the file is "
                                       "stored whole or not at all\n"
                                     : "Kept, as stored before the stop: 1 application groups, 1 message types, 1 "
                                       "rules, 0 subscriptions\n";
        const std::string log = readWholeFile(work("Rulport.log"));
        EXPECT_NE(std::string::npos, log.find(report + stopped + kept)) << log;
        EXPECT_NE(std::string::npos, r.err.find(report + P(60) + P(63) + stopped + kept)) << r.err;
        EXPECT_EQ(P(27), r.err.substr(r.err.size() - P(27).size())) << r.err;
        EXPECT_EQ("R\n10001,5.6\n10000,UTF-8\n10004,G,T,R\\q,1,0,0,1\n", readWholeFile(work("Rulport.err")));
        const ProgramResult back = run({"-e", "back.exp", "-a", "G", "-v", "0"}, {}, fresh);
        if (std::string(interval) == "0") {
            // Nothing was kept: the group is not there to export.
            EXPECT_EQ(11, back.exitStatus) << back.err;
            continue;
        }
        ASSERT_EQ(0, back.exitStatus) << back.err;
        const std::string exported = readWholeFile(work("back.exp"));
        EXPECT_NE(std::string::npos, exported.find("10004,G,T,R1,")) << exported;
        EXPECT_EQ(std::string::npos, exported.find("10004,G,T,R2,")) << exported;
        std::remove(work("back.exp").c_str());
    }

    // The inventory lists what comes before the record and stops there, saying so on the console, in
    // the log and at the end of the inventory; a record with a field too many stops it as well.
    std::ofstream(work("x.exp"), std::ios::binary)
        << "R\n10001,5.6\n10002,G\n10003,G,T,VELDRA_FORMATTER,x\n10004,G,T,R1,1,0,0,1\n";
    struct Case {
        const char* file;
        std::string said;
    };
    const Case cases[] = {
        {"d.exp", report + stopped},
        {"x.exp", "Record 10003: error -2654: Decoding failure\nLine 4: the record has 5 fields, where record 10003 "
                  "holds 4\nThe inventory stopped at line 4: the file was not read from line 5 on\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string said = c.said;
        const size_t at = said.find("The import stopped");
        if (at != std::string::npos) said.replace(at, 18, "The inventory stopped");
        const ProgramResult r = run({"-t", c.file, "-v", "0"});
        EXPECT_EQ(1, r.exitStatus) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(said)) << r.err;
        EXPECT_NE(std::string::npos, readWholeFile(work("Rulport.log")).find(said));
        const std::string inventory = readWholeFile(work("RulportI.log"));
        const std::string tail = said.substr(said.find('\n') + 1);
        ASSERT_GE(inventory.size(), tail.size()) << inventory;
        EXPECT_EQ(tail, inventory.substr(inventory.size() - tail.size())) << inventory;
    }
    EXPECT_NE(std::string::npos, readWholeFile(work("RulportI.log")).find("Version 5.6\n"));
}

// A run that read its whole file exits 60 when an item failed, whichever item it was; one that
// stopped before the end of its file exits 27, and so does one with -T 0 whose item failed, whichever
// item it was: nothing of the file is stored. A format export file is said to be no rules export.
TEST_P(RulportTest, TheExitStatusFollowsWhetherTheWholeFileWasRead) {
    const std::string head = "R\n10001,5.6\n10002,G\n10003,G,T,VELDRA_FORMATTER\n";
    const std::string good = "10004,G,T,R1,1,0,0,1\n10011,G,T,R1,AMOUNT INT> 1000,00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
    const std::string bad = "10004,G,T,R2,1,0,0,1\n10011,G,T,R2,AMOUNT INT<< 1000,00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
    const std::string third = "10004,G,T,R3,1,0,0,1\n10011,G,T,R3,AMOUNT INT> 5,00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
    std::ofstream(work("bad_last.exp"), std::ios::binary) << head << good << bad;
    std::ofstream(work("bad_first.exp"), std::ios::binary) << head << bad << good;
    std::ofstream(work("bad_middle.exp"), std::ios::binary) << head << good << bad << third;
    std::ofstream(work("bad_last_comment.exp"), std::ios::binary) << head << good << bad << "# end of the rules\n";
    struct Case {
        const char* file;
        const char* interval;
        int status;
        bool message27;
        int rules;  // stored
        const char* replace = "-o";
    };
    const Case cases[] = {
        {"bad_last.exp", "1", 60, false, 1},     {"bad_first.exp", "1", 60, false, 1},
        {"bad_middle.exp", "1", 60, false, 2},   {"bad_last.exp", "0", 27, true, 0},
        {"bad_first.exp", "0", 27, true, 0},     {"bad_middle.exp", "0", 27, true, 0},
        {"bad_last_comment.exp", "0", 27, true, 0}, {"bad_last.exp", "0", 27, true, 0, "-O"},
        {"bad_first.exp", "0", 27, true, 0, "-O"}, {"bad_last_comment.exp", "0", 27, true, 0, "-O"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.replace + " -T " + c.interval);
        const std::string fresh = freshConf();
        const ProgramResult r = run({"-i", c.file, c.replace, "-T", c.interval, "-v", "0"}, {}, fresh);
        EXPECT_EQ(c.status, r.exitStatus) << r.err;
        EXPECT_EQ(c.message27, r.err.find(P(27)) != std::string::npos) << r.err;
        EXPECT_EQ(P(77), r.out.substr(r.out.size() - P(77).size())) << r.out;
        std::unique_ptr<ZRSesDBBase> s = freshDatabase().openSession();
        EXPECT_EQ(c.rules, qorv::testing::queryInt(*s, "SELECT COUNT(*) FROM ZRR_RULE"));
    }
}

// An input that is a directory, an empty file or a file of another kind is said to be so by every run
// that reads it, before anything of it is read as records, and never taken for a protected file.
TEST_P(RulportTest, AnInputThatHoldsNoFileOfRulesSaysWhy) {
    fs::create_directories(work("adir"));
    std::ofstream(work("empty.exp")).close();
    const std::string rules = "R\n10001,5.6\n10002,G\n10003,G,T,VELDRA_FORMATTER\n10004,G,T,R1,1,0,0,1\n";
    std::string carriageReturns = "# a rules export\n" + rules;
    std::replace(carriageReturns.begin(), carriageReturns.end(), '\n', '\r');
    const std::string formats = readWholeFile(std::string(QORV_SOURCE_ROOT) + "/examples/starter.exp");
    const std::map<std::string, std::string> files = {
        {"formats.exp", formats},
        {"message.exp", "ORD-1|ACME|1200\nORD-2|ACME|50"},
        {"nohead.exp", "10002,G\n10003,G,T,VELDRA_FORMATTER\n"},
        {"cr.exp", carriageReturns},
        {"crhead.exp", std::string(rules).replace(0, 2, "R\r")},
    };
    for (const auto& [name, bytes] : files) std::ofstream(work(name), std::ios::binary) << bytes;
    {
        qorv::testing::ScopedEnv keyFile("QORV_EXPORT_KEY_FILE", key("export.key"));
        std::istringstream in(formats);
        std::ofstream out(work("protected_formats.exp"), std::ios::binary);
        ASSERT_EQ(1, ZREncrypt(in, out));
    }
    const std::string fresh = freshConf();
    const std::string before = storedInFresh();
    struct Case {
        const char* file;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"adir", 7, P(83, {"adir"}) + P(7, {"adir", std::strerror(EISDIR)})},
        {"empty.exp", 27, P(84, {"empty.exp"})},
        {"/dev/null", 27, P(84, {"/dev/null"})},
        {"formats.exp", 27, P(87, {"formats.exp"})},
        {"protected_formats.exp", 27, P(87, {"protected_formats.exp"})},
        {"message.exp", 27, P(89, {"message.exp"})},
        {"nohead.exp", 27, P(89, {"nohead.exp"})},
        {"cr.exp", 27, P(88, {"cr.exp"})},
        {"crhead.exp", 27, P(88, {"crhead.exp"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        for (const char* run : {"-i", "-t", "-u"}) {
            SCOPED_TRACE(run);
            std::remove(work("RulportI.log").c_str());
            const ProgramResult r = this->run({run, c.file, "-o", "-v", "0"}, {}, fresh);
            EXPECT_EQ(c.status, r.exitStatus) << r.err;
            ASSERT_GE(r.err.size(), c.err.size()) << r.err;
            EXPECT_EQ(c.err, r.err.substr(r.err.size() - c.err.size())) << r.err;
            EXPECT_EQ(std::string::npos, r.err.find(P(36, {c.file}))) << r.err;
            // Nothing was read, so nothing stopped before the end of the file.
            EXPECT_EQ(std::string::npos, r.err.find(P(27))) << r.err;
            EXPECT_EQ(std::string::npos, r.err.find("Line ")) << r.err;
            EXPECT_FALSE(fs::exists(work("RulportI.log")));
        }
    }
    EXPECT_EQ(before, storedInFresh());
}

// The texts as a user reads them: each says what happened, and only that.
TEST_P(RulportTest, MessagesSayWhatHappened) {
    makeRS();
    if (HasFatalFailure()) return;
    const Env texts = {{"QORV_ROOT", QORV_SOURCE_ROOT}};
    auto lines = [](const std::string& text) {
        Strings out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    auto has = [&](const std::string& text, const std::string& line) {
        const Strings all = lines(text);
        return std::find(all.begin(), all.end(), line) != all.end();
    };
    const std::string stopped = "The import did not finish; the reason is reported above";

    // A stored rule met again in a file below 4.1: nothing is compared, so nothing is said to differ.
    const std::string rule = "10004,G,T1,R2,1,0,0,1\n10011,G,T1,R2,B INT= 7,00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
    std::ofstream(work("again.exp"), std::ios::binary) << "R\n10001,4.0\n" << rule;
    ProgramResult again = run({"-i", "again.exp", "-v", "0"}, texts);
    EXPECT_NE(0, again.exitStatus) << again.err;
    EXPECT_TRUE(has(again.err, "The rule exists already: it was not replaced")) << again.err;
    EXPECT_EQ(std::string::npos, again.err.find("differs")) << again.err;
    EXPECT_FALSE(has(again.err, stopped)) << again.err;

    // An empty input: message 84 alone, for the import and the inventory.
    std::ofstream(work("empty.exp")).close();
    for (const char* runLetter : {"-i", "-t"}) {
        const ProgramResult r = run({runLetter, "empty.exp", "-o", "-v", "0"}, texts);
        EXPECT_EQ(27, r.exitStatus) << r.err;
        EXPECT_EQ("The file \"empty.exp\" is empty: it holds no rules export\n", r.err) << runLetter;
    }

    // Every item stored, then the trace file not written to its end: that is said, not an early stop.
    ASSERT_EQ(0, run({"-e", "g.exp", "-a", "G", "-v", "0"}).exitStatus);
    std::string fresh = freshConf();
    ProgramResult r = run({"-i", "g.exp", "-o", "-h", "/dev/full", "-v", "0"}, texts, fresh);
    EXPECT_EQ(27, r.exitStatus) << r.err;
    EXPECT_TRUE(has(r.err, "The trace file /dev/full could not be written to its end: No space left on device")) << r.err;
    EXPECT_FALSE(has(r.err, stopped)) << r.err;
    ASSERT_EQ(0, run({"-e", "back.exp", "-a", "G", "-v", "0"}, {}, fresh).exitStatus);
    EXPECT_EQ(Records(work("g.exp")), Records(work("back.exp")));

    // A stray value names its kind.
    r = run({"-e", "x.exp", "-o", "stray"}, texts);
    EXPECT_EQ(13, r.exitStatus);
    EXPECT_TRUE(has(r.err, "A value that no option letter takes was given (kind 0; kind 0: no letter before it takes "
                           "a value, kind 1: the letter before it has its value already): the run stops"))
        << r.err;
    r = run({"-e", "x.exp", "-s", "zrrmie", "second"}, texts);
    EXPECT_EQ(13, r.exitStatus);
    EXPECT_NE(std::string::npos, r.err.find("(kind 1;")) << r.err;

    // An existing export file is said once, whatever the verbosity.
    for (const char* verbosity : {"0", "3"}) {
        r = run({"-e", "g.exp", "-v", verbosity}, texts);
        EXPECT_EQ(31, r.exitStatus);
        EXPECT_EQ("The export file exists already: give -o to replace it, or name another file\n",
                  r.err.substr(r.err.find("The export file")))
            << r.err;
    }

    // --help: a skipped item is no failure; exit status 60 is for a failed item only.
    r = run({"--help"});
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_TRUE(has(r.out, "  60   an import item failed, and the import read its whole file (whichever item failed)"))
        << r.out;
    // --help: the exit status of an import that stopped at a refused write.
    EXPECT_NE(std::string::npos, r.out.find("at a write or commit the database refused (a full disk, say)")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("on; it is no failure (exit status 0 when nothing failed).")) << r.out;
    // --help: the refused outputs name the password file; an import changes items whatever their rights.
    EXPECT_NE(std::string::npos, r.out.find("sessions.conf, the password file libpq")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("sessions.conf, password file or key")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("an import changes what it imports whatever owners and rights")) << r.out;

    // A session that cannot be made names where the settings came from.
    TempDir bad;
    SessionsConfEntry entry;
    entry.section = "other";
    const std::string conf = qorv::testing::writeSessionsConf(bad.path().string(), {entry});
    r = run({"-e", "y.exp", "-v", "0"}, texts, conf);
    EXPECT_EQ(5, r.exitStatus);
    EXPECT_TRUE(has(r.err, "No session for the configuration entry \"zrrmie\" (configuration: the file \"" + conf +
                               "\" named by QORV_SESSION_CONFIG)"))
        << r.err;
    r = run({"-e", "y.exp", "-v", "0", "-c", conf}, texts, conf);
    EXPECT_TRUE(has(r.err, "No session for the configuration entry \"zrrmie\" (configuration: the file \"" + conf +
                               "\" named with -c)"))
        << r.err;
}

// A target in a folder that takes no new file names the folder, not the file, as the cause. A folder
// of the kernel's sysfs takes none, the superuser's included; an ordinary user is also refused by a
// folder without write permission, whose file stays as it was.
TEST_P(RulportTest, AnExportIntoAFolderThatTakesNoFileNamesTheFolder) {
    makeRS();
    if (HasFatalFailure()) return;
    const Env texts = {{"QORV_ROOT", QORV_SOURCE_ROOT}};
    if (fs::is_directory("/sys/kernel")) {
        const ProgramResult r = run({"-e", "/sys/qorv-rulport-test.exp", "-a", "G", "-v", "0"}, texts);
        EXPECT_EQ(29, r.exitStatus);
        EXPECT_EQ("The file \"/sys/qorv-rulport-test.exp\" cannot be opened for writing: no new file can be made in "
                  "its folder \"/sys/\": Permission denied\n",
                  r.err);
    }
    if (::geteuid() == 0) return;
    fs::create_directory(work("locked"));
    std::ofstream(work("locked/g.exp")) << "old\n";
    fs::permissions(work("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    const ProgramResult r = run({"-e", "locked/g.exp", "-o", "-a", "G", "-v", "0"}, texts);
    fs::permissions(work("locked"), fs::perms::owner_all);
    EXPECT_EQ(29, r.exitStatus);
    EXPECT_EQ("The file \"locked/g.exp\" cannot be opened for writing: no new file can be made in its folder "
              "\"locked/\": Permission denied\n",
              r.err);
    EXPECT_EQ("old\n", readWholeFile(work("locked/g.exp")));
}

// A refused command line, input or export target ends the run before any database is opened.
TEST_P(RulportTest, RefusalsBeforeTheRunOpenNoDatabase) {
    TempDir elsewhere;
    SessionsConfEntry fresh;
    fresh.section = "zrrmie";
    fresh.driver = "sqlite";
    fresh.database = elsewhere.file("fresh.sqlite");
    fresh.create = true;
    const std::string conf = qorv::testing::writeSessionsConf(elsewhere.path().string(), {fresh});
    fs::create_directories(work("adir"));
    // A file of header lines alone is refused as an input (27) before the outputs are tried.
    std::ofstream(work("old.exp")) << "# kept\nR\n";
    const struct {
        Strings args;
        int status;
    } cases[] = {
        {{"-i", "missing.exp", "-o"}, 7}, {{"-t", "missing.exp"}, 7}, {{"-u", "missing.exp"}, 7},
        {{"-i", "adir", "-o"}, 7},        {{"-e", "old.exp"}, 31},    {{"-v", "0"}, 6},
        {{"-i", "old.exp", "-o", "-h", work("missing") + "/t.log"}, 29},
        {{"-e", "new.exp", "-f", work("missing") + "/e.err"}, 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProgramResult r = run(c.args, {}, conf);
        EXPECT_EQ(c.status, r.exitStatus) << r.err;
        EXPECT_FALSE(fs::exists(fresh.database));
    }
    EXPECT_EQ("# kept\nR\n", readWholeFile(work("old.exp")));
    EXPECT_FALSE(fs::exists(work("new.exp")));
}

// Error records, trace and conflict report are opened before the run; one the run created and left
// empty is removed, one that was there before stays.
TEST_P(RulportTest, OutputsTheRunLeftEmptyAreRemoved) {
    makeRS();
    if (HasFatalFailure()) return;
    ProgramResult r = run({"-e", "g.exp", "-a", "G", "-h", "-v", "0"});
    ASSERT_EQ(0, r.exitStatus) << r.err;
    for (const char* name : {"Rulport.err", "RulportT.log"}) EXPECT_FALSE(fs::exists(work(name))) << name;
    EXPECT_TRUE(fs::exists(work("Rulport.log")));

    // An import that traces keeps the trace it wrote; the unused conflict report goes.
    const std::string fresh = freshConf();
    ASSERT_FALSE(fresh.empty());
    r = run({"-i", "g.exp", "-o", "-h", "-v", "0"}, {}, fresh);
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_NE("", readWholeFile(work("RulportT.log")));
    for (const char* name : {"Rulport.err", "RulportC.log"}) EXPECT_FALSE(fs::exists(work(name))) << name;
    fs::remove(work("RulportT.log"));

    // Files that existed before the run are the user's: emptied, never removed.
    for (const char* name : {"Rulport.err", "RulportT.log"}) std::ofstream(work(name)) << "old\n";
    r = run({"-e", "g2.exp", "-a", "G", "-h", "-v", "0"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    for (const char* name : {"Rulport.err", "RulportT.log"}) {
        EXPECT_TRUE(fs::exists(work(name))) << name;
        EXPECT_EQ("", readWholeFile(work(name))) << name;
    }

    // A failed export removes what it left empty too.
    fs::remove(work("Rulport.err"));
    fs::remove(work("RulportT.log"));
    r = run({"-e", "h.exp", "-a", "H", "-h", "-v", "0"});
    EXPECT_EQ(46, r.exitStatus) << r.err;
    for (const char* name : {"Rulport.err", "RulportT.log", "h.exp"}) EXPECT_FALSE(fs::exists(work(name))) << name;
}

TEST_P(RulportTest, InteractiveImportWithClosedInputSkips) {
    makeRS();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, run({"-e", "g.exp", "-a", "G", "-v", "0"}).exitStatus);
    const std::string fresh = freshConf();
    {
        std::unique_ptr<ZRSesDBBase> s = freshDatabase().openSession();
        ZRRMgrSet other(s.get());
        ASSERT_EQ(1, qorv::testing::makeMessageType(other, "G", "T1", {{"R1", "Z INT= 9"}})) << other.GetErrorNo();
    }
    const ProgramResult r = run({"-i", "g.exp", "-v", "0"}, {}, fresh);
    // The run ends, and the dialogue's end of input skipped the rule.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0, r.signal) << r.err << r.out;
    // A skipped rule is left as stored; nothing failed, so the run finishes cleanly.
    EXPECT_EQ(std::string::npos, r.err.find(P(60))) << r.err;
    EXPECT_EQ(0, r.exitStatus) << r.err << r.out;
    ASSERT_GE(r.out.size(), P(78).size());
    EXPECT_EQ(P(78), r.out.substr(r.out.size() - P(78).size()));
    ASSERT_EQ(0, run({"-e", "r1.exp", "-a", "G", "-m", "T1", "-r", "R1", "-v", "0"}, {}, fresh).exitStatus);
    EXPECT_NE(std::string::npos, readWholeFile(work("r1.exp")).find("Z INT= 9"));
}

TEST_P(RulportTest, ProtectedImportStaysInMemory) {
    makeRS();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, run({"-e", "g.exp", "-a", "G", "-v", "0"}).exitStatus);
    {
        qorv::testing::ScopedEnv keyFile("QORV_EXPORT_KEY_FILE", key("export.key"));
        std::ifstream in(work("g.exp"), std::ios::binary);
        std::ofstream out(work("p.exp"), std::ios::binary);
        ASSERT_EQ(1, ZREncrypt(in, out));
    }
    const std::string plain = Records(work("g.exp"));
    fs::rename(work("g.exp"), m_keep.file("g.exp"));
    TempDir tmp;
    const Env tmpEnv = {{"TMPDIR", tmp.path().string()}};

    // Another key: nothing imported, nothing written but the log.
    std::string fresh = freshConf();
    const std::string before = dumpFresh();
    const std::vector<std::string> filesBefore = Files(workDir());
    Env wrongKey = tmpEnv;
    wrongKey.push_back({"QORV_EXPORT_KEY_FILE", key("other.key")});
    ProgramResult r = run({"-i", "p.exp", "-o", "-v", "0"}, wrongKey, fresh);
    EXPECT_EQ(36, r.exitStatus) << r.err;
    EXPECT_EQ(P(36, {"p.exp"}), r.err.substr(r.err.size() - P(36, {"p.exp"}).size())) << r.err;
    EXPECT_EQ(before, dumpFresh());
    std::vector<std::string> filesAfter = Files(workDir());
    std::vector<std::string> expected = filesBefore;
    for (const char* f : {"Rulport.log", "QORVMessageLog.nml"}) {
        if (std::find(expected.begin(), expected.end(), f) == expected.end()) expected.push_back(f);
    }
    std::sort(expected.begin(), expected.end());
    filesAfter.erase(std::remove(filesAfter.begin(), filesAfter.end(), "QORVMessageLog.nml"), filesAfter.end());
    expected.erase(std::remove(expected.begin(), expected.end(), "QORVMessageLog.nml"), expected.end());
    EXPECT_EQ(expected, filesAfter);

    r = run({"-i", "p.exp", "-o", "-v", "0"}, tmpEnv, fresh);
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_TRUE(Files(tmp.path()).empty());
    std::istringstream lines(plain);
    std::string line;
    std::vector<std::string> plainLines;
    while (std::getline(lines, line)) {
        if (line.size() > 8) plainLines.push_back(line);
    }
    for (const std::string& name : Files(workDir())) {
        const std::string text = readWholeFile(work(name));
        for (const std::string& l : plainLines) EXPECT_EQ(std::string::npos, text.find(l)) << name << ": " << l;
        EXPECT_EQ(std::string::npos, text.find(kKey)) << name;
    }
    EXPECT_EQ(std::string::npos, r.out.find(kKey));
    EXPECT_EQ(std::string::npos, r.err.find(kKey));
    ASSERT_EQ(0, run({"-e", "back.exp", "-a", "G", "-v", "0"}, {}, fresh).exitStatus);
    EXPECT_EQ(plain, Records(work("back.exp")));
}

TEST_P(RulportTest, AnExportReplacesOnlyARegularFileAndOnlyWhenItSucceeded) {
    makeRS();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, run({"-e", "keep.exp", "-a", "G", "-v", "0"}).exitStatus);
    const std::string kept = readWholeFile(work("keep.exp"));
    ASSERT_GT(kept.size(), 1000u);
    fs::create_directory(work("emptydir"));
    ASSERT_EQ(0, ::mkfifo(work("pipe").c_str(), 0600));
    const std::vector<std::string> before = Files(workDir());

    // A failed export: the old file as it was, no new file, no temporary left.
    ProgramResult r = run({"-e", "keep.exp", "-o", "-a", "NOGRP", "-v", "0"});
    EXPECT_EQ(11, r.exitStatus) << r.err;
    EXPECT_EQ(kept, readWholeFile(work("keep.exp")));
    r = run({"-e", "new.exp", "-a", "NOGRP", "-v", "0"});
    EXPECT_EQ(11, r.exitStatus) << r.err;
    EXPECT_FALSE(fs::exists(work("new.exp")));

    // What is no regular file is refused by name and stays.
    const struct {
        const char* name;
        const char* kind;
    } others[] = {{"emptydir", "a directory, not a regular file"}, {"pipe", "a pipe, not a regular file"}};
    for (const auto& other : others) {
        r = run({"-e", other.name, "-o", "-a", "G", "-v", "0"});
        EXPECT_EQ(29, r.exitStatus) << other.name << r.err;
        EXPECT_EQ(P(29, {other.name, other.kind}), r.err);
        EXPECT_EQ(Banner(), r.out);
    }
    EXPECT_TRUE(fs::is_directory(work("emptydir")));
    EXPECT_TRUE(fs::is_fifo(work("pipe")));

    // The run's own logs aside (the message log is made by its first record).
    const auto withoutLogs = [](std::vector<std::string> files) {
        for (const char* log : {"Rulport.err", "QORVMessageLog.nml"})
            files.erase(std::remove(files.begin(), files.end(), log), files.end());
        return files;
    };
    EXPECT_EQ(withoutLogs(before), withoutLogs(Files(workDir())));

    // A successful export with -o replaces the regular file.
    r = run({"-e", "keep.exp", "-o", "-a", "G", "-m", "T2", "-v", "0"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_NE(kept, readWholeFile(work("keep.exp")));
    EXPECT_NE(std::string::npos, Records(work("keep.exp")).find("R3"));
    EXPECT_EQ(std::string::npos, Records(work("keep.exp")).find("R1"));
}

TEST_P(RulportTest, AnExportNeverReplacesADevice) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making a device node with mknod needs root; this run is not root";
    }
    makeRS();
    if (HasFatalFailure()) return;
    // The null device's numbers: whatever went wrong, nothing could be written anywhere.
    ASSERT_EQ(0, ::mknod(work("mynull").c_str(), S_IFCHR | 0666, makedev(1, 3))) << std::strerror(errno);
    const ProgramResult r = run({"-e", "mynull", "-o", "-a", "G", "-v", "0"});
    EXPECT_EQ(29, r.exitStatus) << r.err;
    EXPECT_EQ(P(29, {"mynull", "a character device, not a regular file"}), r.err);
    struct stat st {};
    ASSERT_EQ(0, ::lstat(work("mynull").c_str(), &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(makedev(1, 3), st.st_rdev);
}

TEST_P(RulportTest, AnOutputThatCannotBeOpenedEndsTheRunBeforeAnythingElse) {
    makeRS();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, run({"-e", "new.exp", "-a", "G", "-v", "0"}).exitStatus);
    const std::string fresh = freshConf();
    ASSERT_FALSE(fresh.empty());
    const std::string before = dumpFresh();
    const std::string nowhere = work("missing") + "/file.log";
    const std::string noSuch = "No such file or directory";
    fs::create_directory(work("adir"));
    const struct {
        Strings args;
        std::string file;
        std::string reason;
    } cases[] = {
        // Report conflicts only: nothing may be stored, and without its report nothing may run.
        {{"-i", "new.exp", "-I", nowhere}, nowhere, noSuch},
        {{"-i", "new.exp", "-o", "-h", nowhere}, nowhere, noSuch},
        {{"-i", "new.exp", "-o", "-h", "adir"}, "adir", "Is a directory"},
        {{"-i", "new.exp", "-o", "-f", nowhere}, nowhere, noSuch},
        {{"-e", "other.exp", "-a", "G", "-h", nowhere}, nowhere, noSuch},
    };
    for (const auto& c : cases) {
        Strings args = c.args;
        args.insert(args.end(), {"-v", "0"});
        const ProgramResult r = run(args, {}, fresh);
        EXPECT_EQ(29, r.exitStatus) << c.file << r.err;
        EXPECT_EQ(P(29, {c.file, c.reason}), r.err);
        EXPECT_EQ(Banner(), r.out);
        // Counters included: not one id was drawn.
        EXPECT_EQ(before, dumpFresh());
        EXPECT_FALSE(fs::exists(work("missing")));
        EXPECT_FALSE(fs::exists(work("other.exp")));
    }
}

TEST_P(RulportTest, ACutFileAndAnUnknownRecordFailTheRun) {
    makeRS();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, run({"-e", "g.exp", "-a", "G", "-m", "T1", "-w", "40", "-v", "0"}).exitStatus);
    const std::string whole = readWholeFile(work("g.exp"));
    // Cut right after a continued line.
    const size_t cut = whole.rfind("\\\n");
    ASSERT_NE(std::string::npos, cut) << whole;
    std::ofstream(work("cut.exp"), std::ios::binary) << whole.substr(0, cut + 2);

    std::string fresh = freshConf();
    ProgramResult r = run({"-i", "cut.exp", "-o", "-v", "0"}, {}, fresh);
    EXPECT_EQ(27, r.exitStatus) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(P(60))) << r.err;
    EXPECT_EQ(P(27), r.err.substr(r.err.size() - P(27).size())) << r.err;
    EXPECT_EQ(P(77), r.out.substr(r.out.size() - P(77).size())) << r.out;

    // An unknown record: the items around it are stored, and the run says part of it was not.
    std::string text = whole;
    text.insert(text.find("\n10003,") + 1, "10099,x\n");
    std::ofstream(work("unknown.exp"), std::ios::binary) << text;
    fresh = freshConf();
    r = run({"-i", "unknown.exp", "-o", "-v", "0"}, {}, fresh);
    EXPECT_EQ(60, r.exitStatus) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(P(60) + P(73))) << r.err;
    EXPECT_EQ(P(77), r.out.substr(r.out.size() - P(77).size())) << r.out;
    ASSERT_EQ(0, run({"-e", "back.exp", "-a", "G", "-m", "T1", "-w", "40", "-v", "0"}, {}, fresh).exitStatus);
    EXPECT_EQ(Records(work("g.exp")), Records(work("back.exp")));
}

// Bad files as they arrive from other machines: each is refused where it is damaged, named with its line
// and why, and what came before it is stored (with -T 0, nothing). A file cut inside its last line is
// damaged, never taken whole; a last comment line without its line end is read. Damage in a record's
// first field never costs the whole item before it; damage in a part of an item leaves the item
// unstored and named, none of its records in the error-record file. The inventory and the list name the
// same line.
TEST_P(RulportTest, BadFilesAreRefusedWhereTheyAreDamaged) {
    const std::string head = "R\n10001,5.6\n10000,UTF-8\n10002,G\n10003,G,T,VELDRA_FORMATTER\n";
    std::string rules;  // R00 to R19, R12's record on line 18
    for (int i = 0; i < 20; ++i) rules += "10004,G,T,R" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ",1,0,0,1\n";
    const std::string whole = head + rules;
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    // The text put before R13's record, which then stands on line 20.
    const auto beforeR13 = [&](const std::string& text) { return replaced(whole, "10004,G,T,R13,", text + "10004,G,T,R13,"); };
    // The text put before the message type's record, on line 5, where no item is being read.
    const auto beforeType = [&](const std::string& text) { return replaced(whole, "10003,G,T,", text + "10003,G,T,"); };
    const std::string subscription = "10007,G,T,,S1,c,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n"
                                     "10008,G,T,,S1,putqueue,1\n10009,G,T,,S1,putqueue,1,QUE_NAME,1,ORDERS.REVIEW\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : whole) utf16 += std::string(1, c) + std::string(1, '\0');
    const std::string nul = "a NUL byte, which no export file holds (a file in UTF-16 or UTF-32 is full of them)";
    const std::string cut = "a last line without its line end: the copy was cut";
    const std::string errorHead = "R\n10001,5.6\n10000,UTF-8\n";
    const std::string notStored = ", of which that line is a part, is not stored: it is not whole, so none of its "
                                  "records is in the error-record file\n";
    const std::string r12 = "The rule G / T / R12" + notStored;
    struct Case {
        std::string what;
        std::string bytes;
        std::vector<const char*> intervals;
        int status;
        int rules;                  // stored, but with -T 0
        int subscriptions;          // stored, but with -T 0
        std::string said;           // the report, from the error line on
        bool inventory;             // the inventory names the line too
        bool list = false;          // and so does the list
        std::optional<std::string> errorRecords = std::nullopt;  // the error-record file, where it is told
    };
    std::vector<Case> cases = {
        {"a NUL byte in a name", replaced(whole, "R12,", std::string("R\0" "12,", 5)), {"", "1", "5", "0"}, 27, 12, 0,
         "Record 10004: error -2643: Error reading import file\nLine 18: " + nul +
             "\n" + P(60) + P(63) + "The import stopped at line 18: the file was not read from line 18 on\n", true, true},
        // A line whose code cannot be read is not known to begin another item: the one before it is not
        // known whole.
        {"a NUL byte at a line's start", beforeR13(std::string("\0", 1)), {"", "1", "5", "0"}, 27, 12, 0,
         "Record 10004: error -2643: Error reading import file\nLine 19: " + nul + "\n" + r12 + P(60) + P(63) +
             "The import stopped at line 19: the file was not read from line 19 on\n", true, true, ""},
        {"a NUL byte inside a code", replaced(whole, "10004,G,T,R13,", std::string("100\0" "04,G,T,R13,", 15)), {"1", "0"},
         27, 12, 0, "Record 10004: error -2643: Error reading import file\nLine 19: " + nul + "\n" + r12 + P(60) + P(63) +
             "The import stopped at line 19: the file was not read from line 19 on\n", true, true, ""},
        {"a NUL byte in a part of the rule before", beforeR13(std::string("10010,G,T,R12,us\0" "er,Write,Yes\n", 30)),
         {"1", "0"}, 27, 12, 0,
         "Record 10004: error -2643: Error reading import file\nLine 19: " + nul +
             "\nThe rule G / T / R12, of which that line is a part, is not stored: it is not whole, so none of its "
             "records is in the error-record file\n" + P(60) + P(63) +
             "The import stopped at line 19: the file was not read from line 19 on\n", true, true,
         ""},
        {"binary junk with a NUL byte", replaced(whole, "R12,", std::string("R\x01\x02\xFF\0\x80" "12,", 9)), {"1"}, 27, 12, 0,
         "Line 18: " + nul + "\n", false},
        {"binary junk that is no text of the file's encoding", beforeR13("\x01\xFF\x80junk\n"), {"1", "0"}, 27, 12, 0,
         "Record 10004: error -2654: Decoding failure\nLine 19, field 1: the bytes \"\\xFF\\x80\" are no character of "
         "UTF-8\n" + r12 + P(60) + P(63) + "The import stopped at line 19: the file was not read from line 19 on\n", true,
         false, ""},
        {"binary junk that is no text of the file's encoding, nothing being read", head + "\x01\xFF\x80junk\n" + rules,
         {"1", "0"}, 27, 0, 0,
         "Record 0: error -2654: Decoding failure\nLine 6, field 1: the bytes \"\\xFF\\x80\" are no character of UTF-8\n" +
             P(60) + P(74) + "The import stopped at line 6: the file was not read from line 7 on\n", true, false,
         errorHead + "\x01\xFF\x80junk\n"},
        // A line of an unknown kind between items is left out, and the import goes on.
        {"binary junk", beforeType("\x01\x02junk\n"), {"1", "5"}, 60, 20, 0,
         "Record 0: error -2645: Invalid import / export type 0\nLine 5: the record is of an unknown kind: its first "
         "field is \"\\x01\\x02junk\"\n" + P(60) + P(73), false, false, ""},
        {"a record of an unknown code", beforeType("10099,x\n"), {"", "1"}, 60, 20, 0,
         "Record 0: error -2645: Invalid import / export type 10099\nLine 5: the record is of an unknown kind: its first "
         "field is \"10099\"\n" + P(60) + P(73), false, false, ""},
        {"a record of an unknown code in a file stored whole", beforeType("10099,x\n"), {"0"}, 27, 0, 0,
         "Record 0: error -2645: Invalid import / export type 10099\nLine 5: the record is of an unknown kind: its first "
         "field is \"10099\"\n" + P(60) + P(73) + "The import stopped at line 5: the file was not read from line 6 on\n",
         false},
        // After a rule's record it may be a damaged part of that rule: the rule is not known whole.
        {"binary junk after a rule", beforeR13("\x01\x02junk\n"), {"1", "0"}, 27, 12, 0,
         "Record 10004: error -2645: Invalid import / export type 0\nLine 19: the record is of an unknown kind: its first "
         "field is \"\\x01\\x02junk\"\n" + r12 + P(60) + P(63) +
             "The import stopped at line 19: the file was not read from line 19 on\n",
         false, false, ""},
        {"a record of an unknown code after a rule", beforeR13("10099,x\n"), {"", "5", "0"}, 27, 12, 0,
         "Record 10004: error -2645: Invalid import / export type 10099\nLine 19: the record is of an unknown kind: its "
         "first field is \"10099\"\n" + r12 + P(60) + P(63) +
             "The import stopped at line 19: the file was not read from line 19 on\n",
         false, false, ""},
        {"a code with more after its digits", replaced(whole, "10004,G,T,R13,", "10004x,G,T,R13,"), {"1", "0"}, 27, 12, 0,
         "Record 10004: error -2654: Decoding failure\nLine 19, field 1: \"10004x\" is no record code\n" + r12 + P(60) +
             P(63) + "The import stopped at line 19: the file was not read from line 19 on\n", true, true, ""},
        {"a code with more after its digits, nothing being read", replaced(whole, "10002,G", "10002x,G"), {"1", "0"}, 27,
         0, 0,
         "Record 0: error -2654: Decoding failure\nLine 4, field 1: \"10002x\" is no record code\n" + P(60) + P(74) +
             "The import stopped at line 4: the file was not read from line 5 on\n", true, true,
         errorHead + "10002x,G\n"},
        {"a number with more after its digits", replaced(whole, "R12,1,", "R12,1x,"), {"1", "0"}, 27, 12, 0,
         "Record 10004: error -2654: Decoding failure\nLine 18, field 5 (argument count): \"1x\" is no whole number\n" + P(60) +
             P(63) + "The import stopped at line 18: the file was not read from line 19 on\n", true, true,
         errorHead + "10004,G,T,R12,1x,0,0,1\n"},
        // Any version text whose first two characters are "5." is read; other versions are not.
        {"a version with more after its number", replaced(whole, "10001,5.6", "10001,5.6x"), {"1"}, 0, 20, 0, "", false},
        {"a version of three numbers", replaced(whole, "10001,5.6", "10001,5.6.1"), {"1"}, 0, 20, 0, "", false},
        {"a version followed by a blank", replaced(whole, "10001,5.6", "10001,5.6 "), {"1"}, 0, 20, 0, "", false},
        // Other versions are refused as not read, where they stand, whatever their text.
        {"a version of before 5 with more after its number", replaced(whole, "10001,5.6", "10001,4.1x"), {"1"}, 27, 0, 0,
         "Record 10001: error -2710: Unsupported version of import file 4.1x\nLine 2, field 2 (version): \"4.1x\" is no "
         "version number\n",
         true},
        {"a version that begins with a blank", replaced(whole, "10001,5.6", "10001, 5.6"), {"1"}, 27, 0, 0,
         "Record 10001: error -2710: Unsupported version of import file  5.6\nLine 2, field 2 (version): \" 5.6\" is no "
         "version number\n",
         true},
        {"a version that is no number", replaced(whole, "10001,5.6", "10001,abc"), {"1"}, 27, 0, 0,
         "Record 10001: error -2710: Unsupported version of import file abc\nLine 2, field 2 (version): \"abc\" is no "
         "version number\n",
         true},
        {"an empty version", replaced(whole, "10001,5.6", "10001,"), {"1"}, 27, 0, 0,
         "Record 10001: error -2710: Unsupported version of import file \nLine 2, field 2 (version): \"\" is no version "
         "number\n",
         true},
        // A version no file is read in, in the form of one that is, is said as such too.
        {"a version of one number", replaced(whole, "10001,5.6", "10001,5"), {"1"}, 27, 0, 0,
         "Record 10001: error -2710: Unsupported version of import file 5\nLine 2, field 2 (version): \"5\" is a version "
         "no file is read in (the versions read are 2.3, 3.0, 3.1, 3.2, 4.0, 4.1 and every one beginning with \"5.\")\n",
         true, true},
        {"a version after the last read", replaced(whole, "10001,5.6", "10001,6.0"), {"1"}, 27, 0, 0,
         "Record 10001: error -2710: Unsupported version of import file 6.0\nLine 2, field 2 (version): \"6.0\" is a "
         "version no file is read in (the versions read are 2.3, 3.0, 3.1, 3.2, 4.0, 4.1 and every one beginning with "
         "\"5.\")\n",
         true, true},
        {"cut inside the last line", head + subscription.substr(0, subscription.size() - 4), {"1", "0"}, 27, 0, 0,
         "Record 10007: error -2654: Decoding failure\nLine 8: " + cut +
             "\nThe subscription G / T / S1, of which that line is a part, is not stored: it is not whole, so none "
             "of its records is in the error-record file\n" + P(60) + P(66) +
             "The import stopped at line 8, the last of the file\n", true, true,
         ""},
        {"cut inside the last rule", whole.substr(0, whole.size() - 3), {"1"}, 27, 19, 0,
         "Line 25: " + cut + "\n", true, true},
        {"cut inside the code of the last line", whole + "100", {"1", "0"}, 27, 19, 0,
         "Record 10004: error -2654: Decoding failure\nLine 26: " + cut + "\nThe rule G / T / R19" + notStored + P(60) +
             P(63) + "The import stopped at line 26, the last of the file\n", true, true, ""},
        {"a last line of a blank without its line end", whole + " ", {"1"}, 27, 19, 0,
         "Record 10004: error -2654: Decoding failure\nLine 26: " + cut + "\nThe rule G / T / R19" + notStored + P(60) +
             P(63) + "The import stopped at line 26, the last of the file\n", true, true, ""},
        {"cut after a continued line", head + rules + "10004,G,T,R2\\\n", {"1"}, 27, 20, 0,
         "Line 26: a record continued past the end of the file: the copy was cut\n", true, true},
        {"a file in UTF-16", utf16, {"1"}, 27, 0, 0, "Record 0: error -2643: Error reading import file\nLine 1: " + nul + "\n",
         true, true},
        {"a file in UTF-16 without its byte order mark", utf16.substr(2), {"1"}, 27, 0, 0,
         "Record 0: error -2643: Error reading import file\nLine 1: " + nul + "\n", true, true},
        {"a line over the largest record", replaced(whole, "R12,", "R" + std::string(1024 * 1024, 'x') + "12,"), {"1"}, 27,
         12, 0, "Line 18: a record longer than 1048576 bytes\n", true, true},
        {"an unknown encoding", replaced(whole, "UTF-8", "KLINGON-8"), {"1"}, 27, 0, 0,
         "Record 10000: error -2654: Decoding failure\nLine 3, field 2 (encoding name): no character encoding of this "
         "name is known\n", false},
        {"an action of no subscription read", head + rules + "10008,G,T,,S9,putqueue,1\n", {"1"}, 60, 20, 0,
         "Record 10008: error -2612: Invalid subscription parameters\nLine 26: no record of subscription G / T / S9 "
         "comes before it, so the record belongs to no subscription\n" + P(60) + P(70), false, false,
         errorHead + "10008,G,T,,S9,putqueue,1\n"},
        {"a damaged rule after a rule's link", head + subscription + rules + "10013,G,T,R19,S1\n10004,G,T,R\\q20,1,0,0,1\n",
         {"1"}, 27, 20, 1, "Line 30, field 4 (rule): \"\\q20\" begins no escape \\xHH\n", true},
        {"the whole file", whole + subscription, {"1"}, 0, 20, 1, "", false},
        {"a last comment line without its line end", whole + subscription + "# end", {"1", "0"}, 0, 20, 1, "", false},
    };
    // Each damage of a part line's code, in a part of a rule (R12, on line 18, the line on 19) and of a
    // subscription (S1, on line 6, the line on 7): the item is not stored, and the items before it are.
    const std::string expression = "10011,G,T,R12,A INT= 1,00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
    const std::string subscriptionHead = subscription.substr(0, subscription.find('\n') + 1);
    const std::string action = "10008,G,T,,S1,putqueue,1\n";
    const std::string option = subscription.substr(subscriptionHead.size() + action.size());
    const std::string right = "10012,G,T,,S1,PUBLIC,Update,DenyAll\n";
    struct PartDamage {
        const char* what;
        std::function<std::string(const std::string&)> apply;
        std::string error;   // the error line's end
        std::string detail;  // after "Line N"; CODE stands for the line's code
        bool cut;
        const char* encoding = "UTF-8";  // the file's
    };
    const auto withCode = [](const char* code) {
        return [code](const std::string& line) { return code + line.substr(5); };
    };
    const std::string readError = "error -2643: Error reading import file\n";
    const std::string decodeError = "error -2654: Decoding failure\n";
    const PartDamage partDamages[] = {
        {"a NUL byte as its first", [](const std::string& l) { return std::string(1, '\0') + l; }, readError, ": " + nul, false},
        {"a NUL byte inside its code", [](const std::string& l) { return l.substr(0, 3) + '\0' + l.substr(4); }, readError,
         ": " + nul, false},
        {"a NUL byte on the comma after its code", [](const std::string& l) { return l.substr(0, 5) + '\0' + l.substr(6); },
         readError, ": " + nul, false},
        {"the code 10011x", withCode("10011x"), decodeError, ", field 1: \"10011x\" is no record code", false},
        {"the code 10008x", withCode("10008x"), decodeError, ", field 1: \"10008x\" is no record code", false},
        {"the code 10010x", withCode("10010x"), decodeError, ", field 1: \"10010x\" is no record code", false},
        {"the code 10013x", withCode("10013x"), decodeError, ", field 1: \"10013x\" is no record code", false},
        {"a last line cut inside its code", [](const std::string& l) { return l.substr(0, 3); }, decodeError, ": " + cut,
         true},
        // A line of an unknown kind may be a part damaged before its code.
        {"a letter before its code", [](const std::string& l) { return "x" + l; }, "error -2645: Invalid import / export type 0\n",
         ": the record is of an unknown kind: its first field is \"xCODE\"", false},
        {"a 0xFF byte before its code", [](const std::string& l) { return "\xFF" + l; },
         "error -2645: Invalid import / export type 0\n", ": the record is of an unknown kind: its first field is \"\\xFFCODE\"",
         false, "ISO-8859-1"},
        {"an unknown code for its own", [](const std::string& l) { return "10006" + l.substr(5); },
         "error -2645: Invalid import / export type 10006\n", ": the record is of an unknown kind: its first field is \"10006\"",
         false},
    };
    // A broken escape in a part of a rule (R12, the line on 19) or of a subscription (S1, on line 6): the
    // item is not known whole, so it is named and not stored, and none of its records is kept.
    const auto brokenEscape = [&](const std::string& what, const std::string& bytes, int line, const std::string& field,
                                  const std::string& shown, const std::string& item, int rulesStored) {
        const bool rule = item == "R12";
        cases.push_back({"a broken escape in " + what, bytes, {"1", "5", "0"}, 27, rulesStored, 0,
                         "Record " + std::string(rule ? "10004" : "10007") + ": error -2654: Decoding failure\nLine " +
                             std::to_string(line) + ", field " + field + ": \"" + shown +
                             "\" begins no escape \\xHH\nThe " + (rule ? "rule" : "subscription") + " G / T / " +
                             item + notStored + P(60) + P(rule ? 63 : 66) + "The import stopped at line " +
                             std::to_string(line) + ": the file was not read from line " + std::to_string(line) +
                             " on\n",
                         true, true, ""});
    };
    brokenEscape("a rule's expression",
                 beforeR13("10011,G,T,R12,A INT= \\q1,00-00-00 00:00:00.000,00-00-00 00:00:00.000\n"), 19,
                 "5 (expression)", "\\q1", "R12", 12);
    brokenEscape("a rule's owner", beforeR13("10010,G,T,R12,X\\q,Owner,Granted\n"), 19, "5 (participant)", "\\q", "R12",
                 12);
    brokenEscape("a rule's link", beforeR13("10013,G,T,R12,S\\q1\n"), 19, "5 (subscription)", "\\q1", "R12", 12);
    brokenEscape("a subscription's action", head + subscriptionHead + "10008,G,T,,S1,put\\queue,1\n" + option + rules,
                 7, "6 (action)", "\\que", "S1", 0);
    brokenEscape("a subscription's option",
                 head + subscriptionHead + action + "10009,G,T,,S1,putqueue,1,QUE_NAME,1,Q\\q\n" + rules, 8,
                 "10 (option value)", "\\q", "S1", 0);
    brokenEscape("a subscription's first right", head + subscription + "10012,G,T,,S1,PUBLIC\\q,Update,DenyAll\n" + rules,
                 9, "6 (participant)", "\\q", "S1", 0);
    brokenEscape("a subscription's later right",
                 head + subscription + right + "10012,G,T,,S1,PUBLIC\\q,Update,DenyAll\n" + rules, 10, "6 (participant)",
                 "\\q", "S1", 0);
    const std::string throughR12 = whole.substr(0, whole.find("10004,G,T,R13,"));
    for (const PartDamage& d : partDamages) {
        const auto stop = [&](int line) {
            return "The import stopped at line " + std::to_string(line) +
                   (d.cut ? ", the last of the file\n"
                          : ": the file was not read from line " + std::to_string(line) + " on\n");
        };
        const auto encoded = [&](std::string text) { return replaced(text, "UTF-8", d.encoding); };
        const auto detail = [&](const char* code) {
            const size_t at = d.detail.find("CODE");
            return at == std::string::npos ? d.detail : replaced(d.detail, "CODE", code);
        };
        // The inventory and the list read a line of an unknown kind as no record.
        const bool unknown = d.error.find("-2645") != std::string::npos;
        const std::string rulePart = d.cut ? throughR12 + d.apply(expression) : beforeR13(d.apply(expression));
        cases.push_back({"a line in a rule's part with " + std::string(d.what) + "", encoded(rulePart), {"1", "5", "0"}, 27,
                         12, 0,
                         "Record 10004: " + d.error + "Line 19" + detail("10011") + "\n" + r12 + P(60) + P(63) + stop(19),
                         !unknown, !unknown, ""});
        const std::string subsPart = head + subscriptionHead + d.apply(action) + (d.cut ? "" : option + rules);
        cases.push_back({"a line in a subscription's part with " + std::string(d.what), encoded(subsPart), {"1", "5", "0"},
                         27, 0, 0,
                         "Record 10007: " + d.error + "Line 7" + detail("10008") + "\nThe subscription G / T / S1" +
                             notStored + P(60) + P(66) + stop(7),
                         !unknown, !unknown, ""});
        // Its rights are its parts too, a later one as the first, up to the next item's first record.
        const std::string subsRight = head + subscription + right + d.apply(right) + (d.cut ? "" : rules);
        cases.push_back({"a line after a subscription's first right with " + std::string(d.what), encoded(subsRight),
                         {"1", "5", "0"}, 27, 0, 0,
                         "Record 10007: " + d.error + "Line 10" + detail("10012") + "\nThe subscription G / T / S1" +
                             notStored + P(60) + P(66) + stop(10),
                         !unknown, !unknown, ""});
    }
    for (const Case& c : cases) {
        std::ofstream(work("bad.exp"), std::ios::binary | std::ios::trunc) << c.bytes;
        for (const char* interval : c.intervals) {
            SCOPED_TRACE(std::string(c.what) + " -T " + interval);
            const std::string fresh = freshConf();
            std::remove(work("Rulport.err").c_str());
            // At -v 1 the progress letters show, and the line they make is ended before the last line.
            const bool letters = std::string(interval) == "1";
            Strings args = {"-i", "bad.exp", "-o", "-v", letters ? "1" : "0"};
            if (*interval != '\0') args.insert(args.end(), {"-T", interval});
            const ProgramResult r = run(args, {}, fresh);
            EXPECT_EQ(c.status, r.exitStatus) << r.err;
            EXPECT_NE(std::string::npos, r.err.find(c.said)) << r.err;
            std::unique_ptr<ZRSesDBBase> s = freshDatabase().openSession();
            const bool none = std::string(interval) == "0" && c.status != 0;
            EXPECT_EQ(none ? 0 : c.rules, qorv::testing::queryInt(*s, "SELECT COUNT(*) FROM ZRR_RULE"));
            EXPECT_EQ(none ? 0 : c.subscriptions, qorv::testing::queryInt(*s, "SELECT COUNT(*) FROM ZRR_SUBN_LIST"));
            if (c.status == 0) {
                EXPECT_EQ(P(78), r.out.substr(r.out.size() - P(78).size())) << r.out;
                continue;
            }
            if (c.status == 27) {
                EXPECT_EQ(P(27), r.err.substr(r.err.size() - P(27).size())) << r.err;
            }
            if (letters) {
                EXPECT_EQ("\n" + P(77), r.out.substr(r.out.size() - P(77).size() - 1)) << r.out;
            }
            // Of a record the reader refused, and of an item it left unfinished, nothing is kept, since
            // what was read of it would read back whole.
            const std::string errors = readWholeFile(work("Rulport.err"));
            if (c.errorRecords) {
                EXPECT_EQ(*c.errorRecords, errors);
            } else if (c.said.find("Line 18: a NUL") != std::string::npos || c.said.find(cut) != std::string::npos) {
                EXPECT_EQ(std::string::npos, errors.find("10004,G,T,R1")) << errors;
                EXPECT_EQ(std::string::npos, errors.find("ORDERS")) << errors;
            }
        }
        for (const char* listing : {"-t", "-u"}) {
            if (!(std::string(listing) == "-t" ? c.inventory : c.list)) continue;
            SCOPED_TRACE(std::string(c.what) + " " + listing);
            const size_t at = c.said.find("Line ");
            const std::string line = c.said.substr(at, c.said.find('\n', at) - at + 1);
            const ProgramResult r = run({listing, "bad.exp", "-v", "0"});
            EXPECT_EQ(1, r.exitStatus) << r.err;
            EXPECT_NE(std::string::npos, r.err.find(line)) << r.err;
            EXPECT_NE(std::string::npos, readWholeFile(work("Rulport.log")).find(line));
            // The inventory, for people, says it too, on a line of its own whatever line it was writing;
            // the list, read by a program, holds only records.
            EXPECT_EQ(std::string(listing) == "-t",
                      readWholeFile(work("RulportI.log")).find("\n" + line) != std::string::npos)
                << readWholeFile(work("RulportI.log"));
        }
    }

    // A file of header lines only, an export cut after its header, holds no rules: refused before any
    // database is read, as an empty one is.
    std::ofstream(work("head.exp"), std::ios::binary | std::ios::trunc) << "# Rules export\n# of G\n\n";
    for (const char* mode : {"-i", "-t"}) {
        const ProgramResult r = run({mode, "head.exp", "-o", "-v", "0"});
        EXPECT_EQ(27, r.exitStatus) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(P(86, {"head.exp"}))) << r.err;
    }
}

// A connector whose rules store cannot be made.
class NoStoreConnector : public RulportConnector {
  public:
    ZRRMVDb* createStore(ZRSesDBBase*, ZRRProperties*) override { return nullptr; }
};

TEST_P(RulportTest, SeamRunWithoutARulesStore) {
    qorv::testing::ScopedEnv conf("QORV_SESSION_CONFIG", sessionsConf());
    qorv::testing::ScopedCwd cwd(workDir());
    std::string program = "Rulport", e = "-e", file = "x.exp", v = "-v", zero = "0";
    char* argv[] = {program.data(), e.data(), file.data(), v.data(), zero.data(), nullptr};
    char* envp[] = {nullptr};
    NoStoreConnector connector;
    int status = 0;
    std::string err;
    {
        Captured captured;
        status = RunRulport(5, argv, envp, connector);
        err = captured.err();
        EXPECT_EQ(Banner(), captured.out());
    }
    EXPECT_EQ(1, status);
    EXPECT_EQ(P(1), err);
    EXPECT_FALSE(fs::exists(work("x.exp")));
}

TEST(RulportProgramTest, HelpAndVersion) {
    TempDir dir;
    for (const char* option : {"--help", "--version"}) {
        ProgramSpec spec;
        spec.path = RULPORT_PATH;
        spec.args = {option};
        spec.cwd = dir.path().string();
        const ProgramResult r = qorv::testing::RunProgram(spec);
        EXPECT_EQ(0, r.exitStatus);
        EXPECT_EQ("", r.err);
        EXPECT_TRUE(Files(dir.path()).empty());
        if (std::string(option) == "--version") {
            EXPECT_EQ(0u, r.out.rfind("Rulport (VELDRA) "));
            continue;
        }
        for (const char* letter : {"-i", "-e", "-c", "-s", "-f", "-a", "-m", "-r", "-S", "-o", "-O", "-g", "-n",
                                   "-I", "-h", "-t", "-u", "-Q", "-q", "-U", "-T", "-P", "-w", "-v", "-V", "-C"}) {
            EXPECT_NE(std::string::npos, r.out.find(std::string("  ") + letter + " ")) << letter;
        }
        for (const char* file : {"Rulport.exp", "Rulport.err", "Rulport.cmd", "Rulport.log", "RulportT.log",
                                 "RulportC.log", "RulportI.log", "QORV_EXPORT_KEY_FILE", "zrrmie"}) {
            EXPECT_NE(std::string::npos, r.out.find(file)) << file;
        }
        for (const char* code : {"0", "1", "3, 4", "5", "6", "7", "8-12, 14, 27, 45-47", "13", "29", "30", "31",
                                 "33", "36", "48", "56", "60", "73", "78", "85"}) {
            EXPECT_NE(std::string::npos, r.out.find(std::string("\n  ") + code + " ")) << code;
        }
    }
}

// A rules file of groups G0 and G1, each with message types T0 and T1 of `rules` rules; the rules use
// the fields F0 to F11, which the database does not know yet. `reversed` writes the rules of each
// message type in the opposite order, so two writers of both files meet the same rows in two orders.
std::string OverlappingRules(int rules, bool reversed) {
    std::string text = "R\n10001,5.6\n10000,ISO-8859-1\n";
    for (int g = 0; g < 2; ++g) {
        const std::string group = "G" + std::to_string(g);
        text += "10002," + group + "\n";
        for (int t = 0; t < 2; ++t) {
            const std::string type = group + ",T" + std::to_string(t);
            text += "10003," + type + ",VELDRA_FORMATTER\n";
            for (int i = 0; i < rules; ++i) {
                const int r = reversed ? rules - 1 - i : i;
                const std::string rule = type + ",R" + std::to_string(r);
                text += "10004," + rule + ",1,0,0,1\n";
                text += "10011," + rule + ",F" + std::to_string((r + g) % 12) + " INT> " + std::to_string(r) +
                        " & F" + std::to_string((r * 5 + t) % 12) + " STRING= 'V" + std::to_string(r % 3) +
                        "',00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
            }
        }
    }
    return text;
}

// The records of a rules export, each whole (its continued lines joined), sorted, one per line.
std::string SortedRecords(const std::string& path) {
    std::string joined;
    for (const char c : Records(path)) {
        if (c == '\n' && !joined.empty() && joined.back() == '\\') {
            joined.pop_back();
            continue;
        }
        joined += c;
    }
    std::istringstream in(joined);
    std::vector<std::string> records;
    for (std::string line; std::getline(in, line);) records.push_back(line);
    std::sort(records.begin(), records.end());
    std::string text;
    for (const std::string& r : records) text += r + "\n";
    return text;
}

std::string RulportTest::SortedExport(const std::string& conf) {
    EXPECT_EQ(0, run({"-e", "all.exp", "-o", "-v", "0"}, {}, conf).exitStatus);
    return SortedRecords(work("all.exp"));
}

// Two imports of the same groups, message types, rules and new field names at the same moment, in two
// orders, in each mode: each creates what the other may have created first, takes shared rows (field
// instances, reference counts) the other takes too, and with -O removes a message type, its counters
// and its rules between the other's transactions, when the other has already stored rules under it.
// Neither fails an item nor stops: the database ends as one import of the file leaves it, with no row
// under a parent that is gone and one grant per rule. Repeated a fixed number of times to meet the
// race. On SQLite the file's one write lock makes the second writer wait a bounded time, which a whole
// import in one transaction may outlast: there the pairs meet transaction by transaction only.
TEST_P(RulportTest, TwoImportsThatMeetLeaveTheDatabaseAsOneAlone) {
    const bool sqlite = GetParam() != qorv::testing::Backend::PostgreSQL;
    const std::string forward = OverlappingRules(12, false);
    const std::string backward = OverlappingRules(12, true);
    // What one import alone stores.
    std::string fresh = freshConf();
    ASSERT_FALSE(fresh.empty());
    std::ofstream(work("one.exp"), std::ios::binary) << forward;
    ASSERT_EQ(0, run({"-i", "one.exp", "-o", "-v", "0"}, {}, fresh).exitStatus);
    // The ids each writer drew differ, and so does the order of rules they give: the definitions are
    // compared as the export's records, in name order.
    const std::string alone = SortedExport(fresh);
    ASSERT_NE(std::string::npos, alone.find("10004,G1,T1,R11,")) << alone;

    struct Mode {
        // The conflict option, if any, and the interval.
        std::vector<std::string> options;
        // Rounds on PostgreSQL; on SQLite one, where the pair meets at all.
        int rounds;
        bool onSQLite;
    };
    const std::vector<Mode> modes = {
        {{"-o", "-T", "5"}, 2, false}, {{"-o", "-T", "0"}, 2, false}, {{"-o", "-T", "1"}, 2, true},
        {{"-O", "-T", "1"}, 2, true},  {{"-O", "-T", "5"}, 2, true},  {{"-O", "-T", "0"}, 1, false},
        {{"-T", "1"}, 1, true},        {{"-T", "0"}, 1, false},
    };
    for (const Mode& mode : modes) {
        if (sqlite && !mode.onSQLite) continue;
        std::string shown;
        for (const std::string& o : mode.options) shown += o + " ";
        for (int round = 0; round < (sqlite ? 1 : mode.rounds); ++round) {
            SCOPED_TRACE(shown + "round " + std::to_string(round));
            fresh = freshConf();
            ASSERT_FALSE(fresh.empty());
            TempDir first, second;
            std::ofstream(first.file("a.exp"), std::ios::binary) << forward;
            std::ofstream(second.file("a.exp"), std::ios::binary) << backward;
            auto spec = [&](const TempDir& dir) {
                ProgramSpec s;
                s.path = RULPORT_PATH;
                s.argv0 = "Rulport";
                s.args = {"-i", "a.exp"};
                s.args.insert(s.args.end(), mode.options.begin(), mode.options.end());
                s.args.insert(s.args.end(), {"-v", "0"});
                s.env = {{"QORV_SESSION_CONFIG", fresh}, {"QORV_LOG_DIR", std::nullopt}};
                s.cwd = dir.path().string();
                return s;
            };
            qorv::testing::BackgroundProgram a(spec(first));
            qorv::testing::BackgroundProgram b(spec(second));
            const ProgramResult ra = a.wait(), rb = b.wait();
            for (const ProgramResult* r : {&ra, &rb}) {
                EXPECT_FALSE(r->timedOut);
                EXPECT_EQ(0, r->exitStatus) << r->out << r->err;
            }
            EXPECT_FALSE(fs::exists(first.file("Rulport.err")));
            EXPECT_FALSE(fs::exists(second.file("Rulport.err")));
            EXPECT_EQ(alone, SortedExport(fresh));
            std::unique_ptr<ZRSesDBBase> check = freshDatabase().openSession();
            ASSERT_NE(nullptr, check);
            EXPECT_EQ("", qorv::testing::CheckRulesInvariants(*check));
            EXPECT_EQ(4 * 12, qorv::testing::queryInt(*check, "SELECT COUNT(*) FROM ZRR_RULE"));
        }
    }
}


// Another writer outside the writers' turn (rows written by hand) has just created a name the import is about to create, and has not committed yet: the import's create waits
// for it and is then refused by the unique key. The item finds the other writer's row as if it had been
// there before, is stored, and the run goes on to its end. The row is there once.
TEST_P(RulportTest, ANameAnotherWriterCreatesMeanwhileIsFoundNotFailed) {
    if (GetParam() != qorv::testing::Backend::PostgreSQL) GTEST_SKIP() << "writers meet at a key on PostgreSQL only";
    const std::string head = "R\n10001,5.6\n10000,ISO-8859-1\n10002,G\n10003,G,T,VELDRA_FORMATTER\n";
    const std::string rule =
        "10004,G,T,R1,1,0,0,1\n10011,G,T,R1,F_RACE INT> 1,00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
    const std::string subs = "10007,G,T,,S1,c,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n"
                             "10008,G,T,,S1,putqueue,1\n";
    struct Case {
        const char* what;
        // The other writer's insert; "{user}" stands for a database user that is no participant yet.
        std::string insert;
        std::string file;
        // Each counts 1 after the import.
        std::vector<std::string> once;
    };
    const std::vector<Case> cases = {
        {"group", "INSERT INTO ZRR_APP (APP_ID, APP_NAME, DT_TM_CHG, CHG_ACT) VALUES (900000, 'G', '20260101000000', 0)",
         head + rule,
         {"SELECT COUNT(*) FROM ZRR_APP WHERE APP_NAME = 'G'", "SELECT COUNT(*) FROM ZRR_RULE WHERE RULE_NAME = 'R1'"}},
        {"field of a rule", "INSERT INTO ZRR_FLD (FLD_ID, FLD_NAME, REF_CNT) VALUES (900000, 'F_RACE', 0)",
         head + rule,
         {"SELECT COUNT(*) FROM ZRR_FLD WHERE FLD_NAME = 'F_RACE'",
          "SELECT COUNT(*) FROM ZRR_RULE WHERE RULE_NAME = 'R1'"}},
        {"participant of a subscription's permission record",
         "INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) VALUES (900000, '{user}')",
         head + subs + "10012,G,T,,S1,{user},Update,Granted\n",
         {"SELECT COUNT(*) FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = '{user}'",
          "SELECT COUNT(*) FROM ZR_PERMISSION_LIST WHERE PARTICIPANT_ID = 900000 AND ATTR_NAME = 'Update' "
          "AND ATTR_VAL = 'Granted'"}},
    };
    // Roles belong to the server: they are users of the fresh databases too.
    std::string why;
    std::unique_ptr<qorv::testing::TestUsers> users = qorv::testing::TestUsers::create(db(), &why);
    ASSERT_NE(nullptr, users) << why;
    // One item per transaction, and the whole file in one.
    for (const char* interval : {"1", "0"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", -T " + interval);
            const std::string fresh = freshConf();
            ASSERT_FALSE(fresh.empty());
            auto named = [&](std::string text) {
                for (size_t at = text.find("{user}"); at != std::string::npos; at = text.find("{user}"))
                    text.replace(at, 6, users->ownerName());
                return text;
            };
            std::ofstream(work("race.exp"), std::ios::binary) << named(c.file);
            std::unique_ptr<ZRSesDBBase> other = freshDatabase().openSession();
            std::unique_ptr<ZRSesDBBase> observer = freshDatabase().openSession();
            // Begun by a statement, outside the writers' turn: a row written by hand.
            ASSERT_LE(0, qorv::testing::exec(*other, "BEGIN"));
            ASSERT_EQ(1, qorv::testing::exec(*other, named(c.insert).c_str()));
            qorv::testing::BackgroundProgram importer(
                spec({"-i", "race.exp", "-o", "-T", interval, "-v", "0"}, {}, fresh));
            const bool waited = qorv::testing::waitUntilBlockedOnALock(*observer, importer, &why);
            ASSERT_EQ(1, other->commitTransaction());
            ASSERT_TRUE(waited) << why;
            const ProgramResult r = importer.wait();
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
            EXPECT_FALSE(fs::exists(work("Rulport.err")));
            for (const std::string& count : c.once)
                EXPECT_EQ(1, qorv::testing::queryInt(*observer, named(count).c_str())) << count;
            fs::remove(work("Rulport.err"));
        }
    }
}

// A PostgreSQL database that takes no writes: the first item's id draw (made on the session's counter
// connection) is refused, and the run says so in the database's words and stops there.
// Who runs: a user whose name is longer than a participant holds imports nothing and is told why
// (exit 27), though a report of the conflicts (-I), which stores nothing, runs; 32 characters import,
// and so does a name of letters outside ASCII in either program encoding, owning what it stored under
// its own name; on PostgreSQL a role that may only read exports, lists and
// inventories with exit 0, its export equal to the owner's, and writes nothing.
TEST_P(RulportTest, TheSessionUserMustFitAParticipantToImportAndNeedOnlyReadToExport) {
    makeRS();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0, run({"-e", "g.exp", "-a", "G", "-v", "0"}).exitStatus);
    const bool postgres = GetParam() == qorv::testing::Backend::PostgreSQL;
    std::vector<std::string> roles;
    auto tag = [] {
        std::random_device rd;
        char buf[9];
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rd()));
        return "qa" + std::string(buf);
    };
    // A conf for `db` acting as `name`; on PostgreSQL a login role of that name with `rights`.
    auto confAs = [&](TestDatabase& database, const std::string& name, const std::string& rights,
                      const fs::path& dir, const std::string& confName = "", bool utf8Role = false) {
        if (postgres) {
            // A name of letters ISO-8859-1 lacks is given through a UTF-8 session.
            using QORV::UTIK::I18NEncoding;
            const QORV::UTIK::I18NEncodingContext* process = I18NEncoding::GetDefaultContext();
            if (utf8Role) I18NEncoding::SetDefaultContext(I18NEncoding::GetContext("UTF-8"));
            std::unique_ptr<ZRSesDBBase> admin = database.openSession();
            I18NEncoding::SetDefaultContext(process);
            EXPECT_GE(qorv::testing::exec(*admin, ("DO $$BEGIN CREATE ROLE \"" + name + "\" LOGIN; EXECUTE 'GRANT " +
                                                   rights + " ON ALL TABLES IN SCHEMA public TO \"" + name +
                                                   "\"'; END$$").c_str()),
                      0)
                << qorv::testing::lastError(*admin);
            roles.push_back(name);
        }
        SessionsConfEntry entry;
        entry.section = "zrrmie";
        entry.user = confName.empty() ? name : confName;
        return qorv::testing::writeSessionsConf(dir.string(), database, {entry});
    };
    auto dropRoles = [&](TestDatabase& database, bool utf8Role = false) {
        using QORV::UTIK::I18NEncoding;
        const QORV::UTIK::I18NEncodingContext* process = I18NEncoding::GetDefaultContext();
        if (utf8Role) I18NEncoding::SetDefaultContext(I18NEncoding::GetContext("UTF-8"));
        std::unique_ptr<ZRSesDBBase> admin = database.openSession();
        I18NEncoding::SetDefaultContext(process);
        for (const std::string& role : roles) {
            qorv::testing::exec(*admin, ("DO $$BEGIN EXECUTE 'DROP OWNED BY \"" + role + "\"'; DROP ROLE \"" +
                                         role + "\"; END$$").c_str());
        }
        roles.clear();
    };

    std::string latin, utf8;
    qorv::testing::tenAccentedLetters(&latin, &utf8);
    // Greek letters, which ISO-8859-1 lacks: the file g.exp is ISO-8859-1.
    constexpr size_t kOmega = 1;
    const std::string omega = "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1";
    const std::string omegaShown = "\\u03A9\\u03BC\\u03AD\\u03B3\\u03B1";
    const struct {
        size_t length;  // of a name of "qa", a tag and "u"s; 0: ten letters outside ASCII and a tag
        bool conflictsOnly;  // -I: a report of the conflicts, which stores nothing
        const char* encoding;
    } rows[] = {
        {33, false, nullptr},   {33, true, nullptr},    {32, false, nullptr},   {0, false, nullptr},
        {0, false, "UTF-8"},    {kOmega, false, nullptr}, {kOmega, true, nullptr}, {kOmega, false, "UTF-8"},
        {kOmega, true, "UTF-8"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.length) + (row.conflictsOnly ? " -I" : "") + " " +
                     (row.encoding != nullptr ? row.encoding : "default"));
        // A SQLite user is given in the program's encoding, which must hold it.
        if (row.length == kOmega && !postgres && row.encoding == nullptr) continue;
        const std::string fresh = freshConf();
        ASSERT_FALSE(fresh.empty());
        const std::string prefix = tag();
        // The name as this (ISO-8859-1) process reads it, and as the configuration gives it: a role logs
        // in with the server's bytes, a SQLite user is given in the program's encoding.
        std::string name = prefix + std::string(row.length > prefix.size() ? row.length - prefix.size() : 0, 'u');
        std::string confName = name;
        if (row.length == 0) {
            name = latin + "_" + prefix;
            confName = (postgres || row.encoding != nullptr ? utf8 : latin) + "_" + prefix;
        }
        if (row.length == kOmega) {
            name = omega + "_" + prefix;
            confName = name;
        }
        TempDir dir;
        const std::string conf = confAs(freshDatabase(), name, "ALL", dir.path(), confName, row.length == kOmega);
        const std::string before = storedInFresh();
        Env env;
        if (row.encoding != nullptr) env.push_back({"SYSTEM_ENCODING_OVERRIDE", std::string(row.encoding)});
        const ProgramResult r = row.conflictsOnly ? run({"-i", "g.exp", "-I", "conf.txt", "-v", "0"}, env, conf)
                                                  : run({"-i", "g.exp", "-o", "-v", "0"}, env, conf);
        const std::string said = P(90, {name, "32", "32"});
        if (row.length == kOmega) {
            // The name is read in ISO-8859-1, the program's or (after the import's first records) the
            // file's: an import refuses, naming it; a report of the conflicts and an export run.
            const std::string shown = omegaShown + "_" + prefix;
            // The program's refusal, or the import's at the file's encoding record.
            const std::string refusal = row.encoding == nullptr ? P(91, {shown, "ISO-8859-1"}) : shown;
            if (row.conflictsOnly) {
                EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
                EXPECT_EQ(std::string::npos, r.err.find(shown)) << r.err;
            } else {
                EXPECT_EQ(27, r.exitStatus) << r.out << r.err;
                EXPECT_NE(std::string::npos, r.err.find(refusal)) << r.err;
                EXPECT_NE(std::string::npos, r.err.find("ISO-8859-1")) << r.err;
                EXPECT_NE(std::string::npos, readWholeFile(work("Rulport.log")).find(refusal));
            }
            EXPECT_EQ(before, storedInFresh());
            EXPECT_EQ(before, dumpFresh());
            dropRoles(freshDatabase(), true);
            continue;
        }
        if (row.length == 33 && !row.conflictsOnly) {
            EXPECT_EQ(27, r.exitStatus) << r.out << r.err;
            EXPECT_NE(std::string::npos, r.err.find(said)) << r.err;
            EXPECT_NE(std::string::npos, readWholeFile(work("Rulport.log")).find(said));
            EXPECT_NE(std::string::npos, r.out.find(P(77))) << r.out;
            EXPECT_EQ(before, storedInFresh());
            EXPECT_EQ(before, dumpFresh());
        } else if (row.conflictsOnly) {
            EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
            EXPECT_EQ(std::string::npos, r.err.find(said)) << r.err;
            EXPECT_EQ(before, storedInFresh());
        } else {
            EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
            EXPECT_EQ(std::string::npos, r.err.find(said)) << r.err;
            EXPECT_NE(before, storedInFresh());
            // The user is a participant under its own name, and its export names it so.
            std::unique_ptr<ZRSesDBBase> admin = freshDatabase().openSession();
            EXPECT_EQ(1, qorv::testing::queryInt(*admin, "SELECT COUNT(*) FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = ?",
                                                 {name}));
            fs::remove(work("own.exp"));
            const ProgramResult exported = run({"-e", "own.exp", "-a", "G", "-v", "0"}, env, conf);
            EXPECT_EQ(0, exported.exitStatus) << exported.out << exported.err;
            const std::string written = row.encoding != nullptr ? utf8 + "_" + prefix : name;
            EXPECT_NE(std::string::npos, readWholeFile(work("own.exp")).find("\n#User: " + written + ","));
        }
        dropRoles(freshDatabase());
    }

    if (!postgres) return;
    {
        // A role whose name the program's encoding cannot hold exports what it may read: the header
        // shows the name with the letters it lacks escaped.
        TempDir dir;
        const std::string prefix = tag();
        const std::string greek = confAs(db(), omega + "_" + prefix, "SELECT", dir.path(), "", true);
        fs::remove(work("greek.exp"));
        const ProgramResult exported = run({"-e", "greek.exp", "-a", "G", "-v", "0"}, {}, greek);
        EXPECT_EQ(0, exported.exitStatus) << exported.out << exported.err;
        EXPECT_EQ(Records(work("g.exp")), Records(work("greek.exp")));
        EXPECT_NE(std::string::npos,
                  readWholeFile(work("greek.exp")).find("\n#User: " + omegaShown + "_" + prefix + ","));
        dropRoles(db(), true);
    }
    TempDir dir;
    const std::string reader = confAs(db(), tag() + "_reader", "SELECT", dir.path());
    const std::string before = dump(session());
    const ProgramResult exported = run({"-e", "r.exp", "-a", "G", "-v", "0"}, {}, reader);
    EXPECT_EQ(0, exported.exitStatus) << exported.out << exported.err;
    EXPECT_EQ(Records(work("g.exp")), Records(work("r.exp")));
    // The lists end as the owner's do, with the same list.
    for (const char* letter : {"-t", "-u"}) {
        SCOPED_TRACE(letter);
        fs::remove(work("RulportI.log"));
        const ProgramResult owner = run({letter, "g.exp", "-v", "0"});
        const std::string listed = readWholeFile(work("RulportI.log"));
        fs::remove(work("RulportI.log"));
        const ProgramResult r = run({letter, "g.exp", "-v", "0"}, {}, reader);
        EXPECT_EQ(owner.exitStatus, r.exitStatus) << r.out << r.err;
        EXPECT_EQ(owner.err, r.err);
        EXPECT_EQ(listed, readWholeFile(work("RulportI.log")));
    }
    EXPECT_EQ(before, dump(session()));
    dropRoles(db());
}

TEST_P(RulportTest, AReadOnlyServerDatabaseStopsTheImportAtTheFirstRefusedWrite) {
    if (GetParam() != qorv::testing::Backend::PostgreSQL) GTEST_SKIP() << "a read-only server database";
    const std::string fresh = freshConf();
    ASSERT_FALSE(fresh.empty());
    std::ofstream(work("ro.exp"), std::ios::binary) << OverlappingRules(3, false);
    std::unique_ptr<ZRSesDBBase> session = freshDatabase().openSession();
    const std::string name = freshDatabase().name();
    ASSERT_GE(qorv::testing::exec(
                  *session, ("ALTER DATABASE \"" + name + "\" SET default_transaction_read_only = on").c_str()),
              0);
    for (const char* interval : {"1", "0"}) {
        const ProgramResult r = run({"-i", "ro.exp", "-o", "-T", interval, "-v", "0"}, {}, fresh);
        EXPECT_NE(0, r.exitStatus) << r.err;
        size_t says = 0;
        for (size_t at = r.err.find("25006: "); at != std::string::npos; at = r.err.find("25006: ", at + 1)) ++says;
        EXPECT_EQ(1u, says) << "-T " << interval << ": " << r.err;
        // One failed item, and no other tried after it.
        EXPECT_EQ(r.err.find(P(60)), r.err.rfind(P(60))) << r.err;
    }
    ASSERT_GE(qorv::testing::exec(
                  *session, ("ALTER DATABASE \"" + name + "\" RESET default_transaction_read_only").c_str()),
              0);
    EXPECT_EQ(0, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRR_APP"));
}


// A commit or a write that the database refuses stops the import: the database's reason, what was
// kept and what not, and the items that were stored but not kept go to the error records. The
// refusals here outlive the connection: a constraint checked at the commit, a full disk.
TEST_P(RulportTest, ARefusedCommitOrWriteSaysWhatWasKept) {
    if (GetParam() != qorv::testing::Backend::PostgreSQL) GTEST_SKIP() << "refusals kept by the database itself";
    std::string text = "R\n10001,5.6\n10002,G\n10003,G,T,VELDRA_FORMATTER\n";
    for (int i = 1; i <= 6; ++i) {
        const std::string key = "G,T,R" + std::to_string(i);
        text += "10004," + key + ",1,0,0,1\n10011," + key + ",A INT= " + std::to_string(i) +
                ",00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
    }
    std::ofstream(work("six.exp"), std::ios::binary) << text;
    std::ofstream(work("subs.exp"), std::ios::binary)
        << "R\n10001,5.6\n10002,G\n10003,G,T,VELDRA_FORMATTER\n"
           "10007,G,T,,S1,c,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n10012,G,T,,S1,PUBLIC,Update,DenyAll\n";
    struct Case {
        const char* what;
        std::vector<std::string> setUp;
        const char* interval;
        std::string said;
        std::string records;  // the rules in the error records
        int rules;            // kept
        std::string file = "six.exp";
    };
    const std::vector<std::string> deferred = {
        "CREATE TABLE T_PARENT (ID INTEGER PRIMARY KEY)",
        "CREATE TABLE T_CHILD (PID INTEGER REFERENCES T_PARENT (ID) DEFERRABLE INITIALLY DEFERRED)",
        "CREATE FUNCTION T_ORPHAN() RETURNS trigger AS $$ BEGIN INSERT INTO T_CHILD VALUES (999); RETURN NEW; END $$ "
        "LANGUAGE plpgsql",
        "CREATE TRIGGER T_RULE_ORPHAN AFTER INSERT ON ZRR_RULE FOR EACH ROW WHEN (NEW.RULE_NAME = 'R4') EXECUTE "
        "FUNCTION T_ORPHAN()"};
    const std::vector<std::string> full = {
        "CREATE FUNCTION T_FULL() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'no room left here' USING ERRCODE = "
        "'disk_full'; END $$ LANGUAGE plpgsql",
        "CREATE TRIGGER T_RULE_FULL BEFORE INSERT ON ZRR_RULE FOR EACH ROW WHEN (NEW.RULE_NAME = 'R4') EXECUTE "
        "FUNCTION T_FULL()"};
    // The rights of what is imported are written through the permission manager.
    const std::vector<std::string> fullRights = {full[0],
        "CREATE TRIGGER T_GRANT_FULL BEFORE INSERT ON ZR_CMPNT_GRANT FOR EACH ROW EXECUTE FUNCTION T_FULL()"};
    const std::vector<std::string> fullRightsRecord = {full[0],
        "CREATE TRIGGER T_RIGHTS_FULL BEFORE UPDATE ON ZR_PERMISSION_LIST FOR EACH ROW EXECUTE FUNCTION T_FULL()"};
    const Case cases[] = {
        {"a refused commit of five items", deferred, "5",
         "The database refused the commit; items stored since the last commit and so not kept: 6 (their records are "
         "in the error-record file)\nThe database says: ",
         "R1 R2 R3 R4", 0},
        {"a full disk, one transaction", full, "0",
         "Nothing of the file was kept: with the transaction interval 0 the file is stored whole or not at all", "R4",
         0},
        {"a full disk, interval 1", full, "1",
         "Kept, as stored before the stop: 1 application groups, 1 message types, 3 rules, 0 subscriptions", "R4", 3},
        {"a full disk, interval 5", full, "5",
         "Kept, as stored before the stop: 1 application groups, 1 message types, 3 rules, 0 subscriptions", "R4", 3},
        // Refusals met by the permission manager carry its number, or say what they are without one.
        {"a full disk at a rule's rights, interval 5", fullRights, "5",
         "Record 10004: error -2727: Permissions of rule G / T / R1 could not be registered or applied: error -5505",
         "R1", 0},
        {"a full disk at a subscription's rights record, interval 5", fullRightsRecord, "5",
         "Record 10012: error -2729: The database refused the change: 53100: no room left here", "", 0,
         "subs.exp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fresh = freshConf();
        {
            std::unique_ptr<ZRSesDBBase> s = freshDatabase().openSession();
            for (const std::string& sql : c.setUp) ASSERT_GE(qorv::testing::exec(*s, sql.c_str()), 0) << sql;
        }
        const ProgramResult r = run({"-i", c.file, "-o", "-T", c.interval, "-v", "0"}, {}, fresh);
        EXPECT_EQ(27, r.exitStatus) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.said)) << r.err;
        EXPECT_NE(std::string::npos, readWholeFile(work("Rulport.log")).find(c.said));
        // The database's own words, once.
        const std::string reason = c.setUp == deferred ? "foreign key" : "no room left here";
        EXPECT_NE(std::string::npos, r.err.find(reason)) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("error 0:")) << r.err;
        const std::string records = readWholeFile(work("Rulport.err"));
        std::string rules;
        for (size_t at = records.find("10004,G,T,"); at != std::string::npos; at = records.find("10004,G,T,", at + 1))
            rules += (rules.empty() ? "" : " ") + records.substr(at + 10, 2);
        EXPECT_EQ(c.records, rules) << records;
        std::unique_ptr<ZRSesDBBase> s = freshDatabase().openSession();
        EXPECT_EQ(c.rules, qorv::testing::queryInt(*s, "SELECT COUNT(*) FROM ZRR_RULE"));
        std::remove(work("Rulport.err").c_str());
    }
}

// Two imports that replace their groups' rules (remove-and-write) at once, where both groups use the
// same message types: each removes and writes rows of the shared types (their counters, operations,
// field instances) while the other does. Neither fails an item, and the rules end as the files say.
TEST_P(RulportTest, TwoReplacingImportsOfGroupsSharingMessageTypesBothSucceed) {
    if (GetParam() != qorv::testing::Backend::PostgreSQL) GTEST_SKIP() << "writers race on PostgreSQL only";
    const std::string both = OverlappingRules(8, false);
    // The file of one group: the head and that group's records.
    auto groupFile = [&](const std::string& group) {
        std::istringstream in(both);
        std::string line, text;
        while (std::getline(in, line)) {
            const bool head = line == "R" || line.rfind("10001,", 0) == 0 || line.rfind("10000,", 0) == 0;
            if (head || line.find("," + group) == 5 || line == "10002," + group) text += line + "\n";
        }
        return text;
    };
    const std::string fresh = freshConf();
    ASSERT_FALSE(fresh.empty());
    std::ofstream(work("both.exp"), std::ios::binary) << both;
    ASSERT_EQ(0, run({"-i", "both.exp", "-o", "-v", "0"}, {}, fresh).exitStatus);
    const std::string before = SortedExport(fresh);
    for (int round = 0; round < 3; ++round) {
        TempDir first, second;
        std::ofstream(first.file("g.exp"), std::ios::binary) << groupFile("G0");
        std::ofstream(second.file("g.exp"), std::ios::binary) << groupFile("G1");
        auto spec = [&](const TempDir& dir) {
            ProgramSpec s;
            s.path = RULPORT_PATH;
            s.argv0 = "Rulport";
            s.args = {"-i", "g.exp", "-O", "-T", "5", "-v", "0"};
            s.env = {{"QORV_SESSION_CONFIG", fresh}, {"QORV_LOG_DIR", std::nullopt}};
            s.cwd = dir.path().string();
            return s;
        };
        qorv::testing::BackgroundProgram a(spec(first));
        qorv::testing::BackgroundProgram b(spec(second));
        for (qorv::testing::BackgroundProgram* p : {&a, &b}) {
            const ProgramResult r = p->wait();
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
        }
        EXPECT_EQ(before, SortedExport(fresh)) << round;
    }
}


// An interactive import waiting at a conflict question holds the database's writers: another import
// says once on its console that it waits. On PostgreSQL it goes on once the question is answered; on
// SQLite it gives up at the busy timeout, having said so.
TEST_P(RulportTest, AnImportThatWaitsForAnInteractiveOneSaysSoOnce) {
    const bool postgres = GetParam() == qorv::testing::Backend::PostgreSQL;
    const std::string fresh = freshConf();
    ASSERT_FALSE(fresh.empty());
    const std::string rules = OverlappingRules(2, false);
    std::ofstream(work("base.exp"), std::ios::binary) << rules;
    ASSERT_EQ(0, run({"-i", work("base.exp"), "-o", "-v", "0"}, {}, fresh).exitStatus);
    std::string changed = rules;
    changed.replace(changed.find(" INT> "), 6, " INT< ");
    std::ofstream(work("changed.exp"), std::ios::binary) << changed;
    const std::string question = "q (quit the import): ";
    const std::string waiting = "Waiting for another import or owner change on this database to finish";
    auto said = [&](const std::string& out) {
        size_t n = 0;
        for (size_t at = out.find(waiting); at != std::string::npos; at = out.find(waiting, at + 1)) ++n;
        return n;
    };
    std::unique_ptr<ZRSesDBBase> observer = freshDatabase().openSession();
    for (const char* interval : postgres ? std::vector<const char*>{"0", "1"} : std::vector<const char*>{"0"}) {
        SCOPED_TRACE(std::string("-T ") + interval);
        TempDir askingDir, otherDir;
        ProgramSpec askingSpec = spec({"-i", work("changed.exp"), "-T", interval, "-v", "0"}, {}, fresh);
        askingSpec.cwd = askingDir.path().string();
        qorv::testing::TerminalProgram asking(askingSpec);
        ASSERT_TRUE(asking.started()) << asking.startError();
        ASSERT_TRUE(asking.waitFor(question)) << asking.shown();
        ProgramSpec otherSpec = spec({"-i", work("base.exp"), "-o", "-v", "0"}, {}, fresh);
        otherSpec.cwd = otherDir.path().string();
        qorv::testing::BackgroundProgram other(otherSpec);
        ProgramResult r;
        if (postgres) {
            std::string why;
            ASSERT_TRUE(qorv::testing::waitUntilBlockedOnALock(*observer, other, &why)) << why;
            // The message is out before the wait; it may take its reader a moment to show it.
            for (int i = 0; i < 6000 && said(other.outputSoFar()) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(1u, said(other.outputSoFar()));
            ASSERT_TRUE(asking.type("q\n"));
            r = other.wait();
            EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
        } else {
            r = other.wait();
            EXPECT_NE(0, r.exitStatus) << r.out << r.err;
            ASSERT_TRUE(asking.type("q\n"));
        }
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(1u, said(r.out)) << r.out;
        EXPECT_FALSE(asking.wait().timedOut);
    }
}

}  // namespace

// A version of the database that the database refuses to read is said as refused, with the database's
// reason, in an import and an export alike: never as a database of another version. (Without the
// product table the database holds no schema, which the connection says.)
TEST(RulportUnreadableTest, ARefusedReadOfTheVersionIsNoOtherVersion) {
    using qorv::testing::Backend;
    using qorv::testing::Unreadable;
    const std::string rules = std::string(QORV_SOURCE_ROOT) + "/examples/starter_rules.exp";
    const struct {
        Backend backend;
        std::optional<Unreadable> kind;  // none: the version column renamed
        const char* reason;
    } cases[] = {
        {Backend::SQLite, std::nullopt, "name_ver"},
        {Backend::PostgreSQL, std::nullopt, "name_ver"},
        {Backend::PostgreSQL, Unreadable::kNoRights, "permission denied"},
        {Backend::PostgreSQL, Unreadable::kNoRightOnTable, "permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qorv::testing::backendName(c.backend) + ", " +
                     (c.kind ? qorv::testing::unreadableName(*c.kind) : std::string("a column gone")));
        std::string why;
        std::unique_ptr<qorv::testing::UnreadableDatabase> u;
        std::unique_ptr<qorv::testing::TestDatabase> db;
        if (c.kind) {
            u = qorv::testing::UnreadableDatabase::create(c.backend, *c.kind, "ZR_PRODUCT_MSTR", &why);
        } else {
            db = qorv::testing::TestDatabase::create(c.backend, true, &why);
            if (db) {
                EXPECT_GE(qorv::testing::exec(db->session(),
                                              "ALTER TABLE ZR_PRODUCT_MSTR RENAME COLUMN NAME_VER TO NAME_VER_GONE"),
                          0);
            }
        }
        if (!u && !db) {
            std::cout << "skipped: " << why << "\n";
            continue;
        }
        for (const Strings& args : {Strings{"-i", rules, "-o"}, Strings{"-e", "out.exp"}}) {
            SCOPED_TRACE(args[0]);
            TempDir dir;
            SessionsConfEntry entry;
            entry.section = "zrrmie";
            ProgramSpec spec;
            spec.path = RULPORT_PATH;
            spec.args = args;
            spec.cwd = dir.path().string();
            spec.env = {{"QORV_SESSION_CONFIG", u ? u->writeConf(dir.path().string(), "zrrmie")
                                                  : qorv::testing::writeSessionsConf(dir.path().string(), *db, {entry})}};
            const ProgramResult r = qorv::testing::RunProgram(spec);
            EXPECT_NE(0, r.exitStatus) << r.out << r.err;
            EXPECT_EQ(std::string::npos, r.err.find("Unsupported version")) << r.err;
            EXPECT_EQ(std::string::npos, r.err.find("-2653")) << r.err;
            EXPECT_EQ(std::string::npos, r.err.find("-2660")) << r.err;
            EXPECT_NE(std::string::npos, qorv::testing::lowerCase(r.err).find(c.reason)) << r.err;
            // The same in the run's log.
            const std::string log = readWholeFile((dir.path() / "Rulport.log").string());
            EXPECT_NE(std::string::npos, qorv::testing::lowerCase(log).find(c.reason)) << log;
        }
    }
}
