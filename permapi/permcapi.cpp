// The permission C functions: each links one component to its id, asks or changes the permission
// facade for the session user, and destroys both before it returns.
#include "permcapi/permcapi.h"

#include <cstring>

#include "pvx26base/zrchangescope.h"
#include "pvx26base/zrsesdbbase.h"
#include "utik21/processinit.h"
#include "xrformats/permlink.h"
#include "xrperms/zrpcalledge.h"
#include "xrperms/zrpermissionmgr.h"
#include "xrperms/zrpermissions.h"

namespace {

constexpr int32_t kRejected = -3;
constexpr int32_t kFailed = -1;  // also for an exception, reported with its text (zrpcalledge.h)

const QORV::UTIK::LibraryComponent g_permcapiComponents[] = {
    {"utik21", 0x210},    {"xdo16", 0x160},     {"setra16", 0x160},  {"kti26", 0x260},
    {"pvx26tools", 0x260}, {"pvx26base", 0x260}, {"exitstub", 0x560}, {"lunt16ctx", 0x160},
    {"plugin", 0x160},    {"xrperms", 0x560},   {"xrengine", 0x560}, {"xrformats", 0x560},
    {nullptr, 0},
};

QORV::UTIK::LibraryInitObject RegisterPermcapiLibrary("VELDRA Permission C API", nullptr, nullptr, 0x560, 0x560,
                                                      "permcapi 5.6 built " __DATE__ " " __TIME__,
                                                      g_permcapiComponents);

bool usable(const ZRSesDBBase* session, const ZRMgrComponent* component) {
    return session != nullptr && component != nullptr &&
           std::memchr(component->component.name, '\0', sizeof component->component.name) != nullptr;
}

// The link and the facade of one call. The link resolves first; members go in reverse order, so the
// facade is destroyed before the link. An unresolved id of 0 leaves the facade's key empty.
class ComponentPermissions {
  public:
    ComponentPermissions(ZRSesDBBase* session, const ZRMgrComponent& c)
        : m_link(session, c.component.name, c.component.type, c.component.version),
          m_facade(session, session->getUserName(), c.component.type,
                   static_cast<int32_t>(m_link.GetComponentId()), 1) {}
    ZRPermissions& operator*() { return m_facade; }
    ZRPermissions* operator->() { return &m_facade; }

  private:
    PermLink m_link;
    ZRPermissions m_facade;
};

template <class Call>
int32_t withComponent(const char* function, ZRSesDBBase* session, const ZRMgrComponent* component,
                      Call call) noexcept try {
    if (!usable(session, component)) return kRejected;
    ComponentPermissions permissions(session, *component);
    return call(*permissions);
} catch (...) {
    return zrpFailedCall(function, kFailed);
}

// A change of the component's permissions, as one change: the component's id is read inside it, under
// the writers' turn, so that no other writer removes or replaces the component between the look-up and
// the change. A change the database refused (its begin, a statement, its commit) answers -1 with
// "<function> failed: <the database's reason>" as the thread's error; a change that failed is taken
// back whole.
template <class Call>
int32_t changeOfComponent(const char* function, ZRSesDBBase* session, const ZRMgrComponent* component,
                          Call call) noexcept try {
    if (!usable(session, component)) return kRejected;
    zr::db::ChangeScope scope(session);
    if (!scope.begun()) {
        ZRPReportCallFailure(function, scope.reason().c_str());
        return kFailed;
    }
    int32_t result = kFailed;
    try {
        ComponentPermissions permissions(session, *component);
        result = call(*permissions);
    } catch (...) {
        scope.end(false);
        ZRPermClearCaches(session);
        throw;
    }
    if (scope.end(result >= 1)) return result;
    if (scope.tookBack()) ZRPermClearCaches(session);
    if (scope.failure() != zr::db::ChangeScope::Failure::None) {
        ZRPReportCallFailure(function, scope.reason().c_str());
        return kFailed;
    }
    return result >= 1 ? kFailed : result;
} catch (...) {
    return zrpFailedCall(function, kFailed);
}

const char* userOrEmpty(const char* user) {
    return user != nullptr ? user : "";
}

}  // namespace

