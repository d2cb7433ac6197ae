// The arithmetic expression control: grammar, literals, field operands, error flags, the result text
// and its rounding, the control's messages, and loading from stored rows.
#include "mathexpression.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "testing/capturedmessages.h"
#include "controlfixture.h"
#include "zrfieldcontainer.h"

using qorv::testing::Messages;

namespace {

using namespace controls_test;
using qorv::testing::insertControl;

using Fields = std::map<std::string, std::string>;

// Evaluates arithmetic given as text, first with MathEvaluator alone, then through the
// MathExpression control and finally from stored rows. Evaluate passes the evaluator a map of
// fields behind the Lookup callback and formats the value when no error flag is set. Lookup
// returns a pointer into the map's own string, so the map must outlive the evaluation, and null
// stands for an absent field. Error flags are bits that can add up; the control turns them into a
// result code and a message.
const char* Lookup(void* context, const char* name, int) {
    const auto& fields = *static_cast<const Fields*>(context);
    auto found = fields.find(name);
    return found == fields.end() ? nullptr : found->second.c_str();
}

// The text stays empty whenever a flag is set, so tests can compare it for failing expressions
// too.
struct Evaluated {
    uint32_t flags;
    std::string text;
};

// Mode 0 rounds and mode 1 cuts: 2/3.0 at precision 2 gives 0.67 or 0.66. Leaving out the fields
// passes no callback at all, which differs from a callback that finds nothing: "Amount*2" then
// gives 0x0400, while an absent field gives 0x0020.
Evaluated Evaluate(const char* text, int precision, int mode, const Fields* fields = nullptr,
                   const char* mappedName = nullptr, const char* current = nullptr) {
    MathEvaluator evaluator;
    MathValue value;
    // The context parameter is not const, hence the cast; Lookup turns it back into a const map
    // and does not write to it.
    const uint32_t flags = evaluator.Evaluate(text, value, fields != nullptr ? Lookup : nullptr,
                                              const_cast<Fields*>(fields), 0, mappedName, current);
    return {flags, flags == 0 ? FormatMathResult(value, mode, precision) : std::string()};
}

// Whole operands divide as integers before the result is formatted, so 7/2 at precision 2 is 3.00;
// one real operand, as in 7/2.0, gives 3.5. A literal of 9007199254740992 is accepted and the next
// integer is refused, yet a product may grow past that limit, to 9007199254740992000.
TEST(MathExpression, GrammarLiteralsAndResultText) {
    // Some rows set several bits at once: "$OTHER" must report 0x1000, 0x0002 and 0x0800 together.
    // 9.996 at precision 2 checks that rounding carries into a new leading digit, giving 10.00.
    struct Case {
        const char* text;
        int precision;
        int mode;
        uint32_t flags;
        const char* expected;
    } cases[] = {
        {"1+2*3", 0, 0, 0, "7"},
        {"(1+2)*3", 0, 0, 0, "9"},
        {"10-4-3", 0, 0, 0, "3"},
        {"8/2/2", 0, 0, 0, "2"},
        {"7/2", 0, 0, 0, "3"},
        {"7/2", 2, 0, 0, "3.00"},
        {"7/2.0", 1, 0, 0, "3.5"},
        {"-(2+3)", 0, 0, 0, "-5"},
        {" 1 + 2 ", 0, 0, 0, "3"},
        {"007", 0, 0, 0, "7"},
        {"000", 1, 0, 0, "0.0"},
        {"1/3.0", 2, 0, 0, "0.33"},
        {"2/3.0", 2, 0, 0, "0.67"},
        {"2/3.0", 2, 1, 0, "0.66"},
        {"2.675", 2, 0, 0, "2.68"},
        {"2.675", 2, 1, 0, "2.67"},
        {"-9.996", 2, 0, 0, "-10.00"},
        {"9.996", 2, 0, 0, "10.00"},
        {"7.5", 0, 0, 0, "8"},
        {"7.5", 0, 1, 0, "7"},
        {"9007199254740992", 0, 0, 0, "9007199254740992"},
        {"9007199254740992*1000", 0, 0, 0, "9007199254740992000"},
        {"5/0", 0, 0, 0x0040, ""},
        {"5/(2-2)", 0, 0, 0x0040, ""},
        {"5/0.0", 0, 0, 0x0040, ""},
        {"+5", 0, 0, 0x0002, ""},
        {"--5", 0, 0, 0x0002, ""},
        {"(1+2", 0, 0, 0x0004, ""},
        {"1+2)", 0, 0, 0x0800, ""},
        {"9007199254740993", 0, 0, 0x0008, ""},
        {"1234567890123456789012345678901234567890", 0, 0, 0x0008, ""},
        {"9223372036854775807+1", 0, 0, 0x0008, ""},
        {"4611686018427387904*4611686018427387904", 0, 0, 0x0008, ""},
        {"", 0, 0, 0x0001, ""},
        {"'abc", 0, 0, 0x0001, ""},
        {"Amount*2", 0, 0, 0x0400, ""},
        {"$OTHER", 0, 0, 0x1000 | 0x0002 | 0x0800, ""},
    };
    for (const Case& c : cases) {
        const Evaluated e = Evaluate(c.text, c.precision, c.mode);
        EXPECT_EQ(e.flags, c.flags) << c.text;
        if (c.flags == 0) {
            EXPECT_EQ(e.text, c.expected) << c.text << " precision " << c.precision;
        }
    }
}

// Such large numbers come in as field values because integer literals of this size are refused,
// which would hide the arithmetic under test.
TEST(MathExpression, ExtremeValuesNeverTrapAndLargeRealsFormatWhole) {
    // The smallest integer divided by -1 traps on this machine unless it is caught first.
    Fields fields{{"Min", "-9223372036854775808"}, {"Huge", std::string(40, '9')}, {"Big", "1" + std::string(300, '0') + ".5"}};
    // Both results would be 9223372036854775808, one more than a signed 64-bit integer holds. The
    // value itself is valid, as the plain "Min" below shows.
    EXPECT_EQ(Evaluate("Min/-1", 0, 0, &fields).flags, 0x0008u);
    EXPECT_EQ(Evaluate("Min*-1", 0, 0, &fields).flags, 0x0008u);
    EXPECT_EQ(Evaluate("Min", 0, 0, &fields).text, "-9223372036854775808");
    EXPECT_EQ(Evaluate("Huge+1", 0, 0, &fields).flags, 0x0008u);
    // Big is about 1e300, so the product would be near 1e1200, far beyond a double. Real overflow
    // has its own bit, apart from the 0x0008 of integers.
    EXPECT_EQ(Evaluate("Big*Big*Big*Big", 0, 0, &fields).flags, 0x0100u) << "not finite";
    const Evaluated big = Evaluate("Big", 100, 0, &fields);
    ASSERT_EQ(big.flags, 0u);
    // The integer part has 301 digits, a 1 and 300 zeros; the point and 100 decimals bring the
    // text to 402 characters.
    EXPECT_EQ(big.text.size(), 301u + 1 + 100) << "every digit kept, no fixed buffer";
    const std::string tooLong = "1" + std::string(400, '0') + ".0";
    EXPECT_EQ(Evaluate(tooLong.c_str(), 0, 0).flags, 0x0008u) << "a real literal out of range";
}

// Quotes decide how a name is read: 'Net Amount' finds the field with the blank, 10 * 1.1 = 11.00,
// while the bare form loses its blank and finds NetAmount, 3. Field values may carry blanks and a
// plus sign, although a leading plus in an expression is an error. "Absent*2+Text" collects 0x0020
// and 0x0200, so evaluation goes on after the first bad operand.
TEST(MathExpression, FieldOperands) {
    const Fields fields{{"Amount", " 12.50 "}, {"Net Amount", "10"}, {"NetAmount", "3"},
                        {"Text", "abc"},      {"Signed", "-4"},     {"Plus", " +7 "},
                        {"Sign", "-"},        {"Count", "12"}};
    struct Case {
        const char* text;
        uint32_t flags;
        const char* expected;
    } cases[] = {
        {"Amount*2", 0, "25.00"},
        {"'Net Amount'*1.1", 0, "11.00"},
        {"\"Net Amount\"+1", 0, "11.00"},
        {"Net Amount*1", 0, "3.00"},
        {"Signed*Plus", 0, "-28.00"},
        {"Count/5", 0, "2.00"},
        {"Text*2", 0x0200, ""},
        {"Sign+1", 0x0200, ""},
        {"Absent*2", 0x0020, ""},
        {"Absent*2+Text", 0x0220, ""},
        {"$MAPPED_INFIELD*100", 0, "150.00"},
    };
    for (const Case& c : cases) {
        // "Mapped" is not in the map, so the 1.5 behind $MAPPED_INFIELD can only come from the
        // last argument.
        const Evaluated e = Evaluate(c.text, 2, 0, &fields, "Mapped", "1.5");
        EXPECT_EQ(e.flags, c.flags) << c.text;
        EXPECT_EQ(e.text, c.expected) << c.text;
    }
    // The mapped field is read as the value stands before the control, not from the message.
    const Fields mapped{{"Amount", "1"}};
    // The map's 1 would give 2; the current value 21 gives 42.
    EXPECT_EQ(Evaluate("Amount*2", 0, 0, &mapped, "Amount", "21").text, "42");
    // A null current value counts as an absent field, even though the map has an entry under that
    // name.
    EXPECT_EQ(Evaluate("$MAPPED_INFIELD", 0, 0, &mapped, "Amount", nullptr).flags, 0x0020u);
}

// The control reports 1020 for an empty expression, 1021 for error flags and 1022 for a negative
// precision. In these failures, as with an absent field, the old value stays in place.
TEST(MathExpression, ApplyResultsAndMessages) {
    StandInField field;
    field.inputName = "Amount";
    struct Case {
        const char* text;
        int precision;
        const char* value;
        int result;
        const char* expected;
        const char* hexFlags;
    } cases[] = {
        {"Amount*2", 2, " 12.50 ", 0, "25.00", nullptr},
        {"$MAPPED_INFIELD*2", 0, "", 0, "", nullptr},  // a field without value changes nothing
        {"Absent*2", 2, "old", 0, "old", nullptr},     // nor does a field the message lacks
        {"5/0", 0, "old", 1021, "old", "00000040"},
        {"+5", 0, "old", 1021, "old", "00000002"},
        {"1+1", -1, "old", 1022, "old", nullptr},
        {"", 0, "old", 1020, "old", nullptr},
    };
    for (const Case& c : cases) {
        // A precision of -1 passes construction and is refused when the control is applied, unlike
        // one above kMaxPrecision, checked at the end.
        MathExpression control(400, c.precision, 0, c.text);
        ASSERT_EQ(control.IsValid(), 1);
        Messages messages;
        ZRFieldContainer noFields;
        // The container is empty, so Amount can only be read from the incoming value: " 12.50 " *
        // 2 = 25.00.
        const Applied applied = ApplyTo(control, c.value, field, {.fieldContainer = &noFields});
        EXPECT_EQ(applied.result, c.result) << c.text;
        EXPECT_EQ(applied.value, c.expected) << c.text;
        // This is 1 even where the control failed or left the value alone, so it does not tell
        // whether the text changed.
        EXPECT_EQ(applied.valueCreated, 1) << c.text;
        if (c.result != 0) {
            // The message number equals the result code. Its first parameter is the flags as eight
            // hex digits for 1021, and the refused precision for 1022.
            const QORV::UTIK::UserMessage* message = messages.First(c.result);
            ASSERT_NE(message, nullptr) << c.text;
            if (c.hexFlags != nullptr) {
                EXPECT_EQ(message->GetParameter(0).GetString(), c.hexFlags);
            }
            if (c.result == 1022) {
                EXPECT_EQ(message->GetParameter(0).GetInt32(), -1);
            }
        }
    }
    EXPECT_EQ(MathExpression(400, MathExpression::kMaxPrecision + 1, 0, "1").IsValid(), 0);
}

using MathExpressionDbTest = ControlDbTest;
// The alias gives these tests a suite name of their own, under which they run on the database back
// ends.
QORV_DB_TEST_BACKENDS(MathExpressionDbTest);

// Writes the one settings row of an expression; its text is stored separately, in pieces, by
// InsertMathLine.
int InsertMath(ZRSesDBBase& s, int id, int precision, int mode) {
    return qorv::testing::Row("ZRF_MATH_EXP")
        .set("CNTL_ID", id)
        .set("DEC_PRECISION", precision)
        .set("ROUNDING_MODE", mode)
        .insert(s);
}
// The pieces of one control are joined by ascending seq, whatever order they were inserted in.
int InsertMathLine(ZRSesDBBase& s, int id, int seq, const std::string& text) {
    return qorv::testing::Row("ZRF_MATH_EXP_SEQ").set("CNTL_ID", id).set("SEQ_NUM", seq).set("MATH_EXP", text).insert(s);
}

TEST_P(MathExpressionDbTest, LoadsStoredExpressionsAndRefusesOverlongOnes) {
    ASSERT_EQ(1, insertControl(session(), 401, "MATH1", 8));
    ASSERT_EQ(1, InsertMath(session(), 401, 2, 0));
    ASSERT_EQ(1, InsertMathLine(session(), 401, 2, "2"));
    ASSERT_EQ(1, InsertMathLine(session(), 401, 1, "Amount*"));
    ASSERT_EQ(1, insertControl(session(), 402, "MATH_LONG", 8));
    ASSERT_EQ(1, InsertMath(session(), 402, 2, 0));
    // Three pieces of 200 characters and a last one of 1 make the overlong text. No single piece
    // is longer than 200.
    for (int seq = 1; seq <= 3; ++seq) ASSERT_EQ(1, InsertMathLine(session(), 402, seq, std::string(199, '1') + "+"));
    ASSERT_EQ(1, InsertMathLine(session(), 402, 4, "1"));  // 601 characters in all

    Operator* control = Operator::Create(401, repo.get());
    ASSERT_NE(control, nullptr);
    StandInField field;
    field.inputName = "Amount";
    ZRFieldContainer noFields;
    // The stored precision of 2 is applied: 12.5 * 2 is written as 25.00.
    EXPECT_EQ(ApplyTo(*control, "12.5", field, {.fieldContainer = &noFields}).value, "25.00");
    EXPECT_FALSE(control->RunsExternalCode());
    std::ostringstream dump;
    control->Dump(dump, 2);
    EXPECT_EQ(dump.str(),
              "  > MathExpression->MATH1\n  Control ID: 401\n  Decimal Precision: 2\n  Rounding Mode: 0\n"
              "  Math Expression Name: Amount*2\n");

    Messages messages;
    // An overlong expression makes the build fail instead of being cut, since a shortened formula
    // could still evaluate, to a wrong number.
    EXPECT_EQ(Operator::Create(402, repo.get()), nullptr);
    const QORV::UTIK::UserMessage* message = messages.First(1077);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetParameter(0).GetString(), "MathExpression");
    EXPECT_EQ(message->GetParameter(1).GetInt32(), 402);
}

}  // namespace
