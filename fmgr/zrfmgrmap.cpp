// Maps: versioned sets of field mappings, and the links through which a map inherits the mappings
// of its parents.
//
// CreateMap moves the links that follow the latest version and copies the old version's mappings and
// links after its insert; those three statements do not change its result, so a failure there leaves
// the new version without its copies in the caller's transaction.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fmgrinternal.h"
#include "pvx26base/zrdialect.h"
#include "xrformats/zrfmgr.h"
#include "xrperms/zrpermissions.h"

using namespace zr::fmgr;

namespace {

// Reported when a walk meets a map already on its path, and when a new link would make a map its
// own ancestor.
constexpr int32_t kCycle = -2643;
// descriptionText reads at most this many characters, and UpdateMap writes a terminator at this
// index, so the description field must hold at least 255 bytes.
constexpr size_t kDescriptionLimit = 254;
// Longest ancestor list or link tree a walk builds: a lattice of links doubles it at every level.
constexpr int kWalkCap = 10000;

// "NONE" counts as no name, just like an empty field. The comparison is exact, so "none" is looked
// up as an ordinary name.
bool namesNothing(const std::string& name) {
    return name.empty() || name == "NONE";
}

// Cuts trailing blanks of a name field in place, never reading past it.
void cutTrailingBlanks(char* field) {
    // A field filled to its last byte has no terminator, hence the bounded length. "RATE  " leaves
    // as "RATE", and a name of blanks alone becomes empty.
    size_t n = boundedLength(field, ZRFMGR_NAME_SIZE);
    while (n > 0 && field[n - 1] == ' ') field[--n] = '\0';
}

// Longer text is cut without an error, and a field without a terminator is read no further than
// the limit.
std::string descriptionText(const char* field) {
    return std::string(field, boundedLength(field, kDescriptionLimit));
}

// GetMapIdsFromMapInfo refuses a record without this mark, so records handed out by the lists here
// can be passed straight back in.
void guarded(ZRFMgrMapInfo& r) {
    r.guard = ZR_RECORD_GUARD;
}

}  // namespace

// The walks over links: each keeps the ids of its current path, so a cycle made outside these
// operations ends the walk instead of looping.
struct ZRFMgrDB::MapWalk {
    // The walk borrows the object and its m_st. Nested calls run their statements through the same
    // m_st, so a level must copy what it needs out of its rows before it recurses.
    ZRFMgrDB& s;
    // Callers seed this with the id the walk starts from, so a link leading back to the start also
    // counts as a cycle.
    std::vector<uint32_t> path;

    int fail(int32_t error) {
        s.m_errorNo = error;
        return -1;
    }

    // The parents of a map version in link order; false on a statement error.
    bool parents(uint32_t id, std::vector<uint32_t>& out) {
        const int n =
            s.run("SELECT PARENT_MAP_ID FROM ZRF_MAP_LINK WHERE CHILD_MAP_ID = ? ORDER BY SEQ_NUM", {id});
        if (n < 0) return false;
        // The ids leave the statement here, before ancestors runs the same query for each parent.
        for (int i = 0; i < n; ++i) {
            uint32_t parent = 0;
            s.m_st->column(i, 0).getData(&parent);
            out.push_back(parent);
        }
        return true;
    }

    bool onPath(uint32_t id) const { return std::find(path.begin(), path.end(), id) != path.end(); }

    // 1, or -1 with the error number set.
    int ancestors(uint32_t id, ZRctypArray<uint32_t>& out) {
        std::vector<uint32_t> ids;
        if (!parents(id, ids)) return fail(kDbError);
        for (uint32_t parent : ids) {
            // The test is against the current path, not against what was already found. A map
            // reached by two separate routes is therefore legal and appears twice in the list.
            if (onPath(parent)) return fail(kCycle);
            path.push_back(parent);
            const int r = ancestors(parent, out);
            path.pop_back();
            if (r < 0) return r;
        }
        // Parents go in after the ancestors of all of them, so far maps come before near ones. If
        // M has parents A and B, and A has parent C, the list is C, A, B. Readers let later
        // entries override earlier ones, so this order decides which mapping wins.
        for (uint32_t parent : ids) {
            // GetLast is the index of the last entry, so GetLast() + 1 is the next free slot.
            // Slots 0 to 9999 can be filled; the next entry fails the whole walk with kDbError.
            if (out.GetLast() + 1 >= kWalkCap) return fail(kDbError);
            out.At(out.GetLast() + 1) = parent;
        }
        return 1;
    }

