/*
 * Checks the small date and time components and the types built from them. Reading gives 0 or the
 * code of the first part that fails, from the largest unit down, and leaves the old value alone on
 * failure; writing gives the number of characters, or -1 with an empty text.
 */
#include <gtest/gtest.h>
#include <pvx26tools/zrdateparts.h>

TEST(DatePartsTest, ComponentsHoldOneInteger) {
    ZRYear y(2024);
    ZRMonth m = 2;
    ZRDay d;
    ZRHour h(23);
    ZRMinute mi(59);
    ZRSecond s(0);
    EXPECT_EQ(y.getValue(), 2024);
    EXPECT_EQ(static_cast<int32_t>(m), 2);
    EXPECT_EQ(d.getValue(), 0);
    d.setValue(31);
    EXPECT_EQ(d.getValue(), 31);
    // The components convert to integers by themselves, so the sum is 23 + 59 + 0.
    EXPECT_EQ(h + mi + s, 82);
}

TEST(DatePartsTest, MonthNames) {
    struct Case {
        int month;
        size_t size;
        int result;
        const char* text;
    };
    // A name needs four bytes with its terminator, so May with a size of 3 is refused.
    const Case cases[] = {
        {1, 4, 3, "JAN"}, {2, 4, 3, "FEB"}, {6, 10, 3, "JUN"}, {12, 4, 3, "DEC"},
        {0, 4, -1, ""},   {13, 4, -1, ""},  {-1, 4, -1, ""},   {5, 3, -1, ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so that an empty text after a failure shows that putStr wrote the
        // terminator.
        char buf[10] = "xxxxxxxxx";
        EXPECT_EQ(ZRMonth(c.month).putStr(buf, c.size), c.result) << c.month;
        EXPECT_STREQ(buf, c.text) << c.month;
    }
    char small[4];
    EXPECT_EQ(ZRMonth(3).putStr(small), 3);
    EXPECT_STREQ(small, "MAR");
    EXPECT_EQ(ZRMonth(3).putStr(nullptr, 4), -1);
}

TEST(DatePartsTest, DateInitISO) {
    struct Case {
        const char* text;
        int result;
    };
    // A text that ends early fails at the first part that is not complete: 2023013 lacks a digit
    // of its day and gives -16. When two parts are wrong the earlier one counts, so 00001301 gives
    // the year's -17 and 20231332 the month's -15.
    const Case cases[] = {
        {"20240229", 0},    // leap year
        {"20000229", 0},    // divisible by 400
        {"19000229", -16},  // divisible by 100 only
        {"20230229", -16}, {"20230228", 0},   {"20231231", 0},   {"20230431", -16}, {"20230430", 0},
        {"00010101", 0},   {"99991231", 0},   {"00000101", -17}, {"20231301", -15}, {"20230001", -15},
        {"20230100", -16}, {"2023013", -16},  {"202301", -16},   {"2023", -15},     {"20", -17},
        {"", -17},         {"2O230101", -17}, {"2023x101", -15}, {"202301x1", -16}, {"00001301", -17},
        {"20231332", -15},
    };
    for (const Case& c : cases) {
        ZRMonthDayYear date;
        EXPECT_EQ(date.initISO(c.text), c.result) << c.text;
    }
    ZRMonthDayYear date;
    EXPECT_EQ(date.initISO(nullptr), -17);
    ASSERT_EQ(date.initISO("19991231extra"), 0);  // only the first eight characters count
    EXPECT_EQ(date.getYear().getValue(), 1999);
    EXPECT_EQ(date.getMonth().getValue(), 12);
    EXPECT_EQ(date.getDay().getValue(), 31);
    EXPECT_EQ(date.initISO("20231301"), -15);
    EXPECT_EQ(date.getYear().getValue(), 1999);  // a failed read leaves the date unchanged
}

TEST(DatePartsTest, TimeInitISOAndPutStrISO) {
    struct Case {
        const char* text;
        int result;
    };
    // 996000 has a bad hour and a bad minute and reports the hour. A sign is not taken as part of
    // a number, so -10000 fails as an hour.
    const Case cases[] = {
        {"000000", 0},   {"235959", 0},   {"120000", 0},   {"240000", -18}, {"996000", -18},
        {"236000", -19}, {"235960", -20}, {"2359", -20},   {"23", -19},     {"", -18},
        {"a00000", -18}, {"00b000", -19}, {"00000c", -20}, {"-10000", -18},
    };
    for (const Case& c : cases) {
        ZRTime t;
        EXPECT_EQ(t.initISO(c.text), c.result) << c.text;
        if (c.result == 0) {
            char out[7];
            EXPECT_EQ(t.putStrISO(out), 6);
            EXPECT_EQ(std::string(out), std::string(c.text, 6));
        }
    }
    ZRTime t(ZRHour(7), ZRMinute(5), ZRSecond(9));
    char out[16];
    EXPECT_EQ(t.putStrISO(out), 6);
    EXPECT_STREQ(out, "070509");
    EXPECT_EQ(t.putStrISO(out, 6), -1);  // no room for the terminator
    EXPECT_STREQ(out, "");
    // The constructor takes hour 24 without complaint; the range is checked when the time is
    // written.
    EXPECT_EQ(ZRTime(ZRHour(24), ZRMinute(0), ZRSecond(0)).putStrISO(out), -1);
    EXPECT_EQ(t.initISO(nullptr), -18);
    EXPECT_EQ(t.getHour().getValue(), 7);
}
