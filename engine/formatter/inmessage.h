#pragma once
// Parsed input messages: a flat part is a list of input fields, a compound part a list of child
// messages, one per component occurrence. Each owns its children and fields.
#include <cstdint>
#include <vector>

#include "fmtcontainer.h"
#include "infield.h"
#include "informat.h"
#include "parsepool.h"
#include "utik21/i18n.h"
#include "zrcommon/narray.h"

class ZRFieldIter;
class ZRParseDebugObj;

using InEncoding = QORV::UTIK::I18NEncodingContext;
using InLocale = QORV::UTIK::I18NLocaleContext;

// Counts taken from message data above this (or above the bytes that remain) are refused.
inline constexpr int32_t ZR_MAX_DATA_COUNT = 1000000;

class InputMessage : public Message {
  public:
    explicit InputMessage(NFormat* format);
    ~InputMessage() override;

    // 1 parsed (cursor after the message), 0 failed (cursor unchanged).
    virtual int Parse(const char* beginning, const char*& cursor, const char* end, const InEncoding* encoding,
                      const InLocale* locale) = 0;
    // Adds a node for this message, its children or fields inside it, and moves back up.
    virtual void AddToFieldTree(ZRFieldIter& iterator) = 0;
    virtual int GetFirstFieldId() = 0;
    virtual int32_t GetBodyLength(const char* position, const char* end, int32_t& terminatorLength);
    // 1 flat, 2 compound.
    virtual int GetKind() = 0;
    virtual InField* FindFieldById(int32_t fieldId) = 0;
    // Mode 0: an empty part for every part; mode 1: for every optional part not found.
    virtual int CreateChildren(int mode, const InEncoding* encoding, const InLocale* locale) = 0;
    virtual int GetSpecialFieldIndex() { return -1; }
    void SetRepeating(int value) { repeating = value; }
    int IsRepeating() const { return repeating; }
    void SetOptional(int value) { optional = value; }
    int IsOptional() const { return optional; }
    virtual void Dump(int indent, const char* label, int number);
    int IsFullyPresent() const { return fullyPresent; }
    int IsComplete() const { return complete; }
    virtual int SetParsed() {
        keepGoing = 1;
        return 1;
    }
    void SetParent(InputMessage* message) { parent = message; }
    InputMessage* GetParent() const { return parent; }
    // Whether a flat terminator (0..5) stands at position; its bytes in consumed.
    virtual bool MatchTerminator(const char* position, const char* end, int32_t termination,
                                 const char* delimiter, int32_t delimiterLength, int32_t& consumed);
    // The same for a repeat terminator (0 none, 1 literal, 2 white space).
    virtual bool MatchRepeatTerminator(const char* position, const char* end, int32_t termination,
                                       const char* delimiter, int32_t delimiterLength, int32_t& consumed);

    // Gives back (or frees) what the message holds and forgets its parse, for reuse by its pool.
    virtual void Empty();
    ParsePool* GetPool() const { return pool; }
    void SetPool(ParsePool* owner) { pool = owner; }

    int32_t GetErrorCode() const { return errorCode; }
    int32_t GetParsedLength() const { return parsedLength; }
    // The first byte of the parsed message (null before a successful parse).
    const char* GetStart() const { return start; }
    // A message built from a tree has no format: its name is the tree node's.
    const char* GetFormatName() const { return format ? format->GetName() : (treeName ? treeName : ""); }

  protected:
    void Fail();
    void Report(int32_t number, const char* text1, const char* text2);

    int32_t repeating = 0;
    int32_t optional = 0;
    int32_t fullyPresent = 0;
    int32_t complete = 0;
    int32_t keepGoing = 0;
    InputMessage* parent = nullptr;
    const char* start = nullptr;
    ParsePool* pool = nullptr;  // where fields and children come from and go back to; null: the heap
    const char* treeName = nullptr;  // held by the tree-built message that sets it
};

