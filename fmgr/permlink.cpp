// PermLink: a formatter component's name to the id its permissions are kept under.
#include "xrformats/permlink.h"

#include "xrformats/zrfmgr.h"

PermLink::PermLink(ZRSesDBBase* session, const char* componentName, int hierarchyId, int32_t version)
    : m_hierarchyId(hierarchyId), m_version(version), m_session(session) {
    setComponentName(componentName);
    setComponentId();
}

PermLink::PermLink(const PermLink& other) = default;

PermLink& PermLink::operator=(const PermLink& other) = default;

PermLink::~PermLink() = default;

void PermLink::setComponentName(const char* name) {
    m_componentName = name != nullptr ? name : "";
}

void PermLink::setComponentId() {
    m_componentId = 0;
    if (m_session == nullptr) return;
    // Kinds that name no component still get the manager: its construction is what enrols the user.
    ZRFMgrDB manager(m_session, 0);
    std::string name = m_componentName;
    int32_t version = m_version;
    const uint32_t id = manager.GetComponentId(name.data(), m_hierarchyId, version);
    if (id == 0) return;
    m_componentId = id;
    if (m_hierarchyId == ZRHierMap) m_version = version;
}
