// The record handler frame: the steps every kind shares.
#include "zrfrecordframe.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include <pvx26base/zrsesdbbase.h>
#include <xrformats/zrfmgr.h>

#include "zrfexportfile.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfmgrperm.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

constexpr int32_t kDiffers = -4006;
constexpr int32_t kNoRows = -2605;
constexpr int32_t kValueDoesNotFit = -2607;
constexpr int32_t kDatabaseRefused = -2604;

// The database's own reason for a read it refused (a text the program's encoding cannot hold, say),
// for the result line; "" when the read failed otherwise.
std::string ReadRefusal(ZRSesDBBase* session, int dbError) {
    if (session == nullptr || dbError != kDatabaseRefused) return "";
    const std::vector<ZRSqlError> errors = session->lastHardFailureErrors();
    return errors.empty() ? "" : errors.front().text;
}
constexpr int32_t kCannotCreate = -4230;
constexpr int32_t kCannotChange = -4231;
// Why a create that a missing component it names failed is refused.
constexpr uint32_t kMsgNamedNotHeld = 3282;
// The permission manager's answer to a change by a user without the update right.
constexpr int32_t kNoUpdateRight = -5021;

// The session's user, as the rights know it.
std::string SessionUser(ZRSesDBBase* session) {
    const char* user = session != nullptr ? session->getUserName() : nullptr;
    return user != nullptr ? user : "";
}

}  // namespace

int CntlTypeToComponentType(int cntlType) {
    switch (cntlType) {
        case 1: return REC_SUBSTITUTION_CONTROL;
        case 2: return REC_PRE_POST_FIX_CONTROL;
        case 3: return REC_DEFAULT_CONTROL;
        case 4: return REC_LENGTH_CONTROL;
        case 5: return REC_SUBSTRING_CONTROL;
        case 7: return REC_USER_EXIT_CONTROL;
        case 8: return REC_MATH_EXPRESSION_CONTROL;
        case 11: return REC_COLLECTION_CONTROL;
        case 12: return REC_TRIM_CONTROL;
        default: return 0;
    }
}

// ---- message capture ----

ZRFCapture::ZRFCapture() : m_list(nullptr, INT32_MAX), m_capture(m_list), m_scope(m_capture) {}

ZRFCapture::~ZRFCapture() {
    m_scope.Reset();
}

bool ZRFCapture::LastToolError(int32_t* code) {
    for (auto it = m_list.end(); it != m_list.begin();) {
        --it;
        if (it->IsError() && it->GetLogName() == g_ieLog.GetName()) {
            if (code != nullptr) *code = it->GetCode();
            return true;
        }
    }
    return false;
}

void ZRFCapture::Flush() {
    m_capture.Flush();
}

void ZRFWriteNotice(std::ostream& out, uint32_t index) {
    ZRFWriteMessage(out, index);
    out << std::endl;
}

void ZRFWriteNotice(std::ostream& out, uint32_t index, const char* first, const char* second) {
    ZRFWriteMessage(out, index, first, second);
    out << std::endl;
}

// ---- conflict policy ----

namespace {

// The current conflict was kept for want of an answer: the run fails it (see ZRFConflictResolved).
bool g_unanswered = false;
// The console has been told that the input ended.
bool g_endNoted = false;

}  // namespace

int ZRFConflictMode(ZRFResultLog& log, char* newName, int type, ZRFMgrDB* fmgr, int version) {
    g_unanswered = false;
    const int mode = g_fmgrIe.GetConflictMode();
    if (mode == 0) log.ConflictActedOn();
    if (mode != 2) return mode;
    // Once the input has ended nothing is asked again.
    if (!ZRFConsoleInputEnded()) {
        g_endNoted = false;
        log.PrintDifferences();
        bool ended = false;
        const int answer = ZRFAskConflictAction(newName, type, fmgr, version, &ended);
        if (!ended) {
            if (answer == 0 || answer == 4) log.ConflictActedOn();
            return answer;
        }
    }
    g_unanswered = true;
    if (!g_endNoted) {
        g_endNoted = true;
        std::cout << std::endl;
        ZRFWriteNotice(std::cout, ZRF_MSG_INPUT_ENDED);
    }
    return 1;
}

