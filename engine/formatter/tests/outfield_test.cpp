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

// Adds a helper for collection rows to the shared output fixture. Counters and the presence flag
// belong to the thread and not to a field, so tests that read them set them first.
class OutFieldTest : public OutputTest {
  protected:
    // Returns what exec reports for the insert; callers expect 1. The sequence number fixes the
    // place of the child operator within the collection, and the tests number the items from 1.
    int CollectionItem(int32_t collection, int32_t seq, int32_t child) {
        const std::string row = "INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (" +
                                std::to_string(collection) + ", " + std::to_string(seq) + ", " +
                                std::to_string(child) + ")";
        return exec(row.c_str());
    }
};
QORV_DB_TEST_BACKENDS(OutFieldTest);

TEST_P(OutFieldTest, TagLengthAndDataFollowTheOrderFlag) {
    // The message is the tag NAME, a one-digit length and the data, so this input field holds ABC.
    InField* input = ParseT("NAME3ABC");
    ASSERT_NE(input, nullptr) << formatter->GetErrorMessage();
    struct Case {
        int32_t tagBeforeLength;
        const char* written;
    };
    // The flag decides which of the two parts comes first; the data stays last in both cases.
    for (const Case& c : {Case{1, "NAME3ABC"}, Case{0, "3NAMEABC"}}) {
        OutputFieldControlMetadata r = Record(1);
        r.tagTypeId = 1;
        r.lengthTypeId = 2;
        r.tagBeforeLengthInd = c.tagBeforeLength;
        OutputFieldControl control;
        ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
        auto field = Field(&control, input);
        EXPECT_EQ(Written(*field), c.written) << c.tagBeforeLength;
        // Four bytes of tag, one of length and three of data make 8 in either order.
        EXPECT_EQ(field->GetLength(), 8) << "the total is kept";
        // The second call must not append to the parts the first one built.
        EXPECT_EQ(Written(*field), c.written) << "assembling again writes the same bytes";
        EXPECT_STREQ(field->GetLengthText(), "3");
        EXPECT_EQ(field->GetInputOffset(), input->GetOffset());
    }
}

TEST_P(OutFieldTest, DataThatIsNotNumericForANumericFieldIsLeftOut) {
    // The length digit is 2, so the data is "1a", which fails as a number because of its second
    // character.
    InField* input = ParseT("NAME21a");
    ASSERT_NE(input, nullptr) << formatter->GetErrorMessage();
    OutputFieldControlMetadata r = Record(1, 2);
    OutputFieldControl control;
    ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
    auto field = Field(&control, input);
    // The collector is created before the field is built, because the message is raised during the
    // build and not when the result is read.
    Messages messages;
    EXPECT_EQ(Written(*field), "");
    // The rejected data leaves no trace: its length is 0 and its value is null, not an empty text.
    EXPECT_EQ(field->GetDataLength(), 0);
    EXPECT_EQ(field->GetValue(), nullptr);
    ASSERT_TRUE(messages.Has(1053));
    EXPECT_EQ(Parameter(messages.First(1053), 0), "data");
}

TEST_P(OutFieldTest, CounterFieldsWriteNothingEvenWithTagAndLength) {
    InField* input = ParseT("NAME17");
    ASSERT_NE(input, nullptr);
    // A field of type 5 stores its input in counter B. The tag and length parts are asked for here
    // to show that they are dropped along with the data.
    OutputFieldControlMetadata r = Record(5);
    r.tagTypeId = 1;
    r.lengthTypeId = 1;
    OutputFieldControl control;
    ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
    auto field = Field(&control, input);
    field->GetLength();
    char buffer[32] = {};
    EXPECT_EQ(field->Assemble(buffer, 0), 0);
    // The buffer started as zeros, so an untouched first byte confirms the returned length of 0.
    // The counter is still set to 7 by the same build.
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(OutField::GetCounterB(), 7);
}

TEST_P(OutFieldTest, AnAffixPrefixIsNotCountedInTheLengthPart) {
    ASSERT_EQ(insertLiteralRow(session(), 40, 1, 2, "**"), 1);
    ASSERT_EQ(insertControl(session(), 401, "PREFIX2", 2), 1);
    // The affix row puts the literal "**" in front of the value.
    ASSERT_EQ(Row("ZRF_FIX").set("CNTL_ID", 401).set("LITRL_ID", 40).set("PLACE_ID", 1).set("NULL_ACTION_IND", 1).insert(session()), 1);
    InField* input = ParseT("NAME2AB");
    ASSERT_NE(input, nullptr);
    OutputFieldControlMetadata r = Record(1);
    r.lengthTypeId = 1;
    r.controlId = 401;
    OutputFieldControl control;
    ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
    auto field = Field(&control, input);
    // The length part says 2, for "AB" as it came in, while the data part is the four bytes
    // "**AB". A reader of this output cannot use the length part alone to find the end of the
    // data.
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
    // The length digit is not part of the value. "NAME512abc" has five bytes of data, "12abc", so
    // A becomes 12, and "NAME15" sets B to 5. The next steps then give 12 - 5 = 7, 12 + 5 = 17 and
    // 12 / 5 = 2. Later, 100000 * 100000 is 10000000000, and taking away 2 * 4294967296 leaves
    // 1410065408. The order of the steps matters, since each one relies on the counters set before
    // it.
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
        // Written builds the field, and building is what updates or reads the counters. It has to
        // run for each step before the next one starts, including the steps that write nothing.
        EXPECT_EQ(Written(*field), step.written) << step.label;
    }
    // The arithmetic steps read the counters without changing them, so A and B still hold what the
    // last type 4 and type 5 fields stored.
    EXPECT_EQ(OutField::GetCounterA(), 100000);
    EXPECT_EQ(OutField::GetCounterB(), -1);
}

