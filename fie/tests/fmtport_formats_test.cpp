// The program's runs over parse controls and flat formats: what an export writes and in which order,
// what an import stores, refuses and reports, list and check.
#include <gtest/gtest.h>

#include <filesystem>
#include <pvx26base/zrdbopen.h>
#include <xrengine/namevaluepair.h>
#include <xrformats/zrfmgr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fiekit.h"
#include "testing/dumptables.h"
#include "testing/exportrecords.h"
#include "testing/fmtportbuilders.h"
#include "testing/fmtportworkspace.h"
#include "testing/rows.h"
#include "testing/rulesfixtures.h"

namespace {

using fiekit::Text;
using qorv::testing::Backend;
using qorv::testing::exportRecords;
using qorv::testing::FmtportRun;
using qorv::testing::FmtportWorkspace;

// Ends each record with a newline, the last one too, so the result can be written as a whole
// import file. An empty vector gives an empty text.
std::string Lines(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& r : records) text += r + "\n";
    return text;
}

// Decimal triplets of a text, as old records hold names.
std::string Trip(const std::string& text) {
    // Each byte becomes three digits with leading zeros: "PC" gives "080067" and "0" gives "048".
    // The walk goes by the length of the string, so a zero byte inside it is kept and gives "000".
    std::string out;
    // Three digits and the terminating zero: an unsigned char is 255 at most, so the number never
    // needs a fourth digit. Were the loop variable a plain char, a byte above 127 could print as a
    // negative number and be cut off.
    char digits[4];
    for (unsigned char c : text) {
        std::snprintf(digits, sizeof digits, "%03u", c);
        out += digits;
    }
    return out;
}

// The name and type of each record of an export, "name/type", permission records as "perm:name".
std::vector<std::string> Names(const std::string& text) {
    std::vector<std::string> out;
    std::vector<std::string> records = exportRecords(text);
    if (!records.empty()) records.erase(records.begin());  // the encoding record
    for (const std::string& r : records) {
        // The type stands between the second and the third '!'. In "F!5.2.1!7!COMMA,..." the
        // second '!' is at index 7, so the type starts at 8 and ends before 9, and the name runs
        // from 10 to the comma: "COMMA/7".
        const size_t typeStart = r.find('!', r.find('!') + 1) + 1;
        const size_t typeEnd = r.find('!', typeStart);
        const std::string type = r.substr(typeStart, typeEnd - typeStart);
        // A name ends at a comma when more fields follow it and at '!' when it is the last field
        // of its group, so both characters are looked for.
        const size_t nameEnd = r.find_first_of(",!", typeEnd + 1);
        const std::string name = r.substr(typeEnd + 1, nameEnd - typeEnd - 1);
        out.push_back(type == "21" ? "perm:" + name : name + "/" + type);
    }
    return out;
}

// The component records of an export of the given type.
std::vector<std::string> OfType(const std::string& text, int type) {
    std::vector<std::string> out;
    const std::string marker = "!" + std::to_string(type) + "!";
    for (const std::string& r : exportRecords(text)) {
        // The search starts behind "F!", so it finds the '!' before the type. The marker carries
        // both of its '!' signs: asking for type 1 looks for "!1!" and does not take "!17!" or
        // "!10!".
        const size_t second = r.find('!', 2);
        // The npos test has to come first, because compare throws when its start lies behind the
        // end of the text.
        if (second != std::string::npos && r.compare(second, marker.size(), marker) == 0) out.push_back(r);
    }
    return out;
}

// A 5.2 parse-control record with the fields given by position; the rest as in a plain control.
std::string Pc52(const std::string& name, const std::string& middle, const std::string& pairs = "0!") {
    // "middle" ends in a comma in the calls below, so the last field before '!' is empty. "pairs"
    // is a count followed by the pairs themselves: "0!" for none, "2!a,1!b,2!" for a=1 and b=2.
    return "F!5.2!2!" + name + "," + middle + "!" + pairs;
}
// Starts with the optional indicator 0, the field type 1 and the data type name, and ends with the
// year cutoff 101. The doubled backslash puts the four characters \x00 into the record, the file's
// own spelling of a zero byte; a real zero byte would end this C string early.
const char* const kPlain52 = "0,1,Ascii_String,0,,1,,NONE,0,1,0,0,0,1,,\\x00,NONE,0,0,0,1,NONE,0,101,";

// The fixture works on two databases: A is what a run uses without "-s", B is what "-s target"
// selects. Tests fill A through sessions, export it, and import or check the text against B.
// exportA, importB and checkB do not call clean() themselves, so a test calls it before a run
// whose log it examines apart from the runs before.
class FmtportFormatsTest : public fiekit::RunTest {
  protected:
    // A session of the run's user on A (or B).
    std::unique_ptr<ZRSesDBBase> owner(bool b = false) {
        qorv::testing::TestDatabase& db = b ? ws().databaseB() : ws().databaseA();
        // PostgreSQL connects by the location alone. The user name and the list of further users
        // set below are needed for SQLite, where the session takes them from its options.
        if (!sqlite()) return zr::db::openPostgres(db.location());
        zr::db::SQLiteOptions options;
        options.user = "qa_owner";
        options.users = {"qa_other"};
        return zr::db::openSQLite(db.location(), options);
    }
    // CTL and the parse controls of FMT in A.
    void makeControls() {
        auto session = owner();
        // ASSERT macros return from the function they stand in, here the helper. A test that calls
        // it is marked as failed but goes on with its next statement, so later failures of such a
        // test may only follow from this one.
        ASSERT_TRUE(session);
        ASSERT_TRUE(qorv::testing::makeCtl(*session)) << qorv::testing::lastError(*session);
        ASSERT_TRUE(qorv::testing::makeParseControls(*session)) << qorv::testing::lastError(*session);
    }
    // Puts a literal into B before an import, so that the file's records find one to refer to, or
    // one of the same name with another value to collide with.
    void literalB(const char* name, const std::string& value) {
        auto session = owner(true);
        ASSERT_TRUE(session);
        ASSERT_TRUE(qorv::testing::makeTextLiteral(*session, name, value)) << qorv::testing::lastError(*session);
    }
    // Requests are passed on as they are: "-m", NAME asks for a format, and "-k", TYPE, NAME, "0"
    // for a component of the given type. Without "-s" the run reads A. A test that makes several
    // exports gives each its own file name to keep the earlier ones.
    FmtportRun exportA(const std::vector<std::string>& requests, const char* file = "a.exp") {
        std::vector<std::string> args = {"-e", file};
        args.insert(args.end(), requests.begin(), requests.end());
        return ws().run(args);
    }
    // The options decide what happens when a component differs from B's copy. With the default
    // "-4" it fails without a question; with "-o" it replaces B's; with no option the program
    // asks, and "input" holds the answers, such as "R\nL2\n" to rename it to L2. Each call
    // overwrites in.exp.
    FmtportRun importB(const std::string& text, const std::vector<std::string>& options = {"-4"},
                       const std::string& input = "") {
        ws().write("in.exp", text);
        std::vector<std::string> args = {"-i", "in.exp", "-s", "target"};
        args.insert(args.end(), options.begin(), options.end());
        return ws().run(args, input);
    }
    // "-I" compares the records with B where "-i" would import them. Differences are reported
    // through the status -4006 and lines in the log that name the differing field.
    FmtportRun checkB(const std::string& text) {
        ws().write("in.exp", text);
        return ws().run({"-I", "in.exp", "-s", "target"});
    }
    // The parse control of B; false when B lacks it. Pairs as "name=value;".
    void makeFmt() {
        auto session = owner();
        ASSERT_TRUE(session);
        ASSERT_TRUE(qorv::testing::makeFmt(*session)) << qorv::testing::lastError(*session);
    }
    void makeNest() {
        auto session = owner();
        ASSERT_TRUE(session);
        ASSERT_TRUE(qorv::testing::makeNest(*session)) << qorv::testing::lastError(*session);
    }
    // The child format names of a compound format of B, in order, comma-separated.
    std::string childrenB(const char* format) {
        auto session = ws().databaseB().openSession();
        ZRFMgrDB fmgr(session.get(), 1);
        // The structure is cleared and given its guard before the manager sees it, as is done for
        // each structure handed to the manager here. The same structure then goes through the
        // whole walk: GetNextChildFormat continues from the child it was last filled with.
        ZRFMgrRepeatFormatInfo child;
        std::memset(&child, 0, sizeof child);
        child.guard = ZR_RECORD_GUARD;
        std::string out;
        for (short found = fmgr.GetFirstChildFormat(format, &child); found == 1; found = fmgr.GetNextChildFormat(&child))
            out += (out.empty() ? "" : ",") + std::string(child.childFormatName);
        return out;
    }
    // The session is a temporary that lives until the end of the full expression, so it is still
    // open while queryInt runs and is closed before the result is returned.
    int queryB(const std::string& sql) { return qorv::testing::queryInt(*ws().databaseB().openSession(), sql.c_str()); }
    // RP2: OUT1 paired with OMX (S1) and with the first of OM1 and OM2 (S2).
    void makeRp2() {
        using namespace qorv::testing;
        auto s = ws().databaseA().openSession();
        const char* act = "OutputFormatControl";
        // The rows are linked by their numbers: application 101 and message type 201 are linked
        // first, then subscriptions 301 and 302 are hung on that link, and the actions on the
        // subscriptions. A test that adds further subscriptions to the same link has to take new
        // numbers, such as 303.
        ASSERT_EQ(1, insertRulesApp(*s, 101, "VELDRA_FORMATTER"));
        ASSERT_EQ(1, insertRulesMsgType(*s, 201, "T1"));
        ASSERT_EQ(1, insertRulesMsgLink(*s, 101, 201));
        ASSERT_EQ(1, insertRulesSubscription(*s, 101, 201, 301, "S1"));
        ASSERT_EQ(1, insertRulesSubscription(*s, 101, 201, 302, "S2"));
        // The number before the option name is the option's place in its action. A pair is an
        // OUTPUT_FORMAT at place 1 with the FORMAT_CONTROL at place 2, so OM2, at place 3 of S2,
        // makes no pair with OUT1.
        ASSERT_EQ(1, insertRulesAction(*s, 101, 201, 301, 1, act, 1, "OUTPUT_FORMAT", "OUT1"));
        ASSERT_EQ(1, insertRulesAction(*s, 101, 201, 301, 1, act, 2, "FORMAT_CONTROL", "OMX"));
        ASSERT_EQ(1, insertRulesAction(*s, 101, 201, 302, 1, act, 1, "OUTPUT_FORMAT", "OUT1"));
        ASSERT_EQ(1, insertRulesAction(*s, 101, 201, 302, 1, act, 2, "FORMAT_CONTROL", "OM1"));
        ASSERT_EQ(1, insertRulesAction(*s, 101, 201, 302, 1, act, 3, "FORMAT_CONTROL", "OM2"));
    }
    // Tests compare two of these dumps as text, taken before and after an import, to show that it
    // changed no row of the format tables. Counters are left out of the table list, so equal dumps
    // say nothing about them.
    std::string dumpB() {
        auto session = ws().databaseB().openSession();
        return qorv::testing::dumpTables(
            *session, qorv::testing::tablesWithoutCounters({qorv::testing::kFormatTables}));
    }
    bool controlB(const char* name, ZRFMgrParseControlInfo& info, std::string* pairs = nullptr) {
        auto session = ws().databaseB().openSession();
        ZRFMgrDB fmgr(session.get(), 1);
        // The cast to void* tells the compiler that clearing a class type byte by byte is
        // intended. Clearing also lets the tests use one structure for many controls without
        // values of the one read before.
        std::memset(static_cast<void*>(&info), 0, sizeof info);
        info.guard = ZR_RECORD_GUARD;
        // Any result other than 1 counts as "not there", and "pairs" is then left as the caller
        // passed it.
        if (fmgr.GetParseControl(name, &info) != 1) return false;
        if (pairs != nullptr) pairs->clear();
        // The array carries no count: an entry with a null name ends it, and a null array stands
        // for a control without pairs. Both are tested before a name is read.
        for (int i = 0; info.nameValuePairs != nullptr && info.nameValuePairs[i].name != nullptr; ++i)
            if (pairs != nullptr) *pairs += std::string(info.nameValuePairs[i].name) + "=" + info.nameValuePairs[i].value + ";";
        // The array passes to the caller with a successful read, so it is freed here. The pointer
        // is cleared afterwards because the structure goes back to the test, which would otherwise
        // hold a pointer to freed memory.
        delete[] info.nameValuePairs;
        info.nameValuePairs = nullptr;
        return true;
    }
};
QORV_DB_TEST_BACKENDS(FmtportFormatsTest);

