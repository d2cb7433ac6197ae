#include "zrfexportfile.h"

#include <pvx26tools/zrqelf.h>
#include <pvx26tools/zrqelffault.h>
#include <utik21/i18n.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>

#include "records/zrfinlineliteral.h"
#include "zrfmessages.h"

namespace {

// In the order a reader compares them: the first equal text wins.
const struct {
    const char* text;
    int number;
} kRecordVersions[] = {
    {"5.2.1", 521}, {"5.2", 520}, {"5.0.1", 501}, {"4.1.1", 411},
    {"4.0.1", 401}, {"4.0", 40},  {"3.1", 31},    {"3.2", 32},
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A header token into out (maxChars + 1 bytes), from decimal triplets or as it is. False when it is
// longer than maxChars or a triplet is not three digits: nothing is ever cut.
bool takeToken(const char* token, bool triplets, int maxChars, char* out) {
    const size_t length = std::strlen(token);
    if (triplets) {
        if (length / 3 > static_cast<size_t>(maxChars)) return false;
        const int textLength = static_cast<int>(length);
        return ZRFDecodeDecimalTriplets(out, maxChars, token, textLength) >= 0;
    }
    if (length > static_cast<size_t>(maxChars)) return false;
    std::memcpy(out, token, length + 1);
    return true;
}

// A whole decimal number within 32 bits, an optional sign before it.
bool parseInt32(const char* text, int32_t& value) {
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (!isDigit(*p)) return false;
    int64_t n = 0;
    for (; isDigit(*p); ++p) {
        n = n * 10 + (*p - '0');
        if (n > static_cast<int64_t>(INT32_MAX) + 1) return false;
    }
    if (*p != '\0') return false;
    if (negative) n = -n;
    if (n > INT32_MAX || n < INT32_MIN) return false;
    value = static_cast<int32_t>(n);
    return true;
}

}  // namespace

int ZRFRecordVersionNumber(const char* text) {
    if (text == nullptr) return 0;
    for (const auto& v : kRecordVersions) {
        if (std::strcmp(text, v.text) == 0) return v.number;
    }
    return 0;
}

const char* ZRFRecordVersionText(int number) {
    for (const auto& v : kRecordVersions) {
        if (v.number == number) return v.text;
    }
    return nullptr;
}

int ZRFDecodeDecimalTriplets(unsigned char* out, const int& capacity, const char* text, const int& textLength) {
    if (out == nullptr || capacity < 0) return -1;
    std::memset(out, 0, static_cast<size_t>(capacity) + 1);
    if (text == nullptr || textLength <= 0) return 0;
    const int count = std::min(capacity, textLength / 3);
    for (int i = 0; i < count; ++i) {
        const char* t = text + 3 * i;
        if (!isDigit(t[0]) || !isDigit(t[1]) || !isDigit(t[2])) {
            std::memset(out, 0, static_cast<size_t>(count) + 1);
            return -1;
        }
        out[i] = static_cast<unsigned char>(((t[0] - '0') * 100 + (t[1] - '0') * 10 + (t[2] - '0')) & 0xFF);
    }
    out[count] = 0;
    return count;
}

int ZRFWriteRecordAtWidth(const std::stringstream& record, std::ostream& out, int width) {
    const int written = ZRWriteQELF(record, out, width);
    out.flush();
    return written == 1 && out.good() ? 1 : 0;
}

ZRFRecordReader::Line ZRFRecordReader::readLine(std::istream& in, char* into, int* length) {
    *length = 0;
    m_unended = false;
    if (!in.good()) return Line::End;
    std::streambuf* sb = in.rdbuf();
    if (sb == nullptr) return Line::End;
    int n = 0;
    bool any = false;
    for (;;) {
        const int c = sb->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            if (!any) return Line::End;
            m_unended = true;
            break;
        }
        if (!any) {
            any = true;
            ++m_line;
        }
        if (c == '\n') break;
        if (c == 0) {
            // The rest of the line is taken too, so that a copy of the record shows all of it; no further
            // than a record goes, for an input that never ends (a device of zero bytes) ends no line.
            m_nulLine.assign(into, static_cast<size_t>(n));
            for (int rest = c; rest != '\n';) {
                m_nulLine.push_back(static_cast<char>(rest));
                if (m_nulLine.size() >= static_cast<size_t>(kZRFMaxRecord)) break;
                rest = sb->sbumpc();
                if (rest == std::char_traits<char>::eof()) {
                    in.setstate(std::ios::eofbit);
                    break;
                }
            }
            return Line::Nul;
        }
        if (n >= kZRFMaxLine) return Line::TooLong;
        into[n++] = static_cast<char>(c);
    }
    into[n] = '\0';
    *length = n;
    return Line::Read;
}

