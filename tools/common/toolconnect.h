#pragma once
// The connection step the database tools share: the transport context and one session for a
// configuration entry. It prints nothing; each tool says in its own messages what went wrong.
#include <kti26/zrktcontext.h>
#include <pvx26base/zrrefused.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace qorv::tools {

// What connecting gave: a session (usable or not), no session, or a caught transport exception. Owns
// the context, and with it the session: destroying the connection, or close(), closes both.
class Connection {
  public:
    Connection() = default;
    ~Connection();
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;

    // The transport threw: its exit code (78 configuration, 69 connection) and text.
    static Connection Failure(int exitCode, std::string text);
    // A context that gave a session (null: it gave none).
    static Connection FromContext(std::unique_ptr<ZRKTUserContext> context, DbmsSession* session);
    // A session owned by the connection itself, without a context (a stand-in for tests).
    static Connection FromSession(std::unique_ptr<DbmsSession> session);

    bool failed() const { return m_failed; }
    int exitCode() const { return m_exitCode; }
    const std::string& text() const { return m_text; }

    // Null when there is no session.
    DbmsSession* session() const { return m_session; }
    // The session's database interface; null without a session or when it has none.
    ZRSesDBBase* database() const;
    // A session that passes its usable check.
    bool usable() const;

    // Destroys the context, which closes its sessions. Idempotent.
    void close();

    // What every program asks right before it reports success: whether the database refused a
    // statement of the run, on any session of the process, since the connection was asked for (a
    // lost duplicate-key race and a refusal marked as expected left out). When it did, it says
    // "the database refused a statement of this run: REASON" on `out` and answers true: the run then
    // ends with the program's failure status. Catches the refused reads no caller reported.
    bool databaseRefused(std::ostream& out) const;
    // The same question, asked before a commit, said by the caller: the reason, "" without a refusal.
    std::string refusedReason() const { return m_refusals.any() ? m_refusals.reason() : std::string(); }

  private:
    friend class Connector;

    bool m_failed = false;
    int m_exitCode = 0;
    std::string m_text;
    std::unique_ptr<ZRKTUserContext> m_context;
    std::unique_ptr<DbmsSession> m_ownSession;
    DbmsSession* m_session = nullptr;
    zr::db::RefusedInProcess m_refusals;
};

// Opens what a tool works on. main passes this one; tests pass one that answers otherwise.
class Connector {
  public:
    virtual ~Connector();
    // The context `contextName` ("DefaultContext" or empty), with `locator` as its
    // ZRKT_CTX_DIRECTORY_LOCATOR when not empty, and a session for `entry`. A transport exception is
    // caught into the result.
    virtual Connection connect(const std::string& contextName, const std::string& locator,
                               const std::string& entry);
};

}  // namespace qorv::tools
