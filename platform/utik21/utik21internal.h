#pragma once
// Library-internal hooks between the modules of utik21.
#include <pthread.h>

#include <string>

namespace QORV {
namespace UTIK {

// Makes `path` the process message log file (appended); an empty path returns to standard error.
bool OpenProcessLogFile(const std::string& path);

// One T per thread, made on first use and deleted when the thread ends. Built on a thread key rather
// than thread_local: a key destructor also runs for a value first made while other keys' destructors
// run (thread_local destructors registered that late are never run).
struct PerThreadKey {
    pthread_key_t key;
    bool valid;
};

// The key behind PerThread<T>; the library takes its keys when it loads, before a program can use them up.
template <class T>
const PerThreadKey& PerThreadKeyOf() {
    static const PerThreadKey key = [] {
        PerThreadKey k{};
        k.valid = pthread_key_create(&k.key, [](void* p) { delete static_cast<T*>(p); }) == 0;
        return k;
    }();
    return key;
}

template <class T>
T& PerThread() {
    const PerThreadKey& key = PerThreadKeyOf<T>();
    // Without a key (the process ran out of them) a thread_local still works; only its clean-up at a
    // late thread exit is lost.
    if (!key.valid) {
        thread_local T fallback;
        return fallback;
    }
    auto* value = static_cast<T*>(pthread_getspecific(key.key));
    if (!value) {
        value = new T();
        if (pthread_setspecific(key.key, value) != 0) {
            delete value;
            thread_local T fallback;
            return fallback;
        }
    }
    return *value;
}

}  // namespace UTIK
}  // namespace QORV
