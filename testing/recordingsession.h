#pragma once
#include <new>
#include <string>
#include <vector>

#include "pvx26base/pvx26base.h"

namespace qorv::testing {

// A session of any type name that runs nothing: it records every statement text (and its bound
// values) and answers with a result set by the test. For checking the SQL chosen for session types
// that have no real back end here.
class RecordingSession : public ZRSesDBBase {
  public:
    explicit RecordingSession(std::string type, std::string user = "tester")
        : m_type(std::move(type)), m_user(std::move(user)) {}

    int isConnected() const override { return 1; }
    const char* getUserName() const override { return m_user.c_str(); }
    const char* getSessionType() const override { return m_type.c_str(); }
    int beginTransaction() override { return transaction("BEGIN", true); }
    int commitTransaction() override { return transaction("COMMIT", false); }
    int rollbackTransaction() override { return transaction("ROLLBACK", false); }
    bool inTransaction() const override { return m_inTx; }
    int readServerVersion() override {
        setServerVersion("recording");
        return 1;
    }

    const std::vector<std::string>& statements() const { return m_statements; }
    const std::vector<std::vector<std::string>>& boundValues() const { return m_values; }
    // The result every following execute reports (default 0).
    void setResult(int result) { m_result = result; }
    // Every following execute records its statement and throws std::bad_alloc, as when memory runs out.
    void setOutOfMemory(bool outOfMemory) { m_outOfMemory = outOfMemory; }

  protected:
    int doExecute(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet&) override {
        record(sql);
        std::vector<std::string> values;
        for (size_t i = 0; i < count; ++i) {
            values.push_back(params[i].kind() == ZRSqlParam::Kind::Null ? "NULL"
                             : params[i].kind() == ZRSqlParam::Kind::Int
                                 ? std::to_string(params[i].intValue())
                                 : params[i].text());
        }
        m_values.back() = std::move(values);
        if (m_outOfMemory) throw std::bad_alloc();
        return m_result;
    }

  private:
    int transaction(const char* sql, bool open) {
        record(sql);
        m_inTx = open;
        return 1;
    }
    void record(const char* sql) {
        m_statements.emplace_back(sql);
        m_values.emplace_back();
    }

    std::string m_type;
    std::string m_user;
    std::vector<std::string> m_statements;
    std::vector<std::vector<std::string>> m_values;
    int m_result = 0;
    bool m_outOfMemory = false;
    bool m_inTx = false;
};

}  // namespace qorv::testing
