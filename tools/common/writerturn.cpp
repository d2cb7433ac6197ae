#include "writerturn.h"

#include <pvx26base/zrwriterlock.h>

namespace qorv::tools {

int WriterTurn::begin(ZRSesDBBase& session) {
    return zr::db::beginDefinitionWriter(session, [this] {
        if (m_said) return;
        m_said = true;
        if (m_notice) m_notice();
    });
}

int WriterTurn::await(ZRSesDBBase& session) {
    if (session.inTransaction()) return 1;
    if (begin(session) != 1) return 0;
    // Nothing was read or written in it: the turn goes back at once, to the library's own transaction.
    return session.rollbackTransaction() == 1 ? 1 : 0;
}

}  // namespace qorv::tools
