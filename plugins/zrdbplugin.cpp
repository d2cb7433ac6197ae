// Plug-in definitions: one ZR_CMPNT row of TYPE 1000, one ZR_PLUGIN and one ZR_PLUGIN_APPS row, keyed
// by the type id. Only rows of TYPE 1000 are read, changed or deleted, so a map sharing an id or name
// stays untouched.
#include "zrdbobjects.h"

using namespace zr::plugins;

namespace {

// No TYPE condition, so every component holding the name counts.
constexpr const char* kNameTakenSql = "SELECT ID FROM ZR_CMPNT WHERE NAME = ?";
// Leaves out only the row that has both this type and this id. A plug-in may therefore keep its
// own name in an update, while a map with the same id and the wanted name still blocks it.
constexpr const char* kNameTakenByOtherSql = "SELECT ID FROM ZR_CMPNT WHERE NAME = ? AND NOT (TYPE = ? AND ID = ?)";

}  // namespace

ZRDBPlugin::ZRDBPlugin(const ZRUniversalIdentity& identity)
    : ZRPluginObject(identity), ZRPluginTemplate(identity), m_db(identity) {}

// Takes only the identity from the template; m_db is built fresh from it.
ZRDBPlugin::ZRDBPlugin(const ZRPluginTemplate& other)
    : ZRPluginObject(other.getIdentity()), ZRPluginTemplate(other.getIdentity()), m_db(other.getIdentity()) {}

// As with the fields, m_db must follow the new identity, or later queries would still go by the
// old one.
ZRDBPlugin& ZRDBPlugin::operator=(const ZRDBPlugin& other) {
    if (this == &other) return *this;
    ZRPluginObject::operator=(other);
    m_db.rebind(other.getIdentity());
    return *this;
}

ZRDBPlugin::~ZRDBPlugin() = default;

// Returns -1 when the query cannot run or fails, 0 when no plug-in has the name, otherwise the id.
// Callers test below 0 and 0 separately, so that a failed query is not logged as a missing
// plug-in.
int32_t ZRDBPlugin::getPluginId(const std::string& name) {
    if (!m_db.usable()) return -1;
    const int32_t rows = m_db.statement()->execute(
        "SELECT ID FROM ZR_CMPNT WHERE NAME = ? AND TYPE = ? ORDER BY ID", {name, kPluginComponentType});
    if (rows < 0) {
        logMessage(kPluginIdQueryFailed, "SELECT ID FROM ZR_CMPNT WHERE NAME = ? AND TYPE = ? ORDER BY ID");
        return -1;
    }
    // The rows are sorted by ID, so row 0 is the lowest id should several plug-ins share the name.
    return rows == 0 ? 0 : m_db.statement()->column(0, 0).asInt();
}

// Shared by create(), which passes its own values, and update(), which passes the new ones. It
// stops at the first bad value, so one call reports one column. Library and factory are checked
// for form as well as width: a bare library name and an identifier.
bool ZRDBPlugin::valuesFit(const ZRPluginObject& values) const {
    const std::string library = values.getStr_Filler2();
    const std::string factory = values.getStr_Filler3();
    if (!fitsColumn(values.getStr_Filler1(), kNameWidth, "NAME")) return false;
    if (!fitsColumn(values.getStr_Filler4(), kDescriptionWidth, "DESCRIPTION")) return false;
    if (!fitsColumn(library, kLibraryWidth, "SHAREDLIB_NAME")) return false;
    if (!isBareLibraryName(library)) {
        logMessage(kNameNotBare, "SHAREDLIB_NAME");
        return false;
    }
    if (!fitsColumn(factory, kLibraryWidth, "FACTORY_NAME")) return false;
    if (!isIdentifier(factory)) {
        logMessage(kNameNotBare, "FACTORY_NAME");
        return false;
    }
    return true;
}

