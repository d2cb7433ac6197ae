#include "starterrules.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pvx26base/zrdbopen.h"
#include "testing/programrunner.h"
#include "testing/rmgrfixtures.h"
#include "testing/testenv.h"
#include "xrrules/zrrmgrset.h"

namespace starterrules {

namespace {

const char* const kComment =
    "# QORV starter rules: load them with \"scripts/run Rulport -i examples/starter_rules.exp -o\" (see README.md)";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The header comments name the user, host, database and time that made the file, and the permission
// records the generator's grants (whoever imports the file owns what it brings): both go. Records
// keep their lines as written.
std::string DefinitionsOnly(const std::string& text) {
    std::string out = std::string(kComment) + "\n";
    bool continued = false, dropped = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!continued) {
            dropped = line.empty() || line[0] == '#' || line.rfind("10010,", 0) == 0 || line.rfind("10012,", 0) == 0;
        }
        if (!dropped) out += line + "\n";
        continued = !line.empty() && line.back() == '\\';
    }
    return out;
}

namespace {

std::string make(ZRSesDBBase& session) {
    const ZRRMgrSet mgr(&session);
    // Whoever imports the file owns what it brings: no grant is made, so none is exported.
    mgr.ZRRMgrSetProperty("IgnorePermissions", 1);
    return qorv::testing::makeStarterRules(mgr);
}

}  // namespace

std::string Generate(const std::string& rulportPath, std::string* error) {
    qorv::testing::TempDir root, work;
    const std::string database = (root.path() / "data" / "definitions.sqlite").string();
    std::filesystem::create_directories(root.path() / "data");
    // The program's messages come from the checkout's catalogues.
    std::filesystem::create_directory_symlink(std::string(QORV_SOURCE_ROOT) + "/QORVCatalogues",
                                              root.path() / "QORVCatalogues");
    {
        zr::db::SQLiteOptions options;
        options.create = true;
        options.install = true;
        std::unique_ptr<ZRSesDBBase> session = zr::db::openSQLite(database, options);
        if (!session) {
            *error = "no database " + database;
            return "";
        }
        const std::string failed = make(*session);
        if (!failed.empty()) {
            *error = "the starter rules could not be made: " + failed;
            return "";
        }
    }
    qorv::testing::ProgramSpec spec;
    spec.path = rulportPath;
    spec.args = {"-e", "starter_rules.exp"};
    spec.cwd = work.path().string();
    spec.env = {{"QORV_ROOT", root.path().string()},
                {"QORV_SESSION_CONFIG", std::nullopt},
                {"QORV_LOG_DIR", std::nullopt},
                {"SYSTEM_ENCODING_OVERRIDE", std::nullopt}};
    const qorv::testing::ProgramResult run = qorv::testing::RunProgram(spec);
    if (run.exitStatus != 0) {
        *error = "the export exited with " + std::to_string(run.exitStatus) + ": " + run.out + run.err;
        return "";
    }
    return DefinitionsOnly(readFile(work.file("starter_rules.exp")));
}

}  // namespace starterrules
