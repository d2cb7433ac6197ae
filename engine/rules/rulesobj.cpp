/*
 * Holds the rule base of one application and message type in memory: it fills it through a loader,
 * copies it, and replaces one subscription or the whole base on request. load() runs the loader's
 * steps in a fixed order, and the Add methods store rows by id, so a rule must be stored before
 * its groups and a subscription before its actions. Links between rules and subscriptions are kept
 * on both sides and must change together. Results, plans and the live operation list refer to
 * stored objects, so they are dropped before those objects go.
 */
#include <cstring>
#include <memory>
#include <new>

#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrstrutil.h"
#include "rulebaseloader.h"
#include "rulesmsg.h"
#include "scoringplan.h"
#include "subscription.h"
#include "xrengine/rules_rulesobj.h"

namespace {

const char* const kSource = "rules";

bool SessionUsable(ZRSesDBBase* session) {
    return session && session->isConnected();
}

}  // namespace

// Reads no rules yet; load() does that. The object owns the loader made here and deletes it in the
// destructor, which leaves the session alone.
RulesObj::RulesObj(int32_t applicationId, int32_t messageTypeId, const char* applicationName,
                   const char* messageTypeName, ZRSesDBBase* session,
                   const QORV::UTIK::I18NEncodingContext& codeSet)
    : m_applicationId(applicationId),
      m_messageTypeId(messageTypeId),
      m_session(session),
      m_rules(1, true),
      m_texts(std::make_shared<RuleTexts>()),
      m_subscriptions(1, true),
      m_applicationName(applicationName),
      m_messageTypeName(messageTypeName) {
    m_operations.SetMetaDataEncoding(codeSet);
    m_loader = CreateRuleBaseLoader(session, applicationId, messageTypeId);
}

// Copies each rule and subscription into the same slot but shares the text store, which the shared
// pointer keeps alive for both. The copy starts as loaded, so load() on it returns 1 without
// reading.
RulesObj::RulesObj(RulesObj& source)
    : m_applicationId(source.m_applicationId),
      m_messageTypeId(source.m_messageTypeId),
      m_loaded(1),
      m_averageArgumentCount(source.m_averageArgumentCount),
      m_session(source.m_session),
      m_operations(source.m_operations),
      m_rules(source.m_rules.Capacity(), true),
      m_texts(source.m_texts),
      m_subscriptions(source.m_subscriptions.Capacity(), true),
      m_applicationName(source.m_applicationName.strget(), source.m_applicationName.length()),
      m_messageTypeName(source.m_messageTypeName.strget(), source.m_messageTypeName.length()) {
    for (int i = 0; i < source.m_rules.Capacity(); ++i) {
        const Rule* rule = source.m_rules.At(i);
        if (rule) m_rules.SetAt(i, new Rule(*rule));
    }
    for (int i = 0; i < source.m_subscriptions.Capacity(); ++i) {
        const Subscription* subscription = source.m_subscriptions.At(i);
        if (subscription) m_subscriptions.SetAt(i, new Subscription(*subscription));
    }
    // Needs the rules copied above: groups are matched rule by rule on id, and the argument rule
    // lists are rebuilt against this object's own rules.
    UpdateArgRuleListsAndRuleBoolOpers(source);
    // The copy needs its own loader, because each object deletes the one it holds.
    m_loader = CreateRuleBaseLoader(m_session, m_applicationId, m_messageTypeId);
}

// The plans go first, while the rules and operations they describe still exist; members are
// destroyed only after this body.
RulesObj::~RulesObj() {
    DropPlans();
    delete m_loader;
    m_scoreBoard.FreeAll();
}

int RulesObj::UpdateArgRuleListsAndRuleBoolOpers(RulesObj& source) {
    // The plans describe the argument rule lists and groups as they were.
    DropPlans();
    // Only ids present in both objects are updated; a rule without a counterpart is left as it is.
    for (int i = 0; i < m_rules.Capacity(); ++i) {
        Rule* rule = m_rules.At(i);
        Rule* sourceRule = source.m_rules.At(i);
        if (rule && sourceRule) rule->UpdateBoolOpers(*sourceRule);
    }
    m_operations.CopyArgRuleLists(source.m_operations, m_rules);
    return 1;
}

// A refused session changes nothing. An accepted one clears the loaded mark, so the next load()
// reads again; rules already stored stay, and AddRule updates them in place.
int RulesObj::setSession(ZRSesDBBase* session) {
    if (!SessionUsable(session)) return 0;
    m_session = session;
    m_loaded = 0;
    return 1;
}

// Takes ownership of the loader. Setting the one already held must return early, or it would be
// deleted and then kept. After a null loader, a load that has to read reports -2001.
void RulesObj::SetRuleBaseLoader(RuleBaseLoader* loader) {
    if (loader == m_loader) return;
    delete m_loader;
    m_loader = loader;
}

// Both ids are written either way: the object's own on a match of both names, 0 on a mismatch.
int RulesObj::IsSameAppMsg(const char* applicationName, const char* messageTypeName, int32_t& applicationId,
                           int32_t& messageTypeId) const {
    if (m_applicationName.compare(applicationName) == 0 && m_messageTypeName.compare(messageTypeName) == 0) {
        applicationId = m_applicationId;
        messageTypeId = m_messageTypeId;
        return 1;
    }
    applicationId = 0;
    messageTypeId = 0;
    return 0;
}

int RulesObj::load() {
    if (m_loaded) return 1;
    if (!SessionUsable(m_session) || !m_loader) {
        ZR_RULES_REPORT(-2001, kSource);
        return 0;
    }
    m_loaded = 0;
    using Loader = int (RuleBaseLoader::*)(int32_t&, RulesObj*);
    // Rules come before their groups and links, subscriptions before their actions.
    static const Loader kLoaders[] = {&RuleBaseLoader::LoadRules,     &RuleBaseLoader::LoadOps,
                                      &RuleBaseLoader::LoadBooleanOperators, &RuleBaseLoader::LoadArguments,
                                      &RuleBaseLoader::LoadSubsList,  &RuleBaseLoader::LoadSubscriptions};
    // Six reads of one commit: rows of two versions of a rule set never meet in one rule base.
    zr::db::ReadSnapshot snapshot(m_session);
    // The first step that answers 0 ends the load with the loaded mark still 0, so a later call
    // starts again from the rules.
    int32_t error = 0;
    for (Loader loader : kLoaders)
        if (!(m_loader->*loader)(error, this)) return 0;
    m_loaded = 1;
    return 1;
}

// ---- Row feeders

