// Subscriptions, and the entry points of their actions and options.
#include "zrrmsub.h"

#include <cstring>
#include <memory>
#include <string>

#include "pvx26tools/zrerror.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "zrrmact.h"
#include "zrrmperm.h"
#include "zrrmtext.h"

namespace {

constexpr const char* kSource = "zrrmsub";
constexpr float kVersion = 5.6f;

long fail(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
    return 0;
}

template <size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N - 1));
}

long failNames(int32_t line, int32_t code, const char* app, const char* msg, const char* item) {
    ZRRPostMessage(
        kSource, line, code,
        {QORV::UTIK::UserMessageParameterForString(app), QORV::UTIK::UserMessageParameterForString(msg),
         QORV::UTIK::UserMessageParameterForString(item)});
    return 0;
}

template <class Key>
long failKey(int32_t line, int32_t code, const Key& key) {
    return failNames(line, code, fieldText(key.appName).c_str(), fieldText(key.msgName).c_str(),
                     fieldText(key.subsName).c_str());
}

template <class R>
R zeroed() {
    R record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    return record;
}

template <size_t N>
void put(char (&field)[N], const std::string& text) {
    zrr::CopyBounded(field, N, text);
}

// The subscription an action or option record names, with no rule name.
template <class Record>
ZRRSubs subscriptionOf(const Record& record) {
    ZRRSubs key = zeroed<ZRRSubs>();
    put(key.appName, fieldText(record.appName));
    put(key.msgName, fieldText(record.msgName));
    put(key.subsName, fieldText(record.subsName));
    return key;
}

template <size_t N>
bool sameName(const char (&a)[N], const char (&b)[N]) {
    return std::strncmp(a, b, N) == 0;
}

}  // namespace

ZRRMSub::~ZRRMSub() {
    delete m_optionWorker;
}

void ZRRMSub::dropOptionWorker() {
    delete m_optionWorker;
    m_optionWorker = nullptr;
}

// ---- subscriptions ----

long ZRRMSub::AddSubscription(const ZRRSubs* key, const ZRRSubsData* data) {
    if (!m_store->AddSubscription(key, data)) return 0;
    ZRRMPerm perm(m_store, m_version);
    return perm.InitSubscriptionPermissions(key);
}

long ZRRMSub::UpdateSubscription(const ZRRSubs* key, const ZRRSubsUpdate* update, int skipCheck) {
    if (!IsValidRecord(key) || !IsValidRecord(update)) return fail(__LINE__, zrr::E_INVALID_SUBS);
    if (skipCheck == 0) {
        ZRRMPerm perm(m_store, kVersion);
        int allowed = 0;
        if (!perm.OkToUpdateSubscription(key, &allowed)) return 0;
        if (allowed == 0) return failKey(__LINE__, zrr::E_NO_UPDATE_PERMISSION, *key);
    }
    if (!m_store->UpdateSubscription(key, update)) return 0;
    if (skipCheck != 0)
        ZRRMAuditBypass(m_store, kSource, __LINE__, "update", fieldText(key->appName).c_str(),
                        fieldText(key->msgName).c_str(), fieldText(key->subsName).c_str());
    if (sameName(key->subsName, update->newSubsName)) return 1;
    ZRRMPerm perm(m_store, kVersion);
    return perm.UpdateSubscriptionComponent(key, update->newSubsName);
}

long ZRRMSub::ReadSubscription(const ZRRSubs* key, ZRRSubsData* data) {
    if (!IsValidRecord(key) || data == nullptr || static_cast<uint32_t>(data->guard) != ZR_RECORD_GUARD)
        return fail(__LINE__, zrr::E_INVALID_SUBS);
    ZRRMPerm perm(m_store, kVersion);
    int allowed = 0;
    if (!perm.OkToRead(key, &allowed)) return 0;
    if (allowed == 0) return failKey(__LINE__, zrr::E_NO_READ_PERMISSION, *key);
    return m_store->ReadSubscription(key, data);
}

