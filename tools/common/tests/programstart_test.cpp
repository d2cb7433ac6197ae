// The eight programs as a new user meets them: started from an empty folder with nothing of the
// environment set (no QORV_ROOT, no sessions.conf, no log directory).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/programrunner.h"
#include "testing/testenv.h"

using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::RunProgram;
using qorv::testing::TempDir;

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* name;
    const char* path;
};

const Program kPrograms[] = {
    {"Fmtport", FMTPORT_PATH},     {"Tracer", TRACER_PATH},     {"Rulport", RULPORT_PATH},
    {"Grantool", GRANTOOL_PATH},   {"Rulepurge", RULEPURGE_PATH}, {"Fmtpurge", FMTPURGE_PATH},
    {"Alertd", ALERTD_PATH},       {"Datemask", DATEMASK_PATH},
};

const char* PathOf(const std::string& name) {
    for (const Program& p : kPrograms) {
        if (name == p.name) return p.path;
    }
    return "";
}

// Runs the program in a fresh empty folder with the variables that would point it elsewhere unset.
struct EmptyFolderRun {
    TempDir cwd;
    ProgramResult result;

    EmptyFolderRun(const std::string& program, const std::vector<std::string>& args) {
        ProgramSpec spec;
        spec.path = PathOf(program);
        spec.args = args;
        spec.cwd = cwd.path().string();
        for (const char* name : {"QORV_ROOT", "QORV_SESSION_CONFIG", "QORV_LOG_DIR", "QORV_EXPORT_KEY_FILE",
                                 "ZRALERT_PORT"}) {
            spec.env.emplace_back(name, std::nullopt);
        }
        result = RunProgram(spec);
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(cwd.path())) {
            names.push_back(entry.path().lexically_relative(cwd.path()).string());
        }
        return names;
    }
};

}  // namespace

// --help, --version and every refused command line end before any database is opened or created:
// the folder stays empty (no definitions.sqlite, no message log). Fmtport and Rulport record a refused
// command line in their own result logs, and only there.
TEST(ProgramStart, RefusedCommandLinesLeaveTheFolderEmpty) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::vector<std::string> ownLogs;
    };
    std::vector<Case> cases;
    for (const Program& p : kPrograms) {
        cases.push_back({p.name, {"--help"}, {}});
        cases.push_back({p.name, {"--version"}, {}});
    }
    const std::vector<std::string> fmtportLogs = {"Fmtport.log", "QORVMessageLog.nml"};
    const std::vector<Case> refused = {
        {"Fmtport", {"--halp"}, fmtportLogs},
        {"Fmtport", {}, fmtportLogs},
        {"Fmtport", {"-i", "x.exp", "-w", "80"}, fmtportLogs},
        {"Fmtport", {"-e", "x.exp", "-w", "99999"}, fmtportLogs},
        {"Rulport", {"--halp"}, {"Rulport.log"}},
        {"Rulport", {"-i", "x.exp", "-Z"}, {"Rulport.log"}},
        {"Rulport", {"-e", "x.exp", "-w", "abc"}, {"Rulport.log"}},
        {"Tracer", {"--halp"}, {}},
        {"Tracer", {"-i", "f", "-a", "G", "-m", "T"}, {}},
        {"Tracer", {"-i", "f", "-a", "G", "-m", "T", "-r", "R", "-E"}, {}},
        {"Rulepurge", {"--halp"}, {}},
        {"Rulepurge", {}, {}},
        {"Rulepurge", {"-a"}, {}},
        {"Fmtpurge", {"--halp"}, {}},
        {"Fmtpurge", {}, {}},
        {"Fmtpurge", {"remove", "-x", "F"}, {}},
        {"Fmtpurge", {"remove", "-fN", "F", "-x", "G"}, {}},
        {"Datemask", {}, {}},
        {"Datemask", {"--halp"}, {}},
        {"Datemask", {""}, {}},
        {"Datemask", {"YYYY-YY"}, {}},
        {"Datemask", {"YYYY", "MN"}, {}},
        {"Alertd", {"--halp"}, {}},
        {"Alertd", {"-logFile", "alert", "-logSize", "0"}, {}},
        {"Alertd", {"-logFile", "alert", "-error", "\"unbalanced"}, {}},
    };
    cases.insert(cases.end(), refused.begin(), refused.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + ::testing::PrintToString(c.args));
        EmptyFolderRun run(c.program, c.args);
        ASSERT_TRUE(run.result.startError.empty()) << run.result.startError;
        EXPECT_FALSE(run.result.timedOut);
        EXPECT_EQ(0, run.result.signal);
        std::vector<std::string> files = run.files();
        std::sort(files.begin(), files.end());
        EXPECT_EQ(c.ownLogs, files) << run.result.out << run.result.err;
    }
}

// Without QORV_ROOT and away from the checkout, a program finds its catalogues beside itself: its
// messages are texts, never "<set> #<index>".
TEST(ProgramStart, MessagesAreTextsWithoutQorvRoot) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* text;
    };
    const Case cases[] = {
        {"Fmtpurge", {"--halp"}, "unknown command \"--halp\": the only command is \"remove\""},
        {"Datemask", {"YYYY-YY"}, "mask refused: a second year token (YY or YYYY)"},
        {"Tracer", {"-i", "f"}, "the application group (-a) is missing"},
        {"Rulport", {"-w", "abc"}, "Option -w: a value is missing, or is not a whole number"},
        {"Fmtport", {"-e", "x.exp", "-w", "99999"}, "The line width must be 2 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + ::testing::PrintToString(c.args));
        EmptyFolderRun run(c.program, c.args);
        const std::string said = run.result.out + run.result.err;
        EXPECT_NE(std::string::npos, said.find(c.text)) << said;
        EXPECT_EQ(std::string::npos, said.find("Message Set #")) << said;
    }
}
