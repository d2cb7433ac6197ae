// The rules export: the whole rule base, or chosen groups, message types, rules and subscriptions,
// written to the export file through the record writers of the rules manager.
#include <cstring>
#include <sstream>
#include <string>

#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrqelf.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmie.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmapp.h"
#include "zrrmiefile.h"
#include "zrrmmsg.h"
#include "zrrmrule.h"
#include "zrrmsub.h"
#include "zrrmtext.h"

namespace {

constexpr const char* kSource = "zrrmie";
constexpr int32_t kAppRecordFailed = -2634;
constexpr int32_t kMsgRecordFailed = -2635;
constexpr int32_t kNoMemory = -2648;

// Gives a record with every byte zero and its guard set. The guard comes after the memset, which
// would otherwise wipe it, and the cast fits the constant to whatever type the record's guard has.
template <class R>
R cleared() {
    R record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.guard = static_cast<decltype(record.guard)>(ZR_RECORD_GUARD);
    return record;
}

// Makes a string of a fixed-size field that may lack its terminator. The last byte is not looked
// at: a full field of 8 characters gives its first 7.
template <size_t N>
std::string name(const char (&field)[N]) {
    return std::string(field, strnlen(field, N - 1));
}

QORV::UTIK::UserMessageParameterForString parameter(const std::string& text) {
    return QORV::UTIK::UserMessageParameterForString(text);
}

}  // namespace

// Builds the record in memory and writes it to the export file only when each part was encoded, so
// a failed encoding leaves no half record behind. It gives 1 on success; callers take any other
// value as failure.
int ZRRMIe::writeAppRecord(const char* appName, int width) {
    std::ostringstream record;
    if (!zrrie::StartRecord(record, zrrie::kAppRecord, separator) || ZREncodeQELF(record, appName, lineEnd) != 1 ||
        !zrrie::WriteRecord(record, *ieFile, width)) {
        ZRRPostMessage(kSource, __LINE__, kAppRecordFailed, {parameter(appName)});
        return static_cast<int>(PrintError(zrrie::kAppRecord));
    }
    tick(zrrie::kAppRecord);
    return 1;
}

// Works like writeAppRecord. The line end goes behind the evaluation type, the last field, and the
// separator behind the two names.
int ZRRMIe::writeMsgRecord(const char* appName, const char* msgName, const char* evalType, int width) {
    std::ostringstream record;
    if (!zrrie::StartRecord(record, zrrie::kMsgRecord, separator) || ZREncodeQELF(record, appName, separator) != 1 ||
        ZREncodeQELF(record, msgName, separator) != 1 || ZREncodeQELF(record, evalType, lineEnd) != 1 ||
        !zrrie::WriteRecord(record, *ieFile, width)) {
        ZRRPostMessage(kSource, __LINE__, kMsgRecordFailed, {parameter(appName), parameter(msgName)});
        return static_cast<int>(PrintError(zrrie::kMsgRecord));
    }
    tick(zrrie::kMsgRecord);
    return 1;
}

long ZRRMIe::Export() {
    if (db != nullptr) statementFailures = zr::db::RefusedStatements(db->GetSession(), true);
    const int width = db->GetProperty("ExportLineWidth");
    if (writeHead(width) != 1) return 0;
    // A listing gives 0 at its end and on a failure alike; the code it posts tells them apart.
    zrr::OperationCapture capture;
    ZRRMApp apps(db, version);
    ZRRAppReadData app = cleared<ZRRAppReadData>();
    if (apps.GetFirstApp(&app) == 0) return PrintError(zrrie::kAppRecord);
    do {
        ZRRApp key = cleared<ZRRApp>();
        // The key gets its own copy of the name with a terminator forced into the last byte, so it
        // ends within its field whatever the listing delivered.
        std::memcpy(key.appName, app.appName, sizeof key.appName);
        key.appName[sizeof key.appName - 1] = '\0';
        if (apps.Export(&key, ieFile, separator, lineEnd, progress) == 0) {
            PrintError(zrrie::kAppRecord);
            tick(0);
            return 0;
        }
    } while (apps.GetNextApp(&app) != 0);
    // The loop ends on any 0 from GetNextApp. Only the code for no more groups means the whole
    // rule base was written; with any other code the file is incomplete and the export fails.
    if (capture.LastErrorCode() != zrr::E_NO_MORE_APPS) {
        PrintError(zrrie::kAppRecord);
        tick(0);
        return 0;
    }
    tick(0);
    // The message that ended the listing is expected, so it is discarded and not left as an error
    // of a successful export.
    capture.Discard();
    return 1;
}

