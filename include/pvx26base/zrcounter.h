#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "pvx26base/pvx26baseexport.h"
#include "pvx26base/zrsqlobj.h"

class ZRSesDBBase;

namespace zr::db {

// The counter tables ids are drawn from. The set is fixed here: no table or column name ever comes
// from a caller. Each table holds one row per counter, keyed by its key columns, with the current
// value in SEQ_NUM.
enum class CounterTable {
    Participants,  // ZR_CNTR, keyed by ID_TYPE
    Formats,       // ZRF_ID_CNTR, keyed by ID_TYPE
    RulesGlobal,   // ZRR_APP_CNTR, keyed by ID_TYPE
    RuleSets,      // ZRR_RULESET_CNTR, keyed by APP_ID, MSG_ID, ID_TYPE
};

enum class CounterResult {
    Drawn,   // the value was drawn
    NoRow,   // no such counter row, and none was to be inserted
    Failed,        // the draw failed; the session holds its errors
    InsertFailed,  // the row was missing and inserting it failed; the session holds its errors
};

// How one draw moves the counter.
//     drawCounter(s, CounterTable::Participants, {"GRANT_ID"}, CounterStep().startAt(1), &id);
struct CounterStep {
    explicit CounterStep(int32_t by = 1) : step(by) {}
    CounterStep& startAt(int32_t value) {
        start = value;
        return *this;
    }
    CounterStep& floorAt(int32_t value) {
        floor = value;
        return *this;
    }

    int32_t step;
    // When set, a missing row is inserted with this value, which is then the value drawn.
    std::optional<int32_t> start;
    // When set, a counter below the floor is raised to it instead of stepping.
    std::optional<int32_t> floor;
};

// Draws the next value of the counter whose key columns hold `key` (in the table's key order). One
// statement per draw: UPDATE ... SET SEQ_NUM = SEQ_NUM + step (or the floor) ... RETURNING SEQ_NUM,
// so two writers never draw the same value. *value receives the counter's value after the step, or 0
// when nothing was drawn. A missing row is inserted with `start` when given; an insert that loses a
// race for the key to another writer draws once more.
//
// Where the session draws outside its open transaction (PostgreSQL, ZRSesDBBase::drawsCountersOutside)
// the draw is committed at once, so no counter row stays locked until the caller ends: a caller that
// rolls back leaves a gap, and no value is ever handed out twice. A row that the caller's own
// transaction made or changed (invisible or locked outside it) is drawn inside that transaction, and
// so are the row's later draws in the same transaction, without waiting for it outside again. On
// SQLite the draw runs in the caller's transaction, which holds the one write lock anyway.
PVX26BASE_API CounterResult drawCounter(ZRSesDBBase& session, CounterTable table,
                                        std::initializer_list<ZRSqlParam> key, const CounterStep& how,
                                        int32_t* value);

// Tells the draws that a statement of the caller's own, in its open transaction, removed or re-keyed the
// counter rows whose keys begin with `leadingKey` (a message type's rule-set counters, say): the
// transaction holds those rows locked to its end, or to a rollback to a savepoint made before, so
// their draws run inside it at once instead of waiting for it outside. Nothing where the session
// draws inside anyway.
PVX26BASE_API void noteCountersChanged(ZRSesDBBase& session, CounterTable table,
                                       std::initializer_list<ZRSqlParam> leadingKey);

// The component counter: the ZR_CMPNT row of a component type with VERSION 0 holds the next id in ID.
// Draws it with one statement, where drawCounter draws, and hands out the value before the increment.
PVX26BASE_API CounterResult drawComponentId(ZRSesDBBase& session, int32_t type, int32_t* id);

// The one counter of control ids: ZRF_CNTL_DSCR.CNTL_ID, which is also the INSTANCE_ID of a plug-in
// instance used as a formatter control. The formatter and plug-in managers both draw it from the
// ZRF_ID_CNTR row "ZRF_CNTL_DSCR", kept above the value of the plug-in manager's former counter of
// these ids (the ZR_CNTR row "ZRF_CNTL_DSCR", read and never written), so no id handed out by either
// comes again. `least`: the least id the caller takes (0: none); above 0 a missing row starts there.
PVX26BASE_API CounterResult drawControlId(ZRSesDBBase& session, int32_t least, int32_t* id);

}  // namespace zr::db
