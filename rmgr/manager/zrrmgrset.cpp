// The rules manager's facade: construction, properties, the change guard, the walks it keeps itself,
// the methods that go straight to the store, and the routing of every other method to its operation.
#include "xrrules/zrrmgrset.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <ostream>

#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrerror.h"
#include "utik21/usermessage.h"
#include "xrperms/zrpermissionmgr.h"
#include "xrperms/zrpermissions.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmargparser.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmapp.h"
#include "zrrmperm.h"
#include "zrrmrule.h"
#include "zrrmsub.h"

namespace {

const char* const kSource = "zrrmgrset";
const char* const kCatalogue = "ZRRulesDefinitionApiUserMessages.ctg";

void post(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
}

bool guardHeld(int32_t guard) {
    return static_cast<uint32_t>(guard) == ZR_RECORD_GUARD;
}

// Copies the element at the cursor into the caller's record and moves on; at the end (or before any
// GetFirst of the walk) posts the walk's end code and leaves the cursor where it is.
template <class T>
long nextElement(ZRctypArray<T>& list, int32_t& cursor, T* out, int32_t endCode, int32_t line) {
    const T* element = list.Get(cursor);
    if (element == nullptr) {
        post(line, endCode);
        return 0;
    }
    *out = *element;
    ++cursor;
    return 1;
}

// The same for records that carry a guard word: the caller's guard stays, the lists do not fill it.
template <class T>
long nextGuarded(ZRctypArray<T>& list, int32_t& cursor, T* out, int32_t endCode, int32_t line) {
    const int32_t guard = out->guard;
    const long result = nextElement(list, cursor, out, endCode, line);
    out->guard = guard;
    return result;
}

}  // namespace

// ---- the id cache ----

void ZRRResetIdCache(ZRRMVDb* store, ZRRIdCacheLevel level) {
    if (store == nullptr) return;
    // The store only tests which names are given; the deepest given level is emptied.
    switch (level) {
        case ZRR_IDCACHE_NONE:
            break;
        case ZRR_IDCACHE_APP:
            store->ResetIdCache("App", nullptr, nullptr, nullptr);
            break;
        case ZRR_IDCACHE_MSG:
            store->ResetIdCache("App", "Msg", nullptr, nullptr);
            break;
        case ZRR_IDCACHE_RULE:
            store->ResetIdCache("App", "Msg", "Rule", nullptr);
            break;
        case ZRR_IDCACHE_SUBS:
            store->ResetIdCache("App", "Msg", nullptr, "Sub");
            break;
        case ZRR_IDCACHE_ALL:
            store->ResetIdCache("App", "Msg", nullptr, "Sub");
            store->ResetIdCache("App", "Msg", "Rule", nullptr);
            store->ResetIdCache("App", "Msg", nullptr, nullptr);
            store->ResetIdCache("App", nullptr, nullptr, nullptr);
            ZRPermClearCaches(store->GetSession());
            break;
    }
}

// ---- life cycle ----

ZRRMgrSet::ZRRMgrSet(ZRSesDBBase* session)
    : m_session(session),
      m_store(nullptr),
      m_error(new ZRRMError),
      m_properties(new ZRRProperties()),
      m_app(nullptr),
      m_rule(nullptr),
      m_sub(nullptr),
      m_permList(nullptr),
      m_ownership(nullptr),
      m_ruleCursor(-1),
      m_operatorCursor(-1),
      m_subsCursor(-1) {
    m_store = CreateDB(m_session, m_properties);
    static std::once_flag registered;
    std::call_once(registered, [] { QORV::UTIK::UserMessageCatalogue::AddCatalogue(kCatalogue); });
}

ZRRMgrSet::~ZRRMgrSet() {
    DeleteDB(m_store);
    delete m_error;
    delete m_properties;
    delete m_app;
    delete m_rule;
    delete m_sub;
    delete m_permList;
    delete m_ownership;
}

