// Instances of a plug-in: the instance row in ZR_PLUGIN_MD (SEQ_NUM 0) and, for an instance used as a
// formatter control, its ZRF_CNTL_DSCR row with the same id. Lookups and renames see instance rows
// only, never the parameter rows that share the DATA_NAME column.
#include "zrdbobjects.h"

using namespace zr::plugins;

// Creates, renames, reads, counts and deletes the named instances of one plug-in type through the
// object's DbFrame. The type id comes from the parent object, so a parent holding a positive id
// must be set before these operations can work. Names are resolved to ids by getInstanceId, whose
// three outcomes (failure, none, found) steer the changes. Group and subgroup in the fillers
// decide whether a change also touches the control table, and retrieve fills them in. Changes of
// two tables are not undone here when the second one fails; that is left to a surrounding change
// scope.
ZRDBInstance::ZRDBInstance(const ZRUniversalIdentity& identity)
    : ZRPluginObject(identity), ZRPluginTemplate(identity), m_db(identity) {}

// Passes on only the other object's identity, and the frame creates its own statement from it. The
// header's copy constructor comes through here too.
ZRDBInstance::ZRDBInstance(const ZRPluginTemplate& other)
    : ZRPluginObject(other.getIdentity()), ZRPluginTemplate(other.getIdentity()), m_db(other.getIdentity()) {}

// DbFrame cannot be assigned, so the frame is rebound to the other identity instead of sharing its
// statement. The self check spares a needless replacement of the statement.
ZRDBInstance& ZRDBInstance::operator=(const ZRDBInstance& other) {
    if (this == &other) return *this;
    ZRPluginObject::operator=(other);
    m_db.rebind(other.getIdentity());
    return *this;
}

ZRDBInstance::~ZRDBInstance() = default;

// Reads the object's fillers, not the database, so they must be set or retrieved before create,
// update or remove; otherwise the control row is left out.
bool ZRDBInstance::isControl() const {
    return getL_Filler2() == kControlGroup && getL_Filler3() == kControlSubgroup;
}

// If a name occurred twice, the ordering makes the lowest id win: ids 7 and 12 give 7.
int32_t ZRDBInstance::getInstanceId(const std::string& name, int32_t typeId) {
    return m_db.firstInt("SELECT INSTANCE_ID FROM ZR_PLUGIN_MD WHERE SEQ_NUM = 0 AND DATA_NAME = ? AND TYPE_ID = ? "
                         "ORDER BY INSTANCE_ID",
                         {name, typeId});
}

bool ZRDBInstance::create() {
    if (!m_db.usable()) return false;
    bool noParent = false;
    const int32_t typeId = parentTypeId(*this, false, &noParent);
    const std::string name = getStr_Filler1();
    if (typeId <= 0 || !fitsColumn(name, kNameWidth, "DATA_NAME")) return false;
    // Below 0 the lookup failed and was logged, so it must not pass for a free name; only 0 lets
    // the insert go on.
    const int32_t existing = getInstanceId(name, typeId);
    if (existing < 0) return false;
    if (existing > 0) {
        logMessage(kInstanceExists, name);
        return false;
    }
    int32_t id = 0;
    if (isControl()) {
        // A control's id is also its instance id.
        id = pluginNextId(m_db.statement(), "ZRF_CNTL_DSCR", 50000);
        if (id <= 0) return false;
        if (!m_db.change("INSERT INTO ZRF_CNTL_DSCR (CNTL_ID, CNTL_TYPE, CNTL_NAME) VALUES (?, ?, ?)", {id, typeId, name}))
            return false;
    } else {
        // Ordinary instances draw from a different counter starting at 1, while control ids start
        // at 50000.
        id = pluginNextId(m_db.statement(), "INSTANCE_ID", 1);
        if (id <= 0) return false;
    }
    // SEQ_NUM 0 marks the row as an instance. DATA_VALUE receives the four-letter text NULL, not
    // an SQL null.
    if (!m_db.change("INSERT INTO ZR_PLUGIN_MD (TYPE_ID, INSTANCE_ID, SEQ_NUM, DATA_NAME, DATA_LEN, DATA_VALUE, "
                     "DATA_TYPE) VALUES (?, ?, 0, ?, 0, 'NULL', 0)",
                     {typeId, id, name}))
        return false;
    // The id is set only once the inserts have succeeded, so a failed create leaves the old one in
    // the object.
    setL_Filler4(id);
    return true;
}

// Only the name is taken from `newValues`; this object's own name says which instance is meant.
bool ZRDBInstance::update(const ZRPluginObject& newValues) {
    if (!m_db.usable()) return false;
    bool noParent = false;
    const int32_t typeId = parentTypeId(*this, false, &noParent);
    const std::string name = getStr_Filler1();
    const std::string newName = newValues.getStr_Filler1();
    if (typeId <= 0 || !fitsColumn(newName, kNameWidth, "DATA_NAME")) return false;
    const int32_t id = getInstanceId(name, typeId);
    if (id < 0) return false;
    if (id == 0) {
        logMessage(kInstanceToUpdateMissing, name);
        return false;
    }
    // The lookup also finds the instance itself, so a rename to its current name is refused as
    // taken.
    const int32_t taken = getInstanceId(newName, typeId);
    if (taken < 0) return false;
    if (taken > 0) {
        logMessage(kInstanceNameTaken, name);
        return false;
    }
    // The old name is matched along with the id, so if the row was renamed since the lookup,
    // nothing is changed and the update fails.
    if (!m_db.change("UPDATE ZR_PLUGIN_MD SET DATA_NAME = ? WHERE SEQ_NUM = 0 AND TYPE_ID = ? AND INSTANCE_ID = ? AND "
                     "DATA_NAME = ?",
                     {newName, typeId, id, name}))
        return false;
    // The control row is found by its old name and type, not by id. A control without such a row
    // makes the update fail, because change() needs at least one row touched.
    return !isControl() ||
           m_db.change("UPDATE ZRF_CNTL_DSCR SET CNTL_NAME = ? WHERE CNTL_NAME = ? AND CNTL_TYPE = ?", {newName, name, typeId});
}

