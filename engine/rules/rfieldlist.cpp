#include <algorithm>
#include <cstring>

#include "infield.h"
#include "pvx26tools/zrerror.h"
#include "rulesmsg.h"
#include "rulestables.h"
#include "scoring.h"
#include "xdo16/zrdotextnumber.h"
#include "xrengine/rules_rfieldlist.h"
#include "zrfdatatypes.h"
#include "zrfieldcontainer.h"

using QORV::XDO::ZRDOData;
using QORV::XDO::ZRDODataFilter;

namespace {
const char* const kSource = "rfieldlist";
}  // namespace

RFieldList::RFieldList() = default;

RFieldList::RFieldList(const RFieldList& other)
    : m_source(other.m_source), m_buffer1(other.m_buffer1), m_buffer2(other.m_buffer2) {}

RFieldList& RFieldList::operator=(const RFieldList& other) {
    if (this != &other) {
        m_source = other.m_source;
        m_buffer1 = other.m_buffer1;
        m_buffer2 = other.m_buffer2;
        m_numberPass = 0;
        m_plainPass = 0;
        m_tree = nullptr;
        m_textNumbers = false;
        m_slotIds.clear();
        m_slotTexts.clear();
        m_slotTree = nullptr;
        m_slotFormat.clear();
    }
    return *this;
}

void RFieldList::GiveSlots(size_t count, bool keepTexts) {
    ++m_stamp;
    try {
        m_slotIds.assign(count, SlotId());
        m_slotTexts.assign(keepTexts ? count : 0, SlotText());
    } catch (const std::bad_alloc&) {
        // Every field is read by name.
        m_slotIds.clear();
        m_slotTexts.clear();
    }
}

void RFieldList::SetFieldTree(ZRFieldContainer* tree, const char* inputFormat) {
    m_tree = nullptr;
    m_textNumbers = false;
    ++m_stamp;
    if (tree == nullptr || inputFormat == nullptr) return;
    // A field name stands for the id of the format that registered it last, so the ids hold for
    // one tree and input format.
    if (tree != m_slotTree || m_slotFormat != inputFormat) {
        try {
            m_slotFormat = inputFormat;
        } catch (const std::bad_alloc&) {
            m_slotTree = nullptr;
            return;
        }
        m_slotTree = tree;
        std::fill(m_slotIds.begin(), m_slotIds.end(), SlotId());
    }
    m_tree = tree;
    m_textNumbers = !LiteralRuleEvaluation() && !TracesCompares();
}

// As the formatter's read by name does it: the same instance, made the field's current one, and
// the thread's error cleared. Null when the tree does not give the value; the read by name then
// decides (and reports).
[[gnu::always_inline]] inline InField* RFieldList::FindBySlot(char* fieldName, int instance, int slot) {
    SlotId& resolved = m_slotIds[static_cast<size_t>(slot)];
    if (resolved.id == 0) {
        // A name the tree does not know yet is looked up again next time.
        const int known = m_tree->FieldIdOf(fieldName);
        if (known <= 0) return nullptr;
        resolved.id = known;
        resolved.list = m_tree->ListOf(known);
    }
    const int id = resolved.id;
    ZRClearErrorIfSet();
    int found = -1;
    InField* field = nullptr;
    if (instance != 0 || !m_tree->FirstInstanceAt(resolved.list, found, field)) {
        found = instance == -1 ? m_tree->FindCurrent(id) : m_tree->FindInstance(id, instance, 0, 0);
        field = m_tree->GetFieldAt(found);
    }
    return field;
}

[[gnu::always_inline]] inline const ZRDOData* RFieldList::ReadBySlot(char* fieldName, int instance, int slot) {
    InField* field = FindBySlot(fieldName, instance, slot);
    if (field == nullptr) return nullptr;
    try {
        return field->GetDataObject();
    } catch (...) {
        // Asked again by name, which reports it as it always has.
        return nullptr;
    }
}

