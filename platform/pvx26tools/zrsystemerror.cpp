/*
 * Turns a failed system call, held as m_errno, into a record in the error log. ZRToolsMessageSet
 * supplies the message set and registers its catalogue on first use; logMessage then adds the
 * caller's details and the system's own error text.
 */
#include "pvx26tools/zrsystemerror.h"

#include <utik21/logobject.h>
#include <utik21/usermessage.h>

#include <cstring>

#include "zrtoolsmessages.h"

const QORV::UTIK::UserMessageSet& ZRToolsMessageSet() {
    static const QORV::UTIK::UserMessageSet set("Tools Message Set");
    // Being static, this runs once per process. AddCatalogue logs a missing file itself, under a
    // different message set, so that report does not call back into this initialisation.
    static const bool registered = QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRToolsUserMessages.ctg");
    (void)registered;
    return set;
}

namespace {

constexpr QORV::UTIK::UserMessageIndex kSystemCallFailed = 1;
constexpr uint32_t kErrorFlag = kZRToolsErrorFlag;

}  // namespace

void ZRSystemError::logMessage(const char* source, const char* function, const char* text) const {
    using namespace QORV::UTIK;
    char description[256] = "";
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* said = strerror_r(m_errno, description, sizeof description);
    UserMessage message(ZRToolsMessageSet(), g_errorLog.GetFlagSeverity(kErrorFlag), m_errno, 0,
                        kSystemCallFailed);
    message.AddParameter(UserMessageParameterForString(function));
    message.AddParameter(UserMessageParameterForString(text));
    message.AddParameter(UserMessageParameterForInt32(m_errno));
    message.AddParameter(UserMessageParameterForString(said));
    LogMessageFunction(g_errorLog, kErrorFlag, 0, source != nullptr ? source : "", message);
}
