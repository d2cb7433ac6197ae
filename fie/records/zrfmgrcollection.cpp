/*
 * Carries collection controls, which are ordered lists of other controls, between the formatter
 * manager's database and text records. Export works depth first: a collection is read, its chain
 * of enclosing collections is checked, its members are exported through a dispatcher that comes
 * back here for nested collections, and only then is its own record written, so members precede
 * the collection that names them. For import, a record is parsed into m_info and m_members, its
 * members can be renamed or refused, and the control is stored before its members are added.
 * Throughout, m_count says how many entries of m_members are in use.
 */
#include "zrfmgrcollection.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "records/zrfmgrdefault.h"
#include "records/zrfmgrexit.h"
#include "records/zrfmgrfix.h"
#include "records/zrfmgrlength.h"
#include "records/zrfmgrmath.h"
#include "records/zrfmgrsubstitute.h"
#include "records/zrfmgrsubstring.h"
#include "records/zrfmgrtrim.h"
#include "zrfcomponenttype.h"
#include "zrfexportfile.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfmgrperm.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

// A member or collection walk that stops with this number or with 0 has simply reached its end;
// another error number means the read broke off.
constexpr int32_t kNoRows = -2605;
constexpr int32_t kNoHandler = -4022;
constexpr int32_t kMemberNotAdded = -4251;
// The shortest member a record can hold: an empty name, a one-digit type and the two separators.
constexpr size_t kShortestMember = 3;

// Folds the handler's result into 1 or 0, which leaves -1 free for the dispatcher to say that a
// type has no handler.
template <class Handler>
int ExportWith(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* log,
               int recordVersion, const char* name, std::ostream* out) {
    Handler handler(session, fmgr, inventory, log, recordVersion);
    if (!handler.IsValid()) return 0;
    return handler.Export(name, out) == 1 ? 1 : 0;
}

}  // namespace

// 1 when the control was exported, 0 when that failed, -1 when the type has no case here. Callers
// must keep 0 and -1 apart: ExportMembers carries on after 0 but gives up on -1. The chain matters
// to collections alone, the one kind that leads back into this function.
int ZRFExportOperationControl(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                              ZRFResultLog* log, int recordVersion, int cntlType, const char* name,
                              std::ostream* out, const ZRFCollectionChain* chain) {
    switch (cntlType) {
        case ZR_CNTL_SUBSTITUTE:
            return ExportWith<ZRFMgrSubstitute>(session, fmgr, inventory, log, recordVersion, name, out);
        case ZR_CNTL_AFFIX:
            return ExportWith<ZRFMgrFix>(session, fmgr, inventory, log, recordVersion, name, out);
        case ZR_CNTL_DEFAULT:
            return ExportWith<ZRFMgrDefault>(session, fmgr, inventory, log, recordVersion, name, out);
        case ZR_CNTL_LENGTH:
            return ExportWith<ZRFMgrLength>(session, fmgr, inventory, log, recordVersion, name, out);
        case ZR_CNTL_SUBSTRING:
            return ExportWith<ZRFMgrSubstring>(session, fmgr, inventory, log, recordVersion, name, out);
        case ZR_CNTL_USER_EXIT:
            return ExportWith<ZRFMgrExit>(session, fmgr, inventory, log, recordVersion, name, out);
        case ZR_CNTL_MATH_EXPRESSION:
            return ExportWith<ZRFMgrMath>(session, fmgr, inventory, log, recordVersion, name, out);
        // Not done through ExportWith, because the chain has to be set between construction and
        // Export, which checks it before going into the members.
        case ZR_CNTL_COLLECTION: {
            ZRFMgrCollection handler(session, fmgr, inventory, log, recordVersion);
            if (!handler.IsValid()) return 0;
            handler.SetChain(chain);
            return handler.Export(name, out) == 1 ? 1 : 0;
        }
        case ZR_CNTL_TRIM:
            return ExportWith<ZRFMgrTrim>(session, fmgr, inventory, log, recordVersion, name, out);
        default:
            return -1;
    }
}

