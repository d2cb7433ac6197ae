#include "pvx26base/zrrefused.h"

#include <utility>

namespace zr::db {

RefusedStatements::RefusedStatements(const ZRSesDBBase* session, bool withDuplicates)
    : m_session(session), m_withDuplicates(withDuplicates) {
    restart();
}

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

std::vector<ZRSqlError> RefusedInProcess::errors() const {
    if (!any()) return {};
    return processLastHardFailureErrors();
}

std::string RefusedInProcess::reason() const {
    if (!any()) return "";
    return errorsText(errors());
}

ExpectedRefusal::ExpectedRefusal() { enterExpectedRefusal(); }

ExpectedRefusal::~ExpectedRefusal() { leaveExpectedRefusal(); }

std::string errorsText(const std::vector<ZRSqlError>& errors) {
    std::string text;
    for (const ZRSqlError& error : errors) {
        std::string piece = error.text;
        while (!piece.empty() && (piece.back() == '\n' || piece.back() == ' ')) piece.pop_back();
        if (piece.empty()) continue;
        if (!text.empty()) text += "; ";
        text += piece;
    }
    return text.empty() ? "the database refused a statement" : text;
}

}  // namespace zr::db
