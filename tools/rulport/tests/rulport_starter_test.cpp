// The starter rules and the README's main job: the checked-in examples/starter_rules.exp is what the
// generator makes, and the README's commands of the main job, run on a fresh root as a new user runs
// them, load the starter formats and rules, trace the sample orders with the output the README shows,
// and export the rules again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "starterrules.h"
#include "testing/programrunner.h"
#include "testing/testenv.h"

using qorv::testing::readWholeFile;

namespace {

namespace fs = std::filesystem;

std::string SourcePath(const std::string& relative) {
    return std::string(QORV_SOURCE_ROOT) + "/" + relative;
}

std::vector<std::string> Lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text.substr(0, text.find('#')));
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A command of the README and the standard output it shows under it (empty: none shown).
struct Step {
    std::vector<std::string> words;
    std::vector<std::string> shown;
};

// The README's first command (the starter formats), then the code lines of its "The main job"
// section: each line that begins "scripts/run" is a command, the code lines after it its output.
std::vector<Step> MainJob() {
    const std::vector<std::string> readme = Lines(readWholeFile(SourcePath("README.md")));
    std::vector<Step> steps;
    for (const std::string& line : readme) {
        if (line.rfind("    scripts/run ", 0) == 0) {
            steps.push_back({Words(line), {}});
            break;
        }
    }
    bool inSection = false, inOutput = false;
    size_t blanks = 0;
    for (const std::string& line : readme) {
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            inSection = line == "## The main job";
            continue;
        }
        if (!inSection) continue;
        if (line.rfind("    scripts/run ", 0) == 0) {
            steps.push_back({Words(line), {}});
            inOutput = true;
            blanks = 0;
        } else if (inOutput && line.rfind("    ", 0) == 0) {
            steps.back().shown.insert(steps.back().shown.end(), blanks, "");
            blanks = 0;
            steps.back().shown.push_back(line.substr(4));
        } else if (inOutput && line.empty()) {
            ++blanks;
        } else {
            inOutput = false;
        }
    }
    return steps;
}

std::string ProgramPath(const std::string& name) {
    if (name == "Fmtport") return FMTPORT_PATH;
    if (name == "Rulport") return RULPORT_PATH;
    if (name == "Tracer") return TRACER_PATH;
    return "";
}

// A fresh root as a checkout is before its first run: the catalogues and the examples, no database,
// no sessions.conf. The programs run in it, as scripts/run runs them in the checkout.
class MainJobRoot : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory_symlink(SourcePath("QORVCatalogues"), m_root.path() / "QORVCatalogues");
        fs::copy(SourcePath("examples"), m_root.path() / "examples", fs::copy_options::recursive);
    }

    qorv::testing::ProgramResult run(const std::string& program, const std::vector<std::string>& args) {
        qorv::testing::ProgramSpec spec;
        spec.path = ProgramPath(program);
        spec.args = args;
        spec.cwd = m_root.path().string();
        spec.env = {{"QORV_ROOT", m_root.path().string()},
                    {"QORV_SESSION_CONFIG", std::nullopt},
                    {"QORV_LOG_DIR", std::nullopt},
                    {"SYSTEM_ENCODING_OVERRIDE", std::nullopt}};
        return qorv::testing::RunProgram(spec);
    }

    qorv::testing::ProgramResult run(const Step& step) {
        return run(step.words[1], std::vector<std::string>(step.words.begin() + 2, step.words.end()));
    }

    std::string file(const std::string& name) const { return m_root.file(name); }

  private:
    qorv::testing::TempDir m_root;
};

TEST(StarterRules, TheCheckedInFileIsWhatTheGeneratorMakes) {
    std::string error;
    const std::string made = starterrules::Generate(RULPORT_PATH, &error);
    ASSERT_FALSE(made.empty()) << error;
    EXPECT_EQ(made, readWholeFile(SourcePath("examples/starter_rules.exp")))
        << "examples/starter_rules.exp is out of date: regenerate it with " << RULPORT_STARTER_PATH
        << " and commit it";
}

