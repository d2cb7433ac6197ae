// Building one output field: its tag, length and data parts, counters, justification, conditions and
// the failures of its chain.
#include "outfield.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "outputsupport.h"
#include "xrengine/zrparsedfields.h"

namespace output_test {
namespace {

using OutFieldTest = OutputTest;
QORV_DB_TEST_BACKENDS(OutFieldTest);

TEST_P(OutFieldTest, TagLengthAndDataFollowTheOrderFlag) {
    InField* input = ParseT("NAME3ABC");
    ASSERT_NE(input, nullptr) << formatter->GetErrorMessage();
    struct Case {
        int32_t tagBeforeLength;
        const char* written;
    };
    for (const Case& c : {Case{1, "NAME3ABC"}, Case{0, "3NAMEABC"}}) {
        OutputFieldControlMetadata r = Record(1);
        r.tagTypeId = 1;
        r.lengthTypeId = 2;
        r.tagBeforeLengthInd = c.tagBeforeLength;
        OutputFieldControl control;
        ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
        auto field = Field(&control, input);
        EXPECT_EQ(Written(*field), c.written) << c.tagBeforeLength;
        EXPECT_EQ(field->GetLength(), 8) << "the total is kept";
        EXPECT_EQ(Written(*field), c.written) << "assembling again writes the same bytes";
        EXPECT_STREQ(field->GetLengthText(), "3");
        EXPECT_EQ(field->GetInputOffset(), input->GetOffset());
    }
}

TEST_P(OutFieldTest, DataThatIsNotNumericForANumericFieldIsLeftOut) {
    InField* input = ParseT("NAME21a");
    ASSERT_NE(input, nullptr) << formatter->GetErrorMessage();
    OutputFieldControlMetadata r = Record(1, 2);
    OutputFieldControl control;
    ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
    auto field = Field(&control, input);
    Messages messages;
    EXPECT_EQ(Written(*field), "");
    EXPECT_EQ(field->GetDataLength(), 0);
    EXPECT_EQ(field->GetValue(), nullptr);
    ASSERT_TRUE(messages.Has(1053));
    EXPECT_EQ(Parameter(messages.First(1053), 0), "data");
}

TEST_P(OutFieldTest, CounterFieldsWriteNothingEvenWithTagAndLength) {
    InField* input = ParseT("NAME17");
    ASSERT_NE(input, nullptr);
    OutputFieldControlMetadata r = Record(5);
    r.tagTypeId = 1;
    r.lengthTypeId = 1;
    OutputFieldControl control;
    ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
    auto field = Field(&control, input);
    field->GetLength();
    char buffer[32] = {};
    EXPECT_EQ(field->Assemble(buffer, 0), 0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(OutField::GetCounterB(), 7);
}

TEST_P(OutFieldTest, AnAffixPrefixIsNotCountedInTheLengthPart) {
    ASSERT_EQ(insertLiteralRow(session(), 40, 1, 2, "**"), 1);
    ASSERT_EQ(insertControl(session(), 401, "PREFIX2", 2), 1);
    ASSERT_EQ(Row("ZRF_FIX").set("CNTL_ID", 401).set("LITRL_ID", 40).set("PLACE_ID", 1).set("NULL_ACTION_IND", 1).insert(session()), 1);
    InField* input = ParseT("NAME2AB");
    ASSERT_NE(input, nullptr);
    OutputFieldControlMetadata r = Record(1);
    r.lengthTypeId = 1;
    r.controlId = 401;
    OutputFieldControl control;
    ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
    auto field = Field(&control, input);
    EXPECT_EQ(Written(*field), "2**AB");
    EXPECT_EQ(field->GetDataLength(), 4);
    EXPECT_EQ(std::string(field->GetValueAsText()), "AB") << "the value before the chain";
}

// One thread's sequence: each step's field sees the counters the earlier steps left.
TEST_P(OutFieldTest, CountersCarryFromFieldToFieldOnOneThread) {
    struct Step {
        const char* label;
        int32_t fieldType;
        int32_t operation;
        const char* input;  // T message, or null for no input field
        const char* written;
    };
    const Step steps[] = {
        {"type 4 reads the leading digits", 4, 0, "NAME512abc", ""},
        {"type 5 sets B", 5, 0, "NAME15", ""},
        {"A - B", 6, 2, nullptr, "7"},
        {"A + B", 6, 1, nullptr, "17"},
        {"A / B truncates", 6, 4, nullptr, "2"},
        {"unknown operation gives no value", 6, 9, nullptr, ""},
        {"B = 0", 5, 0, "NAME10", ""},
        {"A / 0 is 0", 6, 4, nullptr, "0"},
        {"A = 100000", 4, 0, "NAME6100000", ""},
        {"B = 100000", 5, 0, "NAME6100000", ""},
        {"A * B wraps as 32 bits", 6, 3, nullptr, "1410065408"},
        {"B = -1", 5, 0, "NAME2-1", ""},
        {"A - B", 6, 2, nullptr, "100001"},
    };
    for (const Step& step : steps) {
        InField* input = step.input ? ParseT(step.input) : nullptr;
        if (step.input) {
            ASSERT_NE(input, nullptr) << step.label;
        }
        OutputFieldControlMetadata r = Record(step.fieldType);
        r.operationId = step.operation;
        r.optionalInd = 1;
        OutputFieldControl control;
        ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
        auto field = Field(&control, input);
        EXPECT_EQ(Written(*field), step.written) << step.label;
    }
    EXPECT_EQ(OutField::GetCounterA(), 100000);
    EXPECT_EQ(OutField::GetCounterB(), -1);
}

TEST_P(OutFieldTest, PresenceFlagGatesTypeSeven) {
    OutputFieldControl presence, gated;
    OutputFieldControlMetadata p = Record(8);
    OutputFieldControlMetadata g = Record(7);
    g.optionalInd = 1;
    ASSERT_TRUE(presence.Init(&p, mi->GetRepository()));
    ASSERT_TRUE(gated.Init(&g, mi->GetRepository()));

    InField* empty = ParseT("NAME0");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Written(*Field(&presence, empty)), "");
    EXPECT_EQ(OutField::GetPresenceFlag(), 0);
    InField* full = ParseT("NAME3XYZ");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(Written(*Field(&gated, full)), "") << "the flag is clear";

    EXPECT_EQ(Written(*Field(&presence, full)), "");
    EXPECT_EQ(OutField::GetPresenceFlag(), 1);
    EXPECT_EQ(Written(*Field(&gated, full)), "XYZ");
}

TEST_P(OutFieldTest, ThreadsKeepTheirOwnCounters) {
    OutputFieldControlMetadata r = Record(6);
    r.operationId = 1;
    OutputFieldControl sum;
    ASSERT_TRUE(sum.Init(&r, mi->GetRepository()));
    OutputFieldControlMetadata a = Record(4);
    OutputFieldControl setA;
    ASSERT_TRUE(setA.Init(&a, mi->GetRepository()));
    InField* input = ParseT("NAME240");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(Written(*Field(&setA, input)), "");
    const int32_t before = OutField::GetCounterA();
    EXPECT_EQ(before, 40);

    std::string otherSum;
    int32_t otherA = -1;
    std::thread other([&] {
        otherA = OutField::GetCounterA();
        OutField field(&sum, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        otherSum = Written(field);
    });
    other.join();
    EXPECT_EQ(otherA, 0) << "a new thread starts at 0";
    EXPECT_EQ(otherSum, "0");
    EXPECT_EQ(OutField::GetCounterA(), before);
}

TEST_P(OutFieldTest, JustifyPlacesTheTrimmedText) {
    struct Case {
        int32_t operation;
        const char* input;
        const char* written;
    };
    const Case cases[] = {
        {5, "NAME4 AB ", "AB  "},
        {6, "NAME4 AB ", "  AB"},
        {7, "NAME4AB  ", " AB "},
        {7, "NAME5AB   ", " AB  "},
        {6, "NAME3   ", "   "},
        {8, "NAME4 AB ", " AB "},
    };
    for (const Case& c : cases) {
        InField* input = ParseT(c.input);
        ASSERT_NE(input, nullptr) << c.input;
        OutputFieldControlMetadata r = Record(1);
        r.operationId = c.operation;
        OutputFieldControl control;
        ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
        EXPECT_EQ(Written(*Field(&control, input)), c.written) << c.operation << " on '" << c.input << "'";
    }
}

TEST_P(OutFieldTest, AMandatoryFieldWithoutInputWritesOnlyItsLength) {
    OutputFieldControlMetadata r = Record(1);
    r.lengthTypeId = 1;
    r.tagTypeId = 1;
    OutputFieldControl control;
    ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
    auto field = Field(&control, nullptr);
    Messages messages;
    EXPECT_EQ(Written(*field), "0");
    const QORV::UTIK::UserMessage* message = messages.First(1078);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Parameter(message, 0), "none");
    EXPECT_EQ(Parameter(message, 1), "OUT");
    EXPECT_EQ(formatter->GetErrorCode(), 1078);

    Messages optional;
    r.optionalInd = 1;
    OutputFieldControl optionalControl;
    ASSERT_TRUE(optionalControl.Init(&r, mi->GetRepository()));
    EXPECT_EQ(Written(*Field(&optionalControl, nullptr)), "0");
    EXPECT_FALSE(optional.Has(1078));
}

TEST_P(OutFieldTest, AFailingChainReportsBothMessagesAndKeepsItsValue) {
    ASSERT_EQ(insertControl(session(), 402, "TO_PACKED", 13), 1);
    InField* input = ParseT("NAME1x");
    ASSERT_NE(input, nullptr);
    OutputFieldControlMetadata r = Record(1, 5);
    r.controlId = 402;
    std::strcpy(r.fieldName, "PACKED_OUT");
    OutputFieldControl control;
    ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
    EXPECT_EQ(control.ConvertsDataType(), 1);
    auto field = Field(&control, input);
    Messages messages;
    EXPECT_EQ(Written(*field), "x") << "the value the chain left";
    const QORV::UTIK::UserMessage* failed = messages.First(1088);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(Parameter(failed, 0), "PACKED_OUT");
    EXPECT_NE(Parameter(failed, 1).find("DataTypeConvert"), std::string::npos) << Parameter(failed, 1);
    const QORV::UTIK::UserMessage* applied = messages.First(1087);
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(Parameter(applied, 0), "T_F");
    EXPECT_EQ(Parameter(applied, 1), "PACKED_OUT");
    const std::vector<int> codes = messages.Codes();
    EXPECT_LT(std::find(codes.begin(), codes.end(), 1088), std::find(codes.begin(), codes.end(), 1087));
}

TEST_P(OutFieldTest, AFailingStoredCollectionIsListedWithItsItems) {
    ASSERT_EQ(insertControl(session(), 402, "TO_PACKED", 13), 1);
    ASSERT_EQ(insertControl(session(), 403, "PACK_ALL", 11), 1);
    ASSERT_EQ(Row("ZRF_COLL_ITEM").set("CNTL_ID", 403).set("CHILD_ID", 402).set("COLL_SEQ", 1).insert(session()), 1);
    InField* input = ParseT("NAME1x");
    ASSERT_NE(input, nullptr);
    OutputFieldControlMetadata r = Record(1, 5);
    r.controlId = 403;
    std::strcpy(r.fieldName, "PACKED_OUT");
    OutputFieldControl control;
    ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
    auto field = Field(&control, input);
    Messages messages;
    EXPECT_EQ(Written(*field), "x") << "the value the chain left";
    const QORV::UTIK::UserMessage* failed = messages.First(1088);
    ASSERT_NE(failed, nullptr);
    const std::string listing = Parameter(failed, 1);
    EXPECT_NE(listing.find("+OperatorCollection->PACK_ALL <<===== ERROR\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("++CodeSetConvert->"), std::string::npos) << listing;
    EXPECT_NE(listing.find("++DataTypeConvert-> <<===== ERROR\n"), std::string::npos) << listing;
}

TEST_P(OutFieldTest, ConditionsCompareTheInputText) {
    ASSERT_EQ(insertLiteralRow(session(), 41, 1, 3, "ABC"), 1);
    struct Case {
        int32_t fieldType;
        const char* value;  // the field value literal
        const char* input;  // null: no input field
        bool matches;
    };
    const Case cases[] = {
        {13, "", "NAME3ABC", true},  {13, "", "NAME0", false},     {13, "", nullptr, false},
        {14, "ABC", "NAME3ABC", true}, {14, "ABC", "NAME3ABD", false}, {14, "ABC", "NAME2AB", false},
        {14, "", "NAME0", true},     {14, "", nullptr, false},     {1, "ABC", "NAME3ABC", false},
    };
    for (const Case& c : cases) {
        InField* input = c.input ? ParseT(c.input) : nullptr;
        if (c.input) {
            ASSERT_NE(input, nullptr) << c.input;
        }
        OutputFieldControlMetadata r = Record(c.fieldType);
        r.valueLength = static_cast<int32_t>(std::strlen(c.value));
        std::strcpy(r.value, c.value);
        OutputFieldControl control;
        ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
        EXPECT_EQ(control.MatchesCondition(input), c.matches)
            << c.fieldType << " '" << c.value << "' " << (c.input ? c.input : "(none)");
    }
    EXPECT_FALSE(OutputFieldControl().MatchesCondition(nullptr));
}

TEST_P(OutFieldTest, TheUserExitViewNamesTheOutputField) {
    OutputFieldControlMetadata r = Record(1);
    std::strcpy(r.fieldName, "NAMED_OUT");
    OutputFieldControl control;
    ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
    auto field = Field(&control, nullptr);
    ZRParsedFields withField(mi->GetFieldContainer(), nullptr, field.get(), nullptr, 0, 0, nullptr);
    EXPECT_STREQ(withField.GetCurrOutFldName(), "NAMED_OUT");
    ZRParsedFields without(mi->GetFieldContainer(), nullptr, nullptr, nullptr, 0, 0, nullptr);
    EXPECT_EQ(without.GetCurrOutFldName(), nullptr);
    OutputFieldControl empty;
    auto bare = Field(&empty, nullptr);
    ZRParsedFields noRecord(mi->GetFieldContainer(), nullptr, bare.get(), nullptr, 0, 0, nullptr);
    EXPECT_EQ(noRecord.GetCurrOutFldName(), nullptr);
}

TEST_P(OutFieldTest, AReusedFieldBuildsTheNextFieldAfresh) {
    InField* input = ParseT("NAME3ABC");
    ASSERT_NE(input, nullptr);
    OutputFieldControlMetadata tagged = Record(1);
    tagged.tagTypeId = 1;
    tagged.lengthTypeId = 1;
    tagged.tagBeforeLengthInd = 1;
    OutputFieldControlMetadata literal = Record(3);
    literal.valueLength = 2;
    std::strcpy(literal.value, "LT");
    OutputFieldControl first, second;
    ASSERT_TRUE(first.Init(&tagged, mi->GetRepository()));
    ASSERT_TRUE(second.Init(&literal, mi->GetRepository()));
    auto field = Field(&first, input);
    EXPECT_EQ(Written(*field), "NAME3ABC");
    EXPECT_TRUE(field->IsSameField(*field));
    field->Reset(&second, nullptr, nullptr, mi->GetFieldContainer(), mi->GetRepository(), nullptr,
                 mi->GetOutputEncoding(), mi->GetClientEncoding(), mi->GetOutputLocaleObject(), 1);
    EXPECT_EQ(Written(*field), "LT");
    EXPECT_EQ(field->GetInputOffset(), -1);
    EXPECT_EQ(field->GetTagPartLength(), 0);
}

}  // namespace
}  // namespace output_test
