// The subscription inventory item: copies of what the import read, compared in full and by name.
#include "xrrules/zrrminventoryitem.h"

#include <cstring>
#include <memory>

namespace {

// Byte-wise, as unsigned values, up to the terminator or the end of the field.
short compareName(const char* a, const char* b, size_t size) {
    // strncmp may return any negative or positive int; folding it to -1, 0 or 1 keeps the
    // narrowing to short from losing the sign or turning a difference into 0.
    const int c = std::strncmp(a, b, size);
    return static_cast<short>(c < 0 ? -1 : (c > 0 ? 1 : 0));
}

// Both fields must have the same size N, or the call does not compile. N also bounds the
// comparison, so a field without a terminator is not read past its end.
template <size_t N>
short compareField(const char (&a)[N], const char (&b)[N]) {
    return compareName(a, b, N);
}

// Copies a whole field and keeps it terminated, whatever the source held.
template <size_t N>
void copyField(char (&to)[N], const char (&from)[N]) {
    // All N bytes go over, those behind the terminator too; a source filled to its last byte loses
    // that byte to the terminator.
    std::memcpy(to, from, N);
    to[N - 1] = '\0';
}

}  // namespace

ZRRMInventoryItem::ZRRMInventoryItem() {
    subscription.actions.SetOwnsElements(false);
}

// Ownership is switched on before init runs, because init hands newly allocated action sets to the
// list. A null set or a failed copy leaves ok at 0.
ZRRMInventoryItem::ZRRMInventoryItem(ZRRMSubscriptionSet* set) {
    subscription.actions.SetOwnsElements(true);
    ok = init(set) != 0 ? 1 : 0;
}

ZRRMInventoryItem::ZRRMInventoryItem(const ZRRMInventoryItem& other) {
    copyFrom(other);
}

ZRRMInventoryItem& ZRRMInventoryItem::operator=(const ZRRMInventoryItem& other) {
    // copyFrom empties this item first, so without this test an item assigned to itself would lose
    // its contents.
    if (this != &other) copyFrom(other);
    return *this;
}

ZRRMInventoryItem::~ZRRMInventoryItem() = default;

void ZRRMInventoryItem::copyFrom(const ZRRMInventoryItem& other) {
    // The action sets this item owned go first; the copy owns its own.
    subscription.Reset();
    subscription.actions.SetOwnsElements(true);
    // init takes a non-const pointer but writes to none of the set's fields, so the source stays
    // as it was.
    ZRRMSubscriptionSet& source = const_cast<ZRRMSubscriptionSet&>(other.subscription);
    const int copied = init(&source);
    // A copy of a failed item is marked failed too, even when everything that item held could be
    // copied.
    ok = other.ok != 0 && copied != 0 ? 1 : 0;
}

