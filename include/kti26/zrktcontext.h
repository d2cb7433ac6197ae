#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "kti26/kti26export.h"
#include "pvx26base/zrktexception.h"
#include "pvx26base/zrsesdbbase.h"

// The property naming a context's configuration: a sessions.conf file or a directory holding one.
#define ZRKT_CTX_DIRECTORY_LOCATOR "ZRKT_CTX_DIRECTORY_LOCATOR"

class KTI26_API ZRProperties {
  public:
    ZRProperties();
    virtual ~ZRProperties();
    // Null keys are ignored; a null value stores "".
    void put(const char* key, const char* value);
    // Null when absent.
    const char* get(const char* key) const;

  private:
    std::map<std::string, std::string> m_values;
};

class ZRKTUserContext;

// A session made by a transport context for a configuration entry. It owns its database session;
// deleting it closes the session and takes it off its context.
class KTI26_API ZRKTUserSession : public DbmsSession {
  public:
    ZRSesDBBase* getSessionInterface() override;
    ~ZRKTUserSession() override;
    const std::string& entry() const { return m_entry; }

  private:
    friend class ZRKTUserContext;
    ZRKTUserSession(ZRKTUserContext* context, std::unique_ptr<ZRSesDBBase> session, std::string entry);

    ZRKTUserContext* m_context;
    std::unique_ptr<ZRSesDBBase> m_session;
    std::string m_entry;
};

// The transport context: gives sessions by configuration entry name ("fmtport", "rules", ...). Named
// "DefaultContext" (or unnamed) it finds its configuration as sessions.conf lookup says; unnamed with
// the ZRKT_CTX_DIRECTORY_LOCATOR property it reads the file that the locator names. The context owns
// the sessions it made: destroying it closes them.
class KTI26_API ZRKTUserContext {
  public:
    ZRKTUserContext(const char* name, int flags, const ZRProperties* properties);
    virtual ~ZRKTUserContext();
    ZRKTUserContext(const ZRKTUserContext&) = delete;
    ZRKTUserContext& operator=(const ZRKTUserContext&) = delete;

    // A new session for the entry; `user` and `password` (may be null) override the configuration's.
    // Throws ZRKTExceptionBase: exit code 78 for a configuration error (a sessions.conf that names
    // neither the entry nor a default section among them), 69 for a connection failure; the text names
    // the entry and the reason and never holds a password.
    virtual ZRKTUserSession* createSession(const char* entry, int mode, const char* user,
                                           const char* password);

    const std::string& name() const { return m_name; }
    const std::string& locator() const { return m_locator; }
    // Number of sessions alive.
    size_t sessionCount() const;

  private:
    friend class ZRKTUserSession;
    void forget(ZRKTUserSession* session);

    std::string m_name;
    std::string m_locator;
    mutable std::mutex m_lock;
    std::set<ZRKTUserSession*> m_sessions;
};
