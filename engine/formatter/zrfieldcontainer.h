#pragma once
// The field tree of one message interface: every field instance of the last parse, with reads by
// field name or id and instance, by tag, by current instance and relative to repeating groups.
// It belongs to one thread and takes no locks.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "zrcommon/narray.h"
#include "zrfieldtree.h"

class InField;
class InputFieldControl;
class ZRFunctionKeyPairCollection;
class ZRParsedFields;
class ZRSesDBBase;
namespace QORV {
namespace XDO {
class ZRDOData;
}
}  // namespace QORV

class ZRFieldContainer {
  public:
    ZRFieldContainer();
    ~ZRFieldContainer();
    ZRFieldContainer(const ZRFieldContainer&) = delete;
    ZRFieldContainer& operator=(const ZRFieldContainer&) = delete;

    // Slot numbers are ints; -1 means none.
    int AddNode(const char* name, int parentSlot, int repeating);
    // Takes the leaf's field id and name from the field and registers them.
    int AddLeaf(InField* field, int parentSlot);
    // The same with the id and name given (a field that is not cut from bytes, and tests).
    int AddLeaf(InField* field, int fieldId, const char* name, int parentSlot);
    // The fields of one message as leaves of a parent, in order: count, or -1 when one could not
    // be added (the leaves before it stay).
    int AddLeaves(const NArray<InField>& fields, int parentSlot);
    int GroupSlotOf(int slot) {
        ZRFieldTreeSlot* s = slots.Get(slot);
        return s ? s->GetGroupSlot() : -1;
    }
    // Slots that could not be added (no memory) since the last reset.
    int GetAddFailures() const { return addFailures; }

    int FindInstance(int fieldId, int instance, int start, int includeReset);
    // FindInstance(fieldId, 0, 0, 0) then GetFieldAt, answered by the instance lists: the first
    // instance's slot (-1 when none) and field, made the field's current one. False, with nothing
    // done, when the lists cannot answer and a search must.
    inline bool FirstInstance(int fieldId, int& slot, InField*& field);
    // The place of a field's instance list (-1 when no name is registered for the id). Registered
    // names stay for the container's life, so the place holds as long as the id does.
    int ListOf(int fieldId) const {
        const NameEntry* entry = fieldId > 0 ? EntryOf(fieldId) : nullptr;
        return entry != nullptr ? entry->index : -1;
    }
    // FirstInstance by the field's list place (ListOf).
    inline bool FirstInstanceAt(int list, int& slot, InField*& field);
    int FindTag(const char* tag, int length, int instance, int start);
    int FindCurrent(int fieldId);
    int HasCurrent(int fieldId);
    int FindNext(int fieldId, int after);
    int FindNextInGroup(int fieldId, int after, int referenceSlot);
    int FindInRepeat(int fieldId, int slot) {
        ZRFieldTreeSlot* s = slots.Get(slot);
        if (s == nullptr) return -1;
        ZRFieldTreeSlot* repeat = slots.Get(s->GetRepeatSlot());
        return repeat ? repeat->Find(fieldId, 0, 1) : -1;
    }
    int FindOutsideRepeat(int fieldId, int slot);
    int ResetGroup(int slot);
    // The leaf's field (null for nodes and missing slots); the slot becomes its field's current one.
    InField* GetFieldAt(int slot);

    int FieldIdOf(const char* name) const;
    const char* FieldNameOf(int fieldId) const;
    int RegisterFieldName(const char* name, int fieldId);

    const QORV::XDO::ZRDOData* GetFieldValue(const char* name, int instance);
    const char* GetFieldText(const char* name, int instance, int scan);
    const char* GetFieldTextById(int fieldId, int instance, int scan);
    // The instances of a field read in order until one has no text, in one pass over the slots.
    // The field's current instance is left as it was.
    int CountFieldTexts(const char* name);
    const char* GetFieldTextByTag(const char* tag, int instance);
    int GetFieldDataType(const char* name, int instance);
    int GetFieldDataLength(const char* name, int instance);

    int Reset();
    int ClearCurrent();

