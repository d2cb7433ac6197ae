#pragma once
#include "xrengine/xrengineexport.h"

// Decodes pairs of hexadecimal characters into bytes (no terminator is written). With length 0 the
// count is the number of character pairs after the prefix. A leading "0x" (lower-case x) is skipped.
// Decoding stops early at the end of the text. Returns the number of bytes written.
XRENGINE_API int hexToRaw(const char* text, char* out, int length);

// Writes "0x" and two upper-case digits per byte, then a NUL: out needs 2 * length + 3 bytes.
// Length 0 writes "0x0"; a negative length writes "0x".
XRENGINE_API void rawToHex(const unsigned char* bytes, char* out, const int& length);
