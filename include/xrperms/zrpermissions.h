#pragma once
// ZRPermissions: checks and grants one component, named by hierarchy id (its kind) and object key, for
// one participant (a user name); and the flat ZRPerm_ C interface over it.
//
// Results: 1 yes or done, 0 no, negative for errors (-1 a failed step or unresolved participant, -2 no
// session, -3 a null handle or too small a buffer). The object believes the participant it is given;
// changes it makes for someone other than the session's user are audited (log object "ZRPError",
// flag 512). No operation commits or rolls back. ZRPerm_SetOwnership and ZRPerm_SetUpdatePermission
// first take the database's writers' lock in their transaction (zrwriterlock.h), so that changes of
// one component by two writers run one after the other.
#include <cstdint>
#include <string>
#include <vector>

#include "pvx26base/zrsesdbbase.h"
#include "xrperms/xrpermsexport.h"
#include "zrcommon/zrexport.h"

class XRPERMS_API ZRPermissions {
  public:
    // Object key 0 gives the empty key (no component).
    ZRPermissions(ZRSesDBBase* session = nullptr, const char* participant = nullptr, int hierarchyId = 0,
                  int32_t objectKey = 0, int cache = 1);
    // The key as ZRPerm_SetSanitizedObjectKey takes it.
    ZRPermissions(ZRSesDBBase* session, const char* participant, int hierarchyId, const char* objectKey,
                  int cache = 1);
    ZRPermissions(const ZRPermissions& other);
    ZRPermissions& operator=(const ZRPermissions& other);
    ~ZRPermissions();

    void ZRPerm_SetDbmsSession(ZRSesDBBase* session);
    // Null gives ""; upper-cased on the databases that store user names so. Forgets the participant id.
    void ZRPerm_SetParticipant(const char* participant);
    // Values below 1 are ignored.
    void ZRPerm_SetParticipantId(int participantId);
    // Only ids of ZR_HIERARCHY are taken.
    void ZRPerm_SetHierarchyId(int hierarchyId);
    // A negative value (an id of 2^31 or more cast to 32 bits) is refused: the key becomes "" (no
    // component) and the refusal is logged. Each key setter forgets the grant id.
    void ZRPerm_SetObjectKey(int32_t objectKey);
    // Quotes doubled, trailing blanks cut.
    void ZRPerm_SetSanitizedObjectKey(const char* objectKey);
    // Quotes doubled, trailing blanks kept.
    void ZRPerm_SetUnsanitizedObjectKey(const char* objectKey);
    void ZRPerm_SetCache(int cache) { m_cache = cache; }

    ZRSesDBBase* ZRPerm_GetDbmsSession() const { return m_session; }
    const char* ZRPerm_GetParticipant() const { return m_participant.c_str(); }
    int ZRPerm_GetParticipantId() const { return m_participantId; }
    int ZRPerm_GetPublicId() const { return m_publicId; }
    // The key with its quotes doubled.
    const char* ZRPerm_GetObjectKey() const { return m_objectKey.c_str(); }
    int32_t ZRPerm_GetGrantId() const { return m_grantId; }
    int ZRPerm_GetHierarchyId() const { return m_hierarchyId; }
    int ZRPerm_GetCache() const { return m_cache; }
    int ZRPerm_GetGlobalUserListLocation() const { return m_globalUserPos; }

    // Does the participant (0: this object's) hold "Owner" / "Update" = "Granted"?
    int ZRPerm_IsOwner(int participantId);
    int ZRPerm_CanUpdate(int participantId);
    // Held by the participant or "PUBLIC".
    int ZRPerm_HasOwnerPermission();
    int ZRPerm_HasUpdatePermission();

    // 1 made, 2 the grant exists.
    int ZRPerm_SetNewObjectPermissions();
    int ZRPerm_SetOwnership(const char* user);
    int ZRPerm_SetUpdatePermission(const char* user, bool give);
    int ZRPerm_DeleteObject();
    int ZRPerm_DeleteRegardlessOfPermStatus();
    int ZRPerm_CommitZRPARTICIPANT(const char* user);

