// Map link records against a real database: the walk of every link, the import that only creates
// (and counts a link the child already has), renamed maps followed, and the listing.
#include <gtest/gtest.h>
#include <pvx26base/zrdbopen.h>
#include <xrformats/zrfmgr.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fiekit.h"
#include "records/zrfmgrmaplinks.h"
#include "testing/exportrecords.h"
#include "testing/fmtportbuilders.h"
#include "testing/fmtportworkspace.h"
#include "testing/rows.h"
#include "testing/testusers.h"
#include "zrfprint.h"
#include "zrfinventory.h"
#include "zrfmgrie.h"

namespace {

using fiekit::StatusLine;
using fiekit::Text;

// Runs ZRFMgrMapLinks directly on the owner's session. Each test starts from the same four maps
// and two links. Imports, exports and listings made through make() share one format manager and
// one result log, so the log's status and text belong to the test rather than to a single call.
// The renamed list is different: it hangs on the global g_fmgrIe and outlives the fixture, which
// is why it is emptied at both ends.
class MapLinksTest : public qorv::testing::TwoUserDbTest {
  protected:
    void SetUp() override {
        TwoUserDbTest::SetUp();
        // A skip or fatal failure in the base returns from the base's SetUp alone, so it must be
        // tested here before ownerSession() is used.
        if (IsSkipped() || HasFatalFailure()) return;
        m_fmgr = std::make_unique<ZRFMgrDB>(&ownerSession(), 1);
        m_ie = std::make_unique<fiekit::IeInDir>();
        // An entry left by an earlier test in this process would redirect the map names used
        // below.
        g_fmgrIe.GetRenamedList()->RemoveAll();
        // Q <- P <- M v1; M v2 alone.
        ASSERT_TRUE(qorv::testing::makeMap(ownerSession(), "Q", 1));
        ASSERT_TRUE(qorv::testing::makeMap(ownerSession(), "P", 1));
        ASSERT_TRUE(qorv::testing::makeMap(ownerSession(), "M", 1));
        ASSERT_TRUE(qorv::testing::makeMap(ownerSession(), "M", 2));
        ASSERT_TRUE(qorv::testing::makeMapLink(ownerSession(), "P", 1, "Q", 1));
        // Parent version 0 means the highest version of P. It is stored as 0 and not resolved to
        // 1, as the rows read back by stored() show.
        ASSERT_TRUE(qorv::testing::makeMapLink(ownerSession(), "M", 1, "P", 0));
    }
    // The format manager was built on a pointer to the owner's session, so it is released before
    // the base fixture tears down.
    void TearDown() override {
        g_fmgrIe.GetRenamedList()->RemoveAll();
        m_ie.reset();
        m_fmgr.reset();
        TwoUserDbTest::TearDown();
    }
    ZRFMgrMapLinks make() { return ZRFMgrMapLinks(&ownerSession(), m_fmgr.get(), &m_ie->log()); }
    // Imports the fields of a link record (after "F!5.0.1!19!").
    int import(const std::string& fields) {
        // Import advances a cursor through writable, zero-terminated text, so the const fields are
        // copied into a buffer that lives until the call returns.
        std::vector<char> text(fields.begin(), fields.end());
        text.push_back('\0');
        char* cursor = text.data();
        ZRFMgrMapLinks links = make();
        // ASSERT_TRUE cannot be used here, because it needs a function that returns void.
        EXPECT_TRUE(links.IsValid());
        return links.Import(&cursor);
    }
    // The stored links, "child,version,seq,parent,parentVersion" in key order.
    std::string stored() {
        std::string rows;
        const int32_t n = linkCount();
        // One query per row: row i is picked by OFFSET i. The ORDER BY is what makes successive
        // queries step through one fixed sequence; without it a row could come twice or be missed.
        for (int32_t i = 0; i < n; ++i) {
            if (i != 0) rows += "\n";
            rows += qorv::testing::queryText(
                ownerSession(),
                "SELECT c.NAME || ',' || c.VERSION || ',' || b.SEQ_NUM || ',' || p.NAME || ',' || "
                "b.PARENT_MAP_VERSION FROM ZRF_MAP_LINK b, ZR_CMPNT c, ZR_CMPNT p WHERE c.ID = b.CHILD_MAP_ID "
                "AND p.ID = b.PARENT_MAP_ID ORDER BY c.NAME, c.VERSION, b.SEQ_NUM LIMIT 1 OFFSET ?",
                {i});
        }
        return rows;
    }
    // The fixture's own links make this 2 at the start of a test: P v1 to Q v1, and M v1 to P.
    int32_t linkCount() { return qorv::testing::queryInt(ownerSession(), "SELECT COUNT(*) FROM ZRF_MAP_LINK"); }

