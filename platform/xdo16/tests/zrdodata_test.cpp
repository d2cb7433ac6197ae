/*
 * Checks the value class ZRDOData and the data tree of ZRDOObject through their public methods,
 * with plain numbers for the value kinds (2 text, 7 int32_t, 14 to 16 date and time, 19 extended).
 * Small helpers build values and read them back as text, and two local classes provide a filter
 * and an extended value. The tests set values, read or compare them, and expect a
 * UserMessageException for refused input. Others hold a shortcut against the full path over many
 * inputs: getCompareNumber against compare and a second number reader, and compareTextForms
 * against compare.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "utik21/i18n.h"
#include "utik21/usermessage.h"
#include "xdo16/xdo16.h"

using namespace QORV::XDO;
using QORV::UTIK::I18NEncoding;
using QORV::UTIK::UserMessageException;

namespace {

// A missing code set is recorded with EXPECT, as ASSERT needs a function that returns nothing. The
// null is still returned, and ZRDOData takes a null code set as the default one.
const QORV::UTIK::I18NEncodingContext* Enc(int ccsid) {
    const auto* ctx = I18NEncoding::GetContext(ccsid);
    EXPECT_NE(ctx, nullptr) << ccsid;
    return ctx;
}

// With no code set given, the text comes back in the value's own code set. Bytes come back
// unchanged whatever is asked for.
std::string Text(const ZRDOData& v, const QORV::UTIK::I18NEncodingContext* cs = nullptr) {
    std::string s;
    v.getValue(s, cs);
    return s;
}

// The value has no code set or locale of its own, so both fall back to the defaults. strlen ends
// the text at the first zero byte, so bytes with a zero inside need an explicit length.
ZRDOData Str(const char* s) {
    ZRDOData v;
    v.setValue(s, static_cast<long>(std::strlen(s)), 2);
    return v;
}

ZRDOData Int(int32_t i) {
    ZRDOData v;
    v.setValue(i);
    return v;
}

// Cuts trailing blanks of a one-byte text.
class TrimFilter : public ZRDODataFilter {
  public:
    ZRDODataFilter* clone() const override { return new TrimFilter(*this); }
    // The result must come from new[], because compare takes it over in a unique_ptr<char[]>. A
    // text of blanks gives an empty array with filtered 0, not null, which would count as a failed
    // filter.
    char* apply(const char* text, long length, long& filtered, const QORV::UTIK::I18NEncodingContext*,
                const QORV::UTIK::I18NLocaleContext*) const override {
        while (length > 0 && text[length - 1] == ' ') --length;
        // One byte more than the text, for the closing zero that filtered does not count.
        char* out = new char[length + 1];
        std::memcpy(out, text, static_cast<size_t>(length));
        out[length] = 0;
        filtered = length;
        return out;
    }
};

// A whole number as an extended value, to exercise compares through a template.
class WholeExt : public ZRDODataExtendedOpaque {
  public:
    ZRDODataExtendedOpaque* clone() const override { return new WholeExt(*this); }
    // Starts without a value. compare makes such an object for a side that is not yet of this
    // class and sets it from that side's text.
    ZRDODataExtendedOpaque* createEmpty() const override { return new WholeExt(); }
    // compare uses a value as it stands if its name equals the template's, so the name must belong
    // to this class alone: the cast in compare below rests on it.
    const char* getTypeName() const override { return "whole"; }
    // std::stol throws on a text such as "nine". set is assigned after it, so a new object stays
    // without a value then.
    void setValue(const char* text, long length, int) override {
        std::string s = decodeText(text, length);
        value = std::stol(s);
        set = true;
    }
    // While this is false, a stored value counts as empty and is sorted below others without a
    // call to compare.
    bool hasValue() const override { return set; }
    std::string getText() const override { return set ? std::to_string(value) : std::string(); }
    // The cast is valid because both sides carry the template's type name. The sign comes from
    // comparing, not from subtracting, which could overflow.
    int compare(const ZRDODataExtendedOpaque& o) const override {
        long other = static_cast<const WholeExt&>(o).value;
        return value < other ? -1 : (value > other ? 1 : 0);
    }
    // Meaningful only while set is true.
    long value = 0;
    bool set = false;
};

}  // namespace

// One value is reused throughout, so the steps also show that a new value replaces the type and
// content of the last one.
TEST(ZRDOData, RoundTripsEveryKindOfValue) {
    ZRDOData v;
    EXPECT_EQ(v.getDataType(), 0);
    EXPECT_EQ(v.getDataLength(), 0);

    // The zero byte and 0xFF show that bytes are kept by length and are neither cut at a zero nor
    // converted.
    const char bytes[] = {'a', 0, '\x7f', '\xff'};
    v.setValue(bytes, 4, 1);
    EXPECT_EQ(v.getDataType(), 1);
    EXPECT_EQ(v.getDataLength(), 4);
    EXPECT_EQ(Text(v), std::string(bytes, 4));

    v.setValue("hello", 5, 2);
    EXPECT_EQ(v.getDataType(), 2);
    EXPECT_EQ(Text(v), "hello");
    // This overload allocates the copy with new[] and leaves it to the caller, hence the
    // unique_ptr. The closing zero allows EXPECT_STREQ and is not part of the length 5.
    char* copy = nullptr;
    long length = 0;
    v.getValue(copy, length, nullptr, 2);
    std::unique_ptr<char[]> owner(copy);
    EXPECT_EQ(length, 5);
    EXPECT_STREQ(copy, "hello");

    // The lowest 16-bit number has no positive counterpart in its type, so it tests the way back
    // from sign and magnitude.
    v.setValue(int16_t{-32768});
    EXPECT_EQ(v.getDataType(), 5);
    int16_t s16 = 0;
    v.getValue(s16);
    EXPECT_EQ(s16, -32768);
    v.setValue(uint16_t{65535});
    EXPECT_EQ(v.getDataType(), 6);
    uint16_t u16 = 0;
    v.getValue(u16);
    EXPECT_EQ(u16, 65535);
    // Written as a subtraction because 2147483648 does not fit an int literal.
    v.setValue(int32_t{-2147483647 - 1});
    EXPECT_EQ(v.getDataType(), 7);
    int32_t s32 = 0;
    v.getValue(s32);
    EXPECT_EQ(s32, -2147483647 - 1);
    EXPECT_EQ(Text(v), "-2147483648");
    EXPECT_THROW(v.getValue(s16), UserMessageException);  // out of range
    v.setValue(uint32_t{4294967295u});
    EXPECT_EQ(v.getDataType(), 8);
    uint32_t u32 = 0;
    v.getValue(u32);
    EXPECT_EQ(u32, 4294967295u);
    // 4294967295 lies above the int32_t maximum of 2147483647, so the read is refused instead of
    // wrapping to -1.
    EXPECT_THROW(v.getValue(s32), UserMessageException);

    // 29 February 2024, 23:59:58. tm_year counts from 1900 and tm_mon from 0, so the leap day is
    // 124, 1, 29.
    struct tm t {};
    t.tm_year = 124;
    t.tm_mon = 1;
    t.tm_mday = 29;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
    struct TimeCase {
        int kind;
        const char* text;
    } timeCases[] = {{14, "20240229235958"}, {15, "20240229"}, {16, "235958"}};
    for (const auto& c : timeCases) {
        v.setValue(t, c.kind);
        EXPECT_EQ(v.getDataType(), c.kind);
        EXPECT_EQ(Text(v), c.text);
        struct tm back {};
        v.getValue(back);
        // A kind keeps just its own fields. The others read back as zero although the source had
        // them set: kind 16 drops the date, kind 15 the time.
        bool date = c.kind != 16, time = c.kind != 15;
        EXPECT_EQ(back.tm_year, date ? 124 : 0) << c.kind;
        EXPECT_EQ(back.tm_mon, date ? 1 : 0) << c.kind;
        EXPECT_EQ(back.tm_mday, date ? 29 : 0) << c.kind;
        EXPECT_EQ(back.tm_hour, time ? 23 : 0) << c.kind;
        EXPECT_EQ(back.tm_min, time ? 59 : 0) << c.kind;
        EXPECT_EQ(back.tm_sec, time ? 58 : 0) << c.kind;
    }
    // 13 is not one of the three time kinds, so the call fails before it looks at the fields.
    EXPECT_THROW(v.setValue(t, 13), UserMessageException);
    // Broken-down times outside the calendar are refused, whatever the field values.
    struct BadTime {
        int year, mon, mday, hour, kind;
    } badTimes[] = {
        {124, 1, 30, 0, 15},       // 30 February
        {124, 12, 1, 0, 15},       // month 13
        {124, -1, 1, 0, 14},       // month 0
        {-1900, 0, 1, 0, 15},      // year 0
        {INT32_MAX, 0, 1, 0, 15},  // a year far past 9999
        {INT32_MIN, INT32_MAX, 1, 0, 14},
        {124, 0, 1, 24, 16},  // hour 24
    };
    // The rows with INT32_MAX and INT32_MIN also show that adding 1900 to the year or 1 to the
    // month does not overflow.
    for (const auto& b : badTimes) {
        struct tm bad {};
        bad.tm_year = b.year;
        bad.tm_mon = b.mon;
        bad.tm_mday = b.mday;
        bad.tm_hour = b.hour;
        EXPECT_THROW(v.setValue(bad, b.kind), UserMessageException) << b.year << "/" << b.mon;
    }
    EXPECT_EQ(v.getDataType(), 16);  // a refused value leaves the last one
}

// Kind 0 reads the text as the type the value already has, which setDataType chooses beforehand.
TEST(ZRDOData, TextModeZeroConvertsIntoTheCurrentType) {
    // back is the text expected on reading; it is not looked at when ok is false.
    struct Case {
        int type;
        const char* text;
        bool ok;
        const char* back;
    } cases[] = {
        {7, " 42 ", true, "42"},     {7, "-17", true, "-17"},
        {7, "abc", false, ""},       {7, "99999999999", false, ""},
        {5, "40000", false, ""},     {8, "-1", false, ""},
        {12, "2.5", true, "2.5"},    {14, "20241231235959", true, "20241231235959"},
        {15, "20241301", false, ""}, {16, "246000", false, ""},
        {0, "plain", true, "plain"},
    };
    // The refused rows fail for different reasons: "abc" is no number, 99999999999 and 40000
    // exceed 2147483647 and 32767, -1 has no unsigned form, and month 13 and hour 24 do not exist.
    for (const auto& c : cases) {
        ZRDOData v;
        // Type 0 leaves the value untyped. The text then becomes a plain text, type 2, as the last
        // row expects.
        if (c.type) v.setDataType(c.type);
        if (c.ok) {
            v.setValue(c.text, static_cast<long>(std::strlen(c.text)), 0);
            EXPECT_EQ(v.getDataType(), c.type ? c.type : 2) << c.text;
            EXPECT_EQ(Text(v), c.back) << c.text;
        } else {
            EXPECT_THROW(v.setValue(c.text, static_cast<long>(std::strlen(c.text)), 0), UserMessageException)
                << c.text;
        }
    }
    ZRDOData v;
    // A null pointer is accepted only with length 0.
    EXPECT_THROW(v.setValue(nullptr, 3, 2), UserMessageException);
    EXPECT_THROW(v.setValue("x", -1, 2), UserMessageException);
    // Kind 5 is a number type and cannot be given directly; it has to be chosen with setDataType
    // and then filled with kind 0.
    EXPECT_THROW(v.setValue("x", 1, 5), UserMessageException);
    EXPECT_THROW(v.setDataType(18), UserMessageException);
    int32_t i = 0;
    try {
        // Reading as a number takes the whole text or fails: "12x" does not yield 12.
        Str("12x").getValue(i);
        ADD_FAILURE() << "no exception";
    } catch (const UserMessageException& e) {
        EXPECT_EQ(e.GetMessage().GetSetTitle(), "Data Object Message Set");
        // The code is -(6000 + message index), and index 1 stands for a text that cannot be
        // converted.
        EXPECT_EQ(e.GetMessage().GetCode(), -6001);
        EXPECT_NE(std::string(e.what()).find("12x"), std::string::npos) << e.what();
    }
    Str("  -12 ").getValue(i);
    EXPECT_EQ(i, -12);
    // A long text is shown cut short, never split inside a character.
    std::string longText = std::string(63, '7') + "\xC3\xA9" + std::string(5000, '8');
    try {
        Str(longText.c_str()).getValue(i);
        ADD_FAILURE() << "no exception";
    } catch (const UserMessageException& e) {
        std::string what = e.what();
        // A two-byte character follows the 63 digits, so a cut after 64 bytes would split it. The
        // message has to stop before that character.
        EXPECT_NE(what.find(std::string(63, '7') + "..."), std::string::npos) << what;
        // The source text has 5065 bytes, so this shows that the message does not grow with it.
        EXPECT_LT(what.size(), 200u) << what;
    }
}

// The type argument decides how both sides are read. Without it the left value's own type is used,
// so an int on the left compares as a number and a text on the left as text.
TEST(ZRDOData, ComparesAcrossStringAndIntTemplates) {
    ZRDOData ten = Str("10"), nine = Int(9);
    // As integers 10 > 9; as texts "10" < "9".
    EXPECT_GT(ten.compare(nine, 7, nullptr, 0), 0);
    EXPECT_LT(ten.compare(nine, 2, nullptr, 0), 0);
    EXPECT_LT(nine.compare(ten, 7, nullptr, 0), 0);
    EXPECT_GT(nine.compare(ten, nullptr, 0), -2);  // own type: int
    EXPECT_LT(nine.compare(ten, nullptr, 0), 0);
    EXPECT_EQ(Int(42).compare(Str(" 42"), 7, nullptr, 0), 0);
    // No number can be read from "x", and compare reports that instead of giving an order.
    EXPECT_THROW(Int(1).compare(Str("x"), 7, nullptr, 0), UserMessageException);
    // A text read as an integer is cut at its first non-digit: "12.9" under INT= 12 hits.
    EXPECT_EQ(Int(12).compare(Str("12.9"), 7, nullptr, 0), 0);
    EXPECT_EQ(Str("12.9").compare(Int(12), 7, nullptr, 0), 0);
    EXPECT_LT(Int(12).compare(Str("13.1"), 7, nullptr, 0), 0);
    EXPECT_THROW(Int(12).compare(Str("abc"), 7, nullptr, 0), UserMessageException);
    // Numbers beyond the compare type's range still compare by value.
    ZRDOData big, huge;
    big.setValue(uint64_t{5000000000u});
    huge.setValue(UINT64_MAX);
    struct Wide {
        ZRDOData a, b;
        int type, expected;
    } wide[] = {
        {Str("5000000000"), Int(10), 7, 1},   {big, Int(10), 7, 1},           {Int(-1), huge, 7, -1},
        {Str("-99999999999"), Int(0), 5, -1}, {big, Str("5000000000"), 7, 0}, {huge, big, 8, 1},
    };
    // Both directions are checked, as swapping the sides must just flip the sign. 5000000000
    // against 10 as type 7 gives 1 although the first number does not fit an int32_t.
    for (const auto& w : wide) {
        EXPECT_EQ(w.a.compare(w.b, w.type, nullptr, 0), w.expected) << Text(w.a) << " vs " << Text(w.b);
        EXPECT_EQ(w.b.compare(w.a, w.type, nullptr, 0), -w.expected) << Text(w.b) << " vs " << Text(w.a);
    }
    // The type is checked before the values, so even two ints fail under an unknown type.
    EXPECT_THROW(Int(1).compare(Int(2), 99, nullptr, 0), UserMessageException);
    // Empty values sort first.
    ZRDOData empty;
    // The left value has no type and none is given. The empty check gives the result before the
    // missing type matters.
    EXPECT_LT(empty.compare(Str("a"), nullptr, 0), 0);
    EXPECT_GT(Str("a").compare(empty, 2, nullptr, 0), 0);
    EXPECT_EQ(empty.compare(ZRDOData(), nullptr, 0), 0);
    // Dates compare chronologically, dates by their date part only.
    ZRDOData d1, d2;
    // With the type set first, kind 0 parses the 14 digits into a date and time.
    d1.setDataType(14);
    d1.setValue("20240101120000", 14, 0);
    EXPECT_LT(d1.compare(Str("20240101120001"), 14, nullptr, 0), 0);
    // Type 15 compares year, month and day, so the 12:00:00 on the left is left out.
    EXPECT_EQ(d1.compare(Str("20240101"), 15, nullptr, 0), 0);
}

// getCompareNumber turns a text into a number once, for use in later compares. The test demands
// the same result as comparing with the text itself.
TEST(ZRDOData, ATextsCompareNumberComparesAsTheTextInEveryIntegerType) {
    // Builds EBCDIC bytes by hand: minus is 0x60, blank 0x40, and the digits start at 0xF0. Other
    // characters are not handled. "-42" becomes 60 F4 F2.
    auto ebcdic = [](const char* ascii) {
        ZRDOData v(Enc(37), nullptr);
        std::string bytes;
        for (const char* c = ascii; *c; ++c)
            bytes += static_cast<char>(*c == '-' ? 0x60 : *c == ' ' ? 0x40 : 0xF0 + (*c - '0'));
        v.setValue(bytes.data(), static_cast<long>(bytes.size()), 2);
        return v;
    };
    std::vector<ZRDOData> texts = {Str("12"),
                                   Str(" -7 "),
                                   Str("12.9"),
                                   Str("-12.9"),
                                   Str("+0012"),
                                   Str("-0"),
                                   Str("1e3"),
                                   Str("5000000000"),
                                   Str("18446744073709551615"),
                                   Str("-9223372036854775808"),
                                   ebcdic("-42"),
                                   ebcdic(" 7")};
    ZRDOData bytes;
    // Bytes are not converted between code sets, so "31" is read as the ASCII digits it holds.
    bytes.setValue("31", 2, 1);
    texts.push_back(bytes);
    ZRDOData big;
    big.setValue(uint64_t{5000000000u});
    // Among these are numbers that the texts read as, such as 12, -7 and 1000 for "1e3", so
    // equality is tested besides less and greater.
    const ZRDOData others[] = {Int(12), Int(-7), Int(0), Int(13), Int(-12), Int(1000), big, Int(42), Int(7)};
    for (const ZRDOData& text : texts) {
        ZRDOData number;
        ASSERT_TRUE(text.getCompareNumber(number)) << Text(text);
        for (const ZRDOData& other : others)
            for (int type : {7, 8, 9, 10, 5, 6})
                EXPECT_EQ(other.compare(number, type, nullptr, 0), other.compare(text, type, nullptr, 0))
                    << Text(text) << " type " << type << " against " << Text(other);
    }
    // No number such a value holds: the compare keeps the text (and its failure).
    ZRDOData untouched = Int(5);
    // In turn: no number, no digits, a negative below the int64_t range, a value that is not text,
    // and an empty value.
    for (const ZRDOData& other : {Str("x1"), Str(""), Str("-18446744073709551615"), Int(3), ZRDOData()}) {
        EXPECT_FALSE(other.getCompareNumber(untouched)) << Text(other);
        EXPECT_EQ(untouched.getDataType(), 7);
    }
}

// A text read as a number the plain way: the blanks cut off into a copy, every byte checked, then
// the whole rest converted. getCompareNumber reads in place and must agree for every text.
struct PlainNumber {
    bool parsed = false;  // a number at all (a negative beyond the 64-bit range is one)
    // True where getCompareNumber must return true.
    bool ok = false;
    // Tells which field below holds the number: ZRDO_LONG i, ZRDO_ULONG u, ZRDO_DOUBLE d.
    int type = 0;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
};

// Returns at the first thing that rules a number out, so parsed and ok stay false unless set on
// the way.
PlainNumber ReadPlainly(const std::string& raw) {
    PlainNumber r;
    size_t b = raw.find_first_not_of(" \t");
    size_t e = raw.find_last_not_of(" \t");
    std::string s = b == std::string::npos ? std::string() : raw.substr(b, e - b + 1);
    if (s.empty()) return r;
    // The sign is skipped here because from_chars does not accept a leading plus.
    size_t pos = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    bool negative = s[0] == '-';
    if (pos == s.size()) return r;
    if (s.find_first_not_of("0123456789", pos) == std::string::npos) {
        uint64_t m = 0;
        auto c = std::from_chars(s.data() + pos, s.data() + s.size(), m);
        // from_chars reports a number above 18446744073709551615 as out of range, so
        // 18446744073709551616 is not read as a number.
        if (c.ec != std::errc() || c.ptr != s.data() + s.size()) return r;
        r.parsed = true;
        // Here parsed and ok differ: -18446744073709551615 is a number that a double can take, but
        // no 64-bit integer can.
        if (negative && m > uint64_t{1} << 63) return r;
        r.ok = true;
        // 9223372036854775807 still goes to ZRDO_LONG; 9223372036854775808 is the first to need
        // ZRDO_ULONG.
        if (!negative && m > static_cast<uint64_t>(INT64_MAX)) {
            r.type = ZRDO_ULONG;
            r.u = m;
        } else {
            r.type = ZRDO_LONG;
            // Negating in unsigned arithmetic avoids signed overflow for 9223372036854775808,
            // which int64_t can hold only as a negative.
            r.i = negative ? static_cast<int64_t>(0 - m) : static_cast<int64_t>(m);
        }
        return r;
    }
    // Shuts out words such as "inf" and "nan", which from_chars would accept as doubles.
    if (s.find_first_not_of("0123456789.eE+-", pos) != std::string::npos) return r;
    double d = 0;
    auto c = std::from_chars(s.data() + pos, s.data() + s.size(), d);
    if (c.ec != std::errc() || c.ptr != s.data() + s.size() || !std::isfinite(d)) return r;
    r.parsed = r.ok = true;
    r.type = ZRDO_DOUBLE;
    // The fraction is cut toward zero, as an integer compare does: -1.5 becomes -1.
    r.d = std::trunc(negative ? -d : d);
    return r;
}

TEST(ZRDOData, ATextReadsAsTheSameNumberAsThePlainReadingForEveryText) {
    std::vector<std::string> texts = {"", " ", "\t", "+", "-", "0", "-0", "+0", "007", "-007", " 42 ",
                                      "\t-42\t", "4 2", "42x", "x42", "1.5", "-1.5", ".5", "5.", "1e3",
                                      "-1e3", "1e400", "1..2", "--1", "+-1", "1-", "0x1F",
                                      "9223372036854775807", "9223372036854775808", "-9223372036854775808",
                                      "-9223372036854775809", "18446744073709551615", "18446744073709551616",
                                      "-18446744073709551615", "9999999999999999999", "99999999999999999999",
                                      "0000000000000000000000000042", "-000000000000000000000000001",
                                      "1234567890123456789", "12345678901234567890", " 0001 ", "１"};
    // Every text of up to four bytes over signs, blanks, digits, a point, an exponent and a letter.
    const char alphabet[] = {' ', '\t', '+', '-', '0', '1', '9', '.', 'e', 'x'};
    // level holds the texts of the current length, and appending each character gives the next
    // level. Four rounds add 10 + 100 + 1000 + 10000 = 11110 texts.
    std::vector<std::string> level = {""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> next;
        for (const std::string& t : level)
            for (char c : alphabet) next.push_back(t + c);
        texts.insert(texts.end(), next.begin(), next.end());
        level = std::move(next);
    }
    for (const std::string& text : texts) {
        // A text is read through its code set, while bytes are read as they stand. Both must give
        // the same outcome here.
        for (int kind : {ZRDO_STRING, ZRDO_BYTES}) {
            ZRDOData value;
            value.setValue(text.data(), static_cast<long>(text.size()), kind);
            // The int serves as a marker. Success gives a long, an unsigned long or a double, so
            // the type ZRDO_INT afterwards shows that nothing was written.
            ZRDOData number = Int(5);
            const PlainNumber want = ReadPlainly(text);
            ASSERT_EQ(value.getCompareNumber(number), want.ok) << "'" << text << "' kind " << kind;
            if (!want.ok) {
                EXPECT_EQ(number.getDataType(), ZRDO_INT) << "'" << text << "'";
                continue;
            }
            ASSERT_EQ(number.getDataType(), want.type) << "'" << text << "'";
            if (want.type == ZRDO_LONG) {
                int64_t got = 0;
                number.getValue(got);
                EXPECT_EQ(got, want.i) << "'" << text << "'";
            } else if (want.type == ZRDO_ULONG) {
                uint64_t got = 0;
                number.getValue(got);
                EXPECT_EQ(got, want.u) << "'" << text << "'";
            } else {
                double got = 0;
                number.getValue(got);
                EXPECT_EQ(got, want.d) << "'" << text << "'";
            }
        }
        // A text set into a number fails exactly when it reads as no number.
        ZRDOData typed;
        // A double can take even -18446744073709551615, so a failure means that the text was not
        // read as a number. That is why the check uses parsed and not ok.
        typed.setDataType(ZRDO_DOUBLE);
        bool threw = false;
        try {
            typed.setValue(text.data(), static_cast<long>(text.size()), 0);
        } catch (const UserMessageException&) {
            threw = true;
        }
        EXPECT_EQ(threw, !ReadPlainly(text).parsed) << "'" << text << "'";
    }
}

TEST(ZRDOData, CaseModeFilterAndCodeSets) {
    ZRDOData a = Str("Hello"), b = Str("hELLO");
    EXPECT_TRUE(a.isCaseSensitive());
    EXPECT_NE(a.compare(b, nullptr, 0), 0);
    // The case mode of the left value rules the compare: b stays case-sensitive and the result is
    // still equal.
    a.setCaseInsensitive();
    EXPECT_EQ(a.compare(b, nullptr, 0), 0);
    a.setCaseSensitive();
    EXPECT_NE(a.compare(b, 2, nullptr, 0), 0);

    TrimFilter trim;
    EXPECT_NE(Str("ab  ").compare(Str("ab"), nullptr, 0), 0);
    EXPECT_EQ(Str("ab  ").compare(Str("ab"), &trim, 0), 0);

    // The same text in two code sets is equal; conversion on the way out.
    ZRDOData latin(Enc(819), nullptr), utf8(Enc(1208), nullptr), ebcdic(Enc(37), nullptr);
    // The same three characters take 3 bytes in code set 819 and 5 in 1208, so a plain byte
    // compare would find them different.
    latin.setValue("\xE9t\xE9", 3, 2);
    utf8.setValue("\xC3\xA9t\xC3\xA9", 5, 2);
    EXPECT_EQ(latin.compare(utf8, nullptr, 0), 0);
    EXPECT_EQ(Text(latin, Enc(1208)), "\xC3\xA9t\xC3\xA9");
    ebcdic.setValue("\xC1\xC2", 2, 2);
    EXPECT_EQ(Text(ebcdic, Enc(1208)), "AB");
    // As raw bytes 0xC1 is above 0x41, the "A" of the other text. The result is less because both
    // sides are converted first.
    EXPECT_LT(ebcdic.compare(Str("AC"), nullptr, 0), 0);
    // Code point order: "Z" < "a" < "é" whatever the code set.
    EXPECT_LT(Str("Z").compare(Str("a"), nullptr, 0), 0);
    EXPECT_LT(Str("a").compare(latin, nullptr, 0), 0);
    ebcdic.setValue("\xF4\xF2", 2, 0);  // "42" in EBCDIC read as the current type (text)
    EXPECT_EQ(ebcdic.compare(Int(42), 7, nullptr, 0), 0);

    // setValue(other) converts a text into the receiver's code set and keeps it.
    ZRDOData target(Enc(37), nullptr);
    // The UTF-8 bytes have to be converted before they are stored, or they would be read as EBCDIC
    // later.
    target.setValue(utf8);
    EXPECT_EQ(target.getCodeSet(), Enc(37));
    EXPECT_EQ(Text(target, Enc(1208)), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(target.compare(latin, nullptr, 0), 0);

    // Case-insensitive compares follow the value's locale alike for ASCII and other texts: Turkish
    // lower-cases "I" to a dotless i.
    const auto* turkish = QORV::UTIK::I18NLocale::GetContext("tr_TR");
    ASSERT_NE(turkish, nullptr);
    auto folded = [&](const char* s, const QORV::UTIK::I18NLocaleContext* locale) {
        ZRDOData v(Enc(1208), locale);
        v.setValue(s, static_cast<long>(std::strlen(s)), 2);
        v.setCaseInsensitive();
        return v;
    };
    // Texts with bytes above 0x7F take the route through the locale's lower-casing, while pure
    // ASCII pairs can use a shorter fold. The rows check that both routes follow the same rule.
    struct Fold {
        const char* a;
        const char* b;
        bool turkish;
        bool equal;
    } folds[] = {
        {"TITLE", "title", false, true},       {"I\xC3\xA7", "i\xC3\xA7", false, true},
        {"TITLE", "title", true, false},       {"I\xC3\xA7", "i\xC3\xA7", true, false},
        {"TITLE", "t\xC4\xB1tle", true, true}, {"ABC", "abc", true, true},
    };
    for (const auto& f : folds) {
        const auto* locale = f.turkish ? turkish : nullptr;
        EXPECT_EQ(folded(f.a, locale).compare(folded(f.b, locale), nullptr, 0) == 0, f.equal)
            << f.a << " / " << f.b << (f.turkish ? " tr_TR" : "");
    }

    // clear keeps code set and case mode.
    target.setCaseInsensitive();
    target.clear(0);
    EXPECT_EQ(target.getDataType(), 0);
    EXPECT_EQ(target.getCodeSet(), Enc(37));
    EXPECT_FALSE(target.isCaseSensitive());
}

// The byte compare of two text forms answers as the full compare does whenever it answers, and it
// answers for one byte-ordered code set in either case mode (7-bit texts when folding).
TEST(ZRDOData, TextFormsCompareAsTheFullCompare) {
    const auto* english = QORV::UTIK::I18NLocale::GetContext("en_US");
    const auto* turkish = QORV::UTIK::I18NLocale::GetContext("tr_TR");
    ASSERT_NE(turkish, nullptr);
    // Chosen for the edges: prefixes, texts differing in case alone, bytes above 0x7F, and
    // characters such as "[" that stand between "Z" and "a" in ASCII, where folding to upper case
    // would give another order than folding to lower case.
    const char* const texts[] = {"", "a", "A", "ab", "aB", "Ab ", "Title", "TITLE", "t\xC4\xB1tle", "I", "i",
                                 "ValueText12", "VALUETEXT12", "ValueText13", "ValueText1", "\xE9t\xE9",
                                 "\xC9T\xC9", "Z", "[", "`", "\x7F", "\xC1\xC2"};
    std::vector<ZRDOData> values;
    // 3 code sets, 3 locales and 2 case modes with 22 texts give 396 values. The same bytes are
    // used under each code set, so they stand for other characters in 37 than in 819.
    for (int ccsid : {819, 1208, 37})
        for (const auto* locale : {english, turkish, static_cast<const QORV::UTIK::I18NLocaleContext*>(nullptr)})
            for (bool sensitive : {true, false})
                for (const char* t : texts) {
                    ZRDOData v(Enc(ccsid), locale);
                    v.setValue(t, static_cast<long>(std::strlen(t)), 2);
                    if (sensitive)
                        v.setCaseSensitive();
                    else
                        v.setCaseInsensitive();
                    values.push_back(v);
                }
    values.push_back(Str("Title"));  // the default code set
    ZRDOData bytes;
    bytes.setValue("Title", 5, 1);
    values.push_back(bytes);
    // Counts the answered pairs, so that a shortcut which refuses everything cannot pass.
    int answered = 0;
    for (const ZRDOData& a : values) {
        ZRDOData::TextCompareForm mine;
        ASSERT_TRUE(a.getTextCompareForm(mine));
        for (const ZRDOData& b : values) {
            ZRDOData::TextCompareForm other;
            ASSERT_TRUE(b.getTextCompareForm(other));
            // 2 is no valid compare result, so an answer that leaves r unset is noticed.
            int r = 2;
            // False means no answer, not unequal; such a pair is left to the full compare.
            if (!ZRDOData::compareTextForms(mine, other, r)) continue;
            ++answered;
            int full = 2;
            try {
                full = a.compare(b, nullptr, 0);
            } catch (const UserMessageException&) {
                ADD_FAILURE() << "the full compare failed where the forms answered: " << Text(a) << " / " << Text(b);
            }
            EXPECT_EQ(r, full) << Text(a) << " (" << a.getCodeSet()->GetName() << ", "
                               << (a.isCaseSensitive() ? "sensitive" : "insensitive") << ") / " << Text(b);
        }
    }
    EXPECT_GT(answered, 1000);
    // Not texts: no form. A case-insensitive 8-bit text and a Turkish fold leave it to the full compare.
    ZRDOData::TextCompareForm form;
    EXPECT_FALSE(Int(3).getTextCompareForm(form));
    // A refused value leaves an empty form, not a half-filled one.
    EXPECT_EQ(form.codeSet, nullptr);
    ZRDOData latin(Enc(819), english), turkishText(Enc(819), turkish);
    latin.setValue("\xE9", 1, 2);
    latin.setCaseInsensitive();
    turkishText.setValue("I", 1, 2);
    turkishText.setCaseInsensitive();
    ZRDOData::TextCompareForm a, b;
    ASSERT_TRUE(latin.getTextCompareForm(a));
    ASSERT_TRUE(turkishText.getTextCompareForm(b));
    int r = 0;
    // Even a form held against itself gets no answer: 0xE9 is outside the 7-bit range, and the
    // Turkish "I" does not fold as in ASCII.
    EXPECT_FALSE(ZRDOData::compareTextForms(a, a, r));
    EXPECT_FALSE(ZRDOData::compareTextForms(b, b, r));
    // This value has its own code set and locale. The one in the next line has neither, so its
    // form rests on the process defaults.
    EXPECT_TRUE(a.lasting);
    EXPECT_FALSE(Str("x").getTextCompareForm(form) && form.lasting);
}

TEST(ZRDOData, ExtendedValuesCompareThroughTheTemplate) {
    WholeExt tmpl;
    ZRDOData v;
    auto* ext = new WholeExt();
    ext->setValue("12", 2, 0);
    // adopt 1 hands the object to v, which deletes it; the test must not.
    v.setValue(ext, 1);
    EXPECT_EQ(v.getDataType(), 19);
    ZRDODataExtendedOpaque* out = nullptr;
    // Mode 2 lends the pointer: out is the very object that was set and still belongs to v.
    EXPECT_EQ(v.getExtendedValue(out, 2), 1);
    EXPECT_EQ(out, ext);
    EXPECT_EQ(Int(5).getExtendedValue(out, 2), 0);
    EXPECT_EQ(out, nullptr);

    // Texts and integers are converted into the template's class: 12 > 9 although "12" < "9".
    EXPECT_GT(v.compare(Str("9"), &tmpl, nullptr, 0), 0);
    EXPECT_EQ(v.compare(Int(12), &tmpl, nullptr, 0), 0);
    EXPECT_LT(Str("9").compare(v, &tmpl, nullptr, 0), 0);
    // With no template the left value's own object serves as one, so "9" still becomes a number.
    EXPECT_GT(v.compare(Str("9"), nullptr, 0), 0);  // own type 19
    // The exception comes from std::stol in WholeExt and passes through compare, hence
    // std::exception.
    EXPECT_THROW(v.compare(Str("nine"), &tmpl, nullptr, 0), std::exception);

    // Copies own their extended value.
    ZRDOData copy(v);
    ZRDOData assigned;
    assigned = v;
    // Deletes the object v had adopted. The copies must still read 12, which works because copying
    // clones the object.
    v.clear(0);
    EXPECT_EQ(Text(copy), "12");
    EXPECT_EQ(Text(assigned), "12");
    EXPECT_EQ(copy.compare(assigned, nullptr, 0), 0);
}

TEST(ZRDODataTree, NodesChildrenAttributesAndValuesRoundTrip) {
    ZRDOObject object("Order");
    EXPECT_EQ(object.getDataTree(), nullptr);
    ZRDODataTree* tree = object.createDataTree("Order");
    ASSERT_NE(tree, nullptr);
    // An object has one tree: the second call gives null and the first tree stays in place.
    EXPECT_EQ(object.createDataTree("Again"), nullptr);
    EXPECT_EQ(object.getDataTree(), tree);

    ZRDODataNode* root = tree->getRoot();
    EXPECT_STREQ(root->getStringId().getName(), "Order");
    root->setAttribute("QORV-XML-nodetype", "flat");
    const char* names[] = {"Id", "Amount", "When"};
    for (const char* name : names) {
        ZRDODataNode* node = tree->createNode(name);
        EXPECT_EQ(node->getParent(), nullptr);
        node->setAttribute("QORV-XML-nodetype", "field");
        ASSERT_EQ(root->appendChild(node), 1);
    }
    root->getChild(0)->getValue().setValue("A-1", 3, 2);
    root->getChild(1)->getValue().setValue(int32_t{250});
    struct tm t {};
    // Year 100 is 2000 and tm_mon stays 0, January, so kind 15 reads back as "20000101".
    t.tm_year = 100;
    t.tm_mday = 1;
    root->getChild(2)->getValue().setValue(t, 15);
    root->getChild(2)->setAttribute("QORV-XML-datatype", "datetime");
    root->getChild(2)->setAttribute("QORV-XML-datatype", "string");  // replaced

    ASSERT_EQ(root->getChildCount(), 3);
    EXPECT_EQ(root->getChild(3), nullptr);
    EXPECT_EQ(root->getChild(-1), nullptr);
    int types[] = {2, 7, 15};
    for (int i = 0; i < 3; ++i) {
        ZRDODataNode* child = root->getChild(i);
        EXPECT_STREQ(child->getName(), names[i]);
        EXPECT_EQ(child->getParent(), root);
        EXPECT_EQ(child->getDataType(), types[i]);
        EXPECT_STREQ(child->getAttribute("QORV-XML-nodetype"), "field");
    }
    EXPECT_EQ(Text(root->getChild(2)->getValue()), "20000101");
    EXPECT_STREQ(root->getChild(2)->getAttribute("QORV-XML-datatype"), "string");
    // A missing attribute reads as an empty text, so hasAttribute is needed to tell it from one
    // set to empty.
    EXPECT_STREQ(root->getAttribute("missing"), "");
    EXPECT_FALSE(root->hasAttribute("missing"));
    EXPECT_EQ(root->setAttribute(nullptr, "x"), 0);

    // Refused: null, a second parent, the root, a cycle, a node of another tree.
    ZRDODataNode* nested = tree->createNode("Nested");
    // nested now has a parent, which the next refusals rely on.
    EXPECT_EQ(root->getChild(0)->appendChild(nested), 1);
    EXPECT_EQ(root->appendChild(nullptr), 0);
    EXPECT_EQ(root->appendChild(nested), 0);
    // root stands above nested, so this link would close a ring.
    EXPECT_EQ(nested->appendChild(root), 0);
    ZRDODataNode* loose = tree->createNode("Loose");
    EXPECT_EQ(loose->appendChild(loose), 0);
    ZRDODataTree other("Other");
    EXPECT_EQ(root->appendChild(other.createNode("Foreign")), 0);
    // The refused calls must not have changed the children of this node.
    EXPECT_EQ(root->getChild(0)->getChildCount(), 1);
}

TEST(ZRDOData, SharedValuesCompareAndFailFromManyThreads) {
    // Values are read-only while compared; the first failure message of the process may be made by
    // any of the threads.
    ZRDOData ebcdic(Enc(37), nullptr), utf8(Enc(1208), nullptr), number = Str("12x");
    ebcdic.setValue("\xC1\xC2\xC3", 3, 2);  // "ABC"
    utf8.setValue("abc", 3, 2);
    utf8.setCaseInsensitive();
    // The threads count deviations here, and one check after the join reports them.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The values are captured by reference so that the threads share them; the join below
        // keeps them alive long enough.
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // utf8 is on the left and folds case, so "abc" equals the EBCDIC "ABC".
                if (utf8.compare(ebcdic, nullptr, 0) != 0) ++wrong;
                if (ebcdic.compare(utf8, nullptr, 0) >= 0) ++wrong;  // case-sensitive: "ABC" < "abc"
                try {
                    int32_t n = 0;
                    number.getValue(n);
                    ++wrong;
                } catch (const UserMessageException& e) {
                    if (e.GetMessage().GetCode() != -6001) ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
