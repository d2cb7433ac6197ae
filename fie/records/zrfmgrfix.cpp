/*
 * Turns pre/post-fix control records into text and back, and supplies the handler's parsing and
 * logging hooks. ParseFields fills m_info through Parse, while Write, Compare and List work on
 * records passed in and keep no state of their own. Write and Parse must agree on the order of
 * fields and on the separators, five commas and a closing "!".
 */
#include "zrfmgrfix.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

#include <cstring>

#include "zrfcomponenttype.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

int ZRFFixRecord::Write(const ZRFMgrPrePostFixCntlInfo& info, std::ostream& out) {
    if (!ZREncodeQELF(out, info.cntlName, ",")) return 0;
    if (!ZREncodeQELF(out, info.litrlName, ",")) return 0;
    if (!ZRFEncodeInlineValue(out, info.value, info.valueLen, ",")) return 0;
    out << info.valueLen << "," << info.place << "," << info.nullActionInd << "!";
    return out.good() ? 1 : 0;
}

int ZRFFixRecord::Parse(const char* name, char** cursor, int recordVersion, ZRFMgrPrePostFixCntlInfo& info) {
    ZRFClearRecord(info);
    // The caller has already taken the control name off the record, so the cursor starts at the
    // literal name.
    ZRFCopyName(info.cntlName, sizeof info.cntlName, name);
    if (ZRFDecodeNameField(cursor, ",", recordVersion != 40, info.litrlName) != 0) return -4004;
    if (ZRFDecodeInlineValue(cursor, ",", info.value, &info.valueLen, nullptr) != 0) return -4004;
    int place = 0;
    int nullAction = 0;
    if (ZRFDecodeNumberField(cursor, ",", place) != 0) return -4004;
    // The limits are checked before the cast to int16_t below, so a number that does not fit fails
    // the parse instead of being cut.
    if (ZRFDecodeNumberField(cursor, "!", nullAction, kZRFInt16Min, kZRFInt16Max) != 0) return -4004;
    info.place = place;
    info.nullActionInd = static_cast<int16_t>(nullAction);
    return 0;
}

int ZRFFixRecord::Compare(ZRFResultLog& log, const ZRFMgrPrePostFixCntlInfo& db,
                          const ZRFMgrPrePostFixCntlInfo& file) {
    log.ClearDifferences();
    int differences = 0;
    if (log.CompareString("cntlName", db.cntlName, file.cntlName) != 0) ++differences;
    if (log.CompareString("litrlName", db.litrlName, file.litrlName) != 0) ++differences;
    if (log.CompareInt("valueLen", int(db.valueLen), int(file.valueLen)) != 0) ++differences;
    if (log.CompareInt("place", int(db.place), int(file.place)) != 0) ++differences;
    if (log.CompareInt("nullActionInd", int(db.nullActionInd), int(file.nullActionInd)) != 0) ++differences;
    // With a database length of 0 there are no bytes to compare, and a file that does have a value
    // has already been counted under valueLen. The length is capped so that the comparison stays
    // within the value buffer.
    if (db.valueLen != 0 &&
        log.CompareBytes("value", db.value, file.value,
                         db.valueLen > kZRFRecordValueMax ? kZRFRecordValueMax : db.valueLen) != 0)
        ++differences;
    return differences;
}

void ZRFFixRecord::List(const ZRFMgrPrePostFixCntlInfo& info, std::ostream& out) {
    ZRFPrintField("Literal", info.litrlName, out, 1);
    if (info.valueLen != 0)
        ZRFPrintQuotedField("Value", info.value, info.valueLen, out, 1, kZRFRecordValueMax);
}

ZRFMgrFix::ZRFMgrFix(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                     ZRFResultLog* resultLog, const int& recordVersion)
    : Base(session, fmgr, inventory, resultLog, recordVersion, REC_PRE_POST_FIX_CONTROL) {}

int ZRFMgrFix::ParseFields(const char* name, char** cursor) {
    return ZRFFixRecord::Parse(name, cursor, m_recordVersion, m_info) == 0 ? 1 : ParseFailed(__LINE__);
}

void ZRFMgrFix::Dump() {
    m_log->DumpPrePostFixCntl(m_info);
}
