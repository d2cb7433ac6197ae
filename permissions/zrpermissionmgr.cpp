// ZRPermissionMgr and ZRPermissionSet over the permission database interface.
#include "xrperms/zrpermissionmgr.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "pvx26base/zrreadsnapshot.h"
#include "zrpinternal.h"

namespace {

// Registers components with their users and rights, tests who may read, update or delete one,
// changes rights and ownership, and walks listings. LoadComponent first turns a component path
// into a grant id, from a one-entry cache or the database; ZRPermissionSet then reads or writes
// rights per grant and participant. Changes run inside inChange or inSerialChange, with 1 as
// success. The reason for a 0 is left in m_error, which managers and their sets share. Listings
// keep their position in the manager, so a first call must come before the next ones.
constexpr const char* kPublic = "PUBLIC";

// Objects from ZRCreateDB go back through ZRDeleteDB, not delete. A unique_ptr does not call its
// deleter for null, so a failed creation needs no special case.
struct DbDeleter {
    void operator()(ZRVDb* db) const { ZRDeleteDB(db); }
};
using DbPtr = std::unique_ptr<ZRVDb, DbDeleter>;

// The form in which a key enters SQL: quotes doubled, trailing blanks cut.
std::string prepared(const char* text, size_t room) {
    // The field may be full and have no NUL, so the length is bounded by its size. Blanks are cut
    // before quotes are doubled: "O'Neil  " becomes "O''Neil".
    std::string_view s(text, strnlen(text, room));
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

// A fixed field's text, up to its first NUL.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
    // A field filled to its last character has no NUL; it then yields N characters instead of
    // reading past its end.
    return std::string(field, strnlen(field, N));
}

// Cuts text that does not fit and ends the buffer with a NUL. The size must be at least 1, since
// size - 1 is unsigned. In a 33-byte buffer a 40-character name keeps its first 32 characters.
void copyText(char* buffer, size_t size, std::string_view text) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

ZRPermissionData makeRight(const char* name, const char* value, int32_t seqNum) {
    ZRPermissionData p;
    // Clears the whole record, padding and unused fields included. It has to come first, as it
    // would wipe the guard and the texts set below.
    std::memset(&p, 0, sizeof p);
    p.seqNum = seqNum;
    copyText(p.attrName, sizeof p.attrName, name);
    copyText(p.attrValue, sizeof p.attrValue, value);
    p.guard = ZR_RECORD_GUARD;
    return p;
}

bool isGranted(const ZRPermissionData& p) {
    // The comparison runs through the closing NUL, so a longer value that merely begins with
    // "Granted" does not count, and case matters.
    return std::strncmp(p.attrValue, "Granted", sizeof p.attrValue) == 0;
}

std::string field(const char* text, size_t room) {
    return std::string(text, strnlen(text, room));
}

// A right a change may set: "Read" or "Update", "Granted" or "DenyAll".
bool changeableRight(const ZRPermissionData& p) {
    // "Owner" is not among the names accepted, so a record passed to UpdateOwnerPerm,
    // UpdatePublicPerm or UpdateUserPerm cannot move ownership.
    const std::string name = field(p.attrName, sizeof p.attrName);
    const std::string value = field(p.attrValue, sizeof p.attrValue);
    return (name == "Update" || name == "Read") && (value == "Granted" || value == "DenyAll");
}

}  // namespace

// Together with the fields below this is the single entry of the component cache, shared by the
// managers of the process and read and written under zr::perm::cacheLock(). Type and keys are held
// in the form that prepared() gives, because that is what LoadComponent compares.
char ZRPermissionMgr::ComponentType0[64] = "";
char ZRPermissionMgr::ComponentValue0[248] = "";
char ZRPermissionMgr::ComponentValue1[248] = "";
char ZRPermissionMgr::ComponentValue2[248] = "";
char ZRPermissionMgr::ComponentValue3[248] = "";
// 0 means the entry is empty. Setting it to 0 is enough to drop the entry; the texts may stay.
int32_t ZRPermissionMgr::CachedGrantId = 0;
// Equal paths may exist in two databases under different grants, so a hit also needs the same
// database identity.
std::string ZRPermissionMgr::CachedDatabase;

namespace {
// The token CachedGrantId was read under (zr::db::idCacheToken: a writers' turn, or a read transaction);
// guarded as it is.
uint64_t g_cachedGrantTurn = 0;
}  // namespace
// Holds the name last refused by AddOtherUser or newOwnerIds, cut to 32 characters.
char ZRPermissionMgr::Invalid_User[33] = "";

// ---- ZRPermissionSet ----

ZRPermissionSet::ZRPermissionSet(ZRSesDBBase* session, ZRPError* error, int grantId, int participantId)
    : m_error(error != nullptr ? error : &m_ownError),
      m_db(ZRCreateDB(session, m_error)),
      m_grantId(grantId),
      m_participantId(participantId) {}

ZRPermissionSet::~ZRPermissionSet() {
    // The set owns its database interface, but not an error object passed in: that one must
    // outlive the set.
    ZRDeleteDB(m_db);
}

// Adding a right that is already held counts as success, so callers can repeat an add without a
// lookup first.
int ZRPermissionSet::Add(const ZRPermissionData* right) {
    if (!ready()) return 0;
    if (right == nullptr) {
        m_error->SetErrorNo(ZRPErrorApi, ZRP_API_PERMISSION);
        return 0;
    }
    const std::string name = field(right->attrName, sizeof right->attrName);
    const std::string value = field(right->attrValue, sizeof right->attrValue);
    if (m_db->AddPermission(m_grantId, m_participantId, right->seqNum, name.c_str(), value.c_str())) return 1;
    // Both type and number are tested, since the number in use depends on the type. The error is
    // cleared because the caller is told of success.
    if (m_error->GetErrorType() == ZRPErrorApi && m_error->GetErrorNo() == ZRP_API_RIGHT_HELD) {
        m_error->SetErrorNo(ZRPErrorApi, ZRP_API_NO_ERROR);
        return 1;
    }
    return 0;
}

