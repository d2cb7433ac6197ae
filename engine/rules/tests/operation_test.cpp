// Construction of operations from operations rows, and the evaluators over sorted compare values.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pvx26tools/zrerror.h"
#include "pvx26tools/zrrulesdata.h"
#include "rulestables.h"
#include "rulestestsupport.h"
#include "utik21/i18n.h"
#include "utik21/usermessage.h"

using namespace rulestest;

namespace {

// Operations are built from the parameters of an operations row and then evaluated against a fake
// field source. The first tests check what construction accepts, derives and reports. The later
// ones add arguments, call eval with a field list, a score board and a pass number, and read the
// hit rules from the board. A return of 1 from eval means that the evaluation worked, whether or
// not a rule hit; 0 means failure, with codes reported. Arguments keep pointers to rules, so the
// rule array has to stay alive as long as the operation is used.
struct ConstructionCase {
    const char* name;
    int operationId;
    int operatorId;
    // The cases fill an operand in this order: field name, function id, subfield name, id of the
    // operator that gives the compare value its type, compare text, function parameters. Whatever
    // is left out takes its default.
    OperandSpec op1;
    OperandSpec op2;
    int expectedStatus;
    int expectedCode;  // 0: nothing reported
};

// GoogleTest calls this to print a case in its messages. It is found through the parameter's type,
// so it has to stay in the namespace of that type.
void PrintTo(const ConstructionCase& c, std::ostream* os) {
    *os << c.name;
}

class OperationConstruction : public ::testing::TestWithParam<ConstructionCase> {};

TEST_P(OperationConstruction, StatusAndReportedCode) {
    const ConstructionCase& c = GetParam();
    // Must exist before the operation is built, since the codes are reported during construction.
    CodeCapture capture;
    auto op = MakeOperation(c.operatorId, c.op1, c.op2, c.operationId);
    EXPECT_EQ(op->Ok(), c.expectedStatus);
    // The check is uneven: an expected code must be among those reported, while 0 demands that
    // nothing at all was reported.
    if (c.expectedCode != 0)
        EXPECT_TRUE(capture.Has(c.expectedCode)) << c.name;
    else
        EXPECT_TRUE(capture.Codes().empty()) << c.name;
}

// The ids probe the edges of the tables: 136 is the first operator id past the end and 27 the
// first function id, while operation id 0 is still accepted and -1 is not. The last row fails
// because an EQUAL_TO compare text without a subfield is read in the operator's own type, here
// INT.
const ConstructionCase kConstructionCases[] = {
    {"string_gt", 1, 9, {"AMOUNT  "}, {}, 1, 0},
    {"f2f_float_without_field2", 1, 130, {"A"}, {}, 0, -2061},
    {"f2f_kind_exist", 1, 31, {"A"}, {"B"}, 0, -2057},
    {"empty_id_acts_as_exist", 1, 15, {"A"}, {}, 1, 0},
    {"blank_field_name", 1, 8, {"   "}, {}, 0, -2062},
    {"operation_id_0", 0, 8, {"A"}, {}, 1, 0},
    {"negative_operation_id", -1, 8, {"A"}, {}, 0, -2057},
    {"negative_operator", 1, -1, {"A"}, {}, 0, -2057},
    {"operator_above_table", 1, 200, {"A"}, {}, 0, -2057},
    {"operator_136", 1, 136, {"A"}, {}, 0, -2057},
    {"function_above_table", 1, 8, {"A", 27}, {}, 0, -2057},
    {"negative_function", 1, 8, {"A", -1}, {}, 0, -2057},
    {"equal_to_selector_above_table", 1, 8, {"A", 26, "S", 500, "x"}, {}, 0, -2057},
    {"substring_negative_start", 1, 8, {"A", 25, "", 0, "", "-1,2"}, {}, 0, -2059},
    {"substring_negative_length", 1, 8, {"A", 25, "", 0, "", "1,-2"}, {}, 0, -2059},
    {"substring_start_too_large", 1, 8, {"A", 25, "", 0, "", "99999999999,1"}, {}, 0, -2059},
    {"int_compare_not_a_number", 1, 2, {"A", 26, "", 0, "abc"}, {}, 0, -2064},
};

// The name becomes part of the test name, so it must be unique in the table and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, OperationConstruction, ::testing::ValuesIn(kConstructionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OperationConstruction, StringGreaterTrimsNameAndTakesOperatorType) {
    char field[] = "AMOUNT  ";
    // Calls the constructor directly, so that the trimming of the caller's buffer can be seen
    // afterwards.
    auto op = std::make_unique<Operation>(1, field, 9, nullptr, 0, 0, nullptr, 0, nullptr, nullptr, 0, 0,
                                          nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(op->Ok(), 1);
    EXPECT_STREQ(op->GetFieldName(), "AMOUNT");
    EXPECT_STREQ(field, "AMOUNT");  // trimmed in the caller's buffer
    EXPECT_EQ(op->GetFieldName2(), nullptr);
    EXPECT_EQ(op->GetDataType(), RULES_DT_STRING);
    ASSERT_NE(op->GetTemplateValue(), nullptr);
    EXPECT_EQ(op->GetTemplateValue()->getDataType(), QORV::XDO::ZRDO_STRING);
    EXPECT_FALSE(op->GetTemplateValue()->isCaseSensitive());
    EXPECT_EQ(op->GetKind(), OPKIND_GT);
    EXPECT_EQ(op->IsFieldToField(), 0);
    EXPECT_EQ(op->GetValueFilter(), nullptr);
    EXPECT_EQ(op->IsPlainField(1), 1);

    // It evaluates as ArgGt over case-insensitive texts: the field must exceed the compare value.
    RuleArray rules(1, true);
    AddRules(rules, {1});
    char m[] = "M";
    char none[] = "";
    ASSERT_EQ(op->AddArgument(1, m, 0, none, rules, 0, 0, nullptr, nullptr), 1);
    // The compare value is M. Only n and N sort after it; m and M are equal to it without regard
    // to case, and > excludes equality.
    struct Case {
        const char* field;
        int hits;
    } cases[] = {{"n", 1}, {"N", 1}, {"m", 0}, {"M", 0}, {"a", 0}};
    uint32_t pass = 0;
    for (const Case& c : cases) {
        FakeFieldSource source;
        source.Add("AMOUNT", c.field);
        RFieldList fields;
        fields.setFieldValueContainer(&source);
        CScoreBoard board;
        // Expected to be 1 for the rows without a hit as well, because the return value reports
        // success and the board reports hits.
        EXPECT_EQ(op->eval(board, fields, ++pass), 1) << c.field;
        EXPECT_EQ(board.GetHitRuleCount(), c.hits) << c.field;
    }
}

TEST(OperationConstruction, EmptyOperatorIdIsExistWithoutTemplate) {
    auto op = MakeOperation(15, {"A"});
    ASSERT_EQ(op->Ok(), 1);
    EXPECT_EQ(op->GetKind(), OPKIND_EXIST);
    // An existence check compares nothing, so there is no value to serve as a template and no data
    // type either.
    EXPECT_EQ(op->GetTemplateValue(), nullptr);
    EXPECT_EQ(op->GetDataType(), RULES_DT_NONE);
}

TEST(OperationConstruction, SubstringParameters) {
    struct Case {
        const char* params;
        int start;
        int length;
        // Null means that no pad text is expected for the row.
        const char* pad;
    } cases[] = {{"3,10", 3, 10, " "}, {"3", 3, 0, " "}, {"", 0, 0, nullptr}, {",4", 0, 4, " "}};
    // A missing part reads as 0: "3" gives start 3 and length 0, while ",4" gives start 0 and
    // length 4.
    for (const Case& c : cases) {
        auto op = MakeOperation(8, {"A", 25, "", 0, "", c.params});
        ASSERT_EQ(op->Ok(), 1) << c.params;
        EXPECT_EQ(op->GetFunctionKind(1), FFK_SUBSTRING);
        EXPECT_EQ(op->GetSubstringStart(1), c.start) << c.params;
        EXPECT_EQ(op->GetSubstringLength(1), c.length) << c.params;
        if (c.pad)
            EXPECT_STREQ(op->GetSubstringPad(1), c.pad);
        else
            EXPECT_EQ(op->GetSubstringPad(1), nullptr);
    }
}

TEST(OperationConstruction, GrabParamsSplitsAtCommas) {
    char text[] = "12,,abc";
    // grabParams takes the cursor by reference and moves it behind the part it read, so
    // consecutive calls walk through the text.
    char* cursor = text;
    std::string out;
    EXPECT_EQ(Operation::grabParams(cursor, out), 1);
    EXPECT_EQ(out, "12");
    // The cursor now stands on the second comma, so the part between the two commas is returned as
    // empty and not skipped.
    Operation::grabParams(cursor, out);
    EXPECT_EQ(out, "");
    Operation::grabParams(cursor, out);
    EXPECT_EQ(out, "abc");
    // The text is used up; a further call yields an empty part again, so a caller cannot tell a
    // missing parameter from an empty one.
    Operation::grabParams(cursor, out);
    EXPECT_EQ(out, "");
}

TEST(OperationConstruction, EqualToOnSubFieldTakesSelectorType) {
    // The operator is INT= but the selector is 8, STRING=. The compare value takes its type from
    // the selector, since it is matched against the subfield and not against the field.
    auto op = MakeOperation(2, {"A", 26, "SUB ", 8, "x"});
    ASSERT_EQ(op->Ok(), 1);
    EXPECT_STREQ(op->GetSubFieldName(1), "SUB");
    const ZRDOData* value = op->GetCompareValue(1);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getDataType(), QORV::XDO::ZRDO_STRING);
    EXPECT_FALSE(value->isCaseSensitive());
    EXPECT_EQ(TextOf(value), "x");
    EXPECT_EQ(op->GetCompareFilter(1), nullptr);
    EXPECT_EQ(op->TakesOtherOperand(1), 0);
}

