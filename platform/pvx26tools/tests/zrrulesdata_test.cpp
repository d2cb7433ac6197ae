/*
 * Checks how decimal, date, time and timestamp values parse text, order themselves and reject bad
 * input, and how a filter strips trailing blanks. Small helpers turn literals into typed or plain
 * values, and table-driven cases run them through compare and getText. The typed values are also
 * tested from inside plain ones, where a template or filter argument decides how two field texts
 * are compared. Bad input must surface as UserMessageException rather than as a comparison result.
 */
#include "pvx26tools/zrrulesdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "utik21/i18n.h"
#include "utik21/usermessage.h"
#include "xdo16/xdo16.h"

using QORV::UTIK::I18NEncoding;
using QORV::UTIK::UserMessageException;
using QORV::XDO::ZRDOData;

namespace {

ZRDODataExtendedRulesFloatV2 Float(const char* text) {
    ZRDODataExtendedRulesFloatV2 f;
    f.setValue(text, static_cast<long>(std::strlen(text)), 0);
    return f;
}

ZRDOData Str(const char* s) {
    ZRDOData v;
    v.setValue(s, static_cast<long>(std::strlen(s)), 2);
    return v;
}

// Parses inside the helper, so a refused text throws before a pointer is returned and EXPECT_THROW
// can wrap the call directly. The unique_ptr frees the half-made value in that case.
template <class T>
std::unique_ptr<T> Iso(const char* text) {
    auto v = std::make_unique<T>();
    v->setValue(text, static_cast<long>(std::strlen(text)), 2);
    return v;
}

}  // namespace

TEST(ZRDODataExtendedRulesFloatV2, ComparesExactDecimals) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"10.5", "10.50", 0},
        {"-0.1", "0", -1},
        {"0", "-0.0", 0},
        {"+3", "3.", 0},
        {".5", "0.49", 1},
        {"0.05", "0.5", -1},
        {"-2.5", "-2.25", -1},
        {"100", "99.999", 1},
        {" 7.10 ", "7.1", 0},
        {"-10", "-9", -1},
        {"123456789012345678901234567890", "1", 1},
        // Only 31 fraction digits count: the 32nd is cut, not rounded.
        {"0.00000000000000000000000000000019", "0.0000000000000000000000000000001", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Float(c.a).compare(Float(c.b)), c.expected) << c.a << " vs " << c.b;
        // Swapping the operands must negate the result exactly, so compare has to return -1, 0 or
        // 1 here and not just some value of the right sign.
        EXPECT_EQ(Float(c.b).compare(Float(c.a)), -c.expected) << c.b << " vs " << c.a;
    }
    // getText gives a normalised form: surplus leading zeros and trailing fraction zeros go, while
    // one zero stays before the point.
    EXPECT_EQ(Float("-000.500").getText(), "-0.5");
    for (const char* bad : {"", ".", "-", "1e5", "1.2.3", "12a", "--1"}) {
        EXPECT_THROW(Float(bad), UserMessageException) << bad;
    }
}

// The decimals extend the whole part away from zero, so -3 with "25" is -3.25, not -2.75. An
// integer 0 cannot carry a sign, so -0.5 is given as 0 with "-5". Blank decimals mean no fraction.
TEST(ZRDODataExtendedRulesFloatV2, WholeAndDecimalPartsAndArithmetic) {
    struct Case {
        int64_t whole;
        const char* decimals;
        const char* text;
    } cases[] = {{10, "5", "10.5"}, {-3, "25", "-3.25"}, {0, "-5", "-0.5"}, {7, " ", "7"}, {0, "0", "0"}};
    for (const auto& c : cases) {
        ZRDODataExtendedRulesFloatV2 f;
        f.setValue(c.whole, c.decimals, 2);
        EXPECT_EQ(f.getText(), c.text);
        EXPECT_EQ(f.compare(Float(c.text)), 0);
    }
    ZRDODataExtendedRulesFloatV2 bad;
    EXPECT_THROW(bad.setValue(int64_t{1}, "2x", 2), UserMessageException);

    ZRDODataExtendedRulesFloatV2 sum = Float("1.25");
    sum.add(Float("-3.5"));
    EXPECT_EQ(sum.getText(), "-2.25");
    // -2.25 + 2.25 must come out as "0", with no sign or fraction left over.
    sum.add(Float("2.25"));
    EXPECT_EQ(sum.getText(), "0");
    ZRDODataExtendedRulesFloatV2 third = Float("1");
    third.divide(3);
    // The endless quotient of 1 / 3 stops at 31 fraction digits, the same limit that parsing
    // applies.
    EXPECT_EQ(third.getText(), "0." + std::string(31, '3'));
    EXPECT_THROW(third.divide(0), UserMessageException);

    // Through a plain value: "10.50" and the field text "10.5" are equal, "9.9" is smaller.
    ZRDOData argument;
    argument.setValue(Float("10.50").clone(), 1);
    ZRDODataExtendedRulesFloatV2 tmpl;
    EXPECT_EQ(argument.compare(Str("10.5"), nullptr, 0), 0);
    // Compared as text, "10.5" would sort before "9.9" because '1' is less than '9', so a positive
    // result shows a numeric comparison.
    EXPECT_GT(argument.compare(Str("9.9"), &tmpl, nullptr, 0), 0);
    EXPECT_THROW(argument.compare(Str("ten"), nullptr, 0), UserMessageException);
}