int ZRPermissionSet::Load(ZRPermissionData* right) {
    if (!ready()) return 0;
    // The interface takes the participant by pointer, so a copy is passed and the set's own
    // participant stays fixed.
    int32_t participant = m_participantId;
    return m_db->LoadPermission(m_grantId, &participant, right);
}

// In contrast to Load, the participant id here belongs to the caller and is handed through to the
// search for a holder of the right.
int ZRPermissionSet::LoadUser(ZRPermissionData* right, int* participantId) {
    if (!ready()) return 0;
    return m_db->FindPermissionHolder(m_grantId, participantId, right);
}

int ZRPermissionSet::Update(const ZRPermissionData* right) {
    if (!ready()) return 0;
    if (m_db->UpdatePermission(m_grantId, m_participantId, right)) return 1;
    // A missing row turns the update into an add. Any other failure returns 0 with its number left
    // in m_error.
    if (m_error->GetErrorType() == ZRPErrorDb && m_error->GetErrorNo() == ZRP_DB_RIGHT_NOT_FOUND) return Add(right);
    return 0;
}

int ZRPermissionSet::GetFirstPermission(int grantId, ZRctypArray<ZRUserPermissionData>& list) {
    if (!ready()) return 0;
    // The grant comes from the argument, not from m_grantId.
    return m_db->LoadPermissionList(grantId, &list);
}

int ZRPermissionSet::ChangeUserAssociatedWithComponentPermissions(int newParticipantId) {
    if (!ready()) return 0;
    return m_db->ChangeUser(m_grantId, m_participantId, newParticipantId);
}

int ZRPermissionSet::DeleteAllUserComponentPermissions(int participantId) {
    if (!ready()) return 0;
    // The participant is the argument, not m_participantId. UpdateOwner relies on this to clear
    // the rights of both the new and the old owner with one set.
    return m_db->DeletePermissionSet(m_grantId, participantId);
}

int ZRPermissionSet::GetComponentsWhereUserHasPermission(ZRctypArray<int>& grantIds, const char* kind,
                                                         const ZRPermissionData* right) {
    if (!ready()) return 0;
    // The search goes by participant and does not use m_grantId, which is why callers build the
    // set with grant 0 for it.
    return m_db->GetComponentsWhereUserHasPermission(m_participantId, &grantIds, kind, right);
}

// ---- the caches ----

void ZRPermissionMgr::forgetComponent(const std::string& databaseKey) {
    // An empty key stands for every database. The function takes no lock itself, so the caller
    // must hold cacheLock().
    if (databaseKey.empty() || CachedDatabase == databaseKey) CachedGrantId = 0;
}

void ZRPermClearCaches(ZRSesDBBase* session) noexcept {
    if (session == nullptr) return;
    try {
        // The key is made before the lock is taken, since this step can throw and the handler
        // below takes the same lock again.
        const std::string key = zr::db::databaseIdentityKey(*session);
        std::lock_guard<std::mutex> lock(zr::perm::cacheLock());
        // Both caches are cleared under one hold of the lock, so no other thread that takes it
        // finds one cleared and the other still filled.
        zr::perm::forgetDatabase(key);
        ZRPermissionMgr::forgetComponent(key);
    } catch (...) {
        // Without the key (no memory) every database's caches go: clearing allocates nothing.
        std::lock_guard<std::mutex> lock(zr::perm::cacheLock());
        zr::perm::forgetDatabase(std::string());
        ZRPermissionMgr::forgetComponent(std::string());
    }
}

// ---- ZRPermissionMgr: registration and tests ----

ZRPermissionMgr::ZRPermissionMgr(ZRSesDBBase* session, ZRPError* error)
    : m_error(error != nullptr ? error : &m_ownError),
      m_db(ZRCreateDB(session, m_error)),
      m_permissionPos(0),
      m_ownedPos(0) {
    api(ZRP_API_NO_ERROR);
}

ZRPermissionMgr::~ZRPermissionMgr() {
    ZRDeleteDB(m_db);
}

long ZRPermissionMgr::GetNodeInfo(char* name) {
    DbPtr db(ZRCreateDB(session(), m_error));
    return db && db->GetNode(name) ? 1 : 0;
}

long ZRPermissionMgr::GetComponentId(ZRComponentPath* path, int* grantId) {
    return LoadComponent(session(), path, grantId);
}

