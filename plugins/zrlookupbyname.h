#pragma once
// The look-ups by name that both C interfaces share: count with the factory, then read the records one
// by one into the searched identity until one matches. The callers log "not found" their own way.
#include <string>

#include "xrplugins/zrpluginfactory.h"

namespace zr::plugins {

enum class Lookup { Found, NotFound, Failed };

// Failed: the count or a read failed (the factory's messages only). NotFound also covers a count of 0
// or below. `plugin` must also keep the application group and subgroup it holds on entry.
Lookup findPluginByName(ZRPluginFactory& factory, ZRUniversalIdentity& plugin, const std::string& name);
Lookup findInstanceByName(ZRPluginFactory& factory, const ZRUniversalIdentity& plugin, ZRUniversalIdentity& instance,
                          const std::string& name);
Lookup findPluginParameterByName(ZRPluginFactory& factory, const ZRUniversalIdentity& plugin,
                                 ZRUniversalIdentity& parameter, const std::string& name);
Lookup findInstanceParameterByName(ZRPluginFactory& factory, const ZRUniversalIdentity& plugin,
                                   const ZRUniversalIdentity& instance, ZRUniversalIdentity& parameter,
                                   const std::string& name);

}  // namespace zr::plugins
