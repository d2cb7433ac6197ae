// ZRFieldContainer's reads of field values and tags: everything that asks the parsed input fields
// themselves. The tree's building and walking is in zrfieldcontainer.cpp.
#include <algorithm>
#include <cstring>

#include "fmtctrl.h"
#include "infield.h"
#include "zrfieldcontainer.h"

int ZRFieldContainer::AddLeaf(InField* field, int parentSlot) {
    if (field == nullptr) return -1;
    int slot = AddLeaf(field, field->GetFieldId(), field->GetFieldName(), parentSlot);
    if (slot != -1) field->SetTreeIndex(slot);
    return slot;
}

int ZRFieldContainer::FindTag(const char* tag, int length, int instance, int start) {
    if (tag == nullptr || length < 0) return -1;
    int wanted = std::max(instance, 0);
    int highest = slots.GetHighest();
    for (int s = std::max(start, 0); s <= highest; ++s) {
        ZRFieldTreeSlot* slot = slots.Get(s);
        InField* field = slot ? slot->GetField() : nullptr;
        if (field == nullptr) continue;
        const char* fieldTag = field->GetAsciiTag();
        if (fieldTag == nullptr || field->GetAsciiTagLength() != length) continue;
        if (memcmp(fieldTag, tag, length) == 0 && wanted-- == 0) return s;
    }
    return -1;
}

// Inlined into each read: it is most of what a read does.
[[gnu::always_inline]] inline InField* ZRFieldContainer::FindField(const char* name, int instance, int scan) {
    NameEntry* entry = EntryByName(name);
    // The instance lists answer a read by name at once (and the slot becomes the current one).
    if (listsAnswer && entry != nullptr && instance >= 0) {
        // A list filled for an earlier tree has no instance in this one.
        FieldList& listed = lists[static_cast<size_t>(entry->index)];
        if (listed.tree != tree || static_cast<size_t>(instance) >= listed.size()) return nullptr;
        const Instance found = listed.At(static_cast<size_t>(instance));
        listed.current = found.slot;
        return found.field;
    }
    int id = entry != nullptr ? entry->fieldId : -1;
    int slot = instance == -1 ? FindCurrent(id) : FindInstance(id, instance, scan ? 1 : 0, 0);
    return GetFieldAt(slot);
}

const QORV::XDO::ZRDOData* ZRFieldContainer::GetFieldValue(const char* name, int instance) {
    InField* field = FindField(name, instance, 0);
    return field ? field->GetDataObject() : nullptr;
}

const char* ZRFieldContainer::GetFieldText(const char* name, int instance, int scan) {
    InField* field = FindField(name, instance, scan);
    return field ? field->GetAsciiData() : nullptr;
}

int ZRFieldContainer::CountFieldTexts(const char* name) {
    const int id = FieldIdOf(name);
    if (id <= 0) return 0;
    NameEntry* entry = EntryOf(id);
    // The field's instance list holds its slots in tree order while no slot is reset.
    if (entry != nullptr && listsAnswer) {
        int count = 0;
        const FieldList& list = Renewed(entry->index);
        for (size_t i = 0; i < list.size(); ++i) {
            InField* field = GetFieldAt(list.At(i).slot);
            if (field == nullptr || field->GetAsciiData() == nullptr) break;
            ++count;
        }
        return count;
    }
    const int highest = slots.GetHighest();
    int count = 0;
    for (int s = 1; s <= highest; ++s) {
        ZRFieldTreeSlot* slot = slots.Get(s);
        if (slot == nullptr || slot->IsReset() || slot->GetFieldId() != id) continue;
        InField* field = GetFieldAt(s);
        if (field == nullptr || field->GetAsciiData() == nullptr) break;
        ++count;
    }
    return count;
}

const char* ZRFieldContainer::GetFieldTextById(int fieldId, int instance, int scan) {
    int slot = instance == -1 ? FindCurrent(fieldId) : FindInstance(fieldId, instance, scan ? 1 : 0, 0);
    InField* field = GetFieldAt(slot);
    return field ? field->GetAsciiData() : nullptr;
}

// With instance -1 the text names a field, whose current instance is read.
const char* ZRFieldContainer::GetFieldTextByTag(const char* tag, int instance) {
    if (tag == nullptr) return nullptr;
    if (instance == -1) return GetFieldText(tag, -1, 0);
    InField* field = GetFieldAt(FindTag(tag, static_cast<int>(strlen(tag)), instance, 0));
    return field ? field->GetAsciiData() : nullptr;
}

int ZRFieldContainer::GetFieldDataType(const char* name, int instance) {
    InField* field = GetFieldAt(FindInstance(FieldIdOf(name), instance, 0, 0));
    if (field == nullptr) return 0;
    InputFieldControl* control = field->GetControl();
    if (control == nullptr) return field->GetDataTypeId();  // a field built from a tree
    return control->GetMetadata() ? control->GetMetadata()->dataTypeId : 0;
}

int ZRFieldContainer::GetFieldDataLength(const char* name, int instance) {
    InField* field = GetFieldAt(FindInstance(FieldIdOf(name), instance, 0, 0));
    return field ? field->GetDataLength() : 0;
}
