#include "zrfmgrdefault.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

#include <cstring>

#include "zrfcomponenttype.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

int ZRFDefaultRecord::Write(const ZRFMgrDefaultCntlInfo& info, std::ostream& out) {
    if (!ZREncodeQELF(out, info.cntlName, ",")) return 0;
    if (!ZREncodeQELF(out, info.litrlName, ",")) return 0;
    if (!ZRFEncodeInlineValue(out, info.value, info.valueLen, ",")) return 0;
    out << info.valueLen << "!";
    return out.good() ? 1 : 0;
}

int ZRFDefaultRecord::Parse(const char* name, char** cursor, int recordVersion, ZRFMgrDefaultCntlInfo& info) {
    std::memset(&info, 0, sizeof info);
    info.guard = ZR_RECORD_GUARD;
    std::strncpy(info.cntlName, name, sizeof info.cntlName - 1);
    if (ZRFDecodeNameField(cursor, ",", recordVersion != 40, info.litrlName) != 0) return -4004;
    int decoded = 0;
    if (ZRFDecodeInlineValue(cursor, "!", info.value, &info.valueLen, &decoded) != 0) return -4004;
    ZRFApplyBlankRule(info.value, static_cast<uint16_t>(info.valueLen), decoded);
    return 0;
}

int ZRFDefaultRecord::Compare(ZRFResultLog& log, const ZRFMgrDefaultCntlInfo& db,
                              const ZRFMgrDefaultCntlInfo& file) {
    log.ClearDifferences();
    int differences = 0;
    if (log.CompareString("cntlName", db.cntlName, file.cntlName) != 0) ++differences;
    if (log.CompareString("litrlName", db.litrlName, file.litrlName) != 0) ++differences;
    if (log.CompareInt("valueLen", int(db.valueLen), int(file.valueLen)) != 0) ++differences;
    if (db.valueLen != 0 &&
        log.CompareBytes("value", db.value, file.value,
                         db.valueLen > kZRFRecordValueMax ? kZRFRecordValueMax : db.valueLen) != 0)
        ++differences;
    return differences;
}

void ZRFDefaultRecord::List(const ZRFMgrDefaultCntlInfo& info, std::ostream& out) {
    ZRFPrintField("Literal", info.litrlName, out, 1);
    if (info.valueLen != 0)
        ZRFPrintQuotedField("Value", info.value, info.valueLen, out, 1, kZRFRecordValueMax);
}

namespace {

void Clear(ZRFMgrDefaultCntlInfo& info) {
    std::memset(&info, 0, sizeof info);
    info.guard = ZR_RECORD_GUARD;
}

void CopyName(char* out, size_t size, const char* text) {
    std::memset(out, 0, size);
    std::strncpy(out, text != nullptr ? text : "", size - 1);
}

}  // namespace

ZRFMgrDefault::ZRFMgrDefault(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                             ZRFResultLog* resultLog, const int& recordVersion)
    : ZRFControlHandler(session, fmgr, inventory, resultLog, recordVersion, REC_DEFAULT_CONTROL) {
    Clear(m_info);
    Clear(m_database);
}

short ZRFMgrDefault::ReadByName(const char* name) {
    Clear(m_info);
    CopyName(m_info.cntlName, sizeof m_info.cntlName, name);
    return m_fmgr->GetDefaultCntl(ZRGetByName, &m_info) ? 1 : 0;
}

short ZRFMgrDefault::ReadFirst() {
    Clear(m_info);
    return m_fmgr->GetDefaultCntl(ZRGetFirst, &m_info) ? 1 : 0;
}

short ZRFMgrDefault::ReadNext() {
    Clear(m_info);
    return m_fmgr->GetDefaultCntl(ZRGetNext, &m_info) ? 1 : 0;
}

int ZRFMgrDefault::ParseFields(const char* name, char** cursor) {
    return ZRFDefaultRecord::Parse(name, cursor, m_recordVersion, m_info) == 0 ? 1 : ParseFailed(__LINE__);
}

void ZRFMgrDefault::Dump() {
    m_log->DumpDefaultCntl(m_info);
}

short ZRFMgrDefault::Create() {
    return m_fmgr->CreateDefaultCntl(&m_info) ? 1 : 0;
}

short ZRFMgrDefault::ReadDatabaseCopy() {
    Clear(m_database);
    CopyName(m_database.cntlName, sizeof m_database.cntlName, m_info.cntlName);
    return m_fmgr->GetDefaultCntl(ZRGetByName, &m_database) ? 1 : 0;
}

short ZRFMgrDefault::Update() {
    return m_fmgr->UpdateDefaultCntl(m_info.cntlName, &m_info) ? 1 : 0;
}

void ZRFMgrDefault::Rename(const char* newName) {
    CopyName(m_info.cntlName, sizeof m_info.cntlName, newName);
}
