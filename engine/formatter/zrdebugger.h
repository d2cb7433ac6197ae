#pragma once
// The process-wide debugger: each thread's debug objects, one per category, and the dump steps.
#include <atomic>
#include <iosfwd>

#include "pvx26tools/zrnttsoh.h"
#include "xrengine/zrdebugtypes.h"
#include "zrdebugobj.h"

class ZRDebugger {
  public:
    // The process-wide debugger, made on the first call (at library load) and never deleted.
    static ZRDebugger* Instance();

    // 1 on success, 0 on failure (1072: stream not good; 1074: an object could not be stored).
    int Start(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level, std::ostream& stream);
    int StartStep(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level, ZRStepDebugger& debugger);
    // Deletes the calling thread's objects; other threads are not touched.
    void Stop();

    // The thread key is read only once some thread has started parse debugging.
    ZRParseDebugObj* GetParseDebugObj() const { return ParseDebugStarted() ? parse->Get() : nullptr; }
    ZRMapDebugObj* GetMapDebugObj() const { return map->Get(); }
    // Likewise the output key, once some thread has started output debugging.
    ZROutputDebugObj* GetOutputDebugObj() const { return OutputDebugStarted() ? output->Get() : nullptr; }

    // With a null object each answers 1 and does nothing.
    int DumpFormat(ZRDebugObj* object);
    int DumpComponent(ZRDebugObj* object);
    int DumpField(ZRDebugObj* object);
    int DumpCollection(ZRDebugObj* object);
    int DumpCustomDateTime(ZRDebugObj* object);

    // Whether any thread holds a parse debug object (a thread that ended without Stop still counts),
    // so the parse asks nothing per field while nobody debugs.
    static bool ParseDebugStarted() { return parseObjects.load(std::memory_order_relaxed) != 0; }
    static bool OutputDebugStarted() { return outputObjects.load(std::memory_order_relaxed) != 0; }

  private:
    ZRDebugger();
    template <class Make>
    int StartWith(ZR_DEBUG_CATEGORY categories, Make make);

    ZRNTThreadSpecificObjectHandler<ZRParseDebugObj*>* parse;
    ZRNTThreadSpecificObjectHandler<ZRMapDebugObj*>* map;
    ZRNTThreadSpecificObjectHandler<ZROutputDebugObj*>* output;
    static inline std::atomic<int> parseObjects{0};
    static inline std::atomic<int> outputObjects{0};
};
