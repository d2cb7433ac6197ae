// Records of older files that Fmtport reads and never writes: delimiters (3.1, 3.2) and legacy output
// controls (4.0, 3.1, 3.2); and a record whose kind a file of its version cannot hold.
#include <gtest/gtest.h>
#include <xrformats/zrfmgr.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fiekit.h"
#include "records/zrfmgrdelimiter.h"
#include "records/zrfmgroutputcontrol.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "testing/fmtportworkspace.h"
#include "testing/rows.h"

namespace {

using fiekit::Text;
using qorv::testing::Backend;
using qorv::testing::FmtportRun;
using qorv::testing::FmtportWorkspace;

// The path starts at the source root, so the samples shared with the record tests are found
// whatever directory the test runs in.
std::string DataFile(const char* name) {
    return fiekit::ReadFile(std::string(QORV_SOURCE_ROOT) + "/fie/records/tests/data/" + name);
}

// Text as decimal triplets.
std::string T(const std::string& text) {
    // Each byte becomes exactly three digits, so the result is three times as long as the text:
    // "D1" gives "068049". An empty text gives an empty field.
    std::string out;
    // Three digits and the terminating null; a byte is at most 255, so nothing is cut off.
    char digits[4];
    // As unsigned char a byte above 127 stays in 128 to 255. A signed char would print through
    // %03u as a huge number, cut to its first three digits.
    for (const unsigned char c : text) {
        std::snprintf(digits, sizeof digits, "%03u", c);
        out += digits;
    }
    return out;
}

// A legacy output control record: the main fields given as they stand in the file after the name.
struct Oc {
    // The defaults describe one plain control, and a test changes only the fields it is about. The
    // version also chooses how Record() writes the name and the two indicators.
    std::string version = "4.0";
    std::string name = "OC1";
    std::string optional = "0", tagBefore = "0";
    int fieldType = 1;
    std::string dataType = "Ascii_String";
    int dataLength = 10, tagType = 0;
    // The default value is the four characters \x00, not a null byte. Record() puts this field in
    // as it stands, without triplets, in every version.
    std::string tagValue, defaultValue = "\\x00";
    int lengthType = 0, defaultLength = 0, operationType = 0;
    std::string exitRoutine, nullAction = "NONE", prefix = "NONE", suffix = "NONE", pad = "NONE";
    int substringStart = 0, substringLength = 0;
    // An empty text is still written as a row and counted, which lets a test send an expression
    // without content.
    std::vector<std::string> math;     // expression texts
    std::vector<std::string> lookups;  // input values (output "o", length 1)

    // Builds one record without a line end; callers add the newline. Only the name in the main
    // part and the indicators depend on the version; the other encoded texts, among them the name
    // repeated in the list rows, are triplets even for 4.0.
    std::string Record() const {
        const bool old = version == "3.1" || version == "3.2";
        // Old versions carry an indicator as one encoded byte, so "0" becomes "000" and "1"
        // becomes "001"; 4.0 writes the digit itself. The null byte needs the count constructor,
        // because a literal "\0" would convert to an empty string and leave the field empty.
        const std::string ind1 = old ? T(optional == "0" ? std::string(1, '\0') : "\1") : optional;
        const std::string ind2 = old ? T(tagBefore == "0" ? std::string(1, '\0') : "\1") : tagBefore;
        // With the defaults the record starts "F!4.0!3!OC1,0,0,1,"; for version 3.1 the same
        // control starts "F!3.1!3!079067049,000,000,1,".
        std::string r = "F!" + version + "!3!" + (old ? T(name) : name) + "," + ind1 + "," + ind2 + "," +
                        std::to_string(fieldType) + "," + T(dataType) + "," + std::to_string(dataLength) + "," +
                        std::to_string(tagType) + "," + T(tagValue) + "," + std::to_string(lengthType) + "," +
                        defaultValue + "," + std::to_string(defaultLength) + "," + std::to_string(operationType) +
                        "," + T(exitRoutine) + "," + T(nullAction) + "," + T(prefix) + "," + T(suffix) + "," +
                        T(pad) + "," + std::to_string(substringStart) + "," + std::to_string(substringLength) + "!";
        // Each list is preceded by its number of rows, and an empty list is written as "0!". The
        // math list comes before the lookup list.
        r += std::to_string(math.size()) + "!";
        for (const std::string& e : math) r += T(name) + ",2,0," + T(e) + "!";
        r += std::to_string(lookups.size()) + "!";
        // The input value goes in as plain text followed by its real length, so a test that sends
        // 17 characters also announces 17.
        for (const std::string& v : lookups)
            r += T(name) + "," + v + "," + std::to_string(v.size()) + ",o,1,1!";
        return r;
    }
};

// Each test feeds records to the program through import() or importData() and then judges three
// things: the exit status, the logs, and what B holds. B is read through sessions of the test's
// own, not through the program, so a wrong report by the program cannot hide a wrong database.
class FmtportLegacyTest : public fiekit::RunTest {
  protected:
    void SetUp() override {
        std::string why;
        // If the workspace cannot be created the test is skipped with the reason, on either back
        // end; the test body then does not run, so it may use ws() without a check.
        m_ws = FmtportWorkspace::create(GetParam(), FMTPORT_PATH, &why);
        if (!m_ws) GTEST_SKIP() << why;
    }

