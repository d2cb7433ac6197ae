// Message types: their rows through the store, renames everywhere or within one group, entire
// deletes and copies of a group's message type with its rules and subscriptions, and record 10003.
#include "zrrmmsg.h"

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrerror.h"
#include "pvx26tools/zrqelf.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmitems.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmapp.h"
#include "zrrmperm.h"
#include "zrrmrule.h"
#include "zrrmsub.h"
#include "zrrmtext.h"

namespace {

constexpr const char* kSource = "zrrmmsg";
constexpr float kVersion = 5.6f;
constexpr int32_t kExportMsgFailed = -2635;
constexpr int32_t kImportMsgFailed = -2646;
constexpr int32_t kDeleteMsgIncomplete = -2706;
constexpr int32_t kRenameInGroupFailed = -2726;
// Component kinds of the permission records.
constexpr int kGroupKind = 3;
constexpr int kMessageTypeKind = 4;

using QORV::UTIK::UserMessageParameterForString;

long fail(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
    return 0;
}

long failNames(int32_t line, int32_t code, const std::string& first, const std::string& second) {
    ZRRPostMessage(kSource, line, code, {UserMessageParameterForString(first), UserMessageParameterForString(second)});
    return 0;
}

template <size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N - 1));
}

template <class R>
R zeroed() {
    R record;
    zrr_items::clearRecord(record);
    return record;
}

template <class To, class From>
void copyGroupAndType(To& to, const From& from) {
    std::memcpy(to.appName, from.appName, sizeof to.appName);
    std::memcpy(to.msgName, from.msgName, sizeof to.msgName);
}

template <size_t N, size_t M>
void copyName(char (&to)[N], const char (&from)[M]) {
    zrr::CopyBounded(to, N, std::string(from, strnlen(from, M - 1)));
}

template <class T>
long nextElement(ZRctypArray<T>& list, int32_t& cursor, T* out, int32_t endCode, int32_t line) {
    const T* element = list.Get(cursor);
    if (element == nullptr) return fail(line, endCode);
    const int32_t guard = out->guard;
    *out = *element;
    out->guard = guard;
    ++cursor;
    return 1;
}

// One list of a message type walked under the operation's capture: 1 when it ended normally (its end
// code dropped from the capture, so the next walk reads only its own), 0 when a listing failed or
// `each` returned false. A first call that fails with nothing captured is an empty list unless
// `silentFirstFails`.
template <class First, class Next, class Each>
long walkList(zrr::OperationCapture& capture, int32_t endCode, bool silentFirstFails, First&& first, Next&& next,
              Each&& each) {
    if (first() == 0) {
        const int32_t last = capture.LastErrorCode();
        if (last == endCode) {
            capture.DropLastError(endCode);
            return 1;
        }
        return last == 0 && !silentFirstFails ? 1 : 0;
    }
    do {
        if (!each()) return 0;
    } while (next() != 0);
    if (capture.LastErrorCode() != endCode) return 0;
    capture.DropLastError(endCode);
    return 1;
}

// The three lines written to standard error for an imported field over its limit.
void lengthReport(const char* value, size_t length, size_t limit) {
    std::cerr << '\n'
              << "String: " << value << '\n'
              << "  Its size: " << length << " is longer than allocated size: " << limit << '\n';
}

// A field of record 10003: false when it is missing or over the limit (reported).
bool takeField(char** cursor, const char* separator, size_t limit, char* out, size_t size) {
    const char* value = cursor != nullptr && *cursor != nullptr ? ZRDecodeQELF(cursor, separator) : nullptr;
    if (value == nullptr) return false;
    const size_t length = std::strlen(value);
    if (length > limit) {
        lengthReport(value, length, limit);
        return false;
    }
    zrr::CopyBounded(out, size, value);
    return true;
}

}  // namespace

long ZRRMMsg::Add(const ZRRMsg* key, const ZRRMsgData* data) {
    return m_store->AddMsg(key, data);
}

long ZRRMMsg::Read(const ZRRMsg* key, ZRRMsgData* data) {
    return m_store->ReadMsg(key, data);
}

long ZRRMMsg::CanDelete(const char* msgName) {
    return m_store->CanDeleteMsg(msgName);
}

// ---- walks ----

long ZRRMMsg::GetFirstRule(const ZRRRule* key, ZRRRuleReadData* data) {
    if (!IsValidRecord(key) || data == nullptr || static_cast<uint32_t>(data->guard) != ZR_RECORD_GUARD)
        return fail(__LINE__, zrr::E_INVALID_RULE);
    if (m_store->GetRuleList(key, &m_rules) == 0) {
        m_rules.Clear();
        return 0;
    }
    int32_t cursor = 0;
    if (nextElement(m_rules, cursor, data, zrr::E_NO_MORE_RULES, __LINE__) == 0) return 0;
    m_ruleCursor = cursor;
    return 1;
}

