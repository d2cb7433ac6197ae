#pragma once
// Slot-order checks of exported classes, which clients compile against.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qorv::testing {

// The vtable entry a virtual member pointer names (Itanium C++ ABI: the pointer holds 1 plus the
// entry's byte offset), or -1 for a member that is not virtual. A virtual destructor takes two
// entries (complete and deleting).
template <class Member>
std::ptrdiff_t VtableEntry(Member member) {
    struct {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    } rep;
    static_assert(sizeof(member) == sizeof(rep));
    std::memcpy(&rep, &member, sizeof rep);
    if ((rep.pointer & 1) == 0) return -1;
    return static_cast<std::ptrdiff_t>((rep.pointer - 1) / sizeof(void*));
}

}  // namespace qorv::testing