// Finds the grant of a path: arguments first, then the cache, then the database. *grantId is
// written on success and left alone on failure.
long ZRPermissionMgr::LoadComponent(ZRSesDBBase* ses, ZRComponentPath* path, int* grantId) const {
    if (path == nullptr || grantId == nullptr || ses == nullptr) {
        api(ZRP_API_PATH);
        return 0;
    }
    // Reading the first four levels makes the path hold them; levels the caller left are zeros.
    const std::string kind = prepared(path->At(0).componentType, sizeof(ZRComponentData::componentType));
    std::string keys[4];
    // The type of the first level and the keys of four levels identify an entry; the types of the
    // deeper levels are not compared.
    for (int i = 0; i < 4; ++i) keys[i] = prepared(path->At(i).componentKey, sizeof(ZRComponentData::componentKey));
    const std::string database = zr::db::databaseIdentityKey(*ses);
    // Outside the turn or the read transaction it was read in, another writer may have removed the grant
    // and made the component again under a new one.
    const uint64_t turn = zr::db::idCacheToken(*ses);
    {
        // The lock covers just the comparison and the copy. The block ends before the database is
        // asked, so other threads do not wait for a statement.
        std::lock_guard<std::mutex> lock(zr::perm::cacheLock());
        // A token of 0 means that nothing may be taken from the cache. Otherwise it must equal the
        // one stored with the entry: a grant read under token 7 is not used under token 8, even
        // for the same path.
        if (turn != 0 && g_cachedGrantTurn == turn && CachedGrantId != 0 && CachedDatabase == database &&
            kind == ComponentType0 && keys[0] == ComponentValue0 &&
            keys[1] == ComponentValue1 && keys[2] == ComponentValue2 && keys[3] == ComponentValue3) {
            *grantId = CachedGrantId;
            return 1;
        }
    }
    DbPtr db(ZRCreateDB(ses, m_error));
    int32_t grant = 0;
    if (!db || !db->LoadComponent(path->Count(), path, &grant)) return 0;
    *grantId = grant;
    // The token is asked for again after the read. If it changed meanwhile, the grant is still
    // returned but not stored, because it cannot be tied to one turn.
    if (turn == 0 || zr::db::idCacheToken(*ses) != turn) return 1;
    std::lock_guard<std::mutex> lock(zr::perm::cacheLock());
    copyText(ComponentType0, sizeof ComponentType0, kind);
    copyText(ComponentValue0, sizeof ComponentValue0, keys[0]);
    copyText(ComponentValue1, sizeof ComponentValue1, keys[1]);
    copyText(ComponentValue2, sizeof ComponentValue2, keys[2]);
    copyText(ComponentValue3, sizeof ComponentValue3, keys[3]);
    CachedDatabase = database;
    // Texts, database, grant and token are replaced under one lock, so a reader cannot see the new
    // grant with the old path.
    CachedGrantId = grant;
    g_cachedGrantTurn = turn;
    return 1;
}

// Registers a component with its first rights. The nested calls open their own inChange inside
// this one, and the closing function tells it that a result of 1 is success.
long ZRPermissionMgr::InitForPermissionAdd(ZRComponentPath* path, int updateFlag, int publicOwnerFlag) {
    return zr::perm::inChange(session(), 0L, [&]() -> long {
    api(ZRP_API_NO_ERROR);
    int grant = 0, userId = 0, publicId = 0;
    if (!AddComponent(session(), path, &grant) || !AddUsers(session(), &userId, &publicId)) return 0;
    // With a public owner, "PUBLIC" is given Owner, Read and the chosen Update right, and the
    // session's user gets no row of its own.
    if (publicOwnerFlag != 0) {
        return AddOwner(session(), grant, publicId) && AddDefaultPermissions(session(), grant, publicId, updateFlag);
    }
    // Otherwise the user owns the component. With updateFlag 1 the user gets Read and Update
    // granted, while "PUBLIC" gets Read granted and Update as "DenyAll".
    return AddOwner(session(), grant, userId) && AddDefaultPermissions(session(), grant, publicId, 0) &&
           AddDefaultPermissions(session(), grant, userId, updateFlag);
    }, [](long result) { return result == 1; }, m_error);
}

long ZRPermissionMgr::AddComponent(ZRSesDBBase* ses, ZRComponentPath* path, int* grantId) {
    return zr::perm::inChange(ses, 0L, [&]() -> long {
    if (path == nullptr || grantId == nullptr || ses == nullptr) {
        api(ZRP_API_ADD_KEY);
        return 0;
    }
    // An empty path is treated as one level. Reading that level gives zeros, so its key is empty
    // and the test below refuses the path.
    const int levels = path->Count() < 1 ? 1 : path->Count();
    // Every key is checked before anything is written, so a bad path leaves no rows behind.
    for (int i = 0; i < levels; ++i) {
        // Trailing blanks are cut first, so a key made of blanks is refused like an empty one.
        if (prepared(path->At(i).componentKey, sizeof(ZRComponentData::componentKey)).empty()) {
            api(ZRP_API_ADD_KEY);
            return 0;
        }
    }
    DbPtr db(ZRCreateDB(ses, m_error));
    if (!db) return 0;
    int32_t grant = 0;
    for (int i = 0; i < levels; ++i) {
        // One grant id is drawn at the first level and shared by the rest: a path of three levels
        // gives three rows under the same grant, numbered 1 to 3.
        if (i == 0 && !db->GetNextId("GRANT_ID", &grant)) return 0;
        const ZRComponentData& level = path->At(i);
        const std::string kind = field(level.componentType, sizeof level.componentType);
        const std::string key = field(level.componentKey, sizeof level.componentKey);
        int32_t hierarchyId = 0;
        if (!db->GetHierarchyId(kind.c_str(), &hierarchyId) ||
            !db->AddComponent(grant, hierarchyId, i + 1, key.c_str())) {
            return 0;
        }
    }
    *grantId = grant;
    return 1;
    }, [](long result) { return result == 1; }, m_error);
}

long ZRPermissionMgr::AddUsers(ZRSesDBBase* ses, int* userId, int* publicId) {
    return zr::perm::inChange(ses, 0L, [&]() -> long {
    DbPtr db(ZRCreateDB(ses, m_error));
    if (!db || userId == nullptr || publicId == nullptr) return 0;
    int32_t pub = 0, user = 0;
    // Looks up first and adds on failure. The outputs are written after both users are known, so a
    // failure at the second leaves the caller's values as they were.
    if (!db->GetUserId(kPublic, &pub) && !db->AddPublicUser(&pub)) return 0;
    if (!db->GetCurrentUserId(&user) && !db->AddCurrentUser(&user)) return 0;
    *publicId = pub;
    *userId = user;
    return 1;
    }, [](long result) { return result == 1; }, m_error);
}

long ZRPermissionMgr::AddOwner(ZRSesDBBase* ses, int grantId, int participantId) {
    return zr::perm::inChange(ses, 0L, [&]() -> long {
    return AddPermission(ses, grantId, participantId, "Owner", "Granted");
    }, [](long result) { return result == 1; }, m_error);
}

