// The manager object over a database session: construction, statements, id counters, name-to-id
// lookups, component ids and the permission steps around changes.
#include <cstring>
#include <string>
#include <vector>

#include "fmgrinternal.h"
#include "pvx26base/zrcounter.h"
#include "pvx26base/zrparticipantname.h"
#include "xrformats/zrfmgr.h"
#include "xrperms/zrpermissionmgr.h"
#include "xrperms/zrpermissions.h"

using namespace zr::fmgr;

ZRFMgrDB::ZRFMgrDB(ZRSesDBBase* session, int deleteRegardless) : ZRFMgr(session) {
    try {
        if (session != nullptr) m_st = session->createStatement();
        m_permissions = new ZRPermissions(nullptr, nullptr, 0, 0, 1);
        m_permissions->ZRPerm_SetDbmsSession(session);
        m_permissions->ZRPerm_SetParticipant(session != nullptr ? session->getUserName() : nullptr);
    } catch (...) {
        // No destructor runs for a constructor that throws (a lost connection, say).
        delete m_st;
        delete m_permissions;
        throw;
    }
    m_deleteRegardless = deleteRegardless;
    m_permissionSkip = 0;

    // The session's user becomes a participant in the first change that gives or checks a right (its
    // permission step adds the user when missing), not here: a run that only reads writes nothing. A
    // name that no participant can hold is known at once.
    const char* user = m_permissions->ZRPerm_GetParticipant();
    if (session != nullptr && (user == nullptr || *user == '\0' || zr::db::longerThanParticipant(*session, user)))
        m_errorNo = kDbError;
}

ZRFMgrDB::~ZRFMgrDB() {
    delete m_st;
    delete m_permissions;
}

int ZRFMgrDB::run(const char* sql, std::initializer_list<ZRSqlParam> params) {
    if (m_st == nullptr) return -1;
    noteStatementSession(m_session);
    return m_st->execute(sql, params);
}

uint32_t ZRFMgrDB::DbError(const char*, int) {
    m_errorNo = kDbError;
    return 0;
}

// ---- a change's transaction ----

namespace zr::fmgr {

namespace {
thread_local const int32_t* t_failedRead = nullptr;
}  // namespace

void noteFailedRead(const int32_t* error) { t_failedRead = error; }

void forgetFailedRead(const int32_t* error) {
    if (t_failedRead == error) t_failedRead = nullptr;
}

bool failedRead(const int32_t* error) { return error != nullptr && t_failedRead == error && *error == kDbError; }

bool readScopeHeld(const zr::db::ReadScope& scope, int32_t& error) {
    if (scope.held()) return true;
    error = kDbError;
    noteFailedRead(&error);
    return false;
}

void changeBegins(int32_t& error) {
    forgetFailedRead(&error);
    forgetLastValueRefusal();
}

short endChange(ZRSesDBBase* session, zr::db::ChangeScope& scope, short result, int32_t& error) {
    if (scope.end(result != 0)) return result;
    // Ids the rows taken back gave must not outlive them in the permission caches.
    if (scope.tookBack() && session != nullptr) ZRPermClearCaches(session);
    // A duplicate key is the change's own refusal of a taken name, reported by its own code; any other
    // failure of the database fails the change, even when a taken name was met after it.
    if (scope.failure() != zr::db::ChangeScope::Failure::None || error == kOk) error = kDbError;
    return 0;
}

}  // namespace zr::fmgr

// ---- id counters ----

uint32_t ZRFMgrDB::GetNextId(const char* counterName) {
    if (counterName == nullptr || m_session == nullptr) return DbError(__FILE__, __LINE__);
    int32_t id = 0;
    // The counter rows come with the installation: a missing one is not created here. Control ids come
    // from the one counter the plug-in manager draws them from too.
    const zr::db::CounterResult drawn =
        std::strcmp(counterName, "ZRF_CNTL_DSCR") == 0
            ? zr::db::drawControlId(*m_session, 0, &id)
            : zr::db::drawCounter(*m_session, zr::db::CounterTable::Formats, {counterName}, zr::db::CounterStep(), &id);
    if (drawn != zr::db::CounterResult::Drawn) {
        return DbError(__FILE__, __LINE__);
    }
    m_errorNo = kOk;
    return static_cast<uint32_t>(id);
}

