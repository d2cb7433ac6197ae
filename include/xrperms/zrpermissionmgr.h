#pragma once
// The permission manager: registers components by key path, answers whether the session's user may
// read, update or delete them, and changes and lists their rights and owners.
//
// The permission model is advisory: owners and rights guard programs that cooperate. The operations
// that bypass it (the force flag, ChangeOwnerForHisComponents, the facade's acting for another
// participant) write an audit record through the log object "ZRPError" at flag 512.
//
// Inside the caller's transaction no operation commits or rolls back: a change that fails in the
// middle (UpdateOwner, SwitchOwnerOfaComponent, ChangeOwnerForHisComponents among them) is taken back
// whole, so the caller's transaction holds what it held before the call. Outside one, a change runs in
// a transaction of its own, committed when it succeeded and else rolled back whole. A change the
// database refused a statement of fails with its step's database error number, and GetErrorMessage
// gives the database's reason after the number's text.
//
// The changes of rights and owners (UpdateOwnerPerm, UpdatePublicPerm, UpdateUserPerm, UpdateOwner,
// SwitchOwnerOfaComponent, ChangeOwnerForHisComponents) first take the database's writers' lock in
// their transaction (zrwriterlock.h), as imports do: two changes of the same components run one after
// the other, the second on what the first committed, so no component is left without its owner.
#include <cstdint>
#include <string>
#include <vector>

#include "pvx26base/zrsesdbbase.h"
#include "xrperms/xrpermsexport.h"
#include "xrperms/zrperror.h"
#include "xrperms/zrvdb.h"
#include "zrcommon/zrctyparray.h"

// API numbers of the manager's own checks.
enum : int32_t {
    ZRP_API_NO_PERMISSION = -5016,
    ZRP_API_NOT_READABLE = -5017,
    ZRP_API_NO_RECORD = -5018,
    ZRP_API_NO_MORE_RIGHTS = -5019,
    ZRP_API_NO_MORE_COMPONENTS = -5020,
    ZRP_API_NOT_UPDATABLE = -5021,
    ZRP_API_NOT_DELETABLE = -5022,
};

using ZRComponentPath = ZRctypArray<ZRComponentData>;

// Empties the library's process-wide caches for the session's database (component kinds, node name,
// participant ids, and the manager's last component when it came from that database), so nothing a
// rolled-back transaction wrote is answered from them. Every caller that rolls back a transaction in which the
// permission tables may have changed calls it after the rollback. A null session is ignored.
extern "C" XRPERMS_API void ZRPermClearCaches(ZRSesDBBase* session) noexcept;

// Results are 1 for success and 0 for failure; the error object tells the failure.
class XRPERMS_API ZRPermissionMgr {
  public:
    ZRPermissionMgr(ZRSesDBBase* session, ZRPError* error);
    ~ZRPermissionMgr();
    ZRPermissionMgr(const ZRPermissionMgr&) = delete;
    ZRPermissionMgr& operator=(const ZRPermissionMgr&) = delete;

    // `name` has room for 33 bytes.
    long GetNodeInfo(char* name);
    long GetComponentId(ZRComponentPath* path, int* grantId);
    // Registers a new component; registering one path twice makes two grants.
    long InitForPermissionAdd(ZRComponentPath* path, int updateFlag, int publicOwnerFlag);
    long AddPublicUser(int* participantId);
    long AddOtherUser(char* userName, int* participantId);
    long AddPermission(ZRSesDBBase* session, int grantId, int participantId, const char* attrName,
                       const char* attrValue);
    long OkToRead(ZRComponentPath* path, int* grantId, int* answer);
    long OkToUpdate(ZRComponentPath* path, int* grantId, int* answer);
    long OkToDelete(ZRComponentPath* path, int* grantId, int* answer);
    long UpdateComponent(ZRComponentPath* oldPath, ZRComponentPath* newPath);
    long UpdateAllComponentsName(const char* oldKey, const char* newKey, const char* kind);
    long UpdateAllComponentsNameInGroup(const char* oldKey, const char* newKey, const char* parentKey,
                                        const char* parentKind, const char* kind);
    long DeleteComponent(int grantId);

