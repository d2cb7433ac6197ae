/*
 * Checks how character lengths and character searches follow the process's default encoding. Each
 * test sets that default through a scoped helper, which puts the old one back at the end. The
 * lead-byte form of CharByteCount sees one byte, while the text form can look at the bytes after
 * it.
 */
#include <gtest/gtest.h>
#include <pvx26tools/i18nservice.h>

#include <vector>

#include "scopedencoding.h"

namespace {

struct LeadCase {
    const char* encoding;
    unsigned char firstByte;
    int expected;
};

TEST(I18nService, CharByteCountFollowsTheDefaultEncodingsLeadBytes) {
    const std::vector<LeadCase> cases = {
        {"ISO-8859-1", 0x41, 1}, {"ISO-8859-1", 0xE9, 1}, {"UTF-8", 0x41, 1}, {"UTF-8", 0xC3, 2},
        {"UTF-8", 0xE6, 3},      {"UTF-8", 0xF0, 4},      {"UTF-8", 0x80, 1}, {"UTF-8", 0xFF, 1},
        {"Shift_JIS", 0x41, 1},  {"Shift_JIS", 0x83, 2},
    };
    // The plain char call matters for high bytes: where char is signed, 0xE9 arrives as -23, and
    // masking with 0xFF brings back 233.
    for (const LeadCase& c : cases) {
        ScopedDefaultEncoding encoding(c.encoding);
        EXPECT_EQ(I18nService::CharByteCount(c.firstByte), c.expected)
            << c.encoding << " 0x" << std::hex << int(c.firstByte);
        // A plain char holding a high byte is the same byte.
        EXPECT_EQ(I18nService::CharByteCount(static_cast<char>(c.firstByte)), c.expected);
    }
}

TEST(I18nService, CharByteCountAnswersChangeWithTheDefaultAtTheNextCall) {
    ScopedDefaultEncoding utf8("UTF-8");
    EXPECT_EQ(I18nService::CharByteCount(0xC3), 2);
    // The lead-byte table is cached per thread, so this switch shows that a changed default makes
    // it rebuild.
    QORV::UTIK::I18NEncoding::SetDefaultContext(QORV::UTIK::I18NEncoding::GetContext("ISO-8859-1"));
    EXPECT_EQ(I18nService::CharByteCount(0xC3), 1);
    QORV::UTIK::I18NEncoding::SetDefaultContext(QORV::UTIK::I18NEncoding::GetContext("UTF-8"));
    EXPECT_EQ(I18nService::CharByteCount(0xC3), 2);
}

TEST(I18nService, CharByteCountMeasuresTextWhereTheFirstByteDoesNotDecide) {
    ScopedDefaultEncoding gb("GB18030");
    // Both texts start with 0x94; in GB18030 the second byte decides, 0x39 meaning four bytes and
    // 0x40 meaning two.
    const char fourBytes[] = "\x94\x39\xFC\x36";
    const char twoBytes[] = "\x94\x40";
    EXPECT_EQ(I18nService::CharByteCount(fourBytes, 4), 4);
    EXPECT_EQ(I18nService::CharByteCount(twoBytes, 2), 2);
    // Cut short, the sequence counts one byte, so a writer still advances.
    EXPECT_EQ(I18nService::CharByteCount(fourBytes, 1), 1);
    EXPECT_EQ(I18nService::CharByteCount(fourBytes, 0), 0);
    EXPECT_EQ(I18nService::CharByteCount(nullptr, 4), 0);
}

TEST(I18nService, I18NstrchrFindsTheCharacterOnlyOnACharacterBoundary) {
    {
        ScopedDefaultEncoding latin1("ISO-8859-1");
        const char text[] = "ab|c";
        EXPECT_EQ(I18nService::I18Nstrchr(text, "|"), text + 2);
        EXPECT_EQ(I18nService::I18Nstrchr("abc", "|"), nullptr);
        EXPECT_EQ(I18nService::I18Nstrchr(static_cast<const char*>(nullptr), "|"), nullptr);
        EXPECT_EQ(I18nService::I18Nstrchr(text, ""), nullptr);
    }
    ScopedDefaultEncoding sjis("Shift_JIS");
    // The trail byte of the first character is 0x7C as well.
    char text[] = "\x83\x7C\x7C";
    // A bytewise search would stop at text + 1, inside the first character.
    EXPECT_EQ(I18nService::I18Nstrchr(text, "|"), text + 2);
    EXPECT_EQ(I18nService::I18Nstrchr("\x83\x7C", "|"), nullptr);
}

}  // namespace
