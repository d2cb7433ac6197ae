// The store frame: creation, schema version, properties, change stamps, counters, posting and the
// catalogue, the keys of the rules tables.
#include <atomic>
#include <barrier>
#include <set>
#include <thread>

#include "rulesstoretest.h"
#include "utik21/processinit.h"
#include "xrrules/zrrmessages.h"
#include "zrrmdb.h"

using qorv::testing::Messages;
using zrrtest::RulesStoreTest;

namespace {

using RulesFrameTest = RulesStoreTest;
QORV_DB_TEST_BACKENDS(RulesFrameTest);

TEST_P(RulesFrameTest, SchemaVersionFollowsTheProductRowsAndPostsNothing) {
    struct Case {
        std::vector<std::string> versions;
        int16_t check;
        const char* checkText;
        int16_t get;
        const char* getText;
    } cases[] = {
        {{"5.6"}, 1, "5.6", 1, "5.6"},
        {{"5.2"}, 1, "5.6", 1, "5.2"},
        {{"4.1"}, 0, "  Does not match program version. ", 1, "4.1"},
        {{"5.6", "5.1"}, 0, "  Does not match program version. ", 0, ""},
        {{}, 0, "  Does not match program version. ", 0, ""},
    };
    ZRSetError(QORV::UTIK::UserMessage(g_rmgrMessageSet, 0, -1, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.checkText);
        ASSERT_LE(0, exec("DELETE FROM ZR_PRODUCT_MSTR"));
        for (const std::string& v : c.versions)
            ASSERT_EQ(1, exec("INSERT INTO ZR_PRODUCT_MSTR (NAME_VER, FLAG_CURR_VER) VALUES (?, 1)", {v}));
        Messages messages;
        char text[35];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(c.check, store().CheckSchemaVersion(text));
        EXPECT_STREQ(c.checkText, text);
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(c.get, store().GetSchemaVersion(text));
        EXPECT_STREQ(c.getText, text);
        EXPECT_TRUE(messages.Empty());
        EXPECT_EQ(-1, ZRGetErrorNo());
    }
}

TEST_P(RulesFrameTest, PropertiesAreReadByExactName) {
    m_props = {1, 0, 1, 80, 3};
    EXPECT_EQ(3, store().GetProperty("Verbosity"));
    EXPECT_EQ(1, store().GetProperty("ValRefomatOpts"));
    EXPECT_EQ(80, store().GetProperty("ExportLineWidth"));
    EXPECT_EQ(1, store().GetProperty("BatchMode"));
    EXPECT_EQ(0, store().GetProperty("verbosity"));
    EXPECT_EQ(0, store().GetProperty(nullptr));

    std::unique_ptr<ZRRMVDb> bare(CreateDB(&session(), nullptr));
    for (const char* name : {"ValRefomatOpts", "IgnorePermissions", "BatchMode", "ExportLineWidth", "Verbosity"})
        EXPECT_EQ(0, bare->GetProperty(name)) << name;
}

TEST_P(RulesFrameTest, CreationCommitAndReleaseRunNoStatement) {
    ZRRMVDb* made = nullptr;
    EXPECT_EQ(0u, statementsDuring([&] { made = CreateDB(&session(), &m_props); }));
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(&session(), made->GetSession());
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(1, made->Commit()); }));
    DeleteDB(made);
    DeleteDB(nullptr);
    delete CreateDB(&session(), &m_props);
    EXPECT_EQ(nullptr, CreateDB(nullptr, &m_props));
    // The session outlives its stores.
    EXPECT_EQ(1, queryInt("SELECT COUNT(*) FROM ZR_PRODUCT_MSTR"));
}

TEST_P(RulesFrameTest, GlobalCounterStartsAtOneAndDrawsInOneStatement) {
    int32_t id = 0;
    EXPECT_EQ(1, store().GetNextId("APP_ID", &id));
    EXPECT_EQ(1, id);
    EXPECT_EQ(1, countRows("ZRR_APP_CNTR", "ID_TYPE = 'APP_ID' AND CHG_ACT = 0 AND SEQ_NUM = 1"));
    EXPECT_EQ(1u, statementsDuring([&] { EXPECT_EQ(1, store().GetNextId("APP_ID", &id)); }));
    EXPECT_EQ(2, id);
    EXPECT_EQ(2, queryInt("SELECT SEQ_NUM FROM ZRR_APP_CNTR WHERE ID_TYPE = 'APP_ID'"));
}

