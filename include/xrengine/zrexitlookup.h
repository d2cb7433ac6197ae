#pragma once
// The lookup of user-exit routines by name, exported by the user-exit library that the engine links.
#include "zrcommon/zrexport.h"

class DBSes;
class ZRParsedFields;
class ZRExitRet;

// A user exit: called with the session wrapper and the parsed fields; its value replaces the field's.
typedef ZRExitRet (*ExitRoutine)(DBSes*, ZRParsedFields*);
// Called right after each successful call of its routine; 0 means the exit ended well.
typedef int (*ExitStatusFunction)();

// Stores the routine and status function registered for name, or null in both when it has none.
extern "C" ZR_EXPORT void ZRGetUserExitFuncPtrs(const char* name, ExitRoutine* routine,
                                                ExitStatusFunction* status);