// Makes a deep copy of the set and returns 1, or 0 for a null set, a missing action or option, or
// a failed allocation. After a failure the part copied so far stays, and actionCount covers just
// the actions that were completed. The effective and expiry dates are not copied, and fullCompare
// does not look at them either.
int ZRRMInventoryItem::init(ZRRMSubscriptionSet* set) {
    subscription.Reset();
    if (set == nullptr) return 0;
    copyField(subscription.keyName, set->keyName);
    copyField(subscription.subs.appName, set->subs.appName);
    copyField(subscription.subs.msgName, set->subs.msgName);
    copyField(subscription.subs.ruleName, set->subs.ruleName);
    copyField(subscription.subs.subsName, set->subs.subsName);
    copyField(subscription.data.owner, set->data.owner);
    copyField(subscription.data.comment, set->data.comment);
    subscription.data.subsActive = set->data.subsActive;
    subscription.actionCount = 0;
    for (int i = 0; i < set->actionCount; ++i) {
        const ZRRMActionSet* from = set->actions.At(i);
        if (from == nullptr) return 0;
        // The unique_ptr frees a half-built action on the early returns below; the list takes the
        // action over once Append has succeeded.
        auto action = std::unique_ptr<ZRRMActionSet>(new (std::nothrow) ZRRMActionSet);
        if (action == nullptr) return 0;
        copyField(action->action.appName, from->action.appName);
        copyField(action->action.msgName, from->action.msgName);
        copyField(action->action.ruleName, from->action.ruleName);
        copyField(action->action.subsName, from->action.subsName);
        copyField(action->action.actName, from->action.actName);
        action->data.actSeqNum = from->data.actSeqNum;
        for (int j = 0; j < from->optionCount; ++j) {
            const ZRRMOptionSet* option = from->options.Get(j);
            if (option == nullptr) return 0;
            ZRRMOptionSet& to = action->options.At(j);
            // An array that could not grow hands out its spare record: never write there.
            if (action->options.Get(j) != &to) return 0;
            // Fields that the lines below leave out, such as the option's actSeqNum, keep the
            // value clearRecord gives them.
            zrr_items::clearRecord(to.option);
            zrr_items::clearRecord(to.data);
            copyField(to.option.appName, option->option.appName);
            copyField(to.option.msgName, option->option.msgName);
            copyField(to.option.ruleName, option->option.ruleName);
            copyField(to.option.subsName, option->option.subsName);
            copyField(to.option.actName, option->option.actName);
            copyField(to.option.optName, option->option.optName);
            copyField(to.data.optVal, option->data.optVal);
            to.data.optSeqNum = option->data.optSeqNum;
            action->optionCount = j + 1;
        }
        if (!subscription.actions.Append(action.get())) return 0;
        action.release();
        subscription.actionCount = i + 1;
    }
    return 1;
}

// True when the names differ but theirs is the keyName of this item. With keyName "A" and stored
// name "B", mine "B" against theirs "A" is true; "A" against "A" is false, since equal names need
// no renaming.
bool ZRRMInventoryItem::renamedAs(const char* mine, const char* theirs) const {
    return compareName(mine, theirs, ZRR_NAME_SIZE) != 0 &&
           compareName(subscription.keyName, theirs, ZRR_NAME_SIZE) == 0;
}

// A name equal to this item's keyName also counts as a match, and then the stored name is written
// into other. If this item holds "B" under keyName "A" and other says "A", the result is 0 and
// other now says "B". A caller that still needs the name as read must keep its own copy.
short ZRRMInventoryItem::compare(ZRRMInventoryItem& other) {
    const ZRRSubs& mine = subscription.subs;
    ZRRSubs& theirs = other.subscription.subs;
    short c = compareField(mine.appName, theirs.appName);
    if (c != 0) return c;
    c = compareField(mine.msgName, theirs.msgName);
    if (c != 0) return c;
    c = compareField(mine.subsName, theirs.subsName);
    if (c == 0) return 0;
    if (compareField(subscription.keyName, theirs.subsName) == 0) {
        std::memcpy(theirs.subsName, mine.subsName, sizeof theirs.subsName);
        return 0;
    }
    return c;
}

// Equal means the same content, whichever rule it came with: rule names and sequence numbers are
// not compared.
short ZRRMInventoryItem::fullCompare(ZRRMInventoryItem& other) {
    const ZRRMSubscriptionSet& mine = subscription;
    ZRRMSubscriptionSet& theirs = other.subscription;
    short c = compareField(mine.subs.appName, theirs.subs.appName);
    if (c != 0) return c;
    c = compareField(mine.subs.msgName, theirs.subs.msgName);
    if (c != 0) return c;
    bool renamed = false;
    if (renamedAs(mine.subs.subsName, theirs.subs.subsName)) {
        renamed = true;
    } else {
        c = compareField(mine.subs.subsName, theirs.subs.subsName);
        if (c != 0) return c;
    }
    c = compareField(mine.data.owner, theirs.data.owner);
    if (c != 0) return c;
    c = compareField(mine.data.comment, theirs.data.comment);
    if (c != 0) return c;
    if (mine.data.subsActive != theirs.data.subsActive) return mine.data.subsActive < theirs.data.subsActive ? -1 : 1;
    // Different counts are settled here, so the loop can use one index for both lists.
    if (mine.actionCount != theirs.actionCount) return mine.actionCount > theirs.actionCount ? 1 : -1;
    for (int i = 0; i < mine.actionCount; ++i) {
        c = compareAction(mine.actions.At(i), theirs.actions.At(i));
        if (c != 0) return c;
    }
    // The stored name goes into other after everything else has matched; a difference found
    // earlier returns with other unchanged.
    if (renamed) std::memcpy(theirs.subs.subsName, mine.subs.subsName, sizeof theirs.subs.subsName);
    return 0;
}

