/*
 * Turns the state the engine recorded in a debug object into readable records, or hands the object
 * to a step debugger. The setters store names, kinds and pointers first, and a dump then reads
 * them. In stream mode the three classes share the writers at the top and differ mainly in title,
 * kind texts and the source of the field value. Depth sets the indentation, and the caller moves
 * it between records, except that the output field record deepens it itself.
 */
#include "zrdebugobj.h"

#include <cstring>
#include <iomanip>
#include <ostream>
#include <string>

#include "infield.h"
#include "operator.h"
#include "outfield.h"
#include "outfieldctrl.h"
#include "zrengineframe.h"
#include "zrfdatatypes.h"

namespace {

const char* const kSource = "zrdebugobj";

// Copies at most 120 bytes and closes the text, which fits the 121-byte name arrays: a name of 130
// bytes keeps its first 120, with the zero at index 120. A null name gives the empty text.
void CopyName(char* to, const char* from) {
    size_t n = from ? strnlen(from, 120) : 0;
    if (n > 0) memcpy(to, from, n);
    to[n] = '\0';
}

// Flushes at each line end, so the lines written so far have left the stream's buffer if the
// process stops in mid-record.
void EndLine(std::ostream& os) {
    os << '\n' << std::flush;
}

void Indent(std::ostream& os, int depth) {
    for (int i = 0; i < depth; ++i) os << "    ";
}

// The type and order texts of a format or component.
struct KindTexts {
    const char* type = "";
    const char* order = "";
};

// Parse side: the sub kind of a compound format counts from 1, so 4 picks index 3, "Random".
// Values outside the known ranges give empty texts rather than an index past the table.
KindTexts ParseKindTexts(int kind, int subKind) {
    static const char* const compound[] = {"Ordinal", "Tagged", "Alternative", "Random", "Tagged Random"};
    if (kind == 1) return {"Flat", subKind == 1 ? "Ordered" : subKind == 2 ? "Unordered" : ""};
    if (kind == 2) return {"Compound", subKind >= 1 && subKind <= 5 ? compound[subKind - 1] : ""};
    return {};
}

// Map and output side: here only sub kinds 1 and 3 of a compound format have an order text, and
// kind 3 is a literal. The numbers match those of the parse side, but the two tables are not
// interchangeable.
KindTexts BuildKindTexts(int kind, int subKind) {
    if (kind == 1) return {"Flat", "(N/A)"};
    if (kind == 2) return {"Compound", subKind == 1 ? "Ordinal" : subKind == 3 ? "Alternative" : ""};
    if (kind == 3) return {"Literal", "(N/A)"};
    return {};
}

void WriteFormatRecord(std::ostream& os, const char* title, const char* name, KindTexts texts) {
    os << "---------------";
    EndLine(os);
    os << title;
    EndLine(os);
    os << "---------------";
    EndLine(os);
    // The fill character stays set on a stream, and the field heads pad their counter with it, so
    // a fill left by the stream's owner is replaced here.
    os.fill(' ');
    os << "Format Name='" << name << "'";
    EndLine(os);
    os << "Properties: Type=" << texts.type << ", Order=" << texts.order;
    EndLine(os);
}

// The optional and repeating parts are left out for a value of -1 when omitUnset is set.
void WriteComponentRecord(std::ostream& os, int depth, const char* name, KindTexts texts, int optional,
                          int repeating, bool omitUnset) {
    EndLine(os);
    Indent(os, depth);
    os << "Component Format Name='" << name << "'";
    EndLine(os);
    Indent(os, depth);
    os << "Properties: Type=" << texts.type << ", Order=" << texts.order;
    // Any value other than 0 reads as "Yes"; only omitUnset gives -1 a meaning of its own.
    if (!omitUnset || optional != -1) os << ", Optional=" << (optional != 0 ? "Yes" : "No");
    if (!omitUnset || repeating != -1) os << ", Repeating=" << (repeating != 0 ? "Yes" : "No");
    EndLine(os);
}

// The separator line and the numbered head of a field record.
void WriteFieldHead(std::ostream& os, int depth, int counter, const char* label, const char* name) {
    Indent(os, depth);
    os << "-------";
    EndLine(os);
    Indent(os, depth);
    // The width holds for the counter alone: 7 gives "[   7 ] ", and a counter above 999 simply
    // takes more room.
    os << "[ " << std::right << std::setw(3) << counter << " ] " << label << "='" << name << "', ";
}

// "Data_Type=" and the type name with ", " (for the field records, only for types 0 to 30).
void WriteDataType(std::ostream& os, int type, const char* typeName) {
    os << "Data_Type=";
    if (type >= 0 && type <= 30) os << (typeName ? typeName : "") << ", ";
}

// The value by data type: hexadecimal, plain text (up to the first zero byte), or both.
void WriteValue(std::ostream& os, const char* bytes, int length, int type, bool countsAsText) {
    static const char digits[] = "0123456789abcdef";
    // Null bytes or a negative length count as no data, so neither form reads the pointer; the
    // hexadecimal form then shows "0x0".
    const int n = bytes != nullptr && length > 0 ? length : 0;
    auto hex = [&] {
        os << "0x";
        if (n == 0) os << '0';
        for (int i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            os << digits[c >> 4] << digits[c & 0x0F];
        }
    };
    auto plain = [&] { os << std::string(bytes != nullptr ? bytes : "", strnlen(bytes ? bytes : "", n)); };
    // Types 27 to 30 follow their base type: plain text when that is text, otherwise both forms,
    // like type 0. For the bytes "A1", type 0 gives Data='0x4131' ( 'A1' ), type 1 gives Data='A1'
    // and type 5 gives Data='0x4131'.
    const bool dateTime = type >= 27 && type <= 30;
    const bool text = type == 1 || type == 2 || type == 17 || type == 18 || (dateTime && countsAsText);
    os << "Data='";
    if (text) {
        plain();
    } else if (type == 0 || dateTime) {
        hex();
        os << "' ( '";
        plain();
        os << "' )";
        os << ", ";
        // Returns here because the closing quote is already written; the common ending below would
        // add a second one.
        return;
    } else {
        hex();
    }
    os << "', ";
}

void WriteLength(std::ostream& os, int length) {
    os << "Data_Length=" << length << "', ";
}

// The tail of a field record: the length, the byte offset and the line end.
void WriteTail(std::ostream& os, int length, int offset) {
    WriteLength(os, length);
    os << "Byte Offset=" << offset;
    EndLine(os);
}

// The type, value and tail of an input field, as the parse and map records show it.
void WriteInputField(std::ostream& os, InField* field) {
    // The type comes from the field's control when it has one, else from the field itself. Either
    // way, base types 1 and 2 are the ones that count as text.
    InputFieldControl* control = field->GetControl();
    const InputFieldControlMetadata* record = control != nullptr ? control->GetMetadata() : nullptr;
    int type = 0;
    bool countsAsText = true;
    std::string typeName;
    if (control != nullptr) {
        type = record != nullptr ? record->dataTypeId : 0;
        countsAsText = record == nullptr || record->baseDataId == 1 || record->baseDataId == 2;
        const char* name = control->GetDataTypeName();
        typeName = name != nullptr ? name : "";
    } else {
        // A field built from a tree carries its own data type.
        type = field->GetDataTypeId();
        ZRFDataType* object = nullptr;
        // Only types 1 to 26 are looked up by number. For others the number stands in for the name
        // and the value still counts as text, so type 28 shows "Data_Type=28, " and plain data.
        if (type > 0 && type <= 26 && GetBaseDataType(type, &object) && object != nullptr) {
            typeName = object->GetName();
            countsAsText = object->GetBaseId() == 1 || object->GetBaseId() == 2;
        } else {
            typeName = std::to_string(type);
        }
    }
    WriteDataType(os, type, typeName.c_str());
    WriteValue(os, field->GetData(), field->GetRawDataLength(), type, countsAsText);
    WriteTail(os, field->GetRawDataLength(), field->GetOffset());
}

// The mode is the index into the table. No record reads as "Not_Applicable", while a mode outside
// 0 to 9 gives the empty text.
const char* AccessModeName(const OutputFieldControlMetadata* record) {
    static const char* const names[] = {"Not_Applicable",
                                        "Normal_Access",
                                        "Access_with_Increment",
                                        "Access_current_instance",
                                        "Controlling_field",
                                        "Access_nth_Instance_of_Field",
                                        "Access_next_instance",
                                        "Access_parent_instance",
                                        "Access_using_Relative_Index",
                                        "Access_sibling_instance"};
    if (record == nullptr) return names[0];
    return record->accessMode >= 0 && record->accessMode <= 9 ? names[record->accessMode] : "";
}

}  // namespace

