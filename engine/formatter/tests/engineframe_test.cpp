// The report procedure: catalogue indexes, parameters, logging before and after main, error state.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <thread>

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

namespace {
// Now as a record writes its time (UTC to the millisecond), which orders as the times do.
std::string NowText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return text;
}
}  // namespace

// The error state and the captured record write their texts when first read: each must read as the
// text written at once, also once the thread has reported again (the report's message is reused) and
// the parameters' own bytes have changed.
TEST_F(ReportTest, TextsReadLateReadAsTextsReadAtOnce) {
    ASSERT_TRUE(UserMessageCatalogue::AddCatalogue("ZRFormatEngineUserMessages.ctg"));
    ASSERT_TRUE(UserMessageCatalogue::AddCatalogue("ZRFormatterEngineUserMessages.ctg"));
    LogObject quiet{"QuietLog", 0x7FC};
    struct Case {
        int number;
        const char* first;
        int32_t second;
    } cases[] = {{-2, "REPEATED_ITEM", 0},   {1002, "FMT", 0},  {1003, "7", 7},
                 {1084, "", 120},             {1045, "keep the fields", 0},
                 {5999, "no catalogue text", 3}};  // the "<set> #<index>: ..." text
    struct Read {
        std::string error, record, line;
    };
    auto report = [&](const Case& c, char* first) {
        std::strcpy(first, c.first);
        ReportEngineMessage(c.number, EngineCatalogueIndex(c.number), {static_cast<const char*>(first), c.second},
                            &testLog, ZR_ENGINE_LOG_FLAG, "frame", 9);
    };
    auto read = [&]() {
        const LogMessage& record = *std::prev(records.end());
        const std::string line = record.FormatLine();
        // The time and thread are taken when the record is made; the line from the log name on is compared.
        return Read{_ZRGetErrorMessage(), record.GetText(), line.substr(line.find(" TestEngineLog"))};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        char first[32];
        report(c, first);
        const Read atOnce = read();
        EXPECT_FALSE(atOnce.error.empty());
        EXPECT_EQ(atOnce.error, atOnce.record);
        records.Clear();
        _ZRClearError();

        const std::string before = NowText();
        report(c, first);
        const std::string after = NowText();
        // Past the millisecond the record was made in, so a time written at the read would show.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The parameter's bytes change, then the thread reports again without an error: the reused
        // message and a new record do not reach the first texts.
        std::strcpy(first, "changed");
        ReportEngineMessage(1089, EngineCatalogueIndex(1089), {"other", 1}, &quiet, 8, "frame", 10);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(_ZRGetErrorMessage(), atOnce.error);
        EXPECT_EQ(records.begin()->GetText(), atOnce.record);
        const std::string line = records.begin()->FormatLine();
        EXPECT_EQ(line.substr(line.find(" TestEngineLog")), atOnce.line);
        const std::string time = records.begin()->GetTime();
        EXPECT_LE(before, time);
        EXPECT_LE(time, after);
        records.Clear();
        _ZRClearError();
    }
}
