// The record handler frame with field records, and permission records, against a real database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <permcapi/permcapi.h>
#include <xrformats/zrfmgr.h>

#include "fiekit.h"
#include "records/zrfmgrfield.h"
#include "records/zrfrecordframe.h"
#include "testing/capturedmessages.h"
#include "testing/dumptables.h"
#include "testing/exportrecords.h"
#include "testing/fmtportbuilders.h"
#include "testing/fmtportfull.h"
#include "testing/rulesfixtures.h"
#include "testing/testusers.h"
#include "zrfexportruns.h"
#include "zrfmgrie.h"
#include "zrfmgrperm.h"

namespace {

using qorv::testing::exportRecords;

// snprintf cuts a name longer than the array and still ends it with a zero, so an overlong test
// name would show up as a different component instead of overrunning the item. The version stays 0
// unless the record is for a component looked up by version, such as a map.
ZRFInventoryItem Item(const std::string& name, int type, int version = 0) {
    ZRFInventoryItem item;
    std::snprintf(item.name, sizeof item.name, "%s", name.c_str());
    item.type = type;
    item.version = version;
    return item;
}

// "<name>:<U><O>" per participant of the field's grant, by name.
std::string Rights(ZRSesDBBase& session, const std::string& field) {
    return qorv::testing::heldRights(session, qorv::testing::permComponent(field.c_str(), qorv::testing::kPermField))
        .value_or("<none>");
}

// A handler's world: the run's lists on the program's application object, a result log in a
// temporary directory, and a formatter manager over the given session.
class Harness {
  public:
    // The conflict mode and both lists live on the global g_fmgrIe and outlast a handler, so they
    // are set up here to keep one case's renames and keeps out of the next. The modes as the tests
    // use them: 0 overwrites, 1 keeps, 2 asks at the prompt, 3 fails. With two harnesses alive at
    // once, the settings of the one made last hold for both.
    explicit Harness(ZRSesDBBase& session, int conflictMode = 3) : m_session(session), m_fmgr(&session, 1) {
        g_fmgrIe.m_conflictMode = conflictMode;
        g_fmgrIe.GetRenamedList()->RemoveAll();
        g_fmgrIe.GetKeptList()->RemoveAll();
    }
    // Puts back mode 2 as a fixed value, not the mode found at construction, and empties the lists
    // again so that later tests in the same process start without this run's entries.
    ~Harness() {
        g_fmgrIe.m_conflictMode = 2;
        g_fmgrIe.GetRenamedList()->RemoveAll();
        g_fmgrIe.GetKeptList()->RemoveAll();
    }
    // Gives a new handler on each call, but hands every one the same session, manager, inventory
    // and log. What a second call still knows of the first must therefore come from outside the
    // handler. A handler must not be used after its Harness is gone, since it is given the
    // addresses of members.
    ZRFMgrField Field(int version = 40) {
        return ZRFMgrField(&m_session, &m_fmgr, &m_inventory, &m_ie.log(), version);
    }
    ZRFMgrPerm Perm() { return ZRFMgrPerm(&m_session, &m_fmgr, &m_inventory, &m_ie.log()); }
    // Imports one record of the text "F!<version>!<type>!<name>,<rest>" through the field handler.
    int ImportField(const std::string& name, const std::string& rest, int version = 40) {
        // The handler takes a pointer to a char cursor, so it needs writable text: the copy serves
        // as that buffer and lives just for the call. The name is passed apart, so rest starts
        // behind the comma. For "F!4.0!5!CUST_ID,Customer id!" the name is "CUST_ID" and rest is
        // "Customer id!".
        std::string line = rest;
        char* cursor = line.data();
        return Field(version).Import(name.c_str(), &cursor);
    }
    // Name and version travel in the item, so rest starts at the component's type. Of
    // "F!5.0.1!21!X,0,5!a,UO!" the item carries X and 0, and rest is "5!a,UO!": the type 5 for a
    // field, then one "name,marks!" group per participant.
    int ImportPerm(const std::string& name, const std::string& rest, int version = 0) {
        std::string line = rest;
        char* cursor = line.data();
        return Perm().Import(Item(name, REC_PERMISSION, version), &cursor);
    }
    ZRFResultLog& log() { return m_ie.log(); }
    std::string logText() { return m_ie.logText(); }
    ZRFInventoryList& inventory() { return m_inventory; }
    ZRFMgrDB& fmgr() { return m_fmgr; }

  private:
    ZRSesDBBase& m_session;
    ZRFMgrDB m_fmgr;
    ZRFInventoryList m_inventory{50, true};
    fiekit::IeInDir m_ie;
};

// Reads through a manager of its own, so the answer comes from a fresh read and not from the
// manager the handlers worked with. Each result other than 1 gives "<missing>", a failed read as
// well as an absent field.
std::string Description(ZRSesDBBase& session, const std::string& name) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrFieldInfo info;
    std::memset(&info, 0, sizeof info);
    // Has to follow the memset, which would clear the guard again.
    info.guard = ZR_RECORD_GUARD;
    if (fmgr.GetField(name.c_str(), &info) != 1) return "<missing>";
    return info.fieldComment;
}

class FieldRecordsTest : public qorv::testing::TwoUserDbTest {};
QORV_DB_TEST_BACKENDS(FieldRecordsTest);

// The fixture's three fields come out in name order, each directly followed by its permission
// record, so an import meets a field before its rights. The empty description is written as
// nothing between comma and "!", and the two blanks inside "a  b" are kept.
TEST_P(FieldRecordsTest, AllFieldsAreWrittenByNameEachWithItsPermissionRecord) {
    ASSERT_TRUE(qorv::testing::makeFld(ownerSession()));
    Harness run(ownerSession());
    std::stringstream out;
    fiekit::Console console;
    ASSERT_EQ(1, run.Field().ExportAll(&out));
    const std::string perm = "!" + ownerName() + ",UO!";
    EXPECT_EQ((std::vector<std::string>{"F!4.0!5!CUST_ID,Customer id!", "F!5.0.1!21!CUST_ID,0,5" + perm,
                                        "F!4.0!5!EMPTY,!", "F!5.0.1!21!EMPTY,0,5" + perm, "F!4.0!5!NOTE,a  b!",
                                        "F!5.0.1!21!NOTE,0,5" + perm}),
              exportRecords(out.str()));
    EXPECT_EQ(0u, run.inventory().Count()) << "a walk of a kind keeps no inventory";
}

