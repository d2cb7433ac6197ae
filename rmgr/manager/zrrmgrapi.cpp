// The rules manager's C interface: opening and closing handles, the error functions, the property
// call, and one forwarding function per method of ZRRMgrSet.
#include "xrrules/zrrmgrapi.h"

#include <new>

#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "zrcommon/zredge.h"

namespace {

// Goes out with every message posted in this file, beside a line number. That line is the one of
// the forwarding function that was called, not one inside onHandle, so the pair tells which call
// failed.
const char* const kSource = "zrrmgrapi";
// Handed out by ZRRGetErrorMessage for a null handle. A string literal lives as long as the
// program, so the caller may keep the pointer and must not free it.
const char* const kInvalidHandleText = "Invalid rules management object passed in";
// "Memory allocation failure".
constexpr int32_t kNoMemory = -2648;

// One call on a live handle: body(), or 0 with the failure posted when it throws (a lost connection
// throws from the session; the facade has already taken back a change of its own).
template <class Body>
long onHandle(int32_t line, Body body) noexcept {
    // The 0L is what a caller gets after a throw, the same 0 a forwarding function gives for a
    // null handle. The return value alone does not tell the two apart; ZRRGetErrorNo does, since
    // it answers a null handle with a code of its own. Because onHandle is noexcept, an exception
    // that still got out of here would end the program through std::terminate instead of unwinding
    // into a C caller.
    return zr::guardEdge(0L, body, [line](zr::EdgeFailure kind, const char* text) {
        if (kind == zr::EdgeFailure::OutOfMemory) {
            // Only the code is posted: the text that came with the failure is dropped, and no
            // parameter objects are built at a moment when memory has run out.
            ZRRPostMessage(kSource, line, kNoMemory);
        } else {
            // Every kind other than OutOfMemory ends here, so E_DB_ERROR is also the code for an
            // exception that has nothing to do with the database; the text in the first parameter
            // is then the only clue to the cause. The second parameter is a fixed 0, as the
            // handler receives a kind and a text but no error number.
            ZRRPostMessage(kSource, line, zrr::E_DB_ERROR,
                           {QORV::UTIK::UserMessageParameterForString(text),
                            QORV::UTIK::UserMessageParameterForInt32(0)});
        }
    });
}

// A call without a handle to report through: its null result says enough.
template <class Body>
auto quietly(Body body) noexcept -> decltype(body()) {
    // The braces value-initialise whatever type the body returns, which is a null pointer for the
    // three bodies passed in this file. The handler is empty, so the reason for the failure is
    // lost. A body returning a number would turn a throw into a plain 0 that looks like a result,
    // so keep this for calls whose null means failure.
    return zr::guardEdge(decltype(body()){}, body, [](zr::EdgeFailure, const char*) {});
}

}  // namespace

// ---- Life cycle, errors and properties ----

ZRRMgrSet* ZR_STDCALL ZRRMgrOpen(ZRSesDBBase* session) {
    // ZRRMgrInit relies on this test as well: it passes its session interface on unchecked, null
    // included.
    if (session == nullptr) return nullptr;
    // Covers both a failed allocation and a throwing constructor; in the second case the language
    // releases the memory itself, so nothing leaks. A handle that is returned belongs to the
    // caller until it is given to ZRRMgrClose.
    return quietly([session] { return new ZRRMgrSet(session); });
}

// Opens a handle from a DbmsSession by way of the interface it gives out. A null session, one that
// is not usable, a throw on the way and a failed ZRRMgrOpen all give the same null, and nothing is
// posted here to tell them apart.
ZRRMgrSet* ZR_STDCALL ZRRMgrInit(DbmsSession* session) {
    if (session == nullptr) return nullptr;
    // The return type has to be spelled out: one return gives nullptr and the other a pointer, and
    // a lambda cannot deduce a common type from the two. It is also the type from which quietly
    // makes its null result.
    ZRSesDBBase* base = quietly([session]() -> ZRSesDBBase* {
        // Asked before the interface is fetched, so an unusable session is never asked for one.
        // Both calls sit inside the guard, and a throw from either leaves base null.
        if (session->isUsable() == 0) return nullptr;
        return session->getSessionInterface();
    });
    // No test of base is needed, as ZRRMgrOpen returns null for a null one. Only the interface is
    // passed on; the handle is not given the DbmsSession it came from.
    return ZRRMgrOpen(base);
}

