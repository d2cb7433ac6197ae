// The runs of the program as a user starts them: export, import with its conflict policy and
// transactions, list, check and summary, over fields and their permission records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <string>
#include <vector>

#include "fiekit.h"
#include "pvx26tools/zrcrypt.h"
#include "testing/dumptables.h"
#include "testing/exportrecords.h"
#include "testing/fmtportworkspace.h"
#include "testing/serverlog.h"
#include "testing/testenv.h"

namespace {

using fiekit::StatusLine;
using fiekit::Text;
using qorv::testing::Backend;
using qorv::testing::exportRecords;
using qorv::testing::FmtportRun;
using qorv::testing::FmtportWorkspace;

// FLD as an import file: its fields made by the run's user, each with its grant.
const char* const kFld = "F!4.0!5!NOTE,a\\x0d\\x0ab!\nF!4.0!5!EMPTY,!\nF!4.0!5!CUST_ID,Customer id!\n";

std::vector<std::string> Tail(std::vector<std::string> records) {
    if (!records.empty()) records.erase(records.begin());  // the encoding record
    return records;
}

class FmtportRunsTest : public fiekit::SQLiteRunTest {
  protected:
    // Imports a file into a database of the workspace ("fmtport": A, "target": B) and tidies up.
    void load(const std::string& text, const char* entry) {
        ws().write("load.exp", text);
        const FmtportRun run = ws().run({"-i", "load.exp", "-s", entry, "-4"});
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
        std::remove(ws().file("load.exp").c_str());
        std::remove(ws().file("QORVMessageLog.nml").c_str());
    }
    // A run that opens B once: the formatter manager enters the session user among B's participants
    // when it is made, before any run mode starts.
    void openB() {
        ws().write("head.exp", "");
        ws().run({"-u", "head.exp", "-s", "target"});
        std::remove(ws().file("head.exp").c_str());
        clean();
    }
    std::string dumpB() {
        auto session = ws().databaseB().openSession();
        return qorv::testing::dumpTables(
            *session, qorv::testing::tablesWithoutCounters(
                          {qorv::testing::kFormatTables, qorv::testing::kPermissionTables}));
    }
    int32_t countB(const char* sql) {
        auto session = ws().databaseB().openSession();
        return qorv::testing::queryInt(*session, sql);
    }
};

TEST_F(FmtportRunsTest, ExportOfEverythingWritesFieldsByNameThenFailsWithoutFormats) {
    load(kFld, "fmtport");
    const FmtportRun run = ws().run({"-e", "out.exp"});
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    const std::vector<std::string> records = exportRecords(ws().read("out.exp"));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(0u, records[0].rfind("F!5.2!23!encode_type,", 0));
    const std::string perm = "!qa_owner,UO!";
    EXPECT_EQ((std::vector<std::string>{"F!4.0!5!CUST_ID,Customer id!", "F!5.0.1!21!CUST_ID,0,5" + perm,
                                        "F!4.0!5!EMPTY,!", "F!5.0.1!21!EMPTY,0,5" + perm, "F!4.0!5!NOTE,a  b!",
                                        "F!5.0.1!21!NOTE,0,5" + perm}),
              Tail(records));
    EXPECT_TRUE(logged(-4014)) << messageLog();
    EXPECT_EQ(0u, run.out.rfind("\n" + Text(200), 0)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(Text(ZRF_MSG_FAILED_SEE_LOG, Text(14), "Fmtport.log"))) << run.out;

    // On a fresh database: the header and the encoding record only.
    clean();
    const FmtportRun fresh = ws().run({"-e", "e.exp", "-s", "target"});
    EXPECT_EQ(1, fresh.exitStatus);
    EXPECT_EQ(1u, exportRecords(ws().read("e.exp")).size());
}

TEST_F(FmtportRunsTest, SelectedExportWritesTheFieldOnce) {
    load(kFld, "fmtport");
    const FmtportRun run = ws().run({"-e", "sel.exp", "-k", "5", "CUST_ID", "0", "-k", "5", "CUST_ID", "0"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
    EXPECT_EQ((std::vector<std::string>{"F!4.0!5!CUST_ID,Customer id!", "F!5.0.1!21!CUST_ID,0,5!qa_owner,UO!"}),
              Tail(exportRecords(ws().read("sel.exp"))));
    EXPECT_NE(std::string::npos, run.out.find(Text(ZRF_MSG_PROGRESS)));
    EXPECT_NE(std::string::npos, run.out.find(Text(ZRF_MSG_SUCCESS)));

    clean();
    const FmtportRun missing = ws().run({"-e", "none.exp", "-k", "5", "NOSUCH", "0"});
    EXPECT_EQ(1, missing.exitStatus);
    EXPECT_TRUE(logged(ZRF_NO_SUCH_COMPONENT));
    EXPECT_NE(std::string::npos,
              ws().read("Fmtport.log").find(fiekit::StatusLine(ZRF_NO_SUCH_COMPONENT, " (Field: NOSUCH)")));
    // The failed export left no file, so the corrected rerun is not refused.
    EXPECT_FALSE(std::filesystem::exists(ws().file("none.exp")));
    clean();
    const FmtportRun corrected = ws().run({"-e", "none.exp", "-k", "5", "CUST_ID", "0"});
    EXPECT_EQ(0, corrected.exitStatus) << corrected.out << ws().read("Fmtport.log");
    EXPECT_EQ((std::vector<std::string>{"F!4.0!5!CUST_ID,Customer id!", "F!5.0.1!21!CUST_ID,0,5!qa_owner,UO!"}),
              Tail(exportRecords(ws().read("none.exp"))));
}

TEST_F(FmtportRunsTest, ImportCreatesThenFailsOnlyTheDifferingItem) {
    load(kFld, "fmtport");
    ASSERT_EQ(1, ws().run({"-e", "out.exp"}).exitStatus);
    clean();
    const FmtportRun created = ws().run({"-i", "out.exp", "-s", "target"});
    EXPECT_EQ(0, created.exitStatus) << created.out << created.err << ws().read("Fmtport.log");
    EXPECT_EQ(0u, created.out.rfind(Text(3000), 0)) << created.out;
    EXPECT_NE(std::string::npos, created.out.find(Text(ZRF_MSG_SUCCESS)));
    EXPECT_FALSE(std::filesystem::exists(ws().file("Fmtport.err")));
    EXPECT_EQ(3, countB("SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME IN ('NOTE', 'EMPTY', 'CUST_ID')"));

    // The same file again: identical, nothing copied, success although the manager refused creates.
    clean();
    const FmtportRun again = ws().run({"-i", "out.exp", "-s", "target", "-4"});
    EXPECT_EQ(0, again.exitStatus) << again.out << ws().read("Fmtport.log");
    EXPECT_FALSE(std::filesystem::exists(ws().file("Fmtport.err")));

    // A differing field fails with its permission record; both are copied, only the field is reported.
    clean();
    ws().write("old.exp", "F!4.0!5!CUST_ID,old!\n");
    ASSERT_EQ(0, ws().run({"-i", "old.exp", "-s", "target", "-o"}).exitStatus);
    clean();
    const FmtportRun differs = ws().run({"-i", "out.exp", "-s", "target", "-4"});
    EXPECT_EQ(1, differs.exitStatus);
    EXPECT_TRUE(logged(-4006));
    EXPECT_TRUE(logged(-4009));
    EXPECT_EQ("F!4.0!5!CUST_ID,Customer id!\nF!5.0.1!21!CUST_ID,0,5!qa_owner,UO!\n", ws().read("Fmtport.err"));
    EXPECT_NE(std::string::npos, differs.err.find(Text(ZRF_MSG_FAILED_ITEM, "Field", "CUST_ID")));
    EXPECT_EQ(std::string::npos, differs.err.find(Text(ZRF_MSG_FAILED_ITEM, "Permission", "CUST_ID")));
    EXPECT_NE(std::string::npos, differs.out.find(Text(ZRF_MSG_FAILED_SEE_FILES, Text(6), "Fmtport.log", "Fmtport.err")))
        << differs.out;
}

TEST_F(FmtportRunsTest, UnknownTypesAndBrokenLinesStopTheImport) {
    ws().write("t.exp", "F!4.0!5!A1,!\nF!4.0!5!A2,!\nF!4.0!24!X,!\nF!4.0!5!A3,!\n");
    const FmtportRun unknown = ws().run({"-i", "t.exp", "-s", "target"});
    EXPECT_EQ(1, unknown.exitStatus);
    EXPECT_TRUE(logged(-4010));
    EXPECT_EQ("F!4.0!24!X,!\n", ws().read("Fmtport.err"));
    EXPECT_EQ(2, countB("SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME LIKE 'A%'"));

    clean();
    ws().write("e.exp", "F!4.0!5!B1,!\nF!4.0!5!B2,!\n\nF!4.0!5!B3,!\n");
    const FmtportRun empty = ws().run({"-i", "e.exp", "-s", "target"});
    EXPECT_EQ(1, empty.exitStatus);
    EXPECT_TRUE(logged(-4004));
    EXPECT_NE(std::string::npos, ws().read("Fmtport.log").find("line 3")) << ws().read("Fmtport.log");
    EXPECT_EQ(2, countB("SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME LIKE 'B%'"));
    EXPECT_FALSE(std::filesystem::exists(ws().file("Fmtport.err")));

    clean();
    ws().write("p.exp", "F!5.0.1!21!A1,0,5!nobody,UO!\n");
    const FmtportRun owner = ws().run({"-i", "p.exp", "-s", "target"});
    EXPECT_EQ(1, owner.exitStatus);
    EXPECT_EQ("F!5.0.1!21!A1,0,5!nobody,UO!\n", ws().read("Fmtport.err")) << "copied although nothing was logged";
}

TEST_F(FmtportRunsTest, OneTransactionUndoesEverythingAtAFatalRecord) {
    std::string text;
    // A record of an unknown type ends the import.
    for (int i = 1; i <= 60; ++i) text += i == 50 ? "F!4.0!24!BAD,!\n" : "F!4.0!5!T" + std::to_string(i) + ",!\n";
    ws().write("sixty.exp", text);
    openB();
    const std::string before = dumpB();
    const FmtportRun single = ws().run({"-i", "sixty.exp", "-s", "target", "-T"});
    EXPECT_EQ(1, single.exitStatus);
    EXPECT_EQ(before, dumpB());
    EXPECT_EQ("F!4.0!24!BAD,!\n", ws().read("Fmtport.err"));

    clean();
    const FmtportRun each = ws().run({"-i", "sixty.exp", "-s", "target"});
    EXPECT_EQ(1, each.exitStatus);
    EXPECT_EQ(49, countB("SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME LIKE 'T%'"));
}

TEST_F(FmtportRunsTest, AFailedItemUnderOneTransactionLeavesTheOthersCommitted) {
    // F1's second owner is refused: its permission record fails alone; F2 and its rights are kept.
    // Without -T the handler's own transaction is the outermost one: the same outcome.
    load("F!4.0!5!F1,!\nF!4.0!5!F2,!\n", "target");
    const std::string rights = "SELECT COUNT(*) FROM ZR_CMPNT_GRANT";
    const auto owns = [](const char* user) {
        return std::string("SELECT COUNT(*) FROM ZR_PERMISSION_LIST L JOIN ZR_PARTICIPANT P ON L.PARTICIPANT_ID = "
                           "P.PARTICIPANT_ID WHERE L.ATTR_NAME = 'Owner' AND P.PARTICIPANT_NAME = '") +
               user + "'";
    };
    for (const bool single : {true, false}) {
        SCOPED_TRACE(single ? "-T" : "without -T");
        clean();
        const std::string name = single ? "F3" : "F4";
        const int32_t grants = countB(rights.c_str());
        const int32_t owned = countB(owns("qa_owner").c_str());
        ws().write("perm.exp", "F!5.0.1!21!F1,0,5!qa_other,O!qa_owner,O!\nF!4.0!5!" + name + ",!\nF!5.0.1!21!" +
                                   name + ",0,5!qa_owner,UO!\n");
        std::vector<std::string> args = {"-i", "perm.exp", "-s", "target"};
        if (single) args.push_back("-T");
        const FmtportRun run = ws().run(args);
        EXPECT_EQ(1, run.exitStatus);
        EXPECT_TRUE(logged(-4305)) << messageLog();
        EXPECT_EQ(1, countB(("SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME = '" + name + "'").c_str()));
        EXPECT_EQ(grants + 1, countB(rights.c_str()));
        // F1 is still OWNER's alone: the first hand-over of its failed record was undone.
        EXPECT_EQ(owned + 1, countB(owns("qa_owner").c_str()));
        EXPECT_EQ(0, countB(owns("qa_other").c_str()));
    }
}

TEST_F(FmtportRunsTest, ListCheckAndSummaryReadWithoutWriting) {
    load(kFld, "fmtport");
    ASSERT_EQ(1, ws().run({"-e", "out.exp"}).exitStatus);
    clean();
    ASSERT_EQ(0, ws().run({"-i", "out.exp", "-s", "target"}).exitStatus);
    clean();
    const std::string before = dumpB();

    const FmtportRun list = ws().run({"-t", "out.exp"});
    EXPECT_EQ(0, list.exitStatus) << list.out << list.err;
    const std::string listing = ws().read("Fmtport.log");
    EXPECT_NE(std::string::npos, listing.find(Text(525, "Field"))) << listing;
    EXPECT_NE(std::string::npos, listing.find(Text(404, "CUST_ID")));
    EXPECT_EQ(std::string::npos, listing.find("qa_owner")) << "no line for permission records";

    clean();
    const FmtportRun summary = ws().run({"-u", "out.exp"});
    EXPECT_EQ(0, summary.exitStatus);
    const std::string lines = ws().read("Fmtport.log");
    EXPECT_NE(std::string::npos, lines.find("23" "0    " " " "encode_type\n")) << lines;
    EXPECT_NE(std::string::npos, lines.find("5 0     CUST_ID\n210     CUST_ID\n5 0     EMPTY\n")) << lines;

    // The same file protected: the same summary, and no plain copy anywhere in the workspace.
    {
        clean();
        qorv::testing::TempDir keys;
        const std::string key =
            keys.write("export.key", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n");
        qorv::testing::ScopedEnv keyEnv("QORV_EXPORT_KEY_FILE", key);
        std::istringstream plain(ws().read("out.exp"));
        std::ostringstream sealed;
        ASSERT_EQ(1, ZREncrypt(plain, sealed));
        ws().write("prot.exp", sealed.str());
        const FmtportRun protectedRun = ws().run({"-u", "prot.exp"}, "", {{"QORV_EXPORT_KEY_FILE", key}});
        EXPECT_EQ(0, protectedRun.exitStatus) << protectedRun.out << protectedRun.err;
        EXPECT_EQ(lines, ws().read("Fmtport.log"));
        std::vector<std::string> expected = summary.files;
        expected.push_back("prot.exp");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, protectedRun.files);
        std::remove(ws().file("prot.exp").c_str());
    }

    clean();
    const FmtportRun same = ws().run({"-I", "out.exp", "-s", "target"});
    EXPECT_EQ(0, same.exitStatus);
    // The closing line says that nothing differs.
    EXPECT_NE(std::string::npos, same.out.find(Text(ZRF_MSG_SUCCESS) + " " + Text(ZRF_MSG_CHECK_NONE_DIFFER))) << same.out;
    EXPECT_FALSE(logged(-4006)) << messageLog();
    EXPECT_EQ(before, dumpB());

    // Against the source: the description's line ends were written as blanks.
    clean();
    const FmtportRun differs = ws().run({"-I", "out.exp"});
    EXPECT_EQ(0, differs.exitStatus) << "a check reports, it does not fail";
    // The closing line counts what differs and names the log that lists it.
    EXPECT_NE(std::string::npos,
              differs.out.find(Text(ZRF_MSG_SUCCESS) + " " + Text(ZRF_MSG_CHECK_ONE_DIFFERS, "Fmtport.log")))
        << differs.out;
    EXPECT_TRUE(logged(-4006));
    EXPECT_NE(std::string::npos, ws().read("Fmtport.log").find("fieldDescription"));

    clean();
    ws().write("v.exp", "F!5.0.1!21!A,9,5!x,U!\nF!5.0.1!21!A,10,5!x,U!\nF!5.0.1!21!A,999,5!x,U!\n"
                        "F!5.0.1!21!A,1000,5!x,U!\nF!5.0.1!21!A,9999,5!x,U!\nF!5.0.1!21!A,10000,5!x,U!\n");
    ASSERT_EQ(0, ws().run({"-u", "v.exp"}).exitStatus);
    EXPECT_EQ("219     A\n2110    A\n21999   A\n211000  A\n219999  A\n2110000 A\n", ws().read("Fmtport.log"));

    clean();
    ws().write("bad.exp", "F!4.0!5!Z,!\nF!4.0!24!X,!\n");
    for (const char* mode : {"-t", "-I"}) {
        SCOPED_TRACE(mode);
        const FmtportRun bad = ws().run({mode, "bad.exp"});
        EXPECT_EQ(1, bad.exitStatus);
        EXPECT_TRUE(logged(-4010));
        clean();
    }
    // An empty line stops a run, also as the file's last line.
    for (const char* text : {"F!4.0!5!Z,!\n\nF!4.0!5!Y,!\n", "F!4.0!5!Z,!\n\n"}) {
        ws().write("end.exp", text);
        for (const char* mode : {"-t", "-I", "-u"}) {
            SCOPED_TRACE(std::string(mode) + " " + text);
            EXPECT_EQ(1, ws().run({mode, "end.exp"}).exitStatus);
            clean();
        }
    }
    EXPECT_EQ(before, dumpB());
}

// Runs against databases of the PostgreSQL test server; skipped without one.
class FmtportPgRunsTest : public ::testing::Test, protected fiekit::Workspace {
  protected:
    void SetUp() override {
        std::string why;
        m_ws = FmtportWorkspace::create(Backend::PostgreSQL, FMTPORT_PATH, &why);
        if (!m_ws) GTEST_SKIP() << why;
    }
    int32_t countB(const std::string& sql) {
        auto session = m_ws->databaseB().openSession();
        return qorv::testing::queryInt(*session, sql.c_str());
    }
    int execB(const char* sql) {
        auto session = m_ws->databaseB().openSession();
        return qorv::testing::exec(*session, sql);
    }
};

TEST_F(FmtportPgRunsTest, ACommitTheDatabaseRefusesStopsTheImport) {
    // The fifth field is refused only when its item commits.
    ASSERT_LE(0, execB("CREATE FUNCTION refuse_t5() RETURNS trigger AS $$ BEGIN IF NEW.fld_name = 'T5' THEN "
                       "RAISE EXCEPTION 'T5 refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"));
    ASSERT_LE(0, execB("CREATE CONSTRAINT TRIGGER refuse_t5 AFTER INSERT ON ZRF_FLD DEFERRABLE INITIALLY DEFERRED "
                       "FOR EACH ROW EXECUTE FUNCTION refuse_t5()"));
    std::string text;
    for (int i = 1; i <= 10; ++i) text += "F!4.0!5!T" + std::to_string(i) + ",!\n";
    ws().write("ten.exp", text);
    // With -T the refused commit is the whole file's: nothing of it is stored, and the run says so.
    const FmtportRun single = ws().run({"-i", "ten.exp", "-s", "target", "-T"});
    EXPECT_EQ(1, single.exitStatus);
    EXPECT_NE(std::string::npos, log().find(StatusLine(-4003, " (P0001: T5 refused)"))) << log();
    EXPECT_NE(std::string::npos, single.out.find(Text(ZRF_MSG_NOTHING_STORED))) << single.out;
    EXPECT_EQ(0, countB("SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME LIKE 'T%'"));
    clean();
    const FmtportRun run = ws().run({"-i", "ten.exp", "-s", "target"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_NE(std::string::npos, ws().read("QORVMessageLog.nml").find("code=-4003 "));
    EXPECT_EQ(4, countB("SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME LIKE 'T%'"));
    EXPECT_EQ("F!4.0!5!T5,!\n", ws().read("Fmtport.err"));
    EXPECT_NE(std::string::npos, run.out.find(Text(ZRF_MSG_UNREAD_RECORDS, 6, 5))) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(Text(ZRF_MSG_STORED_BEFORE, 5))) << run.out;
}

// A database that takes no more writes (a full disk) stops the import at the record it refuses, named
// with the database's reason: what the records before it stored stays, or with -T nothing of the file
// does, and the run says which.
TEST_F(FmtportPgRunsTest, AFullDiskStopsTheImportAndSaysWhatWasStored) {
    ASSERT_LE(0, execB("CREATE FUNCTION full_5() RETURNS trigger AS $$ BEGIN IF NEW.fld_name IN ('E5', 'S5') THEN "
                       "RAISE EXCEPTION 'no space left for %', NEW.fld_name USING ERRCODE = 'disk_full'; END IF; "
                       "RETURN NEW; END $$ LANGUAGE plpgsql"));
    ASSERT_LE(0, execB("CREATE TRIGGER full_5 AFTER INSERT ON ZRF_FLD FOR EACH ROW EXECUTE FUNCTION full_5()"));
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "-T" : "without -T");
        clean();
        const std::string p = single ? "S" : "E";
        std::string text;
        for (int i = 1; i <= 10; ++i) text += "F!4.0!5!" + p + std::to_string(i) + ",!\n";
        ws().write("ten.exp", text);
        std::vector<std::string> args = {"-i", "ten.exp", "-s", "target", "-4"};
        if (single) args.push_back("-T");
        const FmtportRun run = ws().run(args);
        EXPECT_EQ(1, run.exitStatus);
        const std::string reason = "no space left for " + p + "5";
        EXPECT_NE(std::string::npos, log().find(reason)) << log();
        const std::string stopped = Text(ZRF_MSG_STOPPED_AT_WRITE, 5, "\x01");
        EXPECT_NE(std::string::npos, run.out.find(stopped.substr(0, stopped.find('\x01')))) << run.out;
        EXPECT_NE(std::string::npos, run.out.find(Text(ZRF_MSG_UNREAD_RECORDS, 6, 5))) << run.out;
        EXPECT_EQ("F!4.0!5!" + p + "5,!\n", ws().read("Fmtport.err"));
        EXPECT_EQ(single ? 0 : 4, countB("SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME LIKE '" + p + "%'"));
        EXPECT_EQ(!single, run.out.find(Text(ZRF_MSG_STORED_BEFORE, 5)) != std::string::npos) << run.out;
        EXPECT_EQ(single, run.out.find(Text(ZRF_MSG_NOTHING_STORED)) != std::string::npos) << run.out;
        EXPECT_EQ(single, log().find(Text(ZRF_MSG_NOTHING_STORED)) != std::string::npos) << log();
    }
}

// An import that finds its components (the starter set imported again, per item and with -T) compares
// them and stores nothing twice, without the database refusing a statement: the server logs no error.
TEST_F(FmtportPgRunsTest, AnImportThatFindsItsComponentsMakesTheDatabaseRefuseNothing) {
    ws().write("starter.exp", qorv::testing::readWholeFile(qorv::testing::sourcePath("examples/starter.exp")));
    std::string why;
    const std::unique_ptr<qorv::testing::ServerLog> serverLog =
        qorv::testing::ServerLog::from(*ws().databaseB().openSession(), &why);
    if (serverLog == nullptr) GTEST_SKIP() << "the server's log is not read: " << why;
    const int32_t formats = countB("SELECT COUNT(*) FROM ZRF_FMT");
    for (const bool single : {false, false, true}) {
        clean();
        std::vector<std::string> args = {"-i", "starter.exp", "-s", "target"};
        if (single) args.push_back("-T");
        const FmtportRun run = ws().run(args);
        EXPECT_EQ(0, run.exitStatus) << run.out << log();
    }
    EXPECT_LT(formats, countB("SELECT COUNT(*) FROM ZRF_FMT"));
    EXPECT_EQ("", serverLog->errorSummary());
}

TEST_F(FmtportPgRunsTest, TheFilesEncodingDecidesHowNamesAreStored) {
    const std::string utf8 = "Gr\xc3\xbc\xc3\x9f" "e";
    ws().write("in.exp", "F!5.2!23!encode_type,UTF-8!\nF!4.0!5!" + utf8 + ",!\n");
    const FmtportRun in = ws().run({"-i", "in.exp", "-s", "target"}, "", {{"SYSTEM_ENCODING_OVERRIDE", "ISO-8859-1"}});
    ASSERT_EQ(0, in.exitStatus) << in.out << ws().read("Fmtport.log");
    // Compared on the server, whatever a session's client encoding.
    EXPECT_EQ(1, countB("SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME = convert_from('\\x4772c3bcc39f65'::bytea, 'UTF8')"));
    const FmtportRun out = ws().run({"-e", "out.exp", "-s", "target", "-k", "5", utf8, "0"}, "",
                                    {{"SYSTEM_ENCODING_OVERRIDE", "UTF-8"}});
    ASSERT_EQ(0, out.exitStatus) << out.out << ws().read("Fmtport.log");
    const std::vector<std::string> records = exportRecords(ws().read("out.exp"));
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ("F!5.2!23!encode_type,UTF-8!", records[0]);
    EXPECT_EQ("F!4.0!5!" + utf8 + ",!", records[1]);
}

}  // namespace

namespace {

// Damaged input on both back ends: what the writer never writes is refused, never stored.
class FmtportDamagedInputTest : public fiekit::RunTest {
  protected:
    int32_t fieldsInB(const char* name) {
        auto session = ws().databaseB().openSession();
        return qorv::testing::queryInt(*session, ("SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME LIKE '" +
                                                  std::string(name) + "%'").c_str());
    }
};
INSTANTIATE_TEST_SUITE_P(Backends, FmtportDamagedInputTest,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL), qorv::testing::backendParamName);

// A copy cut after a continued line, or a NUL byte, fails every run that reads it; the import copies the
// refused record to the error file as it was read (of a line that never ends, as much as a record holds).
TEST_P(FmtportDamagedInputTest, ACutCopyFailsEveryRunThatReadsIt) {
    const std::string comment(199, 'c');
    const std::string whole = "F!4.0!5!FIRST,one!\nF!4.0!5!CUT," + comment.substr(0, 58) + "\\\n" +
                              comment.substr(58) + "!\n";
    const std::string cut = whole.substr(0, whole.find("\\\n") + 2);
    const std::string nul = "F!4.0!5!CUT," + comment.substr(0, 58) + "\\\n" + "c" + std::string(1, '\0') + "c!\n";
    struct Case {
        const char* file;
        std::string text;
        const char* why;   // in the log's status line
        std::string copy;  // the refused record in the error file: read again, it is refused again
    };
    const Case cases[] = {
        {"cut.exp", cut, "a record continued past the end of the file",
         "F!4.0!5!CUT," + comment.substr(0, 58) + "\\\n"},
        {"cutnoend.exp", cut.substr(0, cut.size() - 1), "a record continued past the end of the file",
         "F!4.0!5!CUT," + comment.substr(0, 58) + "\\\n"},
        {"nulfirst.exp", "F!4.0!5!FIRST,one!\nF!4.0!5!CUT,c" + std::string(1, '\0') + "c!\nF!4.0!5!LAST,l!\n",
         "a NUL byte", "F!4.0!5!CUT,c" + std::string(1, '\0') + "c!\n"},
        {"nul.exp", "F!4.0!5!FIRST,one!\n" + nul + "F!4.0!5!LAST,l!\n", "a NUL byte",
         "F!4.0!5!CUT," + comment.substr(0, 58) + "c" + std::string(1, '\0') + "c!\n"},
        // An input that never ends, in one line that never ends: no further than a record goes.
        {"/dev/zero", "", "line 1: a NUL byte", std::string(1024000, '\0') + "\n"},
    };
    for (const Case& c : cases) {
        if (c.file[0] != '/') ws().write(c.file, c.text);
        for (const char* run : {"-i", "-t", "-I", "-u"}) {
            SCOPED_TRACE(std::string(run) + " " + c.file);
            clean();
            using Args = std::vector<std::string>;
            const bool import = std::string(run) == "-i";
            const Args args = import ? Args{"-i", c.file, "-s", "target", "-4"} : Args{run, c.file, "-s", "target"};
            const FmtportRun r = ws().run(args);
            EXPECT_EQ(1, r.exitStatus) << r.out << r.err;
            EXPECT_TRUE(logged(-4004)) << messageLog();
            EXPECT_NE(std::string::npos, log().find(c.why)) << log();
            if (import) {
                EXPECT_EQ(c.copy, ws().read("Fmtport.err"));
                std::remove(ws().file("Fmtport.err").c_str());
            }
        }
    }
    EXPECT_EQ(0, fieldsInB("LAST"));
    // The item before the cut is whole and stays; the cut one is never stored shortened.
    EXPECT_EQ(1, fieldsInB("FIRST"));
    EXPECT_EQ(0, fieldsInB("CUT"));
    // The whole copy imports.
    clean();
    ws().write("whole.exp", whole);
    const FmtportRun r = ws().run({"-i", "whole.exp", "-s", "target", "-4"});
    EXPECT_EQ(0, r.exitStatus) << r.out << log();
    EXPECT_EQ(1, fieldsInB("CUT"));
}

TEST_P(FmtportDamagedInputTest, WhatTheEncoderCannotWriteFailsItsRecord) {
    struct Case {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"\\xZZ in a name", "F!4.0!5!BAD\\xZZ,c!\n"},
        {"\\x4 in a name", "F!4.0!5!BAD\\x4,c!\n"},
        {"\\q in a comment", "F!4.0!5!BAD,c\\q!\n"},
        {"\\x2 cut at the end", "F!4.0!5!BAD,c\\x2"},
        {"bytes that are no UTF-8", "F!5.2!23!encode_type,UTF-8!\nF!4.0!5!BAD\xFF\xFE,c!\n"},
        {"escaped bytes that are no UTF-8", "F!5.2!23!encode_type,UTF-8!\nF!4.0!5!BAD\\xFF\\xFE,c!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clean();
        ws().write("bad.exp", c.file);
        const FmtportRun r = ws().run({"-i", "bad.exp", "-s", "target", "-4"});
        EXPECT_EQ(1, r.exitStatus) << r.out << r.err;
        EXPECT_TRUE(logged(-4004)) << messageLog();
        EXPECT_EQ(0, fieldsInB("BAD"));
        std::remove(ws().file("Fmtport.err").c_str());
    }
    // Well-formed UTF-8 under its encoding record is stored.
    clean();
    ws().write("good.exp", "F!5.2!23!encode_type,UTF-8!\nF!4.0!5!GOOD\\xC3\\xA9,c!\n");
    const FmtportRun r = ws().run({"-i", "good.exp", "-s", "target", "-4"});
    EXPECT_EQ(0, r.exitStatus) << r.out << log();
    EXPECT_EQ(1, fieldsInB("GOOD"));
}

}  // namespace

