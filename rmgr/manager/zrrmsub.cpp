// Subscriptions, and the entry points of their actions and options.
#include "zrrmsub.h"

#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "pvx26base/zrrefused.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrerror.h"
#include "pvx26tools/zrqelf.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmessages.h"
#include "zrrmact.h"
#include "zrrmopt.h"
#include "zrrmperm.h"
#include "zrrmrule.h"
#include "zrrmtext.h"
#include "zrrmwalk.h"

namespace {

constexpr const char* kSource = "zrrmsub";
// Version handed to the permission and action helpers. AddSubscription, the permission listing of
// Export, and the new-subscription and rule steps of Import pass m_version instead, so check which
// one a call uses before changing either.
constexpr float kVersion = 5.6f;

// Posts the code and yields 0, the failure result of the methods here, so that "return fail(...)"
// reports and leaves in one statement. The caller passes __LINE__ itself; taken in here, it would
// name this helper's line for all callers.
long fail(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
    return 0;
}

// Reads at most N - 1 characters, so a field filled to its last byte without a terminator is not
// overrun. A 5-byte field holding "ABCDE" yields "ABCD"; one holding "AB" and a zero yields "AB".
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

// Works for any record that has appName, msgName and subsName. The temporary strings live until
// the full call ends, so their c_str() pointers stay valid while failNames builds the message.
template <class Key>
long failKey(int32_t line, int32_t code, const Key& key) {
    return failNames(line, code, fieldText(key.appName).c_str(), fieldText(key.msgName).c_str(),
                     fieldText(key.subsName).c_str());
}

// Clears the bytes and then sets the guard, because methods such as ReadSubscription and
// GetFirstAction refuse an output record whose guard is not ZR_RECORD_GUARD. R must have a guard
// member and be plain enough to be cleared bytewise.
template <class R>
R zeroed() {
    R record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    return record;
}

// N is deduced from the destination array, so the bound cannot drift from the field's real size. A
// bare char pointer does not compile here; use CopyBounded with an explicit size for that.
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

// The comparison ends at the first terminator, so leftover bytes behind it do not make two equal
// names differ, as a memcmp over N bytes would.
template <size_t N>
bool sameName(const char (&a)[N], const char (&b)[N]) {
    return std::strncmp(a, b, N) == 0;
}

}  // namespace

// The worker is owned through a raw pointer, which GetFirstOption and GetFirstOptionValue fill
// with release(). Deleting a null pointer is harmless, so no walk need have been started.
ZRRMSub::~ZRRMSub() {
    delete m_optionWorker;
}

// Ends the current option walk. The pointer must be cleared after the delete: GetNextOption and
// GetNextOptionValue take a non-null pointer as a running walk, and the destructor deletes it
// again.
void ZRRMSub::dropOptionWorker() {
    delete m_optionWorker;
    m_optionWorker = nullptr;
}

// ---- subscriptions ----

long ZRRMSub::AddSubscription(const ZRRSubs* key, const ZRRSubsData* data) {
    // The row goes in first, then its permissions. A 0 can therefore also come back after the row
    // was added, when the second step fails.
    if (!m_store->AddSubscription(key, data)) return 0;
    ZRRMPerm perm(m_store, m_version);
    return perm.InitSubscriptionPermissions(key);
}

// With skipCheck 0 the update right is asked first; with another value the question is left out
// and the change is put on the audit record instead. A changed name is then carried over to the
// permission component. The result is 0 on failure.
long ZRRMSub::UpdateSubscription(const ZRRSubs* key, const ZRRSubsUpdate* update, int skipCheck) {
    if (!IsValidRecord(key) || !IsValidRecord(update)) return fail(__LINE__, zrr::E_INVALID_SUBS);
    if (skipCheck == 0) {
        ZRRMPerm perm(m_store, kVersion);
        int allowed = 0;
        // The permission questions answer twice: the return value says whether the question could
        // be answered, allowed holds the answer. A 0 return leaves without a second message, while
        // a refusal posts its own code with the three names.
        if (!perm.OkToUpdateSubscription(key, &allowed)) return 0;
        if (allowed == 0) return failKey(__LINE__, zrr::E_NO_UPDATE_PERMISSION, *key);
    }
    if (!m_store->UpdateSubscription(key, update)) return 0;
    // Placed after the store call, so an update that the store turned down leaves no audit record.
    if (skipCheck != 0)
        ZRRMAuditBypass(m_store, kSource, __LINE__, "update", fieldText(key->appName).c_str(),
                        fieldText(key->msgName).c_str(), fieldText(key->subsName).c_str());
    // With the name unchanged the permission component still fits and the work is done. From "A"
    // to "A" returns 1 here; from "A" to "B" goes on to the component.
    if (sameName(key->subsName, update->newSubsName)) return 1;
    ZRRMPerm perm(m_store, kVersion);
    return perm.UpdateSubscriptionComponent(key, update->newSubsName);
}

// The data record is input as well as output: its guard must be set before the call, as zeroed()
// does, or the read is refused before the database is asked. The read right comes next, then the
// store's row.
long ZRRMSub::ReadSubscription(const ZRRSubs* key, ZRRSubsData* data) {
    if (!IsValidRecord(key) || data == nullptr || static_cast<uint32_t>(data->guard) != ZR_RECORD_GUARD)
        return fail(__LINE__, zrr::E_INVALID_SUBS);
    ZRRMPerm perm(m_store, kVersion);
    int allowed = 0;
    if (!perm.OkToRead(key, &allowed)) return 0;
    if (allowed == 0) return failKey(__LINE__, zrr::E_NO_READ_PERMISSION, *key);
    return m_store->ReadSubscription(key, data);
}

