// The README's examples of the removal tools, Datemask, Rulport, Tracer, Grantool (with the
// sessions.conf its section shows) and Fmtport's --help example, run as written through the shell on
// a fresh root after the main job: each one must find what it names in the starter data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/programrunner.h"
#include "testing/testenv.h"

using qorv::testing::readWholeFile;

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::string SourcePath(const std::string& relative) { return std::string(QORV_SOURCE_ROOT) + "/" + relative; }

Strings Lines(const std::string& text) {
    std::istringstream in(text);
    Strings lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The code blocks (lines indented by four blanks, the indent taken off) of the README section whose
// heading begins with `heading`; a block ends at the first line that is neither code nor empty, and
// keeps the empty lines inside it.
std::vector<Strings> CodeBlocks(const std::string& heading) {
    std::vector<Strings> blocks;
    bool inSection = false, inBlock = false;
    size_t empty = 0;
    for (const std::string& line : Lines(readWholeFile(SourcePath("README.md")))) {
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            inSection = line.rfind("## " + heading, 0) == 0;
            continue;
        }
        if (!inSection) continue;
        if (line.rfind("    ", 0) == 0) {
            if (!inBlock) blocks.emplace_back();
            inBlock = true;
            blocks.back().insert(blocks.back().end(), empty, "");
            empty = 0;
            blocks.back().push_back(line.substr(4));
        } else if (line.empty()) {
            if (inBlock) ++empty;
        } else {
            inBlock = false;
            empty = 0;
        }
    }
    return blocks;
}

// The code lines of a section that run `program` through scripts/run ("scripts/run PROGRAM ..."), as a
// checkout runs it, comments after "#" taken off; `program` "scripts/run": every such line.
Strings Commands(const std::string& heading, const std::string& program) {
    const std::string start = program == "scripts/run" ? "scripts/run " : "scripts/run " + program + " ";
    Strings commands;
    for (const Strings& block : CodeBlocks(heading)) {
        for (const std::string& line : block) {
            if (line.rfind(start, 0) != 0) continue;
            const size_t hash = line.find("  #");
            std::string command = hash == std::string::npos ? line : line.substr(0, hash);
            while (!command.empty() && command.back() == ' ') command.pop_back();
            commands.push_back(command);
        }
    }
    return commands;
}

// The inline commands run through scripts/run ("`scripts/run PROGRAM ...`") in the prose of the README
// section whose heading begins with `heading`, without "scripts/run ".
Strings InlineRuns(const std::string& heading) {
    Strings commands;
    bool inSection = false;
    std::string prose;
    for (const std::string& line : Lines(readWholeFile(SourcePath("README.md")))) {
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            inSection = line.rfind("## " + heading, 0) == 0;
            continue;
        }
        if (inSection && line.rfind("    ", 0) != 0) prose += line + " ";
    }
    const std::string mark = "`scripts/run ";
    for (size_t at = prose.find(mark); at != std::string::npos; at = prose.find(mark, at + 1)) {
        const size_t end = prose.find('`', at + 1);
        if (end != std::string::npos) commands.push_back(prose.substr(at + mark.size(), end - at - mark.size()));
    }
    return commands;
}

