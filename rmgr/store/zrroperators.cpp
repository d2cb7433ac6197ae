/*
 * Spreads a short list of id ranges over a flat table at compile time, so that a lookup costs one
 * bounds check and one array read. Ids in the gaps between the ranges, such as 14 to 17, keep the
 * 0 the table starts with.
 */
#include "zrroperators.h"

#include <array>
#include <cstddef>

namespace zrr {

namespace {

// Families of operator ids and their type groups; ids in no family have group 0.
struct Family {
    int32_t first, last, group;
};
constexpr Family kFamilies[] = {
    {0, 1, 1},     {2, 7, 2},     {8, 13, 3},    {18, 23, 4},   {24, 29, 5},    {34, 39, 6},
    {56, 61, 9},   {62, 67, 10},  {68, 73, 11},  {74, 79, 12},  {80, 85, 13},   {86, 91, 14},
    {92, 97, 15},  {98, 103, 16}, {104, 105, 17}, {106, 111, 18}, {112, 117, 19}, {118, 123, 20},
    {124, 129, 21}, {130, 135, 22},
};

constexpr std::array<int32_t, kOperatorCount> makeTable() {
    std::array<int32_t, kOperatorCount> table{};
    // Both bounds count: {8, 13, 3} fills six entries. A range reaching past id 135 would not
    // compile, because a constant expression may not index outside the array.
    for (const Family& f : kFamilies)
        for (int32_t id = f.first; id <= f.last; ++id) table[static_cast<std::size_t>(id)] = f.group;
    return table;
}

constexpr std::array<int32_t, kOperatorCount> kTypeGroups = makeTable();

}  // namespace

int32_t OperatorTypeGroup(int32_t operId) {
    return operId < 0 || operId >= kOperatorCount ? 0 : kTypeGroups[static_cast<std::size_t>(operId)];
}

}  // namespace zrr
