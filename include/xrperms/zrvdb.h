#pragma once
// The permission database interface: the records of the permission API and ZRVDb, the one way the
// permission manager reads and writes the permission tables.
#include <cstdint>

#include "pvx26base/zrsesdbbase.h"
#include "xrperms/xrpermsexport.h"
#include "xrperms/zrperror.h"
#include "zrcommon/zrctyparray.h"

#pragma pack(push, 1)

// One level of a component's key path (a path lists the component first, its containers after it).
struct ZRComponentData {
    int32_t seqNum;
    char componentType[33];  // ZR_HIERARCHY.CMPNT_TYPE
    char componentKey[123];  // at most 120 characters are read back
    uint32_t guard;
};

// One right: "Owner", "Read" or "Update" = "Granted" or "DenyAll".
struct ZRPermissionData {
    int32_t seqNum;
    char attrName[33];
    char attrValue[33];
    uint32_t guard;
};

// One right with its holder.
struct ZRUserPermissionData {
    ZRPermissionData permission;  // its guard word is not filled by the list
    char participantName[33];
    uint32_t guard;
};

#pragma pack(pop)

// Every operation returns 1 for success and 0 for failure, with the outcome in the error object.
// Keys are cut of trailing blanks and bound; a key is at most 120 characters, a participant name 32.
class XRPERMS_API ZRVDb {
  public:
    ZRVDb(ZRSesDBBase* session, ZRPError* error) : m_session(session), m_error(error) {}
    ZRVDb(const ZRVDb&) = default;
    ZRVDb& operator=(const ZRVDb&) = default;
    ZRSesDBBase* GetSession() { return m_session; }
    virtual ~ZRVDb() {}

    virtual int GetNextId(const char* idType, int32_t* nextId) = 0;
    // `nodeName` has room for at least 33 bytes.
    virtual int GetNode(char* nodeName) = 0;
    virtual int GetHierarchyLevel(const char* kind, int32_t* level) = 0;
    virtual int GetHierarchyId(const char* kind, int32_t* hierarchyId) = 0;
    virtual int AddComponent(int32_t grantId, int32_t hierarchyId, int32_t seqNum, const char* key) = 0;
    // Paths of one or four levels.
    virtual int LoadComponent(int levels, ZRctypArray<ZRComponentData>* path, int32_t* grantId) = 0;
    virtual int UpdateComponent(int levels, ZRctypArray<ZRComponentData>* oldPath,
                                ZRctypArray<ZRComponentData>* newPath) = 0;
    virtual int UpdateAllComponentsName(const char* oldKey, const char* newKey, const char* kind) = 0;
    virtual int UpdateAllComponentsNameInGroup(const char* oldKey, const char* newKey, const char* parentKey,
                                               const char* parentKind, const char* kind) = 0;
    virtual int DeleteComponent(int32_t grantId) = 0;
    // In: the kinds of the path's levels; out: their keys (a format component's id becomes its name).
    virtual int GetComponentKeys(int levels, int32_t grantId, ZRctypArray<ZRComponentData>* path) = 0;
    virtual int AddUser(const char* userName, int32_t* participantId, int flag) = 0;
    virtual int AddCurrentUser(int32_t* participantId) = 0;
    virtual int AddPublicUser(int32_t* participantId) = 0;
    virtual int GetUserId(const char* userName, int32_t* participantId) = 0;
    virtual int GetCurrentUserId(int32_t* participantId) = 0;
    virtual int AddPermission(int32_t grantId, int32_t participantId, int32_t seqNum, const char* attrName,
                              const char* attrValue) = 0;
    virtual int LoadPermission(int32_t grantId, const int32_t* participantId, ZRPermissionData* permission) = 0;
    virtual int FindPermissionHolder(int32_t grantId, int32_t* participantId,
                                     const ZRPermissionData* permission) = 0;
    virtual int UpdatePermission(int32_t grantId, int32_t participantId, const ZRPermissionData* permission) = 0;
    // A null value stands for "Granted".
    virtual int MovePermission(int32_t grantId, int32_t newParticipantId, const char* attrName,
                               const char* attrValue) = 0;
    virtual int LoadPermissionList(int32_t grantId, ZRctypArray<ZRUserPermissionData>* list) = 0;
    // Leaves the error object as it was on success.
    virtual int ChangeUser(int32_t grantId, int32_t oldParticipantId, int32_t newParticipantId) = 0;
    // Leaves the error object as it was on success.
    virtual int DeletePermissionSet(int32_t grantId, int32_t participantId) = 0;
    virtual int GetComponentsWhereUserHasPermission(int32_t participantId, ZRctypArray<int>* grantIds,
                                                    const char* kind, const ZRPermissionData* permission) = 0;

  protected:
    ZRSesDBBase* m_session;
    ZRPError* m_error;
};

// A database interface over a session (not owned) recording in an error object (not owned); loads the
// kinds of the session's database once. Null when no memory could be had, or when loading the kinds
// threw (a lost connection): that is reported as the C functions' exceptions are (zrpcalledge.h).
extern "C" XRPERMS_API ZRVDb* ZRCreateDB(ZRSesDBBase* session, ZRPError* error);
// Null is ignored.
extern "C" XRPERMS_API void ZRDeleteDB(ZRVDb* db);
