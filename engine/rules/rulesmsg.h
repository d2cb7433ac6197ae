#pragma once
// The rules engine's message convention: messages of the "Rule Engine Message Set", logged under
// flag 64 of the "ZRREngLog" log object with the source name and line.
#include <cstdint>

#include "zrengineframe.h"

namespace QORV {
namespace UTIK {
class UserMessageException;
}  // namespace UTIK
}  // namespace QORV

inline constexpr uint32_t ZR_RULES_LOG_FLAG = 64;

extern QORV::UTIK::UserMessageSet g_rulesMessageSet;
extern QORV::UTIK::ZRLogObject g_rulesLog;

// The catalogue index of a rules engine code: |code| - 1000 for -1001..-1015, |code| - 1973 from
// -2001 on.
int RulesCatalogueIndex(int32_t code);

// Builds the message (severity from the log's flag 64 once the host has entered main, else 0),
// stores it as the error state when that severity marks an error, and logs it.
void ReportRulesMessage(int32_t code, EngineMessageParameters parameters, const char* source, int line);

// Logs the message a data-object call threw, before the engine reports its own code.
void LogRulesException(const QORV::UTIK::UserMessageException& exception, const char* source, int line);

// Reports the exception being handled as a client call's edge does: out of memory as -2056, anything
// else as -2087 with its text. Call only inside a catch block; nothing leaves it.
void ReportRulesException(const char* source, int line) noexcept;

// Runs one call of a client's: whatever it throws is reported and answered with `failed`.
template <class R, class Call>
inline R RulesAtEdge(R failed, const char* source, int line, Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        ReportRulesException(source, line);
        return failed;
    }
}
template <class Call>
inline void RulesAtEdge(const char* source, int line, Call&& call) noexcept {
    try {
        call();
    } catch (...) {
        ReportRulesException(source, line);
    }
}

#define ZR_RULES_REPORT(code, source, ...) ReportRulesMessage((code), {__VA_ARGS__}, (source), __LINE__)
#define ZR_RULES_LOG_EXCEPTION(exception, source) LogRulesException((exception), (source), __LINE__)
