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
#include <string>
#include <streambuf>
#include <string_view>
#include <vector>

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
// Attempts of one item that lost a race with another writer.
constexpr int kAttempts = 4;

enum : int32_t {
    kReadFailure = -2643,
    kUnknownCode = -2645,
    kSchemaRefused = -2653,
    kDecodingFailure = -2654,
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
    kDamagedCode = 415,
};

// Progress codes of records that are not reported by their own code.
enum : int { kCommentProgress = -1, kSubsProgress = 9999, kActionProgress = 9998, kOptionProgress = 9997,
             kRuleExistsError = 9990, kUnknownRecordError = 9989 };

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

// Hands the input on byte by byte, counting the line ends, so a record can be told by its line.
class LineCountingBuffer : public std::streambuf {
  public:
    explicit LineCountingBuffer(std::streambuf* source) : m_source(source) {}
    long Lines() const { return m_lines; }

  protected:
    int_type underflow() override { return m_source != nullptr ? m_source->sgetc() : traits_type::eof(); }
    int_type uflow() override {
        const int_type c = m_source != nullptr ? m_source->sbumpc() : traits_type::eof();
        if (c == '\n') ++m_lines;
        return c;
    }

  private:
    std::streambuf* m_source;
    long m_lines = 0;
};

// Where an item record belongs: to the rule item being read, to the subscription item, or to neither.
enum class Member { None, Rule, Subscription };
Member memberOf(int32_t code) {
    switch (code) {
        case zrrie::kArgumentRecord:
        case zrrie::kRulePermRecord:
        case zrrie::kExpressionRecord:
        case zrrie::kRuleLinkRecord:
            return Member::Rule;
        case zrrie::kActionRecord:
        case zrrie::kOptionRecord:
        case zrrie::kSubsPermRecord:
            return Member::Subscription;
        default:
            return Member::None;
    }
}

// The characters the file's framing is read in must be single bytes with their ASCII values.
bool framesLikeAscii(const QORV::UTIK::I18NEncodingContext& context) {
    const QORV::UTIK::I18NEncodingContext* native = QORV::UTIK::I18NEncoding::GetNativeContext();
    if (native == nullptr) return false;
    static const char kFraming[] = ",#\\\n0123456789RabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQSTUVWXYZ";
    const uint32_t length = sizeof kFraming - 1;
    char converted[4 * sizeof kFraming];
    uint32_t convertedLength = sizeof converted;
    if (QORV::UTIK::I18NConvertEncoding(kFraming, length, *native, converted, convertedLength, context) != 1)
        return false;
    return convertedLength == length && std::memcmp(converted, kFraming, length) == 0;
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
    Step readerFailed(int32_t code);
    // The record, on its first line, cannot be read whole: the item it belongs to fails alone.
    Step damaged(int32_t code, const std::string_view& text, const std::string& detail);
    // The report of a damaged record after the thread's error: standard error and the log.
    void reportDetail(const std::string& detail);
    std::string damageText(int32_t code, const zrrie::RecordDamage& damage) const;
    // Closes what the record ends: the rule and the subscription being read are stored.
    Step close(int32_t code);
    // The damaged item's records go to the error-record file.
    void endDamagedItem();
    char* readRecord();

    // The units of work, each in a savepoint of its own.
    bool beginUnit();
    void releaseUnit();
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
    // Counting, and the commit and begin that follow.
    bool counted(int* counter, int32_t code);
    bool beginAfter(int count);
    int total() const { return m_groups + m_msgs + m_rules + m_subs; }
    // A group, message type or subscription permission that was not stored.
    Step itemFailed(int32_t code);
    Step storeRule(int32_t code, bool atEnd);
    Step storeSub(int32_t code, bool atEnd);
    // The early stop: the whole items stored since the last commit are committed.
    long stop();
    // The failed item of a one-transaction import: nothing of the file stays.
    long abandon();
    int ask(int code) const { return m_ie.onError != nullptr ? m_ie.onError(code) : 1; }
    void trace(const char* record) {
        if (m_ie.writeTrace != 0) m_trace << recordText(record) << '\n';
    }

    ZRRMIe& m_ie;
    ZRSesDBBase* m_session;
    LineCountingBuffer m_lineCounter;
    std::istream m_input;
    // The first line of the record being handled.
    long m_recordLine = 0;
    // The kind of item whose records are set aside after a damaged record: a rule or subscription
    // member, or any member when the damaged record's own kind could not be read.
    bool m_damagedRule = false;
    bool m_damagedSub = false;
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
    bool m_recordAdded = false;
    int m_attempt = 0;
    uint64_t m_hardFailures = 0;
    // The record being handled, as read.
    std::string_view m_text;
};

