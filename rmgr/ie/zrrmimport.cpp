// The rules import: the store's schema and the file's head, records grouped into items, each item
// stored in a savepoint of its own inside the import's transaction, commits every so many items, the
// error-record file of failed items, and the summary.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <streambuf>
#include <string_view>
#include <vector>

#include "pvx26base/zrchangescope.h"
#include "pvx26base/zrparticipantname.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrerror.h"
#include "pvx26tools/zrqelf.h"
#include "pvx26tools/zrqelffault.h"
#include "utik21/i18n.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmgrset.h"
#include "xrrules/zrrmie.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmapp.h"
#include "zrrmiefile.h"
#include "zrrmmsg.h"
#include "zrrmperm.h"
#include "zrrmreaders.h"
#include "zrrmrule.h"
#include "zrrmtext.h"

namespace {

constexpr const char* kSource = "zrrmie";
constexpr const char* kItemSavepoint = "zr_import_item";
// With -O: set before a message type is removed, so the removal goes back with what failed to replace it.
constexpr const char* kTypeSavepoint = "zr_import_type";
// Set before a subscription closed by its first right is stored: its rights are stored inside it, and
// a damaged line before the next item's first record takes the subscription back with them.
constexpr const char* kSubSavepoint = "zr_import_sub";
// Attempts of one item that lost a race with another writer.
constexpr int kAttempts = 4;

enum : int32_t {
    kReadFailure = -2643,
    kUnknownCode = -2645,
    kSchemaRefused = -2653,
    kDecodingFailure = -2654,
    kInvalidSubscription = -2612,
    kRemoveWriteRefused = -2709,
    kVersionRefused = -2710,
    kVersionMissing = -2711,
    kKeyMissing = -2712,
};

enum : uint16_t {
    kConflictOpenFailed = 369,
    kTraceOpenFailed = 370,
    kRemoveFailed = 371,
    kConflictCloseFailed = 372,
    kTraceCloseFailed = 373,
    kNothingImported = 374,
    kSummary = 375,
    kDamagedField = 411,
    kTooManyFields = 412,
    kDatabaseSays = 410,
    kDamagedCode = 415,
    kStoppedAt = 416,
    kStoppedAtLast = 417,
    kKept = 418,
    kNothingKept = 419,
    kCommitRefused = 420,
    kTransactionLost = 421,
    kBeginRefused = 422,
    kUnreadableLine = 425,
    kUnknownEncoding = 426,
    kEncodingNotFraming = 427,
    kEncodingRefusedBySession = 428,
    kNoSubscriptionRead = 429,
    kUnknownKind = 435,
    kPartOfRule = 438,
    kPartOfSubscription = 439,
    kRowDropped = 431,
    kRowsDropped = 432,
    kRemovalUndone = 452,
    kNewTypeUndone = 482,
    kUserNameUnheld = 486,
    kUserNameTooLong = 487,
    kGuardRefused = 453,
};

// Progress codes of records that are not reported by their own code.
enum : int { kCommentProgress = -1, kSubsProgress = 9999, kActionProgress = 9998, kOptionProgress = 9997,
             kRuleExistsError = 9990, kUnknownRecordError = 9989 };

// A record that begins an item (or the file's version): what was read before it has ended.
bool beginsItem(int32_t code) {
    return code == zrrie::kVersionRecord || code == zrrie::kAppRecord || code == zrrie::kMsgRecord ||
           code == zrrie::kRuleRecord || code == zrrie::kSubsRecord;
}

// The file's name, and with an error number the system's reason.
void reportName(uint16_t index, const char* name, int error = 0) {
    auto message = ZRRMText(index);
    AddStringParameter(message, name);
    if (error != 0) AddStringParameter(message, std::strerror(error));
    ZRRMWriteText(std::cerr, message);
    std::cerr << '\n';
    std::cerr.flush();
}

void postText(int32_t line, int32_t code, const char* text) {
    ZRRPostMessage(kSource, line, code, {QORV::UTIK::UserMessageParameterForString(text != nullptr ? text : "")});
}

// The record as read, without its record end.
std::string_view recordText(const char* record) {
    std::string_view text(record);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

}  // namespace

int CompareRuleKeys(const char (&a)[3][ZRR_NAME_SIZE], const char (&b)[3][ZRR_NAME_SIZE]) {
    for (int i = 0; i < 3; ++i)
        if (std::strncmp(a[i], b[i], ZRR_NAME_SIZE) != 0) return 1;
    return 0;
}

// The store has no statistics of its own to refresh: the database keeps them.
int UpdateStoreStatistics(ZRRMVDb* store) {
    return store != nullptr ? 1 : 0;
}

int BeginIfDue(ZRRMVDb* store, int* state, int condition) {
    if (condition == 0) return 1;
    *state = -1;
    // A failed item no longer ends the transaction, so one may still be open here.
    ZRSesDBBase* session = store != nullptr ? store->GetSession() : nullptr;
    if (session != nullptr && session->inTransaction()) return 1;
    return ZRRMIe::BeginTransaction(store);
}

int CommitIfDue(ZRRMVDb* store, int* state, int condition) {
    if (condition == 0 || *state != -1) return 1;
    *state = 1;
    return ZRRMIe::CommitTransaction(store);
}

// One run of Import: its working state, its files and the encoding it restores on every way out.
class ZRRMImportRun {
  public:
    explicit ZRRMImportRun(ZRRMIe& ie)
        : m_ie(ie),
          m_session(ie.db != nullptr ? ie.db->GetSession() : nullptr),
          m_lineCounter(ie.ieFile != nullptr ? ie.ieFile->rdbuf() : nullptr),
          m_input(&m_lineCounter),
          m_items(5.6f) {
        if (ie.ieFile == nullptr || !ie.ieFile->good()) m_input.setstate(std::ios::failbit);
        m_encoding = QORV::UTIK::I18NEncoding::GetDefaultContext();
        std::memset(m_currentKey, 0, sizeof m_currentKey);
        std::memset(m_lastKey, 0, sizeof m_lastKey);
    }
    ~ZRRMImportRun() {
        m_ie.itemSavepoint = nullptr;
        // The caller sees the input's state as the import left it.
        if (m_ie.ieFile != nullptr) m_ie.ieFile->setstate(m_input.rdstate());
        if (m_encodingChanged) {
            QORV::UTIK::I18NEncoding::SetDefaultContext(m_encoding);
            if (m_session != nullptr) m_session->setClientEncodingToDefault();
        }
    }
    ZRRMImportRun(const ZRRMImportRun&) = delete;
    ZRRMImportRun& operator=(const ZRRMImportRun&) = delete;

    long Run();

  private:
    enum class Step { Next, Stop };

    long head();
    long body();
    long end();
    Step handle(char* record);
    Step dispatch(int32_t code, char* record, char* cursor, char* afterCode);
    Step encodingRecord(char* cursor);
    Step versionRecord(char* cursor);
    Step appRecord(char* cursor, char* afterCode);
    Step msgRecord(char* cursor, char* afterCode);
    Step ruleRecord(char* cursor);
    Step subsRecord(char* cursor);
    Step permissionRecord(int32_t code, char* cursor);
    // An action or option record while no subscription is being read: it fails as an item of its own.
    Step orphanRecord(int32_t code, char* cursor);
    // The encoding record cannot be taken: reported with its line and why.
    Step encodingRefused(uint16_t cause);
    // Whether the session user, whose name now reads in the file's encoding, can own what the import
    // stores; false after saying why not.
    bool sessionUserCanOwn();
    // The reader refused the record (a NUL byte, a record over the largest, a cut copy): reported with
    // its line and why; the import stops there.
    long readRefused();
    Step readerFailed(int32_t code);
    // The record, on its first line, cannot be read whole: the import stops there. The record goes to
    // the error-record file with the records of its item read before it.
    Step damaged(int32_t code, const std::string_view& text, const std::string& detail);
    // A report line after the thread's error: standard error and the log.
    void reportDetail(const std::string& detail);
    // A report line followed by the database's own words for the last call on the session.
    void reportDatabase(const std::string& line);
    std::string damageText(int32_t code, const zrrie::RecordDamage& damage) const;
    // The report of a version record, read whole, whose version no file is read in.
    std::string versionNotReadText(const std::string& version) const;
    // The report of a record whose first field holds no code that can be read.
    std::string codeDamageText(const std::string& fault) const;
    // Closes what the record ends: the rule and the subscription being read are stored.
    Step close(int32_t code);
    // At a stop, the rule and the subscription still being read are not known whole: each ends
    // unstored and is named in `named`, and none of its records goes to the error-record file, where
    // they would read back as a whole item. The code of the item left so, or 0 when none was being read.
    int32_t leaveUnfinished(std::vector<std::string>& named);
    // A subscription closed by its first right is stored, and stays open while its rights are read:
    // it is counted (and may be committed) only at the next item's first record or the end. A damaged
    // line before then takes it back, with its rights, to its savepoint.
    void openSub();
    bool closeOpenSub();
    void undoOpenSub();
    // "The subscription ..., of which that line is a part, is not stored" for the open subscription.
    std::string openSubNamed() const;
    // The records given come first in the item being read, before those it holds beyond its head.
    void putFirst(const std::vector<std::string>& records);
    // The records the item being read holds beyond its head, the encoding record left out.
    std::vector<std::string> itemRecords() const;
    char* readRecord();
    // Why the last read refused its record.
    ZRQELFReadRefusal m_refusal;

