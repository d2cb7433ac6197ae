// The permission library's own transaction around one change.
#include <vector>

#include "pvx26base/zrsesdbbase.h"
#include "xrperms/zrpermissionmgr.h"
#include "zrpinternal.h"

namespace zr::perm {

bool beginChange(ZRSesDBBase* session, ChangeScope& scope, bool) {
    scope.session = session;
    if (session == nullptr) return true;  // the change refuses by itself
    scope.refused = zr::db::RefusedStatements(session);
    // Our own transaction holds the writers' turn from its begin; the caller's from here on.
    if (!session->inTransaction()) {
        try {
            if (session->beginTransaction() != 1) return false;
        } catch (...) {
            // A begin that throws ended its transaction as a rollback does, and the caches go with it.
            ZRPermClearCaches(session);
            throw;
        }
        scope.own = true;
        return true;
    }
    return session->takeWritersTurn() == 1 && scope.mark.set(session);
}

bool statementFailed(const ChangeScope& scope) {
    return scope.refused.any();
}

bool endChange(const ChangeScope& scope, bool succeeded) {
    ZRSesDBBase* session = scope.session;
    if (session == nullptr) return succeeded;
    std::vector<ZRSqlError> errors;
    if (statementFailed(scope)) {
        succeeded = false;
        errors = scope.refused.errors();
    }
    if (!scope.own) {
        if (errors.empty()) {
            scope.mark.keep();
            return succeeded;
        }
        // Nothing of a change the database refused a statement of stays in the caller's transaction.
        scope.mark.undo();
        ZRPermClearCaches(session);
        session->restoreErrors(std::move(errors));
        return succeeded;
    }
    if (succeeded) {
        if (session->commitTransaction() == 1) return true;
        for (int i = 0; i < session->getErrorCount(); ++i) errors.push_back(*session->getError(i));
    }
    session->rollbackTransaction();
    // Ids the rolled-back rows gave must not outlive them in the caches.
    ZRPermClearCaches(session);
    session->restoreErrors(std::move(errors));
    return false;
}

}  // namespace zr::perm