// Checks the values and the name first and draws a type id only then, so a refused plug-in uses up
// no id. The new id goes into the rows but not into this object's L_Filler4; retrieve() is what
// fills that.
bool ZRDBPlugin::create() {
    if (!m_db.usable() || !valuesFit(*this)) return false;
    const std::string name = getStr_Filler1();
    // Any kind of component: no plug-in takes the name of a map.
    const int32_t holders = m_db.run(kNameTakenSql, {name});
    if (holders < 0) return false;
    if (holders > 0) {
        logMessage(kPluginExists, name);
        return false;
    }
    const int32_t typeId = pluginNextId(m_db.statement(), "PLUGIN_TYPE_ID", 10000);
    // The three inserts share this id as their key. They are chained with &&, so the first one
    // that fails keeps the later ones from running.
    if (typeId <= 0) return false;
    // The version given is kept, so that a plug-in copied from another database stays that version.
    return m_db.change("INSERT INTO ZR_CMPNT (TYPE, NAME, VERSION, ID, DESCRIPTION) VALUES (?, ?, ?, ?, ?)",
                       {kPluginComponentType, name, getL_Filler1(), typeId, getStr_Filler4()}) &&
           m_db.change("INSERT INTO ZR_PLUGIN (TYPE_ID, SHAREDLIB_NAME, FACTORY_NAME) VALUES (?, ?, ?)",
                       {typeId, getStr_Filler2(), getStr_Filler3()}) &&
           m_db.change("INSERT INTO ZR_PLUGIN_APPS (APP_GROUP, TYPE_ID, APP_SUBGROUP) VALUES (?, ?, ?)",
                       {getL_Filler2(), typeId, getL_Filler3()});
}

// This object's name selects the plug-in, and newValues holds what it becomes. Name, description,
// library and factory change; version, application group and subgroup stay as stored, even if
// newValues carries others.
bool ZRDBPlugin::update(const ZRPluginObject& newValues) {
    if (!m_db.usable() || !valuesFit(newValues)) return false;
    const std::string name = getStr_Filler1();
    const int32_t id = getPluginId(name);
    if (id < 0) return false;
    if (id == 0) {
        logMessage(kPluginToUpdateMissing, name);
        return false;
    }
    const std::string newName = newValues.getStr_Filler1();
    // Run even when the name does not change; the query skips the plug-in's own row, so an
    // unchanged name finds no holder.
    const int32_t rows = m_db.run(kNameTakenByOtherSql, {newName, kPluginComponentType, id});
    if (rows < 0) return false;
    if (rows > 0) {
        logMessage(kPluginExists, newName);
        return false;
    }
    return m_db.change("UPDATE ZR_CMPNT SET NAME = ?, DESCRIPTION = ? WHERE TYPE = ? AND ID = ?",
                       {newName, newValues.getStr_Filler4(), kPluginComponentType, id}) &&
           m_db.change("UPDATE ZR_PLUGIN SET SHAREDLIB_NAME = ?, FACTORY_NAME = ? WHERE TYPE_ID = ?",
                       {newValues.getStr_Filler2(), newValues.getStr_Filler3(), id});
}

bool ZRDBPlugin::retrieve(int32_t n) {
    if (!m_db.usable()) return false;
    // A failed count of -1 refuses every n, as does an empty table, so no further query is run.
    if (n > getNumberOf() || n < 1) {
        logMessage(kPluginPositionOutOfRange, std::to_string(n));
        return false;
    }
    // The name must come first: the description, the version and the id below are all looked up by
    // the name that retrieveName() has just set.
    if (!retrieveName(n) || !retrieveDescription() || !retrieveVersion()) return false;
    const int32_t typeId = getPluginId(getStr_Filler1());
    if (typeId <= 0) return false;
    // From here on the type id is the key, because the remaining four columns are in tables that
    // hold no plug-in name.
    setL_Filler4(typeId);
    return retrieveSharedLibName(typeId) && retrieveFactoryName(typeId) && retrieveAppGroup(typeId) &&
           retrieveAppSubgroup(typeId);
}

int32_t ZRDBPlugin::getNumberOf() {
    if (!m_db.usable()) return -1;
    return m_db.run("SELECT ID FROM ZR_CMPNT WHERE TYPE = ?", {kPluginComponentType});
}