TEST(OperationConstruction, EqualToWithoutSubFieldInFieldToFieldTakesOtherOperand) {
    auto op = MakeOperation(24, {"A", 26, "", 0, "ignored"}, {"B"});
    ASSERT_EQ(op->Ok(), 1);
    // With no subfield to compare and a second field at hand, EQUAL_TO matches against the other
    // operand's value. The stored compare text is dropped, which is why no compare value exists.
    EXPECT_EQ(op->TakesOtherOperand(1), 1);
    EXPECT_EQ(op->GetCompareValue(1), nullptr);
}

TEST(OperationConstruction, FunctionTemplateOfTrimFunction) {
    auto op = MakeOperation(8, {"A", 4, "", 0, "", ""});  // MIN_CSSTRINGTRIM: data type 10
    ASSERT_EQ(op->Ok(), 1);
    const ZRDOData* tmpl = op->GetFunctionTemplate(1);
    ASSERT_NE(tmpl, nullptr);
    EXPECT_EQ(tmpl->getDataType(), QORV::XDO::ZRDO_STRING);
    // The case mode follows the data type in the function table and cannot be told from the CS in
    // the function's name.
    EXPECT_FALSE(tmpl->isCaseSensitive());
    EXPECT_NE(dynamic_cast<const ZRDODataFilterRightTrim*>(op->GetFunctionFilter(1)), nullptr);
}