// A field of type 8 writes nothing itself but records whether its input had data. A field of type
// 7 writes its own input only while that flag is set.
TEST_P(OutFieldTest, PresenceFlagGatesTypeSeven) {
    OutputFieldControl presence, gated;
    OutputFieldControlMetadata p = Record(8);
    OutputFieldControlMetadata g = Record(7);
    g.optionalInd = 1;
    ASSERT_TRUE(presence.Init(&p, mi->GetRepository()));
    ASSERT_TRUE(gated.Init(&g, mi->GetRepository()));

    // A length digit of 0 gives an input field that exists but is empty, which clears the flag
    // just as missing data should.
    InField* empty = ParseT("NAME0");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Written(*Field(&presence, empty)), "");
    EXPECT_EQ(OutField::GetPresenceFlag(), 0);
    InField* full = ParseT("NAME3XYZ");
    ASSERT_NE(full, nullptr);
    // This field has data of its own, yet it writes nothing: the decision rests on the last type 8
    // field built on the thread and not on the field's own input.
    EXPECT_EQ(Written(*Field(&gated, full)), "") << "the flag is clear";

    // Building the presence field again, now with data, sets the flag, and the same gated control
    // then writes XYZ.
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
    // Two bytes of data, "40", go into counter A of the main thread.
    InField* input = ParseT("NAME240");
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(Written(*Field(&setA, input)), "");
    const int32_t before = OutField::GetCounterA();
    EXPECT_EQ(before, 40);

    std::string otherSum;
    int32_t otherA = -1;
    // The sum control was initialised on the main thread and is used by the new one, so only the
    // counters differ between them. The field needs no input, encodings or container, since it
    // adds two counters.
    std::thread other([&] {
        otherA = OutField::GetCounterA();
        OutField field(&sum, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        otherSum = Written(field);
    });
    // Joining first makes it safe to read otherA and otherSum, which the other thread writes
    // without a lock.
    other.join();
    EXPECT_EQ(otherA, 0) << "a new thread starts at 0";
    // The sum is 0 + 0 and not 40 + 0, so the build used the new thread's counters. The check
    // after it shows that the main thread's A was left alone.
    EXPECT_EQ(otherSum, "0");
    EXPECT_EQ(OutField::GetCounterA(), before);
}

// The text is trimmed and then placed again in its original width. Operation 5 puts it on the
// left, 6 on the right and 7 in the centre.
TEST_P(OutFieldTest, JustifyPlacesTheTrimmedText) {
    struct Case {
        int32_t operation;
        const char* input;
        const char* written;
    };
    // "AB   " is five wide with a gap of three, so centring puts one space before the text and two
    // after it: the odd space goes to the right. Text that is all spaces comes back with its width
    // unchanged. Operation 8 is none of the three, and its text is left as it is, without a trim.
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
    // A tag is asked for as well, but without an input field it is left out, and the output is the
    // length part "0" alone.
    r.tagTypeId = 1;
    OutputFieldControl control;
    ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
    auto field = Field(&control, nullptr);
    Messages messages;
    EXPECT_EQ(Written(*field), "0");
    const QORV::UTIK::UserMessage* message = messages.First(1078);
    ASSERT_NE(message, nullptr);
    // The first parameter stands for the missing input field and the second is the name of the
    // output field.
    EXPECT_EQ(Parameter(message, 0), "none");
    EXPECT_EQ(Parameter(message, 1), "OUT");
    EXPECT_EQ(formatter->GetErrorCode(), 1078);

    // A second collector is used for the optional field, so the message already raised for the
    // mandatory one cannot be mistaken for its own.
    Messages optional;
    r.optionalInd = 1;
    OutputFieldControl optionalControl;
    ASSERT_TRUE(optionalControl.Init(&r, mi->GetRepository()));
    // The output is the same "0"; being optional changes what is reported and not what is written.
    EXPECT_EQ(Written(*Field(&optionalControl, nullptr)), "0");
    EXPECT_FALSE(optional.Has(1078));
}

TEST_P(OutFieldTest, AFailingChainReportsBothMessagesAndKeepsItsValue) {
    // A control of type 13 converts the data type. The input "x" is no number, so the conversion
    // to packed has to fail.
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
    // A failed step does not empty the field: the text is still written as it stood before the
    // conversion.
    EXPECT_EQ(Written(*field), "x") << "the value the chain left";
    const QORV::UTIK::UserMessage* failed = messages.First(1088);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(Parameter(failed, 0), "PACKED_OUT");
    // The second parameter of 1088 lists the chain, which names the operator that failed.
    EXPECT_NE(Parameter(failed, 1).find("DataTypeConvert"), std::string::npos) << Parameter(failed, 1);
    const QORV::UTIK::UserMessage* applied = messages.First(1087);
    ASSERT_NE(applied, nullptr);
    // For 1087 the first parameter is the input field's name and the second the output field's,
    // whereas 1088 starts with the output field.
    EXPECT_EQ(Parameter(applied, 0), "T_F");
    EXPECT_EQ(Parameter(applied, 1), "PACKED_OUT");
    const std::vector<int> codes = messages.Codes();
    // The failure of the chain is reported first, followed by the message about applying it to the
    // field. If either code were absent this comparison could still mislead, which is why both
    // messages are checked for null above.
    EXPECT_LT(std::find(codes.begin(), codes.end(), 1088), std::find(codes.begin(), codes.end(), 1087));
}

TEST_P(OutFieldTest, AFailingStoredCollectionIsListedWithItsItems) {
    ASSERT_EQ(insertControl(session(), 402, "TO_PACKED", 13), 1);
    ASSERT_EQ(insertControl(session(), 403, "PACK_ALL", 11), 1);
    // Control 403 is a collection with one stored item, the conversion that fails in the test
    // before this one.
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
    // The number of plus signs gives the nesting depth, so the collection has one and its items
    // have two. The error mark is on the failing item and also on the collection that holds it.
    EXPECT_NE(listing.find("+OperatorCollection->PACK_ALL <<===== ERROR\n"), std::string::npos) << listing;
    // A code set conversion is listed too, although no row inserted here asks for one, and it
    // carries no requirement of an error mark.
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
    // Type 13 asks whether the input has data, and type 14 whether it equals the literal in both
    // length and bytes. "AB" therefore does not match "ABC". An empty literal matches an empty
    // input but not a missing one, so null and empty are different here. Type 1 is no condition
    // and gives false even for equal text.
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
        // The length is set apart from the text, because an empty literal must count as a value of
        // length 0.
        r.valueLength = static_cast<int32_t>(std::strlen(c.value));
        std::strcpy(r.value, c.value);
        OutputFieldControl control;
        ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
        EXPECT_EQ(control.MatchesCondition(input), c.matches)
            << c.fieldType << " '" << c.value << "' " << (c.input ? c.input : "(none)");
    }
    // A control without a record is no condition either, and the call must cope with that and with
    // a null input.
    EXPECT_FALSE(OutputFieldControl().MatchesCondition(nullptr));
}

