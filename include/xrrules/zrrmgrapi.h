#pragma once
// The flat C interface of the rules manager. A handle is a ZRRMgrSet made by ZRRMgrOpen or ZRRMgrInit
// and destroyed by ZRRMgrClose; the session stays the caller's and must outlive the handle.
//
// Every other function takes the handle and then the arguments of the ZRRMgrSet method of the same
// name, in its order, and returns that method's result unchanged (see xrrules/zrrmgrset.h). A null
// handle gives 0 and posts nothing, so the last error stays what it was; ZRRGetErrorNo gives -2622
// and ZRRGetErrorMessage "Invalid rules management object passed in" for it.
//
// Three pairs are one function under two names: ZRRMgrAddOwnerPermission and
// ZRRMgrUpdateOwnerPermission, ZRRMgrAddOtherUserPermission and ZRRMgrUpdateOtherUserPermission,
// ZRRMgrGetNextPerm and ZRRMgrGetNextRulePermission.
//
// The option-value walk, ZRRMgrCreateFullFieldName, the walks over the components a user owns and
// ChangeOwnerForHisComponents have no function here: their callers use the class.
//
// No exception leaves a function here. An operation that throws answers 0 with -2648 posted when
// memory ran out, else -2501 (a lost connection, say) with the exception's text; ZRRMgrOpen and
// ZRRMgrInit answer null.
#include <cstdint>

#include "pvx26base/zrsesdbbase.h"
#include "xrrules/xrrulesexport.h"
#include "xrrules/zrrapi.h"
#include "xrrules/zrrmgrset.h"
#include "zrcommon/zrexport.h"