extern "C" {

int32_t ZRMgrHasOwnerPermDefined(ZRSesDBBase* session, const ZRMgrComponent* component) {
    return withComponent(__func__, session, component, [](ZRPermissions& p) { return p.ZRPerm_IsOwner(0); });
}

int32_t ZRMgrHasUpdatePermDefined(ZRSesDBBase* session, const ZRMgrComponent* component) {
    return withComponent(__func__, session, component, [](ZRPermissions& p) { return p.ZRPerm_CanUpdate(0); });
}

int32_t ZRMgrHasOwnerPermAssociated(ZRSesDBBase* session, const ZRMgrComponent* component) {
    return withComponent(__func__, session, component, [](ZRPermissions& p) { return p.ZRPerm_HasOwnerPermission(); });
}

int32_t ZRMgrHasUpdatePermAssociated(ZRSesDBBase* session, const ZRMgrComponent* component) {
    return withComponent(__func__, session, component, [](ZRPermissions& p) { return p.ZRPerm_HasUpdatePermission(); });
}

int32_t ZRMgrDeleteObject(ZRSesDBBase* session, const ZRMgrComponent* component) {
    return changeOfComponent(__func__, session, component, [](ZRPermissions& p) { return p.ZRPerm_DeleteObject(); });
}

int32_t ZRMgrSetOwnership(ZRSesDBBase* session, const ZRMgrComponent* component, const char* user) {
    return changeOfComponent(__func__, session, component,
                         [user](ZRPermissions& p) { return p.ZRPerm_SetOwnership(userOrEmpty(user)); });
}

int32_t ZRMgrSetUpdatePermission(ZRSesDBBase* session, const ZRMgrComponent* component, const char* user,
                                 int32_t flag) {
    return changeOfComponent(__func__, session, component, [user, flag](ZRPermissions& p) {
        return p.ZRPerm_SetUpdatePermission(userOrEmpty(user), flag > 0);
    });
}

int32_t ZRMgrSetNewObjectPermissions(ZRSesDBBase* session, const ZRMgrComponent* component) {
    return changeOfComponent(__func__, session, component, [](ZRPermissions& p) {
        const int result = p.ZRPerm_SetNewObjectPermissions();
        return result == 2 ? 0 : result;  // a grant that exists already is no new grant
    });
}

int32_t ZRMgrGetParticipantInfo(ZRSesDBBase* session, const ZRMgrComponent* component, char* buffer, int32_t size,
                                int32_t kind) {
    if (buffer == nullptr || size < 1) return kRejected;
    return withComponent(__func__, session, component, [buffer, size, kind](ZRPermissions& p) -> int32_t {
        switch (kind) {
            case 1: return p.ZRPerm_GetZRPARTICIPANTList(buffer, size);
            case 2: return p.ZRPerm_GetObjectUserList(buffer, size);
            case 3: {
                if (p.ZRPerm_HasUpdatePermission() != 1 && p.ZRPerm_HasOwnerPermission() != 1) {
                    buffer[0] = '\0';
                    return 1;
                }
                const char* name = p.ZRPerm_GetParticipant();
                const size_t length = std::strlen(name);
                if (length >= static_cast<size_t>(size)) return kRejected;
                std::memcpy(buffer, name, length + 1);
                return 1;
            }
            default: return kRejected;
        }
    });
}

int32_t ZRMgrGetGlobalUserList(ZRSesDBBase* session, char* buffer, int32_t size) try {
    if (session == nullptr || buffer == nullptr || size < 1) return kRejected;
    ZRPermissions facade(session, nullptr, 0, 0, 1);
    return facade.ZRPerm_GetGlobalUserList(buffer, size);
} catch (...) {
    return zrpFailedCall(__func__, kFailed);
}

}  // extern "C"