long ZRPermissionMgr::AddDefaultPermissions(ZRSesDBBase* ses, int grantId, int participantId, int updateFlag) {
    return zr::perm::inChange(ses, 0L, [&]() -> long {
    return AddPermission(ses, grantId, participantId, "Read", "Granted") &&
           AddPermission(ses, grantId, participantId, "Update", updateFlag != 0 ? "Granted" : "DenyAll");
    }, [](long result) { return result == 1; }, m_error);
}

long ZRPermissionMgr::AddPublicUser(int* participantId) {
    return zr::perm::inChange(session(), 0L, [&]() -> long {
    DbPtr db(ZRCreateDB(session(), m_error));
    if (!db || participantId == nullptr) return 0;
    int32_t id = 0;
    // Adds without looking first, unlike AddUsers.
    if (!db->AddPublicUser(&id)) return 0;
    *participantId = id;
    return 1;
    }, [](long result) { return result == 1; }, m_error);
}

long ZRPermissionMgr::AddOtherUser(char* userName, int* participantId) {
    return zr::perm::inChange(session(), 0L, [&]() -> long {
    api(ZRP_API_NO_ERROR);
    if (userName == nullptr || participantId == nullptr) {
        api(ZRP_API_CHANGE_USER);
        return 0;
    }
    DbPtr db(ZRCreateDB(session(), m_error));
    if (!db) return 0;
    int32_t id = 0;
    // The user is added if the lookup fails. When both fail, the database's reason is replaced by
    // ZRP_API_NO_PERMISSION and the name is kept in Invalid_User for the caller.
    if (db->GetUserId(userName, &id) || db->AddUser(userName, &id, 1)) {
        *participantId = id;
        return 1;
    }
    api(ZRP_API_NO_PERMISSION);
    copyText(Invalid_User, sizeof Invalid_User, userName);
    return 0;
    }, [](long result) { return result == 1; }, m_error);
}

long ZRPermissionMgr::AddPermission(ZRSesDBBase* ses, int grantId, int participantId, const char* attrName,
                                    const char* attrValue) {
    return zr::perm::inChange(ses, 0L, [&]() -> long {
    // Participant 0 means that no user was found, and a right for it would belong to nobody.
    if (participantId == 0 || attrName == nullptr || attrValue == nullptr) {
        api(ZRP_API_PERMISSION);
        return 0;
    }
    const ZRPermissionData right = makeRight(attrName, attrValue, 1);
    return ZRPermissionSet(ses, m_error, grantId, participantId).Add(&right);
    }, [](long result) { return result == 1; }, m_error);
}

// The other user is "PUBLIC": its right on the grant is loaded into the caller's record.
long ZRPermissionMgr::GetOtherUserPermissionRight(ZRSesDBBase* ses, int grantId, ZRPermissionData* right) const {
    DbPtr db(ZRCreateDB(ses, m_error));
    int32_t id = 0;
    if (!db || !db->GetUserId(kPublic, &id)) return 0;
    return ZRPermissionSet(ses, m_error, grantId, id).Load(right);
}

// Loads the right of the session's current user, whether or not that user owns the component.
long ZRPermissionMgr::GetOwnerPermissionRight(ZRSesDBBase* ses, int grantId, ZRPermissionData* right) const {
    DbPtr db(ZRCreateDB(ses, m_error));
    int32_t id = 0;
    if (!db || !db->GetCurrentUserId(&id)) return 0;
    return ZRPermissionSet(ses, m_error, grantId, id).Load(right);
}

// The return value says whether the question could be answered, and *answer what the answer is. A
// right granted to "PUBLIC" settles it: with Update granted there, the user's own "DenyAll" is not
// looked at.
long ZRPermissionMgr::PermissionRightOkTo(ZRComponentPath* path, ZRPermissionData* right, int* grantId,
                                          int* answer) const {
    if (right == nullptr || grantId == nullptr || answer == nullptr) {
        api(ZRP_API_PERMISSION);
        return 0;
    }
    *answer = 0;
    if (!LoadComponent(session(), path, grantId)) return 0;
    // "PUBLIC" first, then the session's user.
    ZRPermissionData asked = *right;
    // A failed load for "PUBLIC" is not final; the user's own right may still grant the request.
    if (GetOtherUserPermissionRight(session(), *grantId, &asked) && isGranted(asked)) {
        *answer = 1;
        return 1;
    }
    // Load may have written into the record, so the second question starts again from the caller's
    // original.
    asked = *right;
    if (!GetOwnerPermissionRight(session(), *grantId, &asked)) return 0;
    if (isGranted(asked)) *answer = 1;
    return 1;
}

long ZRPermissionMgr::okTo(const char* rightName, int refusal, ZRComponentPath* path, int* grantId,
                           int* answer) const {
    api(ZRP_API_NO_ERROR);
    ZRPermissionData right = makeRight(rightName, "Granted", 0);
    if (!PermissionRightOkTo(path, &right, grantId, answer)) return 0;
    // A refusal still returns 1, with *answer 0 and the refusal number in m_error. Callers must
    // not read the return value as permission.
    if (*answer == 0) api(refusal);
    return 1;
}

long ZRPermissionMgr::OkToRead(ZRComponentPath* path, int* grantId, int* answer) {
    return okTo("Read", ZRP_API_NOT_READABLE, path, grantId, answer);
}

long ZRPermissionMgr::OkToUpdate(ZRComponentPath* path, int* grantId, int* answer) {
    return okTo("Update", ZRP_API_NOT_UPDATABLE, path, grantId, answer);
}