ZRFReadResult ZRFRecordReader::refuse(long line, const char* what) {
    m_refusedLine = line;
    m_detail = "line " + std::to_string(line) + ": " + what;
    m_record[0] = '\0';
    return ZRFReadResult::Refused;
}

ZRFReadResult ZRFRecordReader::Next(std::istream& in, int* length) {
    m_detail.clear();
    m_refusedRecord.clear();
    m_recordUnended = false;
    m_record[0] = '\0';
    if (length != nullptr) *length = 0;

    // The record's first line: comments skipped. An empty line stops the file wherever it stands,
    // the last line included: what follows it, or was meant to, is never taken for the whole file.
    int total = 0;
    long emptyLine = 0;
    for (;;) {
        const Line r = readLine(in, m_record, &total);
        if (r == Line::End) {
            if (emptyLine != 0) return refuse(emptyLine, "an empty line inside the file");
            m_record[0] = '\0';
            return ZRFReadResult::End;
        }
        if (r == Line::TooLong) return refuse(m_line, "a line longer than 1,023,999 characters");
        if (r == Line::Nul) {
            m_refusedRecord = m_nulLine;
            return refuse(m_line, "a NUL byte");
        }
        if (total == 0) {
            if (emptyLine == 0) emptyLine = m_line;
            continue;
        }
        if (emptyLine != 0) return refuse(emptyLine, "an empty line inside the file");
        if (m_record[0] == '#') continue;
        m_recordLine = m_line;
        break;
    }

    // Continued lines: "\" (or "\" and a carriage return) at the end of the line just read.
    const char* last = m_record;
    int lastLength = total;
    for (;;) {
        int mark = 0;
        if (lastLength >= 1 && last[lastLength - 1] == '\\') {
            mark = 1;
        } else if (lastLength >= 2 && last[lastLength - 1] == '\r' && last[lastLength - 2] == '\\') {
            mark = 2;
        }
        if (mark == 0) break;
        total -= mark;
        m_record[total] = '\0';
        int more = 0;
        const Line r = readLine(in, m_continuation, &more);
        // The line the mark promised is not there: a cut copy, never taken for a whole record.
        if (r == Line::End) {
            m_refusedRecord.assign(m_record, static_cast<size_t>(total));
            m_refusedRecord += '\\';
            return refuse(m_line, "a record continued past the end of the file");
        }
        if (r == Line::TooLong) return refuse(m_line, "a line longer than 1,023,999 characters");
        if (r == Line::Nul) {
            m_refusedRecord.assign(m_record, static_cast<size_t>(total));
            m_refusedRecord += m_nulLine;
            return refuse(m_line, "a NUL byte");
        }
        if (total + more > kZRFMaxRecord) return refuse(m_line, "a record longer than 1,024,000 bytes");
        std::memcpy(m_record + total, m_continuation, static_cast<size_t>(more));
        total += more;
        m_record[total] = '\0';
        last = m_continuation;
        lastLength = more;
    }
    if (total == 0) return refuse(m_line, "an empty record");
    m_recordUnended = m_unended;
    if (length != nullptr) *length = total;
    return ZRFReadResult::Record;
}

ZRFInputKind ZRFReadInputKind(std::istream& in) {
    if (!in.good()) return ZRFInputKind::NoRecord;
    const std::istream::pos_type start = in.tellg();
    std::streambuf* sb = in.rdbuf();
    ZRFInputKind kind = ZRFInputKind::NoRecord;
    // Enough of a line to tell its first token; the rest is passed over.
    constexpr size_t kKept = 64;
    while (sb != nullptr) {
        std::string head;
        bool any = false, loneReturn = false, lineFeed = false, afterReturn = false;
        // A NUL or a line longer than any the reader takes ends the look at the line: the framing is
        // refused when the records are read, and an input that never ends is not read for ever.
        bool cut = false;
        long length = 0;
        for (int c = sb->sbumpc(); c != std::char_traits<char>::eof(); c = sb->sbumpc()) {
            any = true;
            if (c == '\n') {
                lineFeed = true;
                break;
            }
            if (c == 0 || ++length > kZRFMaxLine) {
                cut = true;
                break;
            }
            if (afterReturn) loneReturn = true;
            afterReturn = c == '\r';
            if (head.size() < kKept) head.push_back(static_cast<char>(c));
        }
        if (!any) break;
        // A line that only the end of the input ends, cut by carriage returns: the file's lines end so.
        if (loneReturn && !lineFeed && !cut) {
            kind = ZRFInputKind::CarriageReturns;
            break;
        }
        if (!head.empty() && head.back() == '\r') head.pop_back();
        if (head.empty() || head[0] == '#') {
            if (!lineFeed) break;
            continue;
        }
        const std::string marker = head.substr(0, head.find('!'));
        char decoded[kZRFNameMax + 1] = {};
        const bool triplets =
            isDigit(marker[0]) &&
            ZRFDecodeDecimalTriplets(decoded, kZRFNameMax, marker.c_str(), static_cast<int>(marker.size())) >= 0;
        std::string escaped = marker;
        char* cursor = escaped.data();
        const char* plain = ZRDecodeQELF(&cursor, "!");
        if (marker == "F" || (triplets && std::strcmp(decoded, "F") == 0) ||
            (plain != nullptr && std::strcmp(plain, "F") == 0))
            kind = ZRFInputKind::FormatExport;
        else if (head == "R" || head.rfind("10001,", 0) == 0)
            kind = ZRFInputKind::RulesExport;
        else
            kind = ZRFInputKind::Other;
        break;
    }
    in.clear();
    in.seekg(start);
    return kind;
}

