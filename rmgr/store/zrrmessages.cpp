// The rules library's message set, log and posting function.
#include "xrrules/zrrmessages.h"

#include "pvx26tools/zrerror.h"
#include "utik21/processinit.h"
#include "xrrules/zrrcodes.h"

QORV::UTIK::UserMessageSet g_rmgrMessageSet("Rmgr Message Set");
QORV::UTIK::ZRLogObject g_rmgrLog("ZRRmgr", 2044);

void ZRRPostMessage(const char* source, int32_t line, int32_t code,
                    std::initializer_list<QORV::UTIK::UserMessageParameter> parameters) {
    // Before main the message carries no severity of its own; the last error is still recorded.
    const uint32_t severity = QORV::UTIK::g_enteredMain ? g_rmgrLog.GetFlagSeverity(ZRR_MESSAGE_FLAG) : 0;
    QORV::UTIK::UserMessage message(g_rmgrMessageSet, severity, code, 0,
                                    static_cast<QORV::UTIK::UserMessageIndex>(zrr::MessageIndex(code)));
    for (const auto& parameter : parameters) message.AddParameter(parameter);
    if ((g_rmgrLog.GetFlagSeverity(ZRR_MESSAGE_FLAG) & QORV::UTIK::SEVERITY_ERROR) != 0) ZRSetError(message);
    if (!QORV::UTIK::g_enteredMain || g_rmgrLog.IsEnabled(ZRR_MESSAGE_FLAG))
        QORV::UTIK::LogMessageFunction(g_rmgrLog, ZRR_MESSAGE_FLAG, line, source, message);
}
