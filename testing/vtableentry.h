#pragma once
// Slot checks of classes whose clients compile against a fixed virtual-call order.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qorv::testing {

// The vtable entry a virtual member pointer names (Itanium C++ ABI: the pointer holds 1 plus the
// entry's byte offset), or -1 for a member that is not virtual. The destructor takes entries 0 and 1,
// so the operation declared right after it sits at entry 2.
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
