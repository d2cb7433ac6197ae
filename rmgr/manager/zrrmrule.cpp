// The rule operations: rights first, then the store, the expression and the argument workers.
#include "zrrmrule.h"

#include <cstring>
#include <memory>

#include "pvx26tools/zrerror.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmarg.h"
#include "zrrmexp.h"
#include "zrrmperm.h"
#include "zrrmsub.h"
#include "zrrmtext.h"

namespace {

constexpr const char* kSource = "zrrmrule";
constexpr float kVersion = 5.6f;

long fail(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
    return 0;
}

long failNames(int32_t line, int32_t code, const ZRRRule& key) {
    ZRRPostMessage(kSource, line, code,
                   {QORV::UTIK::UserMessageParameterForString(key.appName),
                    QORV::UTIK::UserMessageParameterForString(key.msgName),
                    QORV::UTIK::UserMessageParameterForString(key.ruleName)});
    return 0;
}

template <size_t N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

// Expression keys carry no guard the library tests: only their names must end within their fields.
bool readableNames(const ZRRRule* key) {
    return key != nullptr && terminated(key->appName) && terminated(key->msgName) && terminated(key->ruleName);
}

// A rule key of the same three names, with its guard.
ZRRRule ruleOf(const ZRRRule& names) {
    ZRRRule key;
    std::memset(&key, 0, sizeof key);
    std::memcpy(key.appName, names.appName, sizeof key.appName);
    std::memcpy(key.msgName, names.msgName, sizeof key.msgName);
    std::memcpy(key.ruleName, names.ruleName, sizeof key.ruleName);
    key.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    return key;
}

ZRRRule ruleOf(const ZRRSubs& subs) {
    ZRRRule key;
    std::memset(&key, 0, sizeof key);
    std::memcpy(key.appName, subs.appName, sizeof key.appName);
    std::memcpy(key.msgName, subs.msgName, sizeof key.msgName);
    std::memcpy(key.ruleName, subs.ruleName, sizeof key.ruleName);
    key.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    return key;
}

template <class Key>
Key keyOf(const ZRRRule& rule) {
    Key key;
    std::memset(static_cast<void*>(&key), 0, sizeof key);
    static_cast<ZRRRule&>(key) = rule;
    return key;
}

// The expression record is large: made on the heap, zeroed.
std::unique_ptr<ZRRExpData> blankText() {
    auto data = std::make_unique<ZRRExpData>();
    std::memset(static_cast<void*>(data.get()), 0, sizeof *data);
    return data;
}

bool guardHeld(int32_t guard) {
    return static_cast<uint32_t>(guard) == ZR_RECORD_GUARD;
}

// Copies the element at the cursor into the caller's record, keeping the caller's guard word.
template <class T>
void handOut(const T& element, T* out) {
    const int32_t guard = out->guard;
    *out = element;
    out->guard = guard;
}

// The walk pattern shared by the three lists.
template <class T>
long nextOf(ZRctypArray<T>& list, int& cursor, T* out, int32_t invalidCode, int32_t endCode, int32_t line) {
    if (cursor == 0) return 0;
    if (out == nullptr) return fail(line, invalidCode);
    const T* element = list.Get(cursor);
    if (element == nullptr) return fail(line, endCode);
    handOut(*element, out);
    ++cursor;
    return 1;
}

}  // namespace

bool ZRRMRule::mayUpdate(const ZRRRule& names, bool postOnFailure, float version) {
    const ZRRRule key = ruleOf(names);
    ZRRMPerm perm(m_store, version);
    int allowed = 0;
    if (perm.OkToUpdateRule(&key, &allowed) == 0) {
        if (postOnFailure && allowed == 0) failNames(__LINE__, zrr::E_NO_UPDATE_PERMISSION, key);
        return false;
    }
    if (allowed == 0) {
        failNames(__LINE__, zrr::E_NO_UPDATE_PERMISSION, key);
        return false;
    }
    return true;
}

bool ZRRMRule::mayRead(const ZRRRule& names) {
    const ZRRRule key = ruleOf(names);
    ZRRMPerm perm(m_store, kVersion);
    int allowed = 0;
    if (perm.OkToRead(&key, &allowed) == 0) return false;
    if (allowed == 0) {
        failNames(__LINE__, zrr::E_NO_READ_PERMISSION, key);
        return false;
    }
    return true;
}

// ---- the rule row ----

long ZRRMRule::AddRule(const ZRRRule* key, const ZRRRuleData* data) {
    if (m_store->AddRule(key, data) == 0) return 0;
    ZRRMPerm perm(m_store, m_version);
    return perm.InitRulePermissions(key);
}