    std::unique_ptr<ZRFMgrDB> m_fmgr;
    std::unique_ptr<fiekit::IeInDir> m_ie;
};
QORV_DB_TEST_BACKENDS(MapLinksTest);

TEST_P(MapLinksTest, ExportAllWritesEveryLinkOnceInChildOrder) {
    ASSERT_TRUE(qorv::testing::makeMap(ownerSession(), "A", 1));
    ASSERT_TRUE(qorv::testing::makeMapLink(ownerSession(), "M", 1, "A", 1));
    ASSERT_TRUE(qorv::testing::makeMapLink(ownerSession(), "M", 2, "Q", 1));
    std::ostringstream out;
    ZRFMgrMapLinks links = make();
    ASSERT_EQ(1, links.ExportAll(&out));
    // Sorted by child name, then child version, then sequence within the child. M v1's link to P
    // therefore stays ahead of the one to A, because it was made first; the parent's name plays no
    // part.
    EXPECT_EQ((std::vector<std::string>{"F!5.0.1!19!M,1,P,0!", "F!5.0.1!19!M,1,A,1!", "F!5.0.1!19!M,2,Q,1!",
                                        "F!5.0.1!19!P,1,Q,1!"}),
              qorv::testing::exportRecords(out.str()));
    EXPECT_EQ(0, m_ie->log().GetStatus());
}

TEST_P(MapLinksTest, ExportAllWithoutLinksWritesNothing) {
    // Removes the links but keeps the maps, so the empty output comes from having no links and not
    // from an empty database. The export still reports success.
    qorv::testing::exec(ownerSession(), "DELETE FROM ZRF_MAP_LINK");
    ASSERT_EQ(0, linkCount());
    std::ostringstream out;
    ZRFMgrMapLinks links = make();
    EXPECT_EQ(1, links.ExportAll(&out));
    EXPECT_EQ("", out.str());
}

TEST_P(MapLinksTest, ImportCreatesInFileOrderAndCountsALinkTheChildHas) {
    ASSERT_TRUE(qorv::testing::makeMap(ownerSession(), "A", 1));
    fiekit::Console console;
    // Already M v1's own link: imported without a second row, nothing logged.
    EXPECT_EQ(1, import("M,1,P,0!"));
    EXPECT_EQ(0, m_ie->log().GetStatus());
    EXPECT_EQ(2, linkCount());
    // Two new links of one child keep the file's order; P is M v2's ancestor through no link yet.
    EXPECT_EQ(1, import("M,2,Q,1!"));
    EXPECT_EQ(1, import("M,2,A,1!"));
    // Q v1 is M v1's grandparent, not its own link: a link of its own is added.
    EXPECT_EQ(1, import("M,1,Q,1!"));
    // SEQ_NUM counts per child version. M v1 already has P at 1, so Q gets 2, while M v2 starts
    // its own count with Q at 1 and A at 2. The repeated "M,1,P,0!" left no row.
    EXPECT_EQ("M,1,1,P,0\nM,1,2,Q,1\nM,2,1,Q,1\nM,2,2,A,1\nP,1,1,Q,1", stored());
    EXPECT_EQ("", m_ie->logText());
}

TEST_P(MapLinksTest, ARefusedCreateFailsWithTheManagersReason) {
    struct Case {
        const char* fields;
        // The reason expected in parentheses after the -4290 status text, for example " (-2605)".
        int dbError;
    };
    const Case cases[] = {
        {"NOSUCH,1,Q,1!", -2605},  // the child map is absent
        {"M,1,NOSUCH,1!", -2605},  // the parent map is absent
        {"Q,1,M,1!", -2643},       // Q would be its own ancestor
        {"Q,1,Q,1!", -2643},
    };
    // The fixture's chain is M v1 to P to Q, so making M v1 a parent of Q would close a loop; Q as
    // its own parent is the shortest such loop. A refusal returns 0, sets -4290 whatever the
    // reason, and names the record's fields in the log.
    for (const Case& c : cases) {
        fiekit::Console console;
        EXPECT_EQ(0, import(c.fields)) << c.fields;
        EXPECT_EQ(-4290, m_ie->log().GetStatus()) << c.fields;
        const std::string log = m_ie->logText();
        EXPECT_NE(std::string::npos, log.find(StatusLine(-4290, " (" + std::to_string(c.dbError) + ")")))
            << c.fields << log;
        EXPECT_NE(std::string::npos, log.find("childMapName")) << log;
    }
    // The two links of the fixture are still the whole table, so no refused record left a row
    // behind.
    EXPECT_EQ(2, linkCount());
}

TEST_P(MapLinksTest, AFieldMissingOrANameTooLongIsABadRecord) {
    // The first record lacks the parent's version, the second lacks the parent altogether, and the
    // third has a child name of 121 characters. They give -4004 rather than the -4290 of a refused
    // create.
    for (const std::string& fields : {std::string("M,1,P!"), std::string("M,1!"),
                                     std::string(121, 'N') + ",1,P,0!"}) {
        fiekit::Console console;
        EXPECT_EQ(0, import(fields)) << fields;
        EXPECT_EQ(-4004, m_ie->log().GetStatus()) << fields;
    }
    EXPECT_EQ(2, linkCount());
}

TEST_P(MapLinksTest, RenamedMapsAreFollowedExceptAParentByHighestVersion) {
    ASSERT_TRUE(qorv::testing::makeMap(ownerSession(), "MR", 1));
    ASSERT_TRUE(qorv::testing::makeMap(ownerSession(), "QR", 3));
    // The braces zero the items, so fields not set below have a known value.
    ZRFInventoryItem oldM{}, newM{}, oldQ{}, newQ{};
    std::snprintf(oldM.name, sizeof oldM.name, "M");
    std::snprintf(newM.name, sizeof newM.name, "MR");
    std::snprintf(oldQ.name, sizeof oldQ.name, "Q");
    std::snprintf(newQ.name, sizeof newQ.name, "QR");
    oldM.type = newM.type = oldQ.type = newQ.type = REC_MAP;
    oldM.version = newM.version = 1;
    oldQ.version = 1;
    newQ.version = 3;
    // The entry takes names and types; a map's rename states the versions after.
    for (auto [from, to] : {std::pair{oldM, newM}, std::pair{oldQ, newQ}}) {
        // The test does not delete the entry; it stays in the global list until RemoveAll. Both
        // versions are filled in before InsertSorted, so the entry is complete when it is placed.
        auto* entry = new ZRFRenamedComp(from, to);
        entry->GetOriginal().version = from.version;
        entry->GetRenamed().version = to.version;
        g_fmgrIe.GetRenamedList()->InsertSorted(entry);
    }
    {
        fiekit::Console console;
        EXPECT_EQ(1, import("M,1,Q,1!"));
        // Both ends are redirected, with a message for the child (1809) before the one for the
        // parent (1810). QR's version 3 replaces the 1 in the record.
        EXPECT_EQ(Text(1809, "M", 1, "MR", 1) + "\n\n" + Text(1810, "Q", 1, "QR", 3) + "\n\n", console.out());
    }
    {
        fiekit::Console console;
        EXPECT_EQ(1, import("M,1,Q,0!"));
        // Version 0 names no particular Q, so the rename of Q v1 does not apply and there is just
        // the child's message.
        EXPECT_EQ(Text(1809, "M", 1, "MR", 1) + "\n\n", console.out());
    }
    // The new links hang on MR, numbered 1 and 2 in import order, and the second keeps parent Q
    // with version 0. M v1's own link to P is untouched.
    EXPECT_EQ("M,1,1,P,0\nMR,1,1,QR,3\nMR,1,2,Q,0\nP,1,1,Q,1", stored());
}

TEST_P(MapLinksTest, ListPrintsTheChildAtIndentZeroAndTheRestAtOne) {
    // A heading equal to the last one printed is left out, so a value from an earlier test could
    // suppress "Map Link" here.
    g_lastHeading = nullptr;
    std::string text = "M,1,P,0!";
    char* cursor = text.data();
    ZRFMgrMapLinks links = make();
    ASSERT_EQ(1, links.List(&cursor));
    const std::string log = m_ie->logText();
    EXPECT_NE(std::string::npos, log.find("Map Link")) << log;
    // The newline directly before ChildMapName proves indent zero; the other three lines have one
    // tab.
    EXPECT_NE(std::string::npos,
              log.find("\nChildMapName: M\n\tChildMapVersion: 1\n\tParentMapName: P\n\tParentMapVersion: 0\n"))
        << log;
}

}  // namespace

