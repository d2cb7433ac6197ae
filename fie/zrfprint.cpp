/*
 * Prints record fields as indented "key: value" text and turns numeric codes into words. Two
 * tables choose the message index for a code: ListingWordIndex serves the print functions,
 * DumpWordIndex the ZRFResultLog name methods, and a few kinds share the dump table. writeWord
 * then fetches the word from the tool's message set in the default locale; the print functions
 * send it straight to the stream, while the name methods collect it in a string. The only state
 * kept between calls is the last heading, which suppresses repeats.
 */
#include "zrfprint.h"

#include <pvx26tools/zrstring.h>
#include <utik21/usermessage.h>

#include <cstring>
#include <ostream>

#include "zrfmessages.h"
#include "zrfresultlog.h"

using QORV::UTIK::UserMessage;
using QORV::UTIK::UserMessageLocale;
using QORV::UTIK::UserMessageParameterForString;

// Holds the caller's pointer, not a copy, so a heading's text has to stay valid until the next
// heading is printed. Null means that no heading has been printed yet, and the next one is written
// in any case.
const char* g_lastHeading = nullptr;

namespace zrf {

namespace {

// Index of a code in a run of consecutive codes, else the index for other codes.
int inRun(int code, int first, int last, int base, int other) {
    // With the run 10 to 12, base 414 and other 417, code 11 gives 414 + 1 = 415 and code 13 gives
    // 417.
    return code >= first && code <= last ? base + (code - first) : other;
}

}  // namespace

int ListingWordIndex(ValueKind kind, int code) {
    switch (kind) {
        case ValueKind::ControlType:
            // Code 9 belongs to neither run: 0 to 8 give 405 to 413, 10 to 12 give 414 to 416, and
            // 9 ends at the fallback 417.
            if (code >= 0 && code <= 8) return 405 + code;
            return inRun(code, 10, 12, 414, 417);
        case ValueKind::InputFieldType: return inRun(code, 1, 8, 418, 426);
        case ValueKind::OutputFieldType:
        case ValueKind::OutMstrFieldType:
            // Both output kinds share these words, unlike in DumpWordIndex. Codes 1 to 12 give 427
            // to 438; from 13 on the messages are not in code order (15 has 439, 13 has 440), so
            // they are listed singly.
            if (code >= 1 && code <= 12) return 426 + code;
            switch (code) {
                case 13: return 440;
                case 14: return 441;
                case 15: return 439;
                case 16: return 442;
                default: return 443;
            }
        case ValueKind::AccessMode: return inRun(code, 0, 9, 444, 454);
        case ValueKind::DataType: return inRun(code, 0, 30, 455, 486);
        case ValueKind::Decomposition: return inRun(code, 1, 2, 487, 489);
        case ValueKind::OperationType: return inRun(code, 0, 13, 493, 507);
        case ValueKind::RepeatTermination: return inRun(code, 0, 4, 508, 513);
        case ValueKind::Termination: return inRun(code, 0, 5, 514, 520);
        case ValueKind::TrimType: return inRun(code, 1, 3, 521, 524);
        // These kinds have no listing words of their own and take the dump's.
        case ValueKind::Place:
        case ValueKind::RoundingMode:
        case ValueKind::YesNo: return DumpWordIndex(kind, code);
        case ValueKind::Bool: return code != 0 ? 3185 : 3186;
    }
    // Reached only by a kind without a case. Leaving out a default lets the compiler's switch
    // warning point out a new enumerator.
    return 0;
}

int DumpWordIndex(ValueKind kind, int code) {
    switch (kind) {
        case ValueKind::ControlType:
            if (code >= 0 && code <= 8) return 3222 + code;
            return inRun(code, 10, 12, 3231, 3234);
        case ValueKind::InputFieldType: return inRun(code, 1, 8, 3115, 3123);
        case ValueKind::OutputFieldType: return inRun(code, 1, 15, 3124, 3139);
        case ValueKind::OutMstrFieldType:
            // Starts at 3140, because 3139 is the fallback of OutputFieldType. Codes 9, 10 and 12
            // have no word here and give 3151.
            if (code >= 1 && code <= 8) return 3139 + code;
            switch (code) {
                case 11: return 3148;
                case 13: return 3149;
                case 14: return 3150;
                default: return 3151;
            }
        case ValueKind::AccessMode: return inRun(code, 0, 9, 3087, 3097);
        case ValueKind::DataType:
            // Codes 0 to 30 give 3152 to 3182. The rest is split at 1000: 1001 gives 56209, while
            // 31, 1000 and -1 give 56309.
            if (code >= 0 && code <= 30) return 3152 + code;
            return code > 1000 ? 56209 : 56309;
        case ValueKind::Decomposition: return inRun(code, 1, 2, 3101, 3103);
        case ValueKind::OperationType: return inRun(code, 0, 13, 3188, 3202);
        case ValueKind::RepeatTermination: return inRun(code, 0, 4, 3213, 3218);
        case ValueKind::Termination: return inRun(code, 0, 5, 3206, 3212);
        case ValueKind::TrimType: return inRun(code, 1, 3, 3111, 3114);
        case ValueKind::Place: return inRun(code, 1, 2, 3108, 3110);
        case ValueKind::RoundingMode: return inRun(code, 0, 1, 3219, 3221);
        case ValueKind::Bool: return code != 0 ? 3185 : 3186;
        // Three answers, unlike Bool: code 2 is 3185 as a Bool but 3187 here.
        case ValueKind::YesNo: return code == 1 ? 3185 : code == 0 ? 3186 : 3187;
    }
    return 0;
}

}  // namespace zrf

