// Operand texts of the argument parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pvx26tools/zrerror.h"
#include "testing/capturedmessages.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmargparser.h"

namespace {

ZRRFldFunc function(int32_t funcId, const char* operation, int32_t operId = 0, const char* related = "",
                    const char* params = "") {
    ZRRFldFunc f;
    InitFldFunc(&f);
    f.funcId = funcId;
    f.operId = operId;
    std::strncpy(f.operation, operation, sizeof f.operation - 1);
    std::strncpy(f.relFldName, related, sizeof f.relFldName - 1);
    std::strncpy(f.funcParams, params, sizeof f.funcParams - 1);
    return f;
}

TEST(ArgParser, InitFldFuncGivesTheEmptyState) {
    ZRRFldFunc f;
    std::memset(&f, 0x5A, sizeof f);
    InitFldFunc(&f);
    EXPECT_EQ(-2, int32_t{f.startInst});
    EXPECT_EQ(0, int32_t{f.operId});
    EXPECT_EQ(0, int32_t{f.funcId});
    EXPECT_EQ(0, int32_t{f.present});
    EXPECT_EQ('\0', f.operation[0]);
    EXPECT_EQ('\0', f.funcParams[0]);
    EXPECT_EQ('\0', f.compareValue[0]);
    EXPECT_EQ('\0', f.relFldName[0]);
}

TEST(ArgParser, OperandTextsByInstanceAndFunction) {
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
    const std::string longParams(500, '1');
    struct Case {
        const char* what;
        const char* field;
        int32_t instance;
        ZRRFldFunc func;
        const char* value;
        int16_t result;
        const char* text;  // null: the output is untouched
        int32_t code;
    } cases[] = {
        {"instance", "Amount", 3, function(0, ""), "", 1, "Amount[3]", 0},
        {"every instance", "Amount", -2, function(0, ""), "", 1, "Amount[*]", 0},
        {"every instance, equal to", "Amount", -2, function(26, "EQUAL_TO"), "", 1, "Amount[*]", 0},
        {"maximum", "Amount", -2, function(10, "MAX_INT"), "", 1, "MAX_INT(Amount[*])", 0},
        {"substring of every instance", "Amount", -2, function(25, "SUBSTRING"), "", 0, nullptr,
         zrr::E_INVALID_FUNCTION_GROUP},
        {"no related field", "Amount", -1, function(0, ""), "", 1, "Amount", 0},
        {"text comparison", "Amount", -1, function(26, "STRING=", 8, "Item"), "abc", 1,
         "Amount[Item[*] STRING= 'abc']", 0},
        {"number comparison", "Amount", -1, function(26, "INT>", 3, "Item"), "5", 1, "Amount[Item[*] INT> 5]", 0},
        {"maximum of the related field", "Amount", -1, function(10, "MAX_INT", 0, "Item"), "", 1,
         "Amount[MAX_INT(Item[*])]", 0},
        {"aggregate of the related field", "Amount", -1, function(19, "AVG_INT", 0, "Item"), "", 0, nullptr,
         zrr::E_SIBLING_FUNCTION},
        {"substring", "Amount", -1, function(25, "SUBSTRING", 0, "", "1,3  "), "", 1, "SUBSTRING(Amount,1,3)", 0},
        {"substring of an instance", "Amount", 2, function(25, "SUBSTRING", 0, "", "1,3"), "", 1,
         "SUBSTRING(Amount[2],1,3)", 0},
        {"no field", "", 0, function(0, ""), "", 1, "untouched", 0},
        {"instance below -2", "Amount", -3, function(0, ""), "", 0, nullptr, zrr::E_INVALID_INSTANCE},
        {"too long", "Amount", -1, function(25, "SUBSTRING", 0, "", longParams.c_str()), "", 0, nullptr,
         zrr::E_INVALID_ARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZRClearError();
        qorv::testing::Messages messages;
        // Exactly 121 bytes, so a write past them is seen.
        std::unique_ptr<char[]> output(new char[121]);
        std::strcpy(output.get(), "untouched");
        EXPECT_EQ(c.result, ZRRMArgParser::CreateFullFieldName(c.field, c.instance, &c.func, c.value, output.get()));
        EXPECT_STREQ(c.text == nullptr ? "untouched" : c.text, output.get());
        if (c.code == 0) {
            EXPECT_TRUE(messages.Empty());
        } else {
            EXPECT_EQ(c.code, ZRGetErrorNo());
            ASSERT_NE(nullptr, messages.FirstRecord(c.code));
            EXPECT_EQ("zrrmargparser", messages.FirstRecord(c.code)->GetSource());
        }
    }
}

}  // namespace
