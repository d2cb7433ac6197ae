// The rules manager's error record: texts, kinds, the formatter and its bounds.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "utik21/usermessage.h"
#include "xrperms/zrperror.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmerror.h"

namespace {

// Formats into a heap buffer of exactly 1,024 bytes, cut where the Set calls cut it, so AddressSanitizer
// sees any write past the buffer.
std::string formatted(const char* format, ...) {
    ZRRMError error;
    std::unique_ptr<char[]> buffer(new char[ZRRMError::kMaxMessage]);
    va_list args;
    va_start(args, format);
    error.CreateErrorMsg(buffer.get(), buffer.get() + ZRRMError::kCutAt, const_cast<char*>(format), &args);
    va_end(args);
    return buffer.get();
}

std::string formattedWithoutArguments(const char* format) {
    ZRRMError error;
    std::unique_ptr<char[]> buffer(new char[ZRRMError::kMaxMessage]);
    error.CreateErrorMsg(buffer.get(), buffer.get() + ZRRMError::kCutAt, const_cast<char*>(format), nullptr);
    return buffer.get();
}

TEST(RulesManagerError, MessagesWithNamesAndNumbers) {
    ZRRMError error;
    error.SetErrorMsg(ZRRMErrorDb, zrr::E_APP_EXISTS, "G1");
    EXPECT_EQ(zrr::E_APP_EXISTS, error.GetErrorNo());
    EXPECT_STREQ("Error application group 'G1' already exists", error.GetErrorMessage());

    error.SetErrorMsg(ZRRMErrorDb, zrr::E_ACTION_MISSING, "G", "T", "S", 4);
    EXPECT_EQ(zrr::E_ACTION_MISSING, error.GetErrorNo());
    EXPECT_STREQ("Error action 'G' / 'T' / 'S' ID= 4 does not exist", error.GetErrorMessage());
}

TEST(RulesManagerError, TextsByCode) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {-2501, "DB error"},
        {-2562, "DB error get max boolean operator"},
        {-2569, "DB error field add/update"},
        {-2570, "Rules - unknown error"},
        {-2599, "Rules - unknown error"},
        {-2600, "Invalid application group parameters"},
        {-2623, "Feature not implemented"},
        {-2724, "Comparing all instances of two fields is invalid"},
        {-2725, "Rules - unknown error"},
        {-2726, "Rules - unknown error"},
        {-2500, "Rules - unknown error"},
        {0, "Rules - unknown error"},
        {5, "Rules - unknown error"},
    };
    for (const auto& c : cases) {
        ZRRMError error;
        error.SetErrorMsg(ZRRMErrorDb, c.code);
        EXPECT_EQ(c.code, error.GetErrorNo()) << c.code;
        EXPECT_STREQ(c.text, error.GetErrorMessage()) << c.code;
    }
}

// The built-in texts are the catalogue's texts of the same codes.
TEST(RulesManagerError, BuiltInTextsMatchTheCatalogue) {
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
    std::vector<int> codes;
    for (int code = -2501; code >= -2569; --code) codes.push_back(code);
    for (int code = -2600; code >= -2724; --code) codes.push_back(code);
    for (int code : codes) {
        ZRRMError error;
        error.SetErrorNo(ZRRMErrorDb, code, ZRRLibraryRules);
        std::string text;
        ASSERT_TRUE(
            QORV::UTIK::UserMessageCatalogue::GetText("Rmgr Message Set", zrr::MessageIndex(code), text))
            << code;
        // A text that ends where the parse-error text would follow takes the
        // posted expression as one more parameter.
        const std::string builtIn = error.GetFmtString();
        if (text != builtIn) {
            EXPECT_EQ(text, builtIn + " %s") << code;
        }
    }
}

TEST(RulesManagerError, KindsChooseTheNumber) {
    ZRRMError error;
    error.SetErrorNo(ZRRMErrorApi, zrr::E_APP_EXISTS, ZRRLibraryRules);
    EXPECT_EQ(zrr::E_APP_EXISTS, error.GetErrorNo());
    EXPECT_STREQ("", error.GetErrorMessage());  // no message formatted

    // A permission kind is kept as 1 for 1 and 2 for any other value.
    error.SetErrorNo(ZRPErrorDb, -2602, ZRRLibraryRules);
    EXPECT_EQ(-2602, error.GetErrorNo());
    error.SetErrorNo(static_cast<ZRPErrorTypes>(7), -2603, ZRRLibraryRules);
    EXPECT_EQ(-2603, error.GetErrorNo());
    // The first number still holds -2602: kind 1 reads it again.
    error.SetErrorNo(ZRRMErrorDb, -2604, ZRRLibraryRules);
    error.SetErrorNo(static_cast<ZRPErrorTypes>(3), -2605, ZRRLibraryRules);
    EXPECT_EQ(-2605, error.GetErrorNo());
}

