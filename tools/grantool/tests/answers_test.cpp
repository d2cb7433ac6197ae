// Grantool's answer reader: characters and words with white space skipped, bounded words, and the menu
// numbers.
#include "answers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>

using qorv::tools::kAnswerWordLimit;
using qorv::tools::MenuNumber;
using qorv::tools::ReadChoice;
using qorv::tools::ReadWord;

namespace {

// One stream of answers read as the menus read it: a character, then words.
std::vector<std::string> ReadAll(const std::string& input, int words) {
    std::istringstream in(input);
    std::vector<std::string> got;
    char c = 0;
    if (ReadChoice(in, c)) got.push_back(std::string(1, c));
    std::string word = "stale";
    for (int i = 0; i < words && ReadWord(in, word); ++i) got.push_back(word);
    return got;
}

TEST(GrantoolAnswers, OneLineManyLinesAndBlankLinesReadAlike) {
    const std::vector<std::string> expected = {"R", "1", "1", "qa_owner"};
    for (const char* input :
         {"R 1 1 qa_owner", "R\n1\n1\nqa_owner\n", "\n\nR\n\n1\r\n\t 1\n\n\nqa_owner\n\n", "R1 1 qa_owner"}) {
        SCOPED_TRACE(::testing::PrintToString(input));
        EXPECT_EQ(expected, ReadAll(input, 3));
    }
}

TEST(GrantoolAnswers, AFailedReadLeavesNoStaleAnswerAndStaysFailed) {
    std::istringstream in("  \n\t ");
    char c = 'x';
    EXPECT_FALSE(ReadChoice(in, c));
    EXPECT_EQ(0, c);
    std::string word = "stale";
    EXPECT_FALSE(ReadWord(in, word));
    EXPECT_EQ("", word);

    // The last word runs to the end of the input: it counts, and nothing follows it.
    std::istringstream last("Q");
    ASSERT_TRUE(ReadWord(last, word));
    EXPECT_EQ("Q", word);
    EXPECT_FALSE(ReadWord(last, word));
    EXPECT_FALSE(ReadChoice(last, c));

    // A read error is the end of the answers too.
    struct Broken : std::streambuf {
        int_type underflow() override { throw std::ios::failure("read error"); }
    } broken;
    std::istream failing(&broken);
    EXPECT_FALSE(ReadChoice(failing, c));
    EXPECT_FALSE(ReadWord(failing, word));
}

TEST(GrantoolAnswers, ALongWordIsBoundedAndItsRestDropped) {
    const std::string huge(10 << 20, 'a');
    std::istringstream in(huge + " next");
    std::string word;
    ASSERT_TRUE(ReadWord(in, word));
    EXPECT_EQ(std::string(kAnswerWordLimit, 'a'), word);
    ASSERT_TRUE(ReadWord(in, word));
    EXPECT_EQ("next", word);

    // Any byte but white space belongs to the word, a NUL byte too.
    std::istringstream bytes(std::string("a\0b\xff c", 6));
    ASSERT_TRUE(ReadWord(bytes, word));
    EXPECT_EQ(std::string("a\0b\xff", 4), word);
}

TEST(GrantoolAnswers, OnlyAWholeDecimalNumberWithin32BitsIsAMenuNumber) {
    struct Case {
        const char* word;
        std::optional<int32_t> number;
    };
    const Case cases[] = {
        {"1", 1},
        {"99", 99},
        {"0099", 99},
        {"+7", 7},
        {"-1", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", {}},
        {"-2147483649", {}},
        {"99999999999999999999", {}},
        {"7x", {}},
        {"x7", {}},
        {"", {}},
        {"+", {}},
        {"-", {}},
        {"+-1", {}},
        {"1 ", {}},
        {"0x10", {}},
        {"1.0", {}},
        {"Q", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(c.number, MenuNumber(c.word));
    }
}

}  // namespace
