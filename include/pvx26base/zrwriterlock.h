#pragma once
// Writers of definitions take their turns whole: every transaction that changes definitions holds the
// one writers' turn of the database (ZRSesDBBase::holdsWritersTurn), taken by the session's
// beginTransaction, so each reads what the one before it committed instead of interleaving with it.
// These calls add the one-time notice of a wait, and take the turn in a transaction a statement began.
#include <chrono>
#include <functional>

#include "pvx26base/pvx26baseexport.h"
#include "pvx26base/zrsesdbbase.h"

namespace zr::db {

// How long a writer with a `waiting` call tries for the turn before it calls it: most turns come
// within a moment, and a notice for every one of them would only be noise.
inline constexpr std::chrono::milliseconds kWriterWaitQuiet{1000};

// Takes the writers' lock in the session's open transaction, held to its end. When another writer
// still holds it after `quiet`, `waiting` (when given) is called once and the wait goes on with no time
// limit. Outside a transaction there is nothing to hold it in: 1 without a statement. 1 when held (or
// none is needed); 0 with the database's errors recorded on the session.
PVX26BASE_API int takeDefinitionWriterLock(ZRSesDBBase& session, const std::function<void()>& waiting = {},
                                           std::chrono::milliseconds quiet = kWriterWaitQuiet);

// Begins the session's transaction as a writer of definitions and takes the writers' lock in it; with
// a transaction already open it takes the lock in that one. A begin or a lock that still finds another
// writer after `quiet` calls `waiting` once and waits on (a SQLite begin up to the busy timeout more).
// 1; 0 with the database's errors recorded and no transaction of its own left open.
PVX26BASE_API int beginDefinitionWriter(ZRSesDBBase& session, const std::function<void()>& waiting = {},
                                        std::chrono::milliseconds quiet = kWriterWaitQuiet);

}  // namespace zr::db