// Holds the stream by address and does not own it. The mode tells which of the two target pointers
// is set; the other stays null.
ZRDebugObj::ZRDebugObj(ZR_VERBOSE_LEVEL l, std::ostream& s) : level(l), mode(STREAM), stream(&s) {}
ZRDebugObj::ZRDebugObj(ZR_VERBOSE_LEVEL l, ZRStepDebugger& d) : level(l), mode(STEP), stepDebugger(&d) {}
ZRDebugObj::~ZRDebugObj() = default;

// The name is copied, so the caller's text need not outlive the call.
void ZRDebugObj::SetFormat(const char* name, int kind, int subKind) {
    CopyName(formatName, name);
    formatKind = kind;
    formatSubKind = subKind;
}

void ZRDebugObj::SetComponent(const char* name, int kind, int subKind, int opt, int rep) {
    CopyName(componentName, name);
    componentKind = kind;
    componentSubKind = subKind;
    optional = opt;
    repeating = rep;
}

int ZRDebugObj::CheckStream() {
    if (mode == STREAM && (stream == nullptr || !stream->good())) {
        ZR_ENGINE_REPORT(1072, kSource);
        return 0;
    }
    return 1;
}

// Each record first checks the mode: a step debugger is called instead, and an unusable stream
// writes nothing and answers 0.
#define ZR_DEBUG_STEP_OR_CHECK(step)                         \
    do {                                                      \
        if (mode == STEP) return stepDebugger->step(this);    \
        if (CheckStream() == 0) return 0;                     \
    } while (0)

