/*
 * Carries format groups, a group name plus a sorted list of member format names, between the
 * database, the export record and the printed listing. The shared state is m_info, which holds the
 * current group's key, and m_members; the key must be set first, because LoadMembers takes the
 * group name from it. Export by name writes the member formats, then the group record, then its
 * permissions. On the way in, ParseFields fills the same two fields, ResolveRenamed and
 * CheckFailedReferences work on the names, and Create or Update stores them. ReadDatabaseCopy
 * loads the stored list into m_database, where CompareWithDatabase sets it against m_members.
 */
#include "zrfmgrformatgroup.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include "records/zrfinlineliteral.h"
#include "records/zrfmgrformat.h"
#include "zrfcomponenttype.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfmgrperm.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

// The database error for "no row". LoadMembers takes it as the normal end of the walk, and Update
// as a member that was not stored.
constexpr int kNoRows = -2605;
constexpr uint32_t kMsgNoMemory = 1403;
constexpr uint32_t kMsgMemberRenamed = 1404;

}  // namespace

// The caller's record version is not used: the base receives 0 instead, and ParseFields reads one
// layout without version branches.
ZRFMgrFormatGroup::ZRFMgrFormatGroup(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                                     ZRFResultLog* resultLog, const int&)
    : ZRFRecordHandler(session, fmgr, inventory, resultLog, 0, REC_FORMAT_GROUP) {
    ZRFClearRecord(m_info);
}

int ZRFMgrFormatGroup::Append(ZRFFormatGroupMembers& list, const char* formatName) {
    auto* member = new (std::nothrow) CZRFMgrFormatGroupInfo(formatName);
    if (member == nullptr) {
        ZRFWriteMessage(std::cout, kMsgNoMemory);
        std::cout << std::endl;
        std::exit(1);
    }
    // The list owns the member once it has accepted it; a refused one is still ours to delete. The
    // failure is logged here, so callers just return 0.
    if (!list.Append(member)) {
        delete member;
        Fail(-4025, false, __LINE__);
        m_log->LogResult(m_item.type, m_item.name, nullptr);
        return 0;
    }
    return 1;
}

// Needs the group name in m_info. The target list is a parameter, so ReadDetails and Export fill
// m_members while ReadDatabaseCopy fills m_database.
int ZRFMgrFormatGroup::LoadMembers(ZRFFormatGroupMembers& list) {
    list.RemoveAll();
    ZRFMgrFormatGroupInfo row;
    ZRFClearRecord(row);
    std::memcpy(row.groupName, m_info.groupName, sizeof row.groupName);
    bool first = true;
    for (short found = m_fmgr->GetFirstFormatGroupItem(&row); found == 1;
         found = m_fmgr->GetNextFormatGroupItem(&row)) {
        first = false;
        if (Append(list, row.formatName) != 1) return 0;
        // The row is both search key and result, so it is wiped and the group name put back before
        // the next fetch.
        ZRFClearRecord(row);
        std::memcpy(row.groupName, m_info.groupName, sizeof row.groupName);
    }
    // The loop ends the same way after the last row and after an error; the database error tells
    // them apart. An empty group ends with 0 or kNoRows and gives an empty list. The code reported
    // also shows whether the first fetch failed (-4298) or a later one (-4299).
    const int error = DbError();
    if (error != 0 && error != kNoRows) {
        Fail(first ? -4298 : -4299, true, __LINE__);
        m_log->LogResult(REC_FORMAT_GROUP, m_info.groupName, nullptr);
        return 0;
    }
    // CompareWithDatabase compares by position, so both lists must be in the same order.
    list.Sort();
    return 1;
}

short ZRFMgrFormatGroup::ReadByName(const char* name) {
    ZRFClearRecord(m_info);
    ZRFCopyName(m_info.groupName, sizeof m_info.groupName, name);
    return m_fmgr->GetFormatGroupInfo(&m_info) == 1 ? 1 : 0;
}

short ZRFMgrFormatGroup::ReadFirst() {
    ZRFClearRecord(m_info);
    return m_fmgr->GetFirstFormatGroup(&m_info) == 1 ? 1 : 0;
}

// Clearing m_info loses the previous group's name, so the place in the walk is kept by m_fmgr, not
// here.
short ZRFMgrFormatGroup::ReadNext() {
    ZRFClearRecord(m_info);
    return m_fmgr->GetNextFormatGroup(&m_info) == 1 ? 1 : 0;
}

int ZRFMgrFormatGroup::ReadDetails() {
    return LoadMembers(m_members);
}

// Stops at the first member that fails. m_pairs is null unless Export by name is running with a
// pair list.
int ZRFMgrFormatGroup::ExportDependencies(std::ostream* out) {
    ZRFMgrFormat format(m_session, m_fmgr, m_inventory, m_log, 40);
    if (!format.IsValid()) return 0;
    for (int i = 0; i < m_members.Count(); ++i)
        if (format.ExportByName(m_members.At(i)->GetFormatName(), out, m_pairs) != 1) return 0;
    return 1;
}

int ZRFMgrFormatGroup::Export(const char* name, std::ostream* out, ZRFRuleOptionList* pairs) {
    if (!m_valid) return 0;
    try {
        m_log->ResetStatus();
        ZRFClearRecord(m_info);
        ZRFCopyName(m_info.groupName, sizeof m_info.groupName, name);
        // m_item carries the name into the log results, the inventory entry and the permission
        // export, so it is set along with m_info.
        ZRFCopyName(m_item.name, sizeof m_item.name, name);
        const ZRFNameRead read(m_session);
        // A refused read of the group itself has no code of its own: that of the walk's group read.
        if (m_fmgr->GetFormatGroupInfo(&m_info) != 1) return ReadByNameFailed(read, FirstFailedCode(), true);
        if (IsProcessed()) return 1;
        if (LoadMembers(m_members) != 1) return 0;
        // ExportDependencies has no parameter for the pairs, so they travel through this field. It
        // is set back before the result is tested, so a failed member does not leave it pointing
        // at the caller's list.
        m_pairs = pairs;
        const int members = ExportDependencies(out);
        m_pairs = nullptr;
        if (members != 1) return 0;
        if (WriteRecord(out) != 1) return 0;
        // The inventory takes a heap copy, since m_item changes with the next group. It is entered
        // after the record was written, so a group that failed earlier is not listed.
        auto* copy = new (std::nothrow) ZRFInventoryItem(m_item);
        if (copy == nullptr) {
            ZRFWriteMessage(std::cout, kMsgNoMemory);
            std::cout << std::endl;
            std::exit(1);
        }
        if (!m_inventory->InsertSorted(copy)) {
            delete copy;
            Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
            m_log->LogResult(m_item.type, m_item.name, nullptr);
            return 0;
        }
        ZRFMgrPerm perm(m_session, m_fmgr, m_inventory, m_log);
        // A zero from the permission export counts as a failure only if the log status is set too;
        // with a zero status the group still succeeds.
        return perm.Export(m_item, out) == 0 && m_log->GetStatus() != 0 ? 0 : 1;
    } catch (const std::bad_alloc&) {
        Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
        m_log->LogResult(m_item.type, m_item.name, nullptr);
        return 0;
    }
}

// A group G with members A and B becomes G,2!A!B! apart from the encoding of the names.
// ParseFields gets the name separately and starts at the count.
int ZRFMgrFormatGroup::WriteFields(std::ostream& record) {
    if (!ZREncodeQELF(record, m_info.groupName, ",")) return 0;
    record << m_members.Count() << '!';
    for (int i = 0; i < m_members.Count(); ++i)
        if (!ZREncodeQELF(record, m_members.At(i)->GetFormatName(), "!")) return 0;
    return record.good() ? 1 : 0;
}

int ZRFMgrFormatGroup::ParseFields(const char* name, char** cursor) {
    ZRFClearRecord(m_info);
    m_members.RemoveAll();
    m_failedIndex = -1;
    ZRFCopyName(m_info.groupName, sizeof m_info.groupName, name);
    int count = 0;
    // With "2!A!B!" the count is 2 and four characters remain, so it passes; a count of 5 before
    // the same text is refused.
    if (ZRFDecodeNumberField(cursor, "!", count) != 0) return ParseFailed(__LINE__);
    // Every member takes at least its separator: a count the record cannot hold is refused before
    // anything is allocated for it.
    if (count > 0 && static_cast<size_t>(count) > std::strlen(*cursor)) return ParseFailed(__LINE__);
    char formatName[kZRFRecordNameMax + 1];
    for (int i = 0; i < count; ++i) {
        if (ZRFDecodeNameField(cursor, "!", false, formatName) != 0) return ParseFailed(__LINE__);
        if (Append(m_members, formatName) != 1) return 0;
    }
    // The order in the record is not relied on; sorting makes the list comparable with the stored
    // one.
    m_members.Sort();
    return 1;
}

int ZRFMgrFormatGroup::ResolveRenamed() {
    ZRFRenamedList* renamed = g_fmgrIe.GetRenamedList();
    if (renamed == nullptr || renamed->Count() == 0) return 1;
    for (int i = 0; i < m_members.Count(); ++i) {
        CZRFMgrFormatGroupInfo* member = m_members.At(i);
        // The search takes a pair of items, so the old name and type fill both halves of the key.
        ZRFInventoryItem original;
        ZRFCopyName(original.name, sizeof original.name, member->GetFormatName());
        original.type = REC_FORMAT;
        const ZRFRenamedComp key(original, original);
        ZRFRenamedComp* entry = renamed->Search(key);
        if (entry == nullptr) continue;
        const char* newName = entry->GetRenamed().name;
        ZRFWriteMessage(std::cout, kMsgMemberRenamed, static_cast<int32_t>(i), member->GetFormatName(), newName);
        std::cout << "\n\n" << std::flush;
        // Done after the message, which still needs the old name from the member.
        member->SetFormatName(newName);
    }
    // A new name can break the order: A, C with A renamed to Z is Z, C until sorted again.
    m_members.Sort();
    return 1;
}

int ZRFMgrFormatGroup::CheckFailedReferences() {
    if (m_inventory->Count() == 0) return 1;
    for (int i = 0; i < m_members.Count(); ++i) {
        ZRFInventoryItem member;
        ZRFCopyName(member.name, sizeof member.name, m_members.At(i)->GetFormatName());
        member.type = REC_FORMAT;
        // Find gives an index, so 0 is a hit as well; a member format found in the inventory fails
        // the group.
        if (m_inventory->Find(member) >= 0) return Fail(-4009, false, __LINE__);
    }
    return 1;
}

void ZRFMgrFormatGroup::Dump() {
    m_log->DumpFormatGroup(m_info.groupName, &m_members, m_failedIndex);
}

short ZRFMgrFormatGroup::AddMembers() {
    for (int i = 0; i < m_members.Count(); ++i) {
        ZRFMgrFormatGroupInfo item;
        ZRFClearRecord(item);
        std::memcpy(item.groupName, m_info.groupName, sizeof item.groupName);
        ZRFCopyName(item.formatName, sizeof item.formatName, m_members.At(i)->GetFormatName());
        if (m_fmgr->AddFormatGroupItem(&item) != 1) {
            // Dump hands this index to the log, to point at the member that was refused.
            m_failedIndex = i;
            Fail(-4296, true, __LINE__);
            return -1;
        }
    }
    return 1;
}

// Returns 1 when created, 0 when the group already exists, and -1 when the database refused the
// group or a member.
short ZRFMgrFormatGroup::Create() {
    // The database copy first: an existing group is compared, never created again.
    ZRFMgrFormatGroupInfo stored;
    ZRFClearRecord(stored);
    std::memcpy(stored.groupName, m_info.groupName, sizeof stored.groupName);
    if (m_fmgr->GetFormatGroupInfo(&stored) == 1) return 0;
    ZRFMgrFormatGroupInfo group = m_info;
    if (m_fmgr->CreateFormatGroup(&group) != 1) {
        Fail(-4293, true, __LINE__);
        return -1;
    }
    return AddMembers();
}

// Reads into a separate record and list, so the parsed group in m_info and m_members stays intact
// for the comparison.
short ZRFMgrFormatGroup::ReadDatabaseCopy() {
    ZRFMgrFormatGroupInfo stored;
    ZRFClearRecord(stored);
    std::memcpy(stored.groupName, m_info.groupName, sizeof stored.groupName);
    if (m_fmgr->GetFormatGroupInfo(&stored) != 1) return 0;
    return LoadMembers(m_database) == 1 ? 1 : 0;
}

// Returns 0 or 1. Different lengths end it at once, which also keeps the shared index of the loop
// inside both lists.
int ZRFMgrFormatGroup::CompareWithDatabase() {
    int differences = 0;
    if (m_log->CompareInt("Length of Format List", m_database.Count(), m_members.Count()) != 0) return 1;
    char label[40];
    for (int i = 0; i < m_members.Count(); ++i) {
        std::snprintf(label, sizeof label, "Format #%d ", i);
        // One differing name shifts those behind it: stored A, B, C against A, C, D differs at #1
        // and again at #2, although C is in both. Hence the stop at the first.
        if (m_log->CompareString(label, m_database.At(i)->GetFormatName(), m_members.At(i)->GetFormatName()) != 0) {
            ++differences;
            break;
        }
    }
    return differences;
}

// Removing before adding avoids adding a member twice: with A, B, C stored and B, D in the record,
// B is removed, D is not found, then both are added, leaving A, B, C, D.
short ZRFMgrFormatGroup::Update() {
    // A record without members changes nothing: stored members it does not name stay.
    for (int i = 0; i < m_members.Count(); ++i) {
        ZRFMgrFormatGroupInfo item;
        ZRFClearRecord(item);
        std::memcpy(item.groupName, m_info.groupName, sizeof item.groupName);
        ZRFCopyName(item.formatName, sizeof item.formatName, m_members.At(i)->GetFormatName());
        // A member not stored in the group is no error.
        if (m_fmgr->RemoveFormatGroupItem(&item) != 1 && DbError() != kNoRows && DbError() != 0) {
            m_failedIndex = i;
            Fail(-4297, true, __LINE__);
            return -1;
        }
    }
    return AddMembers();
}

// The store calls copy their key from m_info, so this is enough to redirect Create and AddMembers
// to the new name.
void ZRFMgrFormatGroup::Rename(const char* newName) {
    ZRFCopyName(m_info.groupName, sizeof m_info.groupName, newName);
}

void ZRFMgrFormatGroup::PrintFields(std::ostream& out) {
    for (int i = 0; i < m_members.Count(); ++i) ZRFPrintField("Format", m_members.At(i)->GetFormatName(), out, 1);
}
