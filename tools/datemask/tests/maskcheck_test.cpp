// The mask grammar, each mask held in a buffer of its exact length so that a read past its end fails
// under AddressSanitizer.
#include "maskcheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Copies the mask without a terminator. For an empty mask one byte is allocated and the pointer
// placed behind it, so that reading even a single byte is out of bounds.
int Check(const std::string& mask) {
    std::unique_ptr<char[]> exact(new char[mask.size() == 0 ? 1 : mask.size()]);
    std::memcpy(exact.get(), mask.data(), mask.size());
    return qorv::tools::CheckDateTimeMask(mask.size() == 0 ? exact.get() + 1 : exact.get(), mask.size());
}

TEST(MaskCheck, TheGrammarsAnswers) {
    struct Case {
        int result;
        std::vector<std::string> masks;
    };
    // "MO" and "MOX" pass because the byte after "MO" is not examined. The mask with a zero byte
    // is built with its length of 5; without it the string would end after "YY" and pass.
    const Case cases[] = {
        {0,
         {"YYYY-MN-DD HH:MM:SS", "YYYYJJJ", "HH:MM AM", "HH:MM PM", "YY/MON/DD", "MOX", "MO", "DD.MN.YYYY",
          "YYYY_MN_DD", "YYYY\tMN", "", "  ", "YY", "MON", "JJJ HH", "(SS)"}},
        {3, {"YYY", "YYYYY", "YYYYYY", "YY-YYYY"}},
        {4, {"Y", "YX", "MN Y"}},
        {5, {"YYYYMNJJJ", "MNJJJ", "DDJJJ", "MONJJJ"}},
        {6, {"J", "JJ", "JJX"}},
        {7, {"MMMM", "MM:MM"}},
        {8, {"MNMON", "JJJMN", "MONMN", "JJJMO"}},
        {9, {"MX", "M", "M1", "YYYY M"}},
        {11, {"JJJDD", "DDDD"}},
        {12, {"D", "DX"}},
        {13, {"HHHH"}},
        {14, {"H"}},
        {15, {"SSSS"}},
        {16, {"S"}},
        {17, {"AMPM", "PMAM", "AMAM"}},
        {18, {"A", "P", "AX"}},
        {19, {"yyyy", "YYYY1", "Q", "\xE9", "\x01", "YYYY\x7F", std::string("YY\0MN", 5), "DD\xA0MN", "YYYY\xFF"}},
    };
    for (const Case& c : cases) {
        for (const std::string& mask : c.masks) {
            EXPECT_EQ(c.result, Check(mask)) << "mask \"" << mask << "\"";
        }
    }
}

// Tries each of the 256 byte values as a mask of its own, so a lone token letter must give an
// error as well.
TEST(MaskCheck, EveryByteHasAnAnswerAndOnlyBlanksAndPunctuationPassAlone) {
    std::string passing;
    for (int b = 0; b < 256; ++b) {
        const int result = Check(std::string(1, static_cast<char>(b)));
        // 10 is left out because no error carries that number.
        EXPECT_TRUE(result == 0 || (result >= 3 && result <= 19 && result != 10)) << b;
        if (result == 0) passing += static_cast<char>(b);
    }
    // Bytes are collected in ascending order, so the string must list them that way: 6 blanks and
    // 32 punctuation characters.
    EXPECT_EQ("\t\n\v\f\r !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", passing);
}

}  // namespace