TEST_P(OutFieldTest, TheUserExitViewNamesTheOutputField) {
    OutputFieldControlMetadata r = Record(1);
    std::strcpy(r.fieldName, "NAMED_OUT");
    OutputFieldControl control;
    ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
    auto field = Field(&control, nullptr);
    // The name is taken from the record of the output field's control, so no input field is
    // needed.
    ZRParsedFields withField(mi->GetFieldContainer(), nullptr, field.get(), nullptr, 0, 0, nullptr);
    EXPECT_STREQ(withField.GetCurrOutFldName(), "NAMED_OUT");
    ZRParsedFields without(mi->GetFieldContainer(), nullptr, nullptr, nullptr, 0, 0, nullptr);
    EXPECT_EQ(without.GetCurrOutFldName(), nullptr);
    // This control is never initialised, so the field exists but has no record to take a name
    // from. The result is null, the same as with no output field at all.
    OutputFieldControl empty;
    auto bare = Field(&empty, nullptr);
    ZRParsedFields noRecord(mi->GetFieldContainer(), nullptr, bare.get(), nullptr, 0, 0, nullptr);
    EXPECT_EQ(noRecord.GetCurrOutFldName(), nullptr);
}

TEST_P(OutFieldTest, AReusedFieldBuildsTheNextFieldAfresh) {
    InField* input = ParseT("NAME3ABC");
    ASSERT_NE(input, nullptr);
    // The first use fills tag, length and data, and the second is a literal with none of the first
    // two. Anything Reset failed to clear would show up in the output or in the lengths.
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
    // Reset takes the place of constructing a new field: it binds the second control and no input
    // field.
    field->Reset(&second, nullptr, nullptr, mi->GetFieldContainer(), mi->GetRepository(), nullptr,
                 mi->GetOutputEncoding(), mi->GetClientEncoding(), mi->GetOutputLocaleObject(), 1);
    EXPECT_EQ(Written(*field), "LT");
    // An offset of -1 means that there is no input field; the offset of the earlier input must not
    // remain.
    EXPECT_EQ(field->GetInputOffset(), -1);
    EXPECT_EQ(field->GetTagPartLength(), 0);
}

