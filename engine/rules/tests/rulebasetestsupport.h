#pragma once
// A rule base held as rows, fed into a RulesObj through its Add... operations in the order and
// shape the database loaders use, and a loader that does so from memory.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rulebaseloader.h"
#include "subscription.h"
#include "testing/recordingsession.h"
#include "utik21/i18n.h"
#include "xrengine/rules_rulesobj.h"

namespace rulestest {

struct RuleRow {
    int id;
    int argumentCount;
    std::string name;
};
// Operand 1 only: "field OPERATOR argument values".
struct OperationRow {
    int id;
    std::string field;
    int operatorId;
};
struct BooleanRow {
    int ruleId;
    int sequence;
    std::string text;
    int threshold;
    int parentSequence;
};
struct ArgumentRow {
    int ruleId;
    int operationId;
    std::string value;
    int64_t wholePart;
    std::string decimalPart;
    int sequence;
};
struct SubsListRow {
    int ruleId;
    int subscriptionId;
    std::string name;
};
struct SubscriptionRow {
    int subscriptionId;
    int actionSequence;
    std::string action;
    int optionSequence;
    std::string optionName;
    std::string optionValue;
};

struct RuleBaseRows {
    std::vector<RuleRow> rules;
    std::vector<OperationRow> operations;
    std::vector<BooleanRow> booleans;
    std::vector<ArgumentRow> arguments;
    std::vector<SubsListRow> subsList;
    std::vector<SubscriptionRow> subscriptions;
};

inline constexpr int kIntGreater = 3;   // "INT>"
inline constexpr int kStringEqual = 8;  // "STRING="

// The rule base also stored by the database fixture of the rule base queries:
//   rule 1 "BIG":   AMOUNT INT> 100, subscription S1: ROUTE (QUEUE=Q.BIG, PRIO=1);
//   rule 2 "COMBO": CCY STRING= 'USD' in group 1 (threshold 2, root) and, in group 2 (threshold 1,
//                   parent 1), AMOUNT INT> 1000 or CTRY STRING= 'US'; subscription S2: AUDIT (LEVEL=HIGH).
inline RuleBaseRows FixtureRuleBase() {
    RuleBaseRows rows;
    rows.rules = {{1, 1, "BIG"}, {2, 3, "COMBO"}};
    rows.operations = {{1, "AMOUNT", kIntGreater}, {2, "CCY", kStringEqual}, {3, "CTRY", kStringEqual}};
    // By rule id, then descending sequence number, as the loader reads them.
    rows.booleans = {{2, 2, "|", 1, 1}, {2, 1, "&", 2, 0}};
    // By operation id, then value.
    rows.arguments = {{1, 1, "100", 100, " ", 0},
                      {2, 1, "1000", 1000, " ", 2},
                      {2, 2, "USD", 0, " ", 1},
                      {2, 3, "US", 0, " ", 2}};
    rows.subsList = {{1, 1, "S1"}, {2, 2, "S2"}};
    rows.subscriptions = {{1, 1, "ROUTE", 1, "QUEUE", "Q.BIG"},
                          {1, 1, "ROUTE", 2, "PRIO", "1"},
                          {2, 1, "AUDIT", 1, "LEVEL", "HIGH"}};
    return rows;
}

// Writable copies of row texts, as the loaders hand over row data.
inline char* Text(std::string& s) {
    return s.data();
}

inline int FeedRules(RulesObj& base, RuleBaseRows& rows) {
    for (RuleRow& r : rows.rules)
        if (!base.AddRule(r.id, r.argumentCount, Text(r.name))) return 0;
    return 1;
}

inline int FeedOperations(RulesObj& base, RuleBaseRows& rows) {
    base.SetOptSize(static_cast<int>(rows.operations.size()));
    for (OperationRow& o : rows.operations) {
        if (!base.AddOp(o.id, Text(o.field), o.operatorId, nullptr, 0, 0, nullptr, 0, nullptr, nullptr, -1, 0,
                        nullptr, 0, nullptr, nullptr))
            return 0;
    }
    return 1;
}

inline int FeedBooleans(RulesObj& base, RuleBaseRows& rows) {
    for (BooleanRow& b : rows.booleans)
        if (!base.AddBooleanOperator(b.ruleId, b.sequence, Text(b.text), b.threshold, b.parentSequence)) return 0;
    return 1;
}

inline int FeedArguments(RulesObj& base, RuleBaseRows& rows) {
    for (ArgumentRow& a : rows.arguments) {
        if (!base.AddArgument(a.ruleId, a.operationId, Text(a.value), a.wholePart, Text(a.decimalPart), a.sequence))
            return 0;
    }
    return 1;
}

inline int FeedSubsList(RulesObj& base, RuleBaseRows& rows) {
    for (SubsListRow& s : rows.subsList)
        if (!base.AddSubsList(s.ruleId, s.subscriptionId, Text(s.name))) return 0;
    return 1;
}

inline int FeedSubscriptions(RulesObj& base, RuleBaseRows& rows) {
    for (SubscriptionRow& s : rows.subscriptions) {
        if (!base.AddSubscription(s.subscriptionId, s.actionSequence, Text(s.action), s.optionSequence,
                                  Text(s.optionName), Text(s.optionValue)))
            return 0;
    }
    return 1;
}

inline int FeedAll(RulesObj& base, RuleBaseRows rows) {
    return FeedRules(base, rows) && FeedOperations(base, rows) && FeedBooleans(base, rows) &&
           FeedArguments(base, rows) && FeedSubsList(base, rows) && FeedSubscriptions(base, rows);
}

// One subscription as stored, for reloads by name.
struct StoredSubscription {
    int id;
    std::vector<SubscriptionRow> actions;
    std::vector<int> ruleIds;
};

// Serves the rows from memory; `stored` answers the reads by name.
class MemoryLoader : public RuleBaseLoader {
  public:
    explicit MemoryLoader(RuleBaseRows rows) : m_rows(std::move(rows)) {}