    // User functions: each parsed field whose control names a validation routine.
    int RunUserFunctions(ZRSesDBBase* session, ZRFunctionKeyPairCollection* functions);
    int CallUserFunction(const char* name, ZRFunctionKeyPairCollection* functions, InputFieldControl* control,
                         ZRSesDBBase* session, ZRParsedFields* fields);
    int GetLastUserFunctionStep() const { return lastUserFunctionStep; }
    const char* GetLastUserFunctionName() const { return lastUserFunctionName.c_str(); }

    int GetHighestSlot() const { return slots.GetHighest(); }
    ZRFieldTreeSlot* GetSlot(int slot) const { return slots.Get(slot); }

  private:
    friend class ZRFieldContainerTestPeer;
    struct NameEntry {
        std::string name;
        int fieldId;
        int index;  // position in registration order: the entry's place in the tables by field below
        uint32_t hash;
        NameEntry* nextById;
        // The name's buffer holds whole words (short names sit in the entry itself), so a text is
        // compared a word at a time: the last word's bytes that count are the mask's.
        size_t lastWord;
        uint64_t lastMask;
    };
    // A place of the open-addressed name table; an empty one has no entry.
    struct NamePlace {
        uint32_t hash;
        uint32_t length;
        NameEntry* entry;
    };
    // A name text the reads were given lately, by its address: callers pass the same literal or
    // kept string again and again, so its entry is found by one comparison of the text.
    struct RecentName {
        const char* text;
        NameEntry* entry;
    };
    struct IndexInfo {
        int instance;
        int slot;
    };
    // A leaf of a field's instance list: its slot and the field it holds, so a read by name and
    // instance goes to the field without the slot table and the leaf.
    struct Instance {
        int slot;
        InField* field;
    };
    // By a registered field's index: the slots and fields of its instances in tree order and its
    // current slot (0 for none), as of the tree it was last filled for. Most fields have one
    // instance, kept inline; the others follow in an array that grows and is emptied without being
    // freed.
    class FieldList {
      public:
        FieldList() = default;
        FieldList(FieldList&& other) noexcept
            : firstField(other.firstField), more(other.more), firstSlot(other.firstSlot), count(other.count),
              room(other.room), current(other.current), tree(other.tree), hint(other.hint) {
            other.more = nullptr;
            other.count = other.room = 0;
        }
        FieldList& operator=(FieldList&&) = delete;
        ~FieldList() { delete[] more; }

        size_t size() const { return count; }
        Instance At(size_t i) const { return i == 0 ? Instance{firstSlot, firstField} : more[i - 1]; }
        void clear() { count = 0; }
        // The position of the first instance at or after the slot (size() when none). A walk over
        // the instances asks for the one after the one it found last, so that one is tried first;
        // the test holds for any hint, so emptying the list leaves it.
        size_t FirstAtOrAfter(int slot) {
            size_t k;
            if (hint < count && At(hint).slot < slot && (hint + 1 == count || At(hint + 1).slot >= slot)) {
                k = hint + 1;
            } else {
                size_t low = 0, high = count;
                while (low < high) {
                    const size_t middle = low + (high - low) / 2;
                    if (At(middle).slot < slot)
                        low = middle + 1;
                    else
                        high = middle;
                }
                k = low;
            }
            if (k < count) hint = static_cast<uint32_t>(k);
            return k;
        }
        bool HasRoom() const { return count == 0 || count - 1 < room; }
        // Once HasRoom said so.
        void AppendInRoom(int slot, InField* field) {
            if (count == 0) {
                firstSlot = slot;
                firstField = field;
            } else {
                more[count - 1] = Instance{slot, field};
            }
            ++count;
        }
        // False without memory.
        bool Append(int slot, InField* field) {
            if (!HasRoom()) {
                const uint32_t grown = room < 4 ? 4 : 2 * room;
                Instance* moved = new (std::nothrow) Instance[grown];
                if (moved == nullptr) return false;
                for (uint32_t i = 0; i < room; ++i) moved[i] = more[i];
                delete[] more;
                more = moved;
                room = grown;
            }
            AppendInRoom(slot, field);
            return true;
        }

        InField* firstField = nullptr;
        Instance* more = nullptr;
        int firstSlot = 0;
        uint32_t count = 0;
        uint32_t room = 0;  // of more
        int current = 0;
        uint32_t tree = 0;
        uint32_t hint = 0;  // the position FirstAtOrAfter answered last
    };

