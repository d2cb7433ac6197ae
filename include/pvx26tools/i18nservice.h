#pragma once
#include <pvx26tools/pvx26toolsapi.h>

#include <cstddef>

// Character services over the process's default encoding, as it is at each call.
class PVX26TOOLS_API I18nService {
  public:
    // Byte length of the character that starts with this byte: 1 in single-byte encodings, by the
    // lead byte in UTF-8 and double-byte encodings. A byte that cannot start a character counts 1.
    // Only the low eight bits count, so a char, an unsigned char and an int give the same answer.
    static int CharByteCount(int firstByte);
    // Byte length of the character at text, measured from at most `available` bytes (for encodings
    // whose first byte does not decide the length). An invalid or cut sequence counts 1; 0 only for
    // a null text or nothing available.
    static int CharByteCount(const char* text, size_t available);

    // The first occurrence of `character` (its bytes, terminated) that starts on a character boundary,
    // or null. Never matches inside another character.
    static const char* I18Nstrchr(const char* text, const char* character);
    static char* I18Nstrchr(char* text, const char* character) {
        return const_cast<char*>(I18Nstrchr(static_cast<const char*>(text), character));
    }
};