TEST(ZRDODataExtendedISO, ParseAndCompareChronologically) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Separators are optional, and a 14-digit timestamp at midnight is accepted as a date.
    Case dates[] = {
        {"20240229", "2024-02-29", 0}, {"20231231", "20240101", -1}, {"20240101000000", "20240101", 0}};
    for (const auto& c : dates) {
        EXPECT_EQ(Iso<ZRDODataExtendedISODate>(c.a)->compare(*Iso<ZRDODataExtendedISODate>(c.b)), c.expected);
    }
    // A time may also arrive as 14 digits with an all-zero date part, which equals the bare
    // six-digit time.
    Case times[] = {{"235959", "23:59:59", 0}, {"090000", "100000", -1}, {"00000000120000", "120000", 0}};
    for (const auto& c : times) {
        EXPECT_EQ(Iso<ZRDODataExtendedISOTime>(c.a)->compare(*Iso<ZRDODataExtendedISOTime>(c.b)), c.expected);
    }
    // A date without a time counts as midnight, so "20240301" equals "20240301000000".
    Case stamps[] = {{"20240229235959", "2024-02-29T23:59:59", 0},
                     {"20240229235959", "20240301000000", -1},
                     {"19991231235959", "2000-01-01 00:00:00", -1},
                     {"20240301", "20240301000000", 0}};
    for (const auto& c : stamps) {
        EXPECT_EQ(Iso<ZRDODataExtendedISODateTime>(c.a)->compare(*Iso<ZRDODataExtendedISODateTime>(c.b)),
                  c.expected);
    }
    EXPECT_EQ(Iso<ZRDODataExtendedISODateTime>("2024-02-29T23:59:59")->getText(), "20240229235959");

    // Covers month 13, 30 February, 29 February in a non-leap year, year zero, a missing digit, a
    // stray letter and empty text.
    for (const char* bad : {"20241301", "20240230", "20230229", "00000101", "2024022", "2024-02-3x", ""}) {
        EXPECT_THROW(Iso<ZRDODataExtendedISODate>(bad), UserMessageException) << bad;
    }
    // Hour 24, minute 60 and second 60 are out of range, and a one-digit minute is refused even
    // between separators.
    for (const char* bad : {"240000", "236000", "235960", "12:3:00"}) {
        EXPECT_THROW(Iso<ZRDODataExtendedISOTime>(bad), UserMessageException) << bad;
    }
    for (const char* bad : {"20241301000000", "20240230120000", "20240229240000"}) {
        EXPECT_THROW(Iso<ZRDODataExtendedISODateTime>(bad), UserMessageException) << bad;
    }
    // A refused text leaves the earlier value.
    auto date = Iso<ZRDODataExtendedISODate>("20240115");
    EXPECT_THROW(date->setValue("20240230", 8, 0), UserMessageException);
    EXPECT_EQ(date->getText(), "20240115");
    // A long refused text is shown cut short in the message.
    std::string longText = "2024" + std::string(10000, '9');
    // A try block is used because the message text itself is checked. Of the 10004 characters, the
    // message shows the first 64 ("2024" and 60 nines) followed by "...", and stays below 200 in
    // total.
    try {
        date->setValue(longText.data(), static_cast<long>(longText.size()), 0);
        ADD_FAILURE() << "no exception";
    } catch (const UserMessageException& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("2024" + std::string(60, '9') + "..."), std::string::npos) << what;
        EXPECT_LT(what.size(), 200u) << what;
    }
    // Different kinds do not compare.
    EXPECT_THROW(date->compare(*Iso<ZRDODataExtendedISOTime>("120000")), UserMessageException);
    // The date still holds 20240115 and both operands are valid, so the exception comes from the
    // mismatch of kinds, not from parsing.
    EXPECT_THROW(date->compare(Float("1")), UserMessageException);
}

