#pragma once
// The plug-in manager's database objects: plug-ins (ZR_CMPNT rows of TYPE 1000, ZR_PLUGIN,
// ZR_PLUGIN_APPS), their instances (ZR_PLUGIN_MD rows with SEQ_NUM 0, and a ZRF_CNTL_DSCR row when
// used as a formatter control) and their parameters (templates with INSTANCE_ID 0, and value rows).
// Every value is bound; no statement runs without a live session.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pluginmessages.h"
#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrrefused.h"
#include "pvx26base/zrsesdbbase.h"
#include "zrcommon/zredge.h"
#include "zrpluginobject.h"

// The session an identity's handler and session value name: a live ZRSesDBBase for "ZRSesDBBase", the
// session of a live DbmsSession for "DbmsSession"; null for anything else.
ZRSesDBBase* pluginResolveSession(const std::string& handler, intptr_t session);

// Runs one statement; the statement's result, or -1 after logging message 1 with the statement text.
int32_t pluginExecuteSql(ZRSqlObj* statement, const char* sql, const std::vector<ZRSqlParam>& params = {});

// The next id of a ZR_CNTR counter: a new counter starts at `floor`, one below it is raised to it, any
// other grows by one. -1 after logging message 1.
int32_t pluginNextId(ZRSqlObj* statement, const char* idType, int32_t floor);

namespace zr::plugins {

constexpr int32_t kPluginComponentType = 1000;
constexpr int32_t kControlGroup = 1000;
constexpr int32_t kControlSubgroup = 100;

// Logs one message of the plug-in manager.
void logMessage(Index index, const char* text = nullptr);
void logMessage(Index index, const std::string& text);

// A change of the factory, in the session layer's change scope (zrchangescope.h) on the session of
// `identity`: outside a caller's transaction in one of its own, committed when the change succeeded,
// else rolled back; inside the caller's transaction taken back whole when it fails. Either way the
// writers' turn is held before the change reads anything. A statement that failed during the change (a
// taken key too) makes it fail, and the database's reason is logged (message 1).
bool inChange(const ZRUniversalIdentity& identity, const std::function<bool()>& change);

// A read over several statements, from one commit (zr::db::ReadScope), on each session the identities
// name (the first, and another when it differs): another writer's commit between two of them (an
// import that replaces a plug-in) would make it answer for a state the database never had. A read
// transaction the database refuses fails the read after message 1. Identities the factory does not
// serve take no part: their requests are refused before any statement.
class ReadScope {
  public:
    ReadScope(const ZRUniversalIdentity& first, const ZRUniversalIdentity* other = nullptr);
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
    bool ok() const { return m_scope.held(); }

  private:
    zr::db::ReadScope m_scope;
};

// A C function that ended in an exception: message 55 with its name, or 56 with its name and text.
void logCallFailure(const char* function, zr::EdgeFailure kind, const char* text);

// The catch-all of a C function (a function-try-block): logs the exception and gives `failed`.
template <class Result>
Result failedCall(const char* function, Result failed) noexcept {
    zr::reportCaughtException(
        [function](zr::EdgeFailure kind, const char* text) { logCallFailure(function, kind, text); });
    return failed;
}

// The session and owned statement object of a database object.
class DbFrame {
  public:
    explicit DbFrame(const ZRUniversalIdentity& identity);
    ~DbFrame();
    DbFrame(const DbFrame&) = delete;
    DbFrame& operator=(const DbFrame&) = delete;

    // Resolves the session again; without one the old statement object stays.
    void rebind(const ZRUniversalIdentity& identity);
    bool usable() const { return m_session != nullptr && m_statement != nullptr; }
    ZRSesDBBase* session() const { return m_session; }
    ZRSqlObj* statement() const { return m_statement; }

    // pluginExecuteSql on the own statement.
    int32_t run(const char* sql, const std::vector<ZRSqlParam>& params = {}) const {
        return pluginExecuteSql(m_statement, sql, params);
    }
    // A change that must touch a row: false when it failed or changed nothing.
    bool change(const char* sql, const std::vector<ZRSqlParam>& params) const { return run(sql, params) > 0; }
    // The first column of row `row` of a query, or nothing (message 1 when it failed, `missing` with
    // `missingText` when there is no such row).
    bool readColumn(const char* sql, const std::vector<ZRSqlParam>& params, int row, Index missing,
                    const std::string& missingText, ZRSqlColumnData* value) const;
    // The first column of the first row as an integer: 0 without a row, -1 on failure.
    int32_t firstInt(const char* sql, const std::vector<ZRSqlParam>& params) const;