long ZRRMMsg::GetNextRule(ZRRRuleReadData* data) {
    if (data == nullptr) return fail(__LINE__, zrr::E_INVALID_OBJECT);
    return nextElement(m_rules, m_ruleCursor, data, zrr::E_NO_MORE_RULES, __LINE__);
}

long ZRRMMsg::GetFirstSubs(const ZRRSubs* key, ZRRSubsReadData* data) {
    m_subsCursor = 0;
    if (!IsValidRecord(key) || data == nullptr || static_cast<uint32_t>(data->guard) != ZR_RECORD_GUARD)
        return fail(__LINE__, zrr::E_INVALID_SUBS);
    if (m_store->GetSubsList(key, &m_subs) == 0) {
        m_subs.Clear();
        return 0;
    }
    return nextElement(m_subs, m_subsCursor, data, zrr::E_NO_MORE_SUBS, __LINE__);
}

long ZRRMMsg::GetNextSubs(ZRRSubsReadData* data) {
    if (data == nullptr) return fail(__LINE__, zrr::E_INVALID_SUBS);
    return nextElement(m_subs, m_subsCursor, data, zrr::E_NO_MORE_SUBS, __LINE__);
}

// ---- deletion and copies ----

ZRRMStatementWatch::ZRRMStatementWatch(ZRRMVDb* store)
    : m_refused(store != nullptr ? store->GetSession() : nullptr) {}

bool ZRRMStatementWatch::Refused(const char* source, int32_t line) const {
    if (!m_refused.any()) return false;
    ZRRPostMessage(source, line, zrr::E_DB_REFUSED, {QORV::UTIK::UserMessageParameterForString(m_refused.reason())});
    return true;
}

long ZRRMMsg::DeleteEntire(const ZRRMsg* key, int skipPermission) {
    if (!IsValidRecord(key)) return fail(__LINE__, zrr::E_INVALID_MSG);
    const ZRRMStatementWatch watch(m_store);
    zrr::OperationCapture capture;
    bool complete = true;

    ZRRRule ruleKey = zeroed<ZRRRule>();
    copyGroupAndType(ruleKey, *key);
    ZRRRuleReadData rule = zeroed<ZRRRuleReadData>();
    const long rulesWalked = walkList(
        capture, zrr::E_NO_MORE_RULES, false, [&] { return GetFirstRule(&ruleKey, &rule); },
        [&] { return GetNextRule(&rule); },
        [&] {
            ZRRRule item = ruleKey;
            copyName(item.ruleName, rule.ruleName);
            ZRRMRule worker(m_store, kVersion);
            if (worker.DeleteEntire(&item, skipPermission) != 1) complete = false;
            return true;
        });
    // A walk the database refused is named by its reason, not by the walk's own code.
    if (rulesWalked == 0) {
        watch.Refused(kSource, __LINE__);
        return 0;
    }

    // After the rules: a subscription that a remaining rule links to is refused. With every rule
    // walked deleted, the rule that still uses it is none of the user's rights but another writer's:
    // that is the failure, not a question of rights.
    const bool rulesDeleted = complete;
    ZRRSubs subsKey = zeroed<ZRRSubs>();
    copyGroupAndType(subsKey, *key);
    ZRRSubsReadData subs = zeroed<ZRRSubsReadData>();
    const long subsWalked = walkList(
        capture, zrr::E_NO_MORE_SUBS, false, [&] { return GetFirstSubs(&subsKey, &subs); },
        [&] { return GetNextSubs(&subs); },
        [&] {
            ZRRSubs item = subsKey;
            copyName(item.subsName, subs.subsName);
            ZRRMSub worker(m_store, kVersion);
            const long deleted = worker.DeleteEntire(&item, skipPermission);
            if (deleted == 0 && rulesDeleted && capture.LastErrorCode() == zrr::E_SUBS_IN_USE) return false;
            if (deleted != 1) complete = false;
            return true;
        });
    if (subsWalked == 0) {
        watch.Refused(kSource, __LINE__);
        return 0;
    }

    if (!complete) {
        // A refused statement is a failure, not a question of rights.
        if (watch.Refused(kSource, __LINE__)) return 0;
        failNames(__LINE__, kDeleteMsgIncomplete, fieldText(key->appName), fieldText(key->msgName));
        return 2;
    }
    // The audit records of forced deletions stay.
    capture.DiscardErrors();
    if (m_store->DeleteMsg(key) != 0) return 1;
    watch.Refused(kSource, __LINE__);
    return 0;
}

