/*
 * Writes a default control as the fields of an export record, reads such fields back, compares two
 * copies of the control and lists one. The ZRFDefaultRecord functions hold no state and work on
 * the records handed to them, while ZRFMgrDefault applies them to its own m_info. Write and Parse
 * must keep the same field order, since nothing in the text names a field.
 */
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
    ZRFClearRecord(info);
    // The name comes in as an argument, so the cursor already stands on the literal name.
    ZRFCopyName(info.cntlName, sizeof info.cntlName, name);
    if (ZRFDecodeNameField(cursor, ",", recordVersion != 40, info.litrlName) != 0) return -4004;
    int decoded = 0;
    if (ZRFDecodeInlineValue(cursor, "!", info.value, &info.valueLen, &decoded) != 0) return -4004;
    // The blank rule needs both the stored length and the decoded count, so it can run only after
    // the value field was read.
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
    // The database length sets how many bytes are compared, capped at the record's capacity. With
    // 0 in the database and 3 in the file the bytes are skipped, and the length alone counts as
    // one difference.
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

ZRFMgrDefault::ZRFMgrDefault(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                             ZRFResultLog* resultLog, const int& recordVersion)
    : Base(session, fmgr, inventory, resultLog, recordVersion, REC_DEFAULT_CONTROL) {}

int ZRFMgrDefault::ParseFields(const char* name, char** cursor) {
    return ZRFDefaultRecord::Parse(name, cursor, m_recordVersion, m_info) == 0 ? 1 : ParseFailed(__LINE__);
}

void ZRFMgrDefault::Dump() {
    m_log->DumpDefaultCntl(m_info);
}