// Three outcomes: the subscription is deleted and the result is that of DeleteComponent, it is
// merely deactivated and the result is 2, or something failed and the result is 0. Callers that
// test for non-zero alone cannot tell deletion from deactivation.
long ZRRMSub::DeleteEntire(const ZRRSubs* key, int force) {
    if (!IsValidRecord(key)) return fail(__LINE__, zrr::E_INVALID_SUBS);
    // A subscription a rule uses is refused before any right is asked, with force or without.
    if (!m_store->CanDeleteSubscription(key)) return 0;
    int grantId = 0;
    int allowed = 0;
    {
        ZRRMPerm perm(m_store, kVersion);
        if (force != 0) {
            // Force leaves out the question of rights but still needs the component id, because
            // the last step of a deletion removes the permission component by that id.
            if (!perm.GetSubscriptionComponentId(key, &grantId)) return 0;
            allowed = 1;
        } else if (!perm.OkToDeleteSubscription(key, &grantId, &allowed)) {
            return 0;
        }
    }
    // The subscription goes first and its permission component last, using the id obtained before
    // the deletion. If the store refuses the deletion, the permissions are still untouched.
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
        // The variable is reused: it is 0 on arrival here and now takes the answer about the
        // update right.
        if (!perm.OkToUpdateSubscription(key, &allowed)) return 0;
    }
    if (allowed == 0) return failKey(__LINE__, zrr::E_NO_UPDATE_PERMISSION, *key);
    ZRRSubsData data = zeroed<ZRRSubsData>();
    // The update record carries owner and comment along with the active flag. They are read and
    // copied so that deactivating does not hand the store empty values for them. This read asks
    // for the read right too.
    if (!ReadSubscription(key, &data)) return 0;
    ZRRSubsUpdate update = zeroed<ZRRSubsUpdate>();
    std::memcpy(update.newSubsName, key->subsName, sizeof update.newSubsName);
    update.subsActive = 0;
    std::memcpy(update.owner, data.owner, sizeof update.owner);
    std::memcpy(update.comment, data.comment, sizeof update.comment);
    // The name is passed unchanged, so no rename follows, and skipCheck 0 makes UpdateSubscription
    // ask for the right again. Its success is turned into 2 to mark the deactivation.
    return UpdateSubscription(key, &update, 0) ? 2 : 0;
}

// Starts a listing: the rules are fetched into m_rules, and m_ruleCursor holds the index that
// GetNextRuleUsingSubs hands out next. The cursor is set to 0 first, so after a failed start the
// next call finds no listing to continue.
long ZRRMSub::GetFirstRuleUsingSubs(const ZRRSubs* key, char* ruleName) {
    m_ruleCursor = 0;
    if (ruleName == nullptr) return fail(__LINE__, zrr::E_INVALID_SUBS);
    // Held until the method returns, so it spans both the permission question and the reading of
    // the list.
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
    {
        ZRRMPerm perm(m_store, kVersion);
        int allowed = 0;
        if (!perm.OkToRead(key, &allowed)) return 0;
        if (allowed == 0) return failKey(__LINE__, zrr::E_NO_READ_PERMISSION, *key);
    }
    if (!m_store->GetRulesUsingSubs(key, &m_rules)) return 0;
    const ZRRNameData* first = m_rules.Get(0);
    if (first == nullptr) return fail(__LINE__, zrr::E_NO_MORE_RULES);
    // The caller's buffer must hold ZRR_NAME_SIZE bytes; that many are cleared before the name is
    // copied in.
    std::memset(ruleName, 0, ZRR_NAME_SIZE);
    zrr::CopyBounded(ruleName, ZRR_NAME_SIZE, fieldText(first->name));
    m_ruleCursor = 1;
    return 1;
}

long ZRRMSub::GetNextRuleUsingSubs(char* ruleName) {
    // Cursor 0 means that no listing was started. With two rules, the first call hands out entry 0
    // and sets the cursor to 1, this one hands out entry 1 and sets it to 2, and a further call
    // finds no entry and posts E_NO_MORE_RULES without moving the cursor.
    const ZRRNameData* next = m_ruleCursor > 0 ? m_rules.Get(m_ruleCursor) : nullptr;
    if (next == nullptr) return fail(__LINE__, zrr::E_NO_MORE_RULES);
    if (ruleName == nullptr) return fail(__LINE__, zrr::E_INVALID_SUBS);
    std::memset(ruleName, 0, ZRR_NAME_SIZE - 1);
    zrr::CopyBounded(ruleName, ZRR_NAME_SIZE, fieldText(next->name));
    ++m_ruleCursor;
    return 1;
}

long ZRRMSub::DuplicateSubscription(const ZRRSubs* key, const char* newName) {
    // A name that does not fit with its terminator is refused, not cut: the longest accepted one
    // has ZRR_NAME_SIZE - 1 characters. strnlen also stops the scan on an unterminated argument.
    if (key == nullptr || newName == nullptr || strnlen(newName, ZRR_NAME_SIZE) >= ZRR_NAME_SIZE)
        return fail(__LINE__, zrr::E_INVALID_SUBS);
    // The copy stays under the same application and message; the rule name is left empty. Whether
    // the source key itself is valid is left to Duplicate.
    ZRRSubs target = zeroed<ZRRSubs>();
    std::memcpy(target.appName, key->appName, sizeof target.appName);
    std::memcpy(target.msgName, key->msgName, sizeof target.msgName);
    put(target.subsName, newName);
    return Duplicate(key, &target);
}

// Copies the subscription row, sets up the target's permissions, then copies action by action,
// each followed by its further options. The first failure returns 0 and leaves in place what was
// written up to then; nothing here takes it back.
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
        // Must come before the actions: AddAction and AddOption ask for the update right on the
        // target, and these permissions are what that question is about.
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
    // The source's actions come from m_actions, which GetFirstAction filled, and AddAction does
    // not touch that list. A "continue" in the body jumps to the loop condition, so it still moves
    // on to the next action.
    do {
        ZRRAction newAction = zeroed<ZRRAction>();
        std::memcpy(newAction.appName, target->appName, sizeof newAction.appName);
        std::memcpy(newAction.msgName, target->msgName, sizeof newAction.msgName);
        std::memcpy(newAction.ruleName, target->ruleName, sizeof newAction.ruleName);
        std::memcpy(newAction.subsName, target->subsName, sizeof newAction.subsName);
        put(newAction.actName, fieldText(action.actName));
        // The listed action carries the name and value of its first option, and both travel with
        // AddAction. For an action with options A, B and C, this call brings A and the inner loop
        // adds B and C.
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
        // Two numbers are in play: the source's number selects the options to read, newNumber, as
        // returned by AddAction, addresses the copy. They can differ, so one must not stand in for
        // the other.
        sourceOption.actSeqNum = action.actSeqNum;
        ZRROptionReadData option = zeroed<ZRROptionReadData>();
        // An action without options is normal; another error ends the copy. The end code is
        // dropped so that a later look at the last error does not find this one.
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
            // AddOption works through a ZRRMAct of its own, so the walk held in m_optionWorker
            // goes on undisturbed while the target is written.
            if (!AddOption(&newOption, &optionData)) return 0;
        }
        // GetNextOption returns 0 both at the end and on failure; the posted code alone separates
        // them.
        if (capture.LastErrorCode() != zrr::E_NO_MORE_OPTIONS) return 0;
        capture.DropLastError(zrr::E_NO_MORE_OPTIONS);
    } while (GetNextAction(&action));
    // The same test for the action list, except that an end without a posted code is accepted here
    // as well.
    const int32_t last = capture.LastErrorCode();
    if (last != zrr::E_NO_MORE_ACTIONS && last != 0) return 0;
    capture.Discard();
    return 1;
}