long ZRRMSub::DeleteEntire(const ZRRSubs* key, int force) {
    if (!IsValidRecord(key)) return fail(__LINE__, zrr::E_INVALID_SUBS);
    // A subscription a rule uses is refused before any right is asked, with force or without.
    if (!m_store->CanDeleteSubscription(key)) return 0;
    int grantId = 0;
    int allowed = 0;
    {
        ZRRMPerm perm(m_store, kVersion);
        if (force != 0) {
            if (!perm.GetSubscriptionComponentId(key, &grantId)) return 0;
            allowed = 1;
        } else if (!perm.OkToDeleteSubscription(key, &grantId, &allowed)) {
            return 0;
        }
    }
    if (allowed != 0) {
        if (!m_store->DeleteSubscription(key)) return 0;
        if (force != 0)
            ZRRMAuditBypass(m_store, kSource, __LINE__, "delete", fieldText(key->appName).c_str(),
                            fieldText(key->msgName).c_str(), fieldText(key->subsName).c_str());
        ZRRMPerm perm(m_store, kVersion);
        return perm.DeleteComponent(grantId);
    }
    // The update right without the ownership: the subscription is deactivated instead.
    {
        ZRRMPerm perm(m_store, kVersion);
        if (!perm.OkToUpdateSubscription(key, &allowed)) return 0;
    }
    if (allowed == 0) return failKey(__LINE__, zrr::E_NO_UPDATE_PERMISSION, *key);
    ZRRSubsData data = zeroed<ZRRSubsData>();
    if (!ReadSubscription(key, &data)) return 0;
    ZRRSubsUpdate update = zeroed<ZRRSubsUpdate>();
    std::memcpy(update.newSubsName, key->subsName, sizeof update.newSubsName);
    update.subsActive = 0;
    std::memcpy(update.owner, data.owner, sizeof update.owner);
    std::memcpy(update.comment, data.comment, sizeof update.comment);
    return UpdateSubscription(key, &update, 0) ? 2 : 0;
}

long ZRRMSub::GetFirstRuleUsingSubs(const ZRRSubs* key, char* ruleName) {
    m_ruleCursor = 0;
    if (ruleName == nullptr) return fail(__LINE__, zrr::E_INVALID_SUBS);
    {
        ZRRMPerm perm(m_store, kVersion);
        int allowed = 0;
        if (!perm.OkToRead(key, &allowed)) return 0;
        if (allowed == 0) return failKey(__LINE__, zrr::E_NO_READ_PERMISSION, *key);
    }
    if (!m_store->GetRulesUsingSubs(key, &m_rules)) return 0;
    const ZRRNameData* first = m_rules.Get(0);
    if (first == nullptr) return fail(__LINE__, zrr::E_NO_MORE_RULES);
    std::memset(ruleName, 0, ZRR_NAME_SIZE);
    zrr::CopyBounded(ruleName, ZRR_NAME_SIZE, fieldText(first->name));
    m_ruleCursor = 1;
    return 1;
}

long ZRRMSub::GetNextRuleUsingSubs(char* ruleName) {
    const ZRRNameData* next = m_ruleCursor > 0 ? m_rules.Get(m_ruleCursor) : nullptr;
    if (next == nullptr) return fail(__LINE__, zrr::E_NO_MORE_RULES);
    if (ruleName == nullptr) return fail(__LINE__, zrr::E_INVALID_SUBS);
    std::memset(ruleName, 0, ZRR_NAME_SIZE - 1);
    zrr::CopyBounded(ruleName, ZRR_NAME_SIZE, fieldText(next->name));
    ++m_ruleCursor;
    return 1;
}