uint32_t ZRFMgrDB::GetNextCmpntId(int type) {
    if (m_session == nullptr) return DbError(__FILE__, __LINE__);
    int32_t id = 0;
    if (zr::db::drawComponentId(*m_session, type, &id) != zr::db::CounterResult::Drawn) {
        return DbError(__FILE__, __LINE__);
    }
    m_errorNo = kOk;
    return static_cast<uint32_t>(id);
}

// ---- name-to-id lookups ----

uint32_t ZRFMgrDB::lookup(const char* sql, std::initializer_list<ZRSqlParam> params, short* second) {
    if (run(sql, params) != 1) {
        m_errorNo = kNotFound;
        return 0;
    }
    uint32_t id = 0;
    m_st->column(0, 0).getData(&id);
    if (second != nullptr) m_st->column(0, 1).getData(second);
    m_errorNo = kOk;
    return id;
}

uint32_t ZRFMgrDB::GetId(const char* format, const char* name) {
    if (format == nullptr) return DbError(__FILE__, __LINE__);
    if (name == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    // Exactly one conversion, and it must be %s: it becomes the one bound value.
    const char* first = std::strchr(format, '%');
    if (first == nullptr || first[1] != 's' || std::strchr(first + 1, '%') != nullptr) {
        return DbError(__FILE__, __LINE__);
    }
    std::string sql(format, first);
    const char* rest = first + 2;
    if (!sql.empty() && sql.back() == '\'' && *rest == '\'') {
        sql.pop_back();
        ++rest;
    }
    sql += '?';
    sql += rest;
    return lookup(sql.c_str(), {name});
}

#define ZR_NAME_LOOKUP(Function, Sql)              \
    uint32_t ZRFMgrDB::Function(const char* name) { \
        if (name == nullptr) {                      \
            m_errorNo = kBadRecord;                 \
            return 0;                               \
        }                                           \
        return lookup(Sql, {name});                 \
    }

ZR_NAME_LOOKUP(GetFormatId, "SELECT FMT_ID FROM ZRF_FMT WHERE FMT_NAME = ?")
ZR_NAME_LOOKUP(GetFormatGroupId, "SELECT FMT_GRP_ID FROM ZRF_FMT_GRP WHERE FMT_GRP_NAME = ?")
ZR_NAME_LOOKUP(GetFieldId, "SELECT FLD_ID FROM ZRF_FLD WHERE FLD_NAME = ?")
ZR_NAME_LOOKUP(GetDelimId, "SELECT LITRL_ID FROM ZRF_LITRL WHERE LITRL_NAME = ?")
ZR_NAME_LOOKUP(GetLiteralId, "SELECT LITRL_ID FROM ZRF_LITRL WHERE LITRL_NAME = ?")
ZR_NAME_LOOKUP(GetParseControlId, "SELECT INPUT_CNTL_ID FROM ZRF_INPUT_CNTL WHERE CNTL_NAME = ?")
ZR_NAME_LOOKUP(GetOutMstrCntlId, "SELECT OUTPUT_CNTL_ID FROM ZRF_OUT_MSTR WHERE CNTL_NAME = ?")

#undef ZR_NAME_LOOKUP

uint32_t ZRFMgrDB::GetOutMstrCntlIdAndFieldType(const char* name, short& fieldType) {
    if (name == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    return lookup("SELECT OUTPUT_CNTL_ID, FLD_TYPE_ID FROM ZRF_OUT_MSTR WHERE CNTL_NAME = ?", {name}, &fieldType);
}

uint32_t ZRFMgrDB::GetCntlId(const char* name, ZRCntlType type) {
    if (name == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    return lookup("SELECT CNTL_ID FROM ZRF_CNTL_DSCR WHERE CNTL_NAME = ? AND CNTL_TYPE = ?",
                  {name, static_cast<int32_t>(type)});
}

uint32_t ZRFMgrDB::GetComponentId(char* name, int kind, int32_t& version) {
    switch (kind) {
        case ZRHierField: return GetFieldId(name);
        case ZRHierLiteral: return GetLiteralId(name);
        case ZRHierDataType: return GetCodeId("DATA_TYPE", name);
        case ZRHierParseControl: return GetParseControlId(name);
        case ZRHierOutputControl: return GetOutMstrCntlId(name);
        case ZRHierCollection: return GetCntlId(name, ZR_CNTL_COLLECTION);
        case ZRHierFormat: return GetFormatId(name);
        case ZRHierFormatGroup: return GetFormatGroupId(name);
        case ZRHierMap: return GetMapId(name, version);
        case ZRHierSubstitute: return GetCntlId(name, ZR_CNTL_SUBSTITUTE);
        case ZRHierPrePostFix: return GetCntlId(name, ZR_CNTL_AFFIX);
        case ZRHierDefault: return GetCntlId(name, ZR_CNTL_DEFAULT);
        case ZRHierLength: return GetCntlId(name, ZR_CNTL_LENGTH);
        case ZRHierSubString: return GetCntlId(name, ZR_CNTL_SUBSTRING);
        case ZRHierUserExit: return GetCntlId(name, ZR_CNTL_USER_EXIT);
        case ZRHierMathExp: return GetCntlId(name, ZR_CNTL_MATH_EXPRESSION);
        case ZRHierTrim: return GetCntlId(name, ZR_CNTL_TRIM);
        default: return 0;  // no component of that kind: the error number stays
    }
}

// ---- permission steps ----

// Each step counts the statements the database refused from the kind on: a check that answered no
// after a refused read has not found a right missing.
int ZRFMgrDB::permitCreate(int hierarchyId, uint32_t id) {
    const zr::db::RefusedStatements refused(m_session);
    m_permissions->ZRPerm_SetHierarchyId(hierarchyId);
    m_permissions->ZRPerm_SetObjectKey(static_cast<int32_t>(id));
    m_rightUnread = false;
    if (m_permissions->ZRPerm_SetNewObjectPermissions() < 1) {
        m_rightUnread = refused.any();
        m_errorNo = deniedRight(kNoNewPermissions);
        return 0;
    }
    return 1;
}

int ZRFMgrDB::permitUpdate(int hierarchyId, uint32_t id) {
    const zr::db::RefusedStatements refused(m_session);
    m_permissions->ZRPerm_SetHierarchyId(hierarchyId);
    m_permissions->ZRPerm_SetObjectKey(static_cast<int32_t>(id));
    m_rightUnread = false;
    if (m_permissions->ZRPerm_HasUpdatePermission() != 1) {
        m_rightUnread = refused.any();
        m_errorNo = deniedRight(kNoUpdateRight);
        return 0;
    }
    return 1;
}

int ZRFMgrDB::deletePermissionsComponent(int hierarchyId, int componentId) {
    m_rightUnread = false;
    if (m_permissionSkip != 0) return 1;
    const zr::db::RefusedStatements refused(m_session);
    m_permissions->ZRPerm_SetHierarchyId(hierarchyId);
    m_permissions->ZRPerm_SetObjectKey(componentId);
    const int result = m_deleteRegardless != 0 ? m_permissions->ZRPerm_DeleteRegardlessOfPermStatus()
                                               : m_permissions->ZRPerm_DeleteObject();
    if (result < 1) {
        m_rightUnread = refused.any();
        m_errorNo = deniedRight(kNoDeleteRight);
    }
    return result;
}

int ZRFMgrDB::mayUpdateAndOwn(int hierarchyId, uint32_t id) {
    const zr::db::RefusedStatements refused(m_session);
    m_permissions->ZRPerm_SetHierarchyId(hierarchyId);
    m_permissions->ZRPerm_SetObjectKey(static_cast<int32_t>(id));
    m_rightUnread = false;
    if (m_permissions->ZRPerm_HasUpdatePermission() == 1 && m_permissions->ZRPerm_HasOwnerPermission() == 1)
        return 1;
    m_rightUnread = refused.any();
    return 0;
}

uint32_t ZRFMgrDB::updatableId(int hierarchyId, uint32_t (ZRFMgrDB::*lookupId)(const char*), const char* name) {
    if (!permitUpdate(hierarchyId, (this->*lookupId)(name))) return 0;
    const uint32_t id = (this->*lookupId)(name);
    if (id == 0) m_errorNo = kNotFound;
    return id;
}

short ZRFMgrDB::oneRowChanged(int count) {
    m_errorNo = count == 1 ? kOk : kNotFound;
    return count == 1 ? 1 : 0;
}

short ZRFMgrDB::deleteByName(int hierarchyId, uint32_t id, const char* deleteSql, const char* name) {
    if (deletePermissionsComponent(hierarchyId, static_cast<int>(id)) < 1) {
        m_errorNo = deniedRight(kNoDeleteRight);
        return 0;
    }
    return oneRowChanged(run(deleteSql, {name}));
}