// With names shown as plain text, a collection C of two members A (type 3) and B (type 7) becomes
// "C,2!A,3!B,7!". Parse relies on these separators and on the count standing before the members.
int ZRFCollectionRecord::Write(const char* name, ZRFCollectionMembers& members, int count, std::ostream& out) {
    if (!ZREncodeQELF(out, name, ",")) return 0;
    out << count << "!";
    for (int i = 0; i < count; ++i) {
        const ZRFMgrCntlInfo& m = members[i];
        if (!ZREncodeQELF(out, m.cntlName, ",")) return 0;
        out << static_cast<int32_t>(m.cntlType) << "!";
    }
    // One test at the end is enough for the numbers written above, since a stream that has failed
    // stays failed.
    return out.good() ? 1 : 0;
}

// Starts at the count, as the collection's own name has already been taken off the cursor. The
// count is handed out only after the last member parsed, so on -4004 it is 0 even if some entries
// of members were filled.
int ZRFCollectionRecord::Parse(char** cursor, int recordVersion, ZRFCollectionMembers& members, int& count) {
    count = 0;
    members.Clear();
    int stated = 0;
    if (ZRFDecodeNumberField(cursor, "!", stated, 0) != 0) return -4004;
    // Holds the stated count against the text that is left before the list grows: 12 characters
    // have room for at most 4 members, so a stated 5 is refused here and not after allocating for
    // it.
    if (static_cast<size_t>(stated) > std::strlen(*cursor) / kShortestMember) return -4004;
    // These two versions write names as three decimal digits a byte, so "AB" stands as 065066.
    const bool triplets = recordVersion == 31 || recordVersion == 32;
    for (int i = 0; i < stated; ++i) {
        ZRFMgrCntlInfo& m = members[i];
        // Indexing is what extends the list. A count that still does not reach past i means there
        // is no entry i, so this test must come before the first write to m.
        if (members.Count() <= i) return -4004;
        ZRFClearRecord(m);
        if (ZRFDecodeNameField(cursor, ",", triplets, m.cntlName) != 0) return -4004;
        int type = 0;
        if (ZRFDecodeNumberField(cursor, "!", type) != 0) return -4004;
        m.cntlType = static_cast<ZRCntlType>(type);
    }
    count = stated;
    return 0;
}

// Gives the number of differences, 0 for equal. The loop follows the record's members, so stored
// members beyond them show up in the count alone: 3 stored against 2 in the record, the first two
// alike, gives 1.
int ZRFCollectionRecord::Compare(ZRFResultLog& log, const char* dbName, ZRFCollectionMembers& db, int dbCount,
                                 const char* name, ZRFCollectionMembers& members, int count) {
    log.ClearDifferences();
    int differences = 0;
    if (log.CompareString("collection cntlName", dbName, name) != 0) ++differences;
    if (log.CompareInt("collection count", dbCount, count) != 0) ++differences;
    ZRFMgrCntlInfo empty;
    ZRFClearRecord(empty);
    char label[64];
    for (int i = 0; i < count; ++i) {
        // A member the database does not have is compared with a cleared entry, so its fields are
        // reported as differences and db is not indexed past dbCount.
        const ZRFMgrCntlInfo& d = i < dbCount ? db[i] : empty;
        const ZRFMgrCntlInfo& f = members[i];
        std::snprintf(label, sizeof label, "collection item #%d cntlName", i);
        if (log.CompareString(label, d.cntlName, f.cntlName) != 0) ++differences;
        std::snprintf(label, sizeof label, "collection item #%d cntlType", i);
        if (log.CompareInt(label, int(d.cntlType), int(f.cntlType)) != 0) ++differences;
    }
    return differences;
}

void ZRFCollectionRecord::List(ZRFCollectionMembers& members, int count, std::ostream& out) {
    for (int i = 0; i < count; ++i) {
        ZRFPrintControlType("Operation Type", members[i].cntlType, out, 1);
        ZRFPrintField("Operation Name", members[i].cntlName, out, 1);
    }
}

ZRFMgrCollection::ZRFMgrCollection(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                                   ZRFResultLog* resultLog, const int& recordVersion)
    : ZRFControlHandler(session, fmgr, inventory, resultLog, recordVersion, REC_COLLECTION_CONTROL) {
    ZRFClearRecord(m_info);
    ZRFClearRecord(m_database);
}