    static uint32_t NameHash(const char* name, size_t& length);
    bool EnsureRoot();
    // AddLeaf once the root and the parent are known to be there.
    // The slot to hang new slots under (-1 is the root), null when there is none.
    ZRFieldTreeSlot* ParentOf(int parentSlot) {
        if (slots.Get(0) == nullptr && !EnsureRoot()) return nullptr;
        return slots.Get(parentSlot == -1 ? 0 : parentSlot);
    }
    // A leaf under parent, listed among holder's children (parent's ChildHolder); its name is the
    // field's own when nameOfField is set, and is asked for only when the field id is registered.
    int AddCheckedLeaf(InField* field, int fieldId, const char* name, bool nameOfField,
                       ZRFieldTreeSlot* parent, ZRFieldTreeNode* holder);
    // Puts the slot and field on the field's instance list; false without memory.
    bool List(int index, int slot, InField* field) { return Renewed(index).Append(slot, field); }
    // The entry's list in this tree: one last filled for an earlier tree is emptied first.
    FieldList& Renewed(int index) {
        FieldList& listed = lists[static_cast<size_t>(index)];
        if (listed.tree != tree) Renew(listed);
        return listed;
    }
    void Renew(FieldList& listed) {
        listed.clear();
        listed.current = 0;
        listed.tree = tree;
    }
    void SetCurrentAt(int index, int slot) { Renewed(index).current = slot; }
    // The next kept leaf (or a new one) made fresh for the field, with its registry entry; null
    // without memory.
    ZRFieldTreeLeaf* TakeLeaf(InField* field, int fieldId, const char* name, bool nameOfField);
    const char* RegisteredName(int fieldId) const;
    NameEntry* EntryOf(int fieldId) const;
    // Whether the NUL-terminated text is the registered name; names are a few bytes long, so a
    // plain loop beats a library call.
    static bool SameName(const char* text, const char* name) {
        for (size_t i = 0;; ++i) {
            const char c = text[i];
            if (c != name[i]) return false;
            if (c == '\0') return true;
        }
    }
    // Texts often sit at a fixed stride (strings in a vector): a multiplicative hash spreads them.
    static size_t RecentPlace(const char* text) {
        const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text));
        return static_cast<size_t>((address * 0x9E3779B97F4A7C15ull) >> 56) & (kRecentNames - 1);
    }
    // SameName a word at a time. A word of the text is read only where it cannot cross into the
    // next page, and a text that ends early differs from the name within the word that holds its
    // end, so the bytes read after the text's end decide nothing, as do those after the name's NUL
    // in its buffer; the sanitizers are told so.
    __attribute__((no_sanitize("address", "thread"))) static bool SameWords(const char* text,
                                                                            const NameEntry* entry) {
        using Word [[gnu::may_alias, gnu::aligned(1)]] = uint64_t;
        const char* name = entry->name.data();
        if constexpr (std::endian::native != std::endian::little) return SameName(text, entry->name.c_str());
        const size_t last = entry->lastWord;
        for (size_t w = 0;; ++w, text += sizeof(uint64_t)) {
            if ((reinterpret_cast<uintptr_t>(text) & 4095u) > 4096u - sizeof(uint64_t))
                return SameName(text, name + w * sizeof(uint64_t));
            const uint64_t got = *reinterpret_cast<const Word*>(text);
            const uint64_t want = *reinterpret_cast<const Word*>(name + w * sizeof(uint64_t));
            if (w == last) return ((got ^ want) & entry->lastMask) == 0;
            if (got != want) return false;
        }
    }
    NameEntry* EntryByName(const char* name) const {
        if (name == nullptr) return nullptr;
        const RecentName& recent = recentNames[RecentPlace(name)];
        if (recent.text == name && SameWords(name, recent.entry)) return recent.entry;
        return EntryByHash(name);
    }
    // The entry from the name table, remembered by the text's address.
    NameEntry* EntryByHash(const char* name) const;
    bool PlaceName(NameEntry* entry, size_t length);
    InField* FindField(const char* name, int instance, int scan);
    void SetCurrent(int fieldId, int slot);

    std::vector<NamePlace> namePlaces;  // a power of two long, at most half full
    static constexpr size_t kRecentNames = 256;
    mutable RecentName recentNames[kRecentNames] = {};
    NameEntry* byId[256] = {};
    int entries = 0;
    ZRFieldSlotTable slots;
    // Slots are kept from parse to parse; the first nodesInUse and leavesInUse are in the tree.
    std::vector<ZRFieldTreeNode*> nodes;
    std::vector<ZRFieldTreeLeaf*> leaves;
    size_t nodesInUse = 0;
    size_t leavesInUse = 0;
    // By a registered field's index. The instance lists answer searches from the top while no slot
    // has been reset.
    std::vector<FieldList> lists;
    // The number of the tree being built: a reset moves to the next one instead of visiting the
    // lists, and a list filled for another tree reads as empty.
    uint32_t tree = 1;
    bool slotsReset = false;
    bool instancesComplete = true;
    // instancesComplete && !slotsReset, kept apart so a read by name tests one flag.
    bool listsAnswer = true;
    // Fields without a registered name (no memory for the entry) fall back to hashed tables by id.
    std::unordered_map<int, int> current;
    std::unordered_map<int, IndexInfo> lookupCache;
    int lastUserFunctionStep = 0;
    int addFailures = 0;
    std::string lastUserFunctionName;
};