// A field under its plain plan writes the bytes the chain writes; a field the plan does not cover, or
// whose input or encodings the plan cannot answer for, is built by the chain.
TEST_P(OutFieldTest, PlainFieldsWriteWhatTheirChainsWrite) {
    ZRSesDBBase& s = session();
    ASSERT_EQ(insertLiteralRow(s, 51, 1, 1, "*"), 1);
    ASSERT_EQ(insertLiteralRow(s, 52, 1, 1, " "), 1);
    ASSERT_EQ(insertLiteralRow(s, 53, 1, 1, "0"), 1);
    ASSERT_EQ(insertLiteralRow(s, 54, 1, 2, "ab"), 1);
    // Each control is a row for its name and type plus one row holding its settings. In ZRF_LGTH
    // the settings are the pad literal and the width, with literal 0 giving spaces. In ZRF_TRIM
    // side 1 is leading, 2 trailing and 3 both. In ZRF_FIX place 1 is a prefix and 2 a suffix, and
    // the last column tells whether an empty value still gets the affix.
    const struct {
        int32_t id;
        const char* name;
        int32_t type;
        const char* row;
    } controls[] = {
        {501, "PAD6", 4, "INSERT INTO ZRF_LGTH (CNTL_ID, LITRL_ID, DATA_LEN, DATA_LEN_UNITS) VALUES (501, 51, 6, 1)"},
        {502, "PAD2", 4, "INSERT INTO ZRF_LGTH (CNTL_ID, LITRL_ID, DATA_LEN, DATA_LEN_UNITS) VALUES (502, 51, 2, 1)"},
        {503, "SPACES5", 4, "INSERT INTO ZRF_LGTH (CNTL_ID, LITRL_ID, DATA_LEN, DATA_LEN_UNITS) VALUES (503, 0, 5, 0)"},
        {504, "NONE0", 4, "INSERT INTO ZRF_LGTH (CNTL_ID, LITRL_ID, DATA_LEN, DATA_LEN_UNITS) VALUES (504, 51, 0, 1)"},
        {505, "RTRIM", 12, "INSERT INTO ZRF_TRIM (CNTL_ID, TRIM_CHAR_ID, TRIM_ID) VALUES (505, 52, 2)"},
        {506, "LTRIM0", 12, "INSERT INTO ZRF_TRIM (CNTL_ID, TRIM_CHAR_ID, TRIM_ID) VALUES (506, 53, 1)"},
        {507, "TRIM", 12, "INSERT INTO ZRF_TRIM (CNTL_ID, TRIM_CHAR_ID, TRIM_ID) VALUES (507, 52, 3)"},
        {508, "TRIM_AB", 12, "INSERT INTO ZRF_TRIM (CNTL_ID, TRIM_CHAR_ID, TRIM_ID) VALUES (508, 54, 3)"},
        {509, "LOWER", 6, "INSERT INTO ZRF_CASE (CNTL_ID, CASE_ID) VALUES (509, 1)"},
        {510, "TRIM_PAD", 11, "INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (510, 1, 507)"},
        {511, "SIGN", 2, "INSERT INTO ZRF_FIX (CNTL_ID, LITRL_ID, PLACE_ID, NULL_ACTION_IND) VALUES (511, 55, 1, 0)"},
        {512, "SUFFIX", 2, "INSERT INTO ZRF_FIX (CNTL_ID, LITRL_ID, PLACE_ID, NULL_ACTION_IND) VALUES (512, 56, 2, 0)"},
        {513, "SIGN_ALWAYS", 2,
         "INSERT INTO ZRF_FIX (CNTL_ID, LITRL_ID, PLACE_ID, NULL_ACTION_IND) VALUES (513, 55, 1, 1)"},
        {514, "LONG_AFFIX", 2,
         "INSERT INTO ZRF_FIX (CNTL_ID, LITRL_ID, PLACE_ID, NULL_ACTION_IND) VALUES (514, 57, 1, 0)"},
    };
    ASSERT_EQ(insertLiteralRow(s, 55, 1, 1, "+"), 1);
    ASSERT_EQ(insertLiteralRow(s, 56, 1, 2, "<>"), 1);
    ASSERT_EQ(insertLiteralRow(s, 57, 1, 9, "123456789"), 1);
    for (const auto& c : controls) {
        ASSERT_EQ(insertControl(s, c.id, c.name, c.type), 1) << c.name;
        ASSERT_EQ(exec(c.row), 1) << c.row << " " << lastError(s);
    }
    // The table above has room for one settings row per control, so the second item of collection
    // 510 is added here, after the loop has created control 501. The collection trims first and
    // pads afterwards.
    ASSERT_EQ(exec("INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (510, 2, 501)"), 1);
    // Collections of the seeded data type conversion (6) and justifications (3 left, 4 right, 5 centre)
    // with the controls above, item by item.
    const struct {
        // The items run in the order given. Collection 520, for example, converts the data type,
        // justifies to the right, fits to six with "*" and adds "+", so "ABC" becomes "+***ABC".
        int32_t id;
        std::vector<int32_t> items;
    } collections[] = {
        {520, {6, 4, 501, 511}}, {521, {4, 502, 511}}, {522, {5, 501, 512}}, {523, {5, 502}},
        {524, {3, 501, 511}},    {525, {507, 513}},    {526, {507, 511}},    {527, {4, 504}},
        {528, {501, 4}},         {529, {511, 501}},    {530, {514}},         {531, {6, 4, 503, 511}},
        {532, {4, 6, 501}},      {533, {505, 501, 512}},
    };
    for (const auto& c : collections) {
        ASSERT_EQ(insertControl(s, c.id, "COLL" + std::to_string(c.id), 11), 1) << c.id;
        for (size_t i = 0; i < c.items.size(); ++i)
            ASSERT_EQ(CollectionItem(c.id, static_cast<int32_t>(i) + 1, c.items[i]), 1) << c.id;
    }
    // A pooled field bound plainly after a general build of another field: its parts are that
    // build's until a reader has it built in full.
    OutputFieldControlMetadata earlierRecord = Record(3);
    // This field is a literal put in lower case with a length part, so it writes "3xyz". None of
    // the plain cases below has a length part, which makes remains of it easy to spot.
    earlierRecord.controlId = 509;
    earlierRecord.lengthTypeId = 1;
    earlierRecord.valueLength = 3;
    std::strcpy(earlierRecord.value, "XYZ");
    OutputFieldControl earlier;
    ASSERT_TRUE(earlier.Init(&earlierRecord, mi->GetRepository()));
    // PlanFits is handed its encodings directly, so the default context stands in here where the
    // interface has none set.
    const QORV::UTIK::I18NEncodingContext* fallback = QORV::UTIK::I18NEncoding::GetDefaultContext();
    const QORV::UTIK::I18NEncodingContext* to = mi->GetOutputEncoding() ? mi->GetOutputEncoding() : fallback;
    const QORV::UTIK::I18NEncodingContext* client = mi->GetClientEncoding() ? mi->GetClientEncoding() : fallback;

    // PLAIN means that a plan exists and is taken. NO_PLAN means that the control alone already
    // rules one out. REFUSED means that the control has a plan, but this input field, or the lack
    // of one, makes the field go through the chain.
    enum Shape { PLAIN, NO_PLAN, REFUSED };
    struct Case {
        const char* what;
        int32_t fieldType;
        int32_t control;
        const char* input;  // T message; null: no input field
        const char* written;
        Shape shape;
        // Adjusts the record before the control is initialised; null leaves it alone. The lambdas
        // in the table capture nothing, so they convert to this function pointer.
        void (*change)(OutputFieldControlMetadata&);
    };
    // Some results come from the justification and the fit taken together. Centring "ABC" in six
    // leaves a gap of three, one on the left and two on the right: "*ABC**". Cutting the centred
    // "ABCDE" to two drops one byte on the left and two on the right, which leaves "BC", while a
    // right-justified cut keeps "DE". The order of items matters too: an affix before the fit
    // counts towards the width, so "+ABC**" is six bytes in all.
    const Case cases[] = {
        {"a copy", 1, 0, "NAME3ABC", "ABC", PLAIN, nullptr},
        {"a copy of type 2", 2, 0, "NAME3ABC", "ABC", PLAIN, nullptr},
        {"padded to 6", 1, 501, "NAME3ABC", "ABC***", PLAIN, nullptr},
        {"cut to 2", 1, 502, "NAME3ABC", "AB", PLAIN, nullptr},
        {"padded with spaces without a pad literal", 1, 503, "NAME3ABC", "ABC  ", PLAIN, nullptr},
        {"fitted to nothing", 1, 504, "NAME3ABC", "", PLAIN, nullptr},
        {"trailing spaces trimmed", 1, 505, "NAME4AB  ", "AB", PLAIN, nullptr},
        {"leading zeros trimmed", 1, 506, "NAME400A0", "A0", PLAIN, nullptr},
        {"trimmed to nothing", 1, 507, "NAME3   ", "", PLAIN, nullptr},
        {"eight trailing spaces and more", 1, 505, "NAME9A        ", "A", PLAIN, nullptr},
        {"eight leading zeros", 1, 506, "NAME900000000A", "A", PLAIN, nullptr},
        {"nine zeros trimmed to nothing", 1, 506, "NAME9000000000", "", PLAIN, nullptr},
        {"spaces inside kept", 1, 507, "NAME9 A      B", "A      B", PLAIN, nullptr},
        {"seven spaces each side", 1, 507, "NAME9    A    ", "A", PLAIN, nullptr},
        {"a literal", 3, 0, nullptr, "LT", PLAIN, nullptr},
        {"a trim, then a fit", 1, 510, "NAME4 AB ", "AB****", PLAIN, nullptr},
        {"a trim of two bytes", 1, 508, "NAME4abXa", "Xa", NO_PLAN, nullptr},
        {"a case control", 1, 509, "NAME3ABC", "abc", NO_PLAN, nullptr},
        {"a padded literal", 3, 501, nullptr, "LT****", NO_PLAN, nullptr},
        {"right justified", 1, 0, "NAME4AB  ", "  AB", NO_PLAN,
         [](OutputFieldControlMetadata& r) { r.operationId = 6; }},
        {"numeric", 1, 0, "NAME3123", "123", NO_PLAN, [](OutputFieldControlMetadata& r) { r.dataTypeId = 2; }},
        {"with a length part", 1, 0, "NAME3ABC", "3ABC", NO_PLAN,
         [](OutputFieldControlMetadata& r) { r.lengthTypeId = 1; }},
        {"with a tag part", 1, 0, "NAME3ABC", "NAMEABC", NO_PLAN,
         [](OutputFieldControlMetadata& r) { r.tagTypeId = 1; }},
        {"converted, right justified, padded, signed", 1, 520, "NAME3ABC", "+***ABC", PLAIN, nullptr},
        {"right justified and cut: the end is kept", 1, 521, "NAME5ABCDE", "+DE", PLAIN, nullptr},
        {"centred, padded, a suffix", 1, 522, "NAME3ABC", "*ABC**<>", PLAIN, nullptr},
        {"centred in an odd gap", 1, 522, "NAME2AB", "**AB**<>", PLAIN, nullptr},
        {"centred and cut: the middle is kept", 1, 523, "NAME5ABCDE", "BC", PLAIN, nullptr},
        {"centred and cut from an even excess", 1, 523, "NAME4ABCD", "BC", PLAIN, nullptr},
        {"left justified, padded, signed", 1, 524, "NAME3ABC", "+ABC***", PLAIN, nullptr},
        {"filling the width exactly, right justified", 1, 520, "NAME6ABCDEF", "+ABCDEF", PLAIN, nullptr},
        {"trimmed to nothing, signed even so", 1, 525, "NAME3   ", "+", PLAIN, nullptr},
        {"trimmed to nothing, no sign", 1, 526, "NAME3   ", "", PLAIN, nullptr},
        {"trimmed, signed", 1, 526, "NAME4 AB ", "+AB", PLAIN, nullptr},
        {"right justified blanks", 1, 531, "NAME212", "+   12", PLAIN, nullptr},
        {"trimmed, padded, a suffix", 1, 533, "NAME4AB  ", "AB****<>", PLAIN, nullptr},
        {"a justified fit to no width", 1, 527, "NAME3AB ", " AB", NO_PLAN, nullptr},
        {"a justification after the fit", 1, 528, "NAME3ABC", "ABC***", NO_PLAN, nullptr},
        {"an affix before the fit", 1, 529, "NAME3ABC", "+ABC**", NO_PLAN, nullptr},
        {"an affix of nine bytes", 1, 530, "NAME3ABC", "123456789ABC", NO_PLAN, nullptr},
        {"a conversion after the justification", 1, 532, "NAME3ABC", "***ABC", NO_PLAN, nullptr},
        {"empty input", 1, 501, "NAME0", "******", REFUSED, nullptr},
        {"no input", 1, 501, nullptr, "******", REFUSED, nullptr},
        {"a literal under an input field", 3, 0, "NAME3ABC", "LT", REFUSED, nullptr},
    };
    for (const Case& c : cases) {
        InField* input = c.input ? ParseT(c.input) : nullptr;
        if (c.input) {
            ASSERT_NE(input, nullptr) << c.what;
        }
        OutputFieldControlMetadata r = Record(c.fieldType);
        r.controlId = c.control;
        // All cases are optional, so those without an input field do not fail as a missing
        // mandatory field would.
        r.optionalInd = 1;
        // Type 3 takes its text from the record instead of the input; for the other types the
        // value is left as Record made it.
        if (c.fieldType == 3) {
            r.valueLength = 2;
            std::strcpy(r.value, "LT");
        }
        if (c.change) c.change(r);
        OutputFieldControl control;
        ASSERT_TRUE(control.Init(&r, mi->GetRepository())) << c.what;
        const PlainFieldPlan plan = PlainFieldPlan::Of(&control);
        // Whether a plan exists depends on the control alone, so a refused case has one as well.
        // TakePlan then looks at the input and encodings of the field.
        EXPECT_EQ(plan.kind != PlainFieldPlan::NONE, c.shape != NO_PLAN) << c.what;
        // Two fields with the same control and input: the one built by the chain gives the
        // reference for the one under the plan.
        auto general = Field(&control, input);
        auto planned = Field(&control, input);
        EXPECT_EQ(planned->TakePlan(plan), c.shape == PLAIN) << c.what;
        EXPECT_EQ(planned->IsPlain(), c.shape == PLAIN) << c.what;
        const std::string expected = Written(*general);
        // The reference is itself compared with the table. Otherwise a mistake shared by both ways
        // of building would go unnoticed.
        EXPECT_EQ(expected, c.written) << c.what;
        EXPECT_EQ(Written(*planned), expected) << c.what;
        // Built in full for a reader, the field holds what the general build holds.
        planned->BuildInFull();
        EXPECT_FALSE(planned->IsPlain());
        EXPECT_EQ(Written(*planned), expected) << c.what;
        EXPECT_EQ(planned->GetDataLength(), general->GetDataLength()) << c.what;
        EXPECT_EQ(std::string(planned->GetValueAsText()), std::string(general->GetValueAsText())) << c.what;
        EXPECT_STREQ(planned->GetLengthText(), general->GetLengthText()) << c.what;

        // PlanFits gives the same answer as TakePlan without needing a field, so a caller can
        // decide before binding.
        EXPECT_EQ(OutField::PlanFits(plan, &control, input, to, client), c.shape == PLAIN) << c.what;
        // BindPlain takes the plan as given, so the remaining checks run only for cases where
        // PlanFits has just said yes.
        if (c.shape != PLAIN) continue;
        auto rebound = Field(&earlier, nullptr);
        // Writing the earlier field first fills the parts with its value and length, the state in
        // which a pooled field is handed on.
        ASSERT_EQ(Written(*rebound), "3xyz") << c.what;
        // Binding switches the field to the new control and input. Its old parts may stay behind
        // until BuildInFull, so the output below must come from the plan and not from them.
        rebound->BindPlain(plan, &control, input, mi->GetFieldContainer(), mi->GetRepository(), nullptr,
                           mi->GetOutputEncoding(), mi->GetClientEncoding(), mi->GetOutputLocaleObject(), 0);
        EXPECT_TRUE(rebound->IsPlain()) << c.what;
        EXPECT_EQ(rebound->GetInputField(), input) << c.what;
        EXPECT_EQ(rebound->GetControl(), &control) << c.what;
        EXPECT_EQ(Written(*rebound), expected) << c.what;
        // After the full build the value, converted value and length text must be those of the new
        // field, and the length part must be empty where "3" stood before.
        rebound->BuildInFull();
        EXPECT_EQ(Written(*rebound), expected) << c.what;
        EXPECT_EQ(rebound->GetDataLength(), general->GetDataLength()) << c.what;
        EXPECT_EQ(std::string(rebound->GetValueAsText()), std::string(general->GetValueAsText())) << c.what;
        EXPECT_EQ(std::string(rebound->GetConvertedValue()), std::string(general->GetConvertedValue())) << c.what;
        EXPECT_EQ(rebound->GetLengthPartLength(), 0) << c.what;
        EXPECT_STREQ(rebound->GetLengthText(), general->GetLengthText()) << c.what;
    }
}