    // Names joined by ";" into a buffer of `size` bytes: 1 written, 0 none, -1 failed, -3 too small.
    int ZRPerm_GetZRPARTICIPANTList(char* buffer, int size);
    int ZRPerm_GetGlobalUserList(char* buffer, int size);
    int ZRPerm_GetGlobalUserListSize();
    const char* ZRPerm_GetFirstGlobalUser();
    const char* ZRPerm_GetLastGlobalUser();
    const char* ZRPerm_GetNextGlobalUser();
    const char* ZRPerm_GetPreviousGlobalUser();
    const char* ZRPerm_GetGlobalUserAt(unsigned index);
    // "<name>;true;<may update>;<owns>;" per participant of the component.
    int ZRPerm_GetObjectUserList(char* buffer, int size);
    int ZRPerm_GetObjectUserListSize();

  private:
    struct ObjectUser {
        std::string name;
        int32_t id;
        bool owner;
        bool update;
        bool read;
    };

    void allocateObjects(ZRSesDBBase* session, const char* participant, int hierarchyId);
    void setUp(bool keepHierarchyId);
    int sqlTransact(const char* sql, const std::vector<ZRSqlParam>& params);
    int deletePermission(const char* attrName);
    int deleteParticipantPermission(int32_t participantId, const char* attrName);
    int loadParticipantId(const char* error);
    // The participant id by look-up only: 1 found, 0 the user is no participant, -1 the read failed,
    // -2 no session.
    int findParticipantId(const char* error);
    // 1 read (m_grantId 0 when there is none); -1 the database refused the read, or the kinds are unread.
    int loadGrantId();
    int addComponent();
    int removeGrant();
    int32_t updateZRCNTR(const char* idType, int step);
    void populateHierarchyIdVector();
    int rightOf(int participantId, const char* attrName, const char* noSessionResult, int noGrantResult);
    int addRight(int32_t participantId, const char* attrName);
    int resolveUser(const char* user, int32_t* id);
    // "PUBLIC" as the rows hold it, adding nothing: 0 while no participant stands for it (it then holds
    // no right), so a facade that only reads writes nothing.
    void findPublic();
    // "PUBLIC" for a change that gives it a right: added when missing. 1, or 0 when it cannot be added.
    int ensurePublic();
    bool mayOwn(const char* user, int32_t participantId);
    bool actsForSessionUser() const;
    void auditIfOther(const char* operation) const;
    // `global`: the rows are those of zr::db::globalUserListStatement, a name the session cannot send passed over.
    int getUserList(const std::string& sql, char* buffer, int size, bool global = false);
    void populateGlobalUserListVector();
    int populateObjectUserListVector();
    std::string retrieveUserName(int32_t participantId);
    void setKey(const char* key, bool trim);
    // Forgets the ids read or made before the session's last rollback: they may name other rows now.
    void forgetIfRolledBack();
    // The session's user's name as the session reads it now (another client encoding reads it in other
    // bytes), when the participant is that user.
    void followSessionUser();

    ZRSesDBBase* m_session = nullptr;
    std::string m_participant;
    int32_t m_participantId = 0;
    bool m_participantResolved = false;  // the id was looked up here, not given by the caller
    bool m_sessionUser = false;          // the participant is the session's user
    int32_t m_publicId = 0;
    uint64_t m_rollbacks = 0;  // the session's rollback count when the ids were read
    std::string m_objectKey;  // quotes doubled
    std::string m_rawKey;     // as bound
    int32_t m_grantId = 0;
    // The writers' turn or read transaction m_grantId was read in (zr::db::idCacheToken; 0: none):
    // it is used only while the session gives the same.
    uint64_t m_grantTurn = 0;
    int32_t m_cache = 1;
    ZRSqlObj* m_st = nullptr;
    std::vector<std::string> m_globalUsers;
    int32_t m_globalUserPos = 0;
    std::vector<ObjectUser> m_objectUsers;
    std::vector<int32_t> m_hierarchyIds;
    bool m_hierarchyUnread = false;  // the database refused the read of the kinds
    int32_t m_hierarchyId = 0;
};

