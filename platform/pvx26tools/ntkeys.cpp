/*
 * Forwards thread-specific keys to pthread and returns its error numbers, 0 meaning success; a
 * null key pointer gives EINVAL.
 */
#include "pvx26tools/ntkeys.h"

#include <cerrno>

int nt_key_create(nt_key_t* key, nt_key_cleanup_t cleanup) {
    if (key == nullptr) return EINVAL;
    return pthread_key_create(key, cleanup);
}

int nt_setspecific(nt_key_t key, const void* value) {
    return pthread_setspecific(key, value);
}

void* nt_getspecific(nt_key_t key) {
    return pthread_getspecific(key);
}

int nt_key_delete(nt_key_t key) {
    return pthread_key_delete(key);
}
