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
#include <tuple>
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

// The first record is dropped by position, not by content, and an empty list stays empty. What
// remains still holds the permission records, so comparing two results of Tail compares those as
// well.
std::vector<std::string> Tail(std::vector<std::string> records) {
    if (!records.empty()) records.erase(records.begin());  // the encoding record
    return records;
}

// Each record gets its own line end, the last one too, which is the form importB writes to the
// file it imports.
std::string Lines(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& r : records) text += r + "\n";
    return text;
}

// The permission record of a component the owner made.
std::string Perm(const std::string& name, int type) {
    // The owner qa_owner is the user that owner() names for SQLite sessions only, so a comparison
    // with this text holds on that back end alone.
    return "F!5.0.1!21!" + name + ",0," + std::to_string(type) + "!qa_owner,UO!";
}

// The component records of an export, without the encoding and permission records.
std::vector<std::string> Components(const std::string& text) {
    std::vector<std::string> out;
    // The rfind with position 0 tests the start of the record only, so a component whose values
    // happen to contain the same text further on is kept.
    for (const std::string& r : Tail(exportRecords(text)))
        if (r.rfind("F!5.0.1!21!", 0) != 0) out.push_back(r);
    return out;
}

// The name and type of each record of an export, "name/type", permission records as "perm:name".
std::vector<std::string> Names(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& r : Tail(exportRecords(text))) {
        // In "F!4.0!13!M1,2,0!" the second '!' stands at 5, so the type starts at 6 and ends
        // before the '!' at 8, giving "13". The name starts at 9 and ends at the comma at 11,
        // giving "M1" and the entry "M1/13". A name followed directly by '!' ends there instead,
        // which is why both characters are searched for.
        const size_t typeStart = r.find('!', r.find('!') + 1) + 1;
        const size_t typeEnd = r.find('!', typeStart);
        const std::string type = r.substr(typeStart, typeEnd - typeStart);
        const size_t nameEnd = r.find_first_of(",!", typeEnd + 1);
        const std::string name = r.substr(typeEnd + 1, nameEnd - typeEnd - 1);
        out.push_back(type == "21" ? "perm:" + name : name + "/" + type);
    }
    return out;
}

// Tests fill a database through a session of owner(), run the program as a process of its own, and
// then look at its exit status, its logs, the exported file or the rows of B. A is the database
// exports read by default, and "-s target" turns a run to B. Sessions that prepare data live in a
// block or a helper, so they have ended before the program starts.
class FmtportControlsTest : public fiekit::RunTest {
  protected:
    // A session of the run's user on A (or B).
    std::unique_ptr<ZRSesDBBase> owner(bool b = false) {
        // The caller owns the session, and it ends with the returned pointer. The SQLite session
        // is given its user and the other known user by name, while for PostgreSQL the location is
        // all that is passed.
        qorv::testing::TestDatabase& db = b ? ws().databaseB() : ws().databaseA();
        if (!sqlite()) return zr::db::openPostgres(db.location());
        zr::db::SQLiteOptions options;
        options.user = "qa_owner";
        options.users = {"qa_other"};
        return zr::db::openSQLite(db.location(), options);
    }
    // A failed ASSERT in here leaves this helper only; the calling test goes on with whatever was
    // stored. The inner call needs its namespace because this method hides the function of the
    // same name.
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
    // The requests come in groups of four, such as "-k", "14", "SUB", "0", where the number is the
    // record type of the component. A test that needs two exports side by side passes another file
    // name; clean() removes the logs but leaves the exported files, so a later run can import
    // them.
    FmtportRun exportA(const std::vector<std::string>& requests, const char* file = "a.exp") {
        std::vector<std::string> args = {"-e", file};
        args.insert(args.end(), requests.begin(), requests.end());
        return ws().run(args);
    }
    // The options choose what happens to a component B already holds. Under -4 an equal one passes
    // and a differing one fails, -o replaces it, and -n asks, with the answers read from the input
    // text. The file in.exp is written anew by each call, so one test can import several texts in
    // turn.
    FmtportRun importB(const std::string& text, const std::vector<std::string>& options = {"-4"},
                       const std::string& input = "") {
        ws().write("in.exp", text);
        std::vector<std::string> args = {"-i", "in.exp", "-s", "target"};
        args.insert(args.end(), options.begin(), options.end());
        return ws().run(args, input);
    }
    // The definitions of B; an id drawn for a refused create is none (PostgreSQL keeps the draw).
    std::string dumpB() {
        auto session = ws().databaseB().openSession();
        return qorv::testing::dumpTables(
            *session, qorv::testing::tablesWithoutCounters({qorv::testing::kFormatTables}));
    }
    // A new session is opened for each query, so the value comes from what the finished run left
    // in the database and not from the state of an older session.
    int32_t queryB(const char* sql) {
        auto session = ws().databaseB().openSession();
        return qorv::testing::queryInt(*session, sql);
    }
    // Where a query yields several rows the first one counts, so tests that care which entry or
    // member comes first add an ORDER BY on the sequence column.
    std::string textB(const char* sql) {
        auto session = ws().databaseB().openSession();
        return qorv::testing::queryText(*session, sql);
    }
};
QORV_DB_TEST_BACKENDS(FmtportControlsTest);

// ---- substitute controls ----

const char* const kSub = "F!4.1.1!14!SUB,IA,a,1,OA,1,1,1!3!SUB,IB,b,1,OB,2,1,1!SUB,IC,c,1,OC,3,1,1!";

