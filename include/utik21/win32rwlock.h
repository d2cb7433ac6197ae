#pragma once
// Reader/writer lock: several readers or one writer. Not re-entrant.
#include <atomic>
#include <shared_mutex>
#include <thread>

#include "utik21/utik21export.h"

namespace QORV {
namespace UTIK {

class UTIK21_API Win32RWLock {
  public:
    Win32RWLock() = default;
    Win32RWLock(const Win32RWLock&) = delete;
    Win32RWLock& operator=(const Win32RWLock&) = delete;

    void ReadLock();
    void WriteLock();
    // Releases the lock the calling thread holds: the write lock when it is the writer, else its read lock.
    void Unlock();

  private:
    std::shared_mutex m_mutex;
    std::atomic<std::thread::id> m_writer{};
};

// Holds a Win32RWLock for one scope: taken through Take (ReadLock or WriteLock), released on exit.
template <void (Win32RWLock::*Take)()>
class Win32RWLockGuard {
  public:
    explicit Win32RWLockGuard(Win32RWLock& lock) : m_lock(lock) { (m_lock.*Take)(); }
    ~Win32RWLockGuard() { m_lock.Unlock(); }
    Win32RWLockGuard(const Win32RWLockGuard&) = delete;
    Win32RWLockGuard& operator=(const Win32RWLockGuard&) = delete;

  private:
    Win32RWLock& m_lock;
};

using ReadLockGuard = Win32RWLockGuard<&Win32RWLock::ReadLock>;
using WriteLockGuard = Win32RWLockGuard<&Win32RWLock::WriteLock>;

}  // namespace UTIK
}  // namespace QORV