// Shares m_optionWorker with GetFirstOption, so starting either walk ends the other. The new
// worker is kept when its first read succeeds; otherwise unique_ptr deletes it and the next call
// reports the end.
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
    // Gate in front of the action and option changes below: the right belongs to the subscription,
    // so a key is built from the three names alone. The names come as bare pointers, hence the
    // strnlen bounds. On false the reason has already been posted, and callers just return 0.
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

// Pattern of the eight changing calls down to DeleteOption: a null key is refused because its
// names are read next, then mayUpdate asks for the right, then a short-lived ZRRMAct does the
// work. The listing cursors and m_optionWorker are left alone, so a change may be made during a
// walk.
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

// Options have no right of their own: the update right on the subscription decides here too. The
// option calls differ from the action calls in posting E_INVALID_OPTION for a null key.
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

// Checks the read right once for the whole listing, fetches the actions into m_actions and hands
// out the first. An empty list is reported as E_NO_MORE_ACTIONS with result 0, so callers must
// look at the code to tell it from a failure.
long ZRRMSub::GetFirstAction(const ZRRAction* key, ZRRActionReadData* data) {
    if (!IsValidRecord(key) || data == nullptr || static_cast<uint32_t>(data->guard) != ZR_RECORD_GUARD)
        return fail(__LINE__, zrr::E_INVALID_ACTION);
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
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
    // The assignment copies the whole record, guard included. The caller's guard is saved and put
    // back so that the record stays acceptable for a later GetFirstAction.
    const int32_t guard = data->guard;
    *data = *first;
    data->guard = guard;
    m_actionCursor = 1;
    return 1;
}

// Serves from the list fetched by GetFirstAction, without asking the store or the permissions
// again. A call before a successful start finds cursor 0 and reports the end of the list.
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

// The old walk is ended before anything is checked, so after a refused call GetNextOption reports
// the end and does not go on with the former action's options.
long ZRRMSub::GetFirstOption(const ZRROption* key, ZRROptionReadData* data) {
    dropOptionWorker();
    if (!IsValidRecord(key)) return fail(__LINE__, zrr::E_INVALID_ACTION);
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
    {
        const ZRRSubs subs = subscriptionOf(*key);
        ZRRMPerm perm(m_store, kVersion);
        int allowed = 0;
        if (!perm.OkToRead(&subs, &allowed)) return 0;
        if (allowed == 0) return failKey(__LINE__, zrr::E_NO_READ_PERMISSION, subs);
    }
    // Unlike actions, options are not listed in this class: the worker keeps the position. It is
    // therefore stored in m_optionWorker for GetNextOption, but not before its first read has
    // succeeded.
    auto worker = std::make_unique<ZRRMAct>(m_store, kVersion);
    if (!worker->GetFirstOption(key, data)) return 0;
    m_optionWorker = worker.release();
    return 1;
}

long ZRRMSub::GetNextOption(ZRROptionReadData* data) {
    if (m_optionWorker == nullptr) return fail(__LINE__, zrr::E_NO_MORE_OPTIONS);
    return m_optionWorker->GetNextOption(data);
}

// ---- export and import ----

namespace {

using Progress = void (*)(int);

// One code for each kind of record Export writes, so the message tells which kind could not be
// written.
constexpr int32_t kExportSubsFailed = -2638;
constexpr int32_t kExportActionFailed = -2639;
constexpr int32_t kExportOptionFailed = -2640;
constexpr int32_t kExportPermFailed = -2661;

// Message indexes of the conflict report and the dialogue.
enum : uint16_t {
    kPrompt = 337,
    kNotAccepted = 345,
    kConflictHeader = 348,
    kSkipped = 349,
    kDialogueHead = 350,
    kStoredHead = 351,
    kImportedHead = 352,
    kReasonHead = 353,
    kOverwritten = 354,
    kNotImported = 355,
    kReasonComment = 357,
    kReasonActions = 358,
    kFirstRule = 359,
    kFurtherRule = 360,
    kSubsLine = 361,
    kActionLine = 362,
    kOptionLine = 363,
    kNewNamePrompt = 364,
    kRenamed = 365,
    kNameRefused = 367,
    kQuit = 408,
};

void tick(Progress progress, int code) {
    if (progress != nullptr) progress(code);
}

// The record code and the separator that follows it.
bool startRecord(std::ostringstream& record, int code, const char* separator) {
    // A null separator is allowed: the record then holds the bare code.
    record << code;
    if (record.good() && separator != nullptr) record << separator;
    return record.good();
}

bool putText(std::ostringstream& record, const char* text, const char* separator) {
    return ZREncodeQELF(record, text, separator) != 0;
}

// Hands a record whose fields were all written to the file.
bool writeRecord(const std::ostringstream& record, bool fieldsWritten, std::ostream& file, int width) {
    // The tests run left to right, so a record with a failed field does not reach the file.
    // ZRWriteQELF reports success with exactly 1.
    return fieldsWritten && record.good() && ZRWriteQELF(record, file, width) == 1;
}

// Takes the rule name too, unlike subscriptionOf. The sizes are those of the target's fields, so
// the source's fields must be at least as large.
template <class To, class From>
void copyNames4(To& to, const From& from) {
    std::memcpy(to.appName, from.appName, sizeof to.appName);
    std::memcpy(to.msgName, from.msgName, sizeof to.msgName);
    std::memcpy(to.ruleName, from.ruleName, sizeof to.ruleName);
    std::memcpy(to.subsName, from.subsName, sizeof to.subsName);
}

std::string textOf(uint16_t index) {
    return ZRRMText(index).GetText();
}

// A text and two line ends on the conflict stream when it is good, and on the console.
void writeNote(std::ostream& conflicts, const QORV::UTIK::UserMessage& message) {
    // The console gets the note even when the conflict stream is unusable.
    if (conflicts.good()) {
        message.Write(conflicts);
        conflicts << "\n\n";
    }
    std::ostream& console = ZRRMConsoleOut();
    message.Write(console);
    console << "\n\n";
}

}  // namespace

