/*
 * Exercises the field controls of cached flat input formats: literals handed out in a requested
 * encoding, patterns compiled from literals, validation by data type, and date/time fields checked
 * through a registered decorator. Each test first inserts literal and format rows through the
 * fixture, then fetches the format by name and asks the control at an index, which follows the
 * order of the rows given. A control row names its literals by id, so one literal can serve
 * several parts or fields. The controls belong to a shared, cached format, which is why the tests
 * check that asking for one form leaves the record and earlier results unchanged.
 */
#include "fmtctrl.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "informat_testsupport.h"
#include "zrfcustomdatetimedecorator.h"

namespace informat_test {
namespace {

using QORV::UTIK::I18NEncoding;
using QORV::UTIK::I18NEncodingContext;

using FieldControlTest = InputDefinitionTest;
// TEST_P bodies run only when their suite is instantiated; without this line the cases below would
// be compiled but have no parameters to run with.
QORV_DB_TEST_BACKENDS(FieldControlTest);

// Copies by length and not up to the first NUL, since "T1" in UTF-16BE already begins with a zero
// byte. Null gives an empty string, so a test that must tell null from empty checks the pointer
// itself.
std::string Bytes(const char* data, int32_t length) {
    return data ? std::string(data, length) : std::string();
}

// Pointer comparisons tell the two paths apart: the record's own pointer means the literal was
// passed through, another pointer means it was converted. The row covers a text tag, a hex literal
// and a delimiter too long to convert, and it names no length delimiter.
TEST_P(FieldControlTest, LiteralsConvertOnlyWhenTextAndAskedForInAnotherEncoding) {
    addLiteral(20, 1, "T1");
    ASSERT_EQ(1, insertLiteralRow(session(), 21, 0, 2, "4142"));  // hex: "AB"
    // 100 one-byte characters become 200 bytes in UTF-16BE, the size that is refused further down.
    addLiteral(22, 1, std::string(100, 'x'));
    addFlatFormat(
        80, "LITERALS",
        {InputControlRow{.id = 801, .fieldType = 2, .dataDelimiter = 22, .tag = 20, .literal = 21}});
    // The cast gives null both when no format is found and when the format is not a flat one, so
    // the single assertion covers both.
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "LITERALS", true, repo.get()));
    ASSERT_NE(nullptr, format);
    InputFieldControl* control = format->GetFieldControl(0);
    const InputFieldControlMetadata* record = control->GetMetadata();
    const I18NEncodingContext& own = control->GetEncoding().GetEncodingContext();
    EXPECT_STREQ("ISO-8859-1", own.GetName()) << "the client code set";
    const I18NEncodingContext* utf16 = I18NEncoding::GetContext("UTF-16BE");
    ASSERT_NE(nullptr, utf16);

    // Starts at -1 so that a call which forgets to set the length is noticed.
    int32_t length = -1;
    EXPECT_EQ(record->tag, control->GetTagValue(&own, length)) << "own encoding: the record's bytes";
    EXPECT_EQ(2, length);
    EXPECT_EQ(record->tag, control->GetTagValue(nullptr, length));

    const char* first = control->GetTagValue(utf16, length);
    ASSERT_NE(nullptr, first);
    EXPECT_NE(record->tag, first);
    const std::string converted = Bytes(first, length);
    // The string is split after the second zero because "\01" would be read as one octal escape,
    // and the count of 4 keeps the embedded zeros: 00 54 00 31.
    EXPECT_EQ(std::string("\0T\0"
                          "1",
                          4),
              converted);
    EXPECT_EQ(converted, Bytes(control->GetTagValue(utf16, length), length)) << "converted again, same bytes";
    EXPECT_STREQ("T1", record->tag) << "the cached record is never written";

    EXPECT_EQ(record->literal, control->GetFieldLiteral(utf16, length)) << "a hex literal is never converted";
    EXPECT_EQ("AB", Bytes(record->literal, length));

    // A conversion that does not fit gives null and length 0, never a cut literal. The same
    // delimiter in its own encoding still comes back whole.
    EXPECT_EQ(nullptr, control->GetDataDelimiter(utf16, length)) << "200 bytes do not fit the slot";
    EXPECT_EQ(0, length);
    EXPECT_EQ(record->dataDelimiter, control->GetDataDelimiter(&own, length));
    EXPECT_EQ(100, length);

