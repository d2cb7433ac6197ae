/*
 * Checks the helpers that write numbers as text and those that trim or pad trailing blanks in
 * place. Each works on a caller's character buffer and returns the resulting length, or -1 where a
 * conversion or padding is refused. The tests therefore check both the return value and what is
 * left in the buffer. The last one chains trimming and padding to show that they undo each other.
 */
#include <gtest/gtest.h>
#include <pvx26tools/zrstrutil.h>

#include <climits>
#include <cstring>
#include <string>

TEST(NumberTextTest, LtostrAndUltostr) {
    struct Case {
        long value;
        const char* text;
    };
    // The last two rows need a 64-bit long.
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {2147483647L, "2147483647"},
        {-2147483647L - 1, "-2147483648"},
        {LONG_MAX, "9223372036854775807"},
        {LONG_MIN, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        // LONG_MIN takes 19 digits and a sign, ULONG_MAX takes 20 digits; with the terminator both
        // need 21 bytes.
        char buf[21];
        EXPECT_EQ(ltostr(c.value, buf), static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(buf, c.text);
    }
    char buf[21];
    EXPECT_EQ(ultostr(ULONG_MAX, buf), 20);
    EXPECT_STREQ(buf, "18446744073709551615");
    EXPECT_EQ(ultostr(0UL, buf), 1);
    EXPECT_STREQ(buf, "0");

    // The twelve-byte buffer of a 32-bit counter holds its extremes; one byte less does not.
    char twelve[12];
    EXPECT_EQ(ltostr(-2147483647L - 1, twelve), 11);
    // The text has 11 characters and needs 12 bytes, so a size of 11 is refused. The buffer still
    // held the previous result, so the empty string below shows that a refusal clears it.
    EXPECT_EQ(ltostr(-2147483647L - 1, twelve, 11), -1);
    EXPECT_STREQ(twelve, "");
    EXPECT_EQ(ltostr(5, nullptr, 10), -1);
    EXPECT_EQ(ultostr(5, twelve, 0), -1);
}

TEST(TrimPadTest, Nrtrim) {
    struct Case {
        const char* text;
        int length;
        int result;
        const char* after;
    };
    // Only the given length is examined: "ab  cd" with 4 trims to 2 and the terminator written
    // there cuts off "cd". Length 0 leaves the buffer untouched, and a tab stops the trimming
    // because only blanks count.
    const Case cases[] = {
        {"abc   ", 6, 3, "abc"}, {"abc", 3, 3, "abc"},     {"      ", 6, 0, ""},  {"a b  ", 5, 3, "a b"},
        {"ab  cd", 4, 2, "ab"},  {"abc  ", 0, 0, "abc  "}, {"x\t ", 3, 2, "x\t"}, {"  lead", 6, 6, "  lead"},
    };
    for (const Case& c : cases) {
        char buf[32];
        std::strcpy(buf, c.text);
        EXPECT_EQ(Nrtrim(buf, c.length), c.result) << "'" << c.text << "'";
        EXPECT_STREQ(buf, c.after) << "'" << c.text << "'";
    }
    EXPECT_EQ(Nrtrim(nullptr, 5), 0);
    char buf[] = "ab ";
    EXPECT_EQ(Nrtrim(buf, -1), 0);
    EXPECT_STREQ(buf, "ab ");
}

TEST(TrimPadTest, Nrpad) {
    struct Case {
        const char* text;
        int length;
        int size;
        int result;
        const char* after;
    };
    // The size includes the terminator, so 65 bytes allow padding to 64 but not to 65. Text
    // already longer than the wanted length is kept whole and its own length returned. Refused
    // calls leave the text unchanged.
    const Case cases[] = {
        {"abc", 6, 65, 6, "abc   "}, {"abc", 3, 65, 3, "abc"},    {"abcdef", 3, 65, 6, "abcdef"},
        {"", 4, 65, 4, "    "},      {"ab", 64, 65, 64, nullptr}, {"ab", 65, 65, -1, "ab"},
        {"ab", 5, 5, -1, "ab"},      {"ab", 4, 5, 4, "ab  "},     {"ab", -1, 65, -1, "ab"},
    };
    for (const Case& c : cases) {
        char buf[65];
        std::strcpy(buf, c.text);
        EXPECT_EQ(Nrpad(buf, c.length, c.size), c.result) << c.text << " " << c.length << " " << c.size;
        if (c.after != nullptr) {
            EXPECT_STREQ(buf, c.after);
        } else {
            EXPECT_EQ(std::string(buf), "ab" + std::string(62, ' '));
        }
    }
    EXPECT_EQ(Nrpad(nullptr, 3, 65), -1);
    // No terminator lies within the 4 bytes, so the text has no usable length and the call must
    // fail.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(Nrpad(unterminated, 3, 4), -1);

    // Trim then pad restores a stored value of a given length.
    char stored[65] = "VALUE     ";
    int len = Nrtrim(stored, 10);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(Nrpad(stored, 10, 65), 10);
    EXPECT_STREQ(stored, "VALUE     ");
}
