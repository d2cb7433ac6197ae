#pragma once
// Shared inside the permission library only (hidden symbols).
#include <cstdint>
#include <mutex>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "pvx26base/zrchangescope.h"
#include "pvx26base/zrrefused.h"
#include "xrperms/zrperror.h"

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

// A change of the permission library, in the session layer's change scope (zrchangescope.h): outside
// a caller's transaction in one of its own, committed when the change succeeded, else rolled back;
// inside the caller's transaction taken back whole when it failed. Either way it holds the writers'
// turn before it reads anything, so that two changes of the same components, or a change beside an
// import, run one after the other and each reads what the other committed. A change that failed at a
// statement or at its commit answers `dbFailure`, with the database's reason kept on the session and
// given to `error` (when there is one); a refusal of its own keeps its own answer. The caches forget
// what a change that was taken back wrote.
void forgetTakenBack(ZRSesDBBase* session);

template <class R, class Change, class Succeeded>
R inChange(ZRSesDBBase* session, R dbFailure, Change&& change, Succeeded&& succeeded, ZRPError* error = nullptr) {
    std::optional<zr::db::ChangeScope> scope;
    try {
        scope.emplace(session);
    } catch (...) {
        // A begin that throws ended its transaction as a rollback does, and the caches go with it.
        forgetTakenBack(session);
        throw;
    }
    if (!scope->begun()) {
        if (error != nullptr) error->SetDatabaseReason(scope->reason());
        return dbFailure;
    }
    R result = dbFailure;
    try {
        result = change();
    } catch (...) {
        scope->end(false);
        forgetTakenBack(session);
        throw;
    }
    const bool ok = succeeded(result);
    if (scope->end(ok)) return result;
    if (scope->tookBack()) forgetTakenBack(session);
    if (error != nullptr && !scope->errors().empty()) error->SetDatabaseReason(scope->reason());
    return ok || scope->failure() != zr::db::ChangeScope::Failure::None ? dbFailure : result;
}

// A change of rights or owners: the same (every change holds the writers' turn).
template <class R, class Change, class Succeeded>
R inSerialChange(ZRSesDBBase* session, R dbFailure, Change&& change, Succeeded&& succeeded,
                 ZRPError* error = nullptr) {
    return inChange(session, dbFailure, std::forward<Change>(change), std::forward<Succeeded>(succeeded), error);
}

}  // namespace zr::perm
