#pragma once
// Shared inside the permission library only (hidden symbols).
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pvx26base/zrrefused.h"

class ZRSesDBBase;

namespace zr::perm {

// The lock of the process-wide caches of the database interface; the manager's component cache is
// guarded by it too.
std::mutex& cacheLock();

// Empties the database interface's caches of one database (its identity key; "" for every database);
// the cache lock is held by the caller.
void forgetDatabase(const std::string& databaseKey);

// The caches of committed rows that a permission object's set-up and its participant look-ups read
// on every construction: the hierarchy ids and participant ids by name. The remember functions store
// nothing while the session is inside a transaction (its rows may still be taken back); a rollback
// empties them with the other caches.
bool cachedHierarchyIds(const ZRSesDBBase& session, std::vector<int32_t>& ids);
void rememberHierarchyIds(const ZRSesDBBase& session, const std::vector<int32_t>& ids);
bool cachedParticipant(const ZRSesDBBase& session, const std::string& name, int32_t* id);
void rememberParticipant(const ZRSesDBBase& session, const std::string& name, int32_t id);

// One audit record (log object "ZRPError", flag 512, an information flag) for a change that bypasses
// the owner check: who made it, what, on which grant, for which participant.
void audit(ZRSesDBBase* session, const char* operation, int32_t grantId, const std::string& target);

// Says that `user` cannot become a participant, its name being longer than a participant holds: the
// tools library's last error and the log object "ZRPError" (flag 256) get the name and the limit.
void reportNameTooLong(const char* user);

// Says that the session user cannot become a participant, the encoding in use lacking characters of
// its name (`shown`, as zr::db::unheldSessionUser gives it), as reportNameTooLong says its reason.
void reportNameUnheld(const std::string& shown, const std::string& encoding);

// Says that an owned-component walk passed over a grant of `kind` that names no component that
// exists: a warning of the log object "ZRPError" (flag 256) with the code ZRP_DB_GRANT_NOT_FOUND.
void reportGrantPassedOver(int32_t grantId, const std::string& kind);

// A change of the permission library. Outside a caller's transaction it runs in one of its own,
// begun here and ended by endChange: committed when the change succeeded, else rolled back, so a
// failure at any statement leaves the tables as they were. Inside a caller's transaction nothing is
// begun or ended. A statement that failed during the change makes it fail, with the database's errors
// kept on the session for the report.
// Every change holds the database's writers' turn in its transaction (a change of rights or owners,
// `serial`, as any other), so that two changes of the same components, or a change beside an import,
// run one after the other and each reads what the other committed.
struct ChangeScope {
    ZRSesDBBase* session = nullptr;
    bool own = false;
    zr::db::RefusedStatements refused{nullptr};
    // Inside a caller's transaction: where a change that failed at a statement goes back to.
    mutable zr::db::CallerMark mark;
};
// False when the own transaction cannot begin, or the writers' lock cannot be taken.
bool beginChange(ZRSesDBBase* session, ChangeScope& scope, bool serial = false);
// Whether a statement failed since the change began (a duplicate key is the change's own refusal).
bool statementFailed(const ChangeScope& scope);
// Whether the change stands: it succeeded, no statement failed and its own commit went through.
bool endChange(const ChangeScope& scope, bool succeeded);

// Runs `change` as one change; `succeeded(result)` tells its success. A change that failed at a
// statement or at its commit answers `dbFailure`; a refusal keeps its own answer.
template <class R, class Change, class Succeeded>
R inChange(ZRSesDBBase* session, R dbFailure, Change&& change, Succeeded&& succeeded, bool serial = false) {
    ChangeScope scope;
    if (!beginChange(session, scope, serial)) return dbFailure;
    R result = dbFailure;
    try {
        result = change();
    } catch (...) {
        endChange(scope, false);
        throw;
    }
    const bool ok = succeeded(result);
    const bool failed = statementFailed(scope);
    if (!endChange(scope, ok) && (ok || failed)) return dbFailure;
    return result;
}

// A change of rights or owners: inChange in the writers' turn.
template <class R, class Change, class Succeeded>
R inSerialChange(ZRSesDBBase* session, R dbFailure, Change&& change, Succeeded&& succeeded) {
    return inChange(session, dbFailure, std::forward<Change>(change), std::forward<Succeeded>(succeeded), true);
}

}  // namespace zr::perm