long ZRRMRule::ReadRule(const ZRRRule* key, ZRRRuleData* data) {
    if (!IsValidRecord(key) || !IsValidRecord(data)) return fail(__LINE__, zrr::E_INVALID_RULE);
    return m_store->ReadRule(key, data);
}

long ZRRMRule::UpdateRule(const ZRRRule* key, const ZRRRuleUpdate* update) {
    if (!IsValidRecord(key) || !IsValidRecord(update)) return fail(__LINE__, zrr::E_INVALID_RULE);
    if (!mayUpdate(*key)) return 0;
    if (m_store->UpdateRule(key, update) == 0) return 0;
    ZRRMPerm perm(m_store, kVersion);
    return perm.UpdateRuleComponent(key, update->newRuleName);
}

long ZRRMRule::DeleteEntire(const ZRRRule* key, int skipPermission) {
    if (!IsValidRecord(key)) return fail(__LINE__, zrr::E_INVALID_RULE);
    ZRRMPerm perm(m_store, kVersion);
    int grantId = 0;
    int allowed = 1;
    bool recorded = true;
    if (skipPermission != 0) {
        // Deleted whatever the look-up answers; a rule without a record leaves the rights alone.
        recorded = perm.GetRuleComponentId(key, &grantId) != 0 && grantId > 0;
    } else if (perm.OkToDeleteRule(key, &grantId, &allowed) == 0) {
        return failNames(__LINE__, zrr::E_NO_UPDATE_PERMISSION, *key);
    }
    if (allowed != 0) {
        if (m_store->DeleteRule(key) == 0) return 0;
        if (skipPermission != 0)
            ZRRMAuditBypass(m_store, kSource, __LINE__, "delete", key->appName, key->msgName, key->ruleName);
        return recorded ? perm.DeleteComponent(grantId) : 1;
    }
    // The update right without ownership: the rule is deactivated instead.
    int mayChange = 0;
    if (perm.OkToUpdateRule(key, &mayChange) == 0) return failNames(__LINE__, zrr::E_NO_UPDATE_PERMISSION, *key);
    if (mayChange == 0) return failNames(__LINE__, zrr::E_NO_UPDATE_PERMISSION, *key);
    ZRRRuleUpdate update;
    std::memset(&update, 0, sizeof update);
    std::memcpy(update.newRuleName, key->ruleName, sizeof update.newRuleName);
    update.ruleActive = 0;
    update.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    return UpdateRule(key, &update) != 0 ? 2 : 0;
}

long ZRRMRule::Duplicate(const ZRRRule* source, const char* newName) {
    if (!IsValidRecord(source)) return fail(__LINE__, zrr::E_INVALID_RULE);
    if (newName == nullptr) return fail(__LINE__, zrr::E_INVALID_RULE);
    ZRRRule target = ruleOf(*source);
    std::memset(target.ruleName, 0, sizeof target.ruleName);
    zrr::CopyBounded(target.ruleName, sizeof target.ruleName, std::string_view(newName, strnlen(newName, ZRR_NAME_SIZE)));
    if (strnlen(newName, ZRR_NAME_SIZE) >= ZRR_NAME_SIZE) return fail(__LINE__, zrr::E_INVALID_RULE);
    return Duplicate(source, &target);
}

long ZRRMRule::Duplicate(const ZRRRule* source, const ZRRRule* target) {
    if (!IsValidRecord(source) || !IsValidRecord(target)) return fail(__LINE__, zrr::E_INVALID_RULE);
    if (!mayRead(*source)) return 0;
    ZRRRuleData data;
    std::memset(&data, 0, sizeof data);
    data.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    if (ReadRule(source, &data) == 0) return 0;
    data.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    if (m_store->AddRule(target, &data) == 0) return 0;
    ZRRMPerm perm(m_store, m_version);
    if (perm.InitRulePermissions(target) == 0) return 0;

    zrr::OperationCapture capture;
    // The text is parsed anew into the copy: its rows are the parser's, not copies of the source's.
    auto text = blankText();
    const ZRRExp sourceExp = keyOf<ZRRExp>(ruleOf(*source));
    if (ReadExpression(&sourceExp, text.get()) != 0) {
        const ZRRExp targetExp = keyOf<ZRRExp>(ruleOf(*target));
        if (AddExpression(&targetExp, text.get()) == 0) return 0;
    } else {
        const int32_t code = capture.LastErrorCode();
        if (code != 0 && code != zrr::E_NO_MORE_ARGS) return 0;
    }

    // The links, not the subscriptions.
    ZRRSubs walk;
    std::memset(&walk, 0, sizeof walk);
    std::memcpy(walk.appName, source->appName, sizeof walk.appName);
    std::memcpy(walk.msgName, source->msgName, sizeof walk.msgName);
    std::memcpy(walk.ruleName, source->ruleName, sizeof walk.ruleName);
    walk.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    ZRRSubsReadData linked;
    std::memset(&linked, 0, sizeof linked);
    linked.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    long more = GetFirstSubscription(&walk, &linked);
    if (more == 0) {
        const int32_t code = capture.LastErrorCode();
        if (code != 0 && code != zrr::E_NO_MORE_SUBS) return 0;
    }
    while (more != 0) {
        ZRRSubs link;
        std::memset(&link, 0, sizeof link);
        std::memcpy(link.appName, target->appName, sizeof link.appName);
        std::memcpy(link.msgName, target->msgName, sizeof link.msgName);
        std::memcpy(link.ruleName, target->ruleName, sizeof link.ruleName);
        std::memcpy(link.subsName, linked.subsName, sizeof link.subsName);
        link.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
        ZRRSubsData none;
        std::memset(&none, 0, sizeof none);
        none.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
        if (m_store->AddSubsToRule(&link, &none) == 0) return 0;
        more = GetNextSubscription(&linked);
        if (more == 0 && capture.LastErrorCode() != zrr::E_NO_MORE_SUBS) return 0;
    }
    capture.DropLastError(zrr::E_NO_MORE_SUBS);
    ZRClearError();
    return 1;
}

// ---- links to subscriptions ----

long ZRRMRule::DeleteSubscriptionFromRule(const ZRRRule* key, const char* subsName) {
    if (!IsValidRecord(key)) return fail(__LINE__, zrr::E_INVALID_RULE);
    if (!mayUpdate(*key)) return 0;
    return m_store->DeleteSubsFromRule(key, subsName);
}

long ZRRMRule::AddSubscription(const ZRRSubs* key, const ZRRSubsData* data, int skipPermission) {
    if (!IsValidRecord(key) || !IsValidRecord(data)) return fail(__LINE__, zrr::E_INVALID_SUBS);
    if (skipPermission == 0 && !mayUpdate(ruleOf(*key), false, m_version)) return 0;
    ZRRMSub subscriptions(m_store, m_version);
    long made = 0;
    int32_t code = 0;
    {
        zrr::OperationCapture capture;
        made = subscriptions.AddSubscription(key, data);
        code = capture.LastErrorCode();
    }
    // An existing subscription is linked; its -2662 stays posted.
    if (made == 0 && code != zrr::E_SUBS_IN_RULE_SET) return 0;
    return m_store->AddSubsToRule(key, data);
}

// ---- the condition ----

long ZRRMRule::AddExpression(const ZRRExp* key, ZRRExpData* data) {
    if (!readableNames(key)) return fail(__LINE__, zrr::E_INVALID_RULE);
    if (!mayUpdate(*key)) return 0;
    ZRRMExp expression(m_store, kVersion);
    return expression.Add(key, data);
}

long ZRRMRule::ReadExpression(const ZRRExp* key, ZRRExpData* data, int) {
    if (!readableNames(key)) return fail(__LINE__, zrr::E_INVALID_RULE);
    if (!mayRead(*key)) return 0;
    ZRRMExp expression(m_store, kVersion);
    return expression.Read(key, data);
}

long ZRRMRule::UpdateExpression(const ZRRExp* key, ZRRExpData* data) {
    if (!readableNames(key)) return fail(__LINE__, zrr::E_INVALID_RULE);
    if (!mayUpdate(*key, true)) return 0;
    ZRRMExp expression(m_store, kVersion);
    if (expression.Remove(key) == 0) return 0;
    return expression.Add(key, data);
}

long ZRRMRule::AddArgument(const ZRRArg* key, ZRRArgData* data) {
    if (!IsValidRecord(key) || !IsValidRecord(data)) return fail(__LINE__, zrr::E_INVALID_ARG);
    if (!mayUpdate(*key)) return 0;
    ZRRMArg argument(m_store, kVersion);
    if (argument.Add(key, data) == 0) return 0;
    return RefreshExpressionText(key);
}

long ZRRMRule::UpdateArgument(const ZRRArg* key, ZRRArgUpdate* update, int seqNum) {
    if (!IsValidRecord(key) || !IsValidRecord(update)) return fail(__LINE__, zrr::E_INVALID_ARG);
    if (!mayUpdate(*key)) return 0;
    ZRRMArg argument(m_store, kVersion);
    if (argument.Update(key, update, seqNum) == 0) return 0;
    return RefreshExpressionText(key);
}

