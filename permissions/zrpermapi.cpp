// The ZRPerm_ C interface: each function tests its handle and forwards to ZRPermissions, and catches
// everything at its edge (xrperms/zrpcalledge.h).
#include <memory>
#include <new>

#include "xrperms/zrpcalledge.h"
#include "xrperms/zrpermissions.h"

// Gives C callers a handle to a ZRPermissions object and forwards to its methods. A constructor
// function hands the object to the caller, setters and queries work on it, and ZRPerm_Destruct
// ends it. A null handle is answered before the object is touched, with 0, -3 or a null pointer
// depending on the function, while an exception goes to zrpFailedCall with -1, a null pointer or
// no value. A caller of the int functions therefore has to tell negative results from 0.
ZRPermissions* ZR_STDCALL ZRPerm_Construct(ZRSesDBBase* session, const char* participant, int hierarchyId,
                                           int32_t objectKey) try {
    // The nothrow form turns a failed allocation of the object into a plain null result. The
    // unique_ptr deletes the object if one of the setters below throws.
    std::unique_ptr<ZRPermissions> p(new (std::nothrow) ZRPermissions());
    if (p == nullptr) return nullptr;
    if (session != nullptr) p->ZRPerm_SetDbmsSession(session);
    if (participant != nullptr) p->ZRPerm_SetParticipant(participant);
    // Values that name nothing are skipped, so the object keeps its own defaults: a hierarchy id
    // of 0 or less and an object key below 1 are not passed on.
    if (hierarchyId > 0) p->ZRPerm_SetHierarchyId(hierarchyId);
    if (objectKey >= 1) p->ZRPerm_SetObjectKey(objectKey);
    // From here the caller owns the object and has to give it back through ZRPerm_Destruct.
    return p.release();
} catch (...) {
    return zrpFailedCall(__func__, nullptr);
}

ZRPermissions* ZR_STDCALL ZRPerm_ConstructWithString(ZRSesDBBase* session, const char* participant, int hierarchyId,
                                                     const char* objectKey) try {
    // The object key 0 fails the test for 1 or more in ZRPerm_Construct, so no numeric key is set
    // before the string key.
    std::unique_ptr<ZRPermissions> p(ZRPerm_Construct(session, participant, hierarchyId, 0));
    // The string goes in through the sanitized setter, so the caller has to pass a key that is
    // already in that form.
    if (p != nullptr && objectKey != nullptr) p->ZRPerm_SetSanitizedObjectKey(objectKey);
    return p.release();
} catch (...) {
    return zrpFailedCall(__func__, nullptr);
}

ZRPermissions* ZR_STDCALL ZRPerm_ConstructWithDbmsSession(DbmsSession* session, const char* participant,
                                                          int hierarchyId, int32_t objectKey) try {
    ZRSesDBBase* s = session != nullptr ? session->getSessionInterface() : nullptr;
    // A missing session is a failure here, while ZRPerm_Construct builds an object without one.
    return s != nullptr ? ZRPerm_Construct(s, participant, hierarchyId, objectKey) : nullptr;
} catch (...) {
    return zrpFailedCall(__func__, nullptr);
}

