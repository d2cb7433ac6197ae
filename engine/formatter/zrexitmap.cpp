/*
 * Keeps exit routines and their status functions under a name, so that a routine bound once can be
 * found again and called. Add asks Find first, then either updates the pair it got or appends a
 * new one and sorts the array. Find searches with a borrowed key that lives only for the call.
 */
#include "zrexitmap.h"

#include <cstring>

#include "pvx26prior/dbses.h"

// The name is not copied, so it must outlive the key; borrowed keeps the destructor from freeing
// it.
ZRExitFuncNamePtrPair::ZRExitFuncNamePtrPair(const char* n)
    : name(const_cast<char*>(n ? n : "")), routine(nullptr), status(nullptr), borrowed(1) {}

ZRExitFuncNamePtrPair::ZRExitFuncNamePtrPair(const char* n, ExitRoutine r, ExitStatusFunction s)
    : name(nullptr), routine(nullptr), status(nullptr), borrowed(0) {
    size_t length = n ? strlen(n) : 0;
    name = new char[length + 1];
    if (length > 0) memcpy(name, n, length);
    name[length] = '\0';
    if (length > 0) {
        routine = r;
        status = s;
    }
}

ZRExitRet ZRExitFuncNamePtrPair::Invoke(ZRSesDBBase* session, ZRParsedFields* fields) {
    // A pair without a routine yields a default result, whose error number 0 counts as success.
    if (routine == nullptr) return ZRExitRet();
    DBSes wrapper(session);
    return routine(&wrapper, fields);
}

ZRExitFuncNamePtrPair::~ZRExitFuncNamePtrPair() {
    if (!borrowed) delete[] name;
}

int ZRExitFuncNamePtrPair::Compare(const ZRExitFuncNamePtrPair& other) const {
    return strcmp(name, other.name);
}

ZRExitMap::ZRExitMap() : pairs(20, true) {}
ZRExitMap::~ZRExitMap() = default;

ZRExitFuncNamePtrPair* ZRExitMap::Add(const char* name, ExitRoutine routine, ExitStatusFunction status) {
    ZRExitFuncNamePtrPair* found = nullptr;
    if (Find(name, found)) {
        found->Set(routine, status);
        return found;
    }
    auto* pair = new ZRExitFuncNamePtrPair(name, routine, status);
    if (!pairs.Append(pair)) {
        delete pair;
        return nullptr;
    }
    pairs.Sort();
    return pair;
}

int ZRExitMap::Find(const char* name, ZRExitFuncNamePtrPair*& pair) {
    ZRExitFuncNamePtrPair key(name);
    pair = pairs.Search(key);
    return pair != nullptr ? 1 : 0;
}
