// The program's runs over literals, user-defined types and the simple output operations: export of
// everything and of named components, import with renamed and failed literals, list and check.
#include <gtest/gtest.h>
#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fiekit.h"
#include "testing/dumptables.h"
#include "testing/exportrecords.h"
#include "testing/fmtportworkspace.h"
#include "testing/rows.h"

namespace {

using fiekit::Text;
using qorv::testing::Backend;
using qorv::testing::exportRecords;
using qorv::testing::FmtportRun;
using qorv::testing::FmtportWorkspace;

// Builds the value of the BIN literal as an export file spells it: the 128 bytes 0x80 to 0xFF,
// each as four characters such as \x80, so 512 characters in all. The record's length field still
// says 128, because it counts the bytes and not the characters that escape them.
std::string BinValue() {
    std::string value;
    char escaped[8];
    // The counter is an int because an unsigned char could never exceed 0xFF, and the loop would
    // not end.
    for (int c = 0x80; c <= 0xFF; ++c) {
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        value += escaped;
    }
    return value;
}

// LIT as the records of an export file, in the order an export of everything writes them.
std::vector<std::string> LitRecords() {
    // D1 and P1 name the literal L1, and N1, S1 and T1 name PAD; each repeats the literal's value
    // and length in its own record. D0 carries NONE with length 0, and U1 and X1 use no literal.
    // Tests rely on these ties, so a changed literal must be changed in the records that name it
    // too.
    return {"F!5.2.1!7!BIN," + BinValue() + ",128!0!",
            "F!5.2.1!7!L0,\\x00,0!0!",
            "F!5.2.1!7!L1,abc,3!1!",
            "F!5.2.1!7!PAD, ,1!1!",
            "F!4.0!6!U1,Ascii_String,chk!",
            "F!4.0!9!D0,NONE,\\x00,0!",
            "F!4.0!9!D1,L1,abc,3!",
            "F!4.0!10!X1,myExit!",
            "F!4.0!11!P1,L1,abc,3,1,1!",
            "F!5.2!12!N1,10,1,PAD, ,1!",
            "F!5.2!15!S1,2,5,1,PAD, ,1!",
            "F!4.0!16!T1,PAD, ,1,3!"};
}

// The last record gets its newline as well, so further records can be appended to the result
// directly.
std::string Lines(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& r : records) text += r + "\n";
    return text;
}

// The permission record of a component the run's user made.
std::string Perm(const std::string& name, int type) {
    // For L1 and type 7 this gives F!5.0.1!21!L1,0,7!qa_owner,UO!, where the 0 is the version.
    return "F!5.0.1!21!" + name + ",0," + std::to_string(type) + "!qa_owner,UO!";
}

std::vector<std::string> Tail(std::vector<std::string> records) {
    // Erasing from an empty vector is undefined, so an empty list is returned as it is and the
    // caller's comparison reports the difference.
    if (!records.empty()) records.erase(records.begin());  // the encoding record
    return records;
}

// Tests load records into the entry "fmtport", which an export without -s reads, or work on
// "target", which is database B. Both helpers need the workspace that the base class sets up.
class FmtportLiteralsTest : public fiekit::SQLiteRunTest {
  protected:
    // Imports the text as a file of its own and then removes that file. The assertion leaves only
    // this helper: after a failed import the calling test goes on, with load.exp still there and
    // clean() not called.
    void load(const std::string& text, const char* entry) {
        ws().write("load.exp", text);
        const FmtportRun run = ws().run({"-i", "load.exp", "-s", entry, "-4"});
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
        std::remove(ws().file("load.exp").c_str());
        clean();
    }
    // Gives the format tables of B as text, so that a dump taken before a run and one taken after
    // it show any change to the stored rows.
    std::string dumpB() {
        auto session = ws().databaseB().openSession();
        return qorv::testing::dumpTables(*session, qorv::testing::kFormatTables);
    }
};