long ZRRMSub::DuplicateSubscription(const ZRRSubs* key, const char* newName) {
    if (key == nullptr || newName == nullptr || strnlen(newName, ZRR_NAME_SIZE) >= ZRR_NAME_SIZE)
        return fail(__LINE__, zrr::E_INVALID_SUBS);
    ZRRSubs target = zeroed<ZRRSubs>();
    std::memcpy(target.appName, key->appName, sizeof target.appName);
    std::memcpy(target.msgName, key->msgName, sizeof target.msgName);
    put(target.subsName, newName);
    return Duplicate(key, &target);
}

long ZRRMSub::Duplicate(const ZRRSubs* source, const ZRRSubs* target) {
    if (!IsValidRecord(source) || !IsValidRecord(target)) return fail(__LINE__, zrr::E_INVALID_SUBS);
    // The listings' normal ends are told from failures by what was posted during the copy.
    zrr::OperationCapture capture;
    {
        ZRRMPerm perm(m_store, kVersion);
        int allowed = 0;
        if (!perm.OkToRead(source, &allowed)) return 0;
        if (allowed == 0) return failKey(__LINE__, zrr::E_NO_READ_PERMISSION, *source);
    }
    ZRRSubsData data = zeroed<ZRRSubsData>();
    if (!ReadSubscription(source, &data)) return 0;
    if (!m_store->AddSubscription(target, &data)) return 0;
    {
        ZRRMPerm perm(m_store, kVersion);
        if (!perm.InitSubscriptionPermissions(target)) return 0;
    }

    ZRRAction sourceAction = zeroed<ZRRAction>();
    std::memcpy(sourceAction.appName, source->appName, sizeof sourceAction.appName);
    std::memcpy(sourceAction.msgName, source->msgName, sizeof sourceAction.msgName);
    std::memcpy(sourceAction.subsName, source->subsName, sizeof sourceAction.subsName);
    ZRRActionReadData action = zeroed<ZRRActionReadData>();
    if (!GetFirstAction(&sourceAction, &action)) {
        // A subscription without actions: copied; the end of its action list stays the last error.
        return capture.LastErrorCode() == zrr::E_NO_MORE_ACTIONS ? 1 : 0;
    }
    do {
        ZRRAction newAction = zeroed<ZRRAction>();
        std::memcpy(newAction.appName, target->appName, sizeof newAction.appName);
        std::memcpy(newAction.msgName, target->msgName, sizeof newAction.msgName);
        std::memcpy(newAction.ruleName, target->ruleName, sizeof newAction.ruleName);
        std::memcpy(newAction.subsName, target->subsName, sizeof newAction.subsName);
        put(newAction.actName, fieldText(action.actName));
        put(newAction.optName, fieldText(action.optName));
        ZRRActionData actionData = zeroed<ZRRActionData>();
        actionData.chgAct = action.chgAct;
        put(actionData.optVal, fieldText(action.optVal));
        int newNumber = 0;
        if (!AddAction(&newAction, &actionData, &newNumber)) return 0;

        ZRROption sourceOption = zeroed<ZRROption>();
        std::memcpy(sourceOption.appName, source->appName, sizeof sourceOption.appName);
        std::memcpy(sourceOption.msgName, source->msgName, sizeof sourceOption.msgName);
        std::memcpy(sourceOption.subsName, source->subsName, sizeof sourceOption.subsName);
        put(sourceOption.actName, fieldText(action.actName));
        sourceOption.actSeqNum = action.actSeqNum;
        ZRROptionReadData option = zeroed<ZRROptionReadData>();
        if (!GetFirstOption(&sourceOption, &option)) {
            if (capture.LastErrorCode() != zrr::E_NO_MORE_OPTIONS) return 0;
            capture.DropLastError(zrr::E_NO_MORE_OPTIONS);
            continue;
        }
        // The first option came with the new action.
        while (GetNextOption(&option)) {
            ZRROption newOption = zeroed<ZRROption>();
            std::memcpy(newOption.appName, target->appName, sizeof newOption.appName);
            std::memcpy(newOption.msgName, target->msgName, sizeof newOption.msgName);
            std::memcpy(newOption.ruleName, target->ruleName, sizeof newOption.ruleName);
            std::memcpy(newOption.subsName, target->subsName, sizeof newOption.subsName);
            put(newOption.actName, fieldText(action.actName));
            newOption.actSeqNum = newNumber;
            put(newOption.optName, fieldText(option.optName));
            ZRROptionData optionData = zeroed<ZRROptionData>();
            put(optionData.optVal, fieldText(option.optVal));
            if (!AddOption(&newOption, &optionData)) return 0;
        }
        if (capture.LastErrorCode() != zrr::E_NO_MORE_OPTIONS) return 0;
        capture.DropLastError(zrr::E_NO_MORE_OPTIONS);
    } while (GetNextAction(&action));
    const int32_t last = capture.LastErrorCode();
    if (last != zrr::E_NO_MORE_ACTIONS && last != 0) return 0;
    capture.Discard();
    return 1;
}