TEST_P(FieldRecordsTest, ExportByNameWritesOnceAndNeverNone) {
    ASSERT_TRUE(qorv::testing::makeFld(ownerSession()));
    Harness run(ownerSession());
    std::stringstream out;
    EXPECT_EQ(1, run.Field().Export("NONE", &out));
    EXPECT_EQ("", out.str());
    EXPECT_EQ(1, run.Field().Export("CUST_ID", &out));
    // The repeated export still answers 1 but adds no records: the two counted below are the field
    // record and its permission record from the first call. Each Field() call makes a new handler,
    // so the knowledge that CUST_ID was written has to outlive the handler.
    EXPECT_EQ(1, run.Field().Export("CUST_ID", &out));
    EXPECT_EQ(2u, exportRecords(out.str()).size()) << out.str();

    qorv::testing::Messages messages;
    // An unknown name is a failure, unlike the reserved NONE above. It must show in three places:
    // as a logged message, as the status of the result log, and as a log line naming the kind and
    // the field.
    EXPECT_EQ(0, run.Field().Export("NOSUCH", &out));
    EXPECT_TRUE(messages.Has(ZRF_NO_SUCH_COMPONENT));
    EXPECT_EQ(ZRF_NO_SUCH_COMPONENT, run.log().GetStatus());
    EXPECT_NE(std::string::npos, run.logText().find(" (Field: NOSUCH)")) << run.logText();
}

TEST_P(FieldRecordsTest, AWalkOverNoFieldsWritesNothing) {
    Harness run(ownerSession());
    std::stringstream out;
    fiekit::Console console;
    EXPECT_EQ(1, run.Field().ExportAll(&out));
    EXPECT_EQ("", out.str()) << "the reserved field NONE is never written";
}

// A field found stored when the import would create it, and gone when it then reads it, was removed by
// another writer in between: its status line says so. The two answers are made here by a row of
// another name that holds the id the create draws: the create finds its row taken, the read by name
// finds none.
TEST_P(FieldRecordsTest, AFieldGoneBetweenItsCreateAndItsReadWasRemovedByAnotherWriter) {
    // The id has to be read just before the import, with no other create in between, because the
    // create draws the counter's next value. If SEQ_NUM is 7, STRAY takes id 8 and the create of
    // CUST_ID runs into it.
    const int32_t next = queryInt("SELECT SEQ_NUM FROM ZRF_ID_CNTR WHERE ID_TYPE = 'ZRF_FLD'") + 1;
    ASSERT_EQ(1, exec("INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (?, 'STRAY', ' ')", {next}));
    Harness run(ownerSession(), 3);
    fiekit::Console console;
    EXPECT_EQ(0, run.ImportField("CUST_ID", "Customer id!"));
    EXPECT_EQ(-4219, run.log().GetStatus());
    EXPECT_NE(std::string::npos, run.logText().find(fiekit::Text(ZRF_MSG_REMOVED_MEANWHILE))) << run.logText();
    EXPECT_EQ("<missing>", Description(ownerSession(), "CUST_ID"));
    // A field that is simply not there is created, with no such word.
    ASSERT_EQ(1, exec("DELETE FROM ZRF_FLD WHERE FLD_NAME = 'STRAY'"));
    // A second Harness brings a fresh result log. The check that the removed-meanwhile text is
    // absent would otherwise find the line the first import left. Deleting STRAY first frees the
    // id it held.
    Harness again(ownerSession(), 3);
    EXPECT_EQ(1, again.ImportField("CUST_ID", "Customer id!"));
    EXPECT_EQ(std::string::npos, again.logText().find(fiekit::Text(ZRF_MSG_REMOVED_MEANWHILE))) << again.logText();
}

TEST_P(FieldRecordsTest, AFieldWithoutGrantIsWrittenWithoutPermissionRecord) {
    // A plain INSERT makes the row alone, with no grant beside it, which is the state this test
    // needs. The comment column holds one blank, and the export writes that as an empty
    // description.
    exec("INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (900, 'ROWS', ' ')");
    Harness run(ownerSession());
    std::stringstream out;
    fiekit::Console console;
    qorv::testing::Messages messages;
    // The lacking grant is reported as -4301 and in the log, yet the walk answers 1 and the
    // field's own record is written.
    EXPECT_EQ(1, run.Field().ExportAll(&out));
    EXPECT_EQ((std::vector<std::string>{"F!4.0!5!ROWS,!"}), exportRecords(out.str()));
    EXPECT_TRUE(messages.Has(-4301));
    EXPECT_NE(std::string::npos, run.logText().find(fiekit::Text(129))) << run.logText();
}

