// Application groups and message types through the facade and their operation objects: rows,
// walks, renames, entire deletes, copies and the records of export files; on both back ends.
#include <iostream>
#include <sstream>

#include "rmtwokit.h"
#include "zrrmapp.h"
#include "zrrmmsg.h"
#include "zrrmrule.h"

using qorv::testing::appData;
using qorv::testing::appKey;
using qorv::testing::appReadData;
using qorv::testing::Messages;
using qorv::testing::msgData;
using qorv::testing::msgKey;
using qorv::testing::msgReadData;
using qorv::testing::ruleKey;
using rmperm::params;
using rmtwo::Strings;

namespace {

std::vector<int> g_progress;
void recordProgress(int code) {
    g_progress.push_back(code);
}

class GroupsTest : public rmtwo::TwoGroupsTest {
  protected:
    void SetUp() override {
        TwoGroupsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(1, ownerMgr().ZRRMgrSetProperty("ExportLineWidth", 0));
        g_progress.clear();
    }
    // The records of one rule as the rule writer gives them, and its progress calls.
    std::string ruleRecords(const std::string& app, const std::string& rule, std::vector<int>* progress = nullptr) {
        std::stringstream out;
        ZRRMRule writer(ownerStore());
        const ZRRRule key = ruleKey(app, "T", rule);
        const std::vector<int> saved = g_progress;
        g_progress.clear();
        EXPECT_EQ(1, writer.ExportRules(&key, out, ",", "\n", recordProgress)) << rule;
        if (progress != nullptr) *progress = g_progress;
        g_progress = saved;
        return out.str();
    }
};
QORV_DB_TEST_BACKENDS(GroupsTest);

TEST_P(GroupsTest, AddReadAndWalks) {
    {
        // Groups in the store's order, then the end; the caller's guard stays on the record.
        Messages m;
        ZRRAppReadData app = appReadData();
        ASSERT_EQ(1, ownerMgr().ZRRMgrGetFirstApp(&app));
        EXPECT_STREQ("G", app.appName);
        EXPECT_EQ(ZR_RECORD_GUARD, static_cast<uint32_t>(app.guard));
        ASSERT_EQ(1, ownerMgr().ZRRMgrGetNextApp(&app));
        EXPECT_STREQ("G2", app.appName);
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetNextApp(&app));
        EXPECT_EQ(zrr::E_NO_MORE_APPS, ownerMgr().GetErrorNo());
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetNextApp(&app));
        EXPECT_EQ(zrr::E_NO_MORE_APPS, ownerMgr().GetErrorNo());

        const ZRRMsg key = msgKey("G", "T");
        ZRRMsgReadData msg = msgReadData();
        ASSERT_EQ(1, ownerMgr().ZRRMgrGetFirstMsg(&key, &msg));
        EXPECT_STREQ("T", msg.msgName);
        EXPECT_STREQ("G", msg.appName);
        EXPECT_STREQ("VELDRA_FORMATTER", msg.evalType);
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetNextMsg(&msg));
        EXPECT_EQ(zrr::E_NO_MORE_MSGS, ownerMgr().GetErrorNo());
    }
    {
        const ZRRApp key = appKey("G3");
        const ZRRAppData data = appData();
        EXPECT_EQ(1, ownerMgr().ZRRMgrAddApp(&key, &data));
        ZRRAppData read = appData();
        EXPECT_EQ(1, ownerMgr().ZRRMgrReadApp(&key, &read));
        // A group without message types: the walk ends at once.
        const ZRRMsg msgKeyG3 = msgKey("G3", "");
        ZRRMsgReadData msg = msgReadData();
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetFirstMsg(&msgKeyG3, &msg));
        EXPECT_EQ(zrr::E_NO_MORE_MSGS, ownerMgr().GetErrorNo());

        const ZRRMsg t = msgKey("G3", "T");
        const ZRRMsgData msgRow = msgData();
        EXPECT_EQ(1, ownerMgr().ZRRMgrAddMsg(&t, &msgRow));
        ZRRMsgData readMsg = msgData();
        EXPECT_EQ(1, ownerMgr().ZRRMgrReadMsg(&t, &readMsg));
        EXPECT_STREQ("VELDRA_FORMATTER", readMsg.evalType);
        EXPECT_EQ(1, countRows("ZRR_MSG_MSTR", "MSG_NAME = 'T'"));
        EXPECT_EQ(3, countRows("ZRR_MSG"));
    }
    {
        // Bad records, before any statement.
        Messages m;
        ZRRAppReadData unguarded{};
        const uint64_t before = ownerSession().statementCount();
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetFirstApp(&unguarded));
        EXPECT_EQ(zrr::E_INVALID_APP, ownerMgr().GetErrorNo());
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetFirstApp(nullptr));
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetNextApp(nullptr));
        EXPECT_EQ(zrr::E_INVALID_APP, ownerMgr().GetErrorNo());
        ZRRMsgReadData msg = msgReadData();
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetFirstMsg(nullptr, &msg));
        EXPECT_EQ(zrr::E_INVALID_MSG, ownerMgr().GetErrorNo());
        EXPECT_EQ(0, ownerMgr().ZRRMgrGetNextMsg(nullptr));
        EXPECT_EQ(zrr::E_INVALID_MSG, ownerMgr().GetErrorNo());
        EXPECT_EQ(before, ownerSession().statementCount());
    }
    EXPECT_EQ("", invariants());
}