// A packed, zoned or binary input's text, fitted, justified and signed by the chain, is written by the
// plan as the chain writes it, for edge values of each type; the plan holds only where the chain's
// conversion leaves the text as it is.
TEST_P(OutFieldTest, PlainNumbersWriteWhatTheirChainsWrite) {
    ZRSesDBBase& s = session();
    ASSERT_EQ(insertLiteralRow(s, 51, 1, 1, "0"), 1);
    ASSERT_EQ(insertLiteralRow(s, 55, 1, 1, "+"), 1);
    // Control 501 pads with "0" to nine and 502 fits to three, so the two collections below show a
    // number being filled up and one being cut.
    ASSERT_EQ(insertControl(s, 501, "ZERO9", 4), 1);
    ASSERT_EQ(exec("INSERT INTO ZRF_LGTH (CNTL_ID, LITRL_ID, DATA_LEN, DATA_LEN_UNITS) VALUES (501, 51, 9, 1)"), 1);
    ASSERT_EQ(insertControl(s, 502, "ZERO3", 4), 1);
    ASSERT_EQ(exec("INSERT INTO ZRF_LGTH (CNTL_ID, LITRL_ID, DATA_LEN, DATA_LEN_UNITS) VALUES (502, 51, 3, 1)"), 1);
    ASSERT_EQ(insertControl(s, 511, "SIGN", 2), 1);
    ASSERT_EQ(exec("INSERT INTO ZRF_FIX (CNTL_ID, LITRL_ID, PLACE_ID, NULL_ACTION_IND) VALUES (511, 55, 1, 0)"), 1);
    // The chains of a packed field of the peers' layout B, and one that cuts.
    for (const auto& [id, fit] : {std::pair<int32_t, int32_t>{520, 501}, {521, 502}}) {
        ASSERT_EQ(insertControl(s, id, "NUMBER" + std::to_string(id), 11), 1);
        int32_t seq = 0;
        // The order is conversion, right justification, fit and sign, so the sign is added outside
        // the fitted width.
        for (const int32_t item : {6, 4, fit, 511}) ASSERT_EQ(CollectionItem(id, ++seq, item), 1);
    }
    // One input format per data type and scale: a tag of 4 bytes, a length of 1, the data.
    struct Type {
        int32_t dataType;
        int32_t decimals;
    };
    // The position in this table sets the ids: entry i gets format and field id 701 + i. The
    // values below refer to it by index, so a new entry belongs at the end.
    const Type types[] = {{5, 0}, {6, 0}, {6, 2}, {7, 0}, {8, 0}, {8, 3}, {11, 0}, {13, 0}, {21, 0}, {3, 0}};
    int32_t formatId = 700;
    std::vector<std::string> formats;
    for (const Type& t : types) {
        ++formatId;
        formats.push_back("NUM" + std::to_string(formatId));
        InputControlRow field;
        // The control id is ten times the format id, which keeps it clear of the other ids, while
        // the field shares the format's own id. FindInput below relies on that.
        field.id = formatId * 10;
        field.fieldType = 3;
        field.dataType = t.dataType;
        field.decimalLoc = t.decimals;
        // The tag of four and the length of one match the messages built below, "NAME" followed by
        // one digit and the raw bytes.
        field.tagType = 1;
        field.tagLength = 4;
        field.lengthType = 1;
        field.lengthLength = 1;
        ASSERT_EQ(insertFormat(s, formatId, formats.back(), true), 1);
        ASSERT_EQ(insertFlatFormatRow(s, formatId, 1, 0, 0, kNullLiteralId), 1);
        ASSERT_EQ(field.insert(s), 1);
        ASSERT_EQ(insertField(s, formatId, "F" + std::to_string(formatId)), 1);
        ASSERT_EQ(insertInputFormatField(s, formatId, 1, formatId, field.id), 1);
    }
    struct Value {
        size_t type;  // index into types
        std::string bytes;
    };
    // Most entries give their length explicitly, because a zero byte would end a plain C string
    // early. No value is longer than nine bytes, since the length part of the message is a single
    // digit. In packed data the low half of the last byte is the sign, so 12 34 5D holds the
    // digits 12345 and a D for negative.
    const Value values[] = {
        {0, std::string("\x12\x34\x56\x78\x9F", 5)},  // nine digits
        {0, std::string("\x00\x00\x0F", 3)},          // zero
        {0, std::string("\x1F", 1)},                    // one byte
        {0, std::string("\x99\x99\x99\x99\x99\x99\x99\x99\x9F", 9)},  // seventeen digits: cut to the width
        {0, std::string("\x12\x3C", 2)},               // an even length
        {1, std::string("\x12\x34\x5D", 3)},          // negative
        {1, std::string("\x00\x0D", 2)},               // negative zero
        {1, std::string("\x98\x76\x54\x32\x1C", 5)},  // positive, sign C
        {2, std::string("\x12\x34\x5D", 3)},          // two decimals, negative
        {2, std::string("\x00\x5C", 2)},               // two decimals, below one
        {3, "\xF1\xF2\xF3"},                           // zoned
        {4, "\xF1\xF2\xD3"},                           // signed zoned, negative
        {4, "\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xC9"},  // nine digits
        {5, "\xF1\xF2\xF3\xD4"},                      // three decimals, negative
        {6, std::string("\x80\x00\x00\x00", 4)},      // the least integer
        {6, std::string("\x00\x00\x00\x07", 4)},
        {7, std::string("\x00\x80", 2)},
        {8, "\xFF\xFF\xFF\xFF"},
        {9, std::string("\x01\xAB\x00\xFF", 4)},       // binary
    };
    // A digit nibble past 9 or a sign nibble the type does not take never reaches a writer: the parse
    // refuses it.
    for (const Value& v : {Value{0, "NAME2\x1A\x2F"}, Value{1, "NAME3\x12\x34\x5B"}}) {
        // Here the bytes are the complete message with its tag and length, unlike the table above,
        // so nothing is put in front of them. The first has A where a digit belongs, and the
        // second has B in the sign position.
        formatter->Cleanup();
        std::string message = v.bytes;
        formatter->AddInputMessage(Text(formats[v.type].c_str()), message.data(), static_cast<int>(message.size()), 1);
        EXPECT_EQ(formatter->Parse(), 0) << v.type;
    }
    using QORV::UTIK::I18NEncoding;
    // The numbers turn into single-byte text, so writing them in UTF-16BE needs a real conversion,
    // which the plan leaves to the chain.
    const QORV::UTIK::I18NEncodingContext* wide = I18NEncoding::GetContext("UTF-16BE");
    ASSERT_NE(wide, nullptr);
    for (const int32_t controlId : {0, 520, 521}) {
        OutputFieldControlMetadata r = Record(1);
        r.controlId = controlId;
        r.optionalInd = 1;
        OutputFieldControl control;
        ASSERT_TRUE(control.Init(&r, mi->GetRepository())) << controlId;
        // The plan is made once per control, before any message is parsed, and then serves values
        // of all the types.
        const PlainFieldPlan plan = PlainFieldPlan::Of(&control);
        ASSERT_EQ(plan.kind, PlainFieldPlan::TEXT) << controlId;
        for (const Value& v : values) {
            const Type& t = types[v.type];
            SCOPED_TRACE(std::to_string(controlId) + " type " + std::to_string(t.dataType) + "/" +
                         std::to_string(t.decimals) + " of " + std::to_string(v.bytes.size()) + " bytes");
            formatter->Cleanup();
            // The interface is fetched again after Cleanup, before anything below reads from it.
            mi = EngineTestPeer::ThreadInterface(*formatter);
            // The message is declared in the loop body, so its bytes stay alive for as long as the
            // input field and the output fields made from it are used.
            std::string message = "NAME" + std::to_string(v.bytes.size()) + v.bytes;
            formatter->AddInputMessage(Text(formats[v.type].c_str()), message.data(), static_cast<int>(message.size()), 1);
            ASSERT_EQ(formatter->Parse(), 1) << formatter->GetErrorMessage();
            InField* input = FindInput(701 + static_cast<int32_t>(v.type));
            ASSERT_NE(input, nullptr);
            for (const auto* output : {mi->GetOutputEncoding(), wide}) {
                // Builds a field for the output encoding of this round, instead of the one the
                // interface holds.
                auto make = [&] {
                    return std::make_unique<OutField>(&control, nullptr, input, mi->GetFieldContainer(),
                                                      mi->GetRepository(), nullptr, output, mi->GetClientEncoding(),
                                                      mi->GetOutputLocaleObject(), 0);
                };
                auto general = make();
                auto planned = make();
                // The plan is taken for the normal output and refused for the wide one. The
                // comparison below holds in both cases, because a refused field is built by the
                // chain.
                EXPECT_EQ(planned->TakePlan(plan), output != wide);
                const std::string expected = Written(*general);
                // Guards the comparison: two empty results would be equal without showing that any
                // number was written.
                EXPECT_FALSE(expected.empty());
                EXPECT_EQ(Written(*planned), expected);
                planned->BuildInFull();
                EXPECT_EQ(Written(*planned), expected);
                EXPECT_STREQ(planned->GetLengthText(), general->GetLengthText());
            }
        }
    }
}

