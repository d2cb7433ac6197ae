#pragma once
// The flat C interface of the formatter manager. A handle is a ZRFMgrDB made by ZRFMgrOpen or
// ZRFMgrInit and destroyed by ZRFMgrClose; the session stays the caller's and must outlive the handle.
// Handles made here pass 0 as the delete mode, so every delete through them runs the owner-and-update
// permission test.
#include "pvx26base/zrsesdbbase.h"
#include "xrformats/xrformatsexport.h"
#include "xrformats/zrfmgr.h"
#include "zrcommon/zrexport.h"

extern "C" {

// Null for a null session or when no memory can be had. A handle whose user could not be made a
// participant is still returned, with GetErrorNo -2604.
XRFORMATS_API ZRFMgrDB* ZR_STDCALL ZRFMgrOpen(ZRSesDBBase* session);
// Null for a null session, one that is not usable or one without a session interface.
XRFORMATS_API ZRFMgrDB* ZR_STDCALL ZRFMgrInit(DbmsSession* session);
// Sets the session property ZR_SES_USER_ID to the user: 1 when set, 0 for a null, unusable or
// interface-less session and for a null or empty user (nothing set then).
XRFORMATS_API short ZR_STDCALL ZRFMgrSetUserID(DbmsSession* session, const char* user);
// A null handle is ignored.
XRFORMATS_API void ZR_STDCALL ZRFMgrClose(ZRFMgrDB* handle);

}  // extern "C"
