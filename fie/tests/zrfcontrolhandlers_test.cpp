// The output master's handler against a real database: which control types its child export hands
// to a kind's handler, and how a parsed record's tag and field values come out.
#include <gtest/gtest.h>
#include <xrformats/zrfmgr.h>

#include <sstream>
#include <string>
#include <vector>

#include "fiekit.h"
#include "records/zrfmgroutmstr.h"
#include "records/zrfmgrsubstitute.h"
#include "testing/capturedmessages.h"
#include "testing/exportrecords.h"
#include "testing/fmtportbuilders.h"
#include "testing/testusers.h"
#include "zrfexportfile.h"
#include "zrfinventory.h"
#include "zrfmgrie.h"

namespace {

class OutMstrHandlerTest : public qorv::testing::TwoUserDbTest {
  protected:
    ZRFMgrOutMstr make() {
        return ZRFMgrOutMstr(&ownerSession(), m_fmgr.get(), &m_inventory, &m_ie->log(), 40);
    }
    void SetUp() override {
        TwoUserDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_fmgr = std::make_unique<ZRFMgrDB>(&ownerSession(), 1);
        m_ie = std::make_unique<fiekit::IeInDir>();
    }
    void TearDown() override {
        m_ie.reset();
        m_fmgr.reset();
        TwoUserDbTest::TearDown();
    }

    std::unique_ptr<ZRFMgrDB> m_fmgr;
    ZRFInventoryList m_inventory{50, true};
    std::unique_ptr<fiekit::IeInDir> m_ie;
};
QORV_DB_TEST_BACKENDS(OutMstrHandlerTest);

TEST_P(OutMstrHandlerTest, TheChildExportHandsEachControlTypeWithARecordToItsKind) {
    ASSERT_TRUE(qorv::testing::makeCtl(ownerSession()));
    struct Case {
        int type;
        const char* name;
        const char* record;  // the start of the record written last; null: nothing written
        int result;
    };
    const Case cases[] = {
        {0, "NONE", nullptr, 1},
        {6, "LOWER_CASE", nullptr, 1},
        {10, "LEFT_JUSTIFY", nullptr, 1},
        {1, "SUB", "F!4.1.1!14!SUB,", 1},
        {2, "P1", "F!4.0!11!P1,", 1},
        {3, "D1", "F!4.0!9!D1,", 1},
        {4, "N1", "F!5.2!12!N1,", 1},
        {5, "S1", "F!5.2!15!S1,", 1},
        {7, "X1", "F!4.0!10!X1,", 1},
        {8, "M1", "F!4.0!13!M1,", 1},
        {11, "C_OUT", "F!5.0.1!17!C_OUT,", 1},
        {12, "T1", "F!4.0!16!T1,", 1},
        {9, "Q", nullptr, 0},
        {13, "DATA_TYPE_CONVERSION", nullptr, 0},
        {14, "Q", nullptr, 0},
        {9999, "Q", nullptr, 0},
        {10000, "Q", nullptr, 0},
    };
    for (const Case& c : cases) {
        m_inventory.RemoveAll();
        ZRFMgrOutMstr handler = make();
        ASSERT_TRUE(handler.IsValid());
        std::ostringstream out;
        fiekit::Console console;
        EXPECT_EQ(c.result, handler.ExportChildControl(&out, c.name, c.type)) << c.type;
        std::vector<std::string> records;
        for (const std::string& r : qorv::testing::exportRecords(out.str()))
            if (r.rfind("F!5.0.1!21!", 0) != 0) records.push_back(r);
        if (c.record == nullptr) {
            EXPECT_TRUE(records.empty()) << c.type << out.str();
        } else {
            ASSERT_FALSE(records.empty()) << c.type;
            EXPECT_EQ(0u, records.back().rfind(c.record, 0)) << c.type << records.back();
        }
        EXPECT_EQ(c.result == 1 ? 0 : -4022, m_ie->log().GetStatus()) << c.type;
    }
}

// One blank with length 0 is the old files' empty tag; a field value keeps it.
TEST_P(OutMstrHandlerTest, OnlyTheTagValueHasTheBlankRule) {
    std::string line = "F!4.0!8!OB,0,2,Ascii_String,,0,1,TG, ,0,0,0,0,FV, ,0,,0!";
    char* cursor = line.data();
    int version = 0;
    ASSERT_EQ(0, ZRFDecodeRecordPrefix(&cursor, version));
    int32_t type = 0;
    int32_t number = 0;
    char name[kZRFNameMax + 1] = {};
    bool resultLine = false;
    ASSERT_EQ(0, ZRFDecodeRecordHeader(&cursor, version, type, name, number, &resultLine));
    ZRFMgrOutMstr handler(&ownerSession(), m_fmgr.get(), &m_inventory, &m_ie->log(), version);
    fiekit::Console console;
    ASSERT_EQ(1, handler.List(name, &cursor));
    EXPECT_EQ(0, handler.Current().tagValue[0]);
    EXPECT_EQ(' ', handler.Current().fldValue[0]);
    EXPECT_EQ(1, int(handler.Current().dataType));
}

// The formatter manager with one failure: the n-th read of a substitute control's next entry answers
// the database's error, as a lost connection would between two reads.
class EntryReadFails : public ZRFMgrDB {
  public:
    explicit EntryReadFails(ZRSesDBBase* session) : ZRFMgrDB(session, 1) {}
    short GetNextEntryFromSubstituteCntl(ZRFMgrSubstituteCntlInfo* entry) override {
        if (++calls == failAt) {
            m_errorNo = -2604;
            return 0;
        }
        return ZRFMgrDB::GetNextEntryFromSubstituteCntl(entry);
    }
    int failAt = 0;
    int calls = 0;
};

// The entries of a substitute control that cannot be read to the end: by name, the result line names
// the control; in the walk over every control, it names none.
TEST_P(OutMstrHandlerTest, AFailedEntryReadNamesTheControlOnlyWhenItWasAskedFor) {
    ASSERT_TRUE(qorv::testing::makeCtl(ownerSession()));
    const std::string named = fiekit::Text(ZRF_MSG_COMPONENT, "Substitution Control", "SUB") + "\n";
    const std::string unnamed = fiekit::Text(ZRF_MSG_COMPONENT, "Substitution Control", "") + "\n";
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "every control" : "by name");
        EntryReadFails fmgr(&ownerSession());
        const auto exportOnce = [&](int failAt) {
            fmgr.failAt = failAt;
            fmgr.calls = 0;
            ZRFInventoryList inventory{50, true};
            ZRFMgrSubstitute handler(&ownerSession(), &fmgr, &inventory, &m_ie->log(), 411);
            std::ostringstream out;
            return all ? handler.ExportAll(&out) : handler.Export("SUB", &out);
        };
        ASSERT_EQ(1, exportOnce(0));
        const int reads = fmgr.calls;
        int entriesUnread = 0;
        for (int n = 1; n <= reads; ++n) {
            qorv::testing::Messages messages;
            const size_t logged = m_ie->logText().size();
            if (exportOnce(n) == 1 || m_ie->log().GetStatus() != -4280) continue;
            ++entriesUnread;
            const std::string log = m_ie->logText().substr(logged);
            EXPECT_NE(std::string::npos, log.find(all ? unnamed : named)) << "read " << n << "\n" << log;
            EXPECT_EQ(std::string::npos, log.find(all ? named : unnamed)) << "read " << n << "\n" << log;
        }
        EXPECT_GT(entriesUnread, 0);
    }
}

}  // namespace