// Writes the subscription record, then for each action its record followed by those of its
// options, and the permission records last. The read right is checked by the reading methods it
// calls. Errors are captured so that the normal ends of the listings can be told from failures; on
// failure the records already written stay in the file.
long ZRRMSub::Export(std::iostream& file, const ZRRSubs* key, const char* separator, const char* lineEnd,
                     Progress progress) {
    if (!IsValidRecord(key)) return fail(__LINE__, zrr::E_INVALID_SUBS);
    zrr::OperationCapture capture;
    const int width = m_store->GetProperty("ExportLineWidth");
    ZRRSubsData data = zeroed<ZRRSubsData>();
    if (!ReadSubscription(key, &data)) return 0;
    const std::string app = fieldText(key->appName);
    const std::string msg = fieldText(key->msgName);
    const std::string rule = fieldText(key->ruleName);
    const std::string subs = fieldText(key->subsName);
    // The four names lead the subscription, action and option records in this order. The && chain
    // stops at the first field that fails.
    auto putNames = [&](std::ostringstream& record) {
        return putText(record, app.c_str(), separator) && putText(record, msg.c_str(), separator) &&
               putText(record, rule.c_str(), separator) && putText(record, subs.c_str(), separator);
    };
    {
        std::ostringstream record;
        // Fields are divided by the separator, and the last one takes lineEnd instead. A field
        // appended later must take over lineEnd, and the present last one must change to the
        // separator.
        const bool ok = startRecord(record, 10007, separator) && putNames(record) &&
                        putText(record, fieldText(data.comment).c_str(), separator) &&
                        ZREncodeQELF(record, data.effDtTm, separator) &&
                        ZREncodeQELF(record, data.expirDtTm, separator) &&
                        ZREncodeQELF(record, data.subsActive, lineEnd);
        if (!writeRecord(record, ok, file, width)) return failKey(__LINE__, kExportSubsFailed, *key);
        tick(progress, 10007);
    }

    ZRRAction actionKey = zeroed<ZRRAction>();
    copyNames4(actionKey, *key);
    ZRRActionReadData action = zeroed<ZRRActionReadData>();
    bool more = GetFirstAction(&actionKey, &action) != 0;
    if (!more) {
        const int32_t last = capture.LastErrorCode();
        // No actions is a valid subscription, so the export goes on to the permissions. Any other
        // posted error stops it.
        if (last != 0 && last != zrr::E_NO_MORE_ACTIONS) return 0;
        capture.DropLastError(zrr::E_NO_MORE_ACTIONS);
    }
    while (more) {
        const std::string actName = fieldText(action.actName);
        {
            std::ostringstream record;
            const bool ok = startRecord(record, 10008, separator) && putNames(record) &&
                            putText(record, actName.c_str(), separator) &&
                            ZREncodeQELF(record, action.actSeqNum, lineEnd);
            if (!writeRecord(record, ok, file, width)) {
                ZRRPostMessage(kSource, __LINE__, kExportActionFailed,
                               {QORV::UTIK::UserMessageParameterForString(app),
                                QORV::UTIK::UserMessageParameterForString(msg),
                                QORV::UTIK::UserMessageParameterForString(subs),
                                QORV::UTIK::UserMessageParameterForInt32(action.actSeqNum)});
                return 0;
            }
            tick(progress, 10008);
        }
        ZRROption optionKey = zeroed<ZRROption>();
        copyNames4(optionKey, *key);
        optionKey.actSeqNum = action.actSeqNum;
        ZRROptionReadData option = zeroed<ZRROptionReadData>();
        if (GetFirstOption(&optionKey, &option)) {
            // The first option is already in the record, so the loop writes before it fetches.
            // GetNextOption refills the same record, and nothing here disturbs the action walk.
            do {
                std::ostringstream record;
                const bool ok = startRecord(record, 10009, separator) && putNames(record) &&
                                putText(record, fieldText(option.actName).c_str(), separator) &&
                                ZREncodeQELF(record, option.actSeqNum, separator) &&
                                putText(record, fieldText(option.optName).c_str(), separator) &&
                                ZREncodeQELF(record, option.optSeqNum, separator) &&
                                putText(record, fieldText(option.optVal).c_str(), lineEnd);
                if (!writeRecord(record, ok, file, width)) {
                    ZRRPostMessage(kSource, __LINE__, kExportOptionFailed,
                                   {QORV::UTIK::UserMessageParameterForString(app),
                                    QORV::UTIK::UserMessageParameterForString(msg),
                                    QORV::UTIK::UserMessageParameterForString(subs),
                                    QORV::UTIK::UserMessageParameterForInt32(option.actSeqNum),
                                    QORV::UTIK::UserMessageParameterForInt32(option.optSeqNum)});
                    return 0;
                }
                tick(progress, 10009);
            } while (GetNextOption(&option));
            // After at least one option the walk must end with its end code. In the branch without
            // options, a missing code is accepted too.
            if (capture.LastErrorCode() != zrr::E_NO_MORE_OPTIONS) return 0;
        } else {
            const int32_t last = capture.LastErrorCode();
            if (last != 0 && last != zrr::E_NO_MORE_OPTIONS) return 0;
        }
        // Left in the capture, this code could surface again once the end of the actions is
        // dropped, and the permission check further down would take it for a failure and return 0.
        capture.DropLastError(zrr::E_NO_MORE_OPTIONS);
        more = GetNextAction(&action) != 0;
        if (!more) {
            if (capture.LastErrorCode() != zrr::E_NO_MORE_ACTIONS) return 0;
            capture.DropLastError(zrr::E_NO_MORE_ACTIONS);
        }
    }

    ZRRMPerm perm(m_store, m_version);
    // The component refers to this copy by pointer, so the copy must outlive the permission
    // listing.
    ZRRSubs componentKey = *key;
    ZRRComponent component{0, 2, &componentKey};
    ZRUserPermissionData row;
    std::memset(static_cast<void*>(&row), 0, sizeof row);
    // The row has two guards, its own and that of the nested permission, and both are set after
    // the clearing.
    row.guard = ZR_RECORD_GUARD;
    row.permission.guard = ZR_RECORD_GUARD;
    if (perm.GetFirstPermission(&component, &row)) {
        do {
            // "Read" rows do not travel: the importing database gives its own.
            if (std::strcmp(row.permission.attrName, "Read") == 0) {
                ZRWriteQELF(std::string_view(), file, width);
            } else {
                std::ostringstream record;
                // The rule column is written empty, so the subscription name stays in the same
                // column as in the other records.
                const bool ok = startRecord(record, 10012, separator) &&
                                putText(record, app.c_str(), separator) &&
                                putText(record, msg.c_str(), separator) && putText(record, "", separator) &&
                                putText(record, subs.c_str(), separator) &&
                                putText(record, fieldText(row.participantName).c_str(), separator) &&
                                putText(record, fieldText(row.permission.attrName).c_str(), separator) &&
                                putText(record, fieldText(row.permission.attrValue).c_str(), lineEnd);
                if (!writeRecord(record, ok, file, width)) return failKey(__LINE__, kExportPermFailed, *key);
            }
            tick(progress, 10012);
        } while (perm.GetNextPermission(&row));
        if (capture.LastErrorCode() != zrr::E_NO_MORE_PERMISSIONS) return 0;
    } else {
        const int32_t last = capture.LastErrorCode();
        if (last != 0 && last != ZRP_DB_NO_RIGHTS) return 0;
    }
    capture.Discard();
    return 1;
}

