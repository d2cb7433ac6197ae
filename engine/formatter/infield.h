#pragma once
// One input field cut out of a raw input message by its InputFieldControl: tag, length and data
// parts by field type and terminations, validated by data type. The field points into the
// message's bytes, which must outlive it; it never reads outside [beginning, end).
#include <cstddef>
#include <cstdint>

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

class InField {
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

    // The data as NUL-terminated ASCII text (made once); null when it does not convert.
    const char* GetAsciiData() {
        if (!textMade) ConvertToText();
        return text;
    }
    int32_t GetDataLength() {
        if (!textMade) ConvertToText();
        return textLength;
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
    // The definition's field id (-1 without a definition).
    int32_t GetFieldId() const {
        const InputFieldControlMetadata* record = control != nullptr ? control->GetMetadata() : nullptr;
        return record != nullptr ? record->fieldId : ownFieldId;
    }
    // The definition's data type, or the field's own for a field built from a tree.
    int32_t GetDataTypeId() const {
        const InputFieldControlMetadata* record = control != nullptr ? control->GetMetadata() : nullptr;
        return record != nullptr ? record->dataTypeId : ownDataType;
    }

  private:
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
    // ConvertToText past its fast case.
    [[gnu::noinline]] int ConvertOtherToText();
    void FreeText();
    // Copies length bytes into the reused text buffer, NUL-terminated; false without memory.
    bool StoreText(const char* bytes, size_t length);
    // The same for the tag's text buffer.
    bool StoreTagText(const char* bytes, size_t length);
    void UseEncoding(const QORV::UTIK::I18NEncodingContext* context);
    // The rest of the tree-node constructors: the tag, the FLD_ID and the text.
    void FinishTreeField(MessageInterface* messageInterface, const char* tagText, int32_t tagTextLength);

    InputFieldControl* control;
    QORV::XDO::ZRDOData* dataObject = nullptr;
    int32_t ok = 1;
    int32_t errorCode = 0;
    const char* tag = nullptr;
    int32_t tagLength = 0;
    const char* data = nullptr;
    int32_t dataLength = 0;
    char* text = nullptr;  // textBuffer once made, null when there is no text
    int32_t textLength = 0;
    char* textBuffer = nullptr;
    size_t textCapacity = 0;
    bool textMade = false;
    char* tagText = nullptr;  // tagBuffer once made, null when there is no tag text
    int32_t tagTextLength = 0;
    char* tagBuffer = nullptr;
    size_t tagCapacity = 0;
    bool tagTextMade = false;
    const char* start = nullptr;
    int32_t consumed = 0;
    int32_t offset = 0;
    int32_t treeIndex = -1;
    QORV::UTIK::I18NEncoding encoding;
    ParsedFieldInterface view{this};
    ParsedField handle{&view};  // its view is the member above, never deleted through it
    const QORV::UTIK::I18NEncodingContext* encodingContext = nullptr;
    const QORV::UTIK::I18NLocaleContext* localeContext = nullptr;
    // Only for a field built from a tree (owned).
    char* ownName = nullptr;
    char* ownValue = nullptr;
    char* ownTag = nullptr;
    int32_t ownFieldId = -1;
    int32_t ownDataType = 1;
    int32_t ownDateTime = 0;
};
