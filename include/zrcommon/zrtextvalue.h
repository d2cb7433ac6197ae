#pragma once
// The text handling that the data-object and rules-data values share: trimming what is read, and
// cutting what a message shows.
#include <cstddef>
#include <string>

// The text without leading and trailing blanks and tabs.
inline std::string ZRTrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// A value as a message shows it, cut short: a message is logged, and a log never holds a whole
// payload.
inline std::string ZRShownValue(const std::string& text) {
    constexpr size_t kShown = 64;
    if (text.size() <= kShown) return text;
    size_t end = kShown;
    // Texts are UTF-8 here: do not cut a character in two.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end) + "...";
}
