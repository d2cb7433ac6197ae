/*
 * Wraps a session pointer and forwards statement creation, giving null without a session.
 */
#include "pvx26prior/dbses.h"

DBSes::DBSes(ZRSesDBBase* session) : m_session(session) {}

DBSes::~DBSes() = default;

ZRSqlObj* DBSes::createStatement() const {
    return m_session != nullptr ? m_session->createStatement() : nullptr;
}
