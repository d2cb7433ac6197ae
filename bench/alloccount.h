/*
 * Replaces the global allocation operators with versions over malloc and aligned_alloc that add
 * one to a per-thread counter, so a benchmark can read the counter before and after a piece of
 * work. The definitions are not inline, so a second including source file would define them twice.
 * Every form of delete ends in free, which takes memory from both allocators.
 */
#pragma once
// Allocation counting for a benchmark program: every operator new of the process (the engine's too)
// counts on its thread, in t_allocations. Include it in exactly one source file of the program.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace {
// Being per thread it needs no locking, but allocations made by other threads do not show in the
// caller's count.
thread_local uint64_t t_allocations = 0;
}

void* operator new(size_t size) {
    ++t_allocations;
    // malloc(0) may return null, which would look like a failure, so an empty request takes one
    // byte.
    if (void* p = malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    ++t_allocations;
    if (void* p = malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// A failed request returns null and is still counted.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    ++t_allocations;
    return malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    ++t_allocations;
    return malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept {
    free(p);
}
void operator delete[](void* p) noexcept {
    free(p);
}
void operator delete(void* p, size_t) noexcept {
    free(p);
}
void operator delete[](void* p, size_t) noexcept {
    free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    free(p);
}
// Over-aligned types (the engine's fields are cache-line aligned) are counted the same way.
namespace {
void* AlignedAllocation(size_t size, std::align_val_t alignment) noexcept {
    const auto align = static_cast<size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 become 163 /
    // 64 * 64 = 128, and 0 becomes 64.
    const size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    return aligned_alloc(align, rounded);
}
}  // namespace
void* operator new(size_t size, std::align_val_t alignment) {
    ++t_allocations;
    if (void* p = AlignedAllocation(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) {
    ++t_allocations;
    if (void* p = AlignedAllocation(size, alignment)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    ++t_allocations;
    return AlignedAllocation(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    ++t_allocations;
    return AlignedAllocation(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept {
    free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    free(p);
}
