#include "pvx26tools/zrerror.h"

#include <pthread.h>
#include <utik21/usermessage.h>

#include <new>
#include <string>

namespace {

// Kept per thread, so threads of the engine never see each other's errors.
struct ErrorState {
    int32_t code = 0;
    std::string text;
};

// On a thread key rather than thread_local: per-thread clean-up routines (key destructors) may set
// an error while their thread ends, and a thread_local first made that late is never destroyed.
struct ErrorKey {
    pthread_key_t key{};
    bool valid = false;
};

const ErrorKey& Key() {
    static const ErrorKey key = [] {
        ErrorKey k;
        k.valid = pthread_key_create(&k.key, [](void* p) { delete static_cast<ErrorState*>(p); }) == 0;
        return k;
    }();
    return key;
}

// Taken when the library loads, before a program can use up the keys.
const bool g_errorKeyTaken = (Key(), true);

ErrorState& Fallback() {
    thread_local ErrorState state;
    return state;
}

// The calling thread's state; null when it has none yet and `make` is false.
ErrorState* State(bool make) {
    const ErrorKey& key = Key();
    if (!key.valid) return &Fallback();
    auto* state = static_cast<ErrorState*>(pthread_getspecific(key.key));
    if (state != nullptr || !make) return state;
    state = new (std::nothrow) ErrorState;
    if (state == nullptr || pthread_setspecific(key.key, state) != 0) {
        delete state;
        return &Fallback();
    }
    return state;
}

}  // namespace

void _ZRSetError(const QORV::UTIK::UserMessage& message) {
    ErrorState& state = *State(true);
    state.code = message.GetCode();
    try {
        state.text = message.GetText();
    } catch (...) {
        // Still leave a text that says which message it was, if memory allows.
        try {
            state.text = message.GetSetTitle() + " #" + std::to_string(message.GetIndex());
        } catch (...) {
            state.text.clear();
        }
    }
}

void _ZRClearError() {
    ErrorState* state = State(false);
    if (state == nullptr) return;
    state->code = 0;
    state->text.clear();
}

int32_t _ZRGetErrorNo() {
    const ErrorState* state = State(false);
    return state != nullptr ? state->code : 0;
}

const char* _ZRGetErrorMessage() {
    const ErrorState* state = State(false);
    return state != nullptr ? state->text.c_str() : "";
}