    // The units of work, each in a savepoint of its own.
    bool beginUnit();
    void releaseUnit();
    // The unit ends unstored: the refusals of its statements count for the run.
    void endUnitUnstored();
    // The unit's work answered success, yet the database refused one of its statements (a read taken
    // for "not there", say): it is not known whole, so it fails as a refused one.
    bool unitRefused();
    // With -O: the removal of a message type and the writing of its items are one whole. A type's
    // block opens before the removal and closes at the next group or type record or the end, when a
    // commit that came due inside it is made; undoBlock takes the removal back with the items written
    // so far, their records to the error-record file, and says so.
    bool openBlock(const char* app, const char* msg);
    bool closeBlock(int32_t code);
    void undoBlock();
    // After a failed attempt: true when the item lost a race with another writer (a deadlock, a
    // serialisation failure, a name created meanwhile) and was undone to its savepoint to be tried
    // again, now meeting the other writer's rows as if they had been there before.
    bool retryUnit();
    // After a failed item: true when the database refused a write of it as it refuses every write (a
    // read-only database or transaction, a user without the right, a full disk), so the run ends.
    bool writesRefused() const;
    // Rolls the unit back (through PrintError, which reports the failure), empties the caches that saw
    // it; false when the transaction itself was lost.
    bool failUnit(int32_t code);
    // failUnit, then the failed item's records go to the error-record file, after those of the items
    // stored since the last commit when the transaction went with it; false then.
    bool failItem(int32_t code);
    // Counting, and the commit and begin that follow.
    bool counted(int* counter, int32_t code);
    bool beginAfter(int count);
    int total() const { return m_groups + m_msgs + m_rules + m_subs; }
    // A group, message type or subscription permission that was not stored.
    Step itemFailed(int32_t code);
    Step storeRule(int32_t code, bool atEnd);
    Step storeSub(int32_t code, bool atEnd);
    // The early stop: the whole items stored since the last commit are committed, and the run says
    // where it stopped and what it kept.
    long stop();
    // The transaction is rolled back: with interval 0 nothing of the file stays; else the items
    // stored since the last commit are lost with it (reported, their records to the error-record file).
    long abandon();
    // Commits the open transaction; on a refusal the items since the last commit are lost as above.
    bool commitOpen();
    // The items stored since the last commit did not reach the database.
    void losePending(uint16_t index, bool always = false);
    // Where the run stopped and what of the file it kept.
    void reportStop();
    // The permission rows the item just stored skipped for users the database does not know: each said
    // on the console and in the log, and counted for the summary.
    void sayDropped();
    // The records of the item just stored wait for the commit that keeps them.
    void keepPending(bool item);
    int ask(int code) const { return m_ie.onError != nullptr ? m_ie.onError(code) : 1; }
    void trace(const char* record) {
        if (m_ie.writeTrace != 0) m_trace << recordText(record) << '\n';
    }