// Deleting needs both the Update right and ownership, by the session's user or by "PUBLIC".
long ZRPermissionMgr::OkToDelete(ZRComponentPath* path, int* grantId, int* answer) {
    api(ZRP_API_NO_ERROR);
    // A null answer is tolerated here because PermissionRightOkTo refuses it just below, before
    // *answer is read.
    if (answer != nullptr) *answer = 0;
    ZRPermissionData right = makeRight("Update", "Granted", 0);
    if (!PermissionRightOkTo(path, &right, grantId, answer)) {
        if (m_error->GetErrorNo() == ZRP_DB_SESSION_USER) api(ZRP_API_NOT_DELETABLE);
        return 0;
    }
    // Lack of the Update right returns 0, while lack of ownership further down returns 1 with
    // *answer 0. Both leave a number in m_error.
    if (*answer == 0) {
        api(ZRP_API_NOT_UPDATABLE);
        return 0;
    }
    int participant = 0, owner = 0;
    // A failed ownership lookup is treated like not being the owner, and *answer, which was 1 from
    // the Update test, is taken back.
    if (!IsUserOwner(path, grantId, &participant, &owner) || owner == 0) {
        *answer = 0;
        api(ZRP_API_NOT_DELETABLE);
        return 1;
    }
    *answer = 1;
    return 1;
}

// Tells whether the session's user or "PUBLIC" holds Owner, and under which participant. If
// neither is granted it, *participantId still names the session's user where known;
// UpdateOwnerPerm with force depends on that.
long ZRPermissionMgr::IsUserOwner(ZRComponentPath* path, int* grantId, int* participantId, int* ownerFlag) const {
    if (grantId == nullptr || participantId == nullptr || ownerFlag == nullptr) {
        api(ZRP_API_PERMISSION);
        return 0;
    }
    *ownerFlag = 0;
    *participantId = 0;
    if (!LoadComponent(session(), path, grantId)) return 0;
    DbPtr db(ZRCreateDB(session(), m_error));
    if (!db) return 0;
    // The session's user first, then "PUBLIC".
    int32_t user = 0;
    // An unknown session user is no failure yet, since "PUBLIC" may own the component. Errors from
    // this part can therefore remain in m_error after a result of 1.
    if (db->GetCurrentUserId(&user)) {
        *participantId = user;
        ZRPermissionData owner = makeRight("Owner", "", 1);
        if (ZRPermissionSet(session(), m_error, *grantId, user).Load(&owner) && isGranted(owner)) {
            *ownerFlag = 1;
            return 1;
        }
    }
    int32_t pub = 0;
    if (!db->GetUserId(kPublic, &pub)) return 0;
    ZRPermissionData owner = makeRight("Owner", "", 1);
    if (!ZRPermissionSet(session(), m_error, *grantId, pub).Load(&owner)) return 0;
    if (isGranted(owner)) {
        *ownerFlag = 1;
        *participantId = pub;
    }
    return 1;
}

long ZRPermissionMgr::UpdateComponent(ZRComponentPath* oldPath, ZRComponentPath* newPath) {
    return zr::perm::inChange(session(), 0L, [&]() -> long {
    api(ZRP_API_NO_ERROR);
    DbPtr db(ZRCreateDB(session(), m_error));
    const long result = db && db->UpdateComponent(4, oldPath, newPath) ? 1 : 0;
    std::lock_guard<std::mutex> lock(zr::perm::cacheLock());
    // The entry is dropped whether or not the update succeeded, and after the statement, so a
    // lookup made before it cannot survive.
    CachedGrantId = 0;
    return result;
    }, [](long result) { return result == 1; }, m_error);
}

long ZRPermissionMgr::UpdateAllComponentsName(const char* oldKey, const char* newKey, const char* kind) {
    return zr::perm::inChange(session(), 0L, [&]() -> long {
    DbPtr db(ZRCreateDB(session(), m_error));
    const long result = db && db->UpdateAllComponentsName(oldKey, newKey, kind) ? 1 : 0;
    // The last component found may be one of those renamed.
    std::lock_guard<std::mutex> lock(zr::perm::cacheLock());
    CachedGrantId = 0;
    return result;
    }, [](long result) { return result == 1; }, m_error);
}

long ZRPermissionMgr::UpdateAllComponentsNameInGroup(const char* oldKey, const char* newKey, const char* parentKey,
                                                     const char* parentKind, const char* kind) {
    return zr::perm::inChange(session(), 0L, [&]() -> long {
    DbPtr db(ZRCreateDB(session(), m_error));
    const long result = db && db->UpdateAllComponentsNameInGroup(oldKey, newKey, parentKey, parentKind, kind) ? 1 : 0;
    std::lock_guard<std::mutex> lock(zr::perm::cacheLock());
    // The renamed keys are not compared with the cached path; dropping the single entry costs one
    // more read at most.
    CachedGrantId = 0;
    return result;
    }, [](long result) { return result == 1; }, m_error);
}

long ZRPermissionMgr::DeleteComponent(int grantId) {
    return zr::perm::inChange(session(), 0L, [&]() -> long {
    api(ZRP_API_NO_ERROR);
    DbPtr db(ZRCreateDB(session(), m_error));
    const long result = db && db->DeleteComponent(grantId) ? 1 : 0;
    std::lock_guard<std::mutex> lock(zr::perm::cacheLock());
    // Without this a later LoadComponent in the same turn could return the deleted grant.
    CachedGrantId = 0;
    return result;
    }, [](long result) { return result == 1; }, m_error);
}

// ---- changes ----

long ZRPermissionMgr::UpdateOwnerPerm(ZRComponentPath* path, const ZRPermissionData* right, int force) const {
    // A bad record is refused before any statement, the writers' lock included.
    if (path == nullptr || right == nullptr || !changeableRight(*right)) {
        api(ZRP_API_PERMISSION);
        return 0;
    }
    // Given before the serial change starts; the body resets the error as its first step once it
    // runs.
    lockFailure(ZRP_DB_RIGHT_UPDATE);
    return zr::perm::inSerialChange(session(), 0L, [&]() -> long {
    api(ZRP_API_NO_ERROR);
    int grant = 0, participant = 0, owner = 0;
    if (!IsUserOwner(path, &grant, &participant, &owner)) {
        api(ZRP_API_NO_PERMISSION);
        return 0;
    }
    if (force == 0 && owner == 0) {
        // SetUserMessage logs the refusal at once, while api() records the number for the caller.
        m_error->SetUserMessage(ZRP_API_NO_PERMISSION);
        api(ZRP_API_NO_PERMISSION);
        return 0;
    }
    // IsUserOwner can succeed on "PUBLIC" after a failed load for the user. That leftover number
    // is cleared before the update.
    api(ZRP_API_NO_ERROR);
    if (!ZRPermissionSet(session(), m_error, grant, participant).Update(right)) return 0;
    // Forced changes leave an audit record, and just after the update has succeeded.
    if (force != 0) zr::perm::audit(session(), "UpdateOwnerPerm", grant, std::to_string(participant));
    return 1;
    }, [](long result) { return result == 1; }, m_error);
}