ZRRMgrSet& ZRRMgrSet::operator=(const ZRRMgrSet& other) {
    if (this == &other) return *this;
    // Nothing of the other object's is shared: the store, the operation objects and the walks are
    // this object's own.
    DeleteDB(m_store);
    delete m_app;
    delete m_rule;
    delete m_sub;
    delete m_permList;
    delete m_ownership;
    m_app = nullptr;
    m_rule = nullptr;
    m_sub = nullptr;
    m_permList = nullptr;
    m_ownership = nullptr;
    m_rules.Clear();
    m_operators.Clear();
    m_subs.Clear();
    m_ruleCursor = -1;
    m_operatorCursor = -1;
    m_subsCursor = -1;
    m_session = other.m_session;
    *m_properties = *other.m_properties;
    m_store = CreateDB(m_session, m_properties);
    return *this;
}

bool ZRRMgrSet::usable(int32_t line) const {
    if (m_store != nullptr) return true;
    post(line, zrr::E_INVALID_OBJECT);
    return false;
}

long ZRRMgrSet::notBuilt(int32_t line) const {
    if (usable(line)) post(line, zrr::E_NOT_IMPLEMENTED);
    return 0;
}

// ---- the change guard ----

namespace {

// A failed transaction call, with what the session recorded.
void postSessionError(ZRSesDBBase* session, int32_t line) {
    const ZRSqlError* error = session->getError(0);
    ZRRPostMessage(
        kSource, line, zrr::E_DB_ERROR,
        {QORV::UTIK::UserMessageParameterForString(error != nullptr ? error->text.c_str() : ""),
         QORV::UTIK::UserMessageParameterForInt32(error != nullptr ? static_cast<int32_t>(error->code) : 0)});
}

}  // namespace

int32_t ZRRMgrSet::beginChange(int32_t line) const {
    if (m_session == nullptr || m_store == nullptr) {
        post(line, zrr::E_INVALID_OBJECT);
        return -1;
    }
    if (m_session->inTransaction()) return 0;
    if (m_session->beginTransaction() == 1) return 1;
    postSessionError(m_session, line);
    return -1;
}

long ZRRMgrSet::endChange(int32_t began, long result, ZRRIdCacheLevel level, int32_t line) const {
    if (began == 1) {
        if (result != 0 && m_session->commitTransaction() != 1) {
            postSessionError(m_session, line);
            result = 0;
        }
        if (result == 0) {
            m_session->rollbackTransaction();
            ZRRResetIdCache(m_store, ZRR_IDCACHE_ALL);
        }
    }
    ZRRResetIdCache(m_store, level);
    return result;
}

void ZRRMgrSet::abandonChange(int32_t began) const {
    if (began == 1 && m_session->inTransaction()) m_session->rollbackTransaction();
    ZRRResetIdCache(m_store, ZRR_IDCACHE_ALL);
}

// ---- errors and properties ----

int ZRRMgrSet::GetErrorNo() const {
    return ZRGetErrorNo();
}

const char* ZRRMgrSet::GetErrorMessage() const {
    return ZRGetErrorMessage();
}

long ZRRMgrSet::ZRRMgrSetProperty(const char* name, int32_t value) const {
    if (!usable(__LINE__)) return 0;
    const uint8_t byte = static_cast<uint8_t>(value);
    if (name == nullptr) return 1;
    if (std::strcmp(name, "ValRefomatOpts") == 0)
        m_properties->ValRefomatOpts = byte != 0 ? 1 : 0;
    else if (std::strcmp(name, "IgnorePermissions") == 0)
        m_properties->IgnorePermissions = byte;
    else if (std::strcmp(name, "BatchMode") == 0)
        m_properties->BatchMode = byte;
    else if (std::strcmp(name, "ExportLineWidth") == 0)
        m_properties->ExportLineWidth = byte;
    if (std::strcmp(name, "Verbosity") == 0) m_properties->Verbosity = byte;
    return 1;
}

// ---- the walks the facade keeps ----

