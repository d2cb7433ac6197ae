/*
 * Answers are taken straight from the stream's buffer, one character or one word at a time, and
 * words are turned into menu numbers. Both readers start with SkipBlanks, which stops on the first
 * other character without consuming it, and both leave what follows their answer for the next
 * call. Working on the buffer bypasses the stream's own bookkeeping, so end and error states are
 * set by hand here.
 */
#include "answers.h"

#include <istream>
#include <limits>

namespace qorv::tools {
namespace {

bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space; the next character, or EOF (with the stream's state set) when there is none.
int SkipBlanks(std::istream& in) {
    using Traits = std::istream::traits_type;
    std::streambuf* buffer = in.rdbuf();
    if (!in.good() || buffer == nullptr) {
        in.setstate(std::ios::failbit);
        return Traits::eof();
    }
    int c = buffer->sgetc();
    while (c != Traits::eof() && IsBlank(c)) c = buffer->snextc();
    if (c == Traits::eof()) in.setstate(std::ios::eofbit | std::ios::failbit);
    return c;
}

}  // namespace

bool ReadChoice(std::istream& in, char& choice) {
    choice = 0;
    try {
        const int c = SkipBlanks(in);
        if (c == std::istream::traits_type::eof()) return false;
        choice = static_cast<char>(c);
        // SkipBlanks only peeked at the character. Without this step the next read would get the
        // same one again; of "12", the "2" stays for the next read.
        in.rdbuf()->sbumpc();
        return true;
    } catch (...) {
        // A buffer that throws on a read error: the answers end here.
        in.setstate(std::ios::badbit);
        choice = 0;
        return false;
    }
}

bool ReadWord(std::istream& in, std::string& word) {
    using Traits = std::istream::traits_type;
    word.clear();
    try {
        int c = SkipBlanks(in);
        if (c == Traits::eof()) return false;
        std::streambuf* buffer = in.rdbuf();
        while (c != Traits::eof() && !IsBlank(c)) {
            // Bytes beyond the limit are still consumed, so the tail of an overlong word cannot
            // pass for the next answer.
            if (word.size() < kAnswerWordLimit) word.push_back(static_cast<char>(c));
            c = buffer->snextc();
        }
        // The word ended at the end of the input: the next read finds nothing.
        if (c == Traits::eof()) in.setstate(std::ios::eofbit);
        return true;
    } catch (...) {
        in.setstate(std::ios::badbit);
        word.clear();
        return false;
    }
}

std::optional<int32_t> MenuNumber(const std::string& word) {
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    // An empty word or a lone sign has no digits.
    if (i == word.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return std::nullopt;
        value = value * 10 + (word[i] - '0');
        // Checking after each digit keeps the 64-bit value from overflowing, however long the
        // word. One above the maximum passes here because "-2147483648" needs that magnitude;
        // without the minus sign, 2147483648 is refused by the range check below.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace qorv::tools