short ZRRMInventoryItem::compareAction(ZRRMActionSet* a, ZRRMActionSet* b) {
    // A missing action set orders before a present one.
    if (a == nullptr || b == nullptr) return static_cast<short>(a == b ? 0 : (a == nullptr ? -1 : 1));
    short c = compareField(a->action.appName, b->action.appName);
    if (c != 0) return c;
    c = compareField(a->action.msgName, b->action.msgName);
    if (c != 0) return c;
    // Actions and options carry their own copy of the subscription name, so the renaming has to be
    // allowed at each level, or a renamed subscription with actions would not compare equal.
    if (!renamedAs(a->action.subsName, b->action.subsName)) {
        c = compareField(a->action.subsName, b->action.subsName);
        if (c != 0) return c;
    }
    c = compareField(a->action.actName, b->action.actName);
    if (c != 0) return c;
    if (a->optionCount != b->optionCount) return a->optionCount > b->optionCount ? 1 : -1;
    for (int j = 0; j < a->optionCount; ++j) {
        // The casts serve compareOption's non-const parameters; it changes neither option.
        ZRRMOptionSet* x = const_cast<ZRRMOptionSet*>(a->options.Get(j));
        ZRRMOptionSet* y = const_cast<ZRRMOptionSet*>(b->options.Get(j));
        // Two missing options count as equal and the loop goes on; a single missing one orders
        // first, as with the action sets.
        if (x == nullptr || y == nullptr) {
            if (x != y) return x == nullptr ? -1 : 1;
            continue;
        }
        c = compareOption(x->option, x->data, y->option, y->data);
        if (c != 0) return c;
    }
    return 0;
}

short ZRRMInventoryItem::compareOption(ZRROption& a, ZRROptionReadData& aData, ZRROption& b,
                                       ZRROptionReadData& bData) {
    short c = compareField(a.appName, b.appName);
    if (c != 0) return c;
    c = compareField(a.msgName, b.msgName);
    if (c != 0) return c;
    if (!renamedAs(a.subsName, b.subsName)) {
        c = compareField(a.subsName, b.subsName);
        if (c != 0) return c;
    }
    c = compareField(a.actName, b.actName);
    if (c != 0) return c;
    c = compareField(a.optName, b.optName);
    if (c != 0) return c;
    return compareField(aData.optVal, bData.optVal);
}

void ZRRMInventoryItem::returnSubsName(char* out) const {
    if (out == nullptr) return;
    // out must have room for ZRR_NAME_SIZE bytes. Clearing them all and copying at most
    // ZRR_NAME_SIZE - 1 leaves the result terminated.
    std::memset(out, 0, ZRR_NAME_SIZE);
    std::memcpy(out, subscription.subs.subsName, strnlen(subscription.subs.subsName, ZRR_NAME_SIZE - 1));
}

// Unlike compare, this looks at the stored names alone, ignores keyName and leaves both items
// unchanged.
int ZRRMInventoryItem::orderCompare(const ZRRMInventoryItem& other) const {
    const ZRRSubs& a = subscription.subs;
    const ZRRSubs& b = other.subscription.subs;
    short c = compareField(a.appName, b.appName);
    if (c == 0) c = compareField(a.msgName, b.msgName);
    if (c == 0) c = compareField(a.subsName, b.subsName);
    return c;
}

// Sets the keyName of this item against the subscription name of the candidate, so swapping the
// two items can change the result.
int ZRRMInventoryItem::fileNameCompare(const ZRRMInventoryItem& candidate) const {
    const ZRRSubs& a = subscription.subs;
    const ZRRSubs& b = candidate.subscription.subs;
    short c = compareField(a.appName, b.appName);
    if (c == 0) c = compareField(a.msgName, b.msgName);
    if (c == 0) c = compareField(subscription.keyName, b.subsName);
    return c;
}
