#pragma once
// ZRctypArray<T>: the resizable record array behind the management libraries' cursors, key paths and
// result lists; and the one record-guard word every request record of those libraries ends in.
// Header-only: no process-wide state.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// Set by a caller in the guard word of every request record before passing it in; never 0, so a
// zero-filled record never passes.
inline constexpr uint32_t ZR_RECORD_GUARD = 0x5A52C7A9u;

template <class T>
class ZRctypArray {
    // Records are copied and zero-filled as bytes.
    static_assert(std::is_trivially_copyable_v<T>, "ZRctypArray holds trivially copyable records");

  public:
    ZRctypArray() { std::memset(static_cast<void*>(&m_spare), 0, sizeof(T)); }
    ZRctypArray(const ZRctypArray&) = delete;
    ZRctypArray& operator=(const ZRctypArray&) = delete;
    ~ZRctypArray() { std::free(m_data); }

    // The element to read or write at index i. At or beyond the capacity the array first grows to
    // i + 8 elements; when that fails, or for a negative index, the spare element is handed out and
    // the last index stays. Otherwise the last index rises to at least i.
    T& At(int i) {
        if (i < 0) return m_spare;
        if (static_cast<uint32_t>(i) >= m_capacity && !grow(static_cast<uint32_t>(i) + 8)) return m_spare;
        if (i > m_last) m_last = i;
        return m_data[i];
    }
    T& operator[](int i) { return At(i); }

    // Grows to n + 8 elements (old ones kept, the rest zeroed) and sets the last index to n. 1 on
    // success; 0 when no storage could be had, with the array unchanged.
    int Resize(int n) {
        if (n < 0 || !grow(static_cast<uint32_t>(n) + 8)) return 0;
        m_last = n;
        return 1;
    }

    // Sizes the array once to at least n elements (e.g. from a query's row count before a fill),
    // leaving the last index alone. 1 on success, 0 when no storage could be had.
    int Reserve(int n) {
        if (n < 0) return 0;
        if (static_cast<uint32_t>(n) <= m_capacity) return 1;
        return grow(static_cast<uint32_t>(n)) ? 1 : 0;
    }

    // Highest index in use; -1 when empty. Fill operations reset it before they write.
    int GetLast() const { return m_last; }
    void SetLast(int last) { m_last = last < -1 ? -1 : last; }
    void Clear() { m_last = -1; }
    // Frees the record store and leaves the array empty (capacity 0).
    void FreeRowBuffer() {
        std::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
        m_last = -1;
    }
    // Number of elements in use.
    int Count() const { return m_last + 1; }
    uint32_t Capacity() const { return m_capacity; }
    // Read access without growing: null beyond the last index.
    const T* Get(int i) const { return (i < 0 || i > m_last) ? nullptr : &m_data[i]; }

  private:
    // Grows the buffer to `capacity` elements when it is smaller; new elements are zero bytes.
    bool grow(uint32_t capacity) {
        if (capacity <= m_capacity) return true;
        if (capacity > SIZE_MAX / sizeof(T)) return false;
        T* data = static_cast<T*>(std::malloc(static_cast<size_t>(capacity) * sizeof(T)));
        if (data == nullptr) return false;
        if (m_capacity > 0) std::memcpy(static_cast<void*>(data), m_data, m_capacity * sizeof(T));
        std::memset(static_cast<void*>(data + m_capacity), 0, (capacity - m_capacity) * sizeof(T));
        std::free(m_data);
        m_data = data;
        m_capacity = capacity;
        return true;
    }

    T* m_data = nullptr;
    T m_spare;
    uint32_t m_capacity = 0;
    int m_last = -1;
};
