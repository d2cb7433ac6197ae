#pragma once
// One output field while its message is built: the data part (from the input field, a literal or the
// thread's counters, converted and shaped by the control chains), the tag part and the length part.
// An OutField can be bound again to another field (Reset) and keeps its buffers, so a message
// interface that reuses its fields builds them without allocating once the buffers have grown.
#include <cstdint>
#include <cstring>
#include <string>

#include "infield.h"
#include "operator.h"
#include "outfieldreaders.h"
#include "pairanswer.h"
#include "shortcopy.h"
#include "utik21/i18n.h"

class InField;
class OperatorCollection;
class OutputFieldControl;
class Repository;
class ZRExitMap;
class ZRFieldContainer;

// Adds part to an output length in 64 bits: false, with total unchanged, for a negative part or a
// sum past INT32_MAX (lengths and offsets of output messages are ints).
inline bool AddOutputLength(int& total, int64_t part) {
    const int64_t sum = static_cast<int64_t>(total) + part;
    if (part < 0 || sum > INT32_MAX) return false;
    total = static_cast<int>(sum);
    return true;
}

// What one output field's chain does when its effect is fixed, resolved once from its control: the
// value is the input's text (or the literal) as it stands, a byte trimmed from its ends, then fitted to
// a width with a one-byte pad where a justification places it, then a prefix or suffix added. A field
// under such a plan writes its bytes straight into the message without running the chain, whenever the
// message's encodings let the chain leave the bytes as they are.
struct PlainFieldPlan {
    enum Kind : uint8_t { NONE = 0, TEXT, LITERAL };
    Kind kind = NONE;
    uint8_t trimType = 0;      // 1 leading, 2 trailing, 3 both; 0 none
    bool pads = false;         // fitted to width bytes
    uint8_t justify = 0;       // where a fitted value goes: 0 or 1 at the start, 2 at the end, 3 centred
    bool storedLiteral = false;  // a trim, pad or affix byte is a stored literal, taken as it is stored
    char trimByte = 0;
    char padByte = ' ';
    int32_t width = 0;
    // The affix added after the fit: before the value or after it, and whether to an empty value too.
    uint8_t affixLength = 0;
    bool affixBefore = false;
    bool affixOnEmpty = false;
    char affix[8] = {};
    bool shaped = false;  // a justification or an affix: the bytes are not one copy and a pad after it
    // A text read from the first instance of inputFieldId from the top of the tree, no tag: the build
    // goes straight to it while no controlling iterator is set.
    bool direct = false;
    int32_t inputFieldId = 0;
    // A literal that reads no input (no tag, an access mode that finds nothing): the build takes it as
    // it stands. Whether it counts as a field that is optional or makes its value.
    bool readsNothing = false;
    bool optionalOrCreates = false;
    // A literal field's bytes convert to themselves between these encodings (interned contexts).
    mutable const QORV::UTIK::I18NEncodingContext* sameFrom = nullptr;
    mutable const QORV::UTIK::I18NEncodingContext* sameTo = nullptr;
    // A text's answer for its input's type and encoding, kept for the pair it was worked out for (the
    // input field's control and encoding, the output and client encodings): a message of the same pair
    // asks only whether the input has a text.
    mutable KeptAnswer<bool> fits;

    // The plan of a control; NONE when anything about the field needs its chain.
    static PlainFieldPlan Of(OutputFieldControl* control);
};

// What a field under a plain plan writes, measured once: the value's first byte and how many of its
// bytes come before the pad, where they go in the fitted part, the affix's bytes written (0 when the plan
// has none or the value is empty) and the total.
struct PlainPiece {
    const char* bytes = nullptr;
    int32_t copy = 0;
    int32_t total = 0;
    int32_t place = 0;
    uint8_t affix = 0;

