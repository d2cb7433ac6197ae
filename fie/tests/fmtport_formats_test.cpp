// The program's runs over parse controls and flat formats: what an export writes and in which order,
// what an import stores, refuses and reports, list and check.
#include <gtest/gtest.h>
#include <pvx26base/zrdbopen.h>
#include <xrengine/namevaluepair.h>
#include <xrformats/zrfmgr.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fiekit.h"
#include "testing/exportrecords.h"
#include "testing/fmtportbuilders.h"
#include "testing/fmtportworkspace.h"
#include "testing/rows.h"

namespace {

using fiekit::Text;
using qorv::testing::Backend;
using qorv::testing::exportRecords;
using qorv::testing::FmtportRun;
using qorv::testing::FmtportWorkspace;

std::string Lines(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& r : records) text += r + "\n";
    return text;
}

// Decimal triplets of a text, as old records hold names.
std::string Trip(const std::string& text) {
    std::string out;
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
        const size_t typeStart = r.find('!', r.find('!') + 1) + 1;
        const size_t typeEnd = r.find('!', typeStart);
        const std::string type = r.substr(typeStart, typeEnd - typeStart);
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
        const size_t second = r.find('!', 2);
        if (second != std::string::npos && r.compare(second, marker.size(), marker) == 0) out.push_back(r);
    }
    return out;
}

// A 5.2 parse-control record with the fields given by position; the rest as in a plain control.
std::string Pc52(const std::string& name, const std::string& middle, const std::string& pairs = "0!") {
    return "F!5.2!2!" + name + "," + middle + "!" + pairs;
}
const char* const kPlain52 = "0,1,Ascii_String,0,,1,,NONE,0,1,0,0,0,1,,\\x00,NONE,0,0,0,1,NONE,0,101,";

class FmtportFormatsTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        std::string why;
        m_ws = FmtportWorkspace::create(GetParam(), FMTPORT_PATH, &why);
        if (!m_ws && GetParam() == Backend::PostgreSQL) GTEST_SKIP() << why;
        ASSERT_TRUE(m_ws) << why;
    }
    FmtportWorkspace& ws() { return *m_ws; }
    bool sqlite() const { return GetParam() == Backend::SQLite; }

    // A session of the run's user on A (or B).
    std::unique_ptr<ZRSesDBBase> owner(bool b = false) {
        qorv::testing::TestDatabase& db = b ? ws().databaseB() : ws().databaseA();
        if (!sqlite()) return zr::db::openPostgres(db.location());
        zr::db::SQLiteOptions options;
        options.user = "qa_owner";
        options.users = {"qa_other"};
        return zr::db::openSQLite(db.location(), options);
    }
    // CTL and the parse controls of FMT in A.
    void makeControls() {
        auto session = owner();
        ASSERT_TRUE(session);
        ASSERT_TRUE(qorv::testing::makeCtl(*session)) << qorv::testing::lastError(*session);
        ASSERT_TRUE(qorv::testing::makeParseControls(*session)) << qorv::testing::lastError(*session);
    }
    void literalB(const char* name, const std::string& value) {
        auto session = owner(true);
        ASSERT_TRUE(session);
        ASSERT_TRUE(qorv::testing::makeTextLiteral(*session, name, value)) << qorv::testing::lastError(*session);
    }
    FmtportRun exportA(const std::vector<std::string>& requests, const char* file = "a.exp") {
        std::vector<std::string> args = {"-e", file};
        args.insert(args.end(), requests.begin(), requests.end());
        return ws().run(args);
    }
    FmtportRun importB(const std::string& text, const std::vector<std::string>& options = {"-4"},
                       const std::string& input = "") {
        ws().write("in.exp", text);
        std::vector<std::string> args = {"-i", "in.exp", "-s", "target"};
        args.insert(args.end(), options.begin(), options.end());
        return ws().run(args, input);
    }
    FmtportRun checkB(const std::string& text) {
        ws().write("in.exp", text);
        return ws().run({"-I", "in.exp", "-s", "target"});
    }
    std::string messageLog() { return ws().read("QORVMessageLog.nml"); }
    bool logged(int code) { return messageLog().find("code=" + std::to_string(code) + " ") != std::string::npos; }
    std::string log() { return ws().read("Fmtport.log"); }
    void clean() {
        for (const char* f : {"Fmtport.log", "Fmtport.err", "QORVMessageLog.nml"}) std::remove(ws().file(f).c_str());
    }
    // The parse control of B; false when B lacks it. Pairs as "name=value;".
    bool controlB(const char* name, ZRFMgrParseControlInfo& info, std::string* pairs = nullptr) {
        auto session = ws().databaseB().openSession();
        ZRFMgrDB fmgr(session.get(), 1);
        std::memset(static_cast<void*>(&info), 0, sizeof info);
        info.guard = ZR_RECORD_GUARD;
        if (fmgr.GetParseControl(name, &info) != 1) return false;
        if (pairs != nullptr) pairs->clear();
        for (int i = 0; info.nameValuePairs != nullptr && info.nameValuePairs[i].name != nullptr; ++i)
            if (pairs != nullptr) *pairs += std::string(info.nameValuePairs[i].name) + "=" + info.nameValuePairs[i].value + ";";
        delete[] info.nameValuePairs;
        info.nameValuePairs = nullptr;
        return true;
    }

    std::unique_ptr<FmtportWorkspace> m_ws;
};
QORV_DB_TEST_BACKENDS(FmtportFormatsTest);

// ---- parse controls ----