// A fresh root after the main job: the catalogues, the examples, the starter formats and rules loaded
// into the embedded database, and a folder of the programs for the shell's PATH.
class ReadmeExamples : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory_symlink(SourcePath("QORVCatalogues"), m_root.path() / "QORVCatalogues");
        fs::copy(SourcePath("examples"), m_root.path() / "examples", fs::copy_options::recursive);
        fs::create_directory(m_bin.path() / "bin");
        for (const auto& [name, path] : {std::pair<const char*, const char*>{"Fmtport", FMTPORT_PATH},
                                         {"Rulport", RULPORT_PATH},
                                         {"Rulepurge", RULEPURGE_PATH},
                                         {"Fmtpurge", FMTPURGE_PATH},
                                         {"Grantool", GRANTOOL_PATH},
                                         {"Tracer", TRACER_PATH},
                                         {"Datemask", DATEMASK_PATH}}) {
            fs::create_symlink(path, m_bin.path() / "bin" / name);
        }
        // A checkout's scripts/run builds a program and runs it: here the programs are built, and it runs
        // the one named from the folder on the shell's PATH.
        fs::create_directory(m_root.path() / "scripts");
        std::ofstream(m_root.path() / "scripts" / "run") << "#!/bin/sh\nexec \"$@\"\n";
        fs::permissions(m_root.path() / "scripts" / "run", fs::perms::owner_all);
        const qorv::testing::ProgramResult formats = shell("Fmtport -i examples/starter.exp -g");
        ASSERT_EQ(0, formats.exitStatus) << formats.out << formats.err;
        const qorv::testing::ProgramResult rules = shell("Rulport -i examples/starter_rules.exp -o");
        ASSERT_EQ(0, rules.exitStatus) << rules.out << rules.err;
    }

    qorv::testing::ProgramResult shell(const std::string& command) {
        qorv::testing::ProgramSpec spec;
        spec.path = "/bin/sh";
        spec.args = {"-c", command};
        spec.cwd = m_root.path().string();
        const char* path = std::getenv("PATH");
        spec.env = {{"PATH", (m_bin.path() / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                    {"QORV_ROOT", m_root.path().string()},
                    {"QORV_SESSION_CONFIG", std::nullopt},
                    {"QORV_LOG_DIR", std::nullopt},
                    {"SYSTEM_ENCODING_OVERRIDE", std::nullopt}};
        return qorv::testing::RunProgram(spec);
    }

    std::string file(const std::string& name) const { return m_root.file(name); }

  private:
    qorv::testing::TempDir m_root;
    qorv::testing::TempDir m_bin;
};

TEST_F(ReadmeExamples, RulepurgeDeletesWhatItsExamplesName) {
    const Strings commands = Commands("Deleting rules", "Rulepurge");
    ASSERT_FALSE(commands.empty());
    for (const std::string& command : commands) {
        const qorv::testing::ProgramResult r = shell(command);
        EXPECT_EQ(0, r.exitStatus) << command << "\n" << r.out << r.err;
        EXPECT_NE(std::string::npos, r.out.find("Data Set Deleted")) << command << "\n" << r.out << r.err;
        for (const char* failed : {"Failed to", "User is Not the Owner", "Usage"})
            EXPECT_EQ(std::string::npos, r.out.find(failed)) << command << "\n" << r.out << r.err;
    }
    // Nothing of the starter rules is left to export.
    const qorv::testing::ProgramResult left = shell("Rulport -e left.exp -v 0");
    EXPECT_EQ(45, left.exitStatus) << left.out << left.err;
}

// Each example names a format of the starter; the first is removed, and what the comment of each says
// ("removed" or "not removed") is what the run says.
TEST_F(ReadmeExamples, FmtpurgeDoesWhatItsExamplesSay) {
    const std::vector<Strings> blocks = CodeBlocks("Removing formats");
    Strings lines;
    for (const Strings& block : blocks) {
        for (const std::string& line : block) {
            if (line.rfind("scripts/run Fmtpurge ", 0) == 0) lines.push_back(line);
        }
    }
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        const size_t hash = line.find("  #");
        std::string command = line.substr(0, hash);
        while (!command.empty() && command.back() == ' ') command.pop_back();
        const std::string said = hash == std::string::npos ? "" : line.substr(hash);
        std::istringstream words(command);
        Strings names;
        for (std::string word, last; words >> word; last = word) {
            if (last == "-fN") names.push_back(word);
        }
        ASSERT_FALSE(names.empty()) << command;
        const qorv::testing::ProgramResult r = shell(command);
        const bool kept = said.find("not removed") != std::string::npos;
        EXPECT_EQ(kept ? 1 : 0, r.exitStatus) << r.out << r.err;
        EXPECT_EQ(std::string::npos, r.out.find("does not exist")) << r.out;
        for (const std::string& name : names) {
            const std::string result = "format \"" + name + (kept ? "\" not removed" : "\" removed\n");
            EXPECT_NE(std::string::npos, r.out.find(result)) << command << "\n" << r.out << r.err;
        }
    }
}

