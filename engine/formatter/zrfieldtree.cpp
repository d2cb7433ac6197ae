#include "zrfieldtree.h"

ZRFieldTreeSlot::ZRFieldTreeSlot(ZRFieldSlotTable* table_, int repeating_)
    : table(table_), repeating(repeating_ ? 1 : 0) {
    slotNumber = table->GetHighest() + 1;
    registered = table->Set(slotNumber, this);
}

ZRFieldTreeSlot::~ZRFieldTreeSlot() = default;

void ZRFieldTreeSlot::Renumber() {
    resetFlag = 0;
    parent = nullptr;
    slotNumber = table->GetHighest() + 1;
    registered = table->Set(slotNumber, this);
}

int ZRFieldTreeSlot::GetRepeatSlot() {
    for (ZRFieldTreeSlot* p = parent; p != nullptr; p = p->parent)
        if (p->repeating) return p->slotNumber;
    return 0;
}

int ZRFieldTreeSlot::GetParentSlot() {
    return parent ? parent->slotNumber : 0;
}

InField* ZRFieldTreeSlot::GetField() {
    return nullptr;
}

void ZRFieldTreeSlot::ClearChildren() {}

// ---------------------------------------------------------------------------------------------

ZRFieldTreeNode::ZRFieldTreeNode(ZRFieldSlotTable* table_, const char* name_, int repeating_)
    : ZRFieldTreeSlot(table_, repeating_), name(name_) {}

ZRFieldTreeNode::~ZRFieldTreeNode() = default;

void ZRFieldTreeNode::Reuse(const char* name_, int repeating_) {
    name = name_;
    repeating = repeating_ ? 1 : 0;
    // Children are appended from position 0, so entries above the highest are never read.
    children.SetHighest(-1);
    Renumber();
}

int ZRFieldTreeNode::AddChild(ZRFieldTreeSlot* child) {
    int position = children.GetHighest() + 1;
    if (!children.Set(position, child->GetSlotNumber())) return -1;
    return position;
}

int ZRFieldTreeNode::Find(int id, int excluded, int skipRepeating) {
    int count = GetChildCount();
    for (int i = 0; i < count; ++i) {
        ZRFieldTreeSlot* child = SlotAt(children.Get(i));
        if (child == nullptr || child->IsReset() || child->GetSlotNumber() == excluded) continue;
        if (skipRepeating && child->IsRepeating()) continue;
        int found = child->Find(id, excluded, skipRepeating);
        if (found != -1) return found;
    }
    return -1;
}

int ZRFieldTreeNode::GetGroupSlot() {
    return GetParentSlot();
}

const char* ZRFieldTreeNode::GetName() {
    return name ? name : "";
}

int ZRFieldTreeNode::Reset() {
    int count = GetChildCount();
    for (int i = 0; i < count; ++i) {
        ZRFieldTreeSlot* child = SlotAt(children.Get(i));
        if (child != nullptr) child->Reset();
    }
    resetFlag = 1;
    return 1;
}

int ZRFieldTreeNode::ResetGroup() {
    return Reset();
}

void ZRFieldTreeNode::ClearChildren() {
    // Children are appended from position 0, so entries above the highest are never read.
    children.SetHighest(-1);
}

// ---------------------------------------------------------------------------------------------

ZRFieldTreeLeaf::ZRFieldTreeLeaf(ZRFieldSlotTable* table_, InField* field_, int fieldId_, const char* name_)
    : ZRFieldTreeSlot(table_, 0), field(field_), name(name_) {
    fieldId = fieldId_;
}

void ZRFieldTreeLeaf::Reuse(InField* field_, int fieldId_, const char* name_) {
    field = field_;
    fieldId = fieldId_;
    name = name_;
    Renumber();
}

int ZRFieldTreeLeaf::AddChild(ZRFieldTreeSlot* child) {
    return parent ? parent->AddChild(child) : -1;
}

int ZRFieldTreeLeaf::Find(int id, int, int) {
    return fieldId == id ? slotNumber : -1;
}

int ZRFieldTreeLeaf::GetGroupSlot() {
    return parent ? parent->GetGroupSlot() : 0;
}

int ZRFieldTreeLeaf::Reset() {
    resetFlag = 1;
    return 1;
}

int ZRFieldTreeLeaf::ResetGroup() {
    return parent ? parent->ResetGroup() : 0;
}