TEST_P(RulesFrameTest, RuleSetCountersCountEachPairAndTypeApart) {
    int32_t id = 0;
    EXPECT_EQ(1, store().GetNextRuleSetId(1, 1, "RULE_ID", &id));
    EXPECT_EQ(1, id);
    EXPECT_EQ(1, store().GetNextRuleSetId(1, 1, "SUBN_ID", &id));
    EXPECT_EQ(1, id);
    EXPECT_EQ(2, countRows("ZRR_RULESET_CNTR", "APP_ID = 1 AND MSG_ID = 1 AND CHG_ACT = 0"));
    EXPECT_EQ(1, store().GetNextRuleSetId(1, 1, "RULE_ID", &id));
    EXPECT_EQ(2, id);
    EXPECT_EQ(1, store().GetNextRuleSetId(0, 0, "FLD_ID", &id));
    EXPECT_EQ(1, id);
    EXPECT_EQ(1, countRows("ZRR_RULESET_CNTR", "APP_ID = 0 AND MSG_ID = 0 AND ID_TYPE = 'FLD_ID'"));

    const std::string before = dump();
    Messages messages;
    EXPECT_EQ(0, store().GetNextRuleSetId(1, 1, nullptr, &id));
    ASSERT_EQ(std::vector<int>{zrr::E_INVALID_OBJECT}, messages.Codes());
    EXPECT_EQ(222, messages.First(zrr::E_INVALID_OBJECT)->GetIndex());
    EXPECT_EQ(before, dump());
}

TEST_P(RulesFrameTest, CounterFailuresPostTheStatementErrorFirst) {
    int32_t id = 0;
    ASSERT_LE(0, exec("ALTER TABLE ZRR_APP_CNTR RENAME TO ZRR_APP_CNTR_AWAY"));
    {
        Messages messages;
        EXPECT_EQ(0, store().GetNextId("APP_ID", &id));
        EXPECT_EQ((std::vector<int>{zrr::E_DB_ERROR, zrr::E_CNTR_UPDATE}), messages.Codes());
        const QORV::UTIK::UserMessage* failed = messages.First(zrr::E_DB_ERROR);
        ASSERT_EQ(2u, failed->GetParameterCount());
        EXPECT_EQ("zrrmdb", failed->GetParameter(0).GetString());
        EXPECT_NE(0, failed->GetParameter(1).GetInt32());
        EXPECT_EQ(zrr::E_CNTR_UPDATE, ZRGetErrorNo());
    }
    ASSERT_LE(0, exec("ALTER TABLE ZRR_RULESET_CNTR RENAME TO ZRR_RULESET_CNTR_AWAY"));
    Messages messages;
    EXPECT_EQ(0, store().GetNextRuleSetId(1, 1, "RULE_ID", &id));
    EXPECT_EQ((std::vector<int>{zrr::E_DB_ERROR, zrr::E_CNTR_INST_READ}), messages.Codes());
}

TEST_P(RulesFrameTest, TwoWritersNeverDrawTheSameId) {
    int32_t id = 0;
    ASSERT_EQ(1, store().GetNextRuleSetId(1, 1, "RULE_ID", &id));
    ASSERT_EQ(1, exec("UPDATE ZRR_RULESET_CNTR SET SEQ_NUM = 0"));
    std::unique_ptr<ZRSesDBBase> s1 = db().openSession(), s2 = db().openSession();
    std::unique_ptr<ZRRMVDb> a(CreateDB(s1.get(), &m_props)), b(CreateDB(s2.get(), &m_props));
    std::vector<int32_t> idsA, idsB;
    const auto draw = [](ZRRMVDb* store, std::vector<int32_t>* ids) {
        for (int i = 0; i < 200; ++i) {
            int32_t next = 0;
            if (store->GetNextRuleSetId(1, 1, "RULE_ID", &next) == 1) ids->push_back(next);
        }
    };
    std::thread ta(draw, a.get(), &idsA), tb(draw, b.get(), &idsB);
    ta.join();
    tb.join();
    std::set<int32_t> all(idsA.begin(), idsA.end());
    all.insert(idsB.begin(), idsB.end());
    EXPECT_EQ(400u, all.size());
    EXPECT_EQ(400, queryInt("SELECT SEQ_NUM FROM ZRR_RULESET_CNTR WHERE ID_TYPE = 'RULE_ID'"));

    // Both find the row missing at once: one inserts it, the other draws from it.
    std::barrier start(2);
    int32_t first = 0, second = 0;
    int16_t okA = 0, okB = 0;
    std::thread tc([&] {
        Messages messages;
        start.arrive_and_wait();
        okA = a->GetNextRuleSetId(2, 2, "SUBN_ID", &first);
        EXPECT_TRUE(messages.Empty());
    });
    std::thread td([&] {
        Messages messages;
        start.arrive_and_wait();
        okB = b->GetNextRuleSetId(2, 2, "SUBN_ID", &second);
        EXPECT_TRUE(messages.Empty());
    });
    tc.join();
    td.join();
    EXPECT_EQ(1, okA);
    EXPECT_EQ(1, okB);
    EXPECT_EQ((std::set<int32_t>{1, 2}), (std::set<int32_t>{first, second}));
    EXPECT_EQ(1, countRows("ZRR_RULESET_CNTR", "APP_ID = 2 AND MSG_ID = 2"));
    a.reset();
    b.reset();
}

