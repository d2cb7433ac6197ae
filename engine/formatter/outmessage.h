#pragma once
// Output messages: the tree that turns a prepared output format and the parsed input into the bytes
// of one output message. A compound message makes one child per occurrence of each component; a
// flat message holds one OutField per output field it builds.
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "fmtcontainer.h"
#include "outfield.h"
#include "outformat.h"
#include "utik21/i18n.h"
#include "zrcommon/narray.h"

class InField;
class FlatOutputMessage;
class LiteralOutputMessage;
class MessageInterface;
class OutField;
class OutMsgGroup;
class OutputFieldControl;
class Repository;
class ZRExitMap;
class ZRFieldContainer;

// Build results.
enum : int {
    kBuildContent = 1,      // built, with content taken from the input
    kBuildFailed = 0,       // failed or nothing could be built: the caller deletes the message
    kBuildNoInput = -1,     // built, but no field took a value from the input
    kBuildRejected = -2,    // a condition field did not match
    kBuildNothing = -3,     // no fields, or only literals and optional fields without input
    kBuildDiscard = -4,     // a nested-reformat field stayed unresolved
};

// The limits of repetition: a count read from the input above this fails as a bad count, and a
// repetition without a fixed count is checked for endless repetition every kRepeatCheck occurrences.
inline constexpr int kMaxRepeatCount = 1000000;
inline constexpr int kRepeatCheck = 1000;

// Output fields of one message interface, kept for reuse once their message is gone, so building
// a message allocates no field objects once the pool has grown.
class OutFieldPool {
  public:
    OutFieldPool() = default;
    ~OutFieldPool();
    OutFieldPool(const OutFieldPool&) = delete;
    OutFieldPool& operator=(const OutFieldPool&) = delete;

    // What every field of one message interface is bound to, read once per message built.
    struct Binding {
        Repository* repository = nullptr;
        ZRExitMap* exitMap = nullptr;
        const QORV::UTIK::I18NEncodingContext* outputEncoding = nullptr;
        const QORV::UTIK::I18NEncodingContext* clientEncoding = nullptr;
        const QORV::UTIK::I18NLocaleContext* outputLocale = nullptr;
    };
    static Binding BindingOf(MessageInterface* messageInterface);

    // A field bound as OutField's constructor binds it; null when memory ran out. Inline, as it is
    // taken once per output field.
    OutField* Take(OutputFieldControl* control, OperatorCollection* collection, InField* input,
                   ZRFieldContainer* fieldContainer, const Binding& b, int32_t instance) {
        if (free.empty()) return Make(control, collection, input, fieldContainer, b, instance);
        OutField* field = free.back();
        free.pop_back();
        field->Reset(control, collection, input, fieldContainer, b.repository, b.exitMap, b.outputEncoding,
                     b.clientEncoding, b.outputLocale, instance);
        return field;
    }
    // A field bound under plan as Take binds it, for an input the plan fits (OutField::PlanFits)
    // without a map entry's collection; its parts are emptied only when a reader needs them.
    OutField* TakePlain(const PlainFieldPlan& plan, OutputFieldControl* control, InField* input,
                        ZRFieldContainer* fieldContainer, const Binding& b, int32_t instance) {
        if (free.empty()) return MakePlain(plan, control, input, fieldContainer, b, instance);
        OutField* field = free.back();
        free.pop_back();
        field->BindPlain(plan, control, input, fieldContainer, b.repository, b.exitMap, b.outputEncoding,
                         b.clientEncoding, b.outputLocale, instance);
        return field;
    }
    // Takes the field back (a control it owns is deleted).
    void Give(OutField* field);
    // Takes back, as Give does, the field of each row that holds one (row.field).
    template <typename Rows>
    void GiveFieldsOf(const Rows& rows) {
        try {
            free.reserve(free.size() + rows.size());
        } catch (const std::bad_alloc&) {
            for (const auto& row : rows) delete row.field;
            return;
        }
        for (const auto& row : rows) {
            if (row.field == nullptr) continue;
            row.field->ReleaseControl();
            free.push_back(row.field);  // room was reserved
        }
    }
    size_t FreeCount() const { return free.size(); }

  private:
    OutField* MakePlain(const PlainFieldPlan& plan, OutputFieldControl* control, InField* input,
                        ZRFieldContainer* fieldContainer, const Binding& binding, int32_t instance);
    OutField* Make(OutputFieldControl* control, OperatorCollection* collection, InField* input,
                   ZRFieldContainer* fieldContainer, const Binding& binding, int32_t instance);

    std::vector<OutField*> free;
};

