// Collections: ordered chains of other controls, and the check that a chain never reaches itself.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zrfmgrcntl.h"

using namespace zr::fmgr;
using C = ZRFMgrDB::Cntl;

namespace {

// The ids a query of one id parameter returns in its first column; false when it failed.
bool idsOf(ZRFMgrDB& s, const char* sql, uint32_t id, std::vector<uint32_t>& out) {
    // Emptied first, so a vector handed in again carries nothing over from the previous level.
    out.clear();
    const int count = C::run(s, sql, {id});
    // A count of 0 is a good answer: it gives an empty list and true, which ends that chain.
    if (count < 0) return false;
    // The ids are copied out because the rows belong to the manager's one statement object, and
    // its next query replaces them.
    for (int row = 0; row < count; ++row) out.push_back(static_cast<uint32_t>(C::rows(s).column(row, 0).asInt()));
    return true;
}

// 1 when collection `child` may go into collection `parent`, else 0 with the error number set.
short collectionMayHold(ZRFMgrDB& s, uint32_t parent, uint32_t child) {
    // Only collections nest; the other members end a chain.
    const NestingStep down = [&s](uint32_t id, std::vector<uint32_t>& next) {
        return idsOf(s,
                     "SELECT I.CHILD_ID FROM ZRF_COLL_ITEM I JOIN ZRF_CNTL_DSCR K ON K.CNTL_ID = I.CHILD_ID "
                     "WHERE I.CNTL_ID = ? AND K.CNTL_TYPE = 11 ORDER BY I.COLL_SEQ",
                     id, next);
    };
    // The mirror of the step above: it climbs from a collection to the collections that hold it.
    // DISTINCT gives a holder once even when it lists the same child at several places.
    const NestingStep up = [&s](uint32_t id, std::vector<uint32_t>& next) {
        return idsOf(s,
                     "SELECT DISTINCT I.CNTL_ID FROM ZRF_COLL_ITEM I JOIN ZRF_CNTL_DSCR P ON P.CNTL_ID = I.CNTL_ID "
                     "WHERE I.CHILD_ID = ? AND P.CNTL_TYPE = 11 ORDER BY I.CNTL_ID",
                     id, next);
    };
    ZRNesting verdict = ZRNesting::Fine;
    // This runs before the new row is inserted, so the link exists only in the two arguments. If A
    // already holds B and A is to go into B, parent is B, child is A, and the step down from A
    // yields B. A false return means a step's query failed; a refused link comes back in the
    // verdict.
    if (!nestingAfterLink(parent, child, down, up, verdict)) return C::fail(s, kDbError);
    if (verdict != ZRNesting::Fine) return C::fail(s, ZRNestingError(verdict));
    return 1;
}

}  // namespace

// An empty collection is nothing but its descriptor, so no row of its own kind is inserted here.
// The permission step follows the creation because it needs the new id.
short ZRFMgrDB::CreateCollectionCntl(ZRFMgrCollectionCntlInfo* r) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (r == nullptr || r->guard != ZR_RECORD_GUARD) return C::fail(*this, kBadRecord);
    if (C::tooLong(r->cntlName)) return C::fail(*this, kOutOfRange);
    // The length check has to come first: once the field's last byte is known to be zero, the name
    // surely ends inside the field.
    trimName(r->cntlName);
    const uint32_t id = CreateCntl(r->cntlName, ZR_CNTL_COLLECTION);
    if (id == 0) return 0;
    if (!permitCreate(ZRHierCollection, id)) return 0;
    return C::ok(*this);
    });
}

