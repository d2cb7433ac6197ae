// The plug-in factory's operations as C functions over identities, and the look-ups by name.
#include "xrplugins/zrpluginc.h"

#include "pluginmessages.h"
#include "zrdbobjects.h"
#include "zrlookupbyname.h"

using namespace zr::plugins;

namespace zr::plugins {

namespace {

// Counts first, then reads positions 1 to the count in order and stops at the first match. With
// three records and a match on the second, positions 1 and 2 are read and Found comes back; the
// third is never touched. Zero records give NotFound without a read. A count or read that returns
// false ends the search as Failed, so a broken read is not mistaken for a missing name. `matches`
// takes no argument: it looks at the identity that `read` has just filled, so the callers' lambdas
// must share that identity.
template <class Count, class Read, class Matches>
Lookup findByName(Count count, Read read, Matches matches) {
    int32_t records = 0;
    if (!count(records)) return Lookup::Failed;
    for (int32_t i = 1; i <= records; ++i) {
        if (!read(i)) return Lookup::Failed;
        if (matches()) return Lookup::Found;
    }
    return Lookup::NotFound;
}

}  // namespace

// The name alone does not decide: group (L_Filler2) and subgroup (L_Filler3) must agree with the
// values `plugin` came in with. Searching "A" in 2/1 passes over a stored "A" in 1/1 and goes on.
// `plugin` is both the request and the result, and each read overwrites it. After NotFound it
// holds the last record read, so set group and subgroup again before searching with the same
// object.
Lookup findPluginByName(ZRPluginFactory& factory, ZRUniversalIdentity& plugin, const std::string& name) {
    // Copied before the first read, because retrievePlugin replaces the whole identity; comparing
    // with the live fields later would compare a record with itself.
    const int32_t group = plugin.getL_Filler2();
    const int32_t subgroup = plugin.getL_Filler3();
    // Held until the function returns, so the count and all the reads of the search run inside it,
    // around the scopes the factory calls open themselves.
    const ReadScope scope(plugin);
    if (!scope.ok()) return Lookup::Failed;
    return findByName([&](int32_t& count) { return factory.getNumberOfPlugins(plugin, count); },
                      [&](int32_t i) { return factory.retrievePlugin(plugin, i); },
                      [&] {
                          return plugin.getStr_Filler1() == name && plugin.getL_Filler2() == group &&
                                 plugin.getL_Filler3() == subgroup;
                      });
}

// Only the name is compared, so among instances with equal names the lowest position wins.
// `instance` must arrive with its medium and handler set, since the factory checks them on each
// call, and it leaves holding the last record read, matched or not. Each retrieveInstance looks up
// the stored plug-in again, so a long search repeats that work per instance.
Lookup findInstanceByName(ZRPluginFactory& factory, const ZRUniversalIdentity& plugin, ZRUniversalIdentity& instance,
                          const std::string& name) {
    const ReadScope scope(plugin, &instance);
    if (!scope.ok()) return Lookup::Failed;
    return findByName([&](int32_t& count) { return factory.getNumberOfInstances(plugin, instance, count); },
                      [&](int32_t i) { return factory.retrieveInstance(plugin, instance, i); },
                      [&] { return instance.getStr_Filler1() == name; });
}

// Searches the plug-in's templates, with no instance involved. The position passed on stays within
// 1 to the count, which is the range retrievePluginParameter accepts before it logs an
// out-of-range message.
Lookup findPluginParameterByName(ZRPluginFactory& factory, const ZRUniversalIdentity& plugin,
                                 ZRUniversalIdentity& parameter, const std::string& name) {
    const ReadScope scope(plugin, &parameter);
    if (!scope.ok()) return Lookup::Failed;
    return findByName([&](int32_t& count) { return factory.getNumberOfParameters(plugin, parameter, count); },
                      [&](int32_t i) { return factory.retrievePluginParameter(plugin, parameter, i); },
                      [&] { return parameter.getStr_Filler1() == name; });
}

// Count and reads use different calls: the upper bound is the number of the plug-in's templates,
// while the rows read are the values of `instance`. This relies on both having the same number of
// rows, which createInstance keeps by copying each template and createParameter by adding a row to
// each instance. A change to either one affects how far this search reaches.
Lookup findInstanceParameterByName(ZRPluginFactory& factory, const ZRUniversalIdentity& plugin,
                                   const ZRUniversalIdentity& instance, ZRUniversalIdentity& parameter,
                                   const std::string& name) {
    const ReadScope scope(plugin, &parameter);
    if (!scope.ok()) return Lookup::Failed;
    return findByName([&](int32_t& count) { return factory.getNumberOfParameters(plugin, parameter, count); },
                      [&](int32_t i) { return factory.retrieveInstanceParameter(plugin, instance, parameter, i); },
                      [&] { return parameter.getStr_Filler1() == name; });
}

}  // namespace zr::plugins