TEST_P(RulesFrameTest, ListsHoldOnlyTheRowsOfTheLatestCall) {
    for (const char* name : {"A", "B", "C"}) {
        ZRRApp key = zrrtest::appKey(name);
        ZRRAppData data = zrrtest::guarded<ZRRAppData>();
        ASSERT_EQ(1, store().AddApp(&key, &data));
    }
    ZRctypArray<ZRRAppReadData> list;
    ASSERT_EQ(1, store().GetAppList(&list));
    EXPECT_EQ(2, list.GetLast());
    ZRRApp gone = zrrtest::appKey("B");
    ASSERT_EQ(1, store().DeleteApp(&gone));
    ASSERT_EQ(1, store().GetAppList(&list));
    EXPECT_EQ(1, list.GetLast());
    EXPECT_STREQ("A", list.Get(0)->appName);
    EXPECT_STREQ("C", list.Get(1)->appName);
    // Elements the store filled carry no guard: passed back as they are, they are refused.
    ZRRApp back = zrrtest::guarded<ZRRApp>();
    std::memcpy(back.appName, list.Get(0)->appName, sizeof back.appName);
    back.guard = list.Get(0)->guard;
    EXPECT_EQ(0, store().DeleteApp(&back));
    EXPECT_EQ(zrr::E_INVALID_APP, ZRGetErrorNo());
}

TEST(RulesRecords, ArraysGrowPastTheIndexWithZeros) {
    ZRctypArray<ZRRAppReadData> list;
    ZRRAppReadData& element = list.At(20);
    EXPECT_EQ(28u, list.Capacity());
    EXPECT_EQ(20, list.GetLast());
    const ZRRAppReadData zero{};
    for (int i = 0; i <= 20; ++i) EXPECT_EQ(0, std::memcmp(list.Get(i), &zero, sizeof zero)) << i;
    EXPECT_EQ(list.Get(20), &element);
}