namespace {

using zrf::ValueKind;

void tabs(std::ostream& out, int indent) {
    for (int i = 0; i < indent; ++i) out << '\t';
}

// A word of the tool's set, with the key or heading as its parameter when given.
void writeWord(std::ostream& out, int index, const char* parameter) {
    UserMessage word(g_ieMessageSet, 0, 0, 0, static_cast<QORV::UTIK::UserMessageIndex>(index));
    // A null parameter adds none, which is how callers ask for the bare word.
    if (parameter != nullptr) word.AddParameter(UserMessageParameterForString(parameter));
    word.Write(out, UserMessageLocale::GetDefault());
}

void printCoded(ValueKind kind, const char* key, int code, std::ostream& out, int indent) {
    tabs(out, indent);
    // The key goes in as the message's parameter, so the message text decides where it stands and
    // this function writes no "key: " itself.
    writeWord(out, zrf::ListingWordIndex(kind, code), key);
    out << std::endl;
}

void valueName(ValueKind kind, const int& code, ZRString& name) {
    name.clear();
    // The word is written to a stream of its own because UserMessage writes to streams, then
    // ZRFStreamText moves it into the caller's string, whose old content was cleared first.
    std::stringstream stream;
    writeWord(stream, zrf::DumpWordIndex(kind, code), nullptr);
    std::string text;
    ZRFStreamText(stream, text);
    name += text.c_str();
}

}  // namespace

void ZRFPrintHeading(const char* heading, std::ostream& out, int indent) {
    // Null becomes "" before strcmp and strlen see it. Only the text is compared below, so the
    // same heading at another indent is skipped too.
    if (heading == nullptr) heading = "";
    if (g_lastHeading != nullptr && std::strcmp(g_lastHeading, heading) == 0) return;
    out << std::endl;
    tabs(out, indent);
    writeWord(out, 525, heading);
    out << std::endl;
    tabs(out, indent);
    // The underline grows with the heading: a five-letter one gets 16 + 5 = 21 dashes.
    out << std::string(16 + std::strlen(heading), '-') << std::endl;
    g_lastHeading = heading;
}

void ZRFPrintLabel(const char* label, std::ostream& out, int indent) {
    tabs(out, indent);
    writeWord(out, 404, label != nullptr ? label : "");
    out << std::endl;
}

void ZRFPrintField(const char* key, const char* value, std::ostream& out, int indent) {
    tabs(out, indent);
    // A null value prints as empty, but key must not be null.
    out << key << ": " << (value != nullptr ? value : "") << std::endl;
}

void ZRFPrintIntField(const char* key, int value, std::ostream& out, int indent) {
    tabs(out, indent);
    out << key << ": " << value << std::endl;
}

void ZRFPrintBoolField(const char* key, int value, std::ostream& out, int indent) {
    tabs(out, indent);
    out << key << ": ";
    writeWord(out, zrf::ListingWordIndex(ValueKind::Bool, value), nullptr);
    out << std::endl;
}

std::ostream& ZRFPrintQuotedField(const char* key, const void* value, int length, std::ostream& out, int indent,
                                  int capacity) {
    const auto* bytes = static_cast<const unsigned char*>(value);
    // A negative length counts as 0, which lets the measured text decide below.
    size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    if (bytes == nullptr) {
        n = 0;
    } else {
        const char* text = static_cast<const char*>(value);
        // A negative capacity means the size is unknown, and the value must then be
        // null-terminated. Otherwise the search stops at capacity.
        const size_t measured = capacity >= 0 ? strnlen(text, static_cast<size_t>(capacity)) : std::strlen(text);
        // The measured text replaces the given length only when it is at least twice as long:
        // length 3 with 6 bytes of text prints 6, length 4 with the same text prints 4. Length 0
        // prints whatever was measured.
        if (measured >= 2 * n) n = measured;
        if (capacity >= 0 && n > static_cast<size_t>(capacity)) n = static_cast<size_t>(capacity);
    }
    tabs(out, indent);
    out << key << ": \"";
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so that bytes from 0x80 up do not turn negative and index kHex out of range:
        // 0xE9 prints as \xe9. A zero byte within the length prints as \x00 and does not end the
        // output.
        const unsigned char c = bytes[i];
        if (c >= 0x20 && c <= 0x7E) {
            out << static_cast<char>(c);
        } else if (c == 8) {
            out << "\\b";
        } else if (c == 9) {
            out << "\\t";
        } else if (c == 10) {
            out << "\\n";
        } else if (c == 13) {
            out << "\\r";
        } else {
            out << "\\x" << kHex[c >> 4] << kHex[c & 0xF];
        }
    }
    out << '"' << std::endl;
    return out;
}