    // 1 with links added, 0 without links, -1 with the error number set.
    int links(uint32_t id, int32_t level, ZRctypArray<ZRFMgrMapLink>& out) {
        // Column 0 is the sort key and is not read below. The join to m2 supplies the parent's
        // name and drops links whose parent has no version above 0.
        const int n = s.run(
            "SELECT b.SEQ_NUM, m.NAME, m.VERSION, m2.NAME, b.PARENT_MAP_VERSION, b.PARENT_MAP_ID "
            "FROM ZR_CMPNT m, ZR_CMPNT m2, ZRF_MAP_LINK b WHERE m.ID = ? AND m2.VERSION > 0 AND m.TYPE = 29 "
            "AND b.CHILD_MAP_ID = m.ID AND m2.ID = b.PARENT_MAP_ID ORDER BY b.SEQ_NUM",
            {id});
        if (n <= 0) return 0;
        std::vector<uint32_t> ids;
        for (int i = 0; i < n; ++i) {
            if (out.GetLast() + 1 >= kWalkCap) return fail(kDbError);
            ZRFMgrMapLink& l = out.At(out.GetLast() + 1);
            // The slot is cleared first so that fields not set below hold zeros.
            std::memset(&l, 0, sizeof l);
            copyText(l.childMapName, sizeof l.childMapName, s.m_st->column(i, 1).view());
            l.childMapVersion = s.m_st->column(i, 2).asInt();
            copyText(l.parentMapName, sizeof l.parentMapName, s.m_st->column(i, 3).view());
            l.parentMapVersion = s.m_st->column(i, 4).asInt();
            l.linkLevel = level;
            l.guard = ZR_RECORD_GUARD;
            uint32_t parent = 0;
            s.m_st->column(i, 5).getData(&parent);
            ids.push_back(parent);
        }
        // The links of one map stay together, and the subtrees of its parents follow. If M links
        // to A and B, and A links to C, the order is M-A and M-B at level 1, then A-C at level 2.
        for (uint32_t parent : ids) {
            if (onPath(parent)) return fail(kCycle);
            path.push_back(parent);
            const int r = links(parent, level + 1, out);
            path.pop_back();
            // A 0 from below means that parent has no links of its own, which is the normal end of
            // a branch.
            if (r < 0) return r;
        }
        return 1;
    }
};

// ---- resolution ----

uint32_t ZRFMgrDB::GetMapId(const char* name, int32_t& version) {
    if (name == nullptr || name[0] == '\0') return refuse(m_errorNo, kOutOfRange);
    int n = 0;
    // A version below 1 asks for the latest. Rows come highest first, so with versions 1, 2 and 3
    // the first row is 3.
    if (version < 1) {
        n =
            run("SELECT ID, VERSION FROM ZR_CMPNT WHERE NAME = ? AND TYPE = 29 AND VERSION > 0 ORDER BY "
                "VERSION DESC",
                {name});
    } else {
        n = run("SELECT ID, VERSION FROM ZR_CMPNT WHERE NAME = ? AND VERSION = ? AND TYPE = 29",
                {name, version});
    }
    if (n < 0) return DbError(__FILE__, __LINE__);
    if (n == 0) return refuse(m_errorNo, kNotFound);
    uint32_t id = 0;
    m_st->column(0, 0).getData(&id);
    // The version found is written back. A caller that must keep its 0, meaning latest, has to
    // pass a copy.
    version = m_st->column(0, 1).asInt();
    m_errorNo = kOk;
    return id;
}

// Turns the names in a map record into ids. It returns 1 even when names are not found: an id of 0
// shows which one failed, and callers must test the ids they depend on.
short ZRFMgrDB::GetMapIdsFromMapInfo(ZRFMgrMapInfo* map, MapIdInfo* ids) {
    if (map == nullptr || ids == nullptr || map->guard != ZR_RECORD_GUARD || map->mapName[0] == '\0')
        return refuse(m_errorNo, kBadRecord);
    // Clearing makes 0 the value for "not found" in the ids that follow.
    std::memset(ids, 0, sizeof *ids);
    const std::string name = nameText(map->mapName);
    const std::string out = nameText(map->outFieldName);
    const std::string in = nameText(map->inFieldName);
    const std::string op = nameText(map->childCntlName);
    const std::string control = nameText(map->controlName);
    copyText(ids->mapName, sizeof ids->mapName, name);
    copyText(ids->outFieldName, sizeof ids->outFieldName, out);
    copyText(ids->inFieldName, sizeof ids->inFieldName, in);
    copyText(ids->childCntlName, sizeof ids->childCntlName, op);
    copyText(ids->controlName, sizeof ids->controlName, control);
    // An empty control name gets -1, which keeps it apart from 0, the value for "NONE" or for a
    // name that was not found.
    if (op.empty()) ids->childCntlId = -1;
    if (control.empty()) ids->controlId = -1;

    m_errorNo = kOk;
    const int n =
        run("SELECT ID, VERSION FROM ZR_CMPNT WHERE NAME = ? AND TYPE = 29 AND VERSION > 0 ORDER BY VERSION",
            {name});
    // Each row overwrites the one before until the wanted version matches, so without a match the
    // highest version remains. With versions 1, 2 and 4, asking for 2 stops at 2, while asking for
    // 0 runs on to 4.
    for (int i = 0; i < n; ++i) {
        m_st->column(i, 0).getData(&ids->mapId);
        ids->mapVersion = static_cast<uint32_t>(m_st->column(i, 1).asInt());
        if (static_cast<int32_t>(ids->mapVersion) == map->mapVersion) break;
    }
    // Collected over the lookups and turned into the error number at the end, so that a later
    // successful lookup cannot hide an earlier miss.
    bool missing = false;
    auto resolve = [&](const std::string& text, auto lookupId) -> uint32_t {
        if (namesNothing(text)) return 0;
        const uint32_t id = lookupId(text.c_str());
        if (id == 0) missing = true;
        return id;
    };
    ids->outFieldId = resolve(out, [this](const char* t) { return GetFieldId(t); });
    ids->inFieldId = resolve(in, [this](const char* t) { return GetFieldId(t); });
    // Skipping the call keeps the -1 set above for an empty name, since resolve would return 0 for
    // it. The control name below is treated the same way.
    if (!namesNothing(op)) {
        ids->childCntlId = static_cast<int32_t>(resolve(op, [this, map](const char* t) {
            return GetCntlId(t, static_cast<ZRCntlType>(map->childCntlType));
        }));
    }
    if (!namesNothing(control)) {
        ids->controlId =
            static_cast<int32_t>(resolve(control, [this](const char* t) { return GetOutMstrCntlId(t); }));
    }
    // An unknown map name does not count as missing here. The call then returns 1 with kOk and
    // mapId 0, which is why callers check mapId themselves.
    m_errorNo = missing ? kNotFound : kOk;
    return 1;
}

