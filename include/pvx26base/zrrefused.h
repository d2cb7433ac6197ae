#pragma once
// Tells a read that found nothing from a statement the database refused: the libraries answer both
// with the same code, but only a refusal is counted by the session. The one place callers learn
// whether, and why, the database refused something.
#include <cstdint>
#include <string>
#include <vector>

#include "pvx26base/pvx26baseexport.h"
#include "pvx26base/zrsesdbbase.h"

namespace zr::db {

// Counts the statements of a session that the database refused from the moment it is made (or
// restarted): every statement, a begin and a commit included. A duplicate key (a taken name, which a
// writer takes as a race it lost, not as a failure) counts only when `withDuplicates` is set. A null
// session refuses nothing. Made before the calls it watches.
class PVX26BASE_API RefusedStatements {
  public:
    explicit RefusedStatements(const ZRSesDBBase* session, bool withDuplicates = false);

    // The database refused a statement since then.
    bool any() const;
    // The errors of the last refused statement (empty without one).
    std::vector<ZRSqlError> errors() const;
    // Their texts, joined by "; " ("" without a refusal).
    std::string reason() const;
    // Puts the errors of the last refused statement back as the session's recorded errors, after a
    // rollback (which clears them) or another call recorded its own; nothing without a refusal.
    void restoreErrors(ZRSesDBBase& session) const;
    // Counts from now on.
    void restart();

  private:
    uint64_t count() const;

    const ZRSesDBBase* m_session;
    bool m_withDuplicates;
    uint64_t m_before = 0;
};

// The statements the database refused in this process, every session counted, from the moment it is
// made (or restarted): what a program asks once more before it reports success. Duplicate keys (races
// a writer lost) and statements run under an ExpectedRefusal are left out.
class PVX26BASE_API RefusedInProcess {
  public:
    RefusedInProcess();

    bool any() const;
    // The errors of the last statement counted, anywhere in the process (empty without a refusal).
    std::vector<ZRSqlError> errors() const;
    // Their texts, joined by "; " ("" without a refusal).
    std::string reason() const;
    // The number of statements counted.
    uint64_t count() const;
    void restart();

  private:
    uint64_t m_before = 0;
};

// One unit of work that a program undoes to a savepoint and makes again when it lost a race with
// another writer (a deadlock, a serialisation failure). While it is open, the refusals of the
// statements this thread runs are held back from the process count (RefusedInProcess): a refusal of
// an attempt that was undone and then made good by a later one counts for nothing; a unit that ends
// without being stored counts every refusal of every attempt. Units nest: an inner one hands what it
// counts to the one around it. Open and end them in turn (the innermost first).
class PVX26BASE_API RetriedUnit {
  public:
    RetriedUnit();
    // Ends the unit as end() does.
    ~RetriedUnit();
    RetriedUnit(const RetriedUnit&) = delete;
    RetriedUnit& operator=(const RetriedUnit&) = delete;

    // The database refused a statement of the current attempt (one run under an ExpectedRefusal
    // left out): the unit, though its work answered success, is not whole.
    bool refused() const;
    // The errors of the last such statement (empty without one), and their texts.
    std::vector<ZRSqlError> errors() const;
    std::string reason() const;
    // The current attempt was undone, to be made again: its refusals count only if no later attempt
    // is stored.
    void retrying();
    // The unit was stored: the refusals of the attempts undone before are dropped; those of the
    // current attempt count.
    void stored();
    // The unit ends; unless stored, as a failure: every refusal of it counts. Once.
    void end();

  private:
    HeldRefusals m_attempt;
    std::vector<std::vector<ZRSqlError>> m_undone;
    bool m_open = true;
    bool m_stored = false;
};

// Marks the statements this thread runs while it lives as ones the code expects the database may
// refuse, and recovers from when it does (a probe whose refusal is an answer): the session counts
// them as always, the process count does not. Keep it around the one statement it is meant for.
class PVX26BASE_API ExpectedRefusal {
  public:
    ExpectedRefusal();
    ~ExpectedRefusal();
    ExpectedRefusal(const ExpectedRefusal&) = delete;
    ExpectedRefusal& operator=(const ExpectedRefusal&) = delete;
};

// The texts of errors joined by "; ", trailing line ends and blanks taken off; "the database refused
// a statement" when they carry no text.
PVX26BASE_API std::string errorsText(const std::vector<ZRSqlError>& errors);

}  // namespace zr::db
