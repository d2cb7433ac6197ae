#pragma once
// The slots of the field tree: nodes for parsed (sub)messages, leaves for parsed field instances,
// and the block table that numbers them.
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

class InField;

// A table indexed by a number whose entries (pointers or integers) are all zero until set. Entries
// live in zero-filled blocks allocated on first use, so growing never moves an entry.
template <class T>
class NBlockArray {
  public:
    // The block size is rounded up to a power of two.
    explicit NBlockArray(int blockSize = 16, int tableGrowth = 64)
        : growth(tableGrowth > 0 ? tableGrowth : 64) {
        int size = 1;
        shift = 0;
        while (size < blockSize && shift < 16) {
            size <<= 1;
            ++shift;
        }
        mask = size - 1;
    }
    ~NBlockArray() {
        for (int i = 0; i < tableSize; ++i) delete[] blocks[i];
        delete[] blocks;
    }
    NBlockArray(const NBlockArray&) = delete;
    NBlockArray& operator=(const NBlockArray&) = delete;

    // The entry at n; 0 above the highest index set or in a block never allocated.
    T Get(int n) const {
        if (n < 0 || n > highest) return T();
        int b = n >> shift;
        if (b >= tableSize || blocks[b] == nullptr) return T();
        return blocks[b][n & mask];
    }

    // False when n is negative or memory for the block or the table is not available; the table
    // then keeps its old contents.
    bool Set(int n, T value) {
        if (n < 0 || n > kMaxIndex) return false;
        int b = n >> shift;
        if (b >= tableSize) {
            int grown = b + growth;
            T** table = new (std::nothrow) T*[grown];
            if (table == nullptr) return false;
            for (int i = 0; i < grown; ++i) table[i] = i < tableSize ? blocks[i] : nullptr;
            delete[] blocks;
            blocks = table;
            tableSize = grown;
        }
        if (blocks[b] == nullptr) {
            blocks[b] = new (std::nothrow) T[mask + 1]();
            if (blocks[b] == nullptr) return false;
            ++blocksInUse;
        }
        blocks[b][n & mask] = value;
        if (n > highest) highest = n;
        return true;
    }

    int GetHighest() const { return highest; }
    // Lowers (or raises) the highest index; entries above it read as 0 afterwards.
    void SetHighest(int n) { highest = n < -1 ? -1 : n; }
    int GetBlocksInUse() const { return blocksInUse; }

    // Zero-fills every allocated block; the blocks stay allocated.
    void Clear() {
        for (int i = 0; i < tableSize; ++i)
            if (blocks[i] != nullptr)
                for (int k = 0; k <= mask; ++k) blocks[i][k] = T();
        highest = -1;
    }

  private:
    static constexpr int kMaxIndex = (1 << 28) - 1;
    T** blocks = nullptr;
    int tableSize = 0;
    int growth;
    int shift = 4;
    int mask = 15;
    int highest = -1;
    int blocksInUse = 0;
};

class ZRFieldTreeSlot;

// A growing run of slot pointers whose room, once made, can be written before it is counted, so a
// run of leaves is stored without a check per leaf.
class ZRSlotRun {
  public:
    ZRSlotRun() = default;
    ~ZRSlotRun() { delete[] items; }
    ZRSlotRun(const ZRSlotRun&) = delete;
    ZRSlotRun& operator=(const ZRSlotRun&) = delete;

    size_t size() const { return count; }
    size_t capacity() const { return room; }
    ZRFieldTreeSlot* operator[](size_t i) const { return items[i]; }
    ZRFieldTreeSlot* const* begin() const { return items; }
    ZRFieldTreeSlot* const* end() const { return items + count; }
    void clear() { count = 0; }
    // Forgets the entries from n on.
    void Truncate(size_t n) {
        if (n < count) count = n;
    }
    // Room for at least total entries; false without memory (the run keeps its contents).
    bool Grow(size_t total) {
        if (total <= room) return true;
        ZRFieldTreeSlot** grown = new (std::nothrow) ZRFieldTreeSlot*[total];
        if (grown == nullptr) return false;
        if (count != 0) std::memcpy(grown, items, count * sizeof(ZRFieldTreeSlot*));
        delete[] items;
        items = grown;
        room = total;
        return true;
    }
    // False without memory.
    bool Append(ZRFieldTreeSlot* slot) {
        if (count == room && !Grow(room < 32 ? 64 : 2 * room)) return false;
        items[count++] = slot;
        return true;
    }
    // The room after the last entry, to be written and then counted by Extend.
    ZRFieldTreeSlot** Tail() { return items + count; }
    void Extend(size_t n) { count += n; }