// ---- maps ----

short ZRFMgrDB::CreateMap(ZRFMgrMapInfo* map) {
    // Version 0 asks for the next version, filled with copies of the latest one's mappings and
    // links. A positive version is created under that number and starts without them.
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (map == nullptr) return refuse(m_errorNo, kBadRecord);
    if (map->mapVersion < 0) return refuse(m_errorNo, kBadRequest);
    if (!nameTerminated(map->mapName)) return refuse(m_errorNo, kOutOfRange);
    // Trimmed in the caller's record, before the name is copied into the ids and from there into
    // the insert.
    cutTrailingBlanks(map->mapName);
    const int32_t requested = map->mapVersion;
    // A copy with version 0 matches no stored version, so the lookup below ends on the highest
    // one. The caller's record keeps the version it asked for.
    ZRFMgrMapInfo latest = *map;
    latest.mapVersion = 0;
    MapIdInfo ids;
    if (!GetMapIdsFromMapInfo(&latest, &ids)) return 0;
    // Stays 0 when the name is new; there is then nothing to move or copy.
    const uint32_t oldId = ids.mapId;

    const uint32_t id = GetNextCmpntId(ZRHierMap);
    if (id == 0) return 0;
    std::string description = descriptionText(map->mapDescription);
    // An empty description is stored as one blank, so the insert does not bind an empty string.
    if (description.empty()) description = " ";
    // With 3 as the latest version, a request of 0 gives 4 and a request of 7 gives 7. A new name
    // has mapVersion 0 and so starts at 1.
    const int32_t version = requested >= 1 ? requested : static_cast<int32_t>(ids.mapVersion) + 1;
    if (run("INSERT INTO ZR_CMPNT (NAME, VERSION, DESCRIPTION, ID, TYPE) VALUES (?, ?, ?, ?, 29)",
            {ids.mapName, version, description, id}) != 1) {
        m_errorNo = kInsertRefused;
        return 0;
    }
    if (oldId != 0) {
        // PARENT_MAP_VERSION 0 marks a link that follows the latest version, and its stored parent
        // id has to be moved by hand. Links made to a fixed version keep their parent.
        run("UPDATE ZRF_MAP_LINK SET PARENT_MAP_ID = ? WHERE PARENT_MAP_ID = ? AND PARENT_MAP_VERSION = 0",
            {id, oldId});
        if (requested == 0) {
            run("INSERT INTO ZRF_MAP_ENTRY (MAP_ID, OUTPUT_FLD_ID, INPUT_FLD_ID, ACCESS_MODE, SUBSCRIPT, "
                "OP_CNTL_ID, "
                "OUTPUT_CNTL_ID) SELECT ?, OUTPUT_FLD_ID, INPUT_FLD_ID, ACCESS_MODE, SUBSCRIPT, OP_CNTL_ID, "
                "OUTPUT_CNTL_ID FROM ZRF_MAP_ENTRY WHERE MAP_ID = ?",
                {id, oldId});
            // SEQ_NUM is copied unchanged, so the new version ranks its parents in the same order
            // as the old one.
            run("INSERT INTO ZRF_MAP_LINK (CHILD_MAP_ID, SEQ_NUM, PARENT_MAP_ID, PARENT_MAP_VERSION) "
                "SELECT ?, SEQ_NUM, PARENT_MAP_ID, PARENT_MAP_VERSION FROM ZRF_MAP_LINK WHERE CHILD_MAP_ID = "
                "?",
                {id, oldId});
        }
    }
    map->mapVersion = version;
    // This needs the id of the new version, so it comes after the insert. If it refuses, the
    // method returns 0 although the record already carries the new version number.
    if (!permitCreate(ZRHierMap, id)) return 0;
    m_errorNo = kOk;
    return 1;
    });
}

// oldMap selects the version and newMap supplies the name and description. One version is one row
// with its own id, so a rename leaves other versions under the old name.
short ZRFMgrDB::UpdateMap(ZRFMgrMapInfo* oldMap, ZRFMgrMapInfo* newMap) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (oldMap == nullptr || newMap == nullptr) return refuse(m_errorNo, kBadRecord);
    if (oldMap->mapVersion < 1) return refuse(m_errorNo, kBadRequest);
    MapIdInfo ids;
    if (!GetMapIdsFromMapInfo(oldMap, &ids)) return 0;
    if (ids.mapId == 0) return refuse(m_errorNo, kNotFound);
    if (!permitUpdate(ZRHierMap, ids.mapId)) return 0;
    // The version cannot be changed here; the caller's record gets the number of the row being
    // updated.
    newMap->mapVersion = static_cast<int32_t>(ids.mapVersion);
    // Cuts the caller's text at the same point as descriptionText, so the record shows what is
    // stored.
    newMap->mapDescription[kDescriptionLimit] = '\0';
    return oneRowChanged(
        run("UPDATE ZR_CMPNT SET NAME = ?, DESCRIPTION = ? WHERE ID = ? AND VERSION > 0 AND TYPE = 29",
            {nameText(newMap->mapName), descriptionText(newMap->mapDescription), ids.mapId}));
    });
}