// The program's runs over link records in B.
class MapLinkRunsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        m_ws = qorv::testing::FmtportWorkspace::create(qorv::testing::Backend::SQLite, FMTPORT_PATH, &why);
        ASSERT_TRUE(m_ws) << why;
        zr::db::SQLiteOptions options;
        options.user = "qa_owner";
        options.users = {"qa_other"};
        auto session = zr::db::openSQLite(m_ws->databaseB().location(), options);
        ASSERT_TRUE(session);
        // Just the maps, no links. The session ends with this function, before the program is run
        // on the same database.
        for (const char* name : {"Q", "P"}) ASSERT_TRUE(qorv::testing::makeMap(*session, name, 1));
        // A new link, a link whose child map does not exist, and the first link again.
        m_ws->write("links.exp", "F!5.0.1!19!P,1,Q,1!\nF!5.0.1!19!NOSUCH,1,Q,1!\nF!5.0.1!19!P,1,Q,1!\n");
    }
    qorv::testing::FmtportRun run(const char* mode) { return m_ws->run({mode, "links.exp", "-s", "target"}); }
    int32_t links() {
        auto session = m_ws->databaseB().openSession();
        return qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_MAP_LINK");
    }
    void clean() {
        // Removes what the previous run wrote, so that the next checks read one run's output. A
        // file that does not exist is no problem, as the result of remove is ignored.
        for (const char* f : {"Fmtport.log", "Fmtport.err", "QORVMessageLog.nml"})
            std::remove(m_ws->file(f).c_str());
    }

    std::unique_ptr<qorv::testing::FmtportWorkspace> m_ws;
};

