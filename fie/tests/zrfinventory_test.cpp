// Identity records, the run's sorted lists and the old data type names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zrfinventory.h"
#include "zrfresultlog.h"

namespace {

// Builds a search key or list element on the stack. snprintf cuts a name that is too long for the
// field and still terminates it, so Describe and Compare can read it as a C string.
ZRFInventoryItem Item(const std::string& name, int type, int version = 0) {
    ZRFInventoryItem item;
    std::snprintf(item.name, sizeof item.name, "%s", name.c_str());
    item.type = type;
    item.version = version;
    return item;
}

// Gives an item as text such as "A,18,5", so that a failed list comparison prints the items
// instead of raw bytes.
std::string Describe(const ZRFInventoryItem& item) {
    return std::string(item.name) + "," + std::to_string(item.type) + "," + std::to_string(item.version);
}

// Walks the list by index from 0, so a comparison with the result checks the order as well as the
// members.
std::vector<std::string> Contents(const ZRFInventoryList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(Describe(*list.At(i)));
    return out;
}

// The sizes follow from the fields: 124 bytes up to type, then two integers of 4 bytes, make 132,
// and the 4 bytes in front of the item make 136. Adding or widening a field shifts what a reader
// of the raw bytes finds.
TEST(ZRFInventoryItemTest, LayoutIsTheOneThePermissionLibraryReads) {
    EXPECT_EQ(132u, sizeof(ZRFInventoryItem));
    EXPECT_EQ(136u, sizeof(ZRMgrComponent));
    EXPECT_EQ(4u, offsetof(ZRMgrComponent, component) + offsetof(ZRFInventoryItem, name));
    EXPECT_EQ(124u, offsetof(ZRFInventoryItem, type));
    EXPECT_EQ(128u, offsetof(ZRFInventoryItem, version));
    // Neither object gets an initializer here, so the zeros and the empty name below have to come
    // from the types themselves.
    const ZRMgrComponent component;
    const ZRFInventoryItem item;
    EXPECT_EQ(0, component.hasComponent);
    EXPECT_EQ("", std::string(item.name));
    EXPECT_EQ(0, item.type);
    EXPECT_EQ(0, item.version);
}

TEST(ZRFInventoryItemTest, SortsByNameThenTypeAndVersionDescendingAndFindsEveryItem) {
    const std::vector<ZRFInventoryItem> items = {Item("A", 18, 2), Item("B", 1), Item("A", 5),
                                                 Item("A", 18, 5), Item("A", 7)};
    ZRFInventoryList list(50, true);
    // The list receives a pointer to a heap copy that the test never deletes, while the vector
    // keeps the values for the searches below.
    for (const ZRFInventoryItem& item : items) ASSERT_TRUE(list.InsertSorted(new ZRFInventoryItem(item)));
    // Type 18 comes before 7 and 5 under the name A, and within type 18 version 5 comes before 2.
    // The insertion order above is mixed on purpose of showing this.
    EXPECT_EQ((std::vector<std::string>{"A,18,5", "A,18,2", "A,7,0", "A,5,0", "B,1,0"}), Contents(list));
    for (const ZRFInventoryItem& item : items) {
        int below = 0;
        int above = 0;
        // Search gives the index of a match or -1, and FirstMatch starts from that index to reach
        // the first equal element. The inclusive upper bound is why Count() - 1 is passed.
        const int found = list.Search(item, 0, list.Count() - 1, &below, &above);
        const int first = list.FirstMatch(item, found);
        ASSERT_GE(first, 0) << Describe(item);
        EXPECT_EQ(0, list.At(first)->Compare(item));
    }
    int below = 0;
    int above = 0;
    EXPECT_EQ(-1, list.Search(Item("A", 6), 0, list.Count() - 1, &below, &above));
    EXPECT_EQ(2, below);  // ("A",7) sorts before, ("A",5) after
    EXPECT_EQ(3, above);
    // C sorts behind all five elements, so the neighbour below is the last index, 4, and there is
    // none above, which is reported as -1.
    EXPECT_EQ(-1, list.Search(Item("C", 1), 0, list.Count() - 1, &below, &above));
    EXPECT_EQ(4, below);
    EXPECT_EQ(-1, above);
    // ("A",5) is in the list, yet a start of -1 comes back as -1. A failed Search can therefore be
    // passed straight to FirstMatch.
    EXPECT_EQ(-1, list.FirstMatch(Item("A", 5), -1));
}

TEST(ZRFInventoryItemTest, NamesCompareAsUnsignedBytes) {
    // 0xC4 is 196 as an unsigned byte but -60 as a signed char. A signed comparison would put it
    // before 'A', which is 65, and the order would depend on the platform's char.
    EXPECT_LT(Item("A", 1).Compare(Item("\xC4", 1)), 0);
    EXPECT_GT(Item("AB", 1).Compare(Item("A", 1)), 0);
    EXPECT_EQ(0, Item("A", 1, 2).Compare(Item("A", 1, 2)));
}

// Placing each element at its position keeps the list equal to the sorted list after every
// insertion, also with many equal elements.
TEST(ZRFInventoryItemTest, SortedInsertionMatchesASortOfTheSameItems) {
    // The fixed seed gives the same sequence of numbers on each run, so a failure can be repeated
    // with the same build.
    std::mt19937 random(54);
    ZRFInventoryList list(50, true);
    std::vector<ZRFInventoryItem> inserted;
    for (int i = 0; i < 2000; ++i) {
        // 300 names, 23 types and 4 versions give 27600 combinations, few enough for 2000 draws to
        // repeat some of them. The order in which the three arguments draw is left to the
        // compiler, but the property holds for whatever items result.
        const ZRFInventoryItem item = Item("N" + std::to_string(random() % 300), static_cast<int>(random() % 23),
                                           static_cast<int>(random() % 4));
        inserted.push_back(item);
        ASSERT_TRUE(list.InsertSorted(new ZRFInventoryItem(item)));
        // Sorting the copy after each insertion would be slow, so the full comparison runs at 0,
        // 97, 194 and so on up to 1940, and once more after the last insertion.
        if (i % 97 == 0 || i == 1999) {
            std::vector<ZRFInventoryItem> sorted = inserted;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const ZRFInventoryItem& a, const ZRFInventoryItem& b) { return a.Compare(b) < 0; });
            ASSERT_EQ(static_cast<int>(sorted.size()), list.Count());
            for (size_t k = 0; k < sorted.size(); ++k)
                ASSERT_EQ(0, list.At(static_cast<int>(k))->Compare(sorted[k])) << "after " << i << " at " << k;
        }
    }
    EXPECT_TRUE(list.IsSorted());
}

