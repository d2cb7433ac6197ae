#pragma once
// The rules engine's window on the message being evaluated: the field source and one value buffer
// per operand. Each request maps onto one operation of the field source.
#include <cstdint>
#include <string>
#include <vector>

#include "pvx26tools/zrfieldvaluecontainer.h"
#include "xdo16/xdo16.h"
#include "xrengine/xrengineexport.h"

class InField;
class ZRFieldContainer;

class XRENGINE_API RFieldList {
  public:
    RFieldList();
    RFieldList(const RFieldList& other);
    RFieldList& operator=(const RFieldList& other);
    ~RFieldList();

    // 0 for null (nothing changes), else 1.
    int setFieldValueContainer(ZRFieldValueContainer* source);
    ZRFieldValueContainer* getFieldValueContainer() const { return m_source; }

    // Clear buffer 1 (or 2) unless a plain field is asked for, then GetFieldValue with it.
    int GetField1(int plainField, char* fieldName, char* subFieldName, unsigned int functionKind,
                  int instance, QORV::XDO::ZRDOData* functionTemplate,
                  QORV::XDO::ZRDODataFilter* functionFilter, QORV::XDO::ZRDOData* compareValue,
                  QORV::XDO::ZRDODataFilter* compareFilter, int substringStart, int substringLength,
                  char* pad, const QORV::XDO::ZRDOData*& result);
    int GetField2(int plainField, char* fieldName, char* subFieldName, unsigned int functionKind,
                  int instance, QORV::XDO::ZRDOData* functionTemplate,
                  QORV::XDO::ZRDODataFilter* functionFilter, QORV::XDO::ZRDOData* compareValue,
                  QORV::XDO::ZRDODataFilter* compareFilter, int substringStart, int substringLength,
                  char* pad, const QORV::XDO::ZRDOData*& result);
    // Non-zero on success (the result may be null: the message has no such value), 0 on failure.
    int GetFieldValue(int plainField, char* fieldName, char* subFieldName, unsigned int functionKind,
                      int instance, QORV::XDO::ZRDOData* functionTemplate,
                      QORV::XDO::ZRDODataFilter* functionFilter, QORV::XDO::ZRDOData* compareValue,
                      QORV::XDO::ZRDODataFilter* compareFilter, int substringStart, int substringLength,
                      char* pad, QORV::XDO::ZRDOData& buffer, const QORV::XDO::ZRDOData*& result);

    // A plain field's value from the source, null when it has none. The source gives a field the
    // same value throughout an evaluation and the operations of one field usually follow each other:
    // when the last source read of this evaluation found the same field slot (see
    // Operation::SetFieldSlot; -1 for none), its value is taken again without asking.
    const QORV::XDO::ZRDOData* PlainField(char* fieldName, int instance, int slot, uint64_t pass) {
        if (slot >= 0 && slot == m_plainSlot && pass == m_plainPass) return m_plainValue;
        return ReadPlainField(fieldName, instance, slot, pass);
    }

    // The field tree of the parsed message the source (a formatter) reads by name, for this
    // evaluation, or null. A plain field's slot is resolved to the field id once per input format
    // and read from the tree by id; a field the tree does not give is asked of the source by name,
    // which reports it as before.
    void SetFieldTree(ZRFieldContainer* tree, const char* inputFormat);
    // The field slots were given out again (0 to count - 1): their ids are resolved anew.
    // `keepTexts`: each field has one slot, so a slot's text may be kept for the evaluation.
    void GiveSlots(size_t count, bool keepTexts = false);

    // A plain field's value read as a compare number (null when its text is no such number). The
    // operations of one field usually follow each other: the last field's number is kept for the
    // evaluation, so they read it once. Throws what the reading throws.
    // A slot (not -1) tells the field from the last one without comparing the names.
    const QORV::XDO::ZRDOData* CompareNumber(const QORV::XDO::ZRDOData& value, const char* fieldName,
                                             int instance, uint64_t pass, int slot = -1) {
        // Asked once per operation: the field of the last one is answered here.
        if (slot >= 0 && slot == m_numberSlot && m_numberPass == pass && m_numberValue == &value)
            return m_isNumber ? &m_number : nullptr;
        return ReadCompareNumber(value, fieldName, instance, pass, slot);
    }