  private:
    ZRSesDBBase* m_session = nullptr;
    ZRSqlObj* m_statement = nullptr;
};

// The columns of a plug-in's rows, by its type id, that plug-in and instance objects read into their
// fillers (strFiller2, strFiller3, lFiller2, lFiller3, strFiller4, lFiller1).
enum class PluginColumn { SharedLibName, FactoryName, AppGroup, AppSubgroup, Description, Version };
bool readPluginColumn(const DbFrame& db, PluginColumn column, int32_t typeId, Index missing, ZRPluginObject& target);

// The plug-in type id an instance or parameter object's parent holds; 0 after message 16 (no parent,
// *noParent set) or 17 (no type id; its text the id when `typeInText`).
int32_t parentTypeId(const ZRPluginObject& object, bool typeInText, bool* noParent);

// Value checks made before any statement: message 53 (too long) or 54 (not a bare name) with the
// column's name.
bool fitsColumn(const std::string& value, size_t limit, const char* column);
bool isBareLibraryName(const std::string& name);
bool isIdentifier(const std::string& name);

constexpr size_t kNameWidth = 120;
constexpr size_t kDescriptionWidth = 254;
constexpr size_t kLibraryWidth = 32;
constexpr size_t kValueWidth = 64;

}  // namespace zr::plugins

class ZRDBPlugin : public virtual ZRPluginTemplate {
  public:
    explicit ZRDBPlugin(const ZRUniversalIdentity& identity);
    explicit ZRDBPlugin(const ZRPluginTemplate& other);
    ZRDBPlugin(const ZRDBPlugin& other) : ZRDBPlugin(static_cast<const ZRPluginTemplate&>(other)) {}
    virtual ZRDBPlugin& operator=(const ZRDBPlugin& other);
    ~ZRDBPlugin() override;

    bool create() override;
    bool update(const ZRPluginObject& newValues) override;
    bool retrieve(int32_t n) override;
    int32_t getNumberOf() override;
    bool remove() override;

    // The type id of the plug-in of that name: 0 when there is none, -1 on failure.
    int32_t getPluginId(const std::string& name);
    bool retrieveName(int32_t n);
    bool retrieveDescription();
    bool retrieveVersion();
    bool retrieveSharedLibName(int32_t typeId);
    bool retrieveFactoryName(int32_t typeId);
    bool retrieveAppGroup(int32_t typeId);
    bool retrieveAppSubgroup(int32_t typeId);

    const zr::plugins::DbFrame& frame() const { return m_db; }

  private:
    bool valuesFit(const ZRPluginObject& values) const;

    zr::plugins::DbFrame m_db;
};

class ZRDBInstance : public virtual ZRPluginTemplate {
  public:
    explicit ZRDBInstance(const ZRUniversalIdentity& identity);
    explicit ZRDBInstance(const ZRPluginTemplate& other);
    ZRDBInstance(const ZRDBInstance& other) : ZRDBInstance(static_cast<const ZRPluginTemplate&>(other)) {}
    virtual ZRDBInstance& operator=(const ZRDBInstance& other);
    ~ZRDBInstance() override;

    bool create() override;
    bool update(const ZRPluginObject& newValues) override;
    bool retrieve(int32_t n) override;
    int32_t getNumberOf() override;
    bool remove() override;

    // The id of the instance of that name of the plug-in: 0 when there is none, -1 on failure.
    int32_t getInstanceId(const std::string& name, int32_t typeId);
    bool retrieveName(int32_t typeId, int32_t n);
    bool retrieveDescription(int32_t typeId);
    bool retrieveVersion(int32_t typeId);
    bool retrieveSharedLibName(int32_t typeId);
    bool retrieveFactoryName(int32_t typeId);
    bool retrieveAppGroup(int32_t typeId);
    bool retrieveAppSubgroup(int32_t typeId);

    const zr::plugins::DbFrame& frame() const { return m_db; }

  private:
    // Group 1000 with subgroup 100: the instance is also a formatter control.
    bool isControl() const;

    zr::plugins::DbFrame m_db;
};

class ZRDBParameter : public virtual ZRParameterTemplate {
  public:
    explicit ZRDBParameter(const ZRUniversalIdentity& identity);
    ZRDBParameter(const ZRDBParameter& other);
    virtual ZRDBParameter& operator=(const ZRDBParameter& other);
    ~ZRDBParameter() override;

    bool create() override;
    bool update(const ZRPluginObject& newValues) override;
    bool retrieve(int32_t n) override;
    int32_t getNumberOf() override;
    bool remove() override;

    // The position of the parameter row of that name: 0 when there is none, -1 on failure.
    int32_t getSequenceNumber(const std::string& name, int32_t typeId, int32_t instanceId);
    bool retrieveName(int32_t typeId, int32_t instanceId, int32_t n);
    bool retrieveValue(int32_t typeId, int32_t instanceId);
    bool retrieveLength(int32_t typeId, int32_t instanceId);
    bool retrieveType(int32_t typeId, int32_t instanceId);

    const zr::plugins::DbFrame& frame() const { return m_db; }

  private:
    // The instance id of value rows: the plug-in object's parent's id, 0 for templates.
    int32_t instanceId() const;
    // The type id and instance id of the rows meant; false after message 16, 17 or 30 (an instance id
    // below 0).
    bool linkedRows(int32_t* typeId, int32_t* instanceId) const;
    // DATA_VALUE (0), DATA_LEN (1) or DATA_TYPE (2) of the row into strFiller2, lFiller2 or lFiller3.
    bool readValueColumn(int column, int32_t typeId, int32_t instanceId);

    zr::plugins::DbFrame m_db;
};
