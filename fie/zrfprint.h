#pragma once
// The listing printers of the list mode and the catalogue indices of the words of coded values, for
// the listings and for the definition dumps.
#include <iosfwd>
#include <sstream>
#include <string>

// The heading printed last: the caller's pointer (callers pass string literals); null at start.
extern const char* g_lastHeading;

// An empty line, the heading (word 525) and its underline, unless the heading is the one printed last.
void ZRFPrintHeading(const char* heading, std::ostream& out, int indent);
// The component's name (word 404).
void ZRFPrintLabel(const char* label, std::ostream& out, int indent);
// "key: value".
void ZRFPrintField(const char* key, const char* value, std::ostream& out, int indent);
void ZRFPrintIntField(const char* key, int value, std::ostream& out, int indent);
// "key: " and the yes word for any non-zero value, the no word for zero.
void ZRFPrintBoolField(const char* key, int value, std::ostream& out, int indent);
// "key: " and the value's bytes between double quotes, unprintable bytes escaped ("\t", "\x00"). A
// value whose text is at least twice the length (a hexadecimal text, or a length of 0) prints whole.
// capacity, when given, bounds every read of the value (its field's size).
std::ostream& ZRFPrintQuotedField(const char* key, const void* value, int length, std::ostream& out, int indent,
                                  int capacity = -1);

// The coded-value printers: the word of the code, with the key as its parameter.
void ZRFPrintControlType(const char* key, int code, std::ostream& out, int indent);
void ZRFPrintInputFieldType(const char* key, int code, std::ostream& out, int indent);
void ZRFPrintOutputFieldType(const char* key, int code, std::ostream& out, int indent);
void ZRFPrintAccessMode(const char* key, int code, std::ostream& out, int indent);
void ZRFPrintDataType(const char* key, int code, std::ostream& out, int indent);
// Writes the key and ": " itself before the word.
void ZRFPrintDecomposition(const char* key, int code, std::ostream& out, int indent);
void ZRFPrintOperationType(const char* key, int code, std::ostream& out, int indent);
void ZRFPrintRepeatTermination(const char* key, int code, std::ostream& out, int indent);
void ZRFPrintTermination(const char* key, int code, std::ostream& out, int indent);
void ZRFPrintTrimType(const char* key, int code, std::ostream& out, int indent);

// True for null, "" and "NONE" (case counts).
bool ZRFIsNone(const char* text);

// The stream's text from its read position (the whole text when that is 0 or the stream failed).
void ZRFStreamText(std::stringstream& stream, std::string& text);

// Catalogue indices of the words, by kind: listing and dump.
namespace zrf {
enum class ValueKind {
    ControlType,
    InputFieldType,
    OutputFieldType,      // dump: an all-in-one output control
    OutMstrFieldType,     // dump only: an output control master
    AccessMode,
    DataType,
    Decomposition,
    OperationType,
    RepeatTermination,
    Termination,
    TrimType,
    Place,         // dump only
    RoundingMode,  // dump only
    Bool,          // listing flag
    YesNo          // dump indicator
};
int ListingWordIndex(ValueKind kind, int code);
int DumpWordIndex(ValueKind kind, int code);
}  // namespace zrf