// ---- parse controls ----

// Old files wrote an indicator as its digit: "0" and "1" read as 0 and 1, any other byte as itself.
TEST_P(FmtportFormatsTest, OldParseControlIndicatorsReadAsTheirDigit) {
    // Trip turns the digit "0" into 048 and a real zero byte into 000, and both must be stored as
    // 0; 049 and 001 both give 1. "2" arrives as 050 and stays the byte 50, "Y" stays 89: the
    // digit rule covers 0 and 1 and nothing else.
    const struct {
        const char* name;
        // A std::string with a length, because the zero byte of PC31C would vanish from a plain C
        // string: the text would be empty and Trip would write no digits for it.
        std::string indicator;
        int stored;
    } rows[] = {
        {"PC31", "0", 0}, {"PC31B", "1", 1}, {"PC31C", std::string(1, '\0'), 0}, {"PC31D", "\x01", 1},
        {"PC31E", "2", '2'}, {"PC31F", "Y", 'Y'},
    };
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        lines.push_back("F!3.1!2!" + Trip(row.name) + "," + Trip(row.indicator) + ",1," + Trip("Ascii_String") +
                        ",1," + Trip("NONE") + ",0,0,0,0, ," + Trip("NONE") + ",0,0,0," + Trip("NONE") + ",0,!0!");
    }
    const FmtportRun run = importB(Lines(lines));
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log() << messageLog();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ZRFMgrParseControlInfo p;
        ASSERT_TRUE(controlB(row.name, p));
        // The braces turn the stored indicator into an int, so numbers are compared and a failure
        // prints 50 and not the character 2.
        EXPECT_EQ(row.stored, int{p.optionalInd});
    }
}

TEST_P(FmtportFormatsTest, ParseControlRecordsOfEveryVersionAreReadByTheirVersionsFields) {
    // Both literals must be in B before the import, since V401, V501L and VTAG name them and the
    // file does not bring them.
    literalB("L", "lit");
    literalB("TL", "ab");
    const FmtportRun run = importB(Lines({
        // 5.0.1: no unit fields; the field after dataLength is the tag type.
        "F!5.0.1!2!V501,1,2,Ascii_String,0,,2,,NONE,7,3,0,0,,\\x00,NONE,0,0,0,NONE,0,101,!0!",
        // 4.0: neither regExpDefaultLiteralName nor tagLiteralName; year cutoff 0 and 50.
        "F!4.0!2!V40,0,1,Ascii_String,0,,1,NONE,0,0,0,0,\\x00,NONE,0,0,0,NONE,0,0,!0!",
        "F!4.0!2!V40B,0,1,Ascii_String,0,,1,NONE,0,0,0,0,\\x00,NONE,0,0,0,NONE,0,50,!0!",
        // 3.1: triplets; no baseDataType, dataAttr or year cutoff.
        "F!3.1!2!" + Trip("V31") + "," + Trip("\x01") + ",1," + Trip("Ascii_String") + ",1," + Trip("NONE") + ",0,0,0,0, ," +
            Trip("NONE") + ",0,0,0," + Trip("NONE") + ",0," + Trip("vp") + "!0!",
        // 3.2 with an old data type name.
        "F!3.2!2!" + Trip("V32") + "," + Trip(std::string(1, '\0')) + ",1," + Trip("Ascii String") + ",1," + Trip("NONE") + ",0,0,0,0, ," +
            Trip("NONE") + ",0,0,0," + Trip("NONE") + ",0,!0!",
        // 4.0.1 with field type 6: the tag literal is the field's literal.
        "F!4.0.1!2!V401,0,6,Ascii_String,0,,3,NONE,0,0,0,0,L,\\x00,NONE,0,0,0,NONE,0,101,!0!",
        // 5.0.1 with field type 6 keeps both names.
        "F!5.0.1!2!V501L,0,6,Ascii_String,0,,3,L,NONE,0,0,0,0,NONE,\\x00,NONE,0,0,0,NONE,0,101,!0!",
        // tagLength 0 with a tag value: the value's length.
        Pc52("VTAG", "0,2,Ascii_String,0,,1,,NONE,0,1,1,1,0,1,TL,ab,NONE,0,0,0,1,NONE,0,101,"),
        Pc52("VPAIRS", kPlain52, "2!a,1!b,2!"),
    }));
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log() << messageLog();
    ZRFMgrParseControlInfo p;
    ASSERT_TRUE(controlB("V501", p));
    EXPECT_EQ(1, int{p.optionalInd});
    // V501 writes "7,3" where a 5.2 record has a unit between the two numbers. Read with the 5.2
    // layout, the 3 would become the unit and the fields behind it would shift, so dataLength and
    // tagType are checked together with the units, which must be 1 when the record has none.
    EXPECT_EQ(7, int{p.dataLength});
    EXPECT_EQ(3, int{p.tagType});
    EXPECT_EQ(1, int{p.dataLengthUnit});
    EXPECT_EQ(1, int{p.tagLengthUnit});
    EXPECT_EQ(1, int{p.lengthLengthUnit});
    ASSERT_TRUE(controlB("V40", p));
    // A cutoff written as 0 has to stay 0. V31 below has no such field at all and gets 101, so
    // "absent" and "zero" must not be treated alike.
    EXPECT_EQ(0, int{p.yearCutoff});
    ASSERT_TRUE(controlB("V40B", p));
    EXPECT_EQ(50, int{p.yearCutoff});
    ASSERT_TRUE(controlB("V31", p));
    EXPECT_EQ(1, int{p.optionalInd});
    EXPECT_EQ(1, int{p.dataType});
    EXPECT_EQ(101, int{p.yearCutoff});
    EXPECT_STREQ("vp", p.validationParamName);
    ASSERT_TRUE(controlB("V32", p));
    // The old spelling "Ascii String", with a space, gives the same data type 1 as the
    // "Ascii_String" of V31.
    EXPECT_EQ(1, int{p.dataType});
    ASSERT_TRUE(controlB("V401", p));
    // A 4.0.1 record has one literal name for this control, in the place of the tag literal. With
    // field type 6 it moves to regExpLiteralName and is not taken as a tag as well: tagLength
    // stays 0, although the value of L, "lit", is 3 bytes long.
    EXPECT_STREQ("L", p.regExpLiteralName);
    EXPECT_EQ(0, int{p.tagLength});
    ASSERT_TRUE(controlB("V501L", p));
    EXPECT_STREQ("L", p.regExpLiteralName);
    ASSERT_TRUE(controlB("VTAG", p));
    EXPECT_EQ(2, int{p.tagLength});
    // The tag is compared as bytes and not as a C string. The length was just found to be 2, so
    // these two bytes are the whole tag.
    EXPECT_EQ(0, std::memcmp(p.tagValue, "ab", 2));
    std::string pairs;
    ASSERT_TRUE(controlB("VPAIRS", p, &pairs));
    EXPECT_EQ("a=1;b=2;", pairs);

    // Written again, a control without pairs ends in "0!", with pairs in each pair.
    const FmtportRun out = ws().run({"-e", "b.exp", "-s", "target", "-k", "2", "V40", "0", "-k", "2", "VPAIRS", "0"});
    ASSERT_EQ(0, out.exitStatus) << out.out << out.err << log();
    const std::vector<std::string> records = OfType(ws().read("b.exp"), 2);
    ASSERT_EQ(2u, records.size());
    // V40 was read from a 4.0 record of 20 fields after its name and comes back as a 5.2 record of
    // 25. The five new ones hold defaults: two literal names as NONE and three units as 1. Its
    // year cutoff 0 is kept.
    EXPECT_EQ("F!5.2!2!V40,0,1,Ascii_String,0,,1,NONE,NONE,0,1,0,0,0,1,NONE,\\x00,NONE,0,0,0,1,NONE,0,0,!0!", records[0]);
    // The middle part is spelled out here because kPlain52 leaves two literal names empty, and an
    // export writes an empty name as NONE.
    EXPECT_EQ(Pc52("VPAIRS", "0,1,Ascii_String,0,,1,NONE,NONE,0,1,0,0,0,1,NONE,\\x00,NONE,0,0,0,1,NONE,0,101,",
                   "2!a,1!b,2!"),
              records[1]);
}

