/*
 * Carries maps, their field mappings and their parent links between the database and the text
 * records of an export file. A single export writes the parents first, then what the mappings
 * refer to, then the map and last its links, so that a reader meets a component before the records
 * that name it. An import parses into m_info and m_mappings, follows earlier renames, and compares
 * with the stored map before anything is created, kept, renamed or overwritten. The formatter
 * manager keeps the place of a walk and the last error number, so the error is fetched before the
 * next database call.
 */
#include "zrfmgrmap.h"

#include <pvx26base/zrrefused.h>
#include <pvx26base/zrsesdbbase.h>
#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>
#include <xrperms/zrpermissionmgr.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>

#include "records/zrfinlineliteral.h"
#include "records/zrfmgrfield.h"
#include "records/zrfmgrmaplinks.h"
#include "records/zrfmgroutmstr.h"
#include "records/zrfrecordframe.h"
#include "zrfcomponenttype.h"
#include "zrfexportfile.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfmgrperm.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

constexpr const char* kSource = "zrfmgrmap";
constexpr const char* kVersion = "5.0.1";
// The walks below end on this error number or on 0; any other number means that the read itself
// failed.
constexpr int kNoRows = -2605;
// Handed to the field and output master handlers as their record version; the map's own record
// carries kVersion.
constexpr int kWrittenVersion = 40;
// The deepest chain of parent maps an export follows.
constexpr int kMaxChain = 100;
constexpr size_t kDescriptionMax = 255;
// The separators of one mapping in a record: a count above what the rest can hold is refused.
constexpr size_t kMappingSeparators = 7;

enum : int32_t {
    kNested = -4024,
    kMapUnreadable = -4283,
    kMappingRefused = -4284,
    kRenamedUnread = -4285,
    kFirstMappingFailed = -4286,
    kNextMappingFailed = -4287,
    kFirstMapFailed = -4288,
    kNextMapFailed = -4289,
    kFirstLinkFailed = -4291,
    kNextLinkFailed = -4292,
    kMapRefused = -4300,
    kInsertRefused = -2642,
    kInvalidHandler = -4500,
};

enum : uint32_t {
    kMsgKept = 1800,
    kMsgRenamed = 1801,
    kMsgOverwritten = 1802,
    kMsgNoMemoryForLink = 1803,
    kMsgNoMemoryForLinks = 1804,
    kMsgOutFieldRenamed = 1805,
    kMsgInFieldRenamed = 1806,
    kMsgMasterRenamed = 1807,
    kMsgChildRenamed = 1808,
};

// No memory while collecting a map's links ends the program, as the other lists of the run do.
[[noreturn]] void OutOfLinkMemory(uint32_t message) {
    ZRFWriteMessage(std::cout, message);
    std::cout << std::endl;
    std::exit(1);
}

using ZRFMapLinkList = NArray<ZRFMgrMapLink, 1>;

}  // namespace

CZRFMgrMapInfo::CZRFMgrMapInfo() {
    ZRFClearRecord(m_info);
}