namespace {

// The result log on both back ends: a run that has nothing to log leaves the log of an earlier run
// as it was; one that logs replaces it.
class FmtportResultLogTest : public fiekit::RunTest {};
INSTANTIATE_TEST_SUITE_P(Backends, FmtportResultLogTest,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL), qorv::testing::backendParamName);

TEST_P(FmtportResultLogTest, ACheckThatFindsNoDifferenceLeavesAnEarlierLogInPlace) {
    ws().write("in.exp", "F!4.0!5!KEPT,same!\n");
    const FmtportRun load = ws().run({"-i", "in.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, load.exitStatus) << load.out << log();
    clean();
    // The earlier run: a listing, which goes to the log.
    ASSERT_EQ(0, ws().run({"-t", "in.exp", "-s", "target"}).exitStatus) << log();
    const std::string listing = log();
    ASSERT_NE(std::string::npos, listing.find("KEPT")) << listing;
    const FmtportRun same = ws().run({"-I", "in.exp", "-s", "target"});
    EXPECT_EQ(0, same.exitStatus) << same.out;
    EXPECT_NE(std::string::npos, same.out.find(Text(ZRF_MSG_SUCCESS) + " " + Text(ZRF_MSG_CHECK_NONE_DIFFER)))
        << same.out;
    EXPECT_EQ(listing, log());
    // A check that finds a difference writes its own log in its place.
    ws().write("other.exp", "F!4.0!5!KEPT,other!\n");
    const FmtportRun differs = ws().run({"-I", "other.exp", "-s", "target"});
    EXPECT_EQ(0, differs.exitStatus) << differs.out;
    EXPECT_NE(std::string::npos, differs.out.find(Text(ZRF_MSG_CHECK_ONE_DIFFERS, "Fmtport.log"))) << differs.out;
    EXPECT_EQ(std::string::npos, log().find(listing)) << log();
    EXPECT_NE(std::string::npos, log().find("fieldDescription")) << log();
    // Components the database does not hold are compared with nothing: the check says that it holds
    // none of them, not that none differs.
    ws().write("fresh.exp", "F!4.0!5!FRESH,new!\nF!4.0!5!NEWER,new!\n");
    const FmtportRun fresh = ws().run({"-I", "fresh.exp", "-s", "target"});
    EXPECT_EQ(0, fresh.exitStatus) << fresh.out;
    EXPECT_NE(std::string::npos, fresh.out.find(Text(ZRF_MSG_SUCCESS) + " " + Text(ZRF_MSG_CHECK_NONE_HELD)))
        << fresh.out;
    EXPECT_EQ(std::string::npos, fresh.out.find(Text(ZRF_MSG_CHECK_NONE_DIFFER))) << fresh.out;
    // Some of them held: those were compared, and the others are counted apart, never said to be the
    // same as the database's.
    const struct {
        const char* file;
        std::string closing;
    } mixes[] = {
        {"F!4.0!5!KEPT,same!\nF!4.0!5!FRESH,new!\n",
         Text(ZRF_MSG_CHECK_NONE_HELD_DIFFERS) + " " + Text(ZRF_MSG_CHECK_ONE_ABSENT)},
        {"F!4.0!5!FRESH,new!\nF!4.0!5!KEPT,same!\nF!4.0!5!NEWER,new!\n",
         Text(ZRF_MSG_CHECK_NONE_HELD_DIFFERS) + " " + Text(ZRF_MSG_CHECK_ABSENT, 2)},
        {"F!4.0!5!KEPT,other!\nF!4.0!5!FRESH,new!\n",
         Text(ZRF_MSG_CHECK_ONE_DIFFERS, "Fmtport.log") + " " + Text(ZRF_MSG_CHECK_ONE_ABSENT)},
    };
    for (const auto& mix : mixes) {
        SCOPED_TRACE(mix.file);
        ws().write("mixed.exp", mix.file);
        const FmtportRun mixed = ws().run({"-I", "mixed.exp", "-s", "target"});
        EXPECT_EQ(0, mixed.exitStatus) << mixed.out;
        EXPECT_NE(std::string::npos, mixed.out.find(Text(ZRF_MSG_SUCCESS) + " " + mix.closing)) << mixed.out;
        EXPECT_EQ(std::string::npos, mixed.out.find(Text(ZRF_MSG_CHECK_NONE_DIFFER))) << mixed.out;
    }
}

}  // namespace

namespace {

using qorv::testing::Backend;

// A damaged record stops the run where it stands: reported with where it is damaged and copied to the
// error file; what the import stored before it stays (with -T nothing does), and the run says from
// which line on the file was not read. List, check and summary stop at the same record.
class FmtportDamagedRecordTest : public fiekit::RunTest {
  protected:
    int32_t fieldsInB(const std::string& where) {
        auto session = ws().databaseB().openSession();
        return qorv::testing::queryInt(*session, ("SELECT COUNT(*) FROM ZRF_FLD WHERE " + where).c_str());
    }
    // A run of the file on the target: "-i" an import failing at conflicts, "-iT" the same in one
    // transaction, or a run that only reads ("-t", "-I", "-u").
    FmtportRun runMode(const std::string& mode, const std::string& file) {
        const bool import = mode[1] == 'i';
        std::vector<std::string> args = {import ? "-i" : mode, file, "-s", "target"};
        if (import) args.push_back("-4");
        if (mode == "-iT") args.push_back("-T");
        return ws().run(args);
    }
    // Components of any kind (maps among them) named so.
    int32_t componentsInB(const std::string& like) {
        auto session = ws().databaseB().openSession();
        return qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZR_CMPNT WHERE NAME LIKE ?", {like.c_str()});
    }
};
INSTANTIATE_TEST_SUITE_P(Backends, FmtportDamagedRecordTest,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL), qorv::testing::backendParamName);

TEST_P(FmtportDamagedRecordTest, ADamagedRecordStopsEveryRunAndSaysWhere) {
    struct Case {
        const char* what;
        std::string record;     // as written to the file, from line 3
        std::string read;       // as read: the error file's copy
        const char* failedName; // the component the console names; null for none
        std::string where;      // the detail of the log's status line
        int32_t next;           // the first line after the record
        const char* kind = "Field";  // the kind the console names
        bool checked = true;         // a check (-I) reads the record: legacy output controls it leaves unread
    };
    // A parse control whose tokens 10 (data termination) and 13 (data length) are given.
    // A 3.1 record's name, in decimal triplets: BAD_DLM.
    const std::string kBadDlm = "066065068095068076077";
    const std::string kLongName = "BAD" + std::string(118, 'N');
    const std::string kLongParticipant = "qa" + std::string(31, 'p');
    // Names in decimal triplets, as 3.x records and legacy output control entries write them.
    const auto triplets = [](const std::string& text) {
        std::string out;
        for (const unsigned char c : text) {
            const std::string digits = std::to_string(c);
            out += std::string(3 - digits.size(), '0') + digits;
        }
        return out;
    };
    const std::string kBadFmt = triplets("BAD_FMT"), kBadFmx = triplets("BAD_FMx"), kBadOcx = triplets("BAD_OCx");
    const std::string kNone = triplets("NONE");
    // A 4.0 legacy output control BAD_OC without math expressions and with one lookup entry whose
    // control name is `lookupName` (in triplets).
    const auto kLegacyOc = [&](const std::string& lookupName) {
        return "F!4.0!3!BAD_OC,0,0,1," + triplets("Ascii_String") + ",10,0,,0,\\x00,0,0,," + kNone + "," + kNone + "," +
               kNone + "," + kNone + ",0,0!0!1!" + lookupName + ",a,1,o,1,1!";
    };
    const auto parseControl = [](const std::string& termination, const std::string& length) {
        return "F!5.2!2!BAD_PC,0,1,Ascii_String,0,," + termination + ",NONE,NONE," + length +
               ",1,0,0,0,1,NONE,\\x00,NONE,0,0,0,1,NONE,0,0,!0!";
    };
    const Case cases[] = {
        {"a broken escape in the name", "F!4.0!5!BAD\\q,c!\n", "F!4.0!5!BAD\\q,c!", "BAD\\q",
         "line 3, token 4: \"\\q\" begins no escape \\xHH", 4},
        {"bytes that are no UTF-8 in the name", "F!4.0!5!BAD\xFF\xFE,c!\n", "F!4.0!5!BAD\xFF\xFE,c!",
         "BAD\\xFF\\xFE", "line 3, token 4: the bytes \"\\xFF\\xFE\" are no character of UTF-8", 4},
        {"bytes that are no UTF-8 in the comment", "F!4.0!5!BAD,c\xFF!\n", "F!4.0!5!BAD,c\xFF!", "BAD",
         "line 3, token 5: the bytes \"\\xFF\" are no character of UTF-8", 4},
        {"tokens past the last field", "F!4.0!5!BAD,c!junk!more!\n", "F!4.0!5!BAD,c!junk!more!", "BAD",
         "line 3: token 6 and those after it are more than a record of its kind holds", 4},
        {"a stray continuation joins the next record", "F!4.0!5!BAD,comment\\\nF!4.0!5!BAD_TOO,c!\n",
         "F!4.0!5!BAD,commentF!4.0!5!BAD_TOO,c!", "BAD",
         "line 3: token 6 and those after it are more than a record of its kind holds", 5},
        {"a token missing", "F!5.0.1!21!BAD,0,5!\n", "F!5.0.1!21!BAD,0,5!", nullptr,
         "line 3: the record ends before token 7", 4},
        {"the closing \"!\" missing", "F!4.0!5!BAD,\n", "F!4.0!5!BAD,", "BAD",
         "line 3: the record does not end with \"!\": it is cut short or damaged", 4},
        {"a broken escape in a permission record", "F!5.0.1!21!BAD,0,5!qa\\q,UO!\n", "F!5.0.1!21!BAD,0,5!qa\\q,UO!",
         nullptr, "line 3, token 7: \"\\q\" begins no escape \\xHH", 4},
        {"a length with letters after its digits", parseControl("1", "8x") + "\n", parseControl("1", "8x"), "BAD_PC",
         "line 3, token 13: \"8x\" is no whole number", 4, "Parse Control"},
        {"a length with letters before its digits", parseControl("1", "xx10") + "\n", parseControl("1", "xx10"),
         "BAD_PC", "line 3, token 13: \"xx10\" is no whole number", 4, "Parse Control"},
        {"an empty length", parseControl("1", "") + "\n", parseControl("1", ""), "BAD_PC",
         "line 3, token 13: \"\" is no whole number", 4, "Parse Control"},
        {"a termination that is no number", parseControl("zz", "8") + "\n", parseControl("zz", "8"), "BAD_PC",
         "line 3, token 10: \"zz\" is no whole number from -32768 to 32767", 4, "Parse Control"},
        {"a termination beyond its 16 bits", parseControl("70000", "8") + "\n", parseControl("70000", "8"), "BAD_PC",
         "line 3, token 10: \"70000\" is out of the range -32768 to 32767", 4, "Parse Control"},
        {"an input indicator of 7", "F!4.0!1!BAD_FMT,7,0!1,0,1,NONE!0!\n", "F!4.0!1!BAD_FMT,7,0!1,0,1,NONE!0!",
         "BAD_FMT", "line 3, token 5: \"7\" is out of the range 0 to 1", 4, "Format"},
        {"bytes that are no UTF-8 in a text literal's value", "F!5.2.1!7!BAD_LIT,ab\xE9,3!1!\n",
         "F!5.2.1!7!BAD_LIT,ab\xE9,3!1!", "BAD_LIT", "line 3, token 5: the bytes \"\\xE9\" are no character of UTF-8", 4,
         "Literal"},
        {"escaped bytes that are no UTF-8 in a text literal's value", "F!5.2.1!7!BAD_LIT,ab\\xE9,3!1!\n",
         "F!5.2.1!7!BAD_LIT,ab\\xE9,3!1!", "BAD_LIT",
         "line 3, token 5: the bytes \"\\xE9\" are no character of UTF-8", 4, "Literal"},
        {"a permission record naming a participant longer than a participant holds",
         "F!5.0.1!21!BAD,0,5!" + kLongParticipant + ",UO!\n", "F!5.0.1!21!BAD,0,5!" + kLongParticipant + ",UO!",
         nullptr, "line 3, token 7: " + Text(ZRF_MSG_PARTICIPANT_TOO_LONG, kLongParticipant, 32, 32), 4},
        {"a permission record of a type that is no number", "F!5.0.1!21!BAD,0,5x!qa,UO!\n",
         "F!5.0.1!21!BAD,0,5x!qa,UO!", nullptr, "line 3, token 6: \"5x\" is no whole number", 4},
        {"a delimiter of 18 bytes", "F!3.1!4!" + kBadDlm + ",ABCDEFGHIJKLMNOPQR,18!\n",
         "F!3.1!4!" + kBadDlm + ",ABCDEFGHIJKLMNOPQR,18!", "BAD_DLM",
         "line 3, token 5: the value is 18 bytes long; a value holds at most 17", 4, "Delimiter"},
        {"a delimiter length past its 17 bytes", "F!3.1!4!" + kBadDlm + ",AB,18!\n", "F!3.1!4!" + kBadDlm + ",AB,18!",
         "BAD_DLM", "line 3, token 6: \"18\" is out of the range 0 to 17", 4, "Delimiter"},
        {"a delimiter record of version 4.0", "F!4.0!4!BAD_DLM,AB,2!\n", "F!4.0!4!BAD_DLM,AB,2!", "BAD_DLM",
         "line 3: a 4.0 file holds no Delimiter record: such records come only from files of version 3.1 or 3.2", 4,
         "Delimiter"},
        {"a map version with a letter", "F!5.0.1!18!BAD_MAP,1x,d!0!\n", "F!5.0.1!18!BAD_MAP,1x,d!0!", "BAD_MAP",
         "line 3, token 5: \"1x\" is no whole number", 4, "Map"},
        {"a name of 121 bytes", "F!4.0!5!" + kLongName + ",c!\n", "F!4.0!5!" + kLongName + ",c!", kLongName.c_str(),
         "line 3, token 4: the name is 121 bytes long; a name holds at most 120", 4},
        {"a literal whose length passes its value", "F!5.2.1!7!BAD_LIT,abc,5!1!\n", "F!5.2.1!7!BAD_LIT,abc,5!1!",
         "BAD_LIT", "line 3, token 6: the length 5 is more than the 3 bytes of the value", 4, "Literal"},
        {"a length control whose literal's length passes its value", "F!5.2!12!BAD_LEN,0,1,LIT,ab,3!\n",
         "F!5.2!12!BAD_LEN,0,1,LIT,ab,3!", "BAD_LEN",
         "line 3, token 9: the length 3 is more than the 2 bytes of the value", 4, "Length Control"},
        // Each entry repeats the name of its format or control: one that names another is neither used
        // nor taken for a difference.
        {"an input format's second field naming another format",
         "F!4.0!1!BAD_FMT,1,0!1,10,2,NONE!2!BAD_FMT,F1,PC!BAD_FMx,F2,PC!\n",
         "F!4.0!1!BAD_FMT,1,0!1,10,2,NONE!2!BAD_FMT,F1,PC!BAD_FMx,F2,PC!", "BAD_FMT",
         "line 3, token 15: " + Text(ZRF_MSG_NOT_THE_OWN_NAME, "BAD_FMx", "format", "BAD_FMT"), 4, "Format"},
        {"an output format's field naming another format", "F!4.0!1!BAD_FMT,0,0!1,0,1,NONE!1!BAD_FMx,F1,OM,1,0,NONE!\n",
         "F!4.0!1!BAD_FMT,0,0!1,0,1,NONE!1!BAD_FMx,F1,OM,1,0,NONE!", "BAD_FMT",
         "line 3, token 12: " + Text(ZRF_MSG_NOT_THE_OWN_NAME, "BAD_FMx", "format", "BAD_FMT"), 4, "Format"},
        {"a compound format's child naming another parent", "F!4.0!1!BAD_FMT,1,1!1!BAD_FMx,CHILD,0,0,0,NONE,0,NONE!\n",
         "F!4.0!1!BAD_FMT,1,1!1!BAD_FMx,CHILD,0,0,0,NONE,0,NONE!", "BAD_FMT",
         "line 3, token 8: " + Text(ZRF_MSG_NOT_THE_OWN_NAME, "BAD_FMx", "format", "BAD_FMT"), 4, "Format"},
        {"a 3.1 input format's field naming another format in triplets",
         "F!3.1!1!" + kBadFmt + ",001,000!1,10,2," + kNone + "!1!" + kBadFmx + ",070049,080067!\n",
         "F!3.1!1!" + kBadFmt + ",001,000!1,10,2," + kNone + "!1!" + kBadFmx + ",070049,080067!", "BAD_FMT",
         "line 3, token 12: " + Text(ZRF_MSG_NOT_THE_OWN_NAME, "BAD_FMx", "format", "BAD_FMT"), 4, "Format"},
        {"a substitute entry naming another control", "F!4.1.1!14!BAD_SUB,IA,a,1,OA,1,1,1!2!BAD_SUx,IB,b,1,OB,2,1,1!\n",
         "F!4.1.1!14!BAD_SUB,IA,a,1,OA,1,1,1!2!BAD_SUx,IB,b,1,OB,2,1,1!", "BAD_SUB",
         "line 3, token 13: " + Text(ZRF_MSG_NOT_THE_OWN_NAME, "BAD_SUx", "control", "BAD_SUB"), 4,
         "Substitution Control"},
        {"a legacy output control's lookup entry naming another control", kLegacyOc(kBadOcx) + "\n", kLegacyOc(kBadOcx),
         "BAD_OC", "line 3, token 25: " + Text(ZRF_MSG_NOT_THE_OWN_NAME, "BAD_OCx", "control", "BAD_OC"), 4,
         "Output Control", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const bool single : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (single ? " (-T)" : ""));
            clean();
            const std::string k = std::to_string(++n);
            ws().write("d.exp", "F!5.2!23!encode_type,UTF-8!\nF!4.0!5!BEFORE" + k + ",b!\n" + c.record + "F!4.0!5!AFTER" +
                                    k + ",a!\n");
            const std::string status = Text(4) + " (" + c.where + ")";
            const std::string stopped =
                Text(ZRF_MSG_STOPPED_AT_LINE, 3, status) + "\n" + Text(ZRF_MSG_UNREAD_RECORDS, c.next, 1) + "\n";
            std::vector<std::string> args = {"-i", "d.exp", "-s", "target", "-4"};
            if (single) args.push_back("-T");
            const FmtportRun r = ws().run(args);
            EXPECT_EQ(1, r.exitStatus) << r.out << r.err;
            EXPECT_TRUE(logged(-4004)) << messageLog();
            EXPECT_NE(std::string::npos, log().find(StatusLine(-4004, " (" + c.where + ")"))) << log();
            EXPECT_NE(std::string::npos, r.out.find(stopped)) << r.out;
            // The console gives the cause once: the closing line points to the files.
            EXPECT_EQ(r.out.find(status), r.out.rfind(status)) << r.out;
            EXPECT_NE(std::string::npos, r.out.find(Text(ZRF_MSG_SEE_FILES, "Fmtport.log", "Fmtport.err"))) << r.out;
            EXPECT_NE(std::string::npos, log().find(stopped)) << log();
            if (c.failedName != nullptr) {
                // On a line of its own, not inside the progress line of standard output.
                EXPECT_NE(std::string::npos, r.err.find("\n" + Text(ZRF_MSG_FAILED_ITEM, c.kind, c.failedName))) << r.err;
            }
            EXPECT_EQ(c.read + "\n", ws().read("Fmtport.err"));
            // Nothing of the damaged record or after it is stored; what was stored before it stays,
            // unless the import was one transaction.
            EXPECT_EQ(0, fieldsInB("FLD_NAME LIKE 'BAD%'"));
            EXPECT_EQ(0, componentsInB("BAD%"));
            EXPECT_EQ(0, fieldsInB("FLD_NAME = 'AFTER" + k + "'"));
            EXPECT_EQ(single ? 0 : 1, fieldsInB("FLD_NAME = 'BEFORE" + k + "'"));
            EXPECT_EQ(!single, r.out.find(Text(ZRF_MSG_STORED_BEFORE, 3)) != std::string::npos) << r.out;
            EXPECT_EQ(single, r.out.find(Text(ZRF_MSG_NOTHING_STORED)) != std::string::npos) << r.out;
            std::remove(ws().file("Fmtport.err").c_str());
            if (single) continue;
            // The runs that read without writing find the same record and stop there as the import does.
            for (const char* mode : {"-t", "-I", "-u"}) {
                SCOPED_TRACE(mode);
                if (!c.checked && std::string(mode) == "-I") continue;
                clean();
                const FmtportRun reading = ws().run({mode, "d.exp", "-s", "target"});
                EXPECT_EQ(1, reading.exitStatus) << reading.out;
                EXPECT_NE(std::string::npos, log().find(StatusLine(-4004, " (" + c.where + ")"))) << log();
                EXPECT_NE(std::string::npos, reading.out.find(stopped)) << reading.out;
                EXPECT_EQ(reading.out.find(status), reading.out.rfind(status)) << reading.out;
                EXPECT_NE(std::string::npos, reading.out.find(Text(ZRF_MSG_SEE_LOG, "Fmtport.log"))) << reading.out;
                EXPECT_EQ(std::string::npos, log().find("AFTER")) << log();
                EXPECT_FALSE(std::filesystem::exists(ws().file("Fmtport.err")));
            }
        }
    }
}

