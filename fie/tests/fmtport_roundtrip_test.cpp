// Whole databases through the program: exported, imported into a fresh database and exported again
// give the same file on SQLite, on PostgreSQL and from one to the other; importing again changes
// nothing; a protected file imports as its plain text does; a failing record takes exactly what names
// it along.
#include <gtest/gtest.h>
#include <permcapi/permcapi.h>
#include <pvx26tools/zrcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fiekit.h"
#include "testing/dumptables.h"
#include "testing/exportrecords.h"
#include "testing/fmtportfull.h"
#include "testing/fmtportworkspace.h"
#include "testing/rows.h"
#include "zrfexportfile.h"
#include "zrfmgrperm.h"

namespace {

using fiekit::Text;
using qorv::testing::Backend;
using qorv::testing::exportRecords;
using qorv::testing::FmtportRun;
using qorv::testing::FmtportWorkspace;

// A logical record with its decoded header; type 0 when the header cannot be read.
struct Record {
    int32_t type = 0;
    std::string name;
    int32_t version = 0;
    // Permission records: the type of the component they belong to.
    int32_t componentType = 0;
    std::string text;
};

// Splits the file into logical records and decodes each header. A record whose header can't be
// decoded is still added, so positions in the result match those of exportRecords, and
// FirstDifference can report it by number.
std::vector<Record> Records(const std::string& fileText) {
    std::vector<Record> out;
    for (const std::string& text : exportRecords(fileText)) {
        Record r;
        r.text = text;
        // The decoders work through a non-const cursor, so they get a copy and r.text keeps the
        // record exactly as the file has it.
        std::string copy = text;
        char* cursor = copy.data();
        int recordVersion = 0;
        // One more than the longest name, for the terminating null.
        char name[kZRFNameMax + 1] = {};
        bool resultLine = false;
        // The order matters: decoding the prefix moves the cursor to the header and yields the
        // record version that decoding the header needs. If the prefix fails, the header is not
        // tried.
        if (ZRFDecodeRecordPrefix(&cursor, recordVersion) == 0 &&
            ZRFDecodeRecordHeader(&cursor, recordVersion, r.type, name, r.version, &resultLine) == 0) {
            r.name = name;
            // After the header the cursor stands at the component type. strtol stops at the first
            // character that is not a digit, so "5!..." gives 5.
            if (r.type == REC_PERMISSION) r.componentType = static_cast<int32_t>(std::strtol(cursor, nullptr, 10));
        }
        out.push_back(std::move(r));
    }
    return out;
}

// The physical lines of a file without the lines that begin a record with "#".
std::string WithoutComments(const std::string& fileText) {
    std::string out;
    bool continued = false;
    for (size_t at = 0; at < fileText.size();) {
        size_t end = fileText.find('\n', at);
        // The newline belongs to its line. A last line without one runs to the end of the file, so
        // every piece holds at least one character and line[0] and line.back() are valid.
        end = end == std::string::npos ? fileText.size() : end + 1;
        const std::string line = fileText.substr(at, end - at);
        at = end;
        // A "#" only begins a comment where a record could begin. After a line "ab\" the next line
        // "#c" is the rest of that record and is kept.
        if (!continued && line[0] == '#') continue;
        const size_t body = line.size() - (line.back() == '\n' ? 1 : 0);
        // A backslash right before the newline continues the record on the next line. An empty
        // line has no such character, hence the test of body first.
        continued = body > 0 && line[body - 1] == '\\';
        out += line;
    }
    return out;
}

// Empty when the two files hold the same physical lines (comments aside); else the first differing
// logical record, with its record type.
std::string FirstDifference(const std::string& a, const std::string& b) {
    // The physical lines decide whether the files are equal; the records are decoded only to
    // describe a difference.
    if (WithoutComments(a) == WithoutComments(b)) return "";
    const std::vector<Record> ra = Records(a), rb = Records(b);
    for (size_t i = 0; i < std::max(ra.size(), rb.size()); ++i) {
        if (i < ra.size() && i < rb.size() && ra[i].text == rb[i].text) continue;
        std::ostringstream why;
        why << "logical record " << i + 1 << " differs (record type "
            << (i < ra.size() ? ra[i].type : rb[i].type) << ")\n  first:  "
            << (i < ra.size() ? ra[i].text : "<none>") << "\n  second: " << (i < rb.size() ? rb[i].text : "<none>");
        return why.str();
    }
    // Reached when the same records were cut into lines at different places.
    return "the records are equal but their physical lines differ";
}

// Database a is the one that is filled and exported, b the one imported into.
struct Sides {
    Backend a, b;
};

// googletest requires parameter names that are unique and made of letters, digits and underscores,
// so the two back ends are joined with "To".
std::string SidesName(const ::testing::TestParamInfo<Sides>& info) {
    return qorv::testing::backendName(info.param.a) + "To" + qorv::testing::backendName(info.param.b);
}

// Workspace supplies ws() and clean(). SetUp fills A and leaves B as created, so each test starts
// with a full source and a fresh target.
class FmtportRoundTripTest : public ::testing::TestWithParam<Sides>, protected fiekit::Workspace {
  protected:
    void SetUp() override {
        std::string why;
        m_ws = FmtportWorkspace::create(GetParam().a, GetParam().b, FMTPORT_PATH, &why);
        const bool pg = GetParam().a == Backend::PostgreSQL || GetParam().b == Backend::PostgreSQL;
        // A skip is allowed only when a side needs PostgreSQL and no test server is configured.
        // Any other failure to create the workspace, such as a configured server that can't be
        // used, fails the test at the assertion below.
        if (!m_ws && pg && qorv::testing::testServerConninfo().empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(m_ws) << why;
        auto session = ws().openAsOwner(ws().databaseA());
        ASSERT_TRUE(session);
        std::string step;
        // On failure, step tells how far the filling got, next to the session's last error. A
        // fatal failure in SetUp also keeps the test body from running on a half-filled database.
        ASSERT_TRUE(qorv::testing::makeFull(*session, ws().otherName(), &step))
            << step << ": " << qorv::testing::lastError(*session);
    }
    static bool has(const FmtportRun& run, const char* file) {
        return std::find(run.files.begin(), run.files.end(), file) != run.files.end();
    }
    // Gathers everything a run said, for failure messages. It reads the logs from the workspace,
    // so it has to be used before clean() follows the run. The assertions evaluate it only when
    // they fail.
    std::string context(const FmtportRun& run) {
        return run.out + run.err + ws().read("Fmtport.log") + ws().read("QORVMessageLog.nml");
    }
    // B's format and plug-in tables without the counters, whose draws a refused create may advance.
    std::string dumpB() {
        auto session = ws().databaseB().openSession();
        std::vector<std::string> tables =
            qorv::testing::tablesWithoutCounters({qorv::testing::kFormatTables});
        // The plug-in tables are not part of kFormatTables and are added by name.
        for (const char* t : {"ZR_PLUGIN", "ZR_PLUGIN_APPS", "ZR_PLUGIN_MD"}) tables.push_back(t);
        return qorv::testing::dumpTables(*session, tables);
    }
    // Each component's participants and rights in B ("name type: user:UO ..."), for the components
    // the file's permission records name; grant ids left out.
    std::string rightsB(const std::string& fileText) {
        auto session = ws().databaseB().openSession();
        std::string out;
        for (const Record& r : Records(fileText)) {
            if (r.type != REC_PERMISSION) continue;
            ZRMgrComponent component =
                qorv::testing::permComponent(r.name.c_str(), ZRFHierarchyOfType(r.componentType));
            out += r.name + " " + std::to_string(r.componentType) + ":";
            const std::optional<std::string> rights = qorv::testing::heldRights(*session, component, true);
            out += !rights ? " <none>" : rights->empty() ? "" : " " + *rights;
            out += "\n";
        }
        return out;
    }

    // Check 1: A exported, imported into B with -4, B exported; the two files equal. Leaves a.exp and
    // b.exp in the workspace.
    void roundTrip() {
        const FmtportRun ea = ws().run({"-e", "a.exp"});
        ASSERT_EQ(0, ea.exitStatus) << context(ea);
        EXPECT_NE(std::string::npos, ea.out.find(Text(ZRF_MSG_SUCCESS))) << ea.out;
        EXPECT_FALSE(has(ea, "Fmtport.log")) << "nothing logged: " << ws().read("Fmtport.log");
        EXPECT_FALSE(has(ea, "Fmtport.err"));
        clean();

        const FmtportRun ib = ws().run({"-i", "a.exp", "-s", "target", "-4"});
        ASSERT_EQ(0, ib.exitStatus) << context(ib) << ws().read("Fmtport.err");
        EXPECT_NE(std::string::npos, ib.out.find(Text(ZRF_MSG_SUCCESS))) << ib.out;
        // An error file would hold records that failed, so a full import must not leave one even
        // though the exit status is already 0.
        EXPECT_FALSE(has(ib, "Fmtport.err"));
        clean();

        const FmtportRun eb = ws().run({"-e", "b.exp", "-s", "target"});
        ASSERT_EQ(0, eb.exitStatus) << context(eb);
        clean();
        const std::string a = ws().read("a.exp");
        EXPECT_EQ("", FirstDifference(a, ws().read("b.exp")));

        // The check mode runs last, when B holds everything in the file, so it has nothing to
        // report.
        const FmtportRun check = ws().run({"-I", "a.exp", "-s", "target"});
        EXPECT_EQ(0, check.exitStatus) << context(check);
        EXPECT_EQ("", ws().read("Fmtport.log")) << "the check logs nothing";
        clean();
    }
};
INSTANTIATE_TEST_SUITE_P(Backends, FmtportRoundTripTest,
                         ::testing::Values(Sides{Backend::SQLite, Backend::SQLite},
                                           Sides{Backend::PostgreSQL, Backend::PostgreSQL},
                                           Sides{Backend::SQLite, Backend::PostgreSQL},
                                           Sides{Backend::PostgreSQL, Backend::SQLite}),
                         SidesName);

TEST_P(FmtportRoundTripTest, ExportImportExportGivesTheSameFile) {
    ASSERT_NO_FATAL_FAILURE(roundTrip());
    // What the file holds: every kind FULL has, records cut over lines, and a cut inside an escape.
    const std::string a = ws().read("a.exp");
    // Collected to show that the comparison in roundTrip meant something: two files that both
    // lacked a kind of record would also be equal.
    std::set<int32_t> types;
    std::set<std::string> formats;
    for (const Record& r : Records(a)) {
        types.insert(r.type);
        if (r.type == REC_FORMAT) formats.insert(r.name);
    }
    // The names are checked one by one, since a single format of any kind already puts REC_FORMAT
    // among the types.
    for (const char* compound : {"B", "C", "ZC", "CA"}) EXPECT_EQ(1u, formats.count(compound)) << compound;
    for (int32_t type : {REC_FIELD, REC_LITERAL, REC_USER_DEFINED_TYPE, REC_DEFAULT_CONTROL, REC_USER_EXIT_CONTROL,
                         REC_PRE_POST_FIX_CONTROL, REC_LENGTH_CONTROL, REC_MATH_EXPRESSION_CONTROL,
                         REC_SUBSTITUTION_CONTROL, REC_SUBSTRING_CONTROL, REC_TRIM_CONTROL, REC_COLLECTION_CONTROL,
                         REC_OUTPUT_MASTER, REC_PARSE_CONTROL, REC_FORMAT, REC_PLUGIN, REC_FORMAT_GROUP, REC_MAP,
                         REC_MAP_LINK,
                         REC_PERMISSION, REC_ENCODING})
        EXPECT_EQ(1u, types.count(type)) << "no record of type " << type;
    EXPECT_NE(std::string::npos, a.find("\\\n")) << "a record continued on a second line";
    bool cutEscape = false;
    for (size_t at = a.find("\\\n"); at != std::string::npos; at = a.find("\\\n", at + 1)) {
        // Takes the physical line that the continuation ends, without its final backslash. On the
        // first line rfind finds nothing and returns npos; adding 1 wraps to 0, the start of the
        // file.
        const size_t start = a.rfind('\n', at - 1) + 1;
        const std::string line = a.substr(start, at - start);
        // A line that ends in "\", "\x" or "\x" and one digit stops inside an escape.
        const size_t slash = line.rfind('\\');
        if (slash != std::string::npos && line.size() - slash <= 3 && line.compare(slash, 2, "\\\\") != 0)
            cutEscape = true;
    }
    EXPECT_TRUE(cutEscape) << "a record cut inside an escape";
}

TEST_P(FmtportRoundTripTest, ImportingTheSameFileAgainChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(roundTrip());
    const std::string a = ws().read("a.exp");
    // Taken after the first import, so the second import is measured against what the first one
    // left and not against an empty database.
    const std::string tables = dumpB();
    const std::string rights = rightsB(a);
    // Both searches make sure the rights text really holds entries for the other user; otherwise
    // the comparison at the end could pass on two texts without any.
    EXPECT_NE(std::string::npos, rights.find(ws().otherName() + ":O")) << rights;
    EXPECT_NE(std::string::npos, rights.find(ws().otherName() + ":U")) << rights;

    const FmtportRun again = ws().run({"-i", "a.exp", "-s", "target", "-4"});
    EXPECT_EQ(0, again.exitStatus) << context(again) << ws().read("Fmtport.err");
    EXPECT_FALSE(has(again, "Fmtport.err"));
    EXPECT_EQ(tables, dumpB());
    EXPECT_EQ(rights, rightsB(a));
}

TEST_P(FmtportRoundTripTest, AFailingRecordTakesAlongWhatNamesIt) {
    ASSERT_NO_FATAL_FAILURE(roundTrip());
    std::string a = ws().read("a.exp");
    const std::string edited = "Customer id";
    // Searching for the whole start of the record, name and description together, finds the
    // field's own record and not another that merely mentions CUST_ID.
    const size_t at = a.find("F!4.0!5!CUST_ID," + edited + "!");
    ASSERT_NE(std::string::npos, at) << a.substr(0, 2000);
    // The search for the description starts at the record found, so the replacement lands inside
    // it. B still holds "Customer id" from the round trip, so the edited record contradicts the
    // stored field, and the log is expected to name fieldDescription.
    a.replace(a.find(edited, at), edited.size(), "Customer number");
    ws().write("edited.exp", a);
    const std::string before = dumpB();

    const FmtportRun run = ws().run({"-i", "edited.exp", "-s", "target", "-4"});
    EXPECT_EQ(1, run.exitStatus) << context(run);
    EXPECT_NE(std::string::npos, run.out.find(Text(ZRF_MSG_FAILED_SEE_FILES, Text(6), "Fmtport.log", "Fmtport.err")))
        << run.out;
    const std::string log = ws().read("Fmtport.log");
    EXPECT_NE(std::string::npos, log.find("CUST_ID")) << log;
    EXPECT_NE(std::string::npos, log.find(fiekit::StatusLine(-4006))) << log;
    EXPECT_NE(std::string::npos, log.find("fieldDescription")) << log;

    // The error file: the field's record, then every later record that names it or a component that
    // failed on its account (the formats and maps that list the field, the groups of those formats,
    // the permission records of the field, formats, maps (by version) and groups), each failed with
    // -4009; nothing else. The permission records of maps are applied when the import ends: theirs come
    // last.
    std::vector<std::string> expected;
    // Kept apart and appended after the loop, because the order of the error file is compared too.
    std::vector<std::string> mapPermissions;
    // The key is type, name and version, so another version of the same map is not taken for the
    // failed one.
    std::set<std::tuple<int32_t, std::string, int32_t>> failedComponents;
    // One forward pass over the edited text, so the expected records carry the new description. A
    // record is tested only against components that failed before it in the file.
    for (const Record& r : Records(a)) {
        bool fails = false;
        if (r.type == REC_FIELD) fails = r.name == "CUST_ID";
        if (r.type == REC_PERMISSION) {
            // Only maps are told apart by version here. A permission record of any other type is
            // looked up with version 0, whatever its own header says.
            const int32_t version = r.componentType == REC_MAP ? r.version : 0;
            fails = failedComponents.count({r.componentType, r.name, version}) != 0;
        }
        // The commas on both sides keep a longer name, such as CUST_ID2, from matching.
        if (r.type == REC_FORMAT) fails = r.text.find(",CUST_ID,") != std::string::npos;
        if (r.type == REC_MAP)
            fails = r.text.find("!CUST_ID,") != std::string::npos || r.text.find(",CUST_ID,") != std::string::npos;
        // A group fails through its formats and not through the field, so it is searched for the
        // name of each format that has failed so far, enclosed in "!".
        if (r.type == REC_FORMAT_GROUP)
            for (const auto& [type, name, version] : failedComponents)
                if (type == REC_FORMAT && r.text.find("!" + name + "!") != std::string::npos) fails = true;
        if (!fails) continue;
        (r.type == REC_PERMISSION && r.componentType == REC_MAP ? mapPermissions : expected).push_back(r.text);
        // Permission records are left out, since no other record depends on one.
        if (r.type != REC_PERMISSION) failedComponents.insert({r.type, r.name, r.version});
    }
    expected.insert(expected.end(), mapPermissions.begin(), mapPermissions.end());
    std::vector<std::string> failed;
    for (const Record& r : Records(ws().read("Fmtport.err"))) failed.push_back(r.text);
    // Compares content and order at once: a record too many, one too few or one out of place each
    // fails the test.
    EXPECT_EQ(expected, failed);
    const std::string messages = ws().read("QORVMessageLog.nml");
    // The space after the number keeps a longer code with the same first digits from matching.
    EXPECT_NE(std::string::npos, messages.find("code=-4009 ")) << messages;
    // The edited file differs from what B holds in one description only, so the refused records
    // must leave the tables as they were.
    EXPECT_EQ(before, dumpB());
}

// The file is imported twice as far as content goes, once summarised as plain text and sealed,
// then loaded from the sealed form into a B that is still fresh. For that reason roundTrip, which
// would fill B, is not used here.
TEST_P(FmtportRoundTripTest, AProtectedFileImportsAsItsPlainText) {
    const FmtportRun ea = ws().run({"-e", "a.exp"});
    ASSERT_EQ(0, ea.exitStatus) << context(ea);
    clean();
    qorv::testing::TempDir keys, tmp;
    const std::string key = keys.write("export.key", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n");
    {
        // Sets the key for this process only while ZREncrypt runs in it. The program runs receive
        // it through env instead, so the summary of the plain file is made without a key.
        qorv::testing::ScopedEnv keyEnv("QORV_EXPORT_KEY_FILE", key);
        std::istringstream plain(ws().read("a.exp"));
        std::ostringstream sealed;
        // ZREncrypt reports success with 1, not 0.
        ASSERT_EQ(1, ZREncrypt(plain, sealed));
        ws().write("p.exp", sealed.str());
    }
    // TMPDIR points to an empty directory of the test's own, so a temporary file left behind by
    // the program can be noticed there.
    const std::vector<std::pair<std::string, std::optional<std::string>>> env = {{"QORV_EXPORT_KEY_FILE", key},
                                                                                 {"TMPDIR", tmp.path().string()}};
    const FmtportRun before = ws().run({"-u", "a.exp"});
    ASSERT_EQ(0, before.exitStatus) << context(before);
    // Kept in memory before clean(), to be compared with the summary of the protected file, which
    // must read the same to the last character.
    const std::string summary = ws().read("Fmtport.log");
    clean();
    const FmtportRun sealedSummary = ws().run({"-u", "p.exp"}, "", env);
    EXPECT_EQ(0, sealedSummary.exitStatus) << context(sealedSummary);
    EXPECT_EQ(summary, ws().read("Fmtport.log"));
    clean();

    const FmtportRun ib = ws().run({"-i", "p.exp", "-s", "target", "-4"}, "", env);
    ASSERT_EQ(0, ib.exitStatus) << context(ib) << ws().read("Fmtport.err");
    // The only files that may be present after the import. A decrypted copy or an Fmtport.err
    // would not be in the set and would be named in the failure.
    const std::set<std::string> own = {"a.exp", "p.exp", "Fmtport.log", "QORVMessageLog.nml"};
    for (const std::string& f : ib.files) EXPECT_EQ(1u, own.count(f)) << f;
    // Checked after the import has ended: no decrypted text may remain in the temporary directory.
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    clean();
    const FmtportRun eb = ws().run({"-e", "b.exp", "-s", "target"});
    ASSERT_EQ(0, eb.exitStatus) << context(eb);
    // B was filled from the protected file alone, so equality with a.exp shows that nothing was
    // lost or changed on the way through encryption.
    EXPECT_EQ("", FirstDifference(ws().read("a.exp"), ws().read("b.exp")));
}

}  // namespace
