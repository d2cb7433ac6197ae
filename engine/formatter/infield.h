#pragma once
// One input field cut out of a raw input message by its InputFieldControl: tag, length and data
// parts by field type and terminations, validated by data type. The field points into the
// message's bytes, which must outlive it; it never reads outside [beginning, end).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fmtctrl.h"
#include "parsedmsg.h"
#include "utik21/i18n.h"

namespace QORV {
namespace XDO {
class ZRDOData;
class ZRDODataNode;
}  // namespace XDO
}  // namespace QORV
class AFmtrTree;
class MessageInterface;

class alignas(64) InField {
  public:
    InField(InputFieldControl* control, const QORV::UTIK::I18NEncodingContext* encoding,
            const QORV::UTIK::I18NLocaleContext* locale);
    // A field built from a node of a parsed tree: its own name, FLD_ID (looked up by name), data type
    // and tag, no control. A data-object node's value is copied; a client tree's string and binary
    // values are used in place, so the tree must outlive the field.
    InField(const QORV::XDO::ZRDODataNode* node, MessageInterface* messageInterface);
    InField(AFmtrTree* tree, void* node, MessageInterface* messageInterface);
    ~InField();
    // Makes a kept field a fresh one for the control; its buffers stay for reuse.
    void Reuse(InputFieldControl* control, const QORV::UTIK::I18NEncodingContext* encoding,
               const QORV::UTIK::I18NLocaleContext* locale);
    InField(const InField&) = delete;
    InField& operator=(const InField&) = delete;

    // Cuts the field at cursor within [beginning, end). 1 on success with the cursor after
    // everything the field consumed; 0 on failure, the cursor after what the failed cut committed
    // (a tag and length part, a literal), never past end.
    int Extract(const char* beginning, const char*& cursor, const char* end,
                const QORV::UTIK::I18NEncodingContext* encoding, const QORV::UTIK::I18NLocaleContext* locale);

    // Extract for the common shapes, inline in the parse loop, for a parse while no parse debugger
    // is started (the caller asks): 1 or 0 as Extract answers, with the same state and cursor (0: the
    // data type refused the value); -1, with field and cursor untouched, when Extract must cut.
    int ExtractPlanned(const char* beginning, const char*& cursor, const char* end,
                       const QORV::UTIK::I18NEncodingContext* encodingIn,
                       const QORV::UTIK::I18NLocaleContext* localeIn);

    // Extract for the common shapes as ExtractPlanned answers, for a caller that has made sure
    // beginning <= cursor <= end, that locale is set and that no parse debugger is started.
    inline int CutAsPlanned(const char* beginning, const char*& cursor, const char* end,
                            const QORV::UTIK::I18NEncodingContext* encodingIn,
                            const QORV::UTIK::I18NLocaleContext* localeIn);

    // A planned cut that asks nothing of the field but where it stands: no tag, not optional, a data
    // type that takes every value, and data that is fixed, the rest, or ends at a one-byte delimiter.
    struct PlainCut {
        enum Kind : uint8_t { FIXED = 1, REST, DELIMITED };
        int32_t length = 0;  // of fixed data
        Kind kind = FIXED;
        char delimiter = 0;
    };
    // The field's plain cut as its plan for encodingIn holds it; false when its cut is not plain (or
    // not planned for that encoding yet).
    bool GetPlainCut(const QORV::UTIK::I18NEncodingContext* encodingIn, PlainCut& cut) const;
    // Whether the field's plan is the one resolved for encodingIn (a plan stays while its control and
    // encoding do).
    bool PlannedFor(const QORV::UTIK::I18NEncodingContext* encodingIn) const { return plan.encoding == encodingIn; }
    // What CutAsPlanned leaves of a plain cut of the data [at, at + length) whose cursor goes on at
    // next, for a field PlannedFor the parse's encoding; the field is out of any tree.
    inline void TakePlainCut(const char* beginning, const char* at, int32_t length, const char* next,
                             const QORV::UTIK::I18NLocaleContext* localeIn) {
        FreeText();
        ok = 1;
        errorCode = 0;
        tag = nullptr;
        tagLength = 0;
        data = at;
        dataLength = length;
        localeContext = localeIn;
        start = at;
        consumed = static_cast<int32_t>(next - at);
        offset = static_cast<int32_t>(at - beginning);
        treeIndex = -1;
    }