    // Rights changes; without the force flag only an owner may make them.
    long UpdateOwnerPerm(ZRComponentPath* path, const ZRPermissionData* right, int force) const;
    long UpdatePublicPerm(ZRComponentPath* path, const ZRPermissionData* right, int force) const;
    long UpdateUserPerm(ZRComponentPath* path, const ZRUserPermissionData* right, int force) const;
    // Hands all the owner's rows to the user; with `flag` not 0 a new user must exist in the database.
    long UpdateOwner(ZRComponentPath* path, char* userName, int flag) const;
    long SwitchOwnerOfaComponent(ZRComponentPath* path, char* userName) const;
    // Walks every owned grant of the kind; 0 with the first failing step's code when any failed.
    // Makes no ownership check.
    long ChangeOwnerForHisComponents(const char* oldUser, const char* newUser, const char* kind,
                                     int readFlag) const;

    // Listings.
    long GetFirstPermission(ZRComponentPath* path, ZRUserPermissionData* record) const;
    long GetNextPermission(ZRUserPermissionData* record) const;
    // The components of a kind the user owns, in grant order. A grant that names no component that
    // exists (one a removal left behind) is passed over, never the walk's end: the step that passes
    // it logs a warning through the log object "ZRPError" (flag 256, warning class, code
    // ZRP_DB_GRANT_NOT_FOUND) naming the grant and the kind. A user whose grants are all left behind
    // owns none (ZRP_DB_NO_RIGHTS). A statement the database refuses ends the walk there.
    long GetFirstComponentOwnedByUser(const char* user, const char* kind, int levels, ZRComponentPath& path) const;
    long GetNextComponentOwnedByUser(int levels, ZRComponentPath& path) const;

    // Steps of the operations above.
    long LoadComponent(ZRSesDBBase* session, ZRComponentPath* path, int* grantId) const;
    long AddComponent(ZRSesDBBase* session, ZRComponentPath* path, int* grantId);
    long AddUsers(ZRSesDBBase* session, int* userId, int* publicId);
    long AddOwner(ZRSesDBBase* session, int grantId, int participantId);
    long AddDefaultPermissions(ZRSesDBBase* session, int grantId, int participantId, int updateFlag);
    long PermissionRightOkTo(ZRComponentPath* path, ZRPermissionData* right, int* grantId, int* answer) const;
    long GetOtherUserPermissionRight(ZRSesDBBase* session, int grantId, ZRPermissionData* right) const;
    long GetOwnerPermissionRight(ZRSesDBBase* session, int grantId, ZRPermissionData* right) const;
    long IsUserOwner(ZRComponentPath* path, int* grantId, int* participantId, int* ownerFlag) const;

  private:
    ZRSesDBBase* session() const { return m_db != nullptr ? m_db->GetSession() : nullptr; }
    void api(int number) const { m_error->SetErrorNo(ZRPErrorApi, number); }
    // What a change of rights or owners answers when it cannot take the writers' lock (its change
    // sets its own outcome once it runs): the database error of its writing step.
    void lockFailure(int number) const { m_error->SetErrorNo(ZRPErrorDb, number); }
    // A right test; `refusal` is recorded when the right is not held.
    long okTo(const char* rightName, int refusal, ZRComponentPath* path, int* grantId, int* answer) const;
    // Steps 1 to 6 of the two owner hand-overs: the grant, the owner's id and the new user's id.
    long newOwnerIds(ZRComponentPath* path, char* userName, int addFlag, int* grantId, int* ownerId,
                     int* newId) const;
    long updateRight(ZRComponentPath* path, const ZRPermissionData* right, bool publicHolder, const char* userName,
                     int force, const char* operation) const;

