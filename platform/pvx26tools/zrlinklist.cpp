/*
 * Stores pointers in order, turning a failed allocation into 0.
 */
#include "pvx26tools/zrlinklist.h"

#include <cstddef>
#include <new>

int ZRLinkList::append(void* item) {
    try {
        m_items.push_back(item);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

void* ZRLinkList::at(int index) const {
    // A stored null pointer reads back like a bad index.
    if (index < 0 || index >= count()) return nullptr;
    return m_items[static_cast<size_t>(index)];
}
