// The program's runs over substitute, math expression and collection controls and output masters:
// what an export writes and in which order, what an import stores, refuses and reports, list and
// check, and the round trip of all of them.
#include <gtest/gtest.h>
#include <pvx26base/zrdbopen.h>
#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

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

namespace {

using fiekit::StatusLine;
using fiekit::Text;
using qorv::testing::Backend;
using qorv::testing::exportRecords;
using qorv::testing::FmtportRun;
using qorv::testing::FmtportWorkspace;

std::vector<std::string> Tail(std::vector<std::string> records) {
    if (!records.empty()) records.erase(records.begin());  // the encoding record
    return records;
}

std::string Lines(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& r : records) text += r + "\n";
    return text;
}

// The permission record of a component the owner made.
std::string Perm(const std::string& name, int type) {
    return "F!5.0.1!21!" + name + ",0," + std::to_string(type) + "!qa_owner,UO!";
}

// The component records of an export, without the encoding and permission records.
std::vector<std::string> Components(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& r : Tail(exportRecords(text)))
        if (r.rfind("F!5.0.1!21!", 0) != 0) out.push_back(r);
    return out;
}

// The name and type of each record of an export, "name/type", permission records as "perm:name".
std::vector<std::string> Names(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& r : Tail(exportRecords(text))) {
        const size_t typeStart = r.find('!', r.find('!') + 1) + 1;
        const size_t typeEnd = r.find('!', typeStart);
        const std::string type = r.substr(typeStart, typeEnd - typeStart);
        const size_t nameEnd = r.find_first_of(",!", typeEnd + 1);
        const std::string name = r.substr(typeEnd + 1, nameEnd - typeEnd - 1);
        out.push_back(type == "21" ? "perm:" + name : name + "/" + type);
    }
    return out;
}

