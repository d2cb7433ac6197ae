// The plug-in manager over plain structures: entry checks of the caller's structures, identities made
// from them, the factory call, and the copy back into the structure on success.
#include "xrplugins/zrmgrstruct.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include "zrcommon/zrctyparray.h"
#include "zrdbobjects.h"
#include "zrlookupbyname.h"

using namespace zr::plugins;

// A marker of 0 would let a zero-filled structure pass as initialized.
static_assert(ZRMGR_MARKER != 0 && ZRMGR_MARKER != ZR_RECORD_GUARD);
// Callers fill these structures directly, so the layout is part of the interface, and a moved or
// resized member stops the build here. With 8-byte pointers the marker is at 468 and the size is
// 472: the marker is the last four bytes, with no padding after it.
static_assert(offsetof(ZRMgrPluginStruct, marker) == sizeof(void*) + 460 && sizeof(ZRMgrPluginStruct) == sizeof(void*) + 464);
static_assert(offsetof(ZRMgrInstanceStruct, marker) == 128 && sizeof(ZRMgrInstanceStruct) == 132);
static_assert(offsetof(ZRMgrParameterStruct, marker) == 200 && sizeof(ZRMgrParameterStruct) == 204);

namespace {

// Packed members are only ever read or written by value; the texts are byte arrays (alignment 1).
template <size_t N>
bool ends(const char (&field)[N]) {
    // The terminator must lie inside the field: in a field of 8 bytes, seven characters and a '\0'
    // pass, eight characters do not.
    return std::memchr(field, '\0', N) != nullptr;
}

template <size_t N>
std::string text(const char (&field)[N]) {
    // The length is capped at N, so the read stays inside the field even when it has no
    // terminator.
    return std::string(field, strnlen(field, N));
}

template <size_t N>
bool fits(const std::string& value, const char (&)[N], const char* fieldName) {
    // Strictly less than N, to leave a byte for the terminator: a field of 8 takes at most 7
    // characters. The array parameter serves only to supply N.
    if (value.size() < N) return true;
    logMessage(kValueTooLong, fieldName);
    return false;
}

template <size_t N>
void put(char (&field)[N], const std::string& value) {
    // Only for values that passed fits(), since the copy itself has no bound. Clearing the whole
    // field first supplies the terminator and removes the tail of a longer old text: "xy" over
    // "abcdef" leaves no "cdef" behind.
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), value.size());
}

// The marker is compared first, so the texts of a structure that was never initialized are not
// searched. The session provider is not judged here; Call checks it beforehand.
bool wellFormed(const ZRMgrPluginStruct& p) {
    return p.marker == ZRMGR_MARKER && ends(p.name) && ends(p.library) && ends(p.factory) && ends(p.description);
}

bool wellFormed(const ZRMgrInstanceStruct& i) {
    return i.marker == ZRMGR_MARKER && ends(i.name);
}

bool wellFormed(const ZRMgrParameterStruct& r) {
    return r.marker == ZRMGR_MARKER && ends(r.name) && ends(r.value);
}

template <class Struct>
bool allWellFormed(std::initializer_list<const Struct*> structs, Index message) {
    // Stops at the first bad structure, so one list logs at most one message. An empty list
    // passes, which is how calls without instances or parameters get through. The pointers must
    // not be null; the entry functions test that before they build a Call.
    for (const Struct* s : structs) {
        if (!wellFormed(*s)) {
            logMessage(message);
            return false;
        }
    }
    return true;
}

// The structures of one call, checked in order: the first plug-in structure's provider and its
// session, the plug-in structures (`pluginMessage` when one is bad), the instance structures, the
// parameter structures. Only the first plug-in structure is asked for the session.
class Call {
  public:
    // Each early return leaves m_admitted false, so the caller has one thing to test. The
    // constructor logs the reason itself, and the entry functions then just return false.
    Call(const ZRMgrPluginStruct& p, std::initializer_list<const ZRMgrInstanceStruct*> instances = {},
         std::initializer_list<const ZRMgrParameterStruct*> parameters = {},
         const ZRMgrPluginStruct* newPlugin = nullptr)
        : m_plugin(p) {
        // Copied out by value because the structure is packed, and no reference to the member may
        // be taken.
        const ZRMgrSessionProvider provider = p.sessionProvider;
        if (provider == nullptr) {
            logMessage(kNoSessionProvider);
            return;
        }
        // Resolved through the registry of live handles: a stray address is never followed.
        m_session = reinterpret_cast<intptr_t>(pluginResolveSession("DbmsSession", reinterpret_cast<intptr_t>(provider)));
        if (m_session == 0) {
            logMessage(kProviderWithoutSession);
            return;
        }
        m_admitted = newPlugin == nullptr ? allWellFormed({&p}, kBadPluginStruct)
                                          : allWellFormed({&p, newPlugin}, kNoSessionProvider);
        // The && keeps later lists from being checked once one has failed, so only the first fault
        // found is logged.
        m_admitted = m_admitted && allWellFormed(instances, kBadInstanceStruct) &&
                     allWellFormed(parameters, kBadParameterStruct);
    }

