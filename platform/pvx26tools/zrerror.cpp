#include "pvx26tools/zrerror.h"

#include <utik21/usermessage.h>

#include <string>

#include "zrcommon/perthread.h"

namespace {

// Kept per thread, so threads of the engine never see each other's errors.
struct ErrorState {
    int32_t code = 0;
    std::string text;
};

// On a thread key: per-thread clean-up routines (key destructors) may set an error while their
// thread ends. Taken when the library loads, before a program can use up the keys.
const bool g_errorKeyTaken = (PerThreadKeyOf<ErrorState>(), true);

// The calling thread's state; null when it has none yet and `make` is false.
ErrorState* State(bool make) {
    return PerThreadValue<ErrorState>(make);
}

}  // namespace

// Set with the thread's error and cleared with it: a clear with nothing set then skips the thread key.
constinit __attribute__((tls_model("initial-exec"))) thread_local bool t_zrErrorSet = false;

const std::string* _ZRSetError(const QORV::UTIK::UserMessage& message) {
    ErrorState& state = *State(true);
    t_zrErrorSet = true;
    state.code = message.GetCode();
    try {
        message.GetText(state.text);  // into the thread's kept text: a repeated error allocates nothing
        return &state.text;
    } catch (...) {
        // Still leave a text that says which message it was, if memory allows.
        try {
            state.text = message.GetSetTitle() + " #" + std::to_string(message.GetIndex());
        } catch (...) {
            state.text.clear();
        }
    }
    return nullptr;
}

void _ZRClearError() {
    if (!t_zrErrorSet) return;
    t_zrErrorSet = false;
    ErrorState* state = State(false);
    if (state == nullptr) return;
    state->code = 0;
    state->text.clear();
}

int32_t _ZRGetErrorNo() {
    // Nothing set since the last clear: no need to reach the thread key.
    if (!t_zrErrorSet) return 0;
    const ErrorState* state = State(false);
    return state != nullptr ? state->code : 0;
}

const char* _ZRGetErrorMessage() {
    if (!t_zrErrorSet) return "";
    const ErrorState* state = State(false);
    return state != nullptr ? state->text.c_str() : "";
}
