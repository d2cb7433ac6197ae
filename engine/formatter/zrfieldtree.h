#pragma once
// The slots of the field tree: nodes for parsed (sub)messages, leaves for parsed field instances,
// and the block table that numbers them.
#include <cstring>
#include <new>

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
using ZRFieldSlotTable = NBlockArray<ZRFieldTreeSlot*>;

// A slot of the field tree. Its number is its index in the container's slot table; new slots take
// the next number, so numbers follow the document order of the parse.
class ZRFieldTreeSlot {
  public:
    ZRFieldTreeSlot(ZRFieldSlotTable* table, int repeating);
    virtual ~ZRFieldTreeSlot();
    ZRFieldTreeSlot(const ZRFieldTreeSlot&) = delete;
    ZRFieldTreeSlot& operator=(const ZRFieldTreeSlot&) = delete;

    virtual int AddChild(ZRFieldTreeSlot* child) = 0;
    virtual int Find(int fieldId, int excluded, int skipRepeating) = 0;
    virtual int GetRepeatSlot();
    virtual int GetParentSlot();
    virtual int GetGroupSlot() = 0;
    virtual InField* GetField();
    virtual const char* GetName() = 0;
    virtual int Reset() = 0;
    virtual int ResetGroup() = 0;
    virtual int IsLeaf() = 0;
    virtual void ClearChildren();

    int GetSlotNumber() const { return slotNumber; }
    int GetFieldId() const { return fieldId; }
    int IsReset() const { return resetFlag; }
    int IsRepeating() const { return repeating; }
    ZRFieldTreeSlot* GetParent() const { return parent; }
    void SetParent(ZRFieldTreeSlot* slot) { parent = slot; }
    // False when the slot could not be stored in the table (no memory).
    bool IsRegistered() const { return registered; }

  protected:
    // Takes the next slot number again for a kept slot: a fresh, unparented, not reset slot.
    void Renumber();

    ZRFieldTreeSlot* SlotAt(int n) const { return table->Get(n); }

    ZRFieldSlotTable* table;
    int resetFlag = 0;
    int repeating;
    int slotNumber;
    int fieldId = -1;
    ZRFieldTreeSlot* parent = nullptr;
    bool registered = false;
};

// A parsed (sub)message: its children in order. The name is the format's, not copied.
class ZRFieldTreeNode : public ZRFieldTreeSlot {
  public:
    ZRFieldTreeNode(ZRFieldSlotTable* table, const char* name, int repeating);
    ~ZRFieldTreeNode() override;

    int AddChild(ZRFieldTreeSlot* child) override;
    int Find(int fieldId, int excluded, int skipRepeating) override;
    int GetGroupSlot() override;
    const char* GetName() override;
    int Reset() override;
    int ResetGroup() override;
    int IsLeaf() override { return 0; }
    void ClearChildren() override;

    int GetChildCount() const { return children.GetHighest() + 1; }
    int GetChild(int position) const { return children.Get(position); }
    // A kept node made fresh under the next slot number.
    void Reuse(const char* name, int repeating);

  private:
    const char* name;
    NBlockArray<int> children{16, 64};
};

// One parsed field instance. The field stays owned by its input message; the name is the one the
// container registered for the field id.
class ZRFieldTreeLeaf : public ZRFieldTreeSlot {
  public:
    ZRFieldTreeLeaf(ZRFieldSlotTable* table, InField* field, int fieldId, const char* name);

    int AddChild(ZRFieldTreeSlot* child) override;
    int Find(int fieldId, int excluded, int skipRepeating) override;
    int GetGroupSlot() override;
    InField* GetField() override { return field; }
    const char* GetName() override { return name; }
    int Reset() override;
    int ResetGroup() override;
    int IsLeaf() override { return 1; }
    // A kept leaf made fresh under the next slot number.
    void Reuse(InField* field, int fieldId, const char* name);

  private:
    InField* field;
    const char* name;
};