// Compares one stored action with one imported action: 0 when they are equal, 1 when they differ,
// -1 when the stored options could not be read. Expected end codes are discarded; on -1 the posted
// error is kept for the caller.
long ZRRMSub::CompareImportedAction(const ZRRAction* key, const ZRRActionReadData* stored, ZRRMActionSet* imported) {
    zrr::OperationCapture capture;
    if (fieldText(stored->actName) != fieldText(imported->action.actName)) return 1;
    ZRROption optionKey = zeroed<ZRROption>();
    copyNames4(optionKey, *key);
    put(optionKey.actName, fieldText(stored->actName));
    optionKey.actSeqNum = stored->actSeqNum;
    ZRROptionReadData option = zeroed<ZRROptionReadData>();
    if (!GetFirstOption(&optionKey, &option)) {
        if (capture.LastErrorCode() != zrr::E_NO_MORE_OPTIONS) return -1;
        capture.Discard();
        // No stored options: equal if the import has none either.
        return imported->optionCount > 0 ? 1 : 0;
    }
    const int count = imported->optionCount;
    for (int j = 0;; ++j) {
        // Record 0 is read even when the action has none: a zeroed record, which differs.
        const ZRRMOptionSet& record = imported->options.At(j);
        // Options are compared in order, by name, value and sequence number, so the same options
        // in another order count as different.
        if (fieldText(option.optName) != fieldText(record.option.optName) ||
            fieldText(option.optVal) != fieldText(record.data.optVal) || option.optSeqNum != record.data.optSeqNum) {
            capture.Discard();
            return 1;
        }
        // More imported options remain, so a stored one must follow. With one stored and two
        // imported, the first pair matches, GetNextOption fails and the result is 1.
        if (j + 1 < count) {
            if (!GetNextOption(&option)) {
                capture.Discard();
                return 1;
            }
            continue;
        }
        // The imported options are used up, so a further stored one is a difference: three stored
        // against two imported yields 1 here.
        if (GetNextOption(&option)) {
            capture.Discard();
            return 1;
        }
        const int32_t last = capture.LastErrorCode();
        if (last == 0) return -1;
        capture.Discard();
        return last == zrr::E_NO_MORE_OPTIONS ? 0 : 1;
    }
}

// Returns 0 for equal, 1 for different and -1 for a failed comparison; Import links, reports a
// conflict or stops accordingly. Owner and active flag are not compared. This restarts the action
// and option walks, so a caller's own walk on this object is lost.
long ZRRMSub::CompareImported(const ZRRSubs* probe, const ZRRSubsData* stored, ZRRMSubscriptionSet* imported) {
    zrr::OperationCapture capture;
    const std::string storedComment = fieldText(stored->comment);
    const std::string importedComment = fieldText(imported->data.comment);
    // An empty stored comment and an imported single blank count as equal. Stored "" against " "
    // goes on; stored "a" against " " is a difference.
    if (storedComment != importedComment && !(storedComment.empty() && importedComment == " ")) {
        m_reason = textOf(kReasonComment);
        return 1;
    }
    ZRRAction key = zeroed<ZRRAction>();
    copyNames4(key, *probe);
    ZRRActionReadData action = zeroed<ZRRActionReadData>();
    const int count = imported->actions.Count();
    if (!GetFirstAction(&key, &action)) {
        if (capture.LastErrorCode() == zrr::E_NO_MORE_ACTIONS) {
            capture.Discard();
            if (count == 0) return 0;
            m_reason = textOf(kReasonActions);
            return 1;
        }
        // No stored action to compare with: the comparison failed (the listing posted why).
        m_reason = textOf(kReasonActions);
        return -1;
    }
    if (count == 0) {
        capture.Discard();
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        ZRRMActionSet* importedAction = imported->actions.At(i);
        // A missing imported entry counts as a difference, not as a failure.
        const long result = importedAction == nullptr ? 1 : CompareImportedAction(&key, &action, importedAction);
        if (result != 0) {
            m_reason = "Actions";
            // The messages are discarded for a plain difference and kept for -1, where they say
            // why the reading failed.
            if (result == 1) capture.Discard();
            return result;
        }
        const bool next = GetNextAction(&action) != 0;
        // Goes on while both sides have another action. With two on each side, the pass for i = 1
        // finds none left and yields 0; with three stored and two imported, next is still true
        // there and yields 1.
        if (i + 1 < count && next) continue;
        capture.Discard();
        // Fewer stored actions than imported ones, or more.
        return (i + 1 < count || next) ? 1 : 0;
    }
    return 0;
}