TEST_F(FmtportLiteralsTest, ExportOfEverythingWritesLiteralsFirstThenEachKind) {
    load(Lines(LitRecords()), "fmtport");
    const FmtportRun run = ws().run({"-e", "all.exp"});
    // The run is expected to end with status 1 and -4014 while still writing all twelve records,
    // which the comparison below checks.
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    EXPECT_TRUE(logged(-4014)) << messageLog();
    // Both arrays run parallel to LitRecords(). A record added there needs its type and name here
    // at the same position, or the loop reads past their ends.
    const int types[] = {7, 7, 7, 7, 6, 9, 9, 10, 11, 12, 15, 16};
    const char* names[] = {"BIN", "L0", "L1", "PAD", "U1", "D0", "D1", "X1", "P1", "N1", "S1", "T1"};
    std::vector<std::string> expected;
    const std::vector<std::string> lit = LitRecords();
    for (size_t i = 0; i < lit.size(); ++i) {
        expected.push_back(lit[i]);
        expected.push_back(Perm(names[i], types[i]));
    }
    // Long records are compared whole: exportRecords joins the lines of a record that the file
    // continues with backslashes.
    EXPECT_EQ(expected, Tail(exportRecords(ws().read("all.exp"))));
    // BIN's record is cut at 80 with backslashes.
    const std::string file = ws().read("all.exp");
    EXPECT_NE(std::string::npos, file.find("F!5.2.1!7!BIN,\\x80"));
    size_t start = file.find("F!5.2.1!7!BIN,");
    // Walks the continued lines of BIN's record: as long as a line ends in a backslash, its length
    // without the newline is checked and start moves to the next line. The record has 14 + 512 + 7
    // = 533 characters, so it needs at least seven lines of 80.
    for (size_t end; (end = file.find('\n', start)) != std::string::npos && file[end - 1] == '\\';
         start = end + 1)
        EXPECT_LE(end - start, 80u);
    EXPECT_LT(start, file.find("F!5.0.1!21!BIN,")) << "the record spans several lines";
}