// A record whose marker, version or type the program does not know ends every run there, named with
// its line and text: the import copies it to the error file and keeps what it stored before it.
TEST_P(FmtportDamagedRecordTest, ARecordOfNoKnownMarkerVersionOrTypeStopsEveryRunAndIsShown) {
    struct Case {
        const char* what;
        const char* record;
        int32_t status;
    };
    const Case cases[] = {
        {"a wrong marker", "G!4.0!5!X,c!", -4011},
        {"an unknown version", "F!9.9!5!X,c!", -4012},
        {"an unknown type", "F!4.0!24!X,c!", -4010},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string k = std::to_string(++n);
        ws().write("k.exp", "F!4.0!5!FIRST" + k + ",c!\n" + c.record + "\nF!4.0!5!LAST" + k + ",c!\n");
        const std::string status = Text(ZRFStatusIndex(c.status)) + " (" + Text(ZRF_MSG_RECORD_AT_LINE, 2, c.record) + ")";
        const std::string stopped =
            Text(ZRF_MSG_STOPPED_AT_LINE, 2, status) + "\n" + Text(ZRF_MSG_UNREAD_RECORDS, 3, 1) + "\n";
        for (const char* mode : {"-i", "-t", "-I", "-u"}) {
            SCOPED_TRACE(std::string(c.what) + " " + mode);
            clean();
            std::vector<std::string> args = {mode, "k.exp", "-s", "target"};
            const bool import = std::string(mode) == "-i";
            if (import) args.push_back("-4");
            const FmtportRun r = ws().run(args);
            EXPECT_EQ(1, r.exitStatus) << r.out;
            EXPECT_TRUE(logged(c.status)) << messageLog();
            EXPECT_NE(std::string::npos, log().find(Text(ZRF_MSG_STATUS_START) + status + "\n")) << log();
            EXPECT_NE(std::string::npos, r.out.find(stopped)) << r.out;
            EXPECT_NE(std::string::npos, log().find(stopped)) << log();
            if (import) {
                EXPECT_EQ(std::string(c.record) + "\n", ws().read("Fmtport.err"));
                EXPECT_NE(std::string::npos, r.out.find(Text(ZRF_MSG_STORED_BEFORE, 2))) << r.out;
                std::remove(ws().file("Fmtport.err").c_str());
            } else {
                EXPECT_FALSE(std::filesystem::exists(ws().file("Fmtport.err")));
            }
        }
        EXPECT_EQ(1, fieldsInB("FLD_NAME = 'FIRST" + k + "'"));
        EXPECT_EQ(0, fieldsInB("FLD_NAME = 'LAST" + k + "'"));
    }
}

