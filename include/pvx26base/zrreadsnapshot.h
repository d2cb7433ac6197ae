#pragma once
// Reads that must see one commit: a load of definitions reads over many statements, and another
// process may commit between any two of them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// What an id kept in a cache is kept under, and answered only while the session gives the same:
// while the open transaction holds the writers' turn, its writersTurnToken; inside a read transaction
// begun by beginReadTransaction that holds no turn, a token of that transaction alone (new with every
// read transaction, never one a turn has, and void for good once the transaction took the turn);
// else 0, under which nothing is kept. Every statement of a read transaction sees one commit, so an id
// it read holds until it ends; a writer reads again under its turn, so what it changes is what stands.
PVX26BASE_API uint64_t idCacheToken(const ZRSesDBBase& session);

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
    // True when it had to begin one and the database refused it: the reads would each see the latest
    // commit. Its errors stay recorded on the session, and in refusal().
    bool refused() const { return m_refused; }
    const std::vector<ZRSqlError>& refusal() const { return m_refusal; }

  private:
    ZRSesDBBase* m_session;
    bool m_began = false;
    bool m_refused = false;
    std::vector<ZRSqlError> m_refusal;
};

// The one scope of a library read over several statements (a walk's first step, a read of one item
// and its parts, a look-up by name), on one session or on two (a read that joins the rows of two
// databases): each reads from one commit, as ReadSnapshot does. A null session, or one without a
// connection, reads nothing here: its reads fail by themselves. When the database refuses a read
// transaction the scope must begin, held() is false and the read must not run; the library reports
// it its own way, with the database's reason (reason(), errors(); the session's recorded errors are
// those of the refusal).
class PVX26BASE_API ReadScope {
  public:
    explicit ReadScope(ZRSesDBBase* session, ZRSesDBBase* other = nullptr);
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

    bool held() const { return m_refusedOn == nullptr; }
    // The session whose read transaction was refused; null while held.
    const ZRSesDBBase* refusedOn() const { return m_refusedOn; }
    // The errors of the refused begin (empty while held), and their texts (errorsText).
    std::vector<ZRSqlError> errors() const;
    std::string reason() const;

  private:
    std::optional<ReadSnapshot> m_first;
    std::optional<ReadSnapshot> m_second;
    const ZRSesDBBase* m_refusedOn = nullptr;
};

}  // namespace zr::db