// A text read from the first instance from the top, without a tag, is one the build goes to straight.
TEST_P(OutFieldTest, PlainTextsReadFromTheTopAreDirect) {
    for (int32_t access = 0; access <= 10; ++access) {
        for (const bool tagged : {false, true}) {
            OutputFieldControlMetadata r = Record(1);
            r.accessMode = access;
            r.inputFieldId = 7;
            // The tag is copied as two bytes without a terminator; tagLength says how many of them
            // count.
            if (tagged) {
                r.tagLength = 2;
                std::memcpy(r.tag, "AB", 2);
            }
            OutputFieldControl control;
            ASSERT_TRUE(control.Init(&r, mi->GetRepository())) << access;
            const PlainFieldPlan plan = PlainFieldPlan::Of(&control);
            // Each access mode still gives a text plan. Mode and tag decide only whether the build
            // may go straight to the input field.
            ASSERT_EQ(plan.kind, PlainFieldPlan::TEXT) << access;
            // These five modes count as reading from the top, and a tag cancels that for any of
            // them. Mode 1 is thus direct without a tag and not direct with "AB".
            const bool fromTheTop = access == 1 || access == 2 || access == 4 || access == 8 || access == 9;
            EXPECT_EQ(plan.direct, fromTheTop && !tagged) << access << " " << tagged;
            EXPECT_EQ(plan.inputFieldId, 7);
        }
    }
    OutputFieldControlMetadata literal = Record(3);
    // Mode 1 would make a text direct, so the false below is due to the field being a literal.
    literal.accessMode = 1;
    literal.valueLength = 2;
    std::strcpy(literal.value, "LT");
    OutputFieldControl control;
    ASSERT_TRUE(control.Init(&literal, mi->GetRepository()));
    EXPECT_FALSE(PlainFieldPlan::Of(&control).direct) << "a literal reads no input";
}