// A null handle is accepted, since deleting a null pointer does nothing. After this call the
// handle must not be used or closed again: the other functions compare it with null only, and a
// closed handle is not null.
void ZR_STDCALL ZRRMgrClose(ZRRMgrSet* handle) {
    delete handle;  // destructors throw nothing; the session stays the caller's
}

// Differs from the forwarding functions in two ways: a null handle gives an error code instead of
// 0, and the call does not go through onHandle, whose handler would post a further message while
// the caller is asking about the last one.
int ZR_STDCALL ZRRGetErrorNo(ZRRMgrSet* h) {
    // Nothing is posted for a null handle: the last error stays readable through a valid one.
    if (h == nullptr) return zrr::E_INVALID_OBJECT;
    return h->GetErrorNo();
}

// The result can be a null pointer even for a valid handle, namely when fetching the message
// throws, so test it before printing. A null handle, by contrast, does give a text.
const char* ZR_STDCALL ZRRGetErrorMessage(ZRRMgrSet* h) {
    if (h == nullptr) return kInvalidHandleText;
    return quietly([h] { return h->GetErrorMessage(); });
}

// Has the same shape as the functions the macro below makes. The property name is not looked at
// here, null or not; it goes to the method as given.
long ZR_STDCALL ZRRMgrSetProperty(ZRRMgrSet* h, const char* name, int32_t value) {
    if (h == nullptr) return 0;
    // __LINE__ is expanded here and passed down, so a posted message points at this function.
    // Capturing the parameters by reference is enough, because the body's result is needed before
    // onHandle can return.
    return onHandle(__LINE__, [&] { return h->ZRRMgrSetProperty(name, value); });
}

// ---- Forwarding: name(h, ...) calls h->name(...), 0 for a null handle ----

#define ZRRMGR_FORWARD(name, params, args)                                 \
    long ZR_STDCALL name params {                                          \
        if (h == nullptr) return 0;                                        \
        return onHandle(__LINE__, [&] { return h->name args; });           \
    }

