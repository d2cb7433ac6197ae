// The subscription inventory item: its comparisons, its copies and the inventories that hold it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testing/rmgrfixtures.h"
#include "xrrules/zrrminventoryitem.h"

using qorv::testing::makeImportedSubscription;
using qorv::testing::SubsActions;

namespace {

// The first action carries two options and the second has another name, so tests can swap either
// the actions or the options and get a content that differs only in order.
const SubsActions kTwoActions = {{"putqueue", {{"QUE_NAME", "Q1"}, {"QUE_MGR", "M1"}}}, {"reformat", {{"FMT", "F1"}}}};

// Builds a subscription, patches its owner and, when keyName is given, its file name, and makes
// the item from it. The set is a local, so the returned item has to live without it. A failed
// isOk() is reported but does not stop the test, and the item is returned all the same.
std::unique_ptr<ZRRMInventoryItem> item(const std::string& subs, const SubsActions& actions = kTwoActions,
                                        const std::string& rule = "", const std::string& owner = "",
                                        int32_t active = 1, const std::string& keyName = "") {
    auto set = makeImportedSubscription("G", "T", rule, subs, "note", actions, active);
    std::snprintf(set->data.owner, sizeof set->data.owner, "%s", owner.c_str());
    if (!keyName.empty()) std::snprintf(set->keyName, sizeof set->keyName, "%s", keyName.c_str());
    auto made = std::make_unique<ZRRMInventoryItem>(set.get());
    EXPECT_EQ(made->isOk(), 1);
    return made;
}

std::string subsName(const ZRRMInventoryItem& i) {
    return i.set().subs.subsName;
}

TEST(InventoryItem, CompareIgnoresTheRuleAndRenamesByTheFileName) {
    auto a = item("S", kTwoActions, "R1");
    auto b = item("S", kTwoActions, "R2");
    EXPECT_EQ(a->compare(*b), 0);

    // Stored under B, met in the file as A: a candidate named A is that item, and takes the name B.
    auto stored = item("B", kTwoActions, "", "", 1, "A");
    auto candidate = item("A");
    // compare() may write to its argument: on a match the candidate takes the stored name. The
    // name is therefore read after the call, not before.
    EXPECT_EQ(stored->compare(*candidate), 0);
    EXPECT_EQ(subsName(*candidate), "B");

    auto other = item("C");
    EXPECT_EQ(stored->compare(*other), -1);
    EXPECT_EQ(subsName(*other), "C");
}

TEST(InventoryItem, FullCompareDecidesByContent) {
    // A different owner decides, and the candidate keeps its name.
    auto stored = item("B", kTwoActions, "", "ann", 1, "A");
    auto candidate = item("A", kTwoActions, "", "bob");
    // "ann" sorts before "bob", giving -1; against "adam" below, 'n' sorts after 'd', giving 1. A
    // result other than 0 must leave the candidate's name alone.
    EXPECT_EQ(stored->fullCompare(*candidate), -1);
    EXPECT_EQ(subsName(*candidate), "A");
    auto later = item("A", kTwoActions, "", "adam");
    EXPECT_EQ(stored->fullCompare(*later), 1);
    // The same content: equal, and then renamed.
    auto same = item("A", kTwoActions, "", "ann");
    EXPECT_EQ(stored->fullCompare(*same), 0);
    EXPECT_EQ(subsName(*same), "B");

    struct Case {
        const char* what;
        SubsActions first, second;
        int32_t firstActive, secondActive;
        short expected;
    };
    // Actions and options are compared by position, not as sets. Swapped actions set "putqueue"
    // against "reformat", giving -1; swapped options set QUE_NAME against QUE_MGR, giving 1, as
    // 'N' sorts after 'M'.
    const std::vector<Case> cases = {
        {"actions in another order", kTwoActions, {kTwoActions[1], kTwoActions[0]}, 1, 1, -1},
        {"options in another order",
         kTwoActions,
         {{"putqueue", {{"QUE_MGR", "M1"}, {"QUE_NAME", "Q1"}}}, kTwoActions[1]},
         1,
         1,
         1},
        {"more actions, whatever their names", {{"zzz", {}}, {"zzz", {}}}, {{"aaa", {}}}, 1, 1, 1},
        {"a smaller active flag", kTwoActions, kTwoActions, 0, 1, -1},
        {"another option value", kTwoActions, {{"putqueue", {{"QUE_NAME", "Q2"}, {"QUE_MGR", "M1"}}}, kTwoActions[1]}, 1, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both items share the name, rule and owner, so only the actions or the active flag can
        // decide the result.
        auto x = item("S", c.first, "", "", c.firstActive);
        auto y = item("S", c.second, "", "", c.secondActive);
        EXPECT_EQ(x->fullCompare(*y), c.expected);
    }
}

TEST(InventoryItem, OptionSequenceNumbersTakeNoPart) {
    auto set = makeImportedSubscription("G", "T", "", "S", "note", kTwoActions);
    ZRRMInventoryItem first(set.get());
    // The numbers change after the first item is built and before the second, so the two differ in
    // nothing else. This tests something only as long as the first item keeps its own copy of the
    // set.
    for (int j = 0; j < set->actions.At(0)->optionCount; ++j) set->actions.At(0)->options.At(j).data.optSeqNum += 7;
    set->actions.At(0)->data.actSeqNum = 9;
    ZRRMInventoryItem second(set.get());
    EXPECT_EQ(first.fullCompare(second), 0);
}

TEST(InventoryItem, ReturnSubsNameIsAlwaysTerminated) {
    auto i = item(std::string(120, 'x'));
    char out[ZRR_NAME_SIZE];
    // With every byte set to 'Z', a length of 120 can only come from a terminator written right
    // behind the name, not from a zero that happened to be there.
    std::memset(out, 'Z', sizeof out);
    i->returnSubsName(out);
    EXPECT_EQ(std::strlen(out), 120u);
    EXPECT_EQ(std::string(out), std::string(120, 'x'));
}

TEST(InventoryItem, CopiesOwnTheirActionSets) {
    auto original = item("S");
    ZRRMInventoryItem copy(*original);
    EXPECT_EQ(copy.isOk(), 1);
    EXPECT_EQ(original->fullCompare(copy), 0);
    EXPECT_NE(copy.set().actions.At(0), original->set().actions.At(0));
    ZRRMInventoryItem assigned;
    EXPECT_FALSE(assigned.set().actions.OwnsElements());
    assigned = copy;
    // Assigns over an item that already holds a set, from a temporary that dies at the end of this
    // statement. The name read next must come from storage the target owns.
    assigned = *item("T");
    EXPECT_EQ(subsName(assigned), "T");
    // Destroying the source first makes the next line read the copy's actions on their own; a
    // shared action pointer would dangle here.
    original.reset();
    EXPECT_EQ(std::string(copy.set().actions.At(1)->action.actName), "reformat");
}

TEST(InventoryContainers, GrowthRules) {
    NArray<ZRRMInventoryItem, 1> items(1, true);
    EXPECT_EQ(items.Capacity(), 1);
    items.Append(new ZRRMInventoryItem);
    items.Append(new ZRRMInventoryItem);
    // The second append overflows capacity 1 and grows it to 3; the third fits, and the fourth
    // grows it to 7.
    EXPECT_EQ(items.Capacity(), 3);
    items.Append(new ZRRMInventoryItem);
    items.Append(new ZRRMInventoryItem);
    EXPECT_EQ(items.Capacity(), 7);

    ZRRMActionSet action;
    EXPECT_EQ(action.options.Capacity(), 0u);
    // At() is no plain read: on an empty array, index 0 allocates room for 8 and becomes the last
    // used index.
    action.options.At(0);
    EXPECT_EQ(action.options.Capacity(), 8u);
    EXPECT_EQ(action.options.GetLast(), 0);
}

TEST(InventoryContainers, SortingAndSearchingChangeNoItem) {
    NSearchArray<ZRRMInventoryItem, 5> inventory(5, true);
    std::vector<std::string> before;
    for (int i = 0; i < 50; ++i) {
        char name[16];
        // 37 and 50 share no factor, so each number from 0 to 49 comes up exactly once, in
        // scrambled order: 0, 37, 24, 11 and so on.
        std::snprintf(name, sizeof name, "S%02d", (i * 37) % 50);
        // Half of them are stored under another name than the one the file gave.
        char stored[16];
        // The stored name is the next number, with 49 wrapping to 0: for i = 2 the file name is
        // S24 and the stored name S25.
        std::snprintf(stored, sizeof stored, "S%02d", ((i * 37) % 50 + 1) % 50);
        inventory.Append(i % 2 == 0 ? item(stored, {}, "", "", 1, name).release() : item(name, {}).release());
    }
    // Pairs each file name with its stored name and sorts the pairs, so a new order of the items
    // does not show but a renamed item does.
    auto snapshot = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < inventory.Count(); ++i)
            names.push_back(std::string(inventory.At(i)->set().keyName) + "/" + subsName(*inventory.At(i)));
        std::sort(names.begin(), names.end());
        return names;
    };
    before = snapshot();
    inventory.Sort();
    for (int i = 0; i < inventory.Count(); ++i) {
        const int found = ZRRMFindInventoryItem(inventory, *inventory.At(i));
        ASSERT_GE(found, 0);
        // Accepts any index whose item ranks equal, not just i itself.
        EXPECT_EQ(inventory.At(found)->orderCompare(*inventory.At(i)), 0);
    }
    // compare() renames on a match, so sorting or searching through it could alter stored names;
    // this check would catch that.
    EXPECT_EQ(snapshot(), before);
    for (int i = 1; i < inventory.Count(); ++i) EXPECT_LE(inventory.At(i - 1)->orderCompare(*inventory.At(i)), 0);

    // A candidate named by the file name of an item stored under another name is found by it, and the
    // Part's comparison then gives it the stored name.
    auto renamedStored = item("B1", {}, "", "", 1, "A1");
    // Relies on the Sort() above, since the position is found by order. release() hands the
    // pointer over to the inventory.
    inventory.InsertSorted(renamedStored.release());
    auto candidate = item("A1", {});
    const int found = ZRRMFindInventoryItem(inventory, *candidate);
    ASSERT_GE(found, 0);
    EXPECT_EQ(inventory.At(found)->compare(*candidate), 0);
    EXPECT_EQ(subsName(*candidate), "B1");
    // "NONE" sorts between A1 or B1 and the S names, so the search has to fail inside the range,
    // not just past an end.
    auto missing = item("NONE", {});
    EXPECT_EQ(ZRRMFindInventoryItem(inventory, *missing), -1);
}

}  // namespace