TEST_P(FmtportControlsTest, ASubstituteControlIsWrittenAfterItsLiteralsWithItsEntries) {
    makeCtl();
    const FmtportRun run = exportA({"-k", "14", "SUB", "0", "-k", "14", "SUB0", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::vector<std::string> names = Names(ws().read("a.exp"));
    // For each entry the input literal goes out before the output literal, each followed at once
    // by its own permission record. The control comes last because its record refers to the
    // literals by name.
    EXPECT_EQ((std::vector<std::string>{"IA/7", "perm:IA", "OA/7", "perm:OA", "IB/7", "perm:IB", "OB/7",
                                        "perm:OB", "IC/7", "perm:IC", "OC/7", "perm:OC", "SUB/14", "perm:SUB",
                                        "SUB0/14", "perm:SUB0"}),
              names);
    const std::vector<std::string> records = Components(ws().read("a.exp"));
    // Six literals and two controls remain once the permission records are gone, so index 6 is SUB
    // and index 7 is SUB0.
    ASSERT_EQ(8u, records.size());
    EXPECT_EQ(kSub, records[6]);
    // A control without entries still has a head with empty names and zero lengths, and its count
    // is 1, not 0. The import further down shows that this head is taken as no entry.
    EXPECT_EQ("F!4.1.1!14!SUB0,,\\x00,0,,\\x00,0,0!1!", records[7]);
    // Six literals with their permission records fill the indexes 0 to 11, SUB stands at 12 and
    // its permission record at 13. The owner's name in it is known only for SQLite.
    if (sqlite()) {
        EXPECT_EQ(Perm("SUB", 14), Tail(exportRecords(ws().read("a.exp")))[13]);
    }

    // A substitution control the database does not hold is said as such.
    clean();
    const FmtportRun missing = exportA({"-k", "14", "NOSUCH", "0"}, "n.exp");
    EXPECT_EQ(1, missing.exitStatus);
    EXPECT_TRUE(logged(ZRF_NO_SUCH_COMPONENT)) << messageLog();
    EXPECT_NE(std::string::npos, log().find(StatusLine(ZRF_NO_SUCH_COMPONENT, " (Substitution Control: NOSUCH)")))
        << log();

    // SUB0 comes back without entry rows.
    clean();
    const FmtportRun in = importB("F!4.1.1!14!SUB0,,\\x00,0,,\\x00,0,0!1!\n");
    ASSERT_EQ(0, in.exitStatus) << in.out << in.err << log();
    // The control itself must exist even though no entry row does; type 1 in this column is the
    // substitute control, whose record type is 14.
    EXPECT_EQ(1, queryB("SELECT COUNT(*) FROM ZRF_CNTL_DSCR WHERE CNTL_NAME = 'SUB0' AND CNTL_TYPE = 1"));
    EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_SUBSTITUTE"));
}

// Records before 4.1.1 carry placeholder entries ("NONE", length 0 on both sides) for no entry.
TEST_P(FmtportControlsTest, PlaceholderEntriesOfOldRecordsAreDropped) {
    const std::string placeholder = "NONE,\\x00,0,NONE,\\x00,0,0!";
    // The count of S3 is 4 and includes the head: placeholder, A to B, placeholder, C to D. Two
    // entries are left, and A moves up to be the first although it was not in the head. S4 has the
    // same names in its head but is a 4.1.1 record, so the version decides and not the text.
    const FmtportRun run = importB(Lines({"F!4.0.1!14!S3," + placeholder + "4!S3,A,a,1,B,b,1,1!S3," +
                                              placeholder + "S3,C,c,1,D,d,1,1!",
                                          "F!4.1.1!14!S4," + placeholder + "1!"}));
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    auto session = ws().databaseB().openSession();
    ZRFMgrDB fmgr(session.get(), 1);
    ZRFMgrSubstituteCntlInfo e;
    // The structure is cleared before the guard and the name are set, so the lookup by name does
    // not meet leftover bytes in the other fields.
    std::memset(&e, 0, sizeof e);
    e.guard = ZR_RECORD_GUARD;
    std::strcpy(e.cntlName, "S3");
    // This call delivers the control together with its first entry, and the following ones step
    // through the rest in the same structure. They have to come in this order, and the false at
    // the end shows that exactly two entries were stored.
    ASSERT_TRUE(fmgr.GetSubstituteCntl(ZRGetByName, &e, nullptr));
    EXPECT_STREQ("A", e.inputLitrlName);
    ASSERT_TRUE(fmgr.GetNextEntryFromSubstituteCntl(&e));
    EXPECT_STREQ("C", e.inputLitrlName);
    EXPECT_FALSE(fmgr.GetNextEntryFromSubstituteCntl(&e));
    // A 4.1.1 head of "NONE" names is an entry.
    EXPECT_EQ(1, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_SUBSTITUTE S JOIN ZRF_CNTL_DSCR D ON "
                                                   "D.CNTL_ID = S.CNTL_ID WHERE D.CNTL_NAME = 'S4'"));
}

// The first two records hold nothing but a placeholder, once with count 1 and once with count 0.
// The third has a real entry in a 4.1.1 head, but its count is 0. All three end with -4281 and
// leave no control behind, not even an empty one.
TEST_P(FmtportControlsTest, AnOldRecordWithNothingLeftToCreateIsRefused) {
    const std::string placeholder = "NONE,\\x00,0,NONE,\\x00,0,0!";
    // The last literal is wrapped in std::string because the loop over a braced list needs
    // elements of one type, and the first two are already strings through the concatenation.
    for (const std::string& record : {"F!4.0!14!SZ," + placeholder + "1!", "F!4.0!14!SZ," + placeholder + "0!",
                                      std::string("F!4.1.1!14!SZ,A,a,1,B,b,1,1!0!")}) {
        const FmtportRun run = importB(record + "\n");
        EXPECT_EQ(1, run.exitStatus) << record;
        EXPECT_TRUE(logged(-4281)) << record << messageLog();
        EXPECT_NE(std::string::npos, log().find(Text(109))) << record << log();
        EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_CNTL_DSCR WHERE CNTL_TYPE = 1")) << record;
        // The logs go after each record, so that logged() and log() can only find what the next
        // record causes.
        clean();
    }
}

// B starts with five entries, of which the record names two, in the other order. An overwrite that
// merged would keep V, X and Z, and one that updated in place would keep IA ahead of IB; both
// would show in the checks below.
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
    // The highest sequence number follows the two entries of the record and not the five that were
    // stored, so no numbering of the old entries is left.
    EXPECT_EQ(2, queryB("SELECT MAX(SEQ_NUM) FROM ZRF_SUBSTITUTE"));
}

