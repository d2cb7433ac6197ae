#include "pvx26base/zrreadsnapshot.h"

#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pvx26base/zrdialect.h"
#include "pvx26base/zrrefused.h"

namespace zr::db {

namespace {

// The read transaction each session began last through beginReadTransaction, by its transaction
// number (unique in the process, so an entry left by a session that went never matches another's).
// Never destroyed: sessions may outlive static destruction.
struct ReadTransactions {
    std::mutex lock;
    std::unordered_map<const ZRSesDBBase*, uint64_t> begun;
};

ReadTransactions& readTransactions() {
    static ReadTransactions* all = new ReadTransactions;
    return *all;
}

// Read tokens are transaction numbers with the top bit set; turn tokens count up from 1 and never
// reach it, so no read token is ever a turn's.
constexpr uint64_t kReadTokenBit = uint64_t{1} << 63;

}  // namespace

int beginReadTransaction(ZRSesDBBase& session) {
    ZRMutexLocker lock(session.mutex());
    if (session.inTransaction()) return 1;
    const std::string sql = readTransactionStatement(session.getSessionType());
    if (sql.empty()) return session.beginTransaction();
    ZRSqlRowSet rows;
    if (session.runStatement(sql.c_str(), nullptr, 0, rows) < 0 || !session.inTransaction()) return 0;
    const uint64_t number = session.transactionNumber();
    ReadTransactions& all = readTransactions();
    std::lock_guard<std::mutex> guard(all.lock);
    all.begun[&session] = number;
    return 1;
}

uint64_t idCacheToken(const ZRSesDBBase& session) {
    const uint64_t turn = session.writersTurnToken();
    const uint64_t number = session.transactionNumber();
    ReadTransactions& all = readTransactions();
    std::lock_guard<std::mutex> guard(all.lock);
    const auto it = all.begun.find(&session);
    if (it == all.begun.end()) return turn;
    // A read transaction that took the turn reads again under it, and never goes back to what it read
    // before it (a rollback to a savepoint set before the turn).
    if (turn != 0 || it->second != number || number == 0) {
        all.begun.erase(it);
        return turn;
    }
    return kReadTokenBit | number;
}

bool longReadLeavesWritersFree(ZRSesDBBase& session) {
    switch (dialectOf(session.getSessionType())) {
        case Dialect::PostgreSQL:
            return true;
        case Dialect::SQLite: {
            ZRMutexLocker lock(session.mutex());
            ZRSqlRowSet rows;
            if (session.runStatement("PRAGMA journal_mode", nullptr, 0, rows) < 1 || rows.rowCount() != 1) return false;
            return rows.column(0, 0).view() == "wal";
        }
        default:
            return false;
    }
}

ReadSnapshot::ReadSnapshot(ZRSesDBBase* session) : m_session(session) {
    if (m_session == nullptr) return;
    m_session->mutex().lock();
    if (!m_session->isConnected() || m_session->inTransaction()) return;
    // Without the transaction the reads still run, each on the latest commit; they report their own
    // failures.
    try {
        m_began = beginReadTransaction(*m_session) == 1;
    } catch (...) {
        // No destructor runs for a constructor that throws (a lost connection): the session stays
        // free for the other threads.
        m_session->mutex().unlock();
        throw;
    }
    if (m_began) return;
    m_refused = true;
    for (int i = 0; i < m_session->getErrorCount(); ++i) m_refusal.push_back(*m_session->getError(i));
}

ReadSnapshot::~ReadSnapshot() {
    if (m_session == nullptr) return;
    if (m_began) {
        // The errors of the load's last statement stay for its caller to read.
        std::vector<ZRSqlError> errors;
        for (int i = 0; i < m_session->getErrorCount(); ++i) errors.push_back(*m_session->getError(i));
        try {
            // Nothing was written: a commit ends it without counting as a rollback.
            if (m_session->commitTransaction() != 1 && m_session->inTransaction()) m_session->rollbackTransaction();
        } catch (const std::exception&) {
            // A lost connection: the transaction went with it.
        }
        m_session->restoreErrors(std::move(errors));
    }
    m_session->mutex().unlock();
}

ReadScope::ReadScope(ZRSesDBBase* session, ZRSesDBBase* other) {
    if (other == session) other = nullptr;
    // Two sessions are always taken in one order, so two threads that read the same pair never wait
    // for each other's.
    if (session == nullptr || (other != nullptr && std::less<ZRSesDBBase*>()(other, session))) std::swap(session, other);
    if (session == nullptr) return;
    if (m_first.emplace(session).refused()) {
        m_refusedOn = session;
        return;
    }
    if (other != nullptr && m_second.emplace(other).refused()) m_refusedOn = other;
}

std::vector<ZRSqlError> ReadScope::errors() const {
    if (m_refusedOn == nullptr) return {};
    return (m_second && m_second->refused() ? *m_second : *m_first).refusal();
}

std::string ReadScope::reason() const {
    return m_refusedOn == nullptr ? std::string() : errorsText(errors());
}

}  // namespace zr::db