// Application groups.
ZRRMGR_FORWARD(ZRRMgrAddApp, (ZRRMgrSet * h, const ZRRApp* key, const ZRRAppData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrReadApp, (ZRRMgrSet * h, const ZRRApp* key, ZRRAppData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrUpdateApp, (ZRRMgrSet * h, const ZRRApp* key, const ZRRAppUpdate* update), (key, update))
ZRRMGR_FORWARD(ZRRMgrDeleteEntireApp, (ZRRMgrSet * h, const ZRRApp* key), (key))
ZRRMGR_FORWARD(ZRRMgrGetFirstApp, (ZRRMgrSet * h, ZRRAppReadData* data), (data))
ZRRMGR_FORWARD(ZRRMgrGetNextApp, (ZRRMgrSet * h, ZRRAppReadData* data), (data))
ZRRMGR_FORWARD(ZRRMgrDuplicateApp, (ZRRMgrSet * h, const ZRRApp* key, const char* newName), (key, newName))

// Message types.
ZRRMGR_FORWARD(ZRRMgrAddMsg, (ZRRMgrSet * h, const ZRRMsg* key, const ZRRMsgData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrReadMsg, (ZRRMgrSet * h, const ZRRMsg* key, ZRRMsgData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrUpdateMsgNameInRuleSet,
               (ZRRMgrSet * h, const char* appName, const char* oldName, const char* newName),
               (appName, oldName, newName))
ZRRMGR_FORWARD(ZRRMgrUpdateMsgName, (ZRRMgrSet * h, const char* oldName, const char* newName), (oldName, newName))
ZRRMGR_FORWARD(ZRRMgrDeleteEntireMsg, (ZRRMgrSet * h, const ZRRMsg* key), (key))
ZRRMGR_FORWARD(ZRRMgrGetFirstMsg, (ZRRMgrSet * h, const ZRRMsg* key, ZRRMsgReadData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrGetNextMsg, (ZRRMgrSet * h, ZRRMsgReadData* data), (data))
ZRRMGR_FORWARD(ZRRMgrDuplicateMsg, (ZRRMgrSet * h, const ZRRMsg* key, const char* newName), (key, newName))
ZRRMGR_FORWARD(ZRRMgrCanDeleteMessageType, (ZRRMgrSet * h, const char* msgName), (msgName))

// Rules and their rights.
ZRRMGR_FORWARD(ZRRMgrAddRule, (ZRRMgrSet * h, const ZRRRule* key, const ZRRRuleData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrAddOwnerPermission, (ZRRMgrSet * h, const ZRRRule* key, const ZRPermissionData* right),
               (key, right))
ZRRMGR_FORWARD(ZRRMgrUpdateOwner, (ZRRMgrSet * h, const ZRRRule* key, char* newOwner), (key, newOwner))
ZRRMGR_FORWARD(ZRRMgrAddOtherUserPermission,
               (ZRRMgrSet * h, const ZRRRule* key, const ZRPermissionData* right), (key, right))
ZRRMGR_FORWARD(ZRRMgrDeleteEntireRule, (ZRRMgrSet * h, const ZRRRule* key), (key))
ZRRMGR_FORWARD(ZRRMgrGetFirstRule, (ZRRMgrSet * h, const ZRRRule* key, ZRRRuleReadData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrGetNextRule, (ZRRMgrSet * h, ZRRRuleReadData* data), (data))
ZRRMGR_FORWARD(ZRRMgrReadRule, (ZRRMgrSet * h, const ZRRRule* key, ZRRRuleData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrGetFirstRulePermission, (ZRRMgrSet * h, const ZRRRule* key, ZRUserPermissionData* data),
               (key, data))
ZRRMGR_FORWARD(ZRRMgrGetNextPerm, (ZRRMgrSet * h, ZRUserPermissionData* data), (data))
ZRRMGR_FORWARD(ZRRMgrUpdateRule, (ZRRMgrSet * h, const ZRRRule* key, const ZRRRuleUpdate* update), (key, update))
ZRRMGR_FORWARD(ZRRMgrDuplicateRule, (ZRRMgrSet * h, const ZRRRule* key, const char* newName), (key, newName))
ZRRMGR_FORWARD(ZRRMgrDeleteSubscriptionFromRule, (ZRRMgrSet * h, const ZRRRule* key, const char* subsName),
               (key, subsName))

// The second names of three functions: one body, so one address under both names.
long ZR_STDCALL ZRRMgrUpdateOwnerPermission(ZRRMgrSet* h, const ZRRRule* key, const ZRPermissionData* right)
    __attribute__((alias("ZRRMgrAddOwnerPermission")));
// The alias attribute names its target by symbol, as a string. The target must therefore be
// defined in this same source file, under exactly that unmangled name, which takes C linkage. Both
// declarations must keep the same parameters: when the target's list changes, change this one with
// it. Adding and updating such a right are thus one operation, ZRRMgrAddOtherUserPermission on the
// handle, and a failure posted from either name carries the same line.
long ZR_STDCALL ZRRMgrUpdateOtherUserPermission(ZRRMgrSet* h, const ZRRRule* key, const ZRPermissionData* right)
    __attribute__((alias("ZRRMgrAddOtherUserPermission")));
// No method of this name is called on the handle: the call runs ZRRMgrGetNextPerm, so a change to
// that function changes this one too.
long ZR_STDCALL ZRRMgrGetNextRulePermission(ZRRMgrSet* h, ZRUserPermissionData* data)
    __attribute__((alias("ZRRMgrGetNextPerm")));

// Operators and field names.
ZRRMGR_FORWARD(ZRRMgrGetFirstOperator, (ZRRMgrSet * h, ZRROperator* data), (data))
ZRRMGR_FORWARD(ZRRMgrGetNextOperator, (ZRRMgrSet * h, ZRROperator* data), (data))
ZRRMGR_FORWARD(ZRRMgrGetOperatorSymbol, (ZRRMgrSet * h, int32_t operId, char* symbol), (operId, symbol))
ZRRMGR_FORWARD(ZRRMgrGetFieldNames, (ZRRMgrSet * h, char* buffer1, char* buffer2, char* buffer3),
               (buffer1, buffer2, buffer3))

// Rule conditions and their arguments.
ZRRMGR_FORWARD(ZRRMgrAddExpression, (ZRRMgrSet * h, const ZRRExp* key, ZRRExpData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrReadExpression, (ZRRMgrSet * h, const ZRRExp* key, ZRRExpData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrUpdateExpression, (ZRRMgrSet * h, const ZRRExp* key, ZRRExpData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrAddArgument, (ZRRMgrSet * h, const ZRRArg* key, ZRRArgData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrGetFirstArgument, (ZRRMgrSet * h, ZRRArg* key, ZRRArgData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrGetNextArgument, (ZRRMgrSet * h, ZRRArgData* data), (data))
ZRRMGR_FORWARD(ZRRMgrGetFirstExtArgument, (ZRRMgrSet * h, ZRRArg* key, ZRRArgExtData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrGetNextExtArgument, (ZRRMgrSet * h, ZRRArgExtData* data), (data))
ZRRMGR_FORWARD(ZRRMgrUpdateArgument, (ZRRMgrSet * h, ZRRArg* key, ZRRArgUpdate* update, int32_t seqNum),
               (key, update, seqNum))
ZRRMGR_FORWARD(ZRRMgrUpdateFieldName, (ZRRMgrSet * h, const char* oldName, const char* newName),
               (oldName, newName))
ZRRMGR_FORWARD(ZRRMgrCanDeleteField, (ZRRMgrSet * h, const char* fieldName), (fieldName))

// Subscriptions.
ZRRMGR_FORWARD(ZRRMgrAddSubscription, (ZRRMgrSet * h, const ZRRSubs* key, const ZRRSubsData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrReadSubscription, (ZRRMgrSet * h, const ZRRSubs* key, ZRRSubsData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrGetFirstSubscription, (ZRRMgrSet * h, const ZRRSubs* key, ZRRSubsReadData* data),
               (key, data))
ZRRMGR_FORWARD(ZRRMgrGetNextSubscription, (ZRRMgrSet * h, ZRRSubsReadData* data), (data))
ZRRMGR_FORWARD(ZRRMgrUpdateSubscription, (ZRRMgrSet * h, const ZRRSubs* key, const ZRRSubsUpdate* update),
               (key, update))
ZRRMGR_FORWARD(ZRRMgrGetFirstRuleUsingSubs, (ZRRMgrSet * h, const ZRRSubs* key, char* ruleName),
               (key, ruleName))
ZRRMGR_FORWARD(ZRRMgrGetNextRuleUsingSubs, (ZRRMgrSet * h, char* ruleName), (ruleName))
ZRRMGR_FORWARD(ZRRMgrDuplicateSubscription, (ZRRMgrSet * h, const ZRRSubs* key, const char* newName),
               (key, newName))
ZRRMGR_FORWARD(ZRRMgrDeleteEntireSubscription, (ZRRMgrSet * h, const ZRRSubs* key), (key))
ZRRMGR_FORWARD(ZRRMgrGetFirstSubsBasedOnActionOptions,
               (ZRRMgrSet * h, char* optName, char* optVal, const ZRRSubs* key, ZRRSubsReadData* data),
               (optName, optVal, key, data))
ZRRMGR_FORWARD(ZRRMgrGetNextSubsBasedOnActionOptions, (ZRRMgrSet * h, ZRRSubsReadData* data), (data))

// Actions and options.
ZRRMGR_FORWARD(ZRRMgrAddAction,
               (ZRRMgrSet * h, const ZRRAction* key, const ZRRActionData* data, int32_t* actSeqNum),
               (key, data, actSeqNum))
ZRRMGR_FORWARD(ZRRMgrGetFirstAction, (ZRRMgrSet * h, const ZRRAction* key, ZRRActionReadData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrGetNextAction, (ZRRMgrSet * h, ZRRActionReadData* data), (data))
ZRRMGR_FORWARD(ZRRMgrResequenceAction, (ZRRMgrSet * h, const ZRRAction* key, int32_t from, int32_t to),
               (key, from, to))
ZRRMGR_FORWARD(ZRRMgrUpdateAction,
               (ZRRMgrSet * h, const ZRRAction* key, const ZRRActionUpdate* update, int32_t actSeqNum),
               (key, update, actSeqNum))
ZRRMGR_FORWARD(ZRRMgrDeleteAction, (ZRRMgrSet * h, const ZRRAction* key, int32_t actSeqNum), (key, actSeqNum))
ZRRMGR_FORWARD(ZRRMgrAddOption, (ZRRMgrSet * h, const ZRROption* key, const ZRROptionData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrGetFirstOption, (ZRRMgrSet * h, const ZRROption* key, ZRROptionReadData* data), (key, data))
ZRRMGR_FORWARD(ZRRMgrGetNextOption, (ZRRMgrSet * h, ZRROptionReadData* data), (data))
ZRRMGR_FORWARD(ZRRMgrResequenceOption, (ZRRMgrSet * h, const ZRROption* key, int32_t from, int32_t to),
               (key, from, to))
ZRRMGR_FORWARD(ZRRMgrUpdateOption,
               (ZRRMgrSet * h, const ZRROption* key, const ZRROptionUpdate* update, int32_t optSeqNum),
               (key, update, optSeqNum))
ZRRMGR_FORWARD(ZRRMgrDeleteOption, (ZRRMgrSet * h, const ZRROption* key, int32_t optSeqNum), (key, optSeqNum))

// Rights and owners of rules and subscriptions.
ZRRMGR_FORWARD(ZRRMgrGetFirstPerm, (ZRRMgrSet * h, const ZRRComponent* component, ZRUserPermissionData* data),
               (component, data))
ZRRMGR_FORWARD(ZRRMgrChangeOwner, (ZRRMgrSet * h, const ZRRComponent* component, char* newOwner),
               (component, newOwner))
ZRRMGR_FORWARD(ZRRMgrSwitchOwner, (ZRRMgrSet * h, const ZRRComponent* component, char* newOwner),
               (component, newOwner))
ZRRMGR_FORWARD(ZRRMgrGetGlobalUserList, (ZRRMgrSet * h, const char* buffer, int32_t size), (buffer, size))
ZRRMGR_FORWARD(ZRRMgrUpdateOwnerPerm,
               (ZRRMgrSet * h, const ZRRComponent* component, const ZRPermissionData* right), (component, right))
ZRRMGR_FORWARD(ZRRMgrUpdatePublicPerm,
               (ZRRMgrSet * h, const ZRRComponent* component, const ZRPermissionData* right), (component, right))
ZRRMGR_FORWARD(ZRRMgrUpdateUserPerm,
               (ZRRMgrSet * h, const ZRRComponent* component, const ZRUserPermissionData* right),
               (component, right))

// Store-wide lookups.
ZRRMGR_FORWARD(ZRRMgrGetIds,
               (ZRRMgrSet * h, const char* appName, int32_t* appId, const char* msgName, int32_t* msgId,
                const char* ruleName, int32_t* ruleId, const char* subsName, int32_t* subsId),
               (appName, appId, msgName, msgId, ruleName, ruleId, subsName, subsId))
ZRRMGR_FORWARD(ZRRMgrGetSchemaVersion, (ZRRMgrSet * h, char* version), (version))

#undef ZRRMGR_FORWARD
