// What the three database objects share: the session an identity names, statements, counters, and the
// checks of values before they are written.
#include <cstring>
#include <functional>
#include <utility>

#include "pvx26base/zrchangescope.h"
#include "pvx26base/zrcounter.h"
#include "pvx26base/zrdialect.h"
#include "zrdbobjects.h"

using namespace zr::plugins;

// Turns an identity into a live database session and runs the plug-in objects' SQL on it. A
// DbFrame resolves its session on construction and on rebind, owns one statement object, and sends
// queries through pluginExecuteSql, which folds failures into -1. Results are read back from that
// same statement, so a value has to be taken before the next query runs. ReadScope and inChange
// bracket several statements and work on the session, not on a frame.
ZRSesDBBase* pluginResolveSession(const std::string& handler, intptr_t session) {
    if (handler == "ZRSesDBBase") return zr::db::liveSessionAt(session);
    if (handler != "DbmsSession") return nullptr;
    DbmsSession* handle = zr::db::liveDbmsSessionAt(session);
    if (handle == nullptr) return nullptr;
    // The handle may outlive the session it was given.
    return zr::db::liveSessionAt(reinterpret_cast<intptr_t>(handle->getSessionInterface()));
}

int32_t pluginExecuteSql(ZRSqlObj* statement, const char* sql, const std::vector<ZRSqlParam>& params) {
    // A null statement or text fails without a message; only a statement that was actually tried
    // is logged.
    if (statement == nullptr || sql == nullptr) return -1;
    const int result = statement->execute(sql, params);
    // Zero is a success here. Callers use the result as a row count: readColumn compares it with
    // the wanted row, and DbFrame::change turns 0 into a failure.
    if (result >= 0) return result;
    // The text holds placeholders only: values may be secrets.
    logMessage(kSqlFailed, sql);
    return -1;
}

// Draws on the statement's own session. With floor 50000, a counter at 120 gives 50000 and one at
// 50000 gives 50001.
int32_t pluginNextId(ZRSqlObj* statement, const char* idType, int32_t floor) {
    ZRSesDBBase* session = statement == nullptr ? nullptr : statement->getSession();
    if (session == nullptr || idType == nullptr) return -1;
    int32_t id = 0;
    // Control ids come from the one counter the formatter manager draws them from too.
    const zr::db::CounterResult result =
        std::strcmp(idType, "ZRF_CNTL_DSCR") == 0
            ? zr::db::drawControlId(*session, floor, &id)
            : zr::db::drawCounter(*session, zr::db::CounterTable::Participants, {idType},
                                  zr::db::CounterStep().startAt(floor).floorAt(floor), &id);
    switch (result) {
        case zr::db::CounterResult::Drawn:
            return id;
        case zr::db::CounterResult::InsertFailed:
            logMessage(kSqlFailed, "INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES (?, ?)");
            return -1;
        case zr::db::CounterResult::NoRow:
        case zr::db::CounterResult::Failed:
            break;
    }
    // This text serves the log only, as the draw itself happened in the zr::db call above. NoRow
    // and Failed both end here.
    logMessage(kSqlFailed,
               "UPDATE ZR_CNTR SET SEQ_NUM = CASE WHEN SEQ_NUM < ? THEN ? ELSE SEQ_NUM + ? END WHERE ID_TYPE = ? "
               "RETURNING SEQ_NUM");
    return -1;
}

