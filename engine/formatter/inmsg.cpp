#include "inmsg.h"

#include <cstring>

#include "pvx26tools/blkalloc.h"

namespace {
// A kept block far larger than the bytes is given up rather than held for the interface's life.
constexpr size_t kKeptBlockSlack = 64 * 1024;
}  // namespace

InMsg::InMsg(const char* name, const char* bytes, int32_t len, int copy)
    : length(0), formatName{}, data(nullptr), ownsCopy(false) {
    Assign(name, bytes, len, copy);
}

void InMsg::Assign(const char* name, const char* bytes, int32_t len, int copy) {
    Assign(name, name ? strnlen(name, 120) : 0, bytes, len, copy);
}

void InMsg::AssignCopy(const char* bytes) {
    // One byte more, so an empty message still has a block.
    const size_t need = static_cast<size_t>(length) + 1;
    if (blockSize < need || (blockSize > kKeptBlockSlack && blockSize / 4 > need)) {
        BlkAlloc::Free(block);
        block = static_cast<char*>(BlkAlloc::Alloc(need));
        blockSize = block != nullptr ? need : 0;
    }
    if (block != nullptr) {
        if (length > 0 && bytes != nullptr) memcpy(block, bytes, static_cast<size_t>(length));
        block[length] = '\0';
        data = block;
        ownsCopy = true;
    }
}

InMsg::~InMsg() {
    BlkAlloc::Free(block);
}
