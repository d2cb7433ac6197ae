#pragma once
#include <pvx26tools/pvx26toolsapi.h>

#include <cstddef>

// Small blocks for handles and queued messages.
class PVX26TOOLS_API BlkAlloc {
  public:
    // A block of at least size bytes, null for size 0 or when memory ran out.
    static void* Alloc(size_t size);
    // Returns a block from Alloc; null is harmless.
    static void Free(void* block);
};
