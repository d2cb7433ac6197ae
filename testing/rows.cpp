/*
 * Builds and runs the small SQL statements that tests use to fill and read tables. A Row gathers
 * column and value pairs and turns them into one INSERT; the row builders are chains over it that
 * differ in table and columns. Reads and free statements go through run, which puts a fresh
 * statement object in the caller's hands. Values are bound to marks, while table and column names
 * become part of the SQL text, so Row and countRows check those names first. Row::insert and the
 * queries report a failure to gtest as well as returning; exec and refuseRows just return the
 * result.
 */
#include "testing/rows.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>

namespace qorv::testing {

namespace {

// Accepts letters, digits and underscores: "ZRF_FLD" passes, while "", "A B" and "T;" do not. A
// leading digit is let through.
bool plainIdentifier(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        // isalnum is undefined for negative values, which a plain char above 127 can be, hence the
        // cast.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

// The statement goes back through `out` because a query's rows are read from it after execution;
// the caller must keep it until the last column is read.
int run(ZRSesDBBase& session, const char* sql, std::initializer_list<ZRSqlParam> params,
        std::unique_ptr<ZRSqlObj>* out) {
    out->reset(session.createStatement());
    return (*out)->execute(sql, params);
}

}  // namespace

// Names and marks are built in one loop so that their counts agree: columns A and B of table T
// give "INSERT INTO T (A, B) VALUES (?, ?)".
std::string Row::sql() const {
    std::string cols, marks;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        cols += (i ? ", " : "") + m_columns[i];
        marks += i ? ", ?" : "?";
    }
    return "INSERT INTO " + m_table + " (" + cols + ") VALUES (" + marks + ")";
}

// The nth mark takes the nth value, which holds because set appends to both vectors together. A
// bad name or an empty column list returns -1 before any statement is created.
int Row::insert(ZRSesDBBase& session) const {
    bool ok = plainIdentifier(m_table) && !m_columns.empty();
    for (const std::string& c : m_columns) ok = ok && plainIdentifier(c);
    if (!ok) {
        ADD_FAILURE() << "Row: bad table or column name in " << sql();
        return -1;
    }
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    int n = st->execute(sql().c_str(), m_values);
    if (n < 0) ADD_FAILURE() << "Row insert failed: " << sql() << ": " << lastError(session);
    return n;
}

// Error 0 may be absent, so the null case yields a fixed text that can still be streamed into a
// message.
std::string lastError(ZRSesDBBase& session) {
    const ZRSqlError* e = session.getError(0);
    return e != nullptr ? e->text : "(no error recorded)";
}

// Leaves a failure to the caller without a gtest report, so a test can run a statement that it
// expects to be refused.
int exec(ZRSesDBBase& session, const char* sql, std::initializer_list<ZRSqlParam> params) {
    std::unique_ptr<ZRSqlObj> st;
    return run(session, sql, params, &st);
}

// A result of 0 can be a stored zero, no row or a failed query; the failed query is told apart by
// its gtest failure.
int32_t queryInt(ZRSesDBBase& session, const char* sql, std::initializer_list<ZRSqlParam> params) {
    std::unique_ptr<ZRSqlObj> st;
    int n = run(session, sql, params, &st);
    if (n < 0) ADD_FAILURE() << "query failed: " << sql << ": " << lastError(session);
    return n > 0 ? st->column(0, 0).asInt() : 0;
}

std::string queryText(ZRSesDBBase& session, const char* sql, std::initializer_list<ZRSqlParam> params) {
    std::unique_ptr<ZRSqlObj> st;
    int n = run(session, sql, params, &st);
    if (n < 0) ADD_FAILURE() << "query failed: " << sql << ": " << lastError(session);
    // The text is copied into a string here, before `st` and the row it holds are destroyed.
    return n > 0 ? std::string(st->column(0, 0).view()) : std::string();
}

// `where` is added to the SQL as written, so varying values belong in `params` behind question
// marks. A bad table name gives -1, which no count can be; a failed query gives 0.
int32_t countRows(ZRSesDBBase& session, const char* table, const char* where,
                  std::initializer_list<ZRSqlParam> params) {
    if (!plainIdentifier(table)) {
        ADD_FAILURE() << "countRows: bad table name";
        return -1;
    }
    std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
    if (where != nullptr) sql += std::string(" WHERE ") + where;
    return queryInt(session, sql.c_str(), params);
}

int insertField(ZRSesDBBase& s, int32_t id, const std::string& name, const std::string& comment) {
    return Row("ZRF_FLD").set("FLD_ID", id).set("FLD_NAME", name).set("FLD_COMMENT", comment).insert(s);
}

// LITRL_LEN counts the bytes of `value`, not of the stored text: "AB" with data type 0 is stored
// as "4142" with length 2.
int insertLiteral(ZRSesDBBase& s, int32_t id, const std::string& name, const std::string& value,
                  int32_t dataType) {
    // Data type 0 keeps the bytes as lower-case hexadecimal text.
    std::string stored = value;
    if (dataType == 0) {
        static const char* kHex = "0123456789abcdef";
        stored.clear();
        // Unsigned bytes keep both table indexes within 0 to 15; a negative char would index
        // before the table.
        for (unsigned char c : value) {
            stored.push_back(kHex[c >> 4]);
            stored.push_back(kHex[c & 15]);
        }
        // An empty value of type 0 is stored as "00" while its length stays 0.
        if (stored.empty()) stored = "00";
    }
    return Row("ZRF_LITRL")
        .set("LITRL_ID", id)
        .set("LITRL_NAME", name)
        .set("LITRL_LEN", static_cast<int32_t>(value.size()))
        .set("LITRL_VAL", stored)
        .set("DATA_TYPE_ID", dataType)
        .insert(s);
}

int insertFormat(ZRSesDBBase& s, int32_t id, const std::string& name, bool input, bool compound) {
    return Row("ZRF_FMT")
        .set("FMT_ID", id)
        .set("FMT_NAME", name)
        .set("INPUT_IND", input ? 1 : 0)
        .set("COMPOUND_IND", compound ? 1 : 0)
        .insert(s);
}

int insertControl(ZRSesDBBase& s, int32_t id, const std::string& name, int32_t type) {
    return Row("ZRF_CNTL_DSCR").set("CNTL_ID", id).set("CNTL_NAME", name).set("CNTL_TYPE", type).insert(s);
}

// The trigger is named after the table, so a second one on the same table clashes with the first
// unless that is dropped. Table, event and condition are pasted in unchecked.
int refuseRows(ZRSesDBBase& session, const std::string& table, const std::string& event, const std::string& condition) {
    const std::string name = "refuse_" + table;
    // PostgreSQL triggers call a function, which has to exist first; if it can't be made, its
    // error result is returned and no trigger is tried. Its WHEN condition also needs parentheses.
    if (std::string(session.getSessionType()) == ZR_SES_TYPE_PGSQL) {
        const std::string function = "CREATE OR REPLACE FUNCTION " + name +
                                     "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$";
        const int made = exec(session, function.c_str());
        if (made < 0) return made;
        const std::string trigger = "CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table +
                                    " FOR EACH ROW WHEN (" + condition + ") EXECUTE FUNCTION " + name + "()";
        return exec(session, trigger.c_str());
    }
    // Here the trigger body itself raises the error, and ABORT undoes what the refused statement
    // had changed.
    const std::string trigger = "CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table + " WHEN " + condition +
                                " BEGIN SELECT RAISE(ABORT, 'refused'); END";
    return exec(session, trigger.c_str());
}

int insertComponent(ZRSesDBBase& s, int32_t id, const std::string& name, int32_t type, const std::string& description,
                    int32_t version) {
    return Row("ZR_CMPNT")
        .set("ID", id)
        .set("NAME", name)
        .set("TYPE", type)
        .set("VERSION", version)
        .set("DESCRIPTION", description)
        .insert(s);
}

int insertPlugin(ZRSesDBBase& s, int32_t typeId, const std::string& library, const std::string& factory) {
    return Row("ZR_PLUGIN").set("TYPE_ID", typeId).set("SHAREDLIB_NAME", library).set("FACTORY_NAME", factory).insert(s);
}

// All three numbers have the same type, so swapped arguments would compile; the group comes second
// here although its column is set first.
int insertPluginApps(ZRSesDBBase& s, int32_t typeId, int32_t group, int32_t subgroup) {
    return Row("ZR_PLUGIN_APPS").set("APP_GROUP", group).set("TYPE_ID", typeId).set("APP_SUBGROUP", subgroup).insert(s);
}

// `length` is stored as passed and not derived from `value`. The default value is the four-letter
// text NULL, not an SQL null.
int insertPluginData(ZRSesDBBase& s, int32_t typeId, int32_t instanceId, int32_t seqNum, const std::string& name,
                     int32_t length, const std::string& value, int32_t dataType) {
    return Row("ZR_PLUGIN_MD")
        .set("TYPE_ID", typeId)
        .set("INSTANCE_ID", instanceId)
        .set("SEQ_NUM", seqNum)
        .set("DATA_NAME", name)
        .set("DATA_LEN", length)
        .set("DATA_VALUE", value)
        .set("DATA_TYPE", dataType)
        .insert(s);
}

int insertGrant(ZRSesDBBase& s, int32_t grantId, int32_t hierarchyId, const std::string& key, int32_t seqNum) {
    return Row("ZR_CMPNT_GRANT")
        .set("GRANT_ID", grantId)
        .set("HIERARCHY_ID", hierarchyId)
        .set("CMPNT_KEY", key)
        .set("SEQ_NUM", seqNum)
        .insert(s);
}

// Neither id is looked up here; the grant and the participant are rows of their own, made with
// insertGrant and insertParticipant.
int insertRight(ZRSesDBBase& s, int32_t grantId, int32_t participantId, const std::string& name,
                const std::string& value, int32_t seqNum) {
    return Row("ZR_PERMISSION_LIST")
        .set("GRANT_ID", grantId)
        .set("PARTICIPANT_ID", participantId)
        .set("ATTR_NAME", name)
        .set("SEQ_NUM", seqNum)
        .set("ATTR_VAL", value)
        .insert(s);
}

int insertParticipant(ZRSesDBBase& s, int32_t id, const std::string& name) {
    return Row("ZR_PARTICIPANT").set("PARTICIPANT_ID", id).set("PARTICIPANT_NAME", name).insert(s);
}

}  // namespace qorv::testing