inline bool ZRFieldContainer::FirstInstance(int fieldId, int& slot, InField*& field) {
    if (!listsAnswer) return false;
    return FirstInstanceAt(ListOf(fieldId), slot, field);
}

inline bool ZRFieldContainer::FirstInstanceAt(int list, int& slot, InField*& field) {
    if (!listsAnswer) return false;
    slot = -1;
    field = nullptr;
    if (list < 0) return true;
    FieldList& listed = Renewed(list);
    if (listed.size() == 0) return true;
    const Instance first = listed.At(0);
    listed.current = first.slot;
    slot = first.slot;
    field = first.field;
    return true;
}

// A position in a field tree. A lookup that fails only clears the valid flag.
class ZRFieldIter {
  public:
    explicit ZRFieldIter(ZRFieldContainer* container) : container(container) {}
    ZRFieldIter(const ZRFieldIter& other) = default;
    // Copies position and validity, not the container.
    ZRFieldIter& operator=(const ZRFieldIter& other) {
        slot = other.slot;
        valid = other.valid;
        return *this;
    }

    void Reset() {
        slot = -1;
        valid = 0;
    }
    int GetSlot() const { return slot; }
    int IsValid() const { return valid; }
    ZRFieldContainer* GetContainer() const { return container; }

    int Find(const char* name, int instance, int scan);
    int Find(int fieldId, int instance, int scan);
    int FindTag(const char* tag, int length, int instance = 0);
    int FindCurrent(const char* name);
    int FindCurrent(int fieldId);
    int HasCurrent(int fieldId);
    // The steps a compound output takes per occurrence and field are inline.
    int FindNext(int fieldId) { return Move(container->FindNext(fieldId, slot)); }
    int FindNextInGroup(int fieldId, const ZRFieldIter& reference);
    int FindInRepeat(int fieldId) { return Move(container->FindInRepeat(fieldId, slot)); }
    int FindOutsideRepeat(int fieldId);
    int ResetGroup();
    InField* GetField();
    // Find(fieldId, 0, 0), then GetField: the per-field read of output building, inline.
    InField* FindFirstField(int fieldId) {
        int found = -1;
        InField* field = nullptr;
        if (container->FirstInstance(fieldId, found, field)) {
            Move(found);
            return field;
        }
        Find(fieldId, 0, 0);
        return GetField();
    }
    // Building is inline: a parse adds a node, its leaves and goes up again for every message.
    int AddNode(const char* name, int repeating) { return Move(container->AddNode(name, slot, repeating)); }
    int AddLeaf(InField* field);
    // The fields of one message under the current node; -1 (and no longer valid) on failure.
    int AddLeaves(const NArray<InField>& fields) {
        if (!valid) return -1;
        const int result = container->AddLeaves(fields, slot);
        if (result == -1) valid = 0;
        return result;
    }
    int Up() { return Move(container->GroupSlotOf(slot)); }

  private:
    int Move(int result) {
        if (result == -1) {
            valid = 0;
        } else {
            slot = result;
            valid = 1;
        }
        return result;
    }

    ZRFieldContainer* container;
    int slot = -1;
    int valid = 0;
};
