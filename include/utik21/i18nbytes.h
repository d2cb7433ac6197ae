#pragma once
// Conversions that need no converter: the byte tables kept per pair of encodings.
#include <cstdint>

#include "utik21/i18n.h"
#include "utik21/utik21export.h"

namespace QORV {
namespace UTIK {

// Whether converting these bytes gives the same bytes: the same single-byte encoding that maps every
// byte to itself, or two encodings that agree on 7-bit bytes and a text of such bytes only. Worked
// out once per pair of encodings, from the converters themselves.
UTIK21_API bool I18NConvertsToItself(const char* source, uint32_t length, const I18NEncodingContext& from,
                                     const I18NEncodingContext& to);

// Tests: off, every conversion goes through the converters, whose bytes the tables must give.
UTIK21_API void I18NSetByteTablesForTesting(bool on);

}  // namespace UTIK
}  // namespace QORV
