// Parameters of a plug-in: templates (INSTANCE_ID 0, SEQ_NUM the position) and one value row per
// instance with the template's position. Lookups see parameter rows only (SEQ_NUM above 0), never an
// instance row of the same name.
#include "zrdbobjects.h"

using namespace zr::plugins;

namespace {

// The SEQ_NUM > 0 test lets a result of 0 mean "no such row", since no matching row can hold
// position 0. The placeholders take name, type id and instance id in that order; instance id 0
// asks for the template.
constexpr const char* kSequenceSql =
    "SELECT SEQ_NUM FROM ZR_PLUGIN_MD WHERE SEQ_NUM > 0 AND DATA_NAME = ? AND TYPE_ID = ? AND INSTANCE_ID = ?";

// Names the row in the log when readValueColumn() finds nothing, for example "instId 7, typeId 12,
// sequence number 3".
std::string rowText(int32_t typeId, int32_t instanceId, int32_t sequence) {
    return "instId " + std::to_string(instanceId) + ", typeId " + std::to_string(typeId) + ", sequence number " +
           std::to_string(sequence);
}

}  // namespace

ZRDBParameter::ZRDBParameter(const ZRUniversalIdentity& identity)
    : ZRPluginObject(identity), ZRParameterTemplate(identity), m_db(identity) {}

// The copy builds its own m_db from the other's identity instead of copying the other's m_db.
ZRDBParameter::ZRDBParameter(const ZRDBParameter& other)
    : ZRPluginObject(other.getIdentity()), ZRParameterTemplate(other.getIdentity()), m_db(other.getIdentity()) {}

// The fields and m_db have to change together: without the rebind, the object would hold the new
// identity's values while m_db still worked with the old one.
ZRDBParameter& ZRDBParameter::operator=(const ZRDBParameter& other) {
    if (this == &other) return *this;
    ZRPluginObject::operator=(other);
    m_db.rebind(other.getIdentity());
    return *this;
}

ZRDBParameter::~ZRDBParameter() = default;

// Walks two links up, parameter to plug-in to instance, and returns the instance's id. With either
// link missing the result is 0, the INSTANCE_ID of templates, so a parameter under a bare plug-in
// addresses the template row.
int32_t ZRDBParameter::instanceId() const {
    const ZRPluginObject* plugin = getParent();
    const ZRPluginObject* instance = plugin == nullptr ? nullptr : plugin->getParent();
    return instance == nullptr ? 0 : instance->getL_Filler4();
}

// Finds the two ids that key this parameter's rows. An instance id of 0 passes, because templates
// live there; only a negative one is logged and refused. The outputs may already be written when
// this returns false, so use them only after true.
bool ZRDBParameter::linkedRows(int32_t* typeId, int32_t* instance) const {
    bool noParent = false;
    *typeId = parentTypeId(*this, true, &noParent);
    if (*typeId <= 0) return false;
    *instance = instanceId();
    if (*instance >= 0) return true;
    logMessage(kBadInstanceId, std::to_string(*instance));
    return false;
}

// Callers read three cases from the result: below 0 the query failed, 0 there is no such row,
// above 0 it is the row's position.
int32_t ZRDBParameter::getSequenceNumber(const std::string& name, int32_t typeId, int32_t instance) {
    return m_db.firstInt(kSequenceSql, {name, typeId, instance});
}

