/* The structure interface from a C translation unit: the three initialisers, as a C caller uses them. */
#include <stddef.h>

#include "xrplugins/zrmgrstruct.h"

int zrmgrInitialiseFromC(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i, ZRMgrParameterStruct* r) {
    return ZRMgr_InitializePluginStruct(p) == p && ZRMgr_InitializeInstanceStruct(i) == i &&
           ZRMgr_InitializeParameterStruct(r) == r && ZRMgr_InitializePluginStruct(NULL) == NULL &&
           offsetof(ZRMgrPluginStruct, marker) == sizeof(void*) + 460;
}
