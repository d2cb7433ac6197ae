// Operand texts of the argument parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pvx26tools/zrerror.h"
#include "testing/capturedmessages.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmargparser.h"
#include "xrrules/zrrmruleparser.h"
#include "zrcommon/zrrulesops.h"

namespace {

// startInst keeps the -2 set by InitFldFunc, so a related field is written as Item[*]. The present
// flag also stays 0, and CreateFullFieldName still writes the function, so callers cannot rely on
// that flag to suppress it.
ZRRFldFunc function(int32_t funcId, const char* operation, int32_t operId = 0, const char* related = "",
                    const char* params = "") {
    ZRRFldFunc f;
    InitFldFunc(&f);
    f.funcId = funcId;
    f.operId = operId;
    // strncpy stops one byte short of the array, leaving the last byte as InitFldFunc set it.
    std::strncpy(f.operation, operation, sizeof f.operation - 1);
    std::strncpy(f.relFldName, related, sizeof f.relFldName - 1);
    std::strncpy(f.funcParams, params, sizeof f.funcParams - 1);
    return f;
}

TEST(ArgParser, InitFldFuncGivesTheEmptyState) {
    ZRRFldFunc f;
    // Filling the record with a non-zero pattern first means the checks pass only if InitFldFunc
    // sets these fields itself.
    std::memset(&f, 0x5A, sizeof f);
    InitFldFunc(&f);
    // -2 stands for every instance, the [*] form, so this empty state is not all zeros.
    EXPECT_EQ(-2, int32_t{f.startInst});
    EXPECT_EQ(0, int32_t{f.operId});
    EXPECT_EQ(0, int32_t{f.funcId});
    EXPECT_EQ(0, int32_t{f.present});
    EXPECT_EQ('\0', f.operation[0]);
    EXPECT_EQ('\0', f.funcParams[0]);
    EXPECT_EQ('\0', f.compareValue[0]);
    EXPECT_EQ('\0', f.relFldName[0]);
}

// Function 26 with operator 8, related field Item and value abc turns Amount into "Amount[Item[*]
// STRING= 'abc']". A call that fails must leave the output as it was and report its code.
TEST(ArgParser, OperandTextsByInstanceAndFunction) {
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
    const std::string longParams(500, '1');
    struct Case {
        const char* what;
        const char* field;
        // -1 writes the bare field name, -2 writes [*], and 0 or more writes the number in
        // brackets. Anything below -2 is refused.
        int32_t instance;
        ZRRFldFunc func;
        const char* value;
        // A result of 1 does not prove that text was written: an empty field name succeeds and
        // leaves the output alone.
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
        // A value the parser would not read back unquoted is quoted whatever the comparison.
        {"number comparison, control byte", "Amount", -1, function(26, "INT<", 4, "Item"), "a\x06", 1,
         "Amount[Item[*] INT< 'a\x06']", 0},
        {"number comparison, delete byte", "Amount", -1, function(26, "INT<", 4, "Item"), "\x7F", 1,
         "Amount[Item[*] INT< '\x7F']", 0},
        {"number comparison, blank", "Amount", -1, function(26, "INT=", 2, "Item"), "1 2", 1,
         "Amount[Item[*] INT= '1 2']", 0},
        {"number comparison, leading quote", "Amount", -1, function(26, "INT=", 2, "Item"), "'5", 1,
         "Amount[Item[*] INT= \"'5\"]", 0},
        {"text comparison, single quote", "Amount", -1, function(26, "STRING=", 8, "Item"), "it's", 1,
         "Amount[Item[*] STRING= \"it's\"]", 0},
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
         zrr::E_OPERAND_TOO_LONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error number outlives a call, so without clearing it a code left by an earlier case
        // could satisfy the check below.
        ZRClearError();
        qorv::testing::Messages messages;
        // Exactly 121 bytes, so a write past them is seen.
        std::unique_ptr<char[]> output(new char[121]);
        // The marker text reveals any partial write by a call that then fails, such as the one
        // whose parameters are too long for the buffer.
        std::strcpy(output.get(), "untouched");
        EXPECT_EQ(c.result, ZRRMArgParser::CreateFullFieldName(c.field, c.instance, &c.func, c.value, output.get()));
        EXPECT_STREQ(c.text == nullptr ? "untouched" : c.text, output.get());
        if (c.code == 0) {
            EXPECT_TRUE(messages.Empty());
        } else {
            EXPECT_EQ(c.code, ZRGetErrorNo());
            // This has to be an ASSERT, since the next line dereferences the record.
            ASSERT_NE(nullptr, messages.FirstRecord(c.code));
            EXPECT_EQ("zrrmargparser", messages.FirstRecord(c.code)->GetSource());
        }
    }
}

}  // namespace

