// Date/time decorators: patterns, validation, canonical form, the pattern cache and the registry.
#include "zrfcustomdatetimedecorator.h"

#include <gtest/gtest.h>
#include <utik21/logobject.h>
#include <utik21/usermessage.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/capturedmessages.h"

using qorv::testing::Messages;

namespace {

// Attribute ids of this file; each test uses its own so that the process-wide cache cannot leak.
enum Attribute {
    kCutoffPattern = 100,
    kAmPm,
    kJulian,
    kMonthName,
    // The six bad patterns take one id each, 110 to 115, counted up from here. A new case takes
    // the next id and must stay below the next constant in use.
    kBadPatternFirst = 110,  // 110..115
    // The test of bounded values takes this id and the one after it, 121.
    kLongPattern = 120,
    kRegistry = 7,
    // The threads share five ids from here, 130 to 134, so that range has to stay free of other
    // tests.
    kThreads = 130,
    kEbcdic = 140,
    kNumbers = 150,
};

// A failed look-up leaves t null and the result is null too. The EXPECT only records the failure,
// so a caller that goes on to use the pointer has to check it first.
ZRFCustomDateTimeDecorator* Decorator(int type, int base, int attribute) {
    ZRFDataType* t = nullptr;
    EXPECT_EQ(GetDataTypeNoFlag(type, &t, base, attribute), 1);
    return t ? t->AsCustomDateTime() : nullptr;
}

// The pattern is stored before the look-up, because a decorator looked up without one has an empty
// pattern and accepts no value, as the registry test shows.
ZRFCustomDateTimeDecorator* Custom(int attribute, const char* pattern) {
    SetDateTimePattern(ZRF_DT_CUSTOM_DATETIME, attribute, pattern);
    return Decorator(ZRF_DT_CUSTOM_DATETIME, ZRF_DT_ASCII_STRING, attribute);
}

// Checks the value against the pattern only. Whether the day exists in its month is a question for
// ValidateDT, so 20230229 passes here and fails there.
int Validate(ZRFDataType* t, const std::string& v) {
    return t->Validate(reinterpret_cast<const ZRFByte*>(v.data()), static_cast<int>(v.size()));
}

// The cutoff and the century decide what a two-digit year means. With century 19, years from the
// cutoff up belong to the 1900s and the ones below it to the 2000s.
int ValidateDT(ZRFCustomDateTimeDecorator* d, const std::string& v, int cutoff, int century = 19) {
    return d->ValidateDateTime(reinterpret_cast<const ZRFByte*>(v.data()), static_cast<int>(v.size()), cutoff,
                               century);
}

// ToDefaultDateTime on a copy of v; "" on failure.
std::string Canonical(ZRFCustomDateTimeDecorator* d, const std::string& v, int cutoff = 50,
                      int century = 19) {
    // The buffer is passed by address and may come back changed or null, so it has to come from
    // new[]: what comes back after a success is released with delete[].
    ZRFByte* buffer = new ZRFByte[v.size() + 1];
    std::memcpy(buffer, v.data(), v.size());
    unsigned long length = v.size();
    if (!d->ToDefaultDateTime(&buffer, &length, cutoff, century)) {
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(length, 0u);
        return "";
    }
    // A success gives 14 digits, four for the year and two each for month, day, hour, minute and
    // second, followed by a zero that the length does not count.
    std::unique_ptr<ZRFByte[]> owner(buffer);
    EXPECT_EQ(length, 14u);
    EXPECT_EQ(buffer[14], 0);
    return std::string(reinterpret_cast<const char*>(buffer), length);
}

// The canonical text written in the decorator's pattern (and its base encoding); "" on failure.
std::string Output(int type, int base, int attribute, const std::string& canonical) {
    // The conversion starts from the plain ASCII type; the target type, base and attribute passed
    // to it choose the decorator that writes the text.
    ZRFDataType* ascii = nullptr;
    EXPECT_EQ(GetBaseDataType(ZRF_DT_ASCII_STRING, &ascii), 1);
    ZRFByte* out = nullptr;
    unsigned long length = 0;
    if (!ascii->ConvertWithFlag(0, type, reinterpret_cast<const ZRFByte*>(canonical.data()), canonical.size(),
                                &out, &length, base, attribute, 1, 0))
        return "";
    std::unique_ptr<ZRFByte[]> owner(out);
    return std::string(reinterpret_cast<const char*>(out), length);
}

TEST(DateTimePattern, TwoDigitYearsAndCutoff) {
    ZRFCustomDateTimeDecorator* d = Custom(kCutoffPattern, "DD/MN/YY");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->GetPattern(), "DD/MN/YY");
    // With cutoff 50 and century 19, year 49 lies below the cutoff and becomes 2000 + 49 = 2049.
    // Year 50 is not below it and becomes 1900 + 50 = 1950.
    EXPECT_EQ(Canonical(d, "31/12/49"), "20491231000000");
    EXPECT_EQ(Canonical(d, "31/12/50"), "19501231000000");
    EXPECT_EQ(ValidateDT(d, "31/12/49", 50), 1);
    // The characters between the tokens have to match the pattern exactly, so a dash does not pass
    // for a slash.
    EXPECT_EQ(ValidateDT(d, "31-12-49", 50), 0);
    EXPECT_EQ(ValidateDT(d, "31/12/4", 50), 0) << "shorter than the pattern";
    {
        Messages m;
        // A cutoff of 101 is refused whatever the value holds, and message 1070 carries the cutoff
        // itself. The index of a message is its code less 1000, here 70.
        EXPECT_EQ(ValidateDT(d, "31/12/49", 101), 0);
        ASSERT_EQ(m.Codes(), std::vector<int>{1070});
        EXPECT_EQ(m.First(1070)->GetParameter(0).GetInt32(), 101);
        EXPECT_EQ(m.First(1070)->GetIndex(), 70);
    }
    {
        Messages m;
        EXPECT_EQ(Canonical(d, "31/12/49", 101), "");
        EXPECT_EQ(m.Codes(), std::vector<int>{1070});
    }
    EXPECT_EQ(ZRFCustomDateTimeDecorator::ExpandTwoDigitYear(49, 50, 19), 2049);
    EXPECT_EQ(ZRFCustomDateTimeDecorator::ExpandTwoDigitYear(50, 50, 19), 1950);
    // 100 has more than two digits and cannot be expanded, which -1 tells the caller.
    EXPECT_EQ(ZRFCustomDateTimeDecorator::ExpandTwoDigitYear(100, 50, 19), -1);
    // Output: the canonical form written back in the pattern.
    EXPECT_EQ(Output(ZRF_DT_CUSTOM_DATETIME, 1, kCutoffPattern, "20491231000000"), "31/12/49");
}