long ZRRMSub::GetFirstOptionValue(const char* actName, const char* optName, ZRROption* key,
                                  ZRROptionReadData* data) {
    dropOptionWorker();
    auto worker = std::make_unique<ZRRMAct>(m_store, kVersion);
    if (!worker->GetFirstOptionValue(actName, optName, key, data)) return 0;
    m_optionWorker = worker.release();
    return 1;
}

long ZRRMSub::GetNextOptionValue(ZRROption* key, ZRROptionReadData* data) {
    if (m_optionWorker == nullptr) return fail(__LINE__, zrr::E_NO_MORE_OPTIONS);
    return m_optionWorker->GetNextOptionValue(key, data);
}

// ---- actions and options ----

bool ZRRMSub::mayUpdate(const char* app, const char* msg, const char* subs) {
    ZRRSubs key = zeroed<ZRRSubs>();
    zrr::CopyBounded(key.appName, sizeof key.appName, std::string(app, strnlen(app, ZRR_NAME_SIZE - 1)));
    zrr::CopyBounded(key.msgName, sizeof key.msgName, std::string(msg, strnlen(msg, ZRR_NAME_SIZE - 1)));
    zrr::CopyBounded(key.subsName, sizeof key.subsName, std::string(subs, strnlen(subs, ZRR_NAME_SIZE - 1)));
    ZRRMPerm perm(m_store, kVersion);
    int allowed = 0;
    if (!perm.OkToUpdateSubscription(&key, &allowed)) return false;
    if (allowed == 0) {
        failKey(__LINE__, zrr::E_NO_UPDATE_PERMISSION, key);
        return false;
    }
    return true;
}

long ZRRMSub::AddAction(const ZRRAction* key, const ZRRActionData* data, int* actSeqNum) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_ACTION);
    if (!mayUpdate(key->appName, key->msgName, key->subsName)) return 0;
    ZRRMAct worker(m_store, kVersion);
    return worker.AddAction(key, data, actSeqNum);
}

long ZRRMSub::UpdateAction(const ZRRAction* key, const ZRRActionUpdate* update, int actSeqNum) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_ACTION);
    if (!mayUpdate(key->appName, key->msgName, key->subsName)) return 0;
    ZRRMAct worker(m_store, kVersion);
    return worker.UpdateAction(key, update, actSeqNum);
}

long ZRRMSub::ResequenceAction(const ZRRAction* key, int from, int to) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_ACTION);
    if (!mayUpdate(key->appName, key->msgName, key->subsName)) return 0;
    ZRRMAct worker(m_store, kVersion);
    return worker.ResequenceAction(key, from, to);
}

long ZRRMSub::DeleteAction(const ZRRAction* key, int actSeqNum) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_ACTION);
    if (!mayUpdate(key->appName, key->msgName, key->subsName)) return 0;
    ZRRMAct worker(m_store, kVersion);
    return worker.DeleteAction(key, actSeqNum);
}

