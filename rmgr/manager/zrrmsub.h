#pragma once
// The worker of subscriptions, and the entry point of every action and option operation: changes run
// under the update right on the subscription, listings under the read right.
#include <cstdint>
#include <iosfwd>

#include "pvx26tools/zrstring.h"
#include "xrrules/zrrapi.h"
#include "xrrules/zrrmitems.h"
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

    // ---- export and import ----
    // Writes the subscription's records 10007, 10008, 10009 and 10012 (no "Read" rows) to the file.
    // 1 on success; 0 when a read or a record fails (records written before stay).
    long Export(std::iostream& file, const ZRRSubs* key, const char* separator, const char* lineEnd,
                void (*progress)(int));
    // Stores one imported subscription under the conflict options: 1 stored, the same or only
    // reported; 2 skipped; 0 failed.
    long Import(ZRRMSubscriptionSet* imported, void (*progress)(int), std::ostream& conflicts);
    // Writes the conflict report and applies the options: 1 store (mark 1 overwrite, 0 as new), 0 not.
    long ReportConflict(int* overwrite, const ZRRSubs* probe, const ZRRSubsData* stored,
                        ZRRMSubscriptionSet* imported, std::ostream& conflicts);
    // 0 the same, 1 different (the reason text says why), -1 the comparison failed.
    long CompareImported(const ZRRSubs* probe, const ZRRSubsData* stored, ZRRMSubscriptionSet* imported);
    long CompareImportedAction(const ZRRAction* key, const ZRRActionReadData* stored, ZRRMActionSet* imported);
    // The console dialogue: 1 store (mark 1 overwrite, or a new name given), 0 decline.
    long AskConflict(int* overwrite, std::ostream& conflicts, ZRRMSubscriptionSet* imported);
    void ShowStoredSubscription(const ZRRSubs* probe, const ZRRSubsData* stored);
    void ShowRulesUsingSubs(const ZRRSubs* probe);
    void ShowImportedSubscription(ZRRMSubscriptionSet* imported);
    // The import's conflict options, copied from the rules import/export (non-zero means set).
    void SetOverwrite(int value) { m_overwrite = value; }
    void SetSkipDuplicate(int value) { m_skipDuplicate = value; }
    void SetInteractive(int value) { m_interactive = value; }
    void SetReportConflicts(int value) { m_reportConflicts = value; }
    const ZRString& GetReason() const { return m_reason; }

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
