#include <algorithm>
#include <map>
#include <memory>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>

#include "rulesmsg.h"
#include "scoring.h"
#include "scoringplan.h"
#include "subscription.h"
#include "xrengine/rules_results.h"
#include "xrengine/rules_rulesobj.h"

namespace {

const char* const kSource = "rules";

}  // namespace

void RulesObj::ResetResults() {
    m_scoreBoard.Reset();
    m_noHit.clear();
    m_noHitNext = 0;
    m_noHitState = 1;
    m_cursorRule = nullptr;
    m_cursorLink = 0;
    m_cursorOptions = nullptr;
    m_cursorOption = 0;
    m_cursorRestart = 1;
}

int RulesObj::eval(ZRFieldValueContainer* source, const QORV::UTIK::StringProxy& locale, ZRFieldContainer* tree,
                   const char* inputFormat) {
    // Nothing of the previous message stays readable, whatever happens below.
    ResetResults();
    if (!m_fields.setFieldValueContainer(source)) return 0;
    m_fields.SetFieldTree(tree, inputFormat);
    ++m_pass;
    m_currentOperations = m_operations.GetOperationArrayForLocale(locale, m_rules, m_averageArgumentCount);
    if (!m_currentOperations) return 0;
    m_noHitState = 0;
    ScoringPlan* plan = CurrentPlan(!LiteralRuleEvaluation());
    if (plan) plan->Begin(m_pass);

    if (const std::vector<Operation*>* live = LiveOperations()) {
        for (Operation* operation : *live) {
            if (!operation->eval(m_scoreBoard, m_fields, m_pass)) {
                ResetResults();
                return 0;
            }
        }
    } else {
        // Out of memory for the list: the slots themselves, in the same order.
        for (int i = 1; i < m_currentOperations->Capacity(); ++i) {
            Operation* operation = m_currentOperations->At(i);
            if (operation && !operation->eval(m_scoreBoard, m_fields, m_pass)) {
                ResetResults();
                return 0;
            }
        }
    }
    if (plan) plan->Finish(m_scoreBoard);
    ScoreReachedGroups(m_scoreBoard, m_pass);
    return 1;
}