    // Writes the text over in.exp and imports it into B. The exit status is left to the caller,
    // since many tests expect a failure. The option defaults to -4; tests of the policies pass
    // another in its place.
    FmtportRun import(const std::string& text, const std::string& option = "-4") {
        clean();
        ws().write("in.exp", text);
        return ws().run({"-i", "in.exp", "-s", "target", option});
    }
    FmtportRun importData(const char* file, const std::string& option = "-4") { return import(DataFile(file), option); }
    // B's definitions without the id counters: a draw stays drawn on a back end that draws outside
    // the transaction, and ids are never reused.
    std::string dumpB() {
        // Only the format tables are dumped, so a change to the permission tables does not show in
        // a comparison of two dumps.
        auto s = ws().databaseB().openSession();
        return qorv::testing::dumpTables(
            *s, qorv::testing::tablesWithoutCounters({qorv::testing::kFormatTables}));
    }
    // The first run enters the session user among B's participants.
    void openB() {
        // An empty file brings no records, so B gains no definitions from this run. Its result is
        // not checked here.
        ws().write("none.exp", "");
        ws().run({"-u", "none.exp", "-s", "target"});
        clean();
    }
    // Returns true only if the manager answers 1. A new session is opened for each call, so the
    // answer reflects what the finished run left in B.
    bool readDelimiter(const char* name, ZRFMgrDelimiterInfo& d) {
        auto s = ws().databaseB().openSession();
        ZRFMgrDB fmgr(s.get(), 1);
        // The record is cleared first so that nothing from an earlier read remains in it; the
        // guard must be set after that, or the clearing would wipe it out.
        std::memset(&d, 0, sizeof d);
        d.guard = ZR_RECORD_GUARD;
        return fmgr.GetDelimiter(name, &d) == 1;
    }
    // Like readDelimiter(), and on request also counts the control's math expressions. If the
    // control is not found, the function returns before it touches the count, which then keeps the
    // caller's value.
    bool readControl(const char* name, ZRFMgrOutputControlInfo& c, int* math = nullptr) {
        auto s = ws().databaseB().openSession();
        ZRFMgrDB fmgr(s.get(), 1);
        std::memset(&c, 0, sizeof c);
        c.guard = ZR_RECORD_GUARD;
        if (fmgr.GetOutputControl(name, &c) != 1) return false;
        if (math != nullptr) {
            *math = 0;
            ZRFMgrMathExpressionInfo m;
            std::memset(&m, 0, sizeof m);
            m.guard = ZR_RECORD_GUARD;
            // The walk goes on while the manager answers 1; any other answer ends the count.
            for (int more = fmgr.GetFirstMathExpression(name, &m); more == 1; more = fmgr.GetNextMathExpression(&m))
                ++*math;
        }
        return true;
    }
};

// Every test of the fixture runs once for each back end, in a workspace that SetUp() creates anew,
// so tests can reuse names such as D32 and M3.
INSTANTIATE_TEST_SUITE_P(Backends, FmtportLegacyTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         qorv::testing::backendParamName);

TEST_P(FmtportLegacyTest, ADelimiterIsCreatedOrComparedWhateverThePolicy) {
    FmtportRun run = importData("delimiter31.exp");
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
    ZRFMgrDelimiterInfo d;
    ASSERT_TRUE(readDelimiter("D1", d));
    // The value is taken by its stored length, not up to a null byte, so extra bytes within that
    // length would show up as well.
    EXPECT_EQ("|;", std::string(reinterpret_cast<const char*>(d.delimiterValue), +d.delimiterLength));
    // Taken once D1 exists. The same dump serves the repeated import and all the policies below,
    // so a change made by one of those runs would be noticed.
    const std::string before = dumpB();
    run = importData("delimiter31.exp");
    EXPECT_EQ(0, run.exitStatus) << ws().read("Fmtport.log");
    EXPECT_EQ(before, dumpB());

    // B's D1 has another value than the file's. Each option must give the same outcome: the record
    // fails, the log names the field, and B keeps its own value.
    for (const char* option : {"-4", "-g", "-o", "-n"}) {
        SCOPED_TRACE(option);
        run = importData("delimiter32_byte.exp", option);
        EXPECT_EQ(1, run.exitStatus);
        EXPECT_TRUE(logged(-4006));
        EXPECT_NE(std::string::npos, ws().read("Fmtport.log").find("delimiterValue"));
        EXPECT_EQ(before, dumpB());
    }
    // When the lengths differ the log names the length alone; the value must not be reported as a
    // second difference.
    run = importData("delimiter31_length.exp");
    EXPECT_EQ(1, run.exitStatus);
    const std::string log = ws().read("Fmtport.log");
    EXPECT_NE(std::string::npos, log.find("delimiterLength")) << log;
    EXPECT_EQ(std::string::npos, log.find("delimiterValue")) << log;
}

TEST_P(FmtportLegacyTest, ADelimiterWiderThanItsRecordStopsTheImport) {
    const FmtportRun run = importData("delimiter31_wide.exp");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4004));
    ZRFMgrDelimiterInfo d;
    // DOK stays in B although the run failed. DA is missing as well as the wide DW, which tells a
    // stopped import from one that skips a single bad record, as in the next test.
    EXPECT_TRUE(readDelimiter("DOK", d));
    EXPECT_FALSE(readDelimiter("DW", d));
    EXPECT_FALSE(readDelimiter("DA", d));
}

