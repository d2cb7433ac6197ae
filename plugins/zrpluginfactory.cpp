// The plug-in factory: checks each identity it is given, finds the stored plug-in (and instance) the
// request names, links the database objects through their parents and calls one operation.
#include "xrplugins/zrpluginfactory.h"

#include <optional>
#include <string>

#include "zrdbobjects.h"

using namespace zr::plugins;

namespace {

// An exact match, case included: "database" is refused.
bool mediumServed(const ZRUniversalIdentity& identity) {
    return identity.getStorageMedium() == "DATABASE";
}

bool handlerServed(const ZRUniversalIdentity& identity) {
    const std::string handler = identity.getStorageHandler();
    return handler == "ZRSesDBBase" || handler == "DbmsSession";
}

// The silent form for plug-in requests: a refusal gives false and logs nothing, where checkServed
// reports which part was refused.
bool served(const ZRUniversalIdentity& identity) {
    return mediumServed(identity) && handlerServed(identity);
}

// The medium first, then the handler; the message of the first that is not served.
bool checkServed(const ZRUniversalIdentity& identity, Index mediumMessage, Index handlerMessage) {
    if (!mediumServed(identity)) {
        logMessage(mediumMessage);
        return false;
    }
    if (!handlerServed(identity)) {
        logMessage(handlerMessage);
        return false;
    }
    return true;
}

// The instance is checked before its plug-in, so when both are refused only the instance's message
// is logged. The separate indexes tell a reader of the log which identity was at fault.
bool instanceRequestServed(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance) {
    return checkServed(instance, kInstanceMediumNotServed, kInstanceNotServed) &&
           checkServed(plugin, kInstancePluginMediumNotServed, kInstancePluginNotServed);
}

// The same order as for instances: the parameter first, then the plug-in, stopping at the first
// refusal.
bool parameterRequestServed(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& parameter) {
    return checkServed(parameter, kParameterMediumNotServed, kParameterNotServed) &&
           checkServed(plugin, kParameterPluginMediumNotServed, kParameterPluginNotServed);
}

// Whether a stored plug-in has the type id of `plugin`, read one by one as stored; message 17 when none
// has.
bool pluginStored(ZRDBPlugin& plugin) {
    // A second object does the reading, because retrieve replaces its values; `plugin` keeps the
    // type id being looked for and the values the caller will go on to use.
    ZRDBPlugin stored(plugin);
    const int32_t count = plugin.getNumberOf();
    for (int32_t i = 1; i <= count; ++i) {
        stored.retrieve(i);
        if (stored.getL_Filler4() == plugin.getL_Filler4()) return true;
    }
    logMessage(kNoPluginType, std::to_string(stored.getL_Filler4()));
    return false;
}

// Whether the plug-in has an instance with the id of `instance`; `missing` when it has none, with the
// last id read as its text when `withId`.
bool instanceStored(ZRDBInstance& instance, ZRDBPlugin& plugin, Index missing, bool withId) {
    // Reads into its own object for the same reason as pluginStored. The parent link is set on
    // this one only, so `instance` comes back with its link as it was.
    ZRDBInstance stored(instance);
    stored.setParent(&plugin);
    const int32_t count = stored.getNumberOf();
    for (int32_t k = 1; k <= count; ++k) {
        stored.retrieve(k);
        if (stored.getL_Filler4() == instance.getL_Filler4()) return true;
    }
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // stays valid throughout the logMessage call. Storing that pointer in a variable first would
    // leave it dangling.
    logMessage(missing, withId ? std::to_string(stored.getL_Filler4()).c_str() : nullptr);
    return false;
}

// Runs `body` with the plug-in object once the stored plug-in is found. A read (`readOf` the identity
// of the instance or parameter it reads) finds it and reads in one commit; a change runs in its own
// transaction already.
template <class Body>
bool withStoredPlugin(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity* readOf, Body body) {
    // Optional because a change opens no read scope here. Declared before the plug-in object, so
    // it is destroyed after it and spans both the look-up and `body`.
    std::optional<ReadScope> scope;
    if (readOf != nullptr && !scope.emplace(plugin, readOf).ok()) return false;
    ZRDBPlugin pluginObject(plugin);
    if (!pluginStored(pluginObject)) return false;
    return body(pluginObject);
}

// An instance request: its identities checked, the plug-in found, the instance object linked to it.
template <class Body>
bool withInstance(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance, bool read,
                  Body body) {
    // Checked before anything touches the database, so a refused request opens no scope and reads
    // no plug-in.
    if (!instanceRequestServed(plugin, instance)) return false;
    return withStoredPlugin(plugin, read ? &instance : nullptr, [&](ZRDBPlugin& pluginObject) {
        // Lives only for the length of `body`, like the plug-in object it points to. A body must
        // copy out what it wants to keep, as retrieveInstance does with the identity.
        ZRDBInstance instanceObject(instance);
        instanceObject.setParent(&pluginObject);
        return body(instanceObject);
    });
}

// A parameter request: its identities checked, the plug-in found, the parameter object linked to it.
template <class Body>
bool withParameter(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& parameter, bool read,
                   Body body) {
    if (!parameterRequestServed(plugin, parameter)) return false;
    // Passes the plug-in object on as well as the parameter, because an instance is attached to
    // the parameter through the plug-in: the body can hang one behind it.
    return withStoredPlugin(plugin, read ? &parameter : nullptr, [&](ZRDBPlugin& pluginObject) {
        ZRDBParameter parameterObject(parameter);
        parameterObject.setParent(&pluginObject);
        return body(pluginObject, parameterObject);
    });
}

// A parameter request on the value rows of one stored instance of the plug-in.
template <class Body>
bool withInstanceParameter(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                           const ZRUniversalIdentity& parameter, Index missing, bool withId, bool read,
                           Body body) {
    return withParameter(plugin, parameter, read,
                         [&](ZRDBPlugin& pluginObject, ZRDBParameter& parameterObject) {
                             // The instance is looked up before it is linked, so an unknown id
                             // ends the request with `missing` logged and no parameter touched.
                             ZRDBInstance instanceObject(instance);
                             if (!instanceStored(instanceObject, pluginObject, missing, withId)) return false;
                             // Completes the chain parameter, plug-in, instance. This link is what
                             // sets a value request apart from a template request, where the
                             // plug-in object has no parent.
                             pluginObject.setParent(&instanceObject);
                             return body(parameterObject);
                         });
}

}  // namespace

