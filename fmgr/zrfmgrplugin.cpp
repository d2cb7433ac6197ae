// Plug-in definitions as the formatter manager sees them. The plug-in tables belong to the plug-in
// manager; both libraries draw type ids from the same counter row.
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fmgrinternal.h"
#include "pvx26base/zrcounter.h"
#include "xrformats/zrfmgr.h"

using namespace zr::fmgr;

namespace {

// Stores and reads plug-in definitions spread over ZR_CMPNT, ZR_PLUGIN, ZR_PLUGIN_APPS and
// ZR_PLUGIN_MD, tied together by the type id. GetPluginInfo and GetPlugin find the ZR_CMPNT row by
// name or by position, then hand over to readPluginRest for the library, application, instances
// and parameters. The create methods check the caller's record before they write. Queries made
// through run leave their rows on the shared m_st until the next run, so values are copied out
// before another query starts.
constexpr int kPluginType = 1000;
// Entries in each fixed list of a plug-in record. Two rows fill entries 0 and 1 and mark entry 2
// with endOfList; five or more rows fill the list and leave no marker, so a reader must also stop
// after five.
constexpr int kListSize = 5;
constexpr size_t kFileNameLimit = 32;
// Shared with the plug-in manager: a missing row starts here, so the first id drawn is one above it.
const char* const kTypeIdCounter = "PLUGIN_TYPE_ID";
constexpr int32_t kFirstTypeIdBase = 10000;

// A bare shared-library file name: letters, digits, '_', '-', '.', no "..".
bool validLibraryName(const char* field) {
    // Measuring one past the limit tells a name that is too long from one of exactly 32
    // characters: a field of 40 measures 33 and is refused.
    const std::string_view name(field, boundedLength(field, kFileNameLimit + 1));
    if (name.empty() || name.size() > kFileNameLimit || name.find("..") != std::string_view::npos)
        return false;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// Accepts an identifier of up to 32 characters. Unlike a library name it may hold no '-' or '.',
// and a leading digit is refused, so Make_2 passes and 2Make does not.
bool validFactoryName(const char* field) {
    const std::string_view name(field, boundedLength(field, kFileNameLimit + 1));
    if (name.empty() || name.size() > kFileNameLimit ||
        std::isdigit(static_cast<unsigned char>(name[0])) != 0) {
        return false;
    }
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return false;
    }
    return true;
}

int32_t intColumn(const ZRSqlRowSet& rows, int row, int col) {
    int32_t value = 0;
    rows.column(row, col).getData(&value);
    return value;
}

// Fills the first five entries of a list from the rows of its query (SEQ_NUM, DATA_NAME and, with
// values, DATA_LEN, DATA_VALUE, DATA_TYPE) and marks the end of a shorter list. Templates carry
// "NULL" and zeros instead of values.
void fillParameters(const ZRSqlRowSet& rows, int count, ZRFMgrPluginParameterEntry* list, int32_t instanceId,
                    int32_t typeId, bool values) {
    const int filled = count < kListSize ? count : kListSize;
    for (int i = 0; i < filled; ++i) {
        ZRFMgrPluginParameterEntry& parameter = list[i];
        parameter.parameterSeqNum = intColumn(rows, i, 0);
        copyText(parameter.parameterName, sizeof parameter.parameterName, rows.column(i, 1).view());
        copyText(parameter.parameterDataValue, sizeof parameter.parameterDataValue,
                 values ? rows.column(i, 3).view() : std::string_view("NULL"));
        if (values) {
            parameter.parameterDataLength = intColumn(rows, i, 2);
            parameter.parameterDataType = intColumn(rows, i, 4);
        }
        parameter.parameterInstanceId = instanceId;
        parameter.parameterTypeId = typeId;
    }
    if (filled < kListSize) list[filled].endOfList = 1;
}

// Whether a plug-in of the type exists: rows of a type that is no plug-in would never be read as
// one. 1, 0, or -1 when the statement fails.
int pluginTypeExists(ZRSesDBBase* session, int32_t typeId) {
    if (session == nullptr) return -1;
    // A statement of its own leaves the rows on m_st alone while the check runs.
    std::unique_ptr<ZRSqlObj> st(session->createStatement());
    const int count = st->execute("SELECT ID FROM ZR_CMPNT WHERE TYPE = ? AND ID = ?", {kPluginType, typeId});
    return count < 0 ? -1 : (count == 1 ? 1 : 0);
}

}  // namespace

