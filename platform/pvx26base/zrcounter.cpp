#include "pvx26base/zrcounter.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pvx26base/zrchangescope.h"
#include "pvx26base/zrsesdbbase.h"

namespace zr::db {

namespace {

struct CounterTableForm {
    const char* table;
    std::vector<const char*> keys;
};

const CounterTableForm& formOf(CounterTable table) {
    static const CounterTableForm kParticipants{"ZR_CNTR", {"ID_TYPE"}};
    static const CounterTableForm kFormats{"ZRF_ID_CNTR", {"ID_TYPE"}};
    static const CounterTableForm kRulesGlobal{"ZRR_APP_CNTR", {"ID_TYPE"}};
    static const CounterTableForm kRuleSets{"ZRR_RULESET_CNTR", {"APP_ID", "MSG_ID", "ID_TYPE"}};
    switch (table) {
        case CounterTable::Participants:
            break;
        case CounterTable::Formats:
            return kFormats;
        case CounterTable::RulesGlobal:
            return kRulesGlobal;
        case CounterTable::RuleSets:
            return kRuleSets;
    }
    return kParticipants;
}

std::string whereKeys(const CounterTableForm& form) {
    std::string where;
    for (const char* column : form.keys) {
        where += where.empty() ? " WHERE " : " AND ";
        where += column;
        where += " = ?";
    }
    return where;
}

// Where the statements of one draw run: on the session as any statement, or outside its transaction.
struct Channel {
    ZRSesDBBase& session;
    bool outside;
    ZRSqlRowSet rows;

