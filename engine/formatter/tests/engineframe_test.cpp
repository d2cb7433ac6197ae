// The report procedure: catalogue indexes, parameters, logging before and after main, error state.
#include <gtest/gtest.h>

#include "pvx26tools/zrerror.h"
#include "utik21/logobject.h"
#include "utik21/processinit.h"
#include "zrengineframe.h"

using namespace QORV::UTIK;

namespace {

// Captures the records of the calling thread while it lives; restores the process-wide settings.
class ReportTest : public ::testing::Test {
  protected:
    ReportTest() : capture(records), scope(capture) {}
    ~ReportTest() override {
        g_enteredMain = false;
        LogObject::ResetFlagSeverityClasses();
        _ZRClearError();
    }

    MessageListLog records;
    LogMessageCapture capture;
    ScopeLogger scope;
    LogObject testLog{"TestEngineLog", 0};  // no flag enabled
};

}  // namespace

TEST(EngineCatalogueIndex, ExceptionsAndDefault) {
    struct Case {
        int number, index;
    } cases[] = {{1045, 44}, {1089, 98}, {1100, 99}, {-1, 89},   {-3, 91},
                 {-8, 96},   {1001, 1},  {1044, 44}, {1046, 46}, {1099, 99}};
    for (const auto& c : cases) EXPECT_EQ(EngineCatalogueIndex(c.number), c.index) << c.number;
}

TEST_F(ReportTest, LogsBeforeMainWhateverTheFlagsAndParametersKeepOrder) {
    g_enteredMain = false;
    ReportEngineMessage(1045, EngineCatalogueIndex(1045), {"first", 7, std::string("third"), -2}, &testLog,
                        ZR_ENGINE_LOG_FLAG, "msginterface", 42);
    ASSERT_EQ(records.size(), 1u);
    const LogMessage& record = *records.begin();
    const UserMessage& message = record.GetMessage();
    EXPECT_EQ(message.GetCode(), 1045);
    EXPECT_EQ(message.GetIndex(), 44);
    EXPECT_EQ(message.GetSetTitle(), "Formatter Engine Message Set");
    EXPECT_EQ(message.GetSeverity(), 0u);  // before main the message carries severity 0
    EXPECT_EQ(record.GetSource(), "msginterface");
    EXPECT_EQ(record.GetLine(), 42);
    EXPECT_EQ(record.GetFlag(), ZR_ENGINE_LOG_FLAG);

    ASSERT_EQ(message.GetParameterCount(), 4u);
    struct Expected {
        bool isString;
        const char* text;
        int32_t value;
    } expected[] = {{true, "first", 0}, {false, nullptr, 7}, {true, "third", 0}, {false, nullptr, -2}};
    for (size_t i = 0; i < 4; ++i) {
        const UserMessageParameter& p = message.GetParameter(i);
        ASSERT_EQ(p.IsString(), expected[i].isString) << i;
        if (p.IsString()) {
            EXPECT_EQ(p.GetString(), expected[i].text);
        } else {
            EXPECT_EQ(p.GetInt32(), expected[i].value);
        }
    }
    // The default flag severity of 64 is an error: the error state holds the message.
    EXPECT_EQ(_ZRGetErrorNo(), 1045);
}

TEST_F(ReportTest, AfterMainOnlyEnabledFlagsAreLogged) {
    g_enteredMain = true;
    ReportEngineMessage(1041, EngineCatalogueIndex(1041), {}, &testLog, ZR_ENGINE_LOG_FLAG, "msginterface",
                        1);
    EXPECT_EQ(records.size(), 0u);
    EXPECT_EQ(_ZRGetErrorNo(), 1041);  // stored even though not logged

    testLog.SetEnabledFlags(ZR_ENGINE_LOG_FLAG);
    ReportEngineMessage(-3, EngineCatalogueIndex(-3), {}, &testLog, ZR_ENGINE_LOG_FLAG, "infield", 2);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->GetMessage().GetIndex(), 91);
    EXPECT_EQ(records.begin()->GetMessage().GetSeverity(), testLog.GetFlagSeverity(ZR_ENGINE_LOG_FLAG));
}

TEST_F(ReportTest, ErrorStateOnlyForErrorSeverity) {
    struct Case {
        bool enteredMain;
        uint32_t classBits;
        int stored;
    } cases[] = {{false, SEVERITY_ERROR, 1002},
                 {true, SEVERITY_ERROR, 1002},
                 {false, 0, 0},
                 {true, 0, 0},
                 {true, SEVERITY_WARNING, 0}};
    for (const auto& c : cases) {
        g_enteredMain = c.enteredMain;
        LogObject::SetFlagSeverityClass(ZR_ENGINE_LOG_FLAG, c.classBits);
        _ZRClearError();
        ReportEngineMessage(1002, EngineCatalogueIndex(1002), {"FMT"}, &testLog, ZR_ENGINE_LOG_FLAG,
                            "msginterface", 3);
        EXPECT_EQ(_ZRGetErrorNo(), c.stored) << c.enteredMain << " " << c.classBits;
    }
}

TEST_F(ReportTest, ShortFormUsesEngineLogAndFlag64) {
    ZR_ENGINE_REPORT(1089, "fldmapper", "FieldMapper Cache");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->GetLogName(), "FormatterEngine");
    EXPECT_EQ(records.begin()->GetMessage().GetIndex(), 98);
    EXPECT_EQ(records.begin()->GetFlag(), 64u);
}

TEST(CriticalSectionGuard, EntersOnlyAfterMain) {
    CriticalSectionLock lock;
    g_enteredMain = false;
    {
        CriticalSectionGuard guard(lock);
        EXPECT_FALSE(guard.Entered());
    }
    g_enteredMain = true;
    {
        CriticalSectionGuard guard(lock);
        EXPECT_TRUE(guard.Entered());
        CriticalSectionGuard again(lock);  // re-entrant
        EXPECT_TRUE(again.Entered());
        guard.Release();
        EXPECT_FALSE(guard.Entered());
    }
    g_enteredMain = false;
}

TEST(EngineCatalogue, TextsAreFound) {
    ASSERT_TRUE(UserMessageCatalogue::AddCatalogue("ZRFormatEngineUserMessages.ctg"));
    ASSERT_TRUE(UserMessageCatalogue::AddCatalogue("ZRFormatterEngineUserMessages.ctg"));
    std::string text;
    EXPECT_TRUE(UserMessageCatalogue::GetText("Formatter Engine Message Set", 41, text));
    EXPECT_FALSE(text.empty());
    UserMessage message(g_engineMessageSet, 0, 1084, EngineCatalogueIndex(1084));
    message.AddParameter(UserMessageParameterForInt32(120));
    EXPECT_NE(message.GetText().find("120"), std::string::npos) << message.GetText();
}