    // Measures the value under plan: the input's text, or the control's literal for a LITERAL plan
    // (input null). The total. A text copied or fitted as it stands is measured inline.
    int Measure(const PlainFieldPlan& plan, const OutputFieldControl* control, InField* input) {
        // A literal's plan fits only without an input, a text's only with one.
        if (plan.kind == PlainFieldPlan::LITERAL || input == nullptr) return MeasureLiteral(plan, control);
        const char* text = input->GetAsciiData();
        return MeasureText(plan, text, input->GetDataLength());
    }
    // Measure for a TEXT plan, given its input's text.
    int MeasureText(const PlainFieldPlan& plan, const char* text, int32_t textLength) {
        if (plan.trimType != 0 || plan.shaped) return Shape(plan, text, static_cast<size_t>(textLength));
        bytes = text;
        const auto length = static_cast<size_t>(textLength);
        // Both are ints: a text's length and a control's width.
        const size_t written = plan.pads ? static_cast<size_t>(plan.width) : length;
        copy = static_cast<int32_t>(written < length ? written : length);
        total = static_cast<int32_t>(written);
        return total;
    }
    int MeasureLiteral(const PlainFieldPlan& plan, const OutputFieldControl* control);
    // Measures the end bytes of text under the plan's trim, fit and affix.
    int Shape(const PlainFieldPlan& plan, const char* text, size_t end);
    // Writes the measured bytes at `at`; the total.
    int Write(const PlainFieldPlan& plan, char* at) const {
        if (!plan.shaped) {
            CopyShort(at, bytes, static_cast<size_t>(copy));
            if (total > copy) FillShort(at + copy, plan.padByte, static_cast<size_t>(total - copy));
            return total;
        }
        return WriteShaped(plan, at);
    }
    // Write for a value placed after a pad or given an affix.
    int WriteShaped(const PlainFieldPlan& plan, char* at) const;
};

class OutField final : public ZRFOutputFieldReaders {
  public:
    OutField(OutputFieldControl* control, OperatorCollection* collection, InField* inputField,
             ZRFieldContainer* fieldContainer, Repository* repository, ZRExitMap* exitMap,
             const QORV::UTIK::I18NEncodingContext* outputEncoding,
             const QORV::UTIK::I18NEncodingContext* clientEncoding,
             const QORV::UTIK::I18NLocaleContext* outputLocale, int32_t instance);
    ~OutField();
    OutField(const OutField&) = delete;
    OutField& operator=(const OutField&) = delete;

    // Binds the field to another output field as the constructor does; the buffers are kept. A control
    // the field owns is deleted first.
    void Reset(OutputFieldControl* control, OperatorCollection* collection, InField* inputField,
               ZRFieldContainer* fieldContainer, Repository* repository, ZRExitMap* exitMap,
               const QORV::UTIK::I18NEncodingContext* outputEncoding,
               const QORV::UTIK::I18NEncodingContext* clientEncoding,
               const QORV::UTIK::I18NLocaleContext* outputLocale, int32_t instance);