TEST(RulesRecords, ChangeStampsAreReadWithinTheirLength) {
    struct Case {
        std::string stamp;
        std::vector<int> parts;
    } cases[] = {
        {"20240229123456", {20, 24, 2, 29, 12, 34, 56}},
        {"", {0, 0, 0, 0, 0, 0, 0}},
        {"2024", {20, 24, 0, 0, 0, 0, 0}},
        {"20x4", {20, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        // Exactly the stamp's bytes and its terminator, so a read past them is seen.
        std::unique_ptr<char[]> text(new char[c.stamp.size() + 1]);
        std::memcpy(text.get(), c.stamp.c_str(), c.stamp.size() + 1);
        ZRDate date;
        std::memset(&date, 0x7F, sizeof date);
        ParseChangeStamp(&date, text.get(), c.stamp.size() + 1);
        EXPECT_EQ(c.parts, (std::vector<int>{date.century, date.year, date.month, date.day, date.hour, date.minute,
                                             date.second}));
        EXPECT_EQ(0, date.pad);
        EXPECT_EQ(0, date.milliseconds);
        EXPECT_EQ(0x7F, date.reserved[0]);
    }
    ParseChangeStamp(nullptr, "20240229123456", 15);
    ZRDate untouched{};
    ParseChangeStamp(&untouched, nullptr, 15);
    EXPECT_EQ(0, untouched.century);
}

class RulesPosting : public ::testing::Test {
  protected:
    void SetUp() override {
        QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
        ZRClearError();
    }
    void TearDown() override {
        g_rmgrLog.SetEnabledFlags(2044);
        QORV::UTIK::LogObject::ResetFlagSeverityClasses();
        ZRClearError();
    }
};

TEST_F(RulesPosting, CaptureAndLastErrorFollowMainFlagAndSeverity) {
    struct Case {
        const char* what;
        bool inMain;
        bool flagEnabled;
        bool errorClass;
        bool captured;
        bool lastError;
    } cases[] = {
        {"before main, flag disabled", false, false, true, true, true},
        {"after main, flag disabled", true, false, true, false, true},
        {"after main, flag enabled", true, true, true, true, true},
        {"not of the error class", true, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZRClearError();
        g_rmgrLog.SetEnabledFlags(c.flagEnabled ? 2044 : (2044 & ~64u));
        QORV::UTIK::LogObject::ResetFlagSeverityClasses();
        if (!c.errorClass) QORV::UTIK::LogObject::SetFlagSeverityClass(64, QORV::UTIK::SEVERITY_WARNING);
        std::unique_ptr<QORV::UTIK::EnteredMain> main;
        if (c.inMain) main = std::make_unique<QORV::UTIK::EnteredMain>(0, nullptr);
        Messages messages;
        ZRRPostMessage("zrrmdb", 12, zrr::E_APP_MISSING, {QORV::UTIK::UserMessageParameterForString("G")});
        EXPECT_EQ(c.captured, messages.Has(zrr::E_APP_MISSING));
        if (c.captured && c.inMain) {
            EXPECT_EQ(g_rmgrLog.GetFlagSeverity(64), messages.First(zrr::E_APP_MISSING)->GetSeverity());
        }
        if (c.captured) {
            const QORV::UTIK::LogMessage* record = messages.FirstRecord(zrr::E_APP_MISSING);
            EXPECT_EQ("ZRRmgr", record->GetLogName());
            EXPECT_EQ(64u, record->GetFlag());
            EXPECT_EQ("zrrmdb", record->GetSource());
            EXPECT_EQ(12, record->GetLine());
        }
        EXPECT_EQ(c.lastError ? zrr::E_APP_MISSING : 0, ZRGetErrorNo());
    }
}

TEST_F(RulesPosting, IndicesParametersAndEveryCodesText) {
    const std::pair<int32_t, int> indices[] = {{-2501, 101}, {-2605, 205}, {-2642, 242},
                                               {-2621, 221}, {-2622, 222}, {-2739, 409}};
    for (const auto& [code, index] : indices) EXPECT_EQ(index, zrr::MessageIndex(code)) << code;

    Messages messages;
    ZRRPostMessage("zrrmdb", 1, zrr::E_MSG_MISSING,
                   {QORV::UTIK::UserMessageParameterForString("G"), QORV::UTIK::UserMessageParameterForString("T")});
    ZRRPostMessage("zrrmdb", 2, zrr::E_ARG_INSERT,
                   {QORV::UTIK::UserMessageParameterForInt32(1), QORV::UTIK::UserMessageParameterForInt32(2),
                    QORV::UTIK::UserMessageParameterForInt32(3)});
    const QORV::UTIK::UserMessage* missing = messages.First(zrr::E_MSG_MISSING);
    ASSERT_EQ(2u, missing->GetParameterCount());
    EXPECT_TRUE(missing->GetParameter(0).IsString());
    EXPECT_EQ("T", missing->GetParameter(1).GetString());
    EXPECT_EQ("Error message type G / T does not exist", messages.FirstRecord(zrr::E_MSG_MISSING)->GetText());
    const QORV::UTIK::UserMessage* insert = messages.First(zrr::E_ARG_INSERT);
    ASSERT_EQ(3u, insert->GetParameterCount());
    for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(insert->GetParameter(i).IsString());
    EXPECT_EQ(3, insert->GetParameter(2).GetInt32());

    messages.Clear();
    ZRRMDB::PostStatementError("", 10);
    ZRRMDB::PostStatementError("zrrmdb", 0);
    ZRRMDB::PostStatementError(nullptr, 10);
    ASSERT_EQ(3u, messages.Count());
    for (const auto* record : messages.Records()) {
        ASSERT_EQ(2u, record->GetMessage().GetParameterCount());
        EXPECT_EQ("Unknown File", record->GetMessage().GetParameter(0).GetString());
        EXPECT_EQ(0, record->GetMessage().GetParameter(1).GetInt32());
    }

    messages.Clear();
    for (int32_t code : zrr::kAllCodes) ZRRPostMessage("zrrmdb", 1, code);
    ASSERT_EQ(std::size(zrr::kAllCodes), messages.Count());
    for (const auto* record : messages.Records())
        EXPECT_EQ(std::string::npos, record->GetText().find("Rmgr Message Set #")) << record->GetCode();
}

TEST(RulesRecords, GuardCheckRefusesMissingForeignAndUnterminatedRecords) {
    ZRRMsg key = zrrtest::msgKey("G", "T");
    EXPECT_TRUE(IsValidRecord(&key));
    EXPECT_FALSE(IsValidRecord(static_cast<const ZRRMsg*>(nullptr)));
    key.guard = static_cast<int32_t>(ZR_RECORD_GUARD ^ 1u);
    EXPECT_FALSE(IsValidRecord(&key));
    key = zrrtest::msgKey("G", "T");
    std::memset(key.msgName, 'T', sizeof key.msgName);
    EXPECT_FALSE(IsValidRecord(&key));
    EXPECT_NE(0u, ZR_RECORD_GUARD);
}

using RulesKeysTest = RulesStoreTest;
QORV_DB_TEST_BACKENDS(RulesKeysTest);

TEST_P(RulesKeysTest, SecondRowWithTheSameKeyFails) {
    using namespace qorv::testing;
    ZRSesDBBase& s = session();
    ASSERT_EQ(1, insertRulesApp(s, 1, "G"));
    ASSERT_EQ(1, insertRulesMsgType(s, 1, "T"));
    ASSERT_EQ(1, insertRulesMsgLink(s, 1, 1));
    ASSERT_EQ(1, insertRule(s, 1, 1, 1, "R"));
    ASSERT_EQ(1, insertRulesExp(s, 1, 1, 1, 1, "A"));
    ASSERT_EQ(1, insertRulesBoolean(s, 1, 1, 1, 1));
    ASSERT_EQ(1, insertRulesArg(s, 1, 1, 1, 1, 1));
    ASSERT_EQ(1, insertRulesSubscription(s, 1, 1, 1, "S"));
    ASSERT_EQ(1, insertRulesSubsLink(s, 1, 1, 1, 1));
    ASSERT_EQ(1, insertRulesField(s, 1, "Amount"));
    ASSERT_EQ(1, insertRulesFieldInstance(s, 5, 1, -1));
    const char* const duplicates[] = {
        "INSERT INTO ZRR_APP (APP_ID, APP_NAME) VALUES (2, 'G')",
        "INSERT INTO ZRR_MSG_MSTR (MSG_ID, MSG_NAME) VALUES (2, 'T')",
        "INSERT INTO ZRR_MSG (APP_ID, MSG_ID) VALUES (1, 1)",
        "INSERT INTO ZRR_RULE (APP_ID, MSG_ID, RULE_ID, RULE_NAME) VALUES (1, 1, 2, 'R')",
        "INSERT INTO ZRR_RULE (APP_ID, MSG_ID, RULE_ID, RULE_NAME) VALUES (1, 1, 1, 'S')",
        "INSERT INTO ZRR_EXP (APP_ID, MSG_ID, RULE_ID, SEQ_NUM, EXP_DATA) VALUES (1, 1, 1, 1, 'B')",
        "INSERT INTO ZRR_BOOLEAN (APP_ID, MSG_ID, RULE_ID, BOOLEAN_SEQ_NUM) VALUES (1, 1, 1, 1)",
        "INSERT INTO ZRR_ARG (APP_ID, MSG_ID, RULE_ID, SEQ_NUM, OPERN_ID) VALUES (1, 1, 1, 1, 2)",
        "INSERT INTO ZRR_SUBN_LIST (APP_ID, MSG_ID, SUBN_ID, SUBN_NAME) VALUES (1, 1, 2, 'S')",
        "INSERT INTO ZRR_SUBN_MSTR (APP_ID, MSG_ID, RULE_ID, SUBN_ID) VALUES (1, 1, 1, 1)",
        "INSERT INTO ZRR_FLD (FLD_ID, FLD_NAME) VALUES (2, 'Amount')",
        "INSERT INTO ZRR_FLD_INST (FLD_INST_ID, FLD_ID, INSTANCE) VALUES (6, 1, -1)",
    };
    for (const char* sql : duplicates) EXPECT_GT(0, exec(sql)) << sql;
    // Renumbering actions collides for a moment: no key there.
    EXPECT_EQ(1, insertRulesAction(s, 1, 1, 1, 1, "putqueue"));
    EXPECT_EQ(1, insertRulesAction(s, 1, 1, 1, 1, "putqueue"));
}

}  // namespace