extern "C" {

// ---- Life cycle, errors and properties ----
// Null for a null session or when no memory can be had.
XRRULES_API ZRRMgrSet* ZR_STDCALL ZRRMgrOpen(ZRSesDBBase* session);
// Null for a null session, one that is not usable or one without a session interface; nothing is
// made then.
XRRULES_API ZRRMgrSet* ZR_STDCALL ZRRMgrInit(DbmsSession* session);
// A null handle is ignored.
XRRULES_API void ZR_STDCALL ZRRMgrClose(ZRRMgrSet* handle);
XRRULES_API int ZR_STDCALL ZRRGetErrorNo(ZRRMgrSet* h);
XRRULES_API const char* ZR_STDCALL ZRRGetErrorMessage(ZRRMgrSet* h);
// Only the low byte of the value counts.
XRRULES_API long ZR_STDCALL ZRRMgrSetProperty(ZRRMgrSet* h, const char* name, int32_t value);

// ---- Application groups ----
XRRULES_API long ZR_STDCALL ZRRMgrAddApp(ZRRMgrSet* h, const ZRRApp* key, const ZRRAppData* data);
XRRULES_API long ZR_STDCALL ZRRMgrReadApp(ZRRMgrSet* h, const ZRRApp* key, ZRRAppData* data);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateApp(ZRRMgrSet* h, const ZRRApp* key, const ZRRAppUpdate* update);
XRRULES_API long ZR_STDCALL ZRRMgrDeleteEntireApp(ZRRMgrSet* h, const ZRRApp* key);
XRRULES_API long ZR_STDCALL ZRRMgrGetFirstApp(ZRRMgrSet* h, ZRRAppReadData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetNextApp(ZRRMgrSet* h, ZRRAppReadData* data);
XRRULES_API long ZR_STDCALL ZRRMgrDuplicateApp(ZRRMgrSet* h, const ZRRApp* key, const char* newName);

// ---- Message types ----
XRRULES_API long ZR_STDCALL ZRRMgrAddMsg(ZRRMgrSet* h, const ZRRMsg* key, const ZRRMsgData* data);
XRRULES_API long ZR_STDCALL ZRRMgrReadMsg(ZRRMgrSet* h, const ZRRMsg* key, ZRRMsgData* data);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateMsgNameInRuleSet(ZRRMgrSet* h, const char* appName, const char* oldName,
                                                         const char* newName);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateMsgName(ZRRMgrSet* h, const char* oldName, const char* newName);
XRRULES_API long ZR_STDCALL ZRRMgrDeleteEntireMsg(ZRRMgrSet* h, const ZRRMsg* key);
XRRULES_API long ZR_STDCALL ZRRMgrGetFirstMsg(ZRRMgrSet* h, const ZRRMsg* key, ZRRMsgReadData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetNextMsg(ZRRMgrSet* h, ZRRMsgReadData* data);
XRRULES_API long ZR_STDCALL ZRRMgrDuplicateMsg(ZRRMgrSet* h, const ZRRMsg* key, const char* newName);
XRRULES_API long ZR_STDCALL ZRRMgrCanDeleteMessageType(ZRRMgrSet* h, const char* msgName);

// ---- Rules and their rights ----
XRRULES_API long ZR_STDCALL ZRRMgrAddRule(ZRRMgrSet* h, const ZRRRule* key, const ZRRRuleData* data);
XRRULES_API long ZR_STDCALL ZRRMgrAddOwnerPermission(ZRRMgrSet* h, const ZRRRule* key,
                                                     const ZRPermissionData* right);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateOwnerPermission(ZRRMgrSet* h, const ZRRRule* key,
                                                        const ZRPermissionData* right);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateOwner(ZRRMgrSet* h, const ZRRRule* key, char* newOwner);
XRRULES_API long ZR_STDCALL ZRRMgrAddOtherUserPermission(ZRRMgrSet* h, const ZRRRule* key,
                                                         const ZRPermissionData* right);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateOtherUserPermission(ZRRMgrSet* h, const ZRRRule* key,
                                                            const ZRPermissionData* right);
XRRULES_API long ZR_STDCALL ZRRMgrDeleteEntireRule(ZRRMgrSet* h, const ZRRRule* key);
XRRULES_API long ZR_STDCALL ZRRMgrGetFirstRule(ZRRMgrSet* h, const ZRRRule* key, ZRRRuleReadData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetNextRule(ZRRMgrSet* h, ZRRRuleReadData* data);
XRRULES_API long ZR_STDCALL ZRRMgrReadRule(ZRRMgrSet* h, const ZRRRule* key, ZRRRuleData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetFirstRulePermission(ZRRMgrSet* h, const ZRRRule* key,
                                                         ZRUserPermissionData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetNextPerm(ZRRMgrSet* h, ZRUserPermissionData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetNextRulePermission(ZRRMgrSet* h, ZRUserPermissionData* data);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateRule(ZRRMgrSet* h, const ZRRRule* key, const ZRRRuleUpdate* update);
XRRULES_API long ZR_STDCALL ZRRMgrDuplicateRule(ZRRMgrSet* h, const ZRRRule* key, const char* newName);
XRRULES_API long ZR_STDCALL ZRRMgrDeleteSubscriptionFromRule(ZRRMgrSet* h, const ZRRRule* key,
                                                             const char* subsName);

// ---- Operators and field names ----
XRRULES_API long ZR_STDCALL ZRRMgrGetFirstOperator(ZRRMgrSet* h, ZRROperator* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetNextOperator(ZRRMgrSet* h, ZRROperator* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetOperatorSymbol(ZRRMgrSet* h, int32_t operId, char* symbol);
// The operand text in `buffer1`; its field name into `buffer2` and the sibling field's name into
// `buffer3`, 560 bytes each.
XRRULES_API long ZR_STDCALL ZRRMgrGetFieldNames(ZRRMgrSet* h, char* buffer1, char* buffer2, char* buffer3);

// ---- Rule conditions and their arguments ----
XRRULES_API long ZR_STDCALL ZRRMgrAddExpression(ZRRMgrSet* h, const ZRRExp* key, ZRRExpData* data);
XRRULES_API long ZR_STDCALL ZRRMgrReadExpression(ZRRMgrSet* h, const ZRRExp* key, ZRRExpData* data);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateExpression(ZRRMgrSet* h, const ZRRExp* key, ZRRExpData* data);
XRRULES_API long ZR_STDCALL ZRRMgrAddArgument(ZRRMgrSet* h, const ZRRArg* key, ZRRArgData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetFirstArgument(ZRRMgrSet* h, ZRRArg* key, ZRRArgData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetNextArgument(ZRRMgrSet* h, ZRRArgData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetFirstExtArgument(ZRRMgrSet* h, ZRRArg* key, ZRRArgExtData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetNextExtArgument(ZRRMgrSet* h, ZRRArgExtData* data);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateArgument(ZRRMgrSet* h, ZRRArg* key, ZRRArgUpdate* update,
                                                 int32_t seqNum);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateFieldName(ZRRMgrSet* h, const char* oldName, const char* newName);
XRRULES_API long ZR_STDCALL ZRRMgrCanDeleteField(ZRRMgrSet* h, const char* fieldName);

// ---- Subscriptions ----
XRRULES_API long ZR_STDCALL ZRRMgrAddSubscription(ZRRMgrSet* h, const ZRRSubs* key, const ZRRSubsData* data);
XRRULES_API long ZR_STDCALL ZRRMgrReadSubscription(ZRRMgrSet* h, const ZRRSubs* key, ZRRSubsData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetFirstSubscription(ZRRMgrSet* h, const ZRRSubs* key, ZRRSubsReadData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetNextSubscription(ZRRMgrSet* h, ZRRSubsReadData* data);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateSubscription(ZRRMgrSet* h, const ZRRSubs* key,
                                                     const ZRRSubsUpdate* update);
XRRULES_API long ZR_STDCALL ZRRMgrGetFirstRuleUsingSubs(ZRRMgrSet* h, const ZRRSubs* key, char* ruleName);
XRRULES_API long ZR_STDCALL ZRRMgrGetNextRuleUsingSubs(ZRRMgrSet* h, char* ruleName);
XRRULES_API long ZR_STDCALL ZRRMgrDuplicateSubscription(ZRRMgrSet* h, const ZRRSubs* key, const char* newName);
XRRULES_API long ZR_STDCALL ZRRMgrDeleteEntireSubscription(ZRRMgrSet* h, const ZRRSubs* key);
XRRULES_API long ZR_STDCALL ZRRMgrGetFirstSubsBasedOnActionOptions(ZRRMgrSet* h, char* optName, char* optVal,
                                                                   const ZRRSubs* key, ZRRSubsReadData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetNextSubsBasedOnActionOptions(ZRRMgrSet* h, ZRRSubsReadData* data);

// ---- Actions and options ----
XRRULES_API long ZR_STDCALL ZRRMgrAddAction(ZRRMgrSet* h, const ZRRAction* key, const ZRRActionData* data,
                                            int32_t* actSeqNum);
XRRULES_API long ZR_STDCALL ZRRMgrGetFirstAction(ZRRMgrSet* h, const ZRRAction* key, ZRRActionReadData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetNextAction(ZRRMgrSet* h, ZRRActionReadData* data);
XRRULES_API long ZR_STDCALL ZRRMgrResequenceAction(ZRRMgrSet* h, const ZRRAction* key, int32_t from, int32_t to);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateAction(ZRRMgrSet* h, const ZRRAction* key, const ZRRActionUpdate* update,
                                               int32_t actSeqNum);
XRRULES_API long ZR_STDCALL ZRRMgrDeleteAction(ZRRMgrSet* h, const ZRRAction* key, int32_t actSeqNum);
XRRULES_API long ZR_STDCALL ZRRMgrAddOption(ZRRMgrSet* h, const ZRROption* key, const ZRROptionData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetFirstOption(ZRRMgrSet* h, const ZRROption* key, ZRROptionReadData* data);
XRRULES_API long ZR_STDCALL ZRRMgrGetNextOption(ZRRMgrSet* h, ZRROptionReadData* data);
XRRULES_API long ZR_STDCALL ZRRMgrResequenceOption(ZRRMgrSet* h, const ZRROption* key, int32_t from, int32_t to);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateOption(ZRRMgrSet* h, const ZRROption* key, const ZRROptionUpdate* update,
                                               int32_t optSeqNum);
XRRULES_API long ZR_STDCALL ZRRMgrDeleteOption(ZRRMgrSet* h, const ZRROption* key, int32_t optSeqNum);

// ---- Rights and owners of rules and subscriptions ----
XRRULES_API long ZR_STDCALL ZRRMgrGetFirstPerm(ZRRMgrSet* h, const ZRRComponent* component,
                                               ZRUserPermissionData* data);
XRRULES_API long ZR_STDCALL ZRRMgrChangeOwner(ZRRMgrSet* h, const ZRRComponent* component, char* newOwner);
XRRULES_API long ZR_STDCALL ZRRMgrSwitchOwner(ZRRMgrSet* h, const ZRRComponent* component, char* newOwner);
// The database's users, separated by ";", into `buffer` of `size` bytes.
XRRULES_API long ZR_STDCALL ZRRMgrGetGlobalUserList(ZRRMgrSet* h, const char* buffer, int32_t size);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateOwnerPerm(ZRRMgrSet* h, const ZRRComponent* component,
                                                  const ZRPermissionData* right);
XRRULES_API long ZR_STDCALL ZRRMgrUpdatePublicPerm(ZRRMgrSet* h, const ZRRComponent* component,
                                                   const ZRPermissionData* right);
XRRULES_API long ZR_STDCALL ZRRMgrUpdateUserPerm(ZRRMgrSet* h, const ZRRComponent* component,
                                                 const ZRUserPermissionData* right);

// ---- Store-wide lookups ----
XRRULES_API long ZR_STDCALL ZRRMgrGetIds(ZRRMgrSet* h, const char* appName, int32_t* appId, const char* msgName,
                                         int32_t* msgId, const char* ruleName, int32_t* ruleId,
                                         const char* subsName, int32_t* subsId);
XRRULES_API long ZR_STDCALL ZRRMgrGetSchemaVersion(ZRRMgrSet* h, char* version);

}  // extern "C"