    // Builds the field under plan from now on when its input and encodings give the chain's bytes; false
    // leaves the field as it was. The plan outlives the field's binding.
    bool TakePlan(const PlainFieldPlan& plan);
    // Whether the plan writes the chain's bytes for that control and input between the encodings
    // (neither null: the defaults are given as such) when no map entry's collection runs.
    // PlanFits for an input whose text (as InField::PeekAsciiData gives it) the caller read.
    static bool PlanFitsText(const PlainFieldPlan& plan, const OutputFieldControl* control, InField* input,
                             const char* text, int32_t length, const QORV::UTIK::I18NEncodingContext* to,
                             const QORV::UTIK::I18NEncodingContext* client) {
        if (plan.kind == PlainFieldPlan::TEXT && input != nullptr && control != nullptr &&
            plan.fits.Holds({input->GetControl(), input->GetEncodingContext(), to, client, 0}))
            return length > 0 && text != nullptr && plan.fits.answer;
        return PlanFits(plan, control, input, to, client);
    }
    static bool PlanFits(const PlainFieldPlan& plan, const OutputFieldControl* control, const InField* input,
                         const QORV::UTIK::I18NEncodingContext* to,
                         const QORV::UTIK::I18NEncodingContext* client) {
        if (plan.kind == PlainFieldPlan::TEXT) {
            if (input != nullptr && control != nullptr &&
                plan.fits.Holds({input->GetControl(), input->GetEncodingContext(), to, client, 0})) {
                auto* in = const_cast<InField*>(input);
                return in->GetDataLength() > 0 && in->GetAsciiData() != nullptr && plan.fits.answer;
            }
        } else if (plan.kind == PlainFieldPlan::NONE) {
            return false;
        } else if (control != nullptr && input == nullptr && plan.sameFrom == client && plan.sameTo == to) {
            return true;  // a literal whose bytes convert to themselves between the pair
        }
        return ResolvePlanFits(plan, control, input, to, client);
    }
    // Binds the field as Reset does, under a plan that PlanFits: the parts are emptied only once a
    // reader has the field built the general way.
    void BindPlain(const PlainFieldPlan& plan, OutputFieldControl* control_, InField* inputField_,
                   ZRFieldContainer* fieldContainer_, Repository* repository_, ZRExitMap* exitMap_,
                   const QORV::UTIK::I18NEncodingContext* outputEncoding_,
                   const QORV::UTIK::I18NEncodingContext* clientEncoding_,
                   const QORV::UTIK::I18NLocaleContext* outputLocale_, int32_t instance_) {
        Bind(control_, nullptr, inputField_, fieldContainer_, repository_, exitMap_, outputEncoding_,
             clientEncoding_, outputLocale_, instance_);
        plain = &plan;
        partsStale = true;
        hasLengthText = false;
        totalLength = 0;
        dataLength = 0;
    }
    bool IsPlain() const { return plain != nullptr; }
    // A plain field built the general way, so that every part of it can be read.
    void BuildInFull();
    // A plain field's length and bytes (IsPlain() first), as GetLength and Assemble give them.
    int PlainTotal() { return totalLength != 0 ? totalLength : PlainLength(); }
    int AssemblePlain(char* at) const { return piece.Write(*plain, at); }

    // The total length of the parts, built on the first call (a total of 0 is built again).
    int GetLength();
    // Writes [tag][length] or [length][tag], then the data, at buffer + offset; the total length
    // (0 for the counter and presence field types). The caller sizes the buffer by GetLength.
    int Assemble(char* buffer, int offset);
    int BuildTag();
    int BuildLength();
    int CopyLength(char* buffer, int offset) const;
    // The input field's offset in its message, -1 without one.
    int GetInputOffset() const;
    int IsSameField(const OutField& other) const;

    // The field deletes its control (a substitute made for it) when set.
    void SetOwnsControl(int flag) { ownsControl = flag; }
    // Deletes a control the field owns; the field is bound again (Reset) before its next use.
    void ReleaseControl() {
        if (ownsControl) DeleteOwnedControl();
        control = nullptr;
    }

    const char* GetValue() const;
    // The value as built so far, before and while the chains run.
    const ZRFOutputControlDataOutArg& GetWorkingValue() const { return out; }
    int32_t GetDataLength() const { return dataLength; }
    const char* GetValueAsText() const { return valueAsText.c_str(); }
    int32_t GetValueAsTextLength() const { return static_cast<int32_t>(valueAsText.size()); }
    const char* GetConvertedValue() const { return convertedValue.c_str(); }
    int32_t GetConvertedValueLength() const { return static_cast<int32_t>(convertedValue.size()); }
    const char* GetTagPart() const { return tagPart.data(); }
    int32_t GetTagPartLength() const { return static_cast<int32_t>(tagPart.size()); }
    const char* GetLengthPart() const { return lengthPart.data(); }
    int32_t GetLengthPartLength() const { return static_cast<int32_t>(lengthPart.size()); }
    // The decimal text of the length value; null until the data part is built.
    const char* GetLengthText() const;
    InField* GetInputField() const override { return inputField; }
    OutputFieldControl* GetControl() const { return control; }
    Repository* GetRepository() const { return repository; }
    ZRExitMap* GetExitMap() const { return exitMap; }
    ZRFieldContainer* GetFieldContainer() const { return fieldContainer; }
    int32_t GetInstance() const { return instance; }

