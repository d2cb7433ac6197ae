#pragma once
// The read scope of the rules manager's first/next walks.
#include <cstdint>

#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrrefused.h"

class ZRRMVDb;

namespace zrr {

// The reads of a walk's first step (everything its next steps hand out) from one commit. A walk reads
// the group, the type and the list in separate statements; another writer's commit between two of them
// (an import's -O) would make it answer for a state the database never had ("message type does not
// exist"). With no transaction open on the session the reads run in a read transaction of their own,
// ended with the scope; inside the caller's transaction they run in it. Every GetFirst of the manager
// opens one after its record checks, which run no statement, and before its first read.
class WalkSnapshot {
  public:
    WalkSnapshot(ZRRMVDb* store, const char* source, int32_t line);
    WalkSnapshot(const WalkSnapshot&) = delete;
    WalkSnapshot& operator=(const WalkSnapshot&) = delete;

    // False when the database refused the read transaction: posted with its reason, and the walk fails
    // rather than read from several commits.
    bool ok() const { return m_ok; }

  private:
    zr::db::RefusedStatements m_refused;
    zr::db::ReadSnapshot m_snapshot;
    bool m_ok = true;
};

}  // namespace zrr
