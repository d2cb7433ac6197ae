#include "pvx26base/zrwriterlock.h"

#include <string>
#include <utility>
#include <vector>

#include "pvx26base/zrdialect.h"

namespace zr::db {

namespace {

int takeLock(ZRSesDBBase& session, const std::function<void()>& waiting, bool* said) {
    if (!session.inTransaction()) return 1;
    const char* type = session.getSessionType();
    const std::string lock = definitionWriterLockStatement(type);
    if (lock.empty()) return 1;
    if (waiting && !*said) {
        const std::string tryLock = definitionWriterTryLockStatement(type);
        ZRSqlRowSet rows;
        if (session.runStatement(tryLock.c_str(), nullptr, 0, rows) < 1 || rows.rowCount() != 1) return 0;
        if (rows.column(0, 0).asInt() == 1) return 1;
        *said = true;
        waiting();
    }
    ZRSqlRowSet rows;
    return session.runStatement(lock.c_str(), nullptr, 0, rows) >= 0 ? 1 : 0;
}

}  // namespace

int takeDefinitionWriterLock(ZRSesDBBase& session, const std::function<void()>& waiting) {
    ZRMutexLocker guard(session.mutex());
    bool said = false;
    return takeLock(session, waiting, &said);
}

int beginDefinitionWriter(ZRSesDBBase& session, const std::function<void()>& waiting) {
    ZRMutexLocker guard(session.mutex());
    bool said = false;
    bool began = false;
    if (!session.inTransaction()) {
        bool busy = false;
        int ok = waiting ? session.beginTransactionUnlessBusy(&busy) : session.beginTransaction();
        if (ok != 1 && busy) {
            said = true;
            waiting();
            ok = session.beginTransaction();
        }
        if (ok != 1) return 0;
        began = true;
    }
    if (takeLock(session, waiting, &said) == 1) return 1;
    if (began) {
        // The lock's errors, not the rollback's, are the report.
        std::vector<ZRSqlError> errors;
        for (int i = 0; i < session.getErrorCount(); ++i) errors.push_back(*session.getError(i));
        session.rollbackTransaction();
        session.restoreErrors(std::move(errors));
    }
    return 0;
}

}  // namespace zr::db