    ZRPError* m_error;
    ZRVDb* m_db;
    mutable ZRctypArray<ZRUserPermissionData> m_permissions;
    mutable int32_t m_permissionPos;
    // The owned-component walk, read whole by its first step from one commit, so that a writer that
    // commits between two steps cannot make a component of it vanish: each component's keys, or the
    // failure its read met (the walk's last entry then). A grant whose component is gone is passed
    // over: the step that comes to it logs a warning naming it (code ZRP_DB_GRANT_NOT_FOUND, see
    // GetFirstComponentOwnedByUser) and hands out the next one.
    struct OwnedComponent {
        int grantId = 0;
        bool read = false;
        bool gone = false;
        ZRPErrorTypes errorType = ZRPErrorApi;
        int errorNo = 0;
        std::string keys[4];
    };
    // Hands out the walk's next entry that names a component, passing over those that do not.
    long nextOwned(int levels, ZRComponentPath& path) const;
    // Hands out one entry of the walk into `path`.
    long handOutOwned(const OwnedComponent& component, int levels, ZRComponentPath& path) const;
    mutable std::vector<OwnedComponent> m_owned;
    mutable int m_ownedLevels = 0;
    mutable std::string m_ownedKinds[4];
    mutable int32_t m_ownedPos;
    ZRPError m_ownError;  // used when the caller gives none

    // The last component found, in the form its keys enter SQL (quotes doubled, trailing blanks cut),
    // for the database whose identity key is CachedDatabase. Guarded by the database interface's cache
    // lock; kept and answered only inside the writers' turn or read transaction it was read in
    // (zr::db::idCacheToken); cleared by DeleteComponent, UpdateComponent, the renames and ZRPermClearCaches.
    static char ComponentType0[64];
    static char ComponentValue0[248];
    static char ComponentValue1[248];
    static char ComponentValue2[248];
    static char ComponentValue3[248];
    static int32_t CachedGrantId;
    static std::string CachedDatabase;
    // The last name that could be neither found nor added as a participant.
    static char Invalid_User[33];

  public:
    // The last refused user name (for callers that report it).
    static const char* InvalidUser() { return Invalid_User; }

  private:
    friend void ZRPermClearCaches(ZRSesDBBase* session) noexcept;
    // Forgets the last component when it came from the database of `databaseKey` ("" for any); the
    // cache lock is held by the caller.
    static void forgetComponent(const std::string& databaseKey);
};

// The rights of one participant on one grant.
class XRPERMS_API ZRPermissionSet {
  public:
    ZRPermissionSet(ZRSesDBBase* session, ZRPError* error, int grantId, int participantId);
    ~ZRPermissionSet();
    ZRPermissionSet(const ZRPermissionSet&) = delete;
    ZRPermissionSet& operator=(const ZRPermissionSet&) = delete;

    // An existing right counts as added.
    int Add(const ZRPermissionData* right);
    int Load(ZRPermissionData* right);
    int LoadUser(ZRPermissionData* right, int* participantId);
    // Inserts the right when the participant does not hold it.
    int Update(const ZRPermissionData* right);
    // The rights of the given grant (not the set's).
    int GetFirstPermission(int grantId, ZRctypArray<ZRUserPermissionData>& list);
    int ChangeUserAssociatedWithComponentPermissions(int newParticipantId);
    int DeleteAllUserComponentPermissions(int participantId);
    int GetComponentsWhereUserHasPermission(ZRctypArray<int>& grantIds, const char* kind,
                                            const ZRPermissionData* right);
    int SetComponentId(int grantId) {
        m_grantId = grantId;
        return 1;
    }

  private:
    int ready() {
        if (m_db != nullptr) return 1;
        m_error->SetErrorNo(ZRPErrorApi, ZRP_API_PERMISSION);
        return 0;
    }

    ZRPError* m_error;
    ZRVDb* m_db;
    int32_t m_grantId;
    int32_t m_participantId;
    ZRPError m_ownError;
};
