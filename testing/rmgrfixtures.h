#pragma once
// Fixtures for tests of the rules manager: a facade over a fresh seeded database (one per user in the
// two-user kit), a snapshot of every table it may change, and makers of its records with the guard
// word set and the names filled.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <utility>
#include <vector>

#include "testing/dbfixture.h"
#include "testing/rulesfixtures.h"
#include "testing/testusers.h"
#include "xrrules/zrrapi.h"
#include "xrrules/zrrmgrset.h"
#include "xrrules/zrrmitems.h"
#include "xrrules/zrrmvdb.h"

// The facade's store, property block and change guard, for tests.
struct ZRRMgrSetInspector {
    static ZRRMVDb* store(const ZRRMgrSet& mgr) { return mgr.m_store; }
    static ZRRProperties properties(const ZRRMgrSet& mgr) { return *mgr.m_properties; }
    template <class Change>
    static long guarded(const ZRRMgrSet& mgr, ZRRIdCacheLevel level, Change&& change) {
        return mgr.guarded(level, __LINE__, change);
    }
};

namespace qorv::testing {

// A facade over the fixture's session. The rules manager's catalogue is registered and the thread's
// last error cleared before each case.
class RulesManagerTest : public DbTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    ZRRMgrSet& mgr() { return *m_mgr; }

  private:
    std::unique_ptr<ZRRMgrSet> m_mgr;
};

// The two-user kit with one facade per user.
class RulesManagerTwoUserTest : public TwoUserDbTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    ZRRMgrSet& ownerMgr() { return *m_ownerMgr; }
    ZRRMgrSet& otherMgr() { return *m_otherMgr; }

  private:
    std::unique_ptr<ZRRMgrSet> m_ownerMgr;
    std::unique_ptr<ZRRMgrSet> m_otherMgr;
};

// Every row of the rules and permission tables, so "unchanged" reads: rulesSnapshot(s) == before.
std::string rulesSnapshot(ZRSesDBBase& session);

// Sets the global counter of an id type ("APP_ID", "MSG_ID") to the last id that rows made with the
// builders took, so ids the store draws afterwards follow them.
int setRulesCounter(ZRSesDBBase& session, const char* idType, int32_t last);