int ZRFKeepComponent(ZRFResultLog& log, const ZRFInventoryItem& item, uint32_t notice, const char* source) {
    ZRFInventoryList* kept = g_fmgrIe.GetKeptList();
    ZRFInventoryItem* copy = new (std::nothrow) ZRFInventoryItem(item);
    if (copy == nullptr || kept == nullptr || !kept->InsertSorted(copy)) {
        delete copy;
        ZRFLog(ZRF_NO_MEMORY_LIST, ZRFStatusIndex(ZRF_NO_MEMORY_LIST), source, __LINE__);
        log.SetStatus(ZRF_NO_MEMORY_LIST, 0);
        log.LogResult(item.type, item.name, nullptr);
        return 0;
    }
    ZRFWriteNotice(log.GetStream(), notice);
    return ZRFConflictResolved(log, source);
}

int ZRFRegisterRename(ZRSesDBBase* session, ZRFResultLog& log, const ZRFInventoryItem& original,
                      const ZRFInventoryItem& renamed, const char* source) {
    ZRFRenamedComp* entry = new (std::nothrow) ZRFRenamedComp(original, renamed);
    ZRFRenamedList* list = g_fmgrIe.GetRenamedList();
    if (entry != nullptr) {
        // A map's rename is of one version: later link records follow it to the new one.
        entry->GetOriginal().version = original.version;
        entry->GetRenamed().version = renamed.version;
    }
    if (entry == nullptr || list == nullptr || !list->InsertSorted(entry)) {
        delete entry;
        ZRFRollbackTransaction(session);
        ZRFLog(ZRF_NO_MEMORY_LIST, ZRFStatusIndex(ZRF_NO_MEMORY_LIST), source, __LINE__);
        log.SetStatus(ZRF_NO_MEMORY_LIST, 0);
        log.LogResult(original.type, original.name, nullptr);
        return 0;
    }
    return 1;
}

int ZRFConflictResolved(ZRFResultLog& log, const char* source) {
    if (g_unanswered) {
        // Kept without an answer: the difference stays the record's last error, so the record goes
        // to the error file, and the run does not end as a success.
        g_unanswered = false;
        ZRFLog(ZRF_DIFFERS, ZRFStatusIndex(ZRF_DIFFERS), source, __LINE__);
        ZRFWriteNotice(log.GetStream(), ZRF_MSG_UNANSWERED_KEPT);
        log.GetStream() << std::endl;
        g_fmgrIe.m_importItemFailed = true;
        return 1;
    }
    ZRFLog(0, ZRFStatusIndex(0), source, __LINE__);
    log.SetStatus(0, 0);
    log.ConflictResolved();
    return 1;
}

// ---- a read by name that found nothing ----

ZRFNameRead::ZRFNameRead(ZRSesDBBase* session) : m_refused(session) {}

std::string ZRFNameRead::Refusal() const {
    // The formatter manager reports some refused reads as "no rows": the session's count tells.
    if (!m_refused.any()) return "";
    const std::vector<ZRSqlError> errors = m_refused.errors();
    return errors.empty() || errors.front().text.empty() ? std::string("?") : errors.front().text;
}

bool ZRFNameRead::NotHeld(int dbError, int kindNotHeld) const {
    if (!Refusal().empty()) return false;
    return dbError == 0 || dbError == kNoRows || (kindNotHeld != 0 && dbError == kindNotHeld);
}

void ZRFLogNotHeld(ZRFResultLog& log, int type, const char* name, int version, const char* source, int line) {
    ZRFLog(ZRF_NO_SUCH_COMPONENT, ZRFStatusIndex(ZRF_NO_SUCH_COMPONENT), source, line);
    log.SetStatus(ZRF_NO_SUCH_COMPONENT, 0);
    char kind[121];
    ZRFTypeName(type, kind, static_cast<int>(sizeof kind) - 1);
    kind[sizeof kind - 1] = '\0';
    const char* shown = name != nullptr ? name : "";
    std::ostringstream detail;
    if (version > 0)
        ZRFWriteMessage(detail, ZRF_MSG_MAP_VERSION_NAMED, kind, shown, version);
    else
        ZRFWriteMessage(detail, ZRF_MSG_COMPONENT, kind, shown);
    log.LogResult(type, shown, nullptr, detail.str().c_str());
}

