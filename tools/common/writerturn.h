#pragma once
// The writers' turn as the programs take it: a wait for another writer is said once a run.
#include <pvx26base/zrsesdbbase.h>

#include <functional>
#include <utility>

namespace qorv::tools {

// One per run. Every transaction of the run that changes definitions begins through it.
class WriterTurn {
  public:
    // `notice` says that the run waits for another writer; it is called at most once.
    explicit WriterTurn(std::function<void()> notice) : m_notice(std::move(notice)) {}
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;

    // Begins the session's transaction as a writer of definitions, holding the database's one writers'
    // turn (zr::db::beginDefinitionWriter); inside an open transaction it takes the turn in that one.
    // When another writer still holds the turn after a moment, the wait is said (once a run) and goes
    // on, on SQLite up to the busy time-out. 1; 0 with the database's errors recorded and no
    // transaction of its own left open.
    int begin(ZRSesDBBase& session);

    bool said() const { return m_said; }

  private:
    std::function<void()> m_notice;
    bool m_said = false;
};

}  // namespace qorv::tools