int ZRParseDebugObj::DumpFormat() {
    // The macro returns from the method itself, so the lines after it run only in stream mode with
    // a good stream and may use the pointer unchecked.
    ZR_DEBUG_STEP_OR_CHECK(StepFormat);
    WriteFormatRecord(*stream, "PARSE DEBUG", formatName, ParseKindTexts(formatKind, formatSubKind));
    return 1;
}
int ZRParseDebugObj::DumpComponent() {
    ZR_DEBUG_STEP_OR_CHECK(StepComponent);
    WriteComponentRecord(*stream, depth, componentName, ParseKindTexts(componentKind, componentSubKind), optional,
                         repeating, false);
    return 1;
}
int ZRParseDebugObj::DumpField() {
    ZR_DEBUG_STEP_OR_CHECK(StepField);
    // Without a field a whole record is still written, with type 0, no data and offset 0, so the
    // numbering shows no gap.
    const char* name = field != nullptr ? field->GetFieldName() : "";
    WriteFieldHead(*stream, depth, fieldCount, "Field", name);
    if (field != nullptr) {
        WriteInputField(*stream, field);
    } else {
        WriteDataType(*stream, 0, "0");
        WriteValue(*stream, nullptr, 0, 0, true);
        WriteTail(*stream, 0, 0);
    }
    return 1;
}
// Has no counterpart in the step debugger, so step mode answers 1 without calling it.
int ZRParseDebugObj::DumpParseFailed() {
    if (mode == STEP) return 1;
    if (CheckStream() == 0) return 0;
    EndLine(*stream);
    Indent(*stream, depth);
    *stream << "Parse failed.";
    EndLine(*stream);
    return 1;
}

int ZRMapDebugObj::DumpFormat() {
    ZR_DEBUG_STEP_OR_CHECK(StepFormat);
    WriteFormatRecord(*stream, "MAP DEBUG", formatName, BuildKindTexts(formatKind, formatSubKind));
    return 1;
}
int ZRMapDebugObj::DumpComponent() {
    ZR_DEBUG_STEP_OR_CHECK(StepComponent);
    WriteComponentRecord(*stream, depth, componentName, BuildKindTexts(componentKind, componentSubKind), optional,
                         repeating, false);
    return 1;
}
int ZRMapDebugObj::DumpField() {
    ZR_DEBUG_STEP_OR_CHECK(StepField);
    std::ostream& os = *stream;
    // The record takes two lines: the output field with its access mode, then the input field it
    // is mapped from. Type, value and length are those of the input field, not of the output.
    const OutputFieldControlMetadata* record = outputControl != nullptr ? outputControl->GetMetadata() : nullptr;
    WriteFieldHead(os, depth, fieldCount, "Output field", record != nullptr ? record->fieldName : "");
    os << "Access_Mode=" << AccessModeName(record);
    EndLine(os);
    Indent(os, depth);
    os << "Input field='" << (inputField != nullptr ? inputField->GetFieldName() : "") << "', ";
    if (inputField != nullptr) {
        WriteInputField(os, inputField);
    } else {
        WriteDataType(os, 0, "0");
        WriteValue(os, nullptr, 0, 0, true);
        // Offset -1 marks a missing input field; the parse record uses 0 there.
        WriteTail(os, 0, -1);
    }
    return 1;
}