long ZRRMgrSet::ZRRMgrGetFirstRule(const ZRRRule* key, ZRRRuleReadData* data) const {
    if (!usable(__LINE__)) return 0;
    if (!IsValidRecord(key) || data == nullptr || !guardHeld(data->guard)) {
        post(__LINE__, zrr::E_INVALID_RULE);
        return 0;
    }
    if (m_store->GetRuleList(key, &m_rules) == 0) {
        // Whatever the store left in the list is no walk.
        m_rules.Clear();
        return 0;
    }
    int32_t cursor = 0;
    if (nextGuarded(m_rules, cursor, data, zrr::E_NO_MORE_RULES, __LINE__) == 0) return 0;
    m_ruleCursor = cursor;
    return 1;
}

long ZRRMgrSet::ZRRMgrGetNextRule(ZRRRuleReadData* data) const {
    if (!usable(__LINE__)) return 0;
    if (data == nullptr) {
        post(__LINE__, zrr::E_INVALID_OBJECT);
        return 0;
    }
    return nextGuarded(m_rules, m_ruleCursor, data, zrr::E_NO_MORE_RULES, __LINE__);
}

long ZRRMgrSet::ZRRMgrGetFirstOperator(ZRROperator* data) const {
    if (!usable(__LINE__)) return 0;
    if (data == nullptr) {
        post(__LINE__, zrr::E_INVALID_OPERATOR);
        return 0;
    }
    if (m_store->GetOperatorList(&m_operators) == 0) {
        m_operators.Clear();
        return 0;
    }
    int32_t cursor = 0;
    if (nextElement(m_operators, cursor, data, zrr::E_NO_MORE_OPERATORS, __LINE__) == 0) return 0;
    m_operatorCursor = cursor;
    return 1;
}

long ZRRMgrSet::ZRRMgrGetNextOperator(ZRROperator* data) const {
    if (!usable(__LINE__)) return 0;
    if (data == nullptr) {
        post(__LINE__, zrr::E_INVALID_OPERATOR);
        return 0;
    }
    return nextElement(m_operators, m_operatorCursor, data, zrr::E_NO_MORE_OPERATORS, __LINE__);
}

long ZRRMgrSet::ZRRMgrGetFirstSubscription(const ZRRSubs* key, ZRRSubsReadData* data) const {
    if (!usable(__LINE__)) return 0;
    if (!IsValidRecord(key) || data == nullptr || !guardHeld(data->guard)) {
        post(__LINE__, zrr::E_INVALID_SUBS);
        return 0;
    }
    if (m_store->GetSubsList(key, &m_subs) == 0) {
        m_subs.Clear();
        return 0;
    }
    int32_t cursor = 0;
    if (nextGuarded(m_subs, cursor, data, zrr::E_NO_MORE_SUBS, __LINE__) == 0) return 0;
    m_subsCursor = cursor;
    return 1;
}

long ZRRMgrSet::ZRRMgrGetNextSubscription(ZRRSubsReadData* data) const {
    if (!usable(__LINE__)) return 0;
    if (data == nullptr) {
        post(__LINE__, zrr::E_INVALID_SUBS);
        return 0;
    }
    return nextGuarded(m_subs, m_subsCursor, data, zrr::E_NO_MORE_SUBS, __LINE__);
}

long ZRRMgrSet::ZRRMgrGetFirstSubsBasedOnActionOptions(char* optName, char* optVal, const ZRRSubs* key,
                                                       ZRRSubsReadData* data) const {
    if (!usable(__LINE__)) return 0;
    if (!IsValidRecord(key) || data == nullptr || !guardHeld(data->guard)) {
        post(__LINE__, zrr::E_INVALID_SUBS);
        return 0;
    }
    if (m_store->GetSubsByOptionValue(optName, optVal, key, &m_subs) == 0) {
        m_subs.Clear();
        return 0;
    }
    int32_t cursor = 0;
    if (nextGuarded(m_subs, cursor, data, zrr::E_NO_MORE_SUBS, __LINE__) == 0) return 0;
    m_subsCursor = cursor;
    return 1;
}

long ZRRMgrSet::ZRRMgrGetNextSubsBasedOnActionOptions(ZRRSubsReadData* data) const {
    return ZRRMgrGetNextSubscription(data);
}

// ---- straight to the store ----

long ZRRMgrSet::ZRRMgrGetOperatorSymbol(int32_t operId, char* symbol) const {
    if (!usable(__LINE__)) return 0;
    return m_store->GetOperatorSymbol(operId, symbol);
}

