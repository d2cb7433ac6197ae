// Value types shared by the engine: data type names, hexadecimal conversions, escaped dumps,
// name/value pairs and the user-function collection.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "xrengine/datatypecodes.h"
#include "xrengine/hexconv.h"
#include "xrengine/namevaluepair.h"
#include "xrengine/zrfunctionkeypaircollection.h"
#include "zrcommon/narray.h"
#include "zrdump.h"
#include "zrvaluetypes.h"

// The position in the table is the code itself, so a new name has to be inserted at its code's
// place.
TEST(CodeToString, NamesEveryCodeAndRejectsOthers) {
    static const char* const names[] = {
        "DATA_TYPE_Not_Applicable",
        "DATA_TYPE_Ascii_String",
        "DATA_TYPE_Ascii_Numeric",
        "DATA_TYPE_Binary_Data",
        "DATA_TYPE_EBCDIC_Data",
        "DATA_TYPE_IBM_Packed_Integer",
        "DATA_TYPE_IBM_Signed_Packed_Integer",
        "DATA_TYPE_IBM_Zoned_Integer",
        "DATA_TYPE_IBM_Signed_Zoned_Integer",
        "DATA_TYPE_Big_Endian2",
        "DATA_TYPE_Big_Swap_Endian2",
        "DATA_TYPE_Big_Endian4",
        "DATA_TYPE_Big_Swap_Endian4",
        "DATA_TYPE_Little_Endian2",
        "DATA_TYPE_Little_Swap_Endian2",
        "DATA_TYPE_Little_Endian4",
        "DATA_TYPE_Little_Swap_Endian4",
        "DATA_TYPE_Decimal_International",
        "DATA_TYPE_Decimal_US",
        "DATA_TYPE_Unsigned_Big_Endian2",
        "DATA_TYPE_Unsigned_Big_Swap_Endian2",
        "DATA_TYPE_Unsigned_Big_Endian4",
        "DATA_TYPE_Unsigned_Big_Swap_Endian4",
        "DATA_TYPE_Unsigned_Little_Endian2",
        "DATA_TYPE_Unsigned_Little_Swap_Endian2",
        "DATA_TYPE_Unsigned_Little_Endian4",
        "DATA_TYPE_Unsigned_Little_Swap_Endian4",
        "DATA_TYPE_Default_DateTime",
        "DATA_TYPE_Default_Time",
        "DATA_TYPE_Default_Date",
        "DATA_TYPE_Custom_DateTime",
        "DATA_TYPE_Attribute",
    };
    // Ties the table to the loop bound below, so that the loop cannot read past the last name.
    static_assert(sizeof(names) / sizeof(names[0]) == 32);
    for (int code = 0; code < 32; ++code) EXPECT_STREQ(codeToString(code), names[code]) << code;
    // -1 and 32 are the direct neighbours of the valid range 0 to 31.
    for (int code : {-1, 32, -1000, 1001}) EXPECT_STREQ(codeToString(code), "Unknown code") << code;
}

TEST(HexConversion, DecodesPairsAndPrefix) {
    // The length counts decoded bytes, not characters. A letter's digit value is its distance from
    // A plus 10, which for X is 88 - 65 + 10 = 33, so the pair "0X" gives 0 * 16 + 33 = 0x21.
    struct Case {
        const char* text;
        int length;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"0x0aff", 2, {0x0A, 0xFF}},
        {"0aFf", 2, {0x0A, 0xFF}},
        {"0X0a", 2, {0x21, 0x0A}},    // capital X is no prefix: "0X" decodes as a pair (X counts 33)
        {"0x0aff", 0, {0x0A, 0xFF}},  // count from the text
        {"0xabc", 0, {0xAB}},         // an odd character left over is not read
        {"0x12", 4, {0x12}},          // decoding stops at the end of the text
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        char out[8] = {};
        int n = hexToRaw(c.text, out, c.length);
        // An assertion, because the loop below indexes the expected bytes up to n.
        ASSERT_EQ(n, static_cast<int>(c.bytes.size())) << c.text;
        // Where char is signed, 0xFF would read as -1 and never equal 255 without the cast.
        for (int i = 0; i < n; ++i) EXPECT_EQ(static_cast<unsigned char>(out[i]), c.bytes[i]) << c.text;
    }
    char out[4];
    // A null source or a null target decodes nothing and answers 0.
    EXPECT_EQ(hexToRaw(nullptr, out, 2), 0);
    EXPECT_EQ(hexToRaw("0a", nullptr, 1), 0);
}

