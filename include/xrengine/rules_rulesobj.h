#pragma once
// The rule base of one application group and message type: its rules with their boolean groups, its
// operations and arguments, its subscriptions, and the results of its last evaluation.
#include <cstdint>
#include <memory>
#include <vector>

#include "pvx26tools/zrargs.h"
#include "utik21/i18n.h"
#include "utik21/stringproxy.h"
#include "xrengine/rules_opcontainer.h"
#include "xrengine/rules_rfieldlist.h"
#include "xrengine/rules_rule.h"
#include "xrengine/rules_scoreboard.h"
#include "xrengine/xrengineexport.h"
#include "zrcommon/narray.h"

class ZRSesDBBase;
class ZRFieldValueContainer;
class ZRFieldContainer;
class Subscription;
class SubscriptionAction;
class Option;
class RuleBaseLoader;
class RulesSubscriptionList;
class ScoringPlan;

// The records the result iterators return; their texts belong to the rule base and stay valid until
// it is reloaded or destroyed. Each iterator overwrites its own record.
struct SUBSCRIPTION {
    int subscriptionId;
    const char* actionName;
    const char* subscriptionName;
};

struct OPTIONPAIR {
    int optionSeq;
    const char* optionName;   // null for an option stored from an unusable row
    const char* optionValue;  // likewise
};

struct RULE {
    int ruleId;
    const char* ruleName;
};

class XRENGINE_API RulesObj {
  public:
    // Component types of ReloadRuleComponent.
    static constexpr int RELOAD_SUBSCRIPTION = 2;
    static constexpr int RELOAD_ALL = 4;

    RulesObj(int32_t applicationId, int32_t messageTypeId, const char* applicationName,
             const char* messageTypeName, ZRSesDBBase* session, const QORV::UTIK::I18NEncodingContext& codeSet);
    // A deep copy of a loaded rule base, itself loaded, with fresh evaluation state and its own
    // locale arrays.
    RulesObj(RulesObj& source);
    RulesObj& operator=(const RulesObj&) = delete;
    ~RulesObj();

    void SetAverageArgumentCount(int count) { m_averageArgumentCount = count; }
    int GetAverageArgumentCount() const { return m_averageArgumentCount; }
    // 0 for a null or unusable session; else 1, and the rule base counts as not loaded.
    int setSession(ZRSesDBBase* session);
    // Replaces the reader of the definitions (owned from now on).
    void SetRuleBaseLoader(RuleBaseLoader* loader);
    // 1 with both ids when both names are this rule base's; else 0 with both ids 0.
    int IsSameAppMsg(const char* applicationName, const char* messageTypeName, int32_t& applicationId,
                     int32_t& messageTypeId) const;
    // Runs the six loaders under the session's mutex; 1 once loaded.
    int load();

    // Row feeders. Rows that cannot be used are skipped with 1 where noted.
    int AddRule(int ruleId, int argumentCount, char* name);  // always 1
    int SetRuleSize(int n);
    int SetOptSize(int n);
    int AddOp(int operationId, char* fieldName1, int operatorId, char* fieldName2, int instance1, int functionId1,
              char* subFieldName1, int functionOperatorId1, char* compareValue1, char* functionParams1,
              int instance2, int functionId2, char* subFieldName2, int functionOperatorId2, char* compareValue2,
              char* functionParams2);
    int AddArgument(int ruleId, int operationId, char* value, int64_t wholePart, char* decimalPart, int sequence);
    // The sequence number, or 1 when the row names no rule.
    int AddBooleanOperator(int ruleId, int sequence, char* text, int threshold, int parentSequence);
    int AddSubsList(int ruleId, int subscriptionId, char* subscriptionName);
    int AddSubscription(int subscriptionId, int actionSequence, char* actionName, int optionSequence,
                        char* optionName, char* optionValue);
    // The first subscription in id order with this name (the name is right-trimmed in place).
    Subscription* FindSubByName(char* name);
    // RELOAD_SUBSCRIPTION: one subscription by name (0 failure, 1 done, 2 nothing to do);
    // RELOAD_ALL: the whole rule base. Any other type: 0 with -2052.
    int ReloadRuleComponent(int componentType, char* name);
    // Re-points the copy's group links and argument rule lists at its own rules.
    int UpdateArgRuleListsAndRuleBoolOpers(RulesObj& source);

