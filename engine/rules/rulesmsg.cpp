/*
 * Turns signed engine codes and caught exceptions into user messages and writes them to the
 * engine's log. A reported code also becomes the error state when the log flag's severity has the
 * error bit, while a message taken from a thrown exception is only logged. Both routes share the
 * message set and log object defined here, and a null source name is logged as empty text.
 */
#include "rulesmsg.h"

#include <exception>
#include <new>

#include "pvx26tools/zrerror.h"
#include "utik21/logobject.h"
#include "utik21/processinit.h"
#include "utik21/usermessage.h"
#include "zrcommon/zredge.h"

QORV::UTIK::UserMessageSet g_rulesMessageSet("Rule Engine Message Set", 1);
QORV::UTIK::ZRLogObject g_rulesLog("ZRREngLog", 2044, 1);

// The sign is ignored: -1001 gives 1, 1015 gives 15 and -2001 gives 28. Codes below 1001 and those
// from 1016 to 2000 fall to index 0.
int RulesCatalogueIndex(int32_t code) {
    int32_t n = code < 0 ? -code : code;
    if (n >= 1001 && n <= 1015) return n - 1000;
    if (n >= 2001) return n - 1973;
    return 0;
}

void ReportRulesMessage(int32_t code, EngineMessageParameters parameters, const char* source, int line) {
    using namespace QORV::UTIK;
    // The error state follows the flag's class even before main, so a failure is never read back as success.
    uint32_t flagSeverity = g_rulesLog.GetFlagSeverity(ZR_RULES_LOG_FLAG);
    uint32_t severity = g_enteredMain ? flagSeverity : 0;
    UserMessage message(g_rulesMessageSet, severity, code,
                        static_cast<UserMessageIndex>(RulesCatalogueIndex(code)));
    for (const EngineMessageParameter& p : parameters) {
        if (p.IsString())
            message.AddParameter(UserMessageParameterForString(p.Text()));
        else
            message.AddParameter(UserMessageParameterForInt32(p.Value()));
    }
    // Tests the flag's own severity, since the message's severity is 0 before main.
    if ((flagSeverity & SEVERITY_ERROR) != 0) _ZRSetError(message);
    LogMessageFunction(g_rulesLog, ZR_RULES_LOG_FLAG, line, source ? source : "", message);
}

void LogRulesException(const QORV::UTIK::UserMessageException& exception, const char* source, int line) {
    QORV::UTIK::LogMessageFunction(g_rulesLog, ZR_RULES_LOG_FLAG, line, source ? source : "",
                                   exception.GetMessage());
}

void ReportRulesException(const char* source, int line) noexcept {
    zr::reportCaughtException([source, line](zr::EdgeFailure kind, const char* text) {
        if (kind == zr::EdgeFailure::OutOfMemory) {
            ReportRulesMessage(-2056, {}, source, line);
        } else {
            ReportRulesMessage(-2087, {text}, source, line);
        }
    });
}