// A map that others inherit from is not deleted. The checks come first, then the permissions, the
// mappings, the map row and finally its links to its own parents.
short ZRFMgrDB::DeleteMap(ZRFMgrMapInfo* map) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (map == nullptr) return refuse(m_errorNo, kBadRecord);
    if (map->mapVersion < 1) return refuse(m_errorNo, kBadRequest);
    MapIdInfo ids;
    if (!GetMapIdsFromMapInfo(map, &ids)) return 0;
    if (ids.mapId == 0) return refuse(m_errorNo, kNotFound);
    // The right is tested before anything changes: a refused delete keeps the grant.
    if (m_deleteRegardless == 0 && m_permissionSkip == 0) {
        if (mayUpdateAndOwn(ZRHierMap, ids.mapId) != 1) return refuse(m_errorNo, deniedRight(kNoDeleteRight));
    }
    map->mapVersion = static_cast<int32_t>(ids.mapVersion);
    const int parents = run("SELECT COUNT(*) FROM ZRF_MAP_LINK WHERE PARENT_MAP_ID = ?", {ids.mapId});
    // COUNT(*) yields exactly one row, even for a count of zero, so any other result is a
    // statement failure.
    if (parents != 1) return static_cast<short>(DbError(__FILE__, __LINE__));
    // Any link naming this version as parent blocks the delete, whether it follows the latest
    // version or a fixed one. Those links would otherwise point to an id that is gone.
    if (m_st->column(0, 0).asInt() > 0) return refuse(m_errorNo, kReservedId);
    if (deletePermissionsComponent(ZRHierMap, static_cast<int>(ids.mapId)) < 1)
        return refuse(m_errorNo, deniedRight(kNoDeleteRight));
    // Zero rows is fine here, since a map may have no mappings. The same holds for the links
    // below, but not for the map row itself.
    if (run("DELETE FROM ZRF_MAP_ENTRY WHERE MAP_ID = ?", {ids.mapId}) < 0)
        return static_cast<short>(DbError(__FILE__, __LINE__));
    const int n = run("DELETE FROM ZR_CMPNT WHERE ID = ? AND VERSION > 0 AND TYPE = 29", {ids.mapId});
    if (n < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    if (n == 0) return refuse(m_errorNo, kNotFound);
    if (run("DELETE FROM ZRF_MAP_LINK WHERE CHILD_MAP_ID = ?", {ids.mapId}) < 0) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    m_errorNo = kOk;
    return 1;
    });
}

