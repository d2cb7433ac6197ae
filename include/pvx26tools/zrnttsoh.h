#pragma once
#include <pvx26tools/ntkeys.h>
#include <pvx26tools/zrsystemerror.h>

#include <cstdint>
#include <new>
#include <type_traits>

// One value of type T per thread.
template <class T>
class ZRThreadSpecificObjectHandler {
  public:
    // 0 when the thread-specific key was created and the handler is usable.
    virtual int GetStatus() const = 0;
    virtual ~ZRThreadSpecificObjectHandler() = default;
    // Stores the calling thread's value; 0 on success.
    virtual int Set(T value) = 0;
    // The calling thread's value; T() when the thread has stored none.
    virtual T Get() const = 0;
};

// The handler over the nt_key_* service. T is a pointer or an integer no wider than a pointer;
// the value itself is kept in the key's slot, so a zero value means "none" to the clean-up routine.
template <class T>
class ZRNTThreadSpecificObjectHandler : public ZRThreadSpecificObjectHandler<T> {
    static_assert(std::is_pointer_v<T> || std::is_integral_v<T> || std::is_enum_v<T>,
                  "thread-specific values are pointers or integers");
    static_assert(sizeof(T) <= sizeof(void*), "thread-specific values must fit a pointer");

  public:
    explicit ZRNTThreadSpecificObjectHandler(nt_key_cleanup_t cleanup = nullptr) {
        m_status = nt_key_create(&m_key, cleanup);
        if (m_status != 0) {
            Report(m_status, "ZRNTThreadSpecificObjectHandler::ZRNTThreadSpecificObjectHandler",
                   "call to nt_key_create failed");
        }
    }

    // Allocates a handler whose key has the given clean-up routine. The handler is returned and
    // stored in *out also when the key could not be created (GetStatus tells); null when the
    // handler itself could not be allocated.
    static ZRNTThreadSpecificObjectHandler* Create(ZRNTThreadSpecificObjectHandler** out,
                                                   nt_key_cleanup_t cleanup) {
        auto* handler = new (std::nothrow) ZRNTThreadSpecificObjectHandler(cleanup);
        if (out != nullptr) *out = handler;
        return handler;
    }

    ZRNTThreadSpecificObjectHandler(const ZRNTThreadSpecificObjectHandler&) = delete;
    ZRNTThreadSpecificObjectHandler& operator=(const ZRNTThreadSpecificObjectHandler&) = delete;

    int GetStatus() const override { return m_status; }

    ~ZRNTThreadSpecificObjectHandler() override {
        if (m_status != 0) return;
        int rc = nt_key_delete(m_key);
        if (rc != 0) {
            Report(rc, "ZRNTThreadSpecificObjectHandler::~ZRNTThreadSpecificObjectHandler",
                   "call to nt_key_delete failed");
        }
    }

    int Set(T value) override {
        if (m_status != 0) return m_status;
        int rc = nt_setspecific(m_key, ToSlot(value));
        if (rc != 0) {
            Report(rc, "ZRNTThreadSpecificObjectHandler<G>::setObject", "call to nt_setspecific failed");
        }
        return rc;
    }

    T Get() const override {
        if (m_status != 0) return T();
        return FromSlot(nt_getspecific(m_key));
    }

  private:
    static const void* ToSlot(T value) {
        if constexpr (std::is_pointer_v<T>) {
            return reinterpret_cast<const void*>(value);
        } else {
            return reinterpret_cast<const void*>(static_cast<intptr_t>(value));
        }
    }
    static T FromSlot(void* slot) {
        if constexpr (std::is_pointer_v<T>) {
            return reinterpret_cast<T>(slot);
        } else {
            return static_cast<T>(reinterpret_cast<intptr_t>(slot));
        }
    }
    static void Report(int rc, const char* function, const char* text) {
        ZRSystemError error;
        error.setErrnoValue(rc);
        error.logMessage("TOOLS/zrnt_tsoh", function, text);
    }

    nt_key_t m_key{};
    int m_status = 0;
};
