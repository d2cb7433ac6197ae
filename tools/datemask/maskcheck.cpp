/*
 * Walks a mask once from left to right and answers with the number of the first error, or 0. The
 * first byte of a token picks the case, the bytes after it are looked at through a bounded
 * lookahead, and a flag per group refuses a second use. The numbers go straight to the user as
 * message indexes, so they must stay in step with the message set.
 */
#include "maskcheck.h"

namespace qorv::tools {
namespace {

// The "C" locale's classes, whatever locale the process runs in: bytes above 0x7F are neither.
bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// The gaps between the ranges are the digits, the upper-case and the lower-case letters.
bool IsPunctuation(unsigned char c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

}  // namespace

int CheckDateTimeMask(const char* mask, size_t length) {
    bool year = false, month = false, day = false, julian = false;
    bool hour = false, minute = false, second = false, halfDay = false;
    size_t i = 0;
    // The byte `k` places after the current one, or -1 past the end.
    auto next = [&](size_t k) { return i + k < length ? static_cast<int>(static_cast<unsigned char>(mask[i + k])) : -1; };
    while (i < length) {
        const unsigned char c = static_cast<unsigned char>(mask[i]);
        switch (c) {
            case 'Y':
                if (year) return 3;
                // Four are tried before two: "YYY" takes two, and its third Y then meets the set
                // flag and gives 3, not 4.
                if (next(1) == 'Y' && next(2) == 'Y' && next(3) == 'Y') {
                    i += 4;
                } else if (next(1) == 'Y') {
                    i += 2;
                } else {
                    return 4;
                }
                year = true;
                break;
            case 'J':
                // Month and day check this flag in turn, so the order decides the number: "MNJJJ"
                // gives 5, "JJJMN" gives 8.
                if (julian || month || day) return 5;
                if (next(1) != 'J' || next(2) != 'J') return 6;
                i += 3;
                julian = true;
                break;
            case 'M':
                // M starts both minute and month; only the second byte tells them apart.
                if (next(1) == 'M') {
                    if (minute) return 7;
                    i += 2;
                    minute = true;
                } else if (next(1) == 'N' || next(1) == 'O') {
                    if (month || julian) return 8;
                    // MON: the byte after "MO" is taken without a look, also past the end.
                    i += next(1) == 'N' ? 2 : 3;
                    month = true;
                } else {
                    return 9;
                }
                break;
            case 'D':
                if (day || julian) return 11;
                if (next(1) != 'D') return 12;
                i += 2;
                day = true;
                break;
            case 'H':
                if (hour) return 13;
                if (next(1) != 'H') return 14;
                i += 2;
                hour = true;
                break;
            case 'S':
                if (second) return 15;
                if (next(1) != 'S') return 16;
                i += 2;
                second = true;
                break;
            case 'A':
            case 'P':
                if (halfDay) return 17;
                if (next(1) != 'M') return 18;
                i += 2;
                halfDay = true;
                break;
            default:
                // A zero byte inside the length ends up here too and is refused.
                if (!IsBlank(c) && !IsPunctuation(c)) return 19;
                ++i;
                break;
        }
    }
    return 0;
}

}  // namespace qorv::tools