// The blocks build on each other and must keep their order. The description stays "old" through
// fail, keep, rename and refusal; the owner's overwrite then makes it "Customer id", and that is
// what lets the last block import an identical field.
TEST_P(FieldRecordsTest, ConflictPolicies) {
    ASSERT_TRUE(qorv::testing::makeFields(ownerSession(), {{"CUST_ID", "old"}}));
    // Taken before the first import and compared after the overwrite, to show that replacing a
    // field's description leaves its grant as it was.
    const std::string before = Rights(ownerSession(), "CUST_ID");
    {
        SCOPED_TRACE("fail");
        Harness run(ownerSession(), 3);
        fiekit::Console console;
        qorv::testing::Messages messages;
        // In mode 3 a differing field fails with -4006. The log names the member that differs,
        // standard error gets the heading with the field's name, and the stored description is
        // untouched.
        EXPECT_EQ(0, run.ImportField("CUST_ID", "Customer id!"));
        EXPECT_EQ(-4006, run.log().GetStatus());
        EXPECT_NE(std::string::npos, run.logText().find("fieldDescription")) << run.logText();
        EXPECT_EQ("old", Description(ownerSession(), "CUST_ID"));
        EXPECT_NE(std::string::npos, console.err().find(fiekit::Text(ZRF_MSG_DIFFERS_HEADING, "Field", "CUST_ID")));
    }
    {
        SCOPED_TRACE("keep");
        Harness run(ownerSession(), 1);
        qorv::testing::Messages messages;
        fiekit::Console console;
        EXPECT_EQ(1, run.ImportField("CUST_ID", "Customer id!"));
        EXPECT_EQ(0, messages.Codes().back());
        EXPECT_NE(std::string::npos, run.logText().find(fiekit::Text(1002)));
        EXPECT_EQ("old", Description(ownerSession(), "CUST_ID"));
        // The kept component keeps its rights: its permission record changes nothing.
        const std::string dump = qorv::testing::dumpTables(session(), qorv::testing::kPermissionTables);
        // Has to run on the Harness that kept the field, because a new one would empty the kept
        // list. The record would make the other user the owner, so any change it made would show
        // in the dump of the permission tables.
        EXPECT_EQ(1, run.ImportPerm("CUST_ID", "5!" + otherName() + ",UO!"));
        EXPECT_EQ(dump, qorv::testing::dumpTables(session(), qorv::testing::kPermissionTables));
    }
    {
        SCOPED_TRACE("rename at the prompt");
        Harness run(ownerSession(), 2);
        // The console feeds the prompt two lines: R chooses to rename, and the next line gives the
        // new name. The incoming field is then created as CUST_ID2 beside the stored CUST_ID,
        // which keeps "old".
        fiekit::Console console("R\nCUST_ID2\n");
        EXPECT_EQ(1, run.ImportField("CUST_ID", "Customer id!"));
        EXPECT_NE(std::string::npos, run.logText().find(fiekit::Text(1001, "CUST_ID", "CUST_ID2")));
        EXPECT_EQ("Customer id", Description(ownerSession(), "CUST_ID2"));
        // The permission record that follows goes to the new name.
        EXPECT_EQ(1, run.ImportPerm("CUST_ID", "5!" + ownerName() + ",UO!"));
        EXPECT_NE(std::string::npos, console.out().find(fiekit::Text(2200, "Field", "CUST_ID", "CUST_ID2")));
        EXPECT_EQ("old", Description(ownerSession(), "CUST_ID"));
    }
    {
        SCOPED_TRACE("overwrite refused to another user");
        // Mode 0 would replace the field, and the same call succeeds for the owner in the next
        // block, so the refusal here comes from the session's user alone. The description is read
        // back through the owner's session.
        Harness run(otherSession(), 0);
        fiekit::Console console;
        EXPECT_EQ(0, run.ImportField("CUST_ID", "Customer id!"));
        EXPECT_EQ(-4282, run.log().GetStatus());
        // The permissions refused it, not the database: the line says whose right is missing.
        EXPECT_NE(std::string::npos,
                  run.logText().find(fiekit::Text(ZRF_MSG_NOT_OWNED_NOT_OVERWRITTEN, otherName(), int32_t{-5021})))
            << run.logText();
        EXPECT_EQ(std::string::npos, run.logText().find(fiekit::Text(110))) << run.logText();
        EXPECT_EQ("old", Description(ownerSession(), "CUST_ID"));
    }
    {
        SCOPED_TRACE("overwrite");
        Harness run(ownerSession(), 0);
        fiekit::Console console;
        EXPECT_EQ(1, run.ImportField("CUST_ID", "Customer id!"));
        EXPECT_NE(std::string::npos, run.logText().find(fiekit::Text(1003)));
        EXPECT_EQ("Customer id", Description(ownerSession(), "CUST_ID"));
        EXPECT_EQ(before, Rights(ownerSession(), "CUST_ID"));
    }
    {
        SCOPED_TRACE("identical");
        // Mode 3 fails on a difference, so a result of 1 shows that the comparison found none.
        Harness run(ownerSession(), 3);
        qorv::testing::Messages messages;
        EXPECT_EQ(1, run.ImportField("CUST_ID", "Customer id!"));
        EXPECT_EQ(std::vector<int>{0}, messages.Codes()) << "only code 0 is logged by the tool";
    }
}

TEST_P(FieldRecordsTest, RecordsAreReadWithinTheirFieldsAndOldVersions) {
    Harness run(ownerSession());
    fiekit::Console console;
    // Records of version 31 carry the description as three-digit decimal character codes: "067" is
    // 67, the letter C. With version 40 the same text would be taken as it stands, as the other
    // imports here show.
    EXPECT_EQ(1, run.ImportField("AB", "067!", 31));
    EXPECT_EQ("C", Description(ownerSession(), "AB"));
    // 255 characters is the longest description accepted; the first case below goes one over.
    EXPECT_EQ(1, run.ImportField("MAX", std::string(255, 'd') + "!"));
    struct Case {
        const char* why;
        std::string name, rest;
        int version;
    };
    // Every case must fail with -4004 and leave no field behind, which is why OLD can serve twice.
    // In the last one 768 digits make 768 / 3 = 256 triplets, one more than the 255 characters a
    // description may have. The second has not even the "!" that ends a description.
    for (const Case& c : std::vector<Case>{{"256 characters", "LONG", std::string(256, 'd') + "!", 40},
                                           {"no description", "BAD", "", 40},
                                           {"not triplets", "OLD", "06x!", 31},
                                           {"triplets past 255 bytes", "OLD", std::string(768, '6') + "!", 32}}) {
        SCOPED_TRACE(c.why);
        qorv::testing::Messages messages;
        EXPECT_EQ(0, run.ImportField(c.name, c.rest, c.version));
        EXPECT_EQ(-4004, run.log().GetStatus());
        EXPECT_EQ("<missing>", Description(ownerSession(), c.name));
    }
}

