#include "pvx26tools/zrerror.h"

#include <utik21/usermessage.h>

#include <string>

namespace {

// Kept per thread, so threads of the engine never see each other's errors.
struct ErrorState {
    int32_t code = 0;
    std::string text;
};
thread_local ErrorState t_error;

}  // namespace

void _ZRSetError(const QORV::UTIK::UserMessage& message) {
    ErrorState& state = t_error;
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
    ErrorState& state = t_error;
    state.code = 0;
    state.text.clear();
}

int32_t _ZRGetErrorNo() {
    return t_error.code;
}

const char* _ZRGetErrorMessage() {
    return t_error.text.c_str();
}
