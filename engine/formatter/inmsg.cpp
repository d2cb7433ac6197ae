#include "inmsg.h"

#include <cstring>

#include "pvx26tools/blkalloc.h"

InMsg::InMsg(const char* name, const char* bytes, int32_t len, int copy)
    : length(len < 0 ? 0 : len), formatName{}, data(nullptr), ownsCopy(false) {
    size_t n = name ? strnlen(name, 120) : 0;
    if (n > 0) memcpy(formatName, name, n);
    formatName[n] = '\0';
    if (copy != 0) {
        // One byte more, so an empty message still has a block.
        char* block = static_cast<char*>(BlkAlloc::Alloc(static_cast<size_t>(length) + 1));
        if (block != nullptr) {
            if (length > 0 && bytes != nullptr) memcpy(block, bytes, static_cast<size_t>(length));
            block[length] = '\0';
            data = block;
            ownsCopy = true;
        }
    } else {
        data = bytes ? bytes : "";
    }
}

InMsg::~InMsg() {
    if (ownsCopy) BlkAlloc::Free(const_cast<char*>(data));
}
