// Format group records against a real database: the walk of every group, and the import that reads
// the database copy first, compares members in name order, overwrites only the members it lists and
// follows formats renamed earlier in the run.
#include <gtest/gtest.h>
#include <pvx26base/zrdbopen.h>
#include <xrformats/zrfmgr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fiekit.h"
#include "records/zrfmgrformatgroup.h"
#include "testing/exportrecords.h"
#include "testing/fmtportbuilders.h"
#include "testing/fmtportworkspace.h"
#include "testing/rows.h"
#include "testing/testusers.h"
#include "zrfexportfile.h"
#include "zrfinventory.h"
#include "zrfmgrie.h"

namespace {

using fiekit::StatusLine;
using fiekit::Text;

// Runs ZRFMgrFormatGroup directly over the owner's session. SetUp stores four formats and two
// groups, G with IN_CSV and OUT1 and G2 with IN_FIX, so F4 is free for the tests to add. import()
// decodes a record's prefix and header and gives the rest to a new handler, while members() and
// groups() read the stored result back. The conflict mode and the list of renamed components live
// in the global g_fmgrIe, so SetUp sets them and TearDown puts them back.
class FormatGroupTest : public qorv::testing::TwoUserDbTest {
  protected:
    void SetUp() override {
        TwoUserDbTest::SetUp();
        // A skip or fatal failure in the base only ends the base's SetUp, so it has to be checked
        // here before ownerSession() is used.
        if (IsSkipped() || HasFatalFailure()) return;
        m_fmgr = std::make_unique<ZRFMgrDB>(&ownerSession(), 1);
        m_ie = std::make_unique<fiekit::IeInDir>();
        // The list outlives a test; an entry left in it would redirect member names in the next
        // one.
        g_fmgrIe.GetRenamedList()->RemoveAll();
        g_fmgrIe.m_conflictMode = 3;
        // The formats go in before the groups that list them.
        for (const char* name : {"IN_CSV", "IN_FIX", "OUT1", "F4"}) ASSERT_TRUE(makeFormat(name)) << name;
        ASSERT_TRUE(qorv::testing::makeFormatGroups(ownerSession()));
    }
    void TearDown() override {
        g_fmgrIe.GetRenamedList()->RemoveAll();
        g_fmgrIe.m_conflictMode = 2;
        m_ie.reset();
        // The manager was built on a pointer to the owner session, so it goes before the base
        // class tears down.
        m_fmgr.reset();
        TwoUserDbTest::TearDown();
    }
    // A flat input format with nothing in it: a group needs only its name.
    bool makeFormat(const char* name) { return qorv::testing::makeFlatFormat(ownerSession(), name, 1, 0, 0, "NONE"); }
    // Imports "F!5.0.1!20!<name>,<rest>".
    int import(const std::string& record) {
        // The decoders advance a char* through the text, so they get a writable copy that lives
        // until Import returns.
        std::string line = record;
        char* cursor = line.data();
        int version = 0;
        // The prefix comes first because it yields the version that the header decoder and the
        // handler need. EXPECT is used since ASSERT cannot return from a function with an int
        // result.
        EXPECT_EQ(0, ZRFDecodeRecordPrefix(&cursor, version));
        int32_t type = 0;
        int32_t number = 0;
        char name[kZRFNameMax + 1] = {};
        bool resultLine = false;
        EXPECT_EQ(0, ZRFDecodeRecordHeader(&cursor, version, type, name, number, &resultLine));
        ZRFMgrFormatGroup handler(&ownerSession(), m_fmgr.get(), &m_inventory, &m_ie->log(), version);
        EXPECT_TRUE(handler.IsValid());
        return handler.Import(name, &cursor);
    }
    // The stored members of a group in name order, comma-separated.
    std::string members(const char* group) {
        std::string out;
        ZRFMgrFormatGroupInfo g;
        std::memset(&g, 0, sizeof g);
        std::strncpy(g.groupName, group, sizeof g.groupName - 1);
        std::vector<std::string> names;
        // The same struct is key and result: each call puts the next member into formatName. A
        // group without members ends the loop at once and gives an empty string.
        for (short found = m_fmgr->GetFirstFormatGroupItem(&g); found == 1; found = m_fmgr->GetNextFormatGroupItem(&g))
            names.push_back(g.formatName);
        // Sorting here keeps the expected strings independent of the order in which the walk
        // returns members.
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
        return out;
    }
    int32_t groups() { return qorv::testing::queryInt(ownerSession(), "SELECT COUNT(*) FROM ZRF_FMT_GRP"); }