long ZRRMMsg::Duplicate(const ZRRMsg* source, const char* targetApp) {
    if (!IsValidRecord(source) || targetApp == nullptr || strnlen(targetApp, ZRR_NAME_SIZE) >= ZRR_NAME_SIZE)
        return fail(__LINE__, zrr::E_INVALID_MSG);
    ZRRMsg target = zeroed<ZRRMsg>();
    zrr::CopyBounded(target.appName, sizeof target.appName, targetApp);
    std::memcpy(target.msgName, source->msgName, sizeof target.msgName);
    return Duplicate(source, &target);
}

long ZRRMMsg::Duplicate(const ZRRMsg* source, const ZRRMsg* target) {
    if (!IsValidRecord(source) || !IsValidRecord(target)) return fail(__LINE__, zrr::E_INVALID_MSG);
    {
        // The target group is made when it is missing; its "does not exist" was the answer wanted.
        zrr::OperationCapture probe;
        ZRRApp group = zeroed<ZRRApp>();
        std::memcpy(group.appName, target->appName, sizeof group.appName);
        ZRRAppData groupData = zeroed<ZRRAppData>();
        ZRRMApp app(m_store, kVersion);
        if (app.Read(&group, &groupData) == 0) {
            ZRRAppData fresh = zeroed<ZRRAppData>();
            if (app.Add(&group, &fresh) == 0) return 0;
            probe.Discard();
        }
    }
    // The target takes the source's evaluation type, and is refused in a group that has the type.
    ZRRMsgData data = zeroed<ZRRMsgData>();
    if (m_store->ReadMsg(source, &data) == 0) return 0;
    if (m_store->AddMsg(target, &data) == 0) return 0;

    zrr::OperationCapture capture;
    ZRRSubs subsKey = zeroed<ZRRSubs>();
    copyGroupAndType(subsKey, *source);
    ZRRSubsReadData subs = zeroed<ZRRSubsReadData>();
    const long subsCopied = walkList(
        capture, zrr::E_NO_MORE_SUBS, false, [&] { return GetFirstSubs(&subsKey, &subs); },
        [&] { return GetNextSubs(&subs); },
        [&] {
            ZRRSubs from = subsKey;
            copyName(from.subsName, subs.subsName);
            ZRRSubs to = zeroed<ZRRSubs>();
            copyGroupAndType(to, *target);
            copyName(to.subsName, subs.subsName);
            ZRRMSub worker(m_store, kVersion);
            return worker.Duplicate(&from, &to) != 0;
        });
    if (subsCopied == 0) return 0;

    // The rules after the subscriptions they link to.
    ZRRRule ruleKey = zeroed<ZRRRule>();
    copyGroupAndType(ruleKey, *source);
    ZRRRuleReadData rule = zeroed<ZRRRuleReadData>();
    const long rulesCopied = walkList(
        capture, zrr::E_NO_MORE_RULES, false, [&] { return GetFirstRule(&ruleKey, &rule); },
        [&] { return GetNextRule(&rule); },
        [&] {
            ZRRRule from = ruleKey;
            copyName(from.ruleName, rule.ruleName);
            ZRRRule to = zeroed<ZRRRule>();
            copyGroupAndType(to, *target);
            copyName(to.ruleName, rule.ruleName);
            ZRRMRule worker(m_store, kVersion);
            return worker.Duplicate(&from, &to) != 0;
        });
    if (rulesCopied == 0) return 0;
    capture.Discard();
    return 1;
}

// ---- renames ----

long ZRRMMsg::UpdateName(const char* oldName, const char* newName) {
    if (m_store->UpdateMsgName(oldName, newName) == 0) return 0;
    ZRRMPerm perm(m_store, kVersion);
    return perm.UpdateAllComponentsName(oldName, newName, kMessageTypeKind);
}

