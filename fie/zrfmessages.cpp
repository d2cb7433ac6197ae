// The logging rule of the tool and the status texts by code.
#include "zrfmessages.h"

#include <utik21/processinit.h>

#include <iostream>

// The two ranges close up into one run of indexes: -4001 to -4028 give 1 to 28, and -4201 to -4305
// give 29 to 133, so -4233 gives 61. Index 134 belongs to -4500, which is why -4306 and -4307 are
// mapped by hand.
uint32_t ZRFStatusIndex(int32_t status) {
    if (status == 0) return 0;
    if (status <= -4001 && status >= -4028) return static_cast<uint32_t>(-4000 - status);
    if (status <= -4201 && status >= -4305) return static_cast<uint32_t>(-4172 - status);
    if (status == -4306) return ZRF_MSG_PLUGIN_STATUS_4306;
    if (status == -4307) return ZRF_MSG_PLUGIN_STATUS_4307;
    if (status == -4500) return 134;
    if (status == ZRF_NO_SUCH_FORMAT) return 137;
    if (status == ZRF_INPUT_EMPTY) return 138;
    if (status == ZRF_NO_SUCH_COMPONENT) return 139;
    return ZRF_MSG_NO_STATUS_TEXT;
}

bool ZRFStatusShowsDbError(int32_t status) {
    return status <= -4201 && status >= -4307;
}

// The main flag is tested first, so a message logged during static construction does not touch
// g_ieLog, which may not be built yet.
bool ZRFLogWanted() {
    return !QORV::UTIK::g_enteredMain || (g_ieLog.GetEnabledFlags() & ZRF_LOG_FLAG) != 0;
}

uint32_t ZRFLogSeverity() {
    return QORV::UTIK::g_enteredMain ? g_ieLog.GetFlagSeverity(ZRF_LOG_FLAG) : 0;
}

// Does not test ZRFLogWanted itself; ZRFLog does that before it builds the message.
void ZRFLogBuilt(const QORV::UTIK::UserMessage& message, const char* source, int32_t line) {
    QORV::UTIK::LogMessageFunction(g_ieLog, ZRF_LOG_FLAG, line, source, message);
}

std::string ZRFNestingText(ZRNesting verdict) {
    switch (verdict) {
        case ZRNesting::Cycle: return ZRFMessageText(ZRF_MSG_HOLDS_ITSELF);
        case ZRNesting::TooDeep: return ZRFMessageText(ZRF_MSG_NESTED_PAST, int32_t{ZRFMGR_MAX_NESTING});
        default: return "";
    }
}

// Fine also covers every unrelated error number, so it does not mean that the call succeeded.
ZRNesting ZRNestingOf(int32_t fmgrError) {
    if (fmgrError == ZRFMGR_NESTING_CYCLE) return ZRNesting::Cycle;
    if (fmgrError == ZRFMGR_NESTING_TOO_DEEP) return ZRNesting::TooDeep;
    return ZRNesting::Fine;
}

namespace {
// The progress line was written to since the last line on standard error began.
bool g_progressWritten = false;
}  // namespace

void ZRFProgressWritten() {
    g_progressWritten = true;
}

// Clearing the flag makes consecutive error lines share one line end.
void ZRFStartErrorLine() {
    if (!g_progressWritten) return;
    g_progressWritten = false;
    std::cerr << '\n';
}