    std::unique_ptr<ZRFMgrDB> m_fmgr;
    // Shared by all imports of a test, so an item inserted here is seen by the next handler.
    ZRFInventoryList m_inventory{50, true};
    std::unique_ptr<fiekit::IeInDir> m_ie;
};
QORV_DB_TEST_BACKENDS(FormatGroupTest);

TEST_P(FormatGroupTest, ExportAllWritesEachGroupWithItsMemberNamesInOrderAndItsPermission) {
    std::ostringstream out;
    ZRFMgrFormatGroup handler(&ownerSession(), m_fmgr.get(), &m_inventory, &m_ie->log(), 40);
    ASSERT_EQ(1, handler.ExportAll(&out));
    const std::vector<std::string> records = qorv::testing::exportRecords(out.str());
    // Two groups give four records, each group's type 20 record followed by its type 21 permission
    // record.
    ASSERT_EQ(4u, records.size()) << out.str();
    EXPECT_EQ("F!5.0.1!20!G,2!IN_CSV!OUT1!", records[0]);
    // rfind from position 0 can match only at the start, so a result of 0 means the record begins
    // with this text; the rest is not compared.
    EXPECT_EQ(0u, records[1].rfind("F!5.0.1!21!G,0,20!", 0)) << records[1];
    EXPECT_EQ("F!5.0.1!20!G2,1!IN_FIX!", records[2]);
    EXPECT_EQ(0u, records[3].rfind("F!5.0.1!21!G2,0,20!", 0)) << records[3];
}

TEST_P(FormatGroupTest, ImportCreatesComparesInNameOrderAndOverwritesOnlyTheListedMembers) {
    fiekit::Console console;
    // A new group, with and without members.
    EXPECT_EQ(1, import("F!5.0.1!20!G3,2!F4!IN_FIX!"));
    EXPECT_EQ(1, import("F!5.0.1!20!G0,0!"));
    EXPECT_EQ("F4,IN_FIX", members("G3"));
    EXPECT_EQ("", members("G0"));
    // G and G2 from SetUp, plus G3 and G0.
    EXPECT_EQ(4, groups());
    // The same members in another order are identical: nothing logged.
    EXPECT_EQ(1, import("F!5.0.1!20!G,2!OUT1!IN_CSV!"));
    EXPECT_EQ(0, m_ie->log().GetStatus());
    EXPECT_EQ("", m_ie->logText());
    // A difference under fail: the length of the list, then nothing changed.
    EXPECT_EQ(0, import("F!5.0.1!20!G,1!F4!"));
    // The record lists one member and G has two, so the comparison already stops at the length.
    EXPECT_EQ(-4006, m_ie->log().GetStatus());
    EXPECT_NE(std::string::npos, m_ie->logText().find("Length of Format List"));
    EXPECT_EQ("IN_CSV,OUT1", members("G"));
    // Overwrite: the listed members are (re-)added, the others stay; a record of none changes nothing.
    g_fmgrIe.m_conflictMode = 0;
    // F4 is new, OUT1 is there already and IN_CSV is not listed but stays, which makes three
    // members.
    EXPECT_EQ(1, import("F!5.0.1!20!G,2!F4!OUT1!"));
    EXPECT_EQ("F4,IN_CSV,OUT1", members("G"));
    EXPECT_EQ(1, import("F!5.0.1!20!G,0!"));
    EXPECT_EQ("F4,IN_CSV,OUT1", members("G"));
    const std::string log = m_ie->logText();
    size_t notices = 0;
    // Starting again at `at + 1` finds each further occurrence; two are expected, matching the two
    // imports run under mode 0.
    for (size_t at = log.find(Text(1402)); at != std::string::npos; at = log.find(Text(1402), at + 1)) ++notices;
    EXPECT_EQ(2u, notices) << log;
}

TEST_P(FormatGroupTest, AMemberTheDatabaseLacksFailsTheGroupAndRollsItBack) {
    fiekit::Console console;
    EXPECT_EQ(0, import("F!5.0.1!20!G3,2!F4!NOSUCH!"));
    EXPECT_EQ(-4296, m_ie->log().GetStatus());
    const std::string log = m_ie->logText();
    // Positions count from 0: F4 is member 0 and NOSUCH member 1.
    EXPECT_NE(std::string::npos, log.find("formatName[1] = 'NOSUCH'")) << log;
    EXPECT_NE(std::string::npos, log.find(Text(3086, 1))) << log;
    // Only G and G2 remain, although F4 was a valid member of G3.
    EXPECT_EQ(2, groups());
}

TEST_P(FormatGroupTest, AFailedMemberStopsTheGroupBeforeTheDatabaseAndARenamedOneIsFollowed) {
    fiekit::Console console;
    ZRFInventoryItem failed;
    std::snprintf(failed.name, sizeof failed.name, "F4");
    failed.type = REC_FORMAT;
    failed.version = 0;
    m_inventory.InsertSorted(new ZRFInventoryItem(failed));
    // F4 does exist in the database, so this failure can come only from the inventory item.
    EXPECT_EQ(0, import("F!5.0.1!20!G3,1!F4!"));
    EXPECT_EQ(-4009, m_ie->log().GetStatus());
    EXPECT_EQ(2, groups());
    // Without this F4 would still count as failed, and the rename below leads to F4.
    m_inventory.RemoveAll();

    ZRFInventoryItem oldName, newName;
    std::snprintf(oldName.name, sizeof oldName.name, "OLD");
    std::snprintf(newName.name, sizeof newName.name, "F4");
    oldName.type = newName.type = REC_FORMAT;
    oldName.version = newName.version = 0;
    g_fmgrIe.GetRenamedList()->InsertSorted(new ZRFRenamedComp(oldName, newName));
    // A second capture starts here so that the comparison below sees only what the next import
    // prints.
    fiekit::Console renamed;
    EXPECT_EQ(1, import("F!5.0.1!20!G3,2!IN_FIX!OLD!"));
    // No format OLD was ever stored; the member went in under its new name F4.
    EXPECT_EQ("F4,IN_FIX", members("G3"));
    EXPECT_EQ(Text(1404, 1, "OLD", "F4") + "\n\n", renamed.out());
}

TEST_P(FormatGroupTest, ACountTheRecordCannotHoldOrAMissingMemberIsABadRecord) {
    fiekit::Console console;
    // In turn: a count of 5 with one member, a huge count with no members, and a second member
    // missing after an F4 that lacks its closing '!'.
    for (const char* record : {"F!5.0.1!20!G3,5!F4!", "F!5.0.1!20!G3,99999999!", "F!5.0.1!20!G3,2!F4"}) {
        EXPECT_EQ(0, import(record)) << record;
        EXPECT_EQ(-4004, m_ie->log().GetStatus()) << record;
    }
    EXPECT_EQ(2, groups());
}

}  // namespace

