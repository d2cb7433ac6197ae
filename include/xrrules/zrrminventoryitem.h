#pragma once
// A light copy of one subscription as the rules import met it in an export file, kept in sorted
// inventories: found by group, message type and subscription name, compared in full to tell whether a
// subscription met again is the one already stored, and asked for the name it is stored under.
#include <cstdint>
#include <cstring>

#include "xrrules/xrrulesexport.h"
#include "xrrules/zrrapi.h"
#include "xrrules/zrrmitems.h"
#include "zrcommon/narray.h"

class XRRULES_API ZRRMInventoryItem {
  public:
    // An item with an empty, non-owning action list.
    ZRRMInventoryItem();
    // An owning copy of the set; isOk() tells whether every action set could be copied.
    explicit ZRRMInventoryItem(ZRRMSubscriptionSet* set);
    // Copies own their action sets and option records, so both sides are destroyed independently.
    ZRRMInventoryItem(const ZRRMInventoryItem& other);
    ZRRMInventoryItem& operator=(const ZRRMInventoryItem& other);
    ~ZRRMInventoryItem();

    // -1, 0 or 1 by group, message type and subscription name. When the names differ but this item's
    // file name is the other's name, the other takes this item's stored name and the result is 0.
    short compare(ZRRMInventoryItem& other);
    // 0 when both are the same subscription with the same owner, comment, active flag, actions and
    // options (by position; sequence numbers do not count). Only an equal result renames the other.
    short fullCompare(ZRRMInventoryItem& other);
    short compareAction(ZRRMActionSet* a, ZRRMActionSet* b);
    short compareOption(ZRROption& a, ZRROptionReadData& aData, ZRROption& b, ZRROptionReadData& bData);
    int isOk() const { return ok; }
    // Clears the 121 bytes of out and copies the stored subscription name into them.
    void returnSubsName(char* out) const;

    // The order of the inventories: group, message type and subscription name byte by byte, changing
    // neither side; and the look-up of an item stored under another name by its file name.
    int orderCompare(const ZRRMInventoryItem& other) const;
    int fileNameCompare(const ZRRMInventoryItem& candidate) const;

    const ZRRMSubscriptionSet& set() const { return subscription; }
    ZRRMSubscriptionSet& set() { return subscription; }

  private:
    int init(ZRRMSubscriptionSet* set);
    void copyFrom(const ZRRMInventoryItem& other);
    // The name rule: the subscription names differ, but this item's file name is the other side's.
    bool renamedAs(const char* mine, const char* theirs) const;

    int32_t ok = 0;
    ZRRMSubscriptionSet subscription;
};

// Inventories sort and search by a comparison that changes nothing, so a sort or a search cannot
// move an item out of the order the next search relies on.
template <>
struct NArrayCompare<ZRRMInventoryItem> {
    static int Compare(const ZRRMInventoryItem& a, const ZRRMInventoryItem& b) { return a.orderCompare(b); }
};

// Finds the candidate in a sorted inventory: by its name, else (the rename rule) an item whose file
// name is the candidate's name. The index, or -1.
template <int N>
int ZRRMFindInventoryItem(const NSearchArray<ZRRMInventoryItem, N>& inventory, const ZRRMInventoryItem& candidate) {
    const int found = inventory.Find(candidate);
    if (found >= 0) return found;
    for (int i = 0; i < inventory.Count(); ++i)
        if (inventory.At(i)->fileNameCompare(candidate) == 0) return i;
    return -1;
}
