#pragma once
// The one way a management library (rules, formats, permissions, plug-ins, and their C interfaces)
// changes definitions: a change scope. It begins the change's own transaction, or takes the writers'
// turn in the caller's, before the change reads anything; it keeps the change whole or takes it back
// whole, on a refused statement, on a failure the change answers and on an exception; and it gives the
// database's reason for the library to report in its own way.
//
// Inside the caller's transaction the change is taken back to a mark (a savepoint) set just before its
// first write: a change that writes nothing needs none, and a change inside another change (or inside a
// caller's unit, CallerUnit) needs none of its own, as the one around it takes it back whole.
#include <cstdint>
#include <string>
#include <vector>

#include "pvx26base/pvx26baseexport.h"
#include "pvx26base/zrrefused.h"
#include "pvx26base/zrsesdbbase.h"

namespace zr::db {

class ChangeFrame;

class PVX26BASE_API ChangeScope {
  public:
    // Begins the change on `session`. A null session begins nothing: the change refuses by itself.
    // `withDuplicates`: a taken key fails the change too (else it is the change's own refusal of a taken
    // name, which it reports by its own code). A begin that throws (a lost connection) throws from here.
    explicit ChangeScope(ZRSesDBBase* session, bool withDuplicates = false);
    // A scope not ended (an exception left the change) takes the change back, as end(false).
    ~ChangeScope();
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;

    // The change may go on: false when the database refused its begin or the turn (errors() say why);
    // the scope then has nothing to end.
    bool begun() const { return m_begun; }
    // The change runs in a transaction of its own.
    bool own() const { return m_own; }
    // The database refused a statement since the begin (a taken key counted only `withDuplicates`).
    bool refused() const;
    // Ends the change: kept (its own transaction committed) when it succeeded, no statement was refused
    // and nothing inside it failed half-way; else taken back whole. True when the change stands. The
    // session's recorded errors are then those of the failure (the refused statement, mark or commit).
    bool end(bool succeeded);
    // Why the change failed, as the database said it (the refused begin or turn, statement, mark or
    // commit); empty when the database refused nothing. Valid once begun() is false or end() ran.
    const std::vector<ZRSqlError>& errors() const { return m_errors; }
    std::string reason() const { return m_failure == Failure::None ? std::string() : errorsText(m_errors); }
    // end() took back something the change wrote (or left it for the change around it to take back):
    // what caches read of it must go.
    bool tookBack() const { return m_tookBack; }
    // What failed, for libraries that name it.
    enum class Failure { None, Begin, Statement, Commit };
    Failure failure() const { return m_failure; }

  private:
    ZRSesDBBase* m_session;
    ChangeFrame* m_frame = nullptr;
    RefusedStatements m_refused;
    std::vector<ZRSqlError> m_errors;
    Failure m_failure = Failure::None;
    bool m_begun = true;
    bool m_own = false;
    bool m_ended = false;
    bool m_tookBack = false;
};

// A unit of the caller's own transaction that the caller set a savepoint for and goes back to whenever
// it does not keep the unit whole (a program's item of an import). While it lives, the library changes
// this thread runs on its session set no marks of their own: a change that failed after it wrote, or
// that an exception left, spoils the unit instead, and a spoilt unit must not be kept.
class PVX26BASE_API CallerUnit {
  public:
    explicit CallerUnit(ZRSesDBBase* session);
    ~CallerUnit();
    CallerUnit(const CallerUnit&) = delete;
    CallerUnit& operator=(const CallerUnit&) = delete;

    // A change inside the unit left part of itself: the unit is not whole.
    bool spoilt() const;
    // The unit went back to its savepoint: whole again.
    void restart();

  private:
    ChangeFrame* m_frame = nullptr;
};

// For statement objects: a statement about to run on `session` that may write. A change of this thread
// on the session that needs a mark gets it now; false, with the errors recorded on the session, when
// the database refused the mark (the statement must not run).
PVX26BASE_API bool beforeWrite(ZRSesDBBase& session, const char* sql);

}  // namespace zr::db