namespace {

// The program's runs over group records in B.
TEST(FormatGroupRunsTest, ListShowsTheMembersCheckReportsADifferenceAndImportStoresTheGroup) {
    std::string why;
    auto ws = qorv::testing::FmtportWorkspace::create(qorv::testing::Backend::SQLite, FMTPORT_PATH, &why);
    ASSERT_TRUE(ws) << why;
    {
        // The block closes this session before the program runs on the same database.
        zr::db::SQLiteOptions options;
        options.user = "qa_owner";
        options.users = {"qa_other"};
        auto session = zr::db::openSQLite(ws->databaseB().location(), options);
        ASSERT_TRUE(session);
        for (const char* name : {"IN_CSV", "OUT1"})
            ASSERT_TRUE(qorv::testing::makeFlatFormat(*session, name, 1, 0, 0, "NONE")) << name;
    }
    // OUT1 is written first on purpose: the listing below must still show IN_CSV first.
    ws->write("g.exp", "F!5.0.1!20!G,2!OUT1!IN_CSV!\n");
    // Removing the logs between runs keeps a later search from matching text of an earlier run.
    auto clean = [&] {
        for (const char* f : {"Fmtport.log", "Fmtport.err", "QORVMessageLog.nml"}) std::remove(ws->file(f).c_str());
    };
    qorv::testing::FmtportRun r = ws->run({"-t", "g.exp", "-s", "target"});
    EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
    EXPECT_NE(std::string::npos, ws->read("Fmtport.log").find("\tFormat: IN_CSV\n\tFormat: OUT1\n"))
        << ws->read("Fmtport.log");
    clean();

    r = ws->run({"-i", "g.exp", "-s", "target", "-4"});
    EXPECT_EQ(0, r.exitStatus) << r.out << r.err << ws->read("Fmtport.log");
    {
        auto session = ws->databaseB().openSession();
        EXPECT_EQ(2, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_FMT_GRP_ITEM"));
    }
    clean();

    // One member against the two just stored, so the check must report the length.
    ws->write("g.exp", "F!5.0.1!20!G,1!OUT1!\n");
    r = ws->run({"-I", "g.exp", "-s", "target"});
    EXPECT_NE(std::string::npos, ws->read("Fmtport.log").find("Length of Format List")) << ws->read("Fmtport.log");
}

}  // namespace