    // An empty literal must be a non-null, terminated string of length 0. That is what separates
    // "no delimiter text" from the null of a refused conversion.
    const char* empty = control->GetLengthDelimiter(utf16, length);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, length);
    EXPECT_EQ('\0', empty[0]);
}

// The control is shared by every thread of the process: a literal asked for in one encoding must not
// change under a caller that holds it in another.
TEST_P(FieldControlTest, LiteralsInSeveralEncodingsAreKeptApartAcrossThreads) {
    addLiteral(20, 1, "T1");
    addFlatFormat(81, "LITERALS2", {InputControlRow{.id = 811, .fieldType = 2, .tag = 20}});
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "LITERALS2", true, repo.get()));
    ASSERT_NE(nullptr, format);
    InputFieldControl* control = format->GetFieldControl(0);
    const I18NEncodingContext* utf16 = I18NEncoding::GetContext("UTF-16BE");
    const I18NEncodingContext* utf32 = I18NEncoding::GetContext("UTF-32BE");
    ASSERT_NE(nullptr, utf16);
    ASSERT_NE(nullptr, utf32);
    const std::string want16("\0T\0" "1", 4);
    // UTF-32BE takes four bytes for each character, so two characters make 8 bytes: 00 00 00 54,
    // then 00 00 00 31.
    const std::string want32("\0\0\0T\0\0\0" "1", 8);

    int32_t length = 0;
    const char* held16 = control->GetTagValue(utf16, length);
    ASSERT_EQ(want16, Bytes(held16, length));
    const char* held32 = control->GetTagValue(utf32, length);
    EXPECT_EQ(want32, Bytes(held32, length));
    // The size is written out as 4 because length now holds the 8 bytes of the UTF-32BE result.
    EXPECT_EQ(want16, Bytes(held16, 4)) << "held bytes unchanged by another encoding";

    std::vector<std::thread> threads;
    // One counter for each thread, written by that thread alone and read after the joins, so no
    // lock is needed.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it; the other names are
        // captured by reference and stay valid because the threads are joined in this scope.
        threads.emplace_back([&, t] {
            const I18NEncodingContext* mine = (t % 2 == 0) ? utf16 : utf32;
            const std::string& want = (t % 2 == 0) ? want16 : want32;
            for (int i = 0; i < 2000; ++i) {
                int32_t n = 0;
                const char* bytes = control->GetTagValue(mine, n);
                if (Bytes(bytes, n) != want) ++wrong[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::vector<int>(4, 0), wrong);
}

// Data and tag have separate patterns, each present when its own termination asks for one. Field 0
// has dataTerm 7 and gets a data pattern; field 1 has dataTerm 1 and tagTerm 8 and gets a tag
// pattern, although both rows name literal 23.
TEST_P(FieldControlTest, PatternsAreCompiledOnlyForPatternTerminations) {
    addLiteral(23, 1, "[0-9]+");
    addFlatFormat(81, "PATTERNS",
                  {InputControlRow{.id = 811, .dataTerm = 7, .literal = 23},
                   InputControlRow{.id = 812, .dataTerm = 1, .tag = 23, .tagTerm = 8, .literal = 23}});
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "PATTERNS", true, repo.get()));
    ASSERT_NE(nullptr, format);
    const CompiledPattern* data = format->GetFieldControl(0)->GetDataPattern();
    ASSERT_NE(nullptr, data);
    EXPECT_TRUE(data->IsCompiled());
    EXPECT_EQ(nullptr, format->GetFieldControl(0)->GetTagPattern());
    EXPECT_EQ(nullptr, format->GetFieldControl(1)->GetDataPattern());
    ASSERT_NE(nullptr, format->GetFieldControl(1)->GetTagPattern());

    // There is no terminating NUL, so the end pointer is all that stops a match. Match answers the
    // number of bytes matched: 2 for "12" before the "a".
    const char text[] = {'1', '2', 'a', '3'};
    EXPECT_EQ(2, data->Match(text, text + 4));
    EXPECT_EQ(1, data->Match(text, text + 1)) << "the end bound holds";
    EXPECT_EQ(-1, data->Match(text + 2, text + 4)) << "anchored at the start";

    CompiledPattern broken("^[0-9");
    EXPECT_FALSE(broken.IsCompiled());
    EXPECT_EQ(-1, broken.Match(text, text + 4));
}