bool ZRRMImportRun::beginUnit() {
    if (m_session == nullptr || m_session->savepoint(kItemSavepoint) != 1) return false;
    m_ie.statementFailures = m_session->failedStatementCount();
    m_ie.itemSavepoint = kItemSavepoint;
    m_attempt = 1;
    m_hardFailures = m_session->hardFailureCount();
    return true;
}

bool ZRRMImportRun::writesRefused() const {
    return m_session != nullptr && m_session->hardFailureCount() != m_hardFailures &&
           zr::db::isWriteRefusedError(m_session->lastHardFailureErrors());
}

bool ZRRMImportRun::retryUnit() {
    if (m_ie.itemSavepoint == nullptr || m_attempt >= kAttempts) return false;
    if (m_session->failedStatementCount() == m_ie.statementFailures) return false;
    const std::vector<ZRSqlError> errors = m_session->lastFailureErrors();
    if (!zr::db::isRetryableConflictError(errors) && !zr::db::isDuplicateKeyError(errors)) return false;
    if (m_session->rollbackToSavepoint(kItemSavepoint) != 1) return false;
    ++m_attempt;
    m_ie.statementFailures = m_session->failedStatementCount();
    ZRRResetIdCache(m_ie.db, ZRR_IDCACHE_ALL);
    m_capture.Discard();
    return true;
}

void ZRRMImportRun::releaseUnit() {
    if (m_ie.itemSavepoint != nullptr) m_session->releaseSavepoint(kItemSavepoint);
    m_ie.itemSavepoint = nullptr;
}

bool ZRRMImportRun::failUnit(int32_t code) {
    const bool inUnit = m_ie.itemSavepoint != nullptr;
    m_ie.PrintError(code);
    m_ie.itemSavepoint = nullptr;
    ZRRResetIdCache(m_ie.db, ZRR_IDCACHE_ALL);
    // Released only after its rollback: a savepoint that is gone means the transaction went with it.
    return !inUnit || m_session->releaseSavepoint(kItemSavepoint) == 1;
}

long ZRRMImportRun::stop() {
    releaseUnit();
    if (m_ie.transactionInterval > 0 && m_txState == -1 && m_session != nullptr && m_session->inTransaction()) {
        m_txState = 1;
        if (ZRRMIe::CommitTransaction(m_ie.db) != 1) {
            ZRRMIe::RollbackTransaction(m_ie.db);
            ZRRResetIdCache(m_ie.db, ZRR_IDCACHE_ALL);
        }
    }
    return 0;
}

long ZRRMImportRun::abandon() {
    m_ie.itemSavepoint = nullptr;
    ZRRMIe::RollbackTransaction(m_ie.db);
    ZRRResetIdCache(m_ie.db, ZRR_IDCACHE_ALL);
    m_txState = 1;
    return 0;
}

bool ZRRMImportRun::beginAfter(int count) {
    const int n = m_ie.transactionInterval;
    return BeginIfDue(m_ie.db, &m_txState, n > 0 && count > 0 && count % n == 0) == 1;
}

bool ZRRMImportRun::counted(int* counter, int32_t code) {
    // Only reported: nothing was stored, so nothing is counted.
    if (m_ie.reportConflicts != 0) {
        m_items.Reset();
        return true;
    }
    const int n = m_ie.transactionInterval;
    const int count = total();
    bool ok = CommitIfDue(m_ie.db, &m_txState, n > 0 && count > 0 && count % n == 0) == 1;
    if (ok) {
        ++*counter;
        m_items.Reset();
        ok = beginAfter(total() - 1);
    }
    if (!ok) {
        m_ie.PrintError(code == zrrie::kRuleRecord ? 0 : code);
        ask(code);
    }
    return ok;
}

