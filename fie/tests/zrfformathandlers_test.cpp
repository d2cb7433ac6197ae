// The format dispatcher against a real database: formats whose indicators no kind takes, and the
// shared part of a record.
#include <gtest/gtest.h>
#include <xrformats/zrfmgr.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "fiekit.h"
#include "records/zrfmgrformat.h"
#include "testing/capturedmessages.h"
#include "testing/testusers.h"
#include "zrfinventory.h"

namespace {

class FormatHandlerTest : public qorv::testing::TwoUserDbTest {
  protected:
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
QORV_DB_TEST_BACKENDS(FormatHandlerTest);

// A flat format whose input indicator is neither 0 nor 1, and a format whose compound indicator is
// above 5, are refused with a reason instead of being left out silently.
TEST_P(FormatHandlerTest, IndicatorsNoKindTakesFailTheExportWithAReason) {
    for (const auto& [inputInd, compoundInd] : {std::pair<int, int>{2, 0}, {1, 6}, {0, 7}}) {
        ZRFMgrFormatInfo format;
        std::memset(&format, 0, sizeof format);
        std::strcpy(format.formatName, "ODD");
        format.inputInd = static_cast<uint8_t>(inputInd);
        format.compoundInd = static_cast<uint8_t>(compoundInd);
        ZRFMgrFlatFormatInfo flat;
        std::memset(&flat, 0, sizeof flat);
        ZRFMgrFormat handler(&ownerSession(), m_fmgr.get(), &m_inventory, &m_ie->log(), format, flat, 40);
        ASSERT_TRUE(handler.IsValid());
        std::ostringstream out;
        qorv::testing::Messages messages;
        EXPECT_EQ(0, handler.Export(&out)) << inputInd << "," << compoundInd;
        EXPECT_EQ("", out.str());
        const std::vector<int> codes = messages.Codes();
        EXPECT_NE(codes.end(), std::find(codes.begin(), codes.end(), -4500)) << inputInd << "," << compoundInd;
        EXPECT_EQ(-4500, m_ie->log().GetStatus());
    }
}

TEST_P(FormatHandlerTest, ClassifyReadsOnlyTheSharedPart) {
    struct Case {
        const char* rest;
        int version;
        int kind;
    };
    const Case cases[] = {
        {"1,0!1,0,1,NONE!", 40, 1}, {"0,0!1,0,1,NONE!", 40, 0}, {"1,1!", 40, 3},  {"0,1!", 40, 2},
        {"7,0!1,0,1,NONE!", 40, 1}, {"049,048!001,000,001,078079078069!", 31, 1}, {"1", 40, -1},
        {"1,0!1,0!", 40, -1},
    };
    for (const Case& c : cases) {
        ZRFMgrFormat handler(&ownerSession(), m_fmgr.get(), &m_inventory, &m_ie->log(), c.version);
        std::string text = c.rest;
        char* cursor = text.data();
        qorv::testing::Messages messages;
        EXPECT_EQ(c.kind, handler.Classify("F", &cursor)) << c.rest;
    }
}

}  // namespace
