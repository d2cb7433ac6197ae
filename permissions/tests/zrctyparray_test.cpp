// The record array behind key paths, cursors and result lists.
#include "zrcommon/zrctyparray.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

#pragma pack(push, 1)
struct Rec {
    int32_t id;
    char name[5];
    uint32_t guard;
};
#pragma pack(pop)

// Packed members are read by value: a reference to one may be misaligned.
int32_t idAt(ZRctypArray<Rec>& a, int i) {
    return a.At(i).id;
}
uint32_t guardAt(ZRctypArray<Rec>& a, int i) {
    return a.At(i).guard;
}

TEST(ZRctypArray, ReadingBeyondTheCapacityGrowsZeroedAndRaisesTheLastIndex) {
    ZRctypArray<Rec> a;
    EXPECT_EQ(-1, a.GetLast());
    EXPECT_EQ(0u, a.Capacity());
    a.At(0).id = 7;
    EXPECT_EQ(8u, a.Capacity());  // i + 8
    EXPECT_EQ(0, a.GetLast());
    a.At(3);  // a read raises the last index too
    EXPECT_EQ(3, a.GetLast());
    a.At(10).id = 11;
    EXPECT_EQ(18u, a.Capacity());
    EXPECT_EQ(10, a.GetLast());
    EXPECT_EQ(7, idAt(a, 0));  // kept over the growth
    for (int i = 8; i < 18; ++i) {
        if (i == 10) continue;
        EXPECT_EQ(0, idAt(a, i)) << i;
        EXPECT_EQ(0u, guardAt(a, i)) << i;  // a zeroed record never carries the guard word
    }
    a.Clear();
    EXPECT_EQ(-1, a.GetLast());
    EXPECT_EQ(nullptr, a.Get(0));
}

TEST(ZRctypArray, ResizeSetsTheLastIndexAndReserveLeavesIt) {
    ZRctypArray<Rec> a;
    a.At(1).id = 5;
    ASSERT_EQ(1, a.Resize(20));
    EXPECT_EQ(28u, a.Capacity());
    EXPECT_EQ(20, a.GetLast());
    EXPECT_EQ(5, idAt(a, 1));
    EXPECT_EQ(0, idAt(a, 27));

    ZRctypArray<int> b;
    ASSERT_EQ(1, b.Reserve(1000));
    EXPECT_EQ(-1, b.GetLast());
    EXPECT_EQ(1000u, b.Capacity());
    for (int i = 0; i < 1000; ++i) b.At(i) = i;
    EXPECT_EQ(1000u, b.Capacity());  // filling within the reserve never grows
    EXPECT_EQ(999, b.GetLast());
    EXPECT_EQ(1, b.Reserve(10));  // smaller: nothing changes
    EXPECT_EQ(1000u, b.Capacity());
}

TEST(ZRctypArray, NegativeIndexesAndSizesLeaveTheArrayAlone) {
    ZRctypArray<Rec> a;
    Rec& spare = a.At(-1);
    spare.id = 3;
    EXPECT_EQ(-1, a.GetLast());
    EXPECT_EQ(0, a.Resize(-5));
    EXPECT_EQ(0, a.Reserve(-1));
    EXPECT_EQ(0u, a.Capacity());
    EXPECT_NE(0u, ZR_RECORD_GUARD);
}

}  // namespace