// Goes by name and version alone and does not check the guard, so a caller need fill in just those
// two. A version below 1 reads the latest and is replaced by the number found.
short ZRFMgrDB::GetMapInfo(ZRFMgrMapInfo* map) {
    if (map == nullptr) return refuse(m_errorNo, kBadRecord);
    const std::string name = nameText(map->mapName);
    const int n =
        map->mapVersion < 1
            ? run("SELECT VERSION, DESCRIPTION FROM ZR_CMPNT WHERE NAME = ? AND VERSION > 0 AND TYPE = 29 "
                  "ORDER BY VERSION DESC",
                  {name})
            : run("SELECT VERSION, DESCRIPTION FROM ZR_CMPNT WHERE NAME = ? AND VERSION = ? AND TYPE = 29",
                  {name, map->mapVersion});
    if (n < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    if (n == 0) return refuse(m_errorNo, kNotFound);
    map->mapVersion = m_st->column(0, 0).asInt();
    copyText(map->mapDescription, sizeof map->mapDescription, m_st->column(0, 1).view());
    m_errorNo = kOk;
    return 1;
}

short ZRFMgrDB::GetFirstMap(ZRFMgrMapInfo* map) {
    if (map == nullptr) return refuse(m_errorNo, kBadRecord);
    // Reset ahead of the query, so that a failing statement does not leave the walk on the rows of
    // an earlier one.
    resetWalk(m_maps.rows, m_maps.status, m_maps.next, 1);
    const int n =
        run("SELECT NAME, VERSION, DESCRIPTION FROM ZR_CMPNT WHERE TYPE = 29 AND VERSION > 0 ORDER BY NAME, "
            "VERSION");
    if (n < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    return firstOfWalk(m_maps.rows, m_maps.status, m_maps.next, n, 0, map, m_errorNo,
                       [this](int row, ZRFMgrMapInfo& r) {
                           copyText(r.mapName, sizeof r.mapName, m_st->column(row, 0).view());
                           r.mapVersion = m_st->column(row, 1).asInt();
                           copyText(r.mapDescription, sizeof r.mapDescription, m_st->column(row, 2).view());
                           // Lets the caller pass the listed record on to operations that check
                           // the guard.
                           guarded(r);
                           return kOk;
                       });
}

// Continues the walk GetFirstMap began. It works from m_maps and not from m_st, so other
// statements may run between the calls. The object has one such walk, and a new GetFirstMap
// replaces it.
short ZRFMgrDB::GetNextMap(ZRFMgrMapInfo* map) {
    return walkNext(m_maps.rows, m_maps.status, m_maps.next, map, m_errorNo);
}

// ---- field mappings ----

namespace {

// The checks a created or changed mapping passes; false with the error number set.
bool mappingChecks(ZRFMgrDB& s, ZRFMgrMapInfo* map, MapIdInfo& ids, bool create, int32_t& error,
                   int (ZRFMgrDB::*permit)(int, uint32_t)) {
    // refuse returns 0, so comparing it with 0 gives false and sets the error number in one step.
    if (map == nullptr) return refuse(error, kBadRecord) != 0;
    // Mappings are edited in a stated version; 0 for the latest is not accepted, although the
    // reading calls allow it.
    if (map->mapVersion < 1) return refuse(error, kBadRequest) != 0;
    if (create) {
        if (!nameTerminated(map->mapName)) return refuse(error, kOutOfRange) != 0;
        cutTrailingBlanks(map->mapName);
    }
    if (!s.GetMapIdsFromMapInfo(map, &ids)) return false;
    if (ids.mapId == 0) return refuse(error, kNotFound) != 0;
    if (!(s.*permit)(ZRHierMap, ids.mapId)) return false;
    // An id of 0 behind a real name means the lookup failed. Empty names and "NONE" pass, so a
    // mapping may go without an input field or controls.
    const bool unknownName = (!namesNothing(ids.inFieldName) && ids.inFieldId == 0) ||
                             (!namesNothing(ids.childCntlName) && ids.childCntlId == 0) ||
                             (!namesNothing(ids.controlName) && ids.controlId == 0);
    // The output field is the one name a mapping must have, because it identifies the entry within
    // its map. Access modes run from -1 to 9, both included.
    if (map->accessMode < -1 || map->accessMode > 9 || ids.outFieldId == 0 || unknownName)
        return refuse(error, kBadRequest) != 0;
    map->mapVersion = static_cast<int32_t>(ids.mapVersion);
    return true;
}

}  // namespace

short ZRFMgrDB::CreateFieldMapping(ZRFMgrMapInfo* map) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    MapIdInfo ids;
    if (!mappingChecks(*this, map, ids, true, m_errorNo, &ZRFMgrDB::permitUpdate)) return 0;
    // The table holds ids, and BuildMapInfoList joins the names back in. The braces around
    // accessMode and subscript make widened copies, so no reference is bound to a packed field.
    if (run("INSERT INTO ZRF_MAP_ENTRY (MAP_ID, OUTPUT_FLD_ID, INPUT_FLD_ID, ACCESS_MODE, SUBSCRIPT, "
            "OP_CNTL_ID, "
            "OUTPUT_CNTL_ID) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {ids.mapId, ids.outFieldId, ids.inFieldId, int32_t{map->accessMode}, int32_t{map->subscript},
             ids.childCntlId, ids.controlId}) != 1) {
        m_errorNo = kInsertRefused;
        return 0;
    }
    m_errorNo = kOk;
    return 1;
    });
}

short ZRFMgrDB::UpdateFieldMapping(ZRFMgrMapInfo* map) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    MapIdInfo ids;
    if (!mappingChecks(*this, map, ids, false, m_errorNo, &ZRFMgrDB::permitUpdate)) return 0;
    // The row is found by map and output field, so the output field itself cannot be changed here.
    // Inherited mappings live under the parent's id and are not matched.
    const int n =
        run("UPDATE ZRF_MAP_ENTRY SET INPUT_FLD_ID = ?, ACCESS_MODE = ?, SUBSCRIPT = ?, OP_CNTL_ID = ?, "
            "OUTPUT_CNTL_ID = ? WHERE MAP_ID = ? AND OUTPUT_FLD_ID = ?",
            {ids.inFieldId, int32_t{map->accessMode}, int32_t{map->subscript}, ids.childCntlId, ids.controlId,
             ids.mapId, ids.outFieldId});
    if (n < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    return oneRowChanged(n);
    });
}

short ZRFMgrDB::DeleteFieldMapping(ZRFMgrMapInfo* map) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (map == nullptr) return refuse(m_errorNo, kBadRecord);
    if (map->mapVersion < 1) return refuse(m_errorNo, kBadRequest);
    MapIdInfo ids;
    if (!GetMapIdsFromMapInfo(map, &ids)) return 0;
    // The lookup falls back to the highest version, so a request beyond it is caught here: asking
    // for 5 when 3 is the highest is refused as not found.
    if (ids.mapId == 0 || map->mapVersion > static_cast<int32_t>(ids.mapVersion) || ids.outFieldId == 0)
        return refuse(m_errorNo, kNotFound);
    if (!permitUpdate(ZRHierMap, ids.mapId)) return 0;
    map->mapVersion = static_cast<int32_t>(ids.mapVersion);
    const int n =
        run("DELETE FROM ZRF_MAP_ENTRY WHERE MAP_ID = ? AND OUTPUT_FLD_ID = ?", {ids.mapId, ids.outFieldId});
    if (n < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    return oneRowChanged(n);
    });
}

