// Rulport: its option reading and command files, its callbacks and printer, and the program's runs
// on both back ends, with plain and protected files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "rulportmessages.h"
#include "rulportoptions.h"
#include "rulportrun.h"
#include "testing/cataloguelint.h"
#include "testing/testenv.h"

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
        {{"-e", "-v", "abc"}, 56, P(56)},
        {{"-e", "-w", "99999999999"}, 56, P(56)},
        {{"-e", "-v", "1x"}, 56, P(56)},
        {{"-x"}, 48, P(2, {"-x"}) + P(48)},
        {{"-e", "-oz"}, 48, P(2, {"-oz"}) + P(48)},
        {{"-e", "x.exp", "-s"}, 56, P(56)},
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
    for (const std::string& name : {m_dir.file("missing"), longName}) {
        const Parsed p = Parse({"-C", name});
        EXPECT_EQ(48, p.exit);
        EXPECT_EQ(P(7, {name}) + P(48), p.err);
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
        EXPECT_EQ(P(60) + P(index), captured.err()) << code;
        EXPECT_EQ(0, State().mode);
        EXPECT_EQ(60, State().lastFailure);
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
