// Format groups: named sets of formats that are handled as a unit.
#include <cstring>
#include <string>

#include "fmgrinternal.h"
#include "xrformats/zrfmgr.h"

using namespace zr::fmgr;

namespace {

// Creates, deletes, looks up and lists format groups and their member formats through SQL on the
// group and membership tables. Callers identify groups and formats by name; the changing methods
// turn those names into ids, check rights against the id and then write, all inside inChange.
// Listings run one query in a GetFirst method, which fills a walk state held in the object, and
// the matching GetNext method reads on from that state. Methods return 1 or 0 and leave the reason
// in m_errorNo.
bool missingGroup(const ZRFMgrFormatGroupInfo* group) {
    return group == nullptr || group->groupName[0] == '\0';
}

bool missingItem(const ZRFMgrFormatGroupInfo* item) {
    return missingGroup(item) || item->formatName[0] == '\0';
}

}  // namespace

// Fills in the name for a known id. Id 0 is refused before any query, and an id without a row
// returns 0 with the caller's record untouched.
short ZRFMgrDB::GetFormatGroupInfo(uint32_t groupId, ZRFMgrFormatGroupInfo* group) {
    if (group == nullptr || groupId == 0) {
        m_errorNo = kBadRecord;
        return 0;
    }
    m_errorNo = kOk;
    if (run("SELECT FMT_GRP_NAME FROM ZRF_FMT_GRP WHERE FMT_GRP_ID = ?", {groupId}) < 1) return 0;
    copyText(group->groupName, sizeof group->groupName, m_st->column(0, 0).view());
    return 1;
}

short ZRFMgrDB::GetFormatGroupInfo(ZRFMgrFormatGroupInfo* group) {
    if (missingGroup(group)) {
        m_errorNo = kBadRecord;
        return 0;
    }
    m_errorNo = kOk;
    // Only answers whether the group exists; the record is left as it is.
    return run("SELECT FMT_GRP_NAME FROM ZRF_FMT_GRP WHERE FMT_GRP_NAME = ?", {nameText(group->groupName)}) >
                   0
               ? 1
               : 0;
}

short ZRFMgrDB::CreateFormatGroup(ZRFMgrFormatGroupInfo* group) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (missingGroup(group)) {
        m_errorNo = kBadRecord;
        return 0;
    }
    // The terminator is checked before trimName, which works on the name as a string in the
    // caller's own record.
    if (!nameTerminated(group->groupName)) {
        m_errorNo = kOutOfRange;
        return 0;
    }
    trimName(group->groupName);
    // Trimming can empty a name that passed the first check, so emptiness is tested again before
    // an id is drawn.
    if (group->groupName[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    m_errorNo = kOk;
    const uint32_t id = GetNextId("ZRF_FMT_GRP");
    if (id == 0) return 0;
    // The right is checked before the insert, so a refusal writes no group row, although the id
    // has already been drawn.
    if (!permitCreate(ZRHierFormatGroup, id)) return 0;
    if (run("INSERT INTO ZRF_FMT_GRP (FMT_GRP_ID, FMT_GRP_NAME) VALUES (?, ?)", {id, group->groupName}) !=
        1) {
        m_errorNo = kInsertRefused;
        return 0;
    }
    return 1;
    });
}

short ZRFMgrDB::DeleteFormatGroup(ZRFMgrFormatGroupInfo* group) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (missingGroup(group)) {
        m_errorNo = kBadRecord;
        return 0;
    }
    const uint32_t id = GetFormatGroupId(nameText(group->groupName).c_str());
    if (id == 0) return 0;
    // The permission step comes first, so that a refusal leaves the group whole.
    if (deletePermissionsComponent(ZRHierFormatGroup, static_cast<int>(id)) < 1) {
        m_errorNo = deniedRight(kNoDeleteRight);
        return 0;
    }
    // Exactly one row has to go; any other result is reported as kNotFound and the member rows are
    // not touched.
    if (run("DELETE FROM ZRF_FMT_GRP WHERE FMT_GRP_ID = ?", {id}) != 1) {
        m_errorNo = kNotFound;
        return 0;
    }
    // A group without members deletes 0 rows here, which is fine; only a negative count is a
    // failure.
    if (run("DELETE FROM ZRF_FMT_GRP_ITEM WHERE FMT_GRP_ID = ?", {id}) < 0) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    m_errorNo = kOk;
    return 1;
    });
}