// Read top to bottom, the removal examples delete what the Rulport examples after them use: the
// commands their sections give to load the starter again bring it back for every Rulport export and
// import example.
TEST_F(ReadmeExamples, TheStarterLoadedAgainServesTheRulportExamplesAfterTheRemovals) {
    Strings removals = Commands("Removing formats", "Fmtpurge");
    const Strings rules = Commands("Deleting rules", "Rulepurge");
    removals.insert(removals.end(), rules.begin(), rules.end());
    Strings reloads = InlineRuns("Removing formats");
    const Strings rulesReload = InlineRuns("Deleting rules");
    reloads.insert(reloads.end(), rulesReload.begin(), rulesReload.end());
    ASSERT_FALSE(removals.empty());
    ASSERT_EQ(2u, reloads.size()) << "each removal section names how to load its part of the starter again";
    for (const std::string& command : removals) shell(command);
    for (const std::string& command : reloads) {
        const qorv::testing::ProgramResult r = shell(command);
        EXPECT_EQ(0, r.exitStatus) << command << "\n" << r.out << r.err;
    }
    const Strings examples = Commands("Moving rule sets", "Rulport");
    ASSERT_FALSE(examples.empty());
    for (const std::string& command : examples) {
        // The inventory and list runs exit 1 by design.
        if (command.find(" -e ") == std::string::npos && command.find(" -i ") == std::string::npos) continue;
        const qorv::testing::ProgramResult r = shell(command + " -v 0");
        EXPECT_EQ(0, r.exitStatus) << command << "\n" << r.out << r.err;
    }
}

// The main job's load into the entry "prod": without a sessions.conf it lands in the embedded
// database; with the one the section shows it makes prod.sqlite and fills it; with a file that has
// neither [prod] nor [default] it is a configuration error.
TEST_F(ReadmeExamples, TheLoadIntoProdNeedsTheSessionsConfItsSectionShows) {
    std::string load;
    for (const std::string& command : Commands("Format definitions", "scripts/run")) {
        if (command.find(" -s prod") != std::string::npos) load = command;
    }
    ASSERT_FALSE(load.empty()) << "no load into prod in the Fmtport section";
    std::string conf;
    for (const Strings& block : CodeBlocks("Format definitions")) {
        if (!block.empty() && block.front() == "[default]") {
            for (const std::string& line : block) conf += line + "\n";
        }
    }
    ASSERT_NE(std::string::npos, conf.find("[prod]")) << "no sessions.conf with [prod] in the Fmtport section";
    ASSERT_EQ(0, shell("Fmtport -e all.exp").exitStatus);

    qorv::testing::ProgramResult r = shell(load);
    EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
    EXPECT_FALSE(fs::exists(file("prod.sqlite")));

    std::ofstream(file("sessions.conf")) << "[zrfmgr]\ndriver = sqlite\ndatabase = other.sqlite\n";
    r = shell(load);
    EXPECT_EQ(78, r.exitStatus) << r.out << r.err;

    std::ofstream(file("sessions.conf")) << conf;
    r = shell(load);
    EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
    ASSERT_TRUE(fs::exists(file("prod.sqlite")));
    ASSERT_EQ(0, shell("Fmtport -e prod.exp -s prod").exitStatus);
    EXPECT_NE(std::string::npos, readWholeFile(file("prod.exp")).find("!ORDER_FIXED,"));
}

TEST_F(ReadmeExamples, FmtportHelpExampleExportsTheFormatsItNames) {
    const qorv::testing::ProgramResult help = shell("Fmtport --help");
    ASSERT_EQ(0, help.exitStatus);
    std::string command;
    for (const std::string& line : Lines(help.out)) {
        if (line.rfind("Example", 0) == 0) command = line.substr(line.find("Fmtport "));
    }
    ASSERT_FALSE(command.empty()) << help.out;
    const qorv::testing::ProgramResult r = shell(command);
    EXPECT_EQ(0, r.exitStatus) << command << "\n" << r.out << r.err;
    std::istringstream words(command);
    std::string word, exported, file;
    bool names = false;
    for (std::string last; words >> word; last = word) {
        if (last == "-e") file = word;
        if (word.rfind("-", 0) == 0) {
            names = word == "-m";
            continue;
        }
        if (names) exported += word + " ";
    }
    ASSERT_FALSE(exported.empty()) << command;
    const std::string text = readWholeFile(file.empty() ? this->file("Fmtport.exp") : this->file(file));
    std::istringstream each(exported);
    for (std::string name; each >> name;) EXPECT_NE(std::string::npos, text.find("!" + name + ",")) << name;
}

