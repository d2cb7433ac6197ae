/*
 * Asks the server, poll after poll, how many other backends of the database wait on a lock, and
 * between two queries gives the programs time to end. The query comes first in each round, so a
 * wait that is already visible wins over a program that has just ended.
 */
#include "testing/lockwait.h"

#include <chrono>

#include "testing/rows.h"

namespace qorv::testing {

bool waitUntilBlockedOnALock(ZRSesDBBase& observer, BackgroundProgram& program, std::string* why, int polls) {
    return waitUntilBlockedOnLocks(observer, {&program}, 1, why, polls);
}

bool waitUntilBlockedOnLocks(ZRSesDBBase& observer, const std::vector<BackgroundProgram*>& programs, int backends,
                             std::string* why, int polls) {
    // The statistics of a backend are read afresh by each statement only outside a transaction.
    const char* const kWaiting =
        "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND wait_event_type = 'Lock' "
        "AND pid <> pg_backend_pid()";
    for (int i = 0; i < polls; ++i) {
        if (queryInt(observer, kWaiting) >= backends) return true;
        for (BackgroundProgram* program : programs) {
            // The programs share about 20 ms per round: two get 10 ms each, more than twenty get
            // 0, which still checks each once. A timed-out wait means the program is still
            // running.
            const ProgramResult r = program->wait(std::chrono::milliseconds(20 / static_cast<int>(programs.size())));
            if (!r.timedOut) {
                if (why != nullptr)
                    *why = "a program ended before it waited (status " + std::to_string(r.exitStatus) + "): " + r.out +
                           r.err;
                return false;
            }
        }
    }
    if (why != nullptr)
        *why = "fewer than " + std::to_string(backends) + " backends waited on a lock after " + std::to_string(polls) +
               " polls";
    return false;
}

}  // namespace qorv::testing
