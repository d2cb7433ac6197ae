#pragma once
// What a rule base reads its definitions through: six loaders that feed a RulesObj row by row
// through its Add... operations, in the order RulesObj::load calls them, and the read of one
// subscription by name for a reload. Each returns 1, or 0 with the failure's code in `error`.
#include <cstdint>

class RulesObj;
class Subscription;
class ZRSesDBBase;

class RuleBaseLoader {
  public:
    virtual ~RuleBaseLoader() = default;

    virtual int LoadRules(int32_t& error, RulesObj* rules) = 0;
    virtual int LoadOps(int32_t& error, RulesObj* rules) = 0;
    virtual int LoadBooleanOperators(int32_t& error, RulesObj* rules) = 0;
    virtual int LoadArguments(int32_t& error, RulesObj* rules) = 0;
    virtual int LoadSubsList(int32_t& error, RulesObj* rules) = 0;
    virtual int LoadSubscriptions(int32_t& error, RulesObj* rules) = 0;
    // The subscription stored under the name, with its actions, options and rule ids (the caller
    // owns it), or null with 1 when no such subscription is stored.
    virtual int LoadSub(const char* name, Subscription*& subscription, int32_t& error) = 0;
};

// The database reader of a rule base of this application group and message type over the session
// (the caller owns it); null without a session.
RuleBaseLoader* CreateRuleBaseLoader(ZRSesDBBase* session, int32_t applicationId, int32_t messageTypeId);