// Copies as much of `text` as the field holds, always terminated.
template <size_t N>
void fillName(char (&field)[N], const std::string& text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Keys.
ZRRApp appKey(const std::string& app);
ZRRMsg msgKey(const std::string& app, const std::string& msg);
ZRRRule ruleKey(const std::string& app, const std::string& msg, const std::string& rule);
ZRRExp expKey(const std::string& app, const std::string& msg, const std::string& rule);
ZRRArg argKey(const std::string& app, const std::string& msg, const std::string& rule);
ZRRSubs subsKey(const std::string& app, const std::string& msg, const std::string& rule,
                const std::string& subs);
ZRRAction actionKey(const std::string& app, const std::string& msg, const std::string& rule,
                    const std::string& subs, const std::string& action, const std::string& option = "");
ZRROption optionKey(const std::string& app, const std::string& msg, const std::string& rule,
                    const std::string& subs, const std::string& action, int32_t actSeqNum,
                    const std::string& option = "");

// Data and update records.
ZRRAppData appData();
ZRRAppUpdate appUpdate(const std::string& newName);
ZRRMsgData msgData(const std::string& evalType = "");
ZRRRuleData ruleData(int32_t active = 1);
ZRRRuleUpdate ruleUpdate(const std::string& newName, int32_t active = 1);
// The expression text is long: the record is made on the heap.
std::unique_ptr<ZRRExpData> expData(const std::string& text = "");
ZRRArgData argData(const std::string& field1, int32_t operId, const std::string& compareValue,
                   const std::string& field2 = "", int32_t active = 1);
ZRRSubsData subsData(const std::string& owner = "", const std::string& comment = "", int32_t active = 1);
ZRRSubsUpdate subsUpdate(const std::string& newName, const std::string& owner = "",
                         const std::string& comment = "", int32_t active = 1);
ZRRActionData actionData(const std::string& optionValue = "");
ZRRActionUpdate actionUpdate(const std::string& newName);
ZRROptionData optionData(const std::string& value);
ZRROptionUpdate optionUpdate(const std::string& newName, const std::string& newValue);

// Read records, empty but for the guard word (the walks copy into them).
ZRRAppReadData appReadData();
ZRRMsgReadData msgReadData();
ZRRRuleReadData ruleReadData();
ZRRSubsReadData subsReadData();
ZRRActionReadData actionReadData();
ZRROptionReadData optionReadData();

// The actions of a new subscription in order, each with its options in order; the first option goes
// with the action (none: the store's "default").
using SubsActions = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// Adds subscription `subs` of app/msg (active, no rule link) and its actions and options through the
// facade: makeSubscription(mgr, "G", "T", "S", {{"putqueue", {{"QUE_FORMAT", "Q1"}}}}). 1 when every
// call succeeded, else 0 (the calls stop at the first failure).
int makeSubscription(const ZRRMgrSet& mgr, const std::string& app, const std::string& msg,
                     const std::string& subs, const SubsActions& actions = {});

// An imported subscription as the readers of an export file fill it: the key, the comment and active
// flag (no owner), and the actions in file order, numbered from 1, each with its option records
// numbered from 1 (an action with no options gets no option record).
std::unique_ptr<ZRRMSubscriptionSet> makeImportedSubscription(const std::string& app, const std::string& msg,
                                                              const std::string& rule, const std::string& subs,
                                                              const std::string& comment,
                                                              const SubsActions& actions = {},
                                                              int32_t active = 1);

// An imported rule as the readers of an export file fill it: the key and active flag (record 10004),
// the text with the expression key (record 10011; withText false leaves both empty, as a file of the
// older layout does) and one link per named subscription (records 10013).
std::unique_ptr<OneRule> makeImportedRule(const std::string& app, const std::string& msg, const std::string& rule,
                                          const std::string& text, const std::vector<std::string>& links = {},
                                          int32_t active = 1, bool withText = true);

// Makes the session's user a participant of the database, without any right: AddCurrentUser of a
// permission database interface over that session. 1 on success.
int makeParticipant(ZRSesDBBase& session);

// A rule made through the facade: its row, its text when one is given, and a link to each named
// subscription (made in the rule set when it is not there). 1 when every call succeeded.
long makeRule(const ZRRMgrSet& mgr, const std::string& app, const std::string& msg, const std::string& rule,
              const std::string& text, const std::vector<std::string>& subs = {});

// The starter rules of examples/starter_rules.exp through the facade: group SHOP with ORDER_CSV and
// ORDER_FIXED, each with its REVIEW subscription (ROUTE to ORDERS.REVIEW, priority 1), and the rules
// BIG_ORDER, KEY_ACCOUNT, NOT_ACME, HAS_DATE and SMALL_ORDER. "" on success, else what could not be made.
std::string makeStarterRules(const ZRRMgrSet& mgr);

// A rule and a subscription of a whole rule set as makeMessageType makes them: the rule's text and
// the subscriptions it is linked to; the subscription's actions with their options.
struct RuleSpec {
    std::string name;
    std::string text;
    std::vector<std::string> subs = {};
};
struct SubsSpec {
    std::string name;
    SubsActions actions = {};
};

// A message type of a group with its whole rule set, through the facade: the group when it is
// missing, the type (the store's default evaluation type), the subscriptions in order, then the rules
// with their texts and links:
//   makeMessageType(mgr, "G", "T", {{"R1", "A INT= 1", {"S1"}}}, {{"S1", {{"route", {}}}}, {"S2"}})
// 1 when every call succeeded, else 0 (the calls stop at the first failure).
int makeMessageType(const ZRRMgrSet& mgr, const std::string& app, const std::string& msg,
                    const std::vector<RuleSpec>& rules = {}, const std::vector<SubsSpec>& subscriptions = {});

}  // namespace qorv::testing