// Expects pluginTypeId to be set and completes the record from it. A 0 can come after some fields
// were written, so the record is complete only on 1. Success does not set m_errorNo here; both
// callers set it to kOk beforehand.
short ZRFMgrDB::readPluginRest(ZRFMgrPluginInfo* info) {
    const int32_t typeId = info->pluginTypeId;
    int count = run("SELECT SHAREDLIB_NAME, FACTORY_NAME FROM ZR_PLUGIN WHERE TYPE_ID = ?", {typeId});
    if (count < 1) {
        m_errorNo = count < 0 ? kDbError : kNotFound;
        return 0;
    }
    copyText(info->pluginLibraryName, sizeof info->pluginLibraryName, m_st->column(0, 0).view());
    copyText(info->pluginFactoryName, sizeof info->pluginFactoryName, m_st->column(0, 1).view());

    count = run("SELECT APP_GROUP, APP_SUBGROUP FROM ZR_PLUGIN_APPS WHERE TYPE_ID = ?", {typeId});
    if (count < 1) {
        m_errorNo = count < 0 ? kDbError : kNotFound;
        return 0;
    }
    info->pluginAppId = intColumn(*m_st, 0, 0);
    info->pluginSubAppId = intColumn(*m_st, 0, 1);

    // Nothing of an earlier read is left in the lists.
    std::memset(info->instances, 0, sizeof info->instances);
    std::memset(info->parameterTemplates, 0, sizeof info->parameterTemplates);

    // The row with SEQ_NUM 0 stands for the instance itself, and its DATA_NAME becomes the
    // instance name. An instance without such a row does not show up in the list, and having no
    // instance at all is not an error.
    count =
        run("SELECT INSTANCE_ID, DATA_NAME FROM ZR_PLUGIN_MD WHERE TYPE_ID = ? AND SEQ_NUM = 0 ORDER BY "
            "INSTANCE_ID",
            {typeId});
    if (count < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    const int instances = count < kListSize ? count : kListSize;
    for (int i = 0; i < instances; ++i) {
        ZRFMgrPluginInstanceEntry& entry = info->instances[i];
        entry.instanceId = intColumn(*m_st, i, 0);
        copyText(entry.instanceName, sizeof entry.instanceName, m_st->column(i, 1).view());
        copyText(entry.instanceDataValue, sizeof entry.instanceDataValue, "NULL");
        entry.instanceTypeId = typeId;
    }
    if (instances < kListSize) info->instances[instances].endOfList = 1;

    // A second pass is needed because each parameter query replaces the instance rows on m_st; the
    // ids come from the entries copied in the first pass.
    for (int i = 0; i < instances; ++i) {
        ZRFMgrPluginInstanceEntry& entry = info->instances[i];
        // There is no filter on SEQ_NUM, so the row that names the instance comes back among its
        // parameters too and can take one of the five entries.
        count =
            run("SELECT SEQ_NUM, DATA_NAME, DATA_LEN, DATA_VALUE, DATA_TYPE FROM ZR_PLUGIN_MD "
                "WHERE TYPE_ID = ? AND INSTANCE_ID = ? ORDER BY SEQ_NUM",
                {typeId, entry.instanceId});
        if (count < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
        fillParameters(*m_st, count, entry.parameters, entry.instanceId, typeId, true);
    }

    // A template's default value is read as stored, so that a copy of the plug-in carries it.
    count = run(
        "SELECT SEQ_NUM, DATA_NAME, DATA_LEN, DATA_VALUE, DATA_TYPE FROM ZR_PLUGIN_MD WHERE TYPE_ID = ? AND "
        "INSTANCE_ID = 0 ORDER BY SEQ_NUM, DATA_NAME",
        {typeId});
    if (count < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    fillParameters(*m_st, count, info->parameterTemplates, 0, typeId, true);
    return 1;
}

// Takes pluginName in the record as the key. When several plug-ins share the name, the one with
// the lowest id is read.
short ZRFMgrDB::GetPluginInfo(ZRFMgrPluginInfo* info) {
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        if (info == nullptr) {
            m_errorNo = kBadRecord;
            return 0;
        }
        m_errorNo = kOk;
        const int count =
            run("SELECT VERSION, DESCRIPTION, ID FROM ZR_CMPNT WHERE NAME = ? AND TYPE = ? ORDER BY ID",
                {nameText(info->pluginName), kPluginType});
        if (count < 1) {
            m_errorNo = count < 0 ? kDbError : kNotFound;
            return 0;
        }
        info->pluginVersion = intColumn(*m_st, 0, 0);
        copyText(info->pluginDescription, sizeof info->pluginDescription, m_st->column(0, 1).view());
        info->pluginTypeId = intColumn(*m_st, 0, 2);
        return readPluginRest(info);
    });
}

// n is a position counted from 1 in id order, not an id. With ids 10001, 10004 and 10009, n = 2
// reads 10004 and n = 4 gives kNotFound. The query is run anew on each call, so positions shift
// when plug-ins with lower ids come or go.
short ZRFMgrDB::GetPlugin(int n, ZRFMgrPluginInfo* info) {
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        if (info == nullptr) {
            m_errorNo = kBadRecord;
            return 0;
        }
        m_errorNo = kOk;
        const int count = run(
            "SELECT VERSION, DESCRIPTION, ID, NAME FROM ZR_CMPNT WHERE TYPE = ? ORDER BY ID", {kPluginType});
        if (count < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
        if (n < 1 || n > count) {
            m_errorNo = kNotFound;
            return 0;
        }
        const int row = n - 1;
        // This row is copied completely before readPluginRest, whose first query replaces it.
        info->pluginVersion = intColumn(*m_st, row, 0);
        copyText(info->pluginDescription, sizeof info->pluginDescription, m_st->column(row, 1).view());
        info->pluginTypeId = intColumn(*m_st, row, 2);
        copyText(info->pluginName, sizeof info->pluginName, m_st->column(row, 3).view());
        return readPluginRest(info);
    });
}

