#pragma once
// Reads that must see one commit: a load of definitions reads over many statements, and another
// process may commit between any two of them.
#include "pvx26base/pvx26baseexport.h"
#include "pvx26base/zrsesdbbase.h"

namespace zr::db {

// Begins a read transaction on the session (zr::db::readTransactionStatement): every statement until
// its commit sees the same commit, and none may write. With a transaction already open it does
// nothing and answers 1, as beginTransaction does. 1 success; 0 with the errors recorded.
PVX26BASE_API int beginReadTransaction(ZRSesDBBase& session);

// Whether a read transaction may stay open for a long run (an export) without holding up writers:
// always on PostgreSQL; on SQLite only in WAL mode, since under a rollback journal a reader's lock
// keeps every writer's commit waiting until it ends.
PVX26BASE_API bool longReadLeavesWritersFree(ZRSesDBBase& session);

// The reads of one load, from one commit. Holds the session's mutex while it lives, so no other
// thread's statements run inside (or end) its transaction. With no transaction open on the session it
// begins a read transaction and ends it when it goes; inside a transaction the caller opened it joins
// that one and leaves it open, whatever isolation the caller chose. Nested scopes join the outer one.
class PVX26BASE_API ReadSnapshot {
  public:
    explicit ReadSnapshot(ZRSesDBBase* session);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

    // True when this scope began the transaction it reads in.
    bool began() const { return m_began; }

  private:
    ZRSesDBBase* m_session;
    bool m_began = false;
};

}  // namespace zr::db
