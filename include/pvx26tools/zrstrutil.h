#pragma once
#include <pvx26tools/pvx26toolsapi.h>

#include <cstddef>

// Decimal text of value and a NUL into buffer; returns the text's length, or -1 (empty text
// when there is room) when the buffer is too small or null. 21 bytes hold any value.
PVX26TOOLS_API int ltostr(long value, char* buffer, size_t size);
PVX26TOOLS_API int ultostr(unsigned long value, char* buffer, size_t size);
template <size_t N>
inline int ltostr(long value, char (&buffer)[N]) {
    return ltostr(value, buffer, N);
}
template <size_t N>
inline int ultostr(unsigned long value, char (&buffer)[N]) {
    return ultostr(value, buffer, N);
}

// Cuts the trailing blanks of the first length bytes in place (a NUL follows the kept bytes when
// any were cut); returns the new length. Null text or negative length: 0, nothing touched.
PVX26TOOLS_API int Nrtrim(char* text, int length);

// Pads the NUL-terminated text with blanks on the right to length characters and terminates it;
// size is the buffer's size. A text already that long is left as it is. Returns the text's length,
// or -1 (text unchanged) when the text is null, is not terminated within size, or length + 1
// exceeds size.
PVX26TOOLS_API int Nrpad(char* text, int length, int size);
