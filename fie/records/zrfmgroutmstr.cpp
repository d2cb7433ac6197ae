/*
 * Moves an output master control between the formatter manager's database and its record text,
 * along with what it names: a user-defined data type, a tag literal, a field literal and a child
 * control. The record carries the data type by name, so ReadDetails turns the id into a name and
 * ParseFields turns the name back into an id. ParseFields only notes an unknown type;
 * ResolveRenamed must run after it, and it refuses such a master and replaces references to
 * renamed components. m_info holds the current control and m_database the stored one it is
 * compared with.
 */
#include "zrfmgroutmstr.h"

#include <pvx26base/zrsesdbbase.h>
#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "records/zrfmgrcollection.h"
#include "records/zrfmgruserdeftype.h"
#include "zrfcomponenttype.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

// Logged when the type of a child control has no exporter.
constexpr int32_t kNoHandler = -4022;
constexpr int32_t kUnknownType = -4233;

// A 16-bit field of the packed record, written bytewise.
bool DecodeShort(char** cursor, const char* separator, void* field) {
    int number = 0;
    // Values outside signed 16 bits are refused before the cast, so 40000 fails instead of turning
    // into -25536. The bytewise copy is needed because a member of a packed record may be
    // unaligned.
    if (ZRFDecodeNumberField(cursor, separator, number, kZRFInt16Min, kZRFInt16Max) != 0) return false;
    const int16_t stored = static_cast<int16_t>(number);
    std::memcpy(field, &stored, sizeof stored);
    return true;
}

int Bounded(uint16_t length) {
    // Caps a stored length at the longest value a record carries, so a larger number in the
    // database cannot make the byte compare read further.
    return std::min<int>(length, kZRFRecordValueMax);
}

bool UserDefinedType(int16_t dataType) {
    // Both ends count: 1001 and 4999 are user defined, 1000 and 5000 are not.
    return dataType >= 1001 && dataType <= 4999;
}

}  // namespace

int ZRFOutMstrRecord::Write(const ZRFMgrOutMstrCntlInfo& info, const char* dataTypeName, std::ostream& out) {
    if (!ZREncodeQELF(out, info.cntlName, ",")) return 0;
    out << info.optionalInd << "," << info.fieldType << ",";
    // The type goes out by name; the id in info.dataType is not written.
    if (!ZREncodeQELF(out, dataTypeName, ",")) return 0;
    if (!ZREncodeQELF(out, info.dataAttr, ",")) return 0;
    out << info.baseDataType << "," << info.tagType << ",";
    if (!ZREncodeQELF(out, info.tagLitrlName, ",")) return 0;
    // The value and its length are two fields here, but Parse takes both with one
    // ZRFDecodeInlineValue call. Fields carry no labels, so their order must stay in step with
    // Parse.
    if (!ZRFEncodeInlineValue(out, info.tagValue, info.tagValueLen, ",")) return 0;
    out << info.tagValueLen << "," << info.tagBeforeLengthInd << "," << info.lengthType << "," << info.operationType
        << ",";
    if (!ZREncodeQELF(out, info.fldLitrlName, ",")) return 0;
    if (!ZRFEncodeInlineValue(out, info.fldValue, info.fldValueLen, ",")) return 0;
    out << info.fldValueLen << ",";
    if (!ZREncodeQELF(out, info.childCntlName, ",")) return 0;
    // The cast sends the type out as a plain number. Parse expects "!" after this last field, not
    // a comma.
    out << static_cast<int32_t>(info.childCntlType) << "!";
    return out.good() ? 1 : 0;
}

