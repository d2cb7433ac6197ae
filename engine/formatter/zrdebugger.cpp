/*
 * Starts and stops debugging for the calling thread and runs the engine's dump steps on a thread's
 * debug object. Both start forms share one template, which makes the objects that are missing,
 * stores each under its thread key and counts the parse and output ones for the cheap started
 * checks. The dump steps move the object's depth and field counter around its own record, so
 * format, component and field records nest.
 */
#include "zrdebugger.h"

#include <new>
#include <ostream>
#include <type_traits>

#include "zrengineframe.h"

namespace {

const char* const kSource = "zrdebugger";

// Thread-key clean-up: an ending thread's debug object goes with it.
void DeleteDebugObj(void* object) {
    // The virtual destructor lets this one function serve all three keys.
    delete static_cast<ZRDebugObj*>(object);
}

// Made at load, so the debugger exists before any client call.
ZRDebugger* const g_debuggerAtLoad = ZRDebugger::Instance();

}  // namespace

ZRDebugger::ZRDebugger()
    : parse(new ZRNTThreadSpecificObjectHandler<ZRParseDebugObj*>(DeleteDebugObj)),
      map(new ZRNTThreadSpecificObjectHandler<ZRMapDebugObj*>(DeleteDebugObj)),
      output(new ZRNTThreadSpecificObjectHandler<ZROutputDebugObj*>(DeleteDebugObj)) {}

ZRDebugger* ZRDebugger::Instance() {
    static ZRDebugger* instance = new ZRDebugger;
    return instance;
}

template <class Make>
int ZRDebugger::StartWith(ZR_DEBUG_CATEGORY categories, Make make) {
    auto start = [&](auto* holder, int bit, auto* tag) -> bool {
        using Obj = std::remove_pointer_t<decltype(tag)>;
        // A category already started counts as success: its object keeps its first level and
        // target until Stop.
        if ((categories & bit) == 0 || holder->Get() != nullptr) return true;
        Obj* object = make(tag);
        // Counting comes after storing, so a failed start leaves the counters alone; objects made
        // for earlier categories stay.
        if (object == nullptr || holder->Set(object) != 0) {
            delete object;
            ZR_ENGINE_REPORT(1074, kSource);
            return false;
        }
        if constexpr (std::is_same_v<Obj, ZRParseDebugObj>) parseObjects.fetch_add(1, std::memory_order_relaxed);
        if constexpr (std::is_same_v<Obj, ZROutputDebugObj>)
            outputObjects.fetch_add(1, std::memory_order_relaxed);
        return true;
    };
    if (!start(parse, ZR_DEBUG_PARSE, static_cast<ZRParseDebugObj*>(nullptr))) return 0;
    if (!start(map, ZR_DEBUG_MAP, static_cast<ZRMapDebugObj*>(nullptr))) return 0;
    if (!start(output, ZR_DEBUG_OUTPUT, static_cast<ZROutputDebugObj*>(nullptr))) return 0;
    return 1;
}

// The objects keep a pointer to the stream, so it must outlive them.
int ZRDebugger::Start(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level, std::ostream& stream) {
    if (!stream.good()) {
        ZR_ENGINE_REPORT(1072, kSource);
        return 0;
    }
    return StartWith(categories, [&](auto* tag) {
        using Obj = std::remove_pointer_t<decltype(tag)>;
        return new (std::nothrow) Obj(level, stream);
    });
}

int ZRDebugger::StartStep(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level, ZRStepDebugger& debugger) {
    return StartWith(categories, [&](auto* tag) {
        using Obj = std::remove_pointer_t<decltype(tag)>;
        return new (std::nothrow) Obj(level, debugger);
    });
}

void ZRDebugger::Stop() {
    // The count drops only when an object was found, so a second Stop changes nothing.
    if (ZRParseDebugObj* p = parse->Get()) {
        delete p;
        parse->Set(nullptr);
        parseObjects.fetch_sub(1, std::memory_order_relaxed);
    }
    if (ZRMapDebugObj* m = map->Get()) {
        delete m;
        map->Set(nullptr);
    }
    if (ZROutputDebugObj* o = output->Get()) {
        delete o;
        output->Set(nullptr);
        outputObjects.fetch_sub(1, std::memory_order_relaxed);
    }
}

// The format record is written at depth 0 and leaves depth 1 for what follows.
int ZRDebugger::DumpFormat(ZRDebugObj* object) {
    if (object == nullptr) return 1;
    object->ResetDepth();
    object->ResetFieldCount();
    int result = object->DumpFormat();
    object->IncrementDepth();
    return result;
}

int ZRDebugger::DumpComponent(ZRDebugObj* object) {
    if (object == nullptr) return 1;
    // Kind 1 is a flat component, whose fields are numbered afresh; a compound one keeps the
    // running count.
    if (object->GetComponentKind() == 1) object->ResetFieldCount();
    int result = object->DumpComponent();
    object->IncrementDepth();
    return result;
}

int ZRDebugger::DumpField(ZRDebugObj* object) {
    if (object == nullptr) return 1;
    // Raised before the record, so the first field shows 1.
    object->IncrementFieldCount();
    return object->DumpField();
}

int ZRDebugger::DumpCollection(ZRDebugObj* object) {
    if (object == nullptr) return 1;
    int result = object->DumpCollection();
    object->IncrementDepth();
    return result;
}

int ZRDebugger::DumpCustomDateTime(ZRDebugObj* object) {
    return object == nullptr ? 1 : object->DumpCustomDateTime();
}