// Answers 1 after deleting and -3 for a null handle. The handle is dead afterwards, and so is
// anything the object owned.
int ZR_STDCALL ZRPerm_Destruct(ZRPermissions* h) try {
    if (h == nullptr) return -3;
    delete h;
    return 1;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

int ZR_STDCALL ZRPerm_SetNewObjectPermissions(ZRPermissions* h) try {
    return h != nullptr ? h->ZRPerm_SetNewObjectPermissions() : 0;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

int ZR_STDCALL ZRPerm_SetOwnership(ZRPermissions* h, const char* user) try {
    // A null user gives the same 0 as a null handle, and the object is not called.
    return h != nullptr && user != nullptr ? h->ZRPerm_SetOwnership(user) : 0;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

int ZR_STDCALL ZRPerm_SetUpdatePermission(ZRPermissions* h, const char* user, bool give) try {
    return h != nullptr && user != nullptr ? h->ZRPerm_SetUpdatePermission(user, give) : 0;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

int ZR_STDCALL ZRPerm_CommitZRPARTICIPANT(ZRPermissions* h, const char* user) try {
    return h != nullptr && user != nullptr ? h->ZRPerm_CommitZRPARTICIPANT(user) : 0;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

int ZR_STDCALL ZRPerm_GetZRPARTICIPANTList(ZRPermissions* h, char* buffer, int size) try {
    return h != nullptr ? h->ZRPerm_GetZRPARTICIPANTList(buffer, size) : 0;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

int ZR_STDCALL ZRPerm_GetGlobalUserList(ZRPermissions* h, char* buffer, int size) try {
    return h != nullptr ? h->ZRPerm_GetGlobalUserList(buffer, size) : 0;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

int ZR_STDCALL ZRPerm_GetGlobalUserListSize(ZRPermissions* h) try {
    return h != nullptr ? h->ZRPerm_GetGlobalUserListSize() : 0;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

const char* ZR_STDCALL ZRPerm_GetGlobalUserAt(ZRPermissions* h, unsigned index) try {
    return h != nullptr ? h->ZRPerm_GetGlobalUserAt(index) : nullptr;
} catch (...) {
    return zrpFailedCall(__func__, nullptr);
}

int ZR_STDCALL ZRPerm_GetObjectUserList(ZRPermissions* h, char* buffer, int size) try {
    return h != nullptr ? h->ZRPerm_GetObjectUserList(buffer, size) : 0;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

// A null handle gives -3 here but 0 in ZRPerm_GetGlobalUserListSize, so one test for an empty list
// does not serve both.
int ZR_STDCALL ZRPerm_GetObjectUserListSize(ZRPermissions* h) try {
    return h != nullptr ? h->ZRPerm_GetObjectUserListSize() : -3;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

int ZR_STDCALL ZRPerm_IsOwner(ZRPermissions* h) try {
    // The method's argument is fixed at 0; C callers have no way to pass another value.
    return h != nullptr ? h->ZRPerm_IsOwner(0) : -3;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

int ZR_STDCALL ZRPerm_CanUpdate(ZRPermissions* h) try {
    // As in ZRPerm_IsOwner, the argument is fixed at 0 and a null handle gives -3, which keeps it
    // apart from a plain answer of 0.
    return h != nullptr ? h->ZRPerm_CanUpdate(0) : -3;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

int ZR_STDCALL ZRPerm_HasOwnerPermission(ZRPermissions* h) try {
    return h != nullptr ? h->ZRPerm_HasOwnerPermission() : -3;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

int ZR_STDCALL ZRPerm_HasUpdatePermission(ZRPermissions* h) try {
    return h != nullptr ? h->ZRPerm_HasUpdatePermission() : -3;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

int ZR_STDCALL ZRPerm_DeleteObject(ZRPermissions* h) try {
    return h != nullptr ? h->ZRPerm_DeleteObject() : 0;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

void ZR_STDCALL ZRPerm_SetDbmsSession(ZRPermissions* h, ZRSesDBBase* session) try {
    // A null session is ignored, so this function can replace the object's session but not take it
    // away.
    if (h != nullptr && session != nullptr) h->ZRPerm_SetDbmsSession(session);
} catch (...) {
    zrpFailedCall(__func__);
}

void ZR_STDCALL ZRPerm_SetParticipant(ZRPermissions* h, const char* participant) try {
    // Null is passed on to the object here, whereas ZRPerm_Construct skips a null participant.
    if (h != nullptr) h->ZRPerm_SetParticipant(participant);
} catch (...) {
    zrpFailedCall(__func__);
}

void ZR_STDCALL ZRPerm_SetHierarchyID(ZRPermissions* h, int hierarchyId) try {
    // No range test is made: 0 or a negative id, which ZRPerm_Construct would leave out, reaches
    // the object.
    if (h != nullptr) h->ZRPerm_SetHierarchyId(hierarchyId);
} catch (...) {
    zrpFailedCall(__func__);
}

void ZR_STDCALL ZRPerm_SetSanitizedObjectKey(ZRPermissions* h, const char* objectKey) try {
    if (h != nullptr && objectKey != nullptr) h->ZRPerm_SetSanitizedObjectKey(objectKey);
} catch (...) {
    zrpFailedCall(__func__);
}

void ZR_STDCALL ZRPerm_SetUnsanitizedObjectKey(ZRPermissions* h, const char* objectKey) try {
    // The counterpart of ZRPerm_SetSanitizedObjectKey for a key in raw form. Choosing the wrong
    // one of the two changes which setter of the object treats the key.
    if (h != nullptr && objectKey != nullptr) h->ZRPerm_SetUnsanitizedObjectKey(objectKey);
} catch (...) {
    zrpFailedCall(__func__);
}

void ZR_STDCALL ZRPerm_SetObjectKey(ZRPermissions* h, int32_t objectKey) try {
    // As with the hierarchy id, keys below 1 are passed on here although the constructor function
    // skips them.
    if (h != nullptr) h->ZRPerm_SetObjectKey(objectKey);
} catch (...) {
    zrpFailedCall(__func__);
}

ZRSesDBBase* ZR_STDCALL ZRPerm_GetDbmsSession(ZRPermissions* h) try {
    return h != nullptr ? h->ZRPerm_GetDbmsSession() : nullptr;
} catch (...) {
    return zrpFailedCall(__func__, nullptr);
}

const char* ZR_STDCALL ZRPerm_GetParticipant(ZRPermissions* h) try {
    return h != nullptr ? h->ZRPerm_GetParticipant() : nullptr;
} catch (...) {
    return zrpFailedCall(__func__, nullptr);
}

int ZR_STDCALL ZRPerm_GetParticipantId(ZRPermissions* h) try {
    // A null handle gives 0 and an exception -1, so neither should be taken for a participant's
    // id.
    return h != nullptr ? h->ZRPerm_GetParticipantId() : 0;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

int32_t ZR_STDCALL ZRPerm_GetGrantId(ZRPermissions* h) try {
    return h != nullptr ? h->ZRPerm_GetGrantId() : 0;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

int ZR_STDCALL ZRPerm_GetHierarchyID(ZRPermissions* h) try {
    return h != nullptr ? h->ZRPerm_GetHierarchyId() : 0;
} catch (...) {
    return zrpFailedCall(__func__, -1);
}

const char* ZR_STDCALL ZRPerm_GetObjectKey(ZRPermissions* h) try {
    return h != nullptr ? h->ZRPerm_GetObjectKey() : nullptr;
} catch (...) {
    return zrpFailedCall(__func__, nullptr);
}