    // The data as NUL-terminated ASCII text (made once); null when it does not convert.
    const char* GetAsciiData() {
        if ((made & TEXT_MADE) == 0) MakeText();
        return Text();
    }
    int32_t GetDataLength() {
        if ((made & TEXT_MADE) == 0) MakeText();
        return textLength;
    }
    // The text as GetAsciiData gives it, with its length, without making it where it would be a copy
    // of the data (a text type): a reader of the bytes alone need not copy them.
    const char* PeekText(int32_t& length) {
        if ((made & TEXT_MADE) == 0 && plan.text == CutPlan::COPIED && data != nullptr && dataLength >= 0) {
            length = dataLength;
            return data;
        }
        const char* text = GetAsciiData();
        length = textLength;
        return text;
    }
    const char* GetAsciiTag();
    int32_t GetAsciiTagLength();
    void RefreshAsciiTag();
    // The typed value of the field (made once); null when there is none.
    const QORV::XDO::ZRDOData* GetDataObject();
    // Forgets the data; the ok flag.
    int ClearData();
    // Makes the ASCII text of the data once; 1 when there is one.
    int ConvertToText();

    // The definition index of a field a flat message keeps as its own, -1 for any other.
    void SetOwnSlot(int32_t slot) { ownSlot = slot; }
    int32_t GetOwnSlot() const { return ownSlot; }
    void SetTreeIndex(int32_t index) { treeIndex = index; }
    int32_t GetTreeIndex() const { return treeIndex; }
    // Writes the field on the standard error stream: a header line, its name and its text.
    void Dump(int indent, const char* label, int number);

    // The client's handle of this field (a view of it), kept with the field.
    ParsedField* GetHandle() { return &handle; }

    InputFieldControl* GetControl() const { return control; }
    // The encoding the field's bytes are in.
    const QORV::UTIK::I18NEncodingContext* GetEncodingContext() const { return encodingContext; }
    int32_t IsOk() const { return ok; }
    int32_t GetErrorCode() const { return errorCode; }
    const char* GetData() const { return data; }
    int32_t GetRawDataLength() const { return dataLength; }
    const char* GetTag() const { return tag; }
    int32_t GetTagLength() const { return tagLength; }
    const char* GetStart() const { return start; }
    int32_t GetConsumed() const { return consumed; }
    int32_t GetOffset() const { return offset; }
    // The definition's field name ("" without a definition).
    const char* GetFieldName() const {
        const InputFieldControlMetadata* record = control != nullptr ? control->GetMetadata() : nullptr;
        return record != nullptr ? record->fieldName : (ownName != nullptr ? ownName : "");
    }
    // The definition's field id (-1 without a definition). A loaded control's record never changes,
    // so the id is kept once seen: the field tree asks for it on every parse.
    int32_t GetFieldId() const {
        if (idKnown) return knownFieldId;
        const InputFieldControlMetadata* record = control != nullptr ? control->GetMetadata() : nullptr;
        if (record == nullptr) return ownFieldId;
        knownFieldId = record->fieldId;
        idKnown = true;
        return knownFieldId;
    }
    // The definition's data type, or the field's own for a field built from a tree.
    int32_t GetDataTypeId() const {
        const InputFieldControlMetadata* record = control != nullptr ? control->GetMetadata() : nullptr;
        return record != nullptr ? record->dataTypeId : ownDataType;
    }

  private:
    // What a cut of this field's control asks on every parse, resolved once per encoding: the
    // common shapes (a plain or literal-tagged field whose data is fixed, the rest, or ends at a
    // one-byte delimiter, counted in bytes) are cut by CutPlanned, everything else by the general
    // code. A planned cut that does not fit the bytes leaves the field as it found it, and the
    // general code then cuts (and reports) as always.
    // The literal tag itself is kept apart (planTag, planTagWord), off the cache line a read of the
    // text touches.
    struct CutPlan {
        enum Data : uint8_t { GENERAL = 0, FIXED, REST, DELIMITED };
        const QORV::UTIK::I18NEncodingContext* encoding = nullptr;  // resolved for; null: not yet
        int32_t length = 0;
        int32_t tagLength = 0;  // of a literal tag that comes first
        Data data = GENERAL;
        bool anyValue = false;  // the data type accepts every value
        char delimiter = 0;
        // Cut by ExtractPlanned: a planned cut of a field that is not optional.
        bool whole = false;
        // The text of the data: made by a copy (or a translation) without the converter. Depends on
        // the control only, so it holds (and is kept) while the control stays.
        // WRITTEN: a binary, packed, zoned or endian value written by its data type object (writer),
        // found with the plan.
        enum Text : uint8_t { CONVERTED = 0, COPIED, FROM_EBCDIC, WRITTEN };
        Text text = CONVERTED;
        ZRFDataType* writer = nullptr;
    };
    // What has been made of the field since its last cut, flags a cut clears with one store. Not a
    // byte: a store through a character type may alias anything, and the parse loop would read
    // everything again after each cut.
    enum Made : uint16_t {
        TEXT_MADE = 1,      // the text was asked for: Text() and textLength hold
        TEXT_OK = 2,        // ... and there is one (textBuffer)
        TAG_TEXT_MADE = 4,  // tagText and tagTextLength hold
        HAS_OBJECT = 8,     // dataObject is set
    };
    char* Text() const { return (made & TEXT_OK) != 0 ? textBuffer : nullptr; }
    // Where a planned cut from at puts the data and the cursor after it.
    struct PlannedCut {
        const char* data;
        int32_t length;
        const char* next;
    };
    void ResolvePlan(const QORV::UTIK::I18NEncodingContext* context);
    // A value the data type refused: 1005 reported and kept, the field not ok.
    void RefuseValue();
    // The cut part of the plan: its data shape and literal tag.
    void PlanCut(const QORV::UTIK::I18NEncodingContext* context);
    inline bool CutByPlan(const char* at, const char* end, PlannedCut& cut) const;
    bool CutPlanned(const char*& cursor, const char* end);

