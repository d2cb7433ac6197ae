/*
 * Holds the identity and parent link that plug-in, instance and parameter objects share, and
 * leaves the store operations to derived classes. Assignment in both templates goes through the
 * common base, so the rule for parent links is kept in one place.
 */
#include "zrpluginobject.h"

ZRPluginObject::ZRPluginObject(const ZRUniversalIdentity& given) {
    identity = given;
}

ZRPluginObject& ZRPluginObject::operator=(const ZRPluginObject& other) {
    if (this == &other) return *this;
    identity = other.identity;
    if (other.parent != nullptr) parent = other.parent;
    return *this;
}

ZRPluginObject::~ZRPluginObject() = default;

// Null unlinks the object; assignment cannot, as it skips a null parent.
ZRPluginObject* ZRPluginObject::setParent(ZRPluginObject* link) {
    parent = link;
    return link;
}

// The virtual base is built by the most derived class; these assign the identity again whatever it
// was built from.
ZRPluginTemplate::ZRPluginTemplate(const ZRUniversalIdentity& identity) : ZRPluginObject(identity) {
    getIdentity() = identity;
}

ZRPluginTemplate& ZRPluginTemplate::operator=(const ZRPluginTemplate& other) {
    // The qualified name avoids virtual dispatch, so an override in a derived class is not called.
    if (this != &other) ZRPluginObject::operator=(other);
    return *this;
}

const char* ZRPluginTemplate::getClassName() const {
    return "ZRPluginTemplate";
}

ZRPluginTemplate::~ZRPluginTemplate() = default;

ZRParameterTemplate::ZRParameterTemplate(const ZRUniversalIdentity& identity) : ZRPluginObject(identity) {
    getIdentity() = identity;
}

ZRParameterTemplate& ZRParameterTemplate::operator=(const ZRParameterTemplate& other) {
    if (this != &other) ZRPluginObject::operator=(other);
    return *this;
}

ZRParameterTemplate::~ZRParameterTemplate() = default;
