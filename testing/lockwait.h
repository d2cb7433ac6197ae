#pragma once
// Two writers that meet at one row, deterministically: the test's own session holds a row in an open
// transaction while a program under test runs; the program's write of the same key waits for that
// transaction, which the test ends only once the server shows the wait.
#include <string>
#include <vector>

#include "pvx26base/pvx26base.h"
#include "testing/programrunner.h"

namespace qorv::testing {

// Polls the server through `observer` (a session outside any transaction, on the same PostgreSQL
// database as the program) until a backend of that database other than the observer waits on a lock,
// at most `polls` times, each poll also giving the program a moment to end. True once the wait is seen;
// false, with the reason in *why, when the program ended first or the polls ran out.
bool waitUntilBlockedOnALock(ZRSesDBBase& observer, BackgroundProgram& program, std::string* why,
                             int polls = 6000);

// The same for several programs at once: until at least `backends` backends wait on locks, or one of
// the programs ended first.
bool waitUntilBlockedOnLocks(ZRSesDBBase& observer, const std::vector<BackgroundProgram*>& programs, int backends,
                             std::string* why, int polls = 6000);

}  // namespace qorv::testing
