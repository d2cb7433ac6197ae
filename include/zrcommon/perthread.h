#pragma once
// One T per thread, made on first use and deleted when its thread ends. Built on a thread key rather
// than thread_local: a key destructor also runs for a value first made while other keys' destructors
// run (thread_local destructors registered that late are never run).
#include <pthread.h>

#include <new>

struct PerThreadKey {
    pthread_key_t key{};
    bool valid = false;
};

// The key behind PerThreadValue<T>. A library takes its keys when it loads (call this from a static
// initialiser), before a program can use them up.
template <class T>
const PerThreadKey& PerThreadKeyOf() {
    static const PerThreadKey key = [] {
        PerThreadKey k;
        k.valid = pthread_key_create(&k.key, [](void* p) { delete static_cast<T*>(p); }) == 0;
        return k;
    }();
    return key;
}

// Without a key (the process ran out of them) or memory for the value, a thread_local still works;
// only its clean-up at a late thread exit is lost.
template <class T>
T& PerThreadFallback() {
    thread_local T fallback;
    return fallback;
}

// The calling thread's T; null when it has none yet and `make` is false.
template <class T>
T* PerThreadValue(bool make) {
    const PerThreadKey& key = PerThreadKeyOf<T>();
    if (!key.valid) return &PerThreadFallback<T>();
    auto* value = static_cast<T*>(pthread_getspecific(key.key));
    if (value != nullptr || !make) return value;
    value = new (std::nothrow) T();
    if (value == nullptr || pthread_setspecific(key.key, value) != 0) {
        delete value;
        return &PerThreadFallback<T>();
    }
    return value;
}

template <class T>
T& PerThread() {
    return *PerThreadValue<T>(true);
}