int ZRFOutMstrRecord::Parse(const char* name, char** cursor, int recordVersion, ZRFMgrOutMstrCntlInfo& info,
                            char* dataTypeName) {
    // info.dataType stays cleared, because the record holds only the type's name. That name is
    // handed back in dataTypeName for the caller to resolve.
    ZRFClearRecord(info);
    ZRFCopyName(info.cntlName, sizeof info.cntlName, name);
    // Versions other than 4.0 hold the names below as decimal triplets. The data attribute is read
    // as plain text in both cases.
    const bool triplets = recordVersion != 40;
    if (!DecodeShort(cursor, ",", &info.optionalInd)) return -4004;
    if (!DecodeShort(cursor, ",", &info.fieldType)) return -4004;
    if (ZRFDecodeNameField(cursor, ",", triplets, dataTypeName) != 0) return -4004;
    if (ZRFDecodeNameField(cursor, ",", false, info.dataAttr) != 0) return -4004;
    if (!DecodeShort(cursor, ",", &info.baseDataType)) return -4004;
    if (!DecodeShort(cursor, ",", &info.tagType)) return -4004;
    if (ZRFDecodeNameField(cursor, ",", triplets, info.tagLitrlName) != 0) return -4004;
    int decoded = 0;
    if (ZRFDecodeInlineValue(cursor, ",", info.tagValue, &info.tagValueLen, &decoded) != 0) return -4004;
    // Old files write an empty tag as one blank; the field value has no such rule.
    uint16_t tagLength = 0;
    // The length is copied out of the packed record into an aligned local before it is passed on.
    std::memcpy(&tagLength, &info.tagValueLen, sizeof tagLength);
    ZRFApplyBlankRule(info.tagValue, tagLength, decoded);
    if (!DecodeShort(cursor, ",", &info.tagBeforeLengthInd)) return -4004;
    if (!DecodeShort(cursor, ",", &info.lengthType)) return -4004;
    if (!DecodeShort(cursor, ",", &info.operationType)) return -4004;
    if (ZRFDecodeNameField(cursor, ",", triplets, info.fldLitrlName) != 0) return -4004;
    if (ZRFDecodeInlineValue(cursor, ",", info.fldValue, &info.fldValueLen, nullptr) != 0) return -4004;
    if (ZRFDecodeNameField(cursor, ",", triplets, info.childCntlName) != 0) return -4004;
    int childType = 0;
    // Read without the 16-bit limit of the numeric fields above, since Write puts this one out as
    // 32 bits.
    if (ZRFDecodeNumberField(cursor, "!", childType) != 0) return -4004;
    const ZRCntlType stored = static_cast<ZRCntlType>(childType);
    std::memcpy(&info.childCntlType, &stored, sizeof stored);
    return 0;
}

int ZRFOutMstrRecord::Compare(ZRFResultLog& log, const ZRFMgrOutMstrCntlInfo& db, const ZRFMgrOutMstrCntlInfo& file) {
    log.ClearDifferences();
    int differences = 0;
    auto number = [&](const char* label, int a, int b) {
        if (log.CompareInt(label, a, b) != 0) ++differences;
    };
    auto text = [&](const char* label, const char* a, const char* b) {
        if (log.CompareString(label, a, b) != 0) ++differences;
    };
    text("cntlName", db.cntlName, file.cntlName);
    number("optionalInd", db.optionalInd, file.optionalInd);
    number("fieldType", db.fieldType, file.fieldType);
    // The ids are comparable because ParseFields has resolved the file's type name through the
    // same formatter manager.
    number("dataType", db.dataType, file.dataType);
    text("dataAttr", db.dataAttr, file.dataAttr);
    number("baseDataType", db.baseDataType, file.baseDataType);
    number("tagType", db.tagType, file.tagType);
    text("tagLitrlName", db.tagLitrlName, file.tagLitrlName);
    number("tagValueLen", db.tagValueLen, file.tagValueLen);
    number("tagBeforeLengthInd", db.tagBeforeLengthInd, file.tagBeforeLengthInd);
    number("lengthType", db.lengthType, file.lengthType);
    number("operationType", db.operationType, file.operationType);
    text("fldLitrlName", db.fldLitrlName, file.fldLitrlName);
    text("childCntlName", db.childCntlName, file.childCntlName);
    number("childCntlType", db.childCntlType, file.childCntlType);
    // The database's length decides how many bytes are compared: 3 stored bytes against 5 in the
    // file give a length difference and a compare of the first 3. A stored length of 0 skips the
    // bytes and leaves the difference to the length alone.
    if (db.tagValueLen != 0 && log.CompareBytes("tagValue", db.tagValue, file.tagValue, Bounded(db.tagValueLen)) != 0)
        ++differences;
    if (db.fldValueLen != 0 && log.CompareBytes("fldValue", db.fldValue, file.fldValue, Bounded(db.fldValueLen)) != 0)
        ++differences;
    return differences;
}

