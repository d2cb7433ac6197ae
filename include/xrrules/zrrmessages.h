#pragma once
// The rules library's message set, its log and the one way its failures are posted.
#include <cstdint>
#include <initializer_list>

#include "utik21/logobject.h"
#include "utik21/usermessage.h"
#include "xrrules/xrrulesexport.h"

// "Rmgr Message Set": every message of the rules store and the rules manager.
extern XRRULES_API QORV::UTIK::UserMessageSet g_rmgrMessageSet;
// "ZRRmgr", flags 2044; failures are logged under flag 64.
extern XRRULES_API QORV::UTIK::ZRLogObject g_rmgrLog;

inline constexpr uint32_t ZRR_MESSAGE_FLAG = 64;

// Posts a failure: a message of the set with its catalogue index and the parameters in order,
// recorded as the thread's last error when flag 64 is of the error class, and logged under flag 64
// (always before main, afterwards only while the log enables the flag).
XRRULES_API void ZRRPostMessage(const char* source, int32_t line, int32_t code,
                                std::initializer_list<QORV::UTIK::UserMessageParameter> parameters = {});