TEST(OperationConstruction, BlankSubFieldStaysNull) {
    auto op = MakeOperation(8, {"A", 10, "   "});
    ASSERT_EQ(op->Ok(), 1);
    EXPECT_EQ(op->GetSubFieldName(1), nullptr);
}

TEST(OperationConstruction, TablesMatchTheirRuns) {
    // The order must match the operator kinds from OPKIND_EQ on, because kind - OPKIND_EQ is the
    // index here. INT>= (id 5), for instance, has to lead to the fourth entry.
    const char* suffixes[] = {"=", ">", "<", ">=", "<=", "<>"};
    for (int id = 0; id < RULES_OPERATOR_COUNT; ++id) {
        const RulesOperatorEntry* e = RulesOperatorAt(id);
        ASSERT_NE(e, nullptr);
        // Kinds below OPKIND_EQ are existence checks, whose names have no comparison sign at the
        // end.
        if (e->kind >= OPKIND_EQ) {
            std::string name = e->name;
            std::string suffix = suffixes[e->kind - OPKIND_EQ];
            EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix) << id;
            // rfind with position 0 can match only at the start, so this is a test for the prefix
            // F2F.
            EXPECT_EQ(e->fieldToField, name.rfind("F2F", 0) == 0 ? 1 : 0) << id;
        }
    }
    EXPECT_EQ(RulesOperatorAt(136), nullptr);
    EXPECT_EQ(RulesFunctionAt(27), nullptr);
    EXPECT_EQ(RulesFunctionAt(13)->dataType, RULES_DT_STRING_TRIM);    // MAX_CSSTRINGTRIM
    EXPECT_EQ(RulesFunctionAt(15)->dataType, RULES_DT_CSSTRING_TRIM);  // MAX_STRINGTRIM
}

TEST(OperationConstruction, CopyIsDeepAndKeepsArgumentOrder) {
    RuleArray rules(1, true);
    AddRules(rules, {1, 2});
    auto op = MakeOperation(2, {"A"});
    char none[] = "";
    // The larger value is added first. The list sorts by value, so index 0 is later 10 with rule 2
    // and index 1 is 20 with rule 1.
    ASSERT_EQ(op->AddArgument(1, none, 20, none, rules, 0, 0, nullptr, nullptr), 1);
    ASSERT_EQ(op->AddArgument(2, none, 10, none, rules, 0, 0, nullptr, nullptr), 1);

    Operation copy(*op);
    ASSERT_EQ(copy.Ok(), 1);
    EXPECT_NE(copy.GetFieldName(), op->GetFieldName());
    EXPECT_STREQ(copy.GetFieldName(), "A");
    ASSERT_EQ(copy.GetArgumentList().Count(), 2);
    EXPECT_NE(copy.GetArgumentList().At(0)->GetValue(), op->GetArgumentList().At(0)->GetValue());
    // Copying an operation leaves out the rule lists, because they point into the original's rule
    // array. A copy scores nothing until CopyArgumentRuleLists has run.
    EXPECT_EQ(copy.GetArgumentList().At(0)->GetRuleCount(), 0);

    RuleArray copiedRules(1, true);
    AddRules(copiedRules, {1, 2});
    // Finds the rules for the copy by id in the array given, which therefore has to hold the same
    // rule ids as the original's.
    copy.CopyArgumentRuleLists(*op, copiedRules);
    EXPECT_EQ(copy.GetArgumentList().At(0)->GetRule(0), copiedRules.At(2));
    EXPECT_EQ(copy.GetArgumentList().At(1)->GetRule(0), copiedRules.At(1));
    int operationId = 0, index = 0;
    op->GetArgumentList().At(1)->Read(operationId, index);
    EXPECT_EQ(operationId, 1);
    // The value 20 was added first but reads index 1, so the index is the argument's place in the
    // sorted list.
    EXPECT_EQ(index, 1);
}

// ---- Evaluators

// Compare values 10 (rule 1) and 20 (rules 2 and 3).
class ArgumentEvaluators : public ::testing::Test {
  protected:
    void SetUp() override {
        AddRules(rules, {1, 2, 3});
        fields.setFieldValueContainer(&source);
    }

    // Adds the rows out of order and with 20 twice. The result is two arguments, 10 for rule 1 and
    // 20 for rules 2 and 3, which the tests below rely on.
    std::unique_ptr<Operation> IntOperation(int operatorId) {
        auto op = MakeOperation(operatorId, {"AMT"});
        char none[] = "";
        op->AddArgument(2, none, 20, none, rules, 0, 0, nullptr, nullptr);
        op->AddArgument(1, none, 10, none, rules, 0, 0, nullptr, nullptr);
        op->AddArgument(3, none, 20, none, rules, 0, 0, nullptr, nullptr);
        return op;
    }

    // Evaluates in a new pass; the rules hit.
    std::set<int> Evaluate(Operation& op, int& result) {
        // The board keeps its hits between evaluations, so without the reset the hits of an
        // earlier operation would be counted again.
        board.Reset();
        // The pass number belongs to the fixture, so operations evaluated one after another in a
        // test never share a pass.
        result = op.eval(board, fields, ++pass);
        return HitRuleSet(board);
    }

    RuleArray rules{1, true};
    FakeFieldSource source;
    RFieldList fields;  // the operand values point into it
    CScoreBoard board;
    uint32_t pass = 0;
};

struct EvaluatorCase {
    const char* name;
    // An absent field differs from a field with value 0: the first adds nothing to the source at
    // all.
    std::optional<int32_t> field;  // absent: the message has no AMT
    int operatorId;
    std::set<int> hits;
};

void PrintTo(const EvaluatorCase& c, std::ostream* os) {
    *os << c.name;
}

class ArgumentEvaluatorTable : public ArgumentEvaluators,
                               public ::testing::WithParamInterface<EvaluatorCase> {};

