// Records of older files that Fmtport reads and never writes: delimiters (3.1, 3.2); and a record whose
// kind a file of its version cannot hold.
#include <gtest/gtest.h>
#include <xrformats/zrfmgr.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fiekit.h"
#include "records/zrfmgrdelimiter.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "testing/fmtportworkspace.h"
#include "testing/rows.h"

namespace {

using fiekit::Text;
using qorv::testing::Backend;
using qorv::testing::FmtportRun;
using qorv::testing::FmtportWorkspace;

std::string DataFile(const char* name) {
    return fiekit::ReadFile(std::string(QORV_SOURCE_ROOT) + "/fie/records/tests/data/" + name);
}

class FmtportLegacyTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        std::string why;
        m_ws = FmtportWorkspace::create(GetParam(), FMTPORT_PATH, &why);
        if (!m_ws) GTEST_SKIP() << why;
    }
    FmtportWorkspace& ws() { return *m_ws; }

    FmtportRun import(const std::string& text, const std::string& option = "-4") {
        clean();
        ws().write("in.exp", text);
        return ws().run({"-i", "in.exp", "-s", "target", option});
    }
    FmtportRun importData(const char* file, const std::string& option = "-4") { return import(DataFile(file), option); }
    std::string messageLog() { return ws().read("QORVMessageLog.nml"); }
    bool logged(int code) { return messageLog().find("code=" + std::to_string(code) + " ") != std::string::npos; }
    void clean() {
        for (const char* f : {"Fmtport.log", "Fmtport.err", "QORVMessageLog.nml"})
            std::remove(ws().file(f).c_str());
    }
    // B's definitions without the id counters: a draw stays drawn on a back end that draws outside
    // the transaction, and ids are never reused.
    std::string dumpB() {
        auto s = ws().databaseB().openSession();
        std::istringstream in(qorv::testing::dumpTables(*s, qorv::testing::kFormatTables));
        std::string out, line;
        while (std::getline(in, line))
            if (line.rfind("ZRF_ID_CNTR:", 0) != 0 && line.rfind("ZR_CNTR:", 0) != 0) out += line + "\n";
        return out;
    }
    // The first run enters the session user among B's participants.
    void openB() {
        ws().write("none.exp", "");
        ws().run({"-u", "none.exp", "-s", "target"});
        clean();
    }
    bool readDelimiter(const char* name, ZRFMgrDelimiterInfo& d) {
        auto s = ws().databaseB().openSession();
        ZRFMgrDB fmgr(s.get(), 1);
        std::memset(&d, 0, sizeof d);
        d.guard = ZR_RECORD_GUARD;
        return fmgr.GetDelimiter(name, &d) == 1;
    }

    std::unique_ptr<FmtportWorkspace> m_ws;
};

INSTANTIATE_TEST_SUITE_P(Backends, FmtportLegacyTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         qorv::testing::backendParamName);

TEST_P(FmtportLegacyTest, ADelimiterIsCreatedOrComparedWhateverThePolicy) {
    FmtportRun run = importData("delimiter31.exp");
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
    ZRFMgrDelimiterInfo d;
    ASSERT_TRUE(readDelimiter("D1", d));
    EXPECT_EQ("|;", std::string(reinterpret_cast<const char*>(d.delimiterValue), +d.delimiterLength));
    const std::string before = dumpB();
    run = importData("delimiter31.exp");
    EXPECT_EQ(0, run.exitStatus) << ws().read("Fmtport.log");
    EXPECT_EQ(before, dumpB());

    for (const char* option : {"-4", "-g", "-o", "-n"}) {
        SCOPED_TRACE(option);
        run = importData("delimiter32_byte.exp", option);
        EXPECT_EQ(1, run.exitStatus);
        EXPECT_TRUE(logged(-4006));
        EXPECT_NE(std::string::npos, ws().read("Fmtport.log").find("delimiterValue"));
        EXPECT_EQ(before, dumpB());
    }
    run = importData("delimiter31_length.exp");
    EXPECT_EQ(1, run.exitStatus);
    const std::string log = ws().read("Fmtport.log");
    EXPECT_NE(std::string::npos, log.find("delimiterLength")) << log;
    EXPECT_EQ(std::string::npos, log.find("delimiterValue")) << log;
}

TEST_P(FmtportLegacyTest, ADelimiterWiderThanItsRecordStopsTheImport) {
    const FmtportRun run = importData("delimiter31_wide.exp");
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4004));
    ZRFMgrDelimiterInfo d;
    EXPECT_FALSE(readDelimiter("DW", d));
    EXPECT_FALSE(readDelimiter("DOK", d));
}

// A kind the file's version cannot hold stops the run with -4500 and the record's result line.
TEST_P(FmtportLegacyTest, ARecordOfAKindItsVersionCannotHoldStopsTheRun) {
    const std::string line = Text(ZRF_MSG_COMPONENT, "Delimiter", "D40") + "\n" + Text(ZRF_MSG_STATUS_START) +
                             Text(134) + "\n";
    for (const char* mode : {"-i", "-t", "-I"}) {
        SCOPED_TRACE(mode);
        clean();
        ws().write("in.exp", DataFile("delimiter40.exp"));
        const FmtportRun run = ws().run({mode, "in.exp", "-s", "target"});
        EXPECT_EQ(1, run.exitStatus);
        EXPECT_TRUE(logged(-4500)) << messageLog();
        EXPECT_NE(std::string::npos, ws().read("Fmtport.log").find(line)) << ws().read("Fmtport.log");
    }
    auto s = ws().databaseB().openSession();
    EXPECT_EQ(0, qorv::testing::queryInt(*s, "SELECT COUNT(*) FROM ZRF_LITRL WHERE LITRL_NAME = 'LAFTER'"));

}

TEST_P(FmtportLegacyTest, ListingADelimiterOfLengthZeroShowsNoValue) {
    clean();
    ws().write("in.exp", DataFile("delimiter32_empty.exp") + DataFile("delimiter31.exp"));
    const FmtportRun run = ws().run({"-t", "in.exp", "-s", "target"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err;
    const std::string log = ws().read("Fmtport.log");
    const size_t d0 = log.find("D0");
    const size_t d1 = log.find("D1");
    ASSERT_NE(std::string::npos, d0) << log;
    ASSERT_NE(std::string::npos, d1) << log;
    EXPECT_EQ(std::string::npos, log.substr(d0, d1 - d0).find("Value")) << log;
    EXPECT_NE(std::string::npos, log.substr(d1).find("Value")) << log;
}

// The handler over a database of its own: the record versions it reads.
using LegacyHandlerTest = qorv::testing::DbTest;
QORV_DB_TEST_BACKENDS(LegacyHandlerTest);

TEST_P(LegacyHandlerTest, ValidOnlyForTheirVersions) {
    fiekit::IeInDir ie;
    ZRFMgrDB fmgr(&session(), 1);
    ZRFInventoryList inventory(50, true);
    for (const int version : {31, 32, 40, 50, 501, 52, 521}) {
        SCOPED_TRACE(version);
        const ZRFMgrDelimiter delimiter(&session(), &fmgr, &inventory, &ie.log(), version);
        EXPECT_EQ(version == 31 || version == 32 ? 1 : 0, delimiter.IsValid());
    }
}

}  // namespace