// The common part of UpdatePublicPerm and UpdateUserPerm, run inside their serial change. userName
// may be null when publicHolder is true, as "PUBLIC" is then the holder.
long ZRPermissionMgr::updateRight(ZRComponentPath* path, const ZRPermissionData* right, bool publicHolder,
                                  const char* userName, int force, const char* operation) const {
    int grant = 0, participant = 0, owner = 0;
    // With force the component merely has to exist, so ownership is not read and owner stays 0.
    // Without it the caller must be the owner.
    const bool found = force != 0 ? LoadComponent(session(), path, &grant) != 0
                                   : IsUserOwner(path, &grant, &participant, &owner) != 0;
    if (!found) {
        // A session user unknown to the database is reported as lacking permission; other numbers
        // stay as they are.
        if (m_error->GetErrorNo() == ZRP_DB_SESSION_USER) api(ZRP_API_NO_PERMISSION);
        return 0;
    }
    if (force == 0 && owner == 0) {
        api(ZRP_API_NO_PERMISSION);
        return 0;
    }
    if (force != 0) api(ZRP_API_NO_ERROR);
    DbPtr db(ZRCreateDB(session(), m_error));
    if (!db) return 0;
    const char* holderName = publicHolder ? kPublic : userName;
    int32_t holder = 0;
    // A named user may be added here, with force passed on to AddUser. "PUBLIC" is not added: if
    // its lookup fails, so does the change.
    if (!db->GetUserId(holderName, &holder) && (publicHolder || !db->AddUser(holderName, &holder, force))) return 0;
    if (!ZRPermissionSet(session(), m_error, grant, holder).Update(right)) return 0;
    if (force != 0) zr::perm::audit(session(), operation, grant, holderName);
    return 1;
}

long ZRPermissionMgr::UpdatePublicPerm(ZRComponentPath* path, const ZRPermissionData* right, int force) const {
    if (path == nullptr || right == nullptr || !changeableRight(*right)) {
        api(ZRP_API_PERMISSION);
        return 0;
    }
    lockFailure(ZRP_DB_RIGHT_UPDATE);
    return zr::perm::inSerialChange(session(), 0L, [&]() -> long {
    api(ZRP_API_NO_ERROR);
    return updateRight(path, right, true, nullptr, force, "UpdatePublicPerm");
    }, [](long result) { return result == 1; }, m_error);
}

long ZRPermissionMgr::UpdateUserPerm(ZRComponentPath* path, const ZRUserPermissionData* right, int force) const {
    if (path == nullptr || right == nullptr || !changeableRight(right->permission) ||
        right->participantName[0] == '\0') {
        api(ZRP_API_PERMISSION);
        return 0;
    }
    lockFailure(ZRP_DB_RIGHT_UPDATE);
    return zr::perm::inSerialChange(session(), 0L, [&]() -> long {
    api(ZRP_API_NO_ERROR);
    const std::string name = field(right->participantName, sizeof right->participantName);
    return updateRight(path, &right->permission, false, name.c_str(), force, "UpdateUserPerm");
    }, [](long result) { return result == 1; }, m_error);
}

// Checks that the caller owns the component and finds both ids for UpdateOwner and
// SwitchOwnerOfaComponent. It expects to run in their serial change, so ownership cannot move
// between this test and their writes. *ownerId may be the id of "PUBLIC".
long ZRPermissionMgr::newOwnerIds(ZRComponentPath* path, char* userName, int addFlag, int* grantId, int* ownerId,
                                  int* newId) const {
    if (path == nullptr || userName == nullptr) {
        api(ZRP_API_CHANGE_USER);
        return 0;
    }
    int owner = 0;
    if (!IsUserOwner(path, grantId, ownerId, &owner)) {
        if (m_error->GetErrorNo() == ZRP_DB_SESSION_USER) api(ZRP_API_NO_PERMISSION);
        return 0;
    }
    if (owner == 0) {
        api(ZRP_API_NO_PERMISSION);
        return 0;
    }
    // The new user is looked up every time: a name refused before may exist by now.
    DbPtr db(ZRCreateDB(session(), m_error));
    int32_t id = 0;
    if (!db || (!db->GetUserId(userName, &id) && !db->AddUser(userName, &id, addFlag))) {
        copyText(Invalid_User, sizeof Invalid_User, userName);
        return 0;
    }
    *newId = id;
    return 1;
}

long ZRPermissionMgr::UpdateOwner(ZRComponentPath* path, char* userName, int flag) const {
    if (path == nullptr || userName == nullptr) {
        api(ZRP_API_CHANGE_USER);
        return 0;
    }
    lockFailure(ZRP_DB_HOLDER_CHANGE);
    return zr::perm::inSerialChange(session(), 0L, [&]() -> long {
    api(ZRP_API_NO_ERROR);
    int grant = 0, owner = 0, newId = 0;
    if (!newOwnerIds(path, userName, flag, &grant, &owner, &newId)) return 0;
    // This must come before the deletion: with equal ids, clearing the new owner's rights would
    // clear the rights about to be moved.
    if (newId == owner) return 1;
    ZRPermissionSet set(session(), m_error, grant, owner);
    // The new owner's existing rights go first, so the rows moved over from the old owner do not
    // meet rows for the same rights.
    if (!set.DeleteAllUserComponentPermissions(newId) || !set.ChangeUserAssociatedWithComponentPermissions(newId)) {
        return 0;
    }
    // A nonzero flag also removes what is left under the old owner. The same flag went to AddUser
    // when the new user was looked up.
    if (flag != 0 && !set.DeleteAllUserComponentPermissions(owner)) return 0;
    return 1;
    }, [](long result) { return result == 1; }, m_error);
}