// A record holds 17 bytes, a stored delimiter 16: a value of 17 fails its own record, saying so, and
// the import goes on.
TEST_P(FmtportLegacyTest, ADelimiterLongerThanTheDatabaseHoldsFailsByItsLength) {
    // The letters A to Q make 17 bytes, one more than can be stored. DA follows in the same file
    // to show that the import carries on, although the run still ends with 1.
    const FmtportRun run = import("F!3.1!4!" + T("D17") + ",ABCDEFGHIJKLMNOPQ,17!\nF!3.2!4!" + T("DA") + ",CD,2!\n");
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    const std::string log = ws().read("Fmtport.log");
    EXPECT_TRUE(logged(-4230)) << log;
    EXPECT_NE(std::string::npos, log.find("its value is 17 bytes long; a delimiter holds at most 16")) << log;
    // The length has to be recognized as the cause; the other code must not appear beside or
    // instead of it.
    EXPECT_FALSE(logged(-4216)) << log;
    ZRFMgrDelimiterInfo d;
    EXPECT_FALSE(readDelimiter("D17", d));
    EXPECT_TRUE(readDelimiter("DA", d));
}

// A kind the file's version cannot hold is a damaged record: the run stops there, naming its line, its
// version, its kind and the versions the kind comes from.
TEST_P(FmtportLegacyTest, ARecordOfAKindItsVersionCannotHoldStopsTheRun) {
    const std::string line = Text(ZRF_MSG_COMPONENT, "Delimiter", "D40") + "\n" + Text(ZRF_MSG_STATUS_START) +
                             Text(4) + " (" + Text(ZRF_MSG_KIND_NOT_OF_VERSION, 2, "4.0", "Delimiter", "3.1 or 3.2") +
                             ")\n";
    // Import, listing and check must all stop the same way, since the kind is judged against the
    // version before the mode matters.
    for (const char* mode : {"-i", "-t", "-I"}) {
        SCOPED_TRACE(mode);
        clean();
        ws().write("in.exp", DataFile("delimiter40.exp"));
        const FmtportRun run = ws().run({mode, "in.exp", "-s", "target"});
        EXPECT_EQ(1, run.exitStatus);
        EXPECT_TRUE(logged(-4004)) << messageLog();
        EXPECT_FALSE(logged(-4500)) << messageLog();
        EXPECT_NE(std::string::npos, ws().read("Fmtport.log").find(line)) << ws().read("Fmtport.log");
    }
    auto s = ws().databaseB().openSession();
    // The import is among the three runs, so a literal stored from beyond the damaged record would
    // be counted here.
    EXPECT_EQ(0, qorv::testing::queryInt(*s, "SELECT COUNT(*) FROM ZRF_LITRL WHERE LITRL_NAME = 'LAFTER'"));

    Oc oc;
    // The record is well formed for 4.0 and carries only another version number, so the version is
    // the one reason to refuse it.
    oc.version = "5.2";
    const FmtportRun run = import(oc.Record() + "\n");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_NE(std::string::npos,
              ws().read("Fmtport.log").find(Text(ZRF_MSG_COMPONENT, "Output Control", "OC1") + "\n" +
                                            Text(ZRF_MSG_STATUS_START) + Text(4) + " (" +
                                            Text(ZRF_MSG_KIND_NOT_OF_VERSION, 1, "5.2", "Output Control",
                                                 "3.1, 3.2 or 4.0") + ")"))
        << ws().read("Fmtport.log");
}