ZRFMgrCollection::~ZRFMgrCollection() {
    m_members.FreeRowBuffer();
    m_dbMembers.FreeRowBuffer();
}

// The record is cleared before the name is copied in, so name must not point into m_info.
short ZRFMgrCollection::ReadByName(const char* name) {
    ZRFClearRecord(m_info);
    ZRFCopyName(m_info.cntlName, sizeof m_info.cntlName, name);
    return m_fmgr->GetCollectionCntl(ZRGetByName, &m_info) ? 1 : 0;
}

short ZRFMgrCollection::ReadFirst() {
    ZRFClearRecord(m_info);
    return m_fmgr->GetCollectionCntl(ZRGetFirst, &m_info) ? 1 : 0;
}

// The record is cleared here too, so the place in the walk is not carried by m_info but kept by
// the formatter manager since ReadFirst.
short ZRFMgrCollection::ReadNext() {
    ZRFClearRecord(m_info);
    return m_fmgr->GetCollectionCntl(ZRGetNext, &m_info) ? 1 : 0;
}

// Fetches until a read fails, then lets the error number decide. With three members, reads 0 to 2
// succeed and read 3 finds no row: count becomes 3 and the last index 2, which drops the slot
// taken for the failed read. An empty collection gives 0 with count 0. A real error gives -4252 on
// the first read and -4270 on a later one.
int ZRFMgrCollection::ReadMembers(const char* name, ZRFCollectionMembers& members, int& count) {
    count = 0;
    members.Clear();
    for (int i = 0;; ++i) {
        ZRFMgrCntlInfo& m = members[i];
        if (members.Count() <= i) return i == 0 ? -4252 : -4270;
        ZRFClearRecord(m);
        if (!m_fmgr->GetCntlFromCollection(name, i == 0 ? ZRGetFirst : ZRGetNext, &m)) {
            const int error = DbError();
            if (error != 0 && error != kNoRows) return i == 0 ? -4252 : -4270;
            count = i;
            members.SetLast(i - 1);
            return 0;
        }
    }
}

// Turns the code of ReadMembers into 1 or 0. A failure is already logged on return, so callers
// only have to stop.
int ZRFMgrCollection::ReadOwnMembers() {
    const int code = ReadMembers(m_info.cntlName, m_members, m_count);
    if (code == 0) return 1;
    Fail(code, true, __LINE__);
    m_log->LogResult(m_item.type, m_item.name, nullptr);
    return 0;
}

// The chain lists the enclosing collections, innermost first, so the same member twice side by
// side is no cycle. If A holds B and B holds A, the inner A sees the chain B, A: its depth is 3
// and its name matches. It needs m_info.cntlName, so it runs after ReadByName, and it must run
// before the members are followed, or a cycle would recurse without end.
int ZRFMgrCollection::CheckChain() {
    const int depth = m_chain != nullptr ? m_chain->depth + 1 : 1;
    bool cycle = false;
    for (const ZRFCollectionChain* c = m_chain; c != nullptr && !cycle; c = c->up)
        cycle = std::strcmp(c->name, m_info.cntlName) == 0;
    const ZRNesting verdict = ZRNestingAt(depth, cycle);
    if (verdict == ZRNesting::Fine) return 1;
    Fail(ZRF_NESTING_BROKEN, false, __LINE__);
    m_log->LogResult(m_item.type, m_item.name, nullptr, ZRFNestingText(verdict).c_str());
    return 0;
}

int ZRFMgrCollection::Export(const char* name, std::ostream* out) {
    if (!m_valid) return 0;
    try {
        m_log->ResetStatus();
        // The name asked for goes in first so that a failed read is reported under it; after the
        // read the name as the database returned it takes its place.
        ZRFCopyName(m_item.name, sizeof m_item.name, name != nullptr ? name : "");
        const ZRFNameRead read(m_session);
        if (ReadByName(name != nullptr ? name : "") != 1) return ReadByNameFailed(read, -4276, true);
        ZRFCopyName(m_item.name, sizeof m_item.name, m_info.cntlName);
        if (CheckChain() != 1) return 0;
        if (ReadOwnMembers() != 1) return 0;
        // A collection written before has its members visited again; they are written once all the same.
        if (ExportMembers(out) != 1) return 0;
        if (IsProcessed()) return 1;
        // Marked as processed only once the record is written, so a refused write does not leave
        // the collection counted as exported.
        if (WriteRecord(out) != 1) return 0;
        if (MarkProcessed() != 1) return 0;
        return ExportPermission(out);
    } catch (const std::bad_alloc&) {
        Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
        m_log->LogResult(m_item.type, m_item.name, nullptr);
        return 0;
    }
}

