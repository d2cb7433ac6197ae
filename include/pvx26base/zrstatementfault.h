#pragma once
// Failure injection for tests: makes a chosen statement of one session fail as the database would
// have failed it, or throw as a broken connection does, without reaching the database. Statements are
// those run through statement objects (ZRSqlObj::execute); begin, commit and rollback are not counted.
#include <cstdint>

#include "pvx26base/pvx26baseexport.h"

class ZRSesDBBase;

namespace zr::db {

// The error code and text an injected failure records on the session.
inline constexpr long kInjectedFailureCode = -99001;
inline constexpr const char* kInjectedFailureText = "injected statement failure";

enum class StatementFault {
    Fail,   // the statement answers -1 with the injected error recorded
    Throw,  // the statement throws ZRKTExceptionBase (kConnectionError) with the injected text
};

// Arms the session: the n-th statement it runs from now on (n >= 1) fails as `fault` says; the ones
// before and after run as usual. A second call replaces the first; n = 0 disarms.
PVX26BASE_API void injectStatementFault(ZRSesDBBase& session, uint64_t n, StatementFault fault = StatementFault::Fail);
// Disarms the session (also done when the session goes).
PVX26BASE_API void clearStatementFault(ZRSesDBBase& session);
// Whether the armed fault of the session has fired since it was armed.
PVX26BASE_API bool statementFaultFired(const ZRSesDBBase& session);

// Arms a session for the life of the object. For "fail each statement of a call in turn":
//   const uint64_t before = session.statementCount(); call(); const uint64_t total = session.statementCount() - before;
//   for (uint64_t n = 1; n <= total; ++n) { ScopedStatementFault f(session, n); call(); check(); }
class ScopedStatementFault {
  public:
    ScopedStatementFault(ZRSesDBBase& session, uint64_t n, StatementFault fault = StatementFault::Fail)
        : m_session(session) {
        injectStatementFault(session, n, fault);
    }
    ~ScopedStatementFault() { clearStatementFault(m_session); }
    ScopedStatementFault(const ScopedStatementFault&) = delete;
    ScopedStatementFault& operator=(const ScopedStatementFault&) = delete;
    bool fired() const { return statementFaultFired(m_session); }

  private:
    ZRSesDBBase& m_session;
};

}  // namespace zr::db
