#pragma once
// The rules manager: the one class through which programs manage rule definitions (application
// groups, message types, rules with their conditions and arguments, subscriptions with their actions
// and options, and the rights on rules and subscriptions) over a database session they own.
//
// Methods return 1 for success and 0 for failure, with the failure posted in the "Rmgr Message Set"
// and readable through GetErrorNo and GetErrorMessage; no method clears an earlier error when it
// starts. The entire deletions return 2 when they could not remove everything. With no transaction
// open on the session, a method that changes the database runs in a transaction of its own and
// leaves nothing behind when it fails; inside the caller's transaction a change that fails is taken
// back whole, and the caller's transaction holds what it held before the call.
// One object is used by one thread.
#include <cstdint>
#include <iosfwd>

#include "pvx26base/zrchangescope.h"
#include "pvx26tools/zrdate.h"
#include "xrperms/zrvdb.h"
#include "xrrules/xrrulesexport.h"
#include "xrrules/zrrapi.h"
#include "xrrules/zrrmerror.h"
#include "xrrules/zrrprops.h"
#include "zrcommon/zrctyparray.h"
#include "zrcommon/zrrcomponenttypes.h"

class ZRSesDBBase;
class ZRRMVDb;
class ZRRMApp;
class ZRRMRule;
class ZRRMSub;
class ZRRMPerm;

// The levels of the store's name-to-id cache that a change empties.
enum ZRRIdCacheLevel : int32_t {
    ZRR_IDCACHE_NONE = 0,
    ZRR_IDCACHE_APP = 1,
    ZRR_IDCACHE_MSG = 2,
    ZRR_IDCACHE_RULE = 3,
    ZRR_IDCACHE_SUBS = 4,
    // Every level, and the permission library's caches of the store's database: what a rollback
    // took back must not be answered from them.
    ZRR_IDCACHE_ALL = 5,
};

// Empties the store's name-to-id cache at one level (ZRR_IDCACHE_ALL: every level and the permission
// library's caches of the same database). A null store is ignored.
XRRULES_API void ZRRResetIdCache(ZRRMVDb* store, ZRRIdCacheLevel level);

class XRRULES_API ZRRMgrSet {
  public:
    // A null session, or one over which no store can be made, gives an object whose every method posts
    // -2622 and returns 0.
    explicit ZRRMgrSet(ZRSesDBBase* session);
    ~ZRRMgrSet();
    ZRRMgrSet(const ZRRMgrSet&) = delete;
    // Takes the session and the properties; makes a store of its own and starts with no walk.
    ZRRMgrSet& operator=(const ZRRMgrSet& other);

    // The last error of the thread, posted by any library.
    int GetErrorNo() const;
    const char* GetErrorMessage() const;

    // "ValRefomatOpts", "IgnorePermissions", "BatchMode", "ExportLineWidth" (case-sensitive), and
    // "Verbosity" whatever the name; the low byte of the value counts. Always 1.
    long ZRRMgrSetProperty(const char* name, int32_t value) const;

    // Application groups.
    long ZRRMgrAddApp(const ZRRApp* key, const ZRRAppData* data) const;
    long ZRRMgrReadApp(const ZRRApp* key, ZRRAppData* data) const;
    long ZRRMgrUpdateApp(const ZRRApp* key, const ZRRAppUpdate* update) const;
    long ZRRMgrDeleteEntireApp(const ZRRApp* key) const;
    long ZRRMgrGetFirstApp(ZRRAppReadData* data) const;
    long ZRRMgrGetNextApp(ZRRAppReadData* data) const;
    long ZRRMgrDuplicateApp(const ZRRApp* key, const char* newName) const;

    // Message types.
    long ZRRMgrAddMsg(const ZRRMsg* key, const ZRRMsgData* data) const;
    long ZRRMgrReadMsg(const ZRRMsg* key, ZRRMsgData* data) const;
    long ZRRMgrUpdateMsgName(const char* oldName, const char* newName) const;
    long ZRRMgrUpdateMsgNameInRuleSet(const char* appName, const char* oldName, const char* newName) const;
    long ZRRMgrDeleteEntireMsg(const ZRRMsg* key) const;
    long ZRRMgrGetFirstMsg(const ZRRMsg* key, ZRRMsgReadData* data) const;
    long ZRRMgrGetNextMsg(ZRRMsgReadData* data) const;
    long ZRRMgrDuplicateMsg(const ZRRMsg* key, const char* newName) const;
    long ZRRMgrCanDeleteMessageType(const char* msgName) const;

    // Rules.
    long ZRRMgrAddRule(const ZRRRule* key, const ZRRRuleData* data) const;
    long ZRRMgrReadRule(const ZRRRule* key, ZRRRuleData* data) const;
    long ZRRMgrUpdateRule(const ZRRRule* key, const ZRRRuleUpdate* update) const;
    long ZRRMgrDuplicateRule(const ZRRRule* key, const char* newName) const;
    long ZRRMgrDeleteEntireRule(const ZRRRule* key) const;
    long ZRRMgrDeleteSubscriptionFromRule(const ZRRRule* key, const char* subsName) const;
    long ZRRMgrGetFirstRule(const ZRRRule* key, ZRRRuleReadData* data) const;
    long ZRRMgrGetNextRule(ZRRRuleReadData* data) const;