namespace {

// True on a match; `notFound` with the searched name otherwise, unless the factory failed.
bool found(Lookup result, Index notFound, const char* name) {
    // Only NotFound is reported here. Failed also gives false but adds no message, so the log does
    // not claim a name is missing when the search could not be completed.
    if (result == Lookup::NotFound) logMessage(notFound, name);
    return result == Lookup::Found;
}

}  // namespace

extern "C" {

// The pattern for the functions below: pointers are tested left to right before the factory is
// built and before anything is dereferenced, so a null gives false without a factory call. The
// function-level try also covers the factory's construction, and catch (...) keeps C++ exceptions
// from crossing the C boundary; failedCall receives the function's name and the value for a failed
// call. The factory is a temporary, so nothing is kept in it from one call to the next.
bool CreatePlugin(const ZRUniversalIdentity* plugin) try {
    return plugin != nullptr && ZRExtensiblePluginFactory().createPlugin(*plugin);
} catch (...) {
    return failedCall(__func__, false);
}

bool UpdatePlugin(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* newValues) try {
    return plugin != nullptr && newValues != nullptr && ZRExtensiblePluginFactory().updatePlugin(*plugin, *newValues);
} catch (...) {
    return failedCall(__func__, false);
}

// `plugin` goes in with the medium and handler to read from and comes out overwritten with the
// identity read; `n` counts from 1.
bool RetrievePlugin(ZRUniversalIdentity* plugin, int32_t n) try {
    return plugin != nullptr && ZRExtensiblePluginFactory().retrievePlugin(*plugin, n);
} catch (...) {
    return failedCall(__func__, false);
}

bool GetNumberOfPlugins(const ZRUniversalIdentity* plugin, int32_t* count) try {
    return plugin != nullptr && count != nullptr && ZRExtensiblePluginFactory().getNumberOfPlugins(*plugin, *count);
} catch (...) {
    return failedCall(__func__, false);
}

bool RemovePlugin(const ZRUniversalIdentity* plugin) try {
    return plugin != nullptr && ZRExtensiblePluginFactory().removePlugin(*plugin);
} catch (...) {
    return failedCall(__func__, false);
}

// `parameter` is required even for a plug-in without templates: its medium and handler are
// checked, and the template count is asked for through it.
bool CreateInstance(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance,
                    const ZRUniversalIdentity* parameter) try {
    return plugin != nullptr && instance != nullptr && parameter != nullptr &&
           ZRExtensiblePluginFactory().createInstance(*plugin, *instance, *parameter);
} catch (...) {
    return failedCall(__func__, false);
}

bool UpdateInstance(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance,
                    const ZRUniversalIdentity* newValues) try {
    return plugin != nullptr && instance != nullptr && newValues != nullptr &&
           ZRExtensiblePluginFactory().updateInstance(*plugin, *instance, *newValues);
} catch (...) {
    return failedCall(__func__, false);
}

bool RetrieveInstance(const ZRUniversalIdentity* plugin, ZRUniversalIdentity* instance, int32_t n) try {
    return plugin != nullptr && instance != nullptr &&
           ZRExtensiblePluginFactory().retrieveInstance(*plugin, *instance, n);
} catch (...) {
    return failedCall(__func__, false);
}

// `instance` cannot be null even though only a number is wanted, because its medium and handler
// are checked and the database object that counts is built from it.
bool GetNumberOfInstances(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance, int32_t* count) try {
    return plugin != nullptr && instance != nullptr && count != nullptr &&
           ZRExtensiblePluginFactory().getNumberOfInstances(*plugin, *instance, *count);
} catch (...) {
    return failedCall(__func__, false);
}

bool RemoveInstance(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance) try {
    return plugin != nullptr && instance != nullptr && ZRExtensiblePluginFactory().removeInstance(*plugin, *instance);
} catch (...) {
    return failedCall(__func__, false);
}

bool CreateParameter(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance,
                     const ZRUniversalIdentity* parameter) try {
    return plugin != nullptr && instance != nullptr && parameter != nullptr &&
           ZRExtensiblePluginFactory().createParameter(*plugin, *instance, *parameter);
} catch (...) {
    return failedCall(__func__, false);
}

bool UpdateInstanceParameter(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance,
                             const ZRUniversalIdentity* parameter, const ZRUniversalIdentity* newValues) try {
    return plugin != nullptr && instance != nullptr && parameter != nullptr && newValues != nullptr &&
           ZRExtensiblePluginFactory().updateInstanceParameter(*plugin, *instance, *parameter, *newValues);
} catch (...) {
    return failedCall(__func__, false);
}

bool RetrievePluginParameter(const ZRUniversalIdentity* plugin, ZRUniversalIdentity* parameter, int32_t n) try {
    return plugin != nullptr && parameter != nullptr &&
           ZRExtensiblePluginFactory().retrievePluginParameter(*plugin, *parameter, n);
} catch (...) {
    return failedCall(__func__, false);
}

// Unlike RetrievePluginParameter, this needs an instance that is stored; an unknown one gives
// false before any parameter is read.
bool RetrieveInstanceParameter(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance,
                               ZRUniversalIdentity* parameter, int32_t n) try {
    return plugin != nullptr && instance != nullptr && parameter != nullptr &&
           ZRExtensiblePluginFactory().retrieveInstanceParameter(*plugin, *instance, *parameter, n);
} catch (...) {
    return failedCall(__func__, false);
}

bool GetNumberOfParameters(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* parameter, int32_t* count) try {
    return plugin != nullptr && parameter != nullptr && count != nullptr &&
           ZRExtensiblePluginFactory().getNumberOfParameters(*plugin, *parameter, *count);
} catch (...) {
    return failedCall(__func__, false);
}

bool RemoveParameter(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* parameter) try {
    return plugin != nullptr && parameter != nullptr &&
           ZRExtensiblePluginFactory().removeParameter(*plugin, *parameter);
} catch (...) {
    return failedCall(__func__, false);
}

bool RetrievePluginByName(ZRUniversalIdentity* plugin, const char* name) try {
    // Tested on a line of its own because `name` is turned into a std::string for the search, and
    // building one from a null pointer is undefined.
    if (plugin == nullptr || name == nullptr) return false;
    ZRExtensiblePluginFactory factory;
    return found(findPluginByName(factory, *plugin, name), kNoPluginNamed, name);
} catch (...) {
    return failedCall(__func__, false);
}

bool RetrieveInstanceByName(const ZRUniversalIdentity* plugin, ZRUniversalIdentity* instance, const char* name) try {
    if (plugin == nullptr || instance == nullptr || name == nullptr) return false;
    ZRExtensiblePluginFactory factory;
    return found(findInstanceByName(factory, *plugin, *instance, name), kNoInstanceNamed, name);
} catch (...) {
    return failedCall(__func__, false);
}

bool RetrievePluginParameterByName(const ZRUniversalIdentity* plugin, ZRUniversalIdentity* parameter,
                                   const char* name) try {
    if (plugin == nullptr || parameter == nullptr || name == nullptr) return false;
    ZRExtensiblePluginFactory factory;
    return found(findPluginParameterByName(factory, *plugin, *parameter, name), kNoTemplateNamed, name);
} catch (...) {
    return failedCall(__func__, false);
}

bool RetrieveInstanceParameterByName(const ZRUniversalIdentity* plugin, const ZRUniversalIdentity* instance,
                                     ZRUniversalIdentity* parameter, const char* name) try {
    // Four pointers to test, since `instance` selects whose values are searched while `parameter`
    // receives the rows.
    if (plugin == nullptr || instance == nullptr || parameter == nullptr || name == nullptr) return false;
    ZRExtensiblePluginFactory factory;
    return found(findInstanceParameterByName(factory, *plugin, *instance, *parameter, name), kNoParameterNamed,
                 name);
} catch (...) {
    return failedCall(__func__, false);
}

}  // extern "C"
