// The output master's handler against a real database: which control types its child export hands
// to a kind's handler, and how a parsed record's tag and field values come out.
#include <gtest/gtest.h>
#include <xrformats/zrfmgr.h>

#include <sstream>
#include <string>
#include <vector>

#include "fiekit.h"
#include "records/zrfmgroutmstr.h"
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

}  // namespace