TEST_F(ReadmeExamples, GrantoolMovesTheStarterToTheUserTheSessionsConfMakesKnown) {
    const std::vector<Strings> blocks = CodeBlocks("Moving ownership");
    std::string conf;
    std::string command, postgres;
    for (const Strings& block : blocks) {
        if (!block.empty() && block.front() == "[default]") {
            for (const std::string& line : block) conf += line + "\n";
        }
        for (const std::string& line : block) {
            if (line.find(" Grantool 2>") == std::string::npos) continue;
            (command.empty() ? command : postgres) = line;
        }
    }
    ASSERT_FALSE(conf.empty()) << "no sessions.conf in the Grantool section";
    ASSERT_FALSE(command.empty()) << "no Grantool run in the Grantool section";
    // On PostgreSQL the loading user is the entry's role, not the login name: the same run names it.
    const std::string login = "me=$(id -un);";
    ASSERT_EQ(0u, command.find(login)) << command;
    EXPECT_EQ("me=postgres;" + command.substr(login.size()), postgres);
    // Run from a checkout, which has no Grantool on its path: through scripts/run.
    EXPECT_NE(std::string::npos, command.find("scripts/run Grantool ")) << command;
    std::ofstream(file("clerk.conf")) << conf;

    const qorv::testing::ProgramResult r = shell(command);
    EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
    const std::string transcript = readWholeFile(file("grantool.log"));
    EXPECT_EQ(std::string::npos, transcript.find("-5509")) << transcript;
    EXPECT_NE(std::string::npos, transcript.find("BIG_ORDER")) << "the listing shows the starter's rules\n" << transcript;

    // The new owner holds the rules and formats now; the loading user lists none of them.
    const qorv::testing::ProgramResult after =
        shell("me=$(id -un); printf 'R 1 1 clerk 1 1 %s Q\\n' \"$me\" | Grantool 2>after.log; "
              "printf 'F 7 1 clerk Q\\n' | Grantool 2>formats.log");
    EXPECT_EQ(0, after.exitStatus) << after.err;
    const std::string listed = readWholeFile(file("after.log"));
    const std::string heading = "List the rules owned by user: ";
    const size_t clerks = listed.find(heading);
    const size_t mine = listed.find(heading, clerks == std::string::npos ? 0 : clerks + 1);
    ASSERT_NE(std::string::npos, mine) << listed;
    EXPECT_NE(std::string::npos, listed.substr(clerks, mine - clerks).find("rule SHOP / ORDER_CSV / BIG_ORDER\n"))
        << listed;
    EXPECT_EQ(std::string::npos, listed.substr(mine).find("rule SHOP")) << listed;
    EXPECT_NE(std::string::npos, readWholeFile(file("formats.log")).find("Format ORDER_CSV\n")) << readWholeFile(file("formats.log"));

    // The example leaves no file that outranks the ./sessions.conf the other sections write.
    std::ofstream(file("sessions.conf")) << "[default]\ndriver = sqlite\ndatabase = other.sqlite\ncreate = yes\n";
    // (An export of everything fails on that new database, which holds no format.)
    shell("Fmtport -e other.exp");
    EXPECT_TRUE(fs::exists(file("other.sqlite")));
}

// A checkout has none of the programs on its path: every code line of the README that runs one goes
// through scripts/run.
TEST(ReadmeText, NoCodeLineRunsAProgramByItsBareName) {
    bool code = false;
    for (const std::string& line : Lines(readWholeFile(SourcePath("README.md")))) {
        if (line.rfind("    ", 0) != 0) continue;
        code = true;
        const std::string text = line.substr(4);
        for (const char* program :
             {"Fmtport", "Rulport", "Tracer", "Grantool", "Fmtpurge", "Rulepurge", "Datemask", "Alertd"}) {
            EXPECT_NE(0u, text.rfind(std::string(program) + " ", 0)) << text;
        }
    }
    EXPECT_TRUE(code);
}

