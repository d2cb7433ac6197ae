#include "pvx26tools/zrqelf.h"
#include "pvx26tools/zrqelffault.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

#include "pvx26tools/i18nservice.h"
#include "utik21/i18n.h"
#include "utik21/usermessage.h"
#include "zrtoolsmessages.h"

namespace {

const char kHex[] = "0123456789ABCDEF";

// A date after its optional two century digits: year, month, day, hour, minute, second, milliseconds.
constexpr char kDateShape[] = "00-00-00 00:00:00.000";
struct DatePart {
    size_t column;
    int width;
};
constexpr DatePart kDateParts[7] = {{0, 2}, {3, 2}, {6, 2}, {9, 2}, {12, 2}, {15, 2}, {18, 3}};

// The separator's byte, or 0 when it is none of ",", "!" and "\n".
char SeparatorByte(const char* separator) {
    if (separator == nullptr || separator[0] == '\0' || separator[1] != '\0') return 0;
    const char c = separator[0];
    return (c == ',' || c == '!' || c == '\n') ? c : 0;
}

// Encoders accept a null or empty separator (nothing appended) besides the three.
bool EncoderSeparator(const char* separator, std::string_view& appended) {
    if (separator == nullptr || separator[0] == '\0') {
        appended = {};
        return true;
    }
    if (SeparatorByte(separator) == 0) return false;
    appended = std::string_view(separator, 1);
    return true;
}

int Finish(std::ostream& out, std::string_view field, std::string_view separator) {
    if (!out.good()) return 0;
    out.write(field.data(), static_cast<std::streamsize>(field.size()));
    out.write(separator.data(), static_cast<std::streamsize>(separator.size()));
    return out.good() ? 1 : 0;
}

// Escapes what would break a field or a line; highBytes also escapes 0x80-0xFF.
void EscapeInto(std::string& field, const unsigned char* bytes, size_t count, bool highBytes) {
    field.reserve(field.size() + count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char b = bytes[i];
        const bool plain =
            (b >= 0x20 && b < 0x7F && b != ',' && b != '!' && b != '\\') || (b >= 0x80 && !highBytes);
        if (plain) {
            field.push_back(static_cast<char>(b));
        } else {
            field.push_back('\\');
            field.push_back('x');
            field.push_back(kHex[b >> 4]);
            field.push_back(kHex[b & 0x0F]);
        }
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The raw field at the cursor and where the cursor goes after it.
struct RawField {
    const char* begin;
    size_t length;
    char* next;
};

bool NextRawField(char** cursor, const char* separator, RawField& field) {
    const char sep = SeparatorByte(separator);
    if (sep == 0 || cursor == nullptr || *cursor == nullptr || **cursor == '\0') return false;
    char* p = *cursor;
    char* q = p;
    while (*q != '\0' && *q != sep && *q != '\n') ++q;
    field.begin = p;
    field.length = static_cast<size_t>(q - p);
    field.next = *q == '\0' ? q : q + 1;
    return true;
}

// Calls emit(byte) for each decoded byte of a text or byte field. False for a "\" that does not begin
// an escape "\xHH": the encoder never writes one, so the field is damaged.
template <class Emit>
bool Unescape(const RawField& field, Emit emit) {
    const char* p = field.begin;
    const char* end = p + field.length;
    while (p < end) {
        if (*p != '\\') {
            emit(static_cast<unsigned char>(*p++));
            continue;
        }
        if (end - p < 4 || p[1] != 'x') return false;
        const int hi = HexValue(p[2]);
        const int lo = HexValue(p[3]);
        if (hi < 0 || lo < 0) return false;
        emit(static_cast<unsigned char>(hi * 16 + lo));
        p += 4;
    }
    return true;
}

// Whether the text is made of whole, valid characters of the default encoding.
bool ValidInDefaultEncoding(const std::string& text) {
    using QORV::UTIK::I18NEncoding;
    const QORV::UTIK::I18NEncodingContext* encoding = I18NEncoding::GetDefaultContext();
    const QORV::UTIK::I18NEncodingContext* native = I18NEncoding::GetNativeContext();
    if (encoding == nullptr || native == nullptr || text.empty()) return true;
    // Plain ASCII reads the same in every encoding a file can be framed in.
    bool ascii = encoding->GetMinBytesPerChar() == 1;
    for (size_t i = 0; ascii && i < text.size(); ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
    if (ascii) return true;
    if (text.size() > UINT32_MAX / 4 - 4) return false;
    thread_local std::string converted;
    converted.resize(text.size() * 4 + 4);
    uint32_t length = static_cast<uint32_t>(converted.size());
    return QORV::UTIK::I18NConvertEncoding(text.data(), static_cast<uint32_t>(text.size()), *encoding,
                                           converted.data(), length, *native) == 1;
}

// Decodes a text field into the per-thread buffer; false when it holds a NUL, a broken escape or bytes
// that are no characters of the default encoding.
bool DecodeText(const RawField& field, std::string& text) {
    text.clear();
    bool nul = false;
    const bool escapes = Unescape(field, [&](unsigned char b) {
        nul = nul || b == 0;
        text.push_back(static_cast<char>(b));
    });
    return escapes && !nul && ValidInDefaultEncoding(text);
}

bool ReadDigits(const char* p, int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

void PutDigits(char* p, int count, unsigned value) {
    for (int i = count - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

int ZREncodeQELF(std::ostream& out, const char* text, const char* separator) {
    std::string_view sep;
    if (text == nullptr || !EncoderSeparator(separator, sep)) return 0;
    std::string field;
    EscapeInto(field, reinterpret_cast<const unsigned char*>(text), std::strlen(text), false);
    return Finish(out, field, sep);
}

int ZREncodeQELF(std::ostream& out, const unsigned char* bytes, int count, const char* separator) {
    std::string_view sep;
    if (count < 0 || (bytes == nullptr && count > 0) || !EncoderSeparator(separator, sep)) return 0;
    std::string field;
    if (count > 0) EscapeInto(field, bytes, static_cast<size_t>(count), true);
    return Finish(out, field, sep);
}

int ZREncodeQELF(std::ostream& out, int32_t value, const char* separator) {
    std::string_view sep;
    if (!EncoderSeparator(separator, sep)) return 0;
    const std::string field = std::to_string(value);
    return Finish(out, field, sep);
}

int ZREncodeQELF(std::ostream& out, const ZRDate& date, const char* separator) {
    std::string_view sep;
    if (!EncoderSeparator(separator, sep)) return 0;
    const uint8_t parts[] = {date.century, date.year,   date.month, date.day,
                             date.hour,    date.minute, date.second};
    for (uint8_t part : parts) {
        if (part > 99) return 0;
    }
    if (date.milliseconds > 999) return 0;
    // The century goes only when it makes the year 100 or more.
    char text[2 + sizeof kDateShape];
    char* p = text;
    if (date.century > 0) {
        PutDigits(p, 2, date.century);
        p += 2;
    }
    std::memcpy(p, kDateShape, sizeof kDateShape - 1);
    const unsigned values[7] = {date.year,   date.month,  date.day,         date.hour,
                                date.minute, date.second, date.milliseconds};
    for (size_t i = 0; i < 7; ++i) PutDigits(p + kDateParts[i].column, kDateParts[i].width, values[i]);
    p += sizeof kDateShape - 1;
    return Finish(out, std::string_view(text, static_cast<size_t>(p - text)), sep);
}

char* ZRDecodeQELF(char** cursor, const char* separator) {
    thread_local std::string text;
    RawField field;
    if (!NextRawField(cursor, separator, field) || !DecodeText(field, text)) return nullptr;
    *cursor = field.next;
    return text.data();
}

char* ZRDecodeQELF(char** cursor, const char* separator, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return nullptr;
    buffer[0] = '\0';
    thread_local std::string text;
    RawField field;
    if (!NextRawField(cursor, separator, field) || !DecodeText(field, text)) return nullptr;
    // Cut silently to the buffer, never inside a character.
    const size_t room = static_cast<size_t>(size) - 1;
    size_t used = 0;
    while (used < text.size()) {
        const size_t step =
            static_cast<size_t>(I18nService::CharByteCount(text.data() + used, text.size() - used));
        if (used + step > room) break;
        used += step;
    }
    std::memcpy(buffer, text.data(), used);
    buffer[used] = '\0';
    *cursor = field.next;
    return buffer;
}

int* ZRDecodeQELF(char** cursor, const char* separator, int* value) {
    RawField field;
    if (value == nullptr || !NextRawField(cursor, separator, field)) return nullptr;
    const char* p = field.begin;
    const char* end = p + field.length;
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    if (p == end) return nullptr;
    long long magnitude = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9') return nullptr;
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > static_cast<long long>(INT32_MAX) + 1) return nullptr;
    }
    const long long result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX) return nullptr;
    *value = static_cast<int>(result);
    *cursor = field.next;
    return value;
}

ZRDate* ZRDecodeQELF(char** cursor, const char* separator, ZRDate* date) {
    RawField field;
    if (date == nullptr || !NextRawField(cursor, separator, field)) return nullptr;
    const char* p = field.begin;
    int century = 0;
    if (field.length == sizeof kDateShape + 1) {
        if (!ReadDigits(p, 2, century)) return nullptr;
        p += 2;
    } else if (field.length != sizeof kDateShape - 1) {
        return nullptr;
    }
    for (size_t i = 0; i + 1 < sizeof kDateShape; ++i) {
        if (kDateShape[i] == '0' ? (p[i] < '0' || p[i] > '9') : p[i] != kDateShape[i]) return nullptr;
    }
    int values[7];
    for (size_t i = 0; i < 7; ++i) ReadDigits(p + kDateParts[i].column, kDateParts[i].width, values[i]);
    *date = ZRDate{};
    date->century = static_cast<uint8_t>(century);
    date->year = static_cast<uint8_t>(values[0]);
    date->month = static_cast<uint8_t>(values[1]);
    date->day = static_cast<uint8_t>(values[2]);
    date->hour = static_cast<uint8_t>(values[3]);
    date->minute = static_cast<uint8_t>(values[4]);
    date->second = static_cast<uint8_t>(values[5]);
    date->milliseconds = static_cast<uint16_t>(values[6]);
    *cursor = field.next;
    return date;
}

unsigned char* ZRDecodeQELF(char** cursor, const char* separator, unsigned char* buffer, int capacity,
                            int* count, bool pre52) {
    RawField field;
    if (buffer == nullptr || count == nullptr || capacity < 0 || !NextRawField(cursor, separator, field)) {
        return nullptr;
    }
    const size_t room = static_cast<size_t>(capacity);
    size_t n = 0;
    if (pre52) {
        if (field.length % 2 != 0 || field.length / 2 > room) return nullptr;
        for (size_t i = 0; i < field.length; i += 2) {
            if (HexValue(field.begin[i]) < 0 || HexValue(field.begin[i + 1]) < 0) return nullptr;
        }
        for (size_t i = 0; i < field.length; i += 2) {
            buffer[n++] =
                static_cast<unsigned char>(HexValue(field.begin[i]) * 16 + HexValue(field.begin[i + 1]));
        }
    } else {
        // Measured first, so a value that does not fit leaves the buffer untouched.
        size_t length = 0;
        if (!Unescape(field, [&](unsigned char) { ++length; })) return nullptr;
        if (length > room) return nullptr;
        Unescape(field, [&](unsigned char b) { buffer[n++] = b; });
    }
    *count = static_cast<int>(n);
    *cursor = field.next;
    return buffer;
}

int ZRWriteQELF(std::string_view record, std::ostream& out, int width) {
    if (!record.empty() && record.back() == '\n') record.remove_suffix(1);
    if (record.empty()) return 1;  // the export writes no blank lines
    // A line feed inside would read back as two records, a NUL not at all.
    if (record.find('\n') != std::string_view::npos || record.find('\0') != std::string_view::npos) return 0;
    if (!out.good()) return 0;

    auto put = [&out](std::string_view bytes) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    // A last line ending in "\" or a carriage return would be misread; it is continued by an empty line.
    const bool guardEnd = record.front() != '#' && (record.back() == '\\' || record.back() == '\r');
    if (width < 2 || record.front() == '#') {
        put(record);
        if (guardEnd) put("\\\n");
        put("\n");
    } else {
        const size_t w = static_cast<size_t>(width);
        // The guarded last line needs room for its "\".
        const size_t lastLine = guardEnd ? w - 1 : w;
        size_t p = 0;
        while (record.size() - p > lastLine) {
            size_t take = 0;
            while (p + take < record.size()) {
                const size_t step = static_cast<size_t>(
                    I18nService::CharByteCount(record.data() + p + take, record.size() - p - take));
                // A character wider than the line goes whole on a line of its own.
                if (take + step > w - 1 && take > 0) break;
                take += step;
                if (take >= w - 1) break;
            }
            put(record.substr(p, take));
            put("\\\n");
            p += take;
        }
        put(record.substr(p));
        if (guardEnd) put("\\\n");
        put("\n");
    }
    out.flush();
    return out.good() ? 1 : 0;
}

char* ZRReadQELF(std::istream& in, char** buffer, int* size, const char* lineEnd) {
    return ZRReadQELF(in, buffer, size, lineEnd, nullptr);
}

char* ZRReadQELF(std::istream& in, char** buffer, int* size, const char* lineEnd, ZRQELFReadRefusal* refusal) {
    if (refusal != nullptr) *refusal = ZRQELFReadRefusal{};
    if (buffer == nullptr || size == nullptr || *size < 0 || (*buffer == nullptr && *size != 0) ||
        lineEnd == nullptr || std::strcmp(lineEnd, "\n") != 0) {
        in.setstate(std::ios::failbit);
        return nullptr;
    }
    std::istream::sentry ok(in, true);
    if (!ok) return nullptr;
    std::streambuf* sb = in.rdbuf();

    size_t used = 0;
    // Keeps room for the byte to append and the terminator.
    auto reserve = [&](size_t need) {
        if (need <= static_cast<size_t>(*size)) return true;
        size_t grown = *size > 0 ? static_cast<size_t>(*size) : 128;
        while (grown < need) grown *= 2;
        if (grown > kZRQELFMaxRecord + 3) grown = kZRQELFMaxRecord + 3;
        void* p = std::realloc(*buffer, grown);
        if (p == nullptr) return false;
        *buffer = static_cast<char*>(p);
        *size = static_cast<int>(grown);
        return true;
    };
    int line = 1;
    // A refused record: what was read of it stays in the buffer, terminated, for the caller's report.
    auto refuse = [&](ZRQELFReadFault fault) -> char* {
        if (refusal != nullptr) {
            refusal->fault = fault;
            refusal->line = line;
        }
        if (*buffer != nullptr && *size > 0) (*buffer)[std::min(used, static_cast<size_t>(*size) - 1)] = '\0';
        in.clear(in.rdstate() & ~std::ios::eofbit);
        in.setstate(std::ios::failbit);
        return nullptr;
    };
    auto fail = [&]() -> char* {
        in.setstate(std::ios::failbit);
        return nullptr;
    };

    bool recordStart = true;
    bool sawAnything = false;
    bool continued = false;
    for (;; ++line) {
        const size_t lineStart = used;
        bool lineFeed = false;
        bool end = false;
        bool lineBytes = false;
        for (;;) {
            const int c = sb->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                end = true;
                break;
            }
            sawAnything = true;
            lineBytes = true;
            if (c == '\n') {
                lineFeed = true;
                break;
            }
            if (c == '\0') return refuse(ZRQELFReadFault::Nul);
            // One byte of slack for a line's "\" or carriage return, taken off below.
            if (used > kZRQELFMaxRecord) return refuse(ZRQELFReadFault::TooLong);
            if (!reserve(used + 2)) return fail();
            (*buffer)[used++] = static_cast<char>(c);
        }
        if (end) {
            in.setstate(std::ios::eofbit);
            if (!sawAnything) {
                in.setstate(std::ios::failbit);
                return nullptr;
            }
            // The line a continuation promised is not there: the copy was cut, the record is damaged.
            if (continued && !lineBytes) {
                --line;
                return refuse(ZRQELFReadFault::ContinuedPastEnd);
            }
        }
        if (lineFeed && used > lineStart && (*buffer)[used - 1] == '\r') --used;
        if (used > lineStart && (*buffer)[used - 1] == '\\' && !(recordStart && (*buffer)[lineStart] == '#')) {
            --used;
            continued = true;
            // Continued past the end of the input: the copy was cut, and the record is damaged.
            if (end) return refuse(ZRQELFReadFault::ContinuedPastEnd);
            recordStart = false;
            continue;
        }
        // Every line of the file ends with its line end: a last line without one is what is left of a
        // cut copy, never taken for a whole record. A header line is free text, whole however it ends.
        if (end && !(recordStart && used > lineStart && (*buffer)[lineStart] == '#'))
            return refuse(ZRQELFReadFault::NoLineEnd);
        break;
    }
    if (used > kZRQELFMaxRecord) return refuse(ZRQELFReadFault::TooLong);
    if (!reserve(used + 2)) return fail();
    (*buffer)[used++] = '\n';
    (*buffer)[used] = '\0';
    return *buffer;
}

namespace {

enum FaultText : QORV::UTIK::UserMessageIndex {
    kFaultEscape = 10,
    kFaultNul = 11,
    kFaultNotCharacter = 12,
    kFaultRecordEnds = 13,
    kReadNul = 14,
    kReadTooLong = 15,
    kReadContinuedPastEnd = 16,
    kReadNoLineEnd = 17,
};

std::string FaultText(FaultText index, const std::string& shown, const char* encoding = nullptr) {
    using namespace QORV::UTIK;
    UserMessage message(ZRToolsMessageSet(), 0, 0, index);
    if (index != kFaultRecordEnds) message.AddParameter(UserMessageParameterForString(shown));
    if (encoding != nullptr) message.AddParameter(UserMessageParameterForString(encoding));
    return message.GetText();
}

// Whether the bytes convert out of the default encoding.
bool Converts(const char* bytes, size_t count) {
    using QORV::UTIK::I18NEncoding;
    const QORV::UTIK::I18NEncodingContext* encoding = I18NEncoding::GetDefaultContext();
    const QORV::UTIK::I18NEncodingContext* native = I18NEncoding::GetNativeContext();
    if (encoding == nullptr || native == nullptr || count == 0) return true;
    std::string converted(count * 4 + 4, '\0');
    uint32_t length = static_cast<uint32_t>(converted.size());
    return QORV::UTIK::I18NConvertEncoding(bytes, static_cast<uint32_t>(count), *encoding, converted.data(), length,
                                           *native) == 1;
}

}  // namespace

std::string ZRQELFReadFaultText(ZRQELFReadFault fault) {
    using namespace QORV::UTIK;
    QORV::UTIK::UserMessageIndex index = 0;
    switch (fault) {
        case ZRQELFReadFault::Nul:
            index = kReadNul;
            break;
        case ZRQELFReadFault::TooLong:
            index = kReadTooLong;
            break;
        case ZRQELFReadFault::ContinuedPastEnd:
            index = kReadContinuedPastEnd;
            break;
        case ZRQELFReadFault::NoLineEnd:
            index = kReadNoLineEnd;
            break;
        case ZRQELFReadFault::None:
            return {};
    }
    UserMessage message(ZRToolsMessageSet(), 0, 0, index);
    if (fault == ZRQELFReadFault::TooLong)
        message.AddParameter(UserMessageParameterForInt32(static_cast<int32_t>(kZRQELFMaxRecord)));
    return message.GetText();
}

std::string ZRQELFShowBytes(const char* bytes, size_t count) {
    std::string shown;
    if (bytes == nullptr) return shown;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x20 && b < 0x7F) {
            shown.push_back(static_cast<char>(b));
        } else {
            shown += "\\x";
            shown.push_back(kHex[b >> 4]);
            shown.push_back(kHex[b & 0x0F]);
        }
    }
    return shown;
}

std::string ZRQELFFieldFault(const char* cursor, const char* separator) {
    char* at = const_cast<char*>(cursor);
    RawField field;
    if (!NextRawField(&at, separator, field)) return FaultText(kFaultRecordEnds, "");
    const char* p = field.begin;
    const char* end = p + field.length;
    std::string text;
    while (p < end) {
        if (*p != '\\') {
            text.push_back(*p++);
            continue;
        }
        const bool escape = end - p >= 4 && p[1] == 'x' && HexValue(p[2]) >= 0 && HexValue(p[3]) >= 0;
        if (!escape) return FaultText(kFaultEscape, ZRQELFShowBytes(p, std::min<size_t>(4, static_cast<size_t>(end - p))));
        const char byte = static_cast<char>(HexValue(p[2]) * 16 + HexValue(p[3]));
        if (byte == '\0') return FaultText(kFaultNul, std::string(p, 4));
        text.push_back(byte);
        p += 4;
    }
    return ZRQELFTextFault(text.data(), text.size());
}

std::string ZRQELFTextFault(const char* bytes, size_t size) {
    const std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? size : 0);
    if (ValidInDefaultEncoding(text)) return {};
    // The first character that does not convert on its own; a whole text that fails only as a whole
    // (a shift state, say) is shown whole.
    const QORV::UTIK::I18NEncodingContext* encoding = QORV::UTIK::I18NEncoding::GetDefaultContext();
    const char* name = encoding != nullptr ? encoding->GetName() : "";
    size_t offset = 0;
    while (offset < text.size()) {
        const size_t step = static_cast<size_t>(I18nService::CharByteCount(text.data() + offset, text.size() - offset));
        const size_t count = step > 0 ? step : 1;
        if (!Converts(text.data() + offset, count)) {
            // An invalid sequence counts one byte; the bytes after it that cannot begin a character of
            // their own are shown with it.
            size_t shown = count;
            while (offset + shown < text.size() && shown < 4 && !Converts(text.data() + offset + shown, 1) &&
                   static_cast<unsigned char>(text[offset + shown]) >= 0x80)
                ++shown;
            return FaultText(kFaultNotCharacter, ZRQELFShowBytes(text.data() + offset, shown), name);
        }
        offset += count;
    }
    return FaultText(kFaultNotCharacter, ZRQELFShowBytes(text.data(), text.size()), name);
}