TEST_P(FmtportFormatsTest, ARecordNamedNoneIsTakenUnreadAndAnUnknownDataTypeFailsTheRecord) {
    const FmtportRun run = importB(Lines({
        "F!5.2!2!None,this is not a parse control!",
        Pc52("BADTYPE", "0,1,NoSuchType,0,,1,,NONE,0,1,0,0,0,1,,\\x00,NONE,0,0,0,1,NONE,0,101,"),
        Pc52("AFTER", kPlain52),
    }));
    // A damaged record would stop the import, as other tests here show. That AFTER is still
    // imported means the text under the name None was never read as a control. The failure counted
    // in the exit status is that of BADTYPE.
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    EXPECT_TRUE(logged(-4233)) << messageLog();
    EXPECT_NE(std::string::npos, log().find(fiekit::StatusLine(-4233))) << log();
    EXPECT_NE(std::string::npos, log().find("BADTYPE")) << log();
    ZRFMgrParseControlInfo p;
    EXPECT_FALSE(controlB("BADTYPE", p));
    EXPECT_FALSE(controlB("None", p));
    EXPECT_TRUE(controlB("AFTER", p));
}

// A tag literal of zero bytes only would be stored as no tag, so the export would write none: the
// manager refuses it by the literal's name, and the records around it are imported.
TEST_P(FmtportFormatsTest, AParseControlWhoseTagLiteralIsZeroBytesFailsByItsName) {
    // The literal itself is of data type 0, raw bytes, and may hold zero bytes, so ZTAG is a valid
    // record. It is the control ZT, whose tag of length 2 names ZTAG, that has to fail, and it
    // does so without stopping the import before AFTER.
    const FmtportRun run = importB(Lines({
        "F!5.2.1!7!ZTAG,\\x00\\x00,2!0!",
        Pc52("ZT", "0,2,Ascii_String,0,,1,,NONE,0,1,1,1,2,1,ZTAG,\\x00\\x00,NONE,0,0,0,1,NONE,0,101,"),
        Pc52("AFTER", kPlain52),
    }));
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, log().find("the literal \"ZTAG\": its value is 2 zero bytes, which a parse control "
                                            "reads as no tag literal; it cannot be the tag"))
        << log();
    ZRFMgrParseControlInfo p;
    EXPECT_FALSE(controlB("ZT", p));
    EXPECT_TRUE(controlB("AFTER", p));
}

TEST_P(FmtportFormatsTest, ParseControlBoundsComeFromTheRecordNotFromItsCounts) {
    // One name and one value that are too long for their fields: 121 characters for a pair name,
    // 129 bytes for a tag where a value holds at most 128. The first case below instead announces
    // 500000 pairs and has 1000 bytes to fill them.
    const std::string name121(121, 'n');
    const std::string tag129(129, 't');
    struct Case {
        const char* what;
        std::string record;
    };
    const std::vector<Case> cases = {
        {"pair count", Pc52("P1", kPlain52, "500000!" + std::string(1000, 'x') + "!")},
        {"pair name", Pc52("P2", kPlain52, "1!" + name121 + ",v!")},
        {"tag value", Pc52("P3", "0,2,Ascii_String,0,,1,,NONE,0,1,1,1,0,1,," + tag129 +
                                     ",NONE,0,0,0,1,NONE,0,101,")},
    };
    for (const Case& c : cases) {
        // B is not emptied between the cases, so from the second case on BEFORE is met as an
        // identical control, which "-4" accepts. NEXT must stay missing through all three cases.
        clean();
        const FmtportRun run =
            importB(Pc52("BEFORE", kPlain52) + "\n" + c.record + "\n" + Pc52("NEXT", kPlain52) + "\n");
        EXPECT_EQ(1, run.exitStatus) << c.what;
        EXPECT_TRUE(logged(-4004)) << c.what << messageLog();
        ZRFMgrParseControlInfo p;
        // The damaged record stops the import: the record before it is stored, the next one not read.
        EXPECT_TRUE(controlB("BEFORE", p)) << c.what;
        EXPECT_FALSE(controlB("NEXT", p)) << c.what;
    }
}