// Puts a member at a place counted from 1, or at the end when the position is below 1 or past the
// last member. With members at 1, 2 and 3, next is 4: position 2 moves the last two to 3 and 4 and
// inserts at 2, while position 0 or 9 inserts at 4.
short ZRFMgrDB::AddCntlToCollection(const char* name, int position, const ZRFMgrCntlInfo* member) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || name[0] == '\0' || member == nullptr || member->guard != ZR_RECORD_GUARD ||
        member->cntlName[0] == '\0') {
        return C::fail(*this, kBadRecord);
    }
    if (C::tooLong(member->cntlName)) return C::fail(*this, kOutOfRange);
    const uint32_t id = GetCntlId(name, ZR_CNTL_COLLECTION);
    if (id == 0) return m_errorNo == kOk ? 0 : C::fail(*this, kNotFound);
    if (!permitUpdate(ZRHierCollection, id)) return 0;
    const uint32_t child = GetCntlId(member->cntlName, member->cntlType);
    if (child == 0) return m_errorNo == kOk ? 0 : C::fail(*this, kNotFound);
    // Only a collection can lead back to its holder or lengthen the nesting, so other kinds skip
    // the check.
    if (member->cntlType == ZR_CNTL_COLLECTION && !collectionMayHold(*this, id, child)) return 0;
    if (C::run(*this, "SELECT MAX(COLL_SEQ) + 1 FROM ZRF_COLL_ITEM WHERE CNTL_ID = ?", {id}) != 1) {
        return C::fail(*this, kDbError);
    }
    int32_t next = C::rows(*this).column(0, 0).asInt();
    // MAX over no rows still returns one row, holding NULL, so an empty collection passes the
    // count test above and starts its numbering here.
    if (next <= 0) next = 1;
    int32_t seq = next;
    if (position >= 1 && position < next) {
        // The members from the position on move one place down.
        if (C::run(*this, "UPDATE ZRF_COLL_ITEM SET COLL_SEQ = COLL_SEQ + 1 WHERE CNTL_ID = ? AND COLL_SEQ >= ?",
                   {id, position}) < 1) {
            // Since position is below next, at least the last member must have moved; a count of 0
            // is therefore a failure too.
            return C::fail(*this, kDbError);
        }
        seq = position;
    }
    if (C::run(*this, "INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (?, ?, ?)", {id, seq, child}) !=
        1) {
        return C::fail(*this, kDbError);
    }
    return C::ok(*this);
    });
}

// Reads descriptors only, so a collection without members is found as well.
short ZRFMgrDB::GetCollectionCntl(ZRGetOp op, ZRFMgrCollectionCntlInfo* r) {
    return C::readNamed(*this, m_collections, op, r, "SELECT D.CNTL_NAME FROM ZRF_CNTL_DSCR D WHERE D.CNTL_TYPE = 11",
                        [](const ZRSqlRowSet& rows, int row, ZRFMgrCollectionCntlInfo& out) {
                            C::nameAndGuard(rows, row, out);
                            return kOk;
                        });
}

// ZRGetNext goes on with the walk kept in m_members and does not look at the name again, so a
// ZRGetFirst for another collection replaces the walk in progress.
short ZRFMgrDB::GetCntlFromCollection(const char* name, ZRGetOp op, ZRFMgrCntlInfo* member) {
    if (name == nullptr || name[0] == '\0' || member == nullptr) return C::fail(*this, kBadRecord);
    std::vector<ZRSqlParam> byName;
    // The record is both search key and result: name and type are copied here because the read
    // zeroes the record before filling it.
    byName.emplace_back(C::text(member->cntlName));
    byName.emplace_back(static_cast<int32_t>(member->cntlType));
    // Members whose descriptor is gone drop out of the join.
    return C::read(*this, m_members, op, member,
                   "SELECT K.CNTL_NAME, K.CNTL_TYPE FROM ZRF_COLL_ITEM I "
                   "JOIN ZRF_CNTL_DSCR P ON P.CNTL_ID = I.CNTL_ID JOIN ZRF_CNTL_DSCR K ON K.CNTL_ID = I.CHILD_ID "
                   "WHERE P.CNTL_NAME = ? AND P.CNTL_TYPE = 11",
                   {name}, "K.CNTL_NAME = ? AND K.CNTL_TYPE = ?", byName, "I.COLL_SEQ",
                   [](const ZRSqlRowSet& rows, int row, ZRFMgrCntlInfo& out) {
                       C::nameAndGuard(rows, row, out);
                       // With name, guard and type set, the record can be passed to
                       // AddCntlToCollection as it is.
                       out.cntlType = static_cast<ZRCntlType>(rows.column(row, 1).asInt());
                       return kOk;
                   });
}