// One group, a message type per flat input format of the starter, the common operators, a linked
// subscription with an action and options, and nothing that names a user.
TEST(StarterRules, HoldsTheRuleSetAndNoPermissionRecord) {
    const std::string text = readWholeFile(SourcePath("examples/starter_rules.exp"));
    ASSERT_FALSE(text.empty());
    std::vector<std::string> groups, types;
    std::string rules;
    int options = 0, links = 0;
    for (const std::string& line : Lines(text)) {
        const std::string code = line.substr(0, line.find(','));
        if (code == "10010" || code == "10012") ADD_FAILURE() << "a permission record: " << line;
        if (code == "10002") groups.push_back(line.substr(6));
        if (code == "10003") types.push_back(line.substr(6, line.rfind(',') - 6));
        if (code == "10009") ++options;
        if (code == "10013") ++links;
        rules += line + "\n";
    }
    EXPECT_EQ(std::vector<std::string>{"SHOP"}, groups);
    EXPECT_EQ((std::vector<std::string>{"SHOP,ORDER_CSV", "SHOP,ORDER_FIXED"}), types);
    EXPECT_GE(options, 2);
    EXPECT_GE(links, 2);
    for (const char* used : {" INT> ", " INT< ", " STRING= ", " STRING<> ", " | ", " EXIST"})
        EXPECT_NE(std::string::npos, rules.find(used)) << used;
}

TEST_F(MainJobRoot, TheReadmeCommandsDoWhatTheReadmeShows) {
    const std::vector<Step> steps = MainJob();
    std::vector<std::string> programs;
    for (const Step& step : steps) {
        ASSERT_GE(step.words.size(), 2u);
        programs.push_back(step.words[1] + (step.words.size() > 2 ? " " + step.words[2] : ""));
    }
    // Formats, rules, at least one trace, and the rules exported again.
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ("Fmtport -i", programs.front());
    EXPECT_EQ("Rulport -i", programs[1]);
    EXPECT_EQ("Tracer -i", programs[2]);
    EXPECT_EQ("Rulport -e", programs.back());

    bool hit = false, miss = false;
    for (const Step& step : steps) {
        const std::string command = step.words[0] + " " + programs[&step - steps.data()];
        ASSERT_EQ("scripts/run", step.words[0]);
        ASSERT_FALSE(ProgramPath(step.words[1]).empty()) << "a program the test does not know: " << step.words[1];
        const qorv::testing::ProgramResult result = run(step);
        ASSERT_EQ(0, result.exitStatus) << command << "\n" << result.out << result.err;
        if (!step.shown.empty()) {
            EXPECT_EQ(step.shown, Lines(result.out)) << command;
        }
        if (step.words[1] == "Tracer") {
            hit = hit || result.out.find("RESULT:  HIT\n\tSUBSCRIPTION:  REVIEW\n\t\tACTION:  ROUTE\n") != std::string::npos;
            miss = miss || result.out.find("RESULT:  NO HIT") != std::string::npos;
            EXPECT_EQ("", result.err) << command;
        }
    }
    EXPECT_TRUE(hit) << "no traced message of the main job goes to a subscription";
    EXPECT_TRUE(miss) << "no traced message of the main job misses";

    // The export gives the starter rules back, now with the importing user's rights.
    const std::string exported = readWholeFile(file(steps.back().words.back()));
    EXPECT_NE(std::string::npos, exported.find("\n10010,SHOP,ORDER_CSV,BIG_ORDER,")) << exported;
    EXPECT_EQ(readWholeFile(SourcePath("examples/starter_rules.exp")), starterrules::DefinitionsOnly(exported));
}