TEST_P(FmtportFormatsTest, ParseControlRecordsOfEveryVersionAreReadByTheirVersionsFields) {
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
    EXPECT_EQ(7, int{p.dataLength});
    EXPECT_EQ(3, int{p.tagType});
    EXPECT_EQ(1, int{p.dataLengthUnit});
    EXPECT_EQ(1, int{p.tagLengthUnit});
    EXPECT_EQ(1, int{p.lengthLengthUnit});
    ASSERT_TRUE(controlB("V40", p));
    EXPECT_EQ(0, int{p.yearCutoff});
    ASSERT_TRUE(controlB("V40B", p));
    EXPECT_EQ(50, int{p.yearCutoff});
    ASSERT_TRUE(controlB("V31", p));
    EXPECT_EQ(1, int{p.optionalInd});
    EXPECT_EQ(1, int{p.dataType});
    EXPECT_EQ(101, int{p.yearCutoff});
    EXPECT_STREQ("vp", p.validationParamName);
    ASSERT_TRUE(controlB("V32", p));
    EXPECT_EQ(1, int{p.dataType});
    ASSERT_TRUE(controlB("V401", p));
    EXPECT_STREQ("L", p.regExpLiteralName);
    EXPECT_EQ(0, int{p.tagLength});
    ASSERT_TRUE(controlB("V501L", p));
    EXPECT_STREQ("L", p.regExpLiteralName);
    ASSERT_TRUE(controlB("VTAG", p));
    EXPECT_EQ(2, int{p.tagLength});
    EXPECT_EQ(0, std::memcmp(p.tagValue, "ab", 2));
    std::string pairs;
    ASSERT_TRUE(controlB("VPAIRS", p, &pairs));
    EXPECT_EQ("a=1;b=2;", pairs);

    // Written again, a control without pairs ends in "0!", with pairs in each pair.
    const FmtportRun out = ws().run({"-e", "b.exp", "-s", "target", "-k", "2", "V40", "0", "-k", "2", "VPAIRS", "0"});
    ASSERT_EQ(0, out.exitStatus) << out.out << out.err << log();
    const std::vector<std::string> records = OfType(ws().read("b.exp"), 2);
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("F!5.2!2!V40,0,1,Ascii_String,0,,1,NONE,NONE,0,1,0,0,0,1,NONE,\\x00,NONE,0,0,0,1,NONE,0,0,!0!", records[0]);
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
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    EXPECT_TRUE(logged(-4233)) << messageLog();
    EXPECT_NE(std::string::npos, log().find(fiekit::StatusLine(-4233))) << log();
    EXPECT_NE(std::string::npos, log().find("BADTYPE")) << log();
    ZRFMgrParseControlInfo p;
    EXPECT_FALSE(controlB("BADTYPE", p));
    EXPECT_FALSE(controlB("None", p));
    EXPECT_TRUE(controlB("AFTER", p));
}

TEST_P(FmtportFormatsTest, ParseControlBoundsComeFromTheRecordNotFromItsCounts) {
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
        clean();
        const FmtportRun run = importB(c.record + "\n" + Pc52("NEXT", kPlain52) + "\n");
        EXPECT_EQ(1, run.exitStatus) << c.what;
        EXPECT_TRUE(logged(-4004)) << c.what << messageLog();
        ZRFMgrParseControlInfo p;
        // -4004 stops the import.
        EXPECT_FALSE(controlB("NEXT", p)) << c.what;
    }
}

TEST_P(FmtportFormatsTest, AParseControlTravelsAfterItsTypeAndLiterals) {
    makeControls();
    const FmtportRun run = exportA({"-k", "2", "PC_UDT", "0", "-k", "2", "PC_TAG", "0", "-k", "2", "PC_DEL", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ((std::vector<std::string>{"U1/6", "perm:U1", "PC_UDT/2", "perm:PC_UDT", "COMMA/7", "perm:COMMA",
                                        "EQ/7", "perm:EQ", "TAGL/7", "perm:TAGL", "PC_TAG/2", "perm:PC_TAG",
                                        "PC_DEL/2", "perm:PC_DEL"}),
              Names(ws().read("a.exp")));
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
    const FmtportRun run = importB(records, {}, "R\nL2\n");
    ZRFMgrParseControlInfo p;
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, run.out.find(Text(1507, "L", "L2"))) << run.out;
    ASSERT_TRUE(controlB("RT", p));
    EXPECT_STREQ("L2", p.tagLiteralName);
    EXPECT_EQ(0, std::memcmp(p.tagValue, "new", 3));
    ASSERT_TRUE(controlB("RD", p));
    EXPECT_STREQ("L2", p.dataDelimiter);
    EXPECT_EQ(4, int{p.dataLength});
    EXPECT_NE(std::string::npos, run.out.find(Text(1504, "L", "L2"))) << run.out;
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
    EXPECT_FALSE(logged(-4500)) << messageLog() << log();
    clean();
    // A third pair: the count and both lines of the extra position against empty text.
    run = checkB(Pc52("CK", "0,2,Ascii_String,0,,1,,NONE,9,1,1,1,2,1,L,ab,NONE,0,0,0,1,NONE,0,101,",
                      "3!a,1!b,2!c,3!") +
                 "\n");
    EXPECT_TRUE(logged(-4500)) << messageLog();
    const std::string text = log();
    EXPECT_NE(std::string::npos, text.find(fiekit::StatusLine(-4006))) << text;
    for (const char* label : {"dataLength", "name-value pair count", "pair #2 name", "pair #2 value"})
        EXPECT_NE(std::string::npos, text.find(label)) << label << text;
    EXPECT_EQ(std::string::npos, text.find("pair #1 name")) << text;
}

}  // namespace