// Adds a template when no instance is linked, otherwise a value row for that instance. The checks
// run before the insert, so a refused parameter leaves the table as it was.
bool ZRDBParameter::create() {
    if (!m_db.usable()) return false;
    int32_t typeId = 0, instance = 0;
    if (!linkedRows(&typeId, &instance)) return false;
    const std::string name = getStr_Filler1();
    if (!fitsColumn(name, kNameWidth, "DATA_NAME")) return false;
    // A template below position 1 would be a row no read sees.
    if (instance == 0 && getL_Filler1() < 1) {
        logMessage(kValueTooLong, "SEQ_NUM");
        return false;
    }
    // The duplicate check covers one instance id only, so the same name may exist once as a
    // template and once under each instance.
    const int32_t existing = getSequenceNumber(name, typeId, instance);
    if (existing < 0) return false;
    if (existing > 0) {
        logMessage(kParameterExists, name);
        return false;
    }
    if (instance > 0) {
        const int32_t position = getSequenceNumber(name, typeId, 0);
        if (position < 0) return false;
        if (position == 0) {
            logMessage(kNoTemplate, name);
            return false;
        }
        // The template's position replaces the one the caller gave. With a template at position 3,
        // a value row created with position 1 is stored at 3. This must happen before the insert,
        // which reads the position back from the object.
        setL_Filler1(position);
    }
    // A template keeps the default value it is given; an instance's row starts without a value until
    // the instance's own value is set.
    std::string value = "NULL";
    int32_t length = 0, type = 0;
    // A template with an empty value is stored like a fresh instance row: the text NULL with
    // length 0 and type 0, whatever length and type came with it.
    if (instance == 0 && !getStr_Filler2().empty()) {
        value = getStr_Filler2();
        if (!fitsColumn(value, kValueWidth, "DATA_VALUE")) return false;
        length = getL_Filler2();
        type = getL_Filler3();
    }
    return m_db.change("INSERT INTO ZR_PLUGIN_MD (TYPE_ID, INSTANCE_ID, SEQ_NUM, DATA_NAME, DATA_LEN, DATA_VALUE, "
                       "DATA_TYPE) VALUES (?, ?, ?, ?, ?, ?, ?)",
                       {typeId, instance, getL_Filler1(), name, length, value, type});
}

// Changes an instance's value, never a template's default. This object's name selects the row;
// newValues supplies only value, length and type, and a different name in it is ignored.
bool ZRDBParameter::update(const ZRPluginObject& newValues) {
    if (!m_db.usable()) return false;
    bool noParent = false;
    const int32_t typeId = parentTypeId(*this, true, &noParent);
    if (typeId <= 0) return false;
    // Tested before instanceId(), which returns 0 for a missing link and would hide the difference
    // between no instance and an instance with a bad id.
    if (getParent()->getParent() == nullptr) {
        logMessage(kNoInstanceLink);
        return false;
    }
    const int32_t instance = instanceId();
    // Stricter than linkedRows(): id 0 is refused too, as it would select the template row.
    if (instance <= 0) {
        logMessage(kBadInstanceId, std::to_string(instance));
        return false;
    }
    const std::string value = newValues.getStr_Filler2();
    if (!fitsColumn(value, kValueWidth, "DATA_VALUE")) return false;
    const std::string name = getStr_Filler1();
    // The position comes from the table, so an outdated one in this object does no harm.
    const int32_t position = getSequenceNumber(name, typeId, instance);
    if (position < 0) return false;
    if (position == 0) {
        logMessage(kParameterPositionOutOfRange, "0");
        return false;
    }
    return m_db.change("UPDATE ZR_PLUGIN_MD SET DATA_VALUE = ?, DATA_LEN = ?, DATA_TYPE = ? WHERE DATA_NAME = ? AND "
                       "TYPE_ID = ? AND INSTANCE_ID = ? AND SEQ_NUM = ?",
                       {value, newValues.getL_Filler2(), newValues.getL_Filler3(), name, typeId, instance, position});
}

bool ZRDBParameter::retrieve(int32_t n) {
    if (!m_db.usable()) return false;
    // The count is of templates, even for an instance. A count of -1 or 0 refuses every n, because
    // a number is either above it or below 1.
    if (n > getNumberOf() || n < 1) {
        logMessage(kParameterPositionOutOfRange, std::to_string(n));
        return false;
    }
    int32_t typeId = 0, instance = 0;
    if (!linkedRows(&typeId, &instance)) return false;
    // The order matters: the name gives the position, and the three value reads need both. The
    // number n is a rank, not a SEQ_NUM: with rows at positions 2, 5 and 9, n = 2 reads the row at
    // 5.
    if (!retrieveName(typeId, instance, n)) return false;
    const int32_t position = getSequenceNumber(getStr_Filler1(), typeId, instance);
    if (position <= 0) return false;
    setL_Filler1(position);
    return retrieveValue(typeId, instance) && retrieveType(typeId, instance) && retrieveLength(typeId, instance);
}

int32_t ZRDBParameter::getNumberOf() {
    if (!m_db.usable()) return -1;
    bool noParent = false;
    const int32_t typeId = parentTypeId(*this, true, &noParent);
    // A parameter without a parent gives -1, a parent without a usable type id gives 0.
    if (typeId <= 0) return noParent ? -1 : 0;
    return m_db.run("SELECT SEQ_NUM FROM ZR_PLUGIN_MD WHERE INSTANCE_ID = 0 AND SEQ_NUM > 0 AND TYPE_ID = ?", {typeId});
}

