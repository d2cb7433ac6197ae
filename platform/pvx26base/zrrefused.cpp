/*
 * Tells callers whether the database refused statements during a stretch of work, and with which
 * errors. Two of the classes remember a failure count and compare it with the present one, for one
 * session or for the whole process. RetriedUnit instead collects its thread's refusals while it is
 * open and passes them on when it ends, without those of undone attempts once the work is stored.
 */
#include "pvx26base/zrrefused.h"

#include <utility>

namespace zr::db {

RefusedStatements::RefusedStatements(const ZRSesDBBase* session, bool withDuplicates)
    : m_session(session), m_withDuplicates(withDuplicates) {
    restart();
}

// Without a session the count stays 0, so any() is false and errors() never touches the pointer.
uint64_t RefusedStatements::count() const {
    if (m_session == nullptr) return 0;
    return m_withDuplicates ? m_session->failedStatementCount() : m_session->hardFailureCount();
}

void RefusedStatements::restart() { m_before = count(); }

bool RefusedStatements::any() const { return count() != m_before; }

std::vector<ZRSqlError> RefusedStatements::errors() const {
    if (!any()) return {};
    return m_withDuplicates ? m_session->lastFailureErrors() : m_session->lastHardFailureErrors();
}

std::string RefusedStatements::reason() const {
    if (!any()) return "";
    return errorsText(errors());
}

void RefusedStatements::restoreErrors(ZRSesDBBase& session) const {
    if (any()) session.restoreErrors(errors());
}

RefusedInProcess::RefusedInProcess() { restart(); }

void RefusedInProcess::restart() { m_before = processHardFailureCount(); }

bool RefusedInProcess::any() const { return processHardFailureCount() != m_before; }

// The process keeps only its latest failure, so these errors may come from another thread's
// session.
std::vector<ZRSqlError> RefusedInProcess::errors() const {
    if (!any()) return {};
    return processLastHardFailureErrors();
}

std::string RefusedInProcess::reason() const {
    if (!any()) return "";
    return errorsText(errors());
}

uint64_t RefusedInProcess::count() const { return processHardFailureCount() - m_before; }

RetriedUnit::RetriedUnit() { holdRefusals(&m_attempt); }

RetriedUnit::~RetriedUnit() { end(); }

bool RetriedUnit::refused() const { return m_open && !m_attempt.refusals.empty(); }

std::vector<ZRSqlError> RetriedUnit::errors() const {
    if (!refused()) return {};
    return m_attempt.refusals.back();
}

std::string RetriedUnit::reason() const {
    if (!refused()) return "";
    return errorsText(errors());
}

// What the abandoned attempt collected is set aside, not dropped: it still counts if the unit ends
// without stored().
void RetriedUnit::retrying() {
    if (!m_open) return;
    for (std::vector<ZRSqlError>& errors : m_attempt.refusals) m_undone.push_back(std::move(errors));
    m_attempt.refusals.clear();
}

void RetriedUnit::stored() {
    if (!m_open) return;
    m_undone.clear();
    m_stored = true;
}

// Acts once, whether called or run by the destructor, and belongs on the thread that built the
// unit, as the list of open units is per thread. With A refused in an undone attempt and B in the
// last one, A and B are passed on; after stored(), only B.
void RetriedUnit::end() {
    if (!m_open) return;
    m_open = false;
    if (!m_stored) {
        // In the order they happened: those of the undone attempts first.
        std::vector<std::vector<ZRSqlError>> all = std::move(m_undone);
        for (std::vector<ZRSqlError>& errors : m_attempt.refusals) all.push_back(std::move(errors));
        m_attempt.refusals = std::move(all);
    }
    m_undone.clear();
    releaseHeldRefusals(&m_attempt, true);
}

ExpectedRefusal::ExpectedRefusal() { enterExpectedRefusal(); }

ExpectedRefusal::~ExpectedRefusal() { leaveExpectedRefusal(); }

std::string errorsText(const std::vector<ZRSqlError>& errors) {
    std::string text;
    for (const ZRSqlError& error : errors) {
        std::string piece = error.text;
        while (!piece.empty() && (piece.back() == '\n' || piece.back() == ' ')) piece.pop_back();
        // Blank errors add no separator: "a\n", "" and "b" give "a; b".
        if (piece.empty()) continue;
        if (!text.empty()) text += "; ";
        text += piece;
    }
    return text.empty() ? "the database refused a statement" : text;
}

}  // namespace zr::db
