#pragma once
// The built-in exits library: one exit, "ZRext_lengthPrefix_BE4", which puts four length bytes in
// front of the output field's value.
#include "xrengine/zrexitlookup.h"
#include "xrengine/zrexitret.h"

// Stores the routine of a name this library knows, and a null status function; leaves both slots as
// they were for any other name.
extern "C" ZR_EXPORT void ZRGetInternalExitFuncPtrs(const char* name, ExitRoutine* routine,
                                                    ExitStatusFunction* status);

// The value with its length in front. Byte i of the prefix is the low byte of the length shifted
// right by 12, 8, 4 and 0 bits: receivers depend on these bytes, although from 16 bytes on they are
// not the length in any byte order. A negative length counts as 0.
ZR_EXPORT ZRExitRet LengthPrefixExit(DBSes* session, ZRParsedFields* fields);