void ZRFPrintControlType(const char* key, int code, std::ostream& out, int indent) {
    printCoded(ValueKind::ControlType, key, code, out, indent);
}
void ZRFPrintInputFieldType(const char* key, int code, std::ostream& out, int indent) {
    printCoded(ValueKind::InputFieldType, key, code, out, indent);
}
void ZRFPrintOutputFieldType(const char* key, int code, std::ostream& out, int indent) {
    printCoded(ValueKind::OutputFieldType, key, code, out, indent);
}
void ZRFPrintAccessMode(const char* key, int code, std::ostream& out, int indent) {
    printCoded(ValueKind::AccessMode, key, code, out, indent);
}
void ZRFPrintDataType(const char* key, int code, std::ostream& out, int indent) {
    printCoded(ValueKind::DataType, key, code, out, indent);
}
void ZRFPrintDecomposition(const char* key, int code, std::ostream& out, int indent) {
    // Writes the key and colon itself, so it does not go through printCoded, which leaves the key
    // to the message.
    tabs(out, indent);
    out << key << ": ";
    writeWord(out, zrf::ListingWordIndex(ValueKind::Decomposition, code), key);
    out << std::endl;
}
void ZRFPrintOperationType(const char* key, int code, std::ostream& out, int indent) {
    printCoded(ValueKind::OperationType, key, code, out, indent);
}
void ZRFPrintRepeatTermination(const char* key, int code, std::ostream& out, int indent) {
    printCoded(ValueKind::RepeatTermination, key, code, out, indent);
}
void ZRFPrintTermination(const char* key, int code, std::ostream& out, int indent) {
    printCoded(ValueKind::Termination, key, code, out, indent);
}
void ZRFPrintTrimType(const char* key, int code, std::ostream& out, int indent) {
    printCoded(ValueKind::TrimType, key, code, out, indent);
}

// The order of the tests matters: null is ruled out before the text is read. The comparison with
// NONE is case-sensitive.
bool ZRFIsNone(const char* text) { return text == nullptr || *text == '\0' || std::strcmp(text, "NONE") == 0; }

void ZRFStreamText(std::stringstream& stream, std::string& text) {
    // Takes only what has not been read yet: "12 ABC" with two characters read gives " ABC". On a
    // failed stream tellg gives -1, and the whole content is taken.
    const std::streamoff position = stream.tellg();
    const std::string all = stream.str();
    if (position > 0 && static_cast<size_t>(position) <= all.size()) {
        text = all.substr(static_cast<size_t>(position));
    } else {
        text = all;
    }
}

// This and the methods below replace the caller's string with a dump word, so access mode 0 uses
// message 3087 here but 444 in ZRFPrintAccessMode.
void ZRFResultLog::AccessModeName(const int& code, ZRString& name) { valueName(ValueKind::AccessMode, code, name); }
void ZRFResultLog::DecompositionName(const int& code, ZRString& name) {
    valueName(ValueKind::Decomposition, code, name);
}
void ZRFResultLog::PlaceName(const int& code, ZRString& name) { valueName(ValueKind::Place, code, name); }
void ZRFResultLog::TrimTypeName(const int& code, ZRString& name) { valueName(ValueKind::TrimType, code, name); }
void ZRFResultLog::InputFieldTypeName(const int& code, ZRString& name) {
    valueName(ValueKind::InputFieldType, code, name);
}
void ZRFResultLog::OutputFieldTypeName(const int& code, ZRString& name) {
    valueName(ValueKind::OutputFieldType, code, name);
}
// Uses its own row of the dump table, so code 15 gives the fallback 3151 here but 3138 in
// OutputFieldTypeName.
void ZRFResultLog::OutMstrFieldTypeName(const int& code, ZRString& name) {
    valueName(ValueKind::OutMstrFieldType, code, name);
}
void ZRFResultLog::DataTypeName(const int& code, ZRString& name) { valueName(ValueKind::DataType, code, name); }
void ZRFResultLog::YesNoName(const int& code, ZRString& name) { valueName(ValueKind::YesNo, code, name); }
void ZRFResultLog::OperationTypeName(const int& code, ZRString& name) {
    valueName(ValueKind::OperationType, code, name);
}
void ZRFResultLog::TerminationName(const int& code, ZRString& name) {
    valueName(ValueKind::Termination, code, name);
}
void ZRFResultLog::RepeatTerminationName(const int& code, ZRString& name) {
    valueName(ValueKind::RepeatTermination, code, name);
}
void ZRFResultLog::RoundingModeName(const int& code, ZRString& name) {
    valueName(ValueKind::RoundingMode, code, name);
}
// Code 9 and codes above 12 give the fallback word 3234.
void ZRFResultLog::ControlTypeName(const int& code, ZRString& name) {
    valueName(ValueKind::ControlType, code, name);
}