long ZRRMgrSet::ZRRMgrGetIds(const char* appName, int32_t* appId, const char* msgName, int32_t* msgId,
                             const char* ruleName, int32_t* ruleId, const char* subsName,
                             int32_t* subsId) const {
    if (!usable(__LINE__)) return 0;
    return m_store->GetIds(appName, appId, msgName, msgId, ruleName, ruleId, subsName, subsId);
}

long ZRRMgrSet::ZRRMgrGetSchemaVersion(char* version) const {
    if (!usable(__LINE__)) return 0;
    return m_store->GetSchemaVersion(version);
}

long ZRRMgrSet::ZRRMgrCreateFullFieldName(char* fieldName, int32_t instance, ZRRFldFunc* func,
                                          char* compareValue, char* output) const {
    if (!usable(__LINE__)) return 0;
    return ZRRMArgParser::CreateFullFieldName(fieldName, instance, func, compareValue, output);
}

long ZRRMgrSet::ZRRMgrGetGlobalUserList(const char* buffer, int32_t size) const {
    if (!usable(__LINE__)) return 0;
    ZRPermissions permissions(m_session, nullptr, 0, 0, 1);
    // The buffer is the caller's to fill.
    return permissions.ZRPerm_GetGlobalUserList(const_cast<char*>(buffer), size);
}

// ---- routed to the operation objects ----
// Each method builds its operation object and calls it; a change runs through guarded() with the
// id-cache level named above it. Until an operation is there, its method answers -2623.

