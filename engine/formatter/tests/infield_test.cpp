/*
 * Checks how an InField cuts one field out of a byte range by the rules of its control, and what
 * it then gives as raw bytes, text and typed value. Tests store control rows, load them as a flat
 * format, and compare the cut with a table or with a reference such as a fresh field or the type's
 * own converter. Extract moves the caller's cursor, while data and tag remain pointers into the
 * caller's bytes, which must therefore outlive the field's use. A general Extract comes before
 * ExtractPlanned because it resolves the plan. The last test parses whole flat messages and
 * compares a kept message with fresh ones.
 */
#include "infield.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fmtctrl.h"
#include "informat_testsupport.h"
#include "inmessage.h"
#include "pvx26tools/zrerror.h"
#include "pvx26tools/zrrulesdata.h"
#include "utik21/usermessage.h"
#include "xdo16/zrdodata.h"
#include "zrdebugger.h"
#include "zrfdatatypes.h"

namespace informat_test {
namespace {

using QORV::UTIK::I18NEncoding;
using QORV::UTIK::I18NEncodingContext;
using QORV::UTIK::I18NLocale;

// Literal ids beyond the fixture's 0 (""), 1 (",") and 2 (";").
constexpr int32_t kHashBar = 3;     // "#|"
// Two bytes long, so in "T:ab,c" the data begins at 2 and the cursor ends at 5, after the comma.
constexpr int32_t kTagT = 4;        // "T:"
// Stored without an anchor; a match must begin at the cursor all the same.
constexpr int32_t kDigits = 5;      // "[0-9]+"
// The bracket is never closed, so this pattern does not compile.
constexpr int32_t kBadPattern = 6;  // "[0-9"
constexpr int32_t kCapitals = 7;    // "[A-Z]+"
constexpr int32_t kLit = 8;         // "LIT"
// Exactly 8 bytes, and kLongTag below has 13, so the planned tag comparison is tried both at the
// width of an 8-byte load and beyond it.
constexpr int32_t kTag8 = 9;        // "ABCDEFGH"
constexpr int32_t kLongTag = 10;    // "<TRANSACTION>"

// One row of a run() table. Data and tag are compared only when ok is 1, the cursor in both cases.
// The cursor counts from the beginning of the input and not from start: a field that starts at 2
// and takes 3 bytes ends at 5. Members after cursor have defaults, so a row may stop there.
struct ExtractCase {
    const char* label;
    InputControlRow control;
    std::string input;
    int ok;
    // May differ from the reported code. A missing tag delimiter leaves -40 while -4 is reported,
    // a length part past the end leaves -200 for -2, and a differing tag literal leaves 0 for -6.
    int errorCode;  // left in the field
    int reported;   // the error state afterwards (0: no message)
    std::string data;
    int cursor;  // where the cursor stands afterwards
    std::string tag = "";
    const char* encoding = nullptr;  // null: the default encoding
    int start = 0;                   // where the cursor starts
    const char* message = nullptr;   // the reported text, "{field}" standing for the field's name
};

// A negative length gives an empty string, as null does. Without the check it would turn into a
// huge size and the string constructor would throw.
std::string Bytes(const char* data, int32_t length) {
    return data ? std::string(data, length > 0 ? length : 0) : std::string();
}

// Adds the extra literals and the message texts to the base fixture, and run() to check a table of
// cuts. The literals go in during set-up, so they are present before a test loads a format that
// names them.
class ExtractionTest : public InputDefinitionTest {
  protected:
    void SetUp() override {
        InputDefinitionTest::SetUp();
        // A skip or a fatal failure in the base set-up returns from that function alone, so it has
        // to be asked for here before the fixture is used any further.
        if (IsSkipped() || HasFatalFailure()) return;
        // The texts of the messages, as a Formatter would register them.
        ASSERT_TRUE(QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRFormatEngineUserMessages.ctg"));
        addLiteral(kHashBar, 1, "#|");
        addLiteral(kTagT, 1, "T:");
        addLiteral(kDigits, 1, "[0-9]+");
        addLiteral(kBadPattern, 1, "[0-9");
        addLiteral(kCapitals, 1, "[A-Z]+");
        addLiteral(kLit, 1, "LIT");
        addLiteral(kTag8, 1, "ABCDEFGH");
        addLiteral(kLongTag, 1, "<TRANSACTION>");
    }

    // One field per case in one flat format; each case cuts its field out of its own bytes, held
    // in a block of exactly their size so that any read past the end is caught.
    void run(int32_t formatId, std::vector<ExtractCase> cases) {
        // The table is taken by value because the loop writes each case's row id into it.
        std::vector<InputControlRow> rows;
        for (size_t i = 0; i < cases.size(); ++i) {
            // Ids are formatId * 100 plus the index: format 70 uses 7000, 7001 and so on. A table
            // of more than 100 cases would run into the ids of format 71.
            cases[i].control.id = formatId * 100 + static_cast<int32_t>(i);
            rows.push_back(cases[i].control);
        }
        const std::string name = "EXTRACT_" + std::to_string(formatId);
        addFlatFormat(formatId, name, rows);
        auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, name.c_str(), true, repo.get()));
        ASSERT_NE(nullptr, format);
        // Case i is checked against field i below, so a row lost at load would pair the cases with
        // the wrong controls.
        ASSERT_EQ(static_cast<int32_t>(cases.size()), format->GetFieldCount());

