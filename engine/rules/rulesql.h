#pragma once
// Every statement the rules engine runs: the reads of one rule base, the read of one subscription
// by name, and the lookup of an application group and message type by name. Names and ids are
// always bound, never written into the statement text.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "pvx26base/zrsqlobj.h"
#include "rulebaseloader.h"

// The longest application group, message type or subscription name that is looked up.
inline constexpr size_t kRulesMaxNameLength = 121;

// The statement holder of one rule base (application group and message type).
class RuleBaseSql : public RuleBaseLoader {
  public:
    RuleBaseSql(ZRSesDBBase* session, int32_t applicationId, int32_t messageTypeId);
    ~RuleBaseSql() override;
    RuleBaseSql(const RuleBaseSql&) = delete;
    RuleBaseSql& operator=(const RuleBaseSql&) = delete;

    int LoadRules(int32_t& error, RulesObj* rules) override;
    int LoadOps(int32_t& error, RulesObj* rules) override;
    int LoadBooleanOperators(int32_t& error, RulesObj* rules) override;
    int LoadArguments(int32_t& error, RulesObj* rules) override;
    int LoadSubsList(int32_t& error, RulesObj* rules) override;
    int LoadSubscriptions(int32_t& error, RulesObj* rules) override;
    int LoadSub(const char* name, Subscription*& subscription, int32_t& error) override;

    // The stored actions and options, resp. rule ids, of one subscription: 1, or 0 with the code in
    // `error` when the query fails or the subscription refuses a row.
    int LoadSubActions(int32_t subscriptionId, Subscription* subscription, int32_t& error);
    int LoadSubRules(int32_t subscriptionId, Subscription* subscription, int32_t& error);

  private:
    // Runs a statement whose first two parameters are this rule base's ids, under the session's
    // mutex; the row count, or negative on failure.
    int Query(const char* sql, std::initializer_list<ZRSqlParam> more = {});
    // Runs one of the rule base's reads: the row count, or -1 with the failure reported and its code
    // in `error` (noRowCode 0: no row is no failure).
    int ReadRows(int32_t& error, const char* sql, int32_t failureCode, int32_t noRowCode);

    ZRSesDBBase* m_session;
    int32_t m_applicationId;
    int32_t m_messageTypeId;
    std::unique_ptr<ZRSqlObj> m_statement;
};

// The statement holder of the name lookup.
class RulesSql {
  public:
    explicit RulesSql(ZRSesDBBase* session);
    ~RulesSql();
    RulesSql(const RulesSql&) = delete;
    RulesSql& operator=(const RulesSql&) = delete;

    // The ids of the application group and the message type, checking that the message type is
    // defined for the group: 1, or 0 with the code in `error`. The ids found so far are kept on
    // failure; the others are -1.
    int GetAppMsgIds(const char* applicationName, const char* messageTypeName, int32_t& applicationId,
                     int32_t& messageTypeId, int32_t& error);

  private:
    ZRSesDBBase* m_session;
    std::unique_ptr<ZRSqlObj> m_statement;
};