// Deletes the three rows that create() adds. The parameter rows in ZR_PLUGIN_MD are not touched
// here.
bool ZRDBPlugin::remove() {
    if (!m_db.usable()) return false;
    const std::string name = getStr_Filler1();
    const int32_t id = getPluginId(name);
    if (id < 0) return false;
    if (id == 0) {
        logMessage(kPluginToRemoveMissing, name);
        return false;
    }
    // The TYPE condition is needed because a map may have the same ID.
    return m_db.change("DELETE FROM ZR_CMPNT WHERE TYPE = ? AND ID = ?", {kPluginComponentType, id}) &&
           m_db.change("DELETE FROM ZR_PLUGIN WHERE TYPE_ID = ?", {id}) &&
           m_db.change("DELETE FROM ZR_PLUGIN_APPS WHERE TYPE_ID = ?", {id});
}

bool ZRDBPlugin::retrieveName(int32_t n) {
    if (!m_db.usable()) return false;
    const int32_t rows = m_db.run("SELECT NAME FROM ZR_CMPNT WHERE TYPE = ? ORDER BY ID ASC", {kPluginComponentType});
    if (rows < 0) return false;
    if (rows == 0) {
        logMessage(kNoPluginNames);
        return false;
    }
    // Checked again against this query's own rows, so column() is never asked for a row beyond
    // them, whatever retrieve() counted earlier.
    if (n < 1 || rows < n) {
        logMessage(kTooFewPlugins, std::to_string(n));
        return false;
    }
    // The order is by ID and rows count from 0: with ids 12, 15 and 20, n = 2 reads row 1, the
    // plug-in with id 15.
    setStr_Filler1(std::string(m_db.statement()->column(n - 1, 0).view()));
    return true;
}

// Searches by the name this object holds, sorted by ID like getPluginId(), so that description and
// id come from the same row when names repeat.
bool ZRDBPlugin::retrieveDescription() {
    ZRSqlColumnData value;
    const std::string name = getStr_Filler1();
    if (!m_db.readColumn("SELECT DESCRIPTION FROM ZR_CMPNT WHERE NAME = ? AND TYPE = ? ORDER BY ID",
                         {name, kPluginComponentType}, 0, kNoPluginDescription, name, &value))
        return false;
    setStr_Filler4(std::string(value.view()));
    return true;
}

// Depends on the name in the same way as retrieveDescription(); the version goes into L_Filler1,
// the field create() stores as VERSION.
bool ZRDBPlugin::retrieveVersion() {
    ZRSqlColumnData value;
    const std::string name = getStr_Filler1();
    if (!m_db.readColumn("SELECT VERSION FROM ZR_CMPNT WHERE NAME = ? AND TYPE = ? ORDER BY ID",
                         {name, kPluginComponentType}, 0, kNoPluginVersion, name, &value))
        return false;
    setL_Filler1(value.asInt());
    return true;
}

// This and the next three readers differ only in the column and in the message for a missing row.
// They need the type id from getPluginId(), not the name.
bool ZRDBPlugin::retrieveSharedLibName(int32_t typeId) {
    return readPluginColumn(m_db, PluginColumn::SharedLibName, typeId, kNoSharedLibName, *this);
}

bool ZRDBPlugin::retrieveFactoryName(int32_t typeId) {
    return readPluginColumn(m_db, PluginColumn::FactoryName, typeId, kNoFactoryName, *this);
}

// Group and subgroup come from the values create() puts into ZR_PLUGIN_APPS, not from ZR_PLUGIN.
bool ZRDBPlugin::retrieveAppGroup(int32_t typeId) {
    return readPluginColumn(m_db, PluginColumn::AppGroup, typeId, kNoPluginAppGroup, *this);
}

bool ZRDBPlugin::retrieveAppSubgroup(int32_t typeId) {
    return readPluginColumn(m_db, PluginColumn::AppSubgroup, typeId, kNoPluginAppSubgroup, *this);
}