// The present operations of the current array in id order, gathered once per array (the array has a
// slot for every operation id, most of them empty); null when memory runs out.
const std::vector<Operation*>* RulesObj::LiveOperations() {
    if (m_liveOperationsOf == m_currentOperations) return &m_liveOperations;
    m_liveOperations.clear();
    m_liveOperationsOf = nullptr;
    m_fields.GiveSlots(0);
    const int present = m_currentOperations->Count();
    try {
        m_liveOperations.reserve(static_cast<size_t>(present));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (int i = 1; i < m_currentOperations->Capacity() && static_cast<int>(m_liveOperations.size()) < present;
         ++i)
        if (Operation* operation = m_currentOperations->At(i)) m_liveOperations.push_back(operation);
    // One slot per plain field and instance read.
    try {
        std::map<std::pair<std::string_view, int>, int> slots;
        for (Operation* operation : m_liveOperations) {
            int slot = -1;
            if (operation->ReadsPlainField()) {
                const auto key = std::make_pair(std::string_view(operation->GetFieldName()), operation->GetInstance());
                slot = slots.emplace(key, static_cast<int>(slots.size())).first->second;
            }
            operation->SetFieldSlot(slot);
        }
        // A field read at two instances moves its current instance between the reads: its slots are
        // then read every time, as the tree is asked.
        bool oneInstanceEach = true;
        for (auto it = slots.begin(); it != slots.end() && oneInstanceEach; ++it) {
            auto next = std::next(it);
            oneInstanceEach = next == slots.end() || next->first.first != it->first.first;
        }
        m_fields.GiveSlots(slots.size(), oneInstanceEach);
    } catch (const std::bad_alloc&) {
        for (Operation* operation : m_liveOperations) operation->SetFieldSlot(-1);
    }
    m_liveOperationsOf = m_currentOperations;
    return &m_liveOperations;
}

const ScoringPlan* RulesObj::GetCurrentPlan() const {
    for (const std::unique_ptr<ScoringPlan>& plan : m_plans)
        if (plan->GetOperations() == m_currentOperations) return plan.get();
    return nullptr;
}

ScoringPlan* RulesObj::CurrentPlan(bool planned) {
    for (const std::unique_ptr<ScoringPlan>& plan : m_plans) {
        if (plan->GetOperations() != m_currentOperations) continue;
        plan->SetActive(planned);
        return planned ? plan.get() : nullptr;
    }
    if (!planned) return nullptr;
    try {
        m_plans.reserve(m_plans.size() + 1);
        m_plans.push_back(m_operations.NewPlan(*m_currentOperations));
    } catch (const std::bad_alloc&) {
        // Without a plan the operations count groups as they score: the same results, slower.
        return nullptr;
    }
    return m_plans.back().get();
}

// The next action of the subscriptions that the hit rules link, each subscription's actions once
// per evaluation; the link index stays, so the same subscription is asked again next time.
SubscriptionAction* RulesObj::NextResultAction(int& subscriptionId, Subscription*& subscription) {
    if (m_cursorRestart) {
        m_cursorRule = nullptr;
        m_cursorOptions = nullptr;
        m_cursorRestart = 0;
    }
    for (;;) {
        if (!m_cursorRule) {
            m_cursorRule = m_scoreBoard.NextHitRule();
            m_cursorLink = 0;
            if (!m_cursorRule) return nullptr;
        }
        if (m_cursorLink >= m_cursorRule->getLinkCount()) {
            m_cursorRule = nullptr;
            continue;
        }
        subscriptionId = m_cursorRule->getLink(m_cursorLink);
        subscription = m_subscriptions.At(subscriptionId);
        SubscriptionAction* action = subscription ? subscription->NextAction(m_pass) : nullptr;
        if (!action) {
            ++m_cursorLink;
            continue;
        }
        m_cursorOptions = &action->GetOptions();
        m_cursorOption = 0;
        return action;
    }
}

const char* RulesObj::getaction() {
    int subscriptionId = 0;
    Subscription* subscription = nullptr;
    SubscriptionAction* action = NextResultAction(subscriptionId, subscription);
    return action ? action->GetName() : nullptr;
}

SUBSCRIPTION* RulesObj::getsubscription() {
    int subscriptionId = 0;
    Subscription* subscription = nullptr;
    SubscriptionAction* action = NextResultAction(subscriptionId, subscription);
    if (!action) {
        m_scoreBoard.RestartCursor();
        return nullptr;
    }
    m_subscriptionRecord.subscriptionId = subscriptionId;
    m_subscriptionRecord.actionName = action->GetName();
    m_subscriptionRecord.subscriptionName = subscription->GetName();
    return &m_subscriptionRecord;
}

OPTIONPAIR* RulesObj::getopt() {
    if (!m_cursorOptions || m_cursorOption >= m_cursorOptions->Count()) return nullptr;
    const Option* option = m_cursorOptions->At(m_cursorOption++);
    m_optionRecord.optionSeq = option->GetSequence();
    m_optionRecord.optionName = option->GetName();
    m_optionRecord.optionValue = option->GetValue();
    return &m_optionRecord;
}

RULE* RulesObj::gethitrule() {
    Rule* rule = m_scoreBoard.NextHitRule();
    if (!rule) {
        m_scoreBoard.RestartCursor();
        return nullptr;
    }
    m_hitRecord.ruleId = rule->getRuleId();
    m_hitRecord.ruleName = rule->getname();
    return &m_hitRecord;
}

RULE* RulesObj::getnohitrule() {
    m_noHitRecord = RULE{};
    if (m_noHitState == 0) {
        loadnohitrules();
        m_noHitState = 1;
    }
    if (m_noHitNext >= m_noHit.size()) return nullptr;
    const int ruleId = m_noHit[m_noHitNext];
    const Rule* rule = m_rules.At(ruleId);
    if (!rule) return nullptr;
    ++m_noHitNext;
    m_noHitRecord.ruleId = ruleId;
    m_noHitRecord.ruleName = rule->getname();
    return &m_noHitRecord;
}

// Every stored rule in ascending id, less the rules that hit: the hit rules are gathered and sorted
// once, so building the list costs O(R log R) instead of one removal per hit rule.
int RulesObj::loadnohitrules() {
    m_noHit.clear();
    m_noHitNext = 0;
    m_hitScratch.clear();
    try {
        m_noHit.reserve(static_cast<size_t>(m_rules.Count()));
        m_hitScratch.reserve(static_cast<size_t>(m_scoreBoard.GetHitRuleCount()));
    } catch (const std::bad_alloc&) {
        ZR_RULES_REPORT(-2045, kSource);
        return 0;
    }
    m_scoreBoard.RestartCursor();
    while (const Rule* rule = m_scoreBoard.NextHitRule()) m_hitScratch.push_back(rule);
    m_scoreBoard.RestartCursor();
    std::sort(m_hitScratch.begin(), m_hitScratch.end());
    for (int id = 0; id < m_rules.Capacity(); ++id) {
        const Rule* rule = m_rules.At(id);
        if (rule && !std::binary_search(m_hitScratch.begin(), m_hitScratch.end(), rule)) m_noHit.push_back(id);
    }
    return 1;
}

int GetSubscriptionList(RulesObj* rules, RulesSubscriptionList* list) {
    if (!rules || !list) return 0;
    bool filling = true;
    RulesSubscription* subscription = nullptr;
    int previousId = 0;
    // A refused setter stops the filling, but the records are still read to their end.
    auto set = [&filling](QORV::UTIK::e_SF result) {
        if (result != QORV::UTIK::SF_SUCCESS) filling = false;
    };
    for (SUBSCRIPTION* record = rules->getsubscription(); record; record = rules->getsubscription()) {
        if (filling && (!subscription || record->subscriptionId != previousId)) {
            subscription = list->getNewSubscription();
            if (subscription)
                set(subscription->setName(record->subscriptionName ? record->subscriptionName : ""));
            else
                filling = false;
        }
        previousId = record->subscriptionId;
        RulesAction* action = nullptr;
        if (filling) {
            action = subscription->getActionList()->getNewAction();
            if (action)
                set(action->setName(record->actionName ? record->actionName : ""));
            else
                filling = false;
        }
        while (OPTIONPAIR* pair = rules->getopt()) {
            // An option kept from an unusable row has no texts to give.
            if (!filling || !pair->optionName || !pair->optionValue) continue;
            RulesOption* option = action->getOptionList()->getNewOption();
            if (!option) {
                filling = false;
                continue;
            }
            set(option->setName(pair->optionName));
            if (filling) set(option->setValue(pair->optionValue));
        }
    }
    return filling ? 1 : 0;
}