class FlatInputMessage : public InputMessage {
  public:
    explicit FlatInputMessage(FlatInputFormat* format);
    ~FlatInputMessage() override;

    int Parse(const char* beginning, const char*& cursor, const char* end, const InEncoding* encoding,
              const InLocale* locale) override;
    void AddToFieldTree(ZRFieldIter& iterator) override;
    int GetFirstFieldId() override;
    int32_t GetBodyLength(const char* position, const char* end, int32_t& terminatorLength) final;
    int GetKind() override { return 1; }
    InField* FindFieldById(int32_t fieldId) override;
    int CreateChildren(int mode, const InEncoding* encoding, const InLocale* locale) override;
    void Empty() override;
    // On standard error: a header, the format name, then each field one level deeper.
    void Dump(int indent, const char* label, int number) override;

    int32_t GetFieldCount() const { return fields.Count(); }
    InField* GetField(int32_t i) const { return fields.At(i); }
    // Whether a fresh parse in this encoding starts with the plain cuts, asking no field for its plan.
    bool CutsPlainlyFor(const InEncoding* encoding) const { return encoding != nullptr && plainEncoding == encoding; }

  protected:
    virtual bool Ordered() const = 0;
    // GetBodyLength of a message ended by a terminator (termination 1, 3, 4 or 5), past the
    // common ones that need no search.
    [[gnu::noinline]] int32_t FindBodyEnd(const char* position, const char* end, int32_t term,
                                          int32_t& terminatorLength);
    struct SlotState;
    // What one parse's loops hold fixed.
    struct ParseRun {
        const char* beginning;
        const char* bodyEnd;
        const InEncoding* encoding;
        const InLocale* locale;
        SlotState* slots;
        InField* const* own;
        uint32_t now;  // the generation
        bool planned;  // planned cuts may be tried
        // Nothing found or taken yet since the message was emptied: no slot holds a mark of this
        // generation (a taken field is in the list until it is given back, which clears its mark),
        // and a pass marks only the slots it has passed.
        bool fresh;
    };
    bool TryField(int32_t index, const char*& position, const ParseRun& run, int32_t& fieldError, int32_t& found);
    // Cuts fields by their plans from index i on; the index it stopped at (failed: that field
    // failed, with fieldError, as TryField fails it). Fresh: no slot to look at for marks.
    template <bool fresh>
    [[gnu::noinline]] int32_t CutPlannedRun(int32_t i, const char*& position, const ParseRun& run, int32_t& found,
                                            bool& failed, int32_t& fieldError);
    // Cuts the fields of a fresh ordered parse from the first on by the plain cuts resolved for the
    // parse's encoding, each as CutPlannedRun cuts it, without asking each field for its plan; stops
    // (at the index it returns) at the first field whose plan has gone or whose cut does not fit, left
    // to the general loops. failed and fieldError as CutPlannedRun sets them.
    template <bool oneDelimiter>
    [[gnu::noinline]] int32_t CutPlainRun(const char*& position, const ParseRun& run, int32_t& found, bool& failed,
                                          int32_t& fieldError);
    // After a parse whose fields were all cut by plan: resolves the plain cuts for its encoding when
    // every field has one. Tried once per encoding.
    void ResolvePlainCuts(const InEncoding* encoding);
    bool IsOptionalField(int32_t index) const;
    bool Append(InField* field) { return fields.Append(field) || AppendFailed(field); }
    // Reports a field that could not be stored and gives it back; false.
    bool AppendFailed(InField* field);
    // A fresh field for definition index: the message's own field of that index when it is not in
    // use, else one from the pool or the heap. A field for a parse attempt (forExtract) is left for
    // Extract to reset.
    InField* NewField(int32_t index, const InEncoding* encoding, const InLocale* locale,
                      bool forExtract = false);
    // Gives a field back: the message's own is only marked free, any other goes to the pool or heap.
    void DropField(InField* field);

