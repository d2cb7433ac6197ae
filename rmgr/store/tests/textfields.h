#pragma once
// Filling the fixed text fields of the store's records in tests.
#include <algorithm>
#include <cstring>
#include <string>

namespace zrrtest {

// The text cut to fit, the rest of the field zeroed.
inline void put(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace zrrtest