long ZRRMIe::Export(const ZRRApp* app) {
    // The item's look-ups come before the head: a refusal of theirs is reported with its reason, never
    // as a name that is missing.
    if (db != nullptr) statementFailures = zr::db::RefusedStatements(db->GetSession(), true);
    // The id only proves that the group exists; the export below goes by name.
    int32_t appId = 0;
    if (app == nullptr || db->GetAppId(app->appName, &appId) == 0) {
        if (!statementFailures.any())
            ZRRPostMessage(kSource, __LINE__, zrr::E_APP_MISSING, {parameter(app != nullptr ? name(app->appName) : "")});
        return PrintError(zrrie::kAppRecord);
    }
    const int width = db->GetProperty("ExportLineWidth");
    // Several items can go into one file, with the head written before the first. The flag is
    // cleared only after the head succeeded, so a failed head is tried again on the next call. As
    // the look-ups come earlier, a missing group writes nothing.
    if (headPending != 0) {
        if (writeHead(width) != 1) return 0;
        headPending = 0;
    }
    ZRRMApp apps(db, version);
    const long result = apps.Export(app, ieFile, separator, lineEnd, progress);
    tick(0);
    return result;
}

// Looks up the group first, because the message type's id is searched within it, and each missing
// name has its own message. The group record is written on each successful look-up, even for the
// same group twice in a row: lastAppName is neither read nor set here.
long ZRRMIe::Export(const ZRRMsg* msg) {
    if (msg == nullptr) {
        ZRRPostMessage(kSource, __LINE__, zrr::E_APP_MISSING, {parameter("")});
        return PrintError(zrrie::kMsgRecord);
    }
    if (db != nullptr) statementFailures = zr::db::RefusedStatements(db->GetSession(), true);
    int32_t appId = 0;
    int32_t msgId = 0;
    if (db->GetAppId(msg->appName, &appId) == 0) {
        if (!statementFailures.any())
            ZRRPostMessage(kSource, __LINE__, zrr::E_APP_MISSING, {parameter(name(msg->appName))});
        return PrintError(zrrie::kMsgRecord);
    }
    if (db->GetMsgIdInApp(appId, msg->msgName, &msgId) == 0) {
        if (!statementFailures.any())
            ZRRPostMessage(kSource, __LINE__, zrr::E_MSG_MISSING,
                           {parameter(name(msg->appName)), parameter(name(msg->msgName))});
        return PrintError(zrrie::kMsgRecord);
    }
    const int width = db->GetProperty("ExportLineWidth");
    if (headPending != 0) {
        if (writeHead(width) != 1) return 0;
        headPending = 0;
    }
    // The group record comes before every message type exported on its own.
    if (writeAppRecord(msg->appName, width) != 1) return 0;
    ZRRMMsg messageTypes(db, version);
    const long result = messageTypes.Export(msg, ieFile, separator, lineEnd, progress);
    if (result == 0) PrintError(zrrie::kMsgRecord);
    tick(0);
    return result;
}

// Writes the heading records for the items that follow. Going from G1,T1 to G1,T2 writes only a
// message type record; going to G2,T1 writes the group record first. Both names must come from
// buffers at least as large as the key's fields, since the full field size is copied from them.
int ZRRMIe::switchMessageType(const char* appName, const char* msgName, int width) {
    if (std::strncmp(appName, lastAppName, ZRR_NAME_SIZE) != 0 && writeAppRecord(appName, width) != 1) return 0;
    ZRRMsg key = cleared<ZRRMsg>();
    std::memcpy(key.appName, appName, sizeof key.appName);
    std::memcpy(key.msgName, msgName, sizeof key.msgName);
    key.appName[sizeof key.appName - 1] = '\0';
    key.msgName[sizeof key.msgName - 1] = '\0';
    ZRRMsgData data = cleared<ZRRMsgData>();
    ZRRMMsg messageTypes(db, version);
    if (messageTypes.Read(&key, &data) == 0) return 0;
    data.evalType[sizeof data.evalType - 1] = '\0';
    if (writeMsgRecord(key.appName, key.msgName, data.evalType, width) != 1) return 0;
    // The names are remembered only after both records are written, so a switch that failed
    // halfway is made again for the next item.
    std::memcpy(lastAppName, key.appName, sizeof lastAppName);
    std::memcpy(lastMsgName, key.msgName, sizeof lastMsgName);
    return 1;
}