// Lists the mappings stored for one map id, without its parents. An outFieldId of 0 means the
// whole map; any other value selects a single output field.
short ZRFMgrDB::BuildMapInfoList(uint32_t mapId, ZRctypArray<ZRFMgrMapInfo>& out, uint32_t outFieldId) {
    // Outer join syntax differs between databases. The form supplies the null function, the end of
    // the FROM clause and the extra conditions for the session's type.
    const zr::db::OuterJoinForm form =
        zr::db::mapOuterJoinForm(m_session != nullptr ? m_session->getSessionType() : "");
    const std::string nul = form.nullFunction;
    std::string sql =
        "SELECT m.NAME, m.VERSION, m.DESCRIPTION, ofld.FLD_NAME, ifld.FLD_NAME, me.ACCESS_MODE, "
        "me.SUBSCRIPT, " +
        nul + "(cd.CNTL_NAME, ''), cd.CNTL_TYPE, " + nul + "(om.CNTL_NAME, '')";
    // This must stay the eleventh column, because the statement sorts by position with ORDER BY
    // 11. A column added before it would change the sort key.
    if (outFieldId == 0) sql += ", me.OUTPUT_FLD_ID";
    sql += " FROM ZRF_FLD ofld, ZRF_FLD ifld, ZR_CMPNT m, ZRF_MAP_ENTRY me";
    // The aliases cd and om used in the select list are not in the FROM text above, so they have
    // to come from this piece. The outer joins keep entries that have no controls.
    sql += form.joinText;
    sql +=
        " WHERE me.MAP_ID = ? AND m.TYPE = 29 AND m.ID = me.MAP_ID AND m.VERSION > 0 AND "
        "ofld.FLD_ID = me.OUTPUT_FLD_ID AND ifld.FLD_ID = me.INPUT_FLD_ID";
    sql += form.condition;
    const int n = outFieldId != 0 ? run((sql + " AND me.OUTPUT_FLD_ID = ?").c_str(), {mapId, outFieldId})
                                  : run((sql + " ORDER BY 11").c_str(), {mapId});
    if (n < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    // For the callers that go through a chain, this just means that the map adds nothing of its
    // own.
    if (n == 0) return refuse(m_errorNo, kNotFound);
    out.Reserve(n + 1);
    for (int i = 0; i < n; ++i) {
        // Rows are written from index 0 and later slots are left alone, so a caller reusing the
        // array must clear it first.
        ZRFMgrMapInfo& r = out.At(i);
        std::memset(&r, 0, sizeof r);
        copyText(r.mapName, sizeof r.mapName, m_st->column(i, 0).view());
        r.mapVersion = m_st->column(i, 1).asInt();
        copyText(r.mapDescription, sizeof r.mapDescription, m_st->column(i, 2).view());
        copyText(r.outFieldName, sizeof r.outFieldName, m_st->column(i, 3).view());
        copyText(r.inFieldName, sizeof r.inFieldName, m_st->column(i, 4).view());
        r.accessMode = static_cast<int16_t>(m_st->column(i, 5).asInt());
        r.subscript = static_cast<int16_t>(m_st->column(i, 6).asInt());
        copyText(r.childCntlName, sizeof r.childCntlName, m_st->column(i, 7).view());
        r.childCntlType = m_st->column(i, 8).asInt();
        copyText(r.controlName, sizeof r.controlName, m_st->column(i, 9).view());
        guarded(r);
    }
    return 1;
}

// Adds the ancestors to out without the map itself. A map without parents succeeds and adds
// nothing.
int ZRFMgrDB::BuildBaseMapIdList(uint32_t mapId, ZRctypArray<uint32_t>& out) {
    MapWalk walk{*this, {mapId}};
    return walk.ancestors(mapId, out) < 0 ? 0 : 1;
}

// Returns 0 both for a map without links and for a failed walk; a cycle or the cap shows in the
// error number.
short ZRFMgrDB::BuildMapLinkList(uint32_t mapId, int32_t level, ZRctypArray<ZRFMgrMapLink>& out) {
    MapWalk walk{*this, {mapId}};
    return walk.links(mapId, level, out) > 0 ? 1 : 0;
}

namespace {

// The ids whose mappings a map version sees, ancestors first and the map itself last; 0 on failure
// (a cycle -2643, a list past its cap -2604, else -2605).
uint32_t mapChain(ZRFMgrDB& s, ZRFMgrMapInfo* map, ZRctypArray<uint32_t>& chain, int32_t& error) {
    const std::string name = nameText(map->mapName);
    int32_t version = map->mapVersion;  // a packed field is never bound to a reference
    const uint32_t id = s.GetMapId(name.c_str(), version);
    // The caller's record now names the version the chain was built for, even if it asked for the
    // latest.
    map->mapVersion = version;
    if (id == 0) {
        error = kNotFound;
        return 0;
    }
    if (!s.BuildBaseMapIdList(id, chain)) {
        // A cycle or database error set by the walk is kept; anything else is reported as not
        // found.
        if (error != kCycle && error != kDbError) error = kNotFound;
        return 0;
    }
    // The map goes last so that its own mappings override inherited ones.
    chain.At(chain.GetLast() + 1) = id;
    return id;
}

}  // namespace

short ZRFMgrDB::GetFieldMapping(ZRFMgrMapInfo* map) {
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        if (map == nullptr) return refuse(m_errorNo, kBadRecord);
        ZRctypArray<uint32_t> chain;
        if (mapChain(*this, map, chain, m_errorNo) == 0) return 0;
        const uint32_t fieldId = GetFieldId(nameText(map->outFieldName).c_str());
        if (fieldId == 0) return refuse(m_errorNo, kNotFound);
        ZRctypArray<ZRFMgrMapInfo> found;
        // The loop does not stop at the first hit, because later entries take precedence. For the
        // chain C, A, M with the field mapped in C and M, the result is M's mapping.
        for (int i = 0; i <= chain.GetLast(); ++i) {
            found.Clear();
            // The whole record is replaced, including map name and version. For an inherited
            // mapping the caller therefore gets back the name of the ancestor that defines it.
            if (BuildMapInfoList(chain.At(i), found, fieldId)) *map = found.At(0);
        }
        // A chain member without this field leaves kNotFound behind, so the number is set again
        // after the loop.
        m_errorNo = kOk;
        return 1;
    });
}