// A damaged encoding record, or one naming an encoding the program does not know, leaves the file's
// texts in doubt: every run ends there, before anything after it is read in a wrong encoding.
TEST_P(FmtportDamagedRecordTest, ADamagedOrUnknownEncodingRecordStopsEveryRun) {
    struct Case {
        const char* what;
        const char* record;
        int32_t status;
        std::string detail;
    };
    const Case cases[] = {
        {"tokens after the name", "F!5.2!23!encode_type,UTF-8!extra!", -4004,
         Text(ZRF_MSG_LEFT_OVER_TOKENS, 2, 6)},
        {"an unknown encoding", "F!5.2!23!encode_type,KLINGON-8!", -4500,
         Text(ZRF_MSG_RECORD_AT_LINE, 2, "F!5.2!23!encode_type,KLINGON-8!")},
    };
    for (const Case& c : cases) {
        ws().write("e.exp", std::string("#header\n") + c.record + "\nF!4.0!5!AFTER,a\xE9!\n");
        const std::string status = Text(ZRFStatusIndex(c.status)) + " (" + c.detail + ")";
        const std::string stopped = Text(ZRF_MSG_STOPPED_AT_LINE, 2, status) + "\n" + Text(ZRF_MSG_UNREAD_RECORDS, 3, 1) + "\n";
        for (const char* mode : {"-i", "-iT", "-t", "-I", "-u"}) {
            SCOPED_TRACE(std::string(c.what) + " " + mode);
            clean();
            const std::string m = mode;
            const bool import = m[1] == 'i';
            const FmtportRun r = runMode(m, "e.exp");
            EXPECT_EQ(1, r.exitStatus) << r.out << r.err;
            EXPECT_TRUE(logged(c.status)) << messageLog();
            EXPECT_NE(std::string::npos, log().find(Text(ZRF_MSG_STATUS_START) + status + "\n")) << log();
            EXPECT_NE(std::string::npos, r.out.find(stopped)) << r.out;
            EXPECT_EQ(0, fieldsInB("FLD_NAME LIKE 'AFTER%'"));
            if (import) {
                EXPECT_EQ(std::string(c.record) + "\n", ws().read("Fmtport.err"));
                std::remove(ws().file("Fmtport.err").c_str());
            } else {
                EXPECT_FALSE(std::filesystem::exists(ws().file("Fmtport.err")));
            }
        }
    }
}