// ---- handler ----

ZRFRecordHandler::ZRFRecordHandler(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                                   ZRFResultLog* resultLog, int recordVersion, int type)
    : ZRFMgrControl(inventory, resultLog), m_session(session), m_fmgr(fmgr), m_recordVersion(recordVersion) {
    m_item.Clear();
    m_item.type = type;
    m_valid = session != nullptr && fmgr != nullptr && inventory != nullptr && resultLog != nullptr ? 1 : 0;
}

void ZRFRecordHandler::LogCode(int32_t code, int line) {
    ZRFLog(code, ZRFStatusIndex(code), Source(), line);
}

int ZRFRecordHandler::DbError() const {
    return m_fmgr != nullptr ? m_fmgr->GetErrorNo() : 0;
}

int ZRFRecordHandler::Fail(int32_t code, bool withDbError, int line) {
    LogCode(code, line);
    m_log->SetStatus(code, withDbError ? DbError() : 0);
    return 0;
}

int ZRFRecordHandler::WriteRecord(std::ostream* out) {
    m_log->ResetStatus();
    if (out == nullptr || !out->good()) {
        Fail(ZRF_FILE_OPEN_FAILED, false, __LINE__);
        m_log->LogResult(m_item.type, m_item.name, nullptr);
        return 0;
    }
    std::stringstream record;
    record << "F!" << WrittenVersion() << '!' << m_item.type << '!';
    if (WriteFields(record) != 1 || ZRFWriteRecord(record, out) != 1) {
        Fail(ZRF_FILE_OPEN_FAILED, false, __LINE__);
        m_log->LogResult(m_item.type, m_item.name, nullptr);
        return 0;
    }
    return 1;
}

int ZRFRecordHandler::ExportPermission(std::ostream* out) {
    ZRFMgrPerm perm(m_session, m_fmgr, m_inventory, m_log);
    return perm.Export(m_item, out);
}

int ZRFRecordHandler::ReadByNameFailed(const ZRFNameRead& read, int32_t code, bool withDbError) {
    const int error = DbError();
    if (error != kValueDoesNotFit && read.NotHeld(error, NotHeldError())) {
        ZRFLogNotHeld(*m_log, m_item.type, m_item.name, 0, Source(), __LINE__);
        return 0;
    }
    Fail(code, withDbError, __LINE__);
    std::string reason = error == kValueDoesNotFit ? ValueRefusal() : read.Refusal();
    if (reason.empty()) reason = ReadRefusal(m_session, error);
    m_log->LogResult(m_item.type, m_item.name, nullptr, reason.c_str());
    return 0;
}

int ZRFRecordHandler::Export(const char* name, std::ostream* out) {
    if (!m_valid) return 0;
    try {
        m_log->ResetStatus();
        if (SkipsNone() && name != nullptr && std::strcmp(name, "NONE") == 0) return 1;
        ZRFCopyName(m_item.name, sizeof m_item.name, name);
        const ZRFNameRead read(m_session);
        if (ReadByName(name) != 1) return ReadByNameFailed(read, ReadFailedCode(), true);
        ZRFCopyName(m_item.name, sizeof m_item.name, CurrentName());
        if (ReadDetails() != 1) return 0;
        if (IsProcessed()) return 1;
        if (ExportDependencies(out) != 1) return 0;
        if (WriteRecord(out) != 1) return 0;
        if (MarkProcessed() != 1) return 0;
        return ExportPermission(out);
    } catch (const std::bad_alloc&) {
        Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
        m_log->LogResult(m_item.type, m_item.name, nullptr);
        return 0;
    }
}