namespace {
const char* g_leftOver = nullptr;
}  // namespace

bool ZRFRecordEnds(const char* cursor) {
    if (cursor == nullptr) return true;
    const char* p = cursor;
    if (*p == '\r') ++p;
    if (*p == '\n') ++p;
    if (*p == '\0') return true;
    g_leftOver = cursor;
    return false;
}

const char* ZRFLeftOverAt() { return g_leftOver; }

void ZRFForgetLeftOver() { g_leftOver = nullptr; }

int ZRFDecodeRecordPrefix(char** cursor, int& recordVersion) {
    char text[kZRFNameMax + 1];
    const char* marker = ZRDecodeQELF(cursor, "!");
    if (marker == nullptr) return -4004;
    // The marker is compared whole: a longer one is not "F", whatever its start.
    if (isDigit(marker[0])) {
        if (std::strlen(marker) / 3 > static_cast<size_t>(kZRFNameMax)) return -4011;
        if (!takeToken(marker, true, kZRFNameMax, text)) return -4004;
        marker = text;
    }
    if (std::strcmp(marker, "F") != 0) return -4011;
    const char* version = ZRDecodeQELF(cursor, "!");
    if (version == nullptr || !takeToken(version, version[0] != '\0' && isDigit(version[1]), kZRFNameMax, text))
        return -4004;
    const int number = ZRFRecordVersionNumber(text);
    if (number == 0) return -4012;
    recordVersion = number;
    return 0;
}

int ZRFDecodeRecordHeader(char** cursor, int recordVersion, int32_t& type, char* name, int32_t& version,
                          bool* resultLine) {
    type = 0;
    version = 0;
    name[0] = '\0';
    if (resultLine != nullptr) *resultLine = true;
    const char* typeToken = ZRDecodeQELF(cursor, "!");
    if (typeToken == nullptr) return -4004;
    if (!parseInt32(typeToken, type)) type = 0;
    if (type != REC_MAP_LINK) {
        const char* at = *cursor;
        const char* nameToken = ZRDecodeQELF(cursor, ",");
        if (nameToken == nullptr || !takeToken(nameToken, recordVersion < 40, kZRFNameMax, name)) {
            // Too long is said so; a broken triplet is a fault of the token's text.
            const size_t length = nameToken != nullptr ? std::strlen(nameToken) : 0;
            const size_t bytes = recordVersion < 40 ? length / 3 : length;
            if (bytes > static_cast<size_t>(kZRFNameMax)) ZRFNoteNameTooLong(at, bytes);
            name[0] = '\0';
            return -4004;
        }
    }
    if (type == REC_MAP || type == REC_PERMISSION) {
        const char* at = *cursor;
        const char* number = ZRDecodeQELF(cursor, ",");
        if (number == nullptr || !parseInt32(number, version)) {
            if (number != nullptr) {
                const std::string shown = ZRQELFShowBytes(number, std::strlen(number));
                ZRFNoteBadToken(at, ZRFIsWholeNumberText(number)
                                        ? ZRFMessageText(ZRF_MSG_OUT_OF_RANGE, shown, INT32_MIN, INT32_MAX)
                                        : ZRFMessageText(ZRF_MSG_NO_WHOLE_NUMBER, shown));
            }
            version = 0;
            if (resultLine != nullptr) *resultLine = false;
            return -4004;
        }
    }
    return 0;
}

std::string ZRFHeaderTextLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    if (line.empty() || line[0] != '#') line.insert(0, 1, '#');
    return line;
}

std::string ZRFHeaderFileLine(const std::string& line) {
    if (!line.empty() && line[0] == '#') return line;
    return "#" + line;
}

std::string ZRFServerVersionText(const char* version) {
    if (version == nullptr) return "UNKNOWN";
    std::string text(version, strnlen(version, 255));
    for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return text;
}

bool ZRFFramingReadable(const QORV::UTIK::I18NEncodingContext& context) {
    static const char kFraming[] = "F!,#\\\r\n0123456789.";
    for (const char* p = kFraming; *p != '\0'; ++p) {
        if (context.FromASCII(*p) != std::string(1, *p)) return false;
    }
    return true;
}