TEST(RulesManagerError, PermissionTextOutlivesItsErrorObject) {
    std::string expected;
    {
        ZRPError reference;
        reference.SetErrorNo(ZRPErrorApi, ZRP_DB_USER_UNKNOWN);
        expected = reference.GetErrorMessage();
    }
    ASSERT_FALSE(expected.empty());

    ZRRMError error;
    error.SetErrorMsg(ZRPErrorApi, ZRP_DB_USER_UNKNOWN);
    EXPECT_EQ(ZRP_DB_USER_UNKNOWN, error.GetErrorNo());
    // The permission library's own text is replaced by its next call on this thread.
    ZRPError other;
    other.SetErrorNo(ZRPErrorApi, ZRP_API_NEXT_ID);
    ASSERT_STRNE(expected.c_str(), other.GetErrorMessage());
    EXPECT_EQ(expected, error.GetErrorMessage());
    EXPECT_EQ(expected, error.GetFmtString());
}

TEST(RulesManagerError, FormatterItems) {
    EXPECT_EQ("ab", formatted("a%qb"));
    EXPECT_EQ("x???s", formattedWithoutArguments("x%s"));
    EXPECT_EQ("a???d???b", formattedWithoutArguments("a%d%b"));
    EXPECT_EQ("end", formatted("end%"));
    EXPECT_EQ("-5 -5", formatted("%d %u", -5, -5));
    const unsigned char bytes[] = {0x41, 0x80};
    EXPECT_EQ(std::string("'A\x80' (HEX: 0x41ffffff80)"), formatted("%b", bytes, 2));
    EXPECT_EQ("'' (HEX: 0x)", formatted("%b", bytes, 0));
}

TEST(RulesManagerError, ParseErrorText) {
    ZRRMError error;
    error.SetErrorMsg(ZRRMErrorDb, zrr::E_NOT_IMPLEMENTED);
    error.SetParseErrorString("near x");
    EXPECT_STREQ("Feature not implemented near x", error.GetErrorMessage());
    // Kind 2, library 4: the text is the parse-error text.
    EXPECT_STREQ("Feature not implemented near x", error.GetFmtString());
    error.SetParseErrorString("and y");
    EXPECT_STREQ("Feature not implemented near x and y", error.GetErrorMessage());

    error.ClearError();
    EXPECT_EQ(0, error.GetErrorNo());
    EXPECT_STREQ("Feature not implemented near x and y", error.GetErrorMessage());
    EXPECT_EQ(1024, error.GetMaxErrorMsgLength());
}

TEST(RulesManagerError, UntouchedObject) {
    ZRRMError error;
    EXPECT_EQ(0, error.GetErrorNo());
    EXPECT_STREQ("Rules - unknown error", error.GetFmtString());
    EXPECT_STREQ("", error.GetErrorMessage());
}

TEST(RulesManagerError, LongItemsAreCutWithinTheBuffer) {
    const std::string longText(2000, 'a');
    const std::string text = formatted("%s tail", longText.c_str());
    ASSERT_LT(text.size(), 1024u);
    EXPECT_EQ(std::string(1, '\'') + std::string(ZRRMError::kCutAt - 1, 'a') + "...'", text);

    const std::vector<char> bytes(600, 'b');
    const std::string dump = formatted("%b", bytes.data(), 600);
    ASSERT_LT(dump.size(), 1024u);
    const std::string quoted = std::string(1, '\'') + std::string(600, 'b') + "' (HEX: 0x";
    EXPECT_EQ(quoted, dump.substr(0, quoted.size()));
    // The dump is cut where the buffer ends, and still closed.
    EXPECT_EQ("...)", dump.substr(dump.size() - 4));
    EXPECT_GE(dump.size(), 1023u - 8);

    // The same cut in the object's own message.
    ZRRMError error;
    error.SetErrorMsg(ZRRMErrorDb, zrr::E_APP_EXISTS, longText.c_str());
    const std::string message = error.GetErrorMessage();
    ASSERT_LT(message.size(), 1024u);
    EXPECT_EQ("Error application group '" + std::string(ZRRMError::kCutAt - 25, 'a') + "...'", message);
}

TEST(RulesManagerError, MessageOverAShortParseErrorText) {
    ZRRMError error;
    error.SetParseErrorString("%s");  // " %s": three characters
    ASSERT_STREQ(" %s", error.GetErrorMessage());
    const std::string name(200, 'n');
    error.SetErrorMsg(const_cast<char*>("file"), 1, ZRRMErrorApi, -2714, ZRRLibraryParser, name.c_str());
    EXPECT_EQ(-2714, error.GetErrorNo());
    EXPECT_EQ(" '" + name + "'", std::string(error.GetErrorMessage()));
}

TEST(RulesManagerError, AssignedCopyOwnsItsParseErrorText) {
    auto source = std::make_unique<ZRRMError>();
    source->SetErrorMsg(ZRRMErrorDb, zrr::E_APP_EXISTS, "G1");
    source->SetParseErrorString("near x");
    ZRRMError copy;
    copy.SetParseErrorString("old");
    copy = *source;
    source.reset();
    EXPECT_STREQ("Error application group 'G1' already exists near x", copy.GetErrorMessage());
    EXPECT_EQ(0, copy.GetErrorNo());  // kind 2 reads the second number, which the message left 0
}

}  // namespace
