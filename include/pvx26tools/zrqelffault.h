#pragma once
// Why a field of an export-file record cannot be decoded, for the reports of damaged records.
#include <pvx26tools/pvx26toolsapi.h>
#include <pvx26tools/zrqelf.h>

#include <cstddef>
#include <string>

// The fault of the next text field at the cursor (up to the separator, a line feed or the end of the
// text), read as ZRDecodeQELF reads text, in words of the tools' catalogue: a "\" that begins no
// escape "\xHH", an escape that stands for a NUL byte, bytes that are no character of the default
// encoding, or, with no field left, the end of the record. Empty when the field decodes as text.
PVX26TOOLS_API std::string ZRQELFFieldFault(const char* cursor, const char* separator);
// The fault of bytes meant as a text of the default encoding, in the same words: the first bytes that
// are no character of it; empty when they are a text.
PVX26TOOLS_API std::string ZRQELFTextFault(const char* bytes, size_t size);
// A read refusal of ZRReadQELF in words of the tools' catalogue; empty for none.
PVX26TOOLS_API std::string ZRQELFReadFaultText(ZRQELFReadFault fault);
// Bytes as any console shows them: printable ASCII as it is, every other byte as "\xHH".
PVX26TOOLS_API std::string ZRQELFShowBytes(const char* bytes, size_t count);
