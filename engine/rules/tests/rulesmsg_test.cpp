// The rules engine's message convention: catalogue indexes and texts.
#include "rulesmsg.h"

#include <gtest/gtest.h>

#include "pvx26tools/zrerror.h"
#include "rulestestsupport.h"
#include "utik21/processinit.h"
#include "utik21/usermessage.h"

using namespace rulestest;

namespace {

// Samples both code ranges. Codes -1001 and -1015 land on |code| - 1000, while the -2001 block
// continues at |code| - 1973, so -2057 gives 2057 - 1973 = 84.
TEST(RulesMessages, CatalogueIndexes) {
    struct Case {
        int code;
        int index;
    } cases[] = {{-1001, 1}, {-1015, 15}, {-2001, 28}, {-2057, 84}, {-2086, 113}, {-2087, 114}};
    for (const Case& c : cases) EXPECT_EQ(RulesCatalogueIndex(c.code), c.index) << c.code;
}

TEST(RulesMessages, ReportedMessagesCarryCodeParametersAndText) {
    // Without the catalogue the title and text checks below mean nothing, so a failed load ends
    // the test here.
    ASSERT_TRUE(QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesEngineAPIUserMessages.ctg"));
    // Declared before the capture and the scope, so it is destroyed after both of them.
    QORV::UTIK::MessageListLog list;
    QORV::UTIK::LogMessageCapture capture(list);
    QORV::UTIK::ScopeLogger scope(capture);
    ZR_RULES_REPORT(-2071, "test", "AMOUNT", "LIMIT");
    ASSERT_EQ(list.size(), 1u);
    const QORV::UTIK::LogMessage& record = *list.begin();
    EXPECT_EQ(record.GetCode(), -2071);
    EXPECT_EQ(record.GetLogName(), "ZRREngLog");
    EXPECT_EQ(record.GetFlag(), 64u);
    EXPECT_EQ(record.GetMessage().GetSetTitle(), "Rule Engine Message Set");
    // 2071 - 1973 = 98.
    EXPECT_EQ(record.GetMessage().GetIndex(), 98);
    // The parameters fill the text in the order they were passed: AMOUNT first, LIMIT second.
    EXPECT_EQ(record.GetText(), "Field-to-field = failed for fields AMOUNT and LIMIT");
    list.Clear();
}

// Every code of the rules engine has its own catalogue text at |code| - 1973, filled with exactly
// the parameters the code carries.
TEST(RulesMessages, EveryCodeHasItsCatalogueText) {
    ASSERT_TRUE(QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesEngineAPIUserMessages.ctg"));
    struct Case {
        int code;
        int parameters;
    } cases[] = {{-2001, 0}, {-2002, 0}, {-2024, 0}, {-2025, 2}, {-2028, 0}, {-2030, 0}, {-2031, 0},
                 {-2033, 0}, {-2034, 0}, {-2037, 0}, {-2038, 0}, {-2039, 0}, {-2043, 0}, {-2045, 0},
                 {-2047, 0}, {-2051, 0}, {-2052, 0}, {-2053, 0}, {-2054, 0}, {-2056, 0}, {-2057, 0},
                 {-2058, 0}, {-2059, 0}, {-2061, 0}, {-2062, 0}, {-2063, 0}, {-2064, 0}, {-2065, 1},
                 {-2066, 0}, {-2067, 0}, {-2068, 0}, {-2069, 1}, {-2070, 1}, {-2071, 2}, {-2072, 2},
                 {-2073, 2}, {-2074, 2}, {-2075, 2}, {-2076, 2}, {-2077, 1}, {-2078, 1}, {-2079, 1},
                 {-2080, 1}, {-2081, 1}, {-2082, 1}, {-2083, 1}, {-2084, 1}, {-2085, 1}, {-2086, 1},
                 {-2087, 1}};
    for (const Case& c : cases) {
        // A new capture for each code, so that exactly one record is expected below and it belongs
        // to this code.
        CodeCapture capture;
        // The number of macro arguments is fixed where the macro is written, so each parameter
        // count needs its own call.
        if (c.parameters == 0)
            ZR_RULES_REPORT(c.code, "test");
        else if (c.parameters == 1)
            ZR_RULES_REPORT(c.code, "test", "P1");
        else
            ZR_RULES_REPORT(c.code, "test", "P1", "P2");
        auto records = capture.RulesRecords();
        ASSERT_EQ(records.size(), 1u) << c.code;
        const std::string& text = records[0]->GetText();
        EXPECT_EQ(records[0]->GetMessage().GetIndex(), -c.code - 1973) << c.code;
        EXPECT_EQ(text.find("Rule Engine Message Set #"), std::string::npos) << c.code << ": " << text;
        // A percent sign left in the text would be a placeholder that no parameter filled.
        EXPECT_EQ(text.find('%'), std::string::npos) << c.code << ": " << text;
        // Checked in both directions: a text that drops a parameter fails, and so does one that
        // shows a parameter its code does not carry.
        EXPECT_EQ(text.find("P1") != std::string::npos, c.parameters >= 1) << c.code << ": " << text;
        EXPECT_EQ(text.find("P2") != std::string::npos, c.parameters == 2) << c.code << ": " << text;
    }
}

// The test depends on g_enteredMain still being false while it runs; the first assertion stops it
// if that changes.
TEST(RulesMessages, FailureIsStoredInTheErrorStateEvenBeforeMain) {
    ASSERT_FALSE(QORV::UTIK::g_enteredMain);
    QORV::UTIK::MessageListLog list;
    QORV::UTIK::LogMessageCapture capture(list);
    QORV::UTIK::ScopeLogger scope(capture);
    // Cleared first, so that the number read below can come from this report and not from an
    // earlier test.
    _ZRClearError();
    ZR_RULES_REPORT(-2071, "test", "AMOUNT", "LIMIT");
    EXPECT_EQ(_ZRGetErrorNo(), -2071);
    // Cleared again so that later tests do not start with -2071 as their error state.
    _ZRClearError();
    list.Clear();
}

}  // namespace