ZRRMImportRun::Step ZRRMImportRun::itemFailed(int32_t code) {
    m_items.Flush(*m_ie.errorRecordFile);
    const bool refused = writesRefused();
    if (!failUnit(code)) {
        abandon();
        return Step::Stop;
    }
    const int answer = ask(code);
    if (m_ie.transactionInterval == 0) {
        abandon();
        return Step::Stop;
    }
    // Every later item would be refused too: the whole items stored before it stay.
    if (refused) return Step::Stop;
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
    int stored = rules.Import(m_conflicts, m_rule.get());
    while (stored != 1 && retryUnit()) stored = rules.Import(m_conflicts, m_rule.get());
    if (stored == 1) {
        releaseUnit();
        m_ie.ruleComplete = 0;
        m_ie.rulePending = 0;
        if (atEnd) {
            if (m_ie.reportConflicts == 0) ++m_rules;
            m_items.Reset();
            return Step::Next;
        }
        return counted(&m_rules, zrrie::kRuleRecord) ? Step::Next : Step::Stop;
    }
    m_items.Flush(*m_ie.errorRecordFile);
    m_ie.rulePending = 0;
    m_ie.ruleComplete = 0;
    const bool refused = writesRefused();
    if (!failUnit(zrrie::kRuleRecord)) {
        abandon();
        return Step::Stop;
    }
    const int32_t last = m_capture.LastErrorCode();
    const int answer = ask(zrrie::kRuleRecord);
    if (answer != 0 && last == zrr::E_RULE_EXISTS && m_ie.onError != nullptr) m_ie.onError(kRuleExistsError);
    if (m_ie.transactionInterval == 0) {
        abandon();
        return Step::Stop;
    }
    // Every later item would be refused too: the whole items stored before it stay.
    if (refused) return Step::Stop;
    if (answer == 0 || atEnd) return Step::Stop;
    m_readState = 2;
    return beginAfter(total() - 1) ? Step::Next : Step::Stop;
}

ZRRMImportRun::Step ZRRMImportRun::storeSub(int32_t code, bool atEnd) {
    if (!beginUnit()) {
        m_ie.PrintError(code);
        ask(code);
        return Step::Stop;
    }
    long saved = m_ie.SaveSubscription(&m_ie.pendingSub, m_conflicts);
    while (saved == 0 && retryUnit()) saved = m_ie.SaveSubscription(&m_ie.pendingSub, m_conflicts);
    if (saved != 0) {
        releaseUnit();
        m_ie.subComplete = 0;
        m_ie.subPending = 0;
        return counted(&m_subs, code) ? Step::Next : Step::Stop;
    }
    m_ie.subComplete = 0;
    m_ie.subPending = 0;
    if (atEnd) {
        m_items.Flush(*m_ie.errorRecordFile);
        const bool refused = writesRefused();
        if (!failUnit(code)) {
            abandon();
            return Step::Stop;
        }
        const int answer = ask(code);
        if (m_ie.transactionInterval == 0) {
            abandon();
            return Step::Stop;
        }
        // Every later item would be refused too: the whole items stored before it stay.
        if (refused) return Step::Stop;
        if (answer == 0) return Step::Stop;
        return beginAfter(total() - 1) ? Step::Next : Step::Stop;
    }
    // A subscription closed by a later record ends the import.
    const bool kept = failUnit(code);
    const int answer = ask(code);
    if (m_ie.onError == nullptr || answer != 0) m_items.Flush(*m_ie.errorRecordFile);
    if (!kept || m_ie.transactionInterval == 0) abandon();
    return Step::Stop;
}

// A reader that cannot take the record (a value over its limit, reported as it was read): the item
// fails alone, as a damaged record does.
ZRRMImportRun::Step ZRRMImportRun::readerFailed(int32_t code) {
    ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
    return damaged(code, m_text, "");
}