void ZRFOutMstrRecord::List(const ZRFMgrOutMstrCntlInfo& info, std::ostream& out) {
    ZRFPrintBoolField("Optional", info.optionalInd, out, 1);
    ZRFPrintOutputFieldType("Control Type", info.fieldType, out, 1);
    const int fieldType = info.fieldType;
    // These four field types skip the data type, tag, length, operation and literal lines and go
    // straight to the child control.
    if (fieldType != 4 && fieldType != 5 && fieldType != 8 && fieldType != 13) {
        const int dataType = info.dataType;
        ZRFPrintDataType("Data Type", dataType, out, 1);
        if (info.dataAttr[0] != '\0') ZRFPrintField("Data Attribute", info.dataAttr, out, 1);
        if (dataType >= 27 && dataType <= 29) ZRFPrintDataType("Base Data Type", info.baseDataType, out, 1);
        if (info.tagType != 0) ZRFPrintDataType("Tag Type", info.tagType, out, 1);
        // A tag type that is set prints for other field types too, but the tag's literal and value
        // are shown for field type 2 alone. An empty tag shows its length of 0 and no value line.
        if (fieldType == 2) {
            ZRFPrintField("Tag Literal Name", info.tagLitrlName, out, 1);
            ZRFPrintIntField("Tag Value Length", info.tagValueLen, out, 1);
            if (info.tagValueLen != 0)
                ZRFPrintQuotedField("Tag Value", info.tagValue, info.tagValueLen, out, 1, kZRFRecordValueMax);
            ZRFPrintBoolField("Tag before Length", info.tagBeforeLengthInd, out, 1);
        }
        if (info.lengthType != 0) ZRFPrintDataType("Length Type", info.lengthType, out, 1);
        if (fieldType == 6) ZRFPrintOperationType("Operation Type", info.operationType, out, 1);
        if (fieldType == 3 || fieldType == 14) {
            ZRFPrintField("Field Literal Name", info.fldLitrlName, out, 1);
            ZRFPrintIntField("Field Value Length", info.fldValueLen, out, 1);
            if (info.fldValueLen != 0)
                ZRFPrintQuotedField("Field Value", info.fldValue, info.fldValueLen, out, 1, kZRFRecordValueMax);
        }
    }
    ZRFPrintField("Child Control Name", info.childCntlName, out, 1);
    ZRFPrintControlType("Child Control Type", info.childCntlType, out, 1);
}

ZRFMgrOutMstr::ZRFMgrOutMstr(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                             ZRFResultLog* resultLog, const int& recordVersion)
    : ZRFControlHandler(session, fmgr, inventory, resultLog, recordVersion, REC_OUTPUT_MASTER) {
    ZRFClearRecord(m_info);
    ZRFClearRecord(m_database);
    // Without a connected session the object is marked not valid, and Export and
    // ExportChildControl then return 0 at once.
    if (session == nullptr || !session->isConnected()) m_valid = 0;
}

int ZRFMgrOutMstr::Export(const char* name, std::ostream* out) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    // NONE names no control, so there is nothing to export and the call succeeds. A null name goes
    // on to the base handler.
    if (name != nullptr && std::strcmp(name, "NONE") == 0) return 1;
    return ZRFControlHandler::Export(name, out);
}

