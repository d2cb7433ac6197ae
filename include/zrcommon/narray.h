#pragma once
// Owning arrays of element pointers, used by every library: NArray (append and index),
// NSortArray (adds a quicksort), NSearchArray (adds binary search) and NSparseArray (slots by index).
// Header-only: they carry no process-wide state.
#include <algorithm>
#include <cstring>
#include <new>

// How two elements order: negative, 0 or positive. Element types provide `int Compare(const T&) const`;
// a type that orders differently specialises this template.
template <class T>
struct NArrayCompare {
    static int Compare(const T& a, const T& b) { return a.Compare(b); }
};

template <class T, int N = 20>
class NArray {
  public:
    explicit NArray(int capacity = N, bool ownsElements = false) : m_ownsElements(ownsElements) {
        Reserve(capacity > 0 ? capacity : 1);
    }
    NArray(const NArray&) = delete;
    NArray& operator=(const NArray&) = delete;

    virtual ~NArray() {
        DeleteElements();
        delete[] m_elements;
    }

    // Element i, or null when i is out of range.
    T* At(int i) const { return (i < 0 || i >= m_count) ? nullptr : m_elements[i]; }
    T* operator[](int i) const { return At(i); }

    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    bool OwnsElements() const { return m_ownsElements; }
    void SetOwnsElements(bool owns) { m_ownsElements = owns; }
    bool IsSorted() const { return m_sorted; }

    // Stores the element after the last one; a full array grows to 2 * capacity + 1 slots.
    // False when the array cannot grow; the element is then not stored (nor deleted).
    bool Append(T* element) {
        if (m_count == m_capacity && Grow(m_capacity) == 0) return false;
        m_elements[m_count++] = element;
        m_sorted = false;
        return true;
    }

    // Deletes the elements when the array owns them (else only clears the slots); the count becomes 0.
    void RemoveAll() {
        DeleteElements();
        for (int i = 0; i < m_count; ++i) m_elements[i] = nullptr;
        m_count = 0;
        m_sorted = false;
    }

    // Removes element i (deleting it when owned) and moves the later ones down; 0 for a bad index.
    int RemoveAt(int i) {
        if (i < 0 || i >= m_count) return 0;
        if (m_ownsElements) delete m_elements[i];
        for (int k = i + 1; k < m_count; ++k) m_elements[k - 1] = m_elements[k];
        m_elements[--m_count] = nullptr;
        return 1;
    }

    // Grows the pointer store by n + 1 slots; n, or 0 when the capacity would not rise.
    int Grow(int n) {
        if (n < 0 || m_capacity > kMaxCapacity - n - 1) return 0;
        return Reserve(m_capacity + n + 1) ? n : 0;
    }

  protected:
    static constexpr int kMaxCapacity = 1 << 28;

    bool Reserve(int capacity) {
        if (capacity <= m_capacity) return true;
        T** grown = new (std::nothrow) T*[capacity];
        if (grown == nullptr) return false;
        for (int i = 0; i < capacity; ++i)
            grown[i] = (m_elements && i < m_capacity) ? m_elements[i] : nullptr;
        delete[] m_elements;
        m_elements = grown;
        m_capacity = capacity;
        return true;
    }

    void DeleteElements() {
        if (!m_ownsElements || m_elements == nullptr) return;
        for (int i = 0; i < m_count; ++i) {
            delete m_elements[i];
            m_elements[i] = nullptr;
        }
    }

    void Swap(int a, int b) {
        T* t = m_elements[a];
        m_elements[a] = m_elements[b];
        m_elements[b] = t;
    }

    T** m_elements = nullptr;
    int m_capacity = 0;
    int m_count = 0;
    bool m_ownsElements = false;
    bool m_sorted = false;
};

template <class T, int N = 20>
class NSortArray : public NArray<T, N> {
  public:
    using NArray<T, N>::NArray;

    // Median-of-three quicksort on an explicit stack; the shorter part is handled first, so the
    // stack holds at most about log2(count) ranges. Equal elements keep no particular order.
    void Sort() {
        T** e = this->m_elements;
        if (this->m_count > 1) {
            int stack[2 * 64];
            int top = 0;
            int lo = 0;
            int hi = this->m_count - 1;
            for (;;) {
                while (hi > lo) {
                    int mid = (lo + hi) / 2;
                    if (Cmp(e[lo], e[mid]) > 0) this->Swap(lo, mid);
                    if (Cmp(e[lo], e[hi]) > 0) this->Swap(lo, hi);
                    if (Cmp(e[mid], e[hi]) > 0) this->Swap(mid, hi);
                    if (hi - lo < 3) break;
                    T* pivot = e[mid];
                    this->Swap(mid, hi - 1);
                    int i = lo;
                    int j = hi - 1;
                    for (;;) {
                        ++i;
                        while (Cmp(e[i], pivot) < 0) ++i;
                        --j;
                        while (Cmp(e[j], pivot) > 0) --j;
                        if (j < i) break;
                        this->Swap(i, j);
                    }
                    this->Swap(i, hi - 1);
                    if (j - lo > hi - i - 1) {
                        stack[top++] = lo;
                        stack[top++] = j;
                        lo = i + 1;
                    } else {
                        stack[top++] = i + 1;
                        stack[top++] = hi;
                        hi = j;
                    }
                }
                if (top == 0) break;
                hi = stack[--top];
                lo = stack[--top];
            }
        }
        this->m_sorted = true;
    }