short ZRFMgrDB::CreatePlugin(ZRFMgrPluginInfo* info) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (info == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    // These rows decide which code the engine loads.
    if (!validLibraryName(info->pluginLibraryName) || !validFactoryName(info->pluginFactoryName)) {
        m_errorNo = kOutOfRange;
        return 0;
    }
    if (m_session == nullptr) return static_cast<short>(DbError(__FILE__, __LINE__));
    int32_t typeId = 0;
    // Drawn as the plug-in manager draws it: a missing row is inserted with the table's defaults and
    // the first type id is the base, in both managers.
    const zr::db::CounterResult drawn =
        zr::db::drawCounter(*m_session, zr::db::CounterTable::Participants, {kTypeIdCounter},
                            zr::db::CounterStep().startAt(kFirstTypeIdBase).floorAt(kFirstTypeIdBase), &typeId);
    if (drawn == zr::db::CounterResult::InsertFailed) {
        m_errorNo = kInsertRefused;
        return 0;
    }
    if (drawn != zr::db::CounterResult::Drawn) return static_cast<short>(DbError(__FILE__, __LINE__));
    info->pluginId = typeId;

    const std::string library(info->pluginLibraryName);
    const std::string factory(info->pluginFactoryName);
    // The chain stops at the first insert that does not store exactly one row. All three rows
    // matter, since reading the plug-in back ends in kNotFound if one is absent. Version 0 and a
    // blank description are stored whatever the record holds.
    if (run("INSERT INTO ZR_PLUGIN (TYPE_ID, SHAREDLIB_NAME, FACTORY_NAME) VALUES (?, ?, ?)",
            {typeId, library, factory}) != 1 ||
        run("INSERT INTO ZR_CMPNT (TYPE, NAME, VERSION, ID, DESCRIPTION) VALUES (?, ?, 0, ?, ' ')",
            {kPluginType, nameText(info->pluginName), typeId}) != 1 ||
        run("INSERT INTO ZR_PLUGIN_APPS (APP_GROUP, TYPE_ID, APP_SUBGROUP) VALUES (?, ?, ?)",
            {info->pluginAppId, typeId, info->pluginSubAppId}) != 1) {
        m_errorNo = kInsertRefused;
        return 0;
    }
    m_errorNo = kOk;
    return 1;
    });
}