ZRPluginFactory::~ZRPluginFactory() = default;

ZRExtensiblePluginFactory::ZRExtensiblePluginFactory() = default;
// Copying builds a fresh base and takes nothing from the source; assignment likewise leaves the
// target as it is.
ZRExtensiblePluginFactory::ZRExtensiblePluginFactory(const ZRExtensiblePluginFactory&) : ZRPluginFactory() {}
ZRExtensiblePluginFactory& ZRExtensiblePluginFactory::operator=(const ZRExtensiblePluginFactory&) {
    return *this;
}
ZRExtensiblePluginFactory::~ZRExtensiblePluginFactory() = default;

// ---- plug-ins ----

bool ZRExtensiblePluginFactory::createPlugin(const ZRUniversalIdentity& plugin) {
    // No pluginStored look-up, unlike the instance and parameter requests: here the plug-in is
    // itself the row being made.
    return inChange(plugin, [&]() -> bool {
    if (!served(plugin)) return false;
    return ZRDBPlugin(plugin).create();
    });
}

bool ZRExtensiblePluginFactory::updatePlugin(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& newValues) {
    return inChange(plugin, [&]() -> bool {
    if (!served(plugin)) return false;
    ZRDBPlugin object(plugin);
    return object.update(ZRDBPlugin(newValues));
    });
}

bool ZRExtensiblePluginFactory::retrievePlugin(ZRUniversalIdentity& plugin, int32_t n) {
    if (!served(plugin)) return false;
    const ReadScope scope(plugin);
    if (!scope.ok()) return false;
    ZRDBPlugin object(plugin);
    const bool result = object.retrieve(n);
    // Written back whether or not the read succeeded, so after false the caller's identity may no
    // longer hold what was passed in.
    plugin = object.getIdentity();
    return result;
}

bool ZRExtensiblePluginFactory::getNumberOfPlugins(const ZRUniversalIdentity& plugin, int32_t& count) {
    if (!served(plugin)) return false;
    count = ZRDBPlugin(plugin).getNumberOf();
    return true;
}