        for (size_t i = 0; i < cases.size(); ++i) {
            const ExtractCase& c = cases[i];
            SCOPED_TRACE(c.label);
            const I18NEncodingContext* encoding =
                c.encoding ? I18NEncoding::GetContext(c.encoding) : I18NEncoding::GetDefaultContext();
            ASSERT_NE(nullptr, encoding);
            auto bytes = std::make_unique<char[]>(c.input.size());
            std::memcpy(bytes.get(), c.input.data(), c.input.size());
            const char* begin = bytes.get();
            const char* end = begin + c.input.size();
            // begin stays at the first byte even when the field starts later, as it would for a
            // field that follows others in a message.
            const char* cursor = begin + c.start;

            // A new field for each case, so nothing of an earlier cut can carry over.
            InField field(format->GetFieldControl(static_cast<int32_t>(i)), encoding,
                          I18NLocale::GetDefaultContext());
            // The error state outlives a case. If it were not cleared, a case that expects 0 would
            // see the code of the one before.
            _ZRClearError();
            EXPECT_EQ(c.ok, field.Extract(begin, cursor, end, encoding, I18NLocale::GetDefaultContext()));
            EXPECT_EQ(c.ok, field.IsOk());
            EXPECT_EQ(c.errorCode, field.GetErrorCode());
            EXPECT_EQ(c.reported, _ZRGetErrorNo());
            if (c.message != nullptr) {
                std::string expected = c.message;
                // Fields are named after their format and position, so case 5 of format 70 is
                // EXTRACT_70_5. Within this block the string hides the InField of the same name.
                const std::string field = name + "_" + std::to_string(i);
                // Each round replaces one "{field}", 7 characters long, and searches again from
                // the start. It ends because the name put in does not contain that mark.
                for (size_t at; (at = expected.find("{field}")) != std::string::npos;)
                    expected.replace(at, 7, field);
                EXPECT_EQ(expected, _ZRGetErrorMessage());
            }
            // Checked for failures too, since a failed cut may leave the cursor moved: a type 4
            // length beyond the data leaves it at 4, just after the length part.
            EXPECT_EQ(c.cursor, cursor - begin);
            if (c.ok) {
                EXPECT_EQ(c.data, Bytes(field.GetData(), field.GetRawDataLength()));
                EXPECT_EQ(c.tag, Bytes(field.GetTag(), field.GetTagLength()));
                // Counts everything the field used up, tag and delimiter included. "T:ab,c" gives
                // 5 although the data is 2 bytes long.
                EXPECT_EQ(c.cursor - c.start, field.GetConsumed());
            }
        }
    }
};
// Instantiates the TEST_P cases of this fixture; without it they would have no parameters to run
// with.
QORV_DB_TEST_BACKENDS(ExtractionTest);

// Columns: label; the control (only what differs from a plain data field); input; ok; code left in
// the field; error state afterwards; data; cursor afterwards; tag; encoding; cursor at the start.
// clang-format off
TEST_P(ExtractionTest, CutsEachPartByItsTermination) {
    // The count is given because the bytes begin with zeros, at which a plain literal would end.
    const std::string be4("\0\0\0\5", 4);
    const InputControlRow hashBar{.dataTerm = 1, .dataDelimiter = kHashBar};
    // The length part is 4 digits of text. "0012" announces 12 data bytes, so the cursor ends at 4
    // + 12 = 16 and the trailing "zz" is left alone.
    const InputControlRow lengthPart{.fieldType = 4, .lengthType = 1, .lengthLength = 4};
    // The width of 4 comes from the data type, and the delimiter in the row is not looked for:
    // with 4 bytes and a comma the cursor stops at 4, in front of the comma.
    const InputControlRow bigEndian4{.dataType = 11, .dataTerm = 1, .dataDelimiter = kCommaLiteralId};
    const InputControlRow tagged{.fieldType = 2, .dataTerm = 1, .dataDelimiter = kCommaLiteralId, .tag = kTagT};
    // The field's content is the literal itself. "LIT,x" ends at 4 with the comma consumed, while
    // "LIT" at the end of the data ends at 3 and needs no comma.
    const InputControlRow literal{.fieldType = 6, .dataTerm = 1, .dataDelimiter = kCommaLiteralId,
                                  .literal = kLit};
    // Three rows need counting. In "ab#c#|d" the "#" at 2 is not followed by "|", so the search
    // goes on to the pair at 4 and the cursor ends at 6. With dataTerm 4 and length 2, "a,b,c"
    // takes "a," unseen, and the comma at 3 is the one that ends the field. In UTF-8 the first
    // character of "\xC3\xA9ab" has two bytes, so two characters are 3 bytes.
    run(70, {
        {"term 0, length 0: the rest", {.dataTerm = 0}, "abc", 1, 0, 0, "abc", 3},
        {"term 0, length past the end", {.dataLength = 5}, "abc", 0, -2, -2, "", 0, "", nullptr, 0,
         "Field of fixed length 5 passes the end of the data"},
        {"term 2, length 0: empty", {.dataTerm = 2}, "abc", 1, 0, 0, "", 0},
        {"term 1: the delimiter's first byte alone is passed over", hashBar, "ab#c#|d", 1, 0, 0, "ab#c", 6},
        {"term 1: delimiter absent", hashBar, "ab#c", 0, -4, -4, "", 0, "", nullptr, 0,
         "Delimiter \"#|\" of {field} was not found"},
        {"term 3: mandatory last field without white space", {.dataTerm = 3}, "abc", 0, -5, -5, "", 0, "",
         nullptr, 0, "White space is missing after field {field}"},
        {"term 3: the same field optional takes the rest", {.optional = 1, .dataTerm = 3},
         "abc", 1, 0, 0, "abc", 3},
        {"term 3: the white-space run is consumed", {.dataTerm = 3}, "ab  cd", 1, 0, 0, "ab", 4},
        {"term 4: fixed count, then the delimiter search",
         {.dataLength = 2, .dataTerm = 4, .dataDelimiter = kCommaLiteralId}, "a,b,c", 1, 0, 0, "a,b", 4},
        {"term 5: fixed count past the end", {.dataLength = 9, .dataTerm = 5}, "abc", 0, -3, -3, "", 0, "",
         nullptr, 0, "The fixed part of length 9 of field {field} passes the end of the data"},
        {"term 2 in characters", {.dataLength = 2, .dataTerm = 2, .dataLengthUnits = 2},
         "\xC3\xA9" "ab", 1, 0, 0, "\xC3\xA9" "a", 3, "", "UTF-8"},
        {"term 2: the characters run out", {.dataLength = 5, .dataTerm = 2, .dataLengthUnits = 2},
         "\xC3\xA9" "ab", 0, -1, -1, "", 0, "", "UTF-8", 0,
         "Too few characters for length -1 of field {field}"},
        {"type 4: length part 0012", lengthPart, "0012abcdefghijklzz", 1, 0, 0, "abcdefghijkl", 16},
        {"type 4: length part 12a fails without a message of its own",
         {.fieldType = 4, .lengthType = 1, .lengthLength = 3}, "12aabcdefghijkl", 0, 0, 0, "", 0},
        {"type 4: a length beyond the data leaves the cursor after the length part", lengthPart,
         "9999abc", 0, 0, 0, "", 4},
        {"type 4: a length beyond 32 bits", {.fieldType = 4, .lengthType = 1, .lengthLength = 12},
         "999999999999abc", 0, 0, 0, "", 0},
        {"4-byte big-endian with 3 bytes left", bigEndian4, std::string("\0\0\1", 3), 0, -2, -2, "", 0, "",
         nullptr, 0, "Field of fixed length 4 passes the end of the data"},
        {"4-byte big-endian takes 4 bytes and no delimiter", bigEndian4, be4 + ",", 1, 0, 0, be4, 4},
        {"type 2: tag literal, then data to its delimiter", tagged, "T:ab,c", 1, 0, 0, "ab", 5, "T:"},
        {"type 2: a differing tag literal leaves code 0", tagged, "X:ab,c", 0, 0, -6, "", 0},
        {"type 2: tag delimiter missing",
         {.fieldType = 2, .tagType = 1, .tagTerm = 1, .tagDelimiter = kHashBar}, "TGab", 0, -40, -4, "", 0},
        {"type 3: tag, length, data", {.fieldType = 3, .tagLength = 2, .lengthType = 1, .lengthLength = 2},
         "TG03abcz", 1, 0, 0, "abc", 7, "TG"},
        {"type 7: length part past the end", {.fieldType = 7, .lengthType = 1, .lengthLength = 4},
         "12", 0, -200, -2, "", 0},
        {"type 6: literal field and its delimiter", literal, "LIT,x", 1, 0, 0, "LIT", 4},
        {"type 6: literal at the end needs no delimiter", literal, "LIT", 1, 0, 0, "LIT", 3},
        {"type 6: literal differs", literal, "LOT", 0, -6, -6, "", 0, "", nullptr, 0,
         "Literal \"LIT\" of field {field} does not match"},
        {"optional field at the end: present, empty, nothing consumed", {.optional = 1, .dataLength = 3},
         "ab", 1, 0, 0, "", 2, "", nullptr, 2},
    });
}

// The parse loop cuts fields of the common shapes with ExtractPlanned once a first Extract has
// resolved their plan. Where it cuts, the field must stand exactly as after Extract (a value its type
// refuses included), with nothing left of the earlier cut; where it does not, field and cursor are
// untouched and Extract does the work.
TEST_P(ExtractionTest, PlannedCutsLeaveWhatExtractLeaves) {
    // A row gives no expected data: the result is compared with a general Extract of the same
    // bytes, and the row states just what ExtractPlanned answers. Rows with start 1 put one byte
    // in front of the field, so that positions counted from begin differ from those counted from
    // the field's start.
    struct PlannedCase {
        const char* label;
        InputControlRow control;
        std::string input;
        int planned;  // what ExtractPlanned answers: -1 not planned, else as Extract
        int start = 0;
        const char* encoding = nullptr;
    };
    const InputControlRow comma{.dataTerm = 1, .dataDelimiter = kCommaLiteralId};
    // No data termination is given, so the two data bytes follow the tag directly and nothing is
    // searched for.
    const InputControlRow tagged{.fieldType = 2, .dataLength = 2, .tag = kTagT};
    const InputControlRow numeric{.dataType = 2, .dataTerm = 1, .dataDelimiter = kCommaLiteralId};
    const InputControlRow taggedNumeric{.fieldType = 2, .dataType = 2, .dataLength = 2, .tag = kTagT};
    const InputControlRow tag8{.fieldType = 2, .dataLength = 2, .tag = kTag8};
    const InputControlRow longTag{.fieldType = 2, .dataLength = 2, .tag = kLongTag};
    // Four number bytes, then a comma that belongs to no part of the field; the count of 5 keeps
    // the leading zeros.
    const std::string be4("\0\0\0\5,", 5);
    // clang-format off
    const std::vector<PlannedCase> cases = {
        {"fixed length", {.dataLength = 3}, "abcdef", 1, 1},
        {"fixed length past the end", {.dataLength = 5}, "abc", -1},
        {"term 0, length 0: the rest", {}, "abc", 1, 1},
        {"term 2 in bytes", {.dataLength = 2, .dataTerm = 2}, "abc", 1},
        {"term 2 in characters", {.dataLength = 2, .dataTerm = 2, .dataLengthUnits = 2}, "ab", -1, 0, "UTF-8"},
        {"one-byte delimiter", comma, "ab,c", 1, 1},
        {"one-byte delimiter at the cursor", comma, ",c", 1},
        {"one-byte delimiter absent", comma, "abc", -1},
        // The delimiter is searched 16 bytes at a time, the rest byte by byte.
        {"one-byte delimiter as the 16th byte", comma, "abcdefghijklmno,p", 1},
        {"one-byte delimiter as the 17th byte", comma, "abcdefghijklmnop,", 1},
        {"one-byte delimiter after 40 bytes", comma, std::string(40, 'a') + ",b", 1},
        {"one-byte delimiter absent from 40 bytes", comma, std::string(40, 'a'), -1},
        {"two-byte delimiter", {.dataTerm = 1, .dataDelimiter = kHashBar}, "ab#|c", -1},
        {"literal tag, then fixed data", tagged, "xT:abz", 1, 1},
        {"a differing tag", tagged, "X:abz", -1},
        {"a tag with too few bytes", tagged, "T", -1},
        {"tag, then data too short", tagged, "T:a", -1},
        // Short tags are compared in one load when 8 bytes are there, longer ones byte by byte.
        {"literal tag, more bytes after it", tagged, "xT:abcdefghij", 1, 1},
        {"a tag differing in its last byte, more bytes after it", tagged, "T;abcdefghij", -1},
        {"a tag of 8 bytes", tag8, "ABCDEFGHxyz", 1},
        {"a tag of 8 bytes, its last byte differing", tag8, "ABCDEFGXxyzzzz", -1},
        {"a tag of 8 bytes, its first byte differing", tag8, "xBCDEFGHxyzzzz", -1},
        {"a tag longer than 8 bytes", longTag, "<TRANSACTION>ab", 1},
        {"a tag longer than 8 bytes, its last byte differing", longTag, "<TRANSACTION]abzzzz", -1},
        {"a tag longer than 8 bytes, cut short", longTag, "<TRANSACTIO", -1},
        {"big-endian width, no delimiter", {.dataType = 11, .dataTerm = 1, .dataDelimiter = kCommaLiteralId},
         be4, 1},
        {"EBCDIC text", {.dataType = 4, .dataLength = 2}, "\xC1\xC2\xC3", 1},
        {"a value its type takes", numeric, "x12,y", 1, 1},
        {"a value its type refuses", numeric, "x1a,y", 0, 1},
        {"a tagged value its type refuses", taggedNumeric, "T:1a", 0},
        {"optional field", {.optional = 1, .dataLength = 2}, "abc", -1},
        {"a literal field", {.fieldType = 6, .literal = kLit}, "LIT", -1},
    };
    // clang-format on
    std::vector<InputControlRow> rows;
    for (size_t i = 0; i < cases.size(); ++i) {
        rows.push_back(cases[i].control);
        // The table leaves the ids unset; each row gets its own here, and position i links a case
        // to its control in the loop below.
        rows.back().id = 7700 + static_cast<int32_t>(i);
    }
    addFlatFormat(77, "PLANNED", rows);
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "PLANNED", true, repo.get()));
    ASSERT_NE(nullptr, format);
    const auto* locale = I18NLocale::GetDefaultContext();
    auto text = [](const char* bytes, int32_t length) {
        return bytes ? std::string(bytes, static_cast<size_t>(length)) : std::string("<none>");
    };

    for (size_t i = 0; i < cases.size(); ++i) {
        const PlannedCase& c = cases[i];
        SCOPED_TRACE(c.label);
        const I18NEncodingContext* encoding =
            c.encoding ? I18NEncoding::GetContext(c.encoding) : I18NEncoding::GetDefaultContext();
        ASSERT_NE(nullptr, encoding);
        InputFieldControl* control = format->GetFieldControl(static_cast<int32_t>(i));
        // Reference and planned cut both work on this one copy, which allows their pointers to be
        // compared and not just the bytes behind them.
        const std::string bytes = c.input;
        const char* begin = bytes.data();
        const char* end = begin + bytes.size();

        InField reference(control, encoding, locale);
        const char* referenceCursor = begin + c.start;
        _ZRClearError();
        // The general cut sets the standard for result, cursor, error state and every getter
        // compared below.
        const int referenceResult = reference.Extract(begin, referenceCursor, end, encoding, locale);
        // Code and message are copied at once, because the cuts that follow clear and overwrite
        // the shared error state.
        const int referenceError = _ZRGetErrorNo();
        const std::string referenceMessage = _ZRGetErrorMessage();

        // An earlier cut of other bytes, with its texts made, then the planned cut of these.
        std::string earlier = bytes;
        // Lower-case letters become capitals, so a letter left over from the earlier cut shows up.
        // Digits, commas and the capital tags stay as they are, and the earlier cut takes the same
        // course as the one to be tested.
        for (char& b : earlier)
            if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        InField field(control, encoding, locale);
        const char* earlierCursor = earlier.data() + c.start;
        // Fills the field with older content, and as a general cut it also gives the plan a chance
        // to be resolved before ExtractPlanned is called.
        field.Extract(earlier.data(), earlierCursor, earlier.data() + earlier.size(), encoding, locale);
        // Asking for the texts and the typed value makes the field build them, so the planned cut
        // has old results to drop.
        field.GetAsciiData();
        field.GetAsciiTag();
        field.GetDataObject();

        const char* cursor = begin + c.start;
        _ZRClearError();
        // An ASSERT, because the branch below relies on the answer: -1 sends the case down the
        // path where nothing may have changed.
        ASSERT_EQ(c.planned, field.ExtractPlanned(begin, cursor, end, encoding, locale));
        // Not planned means that the caller can go on to Extract from the same cursor, so neither
        // cursor nor error state may have moved. The field still holds the earlier cut, and
        // comparing it with the reference would make no sense.
        if (c.planned < 0) {
            EXPECT_EQ(begin + c.start, cursor);
            EXPECT_EQ(0, _ZRGetErrorNo());
            continue;
        }
        EXPECT_EQ(c.planned, referenceResult);
        // A value refused by its type is still a planned cut. "x1a,y" must report the same code
        // and message as Extract, with the cursor at the same place.
        EXPECT_EQ(referenceError, _ZRGetErrorNo());
        EXPECT_EQ(referenceMessage, _ZRGetErrorMessage());
        EXPECT_EQ(referenceCursor, cursor);
        EXPECT_EQ(reference.IsOk(), field.IsOk());
        EXPECT_EQ(reference.GetErrorCode(), field.GetErrorCode());
        // Compares addresses, not contents: both fields must point to the same place in bytes.
        EXPECT_EQ(reference.GetData(), field.GetData());
        EXPECT_EQ(reference.GetRawDataLength(), field.GetRawDataLength());
        EXPECT_EQ(reference.GetTag(), field.GetTag());
        EXPECT_EQ(reference.GetTagLength(), field.GetTagLength());
        EXPECT_EQ(reference.GetStart(), field.GetStart());
        EXPECT_EQ(reference.GetConsumed(), field.GetConsumed());
        EXPECT_EQ(reference.GetOffset(), field.GetOffset());
        EXPECT_EQ(reference.GetEncodingContext(), field.GetEncodingContext());
        // The text is fetched in a statement of its own before its length is read. Inside one
        // argument list the order of the two calls would be open.
        const char* referenceText = reference.GetAsciiData();
        const char* fieldText = field.GetAsciiData();
        EXPECT_EQ(text(referenceText, reference.GetDataLength()), text(fieldText, field.GetDataLength()));
        const char* referenceTag = reference.GetAsciiTag();
        const char* tag = field.GetAsciiTag();
        EXPECT_EQ(text(referenceTag, reference.GetAsciiTagLength()), text(tag, field.GetAsciiTagLength()));
    }
}