TEST_F(FmtportLiteralsTest, NamedComponentsWriteTheirLiteralOnceAndRoundTrip) {
    load(Lines(LitRecords()), "fmtport");
    // Each request is -k with a type, a name and version 0. P1 and U1 are asked for twice and must
    // be written once; D1 and P1 both use L1, which must come once, before D1.
    const std::vector<std::string> requests = {
        "-k", "9",  "D1", "0", "-k", "11", "P1", "0", "-k", "11", "P1",  "0", "-k", "9",  "D0", "0",
        "-k", "6",  "U1", "0", "-k", "6",  "U1", "0", "-k", "7",  "BIN", "0", "-k", "7",  "L0", "0",
        "-k", "10", "X1", "0", "-k", "12", "N1", "0", "-k", "15", "S1",  "0", "-k", "16", "T1", "0"};
    std::vector<std::string> args = {"-e", "a.exp"};
    args.insert(args.end(), requests.begin(), requests.end());
    const FmtportRun a = ws().run(args);
    ASSERT_EQ(0, a.exitStatus) << a.out << a.err << ws().read("Fmtport.log");
    const std::vector<std::string> records = Tail(exportRecords(ws().read("a.exp")));
    // Only the first ten records are spelled out here; the round trip below compares the rest. The
    // min keeps the range inside a shorter result, which then fails the comparison.
    EXPECT_EQ(
        (std::vector<std::string>{"F!5.2.1!7!L1,abc,3!1!", Perm("L1", 7), "F!4.0!9!D1,L1,abc,3!",
                                  Perm("D1", 9), "F!4.0!11!P1,L1,abc,3,1,1!", Perm("P1", 11),
                                  "F!4.0!9!D0,NONE,\\x00,0!", Perm("D0", 9), "F!4.0!6!U1,Ascii_String,chk!",
                                  Perm("U1", 6)}),
        std::vector<std::string>(records.begin(), records.begin() + std::min<size_t>(10, records.size())));

    // Into B and out again: the same records, byte for byte.
    clean();
    const FmtportRun in = ws().run({"-i", "a.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, in.exitStatus) << in.out << in.err << ws().read("Fmtport.log");
    clean();
    // The same requests in the same order are needed for B's export to be comparable record by
    // record.
    args = {"-e", "b.exp", "-s", "target"};
    args.insert(args.end(), requests.begin(), requests.end());
    const FmtportRun b = ws().run(args);
    ASSERT_EQ(0, b.exitStatus) << b.out << b.err << ws().read("Fmtport.log");
    EXPECT_EQ(records, Tail(exportRecords(ws().read("b.exp"))));
}

TEST_F(FmtportLiteralsTest, ASecondImportComparesInsteadOfDuplicating) {
    ws().write("lit.exp", Lines(LitRecords()));
    ASSERT_EQ(0, ws().run({"-i", "lit.exp", "-s", "target", "-4"}).exitStatus);
    clean();
    // The dump is taken after the first import, so equality means that the second one neither
    // added nor changed a row, even under -4, which fails a record that differs.
    const std::string before = dumpB();
    const FmtportRun again = ws().run({"-i", "lit.exp", "-s", "target", "-4"});
    EXPECT_EQ(0, again.exitStatus) << again.out << again.err << ws().read("Fmtport.log");
    EXPECT_EQ(before, dumpB());
    EXPECT_EQ("", ws().read("Fmtport.err"));
}

// The file: literal L ("x"), then a control of each kind naming it. B holds L with "y".
class RenamedLiteralsTest : public FmtportLiteralsTest {
  protected:
    // The base class must be set up first, since load() needs its workspace. B's L then differs
    // from the file's L only in its value, y against x, so the option of each test decides what
    // happens to it: rename, keep or fail.
    void SetUp() override {
        FmtportLiteralsTest::SetUp();
        load("F!5.2.1!7!L,y,1!1!\n", "target");
        ws().write("l.exp",
                   Lines({"F!5.2.1!7!L,x,1!1!", "F!4.0!9!D,L,x,1!", "F!4.0!11!P,L,x,1,1,0!",
                          "F!5.2!12!N,10,1,L,x,1!", "F!5.2!15!S,2,5,1,L,x,1!", "F!4.0!16!T,L,x,1,1!"}));
    }
};

TEST_F(RenamedLiteralsTest, ARenamedLiteralIsUsedByTheControlsThatFollow) {
    // The input answers one conflict: R to rename, then the new name. The controls are new to B
    // and ask nothing.
    const FmtportRun run = ws().run({"-i", "l.exp", "-s", "target", "-n"}, "R\nL2\n");
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
    EXPECT_NE(std::string::npos, ws().read("Fmtport.log").find(Text(1701, "L", "L2")));
    for (int notice : {704, 1104, 1604, 2404, 2504})
        EXPECT_NE(std::string::npos, run.out.find(Text(notice, "L", "L2") + "\n\n")) << notice << run.out;
    auto session = ws().databaseB().openSession();
    ZRFMgrDB fmgr(session.get(), 1);
    ZRFMgrDefaultCntlInfo d;
    // Zeroing leaves the fields not set here at 0; the guard and the name to look up are then
    // filled in before the call.
    std::memset(&d, 0, sizeof d);
    d.guard = ZR_RECORD_GUARD;
    std::strcpy(d.cntlName, "D");
    ASSERT_TRUE(fmgr.GetDefaultCntl(ZRGetByName, &d));
    EXPECT_STREQ("L2", d.litrlName);
    EXPECT_EQ('x', d.value[0]);
    ZRFMgrTrimCntlInfo t;
    std::memset(&t, 0, sizeof t);
    t.guard = ZR_RECORD_GUARD;
    std::strcpy(t.cntlName, "T");
    ASSERT_TRUE(fmgr.GetTrimCntl(ZRGetByName, &t));
    EXPECT_STREQ("L2", t.trimCharLitrlName);
}

TEST_F(RenamedLiteralsTest, AKeptLiteralIsTheOneTheControlsUse) {
    const FmtportRun run = ws().run({"-i", "l.exp", "-s", "target", "-g"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
    auto session = ws().databaseB().openSession();
    ZRFMgrDB fmgr(session.get(), 1);
    ZRFMgrPrePostFixCntlInfo p;
    std::memset(&p, 0, sizeof p);
    p.guard = ZR_RECORD_GUARD;
    std::strcpy(p.cntlName, "P");
    ASSERT_TRUE(fmgr.GetPrePostFixCntl(ZRGetByName, &p));
    EXPECT_STREQ("L", p.litrlName);
    // P's own record says x, but the kept literal's y is what is stored with it.
    EXPECT_EQ('y', p.value[0]);
}

// A record that cannot be read stops the import: nothing of it or after it is stored.
// An unreadable record stops the import there: the record before it stays, the one after it is not read.
TEST_F(FmtportLiteralsTest, AnUnreadableRecordStopsTheImport) {
    // In turn: a literal without its last field, a length of 129 where BIN's 128 is accepted, a
    // user exit name of 121 characters, and a value of 129 characters.
    for (const std::string& bad : std::vector<std::string>{
             "F!5.2.1!7!LX,abc,3!", "F!5.2.1!7!LX,abc,129!1!", "F!4.0!10!XX," + std::string(121, 'r') + "!",
             "F!5.2.1!7!LX," + std::string(129, 'a') + ",3!1!"}) {
        ws().write("bad.exp", "F!5.2.1!7!LOK,abc,3!1!\n" + bad + "\nF!5.2.1!7!LAFTER,abc,3!1!\n");
        const FmtportRun run = ws().run({"-i", "bad.exp", "-s", "target", "-4"});
        EXPECT_EQ(1, run.exitStatus) << bad;
        EXPECT_TRUE(logged(-4004)) << bad;
        auto session = ws().databaseB().openSession();
        EXPECT_EQ(0, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_LITRL WHERE LITRL_NAME = 'LX'"))
            << bad;
        // LOK stays in B from the first round on. Later rounds find it equal, so the count remains
        // 1.
        EXPECT_EQ(1, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_LITRL WHERE LITRL_NAME = 'LOK'"))
            << bad;
        EXPECT_EQ(0, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_LITRL WHERE LITRL_NAME = 'LAFTER'"))
            << bad;
        // The error file holds the unreadable record alone, without LAFTER, which was never read.
        EXPECT_EQ(bad + "\n", ws().read("Fmtport.err")) << bad;
        clean();
    }
}

// Records before 5.2 carry no data type: "-p" makes it 1, else 0.
TEST_F(FmtportLiteralsTest, TheDataTypeOfOldLiteralsFollowsTheOption) {
    // LH gives its 3 bytes as six hex digits, 61 62 63, and is read back as abc. LT has two
    // characters for length 2 and stays the text 0G.
    ws().write("old.exp", "F!5.0.1!7!L5,abc,3!\nF!5.0.1!7!LH,616263,3!\nF!5.0.1!7!LT,0G,2!\n");
    ASSERT_EQ(0, ws().run({"-i", "old.exp", "-s", "target", "-4", "-p"}).exitStatus)
        << ws().read("Fmtport.log");
    auto session = ws().databaseB().openSession();
    EXPECT_EQ(
        1, qorv::testing::queryInt(*session, "SELECT DATA_TYPE_ID FROM ZRF_LITRL WHERE LITRL_NAME = 'L5'"));
    ZRFMgrDB fmgr(session.get(), 1);
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, std::string>>{{"LH", "abc"}, {"LT", "0G"}}) {
        ZRFMgrLiteralInfo l;
        std::memset(&l, 0, sizeof l);
        l.guard = ZR_RECORD_GUARD;
        std::strcpy(l.literalName, name.c_str());
        ASSERT_TRUE(fmgr.GetLiteral(ZRGetByName, &l)) << name;
        EXPECT_EQ(value, std::string(reinterpret_cast<const char*>(l.literalValue), l.literalLength)) << name;
    }
    clean();
    // A new name, so that the record is created and not compared with the L5 already stored.
    ws().write("old0.exp", "F!5.0.1!7!L6,abc,3!\n");
    ASSERT_EQ(0, ws().run({"-i", "old0.exp", "-s", "target", "-4"}).exitStatus);
    EXPECT_EQ(
        0, qorv::testing::queryInt(*session, "SELECT DATA_TYPE_ID FROM ZRF_LITRL WHERE LITRL_NAME = 'L6'"));
}

TEST_F(RenamedLiteralsTest, AFailedLiteralFailsItsControls) {
    const FmtportRun run = ws().run({"-i", "l.exp", "-s", "target", "-4"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4006));
    EXPECT_TRUE(logged(-4009));
    // The literal and the five controls naming it all go to the error file: L conflicts under -4,
    // and each control fails with it although B holds none of that name.
    EXPECT_EQ(6u, exportRecords(ws().read("Fmtport.err")).size()) << ws().read("Fmtport.err");
    auto session = ws().databaseB().openSession();
    EXPECT_EQ(0, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_DEFAULT"));
}

TEST_F(FmtportLiteralsTest, ListPrintsEachKindUnderItsHeading) {
    // P1 comes first among the type 11 records and is listed as a prefix. P2 and P0 differ from it
    // in the field before the last, 2 and 0 instead of 1, and stand after T1, which is why the
    // suffix heading is looked for last.
    ws().write("lit.exp", Lines(LitRecords()) + "F!4.0!11!P2,L1,abc,3,2,1!\nF!4.0!11!P0,L1,abc,3,0,1!\n");
    const FmtportRun run = ws().run({"-t", "lit.exp", "-s", "target"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
    const std::string log = ws().read("Fmtport.log");
    size_t at = 0;
    for (const char* heading :
         {"Literal", "User Defined Data Type", "Default Output Operation", "User Exit Output Operation",
          "Prefix Output Operation", "Length Output Operation", "Substring Output Operation",
          "Trim Output Operation", "Suffix Output Operation"}) {
        // Each search starts where the previous heading was found, which checks the order too. A
        // missing heading leaves the position alone, so it does not make the ones after it fail.
        const size_t found = log.find(Text(525, heading), at);
        EXPECT_NE(std::string::npos, found) << heading << log;
        if (found != std::string::npos) at = found;
    }
    EXPECT_NE(std::string::npos, log.find("\tValue: \"\"\n"));
    EXPECT_NE(std::string::npos, log.find("\t\tdataLengthUnit: 1\n"));
    EXPECT_NE(std::string::npos, log.find(Text(523, "Trim Type")));
}

}  // namespace