long ZRRMSub::AddOption(const ZRROption* key, const ZRROptionData* data) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_OPTION);
    if (!mayUpdate(key->appName, key->msgName, key->subsName)) return 0;
    ZRRMAct worker(m_store, kVersion);
    return worker.AddOption(key, data);
}

long ZRRMSub::UpdateOption(const ZRROption* key, const ZRROptionUpdate* update, int optSeqNum) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_OPTION);
    if (!mayUpdate(key->appName, key->msgName, key->subsName)) return 0;
    ZRRMAct worker(m_store, kVersion);
    return worker.UpdateOption(key, update, optSeqNum);
}

long ZRRMSub::ResequenceOption(const ZRROption* key, int from, int to) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_OPTION);
    if (!mayUpdate(key->appName, key->msgName, key->subsName)) return 0;
    ZRRMAct worker(m_store, kVersion);
    return worker.ResequenceOption(key, from, to);
}

long ZRRMSub::DeleteOption(const ZRROption* key, int optSeqNum) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_OPTION);
    if (!mayUpdate(key->appName, key->msgName, key->subsName)) return 0;
    ZRRMAct worker(m_store, kVersion);
    return worker.DeleteOption(key, optSeqNum);
}

long ZRRMSub::GetFirstAction(const ZRRAction* key, ZRRActionReadData* data) {
    if (!IsValidRecord(key) || data == nullptr || static_cast<uint32_t>(data->guard) != ZR_RECORD_GUARD)
        return fail(__LINE__, zrr::E_INVALID_ACTION);
    {
        const ZRRSubs subs = subscriptionOf(*key);
        ZRRMPerm perm(m_store, kVersion);
        int allowed = 0;
        if (!perm.OkToRead(&subs, &allowed)) return 0;
        if (allowed == 0) return failKey(__LINE__, zrr::E_NO_READ_PERMISSION, subs);
    }
    m_actionCursor = 0;
    if (!m_store->GetActionList(key, &m_actions)) return 0;
    const ZRRActionReadData* first = m_actions.Get(0);
    if (first == nullptr) return fail(__LINE__, zrr::E_NO_MORE_ACTIONS);
    const int32_t guard = data->guard;
    *data = *first;
    data->guard = guard;
    m_actionCursor = 1;
    return 1;
}

long ZRRMSub::GetNextAction(ZRRActionReadData* data) {
    if (data == nullptr) return fail(__LINE__, zrr::E_INVALID_ACTION);
    const ZRRActionReadData* next = m_actionCursor > 0 ? m_actions.Get(m_actionCursor) : nullptr;
    if (next == nullptr) return fail(__LINE__, zrr::E_NO_MORE_ACTIONS);
    const int32_t guard = data->guard;
    *data = *next;
    data->guard = guard;
    ++m_actionCursor;
    return 1;
}

long ZRRMSub::GetFirstOption(const ZRROption* key, ZRROptionReadData* data) {
    dropOptionWorker();
    if (!IsValidRecord(key)) return fail(__LINE__, zrr::E_INVALID_ACTION);
    {
        const ZRRSubs subs = subscriptionOf(*key);
        ZRRMPerm perm(m_store, kVersion);
        int allowed = 0;
        if (!perm.OkToRead(&subs, &allowed)) return 0;
        if (allowed == 0) return failKey(__LINE__, zrr::E_NO_READ_PERMISSION, subs);
    }
    auto worker = std::make_unique<ZRRMAct>(m_store, kVersion);
    if (!worker->GetFirstOption(key, data)) return 0;
    m_optionWorker = worker.release();
    return 1;
}

long ZRRMSub::GetNextOption(ZRROptionReadData* data) {
    if (m_optionWorker == nullptr) return fail(__LINE__, zrr::E_NO_MORE_OPTIONS);
    return m_optionWorker->GetNextOption(data);
}