bool ZRDBParameter::remove() {
    if (!m_db.usable()) return false;
    bool noParent = false;
    const int32_t typeId = parentTypeId(*this, true, &noParent);
    if (typeId <= 0) return false;
    const std::string name = getStr_Filler1();
    // Looks for the template (instance 0) even when an instance is linked, since the delete below
    // reaches across all instances.
    const int32_t position = getSequenceNumber(name, typeId, 0);
    if (position < 0) return false;
    if (position == 0) {
        logMessage(kTemplateToRemoveMissing, name);
        return false;
    }
    // The template and the value rows of every instance.
    constexpr const char* kDelete = "DELETE FROM ZR_PLUGIN_MD WHERE SEQ_NUM > 0 AND DATA_NAME = ? AND TYPE_ID = ?";
    const int32_t rows = m_db.run(kDelete, {name, typeId});
    if (rows == 0) logMessage(kSqlFailed, kDelete);
    return rows > 0;
}

bool ZRDBParameter::retrieveName(int32_t typeId, int32_t instance, int32_t n) {
    if (!m_db.usable()) return false;
    // Equal positions in name order, so both back ends give the same n-th row.
    const int32_t rows = m_db.run("SELECT DATA_NAME, SEQ_NUM FROM ZR_PLUGIN_MD WHERE SEQ_NUM > 0 AND TYPE_ID = ? AND "
                                  "INSTANCE_ID = ? ORDER BY 2 ASC, 1 ASC",
                                  {typeId, instance});
    if (rows < 0) return false;
    if (rows == 0) {
        logMessage(kNoParameterRow, "instId " + std::to_string(instance) + " and typeId " + std::to_string(typeId));
        return false;
    }
    // Needed besides the check in retrieve(), which counts templates: with 4 templates and 2 value
    // rows for this instance, n = 3 passes there and stops here.
    if (n < 1 || rows < n) {
        logMessage(kParameterPositionOutOfRange, std::to_string(n));
        return false;
    }
    // Rows count from 0, so n = 1 reads row 0. The rows belong to the query just run, so no other
    // query may come in between.
    setStr_Filler1(std::string(m_db.statement()->column(n - 1, 0).view()));
    return true;
}

// The row is the parameter's own: its name as well as its position, since two templates may share a
// position.
bool ZRDBParameter::readValueColumn(int column, int32_t typeId, int32_t instance) {
    // The index must agree with the branches below: 0 is the value, 1 the length, 2 the type.
    static const char* const kQueries[] = {
        "SELECT DATA_VALUE FROM ZR_PLUGIN_MD WHERE TYPE_ID = ? AND INSTANCE_ID = ? AND SEQ_NUM = ? AND DATA_NAME = ?",
        "SELECT DATA_LEN FROM ZR_PLUGIN_MD WHERE TYPE_ID = ? AND INSTANCE_ID = ? AND SEQ_NUM = ? AND DATA_NAME = ?",
        "SELECT DATA_TYPE FROM ZR_PLUGIN_MD WHERE TYPE_ID = ? AND INSTANCE_ID = ? AND SEQ_NUM = ? AND DATA_NAME = ?",
    };
    ZRSqlColumnData value;
    // Position and name are taken from the object, so both must be set before this is called, as
    // retrieve() does.
    if (!m_db.readColumn(kQueries[column], {typeId, instance, getL_Filler1(), getStr_Filler1()}, 0, kNoParameterRow,
                         rowText(typeId, instance, getL_Filler1()), &value))
        return false;
    if (column == 0)
        setStr_Filler2(std::string(value.view()));
    else if (column == 1)
        setL_Filler2(value.asInt());
    else
        setL_Filler3(value.asInt());
    return true;
}

bool ZRDBParameter::retrieveValue(int32_t typeId, int32_t instance) {
    return readValueColumn(0, typeId, instance);
}

bool ZRDBParameter::retrieveLength(int32_t typeId, int32_t instance) {
    return readValueColumn(1, typeId, instance);
}

bool ZRDBParameter::retrieveType(int32_t typeId, int32_t instance) {
    return readValueColumn(2, typeId, instance);
}