TEST_P(FmtportFormatsTest, AParseControlTravelsAfterItsTypeAndLiterals) {
    makeControls();
    const FmtportRun run = exportA({"-k", "2", "PC_UDT", "0", "-k", "2", "PC_TAG", "0", "-k", "2", "PC_DEL", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // PC_UDT needs the user-defined type U1, which is record type 6; the three literals come
    // before PC_TAG. PC_DEL follows with nothing in between, as no literal is written a second
    // time within one export.
    EXPECT_EQ((std::vector<std::string>{"U1/6", "perm:U1", "PC_UDT/2", "perm:PC_UDT", "COMMA/7", "perm:COMMA",
                                        "EQ/7", "perm:EQ", "TAGL/7", "perm:TAGL", "PC_TAG/2", "perm:PC_TAG",
                                        "PC_DEL/2", "perm:PC_DEL"}),
              Names(ws().read("a.exp")));

    // Data type 1000 is the last id below the user-defined types.
    {
        // The inner block closes both sessions before the program is started on the same database.
        // The type is inserted as a row of its own because the control made after it refers to
        // T1000 by name.
        auto rows = ws().databaseA().openSession();
        ASSERT_EQ(1, qorv::testing::exec(*rows, "INSERT INTO ZRF_CODE (CD_ID, CD_TYPE, DSCR) VALUES (1000, "
                                                "'DATA_TYPE', 'T1000')"));
        auto session = owner();
        ASSERT_TRUE(qorv::testing::makeParseControl(*session, "PC_1000", "T1000", [](ZRFMgrParseControlInfo&) {}))
            << qorv::testing::lastError(*session);
    }
    const FmtportRun second = exportA({"-k", "2", "PC_1000", "0"}, "b.exp");
    ASSERT_EQ(0, second.exitStatus) << second.out << second.err << log();
    // No record of type 6 stands before the control: id 1000 is not exported as a user-defined
    // type. With U1 above, this covers both sides of the limit.
    EXPECT_EQ((std::vector<std::string>{"PC_1000/2", "perm:PC_1000"}), Names(ws().read("b.exp")));
}

TEST_P(FmtportFormatsTest, ParseControlsRenamedLiteralsAndFailedReferences) {
    literalB("L", "old");
    // L in the file differs from B's: renamed to L2 at the prompt.
    const std::string literal = "F!5.2.1!7!L,new,3!1!";
    const std::string records = Lines({
        literal,
        Pc52("RT", "0,2,Ascii_String,0,,1,,NONE,0,1,1,1,3,1,L,old,NONE,0,0,0,1,NONE,0,101,"),
        Pc52("RD", "0,1,Ascii_String,0,,1,,L,4,1,0,0,0,1,,\\x00,NONE,0,0,0,1,NONE,0,101,"),
    });
    // The empty option list replaces the default "-4", so the program asks about L. "R" chooses
    // renaming and the next line gives the name. Both controls come later in the file and must
    // follow the new name without another question.
    const FmtportRun run = importB(records, {}, "R\nL2\n");
    ZRFMgrParseControlInfo p;
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, run.out.find(Text(1507, "L", "L2"))) << run.out;
    ASSERT_TRUE(controlB("RT", p));
    EXPECT_STREQ("L2", p.tagLiteralName);
    // The record of RT still carries "old" as its tag value, but "new" is stored: the tag bytes
    // are taken from the literal the control ends up with, L2, and not from the copy in the
    // record.
    EXPECT_EQ(0, std::memcmp(p.tagValue, "new", 3));
    ASSERT_TRUE(controlB("RD", p));
    EXPECT_STREQ("L2", p.dataDelimiter);
    // Renaming the delimiter must leave its neighbours alone: the 4 behind the literal's name in
    // the record is still the data length.
    EXPECT_EQ(4, int{p.dataLength});
    EXPECT_NE(std::string::npos, run.out.find(Text(1504, "L", "L2"))) << run.out;
}

TEST_P(FmtportFormatsTest, OnlyTheDelimiterAndTagLiteralsAreCheckedAgainstFailedLiterals) {
    literalB("L", "old");
    // L differs from B's copy and fails under -4; the validation literal is not checked.
    const FmtportRun run = importB(Lines({
        "F!5.2.1!7!L,new,3!1!",
        Pc52("RX", "0,1,Ascii_String,0,,1,L,NONE,0,1,0,0,0,1,,\\x00,NONE,0,0,0,1,NONE,0,101,"),
        Pc52("TD", "0,2,Ascii_String,0,,1,,NONE,0,1,1,1,1,1,,x,L,0,0,0,1,NONE,0,101,"),
    }));
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4009)) << messageLog();
    ZRFMgrParseControlInfo p;
    // RX is stored although the file's L was refused. Its name L now means B's own literal, which
    // still has the value "old".
    ASSERT_TRUE(controlB("RX", p));
    EXPECT_STREQ("L", p.regExpLiteralName);
    // TD names L as a delimiter in the field behind its tag value "x". B does have an L, yet the
    // control is refused, because the L that the file meant differs from it and failed.
    EXPECT_FALSE(controlB("TD", p));
}

TEST_P(FmtportFormatsTest, CheckingAParseControlReportsWhatDiffersAndOnlyThat) {
    literalB("L", "ab");
    const FmtportRun load =
        importB(Pc52("CK", "0,2,Ascii_String,0,,1,,NONE,0,1,1,1,2,1,L,ab,NONE,0,0,0,1,NONE,0,101,", "2!a,1!b,2!") +
                "\n");
    ASSERT_EQ(0, load.exitStatus) << load.out << load.err << log();
    clean();
    // dataAttr, baseDataType and year cutoff are not compared.
    FmtportRun run =
        checkB(Pc52("CK", "0,2,Ascii_String,7,xx,1,,NONE,0,1,1,1,2,1,L,ab,NONE,0,0,0,1,NONE,0,50,", "2!a,1!b,2!") +
               "\n");
    // The record differs from the stored control in three fields: 7 for 0 and "xx" for nothing
    // behind the data type name, and a cutoff of 50 for 101. None of them may count as a
    // difference.
    EXPECT_FALSE(logged(-4500)) << messageLog() << log();
    clean();
    // A third pair: the count and both lines of the extra position against empty text.
    run = checkB(Pc52("CK", "0,2,Ascii_String,0,,1,,NONE,9,1,1,1,2,1,L,ab,NONE,0,0,0,1,NONE,0,101,",
                      "3!a,1!b,2!c,3!") +
                 "\n");
    EXPECT_TRUE(logged(-4500)) << messageLog();
    const std::string text = log();
    EXPECT_NE(std::string::npos, text.find(fiekit::StatusLine(-4006))) << text;
    // Pairs are numbered from 0 in these lines: with a, b and c, "pair #2" is c, the third one,
    // which B lacks. Input fields and child formats are numbered from 1 in their lines.
    for (const char* label : {"dataLength", "name-value pair count", "pair #2 name", "pair #2 value"})
        EXPECT_NE(std::string::npos, text.find(label)) << label << text;
    // Pair #1 is b=2 on both sides. Its absence shows that the extra pair at the end does not make
    // the equal ones before it look different.
    EXPECT_EQ(std::string::npos, text.find("pair #1 name")) << text;
}

// ---- formats ----

const char* const kInCsv = "F!4.0!1!IN_CSV,1,0!1,0,1,COMMA!2!IN_CSV,CUST_ID,PC_DEL!IN_CSV,NAME,PC_DEL!";