int ZRFRecordHandler::ExportAll(std::ostream* out) {
    if (!m_valid) return 0;
    ZRFCapture capture;
    struct Walking {
        bool& flag;
        explicit Walking(bool& f) : flag(f) { flag = true; }
        ~Walking() { flag = false; }
    } walking(m_walkingAll);
    try {
        m_log->ResetStatus();
        if (ReadFirst() != 1) {
            const int error = DbError();
            if (error == 0 || error == kNoRows) return 1;
            Fail(FirstFailedCode(), true, __LINE__);
            m_log->LogResult(0, "", nullptr, ReadRefusal(m_session, error).c_str());
            return 0;
        }
        ZRFSpinner spinner;
        ZRFMgrPerm perm(m_session, m_fmgr, m_inventory, m_log);
        for (;;) {
            spinner.Spin();
            if (!(SkipsNone() && std::strcmp(CurrentName(), "NONE") == 0)) {
                ZRFCopyName(m_item.name, sizeof m_item.name, CurrentName());
                // Its parts and rights come from reads of their own; one the database refused fails it.
                ZRFUnitRefusals unit(m_session, m_log);
                // A stored value whose length does not fit it comes without its value: the
                // component fails by name rather than being written empty.
                if (DbError() == kValueDoesNotFit) {
                    Fail(ReadFailedCode(), true, __LINE__);
                    m_log->LogResult(m_item.type, m_item.name, nullptr, ValueRefusal().c_str());
                    return 0;
                }
                if (ReadDetails() != 1) return 0;
                if (WriteRecord(out) != 1) return 0;
                if (perm.Export(m_item, out) != 1) {
                    int32_t code = 0;
                    if (capture.LastToolError(&code) && code != 0) return 0;
                }
                if (unit.Failed(m_item.type, m_item.name, Source(), __LINE__)) return 0;
            }
            if (ReadNext() != 1) {
                const int error = DbError();
                if (error == 0 || error == kNoRows) return 1;
                Fail(NextFailedCode(), true, __LINE__);
                m_log->LogResult(0, "", nullptr, ReadRefusal(m_session, error).c_str());
                return 0;
            }
        }
    } catch (const std::bad_alloc&) {
        Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
        m_log->LogResult(0, "", nullptr);
        return 0;
    }
}

int ZRFRecordHandler::ParseRecord(const char* name, char** cursor) {
    m_log->ResetStatus();
    if (cursor == nullptr || *cursor == nullptr) return ParseFailed(__LINE__);
    if (ParseFields(name != nullptr ? name : "", cursor) != 1) return 0;
    return ZRFRecordEnds(*cursor) ? 1 : ParseFailed(__LINE__);
}