short ZRFMgrDB::GetFirstFormatGroup(ZRFMgrFormatGroupInfo* group) {
    // The walk is reset even when the record is null, so a refused call does not leave the earlier
    // listing in place.
    resetWalk(m_groups.rows, m_groups.status, m_groups.next, 1);
    if (group == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    const int count = run("SELECT FMT_GRP_NAME FROM ZRF_FMT_GRP ORDER BY FMT_GRP_NAME");
    m_errorNo = kOk;
    // An empty table returns 0 with kOk.
    if (count < 1) return 0;
    return firstOfWalk(m_groups.rows, m_groups.status, m_groups.next, count, 0, group, m_errorNo,
                       [this](int row, ZRFMgrFormatGroupInfo& record) {
                           copyText(record.groupName, sizeof record.groupName, m_st->column(row, 0).view());
                           return kOk;
                       });
}

// Works from m_groups alone and runs no query here, so GetFirstFormatGroup has to come first.
short ZRFMgrDB::GetNextFormatGroup(ZRFMgrFormatGroupInfo* group) {
    return walkNext(m_groups.rows, m_groups.status, m_groups.next, group, m_errorNo);
}

// Shared first step of adding and removing a member. The update right on the group is checked
// before the format is looked up, and on false the ids may be only partly set, so callers must not
// use them.
bool ZRFMgrDB::groupItemIds(const ZRFMgrFormatGroupInfo* item, uint32_t& groupId, uint32_t& formatId) {
    if (missingItem(item)) {
        m_errorNo = kBadRecord;
        return false;
    }
    groupId = GetFormatGroupId(nameText(item->groupName).c_str());
    if (groupId == 0 || !permitUpdate(ZRHierFormatGroup, groupId)) return false;
    formatId = GetFormatId(nameText(item->formatName).c_str());
    return formatId != 0;
}

short ZRFMgrDB::AddFormatGroupItem(ZRFMgrFormatGroupInfo* item) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    uint32_t groupId = 0;
    uint32_t formatId = 0;
    if (!groupItemIds(item, groupId, formatId)) return 0;
    if (run("INSERT INTO ZRF_FMT_GRP_ITEM (FMT_GRP_ID, FMT_ID) VALUES (?, ?)", {groupId, formatId}) != 1) {
        m_errorNo = kInsertRefused;
        return 0;
    }
    m_errorNo = kOk;
    return 1;
    });
}

short ZRFMgrDB::RemoveFormatGroupItem(ZRFMgrFormatGroupInfo* item) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    uint32_t groupId = 0;
    uint32_t formatId = 0;
    if (!groupItemIds(item, groupId, formatId)) return 0;
    // Removing a format that is not a member is not an error.
    if (run("DELETE FROM ZRF_FMT_GRP_ITEM WHERE FMT_GRP_ID = ? AND FMT_ID = ?", {groupId, formatId}) < 0) {
        m_errorNo = kInsertRefused;
        return 0;
    }
    m_errorNo = kOk;
    return 1;
    });
}

// The record is both filter and result: its groupName picks one group, or every group when empty,
// and is read before the first row overwrites it.
short ZRFMgrDB::GetFirstFormatGroupItem(ZRFMgrFormatGroupInfo* item) {
    resetWalk(m_groupItems.rows, m_groupItems.status, m_groupItems.next, 1);
    if (item == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    // The inner joins leave out groups that have no members. The text ends inside its WHERE clause
    // so that a further AND condition can be appended before the ORDER BY.
    const std::string select =
        "SELECT fg.FMT_GRP_NAME, f.FMT_NAME FROM ZRF_FMT_GRP fg, ZRF_FMT_GRP_ITEM fgi, ZRF_FMT f "
        "WHERE fgi.FMT_ID = f.FMT_ID AND fg.FMT_GRP_ID = fgi.FMT_GRP_ID";
    const std::string order = " ORDER BY fg.FMT_GRP_ID, f.FMT_ID";
    const int count = item->groupName[0] == '\0' ? run((select + order).c_str())
                                                 : run((select + " AND fg.FMT_GRP_NAME = ?" + order).c_str(),
                                                       {nameText(item->groupName)});
    m_errorNo = kOk;
    if (count < 1) return 0;
    return firstOfWalk(m_groupItems.rows, m_groupItems.status, m_groupItems.next, count, 0, item, m_errorNo,
                       [this](int row, ZRFMgrFormatGroupInfo& record) {
                           copyText(record.groupName, sizeof record.groupName, m_st->column(row, 0).view());
                           copyText(record.formatName, sizeof record.formatName, m_st->column(row, 1).view());
                           return kOk;
                       });
}

short ZRFMgrDB::GetNextFormatGroupItem(ZRFMgrFormatGroupInfo* item) {
    return walkNext(m_groupItems.rows, m_groupItems.status, m_groupItems.next, item, m_errorNo);
}