// Change; id cache: group.
long ZRRMgrSet::ZRRMgrAddApp(const ZRRApp*, const ZRRAppData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrReadApp(const ZRRApp*, ZRRAppData*) const {
    return notBuilt(__LINE__);
}

// Change; id cache: group.
long ZRRMgrSet::ZRRMgrUpdateApp(const ZRRApp*, const ZRRAppUpdate*) const {
    return notBuilt(__LINE__);
}

// Change; id cache: group.
long ZRRMgrSet::ZRRMgrDeleteEntireApp(const ZRRApp*) const {
    return notBuilt(__LINE__);
}

// Through the group object.
long ZRRMgrSet::ZRRMgrGetFirstApp(ZRRAppReadData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrGetNextApp(ZRRAppReadData*) const {
    if (!usable(__LINE__)) return 0;
    if (m_app == nullptr) {
        post(__LINE__, zrr::E_NO_MORE_APPS);
        return 0;
    }
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrDuplicateApp(const ZRRApp*, const char*) const {
    return notBuilt(__LINE__);
}

// Change; id cache: message type.
long ZRRMgrSet::ZRRMgrAddMsg(const ZRRMsg*, const ZRRMsgData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrReadMsg(const ZRRMsg*, ZRRMsgData*) const {
    return notBuilt(__LINE__);
}

// Change; id cache: message type.
long ZRRMgrSet::ZRRMgrUpdateMsgName(const char*, const char*) const {
    return notBuilt(__LINE__);
}

// Change; id cache: message type.
long ZRRMgrSet::ZRRMgrUpdateMsgNameInRuleSet(const char*, const char*, const char*) const {
    return notBuilt(__LINE__);
}

// Change; id cache: message type.
long ZRRMgrSet::ZRRMgrDeleteEntireMsg(const ZRRMsg*) const {
    return notBuilt(__LINE__);
}

// Through the group object.
long ZRRMgrSet::ZRRMgrGetFirstMsg(const ZRRMsg*, ZRRMsgReadData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrGetNextMsg(ZRRMsgReadData*) const {
    if (!usable(__LINE__)) return 0;
    if (m_app == nullptr) {
        post(__LINE__, zrr::E_NO_MORE_APPS);
        return 0;
    }
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrDuplicateMsg(const ZRRMsg*, const char*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrCanDeleteMessageType(const char*) const {
    return notBuilt(__LINE__);
}

// Change; id cache: rule.
long ZRRMgrSet::ZRRMgrAddRule(const ZRRRule*, const ZRRRuleData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrReadRule(const ZRRRule*, ZRRRuleData*) const {
    return notBuilt(__LINE__);
}

// Change; id cache: rule.
long ZRRMgrSet::ZRRMgrUpdateRule(const ZRRRule*, const ZRRRuleUpdate*) const {
    return notBuilt(__LINE__);
}

// Change; id cache: rule.
long ZRRMgrSet::ZRRMgrDuplicateRule(const ZRRRule*, const char*) const {
    return notBuilt(__LINE__);
}

// Change; id cache: rule.
long ZRRMgrSet::ZRRMgrDeleteEntireRule(const ZRRRule*) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrDeleteSubscriptionFromRule(const ZRRRule*, const char*) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrAddExpression(const ZRRExp*, ZRRExpData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrReadExpression(const ZRRExp*, ZRRExpData*) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrUpdateExpression(const ZRRExp*, ZRRExpData*) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrAddArgument(const ZRRArg*, ZRRArgData*) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrUpdateArgument(ZRRArg*, ZRRArgUpdate*, int32_t) const {
    return notBuilt(__LINE__);
}

// Through the rule object.
long ZRRMgrSet::ZRRMgrGetFirstArgument(ZRRArg*, ZRRArgData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrGetNextArgument(ZRRArgData*) const {
    if (!usable(__LINE__)) return 0;
    if (m_rule == nullptr) {
        post(__LINE__, zrr::E_NO_MORE_ARGS);
        return 0;
    }
    return notBuilt(__LINE__);
}

// Through the rule object.
long ZRRMgrSet::ZRRMgrGetFirstExtArgument(ZRRArg*, ZRRArgExtData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrGetNextExtArgument(ZRRArgExtData*) const {
    if (!usable(__LINE__)) return 0;
    if (m_rule == nullptr) {
        post(__LINE__, zrr::E_NO_MORE_ARGS);
        return 0;
    }
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrGetFieldNames(char*, char*, char*) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrUpdateFieldName(const char*, const char*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrCanDeleteField(const char*) const {
    return notBuilt(__LINE__);
}

// Change; id cache: subscription. An empty rule name: a subscription of the message type; else one
// of the rule.
long ZRRMgrSet::ZRRMgrAddSubscription(const ZRRSubs*, const ZRRSubsData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrReadSubscription(const ZRRSubs*, ZRRSubsData*) const {
    return notBuilt(__LINE__);
}

// Change; id cache: subscription.
long ZRRMgrSet::ZRRMgrUpdateSubscription(const ZRRSubs*, const ZRRSubsUpdate*) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrDuplicateSubscription(const ZRRSubs*, const char*) const {
    return notBuilt(__LINE__);
}

// Change; id cache: subscription.
long ZRRMgrSet::ZRRMgrDeleteEntireSubscription(const ZRRSubs*) const {
    return notBuilt(__LINE__);
}

// Through the subscription object.
long ZRRMgrSet::ZRRMgrGetFirstRuleUsingSubs(const ZRRSubs*, char*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrGetNextRuleUsingSubs(char*) const {
    if (!usable(__LINE__)) return 0;
    if (m_sub == nullptr) return 0;
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrAddAction(const ZRRAction*, const ZRRActionData*, int32_t*) const {
    return notBuilt(__LINE__);
}

// Through the subscription object.
long ZRRMgrSet::ZRRMgrGetFirstAction(const ZRRAction*, ZRRActionReadData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrGetNextAction(ZRRActionReadData*) const {
    if (!usable(__LINE__)) return 0;
    if (m_sub == nullptr) return 0;
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrResequenceAction(const ZRRAction*, int32_t, int32_t) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrUpdateAction(const ZRRAction*, const ZRRActionUpdate*, int32_t) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrDeleteAction(const ZRRAction*, int32_t) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrAddOption(const ZRROption*, const ZRROptionData*) const {
    return notBuilt(__LINE__);
}

// Through the subscription object.
long ZRRMgrSet::ZRRMgrGetFirstOption(const ZRROption*, ZRROptionReadData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrGetNextOption(ZRROptionReadData*) const {
    if (!usable(__LINE__)) return 0;
    if (m_sub == nullptr) return 0;
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrResequenceOption(const ZRROption*, int32_t, int32_t) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrUpdateOption(const ZRROption*, const ZRROptionUpdate*, int32_t) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrDeleteOption(const ZRROption*, int32_t) const {
    return notBuilt(__LINE__);
}

// Through a subscription object made anew on every call.
long ZRRMgrSet::ZRRMgrGetFirstOptionValue(char*, char*, ZRROption*, ZRROptionReadData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrGetNextOptionValue(ZRROption*, ZRROptionReadData*) const {
    if (!usable(__LINE__)) return 0;
    if (m_sub == nullptr) {
        post(__LINE__, zrr::E_NO_MORE_OPTIONS);
        return 0;
    }
    return notBuilt(__LINE__);
}

// Through the permission-list object.
long ZRRMgrSet::ZRRMgrGetFirstPerm(const ZRRComponent*, ZRUserPermissionData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrGetNextPerm(ZRUserPermissionData*) const {
    if (!usable(__LINE__)) return 0;
    if (m_permList == nullptr) return 0;
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrChangeOwner(const ZRRComponent*, char*) const {
    return notBuilt(__LINE__);
}

// Change; through the ownership object.
long ZRRMgrSet::ZRRMgrSwitchOwner(const ZRRComponent*, char*) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrUpdateOwnerPerm(const ZRRComponent*, const ZRPermissionData*) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrUpdatePublicPerm(const ZRRComponent*, const ZRPermissionData*) const {
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ZRRMgrUpdateUserPerm(const ZRRComponent*, const ZRUserPermissionData*) const {
    return notBuilt(__LINE__);
}

// The rule forms: a component of type 1 around the key, then the component form.
long ZRRMgrSet::ZRRMgrAddOwnerPermission(const ZRRRule*, const ZRPermissionData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrUpdateOwnerPermission(const ZRRRule*, const ZRPermissionData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrAddOtherUserPermission(const ZRRRule*, const ZRPermissionData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrUpdateOtherUserPermission(const ZRRRule*, const ZRPermissionData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrUpdateOwner(const ZRRRule*, char*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrGetFirstRulePermission(const ZRRRule*, ZRUserPermissionData*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::ZRRMgrGetNextRulePermission(ZRUserPermissionData* data) const {
    return ZRRMgrGetNextPerm(data);
}

// Through the ownership object.
long ZRRMgrSet::GetFirstComponentOwnedByUser(const char*, ZRRRule*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::GetFirstComponentOwnedByUser(const char*, ZRRSubs*) const {
    return notBuilt(__LINE__);
}

long ZRRMgrSet::GetNextComponentOwnedByUser(ZRRRule*) const {
    if (!usable(__LINE__)) return 0;
    if (m_ownership == nullptr) return 0;
    return notBuilt(__LINE__);
}

long ZRRMgrSet::GetNextComponentOwnedByUser(ZRRSubs*) const {
    if (!usable(__LINE__)) return 0;
    if (m_ownership == nullptr) return 0;
    return notBuilt(__LINE__);
}

// Change.
long ZRRMgrSet::ChangeOwnerForHisComponents(const char*, const char*, ZRRComponentTypes, int32_t) const {
    return notBuilt(__LINE__);
}

// ---- dates ----

namespace {

// Two wide (three for milliseconds), blank-filled; 0 as all zeros.
void datePart(std::ostream& os, int value, bool milliseconds) {
    if (value == 0) {
        os << (milliseconds ? "000" : "00");
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, milliseconds ? "%3d" : "%2d", value);
    os << text;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, ZRDate& date) {
    os << "On ";
    datePart(os, date.month, false);
    os << '/';
    datePart(os, date.day, false);
    os << '/';
    datePart(os, date.century, false);
    datePart(os, date.year, false);
    os << " @ ";
    datePart(os, date.hour, false);
    os << ':';
    datePart(os, date.minute, false);
    os << ':';
    datePart(os, date.second, false);
    os << ':';
    datePart(os, date.milliseconds, true);
    return os;
}
