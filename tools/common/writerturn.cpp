/*
 * Begins a transaction that changes definitions, and gives the wait notice at most once per
 * object.
 */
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

}  // namespace qorv::tools