const ZRDOData* RFieldList::ReadPlainField(char* fieldName, int instance, int slot, uint64_t pass) {
    m_plainPass = 0;
    // Slot -1 (none) is no place of the ids either.
    const ZRDOData* value = m_tree != nullptr && static_cast<size_t>(slot) < m_slotIds.size()
                                ? ReadBySlot(fieldName, instance, slot)
                                : nullptr;
    if (value == nullptr) value = m_source->GetField(fieldName, instance);
    // Only a value found is kept: a miss is asked again, as the source may report each one.
    if (value && slot >= 0) {
        m_plainValue = value;
        m_plainSlot = slot;
        m_plainPass = pass;
    }
    return value;
}

// A field of a definition whose value is its text (as the field makes its value: a field without a
// definition, or of a number, decimal, time or binary type, is made another way).
static bool ValueIsText(const InField& field) {
    const InputFieldControl* control = field.GetControl();
    const InputFieldControlMetadata* record = control != nullptr ? control->GetMetadata() : nullptr;
    if (record == nullptr) return false;
    const int32_t type = record->dataTypeId;
    const bool isNumber = type == ZRF_DT_ASCII_NUMERIC || (type >= 9 && type <= 16) || (type >= 19 && type <= 26);
    const bool isDecimal = type == ZRF_DT_DECIMAL_INTERNATIONAL || type == ZRF_DT_DECIMAL_US;
    const bool isTime = type >= ZRF_DT_DEFAULT_DATETIME && type <= ZRF_DT_DEFAULT_DATE;
    return type != ZRF_DT_BINARY && !isNumber && !isDecimal && !isTime;
}