  private:
    ZRFieldTreeSlot** items = nullptr;
    size_t count = 0;
    size_t room = 0;
};

// The container's slots by number. A tree is built from slot 1 in document order and dropped whole,
// so the table only grows at its end and its memory is kept from tree to tree.
class ZRFieldSlotTable {
  public:
    ZRFieldTreeSlot* Get(int n) const {
        return static_cast<size_t>(n) < entries.size() ? entries[static_cast<size_t>(n)] : nullptr;
    }
    int GetHighest() const { return static_cast<int>(entries.size()) - 1; }
    // Forgets the slots above n.
    void Truncate(int n) { entries.Truncate(static_cast<size_t>(n < -1 ? 0 : n + 1)); }
    // Room for more slots without a failure in between; false without memory.
    bool Reserve(int more) {
        const size_t wanted = entries.size() + static_cast<size_t>(more < 0 ? 0 : more);
        return wanted <= entries.capacity() || entries.Grow(wanted < 2 * entries.size() ? 2 * entries.size() : wanted);
    }
    // The number the next appended slot takes.
    int NextNumber() const { return static_cast<int>(entries.size()); }
    // The room Reserve made: slots numbered NextNumber() onwards, counted by Extend.
    ZRFieldTreeSlot** Tail() { return entries.Tail(); }
    void Extend(size_t n) { entries.Extend(n); }
    // The slot's number, or -1 without memory.
    int Append(ZRFieldTreeSlot* slot) {
        if (!entries.Append(slot)) return -1;
        return static_cast<int>(entries.size()) - 1;
    }

  private:
    ZRSlotRun entries;
};

class ZRFieldTreeNode;

// A slot of the field tree. Its number is its index in the container's slot table; new slots take
// the next number, so numbers follow the document order of the parse.
class ZRFieldTreeSlot {
  public:
    ZRFieldTreeSlot(ZRFieldSlotTable* table, int repeating, bool leaf);
    virtual ~ZRFieldTreeSlot();
    ZRFieldTreeSlot(const ZRFieldTreeSlot&) = delete;
    ZRFieldTreeSlot& operator=(const ZRFieldTreeSlot&) = delete;

    virtual int AddChild(ZRFieldTreeSlot* child) = 0;
    virtual int Find(int fieldId, int excluded, int skipRepeating) = 0;
    // The nearest repeating slot above, 0 (the root) when there is none.
    int GetRepeatSlot() const {
        for (const ZRFieldTreeSlot* p = parent; p != nullptr; p = p->parent)
            if (p->repeating) return p->slotNumber;
        return 0;
    }
    int GetParentSlot() const { return parent ? parent->slotNumber : 0; }
    virtual int GetGroupSlot() = 0;
    virtual int Reset() = 0;
    virtual int ResetGroup() = 0;
    virtual void ClearChildren();

    // The leaf's field; null for nodes.
    InField* GetField() const { return field; }
    const char* GetName() const { return name ? name : ""; }
    int IsLeaf() const { return leaf ? 1 : 0; }
    int GetSlotNumber() const { return slotNumber; }
    int GetFieldId() const { return fieldId; }
    int IsReset() const { return resetFlag; }
    int IsRepeating() const { return repeating; }
    ZRFieldTreeSlot* GetParent() const { return parent; }
    void SetParent(ZRFieldTreeSlot* slot) { parent = slot; }
    // False when the slot could not be stored in the table (no memory).
    bool IsRegistered() const { return slotNumber >= 0; }
    // The node that takes this slot's children: the slot itself, or for a leaf its nearest node
    // above; null when there is none.
    ZRFieldTreeNode* ChildHolder();

