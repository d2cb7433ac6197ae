#include "pvx26tools/zrerror.h"

#include <utik21/usermessage.h>

#include <optional>
#include <string>

#include "zrcommon/perthread.h"

namespace {

// Kept per thread, so threads of the engine never see each other's errors. The text is written on its
// first read, from the message and the catalogue text found when it was set.
struct ErrorState {
    int32_t code = 0;
    std::optional<QORV::UTIK::UserMessage> message;
    const std::string* format = nullptr;
    bool textMade = true;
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

void _ZRSetError(const QORV::UTIK::UserMessage& message) {
    ErrorState& state = *State(true);
    t_zrErrorSet = true;
    state.code = message.GetCode();
    try {
        // Into the thread's kept message: a repeated error allocates nothing.
        if (state.message)
            *state.message = message;
        else
            state.message.emplace(message);
        state.format = message.FindFormat();
        state.textMade = false;
        return;
    } catch (...) {
        state.message.reset();
    }
    // Still leave a text that says which message it was, if memory allows.
    state.textMade = true;
    try {
        state.text = message.GetSetTitle() + " #" + std::to_string(message.GetIndex());
    } catch (...) {
        state.text.clear();
    }
}

void _ZRClearError() {
    if (!t_zrErrorSet) return;
    t_zrErrorSet = false;
    ErrorState* state = State(false);
    if (state == nullptr) return;
    state->code = 0;
    state->textMade = true;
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
    ErrorState* state = State(false);
    if (state == nullptr) return "";
    if (!state->textMade) {
        try {
            state->message->FillText(state->text, state->format);
        } catch (...) {
            state->text.clear();
        }
        state->textMade = true;
    }
    return state->text.c_str();
}
