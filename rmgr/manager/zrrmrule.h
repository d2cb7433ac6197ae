#pragma once
// The rules manager's rule operations: a rule's row, its rights, its condition and arguments, and its
// links to subscriptions. Changes ask for the update right on the rule, listings for the read right;
// the facade keeps one object for the argument walks and frees it.
#include <cstdint>
#include <iosfwd>

#include "pvx26tools/zrargs.h"
#include "pvx26tools/zrstring.h"
#include "xrrules/zrrapi.h"
#include "xrrules/zrrmitems.h"
#include "zrcommon/narray.h"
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

    // ---- export and import ----
    // The records of one rule: 10004, its 10010 rows (no "Read" rows), 10011 and its 10013 links.
    // 1 on success; 0 when a read or a record fails (records written before stay).
    int ExportRules(const ZRRRule* key, std::iostream& file, const char* separator, const char* lineEnd,
                    void (*progress)(int));
    // The subscriptions linked to the rule that the written list does not hold yet; each written one
    // joins the list (owned by the caller).
    int Export(const ZRRRule* key, std::iostream& file, const char* separator, const char* lineEnd,
               void (*progress)(int), NSearchArray<StringArg, 1>* written);
    // Stores one imported rule under the conflict options: 1 stored or left alone by the options, 0
    // failed (a differing rule that no option lets through included).
    int Import(std::ostream& conflicts, OneRule* imported);
    // Sets *exists when the rule is stored and reads its data, text and links into the imported rule.
    int LoadStoredRule(int* exists, OneRule* imported);
    // 1 when the imported rule differs from the stored one (the report says how), else 0.
    int CompareImported(OneRule* imported);
    // The conflict report, then the option's decision: 1 store, 0 leave the stored rule.
    int ReportConflict(std::ostream& conflicts, OneRule* imported);
    int AskConflict(std::ostream& conflicts, OneRule* imported);
    int StoreImported(OneRule* imported);
    // The import's conflict options, copied from the rules import/export (non-zero means set).
    void SetOverwrite(int value) { m_overwrite = value; }
    void SetSkipDuplicate(int value) { m_skipDuplicate = value; }
    void SetInteractive(int value) { m_interactive = value; }
    void SetReportConflicts(int value) { m_reportConflicts = value; }
    const ZRString& GetReport() const { return m_report; }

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
    // The operator skipped the rule in the dialogue: it is left as stored, not failed.
    bool m_skipped = false;
};
