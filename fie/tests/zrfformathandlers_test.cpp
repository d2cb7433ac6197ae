// The format dispatcher against a real database: formats whose indicators no kind takes, and the
// shared part of a record.
#include <gtest/gtest.h>
#include <xrformats/zrfmgr.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "fiekit.h"
#include "pvx26base/zrstatementfault.h"
#include "records/zrfmgrformat.h"
#include "testing/capturedmessages.h"
#include "testing/exportrecords.h"
#include "testing/fmtportbuilders.h"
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
        {"7,0!1,0,1,NONE!", 40, -1}, {"049,048!001,000,001,078079078069!", 31, 1}, {"1", 40, -1},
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

// The format records of an export text (type 1) named `name`, whole.
std::string FormatRecord(const std::string& text, const std::string& name) {
    std::string found;
    for (const std::string& r : qorv::testing::exportRecords(text)) {
        const size_t type = r.find('!', 2);
        if (type != std::string::npos && r.compare(type, 3, "!1!") == 0 && r.compare(type + 3, name.size() + 1, name + ",") == 0)
            found += r + "\n";
    }
    return found;
}

// Each statement of a format's export failing in turn: the export either writes the format's record
// whole or fails without it. A walk of its fields or children that fails answers the database's
// error, which the log shows in the database's words.
TEST_P(FormatHandlerTest, AFailedReadNeverWritesAFormatHalf) {
    ASSERT_TRUE(qorv::testing::makeNest(ownerSession())) << qorv::testing::lastError(ownerSession());
    for (const char* name : {"IN_CSV", "OUT1", "C"}) {
        const auto exportOnce = [&](std::string& text) {
            ZRFInventoryList inventory{50, true};
            ZRFMgrFormat handler(&ownerSession(), m_fmgr.get(), &inventory, &m_ie->log(), 40);
            std::ostringstream out;
            const int result = handler.ExportByName(name, &out, nullptr);
            text = out.str();
            return result;
        };
        std::string whole;
        const uint64_t before = ownerSession().statementCount();
        ASSERT_EQ(1, exportOnce(whole)) << name;
        const uint64_t total = ownerSession().statementCount() - before;
        const std::string record = FormatRecord(whole, name);
        ASSERT_NE("", record) << name;
        int walksFailed = 0;
        for (uint64_t n = 1; n <= total; ++n) {
            qorv::testing::Messages messages;
            const size_t logged = m_ie->logText().size();
            std::string text;
            int result = 0;
            {
                zr::db::ScopedStatementFault fault(ownerSession(), n);
                result = exportOnce(text);
            }
            if (result == 1) {
                EXPECT_EQ(record, FormatRecord(text, name)) << name << ", statement " << n;
                continue;
            }
            EXPECT_EQ("", FormatRecord(text, name)) << name << ", statement " << n;
            const std::string log = m_ie->logText().substr(logged);
            if (log.find("(-2604)") != std::string::npos && log.find(zr::db::kInjectedFailureText) != std::string::npos)
                ++walksFailed;
        }
        EXPECT_GT(walksFailed, 0) << name << ": no failed read reported the database's words";
    }
}

}  // namespace
