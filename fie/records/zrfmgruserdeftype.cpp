/*
 * Moves user-defined types between the database and their text records, and compares or lists
 * them. A parsed record may name its native type differently from the database, so that name is
 * resolved once, before the first create or the read of the database copy, whichever comes first.
 * Import creates first and reads the copy only if that fails, while a check goes straight to the
 * copy. ExportByDataTypeId is a second way into the export, for callers that hold only a type id.
 */
#include "zrfmgruserdeftype.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

#include <cstring>
#include <new>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"
#include "zrfinventory.h"
#include "zrfmessages.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

// Only a single blank counts as empty; two blanks stay as they are.
void EmptyIfOneBlank(char* name) {
    if (name[0] == ' ' && name[1] == '\0') name[0] = '\0';
}

}  // namespace

int ZRFUserDefTypeRecord::Write(const ZRFMgrUserDefTypeInfo& info, std::ostream& out) {
    if (!ZREncodeQELF(out, info.userDefTypeName, ",")) return 0;
    if (!ZREncodeQELF(out, info.nativeTypeName, ",")) return 0;
    if (!ZREncodeQELF(out, info.validationRoutineName, "!")) return 0;
    return out.good() ? 1 : 0;
}

// Both names are decoded first, then an old native type name is mapped, and blanks are emptied
// last, so that a blank coming out of the mapping is caught too.
int ZRFUserDefTypeRecord::Parse(const char* name, char** cursor, int recordVersion,
                                ZRFMgrUserDefTypeInfo& info) {
    ZRFClearRecord(info);
    ZRFCopyName(info.userDefTypeName, sizeof info.userDefTypeName, name);
    const bool triplets = recordVersion != 40;
    if (ZRFDecodeNameField(cursor, ",", triplets, info.nativeTypeName) != 0) return -4004;
    if (ZRFDecodeNameField(cursor, "!", triplets, info.validationRoutineName) != 0) return -4004;
    if (triplets) {
        // The mapping writes to a zeroed buffer of its own, so its input is not overwritten while
        // it is read. The copy back moves ZRFMGR_NAME_SIZE bytes, which nativeTypeName must be
        // able to hold.
        char mapped[ZRFMGR_NAME_SIZE] = {};
        ZRFMapOldDataTypeName(info.nativeTypeName, mapped);
        std::memcpy(info.nativeTypeName, mapped, sizeof mapped);
        info.nativeTypeName[kZRFRecordNameMax] = '\0';
    }
    EmptyIfOneBlank(info.nativeTypeName);
    EmptyIfOneBlank(info.validationRoutineName);
    return 0;
}

// Goes from name to id and from id back to name, which gives one spelling for all aliases of a
// type. The record's name is replaced only after both lookups succeed.
int ZRFUserDefTypeRecord::ResolveNativeType(ZRFMgrDB* db, ZRFMgrUserDefTypeInfo& info) {
    short id = 0;
    if (db == nullptr || !ZRFResolveDataTypeName(db, info.nativeTypeName, &id)) return 0;
    char name[ZRFMGR_NAME_SIZE] = {};
    if (!db->GetDataTypeName(id, name, static_cast<int>(sizeof name))) return 0;
    std::memcpy(info.nativeTypeName, name, sizeof name);
    info.nativeTypeName[kZRFRecordNameMax] = '\0';
    return 1;
}

// Native types are compared as text, so the file's name must be resolved beforehand; otherwise an
// alias of the same type would count as a difference.
int ZRFUserDefTypeRecord::Compare(ZRFResultLog& log, const ZRFMgrUserDefTypeInfo& db,
                                  const ZRFMgrUserDefTypeInfo& file) {
    log.ClearDifferences();
    int differences = 0;
    if (log.CompareString("userDefTypeName", db.userDefTypeName, file.userDefTypeName) != 0) ++differences;
    if (log.CompareString("nativeTypeName", db.nativeTypeName, file.nativeTypeName) != 0) ++differences;
    if (log.CompareString("validationRoutineName", db.validationRoutineName, file.validationRoutineName) != 0)
        ++differences;
    return differences;
}

void ZRFUserDefTypeRecord::List(const ZRFMgrUserDefTypeInfo& info, std::ostream& out) {
    ZRFPrintField("Native Type", info.nativeTypeName, out, 1);
    ZRFPrintField("Validation Routine Name", info.validationRoutineName, out, 1);
}

