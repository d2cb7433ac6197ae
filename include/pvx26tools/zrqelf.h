#pragma once
// The record-field encoding of the export files: fields, and logical records cut into lines.
//
// A text field copies printable ASCII and bytes 0x80-0xFF; ",", "!", "\" and control bytes are
// written "\xHH". A byte field escapes 0x80-0xFF as well. Numbers are plain decimal; dates are
// "CCYY-MM-DD hh:mm:ss.mmm" ("YY-..." when century and year make less than 100). Separators are
// ",", "!" and "\n".
#include <pvx26tools/pvx26toolsapi.h>
#include <pvx26tools/zrdate.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <sstream>
#include <string_view>

// Encoders: append the value, then the separator (a null or empty separator appends nothing). 1 on
// success; 0, with nothing appended, for a refused value or separator or a failed stream.
PVX26TOOLS_API int ZREncodeQELF(std::ostream& out, const char* text, const char* separator);
PVX26TOOLS_API int ZREncodeQELF(std::ostream& out, const unsigned char* bytes, int count,
                                const char* separator);
PVX26TOOLS_API int ZREncodeQELF(std::ostream& out, int32_t value, const char* separator);
// A part above 99 or milliseconds above 999 cannot be written.
PVX26TOOLS_API int ZREncodeQELF(std::ostream& out, const ZRDate& date, const char* separator);

// Decoders. A field runs from the cursor to the separator, a raw line feed or the end of the text; the
// cursor moves behind whichever ended it. Null means no field is left (the cursor stands at the end) or
// the field cannot be read in that form; the cursor is then unchanged. The record is never modified.
// A "\" that does not begin an escape "\xHH" makes text and byte fields unreadable.
//
// Text: a per-thread buffer, valid until the thread's next call. A decoded NUL, and bytes that are no
// whole characters of the default encoding, are refused.
PVX26TOOLS_API char* ZRDecodeQELF(char** cursor, const char* separator);
// Text into buffer, cut at a character boundary to size - 1 bytes; on null the buffer is emptied.
PVX26TOOLS_API char* ZRDecodeQELF(char** cursor, const char* separator, char* buffer, int size);
// A signed 32-bit decimal.
PVX26TOOLS_API int* ZRDecodeQELF(char** cursor, const char* separator, int* value);
// A date; pad and reserved bytes become 0. No calendar check.
PVX26TOOLS_API ZRDate* ZRDecodeQELF(char** cursor, const char* separator, ZRDate* date);
// Bytes into buffer (capacity bytes), their count through count. pre52 reads the older form of two hex
// digits per byte. A value that does not fit is refused and nothing is written.
PVX26TOOLS_API unsigned char* ZRDecodeQELF(char** cursor, const char* separator, unsigned char* buffer,
                                           int capacity, int* count, bool pre52);
template <size_t N>
unsigned char* ZRDecodeQELF(char** cursor, const char* separator, unsigned char (&buffer)[N], int* count,
                            bool pre52) {
    return ZRDecodeQELF(cursor, separator, buffer, static_cast<int>(N), count, pre52);
}

// Writes one logical record (its final "\n" optional) as physical lines of at most width bytes, each
// continued line ending in "\". Lines hold whole characters of the default encoding; width below 2 and
// records that begin with "#" are written uncut. An empty record writes nothing. Flushes. 1 on success;
// 0 for a record holding a line feed or NUL before its end, or a failed stream.
PVX26TOOLS_API int ZRWriteQELF(std::string_view record, std::ostream& out, int width);
inline int ZRWriteQELF(const std::stringstream& record, std::ostream& out, int width) {
    return ZRWriteQELF(std::string_view(record.str()), out, width);
}
inline int ZRWriteQELF(const std::ostringstream& record, std::ostream& out, int width) {
    return ZRWriteQELF(std::string_view(record.str()), out, width);
}

// The largest logical record ZRReadQELF accepts, in bytes.
inline constexpr size_t kZRQELFMaxRecord = 1024 * 1024;

// Reads the next logical record into *buffer (std::malloc'ed, grown with std::realloc, *size updated;
// null with size 0 is accepted) with the continuation marks removed and its "\n" at the end. A line
// beginning with "#" at a record's start is a record of its own. Null at the end of the input (end-of-
// file state set), or on a failure (fail state set, end-of-file clear): a record over kZRQELFMaxRecord,
// a NUL byte, a record whose last line is continued at the end of the input or has no line end (what is
// left of a cut copy; a header line is read whole without one), bad arguments or no memory. Only "\n"
// is accepted as line end.
PVX26TOOLS_API char* ZRReadQELF(std::istream& in, char** buffer, int* size, const char* lineEnd);

// Why ZRReadQELF refused a record of the input.
enum class ZRQELFReadFault { None, Nul, TooLong, ContinuedPastEnd, NoLineEnd };
struct ZRQELFReadRefusal {
    ZRQELFReadFault fault = ZRQELFReadFault::None;
    // The physical line of the record the fault stands on, the record's first line being 1.
    int line = 0;
};
// The same; when it refuses a record, *refusal says why and where (else it holds None), and *buffer
// holds what was read of the record up to the fault, terminated, its continuation marks removed.
PVX26TOOLS_API char* ZRReadQELF(std::istream& in, char** buffer, int* size, const char* lineEnd,
                                ZRQELFReadRefusal* refusal);