class FmtportControlsTest : public ::testing::TestWithParam<Backend> {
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
    void makeCtl() {
        auto session = owner();
        ASSERT_TRUE(session);
        ASSERT_TRUE(qorv::testing::makeCtl(*session)) << qorv::testing::lastError(*session);
    }
    // Imports records into B under -4 and tidies up.
    void loadB(const std::string& text) {
        ws().write("load.exp", text);
        const FmtportRun run = ws().run({"-i", "load.exp", "-s", "target", "-4"});
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
        std::remove(ws().file("load.exp").c_str());
        clean();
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
    std::string messageLog() { return ws().read("QORVMessageLog.nml"); }
    bool logged(int code) { return messageLog().find("code=" + std::to_string(code) + " ") != std::string::npos; }
    std::string log() { return ws().read("Fmtport.log"); }
    void clean() {
        for (const char* f : {"Fmtport.log", "Fmtport.err", "QORVMessageLog.nml"}) std::remove(ws().file(f).c_str());
    }
    // The definitions of B; an id drawn for a refused create is none (PostgreSQL keeps the draw).
    std::string dumpB() {
        auto session = ws().databaseB().openSession();
        std::vector<std::string> tables;
        for (const std::string& t : qorv::testing::kFormatTables)
            if (t != "ZRF_ID_CNTR" && t != "ZR_CNTR") tables.push_back(t);
        return qorv::testing::dumpTables(*session, tables);
    }
    int32_t queryB(const char* sql) {
        auto session = ws().databaseB().openSession();
        return qorv::testing::queryInt(*session, sql);
    }
    std::string textB(const char* sql) {
        auto session = ws().databaseB().openSession();
        return qorv::testing::queryText(*session, sql);
    }

    std::unique_ptr<FmtportWorkspace> m_ws;
};
QORV_DB_TEST_BACKENDS(FmtportControlsTest);

// ---- substitute controls ----

const char* const kSub = "F!4.1.1!14!SUB,IA,a,1,OA,1,1,1!3!SUB,IB,b,1,OB,2,1,1!SUB,IC,c,1,OC,3,1,1!";

TEST_P(FmtportControlsTest, ASubstituteControlIsWrittenAfterItsLiteralsWithItsEntries) {
    makeCtl();
    const FmtportRun run = exportA({"-k", "14", "SUB", "0", "-k", "14", "SUB0", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::vector<std::string> names = Names(ws().read("a.exp"));
    EXPECT_EQ((std::vector<std::string>{"IA/7", "perm:IA", "OA/7", "perm:OA", "IB/7", "perm:IB", "OB/7",
                                        "perm:OB", "IC/7", "perm:IC", "OC/7", "perm:OC", "SUB/14", "perm:SUB",
                                        "SUB0/14", "perm:SUB0"}),
              names);
    const std::vector<std::string> records = Components(ws().read("a.exp"));
    ASSERT_EQ(8u, records.size());
    EXPECT_EQ(kSub, records[6]);
    EXPECT_EQ("F!4.1.1!14!SUB0,,\\x00,0,,\\x00,0,0!1!", records[7]);
    if (sqlite()) {
        EXPECT_EQ(Perm("SUB", 14), Tail(exportRecords(ws().read("a.exp")))[13]);
    }

    // SUB0 comes back without entry rows.
    clean();
    const FmtportRun in = importB("F!4.1.1!14!SUB0,,\\x00,0,,\\x00,0,0!1!\n");
    ASSERT_EQ(0, in.exitStatus) << in.out << in.err << log();
    EXPECT_EQ(1, queryB("SELECT COUNT(*) FROM ZRF_CNTL_DSCR WHERE CNTL_NAME = 'SUB0' AND CNTL_TYPE = 1"));
    EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_SUBSTITUTE"));
}

// Records before 4.1.1 carry placeholder entries ("NONE", length 0 on both sides) for no entry.
TEST_P(FmtportControlsTest, PlaceholderEntriesOfOldRecordsAreDropped) {
    const std::string placeholder = "NONE,\\x00,0,NONE,\\x00,0,0!";
    const FmtportRun run = importB(Lines({"F!4.0.1!14!S3," + placeholder + "4!S3,A,a,1,B,b,1,1!S3," +
                                              placeholder + "S3,C,c,1,D,d,1,1!",
                                          "F!4.1.1!14!S4," + placeholder + "1!"}));
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    auto session = ws().databaseB().openSession();
    ZRFMgrDB fmgr(session.get(), 1);
    ZRFMgrSubstituteCntlInfo e;
    std::memset(&e, 0, sizeof e);
    e.guard = ZR_RECORD_GUARD;
    std::strcpy(e.cntlName, "S3");
    ASSERT_TRUE(fmgr.GetSubstituteCntl(ZRGetByName, &e, nullptr));
    EXPECT_STREQ("A", e.inputLitrlName);
    ASSERT_TRUE(fmgr.GetNextEntryFromSubstituteCntl(&e));
    EXPECT_STREQ("C", e.inputLitrlName);
    EXPECT_FALSE(fmgr.GetNextEntryFromSubstituteCntl(&e));
    // A 4.1.1 head of "NONE" names is an entry.
    EXPECT_EQ(1, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_SUBSTITUTE S JOIN ZRF_CNTL_DSCR D ON "
                                                   "D.CNTL_ID = S.CNTL_ID WHERE D.CNTL_NAME = 'S4'"));
}

TEST_P(FmtportControlsTest, AnOldRecordWithNothingLeftToCreateIsRefused) {
    const std::string placeholder = "NONE,\\x00,0,NONE,\\x00,0,0!";
    for (const std::string& record : {"F!4.0!14!SZ," + placeholder + "1!", "F!4.0!14!SZ," + placeholder + "0!",
                                      std::string("F!4.1.1!14!SZ,A,a,1,B,b,1,1!0!")}) {
        const FmtportRun run = importB(record + "\n");
        EXPECT_EQ(1, run.exitStatus) << record;
        EXPECT_TRUE(logged(-4281)) << record << messageLog();
        EXPECT_NE(std::string::npos, log().find(Text(109))) << record << log();
        EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_CNTL_DSCR WHERE CNTL_TYPE = 1")) << record;
        clean();
    }
}

TEST_P(FmtportControlsTest, OverwriteLeavesExactlyTheRecordsEntries) {
    {
        auto b = owner(true);
        ASSERT_TRUE(qorv::testing::makeSubstitute(
            *b, "SUB", {{"IA", "a", "OA", "1"}, {"V", "v", "W", "w"}, {"X", "x", "Y", "y"}, {"IB", "b", "OB", "2"},
                        {"Z", "z", "Q", "q"}}));
    }
    const FmtportRun run = importB("F!4.1.1!14!SUB,IB,b,1,OB,2,1,1!2!SUB,IA,a,1,OA,1,1,1!\n", {"-o"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, log().find(Text(2303))) << log();
    EXPECT_EQ("IB", textB("SELECT I.LITRL_NAME FROM ZRF_SUBSTITUTE S JOIN ZRF_LITRL I ON I.LITRL_ID = S.IN_LITRL_ID "
                          "ORDER BY S.SEQ_NUM"));
    EXPECT_EQ(2, queryB("SELECT COUNT(*) FROM ZRF_SUBSTITUTE"));
    EXPECT_EQ(2, queryB("SELECT MAX(SEQ_NUM) FROM ZRF_SUBSTITUTE"));
}

TEST_P(FmtportControlsTest, RenameOnConflictCreatesTheRecordsControlAndKeepsTheStoredOne) {
    {
        auto b = owner(true);
        ASSERT_TRUE(qorv::testing::makeSubstitute(*b, "SUB", {{"IA", "a", "OA", "1"}}));
    }
    const FmtportRun run = importB(std::string(kSub) + "\n", {"-n"}, "R\nSUB2\n");
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, log().find(Text(2301, "SUB", "SUB2"))) << log();
    EXPECT_EQ(3, queryB("SELECT COUNT(*) FROM ZRF_SUBSTITUTE S JOIN ZRF_CNTL_DSCR D ON D.CNTL_ID = S.CNTL_ID "
                        "WHERE D.CNTL_NAME = 'SUB2'"));
    EXPECT_EQ(1, queryB("SELECT COUNT(*) FROM ZRF_SUBSTITUTE S JOIN ZRF_CNTL_DSCR D ON D.CNTL_ID = S.CNTL_ID "
                        "WHERE D.CNTL_NAME = 'SUB'"));
}

TEST_P(FmtportControlsTest, SubstituteComparisonLeavesOutTheOutputValueTypeAndNamesExtraEntries) {
    {
        auto b = owner(true);
        ASSERT_TRUE(qorv::testing::makeSubstitute(
            *b, "SUB", {{"IA", "a", "OA", "1"}, {"IB", "b", "OB", "2"}, {"IC", "c", "OC", "3"}}));
    }
    // Output value type 2 instead of 1: equal.
    const std::string before = dumpB();
    FmtportRun run = importB("F!4.1.1!14!SUB,IA,a,1,OA,1,1,2!3!SUB,IB,b,1,OB,2,1,1!SUB,IC,c,1,OC,3,1,1!\n");
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ(before, dumpB());
    clean();
    // A fourth entry: the count and each of its fields against an empty entry.
    ws().write("c.exp", std::string(kSub).replace(std::string(kSub).find("!3!"), 3, "!4!") +
                            "SUB,ID,d,1,OD,4,1,1!\n");
    run = ws().run({"-I", "c.exp", "-s", "target"});
    const std::string text = ws().read("Fmtport.log");
    for (const char* label : {"Number of Substitute Entries", "inputLitrlName", "inputValueLen", "outputLitrlName",
                              "outputValueLen"})
        EXPECT_NE(std::string::npos, text.find(label)) << label << text;
    EXPECT_TRUE(logged(-4006));
}

TEST_P(FmtportControlsTest, ASubstituteValueWiderThanItsFieldStopsTheImport) {
    const FmtportRun run = importB("F!4.1.1!14!SW,IA," + std::string(129, 'a') +
                                   ",129,OA,1,1,1!1!\nF!5.2.1!7!LOK,abc,3!1!\n");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4004));
    EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_LITRL WHERE LITRL_NAME = 'LOK'"));
}

