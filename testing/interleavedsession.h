#pragma once
// Test support: another session's commit landed between two statements of a call.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "pvx26base/zrsesdbbase.h"

namespace qorv::testing {

// A session that runs its statements on another one, so that a test can act between two statements of
// a call: another session's commit lands exactly there. It notes the other session's transaction at
// each statement.
class InterleavedSession : public ZRSesDBBase {
  public:
    explicit InterleavedSession(ZRSesDBBase& inner) : m_inner(inner) {}
    int isConnected() const override { return m_inner.isConnected(); }
    const char* getUserName() const override { return m_inner.getUserName(); }
    const char* getSessionType() const override { return m_inner.getSessionType(); }
    const char* getProperty(const char* name) const override { return m_inner.getProperty(name); }
    int beginTransaction() override {
        const int begun = m_inner.beginTransaction();
        if (begun == 1) noteTransactionBegun();
        return begun;
    }
    int commitTransaction() override { return m_inner.commitTransaction(); }
    int rollbackTransaction() override { return m_inner.rollbackTransaction(); }
    bool inTransaction() const override { return m_inner.inTransaction(); }
    int readServerVersion() override { return m_inner.readServerVersion(); }

    // `step` runs once, right before the n-th statement from now on (n >= 1); the notes start anew.
    void before(uint64_t n, std::function<void()> step) {
        m_count = 0;
        m_at = n;
        m_step = std::move(step);
        m_transactions.clear();
    }
    // The inner session's transaction number at each statement since `before` (0: none open).
    const std::vector<uint64_t>& transactions() const { return m_transactions; }

  protected:
    int doExecute(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet& rows) override {
        if (++m_count == m_at && m_step) {
            const std::function<void()> step = std::move(m_step);
            m_step = nullptr;
            step();
        }
        const int result = m_inner.runStatement(sql, params, count, rows);
        m_transactions.push_back(m_inner.transactionNumber());
        for (int i = 0; i < m_inner.getErrorCount(); ++i)
            addError(m_inner.getError(i)->code, m_inner.getError(i)->text);
        return result;
    }

  private:
    ZRSesDBBase& m_inner;
    uint64_t m_count = 0;
    uint64_t m_at = 0;
    std::function<void()> m_step;
    std::vector<uint64_t> m_transactions;
};

}  // namespace qorv::testing