int RulesObj::AddRule(int ruleId, int argumentCount, char* name) {
    // A repeated id keeps its rule object and name; only the argument count and pass are set anew.
    // Each path of this method returns 1, so a row that cannot be stored does not stop the load.
    Rule* present = m_rules.At(ruleId);
    if (present) {
        present->set(ruleId, argumentCount, m_pass);
        return 1;
    }
    // An id the array cannot index is a row that cannot be stored.
    if (ruleId < 0 || ruleId >= RuleArray::kMaxIndex) return 1;
    Rule* rule = nullptr;
    try {
        rule = new Rule(ruleId, argumentCount, name, m_pass, m_texts.get());
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // The array takes the rule only when SetAt succeeds; otherwise it is still ours to delete.
    if (!m_rules.SetAt(ruleId, rule)) delete rule;
    return 1;
}

// Grows by the difference and never shrinks: with capacity 100, a request for 250 grows by 150,
// and one for 80 returns 1 unchanged.
int RulesObj::SetRuleSize(int n) {
    if (n < 0 || n >= RuleArray::kMaxIndex) {
        ZR_RULES_REPORT(-2024, kSource);
        return 0;
    }
    const int capacity = m_rules.Capacity();
    if (capacity >= n) return 1;
    return m_rules.Grow(n - capacity);
}

int RulesObj::SetOptSize(int n) {
    return m_operations.SetOperationArraySize(n);
}

int RulesObj::AddOp(int operationId, char* fieldName1, int operatorId, char* fieldName2, int instance1,
                    int functionId1, char* subFieldName1, int functionOperatorId1, char* compareValue1,
                    char* functionParams1, int instance2, int functionId2, char* subFieldName2,
                    int functionOperatorId2, char* compareValue2, char* functionParams2) {
    return m_operations.AddOperationToCache(operationId, fieldName1, operatorId, fieldName2, instance1, functionId1,
                                            subFieldName1, functionOperatorId1, compareValue1, functionParams1,
                                            instance2, functionId2, subFieldName2, functionOperatorId2,
                                            compareValue2, functionParams2);
}

int RulesObj::AddArgument(int ruleId, int operationId, char* value, int64_t wholePart, char* decimalPart,
                          int sequence) {
    return m_operations.AddArgDataContainerToCache(ruleId, operationId, value, wholePart, decimalPart, sequence);
}

// A group whose rule is not stored is skipped with 1, as is one that finds no memory, so the load
// goes on.
int RulesObj::AddBooleanOperator(int ruleId, int sequence, char* text, int threshold, int parentSequence) {
    Rule* rule = m_rules.At(ruleId);
    if (!rule) return 1;
    BooleanOperator* group = nullptr;
    try {
        group = new BooleanOperator(text, threshold, ruleId, parentSequence, sequence, m_texts.get());
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return rule->AddBooleanOperatorGroup(sequence, group);
}

// Links both ways: the rule gets the subscription id for evaluation, and the subscription gets the
// rule id, which ReloadSub later needs to find the rules to unlink. When the rule is not stored,
// the subscription is still created and still records the id.
int RulesObj::AddSubsList(int ruleId, int subscriptionId, char* subscriptionName) {
    if (subscriptionId <= 0) {
        ZR_RULES_REPORT(-2037, kSource);
        return 0;
    }
    // Refused before anything is linked, so an unstorable id leaves no link behind.
    if (subscriptionId >= NSparseArray<Subscription, 1>::kMaxIndex) {
        ZR_RULES_REPORT(-2038, kSource);
        return 0;
    }
    Rule* rule = m_rules.At(ruleId);
    if (rule && !rule->LinkSub(subscriptionId)) {
        ZR_RULES_REPORT(-2038, kSource);
        return 0;
    }
    Subscription* subscription = m_subscriptions.At(subscriptionId);
    if (!subscription) {
        subscription = new (std::nothrow) Subscription(subscriptionId, subscriptionName);
        // Covers a failed allocation as well as a refused slot; deleting null does nothing.
        if (!subscription || !m_subscriptions.SetAt(subscriptionId, subscription)) {
            delete subscription;
            ZR_RULES_REPORT(-2038, kSource);
            return 0;
        }
    }
    if (!subscription->AddRule(ruleId)) {
        ZR_RULES_REPORT(-2051, kSource);
        return 0;
    }
    return 1;
}

int RulesObj::AddSubscription(int subscriptionId, int actionSequence, char* actionName, int optionSequence,
                              char* optionName, char* optionValue) {
    // An id below 1 is an error, but an unknown subscription is skipped with 1. AddSubsList
    // creates the subscriptions, so it has to run first.
    if (subscriptionId < 1) return 0;
    Subscription* subscription = m_subscriptions.At(subscriptionId);
    if (!subscription) return 1;
    return subscription->AddActionOption(actionSequence, actionName, optionSequence, optionName, optionValue);
}

// Scans in ascending id, so the lowest id wins if two names compare equal.
Subscription* RulesObj::FindSubByName(char* name) {
    for (int i = 0; i < m_subscriptions.Capacity(); ++i) {
        Subscription* subscription = m_subscriptions.At(i);
        if (subscription && subscription->CompareName(name) == 0) return subscription;
    }
    return nullptr;
}

// ---- Reloads

int RulesObj::ReloadRuleComponent(int componentType, char* name) {
    switch (componentType) {
        case RELOAD_SUBSCRIPTION:
            return ReloadSub(name);
        case RELOAD_ALL:
            // Has to come before load(), which returns at once while the loaded mark is set. If
            // the load then fails, the former rules are already gone.
            clear();
            return load();
        default:
            ZR_RULES_REPORT(-2052, kSource);
            return 0;
    }
}

// Ids without a stored rule are skipped, but a stored rule that lacks the link is an error. It
// stops at the first error, and rules unlinked before it stay unlinked.
int RulesObj::UnlinkRules(const NArray<IntArg, 1>& ruleIds, int subscriptionId) {
    for (int i = 0; i < ruleIds.Count(); ++i) {
        Rule* rule = m_rules.At(ruleIds.At(i)->intget());
        if (!rule) continue;
        if (rule->getLinkCount() == 0 || !rule->UnlinkSub(subscriptionId)) {
            ZR_RULES_REPORT(-2053, kSource);
            return 0;
        }
    }
    return 1;
}

int RulesObj::LinkRules(const NArray<IntArg, 1>& ruleIds, int subscriptionId) {
    for (int i = 0; i < ruleIds.Count(); ++i) {
        Rule* rule = m_rules.At(ruleIds.At(i)->intget());
        if (rule && !rule->LinkSub(subscriptionId)) {
            ZR_RULES_REPORT(-2038, kSource);
            return 0;
        }
    }
    return 1;
}

// On failure the caller still owns the subscription, which is why ReloadSub releases its pointer
// only after this succeeds.
int RulesObj::StoreSubscription(Subscription* subscription) {
    if (!m_subscriptions.SetAt(subscription->GetId(), subscription)) {
        ZR_RULES_REPORT(-2038, kSource);
        return 0;
    }
    return 1;
}

// Answers 1 when the subscription was removed, added or replaced, 2 when the name is found neither
// by the loader nor in memory, and 0 on failure. The caller's name buffer is trimmed in place.
int RulesObj::ReloadSub(char* name) {
    if (!m_loader) {
        ZR_RULES_REPORT(-2001, kSource);
        return 0;
    }
    // Stored names carry no trailing blanks, and the name is matched trimmed below: read it trimmed,
    // or a blank-padded name of a stored subscription would read as deleted.
    if (name) Nrtrim(name, static_cast<int>(std::strlen(name)));
    Subscription* loaded = nullptr;
    int32_t error = 0;
    // A failed read returns before anything in memory has changed.
    if (!m_loader->LoadSub(name, loaded, error)) return 0;
    std::unique_ptr<Subscription> fresh(loaded);

    if (!fresh) {
        Subscription* gone = FindSubByName(name);
        if (!gone) return 2;
        // The option cursor may point into an action of the subscription about to go, so the
        // results are dropped first.
        ResetResults();
        const int id = gone->GetId();
        if (!UnlinkRules(gone->GetRuleIds(), id)) return 0;
        if (!m_subscriptions.SetAt(id, nullptr)) {
            ZR_RULES_REPORT(-2053, kSource);
            return 0;
        }
        return 1;
    }

    ResetResults();
    const int id = fresh->GetId();
    Subscription* old = m_subscriptions.At(id);
    if (!old) {
        if (!StoreSubscription(fresh.get())) return 0;
        Subscription* stored = fresh.release();
        return LinkRules(stored->GetRuleIds(), id);
    }

    // Only the difference is relinked: if the old rules are 3 and 5 and the new ones 5 and 8, rule
    // 3 is unlinked, rule 8 is linked and rule 5 keeps its link.
    NArray<IntArg, 1> removed(1, false);
    NArray<IntArg, 1> added(1, false);
    if (!fresh->DiffRules(old->GetRuleIds(), removed, added)) {
        ZR_RULES_REPORT(-2054, kSource);
        return 0;
    }
    // `removed` points into the old subscription: used before it goes.
    if (!UnlinkRules(removed, id)) return 0;
    // Empties the slot before the new subscription takes the same id. From here on the old rule
    // list must not be read.
    m_subscriptions.SetAt(id, nullptr);
    if (!StoreSubscription(fresh.get())) return 0;
    fresh.release();
    return LinkRules(added, id);
}

// The next evaluation that wants a plan finds none for its operation array and builds a new one.
void RulesObj::DropPlans() {
    m_plans.clear();
}

// Empties the base but keeps the session and loader, so load() can follow. The results go first
// because the score board and cursors refer to rules and subscriptions removed below.
void RulesObj::clear() {
    ResetResults();
    DropPlans();
    m_loaded = 0;
    m_pass = 0;
    m_rules.RemoveAll();
    // Copies made before keep the old texts; the rules read next get a store of their own.
    m_texts = std::make_shared<RuleTexts>();
    m_subscriptions.RemoveAll();
    m_operations.clear();
    m_currentOperations = nullptr;
    m_liveOperations.clear();
    // Must be reset with the list: LiveOperations compares only the array's address, and a new
    // array at the same address would otherwise pass for the old one.
    m_liveOperationsOf = nullptr;
}
