/*
 * A null store gives the scope a null session; when the scope is not held, its reason is posted as
 * E_DB_REFUSED.
 */
#include "zrrmwalk.h"

#include "utik21/usermessage.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmvdb.h"

namespace zrr {

WalkSnapshot::WalkSnapshot(ZRRMVDb* store, const char* source, int32_t line)
    : m_scope(store != nullptr ? store->GetSession() : nullptr) {
    if (m_scope.held()) return;
    ZRRPostMessage(source, line, E_DB_REFUSED, {QORV::UTIK::UserMessageParameterForString(m_scope.reason())});
}

}  // namespace zrr
