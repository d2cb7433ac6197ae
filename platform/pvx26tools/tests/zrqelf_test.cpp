/*
 * Checks the QELF record format in both directions, from single fields to whole files of records.
 * ZREncodeQELF appends a field and its separator to a stream; ZRDecodeQELF reads one field at a
 * cursor, moves the cursor behind it on success and leaves it in place on a refusal. ZRWriteQELF
 * cuts a long record into lines that end in a backslash, and ZRReadQELF joins them again in a
 * malloc buffer that the caller frees. Texts are judged in the default encoding, which
 * ScopedDefaultEncoding sets for a scope.
 */
#include <gtest/gtest.h>
#include <pvx26tools/zrqelf.h>
#include <pvx26tools/zrqelffault.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "scopedencoding.h"

namespace {

// The round trips run with each of these, because a field must hold none of the three unescaped,
// whichever one ends it.
const char* const kSeparators[] = {",", "!", "\n"};

// The separator may be null, and then nothing is written behind the field. A failed encode is
// recorded without ending the test, so the caller still gets whatever was written.
std::string Encoded(const char* text, const char* separator) {
    std::ostringstream os;
    EXPECT_EQ(ZREncodeQELF(os, text, separator), 1);
    return os.str();
}

// Decodes one plain text field from a record; nullopt for a null result.
std::optional<std::string> DecodeOne(char*& cursor, const char* separator) {
    // The text is copied at once, so a later decode cannot change a value the test still holds.
    // The cursor is passed by reference, which lets calls in a row read one field after another.
    char* value = ZRDecodeQELF(&cursor, separator);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// ---- text fields ----

TEST(ZRQELFText, EveryValueComesBackWithEverySeparator) {
    // The value is handed over as a C string, so none may hold a NUL. The encoding has to fit its
    // bytes: "\xE9" is a whole character in ISO-8859-1 but only the start of one in UTF-8.
    struct Case {
        std::string value;
        const char* encoding;
    };
    const std::vector<Case> cases = {
        {"", "ISO-8859-1"},
        {"a,b!c\\d", "ISO-8859-1"},
        {"\n", "ISO-8859-1"},
        {"\r\n", "ISO-8859-1"},
        {"\t", "ISO-8859-1"},
        {"\x01", "ISO-8859-1"},
        {"\x7F", "ISO-8859-1"},
        {"\xE9", "ISO-8859-1"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "UTF-8"},
        {"\xFF", "ISO-8859-1"},
        {std::string(120, 'n'), "ISO-8859-1"},
        {std::string(121, 'n'), "ISO-8859-1"},
        {std::string(16384, 'e'), "ISO-8859-1"},
        {"\\x41", "ISO-8859-1"},
        {"ends in \\", "ISO-8859-1"},
    };
    for (const Case& c : cases) {
        ScopedDefaultEncoding encoding(c.encoding);
        for (const char* separator : kSeparators) {
            SCOPED_TRACE(testing::Message()
                         << "value " << c.value.substr(0, 20) << " separator " << int(*separator));
            std::string record = Encoded(c.value.c_str(), separator);
            ASSERT_FALSE(record.empty());
            ASSERT_EQ(record.back(), *separator);
            const std::string field = record.substr(0, record.size() - 1);
            // A raw separator or line end inside the field would split the record in the wrong
            // place when it is read.
            EXPECT_EQ(field.find_first_of(",!\n\r"), std::string::npos) << field;
            // A field that ended in a backslash would, just before a newline, read as a line
            // continued on the next one. "ends in \" is therefore written as "ends in \x5C".
            EXPECT_TRUE(field.empty() || field.back() != '\\');
            char* cursor = record.data();
            EXPECT_EQ(DecodeOne(cursor, separator), c.value);
            EXPECT_EQ(DecodeOne(cursor, separator), std::nullopt);
            EXPECT_EQ(record, Encoded(c.value.c_str(), separator)) << "the record is never changed";
        }
    }
}

TEST(ZRQELFText, HighBytesAreCopiedAndTheBackslashEscaped) {
    EXPECT_EQ(Encoded("\xE9\xFF", ","), "\xE9\xFF,");
    // The backslash itself is escaped, so the four characters \x41 come back as they were and not
    // as the letter A.
    EXPECT_EQ(Encoded("\\x41", ","), "\\x5Cx41,");
    // The comma is escaped although no separator follows, so the field stays whole when another
    // one is added behind it.
    EXPECT_EQ(Encoded("a,b", ""), "a\\x2Cb");
    EXPECT_EQ(Encoded("a", nullptr), "a");
}

// What counts is where the cursor stands. On a separator there is a field, even one of no length;
// on the terminating NUL there is none. So ",x,,\n" gives four fields, three of them empty, and
// the fifth call gives null.
TEST(ZRQELFText, AnEmptyFieldIsNeverAMissingOne) {
    std::ostringstream os;
    ASSERT_EQ(ZREncodeQELF(os, "", ","), 1);
    ASSERT_EQ(ZREncodeQELF(os, "x", ","), 1);
    ASSERT_EQ(ZREncodeQELF(os, "", ","), 1);
    ASSERT_EQ(ZREncodeQELF(os, "", "\n"), 1);
    std::string record = os.str();
    EXPECT_EQ(record, ",x,,\n");
    char* cursor = record.data();
    EXPECT_EQ(DecodeOne(cursor, ","), "");
    EXPECT_EQ(DecodeOne(cursor, ","), "x");
    EXPECT_EQ(DecodeOne(cursor, ","), "");
    EXPECT_EQ(DecodeOne(cursor, "\n"), "");
    EXPECT_EQ(DecodeOne(cursor, ","), std::nullopt);
}

TEST(ZRQELFText, EncoderRefusesBadArguments) {
    std::ostringstream os;
    EXPECT_EQ(ZREncodeQELF(os, static_cast<const char*>(nullptr), ","), 0);
    EXPECT_EQ(ZREncodeQELF(os, "a", ";"), 0);
    EXPECT_EQ(ZREncodeQELF(os, "a", ",,"), 0);
    EXPECT_EQ(ZREncodeQELF(os, int32_t{5}, "|"), 0);
    const unsigned char bytes[] = {1, 2};
    EXPECT_EQ(ZREncodeQELF(os, bytes, -1, ","), 0);
    // A null pointer is refused because the count says 2; with a count of 0 the same pointer is
    // accepted as an empty field.
    EXPECT_EQ(ZREncodeQELF(os, static_cast<const unsigned char*>(nullptr), 2, ","), 0);
    // A refused call leaves not even a separator behind, so the record built so far stays usable.
    EXPECT_EQ(os.str(), "");
    os.setstate(std::ios::badbit);
    EXPECT_EQ(ZREncodeQELF(os, "a", ","), 0);
}

// ---- decoder leniency and refusals ----

TEST(ZRQELFDecode, PlainFormRefusesWhatTheEncoderCannotWrite) {
    // The cursor ends behind the separator. In "C:\x5Cdata,next" the parts take 2, 4, 4 and 1
    // characters, which gives 11, while the value is only the 7 characters of C:\data. A refused
    // field leaves the cursor at 0, and hex digits are read in either case.
    struct Case {
        std::string record;
        std::optional<std::string> value;
        size_t cursorAfter;  // from the start of the record
    };
    // The encoder writes every backslash as "\x5C": any other backslash is a damaged field.
    const std::vector<Case> cases = {
        {"C:\\x5Cdata,next", "C:\\data", 11},
        {"\\x4a\\x4A,", "JJ", 9},
        {"C:\\data\\q,next", std::nullopt, 0},
        {"\\x4,", std::nullopt, 0},
        {"\\xZZ,", std::nullopt, 0},
        {"\\q,", std::nullopt, 0},
        {"ab\\x2", std::nullopt, 0},
        {"ab\\x", std::nullopt, 0},
        {"ab\\x00cd,", std::nullopt, 0},
        {"tail\\", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        std::string record = c.record;
        char* cursor = record.data();
        EXPECT_EQ(DecodeOne(cursor, ","), c.value) << c.record;
        EXPECT_EQ(cursor - record.data(), static_cast<ptrdiff_t>(c.cursorAfter)) << c.record;
        // The bounded and the byte forms refuse the same fields.
        record = c.record;
        // Assigning to the string may move its storage, so the cursor is taken anew before each
        // form.
        cursor = record.data();
        char bounded[32] = "x";
        const bool boundedRead = ZRDecodeQELF(&cursor, ",", bounded, sizeof bounded) != nullptr;
        EXPECT_EQ(boundedRead, c.value.has_value()) << c.record;
        // Here the forms part: a zero byte cannot stand in a C string but is an ordinary value in
        // a byte field.
        if (c.record.find("\\x00") != std::string::npos) continue;
        record = c.record;
        cursor = record.data();
        unsigned char bytes[32];
        int count = -1;
        const bool bytesRead = ZRDecodeQELF(&cursor, ",", bytes, &count, false) != nullptr;
        EXPECT_EQ(bytesRead, c.value.has_value()) << c.record;
    }
}

TEST(ZRQELFDecode, TextsMustBeCharactersOfTheDefaultEncoding) {
    // The check applies to the bytes after the escapes are resolved, so "\xFF" is refused in UTF-8
    // whether it stands raw or escaped. "caf" and 0xC3 alone lacks the second byte of its
    // character, as 0x82 does in Shift_JIS; with 0xA9 or 0xA0 behind them they are whole.
    struct Case {
        const char* encoding;
        std::string field;
        bool read;
    };
    const Case cases[] = {
        {"UTF-8", "G\\xFF\\xFE", false},
        {"UTF-8", "G\xFF\xFE", false},
        {"UTF-8", "caf\xC3", false},
        {"UTF-8", "caf\xC3\xA9", true},
        {"UTF-8", "caf\\xC3\\xA9", true},
        {"UTF-8", "plain ascii", true},
        {"ISO-8859-1", "G\xFF\xFE", true},
        {"Shift_JIS", "\x82", false},
        {"Shift_JIS", "\x82\xA0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + c.field);
        ScopedDefaultEncoding encoding(c.encoding);
        std::string record = c.field + ",next";
        char* cursor = record.data();
        EXPECT_EQ(DecodeOne(cursor, ",").has_value(), c.read);
        record = c.field + ",next";
        cursor = record.data();
        char bounded[64];
        EXPECT_EQ(ZRDecodeQELF(&cursor, ",", bounded, sizeof bounded) != nullptr, c.read);
        // Byte fields carry any byte.
        record = c.field + ",next";
        cursor = record.data();
        unsigned char bytes[64];
        int count = 0;
        EXPECT_NE(ZRDecodeQELF(&cursor, ",", bytes, &count, false), nullptr);
    }
}

TEST(ZRQELFDecode, IntegerFormReadsExactly32BitDecimals) {
    struct Case {
        const char* record;
        std::optional<int> value;
    };
    // Leading zeros are fine, while blanks, a lone sign or trailing letters are not. The limits
    // are exact: 2147483647 is read and 2147483648 is refused, not wrapped. The newline ends a
    // field although the call names a comma as separator.
    const Case cases[] = {
        {"12,", 12},          {"-2147483648,", INT32_MIN},   {"2147483647\n", INT32_MAX},
        {"007,", 7},          {"2147483648,", std::nullopt}, {"-2147483649,", std::nullopt},
        {",", std::nullopt},  {"1a,", std::nullopt},         {" 1,", std::nullopt},
        {"+,", std::nullopt}, {"-,", std::nullopt},          {"99999999999999999999,", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string record = c.record;
        char* cursor = record.data();
        // A value that no case yields, so the check after a refusal shows that the output was not
        // written.
        int value = -77;
        int* result = ZRDecodeQELF(&cursor, ",", &value);
        if (c.value) {
            ASSERT_EQ(result, &value) << c.record;
            EXPECT_EQ(value, *c.value);
            EXPECT_EQ(*cursor, '\0');
        } else {
            EXPECT_EQ(result, nullptr) << c.record;
            EXPECT_EQ(value, -77);
            EXPECT_EQ(cursor, record.data());
        }
    }
    std::ostringstream os;
    ASSERT_EQ(ZREncodeQELF(os, int32_t{-42}, "\n"), 1);
    EXPECT_EQ(os.str(), "-42\n");
}

TEST(ZRQELFDecode, EveryFormGivesNullAtTheEndAndOnBadArguments) {
    std::string record = "x";
    // Stands on the terminating NUL, behind the only character, where no form has a field left to
    // read.
    char* cursor = record.data() + 1;
    int number = 0;
    ZRDate date{};
    unsigned char bytes[4];
    int count = -1;
    char bounded[8] = "Owner";
    EXPECT_EQ(ZRDecodeQELF(&cursor, ","), nullptr);
    EXPECT_EQ(ZRDecodeQELF(&cursor, ",", &number), nullptr);
    EXPECT_EQ(ZRDecodeQELF(&cursor, ",", &date), nullptr);
    EXPECT_EQ(ZRDecodeQELF(&cursor, ",", bytes, &count, false), nullptr);
    EXPECT_EQ(ZRDecodeQELF(&cursor, ",", bytes, &count, true), nullptr);
    EXPECT_EQ(ZRDecodeQELF(&cursor, ",", bounded, sizeof bounded), nullptr);
    // The bounded form empties its buffer on a null result, so an old text cannot pass for the
    // field. The count of the byte form, in contrast, keeps its old value.
    EXPECT_STREQ(bounded, "");
    EXPECT_EQ(count, -1);

    // Back to the start, so that the nulls below come from the bad arguments and not from the end
    // of the record.
    cursor = record.data();
    char* noRecord = nullptr;
    EXPECT_EQ(ZRDecodeQELF(nullptr, ","), nullptr);
    EXPECT_EQ(ZRDecodeQELF(&noRecord, ","), nullptr);
    EXPECT_EQ(ZRDecodeQELF(&cursor, nullptr), nullptr);
    EXPECT_EQ(ZRDecodeQELF(&cursor, ";"), nullptr);
    EXPECT_EQ(ZRDecodeQELF(&cursor, ",", static_cast<char*>(nullptr), 8), nullptr);
    EXPECT_EQ(ZRDecodeQELF(&cursor, ",", bounded, 0), nullptr);
    EXPECT_EQ(ZRDecodeQELF(&cursor, ",", static_cast<int*>(nullptr)), nullptr);
    EXPECT_EQ(ZRDecodeQELF(&cursor, ",", bytes, -1, &count, false), nullptr);
    EXPECT_EQ(ZRDecodeQELF(&cursor, ",", bytes, 4, nullptr, false), nullptr);
    EXPECT_EQ(cursor, record.data());
}

// ---- dates ----

// Reads a decoded date text by columns as the rules import does: the leading number decides whether a
// century stands before the two-digit year; then two digits per part, each behind one separator.
struct Columns {
    int century, year, month, day, hour, minute, second, hundredths;
};
// With "2005-03-07 09:08:06.000" atoi stops at the dash and gives 2005: the century is 20, and
// skipping two characters leaves "05-03-07 ...", whose parts start at columns 0, 3, 6 and so on.
// "99-01-01 ..." gives 99, so nothing is skipped and the century is taken as 19. Nothing checks
// the length, so the text must have its full form.
Columns ReadColumns(const char* text) {
    const int lead = std::atoi(text);
    Columns c{};
    const char* p = text;
    // "0100-01-01" gives exactly 100 and must take this branch, since its century is written out.
    if (lead >= 100) {
        c.century = lead / 100;
        p += 2;
    } else {
        c.century = 19;
    }
    auto two = [&](int column) { return (p[column] - '0') * 10 + (p[column + 1] - '0'); };
    c.year = two(0);
    c.month = two(3);
    c.day = two(6);
    c.hour = two(9);
    c.minute = two(12);
    c.second = two(15);
    // Takes the first two of the three digits, so milliseconds are cut and not rounded: 999 gives
    // 99 and 125 gives 12.
    c.hundredths = two(18);
    return c;
}

// Ranges are not checked here, so a test can hand the encoder a month of 100. The struct starts
// zeroed, which the byte-wise comparisons of pad and reserved rely on.
ZRDate MakeDate(int century, int year, int month, int day, int hour, int minute, int second, int ms) {
    ZRDate d{};
    d.century = static_cast<uint8_t>(century);
    d.year = static_cast<uint8_t>(year);
    d.month = static_cast<uint8_t>(month);
    d.day = static_cast<uint8_t>(day);
    d.hour = static_cast<uint8_t>(hour);
    d.minute = static_cast<uint8_t>(minute);
    d.second = static_cast<uint8_t>(second);
    d.milliseconds = static_cast<uint16_t>(ms);
    return d;
}

TEST(ZRQELFDate, WrittenFormMeetsTheDateFormAndTheColumnReader) {
    struct Case {
        ZRDate date;
        const char* text;
        int columnCentury, columnYear, hundredths;
    };
    const Case cases[] = {
        {MakeDate(20, 5, 3, 7, 9, 8, 6, 0), "2005-03-07 09:08:06.000", 20, 5, 0},
        {MakeDate(19, 99, 12, 31, 23, 59, 59, 999), "1999-12-31 23:59:59.999", 19, 99, 99},
        {MakeDate(0, 99, 1, 1, 0, 0, 0, 120), "99-01-01 00:00:00.120", 19, 99, 12},
        {MakeDate(0, 0, 0, 0, 0, 0, 0, 0), "00-00-00 00:00:00.000", 19, 0, 0},
        {MakeDate(1, 0, 1, 1, 0, 0, 0, 0), "0100-01-01 00:00:00.000", 1, 0, 0},
        {MakeDate(20, 24, 2, 29, 12, 0, 0, 125), "2024-02-29 12:00:00.125", 20, 24, 12},
    };
    for (const Case& c : cases) {
        for (const char* separator : kSeparators) {
            SCOPED_TRACE(c.text);
            std::ostringstream os;
            ZRDate input = c.date;
            // Junk in the unused bytes must not reach the text, nor turn the date into a refused
            // one.
            input.pad = 0xAA;
            std::memset(input.reserved, 0xBB, sizeof input.reserved);
            ASSERT_EQ(ZREncodeQELF(os, input, separator), 1);
            EXPECT_EQ(os.str(), std::string(c.text) + separator);

            std::string record = os.str();
            char* cursor = record.data();
            ZRDate back;
            // Filled with junk first, so the comparison below fails if the decoder leaves a byte
            // of the struct unwritten.
            std::memset(&back, 0xCC, sizeof back);
            ASSERT_EQ(ZRDecodeQELF(&cursor, separator, &back), &back);
            EXPECT_EQ(std::memcmp(&back, &c.date, sizeof back), 0) << "pad and reserved bytes read back 0";

            // The same record is read a second time, now as plain text, to show that one written
            // form serves both readers.
            cursor = record.data();
            const char* text = ZRDecodeQELF(&cursor, separator);
            ASSERT_NE(text, nullptr);
            const Columns columns = ReadColumns(text);
            EXPECT_EQ(columns.century, c.columnCentury);
            EXPECT_EQ(columns.year, c.columnYear);
            EXPECT_EQ(columns.month, c.date.month);
            EXPECT_EQ(columns.day, c.date.day);
            EXPECT_EQ(columns.hour, c.date.hour);
            EXPECT_EQ(columns.minute, c.date.minute);
            EXPECT_EQ(columns.second, c.date.second);
            EXPECT_EQ(columns.hundredths, c.hundredths);
        }
    }
}

TEST(ZRQELFDate, OutOfRangePartsAndOtherShapesAreRefused) {
    for (int part = 0; part < 8; ++part) {
        int values[8] = {20, 5, 3, 7, 9, 8, 6, 0};
        // One part at a time gets the first value too wide for its column: 100 for two digits,
        // 1000 for the three digits of the milliseconds. The other parts stay valid, so a refusal
        // points to this part.
        values[part] = part == 7 ? 1000 : 100;
        std::ostringstream os;
        EXPECT_EQ(ZREncodeQELF(os,
                               MakeDate(values[0], values[1], values[2], values[3], values[4], values[5],
                                        values[6], values[7]),
                               ","),
                  0)
            << part;
        EXPECT_EQ(os.str(), "");
    }
    const char* shapes[] = {"Ownerxyz,",
                            "2005-3-7 09:08:06.000,",
                            "2005-03-07 09:08:06,",
                            "2005-03-07T09:08:06.000,",
                            "2005-03-07 09:08:06.0000,",
                            "205-03-07 09:08:06.000,",
                            ",",
                            "x5-03-07 09:08:06.000,"};
    for (const char* shape : shapes) {
        std::string record = shape;
        char* cursor = record.data();
        // Filled with known parts, so that a shape refused halfway through would show as a date
        // partly overwritten.
        ZRDate date = MakeDate(1, 2, 3, 4, 5, 6, 7, 8);
        const ZRDate before = date;
        EXPECT_EQ(ZRDecodeQELF(&cursor, ",", &date), nullptr) << shape;
        EXPECT_EQ(cursor, record.data());
        EXPECT_EQ(std::memcmp(&date, &before, sizeof date), 0);
    }
}

// ---- byte fields ----

TEST(ZRQELFBytes, AllByteValuesTravelAsPrintableASCII) {
    unsigned char all[256];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    for (const char* separator : kSeparators) {
        std::ostringstream os;
        ASSERT_EQ(ZREncodeQELF(os, all, 256, separator), 1);
        std::string record = os.str();
        // The loop stops before the last character, which is the separator itself.
        for (size_t i = 0; i + 1 < record.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(record[i]);
            ASSERT_TRUE(c >= 0x20 && c < 0x7F && c != ',' && c != '!') << i;
        }
        char* cursor = record.data();
        unsigned char back[256];
        int count = 0;
        ASSERT_EQ(ZRDecodeQELF(&cursor, separator, back, &count, false), back);
        EXPECT_EQ(count, 256);
        EXPECT_EQ(std::memcmp(back, all, 256), 0);
        EXPECT_EQ(ZRDecodeQELF(&cursor, separator, back, &count, false), nullptr);
    }
}

TEST(ZRQELFBytes, EmptyOversizedAndPre52Fields) {
    {
        std::ostringstream os;
        ASSERT_EQ(ZREncodeQELF(os, static_cast<const unsigned char*>(nullptr), 0, ","), 1);
        std::string record = os.str();
        EXPECT_EQ(record, ",");
        char* cursor = record.data();
        unsigned char buffer[4];
        int count = -1;
        // The result says that a field was there and the count says how long it was, so a field of
        // no bytes gives a pointer and 0.
        ASSERT_NE(ZRDecodeQELF(&cursor, ",", buffer, &count, false), nullptr);
        EXPECT_EQ(count, 0);
    }
    {
        unsigned char value[129];
        std::memset(value, 0x80, sizeof value);
        std::ostringstream os;
        ASSERT_EQ(ZREncodeQELF(os, value, 129, ","), 1);
        std::string record = os.str();
        char* cursor = record.data();
        // Heap-allocated to its exact size, so a write past it is caught.
        std::vector<unsigned char> buffer(128, 0x11);
        int count = -1;
        // A byte field that does not fit is refused whole, not cut as bounded text is: 129 bytes
        // against 128 leave the buffer, the count and the cursor as they were.
        EXPECT_EQ(ZRDecodeQELF(&cursor, ",", buffer.data(), 128, &count, false), nullptr);
        EXPECT_EQ(cursor, record.data());
        EXPECT_EQ(count, -1);
        EXPECT_EQ(buffer, std::vector<unsigned char>(128, 0x11));
    }
    {
        // With the last argument true the field is read as pairs of hex digits, in either case:
        // 0A, 0b and 4C give three bytes.
        std::string record = "0A0b4C,";
        char* cursor = record.data();
        unsigned char buffer[8];
        int count = 0;
        ASSERT_EQ(ZRDecodeQELF(&cursor, ",", buffer, &count, true), buffer);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(buffer[0], 0x0A);
        EXPECT_EQ(buffer[1], 0x0B);
        EXPECT_EQ(buffer[2], 0x4C);
        EXPECT_EQ(*cursor, '\0');
    }
    // An odd number of digits and a letter that is no hex digit. The cursor stays in place on the
    // refusal, so a caller can try the same field again in another form.
    for (const char* bad : {"0A0,", "0G,"}) {
        std::string record = bad;
        char* cursor = record.data();
        unsigned char buffer[8];
        int count = 0;
        EXPECT_EQ(ZRDecodeQELF(&cursor, ",", buffer, &count, true), nullptr) << bad;
        EXPECT_EQ(cursor, record.data());
        // The text form at the same place is the fallback.
        EXPECT_EQ(DecodeOne(cursor, ","), std::string(bad, std::strlen(bad) - 1));
    }
    {
        std::string record = "0A0B,";
        char* cursor = record.data();
        // No size is passed, yet two bytes are refused: this form takes the limit from the array's
        // type, so it needs a real array and not a pointer.
        unsigned char buffer[1];
        int count = 0;
        EXPECT_EQ(ZRDecodeQELF(&cursor, ",", buffer, &count, true), nullptr) << "two bytes do not fit one";
    }
}

// ---- bounded text ----

TEST(ZRQELFBounded, CutsToTheBufferAtACharacterBoundary) {
    struct Case {
        const char* encoding;
        std::string value;
        int size;
        std::string expected;
    };
    const std::string threeByte = "\xE6\x97\xA5";
    // 63 single bytes, then a character whose bytes are 64 to 66.
    const std::string straddling = std::string(63, 'p') + threeByte + "tail";
    // The size includes the terminating NUL. A size of 65 leaves 64 bytes: after 63 letters the
    // three-byte character would need 66, so it is dropped whole and the text ends at 63. With 62
    // letters and a size of 66 the same character fits exactly, as 62 + 3 + 1 is 66. A size of 1
    // holds only the NUL.
    const std::vector<Case> cases = {
        {"ISO-8859-1", std::string(70, 'p'), 65, std::string(64, 'p')},
        {"ISO-8859-1", "Ownerxyz", 8, "Ownerxy"},
        {"UTF-8", straddling, 65, std::string(63, 'p')},
        {"UTF-8", std::string(62, 'p') + threeByte, 66, std::string(62, 'p') + threeByte},
        {"ISO-8859-1", std::string(120, 'n'), 121, std::string(120, 'n')},
        {"ISO-8859-1", "a,b", 1, ""},
    };
    for (const Case& c : cases) {
        ScopedDefaultEncoding encoding(c.encoding);
        std::string record = Encoded(c.value.c_str(), ",") + "next,";
        char* cursor = record.data();
        // Allocated to the exact size, so a memory checker sees a terminator written one byte too
        // far.
        std::vector<char> buffer(static_cast<size_t>(c.size), 'z');
        EXPECT_EQ(ZRDecodeQELF(&cursor, ",", buffer.data(), c.size), buffer.data());
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.value.substr(0, 10);
        EXPECT_EQ(DecodeOne(cursor, ","), "next") << "the cursor moved behind the whole field";
    }
}

TEST(ZRQELFBounded, RefusesANulAndEmptiesTheBuffer) {
    std::string record = "ab\\x00cd,";
    char* cursor = record.data();
    // Filled beforehand: neither this old text nor the "ab" read before the NUL may remain after
    // the refusal.
    char buffer[8] = "Owner";
    EXPECT_EQ(ZRDecodeQELF(&cursor, ",", buffer, sizeof buffer), nullptr);
    EXPECT_EQ(cursor, record.data());
    EXPECT_STREQ(buffer, "");
}

// ---- logical records ----

// Writes a record at a width and returns the file text.
std::string Written(const std::string& record, int width, int expectedResult = 1) {
    // The record goes in as a std::string, so a NUL inside it reaches the writer instead of ending
    // the input.
    std::stringstream in;
    in << record;
    std::ostringstream out;
    EXPECT_EQ(ZRWriteQELF(in, out, width), expectedResult);
    return out.str();
}

// Reads every record of a file text; a null result ends the list.
std::vector<std::string> ReadAll(const std::string& text, std::istream** stateOut = nullptr) {
    // Static, so that the pointer given through stateOut is still valid after the return. The next
    // call reuses the stream, so its state has to be looked at before that; clear is needed
    // because the last run left it at its end.
    static std::istringstream in;
    in.clear();
    in.str(text);
    std::vector<std::string> records;
    char* buffer = nullptr;
    int size = 0;
    while (char* record = ZRReadQELF(in, &buffer, &size, "\n")) {
        EXPECT_EQ(std::strlen(record) + 1 <= static_cast<size_t>(size), true);
        records.emplace_back(record);
    }
    // The reader allocates or grows one buffer for all the records and leaves it to the caller,
    // also after a null result.
    std::free(buffer);
    if (stateOut) *stateOut = &in;
    return records;
}

// Records as the rules writers build them.
std::vector<std::string> RulesRecords() {
    std::vector<std::string> records;
    auto build = [&](auto fill) {
        std::ostringstream os;
        fill(os);
        records.push_back(os.str());
    };
    build([](std::ostream& os) { ZREncodeQELF(os, "R", "\n"); });
    build([](std::ostream& os) {
        // The record number goes in without the encoder, which works because digits need no
        // escaping.
        os << "10001,";
        ZREncodeQELF(os, "5.6", "\n");
    });
    build([](std::ostream& os) {
        os << "10000,";
        ZREncodeQELF(os, "ISO-8859-1", "\n");
    });
    build([](std::ostream& os) {
        os << "10007,";
        for (const char* f : {"G1", "M1", "", "S,1", ""}) ZREncodeQELF(os, f, ",");
        ZREncodeQELF(os, MakeDate(20, 5, 3, 7, 9, 8, 6, 0), ",");
        ZREncodeQELF(os, MakeDate(0, 0, 0, 0, 0, 0, 0, 0), ",");
        os << 1 << "\n";
    });
    build([](std::ostream& os) {
        os << "10011,";
        for (const char* f : {"G1", "M1", "R1"}) ZREncodeQELF(os, f, ",");
        std::string expression;
        // Built past the length and then cut to exactly 16384 characters. Each repeat holds a
        // backslash, which is written as the four characters \x5C, so at small widths the line
        // cuts fall inside escapes and the reader must join lines before a field is decoded.
        for (int i = 0; expression.size() < 16384; ++i) expression += "Amount INT> 10 & Name = \"a\\b\" | ";
        expression.resize(16384);
        ZREncodeQELF(os, expression.c_str(), ",");
        ZREncodeQELF(os, MakeDate(19, 99, 12, 31, 23, 59, 59, 999), ",");
        ZREncodeQELF(os, MakeDate(20, 24, 2, 29, 0, 0, 0, 1), "\n");
    });
    build([](std::ostream& os) {
        os << "10012,";
        for (const char* f : {"G1", "M1", "", "S1", "user", "Write"}) ZREncodeQELF(os, f, ",");
        ZREncodeQELF(os, "1", "\n");
    });
    build([](std::ostream& os) {
        os << "10010,";
        for (const char* f : {"G", "M", "R", "P", "N"}) ZREncodeQELF(os, f, ",");
        ZREncodeQELF(os, "", "\n");
    });
    return records;
}

TEST(ZRQELFRecords, RulesRecordsComeBackWholeAtEveryWidth) {
    const std::vector<std::string> records = RulesRecords();
    for (int width : {0, 1, 2, 3, 7, 80}) {
        std::string file;
        for (const std::string& record : records) file += Written(record, width);
        // Widths 0 and 1 leave each record on one line, as there is no room for a character and
        // the backslash behind it. From 2 on the width counts that backslash too.
        if (width >= 2) {
            std::istringstream lines(file);
            for (std::string line; std::getline(lines, line);)
                ASSERT_LE(line.size(), static_cast<size_t>(width));
        }
        EXPECT_EQ(ReadAll(file), records) << "width " << width;
    }
    // Every field of the subscription record decodes as written.
    std::string subscription = records[3];
    // Index 3 is the 10007 record, so a record added before it in RulesRecords would break these
    // checks.
    char* cursor = subscription.data();
    EXPECT_EQ(DecodeOne(cursor, ","), "10007");
    for (const char* f : {"G1", "M1", "", "S,1", ""}) EXPECT_EQ(DecodeOne(cursor, ","), f);
    ZRDate effective, expiry;
    ASSERT_NE(ZRDecodeQELF(&cursor, ",", &effective), nullptr);
    ASSERT_NE(ZRDecodeQELF(&cursor, ",", &expiry), nullptr);
    EXPECT_EQ(effective.year, 5);
    EXPECT_EQ(expiry.century, 0);
    int active = 0;
    // The last field is "1" with a newline behind it; the newline ends it although the call names
    // a comma.
    ASSERT_NE(ZRDecodeQELF(&cursor, ",", &active), nullptr);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(DecodeOne(cursor, ","), std::nullopt);
}

TEST(ZRQELFRecords, WriterCutsAtTheWidthOnCharacterBoundaries) {
    struct Case {
        const char* encoding;
        std::string record;
        int width;
        std::string written;
        int result;
    };
    const std::string e = "\xC3\xA9";  // two bytes in UTF-8
    // A line that is cut gives its last byte to the backslash: at width 8 nine letters become
    // "abcdefg\" and "hi", while eight fit uncut. A character is never split, even when it is
    // longer than the width. A newline inside the record or a NUL is refused before anything is
    // written, and a line starting with # is not cut. A record ending in a backslash would
    // otherwise read as continued, and a carriage return there would be taken for part of the line
    // end.
    const std::vector<Case> cases = {
        {"ISO-8859-1", "abcdefgh", 8, "abcdefgh\n", 1},
        {"ISO-8859-1", "abcdefghi\n", 8, "abcdefg\\\nhi\n", 1},
        {"ISO-8859-1", "abcde", 2, "a\\\nb\\\nc\\\nde\n", 1},
        // The character at bytes 4-5 would end the first line at w: it moves whole.
        {"UTF-8", "abcd" + e + "fghijklmno", 6, "abcd\\\n" + e + "fgh\\\nijklm\\\nno\n", 1},
        {"UTF-8",
         "a\xE6\x97\xA5"
         "b",
         2, "a\\\n\xE6\x97\xA5\\\nb\n", 1},
        {"ISO-8859-1", "", 8, "", 1},
        {"ISO-8859-1", "\n", 8, "", 1},
        {"ISO-8859-1", "10002,A\nB\n", 8, "", 0},
        {"ISO-8859-1", std::string("10002,A\0B", 9), 80, "", 0},
        {"ISO-8859-1", "# header longer than the width", 8, "# header longer than the width\n", 1},
        {"ISO-8859-1", "abcdefghij", 0, "abcdefghij\n", 1},
        {"ISO-8859-1", "abcdefghij", 1, "abcdefghij\n", 1},
        // A record ending in a backslash or a carriage return is closed by an empty continued line.
        {"ISO-8859-1", "ab\\", 8, "ab\\\\\n\n", 1},
        {"ISO-8859-1", "abcdefg\\", 8, "abcdefg\\\n\\\\\n\n", 1},
        {"ISO-8859-1", "ab\r", 8, "ab\r\\\n\n", 1},
    };
    for (const Case& c : cases) {
        ScopedDefaultEncoding encoding(c.encoding);
        EXPECT_EQ(Written(c.record, c.width, c.result), c.written) << c.record;
        if (c.result == 1 && !c.written.empty()) {
            // The writer adds a missing last newline, so the record read back has one even where
            // the input had none.
            std::string expected = c.record;
            if (expected.back() != '\n') expected += '\n';
            EXPECT_EQ(ReadAll(c.written), std::vector<std::string>{expected}) << c.record;
        }
    }
}

TEST(ZRQELFRecords, WriterReportsAFailedStream) {
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    EXPECT_EQ(ZRWriteQELF("10002,G1\n", out, 80), 0);
    // A stream whose buffer refuses every byte, as a full disk does.
    struct Full : std::streambuf {
        // No buffer is set, so each byte goes through here, and the end-of-file value tells the
        // stream that it was not taken.
        int overflow(int) override { return traits_type::eof(); }
    } full;
    std::ostream disk(&full);
    EXPECT_EQ(ZRWriteQELF("10002,G1\n", disk, 4), 0);
}

TEST(ZRQELFRecords, ReaderJoinsContinuedLinesAndKeepsHeadersApart) {
    struct Case {
        std::string input;
        std::vector<std::string> records;
    };
    // A carriage return is dropped only right before a newline; elsewhere it is data. A # marks a
    // header only where a record begins, so "#def" behind a continued line is joined to it. A
    // backslash at the end of a header is text, so the next line is a record of its own.
    const std::vector<Case> cases = {
        {"abc\\\ndef\n", {"abcdef\n"}},
        {"abc\\\r\ndef\r\n", {"abcdef\n"}},
        {"abc\\\n#def\n", {"abc#def\n"}},
        {"# header C:\\dir\\\nR\n", {"# header C:\\dir\\\n", "R\n"}},
        {"\n", {"\n"}},
        {"", {}},
        {"a\rb\n", {"a\rb\n"}},
        // A header line is whole without its line end: a cut copy loses no record with it.
        {"R\n# end", {"R\n", "# end\n"}},
        {"R\n#", {"R\n", "#\n"}},
        {"R\n# C:\\dir\\", {"R\n", "# C:\\dir\\\n"}},
    };
    for (const Case& c : cases) {
        std::istream* in = nullptr;
        EXPECT_EQ(ReadAll(c.input, &in), c.records) << c.input;
        EXPECT_TRUE(in->eof()) << c.input;
    }
}

// A refused record is a failure, never the end of the input: the callers tell them apart by the
// end-of-file state. The refusal says why and on which line of the record, and what was read of the
// record stays in the buffer, so a reader can name it.
TEST(ZRQELFRecords, ARefusalSaysWhyAndWhere) {
    using Fault = ZRQELFReadFault;
    // The limit counts the bytes of the joined record without its line end: this text and a
    // newline are accepted, and one byte more is refused.
    const std::string limit(kZRQELFMaxRecord, 'x');
    // Two of these and one more byte pass the limit only when joined, so the length has to be
    // checked over the whole record and not line by line.
    const std::string half(kZRQELFMaxRecord / 2, 'x');
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> before;  // the records read before the refusal
        Fault fault;
        int line;             // of the refused record
        std::string left;     // its start as the buffer holds it
    };
    // The line is counted from 1 within the refused record, not within the input: after "R", a NUL
    // on the second line of the next record gives 2. Inputs with a NUL carry their length, since a
    // plain literal would end at it. The joined start holds no backslash: "10002,G\" and "H" leave
    // "10002,GH".
    const std::vector<Case> cases = {
        {"a record at the limit", limit + "\n", {limit + "\n"}, Fault::None, 0, ""},
        {"one byte over", limit + "x\n", {}, Fault::TooLong, 1, "xxxx"},
        {"over when joined", half + "\\\n" + half + "x\n", {}, Fault::TooLong, 2, "xxxx"},
        {"over without a line end", std::string(kZRQELFMaxRecord + 100, 'x'), {}, Fault::TooLong, 1, "xxxx"},
        {"a NUL byte", std::string("R\n10002,\0G\n", 11), {"R\n"}, Fault::Nul, 1, "10002,"},
        {"a NUL byte on a continued line", std::string("R\n10002,G\\\nH\0\n", 14), {"R\n"}, Fault::Nul, 2, "10002,GH"},
        {"only a NUL byte", std::string("\0", 1), {}, Fault::Nul, 1, ""},
        {"a last line without its line end", "R\n10002,G1", {"R\n"}, Fault::NoLineEnd, 1, "10002,G1"},
        {"a record at the limit without its line end", limit, {}, Fault::NoLineEnd, 1, "xxxx"},
        {"a continued last line without its line end", "R\n10002,G\\\n1", {"R\n"}, Fault::NoLineEnd, 2, "10002,G1"},
        {"a continued line without its line end that begins with #", "R\n10002,G\\\n#1", {"R\n"}, Fault::NoLineEnd, 2, "10002,G#1"},
        {"a blank last line without its line end", "R\n ", {"R\n"}, Fault::NoLineEnd, 1, " "},
        {"continued past the end", "R\n10002,G\\\n", {"R\n"}, Fault::ContinuedPastEnd, 1, "10002,G"},
        {"continued past the end on its last byte", "R\n10002,G\\\nH\\", {"R\n"}, Fault::ContinuedPastEnd, 2, "10002,GH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.input);
        char* buffer = nullptr;
        int size = 0;
        std::vector<std::string> read;
        ZRQELFReadRefusal refusal;
        while (char* record = ZRReadQELF(in, &buffer, &size, "\n", &refusal)) read.emplace_back(record);
        EXPECT_EQ(read, c.before);
        EXPECT_EQ(refusal.fault, c.fault);
        EXPECT_EQ(refusal.line, c.line);
        if (c.fault == Fault::None) {
            EXPECT_TRUE(in.eof());
        } else {
            EXPECT_TRUE(in.fail());
            // This holds also where the input simply ran out, as with a missing line end, so a cut
            // file cannot pass for a complete one.
            EXPECT_FALSE(in.eof());
            if (!c.left.empty()) {
                ASSERT_NE(buffer, nullptr);
                // Only the start is compared, because the table gives just a few characters of the
                // very long records.
                EXPECT_EQ(std::string(buffer).substr(0, c.left.size()), c.left);
            }
            EXPECT_FALSE(ZRQELFReadFaultText(c.fault).empty());
        }
        std::free(buffer);
    }
    EXPECT_TRUE(ZRQELFReadFaultText(Fault::None).empty());
}

TEST(ZRQELFRecords, AReaderRefusesARecordContinuedPastTheEnd) {
    struct Case {
        std::string input;
        std::vector<std::string> before;  // the records read before the refusal
    };
    const std::vector<Case> cases = {
        {"abc\\", {}},
        {"abc\\\n", {}},
        {"abc\\\r\n", {}},
        {"R\n10009,G,T,,S,q,1,NAME,1,vvvv\\\nvvvv\\\n", {"R\n"}},
        {"R\n10009,G,T,,S,q,1,NAME,1,vvvv\\\nvvvv\\", {"R\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        std::istringstream in(c.input);
        char* buffer = nullptr;
        int size = 0;
        std::vector<std::string> read;
        while (char* record = ZRReadQELF(in, &buffer, &size, "\n")) read.push_back(record);
        // The records were copied into strings in the loop, so the buffer can go before they are
        // compared.
        std::free(buffer);
        EXPECT_EQ(read, c.before);
        // A failure, not the end: the callers tell them apart by the end-of-file state.
        EXPECT_TRUE(in.fail());
        EXPECT_FALSE(in.eof());
    }
    // A header line ending in "\" stays a whole record of its own, also at the end.
    std::istringstream header("R\n# C:\\dir\\\n");
    char* buffer = nullptr;
    int size = 0;
    int records = 0;
    while (ZRReadQELF(header, &buffer, &size, "\n") != nullptr) ++records;
    std::free(buffer);
    // The record "R" and the header; had the header been taken as continued, the second call would
    // have been a refusal.
    EXPECT_EQ(records, 2);
    EXPECT_TRUE(header.eof());
}

TEST(ZRQELFRecords, ReaderGrowsTheCallersBuffer) {
    const std::string line = std::string(300, 'a') + "\n";
    {
        std::istringstream in(line);
        char* buffer = nullptr;
        int size = 0;
        ASSERT_NE(ZRReadQELF(in, &buffer, &size, "\n"), nullptr);
        // 300 letters, the newline and the terminating NUL.
        EXPECT_GE(size, 302);
        EXPECT_EQ(std::string(buffer), line);
        std::free(buffer);
    }
    {
        std::istringstream in(line + "b\n");
        int size = 128;
        // From malloc and not from new or the stack, because the reader resizes the caller's
        // buffer and hands back a pointer for std::free.
        char* buffer = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
        char* first = ZRReadQELF(in, &buffer, &size, "\n");
        // The buffer had to grow for this line, and the result must be the caller's updated
        // pointer, not the old block.
        ASSERT_EQ(first, buffer);
        EXPECT_GE(size, 302);
        EXPECT_EQ(std::string(ZRReadQELF(in, &buffer, &size, "\n")), "b\n");
        std::free(buffer);
    }
    std::istringstream in("a\n");
    char* buffer = nullptr;
    int size = 0;
    EXPECT_EQ(ZRReadQELF(in, nullptr, &size, "\n"), nullptr);
    EXPECT_TRUE(in.fail());
    // Without this the next call could fail because of the stream's state and not because of its
    // own bad argument.
    in.clear();
    EXPECT_EQ(ZRReadQELF(in, &buffer, nullptr, "\n"), nullptr);
    in.clear();
    EXPECT_EQ(ZRReadQELF(in, &buffer, &size, "\r\n"), nullptr);
    in.clear();
    size = -1;
    EXPECT_EQ(ZRReadQELF(in, &buffer, &size, "\n"), nullptr);
    // The refused calls allocated nothing, so there is nothing to free.
    EXPECT_EQ(buffer, nullptr);
}

// A newline that ends a field also ends the record, so "G1\n" is followed by null and not by one
// more empty field. A comma promises another field: in "10010,G,M,R,P,N,\n" the newline closes an
// empty seventh one. A record that is only a newline holds one empty field.
TEST(ZRQELFRecords, DecodingARecordReadsAnEmptyLastField) {
    {
        std::string record = "10002,G1\n";
        char* cursor = record.data();
        EXPECT_EQ(DecodeOne(cursor, ","), "10002");
        EXPECT_EQ(DecodeOne(cursor, ","), "G1");
        EXPECT_EQ(DecodeOne(cursor, ","), std::nullopt);
        // Six characters, "10002,", lie before the second field, which is now read with the
        // newline as separator.
        cursor = record.data() + 6;
        EXPECT_EQ(DecodeOne(cursor, "\n"), "G1");
        EXPECT_EQ(DecodeOne(cursor, "\n"), std::nullopt);
    }
    {
        std::string record = "10010,G,M,R,P,N,\n";
        char* cursor = record.data();
        for (const char* f : {"10010", "G", "M", "R", "P", "N"}) EXPECT_EQ(DecodeOne(cursor, ","), f);
        EXPECT_EQ(DecodeOne(cursor, "\n"), "");
        EXPECT_EQ(DecodeOne(cursor, ","), std::nullopt);
    }
    {
        std::string record = "\n";
        char* cursor = record.data();
        EXPECT_EQ(DecodeOne(cursor, ","), "");
        EXPECT_EQ(DecodeOne(cursor, ","), std::nullopt);
    }
}

}  // namespace