long ZRPermissionMgr::SwitchOwnerOfaComponent(ZRComponentPath* path, char* userName) const {
    if (path == nullptr || userName == nullptr) {
        api(ZRP_API_CHANGE_USER);
        return 0;
    }
    lockFailure(ZRP_DB_RIGHT_UPDATE);
    return zr::perm::inSerialChange(session(), 0L, [&]() -> long {
    api(ZRP_API_NO_ERROR);
    int grant = 0, owner = 0, newId = 0;
    if (!newOwnerIds(path, userName, 0, &grant, &owner, &newId)) return 0;
    if (newId == owner) return 1;
    DbPtr db(ZRCreateDB(session(), m_error));
    // Moves the Owner right alone, where UpdateOwner moves the whole set. The old owner's Read and
    // Update rights are not touched by this call.
    return db && db->MovePermission(grant, newId, "Owner", "Granted") ? 1 : 0;
    }, [](long result) { return result == 1; }, m_error);
}

long ZRPermissionMgr::ChangeOwnerForHisComponents(const char* oldUser, const char* newUser, const char* kind,
                                                  int readFlag) const {
    // The components are read in the writers' turn: another change of the same owner's components
    // has committed (and this one finds what it left) or waits for this one to end.
    if (oldUser == nullptr || newUser == nullptr || kind == nullptr) {
        api(ZRP_API_CHANGE_USER);
        return 0;
    }
    lockFailure(ZRP_DB_HOLDER_CHANGE);
    return zr::perm::inSerialChange(session(), 0L, [&]() -> long {
    api(ZRP_API_NO_ERROR);
    DbPtr db(ZRCreateDB(session(), m_error));
    int32_t oldId = 0, newId = 0;
    if (!db || !db->GetUserId(oldUser, &oldId)) return 0;
    ZRctypArray<int> grants;
    const ZRPermissionData owner = makeRight("Owner", "Granted", 1);
    // The search needs no grant, so the set starts with 0 and is given its grant for each step of
    // the loop.
    ZRPermissionSet set(session(), m_error, 0, oldId);
    if (!set.GetComponentsWhereUserHasPermission(grants, kind, &owner)) return 0;
    // The new user is added after the search has succeeded, so an unknown old user or a failed
    // search adds nobody.
    if (!db->GetUserId(newUser, &newId) && !db->AddUser(newUser, &newId, 0)) return 0;
    // As in UpdateOwner, equal ids must stop here, because the loop begins by deleting the new
    // user's rights.
    if (newId == oldId) return 1;
    // Every grant is tried; the first failure is what the caller is told.
    bool failed = false;
    ZRPErrorTypes failType = ZRPErrorApi;
    int failNumber = ZRP_API_NO_ERROR;
    // Later grants overwrite m_error, so type and number are copied at the first failure and
    // further ones are ignored.
    const auto fail = [&] {
        if (failed) return;
        failed = true;
        failType = m_error->GetErrorType();
        failNumber = m_error->GetErrorNo();
    };
    for (int i = 0; i < grants.Count(); ++i) {
        const int grant = *grants.Get(i);
        set.SetComponentId(grant);
        set.DeleteAllUserComponentPermissions(newId);  // its outcome does not matter
        if (!set.ChangeUserAssociatedWithComponentPermissions(newId)) {
            fail();
            // A grant that could not be moved gets no audit record and no Read right, and the loop
            // goes on with the next.
            continue;
        }
        zr::perm::audit(session(), "ChangeOwnerForHisComponents", grant, newUser);
        // Just the value 1 leaves the old owner a Read right; other nonzero values do not. Add
        // accepts a right that is already held.
        if (readFlag == 1) {
            const ZRPermissionData read = makeRight("Read", "Granted", 1);
            if (!ZRPermissionSet(session(), m_error, grant, oldId).Add(&read)) fail();
        }
    }
    if (!failed) return 1;
    // Puts back the first failure, since later steps may have left another number. Of three grants
    // where the second fails, the third is still tried and the result is 0.
    m_error->SetErrorNo(failType, failNumber);
    return 0;
    }, [](long result) { return result == 1; }, m_error);
}

// ---- listings ----

long ZRPermissionMgr::GetFirstPermission(ZRComponentPath* path, ZRUserPermissionData* record) const {
    api(ZRP_API_NO_ERROR);
    // The caller has to set the guard beforehand; a record without it is refused and not written
    // to.
    if (record == nullptr || record->guard != ZR_RECORD_GUARD) {
        api(ZRP_API_LOAD_RIGHT);
        return 0;
    }
    // Stays 0 unless the first record is handed out, so GetNextPermission after a failed start
    // returns 0.
    m_permissionPos = 0;
    int grant = 0;
    if (!LoadComponent(session(), path, &grant)) return 0;
    if (!ZRPermissionSet(session(), m_error, grant, 0).GetFirstPermission(grant, m_permissions)) return 0;
    // Copying the record overwrites its guard too, so the caller's value is saved and put back.
    const uint32_t guard = record->guard;
    *record = *m_permissions.Get(0);
    record->guard = guard;
    m_permissionPos = 1;
    return 1;
}

