// A rule base written only through the store loads into the rules engine as written: the store's
// keys and rows are what the engine's reads join on.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "rulesargstest.h"
#include "subscription.h"
#include "textfields.h"
#include "utik21/i18n.h"
#include "xrengine/rules_rulesobj.h"

using zrrtest::argData;
using zrrtest::argKey;
using zrrtest::guarded;
using zrrtest::put;
using zrrtest::RulesStoreTest;

namespace {

using Strings = std::vector<std::string>;

class RulesEngineCrossCheck : public RulesStoreTest {
  protected:
    void addRule(const std::string& name, const std::string& text) {
        ZRRRule key = zrrtest::ruleKey("G", "T", name);
        ZRRRuleData data = zrrtest::ruleData();
        ASSERT_EQ(1, store().AddRule(&key, &data)) << name;
        const int32_t ruleId = queryInt("SELECT RULE_ID FROM ZRR_RULE WHERE RULE_NAME = ?", {name});
        ASSERT_EQ(1, store().AddExpressionText(1, 1, ruleId, text.c_str())) << name;
    }
    void addArgument(const std::string& rule, const std::string& field, int32_t operId,
                     const std::string& value) {
        ZRRArg key = argKey(rule);
        ZRRArgData data = argData(field, operId, "", value);
        ASSERT_EQ(1, store().AddArgument(&key, &data)) << rule << " " << field;
    }
    ZRRSubs subsKey(const std::string& rule, const std::string& subs) {
        ZRRSubs key = guarded<ZRRSubs>();
        put(key.appName, sizeof key.appName, "G");
        put(key.msgName, sizeof key.msgName, "T");
        put(key.ruleName, sizeof key.ruleName, rule);
        put(key.subsName, sizeof key.subsName, subs);
        return key;
    }
    void addSubscription(const std::string& subs) {
        ZRRSubs key = subsKey("", subs);
        ZRRSubsData data = guarded<ZRRSubsData>();
        data.subsActive = 1;
        ASSERT_EQ(1, store().AddSubscription(&key, &data)) << subs;
    }
    void link(const std::string& rule, const std::string& subs) {
        ZRRSubs key = subsKey(rule, subs);
        ZRRSubsData data = guarded<ZRRSubsData>();
        data.subsActive = 1;
        ASSERT_EQ(1, store().AddSubsToRule(&key, &data)) << rule << " " << subs;
    }
};
QORV_DB_TEST_BACKENDS(RulesEngineCrossCheck);

TEST_P(RulesEngineCrossCheck, ARuleBaseWrittenThroughTheStoreLoadsAsWritten) {
    ZRRApp app = zrrtest::appKey("G");
    ZRRAppData appData = guarded<ZRRAppData>();
    ASSERT_EQ(1, store().AddApp(&app, &appData));
    ZRRMsg msg = zrrtest::msgKey("G", "T");
    ZRRMsgData msgData = zrrtest::msgData();
    ASSERT_EQ(1, store().AddMsg(&msg, &msgData));

    addRule("BIG", "AMOUNT INT> 100");
    addArgument("BIG", "AMOUNT", zrrtest::kIntGt, "100");
    addRule("TWO", "CCY STRING= 'USD' & AMOUNT INT> 1000");
    addArgument("TWO", "CCY", zrrtest::kStringEq, "USD");
    addArgument("TWO", "AMOUNT", zrrtest::kIntGt, "1000");

    addSubscription("S");
    link("BIG", "S");
    link("TWO", "S");
    {
        ZRRAction key = guarded<ZRRAction>();
        put(key.appName, sizeof key.appName, "G");
        put(key.msgName, sizeof key.msgName, "T");
        put(key.subsName, sizeof key.subsName, "S");
        put(key.actName, sizeof key.actName, "putqueue");
        put(key.optName, sizeof key.optName, "QUE_FORMAT");
        ZRRActionData data = guarded<ZRRActionData>();
        put(data.optVal, sizeof data.optVal, "Q1");
        int32_t action = 0;
        ASSERT_EQ(1, store().AddAction(&key, &data, &action)) << ZRGetErrorNo();
        ZRROption optKey = guarded<ZRROption>();
        put(optKey.appName, sizeof optKey.appName, "G");
        put(optKey.msgName, sizeof optKey.msgName, "T");
        put(optKey.subsName, sizeof optKey.subsName, "S");
        optKey.actSeqNum = action;
        put(optKey.optName, sizeof optKey.optName, "QUE_EXPIRY");
        ZRROptionData optData = guarded<ZRROptionData>();
        put(optData.optVal, sizeof optData.optVal, "60");
        ASSERT_EQ(1, store().AddOption(&optKey, &optData)) << ZRGetErrorNo();
    }
    addSubscription("S9");
    if (HasFatalFailure()) return;

    const int32_t appId = queryInt("SELECT APP_ID FROM ZRR_APP WHERE APP_NAME = 'G'");
    const int32_t msgId = queryInt("SELECT MSG_ID FROM ZRR_MSG_MSTR WHERE MSG_NAME = 'T'");
    RulesObj base(appId, msgId, "G", "T", &session(), *QORV::UTIK::I18NEncoding::GetContext("ISO-8859-1"));
    ASSERT_EQ(1, base.load());

    // Rules by name, with their argument counts and groups.
    std::map<std::string, Rule*> rules;
    for (int i = 0; i < base.GetRules().Capacity(); ++i)
        if (Rule* rule = base.GetRules().At(i)) rules[rule->getname()] = rule;
    ASSERT_EQ(Strings({"BIG", "TWO"}), [&] {
        Strings names;
        for (const auto& [name, rule] : rules) names.push_back(name);
        return names;
    }());
    EXPECT_EQ(1, rules["BIG"]->getArgumentCount());
    Rule* two = rules["TWO"];
    EXPECT_EQ(2, two->getArgumentCount());
    ASSERT_EQ(1, two->getBooleanOperatorCount());
    BooleanOperator* group = two->getBooleanOperator(1);
    ASSERT_NE(nullptr, group);
    EXPECT_EQ(1, group->GetSequence());
    EXPECT_EQ(std::string("&"), group->GetText());
    EXPECT_EQ(2, group->GetThreshold());
    EXPECT_EQ(0, group->GetParentSequence());

    // Operations, each with the values its argument rows hold.
    const OperationContainer& operations = base.GetOperationContainer();
    std::map<std::string, std::pair<int, int>> byField;  // field -> (operation id, operator)
    for (int i = 0; i < operations.GetMasterArray().Capacity(); ++i)
        if (const Operation* op = operations.GetMasterArray().At(i))
            byField[op->GetFieldName()] = {op->GetOperationId(), op->GetOperatorId()};
    ASSERT_EQ(2u, byField.size());
    ASSERT_EQ(1u, byField.count("AMOUNT"));
    ASSERT_EQ(1u, byField.count("CCY"));
    EXPECT_EQ(zrrtest::kIntGt, byField["AMOUNT"].second);
    EXPECT_EQ(zrrtest::kStringEq, byField["CCY"].second);
    EXPECT_EQ(3u, operations.GetArgumentCache().size());
    const auto values = [&](const std::string& field) {
        Strings out;
        auto range = operations.GetArgumentCache().equal_range(byField[field].first);
        for (auto it = range.first; it != range.second; ++it) {
            const auto& row = it->second;
            std::string owner = "rule " + std::to_string(row->ruleId);
            for (const auto& [name, rule] : rules)
                if (rule->getRuleId() == row->ruleId) owner = name;
            out.push_back(owner + ":" +
                          std::string(row->value ? row->value : "", static_cast<size_t>(row->valueLength)) +
                          ":" + std::to_string(row->wholePart));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(Strings({"BIG: :100", "TWO: :1000"}), values("AMOUNT"));
    EXPECT_EQ(Strings({"TWO:USD:0"}), values("CCY"));

    // S with its action and options in order, reached from both rules; S9 nowhere.
    Strings subscriptions;
    for (int i = 0; i < base.GetSubscriptions().Capacity(); ++i) {
        const Subscription* s = base.GetSubscriptions().At(i);
        if (!s) continue;
        std::string text = s->GetName();
        for (int a = 0; a < s->GetActions().Count(); ++a) {
            const SubscriptionAction* action = s->GetActions().At(a);
            text += " " + std::to_string(action->GetSequence()) + ":" + action->GetName();
            for (int o = 0; o < action->GetOptions().Count(); ++o) {
                const auto* option = action->GetOptions().At(o);
                text += " " + std::to_string(option->GetSequence()) + ":" + option->GetName() + "=" +
                        option->GetValue();
            }
        }
        text += " rules";
        for (int r = 0; r < s->GetRuleIds().Count(); ++r)
            text += " " + std::to_string(s->GetRuleIds().At(r)->intget());
        subscriptions.push_back(text);
    }
    const std::string ruleIds =
        std::to_string(rules["BIG"]->getRuleId()) + " " + std::to_string(two->getRuleId());
    EXPECT_EQ(Strings({"S 1:putqueue 1:QUE_FORMAT=Q1 2:QUE_EXPIRY=60 rules " + ruleIds}), subscriptions);
    for (Rule* rule : {rules["BIG"], two}) {
        ASSERT_EQ(1, rule->getLinkCount()) << rule->getname();
        EXPECT_EQ(queryInt("SELECT SUBN_ID FROM ZRR_SUBN_LIST WHERE SUBN_NAME = 'S'"), rule->getLink(0));
    }
}

}  // namespace
