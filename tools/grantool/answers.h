#pragma once
// How Grantool reads its answers: one character or one word at a time, white space skipped, so one
// answer per line, all answers on one line and blank lines between them read alike.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace qorv::tools {

// The longest word kept; the rest of a longer word is read and dropped.
inline constexpr size_t kAnswerWordLimit = 1024;

// Skips white space and reads one character. False, with `choice` 0, at the end of the input or on
// a read error.
bool ReadChoice(std::istream& in, char& choice);

// Skips white space and reads one word into `word` (at most kAnswerWordLimit bytes kept). False, with
// `word` empty, at the end of the input or on a read error before the word began.
bool ReadWord(std::istream& in, std::string& word);

// The word as a menu number: only a whole decimal number (an optional sign, then digits) within 32
// bits counts.
std::optional<int32_t> MenuNumber(const std::string& word);

}  // namespace qorv::tools
