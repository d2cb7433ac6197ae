#pragma once
// libpermcapi.so: ten C functions that ask about, and change, the permissions of one formatter
// component for the user of the caller's session.
//
// Whose identity the rights belong to: the acting user is the session's user name. On PostgreSQL
// that is the authenticated login role. On SQLite it is the `user` setting of the configuration
// entry, or the login name without one. On SQLite, owner and update rights are therefore advisory:
// anyone who can open the file can act as any user, and the file's access rights are the real
// protection.
//
// Results: the permission facade's (1 yes or done, 0 no, refused or nothing to do, -1 a failed
// step, -2 no session), and -3 for rejected arguments. An exception inside a call (no memory, a lost
// connection) answers -1; its text is logged and kept as the thread's error (xrperms/zrpcalledge.h).
// - Every function refuses a null session with -3. The per-component functions, ZRMgrGetParticipantInfo
//   included, refuse a null component and a name without a terminator in its 124 bytes with -3, before
//   any statement. The list functions refuse a null buffer and a size below 1 with -3.
// - The component is read by name, hierarchy id (the item's `type`) and version; `hasComponent` is
//   never read. A component that is not found has the empty key: every question about it answers 0
//   and no change is made, so no grant is ever written for it.
// - A null user name is taken as the empty name (0, nothing changed).
// - ZRMgrSetNewObjectPermissions answers 0 when the component already has a grant.
// - Each call that names a component first enters the session user, and "PUBLIC", into ZR_PARTICIPANT
//   when they are missing. No function begins, commits or rolls back: changes join the caller's
//   transaction.
// - ZRMgrGetParticipantInfo kinds: 1 every participant but "PUBLIC" in ascending order, joined by ";";
//   2 "<name>;true;<may update>;<owns>;" for each participant of the component's grant; 3 the session
//   user's name when the user or "PUBLIC" may update or owns the component, else "" (-3, the buffer
//   untouched, when the name does not fit with its terminator). Any other kind: -3.
#include <stddef.h>
#include <stdint.h>

#include "zrcommon/zrexport.h"

#define PERMCAPI_API ZR_EXPORT

#ifdef __cplusplus
class ZRSesDBBase;
#else
typedef struct ZRSesDBBase ZRSesDBBase;
#endif

#pragma pack(push, 1)

// One component as the format export/import program names it.
typedef struct ZRFInventoryItem {
    char name[124];   // zero-terminated
    int32_t type;     // for these calls: the permission hierarchy id (20 to 38)
    int32_t version;  // the map version; below 1 for a map: its highest version
#ifdef __cplusplus
    // The format export/import program's operations on the record; the layout stays the C one.
    ZRFInventoryItem() { Clear(); }
    void Clear() {
        for (char& c : name) c = '\0';
        type = 0;
        version = 0;
    }
    // Name (cut to fit, always terminated) and type; the version is left as it is.
    void SetNameAndType(const ZRFInventoryItem& other) {
        size_t i = 0;
        for (; i + 1 < sizeof name && other.name[i] != '\0'; ++i) name[i] = other.name[i];
        for (; i < sizeof name; ++i) name[i] = '\0';
        type = other.type;
    }
    // By name ascending (bytes as unsigned), then type descending, then version descending; -1, 0 or 1.
    short Compare(const ZRFInventoryItem& other) const {
        for (size_t i = 0; i < sizeof name; ++i) {
            const unsigned char a = static_cast<unsigned char>(name[i]);
            const unsigned char b = static_cast<unsigned char>(other.name[i]);
            if (a != b) return a < b ? -1 : 1;
            if (a == '\0') break;
        }
        if (type != other.type) return type > other.type ? -1 : 1;
        if (version != other.version) return version > other.version ? -1 : 1;
        return 0;
    }
#endif
} ZRFInventoryItem;

// The record through which the program hands a component over.
typedef struct ZRMgrComponent {
    int32_t hasComponent;  // the caller's flag; not read here
    ZRFInventoryItem component;
#ifdef __cplusplus
    // Zero-filled.
    ZRMgrComponent() : hasComponent(0) {}
#endif
} ZRMgrComponent;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(ZRFInventoryItem) == 132, "ZRFInventoryItem is shared byte for byte");
static_assert(sizeof(ZRMgrComponent) == 136, "ZRMgrComponent is shared byte for byte");
static_assert(offsetof(ZRMgrComponent, component) == 4, "the name follows the flag word");
extern "C" {
#endif

PERMCAPI_API int32_t ZR_STDCALL ZRMgrHasOwnerPermDefined(ZRSesDBBase* session, const ZRMgrComponent* component);
PERMCAPI_API int32_t ZR_STDCALL ZRMgrHasUpdatePermDefined(ZRSesDBBase* session, const ZRMgrComponent* component);
PERMCAPI_API int32_t ZR_STDCALL ZRMgrHasOwnerPermAssociated(ZRSesDBBase* session,
                                                            const ZRMgrComponent* component);
PERMCAPI_API int32_t ZR_STDCALL ZRMgrHasUpdatePermAssociated(ZRSesDBBase* session,
                                                             const ZRMgrComponent* component);
PERMCAPI_API int32_t ZR_STDCALL ZRMgrDeleteObject(ZRSesDBBase* session, const ZRMgrComponent* component);
// The user becomes the only owner.
PERMCAPI_API int32_t ZR_STDCALL ZRMgrSetOwnership(ZRSesDBBase* session, const ZRMgrComponent* component,
                                                  const char* user);
// Removes the user's update right, and grants it again when flag > 0.
PERMCAPI_API int32_t ZR_STDCALL ZRMgrSetUpdatePermission(ZRSesDBBase* session, const ZRMgrComponent* component,
                                                         const char* user, int32_t flag);
// A new grant with update and owner rights for the session user: 1 written, 0 when one exists.
PERMCAPI_API int32_t ZR_STDCALL ZRMgrSetNewObjectPermissions(ZRSesDBBase* session,
                                                             const ZRMgrComponent* component);
PERMCAPI_API int32_t ZR_STDCALL ZRMgrGetParticipantInfo(ZRSesDBBase* session, const ZRMgrComponent* component,
                                                        char* buffer, int32_t size, int32_t kind);
// The database's user names joined by ";" (names no component).
PERMCAPI_API int32_t ZR_STDCALL ZRMgrGetGlobalUserList(ZRSesDBBase* session, char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif
