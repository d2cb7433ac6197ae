// The rule operations: rights first, then the store, the expression and the argument workers.
#include "zrrmrule.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrerror.h"
#include "pvx26tools/zrqelf.h"
#include "pvx26tools/zrstrutil.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmarg.h"
#include "zrrmexp.h"
#include "zrrmperm.h"
#include "zrrmsub.h"
#include "zrrmtext.h"
#include "zrrmwalk.h"

namespace {

constexpr const char* kSource = "zrrmrule";
// Handed to the permission and worker objects wherever the object's own version must not decide
// the outcome. New permission records take m_version instead, because InitRulePermissions gives
// rules below version 3.0 to "PUBLIC" rather than to the session user.
constexpr float kVersion = 5.6f;

// Posts and returns 0, the failure result of the rule operations, so a caller can refuse in a
// single return statement.
long fail(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
    return 0;
}

// The message parameters go in the order application group, message type, rule; a text that uses
// this helper has to take them in that order.
long failNames(int32_t line, int32_t code, const ZRRRule& key) {
    ZRRPostMessage(kSource, line, code,
                   {QORV::UTIK::UserMessageParameterForString(key.appName),
                    QORV::UTIK::UserMessageParameterForString(key.msgName),
                    QORV::UTIK::UserMessageParameterForString(key.ruleName)});
    return 0;
}

// The search is bounded by the array length the compiler deduces, so a field without a terminator
// is detected without reading past its end.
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
    // Also takes expression and argument keys, which derive from ZRRRule: only the three names are
    // carried over, and the guard is set here whatever the source held. That is how a key whose
    // guard is not tested can still be passed on to the permission check.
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
    // Key has to derive from ZRRRule. The whole record is zeroed first, so the members Key adds to
    // the rule part start at zero; the assignment then fills only the base part, its guard
    // included.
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
    // The caller passes the same record again to fetch the next element, and the First calls test
    // its guard. Saving the word keeps the record acceptable whatever guard the listed element
    // carries.
    const int32_t guard = out->guard;
    *out = element;
    out->guard = guard;
}

// The walk pattern shared by the three lists.
template <class T>
long nextOf(ZRctypArray<T>& list, int& cursor, T* out, int32_t invalidCode, int32_t endCode, int32_t line) {
    // The cursor is the index of the next element, and 0 means that no walk is open, which fails
    // without a message. With two elements, the First call hands out index 0 and sets the cursor
    // to 1, the next call hands out index 1 and sets it to 2, and the one after finds nothing and
    // posts the end code. The cursor stays put then, so asking again gives the same answer.
    if (cursor == 0) return 0;
    if (out == nullptr) return fail(line, invalidCode);
    const T* element = list.Get(cursor);
    if (element == nullptr) return fail(line, endCode);
    handOut(*element, out);
    ++cursor;
    return 1;
}

}  // namespace

// Two outcomes are kept apart: the check could not be made (result 0), and the check was made and
// said no. A plain refusal is posted with the rule's names; a failed check is posted here only
// when postOnFailure asks for it. Both return false, so callers simply return 0.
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

// A refusal is posted with the rule's names, while a check that could not be made returns false
// with nothing posted here. The key is rebuilt with its guard, so any record derived from ZRRRule
// can be passed.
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
    // The row goes in first, so a rule the store refuses leaves no permission record behind. The
    // version passed on decides who owns the new rule, hence m_version and not kVersion.
    if (m_store->AddRule(key, data) == 0) return 0;
    ZRRMPerm perm(m_store, m_version);
    return perm.InitRulePermissions(key);
}

// Asks for no right itself: Duplicate and ExportRules check the read right before they call it,
// and LoadStoredRule reads without one. Both records need their guard set beforehand.
long ZRRMRule::ReadRule(const ZRRRule* key, ZRRRuleData* data) {
    if (!IsValidRecord(key) || !IsValidRecord(data)) return fail(__LINE__, zrr::E_INVALID_RULE);
    return m_store->ReadRule(key, data);
}

// Every update also passes newRuleName to the permission manager, even when the name does not
// change. A caller that wants to keep the name must therefore put the current one there, as
// DeleteEntire does. The key still holds the old name, under which the permission record is found.
long ZRRMRule::UpdateRule(const ZRRRule* key, const ZRRRuleUpdate* update) {
    if (!IsValidRecord(key) || !IsValidRecord(update)) return fail(__LINE__, zrr::E_INVALID_RULE);
    if (!mayUpdate(*key)) return 0;
    if (m_store->UpdateRule(key, update) == 0) return 0;
    ZRRMPerm perm(m_store, kVersion);
    return perm.UpdateRuleComponent(key, update->newRuleName);
}

// Returns 0 on failure and 2 when the rule was only deactivated; a delete gives 1 or the result of
// removing the permission record. Callers that only test for non-zero treat deactivation as
// success.
long ZRRMRule::DeleteEntire(const ZRRRule* key, int skipPermission) {
    if (!IsValidRecord(key)) return fail(__LINE__, zrr::E_INVALID_RULE);
    ZRRMPerm perm(m_store, kVersion);
    int grantId = 0;
    // Starts at 1 so that the path that skips the permission check falls into the delete branch
    // below; on the other path OkToDeleteRule writes the real answer.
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
        // The grant id was fetched while the rule still existed, and the permission record goes
        // only after the store has deleted the row, so a failed delete keeps its rights. A rule
        // for which no record was found counts as deleted once its row is gone.
        return recorded ? perm.DeleteComponent(grantId) : 1;
    }
    // The update right without ownership: the rule is deactivated instead.
    int mayChange = 0;
    if (perm.OkToUpdateRule(key, &mayChange) == 0) return failNames(__LINE__, zrr::E_NO_UPDATE_PERMISSION, *key);
    if (mayChange == 0) return failNames(__LINE__, zrr::E_NO_UPDATE_PERMISSION, *key);
    ZRRRuleUpdate update;
    std::memset(&update, 0, sizeof update);
    // UpdateRule renames the rule to whatever stands here, so the present name is copied in and
    // only the active flag is meant to change.
    std::memcpy(update.newRuleName, key->ruleName, sizeof update.newRuleName);
    update.ruleActive = 0;
    update.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    // UpdateRule asks for the update right once more and also passes the unchanged name to the
    // permission manager.
    return UpdateRule(key, &update) != 0 ? 2 : 0;
}

