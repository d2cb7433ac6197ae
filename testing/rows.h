#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pvx26base/pvx26base.h"

namespace qorv::testing {

// Builds one row and inserts it with bound values:
//     Row("ZRF_FLD").set("FLD_ID", 7).set("FLD_NAME", "CUSTOMER").set("FLD_COMMENT", " ").insert(s);
// Table and column names must be plain identifiers; insert returns the statement's result (1 for one
// row, negative on failure).
class Row {
  public:
    explicit Row(std::string table) : m_table(std::move(table)) {}
    Row& set(const std::string& column, ZRSqlParam value) {
        m_columns.push_back(column);
        m_values.push_back(std::move(value));
        return *this;
    }
    std::string sql() const;
    int insert(ZRSesDBBase& session) const;

  private:
    std::string m_table;
    std::vector<std::string> m_columns;
    std::vector<ZRSqlParam> m_values;
};

// One statement on a fresh statement object; the statement's result.
int exec(ZRSesDBBase& session, const char* sql, std::initializer_list<ZRSqlParam> params = {});
// First column of the first row; 0 (or "") when there is no row. Failures are reported to gtest.
int32_t queryInt(ZRSesDBBase& session, const char* sql, std::initializer_list<ZRSqlParam> params = {});
std::string queryText(ZRSesDBBase& session, const char* sql, std::initializer_list<ZRSqlParam> params = {});
// COUNT(*) of a table with an optional condition.
int32_t countRows(ZRSesDBBase& session, const char* table, const char* where = nullptr,
                  std::initializer_list<ZRSqlParam> params = {});
// A test-only trigger that makes one kind of statement fail on the rows `condition` picks (over NEW or
// OLD, written alike for both back ends), e.g. refuseRows(s, "ZR_PLUGIN_MD", "INSERT", "NEW.SEQ_NUM = 2").
// Returns the result of the last statement it ran.
int refuseRows(ZRSesDBBase& session, const std::string& table, const std::string& event, const std::string& condition);

// The session's first recorded error, for failure messages.
std::string lastError(ZRSesDBBase& session);

// Readable builders for the rows later tests need most; each returns the insert's result.
int insertField(ZRSesDBBase& s, int32_t id, const std::string& name, const std::string& comment = " ");
int insertLiteral(ZRSesDBBase& s, int32_t id, const std::string& name, const std::string& value,
                  int32_t dataType = 1);
int insertFormat(ZRSesDBBase& s, int32_t id, const std::string& name, bool input, bool compound = false);
int insertControl(ZRSesDBBase& s, int32_t id, const std::string& name, int32_t type);

// The permission tables: one level of a grant's key path, one right of a participant, one participant.
int insertGrant(ZRSesDBBase& s, int32_t grantId, int32_t hierarchyId, const std::string& key, int32_t seqNum = 1);
int insertRight(ZRSesDBBase& s, int32_t grantId, int32_t participantId, const std::string& name,
                const std::string& value, int32_t seqNum = 1);
int insertParticipant(ZRSesDBBase& s, int32_t id, const std::string& name);

// The plug-in tables: a component row (plug-ins have TYPE 1000, maps 29), a plug-in's library and
// factory, its application row, and one meta-data row (instance, template or value).
int insertComponent(ZRSesDBBase& s, int32_t id, const std::string& name, int32_t type,
                    const std::string& description = " ", int32_t version = 0);
int insertPlugin(ZRSesDBBase& s, int32_t typeId, const std::string& library, const std::string& factory);
int insertPluginApps(ZRSesDBBase& s, int32_t typeId, int32_t group, int32_t subgroup);
int insertPluginData(ZRSesDBBase& s, int32_t typeId, int32_t instanceId, int32_t seqNum, const std::string& name,
                     int32_t length = 0, const std::string& value = "NULL", int32_t dataType = 0);

}  // namespace qorv::testing