int ZRFRecordHandler::Import(const char* name, char** cursor) {
    if (!m_valid) return 0;
    const int depth = g_transactionDepth;
    try {
        m_log->ResetStatus();
        ZRFCopyName(m_item.name, sizeof m_item.name, name);
        if (ParseRecord(name, cursor) != 1) {
            m_log->LogResult(m_item.type, m_item.name, nullptr);
            return 0;
        }
        m_log->ClearDifferences();
        if (ResolveRenamed() != 1 || CheckFailedReferences() != 1) {
            m_log->LogResult(m_item.type, m_item.name, nullptr);
            Dump();
            return 0;
        }
        if (ZRFBeginTransaction(m_session) != 1) return 0;
        const zr::db::RefusedStatements refused(m_session);
        const short created = Create();
        if (created == 1) return ZRFCommitTransaction(m_session);
        if (created < 0) return PartlyStored();
        // Only a taken name sends the record on to the comparison; a refusal of the database is its own,
        // and so is a value the database cannot hold exactly.
        if (refused.any()) return WriteRefused(kCannotCreate);
        if (DbError() == kValueDoesNotFit && !ZRFMgr::GetValueRefusal(nullptr).empty())
            return ValueRefused(kCannotCreate);
        // The create found the name taken, or failed for a cause of its own (a component it names is
        // missing, the session user cannot become the owner): the stored copy tells which.
        const bool taken = DbError() == kDatabaseRefused;
        const int32_t createError = DbError();
        const std::string createCause =
            taken ? std::string() : createError == kNoRows ? ZRFMessageText(kMsgNamedNotHeld) : ManagerText();
        ZRFRollbackTransaction(m_session);
        const zr::db::RefusedStatements copyRead(m_session);
        if (ReadDatabaseCopy() != 1) {
            if (!taken && !copyRead.any() && (DbError() == 0 || DbError() == kNoRows ||
                                              (NotHeldError() != 0 && DbError() == NotHeldError())))
                return CreateFailed(createError, createCause);
            Fail(ReadFailedCode(), true, __LINE__);
            // No copy, and no read refused, right after the name was found taken: another writer (a
            // removal tool, say) removed it in between.
            const std::string removed = taken && !copyRead.any() && DbError() == kNoRows
                                            ? ZRFMessageText(ZRF_MSG_REMOVED_MEANWHILE)
                                            : std::string();
            m_log->LogResult(m_item.type, m_item.name, nullptr, removed.c_str());
            Dump();
            return 0;
        }
        m_log->ClearDifferences();
        if (CompareWithDatabase() == 0) {
            if (LogsIdentical()) {
                LogCode(0, __LINE__);
                m_log->SetStatus(0, 0);
            }
            return 1;
        }
        Fail(kDiffers, false, __LINE__);
        m_log->LogDifferences(m_item);
        return ResolveConflict();
    } catch (const std::bad_alloc&) {
        while (g_transactionDepth > depth) ZRFRollbackTransaction(m_session);
        Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
        m_log->LogResult(m_item.type, m_item.name, nullptr);
        return 0;
    }
}

int ZRFRecordHandler::WriteRefused(int32_t code) {
    const std::vector<ZRSqlError> errors = m_session->lastHardFailureErrors();
    ZRFRollbackTransaction(m_session);
    Fail(code, true, __LINE__);
    m_log->LogResult(m_item.type, m_item.name, nullptr, errors.empty() ? "" : errors.front().text.c_str());
    Dump();
    ZRFNoteRefusedWrite(errors);
    return 0;
}

// The kind's code after a failed create with no stored copy, but with the create's own error and cause,
// never the empty read's.
int ZRFRecordHandler::CreateFailed(int32_t dbError, const std::string& cause) {
    LogCode(ReadFailedCode(), __LINE__);
    m_log->SetStatus(ReadFailedCode(), dbError);
    m_log->LogResult(m_item.type, m_item.name, nullptr, cause.c_str());
    Dump();
    return 0;
}

std::string ZRFRecordHandler::ManagerText() {
    if (m_fmgr == nullptr) return "";
    const char* text = m_fmgr->GetErrorMessage();
    if (text == nullptr) return "";
    std::string copy = text;
    std::free(const_cast<char*>(text));
    return copy;
}

int ZRFRecordHandler::ValueRefused(int32_t code) {
    // The refusal of this very change: its reason is the last one noted since the change began.
    const std::string reason = ZRFMgr::GetValueRefusal(nullptr);
    ZRFRollbackTransaction(m_session);
    Fail(code, true, __LINE__);
    m_log->LogResult(m_item.type, m_item.name, nullptr, reason.c_str());
    Dump();
    return 0;
}

std::string ZRFRecordHandler::ValueRefusal() {
    return ZRFMgr::GetValueRefusal(nullptr);
}

int ZRFRecordHandler::PartlyStored() {
    ZRFRollbackTransaction(m_session);
    m_log->LogResult(m_item.type, m_item.name, nullptr, m_storeDetail.c_str());
    Dump();
    return 0;
}