TEST_P(FmtportLegacyTest, ListingADelimiterOfLengthZeroShowsNoValue) {
    clean();
    ws().write("in.exp", DataFile("delimiter32_empty.exp") + DataFile("delimiter31.exp"));
    const FmtportRun run = ws().run({"-t", "in.exp", "-s", "target"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
    const std::string log = ws().read("Fmtport.log");
    // The log is cut at the two names: the part from D0 up to D1 is D0's listing and the rest is
    // D1's. This relies on D0 being listed first, in the order of the joined files.
    const size_t d0 = log.find("D0");
    const size_t d1 = log.find("D1");
    ASSERT_NE(std::string::npos, d0) << log;
    ASSERT_NE(std::string::npos, d1) << log;
    EXPECT_EQ(std::string::npos, log.substr(d0, d1 - d0).find("Value")) << log;
    // The counterpart keeps the test honest: without it, a listing that never printed values would
    // pass too.
    EXPECT_NE(std::string::npos, log.substr(d1).find("Value")) << log;
}

TEST_P(FmtportLegacyTest, OutputControlsAreCreatedWithTheirCorrections) {
    openB();
    // A record as sent, and the fields expected in B after the import. The names differ from case
    // to case, so each import creates a control instead of comparing it with an earlier one.
    struct Case {
        const char* what;
        Oc record;
        int fieldType, dataLength, operationType;
        const char* nullAction;
        const char* pad;
        int math;
    };
    std::vector<Case> cases;
    {
        Oc r;
        // A 3.1 tag field (type 2) without a tag value is stored as type 1. As in the other cases,
        // the null action "NONE" comes back as "Not Applicable".
        r.version = "3.1", r.name = "T31", r.fieldType = 2, r.tagValue = "";
        cases.push_back({"3.1 tag without value", r, 1, 10, 0, "Not Applicable", "NONE", 0});
        // 4.0 keeps the field type; the formatter manager takes a tag field only with its tag.
        r.version = "4.0", r.name = "T40", r.tagValue = "T";
        cases.push_back({"4.0 keeps the tag field", r, 2, 10, 0, "Not Applicable", "NONE", 0});
    }
    {
        Oc r;
        // The default "abcd" has 4 bytes, so the data length of 10 is stored as 4, and operation
        // type 5 is stored as 0.
        r.version = "3.2", r.name = "D32", r.fieldType = 3, r.defaultValue = "abcd", r.defaultLength = 4,
        r.dataLength = 10, r.operationType = 5;
        cases.push_back({"3.2 default", r, 3, 4, 0, "Not Applicable", "NONE", 0});
    }
    {
        Oc r;
        r.name = "NA", r.nullAction = "";
        cases.push_back({"empty null action", r, 1, 10, 0, "Not Applicable", "NONE", 0});
        // Uses the control above again, with its null action still empty. With a data length of 0
        // the pad "NONE" is stored as an empty text, whereas with length 10 it stays "NONE".
        r.name = "P0", r.dataLength = 0;
        cases.push_back({"pad of no length", r, 1, 0, 0, "Not Applicable", "", 0});
    }
    {
        Oc r;
        // Three rows are sent and announced, but the empty one in the middle is dropped, so B
        // holds two expressions.
        r.name = "M3", r.fieldType = 10, r.math = {"A+1", "", "B*2"};
        cases.push_back({"math", r, 10, 10, 0, "Not Applicable", "NONE", 2});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FmtportRun run = import(c.record.Record() + "\n");
        EXPECT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log") << messageLog();
        ZRFMgrOutputControlInfo stored;
        int math = 0;
        ASSERT_TRUE(readControl(c.record.name.c_str(), stored, &math));
        // The plus passes the number itself to the macro instead of a reference to the record's
        // field.
        EXPECT_EQ(c.fieldType, +stored.fieldType);
        EXPECT_EQ(c.dataLength, +stored.dataLength);
        EXPECT_EQ(c.operationType, +stored.operationType);
        EXPECT_STREQ(c.nullAction, stored.nullAction);
        EXPECT_STREQ(c.pad, stored.pad);
        EXPECT_EQ(c.math, math);
    }
}

// Old files wrote an indicator as its digit: "0" and "1" read as 0 and 1, as in the other kinds.
TEST_P(FmtportLegacyTest, OldIndicatorDigitsReadAsZeroAndOne) {
    openB();
    // The fields are written as triplets: "048" and "049" are the characters 0 and 1, "000" and
    // "001" the bytes 0 and 1. The last row shows that the byte form still reads the same.
    const struct {
        const char* name;
        const char* optional;
        const char* tagBefore;
        int optionalInd, tagBeforeInd;
    } rows[] = {{"I01", "048", "049", 0, 1}, {"I10", "049", "048", 1, 0}, {"I00", "000", "001", 0, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Oc r;
        r.version = "3.1", r.name = row.name;
        std::string record = r.Record();
        // Record() can write only the byte form, so its two indicators are found as ",000,000,"
        // and replaced; for I01 they become ",048,049,". The first match is the right one because
        // the indicators directly follow the name.
        const std::string plain = "," + T(std::string(1, '\0')) + "," + T(std::string(1, '\0')) + ",";
        const size_t at = record.find(plain);
        ASSERT_NE(std::string::npos, at);
        record.replace(at, plain.size(), std::string(",") + row.optional + "," + row.tagBefore + ",");
        const FmtportRun run = import(record + "\n");
        EXPECT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log") << messageLog();
        ZRFMgrOutputControlInfo stored;
        ASSERT_TRUE(readControl(row.name, stored));
        EXPECT_EQ(row.optionalInd, +stored.optionalInd);
        EXPECT_EQ(row.tagBeforeInd, +stored.tagBeforeLengthInd);
    }
}

// The same corrections as in the D32 and M3 cases above, this time from files that do not come
// from Record(), so a mistake in that helper cannot hide one in the reader.
TEST_P(FmtportLegacyTest, HandWrittenOutputControlsLoad) {
    openB();
    ASSERT_EQ(0, importData("output32_default.exp").exitStatus) << ws().read("Fmtport.log") << messageLog();
    ASSERT_EQ(0, importData("output40_math.exp").exitStatus) << ws().read("Fmtport.log") << messageLog();
    ZRFMgrOutputControlInfo stored;
    int math = 0;
    ASSERT_TRUE(readControl("D32", stored));
    EXPECT_EQ(4, +stored.dataLength);
    EXPECT_EQ(0, +stored.operationType);
    ASSERT_TRUE(readControl("M3", stored, &math));
    EXPECT_EQ(2, math);
}

TEST_P(FmtportLegacyTest, OutputControlsNamedNoneStoreNothing) {
    // The user has to be entered before the first dump is taken; otherwise that entry could appear
    // as a difference though no control was stored.
    openB();
    const std::string before = dumpB();
    // The name counts as "none" in either spelling, and such a record is passed over without an
    // error.
    for (const char* name : {"NONE", "None"}) {
        Oc r;
        r.name = name;
        EXPECT_EQ(0, import(r.Record() + "\n").exitStatus) << name;
    }
    EXPECT_EQ(before, dumpB());
}

TEST_P(FmtportLegacyTest, OldDataTypeNamesResolveOrFailTheRecord) {
    openB();
    FmtportRun run = importData("output31_decimal_us.exp");
    EXPECT_EQ(0, run.exitStatus) << ws().read("Fmtport.log") << messageLog();
    ZRFMgrOutputControlInfo stored;
    ASSERT_TRUE(readControl("US", stored));
    EXPECT_EQ(18, +stored.dataType);

    Oc unknown;
    // With the default field type 1 the unknown name fails the record, and nothing is stored.
    unknown.name = "UNK", unknown.dataType = "NoSuchType";
    run = import(unknown.Record() + "\n");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4233));
    EXPECT_FALSE(readControl("UNK", stored));
    // The same unknown type name is accepted for field type 4. As the first attempt stored
    // nothing, this import creates the control.
    unknown.fieldType = 4;
    run = import(unknown.Record() + "\n");
    EXPECT_EQ(0, run.exitStatus) << ws().read("Fmtport.log") << messageLog();
    EXPECT_TRUE(readControl("UNK", stored));
}

TEST_P(FmtportLegacyTest, AFailedPrefixFailsTheControl) {
    openB();
    // 4.0: the literal failed (B holds another LBAD); 3.1: the delimiter failed (B holds another D1).
    ASSERT_EQ(0, import("F!5.2.1!7!LBAD,xyz,3!1!\n").exitStatus);
    Oc r40;
    r40.name = "F40", r40.fieldType = 6, r40.operationType = 1, r40.prefix = "LBAD";
    // B still holds the literal LBAD with the value xyz, so the control does not fail for want of
    // a prefix. It fails because the LBAD record earlier in the same file failed, and both
    // therefore have to be in one import.
    FmtportRun run = import("F!5.2.1!7!LBAD,abc,3!1!\n" + r40.Record() + "\n");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4009)) << messageLog();
    ZRFMgrOutputControlInfo stored;
    EXPECT_FALSE(readControl("F40", stored));

    ASSERT_EQ(0, importData("delimiter31.exp").exitStatus);
    Oc r31 = r40;
    // In a 3.1 control the same prefix field names a delimiter, so it is the failed D1 that counts
    // here, not a literal.
    r31.version = "3.1", r31.name = "F31", r31.prefix = "D1";
    run = import(DataFile("delimiter32_byte.exp") + r31.Record() + "\n");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4009)) << messageLog();
    EXPECT_FALSE(readControl("F31", stored));
}