ZRFMgrUserDefType::ZRFMgrUserDefType(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                                     ZRFResultLog* resultLog, const int& recordVersion)
    : ZRFRecordHandler(session, fmgr, inventory, resultLog, recordVersion, REC_USER_DEFINED_TYPE) {
    ZRFClearRecord(m_info);
    ZRFClearRecord(m_database);
}

// Follows the order of Export, but starts from an id and has no details or dependencies to handle.
// The type is marked as processed only after its record is written, so a failed write leaves it
// unmarked.
int ZRFMgrUserDefType::ExportByDataTypeId(short dataTypeId, std::ostream* out) {
    if (!m_valid) return 0;
    try {
        m_log->ResetStatus();
        char name[ZRFMGR_NAME_SIZE] = {};
        if (!m_fmgr->GetDataTypeName(dataTypeId, name, static_cast<int>(sizeof name))) {
            Fail(-4233, true, __LINE__);
            // No name is known yet, and m_item may still hold the one from an earlier call, so the
            // result is logged with an empty name.
            m_log->LogResult(m_item.type, "", nullptr);
            return 0;
        }
        // Set before the read because the failure line, the record header's item and the
        // permission export all work from m_item.
        ZRFCopyName(m_item.name, sizeof m_item.name, name);
        if (ReadByName(name) != 1) {
            Fail(-4277, true, __LINE__);
            m_log->LogResult(m_item.type, m_item.name, nullptr);
            return 0;
        }
        // Several controls can share one type; later requests succeed without writing it again.
        if (IsProcessed()) return 1;
        if (WriteRecord(out) != 1) return 0;
        if (MarkProcessed() != 1) return 0;
        return ExportPermission(out);
    } catch (const std::bad_alloc&) {
        Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
        m_log->LogResult(m_item.type, m_item.name, nullptr);
        return 0;
    }
}

short ZRFMgrUserDefType::ReadByName(const char* name) {
    // The name is passed apart from the record the read fills.
    char wanted[ZRFMGR_NAME_SIZE];
    // Copied before the clear, which would wipe a name that points into m_info.
    ZRFCopyName(wanted, sizeof wanted, name);
    ZRFClearRecord(m_info);
    return m_fmgr->GetUserDefinedType(wanted, &m_info) ? 1 : 0;
}

short ZRFMgrUserDefType::ReadFirst() {
    ZRFClearRecord(m_info);
    return m_fmgr->GetFirstUserDefinedType(&m_info) ? 1 : 0;
}

// The previous type is cleared before the call, so the walk's position has to come from the
// formatter manager, not from m_info.
short ZRFMgrUserDefType::ReadNext() {
    ZRFClearRecord(m_info);
    return m_fmgr->GetNextUserDefinedType(&m_info) ? 1 : 0;
}

int ZRFMgrUserDefType::ParseFields(const char* name, char** cursor) {
    // The handler can parse one record after another; without this reset the next record's native
    // type would stay unresolved.
    m_resolved = false;
    return ZRFUserDefTypeRecord::Parse(name, cursor, m_recordVersion, m_info) == 0 ? 1
                                                                                   : ParseFailed(__LINE__);
}

void ZRFMgrUserDefType::ResolveParsed() {
    if (m_resolved) return;
    // A name that resolves to nothing stays as read: the create refuses it.
    ZRFUserDefTypeRecord::ResolveNativeType(m_fmgr, m_info);
    // Set even when the lookup fails, so a second create after a rename does not try again.
    m_resolved = true;
}

void ZRFMgrUserDefType::Dump() {
    m_log->DumpUserDefType(m_info);
}

short ZRFMgrUserDefType::Create() {
    ResolveParsed();
    return m_fmgr->CreateUserDefinedType(&m_info) ? 1 : 0;
}

short ZRFMgrUserDefType::ReadDatabaseCopy() {
    ResolveParsed();
    ZRFClearRecord(m_database);
    return m_fmgr->GetUserDefinedType(m_info.userDefTypeName, &m_database) ? 1 : 0;
}

// Does not resolve the native type itself: the frame gets here only after ReadDatabaseCopy has
// done so.
short ZRFMgrUserDefType::Update() {
    return m_fmgr->UpdateUserDefinedType(m_info.userDefTypeName, &m_info) ? 1 : 0;
}

// Changes only the record to be created; m_item keeps the old name, which the frame needs to
// register the rename.
void ZRFMgrUserDefType::Rename(const char* newName) {
    ZRFCopyName(m_info.userDefTypeName, sizeof m_info.userDefTypeName, newName);
}