// List and Check read a record without storing it. Check answers 1 even when the stored field
// differs: the difference shows in the status -4006 and in the log. For a field the database does
// not have, it also answers 1 and leaves the name out of the log.
TEST_P(FieldRecordsTest, ListAndCheck) {
    ASSERT_TRUE(qorv::testing::makeFields(ownerSession(), {{"CUST_ID", "old"}}));
    Harness run(ownerSession());
    fiekit::Console console;
    std::string line = "Customer id!";
    char* cursor = line.data();
    qorv::testing::Messages messages;
    EXPECT_EQ(1, run.Field().List("CUST_ID", &cursor));
    // Text and cursor are set anew before each call, because the handler is given the cursor's
    // address and may move it or write into the text.
    line = "Customer id!";
    cursor = line.data();
    EXPECT_EQ(1, run.Field().Check("CUST_ID", &cursor));
    EXPECT_EQ(-4006, run.log().GetStatus());
    line = "x!";
    cursor = line.data();
    EXPECT_EQ(1, run.Field().Check("ABSENT", &cursor));
    const std::string log = run.logText();
    EXPECT_NE(std::string::npos, log.find(fiekit::Text(404, "CUST_ID"))) << log;
    EXPECT_NE(std::string::npos, log.find("Description")) << log;
    EXPECT_NE(std::string::npos, log.find("fieldDescription")) << log;
    EXPECT_EQ(std::string::npos, log.find("ABSENT")) << log;
}

// ---- permission records ----

class PermissionRecordsTest : public qorv::testing::TwoUserDbTest {
  protected:
    void SetUp() override {
        TwoUserDbTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone, so it has
        // to be checked here before a session is used. Afterwards each test can count on field X
        // with the owner's grant.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(qorv::testing::makeFields(ownerSession(), {{"X", "x"}}));
    }
    std::string own(const char* marks) { return ownerName() + ":" + marks; }
    std::string oth(const char* marks) { return otherName() + ":" + marks; }
    // Joins two entries in the order Rights lists them, by name, whatever the test users are
    // called: both("b:U", "a:UO") gives "a:UO b:U".
    static std::string both(std::string a, std::string b) { return a < b ? a + " " + b : b + " " + a; }
};
QORV_DB_TEST_BACKENDS(PermissionRecordsTest);

TEST_P(PermissionRecordsTest, ExportListsUpdatersAndOwnersByName) {
    ZRMgrComponent component;
    std::snprintf(component.component.name, sizeof component.component.name, "X");
    // The permission calls number component types in their own way: a field is 20 here, while the
    // permission record of the same field carries 5.
    component.component.type = 20;
    ASSERT_EQ(1, ZRMgrSetUpdatePermission(&ownerSession(), &component, otherName().c_str(), 1));
    Harness run(ownerSession());
    std::stringstream out;
    ZRFMgrPerm perm = run.Perm();
    ASSERT_EQ(1, perm.Export(Item("X", REC_FIELD), &out));
    // The export sorts participants by name, and which user comes first depends on the names the
    // tests run with, so the expected text is built for either order. With owner b and other user
    // a it ends in "a,U!b,UO!".
    const std::string first = std::min(ownerName(), otherName());
    const std::string expected = "F!5.0.1!21!X,0,5!" + (first == otherName() ? otherName() + ",U!" + ownerName() + ",UO!"
                                                                             : ownerName() + ",UO!" + otherName() + ",U!");
    EXPECT_EQ(std::vector<std::string>{expected}, exportRecords(out.str()));
}

TEST_P(PermissionRecordsTest, ExportLeavesOutReadersAndWritesNothingWithoutRights) {
    ZRMgrComponent component;
    std::snprintf(component.component.name, sizeof component.component.name, "X");
    component.component.type = 20;
    ASSERT_EQ(1, ZRMgrSetUpdatePermission(&ownerSession(), &component, otherName().c_str(), 1));
    struct Case {
        const char* why;
        std::vector<const char*> rows;  // changes of the grant's rows
        std::vector<std::string> records;
        int32_t status;
    };
    // The second case works on the grant as the first left it. First the Update right is denied to
    // participants who are not owners, so the other user keeps no right worth a record. Then the
    // owner's row goes and Update is denied to the rest, which leaves no one to write.
    for (const Case& c : std::vector<Case>{
             {"a participant holding only Read is left out",
              {"UPDATE ZR_PERMISSION_LIST SET ATTR_VAL = 'DenyAll' WHERE ATTR_NAME = 'Update' AND PARTICIPANT_ID NOT IN "
               "(SELECT PARTICIPANT_ID FROM ZR_PERMISSION_LIST WHERE ATTR_NAME = 'Owner')"},
              {"F!5.0.1!21!X,0,5!" + ownerName() + ",UO!"},
              0},
             {"nobody updates or owns",
              {"DELETE FROM ZR_PERMISSION_LIST WHERE ATTR_NAME = 'Owner'",
               "UPDATE ZR_PERMISSION_LIST SET ATTR_VAL = 'DenyAll' WHERE ATTR_NAME = 'Update'"},
              {},
              -4232},
         }) {
        SCOPED_TRACE(c.why);
        // Accepts any number of changed rows, zero included; a negative answer stops the test.
        for (const char* sql : c.rows) ASSERT_LE(0, exec(sql));
        Harness run(ownerSession());
        qorv::testing::Messages messages;
        std::stringstream out;
        ZRFMgrPerm perm = run.Perm();
        // With no one to list, the export writes no record and sets status -4232 but still answers
        // 1, so a field without holders does not stop the export it belongs to.
        EXPECT_EQ(1, perm.Export(Item("X", REC_FIELD), &out)) << "the component's export goes on";
        EXPECT_EQ(c.records, exportRecords(out.str()));
        EXPECT_EQ(c.status, run.log().GetStatus());
        // Works in both directions: the status must have been logged when it is not 0, and when it
        // is 0 no message with code 0 may have been captured.
        EXPECT_EQ(c.status != 0, messages.Has(c.status));
        if (c.status != 0) {
            EXPECT_NE(std::string::npos, run.logText().find("X")) << "the result line";
        }
    }
}