// An old flat format looks its delimiter up among the failed delimiters and its output controls among
// the failed legacy output controls; a 4.0 format looks up literals and output masters instead.
TEST_P(FmtportLegacyTest, OldFlatFormatsFollowFailedDelimitersAndOutputControls) {
    // The first import gives B a D1, an OC31 and the field F1; the later files bring differing
    // versions of the first two to make them fail.
    Oc oc;
    oc.version = "3.1", oc.name = "OC31";
    ASSERT_EQ(0, import(DataFile("delimiter31.exp") + oc.Record() + "\nF!4.0!5!F1,a field!\n").exitStatus)
        << ws().read("Fmtport.log") << messageLog();
    // Counts the stored formats of that name: 1 if the format was created, 0 if it was refused.
    auto formats = [this](const char* name) {
        auto s = ws().databaseB().openSession();
        return qorv::testing::queryInt(*s, (std::string("SELECT COUNT(*) FROM ZRF_FMT WHERE FMT_NAME = '") + name +
                                            "'").c_str());
    };
    // The component line and its status are searched for as one text, so the status is known to
    // belong to this format and not to another in the log.
    auto refused = [this](const char* name) {
        return Text(ZRF_MSG_COMPONENT, "Format", name) + "\n" + fiekit::StatusLine(-4009);
    };

    // D1 differs from B's and fails; each input format names it as its delimiter.
    FmtportRun run = import(DataFile("delimiter32_byte.exp") + "F!3.1!1!" + T("IN31") + ",049,048!1,0,1," + T("D1") +
                            "!0!\nF!4.0!1!IN40,1,0!1,0,1,D1!0!\n");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_NE(std::string::npos, ws().read("Fmtport.log").find(refused("IN31"))) << ws().read("Fmtport.log");
    // IN40 names the same D1, but a 4.0 format looks for a failed literal of that name, and there
    // is none. It is stored although the run as a whole ends with 1.
    EXPECT_EQ(std::string::npos, ws().read("Fmtport.log").find(refused("IN40"))) << ws().read("Fmtport.log");
    EXPECT_EQ(0, formats("IN31"));
    EXPECT_EQ(1, formats("IN40"));

    // OC31 differs from B's and fails; each output format names it as an entry's control.
    Oc changed = oc;
    // The length 11 against the stored 10 is enough to make OC31 fail.
    changed.dataLength = 11;
    // Both formats hold one entry with the field F1 and the control OC31; apart from their names
    // they differ in version and in the encoding that goes with it.
    run = import(changed.Record() + "\nF!3.1!1!" + T("OUT31") + ",048,048!1,0,3," + T("NONE") + "!1!" + T("OUT31") +
                 "," + T("F1") + "," + T("OC31") + ",1,0," + T("NONE") +
                 "!\nF!4.0!1!OUT40,0,0!1,0,3,NONE!1!OUT40,F1,OC31,1,0,NONE!\n");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4006)) << messageLog();
    EXPECT_NE(std::string::npos, ws().read("Fmtport.log").find(refused("OUT31"))) << ws().read("Fmtport.log");
    EXPECT_EQ(std::string::npos, ws().read("Fmtport.log").find(refused("OUT40"))) << ws().read("Fmtport.log");
    EXPECT_EQ(0, formats("OUT31"));
    EXPECT_EQ(1, formats("OUT40"));
}