// ---- math expression controls ----

TEST_P(FmtportControlsTest, AMathControlIsOneRecordWithItsSegments) {
    makeCtl();
    FmtportRun run = exportA({"-k", "13", "M1", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ((std::vector<std::string>{"M1/13", "perm:M1"}), Names(ws().read("a.exp")));
    EXPECT_EQ("F!4.0!13!M1,2,0!2!A+B!a\\x2Cb!", Components(ws().read("a.exp"))[0]);

    // A control that does not exist: nothing logged, the export fails.
    clean();
    run = exportA({"-k", "13", "NOSUCH", "0"}, "n.exp");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_FALSE(logged(-4245)) << messageLog();
    EXPECT_EQ(std::string::npos, log().find(Text(73))) << log();
}

TEST_P(FmtportControlsTest, MathSegmentsAreTripletsInEveryVersionButFourZero) {
    const FmtportRun run = importB(Lines({"F!3.1!13!MA,2,0!1!065043066!", "F!5.2!13!MB,2,0!1!065043066!",
                                          "F!4.0!13!MC,0,0!0!", "F!4.0!13!MD,0,0!-2!"}));
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ(2, queryB("SELECT COUNT(*) FROM ZRF_MATH_EXP_SEQ WHERE MATH_EXP = 'A+B'"));
    EXPECT_EQ(2, queryB("SELECT COUNT(*) FROM ZRF_MATH_EXP_SEQ"));
    EXPECT_EQ(4, queryB("SELECT COUNT(*) FROM ZRF_CNTL_DSCR WHERE CNTL_TYPE = 8"));
}

TEST_P(FmtportControlsTest, OverwritingAMathControlLeavesTheRecordsSegmentsAndHead) {
    {
        auto b = owner(true);
        ASSERT_TRUE(qorv::testing::makeMath(*b, "M1", 5, 1, {"X", "Y", "Z"}));
    }
    const FmtportRun run = importB("F!4.0!13!M1,2,0!1!A+B!\n", {"-o"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, log().find(Text(1903))) << log();
    EXPECT_EQ(1, queryB("SELECT COUNT(*) FROM ZRF_MATH_EXP_SEQ"));
    EXPECT_EQ("A+B", textB("SELECT MATH_EXP FROM ZRF_MATH_EXP_SEQ"));
    EXPECT_EQ(2, queryB("SELECT DEC_PRECISION FROM ZRF_MATH_EXP"));
    EXPECT_EQ(0, queryB("SELECT ROUNDING_MODE FROM ZRF_MATH_EXP"));
}

// The formatter manager keeps a text of more than 254 characters as two rows.
TEST_P(FmtportControlsTest, ALongMathTextTravelsAsTwoSegments) {
    {
        auto a = owner();
        ASSERT_TRUE(qorv::testing::makeMath(*a, "ML", 0, 0, {std::string(255, '1')}));
    }
    FmtportRun run = exportA({"-k", "13", "ML", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::string record = Components(ws().read("a.exp"))[0];
    EXPECT_EQ(0u, record.rfind("F!4.0!13!ML,0,0!2!", 0)) << record;
    clean();
    run = ws().run({"-i", "a.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ(2, queryB("SELECT COUNT(*) FROM ZRF_MATH_EXP_SEQ"));
    clean();
    run = ws().run({"-e", "b.exp", "-s", "target", "-k", "13", "ML", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ(record, Components(ws().read("b.exp"))[0]);
}

TEST_P(FmtportControlsTest, TheListingSaysUpOnlyForRoundingZero) {
    ws().write("m.exp", "F!4.0!13!M1,2,0!2!A+B!a\\x2Cb!\nF!4.0!13!M3,2,3!0!\n");
    const FmtportRun run = ws().run({"-t", "m.exp", "-s", "target"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
    const std::string text = log();
    EXPECT_NE(std::string::npos, text.find("\tRounding Mode: " + Text(3219) + "\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\tRounding Mode: " + Text(3220) + "\n")) << text;
    EXPECT_NE(std::string::npos, text.find("\tSegment 2: a,b\n")) << text;
}

TEST_P(FmtportControlsTest, AMathExpressionWiderThanItsFieldIsRefused) {
    const FmtportRun run = importB("F!4.0!13!MW,0,0!1!" + std::string(256, '1') + "!\n");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4004));
    EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_CNTL_DSCR WHERE CNTL_TYPE = 8"));
}

}  // namespace
