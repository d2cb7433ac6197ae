#pragma once
#include <pthread.h>
#include <pvx26tools/pvx26toolsapi.h>

// Thread-specific keys. 0 means success; any other result is an errno value.
// A key's clean-up routine runs once for every thread that ends while it holds a non-null
// value for the key, with that value.
typedef pthread_key_t nt_key_t;
typedef void (*nt_key_cleanup_t)(void*);

extern "C" {
PVX26TOOLS_API int nt_key_create(nt_key_t* key, nt_key_cleanup_t cleanup);
PVX26TOOLS_API int nt_setspecific(nt_key_t key, const void* value);
// The calling thread's value, null when it has stored none.
PVX26TOOLS_API void* nt_getspecific(nt_key_t key);
PVX26TOOLS_API int nt_key_delete(nt_key_t key);
}
