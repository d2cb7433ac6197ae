// The starter export and the README's main job: the checked-in examples/starter.exp is what the
// generator makes of the starter set, and the README's first command loads it into the embedded
// database of a fresh root, from which it exports, lists and loads again unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fiekit.h"
#include "pvx26base/zrdbopen.h"
#include "starterexport.h"
#include "testing/catalogueroot.h"
#include "testing/dumptables.h"
#include "testing/exportrecords.h"
#include "testing/programrunner.h"

namespace {

namespace fs = std::filesystem;
using fiekit::ReadFile;
using fiekit::Text;
using qorv::testing::exportRecords;
using starterexport::RecordType;

constexpr int kEncodingRecord = 23;
constexpr int kPermissionRecord = 21;
// A map link joins two maps: no component of its own, so no grant and no label.
constexpr int kMapLinkRecord = 19;

std::string SourceRoot() {
    const char* root = std::getenv("QORV_ROOT");
    return root != nullptr ? root : QORV_SOURCE_ROOT;
}

std::string CheckedInStarter() { return ReadFile(SourceRoot() + "/examples/starter.exp"); }

// Where the name of a record begins: after "F!<version>!<type>!".
size_t NameStart(const std::string& record) {
    size_t at = record.find('!');
    if (at != std::string::npos) at = record.find('!', at + 1);
    if (at != std::string::npos) at = record.find('!', at + 1);
    return at == std::string::npos ? record.size() : at + 1;
}

// The name of a component record: from its start up to the first "," or "!".
std::string RecordName(const std::string& record) {
    const size_t start = NameStart(record);
    const size_t end = record.find_first_of(",!", start);
    return record.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The code lines of the README (indented by four blanks), in order.
std::vector<std::string> ReadmeCommands() {
    std::istringstream in(ReadFile(SourceRoot() + "/README.md"));
    std::vector<std::string> commands;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("    ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos)
            commands.push_back(line.substr(line.find_first_not_of(' ')));
    return commands;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(StarterExport, TheCheckedInFileIsWhatTheGeneratorMakes) {
    std::string error;
    const std::string made = starterexport::Generate(FMTPORT_PATH, &error);
    ASSERT_FALSE(made.empty()) << error;
    const std::string checkedIn = CheckedInStarter();
    if (made == checkedIn) return;
    const std::string regenerate = std::string("regenerate it with ") + FMTPORT_STARTER_PATH + " and commit it";
    ASSERT_FALSE(checkedIn.empty()) << "examples/starter.exp is missing: " << regenerate;
    const std::vector<std::string> want = exportRecords(made);
    const std::vector<std::string> have = exportRecords(checkedIn);
    for (size_t i = 0; i < std::max(want.size(), have.size()); ++i) {
        const std::string w = i < want.size() ? want[i] : "(none)";
        const std::string h = i < have.size() ? have[i] : "(none)";
        ASSERT_EQ(w, h) << "examples/starter.exp is out of date at record " << i + 1 << " (type "
                        << RecordType(i < want.size() ? w : h) << "): " << regenerate;
    }
    FAIL() << "examples/starter.exp differs from the generator's in its comment or its line cuts: " << regenerate;
}

// What the file holds: one comment line, then definition records only.
TEST(StarterExport, HoldsOneCommentLineAndNoPermissionRecord) {
    const std::string text = CheckedInStarter();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ('#', text[0]);
    const std::string rest = text.substr(text.find('\n') + 1);
    EXPECT_EQ(std::string::npos, rest.find("\n#"));
    EXPECT_NE('#', rest[0]);
    for (const std::string& record : exportRecords(text)) EXPECT_NE(kPermissionRecord, RecordType(record)) << record;
}

TEST(StarterExport, TheReadmeBeginsWithTheMainJobAndTheTests) {
    const std::vector<std::string> commands = ReadmeCommands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ("scripts/run Fmtport -i examples/starter.exp -g", commands[0]);
    EXPECT_EQ("scripts/test", commands[1]);
}

// The README's main job in a fresh root without any sessions.conf: the embedded database is made
// under the root and takes the starter; an export of everything gives the starter's records back,
// each with the importing user's grant; a listing labels every component; a second import changes
// nothing.
class StarterMainJob : public ::testing::Test {
  protected:
    StarterMainJob() : m_root({}) {}

    void SetUp() override {
        fs::create_directories(m_work.path() / "examples");
        m_work.write("examples/starter.exp", CheckedInStarter());
    }

    qorv::testing::ProgramResult run(const std::vector<std::string>& args) {
        qorv::testing::ProgramSpec spec;
        spec.path = FMTPORT_PATH;
        spec.args = args;
        spec.cwd = m_work.path().string();
        spec.env = {{"QORV_ROOT", m_root.path()},
                    {"QORV_SESSION_CONFIG", std::nullopt},
                    {"QORV_LOG_DIR", std::nullopt},
                    {"SYSTEM_ENCODING_OVERRIDE", std::nullopt}};
        return qorv::testing::RunProgram(spec);
    }

    std::string database() const { return m_root.path() + "/data/definitions.sqlite"; }

    // The format and permission tables of the embedded database.
    std::string dump(std::string* user = nullptr) {
        zr::db::SQLiteOptions options;
        std::unique_ptr<ZRSesDBBase> session = zr::db::openSQLite(database(), options);
        if (!session) return "cannot open " + database();
        if (user != nullptr) *user = session->getUserName();
        std::vector<std::string> tables = qorv::testing::kFormatTables;
        tables.insert(tables.end(), qorv::testing::kPermissionTables.begin(), qorv::testing::kPermissionTables.end());
        return qorv::testing::dumpTables(*session, tables);
    }

    qorv::testing::CatalogueRoot m_root;
    qorv::testing::TempDir m_work;
};

TEST_F(StarterMainJob, LoadExportListAndLoadAgain) {
    const std::vector<std::string> readme = ReadmeCommands();
    ASSERT_FALSE(readme.empty());
    std::vector<std::string> load = Words(readme[0]);
    ASSERT_GE(load.size(), 2u);
    ASSERT_EQ("scripts/run", load[0]);
    ASSERT_EQ("Fmtport", load[1]);
    load.erase(load.begin(), load.begin() + 2);
    const std::string success = Text(ZRF_MSG_SUCCESS);

    // 7.1: the root's database is made with schema and seed and takes the starter.
    ASSERT_FALSE(fs::exists(database()));
    auto first = run(load);
    ASSERT_EQ(0, first.exitStatus) << first.out << first.err;
    EXPECT_NE(std::string::npos, first.out.find(success)) << first.out;
    ASSERT_TRUE(fs::exists(database()));
    std::string user;
    const std::string loaded = dump(&user);
    ASSERT_FALSE(user.empty());

    // 7.2: everything exported is the starter, each component with the importing user's grant.
    auto exported = run({"-e", "all.exp"});
    ASSERT_EQ(0, exported.exitStatus) << exported.out << exported.err;
    const std::string all = ReadFile(m_work.file("all.exp"));
    const std::vector<std::string> starter = exportRecords(CheckedInStarter());
    std::vector<std::string> definitions;
    std::vector<std::string> components;
    std::vector<std::string> granted;
    for (const std::string& record : exportRecords(all)) {
        const int type = RecordType(record);
        if (type == kPermissionRecord) {
            EXPECT_EQ("!" + user + ",UO!", record.substr(record.find('!', NameStart(record)))) << record;
            granted.push_back(RecordName(record));
            continue;
        }
        definitions.push_back(record);
        if (type != kEncodingRecord && type != kMapLinkRecord) components.push_back(RecordName(record));
    }
    EXPECT_EQ(starter, definitions);
    EXPECT_EQ(components, granted);

    // 7.3: the listing labels every component record once.
    auto listed = run({"-t", "all.exp"});
    ASSERT_EQ(0, listed.exitStatus) << listed.out << listed.err;
    std::istringstream log(ReadFile(m_work.file("Fmtport.log")));
    std::vector<std::string> labels;
    for (std::string line; std::getline(log, line);)
        if (line.rfind("Name: ", 0) == 0) labels.push_back(line.substr(6));
    std::vector<std::string> sortedComponents = components;
    std::sort(sortedComponents.begin(), sortedComponents.end());
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(sortedComponents, labels);

    // 7.4: the same import again finds every component identical and changes nothing.
    auto again = run(load);
    ASSERT_EQ(0, again.exitStatus) << again.out << again.err;
    EXPECT_NE(std::string::npos, again.out.find(success)) << again.out;
    EXPECT_EQ(loaded, dump());
    EXPECT_FALSE(fs::exists(m_work.file("Fmtport.err")));

    // The example that ends the usage text works on the starter as it stands.
    const std::string usage = Text(ZRF_MSG_USAGE, "Fmtport", "banner", "Fmtport");
    const size_t example = usage.find("Example: Fmtport ");
    ASSERT_NE(std::string::npos, example) << usage;
    const std::vector<std::string> args = Words(usage.substr(example + std::string("Example: Fmtport ").size()));
    auto exampleRun = run(args);
    ASSERT_EQ(0, exampleRun.exitStatus) << usage << exampleRun.out << exampleRun.err;
    EXPECT_NE(std::string::npos, exampleRun.out.find(success)) << exampleRun.out;
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ("-m", args[2]);
    EXPECT_NE(std::string::npos, ReadFile(m_work.file(args[1])).find("!" + args[3] + ",")) << args[1];
}

}  // namespace