// A member that fails does not stop its siblings, but the result is then 0 and the collection's
// own record is not written. A type without a handler ends the loop at once.
int ZRFMgrCollection::ExportMembers(std::ostream* out) {
    // This link lives on the stack and points at m_info.cntlName, so m_info must stay unchanged
    // until the loop is done.
    const ZRFCollectionChain self{m_info.cntlName, m_chain, m_chain != nullptr ? m_chain->depth + 1 : 1};
    bool failed = false;
    for (int i = 0; i < m_count; ++i) {
        const ZRFMgrCntlInfo& m = m_members[i];
        // An entry of this type ends the list, even when m_count reaches further.
        if (m.cntlType == ZR_CNTL_NONE) break;
        // The dispatcher has no case for these three kinds and would answer -1, which would fail
        // the whole collection.
        if (m.cntlType == ZR_CNTL_CASE || m.cntlType == ZR_CNTL_JUSTIFY || m.cntlType == ZR_CNTL_DATA_TYPE_CONVERT)
            continue;
        const int result = ZRFExportOperationControl(m_session, m_fmgr, m_inventory, m_log, m_recordVersion,
                                                     m.cntlType, m.cntlName, out, &self);
        if (result < 0) {
            Fail(kNoHandler, false, __LINE__);
            m_log->LogResult(m_item.type, m_item.name, nullptr);
            return 0;
        }
        if (result != 1) failed = true;
    }
    return failed ? 0 : 1;
}

// Writes the nested collections, deepest first: if A holds B and B holds C, the order is C, B, and
// then A by ExportForAll. No permission record is written for them here; each gets it on its own
// turn in ExportAll.
int ZRFMgrCollection::ExportMemberCollections(std::ostream* out) {
    const ZRFCollectionChain self{m_info.cntlName, m_chain, m_chain != nullptr ? m_chain->depth + 1 : 1};
    bool failed = false;
    for (int i = 0; i < m_count; ++i) {
        const ZRFMgrCntlInfo& m = m_members[i];
        if (m.cntlType == ZR_CNTL_NONE) break;
        // The other kinds were written before the collections.
        if (m.cntlType != ZR_CNTL_COLLECTION) continue;
        // Each member needs a handler of its own, because m_info and m_members of this one are
        // still in use by the loop.
        ZRFMgrCollection member(m_session, m_fmgr, m_inventory, m_log, m_recordVersion);
        member.SetChain(&self);
        if (!member.IsValid() || member.ReadByName(m.cntlName) != 1) {
            failed = true;
            continue;
        }
        ZRFCopyName(member.m_item.name, sizeof member.m_item.name, member.m_info.cntlName);
        if (member.CheckChain() != 1 || member.ReadOwnMembers() != 1 || member.ExportMemberCollections(out) != 1) {
            failed = true;
            continue;
        }
        if (!member.IsProcessed() && (member.WriteRecord(out) != 1 || member.MarkProcessed() != 1)) failed = true;
    }
    return failed ? 0 : 1;
}

// One step of ExportAll. There is no chain check for the starting collection: a cycle back to it
// is caught when it turns up again as a member, because ExportMemberCollections puts it in the
// chain.
int ZRFMgrCollection::ExportForAll(const char* name, std::ostream* out, ZRFCapture& capture) {
    m_log->ResetStatus();
    if (ReadByName(name) != 1) return 0;
    ZRFCopyName(m_item.name, sizeof m_item.name, m_info.cntlName);
    if (ReadOwnMembers() != 1) return 0;
    if (ExportMemberCollections(out) != 1) return 0;
    if (!IsProcessed() && (WriteRecord(out) != 1 || MarkProcessed() != 1)) return 0;
    // Every collection gets its permission record here, also one written before as a member.
    if (ExportPermission(out) != 1) {
        int32_t code = 0;
        // A failed permission export counts as a failure only when the capture holds a nonzero
        // tool error; otherwise the collection is taken as exported.
        if (capture.LastToolError(&code) && code != 0) return 0;
    }
    return 1;
}