void ZRRMSub::ShowStoredSubscription(const ZRRSubs* probe, const ZRRSubsData* stored) {
    std::ostream& out = ZRRMConsoleOut();
    auto head = ZRRMText(kSubsLine);
    // The innermost call runs first, so the parameters are added as name, owner, comment.
    // Rearranging the nesting would change which text lands in which place.
    AddStringParameter(AddStringParameter(AddStringParameter(head, fieldText(probe->subsName).c_str()),
                                          fieldText(stored->owner).c_str()),
                       fieldText(stored->comment).c_str());
    ZRRMWriteText(out, head);
    out << '\n';
    {
        // Failed reads only cut the display short.
        zrr::OperationCapture capture;
        ZRRAction key = zeroed<ZRRAction>();
        copyNames4(key, *probe);
        ZRRActionReadData action = zeroed<ZRRActionReadData>();
        // The first pass starts the listing and later ones continue it, with i choosing the call.
        // The number shown is the position in the listing, not actSeqNum.
        for (int i = 1; i == 1 ? GetFirstAction(&key, &action) : GetNextAction(&action); ++i) {
            auto line = ZRRMText(kActionLine);
            AddStringParameter(AddInt32Parameter(line, i), fieldText(action.actName).c_str());
            ZRRMWriteText(out, line);
            out << '\n';
            ZRROption optionKey = zeroed<ZRROption>();
            copyNames4(optionKey, *probe);
            put(optionKey.actName, fieldText(action.actName));
            optionKey.actSeqNum = action.actSeqNum;
            ZRROptionReadData option = zeroed<ZRROptionReadData>();
            // The same scheme for the options. They are walked in m_optionWorker, so the
            // surrounding action walk keeps its place.
            for (int j = 1; j == 1 ? GetFirstOption(&optionKey, &option) : GetNextOption(&option); ++j) {
                auto optionLine = ZRRMText(kOptionLine);
                AddStringParameter(AddStringParameter(AddInt32Parameter(optionLine, j), fieldText(option.optName).c_str()),
                                   fieldText(option.optVal).c_str());
                ZRRMWriteText(out, optionLine);
                out << '\n';
            }
        }
        capture.Discard();
    }
    out << "\n\n";
}

// Shows nothing when no rule uses the subscription or the list cannot be read. The end of the list
// posts an error in normal running too, hence the capture and its Discard.
void ZRRMSub::ShowRulesUsingSubs(const ZRRSubs* probe) {
    std::ostream& out = ZRRMConsoleOut();
    zrr::OperationCapture capture;
    char name[ZRR_NAME_SIZE] = {};
    if (GetFirstRuleUsingSubs(probe, name)) {
        auto first = ZRRMText(kFirstRule);
        ZRRMWriteText(out, AddStringParameter(first, name));
        out << '\n';
        while (GetNextRuleUsingSubs(name)) {
            auto further = ZRRMText(kFurtherRule);
            ZRRMWriteText(out, AddStringParameter(further, name));
            out << '\n';
        }
        out << "\n\n";
    }
    capture.Discard();
}

// The counterpart of ShowStoredSubscription for data held in memory: the same message texts, so
// that the operator can compare the two displays, but no database reads and no errors to capture.
void ZRRMSub::ShowImportedSubscription(ZRRMSubscriptionSet* imported) {
    std::ostream& out = ZRRMConsoleOut();
    auto head = ZRRMText(kSubsLine);
    AddStringParameter(AddStringParameter(AddStringParameter(head, fieldText(imported->subs.subsName).c_str()),
                                          fieldText(imported->data.owner).c_str()),
                       fieldText(imported->data.comment).c_str());
    ZRRMWriteText(out, head);
    out << '\n';
    for (int i = 0; i < imported->actions.Count(); ++i) {
        ZRRMActionSet* action = imported->actions.At(i);
        auto line = ZRRMText(kActionLine);
        AddStringParameter(AddInt32Parameter(line, i + 1), fieldText(action->action.actName).c_str());
        ZRRMWriteText(out, line);
        out << '\n';
        for (int j = 0; j < action->optionCount; ++j) {
            const ZRRMOptionSet& record = action->options.At(j);
            auto optionLine = ZRRMText(kOptionLine);
            AddStringParameter(AddStringParameter(AddInt32Parameter(optionLine, j + 1),
                                                  fieldText(record.option.optName).c_str()),
                               fieldText(record.data.optVal).c_str());
            ZRRMWriteText(out, optionLine);
            out << '\n';
        }
    }
    out << "\n\n";
}