namespace {

// An argument's operands as the rule parser prepares them: operand 1, its implicit function, for a
// field-to-field operator operand 2 and its own, then sibling conditions and function names.
struct Prepared {
    explicit Prepared(const char* left, int32_t operId = 2, const char* right = "5")
        : parser(0, 0, 0, nullptr, QORV::UTIK::I18NEncoding()) {
        const int32_t dataType = zrrules::OperatorDataType(operId);
        const int32_t comparison = zrrules::OperatorComparison(operId);
        // result holds the outcome of the latest checked step, and a 0 makes the remaining steps
        // be skipped.
        result = operands.ParseOperand(left, 1, 0);
        // The text of the other side is passed along because it becomes the compare value of the
        // implied function. Operand 2 below therefore gets the left text.
        if (result) operands.AddImplicitFunction(dataType, comparison, right, 1);
        // Only a field-to-field operator has a field on its right. For the others the right side
        // is a plain value such as 5 and must not be parsed as an operand.
        if (result && zrrules::IsFieldToFieldGroup(zrrules::OperatorTypeGroup(operId))) {
            result = operands.ParseOperand(right, 2, 0);
            if (result) operands.AddImplicitFunction(dataType, comparison, left, 2);
        }
        // ParseOperand leaves function ids at 0 and a sibling condition as raw text, so this step
        // has to run before the groups are checked or the operand is written out.
        if (result) result = parser.CompleteOperands(operands);
    }
    // Kept apart from the constructor so that a test can first assert that preparation worked and
    // then capture only the messages of the check.
    int check(int32_t operId) {
        return operands.CheckGroups(zrrules::OperatorValueType(operId), zrrules::OperatorComparison(operId));
    }
    ZRRMRuleParser parser;
    ZRRMArgParser operands;
    int result = 0;
};

// Joining the fields into one string lets a case state the whole record at once. A record not in
// use gives a fixed text, so its other fields play no part in the comparison.
std::string row(const ZRRFldFunc& f) {
    if (!f.present) return "not in use";
    return std::string(f.operation) + " func " + std::to_string(f.funcId) + " oper " + std::to_string(f.operId) +
           " rel '" + f.relFldName + "' start " + std::to_string(f.startInst) + " params '" + f.funcParams +
           "' value '" + f.compareValue + "'";
}

class OperandTest : public ::testing::Test {
  protected:
    void SetUp() override { QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg"); }
};

// SUBSTRING(NAME[1],0,3) splits into field NAME, instance 1 and parameters "0,3". EQUAL_TO is not
// taken as a function here, so that whole text, brackets included, becomes the field name with
// instance -1.
TEST_F(OperandTest, OperandFormsGiveFieldInstanceAndFunction) {
    struct Case {
        const char* text;
        const char* field;
        int32_t instance;
        // The function id is still 0 at this stage, since parsing records only the name.
        const char* row;
        // A condition inside the brackets is handed back unparsed and the function stays unused,
        // whereas MAX_INT(QTY[*]) in the same place is recognised at once.
        const char* subArgument;
    } cases[] = {
        {"ITEM", "ITEM", -1, "not in use", ""},
        {"ITEM[0]", "ITEM", 0, "not in use", ""},
        {"ITEM[12]", "ITEM", 12, "not in use", ""},
        {"ITEM[*]", "ITEM", -2, "not in use", ""},
        {"EQUAL_TO(ITEM[*])", "EQUAL_TO(ITEM[*])", -1, "not in use", ""},
        {"MAX_INT(ITEM[*])", "ITEM", -2, "MAX_INT func 0 oper 0 rel '' start -2 params '' value ''", ""},
        {"SUBSTRING(NAME,0,3)", "NAME", -1, "SUBSTRING func 0 oper 0 rel '' start -2 params '0,3' value ''", ""},
        {"SUBSTRING(NAME[1],0,3)", "NAME", 1, "SUBSTRING func 0 oper 0 rel '' start -2 params '0,3' value ''", ""},
        {"PRICE[MAX_INT(QTY[*])]", "PRICE", -1, "MAX_INT func 0 oper 0 rel 'QTY' start -2 params '' value ''", ""},
        {"PRICE[CODE[*] STRING= 'X']", "PRICE", -1, "not in use", "CODE[*] STRING= 'X'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qorv::testing::Messages messages;
        ZRRMArgParser operands;
        ASSERT_EQ(1, operands.ParseOperand(c.text, 1, 0));
        EXPECT_TRUE(messages.Empty());
        EXPECT_STREQ(c.field, operands.GetFieldName(1));
        EXPECT_EQ(c.instance, operands.GetInstance(1));
        EXPECT_EQ(c.row, row(operands.GetFunction(1)));
        EXPECT_STREQ(c.subArgument, operands.GetSubArgument(1));
    }
    // Near misses of the accepted forms: [0] is valid but [00] is not, and MAX_INT needs [*], so
    // neither a bare field nor [3] will do.
    const struct {
        const char* text;
        int32_t code;
    } failures[] = {
        {"ITEM[]", zrr::E_INVALID_INSTANCE},          {"ITEM[00]", zrr::E_INVALID_INSTANCE},
        {"ITEM[-1]", zrr::E_INVALID_INSTANCE},        {"ITEM[X]", zrr::E_INVALID_INSTANCE},
        {"MAX_INT(ITEM)", zrr::E_INVALID_INSTANCE},   {"MAX_INT(ITEM[3])", zrr::E_INVALID_INSTANCE},
        {"ITEM[CODE[X]]", zrr::E_INVALID_INSTANCE},   {"MAX_INT()", zrr::E_FUNCTION_MISSING_FIELD},
        {"", zrr::E_ARG_PARSE},                       {"[1]", zrr::E_ARG_PARSE},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.text);
        qorv::testing::Messages messages;
        ZRRMArgParser operands;
        EXPECT_EQ(0, operands.ParseOperand(f.text, 1, 0));
        EXPECT_EQ(std::vector<int>{f.code}, messages.Codes());
    }
}

// Operator 3 is INT>, and ITEM[*] then takes function 1, MIN_INT: if the smallest occurrence
// exceeds the value, they all do. On the right side of operator 19 it is function 10, MAX_INT,
// because the left has to exceed the largest.
TEST_F(OperandTest, AllOccurrencesTakeTheAggregateTheirComparisonImplies) {
    const struct {
        int32_t operId;
        int which;
        int32_t funcId;  // 0: none
    } cases[] = {{3, 1, 1}, {6, 1, 10}, {2, 1, 26}, {107, 1, 4}, {19, 2, 10}, {19, 1, 1}, {7, 1, 0}, {1, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.operId) + " operand " + std::to_string(c.which));
        ZRRMArgParser operands;
        ASSERT_EQ(1, operands.ParseOperand("ITEM[*]", c.which, 0));
        // The call returns 1 even when the comparison implies no function. Such an operand is
        // refused later by CheckGroups, as operator 7 is in the next test.
        EXPECT_EQ(1, operands.AddImplicitFunction(zrrules::OperatorDataType(c.operId),
                                                  zrrules::OperatorComparison(c.operId), "OTHER", c.which));
        const ZRRFldFunc& f = operands.GetFunction(c.which);
        if (c.funcId == 0) {
            EXPECT_EQ(0, int32_t{f.present});
        } else {
            EXPECT_STREQ(zrrules::FunctionName(c.funcId), f.operation);
            EXPECT_STREQ("OTHER", f.compareValue);
        }
    }
    // An operand with a function of its own keeps it.
    ZRRMArgParser operands;
    ASSERT_EQ(1, operands.ParseOperand("COUNT(ITEM[*])", 1, 0));
    // A greater comparison would give a bare ITEM[*] the minimum, so finding COUNT afterwards
    // shows that an explicit function is not replaced.
    operands.AddImplicitFunction(1, zrrules::kComparisonGreater, "5", 1);
    EXPECT_STREQ("COUNT", operands.GetFunction(1).operation);
}

TEST_F(OperandTest, SiblingOperatorsAndChecks) {
    {
        qorv::testing::Messages messages;
        ZRRMArgParser operands;
        ASSERT_EQ(1, operands.ParseOperand("MAX_INT(CODE[*])", 1, 1));
        // The sibling already has MAX_INT, and one function record cannot hold both that and a
        // comparison, so the operator is refused.
        EXPECT_EQ(0, operands.SetSubOperator(1, 8));
        EXPECT_EQ(std::vector<int>{zrr::E_SIBLING_OPERATION}, messages.Codes());
    }
    // Both operators are accepted here, but only 8 gets function 26; 9 is left with 0. Success
    // from SetSubOperator therefore does not mean that the comparison is usable, which is for
    // CheckGroups to decide.
    for (int32_t operId : {8, 9}) {
        ZRRMArgParser operands;
        ASSERT_EQ(1, operands.ParseOperand("CODE[*]", 1, 1));
        ASSERT_EQ(1, operands.SetSubOperator(1, operId));
        const ZRRFldFunc& f = operands.GetFunction(1);
        EXPECT_EQ(operId, int32_t{f.operId});
        EXPECT_STREQ(zrrules::OperatorKeyword(operId), f.operation);
        EXPECT_EQ(operId == 8 ? 26 : 0, int32_t{f.funcId});
        // The sibling's own name ends up as the related field of the function, with -2 for its
        // [*].
        EXPECT_STREQ("CODE", f.relFldName);
        EXPECT_EQ(-2, int32_t{f.startInst});
    }
    // Each row gets through preparation, so its code can only come from the group check.
    // COUNT(ITEM[*]) passes with the integer operator 3, while MAX_INT with the text operator 8 is
    // a type mismatch.
    const struct {
        const char* left;
        int32_t operId;
        const char* right;
        int32_t code;  // 0: passes
    } cases[] = {
        {"ITEM[*]", 7, "5", zrr::E_SIBLING_OPERATION},
        {"PRICE[SUM_INT(QTY[*])]", 2, "5", zrr::E_SIBLING_FUNCTION},
        {"PRICE[CODE[*] STRING> 'X']", 2, "5", zrr::E_SIBLING_OPERATION},
        {"PRICE[CODE[1] STRING= 'X']", 2, "5", zrr::E_INVALID_INSTANCE},
        {"MAX_INT(ITEM[*])", 8, "X", zrr::E_DATA_TYPE_MISMATCH},
        {"COUNT(ITEM[*])", 3, "2", 0},
        {"A[*]", 18, "B[*]", zrr::E_ALL_INSTANCES_COMPARE},
        {"A[*]", 19, "B[*]", 0},
        {"PRICE[CODE[*] STRING= 'X']", 3, "5", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        Prepared prepared(c.left, c.operId, c.right);
        ASSERT_EQ(1, prepared.result);
        // The capture starts after preparation so that only messages from the check are compared.
        qorv::testing::Messages messages;
        EXPECT_EQ(c.code == 0 ? 1 : 0, prepared.check(c.operId));
        EXPECT_EQ(c.code == 0 ? std::vector<int>{} : std::vector<int>{c.code}, messages.Codes());
    }
    Prepared f2f("A[*]", 19, "B[*]");
    // A[*] against B[*] is reduced to two single values, the smallest A and the largest B, which
    // is why operator 19 passes where 18 is refused.
    EXPECT_STREQ("MIN_INT", f2f.operands.GetFunction(1).operation);
    EXPECT_STREQ("MAX_INT", f2f.operands.GetFunction(2).operation);
}

// The formatted text may differ from the input: INT= '5' is written back as INT= 5, because a
// plain number needs no quotes. The second parse then shows that the meaning is unchanged.
TEST_F(OperandTest, ParsedOperandsFormatBackToTheirText) {
    const struct {
        const char* text;
        const char* formatted;
    } cases[] = {
        {"SUBSTRING(NAME,0,3)", "SUBSTRING(NAME,0,3)"},
        {"PRICE[CODE[*] STRING= 'X']", "PRICE[CODE[*] STRING= 'X']"},
        {"PRICE[CODE[*] INT= 5]", "PRICE[CODE[*] INT= 5]"},
        {"PRICE[CODE[*] INT= '5']", "PRICE[CODE[*] INT= 5]"},
        {"PRICE[MAX_INT(QTY[*])]", "PRICE[MAX_INT(QTY[*])]"},
        {"MAX_INT(ITEM[*])", "MAX_INT(ITEM[*])"},
        {"SUBSTRING(NAME[1],0,3)", "SUBSTRING(NAME[1],0,3)"},
        {"ITEM[7]", "ITEM[7]"},
        {"E[D[*] INT< 'a\x06']", "E[D[*] INT< 'a\x06']"},
        {"E[D[*] INT< '\x01\x1F\x7F']", "E[D[*] INT< '\x01\x1F\x7F']"},
        {"E[D[*] STRING= 'a\x06']", "E[D[*] STRING= 'a\x06']"},
        {"E[D[*] INT= 'x y']", "E[D[*] INT= 'x y']"},
        {"E[D[*] STRING= \"it's\"]", "E[D[*] STRING= \"it's\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Operator 3 and the value 1 merely complete the argument. MAX_INT(ITEM[*]) has its own
        // function and the other rows do not use [*] on the main field, so no implied function
        // gets into the output.
        Prepared prepared(c.text, 3, "1");
        ASSERT_EQ(1, prepared.result);
        char out[121] = "";
        const ZRRFldFunc& f = prepared.operands.GetFunction(1);
        // The value of a sibling condition is kept in the function record, so the same record
        // supplies both the function and the value argument.
        ASSERT_EQ(1, ZRRMArgParser::CreateFullFieldName(prepared.operands.GetFieldName(1),
                                                        prepared.operands.GetInstance(1), &f, f.compareValue, out));
        EXPECT_STREQ(c.formatted, out);
        // What is written reads back as the same operand.
        Prepared again(out, 3, "1");
        // The written text is added to the failure output, since it is what the second parse was
        // given.
        ASSERT_EQ(1, again.result) << out;
        const ZRRFldFunc& g = again.operands.GetFunction(1);
        EXPECT_STREQ(prepared.operands.GetFieldName(1), again.operands.GetFieldName(1));
        EXPECT_EQ(prepared.operands.GetInstance(1), again.operands.GetInstance(1));
        // Ids are compared as well as names, so a text that reads back with another operator or
        // function is caught.
        EXPECT_EQ(f.operId, g.operId);
        EXPECT_EQ(f.funcId, g.funcId);
        EXPECT_STREQ(f.relFldName, g.relFldName);
        EXPECT_STREQ(f.compareValue, g.compareValue);
    }
}

}  // namespace