int ZRFRecordHandler::ResolveConflict() {
    char newName[121] = {};
    const int mode = ZRFConflictMode(*m_log, newName, m_item.type, m_fmgr, m_item.version);
    switch (mode) {
        case 4: {
            Rename(newName);
            if (ZRFBeginTransaction(m_session) != 1) return 0;
            const zr::db::RefusedStatements refused(m_session);
            const short created = Create();
            if (created < 0) return PartlyStored();
            if (created != 1 && refused.any()) return WriteRefused(kCannotCreate);
            if (created != 1 && DbError() == kValueDoesNotFit && !ZRFMgr::GetValueRefusal(nullptr).empty())
                return ValueRefused(kCannotCreate);
            if (created != 1) {
                ZRFRollbackTransaction(m_session);
                return 0;
            }
            ZRFInventoryItem renamed;
            ZRFCopyName(renamed.name, sizeof renamed.name, newName);
            renamed.type = m_item.type;
            renamed.version = m_item.version;
            if (ZRFRegisterRename(m_session, *m_log, m_item, renamed, Source()) != 1) return 0;
            if (ZRFCommitTransaction(m_session) != 1) return 0;
            ZRFWriteNotice(m_log->GetStream(), RenameNotice(), m_item.name, newName);
            return ZRFConflictResolved(*m_log, Source());
        }
        case 1:
            return ZRFKeepComponent(*m_log, m_item, KeepNotice(), Source());
        case 0: {
            if (ZRFBeginTransaction(m_session) != 1) return 0;
            const zr::db::RefusedStatements refused(m_session);
            const short updated = Update();
            if (updated < 0) return PartlyStored();
            if (updated != 1 && refused.any()) return WriteRefused(kCannotChange);
            if (updated != 1 && DbError() == kValueDoesNotFit && !ZRFMgr::GetValueRefusal(nullptr).empty())
                return ValueRefused(kCannotChange);
            if (updated == 1) {
                if (ZRFCommitTransaction(m_session) != 1) return 0;
                ZRFWriteNotice(m_log->GetStream(), OverwriteNotice());
                return ZRFConflictResolved(*m_log, Source());
            }
            ZRFRollbackTransaction(m_session);
            if (UpdateFailedCode() != 0) {
                // The refusal's own status line, with the database's reason.
                Fail(UpdateFailedCode(), true, __LINE__);
                // No right to change it is no refusal of the database: the user does not own it (an
                // owner change may have moved it since the import began).
                if (DbError() == kNoUpdateRight)
                    m_log->SetStatusText(
                        ZRFMessageText(ZRF_MSG_NOT_OWNED_NOT_OVERWRITTEN, SessionUser(m_session), kNoUpdateRight));
                m_log->LogResult(m_item.type, m_item.name, nullptr);
            }
            return 0;
        }
        default:
            return 0;
    }
}

int ZRFRecordHandler::List(const char* name, char** cursor) {
    if (!m_valid) return 0;
    ZRFCopyName(m_item.name, sizeof m_item.name, name);
    if (ParseRecord(name, cursor) != 1) {
        m_log->LogResult(m_item.type, m_item.name, nullptr);
        return 0;
    }
    std::ostream& out = m_log->GetStream();
    ZRFPrintHeading(Heading(), out, 0);
    ZRFPrintLabel(name, out, 0);
    PrintFields(out);
    out.flush();
    return 1;
}

int ZRFRecordHandler::Check(const char* name, char** cursor) {
    if (!m_valid) return 0;
    ZRFCopyName(m_item.name, sizeof m_item.name, name);
    if (ParseRecord(name, cursor) != 1) {
        m_log->LogResult(m_item.type, m_item.name, nullptr);
        return 0;
    }
    // A copy read in part is not compared: the run says why it could not be read.
    const zr::db::RefusedStatements copyRead(m_session);
    if (ReadDatabaseCopy() != 1) return copyRead.any() ? 1 : CheckCopyUnread();
    if (copyRead.any()) return 1;
    m_log->NoteCompared();
    m_log->ClearDifferences();
    if (CompareWithDatabase() == 0) return 1;
    Fail(kDiffers, false, __LINE__);
    m_log->LogDifferences(m_item);
    return 1;
}

int ZRFRecordHandler::CheckCopyUnread() {
    // Not in the database: not compared, and so counted apart from the components found the same.
    m_log->NoteAbsent();
    return 1;
}
