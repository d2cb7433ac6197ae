// The ZRPerm_ C interface: each function tests its handle and forwards to ZRPermissions.
#include <new>

#include "xrperms/zrpermissions.h"

ZRPermissions* ZR_STDCALL ZRPerm_Construct(ZRSesDBBase* session, const char* participant, int hierarchyId,
                                           int32_t objectKey) {
    ZRPermissions* p = new (std::nothrow) ZRPermissions();
    if (p == nullptr) return nullptr;
    if (session != nullptr) p->ZRPerm_SetDbmsSession(session);
    if (participant != nullptr) p->ZRPerm_SetParticipant(participant);
    if (hierarchyId > 0) p->ZRPerm_SetHierarchyId(hierarchyId);
    if (objectKey >= 1) p->ZRPerm_SetObjectKey(objectKey);
    return p;
}

ZRPermissions* ZR_STDCALL ZRPerm_ConstructWithString(ZRSesDBBase* session, const char* participant, int hierarchyId,
                                                     const char* objectKey) {
    ZRPermissions* p = ZRPerm_Construct(session, participant, hierarchyId, 0);
    if (p != nullptr && objectKey != nullptr) p->ZRPerm_SetSanitizedObjectKey(objectKey);
    return p;
}

ZRPermissions* ZR_STDCALL ZRPerm_ConstructWithDbmsSession(DbmsSession* session, const char* participant,
                                                          int hierarchyId, int32_t objectKey) {
    ZRSesDBBase* s = session != nullptr ? session->getSessionInterface() : nullptr;
    return s != nullptr ? ZRPerm_Construct(s, participant, hierarchyId, objectKey) : nullptr;
}

int ZR_STDCALL ZRPerm_Destruct(ZRPermissions* h) {
    if (h == nullptr) return -3;
    delete h;
    return 1;
}

int ZR_STDCALL ZRPerm_SetNewObjectPermissions(ZRPermissions* h) {
    return h != nullptr ? h->ZRPerm_SetNewObjectPermissions() : 0;
}

int ZR_STDCALL ZRPerm_SetOwnership(ZRPermissions* h, const char* user) {
    return h != nullptr && user != nullptr ? h->ZRPerm_SetOwnership(user) : 0;
}

int ZR_STDCALL ZRPerm_SetUpdatePermission(ZRPermissions* h, const char* user, bool give) {
    return h != nullptr && user != nullptr ? h->ZRPerm_SetUpdatePermission(user, give) : 0;
}

int ZR_STDCALL ZRPerm_CommitZRPARTICIPANT(ZRPermissions* h, const char* user) {
    return h != nullptr && user != nullptr ? h->ZRPerm_CommitZRPARTICIPANT(user) : 0;
}

int ZR_STDCALL ZRPerm_GetZRPARTICIPANTList(ZRPermissions* h, char* buffer, int size) {
    return h != nullptr ? h->ZRPerm_GetZRPARTICIPANTList(buffer, size) : 0;
}

int ZR_STDCALL ZRPerm_GetGlobalUserList(ZRPermissions* h, char* buffer, int size) {
    return h != nullptr ? h->ZRPerm_GetGlobalUserList(buffer, size) : 0;
}

int ZR_STDCALL ZRPerm_GetGlobalUserListSize(ZRPermissions* h) {
    return h != nullptr ? h->ZRPerm_GetGlobalUserListSize() : 0;
}

const char* ZR_STDCALL ZRPerm_GetGlobalUserAt(ZRPermissions* h, unsigned index) {
    return h != nullptr ? h->ZRPerm_GetGlobalUserAt(index) : nullptr;
}

int ZR_STDCALL ZRPerm_GetObjectUserList(ZRPermissions* h, char* buffer, int size) {
    return h != nullptr ? h->ZRPerm_GetObjectUserList(buffer, size) : 0;
}

int ZR_STDCALL ZRPerm_GetObjectUserListSize(ZRPermissions* h) {
    return h != nullptr ? h->ZRPerm_GetObjectUserListSize() : -3;
}

int ZR_STDCALL ZRPerm_IsOwner(ZRPermissions* h) {
    return h != nullptr ? h->ZRPerm_IsOwner(0) : -3;
}

int ZR_STDCALL ZRPerm_CanUpdate(ZRPermissions* h) {
    return h != nullptr ? h->ZRPerm_CanUpdate(0) : -3;
}

int ZR_STDCALL ZRPerm_HasOwnerPermission(ZRPermissions* h) {
    return h != nullptr ? h->ZRPerm_HasOwnerPermission() : -3;
}

int ZR_STDCALL ZRPerm_HasUpdatePermission(ZRPermissions* h) {
    return h != nullptr ? h->ZRPerm_HasUpdatePermission() : -3;
}

int ZR_STDCALL ZRPerm_DeleteObject(ZRPermissions* h) {
    return h != nullptr ? h->ZRPerm_DeleteObject() : 0;
}

void ZR_STDCALL ZRPerm_SetDbmsSession(ZRPermissions* h, ZRSesDBBase* session) {
    if (h != nullptr && session != nullptr) h->ZRPerm_SetDbmsSession(session);
}

void ZR_STDCALL ZRPerm_SetParticipant(ZRPermissions* h, const char* participant) {
    if (h != nullptr) h->ZRPerm_SetParticipant(participant);
}

void ZR_STDCALL ZRPerm_SetHierarchyID(ZRPermissions* h, int hierarchyId) {
    if (h != nullptr) h->ZRPerm_SetHierarchyId(hierarchyId);
}

void ZR_STDCALL ZRPerm_SetSanitizedObjectKey(ZRPermissions* h, const char* objectKey) {
    if (h != nullptr && objectKey != nullptr) h->ZRPerm_SetSanitizedObjectKey(objectKey);
}

void ZR_STDCALL ZRPerm_SetUnsanitizedObjectKey(ZRPermissions* h, const char* objectKey) {
    if (h != nullptr && objectKey != nullptr) h->ZRPerm_SetUnsanitizedObjectKey(objectKey);
}

void ZR_STDCALL ZRPerm_SetObjectKey(ZRPermissions* h, int32_t objectKey) {
    if (h != nullptr) h->ZRPerm_SetObjectKey(objectKey);
}

ZRSesDBBase* ZR_STDCALL ZRPerm_GetDbmsSession(ZRPermissions* h) {
    return h != nullptr ? h->ZRPerm_GetDbmsSession() : nullptr;
}

const char* ZR_STDCALL ZRPerm_GetParticipant(ZRPermissions* h) {
    return h != nullptr ? h->ZRPerm_GetParticipant() : nullptr;
}

int ZR_STDCALL ZRPerm_GetParticipantId(ZRPermissions* h) {
    return h != nullptr ? h->ZRPerm_GetParticipantId() : 0;
}

int32_t ZR_STDCALL ZRPerm_GetGrantId(ZRPermissions* h) {
    return h != nullptr ? h->ZRPerm_GetGrantId() : 0;
}

int ZR_STDCALL ZRPerm_GetHierarchyID(ZRPermissions* h) {
    return h != nullptr ? h->ZRPerm_GetHierarchyId() : 0;
}

const char* ZR_STDCALL ZRPerm_GetObjectKey(ZRPermissions* h) {
    return h != nullptr ? h->ZRPerm_GetObjectKey() : nullptr;
}
