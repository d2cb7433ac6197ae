/*
 * Starts a transaction for a definition writer and takes the session's writers' turn. When the
 * caller passes a waiting callback, busy attempts are first repeated silently for the quiet time;
 * if that runs out, the callback is told once and a plain call follows. Both entry functions hold
 * the session's mutex throughout, the callback included.
 */
#include "pvx26base/zrwriterlock.h"

#include <string>
#include <thread>
#include <utility>
#include <vector>


namespace zr::db {

namespace {

using Clock = std::chrono::steady_clock;

// Between two tries during the quiet time.
constexpr std::chrono::milliseconds kRetryEvery{20};

// Tries `attempt` (1 got it, 0 failed, -1 busy) until it is no longer busy or `quiet` is over.
template <class Attempt>
int tryQuietly(std::chrono::milliseconds quiet, Attempt&& attempt) {
    // At least one attempt is made even with a quiet time of 0. With 50 ms, tries fall at about 0,
    // 20, 40 and 60 ms, since the clock is read before each sleep.
    const Clock::time_point until = Clock::now() + quiet;
    int result = attempt();
    while (result == -1 && Clock::now() < until) {
        std::this_thread::sleep_for(kRetryEvery);
        result = attempt();
    }
    return result;
}

int takeLock(ZRSesDBBase& session, const std::function<void()>& waiting, std::chrono::milliseconds quiet,
             bool* said) {
    // Outside a transaction, or with the turn already held, nothing is taken and the result is 1.
    if (!session.inTransaction() || session.holdsWritersTurn()) return 1;
    if (waiting && !*said) {
        const int got = tryQuietly(quiet, [&] {
            bool busy = false;
            const int taken = session.takeWritersTurn(true, &busy);
            return taken != 1 && busy ? -1 : taken;
        });
        // Success and failures other than busy end here without calling waiting.
        if (got != -1) return got;
        *said = true;
        waiting();
    }
    return session.takeWritersTurn();
}

}  // namespace

int takeDefinitionWriterLock(ZRSesDBBase& session, const std::function<void()>& waiting,
                             std::chrono::milliseconds quiet) {
    ZRMutexLocker guard(session.mutex());
    bool said = false;
    return takeLock(session, waiting, quiet, &said);
}

int beginDefinitionWriter(ZRSesDBBase& session, const std::function<void()>& waiting,
                          std::chrono::milliseconds quiet) {
    ZRMutexLocker guard(session.mutex());
    // Shared by both steps: if beginning already called waiting, takeLock skips its quiet phase
    // and does not call it again.
    bool said = false;
    bool began = false;
    if (!session.inTransaction()) {
        int ok = 0;
        if (!waiting) {
            ok = session.beginTransaction();
        } else {
            ok = tryQuietly(quiet, [&] {
                bool busy = false;
                const int begun = session.beginTransactionUnlessBusy(&busy);
                return begun != 1 && busy ? -1 : begun;
            });
            if (ok == -1) {
                said = true;
                waiting();
                ok = session.beginTransaction();
            }
        }
        if (ok != 1) return 0;
        began = true;
    }
    if (takeLock(session, waiting, quiet, &said) == 1) return 1;
    // Only a transaction begun here is rolled back; one the caller had open stays open.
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