long ZRRMMsg::UpdateNameInRuleSet(const char* appName, const char* oldName, const char* newName) {
    std::string app, oldText, newText;
    if (zrr::TakeName(appName, zrr::kNameChars, &app) != zrr::NameStatus::Ok ||
        zrr::TakeName(oldName, zrr::kNameChars, &oldText) != zrr::NameStatus::Ok ||
        zrr::TakeName(newName, zrr::kNameChars, &newText) != zrr::NameStatus::Ok)
        return fail(__LINE__, zrr::E_INVALID_MSG);
    int32_t appId = 0;
    int32_t oldId = 0;
    if (m_store->GetIds(appName, &appId, oldName, &oldId, nullptr, nullptr, nullptr, nullptr) == 0) return 0;

    ZRRMsg before = zeroed<ZRRMsg>();
    zrr::CopyBounded(before.appName, sizeof before.appName, appName);
    zrr::CopyBounded(before.msgName, sizeof before.msgName, oldName);
    ZRRMsg after = zeroed<ZRRMsg>();
    zrr::CopyBounded(after.appName, sizeof after.appName, appName);
    zrr::CopyBounded(after.msgName, sizeof after.msgName, newName);

    int32_t newId = -1;
    int32_t newUsers = 0;
    int32_t oldUsers = 0;
    {
        // The probes: "does not exist" and "no group uses it" are answers here, not failures.
        zrr::OperationCapture probe;
        int32_t unusedAppId = 0;
        int32_t unusedMsgId = 0;
        if (m_store->GetIds(appName, &unusedAppId, newName, &unusedMsgId, nullptr, nullptr, nullptr, nullptr) != 0)
            return failNames(__LINE__, zrr::E_MSG_EXISTS, appName, newName);
        if (probe.LastErrorCode() != zrr::E_MSG_MISSING) return 0;
        probe.Discard();
        if (m_store->GetMsgId(newName, &newId) == 0) newId = -1;
        newUsers = m_store->GetAppIdsOfMsg(&after);
        oldUsers = m_store->GetAppIdsOfMsg(&before);
        const int32_t last = probe.LastErrorCode();
        if (last != 0 && last != zrr::E_MSG_MISSING && last != zrr::E_NO_MORE_MSGS) return 0;
        probe.Discard();
    }
    const int32_t count = m_store->GetRuleSetIds(appId, oldId);

    if (oldUsers == 1 && newUsers == 0 && newId < 1) {
        // Only this group uses the type and the name is free: the row is renamed, its id stays.
        if (m_store->UpdateMsgName(oldName, newName) == 0) return 0;
        if (count == 0) return 1;
        ZRRMPerm perm(m_store, kVersion);
        return perm.UpdateAllComponentsName(oldName, newName, kMessageTypeKind);
    }

    ZRRMsgData oldData = zeroed<ZRRMsgData>();
    if (m_store->ReadMsg(&before, &oldData) == 0) return fail(__LINE__, kRenameInGroupFailed);
    ZRRMsg byName = after;
    byName.appName[0] = '\0';
    if (newId > 0 && newUsers > 0) {
        // Joining a type that other groups use: it must evaluate the same way.
        ZRRMsgData newData = zeroed<ZRRMsgData>();
        if (m_store->ReadMsg(&byName, &newData) == 0) return fail(__LINE__, kRenameInGroupFailed);
        if (std::strncmp(newData.evalType, oldData.evalType, sizeof newData.evalType) != 0)
            return failNames(__LINE__, zrr::E_EVAL_TYPE_CONFLICT, newName, fieldText(newData.evalType));
    } else if (newId < 1) {
        // A type of the new name with the old one's evaluation type; no group link yet.
        ZRRMsgData newData = zeroed<ZRRMsgData>();
        std::memcpy(newData.evalType, oldData.evalType, sizeof newData.evalType);
        if (m_store->AddMsg(&byName, &newData) == 0) return fail(__LINE__, kRenameInGroupFailed);
        // The whole id: one beyond 16 bits must not move the rule set onto another type.
        if (m_store->GetMsgId(newName, &newId) == 0 || newId < 1) return fail(__LINE__, kRenameInGroupFailed);
    }
    // Otherwise a type of that name that no group uses any more is taken as it is.

    if (m_store->MoveAppMsg(appId, oldId, newId) == 0) return 0;
    if (count == 0) return 1;
    if (m_store->MoveRuleSet(appId, oldId, newId) == 0) return 0;
    ZRRMPerm perm(m_store, kVersion);
    return perm.UpdateAllComponentsNameInGroup(oldName, newName, appName, kMessageTypeKind, kGroupKind);
}

// ---- export and import ----