    ZRRMIe& m_ie;
    ZRSesDBBase* m_session;
    zrrie::LineCountingBuffer m_lineCounter;
    std::istream m_input;
    // The first line of the record being handled.
    long m_recordLine = 0;
    // The record being handled went to the error-record file: the file is unread only after it.
    bool m_recordTaken = false;
    // Items committed (groups, message types, rules, subscriptions), and the records of the items
    // stored since the last commit.
    int m_kept[4] = {0, 0, 0, 0};
    std::vector<std::string> m_pending;
    int m_pendingItems = 0;
    std::string m_encodingRecord;
    zrr::OperationCapture m_capture;
    std::ofstream m_conflicts;
    std::ofstream m_trace;
    bool m_ignorePermissions = false;
    const QORV::UTIK::I18NEncodingContext* m_encoding = nullptr;
    bool m_encodingChanged = false;
    float m_fileVersion = 5.6f;
    std::unique_ptr<OneRule> m_rule = std::make_unique<OneRule>();
    char m_currentKey[3][ZRR_NAME_SIZE];
    char m_lastKey[3][ZRR_NAME_SIZE];
    ZRRMItemRecords m_items;
    int m_groups = 0;
    int m_msgs = 0;
    int m_rules = 0;
    int m_subs = 0;
    int m_txState = 0;
    int m_readState = 1;
    std::unique_ptr<ZRRMPerm> m_perm;
    // The permission rows the unit being stored skipped for unknown users, and how many the stored
    // items skipped.
    ZRRMDroppedRows m_dropped;
    int m_droppedRows = 0;
    bool m_recordAdded = false;
    int m_attempt = 0;
    // Statements the database refused since the item's attempt began, a taken key not among them.
    zr::db::RefusedStatements m_unitRefused{nullptr};
    // The item's unit: the refusals of an attempt undone and made again do not count for the run.
    std::optional<zr::db::RetriedUnit> m_unit;
    // The item's unit as the library changes of it see it: the unit goes back to its savepoint whenever
    // it is not stored, so they set no marks of their own; one that failed half-way spoils it.
    std::optional<zr::db::CallerUnit> m_changes;
    // Statements the database refused during the run, and how many of them belong to failed items,
    // which were undone and reported: any other one means the open transaction is not whole.
    zr::db::RefusedInProcess m_runRefused;
    uint64_t m_failedUnitRefusals = 0;
    // With -O, the message type removed and being written again: until its last item is stored, no
    // commit; when one of them fails, the removal is undone with them.
    bool m_typeOpen = false;
    // The open type's stored version was removed: only then is there a removal to undo.
    bool m_typeRemoved = false;
    std::string m_typeName[2];
    int m_typeCounts[4] = {0, 0, 0, 0};
    size_t m_typePendingAt = 0;
    int m_typePendingItems = 0;
    bool m_commitDue = false;
    // The open subscription: its key, its records and those of its rights stored so far, and the
    // permission rows its rights skipped for unknown users, said once it is whole.
    bool m_subOpen = false;
    std::string m_subKey[3];
    std::vector<std::string> m_subRecords;
    std::vector<ZRRMDroppedRow> m_subDropped;
    // The record being handled, as read, and its first field decoded.
    std::string_view m_text;
    std::string m_firstField;
};

bool ZRRMImportRun::beginUnit() {
    if (m_session == nullptr || m_session->savepoint(kItemSavepoint) != 1) return false;
    m_ie.statementFailures = zr::db::RefusedStatements(m_session, true);
    m_ie.itemSavepoint = kItemSavepoint;
    m_attempt = 1;
    m_dropped.Rows().clear();
    m_unitRefused = zr::db::RefusedStatements(m_session);
    m_unit.emplace();
    m_changes.emplace(m_session);
    return true;
}

void ZRRMImportRun::endUnitUnstored() {
    m_changes.reset();
    if (!m_unit) return;
    const uint64_t before = m_runRefused.count();
    m_unit.reset();
    m_failedUnitRefusals += m_runRefused.count() - before;
}

bool ZRRMImportRun::unitRefused() {
    if (!m_unit || !m_unit->refused()) {
        // A change of it failed half-way and its step went on: its own report says why.
        return m_changes && m_changes->spoilt();
    }
    // Said as the database's refusal, not as the last error number some earlier step left.
    ZRClearError();
    return true;
}

bool ZRRMImportRun::writesRefused() const {
    return m_unitRefused.any() && zr::db::isWriteRefusedError(m_unitRefused.errors());
}

bool ZRRMImportRun::retryUnit() {
    if (m_ie.itemSavepoint == nullptr || m_attempt >= kAttempts) return false;
    if (!m_ie.statementFailures.any()) return false;
    const std::vector<ZRSqlError> errors = m_ie.statementFailures.errors();
    if (!zr::db::isRetryableConflictError(errors) && !zr::db::isDuplicateKeyError(errors)) return false;
    if (m_session->rollbackToSavepoint(kItemSavepoint) != 1) return false;
    ++m_attempt;
    m_ie.statementFailures.restart();
    m_unitRefused.restart();
    if (m_unit) m_unit->retrying();
    if (m_changes) m_changes->restart();
    m_dropped.Rows().clear();
    ZRRResetIdCache(m_ie.db, ZRR_IDCACHE_ALL);
    m_capture.Discard();
    return true;
}

void ZRRMImportRun::releaseUnit() {
    if (m_ie.itemSavepoint != nullptr) m_session->releaseSavepoint(kItemSavepoint);
    m_ie.itemSavepoint = nullptr;
    m_changes.reset();
    if (m_unit) m_unit->stored();
    m_unit.reset();
}

bool ZRRMImportRun::failUnit(int32_t code) {
    const bool inUnit = m_ie.itemSavepoint != nullptr;
    m_ie.PrintError(code);
    m_ie.itemSavepoint = nullptr;
    endUnitUnstored();
    m_dropped.Rows().clear();
    ZRRResetIdCache(m_ie.db, ZRR_IDCACHE_ALL);
    // Released only after its rollback: a savepoint that is gone means the transaction went with it.
    return !inUnit || m_session->releaseSavepoint(kItemSavepoint) == 1;
}

bool ZRRMImportRun::failItem(int32_t code) {
    const bool kept = failUnit(code);
    if (!kept) {
        abandon();
    } else {
        // The type's records come before those of the failed item, as in the file.
        undoBlock();
    }
    m_items.Flush(*m_ie.errorRecordFile);
    return kept;
}

long ZRRMImportRun::stop() {
    // A unit still open here is not known whole.
    if (m_ie.itemSavepoint != nullptr) {
        m_ie.itemSavepoint = nullptr;
        m_session->rollbackToSavepoint(kItemSavepoint);
        m_session->releaseSavepoint(kItemSavepoint);
    }
    endUnitUnstored();
    // Nor is a subscription whose rights were still being read.
    if (m_subOpen) {
        const std::string named = openSubNamed();
        undoOpenSub();
        m_subRecords.clear();
        reportDetail(named);
    }
    // Nor is a message type being written again: its removal goes back.
    undoBlock();
    if (m_txState == -1 && m_session != nullptr && m_session->inTransaction()) {
        if (m_ie.transactionInterval > 0) {
            commitOpen();
        } else {
            abandon();
        }
    }
    reportStop();
    return 0;
}

long ZRRMImportRun::abandon() {
    m_ie.itemSavepoint = nullptr;
    endUnitUnstored();
    m_typeOpen = false;
    m_commitDue = false;
    m_subOpen = false;
    m_subRecords.clear();
    m_subDropped.clear();
    ZRRMIe::RollbackTransaction(m_ie.db);
    ZRRResetIdCache(m_ie.db, ZRR_IDCACHE_ALL);
    m_txState = 1;
    if (m_ie.transactionInterval > 0) {
        losePending(kTransactionLost);
    } else {
        // The file is stored whole or not at all: what was stored of it went with the transaction.
        m_pending.clear();
        m_pendingItems = 0;
    }
    m_groups = m_kept[0];
    m_msgs = m_kept[1];
    m_rules = m_kept[2];
    m_subs = m_kept[3];
    return 0;
}

bool ZRRMImportRun::commitOpen() {
    if (m_txState != -1) return true;
    m_txState = 1;
    // The last question before a commit: a refusal that belongs to no failed item means a read or
    // write of the transaction went wrong unnoticed, so nothing of it is kept.
    if (m_runRefused.count() > m_failedUnitRefusals) {
        const std::vector<ZRSqlError> errors = m_runRefused.errors();
        ZRRMIe::RollbackTransaction(m_ie.db);
        ZRRResetIdCache(m_ie.db, ZRR_IDCACHE_ALL);
        m_session->restoreErrors(errors);
        // Said even when no item waited for the commit: the run's end names the reason.
        losePending(kGuardRefused, true);
        m_groups = m_kept[0];
        m_msgs = m_kept[1];
        m_rules = m_kept[2];
        m_subs = m_kept[3];
        return false;
    }
    if (ZRRMIe::CommitTransaction(m_ie.db) == 1) {
        m_kept[0] = m_groups;
        m_kept[1] = m_msgs;
        m_kept[2] = m_rules;
        m_kept[3] = m_subs;
        m_pending.clear();
        m_pendingItems = 0;
        return true;
    }
    // The refusal is read before the rollback records its own errors.
    std::vector<ZRSqlError> errors;
    for (int i = 0; i < m_session->getErrorCount(); ++i) errors.push_back(*m_session->getError(i));
    ZRRMIe::RollbackTransaction(m_ie.db);
    ZRRResetIdCache(m_ie.db, ZRR_IDCACHE_ALL);
    m_session->restoreErrors(std::move(errors));
    losePending(kCommitRefused);
    m_groups = m_kept[0];
    m_msgs = m_kept[1];
    m_rules = m_kept[2];
    m_subs = m_kept[3];
    return false;
}

void ZRRMImportRun::losePending(uint16_t index, bool always) {
    if (!always && m_pendingItems == 0 && m_pending.empty()) return;
    if (!m_pending.empty()) {
        ZRRMItemRecords records(m_fileVersion);
        records.SetEncodingRecord(m_encodingRecord);
        records.Reset();
        for (const std::string& record : m_pending) records.Add(record.c_str());
        records.Flush(*m_ie.errorRecordFile);
    }
    auto message = ZRRMText(index);
    AddInt32Parameter(message, m_pendingItems);
    reportDatabase(message.GetText());
    m_pending.clear();
    m_pendingItems = 0;
}

void ZRRMImportRun::keepPending(bool item) {
    if (m_ie.reportConflicts != 0) return;
    const std::vector<std::string>& records = m_items.Records();
    // The encoding record read before the first item is that item's head, written again with the records.
    for (size_t i = static_cast<size_t>(m_items.HeadCount()); i < records.size(); ++i)
        if (records[i] != m_encodingRecord) m_pending.push_back(records[i]);
    if (item) ++m_pendingItems;
}

void ZRRMImportRun::sayDropped() {
    for (const ZRRMDroppedRow& row : m_dropped.Rows()) {
        auto message = ZRRMText(kRowDropped);
        for (const std::string* text : {&row.user, &row.right, &row.value})
            AddStringParameter(message, text->c_str());
        AddStringParameter(message, row.rule ? "rule" : "subscription");
        for (const std::string* text : {&row.app, &row.msg, &row.item, &row.user})
            AddStringParameter(message, text->c_str());
        ZRRMConsoleOut().flush();
        reportDetail(message.GetText());
        ++m_droppedRows;
    }
    m_dropped.Rows().clear();
}

void ZRRMImportRun::reportStop() {
    if (m_ie.endReached == 0) {
        // The record at which the run stopped is unread unless it went to the error-record file.
        const long next = m_recordTaken ? m_lineCounter.Lines() + 1 : m_recordLine;
        const bool rest = !m_recordTaken || (m_input.good() && m_input.peek() != std::istream::traits_type::eof());
        auto message = ZRRMText(rest ? kStoppedAt : kStoppedAtLast);
        AddInt32Parameter(message, static_cast<int32_t>(m_recordLine));
        if (rest) AddInt32Parameter(message, static_cast<int32_t>(next));
        reportDetail(message.GetText());
    }
    if (m_ie.transactionInterval == 0) {
        reportDetail(ZRRMText(kNothingKept).GetText());
        return;
    }
    auto kept = ZRRMText(kKept);
    for (int count : m_kept) AddInt32Parameter(kept, count);
    reportDetail(kept.GetText());
}

bool ZRRMImportRun::beginAfter(int count) {
    const int n = m_ie.transactionInterval;
    if (BeginIfDue(m_ie.db, &m_txState, n > 0 && count > 0 && count % n == 0) == 1) return true;
    reportDatabase(ZRRMText(kBeginRefused).GetText());
    m_txState = 1;
    return false;
}

bool ZRRMImportRun::counted(int* counter, int32_t code) {
    // Only reported: nothing was stored, so nothing is counted.
    if (m_ie.reportConflicts != 0) {
        m_items.Reset();
        return true;
    }
    const int n = m_ie.transactionInterval;
    const int count = total();
    // The item is stored; the commit that follows it keeps it with those before it.
    ++*counter;
    keepPending(true);
    m_items.Reset();
    const bool due = n > 0 && count > 0 && count % n == 0;
    // A removed message type is committed only with the rest of its items.
    if (due && m_typeOpen) {
        m_commitDue = true;
        return true;
    }
    bool ok = !due || commitOpen();
    if (ok) ok = beginAfter(total() - 1);
    if (!ok) ask(code);
    return ok;
}

bool ZRRMImportRun::openBlock(const char* app, const char* msg) {
    if (m_session == nullptr || m_session->savepoint(kTypeSavepoint) != 1) return false;
    m_typeOpen = true;
    m_typeRemoved = false;
    m_typeName[0] = app;
    m_typeName[1] = msg;
    m_typeCounts[0] = m_groups;
    m_typeCounts[1] = m_msgs;
    m_typeCounts[2] = m_rules;
    m_typeCounts[3] = m_subs;
    m_typePendingAt = m_pending.size();
    m_typePendingItems = m_pendingItems;
    m_commitDue = false;
    return true;
}

bool ZRRMImportRun::closeBlock(int32_t code) {
    if (!m_typeOpen) return true;
    m_typeOpen = false;
    // A savepoint that cannot be released means a lost transaction, which the commit reports.
    m_session->releaseSavepoint(kTypeSavepoint);
    if (!m_commitDue) return true;
    m_commitDue = false;
    bool ok = commitOpen();
    if (ok && BeginIfDue(m_ie.db, &m_txState, 1) != 1) {
        reportDatabase(ZRRMText(kBeginRefused).GetText());
        m_txState = 1;
        ok = false;
    }
    if (!ok) ask(code);
    return ok;
}

void ZRRMImportRun::undoBlock() {
    if (!m_typeOpen) return;
    m_typeOpen = false;
    m_commitDue = false;
    // An open subscription of the type goes back with it.
    const bool subOpen = m_subOpen;
    m_subOpen = false;
    m_subDropped.clear();
    if (m_session->rollbackToSavepoint(kTypeSavepoint) != 1 || m_session->releaseSavepoint(kTypeSavepoint) != 1) {
        // The transaction went with it: what it held since the last commit is reported as lost.
        m_subRecords.clear();
        abandon();
        return;
    }
    ZRRResetIdCache(m_ie.db, ZRR_IDCACHE_ALL);
    // The type's items stored before the failure are undone too: their records, as in the file,
    // go to the error-record file.
    const bool written = m_typePendingAt < m_pending.size() || (subOpen && !m_subRecords.empty());
    if (written) {
        ZRRMItemRecords records(m_fileVersion);
        records.SetEncodingRecord(m_encodingRecord);
        records.Reset();
        for (size_t i = m_typePendingAt; i < m_pending.size(); ++i) records.Add(m_pending[i].c_str());
        for (const std::string& record : m_subRecords) records.Add(record.c_str());
        records.Flush(*m_ie.errorRecordFile);
        m_pending.resize(m_typePendingAt);
    }
    m_subRecords.clear();
    m_pendingItems = m_typePendingItems;
    m_groups = m_typeCounts[0];
    m_msgs = m_typeCounts[1];
    m_rules = m_typeCounts[2];
    m_subs = m_typeCounts[3];
    // A type whose removal failed, or that was not stored, had nothing removed to be back.
    if (!m_typeRemoved && !written) return;
    auto message = ZRRMText(m_typeRemoved ? kRemovalUndone : kNewTypeUndone);
    AddStringParameter(message, m_typeName[0].c_str());
    reportDetail(AddStringParameter(message, m_typeName[1].c_str()).GetText());
}

ZRRMImportRun::Step ZRRMImportRun::itemFailed(int32_t code) {
    const bool inType = m_typeOpen;
    const bool refused = writesRefused();
    if (!failItem(code)) return Step::Stop;
    const int answer = ask(code);
    if (m_ie.transactionInterval == 0) {
        abandon();
        return Step::Stop;
    }
    // Every later item would be refused too: the whole items stored before it stay.
    if (refused) return Step::Stop;
    // The type's removal was undone: the rest of its items have no place to go.
    if (inType) return Step::Stop;
    if (answer == 0) return Step::Stop;
    return beginAfter(total() - 1) ? Step::Next : Step::Stop;
}

ZRRMImportRun::Step ZRRMImportRun::storeRule(int32_t code, bool atEnd) {
    ZRRMRule rules(m_ie.db, m_ie.version);
    rules.SetOverwrite(m_ie.overwrite);
    rules.SetSkipDuplicate(m_ie.skipDuplicate);
    rules.SetInteractive(m_ie.interactive);
    rules.SetReportConflicts(m_ie.reportConflicts);
    if (!beginUnit()) {
        m_ie.PrintError(0);
        ask(code);
        return Step::Stop;
    }
    const auto attempt = [&] {
        const int result = rules.Import(m_conflicts, m_rule.get());
        return result == 1 && unitRefused() ? 0 : result;
    };
    int stored = attempt();
    while (stored != 1 && retryUnit()) stored = attempt();
    if (stored == 1) {
        releaseUnit();
        sayDropped();
        m_ie.ruleComplete = 0;
        m_ie.rulePending = 0;
        if (atEnd) {
            if (m_ie.reportConflicts == 0) ++m_rules;
            keepPending(true);
            m_items.Reset();
            return Step::Next;
        }
        return counted(&m_rules, zrrie::kRuleRecord) ? Step::Next : Step::Stop;
    }
    m_ie.rulePending = 0;
    m_ie.ruleComplete = 0;
    const bool inType = m_typeOpen;
    const bool refused = writesRefused();
    if (!failItem(zrrie::kRuleRecord)) return Step::Stop;
    const int32_t last = m_capture.LastErrorCode();
    const int answer = ask(zrrie::kRuleRecord);
    if (answer != 0 && last == zrr::E_RULE_EXISTS && m_ie.onError != nullptr) m_ie.onError(kRuleExistsError);
    if (m_ie.transactionInterval == 0) {
        abandon();
        return Step::Stop;
    }
    // Every later item would be refused too: the whole items stored before it stay.
    if (refused) return Step::Stop;
    // The type's removal was undone: the rest of its items have no place to go.
    if (inType) return Step::Stop;
    if (answer == 0) return Step::Stop;
    // The last item fails as any other: the import ends as after a whole file.
    if (atEnd) return Step::Next;
    m_readState = 2;
    return beginAfter(total() - 1) ? Step::Next : Step::Stop;
}

ZRRMImportRun::Step ZRRMImportRun::storeSub(int32_t code, bool atEnd) {
    // A failure is the subscription's, whichever record closed it.
    const int32_t item = zrrie::kSubsRecord;
    // Closed by its first right, the subscription stays open with its rights until the next item.
    const bool holdOpen = code == zrrie::kSubsPermRecord && !atEnd && m_ie.reportConflicts == 0;
    if (holdOpen && m_session->savepoint(kSubSavepoint) != 1) {
        m_ie.PrintError(item);
        ask(item);
        return Step::Stop;
    }
    if (!beginUnit()) {
        if (holdOpen) m_session->releaseSavepoint(kSubSavepoint);
        m_ie.PrintError(item);
        ask(item);
        return Step::Stop;
    }
    // Its key as read: a stored copy it is linked to may lend it another name.
    const ZRRSubs& key = m_ie.pendingSub.subs;
    m_subKey[0] = key.appName;
    m_subKey[1] = key.msgName;
    m_subKey[2] = key.subsName;
    const auto attempt = [&] {
        const long result = m_ie.SaveSubscription(&m_ie.pendingSub, m_conflicts);
        return result != 0 && unitRefused() ? 0L : result;
    };
    long saved = attempt();
    while (saved == 0 && retryUnit()) saved = attempt();
    if (saved != 0) {
        releaseUnit();
        m_ie.subComplete = 0;
        m_ie.subPending = 0;
        if (holdOpen) {
            openSub();
            return Step::Next;
        }
        return counted(&m_subs, code) ? Step::Next : Step::Stop;
    }
    m_ie.subComplete = 0;
    m_ie.subPending = 0;
    if (atEnd) {
        const bool inType = m_typeOpen;
        const bool refused = writesRefused();
        if (!failItem(item)) return Step::Stop;
        const int answer = ask(item);
        if (m_ie.transactionInterval == 0) {
            abandon();
            return Step::Stop;
        }
        // Every later item would be refused too: the whole items stored before it stay.
        if (refused || inType) return Step::Stop;
        if (answer == 0) return Step::Stop;
        return beginAfter(total() - 1) ? Step::Next : Step::Stop;
    }
    // A subscription closed by a later record ends the import.
    bool kept = failUnit(item);
    if (holdOpen && kept) kept = m_session->releaseSavepoint(kSubSavepoint) == 1;
    if (!kept) {
        abandon();
    } else {
        undoBlock();
    }
    const int answer = ask(item);
    if (m_ie.onError == nullptr || answer != 0) m_items.Flush(*m_ie.errorRecordFile);
    if (kept && m_ie.transactionInterval == 0) abandon();
    return Step::Stop;
}

long ZRRMImportRun::readRefused() {
    ZRRMIe& ie = m_ie;
    const long line = m_recordLine + m_refusal.line - 1;
    // What was read of the record tells its kind when its code was read whole.
    const char* read = ie.readBuffer != nullptr ? ie.readBuffer : "";
    int32_t code = 0;
    if (read[0] != '#' && std::strchr(read, ',') != nullptr) {
        std::string copy(read);
        char* cursor = copy.data();
        const char* first = ZRDecodeQELF(&cursor, ie.separator);
        if (first != nullptr && !zrrie::IsDamagedCode(first)) code = zrrie::BodyRecordCode(first);
    }
    // A part of the item being read leaves it unfinished. Only a record whose code was read whole and
    // that begins another item ends the item before it whole: of any other (its code cut, or damaged)
    // it is not known whether it is a part of that item, so that item is not known whole either.
    // A subscription's rights are its parts too, and after them anything up to the next item's first record.
    const int32_t owner = zrrie::ItemOfPart(code);
    const bool part = (owner == zrrie::kRuleRecord && ie.rulePending != 0) ||
                      (owner == zrrie::kSubsRecord && ie.subPending != 0) ||
                      (code == zrrie::kSubsPermRecord && ie.subPending != 0) || (m_subOpen && !beginsItem(code));
    int32_t failed = 0;
    std::vector<std::string> unstored;
    if (part) {
        const int32_t left = leaveUnfinished(unstored);
        failed = owner != 0 ? owner : left;
    } else {
        if (code != 0 && close(code) == Step::Stop) return stop();
        failed = leaveUnfinished(unstored);
        // The refused record is an item of its own only when it begins one.
        switch (code) {
            case zrrie::kAppRecord:
            case zrrie::kMsgRecord:
            case zrrie::kRuleRecord:
            case zrrie::kSubsRecord:
                failed = code;
                break;
            default:
                break;
        }
        // The refused record does not go to the error-record file: what was read of a cut one would
        // read back as a whole record.
        m_items.Reset();
    }
    const bool cut = m_refusal.fault == ZRQELFReadFault::ContinuedPastEnd || m_refusal.fault == ZRQELFReadFault::NoLineEnd;
    ZRRPostMessage(kSource, __LINE__, cut ? kDecodingFailure : kReadFailure);
    ie.PrintError(failed);
    auto message = ZRRMText(kUnreadableLine);
    AddInt32Parameter(message, static_cast<int32_t>(line));
    reportDetail(AddStringParameter(message, ZRQELFReadFaultText(m_refusal.fault).c_str()).GetText());
    for (const std::string& item : unstored) reportDetail(item);
    // The stop names the line of the fault; a cut copy ends there.
    m_recordLine = line;
    m_recordTaken = cut;
    if (failed != 0) ask(failed);
    return stop();
}

// A reader that cannot take the record (a value over its limit, reported as it was read): the import
// stops there, as at a damaged record.
ZRRMImportRun::Step ZRRMImportRun::readerFailed(int32_t code) {
    ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
    return damaged(code, m_text, "");
}

long ZRRMImportRun::Run() {
    ZRRMIe& ie = m_ie;
    if (ie.db == nullptr || m_session == nullptr || ie.ieFile == nullptr) return 0;
    m_ignorePermissions = ie.db->GetProperty("IgnorePermissions") != 0;
    ie.statementFailures = zr::db::RefusedStatements(m_session, true);
    ie.readSubs.RemoveAll();
    ie.ruleComplete = ie.rulePending = ie.subComplete = ie.subPending = 0;
    ie.skipThisSub = 0;

    char schema[128] = {};
    const zr::db::RefusedStatements versionRead(m_session);
    if (ie.db->CheckSchemaVersion(schema) != 1) {
        // A version the database refused to read is no other version: its reason is the report.
        schema[sizeof schema - 1] = '\0';
        if (!versionRead.any()) postText(__LINE__, kSchemaRefused, schema);
        return ie.PrintError(zrrie::kVersionRecord);
    }

    // A file the run was asked to write that cannot be opened ends it before anything is read or
    // stored: going on without it would store what was only to be compared, or leave no trace.
    m_conflicts.open(ie.conflictFile, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!m_conflicts.is_open() && ie.reportConflicts != 0) {
        reportName(kConflictOpenFailed, ie.conflictFile);
        return 0;
    }
    if (ie.writeTrace != 0) {
        m_trace.open(ie.traceFile, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!m_trace.is_open()) {
            reportName(kTraceOpenFailed, ie.traceFile);
            return 0;
        }
    }
    if (ie.readBuffer == nullptr) {
        ie.readBuffer = static_cast<char*>(std::malloc(static_cast<size_t>(ie.readBufferSize > 0 ? ie.readBufferSize : 1)));
        if (ie.readBuffer == nullptr) ie.readBufferSize = 0;
    }
    if (head() != 1) return 0;
    return body();
}

long ZRRMImportRun::head() {
    ZRRMIe& ie = m_ie;
    // Phase 0 looks for the file key, phase 1 for the version record.
    for (int phase = 0; phase < 2;) {
        char* record = readRecord();
        if (record == nullptr) {
            if (m_input.eof()) {
                // A file that ends before its head is whole is no rules export: said, not passed over.
                ZRRPostMessage(kSource, __LINE__, phase == 0 ? kKeyMissing : kVersionMissing);
                return ie.PrintError(0);
            }
            ZRRPostMessage(kSource, __LINE__, kReadFailure);
            ie.PrintError(0);
            if (m_refusal.fault != ZRQELFReadFault::None) {
                auto message = ZRRMText(kUnreadableLine);
                AddInt32Parameter(message, static_cast<int32_t>(m_recordLine + m_refusal.line - 1));
                reportDetail(AddStringParameter(message, ZRQELFReadFaultText(m_refusal.fault).c_str()).GetText());
            }
            return 0;
        }
        char* cursor = record;
        const char* first = ZRDecodeQELF(&cursor, ie.separator);
        // Header lines are free text: what they hold is never decoded.
        if (first == nullptr && zrrie::IsHeadComment(record)) first = "";
        if (first == nullptr) {
            ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
            return 0;
        }
        if (zrrie::IsHeadComment(first)) {
            if (phase == 1) trace(record);
            continue;
        }
        trace(record);
        if (phase == 0) {
            if (std::strcmp(first, zrrie::kFileKey) != 0) {
                ZRRPostMessage(kSource, __LINE__, kKeyMissing);
                return ie.PrintError(0);
            }
            phase = 1;
            continue;
        }
        if (zrrie::IsDamagedCode(first)) {
            ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
            ie.PrintError(0);
            reportDetail(codeDamageText(zrrie::CodeFault(first)));
            return 0;
        }
        if (zrrie::BodyRecordCode(first) != zrrie::kVersionRecord) {
            ZRRPostMessage(kSource, __LINE__, kVersionMissing);
            return ie.PrintError(0);
        }
        // A version record that is not whole (one that a stray continuation has joined with the next
        // record, say) is not taken for the file's version.
        zrrie::RecordDamage damage;
        if (!zrrie::CheckRecordFields(zrrie::kVersionRecord, ie.version, cursor, damage)) {
            // A version text the file cannot be read in is refused as any version not read, with where it stands.
            if (damage.unsupportedVersion)
                postText(__LINE__, kVersionRefused, damage.version.c_str());
            else
                ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
            ie.PrintError(zrrie::kVersionRecord);
            reportDetail(damageText(zrrie::kVersionRecord, damage));
            return 0;
        }
        const char* text = ZRDecodeQELF(&cursor, ie.separator);
        if (text == nullptr || !zrrie::IsAcceptedVersion(text)) {
            postText(__LINE__, kVersionRefused, text);
            ie.PrintError(zrrie::kVersionRecord);
            reportDetail(versionNotReadText(text != nullptr ? text : ""));
            return 0;
        }
        ie.version = std::strtof(text, nullptr);
        m_fileVersion = ie.version;
        m_items = ZRRMItemRecords(m_fileVersion);
        // The first failed item is written after the head too, so the error-record file imports.
        m_items.Reset();
        phase = 2;
    }
    if (ie.removeWrite != 0 && static_cast<double>(ie.version) < 4.1) {
        ZRRPostMessage(kSource, __LINE__, kRemoveWriteRefused);
        ie.PrintError(zrrie::kVersionRecord);
        if (ie.transactionInterval == 0) return 0;
        ie.removeWrite = 0;
    }
    m_txState = -1;
    if (ZRRMIe::BeginTransaction(ie.db) != 1) {
        // Said with the database's reason and what the run kept, as a refused begin between items is.
        reportDatabase(ZRRMText(kBeginRefused).GetText());
        m_txState = 1;
        reportStop();
        ask(0);
        return 0;
    }
    m_perm = std::make_unique<ZRRMPerm>(ie.db, ie.version);
    ie.skipThisSub = 0;
    return 1;
}

long ZRRMImportRun::body() {
    ZRRMIe& ie = m_ie;
    for (;;) {
        char* record = readRecord();
        if (record == nullptr) {
            if (m_input.eof()) break;
            if (m_refusal.fault != ZRQELFReadFault::None) return readRefused();
            ZRRPostMessage(kSource, __LINE__, kReadFailure);
            // The item being read lost its rest: it fails with the record. Its records read so far are
            // not written as an error record, which would import it incomplete.
            const int32_t pending = ie.subPending != 0 || m_subOpen ? zrrie::kSubsRecord
                                    : ie.rulePending != 0 ? zrrie::kRuleRecord
                                                          : 0;
            ie.PrintError(pending);
            if (pending != 0) ask(pending);
            return stop();
        }
        if (handle(record) == Step::Stop) return stop();
        if (!m_input.good()) break;
    }
    return end();
}

char* ZRRMImportRun::readRecord() {
    m_recordLine = m_lineCounter.Lines() + 1;
    return ZRReadQELF(m_input, &m_ie.readBuffer, &m_ie.readBufferSize, zrrie::kLineEnd, &m_refusal);
}

void ZRRMImportRun::reportDetail(const std::string& detail) {
    std::cerr << detail << '\n';
    std::cerr.flush();
    if (m_ie.logFile != nullptr) {
        *m_ie.logFile << detail << '\n';
        m_ie.logFile->flush();
    }
}

void ZRRMImportRun::reportDatabase(const std::string& line) {
    std::string reason;
    for (int i = 0; m_session != nullptr && i < m_session->getErrorCount(); ++i) {
        if (!reason.empty()) reason += "; ";
        reason += m_session->getError(i)->text;
    }
    std::string text = "\n" + line;
    if (!reason.empty()) {
        auto says = ZRRMText(kDatabaseSays);
        AddStringParameter(says, reason.c_str());
        text += "\n" + says.GetText();
    }
    reportDetail(text);
}

std::string ZRRMImportRun::damageText(int32_t code, const zrrie::RecordDamage& damage) const {
    const int32_t line = static_cast<int32_t>(m_recordLine);
    if (damage.fault.empty()) {
        auto message = ZRRMText(kTooManyFields);
        AddInt32Parameter(message, line);
        AddInt32Parameter(message, damage.fields);
        AddInt32Parameter(message, code);
        return AddInt32Parameter(message, damage.holds).GetText();
    }
    auto message = ZRRMText(kDamagedField);
    AddInt32Parameter(message, line);
    AddInt32Parameter(message, damage.field);
    AddStringParameter(message, damage.fieldName);
    return AddStringParameter(message, damage.fault.c_str()).GetText();
}

std::string ZRRMImportRun::versionNotReadText(const std::string& version) const {
    zrrie::RecordDamage damage;
    damage.field = 2;
    damage.fieldName = "version";
    damage.fault = zrrie::VersionNotReadFault(version);
    return damageText(zrrie::kVersionRecord, damage);
}

std::string ZRRMImportRun::codeDamageText(const std::string& fault) const {
    auto message = ZRRMText(kDamagedCode);
    AddInt32Parameter(message, static_cast<int32_t>(m_recordLine));
    AddInt32Parameter(message, 1);
    return AddStringParameter(message, fault.c_str()).GetText();
}

ZRRMImportRun::Step ZRRMImportRun::close(int32_t code) {
    ZRRMIe& ie = m_ie;
    bool closesRule = false;
    bool closesSub = false;
    switch (code) {
        case zrrie::kVersionRecord:
        case zrrie::kAppRecord:
        case zrrie::kMsgRecord:
        case zrrie::kRuleRecord:
        case zrrie::kSubsRecord:
            closesRule = closesSub = true;
            break;
        case zrrie::kArgumentRecord:
        case zrrie::kRulePermRecord:
        case zrrie::kExpressionRecord:
        case zrrie::kSubsPermRecord:
            closesSub = true;
            break;
        default:
            break;
    }
    // Any whole record of a known kind but a right ends the open subscription: it is whole.
    if (m_subOpen && zrrie::IsRecordCode(code) && code != zrrie::kSubsPermRecord && !closeOpenSub()) return Step::Stop;
    if (closesRule && ie.rulePending != 0) ie.ruleComplete = 1;
    if (closesSub && ie.subPending != 0) ie.subComplete = 1;
    if (ie.rulePending != 0 && ie.ruleComplete != 0 && storeRule(code, false) == Step::Stop) return Step::Stop;
    if (ie.subPending != 0 && ie.subComplete != 0 && storeSub(code, false) == Step::Stop) return Step::Stop;
    return Step::Next;
}

int32_t ZRRMImportRun::leaveUnfinished(std::vector<std::string>& named) {
    ZRRMIe& ie = m_ie;
    int32_t left = 0;
    const auto name = [&](bool rule) {
        auto message = ZRRMText(rule ? kPartOfRule : kPartOfSubscription);
        AddStringParameter(message, rule ? m_rule->rule.appName : ie.pendingSub.subs.appName);
        AddStringParameter(message, rule ? m_rule->rule.msgName : ie.pendingSub.subs.msgName);
        named.push_back(AddStringParameter(message, rule ? m_rule->rule.ruleName : ie.pendingSub.subs.subsName).GetText());
        left = rule ? zrrie::kRuleRecord : zrrie::kSubsRecord;
    };
    if (m_subOpen) {
        named.push_back(openSubNamed());
        undoOpenSub();
        m_subRecords.clear();
        left = zrrie::kSubsRecord;
    }
    if (ie.subPending != 0) name(false);
    if (ie.rulePending != 0) name(true);
    if (left == 0) return 0;
    ie.rulePending = ie.ruleComplete = 0;
    ie.subPending = ie.subComplete = 0;
    m_items.Reset();
    return left;
}

ZRRMImportRun::Step ZRRMImportRun::damaged(int32_t code, const std::string_view& text, const std::string& detail) {
    ZRRMIe& ie = m_ie;
    // The item being read ends unstored with the record: its records read so far go with it.
    ie.rulePending = ie.ruleComplete = 0;
    ie.subPending = ie.subComplete = 0;
    if (m_subOpen) {
        // The open subscription is not whole: taken back, its records and rights go with the record.
        undoOpenSub();
        putFirst(m_subRecords);
        m_subRecords.clear();
    }
    if (!m_recordAdded) m_items.Add(std::string(text).c_str());
    m_recordAdded = true;
    m_recordTaken = true;
    m_items.Flush(*ie.errorRecordFile);
    ie.PrintError(code);
    if (!detail.empty()) reportDetail(detail);
    // The caller hears which record failed; the import stops whatever it answers.
    ask(code);
    return Step::Stop;
}

ZRRMImportRun::Step ZRRMImportRun::handle(char* record) {
    ZRRMIe& ie = m_ie;
    trace(record);
    const std::string_view text = recordText(record);
    m_text = text;
    m_recordAdded = false;
    m_recordTaken = false;
    if (text.empty()) return Step::Next;
    char* cursor = record;
    const char* first = ZRDecodeQELF(&cursor, ie.separator);
    // A comment is free text: what it holds is never decoded.
    if (first == nullptr && zrrie::IsBodyComment(record)) first = "#";
    if (first == nullptr || zrrie::IsDamagedCode(first)) {
        // Of a record whose code cannot be read nothing is known, not even whether it begins another
        // item: the item being read is not known whole, so it ends unstored and named.
        m_capture.Discard();
        const std::string fault =
            first == nullptr ? ZRQELFFieldFault(record, ie.separator) : zrrie::CodeFault(first);
        ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
        std::vector<std::string> unstored;
        const int32_t left = leaveUnfinished(unstored);
        if (left == 0) return damaged(0, text, codeDamageText(fault));
        // The record stays out of the error-record file with the item's: it may be one of its parts.
        ie.PrintError(left);
        reportDetail(codeDamageText(fault));
        for (const std::string& item : unstored) reportDetail(item);
        ask(left);
        return Step::Stop;
    }
    if (std::strcmp(first, zrrie::kFileKey) == 0) return Step::Next;
    m_firstField = first;
    int32_t code = zrrie::IsBodyComment(first) ? kCommentProgress : zrrie::BodyRecordCode(first);
    char* afterCode = cursor;
    m_capture.Discard();
    // The record is read whole before anything of it is used.
    zrrie::RecordDamage damage;
    if (!zrrie::CheckRecordFields(code, ie.version, afterCode, damage)) {
        const std::string detail = damageText(code, damage);
        if (code == zrrie::kVersionRecord && damage.unsupportedVersion) {
            // Read whole, it closes what came before it, as a version not read does.
            if (close(code) == Step::Stop) return Step::Stop;
            m_items.Flush(*ie.errorRecordFile);
            postText(__LINE__, kVersionRefused, damage.version.c_str());
            ie.PrintError(zrrie::kVersionRecord);
            reportDetail(detail);
            return Step::Stop;
        }
        if (code == zrrie::kEncodingRecord || code == zrrie::kVersionRecord) {
            // The rest of the file cannot be read without them.
            ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
            m_items.Add(std::string(text).c_str());
            m_items.Flush(*ie.errorRecordFile);
            m_recordTaken = true;
            ie.PrintError(code);
            reportDetail(detail);
            return Step::Stop;
        }
        // A damaged right of the subscription being read, or a damaged line after its rights that begins
        // no item, may be a part of it: it does not close it.
        const bool subPart = (code == zrrie::kSubsPermRecord && ie.subPending != 0) || (m_subOpen && !beginsItem(code));
        if (!subPart && close(code) == Step::Stop) return Step::Stop;
        ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
        if (!beginsItem(code)) {
            // A damaged part of the rule or subscription being read: the item is not known whole, so it
            // ends unstored and named, as at a line whose code cannot be read. None of its records goes
            // to the error-record file, the damaged one included, where they would read back whole.
            std::vector<std::string> unstored;
            const int32_t left = leaveUnfinished(unstored);
            if (left != 0) {
                ie.PrintError(left);
                reportDetail(detail);
                for (const std::string& item : unstored) reportDetail(item);
                ask(left);
                return Step::Stop;
            }
        }
        return damaged(code, text, detail);
    }
    if (code == zrrie::kRuleRecord) {
        char key[3][ZRR_NAME_SIZE];
        for (auto& name : key) {
            // A name over its limit is reported as it is read.
            if (!zrrie::TakeField(&cursor, ie.separator, name, zrrie::kNameLimit)) {
                if (close(code) == Step::Stop) return Step::Stop;
                return readerFailed(code);
            }
        }
        MapLegacyReservedName(key[0]);
        std::memcpy(m_currentKey, key, sizeof key);
        cursor = afterCode;
    }
    if (close(code) == Step::Stop) return Step::Stop;
    int progressCode = code;
    if (dispatch(code, record, cursor, afterCode) == Step::Stop) return Step::Stop;
    switch (code) {
        case zrrie::kSubsRecord:
            progressCode = kSubsProgress;
            break;
        case zrrie::kActionRecord:
            progressCode = kActionProgress;
            break;
        case zrrie::kOptionRecord:
            progressCode = kOptionProgress;
            break;
        default:
            break;
    }
    const bool always = code == zrrie::kAppRecord || code == zrrie::kMsgRecord;
    if (ie.progress != nullptr && progressCode != 0 && (m_readState == 1 || always)) ie.progress(progressCode);
    if (!m_recordAdded) m_items.Add(std::string(text).c_str());
    return Step::Next;
}

ZRRMImportRun::Step ZRRMImportRun::dispatch(int32_t code, char* record, char* cursor, char* afterCode) {
    ZRRMIe& ie = m_ie;
    switch (code) {
        case kCommentProgress:
            return Step::Next;
        case zrrie::kEncodingRecord: {
            const Step step = encodingRecord(cursor);
            if (step == Step::Next) {
                m_encodingRecord = std::string(recordText(record));
                m_items.SetEncodingRecord(m_encodingRecord);
            }
            return step;
        }
        case zrrie::kVersionRecord:
            return versionRecord(cursor);
        case zrrie::kAppRecord:
            m_items.Add(std::string(recordText(record)).c_str());
            m_recordAdded = true;
            return appRecord(cursor, afterCode);
        case zrrie::kMsgRecord:
            m_items.Add(std::string(recordText(record)).c_str());
            m_recordAdded = true;
            return msgRecord(cursor, afterCode);
        case zrrie::kRuleRecord:
            return ruleRecord(cursor);
        case zrrie::kArgumentRecord:
            return ReadArgumentRecord(&cursor, ie.separator, m_rule.get()) == 1 ? Step::Next : readerFailed(code);
        case zrrie::kSubsRecord:
            return subsRecord(cursor);
        case zrrie::kActionRecord:
        case zrrie::kOptionRecord: {
            if (ie.skipThisSub != 0 || m_readState == 2) return Step::Next;
            if (ie.subPending == 0) return orphanRecord(code, cursor);
            const int read = code == zrrie::kActionRecord ? ie.ReadAction(&cursor) : ie.ReadOption(&cursor);
            return read == 1 ? Step::Next : readerFailed(code);
        }
        case zrrie::kRulePermRecord:
        case zrrie::kSubsPermRecord:
            if (code == zrrie::kSubsPermRecord && !m_ignorePermissions && ie.reportConflicts == 0) {
                m_items.Add(std::string(recordText(record)).c_str());
                m_recordAdded = true;
            }
            return permissionRecord(code, cursor);
        case zrrie::kExpressionRecord:
            if (ReadExpressionRecord(&cursor, ie.separator, m_rule.get()) != 1) return readerFailed(code);
            ie.rulePending = 1;
            return Step::Next;
        case zrrie::kRuleLinkRecord:
            if (m_readState == 2) {
                ie.skipThisSub = 1;
                return Step::Next;
            }
            if (ie.SaveSubLink(&cursor, m_rule.get()) != 1) return readerFailed(code);
            ie.rulePending = 1;
            return Step::Next;
        default: {
            ZRRPostMessage(kSource, __LINE__, kUnknownCode, {QORV::UTIK::UserMessageParameterForInt32(code)});
            // A line inside an item that is none of its parts may be a damaged one: the item is not
            // known whole, so it ends unstored and named, and with it the import, as at a code that
            // cannot be read. The line stays out of the error-record file with the item's records.
            std::vector<std::string> unstored;
            const int32_t left = leaveUnfinished(unstored);
            ie.PrintError(left);
            auto message = ZRRMText(kUnknownKind);
            AddInt32Parameter(message, static_cast<int32_t>(m_recordLine));
            reportDetail(AddStringParameter(message, zrrie::ShownField(m_firstField).c_str()).GetText());
            if (left != 0) {
                for (const std::string& item : unstored) reportDetail(item);
                m_recordAdded = true;
                ask(left);
                return Step::Stop;
            }
            // The caller learns that part of the file was not imported.
            const int answer = ask(kUnknownRecordError);
            // A file stored whole or not at all is not stored without it; else the items before it
            // stay, and the import goes on.
            if (ie.transactionInterval == 0) {
                m_recordTaken = true;
                abandon();
                return Step::Stop;
            }
            return answer != 0 ? Step::Next : Step::Stop;
        }
    }
}

ZRRMImportRun::Step ZRRMImportRun::encodingRecord(char* cursor) {
    ZRRMIe& ie = m_ie;
    const char* name = ZRDecodeQELF(&cursor, ie.separator);
    if (name == nullptr || !zrrie::FitsLimit(name, zrrie::kEncodingNameLimit)) {
        ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
        m_ie.PrintError(zrrie::kEncodingRecord);
        return Step::Stop;
    }
    std::snprintf(ie.encodingName, sizeof ie.encodingName, "%s", name);
    const QORV::UTIK::I18NEncodingContext* context = zrrie::FileEncoding(ie.encodingName);
    if (context == nullptr)
        return encodingRefused(QORV::UTIK::I18NEncoding::GetContext(ie.encodingName) == nullptr ? kUnknownEncoding
                                                                                             : kEncodingNotFraming);
    if (context != QORV::UTIK::I18NEncoding::GetDefaultContext()) {
        QORV::UTIK::I18NEncoding::SetDefaultContext(context);
        m_encodingChanged = true;
        if (m_session->setClientEncodingToDefault() != 1) return encodingRefused(kEncodingRefusedBySession);
        if (ie.reportConflicts == 0 && !sessionUserCanOwn()) return Step::Stop;
    }
    return Step::Next;
}

bool ZRRMImportRun::sessionUserCanOwn() {
    const std::string unheld = zr::db::unheldSessionUser(*m_session);
    const auto limit = static_cast<int32_t>(zr::db::kParticipantNameLimit);
    if (!unheld.empty()) {
        auto message = ZRRMText(kUserNameUnheld);
        AddStringParameter(message, unheld.c_str());
        reportDetail(AddStringParameter(message, m_ie.encodingName).GetText());
        return false;
    }
    if (zr::db::sessionUserLongerThanParticipant(*m_session)) {
        auto message = ZRRMText(kUserNameTooLong);
        AddStringParameter(message, m_session->getUserName());
        AddStringParameter(message, m_ie.encodingName);
        AddInt32Parameter(message, limit);
        reportDetail(AddInt32Parameter(message, limit).GetText());
        return false;
    }
    return true;
}

ZRRMImportRun::Step ZRRMImportRun::orphanRecord(int32_t code, char* cursor) {
    ZRRMIe& ie = m_ie;
    // The record was checked whole: its key decodes.
    char key[4][ZRR_NAME_SIZE] = {};
    for (auto& name : key) ZRDecodeQELF(&cursor, ie.separator, name, sizeof name);
    MapLegacyReservedName(key[0]);
    ZRRPostMessage(kSource, __LINE__, kInvalidSubscription);
    ie.PrintError(code);
    auto message = ZRRMText(kNoSubscriptionRead);
    AddInt32Parameter(message, static_cast<int32_t>(m_recordLine));
    AddStringParameter(message, key[0]);
    AddStringParameter(message, key[1]);
    reportDetail(AddStringParameter(message, key[3]).GetText());
    // The record alone goes to the error-record file: the item being read is not its own.
    if (ie.reportConflicts == 0) {
        ZRRMItemRecords records(m_fileVersion);
        records.SetEncodingRecord(m_encodingRecord);
        records.Reset();
        records.Add(std::string(m_text).c_str());
        records.Flush(*ie.errorRecordFile);
    }
    m_recordAdded = true;
    m_recordTaken = ie.reportConflicts == 0;
    const int answer = ask(code);
    if (ie.transactionInterval == 0) {
        abandon();
        return Step::Stop;
    }
    return answer != 0 ? Step::Next : Step::Stop;
}

ZRRMImportRun::Step ZRRMImportRun::encodingRefused(uint16_t cause) {
    ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
    m_ie.PrintError(zrrie::kEncodingRecord);
    auto message = ZRRMText(kDamagedField);
    AddInt32Parameter(message, static_cast<int32_t>(m_recordLine));
    AddInt32Parameter(message, 2);
    AddStringParameter(message, "encoding name");
    reportDetail(AddStringParameter(message, ZRRMText(cause).GetText().c_str()).GetText());
    return Step::Stop;
}

ZRRMImportRun::Step ZRRMImportRun::versionRecord(char* cursor) {
    ZRRMIe& ie = m_ie;
    const char* text = ZRDecodeQELF(&cursor, ie.separator);
    const std::string version = text != nullptr ? text : "";
    ie.version = std::strtof(version.c_str(), nullptr);
    if (ie.removeWrite != 0 && static_cast<double>(ie.version) < 4.1) {
        ZRRPostMessage(kSource, __LINE__, kRemoveWriteRefused);
        ie.PrintError(zrrie::kVersionRecord);
        if (ie.transactionInterval == 0) return Step::Stop;
        ie.removeWrite = 0;
    }
    if (!zrrie::IsAcceptedVersion(version.c_str())) {
        m_items.Flush(*ie.errorRecordFile);
        postText(__LINE__, kVersionRefused, version.c_str());
        ie.PrintError(zrrie::kVersionRecord);
        reportDetail(versionNotReadText(version));
        return Step::Stop;
    }
    return Step::Next;
}

ZRRMImportRun::Step ZRRMImportRun::appRecord(char* cursor, char* afterCode) {
    ZRRMIe& ie = m_ie;
    // The group import checks the name; here it is only needed to be there.
    char name[ZRR_NAME_SIZE];
    if (ZRDecodeQELF(&cursor, ie.separator, name, sizeof name) == nullptr) return readerFailed(zrrie::kAppRecord);
    cursor = afterCode;
    std::memset(m_lastKey, 0, sizeof m_lastKey);
    m_readState = 1;
    if (ie.reportConflicts != 0) return Step::Next;
    if (!closeBlock(zrrie::kAppRecord)) return Step::Stop;
    if (!beginUnit()) {
        ie.PrintError(zrrie::kAppRecord);
        ask(zrrie::kAppRecord);
        return Step::Stop;
    }
    ZRRMApp apps(ie.db, ie.version);
    // The import decodes the record where it lies: each attempt reads a copy of its own.
    const std::string rest = cursor;
    std::string attempt = rest;
    char* at = attempt.data();
    int stored = apps.Import(&at, ie.separator);
    if (stored == 1 && unitRefused()) stored = 0;
    while (stored != 1 && retryUnit()) {
        attempt = rest;
        at = attempt.data();
        stored = apps.Import(&at, ie.separator);
        if (stored == 1 && unitRefused()) stored = 0;
    }
    if (stored != 1) return itemFailed(zrrie::kAppRecord);
    releaseUnit();
    return counted(&m_groups, zrrie::kAppRecord) ? Step::Next : Step::Stop;
}

ZRRMImportRun::Step ZRRMImportRun::msgRecord(char* cursor, char* afterCode) {
    ZRRMIe& ie = m_ie;
    ZRRMsg key;
    zrr_items::clearRecord(key);
    if (ZRDecodeQELF(&cursor, ie.separator, key.appName, sizeof key.appName) == nullptr ||
        ZRDecodeQELF(&cursor, ie.separator, key.msgName, sizeof key.msgName) == nullptr)
        return readerFailed(zrrie::kMsgRecord);
    cursor = afterCode;
    MapLegacyReservedName(key.appName);
    std::memset(m_lastKey, 0, sizeof m_lastKey);
    m_readState = 1;
    if (ie.reportConflicts != 0) return Step::Next;
    if (!closeBlock(zrrie::kMsgRecord)) return Step::Stop;
    if (ie.removeWrite != 0 && !openBlock(key.appName, key.msgName)) {
        ie.PrintError(zrrie::kMsgRecord);
        ask(zrrie::kMsgRecord);
        return Step::Stop;
    }
    if (!beginUnit()) {
        ie.PrintError(zrrie::kMsgRecord);
        ask(zrrie::kMsgRecord);
        return Step::Stop;
    }
    ZRRMMsg msgs(ie.db, ie.version);
    // The import decodes the record where it lies: each attempt reads a copy of its own.
    const std::string rest = cursor;
    int stored = 0;
    for (;;) {
        if (ie.removeWrite != 0) {
            // The message type and its whole content go, then the file's version of it is written.
            m_typeRemoved = msgs.DeleteEntire(&key, 1) == 1;
            if (!m_typeRemoved) {
                const int32_t last = m_capture.LastErrorCode();
                if (last != 0 && last != zrr::E_MSG_MISSING) {
                    if (retryUnit()) continue;
                    reportName(kRemoveFailed, key.msgName);
                    failItem(zrrie::kMsgRecord);
                    ask(zrrie::kMsgRecord);
                    return Step::Stop;
                }
                m_capture.Discard();
            }
        }
        std::string attempt = rest;
        char* at = attempt.data();
        stored = msgs.Import(&at, ie.separator);
        if (stored == 1 && unitRefused()) stored = 0;
        if (stored == 1 || !retryUnit()) break;
    }
    if (stored != 1) return itemFailed(zrrie::kMsgRecord);
    releaseUnit();
    return counted(&m_msgs, zrrie::kMsgRecord) ? Step::Next : Step::Stop;
}

ZRRMImportRun::Step ZRRMImportRun::ruleRecord(char* cursor) {
    ZRRMIe& ie = m_ie;
    const int u = ie.updateStatistics;
    if (u > 0 && m_rules % u == 0) UpdateStoreStatistics(ie.db);
    if (CompareRuleKeys(m_currentKey, m_lastKey) != 0 && m_readState == 2) m_readState = 1;
    std::memcpy(m_lastKey, m_currentKey, sizeof m_lastKey);
    if (ReadRuleRecord(&cursor, ie.separator, m_rule.get()) != 1) return readerFailed(zrrie::kRuleRecord);
    ie.rulePending = 1;
    return Step::Next;
}

ZRRMImportRun::Step ZRRMImportRun::subsRecord(char* cursor) {
    ZRRMIe& ie = m_ie;
    if (m_currentKey[2][0] == '\0' || (CompareRuleKeys(m_currentKey, m_lastKey) != 0 && m_readState == 2)) {
        ie.skipThisSub = 0;
        m_readState = 1;
    } else if (m_readState == 2) {
        ie.skipThisSub = 1;
        return Step::Next;
    }
    // Each subscription starts unskipped: a skipped one before it keeps its parts to itself.
    ie.skipThisSub = 0;
    if (ie.subPending != 0 && storeSub(zrrie::kSubsRecord, false) == Step::Stop) return Step::Stop;
    if (ie.ReadSubscription(&cursor, m_rule.get()) != 1) return readerFailed(zrrie::kSubsRecord);
    ie.subPending = 1;
    return Step::Next;
}

ZRRMImportRun::Step ZRRMImportRun::permissionRecord(int32_t code, char* cursor) {
    ZRRMIe& ie = m_ie;
    if (m_ignorePermissions || ie.reportConflicts != 0) return Step::Next;
    if (code == zrrie::kRulePermRecord)
        return ReadRulePermission(&cursor, ie.separator, m_rule.get()) == 1 ? Step::Next : readerFailed(code);
    if (ie.skipThisSub != 0) {
        m_items.Flush(*ie.errorRecordFile);
        ie.subPending = 0;
        return Step::Next;
    }
    if (ie.subPending != 0 && ie.subComplete == 0) ie.subComplete = 1;
    if (m_readState == 2) return Step::Next;
    if (!beginUnit()) {
        ie.PrintError(code);
        ask(code);
        return Step::Stop;
    }
    // The record is decoded where it lies: each attempt reads a copy of its own.
    const std::string rest = cursor;
    long stored = 0;
    do {
        std::string attempt = rest;
        char* at = attempt.data();
        stored = m_perm->ImportPermission(&at, const_cast<char*>(ie.separator), ZRR_COMPONENT_SUBSCRIPTION);
        if (stored == 1 && unitRefused()) stored = 0;
    } while (stored != 1 && retryUnit());
    if (stored != 1) return itemFailed(code);
    releaseUnit();
    if (m_subOpen) {
        // A right of the open subscription: said, and kept for the commit, with it.
        std::vector<ZRRMDroppedRow>& rows = m_dropped.Rows();
        m_subDropped.insert(m_subDropped.end(), rows.begin(), rows.end());
        rows.clear();
        const std::vector<std::string> records = itemRecords();
        m_subRecords.insert(m_subRecords.end(), records.begin(), records.end());
        m_items.Reset();
        return Step::Next;
    }
    sayDropped();
    keepPending(false);
    m_items.Reset();
    return Step::Next;
}

void ZRRMImportRun::openSub() {
    m_subOpen = true;
    m_subRecords = itemRecords();
    m_subDropped.clear();
    m_items.Reset();
}

bool ZRRMImportRun::closeOpenSub() {
    if (!m_subOpen) return true;
    m_subOpen = false;
    // A savepoint that cannot be released means a lost transaction, which the commit reports.
    m_session->releaseSavepoint(kSubSavepoint);
    m_dropped.Rows() = std::move(m_subDropped);
    m_subDropped.clear();
    sayDropped();
    putFirst(m_subRecords);
    m_subRecords.clear();
    return counted(&m_subs, zrrie::kSubsRecord);
}

void ZRRMImportRun::undoOpenSub() {
    if (!m_subOpen) return;
    m_subOpen = false;
    m_subDropped.clear();
    if (m_session->rollbackToSavepoint(kSubSavepoint) != 1 || m_session->releaseSavepoint(kSubSavepoint) != 1) {
        // The transaction went with it: what it held since the last commit is reported as lost.
        abandon();
        return;
    }
    ZRRResetIdCache(m_ie.db, ZRR_IDCACHE_ALL);
}

std::string ZRRMImportRun::openSubNamed() const {
    auto message = ZRRMText(kPartOfSubscription);
    AddStringParameter(message, m_subKey[0].c_str());
    AddStringParameter(message, m_subKey[1].c_str());
    return AddStringParameter(message, m_subKey[2].c_str()).GetText();
}

std::vector<std::string> ZRRMImportRun::itemRecords() const {
    const std::vector<std::string>& records = m_items.Records();
    std::vector<std::string> taken;
    for (size_t i = static_cast<size_t>(m_items.HeadCount()); i < records.size(); ++i)
        if (records[i] != m_encodingRecord) taken.push_back(records[i]);
    return taken;
}

void ZRRMImportRun::putFirst(const std::vector<std::string>& records) {
    const std::vector<std::string> after = itemRecords();
    m_items.Reset();
    for (const std::string& record : records) m_items.Add(record.c_str());
    for (const std::string& record : after) m_items.Add(record.c_str());
}

long ZRRMImportRun::end() {
    ZRRMIe& ie = m_ie;
    ie.endReached = 1;
    if (!closeOpenSub()) return stop();
    if (ie.subPending != 0 && storeSub(zrrie::kSubsRecord, true) == Step::Stop) return stop();
    if (ie.rulePending != 0 && storeRule(zrrie::kRuleRecord, true) == Step::Stop) return stop();
    if (ie.progress != nullptr) ie.progress(0);
    if (ie.reportConflicts != 0) {
        errno = 0;
        m_conflicts.close();
        if (m_conflicts.fail()) {
            reportName(kConflictCloseFailed, ie.conflictFile, errno != 0 ? errno : EIO);
            return stop();
        }
    }
    if (ie.writeTrace != 0) {
        errno = 0;
        m_trace.close();
        if (m_trace.fail()) {
            reportName(kTraceCloseFailed, ie.traceFile, errno != 0 ? errno : EIO);
            return stop();
        }
    }
    if (m_typeOpen) {
        m_typeOpen = false;
        m_commitDue = false;
        m_session->releaseSavepoint(kTypeSavepoint);
    }
    if (!commitOpen()) {
        reportStop();
        return 0;
    }
    std::ostream& out = ZRRMConsoleOut();
    if (total() == 0) {
        out << '\n';
        ZRRMWriteText(out, kNothingImported);
        out << '\n';
        *ie.logFile << '\n';
        ZRRMWriteText(*ie.logFile, kNothingImported);
        *ie.logFile << '\n';
        ie.logFile->flush();
    }
    out << "\n\n";
    auto summary = ZRRMText(kSummary);
    AddInt32Parameter(summary, m_groups);
    AddInt32Parameter(summary, m_msgs);
    AddInt32Parameter(summary, m_rules);
    AddInt32Parameter(summary, m_subs);
    ZRRMWriteText(out, summary);
    out << '\n';
    if (m_droppedRows > 0) {
        auto dropped = ZRRMText(kRowsDropped);
        AddInt32Parameter(dropped, m_droppedRows);
        ZRRMWriteText(out, dropped);
        out << '\n';
        ZRRMWriteText(*ie.logFile, dropped);
        *ie.logFile << '\n';
        ie.logFile->flush();
    }
    out.flush();
    ZRClearError();
    return 1;
}

long ZRRMIe::Import() {
    endReached = 0;
    ZRRMImportRun run(*this);
    return run.Run();
}
