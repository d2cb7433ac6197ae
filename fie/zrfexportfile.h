#pragma once
// The format export file's framing: record versions, the cutting of logical
// records into physical lines and their joining, the record prefix and header tokens, the header
// lines and the test of an encoding the file's framing can be read in.
#include <cstdint>
#include <iosfwd>
#include <sstream>
#include <string>

#include "zrfcomponenttype.h"

namespace QORV::UTIK {
class I18NEncodingContext;
}

// A logical record holds at most this many bytes, a physical line one byte less; the reader's two
// buffers hold one more for the terminator.
inline constexpr int kZRFMaxRecord = 1024000;
inline constexpr int kZRFMaxLine = kZRFMaxRecord - 1;
inline constexpr int kZRFRecordBufferSize = kZRFMaxRecord + 1;

// The record version every export writes as it starts.
inline constexpr int kZRFExportRecordVersion = 520;

// The internal number of a record version text ("5.2.1" 521 ... "3.2" 32); 0 when it is none of them.
int ZRFRecordVersionNumber(const char* text);
// The version text of an internal number; null when it is none of them.
const char* ZRFRecordVersionText(int number);

// Decodes decimal triplets (three digits a byte, the low eight bits kept) from the first textLength
// characters of text into out, at most capacity bytes, then writes a terminator after the last byte:
// out must hold capacity + 1 bytes. An incomplete last triplet is ignored. The number of bytes
// decoded, or -1 when a triplet read holds a character other than a digit (out then holds nothing).
int ZRFDecodeDecimalTriplets(unsigned char* out, const int& capacity, const char* text, const int& textLength);
inline int ZRFDecodeDecimalTriplets(char* out, const int& capacity, const char* text, const int& textLength) {
    return ZRFDecodeDecimalTriplets(reinterpret_cast<unsigned char*>(out), capacity, text, textLength);
}

// An indicator of an old (3.x) record, held as one byte of decimal triplets: the characters "0" and
// "1" mean 0 and 1, as the files of that time wrote them; any other byte keeps its value.
inline uint8_t ZRFOldIndicator(char byte) {
    const unsigned char c = static_cast<unsigned char>(byte);
    return c == '0' || c == '1' ? static_cast<uint8_t>(c - '0') : c;
}

// Writes one logical record at the run's line width (the application object's); the same result.
int ZRFWriteRecord(std::stringstream& record, std::ostream* out);

// Writes one logical record cut into physical lines of at most width bytes (each continued line
// ending in "\", never inside a character of the default encoding), then flushes. 1 when the stream
// is good afterwards; 0 when it failed or the record cannot be written (a line feed or NUL inside).
int ZRFWriteRecordAtWidth(const std::stringstream& record, std::ostream& out, int width);

// Reading logical records. Comment lines ("#" at a record's start) are skipped, continued lines
// joined: a physical line ending in "\" (or "\" and a carriage return) continues on the next one, a
// "#" there is data, and the carriage return of a record's last line stays. The reader refuses, with
// a detail naming the line, a physical line over kZRFMaxLine characters, a record over kZRFMaxRecord
// bytes, a NUL byte, an empty line that more input follows, and a record whose last line is continued
// at the end of the input (a cut copy). A record whose last line ends the input without a line feed
// is returned, and RecordUnended says so: the caller refuses it with the record in hand.
enum class ZRFReadResult { Record, End, Refused };

class ZRFRecordReader {
  public:
    // record and continuation: kZRFRecordBufferSize bytes each, kept by the caller.
    ZRFRecordReader(char* record, char* continuation) : m_record(record), m_continuation(continuation) {}
    // Starts over on new buffers: the line count begins again.
    void Reset(char* record, char* continuation) {
        m_record = record;
        m_continuation = continuation;
        m_line = 0;
        m_recordLine = 0;
        m_refusedLine = 0;
        m_unended = false;
        m_recordUnended = false;
        m_detail.clear();
        m_refusedRecord.clear();
    }
    // Reads the next logical record into the record buffer (terminated); its length through length.
    ZRFReadResult Next(std::istream& in, int* length = nullptr);
    // Why the last Next refused ("line 3: ...").
    const std::string& Detail() const { return m_detail; }
    // The record the last Next refused, for a copy of it: joined as far as it was read, with the whole
    // line that holds a NUL byte (the NUL kept), or with the "\" of a record continued past the end
    // (read again, it is refused again). Empty for the other refusals.
    const std::string& RefusedRecord() const { return m_refusedRecord; }
    // Physical lines read so far.
    long LineNumber() const { return m_line; }
    // The line the last record read begins on.
    long RecordLine() const { return m_recordLine; }
    // The line the last refusal names.
    long RefusedLine() const { return m_refusedLine; }
    // Whether the last record read ends the input without a line feed: every writer ends its lines
    // with one, so the copy was cut inside that line.
    bool RecordUnended() const { return m_recordUnended; }