class OutputMessage : public Message {
  public:
    explicit OutputMessage(NFormat* messageFormat) : Message(messageFormat) {}
    ~OutputMessage() override = default;

    using Message::GetFieldIndex;
    // The field-tree position of the input the message was built from; -1 when none.
    virtual int GetFieldIndex(int fieldId) {
        (void)fieldId;
        return -1;
    }
    virtual const char* GetClassName() const { return "OutputMessage"; }
    virtual int IsSameAs(OutputMessage*) { return 0; }
    // Writes the message at buffer + offset; the offset after it.
    virtual int Assemble(char* buffer, int offset) = 0;
    // Builds, measures and (flag 8) assembles into a new buffer the caller owns; the length, 0 when
    // nothing was produced. Without any of the flags 2, 4 and 8 it does nothing and answers *length.
    virtual int Generate(MessageInterface* messageInterface, OutMsgGroup* group, ZRFieldContainer* fields,
                         char** buffer, int* length, int enclosingIterator, int controllingIterator,
                         unsigned flags) = 0;
    virtual int GetLength() = 0;
    // 1 flat, 2 compound, 0 literal.
    virtual int GetKind() = 0;
    virtual int HasContent() = 0;
    void SetRepeating() { repeating = 1; }
    int IsRepeating() const { return repeating; }
    void SetOptional() { optional = 1; }
    int IsOptional() const { return optional; }
    virtual int Reserved1(int) { return 0; }
    virtual int Reserved2() { return 0; }
    virtual int Reserved3(int) { return 0; }
    virtual int Build(MessageInterface* messageInterface, OutMsgGroup* group, ZRFieldContainer* fields,
                      int repeatContext, int enclosingIterator, int controllingIterator,
                      ComponentControl* componentControl) = 0;

    const char* GetFormatName() const { return format ? format->GetName() : ""; }
    int GetErrorNumber() const { return errorCode; }

  protected:
    // Starts a kept message over as a new one of the given format.
    void Restart(NFormat* messageFormat) {
        format = messageFormat;
        kind = 0;
        errorCode = 0;
        parsedLength = 0;
        repeating = 0;
        optional = 0;
        length = 0;
        lengthKnown = 0;
    }

    int repeating = 0;
    int optional = 0;
    int length = 0;
    int lengthKnown = 0;
};

class CompoundOutputMessage : public OutputMessage {
  public:
    CompoundOutputMessage(NFormat* messageFormat, int32_t instance)
        : OutputMessage(messageFormat), instanceNumber(instance) {}
    ~CompoundOutputMessage() override;

    int GetFieldIndex(int fieldId) override;
    const char* GetClassName() const override { return "CompoundOutputMessage"; }
    int Assemble(char* buffer, int offset) override;
    int Generate(MessageInterface* messageInterface, OutMsgGroup* group, ZRFieldContainer* fields, char** buffer,
                 int* length, int enclosingIterator, int controllingIterator, unsigned flags) override;
    int GetLength() override;
    int GetKind() override { return 2; }
    int HasContent() override;

    int GetChildCount() const { return children.Count(); }
    OutputMessage* GetChild(int i) const { return children.At(i); }
    int32_t GetInstanceNumber() const { return instanceNumber; }

    // Empties the message for the next build of its format: its flat and literal children are kept
    // (their fields given back when each is built again) for the occurrences of that build, the
    // others deleted.
    void Recycle();
    // Makes the message what a new message of that format and instance is, keeping its children for
    // reuse.
    void Reuse(NFormat* messageFormat, int32_t instance);