    // Per definition index: found in this parse, own field in use. Each holds the generation it was
    // set in, so emptying the message clears them all by moving to the next generation.
    struct SlotState {
        uint32_t found = 0;
        uint32_t inUse = 0;
    };
    bool Found(int32_t index) const { return slots[static_cast<size_t>(index)].found == generation; }

    FlatInputFormat* flatFormat;
    int32_t fieldDefinitions;
    // The format's termination, read once: most messages end where the data ends (0), with no search.
    int32_t termination;
    std::vector<SlotState> slots;
    uint32_t generation = 1;
    // Definition indexes found since the message was emptied.
    int32_t foundCount = 0;
    // Fields in the list that are not own fields (from the pool or the heap).
    int32_t borrowed = 0;
    // One field per definition index, kept with the message across parses (field i always has
    // control i: a format's controls are made once, when it loads), so a reused message parses
    // without taking fields from the pool.
    std::vector<InField*> ownFields;
    // Per definition index, the own field and its plain cut, for plainEncoding (null: none); the last
    // encoding they were tried for.
    struct PlainStep {
        InField* field;
        InField::PlainCut cut;
    };
    std::vector<PlainStep> plainSteps;
    const InEncoding* plainEncoding = nullptr;
    const InEncoding* plainTried = nullptr;
    // Every delimited plain cut ends at this one byte.
    bool plainOneDelimiter = false;
    char plainDelimiter = 0;
    NArray<InField> fields{20, false};  // the own fields and others, given back to the pool or deleted
};

class OrderedFieldMessage : public FlatInputMessage {
  public:
    using FlatInputMessage::FlatInputMessage;
    int GetSpecialFieldIndex() override;

  protected:
    bool Ordered() const override { return true; }
};

class UnorderedFieldMessage : public FlatInputMessage {
  public:
    using FlatInputMessage::FlatInputMessage;

  protected:
    bool Ordered() const override { return false; }
};

// The positions of tags in the data (the end of the data last) for a tagged parse.
using TagPositionArray = std::vector<const char*>;

class CompoundInputMessage : public InputMessage {
  public:
    explicit CompoundInputMessage(CompoundInputFormat* format);
    ~CompoundInputMessage() override;

    // The message for a part: flat by decomposition (1, 2), compound by kind (1..5); null (1052)
    // for anything else. With a pool the message comes from it (when one of that format is kept) and
    // goes back to it.
    static InputMessage* CreateMessage(NFormat* format, int32_t repeatInd, int32_t optionalInd,
                                       ParsePool* pool = nullptr);

    int Parse(const char* beginning, const char*& cursor, const char* end, const InEncoding* encoding,
              const InLocale* locale) override;
    // The compound parse with the tag positions of an enclosing tagged message.
    int ParseTagged(const char* beginning, const char*& cursor, const char* end, const InEncoding* encoding,
                    const InLocale* locale, const TagPositionArray* tags, size_t& tagIndex);
    void AddToFieldTree(ZRFieldIter& iterator) override;
    int GetFirstFieldId() override;
    int GetKind() override { return 2; }
    InField* FindFieldById(int32_t fieldId) override;
    int CreateChildren(int mode, const InEncoding* encoding, const InLocale* locale) override;
    void Empty() override;
    // On standard error: a header, the format name, then each child one level deeper.
    void Dump(int indent, const char* label, int number) override;

    int32_t GetChildCount() const { return children.Count(); }
    InputMessage* GetChild(int32_t i) const { return children.At(i); }
    // 0 and the count (-1: unbounded), or -1 (reported) when it cannot be had. A count read from
    // the message must be a plain number no larger than the remaining bytes (and 1,000,000).
    int ResolveRepeatCount(int32_t component, int32_t& count, int64_t remaining);

  protected:
    int ParseComponents(const char* beginning, const char*& cursor, const char* end,
                        const InEncoding* encoding, const InLocale* locale, const TagPositionArray* tags,
                        size_t& tagIndex);
    bool AddEmptyChild(int32_t component, const InEncoding* encoding, const InLocale* locale);