// A match must start at the cursor, and the termination decides what has to follow it. Term 7
// wants the delimiter or the end of the data, term 8 white space; tagTerm 6 takes the match alone
// and the data begins right after it. "123x" does match "123", but with no comma behind it the cut
// fails with -7 and the cursor stays at 0, while no match at all gives -8.
TEST_P(ExtractionTest, RegularExpressionsMatchOnlyAtTheCursor) {
    const InputControlRow digitsThenComma{.dataTerm = 7, .dataDelimiter = kCommaLiteralId, .literal = kDigits};
    // Gives the same -8 as a pattern that does not match, even though "123," begins with digits.
    const InputControlRow badPattern{.dataTerm = 7, .dataDelimiter = kCommaLiteralId, .literal = kBadPattern};
    // The tag's pattern is named by tag, whereas the data's pattern in the rows above is named by
    // literal.
    const InputControlRow taggedByPattern{.fieldType = 2, .tag = kCapitals, .tagTerm = 6};
    run(71, {
        {"match, then the delimiter is consumed", digitsThenComma, "123,x", 1, 0, 0, "123", 4},
        {"match running to the end needs no delimiter", digitsThenComma, "123", 1, 0, 0, "123", 3},
        {"no match", digitsThenComma, "abc", 0, -8, -8, "", 0, "", nullptr, 0,
         "Regular expression [0-9]+ of field {field} does not match"},
        {"match not followed by the delimiter", digitsThenComma, "123x", 0, -7, -7, "", 0, "", nullptr, 0,
         "Delimiter or white space \",\" is missing after field {field}"},
        {"a pattern that does not compile never runs", badPattern, "123,", 0, -8, -8, "", 0},
        {"match, then white space", {.dataTerm = 8, .literal = kDigits}, "12 x", 1, 0, 0, "12", 3},
        {"tag pattern at the cursor", taggedByPattern, "AB12", 1, 0, 0, "12", 4, "AB"},
        {"tag pattern later in the data does not count", taggedByPattern, "xAB12", 0, -8, -8, "", 0},
    });
}