short ZRFMgrOutMstr::ReadByName(const char* name) {
    ZRFClearRecord(m_info);
    ZRFCopyName(m_info.cntlName, sizeof m_info.cntlName, name);
    return m_fmgr->GetOutMstrCntl(ZRGetByName, &m_info) ? 1 : 0;
}

short ZRFMgrOutMstr::ReadFirst() {
    ZRFClearRecord(m_info);
    return m_fmgr->GetOutMstrCntl(ZRGetFirst, &m_info) ? 1 : 0;
}

short ZRFMgrOutMstr::ReadNext() {
    // The record is cleared first, so the place in the sequence is kept by the manager and not
    // passed in here.
    ZRFClearRecord(m_info);
    return m_fmgr->GetOutMstrCntl(ZRGetNext, &m_info) ? 1 : 0;
}

int ZRFMgrOutMstr::ReadDetails() {
    // The record names its data type, which another database knows by name only.
    std::memset(m_typeName, 0, sizeof m_typeName);
    const int size = static_cast<int>(sizeof m_typeName);
    // An id without a name is a failure, since an import would have nothing to resolve.
    if (m_fmgr->GetDataTypeName(m_info.dataType, m_typeName, size)) return 1;
    Fail(kUnknownType, true, __LINE__);
    m_log->LogResult(m_item.type, m_item.name, nullptr);
    return 0;
}

int ZRFMgrOutMstr::ExportDependencies(std::ostream* out) {
    const int16_t dataType = m_info.dataType;
    // Types outside the user-defined range are not exported. The order is type, tag literal, field
    // literal, child control, and the first failure ends it with the rest left out.
    if (UserDefinedType(dataType)) {
        ZRFMgrUserDefType type(m_session, m_fmgr, m_inventory, m_log, m_recordVersion);
        if (!type.IsValid() || type.ExportByDataTypeId(dataType, out) != 1) return 0;
    }
    if (ExportLiteral(ZRFOutMstrRecord::Tag(m_info), out) != 1) return 0;
    if (ExportLiteral(ZRFOutMstrRecord::Field(m_info), out) != 1) return 0;
    return ExportChildControl(out);
}

int ZRFMgrOutMstr::ExportChildControl(std::ostream* out, const char* name, int cntlType) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    // An empty name means the child of the current master. The type passed in is then replaced as
    // well, so name and type come from the same control.
    if (name == nullptr || name[0] == '\0') {
        name = m_info.childCntlName;
        cntlType = m_info.childCntlType;
    }
    // As unsigned, a negative type becomes very large, -1 becoming 4294967295, so it fails the
    // upper limit below and does not reach the exporter.
    const uint32_t type = static_cast<uint32_t>(cntlType);
    // These three types have nothing to export, so they count as success.
    if (type == ZR_CNTL_NONE || type == ZR_CNTL_CASE || type == ZR_CNTL_JUSTIFY) return 1;
    // -1 means no handler, whether decided by the limit here or returned by the exporter. Results
    // of 0 and above are passed back as they are, without logging here.
    const int result = type > ZR_CNTL_TRIM ? -1
                                           : ZRFExportOperationControl(m_session, m_fmgr, m_inventory, m_log,
                                                                       m_recordVersion, cntlType, name, out);
    if (result >= 0) return result;
    Fail(kNoHandler, false, __LINE__);
    m_log->LogResult(m_item.type, m_item.name, nullptr);
    return 0;
}

int ZRFMgrOutMstr::ParseFields(const char* name, char** cursor) {
    m_typeUnknown = false;
    m_typeError = 0;
    if (ZRFOutMstrRecord::Parse(name, cursor, m_recordVersion, m_info, m_typeName) != 0) return ParseFailed(__LINE__);
    short id = 0;
    // An unknown type does not fail the parse. It is noted together with the database error of
    // this moment, which later calls could replace, and ResolveRenamed reports it. id stays 0
    // unless the resolver sets it.
    if (ZRFResolveDataTypeName(m_fmgr, m_typeName, &id) != 1) {
        m_typeUnknown = true;
        m_typeError = DbError();
    }
    m_info.dataType = id;
    return 1;
}