TEST(ZRFRenamedCompTest, ComparesTheOriginalNameAndTypeOnly) {
    const ZRFRenamedComp entry(Item("L", 7), Item("L2", 7));
    // The renamed half of this key differs in name and type from the entry's, and the comparison
    // still gives 0. A lookup can thus be made before the new name is known.
    const ZRFRenamedComp key(Item("L", 7), Item("anything", 3));
    EXPECT_EQ(0, entry.Compare(key));
    EXPECT_NE(0, entry.Compare(ZRFRenamedComp(Item("L", 9), Item("L2", 9))));
    // The copy has to carry the renamed half too, although Compare would not notice its loss.
    ZRFRenamedComp copy(entry);
    EXPECT_EQ("L2", std::string(copy.GetRenamed().name));
    EXPECT_EQ(7, copy.GetRenamed().type);
    EXPECT_EQ(0, copy.GetRenamedVersion());

    ZRFRenamedList list(50, true);
    // M goes in before L, so the lookup below works only if the insertion sorts by the original
    // name.
    list.InsertSorted(new ZRFRenamedComp(Item("M", 18), Item("M2", 18)));
    list.InsertSorted(new ZRFRenamedComp(entry));
    int below = 0;
    int above = 0;
    const int found = list.FirstMatch(key, list.Search(key, 0, list.Count() - 1, &below, &above));
    ASSERT_GE(found, 0);
    EXPECT_EQ("L2", std::string(list.At(found)->GetRenamed().name));
}

TEST(ZRFRFFaOTest, KeepsAtMost120CharactersAndOrdersByFormat) {
    const std::string longName(130, 'F');
    // 130 characters go in and 120 come out, cut without an error.
    const ZRFRFFaO pair(longName.c_str(), "CTL");
    EXPECT_EQ(std::string(120, 'F'), pair.GetFormatName());
    EXPECT_STREQ("CTL", pair.GetControlName());
    // The right side has no control name and the left has "CTL", and they are still equal: only
    // the format name counts. The next check confirms it, since A sorts before B despite the
    // control names Z and A.
    EXPECT_EQ(0, pair.Compare(ZRFRFFaO(longName.c_str())));
    EXPECT_LT(ZRFRFFaO("A", "Z").Compare(ZRFRFFaO("B", "A")), 0);
}

TEST(ZRFMgrControlTest, AMarkedItemIsProcessedAnotherVersionIsNot) {
    // The mark is kept in this shared list, not in the handler object, which is why the list is
    // passed to both controls.
    ZRFInventoryList inventory(50, true);
    ZRFMgrControl control(&inventory, nullptr);
    control.OwnItem() = Item("L", 7);
    EXPECT_EQ(0, control.IsProcessed());
    EXPECT_EQ(1, control.MarkProcessed());
    EXPECT_EQ(1, control.IsProcessed());
    ZRFMgrControl other(&inventory, nullptr);
    // This item has the same name and version 0 but type 5 instead of 7, so the mark on type 7
    // does not cover it.
    other.OwnItem() = Item("L", 5);
    EXPECT_EQ(0, other.IsProcessed());
}

TEST(ZRFMapOldDataTypeNameTest, MapsByPrefixAndKeepsEverythingElse) {
    // A match on the beginning replaces the whole name, so "Ascii Stringy" loses its last letter
    // as well. Case counts, which leaves "ascii string" as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Ascii String", "String"},           {"Ascii Stringy", "String"},
        {"Ascii Numeric", "Numeric"},         {"Decimal, International", "Decimal International"},
        {"Decimal, U.S.", "Decimal U.S."},    {"ascii string", "ascii string"},
        {"Binary", "Binary"},                 {"", ""},
    };
    for (const auto& [old, expected] : cases) {
        char mapped[121];
        // The filling makes an output that was not written or not terminated visible, above all
        // for the empty name, where a zeroed buffer would pass by itself.
        std::memset(mapped, 'x', sizeof mapped);
        ZRFMapOldDataTypeName(old.c_str(), mapped);
        EXPECT_EQ(expected, std::string(mapped)) << old;
    }
}

}  // namespace
