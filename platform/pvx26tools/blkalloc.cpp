/*
 * Wraps malloc and free, with null for a zero size.
 */
#include "pvx26tools/blkalloc.h"

#include <cstdlib>

void* BlkAlloc::Alloc(size_t size) {
    if (size == 0) return nullptr;
    return std::malloc(size);
}

void BlkAlloc::Free(void* block) {
    std::free(block);
}