// Asks until an answer settles the conflict. Result 1 means import: with *overwrite 1 over the
// stored subscription, with *overwrite 0 under a new name. Result 0 means do not import. The
// new-name answer does not set *overwrite; it relies on the 0 that ReportConflict stored
// beforehand.
long ZRRMSub::AskConflict(int* overwrite, std::ostream& conflicts, ZRRMSubscriptionSet* imported) {
    std::ostream& console = ZRRMConsoleOut();
    for (;;) {
        ZRRMWriteText(console, kPrompt);
        console.flush();
        std::string line;
        // A closed console skips: the prompt must not come back for ever.
        const char answer = !ZRRMReadLine(&line) ? 's' : (line.empty() ? '\0' : line[0]);
        // The first character decides, in lower case: "skip" works like "s", while "S" or an empty
        // line falls to the default and the question is asked again.
        switch (answer) {
            case 'o':
                writeNote(conflicts, ZRRMText(kOverwritten));
                *overwrite = 1;
                return 1;
            case 's':
                writeNote(conflicts, ZRRMText(kSkipped));
                *overwrite = 0;
                return 0;
            case 'q': {
                // Import recognises the operator's quit by this posted code and then returns 0,
                // where a skipped item returns 2.
                failKey(__LINE__, zrr::E_SUBS_IN_RULE_SET, imported->subs);
                writeNote(conflicts, ZRRMText(kQuit));
                *overwrite = 0;
                ZRSesDBBase* session = m_store->GetSession();
                // The rollback is limited to a session with an open transaction, and it happens
                // before ZRRMQuit is called.
                if (session != nullptr && session->inTransaction()) session->rollbackTransaction();
                ZRRMQuit();
                return 0;
            }
            case 'r': {
                ZRRMWriteText(console, kNewNamePrompt);
                console.flush();
                std::string name;
                // Here "continue" belongs to the outer loop: without a name the operator is back
                // at the first question.
                if (!ZRRMReadLine(&name) || name.empty()) continue;
                // A name must fit with its terminator and differ from the present one; then a
                // trial read decides.
                bool free = name.size() < ZRR_NAME_SIZE && name != fieldText(imported->subs.subsName);
                if (free) {
                    zrr::OperationCapture capture;
                    ZRRSubs key = zeroed<ZRRSubs>();
                    std::memcpy(key.appName, imported->subs.appName, sizeof key.appName);
                    std::memcpy(key.msgName, imported->subs.msgName, sizeof key.msgName);
                    put(key.subsName, name);
                    ZRRSubsData data = zeroed<ZRRSubsData>();
                    // A read that fails makes the name count as free. Its message is the expected
                    // one in that case, so it is discarded.
                    free = ReadSubscription(&key, &data) == 0;
                    capture.Discard();
                }
                if (!free) {
                    console << '\n';
                    ZRRMWriteText(console, kNameRefused);
                    console << "\n\n";
                    continue;
                }
                // The name is repeated in the keys of the actions and options, and the later steps
                // of Import use those keys as they stand. All levels must change together, or
                // actions would be added under the old name.
                put(imported->subs.subsName, name);
                for (int i = 0; i < imported->actions.Count(); ++i) {
                    ZRRMActionSet* action = imported->actions.At(i);
                    put(action->action.subsName, name);
                    for (int j = 0; j < action->optionCount; ++j) put(action->options.At(j).option.subsName, name);
                }
                auto renamed = ZRRMText(kRenamed);
                writeNote(conflicts, AddStringParameter(renamed, name.c_str()));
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

// Logs the conflict and then decides by mode, the first that applies: report, skip, ask the
// operator, overwrite, refuse. With both m_skipDuplicate and m_overwrite set, the item is skipped.
// Result 1 means go on, with *overwrite telling how; 0 means leave the item.
long ZRRMSub::ReportConflict(int* overwrite, const ZRRSubs* probe, const ZRRSubsData* stored,
                             ZRRMSubscriptionSet* imported, std::ostream& conflicts) {
    *overwrite = 0;
    if (conflicts.good()) {
        conflicts << '\n';
        auto header = ZRRMText(kConflictHeader);
        // The parameters carry no names, so the order of these calls must match the message text:
        // subscription, application and message, then the imported owner and comment, then the
        // stored ones.
        AddStringParameter(header, fieldText(probe->subsName).c_str());
        AddStringParameter(header, fieldText(probe->appName).c_str());
        AddStringParameter(header, fieldText(probe->msgName).c_str());
        AddStringParameter(header, fieldText(imported->data.owner).c_str());
        AddStringParameter(header, fieldText(imported->data.comment).c_str());
        AddStringParameter(header, fieldText(stored->owner).c_str());
        AddStringParameter(header, fieldText(stored->comment).c_str());
        header.Write(conflicts);
        conflicts << m_reason.c_str() << "'\n";
    }
    if (m_reportConflicts != 0) {
        if (conflicts.good()) conflicts << '\n';
        return 0;
    }
    if (m_skipDuplicate != 0) {
        if (conflicts.good()) {
            ZRRMWriteText(conflicts, kSkipped);
            conflicts << "\n\n";
        }
        return 0;
    }
    if (m_interactive != 0) {
        std::ostream& console = ZRRMConsoleOut();
        console << "\n\n";
        auto head = ZRRMText(kDialogueHead);
        ZRRMWriteText(console, AddStringParameter(head, fieldText(probe->subsName).c_str()));
        console << "\n\n";
        ZRRMWriteText(console, kStoredHead);
        console << '\n';
        ShowStoredSubscription(probe, stored);
        ShowRulesUsingSubs(probe);
        ZRRMWriteText(console, kImportedHead);
        console << '\n';
        ShowImportedSubscription(imported);
        console << '\n';
        ZRRMWriteText(console, kReasonHead);
        console << m_reason.c_str() << "'\n";
        return AskConflict(overwrite, conflicts, imported);
    }
    if (m_overwrite != 0) {
        // Written whatever the stream's state (lost on one that is not good).
        ZRRMText(kOverwritten).Write(conflicts);
        conflicts << "\n\n";
        *overwrite = 1;
        return 1;
    }
    if (conflicts.good()) {
        ZRRMWriteText(conflicts, kNotImported);
        conflicts << "\n\n";
    }
    // Yields 0 like a skip, but with E_SUBS_EXISTS posted, which is how Import tells a refused
    // item from a skipped one.
    return failKey(__LINE__, zrr::E_SUBS_EXISTS, *probe);
}

// Looks for a subscription of the same name, settles whether to add, overwrite or just link,
// writes accordingly and finally attaches the subscription to its rule if one is named. Returns 1
// when done, 2 when skipped and 0 on failure. In report mode it compares and reports but writes
// nothing to the store.
long ZRRMSub::Import(ZRRMSubscriptionSet* imported, Progress progress, std::ostream& conflicts) {
    if (imported == nullptr || !IsValidRecord(&imported->subs) || !IsValidRecord(&imported->data))
        return fail(__LINE__, zrr::E_INVALID_SUBS);
    zrr::OperationCapture capture;
    // The probe leaves the rule name out, since the question is whether the subscription itself
    // exists.
    ZRRSubs probe = zeroed<ZRRSubs>();
    std::memcpy(probe.appName, imported->subs.appName, sizeof probe.appName);
    std::memcpy(probe.msgName, imported->subs.msgName, sizeof probe.msgName);
    std::memcpy(probe.subsName, imported->subs.subsName, sizeof probe.subsName);
    ZRRSubsData stored = zeroed<ZRRSubsData>();
    enum class Step { New, Overwrite, Link } step = Step::New;
    // Starts as "different", so that the closing progress call, meant for an equal subscription
    // without a rule, is not made for a new one.
    long comparison = 1;
    const zr::db::RefusedStatements refused(m_store != nullptr ? m_store->GetSession() : nullptr);
    if (!ReadSubscription(&probe, &stored)) {
        // A read the database refused proves no subscription missing: the import stops with its error.
        if (refused.any()) return 0;
        // Any other reason makes the subscription count as new; "does not exist" is expected.
        while (capture.LastErrorCode() == zrr::E_SUBS_MISSING) capture.DropLastError(zrr::E_SUBS_MISSING);
        if (m_reportConflicts != 0) {
            ZRClearError();
            return 1;
        }
    } else {
        // Cleared so that a reason from an earlier item does not show up in this one's report.
        m_reason = "";
        comparison = CompareImported(&probe, &stored, imported);
        if (m_reportConflicts != 0) {
            int mark = 0;
            // In report mode a failed comparison (-1) is reported as well, and the method's result
            // is ignored, because nothing is to be imported.
            if (comparison != 0) ReportConflict(&mark, &probe, &stored, imported, conflicts);
            ZRClearError();
            return 1;
        }
        if (comparison == -1) return 0;
        if (comparison == 0) {
            step = Step::Link;
        } else {
            int mark = 0;
            if (ReportConflict(&mark, &probe, &stored, imported, conflicts) == 1) {
                // Going on without the mark means that the operator gave a new name:
                // imported->subs now holds it, and the subscription is added as new.
                step = mark == 1 ? Step::Overwrite : Step::New;
            } else {
                // Refused (-2613) or ended by the operator (-2662): a failed item; else skipped.
                const int32_t last = capture.LastErrorCode();
                if (last == zrr::E_SUBS_EXISTS || last == zrr::E_SUBS_IN_RULE_SET) return 0;
                ZRClearError();
                return 2;
            }
        }
    }

    if (step == Step::New) {
        if (!m_store->AddSubscription(&imported->subs, &imported->data)) return 0;
        ZRRMPerm perm(m_store, m_version);
        if (!perm.InitSubscriptionPermissions(&imported->subs)) return 0;
        tick(progress, 10007);
    } else if (step == Step::Overwrite) {
        ZRRSubsUpdate update = zeroed<ZRRSubsUpdate>();
        // The new name equals the key's name, so UpdateSubscription stops before its rename step.
        std::memcpy(update.newSubsName, imported->subs.subsName, sizeof update.newSubsName);
        update.subsActive = imported->data.subsActive;
        std::memcpy(update.owner, imported->data.owner, sizeof update.owner);
        std::memcpy(update.comment, imported->data.comment, sizeof update.comment);
        // The 1 leaves out the question of the update right and has the overwrite put on the audit
        // record.
        if (!UpdateSubscription(&imported->subs, &update, 1)) return 0;
        tick(progress, 10007);
        // The stored actions go before the imported ones are added, so that the two sets do not
        // mix. New subscriptions have none, and linked ones keep theirs.
        if (!m_store->DeleteSubsActions(&imported->subs)) return 0;
    }

    if (step != Step::Link) {
        // These workers are called directly and not through AddAction and AddOption of this class,
        // so mayUpdate is not asked for each action and option.
        ZRRMAct actions(m_store, kVersion);
        ZRRMOpt options(m_store, kVersion);
        for (int i = 0; i < imported->actions.Count(); ++i) {
            ZRRMActionSet* action = imported->actions.At(i);
            ZRRActionData actionData = zeroed<ZRRActionData>();
            int number = 0;
            if (!actions.AddAction(&action->action, &actionData, &number)) return 0;
            tick(progress, 10008);
            // The option keys take the number the store gave the action; the first record replaces
            // the action's option 1, whatever number it carries. An action without records keeps
            // its option "default".
            for (int j = 0; j < action->optionCount; ++j) {
                const ZRRMOptionSet& record = action->options.At(j);
                ZRROption key = record.option;
                // The imported number may not match the one the store assigned. If the file says 5
                // and the store answers 2, the options go to action 2.
                key.actSeqNum = number;
                key.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
                // With three records, record 0 updates option 1 and records 1 and 2 are added
                // behind it. Adding record 0 as well would leave the action's initial option in
                // place as an extra one.
                if (j == 0) {
                    ZRROptionUpdate update = zeroed<ZRROptionUpdate>();
                    put(update.newOptName, fieldText(record.option.optName));
                    put(update.newOptVal, fieldText(record.data.optVal));
                    if (!options.UpdateOption(&key, &update, 1)) return 0;
                } else {
                    ZRROptionData optionData = zeroed<ZRROptionData>();
                    put(optionData.optVal, fieldText(record.data.optVal));
                    if (!options.AddOption(&key, &optionData)) return 0;
                }
                tick(progress, 10009);
            }
        }
    }

    // Reached for all three steps: a new, an overwritten and an unchanged subscription are linked
    // alike when the import names a rule.
    if (imported->subs.ruleName[0] != '\0') {
        // Links add and take nothing away: no update check, no audit record. The subscription exists
        // by now: the -2662 of its creation attempt is expected.
        ZRRMRule rule(m_store, m_version);
        if (!rule.AddSubscription(&imported->subs, &imported->data, 1)) return 0;
        capture.DropLastError(zrr::E_SUBS_IN_RULE_SET);
        // An equal subscription without a rule needed no writing, but it still reports its
        // progress once.
        tick(progress, 10007);
    } else if (comparison == 0) {
        tick(progress, 10007);
    }
    // Only expected ends were left in the capture; audit records go on to the log.
    ZRClearError();
    return 1;
}
