/*
 * Builds one output field of a message from an input field, a literal or per-thread counters, and
 * copies its bytes into the message buffer. GetLength does the building: it makes the tag, the
 * data and the length part and keeps their sum, so it has to run before Assemble, which copies the
 * parts in order. The data goes through BuildData, which picks the bytes by field type, converts
 * them and runs the operator chains over the block out. A simple field can instead hold a
 * PlainFieldPlan, under which PlainPiece works out positions without building the parts. The
 * counters are shared by the fields of one thread, so the order in which fields are built affects
 * the result.
 */
#include "outfield.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "fmtctrl.h"
#include "infield.h"
#include "outfieldctrl.h"
#include "pvx26tools/zrerror.h"
#include "pvx26tools/zrnttsoh.h"
#include "pvx26tools/zrstrutil.h"
#include "textcontrols.h"
#include "utik21/i18nbytes.h"
#include "zrdebugger.h"
#include "zrengineframe.h"
#include "zrfdatatypes.h"

namespace {

const char* const kSource = "outfield";
constexpr int kDebugStreamFailed = 1072;

// The per-thread counters A and B and the presence flag. They carry over from field to field and
// message to message on one thread and are never reset. Never destroyed: a thread may still build
// while the process exits.
struct ThreadValues {
    ZRNTThreadSpecificObjectHandler<int32_t>* counterA = nullptr;
    ZRNTThreadSpecificObjectHandler<int32_t>* counterB = nullptr;
    ZRNTThreadSpecificObjectHandler<int32_t>* presence = nullptr;
    // One flag covers both counters, so if either holder fails, both read as 0 and neither is set
    // again. It is atomic because threads share the flag, although the values are per thread.
    std::atomic<bool> countersUsable{false};
    std::atomic<bool> presenceUsable{false};

