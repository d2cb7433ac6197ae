#pragma once
// Owned copies of definition texts, freed with delete[].
#include <cstring>

// A copy of the text, or null for a null text.
inline char* DuplicateText(const char* text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}