bool ZRExtensiblePluginFactory::removePlugin(const ZRUniversalIdentity& plugin) {
    return inChange(plugin, [&]() -> bool {
    if (!served(plugin)) return false;
    return ZRDBPlugin(plugin).remove();
    });
}

// ---- instances ----

bool ZRExtensiblePluginFactory::createInstance(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                                               const ZRUniversalIdentity& parameter) {
    // Writes the instance row, then one value row per template of the plug-in. With two templates
    // that makes three create calls: the instance and two parameters. A false from any step is the
    // result of the whole change. The order matters: the plug-in must be found before the instance
    // is linked to it, and the instance created before rows are written under it.
    return inChange(plugin, [&]() -> bool {
    // Each identity gets one message for both medium and handler, so unlike in withInstance the
    // log does not tell which of the two was refused.
    if (!checkServed(instance, kInstanceNotServed, kInstanceNotServed) ||
        !checkServed(plugin, kInstancePluginNotServed, kInstancePluginNotServed) ||
        !checkServed(parameter, kValueParameterNotServed, kValueParameterNotServed))
        return false;
    ZRDBPlugin pluginObject(plugin);
    if (!pluginStored(pluginObject)) return false;
    ZRDBInstance instanceObject(instance);
    instanceObject.setParent(&pluginObject);
    if (!instanceObject.create()) return false;

    int32_t count = 0;
    if (!getNumberOfParameters(plugin, parameter, count)) return false;
    // A failed count is no plug-in without templates.
    if (count < 0) return false;
    // A plug-in without templates is complete with the instance row alone.
    if (count == 0) return true;
    ZRUniversalIdentity work(parameter);
    ZRDBParameter parameterObject(parameter);
    // From here the links form a loop, since the instance already points to the plug-in and the
    // plug-in now points back. Code that follows parents must take a fixed number of steps, not
    // walk until null.
    pluginObject.setParent(&instanceObject);
    parameterObject.setParent(&pluginObject);
    for (int32_t j = 1; j <= count; ++j) {
        // `work` is both request and result: what round 1 reads is the request of round 2. Its
        // medium and handler are checked again each time, so the identity read must still carry
        // served ones.
        if (!retrievePluginParameter(plugin, work, j)) return false;
        // Replaces the values only; the parent link stays, so the template just read is written as
        // a value under the new instance.
        parameterObject.getIdentity() = work;
        if (!parameterObject.create()) return false;
    }
    return true;
    });
}

bool ZRExtensiblePluginFactory::updateInstance(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                                               const ZRUniversalIdentity& newValues) {
    return inChange(plugin, [&]() -> bool {
        // No read scope is asked for, as this runs inside the change.
        return withInstance(plugin, instance, false,
                            [&](ZRDBInstance& object) { return object.update(ZRDBInstance(newValues)); });
    });
}

bool ZRExtensiblePluginFactory::retrieveInstance(const ZRUniversalIdentity& plugin, ZRUniversalIdentity& instance,
                                                 int32_t n) {
    return withInstance(plugin, instance, true, [&](ZRDBInstance& object) {
        const bool result = object.retrieve(n);
        // Copied out before the object goes, and also when the read failed.
        instance = object.getIdentity();
        return result;
    });
}

bool ZRExtensiblePluginFactory::getNumberOfInstances(const ZRUniversalIdentity& plugin,
                                                     const ZRUniversalIdentity& instance, int32_t& count) {
    return withInstance(plugin, instance, true, [&](ZRDBInstance& object) {
        count = object.getNumberOf();
        return true;
    });
}

bool ZRExtensiblePluginFactory::removeInstance(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance) {
    return inChange(plugin, [&]() -> bool {
        return withInstance(plugin, instance, false, [](ZRDBInstance& object) { return object.remove(); });
    });
}

// ---- parameters ----