// Merges the mappings of the chain into one list with one row per output field, then hands out the
// first.
short ZRFMgrDB::GetFirstFieldMapping(ZRFMgrMapInfo* map) {
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        if (map == nullptr) return refuse(m_errorNo, kBadRecord);
        resetWalk(m_mappings.rows, m_mappings.status, m_mappings.next, 1);
        ZRctypArray<uint32_t> chain;
        if (mapChain(*this, map, chain, m_errorNo) == 0) return 0;
        ZRctypArray<ZRFMgrMapInfo> found;
        int count = 0;
        for (int i = 0; i <= chain.GetLast(); ++i) {
            found.Clear();
            if (!BuildMapInfoList(chain.At(i), found, 0)) continue;
            for (int k = 0; k <= found.GetLast(); ++k) {
                const ZRFMgrMapInfo& r = found.At(k);
                int at = 0;
                // A field already listed is overwritten in place. If the parent maps X and Y and
                // the child maps Y and Z, the list is X, the child's Y, then Z.
                while (at < count && std::strcmp(m_mappings.rows.At(at).outFieldName, r.outFieldName) != 0)
                    ++at;
                m_mappings.rows.At(at) = r;
                if (at == count) ++count;
            }
        }
        m_errorNo = kOk;
        // Returning 0 with kOk tells the caller that the map exists but neither it nor its
        // ancestors have mappings.
        if (count == 0) return 0;
        return handOut(m_mappings.rows, m_mappings.status, 0, map, m_errorNo);
    });
}

// Serves the list merged by GetFirstFieldMapping, so changes made to mappings since then do not
// show until the walk is started again.
short ZRFMgrDB::GetNextFieldMapping(ZRFMgrMapInfo* map) {
    return walkNext(m_mappings.rows, m_mappings.status, m_mappings.next, map, m_errorNo);
}

// ---- map links ----

namespace {

// The ids of a link's child (its own version) and parent (0: the latest), versions untouched.
bool linkEnds(ZRFMgrDB& s, const ZRFMgrMapLink* link, int32_t parentVersion, uint32_t& child,
              uint32_t& parent) {
    // GetMapId writes the version it found into its argument. The copy, like the by-value
    // parentVersion, keeps the link record as the caller filled it.
    int32_t childVersion = link->childMapVersion;
    child = s.GetMapId(nameText(link->childMapName).c_str(), childVersion);
    if (child == 0) return false;
    parent = s.GetMapId(nameText(link->parentMapName).c_str(), parentVersion);
    return parent != 0;
}

}  // namespace

short ZRFMgrDB::CreateMapLink(ZRFMgrMapLink* link) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (link == nullptr) return refuse(m_errorNo, kBadRecord);
    // A link belongs to one stated version of the child, while the parent may be given as 0 to
    // follow its latest version.
    if (link->childMapVersion < 1) return refuse(m_errorNo, kBadRequest);
    if (!nameTerminated(link->childMapName) || !nameTerminated(link->parentMapName))
        return refuse(m_errorNo, kOutOfRange);
    cutTrailingBlanks(link->childMapName);
    cutTrailingBlanks(link->parentMapName);
    uint32_t child = 0, parent = 0;
    if (!linkEnds(*this, link, link->parentMapVersion, child, parent)) return refuse(m_errorNo, kNotFound);
    if (!permitUpdate(ZRHierMap, child)) return 0;
    // The ancestor list below does not contain the parent itself, so a link from a map to itself
    // needs its own test.
    if (parent == child) return refuse(m_errorNo, kCycle);
    ZRctypArray<uint32_t> ancestors;
    if (!BuildBaseMapIdList(parent, ancestors)) return 0;
    // The link closes a ring if the child is already above the parent. If A inherits from B,
    // linking B to parent A finds B among A's ancestors and is refused.
    for (int i = 0; i <= ancestors.GetLast(); ++i) {
        if (ancestors.At(i) == child) return refuse(m_errorNo, kCycle);
    }
    if (run("SELECT MAX(SEQ_NUM) FROM ZRF_MAP_LINK WHERE CHILD_MAP_ID = ?", {child}) != 1) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    // The new link goes to the end: after 3 comes 4, and the floor of 0 makes 1 the lowest number.
    // Being last, its parent overrides the child's earlier parents where both map the same field.
    const int32_t seq = std::max(0, m_st->column(0, 0).asInt()) + 1;
    // GetMapId takes any version below 1 as the latest, but CreateMap moves just the links stored
    // with exactly 0. A negative value left here would stop the link from following new versions.
    if (link->parentMapVersion < 0) link->parentMapVersion = 0;
    if (run("INSERT INTO ZRF_MAP_LINK (CHILD_MAP_ID, SEQ_NUM, PARENT_MAP_ID, PARENT_MAP_VERSION) VALUES (?, "
            "?, ?, ?)",
            {child, seq, parent, link->parentMapVersion}) != 1) {
        m_errorNo = kInsertRefused;
        return 0;
    }
    m_errorNo = kOk;
    return 1;
    });
}

