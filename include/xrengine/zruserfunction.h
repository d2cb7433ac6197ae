#pragma once
// A validation routine of the client for fields of a user type, registered under its routine name
// in a ZRFunctionKeyPairCollection. After each successful parse (while user-type validation is on)
// the engine calls it once per parsed instance of such a field, the instance being the current
// input field of `fields`. A result of 0 fails the parse.
//
// Every Run holds the engine's process-wide formatter lock: user functions of all threads run one
// at a time and need not be thread-safe, but a function must never wait for another thread that
// uses a Formatter, or both stop for good.
#include "xrengine/xrengineexport.h"

class ZRSesDBBase;
class ZRParsedFields;
struct NameValuePair;

class XRENGINE_API ZRUserFunction {
  public:
    virtual ~ZRUserFunction();
    // pairs: the field control's name/value pairs, ended by a pair whose name is null; context: what
    // CreateContext answered for that control. The engine calls the form that matches what exists.
    virtual int Run(ZRSesDBBase* session, ZRParsedFields* fields, NameValuePair* pairs, void* context) = 0;
    virtual int Run(ZRSesDBBase* session, ZRParsedFields* fields, void* context) = 0;
    virtual int Run(ZRSesDBBase* session, ZRParsedFields* fields, NameValuePair* pairs) = 0;
    virtual int Run(ZRSesDBBase* session, ZRParsedFields* fields) = 0;
    // Called once per field control with its parameter text; the context stays the client's. A null
    // answer is asked again at the next instance.
    virtual void* CreateContext(const char* parameter) = 0;
};
