// Operations whose rows belong to subscriptions, actions and options: they answer
// "Feature not implemented" until those parts of the store exist.
#include "zrrmdb.h"

// Answers each operation on subscriptions, actions and options by passing its own line to notYet
// and returning that result. The parameters are unnamed, so keys are not checked, no statement is
// run here and no output is written. None of the methods calls another, so each can be given a
// real body by itself. Until then, a caller must go by the return value and must not use lists,
// records or numbers it passed in for results.
int16_t ZRRMDB::GetSubsList(const ZRRSubs*, ZRctypArray<ZRRSubsReadData>*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::AddSubscription(const ZRRSubs*, const ZRRSubsData*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::AddSubsToRule(const ZRRSubs*, const ZRRSubsData*) {
    return notYet(__LINE__);
}

// The data record keeps whatever the caller had put in it.
int16_t ZRRMDB::ReadSubscription(const ZRRSubs*, ZRRSubsData*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::UpdateSubscription(const ZRRSubs*, const ZRRSubsUpdate*) {
    return notYet(__LINE__);
}

// Deleting a rule doesn't depend on this method: DeleteRule removes the rule's rows in
// ZRR_SUBN_MSTR through DeleteRuleSubsLinks.
int16_t ZRRMDB::DeleteSubscription(const ZRRSubs*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::DeleteSubsActions(const ZRRSubs*) {
    return notYet(__LINE__);
}

// The result is notYet's and no verdict on the subscription, unlike CanDeleteField, whose 1 and 0
// come from the reference count.
int16_t ZRRMDB::CanDeleteSubscription(const ZRRSubs*) {
    return notYet(__LINE__);
}

// The list isn't cleared, whereas GetRulesUsingField empties its list before reading. Entries from
// an earlier call therefore stay in it.
int16_t ZRRMDB::GetRulesUsingSubs(const ZRRSubs*, ZRctypArray<ZRRNameData>*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::GetSubsByOptionValue(const char*, const char*, const ZRRSubs*, ZRctypArray<ZRRSubsReadData>*) {
    return notYet(__LINE__);
}

// The int32_t output stays unset, so a caller that reads it needs its own starting value.
int16_t ZRRMDB::AddAction(const ZRRAction*, const ZRRActionData*, int32_t*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::GetActionList(const ZRRAction*, ZRctypArray<ZRRActionReadData>*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::ResequenceAction(const ZRRAction*, int32_t, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::UpdateAction(const ZRRAction*, const ZRRActionUpdate*, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::DeleteAction(const ZRRAction*, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::AddOption(const ZRROption*, const ZRROptionData*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::GetOptions(const ZRROption*, ZRctypArray<ZRROptionReadData>*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::ResequenceOption(const ZRROption*, int32_t, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::UpdateOption(const ZRROption*, const ZRROptionUpdate*, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::DeleteOption(const ZRROption*, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::NoOperation(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::DeleteSubsListRow(int32_t, int32_t, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::DeleteSubsActionRows(int32_t, int32_t, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::AddSubsMasterRow(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::AddSubsListRow(int32_t, int32_t, int32_t, const char*, const char*, const char*, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::CloseActionGap(int32_t, int32_t, int32_t, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::ReadAction(int32_t, int32_t, int32_t, int32_t, ZRRActionReadData*) {
    return notYet(__LINE__);
}

// No maximum is written, so a next sequence number must not be derived from the output.
int16_t ZRRMDB::GetMaxActionSeqNum(int32_t, int32_t, int32_t, int32_t*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::AddActionRow(int32_t, int32_t, int32_t, int32_t, const char*, int32_t, const char*, const char*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::SetActionSeqNum(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::ShiftActionSeqNums(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::UpdateActionName(int32_t, int32_t, int32_t, int32_t, const char*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::DeleteAllActionRows(int32_t, int32_t, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::ReadOption(int32_t, int32_t, int32_t, int32_t, int32_t, ZRROptionReadData*) {
    return notYet(__LINE__);
}

// Besides the list, the four int32_t outputs stay as the caller left them.
int16_t ZRRMDB::GetOptionList(const ZRROption*, ZRctypArray<ZRROptionReadData>*, int32_t*, int32_t*, int32_t*, int32_t*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::GetMaxOptionSeqNum(int32_t, int32_t, int32_t, int32_t, int32_t*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::CloseOptionGap(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::DeleteOptionRow(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return notYet(__LINE__);
}

// None of the three texts is looked at, so the result says nothing about whether a value is valid.
int16_t ZRRMDB::ValidateOptionValue(const char*, const char*, const char*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::AddOptionRow(int32_t, int32_t, int32_t, int32_t, const char*, int32_t, const char*, const char*) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::SetOptionSeqNum(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::ShiftOptionSeqNums(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return notYet(__LINE__);
}

int16_t ZRRMDB::UpdateOptionRow(int32_t, int32_t, int32_t, int32_t, int32_t, const ZRROptionUpdate*) {
    return notYet(__LINE__);
}

// Neither of the two lists is cleared or filled.
int16_t ZRRMDB::GetOptionValueList(const char*, const char*, ZRctypArray<ZRROption>*, ZRctypArray<ZRROptionReadData>*) {
    return notYet(__LINE__);
}
