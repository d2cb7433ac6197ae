/*
 * Converts a substring control between its struct and the text of one record, and compares or
 * lists the result. On export the handler frame writes the header and Write adds the fields. On
 * import, check and listing, ParseFields lets Parse fill m_info, which Compare then sets against
 * the database copy or List prints. Write and Parse must keep the same field order and separators,
 * and a new field also needs a version test in Parse so that older records still read.
 */
#include "zrfmgrsubstring.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

#include <cstring>

#include "zrfcomponenttype.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

// Parse does not read the name written first here: it gets it as an argument, with the cursor
// already at the start field.
int ZRFSubstringRecord::Write(const ZRFMgrSubStringCntlInfo& info, std::ostream& out) {
    if (!ZREncodeQELF(out, info.cntlName, ",")) return 0;
    out << info.start << "," << info.len << "," << info.subStringUnits << ",";
    if (!ZREncodeQELF(out, info.padLitrlName, ",")) return 0;
    if (!ZRFEncodeInlineValue(out, info.padValue, info.padValueLen, ",")) return 0;
    out << info.padValueLen << "!";
    // The plain inserts above report nothing themselves, so the stream state is tested once at the
    // end.
    return out.good() ? 1 : 0;
}

int ZRFSubstringRecord::Parse(const char* name, char** cursor, int recordVersion,
                              ZRFMgrSubStringCntlInfo& info) {
    ZRFClearRecord(info);
    ZRFCopyName(info.cntlName, sizeof info.cntlName, name);
    int start = 0;
    int len = 0;
    int unit = 1;
    // Read into an int with uint16_t bounds because of the casts below, which would turn 65536
    // into 0.
    if (ZRFDecodeNumberField(cursor, ",", start, 0, kZRFUInt16Max) != 0) return -4004;
    if (ZRFDecodeNumberField(cursor, ",", len, 0, kZRFUInt16Max) != 0) return -4004;
    // Below 520 the && skips the read, so the cursor still stands at the pad literal's name and
    // unit keeps its 1.
    if (recordVersion >= 520 && ZRFDecodeNumberField(cursor, ",", unit, kZRFInt16Min, kZRFInt16Max) != 0)
        return -4004;
    info.start = static_cast<uint16_t>(start);
    info.len = static_cast<uint16_t>(len);
    info.subStringUnits = static_cast<int16_t>(unit);
    if (ZRFDecodeNameField(cursor, ",", recordVersion < 40, info.padLitrlName) != 0) return -4004;
    int decoded = 0;
    if (ZRFDecodeInlineValue(cursor, "!", info.padValue, &info.padValueLen, &decoded) != 0) return -4004;
    ZRFApplyBlankRule(info.padValue, static_cast<uint16_t>(info.padValueLen), decoded);
    return 0;
}

// Returns the number of differing fields; the frame takes 0 as identical. The pad literal's data
// type is not compared.
int ZRFSubstringRecord::Compare(ZRFResultLog& log, const ZRFMgrSubStringCntlInfo& db,
                                const ZRFMgrSubStringCntlInfo& file) {
    log.ClearDifferences();
    int differences = 0;
    if (log.CompareString("cntlName", db.cntlName, file.cntlName) != 0) ++differences;
    if (log.CompareInt("start", int(db.start), int(file.start)) != 0) ++differences;
    if (log.CompareInt("len", int(db.len), int(file.len)) != 0) ++differences;
    if (log.CompareInt("substringUnit", int(db.subStringUnits), int(file.subStringUnits)) != 0) ++differences;
    if (log.CompareString("padLitrlName", db.padLitrlName, file.padLitrlName) != 0) ++differences;
    if (log.CompareInt("padValueLen", int(db.padValueLen), int(file.padValueLen)) != 0) ++differences;
    // The database length, capped at the record maximum, sets how many bytes are compared. With 0
    // there and 3 in the file, only padValueLen counts as a difference.
    if (db.padValueLen != 0 &&
        log.CompareBytes("padValue", db.padValue, file.padValue,
                         db.padValueLen > kZRFRecordValueMax ? kZRFRecordValueMax : db.padValueLen) != 0)
        ++differences;
    return differences;
}

void ZRFSubstringRecord::List(const ZRFMgrSubStringCntlInfo& info, std::ostream& out) {
    ZRFPrintIntField("Start", info.start, out, 1);
    ZRFPrintIntField("Length", info.len, out, 1);
    ZRFPrintIntField("substringUnit", info.subStringUnits, out, 1);
    ZRFPrintField("Pad Literal", info.padLitrlName, out, 1);
    ZRFPrintIntField("Pad Value Length", info.padValueLen, out, 1);
    if (info.padValueLen != 0)
        ZRFPrintQuotedField("Pad Value", info.padValue, info.padValueLen, out, 1, kZRFRecordValueMax);
}

ZRFMgrSubstring::ZRFMgrSubstring(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                                 ZRFResultLog* resultLog, const int& recordVersion)
    : Base(session, fmgr, inventory, resultLog, recordVersion, REC_SUBSTRING_CONTROL) {}

// Parse answers 0 for success, but ParseRecord goes on only with 1.
int ZRFMgrSubstring::ParseFields(const char* name, char** cursor) {
    return ZRFSubstringRecord::Parse(name, cursor, m_recordVersion, m_info) == 0 ? 1 : ParseFailed(__LINE__);
}

void ZRFMgrSubstring::Dump() {
    m_log->DumpSubStringCntl(m_info);
}
