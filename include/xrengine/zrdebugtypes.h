#pragma once
// Debug tracing of the engine: categories, verbose level and the client's step debugger.
#include "xrengine/xrengineexport.h"

// Categories, a bit mask: any combination may be given.
enum ZR_DEBUG_CATEGORY : int {
    ZR_DEBUG_NONE = 0,
    ZR_DEBUG_PARSE = 1,
    ZR_DEBUG_MAP = 2,
    ZR_DEBUG_OUTPUT = 4,
    ZR_DEBUG_ALL = 7
};

// A level the client chooses; the debug objects keep it for a step debugger to read.
enum ZR_VERBOSE_LEVEL : int { ZR_VERBOSE_LOW = 0, ZR_VERBOSE_MEDIUM = 1, ZR_VERBOSE_HIGH = 2 };

class ZRDebugObj;

// Implemented by the client and called at every traced step instead of writing a record; the
// result becomes the step's result (0 stops the step). The engine never deletes it.
class XRENGINE_API ZRStepDebugger {
  public:
    virtual int StepFormat(ZRDebugObj* object) = 0;
    virtual int StepComponent(ZRDebugObj* object) = 0;
    virtual int StepField(ZRDebugObj* object) = 0;
    virtual int StepCollection(ZRDebugObj* object) = 0;
    virtual int StepCustomDateTime(ZRDebugObj* object) = 0;

  protected:
    ~ZRStepDebugger() = default;
};
