/*
 * Opens database sessions by entry name and keeps track of them until they are deleted.
 * createSession looks the entry up, opens SQLite or PostgreSQL according to its driver, checks
 * that the schema is there and registers the new session in m_sessions. Session and context point
 * at each other: a session deleted first takes itself out of the set, and a context destroyed
 * first deletes the sessions still in it. m_lock guards that set, not the opening of a database.
 */
#include "kti26/zrktcontext.h"

#include "pvx26base/zrdbopen.h"
#include "setra16/sessionsconf.h"

// ---- ZRProperties ----

ZRProperties::ZRProperties() = default;
ZRProperties::~ZRProperties() = default;

// A null key is ignored and a null value is stored as "", so for a non-null key get returns null
// only if it was never put.
void ZRProperties::put(const char* key, const char* value) {
    if (key == nullptr) return;
    m_values[key] = value != nullptr ? value : "";
}

// The result points into the string held in m_values: it can go stale once the same key is put
// again or this object is destroyed.
const char* ZRProperties::get(const char* key) const {
    if (key == nullptr) return nullptr;
    auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : it->second.c_str();
}

// ---- ZRKTUserSession ----

ZRKTUserSession::ZRKTUserSession(ZRKTUserContext* context, std::unique_ptr<ZRSesDBBase> session,
                                 std::string entry)
    : DbmsSession(session.get()),
      m_context(context),
      m_session(std::move(session)),
      m_entry(std::move(entry)) {}

ZRSesDBBase* ZRKTUserSession::getSessionInterface() {
    return m_session.get();
}

// m_context is null when the context itself is deleting this session, which has then already left
// the set.
ZRKTUserSession::~ZRKTUserSession() {
    if (m_context != nullptr) m_context->forget(this);
}

// ---- ZRKTUserContext ----

ZRKTUserContext::ZRKTUserContext(const char* name, int, const ZRProperties* properties)
    : m_name(name != nullptr ? name : "") {
    const char* locator = properties != nullptr ? properties->get(ZRKT_CTX_DIRECTORY_LOCATOR) : nullptr;
    if (locator != nullptr) m_locator = locator;
}

ZRKTUserContext::~ZRKTUserContext() {
    // The set is swapped out under the lock and the deletes run after its release. forget takes
    // the same non-recursive mutex, so a session calling back from its destructor while the lock
    // was held would deadlock; clearing m_context stops the call altogether.
    std::set<ZRKTUserSession*> sessions;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        sessions.swap(m_sessions);
    }
    for (ZRKTUserSession* s : sessions) {
        s->m_context = nullptr;
        delete s;
    }
}

size_t ZRKTUserContext::sessionCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sessions.size();
}

void ZRKTUserContext::forget(ZRKTUserSession* session) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_sessions.erase(session);
}

ZRKTUserSession* ZRKTUserContext::createSession(const char* entryName, int, const char* user,
                                                const char* password) {
    std::string entry = entryName != nullptr ? entryName : "";
    if (entry.empty()) {
        throw ZRKTExceptionBase(ZRKTExceptionBase::kConfigurationError, "no session entry named");
    }
    QORV::CONFIG::SessionEntry e = QORV::CONFIG::lookupSessionEntry(entry, m_locator);

    zr::db::OpenError err;
    std::unique_ptr<ZRSesDBBase> session;
    if (e.driver == "sqlite") {
        zr::db::SQLiteOptions o;
        // A null or empty user falls back to the entry's own user here, while the other branch
        // passes on any non-null user, even an empty one.
        o.user = user != nullptr && *user != '\0' ? user : e.user;
        o.users = e.users;
        o.create = e.create;
        o.entry = entry;
        session = zr::db::openSQLite(e.database, o, &err);
        // A file made here gets schema and seed rows; an installed one is left alone (installing takes
        // the write lock).
        std::string reason;
        if (session && e.create && !zr::db::schemaInstalled(*session)) {
            // A file that lost a table is named as such, not taken for a new one to install.
            const std::string lacked = zr::db::lackedSchemaTables(*session);
            if (!lacked.empty())
                throw ZRKTExceptionBase(ZRKTExceptionBase::kConnectionError, "entry \"" + entry + "\": " + lacked);
            if (zr::db::installSchema(*session, &reason) != 1)
                throw ZRKTExceptionBase(ZRKTExceptionBase::kConnectionError,
                                        "entry \"" + entry + "\": cannot install the schema: " + reason);
        }
    } else {
        // Every driver name other than "sqlite" ends up here.
        zr::db::PostgresOptions o;
        if (user != nullptr) o.user = user;
        if (password != nullptr) o.password = password;
        o.entry = entry;
        session = zr::db::openPostgres(e.conninfo, o, &err);
    }
    // A failed open in either branch arrives here as a null session; err.kind 2 becomes a
    // configuration error, any other kind a connection error.
    if (!session) {
        throw ZRKTExceptionBase(
            err.kind == 2 ? ZRKTExceptionBase::kConfigurationError : ZRKTExceptionBase::kConnectionError,
            err.text);
    }
    // A database without the tables would fail every statement of the program with the database's
    // own text: it is said once, here, before the program reads anything.
    std::string reason;
    // This covers both drivers, including a file whose schema was installed just above. A throw
    // from here destroys the unique_ptr, so the session never enters m_sessions.
    switch (zr::db::schemaPresence(*session, &reason)) {
        case zr::db::SchemaPresence::Present:
            break;
        case zr::db::SchemaPresence::Missing: {
            const std::string lacked = zr::db::lackedSchemaTables(*session);
            if (!lacked.empty())
                throw ZRKTExceptionBase(ZRKTExceptionBase::kConnectionError, "entry \"" + entry + "\": " + lacked);
            // The checkout's script and the installed program take the same arguments.
            const bool sqlite = e.driver == "sqlite";
            // For SQLite with database a.db the message says "scripts/initdb sqlite a.db" and
            // "qorvinitdb sqlite a.db"; otherwise the connection string goes in single quotes
            // after redactConninfo.
            const std::string arguments = std::string(sqlite ? "sqlite " : "postgresql ") +
                                          (sqlite ? e.database : "'" + zr::db::redactConninfo(e.conninfo) + "'");
            throw ZRKTExceptionBase(ZRKTExceptionBase::kConnectionError,
                                    "entry \"" + entry + "\": the database has no schema: run scripts/initdb " +
                                        arguments + " in a checkout, or qorvinitdb " + arguments +
                                        " from an installed tree, to install it");
        }
        case zr::db::SchemaPresence::Unknown:
            throw ZRKTExceptionBase(
                ZRKTExceptionBase::kConnectionError,
                "entry \"" + entry + "\": the database cannot be read: " + reason);
    }
    // The context deletes this pointer in its destructor unless the caller deletes it earlier, in
    // which case forget removes it from the set.
    auto* s = new ZRKTUserSession(this, std::move(session), entry);
    std::lock_guard<std::mutex> lock(m_lock);
    m_sessions.insert(s);
    return s;
}