TEST_P(FmtportLegacyTest, ADifferentOutputControlFailsUnderEveryPolicy) {
    Oc r;
    r.name = "C", r.fieldType = 10, r.math = {"A+1"};
    ASSERT_EQ(0, import(r.Record() + "\n").exitStatus) << ws().read("Fmtport.log") << messageLog();
    const std::string before = dumpB();
    // Without lists and with the same main fields: identical, whatever B's lists hold.
    Oc bare = r;
    // Only the list is taken away. The record then counts as identical to B's control, which has
    // one expression.
    bare.math.clear();
    FmtportRun run = import(bare.Record() + "\n");
    EXPECT_EQ(0, run.exitStatus) << ws().read("Fmtport.log");
    Oc other = r;
    // One main field differs, 11 against 10. Even -o, unlike the default option of the other
    // imports, must neither accept nor overwrite it.
    other.dataLength = 11;
    run = import(other.Record() + "\n", "-o");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4006));
    EXPECT_NE(std::string::npos, ws().read("Fmtport.log").find("dataLength"));
    // The dump dates from before both runs, so it also shows that the record without lists did not
    // remove B's expression.
    EXPECT_EQ(before, dumpB());
}

TEST_P(FmtportLegacyTest, OverlongLookupValuesAreRefused) {
    Oc r;
    // Sixteen characters are the longest input value that loads; the seventeenth below makes the
    // record a damaged one. The row states its true length in both cases, so the refusal comes
    // from the size and not from a mismatch.
    r.name = "LK", r.fieldType = 9, r.lookups = {std::string(16, 'v')};
    FmtportRun run = import(r.Record() + "\n");
    EXPECT_EQ(0, run.exitStatus) << ws().read("Fmtport.log") << messageLog();
    r.name = "LK17", r.lookups = {std::string(17, 'v')};
    run = import(r.Record() + "\n");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4004));
}