// Length 0 still writes one digit, "0x0", while a negative length leaves the bare prefix.
TEST(HexConversion, EncodesUpperCaseWithPrefix) {
    const unsigned char bytes[] = {0x0A, 0xFF, 0x00};
    struct Case {
        int length;
        const char* text;
    } cases[] = {{2, "0x0AFF"}, {3, "0x0AFF00"}, {0, "0x0"}, {-1, "0x"}};
    for (const auto& c : cases) {
        // The longest case needs 2 characters of prefix, 6 digits and the terminator, 9 in all.
        char out[16];
        rawToHex(bytes, out, c.length);
        EXPECT_STREQ(out, c.text) << c.length;
    }
}

TEST(DumpEscaped, RendersEscapesAndCuts) {
    auto render = [](const std::string& data, int size, int max) {
        // At least one byte is allocated so that data() can be read. The '#' filling is no
        // terminator, so the text ends properly only if DumpEscaped writes one.
        std::vector<char> buffer(size > 0 ? size : 1, '#');
        DumpEscaped(buffer.data(), size, reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<int>(data.size()), max);
        return std::string(buffer.data());
    };
    std::string printable(600, 'a');
    for (size_t i = 0; i < printable.size(); ++i) printable[i] = static_cast<char>('a' + i % 26);

    // Of the 512 bytes, 3 go to the dots and 1 to the terminator, which leaves 508 for the text.
    EXPECT_EQ(render(printable, 512, 512), printable.substr(0, 508) + "...");
    EXPECT_EQ(render(std::string(1, '\x07'), 512, 512), "\\x07");
    EXPECT_EQ(render("a\\b\"c", 512, 512), "a\\\\b\\\"c");
    // Bytes above 0x7F must be handled as unsigned to print as two digits; 0x7F itself is escaped
    // as well.
    EXPECT_EQ(render(std::string("\xff\x7f", 2), 512, 512), "\\xFF\\x7F");
    // The last argument limits the data bytes shown, and the dots come on top of it: 3 letters and
    // 3 dots.
    EXPECT_EQ(render("abcdef", 512, 3), "abc...");
    // 6 bytes less 3 dots and the terminator leave room for 2 letters.
    EXPECT_EQ(render("abcdef", 6, 512), "ab...");  // buffer ran out
    // The mark and its terminator need 4 bytes, so with 3 the result is empty rather than a
    // partial mark.
    EXPECT_EQ(render("abcdef", 3, 512), "");       // too small even for the cut mark

    char buffer[16];
    DumpEscaped(buffer, sizeof buffer, nullptr, 5, 512);
    EXPECT_STREQ(buffer, "(NULL)");
    DumpEscaped(buffer, sizeof buffer, reinterpret_cast<const unsigned char*>("x"), 0, 512);
    EXPECT_STREQ(buffer, "(NULL)");
    // A known text is put in first, to show that a zero size, a negative length or a zero limit
    // leaves the buffer untouched.
    strcpy(buffer, "keep");
    DumpEscaped(buffer, 0, reinterpret_cast<const unsigned char*>("x"), 1, 512);
    DumpEscaped(buffer, sizeof buffer, reinterpret_cast<const unsigned char*>("x"), -1, 512);
    DumpEscaped(buffer, sizeof buffer, reinterpret_cast<const unsigned char*>("x"), 1, 0);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ("(NULL)", DumpEscapedText("x", -1)) << "the parameter form shows a negative length as no data";
}

