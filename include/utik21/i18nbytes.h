#pragma once
// Conversions that need no converter: the byte tables kept per pair of encodings.
#include <cstdint>
#include <string>
#include <string_view>

#include "utik21/i18n.h"
#include "utik21/utik21export.h"

namespace QORV {
namespace UTIK {

// Whether converting these bytes gives the same bytes: the same single-byte encoding that maps every
// byte to itself, or two encodings that agree on 7-bit bytes and a text of such bytes only. Worked
// out once per pair of encodings, from the converters themselves.
UTIK21_API bool I18NConvertsToItself(const char* source, uint32_t length, const I18NEncodingContext& from,
                                     const I18NEncodingContext& to);

// The text in another encoding; false when a character has no counterpart there or the bytes are not
// valid in the first: the conversion back must give the text again, so nothing stands for a missing
// character and nothing is kept half-converted.
inline bool I18NConvertExactly(std::string_view in, const I18NEncodingContext& from, const I18NEncodingContext& to,
                               std::string& out) {
    if (in.empty() || I18NConvertsToItself(in.data(), static_cast<uint32_t>(in.size()), from, to)) {
        out.assign(in);
        return true;
    }
    std::string there(in.size() * 4 + 16, '\0');
    uint32_t n = static_cast<uint32_t>(there.size());
    if (I18NConvertEncoding(in.data(), static_cast<uint32_t>(in.size()), from, there.data(), n, to) != 1) return false;
    there.resize(n);
    std::string back(there.size() * 4 + 16, '\0');
    uint32_t m = static_cast<uint32_t>(back.size());
    if (I18NConvertEncoding(there.data(), n, to, back.data(), m, from) != 1 || std::string_view(back.data(), m) != in)
        return false;
    out = std::move(there);
    return true;
}

// Tests: off, every conversion goes through the converters, whose bytes the tables must give.
UTIK21_API void I18NSetByteTablesForTesting(bool on);

}  // namespace UTIK
}  // namespace QORV
