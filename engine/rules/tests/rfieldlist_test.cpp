// How operand requests reach the field source, and what their results mean.
#include <gtest/gtest.h>

#include "rulestables.h"
#include "rulestestsupport.h"

using namespace rulestest;

namespace {

// Evaluates single operations over an RFieldList and checks how requests to the field source turn
// into an operand value, a return code and reported error codes. The fixture wires one fake source
// into the field list; values come from Add, while scriptedInstance and scriptedFunction force the
// outcome of a request. An evaluation is then judged by its result, by GetField1ValuePtr, by the
// rules hit on the board and by the requests recorded in source.calls. The return value tells
// success or failure, not whether a rule hit.
class FieldRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        AddRules(rules, {1});
        fields.setFieldValueContainer(&source);
    }
    // Resetting the board first keeps hits of an earlier evaluation out of HitRuleIds. The pass
    // number is incremented before use, so the first evaluation runs as pass 1 and no two calls in
    // a test share a number.
    int Eval(Operation& op) {
        board.Reset();
        return op.eval(board, fields, ++pass);
    }
    // Attaches an argument with empty text and zero numbers to rule 1, the rule SetUp adds, so
    // that an EXIST or NOT_EXIST operation has a rule to hit.
    static void AddValueLess(Operation& op, RuleArray& rules) {
        char none[] = "";
        op.AddArgument(1, none, 0, none, rules, 0, 0, nullptr, nullptr);
    }

    RuleArray rules{1, true};
    // Declared before fields, which holds its address, and therefore destroyed after it.
    FakeFieldSource source;
    RFieldList fields;
    CScoreBoard board;
    uint32_t pass = 0;
};

// The maximum, 42, is neither the first nor the last value added, so returning either end would
// fail.
TEST_F(FieldRequests, MaxIntAsksTheSourceOnce) {
    source.Add("AMT", 5);
    source.Add("AMT", 42);
    source.Add("AMT", 17);
    auto op = MakeOperation(2, {"AMT", 10});  // MAX_INT(AMT) INT=
    ASSERT_EQ(op->Ok(), 1);
    EXPECT_EQ(Eval(*op), 1);
    ASSERT_EQ(source.calls.size(), 1u);
    EXPECT_EQ(source.calls[0].function, "EvalFieldFunction");
    EXPECT_EQ(source.calls[0].field, "AMT");
    EXPECT_EQ(source.calls[0].kind, 1u);
    EXPECT_EQ(source.calls[0].templateType, QORV::XDO::ZRDO_INT);
    ASSERT_NE(op->GetField1ValuePtr(), nullptr);
    EXPECT_EQ(TextOf(op->GetField1ValuePtr()), "42");
}

// The scripted number stands in for the instance found through SUB: -3 means no match and still
// succeeds, -4 and -2 fail with different codes, and 0 is a valid instance that yields VAL's
// value.
TEST_F(FieldRequests, EqualToOnSubFieldResults) {
    source.Add("SUB", "x");
    source.Add("VAL", "v");
    struct Case {
        int scripted;
        int expectedResult;
        int expectedCode;
        bool value;
    } cases[] = {{-3, 1, 0, false}, {-4, 0, -2083, false}, {-2, 0, -2058, false}, {0, 1, 0, true}};
    for (const Case& c : cases) {
        source.scriptedInstance = std::make_unique<int>(c.scripted);
        auto op = MakeOperation(0, {"VAL", 26, "SUB", 8, "x"});  // NOT_EXIST over EQUAL_TO(SUB = 'x')
        ASSERT_EQ(op->Ok(), 1);
        AddValueLess(*op, rules);
        CodeCapture capture;
        EXPECT_EQ(Eval(*op), c.expectedResult) << c.scripted;
        EXPECT_EQ(op->GetField1ValuePtr() != nullptr, c.value) << c.scripted;
        // An expectedCode of 0 skips this check; it does not assert that nothing was reported.
        if (c.expectedCode) {
            EXPECT_TRUE(capture.Has(c.expectedCode)) << c.scripted;
        }
        if (c.scripted == -3) {
            EXPECT_EQ(HitRuleIds(board), (std::vector<int>{1}));  // no value: NOT_EXIST hits
        }
    }
    // The calls pile up over all cases, so back() is the last request of the final, successful
    // one.
    EXPECT_EQ(source.calls.back().function, "GetFieldInstanceEqualTo");
    EXPECT_EQ(source.calls.back().field, "SUB");
}

// The same -4 is reported as -2083 for EQUAL_TO on a sub-field, but as -2084 here.
TEST_F(FieldRequests, FunctionInstanceOnSubFieldFailureReportsItsCode) {
    source.scriptedInstance = std::make_unique<int>(-4);
    auto op = MakeOperation(8, {"VAL", 10, "SUB"});  // MAX_INT on SUB picks the instance of VAL
    CodeCapture capture;
    EXPECT_EQ(Eval(*op), 0);
    EXPECT_TRUE(capture.Has(-2084));
    EXPECT_EQ(source.calls.back().function, "EvalFieldFunctionInstance");
}