// Positions start at 1 and follow ascending instance ids, so removing an instance moves the later
// ones down by one. Fillers are set step by step, and a failure midway leaves those already read
// in place.
bool ZRDBInstance::retrieve(int32_t n) {
    if (!m_db.usable()) return false;
    bool noParent = false;
    const int32_t typeId = parentTypeId(*this, false, &noParent);
    if (typeId <= 0) return false;
    // A failed count of -1 also ends here, since a position of 1 or more is greater than it.
    if (n > getNumberOf() || n < 1) {
        logMessage(kInstancePositionOutOfRange, std::to_string(n));
        return false;
    }
    // The name must be read first, as the id lookup below searches by it.
    if (!retrieveName(typeId, n) || !retrieveDescription(typeId) || !retrieveVersion(typeId)) return false;
    const int32_t id = getInstanceId(getStr_Filler1(), typeId);
    if (id <= 0) return false;
    setL_Filler4(id);
    return retrieveSharedLibName(typeId) && retrieveFactoryName(typeId) && retrieveAppGroup(typeId) &&
           retrieveAppSubgroup(typeId);
}

// Gives -1 for an unusable frame, a missing parent or a failed query, but 0 when the parent has no
// type id.
int32_t ZRDBInstance::getNumberOf() {
    if (!m_db.usable()) return -1;
    bool noParent = false;
    const int32_t typeId = parentTypeId(*this, false, &noParent);
    if (typeId <= 0) return noParent ? -1 : 0;
    return m_db.run("SELECT INSTANCE_ID FROM ZR_PLUGIN_MD WHERE SEQ_NUM = 0 AND TYPE_ID = ?", {typeId});
}

bool ZRDBInstance::remove() {
    if (!m_db.usable()) return false;
    bool noParent = false;
    const int32_t typeId = parentTypeId(*this, false, &noParent);
    if (typeId <= 0) return false;
    const std::string name = getStr_Filler1();
    // The id serves only to tell a missing instance from a failed lookup; the deletes go by name
    // and type.
    const int32_t id = getInstanceId(name, typeId);
    if (id < 0) return false;
    if (id == 0) {
        logMessage(kInstanceToRemoveMissing, name);
        return false;
    }
    // The instance's parameter value rows stay.
    if (!m_db.change("DELETE FROM ZR_PLUGIN_MD WHERE SEQ_NUM = 0 AND DATA_NAME = ? AND TYPE_ID = ?", {name, typeId}))
        return false;
    // Reached only after the instance row is gone. For a control, a missing descriptor row makes
    // the removal fail.
    return !isControl() ||
           m_db.change("DELETE FROM ZRF_CNTL_DSCR WHERE CNTL_NAME = ? AND CNTL_TYPE = ?", {name, typeId});
}

bool ZRDBInstance::retrieveName(int32_t typeId, int32_t n) {
    ZRSqlColumnData value;
    // Turns the position into a row index: n = 1 reads row 0.
    if (!m_db.readColumn("SELECT DATA_NAME FROM ZR_PLUGIN_MD WHERE SEQ_NUM = 0 AND TYPE_ID = ? ORDER BY INSTANCE_ID ASC",
                         {typeId}, n - 1, kNoInstanceName, std::to_string(typeId), &value))
        return false;
    setStr_Filler1(std::string(value.view()));
    return true;
}

// This and the readers below fetch values of the plug-in type, not of the single instance, so
// instances of one type get the same ones.
bool ZRDBInstance::retrieveDescription(int32_t typeId) {
    return readPluginColumn(m_db, PluginColumn::Description, typeId, kNoTypeDescription, *this);
}

bool ZRDBInstance::retrieveVersion(int32_t typeId) {
    return readPluginColumn(m_db, PluginColumn::Version, typeId, kNoTypeVersion, *this);
}

bool ZRDBInstance::retrieveSharedLibName(int32_t typeId) {
    return readPluginColumn(m_db, PluginColumn::SharedLibName, typeId, kNoSharedLibName, *this);
}

bool ZRDBInstance::retrieveFactoryName(int32_t typeId) {
    return readPluginColumn(m_db, PluginColumn::FactoryName, typeId, kNoFactoryName, *this);
}

// Fills lFiller2, which isControl later compares with 1000; the subgroup reader does the same for
// lFiller3 and 100.
bool ZRDBInstance::retrieveAppGroup(int32_t typeId) {
    return readPluginColumn(m_db, PluginColumn::AppGroup, typeId, kNoInstanceAppGroup, *this);
}

bool ZRDBInstance::retrieveAppSubgroup(int32_t typeId) {
    return readPluginColumn(m_db, PluginColumn::AppSubgroup, typeId, kNoInstanceAppSubgroup, *this);
}