    ThreadValues() {
        ZRNTThreadSpecificObjectHandler<int32_t>::Create(&counterA, nullptr);
        ZRNTThreadSpecificObjectHandler<int32_t>::Create(&counterB, nullptr);
        ZRNTThreadSpecificObjectHandler<int32_t>::Create(&presence, nullptr);
        countersUsable = Usable(counterA) && Usable(counterB);
        presenceUsable = Usable(presence);
    }
    static bool Usable(const ZRNTThreadSpecificObjectHandler<int32_t>* h) {
        return h != nullptr && h->GetStatus() == 0;
    }
};

// A function-local static is set up once even when threads arrive together, and code that runs
// before g_threadValuesAtLoad is initialised still gets the same object.
ThreadValues& Values() {
    static ThreadValues* values = new ThreadValues;
    return *values;
}
// Made when the library loads.
[[maybe_unused]] const ThreadValues& g_threadValuesAtLoad = Values();

// An unusable holder reads as 0, which a caller cannot tell from a counter that stands at 0.
int32_t Read(ZRNTThreadSpecificObjectHandler<int32_t>* holder, bool usable) {
    return usable && holder != nullptr ? holder->Get() : 0;
}

// A decimal integer at the start of text, clamped to 32 bits; 0 without digits.
int32_t ParseCounter(const char* text) {
    if (text == nullptr) return 0;
    errno = 0;
    // No length is passed, so the text must end in a null byte. Leading blanks are skipped and
    // reading stops at the first other character: " 12ab" gives 12. Where long has 64 bits,
    // 99999999999 is caught by the test below and gives 2147483647.
    long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Keeps the low 32 bits. Going through unsigned types avoids signed overflow: 2147483647 + 1
// arrives as 2147483648 and leaves as -2147483648.
int32_t Wrap(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// A op B on 32-bit counters, wrapping; false for an unknown operation.
bool Combine(int32_t operation, int32_t a, int32_t b, int32_t& result) {
    // Widened so that no operation overflows before Wrap sees it. Even -2147483648 / -1 is
    // computed as 2147483648 and then wraps back to -2147483648.
    const int64_t x = a;
    const int64_t y = b;
    switch (operation) {
        case 1:
            result = Wrap(x + y);
            return true;
        case 2:
            result = Wrap(x - y);
            return true;
        case 3:
            result = Wrap(x * y);
            return true;
        case 4:
            // Division by zero gives 0 instead of stopping the process; -7 / 2 gives -3.
            result = y == 0 ? 0 : Wrap(x / y);  // truncates toward zero
            return true;
        default:
            // The result is left unset here, so BuildData has to test the answer before it uses
            // the number.
            return false;
    }
}

bool IsSpace(char c) {
    // The cast is needed because isspace is undefined for negative values, which bytes above 127
    // have where char is signed.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

// Reads the value for the calling thread, which a field of type 4 stores through SetCounters;
// counter B is stored by type 5. A field of type 6 combines the two.
int32_t OutField::GetCounterA() {
    return Read(Values().counterA, Values().countersUsable);
}
int32_t OutField::GetCounterB() {
    return Read(Values().counterB, Values().countersUsable);
}
// Stored as 1 or 0 by a field of type 8. A field of type 7 gives its input value only when this is
// not 0, so the type 8 field must be built earlier on the same thread.
int32_t OutField::GetPresenceFlag() {
    return Read(Values().presence, Values().presenceUsable);
}

OutField::OutField(OutputFieldControl* control_, OperatorCollection* collection_, InField* inputField_,
                   ZRFieldContainer* fieldContainer_, Repository* repository_, ZRExitMap* exitMap_,
                   const QORV::UTIK::I18NEncodingContext* outputEncoding_,
                   const QORV::UTIK::I18NEncodingContext* clientEncoding_,
                   const QORV::UTIK::I18NLocaleContext* outputLocale_, int32_t instance_)
    : out(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, nullptr) {
    Reset(control_, collection_, inputField_, fieldContainer_, repository_, exitMap_, outputEncoding_,
          clientEncoding_, outputLocale_, instance_);
}

OutField::~OutField() {
    // A control that is not owned belongs to someone else and must outlive its use here.
    if (ownsControl) delete control;
}

// Lets one object serve field after field: Bind takes the new pointers and ClearParts drops the
// old results, so the next GetLength builds afresh.
void OutField::Reset(OutputFieldControl* control_, OperatorCollection* collection_, InField* inputField_,
                     ZRFieldContainer* fieldContainer_, Repository* repository_, ZRExitMap* exitMap_,
                     const QORV::UTIK::I18NEncodingContext* outputEncoding_,
                     const QORV::UTIK::I18NEncodingContext* clientEncoding_,
                     const QORV::UTIK::I18NLocaleContext* outputLocale_, int32_t instance_) {
    Bind(control_, collection_, inputField_, fieldContainer_, repository_, exitMap_, outputEncoding_,
         clientEncoding_, outputLocale_, instance_);
    plain = nullptr;  // the plain members are read only under a plan
    ClearParts();
}

void OutField::ClearParts() {
    partsStale = false;
    hasLengthText = false;
    lengthTextWritten = false;
    lengthValue = 0;
    work.clear();
    valueAsText.clear();
    convertedValue.clear();
    tagPart.clear();
    lengthPart.clear();
    // Zero is the mark for "not built yet" that GetLength tests.
    totalLength = 0;
    dataLength = 0;
    outputDataType = nullptr;
    out.Truncate(0);
}

void OutField::DeleteOwnedControl() {
    delete control;
    // Cleared together with the pointer so that the destructor does not delete the control a
    // second time.
    ownsControl = 0;
    control = nullptr;
}

// The number is turned into text on first request, then reused until Finish lowers
// lengthTextWritten for a new value. Null means that no value has been finished. Although const,
// the call writes members, so threads must not share one object without a lock.
const char* OutField::GetLengthText() const {
    if (!hasLengthText) return nullptr;
    if (!lengthTextWritten) {
        ltostr(lengthValue, lengthText);
        lengthTextWritten = true;
    }
    return lengthText;
}

const char* OutField::GetValue() const {
    // An empty value gives null, not an empty string. The pointer leads into the block out, so it
    // does not outlast the next build; use dataLength for the end of the value.
    return dataLength > 0 ? reinterpret_cast<const char*>(out.GetValue()) : nullptr;
}

int OutField::ControlConvertsDataType() const {
    return control != nullptr ? control->ConvertsDataType() : 0;
}

const QORV::UTIK::I18NEncodingContext* OutField::GetInputFieldEncoding() const {
    return inputField != nullptr ? inputField->GetEncodingContext() : nullptr;
}

// Answers 0 when the input field, its control or the control's record is missing, so callers can
// pass the result on without testing each link.
int OutField::GetInputFieldDataType() const {
    if (inputField == nullptr || inputField->GetControl() == nullptr) return 0;
    const InputFieldControlMetadata* record = inputField->GetControl()->GetMetadata();
    return record != nullptr ? record->dataTypeId : 0;
}

const char* OutField::GetInputFieldName() const {
    return inputField != nullptr ? inputField->GetFieldName() : nullptr;
}

// Goes into error reports, hence a printable word where GetInputFieldName gives null.
const char* OutField::InputName() const {
    return inputField != nullptr ? inputField->GetFieldName() : "none";
}

int OutField::GetLength() {
    // Only a total other than 0 is remembered. A field that came out empty is built again on the
    // next call, with its counter settings and its reports.
    if (totalLength != 0) return totalLength;
    if (plain != nullptr) return PlainLength();
    if (control == nullptr || control->GetMetadata() == nullptr) return 0;
    tagPart.clear();
    lengthPart.clear();
    int tag = 0;
    if (control->HasTag() && inputField != nullptr) {
        // The tag's text has to be brought up to date before BuildTag reads it.
        inputField->RefreshAsciiTag();
        tag = BuildTag();
    }
    // Must come before BuildData, which takes the input's text and length from the field.
    if (inputField != nullptr) inputField->ConvertToText();
    const int data = BuildData();
    // Built last, although Assemble writes it ahead of the data: its content is lengthValue, which
    // is known only once Finish has run inside BuildData.
    const int length = control->HasLength() ? BuildLength() : 0;
    int total = 0;
    // The sum is checked one part at a time. If a part is refused, totalLength stays 0, and
    // Assemble then copies no data.
    if (!AddOutputLength(total, tag) || !AddOutputLength(total, data) || !AddOutputLength(total, length)) {
        ZR_ENGINE_REPORT(1053, kSource, "length");
        return 0;
    }
    totalLength = total;
    return totalLength;
}

namespace {

// Converts text into the type targetId; false (and nothing stored) when the conversion fails.
bool TextInto(int32_t targetId, const char* text, int32_t length, std::string& part) {
    ZRFDataType* ascii = nullptr;
    // The result is not tested here because BuildTag and BuildLength call HaveAsciiType first; a
    // new caller must do the same.
    GetBaseDataType(ZRF_DT_ASCII_STRING, &ascii);
    ZRFByte* converted = nullptr;
    unsigned long convertedLength = 0;
    if (!ascii->ConvertFrom(targetId, reinterpret_cast<const ZRFByte*>(text), static_cast<unsigned long>(length),
                            &converted, &convertedLength, 0, 0, 1, 0))
        return false;
    part.assign(reinterpret_cast<const char*>(converted), convertedLength);
    // The converted array passes to the caller of ConvertFrom, so it is freed once the bytes are
    // copied.
    delete[] converted;
    return true;
}

// Whether the Ascii_String type object is there (it always is unless the table is broken).
bool HaveAsciiType() {
    ZRFDataType* ascii = nullptr;
    return GetBaseDataType(ZRF_DT_ASCII_STRING, &ascii) && ascii != nullptr;
}

}  // namespace

// Returns the size of the converted tag, which can differ from the length of its text. Every way
// out that gives 0 leaves tagPart empty; Assemble goes by the part's size, so the two have to
// agree.
int OutField::BuildTag() {
    tagPart.clear();
    if (inputField == nullptr || control == nullptr || control->GetMetadata() == nullptr) return 0;
    const char* tag = inputField->GetAsciiTag();
    const int32_t length = inputField->GetAsciiTagLength();
    // An input field without a tag gives no tag part.
    if (tag == nullptr || length <= 0) return 0;
    if (!HaveAsciiType()) {
        ZR_ENGINE_REPORT(1053, kSource, "out data type");
        return 0;
    }
    if (!TextInto(control->GetMetadata()->tagTypeId, tag, length, tagPart)) {
        tagPart.clear();
        ZR_ENGINE_REPORT(1053, kSource, "tag");
        return 0;
    }
    return static_cast<int>(tagPart.size());
}

int OutField::BuildLength() {
    lengthPart.clear();
    // hasLengthText is still false when BuildData failed, so a failed value gets no length part.
    if (!hasLengthText || control == nullptr || control->GetMetadata() == nullptr) return 0;
    if (!HaveAsciiType()) {
        ZR_ENGINE_REPORT(1053, kSource, "out data type");
        return 0;
    }
    const char* text = GetLengthText();
    // The decimal text is converted into the control's length type. With a lengthValue of 10, the
    // text "10" goes in.
    if (!TextInto(control->GetMetadata()->lengthTypeId, text, static_cast<int32_t>(std::strlen(text)),
                  lengthPart)) {
        lengthPart.clear();
        ZR_ENGINE_REPORT(1053, kSource, "length");
        return 0;
    }
    return static_cast<int>(lengthPart.size());
}

// Writes without a bound: the caller must provide lengthPart.size() bytes from offset on.
// BuildLength has to have run, otherwise the part is empty and nothing is copied.
int OutField::CopyLength(char* buffer, int offset) const {
    if (buffer == nullptr || lengthPart.empty()) return 0;
    std::memcpy(buffer + offset, lengthPart.data(), lengthPart.size());
    return static_cast<int>(lengthPart.size());
}

// Types 4 and 5 store a number in counter A or B, and type 8 stores the presence flag; other types
// change nothing. A missing input sets the counter to 0 instead of keeping the previous number,
// because ParseCounter gives 0 for null.
void OutField::SetCounters(int32_t fieldType, const char* inputText) {
    ThreadValues& values = Values();
    if (fieldType == 4 || fieldType == 5) {
        if (!values.countersUsable) return;
        auto* holder = fieldType == 4 ? values.counterA : values.counterB;
        // One failed store turns both counters off for the whole process, not just for this
        // thread.
        if (holder->Set(ParseCounter(inputText)) != 0) values.countersUsable = false;
    } else if (fieldType == 8) {
        if (!values.presenceUsable) return;
        const int32_t present = inputField != nullptr && inputField->GetDataLength() != 0 ? 1 : 0;
        if (values.presence->Set(present) != 0) values.presenceUsable = false;
    }
}

// Shifts the text inside its own width and fills the rest with blanks. For "  ab " (width 5),
// operation 5 gives "ab   ", 6 gives "   ab", and 7 places it at (5 - 2) / 2 = 1, giving " ab  ".
// It works on work, so the value must have been copied there first.
void OutField::Justify() {
    const OutputFieldControlMetadata& r = *control->GetMetadata();
    if ((r.dataTypeId != 1 && r.dataTypeId != 2 && r.dataTypeId != 31) || r.fieldTypeId == 3 || work.empty())
        return;
    if (r.operationId != 5 && r.operationId != 6 && r.operationId != 7) return;
    const size_t width = work.size();
    size_t begin = 0;
    size_t end = width;
    while (begin < end && IsSpace(work[begin])) ++begin;
    while (end > begin && IsSpace(work[end - 1])) --end;
    const size_t trimmed = end - begin;
    size_t place = 0;
    if (r.operationId == 6) place = width - trimmed;
    if (r.operationId == 7) place = (width - trimmed) / 2;
    // The old and new places can overlap, hence memmove. The blanks are filled in afterwards;
    // filling first would overwrite text not yet moved, as with "ab   " justified right.
    if (place != begin) std::memmove(&work[place], &work[begin], trimmed);
    for (size_t i = 0; i < place; ++i) work[i] = ' ';
    for (size_t i = place + trimmed; i < width; ++i) work[i] = ' ';
}

// Returns 0 so that callers can return it directly. The value is dropped in both work and out, and
// hasLengthText stays as BuildData cleared it, so no length part follows.
int OutField::FailData(const char* what) {
    work.clear();
    out.Truncate(0);
    dataLength = 0;
    ZR_ENGINE_REPORT(1053, kSource, what);
    return 0;
}

// Runs the extra collection first and the control's own chain second, both on the block out, so
// the second sees the changes of the first. Only the control's result comes back in r. False means
// that the debug stream failed and the field is to be given up.
bool OutField::ApplyChains(int& r) {
    r = 0;
    ZRDebugger* debugger = ZRDebugger::Instance();
    ZROutputDebugObj* debug = debugger != nullptr ? debugger->GetOutputDebugObj() : nullptr;
    if (debug != nullptr) {
        debug->SetField(this);
        // Both tests are needed: a dump that fails with another error number does not stop the
        // field.
        if (debugger->DumpField(debug) == 0 && _ZRGetErrorNo() == kDebugStreamFailed) return false;
    }
    if (collection != nullptr) collection->Apply(&out);
    r = control->Apply(&out);
    if (debug != nullptr) debug->DecrementDepth();
    return true;
}

int OutField::Finish(int r) {
    // A value past the largest length of a message cannot be written.
    if (out.GetLength() > static_cast<unsigned>(INT32_MAX)) return FailData("data");
    dataLength = static_cast<int32_t>(out.GetLength());
    // The length part counts the value without its affix: 12 bytes with 2 affix bytes give 10. An
    // affix count below 0 or above the data length is ignored, and the full length is used.
    const int32_t affix = out.affixBytes;
    lengthValue = affix > dataLength || affix < 0 ? dataLength : dataLength - affix;
    lengthTextWritten = false;
    hasLengthText = true;
    // A chain that reports a failure is logged, but the value it left in the block is kept and
    // counted.
    if (r != 0) ZR_ENGINE_REPORT(1087, kSource, InputName(), control->GetMetadata()->fieldName);
    return dataLength;
}

// CodeSetConvert::LeavesAsIs on the block just started from the input field's text, read from the
// field itself rather than through the block.
bool OutField::HeadLeavesAsIs() const {
    const QORV::UTIK::I18NEncodingContext& to =
        outputEncoding != nullptr ? *outputEncoding : *QORV::UTIK::I18NEncoding::GetDefaultContext();
    // An input without an encoding is taken to be in the output's, as BuildData's planned path
    // relies on. The block must have been started, because its data type is read here.
    const QORV::UTIK::I18NEncodingContext* input = inputField->GetEncodingContext();
    return CodeSetConvert::LeavesAsIs(out.outputDataType, GetInputFieldDataType(), input != nullptr ? *input : to,
                                      to);
}

// Picks the bytes, checks and converts them, finds the output type, justifies, then starts the
// block and runs the chain. The control must have a record, which GetLength tests. The pointer
// value leads either into the input's text or into work, and must be taken again after work is
// assigned.
int OutField::BuildData() {
    dataLength = 0;
    work.clear();
    valueAsText.clear();
    convertedValue.clear();
    hasLengthText = false;
    const OutputFieldControlMetadata& r = *control->GetMetadata();
    const char* inputText = nullptr;
    int32_t inputLength = 0;
    if (inputField != nullptr && inputField->GetDataLength() != 0) {
        inputText = inputField->GetAsciiData();
        inputLength = inputField->GetDataLength();
    }

    // The value's bytes: the input's own for a text that neither converts nor justifies, else work's.
    const char* value = nullptr;
    size_t valueLength = 0;
    switch (r.fieldTypeId) {
        case 1:
        case 2:
        case 11:
            // The conditions must stay this strict. Validation, conversion and Justify below read
            // work, which is empty when the input's own bytes are used; an Ascii_String without
            // operation 5 to 7 reaches none of them.
            if (inputText != nullptr && inputLength > 0 && r.dataTypeId == ZRF_DT_ASCII_STRING &&
                (r.operationId < 5 || r.operationId > 7)) {
                value = inputText;
                valueLength = static_cast<size_t>(inputLength);
                break;
            }
            [[fallthrough]];
        case 7:
            // Types 1, 2 and 11 fall through to here as well, so the flag is tested for type 7
            // alone. When it is 0 the value stays empty and takes the path for missing values.
            if (r.fieldTypeId == 7 && GetPresenceFlag() == 0) break;
            if (inputText != nullptr && inputLength > 0) work.assign(inputText, inputLength);
            break;
        case 3:
            // The stored length is capped at the size of the array, so that a larger number does
            // not read past it.
            if (r.valueLength > 0)
                work.assign(r.value, std::min<size_t>(static_cast<size_t>(r.valueLength), sizeof(r.value)));
            break;
        case 4:
        case 5:
        case 8:
            // No bytes are produced: these fields change the thread's state and go on as empty
            // values.
            SetCounters(r.fieldTypeId, inputText);
            break;
        case 6: {
            int32_t result = 0;
            if (Combine(r.operationId, GetCounterA(), GetCounterB(), result)) {
                // Room for the longest result: "-2147483648" has 11 characters, and the null byte
                // makes 12.
                char text[12];
                const int length = ltostr(result, text);
                if (length > 0) work.assign(text, length);
            }
            break;
        }
        default:
            break;
    }

    // An attribute is checked, converted and looked up as text, while the block started below is
    // still given the control's own type.
    const int32_t outType = r.dataTypeId == ZRF_DT_ATTRIBUTE ? ZRF_DT_ASCII_STRING : r.dataTypeId;
    ZRFDataType* noType = nullptr;
    int chainResult = 0;

    if (value == nullptr) {
        value = work.data();
        valueLength = work.size();
    }
    // An empty value still runs the chains, because an operator may create one, which
    // out.valueCreated tells.
    if (valueLength == 0) {
        out.Reset(nullptr, 0, repository, exitMap, fieldContainer, this, instance, &noType, outType, r.dataAttrId,
                  r.baseDataId, nullptr);
        if (!ApplyChains(chainResult)) {
            out.Truncate(0);
            return 0;
        }
        // Only these types are expected to bring a value, so an empty literal or a field that sets
        // a counter is not reported. The report for a mandatory field does not end the build.
        const bool valueType = r.fieldTypeId == 1 || r.fieldTypeId == 2 || r.fieldTypeId == 6 ||
                               r.fieldTypeId == 7 || r.fieldTypeId == 11;
        if (r.optionalInd == 0 && out.valueCreated == 0 && valueType)
            ZR_ENGINE_REPORT(1078, kSource, InputName(), r.fieldName);
        return Finish(chainResult);
    }

    if (outType == ZRF_DT_ASCII_NUMERIC) {
        ZRFDataType* numeric = nullptr;
        if (!GetBaseDataType(ZRF_DT_ASCII_NUMERIC, &numeric) || numeric == nullptr ||
            !numeric->Validate(reinterpret_cast<const ZRFByte*>(work.data()), static_cast<int>(work.size())))
            return FailData("data");
    }
    // Kept before the conversion below replaces work, so that the text form and the converted form
    // are both at hand.
    valueAsText.assign(value, valueLength);

    if (outType != ZRF_DT_NOT_APPLICABLE && outType != ZRF_DT_ASCII_STRING) {
        ZRFDataType* ascii = nullptr;
        GetBaseDataType(ZRF_DT_ASCII_STRING, &ascii);
        // The decimal places come from the input field's record and count as 0 when there is none.
        int32_t scale = 0;
        if (inputField != nullptr && inputField->GetControl() != nullptr && inputField->GetControl()->GetMetadata())
            scale = inputField->GetControl()->GetMetadata()->decimalLoc;
        ZRFByte* converted = nullptr;
        unsigned long convertedLength = 0;
        if (ascii == nullptr ||
            !ascii->ConvertWithFlag(scale, outType, reinterpret_cast<const ZRFByte*>(work.data()), work.size(),
                                    &converted, &convertedLength, r.baseDataId, r.dataAttrId, 1,
                                    control->ConvertsDataType()))
            return FailData("data");
        work.assign(reinterpret_cast<const char*>(converted), convertedLength);
        delete[] converted;
        convertedValue = work;
        // The assignment may have moved the storage of work, so the old pointer must not be used.
        value = work.data();
        valueLength = work.size();
    }

    // Cleared first so that a failed lookup is not hidden by the type object of an earlier field.
    outputDataType = nullptr;
    if (!GetDataType(outType, &outputDataType, 0, r.baseDataId, r.dataAttrId, control->GetDateTimeScope()) ||
        outputDataType == nullptr)
        return FailData("out data type");

    if (r.operationId >= 5 && r.operationId <= 7) {
        Justify();
        value = work.data();
        valueLength = work.size();
    }

    const char* mappedInput = inputField != nullptr ? inputField->GetAsciiData() : nullptr;
    // Used twice, since a planned chain that fails may have changed the block. The bytes behind
    // value must therefore stay untouched until the chain is done.
    auto start = [&] {
        return out.Reset(reinterpret_cast<const ZRFByte*>(value), static_cast<unsigned>(valueLength), repository,
                         exitMap, fieldContainer, this, instance, &outputDataType, r.dataTypeId, r.dataAttrId,
                         r.baseDataId, mappedInput);
    };
    if (!start()) return FailData("data");
    // The control's planned chain, untraced; a control that fails has the value start over under the
    // whole chain, which reports it.
    ZRDebugger* debugger = ZRDebugger::Instance();
    // The short way is left when there is no input field, when an extra collection has to run
    // first, or when a debugger wants the trace that ApplyChains writes.
    if (inputField != nullptr && collection == nullptr &&
        (debugger == nullptr || debugger->GetOutputDebugObj() == nullptr)) {
        bool headLeaves = false;
        if (control->HasPlannedChain()) {
            // Nothing the head's answer depends on changes from message to message of one pair.
            const void* inputControl = inputField->GetControl();
            const QORV::UTIK::I18NEncodingContext* from = inputField->GetEncodingContext();
            const QORV::UTIK::I18NEncodingContext* fallback = QORV::UTIK::I18NEncoding::GetDefaultContext();
            // The answer is looked up by input control, encodings and data type, and is worked out
            // only when unknown. LEAVES lets the chain's head be skipped, MARKS lets it be skipped
            // once the block is marked, and CONVERTS makes it run.
            OutputFieldControl::Head head =
                control->KnownHead(inputControl, from, outputEncoding, fallback, out.outputDataType);
            if (head == OutputFieldControl::Head::UNKNOWN) {
                head = HeadLeavesAsIs() ? OutputFieldControl::Head::LEAVES
                       // A packed or zoned value's text: each head of the chain would only mark the block
                       // converted.
                       : CodeSetConvert::OnlyMarksConverted(out.outputDataType, GetInputFieldDataType(),
                                                            outputEncoding != nullptr ? *outputEncoding : *fallback)
                           ? OutputFieldControl::Head::MARKS
                           : OutputFieldControl::Head::CONVERTS;
                control->KeepHead(inputControl, from, outputEncoding, fallback, out.outputDataType, head);
            }
            // The skipped head would have set this mark, so it is set here in its place.
            if (head == OutputFieldControl::Head::MARKS) out.converted = 1;
            headLeaves = head != OutputFieldControl::Head::CONVERTS;
        }
        // 0 means done. A positive answer starts the block again before the whole chain runs. A
        // negative one goes on without a restart, so it has to mean that the block is still as
        // started.
        const int planned = control->ApplyPlanned(out, headLeaves);
        if (planned == 0) return Finish(0);
        if (planned > 0 && !start()) return FailData("data");
    }
    if (!ApplyChains(chainResult)) {
        out.Truncate(0);
        return 0;
    }
    return Finish(chainResult);
}

// Needs an earlier GetLength, and the buffer must have room for that many bytes from offset on.
// Returns the number of bytes the field takes, by which a caller can move on.
int OutField::Assemble(char* buffer, int offset) {
    if (control == nullptr || control->GetMetadata() == nullptr || buffer == nullptr) return 0;
    if (plain != nullptr) return AssemblePlain(buffer + offset);
    const OutputFieldControlMetadata& r = *control->GetMetadata();
    // These types work through the thread's state alone and take no place in the message.
    if (r.fieldTypeId == 4 || r.fieldTypeId == 5 || r.fieldTypeId == 8) return 0;
    char* at = buffer + offset;
    auto put = [&at](const std::string& part) {
        if (!part.empty()) std::memcpy(at, part.data(), part.size());
        // The lambda holds at by reference, so each part lands right behind the one before, and
        // the data follows the last.
        at += part.size();
    };
    if (control->HasTag() && control->HasLength()) {
        // With tag "T1" and length "05", an indicator of 0 writes "05T1"; any other value writes
        // "T105".
        if (r.tagBeforeLengthInd == 0) {
            put(lengthPart);
            put(tagPart);
        } else {
            put(tagPart);
            put(lengthPart);
        }
    } else if (control->HasTag()) {
        put(tagPart);
    } else if (control->HasLength()) {
        put(lengthPart);
    }
    // dataLength can be set although GetLength refused the sum, so the total is tested too.
    if (totalLength != 0 && dataLength > 0) std::memcpy(at, out.GetValue(), dataLength);
    return totalLength;
}

int OutField::GetInputOffset() const {
    return inputField != nullptr ? inputField->GetOffset() : -1;
}

// Compares pointers, not contents. The encodings, the instance and the extra collection do not
// count.
int OutField::IsSameField(const OutField& other) const {
    return fieldContainer == other.fieldContainer && control == other.control && repository == other.repository &&
                   exitMap == other.exitMap && inputField == other.inputField
               ? 1
               : 0;
}

// ---- plain fields ----

PlainFieldPlan PlainFieldPlan::Of(OutputFieldControl* control) {
    // Judges from the control alone whether the full build can be skipped. The plan's kind is set
    // only where a plan is complete, so a return before that gives one that ResolvePlanFits
    // refuses, even if other members are filled in.
    PlainFieldPlan plan;
    const OutputFieldControlMetadata* r = control != nullptr ? control->GetMetadata() : nullptr;
    if (r == nullptr || control->HasTag() || control->HasLength() || !control->HasPlannedChain()) return plan;
    if (r->dataTypeId != ZRF_DT_ASCII_STRING || (r->operationId >= 5 && r->operationId <= 7)) return plan;
    ZRFDataType* type = nullptr;
    // The type object itself is not used. The full build would fail on this lookup and report it,
    // so such a control is left to it.
    if (!GetDataType(ZRF_DT_ASCII_STRING, &type, 0, r->baseDataId, r->dataAttrId, control->GetDateTimeScope()) ||
        type == nullptr)
        return plan;
    const OperatorCollection* chain = control->GetOperatorCollection();
    if (r->fieldTypeId == 3) {
        // A literal runs the whole chain: only the code-set conversion may be in it.
        if (chain->Count() != 1 || r->valueLength <= 0) return plan;
        plan.kind = LITERAL;
        plan.readsNothing = r->tagLength == 0 && (r->accessMode < 1 || r->accessMode > 9);
        plan.optionalOrCreates = r->optionalInd != 0 || control->CreatesValue() != 0;
        return plan;
    }
    if (r->fieldTypeId != 1 && r->fieldTypeId != 2) return plan;
    // After the conversion, in this order and each at most once: the data type conversion (none from
    // text to text), a justification, a one-byte trim, a fit to a width and an affix.
    enum Step { CONVERT, JUSTIFY, TRIM, FIT, AFFIX, END };
    // Holds the earliest step still allowed, which keeps both order and uniqueness. After a Length
    // step it is AFFIX, so a following Trim, or a second Length, matches no branch and the plan is
    // dropped.
    int next = CONVERT;
    // The name is compared as well as the cast, so a class derived from one of these operators
    // under another name is not taken for it.
    auto is = [](const Operator* step, const char* name) { return std::strcmp(step->GetClassName(), name) == 0; };
    for (const Operator* step : chain->AfterHead()) {
        if (next <= CONVERT && is(step, "DataTypeConvert") && dynamic_cast<const DataTypeConvert*>(step)) {
            next = JUSTIFY;
        } else if (next <= JUSTIFY && is(step, "Justify")) {
            const auto* justify = dynamic_cast<const Justify*>(step);
            if (justify == nullptr) return plan;
            // Only noted here. Shape applies it when it places the value in the width of a later
            // Length step.
            plan.justify = static_cast<uint8_t>(justify->GetMode());
            next = TRIM;
        } else if (next <= TRIM && is(step, "Trim")) {
            const auto* trim = dynamic_cast<const Trim*>(step);
            if (trim == nullptr) return plan;
            const RepositoryLiteral& literal = trim->GetLiteral();
            // Shape trims a single byte, so a longer literal needs the full build. An empty
            // literal, or a trim type outside 1 to 3, trims nothing, and the step is passed over.
            if (literal.length > 1) return plan;
            if (literal.length == 1 && trim->GetTrimType() >= 1 && trim->GetTrimType() <= 3) {
                plan.trimType = static_cast<uint8_t>(trim->GetTrimType());
                plan.trimByte = literal.bytes[0];
                // Marks that the plan uses bytes as they are stored. ResolvePlanFits then demands
                // that the client's and the output's encoding be the same, since nothing converts
                // them.
                plan.storedLiteral = true;
            }
            next = FIT;
        } else if (next <= FIT && is(step, "Length")) {
            const auto* length = dynamic_cast<const Length*>(step);
            if (length == nullptr) return plan;
            plan.pads = true;
            plan.width = length->GetDataLength();
            // A justified fit to no width justifies the value within its own length instead.
            if (plan.width <= 0 && plan.justify != 0) return plan;
            if (length->GetPad().length > 0) {
                plan.padByte = length->GetPad().bytes[0];
                plan.storedLiteral = true;
            }
            next = AFFIX;
        } else if (next <= AFFIX && is(step, "Affix")) {
            const auto* affix = dynamic_cast<const Affix*>(step);
            if (affix == nullptr) return plan;
            const RepositoryLiteral& literal = affix->GetLiteral();
            // The affix is copied into a fixed array inside the plan; a longer one goes through
            // the full build.
            if (literal.length > static_cast<int32_t>(sizeof plan.affix)) return plan;
            if (literal.length > 0) {
                plan.affixLength = static_cast<uint8_t>(literal.length);
                std::memcpy(plan.affix, literal.bytes, static_cast<size_t>(literal.length));
                plan.affixBefore = affix->GoesBefore();
                plan.affixOnEmpty = affix->AddsToEmpty();
                plan.storedLiteral = true;
            }
            next = END;
        } else {
            // A fresh plan drops whatever earlier steps had already filled in.
            return PlainFieldPlan{};
        }
    }
    plan.kind = TEXT;
    // Left-placed text without an affix needs no shift, so Shape can take its short way: the bytes
    // first, padding behind. Modes 2 and 3 in a width, or an affix, need the longer one.
    plan.shaped = (plan.pads && plan.justify >= 2) || plan.affixLength > 0;
    const int access = r->accessMode;
    plan.direct = r->tagLength == 0 && (access == 1 || access == 2 || access == 4 || access == 8 || access == 9);
    plan.inputFieldId = r->inputFieldId;
    return plan;
}

bool OutField::ResolvePlanFits(const PlainFieldPlan& plan, const OutputFieldControl* control, const InField* input,
                               const QORV::UTIK::I18NEncodingContext* to,
                               const QORV::UTIK::I18NEncodingContext* client) {
    // Both encodings must be given from here on, as they are followed without a test; TakePlan
    // puts in the default for a missing one.
    if (plan.kind == PlainFieldPlan::NONE || control == nullptr) return false;
    if (plan.kind == PlainFieldPlan::LITERAL) {
        if (input != nullptr) return false;
        // The conversion keeps bytes that convert to themselves; the literal's answer is kept per pair.
        if (plan.sameFrom != client || plan.sameTo != to) {
            const OutputFieldControlMetadata& r = *control->GetMetadata();
            const size_t n = std::min<size_t>(static_cast<size_t>(r.valueLength), sizeof(r.value));
            if (!QORV::UTIK::I18NConvertsToItself(r.value, static_cast<uint32_t>(n), *client, *to)) return false;
            // The plan is const but remembers the last pair that passed. Fields that alternate
            // between two pairs have the bytes checked anew on each change, which costs time but
            // not correctness.
            plan.sameFrom = client;
            plan.sameTo = to;
        }
        return true;
    }
    // The input's text is made here when it is not there yet, as the general build makes it.
    auto* in = const_cast<InField*>(input);
    // An empty input needs the full build, where the chain may create a value or a missing one is
    // reported.
    if (in == nullptr || in->GetDataLength() <= 0 || in->GetAsciiData() == nullptr) return false;
    const InputFieldControl* inputControl = in->GetControl();
    const InputFieldControlMetadata* inputRecord = inputControl != nullptr ? inputControl->GetMetadata() : nullptr;
    const int inputType = inputRecord != nullptr ? inputRecord->dataTypeId : 0;
    const QORV::UTIK::I18NEncodingContext* encoding = in->GetEncodingContext();
    // The chain's conversion leaves a text in the output's encoding as it is; a packed or zoned value's
    // text, in the default encoding, is only marked converted when that maps every byte to itself. A
    // stored literal is taken as stored when the value is in the client's encoding; trim and pad work
    // on bytes in a one-byte encoding.
    const bool packedOrZoned = inputType >= ZRF_DT_IBM_PACKED && inputType <= ZRF_DT_IBM_SIGNED_ZONED;
    // Three conditions must hold together: the text needs no real conversion, stored literals are
    // already in the output's encoding, and byte-wise trimming or cutting cannot split a
    // character. A plan with just an affix is not bound by the last one.
    const bool fits = (packedOrZoned ? CodeSetConvert::OnlyMarksConverted(ZRF_DT_ASCII_STRING, inputType, *to)
                                     : encoding == nullptr || encoding == to) &&
                      !(plan.storedLiteral && client != to) &&
                      !((plan.pads || plan.trimType != 0) && to->GetMaxBytesPerChar() != 1);
    // Nothing above depends on the message: kept for the pair (the control's data type is set once).
    plan.fits.Keep({inputControl, encoding, to, client, 0}, fits);
    return fits;
}

// Must come before GetLength, which would return a total already kept. Only the plan's address is
// stored, so the plan must outlive its use here. After false, the field goes through the full
// build.
bool OutField::TakePlan(const PlainFieldPlan& plan) {
    // The extra operators would run before the control's chain, and a plan does not know them.
    if (collection != nullptr) return false;
    const QORV::UTIK::I18NEncodingContext* to =
        outputEncoding != nullptr ? outputEncoding : QORV::UTIK::I18NEncoding::GetDefaultContext();
    const QORV::UTIK::I18NEncodingContext* client =
        clientEncoding != nullptr ? clientEncoding : QORV::UTIK::I18NEncoding::GetDefaultContext();
    if (!PlanFits(plan, control, inputField, to, client)) return false;
    plain = &plan;
    return true;
}

int OutField::PlainLength() {
    // The piece points at the input's text or the control's record instead of copying, so neither
    // may change until the field is written.
    totalLength = piece.Measure(*plain, control, inputField);
    return totalLength;
}

int PlainPiece::MeasureLiteral(const PlainFieldPlan& plan, const OutputFieldControl* control) {
    const OutputFieldControlMetadata& r = *control->GetMetadata();
    // The same cap as in BuildData. Of returns a literal's plan before any step is read, so there
    // is no trim, width or affix and the total is the capped length.
    return Shape(plan, r.value, std::min<size_t>(static_cast<size_t>(r.valueLength), sizeof(r.value)));
}

// Works out what to write and where, without copying: the start and count of the value's bytes,
// the padding before them, the affix and the total. Trimming comes first, then the fit to the
// width, then the affix.
int PlainPiece::Shape(const PlainFieldPlan& plan, const char* text, size_t end) {
    size_t begin = 0;
    const int trim = plan.trimType;
    if (trim != 0) {
        // Eight bytes of the trim byte at a time, then byte by byte.
        const char c = plan.trimByte;
        // The product repeats the byte eight times: a blank, 0x20, gives 0x2020202020202020. The
        // cast keeps a negative char from spreading its sign. The loops load through memcpy
        // because the text may lie at any address.
        const uint64_t word = 0x0101010101010101ull * static_cast<unsigned char>(c);
        uint64_t w;
        if (trim == 1 || trim == 3) {
            while (end - begin >= 8 && (std::memcpy(&w, text + begin, 8), w == word)) begin += 8;
            while (begin < end && text[begin] == c) ++begin;
        }
        // Runs down to begin as the leading trim left it, so a text made up of the trim byte ends
        // with length 0.
        if (trim == 2 || trim == 3) {
            while (end - begin >= 8 && (std::memcpy(&w, text + end - 8, 8), w == word)) end -= 8;
            while (end > begin && text[end - 1] == c) --end;
        }
    }
    // Both are ints: a text's length and a control's width.
    const size_t length = end - begin;
    if (!plan.shaped) {
        // With width 5, "ab" gives copy 2 and total 5, leaving 3 bytes to pad; "abcdefg" gives 5
        // and 5 and loses its end.
        const size_t written = plan.pads ? static_cast<size_t>(plan.width) : length;
        copy = static_cast<int32_t>(std::min(written, length));
        bytes = text + begin;
        total = static_cast<int32_t>(written);
        return total;
    }
    size_t fitted = length;
    size_t copied = length;
    size_t at = 0;
    if (plan.pads) {
        // As the fit places it: a value cut to the width keeps its end when justified right, its middle
        // when centred.
        fitted = static_cast<size_t>(plan.width);
        copied = std::min(fitted, length);
        const int mode = plan.justify;
        // Cutting "abcdef" to 4 gives "cdef" in mode 2, "bcde" in mode 3 and "abcd" otherwise.
        // When the value is no longer than the width it is shifted instead: "ab" in 5 starts at 3
        // in mode 2 and at (5 - 2) / 2 = 1 in mode 3.
        if (fitted < length) {
            if (mode == 2) begin += length - fitted;
            if (mode == 3) begin += (length - fitted) / 2;
        } else if (mode == 2) {
            at = fitted - copied;
        } else if (mode == 3) {
            at = (fitted - copied) / 2;
        }
    }
    // Emptiness is judged after the fit, so an empty value padded to a width still gets its affix.
    // Without a width, an empty value gets one only if affixOnEmpty is set.
    affix = plan.affixLength > 0 && (fitted > 0 || plan.affixOnEmpty) ? plan.affixLength : 0;
    copy = static_cast<int32_t>(copied);
    place = static_cast<int32_t>(at);
    bytes = text + begin;
    total = static_cast<int32_t>(fitted + affix);
    return total;
}

// For shaped plans only, since Shape sets place and affix on that path alone. Writes exactly total
// bytes, for which the caller must have room. A total of 7 with affix 2, place 3 and copy 2 gives
// a width of 5: three pad bytes, then the value, with the affix before or behind all five.
int PlainPiece::WriteShaped(const PlainFieldPlan& plan, char* at) const {
    const size_t added = affix;
    if (added > 0 && plan.affixBefore) {
        CopyShort(at, plan.affix, added);
        at += added;
    }
    const size_t fitted = static_cast<size_t>(total) - added;
    const size_t before = static_cast<size_t>(place);
    const size_t copied = static_cast<size_t>(copy);
    if (before > 0) FillShort(at, plan.padByte, before);
    CopyShort(at + before, bytes, copied);
    // The test also guards the subtraction, which is unsigned and would wrap. In mode 2 without a
    // cut, the padding before and the value fill the width and nothing is left.
    if (fitted > before + copied) FillShort(at + before + copied, plan.padByte, fitted - before - copied);
    if (added > 0 && !plan.affixBefore) CopyShort(at + fitted, plan.affix, added);
    return total;
}

// Turns a field under a plan into a fully built one, so that getters such as GetValue and
// GetLengthText have parts to read. Without a plan it does nothing.
void OutField::BuildInFull() {
    if (plain == nullptr) return;
    if (partsStale) ClearParts();
    // The plan must be gone and totalLength 0 before GetLength runs; otherwise it would measure
    // the piece again or return the old total. Old parts are cleared while partsStale still tells
    // of them.
    plain = nullptr;
    piece = PlainPiece{};
    totalLength = 0;
    GetLength();
}
