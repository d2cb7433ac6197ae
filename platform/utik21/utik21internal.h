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
template <class T>
T& PerThread() {
    static const pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, [](void* p) { delete static_cast<T*>(p); });
        return k;
    }();
    auto* value = static_cast<T*>(pthread_getspecific(key));
    if (!value) {
        value = new T();
        pthread_setspecific(key, value);
    }
    return *value;
}

}  // namespace UTIK
}  // namespace QORV
