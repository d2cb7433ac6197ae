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

}  // namespace UTIK
}  // namespace QORV