TEST_P(PermissionRecordsTest, ANameWithASeparatorIsWrittenEncoded) {
    if (GetParam() != qorv::testing::Backend::SQLite) GTEST_SKIP() << "a user named o!k is a SQLite users entry";
    ASSERT_LE(0, qorv::testing::exec(ownerSession(), "INSERT INTO ZR_DB_USERS (NAME) VALUES ('o!k')"));
    ZRMgrComponent component;
    std::snprintf(component.component.name, sizeof component.component.name, "X");
    component.component.type = 20;
    ASSERT_EQ(1, ZRMgrSetUpdatePermission(&ownerSession(), &component, "o!k", 1));
    Harness run(ownerSession());
    std::stringstream out;
    ZRFMgrPerm perm = run.Perm();
    ASSERT_EQ(1, perm.Export(Item("X", REC_FIELD), &out));
    // "!" ends a group in the record, so inside a name it is written as the four characters \x21,
    // its hexadecimal ASCII code. The expected text puts o!k first, so it holds as long as the
    // owner's name sorts after it.
    EXPECT_EQ(std::vector<std::string>{"F!5.0.1!21!X,0,5!o\\x21k,U!" + ownerName() + ",UO!"}, exportRecords(out.str()));

    // Read back, the record gives the same rights.
    ASSERT_EQ(1, ZRMgrSetUpdatePermission(&ownerSession(), &component, "o!k", 0));
    // The update right is taken away first, and this line proves it gone. Otherwise the import
    // below could pass without having set anything.
    EXPECT_EQ(own("UO"), Rights(ownerSession(), "X"));
    EXPECT_EQ(1, run.ImportPerm("X", "5!o\\x21k,U!" + ownerName() + ",UO!"));
    EXPECT_EQ("o!k:U " + own("UO"), Rights(ownerSession(), "X"));
}

TEST_P(PermissionRecordsTest, ImportSetsTheFilesRights) {
    struct Case {
        const char* why;
        std::string participants;
        std::string rights;  // empty: as before
        int result;
        int32_t status;
    };
    const std::string before = Rights(ownerSession(), "X");
    // Marks may be in lower case and in any order, so "ou" gives UO. A record replaces the rights:
    // in the first case the session's user ends with none. An owner mark alone brings no update
    // right to a new owner (other has O), while the session's user keeps the one held before. With
    // two owners, the first hand-over takes ownership from the session, so the second is refused
    // and the old rights stand.
    for (const Case& c : std::vector<Case>{
             {"another user only", otherName() + ",ou!", oth("UO"), 1, 0},
             {"owner without update mark keeps the session's", otherName() + ",U!" + ownerName() + ",O!",
              both(own("UO"), oth("U")), 1, 0},
             {"the other becomes owner", ownerName() + ",U!" + otherName() + ",O!", both(own("U"), oth("O")), 1, 0},
             {"unknown owner", nobodyName() + ",UO!", "", 0, -4028},
             {"no owner mark", ownerName() + ",U!", "", 0, -4027},
             {"two owners: the second hand-over is refused", otherName() + ",O!" + ownerName() + ",O!", "", 0,
              -4305},
         }) {
        SCOPED_TRACE(c.why);
        // Each case starts from the grant the field was made with.
        ZRMgrComponent component;
        std::snprintf(component.component.name, sizeof component.component.name, "X");
        component.component.type = 20;
        // The comparison yields true for zero as well, so it passes whether or not there was
        // something to delete.
        ASSERT_EQ(1, ZRMgrDeleteObject(&ownerSession(), &component) >= 0);
        // Clears whatever grant rows are left, since an earlier case may have handed the field to
        // the other user. The next call then makes a new grant for the session's user, and the
        // comparison after it proves the starting point.
        exec("DELETE FROM ZR_CMPNT_GRANT");
        ASSERT_EQ(1, ZRMgrSetNewObjectPermissions(&ownerSession(), &component));
        ASSERT_EQ(before, Rights(ownerSession(), "X"));
        Harness run(ownerSession());
        qorv::testing::Messages messages;
        EXPECT_EQ(c.result, run.ImportPerm("X", "5!" + c.participants));
        EXPECT_EQ(c.status, run.log().GetStatus());
        // Cases with an empty rights text are the failing ones: they must leave the grant exactly
        // as it was before the import.
        EXPECT_EQ(c.rights.empty() ? before : c.rights, Rights(ownerSession(), "X"));
    }
}