TEST(DateTimePattern, CalendarCheck) {
    ZRFCustomDateTimeDecorator* d = Decorator(ZRF_DT_DEFAULT_DATE, ZRF_DT_ASCII_STRING, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->GetPattern(), "YYYYMNDD");
    // The default date reports its own attribute id, -3, although the look-up passed 0.
    EXPECT_EQ(d->GetAttributeId(), -3);
    EXPECT_EQ(ValidateDT(d, "20240229", 50), 1);
    {
        Messages m;
        EXPECT_EQ(ValidateDT(d, "20230229", 50), 0);
        ASSERT_EQ(m.Codes(), std::vector<int>{1069});
        const auto* msg = m.First(1069);
        ASSERT_EQ(msg->GetParameterCount(), 4u);
        EXPECT_EQ(msg->GetParameter(0).GetString(), "Day");
        EXPECT_EQ(msg->GetParameter(1).GetInt32(), 29);
        EXPECT_EQ(msg->GetParameter(2).GetString(), "Date");
        EXPECT_EQ(msg->GetParameter(3).GetString(), "20230229");
        // The codes and parameters can be read without a catalogue, but the text needs it loaded.
        // The four parameters fill the text in their order.
        ASSERT_TRUE(QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRFormatEngineUserMessages.ctg"));
        EXPECT_EQ(msg->GetIndex(), 69);
        EXPECT_EQ(msg->GetText(), "Invalid Day 29 in Date \"20230229\"");
    }
    {
        Messages m;
        EXPECT_EQ(ValidateDT(d, "20241329", 50), 0);
        EXPECT_EQ(Validate(d, "20241329"), 0);
        EXPECT_TRUE(m.Codes().empty()) << "month 13 fails the pattern check, without a message";
    }
    // Validate has no calendar check.
    EXPECT_EQ(Validate(d, "20230229"), 1);
    EXPECT_EQ(Canonical(d, "20240229"), "20240229000000");
    // Parts the pattern does not have are written as zeros: a time alone gets eight zeros for its
    // date.
    EXPECT_EQ(Canonical(Decorator(ZRF_DT_DEFAULT_TIME, 1, 0), "235959"), "00000000235959");
    EXPECT_EQ(Canonical(Decorator(ZRF_DT_DEFAULT_DATETIME, 1, 0), "20240229235959"), "20240229235959");
}

TEST(DateTimePattern, AmPm) {
    ZRFCustomDateTimeDecorator* d = Custom(kAmPm, "HH:MM AM");
    ASSERT_NE(d, nullptr);
    // 12 AM is hour 0 and 12 PM stays 12; the other afternoon hours gain 12, so 01:15 PM becomes
    // 131500. By the same sum 13:00 PM would be hour 25 and is refused.
    EXPECT_EQ(Canonical(d, "12:30 AM"), "00000000003000");
    EXPECT_EQ(Canonical(d, "01:15 PM"), "00000000131500");
    EXPECT_EQ(Canonical(d, "12:05 PM"), "00000000120500");
    EXPECT_EQ(Canonical(d, "13:00 PM"), "") << "no hour 25";
    // The way back takes 12 off an afternoon hour, so 13 becomes 01 PM, and hour 0 is written as
    // 12 AM.
    EXPECT_EQ(Output(30, 1, kAmPm, "00000000130000"), "01:00 PM");
    EXPECT_EQ(Output(30, 1, kAmPm, "00000000000000"), "12:00 AM");
    EXPECT_EQ(Output(30, 1, kAmPm, "00000000115959"), "11:59 AM");
    EXPECT_EQ(Output(30, 1, kAmPm, "00000000120000"), "12:00 PM");
    // An hour beyond the day has no place on a 12-hour clock; it must not come out as an afternoon.
    EXPECT_EQ(Output(30, 1, kAmPm, "00000000250000"), "");
    EXPECT_EQ(Output(30, 1, kAmPm, "00000000240000"), "");
    EXPECT_EQ(Validate(d, "01:15 PM"), 1);
    // The marker is compared with its case, unlike month names, which are read in either case.
    EXPECT_EQ(Validate(d, "01:15 pm"), 0);
    EXPECT_EQ(Validate(d, "01:60 PM"), 0);
}

// A number in a value is read the way atoi reads its places: blanks first, a sign, then the digits
// up to the first other character. Written numbers are zero-padded to the token's width.
TEST(DateTimePattern, NumbersAreReadAndWrittenPlaceByPlace) {
    ZRFCustomDateTimeDecorator* d = Custom(kNumbers, "DD/MN/YYYY HH:MM");
    ASSERT_NE(d, nullptr);
    struct Case {
        const char* value;
        const char* canonical;
    } cases[] = {
        {"29/02/2024 23:59", "20240229235900"},
        {" 1/02/2024 07:05", "20240201070500"},  // a leading blank
        {"+1/02/2024 07:05", "20240201070500"},  // a plus sign
        {"1x/02/2024 07:05", "20240201070500"},  // digits up to the first other character
        {"01/02/ 999 00:00", "09990201000000"},  // a three-digit year is padded back to four
        {"-1/02/2024 07:05", ""},                // a negative day is out of range
        {"01/13/2024 07:05", ""},
    };
    // In " 1/02/2024 07:05" the blank is skipped and the day reads as 1, then the canonical form
    // pads it to 01. "1x" also gives day 1, because reading stops at the x.
    for (const Case& c : cases) EXPECT_EQ(Canonical(d, c.value), c.canonical) << c.value;
    EXPECT_EQ(Output(30, 1, kNumbers, "20240201070500"), "01/02/2024 07:05");
    // Year 9 fills the four places of YYYY as 0009.
    EXPECT_EQ(Output(30, 1, kNumbers, "00090201070500"), "01/02/0009 07:05");
}

TEST(DateTimePattern, DayOfYearAndMonthNames) {
    ZRFCustomDateTimeDecorator* d = Custom(kJulian, "YYYYJJJ");
    ASSERT_NE(d, nullptr);
    // January has 31 days and February 2024 has 29, so day 60 of that year is 29 February.
    EXPECT_EQ(Canonical(d, "2024060"), "20240229000000");
    EXPECT_EQ(Canonical(d, "2023365"), "20231231000000");
    EXPECT_EQ(ValidateDT(d, "2024366", 50), 1);
    {
        Messages m;
        // Day 366 has the right form but 2023 has only 365 days. The calendar check refuses it and
        // reports 1069.
        EXPECT_EQ(ValidateDT(d, "2023366", 50), 0);
        EXPECT_EQ(m.Codes(), std::vector<int>{1069});
    }
    // 1 March 2024 is day 31 + 29 + 1 = 61, padded to the three places of JJJ.
    EXPECT_EQ(Output(30, 1, kJulian, "20240301000000"), "2024061");

    ZRFCustomDateTimeDecorator* named = Custom(kMonthName, "MON DD YYYY");
    ASSERT_NE(named, nullptr);
    // A month name is read in either case, but written in capitals, as the output of December
    // below shows.
    EXPECT_EQ(ValidateDT(named, "feb 03 2024", 50), 1);
    EXPECT_EQ(ValidateDT(named, "FEX 03 2024", 50), 0);
    EXPECT_EQ(Canonical(named, "feb 03 2024"), "20240203000000");
    EXPECT_EQ(Output(30, 1, kMonthName, "20241225000000"), "DEC 25 2024");
}

TEST(DateTimePattern, PatternsThatAcceptNoValue) {
    // Each value is as long as its pattern and has digits where the letters stand, so it is the
    // pattern that is refused and not the length of the value.
    const struct {
        const char* pattern;
        const char* value;
    } cases[] = {{"YMD", "123"},       {"YYYMN", "12312"},   {"DDJJJ", "01001"},
                 {"HHMMHH", "101010"}, {"hhmmss", "101010"}, {"/DD", "/12"}};
    int attribute = kBadPatternFirst;
    for (const auto& c : cases) {
        ZRFCustomDateTimeDecorator* d = Custom(attribute++, c.pattern);
        ASSERT_NE(d, nullptr) << c.pattern;
        EXPECT_EQ(Validate(d, c.value), 0) << c.pattern;
        EXPECT_EQ(ValidateDT(d, c.value, 50), 0) << c.pattern;
        // "/DD" is the one pattern on which the calls differ: both validations refuse "/12", while
        // the conversion still reads day 12 and leaves the other parts zero. A successful
        // conversion is therefore no proof that a value validates.
        EXPECT_EQ(Canonical(d, c.value), std::string(c.pattern) == "/DD" ? "00000012000000" : "")
            << c.pattern;
    }
    // A value longer or shorter than the pattern is invalid.
    ZRFCustomDateTimeDecorator* d = Decorator(ZRF_DT_DEFAULT_DATE, 1, 0);
    EXPECT_EQ(Validate(d, "202402290"), 0);
    EXPECT_EQ(Validate(d, "2024022"), 0);
}

TEST(DateTimeRegistry, CustomPatternsAndLookups) {
    // A look-up for an attribute without a pattern still succeeds. It gives a decorator with an
    // empty pattern, which refuses even the empty value.
    ZRFCustomDateTimeDecorator* before = Decorator(ZRF_DT_CUSTOM_DATETIME, 1, kRegistry);
    ASSERT_NE(before, nullptr);
    EXPECT_STREQ(before->GetPattern(), "");
    for (const char* v : {"2024-02-29", "20240229", "", "x"}) EXPECT_EQ(Validate(before, v), 0) << v;
    EXPECT_EQ(Canonical(before, "2024-02-29"), "") << "no pattern, no value";
    EXPECT_EQ(Output(30, 1, kRegistry, "20240229000000"), "");

    EXPECT_FALSE(GetDateTimePattern(30, kRegistry));
    const char* text = "YYYY-MN-DD";
    // The store hands back the very pointer it was given, which is what this comparison of two
    // char pointers checks. A refused store returns null.
    EXPECT_EQ(SetDateTimePattern(30, kRegistry, text), text);
    std::string pattern;
    EXPECT_TRUE(GetDateTimePattern(30, kRegistry, &pattern));
    EXPECT_EQ(pattern, "YYYY-MN-DD");
    // The decorator looked up at the start of the test has an empty pattern. Clearing the
    // decorators makes the next look-up build one from the stored pattern, which itself survives
    // the clearing. The old pointer is not used after this.
    ClearDateTimeDecorators();

    ZRFDataType* t = nullptr;
    ASSERT_EQ(GetDataTypeNoFlag(30, &t, 1, kRegistry), 1);
    EXPECT_EQ(Validate(t, "2024-02-29"), 1);
    EXPECT_EQ(t->GetId(), 30);
    EXPECT_EQ(t->GetBaseId(), 1);
    EXPECT_STREQ(t->GetName(), "Custom_DateTime");
    EXPECT_STREQ(t->GetBaseName(), "Ascii_String");

    ZRFDataType* again = nullptr;
    ASSERT_EQ(GetDataType(30, &again, 0, 1, kRegistry), 1);
    // The cache is keyed by the base as well as the attribute: asking for base 4 instead of 1
    // gives another object below.
    EXPECT_EQ(again, t) << "two look-ups of the same (base, attribute) give the same object";
    ZRFDataType* overEbcdic = nullptr;
    ASSERT_EQ(GetDataType(30, &overEbcdic, 0, 4, kRegistry), 1);
    EXPECT_NE(overEbcdic, t);

    // The default types fill the cache with their default patterns.
    ASSERT_NE(Decorator(ZRF_DT_DEFAULT_DATETIME, 1, 0), nullptr);
    ASSERT_NE(Decorator(ZRF_DT_DEFAULT_DATE, 1, 0), nullptr);
    // No pattern was stored under attribute 99, and the default type 27 still answers with its
    // own.
    EXPECT_TRUE(GetDateTimePattern(27, 99, &pattern));
    EXPECT_EQ(pattern, "YYYYMNDDHHMMSS");
    EXPECT_TRUE(GetDateTimePattern(29, 0, &pattern));
    EXPECT_EQ(pattern, "YYYYMNDD");
    // Negative ids are refused for custom patterns; -3, for one, is the id the default date
    // reports. Nothing is stored, so the later look-up of -4 finds no pattern.
    EXPECT_EQ(SetDateTimePattern(30, -4, "YYYY"), nullptr);
    EXPECT_EQ(SetDateTimePattern(30, 1, nullptr), nullptr);
    EXPECT_FALSE(GetDateTimePattern(30, -4, &pattern));

    // A date/time type over a date/time type does not exist.
    Messages m;
    ZRFDataType* nested = nullptr;
    EXPECT_EQ(GetDataTypeNoFlag(30, &nested, 27, kRegistry), 0);
    EXPECT_EQ(nested, nullptr);
}

TEST(DateTimeRegistry, BaseEncodingIsUsedBothWays) {
    SetDateTimePattern(30, kEbcdic, "YYYYMNDD");
    ZRFDataType* d = nullptr;
    // Base 4 is the EBCDIC type, whose digits 0 to 9 are the bytes 0xF0 to 0xF9. The pattern
    // itself is stored as plain text and serves both bases.
    ASSERT_EQ(GetDataTypeNoFlag(30, &d, 4, kEbcdic), 1);
    const std::string ebcdic = "\xF2\xF0\xF2\xF4\xF0\xF2\xF2\xF9";  // "20240229"
    EXPECT_EQ(Validate(d, ebcdic), 1);
    EXPECT_EQ(Output(30, 4, kEbcdic, "20240229000000"), ebcdic);
    // Out of the type: through the base encoding into text.
    ZRFByte* out = nullptr;
    unsigned long length = 0;
    ASSERT_EQ(d->ConvertFrom(1, reinterpret_cast<const ZRFByte*>(ebcdic.data()), ebcdic.size(), &out, &length,
                             4, kEbcdic, 1, 0),
              1);
    std::unique_ptr<ZRFByte[]> owner(out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), length), "20240229");
}