    int LoadRules(int32_t&, RulesObj* base) override { return FeedRules(*base, m_rows); }
    int LoadOps(int32_t&, RulesObj* base) override { return FeedOperations(*base, m_rows); }
    int LoadBooleanOperators(int32_t&, RulesObj* base) override { return FeedBooleans(*base, m_rows); }
    int LoadArguments(int32_t&, RulesObj* base) override { return FeedArguments(*base, m_rows); }
    int LoadSubsList(int32_t&, RulesObj* base) override { return FeedSubsList(*base, m_rows); }
    int LoadSubscriptions(int32_t&, RulesObj* base) override { return FeedSubscriptions(*base, m_rows); }

    int LoadSub(const char* name, Subscription*& subscription, int32_t& error) override {
        subscription = nullptr;
        ++subscriptionReads;
        if (failSubscriptionRead) {
            error = -1015;
            return 0;
        }
        auto it = stored.find(name ? name : "");
        if (it == stored.end()) return 1;
        std::string ownName = it->first;
        subscription = new Subscription(it->second.id, ownName.data());
        for (SubscriptionRow row : it->second.actions)
            subscription->AddActionOption(row.actionSequence, Text(row.action), row.optionSequence,
                                          Text(row.optionName), Text(row.optionValue));
        for (int ruleId : it->second.ruleIds) subscription->AddRule(ruleId);
        return 1;
    }

    RuleBaseRows& rows() { return m_rows; }

    std::map<std::string, StoredSubscription> stored;
    bool failSubscriptionRead = false;
    int subscriptionReads = 0;

  private:
    RuleBaseRows m_rows;
};

// A rule base over a session that answers as connected, loaded from memory.
struct LoadedRuleBase {
    explicit LoadedRuleBase(RuleBaseRows rows = FixtureRuleBase())
        : session("ZRSesSQLite"),
          base(1, 1, "G", "T", &session, *QORV::UTIK::I18NEncoding::GetContext("ISO-8859-1")) {
        loader = new MemoryLoader(std::move(rows));
        base.SetRuleBaseLoader(loader);
    }

    qorv::testing::RecordingSession session;
    RulesObj base;
    MemoryLoader* loader;  // owned by the rule base
};

}  // namespace rulestest