  private:
    enum class Line { Read, End, TooLong, Nul };
    // One physical line without its line feed; End when nothing at all was left.
    Line readLine(std::istream& in, char* into, int* length);
    ZRFReadResult refuse(long line, const char* what);

    char* m_record;
    char* m_continuation;
    long m_line = 0;
    long m_recordLine = 0;
    long m_refusedLine = 0;
    // The last physical line read ended at the end of the input, without a line feed.
    bool m_unended = false;
    bool m_recordUnended = false;
    std::string m_detail;
    std::string m_refusedRecord;
    // The line readLine refused for its NUL byte, whole.
    std::string m_nulLine;
};

// What kind of file an input is, told by its first record (comment and empty lines before it are
// passed over): a format export (its first token is the marker "F", or its decimal triplets); none
// at all (no record: empty, or comments only); a rules export (its first record is the key "R" or the
// version record 10001); a file whose lines end with a carriage return alone (no line feed follows
// it, so its lines read as one); anything else.
enum class ZRFInputKind { FormatExport, NoRecord, RulesExport, CarriageReturns, Other };
// Reads the start of the input from where it stands and puts it back there, its state cleared.
ZRFInputKind ZRFReadInputKind(std::istream& in);

// Reads the record prefix, the marker "F" and the version, each up to "!" (either may be held as
// decimal triplets). 0 with the version's internal number in recordVersion; else -4004 (a token
// missing, too long or undecodable), -4011 (the marker is not "F") or -4012 (unknown version).
int ZRFDecodeRecordPrefix(char** cursor, int& recordVersion);

// The component name field of an inventory item: 120 characters and the terminator are used here.
inline constexpr int kZRFNameMax = 120;

// Reads the record header that follows the prefix: the type up to "!" (not a number: 0), for every
// type but 19 the name up to "," (triplets below version 40), for types 18 and 21 a version number
// up to ",". name gets the terminated name (kZRFNameMax + 1 bytes). 0, or -4004 with *resultLine
// telling whether the caller writes a result line (not for a missing or bad number).
int ZRFDecodeRecordHeader(char** cursor, int recordVersion, int32_t& type, char* name, int32_t& version,
                          bool* resultLine);

// Whether nothing is left of a record at the cursor (a null cursor included) but the carriage return its
// last line may keep: a record holds exactly the tokens of its kind and version. Tokens left over (a
// line joined on by a stray continuation, say) damage it; where they begin is noted for its report.
bool ZRFRecordEnds(const char* cursor);
// Where the last ZRFRecordEnds found tokens left over; null when it found none since the last
// ZRFForgetLeftOver.
const char* ZRFLeftOverAt();
void ZRFForgetLeftOver();

// The header text of "-q" as one header line: "#" in front unless it begins with one, each carriage
// return or line feed a blank.
std::string ZRFHeaderTextLine(const char* text);
// A line of the "-Q" file as a header line: "#" in front unless it begins with one.
std::string ZRFHeaderFileLine(const std::string& line);
// The server's version text as header line 4 shows it: at most 255 characters, line ends as blanks;
// "UNKNOWN" for null.
std::string ZRFServerVersionText(const char* version);

// Whether a file's framing (letters, digits, "!", ",", "#", "\", line ends) reads the same in this
// encoding as in ASCII, one byte a character: not so for UTF-16, UTF-32 or EBCDIC.
bool ZRFFramingReadable(const QORV::UTIK::I18NEncodingContext& context);
