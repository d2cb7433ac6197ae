/*
 * Implements the nodes and leaves of the field tree. A slot enters itself in the table when
 * constructed and is known by the number it gets there. Nodes search and reset their children
 * recursively, while leaves compare their own id and hand group questions to their parent.
 */
#include "zrfieldtree.h"

ZRFieldTreeSlot::ZRFieldTreeSlot(ZRFieldSlotTable* table_, int repeating_, bool leaf_)
    : table(table_), repeating(repeating_ ? 1 : 0), leaf(leaf_) {
    // This runs before the node or leaf constructor body, so name and field are not yet set when
    // the table receives the pointer.
    slotNumber = table->Append(this);
}

ZRFieldTreeSlot::~ZRFieldTreeSlot() = default;

void ZRFieldTreeSlot::ClearChildren() {}

// ---------------------------------------------------------------------------------------------

ZRFieldTreeNode::ZRFieldTreeNode(ZRFieldSlotTable* table_, const char* name_, int repeating_)
    : ZRFieldTreeSlot(table_, repeating_, false) {
    name = name_;
}

ZRFieldTreeNode::~ZRFieldTreeNode() = default;

int ZRFieldTreeNode::Find(int id, int excluded, int skipRepeating) {
    for (ZRFieldTreeSlot* child : children) {
        // Skipping a child skips its whole subtree too.
        if (child->IsReset() || child->GetSlotNumber() == excluded) continue;
        // A leaf answers by its field id, without the call.
        if (child->IsLeaf()) {
            if (child->GetFieldId() == id) return child->GetSlotNumber();
            continue;
        }
        // Only nodes below this one are tested, so a search can start at a repeating node and
        // still stay out of repeats nested in it.
        if (skipRepeating && child->IsRepeating()) continue;
        int found = child->Find(id, excluded, skipRepeating);
        if (found != -1) return found;
    }
    return -1;
}

int ZRFieldTreeNode::GetGroupSlot() {
    return GetParentSlot();
}

int ZRFieldTreeNode::Reset() {
    for (ZRFieldTreeSlot* child : children) child->Reset();
    resetFlag = 1;
    return 1;
}

int ZRFieldTreeNode::ResetGroup() {
    return Reset();
}

// ---------------------------------------------------------------------------------------------

ZRFieldTreeLeaf::ZRFieldTreeLeaf(ZRFieldSlotTable* table_, InField* field_, int fieldId_, const char* name_)
    : ZRFieldTreeSlot(table_, 0, true) {
    field = field_;
    fieldId = fieldId_;
    name = name_;
}

int ZRFieldTreeLeaf::AddChild(ZRFieldTreeSlot* child) {
    return parent ? parent->AddChild(child) : -1;
}

int ZRFieldTreeLeaf::Find(int id, int, int) {
    return fieldId == id ? slotNumber : -1;
}

int ZRFieldTreeLeaf::GetGroupSlot() {
    // For leaf 2 in node 1 under root 0 this gives 0, the same as for node 1 itself.
    return parent ? parent->GetGroupSlot() : 0;
}

int ZRFieldTreeLeaf::Reset() {
    resetFlag = 1;
    return 1;
}

int ZRFieldTreeLeaf::ResetGroup() {
    return parent ? parent->ResetGroup() : 0;
}