    // As Sort, but equal elements keep their order of appending (for tables where the first of
    // equal keys must win).
    void StableSort() {
        if (this->m_count > 1) {
            std::stable_sort(this->m_elements, this->m_elements + this->m_count,
                             [](const T* a, const T* b) { return Cmp(a, b) < 0; });
        }
        this->m_sorted = true;
    }

  protected:
    static int Cmp(const T* a, const T* b) { return NArrayCompare<T>::Compare(*a, *b); }
};

template <class T, int N = 20>
class NSearchArray : public NSortArray<T, N> {
  public:
    using NSortArray<T, N>::NSortArray;

    // Binary search over the sorted elements: the index of the first element equal to key, or -1.
    int Find(const T& key) const {
        return FindBy([&key](const T& element) { return NArrayCompare<T>::Compare(element, key); });
    }

    // The same search with a key of another type: compare(element) orders the element against the
    // key (negative, 0 or positive) as the elements' own order would.
    template <class Compare>
    int FindBy(Compare&& compare) const {
        int lo = 0;
        int hi = this->m_count - 1;
        int found = -1;
        while (lo <= hi) {
            int mid = lo + (hi - lo) / 2;
            int c = compare(*this->m_elements[mid]);
            if (c < 0) {
                lo = mid + 1;
            } else {
                if (c == 0) found = mid;
                hi = mid - 1;
            }
        }
        return found;
    }

    // The first element equal to key, or null.
    T* Search(const T& key) const { return this->At(Find(key)); }

    // Binary search within low..high: the index of an element equal to key, or -1 with *below and
    // *above the neighbours' indexes (-1 where there is none).
    int Search(const T& key, int low, int high, int* below, int* above) const {
        if (below != nullptr) *below = -1;
        if (above != nullptr) *above = -1;
        if (low < 0) low = 0;
        if (high >= this->m_count) high = this->m_count - 1;
        int first = low;
        int last = high;
        while (first <= last) {
            const int middle = first + (last - first) / 2;
            const int c = NArrayCompare<T>::Compare(*this->m_elements[middle], key);
            if (c == 0) return middle;
            if (c < 0)
                first = middle + 1;
            else
                last = middle - 1;
        }
        if (below != nullptr) *below = last;
        if (above != nullptr) *above = first <= high ? first : -1;
        return -1;
    }

    // The first index of the run of elements equal to key that holds `index`, or -1.
    int FirstMatch(const T& key, int index) const {
        if (index < 0 || index >= this->m_count) return -1;
        int first = -1;
        for (int i = index; i >= 0 && NArrayCompare<T>::Compare(*this->m_elements[i], key) == 0; --i) first = i;
        return first;
    }

    // Places the element after the last one equal to it (binary search, one move of the tail), so
    // the array stays sorted without a sort per element. An unsorted array is sorted first. False
    // when the array cannot grow; the element is then not stored (nor deleted).
    bool InsertSorted(T* element) {
        if (!this->m_sorted) this->Sort();
        if (this->m_count == this->m_capacity && this->Grow(this->m_capacity) == 0) return false;
        int lo = 0;
        int hi = this->m_count;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (NArrayCompare<T>::Compare(*this->m_elements[mid], *element) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        std::memmove(this->m_elements + lo + 1, this->m_elements + lo,
                     static_cast<size_t>(this->m_count - lo) * sizeof(T*));
        this->m_elements[lo] = element;
        ++this->m_count;
        this->m_sorted = true;
        return true;
    }
};

// Slots addressed by index, any of which may be empty; Count() is the number of occupied slots.
template <class T, int N = 20>
class NSparseArray : public NArray<T, N> {
  public:
    // Indexes at or above this are refused, so an id read from outside cannot ask for a huge array.
    static constexpr int kMaxIndex = 1 << 24;

    using NArray<T, N>::NArray;

    ~NSparseArray() override {
        if (this->m_ownsElements) {
            for (int i = 0; i<this->m_capacity&& this->m_count> 0; ++i) {
                if (this->m_elements[i] != nullptr) {
                    delete this->m_elements[i];
                    this->m_elements[i] = nullptr;
                    --this->m_count;
                }
            }
        }
        this->m_count = 0;  // the base destructor then has nothing left to delete
    }

    // The element at index, or null for an empty slot or an index out of range.
    T* At(int index) const {
        return (index < 0 || index >= this->m_capacity) ? nullptr : this->m_elements[index];
    }

    // Stores element at index, growing to index + 2 slots when needed. An element already there is
    // deleted when the array owns its elements. False for a bad index or when the array cannot grow.
    bool SetAt(int index, T* element) {
        if (index < 0 || index >= kMaxIndex) return false;
        if (index >= this->m_capacity && !this->Reserve(index + 2)) return false;
        T*& slot = this->m_elements[index];
        if (slot != nullptr) {
            if (this->m_ownsElements && slot != element) delete slot;
            --this->m_count;
        }
        slot = element;
        if (element != nullptr) ++this->m_count;
        return true;
    }

    T* operator[](int index) const { return At(index); }

    // Empties every slot (deleting owned elements).
    void RemoveAll() {
        for (int i = 0; i < this->m_capacity; ++i) {
            if (this->m_ownsElements) delete this->m_elements[i];
            this->m_elements[i] = nullptr;
        }
        this->m_count = 0;
    }

    // Appending and shifting have no meaning for a sparse array.
    bool Append(T*) = delete;
    int RemoveAt(int) = delete;
};