TEST_P(FmtportLegacyTest, ACheckNamesEachControlAndReadsNothing) {
    Oc a, b;
    a.name = "CA";
    b.name = "CB", b.version = "3.2";
    clean();
    ws().write("in.exp", a.Record() + "\n" + b.Record() + "\n");
    // Neither control was imported before, yet the check ends with 0: it names them and does not
    // compare them with B.
    const FmtportRun run = ws().run({"-I", "in.exp", "-s", "target"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
    const std::string log = ws().read("Fmtport.log");
    for (const char* name : {"CA", "CB"})
        EXPECT_NE(std::string::npos, log.find("[" + Text(2001, name) + "]\n")) << log;
    EXPECT_EQ(std::string::npos, log.find("differs"));
}

// The handlers over a database of their own: which record versions they read, and a check that
// never reaches the database.
using LegacyHandlerTest = qorv::testing::DbTest;
QORV_DB_TEST_BACKENDS(LegacyHandlerTest);

TEST_P(LegacyHandlerTest, ValidOnlyForTheirVersionsAndACheckReadsNothing) {
    fiekit::IeInDir ie;
    ZRFMgrDB fmgr(&session(), 1);
    ZRFInventoryList inventory(50, true);
    // The versions are written without their dots: 3.1 is 31, 5.0.1 is 501 and 5.2.1 is 521.
    for (const int version : {31, 32, 40, 50, 501, 52, 521}) {
        SCOPED_TRACE(version);
        const ZRFMgrDelimiter delimiter(&session(), &fmgr, &inventory, &ie.log(), version);
        EXPECT_EQ(version == 31 || version == 32 ? 1 : 0, delimiter.IsValid());
        const ZRFMgrOutputControl control(&session(), &fmgr, &inventory, &ie.log(), version);
        EXPECT_EQ(version == 31 || version == 32 || version == 40 ? 1 : 0, control.IsValid());
    }
    ZRFMgrOutputControl control(&session(), &fmgr, &inventory, &ie.log(), 40);
    Oc oc;
    std::string record = oc.Record();
    // Check() starts behind the name, so the cursor skips the 12 characters "F!4.0!3!OC1," and
    // stands on the first indicator. It points into record, which must stay alive and unchanged in
    // size while the cursor is used.
    char* cursor = record.data() + std::string("F!4.0!3!OC1,").size();
    // The result is tested inside the counted call, so the zero statements belong to a check that
    // succeeded.
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(1, control.Check("OC1", &cursor)); }));
    EXPECT_NE(std::string::npos, ie.logText().find("[" + Text(2001, "OC1") + "]\n"));
}

}  // namespace
