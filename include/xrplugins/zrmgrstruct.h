#ifndef XRPLUGINS_ZRMGRSTRUCT_H
#define XRPLUGINS_ZRMGRSTRUCT_H
/* Plug-in definitions, instances and parameters over plain fixed-layout structures, for callers that
 * hold no factory and no identity records. Usable from C and C++.
 *
 * - Call the structure's initialiser first: it writes the marker every operation checks. A structure
 *   whose marker is wrong, or with a text that does not end within its field, is refused.
 * - The plug-in structure's session provider is the caller's DbmsSession; it must be live and hold a
 *   session. Only the first plug-in structure of a call is asked for its session.
 * - A structure changes only when the call succeeds. A stored text longer than its field is not cut:
 *   the retrieve is refused.
 * - Test the count: the counting operations succeed with a negative count when the query failed.
 * - A null pointer anywhere makes the call return false without a message.
 * - An exception inside a call (no memory, a lost connection) returns false after message 55 (no
 *   memory) or 56 (the function's name and the failure's text).
 */
#include <stdint.h>

#include "xrplugins/xrpluginsexport.h"

#ifdef __cplusplus
class DbmsSession;
typedef DbmsSession* ZRMgrSessionProvider;
extern "C" {
#else
#include <stdbool.h>
typedef void* ZRMgrSessionProvider;
#endif

/* The value of every structure's marker once initialised. */
#define ZRMGR_MARKER 0x4D67A3D1u

#pragma pack(push, 1)

typedef struct ZRMgrPluginStruct {
    ZRMgrSessionProvider sessionProvider;
    char name[121];
    char library[33];
    char factory[33];
    char description[257];
    int32_t version;
    int32_t appGroup;
    int32_t appSubgroup;
    int32_t typeId;
    uint32_t marker;
} ZRMgrPluginStruct;

typedef struct ZRMgrInstanceStruct {
    char name[124];
    int32_t instanceId;
    uint32_t marker;
} ZRMgrInstanceStruct;

typedef struct ZRMgrParameterStruct {
    char name[121];
    char value[67];
    int32_t seqNum;
    int32_t length;
    int32_t type;
    uint32_t marker;
} ZRMgrParameterStruct;

#pragma pack(pop)

/* Empty texts, zero numbers and the marker; a plug-in gets application group 1000 and subgroup 100
 * (its instances are formatter controls). The session provider is left as it is. Return `s`. */
XRPLUGINS_API ZRMgrPluginStruct* ZRMgr_InitializePluginStruct(ZRMgrPluginStruct* s);
XRPLUGINS_API ZRMgrInstanceStruct* ZRMgr_InitializeInstanceStruct(ZRMgrInstanceStruct* s);
XRPLUGINS_API ZRMgrParameterStruct* ZRMgr_InitializeParameterStruct(ZRMgrParameterStruct* s);

/* Positions count from 1. The retrieves fill the structure they search only on success; the look-ups
 * by name match the name exactly (and, for plug-ins, the group and subgroup `p` holds). */
XRPLUGINS_API bool ZRMgr_CreatePlugin(ZRMgrPluginStruct* p);
XRPLUGINS_API bool ZRMgr_UpdatePlugin(ZRMgrPluginStruct* p, ZRMgrPluginStruct* newValues);
XRPLUGINS_API bool ZRMgr_RetrievePlugin(ZRMgrPluginStruct* p, int32_t n);
XRPLUGINS_API bool ZRMgr_RetrievePluginByName(ZRMgrPluginStruct* p, const char* name);
XRPLUGINS_API bool ZRMgr_GetNumberOfPlugins(ZRMgrPluginStruct* p, int32_t* count);
XRPLUGINS_API bool ZRMgr_RemovePlugin(ZRMgrPluginStruct* p);

XRPLUGINS_API bool ZRMgr_CreateInstance(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i);
XRPLUGINS_API bool ZRMgr_UpdateInstance(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i, ZRMgrInstanceStruct* newValues);
XRPLUGINS_API bool ZRMgr_RetrieveInstance(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i, int32_t n);
XRPLUGINS_API bool ZRMgr_RetrieveInstanceByName(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i, const char* name);
/* The instances of the plug-in whose type id `p` holds. */
XRPLUGINS_API bool ZRMgr_GetNumberOfInstances(ZRMgrPluginStruct* p, int32_t* count);
XRPLUGINS_API bool ZRMgr_RemoveInstance(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i);

/* A template of the plug-in, with a value row for every instance. */
XRPLUGINS_API bool ZRMgr_CreateParameter(ZRMgrPluginStruct* p, ZRMgrParameterStruct* r);
XRPLUGINS_API bool ZRMgr_UpdateInstanceParameter(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i, ZRMgrParameterStruct* r,
                                                 ZRMgrParameterStruct* newValues);
XRPLUGINS_API bool ZRMgr_RetrievePluginParameter(ZRMgrPluginStruct* p, ZRMgrParameterStruct* r, int32_t n);
XRPLUGINS_API bool ZRMgr_RetrievePluginParameterByName(ZRMgrPluginStruct* p, ZRMgrParameterStruct* r,
                                                       const char* name);
XRPLUGINS_API bool ZRMgr_RetrieveInstanceParameter(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i,
                                                   ZRMgrParameterStruct* r, int32_t n);
XRPLUGINS_API bool ZRMgr_RetrieveInstanceParameterByName(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i,
                                                         ZRMgrParameterStruct* r, const char* name);
/* The parameter templates of the plug-in. */
XRPLUGINS_API bool ZRMgr_GetNumberOfParameters(ZRMgrPluginStruct* p, int32_t* count);
XRPLUGINS_API bool ZRMgr_RemoveParameter(ZRMgrPluginStruct* p, ZRMgrParameterStruct* r);

#ifdef __cplusplus
}
#endif

#endif /* XRPLUGINS_ZRMGRSTRUCT_H */
