#pragma once
// The user exits a message interface has bound so far, by routine name.
#include "xrengine/zrexitlookup.h"
#include "xrengine/zrexitret.h"
#include "zrcommon/narray.h"

class ZRSesDBBase;

class ZRExitFuncNamePtrPair {
  public:
    // A look-up key: borrows the name, no routine.
    explicit ZRExitFuncNamePtrPair(const char* name);
    // Copies the name; an absent or empty name gives an empty name without routine or status function.
    ZRExitFuncNamePtrPair(const char* name, ExitRoutine routine, ExitStatusFunction status);
    virtual ~ZRExitFuncNamePtrPair();
    ZRExitFuncNamePtrPair(const ZRExitFuncNamePtrPair&) = delete;
    ZRExitFuncNamePtrPair& operator=(const ZRExitFuncNamePtrPair&) = delete;

    const char* GetName() const { return name; }
    ExitRoutine GetRoutine() const { return routine; }
    ExitStatusFunction GetStatusFunction() const { return status; }
    void Set(ExitRoutine r, ExitStatusFunction s) {
        routine = r;
        status = s;
    }
    // Calls the routine with a session wrapper made for this call and the view.
    virtual ZRExitRet Invoke(ZRSesDBBase* session, ZRParsedFields* fields);
    // The status function's result, 0 when there is none.
    int CallStatusFunction() const { return status ? status() : 0; }
    // Byte order of the names.
    int Compare(const ZRExitFuncNamePtrPair& other) const;

  private:
    char* name;
    ExitRoutine routine;
    ExitStatusFunction status;
    int borrowed;
};

class ZRExitMap {
  public:
    ZRExitMap();
    virtual ~ZRExitMap();
    // Replaces the routine and status function of a name already present, else adds an owned pair.
    // Null when the pair cannot be stored.
    virtual ZRExitFuncNamePtrPair* Add(const char* name, ExitRoutine routine, ExitStatusFunction status);
    // 1 and the pair of that name, or 0 and null.
    virtual int Find(const char* name, ZRExitFuncNamePtrPair*& pair);

    int Count() const { return pairs.Count(); }
    int Capacity() const { return pairs.Capacity(); }

  private:
    NSearchArray<ZRExitFuncNamePtrPair, 20> pairs;
};
