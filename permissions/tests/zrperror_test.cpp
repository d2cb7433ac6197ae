// The permission manager's error object and its user messages.
#include "xrperms/zrperror.h"

#include <gtest/gtest.h>

#include <string>

#include "pvx26tools/zrerror.h"
#include "testing/capturedmessages.h"
#include "utik21/logobject.h"
#include "utik21/usermessage.h"

using qorv::testing::Messages;

// A fresh object can be asked at once: it reports the API type, number -5000 and an empty,
// non-null text.
TEST(ZRPError, ANewObjectHoldsNoError) {
    ZRPError e;
    EXPECT_EQ(ZRPErrorApi, e.GetErrorType());
    EXPECT_EQ(-5000, e.GetErrorNo());
    EXPECT_STREQ("", e.GetErrorMessage());
}

// The type and number read back are those of the last call, whichever SetErrorNo overload made it:
// here -5504, then -5013, then -5504 again.
TEST(ZRPError, EachTypeKeepsItsOwnNumber) {
    ZRPError e;
    e.SetErrorNo(ZRPErrorDb, -5504);
    EXPECT_EQ(-5504, e.GetErrorNo());
    e.SetErrorNo(nullptr, 12, ZRPErrorApi, -5013);
    EXPECT_EQ(ZRPErrorApi, e.GetErrorType());
    EXPECT_EQ(-5013, e.GetErrorNo());
    e.SetErrorNo(ZRPErrorDb, -5504);
    EXPECT_EQ(ZRPErrorDb, e.GetErrorType());
    EXPECT_EQ(-5504, e.GetErrorNo());
    ZRPError copy;
    // This is assignment onto an existing object, not copy construction; both the type and the
    // number must come across.
    copy = e;
    EXPECT_EQ(ZRPErrorDb, copy.GetErrorType());
    EXPECT_EQ(-5504, copy.GetErrorNo());
}

TEST(ZRPError, NumbersWithoutAMessageLogNothing) {
    ZRPError e;
    Messages m;
    // The silent numbers include the neighbours of the ranges that do have messages: -5023 follows
    // -5022, and -5521 follows -5520.
    for (int number : {-5000, -5500, -4999, -5023, -5521}) e.SetUserMessage(number);
    EXPECT_TRUE(m.Empty());
}

TEST(ZRPError, AMessageCarriesItsCodeIndexSourceAndFlag) {
    ZRPError e;
    struct Case {
        int number;
        int index;
    };
    // The index follows from the number in two runs: -5001 to -5022 give 1 to 22, and -5501 to
    // -5520 give 24 to 43, so -5504 gives 5504 - 5477 = 27.
    for (const Case& c : {Case{-5504, 27}, Case{-5022, 22}, Case{-5001, 1}, Case{-5520, 43}, Case{-5501, 24}}) {
        // A new capture for each case keeps the count at 1 and makes record 0 the message of this
        // case.
        Messages m;
        e.SetUserMessage(c.number);
        ASSERT_EQ(1u, m.Count()) << c.number;
        const QORV::UTIK::LogMessage* r = m.Records()[0];
        EXPECT_EQ(c.number, r->GetCode());
        EXPECT_EQ(c.index, r->GetMessage().GetIndex());
        EXPECT_EQ("zrerr", r->GetSource());
        EXPECT_EQ(256u, r->GetFlag());
        EXPECT_EQ("ZRPError", r->GetLogName());
        EXPECT_EQ("ZRPermissionsDefinitionApiUserMessages", r->GetMessage().GetSetTitle());
        EXPECT_EQ(0u, r->GetMessage().GetParameterCount());
    }
}

TEST(ZRPError, TheMessageTextIsTheCataloguesText) {
    ZRPError e;
    e.SetErrorNo(ZRPErrorApi, -5013);
    std::string expected;
    ASSERT_TRUE(QORV::UTIK::UserMessageCatalogue::GetText("ZRPermissionsDefinitionApiUserMessages", 13, expected));
    Messages m;
    EXPECT_EQ(expected, e.GetErrorMessage());
    e.SetErrorNo(ZRPErrorDb, -5519);
    ASSERT_TRUE(QORV::UTIK::UserMessageCatalogue::GetText("ZRPermissionsDefinitionApiUserMessages", 42, expected));
    EXPECT_EQ(expected, e.GetErrorMessage());
}

TEST(ZRPError, EveryNumberHasACatalogueText) {
    ZRPError e;
    for (int index = 1; index <= 43; ++index) {
        std::string text;
        // Index 23 is the gap between the two runs. By the second run's rule it would belong to
        // -5500, a number that logs nothing.
        EXPECT_EQ(index != 23, QORV::UTIK::UserMessageCatalogue::GetText("ZRPermissionsDefinitionApiUserMessages",
                                                                          index, text))
            << index;
    }
}

TEST(ZRPError, TheErrorStateIsSetOnlyWhenTheFlagCountsAsAnError) {
    ZRPError e;
    Messages m;
    ZRClearError();
    QORV::UTIK::LogObject::SetFlagSeverityClass(256, QORV::UTIK::SEVERITY_WARNING);
    e.SetUserMessage(-5504);
    // The severity class outlives this object, so it is reset before the checks. The same number
    // then sets the error state under the default class.
    QORV::UTIK::LogObject::ResetFlagSeverityClasses();
    EXPECT_EQ(0, ZRGetErrorNo());
    e.SetUserMessage(-5504);
    EXPECT_EQ(-5504, ZRGetErrorNo());
    ZRClearError();
}