// The type check comes after the cut. In "xx1a,y" from 2, the data "1a" ends at 4 and the comma at
// 5, and there the mandatory field leaves the cursor when it fails. The optional field counts as
// absent instead: it is empty, no error remains, and the cursor is back at 2, so that the next
// field can take the same bytes.
TEST_P(ExtractionTest, ValidationFailsMandatoryFieldsAndEmptiesOptionalOnes) {
    const InputControlRow numeric{.dataType = 2, .dataTerm = 1, .dataDelimiter = kCommaLiteralId};
    InputControlRow optionalNumeric = numeric;
    // The flag is the sole difference between the two rows, so the two outcomes come from it
    // alone.
    optionalNumeric.optional = 1;
    run(72, {
        {"mandatory Ascii_Numeric with 1a", numeric, "xx1a,y", 0, 1005, 1005, "", 5, "", nullptr, 2},
        {"optional: present, empty, cursor back at its start", optionalNumeric,
         "xx1a,y", 1, 0, 0, "", 2, "", nullptr, 2},
        {"valid digits", numeric, "xx12,y", 1, 0, 0, "12", 5, "", nullptr, 2},
    });
    // clang-format on

    // The message of the failing case names the field, the type and the data.
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "EXTRACT_72", true, repo.get()));
    ASSERT_NE(nullptr, format);
    // There is no terminating NUL; the end pointer is what bounds the cut.
    const char data[] = {'1', 'a', ','};
    const char* cursor = data;
    // Field 0 is the mandatory row of the table above, hence the name EXTRACT_72_0 expected in the
    // message.
    InField field(format->GetFieldControl(0), I18NEncoding::GetDefaultContext(),
                  I18NLocale::GetDefaultContext());
    _ZRClearError();
    EXPECT_EQ(0, field.Extract(data, cursor, data + 3, I18NEncoding::GetDefaultContext(),
                               I18NLocale::GetDefaultContext()));
    std::string text = _ZRGetErrorMessage();
    EXPECT_NE(std::string::npos, text.find("EXTRACT_72_0")) << text;
    EXPECT_NE(std::string::npos, text.find("Ascii_Numeric")) << text;
    EXPECT_NE(std::string::npos, text.find("1a")) << text;
}

// "K42" is cut into a tag of length 1 and the data "42", which therefore lies at offset 1. The tag
// and the data each have a text of their own, and the typed value is the number 42.
TEST_P(ExtractionTest, TextFormsAndTypedValue) {
    addFlatFormat(73, "TEXTS",
                  {InputControlRow{.id = 7301, .fieldType = 2, .dataType = 2, .tagType = 1, .tagLength = 1}});
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "TEXTS", true, repo.get()));
    ASSERT_NE(nullptr, format);
    // These bytes have no NUL behind them, yet the texts are compared as C strings below.
    // GetAsciiData must therefore give a terminated text and not a pointer into this array.
    const char data[] = {'K', '4', '2'};
    const char* cursor = data;
    InField field(format->GetFieldControl(0), I18NEncoding::GetDefaultContext(),
                  I18NLocale::GetDefaultContext());
    ASSERT_EQ(1, field.Extract(data, cursor, data + 3, I18NEncoding::GetDefaultContext(),
                               I18NLocale::GetDefaultContext()));
    EXPECT_STREQ("42", field.GetAsciiData());
    EXPECT_EQ(2, field.GetDataLength());
    EXPECT_STREQ("K", field.GetAsciiTag());
    EXPECT_EQ(1, field.GetOffset());
    const QORV::XDO::ZRDOData* value = field.GetDataObject();
    ASSERT_NE(nullptr, value);
    EXPECT_EQ(value, field.GetDataObject()) << "made once";
    uint64_t number = 0;
    value->getValue(number);
    EXPECT_EQ(42u, number);

    // Missing encoding or locale: nothing is cut.
    cursor = data;
    // The first call lacks the encoding, the second the locale. Each must answer 0 before the
    // cursor moves, as the check after them shows.
    EXPECT_EQ(0, field.Extract(data, cursor, data + 3, nullptr, I18NLocale::GetDefaultContext()));
    EXPECT_EQ(0, field.Extract(data, cursor, data + 3, I18NEncoding::GetDefaultContext(), nullptr));
    EXPECT_EQ(data, cursor);
}

// One kept field taken by controls of different data types in turn, as a pooled field is, each cut
// read as text and as a typed value, first by a general cut and then by a planned one: text and
// value are made anew from the present bytes by the present control, nothing of an earlier cut's
// text, text kind or value left.
TEST_P(ExtractionTest, AFieldReusedAcrossDataTypesMakesItsTextAndValueAgain) {
    // All four controls take 2 bytes, so a step changes just the way the bytes are read and not
    // how many are cut.
    addFlatFormat(7800, "KINDS",
                  {InputControlRow{.id = 78000, .dataType = ZRF_DT_ASCII_STRING, .dataLength = 2},
                   InputControlRow{.id = 78001, .dataType = ZRF_DT_EBCDIC, .dataLength = 2},
                   InputControlRow{.id = 78002, .dataType = ZRF_DT_ASCII_NUMERIC, .dataLength = 2},
                   InputControlRow{.id = 78003, .dataType = ZRF_DT_BINARY, .dataLength = 2}});
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "KINDS", true, repo.get()));
    ASSERT_NE(nullptr, format);
    const I18NEncodingContext* encoding = I18NEncoding::GetDefaultContext();
    const auto* locale = I18NLocale::GetDefaultContext();
    // Neighbouring steps use different controls, so each cut follows one of another type, and a
    // control that comes back gets other bytes than before. In EBCDIC F3 F4 reads as "34" and C1
    // C2 as "AB". The zero byte in one step checks that lengths are used and not terminators.
    const struct {
        int32_t control;
        std::string bytes;
    } steps[] = {
        {0, "12"}, {1, "\xF3\xF4"}, {0, "56"}, {2, "78"}, {3, "\x01\x02"},
        {1, "\xC1\xC2"}, {2, "90"}, {3, std::string("\x00\x7F", 2)}, {0, "ab"},
    };
    // What a field can be read as: its text and its typed value's type and text.
    auto reading = [](InField& f) {
        // Text, value type and value text go into one string. A part left from an earlier control
        // then shows as a difference from the reading of the reference field.
        const char* text = f.GetAsciiData();
        std::string seen = text ? "text '" + std::string(text, static_cast<size_t>(f.GetDataLength())) + "'"
                                : std::string("no text");
        const QORV::XDO::ZRDOData* value = f.GetDataObject();
        if (value == nullptr) return seen + ", no value";
        std::string valueText;
        value->getValue(valueText, nullptr);
        return seen + ", value of type " + std::to_string(value->getDataType()) + " '" + valueText + "'";
    };

    // Starts without a control; Reuse supplies one before the first cut.
    InField field(nullptr, encoding, locale);
    for (const auto& step : steps) {
        SCOPED_TRACE("control " + std::to_string(step.control) + ", " + std::to_string(step.bytes.size()) + " bytes");
        InputFieldControl* control = format->GetFieldControl(step.control);
        const char* begin = step.bytes.data();
        const char* end = begin + step.bytes.size();
        // A field that has been used for nothing else gives the reading that the kept field has to
        // match.
        InField reference(control, encoding, locale);
        const char* cursor = begin;
        ASSERT_EQ(1, reference.Extract(begin, cursor, end, encoding, locale));
        const std::string want = reading(reference);

        // Gives the same object another control. It is done once for both cuts, so the planned cut
        // finds the plan that the general cut has just resolved.
        field.Reuse(control, encoding, locale);
        cursor = begin;
        ASSERT_EQ(1, field.Extract(begin, cursor, end, encoding, locale));
        EXPECT_EQ(want, reading(field)) << "general cut";
        // The general cut left the cursor behind the data, so it has to go back before the same
        // bytes are cut again.
        cursor = begin;
        ASSERT_EQ(1, field.ExtractPlanned(begin, cursor, end, encoding, locale));
        EXPECT_EQ(want, reading(field)) << "planned cut";
    }
}