TEST(DumpPrinting, IndentAndBanner) {
    struct Case {
        // Wrapped in a function so that the printing happens only after the capture has started.
        std::function<void()> print;
        const char* text;
    } cases[] = {
        {[] { DumpIndent(0); }, ""},
        {[] { DumpIndent(-1); }, ""},
        {[] { DumpIndent(2); }, "  |  |"},
        {[] { DumpBanner(nullptr, 1, 3); }, ""},
        {[] { DumpBanner("FMT", 0, 3); }, "=====FMT=====\n"},
        {[] { DumpBanner("FMT", 1, 3); }, "=====FMT[3]=====\n"},
    };
    for (const auto& c : cases) {
        // Only one capture of stderr can be active at a time, so each case must collect its own
        // before the next one starts.
        testing::internal::CaptureStderr();
        c.print();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text);
    }
}

TEST(NameValuePair, CutsToSizeAndCopies) {
    // The size counts characters without the terminator: of the 15 letters, the first 10 stay.
    NameValuePair small(10);
    small.Set("abcdefghijklmno", "v");
    EXPECT_STREQ(small.name, "abcdefghij");
    EXPECT_STREQ(small.value, "v");

    NameValuePair def;
    EXPECT_EQ(def.size, 120);
    EXPECT_STREQ(def.name, "");
    // The name is cut from 200 to 120 characters, and a null value is stored as an empty text.
    def.Set(std::string(200, 'n').c_str(), nullptr);
    EXPECT_EQ(std::string(def.name), std::string(120, 'n'));
    EXPECT_STREQ(def.value, "");

    NameValuePair copy(small);
    EXPECT_EQ(copy.size, 10);
    EXPECT_STREQ(copy.name, "abcdefghij");
    // Assignment takes over the source's size too, so def goes from 120 to 10.
    def = small;
    // Assigning an object to itself must keep its texts; freeing the old ones before copying would
    // lose them.
    def = def;
    EXPECT_EQ(def.size, 10);
    EXPECT_STREQ(def.name, "abcdefghij");
    // Each object needs texts of its own, since each one frees them.
    EXPECT_NE(def.name, small.name);

    // The end marker of an array: both texts freed; copying it gives empty texts.
    NameValuePair* array = new NameValuePair[2];
    array[0].Set("k", "v");
    array[1].MakeNull();
    EXPECT_EQ(array[1].name, nullptr);
    // Set does nothing on an end marker, so the array cannot lose its end by accident.
    array[1].Set("ignored", "ignored");
    EXPECT_EQ(array[1].value, nullptr);
    NameValuePair fromNull(array[1]);
    EXPECT_STREQ(fromNull.name, "");
    // The destructor also runs for the end marker and must cope with its null texts.
    delete[] array;
}

