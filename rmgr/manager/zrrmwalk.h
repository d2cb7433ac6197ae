#pragma once
// How the rules manager reports a read of several statements that cannot read from one commit.
#include <cstdint>

#include "pvx26base/zrreadsnapshot.h"

class ZRRMVDb;

namespace zrr {

// The reads of a walk's first step (everything its next steps hand out), or of one item over several
// statements, from one commit (zr::db::ReadScope). A walk reads the group, the type and the list in
// separate statements; another writer's commit between two of them (an import's -O) would make it
// answer for a state the database never had ("message type does not exist"). Every GetFirst of the
// manager opens one after its record checks, which run no statement, and before its first read.
class WalkSnapshot {
  public:
    WalkSnapshot(ZRRMVDb* store, const char* source, int32_t line);
    WalkSnapshot(const WalkSnapshot&) = delete;
    WalkSnapshot& operator=(const WalkSnapshot&) = delete;

    // False when the database refused the read transaction: posted as E_DB_REFUSED with its reason,
    // and the walk fails rather than read from several commits.
    bool ok() const { return m_scope.held(); }

  private:
    zr::db::ReadScope m_scope;
};

}  // namespace zrr
