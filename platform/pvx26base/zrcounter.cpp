#include "pvx26base/zrcounter.h"

#include <memory>
#include <vector>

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

// One row: drawn; no row: nothing changed; negative: failed.
CounterResult update(ZRSqlObj& st, const CounterTableForm& form, const std::vector<ZRSqlParam>& key,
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
    const int rows = st.execute(sql.c_str(), params);
    if (rows < 0) return CounterResult::Failed;
    if (rows == 0) return CounterResult::NoRow;
    *value = st.column(0, 0).asInt();
    return CounterResult::Drawn;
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
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    CounterResult result = update(*st, form, keys, how, value);
    if (result != CounterResult::NoRow || !how.start) return result;

    std::string columns, marks;
    for (const char* column : form.keys) {
        columns += std::string(column) + ", ";
        marks += "?, ";
    }
    const std::string insert =
        std::string("INSERT INTO ") + form.table + " (" + columns + "SEQ_NUM) VALUES (" + marks + "?)";
    std::vector<ZRSqlParam> params = keys;
    params.emplace_back(*how.start);
    const int inserted = st->execute(insert.c_str(), params);
    if (inserted == 1) {
        *value = *how.start;
        return CounterResult::Drawn;
    }
    // Only a writer that inserted the row first is drawn from again; any other failure stands with
    // its errors.
    if (inserted >= 0 || !isDuplicateKeyError(session)) return CounterResult::InsertFailed;
    result = update(*st, form, keys, how, value);
    return result == CounterResult::NoRow ? CounterResult::InsertFailed : result;
}

CounterResult drawComponentId(ZRSesDBBase& session, int32_t type, int32_t* id) {
    int32_t ignored = 0;
    if (id == nullptr) id = &ignored;
    *id = 0;
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    const int rows =
        st->execute("UPDATE ZR_CMPNT SET ID = ID + 1 WHERE TYPE = ? AND VERSION = 0 RETURNING ID", {type});
    if (rows < 0) return CounterResult::Failed;
    if (rows == 0) return CounterResult::NoRow;
    *id = st->column(0, 0).asInt() - 1;
    return CounterResult::Drawn;
}

}  // namespace zr::db