// Orders mappings by output field alone. The stored list and the parsed list are both sorted this
// way, which is what lets CompareWithDatabase pair them by index.
int CZRFMgrMapInfo::Compare(const CZRFMgrMapInfo& other) const {
    const int order = std::strncmp(m_info.outFieldName, other.m_info.outFieldName, sizeof m_info.outFieldName);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

ZRFMgrMap::ZRFMgrMap(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog)
    : ZRFMgrControl(inventory, resultLog), m_session(session), m_fmgr(fmgr) {
    m_item.Clear();
    // Export and ExportAll later fill in only the name and version of this item, so the type has
    // to be set here.
    m_item.type = REC_MAP;
    ZRFClearRecord(m_info);
    ZRFClearRecord(m_database);
    // As for links and output masters, a session that is not usable makes no handler.
    m_valid = session != nullptr && session->isConnected() && fmgr != nullptr && inventory != nullptr &&
                      resultLog != nullptr
                  ? 1
                  : 0;
}

// Logs the code and sets the status, and returns 0 so that a caller can fail in one statement. It
// does not write the result line; that takes a LogResult call by this method's caller or one
// further up.
int ZRFMgrMap::Fail(int32_t code, int32_t dbError, int line) {
    ZRFLog(code, ZRFStatusIndex(code), kSource, line);
    m_log->SetStatus(code, dbError);
    return 0;
}

void ZRFMgrMap::LogResultAndDump() {
    m_log->LogResult(REC_MAP, m_item.name, nullptr);
    // The dump goes by m_mappingCount, not by the list's own count: when the third mapping of a
    // record is damaged, the list holds three entries but the count says two, the ones read in
    // full.
    m_log->DumpMap(m_info, m_mappingCount);
}

// ---- the mapping walk ----

int ZRFMgrMap::LoadMappings() {
    if (LoadDatabaseMappings(m_mappings) != 1) return 0;
    m_mappingCount = m_mappings.Count();
    return 1;
}

// Fills the list with the mappings stored under the name and version in m_info, sorted by output
// field. On a database error the list is emptied, so a caller never sees half a map, and the
// failure is already logged.
int ZRFMgrMap::LoadDatabaseMappings(ZRFMapMappings& list) {
    m_log->ResetStatus();
    list.RemoveAll();
    ZRFMgrMapInfo row;
    // The row is both question and answer: a read overwrites the key, so it is set again before
    // the next call.
    auto request = [&]() {
        ZRFClearRecord(row);
        std::memcpy(row.mapName, m_info.mapName, sizeof row.mapName);
        row.mapVersion = m_info.mapVersion;
    };
    request();
    bool first = true;
    // The walk gives the map's effective mappings; the inherited ones travel as links.
    for (short found = m_fmgr->GetFirstFieldMapping(&row); found == 1; found = m_fmgr->GetNextFieldMapping(&row)) {
        first = false;
        // A row that carries another map's name or version was inherited and is passed over. Kept,
        // it would be written as this map's own mapping and would count as a difference on import.
        if (row.mapVersion == m_info.mapVersion &&
            std::strncmp(row.mapName, m_info.mapName, sizeof row.mapName) == 0) {
            auto* copy = new CZRFMgrMapInfo(row);
            if (!list.Append(copy)) {
                delete copy;
                // The entry points Export, ExportAll, Import, List and Check catch this and turn
                // it into a logged failure.
                throw std::bad_alloc();
            }
        }
        request();
    }
    // The loop ends on any answer but 1, so the error number has to tell the end of the rows from
    // a failed read; the flag then tells which of the two calls failed.
    const int error = m_fmgr->GetErrorNo();
    if (error != 0 && error != kNoRows) {
        list.RemoveAll();
        Fail(first ? kFirstMappingFailed : kNextMappingFailed, error, __LINE__);
        m_log->LogResult(REC_MAP, m_info.mapName, nullptr);
        return 0;
    }
    list.Sort();
    return 1;
}

// ---- export ----

template <class Each>
int ZRFMgrMap::WalkLinks(Each&& each) {
    ZRFMgrMapLink row;
    ZRFClearRecord(row);
    std::memcpy(row.childMapName, m_info.mapName, sizeof row.childMapName);
    row.childMapVersion = m_info.mapVersion;
    // With the child set, the walk gives the map's own links, then those of each parent, and so on.
    if (m_fmgr->GetFirstMapLink(&row) == 0) {
        const int error = m_fmgr->GetErrorNo();
        // A map without links is a normal case and counts as success, with the callback never
        // called.
        if (error == 0 || error == kNoRows) return 1;
        Fail(kFirstLinkFailed, error, __LINE__);
        m_log->LogResult(0, "", nullptr);
        return 0;
    }
    do {
        // A callback that does not return 1 stops the walk. No status is set here, so the callback
        // has to have reported its own failure.
        if (each(row) != 1) return 0;
        // Unlike the mapping walk, the next call gets no key: the child set for the first call
        // governs the whole walk.
        ZRFClearRecord(row);
    } while (m_fmgr->GetNextMapLink(&row) != 0);
    const int error = m_fmgr->GetErrorNo();
    if (error == 0 || error == kNoRows) return 1;
    Fail(kNextLinkFailed, error, __LINE__);
    m_log->LogResult(0, "", nullptr);
    return 0;
}

// Exports the maps this one inherits from, ahead of the map itself. The self entry is linked into
// the chain the parent handler looks through, and it has to outlive that handler; both hold
// because the entry belongs to the calling Export.
int ZRFMgrMap::ExportParentMaps(std::ostream* out, const Chain& self) {
    // The links are read whole before a parent is exported: the parent's export walks links too.
    ZRFMapLinkList* links = new (std::nothrow) ZRFMapLinkList(1, true);
    if (links == nullptr) OutOfLinkMemory(kMsgNoMemoryForLinks);
    const std::unique_ptr<ZRFMapLinkList> owner(links);
    const int read = WalkLinks([links](const ZRFMgrMapLink& row) {
        ZRFMgrMapLink* copy = new (std::nothrow) ZRFMgrMapLink(row);
        if (copy == nullptr) OutOfLinkMemory(kMsgNoMemoryForLink);
        // The exception is caught here so that a full memory ends the program with the links' own
        // message instead of reaching the handler in Export.
        bool appended = false;
        try {
            appended = links->Append(copy);
        } catch (const std::bad_alloc&) {
        }
        if (!appended) {
            delete copy;
            OutOfLinkMemory(kMsgNoMemoryForLinks);
        }
        return 1;
    });
    if (read != 1) return 0;
    if (links->Count() == 0) return 1;
    // One handler of its own serves the parents in turn. It cannot be this one, whose m_info still
    // holds the map being exported and whose name the chain points to.
    ZRFMgrMap parent(m_session, m_fmgr, m_inventory, m_log);
    if (!parent.IsValid()) return 0;
    parent.m_chain = &self;
    // The walk also gives links of maps further up, so the same parent can come by more than once;
    // the inventory check in Export is what ends the repeats early.
    for (int i = 0; i < links->Count(); ++i) {
        ZRFMgrMapInfo request;
        ZRFClearRecord(request);
        std::memcpy(request.mapName, links->At(i)->parentMapName, sizeof request.mapName);
        request.mapVersion = links->At(i)->parentMapVersion;
        if (parent.Export(request, out) != 1) return 0;
    }
    return 1;
}

// Goes through the same links a second time, now to write them. It runs after the parents and the
// map itself are done, so a link record follows the maps it joins.
int ZRFMgrMap::ExportMapLinks(std::ostream* out) {
    ZRFMgrMapLinks writer(m_session, m_fmgr, m_log);
    if (!writer.IsValid()) return 0;
    return WalkLinks([&writer, out](const ZRFMgrMapLink& row) {
        writer.Current() = row;
        return writer.WriteRecord(out);
    });
}

int ZRFMgrMap::ExportDependencies(std::ostream* out) {
    ZRFMgrField field(m_session, m_fmgr, m_inventory, m_log, kWrittenVersion);
    ZRFMgrOutMstr master(m_session, m_fmgr, m_inventory, m_log, kWrittenVersion);
    if (!field.IsValid() || !master.IsValid()) {
        Fail(kInvalidHandler, 0, __LINE__);
        m_log->LogResult(0, "", nullptr);
        return 0;
    }
    // Works on m_mappings, so LoadMappings must have run. Both fields of a mapping are exported
    // without a test, while the child control and the output master are optional and skipped when
    // their name is empty.
    for (int i = 0; i < m_mappings.Count(); ++i) {
        const ZRFMgrMapInfo& m = m_mappings.At(i)->Info();
        if (field.Export(m.outFieldName, out) != 1 || field.Export(m.inFieldName, out) != 1) return 0;
        if (m.childCntlName[0] != '\0' && master.ExportChildControl(out, m.childCntlName, m.childCntlType) != 1)
            return 0;
        if (m.controlName[0] != '\0' && master.Export(m.controlName, out) != 1) return 0;
    }
    return 1;
}

int ZRFMgrMap::WriteRecord(std::ostream* out) {
    m_log->ResetStatus();
    // The record is put together in memory first, so a field that cannot be encoded leaves no half
    // record in the file.
    std::stringstream record;
    bool written = out != nullptr && out->good();
    if (written) {
        record << "F!" << kVersion << '!' << REC_MAP << '!';
        written = ZREncodeQELF(record, m_info.mapName, ",") != 0;
        if (written) {
            record << m_info.mapVersion << ',';
            written = ZREncodeQELF(record, m_info.mapDescription, "!") != 0;
        }
        if (written) record << m_mappings.Count() << '!';
        // One mapping adds its output field, input field, access mode, subscript, child name and
        // child type, each followed by a comma, and the control name followed by "!". ParseFields
        // reads them in just this order, so the two have to change together.
        for (int i = 0; written && i < m_mappings.Count(); ++i) {
            const ZRFMgrMapInfo& m = m_mappings.At(i)->Info();
            written = ZREncodeQELF(record, m.outFieldName, ",") != 0 && ZREncodeQELF(record, m.inFieldName, ",") != 0;
            if (!written) break;
            record << m.accessMode << ',' << m.subscript << ',';
            written = ZREncodeQELF(record, m.childCntlName, ",") != 0;
            if (!written) break;
            record << m.childCntlType << ',';
            written = ZREncodeQELF(record, m.controlName, "!") != 0;
        }
        written = written && ZRFWriteRecord(record, out) == 1;
    }
    if (written) return 1;
    // Whatever went wrong above, from a missing stream to a refused write, is reported with this
    // one code.
    Fail(ZRF_FILE_OPEN_FAILED, 0, __LINE__);
    m_log->LogResult(REC_MAP, m_info.mapName, nullptr);
    return 0;
}

// Exports one map with what it depends on, and calls itself through ExportParentMaps for the
// parents. The steps at the end stand in a fixed order: the file is read front to back, and the
// map is marked as processed only when its record has been written.
int ZRFMgrMap::Export(const ZRFMgrMapInfo& map, std::ostream* out) {
    if (!m_valid) return 0;
    try {
        m_log->ResetStatus();
        ZRFClearRecord(m_info);
        std::memcpy(m_info.mapName, map.mapName, sizeof m_info.mapName);
        m_info.mapName[sizeof m_info.mapName - 1] = '\0';
        m_info.mapVersion = map.mapVersion;
        ZRFCopyName(m_item.name, sizeof m_item.name, m_info.mapName);
        // Version 0 asks for the highest. A map or version the database does not hold fails the export
        // as any other name it does not hold, and is said as such.
        const ZRFNameRead read(m_session);
        // The read replaces a requested version 0 with the one found, so the chain test and the
        // record below use the real version.
        if (m_fmgr->GetMapInfo(&m_info) != 1) {
            const int error = m_fmgr->GetErrorNo();
            if (read.NotHeld(error)) {
                ZRFLogNotHeld(*m_log, REC_MAP, m_item.name, map.mapVersion, kSource, __LINE__);
                return 0;
            }
            Fail(kMapUnreadable, error, __LINE__);
            m_log->LogResult(REC_MAP, m_item.name, nullptr, read.Refusal().c_str());
            return 0;
        }
        m_item.version = map.mapVersion;
        if (IsProcessed()) return 1;
        // A map still being exported is not yet marked as processed, so a circle of parents has to
        // be caught here. With A under B and B under A, the second visit to A finds A two steps up
        // the chain and fails. The depth test is for long chains: the first map has depth 1, so
        // the hundred and first is refused.
        bool nested = m_chain != nullptr && m_chain->depth >= kMaxChain;
        for (const Chain* c = m_chain; c != nullptr && !nested; c = c->up)
            nested = c->version == m_info.mapVersion && std::strcmp(c->name, m_info.mapName) == 0;
        if (nested) {
            Fail(kNested, 0, __LINE__);
            m_log->LogResult(REC_MAP, m_item.name, nullptr);
            return 0;
        }
        // The entry points at m_info.mapName without copying it; the name must stay unchanged
        // until the parents are done.
        const Chain self{m_chain, m_info.mapName, m_info.mapVersion, m_chain != nullptr ? m_chain->depth + 1 : 1};
        if (ExportParentMaps(out, self) != 1) return 0;
        if (LoadMappings() != 1) return 0;
        if (ExportDependencies(out) != 1) return 0;
        if (WriteRecord(out) != 1) return 0;
        if (MarkProcessed() != 1) return 0;
        return ExportMapLinks(out);
    } catch (const std::bad_alloc&) {
        Fail(ZRF_NO_MEMORY_LIST, 0, __LINE__);
        m_log->LogResult(REC_MAP, m_item.name, nullptr);
        return 0;
    }
}

// Writes the record and the rights of each map in the database, in the order of the map walk.
// Unlike Export it follows no parents, fields, output masters or links, and it does not ask the
// inventory whether a map was already written. A database without maps gives 1.
int ZRFMgrMap::ExportAll(std::ostream* out) {
    if (!m_valid) return 0;
    ZRFCapture capture;
    try {
        m_log->ResetStatus();
        ZRFClearRecord(m_info);
        if (m_fmgr->GetFirstMap(&m_info) != 1) {
            const int error = m_fmgr->GetErrorNo();
            if (error == 0 || error == kNoRows) return 1;
            Fail(kFirstMapFailed, error, __LINE__);
            m_log->LogResult(0, "", nullptr);
            return 0;
        }
        ZRFSpinner spinner;
        ZRFMgrPerm perm(m_session, m_fmgr, m_inventory, m_log);
        for (;;) {
            spinner.Spin();
            ZRFCopyName(m_item.name, sizeof m_item.name, m_info.mapName);
            m_item.version = m_info.mapVersion;
            // Its mappings and rights come from reads of their own; one the database refused fails it.
            ZRFUnitRefusals unit(m_session, m_log);
            if (LoadMappings() != 1) return 0;
            if (WriteRecord(out) != 1) return 0;
            if (perm.Export(m_item, out) != 1) {
                int32_t code = 0;
                // A failed export of the rights ends the run when the capture holds an error code;
                // without one the walk goes on to the checks below.
                if (capture.LastToolError(&code) && code != 0) return 0;
            }
            if (unit.Failed(REC_MAP, m_item.name, kSource, __LINE__)) return 0;
            // The mappings were read by a walk of another kind in between; this one goes on from
            // the manager's own place, as the cleared record gives it none.
            ZRFClearRecord(m_info);
            if (m_fmgr->GetNextMap(&m_info) != 1) {
                const int error = m_fmgr->GetErrorNo();
                if (error == 0 || error == kNoRows) return 1;
                Fail(kNextMapFailed, error, __LINE__);
                m_log->LogResult(0, "", nullptr);
                return 0;
            }
        }
    } catch (const std::bad_alloc&) {
        Fail(ZRF_NO_MEMORY_LIST, 0, __LINE__);
        m_log->LogResult(0, "", nullptr);
        return 0;
    }
}

// ---- reading ----

int ZRFMgrMap::ParseRecord(char** cursor) {
    if (ParseFields(cursor) != 1) return 0;
    // Text left over after the last mapping makes the whole record invalid, even though its fields
    // were read.
    return ZRFRecordEnds(*cursor) ? 1 : Fail(-4004, 0, __LINE__);
}

// Reads from the description on; the name and version come from the item and must already be in
// m_info, which is why nothing but the description is cleared here.
int ZRFMgrMap::ParseFields(char** cursor) {
    m_log->ResetStatus();
    m_mappings.RemoveAll();
    m_mappingCount = 0;
    std::memset(m_info.mapDescription, 0, sizeof m_info.mapDescription);
    if (cursor == nullptr || *cursor == nullptr) return Fail(-4004, 0, __LINE__);
    const char* description = ZRDecodeQELF(cursor, "!");
    if (description == nullptr) return Fail(-4004, 0, __LINE__);
    const size_t length = std::strlen(description);
    if (length > kDescriptionMax) return Fail(-4004, 0, __LINE__);
    // The length test leaves room and the buffer was zeroed above, so the copied text stays
    // terminated.
    std::memcpy(m_info.mapDescription, description, length);
    int count = 0;
    if (ZRFDecodeNumberField(cursor, "!", count) != 0) return Fail(-4004, 0, __LINE__);
    // A map without mappings is a valid record and leaves the list empty.
    if (count < 1) return 1;
    const size_t rest = *cursor != nullptr ? std::strlen(*cursor) : 0;
    // The count is checked against the remaining text before anything is allocated for it. With 20
    // characters left there is room for 20 / 7 = 2 mappings at most, so a count of 3 is refused at
    // once.
    if (static_cast<size_t>(count) > rest / kMappingSeparators) return Fail(-4004, 0, __LINE__);
    for (int i = 0; i < count; ++i) {
        auto* mapping = new CZRFMgrMapInfo();
        // The list takes the mapping before its fields are read, so the early return below has
        // nothing to free.
        if (!m_mappings.Append(mapping)) {
            delete mapping;
            throw std::bad_alloc();
        }
        ZRFMgrMapInfo& m = mapping->Info();
        int accessMode = 0;
        int subscript = 0;
        int childType = 0;
        if (ZRFDecodeNameField(cursor, ",", false, m.outFieldName) != 0 ||
            ZRFDecodeNameField(cursor, ",", false, m.inFieldName) != 0 ||
            ZRFDecodeNumberField(cursor, ",", accessMode, kZRFInt16Min, kZRFInt16Max) != 0 ||
            ZRFDecodeNumberField(cursor, ",", subscript, kZRFInt16Min, kZRFInt16Max) != 0 ||
            ZRFDecodeNameField(cursor, ",", false, m.childCntlName) != 0 ||
            ZRFDecodeNumberField(cursor, ",", childType) != 0 ||
            ZRFDecodeNameField(cursor, "!", false, m.controlName) != 0)
            return Fail(-4004, 0, __LINE__);
        // The ranges given to the decoder make these two casts lossless.
        m.accessMode = static_cast<int16_t>(accessMode);
        m.subscript = static_cast<int16_t>(subscript);
        m.childCntlType = childType;
        m_mappingCount = i + 1;
    }
    m_mappings.Sort();
    return 1;
}

// Replaces names that were renamed earlier in the same run. It has to come before the comparison:
// a mapping that still had the old name would count as different from a stored one that has the
// new name.
void ZRFMgrMap::ResolveRenamed() {
    ZRFRenamedList* renamed = g_fmgrIe.GetRenamedList();
    if (renamed == nullptr || renamed->Count() == 0) return;
    auto follow = [renamed](int32_t index, char* name, size_t size, int type, uint32_t notice) {
        // Type 0 stands for a child control type without a component type; there is nothing to
        // look up for it.
        if (name[0] == '\0' || type == 0) return;
        ZRFInventoryItem original;
        ZRFCopyName(original.name, sizeof original.name, name);
        original.type = type;
        // Just the original is known at this point, so it fills both halves of the key.
        const ZRFRenamedComp key(original, original);
        ZRFRenamedComp* entry = renamed->Search(key);
        if (entry == nullptr) return;
        const char* newName = entry->GetRenamed().name;
        ZRFWriteMessage(std::cout, notice, index, original.name, newName);
        std::cout << "\n\n" << std::flush;
        ZRFCopyName(name, size, newName);
    };
    for (int i = 0; i < m_mappings.Count(); ++i) {
        ZRFMgrMapInfo& m = m_mappings.At(i)->Info();
        follow(i, m.outFieldName, sizeof m.outFieldName, REC_FIELD, kMsgOutFieldRenamed);
        follow(i, m.inFieldName, sizeof m.inFieldName, REC_FIELD, kMsgInFieldRenamed);
        follow(i, m.controlName, sizeof m.controlName, REC_OUTPUT_MASTER, kMsgMasterRenamed);
        follow(i, m.childCntlName, sizeof m.childCntlName, CntlTypeToComponentType(m.childCntlType),
               kMsgChildRenamed);
    }
    // A renamed output field can move its mapping in the list.
    m_mappings.Sort();
}

// Refuses the map when a component it names is found in the inventory. The names are the ones left
// by ResolveRenamed, and the first hit decides.
int ZRFMgrMap::CheckFailedReferences() {
    if (m_inventory->Count() == 0) return 1;
    auto failed = [this](const char* name, int type) {
        if (name[0] == '\0' || type == 0) return false;
        ZRFInventoryItem item;
        ZRFCopyName(item.name, sizeof item.name, name);
        item.type = type;
        return m_inventory->Find(item) >= 0;
    };
    for (int i = 0; i < m_mappings.Count(); ++i) {
        const ZRFMgrMapInfo& m = m_mappings.At(i)->Info();
        if (failed(m.outFieldName, REC_FIELD) || failed(m.inFieldName, REC_FIELD) ||
            failed(m.controlName, REC_OUTPUT_MASTER) ||
            failed(m.childCntlName, CntlTypeToComponentType(m.childCntlType)))
            return Fail(-4009, 0, __LINE__);
    }
    return 1;
}

// Compares in two stages and returns the number of differences. Mappings are looked at only when
// the description and the counts agree, which also keeps the index valid in both lists. The first
// mapping that differs has its seven fields compared to the end, then the loop stops; so a changed
// description gives 1 even if mappings differ too.
int ZRFMgrMap::CompareWithDatabase(const ZRFMapMappings& dbList) {
    int differences = 0;
    if (m_log->CompareString("mapDescription", m_database.mapDescription, m_info.mapDescription) != 0) ++differences;
    if (m_log->CompareInt("Length of FieldMappingList", dbList.Count(), m_mappings.Count()) != 0) ++differences;
    char label[64];
    for (int i = 0; differences == 0 && i < m_mappings.Count(); ++i) {
        const ZRFMgrMapInfo& d = dbList.At(i)->Info();
        const ZRFMgrMapInfo& f = m_mappings.At(i)->Info();
        auto text = [&](const char* field, const char* dbValue, const char* fileValue) {
            // The number is the place in the sorted list, counted from 0, and not the place in the
            // file.
            std::snprintf(label, sizeof label, "Field Mapping #%d %s", i, field);
            if (m_log->CompareString(label, dbValue, fileValue) != 0) ++differences;
        };
        auto number = [&](const char* field, int dbValue, int fileValue) {
            std::snprintf(label, sizeof label, "Field Mapping #%d %s", i, field);
            if (m_log->CompareInt(label, dbValue, fileValue) != 0) ++differences;
        };
        text("outFieldName", d.outFieldName, f.outFieldName);
        text("inFieldName", d.inFieldName, f.inFieldName);
        number("accessMode", d.accessMode, f.accessMode);
        number("subscript", d.subscript, f.subscript);
        text("childCntlName", d.childCntlName, f.childCntlName);
        number("childCntlType", d.childCntlType, f.childCntlType);
        text("controlName", d.controlName, f.controlName);
    }
    return differences;
}

// ---- import ----

int ZRFMgrMap::CreateMappings() {
    // Expects an open transaction and rolls it back itself on a failure, so a caller just returns.
    for (int i = 0; i < m_mappings.Count(); ++i) {
        // A parsed mapping knows nothing of its map, so the copy gets the name, version and
        // description from m_info. Taking the version from there matters after a rename, when the
        // number was chosen by the database only a moment before.
        ZRFMgrMapInfo request = m_mappings.At(i)->Info();
        std::memcpy(request.mapName, m_info.mapName, sizeof request.mapName);
        request.mapVersion = m_info.mapVersion;
        std::memcpy(request.mapDescription, m_info.mapDescription, sizeof request.mapDescription);
        request.guard = ZR_RECORD_GUARD;
        if (m_fmgr->CreateFieldMapping(&request) != 1) {
            const int error = m_fmgr->GetErrorNo();
            ZRFRollbackTransaction(m_session);
            Fail(kMappingRefused, error, __LINE__);
            LogResultAndDump();
            return 0;
        }
    }
    return 1;
}

// Creates the map and then its mappings inside the caller's transaction. On failure the
// transaction has been rolled back. If taken is given and the key alone refused the map, it is set
// and nothing is logged, since the caller can still compare; without it a duplicate is an ordinary
// failure.
int ZRFMgrMap::CreateMapAndMappings(bool* taken) {
    ZRFMgrMapInfo request = m_info;
    request.guard = ZR_RECORD_GUARD;
    const zr::db::RefusedStatements refused(m_session);
    // Version 0 (a rename) lets the formatter manager choose the next version of the name.
    if (m_fmgr->CreateMap(&request) != 1) {
        // The error number and the kind of refusal are both read before the rollback, which runs
        // on the same session.
        const int error = m_fmgr->GetErrorNo();
        // Refused by the key of name and version alone: a writer that takes no import lock stored it.
        const bool byKey = error == kInsertRefused && !refused.any() &&
                           zr::db::isDuplicateKeyError(m_session->lastFailureErrors());
        ZRFRollbackTransaction(m_session);
        if (taken != nullptr && byKey) {
            *taken = true;
            return 0;
        }
        Fail(kMapRefused, error, __LINE__);
        LogResultAndDump();
        return 0;
    }
    // If version 0 was asked for and 3 was given, m_info must say 3 now, or CreateMappings would
    // store the mappings under version 0.
    m_info.mapVersion = request.mapVersion;
    return CreateMappings();
}

int ZRFMgrMap::Import(const ZRFInventoryItem& item, char** cursor) {
    if (!m_valid) return 0;
    // The depth at entry marks how far to roll back if memory runs out: entered at 1 and
    // interrupted at 2, one rollback is made and the caller's own transaction stays open.
    const int depth = g_transactionDepth;
    try {
        return ImportSteps(item, cursor);
    } catch (const std::bad_alloc&) {
        while (g_transactionDepth > depth) ZRFRollbackTransaction(m_session);
        return NoMemory(__LINE__);
    }
}

int ZRFMgrMap::NoMemory(int line) {
    Fail(ZRF_NO_MEMORY_LIST, 0, line);
    m_log->LogResult(REC_MAP, m_item.name, nullptr);
    return 0;
}

// Starts a new record from the header's name and version. ParseFields leaves both alone, so this
// has to run before it.
void ZRFMgrMap::TakeItem(const ZRFInventoryItem& item) {
    ZRFCopyName(m_item.name, sizeof m_item.name, item.name);
    m_item.type = REC_MAP;
    m_item.version = item.version;
    ZRFClearRecord(m_info);
    ZRFCopyName(m_info.mapName, sizeof m_info.mapName, item.name);
    m_info.mapVersion = item.version;
}

// The shared start of List and Check. A failure is logged without the dump that an import adds.
int ZRFMgrMap::ParseItem(const ZRFInventoryItem& item, char** cursor) {
    TakeItem(item);
    if (ParseRecord(cursor) == 1) return 1;
    m_log->LogResult(REC_MAP, m_item.name, nullptr);
    return 0;
}

// Returns 0 for a map that is not there as well as for a read that failed. On success m_database
// also supplies the name and version by which the links are later renewed or cleared.
int ZRFMgrMap::ReadDatabaseCopy() {
    ZRFClearRecord(m_database);
    std::memcpy(m_database.mapName, m_info.mapName, sizeof m_database.mapName);
    m_database.mapVersion = m_info.mapVersion;
    return m_fmgr->GetMapInfo(&m_database) == 1 ? 1 : 0;
}

int ZRFMgrMap::ImportSteps(const ZRFInventoryItem& item, char** cursor) {
    m_log->ResetStatus();
    TakeItem(item);
    m_log->ClearDifferences();
    if (ParseRecord(cursor) != 1) {
        LogResultAndDump();
        return 0;
    }
    ResolveRenamed();
    if (CheckFailedReferences() != 1) {
        LogResultAndDump();
        return 0;
    }
    // The database copy first: a stored map version is compared, never created again. Not found, it
    // is sought once more inside the transaction, which waits for another importer's: a map that
    // writer stored meanwhile is compared as if it had been found the first time.
    // A writer that takes no import lock may store it between that look-up and the create: the create
    // is then refused by the key, and the map that writer stored is compared the same way.
    if (ReadDatabaseCopy() != 1) {
        if (ZRFBeginTransaction(m_session) != 1) return 0;
        if (ReadDatabaseCopy() != 1) {
            bool taken = false;
            if (CreateMapAndMappings(&taken) == 1) return ZRFCommitTransaction(m_session) == 1 ? 1 : 0;
            // Any other refusal was logged and rolled back where it happened, so there is nothing
            // left to do.
            if (!taken) return 0;
            if (ReadDatabaseCopy() != 1) {
                // The key says that the map exists, yet it cannot be read; the import then reports
                // the refused insert itself.
                Fail(kMapRefused, kInsertRefused, __LINE__);
                LogResultAndDump();
                return 0;
            }
        } else {
            // Nothing has been written in this transaction. It is ended here because
            // ResolveConflict begins one of its own.
            ZRFRollbackTransaction(m_session);
        }
    }
    const int differs = DiffersFromDatabase();
    if (differs < 0) return 0;
    if (differs == 0) {
        // The map's links are made again from the link records that follow, at the first of them; a
        // file that holds none (a cut-down one) leaves the stored links as they are.
        g_fmgrIe.MarkLinksToRenew(m_database.mapName, m_database.mapVersion);
        return 1;
    }
    return ResolveConflict();
}

// Returns 0 for equal, 1 for different and -1 when the stored mappings could not be read. It needs
// m_database filled by ReadDatabaseCopy; a difference is logged here, for an import as well as for
// a check.
int ZRFMgrMap::DiffersFromDatabase() {
    ZRFMapMappings stored(50, true);
    if (LoadDatabaseMappings(stored) != 1) {
        m_log->DumpMap(m_info, m_mappingCount);
        return -1;
    }
    // Drops what earlier steps collected, so the text logged below holds this comparison alone.
    m_log->ClearDifferences();
    if (CompareWithDatabase(stored) == 0) return 0;
    Fail(ZRF_DIFFERS, 0, __LINE__);
    m_log->LogDifferences(m_item);
    return 1;
}

// Acts on the chosen mode: 1 keeps the stored map, 4 stores the file's map under a new name, 0
// writes it over the stored one, and any other value fails the import. The two writing modes open
// their own transaction, so none should be left open by the steps before.
int ZRFMgrMap::ResolveConflict() {
    char newName[121] = {};
    const int mode = ZRFConflictMode(*m_log, newName, REC_MAP, m_fmgr, 0);
    std::ostream& notices = m_log->GetStream();
    switch (mode) {
        case 1:
            return ZRFKeepComponent(*m_log, m_item, kMsgKept, kSource);
        case 4: {
            // A copy is taken because the rename has to be registered with the old name and
            // version next to the new ones.
            const ZRFInventoryItem original = m_item;
            ZRFCopyName(m_info.mapName, sizeof m_info.mapName, newName);
            m_info.mapVersion = 0;
            if (ZRFBeginTransaction(m_session) != 1) return 0;
            if (CreateMapAndMappings() != 1) return 0;
            ZRFMgrMapInfo created;
            ZRFClearRecord(created);
            std::memcpy(created.mapName, m_info.mapName, sizeof created.mapName);
            created.mapVersion = m_info.mapVersion;
            // The new map is read back inside the transaction, so the version that is registered
            // and announced is the stored one.
            if (m_fmgr->GetMapInfo(&created) != 1) {
                const int error = m_fmgr->GetErrorNo();
                ZRFRollbackTransaction(m_session);
                Fail(kRenamedUnread, error, __LINE__);
                LogResultAndDump();
                return 0;
            }
            const int32_t createdVersion = created.mapVersion;
            ZRFInventoryItem renamed;
            ZRFCopyName(renamed.name, sizeof renamed.name, newName);
            renamed.type = REC_MAP;
            renamed.version = createdVersion;
            if (ZRFRegisterRename(m_session, *m_log, original, renamed, kSource) != 1) return 0;
            if (ZRFCommitTransaction(m_session) != 1) return 0;
            // The notice waits for the commit, so it never announces a map that was not kept.
            ZRFWriteMessage(notices, kMsgRenamed, original.name, original.version, newName, createdVersion);
            notices << std::endl;
            return ZRFConflictResolved(*m_log, kSource);
        }
        case 0: {
            if (ZRFBeginTransaction(m_session) != 1) return 0;
            // Another user's map keeps its links: the end of the import compares them with the links
            // the file lists.
            if (m_fmgr->ClearAllMapLinks(&m_database) != 1 && m_fmgr->GetErrorNo() == ZRP_API_NOT_UPDATABLE)
                g_fmgrIe.LinksNotRenewed(m_database.mapName, m_database.mapVersion);
            // The mappings the record names are made again; stored ones it does not name stay, and so
            // does the stored description.
            for (int i = 0; i < m_mappings.Count(); ++i) {
                ZRFMgrMapInfo request = m_mappings.At(i)->Info();
                std::memcpy(request.mapName, m_info.mapName, sizeof request.mapName);
                request.mapVersion = m_info.mapVersion;
                request.guard = ZR_RECORD_GUARD;
                // The result is not looked at: a mapping that is new in the file has no stored row
                // to delete, and a row that could not be replaced shows up as a refusal in
                // CreateMappings.
                m_fmgr->DeleteFieldMapping(&request);
            }
            // A refusal in here rolls back the deletions above too, so the stored map is left with
            // its old mappings.
            if (CreateMappings() != 1) return 0;
            if (ZRFCommitTransaction(m_session) != 1) return 0;
            ZRFWriteNotice(notices, kMsgOverwritten);
            return ZRFConflictResolved(*m_log, kSource);
        }
        default:
            return 0;
    }
}

// ---- list and check ----

int ZRFMgrMap::List(const ZRFInventoryItem& item, char** cursor) {
    if (!m_valid) return 0;
    try {
        // The whole record is parsed before the first line is printed; a damaged one leaves no
        // partial listing. The database is not asked, so the listing shows the names as the file
        // has them.
        if (ParseItem(item, cursor) != 1) return 0;
        std::ostream& out = m_log->GetStream();
        ZRFPrintHeading("Map", out, 0);
        ZRFPrintLabel(m_info.mapName, out, 0);
        ZRFPrintIntField("Version", m_info.mapVersion, out, 1);
        ZRFPrintField("Map Description", m_info.mapDescription, out, 1);
        for (int i = 0; i < m_mappings.Count(); ++i) {
            const ZRFMgrMapInfo& m = m_mappings.At(i)->Info();
            ZRFPrintField("Output Field", m.outFieldName, out, 1);
            if (m.controlName[0] != '\0') ZRFPrintField("Output Control", m.controlName, out, 2);
            if (m.childCntlName[0] != '\0') {
                ZRFPrintField("Child Control", m.childCntlName, out, 2);
                ZRFPrintControlType("Child Control Type", m.childCntlType, out, 2);
            }
            ZRFPrintAccessMode("Access Mode", m.accessMode, out, 2);
            if (m.accessMode == 5) ZRFPrintIntField("Subscript", m.subscript, out, 2);
            ZRFPrintField("Input Field", m.inFieldName, out, 2);
        }
        out.flush();
        return 1;
    } catch (const std::bad_alloc&) {
        return NoMemory(__LINE__);
    }
}

int ZRFMgrMap::Check(const ZRFInventoryItem& item, char** cursor) {
    if (!m_valid) return 0;
    try {
        if (ParseItem(item, cursor) != 1) return 0;
        if (ReadDatabaseCopy() != 1) {
            // A map the database does not hold is noted and does not fail the check.
            m_log->NoteAbsent();
            return 1;
        }
        m_log->NoteCompared();
        // A difference has been logged by now and still counts as a completed check; 0 is left for
        // stored mappings that could not be read.
        return DiffersFromDatabase() < 0 ? 0 : 1;
    } catch (const std::bad_alloc&) {
        return NoMemory(__LINE__);
    }
}