TEST_P(ArgumentEvaluatorTable, ScoresTheArgumentsWhoseConditionHolds) {
    const EvaluatorCase& c = GetParam();
    if (c.field) source.Add("AMT", *c.field);
    auto op = IntOperation(c.operatorId);
    ASSERT_EQ(op->Ok(), 1);
    ASSERT_EQ(op->GetArgumentList().Count(), 2);
    int result = 0;
    EXPECT_EQ(Evaluate(*op, result), c.hits) << c.name;
    // Checked for the rows without hits too, absent fields included: nothing found is a valid
    // result and not a failure.
    EXPECT_EQ(result, 1) << c.name;
}

// The condition reads field, operator, compare value. With field 15, > holds for 10 only and hits
// rule 1, < holds for 20 only and hits rules 2 and 3, and <> holds for both. An absent field hits
// nothing, not even with <>.
const EvaluatorCase kEvaluatorCases[] = {
    {"eq_20", 20, 2, {2, 3}},    {"ge_20", 20, 5, {1, 2, 3}}, {"gt_20", 20, 3, {1}},
    {"lt_20", 20, 4, {}},        {"le_20", 20, 6, {2, 3}},    {"ne_20", 20, 7, {1}},
    {"gt_15", 15, 3, {1}},       {"lt_15", 15, 4, {2, 3}},    {"eq_15", 15, 2, {}},
    {"ne_15", 15, 7, {1, 2, 3}}, {"ge_15", 15, 5, {1}},       {"le_15", 15, 6, {2, 3}},
    {"gt_5", 5, 3, {}},          {"lt_5", 5, 4, {1, 2, 3}},   {"gt_25", 25, 3, {1, 2, 3}},
    {"lt_25", 25, 4, {}},        {"eq_absent", {}, 2, {}},    {"ne_absent", {}, 7, {}},
    {"gt_absent", {}, 3, {}},    {"ge_absent", {}, 5, {}},    {"lt_absent", {}, 4, {}},
    {"le_absent", {}, 6, {}},
};