long ZRRMMsg::Export(const ZRRMsg* key, std::iostream* file, const char* separator, const char* lineEnd,
                     void (*progress)(int)) {
    if (!IsValidRecord(key)) return fail(__LINE__, zrr::E_INVALID_MSG);
    const int width = m_store->GetProperty("ExportLineWidth");
    ZRRMsgData data = zeroed<ZRRMsgData>();
    if (m_store->ReadMsg(key, &data) == 0) return 0;
    const std::string app = fieldText(key->appName);
    const std::string msg = fieldText(key->msgName);
    std::ostringstream record;
    record << 10003;
    if (record.good() && separator != nullptr) record << separator;
    // A record that cannot be written whole is a failure, the writer's included.
    if (file == nullptr || !record.good() || ZREncodeQELF(record, app.c_str(), separator) == 0 ||
        ZREncodeQELF(record, msg.c_str(), separator) == 0 ||
        ZREncodeQELF(record, fieldText(data.evalType).c_str(), lineEnd) == 0 || !record.good() ||
        ZRWriteQELF(record, *file, width) != 1)
        return failNames(__LINE__, kExportMsgFailed, app, msg);
    if (progress != nullptr) progress(10003);

    // Every subscription record of the type comes before its first rule record.
    zrr::OperationCapture capture;
    ZRRSubs subsKey = zeroed<ZRRSubs>();
    copyGroupAndType(subsKey, *key);
    ZRRSubsReadData subs = zeroed<ZRRSubsReadData>();
    const long subsWritten = walkList(
        capture, zrr::E_NO_MORE_SUBS, false, [&] { return GetFirstSubs(&subsKey, &subs); },
        [&] { return GetNextSubs(&subs); },
        [&] {
            ZRRSubs item = subsKey;
            copyName(item.subsName, subs.subsName);
            ZRRMSub worker(m_store, kVersion);
            return worker.Export(*file, &item, separator, lineEnd, progress) != 0;
        });
    if (subsWritten == 0) return 0;

    ZRRRule ruleKey = zeroed<ZRRRule>();
    copyGroupAndType(ruleKey, *key);
    ZRRRuleReadData rule = zeroed<ZRRRuleReadData>();
    const long rulesWritten = walkList(
        capture, zrr::E_NO_MORE_RULES, true, [&] { return GetFirstRule(&ruleKey, &rule); },
        [&] { return GetNextRule(&rule); },
        [&] {
            ZRRRule item = ruleKey;
            copyName(item.ruleName, rule.ruleName);
            ZRRMRule worker(m_store, kVersion);
            return worker.ExportRules(&item, *file, separator, lineEnd, progress) != 0;
        });
    if (rulesWritten == 0) return 0;
    capture.Discard();
    return 1;
}

long ZRRMMsg::Import(char** cursor, const char* separator) {
    ZRRMsg key = zeroed<ZRRMsg>();
    ZRRMsgData data = zeroed<ZRRMsgData>();
    if (!takeField(cursor, separator, zrr::kNameChars, key.appName, sizeof key.appName) ||
        !takeField(cursor, separator, zrr::kNameChars, key.msgName, sizeof key.msgName))
        return fail(__LINE__, kImportMsgFailed);
    // Compared in double precision: a file of version 4.1 holds 4.0999999 and tolerates no type.
    const double version = static_cast<double>(m_version);
    if (version >= 4.0) {
        const bool taken = takeField(cursor, separator, zrr::kEvalTypeChars, data.evalType, sizeof data.evalType);
        if (!taken) {
            data.evalType[0] = '\0';
            if (version >= 4.1) return fail(__LINE__, kImportMsgFailed);
        }
    }
    zrr::OperationCapture capture;
    MapReservedName(key.appName);
    MapReservedName(data.evalType);
    if (m_store->AddMsg(&key, &data) != 0) return 1;
    const int32_t last = capture.LastErrorCode();
    if (last == zrr::E_MSG_EXISTS) {
        capture.DropLastError(zrr::E_MSG_EXISTS);
        return 1;
    }
    return last == 0 ? 1 : 0;
}

long ZRRMMsg::MapReservedName(char* name) {
    struct Reserved {
        size_t length;
        const char* tail;
        const char* replacement;
    };
    static const Reserved kReserved[] = {
        {16, "KAV_FORMATTER", "VELDRA_FORMATTER"},
        {21, "KAV_OUTPUT_CONTROL", "VELDRA_OUTPUT_CONTROL"},
        {12, "KAV_RULES", "VELDRA_RULES"},
    };
    if (name == nullptr) return 1;
    const size_t length = strnlen(name, ZRR_NAME_SIZE);
    // Files of both kinds exist: "V" or "Z" first; the second and third characters are not looked at.
    if (name[0] != 'V' && name[0] != 'Z') return 1;
    for (const Reserved& row : kReserved) {
        if (length == row.length && std::strcmp(name + 3, row.tail) == 0) {
            std::memcpy(name, row.replacement, row.length + 1);
            break;
        }
    }
    return 1;
}
