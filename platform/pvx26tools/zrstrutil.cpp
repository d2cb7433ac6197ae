/*
 * Formats longs as decimal text and trims or pads blanks in buffers the caller owns. Both
 * converters end in PutDecimal, which collects the digits backwards and then reverses them. Buffer
 * sizes include the closing NUL; refused calls return -1, or 0 from Nrtrim.
 */
#include "pvx26tools/zrstrutil.h"

#include <cstring>

namespace {

// Writes the digits of magnitude (with a leading '-' when negative) and a NUL.
int PutDecimal(unsigned long magnitude, bool negative, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return -1;
    char digits[24];
    int n = 0;
    // Runs at least once, so 0 gives "0".
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    size_t length = static_cast<size_t>(n) + (negative ? 1 : 0);
    // -42 has length 3 and needs a size of 4. A buffer that is too small is left empty, not with
    // half a number.
    if (length + 1 > size) {
        buffer[0] = '\0';
        return -1;
    }
    char* out = buffer;
    if (negative) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
    return static_cast<int>(length);
}

}  // namespace

int ltostr(long value, char* buffer, size_t size) {
    // The magnitude of the most negative value does not fit a long, so negate in unsigned.
    bool negative = value < 0;
    unsigned long magnitude =
        negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    return PutDecimal(magnitude, negative, buffer, size);
}

int ultostr(unsigned long value, char* buffer, size_t size) {
    return PutDecimal(value, false, buffer, size);
}

int Nrtrim(char* text, int length) {
    if (text == nullptr || length <= 0) return 0;
    int n = length;
    while (n > 0 && text[n - 1] == ' ') --n;
    // Without trailing blanks nothing is written, so text[length] need not be writable.
    if (n < length) text[n] = '\0';
    return n;
}

int Nrpad(char* text, int length, int size) {
    if (text == nullptr || length < 0 || size <= 0 || length >= size) return -1;
    const void* end = std::memchr(text, '\0', static_cast<size_t>(size));
    if (end == nullptr) return -1;
    int current = static_cast<int>(static_cast<const char*>(end) - text);
    // Longer text is kept whole. Otherwise "ab" with length 5 gets three blanks and a NUL at index
    // 5, which length < size leaves room for.
    if (current >= length) return current;
    std::memset(text + current, ' ', static_cast<size_t>(length - current));
    text[length] = '\0';
    return length;
}
