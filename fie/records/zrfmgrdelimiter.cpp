/*
 * Parses a delimiter record into m_info, then creates it in the database, compares it with the
 * stored copy or lists it. Import, List and Check first refuse to run on an invalid handler, then
 * copy the name into m_item for the log lines and call ParseRecord. Import reads the stored copy
 * into m_database only after a failed create, Check reads it straight away, and both leave the
 * verdict to Compare. Failures set the log's status before the result or difference line is
 * logged.
 */
#include "zrfmgrdelimiter.h"
#include "zrfexportfile.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

constexpr const char* kSource = "zrfmgrdelimiter";
constexpr int32_t kDelimiterUnreadable = -4216;
constexpr int32_t kCannotCreate = -4230;
constexpr int32_t kValueDoesNotFit = -2607;

// Both the message and the status carry the same code; dbError is the database's own error number,
// or 0 when the failure did not come from the database.
void Fail(ZRFResultLog* log, int32_t code, int32_t dbError, int line) {
    ZRFLog(code, ZRFStatusIndex(code), kSource, line);
    log->SetStatus(code, dbError);
}

}  // namespace

ZRFMgrDelimiter::ZRFMgrDelimiter(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                                 ZRFResultLog* resultLog, const int& recordVersion)
    : ZRFMgrControl(inventory, resultLog), m_session(session), m_fmgr(fmgr) {
    m_item.Clear();
    m_item.type = REC_DELIMITER;
    ZRFClearRecord(m_info);
    ZRFClearRecord(m_database);
    // The version is tested once, here, so a later change of the caller's variable does not affect
    // this handler. Import, List and Check rely on this flag before they use the pointers.
    m_valid = session != nullptr && fmgr != nullptr && inventory != nullptr && resultLog != nullptr &&
                      (recordVersion == 31 || recordVersion == 32)
                  ? 1
                  : 0;
}

// Returns 1 with m_info filled, or 0 with the status set; the result line is left to the caller,
// which knows the item name.
int ZRFMgrDelimiter::ParseRecord(const char* name, char** cursor) {
    m_log->ResetStatus();
    ZRFClearRecord(m_info);
    ZRFCopyName(m_info.delimiterName, sizeof m_info.delimiterName, name);
    int count = 0;
    int length = 0;
    constexpr int kWidth = static_cast<int>(sizeof m_info.delimiterValue);
    // The start of the value is kept because the decoder is given the cursor itself, and the note
    // on an overlong value needs the text from its beginning.
    char* value = cursor != nullptr ? *cursor : nullptr;
    // A value wider than the record's 17 bytes is refused by the decoder, and said so.
    bool read = value != nullptr && ZRDecodeQELF(cursor, ",", m_info.delimiterValue, &count, false) != nullptr;
    if (!read && value != nullptr) ZRFNoteOverlongValue(value, ",", kWidth);
    // The checks run in field order and stop at the first failure, so the length is not looked for
    // behind an unreadable value. Text left over after the length also refuses the record.
    read = read && ZRFDecodeNumberField(cursor, "!", length, 0, kWidth) == 0 && ZRFRecordEnds(*cursor);
    if (!read) {
        Fail(m_log, ZRF_READ_FAILED, 0, __LINE__);
        return 0;
    }
    // The length was decoded with the bounds 0 and kWidth, so narrowing it to 16 bits loses
    // nothing.
    const uint16_t stored = static_cast<uint16_t>(length);
    std::memcpy(&m_info.delimiterLength, &stored, sizeof stored);
    return 1;
}

int ZRFMgrDelimiter::Compare() {
    m_log->ClearDifferences();
    if (m_log->CompareString("delimiterName", m_database.delimiterName, m_info.delimiterName) != 0) return 1;
    const int dbLength = m_database.delimiterLength;
    const int fileLength = m_info.delimiterLength;
    // Lengths are settled before bytes: 2 against 3 ends here as a difference, while 3 against 3
    // goes on to compare three bytes.
    if (m_log->CompareInt("delimiterLength", dbLength, fileLength) != 0) return 1;
    // Never past the record's bytes, whatever length the database holds.
    const int bytes = std::min(dbLength, static_cast<int>(sizeof m_info.delimiterValue));
    return m_log->CompareBytes("delimiterValue", m_database.delimiterValue, m_info.delimiterValue, bytes) != 0
               ? 1
               : 0;
}

