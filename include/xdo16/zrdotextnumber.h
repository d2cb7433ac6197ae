#pragma once
// A compare number read straight from a text's bytes, for readers that hold the text without a value
// object: the answer ZRDOData::getCompareNumber gives for a text value holding those bytes.
#include <cstddef>
#include <cstdint>

#include "xdo16/xdo16api.h"

namespace QORV {
namespace XDO {

// Whether getCompareNumber reads a 7-bit text of `codeSet` (null: the default) as its bytes stand;
// false too when a code set cannot be had (the value's own reading then reports it).
XDO16_API bool ReadsAsciiTextAsIs(const UTIK::I18NEncodingContext* codeSet);

// What getCompareNumber reads of a text read as its bytes stand, for a whole number written plainly
// (blanks, a sign, 1 to 18 digits, blanks): true with `value`. False for any other text, which the
// value's own reading answers.
inline bool PlainTextInteger(const char* data, size_t size, int64_t& value) {
    // Digits from end to end, the usual text: nothing to trim and no sign, so the digits decide.
    if (data != nullptr && size - 1 < 18 && static_cast<unsigned char>(data[0]) - 48u <= 9u &&
        static_cast<unsigned char>(data[size - 1]) - 48u <= 9u) {
        int64_t m = 0;
        for (size_t i = 0; i < size; ++i) {
            const unsigned digit = static_cast<unsigned char>(data[i]) - static_cast<unsigned>('0');
            if (digit > 9) return false;
            m = m * 10 + static_cast<int64_t>(digit);
        }
        value = m;
        return true;
    }
    size_t b = 0;
    size_t e = data != nullptr ? size : 0;
    while (b < e && (data[b] == ' ' || data[b] == '\t')) ++b;
    while (e > b && (data[e - 1] == ' ' || data[e - 1] == '\t')) --e;
    const bool negative = b < e && data[b] == '-';
    if (b < e && (data[b] == '+' || data[b] == '-')) ++b;
    if (b == e || e - b > 18) return false;
    int64_t m = 0;
    for (; b < e; ++b) {
        const unsigned digit = static_cast<unsigned char>(data[b]) - static_cast<unsigned>('0');
        if (digit > 9) return false;
        m = m * 10 + static_cast<int64_t>(digit);
    }
    value = negative ? -m : m;
    return true;
}

}  // namespace XDO
}  // namespace QORV