  protected:
    // The count of a repeating component: 1 with count, 0 without one, -1 after a bad count (reported
    // only when report is set).
    int RepeatCount(MessageInterface* messageInterface, const ComponentMetadata* m, bool report, int& count);
    // Whether a component's repetitions are counted (a stored count or a count field); RepeatCount
    // answers 0 for the others.
    static bool IsCounted(const ComponentMetadata* m);
    // One component while its occurrences are built.
    struct ComponentStep {
        int index = 0;
        ComponentControl* cc = nullptr;
        OutputFormat* format = nullptr;
        const ComponentMetadata* m = nullptr;  // null counts as flat, not repeating, not optional
        int repeats = 0;
        int effectiveRepeat = 0;
        int childEnclosing = -1;
        int childControlling = -1;
        bool positioned = false;  // a positioning found an instance
        // A repeating alternative collects its occurrences in a sorter; null otherwise.
        std::unique_ptr<class ZRFMessageSorterByVector> NewSorter() const;
    };
    ComponentStep StepOf(int component, int repeatContext) const;
    // The step's occurrence, or null after message 1052 for a kind without a message class.
    OutputMessage* CreateOccurrence(const ComponentStep& step, int32_t instance);
    // Chooses the iterators for a component's occurrences: false when a repeating component has no
    // occurrence at all.
    bool ChooseIterators(MessageInterface* messageInterface, ComponentStep& step, int enclosingIterator,
                         int givenControlling, int& controlling);
    // Creates and builds one occurrence: its build result, with occurrence null after 1052 or when the
    // debugger asked to stop (kOccurrenceStopped).
    static constexpr int kOccurrenceStopped = -100;
    int BuildOccurrence(MessageInterface* messageInterface, OutMsgGroup* group, ZRFieldContainer* fields,
                        const ComponentStep& step, int32_t instance, OutputMessage*& occurrence);
    // False, with the child deleted and the failure reported, when it cannot be kept.
    bool Append(OutputMessage* child);
    // Hands an occurrence to the sorter, or to the children without one; as Append.
    bool Keep(class ZRFMessageSorter* sorter, OutputMessage* occurrence, ComponentControl* cc);
    void DrainSorter(class ZRFMessageSorter* sorter);
    void DeleteChildren() { children.RemoveAll(); }
    // The repeat delimiter after a component's occurrences: a kept one when there is one.
    LiteralOutputMessage* TakeLiteral(NFormat* componentFormat, const char* bytes, int count);

    int32_t instanceNumber;
    NArray<OutputMessage> children{20, true};
    // Children of an earlier build, owned, taken again by CreateOccurrence and TakeLiteral; at most
    // kMaxSpareChildren of each.
    static constexpr int kMaxSpareChildren = 4096;
    std::vector<FlatOutputMessage*> spareFlats;
    std::vector<LiteralOutputMessage*> spareLiterals;
};

class OutputCompoundOrdinal : public CompoundOutputMessage {
  public:
    using CompoundOutputMessage::CompoundOutputMessage;
    const char* GetClassName() const override { return "OutputCompoundOrdinal"; }
    int Build(MessageInterface* messageInterface, OutMsgGroup* group, ZRFieldContainer* fields, int repeatContext,
              int enclosingIterator, int controllingIterator, ComponentControl* componentControl) override;
};

class OutputCompoundAlternative : public CompoundOutputMessage {
  public:
    using CompoundOutputMessage::CompoundOutputMessage;
    const char* GetClassName() const override { return "OutputCompoundAlternative"; }
    int Build(MessageInterface* messageInterface, OutMsgGroup* group, ZRFieldContainer* fields, int repeatContext,
              int enclosingIterator, int controllingIterator, ComponentControl* componentControl) override;
};

class FlatOutputMessage : public OutputMessage {
  public:
    FlatOutputMessage(NFormat* messageFormat, int32_t instance);
    ~FlatOutputMessage() override;