// Text and EBCDIC data of every length up to past the short-copy sizes, cut again and again by one
// field whose kept text buffer grows and is then reused for shorter texts: each text is exactly
// its data, NUL-terminated, with nothing of a longer earlier text left.
TEST_P(ExtractionTest, TextsOfEveryLengthAreExactlyTheirData) {
    // dataTerm 0 without a length takes all the bytes there are, so the size of the block alone
    // sets the length of the text.
    addFlatFormat(74, "TEXTLENGTHS",
                  {InputControlRow{.id = 7401, .dataType = ZRF_DT_ASCII_STRING, .dataTerm = 0},
                   InputControlRow{.id = 7402, .dataType = ZRF_DT_EBCDIC, .dataTerm = 0}});
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "TEXTLENGTHS", true, repo.get()));
    ASSERT_NE(nullptr, format);
    const I18NEncodingContext* encoding = I18NEncoding::GetDefaultContext();
    for (int32_t index = 0; index < 2; ++index) {
        const bool ebcdic = index == 1;
        // Lives through all the lengths of one data type; a field made anew for each length could
        // not show leftovers.
        InField field(format->GetFieldControl(index), encoding, I18NLocale::GetDefaultContext());
        std::vector<int> lengths;
        for (int n = 0; n <= 40; ++n) lengths.push_back(n);
        // On the way down each text follows a longer one, the order in which a byte left in the
        // buffer would show.
        for (int n = 40; n >= 0; --n) lengths.push_back(n);
        for (int n : lengths) {
            SCOPED_TRACE((ebcdic ? "EBCDIC, length " : "text, length ") + std::to_string(n));
            // Letters A..I, and their EBCDIC codes 0xC1..0xC9; a block of exactly n bytes.
            std::string expected;
            // For n = 0 this still gives a non-null pointer, so the empty cut has a usable begin,
            // cursor and end.
            auto bytes = std::make_unique<char[]>(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                // For n = 3 the letters run D, B, I: 3, then 10 mod 9 = 1, then 17 mod 9 = 8.
                // Since n is part of the sum, a position holds a different letter at the
                // neighbouring length, and an old byte cannot pass for a new one.
                expected += static_cast<char>('A' + (i * 7 + n) % 9);
                bytes[i] = ebcdic ? static_cast<char>(0xC1 + (i * 7 + n) % 9) : expected.back();
            }
            const char* cursor = bytes.get();
            ASSERT_EQ(1, field.Extract(bytes.get(), cursor, bytes.get() + n, encoding,
                                       I18NLocale::GetDefaultContext()));
            const char* text = field.GetAsciiData();
            // Holds for length 0 as well: empty data has an empty text, not null.
            ASSERT_NE(nullptr, text);
            // Reads up to the first NUL, so a terminator in the wrong place changes the string
            // even when GetDataLength is right.
            EXPECT_EQ(expected, std::string(text));
            EXPECT_EQ(n, field.GetDataLength());
            EXPECT_EQ(text, field.GetAsciiData()) << "made once";
        }
    }
}

// The tag's text is what the tag type's converter makes of the tag, and a field cut again keeps no
// byte of its earlier, longer tag.
TEST_P(ExtractionTest, TagTextsFollowTheTagTypeAndAreRemadeForEachCut) {
    // Names the type of the tag and also the type whose converter supplies the expected text.
    struct Case {
        int32_t tagType;
        std::string longTag;
        std::string shortTag;
    } cases[] = {
        {1, "ABCDEFGH", "K"},
        {4, "\xC1\xC2\xC3\xC4\xC5\xC6", "\xD2"},  // EBCDIC "ABCDEF", "K"
        {3, std::string("\x01\xAB\x00\xFF", 4), "\x7F"},
    };
    int32_t id = 7400;
    for (const Case& c : cases) {
        // One field serves both tags of a case, the long one first, so the short tag is written
        // where the longer text has been.
        InField field(nullptr, I18NEncoding::GetDefaultContext(), I18NLocale::GetDefaultContext());
        for (const std::string& tag : {c.longTag, c.shortTag}) {
            // The tag's length is part of the control row, so each tag needs a format of its own,
            // with its own id and name.
            ++id;
            const std::string name = "TAGS_" + std::to_string(id);
            addFlatFormat(id, name,
                          {InputControlRow{.id = id * 10, .fieldType = 2, .dataType = 1, .dataLength = 1,
                                           .tagType = c.tagType, .tagLength = static_cast<int32_t>(tag.size())}});
            auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, name.c_str(), true, repo.get()));
            ASSERT_NE(nullptr, format) << c.tagType;

            ZRFDataType* type = nullptr;
            ASSERT_TRUE(GetDataTypeChecked(c.tagType, &type, 0));
            ZRFByte* expected = nullptr;
            unsigned long expectedLength = 0;
            // The expected text is what the tag type's converter makes of the same bytes, so the
            // test checks that the field agrees with the converter and not whether the converter
            // itself is right.
            ASSERT_EQ(1, type->ConvertFrom(ZRF_DT_ASCII_STRING, reinterpret_cast<const ZRFByte*>(tag.data()),
                                           tag.size(), &expected, &expectedLength, 0, 0, 1, 0));
            const std::string want(reinterpret_cast<const char*>(expected), expectedLength);
            // The pointer went in as null and came back with a new buffer, which the caller has to
            // release.
            delete[] expected;

            // The row asks for one data byte after the tag, and "x" supplies it; without it the
            // cut would fail for want of data.
            const std::string data = tag + "x";
            const char* cursor = data.data();
            field.Reuse(format->GetFieldControl(0), I18NEncoding::GetDefaultContext(),
                        I18NLocale::GetDefaultContext());
            ASSERT_EQ(1, field.Extract(data.data(), cursor, data.data() + data.size(),
                                       I18NEncoding::GetDefaultContext(), I18NLocale::GetDefaultContext()))
                << c.tagType;
            ASSERT_NE(nullptr, field.GetAsciiTag()) << c.tagType;
            EXPECT_EQ(want, std::string(field.GetAsciiTag(), field.GetAsciiTagLength())) << c.tagType;
            // The terminator must stand directly after the counted length, also when a longer text
            // was there before.
            EXPECT_EQ('\0', field.GetAsciiTag()[field.GetAsciiTagLength()]) << c.tagType;
        }
    }
}

// A kept field answers with the id and name of the control it holds now, whatever it was asked
// under the control before.
TEST_P(ExtractionTest, AReusedFieldTakesTheIdAndNameOfItsNewControl) {
    // The id a field answers is neither its row id nor its 0-based index. The second field of
    // format 7700 has row id 77001 and is named IDS_A_1, but its id is 7700 * 100 + 2 = 770002.
    addFlatFormat(7700, "IDS_A", {InputControlRow{.id = 77000}, InputControlRow{.id = 77001}});
    addFlatFormat(7701, "IDS_B", {InputControlRow{.id = 77010}});
    auto* a = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "IDS_A", true, repo.get()));
    auto* b = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "IDS_B", true, repo.get()));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);

    InField field(nullptr, I18NEncoding::GetDefaultContext(), I18NLocale::GetDefaultContext());
    // A field without a control has the id -1; the steps below also show that its name is then
    // empty and not null.
    EXPECT_EQ(-1, field.GetFieldId());
    // The steps go through the same control twice, another control of the same format, a control
    // of another format, none at all, and a return to one held before.
    const struct {
        InputFieldControl* control;
        int32_t id;
        const char* name;
    } steps[] = {
        {a->GetFieldControl(0), 770001, "IDS_A_0"}, {a->GetFieldControl(0), 770001, "IDS_A_0"},
        {a->GetFieldControl(1), 770002, "IDS_A_1"}, {b->GetFieldControl(0), 770101, "IDS_B_0"},
        {nullptr, -1, ""},                          {a->GetFieldControl(1), 770002, "IDS_A_1"},
    };
    for (const auto& step : steps) {
        field.Reuse(step.control, I18NEncoding::GetDefaultContext(), I18NLocale::GetDefaultContext());
        // Asked twice, since a field may keep its first answer: the second must be the same, and
        // neither may last beyond the next Reuse.
        for (int ask = 0; ask < 2; ++ask) {
            EXPECT_EQ(step.id, field.GetFieldId()) << step.name;
            EXPECT_STREQ(step.name, field.GetFieldName());
        }
    }
}

