/*
 * Fixtures and builders for tests of the rules manager. The two fixtures open manager facades over
 * the database sessions of their base classes and close them first. The small builders start from
 * a guarded record and fill just the fields a test names, so the other fields keep what
 * guardedRecord put there. The make functions pass such records to the manager in dependency
 * order: group, message type, subscriptions, then the rules that link to them. They stop at the
 * first call that does not return 1 and undo nothing themselves. The makeImported functions build
 * the import structures in memory without calling a manager.
 */
#include "testing/rmgrfixtures.h"

#include <vector>

#include "pvx26tools/zrerror.h"
#include "testing/dumptables.h"
#include "testing/rows.h"
#include "utik21/usermessage.h"
#include "xrperms/zrvdb.h"

namespace qorv::testing {

namespace {

// Shared by both fixtures. The error state is cleared last, so nothing recorded during the set-up
// before it is still there when the managers are created and the case begins.
void prepareCase() {
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
    ZRClearError();
}

}  // namespace

void RulesManagerTest::SetUp() {
    DbTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // tested here before session() is used. The manager pointer then stays null, which the reset
    // in TearDown accepts.
    if (IsSkipped() || HasFatalFailure()) return;
    prepareCase();
    m_mgr = std::make_unique<ZRRMgrSet>(&session());
}

// The manager was built on the address of the session, so it is destroyed before the base class
// tears that session down.
void RulesManagerTest::TearDown() {
    m_mgr.reset();
    DbTest::TearDown();
}

void RulesManagerTwoUserTest::SetUp() {
    TwoUserDbTest::SetUp();
    // As in the single-user fixture: without this return the managers would be built on sessions
    // the base class may not have opened.
    if (IsSkipped() || HasFatalFailure()) return;
    prepareCase();
    m_ownerMgr = std::make_unique<ZRRMgrSet>(&ownerSession());
    m_otherMgr = std::make_unique<ZRRMgrSet>(&otherSession());
}

void RulesManagerTwoUserTest::TearDown() {
    // The facades go before the users' sessions.
    m_ownerMgr.reset();
    m_otherMgr.reset();
    TwoUserDbTest::TearDown();
}

std::string rulesSnapshot(ZRSesDBBase& session) {
    // A copy, because the permission tables are appended to it. The order is fixed, rules tables
    // first, so two snapshots of a test can be compared as plain text.
    std::vector<std::string> tables = kRulesTables;
    tables.insert(tables.end(), kPermissionTables.begin(), kPermissionTables.end());
    return dumpTables(session, tables);
}

// Sets the last number for one ID_TYPE whether or not its row exists. An existing row keeps its
// CHG_ACT; a new one starts with 0. The result is whatever exec reports for the statement that
// ran.
int setRulesCounter(ZRSesDBBase& session, const char* idType, int32_t last) {
    if (countRows(session, "ZRR_APP_CNTR", "ID_TYPE = ?", {idType}) > 0)
        return exec(session, "UPDATE ZRR_APP_CNTR SET SEQ_NUM = ? WHERE ID_TYPE = ?", {last, idType});
    return exec(session, "INSERT INTO ZRR_APP_CNTR (ID_TYPE, CHG_ACT, SEQ_NUM) VALUES (?, 0, ?)",
                {idType, last});
}

ZRRApp appKey(const std::string& app) {
    ZRRApp key = guardedRecord<ZRRApp>();
    fillName(key.appName, app);
    return key;
}

ZRRMsg msgKey(const std::string& app, const std::string& msg) {
    ZRRMsg key = guardedRecord<ZRRMsg>();
    fillName(key.appName, app);
    fillName(key.msgName, msg);
    return key;
}

ZRRRule ruleKey(const std::string& app, const std::string& msg, const std::string& rule) {
    ZRRRule key = guardedRecord<ZRRRule>();
    fillName(key.appName, app);
    fillName(key.msgName, msg);
    fillName(key.ruleName, rule);
    return key;
}

ZRRExp expKey(const std::string& app, const std::string& msg, const std::string& rule) {
    ZRRExp key = guardedRecord<ZRRExp>();
    fillName(key.appName, app);
    fillName(key.msgName, msg);
    fillName(key.ruleName, rule);
    return key;
}

// Names only the rule the argument belongs to; nothing here selects a single argument within it.
ZRRArg argKey(const std::string& app, const std::string& msg, const std::string& rule) {
    ZRRArg key = guardedRecord<ZRRArg>();
    fillName(key.appName, app);
    fillName(key.msgName, msg);
    fillName(key.ruleName, rule);
    return key;
}

ZRRSubs subsKey(const std::string& app, const std::string& msg, const std::string& rule,
                const std::string& subs) {
    ZRRSubs key = guardedRecord<ZRRSubs>();
    fillName(key.appName, app);
    fillName(key.msgName, msg);
    fillName(key.ruleName, rule);
    fillName(key.subsName, subs);
    return key;
}

// The option name is part of the action's key because adding an action carries its first option
// along, as makeSubscription does.
ZRRAction actionKey(const std::string& app, const std::string& msg, const std::string& rule,
                    const std::string& subs, const std::string& action, const std::string& option) {
    ZRRAction key = guardedRecord<ZRRAction>();
    fillName(key.appName, app);
    fillName(key.msgName, msg);
    fillName(key.ruleName, rule);
    fillName(key.subsName, subs);
    fillName(key.actName, action);
    fillName(key.optName, option);
    return key;
}

// actSeqNum ties the option to one particular action. For a stored action, pass the number that
// ZRRMgrAddAction handed back, not a position counted by the test.
ZRROption optionKey(const std::string& app, const std::string& msg, const std::string& rule,
                    const std::string& subs, const std::string& action, int32_t actSeqNum,
                    const std::string& option) {
    ZRROption key = guardedRecord<ZRROption>();
    fillName(key.appName, app);
    fillName(key.msgName, msg);
    fillName(key.ruleName, rule);
    fillName(key.subsName, subs);
    fillName(key.actName, action);
    key.actSeqNum = actSeqNum;
    fillName(key.optName, option);
    return key;
}

ZRRAppData appData() {
    return guardedRecord<ZRRAppData>();
}

ZRRAppUpdate appUpdate(const std::string& newName) {
    ZRRAppUpdate update = guardedRecord<ZRRAppUpdate>();
    fillName(update.newAppName, newName);
    return update;
}

ZRRMsgData msgData(const std::string& evalType) {
    ZRRMsgData data = guardedRecord<ZRRMsgData>();
    fillName(data.evalType, evalType);
    return data;
}

ZRRRuleData ruleData(int32_t active) {
    ZRRRuleData data = guardedRecord<ZRRRuleData>();
    data.ruleActive = active;
    return data;
}

ZRRRuleUpdate ruleUpdate(const std::string& newName, int32_t active) {
    ZRRRuleUpdate update = guardedRecord<ZRRRuleUpdate>();
    fillName(update.newRuleName, newName);
    update.ruleActive = active;
    return update;
}

// The record is returned on the heap and belongs to the caller, who must keep it alive for as long
// as a raw pointer to it is in use.
std::unique_ptr<ZRRExpData> expData(const std::string& text) {
    auto data = std::make_unique<ZRRExpData>(guardedRecord<ZRRExpData>());
    fillName(data->expText, text);
    return data;
}

// compareValue comes before field2 in the parameters. Both are strings, so swapping them compiles
// and quietly builds a different comparison.
ZRRArgData argData(const std::string& field1, int32_t operId, const std::string& compareValue,
                   const std::string& field2, int32_t active) {
    ZRRArgData data = guardedRecord<ZRRArgData>();
    fillName(data.fieldName1, field1);
    data.operId = operId;
    fillName(data.fieldName2, field2);
    fillName(data.compareValue, compareValue);
    data.argActive = active;
    return data;
}

ZRRSubsData subsData(const std::string& owner, const std::string& comment, int32_t active) {
    ZRRSubsData data = guardedRecord<ZRRSubsData>();
    fillName(data.owner, owner);
    fillName(data.comment, comment);
    data.subsActive = active;
    return data;
}

ZRRSubsUpdate subsUpdate(const std::string& newName, const std::string& owner, const std::string& comment,
                         int32_t active) {
    ZRRSubsUpdate update = guardedRecord<ZRRSubsUpdate>();
    fillName(update.newSubsName, newName);
    fillName(update.owner, owner);
    fillName(update.comment, comment);
    update.subsActive = active;
    return update;
}

ZRRActionData actionData(const std::string& optionValue) {
    ZRRActionData data = guardedRecord<ZRRActionData>();
    fillName(data.optVal, optionValue);
    return data;
}

ZRRActionUpdate actionUpdate(const std::string& newName) {
    ZRRActionUpdate update = guardedRecord<ZRRActionUpdate>();
    fillName(update.newActName, newName);
    return update;
}

ZRROptionData optionData(const std::string& value) {
    ZRROptionData data = guardedRecord<ZRROptionData>();
    fillName(data.optVal, value);
    return data;
}

ZRROptionUpdate optionUpdate(const std::string& newName, const std::string& newValue) {
    ZRROptionUpdate update = guardedRecord<ZRROptionUpdate>();
    fillName(update.newOptName, newName);
    fillName(update.newOptVal, newValue);
    return update;
}

ZRRAppReadData appReadData() {
    return guardedRecord<ZRRAppReadData>();
}
ZRRMsgReadData msgReadData() {
    return guardedRecord<ZRRMsgReadData>();
}
ZRRRuleReadData ruleReadData() {
    return guardedRecord<ZRRRuleReadData>();
}
ZRRSubsReadData subsReadData() {
    return guardedRecord<ZRRSubsReadData>();
}
ZRRActionReadData actionReadData() {
    return guardedRecord<ZRRActionReadData>();
}
ZRROptionReadData optionReadData() {
    return guardedRecord<ZRROptionReadData>();
}

// Adds the subscription, then each action with its options. For ROUTE with QUEUE and PRIORITY,
// QUEUE travels inside the add-action call and PRIORITY follows in one add-option call. Returns 1
// when everything was added, 0 at the first refusal.
int makeSubscription(const ZRRMgrSet& mgr, const std::string& app, const std::string& msg,
                     const std::string& subs, const SubsActions& actions) {
    // The empty rule name puts the subscription on the message type itself. makeRule later uses
    // the same subscription name with a rule name to link the two.
    const ZRRSubs key = subsKey(app, msg, "", subs);
    const ZRRSubsData data = subsData();
    if (mgr.ZRRMgrAddSubscription(&key, &data) != 1) return 0;
    for (const auto& [action, options] : actions) {
        // An action without options is added with an empty option name and value.
        const ZRRAction actKey =
            actionKey(app, msg, "", subs, action, options.empty() ? "" : options[0].first);
        const ZRRActionData actData = actionData(options.empty() ? "" : options[0].second);
        // Filled by ZRRMgrAddAction; the further options need it in their keys to reach this
        // action.
        int32_t number = 0;
        if (mgr.ZRRMgrAddAction(&actKey, &actData, &number) != 1) return 0;
        // Starts at 1 because option 0 was already added together with the action.
        for (size_t i = 1; i < options.size(); ++i) {
            const ZRROption optKey = optionKey(app, msg, "", subs, action, number, options[i].first);
            const ZRROptionData optData = optionData(options[i].second);
            if (mgr.ZRRMgrAddOption(&optKey, &optData) != 1) return 0;
        }
    }
    return 1;
}

// Builds the set an import would carry, numbering it by position: actions count from 1 through the
// set, and options count from 1 again within each action. Returns null when an action cannot be
// appended.
std::unique_ptr<ZRRMSubscriptionSet> makeImportedSubscription(const std::string& app, const std::string& msg,
                                                              const std::string& rule, const std::string& subs,
                                                              const std::string& comment,
                                                              const SubsActions& actions, int32_t active) {
    auto set = std::make_unique<ZRRMSubscriptionSet>();
    fillName(set->keyName, subs);
    set->subs = subsKey(app, msg, rule, subs);
    fillName(set->data.comment, comment);
    set->data.subsActive = active;
    int32_t number = 0;
    for (const auto& [action, options] : actions) {
        auto actionSet = std::make_unique<ZRRMActionSet>();
        actionSet->action = actionKey(app, msg, rule, subs, action);
        fillName(actionSet->data.actName, action);
        // Incremented before use, so the option records built below carry the same number as their
        // action.
        actionSet->data.actSeqNum = ++number;
        int32_t optionNumber = 0;
        for (const auto& [name, value] : options) {
            // optionNumber is still the zero-based index here and becomes the one-based sequence
            // number below: the first option sits at index 0 with optSeqNum 1. After the loop it
            // equals the option count.
            ZRRMOptionSet& record = actionSet->options.At(optionNumber);
            record.option = optionKey(app, msg, rule, subs, action, number, name);
            record.data = optionReadData();
            fillName(record.data.actName, action);
            record.data.actSeqNum = number;
            fillName(record.data.optName, name);
            fillName(record.data.optVal, value);
            record.data.optSeqNum = ++optionNumber;
        }
        actionSet->optionCount = optionNumber;
        // Ownership passes only after a successful append. On failure actionSet still owns the
        // action and frees it on return, so release() must not move above this check.
        if (!set->actions.Append(actionSet.get())) return nullptr;
        actionSet.release();
        ++set->actionCount;
    }
    return set;
}

std::unique_ptr<OneRule> makeImportedRule(const std::string& app, const std::string& msg, const std::string& rule,
                                          const std::string& text, const std::vector<std::string>& links,
                                          int32_t active, bool withText) {
    auto one = std::make_unique<OneRule>();
    one->rule = ruleKey(app, msg, rule);
    one->ruleData = ruleData(active);
    // Without text, the expression key and data stay as OneRule constructed them, and the text
    // argument is ignored.
    if (withText) {
        one->exp = expKey(app, msg, rule);
        fillName(one->expData.expText, text);
    }
    for (const auto& name : links) one->links.Append(new StringArg(name.c_str()));
    return one;
}

// Adds the session's current user through a short-lived permission object. The new id is not
// passed on; the caller gets only the result of AddCurrentUser, or 0 when the object could not be
// created.
int makeParticipant(ZRSesDBBase& session) {
    ZRPError error;
    ZRVDb* db = ZRCreateDB(&session, &error);
    if (db == nullptr) return 0;
    int32_t id = 0;
    // Kept in a variable so that the object is deleted whatever the outcome.
    const int result = db->AddCurrentUser(&id);
    ZRDeleteDB(db);
    return result;
}

// The rule goes in first because the expression and the links carry its name in their keys. An
// empty text adds a rule without an expression. Returns 1, or 0 at the first refusal.
long makeRule(const ZRRMgrSet& mgr, const std::string& app, const std::string& msg, const std::string& rule,
              const std::string& text, const std::vector<std::string>& subs) {
    const ZRRRule key = ruleKey(app, msg, rule);
    const ZRRRuleData data = ruleData();
    if (mgr.ZRRMgrAddRule(&key, &data) != 1) return 0;
    if (!text.empty()) {
        const ZRRExp exp = expKey(app, msg, rule);
        auto expression = expData(text);
        if (mgr.ZRRMgrAddExpression(&exp, expression.get()) != 1) return 0;
    }
    // Adding a subscription under a rule name makes the link. The callers in this file create the
    // subscription on the message type beforehand.
    for (const std::string& name : subs) {
        const ZRRSubs link = subsKey(app, msg, rule, name);
        const ZRRSubsData linkData = subsData();
        if (mgr.ZRRMgrAddSubscription(&link, &linkData) != 1) return 0;
    }
    return 1;
}

int makeMessageType(const ZRRMgrSet& mgr, const std::string& app, const std::string& msg,
                    const std::vector<RuleSpec>& rules, const std::vector<SubsSpec>& subscriptions) {
    const ZRRApp group = appKey(app);
    ZRRAppData groupData = appData();
    // The group may already exist, so several message types can be made in one group by repeated
    // calls. The message type itself is added without such a look-up.
    if (mgr.ZRRMgrReadApp(&group, &groupData) != 1) {
        // A fresh record, so that nothing the unsuccessful read may have written reaches the add.
        groupData = appData();
        if (mgr.ZRRMgrAddApp(&group, &groupData) != 1) return 0;
    }
    const ZRRMsg type = msgKey(app, msg);
    const ZRRMsgData typeData = msgData();
    if (mgr.ZRRMgrAddMsg(&type, &typeData) != 1) return 0;
    // Subscriptions come before rules because the rules refer to them by name.
    for (const SubsSpec& subs : subscriptions)
        if (makeSubscription(mgr, app, msg, subs.name, subs.actions) != 1) return 0;
    for (const RuleSpec& rule : rules)
        if (makeRule(mgr, app, msg, rule.name, rule.text, rule.subs) != 1) return 0;
    return 1;
}

// Fills the group SHOP with two message types and six rules. Returns an empty string on success,
// otherwise the step that failed, such as "message type ORDER_CSV"; a failed rule also brings the
// manager's error message.
std::string makeStarterRules(const ZRRMgrSet& mgr) {
    struct Rule {
        const char* type;
        const char* name;
        const char* text;
        // True links the rule to the REVIEW subscription of its own message type.
        bool linked;
    };
    // Numeric and text compares, an "|" group and an existence test on the starter's order fields.
    static const Rule kRules[] = {
        {"ORDER_CSV", "BIG_ORDER", "AMOUNT INT> 100000", true},
        {"ORDER_CSV", "KEY_ACCOUNT", "(CUSTOMER STRING= 'ACME' | CUSTOMER STRING= 'GLOBEX') & AMOUNT INT>= 5000", true},
        {"ORDER_CSV", "NOT_ACME", "CUSTOMER STRING<> 'ACME'", false},
        {"ORDER_CSV", "HAS_DATE", "ORDER_DATE EXIST", false},
        {"ORDER_FIXED", "BIG_ORDER", "AMOUNT INT> 100000", true},
        {"ORDER_FIXED", "SMALL_ORDER", "AMOUNT INT< 1000", false},
    };
    const char* group = "SHOP";
    const ZRRApp app = appKey(group);
    const ZRRAppData groupData = appData();
    if (mgr.ZRRMgrAddApp(&app, &groupData) != 1) return std::string("group ") + group;
    for (const char* type : {"ORDER_CSV", "ORDER_FIXED"}) {
        const ZRRMsg key = msgKey(group, type);
        const ZRRMsgData data = msgData();
        if (mgr.ZRRMgrAddMsg(&key, &data) != 1) return std::string("message type ") + type;
    }
    // The engine evaluates a message type only when some rule of it is linked to a subscription:
    // each type has its REVIEW.
    for (const char* type : {"ORDER_CSV", "ORDER_FIXED"}) {
        // One action, ROUTE, with two options: QUEUE is added with the action and PRIORITY after
        // it.
        if (makeSubscription(mgr, group, type, "REVIEW", {{"ROUTE", {{"QUEUE", "ORDERS.REVIEW"}, {"PRIORITY", "1"}}}}) != 1)
            return std::string("subscription ") + type + "/REVIEW";
    }
    // Runs last, since each rule needs its message type and a linked one needs REVIEW. A rule of a
    // new type also needs that type in both loops above.
    for (const Rule& r : kRules) {
        std::vector<std::string> links;
        if (r.linked) links.push_back("REVIEW");
        if (makeRule(mgr, group, r.type, r.name, r.text, links) != 1)
            return std::string("rule ") + r.type + "/" + r.name + ": " + mgr.GetErrorMessage();
    }
    return "";
}

}  // namespace qorv::testing