// The plan answers for the bytes only where the chain's conversion leaves them and its literals are
// taken as stored: other encodings, a map entry's collection and multi-byte padding go the general way.
TEST_P(OutFieldTest, PlainFieldsKeepToTheirEncodings) {
    ASSERT_EQ(insertLiteralRow(session(), 51, 1, 1, "*"), 1);
    ASSERT_EQ(insertControl(session(), 501, "PAD6", 4), 1);
    ASSERT_EQ(exec("INSERT INTO ZRF_LGTH (CNTL_ID, LITRL_ID, DATA_LEN, DATA_LEN_UNITS) VALUES (501, 51, 6, 1)"), 1);
    using QORV::UTIK::I18NEncoding;
    using QORV::UTIK::I18NEncodingContext;
    const I18NEncodingContext* latin = I18NEncoding::GetContext("ISO-8859-1");
    const I18NEncodingContext* utf8 = I18NEncoding::GetContext("UTF-8");
    ASSERT_NE(latin, nullptr);
    ASSERT_NE(utf8, nullptr);

    struct Case {
        const char* what;
        const char* inputCodeSet;
        const I18NEncodingContext* output;
        const I18NEncodingContext* client;
        int32_t control;
        int32_t fieldType;
        bool mapped;
        bool plain;
    };
    // A pad or a literal is stored in the client's encoding, so the plan needs that to match the
    // output. A plain copy has no stored bytes and ignores the client. Padding in UTF-8 is refused
    // even when all the encodings agree, while a copy in UTF-8 is accepted.
    const Case cases[] = {
        {"one encoding", "ISO-8859-1", latin, latin, 501, 1, false, true},
        {"the output in another encoding", "ISO-8859-1", utf8, latin, 501, 1, false, false},
        {"the pad stored in another encoding", "ISO-8859-1", latin, utf8, 501, 1, false, false},
        {"a copy whatever the client's encoding", "ISO-8859-1", latin, utf8, 0, 1, false, true},
        {"padding in a multi-byte encoding", "UTF-8", utf8, utf8, 501, 1, false, false},
        {"a copy in a multi-byte encoding", "UTF-8", utf8, utf8, 0, 1, false, true},
        {"a map entry's collection", "ISO-8859-1", latin, latin, 0, 1, true, false},
        {"a literal in one encoding", "ISO-8859-1", latin, latin, 0, 3, false, true},
        {"a literal that converts", "ISO-8859-1", utf8, latin, 0, 3, false, false},
    };
    for (const Case& c : cases) {
        // Set before parsing, so that the input field is read under the code set of this case.
        ASSERT_EQ(formatter->SetInputCodeSet(c.inputCodeSet), 1) << c.what;
        // A literal is given no input field, because one would be reason enough for the plan to be
        // refused, as the test of plain fields shows.
        InField* input = c.fieldType == 3 ? nullptr : ParseT("NAME3ABC");
        if (c.fieldType != 3) {
            ASSERT_NE(input, nullptr) << c.what;
        }
        OutputFieldControlMetadata r = Record(c.fieldType);
        r.controlId = c.control;
        if (c.fieldType == 3) {
            r.valueLength = 2;
            // The byte E9 is one character in ISO-8859-1 but takes two bytes in UTF-8, so
            // converting this literal changes even its length. Copying the stored bytes would be
            // wrong for the UTF-8 output.
            std::strcpy(r.value, "L\xE9");
        }
        OutputFieldControl control;
        ASSERT_TRUE(control.Init(&r, mi->GetRepository())) << c.what;
        // The collection passed to the fields comes from this control. It is declared before them,
        // so it is destroyed after them.
        OutputFieldControl mapEntry;
        OutputFieldControlMetadata entry = Record(1);
        entry.controlId = 501;
        ASSERT_TRUE(mapEntry.Init(&entry, mi->GetRepository()));
        OperatorCollection* collection = c.mapped ? mapEntry.GetOperatorCollection() : nullptr;
        auto make = [&] {
            return std::make_unique<OutField>(&control, collection, input, mi->GetFieldContainer(),
                                              mi->GetRepository(), nullptr, c.output, c.client,
                                              mi->GetOutputLocaleObject(), 0);
        };
        // The plan is made from the control alone and knows nothing of a collection from a map
        // entry. TakePlan has to see that collection on the field and refuse, or its padding to
        // six would be lost.
        const PlainFieldPlan plan = PlainFieldPlan::Of(&control);
        auto general = make();
        auto planned = make();
        EXPECT_EQ(planned->TakePlan(plan), c.plain) << c.what;
        const std::string expected = Written(*general);
        // Also compared for the refused cases: after a refusal the field must still be usable and
        // give the chain's result.
        EXPECT_EQ(Written(*planned), expected) << c.what;
    }
}


