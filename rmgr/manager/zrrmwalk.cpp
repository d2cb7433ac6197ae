#include "zrrmwalk.h"

#include "pvx26base/zrsesdbbase.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmvdb.h"

namespace zrr {

namespace {

ZRSesDBBase* sessionOf(ZRRMVDb* store) {
    return store != nullptr ? store->GetSession() : nullptr;
}

}  // namespace

WalkSnapshot::WalkSnapshot(ZRRMVDb* store, const char* source, int32_t line)
    : m_refused(sessionOf(store)), m_snapshot(sessionOf(store)) {
    ZRSesDBBase* session = sessionOf(store);
    // Without a connection the reads fail by themselves.
    if (session == nullptr || !session->isConnected() || session->inTransaction()) return;
    m_ok = false;
    ZRRPostMessage(source, line, E_DB_REFUSED,
                   {QORV::UTIK::UserMessageParameterForString(m_refused.reason())});
}

}  // namespace zrr
