#pragma once
// The subscriptions of a rule base: each with the ids of the rules bound to it and its actions, each
// action with its options. Built row by row while the rule base loads; walked after an evaluation.
#include <cstdint>

#include "pvx26tools/zrargs.h"
#include "zrcommon/narray.h"

// One option of an action. An unusable row (no name, no value, or a sequence number below 1) makes
// an option with sequence number -1 and no texts.
class Option {
  public:
    // Name and value are right-trimmed in place and copied.
    Option(int sequence, char* name, char* value);
    Option(const Option& other);
    Option& operator=(const Option&) = delete;
    ~Option();

    int GetSequence() const { return m_sequence; }
    const char* GetName() const { return m_name; }
    const char* GetValue() const { return m_value; }
    // Lengths count the terminator; 0 when there is no text.
    int GetNameLength() const { return m_nameLength; }
    int GetValueLength() const { return m_valueLength; }

    // Replaces the sequence number, then the name, then the value; 0 (with what was replaced kept)
    // when the name or the value is missing.
    int Overwrite(int sequence, char* name, char* value);

  private:
    int m_sequence;
    int m_nameLength = 0;
    int m_valueLength = 0;
    char* m_name = nullptr;
    char* m_value = nullptr;
};

using OptionArray = NArray<Option, 1>;

class SubscriptionAction {
  public:
    SubscriptionAction(int sequence, char* name);
    SubscriptionAction(const SubscriptionAction& other);
    SubscriptionAction& operator=(const SubscriptionAction&) = delete;
    ~SubscriptionAction();

    // A sequence number above the highest so far appends; otherwise the option at that position
    // (from 1) is overwritten, or a new one appended when there is none.
    int AddOption(int sequence, char* name, char* value);

    int GetSequence() const { return m_sequence; }
    const char* GetName() const { return m_name; }
    const OptionArray& GetOptions() const { return m_options; }

  private:
    int m_sequence;
    int m_nameLength = 0;
    int m_highestOption = 0;
    char* m_name = nullptr;
    OptionArray m_options;
};

// Rule ids kept in ascending order as they arrive (equal ids stay in arrival order).
class RuleIdArray : public NArray<IntArg, 1> {
  public:
    RuleIdArray() : NArray<IntArg, 1>(1, true) {}
    // False when the array cannot grow (the id is then not stored, nor deleted).
    bool InsertInOrder(IntArg* id);
};

class Subscription {
  public:
    // A subscription without a name or with an id below 1 gets id -1 and refuses every action.
    Subscription(int id, char* name);
    // The action walk starts afresh in the copy.
    Subscription(const Subscription& other);
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    int AddActionOption(int actionSequence, char* actionName, int optionSequence, char* optionName,
                        char* optionValue);
    // 1, or 0 when the id cannot be stored.
    int AddRule(int ruleId);
    // Right-trims the given name in place, then compares this subscription's name with it bytewise:
    // -1, 0 or 1.
    int CompareName(char* name) const;
    // A merge walk of the old (ascending) ids against this subscription's: ids only in the old go to
    // removed, ids only here go to added. The output arrays must not own what they receive. 1.
    int DiffRules(const NArray<IntArg, 1>& oldIds, NArray<IntArg, 1>& removed, NArray<IntArg, 1>& added);
    // Each action once per pass; null when this pass has seen them all.
    SubscriptionAction* NextAction(uint64_t pass);

    int GetId() const { return m_id; }
    const char* GetName() const { return m_name; }
    const NArray<SubscriptionAction, 1>& GetActions() const { return m_actions; }
    const RuleIdArray& GetRuleIds() const { return m_ruleIds; }

  private:
    int m_id;
    int m_highestAction = 0;
    uint64_t m_walkPass = 0;
    int m_walkNext = 0;
    int m_walkCount = 0;
    char* m_name = nullptr;
    NArray<SubscriptionAction, 1> m_actions;
    RuleIdArray m_ruleIds;
};