    // The common cut of a part: its length in bytes, or a negative error code (stored and
    // reported). afterPart gets the terminator bytes that follow the part.
    int32_t ExtractByTermination(const char* position, int32_t length, int32_t units, int32_t dataType,
                                 int32_t termination, const char* delimiter, int32_t delimiterLength,
                                 int32_t delimiterDataType, const char* end, int32_t& afterPart);
    int32_t ExtractData(const char*& cursor, const char* end);
    void ExtractDataByLength(const char*& cursor, const char* end);
    int32_t ExtractLength(const char*& cursor, const char* end);
    int ExtractTag(const char*& cursor, const char* end);
    int32_t ExtractTagByTermination(const char*& cursor, const char* end);
    bool ConsumeTagTerminator(const char*& position, const char* end);
    int ExtractDataByRegex(const char*& cursor, const char* end);
    int ExtractLiteralField(const char*& cursor, const char* end);

    // The byte count of `count` units from position; -1 when it passes the end.
    int32_t FixedCount(const char* position, const char* end, int32_t count, bool byCharacters,
                       bool& charactersRanOut) const;
    // Finds the delimiter from position; its offset or -1.
    int32_t FindDelimiter(const char* position, const char* end, const char* delimiter,
                          int32_t delimiterLength, int32_t delimiterDataType, bool byCharacters) const;
    bool CountsCharacters(int32_t units, int32_t dataType) const;
    void ReportMessage(int32_t code, const char* escapedOrNull, const char* bytes, int32_t length);
    void ResetExtraction();
    // The texts and the typed value are forgotten; their buffers stay.
    void FreeText() {
        if ((made & HAS_OBJECT) != 0) DropDataObject();
        made = 0;
    }
    void DropDataObject();
    // ConvertToText of a text not made yet.
    int MakeText();
    // MakeText past its fast case.
    [[gnu::noinline]] int ConvertOtherToText();
    // Copies length bytes into the reused text buffer, NUL-terminated; false without memory.
    bool StoreText(const char* bytes, size_t length);
    // The same for the tag's text buffer.
    bool StoreTagText(const char* bytes, size_t length);
    void UseEncoding(const QORV::UTIK::I18NEncodingContext* context);
    // The rest of the tree-node constructors: the tag, the FLD_ID and the text.
    void FinishTreeField(MessageInterface* messageInterface, const char* tagText, int32_t tagTextLength);

    // The first cache line holds what a read of a planned field's text touches (and most of what a
    // cut reads and writes); the second the rest a planned cut writes, and what the field tree asks
    // on every parse. Everything else comes after.
    CutPlan plan;
    const char* data = nullptr;
    int32_t dataLength = 0;
    int32_t textLength = 0;
    char* textBuffer = nullptr;
    size_t textCapacity = 0;
    uint16_t made = 0;

    union {
        uint64_t planTagWord = 0;  // the plan's literal tag of up to 8 bytes, as in memory (the rest 0)
        const char* planTag;       // a longer one
    };
    const char* PlanTagBytes() const {
        return plan.tagLength <= 8 ? reinterpret_cast<const char*>(&planTagWord) : planTag;
    }
    const char* tag = nullptr;
    const char* start = nullptr;
    const QORV::UTIK::I18NLocaleContext* localeContext = nullptr;
    int32_t ok = 1;
    int32_t errorCode = 0;
    int32_t tagLength = 0;
    int32_t consumed = 0;
    int32_t offset = 0;
    int32_t treeIndex = -1;
    // The control's field id, once asked; forgotten when the field takes another control.
    mutable int32_t knownFieldId = -1;
    mutable bool idKnown = false;