    // Ask this before building any identity: without admission the session may be 0 and the texts
    // unchecked.
    bool admitted() const { return m_admitted; }

    ZRUniversalIdentity plugin() const { return plugin(m_plugin); }
    // Also serves the structure with new values, which gets the session of the first plug-in
    // structure; its own provider is not used. The arguments fill Str_Filler1 to 4 and then
    // L_Filler1 to 4, and copyBack() reads them in that same order.
    ZRUniversalIdentity plugin(const ZRMgrPluginStruct& p) const {
        return ZRUniversalIdentity("DATABASE", "ZRSesDBBase", m_session, text(p.name), text(p.library),
                                   text(p.factory), text(p.description), p.version, p.appGroup, p.appSubgroup,
                                   p.typeId);
    }
    // An instance carries its plug-in's library, factory, description, version, group and subgroup.
    ZRUniversalIdentity instance(const ZRMgrInstanceStruct& i) const {
        // The last number is the instance id, in the place where a plug-in identity has its type
        // id, so the type id itself is not carried.
        const ZRMgrPluginStruct& p = m_plugin;
        return ZRUniversalIdentity("DATABASE", "ZRSesDBBase", m_session, text(i.name), text(p.library),
                                   text(p.factory), text(p.description), p.version, p.appGroup, p.appSubgroup,
                                   i.instanceId);
    }
    // The same places mean something else for a parameter: the second text is the value, and the
    // first three numbers are position, length and type. The unused places are empty or 0.
    ZRUniversalIdentity parameter(const ZRMgrParameterStruct& r) const {
        return ZRUniversalIdentity("DATABASE", "ZRSesDBBase", m_session, text(r.name), text(r.value), "", "",
                                   r.seqNum, r.length, r.type, 0);
    }

    // One factory for each Call, so it lasts no longer than the C function that made it.
    ZRExtensiblePluginFactory factory;

  private:
    // A reference to the caller's structure, not a copy: once copyBack() has written to it,
    // plugin() would build an identity from the new values.
    const ZRMgrPluginStruct& m_plugin;
    intptr_t m_session = 0;
    bool m_admitted = false;
};

// The copies back: every text is checked against its field before anything is written, so a stored
// text too long for its field leaves the structure as it was.
bool copyBack(const ZRUniversalIdentity& from, ZRMgrPluginStruct& p) {
    const std::string name = from.getStr_Filler1(), library = from.getStr_Filler2(),
                      factory = from.getStr_Filler3(), description = from.getStr_Filler4();
    // The && stops at the first text that is too long, and its field name is the one logged.
    if (!fits(name, p.name, "name") || !fits(library, p.library, "library") ||
        !fits(factory, p.factory, "factory") || !fits(description, p.description, "description"))
        return false;
    put(p.name, name);
    put(p.library, library);
    put(p.factory, factory);
    put(p.description, description);
    // Numbers cannot fail to fit, so they need no check. Provider and marker are not written,
    // which leaves the structure ready for the next call.
    p.version = from.getL_Filler1();
    p.appGroup = from.getL_Filler2();
    p.appSubgroup = from.getL_Filler3();
    p.typeId = from.getL_Filler4();
    return true;
}

// Only name and id are the instance's own. The library, factory and other plug-in values that the
// identity also carries are dropped here.
bool copyBack(const ZRUniversalIdentity& from, ZRMgrInstanceStruct& i) {
    const std::string name = from.getStr_Filler1();
    if (!fits(name, i.name, "name")) return false;
    put(i.name, name);
    i.instanceId = from.getL_Filler4();
    return true;
}

bool copyBack(const ZRUniversalIdentity& from, ZRMgrParameterStruct& r) {
    const std::string name = from.getStr_Filler1(), value = from.getStr_Filler2();
    if (!fits(name, r.name, "name") || !fits(value, r.value, "value")) return false;
    put(r.name, name);
    put(r.value, value);
    // Position, length and type come from the first three numbers, matching the order in
    // Call::parameter().
    r.seqNum = from.getL_Filler1();
    r.length = from.getL_Filler2();
    r.type = from.getL_Filler3();
    return true;
}