    // What the field controls read.
    const QORV::UTIK::I18NEncodingContext* GetOutputEncoding() const override { return outputEncoding; }
    const QORV::UTIK::I18NEncodingContext* GetClientEncoding() const override { return clientEncoding; }
    const QORV::UTIK::I18NLocaleContext* GetOutputLocale() const override { return outputLocale; }
    int ControlConvertsDataType() const override;
    bool HasInputField() const override { return inputField != nullptr; }
    const QORV::UTIK::I18NEncodingContext* GetInputFieldEncoding() const override;
    int GetInputFieldDataType() const override;
    const char* GetInputFieldName() const override;
    OutField* GetOutputField() const override { return const_cast<OutField*>(this); }

    // The calling thread's counters and presence flag (tests and debugging read them).
    static int32_t GetCounterA();
    static int32_t GetCounterB();
    static int32_t GetPresenceFlag();

  private:
    // PlanFits the long way; a text's answer for its pair is kept in the plan.
    static bool ResolvePlanFits(const PlainFieldPlan& plan, const OutputFieldControl* control, const InField* input,
                                const QORV::UTIK::I18NEncodingContext* to,
                                const QORV::UTIK::I18NEncodingContext* client);
    // What Reset and BindPlain bind alike; a control the field owns is let go unless it stays.
    void Bind(OutputFieldControl* control_, OperatorCollection* collection_, InField* inputField_,
              ZRFieldContainer* fieldContainer_, Repository* repository_, ZRExitMap* exitMap_,
              const QORV::UTIK::I18NEncodingContext* outputEncoding_,
              const QORV::UTIK::I18NEncodingContext* clientEncoding_,
              const QORV::UTIK::I18NLocaleContext* outputLocale_, int32_t instance_) {
        if (ownsControl && control != control_) ReleaseControl();
        ownsControl = 0;
        control = control_;
        collection = collection_;
        inputField = inputField_;
        fieldContainer = fieldContainer_;
        repository = repository_;
        exitMap = exitMap_;
        outputEncoding = outputEncoding_;
        clientEncoding = clientEncoding_;
        outputLocale = outputLocale_;
        instance = instance_;
    }
    void DeleteOwnedControl();
    int BuildData();
    int PlainLength();
    // Empties the parts a build fills.
    void ClearParts();
    // Runs the debug step, the map entry's collection and the control's chain on the out-argument;
    // false when the debug stream failed. r gets the chain's result.
    bool ApplyChains(int& r);
    // Makes out's value the field's value and the length text; reports 1087 when r is not 0.
    int Finish(int r);
    int FailData(const char* what);
    bool HeadLeavesAsIs() const;
    void SetCounters(int32_t fieldType, const char* inputText);
    void Justify();
    const char* InputName() const;

    ZRFieldContainer* fieldContainer = nullptr;
    OutputFieldControl* control = nullptr;
    OperatorCollection* collection = nullptr;
    Repository* repository = nullptr;
    ZRExitMap* exitMap = nullptr;
    const QORV::UTIK::I18NEncodingContext* outputEncoding = nullptr;
    const QORV::UTIK::I18NEncodingContext* clientEncoding = nullptr;
    const QORV::UTIK::I18NLocaleContext* outputLocale = nullptr;
    InField* inputField = nullptr;
    int ownsControl = 0;
    // The length value's text is written when first read: most fields have no length part.
    mutable char lengthText[12] = {};
    mutable bool lengthTextWritten = false;
    bool hasLengthText = false;
    int32_t lengthValue = 0;
    std::string work;  // the value until the chains take it
    std::string valueAsText;
    std::string convertedValue;
    std::string tagPart;
    std::string lengthPart;
    int32_t instance = 0;
    int32_t totalLength = 0;
    int32_t dataLength = 0;
    ZRFDataType* outputDataType = nullptr;
    // Under a plain plan: what the plan writes, once measured.
    const PlainFieldPlan* plain = nullptr;
    bool partsStale = false;  // bound plainly: the parts still hold an earlier binding's
    PlainPiece piece;
    ZRFOutputControlDataOutArg out;  // holds the data part once the chains ran
};