// Stores a control descriptor whose type is the plug-in's type id and hands the new id back in
// record->instanceId. The instance's parameters are separate rows, written by
// CreatePluginMetaData.
short ZRFMgrDB::CreatePluginInstance(ZRFMgrPluginMetaDataInfo* record) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (record == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    // The descriptor is named after the instance, as the plug-in manager names its own.
    if (!nameTerminated(record->dataName)) {
        m_errorNo = kOutOfRange;
        return 0;
    }
    // Works on the caller's own record, so the caller sees the trimmed name afterwards. A name
    // that trims to nothing is refused below.
    trimName(record->dataName);
    if (record->dataName[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    // Tested before GetNextId, so an unknown type uses up no id.
    if (const int known = pluginTypeExists(m_session, record->typeId); known != 1) {
        m_errorNo = known < 0 ? kDbError : kNotFound;
        return 0;
    }
    const uint32_t id = GetNextId("ZRF_CNTL_DSCR");
    if (id == 0) return 0;
    record->instanceId = static_cast<int32_t>(id);
    if (run("INSERT INTO ZRF_CNTL_DSCR (CNTL_ID, CNTL_TYPE, CNTL_NAME) VALUES (?, ?, ?)",
            {id, record->typeId, record->dataName}) != 1) {
        m_errorNo = kInsertRefused;
        return 0;
    }
    m_errorNo = kOk;
    return 1;
    });
}

// Adds one ZR_PLUGIN_MD row, whose numbers decide its role when readPluginRest reads it:
// instanceId 0 makes it a parameter template, and seqNum 0 supplies an instance name.
short ZRFMgrDB::CreatePluginMetaData(ZRFMgrPluginMetaDataInfo* record) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (record == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    if (!nameTerminated(record->dataName)) {
        m_errorNo = kOutOfRange;
        return 0;
    }
    if (const int known = pluginTypeExists(m_session, record->typeId); known != 1) {
        m_errorNo = known < 0 ? kDbError : kNotFound;
        return 0;
    }
    const std::string name = nameText(record->dataName);
    // The length is capped at one byte less than the field, so a value without a terminator is not
    // read past its end. DATA_LEN is the caller's number and is not measured from this text.
    const std::string value(record->dataValue,
                            boundedLength(record->dataValue, sizeof record->dataValue - 1));
    if (run("INSERT INTO ZR_PLUGIN_MD (TYPE_ID, INSTANCE_ID, SEQ_NUM, DATA_NAME, DATA_LEN, DATA_VALUE, "
            "DATA_TYPE) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {record->typeId, record->instanceId, record->seqNum, name, record->dataLen, value,
             record->dataType}) != 1) {
        m_errorNo = kInsertRefused;
        return 0;
    }
    m_errorNo = kOk;
    return 1;
    });
}

// Renames a plug-in: name is the new name and info->pluginName the current one. No other field of
// info is read.
short ZRFMgrDB::UpdatePlugin(const char* name, const ZRFMgrPluginInfo* info) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || info == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    const std::string newName(name, boundedLength(name, ZRFMGR_NAME_SIZE - 1));
    // Exactly one row has to change; no match and several matches both end in kDbError, like a
    // failed statement.
    if (run("UPDATE ZR_CMPNT SET NAME = ? WHERE TYPE = ? AND NAME = ?",
            {newName, kPluginType, nameText(info->pluginName)}) != 1) {
        m_errorNo = kDbError;
        return 0;
    }
    m_errorNo = kOk;
    return 1;
    });
}