// A count over the plug-in identity, which also stands for the instance or parameter identity; the
// caller's number changes only when the count succeeds, a negative count included.
template <class Count>
bool countOf(ZRMgrPluginStruct* p, int32_t* count, Count operation) {
    if (p == nullptr || count == nullptr) return false;
    Call call(*p);
    if (!call.admitted()) return false;
    const ZRUniversalIdentity plugin = call.plugin();
    // The factory writes to this local, so a failed count never reaches the caller's variable.
    int32_t counted = 0;
    // std::invoke accepts both forms the callers pass: a member function pointer is called on
    // call.factory, a lambda receives it as its first argument.
    if (!std::invoke(operation, call.factory, plugin, plugin, counted)) return false;
    *count = counted;
    return true;
}

// A look-up by name's end: the record found copied back, or `notFound` with the searched structure's
// own name field.
template <class Struct>
bool foundInto(Lookup result, const ZRUniversalIdentity& record, Struct& target, Index notFound) {
    // Lookup::Failed adds no message here, because the factory has already logged the cause.
    if (result == Lookup::NotFound) logMessage(notFound, text(target.name));
    // A record that was found still gives false when one of its texts does not fit the structure.
    return result == Lookup::Found && copyBack(record, target);
}

}  // namespace

extern "C" {

// Clears member by member and leaves sessionProvider alone, so a provider set beforehand survives.
// One must be set before the structure is used, as Call refuses a null one.
ZRMgrPluginStruct* ZRMgr_InitializePluginStruct(ZRMgrPluginStruct* s) {
    if (s == nullptr) return nullptr;
    std::memset(s->name, 0, sizeof s->name);
    std::memset(s->library, 0, sizeof s->library);
    std::memset(s->factory, 0, sizeof s->factory);
    std::memset(s->description, 0, sizeof s->description);
    s->version = 0;
    s->appGroup = kControlGroup;
    s->appSubgroup = kControlSubgroup;
    s->typeId = 0;
    // Without the marker, wellFormed() rejects the structure however well its fields are filled.
    s->marker = ZRMGR_MARKER;
    return s;
}

// Sets every member, so it can also be used to reset a structure between calls.
ZRMgrInstanceStruct* ZRMgr_InitializeInstanceStruct(ZRMgrInstanceStruct* s) {
    if (s == nullptr) return nullptr;
    std::memset(s->name, 0, sizeof s->name);
    s->instanceId = 0;
    s->marker = ZRMGR_MARKER;
    return s;
}

ZRMgrParameterStruct* ZRMgr_InitializeParameterStruct(ZRMgrParameterStruct* s) {
    if (s == nullptr) return nullptr;
    std::memset(s->name, 0, sizeof s->name);
    std::memset(s->value, 0, sizeof s->value);
    // Position 0 is only a start value: ZRDBParameter::create() refuses a template below position
    // 1, so the caller sets seqNum before creating one.
    s->seqNum = 0;
    s->length = 0;
    s->type = 0;
    s->marker = ZRMGR_MARKER;
    return s;
}

// Nothing is copied back, so typeId in the structure stays as it was; the new id can be read with
// one of the retrieve calls.
bool ZRMgr_CreatePlugin(ZRMgrPluginStruct* p) try {
    if (p == nullptr) return false;
    Call call(*p);
    return call.admitted() && call.factory.createPlugin(call.plugin());
} catch (...) {
    // Building the identities allocates strings and can throw. The try around the whole body turns
    // an exception into a false result, since none may pass into a C caller.
    return failedCall(__func__, false);
}

// The first structure says which plug-in is meant and supplies the session; the second holds the
// new values. Both need a valid marker and terminated texts.
bool ZRMgr_UpdatePlugin(ZRMgrPluginStruct* p, ZRMgrPluginStruct* newValues) try {
    if (p == nullptr || newValues == nullptr) return false;
    Call call(*p, {}, {}, newValues);
    return call.admitted() && call.factory.updatePlugin(call.plugin(), call.plugin(*newValues));
} catch (...) {
    return failedCall(__func__, false);
}

bool ZRMgr_RetrievePlugin(ZRMgrPluginStruct* p, int32_t n) try {
    if (p == nullptr) return false;
    Call call(*p);
    if (!call.admitted()) return false;
    // Not const, unlike in the create and remove calls: the factory writes the record into it, and
    // only a successful read is copied to the caller.
    ZRUniversalIdentity plugin = call.plugin();
    return call.factory.retrievePlugin(plugin, n) && copyBack(plugin, *p);
} catch (...) {
    return failedCall(__func__, false);
}

// The match is on more than the name: group and subgroup in the structure must fit too, so a
// plug-in of that name in another group is reported as not found.
bool ZRMgr_RetrievePluginByName(ZRMgrPluginStruct* p, const char* name) try {
    if (p == nullptr || name == nullptr) return false;
    Call call(*p);
    if (!call.admitted()) return false;
    ZRUniversalIdentity plugin = call.plugin();
    // The record is passed by reference, so foundInto() sees what the look-up wrote into it, in
    // whichever order the arguments are evaluated.
    return foundInto(findPluginByName(call.factory, plugin, name), plugin, *p, kNoPluginNamed);
} catch (...) {
    return failedCall(__func__, false);
}

bool ZRMgr_GetNumberOfPlugins(ZRMgrPluginStruct* p, int32_t* count) try {
    // A lambda is needed because getNumberOfPlugins() takes one identity while countOf() supplies
    // two; the second is ignored.
    return countOf(p, count, [](ZRPluginFactory& factory, const ZRUniversalIdentity& plugin, const ZRUniversalIdentity&,
                                int32_t& counted) { return factory.getNumberOfPlugins(plugin, counted); });
} catch (...) {
    return failedCall(__func__, false);
}

bool ZRMgr_RemovePlugin(ZRMgrPluginStruct* p) try {
    if (p == nullptr) return false;
    Call call(*p);
    return call.admitted() && call.factory.removePlugin(call.plugin());
} catch (...) {
    return failedCall(__func__, false);
}

bool ZRMgr_CreateInstance(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i) try {
    if (p == nullptr || i == nullptr) return false;
    Call call(*p, {i});
    if (!call.admitted()) return false;
    // Built once and passed for both the second and the third argument of createInstance().
    const ZRUniversalIdentity instance = call.instance(*i);
    return call.factory.createInstance(call.plugin(), instance, instance);
} catch (...) {
    return failedCall(__func__, false);
}

// Both instance structures are checked, the existing one first. Both identities take library,
// factory, version and groups from p, so the two can differ only in name and instance id.
bool ZRMgr_UpdateInstance(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i, ZRMgrInstanceStruct* newValues) try {
    if (p == nullptr || i == nullptr || newValues == nullptr) return false;
    Call call(*p, {i, newValues});
    return call.admitted() &&
           call.factory.updateInstance(call.plugin(), call.instance(*i), call.instance(*newValues));
} catch (...) {
    return failedCall(__func__, false);
}

// Only the instance structure is written; the plug-in structure serves as input.
bool ZRMgr_RetrieveInstance(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i, int32_t n) try {
    if (p == nullptr || i == nullptr) return false;
    Call call(*p, {i});
    if (!call.admitted()) return false;
    ZRUniversalIdentity instance = call.instance(*i);
    return call.factory.retrieveInstance(call.plugin(), instance, n) && copyBack(instance, *i);
} catch (...) {
    return failedCall(__func__, false);
}

bool ZRMgr_RetrieveInstanceByName(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i, const char* name) try {
    if (p == nullptr || i == nullptr || name == nullptr) return false;
    Call call(*p, {i});
    if (!call.admitted()) return false;
    ZRUniversalIdentity instance = call.instance(*i);
    // When nothing matches, the message shows the name field of the caller's structure, not the
    // name that was searched for.
    return foundInto(findInstanceByName(call.factory, call.plugin(), instance, name), instance, *i,
                     kNoInstanceFieldNamed);
} catch (...) {
    return failedCall(__func__, false);
}

bool ZRMgr_GetNumberOfInstances(ZRMgrPluginStruct* p, int32_t* count) try {
    // This function takes the two identities that countOf() passes, so its pointer fits without a
    // lambda.
    return countOf(p, count, &ZRPluginFactory::getNumberOfInstances);
} catch (...) {
    return failedCall(__func__, false);
}

bool ZRMgr_RemoveInstance(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i) try {
    if (p == nullptr || i == nullptr) return false;
    Call call(*p, {i});
    return call.admitted() && call.factory.removeInstance(call.plugin(), call.instance(*i));
} catch (...) {
    return failedCall(__func__, false);
}

bool ZRMgr_CreateParameter(ZRMgrPluginStruct* p, ZRMgrParameterStruct* r) try {
    if (p == nullptr || r == nullptr) return false;
    Call call(*p, {}, {r});
    if (!call.admitted()) return false;
    // A template belongs to no instance, so the plug-in identity fills both leading arguments, as
    // it does in countOf().
    const ZRUniversalIdentity plugin = call.plugin();
    return call.factory.createParameter(plugin, plugin, call.parameter(*r));
} catch (...) {
    return failedCall(__func__, false);
}

// The structure r says which parameter is meant and newValues what it is to hold. For the row
// itself, ZRDBParameter::update() takes only value, length and type from the new values.
bool ZRMgr_UpdateInstanceParameter(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i, ZRMgrParameterStruct* r,
                                   ZRMgrParameterStruct* newValues) try {
    if (p == nullptr || i == nullptr || r == nullptr || newValues == nullptr) return false;
    Call call(*p, {i}, {r, newValues});
    return call.admitted() && call.factory.updateInstanceParameter(call.plugin(), call.instance(*i),
                                                                   call.parameter(*r), call.parameter(*newValues));
} catch (...) {
    return failedCall(__func__, false);
}

bool ZRMgr_RetrievePluginParameter(ZRMgrPluginStruct* p, ZRMgrParameterStruct* r, int32_t n) try {
    if (p == nullptr || r == nullptr) return false;
    Call call(*p, {}, {r});
    if (!call.admitted()) return false;
    ZRUniversalIdentity parameter = call.parameter(*r);
    // On any failure, including a stored value too long for the structure, the caller's structure
    // keeps its old contents.
    return call.factory.retrievePluginParameter(call.plugin(), parameter, n) && copyBack(parameter, *r);
} catch (...) {
    return failedCall(__func__, false);
}

// Searches the plug-in's templates, so what comes back is the default value, not that of an
// instance.
bool ZRMgr_RetrievePluginParameterByName(ZRMgrPluginStruct* p, ZRMgrParameterStruct* r, const char* name) try {
    if (p == nullptr || r == nullptr || name == nullptr) return false;
    Call call(*p, {}, {r});
    if (!call.admitted()) return false;
    ZRUniversalIdentity parameter = call.parameter(*r);
    return foundInto(findPluginParameterByName(call.factory, call.plugin(), parameter, name), parameter, *r,
                     kNoParameterNamed);
} catch (...) {
    return failedCall(__func__, false);
}

// Unlike the plug-in variant, this needs the instance structure as well, and the value returned is
// that instance's own.
bool ZRMgr_RetrieveInstanceParameter(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i, ZRMgrParameterStruct* r,
                                     int32_t n) try {
    if (p == nullptr || i == nullptr || r == nullptr) return false;
    Call call(*p, {i}, {r});
    if (!call.admitted()) return false;
    ZRUniversalIdentity parameter = call.parameter(*r);
    return call.factory.retrieveInstanceParameter(call.plugin(), call.instance(*i), parameter, n) &&
           copyBack(parameter, *r);
} catch (...) {
    return failedCall(__func__, false);
}

bool ZRMgr_RetrieveInstanceParameterByName(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i, ZRMgrParameterStruct* r,
                                           const char* name) try {
    if (p == nullptr || i == nullptr || r == nullptr || name == nullptr) return false;
    Call call(*p, {i}, {r});
    if (!call.admitted()) return false;
    ZRUniversalIdentity parameter = call.parameter(*r);
    // The instance identity is a temporary that lives until the whole statement ends, so it is
    // still valid throughout the look-up.
    return foundInto(findInstanceParameterByName(call.factory, call.plugin(), call.instance(*i), parameter, name),
                     parameter, *r, kNoParameterNamed);
} catch (...) {
    return failedCall(__func__, false);
}

bool ZRMgr_GetNumberOfParameters(ZRMgrPluginStruct* p, int32_t* count) try {
    return countOf(p, count, &ZRPluginFactory::getNumberOfParameters);
} catch (...) {
    return failedCall(__func__, false);
}

// Takes no instance, because ZRDBParameter::remove() deletes a template together with the value
// rows of all instances.
bool ZRMgr_RemoveParameter(ZRMgrPluginStruct* p, ZRMgrParameterStruct* r) try {
    if (p == nullptr || r == nullptr) return false;
    Call call(*p, {}, {r});
    return call.admitted() && call.factory.removeParameter(call.plugin(), call.parameter(*r));
} catch (...) {
    return failedCall(__func__, false);
}

}  // extern "C"
