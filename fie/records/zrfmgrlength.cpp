/*
 * Turns a length control into the fields of its record and back, compares it with the stored copy
 * and prints it for a listing. The format rules sit in static functions that work on a plain
 * struct, while the handler passes them its own record and the version of the file being read; its
 * database calls come from the base template.
 */
#include "zrfmgrlength.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

#include <cstring>

#include "zrfcomponenttype.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

int ZRFLengthRecord::Write(const ZRFMgrLengthCntlInfo& info, std::ostream& out) {
    if (!ZREncodeQELF(out, info.cntlName, ",")) return 0;
    out << info.dataLen << ",";
    if (!ZREncodeQELF(out, static_cast<int32_t>(info.dataLenUnits), ",")) return 0;
    if (!ZREncodeQELF(out, info.padLitrlName, ",")) return 0;
    if (!ZRFEncodeInlineValue(out, info.padValue, info.padValueLen, ",")) return 0;
    out << info.padValueLen << "!";
    // The number inserts above are not tested one by one; a stream that failed on one of them is
    // still in that state here.
    return out.good() ? 1 : 0;
}

int ZRFLengthRecord::Parse(const char* name, char** cursor, int recordVersion, ZRFMgrLengthCntlInfo& info) {
    ZRFClearRecord(info);
    ZRFCopyName(info.cntlName, sizeof info.cntlName, name);
    if (recordVersion < 40) {
        if (ZRFDecodeNameField(cursor, ",", true, info.padLitrlName) != 0) return -4004;
    } else {
        int dataLen = 0;
        if (ZRFDecodeNumberField(cursor, ",", dataLen) != 0) return -4004;
        info.dataLen = dataLen;
        int unit = 1;
        // Before 5.2 the unit has no field, so the order of this test matters: at version 40
        // nothing is read, the unit stays 1 and the cursor remains on the pad literal's name.
        if (recordVersion >= 520 && ZRFDecodeNumberField(cursor, ",", unit, kZRFInt16Min, kZRFInt16Max) != 0)
            return -4004;
        info.dataLenUnits = static_cast<int16_t>(unit);
        if (ZRFDecodeNameField(cursor, ",", false, info.padLitrlName) != 0) return -4004;
    }
    return ZRFDecodeInlineValue(cursor, "!", info.padValue, &info.padValueLen, nullptr);
}

int ZRFLengthRecord::Compare(ZRFResultLog& log, const ZRFMgrLengthCntlInfo& db,
                             const ZRFMgrLengthCntlInfo& file) {
    log.ClearDifferences();
    int differences = 0;
    if (log.CompareString("cntlName", db.cntlName, file.cntlName) != 0) ++differences;
    if (log.CompareString("padLitrlName", db.padLitrlName, file.padLitrlName) != 0) ++differences;
    if (log.CompareInt("padValueLen", int(db.padValueLen), int(file.padValueLen)) != 0) ++differences;
    // A stored length of 0 leaves no bytes to compare. With 3 stored bytes against 5 in the file,
    // the length counts as one difference and the first 3 bytes may add a second.
    if (db.padValueLen != 0 &&
        log.CompareBytes("padValue", db.padValue, file.padValue,
                         db.padValueLen > kZRFRecordValueMax ? kZRFRecordValueMax : db.padValueLen) != 0)
        ++differences;
    if (log.CompareInt("dataLenUnit", int(db.dataLenUnits), int(file.dataLenUnits)) != 0) ++differences;
    if (log.CompareInt("dataLen", int(db.dataLen), int(file.dataLen)) != 0) ++differences;
    return differences;
}

void ZRFLengthRecord::List(const ZRFMgrLengthCntlInfo& info, std::ostream& out) {
    ZRFPrintField("Pad Literal Name", info.padLitrlName, out, 1);
    ZRFPrintQuotedField("Pad Literal Value", info.padValue, info.padValueLen, out, 1, kZRFRecordValueMax);
    ZRFPrintIntField("dataLengthUnit", info.dataLenUnits, out, 2);
}

ZRFMgrLength::ZRFMgrLength(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                           ZRFResultLog* resultLog, const int& recordVersion)
    : Base(session, fmgr, inventory, resultLog, recordVersion, REC_LENGTH_CONTROL) {}

int ZRFMgrLength::ParseFields(const char* name, char** cursor) {
    // Parse says 0 for success where the frame expects 1.
    return ZRFLengthRecord::Parse(name, cursor, m_recordVersion, m_info) == 0 ? 1 : ParseFailed(__LINE__);
}

void ZRFMgrLength::Dump() {
    m_log->DumpLengthCntl(m_info);
}