INSTANTIATE_TEST_SUITE_P(Values, ArgumentEvaluatorTable, ::testing::ValuesIn(kEvaluatorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArgumentEvaluators, TextFieldComparesAsTheArgumentType) {
    // The field is text while the compare values are integers, so the field has to be converted
    // before it can match.
    source.Add("AMT", "20");
    auto op = IntOperation(2);
    int result = 0;
    EXPECT_EQ(Evaluate(*op, result), (std::set<int>{2, 3}));
}

TEST_F(ArgumentEvaluators, HitRulesFollowScoringOrder) {
    source.Add("AMT", 25);
    auto op = IntOperation(3);  // INT>: walks down from 20 to 10
    int result = 0;
    Evaluate(*op, result);
    // Compared as a list, since a set would lose the order in which the rules were scored.
    EXPECT_EQ(HitRuleIds(board), (std::vector<int>{2, 3, 1}));
}

TEST_F(ArgumentEvaluators, AbsentFieldHitsNotExistOnly) {
    char none[] = "";
    auto notExist = MakeOperation(0, {"AMT"});
    // An existence check has no compare value, but it still needs one argument, because the
    // argument carries the rules to score.
    notExist->AddArgument(1, none, 0, none, rules, 0, 0, nullptr, nullptr);
    int result = 0;
    EXPECT_EQ(Evaluate(*notExist, result), (std::set<int>{1}));
    EXPECT_EQ(result, 1);

    auto exist = MakeOperation(1, {"AMT"});
    exist->AddArgument(1, none, 0, none, rules, 0, 0, nullptr, nullptr);
    EXPECT_EQ(Evaluate(*exist, result), (std::set<int>{}));
    EXPECT_EQ(result, 1);

    // Neither field is in the source. No comparison may hit then, <> included, and the missing
    // fields are no error.
    for (int id = 18; id <= 23; ++id) {  // F2FINT=, ..., F2FINT<>
        auto f2f = MakeOperation(id, {"AMT"}, {"OTHER"});
        f2f->AddArgument(2, none, 0, none, rules, 0, 0, nullptr, nullptr);
        EXPECT_EQ(Evaluate(*f2f, result), (std::set<int>{})) << id;
        EXPECT_EQ(result, 1) << id;
    }
}

TEST_F(ArgumentEvaluators, ExistOnPresentIntegerHits) {
    // The value is 0 on purpose: EXIST asks whether the field is there and must not take a zero
    // for a missing one.
    source.Add("AMT", 0);
    char none[] = "";
    auto exist = MakeOperation(1, {"AMT"});
    exist->AddArgument(1, none, 0, none, rules, 0, 0, nullptr, nullptr);
    int result = 0;
    EXPECT_EQ(Evaluate(*exist, result), (std::set<int>{1}));
}

TEST_F(ArgumentEvaluators, TrimExistenceOnBlanks) {
    source.Add("NAME", "   ");
    char none[] = "";
    // Operators 104 and 105 are the trimming forms of the existence checks. Three blanks are cut
    // to nothing, which counts as not there, so NOT_EXIST hits and EXIST does not.
    auto notExistTrim = MakeOperation(104, {"NAME"});
    notExistTrim->AddArgument(1, none, 0, none, rules, 0, 0, nullptr, nullptr);
    auto existTrim = MakeOperation(105, {"NAME"});
    existTrim->AddArgument(2, none, 0, none, rules, 0, 0, nullptr, nullptr);
    auto exist = MakeOperation(1, {"NAME"});
    exist->AddArgument(3, none, 0, none, rules, 0, 0, nullptr, nullptr);
    int result = 0;
    EXPECT_EQ(Evaluate(*notExistTrim, result), (std::set<int>{1}));
    EXPECT_EQ(Evaluate(*existTrim, result), (std::set<int>{}));
    EXPECT_EQ(Evaluate(*exist, result), (std::set<int>{3}));  // without the filter the blanks count
}

TEST_F(ArgumentEvaluators, FieldToFieldStringsFollowOperatorCaseMode) {
    source.Add("A", "abc");
    source.Add("B", "ABC");
    char none[] = "";
    auto insensitive = MakeOperation(24, {"A"}, {"B"});  // F2FSTRING=
    insensitive->AddArgument(1, none, 0, none, rules, 0, 0, nullptr, nullptr);
    auto sensitive = MakeOperation(62, {"A"}, {"B"});  // F2FCSSTRING=
    sensitive->AddArgument(2, none, 0, none, rules, 0, 0, nullptr, nullptr);
    int result = 0;
    EXPECT_EQ(Evaluate(*insensitive, result), (std::set<int>{1}));
    EXPECT_EQ(Evaluate(*sensitive, result), (std::set<int>{}));
    EXPECT_EQ(result, 1);
}

TEST_F(ArgumentEvaluators, HitWithoutValueLessArgumentFails) {
    source.Add("A", 1);
    source.Add("B", 1);
    CodeCapture capture;
    // The condition will hold, but no argument was added and so there is no rule to score. That is
    // reported as a failure instead of passing as no hit.
    auto exist = MakeOperation(1, {"A"});
    int result = 0;
    Evaluate(*exist, result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(capture.Has(-2069));

    auto f2f = MakeOperation(18, {"A"}, {"B"});
    Evaluate(*f2f, result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(capture.Has(-2071));
}

TEST_F(ArgumentEvaluators, CompareFailureReportsOwnCode) {
    source.Add("AMT", "not a number");
    auto op = IntOperation(5);
    CodeCapture capture;
    // Starts at 1 so that the 0 checked below must come from the evaluation.
    int result = 1;
    EXPECT_EQ(Evaluate(*op, result), (std::set<int>{}));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(capture.Has(-2068));
    // Two codes belong to one failure: -2068 from the comparison itself, then -2080 from the
    // evaluator of >=.
    EXPECT_TRUE(capture.Has(-2080));
}

TEST_F(ArgumentEvaluators, EqualToTakesCompareValueFromOtherField) {
    // A F2FINT= B where A is chosen as the instance of A equal to B's value.
    source.Add("A", 5);
    source.Add("A", 7);
    source.Add("B", 7);
    char none[] = "";
    auto op = MakeOperation(18, {"A", 26}, {"B"});
    ASSERT_EQ(op->Ok(), 1);
    op->AddArgument(1, none, 0, none, rules, 0, 0, nullptr, nullptr);
    int result = 0;
    EXPECT_EQ(Evaluate(*op, result), (std::set<int>{1}));
    ASSERT_NE(op->GetField1ValuePtr(), nullptr);
    EXPECT_EQ(TextOf(op->GetField1ValuePtr()), "7");
}

TEST_F(ArgumentEvaluators, EqualToReadsAnIntFromAnotherFieldInItsOwnCodeSet) {
    // B holds "7" in EBCDIC: the compare value is read in B's code set, not the default one.
    source.Add("A", 5);
    source.Add("A", 7);
    // Byte F7 is the digit 7 in IBM037 but the division sign in ISO-8859-1, so reading it in the
    // default code set would give no integer and the operation would fail.
    source.AddInCodeSet("B", "\xF7", "IBM037");
    char none[] = "";
    auto op = MakeOperation(18, {"A", 26}, {"B"});
    ASSERT_EQ(op->Ok(), 1);
    op->AddArgument(1, none, 0, none, rules, 0, 0, nullptr, nullptr);
    int result = 0;
    EXPECT_EQ(Evaluate(*op, result), (std::set<int>{1}));
    ASSERT_NE(op->GetField1ValuePtr(), nullptr);
    EXPECT_EQ(TextOf(op->GetField1ValuePtr()), "7");
}

}  // namespace

namespace {

TEST(OperationLocale, CompareValuesTakeLocaleAndCodeSet) {
    const QORV::UTIK::I18NLocaleContext* locale = QORV::UTIK::I18NLocale::GetContext("en_US");
    const QORV::UTIK::I18NEncodingContext* codeSet = QORV::UTIK::I18NEncoding::GetContext("UTF-8");
    ASSERT_NE(locale, nullptr);
    ASSERT_NE(codeSet, nullptr);
    // The compare value is already built at this point, so setting the locale and code set has to
    // reach an existing value as well as the templates.
    auto op = MakeOperation(8, {"A", 26, "SUB", 8, "x"});
    auto dated = MakeOperation(68, {"D"});  // DATE= holds an extended template
    ASSERT_EQ(op->Ok(), 1);
    EXPECT_EQ(op->SetOperationLocaleAndCodeSet(locale, codeSet), 1);
    EXPECT_EQ(dated->SetOperationLocaleAndCodeSet(locale, codeSet), 1);
    const ZRDOData* value = op->GetCompareValue(1);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->getCodeSet()->GetName(), codeSet->GetName());
    EXPECT_STREQ(value->getLocale()->GetName(), locale->GetName());
    // The text and the case mode must survive the change of code set and locale.
    EXPECT_EQ(TextOf(value), "x");
    EXPECT_FALSE(value->isCaseSensitive());
}

}  // namespace

namespace {

// Each evaluator's failure: the codes reported in order, each with its catalogue index and text.
struct FailureCase {
    const char* name;
    int operatorId;
    OperandSpec op1;
    OperandSpec op2;
    // True adds one argument without a compare value. It gives field-to-field cases a rule to
    // score, so that they fail in the comparison and not for want of an argument.
    bool valueLessArgument;
    std::vector<int> codes;
    const char* lastText;  // the catalogue text of the last code, with its parameters
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class EvaluatorFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(EvaluatorFailures, ReportInOrderWithIndexesAndParameters) {
    const FailureCase& c = GetParam();
    // The message texts checked at the end come from this catalogue, so it has to be registered
    // before anything is reported.
    ASSERT_TRUE(QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesEngineAPIUserMessages.ctg"));
    RuleArray rules(1, true);
    AddRules(rules, {1});
    FakeFieldSource source;
    source.Add("A", "abc");  // no integer
    source.Add("B", "abc");
    source.Add("N", 15);
    RFieldList fields;
    fields.setFieldValueContainer(&source);
    auto op = MakeOperation(c.operatorId, c.op1, c.op2);
    ASSERT_EQ(op->Ok(), 1);
    char none[] = "";
    if (c.valueLessArgument) {
        op->AddArgument(1, none, 0, none, rules, 0, 0, nullptr, nullptr);
    } else if (!op->IsFieldToField() && op->GetKind() >= OPKIND_EQ) {
        // Field comparisons need compare values, or there would be nothing to convert field A for.
        for (int v : {10, 20}) op->AddArgument(1, none, v, none, rules, 0, 0, nullptr, nullptr);
    }
    // Created after construction, so that the list holds only codes reported by eval.
    CodeCapture capture;
    CScoreBoard board;
    EXPECT_EQ(op->eval(board, fields, 1), 0);
    EXPECT_EQ(board.GetHitRuleCount(), 0);
    std::vector<int> codes;
    for (const auto* record : capture.RulesRecords()) {
        codes.push_back(record->GetCode());
        // Index and code move together: -2069, for instance, must have index 2069 - 1973 = 96. A
        // new message has to keep this distance.
        EXPECT_EQ(record->GetMessage().GetIndex(), -record->GetCode() - 1973) << record->GetCode();
        EXPECT_EQ(record->GetFlag(), 64u);
    }
    // Order matters here: the cause comes first and the code of the evaluator that gave up comes
    // last.
    EXPECT_EQ(codes, c.codes);
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE(capture.RulesRecords().empty());
    EXPECT_EQ(capture.RulesRecords().back()->GetText(), c.lastText);
}

// Rows with operand A fail because "abc" is no integer, giving -2068 and then the operator's own
// code. The rows without an argument report a single code, since no comparison was at fault.
const FailureCase kFailureCases[] = {
    {"exist_without_argument",
     1,
     {"N"},
     {},
     false,
     {-2069},
     "EXIST on field N hit but the operation has no argument"},
    {"not_exist_without_argument",
     0,
     {"GONE"},
     {},
     false,
     {-2070},
     "NOT_EXIST on field GONE hit but the operation has no argument"},
    {"f2f_eq_without_argument",
     18,
     {"N"},
     {"N"},
     false,
     {-2071},
     "Field-to-field = failed for fields N and N"},
    {"f2f_eq", 18, {"A"}, {"N"}, true, {-2068, -2071}, "Field-to-field = failed for fields A and N"},
    {"f2f_ne", 23, {"A"}, {"N"}, true, {-2068, -2072}, "Field-to-field <> failed for fields A and N"},
    {"f2f_lt", 20, {"A"}, {"N"}, true, {-2068, -2073}, "Field-to-field < failed for fields A and N"},
    {"f2f_le", 22, {"A"}, {"N"}, true, {-2068, -2074}, "Field-to-field <= failed for fields A and N"},
    {"f2f_gt", 19, {"A"}, {"N"}, true, {-2068, -2075}, "Field-to-field > failed for fields A and N"},
    {"f2f_ge", 21, {"A"}, {"N"}, true, {-2068, -2076}, "Field-to-field >= failed for fields A and N"},
    {"arg_eq", 2, {"A"}, {}, false, {-2068, -2077}, "Comparison = failed for field A"},
    {"arg_ne", 7, {"A"}, {}, false, {-2068, -2078}, "Comparison <> failed for field A"},
    {"arg_gt", 3, {"A"}, {}, false, {-2068, -2079}, "Comparison > failed for field A"},
    {"arg_ge", 5, {"A"}, {}, false, {-2068, -2080}, "Comparison >= failed for field A"},
    {"arg_lt", 4, {"A"}, {}, false, {-2068, -2081}, "Comparison < failed for field A"},
    {"arg_le", 6, {"A"}, {}, false, {-2068, -2082}, "Comparison <= failed for field A"},
    // EQUAL_TO(N) takes its compare value from B, whose text is no integer.
    {"other_operand_text",
     18,
     {"N", 26},
     {"B"},
     true,
     {-2064, -2065},
     "The value of field B could not be read or converted"},
};

INSTANTIATE_TEST_SUITE_P(Codes, EvaluatorFailures, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// How each operator family compares: numbers as numbers, dates and times as points in time, texts
// in the operator's case mode, the trim forms after cutting trailing blanks. One argument row (or
// none for field-to-field), fields A and B, and whether rule 1 hits.
struct CompareCase {
    const char* name;
    int operatorId;
    const char* argumentText;
    // Whole and decimal part together form the number: 10 and "5" give 10.5. For values between -1
    // and 0 the sign has to sit in the decimal part, as 0 cannot carry it, so 0 and "-5" give
    // -0.5.
    int64_t whole;
    const char* decimal;
    const char* a;
    const char* b;  // field-to-field only
    bool hit;
};

void PrintTo(const CompareCase& c, std::ostream* os) {
    *os << c.name;
}

class CompareSemantics : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareSemantics, HitsAsTheOperatorTypeOrders) {
    const CompareCase& c = GetParam();
    RuleArray rules(1, true);
    AddRules(rules, {1});
    // A null b selects an operation on field A alone; otherwise A is compared with B and the
    // argument only carries the rule.
    auto op = c.b ? MakeOperation(c.operatorId, {"A"}, {"B"}) : MakeOperation(c.operatorId, {"A"});
    ASSERT_EQ(op->Ok(), 1);
    // AddArgument takes writable buffers, so the texts of the constant table are copied first.
    std::string text = c.argumentText;
    std::string decimal = c.decimal;
    ASSERT_EQ(op->AddArgument(1, text.data(), c.whole, decimal.data(), rules, 0, 0, nullptr, nullptr), 1);
    FakeFieldSource source;
    source.Add("A", c.a);
    if (c.b) source.Add("B", c.b);
    RFieldList fields;
    fields.setFieldValueContainer(&source);
    CodeCapture capture;
    CScoreBoard board;
    EXPECT_EQ(op->eval(board, fields, 1), 1);
    EXPECT_EQ(board.GetHitRuleCount(), c.hit ? 1 : 0);
    // A row that does not hit must be a plain no. This rules out a failed conversion as the cause
    // of a missing hit.
    EXPECT_TRUE(capture.Codes().empty());
}

// Many rows are chosen so that a wrong comparison would give the opposite result. As text, "10"
// sorts before "9", but as a number it is greater. "A   " against "b " is lower only when case is
// ignored or blanks are handled in the operator's own way, and -0.6 < -0.5 needs the sign from the
// decimal part.
const CompareCase kCompareCases[] = {
    {"int_gt_numeric_not_textual", 3, "", 9, "", "10", nullptr, true},
    {"float_eq_trailing_zero", 34, "", 10, "5", "10.50", nullptr, true},
    {"float_eq_differs", 34, "", 10, "5", "10.4", nullptr, false},
    {"float_lt_negative_fraction", 36, "", 0, "-5", "-0.6", nullptr, true},
    {"string_eq_ignores_case", 8, "Abc", 0, "", "aBC", nullptr, true},
    {"string_ne_ignores_case", 13, "Abc", 0, "", "aBC", nullptr, false},
    {"string_eq_keeps_blanks", 8, "abc", 0, "", "abc ", nullptr, false},
    {"csstring_eq_same_case", 56, "abc", 0, "", "abc", nullptr, true},
    {"csstring_eq_other_case", 56, "abc", 0, "", "ABC", nullptr, false},
    {"csstring_trim_eq_blanks", 118, "abc  ", 0, "", "abc", nullptr, true},
    {"csstring_trim_eq_other_case", 118, "abc  ", 0, "", "ABC", nullptr, false},
    {"string_trim_lt", 108, "b ", 0, "", "A   ", nullptr, true},
    {"date_eq_both_forms", 68, "2024-02-29", 0, "", "20240229", nullptr, true},
    {"date_lt", 70, "2024-02-29", 0, "", "2024-01-31", nullptr, true},
    {"time_ge", 83, "12:30:00", 0, "", "123000", nullptr, true},
    {"time_gt_earlier", 81, "12:30:00", 0, "", "09:00:00", nullptr, false},
    {"datetime_le", 96, "2024-02-29T12:30:00", 0, "", "20240229123000", nullptr, true},
    {"datetime_eq_differs", 92, "2024-02-29T12:30:00", 0, "", "2024-02-29T12:30:01", nullptr, false},
    {"f2f_int_gt_numeric", 19, "", 0, "", "10", "9", true},
    {"f2f_float_eq", 130, "", 0, "", "1.50", "1.5", true},
    {"f2f_date_lt", 76, "", 0, "", "2024-01-01", "2024-02-01", true},
    {"f2f_time_gt", 87, "", 0, "", "10:00:00", "09:59:59", true},
    {"f2f_datetime_ne", 103, "", 0, "", "20240101000000", "2024-01-01T00:00:00", false},
    {"f2f_string_lt_ignores_case", 26, "", 0, "", "abc", "ABD", true},
    {"f2f_csstring_eq_other_case", 62, "", 0, "", "abc", "ABC", false},
    {"f2f_string_trim_eq", 112, "", 0, "", "ab  ", "AB", true},
    {"f2f_csstring_trim_eq", 124, "", 0, "", "ab  ", "ab", true},
    {"f2f_csstring_trim_eq_other_case", 124, "", 0, "", "ab  ", "AB", false},
};

INSTANTIATE_TEST_SUITE_P(Types, CompareSemantics, ::testing::ValuesIn(kCompareCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Threads evaluate their own copies of one operation at the same time; each sees its own hits and
// its own error state, and the compare-trace switch is read once for all of them.
TEST(OperationThreads, CopiesEvaluateIndependently) {
    RuleArray masterRules(1, true);
    AddRules(masterRules, {1, 2});
    auto master = MakeOperation(5, {"AMT"});  // INT>=
    char none[] = "";
    // Values 0 to 63 give 64 arguments, with even values scoring rule 1 and odd values rule 2.
    for (int v = 0; v < 64; ++v)
        master->AddArgument(v % 2 + 1, none, v, none, masterRules, 0, 0, nullptr, nullptr);

    const int threads = 8;
    // One counter per thread: each thread writes only its own element, so the vectors need no
    // lock.
    std::vector<int> wrongHits(threads, 0);
    std::vector<int> wrongErrors(threads, 0);
    std::vector<std::thread> workers;
    std::mutex copyMutex;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        workers.emplace_back([&, t] {
            RuleArray rules(1, true);
            AddRules(rules, {1, 2});
            // Copies are made one at a time, as the rule base registry makes them under its mutex;
            // evaluation then runs without a lock.
            std::unique_lock<std::mutex> copying(copyMutex);
            Operation copy(*master);
            // Ties the copy to this thread's own rules, so no two threads score through the same
            // rule objects.
            copy.CopyArgumentRuleLists(*master, rules);
            copying.unlock();
            const bool failing = t % 2 == 1;  // these threads' field is no integer
            FakeFieldSource source;
            if (failing)
                source.Add("AMT", "x");
            else
                source.Add("AMT", t);
            RFieldList fields;
            fields.setFieldValueContainer(&source);
            CScoreBoard board;
            CodeCapture capture;
            for (uint32_t pass = 1; pass <= 200; ++pass) {
                // The error number stays set until it is cleared, so without this a pass could be
                // judged by the error of the one before.
                _ZRClearError();
                board.Reset();
                const int result = copy.eval(board, fields, pass);
                // Field value t is >= each of 0 to t, so t + 1 arguments hit. Thread 6 expects 7
                // although there are only two rules, so the count goes by scored arguments and not
                // by distinct rules.
                if (result != (failing ? 0 : 1) || board.GetHitRuleCount() != (failing ? 0 : t + 1))
                    ++wrongHits[t];
                if (_ZRGetErrorNo() != (failing ? -2080 : 0)) ++wrongErrors[t];
            }
        });
    }
    // The counters may be read only after all threads have ended.
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrongHits, std::vector<int>(threads, 0));
    EXPECT_EQ(wrongErrors, std::vector<int>(threads, 0));
}

}  // namespace

namespace {

// Stored rules texts are in the default encoding (here ISO-8859-1): argument values and equal-to
// compare values are both converted into the operation's code set before they compare.
TEST(OperationLocale, StoredTextsCompareInTheOperationCodeSet) {
    const QORV::UTIK::I18NLocaleContext* locale = QORV::UTIK::I18NLocale::GetContext("en_US");
    const QORV::UTIK::I18NEncodingContext* utf8 = QORV::UTIK::I18NEncoding::GetContext("UTF-8");
    ASSERT_NE(locale, nullptr);
    ASSERT_NE(utf8, nullptr);
    // The test depends on this default: byte E9 is é in ISO-8859-1, while the fields hold the same
    // letter as C3 A9 in UTF-8. Unconverted bytes would never match.
    ASSERT_STREQ(QORV::UTIK::I18NEncoding::GetDefaultContext()->GetName(), "ISO-8859-1");
    RuleArray rules(1, true);
    AddRules(rules, {1});
    FakeFieldSource source;
    source.AddInCodeSet("NAME", "\xC3\xA9", "UTF-8");
    source.AddInCodeSet("KEY", "\xC3\xA9", "UTF-8");
    source.AddInCodeSet("PICK", "chosen", "UTF-8");
    RFieldList fields;
    fields.setFieldValueContainer(&source);
    char stored[] = "\xE9";
    char chosen[] = "chosen";
    char none[] = "";
    uint32_t pass = 0;

    auto byArgument = MakeOperation(8, {"NAME"});  // STRING=
    ASSERT_EQ(byArgument->Ok(), 1);
    ASSERT_EQ(byArgument->SetOperationLocaleAndCodeSet(locale, utf8), 1);
    // Stored text is the single byte E9. It equals the field only after AddArgument has converted
    // it into the UTF-8 passed as the last parameter.
    ASSERT_EQ(byArgument->AddArgument(1, stored, 0, none, rules, 0, 0, locale, utf8), 1);
    CScoreBoard board;
    EXPECT_EQ(byArgument->eval(board, fields, ++pass), 1);
    EXPECT_EQ(board.GetHitRuleCount(), 1) << "the argument value hits";

    // The compare text E9 is matched against KEY to select the instance, and only then is PICK
    // compared with the argument. Without the conversion no instance would be found and the rule
    // would not hit.
    auto byEqualTo = MakeOperation(8, {"PICK", 26, "KEY", 8, "\xE9"});
    ASSERT_EQ(byEqualTo->Ok(), 1);
    ASSERT_EQ(byEqualTo->SetOperationLocaleAndCodeSet(locale, utf8), 1);
    ASSERT_EQ(byEqualTo->AddArgument(1, chosen, 0, none, rules, 0, 0, locale, utf8), 1);
    CScoreBoard other;
    EXPECT_EQ(byEqualTo->eval(other, fields, ++pass), 1);
    EXPECT_EQ(other.GetHitRuleCount(), 1) << "the equal-to value finds the instance";
}

}  // namespace

namespace {

// Field-to-field texts compare in the operator's case mode without touching the source's value.
TEST(FieldToField, CaseModeNeverWritesIntoTheFieldSource) {
    RuleArray rules(1, true);
    AddRules(rules, {1});
    FakeFieldSource source;
    source.Add("A", "abc");
    source.Add("B", "ABC");
    RFieldList fields;
    fields.setFieldValueContainer(&source);
    char a[] = "A";
    // The pointer leads to the value held by the source itself, so a change of its case mode
    // during evaluation would show up here.
    const ZRDOData* held = source.GetField(a, 0);
    ASSERT_NE(held, nullptr);
    const bool before = held->isCaseSensitive();
    char none[] = "";
    uint64_t pass = 0;
    struct Case {
        int operatorId;
        int hits;
    } cases[] = {{24, 1}, {62, 0}, {24, 1}};  // F2FSTRING=, F2FCSSTRING=
    for (const Case& c : cases) {
        auto op = MakeOperation(c.operatorId, {"A"}, {"B"});
        ASSERT_EQ(op->Ok(), 1);
        op->AddArgument(1, none, 0, none, rules, 0, 0, nullptr, nullptr);
        CScoreBoard board;
        EXPECT_EQ(op->eval(board, fields, ++pass), 1);
        EXPECT_EQ(board.GetHitRuleCount(), c.hits) << c.operatorId;
        EXPECT_EQ(before, held->isCaseSensitive()) << "the source's value keeps its case mode";
    }
}

}  // namespace