// A record whose rights cannot be set fails with the reason on its result line: the database's own
// text, the right the importing user lacks, or the participant the database does not know; and
// nothing of the record stays.
TEST_P(PermissionRecordsTest, ARefusedRecordSaysWhy) {
    // A trigger makes each insert into the grant table fail with a text the test can look for in
    // the log. PostgreSQL needs a function for the trigger to call, so it is created first; SQLite
    // raises the error in the trigger's own body.
    const std::vector<std::string> closeGrants =
        isPostgres() ? std::vector<std::string>{"CREATE FUNCTION qa_no_grants() RETURNS trigger LANGUAGE plpgsql AS "
                                                "$$ BEGIN RAISE EXCEPTION 'grants are closed'; END $$",
                                                "CREATE TRIGGER qa_no_grants BEFORE INSERT ON ZR_CMPNT_GRANT FOR EACH "
                                                "ROW EXECUTE FUNCTION qa_no_grants()"}
                     : std::vector<std::string>{"CREATE TRIGGER qa_no_grants BEFORE INSERT ON ZR_CMPNT_GRANT BEGIN "
                                                "SELECT RAISE(ABORT, 'grants are closed'); END"};
    // The reverse order: PostgreSQL does not drop a function while a trigger still depends on it.
    const std::vector<std::string> openGrants =
        isPostgres() ? std::vector<std::string>{"DROP TRIGGER qa_no_grants ON ZR_CMPNT_GRANT",
                                                "DROP FUNCTION qa_no_grants()"}
                     : std::vector<std::string>{"DROP TRIGGER qa_no_grants"};
    ZRMgrComponent component;
    std::snprintf(component.component.name, sizeof component.component.name, "X");
    component.component.type = 20;
    struct Case {
        const char* why;
        std::string participants;
        bool handedToOther;  // the field is the other user's before the record
        // Null means the case needs no statements of its own. The two lists are declared ahead of
        // the cases because the cases hold just their addresses.
        const std::vector<std::string>* before;
        const std::vector<std::string>* after;
        int32_t status;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"an update right for no user of the database", ownerName() + ",UO!" + nobodyName() + ",U!", false, nullptr,
         nullptr, -4304, nobodyName() + " is no user of this database"},
        // Its stored permissions stay: they are not the importing user's to replace.
        {"the importing user no longer owns the field", ownerName() + ",UO!", true, nullptr, nullptr, -4302,
         fiekit::Text(ZRF_MSG_PERMISSIONS_NOT_REPLACED, ownerName(), int32_t{-5016})},
        {"the database refuses the new grant", otherName() + ",UO!", false, &closeGrants, &openGrants, -4303,
         "grants are closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.handedToOther) {
            ASSERT_EQ(1, ZRMgrSetOwnership(&ownerSession(), &component, otherName().c_str()));
        }
        // Read after the hand-over, so that in that case it shows the other user as owner. The
        // comparison after the import is with the state the import met, not with the one the field
        // was made in.
        const std::string before = Rights(ownerSession(), "X");
        if (c.before != nullptr) {
            for (const std::string& sql : *c.before) ASSERT_LE(0, exec(sql.c_str())) << sql;
        }
        {
            Harness run(ownerSession());
            EXPECT_EQ(0, run.ImportPerm("X", "5!" + c.participants));
            EXPECT_EQ(c.status, run.log().GetStatus());
            const std::string text = run.logText();
            EXPECT_NE(std::string::npos, text.find(c.reason)) << text;
        }
        // The trigger has to go before the next case, and before later tests if they share the
        // database, as it blocks every new grant.
        if (c.after != nullptr) {
            for (const std::string& sql : *c.after) ASSERT_LE(0, exec(sql.c_str())) << sql;
        }
        EXPECT_EQ(before, Rights(ownerSession(), "X"));
        if (c.handedToOther) {
            // Done through the other user's session, since that user is the owner at this point.
            // It gives the next case a field the importing user owns again.
            ASSERT_EQ(1, ZRMgrSetOwnership(&otherSession(), &component, ownerName().c_str()));
        }
    }
}

TEST_P(PermissionRecordsTest, ADatabaseUserNotYetAParticipantIsAddedFirst) {
    const std::string count = "SELECT COUNT(*) FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = '" + otherName() + "'";
    // Removes the user as a participant while the database user remains. The count of 0 is checked
    // before the import, so the 1 after it can come from the import alone.
    ASSERT_LE(0, exec(("DELETE FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = '" + otherName() + "'").c_str()));
    ASSERT_EQ(0, qorv::testing::queryInt(ownerSession(), count.c_str()));
    Harness run(ownerSession());
    EXPECT_EQ(1, run.ImportPerm("X", "5!" + otherName() + ",UO!"));
    EXPECT_EQ(1, qorv::testing::queryInt(ownerSession(), count.c_str()));
    EXPECT_EQ(oth("UO"), Rights(ownerSession(), "X"));
}

TEST_P(PermissionRecordsTest, TheRecordOfAMapLooksForItsVersion) {
    {
        ZRFMgrDB fmgr(&ownerSession(), 1);
        ZRFMgrMapInfo map;
        std::memset(&map, 0, sizeof map);
        // As with the field info, the guard is set after the memset that would wipe it.
        map.guard = ZR_RECORD_GUARD;
        std::snprintf(map.mapName, sizeof map.mapName, "M");
        ASSERT_EQ(1, fmgr.CreateMap(&map)) << fmgr.GetErrorNo();
    }
    Harness run(ownerSession());
    {
        qorv::testing::Messages messages;
        // Type 18 in the record means a map, and the version looked for comes from the item.
        // CreateMap above made version 1, so asking for 3 ends in -4023, the same status as for a
        // component that is missing altogether, and asking for 1 succeeds.
        EXPECT_EQ(0, run.ImportPerm("M", "18!" + ownerName() + ",UO!", 3));
        EXPECT_TRUE(messages.Has(-4023));
        EXPECT_EQ(-4023, run.log().GetStatus());
    }
    EXPECT_EQ(1, run.ImportPerm("M", "18!" + ownerName() + ",UO!", 1)) << "version 1 is there";
}

TEST_P(PermissionRecordsTest, MissingAndFailedComponentsFailLoudly) {
    Harness run(ownerSession());
    {
        qorv::testing::Messages messages;
        EXPECT_EQ(0, run.ImportPerm("GONE", "5!" + ownerName() + ",UO!"));
        EXPECT_TRUE(messages.Has(-4023));
        EXPECT_EQ(-4023, run.log().GetStatus());
    }
    {
        // X exists in the database, so what makes this import fail is its entry in the run's
        // inventory, where components whose record failed are kept. The code is -4009 here,
        // against -4023 for a component that is not there.
        run.inventory().InsertSorted(new ZRFInventoryItem(Item("X", REC_FIELD)));
        qorv::testing::Messages messages;
        EXPECT_EQ(0, run.ImportPerm("X", "5!" + ownerName() + ",UO!"));
        EXPECT_TRUE(messages.Has(-4009));
    }
}

