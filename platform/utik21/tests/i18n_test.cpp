/*
 * Checks the encoding and locale calls against fixed expected bytes, counts and offsets: context
 * lookup, stepping by characters, case mapping, conversion, trimming and locale names. Many tests
 * walk a table of cases and get their contexts through Ctx, which fails loudly on an unknown name.
 * Conversion has two routes, byte tables and the converters, and a switch picks between them;
 * Convert runs one conversion by the chosen route, so that a test can compare the two results. The
 * switch is shared state: code that turns the tables off must turn them on again, or later tests
 * would run without them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "utik21/i18nbytes.h"
#include "utik21/utik21.h"

using namespace QORV::UTIK;

namespace {

// Hands out the context itself, not a copy, so callers may compare addresses. The throw comes
// before the dereference, so an unknown name fails the test with that name in the message.
const I18NEncodingContext& Ctx(const char* name) {
    const I18NEncodingContext* c = I18NEncoding::GetContext(name);
    if (!c) throw std::runtime_error(std::string("no encoding ") + name);
    return *c;
}

}  // namespace

TEST(I18NEncoding, ContextsByNameAndNumber) {
    // Each row ties a number, an alias and a full name to one context: number and alias must lead
    // to the same pointer, and the name it reports must lead back to it.
    struct Case {
        int32_t ccsid;
        const char* alias;
        const char* name;
        char asciiA;  // the byte of "A"
    };
    const Case cases[] = {
        {37, "cp037", "IBM037", '\xC1'},
        {1208, "utf8", "UTF-8", 'A'},
        {819, "latin1", "ISO-8859-1", 'A'},
    };
    for (const auto& c : cases) {
        const I18NEncodingContext* byNumber = I18NEncoding::GetContext(c.ccsid);
        const I18NEncodingContext* byName = I18NEncoding::GetContext(c.alias);
        ASSERT_NE(byNumber, nullptr) << c.ccsid;
        ASSERT_NE(byName, nullptr) << c.alias;
        EXPECT_EQ(byNumber, byName) << c.alias;
        EXPECT_STREQ(byNumber->GetName(), c.name);
        EXPECT_EQ(I18NEncoding::GetContext(byNumber->GetName()), byNumber);
        // FromASCII yields the character in the target encoding: for 37 "A" becomes the byte C1,
        // while the other two rows keep it as it is.
        EXPECT_EQ(byNumber->FromASCII('A'), std::string(1, c.asciiA));
        EXPECT_TRUE(I18NEncoding::IsValid(c.ccsid));
    }
    EXPECT_EQ(Ctx("UTF-8").GetMaxBytesPerChar(), 4);
    EXPECT_EQ(Ctx("ISO-8859-1").GetMaxBytesPerChar(), 1);
    EXPECT_NE(Ctx("UTF-8"), Ctx("ISO-8859-1"));
    // The cast gives the null the same type as the literals; without it the list's element type
    // could not be deduced.
    for (const char* bad : {"NO-SUCH-ENCODING", "", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(I18NEncoding::IsValid(bad)) << (bad ? bad : "null");
    }
    EXPECT_FALSE(I18NEncoding::IsValid(StringProxy("")));
    for (int32_t bad : {0, -1, 99999}) EXPECT_FALSE(I18NEncoding::IsValid(bad)) << bad;
    EXPECT_STREQ(I18NEncoding::GetNativeContext()->GetName(), "UTF-8");
}

TEST(I18NEncoding, DefaultsAreIso88591AndEnUs) {
    // The names below are expected only when no override is set in the environment, so the test
    // steps aside if there is one.
    if (std::getenv("SYSTEM_ENCODING_OVERRIDE")) GTEST_SKIP() << "SYSTEM_ENCODING_OVERRIDE is set";
    EXPECT_STREQ(I18NEncoding::GetDefaultContext()->GetName(), "ISO-8859-1");
    EXPECT_STREQ(I18NEncoding().GetName(), "ISO-8859-1");
    EXPECT_STREQ(I18NLocale::GetDefaultContext()->GetName(), "en_US");
    // A null context is refused, and the next line checks that the refusal left the default as it
    // was.
    EXPECT_FALSE(I18NEncoding::SetDefaultContext(nullptr));
    EXPECT_EQ(I18NEncoding::GetDefaultContext(), &Ctx("ISO-8859-1"));
}

TEST(I18NEncoding, CharacterOperations) {
    I18NEncoding utf8(Ctx("UTF-8"));
    I18NEncoding latin1(Ctx("ISO-8859-1"));
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, "b" and "c" would become part of the escape. The same holds for the other split
    // literals here.
    const std::string abc =
        "\xC3\xA4"
        "bc";  // "äbc"
    // The same four bytes are three characters in UTF-8, where the first two form one, and four in
    // ISO-8859-1, where each byte is a character.
    EXPECT_EQ(utf8.StringLength(abc.data(), abc.size()), 3u);
    EXPECT_EQ(latin1.StringLength(abc.data(), abc.size()), 4u);
    EXPECT_EQ(utf8.StringLength("\xC3", 1), 1u);  // a cut character counts as one
    EXPECT_EQ(utf8.StringLength(nullptr, 5), 0u);
    // Room for the worst case: 3 characters times the 4 bytes a UTF-8 character may take.
    EXPECT_EQ(utf8.CalcBufferSize(3), 12u);

    // start and count are in characters, the results in bytes, except found, which counts the
    // characters covered.
    struct SubCase {
        size_t start, count;
        bool ok;
        size_t byteStart, byteLength, found;
    };
    const std::string text =
        "a\xC3\xA4"
        "b\xC3\xA9";  // "aäbé": bytes 0,1-2,3,4-5
    // A range that runs past the end returns false but still reports what is there: from character
    // 2 (byte 3) with 5 wanted, only "b" and "é" remain, giving 3 bytes and 2 characters. A start
    // beyond the end gives the text's size, 6, and nothing found. A count of npos means the rest
    // of the text and succeeds.
    const SubCase cases[] = {
        {1, 2, true, 1, 3, 2},  {0, I18NEncoding::npos, true, 0, 6, 4},
        {3, 1, true, 4, 2, 1},  {2, 5, false, 3, 3, 2},
        {9, 1, false, 6, 0, 0},
    };
    for (const auto& c : cases) {
        // 99 is no expected value, so an output the call fails to set shows up.
        size_t bs = 99, bl = 99, found = 99;
        EXPECT_EQ(utf8.Substring(text.data(), text.size(), c.start, c.count, bs, bl, &found), c.ok)
            << c.start;
        EXPECT_EQ(bs, c.byteStart) << c.start;
        EXPECT_EQ(bl, c.byteLength) << c.start;
        EXPECT_EQ(found, c.found) << c.start;
    }

    const std::string spaced = " \t\xC3\xA4x  y";
    // The Consume calls return bytes, not characters: space and tab are 2, "ä" and "x" are 3, and
    // the first three characters together are 4. Asking for more characters than there are stops
    // at the end of the text.
    EXPECT_EQ(utf8.ConsumeWhiteSpace(spaced.data(), spaced.size()), 2u);
    EXPECT_EQ(utf8.ConsumeNonWhiteSpace(spaced.data() + 2, spaced.size() - 2), 3u);
    EXPECT_EQ(utf8.ConsumeChars(spaced.data(), spaced.size(), 3), 4u);
    EXPECT_EQ(utf8.ConsumeChars(spaced.data(), spaced.size(), 100), spaced.size());
    // True although the text goes on with letters: the leading character decides.
    EXPECT_TRUE(utf8.IsSpace(spaced.data(), spaced.size()));
    EXPECT_FALSE(utf8.IsSpace(spaced.data() + 2, 2));
    EXPECT_TRUE(utf8.IsPrint(spaced.data() + 2, 2));
    EXPECT_FALSE(utf8.IsPrint("\x07", 1));
    EXPECT_FALSE(utf8.IsPrint("\xFF", 1));
    int32_t cp = 0;
    EXPECT_EQ(utf8.GetNextChar(text.data() + 1, 2, cp), 2u);
    EXPECT_EQ(cp, 0xE4);
    EXPECT_EQ(utf8.GetNextChar(nullptr, 2, cp), 0u);
    // "\xA9" is the tail of "é": no match inside a character.
    EXPECT_EQ(utf8.FindString(text.data(), text.size(), "\xA9", 1), I18NEncoding::npos);
    // In ISO-8859-1 each byte is a character of its own, so the same search now matches the last
    // byte, at offset 5.
    EXPECT_EQ(latin1.FindString(text.data(), text.size(), "\xA9", 1), 5u);
    EXPECT_EQ(utf8.FindString(text.data(), text.size(), "b", 1), 3u);

    // Multi-byte encodings stepped through by the converter.
    I18NEncoding sjis(Ctx("Shift_JIS"));
    EXPECT_EQ(sjis.StringLength("\x82\xA0"
                                "a",
                                3),
              2u);
    I18NEncoding utf16(Ctx("UTF-16BE"));
    // The length is given because the text holds zero bytes, at which a plain literal would end.
    // The surrogate pair is one character of 4 bytes, so there are 3 characters, and 2 + 4 = 6
    // bytes stand before the space.
    const std::string pair("\0a\xD8\x3D\xDE\x00\0 ", 8);  // "a", U+1F600, " "
    EXPECT_EQ(utf16.StringLength(pair.data(), pair.size()), 3u);
    EXPECT_EQ(utf16.ConsumeNonWhiteSpace(pair.data(), pair.size()), 6u);

    // EBCDIC: a single-byte encoding with its own space.
    I18NEncoding ebcdic(Ctx("IBM037"));
    EXPECT_TRUE(ebcdic.IsSpace("\x40", 1));
    EXPECT_FALSE(ebcdic.IsSpace(" ", 1));
}

TEST(I18NEncoding, CaseMappingFollowsTheLocale) {
    I18NEncoding utf8(Ctx("UTF-8"));
    // The locale decides the mapping: the same "i" gains a dot in Turkish and grows to two bytes,
    // but becomes a plain "I" in en_US.
    const I18NLocaleContext* tr = I18NLocale::GetContext("tr_TR");
    ASSERT_NE(tr, nullptr);
    EXPECT_EQ(utf8.ToUpper("i", 1, tr), "\xC4\xB0");  // dotted capital I
    EXPECT_EQ(utf8.ToUpper("i", 1, I18NLocale::GetContext("en_US")), "I");
    EXPECT_EQ(utf8.ToLower("\xC3\x84"
                           "B",
                           3),
              "\xC3\xA4"
              "b");
    I18NEncoding latin1(Ctx("ISO-8859-1"));
    EXPECT_EQ(latin1.ToUpper("\xE9t\xE9", 3), "\xC9T\xC9");
    EXPECT_EQ(latin1.ToUpper(nullptr, 3), "");
}

TEST(I18NEncoding, Conversion) {
    struct Case {
        std::string source;
        const char* from;
        const char* to;
        // Passed in through the length argument, which holds the number of bytes written on
        // return. "éé" needs 4 bytes in UTF-8, so a capacity of 3 fails.
        uint32_t capacity;
        int result;
        std::string expected;
    };
    const Case cases[] = {
        {"\xC3\xA9", "UTF-8", "ISO-8859-1", 8, 1, "\xE9"},
        {"\xC1", "IBM037", "UTF-8", 8, 1, "A"},
        {"\xE9", "ISO-8859-1", "UTF-8", 2, 1, "\xC3\xA9"},
        {"\xE9\xE9", "ISO-8859-1", "UTF-8", 3, 0, ""},  // too small
        {"\xC3", "UTF-8", "ISO-8859-1", 8, 0, ""},      // invalid source
        {"", "UTF-8", "ISO-8859-1", 8, 1, ""},
    };
    for (const auto& c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        uint32_t length = c.capacity;
        EXPECT_EQ(I18NConvertEncoding(c.source.data(), static_cast<uint32_t>(c.source.size()), Ctx(c.from),
                                      buffer, length, Ctx(c.to)),
                  c.result)
            << c.from << "->" << c.to;
        // For the failing rows the expected text is empty, so this also checks that a failure sets
        // the length to 0.
        EXPECT_EQ(std::string(buffer, length), c.expected);
        // Bytes from the stated capacity on must still hold the filler, which shows that nothing
        // was written past it.
        for (size_t i = c.capacity; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << "overrun at " << i;
    }
    uint32_t length = 4;
    EXPECT_EQ(I18NConvertEncoding("ab", 2, Ctx("UTF-8"), nullptr, length, Ctx("UTF-8")), 0);
    length = 4;
    char out[4];
    EXPECT_EQ(
        I18NConvertEncoding("ab", 2, I18NEncoding(Ctx("UTF-8")), out, length, I18NEncoding(Ctx("IBM037"))),
        1);
    EXPECT_EQ(std::string(out, length), "\x81\x82");
}

namespace {

// The outcome of one conversion in a form EXPECT_EQ can compare whole; the -1 start differs from
// the 0 and 1 the tests expect of a call.
struct Converted {
    int result = -1;
    std::string bytes;
    bool operator==(const Converted& o) const { return result == o.result && bytes == o.bytes; }
};

Converted Convert(const std::string& source, const char* from, const char* to, uint32_t capacity, bool tables) {
    I18NSetByteTablesForTesting(tables);
    std::string buffer(capacity, '#');
    uint32_t length = capacity;
    Converted c;
    c.result = I18NConvertEncoding(source.data(), static_cast<uint32_t>(source.size()), Ctx(from), buffer.data(),
                                   length, Ctx(to));
    I18NSetByteTablesForTesting(true);
    // Bytes are kept only on success, so two failed conversions compare equal whatever each left
    // in its buffer.
    c.bytes.assign(buffer.data(), c.result == 1 ? length : 0);
    return c;
}

std::string Hex(const std::string& bytes) {
    std::string text;
    char b[4];
    // Taken as unsigned, so that bytes from 80 up print as two digits and, with the space and the
    // end mark, fit the 4-byte buffer.
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X ", c);
        text += b;
    }
    return text;
}

}  // namespace

// The byte tables give the converters' bytes for every pair, every byte alone and together, bytes a
// pair cannot map (substituted) or refuses (invalid), and buffers too small.
TEST(I18NEncoding, ByteTablesGiveTheConvertersBytes) {
    // ISO-8859-8 leaves bytes unassigned: the converters refuse them.
    const char* const encodings[] = {"ISO-8859-1", "UTF-8", "IBM037", "windows-1252", "ISO-8859-8"};
    // Makes sure the converters really refuse a byte here; otherwise the comparison below would
    // not cover refusals for this encoding.
    ASSERT_EQ(Convert("\xFF", "ISO-8859-8", "ISO-8859-1", 8, false).result, 0);
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::vector<std::string> texts = {"plain ASCII text 0123456789", all, all.substr(0, 0x80), all.substr(0x80),
                                      "\x80\x81\x8D\x8F\x90\x9D\xA4\xFF", "caf\xC3\xA9 \xE2\x82\xAC",
                                      "\xC3", "abc\xE9", "\x1A\x3F\x6F"};
    for (int b = 0; b < 256; ++b) texts.push_back(std::string(1, static_cast<char>(b)));
    for (const char* from : encodings) {
        for (const char* to : encodings) {
            for (const std::string& text : texts) {
                // One roomy and one tight buffer: a single byte is tried with 8 and with 0 bytes
                // of room.
                for (uint32_t capacity : {static_cast<uint32_t>(text.size() * 4 + 4), static_cast<uint32_t>(text.size() / 2)}) {
                    const Converted converters = Convert(text, from, to, capacity, false);
                    const Converted tables = Convert(text, from, to, capacity, true);
                    EXPECT_EQ(tables, converters)
                        << from << "->" << to << " of " << Hex(text) << " into " << capacity << ": tables "
                        << tables.result << " " << Hex(tables.bytes) << ", converters " << converters.result << " "
                        << Hex(converters.bytes);
                }
            }
        }
    }
}

// A true answer promises that converting would change nothing, so for those rows the test converts
// with the tables off and compares the bytes. Plain ASCII passes between different encodings, but
// "é" grows to two bytes from ISO-8859-1 to UTF-8.
TEST(I18NEncoding, ConvertsToItselfOnlyWhenTheConvertersLeaveEveryByte) {
    struct Case {
        const char* from;
        const char* to;
        std::string text;
        bool same;
    };
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const Case cases[] = {
        {"ISO-8859-1", "ISO-8859-1", all, true},
        {"IBM037", "IBM037", all, true},
        {"UTF-8", "ISO-8859-1", "plain text", true},
        {"ISO-8859-1", "UTF-8", "plain text", true},
        {"windows-1252", "UTF-8", "plain text", true},
        {"ISO-8859-1", "UTF-8", "caf\xE9", false},
        {"UTF-8", "UTF-8", "caf\xC3\xA9", false},  // left to the converters
        {"ISO-8859-1", "IBM037", "A", false},
        {"IBM037", "ISO-8859-1", "\xC1", false},
        {"UTF-16BE", "UTF-16BE", std::string("\0A", 2), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(I18NConvertsToItself(c.text.data(), static_cast<uint32_t>(c.text.size()), Ctx(c.from), Ctx(c.to)),
                  c.same)
            << c.from << "->" << c.to << " of " << Hex(c.text);
        // A false answer promises nothing: the bytes might still come out unchanged, so there is
        // nothing further to check.
        if (!c.same) continue;
        std::string out(c.text.size() * 4, '\0');
        uint32_t length = static_cast<uint32_t>(out.size());
        I18NSetByteTablesForTesting(false);
        EXPECT_EQ(I18NConvertEncoding(c.text.data(), static_cast<uint32_t>(c.text.size()), Ctx(c.from), out.data(),
                                      length, Ctx(c.to)),
                  1);
        I18NSetByteTablesForTesting(true);
        EXPECT_EQ(out.substr(0, length), c.text) << c.from << "->" << c.to;
    }
    // Without the tables the answer is false even for plain text within one encoding.
    I18NSetByteTablesForTesting(false);
    EXPECT_FALSE(I18NConvertsToItself("abc", 3, Ctx("ISO-8859-1"), Ctx("ISO-8859-1")));
    I18NSetByteTablesForTesting(true);
}

// Threads meeting a pair for the first time at once each get the same bytes.
TEST(I18NEncoding, ByteTablesAreMadeOncePerPairUnderThreads) {
    // No other test here converts this pair, so these threads can be the first to need its table.
    const I18NEncodingContext& from = Ctx("IBM500");
    const I18NEncodingContext& to = Ctx("ISO-8859-15");
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized: each thread writes only its own element,
    // so no lock is needed. A failed conversion leaves its element empty.
    std::vector<std::string> results(8);
    for (size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            char out[8];
            uint32_t length = sizeof out;
            if (I18NConvertEncoding("\xC1\x5B\xF0", 3, from, out, length, to) == 1) results[t].assign(out, length);
        });
    }
    for (std::thread& t : threads) t.join();
    // Runs after the joins, because Convert flips the table switch and must not do so while the
    // threads convert.
    const Converted converters = Convert("\xC1\x5B\xF0", "IBM500", "ISO-8859-15", 8, false);
    ASSERT_EQ(converters.result, 1);
    for (const std::string& r : results) EXPECT_EQ(r, converters.bytes);
}

TEST(I18NEncoding, TrimByCharacters) {
    struct Case {
        int (*trim)(char*, size_t&, const I18NEncodingContext&, const char*, size_t,
                    const I18NEncodingContext&);
        const char* expected;
    };
    // "éé xé é" in UTF-8, trimming "é" and " " given in ISO-8859-1.
    const Case cases[] = {
        {I18NTrimStringLeft, "x\xC3\xA9 \xC3\xA9"},
        {I18NTrimStringRight, "\xC3\xA9\xC3\xA9 x"},
        {I18NTrimString, "x"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that each function gets a fresh, writable text; the length
        // goes in and comes back shortened.
        char text[] = "\xC3\xA9\xC3\xA9 x\xC3\xA9 \xC3\xA9";
        size_t length = std::strlen(text);
        EXPECT_EQ(c.trim(text, length, Ctx("UTF-8"), "\xE9 ", 2, Ctx("ISO-8859-1")), 1);
        EXPECT_EQ(std::string(text, length), c.expected);
    }
    char all[] = "   ";
    size_t length = 3;
    // Trimming everything away is a success with length 0, unlike the null text and the invalid
    // trim text below, which return 0.
    EXPECT_EQ(I18NTrimString(all, length, Ctx("UTF-8"), " ", 1, Ctx("UTF-8")), 1);
    EXPECT_EQ(length, 0u);
    length = 3;
    EXPECT_EQ(I18NTrimString(nullptr, length, Ctx("UTF-8"), " ", 1, Ctx("UTF-8")), 0);
    length = 2;
    EXPECT_EQ(I18NTrimString(all, length, Ctx("UTF-8"), "\xC3", 1, Ctx("UTF-8")), 0);  // invalid trim text
}

TEST(I18NLocale, ValidLocalesAreThoseIcuKnows) {
    for (const char* good : {"en_US", "tr_TR", "de", "fr_CA"}) {
        const I18NLocaleContext* c = I18NLocale::GetContext(good);
        ASSERT_NE(c, nullptr) << good;
        EXPECT_STREQ(c->GetName(), good);
        EXPECT_TRUE(I18NLocale::IsValid(StringProxy(good)));
    }
    // A known language does not save an unknown region: "en_QQ" is refused although "en_US" is
    // valid.
    for (const char* bad : {"xx_YY", "qq", "en_QQ", "", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(I18NLocale::IsValid(bad)) << (bad ? bad : "null");
    }
    // Repeated lookups give the same pointer, so locale contexts can be compared by address.
    EXPECT_EQ(I18NLocale::GetContext("en_US"), I18NLocale::GetContext("en_US"));
    EXPECT_STREQ(I18NLocale().GetName(), "en_US");
}