short ZRFMgrDB::UpdateCollectionCntl(const char* name, const ZRFMgrCollectionCntlInfo* r) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || r == nullptr) return C::fail(*this, kBadRecord);
    if (C::tooLong(r->cntlName)) return C::fail(*this, kOutOfRange);
    const uint32_t id = C::updatable(*this, ZRHierCollection, name, ZR_CNTL_COLLECTION);
    if (id == 0) return 0;
    // Membership rows refer to ids, so collections that hold this one still do after a rename.
    if (!UpdateCntl(id, name, r->cntlName)) return 0;
    // The caller adds the members again.
    if (C::run(*this, "DELETE FROM ZRF_COLL_ITEM WHERE CNTL_ID = ?", {id}) < 0) return C::fail(*this, kDbError);
    return C::ok(*this);
    });
}

// The item delete may remove nothing, as an empty collection has no rows. It matches the
// collection as holder only, not rows that name it as a child.
short ZRFMgrDB::DeleteCollectionCntl(const char* name) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    // The members themselves stay.
    return C::deleteControl(*this, name, ZR_CNTL_COLLECTION, ZRHierCollection,
                            {{"DELETE FROM ZRF_COLL_ITEM WHERE CNTL_ID = ?", true}});
    });
}

// The return value tells whether the check could be carried out; the answer itself is in *result.
short ZRFMgrDB::IsRecursiveCollection(const char* name, short* result) {
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        if (result == nullptr) return C::fail(*this, kBadRecord);
        *result = 0;
        if (name == nullptr || C::noneOrEmpty(name)) return C::fail(*this, kBadRecord);
        const uint32_t id = GetCntlId(name, ZR_CNTL_COLLECTION);
        if (id == 0) return C::fail(*this, kNotFound);
        int path[C::kPathSize];
        return IsRecursiveCollection(id, path, 0, result);
    });
}

// Walks depth first, with path[0..depth] holding the ids from the start to the current one. If 5
// holds 7 and 7 holds 5, path becomes 5, 7, and the child 5 matches path[0]. *result is only ever
// set to 1 here, so the caller must clear it first.
short ZRFMgrDB::IsRecursiveCollection(uint32_t id, int* path, int depth, short* result) {
    if (path == nullptr || result == nullptr || depth < 0) return C::fail(*this, kBadRecord);
    // Tested before path is written, since depth is the index used below and the array has
    // kPathSize entries.
    if (depth >= C::kPathSize) {
        // Past the nesting limit: a member that is no collection ends its chain there, a collection
        // makes the chain one the manager never takes.
        const int count = C::run(*this, "SELECT CNTL_TYPE FROM ZRF_CNTL_DSCR WHERE CNTL_ID = ?", {id});
        if (count < 0) return 0;
        if (count > 0 && C::rows(*this).column(0, 0).asInt() == ZR_CNTL_COLLECTION)
            return C::fail(*this, ZRFMGR_NESTING_TOO_DEEP);
        return 1;
    }
    // Each level reads its members on a statement object of its own: the levels above still walk theirs.
    std::unique_ptr<ZRSqlObj> st = C::statement(*this);
    if (!st) return 0;
    // Siblings overwrite this entry in turn; entries beyond depth may be left from another branch
    // and are not compared.
    path[depth] = static_cast<int>(id);
    const int count = st->execute("SELECT CHILD_ID FROM ZRF_COLL_ITEM WHERE CNTL_ID = ? ORDER BY COLL_SEQ", {id});
    if (count < 0) return 0;
    // A member that is no collection has no item rows, so its level ends at once without a check
    // of its type.
    for (int row = 0; row < count; ++row) {
        const int child = st->column(row, 0).asInt();
        // Only the chain from the start to here counts: a control met on another branch is no cycle.
        for (int i = 0; i <= depth; ++i) {
            if (path[i] == child) {
                *result = 1;
                return 1;
            }
        }
        if (!IsRecursiveCollection(static_cast<uint32_t>(child), path, depth + 1, result)) return 0;
        if (*result == 1) return 1;
    }
    return 1;
}