TEST_P(PermissionRecordsTest, NamesWithSeparatorsAreEncoded) {
    ZRFParticipant p;
    // Blanks behind an entry of the list are ignored, so "b" matches "b  ". Blanks in the name
    // searched for count, so "b " is not found in "a;b".
    EXPECT_TRUE(ZRFMgrPerm::IsInList("b", "a ;b  ;c"));
    EXPECT_TRUE(ZRFMgrPerm::IsInList("c", "a;b;c"));
    EXPECT_FALSE(ZRFMgrPerm::IsInList("b ", "a;b"));
    Harness run(ownerSession());
    std::string line = "5!o\\x21k,UO!";
    char* cursor = line.data();
    ZRFMgrPerm perm = run.Perm();
    // The result is left unchecked, because whether o!k may be given rights depends on the
    // database. The test is about the parsed list, which holds the decoded name.
    perm.Import(Item("X", REC_PERMISSION), &cursor);
    ASSERT_EQ(1u, perm.Participants().size());
    EXPECT_EQ("o!k", perm.Participants()[0].name);

    qorv::testing::Messages messages;
    line = "5!" + std::string(33, 'p') + ",UO!";
    cursor = line.data();
    EXPECT_EQ(0, perm.Import(Item("X", REC_PERMISSION), &cursor));
    EXPECT_TRUE(messages.Has(-4004)) << "a name longer than a participant's is refused, not cut";
}

}  // namespace

// Pairs of control type and record type. A control type with no record type gives 0, which covers
// the gaps at 6, 9 and 10 as well as values outside the range, such as 0 and 13.
TEST(RecordFrame, ControlTypesMapToTheirRecordTypes) {
    const std::vector<std::pair<int, int>> table = {{1, 14}, {2, 11}, {3, 9},  {4, 12}, {5, 15}, {7, 10},
                                                    {8, 13}, {11, 17}, {12, 16}, {0, 0}, {6, 0},  {9, 0},
                                                    {10, 0}, {13, 0}, {9999, 0}, {10000, 0}};
    for (const auto& [control, record] : table) EXPECT_EQ(record, CntlTypeToComponentType(control)) << control;
}

TEST(RecordFrame, OptionInfosOrderByMessageTypeSubscriptionThenTheLargerSequence) {
    auto make = [](const char* msg, const char* subs, int seq) {
        COptionInfo o;
        std::snprintf(o.key.msgName, sizeof o.key.msgName, "%s", msg);
        std::snprintf(o.key.subsName, sizeof o.key.subsName, "%s", subs);
        o.key.actSeqNum = seq;
        return o;
    };
    // Each line lets one key part decide. Message A comes before B although its subscription S
    // sorts after A; then the subscription decides; and with both equal the larger sequence comes
    // first, so 2 against 1 gives -1.
    EXPECT_EQ(-1, make("A", "S", 1).Compare(make("B", "A", 9)));
    EXPECT_EQ(1, make("A", "T", 1).Compare(make("A", "S", 1)));
    EXPECT_EQ(-1, make("A", "S", 2).Compare(make("A", "S", 1)));
    EXPECT_EQ(0, make("A", "S", 2).Compare(make("A", "S", 2)));
}

// ---- routing-rule options ----

namespace {

class RuleOptionPairsTest : public qorv::testing::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        using namespace qorv::testing;
        ZRSesDBBase& s = session();
        const char* act = "OutputFormatControl";
        ASSERT_EQ(1, insertRulesApp(s, 101, "VELDRA_FORMATTER"));
        ASSERT_EQ(1, insertRulesMsgType(s, 201, "T1"));
        ASSERT_EQ(1, insertRulesMsgLink(s, 101, 201));
        ASSERT_EQ(1, insertRulesSubscription(s, 101, 201, 301, "S1"));
        ASSERT_EQ(1, insertRulesSubscription(s, 101, 201, 302, "S2"));
        // The rows cover the ways a pair can arise or fail to. Action 1 of S1 has one format and
        // one control, and that of S2 has one format and two controls. Action 2 of S1 has a format
        // without a control. The second application has a complete pair that must stay out of the
        // result.
        ASSERT_EQ(1, insertRulesAction(s, 101, 201, 301, 1, act, 1, "OUTPUT_FORMAT", "F1"));
        ASSERT_EQ(1, insertRulesAction(s, 101, 201, 301, 1, act, 2, "FORMAT_CONTROL", "C1"));
        ASSERT_EQ(1, insertRulesAction(s, 101, 201, 302, 1, act, 1, "OUTPUT_FORMAT", "F1"));
        ASSERT_EQ(1, insertRulesAction(s, 101, 201, 302, 1, act, 2, "FORMAT_CONTROL", "C2"));
        ASSERT_EQ(1, insertRulesAction(s, 101, 201, 302, 1, act, 3, "FORMAT_CONTROL", "C3"));
        ASSERT_EQ(1, insertRulesAction(s, 101, 201, 301, 2, act, 1, "OUTPUT_FORMAT", "F2"));
        ASSERT_EQ(1, insertRulesApp(s, 102, "OTHER_APP"));
        ASSERT_EQ(1, insertRulesMsgType(s, 202, "T9"));
        ASSERT_EQ(1, insertRulesMsgLink(s, 102, 202));
        ASSERT_EQ(1, insertRulesSubscription(s, 102, 202, 303, "S9"));
        ASSERT_EQ(1, insertRulesAction(s, 102, 202, 303, 1, act, 1, "OUTPUT_FORMAT", "F9"));
        ASSERT_EQ(1, insertRulesAction(s, 102, 202, 303, 1, act, 2, "FORMAT_CONTROL", "C9"));
    }
};
QORV_DB_TEST_BACKENDS(RuleOptionPairsTest);

// Keeps the list's order, so comparing two results also compares the order of their entries.
std::vector<std::string> Pairs(ZRFRuleOptionList& list) {
    std::vector<std::string> pairs;
    for (int i = 0; i < list.Count(); ++i)
        pairs.push_back(std::string(list.At(i)->GetFormatName()) + "/" + list.At(i)->GetControlName());
    return pairs;
}