TEST(DateTimeSafety, ValuesAreBounded) {
    ZRFCustomDateTimeDecorator* d = Decorator(ZRF_DT_DEFAULT_DATE, 1, 0);
    // Shorter than the pattern: refused without reading past the value.
    EXPECT_EQ(Canonical(d, "2024"), "");
    EXPECT_EQ(Canonical(d, ""), "");
    // The length starts at 5, so the 0 afterwards shows that it is reset even when there is no
    // buffer to work on.
    unsigned long length = 5;
    ZRFByte* none = nullptr;
    EXPECT_EQ(d->ToDefaultDateTime(&none, &length, 50, 19), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(d->ToDefaultDateTime(nullptr, &length, 50, 19), 0);

    // 150 bytes: only the first 120 are read.
    EXPECT_EQ(Canonical(d, "20240229" + std::string(142, 'x')), "20240229000000");
    std::string pattern(118, '-');
    pattern += "DD";  // the day sits in bytes 118 and 119
    ZRFCustomDateTimeDecorator* inside = Custom(kLongPattern, pattern.c_str());
    // The value has 118 + 2 + 30 = 150 bytes, and the day still lies within the first 120. Unlike
    // Validate, the conversion accepts bytes after the end of the pattern.
    EXPECT_EQ(Canonical(inside, std::string(118, '-') + "07" + std::string(30, 'x')), "00000007000000");
    pattern += "-MN";  // the month would sit in bytes 121 and 122
    // A second attribute id keeps this pattern apart from the one that was just looked up.
    ZRFCustomDateTimeDecorator* beyond = Custom(kLongPattern + 1, pattern.c_str());
    EXPECT_EQ(Canonical(beyond, std::string(118, '-') + "07-12" + std::string(27, 'x')), "");

    EXPECT_EQ(d->Validate(nullptr, 8), 0);
    EXPECT_EQ(d->Validate(reinterpret_cast<const ZRFByte*>("20240229"), -1), 0);
}

// Look-ups and pattern stores from many threads; run under ThreadSanitizer to check the locks.
TEST(DateTimeRegistry, ConcurrentLookupsAndStores) {
    ASSERT_NE(Decorator(ZRF_DT_DEFAULT_DATETIME, 1, 0), nullptr);  // caches the canonical pattern
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                // Eight threads work on the same five ids, so stores and look-ups meet on one
                // entry. Adding t to i below shifts the rounds in which each thread stores.
                const int attribute = kThreads + (i % 5);
                if ((i + t) % 3 == 0) SetDateTimePattern(30, attribute, (i % 2) ? "YYYYMNDD" : "YYYY/MN/DD");
                ZRFDataType* type = nullptr;
                // Only success and a non-null pointer can be asked for here, since another thread
                // may just have stored either of the two patterns.
                if (!GetDataType(30, &type, 0, 1, attribute) || type == nullptr) ++failures;
                ZRFDataType* date = nullptr;
                // No thread stores a pattern for the default date, so its answer has to stay right
                // throughout.
                if (!GetDataType(29, &date, 0, 1, 0) || Validate(date, "20240229") != 1) ++failures;
                if (!GetDateTimePattern(27, 0)) ++failures;
                // A copy is whole: one of the two texts, never one freed under the reader.
                std::string copy;
                if (GetDateTimePattern(30, attribute, &copy) && copy != "YYYYMNDD" && copy != "YYYY/MN/DD")
                    ++failures;
            }
        });
    }
    // The threads only count failures in the atomic. The count is compared after the last join,
    // when no thread can add to it any more.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