long ZRPermissionMgr::GetNextPermission(ZRUserPermissionData* record) const {
    // Without a started listing this returns 0 and leaves m_error as the earlier call set it.
    if (m_permissionPos == 0) return 0;
    api(ZRP_API_NO_ERROR);
    if (record == nullptr) {
        api(ZRP_API_NO_RECORD);
        return 0;
    }
    // The position is the index of the next record. With two records it is 1 for the second and
    // then 2, where Get gives null and the listing ends.
    const ZRUserPermissionData* next = m_permissions.Get(m_permissionPos);
    if (next == nullptr) {
        api(ZRP_API_NO_MORE_RIGHTS);
        return 0;
    }
    const uint32_t guard = record->guard;
    *record = *next;
    record->guard = guard;
    ++m_permissionPos;
    return 1;
}

// Reads the user's grants and their keys in one go and hands out the first. The path serves as
// working space while reading, so after a failure its keys may be those of a later grant.
long ZRPermissionMgr::GetFirstComponentOwnedByUser(const char* user, const char* kind, int levels,
                                                   ZRComponentPath& path) const {
    api(ZRP_API_NO_ERROR);
    m_ownedPos = 0;
    // The old walk is dropped before anything can fail, so a failed start leaves no components of
    // another user to step through.
    m_owned.clear();
    // The grants and every key they name, from one commit: the later steps read nothing.
    zr::db::ReadSnapshot snapshot(session());
    DbPtr db(ZRCreateDB(session(), m_error));
    int32_t id = 0;
    if (!db || !db->GetUserId(user, &id)) return 0;
    const ZRPermissionData owner = makeRight("Owner", "Granted", 1);
    ZRctypArray<int> grants;
    if (!ZRPermissionSet(session(), m_error, 0, id).GetComponentsWhereUserHasPermission(grants, kind, &owner)) {
        return 0;
    }
    if (grants.Count() == 0) {
        m_error->SetErrorNo(ZRPErrorDb, ZRP_DB_NO_RIGHTS);
        return 0;
    }
    // Levels and kinds are kept so that later steps can tell whether they ask for the same thing
    // as this one.
    m_ownedLevels = levels;
    for (int i = 0; i < 4; ++i)
        m_ownedKinds[i] = i < levels && i < path.Count() ? fieldText(path.At(i).componentType) : std::string();
    m_owned.reserve(static_cast<size_t>(grants.Count()));
    for (int i = 0; i < grants.Count(); ++i) {
        // The entry is added before its keys are read, so a grant that cannot be read still has
        // its place in the walk.
        OwnedComponent& component = m_owned.emplace_back();
        component.grantId = *grants.Get(i);
        // Made anew for each grant, so any() speaks of this read and not of an earlier one.
        const zr::db::RefusedStatements refused(session());
        if (!db->GetComponentKeys(levels, component.grantId, &path)) {
            if (!refused.any()) {
                // The database answered: the grant names nothing that exists (a removal left it
                // behind). It is passed over, and named when the walk comes to it.
                component.gone = true;
                continue;
            }
            // The walk ends where it did: nothing after a refused step is read.
            component.errorType = m_error->GetErrorType();
            component.errorNo = m_error->GetErrorNo();
            // The failure is stored in the entry and reported when the walk gets there. If the
            // third of five grants is refused, two can be handed out and the third step fails.
            break;
        }
        component.read = true;
        for (int level = 0; level < levels && level < 4; ++level)
            component.keys[level] = fieldText(path.At(level).componentKey);
    }
    // Grants passed over may have left an error number, which must not be taken for the result of
    // the first step.
    api(ZRP_API_NO_ERROR);
    m_ownedPos = 0;
    const long first = nextOwned(levels, path);
    // Every grant left behind: the user owns none of the kind that exists.
    if (first == 0 && m_error->GetErrorNo() == ZRP_API_NO_MORE_COMPONENTS)
        m_error->SetErrorNo(ZRPErrorDb, ZRP_DB_NO_RIGHTS);
    return first;
}

long ZRPermissionMgr::GetNextComponentOwnedByUser(int levels, ZRComponentPath& path) const {
    api(ZRP_API_NO_ERROR);
    // The position stays 0 until the first step is taken, so a call without a successful start
    // ends here.
    if (m_ownedPos < 1) {
        api(ZRP_API_NO_MORE_COMPONENTS);
        return 0;
    }
    return nextOwned(levels, path);
}

long ZRPermissionMgr::nextOwned(int levels, ZRComponentPath& path) const {
    while (static_cast<size_t>(m_ownedPos) < m_owned.size()) {
        // The position moves on before the entry is used, so a failed or passed-over entry is not
        // visited twice.
        const OwnedComponent& component = m_owned[static_cast<size_t>(m_ownedPos++)];
        if (component.gone) {
            zr::perm::reportGrantPassedOver(component.grantId, m_ownedKinds[0]);
            continue;
        }
        return handOutOwned(component, levels, path);
    }
    api(ZRP_API_NO_MORE_COMPONENTS);
    return 0;
}

// Writes the stored keys of one entry into the caller's path, or repeats the error that its read
// met.
long ZRPermissionMgr::handOutOwned(const OwnedComponent& component, int levels, ZRComponentPath& path) const {
    if (!component.read) {
        m_error->SetErrorNo(component.errorType, component.errorNo);
        return 0;
    }
    // Stored keys serve a step that asks for the same levels and kinds, up to four levels. A walk
    // begun with two levels and continued with three fails this test and reads the database.
    bool same = levels == m_ownedLevels && levels <= 4 && path.Count() >= levels;
    for (int i = 0; same && i < levels; ++i) same = fieldText(path.At(i).componentType) == m_ownedKinds[i];
    if (!same) {
        // A step that asks for other levels than the first one did reads them as it is asked.
        DbPtr db(ZRCreateDB(session(), m_error));
        return db && db->GetComponentKeys(levels, component.grantId, &path) ? 1 : 0;
    }
    // Keys alone are written; the types already match, as tested above.
    for (int i = 0; i < levels; ++i)
        copyText(path.At(i).componentKey, sizeof path.At(i).componentKey, component.keys[i]);
    return 1;
}