TEST_P(FmtportFormatsTest, AFlatInputFormatTravelsAfterItsFieldsControlsAndDelimiter) {
    makeFmt();
    const FmtportRun run = exportA({"-m", "IN_CSV"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // The order follows the entries: the field of the first entry, the format's delimiter, the
    // control of the first entry, then the field of the second. Both entries name PC_DEL, but it
    // is written once, and the format comes last when everything it refers to is already there.
    EXPECT_EQ((std::vector<std::string>{"CUST_ID/5", "perm:CUST_ID", "COMMA/7", "perm:COMMA", "PC_DEL/2",
                                        "perm:PC_DEL", "NAME/5", "perm:NAME", "IN_CSV/1", "perm:IN_CSV"}),
              Names(ws().read("a.exp")));
    EXPECT_EQ(std::vector<std::string>{kInCsv}, OfType(ws().read("a.exp"), 1));
}

TEST_P(FmtportFormatsTest, AFlatOutputFormatTravelsAfterItsFieldsAndMasters) {
    makeFmt();
    FmtportRun run = exportA({"-m", "OUT1", "-m", "OUT1"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::vector<std::string> names = Names(ws().read("a.exp"));
    // A name that is missing gives names.size(), which is greater than any real index. On the left
    // side of EXPECT_LT it therefore fails the test. OUT1/1 stands only on the right side, so the
    // count below has to show that it is there.
    auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(at("CUST_ID/5"), at("C_OUT/17"));
    EXPECT_LT(at("C_OUT/17"), at("OM1/8"));
    EXPECT_LT(at("OM1/8"), at("NOTE/5"));
    EXPECT_LT(at("NOTE/5"), at("OM2/8"));
    EXPECT_LT(at("OM2/8"), at("OUT1/1"));
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "OUT1/1"));
    // A format asked for twice has its permission record twice.
    EXPECT_EQ(2, std::count(names.begin(), names.end(), "perm:OUT1"));
    EXPECT_EQ("perm:OUT1", names.back());
    const std::vector<std::string> formats = OfType(ws().read("a.exp"), 1);
    ASSERT_EQ(1u, formats.size());
    // An entry of an output format holds the field, the master, the access mode, the subscript and
    // the input field: CUST_ID with OM1, 1, 0 and CUST_ID, then NOTE with OM2, 5, 2 and NONE.
    EXPECT_EQ("F!4.0!1!OUT1,0,0!1,0,3,NONE!2!OUT1,CUST_ID,OM1,1,0,CUST_ID!OUT1,NOTE,OM2,5,2,NONE!", formats[0]);
    EXPECT_EQ(std::vector<std::string>{}, OfType(ws().read("a.exp"), 99));
}

TEST_P(FmtportFormatsTest, TheMastersRulesPairWithAFormatComeFirstEachOnce) {
    makeFmt();
    makeRp2();
    const FmtportRun run = exportA({"-m", "OUT1", "-m", "OUT1"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::vector<std::string> names = Names(ws().read("a.exp"));
    auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // Without rules CUST_ID comes before OM1, as the test above shows. Here S1 pairs OUT1 with OMX
    // and S2 pairs it with OM1, and both masters move ahead of the format's fields. OM2 is in no
    // pair and comes with the entry of NOTE.
    EXPECT_LT(at("perm:OMX"), at("OM1/8"));
    EXPECT_LT(at("OM1/8"), at("CUST_ID/5"));
    for (const char* master : {"OMX/8", "OM1/8", "OM2/8", "OUT1/1"})
        EXPECT_EQ(1, std::count(names.begin(), names.end(), master)) << master;
    // A second pair of OUT1 with OMX, and IN_CSV paired with OMX too: OMX is still written once.
    {
        using namespace qorv::testing;
        auto s = ws().databaseA().openSession();
        const char* act = "OutputFormatControl";
        // The application, the message type and the link made by makeRp2 are still in A, so the
        // new subscriptions use 101 and 201 again and need no rows of their own for them.
        ASSERT_EQ(1, insertRulesSubscription(*s, 101, 201, 303, "S3"));
        ASSERT_EQ(1, insertRulesSubscription(*s, 101, 201, 304, "S4"));
        ASSERT_EQ(1, insertRulesAction(*s, 101, 201, 303, 1, act, 1, "OUTPUT_FORMAT", "OUT1"));
        ASSERT_EQ(1, insertRulesAction(*s, 101, 201, 303, 1, act, 2, "FORMAT_CONTROL", "OMX"));
        ASSERT_EQ(1, insertRulesAction(*s, 101, 201, 304, 1, act, 1, "OUTPUT_FORMAT", "IN_CSV"));
        ASSERT_EQ(1, insertRulesAction(*s, 101, 201, 304, 1, act, 2, "FORMAT_CONTROL", "OMX"));
    }
    const FmtportRun more = exportA({"-m", "IN_CSV", "-m", "OUT1"}, "m.exp");
    ASSERT_EQ(0, more.exitStatus) << more.out << more.err << log();
    const std::vector<std::string> moreNames = Names(ws().read("m.exp"));
    EXPECT_EQ(1, std::count(moreNames.begin(), moreNames.end(), "OMX/8"));
    // IN_CSV is asked for first and CUST_ID is its first field, so OMX has to be written before
    // anything of the first format.
    EXPECT_LT(std::find(moreNames.begin(), moreNames.end(), "OMX/8"),
              std::find(moreNames.begin(), moreNames.end(), "CUST_ID/5"));
    // The export of everything loads no pairs: OMX comes with the other masters.
    const FmtportRun all = ws().run({"-e", "all.exp"});
    ASSERT_EQ(0, all.exitStatus) << all.out << all.err << log();
    const std::vector<std::string> allNames = Names(ws().read("all.exp"));
    EXPECT_EQ(1, std::count(allNames.begin(), allNames.end(), "OMX/8"));
}

TEST_P(FmtportFormatsTest, TheExportOfEverythingWritesEachKindInItsStepAndRoundTrips) {
    makeFmt();
    FmtportRun run = ws().run({"-e", "a.exp"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, run.out.find(Text(3036))) << run.out;
    const std::vector<std::string> names = Names(ws().read("a.exp"));
    std::vector<int> order;
    std::vector<std::string> seen;
    for (const std::string& n : names) {
        if (n.rfind("perm:", 0) == 0) continue;
        const int type = std::stoi(n.substr(n.rfind('/') + 1));
        // Repeated types are folded into one entry, so the expected list also proves that each
        // type forms one block: a type that came back later would appear a second time. Permission
        // records are skipped, as they would break up each block.
        if (order.empty() || order.back() != type) order.push_back(type);
        EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), n)) << n;
        seen.push_back(n);
    }
    EXPECT_EQ((std::vector<int>{5, 7, 6, 9, 10, 11, 12, 13, 14, 15, 16, 17, 8, 2, 1}), order);
    // Every component record is followed by its permission record.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        // (Collections travel without permission records.)
        if (names[i].rfind("perm:", 0) != 0 && names[i].find("/17") == std::string::npos) {
            EXPECT_EQ("perm:" + names[i].substr(0, names[i].rfind('/')), names[i + 1]) << names[i];
        }
    }
    const std::vector<std::string> formats = OfType(ws().read("a.exp"), 1);
    ASSERT_EQ(3u, formats.size());
    EXPECT_EQ(kInCsv, formats[0]);

    clean();
    run = ws().run({"-i", "a.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, run.out.find(Text(3036))) << run.out;
    EXPECT_EQ("", ws().read("Fmtport.err"));
    clean();
    // The way back: B, filled from A's file, must give the same records in the same order. The
    // check that follows compares the file with B field by field, and the second import shows that
    // "-4" takes identical components without changing a row.
    run = ws().run({"-e", "b.exp", "-s", "target"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    std::vector<std::string> a = exportRecords(ws().read("a.exp"));
    std::vector<std::string> b = exportRecords(ws().read("b.exp"));
    EXPECT_EQ(a, b);
    clean();
    run = ws().run({"-I", "a.exp", "-s", "target"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_FALSE(logged(-4006)) << messageLog();
    EXPECT_FALSE(logged(-4500)) << messageLog();
    clean();
    const std::string before = dumpB();
    run = ws().run({"-i", "a.exp", "-s", "target", "-4"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ(before, dumpB());
}

TEST_P(FmtportFormatsTest, TheSummaryClassifiesFormatRecords) {
    // The summary puts one digit before each name: the input indicator plus twice the compound
    // indicator. A with 1,0 gives 1, B with 0,0 gives 0, C with 1,1 gives 3 and D with 0,1 gives
    // 2. E is a 3.1 record whose triplets 049 and 048 are the digits 1 and 0.
    ws().write("s.exp", Lines({"F!4.0!1!A,1,0!1,0,1,NONE!0!", "F!4.0!1!B,0,0!1,0,1,NONE!0!", "F!4.0!1!C,1,1!0!",
                               "F!4.0!1!D,0,1!0!", "F!3.1!1!" + Trip("E") + ",049,048!1,0,1," + Trip("NONE") + "!0!"}));
    FmtportRun run = ws().run({"-u", "s.exp"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::string text = log();
    for (const auto& [name, kind] : std::vector<std::pair<std::string, char>>{
             {"A", '1'}, {"B", '0'}, {"C", '3'}, {"D", '2'}, {"E", '1'}}) {
        EXPECT_NE(std::string::npos, text.find(std::string(1, kind) + name + "\n")) << name << text;
    }
    clean();
    // The record ends after its input indicator. Without the compound indicator it has no class,
    // so it is a bad record and not an output or a flat format by default.
    ws().write("t.exp", "F!4.0!1!T,1\n");
    run = ws().run({"-u", "t.exp"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4004)) << messageLog();
}

TEST_P(FmtportFormatsTest, AFormatTheDatabaseLacksOrNoKindTakesFailsItsExport) {
    makeFmt();
    FmtportRun run = exportA({"-m", "NOSUCH"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(ZRF_NO_SUCH_FORMAT)) << messageLog();
    EXPECT_NE(std::string::npos, log().find(fiekit::StatusLine(ZRF_NO_SUCH_FORMAT, " (NOSUCH)"))) << log();
    // A failed export leaves no file behind, not even its header.
    EXPECT_FALSE(std::filesystem::exists(ws().file("a.exp")));
    // Any compound indicator but 0 reads as a compound format, and the format is written as one.
    clean();
    {
        auto rows = ws().databaseA().openSession();
        qorv::testing::exec(*rows, "UPDATE ZRF_FMT SET COMPOUND_IND = 6 WHERE FMT_NAME = 'IN_FIX'");
    }
    run = exportA({"-m", "IN_FIX"}, "c.exp");
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // The stored 6 is written as 1. IN_FIX has no child rows, so the record ends in a count of 0,
    // and its flat part is not written.
    EXPECT_EQ(std::vector<std::string>{"F!4.0!1!IN_FIX,1,1!0!"}, OfType(ws().read("c.exp"), 1));
    // The formatter manager reads any non-zero input indicator of a stored row as 1: such a format is
    // written as an input format.
    clean();
    {
        auto rows = ws().databaseA().openSession();
        qorv::testing::exec(*rows, "UPDATE ZRF_FMT SET COMPOUND_IND = 0, INPUT_IND = 2 WHERE FMT_NAME = 'IN_FIX'");
    }
    run = exportA({"-m", "IN_FIX"}, "d.exp");
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::vector<std::string> written = OfType(ws().read("d.exp"), 1);
    ASSERT_EQ(1u, written.size());
    // rfind with position 0 looks only at the start of the text, so this tests a prefix. The rest
    // of the record, the entries of IN_FIX, does not matter here.
    EXPECT_EQ(0u, written[0].rfind("F!4.0!1!IN_FIX,1,0!", 0)) << written[0];
    // An indicator is 0 or 1: a record with input indicator 2 is damaged, and nothing of it is stored.
    clean();
    run = importB("F!4.0!1!IN_TWO,2,0!1,0,1,NONE!0!\n");
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err << log();
    // Tokens are counted from 1 over both separators: F, 4.0, 1 and IN_TWO come first, so the
    // input indicator is token 5.
    EXPECT_NE(std::string::npos, log().find("token 5: \"2\" is out of the range 0 to 1")) << log();
    EXPECT_EQ(0, qorv::testing::queryInt(*ws().databaseB().openSession(),
                                         "SELECT COUNT(*) FROM ZRF_FMT WHERE FMT_NAME = 'IN_TWO'"));
}

TEST_P(FmtportFormatsTest, FlatFormatImportsRefuseWhatTheyCannotStore) {
    // An input field naming a parse control B lacks stops the import.
    FmtportRun run = importB(Lines({"F!4.0!1!IN_X,1,0!1,0,3,NONE!1!IN_X,NAME,PC_NONE!",
                                    "F!4.0!1!OUT_Y,0,0!1,0,3,NONE!0!"}));
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4223)) << messageLog();
    // OUT_Y is a format without entries and could be imported by itself, so it shows whether the
    // import went on. It is missing here and present after the next run, where the failure is a
    // missing master.
    EXPECT_EQ(0, qorv::testing::queryInt(*ws().databaseB().openSession(),
                                         "SELECT COUNT(*) FROM ZRF_FMT WHERE FMT_NAME = 'OUT_Y'"));
    // An output field naming a master B lacks fails that format only.
    clean();
    run = importB(Lines({"F!4.0!1!OUT_X,0,0!1,0,3,NONE!1!OUT_X,NAME,OM_NONE,1,0,NONE!",
                         "F!4.0!1!OUT_Y,0,0!1,0,3,NONE!0!"}));
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4224)) << messageLog();
    EXPECT_EQ(1, qorv::testing::queryInt(*ws().databaseB().openSession(),
                                         "SELECT COUNT(*) FROM ZRF_FMT WHERE FMT_NAME = 'OUT_Y'"));
    EXPECT_EQ(0, qorv::testing::queryInt(*ws().databaseB().openSession(),
                                         "SELECT COUNT(*) FROM ZRF_FMT WHERE FMT_NAME = 'OUT_X'"));
    // An entry count the record cannot hold.
    clean();
    run = importB("F!4.0!1!IN_Z,1,0!1,0,3,NONE!400000!IN_Z,A,B!\n");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4004)) << messageLog();
}

TEST_P(FmtportFormatsTest, FlatFormatsFollowAFieldRenamedEarlierInTheImport) {
    {
        auto session = owner(true);
        ASSERT_TRUE(qorv::testing::makeFields(*session, {{"CUST_ID", "other"}}));
    }
    const FmtportRun run = importB(Lines({"F!4.0!5!CUST_ID,Customer id!",
                                          "F!4.0!1!IN9,1,0!1,0,3,NONE!1!IN9,CUST_ID,NONE!",
                                          "F!4.0!1!OUT9,0,0!1,0,3,NONE!1!OUT9,CUST_ID,NONE,1,0,CUST_ID!"}),
                                   {}, "R\nCUST2\n");
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // Three references to the field are renamed, and each has its own notice: the entry of IN9,
    // the field of OUT9 and the input field of OUT9. One answer at the prompt serves all three.
    for (uint32_t notice : {1204u, 1304u, 1306u})
        EXPECT_NE(std::string::npos, run.out.find(Text(notice, "CUST_ID", "CUST2"))) << notice << run.out;
    auto session = ws().databaseB().openSession();
    ZRFMgrDB fmgr(session.get(), 1);
    ZRFMgrInFieldInfo in;
    std::memset(&in, 0, sizeof in);
    in.guard = ZR_RECORD_GUARD;
    ASSERT_EQ(1, fmgr.GetFirstFieldFromInputFormat("IN9", &in));
    EXPECT_STREQ("CUST2", in.fieldName);
    ZRFMgrOutFieldInfo out;
    std::memset(&out, 0, sizeof out);
    out.guard = ZR_RECORD_GUARD;
    ASSERT_EQ(1, fmgr.GetFirstFieldFromOutputFormat("OUT9", &out));
    EXPECT_STREQ("CUST2", out.fieldName);
    EXPECT_STREQ("CUST2", out.inFieldName);
}

TEST_P(FmtportFormatsTest, AnEntryWhoseControlReadsNoneIsTakenAsNONE) {
    {
        auto session = owner(true);
        ASSERT_TRUE(qorv::testing::makeFields(*session, {{"CUST_ID", "id"}}));
    }
    const std::string record = "F!4.0!1!INN,1,0!1,0,3,NONE!1!INN,CUST_ID,None!";
    FmtportRun run = importB(record + "\n");
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    {
        auto session = ws().databaseB().openSession();
        ZRFMgrDB fmgr(session.get(), 1);
        ZRFMgrInFieldInfo in;
        std::memset(&in, 0, sizeof in);
        in.guard = ZR_RECORD_GUARD;
        ASSERT_EQ(1, fmgr.GetFirstFieldFromInputFormat("INN", &in));
        EXPECT_STREQ("NONE", in.controlName);
    }
    clean();
    run = checkB(record + "\n");
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // The file still says "None" while B holds "NONE". The check must treat them as equal, or
    // every check of such a file would report a difference right after its import.
    EXPECT_FALSE(logged(-4006)) << log();
    clean();
    run = ws().run({"-t", "in.exp"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, log().find("NONE")) << log();
    // The search is case-sensitive: the listing, too, shows the name as it is stored and not as
    // the record spells it. The export below does the same.
    EXPECT_EQ(std::string::npos, log().find("None")) << log();
    clean();
    run = ws().run({"-e", "b.exp", "-s", "target", "-m", "INN"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ(std::vector<std::string>{"F!4.0!1!INN,1,0!1,0,3,NONE!1!INN,CUST_ID,NONE!"}, OfType(ws().read("b.exp"), 1));
}

TEST_P(FmtportFormatsTest, OverwriteCheckAndListOfFlatFormats) {
    makeFmt();
    FmtportRun run = exportA({"-m", "IN_CSV", "-m", "OUT1"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::string a = ws().read("a.exp");
    clean();
    run = ws().run({"-i", "a.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // B's IN_CSV gets a third entry; the record's two replace them under the same id.
    {
        auto session = owner(true);
        ASSERT_TRUE(qorv::testing::appendInFields(*session, "IN_CSV", {{"NOTE", "PC_DEL"}}));
    }
    auto session = ws().databaseB().openSession();
    // The id is read before the overwrite to compare it afterwards. Entries are tied to the format
    // by FMT_ID, so a new id would cut off rows that refer to the old one.
    const int id = qorv::testing::queryInt(*session, "SELECT FMT_ID FROM ZRF_FMT WHERE FMT_NAME = 'IN_CSV'");
    clean();
    ws().write("in.exp", std::string(kInCsv) + "\n");
    run = ws().run({"-i", "in.exp", "-s", "target", "-o"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, log().find(Text(1202))) << log();
    EXPECT_EQ(id, qorv::testing::queryInt(*session, "SELECT FMT_ID FROM ZRF_FMT WHERE FMT_NAME = 'IN_CSV'"));
    // Counting under the kept id shows that the third entry, NOTE, is gone: the old entries are
    // removed and not merged with those of the record.
    EXPECT_EQ(2, qorv::testing::queryInt(*session, ("SELECT COUNT(*) FROM ZRF_INPUT_FMT_FLD WHERE FMT_ID = " +
                                                        std::to_string(id)).c_str()));
    // A record differing in its second entry's control: one difference line.
    clean();
    // "None" in the second entry stands for no control, where B has PC_DEL. The first entry is
    // equal on both sides and must not be named.
    run = checkB("F!4.0!1!IN_CSV,1,0!1,0,1,COMMA!2!IN_CSV,CUST_ID,PC_DEL!IN_CSV,NAME,None!\n");
    EXPECT_TRUE(logged(-4006)) << messageLog();
    EXPECT_NE(std::string::npos, log().find("input field #2 controlName")) << log();
    EXPECT_EQ(std::string::npos, log().find("input field #1")) << log();
    // Listing.
    clean();
    run = ws().run({"-t", "a.exp"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::string list = log();
    for (const char* word : {"Flat Input Format", "Input Field 1", "Input Control", "Flat Output Format",
                             "Decomposition", "Termination", "Output Field 2", "Output Control", "Access Mode",
                             "Subscript", "Input Field"})
        EXPECT_NE(std::string::npos, list.find(word)) << word << list;
    // Equal first and last positions mean that the word occurs once. Of the two entries of OUT1,
    // NOTE has subscript 2 and gets the line; CUST_ID has subscript 0 and gets none.
    EXPECT_EQ(list.find("Subscript"), list.rfind("Subscript")) << list;
    // An input format alone lists its entries and no flat-format lines.
    clean();
    ws().write("in.exp", std::string(kInCsv) + "\n");
    run = ws().run({"-t", "in.exp"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::string input = log();
    for (const char* word : {"Flat Input Format", "IN_CSV", "Input Field 2", "Input Control"})
        EXPECT_NE(std::string::npos, input.find(word)) << word << input;
    for (const char* word : {"Decomposition", "Termination", "Output"})
        EXPECT_EQ(std::string::npos, input.find(word)) << word << input;
}

// ---- compound formats ----

// The format records of an export, in order.
std::vector<std::string> FormatNames(const std::string& text) {
    std::vector<std::string> out;
    // The last two characters must be "/1", so "X/11" is not taken for a format. Permission
    // records have no type at their end and drop out as well.
    for (const std::string& n : Names(text))
        if (n.size() > 2 && n.compare(n.size() - 2, 2, "/1") == 0) out.push_back(n.substr(0, n.size() - 2));
    return out;
}

// After its name each child has the optional indicator, the repeating indicator, the repeat
// termination, the repeat delimiter, the repeat count and the repeat field. D occurs once; E
// repeats, with termination 1 and COMMA between its occurrences.
const char* const kNestB = "F!4.0!1!B,1,1!2!B,D,0,0,0,NONE,0,NONE!B,E,0,1,1,COMMA,0,NONE!";

TEST_P(FmtportFormatsTest, ACompoundFormatTravelsAfterItsChildrenDepthFirst) {
    makeNest();
    FmtportRun run = exportA({"-m", "C"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::string text = ws().read("a.exp");
    // Each flat child after its own field, parse control and delimiter; B after its repeat delimiter;
    // only C, asked for by name, has a permission record among the formats.
    std::vector<std::string> expected;
    // Lists what one flat child brings, in order: its field, its control and its delimiter, each
    // with a permission record, then the format without one. For A this is A_F, PC_A, A_DL and
    // "A/1".
    auto flat = [&](const std::string& name) {
        for (const std::string& n : {name + "_F/5", "perm:" + name + "_F", "PC_" + name + "/2", "perm:PC_" + name,
                                     name + "_DL/7", "perm:" + name + "_DL", name + "/1"})
            expected.push_back(n);
    };
    flat("A");
    // COMMA belongs to the entry of E, the second child of format B, yet it comes before D: the
    // repeat delimiters of a compound format are written before the walk goes down into its
    // children.
    expected.insert(expected.end(), {"COMMA/7", "perm:COMMA"});
    flat("D");
    flat("E");
    expected.insert(expected.end(), {"B/1", "C/1", "perm:C"});
    EXPECT_EQ(expected, Names(text));
    // Repeat delimiters and repeat fields of "NONE" bring nothing, and stay in the entries.
    EXPECT_EQ((std::vector<std::string>{"F!4.0!1!A,1,0!1,0,1,A_DL!1!A,A_F,PC_A!", "F!4.0!1!D,1,0!1,0,1,D_DL!1!D,D_F,PC_D!",
                                        "F!4.0!1!E,1,0!1,0,1,E_DL!1!E,E_F,PC_E!", kNestB,
                                        "F!4.0!1!C,1,1!2!C,A,0,0,0,NONE,0,NONE!C,B,1,0,0,NONE,0,NONE!"}),
              OfType(text, 1));

    // A format asked for by name always gets its permission record, written or not.
    clean();
    run = exportA({"-m", "C", "-m", "B"}, "b.exp");
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::vector<std::string> names = Names(ws().read("b.exp"));
    // Format B was already written as a child of C, so asking for it by name adds no second
    // record. Only its permission record is still added, after that of C.
    EXPECT_EQ((std::vector<std::string>{"A", "D", "E", "B", "C"}), FormatNames(ws().read("b.exp")));
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ("perm:C", names[names.size() - 2]);
    EXPECT_EQ("perm:B", names.back());
}

TEST_P(FmtportFormatsTest, TheExportOfEverythingWritesFlatFormatsThenCompoundOnesEachOnceAndRoundTrips) {
    makeNest();
    {
        auto session = owner();
        ASSERT_TRUE(qorv::testing::makeCompoundFormat(*session, "EMPTYC", 0, {}));
    }
    FmtportRun run = ws().run({"-e", "a.exp"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::string text = ws().read("a.exp");
    std::vector<std::string> names = Names(text);
    const auto first = std::find(names.begin(), names.end(), "A/1");
    // Stops the test if A is missing, since the range below starts at this position. It runs to
    // the end of the export, so it also proves that nothing follows the formats.
    ASSERT_NE(names.end(), first);
    // CA brings ZC without its permission record; the walk gives ZC's when it reaches it.
    EXPECT_EQ((std::vector<std::string>{"A/1",      "perm:A",     "D/1",        "perm:D",     "E/1",    "perm:E",
                                        "IN_CSV/1", "perm:IN_CSV", "IN_FIX/1",  "perm:IN_FIX", "OUT1/1", "perm:OUT1",
                                        "ZA/1",     "perm:ZA",    "ZB/1",       "perm:ZB",    "B/1",    "perm:B",
                                        "C/1",      "perm:C",     "ZC/1",       "CA/1",       "perm:CA", "EMPTYC/1",
                                        "perm:EMPTYC", "perm:ZC"}),
              std::vector<std::string>(first, names.end()));
    const std::vector<std::string> formats = OfType(text, 1);
    EXPECT_NE(formats.end(), std::find(formats.begin(), formats.end(), "F!4.0!1!EMPTYC,0,1!0!"));

    clean();
    run = ws().run({"-i", "a.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ("D,E", childrenB("B"));
    EXPECT_EQ("A,B", childrenB("C"));
    EXPECT_EQ(1, queryB("SELECT COMPOUND_IND FROM ZRF_FMT WHERE FMT_NAME = 'EMPTYC'"));
    // A compound format without children leaves a row in ZRF_FMT and none in ZRF_COMPOUND_FMT. It
    // has to survive the import in this form and come back as "0,1!0!".
    EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_COMPOUND_FMT X, ZRF_FMT F WHERE X.FMT_ID = F.FMT_ID AND "
                        "F.FMT_NAME = 'EMPTYC'"));
    clean();
    run = ws().run({"-e", "b.exp", "-s", "target"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ(exportRecords(text), exportRecords(ws().read("b.exp")));
    clean();
    run = ws().run({"-I", "a.exp", "-s", "target"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_FALSE(logged(-4006)) << messageLog();
    // Imported again, every compound format is identical.
    clean();
    const std::string before = dumpB();
    run = ws().run({"-i", "a.exp", "-s", "target", "-4"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ(before, dumpB());
}

TEST_P(FmtportFormatsTest, CompoundFormatsThatContainThemselvesOrNestTooDeepFailTheirExport) {
    {
        using qorv::testing::makeCompoundFormat;
        auto session = owner();
        ASSERT_TRUE(session);
        using qorv::testing::storeChildFormat;
        // The formatter manager makes none of these: a database made without its guard holds them.
        ASSERT_TRUE(makeCompoundFormat(*session, "SELF", 1, {}) && storeChildFormat(*session, "SELF", "SELF") == 1);
        // X must exist before Y can hold it, so the circle is closed in a third step: Y holds X,
        // and then X is given Y as its child.
        ASSERT_TRUE(makeCompoundFormat(*session, "X", 1, {}) && makeCompoundFormat(*session, "Y", 1, {{"X"}}) &&
                    storeChildFormat(*session, "X", "Y") == 1);
        // K001 holds K002 ... holds K101: 101 levels; L001 to L100: 100 levels.
        for (const auto& [prefix, levels] : {std::pair<char, int>{'K', 101}, {'L', 100}}) {
            std::string inner;
            // Built from the innermost format outwards, because a child has to exist before its
            // parent names it. After each turn "inner" is the name just made, ready for the next
            // one out.
            for (int i = levels; i >= 1; --i) {
                char name[16];
                std::snprintf(name, sizeof name, "%c%03d", prefix, i);
                std::vector<qorv::testing::ChildFormat> children;
                // The outermost format is made empty and gets its child through storeChildFormat
                // just below. For K that link would make 101 levels; L takes the same path, so the
                // two chains differ in depth alone.
                if (!inner.empty() && i > 1) children.push_back({inner});
                ASSERT_TRUE(makeCompoundFormat(*session, name, 1, children)) << name;
                if (!inner.empty() && i == 1) {
                    ASSERT_EQ(1, storeChildFormat(*session, name, inner.c_str())) << name;
                }
                inner = name;
            }
        }
    }
    for (const char* name : {"SELF", "X", "K001"}) {
        clean();
        const std::string file = std::string(name) + ".exp";
        const FmtportRun run = exportA({"-m", name}, file.c_str());
        EXPECT_EQ(1, run.exitStatus) << name;
        // A format that contains itself, one that does so through another, and one that is a level
        // too deep all give the same status.
        EXPECT_TRUE(logged(-4024)) << name << messageLog();
        EXPECT_NE(std::string::npos, log().find(fiekit::StatusLine(-4024))) << name << log();
        EXPECT_EQ(std::vector<std::string>{}, OfType(ws().read(file), 1)) << name;
    }
    clean();
    FmtportRun run = exportA({"-m", "L001"}, "deep.exp");
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ(100u, OfType(ws().read("deep.exp"), 1).size());

    // The export of everything names each format it could not write and ends as a failure.
    clean();
    run = ws().run({"-e", "all.exp"});
    EXPECT_EQ(1, run.exitStatus);
    // X and Y each contain themselves through the other, so both are named. Of the K formats only
    // K001 fails: from K002 to K101 there are exactly 100 levels, which is still allowed, just as
    // for L001.
    for (const char* name : {"SELF", "X", "Y", "K001"})
        EXPECT_NE(std::string::npos, run.out.find(Text(201, name))) << name << run.out;
    EXPECT_EQ(std::string::npos, run.out.find(Text(201, "K002"))) << run.out;
    // A backup that lacks formats is no backup: no file is left.
    EXPECT_FALSE(std::filesystem::exists(ws().file("all.exp")));
}

TEST_P(FmtportFormatsTest, CompoundImportsFollowRenamedChildrenAndRefuseMissingOnes) {
    makeNest();
    FmtportRun run = exportA({"-m", "C"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // A child B lacks: nothing of the compound format is stored.
    clean();
    // The record names D and E, and B has neither. Unlike a flat format that keeps its entries
    // with it, the compound one is checked for both its own row and its child rows, to show that
    // no half of it stays behind.
    run = importB(std::string(kNestB) + "\n");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4222)) << messageLog();
    EXPECT_NE(std::string::npos, log().find(fiekit::StatusLine(-4222))) << log();
    EXPECT_NE(std::string::npos, log().find("childFormatName")) << log();
    EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_FMT WHERE FMT_NAME = 'B'"));
    EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_COMPOUND_FMT"));

    // B's E differs and is created as E2: B appends E2.
    {
        auto session = owner(true);
        ASSERT_TRUE(qorv::testing::makeFlatFormat(*session, "E", 1, 3, 0, "NONE"));
    }
    clean();
    // The answers are needed once, for E. Format B comes later in the file and still says "E"; its
    // child is changed to E2 in the same place, so the order stays D, E2. C refers to format B,
    // which kept its name.
    run = ws().run({"-i", "a.exp", "-s", "target"}, "R\nE2\n");
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, run.out.find(Text(304, "E", "E2") + "\n\n")) << run.out;
    EXPECT_EQ("D,E2", childrenB("B"));
    EXPECT_EQ("A,B", childrenB("C"));
}

TEST_P(FmtportFormatsTest, OverwriteCheckAndListOfCompoundFormats) {
    makeNest();
    FmtportRun run = exportA({"-m", "C"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    clean();
    run = ws().run({"-i", "a.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    {
        auto session = owner(true);
        // OUTER exists only to hold C. If overwriting made C anew under another id, OUTER would
        // lose its child, which the query of its children after the overwrite would show.
        ASSERT_TRUE(qorv::testing::makeCompoundFormat(*session, "OUTER", 1, {{"C"}}));
    }
    const int id = queryB("SELECT FMT_ID FROM ZRF_FMT WHERE FMT_NAME = 'C'");
    // Overwritten: new children under the same id, and OUTER still holds C.
    clean();
    // The new C has one child in place of two: A, repeating, with termination 3 and a repeat count
    // of 2. That count is read back from REPEAT_CNT below.
    run = importB("F!4.0!1!C,1,1!1!C,A,0,1,3,NONE,2,NONE!\n", {"-o"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, log().find(Text(602))) << log();
    EXPECT_EQ(id, queryB("SELECT FMT_ID FROM ZRF_FMT WHERE FMT_NAME = 'C'"));
    EXPECT_EQ("A", childrenB("C"));
    EXPECT_EQ(2, queryB("SELECT REPEAT_CNT FROM ZRF_COMPOUND_FMT WHERE FMT_ID = " + std::to_string(id)));
    EXPECT_EQ("C", childrenB("OUTER"));

    // A check of B whose second child differs in its repeat count: one difference line.
    clean();
    // The 7 is the repeat count of E, stored in B as 0; everything else is as in kNestB.
    run = checkB("F!4.0!1!B,1,1!2!B,D,0,0,0,NONE,0,NONE!B,E,0,1,1,COMMA,7,NONE!\n");
    EXPECT_TRUE(logged(-4006)) << messageLog();
    const std::string text = log();
    EXPECT_NE(std::string::npos, text.find("child format #2 repeatCount")) << text;
    // First and last position are equal, so there is one such line. The check before it has
    // already shown that the text was found, since two failed searches would be equal too.
    EXPECT_EQ(text.find("child format #"), text.rfind("child format #")) << text;

    // Listing an input and an output compound format.
    clean();
    ws().write("t.exp", std::string(kNestB) + "\nF!4.0!1!OC,0,1!1!OC,OUT1,0,1,3,NONE,5,NONE!\n");
    run = ws().run({"-t", "t.exp"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::string list = log();
    for (const char* word : {"Compound Input Format", "Child Format 1", "Child Format 2", "Optional", "Repeating",
                             "Repeat Termination", "Repeat Delimiter", "Compound Output Format", "Repeat Count"})
        EXPECT_NE(std::string::npos, list.find(word)) << word << list;
    // The repeat field is NONE in each entry of both records, and NONE gets no line in the
    // listing. The count 5 of OC does get one.
    EXPECT_EQ(std::string::npos, list.find("Repeat Field Name")) << list;
}

TEST_P(FmtportFormatsTest, ACompoundRecordTheFileCannotHoldIsABadRecord) {
    const std::string name121(121, 'n');
    // The list needs elements of one type, so the two plain literals are wrapped in std::string;
    // the middle one already is one. The records claim 300000 children and have one, have a child
    // name of 121 characters, and end an entry before its repeat count and repeat field.
    for (const std::string& record : {std::string("F!4.0!1!CB,1,1!300000!CB,A,0,0,0,NONE,0,NONE!"),
                                      "F!4.0!1!CB,1,1!1!CB," + name121 + ",0,0,0,NONE,0,NONE!",
                                      std::string("F!4.0!1!CB,1,1!1!CB,A,0,0,0,NONE!")}) {
        clean();
        const FmtportRun run = importB("F!4.0!1!BEFORE,1,1!0!\n" + record + "\nF!4.0!1!AFTER,1,1!0!\n");
        EXPECT_EQ(1, run.exitStatus) << record;
        EXPECT_TRUE(logged(-4004)) << record << messageLog();
        // The damaged record stops the import: the record before it is stored, the next one not read.
        EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_FMT WHERE FMT_NAME = 'CB'")) << record;
        EXPECT_EQ(1, queryB("SELECT COUNT(*) FROM ZRF_FMT WHERE FMT_NAME = 'BEFORE'")) << record;
        EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_FMT WHERE FMT_NAME = 'AFTER'")) << record;
    }
}

// ---- format groups by name ----

TEST_P(FmtportFormatsTest, AGroupByNameTravelsAfterItsMemberFormatsAndTheirPairedMastersOnce) {
    makeFmt();
    makeRp2();
    {
        auto session = owner();
        ASSERT_TRUE(qorv::testing::makeFormatGroups(*session)) << qorv::testing::lastError(*session);
    }
    FmtportRun run = exportA({"-k", "20", "G", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::vector<std::string> names = Names(ws().read("a.exp"));
    auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // Members of a group get their own permission records, unlike the children of a compound
    // format. Each member is finished, with its permission record, before the masters paired with
    // the next one begin.
    EXPECT_EQ("perm:IN_CSV", names[at("IN_CSV/1") + 1]);
    EXPECT_LT(at("perm:IN_CSV"), at("OMX/8"));
    EXPECT_LT(at("OMX/8"), at("OM1/8"));
    EXPECT_LT(at("OM1/8"), at("OUT1/1"));
    EXPECT_EQ("perm:OUT1", names[at("OUT1/1") + 1]);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ("G/20", names[names.size() - 2]);
    EXPECT_EQ("perm:G", names.back());
    // The record holds the number of members and then each name, closed by '!', in the group's
    // order.
    EXPECT_EQ(std::vector<std::string>{"F!5.0.1!20!G,2!IN_CSV!OUT1!"}, OfType(ws().read("a.exp"), 20));

    // Asked for twice: written once, one permission record.
    clean();
    run = exportA({"-k", "20", "G", "0", "-k", "20", "G", "0"}, "b.exp");
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::vector<std::string> twice = Names(ws().read("b.exp"));
    EXPECT_EQ(1, std::count(twice.begin(), twice.end(), "G/20"));
    // A group asked for twice gets one permission record, while a format asked for twice with "-m"
    // gets two.
    EXPECT_EQ(1, std::count(twice.begin(), twice.end(), "perm:G"));

    // A group that does not exist: said as such, nothing written, exit 1.
    clean();
    run = exportA({"-k", "20", "NOSUCH", "0"}, "c.exp");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(ZRF_NO_SUCH_COMPONENT)) << messageLog();
    EXPECT_EQ(std::vector<std::string>{}, OfType(ws().read("c.exp"), 20));
}

}  // namespace