short ZRFMgrDB::DeleteMapLink(ZRFMgrMapLink* link) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (link == nullptr) return refuse(m_errorNo, kBadRecord);
    if (link->childMapVersion < 1) return refuse(m_errorNo, kBadRequest);
    uint32_t child = 0, parent = 0;
    int32_t parentVersion = link->parentMapVersion;
    if (!linkEnds(*this, link, parentVersion, child, parent)) return refuse(m_errorNo, kNotFound);
    link->parentMapVersion = parentVersion;
    if (!permitUpdate(ZRHierMap, child)) return 0;
    // The match is on the parent's id and not on PARENT_MAP_VERSION, so a link to that version
    // goes whether it was fixed or following the latest.
    const int n =
        run("DELETE FROM ZRF_MAP_LINK WHERE CHILD_MAP_ID = ? AND PARENT_MAP_ID = ?", {child, parent});
    if (n < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    // CreateMapLink does not refuse a second link to the same parent, so several rows may go at
    // once. They are reported as one change.
    return oneRowChanged(n > 0 ? 1 : 0);
    });
}

// Removes the links to the map's parents; links in which it is the parent stay. Unlike
// DeleteMapLink, it accepts a version below 1 and then clears the latest version.
short ZRFMgrDB::ClearAllMapLinks(ZRFMgrMapInfo* map) {
    if (map == nullptr) return refuse(m_errorNo, kBadRecord);
    int32_t version = map->mapVersion;
    const uint32_t id = GetMapId(nameText(map->mapName).c_str(), version);
    map->mapVersion = version;
    if (id == 0) return refuse(m_errorNo, kNotFound);
    if (!permitUpdate(ZRHierMap, id)) return 0;
    const int n = run("DELETE FROM ZRF_MAP_LINK WHERE CHILD_MAP_ID = ?", {id});
    if (n < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    return oneRowChanged(n > 0 ? 1 : 0);
}

// Without a child name this lists the links of all maps in one flat query. With one, it walks the
// link tree of that map upwards through its parents.
short ZRFMgrDB::GetFirstMapLink(ZRFMgrMapLink* link) {
    // The null test comes first so that nameText is not given a field of a null link. The null
    // itself is refused inside.
    return oneCommitIf(
        link == nullptr || !nameText(link->childMapName).empty(), m_session, m_errorNo, [&]() -> short {
            if (link == nullptr) return refuse(m_errorNo, kBadRecord);
            resetWalk(m_mapLinks.rows, m_mapLinks.status, m_mapLinks.next, 1);
            m_errorNo = kOk;
            // Taken before the walk hands out its first row, which overwrites the caller's record.
            const std::string child = nameText(link->childMapName);
            if (child.empty()) {
                const int n =
                    run("SELECT b.SEQ_NUM, m.NAME, m.VERSION, m2.NAME, b.PARENT_MAP_VERSION FROM ZR_CMPNT m, "
                        "ZR_CMPNT m2, "
                        "ZRF_MAP_LINK b WHERE m2.VERSION > 0 AND m.TYPE = 29 AND b.CHILD_MAP_ID = m.ID AND "
                        "m2.ID = "
                        "b.PARENT_MAP_ID "
                        "ORDER BY m.NAME, m.VERSION, b.SEQ_NUM");
                if (n < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
                return firstOfWalk(
                    m_mapLinks.rows, m_mapLinks.status, m_mapLinks.next, n, 0, link, m_errorNo,
                    [this](int row, ZRFMgrMapLink& l) {
                        copyText(l.childMapName, sizeof l.childMapName, m_st->column(row, 1).view());
                        l.childMapVersion = m_st->column(row, 2).asInt();
                        copyText(l.parentMapName, sizeof l.parentMapName, m_st->column(row, 3).view());
                        l.parentMapVersion = m_st->column(row, 4).asInt();
                        l.guard = ZR_RECORD_GUARD;
                        return kOk;
                    });
            }
            int32_t version = link->childMapVersion;
            const uint32_t id = GetMapId(child.c_str(), version);
            if (id == 0) return refuse(m_errorNo, kNotFound);
            // Set before the walk so that a map without links returns 0 with kOk, while a cycle or
            // the cap replaces it with an error.
            m_errorNo = kOk;
            if (!BuildMapLinkList(id, 1, m_mapLinks.rows)) return 0;  // no links, or a cycle or the cap
            return handOut(m_mapLinks.rows, m_mapLinks.status, 0, link, m_errorNo);
        });
}

// Serves the flat list or the tree, whichever GetFirstMapLink built last; both share m_mapLinks.
short ZRFMgrDB::GetNextMapLink(ZRFMgrMapLink* link) {
    return walkNext(m_mapLinks.rows, m_mapLinks.status, m_mapLinks.next, link, m_errorNo);
}