// A copy cut inside its last record can end where a field ends: the record reads as whole but for
// the "!" that closes every record and the line end after it. It is damaged: named with its line,
// copied to the error file, nothing of it stored, the run failed; list, check and summary stop there
// too. What came before it stays, unless the import was one transaction.
TEST_P(FmtportDamagedRecordTest, ARecordCutShortAtTheEndOfTheFileIsDamaged) {
    const std::string encoding = "F!5.2!23!encode_type,ISO-8859-1!\n";
    const std::string before = "F!4.0!5!BEFORE,b!\n";
    const std::string longComment(70, 'c');
    struct Case {
        const char* what;
        std::string file;
        std::string read;        // the error file's copy
        const char* failedName;  // the component the console names; null for none
        uint32_t why;            // the detail's text
        int32_t line;            // the line the record begins on
        bool storedBefore;       // a record was handled before it
    };
    const Case cases[] = {
        {"no line end and no closing \"!\"", encoding + before + "F!4.0!5!CUT_F,comm", "F!4.0!5!CUT_F,comm", "CUT_F",
         ZRF_MSG_RECORD_UNENDED, 3, true},
        {"no line end after the closing \"!\"", encoding + before + "F!4.0!5!CUT_F,comm!", "F!4.0!5!CUT_F,comm!",
         "CUT_F", ZRF_MSG_RECORD_UNENDED, 3, true},
        {"a line end but no closing \"!\"", encoding + before + "F!4.0!5!CUT_F,comm\n", "F!4.0!5!CUT_F,comm", "CUT_F",
         ZRF_MSG_RECORD_NOT_CLOSED, 3, true},
        {"two-byte line ends, no closing \"!\"", "F!5.2!23!encode_type,ISO-8859-1!\r\nF!4.0!5!BEFORE,b!\r\n"
         "F!4.0!5!CUT_F,comm\r\n", "F!4.0!5!CUT_F,comm\r", "CUT_F", ZRF_MSG_RECORD_NOT_CLOSED, 3, true},
        {"cut in the continued line of a record",
         encoding + before + "F!4.0!5!CUT_F," + longComment + "\\\n" + longComment,
         "F!4.0!5!CUT_F," + longComment + longComment, "CUT_F", ZRF_MSG_RECORD_UNENDED, 3, true},
        {"a cut map record", encoding + before + "F!5.0.1!18!CUT_MAP,1,de", "F!5.0.1!18!CUT_MAP,1,de", "CUT_MAP",
         ZRF_MSG_RECORD_UNENDED, 3, true},
        {"a cut permission record", encoding + before + "F!5.0.1!21!BEFORE,0,5!qa,U", "F!5.0.1!21!BEFORE,0,5!qa,U",
         nullptr, ZRF_MSG_RECORD_UNENDED, 3, true},
        {"a cut encoding record", "#header\nF!5.2!23!encode_type,ISO-8859-1", "F!5.2!23!encode_type,ISO-8859-1",
         nullptr, ZRF_MSG_RECORD_UNENDED, 2, false},
    };
    for (const Case& c : cases) {
        ws().write("cut.exp", c.file);
        const std::string status = Text(4) + " (" + Text(c.why, c.line) + ")";
        const std::string stopped = Text(ZRF_MSG_STOPPED_AT_LINE, c.line, status) + "\n" + Text(ZRF_MSG_NOTHING_FOLLOWS) + "\n";
        for (const char* mode : {"-i", "-iT", "-t", "-I", "-u"}) {
            SCOPED_TRACE(std::string(c.what) + " " + mode);
            clean();
            {
                auto session = ws().databaseB().openSession();
                ASSERT_LE(0, qorv::testing::exec(*session, "DELETE FROM ZRF_FLD WHERE FLD_NAME = 'BEFORE'"));
            }
            const std::string m = mode;
            const bool import = m[1] == 'i';
            const FmtportRun r = runMode(m, "cut.exp");
            EXPECT_EQ(1, r.exitStatus) << r.out << r.err;
            EXPECT_TRUE(logged(-4004)) << messageLog();
            EXPECT_NE(std::string::npos, log().find(Text(ZRF_MSG_STATUS_START) + status + "\n")) << log();
            EXPECT_NE(std::string::npos, r.out.find(stopped)) << r.out;
            EXPECT_EQ(std::string::npos, r.out.find(Text(ZRF_MSG_SUCCESS))) << r.out;
            EXPECT_EQ(0, fieldsInB("FLD_NAME LIKE 'CUT%'"));
            EXPECT_EQ(0, componentsInB("CUT%"));
            if (!import) {
                EXPECT_FALSE(std::filesystem::exists(ws().file("Fmtport.err")));
                continue;
            }
            EXPECT_EQ(c.read + "\n", ws().read("Fmtport.err"));
            if (c.failedName != nullptr) {
                EXPECT_NE(std::string::npos, r.err.find(Text(ZRF_MSG_FAILED_ITEM, c.failedName == std::string("CUT_MAP") ? "Map" : "Field", c.failedName)))
                    << r.err;
            }
            const bool kept = c.storedBefore && m == "-i";
            EXPECT_EQ(kept ? 1 : 0, fieldsInB("FLD_NAME = 'BEFORE'"));
            EXPECT_EQ(kept, r.out.find(Text(ZRF_MSG_STORED_BEFORE, c.line)) != std::string::npos) << r.out;
            std::remove(ws().file("Fmtport.err").c_str());
        }
    }
    // Whole records with two-byte line ends, one of them continued, import.
    clean();
    ws().write("crlf.exp", "#header\r\nF!5.2!23!encode_type,ISO-8859-1!\r\nF!4.0!5!CRLF_A,a!\r\nF!4.0!5!CRLF_B,\\\r\n" +
                               longComment + "!\r\n");
    const FmtportRun r = ws().run({"-i", "crlf.exp", "-s", "target", "-4"});
    EXPECT_EQ(0, r.exitStatus) << r.out << log();
    EXPECT_EQ(2, fieldsInB("FLD_NAME LIKE 'CRLF%'"));
}