// Binary, packed, zoned and endian data are written as text into the field's kept buffer: the text
// is the converter's, and a field cut again keeps no byte of its earlier, longer text.
TEST_P(ExtractionTest, ConvertedDataTextsMatchTheConverterAndAreRemadeForEachCut) {
    // longValue is cut first and shortValue second by the same field. For the 4-byte types both
    // have the same number of bytes and it is the number that shrinks: as type 21, FF FF FF FF is
    // 4294967295 and 00 00 00 09 is 9.
    struct Case {
        int32_t dataType;
        // Goes both into the row and into the converter call, so the field and the expected text
        // place the same number of decimals.
        int32_t decimals;
        std::string longValue;
        std::string shortValue;
    } cases[] = {
        {3, 0, std::string("\x01\xAB\x00\xFF\x10\x20", 6), "\x7F"},
        {6, 2, "\x12\x34\x56\x78\x90\x1D", std::string("\x00\x5C", 2)},
        {6, 0, std::string("\x00\x00\x00\x00\x1C", 5), "\x0C"},
        {8, 1, "\xF1\xF2\xF3\xF4\xF5\xF6\xD7", "\xC5"},
        {11, 0, std::string("\x80\x00\x00\x00", 4), std::string("\x00\x00\x00\x07", 4)},
        {13, 0, std::string("\x00\x80", 2), std::string("\x05\x00", 2)},
        {21, 0, "\xFF\xFF\xFF\xFF", std::string("\x00\x00\x00\x09", 4)},
    };
    int32_t id = 7600;
    for (const Case& c : cases) {
        // Kept for both values of a case, so that the second text is written into the buffer which
        // the first has used.
        InField field(nullptr, I18NEncoding::GetDefaultContext(), I18NLocale::GetDefaultContext());
        for (const std::string& value : {c.longValue, c.shortValue}) {
            ++id;
            const std::string name = "DATA_TEXTS_" + std::to_string(id);
            addFlatFormat(id, name, {InputControlRow{.id = id * 10, .dataType = c.dataType, .decimalLoc = c.decimals}});
            auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, name.c_str(), true, repo.get()));
            ASSERT_NE(nullptr, format) << c.dataType;

            ZRFDataType* type = nullptr;
            ASSERT_TRUE(GetDataTypeChecked(c.dataType, &type, 0));
            ZRFByte* expected = nullptr;
            unsigned long expectedLength = 0;
            // Here the converter takes the number of decimals as well. What it returns is the
            // standard, so the test holds for whatever form it gives the number.
            ASSERT_EQ(1, type->ConvertWithFlag(c.decimals, ZRF_DT_ASCII_STRING,
                                               reinterpret_cast<const ZRFByte*>(value.data()), value.size(),
                                               &expected, &expectedLength, 0, 0, 1, 0))
                << c.dataType;
            const std::string want(reinterpret_cast<const char*>(expected), expectedLength);
            // As with the tags, the converter made this buffer and it is released once copied.
            delete[] expected;

            // A block of exactly the value's size, with nothing behind it that a cut could take
            // along unnoticed.
            auto bytes = std::make_unique<char[]>(value.size());
            std::memcpy(bytes.get(), value.data(), value.size());
            const char* cursor = bytes.get();
            field.Reuse(format->GetFieldControl(0), I18NEncoding::GetDefaultContext(),
                        I18NLocale::GetDefaultContext());
            ASSERT_EQ(1, field.Extract(bytes.get(), cursor, bytes.get() + value.size(),
                                       I18NEncoding::GetDefaultContext(), I18NLocale::GetDefaultContext()))
                << c.dataType;
            ASSERT_NE(nullptr, field.GetAsciiData()) << c.dataType;
            EXPECT_EQ(want, std::string(field.GetAsciiData(), field.GetDataLength())) << c.dataType;
            EXPECT_EQ('\0', field.GetAsciiData()[field.GetDataLength()]) << c.dataType;
        }
    }
}

TEST_P(ExtractionTest, DateTimeFieldsGiveTheCanonicalTextAndAnIsoValue) {
    // The first row below refers to this pattern through dataAttr 5. The code row must be there
    // before the format is fetched, since the fetch is what reads it.
    ASSERT_EQ(1,
              exec("INSERT INTO ZRF_CODE (CD_ID, CD_TYPE, DSCR) VALUES (5, 'ZRF_CUST_DT_TM', 'DD/MN/YY')"));
    // Field 0 is a custom date with a pattern and a cut-off year. Field 1 names no pattern and
    // takes the 14-digit form.
    addFlatFormat(
        75, "DATED",
        {InputControlRow{.id = 7501, .dataType = 30, .dataAttr = 5, .baseData = 1, .yearCutoff = 50},
         InputControlRow{.id = 7502, .dataType = 27, .baseData = 1}});
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "DATED", true, repo.get()));
    ASSERT_NE(nullptr, format) << "the custom pattern is read from ZRF_CODE";
    const char data[] = {'1', '4', '/', '1', '2', '/', '2', '6'};
    const char* cursor = data;
    InField field(format->GetFieldControl(0), I18NEncoding::GetDefaultContext(),
                  I18NLocale::GetDefaultContext());
    ASSERT_EQ(1, field.Extract(data, cursor, data + 8, I18NEncoding::GetDefaultContext(),
                               I18NLocale::GetDefaultContext()));
    // "14/12/26" is day 14, month 12 and year 26. With the cut-off at 50 the year becomes 2026,
    // and the time that the pattern lacks is written as zeros.
    EXPECT_STREQ("20261214000000", field.GetAsciiData());

    cursor = data;
    // Day 32 has the shape the pattern asks for, so it is the calendar check that refuses it.
    const char bad[] = {'3', '2', '/', '1', '2', '/', '2', '6'};
    cursor = bad;
    _ZRClearError();
    EXPECT_EQ(0, field.Extract(bad, cursor, bad + 8, I18NEncoding::GetDefaultContext(),
                               I18NLocale::GetDefaultContext()));
    // The same code that a refused "1a" gives in a numeric field: a date that does not exist
    // counts as a value its type does not take.
    EXPECT_EQ(1005, _ZRGetErrorNo());

    const char canonical[] = "20261214120000";
    cursor = canonical;
    InField stamp(format->GetFieldControl(1), I18NEncoding::GetDefaultContext(),
                  I18NLocale::GetDefaultContext());
    ASSERT_EQ(1, stamp.Extract(canonical, cursor, canonical + 14, I18NEncoding::GetDefaultContext(),
                               I18NLocale::GetDefaultContext()));
    EXPECT_STREQ(canonical, stamp.GetAsciiData());
    const QORV::XDO::ZRDOData* value = stamp.GetDataObject();
    ASSERT_NE(nullptr, value);
    QORV::XDO::ZRDODataExtendedOpaque* iso = nullptr;
    ASSERT_EQ(1, value->getExtendedValue(iso, 2));
    // The value comes back through a pointer to the general extended type, so its actual kind is
    // told by comparing type names with a fresh ISO date/time object.
    EXPECT_STREQ(ZRDODataExtendedISODateTime().getTypeName(), iso->getTypeName());
}

TEST_P(ExtractionTest, DateTimeTextThatIsNoDateGivesNoTypedValue) {
    // The field is optional, so text that its type refuses need not fail the cut, and the test can
    // go on to ask for the typed value.
    addFlatFormat(76, "UNDATED", {InputControlRow{.id = 7601, .optional = 1, .dataType = 27, .baseData = 1}});
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "UNDATED", true, repo.get()));
    ASSERT_NE(nullptr, format);
    // Letters, then 14 digits with month 13 and day 99, which have the right length but name no
    // date, then no data at all.
    for (const char* text : {"notadate", "20261399999999", ""}) {
        const char* cursor = text;
        InField field(format->GetFieldControl(0), I18NEncoding::GetDefaultContext(),
                      I18NLocale::GetDefaultContext());
        // The result is not looked at. Whatever the cut answers, asking for the value afterwards
        // must give null and must not throw.
        field.Extract(text, cursor, text + std::strlen(text), I18NEncoding::GetDefaultContext(),
                      I18NLocale::GetDefaultContext());
        const QORV::XDO::ZRDOData* value = nullptr;
        EXPECT_NO_THROW(value = field.GetDataObject()) << text;
        EXPECT_EQ(nullptr, value) << text;
    }
}