// Each sample message against the rules it is meant for: some hit, some miss.
TEST_F(MainJobRoot, TheSampleMessagesHitAndMissAsDescribed) {
    ASSERT_EQ(0, run("Fmtport", {"-i", "examples/starter.exp", "-g"}).exitStatus);
    ASSERT_EQ(0, run("Rulport", {"-i", "examples/starter_rules.exp", "-o"}).exitStatus);
    struct Case {
        const char* message;
        const char* type;
        const char* rule;
        const char* result;
    };
    for (const Case& c : {Case{"order_acme.csv", "ORDER_CSV", "BIG_ORDER", "HIT"},
                          Case{"order_acme.csv", "ORDER_CSV", "NOT_ACME", "NO HIT"},
                          Case{"order_acme.csv", "ORDER_CSV", "HAS_DATE", "HIT"},
                          Case{"order_initech.csv", "ORDER_CSV", "BIG_ORDER", "NO HIT"},
                          Case{"order_initech.csv", "ORDER_CSV", "NOT_ACME", "HIT"},
                          Case{"order_big.fixed", "ORDER_FIXED", "BIG_ORDER", "HIT"},
                          Case{"order_small.fixed", "ORDER_FIXED", "BIG_ORDER", "NO HIT"},
                          Case{"order_small.fixed", "ORDER_FIXED", "SMALL_ORDER", "HIT"}}) {
        const qorv::testing::ProgramResult r =
            run("Tracer", {"-i", std::string("examples/messages/") + c.message, "-a", "SHOP", "-m", c.type, "-r", c.rule});
        EXPECT_EQ(0, r.exitStatus);
        EXPECT_NE(std::string::npos, r.out.find(std::string("\nRESULT:  ") + c.result + "\n"))
            << c.message << " " << c.rule << "\n" << r.out << r.err;
        EXPECT_EQ("", r.err) << c.message << " " << c.rule;
    }
}

// A stored rule is replaced only by a whole one: a copy of the starter rules whose BIG_ORDER expression
// line has a damaged code leaves BIG_ORDER with its expression, named as not stored, at every interval.
TEST_F(MainJobRoot, ARuleWhosePartLineHasADamagedCodeLeavesTheStoredRuleAsItWas) {
    ASSERT_EQ(0, run("Fmtport", {"-i", "examples/starter.exp", "-g"}).exitStatus);
    ASSERT_EQ(0, run("Rulport", {"-i", "examples/starter_rules.exp", "-o"}).exitStatus);
    // The export but its header lines: the stored rules with their owner rows, expressions and links.
    const auto records = [](const std::string& text) {
        std::string out;
        for (const std::string& line : Lines(text))
            if (line.empty() || line[0] != '#') out += line + "\n";
        return out;
    };
    ASSERT_EQ(0, run("Rulport", {"-e", "before.exp"}).exitStatus);
    const std::string before = records(readWholeFile(file("before.exp")));
    ASSERT_NE(std::string::npos, before.find("\n10010,SHOP,ORDER_CSV,BIG_ORDER,"));
    const std::string expression = "\n10011,SHOP,ORDER_CSV,BIG_ORDER,";
    ASSERT_NE(std::string::npos, before.find(expression));
    std::string damaged = readWholeFile(SourcePath("examples/starter_rules.exp"));
    const size_t at = damaged.find(expression);
    ASSERT_NE(std::string::npos, at);
    damaged.replace(at + 1, 5, "10011x");
    std::ofstream(file("x.exp"), std::ios::binary) << damaged;
    for (const char* interval : {"1", "2", "5"}) {
        SCOPED_TRACE(std::string("-T ") + interval);
        const qorv::testing::ProgramResult r = run("Rulport", {"-i", "x.exp", "-o", "-T", interval, "-v", "0"});
        EXPECT_EQ(27, r.exitStatus) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("\"10011x\" is no record code\nThe rule SHOP / ORDER_CSV / BIG_ORDER, "
                                                "of which that line is a part, is not stored"))
            << r.err;
        EXPECT_EQ(std::string::npos, readWholeFile(file("Rulport.err")).find("BIG_ORDER"));
        fs::remove(file("after.exp"));
        ASSERT_EQ(0, run("Rulport", {"-e", "after.exp"}).exitStatus);
        EXPECT_EQ(before, records(readWholeFile(file("after.exp"))));
    }
}

}  // namespace