TEST_P(GroupsTest, GroupExportWritesItsMessageTypesAndRules) {
    ZRRMApp app(ownerStore());
    const ZRRApp key = appKey("G2");
    std::stringstream out;
    ASSERT_EQ(1, app.Export(&key, &out, ",", "\n", recordProgress));
    std::vector<int> r3Progress;
    const std::string r3 = ruleRecords("G2", "R3", &r3Progress);
    EXPECT_EQ("10002,G2\n10003,G2,T,VELDRA_FORMATTER\n" + r3, out.str());
    // R3: its row, its arguments, its text, and no links.
    Strings r3Codes = codes(r3);
    ASSERT_GE(r3Codes.size(), 3u);
    EXPECT_EQ("10004", r3Codes.front());
    EXPECT_EQ("10011", r3Codes.back());
    for (size_t i = 1; i + 1 < r3Codes.size(); ++i) EXPECT_EQ("10010", r3Codes[i]);
    std::vector<int> expected{10002, 10003};
    expected.insert(expected.end(), r3Progress.begin(), r3Progress.end());
    EXPECT_EQ(expected, g_progress);
    // A completed walk leaves no end code behind.
    EXPECT_EQ(0, ZRGetErrorNo());

    // A group without message types: its record alone; no progress function is fine.
    const ZRRApp g3 = appKey("G3");
    const ZRRAppData data = appData();
    ASSERT_EQ(1, ownerMgr().ZRRMgrAddApp(&g3, &data));
    std::stringstream alone;
    EXPECT_EQ(1, app.Export(&g3, &alone, ",", "\n", nullptr));
    EXPECT_EQ("10002,G3\n", alone.str());
}

TEST_P(GroupsTest, MessageTypeExportWritesSubscriptionsBeforeRules) {
    ZRRMMsg msg(ownerStore());
    const ZRRMsg key = msgKey("G", "T");
    std::stringstream out;
    ASSERT_EQ(1, msg.Export(&key, &out, ",", "\n", recordProgress));
    const Strings lines = codes(out.str());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("10003", lines.front());
    EXPECT_EQ(0u, out.str().find("10003,G,T,VELDRA_FORMATTER\n10007,G,T,,S1,"));
    const size_t s2 = out.str().find("10007,G,T,,S2,");
    ASSERT_NE(std::string::npos, s2);
    // Every subscription record before the first rule record, and the rules in order.
    const size_t firstRule = out.str().find("\n10004,");
    ASSERT_NE(std::string::npos, firstRule);
    EXPECT_LT(s2, firstRule);
    EXPECT_EQ(ruleRecords("G", "R1") + ruleRecords("G", "R2"), out.str().substr(firstRule + 1));
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(10003, g_progress.front());
    EXPECT_EQ(10007, g_progress[1]);
    EXPECT_EQ(0, ZRGetErrorNo());

    // Read gives the data record.
    ZRRMsgData data = msgData();
    EXPECT_EQ(1, msg.Read(&key, &data));
    EXPECT_STREQ("VELDRA_FORMATTER", data.evalType);
}

TEST_P(GroupsTest, ExportEncodesNamesAndFailsOnABadStream) {
    const ZRRApp odd = appKey("a,b!c");
    const ZRRAppData data = appData();
    ASSERT_EQ(1, ownerMgr().ZRRMgrAddApp(&odd, &data));
    ZRRMApp app(ownerStore());
    std::stringstream out;
    ASSERT_EQ(1, app.Export(&odd, &out, ",", "\n", nullptr));
    EXPECT_EQ("10002,a\\x2Cb\\x21c\n", out.str());

    {
        Messages m;
        std::stringstream bad;
        bad.setstate(std::ios::badbit);
        const ZRRApp g = appKey("G");
        EXPECT_EQ(0, app.Export(&g, &bad, ",", "\n", recordProgress));
        EXPECT_EQ(-2634, ZRGetErrorNo());
        EXPECT_EQ(Strings{"G"}, params(m, -2634));
        ZRRMMsg msg(ownerStore());
        const ZRRMsg t = msgKey("G", "T");
        EXPECT_EQ(0, msg.Export(&t, &bad, ",", "\n", recordProgress));
        EXPECT_EQ(-2635, ZRGetErrorNo());
        EXPECT_EQ((Strings{"G", "T"}), params(m, -2635));
        EXPECT_TRUE(g_progress.empty());
    }
    {
        // A group that cannot be read: 0, nothing written.
        Messages m;
        const ZRRApp missing = appKey("NOPE");
        std::stringstream none;
        EXPECT_EQ(0, app.Export(&missing, &none, ",", "\n", nullptr));
        EXPECT_EQ("", none.str());
    }
}

}  // namespace