    int run(const std::string& sql, const std::vector<ZRSqlParam>& params) {
        // A step inside the transaction goes back with a change that is taken back, as its rows do.
        const bool inside = !outside || !session.drawsCountersOutside() || !session.inTransaction();
        if (inside && !beforeWrite(session, sql.c_str())) return -1;
        return session.runCounterStatement(sql.c_str(), params.data(), params.size(), rows, outside);
    }
};

// One row: drawn; no row: nothing changed; negative: failed.
CounterResult update(Channel& ch, const CounterTableForm& form, const std::vector<ZRSqlParam>& key,
                     const CounterStep& how, int32_t* value) {
    std::string sql = std::string("UPDATE ") + form.table + " SET SEQ_NUM = ";
    std::vector<ZRSqlParam> params;
    if (how.floor) {
        sql += "CASE WHEN SEQ_NUM < ? THEN ? ELSE SEQ_NUM + ? END";
        params = {*how.floor, *how.floor, how.step};
    } else {
        sql += "SEQ_NUM + ?";
        params = {how.step};
    }
    sql += whereKeys(form) + " RETURNING SEQ_NUM";
    params.insert(params.end(), key.begin(), key.end());
    const int rows = ch.run(sql, params);
    if (rows < 0) return CounterResult::Failed;
    if (rows == 0) return CounterResult::NoRow;
    *value = ch.rows.column(0, 0).asInt();
    return CounterResult::Drawn;
}

CounterResult draw(Channel& ch, const CounterTableForm& form, const std::vector<ZRSqlParam>& keys,
                   const CounterStep& how, int32_t* value) {
    CounterResult result = update(ch, form, keys, how, value);
    if (result != CounterResult::NoRow || !how.start) return result;

    std::string columns, marks;
    for (const char* column : form.keys) {
        columns += std::string(column) + ", ";
        marks += "?, ";
    }
    // A writer that made the row meanwhile leaves the insert adding nothing, rather than failing: the
    // server logs no refused statement for a race that is won.
    const std::string insert = std::string("INSERT INTO ") + form.table + " (" + columns + "SEQ_NUM) VALUES (" +
                               marks + "?) ON CONFLICT DO NOTHING";
    std::vector<ZRSqlParam> params = keys;
    params.emplace_back(*how.start);
    const int inserted = ch.run(insert, params);
    if (inserted == 1) {
        *value = *how.start;
        return CounterResult::Drawn;
    }
    // Only a writer that inserted the row first is drawn from again; any other failure stands with
    // its errors.
    if (inserted != 0 && !isDuplicateKeyError(ch.session)) return CounterResult::InsertFailed;
    result = update(ch, form, keys, how, value);
    return result == CounterResult::NoRow ? CounterResult::InsertFailed : result;
}

bool lockTimedOut(const ZRSesDBBase& session) {
    static const long kLockNotAvailable = packSqlState("55P03");
    for (int i = 0; i < session.getErrorCount(); ++i) {
        if (session.getError(i)->code == kLockNotAvailable) return true;
    }
    return false;
}

// The counter row's name in the session's memory of rows its transaction holds.
std::string rowKey(const char* table, const std::vector<ZRSqlParam>& keys) {
    std::string key = table;
    for (const ZRSqlParam& k : keys) {
        key += '\x1f';
        key += k.kind() == ZRSqlParam::Kind::Int ? std::to_string(k.intValue()) : k.text();
    }
    return key;
}

// Whether the open transaction holds the row: the row itself, or the rows of a leading part of its key
// (noteCountersChanged).
bool heldInside(const ZRSesDBBase& session, const std::string& row) {
    for (size_t at = row.find('\x1f'); at != std::string::npos; at = row.find('\x1f', at + 1))
        if (at > 0 && session.holdsCounterRow(row.substr(0, at))) return true;
    return session.holdsCounterRow(row);
}

// Outside the caller's transaction first, where the session offers it. A row the caller's own
// transaction made, renamed or changed is invisible or locked there: the draw then runs inside the
// transaction that holds it, and so does every later draw of that row in the same transaction (the
// wait for a locked row is paid once, not per draw). The transaction holds the row once it drew from
// it, or when the row was locked outside and is gone inside: the transaction removed it, keeps that
// lock to its end, and a row of the key made again is its own. Only such a row is drawn inside at
// once, so no draw there waits for another writer. A row the transaction removed was most likely
// removed before the savepoints now open (a type removed before its rules are written), so it stays
// held over a rollback to one of them: the wait is paid once per transaction, failed items or not.
template <typename Draw>
CounterResult drawWhereFree(ZRSesDBBase& session, const std::string& row, Draw drawOn) {
    const bool outsideFirst = session.drawsCountersOutside();
    bool locked = false;
    if (outsideFirst && !heldInside(session, row)) {
        Channel outside{session, true, {}};
        const CounterResult result = drawOn(outside);
        if (result == CounterResult::Drawn) return result;
        locked = result != CounterResult::NoRow && lockTimedOut(session);
        if (result != CounterResult::NoRow && !locked) return result;
    }
    Channel inside{session, false, {}};
    const CounterResult result = drawOn(inside);
    if (outsideFirst && (result == CounterResult::Drawn || (locked && result == CounterResult::NoRow)))
        session.noteCounterRowHeld(row, locked && result == CounterResult::NoRow);
    return result;
}

}  // namespace

CounterResult drawCounter(ZRSesDBBase& session, CounterTable table, std::initializer_list<ZRSqlParam> key,
                          const CounterStep& how, int32_t* value) {
    int32_t ignored = 0;
    if (value == nullptr) value = &ignored;
    *value = 0;
    const CounterTableForm& form = formOf(table);
    const std::vector<ZRSqlParam> keys(key);
    if (keys.size() != form.keys.size()) return CounterResult::Failed;
    return drawWhereFree(session, rowKey(form.table, keys),
                         [&](Channel& ch) { return draw(ch, form, keys, how, value); });
}

void noteCountersChanged(ZRSesDBBase& session, CounterTable table, std::initializer_list<ZRSqlParam> leadingKey) {
    if (!session.drawsCountersOutside()) return;
    const CounterTableForm& form = formOf(table);
    const std::vector<ZRSqlParam> keys(leadingKey);
    if (keys.empty() || keys.size() > form.keys.size()) return;
    session.noteCounterRowHeld(rowKey(form.table, keys));
}

CounterResult drawComponentId(ZRSesDBBase& session, int32_t type, int32_t* id) {
    int32_t ignored = 0;
    if (id == nullptr) id = &ignored;
    *id = 0;
    return drawWhereFree(session, rowKey("ZR_CMPNT", {type}), [&](Channel& ch) {
        const int rows = ch.run("UPDATE ZR_CMPNT SET ID = ID + 1 WHERE TYPE = ? AND VERSION = 0 RETURNING ID", {type});
        if (rows < 0) return CounterResult::Failed;
        if (rows == 0) return CounterResult::NoRow;
        *id = ch.rows.column(0, 0).asInt() - 1;
        return CounterResult::Drawn;
    });
}

CounterResult drawControlId(ZRSesDBBase& session, int32_t least, int32_t* id) {
    if (id != nullptr) *id = 0;
    ZRSqlRowSet rows;
    const int former =
        session.runStatement("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'ZRF_CNTL_DSCR'", nullptr, 0, rows);
    if (former < 0) return CounterResult::Failed;
    int64_t floor = least;
    if (former > 0) floor = std::max<int64_t>(floor, int64_t{rows.column(0, 0).asInt()} + 1);
    floor = std::min<int64_t>(floor, INT32_MAX);
    CounterStep how;
    if (floor > 0) how.floorAt(static_cast<int32_t>(floor));
    if (least > 0) how.startAt(static_cast<int32_t>(floor));
    return drawCounter(session, CounterTable::Formats, {"ZRF_CNTL_DSCR"}, how, id);
}

}  // namespace zr::db