// The C interface. A handle comes from a construct function and goes with ZRPerm_Destruct; the session
// stays the caller's and must outlive it. Null handles give the values noted. An exception inside a
// call (no memory, a lost connection) answers -1 (null for pointers, nothing for setters); its text is
// logged and kept as the thread's error (xrperms/zrpcalledge.h).
extern "C" {
XRPERMS_API ZRPermissions* ZR_STDCALL ZRPerm_Construct(ZRSesDBBase* session, const char* participant,
                                                       int hierarchyId, int32_t objectKey);
XRPERMS_API ZRPermissions* ZR_STDCALL ZRPerm_ConstructWithString(ZRSesDBBase* session, const char* participant,
                                                                 int hierarchyId, const char* objectKey);
// Null for a null session or one without a session interface.
XRPERMS_API ZRPermissions* ZR_STDCALL ZRPerm_ConstructWithDbmsSession(DbmsSession* session,
                                                                      const char* participant, int hierarchyId,
                                                                      int32_t objectKey);
XRPERMS_API int ZR_STDCALL ZRPerm_Destruct(ZRPermissions* handle);  // -3

XRPERMS_API int ZR_STDCALL ZRPerm_SetNewObjectPermissions(ZRPermissions* handle);                     // 0
XRPERMS_API int ZR_STDCALL ZRPerm_SetOwnership(ZRPermissions* handle, const char* user);             // 0
XRPERMS_API int ZR_STDCALL ZRPerm_SetUpdatePermission(ZRPermissions* handle, const char* user, bool give);  // 0
XRPERMS_API int ZR_STDCALL ZRPerm_CommitZRPARTICIPANT(ZRPermissions* handle, const char* user);      // 0
XRPERMS_API int ZR_STDCALL ZRPerm_GetZRPARTICIPANTList(ZRPermissions* handle, char* buffer, int size);  // 0
XRPERMS_API int ZR_STDCALL ZRPerm_GetGlobalUserList(ZRPermissions* handle, char* buffer, int size);     // 0
XRPERMS_API int ZR_STDCALL ZRPerm_GetGlobalUserListSize(ZRPermissions* handle);                     // 0
XRPERMS_API const char* ZR_STDCALL ZRPerm_GetGlobalUserAt(ZRPermissions* handle, unsigned index);   // null
XRPERMS_API int ZR_STDCALL ZRPerm_GetObjectUserList(ZRPermissions* handle, char* buffer, int size);     // 0
XRPERMS_API int ZR_STDCALL ZRPerm_GetObjectUserListSize(ZRPermissions* handle);   // -3
XRPERMS_API int ZR_STDCALL ZRPerm_IsOwner(ZRPermissions* handle);                 // -3
XRPERMS_API int ZR_STDCALL ZRPerm_CanUpdate(ZRPermissions* handle);               // -3
XRPERMS_API int ZR_STDCALL ZRPerm_HasOwnerPermission(ZRPermissions* handle);      // -3
XRPERMS_API int ZR_STDCALL ZRPerm_HasUpdatePermission(ZRPermissions* handle);     // -3
XRPERMS_API int ZR_STDCALL ZRPerm_DeleteObject(ZRPermissions* handle);            // 0
XRPERMS_API void ZR_STDCALL ZRPerm_SetDbmsSession(ZRPermissions* handle, ZRSesDBBase* session);
XRPERMS_API void ZR_STDCALL ZRPerm_SetParticipant(ZRPermissions* handle, const char* participant);
XRPERMS_API void ZR_STDCALL ZRPerm_SetHierarchyID(ZRPermissions* handle, int hierarchyId);
XRPERMS_API void ZR_STDCALL ZRPerm_SetSanitizedObjectKey(ZRPermissions* handle, const char* objectKey);
XRPERMS_API void ZR_STDCALL ZRPerm_SetUnsanitizedObjectKey(ZRPermissions* handle, const char* objectKey);
XRPERMS_API void ZR_STDCALL ZRPerm_SetObjectKey(ZRPermissions* handle, int32_t objectKey);
XRPERMS_API ZRSesDBBase* ZR_STDCALL ZRPerm_GetDbmsSession(ZRPermissions* handle);   // null
XRPERMS_API const char* ZR_STDCALL ZRPerm_GetParticipant(ZRPermissions* handle);    // null
XRPERMS_API int ZR_STDCALL ZRPerm_GetParticipantId(ZRPermissions* handle);          // 0
XRPERMS_API int32_t ZR_STDCALL ZRPerm_GetGrantId(ZRPermissions* handle);            // 0
XRPERMS_API int ZR_STDCALL ZRPerm_GetHierarchyID(ZRPermissions* handle);            // 0
XRPERMS_API const char* ZR_STDCALL ZRPerm_GetObjectKey(ZRPermissions* handle);      // null
}