TEST_P(ExtractionTest, AParseDebugStreamThatFailsFailsTheField) {
    addFlatFormat(74, "DEBUGGED", {InputControlRow{.id = 7401}});
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "DEBUGGED", true, repo.get()));
    ASSERT_NE(nullptr, format);
    std::ostringstream stream;
    // The debugger is one shared instance and now writes to a stream local to this test, so Stop
    // has to be reached before the test returns. The checks in between are EXPECTs, which do not
    // leave the function; an ASSERT that failed there would skip Stop.
    ASSERT_EQ(1, ZRDebugger::Instance()->Start(ZR_DEBUG_PARSE, ZR_VERBOSE_LOW, stream));
    const char data[] = {'a', 'b'};
    const char* cursor = data;
    InField field(format->GetFieldControl(0), I18NEncoding::GetDefaultContext(),
                  I18NLocale::GetDefaultContext());
    EXPECT_EQ(1, field.Extract(data, cursor, data + 2, I18NEncoding::GetDefaultContext(),
                               I18NLocale::GetDefaultContext()));
    // The working stream comes first: the cut succeeds and the debugger has counted one field.
    EXPECT_EQ(1, ZRDebugger::Instance()->GetParseDebugObj()->GetFieldCount());

    // With badbit set, each later write to the stream fails. The cut that succeeded a moment ago
    // now answers 0 with code 1072, although its bytes are the same.
    stream.setstate(std::ios::badbit);
    cursor = data;
    EXPECT_EQ(0, field.Extract(data, cursor, data + 2, I18NEncoding::GetDefaultContext(),
                               I18NLocale::GetDefaultContext()));
    EXPECT_EQ(1072, field.GetErrorCode());
    ZRDebugger::Instance()->Stop();
}

}  // namespace
}  // namespace informat_test

namespace informat_test {
namespace {

// One field of each type cut from its bytes; the typed value it gives (ZRDO_NONE: none).
struct TypedCase {
    int32_t dataType;
    // Binary inputs are given as lists of characters, which keep their zero bytes; a plain literal
    // would end at the first one.
    std::string input;
    int valueType;
    // A double holds the integers used here exactly, up to 4294967291. For rows of type
    // ZRDO_EXTENDED the number is not compared.
    double value;  // read as the value's own type
};

// clang-format off
const TypedCase kTypedCases[] = {
    {2,  "42",       QORV::XDO::ZRDO_ULONG, 42},
    {2,  "12.5",     QORV::XDO::ZRDO_ULONG, 12},
    {2,  "",         QORV::XDO::ZRDO_NONE,  0},
    {2,  "18446744073709551616", QORV::XDO::ZRDO_NONE, 0},
    {9,  {'\x01', '\x02'}, QORV::XDO::ZRDO_LONG, 258},
    {9,  {'\xff', '\xfb'}, QORV::XDO::ZRDO_LONG, -5},
    {10, {'\x01', '\x02'}, QORV::XDO::ZRDO_LONG, 513},
    {11, {'\x00', '\x00', '\x01', '\x02'}, QORV::XDO::ZRDO_LONG, 258},
    {12, {'\x00', '\x00', '\x01', '\x02'}, QORV::XDO::ZRDO_LONG, 513},
    {13, {'\x01', '\x02'}, QORV::XDO::ZRDO_LONG, 513},
    {14, {'\x01', '\x02'}, QORV::XDO::ZRDO_LONG, 258},
    {15, {'\xfb', '\xff', '\xff', '\xff'}, QORV::XDO::ZRDO_LONG, -5},
    {16, {'\x01', '\x02', '\x00', '\x00'}, QORV::XDO::ZRDO_LONG, 258},
    {17, "1.234,5",  QORV::XDO::ZRDO_DOUBLE, 1234.5},
    {17, "-12,5",    QORV::XDO::ZRDO_DOUBLE, -12.5},
    {18, "1,234.5",  QORV::XDO::ZRDO_DOUBLE, 1234.5},
    {18, ".5",       QORV::XDO::ZRDO_DOUBLE, 0.5},
    {19, {'\xff', '\xfb'}, QORV::XDO::ZRDO_ULONG, 65531},
    {20, {'\x01', '\x02'}, QORV::XDO::ZRDO_ULONG, 513},
    {21, {'\x00', '\x00', '\x01', '\x02'}, QORV::XDO::ZRDO_ULONG, 258},
    {22, {'\x00', '\x00', '\x01', '\x02'}, QORV::XDO::ZRDO_ULONG, 513},
    {23, {'\x01', '\x02'}, QORV::XDO::ZRDO_ULONG, 513},
    {24, {'\x01', '\x02'}, QORV::XDO::ZRDO_ULONG, 258},
    {25, {'\xfb', '\xff', '\xff', '\xff'}, QORV::XDO::ZRDO_ULONG, 4294967291.0},
    {26, {'\x01', '\x02', '\x00', '\x00'}, QORV::XDO::ZRDO_ULONG, 258},
    {28, "120000",   QORV::XDO::ZRDO_EXTENDED, 0},
    {28, "990000",   QORV::XDO::ZRDO_NONE, 0},
    {29, "20261214", QORV::XDO::ZRDO_EXTENDED, 0},
};
// clang-format on

TEST_P(ExtractionTest, TypedValuesReadTheLeadingNumberOfTheText) {
    std::vector<InputControlRow> rows;
    // With optional set, a value that its type refuses empties the field and Extract still answers
    // 1, so rows that expect no typed value pass the assertion on Extract too.
    for (size_t i = 0; i < std::size(kTypedCases); ++i)
        rows.push_back(InputControlRow{.id = 9000 + static_cast<int32_t>(i),
                                       .optional = 1,
                                       .dataType = kTypedCases[i].dataType,
                                       .baseData = 1});
    addFlatFormat(90, "TYPED", rows);
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "TYPED", true, repo.get()));
    ASSERT_NE(nullptr, format);
    for (size_t i = 0; i < std::size(kTypedCases); ++i) {
        const TypedCase& c = kTypedCases[i];
        SCOPED_TRACE(std::to_string(c.dataType) + " \"" + c.input + "\"");
        // The array has one zero byte more than the input, but the end pointer given to Extract
        // stands in front of it.
        auto bytes = std::make_unique<char[]>(c.input.size() + 1);
        std::memcpy(bytes.get(), c.input.data(), c.input.size());
        const char* cursor = bytes.get();
        InField field(format->GetFieldControl(static_cast<int32_t>(i)), I18NEncoding::GetDefaultContext(),
                      I18NLocale::GetDefaultContext());
        ASSERT_EQ(1, field.Extract(bytes.get(), cursor, bytes.get() + c.input.size(),
                                   I18NEncoding::GetDefaultContext(), I18NLocale::GetDefaultContext()));
        // The value is asked for before the text, the other way round from the tests above, so it
        // must not depend on GetAsciiData having been called.
        const QORV::XDO::ZRDOData* value = field.GetDataObject();
        const char* text = field.GetAsciiData();
        SCOPED_TRACE(text ? text : "(no text)");
        // Three rows end here: the empty number, 18446744073709551616, which is 2 to the power 64
        // and one more than 64 unsigned bits hold, and the time 990000 with its hour of 99.
        if (c.valueType == QORV::XDO::ZRDO_NONE) {
            EXPECT_EQ(nullptr, value);
            continue;
        }
        ASSERT_NE(nullptr, value);
        // Type 2 and types 19 to 26 give unsigned numbers, 9 to 16 signed ones, 17 and 18 doubles.
        // For the extended rows this check of the type is the last one.
        EXPECT_EQ(c.valueType, value->getDataType());
        if (c.valueType == QORV::XDO::ZRDO_LONG) {
            int64_t n = 0;
            value->getValue(n);
            // The sign depends on the data type and not on the bytes: FF FB is -5 for type 9 here
            // and 65531 for type 19 in the next branch.
            EXPECT_EQ(static_cast<int64_t>(c.value), n);
        } else if (c.valueType == QORV::XDO::ZRDO_ULONG) {
            uint64_t n = 0;
            value->getValue(n);
            // "12.5" in a type 2 field gives 12, because reading stops at the first character that
            // is no digit.
            EXPECT_EQ(static_cast<uint64_t>(c.value), n);
        } else if (c.valueType == QORV::XDO::ZRDO_DOUBLE) {
            double d = 0;
            value->getValue(d);
            // Types 17 and 18 swap the roles of dot and comma, so "1.234,5" in the one and
            // "1,234.5" in the other both give 1234.5.
            EXPECT_DOUBLE_EQ(c.value, d);
        }
    }
}

}  // namespace
}  // namespace informat_test