TEST(ZRDODataExtendedISO, TextInTheValuesCodeSetAndThroughPlainValues) {
    const auto* ebcdic = I18NEncoding::GetContext(37);
    ASSERT_NE(ebcdic, nullptr);
    ZRDODataExtendedISODate date(ebcdic, nullptr);
    date.setValue("\xF2\xF0\xF2\xF4\xF0\xF2\xF2\xF9", 8, 2);  // "20240229" in EBCDIC
    // The input bytes are EBCDIC digits (0xF0 to 0xF9), yet getText must equal an ordinary
    // literal, so the value converts from its code set.
    EXPECT_EQ(date.getText(), "20240229");

    // Field texts compared as the template's type: chronological, not textual.
    ZRDODataExtendedISODateTime tmpl;
    ZRDOData a = Str("2024-03-01T00:00:00"), b = Str("20240229235959");
    EXPECT_GT(a.compare(b, &tmpl, nullptr, 0), 0);
    // The same pair gives the opposite sign without the template: at the fifth character '-' sorts
    // before '0', so plain text order puts 1 March before 29 February.
    EXPECT_LT(a.compare(b, 2, nullptr, 0), 0);
    EXPECT_THROW(a.compare(Str("20240230000000"), &tmpl, nullptr, 0), UserMessageException);
}

TEST(ZRDODataFilterRightTrim, TrimsBlanksInTheCodeSet) {
    ZRDODataFilterRightTrim trim;
    std::unique_ptr<QORV::XDO::ZRDODataFilter> clone(trim.clone());
    ASSERT_NE(dynamic_cast<ZRDODataFilterRightTrim*>(clone.get()), nullptr);
    // The blank depends on the code set. In 37 it is 0x40, so a trailing 0x20 byte stays. In 1200
    // it is the two-byte unit 00 20, so six bytes shrink to two; that case needs explicit lengths
    // because its literals contain NUL bytes.
    struct Case {
        int ccsid;
        std::string text;
        std::string expected;
    } cases[] = {
        {819, "ab  ", "ab"},
        {819, "   ", ""},
        {819, " a b ", " a b"},
        {819, "", ""},
        {37, "\xC1\x40\x40", "\xC1"},
        {37, "\xC1 ", "\xC1 "},
        {1208, "\xC3\xA9  ", "\xC3\xA9"},
        {1200, std::string("\0a\0 \0 ", 6), std::string("\0a", 2)},
    };
    for (const auto& c : cases) {
        const auto* cs = I18NEncoding::GetContext(c.ccsid);
        ASSERT_NE(cs, nullptr) << c.ccsid;
        // Starts at -1 so that a length the filter never sets cannot pass for a valid one, not
        // even for the cases that expect empty output.
        long filtered = -1;
        std::unique_ptr<char[]> out(
            clone->apply(c.text.data(), static_cast<long>(c.text.size()), filtered, cs, nullptr));
        // Empty and all-blank texts must still return a buffer, with length 0. The caller owns it
        // and releases it with delete[].
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out.get(), static_cast<size_t>(filtered)), c.expected) << c.ccsid;
    }
    long filtered = 0;
    // A null input yields null even though the stated length is 3, and no code set is needed for
    // it.
    EXPECT_EQ(trim.apply(nullptr, 3, filtered, nullptr, nullptr), nullptr);

    // As a compare filter: trailing blanks do not count.
    ZRDOData padded = Str("abc   ");
    EXPECT_EQ(padded.compare(Str("abc"), &trim, 0), 0);
    EXPECT_NE(padded.compare(Str("abc"), nullptr, 0), 0);
}
