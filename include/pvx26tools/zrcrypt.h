#pragma once
// Protected export files: encrypted, authenticated, and written as the letters 'A' to 'P'.
//
// The key (32 bytes, written as 64 hex digits, optionally followed by a line end) is read from the file
// named by QORV_EXPORT_KEY_FILE, else from $QORV_ROOT/config/export.key. Both calls write only to the
// streams they are given. Each failure logs one error record of the "Tools Message Set".
#include <pvx26tools/pvx26toolsapi.h>

#include <iosfwd>

// Encrypts the whole input into out. 1 on success, 0 on failure.
PVX26TOOLS_API int ZREncrypt(std::istream& in, std::ostream& out);
// Decrypts a protected input into out. Writes nothing unless the whole input verified: 1 on success,
// 0 on failure (no key, another key, not a protected file, damaged or cut short, unknown version, a
// failed stream).
PVX26TOOLS_API int ZRDecrypt(std::istream& in, std::ostream& out);

// Whether an input is protected: none of its first 1,024 characters lies outside 'A' to 'P' (an empty or
// shorter input counts). The stream goes back to where it started. A stream that cannot tell its
// position (a pipe, standard input) is read ahead, no further than the first character outside 'A' to
// 'P', and from then on reads through a buffer of the stream's own that gives those characters first;
// the stream frees it when it is destroyed.
PVX26TOOLS_API bool ZRIsProtectedInput(std::istream& in);
