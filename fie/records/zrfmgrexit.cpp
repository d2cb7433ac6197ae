/*
 * Converts a user-exit control to and from its record fields and connects it to the database
 * manager. The ZRFExitRecord functions work on the records passed in; ZRFMgrExit owns two, m_info
 * for the control being handled and m_database for the stored copy it is compared with. Reading
 * and parsing both fill m_info, so each replaces what the other left there.
 */
#include "zrfmgrexit.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

#include <cstring>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

int ZRFExitRecord::Write(const ZRFMgrUserExitCntlInfo& info, std::ostream& out) {
    if (!ZREncodeQELF(out, info.cntlName, ",")) return 0;
    if (!ZREncodeQELF(out, info.exitRoutine, "!")) return 0;
    return out.good() ? 1 : 0;
}

int ZRFExitRecord::Parse(const char* name, char** cursor, int recordVersion, ZRFMgrUserExitCntlInfo& info) {
    ZRFClearRecord(info);
    ZRFCopyName(info.cntlName, sizeof info.cntlName, name);
    // The decoder's result is passed on unchanged, so 0 means success here; ParseFields turns that
    // into 1.
    return ZRFDecodeNameField(cursor, "!", recordVersion != 40, info.exitRoutine);
}

int ZRFExitRecord::Compare(ZRFResultLog& log, const ZRFMgrUserExitCntlInfo& db,
                           const ZRFMgrUserExitCntlInfo& file) {
    log.ClearDifferences();
    int differences = 0;
    if (log.CompareString("cntlName", db.cntlName, file.cntlName) != 0) ++differences;
    if (log.CompareString("exitRoutine", db.exitRoutine, file.exitRoutine) != 0) ++differences;
    return differences;
}

void ZRFExitRecord::List(const ZRFMgrUserExitCntlInfo& info, std::ostream& out) {
    // The length is searched only within the field, so a routine name that fills it without a
    // terminator is not read past its end.
    ZRFPrintQuotedField("Routine Name", info.exitRoutine,
                        static_cast<int>(strnlen(info.exitRoutine, sizeof info.exitRoutine)), out, 1,
                        static_cast<int>(sizeof info.exitRoutine));
}

ZRFMgrExit::ZRFMgrExit(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                       ZRFResultLog* resultLog, const int& recordVersion)
    : ZRFControlHandler(session, fmgr, inventory, resultLog, recordVersion, REC_USER_EXIT_CONTROL) {
    ZRFClearRecord(m_info);
    ZRFClearRecord(m_database);
}

short ZRFMgrExit::ReadByName(const char* name) {
    // Clearing first keeps fields of the previous control from surviving in the record when the
    // read fails.
    ZRFClearRecord(m_info);
    ZRFCopyName(m_info.cntlName, sizeof m_info.cntlName, name);
    return m_fmgr->GetUserExitCntl(ZRGetByName, &m_info) ? 1 : 0;
}

short ZRFMgrExit::ReadFirst() {
    ZRFClearRecord(m_info);
    return m_fmgr->GetUserExitCntl(ZRGetFirst, &m_info) ? 1 : 0;
}

short ZRFMgrExit::ReadNext() {
    // The record is emptied before the call, so the place in the sequence cannot come from m_info;
    // the manager has to hold it between ReadFirst and ReadNext.
    ZRFClearRecord(m_info);
    return m_fmgr->GetUserExitCntl(ZRGetNext, &m_info) ? 1 : 0;
}

int ZRFMgrExit::ParseFields(const char* name, char** cursor) {
    return ZRFExitRecord::Parse(name, cursor, m_recordVersion, m_info) == 0 ? 1 : ParseFailed(__LINE__);
}

short ZRFMgrExit::Create() {
    return m_fmgr->CreateUserExitCntl(&m_info) ? 1 : 0;
}

short ZRFMgrExit::ReadDatabaseCopy() {
    // The copy goes into its own record because m_info still holds the parsed control, which
    // CompareWithDatabase and Update need.
    ZRFClearRecord(m_database);
    ZRFCopyName(m_database.cntlName, sizeof m_database.cntlName, m_info.cntlName);
    return m_fmgr->GetUserExitCntl(ZRGetByName, &m_database) ? 1 : 0;
}

short ZRFMgrExit::Update() {
    return m_fmgr->UpdateUserExitCntl(m_info.cntlName, &m_info) ? 1 : 0;
}

void ZRFMgrExit::Rename(const char* newName) {
    // Only the record in memory changes; a Create or ReadDatabaseCopy that follows works with the
    // new name.
    ZRFCopyName(m_info.cntlName, sizeof m_info.cntlName, newName);
}
