#include "toolconnect.h"

#include <cstdint>
#include <new>
#include <utility>

namespace qorv::tools {

Connection::~Connection() { close(); }

Connection::Connection(Connection&& other) noexcept { *this = std::move(other); }

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        m_failed = other.m_failed;
        m_exitCode = other.m_exitCode;
        m_text = std::move(other.m_text);
        m_context = std::move(other.m_context);
        m_ownSession = std::move(other.m_ownSession);
        m_session = std::exchange(other.m_session, nullptr);
        m_refusals = other.m_refusals;
    }
    return *this;
}

Connection Connection::Failure(int exitCode, std::string text) {
    Connection c;
    c.m_failed = true;
    c.m_exitCode = exitCode;
    c.m_text = std::move(text);
    return c;
}

Connection Connection::FromContext(std::unique_ptr<ZRKTUserContext> context, DbmsSession* session) {
    Connection c;
    c.m_context = std::move(context);
    c.m_session = session;
    return c;
}

Connection Connection::FromSession(std::unique_ptr<DbmsSession> session) {
    Connection c;
    c.m_ownSession = std::move(session);
    c.m_session = c.m_ownSession.get();
    return c;
}

ZRSesDBBase* Connection::database() const { return m_session != nullptr ? m_session->getSessionInterface() : nullptr; }

bool Connection::usable() const { return m_session != nullptr && m_session->isUsable() != 0; }

void Connection::close() {
    m_session = nullptr;
    m_ownSession.reset();
    m_context.reset();
}

bool Connection::databaseRefused(std::ostream& out) const {
    if (!m_refusals.any()) return false;
    out << std::flush << "the database refused a statement of this run: " << m_refusals.reason() << "\n" << std::flush;
    return true;
}

Connector::~Connector() = default;

Connection Connector::connect(const std::string& contextName, const std::string& locator,
                              const std::string& entry) {
    // Refusals count from before the context opens its session.
    const zr::db::RefusedInProcess refusals;
    try {
        std::unique_ptr<ZRProperties> properties;
        if (!locator.empty()) {
            properties = std::make_unique<ZRProperties>();
            properties->put(ZRKT_CTX_DIRECTORY_LOCATOR, locator.c_str());
        }
        auto context = std::make_unique<ZRKTUserContext>(contextName.c_str(), 0, properties.get());
        DbmsSession* session = context->createSession(entry.c_str(), 1, nullptr, nullptr);
        Connection connection = Connection::FromContext(std::move(context), session);
        connection.m_refusals = refusals;
        return connection;
    } catch (const ZRKTExceptionBase& e) {
        return Connection::Failure(e.exitCode(), e.text());
    }
}

}  // namespace qorv::tools