// Exports a rule in two steps: its subscriptions now, the rule itself later through
// ExportRuleList. With R1 and R2 of one message type followed by R3 of another, the third call
// first writes the queued R1 and R2, then the new headings. The rules of the last message type
// stay queued until ExportRuleList is called.
long ZRRMIe::Export(const ZRRRule* rule) {
    if (db != nullptr) statementFailures = zr::db::RefusedStatements(db->GetSession(), true);
    int32_t appId = 0;
    int32_t msgId = 0;
    int32_t ruleId = 0;
    if (rule == nullptr ||
        db->GetIds(rule->appName, &appId, rule->msgName, &msgId, rule->ruleName, &ruleId, nullptr, nullptr) == 0)
        return PrintError(zrrie::kRuleRecord);
    const int width = db->GetProperty("ExportLineWidth");
    if (headPending != 0) {
        if (writeHead(width) != 1) return 0;
        headPending = 0;
    }
    if (std::strncmp(rule->appName, lastAppName, ZRR_NAME_SIZE) != 0 ||
        std::strncmp(rule->msgName, lastMsgName, ZRR_NAME_SIZE) != 0) {
        // The queued rules belong to the previous message type, so they must be written before the
        // headings change. The set of exported subscriptions is emptied afterwards, because its
        // entries count within one message type only.
        if (ExportRuleList() != 1) return 0;
        if (switchMessageType(rule->appName, rule->msgName, width) != 1) return 0;
        exportedSubs.RemoveAll();
    }
    ZRRMRule rules(db, version);
    const long result = rules.Export(rule, *ieFile, separator, lineEnd, progress, &exportedSubs);
    if (result == 0) PrintError(zrrie::kRuleRecord);
    // The rule is queued even when its subscriptions could not all be written.
    ZRRRule& queued = pendingRules.At(pendingRuleCount);
    // At should have made the slot and Get looks it up again. When the two addresses differ the
    // slot was not stored, which is reported as lack of memory, and nothing is written through the
    // reference.
    if (pendingRules.Get(pendingRuleCount) != &queued) {
        ZRRPostMessage(kSource, __LINE__, kNoMemory);
        PrintError(zrrie::kRuleRecord);
        tick(0);
        return 0;
    }
    // The queue holds a copy, so the caller may reuse its key before the rule is written.
    queued = *rule;
    ++pendingRuleCount;
    tick(0);
    return result;
}

// Writes the queued rules in the order they were added and stops at the first failure. The queue
// is emptied either way, so rules behind a failed one are not tried again. An empty queue counts
// as success.
long ZRRMIe::ExportRuleList() {
    long result = 1;
    if (pendingRuleCount > 0) {
        ZRRMRule rules(db, version);
        for (int i = 0; i < pendingRuleCount; ++i) {
            const ZRRRule* queued = pendingRules.Get(i);
            if (queued == nullptr || rules.ExportRules(queued, *ieFile, separator, lineEnd, progress) == 0) {
                result = 0;
                break;
            }
        }
    }
    pendingRuleCount = 0;
    pendingRules.Clear();
    if (result == 0) PrintError(zrrie::kRuleRecord);
    tick(0);
    return result;
}

long ZRRMIe::Export(const ZRRSubs* subs) {
    if (subs == nullptr) return 0;
    if (db != nullptr) statementFailures = zr::db::RefusedStatements(db->GetSession(), true);
    const int width = db->GetProperty("ExportLineWidth");
    if (headPending != 0) {
        if (writeHead(width) != 1) return 0;
        headPending = 0;
    }
    // Subscriptions of the same message type in a row share one pair of headings. The remembered
    // names are the ones the rule export uses too, so a subscription after a rule of the same
    // message type writes no new heading.
    if ((std::strncmp(subs->appName, lastAppName, ZRR_NAME_SIZE) != 0 ||
         std::strncmp(subs->msgName, lastMsgName, ZRR_NAME_SIZE) != 0) &&
        switchMessageType(subs->appName, subs->msgName, width) != 1)
        return 0;
    ZRRMSub subscriptions(db, version);
    const long result = subscriptions.Export(*ieFile, subs, separator, lineEnd, progress);
    if (result == 0) PrintError(zrrie::kSubsRecord);
    tick(0);
    return result;
}