    // Rule conditions and their arguments.
    long ZRRMgrAddExpression(const ZRRExp* key, ZRRExpData* data) const;
    long ZRRMgrReadExpression(const ZRRExp* key, ZRRExpData* data) const;
    long ZRRMgrUpdateExpression(const ZRRExp* key, ZRRExpData* data) const;
    long ZRRMgrAddArgument(const ZRRArg* key, ZRRArgData* data) const;
    long ZRRMgrUpdateArgument(ZRRArg* key, ZRRArgUpdate* update, int32_t seqNum) const;
    long ZRRMgrGetFirstArgument(ZRRArg* key, ZRRArgData* data) const;
    long ZRRMgrGetNextArgument(ZRRArgData* data) const;
    long ZRRMgrGetFirstExtArgument(ZRRArg* key, ZRRArgExtData* data) const;
    long ZRRMgrGetNextExtArgument(ZRRArgExtData* data) const;

    // Field names.
    // The operand text in `buffer1`; its field name into `buffer2` and the sibling field's name into
    // `buffer3`, 560 bytes each (at most 559 characters and a terminator).
    long ZRRMgrGetFieldNames(char* buffer1, char* buffer2, char* buffer3) const;
    long ZRRMgrUpdateFieldName(const char* oldName, const char* newName) const;
    long ZRRMgrCanDeleteField(const char* fieldName) const;
    // The operand in condition syntax into `output` (121 bytes); instance n >= 0 one instance, -1 none,
    // -2 all.
    long ZRRMgrCreateFullFieldName(char* fieldName, int32_t instance, ZRRFldFunc* func, char* compareValue,
                                   char* output) const;

    // Operators.
    long ZRRMgrGetFirstOperator(ZRROperator* data) const;
    long ZRRMgrGetNextOperator(ZRROperator* data) const;
    long ZRRMgrGetOperatorSymbol(int32_t operId, char* symbol) const;

    // Subscriptions.
    long ZRRMgrAddSubscription(const ZRRSubs* key, const ZRRSubsData* data) const;
    long ZRRMgrReadSubscription(const ZRRSubs* key, ZRRSubsData* data) const;
    long ZRRMgrUpdateSubscription(const ZRRSubs* key, const ZRRSubsUpdate* update) const;
    long ZRRMgrDuplicateSubscription(const ZRRSubs* key, const char* newName) const;
    long ZRRMgrDeleteEntireSubscription(const ZRRSubs* key) const;
    // The two subscription walks share one list and one cursor.
    long ZRRMgrGetFirstSubscription(const ZRRSubs* key, ZRRSubsReadData* data) const;
    long ZRRMgrGetNextSubscription(ZRRSubsReadData* data) const;
    long ZRRMgrGetFirstSubsBasedOnActionOptions(char* optName, char* optVal, const ZRRSubs* key,
                                                ZRRSubsReadData* data) const;
    long ZRRMgrGetNextSubsBasedOnActionOptions(ZRRSubsReadData* data) const;
    long ZRRMgrGetFirstRuleUsingSubs(const ZRRSubs* key, char* ruleName) const;
    long ZRRMgrGetNextRuleUsingSubs(char* ruleName) const;

    // Actions and options.
    long ZRRMgrAddAction(const ZRRAction* key, const ZRRActionData* data, int32_t* actSeqNum) const;
    long ZRRMgrGetFirstAction(const ZRRAction* key, ZRRActionReadData* data) const;
    long ZRRMgrGetNextAction(ZRRActionReadData* data) const;
    long ZRRMgrResequenceAction(const ZRRAction* key, int32_t from, int32_t to) const;
    long ZRRMgrUpdateAction(const ZRRAction* key, const ZRRActionUpdate* update, int32_t actSeqNum) const;
    long ZRRMgrDeleteAction(const ZRRAction* key, int32_t actSeqNum) const;
    long ZRRMgrAddOption(const ZRROption* key, const ZRROptionData* data) const;
    long ZRRMgrGetFirstOption(const ZRROption* key, ZRROptionReadData* data) const;
    long ZRRMgrGetNextOption(ZRROptionReadData* data) const;
    long ZRRMgrResequenceOption(const ZRROption* key, int32_t from, int32_t to) const;
    long ZRRMgrUpdateOption(const ZRROption* key, const ZRROptionUpdate* update, int32_t optSeqNum) const;
    long ZRRMgrDeleteOption(const ZRROption* key, int32_t optSeqNum) const;
    long ZRRMgrGetFirstOptionValue(char* actName, char* optName, ZRROption* key,
                                   ZRROptionReadData* data) const;
    long ZRRMgrGetNextOptionValue(ZRROption* key, ZRROptionReadData* data) const;

