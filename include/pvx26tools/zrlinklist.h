#pragma once
#include <pvx26tools/pvx26toolsapi.h>

#include <vector>

// An ordered list of pointers. It does not own what they point to.
class PVX26TOOLS_API ZRLinkList {
  public:
    using const_iterator = std::vector<void*>::const_iterator;

    // Appends the pointer at the end; returns 1 (0 when memory ran out).
    int append(void* item);
    int count() const { return static_cast<int>(m_items.size()); }
    // Item index in append order, null when index is out of range.
    void* at(int index) const;
    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }

  private:
    std::vector<void*> m_items;
};
