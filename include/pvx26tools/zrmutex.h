#pragma once
#include <mutex>

// Re-entrant mutexes of the tools library. Header-only: they carry no process-wide state.
class ZRMutex {
  public:
    ZRMutex() = default;
    ZRMutex(const ZRMutex&) = delete;
    ZRMutex& operator=(const ZRMutex&) = delete;

    bool isValid() const { return true; }
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }

  private:
    std::recursive_mutex m_mutex;
};

// The rules engine's mutex; also re-entrant.
class ZRNTMutex : public ZRMutex {};

class ZRMutexLocker {
  public:
    explicit ZRMutexLocker(ZRMutex& m) : m_mutex(m) { m_mutex.lock(); }
    ~ZRMutexLocker() { m_mutex.unlock(); }
    ZRMutexLocker(const ZRMutexLocker&) = delete;
    ZRMutexLocker& operator=(const ZRMutexLocker&) = delete;

  private:
    ZRMutex& m_mutex;
};
