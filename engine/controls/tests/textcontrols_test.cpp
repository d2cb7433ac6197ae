// The text controls, byte for byte, in single- and multi-byte encodings: chains of stored controls
// applied as an output field control applies them.
#include "textcontrols.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/capturedmessages.h"
#include "controlfixture.h"
#include "zrfdatatypes.h"

namespace {

using namespace controls_test;
using qorv::testing::Messages;
using qorv::testing::insertControl;
using qorv::testing::insertLiteralRow;

class TextControlsTest : public ControlDbTest {
  protected:
    void SetUp() override {
        ControlDbTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be tested here before the session is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(InsertMore()) << qorv::testing::lastError(session());
    }

    // Controls beyond F-C that single cases need.
    bool InsertMore() {
        ZRSesDBBase& s = session();
        // Each line stores the control row and then its definition; a braced list evaluates left
        // to right, so that order holds. The argument after the control id names a literal, the
        // pad, affix or trim text, with 0 where none is given. Substring takes start and then
        // length, counted from 1. The last argument of Substring and Length is the unit: 1 counts
        // bytes, 0 counts characters.
        const std::vector<int> results = {
            insertControl(s, 120, "SUB_3_0", 5),     InsertSubstring(s, 120, 0, 3, 0, 1),
            insertControl(s, 121, "SUB_12_4", 5),    InsertSubstring(s, 121, 0, 12, 4, 1),
            insertControl(s, 122, "SUB_0", 5),       InsertSubstring(s, 122, 0, 0, 4, 1),
            insertControl(s, 123, "SUB_1_6", 5),     InsertSubstring(s, 123, 0, 1, 6, 1),
            insertControl(s, 124, "LEN5", 4),        InsertLength(s, 124, 0, 5, 1),
            insertControl(s, 125, "LEN4", 4),        InsertLength(s, 125, 0, 4, 1),
            insertControl(s, 126, "AFX0", 2),        InsertAffix(s, 126, 101, 1, 0),
            insertControl(s, 127, "TRIM5", 12),      InsertTrim(s, 127, 100, 5),
            insertControl(s, 128, "SUB_CHARS", 5),   InsertSubstring(s, 128, 0, 2, 3, 0),
            insertControl(s, 129, "LEN6_CHARS", 4),  InsertLength(s, 129, 0, 6, 0),
            insertControl(s, 132, "LEN_NEG", 4),     InsertLength(s, 132, 0, -1, 1),
            insertControl(s, 135, "AFX_SUFFIX", 2),  InsertAffix(s, 135, 101, 2, 0),
            insertControl(s, 136, "LOWER", 6),       InsertCase(s, 136, 1),
            insertControl(s, 137, "TRIM_BOTH", 12),  InsertTrim(s, 137, 101, 3),
            insertControl(s, 138, "SUB_NEG", 5),     InsertSubstring(s, 138, 0, 1, -1, 1),
        };
        // Every insert reports 1 when its row went in; any other result fails SetUp.
        for (int r : results)
            if (r != 1) return false;
        return true;
    }

    // One table row, filled by position: a case that sets a late member must also spell out the
    // ones before it, hence the explicit "ISO-8859-1" and -1 in some rows.
    struct Case {
        const char* what;
        std::vector<int> chain;
        std::string input;
        int outputDataType;
        std::string expected;
        const char* encoding = "ISO-8859-1";
        int currentDataType = -1;
        // Null and empty differ: null means no mapped input, so the default control replaces even
        // "abc", while "" is a mapped value that is empty and gets filled.
        const char* mappedInputText = nullptr;
    };