TEST(ZRFunctionKeyPairCollection, KeepsFirstPairAndGrows) {
    // Invented addresses with no object behind them: the collection may store and compare these
    // pointers but must neither call nor delete them.
    auto* f1 = reinterpret_cast<ZRUserFunction*>(0x10);
    auto* f2 = reinterpret_cast<ZRUserFunction*>(0x20);
    ZRFunctionKeyPairCollection c;
    EXPECT_EQ(c.AddPair(f1, "CHECK"), 1);
    // A key already present is refused with 0, and its first function stays.
    EXPECT_EQ(c.AddPair(f2, "CHECK"), 0);
    EXPECT_EQ(c.Lookup("CHECK"), f1);
    EXPECT_EQ(c.Lookup("MISSING"), nullptr);
    EXPECT_EQ(c.Lookup(nullptr), nullptr);
    EXPECT_EQ(c.AddPair(f1, nullptr), 0);

    std::vector<std::string> keys;
    for (int i = 0; i < 110; ++i)
        keys.push_back("K" + std::to_string(1000 - i));  // added in descending order
    for (int i = 0; i < 98; ++i) ASSERT_EQ(c.AddPair(f2, keys[i].c_str()), 1);
    EXPECT_EQ(c.Count(), 99);
    // "CHECK" and 98 keys make 99 pairs. Growth comes when the 100th fills the registry, not when
    // a pair no longer fits.
    EXPECT_EQ(c.Capacity(), 100);
    ASSERT_EQ(c.AddPair(f2, keys[98].c_str()), 1);  // the 100th pair grows the registry
    EXPECT_EQ(c.Capacity(), 200);
    ASSERT_EQ(c.AddPair(f2, keys[99].c_str()), 1);  // the 101st is accepted
    EXPECT_EQ(c.Count(), 101);
    // Covers keys added on both sides of the growth, so moving the pairs must not lose any.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(c.Lookup(keys[i].c_str()), f2) << keys[i];
    EXPECT_EQ(c.Lookup("CHECK"), f1);

    // Assignment copies the pairs: each object frees its own registry.
    ZRFunctionKeyPairCollection other;
    other = c;
    EXPECT_EQ(other.Lookup("CHECK"), f1);
    EXPECT_EQ(other.Count(), 101);
    ZRFunctionKeyPairCollection third(other);
    EXPECT_EQ(third.Lookup(keys[50].c_str()), f2);
}

// Length decides before content, so "B" comes before "AA". With equal lengths the bytes compare as
// unsigned, which puts 0xFF after 0x01.
TEST(NBinType, ShorterFirstThenBytes) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {{"B", "AA", -1}, {"AB", "AC", -1},    {"AC", "AB", 1},
                 {"", "", 0},     {"\xff", "\x01", 1}, {"ab", "ab", 0}};
    for (const auto& c : cases) {
        NBinType a(static_cast<int>(strlen(c.a)), c.a);
        NBinType b(static_cast<int>(strlen(c.b)), c.b);
        int r = a.Compare(b);
        // Reduced to -1, 0 or 1, because only the sign of Compare's result is relied on.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
    NBinType grow(1, "x");
    grow.Assign(5, "hello");
    EXPECT_STREQ(grow.GetBytes(), "hello");
    // The shorter text must be terminated anew, or the rest of "hello" would show behind it.
    grow.Assign(2, "hi");
    EXPECT_EQ(grow.GetLength(), 2);
    EXPECT_STREQ(grow.GetBytes(), "hi");

    NSearchArray<NBinTypePair> table(20, true);
    table.Append(new NBinTypePair(2, 0, 1, "AA", 1, 1, 1, "x"));
    table.Append(new NBinTypePair(1, 0, 1, "B", 1, 1, 1, "y"));
    // Entries go in as "AA", "B" and change places here, because the shorter one sorts first.
    table.Sort();
    EXPECT_STREQ(table.At(0)->GetIn().GetBytes(), "B");
    // The key agrees with the stored entry in its first four arguments only; the search still
    // finds it, so the output part plays no role in the match.
    NBinTypePair key(2, 0, 1, "AA", 0, 0, 0, "");
    ASSERT_NE(table.Search(key), nullptr);
    EXPECT_STREQ(table.Search(key)->GetOut().GetBytes(), "x");
}

TEST(FieldFormat, SetValueReusesOrGrows) {
    FieldFormat noValue("B", nullptr);
    EXPECT_EQ(noValue.GetValue(), nullptr);
    noValue.SetValue("longer text");  // an entry without a value gets one
    EXPECT_STREQ(noValue.GetValue(), "longer text");
    // "short" fits where "longer text" was, so the value keeps its address; a pointer obtained
    // earlier then reads the new text.
    const char* before = noValue.GetValue();
    noValue.SetValue("short");
    EXPECT_EQ(noValue.GetValue(), before);
    EXPECT_STREQ(noValue.GetValue(), "short");
    FieldFormat a("A", "1");
    EXPECT_EQ(FieldFormat::Compare(a, noValue), -1);
    EXPECT_EQ(FieldFormat::Compare(noValue, a), 1);
}
