#pragma once
// Reference-counted objects and the pointers that hold them.
#include <atomic>
#include <cstdint>
#include <utility>

#include "utik21/utik21export.h"

namespace QORV {
namespace UTIK {

// Base of objects shared through RCPointer. The count starts at 0; the last Release deletes.
class UTIK21_API RCObject {
  public:
    RCObject() = default;
    RCObject(const RCObject&) : m_refs(0) {}
    RCObject& operator=(const RCObject&) { return *this; }
    virtual ~RCObject() = default;

    void AddRef() const { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() const {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int32_t GetRefCount() const { return m_refs.load(std::memory_order_relaxed); }

  private:
    mutable std::atomic<int32_t> m_refs{0};
};

// Counted pointer to an RCObject (T may be const: see RCPointerConst).
template <class T>
class RCPointer {
  public:
    RCPointer() = default;
    RCPointer(T* p) : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    RCPointer(const RCPointer& o) : RCPointer(o.m_p) {}
    RCPointer(RCPointer&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <class U>
    RCPointer(const RCPointer<U>& o) : RCPointer(o.Get()) {}
    ~RCPointer() { Reset(); }

    RCPointer& operator=(const RCPointer& o) {
        RCPointer(o).Swap(*this);
        return *this;
    }
    RCPointer& operator=(RCPointer&& o) noexcept {
        RCPointer(std::move(o)).Swap(*this);
        return *this;
    }
    RCPointer& operator=(T* p) {
        RCPointer(p).Swap(*this);
        return *this;
    }

    void Reset() {
        if (m_p) std::exchange(m_p, nullptr)->Release();
    }
    void Swap(RCPointer& o) noexcept { std::swap(m_p, o.m_p); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool IsNull() const { return m_p == nullptr; }

    friend bool operator==(const RCPointer& a, const RCPointer& b) { return a.m_p == b.m_p; }

  private:
    T* m_p = nullptr;
};

// Counted const pointer.
template <class T>
using RCPointerConst = RCPointer<const T>;

// Owning holder of one object, deleted when the holder goes or is reset.
template <class T>
class AutoPointer {
  public:
    AutoPointer() = default;
    explicit AutoPointer(T* p) : m_p(p) {}
    AutoPointer(const AutoPointer&) = delete;
    AutoPointer& operator=(const AutoPointer&) = delete;
    AutoPointer(AutoPointer&& o) noexcept : m_p(o.Release()) {}
    AutoPointer& operator=(AutoPointer&& o) noexcept {
        Reset(o.Release());
        return *this;
    }
    AutoPointer& operator=(T* p) {
        Reset(p);
        return *this;
    }
    ~AutoPointer() { delete m_p; }

    // Replaces the held object, deleting the old one.
    void Reset(T* p = nullptr) {
        T* old = std::exchange(m_p, p);
        if (old != p) delete old;
    }
    // Gives up ownership without deleting.
    T* Release() { return std::exchange(m_p, nullptr); }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

  private:
    T* m_p = nullptr;
};

}  // namespace UTIK
}  // namespace QORV