    // The ids are added in the order they apply, so {4, 123} justifies before it cuts.
    void Check(const Case& c) {
        auto chain = std::make_unique<OperatorCollection>();
        // A failed ASSERT leaves only Check, so the remaining table cases still run.
        for (int id : c.chain) ASSERT_EQ(chain->AddControl(id, repo.get()), 0) << c.what << ": control " << id;
        StandInField field(c.encoding);
        ApplyOptions options;
        options.outputDataType = c.outputDataType;
        options.currentDataType = c.currentDataType;
        options.mappedInputText = c.mappedInputText;
        Applied applied = ApplyTo(*chain, c.input, field, options);
        EXPECT_EQ(applied.result, 0) << c.what << "\n" << applied.stream;
        // Compared as hex so that zero bytes, padding and non-ASCII bytes show up in a failure
        // message.
        EXPECT_EQ(Hex(applied.value), Hex(c.expected)) << c.what;
    }
};
QORV_DB_TEST_BACKENDS(TextControlsTest);

TEST_P(TextControlsTest, ChainsGiveTheirBytes) {
    // Start 12 on a ten-byte value finds nothing, so all four bytes are padding. Right justify
    // also changes which end Length cuts: "ABCDEFG" at 5 gives "ABCDE", but "CDEFG" after control
    // 4. In characters, "\xC3\xA4" "b" is two long and gets four spaces, seven bytes in all.
    // Literals are split after a hex escape where the next letter is a hex digit, since "\xA4b"
    // would read as one escape. The packed result needs an explicit length because it starts with
    // zero bytes.
    const std::vector<Case> cases = {
        {"substring 3/5", {101}, "ABCDEFGHIJ", 1, "CDEFG"},
        {"substring 3/0 runs to the end", {120}, "ABCDEFGHIJ", 1, "CDEFGHIJ"},
        {"substring beyond the value pads with spaces", {121}, "ABCDEFGHIJ", 1, "    "},
        {"a negative substring length empties the value", {138}, "ABC", 1, ""},
        {"right justify then substring 1/6", {4, 123}, "ABC", 1, "   ABC"},
        {"length 5 keeps the first bytes", {124}, "ABCDEFG", 1, "ABCDE"},
        {"right justified length keeps the last bytes", {4, 124}, "ABCDEFG", 1, "CDEFG"},
        {"length pads packed with zeros on the left", {125}, "\x12\x3C", 5, std::string("\x00\x00\x12\x3C", 4), "ISO-8859-1", 5},
        {"length pads zoned with F0", {125}, "\xF1\xC2", 7, "\xF0\xF0\xF1\xC2", "ISO-8859-1", 7},
        {"length, trailing trim and centre justify", {105, 104, 106}, "ABCD", 1, "  ABCD  "},
        {"justify within the recorded length changes nothing", {101, 106}, "ABCDEFGHIJ", 1, "CDEFG"},
        {"prefix with null action 1 fills an empty value", {108}, "", 1, "*"},
        {"prefix with null action 0 leaves an empty value", {126}, "", 1, ""},
        {"suffix", {135}, "AB", 1, "AB*"},
        {"default keeps a mapped value", {109}, "abc", 1, "abc", "ISO-8859-1", -1, "abc"},
        {"default fills an empty mapped value", {109}, "", 1, "Other", "ISO-8859-1", -1, ""},
        {"default always replaces without mapped input", {109}, "abc", 1, "Other"},
        {"upper case", {110}, "abc\xE9", 1, "ABC\xC9"},
        {"lower case", {136}, "ABC", 1, "abc"},
        {"case on a numeric text without conversion changes nothing", {110}, "abc", 2, "abc"},
        {"byte trim of both ends", {137}, "**A*B**", 1, "A*B"},
        {"trim type 5 in a single-byte encoding changes nothing", {127}, " AB ", 1, " AB "},
        {"trim type 5 in UTF-8 trims both ends", {127}, " AB ", 1, "AB", "UTF-8"},
        {"character substring", {128}, "\xC3\xA4" "bcd\xC3\xA9", 1, "bcd", "UTF-8"},
        {"character length pads with spaces", {129}, "\xC3\xA4" "b", 1, "\xC3\xA4" "b    ", "UTF-8"},
        {"character length cuts to characters", {129}, "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", 1,
         "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", "UTF-8"},
        {"right justified character length cuts from the left", {4, 129}, "abcdefgh", 1, "cdefgh", "UTF-8"},
    };
    for (const Case& c : cases) Check(c);
}

TEST_P(TextControlsTest, DefinitionsOutsideTheirRangeDoNotLoad) {
    struct Refused {
        int id;
        const char* className;
    };
    // Control 122 starts at 0, though positions count from 1, and 132 has length -1. A negative
    // length alone does not stop a Substring from loading: 138 loads and empties its value.
    for (const Refused& r : {Refused{122, "Substring"}, Refused{132, "Length"}}) {
        // Created anew for each id and before Create, so the message found belongs to this
        // control.
        Messages messages;
        EXPECT_EQ(Operator::Create(r.id, repo.get()), nullptr) << r.id;
        const QORV::UTIK::UserMessage* message = messages.First(1077);
        ASSERT_NE(message, nullptr) << r.id;
        ASSERT_EQ(message->GetParameterCount(), 2u);
        EXPECT_EQ(message->GetParameter(0).GetString(), r.className);
        // The id must travel as a number, not as text.
        EXPECT_FALSE(message->GetParameter(1).IsString());
        EXPECT_EQ(message->GetParameter(1).GetInt32(), r.id);
    }
}

// The case-mapped value replaces the value whole, even when its length differs.
TEST_P(TextControlsTest, CaseMappingKeepsWholeCharacters) {
    Operator* upper = Operator::Create(110, repo.get());
    ASSERT_NE(upper, nullptr);
    StandInField field("UTF-8");
    // Turkish casing maps "i" to the dotted capital U+0130, so one byte of UTF-8 becomes two.
    field.locale = I18NLocale::GetContext("tr_TR");
    ASSERT_NE(field.locale, nullptr);
    EXPECT_EQ(Hex(ApplyTo(*upper, "i", field).value), "C4 B0");
}

TEST_P(TextControlsTest, PadsThatCannotFillFailInsteadOfLooping) {
    // A pad that does not fit the literal buffer once in the value's encoding (two bytes a character).
    ASSERT_EQ(1, insertLiteralRow(session(), 140, 1, 127, std::string(127, 'x')));
    ASSERT_EQ(1, insertControl(session(), 141, "LEN_BADPAD", 4));
    ASSERT_EQ(1, InsertLength(session(), 141, 140, 6, 1));
    Operator* length = Operator::Create(141, repo.get());
    ASSERT_NE(length, nullptr);
    StandInField field;
    field.hasInput = true;
    // The value is in UTF-16BE, where the pad of 127 characters takes 254 bytes. Four bytes must
    // grow to six, so the pad is really needed and the control has to report 1.
    field.inputEncoding = Encoding("UTF-16BE");
    EXPECT_EQ(ApplyTo(*length, std::string("\0a\0b", 4), field).result, 1);
}

// The last, partial pad character takes the pad's leading bytes: no byte of the result is unset.
TEST_P(TextControlsTest, PartialPadCharacterIsSet) {
    ASSERT_EQ(1, insertLiteralRow(session(), 142, 2, 2, "\x30\x20"));
    ASSERT_EQ(1, insertControl(session(), 143, "SUB_WIDE_PAD", 5));
    // Start 12 lies past the four-byte value, so all five bytes come from the two-byte pad: two
    // whole characters and then the first byte, 30, of a third. The pad's bytes differ, so a wrong
    // order would show.
    ASSERT_EQ(1, InsertSubstring(session(), 143, 142, 12, 5, 1));
    Operator* substring = Operator::Create(143, repo.get());
    ASSERT_NE(substring, nullptr);
    StandInField field("UTF-16BE");
    EXPECT_EQ(Hex(ApplyTo(*substring, std::string("\0A\0B", 4), field).value), "30 20 30 20 30");
}

TEST_P(TextControlsTest, SubstituteTakesTheFirstOfEqualKeysAndTheEmptyKeyAsFallback) {
    ASSERT_EQ(1, insertControl(session(), 150, "SUBST_NO_FALLBACK", 1));
    ASSERT_EQ(1, InsertSubstitute(session(), 150, 1, 110, 111, 1));
    // Repeats the key of row 1 with another replacement; "A" must still give "Alpha".
    ASSERT_EQ(1, InsertSubstitute(session(), 150, 3, 110, 114, 1));
    Operator* substitute = Operator::Create(107, repo.get());
    ASSERT_NE(substitute, nullptr);
    StandInField field;
    EXPECT_EQ(ApplyTo(*substitute, "A", field).value, "Alpha");
    EXPECT_EQ(ApplyTo(*substitute, "Z", field).value, "Other");

    Operator* noFallback = Operator::Create(150, repo.get());
    ASSERT_NE(noFallback, nullptr);
    // Without an empty key, a value that matches no row passes through unchanged.
    EXPECT_EQ(ApplyTo(*noFallback, "Z", field).value, "Z");
    EXPECT_EQ(ApplyTo(*noFallback, "A", field).value, "Alpha");
}

// Twenty rows over four keys: the sort must keep the first row of every key first.
TEST_P(TextControlsTest, SubstituteKeepsTableOrderAmongEqualKeys) {
    const char* keys[] = {"A", "B", "C", "D"};
    for (int k = 0; k < 4; ++k) ASSERT_EQ(1, insertLiteralRow(session(), 160 + k, 1, 1, keys[k]));
    ASSERT_EQ(1, insertControl(session(), 151, "SUBST_20", 1));
    // Key "A" gets rows 1, 5, 9, 13 and 17, with replacements "O1", "O5", "O9", "O13" and "O17";
    // only "O1" may come back. A handful of rows could stay in order by chance even under an
    // unstable sort.
    for (int row = 0; row < 20; ++row) {
        const std::string out = "O" + std::to_string(row + 1);
        ASSERT_EQ(1, insertLiteralRow(session(), 170 + row, 1, static_cast<int>(out.size()), out));
        ASSERT_EQ(1, InsertSubstitute(session(), 151, row + 1, 160 + row % 4, 170 + row, 1));
    }
    Operator* substitute = Operator::Create(151, repo.get());
    ASSERT_NE(substitute, nullptr);
    StandInField field;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(ApplyTo(*substitute, keys[k], field).value, "O" + std::to_string(k + 1)) << keys[k];
}

// A replacement of another data type is turned into text first; DataTypeConvert then makes packed.
TEST_P(TextControlsTest, SubstituteConvertsItsReplacementBeforeDataTypeConvert) {
    ASSERT_EQ(1, insertLiteralRow(session(), 190, 1, 2, "42"));
    ASSERT_EQ(1, insertControl(session(), 152, "SUBST_NUM", 1));
    ASSERT_EQ(1, InsertSubstitute(session(), 152, 1, 110, 190, 2));
    auto chain = Chain({152, 103});
    StandInField field;
    // Taken from the chain before it is applied, so the field already knows that a data type
    // conversion is part of it.
    field.convertsDataType = chain->ConvertsDataType();
    ASSERT_EQ(field.convertsDataType, 1);
    ApplyOptions packed;
    packed.outputDataType = 6;
    Applied applied = ApplyTo(*chain, "A", field, packed);
    EXPECT_EQ(applied.result, 0) << applied.stream;
    // "A" becomes "42", and packing puts the digits 4 and 2 before the sign nibble C, with a
    // leading zero nibble to fill whole bytes: 04 2C.
    EXPECT_EQ(Hex(applied.value), "04 2C");
    EXPECT_EQ(applied.currentDataType, 6);
}

// Keys and replacements cross between the value's encoding and the client encoding of the table.
TEST_P(TextControlsTest, SubstituteLooksUpInTheClientEncoding) {
    ASSERT_EQ(1, insertLiteralRow(session(), 191, 1, 2, "\xC3\xA9"));
    ASSERT_EQ(1, insertLiteralRow(session(), 192, 1, 3, "\xC3\x89t"));
    // A stored length counts the bytes as the database stores them (more than the session's where the
    // database converts).
    ASSERT_EQ(2, exec(isPostgres() ? "UPDATE ZRF_LITRL SET LITRL_LEN = OCTET_LENGTH(LITRL_VAL) WHERE LITRL_ID IN (191, 192)"
                                   : "UPDATE ZRF_LITRL SET LITRL_LEN = length(CAST(LITRL_VAL AS BLOB)) WHERE LITRL_ID IN (191, 192)"));
    ASSERT_EQ(1, insertControl(session(), 153, "SUBST_UTF8", 1));
    ASSERT_EQ(1, InsertSubstitute(session(), 153, 1, 191, 192, 1));
    Operator* substitute = Operator::Create(153, repo.get());
    ASSERT_NE(substitute, nullptr);
    StandInField field("UTF-8");  // literals in UTF-8, the value in the mapped field's ISO-8859-1
    field.hasInput = true;
    field.inputEncoding = Encoding("ISO-8859-1");
    // E9 becomes C3 A9 to match the key, and the replacement C3 89 74 comes back as C9 74 in the
    // value's encoding.
    EXPECT_EQ(Hex(ApplyTo(*substitute, "\xE9", field).value), "C9 74");
}

TEST_P(TextControlsTest, AffixCountsItsBytesAndCreatesValues) {
    Operator* prefix = Operator::Create(108, repo.get());
    ASSERT_NE(prefix, nullptr);
    StandInField field("UTF-8");
    field.client = Encoding("ISO-8859-1");
    Applied applied = ApplyTo(*prefix, "AB", field);
    EXPECT_EQ(applied.value, "*AB");
    // Counts the added "*" alone, not the three bytes of the result.
    EXPECT_EQ(applied.affixBytes, 1);
    // The flag follows the null action, not the value: "AB" is not empty, yet control 108 with
    // null action 1 sets it, while 126 with null action 0 leaves it at 0.
    EXPECT_EQ(applied.valueCreated, 1);
    EXPECT_EQ(ApplyTo(*Operator::Create(126, repo.get()), "AB", field).valueCreated, 0);
}

}  // namespace
