#pragma once
#include "pvx26base/zrsesdbbase.h"
#include "pvx26prior/pvx26priorexport.h"

// The session wrapper handed to user-exit routines: made by the engine before the call and destroyed
// after it. It does not own the session.
class PVX26PRIOR_API DBSes {
  public:
    explicit DBSes(ZRSesDBBase* session);
    virtual ~DBSes();
    DBSes(const DBSes&) = delete;
    DBSes& operator=(const DBSes&) = delete;

    ZRSesDBBase* getSession() const { return m_session; }
    // A new statement object on the session (the caller deletes it); null without a session.
    ZRSqlObj* createStatement() const;

  private:
    ZRSesDBBase* m_session;
};
