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

}  // extern "C"