TEST_P(RuleOptionPairsTest, FormatsPairWithTheControlsOfTheirAction) {
    ZRFMgrIe ie("Fmtport.log", "Fmtport.err");
    ie.m_dbSession = &session();
    ASSERT_EQ(1, ie.LoadRuleOptionPairs());
    const std::vector<std::string> pairs = Pairs(ie.m_ruleOptions);
    ASSERT_EQ(2u, pairs.size()) << ::testing::PrintToString(pairs);
    // The order of the two pairs is left open, so F1/C1 is looked for in both places and the other
    // one is checked below. S2's action yields a single pair although it has two controls, and
    // either C2 or C3 may be the one taken.
    EXPECT_EQ("F1/C1", pairs[0] == "F1/C1" ? pairs[0] : pairs[1]);
    const std::string second = pairs[0] == "F1/C1" ? pairs[1] : pairs[0];
    EXPECT_TRUE(second == "F1/C2" || second == "F1/C3") << second;

    // The same one on every load.
    ZRFMgrIe again("Fmtport.log", "Fmtport.err");
    // A separate object loads the same rows. Its list must match in order and in the choice
    // between C2 and C3, so that repeated exports of unchanged rules agree.
    again.m_dbSession = &session();
    ASSERT_EQ(1, again.LoadRuleOptionPairs());
    EXPECT_EQ(pairs, Pairs(again.m_ruleOptions));
}

}  // namespace

// No session is set, so the load fails with 0. It prints one line on standard error and leaves the
// list empty.
TEST(RuleOptionPairs, WithoutRulesTheExportGoesOnWithoutPairs) {
    const std::string expected = fiekit::Text(3048) + "\n";
    ZRFMgrIe ie("Fmtport.log", "Fmtport.err");
    fiekit::Console console;
    EXPECT_EQ(0, ie.LoadRuleOptionPairs());
    EXPECT_EQ(expected, console.err());
    EXPECT_EQ(0, ie.m_ruleOptions.Count());
}

namespace {

// What the handlers rely on of the import run: after a failed record its header item is in the
// inventory and the item is reported on standard error, except for permission, map link and encoding
// records.
class ImportServicesTest : public qorv::testing::DbTest {};
QORV_DB_TEST_BACKENDS(ImportServicesTest);

TEST_P(ImportServicesTest, AFailedRecordOfAKindIsInventoriedAndReported) {
    ASSERT_TRUE(qorv::testing::makeFields(session(), {{"X", "database"}}));
    struct Case {
        const char* why;
        std::string record;
        bool reported;
    };
    for (const Case& c : std::vector<Case>{
             {"a field that differs", "F!4.0!5!X,file!", true},
             {"a permission record of a missing component", "F!5.0.1!21!GONE,0,5!somebody,UO!", false},
             {"an encoding record naming no encoding", "F!5.2!23!encode_type,NO-SUCH-CODE!", false},
         }) {
        SCOPED_TRACE(c.why);
        fiekit::IeInDir env;
        ZRFMgrIe& ie = env.ie();
        ie.m_dbSession = &session();
        ASSERT_EQ(1, ie.Connect());
        // The mode is set on the global object and put back by hand after the import, as no
        // Harness does it here. Mode 3 makes the differing field fail instead of waiting for an
        // answer at the prompt.
        g_fmgrIe.m_conflictMode = 3;
        ie.m_runMode = 2;
        env.dir().write("in.exp", c.record + "\n");
        std::snprintf(ie.m_fileName, sizeof ie.m_fileName, "%s", env.dir().file("in.exp").c_str());
        ASSERT_EQ(1, ie.OpenInputFiles());
        fiekit::Console console;
        ie.ImportAll();
        g_fmgrIe.m_conflictMode = 2;
        // Closing writes out what the streams still buffer, so that Fmtport.err is complete when
        // it is read below.
        ie.m_mainStream.close();
        ie.m_errorStream.close();
        EXPECT_EQ(c.reported ? 1 : 0, ie.m_inventory.Count());
        // The capital X can serve as the marker because neither of the other two records contains
        // one.
        EXPECT_EQ(c.reported, console.err().find("X") != std::string::npos) << console.err();
        // A failed record is copied unchanged to the error file in all three cases, including the
        // kinds that are neither inventoried nor reported.
        EXPECT_EQ(c.record + "\n", fiekit::ReadFile(env.dir().file("Fmtport.err")));
        // The session belongs to the fixture and the manager works on it, so the manager is
        // deleted here and both pointers are cleared before env goes out of scope at the end of
        // the case.
        delete ie.m_fmgr;
        ie.m_fmgr = nullptr;
        ie.m_dbSession = nullptr;
    }
}

}  // namespace

namespace {

TEST(RenamedList, IsSearchedByNameAndTypeAndGivesTheFirstOfEqualEntries) {
    ZRFRenamedList renamed(50, true);
    // A is entered twice as a field, first for A1 and later for A2, and once as a map. The field
    // search has to give A1, so entries that compare equal must keep the order in which they were
    // inserted.
    for (const auto& [name, type, to] : std::vector<std::tuple<std::string, int, std::string>>{
             {"A", REC_FIELD, "A1"}, {"B", REC_FIELD, "B1"}, {"A", REC_FIELD, "A2"}, {"A", REC_MAP, "A3"}}) {
        ASSERT_TRUE(renamed.InsertSorted(new ZRFRenamedComp(Item(name, type), Item(to, type))));
    }
    struct Case {
        std::string name;
        int type;
        const char* expected;  // null: not found
    };
    for (const Case& c : std::vector<Case>{
             {"A", REC_FIELD, "A1"}, {"A", REC_MAP, "A3"}, {"B", REC_FIELD, "B1"}, {"B", REC_MAP, nullptr}}) {
        SCOPED_TRACE(c.name + "/" + std::to_string(c.type));
        // The key's second half is a default item, so a hit can rest on the old name and type
        // alone. B as a map is not found although B as a field is there.
        ZRFRenamedComp* hit = renamed.Search(ZRFRenamedComp(Item(c.name, c.type), ZRFInventoryItem()));
        if (c.expected == nullptr) {
            EXPECT_EQ(nullptr, hit);
        } else {
            ASSERT_NE(nullptr, hit);
            EXPECT_STREQ(c.expected, hit->GetRenamed().name);
        }
    }
}

}  // namespace