// All names are gathered before the first export, so the reads each export makes through the same
// m_fmgr cannot fall between ReadFirst and ReadNext. The first collection that fails ends the run.
int ZRFMgrCollection::ExportAll(std::ostream* out) {
    if (!m_valid) return 0;
    ZRFCapture capture;
    try {
        m_log->ResetStatus();
        std::vector<std::string> names;
        if (ReadFirst() != 1) {
            const int error = DbError();
            // A database without collections is a success with nothing written.
            if (error == 0 || error == kNoRows) return 1;
            Fail(FirstFailedCode(), true, __LINE__);
            m_log->LogResult(0, "", nullptr);
            return 0;
        }
        do {
            names.emplace_back(m_info.cntlName);
        } while (ReadNext() == 1);
        // The loop above ends on a failed ReadNext whatever the cause, so the error number has to
        // tell the end of the list from a broken read. Nothing has been exported yet at this
        // point.
        const int error = DbError();
        if (error != 0 && error != kNoRows) {
            Fail(NextFailedCode(), true, __LINE__);
            m_log->LogResult(0, "", nullptr);
            return 0;
        }
        ZRFSpinner spinner;
        for (const std::string& name : names) {
            spinner.Spin();
            ZRFMgrCollection collection(m_session, m_fmgr, m_inventory, m_log, m_recordVersion);
            if (collection.ExportForAll(name.c_str(), out, capture) != 1) return 0;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
        m_log->LogResult(0, "", nullptr);
        return 0;
    }
}

int ZRFMgrCollection::ParseFields(const char* name, char** cursor) {
    ZRFClearRecord(m_info);
    ZRFCopyName(m_info.cntlName, sizeof m_info.cntlName, name);
    return ZRFCollectionRecord::Parse(cursor, m_recordVersion, m_members, m_count) == 0 ? 1 : ParseFailed(__LINE__);
}

// Drops the members before the last math expression or substitute. With 5 members and the last
// such one at index 2, entries 2 to 4 move to 0 to 2 and the count becomes 3. When there is none,
// or it already stands first, the list stays as it is and no message appears.
void ZRFMgrCollection::ConvertOldMemberList() {
    int last = -1;
    for (int i = 0; i < m_count; ++i)
        if (m_members[i].cntlType == ZR_CNTL_MATH_EXPRESSION || m_members[i].cntlType == ZR_CNTL_SUBSTITUTE) last = i;
    if (last <= 0) return;
    // Source and target overlap, so the copy must run upwards: each entry is read before a later
    // step overwrites it.
    for (int i = last; i < m_count; ++i) m_members[i - last] = m_members[i];
    m_count -= last;
    m_members.SetLast(m_count - 1);
    ZRFWriteMessage(m_log->GetStream(), 305, m_info.cntlName);
    m_log->GetStream() << std::endl;
    ZRFStartErrorLine();
    ZRFWriteMessage(std::cerr, 305, m_info.cntlName);
    std::cerr << std::endl;
}

// The old member list is converted first, so a member that is dropped gets no rename notice. The
// search key carries the component type as well as the name, since controls of different kinds may
// share a name.
int ZRFMgrCollection::ResolveRenamed() {
    if (m_recordVersion == 40) ConvertOldMemberList();
    ZRFRenamedList* renamed = g_fmgrIe.GetRenamedList();
    if (renamed == nullptr || renamed->Count() == 0) return 1;
    for (int i = 0; i < m_count; ++i) {
        ZRFMgrCntlInfo& m = m_members[i];
        if (std::strcmp(m.cntlName, "NONE") == 0) continue;
        ZRFInventoryItem original;
        ZRFCopyName(original.name, sizeof original.name, m.cntlName);
        original.type = CntlTypeToComponentType(m.cntlType);
        const ZRFRenamedComp key(original, original);
        ZRFRenamedComp* entry = renamed->Search(key);
        if (entry == nullptr) continue;
        const char* newName = entry->GetRenamed().name;
        // The notice comes before the copy, which overwrites the old name it prints.
        ZRFWriteMessage(std::cout, 304, m.cntlName, newName);
        std::cout << "\n\n" << std::flush;
        ZRFCopyName(m.cntlName, sizeof m.cntlName, newName);
    }
    return 1;
}

// Here the inventory is searched for components that failed: the first member found in it, by name
// and type, refuses the whole collection with -4009. An empty inventory needs no search.
int ZRFMgrCollection::CheckFailedReferences() {
    if (m_inventory->Count() == 0) return 1;
    for (int i = 0; i < m_count; ++i) {
        const ZRFMgrCntlInfo& m = m_members[i];
        if (std::strcmp(m.cntlName, "NONE") == 0) continue;
        ZRFInventoryItem key;
        ZRFCopyName(key.name, sizeof key.name, m.cntlName);
        key.type = CntlTypeToComponentType(m.cntlType);
        if (m_inventory->Find(key) >= 0) return Fail(-4009, false, __LINE__);
    }
    return 1;
}

void ZRFMgrCollection::Dump() {
    m_log->DumpCollectionCntl(m_info.cntlName, m_count, m_members);
}

// Stops at the first refused member and gives -1, which stays distinct from the 0 of Create and
// Update for a collection that was itself refused.
short ZRFMgrCollection::AddMembers() {
    for (int i = 0; i < m_count; ++i) {
        if (!m_fmgr->AddCntlToCollection(m_info.cntlName, 0, &m_members[i])) {
            // A member that would make the collection hold itself or nest too deeply: what the
            // export refuses is never stored.
            const ZRNesting nesting = ZRNestingOf(DbError());
            Fail(nesting != ZRNesting::Fine ? ZRF_NESTING_BROKEN : kMemberNotAdded, true, __LINE__);
            m_storeDetail = ZRFNestingText(nesting);
            return -1;
        }
    }
    return 1;
}

// The collection must exist before members can be added to it by name, so a refusal gives 0
// without trying them. Update keeps the same order.
short ZRFMgrCollection::Create() {
    if (!m_fmgr->CreateCollectionCntl(&m_info)) return 0;
    return AddMembers();
}

short ZRFMgrCollection::Update() {
    if (!m_fmgr->UpdateCollectionCntl(m_info.cntlName, &m_info)) return 0;
    return AddMembers();
}

void ZRFMgrCollection::Rename(const char* newName) {
    ZRFCopyName(m_info.cntlName, sizeof m_info.cntlName, newName);
}

// Reads into m_database and m_dbMembers, leaving the parsed record untouched for the comparison.
// m_readCode is set to -4276 before the read by name and then replaced by the result of
// ReadMembers, so CheckCopyUnread can tell which of the two steps failed.
short ZRFMgrCollection::ReadDatabaseCopy() {
    ZRFClearRecord(m_database);
    ZRFCopyName(m_database.cntlName, sizeof m_database.cntlName, m_info.cntlName);
    m_readCode = -4276;
    if (!m_fmgr->GetCollectionCntl(ZRGetByName, &m_database)) return 0;
    m_readCode = ReadMembers(m_database.cntlName, m_dbMembers, m_dbCount);
    return m_readCode == 0 ? 1 : 0;
}

int ZRFMgrCollection::CompareWithDatabase() {
    return ZRFCollectionRecord::Compare(*m_log, m_database.cntlName, m_dbMembers, m_dbCount, m_info.cntlName,
                                        m_members, m_count);
}

int ZRFMgrCollection::CheckCopyUnread() {
    // A collection the database does not hold is no difference; stored members that cannot be read are.
    if (m_readCode == -4276) return ZRFRecordHandler::CheckCopyUnread();
    Fail(m_readCode, true, __LINE__);
    m_log->LogResult(m_item.type, m_item.name, nullptr);
    return 0;
}