namespace zr::plugins {

void logMessage(Index index, const char* text) {
    ZRUniversalIdentity().logErrorMessage(index, text);
}

void logMessage(Index index, const std::string& text) {
    logMessage(index, text.c_str());
}

void logCallFailure(const char* function, zr::EdgeFailure kind, const char* text) {
    // The out-of-memory branch passes the bare function name, because joining strings would need
    // memory again.
    if (kind == zr::EdgeFailure::OutOfMemory) {
        logMessage(kCallOutOfMemory, function);
    } else {
        logMessage(kCallFailed, std::string(function) + ": " + text);
    }
}

// An identity that names no live session leaves both pointers null, so usable() is false and the
// query helpers return before running anything.
DbFrame::DbFrame(const ZRUniversalIdentity& identity) {
    m_session = pluginResolveSession(identity.getStorageHandler(), identity.getStorageSession());
    if (m_session != nullptr) m_statement = m_session->createStatement();
}

// Only the statement is owned; the session belongs to others and is not deleted.
DbFrame::~DbFrame() {
    delete m_statement;
}

void DbFrame::rebind(const ZRUniversalIdentity& identity) {
    m_session = pluginResolveSession(identity.getStorageHandler(), identity.getStorageSession());
    // m_session is already null at this point, so usable() turns false, while the kept statement
    // is still freed by the destructor.
    if (m_session == nullptr) return;
    delete m_statement;
    m_statement = m_session->createStatement();
}

bool DbFrame::readColumn(const char* sql, const std::vector<ZRSqlParam>& params, int row, Index missing,
                         const std::string& missingText, ZRSqlColumnData* value) const {
    if (!usable()) return false;
    const int32_t rows = run(sql, params);
    if (rows < 0) return false;
    // Rows count from 0, so with 2 rows returned, row 1 is the last valid one and row 2 gets the
    // `missing` message.
    if (row < 0 || rows <= row) {
        logMessage(missing, missingText.empty() ? nullptr : missingText.c_str());
        return false;
    }
    *value = m_statement->column(row, 0);
    return true;
}

int32_t DbFrame::firstInt(const char* sql, const std::vector<ZRSqlParam>& params) const {
    if (!usable()) return -1;
    const int32_t rows = run(sql, params);
    if (rows < 0) return -1;
    // No row and a stored 0 look the same to the caller, so this suits columns such as ids whose
    // real values start above 0.
    return rows == 0 ? 0 : m_statement->column(0, 0).asInt();
}

bool readPluginColumn(const DbFrame& db, PluginColumn column, int32_t typeId, Index missing, ZRPluginObject& target) {
    // Indexed by the PluginColumn value, so the order must match the enum: AppGroup is 2 and picks
    // the third query. A new column needs an entry here, in the same place, and a case in the
    // switch below.
    static const char* const kQueries[] = {
        "SELECT SHAREDLIB_NAME FROM ZR_PLUGIN WHERE TYPE_ID = ?",
        "SELECT FACTORY_NAME FROM ZR_PLUGIN WHERE TYPE_ID = ?",
        "SELECT APP_GROUP FROM ZR_PLUGIN_APPS WHERE TYPE_ID = ?",
        "SELECT APP_SUBGROUP FROM ZR_PLUGIN_APPS WHERE TYPE_ID = ?",
        "SELECT DESCRIPTION FROM ZR_CMPNT WHERE ID = ? AND TYPE = 1000",
        "SELECT VERSION FROM ZR_CMPNT WHERE ID = ? AND TYPE = 1000",
    };
    ZRSqlColumnData value;
    if (!db.readColumn(kQueries[static_cast<int>(column)], {typeId}, 0, missing, std::to_string(typeId), &value))
        return false;
    switch (column) {
        case PluginColumn::SharedLibName:
            target.setStr_Filler2(std::string(value.view()));
            break;
        case PluginColumn::FactoryName:
            target.setStr_Filler3(std::string(value.view()));
            break;
        case PluginColumn::AppGroup:
            target.setL_Filler2(value.asInt());
            break;
        case PluginColumn::AppSubgroup:
            target.setL_Filler3(value.asInt());
            break;
        case PluginColumn::Description:
            target.setStr_Filler4(std::string(value.view()));
            break;
        case PluginColumn::Version:
            target.setL_Filler1(value.asInt());
            break;
    }
    return true;
}

// Both failures return 0; *noParent tells them apart, which getNumberOf of an instance uses to
// choose between -1 and 0.
int32_t parentTypeId(const ZRPluginObject& object, bool typeInText, bool* noParent) {
    *noParent = object.getParent() == nullptr;
    if (*noParent) {
        logMessage(kNoParent);
        return 0;
    }
    const int32_t typeId = object.getParent()->getL_Filler4();
    if (typeId > 0) return typeId;
    // The temporary string lives until the end of this full expression, so the pointer stays valid
    // during the call.
    logMessage(kNoPluginType, typeInText ? std::to_string(typeId).c_str() : nullptr);
    return 0;
}

// Counts bytes, not characters, and accepts the limit itself: for a limit of 120, a value of 120
// bytes passes and one of 121 fails. The message names the column, not the value.
bool fitsColumn(const std::string& value, size_t limit, const char* column) {
    if (value.size() <= limit) return true;
    logMessage(kValueTooLong, column);
    return false;
}

namespace {

// Compares plain ASCII ranges, so the answer does not depend on the locale and bytes above 127 are
// refused.
bool isAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// A file name in the plug-in directory, never a path: the name chooses the code the engine loads.
bool isBareLibraryName(const std::string& name) {
    // Single dots pass the loop below, so a double dot has to be refused here: "a.b" is accepted,
    // "a..b" is not. Slashes and backslashes fail in the loop.
    if (name.empty() || name.find("..") != std::string::npos) return false;
    for (unsigned char c : name)
        if (!isAsciiAlnum(c) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

bool isIdentifier(const std::string& name) {
    // The name[0] test relies on the empty check before it. A leading digit is refused, so "a1"
    // passes and "1a" does not.
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (unsigned char c : name)
        if (!isAsciiAlnum(c) && c != '_') return false;
    return true;
}

}  // namespace zr::plugins

namespace zr::plugins {

namespace {

// Storage other than "DATABASE" gives null before the handler is even looked at, which is how such
// an identity stays out of a ReadScope.
ZRSesDBBase* sessionOf(const ZRUniversalIdentity& identity) {
    if (identity.getStorageMedium() != "DATABASE") return nullptr;
    return pluginResolveSession(identity.getStorageHandler(), identity.getStorageSession());
}

}  // namespace

ReadScope::ReadScope(const ZRUniversalIdentity& first, const ZRUniversalIdentity* other)
    : m_scope(sessionOf(first), other != nullptr ? sessionOf(*other) : nullptr) {
    // refusedOn() is dereferenced only after held() was false. The caller has to test ok() before
    // reading, as the constructor reports a refusal through the log alone.
    if (m_scope.held()) return;
    logMessage(kSqlFailed, zr::db::readTransactionStatement(m_scope.refusedOn()->getSessionType()));
}

namespace {

// Message 1 with what the database said, after the command it refused.
void logRefusal(const char* command, const std::string& reason) {
    logMessage(kSqlFailed, command == nullptr ? reason : std::string(command) + ": " + reason);
}

}  // namespace

// The scope opens before `change` is called, so a refused begin means the callback never runs.
bool inChange(const ZRUniversalIdentity& identity, const std::function<bool()>& change) {
    ZRSesDBBase* session = pluginResolveSession(identity.getStorageHandler(), identity.getStorageSession());
    // A taken key fails a change of the factory too.
    zr::db::ChangeScope scope(session, true);
    if (!scope.begun()) {
        logRefusal("BEGIN", scope.reason());
        return false;
    }
    bool succeeded = false;
    try {
        succeeded = change();
    } catch (...) {
        // The scope is ended as failed before the exception travels on, so work done up to the
        // throw is not kept.
        scope.end(false);
        throw;
    }
    // end() can return false although `change` returned true, since a failed statement or commit
    // also fails the whole; its result decides, not `succeeded`.
    if (scope.end(succeeded)) return true;
    switch (scope.failure()) {
        case zr::db::ChangeScope::Failure::Statement:
            logRefusal(nullptr, scope.reason());
            break;
        case zr::db::ChangeScope::Failure::Commit:
            logRefusal("COMMIT", scope.reason());
            break;
        // Other failures, such as `change` itself returning false, add no message here.
        default:
            break;
    }
    return false;
}

}  // namespace zr::plugins