long ZRRMRule::Duplicate(const ZRRRule* source, const char* newName) {
    if (!IsValidRecord(source)) return fail(__LINE__, zrr::E_INVALID_RULE);
    if (newName == nullptr) return fail(__LINE__, zrr::E_INVALID_RULE);
    ZRRRule target = ruleOf(*source);
    std::memset(target.ruleName, 0, sizeof target.ruleName);
    zrr::CopyBounded(target.ruleName, sizeof target.ruleName, std::string_view(newName, strnlen(newName, ZRR_NAME_SIZE)));
    // A name that leaves no room for the terminator is refused instead of being cut: ZRR_NAME_SIZE
    // - 1 characters is the longest accepted. The bounded count also means that a longer string is
    // not read beyond ZRR_NAME_SIZE characters.
    if (strnlen(newName, ZRR_NAME_SIZE) >= ZRR_NAME_SIZE) return fail(__LINE__, zrr::E_INVALID_RULE);
    return Duplicate(source, &target);
}

// Copies in a fixed order: the rule row, its permission record, the condition, then the links. The
// source needs the read right only. The rights of the source are not copied; the new rule gets a
// fresh record as AddRule would give it.
long ZRRMRule::Duplicate(const ZRRRule* source, const ZRRRule* target) {
    if (!IsValidRecord(source) || !IsValidRecord(target)) return fail(__LINE__, zrr::E_INVALID_RULE);
    if (!mayRead(*source)) return 0;
    ZRRRuleData data;
    std::memset(&data, 0, sizeof data);
    data.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    if (ReadRule(source, &data) == 0) return 0;
    // Set again because the read has just filled the record, and the store gets it next as input.
    data.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    if (m_store->AddRule(target, &data) == 0) return 0;
    ZRRMPerm perm(m_store, m_version);
    // This has to precede the condition: AddExpression asks for the update right on the target,
    // and that check needs the permission record made here.
    if (perm.InitRulePermissions(target) == 0) return 0;

    zrr::OperationCapture capture;
    // The text is parsed anew into the copy: its rows are the parser's, not copies of the source's.
    auto text = blankText();
    const ZRRExp sourceExp = keyOf<ZRRExp>(ruleOf(*source));
    if (ReadExpression(&sourceExp, text.get()) != 0) {
        const ZRRExp targetExp = keyOf<ZRRExp>(ruleOf(*target));
        if (AddExpression(&targetExp, text.get()) == 0) return 0;
    } else {
        // The read returns 0 both for a rule without a condition and for a real failure, and the
        // captured code tells them apart. No code, or the end of the arguments, means there is
        // nothing to copy and the links follow; any other code stops the copy.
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
    // GetFirstSubscription loads the complete list into m_subs and the loop steps through that
    // copy, so links added to the target meanwhile do not lengthen the walk. It also replaces any
    // subscription walk the caller had open on this object.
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
        // An empty data record, guard aside: the loop adds links to subscriptions that the source
        // already uses and has no subscription data to pass.
        std::memset(&none, 0, sizeof none);
        none.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
        if (m_store->AddSubsToRule(&link, &none) == 0) return 0;
        more = GetNextSubscription(&linked);
        // A walk that ended properly has posted E_NO_MORE_SUBS. Stopping with anything else means
        // that the list broke off, and the copy must not be reported as complete.
        if (more == 0 && capture.LastErrorCode() != zrr::E_NO_MORE_SUBS) return 0;
    }
    // The end-of-list code is how the walk stops, not an error of the copy, so it is removed
    // before success is returned.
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

// Creates the subscription when it does not exist yet, then links it to the rule. The right asked
// for is the rule's update right, under the caller's version, and a check that could not be made
// is not posted here. A non-zero skipPermission leaves out this rule check only.
long ZRRMRule::AddSubscription(const ZRRSubs* key, const ZRRSubsData* data, int skipPermission) {
    if (!IsValidRecord(key) || !IsValidRecord(data)) return fail(__LINE__, zrr::E_INVALID_SUBS);
    if (skipPermission == 0 && !mayUpdate(ruleOf(*key), false, m_version)) return 0;
    ZRRMSub subscriptions(m_store, m_version);
    long made = 0;
    int32_t code = 0;
    {
        // The capture lives only in this block, so it is closed before the link is made. The
        // result and the code are copied out because they are still needed after it ends.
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
    // Only the names are tested, not the guard; mayUpdate builds its own guarded key from them.
    // The same holds for the read and the update of an expression.
    if (!readableNames(key)) return fail(__LINE__, zrr::E_INVALID_RULE);
    if (!mayUpdate(*key)) return 0;
    ZRRMExp expression(m_store, kVersion);
    return expression.Add(key, data);
}

// The last parameter has no name and is ignored: every value reads the same text.
long ZRRMRule::ReadExpression(const ZRRExp* key, ZRRExpData* data, int) {
    if (!readableNames(key)) return fail(__LINE__, zrr::E_INVALID_RULE);
    if (!mayRead(*key)) return 0;
    ZRRMExp expression(m_store, kVersion);
    return expression.Read(key, data);
}

// A replacement, not a merge: the old condition has to be removed before the new one is added, or
// the rows of both would stand side by side. Unlike AddExpression, it also posts a message when
// the rights check itself could not be made.
long ZRRMRule::UpdateExpression(const ZRRExp* key, ZRRExpData* data) {
    if (!readableNames(key)) return fail(__LINE__, zrr::E_INVALID_RULE);
    if (!mayUpdate(*key, true)) return 0;
    ZRRMExp expression(m_store, kVersion);
    if (expression.Remove(key) == 0) return 0;
    return expression.Add(key, data);
}

namespace {

// A guarded argument record whose first operand fills its field without a terminator: an operand too
// long for the record, refused by name rather than as a bad record. True when so, with the refusal posted.
template <class Record>
bool operandOverlong(const Record* record) {
    // A null record or one without its guard gives false here, not a refusal, and is left to the
    // IsValidRecord test that follows in the callers. For that reason this test has to run first:
    // the other order would report the overlong operand as an invalid record.
    if (record == nullptr) return false;
    int32_t guard = 0;
    std::memcpy(&guard, reinterpret_cast<const char*>(record) + offsetof(Record, guard), sizeof guard);
    if (guard != static_cast<int32_t>(ZR_RECORD_GUARD)) return false;
    // strnlen returns the full field size only when no terminator was found, so a smaller result
    // means that the operand fits. The message below builds its string with an explicit length for
    // the same reason, since the field has no end mark.
    if (strnlen(record->fieldName1, sizeof record->fieldName1) < sizeof record->fieldName1) return false;
    ZRRPostMessage("zrrmrule", __LINE__, zrr::E_OPERAND_TOO_LONG,
                   {QORV::UTIK::UserMessageParameterForString(
                        std::string(record->fieldName1, sizeof record->fieldName1) + "..."),
                    QORV::UTIK::UserMessageParameterForInt32(ZRR_NAME_SIZE - 1)});
    return true;
}

}  // namespace

// Once the row is stored, the expression text is rebuilt from the argument rows, so that the text
// and the rows keep saying the same thing. A failure of either step makes the whole call return 0.
long ZRRMRule::AddArgument(const ZRRArg* key, ZRRArgData* data) {
    if (operandOverlong(data)) return 0;
    if (!IsValidRecord(key) || !IsValidRecord(data)) return fail(__LINE__, zrr::E_INVALID_ARG);
    if (!mayUpdate(*key)) return 0;
    ZRRMArg argument(m_store, kVersion);
    if (argument.Add(key, data) == 0) return 0;
    return RefreshExpressionText(key);
}

// Follows the same steps as AddArgument, with the row picked by seqNum; the text is rebuilt here
// too, because a changed operand or value changes the wording of the condition.
long ZRRMRule::UpdateArgument(const ZRRArg* key, ZRRArgUpdate* update, int seqNum) {
    if (operandOverlong(update)) return 0;
    if (!IsValidRecord(key) || !IsValidRecord(update)) return fail(__LINE__, zrr::E_INVALID_ARG);
    if (!mayUpdate(*key)) return 0;
    ZRRMArg argument(m_store, kVersion);
    if (argument.Update(key, update, seqNum) == 0) return 0;
    return RefreshExpressionText(key);
}

// Asks for no right: AddArgument and UpdateArgument have checked theirs before calling, while
// UpdateFieldName and StoreImported call it without an update check.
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
    // Reset before the steps that can fail, so that after a refused or empty First call the Next
    // call returns 0 instead of continuing an older list. Arguments, extended arguments and
    // subscriptions each have their own list and cursor, so the three walks can be open side by
    // side on one object.
    m_argCursor = 0;
    // Held to the end of the function, so it covers both the rights check and the reading of the
    // list. The Next calls need no snapshot, as they read from memory.
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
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
    // The null test has to come before the guard is read; the order of the conditions takes care
    // of that.
    if (!IsValidRecord(key) || data == nullptr || !guardHeld(data->guard)) return fail(__LINE__, zrr::E_INVALID_ARG);
    m_extArgCursor = 0;
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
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

// Duplicate, ExportRules, Export and LoadStoredRule all use this walk on the same object. Calling
// one of them between a First and a Next call replaces the caller's list and cursor.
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
    // Searched by the new name because the argument rows already carry it at this point; the old
    // name would no longer find them.
    if (m_store->GetRulesUsingField(newName, &users) == 0) return 0;
    // GetLast gives the last index, not a count, hence the "less than or equal": with three rules
    // it is 2 and the loop runs for 0, 1 and 2.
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

// ---- export and import ----

namespace rule_ie {

using Progress = void (*)(int);

constexpr int32_t kExportRuleFailed = -2636;
constexpr int32_t kExportTextFailed = -2637;
// Posted with the subscription's name in the third place, where the other export failures that
// carry names put the rule's.
constexpr int32_t kExportLinkFailed = -2638;
constexpr int32_t kExportPermFailed = -2661;
constexpr int32_t kImportArgFailed = -2649;
constexpr int32_t kImportTextFailed = -2708;
constexpr int32_t kImportPermFailed = -2727;

// Message indexes of the rule's conflict report and dialogue.
enum : uint16_t {
    // These numbers select the texts that ZRRMText fetches, and the parameters are added in the
    // order each text expects. Changing a number therefore means checking the parameters at its
    // place of use as well.
    kPrompt = 337,
    kStoredRule = 338,
    kStoredLink = 339,
    kImportedRule = 340,
    kImportedLink = 341,
    kReportHead = 342,
    kTextDiffers = 343,
    kActiveDiffers = 344,
    kNotAccepted = 345,
    kLinkMissing = 346,
    kStoredUnreadable = 347,
    kSkipped = 349,
    kOverwritten = 354,
    kLinksLacking = 356,
    kNewNamePrompt = 364,
    kRenamed = 365,
    kLinkCount = 366,
    kNameRefused = 367,
    kNameUsed = 368,
    kQuit = 408,
};

template <size_t N>
std::string text(const char (&field)[N]) {
    // At most N - 1 characters are taken, so a field without a terminator still gives a bounded
    // string: an unterminated field of 8 yields its first 7 characters.
    return std::string(field, strnlen(field, N - 1));
}

template <class R>
R cleared() {
    R record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    // The guard is cast to the member's own type because the record types do not all declare it
    // alike.
    record.guard = static_cast<decltype(record.guard)>(ZR_RECORD_GUARD);
    return record;
}

// An expression record zeroed with its guard; it is large, so it lives on the heap.
std::unique_ptr<ZRRExpData> expRecord() {
    auto data = std::make_unique<ZRRExpData>();
    std::memset(static_cast<void*>(data.get()), 0, sizeof *data);
    data->guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    return data;
}

template <class To>
To namesOf(const ZRRRule& from) {
    // Each copy takes as many bytes as the target's field has, so a type used here must not have
    // name fields larger than those of ZRRRule.
    To to = cleared<To>();
    std::memcpy(to.appName, from.appName, sizeof to.appName);
    std::memcpy(to.msgName, from.msgName, sizeof to.msgName);
    std::memcpy(to.ruleName, from.ruleName, sizeof to.ruleName);
    return to;
}

void tick(Progress progress, int code) {
    if (progress != nullptr) progress(code);
}

// The record code comes first in every row. A null separator writes the code alone.
bool startRecord(std::ostringstream& record, int code, const char* separator) {
    record << code;
    if (record.good() && separator != nullptr) record << separator;
    return record.good();
}

bool putText(std::ostringstream& record, const std::string& value, const char* separator) {
    return ZREncodeQELF(record, value.c_str(), separator) != 0;
}

// A row is first built completely in memory and reaches the file only when all its fields were
// encoded, so a failed field does not leave half a row behind.
bool writeRecord(const std::ostringstream& record, bool fieldsWritten, std::ostream& file, int width) {
    return fieldsWritten && record.good() && ZRWriteQELF(record, file, width) == 1;
}

long postNames(int32_t line, int32_t code, const std::string& app, const std::string& msg, const std::string& item) {
    ZRRPostMessage(kSource, line, code,
                   {QORV::UTIK::UserMessageParameterForString(app), QORV::UTIK::UserMessageParameterForString(msg),
                    QORV::UTIK::UserMessageParameterForString(item)});
    return 0;
}

long postRule(int32_t line, int32_t code, const ZRRRule& key) {
    return postNames(line, code, text(key.appName), text(key.msgName), text(key.ruleName));
}

// The stored rule, its links, the imported rule and its links, one message a line.
void writeRules(std::ostream& out, OneRule* imported, bool importedLinksOnConsole) {
    auto stored = ZRRMText(kStoredRule);
    AddStringParameter(stored, text(imported->rule.ruleName).c_str());
    AddStringParameter(stored, text(imported->rule.ruleName).c_str());
    AddStringParameter(stored, text(imported->rule.appName).c_str());
    AddStringParameter(stored, text(imported->rule.msgName).c_str());
    AddStringParameter(stored, text(imported->storedExpData.expText).c_str());
    AddInt32Parameter(stored, imported->storedRuleData.ruleActive);
    ZRRMWriteText(out, stored);
    out << '\n';
    for (int i = 0; i < imported->storedLinks.Count(); ++i) {
        auto link = ZRRMText(kStoredLink);
        ZRRMWriteText(out, AddStringParameter(link, imported->storedLinks.At(i)->strget()));
        out << '\n';
    }
    auto incoming = ZRRMText(kImportedRule);
    AddStringParameter(incoming, text(imported->expData.expText).c_str());
    AddInt32Parameter(incoming, imported->ruleData.ruleActive);
    ZRRMWriteText(out, incoming);
    out << '\n';
    for (int i = 0; i < imported->links.Count(); ++i) {
        auto link = ZRRMText(kImportedLink);
        AddStringParameter(link, imported->links.At(i)->strget());
        ZRRMWriteText(out, link);
        out << '\n';
        if (importedLinksOnConsole) {
            std::ostream& console = ZRRMConsoleOut();
            console << '\n';
            ZRRMWriteText(console, link);
            console << '\n';
        }
    }
}

// The operator's decision goes to the console in any case, and to the conflict report as long as
// that stream is still good.
void writeNote(std::ostream& conflicts, const QORV::UTIK::UserMessage& message) {
    if (conflicts.good()) {
        message.Write(conflicts);
        conflicts << "\n\n";
    }
    std::ostream& console = ZRRMConsoleOut();
    message.Write(console);
    console << "\n\n";
}

}  // namespace rule_ie

// Writes one rule as rows in this order: 10004 the rule, 10010 its rights, 10011 the condition
// text, 10013 one per linked subscription. Rights, text and links may be absent; the code captured
// after each read tells an absent part from a failed one. The subscriptions themselves are written
// by Export.
int ZRRMRule::ExportRules(const ZRRRule* key, std::iostream& file, const char* separator, const char* lineEnd,
                          void (*progress)(int)) {
    using namespace rule_ie;
    if (!IsValidRecord(key)) return static_cast<int>(fail(__LINE__, zrr::E_INVALID_RULE));
    zrr::OperationCapture capture;
    const int width = m_store->GetProperty("ExportLineWidth");
    {
        ZRRMPerm perm(m_store, kVersion);
        int allowed = 0;
        if (!perm.OkToRead(key, &allowed)) return 0;
        if (allowed == 0) return static_cast<int>(postRule(__LINE__, zrr::E_NO_READ_PERMISSION, *key));
    }
    ZRRRuleData data = cleared<ZRRRuleData>();
    if (!ReadRule(key, &data)) return 0;
    const std::string app = text(key->appName);
    const std::string msg = text(key->msgName);
    const std::string rule = text(key->ruleName);
    auto putNames = [&](std::ostringstream& record) {
        return putText(record, app, separator) && putText(record, msg, separator) && putText(record, rule, separator);
    };
    {
        std::ostringstream record;
        const bool ok = startRecord(record, 10004, separator) && putNames(record) &&
                        ZREncodeQELF(record, data.argCnt, separator) && ZREncodeQELF(record, data.orCnd, separator) &&
                        ZREncodeQELF(record, data.subrId, separator) && ZREncodeQELF(record, data.ruleActive, lineEnd);
        if (!writeRecord(record, ok, file, width)) return static_cast<int>(postRule(__LINE__, kExportRuleFailed, *key));
        tick(progress, 10004);
    }
    {
        ZRRMPerm perm(m_store, m_version);
        // The component refers to its key through a pointer to a modifiable record, so it gets a
        // local copy that lives as long as the walk. The 1 marks the component as a rule.
        ZRRRule componentKey = *key;
        ZRRComponent component{0, 1, &componentKey};
        ZRUserPermissionData row;
        std::memset(static_cast<void*>(&row), 0, sizeof row);
        row.guard = ZR_RECORD_GUARD;
        // The permission part nested in the row has a guard of its own, set separately from the
        // outer one.
        row.permission.guard = ZR_RECORD_GUARD;
        if (perm.GetFirstPermission(&component, &row)) {
            do {
                // "Read" rows do not travel: the importing database gives its own.
                if (std::strcmp(row.permission.attrName, "Read") == 0) {
                    // An empty record is passed to the writer in place of the row and its result
                    // is not examined; the progress call below still counts the row.
                    ZRWriteQELF(std::string_view(), file, width);
                } else {
                    std::ostringstream record;
                    const bool ok = startRecord(record, 10010, separator) && putNames(record) &&
                                    putText(record, text(row.participantName), separator) &&
                                    putText(record, text(row.permission.attrName), separator) &&
                                    putText(record, text(row.permission.attrValue), lineEnd);
                    if (!writeRecord(record, ok, file, width))
                        return static_cast<int>(postRule(__LINE__, kExportPermFailed, *key));
                }
                tick(progress, 10010);
            } while (perm.GetNextPermission(&row));
            if (capture.LastErrorCode() != zrr::E_NO_MORE_PERMISSIONS) return 0;
            // The expected end code must not linger: if the expression read below failed without a
            // code of its own, this one would be found there and taken for a real failure.
            capture.DropLastError(zrr::E_NO_MORE_PERMISSIONS);
        } else {
            // No code at all, or ZRP_DB_NO_RIGHTS, means the rule simply has no rights to list,
            // and the export goes on with the text.
            const int32_t last = capture.LastErrorCode();
            if (last != 0 && last != ZRP_DB_NO_RIGHTS) return 0;
            capture.DropLastError(ZRP_DB_NO_RIGHTS);
        }
    }
    {
        const ZRRExp expKey = namesOf<ZRRExp>(*key);
        auto expression = expRecord();
        if (ReadExpression(&expKey, expression.get())) {
            std::string expText = text(expression->expText);
            // A line break inside the text would split the row. Every character is replaced
            // separately, so a carriage return followed by a line feed becomes two spaces.
            for (char& c : expText)
                if (c == '\r' || c == '\n') c = ' ';
            // A rule with an empty text gets no 10011 row. The effective and expiry times are
            // fields of this row, not of the 10004 one.
            if (!expText.empty()) {
                std::ostringstream record;
                const bool ok = startRecord(record, 10011, separator) && putNames(record) &&
                                putText(record, expText, separator) &&
                                ZREncodeQELF(record, data.ruleEffDtTm, separator) &&
                                ZREncodeQELF(record, data.ruleExpirDtTm, lineEnd);
                if (!writeRecord(record, ok, file, width)) return static_cast<int>(fail(__LINE__, kExportTextFailed));
                tick(progress, 10011);
            }
        } else {
            const int32_t last = capture.LastErrorCode();
            if (last != 0 && last != zrr::E_NO_MORE_ARGS) return 0;
            capture.DropLastError(zrr::E_NO_MORE_ARGS);
        }
    }
    ZRRSubs linkKey = namesOf<ZRRSubs>(*key);
    ZRRSubsReadData linked = cleared<ZRRSubsReadData>();
    if (GetFirstSubscription(&linkKey, &linked)) {
        do {
            const std::string subs = text(linked.subsName);
            std::ostringstream record;
            const bool ok = startRecord(record, 10013, separator) && putNames(record) && putText(record, subs, lineEnd);
            if (!writeRecord(record, ok, file, width))
                return static_cast<int>(postNames(__LINE__, kExportLinkFailed, app, msg, subs));
            tick(progress, 10013);
        } while (GetNextSubscription(&linked));
        if (capture.LastErrorCode() != zrr::E_NO_MORE_SUBS) return 0;
    } else {
        const int32_t last = capture.LastErrorCode();
        if (last != 0 && last != zrr::E_NO_MORE_SUBS) return 0;
    }
    capture.Discard();
    return 1;
}

// Writes the subscriptions that the rule links to, not the rule. The written list is shared
// between calls: a subscription used by several rules is exported with the first of them and
// passed over afterwards. Without a list, each linked one is written. A rule with no links is a
// success.
int ZRRMRule::Export(const ZRRRule* key, std::iostream& file, const char* separator, const char* lineEnd,
                     void (*progress)(int), NSearchArray<StringArg, 1>* written) {
    using namespace rule_ie;
    if (!IsValidRecord(key)) return static_cast<int>(fail(__LINE__, zrr::E_INVALID_RULE));
    zrr::OperationCapture capture;
    ZRRSubs linkKey = namesOf<ZRRSubs>(*key);
    ZRRSubsReadData linked = cleared<ZRRSubsReadData>();
    if (!GetFirstSubscription(&linkKey, &linked)) {
        const int32_t last = capture.LastErrorCode();
        if (last != 0 && last != zrr::E_NO_MORE_SUBS) return 0;
        capture.Discard();
        return 1;
    }
    do {
        auto name = std::make_unique<StringArg>(text(linked.subsName).c_str());
        // In this kind of loop continue still evaluates the condition at the bottom, so the walk
        // moves on to the next subscription.
        if (written != nullptr && written->Find(*name) >= 0) continue;
        // Written as a subscription of the message type.
        ZRRSubs one = cleared<ZRRSubs>();
        std::memcpy(one.appName, key->appName, sizeof one.appName);
        std::memcpy(one.msgName, key->msgName, sizeof one.msgName);
        zrr::CopyBounded(one.subsName, sizeof one.subsName, name->strget());
        ZRRMSub subscription(m_store, kVersion);
        if (!subscription.Export(file, &one, separator, lineEnd, progress)) return 0;
        // Ownership passes to the list only when the insertion succeeded; otherwise the pointer
        // keeps the name and frees it. A subscription is noted only after its export succeeded.
        if (written != nullptr && written->InsertSorted(name.get())) name.release();
    } while (GetNextSubscription(&linked));
    if (capture.LastErrorCode() != zrr::E_NO_MORE_SUBS) return 0;
    capture.Discard();
    return 1;
}

// Fills the stored half of the record for the comparison. The exists flag is only ever raised
// here, so the caller must start it at 0. The result is 1 also when no stored rule could be read;
// 0 means that the links of an existing rule could not be listed.
int ZRRMRule::LoadStoredRule(int* exists, OneRule* imported) {
    using namespace rule_ie;
    zrr::OperationCapture capture;
    imported->storedRule = imported->rule;
    // The stored half is emptied before anything is read, so a rule that is not there, or a text
    // that cannot be read, leaves no values of an earlier rule to compare with.
    imported->storedRuleData = cleared<ZRRRuleData>();
    imported->storedExpData = *expRecord();
    imported->storedLinks.RemoveAll();
    if (!ReadRule(&imported->rule, &imported->storedRuleData)) {
        capture.DropLastError(zrr::E_RULE_MISSING);
        return 1;
    }
    *exists = 1;
    {
        // A text that cannot be read compares as empty.
        zrr::OperationCapture ignored;
        imported->storedExp = imported->exp;
        ReadExpression(&imported->exp, &imported->storedExpData);
        ignored.Discard();
    }
    ZRRSubs linkKey = namesOf<ZRRSubs>(imported->rule);
    ZRRSubsReadData linked = cleared<ZRRSubsReadData>();
    if (!GetFirstSubscription(&linkKey, &linked)) {
        if (capture.LastErrorCode() != zrr::E_NO_MORE_SUBS) return 0;
        capture.Discard();
        return 1;
    }
    do {
        imported->storedLinks.Append(new StringArg(text(linked.subsName).c_str()));
    } while (GetNextSubscription(&linked));
    capture.Discard();
    return 1;
}

// Returns 1 when the two rules differ and adds each difference to m_report. The final answer comes
// from whether that report is empty, so it has to be cleared beforehand, as Import does.
int ZRRMRule::CompareImported(OneRule* imported) {
    using namespace rule_ie;
    const std::string stored = text(imported->storedExpData.expText);
    if (text(imported->expData.expText) != stored) {
        // Only when the texts differ is the imported one trimmed, in place, and compared again.
        // StoreImported later stores this same buffer, so a trimmed text is also what goes into
        // the database.
        Nrtrim(imported->expData.expText,
               static_cast<int>(strnlen(imported->expData.expText, sizeof imported->expData.expText - 1)));
        const std::string trimmed = text(imported->expData.expText);
        if (trimmed != stored) {
            m_report += ZRRMText(kTextDiffers).GetText();
            m_report += trimmed;
            m_report += ", ";
        }
    }
    if (imported->ruleData.ruleActive != imported->storedRuleData.ruleActive)
        m_report += ZRRMText(kActiveDiffers).GetText();
    // Below 3.2 links are neither compared here nor stored by StoreImported. The float is widened
    // before the test: 3.2 held as a float becomes about 3.20000005, so version 3.2 itself passes.
    if (static_cast<double>(m_version) >= 3.2) {
        // Different counts already decide the matter, so no names are listed. With equal counts it
        // is enough to look up the imported names among the stored ones: for imported a, b and
        // stored a, c, the counts are both 2, b is not found and is reported.
        if (imported->links.Count() != imported->storedLinks.Count()) {
            m_report += ZRRMText(kLinkCount).GetText();
            return 1;
        }
        imported->storedLinks.Sort();
        bool first = true;
        for (int i = 0; i < imported->links.Count(); ++i) {
            const StringArg* name = imported->links.At(i);
            if (imported->storedLinks.Find(*name) >= 0) continue;
            m_report += first ? ZRRMText(kLinksLacking).GetText() : std::string(", ");
            first = false;
            m_report += name->strget();
        }
    }
    return m_report.isEmpty() ? 0 : 1;
}

// Returns 1 only when the imported rule is to be stored. A report-only run writes the differences
// and returns 0 without an error; an interactive run leaves the choice to the operator; otherwise
// the conflict is posted as E_RULE_EXISTS and the rule is refused.
int ZRRMRule::ReportConflict(std::ostream& conflicts, OneRule* imported) {
    using namespace rule_ie;
    if (conflicts.good()) {
        conflicts << "\n\n";
        writeRules(conflicts, imported, true);
        conflicts << '\n';
        ZRRMWriteText(conflicts, kReportHead);
        conflicts << m_report.c_str() << "\n\n";
    }
    if (m_reportConflicts != 0) {
        if (conflicts.good()) conflicts << '\n';
        return 0;
    }
    if (m_interactive != 0) return AskConflict(conflicts, imported);
    return static_cast<int>(postRule(__LINE__, zrr::E_RULE_EXISTS, imported->rule));
}

// Returns 1 for overwrite and for an accepted new name, 0 for skip and quit. Only the first
// character of the answer counts, in lower case; an empty line or any other character prints a
// note and asks again.
int ZRRMRule::AskConflict(std::ostream& conflicts, OneRule* imported) {
    using namespace rule_ie;
    std::ostream& console = ZRRMConsoleOut();
    console << "\n\n";
    writeRules(console, imported, false);
    ZRRMWriteText(console, kReportHead);
    console << m_report.c_str() << "\n\n";
    for (;;) {
        ZRRMWriteText(console, kPrompt);
        console.flush();
        std::string line;
        // A closed console skips: the prompt must not come back for ever.
        const char answer = !ZRRMReadLine(&line) ? 's' : (line.empty() ? '\0' : line[0]);
        switch (answer) {
            case 'o':
                writeNote(conflicts, ZRRMText(kOverwritten));
                imported->replace = 1;
                return 1;
            case 's':
                writeNote(conflicts, ZRRMText(kSkipped));
                // Skip and quit both return 0. This flag is what lets Import treat the skip as
                // handled and the quit as a failed item.
                m_skipped = true;
                return 0;
            case 'q': {
                postRule(__LINE__, zrr::E_RULE_EXISTS, imported->rule);
                writeNote(conflicts, ZRRMText(kQuit));
                ZRSesDBBase* session = m_store->GetSession();
                // The rollback comes before ZRRMQuit, and only when a transaction is open, so that
                // changes of the running transaction are given up before the import ends.
                if (session != nullptr && session->inTransaction()) session->rollbackTransaction();
                ZRRMQuit();
                return 0;
            }
            case 'r': {
                ZRRMWriteText(console, kNewNamePrompt);
                console.flush();
                std::string name;
                // No name given leads back to the main question, not to the name prompt. If the
                // console has been closed, the read there fails as well and the answer becomes the
                // skip.
                if (!ZRRMReadLine(&name) || name.empty()) continue;
                if (name.size() >= ZRR_NAME_SIZE || name == text(imported->rule.ruleName)) {
                    console << '\n';
                    ZRRMWriteText(console, kNameRefused);
                    console << "\n\n";
                    continue;
                }
                ZRRRule probe = imported->rule;
                zrr::CopyBounded(probe.ruleName, sizeof probe.ruleName, name);
                probe.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
                ZRRRuleData data = cleared<ZRRRuleData>();
                bool used = false;
                {
                    // The look-up is expected to fail for a usable name, so its messages are
                    // captured and discarded. Only a successful read marks the name as taken.
                    zrr::OperationCapture lookup;
                    used = m_store->ReadRule(&probe, &data) != 0;
                    lookup.Discard();
                }
                if (used) {
                    console << '\n';
                    auto taken = ZRRMText(kNameUsed);
                    ZRRMWriteText(console, AddStringParameter(taken, name.c_str()));
                    console << "\n\n";
                    continue;
                }
                auto renamed = ZRRMText(kRenamed);
                writeNote(conflicts, AddStringParameter(renamed, name.c_str()));
                // Both keys must change together: StoreImported takes the names for the row,
                // rights, arguments and links from the rule key, but stores the text under the
                // expression key.
                zrr::CopyBounded(imported->rule.ruleName, sizeof imported->rule.ruleName, name);
                zrr::CopyBounded(imported->exp.ruleName, sizeof imported->exp.ruleName, name);
                // Tells Import not to set the replace flag, so the stored rule of the old name
                // remains beside the renamed one.
                imported->newName = 1;
                return 1;
            }
            default:
                console << '\n';
                ZRRMWriteText(console, kNotAccepted);
                console << '\n';
                break;
        }
    }
}

// Stores in a fixed order: delete the old rule if it is replaced, add the row, make the permission
// record, apply the file's rights to it, then the arguments or text and finally the links. The
// argument and expression workers are called directly, so this object does not ask for the update
// right at each step.
int ZRRMRule::StoreImported(OneRule* imported) {
    using namespace rule_ie;
    zrr::OperationCapture capture;
    // A reference, not a copy: a name chosen by the operator is already in it, and every step
    // below uses that name.
    const ZRRRule& key = imported->rule;
    // The last captured failure posted again for the rule; nothing when none was captured.
    auto again = [&](int32_t line) {
        const int32_t last = capture.LastErrorCode();
        if (last != 0) postRule(line, last, key);
        return 0;
    };
    // The permission manager keeps its number in the permission object's error, not in the captured
    // failures: without a captured one, that number is the one reported.
    auto permissionFailed = [&](int32_t line, const ZRRMPerm& perm) {
        int32_t last = capture.LastErrorCode();
        if (last == 0 && perm.GetPermError() != nullptr) last = perm.GetPermError()->GetErrorNo();
        // With neither a captured code nor a permission manager number nothing is posted, and the
        // caller sees only the 0.
        if (last != 0)
            ZRRPostMessage(kSource, line, kImportPermFailed,
                           {QORV::UTIK::UserMessageParameterForString(text(key.appName)),
                            QORV::UTIK::UserMessageParameterForString(text(key.msgName)),
                            QORV::UTIK::UserMessageParameterForString(text(key.ruleName)),
                            QORV::UTIK::UserMessageParameterForInt32(last),
                            QORV::UTIK::UserMessageParameterForString(" ")});
        return 0;
    };
    auto expressionFailed = [&](int32_t line, int32_t code) {
        // An operand too long for the argument records is the rule's own fault: that refusal names it.
        if (capture.LastErrorCode() == zrr::E_OPERAND_TOO_LONG) return 0;
        ZRRPostMessage(kSource, line, code,
                       {QORV::UTIK::UserMessageParameterForString(text(imported->exp.appName)),
                        QORV::UTIK::UserMessageParameterForString(text(imported->exp.msgName)),
                        QORV::UTIK::UserMessageParameterForString(text(imported->exp.ruleName)),
                        QORV::UTIK::UserMessageParameterForString(text(imported->expData.expText))});
        return 0;
    };
    // The delete runs without a permission check and leaves an audit record. It must come before
    // AddRule, since the new row takes the same names.
    if (imported->replace != 0 && !DeleteEntire(&key, 1)) return again(__LINE__);
    if (!m_store->AddRule(&key, &imported->ruleData)) return again(__LINE__);
    {
        ZRRMPerm perm(m_store, m_version);
        if (!perm.InitRulePermissions(&key)) return permissionFailed(__LINE__, perm);
    }
    {
        ZRRMPerm perm(m_store, m_version);
        for (int i = 0; i < imported->permCount; ++i)
            if (!perm.ApplyPermission(key, imported->perms.At(i), ZRR_COMPONENT_RULE))
                return permissionFailed(__LINE__, perm);
        // Marks the rows as used, so that storing from this record again does not apply them a
        // second time; argCount is reset below for the same purpose.
        imported->permCount = 0;
    }
    if (imported->argCount > 0) {
        const ZRRArg argKey = namesOf<ZRRArg>(key);
        ZRRMArg argument(m_store, kVersion);
        for (int i = 0; i < imported->argCount; ++i) {
            // The guard is set on a local copy, so the row held in the import record is left as it
            // was read.
            ZRRArgData row = imported->args.At(i);
            row.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
            if (!argument.Import(&argKey, &row)) return expressionFailed(__LINE__, kImportArgFailed);
        }
        // Done once after the last row, where AddArgument would rebuild the text after each one.
        // It needs the complete set of rows.
        if (!RefreshExpressionText(&argKey)) return expressionFailed(__LINE__, kImportArgFailed);
        imported->argCount = 0;
    }
    // An empty text means that the rule has no condition to parse, and that is not an error.
    if (imported->expData.expText[0] != '\0') {
        ZRRMExp expression(m_store, kVersion);
        if (!expression.Add(&imported->exp, &imported->expData)) return expressionFailed(__LINE__, kImportTextFailed);
    }
    if (static_cast<double>(m_version) >= 3.2) {
        for (int i = 0; i < imported->links.Count(); ++i) {
            ZRRSubs link = namesOf<ZRRSubs>(key);
            zrr::CopyBounded(link.subsName, sizeof link.subsName, imported->links.At(i)->strget());
            // An empty data record, as in Duplicate: this step only links the rule to a
            // subscription by name.
            const ZRRSubsData data = cleared<ZRRSubsData>();
            if (!m_store->AddSubsToRule(&link, &data)) return 0;
        }
    }
    ZRClearError();
    return 1;
}

// Decides whether an imported rule is stored, then has StoreImported do it. A stored rule of the
// same name is settled by the skip or overwrite option, or else by comparison and, when
// interactive, by the operator. Returns 1 also when nothing was stored because the rules match,
// the item was skipped or only a report was wanted.
int ZRRMRule::Import(std::ostream& conflicts, OneRule* imported) {
    using namespace rule_ie;
    if (imported == nullptr || !IsValidRecord(&imported->rule)) return static_cast<int>(fail(__LINE__, zrr::E_INVALID_RULE));
    zrr::OperationCapture capture;
    // Object and record can carry results of an earlier run: CompareImported appends to the
    // report, and the skip, replace and new-name marks steer the code below, so all are reset
    // first.
    m_report = "";
    m_skipped = false;
    imported->replace = 0;
    imported->newName = 0;
    const ZRRRule& key = imported->rule;
    if (imported->missingLink != 0) {
        std::ostream& console = ZRRMConsoleOut();
        auto note = ZRRMText(kLinkMissing);
        ZRRMWriteText(console, AddStringParameter(note, text(imported->missingLinkName).c_str()));
        console << '\n';
        ZRRPostMessage(kSource, __LINE__, zrr::E_SUBS_LINK_MISSING,
                       {QORV::UTIK::UserMessageParameterForString(text(imported->missingLinkName)),
                        QORV::UTIK::UserMessageParameterForString(text(key.appName)),
                        QORV::UTIK::UserMessageParameterForString(text(key.msgName)),
                        QORV::UTIK::UserMessageParameterForString(text(key.ruleName))});
        return 0;
    }
    int exists = 0;
    const bool optionDecides = m_overwrite != 0 || m_skipDuplicate != 0;
    // A report-only run tells what an overwrite would replace: the stored rule is read and compared.
    const bool reportOverwrite = m_overwrite != 0 && m_skipDuplicate == 0 && m_reportConflicts != 0;
    // The complete stored rule is read only when it will be compared. When an option already
    // settles the matter, the look-up of the ids below is enough to learn whether the rule exists.
    if (!optionDecides || reportOverwrite) {
        if (!LoadStoredRule(&exists, imported)) {
            std::ostream& console = ZRRMConsoleOut();
            auto note = ZRRMText(kStoredUnreadable);
            AddStringParameter(note, text(key.appName).c_str());
            AddStringParameter(note, text(key.msgName).c_str());
            AddStringParameter(note, text(key.ruleName).c_str());
            ZRRMWriteText(console, note);
            console << '\n';
            return 0;
        }
    } else {
        int32_t appId = 0, msgId = 0, ruleId = 0;
        if (m_store->GetIds(key.appName, &appId, key.msgName, &msgId, key.ruleName, &ruleId, nullptr, nullptr)) {
            exists = 1;
        } else {
            // A missing rule is the normal case for an import and leaves exists at 0; any other
            // captured code is a real failure and ends the item.
            const int32_t last = capture.LastErrorCode();
            if (last != 0 && last != zrr::E_RULE_MISSING) return 0;
            capture.DropLastError(zrr::E_RULE_MISSING);
        }
    }
    bool store = true;
    if (exists != 0) {
        if (!optionDecides) {
            // For these versions an existing rule is refused outright, without a comparison or a
            // question to the operator.
            if (static_cast<double>(m_version) < 4.1) return static_cast<int>(postRule(__LINE__, zrr::E_RULE_EXISTS, key));
            if (CompareImported(imported) == 0) {
                // Both rules say the same, so there is nothing to write and the item counts as a
                // success.
                store = false;
            } else {
                store = ReportConflict(conflicts, imported) == 1;
                // A differing rule that no option lets through is a failed item, as is the quit: the
                // caller keeps it for a later run. The operator's skip (a closed console's too) leaves
                // the stored rule and lets the import go on.
                if (!store && m_reportConflicts == 0 && !m_skipped) return 0;
                if (store && imported->newName == 0) imported->replace = 1;
            }
        } else if (m_skipDuplicate != 0) {
            store = false;
        } else if (reportOverwrite) {
            // The result is not needed: in a report-only run ReportConflict writes the differences
            // and returns 0, and the next line rules out storing anyway.
            if (CompareImported(imported) != 0) ReportConflict(conflicts, imported);
            store = false;
        } else {
            imported->replace = 1;
        }
    }
    // A report-only run writes nothing to the store, not even a rule that does not exist there
    // yet.
    if (m_reportConflicts == 0 && store && !StoreImported(imported)) return 0;
    ZRClearError();
    return 1;
}
