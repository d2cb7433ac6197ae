#pragma once
// PermLink: the numeric id under which a formatter component's permissions are kept, found from the
// component's name, its hierarchy id (a ZRComponentHierarchy value) and, for maps, its version.
//
// - The look-up runs at construction and at SetComponentId, through a temporary ZRFMgrDB (delete
//   mode 0) over the session. Building that manager enters the session user into ZR_PARTICIPANT, so a
//   look-up writes, in the caller's transaction (or at once under autocommit).
// - The setters only store; the id keeps what the last look-up found until SetComponentId.
// - Copies take the id as it stands and run no statement.
// - No operation reports an error: no session, a hierarchy id that names no component (23, 30, below
//   20, above 38), an unknown name and a failed look-up all give the id 0.
// - A map version below 1 looks up the highest version; the version then becomes that one's number.
#include <cstdint>
#include <string>

#include "pvx26base/zrsesdbbase.h"
#include "xrformats/xrformatsexport.h"

class XRFORMATS_API PermLink {
  public:
    // A null name is taken as "".
    explicit PermLink(ZRSesDBBase* session = nullptr, const char* componentName = nullptr, int hierarchyId = 0,
                      int32_t version = 0);
    PermLink(const PermLink& other);
    PermLink& operator=(const PermLink& other);
    ~PermLink();

    void SetSession(ZRSesDBBase* session) { m_session = session; }
    void SetComponentName(const char* name) { setComponentName(name); }
    void SetHierarchyId(int hierarchyId) { m_hierarchyId = hierarchyId; }
    void SetVersion(int32_t version) { m_version = version; }
    // Looks the id up again from the members as they stand.
    void SetComponentId() { setComponentId(); }

    const char* GetComponentName() const { return m_componentName.c_str(); }
    int GetHierarchyId() const { return m_hierarchyId; }
    uint32_t GetComponentId() const { return m_componentId; }
    int32_t GetVersion() const { return m_version; }
    ZRSesDBBase* GetSession() const { return m_session; }

  private:
    void setComponentName(const char* name);
    void setComponentId();

    std::string m_componentName;
    int32_t m_hierarchyId = 0;
    uint32_t m_componentId = 0;
    int32_t m_version = 0;
    ZRSesDBBase* m_session = nullptr;
};