    // Rights and owners of rules and subscriptions.
    long ZRRMgrGetFirstPerm(const ZRRComponent* component, ZRUserPermissionData* data) const;
    long ZRRMgrGetNextPerm(ZRUserPermissionData* data) const;
    long ZRRMgrChangeOwner(const ZRRComponent* component, char* newOwner) const;
    long ZRRMgrSwitchOwner(const ZRRComponent* component, char* newOwner) const;
    long ZRRMgrUpdateOwnerPerm(const ZRRComponent* component, const ZRPermissionData* right) const;
    long ZRRMgrUpdatePublicPerm(const ZRRComponent* component, const ZRPermissionData* right) const;
    long ZRRMgrUpdateUserPerm(const ZRRComponent* component, const ZRUserPermissionData* right) const;
    // The same for a rule named by its key.
    long ZRRMgrAddOwnerPermission(const ZRRRule* key, const ZRPermissionData* right) const;
    long ZRRMgrUpdateOwnerPermission(const ZRRRule* key, const ZRPermissionData* right) const;
    long ZRRMgrAddOtherUserPermission(const ZRRRule* key, const ZRPermissionData* right) const;
    long ZRRMgrUpdateOtherUserPermission(const ZRRRule* key, const ZRPermissionData* right) const;
    long ZRRMgrUpdateOwner(const ZRRRule* key, char* newOwner) const;
    long ZRRMgrGetFirstRulePermission(const ZRRRule* key, ZRUserPermissionData* data) const;
    long ZRRMgrGetNextRulePermission(ZRUserPermissionData* data) const;
    // The database's users, separated by ";", into `buffer` of `size` bytes; the permission facade's
    // result.
    long ZRRMgrGetGlobalUserList(const char* buffer, int32_t size) const;
    long GetFirstComponentOwnedByUser(const char* user, ZRRRule* key) const;
    long GetFirstComponentOwnedByUser(const char* user, ZRRSubs* key) const;
    long GetNextComponentOwnedByUser(ZRRRule* key) const;
    long GetNextComponentOwnedByUser(ZRRSubs* key) const;
    long ChangeOwnerForHisComponents(const char* oldOwner, const char* newOwner, ZRRComponentTypes type,
                                     int32_t keepRead) const;

    // Store-wide lookups.
    long ZRRMgrGetIds(const char* appName, int32_t* appId, const char* msgName, int32_t* msgId,
                      const char* ruleName, int32_t* ruleId, const char* subsName, int32_t* subsId) const;
    long ZRRMgrGetSchemaVersion(char* version) const;

  private:
    // Tests reach the store, the property block and the change guard through it.
    friend struct ZRRMgrSetInspector;

    static constexpr float kVersion = 5.6f;

    // False, with -2622 posted, when the object has no store to work with.
    bool usable(int32_t line) const;

    // The change guard: the change runs in the session layer's change scope (zrchangescope.h). With no
    // transaction open on the session it runs in one of its own: committed when the result is not 0,
    // else rolled back; inside the caller's transaction it is taken back to where it began when it
    // answers 0. Either way its writers' turn is taken before it reads anything. A statement the
    // database refused fails the change with -2729 and the database's reason, whatever its parts
    // answered; a refused begin, turn or commit posts -2501, then -2729 with the reason. The id cache
    // is emptied when anything was taken back, and reset at `level` afterwards whatever the result.
    template <class Change>
    long guarded(ZRRIdCacheLevel level, int32_t line, Change&& change) const {
        if (!usable(line)) return 0;
        zr::db::ChangeScope scope(m_session);
        if (!scope.begun()) return refusedChange(scope, line);
        long result = 0;
        try {
            result = static_cast<long>(change());
        } catch (...) {
            scope.end(false);
            ZRRResetIdCache(m_store, ZRR_IDCACHE_ALL);
            throw;
        }
        return endChange(scope, result, level, line);
    }
    long endChange(zr::db::ChangeScope& scope, long result, ZRRIdCacheLevel level, int32_t line) const;
    // Posts why the database refused the change (its begin, turn, a statement or its commit); 0.
    long refusedChange(const zr::db::ChangeScope& scope, int32_t line) const;

    ZRSesDBBase* m_session;
    ZRRMVDb* m_store;
    ZRRMError* m_error;
    ZRRProperties* m_properties;
    mutable ZRRMApp* m_app;
    mutable ZRRMRule* m_rule;
    mutable ZRRMSub* m_sub;
    mutable ZRRMPerm* m_permList;
    mutable ZRRMPerm* m_ownership;
    mutable ZRctypArray<ZRRRuleReadData> m_rules;
    mutable ZRctypArray<ZRROperator> m_operators;
    mutable ZRctypArray<ZRRSubsReadData> m_subs;
    // The next element of each walk; -1 before its first GetFirst.
    mutable int32_t m_ruleCursor;
    mutable int32_t m_operatorCursor;
    mutable int32_t m_subsCursor;
};

// "On MM/DD/CCYY @ hh:mm:ss:mmm", each part two wide (three for milliseconds) and 0 as "00" ("000").
XRRULES_API std::ostream& operator<<(std::ostream& os, ZRDate& date);