    CompoundInputFormat* compoundFormat;
    int32_t componentCount;
    NArray<InputMessage> children{20, false};  // owned: given back to the pool or deleted

  private:
    // What one parse has found of each component, kept with the message so that a reused message
    // parses without allocating.
    struct ComponentTally {
        std::vector<int32_t> occurrences;
        std::vector<int32_t> resolved;  // the repeat count once resolved (-1: unbounded)
        std::vector<char> isResolved;
        std::vector<InputMessage*> pending;  // a random message's child kept for another try
    };

    // A child of the component's format: this message's next kept child when it is of that format,
    // else a pooled or new one (null, reported, without memory).
    InputMessage* NewChild(NFormat* format, const ComponentMetadata& meta);
    // Empties a child and keeps it for this message's next parse when there is room; else it goes
    // back to its pool.
    void KeepChild(InputMessage* child);
    // Appends a child (false without memory, the child then left to the caller).
    bool AppendChild(InputMessage* child);
    // Grows the room for kept children to the number of children (nothing without memory).
    void MakeRoomToKeep();
    void StartTally(int32_t n);
    void DiscardPending();
    // The next component to try, -1 when there is none: the next in order, or for a random message
    // the first from next on that is not found yet, has a count left or a pending child.
    int32_t ChooseComponent(int32_t& next, int32_t n, bool random) const;
    // Whether the repeat of component c ends at position: its terminator (then consumed) or its
    // count reached. failed (reported) when the terminator cannot fit in what is left.
    bool AtRepeatEnd(int32_t c, const ComponentMetadata& meta, const char*& position, const char* end,
                     bool& failed);
    // Parses one occurrence at `at`; inside an enclosing tagged message a flat child stops at the next tag.
    int ParseOccurrence(InputMessage* child, const char* beginning, const char*& at, const char* end,
                        const InEncoding* encoding, const InLocale* locale, const TagPositionArray* tags,
                        size_t& tagIndex);
    // Keeps a complete child as the next occurrence (true); a random message keeps any other child
    // for another try; otherwise it goes, a required component's error kept. flatFields: the field
    // definitions of a flat child's format, -1 for a compound child.
    bool FileOutcome(int32_t c, InputMessage* child, int ok, bool random, const InEncoding* encoding,
                     const InLocale* locale, int32_t flatFields, int32_t& componentsFound);
    // The occurrences of component c from position until its repeat ends; false when the parse fails.
    bool ParseComponent(int32_t c, bool random, const char* beginning, const char*& position, const char* end,
                        const InEncoding* encoding, const InLocale* locale, const TagPositionArray* tags,
                        size_t& tagIndex, int32_t& componentsFound);
    // Counted occurrences and optional components not found get empty children; a missing required
    // component leaves the message incomplete (1008).
    void CompleteWithPlaceholders(int32_t n, bool random, const InEncoding* encoding, const InLocale* locale);
    // The debug records of one occurrence of component c: its header before the parse, "Parse
    // failed." after a failed one. False, with error code 1072, when the debug stream is unusable.
    bool DumpComponentStart(ZRParseDebugObj* debug, int32_t c, InputMessage* child);
    bool DumpComponentEnd(ZRParseDebugObj* debug, int ok);

    ComponentTally tally;
    // Children of an earlier parse, emptied and kept for the next one, the first child last: a
    // repeated component takes them back in order without a trip through the pool.
    std::vector<InputMessage*> keptChildren;
};

class InputCompoundOrdinal : public CompoundInputMessage {
  public:
    using CompoundInputMessage::CompoundInputMessage;
};

class InputCompoundTagged : public CompoundInputMessage {
  public:
    using CompoundInputMessage::CompoundInputMessage;
    int Parse(const char* beginning, const char*& cursor, const char* end, const InEncoding* encoding,
              const InLocale* locale) override;
};

class InputCompoundAlternative : public CompoundInputMessage {
  public:
    using CompoundInputMessage::CompoundInputMessage;
};
