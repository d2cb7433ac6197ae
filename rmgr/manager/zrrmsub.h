#pragma once
// The worker of subscriptions, and the entry point of every action and option operation: changes run
// under the update right on the subscription, listings under the read right.
#include <cstdint>

#include "pvx26tools/zrstring.h"
#include "xrrules/zrrapi.h"
#include "xrrules/zrrmvdb.h"
#include "zrcommon/zrctyparray.h"

class ZRRMAct;

// Results are 1 for success and 0 for failure; DeleteEntire returns 2 when it deactivated the
// subscription instead of deleting it. No method rolls back what it wrote before a failure.
class ZRRMSub {
  public:
    explicit ZRRMSub(ZRRMVDb* store, float version = 5.6f) : m_store(store), m_version(version) {}
    virtual ~ZRRMSub();
    ZRRMSub(const ZRRMSub&) = delete;
    ZRRMSub& operator=(const ZRRMSub&) = delete;

    // A subscription of the key's rule set (no rule link) with its permission record; no right needed.
    long AddSubscription(const ZRRSubs* key, const ZRRSubsData* data);
    // skipCheck not 0 updates without the update check (and writes an audit record).
    long UpdateSubscription(const ZRRSubs* key, const ZRRSubsUpdate* update, int skipCheck);
    long ReadSubscription(const ZRRSubs* key, ZRRSubsData* data);
    // Deletes an owner's subscription; one the user may update but not own is deactivated (2). force
    // not 0 deletes without the delete check (and writes an audit record).
    long DeleteEntire(const ZRRSubs* key, int force);
    long GetFirstRuleUsingSubs(const ZRRSubs* key, char* ruleName);
    long GetNextRuleUsingSubs(char* ruleName);
    // A copy in the same message type, with every action and option and a permission record of its own,
    // linked to no rule.
    long DuplicateSubscription(const ZRRSubs* key, const char* newName);
    long Duplicate(const ZRRSubs* source, const ZRRSubs* target);
    // The database-wide option-value listing; no permission check.
    long GetFirstOptionValue(const char* actName, const char* optName, ZRROption* key,
                             ZRROptionReadData* data);
    long GetNextOptionValue(ZRROption* key, ZRROptionReadData* data);

    long AddAction(const ZRRAction* key, const ZRRActionData* data, int* actSeqNum);
    long UpdateAction(const ZRRAction* key, const ZRRActionUpdate* update, int actSeqNum);
    long ResequenceAction(const ZRRAction* key, int from, int to);
    long DeleteAction(const ZRRAction* key, int actSeqNum);
    long AddOption(const ZRROption* key, const ZRROptionData* data);
    long UpdateOption(const ZRROption* key, const ZRROptionUpdate* update, int optSeqNum);
    long ResequenceOption(const ZRROption* key, int from, int to);
    long DeleteOption(const ZRROption* key, int optSeqNum);
    long GetFirstAction(const ZRRAction* key, ZRRActionReadData* data);
    long GetNextAction(ZRRActionReadData* data);
    long GetFirstOption(const ZRROption* key, ZRROptionReadData* data);
    long GetNextOption(ZRROptionReadData* data);

  private:
    // The update check on the subscription an action or option record names; posts -2657 when refused.
    bool mayUpdate(const char* app, const char* msg, const char* subs);
    void dropOptionWorker();

    ZRRMVDb* m_store;
    float m_version;
    ZRctypArray<ZRRActionReadData> m_actions;
    int m_actionCursor = 0;
    ZRctypArray<ZRRNameData> m_rules;
    int m_ruleCursor = 0;
    ZRRMAct* m_optionWorker = nullptr;
    // The subscription import's conflict policy and the reason its conflict check gives.
    int m_overwrite = 0;
    int m_skipDuplicate = 0;
    int m_interactive = 0;
    int m_reportConflicts = 0;
    ZRString m_reason;
};