TEST_P(FmtportControlsTest, RenameOnConflictCreatesTheRecordsControlAndKeepsTheStoredOne) {
    {
        auto b = owner(true);
        ASSERT_TRUE(qorv::testing::makeSubstitute(*b, "SUB", {{"IA", "a", "OA", "1"}}));
    }
    // The first line of the input answers the question about the conflict with R, for rename, and
    // the second gives the new name. The three entries of the record then belong to SUB2, while
    // SUB keeps the single one it had.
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
    // Only the last field of the head differs from what B holds. Under -4 a difference would fail
    // the run, so exit status 0 means the two were taken as equal.
    FmtportRun run = importB("F!4.1.1!14!SUB,IA,a,1,OA,1,1,2!3!SUB,IB,b,1,OB,2,1,1!SUB,IC,c,1,OC,3,1,1!\n");
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // The unchanged dump also shows that the value type 2 of the record was not quietly stored.
    EXPECT_EQ(before, dumpB());
    clean();
    // A fourth entry: the count and each of its fields against an empty entry.
    ws().write("c.exp", std::string(kSub).replace(std::string(kSub).find("!3!"), 3, "!4!") +
                            "SUB,ID,d,1,OD,4,1,1!\n");
    // With -I the file is compared with B and differences are reported as -4006. The count is 4
    // against 3, and the entry ID to OD is compared with nothing, so its names and lengths are
    // listed too.
    run = ws().run({"-I", "c.exp", "-s", "target"});
    const std::string text = ws().read("Fmtport.log");
    for (const char* label : {"Number of Substitute Entries", "inputLitrlName", "inputValueLen", "outputLitrlName",
                              "outputValueLen"})
        EXPECT_NE(std::string::npos, text.find(label)) << label << text;
    EXPECT_TRUE(logged(-4006));
}

// A value of 129 characters is refused with -4004 and not cut to fit. This differs from a record
// that can be read but not stored, such as the master with an unknown data type in a later test:
// there the run goes on with the records that follow.
TEST_P(FmtportControlsTest, ASubstituteValueWiderThanItsFieldStopsTheImport) {
    const FmtportRun run = importB("F!5.2.1!7!LOK,abc,3!1!\nF!4.1.1!14!SW,IA," + std::string(129, 'a') +
                                   ",129,OA,1,1,1!1!\nF!5.2.1!7!LAFTER,abc,3!1!\n");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4004));
    // The damaged record stops the import: the record before it is stored, the next one not read.
    EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZR_CMPNT WHERE NAME = 'SW'"));
    EXPECT_EQ(1, queryB("SELECT COUNT(*) FROM ZRF_LITRL WHERE LITRL_NAME = 'LOK'"));
    EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_LITRL WHERE LITRL_NAME = 'LAFTER'"));
}

// ---- math expression controls ----

