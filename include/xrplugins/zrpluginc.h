#pragma once
// The plug-in factory's operations as plain functions over identity records, plus look-ups by name.
// Each call makes its own factory; results, messages and the filling of identities are the factory's.
//
// - Test the count: the counting functions succeed with a negative count when the query failed.
// - A look-up by name leaves the last record it read in the searched identity, also when it fails.
// - A null identity, count or name pointer makes the call return false without a message.
// - An exception inside a call (no memory, a lost connection) returns false after message 55 (no
//   memory) or 56 (the function's name and the failure's text).
#include <cstdint>

#include "xrplugins/xrpluginsexport.h"
#include "xrplugins/zruniversalidentity.h"

extern "C" {

XRPLUGINS_API bool CreatePlugin(const ZRUniversalIdentity* plugin);
XRPLUGINS_API bool UpdatePlugin(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* newValues);
XRPLUGINS_API bool RetrievePlugin(ZRUniversalIdentity* plugin, int32_t n);
XRPLUGINS_API bool GetNumberOfPlugins(const ZRUniversalIdentity* plugin, int32_t* count);
XRPLUGINS_API bool RemovePlugin(const ZRUniversalIdentity* plugin);

XRPLUGINS_API bool CreateInstance(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance,
                                  const ZRUniversalIdentity* parameter);
XRPLUGINS_API bool UpdateInstance(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance,
                                  const ZRUniversalIdentity* newValues);
XRPLUGINS_API bool RetrieveInstance(const ZRUniversalIdentity* plugin, ZRUniversalIdentity* instance, int32_t n);
XRPLUGINS_API bool GetNumberOfInstances(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance,
                                        int32_t* count);
XRPLUGINS_API bool RemoveInstance(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance);

XRPLUGINS_API bool CreateParameter(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance,
                                   const ZRUniversalIdentity* parameter);
XRPLUGINS_API bool UpdateInstanceParameter(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance,
                                           const ZRUniversalIdentity* parameter,
                                           const ZRUniversalIdentity* newValues);
XRPLUGINS_API bool RetrievePluginParameter(const ZRUniversalIdentity* plugin, ZRUniversalIdentity* parameter,
                                           int32_t n);
XRPLUGINS_API bool RetrieveInstanceParameter(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance,
                                             ZRUniversalIdentity* parameter, int32_t n);
XRPLUGINS_API bool GetNumberOfParameters(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* parameter,
                                         int32_t* count);
XRPLUGINS_API bool RemoveParameter(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* parameter);

// The first record whose name (strFiller1) equals `name` exactly; a plug-in must also have the
// application group and subgroup (lFiller2, lFiller3) the identity holds on entry.
XRPLUGINS_API bool RetrievePluginByName(ZRUniversalIdentity* plugin, const char* name);
XRPLUGINS_API bool RetrieveInstanceByName(const ZRUniversalIdentity* plugin, ZRUniversalIdentity* instance,
                                          const char* name);
XRPLUGINS_API bool RetrievePluginParameterByName(const ZRUniversalIdentity* plugin, ZRUniversalIdentity* parameter,
                                                 const char* name);
XRPLUGINS_API bool RetrieveInstanceParameterByName(const ZRUniversalIdentity* plugin,
                                                   const ZRUniversalIdentity* instance,
                                                   ZRUniversalIdentity* parameter, const char* name);
}