int ZRFMgrOutMstr::ResolveRenamed() {
    // Tested before the shortcut below, so an unknown type is refused even when nothing was
    // renamed.
    if (m_typeUnknown) {
        // A master formatted as another type than its source's must not be stored.
        LogCode(kUnknownType, __LINE__);
        m_log->SetStatus(kUnknownType, m_typeError);
        return 0;
    }
    ZRFRenamedList* renamed = g_fmgrIe.GetRenamedList();
    if (renamed == nullptr || renamed->Count() == 0) return 1;
    if (ResolveRenamedLiteral(ZRFOutMstrRecord::Tag(m_info), 2104) != 1) return 0;
    if (ResolveRenamedLiteral(ZRFOutMstrRecord::Field(m_info), 2105) != 1) return 0;
    const int childType = m_info.childCntlType;
    const int recordType = CntlTypeToComponentType(childType);
    // Without a record type for the child there is no renamed entry to look for.
    if (recordType == 0) return 1;
    ZRFInventoryItem original;
    ZRFCopyName(original.name, sizeof original.name, m_info.childCntlName);
    original.type = recordType;
    // Both halves hold the original, as the new name is what the search has to find.
    const ZRFRenamedComp key(original, original);
    ZRFRenamedComp* entry = renamed->Search(key);
    if (entry == nullptr) return 1;
    const char* newName = entry->GetRenamed().name;
    // The message shows the old name, so it is written before the copy replaces it.
    ZRFWriteMessage(std::cout, 2106, m_info.childCntlName, newName);
    std::cout << "\n\n" << std::flush;
    ZRFCopyName(m_info.childCntlName, sizeof m_info.childCntlName, newName);
    return 1;
}

int ZRFMgrOutMstr::CheckFailedReferences() {
    if (m_inventory->Count() != 0) {
        ZRFInventoryItem child;
        ZRFCopyName(child.name, sizeof child.name, m_info.childCntlName);
        child.type = CntlTypeToComponentType(m_info.childCntlType);
        // A match is the bad outcome here: a child listed in the inventory fails the master with
        // -4009. An empty inventory skips only this lookup, and the literals are still passed to
        // their own check.
        if (m_inventory->Find(child) >= 0) return Fail(-4009, false, __LINE__);
    }
    if (CheckFailedLiteral(m_info.tagLitrlName) != 1) return 0;
    return CheckFailedLiteral(m_info.fldLitrlName);
}

void ZRFMgrOutMstr::Dump() {
    m_log->DumpOutMstrCntl(m_info);
}

short ZRFMgrOutMstr::Create() {
    return m_fmgr->CreateOutMstrCntl(&m_info, 0) ? 1 : 0;
}

short ZRFMgrOutMstr::ReadDatabaseCopy() {
    // A separate record is filled, so the parsed values in m_info survive for the comparison. The
    // lookup uses the current name, so a rename must come before this read to count.
    ZRFClearRecord(m_database);
    ZRFCopyName(m_database.cntlName, sizeof m_database.cntlName, m_info.cntlName);
    return m_fmgr->GetOutMstrCntl(ZRGetByName, &m_database) ? 1 : 0;
}

short ZRFMgrOutMstr::Update() {
    return m_fmgr->UpdateOutMstrCntl(m_info.cntlName, &m_info) ? 1 : 0;
}

void ZRFMgrOutMstr::Rename(const char* newName) {
    // Changes only the record in memory. Create, Update and ReadDatabaseCopy take the name from
    // it, so later calls work under the new one.
    ZRFCopyName(m_info.cntlName, sizeof m_info.cntlName, newName);
}