TEST_P(FmtportControlsTest, AMathControlIsOneRecordWithItsSegments) {
    makeCtl();
    FmtportRun run = exportA({"-k", "13", "M1", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ((std::vector<std::string>{"M1/13", "perm:M1"}), Names(ws().read("a.exp")));
    // After the name come the precision 2 and the rounding mode 0, then the number of segments,
    // then the segments themselves. The comma inside the second segment is written as \x2C, since
    // a plain comma separates fields.
    EXPECT_EQ("F!4.0!13!M1,2,0!2!A+B!a\\x2Cb!", Components(ws().read("a.exp"))[0]);

    // A control that does not exist: nothing logged, the export fails.
    clean();
    run = exportA({"-k", "13", "NOSUCH", "0"}, "n.exp");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_FALSE(logged(-4245)) << messageLog();
    EXPECT_EQ(std::string::npos, log().find(Text(73))) << log();
}

TEST_P(FmtportControlsTest, MathSegmentsAreTripletsInEveryVersionButFourZero) {
    // Each character is three decimal digits, so 065043066 reads as 65, 43, 66, which is "A+B".
    // The records of 3.1 and 5.2 are both read this way, while 4.0 writes the text itself. MC and
    // MD have the counts 0 and -2, and both are accepted as controls without segments.
    const FmtportRun run = importB(Lines({"F!3.1!13!MA,2,0!1!065043066!", "F!5.2!13!MB,2,0!1!065043066!",
                                          "F!4.0!13!MC,0,0!0!", "F!4.0!13!MD,0,0!-2!"}));
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ(2, queryB("SELECT COUNT(*) FROM ZRF_MATH_EXP_SEQ WHERE MATH_EXP = 'A+B'"));
    // Together with the line before, this shows that the two decoded texts are the only rows, so
    // MC and MD added none.
    EXPECT_EQ(2, queryB("SELECT COUNT(*) FROM ZRF_MATH_EXP_SEQ"));
    EXPECT_EQ(4, queryB("SELECT COUNT(*) FROM ZRF_CNTL_DSCR WHERE CNTL_TYPE = 8"));
}

// The stored control differs in everything the record carries: three segments against one,
// precision 5 against 2 and rounding mode 1 against 0. The head has to be replaced as well as the
// segments, and both are checked.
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
        // With 255 characters the text is just one over the limit of a row, the shortest one that
        // is split. The count of 2 in the exported record comes from this split, as a single text
        // was given.
        ASSERT_TRUE(qorv::testing::makeMath(*a, "ML", 0, 0, {std::string(255, '1')}));
    }
    FmtportRun run = exportA({"-k", "13", "ML", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::string record = Components(ws().read("a.exp"))[0];
    EXPECT_EQ(0u, record.rfind("F!4.0!13!ML,0,0!2!", 0)) << record;
    clean();
    // The file a.exp is still there, because clean() takes away the logs only.
    run = ws().run({"-i", "a.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ(2, queryB("SELECT COUNT(*) FROM ZRF_MATH_EXP_SEQ"));
    clean();
    run = ws().run({"-e", "b.exp", "-s", "target", "-k", "13", "ML", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // The same record from B means the two segments were neither joined nor split again on their
    // way through the import.
    EXPECT_EQ(record, Components(ws().read("b.exp"))[0]);
}

// M1 has rounding mode 0 and gets text 3219, M3 has 3 and gets 3220. The listing shows the second
// segment as "a,b", so the \x2C of the record has been turned back into a comma by then.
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
    // A segment of 256 characters is refused as -4004 before any control is created, whereas a
    // longer text built through the formatter manager is split into rows.
    const FmtportRun run = importB("F!4.0!13!MW,0,0!1!" + std::string(256, '1') + "!\n");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4004));
    EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_CNTL_DSCR WHERE CNTL_TYPE = 8"));
}

// ---- collections ----

// The names of the records of an export that belong to the given components, in order.
std::vector<std::string> Only(const std::vector<std::string>& names, const std::vector<std::string>& components) {
    std::vector<std::string> out;
    for (const std::string& n : names) {
        // Both forms that Names produces are reduced to the bare name: "perm:C_IN" loses its first
        // five characters, and "C_IN/17" is cut at the slash. The entry itself is kept unchanged,
        // so the order and the kind of record can still be compared.
        const std::string bare = n.rfind("perm:", 0) == 0 ? n.substr(5) : n.substr(0, n.find('/'));
        if (std::find(components.begin(), components.end(), bare) != components.end()) out.push_back(n);
    }
    return out;
}

TEST_P(FmtportControlsTest, ACollectionIsWrittenAfterEverythingItsMembersName) {
    makeCtl();
    FmtportRun run = exportA({"-k", "17", "C_OUT", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // The walk goes down into each member before its collection is written: D1 pulls in L1 first,
    // and C_IN comes complete with all it needs before C_OUT. On import each name can then be
    // found when it is needed.
    EXPECT_EQ((std::vector<std::string>{"L1/7", "perm:L1", "D1/9", "perm:D1", "PAD/7", "perm:PAD", "T1/16", "perm:T1",
                                        "X1/10", "perm:X1", "C_IN/17", "perm:C_IN", "C_OUT/17", "perm:C_OUT"}),
              Names(ws().read("a.exp")));
    // The number after a member is its control type, not its record type: D1 is 3 here but 9 as a
    // record, and the collection C_IN is 11 here but 17 as a record. The leading 2 is the number
    // of members.
    EXPECT_EQ("F!5.0.1!17!C_OUT,2!D1,3!C_IN,11!", Components(ws().read("a.exp")).back());

    clean();
    run = exportA({"-k", "17", "C_OUT", "0", "-k", "17", "C_2", "0"}, "b.exp");
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::vector<std::string> names = Names(ws().read("b.exp"));
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "D1/9"));
    // Nothing stands between the permission record of C_OUT and C_2, so all that C_2 names had
    // already been written for the first request. A run keeps track of this across its requests.
    EXPECT_EQ((std::vector<std::string>{"C_OUT/17", "perm:C_OUT", "C_2/17", "perm:C_2"}),
              std::vector<std::string>(names.end() - 4, names.end()));
}

TEST_P(FmtportControlsTest, TheExportOfEverythingWritesEachCollectionOnceWithOnePermissionRecord) {
    makeCtl();
    const FmtportRun run = ws().run({"-e", "all.exp"});
    // The export of everything ends with status 1 and -4014 here although the collections are all
    // in the file, so the file has to be judged by its records and not by the exit status.
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    EXPECT_TRUE(logged(-4014)) << messageLog();
    // A_TOP comes first by name and brings C_IN and C_OUT along as nested members, without their
    // permission records. When their own turn comes after C_2, their records are already out and
    // only the permission records are added.
    EXPECT_EQ((std::vector<std::string>{"C_IN/17", "C_OUT/17", "A_TOP/17", "perm:A_TOP", "C_2/17", "perm:C_2",
                                        "perm:C_IN", "perm:C_OUT"}),
              Only(Names(ws().read("all.exp")), {"A_TOP", "C_2", "C_IN", "C_OUT"}));
}

// Member rows the formatter manager does not make: "NONE" of type 0 between D1 and C_IN, or a member
// of type 9.
TEST_P(FmtportControlsTest, AMemberOfTypeZeroEndsTheWalkAndOneWithoutARecordFailsIt) {
    makeCtl();
    {
        auto a = owner();
        const int32_t out = qorv::testing::queryInt(*a, "SELECT CNTL_ID FROM ZRF_CNTL_DSCR WHERE CNTL_NAME = 'C_OUT'");
        // C_IN moves from place 2 to place 3 first, which frees the place for the row inserted
        // next. Child 0 refers to no control and is read back as "NONE" of type 0.
        ASSERT_EQ(1, qorv::testing::exec(*a, "UPDATE ZRF_COLL_ITEM SET COLL_SEQ = 3 WHERE CNTL_ID = ? AND COLL_SEQ = 2",
                                         {out}));
        ASSERT_EQ(1, qorv::testing::Row("ZRF_COLL_ITEM").set("CNTL_ID", out).set("COLL_SEQ", 2).set("CHILD_ID", 0)
                         .insert(*a));
    }
    FmtportRun run = exportA({"-k", "17", "C_OUT", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // The walk stops at the "NONE" member, so C_IN and what it needs are not written as records of
    // their own.
    EXPECT_EQ((std::vector<std::string>{"L1/7", "perm:L1", "D1/9", "perm:D1", "C_OUT/17", "perm:C_OUT"}),
              Names(ws().read("a.exp")));
    // The record of C_OUT itself still lists all three members, C_IN included, since the early end
    // concerns only the components written ahead of it.
    EXPECT_EQ("F!5.0.1!17!C_OUT,3!D1,3!NONE,0!C_IN,11!", Components(ws().read("a.exp")).back());

    clean();
    {
        auto a = owner();
        // Control Q9 has type 9, for which the export has no record. Unlike type 0, which ends the
        // walk quietly, it fails the collection with -4022.
        ASSERT_EQ(1, qorv::testing::insertControl(*a, 900, "Q9", 9));
        const int32_t c2 = qorv::testing::queryInt(*a, "SELECT CNTL_ID FROM ZRF_CNTL_DSCR WHERE CNTL_NAME = 'C_2'");
        ASSERT_EQ(1, qorv::testing::Row("ZRF_COLL_ITEM").set("CNTL_ID", c2).set("COLL_SEQ", 2).set("CHILD_ID", 900)
                         .insert(*a));
    }
    run = exportA({"-k", "17", "C_2", "0"}, "b.exp");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4022)) << messageLog();
    EXPECT_NE(std::string::npos, log().find("C_2")) << log();
    EXPECT_NE(std::string::npos, log().find(StatusLine(-4022))) << log();
}

TEST_P(FmtportControlsTest, CyclesAndChainsDeeperThanAHundredEndTheExport) {
    {
        auto a = owner();
        ASSERT_TRUE(qorv::testing::makeLit(*a));
        // The formatter manager makes none of these: a database made without its guard holds them.
        ASSERT_TRUE(qorv::testing::makeCollection(*a, "C_X", {{"D1", 3}}));
        // C_X holds itself, the shortest cycle there is. C_Y and C_Z below hold each other, so
        // that cycle is only noticed one level further down.
        ASSERT_EQ(1, qorv::testing::storeCollectionMember(*a, "C_X", "C_X"));
        ASSERT_TRUE(qorv::testing::makeCollection(*a, "C_Z", {{"D1", 3}}));
        ASSERT_TRUE(qorv::testing::makeCollection(*a, "C_Y", {{"C_Z", 11}}));
        ASSERT_EQ(1, qorv::testing::storeCollectionMember(*a, "C_Z", "C_Y"));
        // K000 holds K001, ..., K099 holds K100: a chain of 101 collections.
        char name[8];
        char inner[8];
        // The chain is built from its inner end, because makeCollection gets a member that has to
        // exist by then. K100 holds D1 and ends the chain. K000 is created empty and gets K001 by
        // a direct insert, as it makes the chain one deeper than a hundred.
        for (int i = 100; i >= 0; --i) {
            std::snprintf(name, sizeof name, "K%03d", i);
            std::snprintf(inner, sizeof inner, "K%03d", i + 1);
            ASSERT_TRUE(qorv::testing::makeCollection(
                *a, name, i == 100 ? std::vector<std::pair<std::string, int>>{{"D1", 3}}
                          : i == 0 ? std::vector<std::pair<std::string, int>>{}
                                   : std::vector<std::pair<std::string, int>>{{inner, 11}}));
            if (i == 0) {
                ASSERT_EQ(1, qorv::testing::storeCollectionMember(*a, name, inner));
            }
        }
    }
    for (const char* top : {"C_X", "C_Y", "K000"}) {
        const FmtportRun run = exportA({"-k", "17", top, "0"}, (std::string(top) + ".exp").c_str());
        EXPECT_EQ(1, run.exitStatus) << top;
        // Signal 0 shows that the program ended by its own error and was not brought down by
        // endless recursion.
        EXPECT_EQ(0, run.signal) << top;
        EXPECT_TRUE(logged(-4024)) << top << messageLog();
        EXPECT_NE(std::string::npos, log().find(StatusLine(-4024))) << top << log();
        clean();
    }
    // A chain of a hundred is as deep as it may be.
    FmtportRun run = exportA({"-k", "17", "K001", "0"}, "k.exp");
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::vector<std::string> chain = Components(ws().read("k.exp"));
    // K001 to K100 are exactly 100 collections, while the same chain starting at K000 has 101 and
    // fails above.
    EXPECT_EQ(100, std::count_if(chain.begin(), chain.end(),
                                 [](const std::string& r) { return r.rfind("F!5.0.1!17!K", 0) == 0; }));
    clean();
    // Exporting everything meets the same collections and stops with -4024. The -4014 that ends
    // this kind of run on sound data is therefore not reached.
    run = ws().run({"-e", "all.exp"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4024));
    EXPECT_FALSE(logged(-4014)) << "the run stops at the collections";
}

TEST_P(FmtportControlsTest, AnOldMemberListKeepsItsLastMathOrSubstitutionControlAndWhatFollows) {
    {
        auto b = owner(true);
        ASSERT_TRUE(qorv::testing::makeLit(*b));
        ASSERT_TRUE(qorv::testing::makeMath(*b, "M1", 2, 0, {"A+B"}));
    }
    // In CO the member D1 stands before M1, the math control of type 8, and is dropped; M1 and T1
    // stay, and text 305 reports it in the log and on standard error. In CF the math control comes
    // first, so nothing is dropped and nothing is reported. Both collections end up with two
    // members.
    const FmtportRun run = importB(Lines({"F!4.0!17!CO,3!D1,3!M1,8!T1,12!", "F!4.0!17!CF,2!M1,8!T1,12!"}));
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, log().find(Text(305, "CO"))) << log();
    EXPECT_NE(std::string::npos, run.err.find(Text(305, "CO"))) << run.err;
    EXPECT_EQ(std::string::npos, log().find(Text(305, "CF"))) << log();
    for (const char* c : {"CO", "CF"}) {
        const std::string sql = std::string("SELECT COUNT(*) FROM ZRF_COLL_ITEM I JOIN ZRF_CNTL_DSCR D ON D.CNTL_ID = "
                                            "I.CNTL_ID WHERE D.CNTL_NAME = '") + c + "'";
        EXPECT_EQ(2, queryB(sql.c_str())) << c;
    }
    EXPECT_EQ("M1", textB("SELECT K.CNTL_NAME FROM ZRF_COLL_ITEM I JOIN ZRF_CNTL_DSCR D ON D.CNTL_ID = I.CNTL_ID "
                          "JOIN ZRF_CNTL_DSCR K ON K.CNTL_ID = I.CHILD_ID WHERE D.CNTL_NAME = 'CO' ORDER BY I.COLL_SEQ"));
}

TEST_P(FmtportControlsTest, AnOverwriteWhoseMemberCannotBeAddedLeavesTheFormerMembers) {
    {
        auto b = owner(true);
        ASSERT_TRUE(qorv::testing::makeLit(*b));
        ASSERT_TRUE(qorv::testing::makeCollection(*b, "C_OUT", {{"D1", 3}}));
    }
    // T1 exists in B and could be added, but GHOST does not. The failure on the second member has
    // to undo the first one and the removal of D1 as well, so the collection is found just as it
    // was.
    const FmtportRun run = importB("F!5.0.1!17!C_OUT,2!T1,12!GHOST,12!\n", {"-o"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4251)) << messageLog();
    EXPECT_NE(std::string::npos, log().find(Text(79))) << log();
    EXPECT_EQ("D1", textB("SELECT K.CNTL_NAME FROM ZRF_COLL_ITEM I JOIN ZRF_CNTL_DSCR K ON K.CNTL_ID = I.CHILD_ID"));
    EXPECT_EQ(1, queryB("SELECT COUNT(*) FROM ZRF_COLL_ITEM"));
}

// The file: D1 (differing from B's), then a collection of it.
TEST_P(FmtportControlsTest, AMemberRenamedOrFailedEarlierInTheRunIsFollowed) {
    {
        auto b = owner(true);
        ASSERT_TRUE(qorv::testing::makeLit(*b));
    }
    // The record of D1 refers to L0 and so differs from the one makeLit stores. That forces a
    // conflict on D1, and the collection after it then has to deal with the outcome.
    const std::string file = Lines({"F!4.0!9!D1,L0,\\x00,0!", "F!5.0.1!17!CR,1!D1,3!"});
    FmtportRun run = importB(file, {"-n"}, "R\nD2\n");
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, run.out.find(Text(304, "D1", "D2") + "\n\n")) << run.out;
    // The record lists D1, but the run remembers that D1 was stored as D2 and puts that in the
    // collection, although B's own D1 is still there and would match by name.
    EXPECT_EQ("D2", textB("SELECT K.CNTL_NAME FROM ZRF_COLL_ITEM I JOIN ZRF_CNTL_DSCR K ON K.CNTL_ID = I.CHILD_ID"));

    clean();
    // The collection gets the new name CF because CR is in B since the first run. Under -4 the
    // record of D1 now fails instead of being renamed.
    run = importB(std::string(file).replace(file.find("CR,"), 2, "CF"), {"-4"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4009)) << messageLog();
    // CF is not created, even though B holds a D1 it could have taken: that one is not the D1 the
    // file means.
    EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_CNTL_DSCR WHERE CNTL_NAME = 'CF'"));
}

// Counts are weighed against what the record still holds before anything is read or grown.
TEST_P(FmtportControlsTest, ACountLargerThanItsRecordIsRefused) {
    // The first three records claim two billion parts but carry only a few characters, and they
    // must fail at once and not after a huge allocation. The negative count of a collection is
    // refused as well, whereas a 4.0 math record with -2 is accepted as having no segments.
    for (const std::string& record : {std::string("F!4.1.1!14!SC,A,a,1,B,b,1,1!2000000000!SC,A,a,1,B,b,1,1!"),
                                      std::string("F!4.0!13!MC,0,0!2000000000!A!"),
                                      std::string("F!5.0.1!17!CC,2000000000!D1,3!"),
                                      std::string("F!5.0.1!17!CC,-1!")}) {
        const FmtportRun run = importB(record + "\n");
        EXPECT_EQ(1, run.exitStatus) << record;
        EXPECT_TRUE(logged(-4004)) << record << messageLog();
        EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_CNTL_DSCR WHERE CNTL_NAME IN ('SC', 'MC', 'CC')")) << record;
        clean();
    }
}

// ---- output masters ----

const char* const kOm1 = "F!4.0!8!OM1,0,2,U1,,0,1,TAGL,<,1,0,0,0,FLDL,z,1,C_OUT,11!";

TEST_P(FmtportControlsTest, AnOutputMasterIsWrittenAfterItsTypeLiteralsAndChildControl) {
    makeCtl();
    const FmtportRun run = exportA({"-k", "8", "OM1", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // The data type U1 comes first, then the tag and field literals, and then the child C_OUT with
    // everything it needs in the same order as when it is exported alone.
    EXPECT_EQ((std::vector<std::string>{"U1/6",     "perm:U1",  "TAGL/7",   "perm:TAGL",   "FLDL/7",
                                        "perm:FLDL", "L1/7",    "perm:L1",  "D1/9",        "perm:D1",
                                        "PAD/7",    "perm:PAD", "T1/16",    "perm:T1",     "X1/10",
                                        "perm:X1",  "C_IN/17",  "perm:C_IN", "C_OUT/17",   "perm:C_OUT",
                                        "OM1/8",    "perm:OM1"}),
              Names(ws().read("a.exp")));
    // The record ends with the child's name and control type, in the same "C_OUT,11" form a member
    // list uses.
    EXPECT_EQ(kOm1, Components(ws().read("a.exp")).back());
}

// Masters over each kind of child the formatter manager keeps, and rows for what it does not make: a
// plug-in control as child and a data type id 5000.
TEST_P(FmtportControlsTest, ChildrenWithoutRecordsArePassedOverOrFailTheMaster) {
    {
        auto a = owner();
        ASSERT_TRUE(qorv::testing::makeLit(*a));
        // The masters differ only in their child. OMP and OM5K are created without one and changed
        // by direct updates afterwards, since their values are not made through the formatter
        // manager.
        for (const auto& [name, child, type] : std::vector<std::tuple<const char*, const char*, int>>{
                 {"OM0", "", 0}, {"OM6", "LOWER_CASE", 6}, {"OM10", "LEFT_JUSTIFY", 10},
                 {"OM13", "DATA_TYPE_CONVERSION", 13}, {"OMP", "", 0}, {"OM5K", "", 0}})
            ASSERT_TRUE(qorv::testing::makeOutMstr(*a, name, 1, "TAGL", "FLDL", child, type)) << name;
        ASSERT_EQ(1, qorv::testing::insertControl(*a, 901, "PLUG", 10000));
        ASSERT_EQ(1, qorv::testing::exec(*a, "UPDATE ZRF_OUT_MSTR SET CNTL_ID = 901 WHERE CNTL_NAME = 'OMP'"));
        // The row gives data type 5000 its name, T5000, which the exported master then carries in
        // place of the id.
        ASSERT_EQ(1, qorv::testing::Row("ZRF_CODE").set("CD_ID", 5000).set("CD_TYPE", "DATA_TYPE").set("DSCR", "T5000")
                         .insert(*a));
        ASSERT_EQ(1, qorv::testing::exec(*a, "UPDATE ZRF_OUT_MSTR SET DATA_TYPE_ID = 5000 WHERE CNTL_NAME = 'OM5K'"));
    }
    FmtportRun run = exportA({"-k", "8", "OM0", "0", "-k", "8", "OM6", "0", "-k", "8", "OM10", "0", "-k", "8", "OM5K", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // The tag and field literals are written once for all four masters. The children of types 6
    // and 10 and the data type T5000 have no records in the file, and the masters naming them
    // still succeed.
    EXPECT_EQ((std::vector<std::string>{"TAGL/7", "perm:TAGL", "FLDL/7", "perm:FLDL", "OM0/8", "perm:OM0", "OM6/8",
                                        "perm:OM6", "OM10/8", "perm:OM10", "OM5K/8", "perm:OM5K"}),
              Names(ws().read("a.exp")));
    // A master without a child ends in "NONE,0", the same pair that stands for child 0 in a
    // collection.
    EXPECT_EQ("F!4.0!8!OM5K,0,2,T5000,,0,1,TAGL,<,1,0,0,0,FLDL,z,1,NONE,0!", Components(ws().read("a.exp")).back());
    for (const char* master : {"OM13", "OMP"}) {
        clean();
        run = exportA({"-k", "8", master, "0"}, (std::string(master) + ".exp").c_str());
        EXPECT_EQ(1, run.exitStatus) << master;
        EXPECT_TRUE(logged(-4022)) << master << messageLog();
        EXPECT_NE(std::string::npos, log().find(StatusLine(-4022))) << master << log();
    }
}

// The file: pre/post-fix control P (differing from B's), then masters naming it.
TEST_P(FmtportControlsTest, AMasterFollowsItsRenamedChildAndFailsOnAFailedOneFirst) {
    {
        auto b = owner(true);
        ASSERT_TRUE(qorv::testing::makeLit(*b));
        ASSERT_TRUE(qorv::testing::makeAffix(*b, "P", "L1", "abc", 2));
    }
    const std::string file = Lines({"F!4.0!11!P,L1,abc,3,1,1!", "F!4.0!8!OMP,0,2,Ascii_String,,0,1,TAGL,<,1,0,0,0,FLDL,z,1,P,2!"});
    FmtportRun run = importB(file, {"-n"}, "R\nP2\n");
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_NE(std::string::npos, run.out.find(Text(2106, "P", "P2") + "\n\n")) << run.out;
    // The master names P in the file but is linked to P2, the name its child was given earlier in
    // the same run.
    EXPECT_EQ("P2", textB("SELECT K.CNTL_NAME FROM ZRF_OUT_MSTR M JOIN ZRF_CNTL_DSCR K ON K.CNTL_ID = M.CNTL_ID "
                          "WHERE M.CNTL_NAME = 'OMP'"));

    // P and the tag literal fail: the child is named first.
    clean();
    run = importB(Lines({"F!5.2.1!7!TAGL,>,1!1!", "F!4.0!11!P,L1,abc,3,1,1!",
                         "F!4.0!8!OMF,0,2,Ascii_String,,0,1,TAGL,>,1,0,0,0,FLDL,z,1,P,2!"}),
                  {"-4"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4009)) << messageLog();
    EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_OUT_MSTR WHERE CNTL_NAME = 'OMF'"));
}

TEST_P(FmtportControlsTest, TheDataTypeNameOfAMasterResolvesOrFailsTheRecord) {
    // Builds the three-digit form of old records: "TG" becomes 084071. The characters are taken as
    // unsigned, so a code is at most 255 and its three digits fit the buffer with the terminator.
    auto triplets = [](const std::string& text) {
        std::string out;
        char digits[4];
        for (unsigned char c : text) {
            std::snprintf(digits, sizeof digits, "%03u", c);
            out += digits;
        }
        return out;
    };
    const FmtportRun run = importB(Lines({
        "F!4.0!8!OMX,0,2,NoSuchType,,0,1,TG,<,1,0,0,0,,\\x00,0,,0!",
        "F!4.0!8!OMN,0,2,Not_Applicable,,0,1,TG,<,1,0,0,0,,\\x00,0,,0!",
        "F!4.0!8!OMU,0,2,Numeric,,0,1,TG,<,1,0,0,0,,\\x00,0,,0!",
        "F!4.0.1!8!OMT,0,2," + triplets("Ascii_String") + ",YY,0,1," + triplets("TG") + ",<,1,0,0,0," +
            triplets("FV") + ",q,1,,0!",
    }));
    // The status is 1 because of OMX alone. The other three records are still processed, which the
    // queries below depend on.
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err << log();
    EXPECT_TRUE(logged(-4233)) << messageLog();
    EXPECT_NE(std::string::npos, log().find(StatusLine(-4233))) << log();
    EXPECT_NE(std::string::npos, log().find("\tcntlName='OMX'")) << "the master's dump" << log();
    EXPECT_EQ(0, queryB("SELECT COUNT(*) FROM ZRF_OUT_MSTR WHERE CNTL_NAME = 'OMX'"));
    EXPECT_EQ(0, queryB("SELECT DATA_TYPE_ID FROM ZRF_OUT_MSTR WHERE CNTL_NAME = 'OMN'"));
    // The count goes with the id of 0 checked before it and makes sure that the 0 belongs to a
    // stored master.
    EXPECT_EQ(1, queryB("SELECT COUNT(*) FROM ZRF_OUT_MSTR WHERE CNTL_NAME = 'OMN'"));
    EXPECT_EQ(2, queryB("SELECT DATA_TYPE_ID FROM ZRF_OUT_MSTR WHERE CNTL_NAME = 'OMU'"));
    // A 4.0.1 record: the four names as triplets, the data attribute as it stands.
    EXPECT_EQ(1, queryB("SELECT DATA_TYPE_ID FROM ZRF_OUT_MSTR WHERE CNTL_NAME = 'OMT'"));
    // The tag comes back as TG, so its triplets were decoded before the literal was looked up or
    // created; no literals were loaded into B in this test.
    EXPECT_EQ("TG", textB("SELECT L.LITRL_NAME FROM ZRF_OUT_MSTR M JOIN ZRF_LITRL L ON L.LITRL_ID = M.TAG_ID "
                          "WHERE M.CNTL_NAME = 'OMT'"));
}

TEST_P(FmtportControlsTest, CheckModeLeavesOutTheFieldValueLength) {
    {
        auto b = owner(true);
        ASSERT_TRUE(qorv::testing::makeOutMstr(*b, "OMC", 1, "TAGL", "FLDL", "", 0));
    }
    ws().write("c.exp", "F!4.0!8!OMC,0,2,Ascii_String,,0,1,TAGL,<,1,0,0,0,FLDL,z,0,,0!\n");
    // The record gives the value z with length 0 while B holds length 1, and still no -4006 is
    // logged. The second file has the right length but the value y, which shows that the field
    // value itself is compared.
    FmtportRun run = ws().run({"-I", "c.exp", "-s", "target"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_FALSE(logged(-4006)) << messageLog();
    clean();
    ws().write("d.exp", "F!4.0!8!OMC,0,2,Ascii_String,,0,1,TAGL,<,1,0,0,0,FLDL,y,1,,0!\n");
    run = ws().run({"-I", "d.exp", "-s", "target"});
    EXPECT_TRUE(logged(-4006)) << messageLog();
    EXPECT_NE(std::string::npos, log().find("fldValue")) << log();
}

// ---- all of them ----

const std::vector<std::string> kCtlRequests = {
    "-k", "7",  "L1",   "0", "-k", "7",  "L0",    "0", "-k", "7",  "PAD",  "0", "-k", "7",  "BIN",   "0",
    "-k", "6",  "U1",   "0", "-k", "10", "X1",    "0", "-k", "9",  "D1",   "0", "-k", "9",  "D0",    "0",
    "-k", "11", "P1",   "0", "-k", "12", "N1",    "0", "-k", "15", "S1",   "0", "-k", "16", "T1",    "0",
    "-k", "14", "SUB",  "0", "-k", "14", "SUB0",  "0", "-k", "13", "M1",   "0", "-k", "17", "C_IN",  "0",
    "-k", "17", "C_OUT", "0", "-k", "17", "C_2",  "0", "-k", "17", "A_TOP", "0", "-k", "8", "OM1",   "0"};

TEST_P(FmtportControlsTest, EveryKindRoundTripsAndASecondImportChangesNothing) {
    makeCtl();
    FmtportRun run = exportA(kCtlRequests);
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // The records of A are kept as the reference for B's export, permission records included.
    const std::vector<std::string> a = Tail(exportRecords(ws().read("a.exp")));
    EXPECT_NE(a.end(), std::find(a.begin(), a.end(), std::string(kOm1)));
    EXPECT_NE(a.end(), std::find(a.begin(), a.end(), std::string(kSub)));

    clean();
    run = ws().run({"-i", "a.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    clean();
    std::vector<std::string> args = {"-e", "b.exp", "-s", "target"};
    args.insert(args.end(), kCtlRequests.begin(), kCtlRequests.end());
    run = ws().run(args);
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // Order, content and permission records all have to agree; only the encoding record at the top
    // is left out of the comparison.
    EXPECT_EQ(a, Tail(exportRecords(ws().read("b.exp"))));

    clean();
    const std::string before = dumpB();
    // Under -4 a differing component would fail, so status 0 and an unchanged dump mean that each
    // record was found equal to what the first import had stored.
    run = ws().run({"-i", "a.exp", "-s", "target", "-4"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ("", ws().read("Fmtport.err"));
    EXPECT_EQ(before, dumpB());

    clean();
    run = ws().run({"-e", "all-a.exp"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4014)) << messageLog();
    clean();
    run = ws().run({"-e", "all-b.exp", "-s", "target"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4014)) << messageLog();
    // Both full exports end with -4014, yet their files must agree record by record. This also
    // covers components that the list of requests does not name.
    EXPECT_EQ(Tail(exportRecords(ws().read("all-a.exp"))), Tail(exportRecords(ws().read("all-b.exp"))));

    // The listing names each kind under its heading.
    clean();
    run = ws().run({"-t", "a.exp", "-s", "target"});
    EXPECT_EQ(0, run.exitStatus);
    for (const char* heading : {"Substitute Output Operation", "Math Output Operation", "Output Operation Collection",
                                "Output Control Master"})
        EXPECT_NE(std::string::npos, log().find(Text(525, heading))) << heading << log();
}

}  // namespace