long ZRRMImportRun::Run() {
    ZRRMIe& ie = m_ie;
    if (ie.db == nullptr || m_session == nullptr || ie.ieFile == nullptr) return 0;
    m_ignorePermissions = ie.db->GetProperty("IgnorePermissions") != 0;
    ie.statementFailures = m_session->failedStatementCount();
    ie.readSubs.RemoveAll();
    ie.ruleComplete = ie.rulePending = ie.subComplete = ie.subPending = 0;
    ie.skipThisSub = 0;

    char schema[128] = {};
    if (ie.db->CheckSchemaVersion(schema) != 1) {
        schema[sizeof schema - 1] = '\0';
        postText(__LINE__, kSchemaRefused, schema);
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
            if (m_input.eof()) return 0;
            ZRRPostMessage(kSource, __LINE__, kReadFailure);
            return ie.PrintError(0);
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
        if (zrrie::BodyRecordCode(first) != zrrie::kVersionRecord) {
            ZRRPostMessage(kSource, __LINE__, kVersionMissing);
            return ie.PrintError(0);
        }
        // A version record that is not whole (one that a stray continuation has joined with the next
        // record, say) is not taken for the file's version.
        zrrie::RecordDamage damage;
        if (!zrrie::CheckRecordFields(zrrie::kVersionRecord, ie.version, cursor, damage)) {
            ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
            ie.PrintError(zrrie::kVersionRecord);
            reportDetail(damageText(zrrie::kVersionRecord, damage));
            return 0;
        }
        const char* text = ZRDecodeQELF(&cursor, ie.separator);
        if (text == nullptr || !zrrie::IsAcceptedVersion(text)) {
            postText(__LINE__, kVersionRefused, text);
            return ie.PrintError(zrrie::kVersionRecord);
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
        ie.PrintError(0);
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
            ZRRPostMessage(kSource, __LINE__, kReadFailure);
            // The item being read lost its rest (a cut file, say): it fails with the record. Its records
            // read so far are not written as an error record, which would import it incomplete.
            const int32_t pending = ie.subPending != 0 ? zrrie::kSubsRecord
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
    return ZRReadQELF(m_input, &m_ie.readBuffer, &m_ie.readBufferSize, zrrie::kLineEnd);
}

void ZRRMImportRun::reportDetail(const std::string& detail) {
    std::cerr << detail << '\n';
    std::cerr.flush();
    if (m_ie.logFile != nullptr) {
        *m_ie.logFile << detail << '\n';
        m_ie.logFile->flush();
    }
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

void ZRRMImportRun::endDamagedItem() {
    if (!m_damagedRule && !m_damagedSub) return;
    m_items.Flush(*m_ie.errorRecordFile);
    m_damagedRule = false;
    m_damagedSub = false;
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
    if (closesRule && ie.rulePending != 0) ie.ruleComplete = 1;
    if (closesSub && ie.subPending != 0) ie.subComplete = 1;
    if (ie.rulePending != 0 && ie.ruleComplete != 0 && storeRule(code, false) == Step::Stop) return Step::Stop;
    if (ie.subPending != 0 && ie.subComplete != 0 && storeSub(code, false) == Step::Stop) return Step::Stop;
    return Step::Next;
}

ZRRMImportRun::Step ZRRMImportRun::damaged(int32_t code, const std::string_view& text, const std::string& detail) {
    ZRRMIe& ie = m_ie;
    // The item the record belongs to fails with it, and its records after it are set aside with it.
    const Member member = memberOf(code);
    if (code == 0 || code == zrrie::kRuleRecord || member == Member::Rule) {
        ie.rulePending = 0;
        ie.ruleComplete = 0;
        m_damagedRule = true;
    }
    if (code == 0 || code == zrrie::kSubsRecord ||
        (member == Member::Subscription && code != zrrie::kSubsPermRecord)) {
        ie.subPending = 0;
        ie.subComplete = 0;
        m_damagedSub = true;
    }
    if (!m_recordAdded) m_items.Add(std::string(text).c_str());
    m_recordAdded = true;
    ie.PrintError(code);
    if (!detail.empty()) reportDetail(detail);
    const int answer = ask(code);
    // A record that is an item of its own goes to the error-record file at once.
    if (!m_damagedRule && !m_damagedSub) m_items.Flush(*ie.errorRecordFile);
    if (ie.transactionInterval == 0) {
        endDamagedItem();
        abandon();
        return Step::Stop;
    }
    if (answer == 0) {
        endDamagedItem();
        return Step::Stop;
    }
    return beginAfter(total() - 1) ? Step::Next : Step::Stop;
}

ZRRMImportRun::Step ZRRMImportRun::handle(char* record) {
    ZRRMIe& ie = m_ie;
    trace(record);
    const std::string_view text = recordText(record);
    m_text = text;
    m_recordAdded = false;
    if (text.empty()) return Step::Next;
    char* cursor = record;
    const char* first = ZRDecodeQELF(&cursor, ie.separator);
    // A comment is free text: what it holds is never decoded.
    if (first == nullptr && zrrie::IsBodyComment(record)) first = "#";
    if (first == nullptr) {
        // Of a record whose code cannot be read nothing is known: it closes what is being read, and
        // the item records after it go with it.
        endDamagedItem();
        m_capture.Discard();
        const std::string fault = ZRQELFFieldFault(record, ie.separator);
        if (close(zrrie::kAppRecord) == Step::Stop) return Step::Stop;
        ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
        auto message = ZRRMText(kDamagedCode);
        AddInt32Parameter(message, static_cast<int32_t>(m_recordLine));
        AddInt32Parameter(message, 1);
        return damaged(0, text, AddStringParameter(message, fault.c_str()).GetText());
    }
    if (std::strcmp(first, zrrie::kFileKey) == 0) return Step::Next;
    int32_t code = zrrie::IsBodyComment(first) ? kCommentProgress : zrrie::BodyRecordCode(first);
    char* afterCode = cursor;
    m_capture.Discard();
    // The records of an item that failed as damaged are set aside with it.
    if (m_damagedRule || m_damagedSub) {
        const Member member = memberOf(code);
        if ((member == Member::Rule && m_damagedRule) || (member == Member::Subscription && m_damagedSub)) {
            m_items.Add(std::string(text).c_str());
            return Step::Next;
        }
        if (code != kCommentProgress) endDamagedItem();
    }
    // The record is read whole before anything of it is used.
    zrrie::RecordDamage damage;
    if (!zrrie::CheckRecordFields(code, ie.version, afterCode, damage)) {
        const std::string detail = damageText(code, damage);
        if (code == zrrie::kEncodingRecord || code == zrrie::kVersionRecord) {
            // The rest of the file cannot be read without them.
            ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
            m_items.Add(std::string(text).c_str());
            m_items.Flush(*ie.errorRecordFile);
            ie.PrintError(code);
            reportDetail(detail);
            return Step::Stop;
        }
        if (close(code) == Step::Stop) return Step::Stop;
        ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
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
            if (step == Step::Next) m_items.SetEncodingRecord(std::string(recordText(record)));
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
        default:
            // Nothing is taken back: the items before it stay, and the import goes on.
            ZRRPostMessage(kSource, __LINE__, kUnknownCode, {QORV::UTIK::UserMessageParameterForInt32(code)});
            ie.PrintError(0);
            // The caller learns that part of the file was not imported.
            return ask(kUnknownRecordError) != 0 ? Step::Next : Step::Stop;
    }
}

ZRRMImportRun::Step ZRRMImportRun::encodingRecord(char* cursor) {
    ZRRMIe& ie = m_ie;
    const char* name = ZRDecodeQELF(&cursor, ie.separator);
    if (name == nullptr || !zrrie::FitsLimit(name, zrrie::kEncodingNameLimit)) {
        ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
        return Step::Stop;
    }
    std::snprintf(ie.encodingName, sizeof ie.encodingName, "%s", name);
    const QORV::UTIK::I18NEncodingContext* context = QORV::UTIK::I18NEncoding::GetContext(ie.encodingName);
    if (context == nullptr || !framesLikeAscii(*context)) {
        ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
        return Step::Stop;
    }
    if (context != QORV::UTIK::I18NEncoding::GetDefaultContext()) {
        QORV::UTIK::I18NEncoding::SetDefaultContext(context);
        m_encodingChanged = true;
        if (m_session->setClientEncodingToDefault() != 1) {
            ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
            return Step::Stop;
        }
    }
    return Step::Next;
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
    while (stored != 1 && retryUnit()) {
        attempt = rest;
        at = attempt.data();
        stored = apps.Import(&at, ie.separator);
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
            if (msgs.DeleteEntire(&key, 1) != 1) {
                const int32_t last = m_capture.LastErrorCode();
                if (last != 0 && last != zrr::E_MSG_MISSING) {
                    if (retryUnit()) continue;
                    m_items.Flush(*ie.errorRecordFile);
                    reportName(kRemoveFailed, key.msgName);
                    failUnit(zrrie::kMsgRecord);
                    ask(zrrie::kMsgRecord);
                    return Step::Stop;
                }
                m_capture.Discard();
            }
        }
        std::string attempt = rest;
        char* at = attempt.data();
        stored = msgs.Import(&at, ie.separator);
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
    } while (stored != 1 && retryUnit());
    if (stored != 1) return itemFailed(code);
    releaseUnit();
    m_items.Reset();
    return Step::Next;
}

long ZRRMImportRun::end() {
    ZRRMIe& ie = m_ie;
    ie.endReached = 1;
    endDamagedItem();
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
    if (CommitIfDue(ie.db, &m_txState, 1) != 1) {
        ie.PrintError(0);
        ZRRMIe::RollbackTransaction(ie.db);
        ZRRResetIdCache(ie.db, ZRR_IDCACHE_ALL);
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
    out.flush();
    ZRClearError();
    return 1;
}

long ZRRMIe::Import() {
    endReached = 0;
    ZRRMImportRun run(*this);
    return run.Run();
}