// A file of another kind is named as one by every run that reads it, from its first record, before
// its framing or any record is judged: nothing is stored and no record is copied to the error file.
TEST_P(FmtportDamagedRecordTest, AFileOfAnotherKindIsNamedByEveryRun) {
    struct Case {
        const char* what;
        std::string file;
        uint32_t why;
    };
    const Case cases[] = {
        {"a rules export", "# rules\nR\n10001,5.6\n10002,GRP,\n", ZRF_MSG_RULES_EXPORT},
        {"a rules export without its key", "10001,5.6\n10002,GRP,\n", ZRF_MSG_RULES_EXPORT},
        {"a message without a line end", "10000001,ACME,25000000,20261201", ZRF_MSG_NO_FORMAT_EXPORT},
        {"bytes of a picture", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), ZRF_MSG_NO_FORMAT_EXPORT},
        {"a wrong marker first", "G!4.0!5!OTHER_F,c!\n", ZRF_MSG_NO_FORMAT_EXPORT},
        {"lines ended by a carriage return alone",
         "# Fmtport export file\rF!5.2!23!encode_type,UTF-8!\rF!4.0!5!OTHER_F,c!\r", ZRF_MSG_CARRIAGE_RETURNS},
        {"records ended by a carriage return alone", "F!5.2!23!encode_type,UTF-8!\rF!4.0!5!OTHER_F,c!\r",
         ZRF_MSG_CARRIAGE_RETURNS},
    };
    for (const Case& c : cases) {
        ws().write("other.exp", c.file);
        const std::string status = Text(ZRFStatusIndex(-4011)) + " (" + Text(c.why, "other.exp") + ")";
        for (const char* mode : {"-i", "-iT", "-t", "-I", "-u"}) {
            SCOPED_TRACE(std::string(c.what) + " " + mode);
            clean();
            const FmtportRun r = runMode(mode, "other.exp");
            EXPECT_EQ(1, r.exitStatus) << r.out << r.err;
            EXPECT_TRUE(logged(-4011)) << messageLog();
            EXPECT_NE(std::string::npos, log().find(Text(ZRF_MSG_STATUS_START) + status + "\n")) << log();
            EXPECT_NE(std::string::npos, r.out.find(Text(ZRF_MSG_FAILED_SEE_LOG, status, "Fmtport.log"))) << r.out;
            EXPECT_FALSE(logged(-4004)) << messageLog();
            EXPECT_FALSE(std::filesystem::exists(ws().file("Fmtport.err")));
            EXPECT_EQ(0, fieldsInB("FLD_NAME LIKE 'OTHER%'"));
        }
    }
    // Comment lines with two-byte line ends, and a first record of decimal triplets, are format exports.
    clean();
    ws().write("crlf.exp", "# header\r\n#\r\n\r\n070!052046048!5!OTHER_OK,c!\r\n");
    const FmtportRun r = ws().run({"-i", "crlf.exp", "-s", "target", "-4"});
    EXPECT_FALSE(logged(-4011)) << messageLog() << r.out;
}

