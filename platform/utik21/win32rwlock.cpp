#include "utik21/win32rwlock.h"

namespace QORV {
namespace UTIK {

void Win32RWLock::ReadLock() {
    m_mutex.lock_shared();
}

void Win32RWLock::WriteLock() {
    m_mutex.lock();
    m_writer.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void Win32RWLock::Unlock() {
    // Only the writer can see its own id here: it stored it while holding the lock exclusively.
    if (m_writer.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        m_writer.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    } else {
        m_mutex.unlock_shared();
    }
}

}  // namespace UTIK
}  // namespace QORV
