// The owning pointer arrays: growth, sort, binary search and sparse slots.
#include "zrcommon/narray.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The static live counter goes up and down with construction and destruction, so a leak or a
// double delete leaves it off zero. Compare ignores serial, so items with equal keys can still be
// told apart.
struct Item {
    static int live;
    int key;
    int serial;
    Item(int k, int s = 0) : key(k), serial(s) { ++live; }
    ~Item() { --live; }
    int Compare(const Item& other) const { return key < other.key ? -1 : (key > other.key ? 1 : 0); }
};
int Item::live = 0;

}  // namespace

TEST(NArray, GrowsByCapacityPlusOneAndOwns) {
    {
        NArray<Item, 2> a(2, true);
        EXPECT_EQ(a.Capacity(), 2);
        // A full array grows by its capacity plus one: the third append takes 2 to 5, and the
        // sixth takes 5 to 11.
        int expected[] = {2, 2, 5, 5, 5, 11};
        for (int i = 0; i < 6; ++i) {
            ASSERT_TRUE(a.Append(new Item(i)));
            EXPECT_EQ(a.Capacity(), expected[i]) << i;
        }
        EXPECT_EQ(a.Count(), 6);
        EXPECT_EQ(a.At(5)->key, 5);
        EXPECT_EQ(a.At(6), nullptr);
        EXPECT_EQ(a.At(-1), nullptr);
        // An index past the end removes nothing and returns 0. Removing the first item moves the
        // others down, so key 1 is then at index 0.
        EXPECT_EQ(a.RemoveAt(6), 0);
        EXPECT_EQ(a.RemoveAt(0), 1);
        EXPECT_EQ(a.At(0)->key, 1);
        EXPECT_EQ(a.Count(), 5);
        a.RemoveAll();
        EXPECT_EQ(Item::live, 0);
        // This item is left in place so that the destructor has something to delete; the check
        // after the scope proves it did.
        a.Append(new Item(1));
    }
    EXPECT_EQ(Item::live, 0);
}

TEST(NSortArray, SortsRandomArraysWithDuplicates) {
    // The fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (int size = 0; size <= 64; ++size) {
        for (int round = 0; round < 20; ++round) {
            NSortArray<Item, 4> a(4, true);
            std::uniform_int_distribution<int> keys(0, size / 3 + 1);  // many duplicates
            for (int i = 0; i < size; ++i) a.Append(new Item(keys(rng), i));
            // The answer tells whether Sort has run, not whether the items happen to be in order:
            // it is false even for size 0.
            EXPECT_FALSE(a.IsSorted());
            a.Sort();
            EXPECT_TRUE(a.IsSorted());
            ASSERT_EQ(a.Count(), size);
            for (int i = 1; i < size; ++i) ASSERT_LE(a.At(i - 1)->key, a.At(i)->key) << "size " << size;
            // No element lost or duplicated.
            std::vector<bool> serials(size, false);
            // With the count equal to size, seeing each serial at least once means each is there
            // exactly once.
            for (int i = 0; i < size; ++i) serials[a.At(i)->serial] = true;
            for (int i = 0; i < size; ++i) ASSERT_TRUE(serials[i]);
        }
    }
    // Already ordered, reversed and constant inputs.
    for (int pattern = 0; pattern < 3; ++pattern) {
        NSortArray<Item> a(20, true);
        // The keys rise from 0, fall from 1000 to 1, or are all 7.
        for (int i = 0; i < 1000; ++i) a.Append(new Item(pattern == 0 ? i : pattern == 1 ? 1000 - i : 7));
        a.Sort();
        for (int i = 1; i < 1000; ++i) ASSERT_LE(a.At(i - 1)->key, a.At(i)->key);
    }
    EXPECT_EQ(Item::live, 0);
}

TEST(NSearchArray, FindsFirstEqualElement) {
    NSearchArray<Item> a(20, true);
    int keys[] = {5, 1, 3, 3, 9, 3};
    for (int i = 0; i < 6; ++i) a.Append(new Item(keys[i], i));
    // The sorted keys are 1, 3, 3, 3, 5, 9, so the first 3 is at index 1, although a binary search
    // may land on another one.
    a.Sort();
    EXPECT_EQ(a.Find(Item(3)), 1);
    EXPECT_EQ(a.Search(Item(9))->key, 9);
    EXPECT_EQ(a.Find(Item(4)), -1);
    EXPECT_EQ(a.Search(Item(0)), nullptr);
    NSearchArray<Item> empty;
    EXPECT_EQ(empty.Find(Item(1)), -1);
}

TEST(NSparseArray, SlotsByIndex) {
    {
        NSparseArray<Item, 2> a(2, true);
        EXPECT_EQ(a.At(10), nullptr);
        ASSERT_TRUE(a.SetAt(10, new Item(10)));
        // The capacity follows the index, while Count gives the occupied slots.
        EXPECT_EQ(a.Capacity(), 12);
        EXPECT_EQ(a.Count(), 1);
        ASSERT_TRUE(a.SetAt(0, new Item(0)));
        ASSERT_TRUE(a.SetAt(10, new Item(11)));  // replaces and deletes the old one
        EXPECT_EQ(a.At(10)->key, 11);
        EXPECT_EQ(a.Count(), 2);
        EXPECT_EQ(a.At(5), nullptr);
        EXPECT_EQ(a.At(-1), nullptr);
        EXPECT_FALSE(a.SetAt(-1, nullptr));
        // kMaxIndex is itself out of range.
        EXPECT_FALSE(a.SetAt(NSparseArray<Item>::kMaxIndex, nullptr));
        EXPECT_EQ(Item::live, 2);
    }
    EXPECT_EQ(Item::live, 0);
}