    // Evaluates the message of the field source in the locale. 1, or 0 with no results readable.
    // A formatter's source may come with the field tree of its parsed message and the message's
    // input format: plain fields are then read from the tree by slot (see RFieldList::SetFieldTree).
    int eval(ZRFieldValueContainer* source, const QORV::UTIK::StringProxy& locale,
             ZRFieldContainer* tree = nullptr, const char* inputFormat = nullptr);
    // The results of the last evaluation; null at the end.
    const char* getaction();
    SUBSCRIPTION* getsubscription();
    OPTIONPAIR* getopt();
    RULE* gethitrule();
    RULE* getnohitrule();
    // Forgets the results of the last evaluation: scoreboard, no-hit list and result cursor.
    void ResetResults();

    int IsLoaded() const { return m_loaded; }
    uint64_t GetPass() const { return m_pass; }
    const RuleArray& GetRules() const { return m_rules; }
    const NSparseArray<Subscription, 1>& GetSubscriptions() const { return m_subscriptions; }
    const OperationContainer& GetOperationContainer() const { return m_operations; }
    // The scoring plan of the last evaluation's operations, or null.
    const ScoringPlan* GetCurrentPlan() const;

  private:
    int ReloadSub(char* name);
    void clear();
    int loadnohitrules();
    SubscriptionAction* NextResultAction(int& subscriptionId, Subscription*& subscription);
    int UnlinkRules(const NArray<IntArg, 1>& ruleIds, int subscriptionId);
    int LinkRules(const NArray<IntArg, 1>& ruleIds, int subscriptionId);
    int StoreSubscription(Subscription* subscription);
    // The scoring plan of the current operation array, made on its first evaluation; null in the
    // literal order of work, or when it cannot be made.
    ScoringPlan* CurrentPlan(bool planned);
    const std::vector<Operation*>* LiveOperations();
    void DropPlans();

    int32_t m_applicationId;
    int32_t m_messageTypeId;
    int m_loaded = 0;
    int m_averageArgumentCount = 0;
    int m_noHitState = 1;
    Rule* m_cursorRule = nullptr;
    int m_cursorLink = 0;
    int m_cursorOption = 0;
    uint64_t m_pass = 0;
    uint8_t m_cursorRestart = 1;
    ZRSesDBBase* m_session;
    RuleBaseLoader* m_loader = nullptr;
    const NArray<Option, 1>* m_cursorOptions = nullptr;
    OperationContainer m_operations;
    OperationArray* m_currentOperations = nullptr;
    RuleArray m_rules;
    // The names and group texts of m_rules, held with the copies made of this rule base.
    std::shared_ptr<RuleTexts> m_texts;
    NSparseArray<Subscription, 1> m_subscriptions;
    RFieldList m_fields;
    CScoreBoard m_scoreBoard;
    // Rules that did not hit, ascending, read from the front; built on the first read after an
    // evaluation. The hit rules are gathered sorted to filter them out.
    std::vector<int> m_noHit;
    size_t m_noHitNext = 0;
    std::vector<const Rule*> m_hitScratch;
    StringArg m_applicationName;
    StringArg m_messageTypeName;
    OPTIONPAIR m_optionRecord{};
    SUBSCRIPTION m_subscriptionRecord{};
    RULE m_hitRecord{};
    RULE m_noHitRecord{};
    // One per operation array evaluated; they point into the arrays, so they go first.
    std::vector<std::unique_ptr<ScoringPlan>> m_plans;
    std::vector<Operation*> m_liveOperations;
    const OperationArray* m_liveOperationsOf = nullptr;  // the array they were gathered from
};

// Fills the client's list with the subscriptions, actions and options of the last evaluation: one
// subscription element per subscription, options without a name or value skipped. 1, or 0 for no
// rule base or list, or when a setter refused an empty text (nothing more is added after it).
int GetSubscriptionList(RulesObj* rules, RulesSubscriptionList* list);
