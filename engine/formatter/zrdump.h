#pragma once
#include <string>
// Print routines shared by the engine's Dump routines, debug records and error messages.

// Writes "  |" depth times to standard error (nothing for depth 0 or less).
void DumpIndent(int depth);
// Writes "=====name[number]=====" (the bracketed part only when numbered) and a line end to
// standard error; nothing for a null name.
void DumpBanner(const char* name, int numbered, int number);
// Writes a printable, escaped, NUL-terminated rendering of at most max bytes of data into buffer
// (backslash escapes, \xHH for non-printable bytes, "(NULL)" for no data, "..." when cut).
// Nothing is written unless buffer is set, size > 0, length >= 0 and max > 0.
void DumpEscaped(char* buffer, int size, const unsigned char* data, int length, int max);

// Buffer size and maximum every message parameter rendering uses.
inline constexpr int ZR_DUMP_ESCAPED_SIZE = 512;

// DumpEscaped into a text of at most ZR_DUMP_ESCAPED_SIZE bytes, for message parameters; no data
// and an empty or negative length show "(NULL)".
std::string DumpEscapedText(const void* data, long long length);
