#pragma once
// The rules manager's rule operations: a rule's row, its rights, its condition and arguments, and its
// links to subscriptions. Changes ask for the update right on the rule, listings for the read right;
// the facade keeps one object for the argument walks and frees it.
#include <cstdint>

#include "pvx26tools/zrstring.h"
#include "xrrules/zrrapi.h"
#include "zrcommon/zrctyparray.h"

class ZRRMVDb;

// Results are 1 for success and 0 for failure; DeleteEntire returns 2 when it deactivated the rule
// instead of deleting it. Nothing is rolled back: the caller's transaction decides.
class ZRRMRule {
  public:
    explicit ZRRMRule(ZRRMVDb* store, float version = 5.6f) : m_store(store), m_version(version) {}
    ZRRMRule(const ZRRMRule&) = delete;
    ZRRMRule& operator=(const ZRRMRule&) = delete;

    // No right is needed; the new rule is registered with the rights of a new rule.
    long AddRule(const ZRRRule* key, const ZRRRuleData* data);
    long ReadRule(const ZRRRule* key, ZRRRuleData* data);
    // Renames and (de)activates; the permission record follows the name, also an unchanged one.
    long UpdateRule(const ZRRRule* key, const ZRRRuleUpdate* update);
    // skipPermission not 0 deletes without a right (and writes an audit record).
    long DeleteEntire(const ZRRRule* key, int skipPermission);
    // A copy with a fresh parse of the source's text and the source's links, in the source's message
    // type or another one; the copy gets the rights of a new rule.
    long Duplicate(const ZRRRule* source, const char* newName);
    long Duplicate(const ZRRRule* source, const ZRRRule* target);
    long DeleteSubscriptionFromRule(const ZRRRule* key, const char* subsName);
    // Makes the subscription in the rule set when it is not there, then links it to the key's rule.
    long AddSubscription(const ZRRSubs* key, const ZRRSubsData* data, int skipPermission);

    long AddExpression(const ZRRExp* key, ZRRExpData* data);
    long ReadExpression(const ZRRExp* key, ZRRExpData* data, int unused = 0);
    long UpdateExpression(const ZRRExp* key, ZRRExpData* data);
    long AddArgument(const ZRRArg* key, ZRRArgData* data);
    long UpdateArgument(const ZRRArg* key, ZRRArgUpdate* update, int seqNum);
    // Replaces the stored text by the one rebuilt from the arguments; a rebuild that fails leaves the
    // stored text as it was.
    long RefreshExpressionText(const ZRRArg* key);

    long GetFirstArgument(ZRRArg* key, ZRRArgData* data);
    long GetNextArgument(ZRRArgData* data);
    long GetFirstExtArgument(ZRRArg* key, ZRRArgExtData* data);
    long GetNextExtArgument(ZRRArgExtData* data);
    // The subscriptions linked to the key's rule; with an empty rule name, every one of the rule set.
    long GetFirstSubscription(const ZRRSubs* key, ZRRSubsReadData* data);
    long GetNextSubscription(ZRRSubsReadData* data);

    long GetFieldNames(char* operand, char* fieldName, char* siblingName);
    // Renames the field for every group (no right: fields have none; an audit record is written) and
    // refreshes the text of every rule that uses it.
    long UpdateFieldName(const char* oldName, const char* newName);
    long CanDeleteField(const char* fieldName);

  private:
    // The update check on the key's rule; posts -2657 when refused (and, with `postOnFailure`, also
    // when the check could not be made).
    bool mayUpdate(const ZRRRule& key, bool postOnFailure = false, float version = 5.6f);
    bool mayRead(const ZRRRule& key);

    ZRRMVDb* m_store;
    float m_version;
    ZRctypArray<ZRRArgData> m_args;
    int m_argCursor = 0;
    ZRctypArray<ZRRArgExtData> m_extArgs;
    int m_extArgCursor = 0;
    ZRctypArray<ZRRSubsReadData> m_subs;
    int m_subsCursor = 0;
    // The rule import's conflict policy and its report.
    int m_overwrite = 0;
    int m_skipDuplicate = 0;
    int m_interactive = 0;
    int m_reportConflicts = 0;
    ZRString m_report;
};