long ZRRMRule::RefreshExpressionText(const ZRRArg* key) {
    if (!readableNames(key)) return fail(__LINE__, zrr::E_INVALID_ARG);
    const ZRRExp names = keyOf<ZRRExp>(ruleOf(*key));
    ZRRMExp expression(m_store, kVersion);
    // Built first: the stored text goes only when its successor is there.
    auto text = blankText();
    if (expression.Rebuild(&names, text.get()) == 0) return 0;
    if (expression.DeleteText(&names) == 0) return 0;
    return expression.StoreText(&names, text.get());
}

// ---- the walks ----

long ZRRMRule::GetFirstArgument(ZRRArg* key, ZRRArgData* data) {
    if (!IsValidRecord(key) || !IsValidRecord(data)) return fail(__LINE__, zrr::E_INVALID_ARG);
    m_argCursor = 0;
    if (!mayRead(*key)) return 0;
    if (m_store->GetArgumentList(key, &m_args) == 0) return 0;
    const ZRRArgData* first = m_args.Get(0);
    if (first == nullptr) return fail(__LINE__, zrr::E_NO_MORE_ARGS);
    handOut(*first, data);
    m_argCursor = 1;
    return 1;
}

long ZRRMRule::GetNextArgument(ZRRArgData* data) {
    return nextOf(m_args, m_argCursor, data, zrr::E_INVALID_ARG, zrr::E_NO_MORE_ARGS, __LINE__);
}

long ZRRMRule::GetFirstExtArgument(ZRRArg* key, ZRRArgExtData* data) {
    if (!IsValidRecord(key) || data == nullptr || !guardHeld(data->guard)) return fail(__LINE__, zrr::E_INVALID_ARG);
    m_extArgCursor = 0;
    if (!mayRead(*key)) return 0;
    if (m_store->GetExtArgumentList(key, &m_extArgs) == 0) return 0;
    const ZRRArgExtData* first = m_extArgs.Get(0);
    if (first == nullptr) return fail(__LINE__, zrr::E_NO_MORE_ARGS);
    handOut(*first, data);
    m_extArgCursor = 1;
    return 1;
}

long ZRRMRule::GetNextExtArgument(ZRRArgExtData* data) {
    return nextOf(m_extArgs, m_extArgCursor, data, zrr::E_INVALID_ARG, zrr::E_NO_MORE_ARGS, __LINE__);
}

long ZRRMRule::GetFirstSubscription(const ZRRSubs* key, ZRRSubsReadData* data) {
    if (!IsValidRecord(key) || data == nullptr || !guardHeld(data->guard)) return fail(__LINE__, zrr::E_INVALID_SUBS);
    m_subsCursor = 0;
    // With no rule named there is no rule to ask for rights: the rule set's list is given.
    if (key->ruleName[0] != '\0' && !mayRead(ruleOf(*key))) return 0;
    if (m_store->GetSubsList(key, &m_subs) == 0) return 0;
    const ZRRSubsReadData* first = m_subs.Get(0);
    if (first == nullptr) return fail(__LINE__, zrr::E_NO_MORE_SUBS);
    handOut(*first, data);
    m_subsCursor = 1;
    return 1;
}

long ZRRMRule::GetNextSubscription(ZRRSubsReadData* data) {
    return nextOf(m_subs, m_subsCursor, data, zrr::E_INVALID_SUBS, zrr::E_NO_MORE_SUBS, __LINE__);
}

// ---- fields ----

long ZRRMRule::GetFieldNames(char* operand, char* fieldName, char* siblingName) {
    ZRRMExp expression(m_store, kVersion);
    return expression.GetFieldNames(operand, fieldName, siblingName);
}

long ZRRMRule::UpdateFieldName(const char* oldName, const char* newName) {
    ZRRMArg argument(m_store, kVersion);
    if (argument.UpdateFieldName(oldName, newName) == 0) return 0;
    // Fields have no rights: the rename reaches every group's rules unasked.
    ZRRMAuditBypass(m_store, kSource, __LINE__, "update field name", "", oldName, newName);
    // The texts that named the field name it again, so an export brings the new name along.
    ZRctypArray<ZRRRule> users;
    if (m_store->GetRulesUsingField(newName, &users) == 0) return 0;
    for (int i = 0; i <= users.GetLast(); ++i) {
        const ZRRArg key = keyOf<ZRRArg>(*users.Get(i));
        if (RefreshExpressionText(&key) == 0) return 0;
    }
    return 1;
}

long ZRRMRule::CanDeleteField(const char* fieldName) {
    ZRRMArg argument(m_store, kVersion);
    return argument.CanDeleteField(fieldName);
}