// The traces the README shows are what Tracer writes: each block that begins with a Tracer run holds
// its trace; the Tracer section's run is followed by a block of its own with the trace.
TEST_F(ReadmeExamples, TracerExamplesWriteTheTracesShown) {
    struct Shown {
        std::string command;
        std::string trace;
    };
    std::vector<Shown> shown;
    for (const Strings& block : CodeBlocks("The main job")) {
        if (block.empty() || block.front().rfind("scripts/run Tracer ", 0) != 0) continue;
        Shown s{block.front(), ""};
        for (size_t i = 1; i < block.size(); ++i) s.trace += block[i] + "\n";
        shown.push_back(s);
    }
    const std::vector<Strings> blocks = CodeBlocks("Tracing a rule");
    for (size_t i = 0; i + 1 < blocks.size(); ++i) {
        if (blocks[i].size() != 1 || blocks[i].front().rfind("scripts/run Tracer ", 0) != 0) continue;
        Shown s{blocks[i].front(), ""};
        for (const std::string& line : blocks[i + 1]) s.trace += line + "\n";
        shown.push_back(s);
    }
    ASSERT_EQ(3u, shown.size());
    for (const Shown& s : shown) {
        const qorv::testing::ProgramResult r = shell(s.command);
        EXPECT_EQ(0, r.exitStatus) << s.command << "\n" << r.err;
        EXPECT_EQ(s.trace, r.out) << s.command;
    }
}

// The inline commands of the Tracer section run as written: the message written with printf traces,
// the same bytes with echo's line end are refused as the section says, and the loop traces each rule.
TEST_F(ReadmeExamples, TracerSectionInlineCommandsRunAsWritten) {
    std::string prose;
    bool inSection = false;
    for (const std::string& line : Lines(readWholeFile(SourcePath("README.md")))) {
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            inSection = line.rfind("## Tracing a rule", 0) == 0;
            continue;
        }
        if (inSection && line.rfind("    ", 0) != 0) prose += line + " ";
    }
    Strings inline_;
    for (size_t at = prose.find('`'); at != std::string::npos;) {
        const size_t end = prose.find('`', at + 1);
        if (end == std::string::npos) break;
        inline_.push_back(prose.substr(at + 1, end - at - 1));
        at = prose.find('`', end + 1);
    }
    std::string write, loop;
    for (const std::string& text : inline_) {
        if (text.rfind("printf '%s' '", 0) == 0 && text.find(" > ") != std::string::npos) write = text;
        if (text.rfind("for r in ", 0) == 0) loop = text;
    }
    ASSERT_FALSE(write.empty()) << "no message written with printf in the Tracer section";
    ASSERT_FALSE(loop.empty()) << "no loop over rules in the Tracer section";
    const std::string file = write.substr(write.rfind(' ') + 1);
    const std::string trace = "scripts/run Tracer -i " + file + " -a SHOP -m ORDER_CSV -r KEY_ACCOUNT";
    qorv::testing::ProgramResult r = shell(write + " && " + trace);
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("RESULT:  HIT\n")) << r.out;

    std::string echoed = write;
    echoed.replace(0, std::string("printf '%s'").size(), "echo");
    r = shell(echoed + " && " + trace);
    EXPECT_EQ(1, r.exitStatus) << r.out;
    EXPECT_NE(std::string::npos, r.err.find("1 bytes were left over after the message was parsed")) << r.err;

    r = shell(loop);
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("RULE:  BIG_ORDER\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("RULE:  KEY_ACCOUNT\n")) << r.out;
}

TEST_F(ReadmeExamples, DatemaskStoresItsExample) {
    const Strings commands = Commands("Adding a date/time mask", "Datemask");
    ASSERT_EQ(1u, commands.size());
    const qorv::testing::ProgramResult r = shell(commands.front());
    EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
}

}  // namespace