// The text and number of a slot's field, for this stamp.
void RFieldList::ReadPlainInteger(char* fieldName, int instance, int slot) {
    SlotText& kept = m_slotTexts[static_cast<size_t>(slot)];
    kept.stamp = m_stamp;
    kept.isInteger = false;
    kept.codeSet = nullptr;
    InField* field = FindBySlot(fieldName, instance, slot);
    if (field == nullptr || !ValueIsText(*field)) return;
    try {
        int32_t textLength = 0;
        const char* text = field->PeekAsciiData(textLength);
        if (text == nullptr) return;
        const size_t length = static_cast<size_t>(textLength);
        // The value's code set: the field's, else the default.
        const QORV::UTIK::I18NEncodingContext* own = field->GetEncodingContext();
        kept.codeSet = own != nullptr ? own : QORV::UTIK::I18NEncoding::GetDefaultContext();
        kept.text = text;
        kept.length = length;
        if (m_asIsStamp != m_stamp || m_asIsCodeSet != own) {
            m_asIs = QORV::XDO::ReadsAsciiTextAsIs(own);
            m_asIsCodeSet = own;
            m_asIsStamp = m_stamp;
        }
        // A plain whole number is 7-bit throughout; any other text is tested byte by byte.
        if (m_asIs && QORV::XDO::PlainTextInteger(text, length, kept.number)) {
            kept.isInteger = true;
            kept.ascii = true;
            return;
        }
        bool ascii = true;
        for (size_t i = 0; i < length && ascii; ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
        kept.ascii = ascii;
    } catch (...) {
        // The value's way meets it again and reports it.
        kept.isInteger = false;
        kept.codeSet = nullptr;
    }
}

const ZRDOData* RFieldList::ReadCompareNumber(const ZRDOData& value, const char* fieldName, int instance,
                                              uint64_t pass, int slot) {
    // The source gives the same field the same content throughout an evaluation; a source that
    // reuses one value object for several fields is told apart by the name.
    if (m_numberPass != pass || m_numberValue != &value || m_numberInstance != instance || !m_numberField ||
        !fieldName || std::strcmp(m_numberField, fieldName) != 0) {
        m_numberPass = 0;
        m_isNumber = value.getCompareNumber(m_number);
        m_numberValue = &value;
        m_numberField = fieldName;
        m_numberInstance = instance;
        m_numberPass = pass;
    }
    m_numberSlot = slot;
    return m_isNumber ? &m_number : nullptr;
}

RFieldList::~RFieldList() = default;

int RFieldList::setFieldValueContainer(ZRFieldValueContainer* source) {
    if (!source) return 0;
    m_source = source;
    m_tree = nullptr;
    m_textNumbers = false;
    // Nothing kept from an earlier evaluation: a reload starts the passes again, and the names kept
    // belong to operations it freed.
    m_plainPass = 0;
    m_numberPass = 0;
    ++m_stamp;
    return 1;
}

int RFieldList::GetField1(int plainField, char* fieldName, char* subFieldName, unsigned int functionKind,
                          int instance, ZRDOData* functionTemplate, ZRDODataFilter* functionFilter,
                          ZRDOData* compareValue, ZRDODataFilter* compareFilter, int substringStart,
                          int substringLength, char* pad, const ZRDOData*& result) {
    // A plain field is the source's own value: the buffer is neither read nor filled.
    if (!plainField || !fieldName) m_buffer1.clear(0);
    return GetFieldValue(plainField, fieldName, subFieldName, functionKind, instance, functionTemplate,
                         functionFilter, compareValue, compareFilter, substringStart, substringLength, pad,
                         m_buffer1, result);
}

int RFieldList::GetField2(int plainField, char* fieldName, char* subFieldName, unsigned int functionKind,
                          int instance, ZRDOData* functionTemplate, ZRDODataFilter* functionFilter,
                          ZRDOData* compareValue, ZRDODataFilter* compareFilter, int substringStart,
                          int substringLength, char* pad, const ZRDOData*& result) {
    // A plain field is the source's own value: the buffer is neither read nor filled.
    if (!plainField || !fieldName) m_buffer2.clear(0);
    return GetFieldValue(plainField, fieldName, subFieldName, functionKind, instance, functionTemplate,
                         functionFilter, compareValue, compareFilter, substringStart, substringLength, pad,
                         m_buffer2, result);
}

int RFieldList::GetFieldValue(int plainField, char* fieldName, char* subFieldName, unsigned int functionKind,
                              int instance, ZRDOData* functionTemplate, ZRDODataFilter* functionFilter,
                              ZRDOData* compareValue, ZRDODataFilter* compareFilter, int substringStart,
                              int substringLength, char* pad, ZRDOData& buffer, const ZRDOData*& result) {
    if (!m_source) return 0;
    // Any other read of the source may change what a value it gave holds.
    m_plainPass = 0;
    ++m_stamp;
    // An operand without a field name has no value (never asked of the source).
    if (!fieldName) {
        result = nullptr;
        return 1;
    }
    if (plainField) {
        result = m_source->GetField(fieldName, instance);
        return 1;
    }

    if (functionKind == FFK_SUBSTRING) {
        int r =
            m_source->GetFieldSubString(fieldName, instance, buffer, substringStart, substringLength, pad);
        if (r == 0) {
            result = nullptr;
            ZR_RULES_REPORT(-2059, kSource);
            return 0;
        }
        result = buffer.getDataType() != 0 ? &buffer : nullptr;
        return r;
    }

    if (subFieldName && *subFieldName) {
        int i = compareValue
                    ? m_source->GetFieldInstanceEqualTo(subFieldName, compareValue, compareFilter, buffer)
                    : m_source->EvalFieldFunctionInstance(subFieldName, functionKind, functionTemplate,
                                                          functionFilter);
        switch (i) {
            case -4:
                result = nullptr;
                ZR_RULES_REPORT(compareValue ? -2083 : -2084, kSource, subFieldName);
                return 0;
            case -3:
                result = nullptr;
                return 1;
            case -2:
                result = nullptr;
                ZR_RULES_REPORT(-2058, kSource);
                return 0;
            default:
                result = m_source->GetField(fieldName, i);
                return 1;
        }
    }

    if (compareValue) {
        int r = m_source->GetFieldInstanceEqualTo(fieldName, compareValue, compareFilter, buffer);
        // Every failure (-4, and -2 for bad arguments) fails the request: an empty buffer must not
        // pass for a found value.
        if (r < 0 && r != -3) {
            result = nullptr;
            ZR_RULES_REPORT(-2085, kSource, fieldName);
            return 0;
        }
        if (r == -3) {
            result = nullptr;
            return 1;
        }
        result = &buffer;
        return 1;
    }

    int r = m_source->EvalFieldFunction(fieldName, functionKind, functionTemplate, buffer, functionFilter);
    if (r == 0) {
        result = nullptr;
        ZR_RULES_REPORT(-2086, kSource, fieldName);
        return 0;
    }
    result = buffer.getDataType() != 0 ? &buffer : nullptr;
    return r;
}