// A plan keeps its answer for the pair of encodings and input control it last met: as messages of
// other pairs follow one another, and come back, the kept answer is the one a plan made afresh gives,
// and a field under it writes what the general build writes.
TEST_P(OutFieldTest, APlanKeptAcrossPairsAnswersAsAFreshOne) {
    ASSERT_EQ(insertLiteralRow(session(), 51, 1, 1, "*"), 1);
    ASSERT_EQ(insertControl(session(), 501, "PAD6", 4), 1);
    ASSERT_EQ(exec("INSERT INTO ZRF_LGTH (CNTL_ID, LITRL_ID, DATA_LEN, DATA_LEN_UNITS) VALUES (501, 51, 6, 1)"), 1);
    using QORV::UTIK::I18NEncoding;
    using QORV::UTIK::I18NEncodingContext;
    const I18NEncodingContext* latin = I18NEncoding::GetContext("ISO-8859-1");
    const I18NEncodingContext* utf8 = I18NEncoding::GetContext("UTF-8");
    ASSERT_NE(latin, nullptr);
    ASSERT_NE(utf8, nullptr);
    struct Step {
        const char* inputCodeSet;
        const I18NEncodingContext* output;
        const I18NEncodingContext* client;
        const char* input;
        bool copies, pads;  // whether the plan holds for a copy and for a field padded to 6
    };
    // The first pair of encodings comes twice in a row and returns after others have been met. The
    // empty input has that same pair and is refused, so emptiness has to be checked for each field
    // and not remembered with the pair. Later steps change the output or the client alone, which
    // must be enough to drop the kept answer.
    const Step steps[] = {
        {"ISO-8859-1", latin, latin, "NAME3ABC", true, true}, {"ISO-8859-1", latin, latin, "NAME2XY", true, true},
        {"ISO-8859-1", latin, latin, "NAME0", false, false},  {"UTF-8", utf8, utf8, "NAME3ABC", true, false},
        {"ISO-8859-1", latin, latin, "NAME3ABC", true, true}, {"ISO-8859-1", utf8, latin, "NAME3ABC", false, false},
        {"ISO-8859-1", latin, utf8, "NAME3ABC", true, false}, {"ISO-8859-1", latin, latin, "NAME1Z", true, true},
    };
    for (const int32_t controlId : {0, 501}) {
        OutputFieldControlMetadata r = Record(1);
        r.controlId = controlId;
        OutputFieldControl control;
        ASSERT_TRUE(control.Init(&r, mi->GetRepository()));
        // Made once outside the loop, so it goes through all the steps and carries its last answer
        // from one to the next.
        const PlainFieldPlan kept = PlainFieldPlan::Of(&control);
        ASSERT_EQ(kept.kind, PlainFieldPlan::TEXT);
        int number = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(std::to_string(controlId) + " step " + std::to_string(number++));
            ASSERT_EQ(formatter->SetInputCodeSet(step.inputCodeSet), 1);
            InField* input = ParseT(step.input);
            ASSERT_NE(input, nullptr);
            // A new plan has met no pair yet, so its answer has to be worked out from this step
            // alone.
            const PlainFieldPlan fresh = PlainFieldPlan::Of(&control);
            const bool expected = OutField::PlanFits(fresh, &control, input, step.output, step.client);
            // Checked against the table first, so that the kept and the new plan cannot agree on a
            // wrong answer. Control 0 is a copy and 501 pads to six.
            EXPECT_EQ(expected, controlId == 0 ? step.copies : step.pads);
            // Asked twice on purpose: the first call may have to work out the answer for a pair it
            // has not just met, and the second finds the pair it met last. Both must agree with
            // the new plan.
            EXPECT_EQ(OutField::PlanFits(kept, &control, input, step.output, step.client), expected);
            EXPECT_EQ(OutField::PlanFits(kept, &control, input, step.output, step.client), expected);
            auto make = [&] {
                return std::make_unique<OutField>(&control, nullptr, input, mi->GetFieldContainer(),
                                                  mi->GetRepository(), nullptr, step.output, step.client,
                                                  mi->GetOutputLocaleObject(), 0);
            };
            auto general = make();
            auto planned = make();
            // A field must reach the same decision through the kept plan, and it writes the
            // chain's bytes whether the plan is taken or refused.
            EXPECT_EQ(planned->TakePlan(kept), expected);
            EXPECT_EQ(Written(*planned), Written(*general));
        }
    }
}

}  // namespace
}  // namespace output_test