bool ZRExtensiblePluginFactory::createParameter(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                                                const ZRUniversalIdentity& parameter) {
    // Writes the template row first, then one value row for each instance of the plug-in, which
    // keeps existing instances in step with the templates. With three instances that makes four
    // create calls. An instance that cannot be read or written stops the loop with false.
    return inChange(plugin, [&]() -> bool {
        return withParameter(plugin, parameter, false,
                             [&](ZRDBPlugin& pluginObject, ZRDBParameter& parameterObject) {
                                 // The plug-in object has no parent yet, so this is the template
                                 // row. The same call inside the loop writes a value row, because
                                 // by then an instance is linked; moving it after the loop would
                                 // change what it writes.
                                 if (!parameterObject.create()) return false;
                                 // Instances that cannot be reached fail the change, template row and all.
                                 if (!checkServed(instance, kInstancesNotServed, kInstancesNotServed))
                                     return false;

                                 ZRDBInstance instanceObject(instance);
                                 instanceObject.setParent(&pluginObject);
                                 const int32_t count = instanceObject.getNumberOf();
                                 // A failed count is no plug-in without instances.
                                 if (count < 0) return false;
                                 // A copy, because `instance` is const and retrieveInstance
                                 // overwrites what it is given. Each round starts from the
                                 // identity the last one read, while position k selects the next
                                 // instance.
                                 ZRUniversalIdentity work(instance);
                                 for (int32_t k = 1; k <= count; ++k) {
                                     if (!retrieveInstance(plugin, work, k)) return false;
                                     instanceObject.getIdentity() = work;
                                     pluginObject.setParent(&instanceObject);
                                     parameterObject.setParent(&pluginObject);
                                     if (!parameterObject.create()) return false;
                                 }
                                 return true;
                             });
    });
}

bool ZRExtensiblePluginFactory::updateInstanceParameter(const ZRUniversalIdentity& plugin,
                                                        const ZRUniversalIdentity& instance,
                                                        const ZRUniversalIdentity& parameter,
                                                        const ZRUniversalIdentity& newValues) {
    return inChange(plugin, [&]() -> bool {
        // An unknown instance is logged as kBadInstanceId with the last id read as text;
        // retrieveInstanceParameter uses another message and gives no id.
        return withInstanceParameter(
            plugin, instance, parameter, kBadInstanceId, true, false,
            [&](ZRDBParameter& object) { return object.update(ZRDBParameter(newValues)); });
    });
}

bool ZRExtensiblePluginFactory::retrievePluginParameter(const ZRUniversalIdentity& plugin,
                                                        ZRUniversalIdentity& parameter, int32_t n) {
    return withParameter(plugin, parameter, true, [&](ZRDBPlugin&, ZRDBParameter& object) {
        const int32_t count = object.getNumberOf();
        // Positions run from 1 to the count: with three templates, 1 and 3 pass, while 0 and 4 are
        // logged and refused with `parameter` left unchanged. A failed, negative count refuses all
        // positions.
        if (n < 1 || n > count) {
            logMessage(kParameterPositionOutOfRange, std::to_string(n));
            return false;
        }
        const bool result = object.retrieve(n);
        parameter = object.getIdentity();
        return result;
    });
}

bool ZRExtensiblePluginFactory::retrieveInstanceParameter(const ZRUniversalIdentity& plugin,
                                                          const ZRUniversalIdentity& instance,
                                                          ZRUniversalIdentity& parameter, int32_t n) {
    // `n` goes straight to the object's retrieve; the range test of the template read is not
    // repeated here.
    return withInstanceParameter(plugin, instance, parameter, kNoInstanceName, false, true,
                                 [&](ZRDBParameter& object) {
                                     const bool result = object.retrieve(n);
                                     parameter = object.getIdentity();
                                     return result;
                                 });
}

bool ZRExtensiblePluginFactory::getNumberOfParameters(const ZRUniversalIdentity& plugin,
                                                      const ZRUniversalIdentity& parameter, int32_t& count) {
    return withParameter(plugin, parameter, true, [&](ZRDBPlugin&, ZRDBParameter& object) {
        // True means only that the request was served and the plug-in found. A failure of the
        // count itself arrives as a negative number, which is why createInstance tests for it
        // separately.
        count = object.getNumberOf();
        return true;
    });
}

bool ZRExtensiblePluginFactory::removeParameter(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& parameter) {
    // No instance is named, so the plug-in object carries no instance link, just as in a template
    // read.
    return inChange(plugin, [&]() -> bool {
        return withParameter(plugin, parameter, false,
                             [](ZRDBPlugin&, ZRDBParameter& object) { return object.remove(); });
    });
}