int ZRFMgrDelimiter::Import(const char* name, char** cursor) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    ZRFCopyName(m_item.name, sizeof m_item.name, name);
    if (ParseRecord(name, cursor) != 1) {
        m_log->LogResult(REC_DELIMITER, m_item.name, nullptr);
        return 0;
    }
    if (ZRFBeginTransaction(m_session) != 1) return 0;
    // The transaction covers the create alone, and the result of the commit becomes the result of
    // the import.
    if (m_fmgr->CreateDelimiter(&m_info) == 1) return ZRFCommitTransaction(m_session);
    // A value the database cannot hold is this record's failure, with the manager's reason.
    const std::string refusal =
        m_fmgr->GetErrorNo() == kValueDoesNotFit ? ZRFMgr::GetValueRefusal(nullptr) : std::string();
    // Error number and refusal text are fetched before this rollback so that they still describe
    // the failed create.
    ZRFRollbackTransaction(m_session);
    if (!refusal.empty()) {
        Fail(m_log, kCannotCreate, kValueDoesNotFit, __LINE__);
        m_log->LogResult(REC_DELIMITER, m_item.name, nullptr, refusal.c_str());
        m_log->DumpDelimiter(m_info);
        return 0;
    }
    ZRFClearRecord(m_database);
    // Any other failed create leads here, for instance when the name is already stored. The stored
    // copy then decides: an equal one counts as success, a different one is reported and left
    // unchanged.
    if (m_fmgr->GetDelimiter(m_info.delimiterName, &m_database) != 1) {
        Fail(m_log, kDelimiterUnreadable, m_fmgr->GetErrorNo(), __LINE__);
        m_log->LogResult(REC_DELIMITER, m_item.name, nullptr);
        m_log->DumpDelimiter(m_info);
        return 0;
    }
    if (Compare() == 0) return 1;
    Fail(m_log, ZRF_DIFFERS, 0, __LINE__);
    m_log->LogDifferences(m_item);
    return 0;
}

int ZRFMgrDelimiter::List(const char* name, char** cursor) {
    if (!m_valid) return 0;
    ZRFCopyName(m_item.name, sizeof m_item.name, name);
    if (ParseRecord(name, cursor) != 1) {
        m_log->LogResult(REC_DELIMITER, m_item.name, nullptr);
        return 0;
    }
    std::ostream& out = m_log->GetStream();
    ZRFPrintHeading("Delimiter", out, 0);
    ZRFPrintLabel(name, out, 0);
    const int length = m_info.delimiterLength;
    // A delimiter of length 0 is listed with its heading and name alone.
    if (length != 0) ZRFPrintQuotedField("Value", m_info.delimiterValue, length, out, 1);
    out.flush();
    return 1;
}

int ZRFMgrDelimiter::Check(const char* name, char** cursor) {
    if (!m_valid) return 0;
    ZRFCopyName(m_item.name, sizeof m_item.name, name);
    if (ParseRecord(name, cursor) != 1) {
        m_log->LogResult(REC_DELIMITER, m_item.name, nullptr);
        return 0;
    }
    ZRFClearRecord(m_database);
    if (m_fmgr->GetDelimiter(m_info.delimiterName, &m_database) != 1) {
        // An absent delimiter is noted and still gives 1, as nothing was there to contradict the
        // record.
        m_log->NoteAbsent();
        return 1;
    }
    m_log->NoteCompared();
    if (Compare() == 0) return 1;
    // A difference goes into the status and the log, not into the return value. Here 0 means an
    // invalid handler or an unreadable record, so a caller looking for differences has to ask the
    // log.
    Fail(m_log, ZRF_DIFFERS, 0, __LINE__);
    m_log->LogDifferences(m_item);
    return 1;
}