TEST_F(FieldRequests, EqualToOnTheFieldItself) {
    source.Add("VAL", "a");
    source.Add("VAL", "b");
    auto op = MakeOperation(1, {"VAL", 26, "", 0, "b"});  // EXIST on EQUAL_TO(VAL = 'b')
    AddValueLess(*op, rules);
    EXPECT_EQ(Eval(*op), 1);
    EXPECT_EQ(TextOf(op->GetField1ValuePtr()), "b");
    EXPECT_EQ(HitRuleIds(board), (std::vector<int>{1}));

    // Without a sub-field, both failures share code -2085. The operation is reused, so the null
    // check also shows that the earlier "b" does not linger.
    for (int failure : {-4, -2}) {
        source.scriptedInstance = std::make_unique<int>(failure);
        CodeCapture capture;
        EXPECT_EQ(Eval(*op), 0) << failure;
        EXPECT_TRUE(capture.Has(-2085)) << failure;
        EXPECT_EQ(op->GetField1ValuePtr(), nullptr);
    }
}

// EQUAL_TO without a sub-field or compare text takes its compare value from operand 2; an operation
// that is not field-to-field has none, so the field has no value and the source is not asked.
TEST_F(FieldRequests, EqualToWithoutCompareTextOutsideFieldToField) {
    // VAL has a value, so the missing result below cannot come from an empty source.
    source.Add("VAL", "a");
    auto notExist = MakeOperation(0, {"VAL", 26});
    ASSERT_EQ(notExist->Ok(), 1);
    EXPECT_EQ(notExist->TakesOtherOperand(1), 1);
    AddValueLess(*notExist, rules);
    CodeCapture capture;
    EXPECT_EQ(Eval(*notExist), 1);
    EXPECT_EQ(notExist->GetField1ValuePtr(), nullptr);
    EXPECT_EQ(HitRuleIds(board), (std::vector<int>{1}));
    EXPECT_TRUE(source.calls.empty());
    EXPECT_TRUE(capture.Codes().empty());
}

// Positions count from 0: "1,2" on "abcde" starts at 'b' and gives two characters, "bc".
TEST_F(FieldRequests, SubstringFailureReports2059) {
    source.Add("VAL", "abcde");
    auto op = MakeOperation(8, {"VAL", 25, "", 0, "", "1,2"});
    EXPECT_EQ(Eval(*op), 1);
    EXPECT_EQ(TextOf(op->GetField1ValuePtr()), "bc");

    // Here 0 means failure, unlike scriptedInstance, where 0 is a usable instance.
    source.scriptedFunction = std::make_unique<int>(0);
    CodeCapture capture;
    EXPECT_EQ(Eval(*op), 0);
    EXPECT_TRUE(capture.Has(-2059));
    EXPECT_EQ(op->GetField1ValuePtr(), nullptr);
}

TEST_F(FieldRequests, FieldFunctionFailureReports2086) {
    source.scriptedFunction = std::make_unique<int>(0);
    auto op = MakeOperation(2, {"AMT", 21});  // SUM_INT
    CodeCapture capture;
    EXPECT_EQ(Eval(*op), 0);
    EXPECT_TRUE(capture.Has(-2086));
}

TEST_F(FieldRequests, NoSourceAnswersZero) {
    RFieldList empty;
    const ZRDOData* result = nullptr;
    char name[] = "AMT";
    EXPECT_EQ(
        empty.GetField1(1, name, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, result),
        0);
    EXPECT_EQ(empty.setFieldValueContainer(nullptr), 0);
    auto op = MakeOperation(2, {"AMT"});
    CScoreBoard board2;
    EXPECT_EQ(op->eval(board2, empty, 1), 0);
}

TEST_F(FieldRequests, PlainFieldMissingGivesNullAndSuccess) {
    ZRDOData sentinel;
    // Starts non-null, so the null seen afterwards must have been written by GetField1.
    const ZRDOData* result = &sentinel;
    char name[] = "NOPE";
    EXPECT_EQ(
        fields.GetField1(1, name, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, result),
        1);
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(source.calls.empty());
}

TEST_F(FieldRequests, EachRequestStartsOnAClearedBuffer) {
    source.Add("AMT", 5);
    source.Add("CNT", 1);
    auto first = MakeOperation(2, {"AMT", 10});   // MAX_INT fills buffer 1
    auto second = MakeOperation(2, {"CNT", 24});  // COUNT
    Eval(*first);
    // Makes sure the first request left a value behind; otherwise an empty buffer at the second
    // request would prove nothing.
    ASSERT_NE(first->GetField1ValuePtr(), nullptr);
    Eval(*second);
    ASSERT_EQ(source.calls.size(), 2u);
    EXPECT_TRUE(source.calls[0].outWasEmpty);
    EXPECT_TRUE(source.calls[1].outWasEmpty);
    EXPECT_EQ(source.calls[1].kind, 4u);
    EXPECT_EQ(source.calls[1].templateType, -1);  // COUNT has no data type
}

// Construction and assignment both carry over the source's address, so the source has to outlive
// the copies too.
TEST_F(FieldRequests, CopiesShareTheSourceAndCopyBuffers) {
    RFieldList copy(fields);
    EXPECT_EQ(copy.getFieldValueContainer(), &source);
    RFieldList assigned;
    assigned = fields;
    EXPECT_EQ(assigned.getFieldValueContainer(), &source);
}

}  // namespace