// A file without any record (empty, or cut after its header) is no export: every run that reads it
// fails and says that the file holds no records, by its name.
TEST_P(FmtportDamagedRecordTest, AnInputWithoutRecordsIsRefusedAsEmpty) {
    struct Case {
        const char* what;
        std::string file;
        uint32_t why;
    };
    const Case cases[] = {
        {"an empty file", "", ZRF_MSG_INPUT_IS_EMPTY},
        {"a header only", "# Created 2026-12-16\n# by Fmtport\n#\n", ZRF_MSG_INPUT_ONLY_COMMENTS},
        {"a header cut in its last line", "# Created 2026-12-16\n# by Fmt", ZRF_MSG_INPUT_ONLY_COMMENTS},
    };
    for (const Case& c : cases) {
        ws().write("none.exp", c.file);
        const std::string status = Text(ZRFStatusIndex(ZRF_INPUT_EMPTY)) + " (" + Text(c.why, "none.exp") + ")";
        for (const char* mode : {"-i", "-iT", "-t", "-I", "-u"}) {
            SCOPED_TRACE(std::string(c.what) + " " + mode);
            clean();
            const FmtportRun r = runMode(mode, "none.exp");
            EXPECT_EQ(1, r.exitStatus) << r.out << r.err;
            EXPECT_TRUE(logged(ZRF_INPUT_EMPTY)) << messageLog();
            EXPECT_NE(std::string::npos, log().find(Text(ZRF_MSG_STATUS_START) + status + "\n")) << log();
            EXPECT_NE(std::string::npos, r.out.find(Text(ZRF_MSG_FAILED_SEE_LOG, status, "Fmtport.log"))) << r.out;
            // Never taken for a protected file whose key does not fit.
            EXPECT_FALSE(logged(-4017)) << messageLog();
            EXPECT_FALSE(std::filesystem::exists(ws().file("Fmtport.err")));
        }
    }
    // The encoding record alone is a file an export can begin: it is read to its end.
    clean();
    ws().write("enc.exp", "# header\nF!5.2!23!encode_type,ISO-8859-1!\n");
    const FmtportRun r = ws().run({"-i", "enc.exp", "-s", "target", "-4"});
    EXPECT_EQ(0, r.exitStatus) << r.out << log();
}

}  // namespace