  protected:
    // Takes the next slot number again for a kept slot: a fresh, unparented, not reset slot.
    void Renumber() {
        resetFlag = 0;
        parent = nullptr;
        slotNumber = table->Append(this);
    }

    ZRFieldSlotTable* table;
    ZRFieldTreeSlot* parent = nullptr;
    InField* field = nullptr;
    const char* name = nullptr;
    int slotNumber = -1;
    int fieldId = -1;
    int resetFlag = 0;
    int repeating;
    bool leaf;
};

// A parsed (sub)message: its children in order. The name is the format's, not copied.
class ZRFieldTreeNode : public ZRFieldTreeSlot {
  public:
    ZRFieldTreeNode(ZRFieldSlotTable* table, const char* name, int repeating);
    ~ZRFieldTreeNode() override;

    int AddChild(ZRFieldTreeSlot* child) override { return Append(child); }
    int Find(int fieldId, int excluded, int skipRepeating) override;
    int GetGroupSlot() override;
    int Reset() override;
    int ResetGroup() override;
    void ClearChildren() override { children.clear(); }

    int GetChildCount() const { return static_cast<int>(children.size()); }
    // The slot number of the child at position; 0 when there is none.
    int GetChild(int position) const {
        return static_cast<size_t>(position) < children.size()
                   ? children[static_cast<size_t>(position)]->GetSlotNumber()
                   : 0;
    }
    // The child's position, or -1 without memory.
    int Append(ZRFieldTreeSlot* child) {
        if (!children.Append(child)) return -1;
        return static_cast<int>(children.size()) - 1;
    }
    // The room Reserve made after the last child, counted by Extend.
    ZRFieldTreeSlot** Tail() { return children.Tail(); }
    void Extend(size_t n) { children.Extend(n); }
    // Room for more children without a failure in between; false without memory.
    bool Reserve(size_t more) {
        const size_t wanted = children.size() + more;
        return wanted <= children.capacity() || children.Grow(wanted < 2 * children.size() ? 2 * children.size() : wanted);
    }
    // A kept node made fresh under the next slot number.
    void Reuse(const char* name_, int repeating_) {
        name = name_;
        repeating = repeating_ ? 1 : 0;
        children.clear();
        Renumber();
    }

  private:
    // Children of the tree being built; a kept node clears them when reused.
    ZRSlotRun children;
};

// One parsed field instance. The field stays owned by its input message; the name is the one the
// container registered for the field id.
class ZRFieldTreeLeaf : public ZRFieldTreeSlot {
  public:
    ZRFieldTreeLeaf(ZRFieldSlotTable* table, InField* field, int fieldId, const char* name);

    int AddChild(ZRFieldTreeSlot* child) override;
    int Find(int fieldId, int excluded, int skipRepeating) override;
    int GetGroupSlot() override;
    int Reset() override;
    int ResetGroup() override;
    // A kept leaf made fresh under the next slot number.
    void Reuse(InField* field_, int fieldId_, const char* name_) {
        field = field_;
        fieldId = fieldId_;
        name = name_;
        Renumber();
    }
    // A kept leaf made fresh for another instance of the field it held last.
    void Reuse(InField* field_) {
        field = field_;
        Renumber();
    }
    // The same, hung under parent as the given slot number: the caller puts it in the table.
    void Rehang(InField* field_, ZRFieldTreeSlot* parent_, int number) {
        field = field_;
        resetFlag = 0;
        parent = parent_;
        slotNumber = number;
    }

    // The container's index of the field id's registry entry, -1 when unknown; kept with the leaf
    // so the next parse that puts the same field here need not look it up.
    int GetEntryIndex() const { return entryIndex; }
    void SetEntryIndex(int index) { entryIndex = index; }

  private:
    int entryIndex = -1;
};

inline ZRFieldTreeNode* ZRFieldTreeSlot::ChildHolder() {
    ZRFieldTreeSlot* holder = this;
    while (holder != nullptr && holder->leaf) holder = holder->parent;
    return static_cast<ZRFieldTreeNode*>(holder);
}