// An unknown data type does not keep the format from loading. It shows later, when the control
// refuses a value and has no type name.
TEST_P(FieldControlTest, ValidatesByDataTypeAndRefusesUnknownTypes) {
    addFlatFormat(82, "TYPES",
                  {InputControlRow{.id = 821, .dataType = 2}, InputControlRow{.id = 822, .dataType = 99}});
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "TYPES", true, repo.get()));
    ASSERT_NE(nullptr, format);
    InputFieldControl* numeric = format->GetFieldControl(0);
    EXPECT_EQ(1, numeric->ValidateValue("12", 2));
    EXPECT_EQ(0, numeric->ValidateValue("1a", 2));
    EXPECT_EQ(1, numeric->ValidateValue(nullptr, 0)) << "an empty number is valid";
    EXPECT_STREQ("Ascii_Numeric", numeric->GetDataTypeName());
    EXPECT_EQ(0, format->GetFieldControl(1)->ValidateValue("12", 2));
    EXPECT_EQ(nullptr, format->GetFieldControl(1)->GetDataTypeName());

    // Format 82 exists, so it is the null second argument that makes the load fail. Controls that
    // are not loaded still answer their getters, with null or 0.
    FlatInputControl flat;
    EXPECT_FALSE(flat.Load(82, nullptr));
    EXPECT_EQ(0, flat.GetDecomposition());
    EXPECT_EQ(nullptr, flat.GetDelimiter());
    InputFieldControl unloaded;
    int32_t length = -1;
    EXPECT_EQ(nullptr, unloaded.GetDataDelimiter(nullptr, length));
    EXPECT_EQ(0, length);
    EXPECT_FALSE(unloaded.Load(nullptr, repo.get()));
}

TEST_P(FieldControlTest, DateTimeFieldsValidateThroughTheirDecoratorWithTheCutOff) {
    addFlatFormat(83, "DATES", {InputControlRow{.id = 831, .dataType = 27, .baseData = 1, .yearCutoff = 50}});
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "DATES", true, repo.get()));
    ASSERT_NE(nullptr, format);
    InputFieldControl* control = format->GetFieldControl(0);
    std::string pattern;
    EXPECT_TRUE(GetDateTimePattern(27, -1, &pattern, control->GetDateTimeScope()));
    EXPECT_EQ("YYYYMNDDHHMMSS", pattern) << "the default pattern is cached by the load";
    // Fourteen digits read as 2026-12-14 12:00:00. The next value has month 13 and day 32, and the
    // one after it stops at the hour.
    EXPECT_EQ(1, control->ValidateValue("20261214120000", 14));
    EXPECT_EQ(0, control->ValidateValue("20261332120000", 14)) << "the calendar is checked";
    EXPECT_EQ(0, control->ValidateValue("2026121412", 10));
    EXPECT_EQ(0, control->ValidateValue(nullptr, 0)) << "an empty length-prefixed field has no data";

    // The decorator found at load is the registry's; once the registry is cleared it is found again.
    ZRFDataType* registered = nullptr;
    // Asks with the field's own key: type 27 over base type 1, attribute -1, in the control's
    // scope. The pointer comparison below depends on the same key being used.
    ASSERT_TRUE(GetDataTypeNoFlag(27, &registered, 1, -1, control->GetDateTimeScope()));
    EXPECT_EQ(registered, control->GetDataTypeObject());
    // From here on the test goes through the control again and leaves the pointer in registered
    // alone.
    ClearDateTimeDecorators();
    ZRFDataType* again = control->GetDataTypeObject();
    ASSERT_NE(nullptr, again);
    EXPECT_NE(nullptr, again->AsCustomDateTime());
    EXPECT_EQ(1, control->ValidateValue("20261214120000", 14));
    EXPECT_EQ(0, control->ValidateValue("20261332120000", 14));
}

}  // namespace
}  // namespace informat_test
