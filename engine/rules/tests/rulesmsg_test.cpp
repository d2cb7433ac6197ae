// The rules engine's message convention: catalogue indexes and texts.
#include "rulesmsg.h"

#include <gtest/gtest.h>

#include "rulestestsupport.h"
#include "pvx26tools/zrerror.h"
#include "utik21/processinit.h"
#include "utik21/usermessage.h"

using namespace rulestest;

namespace {

TEST(RulesMessages, CatalogueIndexes) {
    struct Case {
        int code;
        int index;
    } cases[] = {{-1001, 1}, {-1015, 15}, {-2001, 28}, {-2057, 84}, {-2086, 113}};
    for (const Case& c : cases) EXPECT_EQ(RulesCatalogueIndex(c.code), c.index) << c.code;
}

TEST(RulesMessages, ReportedMessagesCarryCodeParametersAndText) {
    ASSERT_TRUE(QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesEngineAPIUserMessages.ctg"));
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
    EXPECT_EQ(record.GetMessage().GetIndex(), 98);
    EXPECT_EQ(record.GetText(), "Field-to-field = failed for fields AMOUNT and LIMIT");
    list.Clear();
}

TEST(RulesMessages, FailureIsStoredInTheErrorStateEvenBeforeMain) {
    ASSERT_FALSE(QORV::UTIK::g_enteredMain);
    QORV::UTIK::MessageListLog list;
    QORV::UTIK::LogMessageCapture capture(list);
    QORV::UTIK::ScopeLogger scope(capture);
    _ZRClearError();
    ZR_RULES_REPORT(-2071, "test", "AMOUNT", "LIMIT");
    EXPECT_EQ(_ZRGetErrorNo(), -2071);
    _ZRClearError();
    list.Clear();
}

}  // namespace
