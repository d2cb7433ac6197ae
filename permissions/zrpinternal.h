#pragma once
// Shared inside the permission library only (hidden symbols).
#include <cstdint>
#include <mutex>
#include <string>

class ZRSesDBBase;

namespace zr::perm {

// The lock of the process-wide caches of the database interface; the manager's component cache is
// guarded by it too.
std::mutex& cacheLock();

// Empties the database interface's caches of one database (its identity key; "" for every database);
// the cache lock is held by the caller.
void forgetDatabase(const std::string& databaseKey);

// One audit record (log object "ZRPError", flag 512, an information flag) for a change that bypasses
// the owner check: who made it, what, on which grant, for which participant.
void audit(ZRSesDBBase* session, const char* operation, int32_t grantId, const std::string& target);

}  // namespace zr::perm