namespace informat_test {
namespace {

// What a parse of a flat message leaves: outcome, reported error, and each field as cut.
std::string ParseOutcome(InputMessage& message, const std::string& bytes, const I18NEncodingContext* encoding) {
    // Places are written as offsets from here and never as addresses, with -1 for null, so that
    // two parses of equal bytes in different messages can be compared as strings.
    const char* begin = bytes.data();
    const char* cursor = begin;
    // The reported code and message become part of the outcome, so a report left by an earlier
    // parse would make equal parses differ.
    _ZRClearError();
    const int result = message.Parse(begin, cursor, begin + bytes.size(), encoding, I18NLocale::GetDefaultContext());
    std::ostringstream out;
    out << result << " at " << (cursor - begin) << " length " << message.GetParsedLength() << " code "
        << message.GetErrorCode() << " reported " << _ZRGetErrorNo() << " '" << _ZRGetErrorMessage() << "'\n";
    // An unchecked cast: the caller must pass a message made from a flat format.
    auto& flat = static_cast<FlatInputMessage&>(message);
    // Goes through the fields after a failed one as well. In a kept message these could still hold
    // the record before, which is just what a comparison with a fresh message brings out.
    for (int32_t i = 0; i < flat.GetFieldCount(); ++i) {
        InField* field = flat.GetField(i);
        const char* text = field->GetAsciiData();
        out << field->GetFieldName() << " ok " << field->IsOk() << " error " << field->GetErrorCode() << " data "
            << (field->GetData() ? field->GetData() - begin : -1) << "+" << field->GetRawDataLength() << " start "
            << (field->GetStart() ? field->GetStart() - begin : -1) << " consumed " << field->GetConsumed()
            << " offset " << field->GetOffset() << " tag " << (field->GetTag() ? field->GetTag() - begin : -1) << "+"
            << field->GetTagLength() << " tree " << field->GetTreeIndex() << " text '" << (text ? text : "<none>")
            << "'\n";
    }
    return out.str();
}

// A flat message kept from parse to parse cuts plain fields (no tag, any value, fixed, the rest or up
// to a one-byte delimiter) in a run of its own once a parse has cut them all by plan. Each record
// must come out of the kept message exactly as out of a fresh one, whose first parse cuts every field
// the general way: where the run cuts, and where it stops and leaves the rest to the general loops (a
// delimiter or fixed data missing, plans resolved for another encoding, formats it does not take).
TEST_P(ExtractionTest, PlainRunsCutAsTheGeneralLoops) {
    const InputControlRow comma{.dataTerm = 1, .dataDelimiter = kCommaLiteralId};
    const InputControlRow semicolon{.dataTerm = 1, .dataDelimiter = kSemicolonLiteralId};
    const InputControlRow fixed2{.dataLength = 2};
    // All defaults: no tag, no length and no delimiter, so the field takes whatever is left.
    const InputControlRow rest{};
    const InputControlRow tagged{.fieldType = 2, .dataLength = 2, .tag = kTagT};
    const InputControlRow numeric{.dataType = 2, .dataTerm = 1, .dataDelimiter = kCommaLiteralId};
    // One format and the records parsed with it. The good record must be cut completely, since it
    // brings the kept message to the point where its plans are resolved, and with them the run if
    // the format allows one.
    struct Shape {
        const char* name;
        std::vector<InputControlRow> fields;
        std::string good;  // a record every field cuts plainly
        bool plain;        // whether the kept message takes the plain run
        std::vector<std::string> records;
    };
    // 40 bytes, which puts the delimiter well behind the first 16. The records with 15 and 16
    // letters before their first comma cover the edge itself.
    const std::string longValue(40, 'v');
    // COMMAS and MIXED also have records that break off: "a,b" has no comma for the second field,
    // and "12,;34" has empty fields in the middle. TAGGED and NUMERIC each contain a field the run
    // does not take, one with a tag and one whose type may refuse a value.
    const std::vector<Shape> shapes = {
        {"COMMAS",
         {comma, comma, comma, rest},
         "ab,c,def,tail",
         true,
         {"x,y,z,", ",,,", "abcdefghijklmno,p,q,r", "abcdefghijklmnop,q,r,s", longValue + "," + longValue + ",a,b",
          "a,b,c", "a,b", "", "a;b;c;d", "a,b,c,d,e,f"}},
        {"MIXED",
         {fixed2, comma, semicolon, fixed2, rest},
         "12a,b;3456",
         true,
         {"12a,b;3456", "12,;34", "12a,b;3", "1", "12a;b,3456", "12a,b,c;3456x", "12" + longValue + "," + longValue +
          ";34"}},
        {"TAGGED", {comma, tagged}, "a,T:bc", false, {"x,T:yz", "x,T:y", "x,Q:yz", "xT:yz"}},
        {"NUMERIC", {numeric, comma}, "12,ab,", false, {"7,x,", "7a,x,", "7,x"}},
    };
    const I18NEncodingContext* plain = I18NEncoding::GetDefaultContext();
    const I18NEncodingContext* utf8 = I18NEncoding::GetContext("UTF-8");
    ASSERT_NE(nullptr, plain);
    ASSERT_NE(nullptr, utf8);
    int32_t formatId = 80;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<InputControlRow> rows = shape.fields;
        // Row ids begin at 50 within the format's hundred: 8050, 8051 and so on for COMMAS, 8150
        // for MIXED.
        for (size_t i = 0; i < rows.size(); ++i) rows[i].id = formatId * 100 + 50 + static_cast<int32_t>(i);
        addFlatFormat(formatId, shape.name, rows);
        auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, shape.name, true, repo.get()));
        ASSERT_NE(nullptr, format);
        ++formatId;

        std::unique_ptr<InputMessage> kept(CompoundInputMessage::CreateMessage(format, 0, 0));
        ASSERT_NE(nullptr, kept);
        // Empty clears the last record before the next one is parsed into the same message. The
        // resolved run outlasts it, as the checks of CutsPlainlyFor after the records show.
        auto parseKept = [&](const std::string& bytes, const I18NEncodingContext* encoding) {
            kept->Empty();
            return ParseOutcome(*kept, bytes, encoding);
        };
        // Sets the standard: a message of the same format that has never parsed anything. It can
        // be dropped at once, since the outcome is a string of its own.
        auto parseFresh = [&](const std::string& bytes, const I18NEncodingContext* encoding) {
            std::unique_ptr<InputMessage> fresh(CompoundInputMessage::CreateMessage(format, 0, 0));
            return ParseOutcome(*fresh, bytes, encoding);
        };
        auto* flat = static_cast<FlatInputMessage*>(kept.get());
        // The first parse cuts the general way, the second by plan; only then is the run resolved.
        for (int warm = 0; warm < 2; ++warm) EXPECT_EQ(parseFresh(shape.good, plain), parseKept(shape.good, plain));
        // Equal outcomes alone would not tell which path did the cutting. For TAGGED and NUMERIC
        // the answer must stay false even after a parse cut by plan.
        EXPECT_EQ(shape.plain, flat->CutsPlainlyFor(plain));
        for (const std::string& record : shape.records) {
            SCOPED_TRACE(record);
            // Once after a good record, once after itself.
            parseKept(shape.good, plain);
            EXPECT_EQ(parseFresh(record, plain), parseKept(record, plain));
            EXPECT_EQ(parseFresh(record, plain), parseKept(record, plain));
            // A record that stops the run halfway, such as "a,b", must not discard it: the next
            // good record is to be cut by the run again.
            EXPECT_EQ(shape.plain, flat->CutsPlainlyFor(plain));
        }
        if (!shape.plain) continue;
        // Another encoding: its plans replace the fields' own, and the run stops at the first field
        // planned for the other; parses in each go on as in fresh messages.
        const std::string good = shape.good;
        // This parse meets a run resolved for the default encoding, and the next one meets plans
        // just replaced by those for UTF-8. After that come two UTF-8 parses in a row, the same
        // number as in the warm-up, which is what it takes to have a run for UTF-8.
        EXPECT_EQ(parseFresh(good, utf8), parseKept(good, utf8));
        EXPECT_EQ(parseFresh(good, plain), parseKept(good, plain));
        EXPECT_EQ(parseFresh(good, utf8), parseKept(good, utf8));
        EXPECT_EQ(parseFresh(good, utf8), parseKept(good, utf8));
        EXPECT_TRUE(flat->CutsPlainlyFor(utf8));
        // Now the other way round: the run belongs to UTF-8 and a record arrives in the default
        // encoding. The good record after it is the second in that encoding, so the run is
        // resolved for the default encoding once more.
        EXPECT_EQ(parseFresh(shape.records.front(), plain), parseKept(shape.records.front(), plain));
        EXPECT_EQ(parseFresh(good, plain), parseKept(good, plain));
        EXPECT_TRUE(flat->CutsPlainlyFor(plain));
    }
}

}  // namespace
}  // namespace informat_test
