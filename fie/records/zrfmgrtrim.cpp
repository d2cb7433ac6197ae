/*
 * Converts a trim control between its struct and the text of one record, and compares or lists it.
 * The handler frame calls Write after the header on export; for a record read back, ParseFields
 * fills m_info through Parse before Compare or List uses it. Field order and separators in Write
 * and Parse must stay in step.
 */
#include "zrfmgrtrim.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

#include <cstring>

#include "zrfcomponenttype.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

int ZRFTrimRecord::Write(const ZRFMgrTrimCntlInfo& info, std::ostream& out) {
    if (!ZREncodeQELF(out, info.cntlName, ",")) return 0;
    if (!ZREncodeQELF(out, info.trimCharLitrlName, ",")) return 0;
    if (!ZRFEncodeInlineValue(out, info.trimChar, info.trimCharLen, ",")) return 0;
    out << info.trimCharLen << "," << info.trim << "!";
    return out.good() ? 1 : 0;
}

int ZRFTrimRecord::Parse(const char* name, char** cursor, int recordVersion, ZRFMgrTrimCntlInfo& info) {
    ZRFClearRecord(info);
    ZRFCopyName(info.cntlName, sizeof info.cntlName, name);
    // This tests for one version, not a range: 520 would be read as triplets just like 30. Raising
    // kVersion therefore means changing this test too.
    if (ZRFDecodeNameField(cursor, ",", recordVersion != 40, info.trimCharLitrlName) != 0) return -4004;
    int decoded = 0;
    // One call takes both the value and its length, so the separator passed is the one after the
    // length. It is a comma because the trim kind still follows.
    if (ZRFDecodeInlineValue(cursor, ",", info.trimChar, &info.trimCharLen, &decoded) != 0) return -4004;
    ZRFApplyBlankRule(info.trimChar, static_cast<uint16_t>(info.trimCharLen), decoded);
    int trim = 0;
    if (ZRFDecodeNumberField(cursor, "!", trim) != 0) return -4004;
    info.trim = trim;
    return 0;
}

// Clears the log's earlier differences first, so those left belong to this record alone. Returns
// how many fields differ, 0 for none.
int ZRFTrimRecord::Compare(ZRFResultLog& log, const ZRFMgrTrimCntlInfo& db, const ZRFMgrTrimCntlInfo& file) {
    log.ClearDifferences();
    int differences = 0;
    if (log.CompareString("cntlName", db.cntlName, file.cntlName) != 0) ++differences;
    if (log.CompareString("trimCharLitrlName", db.trimCharLitrlName, file.trimCharLitrlName) != 0)
        ++differences;
    if (log.CompareInt("trimCharLen", int(db.trimCharLen), int(file.trimCharLen)) != 0) ++differences;
    if (log.CompareInt("trim", int(db.trim), int(file.trim)) != 0) ++differences;
    // An empty database value has no bytes to compare; a longer one in the file already counted
    // through trimCharLen.
    if (db.trimCharLen != 0 &&
        log.CompareBytes("trimChar", db.trimChar, file.trimChar,
                         db.trimCharLen > kZRFRecordValueMax ? kZRFRecordValueMax : db.trimCharLen) != 0)
        ++differences;
    return differences;
}

void ZRFTrimRecord::List(const ZRFMgrTrimCntlInfo& info, std::ostream& out) {
    ZRFPrintTrimType("Trim Type", info.trim, out, 1);
    ZRFPrintField("Trim Literal", info.trimCharLitrlName, out, 1);
    ZRFPrintIntField("Trim Value Length", info.trimCharLen, out, 1);
    if (info.trimCharLen != 0)
        ZRFPrintQuotedField("Trim Value", info.trimChar, info.trimCharLen, out, 1, kZRFRecordValueMax);
}

ZRFMgrTrim::ZRFMgrTrim(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                       ZRFResultLog* resultLog, const int& recordVersion)
    : Base(session, fmgr, inventory, resultLog, recordVersion, REC_TRIM_CONTROL) {}

// Maps Parse's 0 to the frame's 1; any other answer goes through ParseFailed.
int ZRFMgrTrim::ParseFields(const char* name, char** cursor) {
    return ZRFTrimRecord::Parse(name, cursor, m_recordVersion, m_info) == 0 ? 1 : ParseFailed(__LINE__);
}

void ZRFMgrTrim::Dump() {
    m_log->DumpTrimCntl(m_info);
}
