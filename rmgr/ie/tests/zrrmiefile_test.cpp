// The rules export file's shared rules: versions, comment records, the over-long value report and
// the date columns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "pvx26tools/zrqelf.h"
#include "zrrmiefile.h"
#include "zrrmreaders.h"

namespace {

// The older versions have to match whole: "4.1 " is refused for its trailing blank while "5.6 "
// passes. "50.1" fails because its second character is not the point.
TEST(RulesFileVersions, TheAcceptedListAndAnyFiveDotNumber) {
    // Any text whose first two characters are "5.", whatever follows them.
    for (const char* version :
         {"2.3", "3.0", "3.1", "3.2", "4.0", "4.1", "5.", "5.6", "5.9", "5.10", "5.6.1", "5.6 ", "5.10 beta", "5.6x"})
        EXPECT_TRUE(zrrie::IsAcceptedVersion(version)) << version;
    for (const char* version : {"", "5", "4.2", "2.2", " 5.6", "4.1 ", "4.1.1", "6.0", "50.1", "5,6"})
        EXPECT_FALSE(zrrie::IsAcceptedVersion(version)) << version;
    // A null pointer is refused like an unknown version.
    EXPECT_FALSE(zrrie::IsAcceptedVersion(nullptr));
    // A version field holds a number; one that is not accepted is still a version.
    for (const char* version : {"5", "6.0", "5.", "50.1", "2.3"}) EXPECT_TRUE(zrrie::IsVersionNumber(version)) << version;
    // Here the whole text counts: digits first, then at most one point and further digits. The two
    // checks are therefore independent: "5.6x" is accepted but is no number, and "6.0" is a number
    // but is not accepted.
    for (const char* version : {"", ".5", "5.6x", "5.6.1", " 5.6", "5.6 ", "v5"})
        EXPECT_FALSE(zrrie::IsVersionNumber(version)) << version;
}

// A version field that holds a text is a version, read or not: its text is kept for the refusal. A
// field that cannot be decoded, or none at all, is damage of the record.
TEST(RulesFileVersions, AVersionFieldHoldsAVersionTextOrIsDamaged) {
    // The flag whole is the expected result of the check; unsupported and text say how a refusal
    // is explained.
    struct Case {
        const char* fields;  // after the code
        bool whole;
        bool unsupported;
        const char* text;
    };
    // A field passes if it is an accepted version or a number: "5.6x" is the first, "4.2" the
    // second. "abc" is neither, so its text is kept. "\q" and "4\x00" cannot be decoded to a text,
    // so they count as damage and no version is recorded. The lone line end is a field that is
    // present but empty.
    const Case cases[] = {
        {"5.6", true, false, ""},     {"4.2", true, false, ""},      {"5.6x", true, false, ""},
        {"abc", false, true, "abc"},  {" 5.6", false, true, " 5.6"}, {"4.1x", false, true, "4.1x"},
        {"\n", false, true, ""},      {"4.1.1", false, true, "4.1.1"},
        {"\\q", false, false, ""},    {"4\\x00", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        zrrie::RecordDamage damage;
        EXPECT_EQ(zrrie::CheckRecordFields(zrrie::kVersionRecord, 5.6f, c.fields, damage), c.whole);
        EXPECT_EQ(damage.unsupportedVersion, c.unsupported);
        EXPECT_EQ(damage.version, c.text);
        if (!c.whole) {
            // Fields are counted from 1 with the record code as the first, so the version is field
            // 2.
            EXPECT_EQ(damage.field, 2);
        }
    }
    // A record that ends before its version holds none.
    zrrie::RecordDamage damage;
    EXPECT_FALSE(zrrie::CheckRecordFields(zrrie::kVersionRecord, 5.6f, "", damage));
    // Nothing at all after the code is reported as missing, unlike the lone line end in the table,
    // which is an unsupported empty version.
    EXPECT_TRUE(damage.missing);
    EXPECT_FALSE(damage.unsupportedVersion);
}

TEST(RulesFileComments, HeadBodyAndListingsDiffer) {
    struct Case {
        const char* field;
        bool head, body, listing;
        int32_t bodyCode, listingCode;
        bool damagedCode = false;  // a code with anything after its digits
    };
    // A leading blank makes a comment in the head and in a listing but not in the body, so "
    // 10002" gives code 10002 in the body and 0 in a listing. "99999999999" exceeds 2147483647,
    // the largest int32_t, and gives 0. "10004x" still gives 10004 but is marked as damaged, while
    // "x10004" has no leading digits and is neither.
    const Case cases[] = {
        {"", true, false, false, 0, 0},
        {"#x", true, true, true, 0, 0},
        {" 10002", true, false, true, 10002, 0},
        {"\t10002", true, false, true, 10002, 0},
        {"10002", false, false, false, 10002, 10002},
        {"R", false, false, false, 0, 0},
        {"abc", false, false, false, 0, 0},
        {"99999999999", false, false, false, 0, 0},
        {"10004x", false, false, false, 10004, 10004, true},
        {"10004 ", false, false, false, 10004, 10004, true},
        {" 10002x", true, false, true, 10002, 0, true},
        {"-1x", false, false, false, -1, -1, true},
        {"x10004", false, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(zrrie::IsHeadComment(c.field), c.head);
        EXPECT_EQ(zrrie::IsBodyComment(c.field), c.body);
        EXPECT_EQ(zrrie::IsListingComment(c.field), c.listing);
        EXPECT_EQ(zrrie::BodyRecordCode(c.field), c.bodyCode);
        EXPECT_EQ(zrrie::ListingRecordCode(c.field), c.listingCode);
        EXPECT_EQ(zrrie::IsDamagedCode(c.field), c.damagedCode);
    }
}

TEST(RulesFileLimits, AnOverLongValueIsReportedWithItsLimit) {
    // A value of exactly 120 characters still fits and 121 does not; the size in the report leaves
    // out the terminator.
    const std::string fits(120, 'n');
    const std::string over(121, 'n');
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(zrrie::FitsLimit(fits.c_str(), zrrie::kNameLimit));
    // A value that fits must write nothing to standard error.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(zrrie::FitsLimit(over.c_str(), zrrie::kNameLimit));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\nString: " + over + "\n  Its size: 121 is longer than allocated size: 120\n");
}

TEST(RulesFileDates, ColumnsOfTheTextsTheToolsLibraryWrites) {
    struct Case {
        const char* text;
        int century, year, month, day, hour, minute, second, hundredths;
    };
    // A year of two digits gets century 19, so "99-01-01" is 1999, while "0100" splits into
    // century 1 and year 0. Of the three decimals two are kept: .999 gives 99 hundredths and .120
    // gives 12.
    const Case cases[] = {
        {"2005-03-07 09:08:06.000", 20, 5, 3, 7, 9, 8, 6, 0},
        {"1999-12-31 23:59:59.999", 19, 99, 12, 31, 23, 59, 59, 99},
        {"99-01-01 00:00:00.120", 19, 99, 1, 1, 0, 0, 0, 12},
        {"00-00-00 00:00:00.000", 19, 0, 0, 0, 0, 0, 0, 0},
        {"0100-01-01 00:00:00.000", 1, 0, 1, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZRDate date;
        // Filled with a pattern other than zero, so that a field the reader forgets to set shows
        // up, including pad.
        std::memset(&date, 0xEE, sizeof date);
        ASSERT_EQ(ZRRMReadDateColumns(c.text, &date), 1);
        EXPECT_EQ(date.century, c.century);
        EXPECT_EQ(date.year, c.year);
        EXPECT_EQ(date.month, c.month);
        EXPECT_EQ(date.day, c.day);
        EXPECT_EQ(date.hour, c.hour);
        EXPECT_EQ(date.minute, c.minute);
        EXPECT_EQ(date.second, c.second);
        // Stored in milliseconds but read in hundredths: 99 becomes 990, so the last digit of .999
        // is lost.
        EXPECT_EQ(date.milliseconds, c.hundredths * 10);
        EXPECT_EQ(date.pad, 0);
    }
}

TEST(RulesFileDates, TheWrittenFormReadsBackByColumns) {
    ZRDate date{};
    date.century = 20;
    date.year = 26;
    date.month = 12;
    date.day = 15;
    date.hour = 10;
    date.minute = 33;
    date.second = 7;
    // A whole number of hundredths, so it survives the round trip; 457 would come back as 450.
    date.milliseconds = 450;
    std::ostringstream field;
    ASSERT_EQ(ZREncodeQELF(field, date, ","), 1);
    std::string record = field.str();
    // The decoder takes a pointer to a writable cursor, so it works on the string's own buffer,
    // and record has to outlive text.
    char* cursor = record.data();
    const char* text = ZRDecodeQELF(&cursor, ",");
    ASSERT_NE(text, nullptr);
    ZRDate back{};
    ASSERT_EQ(ZRRMReadDateColumns(text, &back), 1);
    // Reading a two-digit year would give 19, so 20 also shows that the year was written with four
    // digits.
    EXPECT_EQ(back.century, 20);
    EXPECT_EQ(back.year, 26);
    EXPECT_EQ(back.second, 7);
    EXPECT_EQ(back.milliseconds, 450);
}

TEST(RulesFileDates, ShortOrForeignTextsFailWithoutReadingPastThem) {
    // Each text sits in a buffer of exactly its size, so a read past it shows under AddressSanitizer.
    for (const char* text : {"", "abc", "2005", "2005-03-07 09:08:06.0", "99-01-01 00:00:00.1", "2005-0x-07 09:08:06.000",
                             "-005-03-07 09:08:06.000"}) {
        SCOPED_TRACE(text);
        // One more than the length, for the terminator, so the text is complete and nothing lies
        // behind it.
        const size_t size = std::strlen(text) + 1;
        // A plain array and not a std::string, whose spare capacity could hide a read past the
        // end.
        std::unique_ptr<char[]> exact(new char[size]);
        std::memcpy(exact.get(), text, size);
        ZRDate date{};
        // The texts cover lengths that stop too early, a letter among the digits and a sign.
        // "-005" has to fail although an ordinary number parser would take it.
        EXPECT_EQ(ZRRMReadDateColumns(exact.get(), &date), 0);
    }
    ZRDate date{};
    EXPECT_EQ(ZRRMReadDateColumns(nullptr, &date), 0);
}

}  // namespace