    // While a plan is resolved this is the encoding it was resolved for.
    alignas(64) const QORV::UTIK::I18NEncodingContext* encodingContext = nullptr;
    InputFieldControl* control;
    QORV::XDO::ZRDOData* dataObject = nullptr;
    char* tagText = nullptr;  // tagBuffer once made, null when there is no tag text
    int32_t tagTextLength = 0;
    int32_t ownSlot = -1;
    char* tagBuffer = nullptr;
    size_t tagCapacity = 0;
    QORV::UTIK::I18NEncoding encoding;
    ParsedFieldInterface view{this};
    ParsedField handle{&view};  // its view is the member above, never deleted through it
    // Only for a field built from a tree (owned).
    char* ownName = nullptr;
    char* ownValue = nullptr;
    char* ownTag = nullptr;
    int32_t ownFieldId = -1;
    int32_t ownDataType = 1;
    int32_t ownDateTime = 0;
};

#if defined(__SSE2__)
// FindByte with c already in every byte of wanted, for a caller that looks for the same byte often.
inline const char* FindByte(const char* from, size_t n, char c, __m128i wanted) {
    for (; n >= 16; from += 16, n -= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
        if (hits != 0) return from + std::countr_zero(hits);
    }
    return n > 0 ? static_cast<const char*>(std::memchr(from, c, n)) : nullptr;
}
#endif

// The first byte c in [from, from + n), or null. Delimited fields are mostly short: 16 bytes are
// searched at a time while there are 16, the rest by memchr, whose call costs more than the search.
inline const char* FindByte(const char* from, size_t n, char c) {
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    for (; n >= 16; from += 16, n -= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
        if (hits != 0) return from + std::countr_zero(hits);
    }
#endif
    return n > 0 ? static_cast<const char*>(std::memchr(from, c, n)) : nullptr;
}

inline bool InField::CutByPlan(const char* at, const char* end, PlannedCut& cut) const {
    if (plan.tagLength > 0) {
        const ptrdiff_t available = end - at;
        if (available < plan.tagLength) return false;
        if (plan.tagLength <= 8 && available >= 8) {
            // A short tag against as many bytes of the data in one load, the bytes past it shifted out.
            uint64_t bytes;
            std::memcpy(&bytes, at, sizeof bytes);
            const uint64_t differing = bytes ^ planTagWord;
            const int past = 64 - 8 * plan.tagLength;
            if ((std::endian::native == std::endian::little ? differing << past : differing >> past) != 0)
                return false;
        } else {
            // Compared inline, no library call: tags are short and most tries fail on the first byte.
            const char* tagBytes = PlanTagBytes();
            for (int32_t i = 0; i < plan.tagLength; ++i)
                if (at[i] != tagBytes[i]) return false;
        }
        at += plan.tagLength;
    }
    const ptrdiff_t left = end - at;
    if (plan.data == CutPlan::FIXED) {
        if (plan.length > left) return false;
        cut = {at, plan.length, at + plan.length};
        return true;
    }
    const int32_t remaining = left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
    switch (plan.data) {
        case CutPlan::REST:
            cut = {at, remaining, at + remaining};
            return true;
        case CutPlan::DELIMITED: {
            const char* hit = FindByte(at, remaining > 0 ? static_cast<size_t>(remaining) : 0, plan.delimiter);
            if (hit == nullptr) return false;
            const auto length = static_cast<int32_t>(hit - at);
            cut = {at, length, at + length + 1};
            return true;
        }
        default:
            return false;
    }
}

inline int InField::ExtractPlanned(const char* beginning, const char*& cursor, const char* end,
                                   const QORV::UTIK::I18NEncodingContext* encodingIn,
                                   const QORV::UTIK::I18NLocaleContext* localeIn) {
    if (localeIn == nullptr || beginning == nullptr || cursor < beginning || end < cursor) return -1;
    return CutAsPlanned(beginning, cursor, end, encodingIn, localeIn);
}

inline int InField::CutAsPlanned(const char* beginning, const char*& cursor, const char* end,
                                 const QORV::UTIK::I18NEncodingContext* encodingIn,
                                 const QORV::UTIK::I18NLocaleContext* localeIn) {
    if (!plan.whole || plan.encoding != encodingIn) return -1;
    PlannedCut cut;
    if (!CutByPlan(cursor, end, cut)) return -1;
    // What the general cut leaves. The encoding context is the plan's already.
    FreeText();
    ok = 1;
    errorCode = 0;
    tag = plan.tagLength > 0 ? cursor : nullptr;
    tagLength = plan.tagLength;
    data = cut.data;
    dataLength = cut.length;
    localeContext = localeIn;
    if (!plan.anyValue && !control->ValidateValue(data, dataLength)) {
        RefuseValue();
        start = nullptr;
        consumed = 0;
        offset = 0;
        cursor = cut.next;
        return 0;
    }
    start = cursor;
    consumed = static_cast<int32_t>(cut.next - cursor);
    offset = static_cast<int32_t>(cut.data - beginning);
    cursor = cut.next;
    return 1;
}
