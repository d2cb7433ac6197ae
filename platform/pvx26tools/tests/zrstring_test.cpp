/*
 * Exercises ZRString by running tables of inputs through it and comparing the text, length or
 * position that comes back. Each test builds its own strings, so they share no state and can run
 * in any order. The tables lean on the edges: null pointers count as empty text, and positions
 * past the end give a harmless result instead of an error.
 */
#include <gtest/gtest.h>
#include <pvx26tools/zrstring.h>

#include <sstream>

TEST(ZRStringTest, ConstructionAndAccess) {
    struct Case {
        ZRString s;
        const char* text;
        size_t length;
    };
    const Case cases[] = {
        {ZRString(), "", 0},           {ZRString(static_cast<const char*>(nullptr)), "", 0},
        {ZRString("abc"), "abc", 3},   {ZRString("abcdef", 4), "abcd", 4},
        {ZRString(nullptr, 5), "", 0}, {ZRString(std::string("xy")), "xy", 2},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.s.c_str(), c.text);
        EXPECT_EQ(c.s.length(), c.length);
        EXPECT_EQ(c.s.isEmpty(), c.length == 0);
    }
    ZRString s("ab");
    EXPECT_EQ(s.at(1), 'b');
    // Index 2 equals the length of "ab", so this and the far larger index below must yield the
    // terminator, not fail.
    EXPECT_EQ(s.at(2), '\0');
    EXPECT_EQ(s.at(1000), '\0');
}

TEST(ZRStringTest, Substring) {
    struct Case {
        const char* text;
        size_t start;
        size_t count;
        const char* expected;
    };
    // A count past the end is cut to what is left: start 4, count 10 on "abcdef" gives "ef". A
    // start at or beyond the end gives an empty string, where std::string::substr would throw once
    // the start exceeds the length.
    const Case cases[] = {
        {"abcdef", 0, 3, "abc"}, {"abcdef", 2, ZRString::npos, "cdef"},
        {"abcdef", 4, 10, "ef"}, {"abcdef", 6, 1, ""},
        {"abcdef", 100, 1, ""},  {"", 0, 5, ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ZRString(c.text).substr(c.start, c.count).c_str(), c.expected)
            << c.text << " " << c.start << " " << c.count;
    }
}

TEST(ZRStringTest, FindAndFindNoCase) {
    struct Case {
        const char* text;
        const char* what;
        size_t start;
        size_t find;
        size_t findNoCase;
    };
    const size_t npos = ZRString::npos;
    // An empty search text matches at the start position itself, a null one never matches.
    // Searching "o" from 5 skips the one at index 4 and finds index 7.
    const Case cases[] = {
        {"Hello World", "World", 0, 6, 6}, {"Hello World", "world", 0, npos, 6},
        {"Hello World", "O", 0, npos, 4},  {"Hello World", "o", 5, 7, 7},
        {"Hello World", "", 3, 3, 3},      {"abc", "abcd", 0, npos, npos},
        {"abc", "a", 4, npos, npos},       {"abc", nullptr, 0, npos, npos},
    };
    for (const Case& c : cases) {
        ZRString s(c.text);
        EXPECT_EQ(s.find(c.what, c.start), c.find) << c.text << " / " << (c.what ? c.what : "null");
        EXPECT_EQ(s.findNoCase(c.what, c.start), c.findNoCase)
            << c.text << " / " << (c.what ? c.what : "null");
    }
}

TEST(ZRStringTest, CompareIsBytewiseUnsigned) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
        int signNoCase;
    };
    // Byte 0xE9 is 233 and must sort after 'z' (122); compared as signed char it would be -23 and
    // sort before it.
    const Case cases[] = {
        {"abc", "abc", 0, 0}, {"abc", "abd", -1, -1}, {"abc", "ab", 1, 1}, {"", "", 0, 0},
        {"", nullptr, 0, 0},  {"ABC", "abc", -1, 0},  {"\xE9", "z", 1, 1}, {"a", "\x80", -1, -1},
    };
    // Only the sign of a comparison is pinned down, so the tests accept any magnitude.
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (const Case& c : cases) {
        ZRString s(c.a);
        EXPECT_EQ(sign(s.compare(c.b)), c.sign) << c.a;
        EXPECT_EQ(sign(s.compare(ZRString(c.b))), c.sign) << c.a;
        EXPECT_EQ(sign(s.compareNoCase(c.b)), c.signNoCase) << c.a;
    }
    EXPECT_TRUE(ZRString("x") == "x");
    EXPECT_TRUE(ZRString("a") < ZRString("b"));
}

TEST(ZRStringTest, UpperAppendAndClear) {
    ZRString s("mixed Case 1\xE9");
    s.toUpper();
    EXPECT_STREQ(s.c_str(), "MIXED CASE 1\xE9");  // only ASCII letters change

    ZRString r;
    r += "n=";
    r += 42;
    // The character must be appended as a comma; taken as an integer it would add "44".
    r += ',';
    r += -7L;
    r += ',';
    // This is the largest 32-bit unsigned value, which would come out as -1 if narrowed to int.
    r += 4294967295UL;
    r += ',';
    r += ZRString("z");
    // Only the first two characters of "tail" are taken, and the two null appends after it add
    // nothing, so the text ends in "zta".
    r.append("tail", 2);
    r.append(nullptr);
    r += static_cast<const char*>(nullptr);
    EXPECT_STREQ(r.c_str(), "n=42,-7,4294967295,zta");

    ZRString d;
    d += 1.5;
    EXPECT_STREQ(d.c_str(), "1.5");

    std::ostringstream os;
    os << r;
    EXPECT_EQ(os.str(), "n=42,-7,4294967295,zta");

    r.clear();
    EXPECT_TRUE(r.isEmpty());
    EXPECT_STREQ(r.c_str(), "");
    // Gives the string content again, so that the null assignment below has something to empty.
    r = "again";
    EXPECT_STREQ(r.c_str(), "again");
    r = static_cast<const char*>(nullptr);
    EXPECT_TRUE(r.isEmpty());
}
