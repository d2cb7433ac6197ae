// ZRFieldContainer and ZRFieldIter: building and walking the field tree. The reads of field values
// and tags are in zrfieldcontainerreads.cpp.
#include "zrfieldcontainer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "infield.h"

ZRFieldContainer::ZRFieldContainer() {
    EnsureRoot();
}

// The root registers itself as slot 0; without memory it is made again by the next add.
bool ZRFieldContainer::EnsureRoot() {
    if (slots.Get(0) != nullptr) return true;
    ZRFieldTreeNode* root = new (std::nothrow) ZRFieldTreeNode(&slots, "ROOT", 0);
    if (root != nullptr && root->IsRegistered()) return true;
    delete root;
    ++addFailures;
    return false;
}

ZRFieldContainer::~ZRFieldContainer() {
    for (ZRFieldTreeNode* node : nodes) delete node;
    for (ZRFieldTreeLeaf* leaf : leaves) delete leaf;
    delete slots.Get(0);
    for (NameEntry*& head : byId) {
        while (head != nullptr) {
            NameEntry* next = head->nextById;
            delete head;
            head = next;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Building

int ZRFieldContainer::AddNode(const char* name, int parentSlot, int repeating) {
    ZRFieldTreeSlot* parent = ParentOf(parentSlot);
    if (parent == nullptr) return -1;
    // The next kept node, made fresh by reuse, or a new one kept from now on.
    ZRFieldTreeNode* node = nodesInUse < nodes.size() ? nodes[nodesInUse] : nullptr;
    if (node != nullptr) {
        node->Reuse(name, repeating);
    } else {
        try {
            nodes.reserve(nodes.size() < 16 ? 16 : nodes.size() * 2);
        } catch (const std::bad_alloc&) {
            ++addFailures;
            return -1;
        }
        node = new (std::nothrow) ZRFieldTreeNode(&slots, name, repeating);
        if (node == nullptr) {
            ++addFailures;
            return -1;
        }
        nodes.push_back(node);
    }
    // A kept slot the table cannot take stays kept, out of the tree.
    if (!node->IsRegistered()) {
        ++addFailures;
        return -1;
    }
    ++nodesInUse;
    node->SetParent(parent);
    if (ZRFieldTreeNode* holder = parent->ChildHolder()) holder->Append(node);
    return node->GetSlotNumber();
}

ZRFieldTreeLeaf* ZRFieldContainer::TakeLeaf(InField* field, int fieldId, const char* name, bool nameOfField) {
    NameEntry* entry = EntryOf(fieldId);
    if (entry == nullptr) {
        RegisterFieldName(nameOfField ? field->GetFieldName() : name, fieldId);
        entry = EntryOf(fieldId);
    }
    const char* registered = entry != nullptr ? entry->name.c_str() : "";
    ZRFieldTreeLeaf* leaf = leavesInUse < leaves.size() ? leaves[leavesInUse] : nullptr;
    if (leaf != nullptr) {
        leaf->Reuse(field, fieldId, registered);
    } else {
        try {
            leaves.reserve(leaves.size() < 64 ? 64 : leaves.size() * 2);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        leaf = new (std::nothrow) ZRFieldTreeLeaf(&slots, field, fieldId, registered);
        if (leaf == nullptr) return nullptr;
        leaves.push_back(leaf);
    }
    leaf->SetEntryIndex(entry != nullptr ? entry->index : -1);
    return leaf;
}

inline int ZRFieldContainer::AddCheckedLeaf(InField* field, int fieldId, const char* name, bool nameOfField,
                                            ZRFieldTreeSlot* parent, ZRFieldTreeNode* holder) {
    // A kept leaf that held the same field id last time already knows its registry entry and name
    // (entries stay as long as the container); any other looks the entry up.
    ZRFieldTreeLeaf* leaf = leavesInUse < leaves.size() ? leaves[leavesInUse] : nullptr;
    if (leaf != nullptr && leaf->GetFieldId() == fieldId && leaf->GetEntryIndex() >= 0)
        leaf->Reuse(field);
    else
        leaf = TakeLeaf(field, fieldId, name, nameOfField);
    if (leaf == nullptr || !leaf->IsRegistered()) {
        ++addFailures;
        return -1;
    }
    ++leavesInUse;
    leaf->SetParent(parent);
    if (holder != nullptr) holder->Append(leaf);
    const int slot = leaf->GetSlotNumber();
    const int index = leaf->GetEntryIndex();
    if (index < 0 || !List(index, slot, field)) instancesComplete = listsAnswer = false;
    return slot;
}

int ZRFieldContainer::AddLeaf(InField* field, int fieldId, const char* name, int parentSlot) {
    ZRFieldTreeSlot* parent = ParentOf(parentSlot);
    if (parent == nullptr) return -1;
    return AddCheckedLeaf(field, fieldId, name, false, parent, parent->ChildHolder());
}

int ZRFieldContainer::AddLeaves(const NArray<InField>& fields, int parentSlot) {
    const int count = fields.Count();
    if (count == 0) return 0;
    ZRFieldTreeSlot* parent = ParentOf(parentSlot);
    if (parent == nullptr) return -1;
    // One look for the node that takes the leaves, and room for all of them at once.
    ZRFieldTreeNode* holder = parent->ChildHolder();
    const bool room = slots.Reserve(count) && holder != nullptr && holder->Reserve(static_cast<size_t>(count));
    int i = 0;
    if (room) {
        // The kept leaves that held the same field ids last time (the common case: the same format
        // parsed again) are hung in one pass: each knows its registry entry, and with room made no
        // append can fail. Stops at a leaf that does not fit, or whose list has no room.
        const size_t kept = leaves.size() - leavesInUse;
        const int most = kept < static_cast<size_t>(count) ? static_cast<int>(kept) : count;
        ZRFieldTreeLeaf* const* run = leaves.data() + leavesInUse;
        FieldList* const byIndex = lists.data();
        const uint32_t thisTree = tree;
        ZRFieldTreeSlot** const numbered = slots.Tail();
        ZRFieldTreeSlot** const children = holder->Tail();
        const int first = slots.NextNumber();
        for (; i < most; ++i) {
            InField* const field = fields.At(i);
            ZRFieldTreeLeaf* const leaf = run[i];
            if (field == nullptr || leaf->GetFieldId() != field->GetFieldId()) break;
            const int index = leaf->GetEntryIndex();
            if (index < 0) break;
            FieldList& listed = byIndex[index];
            const int slot = first + i;
            if (listed.tree != thisTree) {
                // The field's first instance in this tree: its list of an earlier tree is dropped.
                Renew(listed);
            } else if (!listed.HasRoom()) {
                break;
            }
            leaf->Rehang(field, parent, slot);
            numbered[i] = leaf;
            children[i] = leaf;
            listed.AppendInRoom(slot, field);
            field->SetTreeIndex(slot);
        }
        slots.Extend(static_cast<size_t>(i));
        holder->Extend(static_cast<size_t>(i));
        leavesInUse += static_cast<size_t>(i);
    }
    for (; i < count; ++i) {
        InField* field = fields.At(i);
        if (field == nullptr) return -1;
        const int slot = AddCheckedLeaf(field, field->GetFieldId(), nullptr, true, parent, holder);
        if (slot == -1) return -1;
        field->SetTreeIndex(slot);
    }
    return count;
}

// ---------------------------------------------------------------------------------------------
// Searches

int ZRFieldContainer::FindInstance(int fieldId, int wanted, int start, int includeReset) {
    // A negative instance names nothing: it must not reach (and spoil) the lookup cache.
    if (fieldId <= 0 || wanted < 0 || start < 0) return -1;

    // The instance lists answer at once while they hold every leaf and no reset slot has to be
    // skipped: from the top (slot 0 is the root, never a field) by position, from a later slot from
    // the first instance there (they are in slot order).
    if (instancesComplete && (includeReset || !slotsReset)) {
        NameEntry* entry = EntryOf(fieldId);
        if (entry == nullptr) return -1;
        FieldList& list = Renewed(entry->index);
        if (start <= 1)
            return wanted < static_cast<int>(list.size()) ? list.At(static_cast<size_t>(wanted)).slot : -1;
        const size_t k = list.FirstAtOrAfter(start) + static_cast<size_t>(wanted);
        return k < list.size() ? list.At(k).slot : -1;
    }

    int end = slots.GetHighest() + 1;
    int step = 1;
    int counter = 0;
    int position = start;

    auto cached = start == 0 ? lookupCache.find(fieldId) : lookupCache.end();
    if (cached != lookupCache.end()) {
        IndexInfo& info = cached->second;
        if (info.instance == wanted) return info.slot;
        if (info.instance < wanted) {
            position = info.slot;
            counter = info.instance;
        } else if (info.instance / 2 >= wanted) {
            // Forward from the first slot; the stale entry goes, so a failed walk leaves none behind.
            lookupCache.erase(cached);
        } else {
            position = info.slot;
            counter = info.instance;
            step = -1;
            end = -1;
        }
    }

    if (end > 1 && wanted > end) return -1;
    if (end < 0 && wanted > position) return -1;
    if (position == end) return -1;

    for (;;) {
        ZRFieldTreeSlot* slot = slots.Get(position);
        if (slot != nullptr && !(slot->IsReset() && !includeReset) && slot->GetFieldId() == fieldId) {
            if (counter == wanted) break;
            counter += step;
        }
        position += step;
        if (position == end) return -1;
    }

    if (start == 0) lookupCache[fieldId] = IndexInfo{wanted, position};
    return position;
}

int ZRFieldContainer::FindCurrent(int fieldId) {
    if (NameEntry* entry = EntryOf(fieldId)) {
        int slot = Renewed(entry->index).current;
        if (slot != 0) return slot;
    } else {
        auto it = current.find(fieldId);
        if (it != current.end() && it->second != 0) return it->second;
    }
    return FindInstance(fieldId, 0, 0, 0);
}

int ZRFieldContainer::HasCurrent(int fieldId) {
    if (fieldId < 1) return 0;
    if (NameEntry* entry = EntryOf(fieldId)) return Renewed(entry->index).current != 0 ? 1 : 0;
    auto it = current.find(fieldId);
    return it != current.end() && it->second != 0 ? 1 : 0;
}

void ZRFieldContainer::SetCurrent(int fieldId, int slot) {
    if (NameEntry* entry = EntryOf(fieldId))
        SetCurrentAt(entry->index, slot);
    else
        current[fieldId] = slot;
}

int ZRFieldContainer::FindNext(int fieldId, int after) {
    return FindInstance(fieldId, 0, after < 1 ? 1 : after + 1, 0);
}

int ZRFieldContainer::FindNextInGroup(int fieldId, int after, int referenceSlot) {
    int candidate = FindNext(fieldId, std::max(after, 0));
    if (candidate == -1 || referenceSlot == -1) return candidate;
    ZRFieldTreeSlot* reference = slots.Get(referenceSlot);
    if (reference == nullptr) return -1;
    int repeat = reference->GetRepeatSlot();
    int sought = repeat != 0 ? repeat : reference->GetGroupSlot();
    while (candidate != -1) {
        ZRFieldTreeSlot* slot = slots.Get(candidate);
        if (sought != 0 && slot != nullptr) {
            for (int p = slot->GetParentSlot(); p != 0;) {
                if (p == sought) return candidate;
                ZRFieldTreeSlot* up = slots.Get(p);
                if (up == nullptr) break;
                p = up->GetParentSlot();
            }
        }
        candidate = FindNext(fieldId, candidate);
    }
    return -1;
}

int ZRFieldContainer::FindOutsideRepeat(int fieldId, int slot) {
    ZRFieldTreeSlot* s = slots.Get(slot);
    if (s == nullptr) return -1;
    ZRFieldTreeSlot* r = s->GetParent();
    while (r != nullptr && r->GetSlotNumber() != 0 && !r->IsRepeating()) r = r->GetParent();
    int previous = 0;
    int result = -1;
    while (r != nullptr) {
        int groupSlot = r->GetGroupSlot();
        if (groupSlot == 0) return result;
        ZRFieldTreeSlot* group = slots.Get(groupSlot);
        if (group == nullptr) return -1;
        result = group->Find(fieldId, previous, 1);
        if (result != -1) return result;
        previous = groupSlot;
        r = group;
    }
    return result;
}

int ZRFieldContainer::ResetGroup(int slot) {
    ZRFieldTreeSlot* s = slots.Get(slot);
    if (s == nullptr) return -1;
    // Searches must skip the reset slots from now on, the cached ones too.
    slotsReset = true;
    listsAnswer = false;
    lookupCache.clear();
    return s->ResetGroup();
}

InField* ZRFieldContainer::GetFieldAt(int slot) {
    ZRFieldTreeSlot* s = slots.Get(slot);
    if (s == nullptr) return nullptr;
    if (!s->IsLeaf()) return nullptr;
    // A leaf knows its registry entry, so the current instance is set without a look-up.
    const int index = static_cast<ZRFieldTreeLeaf*>(s)->GetEntryIndex();
    if (index >= 0)
        SetCurrentAt(index, slot);
    else
        SetCurrent(s->GetFieldId(), slot);
    return s->GetField();
}

// ---------------------------------------------------------------------------------------------
// Name registry

// FNV-1a over the name, its length counted on the way.
uint32_t ZRFieldContainer::NameHash(const char* name, size_t& length) {
    uint32_t h = 2166136261u;
    const char* p = name;
    for (; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    length = static_cast<size_t>(p - name);
    return h;
}

ZRFieldContainer::NameEntry* ZRFieldContainer::EntryByHash(const char* name) const {
    if (namePlaces.empty()) return nullptr;
    size_t length = 0;
    const uint32_t h = NameHash(name, length);
    const size_t mask = namePlaces.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        const NamePlace& place = namePlaces[i];
        if (place.entry == nullptr) return nullptr;
        if (place.hash == h && place.length == length && SameName(name, place.entry->name.c_str())) {
            recentNames[RecentPlace(name)] = RecentName{name, place.entry};
            return place.entry;
        }
    }
}

// Puts the entry in the name table, growing it to stay at most half full; a name registered again
// (under another field id) is then found as its latest entry. False without memory.
bool ZRFieldContainer::PlaceName(NameEntry* entry, size_t length) {
    if (2 * (static_cast<size_t>(entries) + 1) > namePlaces.size()) {
        std::vector<NamePlace> grown;
        try {
            grown.assign(namePlaces.empty() ? 64 : 2 * namePlaces.size(), NamePlace{0, 0, nullptr});
        } catch (const std::bad_alloc&) {
            return false;
        }
        const size_t mask = grown.size() - 1;
        for (const NamePlace& place : namePlaces) {
            if (place.entry == nullptr) continue;
            size_t i = place.hash & mask;
            while (grown[i].entry != nullptr) i = (i + 1) & mask;
            grown[i] = place;
        }
        namePlaces.swap(grown);
    }
    const size_t mask = namePlaces.size() - 1;
    size_t i = entry->hash & mask;
    for (; namePlaces[i].entry != nullptr; i = (i + 1) & mask) {
        NamePlace& place = namePlaces[i];
        if (place.hash == entry->hash && place.length == length && place.entry->name == entry->name) break;
    }
    namePlaces[i] = NamePlace{entry->hash, static_cast<uint32_t>(length), entry};
    // An address remembered for the name may now stand for an older entry of it.
    for (RecentName& recent : recentNames) recent = RecentName{};
    return true;
}

int ZRFieldContainer::FieldIdOf(const char* name) const {
    NameEntry* e = EntryByName(name);
    return e != nullptr ? e->fieldId : -1;
}

ZRFieldContainer::NameEntry* ZRFieldContainer::EntryOf(int fieldId) const {
    for (NameEntry* e = byId[fieldId & 255]; e != nullptr; e = e->nextById)
        if (e->fieldId == fieldId) return e;
    return nullptr;
}

const char* ZRFieldContainer::RegisteredName(int fieldId) const {
    NameEntry* e = EntryOf(fieldId);
    return e != nullptr ? e->name.c_str() : nullptr;
}

const char* ZRFieldContainer::FieldNameOf(int fieldId) const {
    return RegisteredName(fieldId);
}

int ZRFieldContainer::RegisterFieldName(const char* name, int fieldId) {
    const char* known = RegisteredName(fieldId);
    if (known != nullptr) return strcmp(known, name ? name : "") == 0 ? 1 : 0;
    NameEntry* entry = nullptr;
    try {
        entry = new NameEntry{name ? name : "", fieldId, entries, 0, nullptr, 0, 0};
        const size_t bytes = entry->name.size() + 1;
        const size_t words = (bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t);
        entry->name.reserve(words * sizeof(uint64_t) - 1);
        entry->lastWord = words - 1;
        const size_t inLast = bytes - entry->lastWord * sizeof(uint64_t);
        entry->lastMask = inLast == sizeof(uint64_t) ? ~uint64_t{0} : (uint64_t{1} << (8 * inLast)) - 1;
    } catch (const std::bad_alloc&) {
        delete entry;
        return 0;
    }
    size_t length = 0;
    entry->hash = NameHash(entry->name.c_str(), length);
    try {
        lists.emplace_back();
    } catch (const std::bad_alloc&) {
        lists.resize(static_cast<size_t>(entries));
        delete entry;
        return 0;
    }
    if (!PlaceName(entry, length)) {
        lists.resize(static_cast<size_t>(entries));
        delete entry;
        return 0;
    }
    ++entries;
    entry->nextById = byId[fieldId & 255];
    byId[fieldId & 255] = entry;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Life

// The slots stay allocated for the next tree; the table forgets them.
int ZRFieldContainer::Reset() {
    slots.Truncate(0);
    if (ZRFieldTreeSlot* root = slots.Get(0)) root->ClearChildren();
    // Clearing an empty hash map still wipes all its buckets.
    if (!lookupCache.empty()) lookupCache.clear();
    if (!current.empty()) current.clear();
    addFailures = 0;
    // The lists are emptied as the next tree reaches them; a thread that has registered the fields
    // of many formats visits none here. When the tree numbers wrap, every list is emptied once.
    if (++tree == 0) {
        tree = 1;
        for (FieldList& listed : lists) Renew(listed);
    }
    nodesInUse = leavesInUse = 0;
    slotsReset = false;
    instancesComplete = listsAnswer = true;
    return 0;
}

int ZRFieldContainer::ClearCurrent() {
    current.clear();
    for (FieldList& listed : lists) listed.current = 0;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Iterators

int ZRFieldIter::Find(const char* name, int instance, int scan) {
    return Find(container->FieldIdOf(name), instance, scan);
}

int ZRFieldIter::Find(int fieldId, int instance, int scan) {
    return Move(container->FindInstance(fieldId, instance, scan ? 1 : 0, 0));
}

int ZRFieldIter::FindTag(const char* tag, int length, int instance) {
    return Move(container->FindTag(tag, length, instance, 0));
}

int ZRFieldIter::FindCurrent(const char* name) {
    return FindCurrent(container->FieldIdOf(name));
}

int ZRFieldIter::FindCurrent(int fieldId) {
    return Move(container->FindCurrent(fieldId));
}

int ZRFieldIter::HasCurrent(int fieldId) {
    return container->HasCurrent(fieldId);
}

int ZRFieldIter::FindNextInGroup(int fieldId, const ZRFieldIter& reference) {
    return Move(container->FindNextInGroup(fieldId, slot, reference.slot));
}

int ZRFieldIter::FindOutsideRepeat(int fieldId) {
    return Move(container->FindOutsideRepeat(fieldId, slot));
}

int ZRFieldIter::ResetGroup() {
    int result = container->ResetGroup(slot);
    if (result == -1) valid = 0;
    return result;
}

InField* ZRFieldIter::GetField() {
    return valid ? container->GetFieldAt(slot) : nullptr;
}

int ZRFieldIter::AddLeaf(InField* field) {
    if (!valid) return -1;
    int result = container->AddLeaf(field, slot);
    if (result == -1) valid = 0;
    return result;
}