int ZROutputDebugObj::DumpFormat() {
    ZR_DEBUG_STEP_OR_CHECK(StepFormat);
    WriteFormatRecord(*stream, "OUTPUT DEBUG", formatName, BuildKindTexts(formatKind, formatSubKind));
    return 1;
}
int ZROutputDebugObj::DumpComponent() {
    ZR_DEBUG_STEP_OR_CHECK(StepComponent);
    WriteComponentRecord(*stream, depth, componentName, BuildKindTexts(componentKind, componentSubKind), optional,
                         repeating, true);
    return 1;
}
int ZROutputDebugObj::DumpField() {
    // The writing sits in a method of its own because it can return early: the depth rises in step
    // mode and on an unusable stream too, so the caller can lower it the same way in each case.
    const int result = WriteField();
    // The records of the controls applied to the field stand one level deeper.
    IncrementDepth();
    return result;
}
int ZROutputDebugObj::WriteField() {
    ZR_DEBUG_STEP_OR_CHECK(StepField);
    std::ostream& os = *stream;
    OutputFieldControl* control = field != nullptr ? field->GetControl() : nullptr;
    const OutputFieldControlMetadata* record = control != nullptr ? control->GetMetadata() : nullptr;
    WriteFieldHead(os, depth, fieldCount, "Output field", record != nullptr ? record->fieldName : "");
    const int type = record != nullptr ? record->dataTypeId : 0;
    WriteDataType(os, type, control != nullptr ? control->GetDataTypeName() : nullptr);
    // Points at the field's working value itself, so the record shows the value as it stands at
    // this call, before any control applied later.
    const ZRFOutputControlDataOutArg* value = field != nullptr ? &field->GetWorkingValue() : nullptr;
    const int length = value != nullptr ? static_cast<int>(value->GetLength()) : 0;
    // False without a record, but the type is then 0, which shows both forms whatever this flag
    // says.
    const bool countsAsText = record != nullptr && (record->baseDataId == 1 || record->baseDataId == 2);
    WriteValue(os, value != nullptr ? reinterpret_cast<const char*>(value->GetValue()) : nullptr, length, type,
               countsAsText);
    WriteTail(os, length, field != nullptr ? field->GetInputOffset() : -1);
    return 1;
}
int ZROutputDebugObj::DumpCollection() {
    ZR_DEBUG_STEP_OR_CHECK(StepCollection);
    std::ostream& os = *stream;
    Indent(os, depth);
    os << "-------";
    EndLine(os);
    Indent(os, depth);
    // A collection has only a name to show, so the record carries no type, value or counter.
    os << "Collection='" << (collection != nullptr ? collection->GetName() : "") << "'";
    EndLine(os);
    return 1;
}
int ZROutputDebugObj::DumpCustomDateTime() {
    ZR_DEBUG_STEP_OR_CHECK(StepCustomDateTime);
    std::ostream& os = *stream;
    Indent(os, depth);
    os << "-------";
    EndLine(os);
    Indent(os, depth);
    os << (control != nullptr ? control->GetClassName() : "") << "='" << (control != nullptr ? control->GetName() : "")
       << "', ";
    const int type = outArg != nullptr ? outArg->outputDataType : 0;
    os << "Data_Type=";
    // Types 0 to 26 are looked up, and a failed lookup leaves the name out. Any other number reads
    // as "Custom Date/Time", and its value is shown by the base type below.
    if (type >= 0 && type <= 26) {
        ZRFDataType* object = nullptr;
        if (GetBaseDataType(type, &object) && object != nullptr) os << object->GetName() << ", ";
    } else {
        os << "Custom Date/Time, ";
    }
    const int length = outArg != nullptr ? static_cast<int>(outArg->GetLength()) : 0;
    const bool countsAsText = outArg != nullptr && (outArg->baseDataType == 1 || outArg->baseDataType == 2);
    WriteValue(os, outArg != nullptr ? reinterpret_cast<const char*>(outArg->GetValue()) : nullptr, length, type,
               countsAsText);
    // Only the length is written here, not the full tail, as this record shows no byte offset.
    WriteLength(os, length);
    EndLine(os);
    return 1;
}