    // A compound output makes and deletes one flat message per occurrence: the thread keeps the
    // blocks (and the field lists) of deleted ones for the next.
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block, size_t size) noexcept;

    int GetFieldIndex(int fieldId) override;
    const char* GetClassName() const override { return "FlatOutputMessage"; }
    int IsSameAs(OutputMessage* other) override;
    int Assemble(char* buffer, int offset) override;
    int Generate(MessageInterface* messageInterface, OutMsgGroup* group, ZRFieldContainer* fields, char** buffer,
                 int* length, int enclosingIterator, int controllingIterator, unsigned flags) override;
    int GetLength() override;
    int GetKind() override { return 1; }
    int HasContent() override { return content; }
    int Build(MessageInterface* messageInterface, OutMsgGroup* group, ZRFieldContainer* fields, int repeatContext,
              int enclosingIterator, int controllingIterator, ComponentControl* componentControl) override;

    InField* ResolveInputField(MessageInterface* messageInterface, int controlling, OutputFieldControl* control);
    OutputFieldControl* ApplyFormatControl(MessageInterface* messageInterface, OutMsgGroup* group,
                                           OutputFieldControl* control);
    OutputFieldControl* ApplyReformatControl(MessageInterface* messageInterface, OutMsgGroup* group,
                                             OutputFieldControl* control, int repeatContext, int enclosing,
                                             int controlling);

    int GetFieldCount() const { return static_cast<int>(fields.size()); }
    // The field i, null out of range (or when memory ran out); a field that was written plainly is
    // built in full first.
    OutField* GetField(int i) const;
    int32_t GetInstanceNumber() const { return instanceNumber; }
    int GetStopPosition() const { return parsedLength; }

    // Gives the fields back to the pool; the message is built again only after Reuse.
    void Clear() { ReleaseFields(); }
    // Makes the message what a new message of that format and instance is, keeping its buffers.
    void Reuse(NFormat* messageFormat, int32_t instance);

    // One output field of the message: a field built the general way, or what a field under a plain
    // plan writes, measured as it was built; the field itself is bound from the row only when a reader
    // asks for it.
    struct Row {
        OutField* field = nullptr;  // null while the row is plain
        const PlainFieldPlan* plan = nullptr;
        OutputFieldControl* control = nullptr;
        InField* input = nullptr;
        int32_t instance = 0;
        PlainPiece piece;
    };

  private:
    void ReleaseFields();
    // What IsSameAs compares of field i.
    struct Identity {
        ZRFieldContainer* container;
        OutputFieldControl* control;
        Repository* repository;
        ZRExitMap* exitMap;
        InField* input;
        bool operator==(const Identity& o) const {
            return container == o.container && control == o.control && repository == o.repository &&
                   exitMap == o.exitMap && input == o.input;
        }
    };
    Identity IdentityOf(size_t i) const;
    // Keeps a field that fits its plain plan: as a row, or as a field taken from the pool under the
    // plan. False after an out-of-memory report.
    bool KeepPlain(const PlainFieldPlan& plan, OutputFieldControl* control, InField* input, bool asRow,
                   ZRFieldContainer* fieldContainer, const OutFieldPool::Binding& binding) {
        // Room was reserved for every field.
        if (!asRow) return KeepPlainField(plan, control, input, fieldContainer, binding);
        Row& row = AddRow(plan, control, input);
        CountRow(row.piece.Measure(plan, control, input));
        return true;
    }
    // KeepPlain for a text input whose text (as InField::PeekAsciiData gives it) the caller read.
    bool KeepPlainText(const PlainFieldPlan& plan, OutputFieldControl* control, InField* input, const char* text,
                       int32_t length, bool asRow, ZRFieldContainer* fieldContainer,
                       const OutFieldPool::Binding& binding) {
        if (!asRow) return KeepPlainField(plan, control, input, fieldContainer, binding);
        Row& row = AddRow(plan, control, input);
        CountRow(row.piece.MeasureText(plan, text, length));
        return true;
    }
    Row& AddRow(const PlainFieldPlan& plan, OutputFieldControl* control, InField* input) {
        Row& row = fields.emplace_back();
        row.plan = &plan;
        row.control = control;
        row.input = input;
        row.instance = instanceNumber;
        return row;
    }
    void CountRow(int total) {
        plainTotal += total;
        if (total < 0) ++loopedFields;
    }
    bool KeepPlainField(const PlainFieldPlan& plan, OutputFieldControl* control, InField* input,
                        ZRFieldContainer* fieldContainer, const OutFieldPool::Binding& binding);

    int32_t instanceNumber;
    // Fields from the pool, given back by the destructor; a reader's field is bound into its row.
    mutable std::vector<Row> fields;
    OutFieldPool* pool = nullptr;
    // What the plain rows are bound to when a reader asks for their fields.
    ZRFieldContainer* rowContainer = nullptr;
    OutFieldPool::Binding rowBinding;
    // The rows GetLength adds one by one (built the general way, or a plain one of a negative length),
    // the rows that hold a field, and the plain rows' total length.
    int loopedFields = 0;
    mutable int boundFields = 0;
    int64_t plainTotal = 0;
    int content = 1;
};

class LiteralOutputMessage : public OutputMessage {
  public:
    LiteralOutputMessage(NFormat* componentFormat, const char* bytes, int count);
    ~LiteralOutputMessage() override;
    // At most this many bytes are kept.
    static constexpr int kMaxBytes = 127;
    // Makes the message what a new one of that format and bytes is.
    void Reuse(NFormat* componentFormat, const char* source, int count);

    const char* GetClassName() const override { return "LiteralOutputMessage"; }
    int Assemble(char* buffer, int offset) override;
    int Generate(MessageInterface* messageInterface, OutMsgGroup* group, ZRFieldContainer* fields, char** buffer,
                 int* length, int enclosingIterator, int controllingIterator, unsigned flags) override;
    int GetLength() override { return byteCount; }
    int GetKind() override { return 0; }
    int HasContent() override { return 1; }
    int Build(MessageInterface*, OutMsgGroup*, ZRFieldContainer*, int, int, int, ComponentControl*) override {
        return 0;
    }

  private:
    int byteCount = 0;
    char bytes[kMaxBytes] = {};
};