    // A plain field's text read as a 64-bit compare number, as CompareNumber reads it from the
    // field's value, but straight from the field's text in the tree, without the value: read once
    // per slot and evaluation into the thread's own scratch. False when the field is not read so (no
    // tree or slot, not a text field, no such number); its value then answers (and reports) as ever.
    bool PlainInteger(char* fieldName, int instance, int slot, int64_t& value) {
        if (!m_textNumbers || static_cast<size_t>(slot) >= m_slotTexts.size()) return false;
        const SlotText& kept = m_slotTexts[static_cast<size_t>(slot)];
        if (kept.stamp != m_stamp) ReadPlainInteger(fieldName, instance, slot);
        value = kept.number;
        return kept.isInteger;
    }

    // A plain field's text as the compare form of its value (a case-sensitive text), read from the
    // tree as PlainInteger reads it; false when the field is not read so.
    bool PlainTextForm(char* fieldName, int instance, int slot, QORV::XDO::ZRDOData::TextCompareForm& form) {
        if (!m_textNumbers || static_cast<size_t>(slot) >= m_slotTexts.size()) return false;
        const SlotText& kept = m_slotTexts[static_cast<size_t>(slot)];
        if (kept.stamp != m_stamp) ReadPlainInteger(fieldName, instance, slot);
        if (kept.codeSet == nullptr) return false;
        form.data = kept.text;
        form.size = kept.length;
        form.codeSet = kept.codeSet;
        form.text = true;
        form.ascii = kept.ascii;
        return true;
    }

  private:
    struct SlotText {
        uint64_t stamp = 0;  // the read it holds for (m_stamp)
        int64_t number = 0;
        bool isInteger = false;
        bool ascii = false;
        // The text, and its code set as the value would have it (null: the field is not read so).
        const char* text = nullptr;
        size_t length = 0;
        const QORV::UTIK::I18NEncodingContext* codeSet = nullptr;
        // A power of two in size, so a slot's place is a shift (asked on every operation).
        char padding[16] = {};
    };
    static_assert(sizeof(SlotText) == 64);
    void ReadPlainInteger(char* fieldName, int instance, int slot);
    InField* FindBySlot(char* fieldName, int instance, int slot);
    const QORV::XDO::ZRDOData* ReadBySlot(char* fieldName, int instance, int slot);
    const QORV::XDO::ZRDOData* ReadPlainField(char* fieldName, int instance, int slot, uint64_t pass);
    const QORV::XDO::ZRDOData* ReadCompareNumber(const QORV::XDO::ZRDOData& value, const char* fieldName,
                                                 int instance, uint64_t pass, int slot);

    ZRFieldValueContainer* m_source = nullptr;
    QORV::XDO::ZRDOData m_buffer1;
    QORV::XDO::ZRDOData m_buffer2;
    uint64_t m_plainPass = 0;  // 0: nothing kept
    int m_plainSlot = -1;
    const QORV::XDO::ZRDOData* m_plainValue = nullptr;
    uint64_t m_numberPass = 0;  // 0: nothing kept
    const QORV::XDO::ZRDOData* m_numberValue = nullptr;
    const char* m_numberField = nullptr;
    int m_numberInstance = 0;
    int m_numberSlot = -1;
    bool m_isNumber = false;
    QORV::XDO::ZRDOData m_number;
    // Reads by slot: the tree of this evaluation (null: by name only), the field ids by slot (0: not
    // resolved; empty when the slots were not given) and the tree and input format they hold for.
    ZRFieldContainer* m_tree = nullptr;
    // With each id, the place of the field's instance list in the tree (ZRFieldContainer::ListOf).
    struct SlotId {
        int id = 0;
        int list = -1;
    };
    std::vector<SlotId> m_slotIds;
    // By slot as the ids: what PlainInteger read, for the reads of stamp m_stamp (a new one for
    // every evaluation and after any other read of the source).
    std::vector<SlotText> m_slotTexts;
    uint64_t m_stamp = 1;
    // Numbers are read from the tree's texts in this evaluation: a tree, and neither the literal order
    // of work nor traced compares (which take the values).
    bool m_textNumbers = false;
    // Whether a 7-bit text of the code set m_asIsCodeSet reads as it stands, for the reads of stamp
    // m_asIsStamp (the code set lives at least as long as the message it came with).
    const void* m_asIsCodeSet = nullptr;
    uint64_t m_asIsStamp = 0;
    bool m_asIs = false;
    const ZRFieldContainer* m_slotTree = nullptr;
    std::string m_slotFormat;
};