TEST_F(MapLinkRunsTest, CheckPassesOverLinksListShowsThemAndImportReportsARefusedOne) {
    // The check exits with 0 although no map NOSUCH exists, so it does not report a missing map.
    qorv::testing::FmtportRun r = run("-I");
    EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
    EXPECT_EQ(std::string::npos, m_ws->read("Fmtport.log").find(Text(ZRF_MSG_STATUS_START))) << m_ws->read("Fmtport.log");
    clean();

    r = run("-t");
    EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
    const std::string listing = m_ws->read("Fmtport.log");
    // The listing shows the record for NOSUCH too: it prints what the file says, whether or not
    // the map exists.
    EXPECT_NE(std::string::npos, listing.find("\nChildMapName: NOSUCH\n\tChildMapVersion: 1\n")) << listing;
    clean();

    r = run("-i");
    EXPECT_EQ(1, r.exitStatus) << r.out << r.err;
    const std::string log = m_ws->read("Fmtport.log");
    EXPECT_NE(std::string::npos, log.find(StatusLine(-4290, " (-2605)"))) << log;
    // The refused record is written out unchanged, and it is the only one there; the records
    // before and after it were accepted.
    EXPECT_EQ("F!5.0.1!19!NOSUCH,1,Q,1!\n", m_ws->read("Fmtport.err"));
    // The second record of P's link is the one already stored.
    EXPECT_EQ(1, links());
}
