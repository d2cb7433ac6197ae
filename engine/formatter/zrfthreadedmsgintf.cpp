/*
 * Runs the message operations of an engine on a MessageInterface private to the calling thread, so
 * threads sharing one engine each work on their own object. A call asks GetThreadInterface, which
 * tries the thread's last-used entry and then goes to FindOrMakeThreadInterface, which searches
 * the thread's map and builds what is not there. The map owns the interfaces; the last-used entry
 * only points at one, so code that drops a map entry must also clear that pointer. Interfaces go
 * away through ThreadCleanup for one engine, or through ReleaseThreadInterfaces for the whole
 * thread. The validation flag, the failure marks and the generation belong to the engine and are
 * shared by its threads.
 */
#include "zrfthreadedmsgintf.h"

#include <new>

#include "msginterface.h"
#include "pvx26tools/zrerror.h"
#include "pvx26tools/zrnttsoh.h"
#include "zrdebugger.h"
#include "zrengineframe.h"

namespace {

const char* const kSource = "zrfthreadedmsgintf";

using MapHandler = ZRNTThreadSpecificObjectHandler<ZRFThreadedMessageInterface::ThreadMap*>;

// Made when the library loads and never destroyed: thread-key clean-ups may run until the process ends.
MapHandler* g_threadInterfaceMaps = MapHandler::Create(nullptr, ReleaseThreadInterfaces);

// Counting starts at 1 because generation 0 marks an empty last-used entry and must not match a
// live engine.
std::atomic<uint64_t> g_nextGeneration{1};

// Clears the calling thread's last-used entry if it belongs to the given engine; 0 clears it
// whatever it holds. With generation 7 remembered, ForgetLast(5) changes nothing, while
// ForgetLast(7) and ForgetLast(0) both empty it.
void ForgetLast(uint64_t generation) {
    if (generation == 0 || t_zrfLastInterface.generation == generation) t_zrfLastInterface = ZRFLastThreadInterface{};
}

}  // namespace

// Constant initialization lets the inline lookups read this without a first-use check, and the
// initial-exec model reaches it at a fixed offset from the thread pointer instead of through a
// call. A new thread starts with generation 0 and so takes the map path first.
constinit __attribute__((tls_model("initial-exec"))) thread_local ZRFLastThreadInterface t_zrfLastInterface{0, nullptr};

// Must run on the thread that owns the map, since the last-used entry and the stored map pointer
// it resets are those of the calling thread.
void ReleaseThreadInterfaces(void* value) {
    auto* map = static_cast<ZRFThreadedMessageInterface::ThreadMap*>(value);
    if (map == nullptr) return;
    for (auto& entry : *map) {
        delete entry.second;
        // Keeps the map from holding a dangling pointer while the remaining interfaces are
        // destroyed.
        entry.second = nullptr;
    }
    map->clear();
    ForgetLast(0);
    delete map;
    // Leaves no stored pointer to the deleted map, so a later lookup on this thread starts a new
    // one.
    if (g_threadInterfaceMaps != nullptr) g_threadInterfaceMaps->Set(nullptr);
}

// Builds the constructing thread's interface at once, so a failure shows up here and not at the
// first operation. The body relies on owner and generation being set, because together they form
// the map key. The holder count starts at 1 for the maker.
ZRFThreadedMessageInterface::ZRFThreadedMessageInterface(ZRSesDBBase* session_, Formatter* owner_,
                                                         ZRFunctionKeyPairCollection* functions_)
    : session(session_),
      owner(owner_),
      userTypeValidation(1),
      functions(functions_),
      interfaceFailed(false),
      constructionFailed(false),
      generation(g_nextGeneration.fetch_add(1)),
      holders(1) {
    if (owner != nullptr && session != nullptr && g_threadInterfaceMaps != nullptr &&
        g_threadInterfaceMaps->GetStatus() == 0) {
        // The result is not needed: a failure has already set interfaceFailed and been reported.
        // constructionFailed is kept for missing arguments or an unusable map handler.
        GetThreadInterface();
    } else {
        constructionFailed = true;
        ZR_ENGINE_REPORT(1046, kSource);
    }
}

// Frees the destroying thread's interface only. Entries in other threads' maps stay there until
// those threads end, so a thread that wants its interface released earlier calls ThreadCleanup
// while the engine exists.
ZRFThreadedMessageInterface::~ZRFThreadedMessageInterface() {
    ThreadCleanup();
}

MessageInterface* ZRFThreadedMessageInterface::FindThreadInterface() const {
    if (g_threadInterfaceMaps == nullptr) return nullptr;
    ThreadMap* map = g_threadInterfaceMaps->Get();
    if (map == nullptr) return nullptr;
    auto it = map->find(MapKey());
    return it == map->end() ? nullptr : it->second;
}

// The slow path, in order: get or make the thread's map, look up this engine, build an interface,
// store it, remember it. Each failure sets interfaceFailed, reports an error and returns null.
MessageInterface* ZRFThreadedMessageInterface::FindOrMakeThreadInterface() {
    ThreadMap* map = g_threadInterfaceMaps != nullptr ? g_threadInterfaceMaps->Get() : nullptr;
    if (map == nullptr && g_threadInterfaceMaps != nullptr) {
        auto* made = new (std::nothrow) ThreadMap;
        if (made != nullptr && g_threadInterfaceMaps->Set(made) != 0) delete made;  // not stored: not kept
        // Reads the map back instead of using the new pointer, so a map that could not be stored
        // ends in the null case below.
        map = g_threadInterfaceMaps->Get();
    }
    if (map == nullptr) {
        // This mark covers the whole engine and is not reset here, so after one thread's failure
        // the error getters answer from the general error functions on every thread.
        interfaceFailed = true;
        ZR_ENGINE_REPORT(1044, kSource);
        return nullptr;
    }
    auto it = map->find(MapKey());
    if (it != map->end()) {
        // A thread alternating between two engines comes through here at each switch; repeated
        // calls to the same engine then skip the map.
        t_zrfLastInterface = ZRFLastThreadInterface{generation, it->second};
        return it->second;
    }

    MessageInterface* created = nullptr;
    try {
        // Each interface gets the address of the engine's one validation flag, which is why the
        // flag is atomic.
        created = new MessageInterface(session, owner, &userTypeValidation, functions);
    } catch (const std::bad_alloc&) {
        created = nullptr;  // its repository, iterator stack or exit map could not be made
    }
    if (created == nullptr) {
        interfaceFailed = true;
        ZR_ENGINE_REPORT(1045, kSource);
        return nullptr;
    }
    try {
        map->emplace(MapKey(), created);
    } catch (const std::bad_alloc&) {
        // The map did not take ownership, so the new interface has to be freed here.
        delete created;
        interfaceFailed = true;
        ZR_ENGINE_REPORT(1044, kSource);
        return nullptr;
    }
    // Remembered only once the map owns it, so the shortcut cannot point at an interface that was
    // given up.
    t_zrfLastInterface = ZRFLastThreadInterface{generation, created};
    return created;
}

// Drops this engine's interface on the calling thread and does nothing if there is none. The next
// operation on the thread makes a new one.
void ZRFThreadedMessageInterface::ThreadCleanup() {
    if (g_threadInterfaceMaps == nullptr) return;
    ThreadMap* map = g_threadInterfaceMaps->Get();
    if (map == nullptr) return;
    auto it = map->find(MapKey());
    if (it == map->end()) return;
    MessageInterface* mi = it->second;
    map->erase(it);
    // The interface leaves both the map and the last-used entry before it is deleted, so no lookup
    // can return it during its destruction.
    ForgetLast(generation);
    delete mi;
}

void ZRFThreadedMessageInterface::SetUserTypeValidationOn() {
    userTypeValidation = 1;
}
void ZRFThreadedMessageInterface::SetUserTypeValidationOff() {
    userTypeValidation = 0;
}
int ZRFThreadedMessageInterface::UserTypeValidationIsOn() {
    return userTypeValidation.load();
}

// Once a failure mark is set, the code comes from the general error function, not from an
// interface. Otherwise this may itself create the thread's interface, and falls back the same way
// if that fails.
int ZRFThreadedMessageInterface::GetErrorCode() {
    if (constructionFailed || interfaceFailed) return _ZRGetErrorNo();
    MessageInterface* mi = GetThreadInterface();
    return mi ? mi->GetErrorCode() : _ZRGetErrorNo();
}

const char* ZRFThreadedMessageInterface::GetErrorMessage() {
    if (constructionFailed || interfaceFailed) return _ZRGetErrorMessage();
    MessageInterface* mi = GetThreadInterface();
    return mi ? mi->GetErrorMessage() : _ZRGetErrorMessage();
}

// Debugging goes to the debugger instance rather than to a thread's interface, so it works without
// one.
int ZRFThreadedMessageInterface::StartDebug(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level,
                                            ZRStepDebugger& debugger) {
    return ZRDebugger::Instance()->StartStep(categories, level, debugger);
}

int ZRFThreadedMessageInterface::StartDebug(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level,
                                            std::ostream& stream) {
    return ZRDebugger::Instance()->Start(categories, level, stream);
}

void ZRFThreadedMessageInterface::StopDebug() {
    ZRDebugger::Instance()->Stop();
}

// Every other operation runs on the calling thread's interface; without one it answers the
// "no interface" value.
#define ZR_FORWARD(call, failed)                 \
    MessageInterface* mi = GetThreadInterface(); \
    return mi ? mi->call : failed

// Declares mi in the enclosing scope and ends in an open if, so use it once, as the last statement
// of a function body.
#define ZR_FORWARD_VOID(call)                    \
    MessageInterface* mi = GetThreadInterface(); \
    if (mi) mi->call

// The interfaces are all made above as MessageInterface: the per-message operations call it directly.
#define ZR_FORWARD_DIRECT(call, failed)          \
    MessageInterface* mi = GetThreadInterface(); \
    return mi ? mi->MessageInterface::call : failed

// Code set and locale settings reach the calling thread's interface only; another thread using the
// same engine has to make its own.
int ZRFThreadedMessageInterface::SetInputCodeSet(int codeSet) {
    ZR_FORWARD(SetInputCodeSet(codeSet), 0);
}
int ZRFThreadedMessageInterface::SetInputCodeSet(const char* codeSet) {
    ZR_FORWARD(SetInputCodeSet(codeSet), 0);
}
int ZRFThreadedMessageInterface::SetInputLocale(const char* locale) {
    ZR_FORWARD(SetInputLocale(locale), 0);
}
int ZRFThreadedMessageInterface::SetOutputCodeSet(int codeSet) {
    ZR_FORWARD(SetOutputCodeSet(codeSet), 0);
}
int ZRFThreadedMessageInterface::SetOutputCodeSet(const char* codeSet) {
    ZR_FORWARD(SetOutputCodeSet(codeSet), 0);
}
int ZRFThreadedMessageInterface::SetOutputLocale(const char* locale) {
    ZR_FORWARD(SetOutputLocale(locale), 0);
}
const char* ZRFThreadedMessageInterface::GetInputCodeSet() {
    ZR_FORWARD(GetInputCodeSet(), nullptr);
}
const char* ZRFThreadedMessageInterface::GetInputLocale() {
    ZR_FORWARD(GetInputLocale(), nullptr);
}
const char* ZRFThreadedMessageInterface::GetOutputCodeSet() {
    ZR_FORWARD(GetOutputCodeSet(), nullptr);
}
const char* ZRFThreadedMessageInterface::GetOutputLocale() {
    ZR_FORWARD(GetOutputLocale(), nullptr);
}
// The message goes to the calling thread's interface, so Parse and the field getters must be
// called on the same thread to work on it.
void ZRFThreadedMessageInterface::AddInputMessage(char* formatName, char* data, int length, int copy) {
    MessageInterface* mi = GetThreadInterface();
    if (mi) mi->MessageInterface::AddInputMessage(formatName, data, length, copy);
}
int ZRFThreadedMessageInterface::AddParsedTree(AFmtrTree* tree, const char* formatName) {
    ZR_FORWARD(AddParsedTree(tree, formatName), 0);
}
void ZRFThreadedMessageInterface::AddParsedTree(QORV::XDO::ZRDOObject* object, const char* formatName) {
    ZR_FORWARD_VOID(AddParsedTree(object, formatName));
}
int ZRFThreadedMessageInterface::AddOutputFormat(char* formatName, char* mapName, long mapVersion) {
    ZR_FORWARD(AddOutputFormat(formatName, mapName, mapVersion), -1);
}
FieldMapper* ZRFThreadedMessageInterface::GetFieldMapper(char* mapName, long mapVersion) {
    ZR_FORWARD(GetFieldMapper(mapName, mapVersion), nullptr);
}
void ZRFThreadedMessageInterface::RemoveOutputFormat(char* formatName) {
    ZR_FORWARD_VOID(RemoveOutputFormat(formatName));
}
int ZRFThreadedMessageInterface::PreloadFormat(char* formatName, int input) {
    ZR_FORWARD(PreloadFormat(formatName, input), 0);
}
int ZRFThreadedMessageInterface::Parse() {
    ZR_FORWARD_DIRECT(Parse(), 0);
}
// The Ascii and String forms share one body each.
char* ZRFThreadedMessageInterface::GetFieldAscii(char* fieldName, int instance) {
    ZR_FORWARD_DIRECT(GetFieldAscii(fieldName, instance), nullptr);
}
char* ZRFThreadedMessageInterface::GetFieldAscii(int fieldId, int instance) {
    ZR_FORWARD_DIRECT(GetFieldAscii(fieldId, instance), nullptr);
}
char* ZRFThreadedMessageInterface::GetFieldString(char* fieldName, int instance) {
    return GetFieldAscii(fieldName, instance);
}
char* ZRFThreadedMessageInterface::GetFieldString(int fieldId, int instance) {
    return GetFieldAscii(fieldId, instance);
}
const QORV::XDO::ZRDOData* ZRFThreadedMessageInterface::GetField(char* fieldName, int instance) {
    ZR_FORWARD_DIRECT(GetField(fieldName, instance), nullptr);
}
char* ZRFThreadedMessageInterface::GetFieldAsciiByTag(char* tag, int instance) {
    ZR_FORWARD(GetFieldAsciiByTag(tag, instance), nullptr);
}
char* ZRFThreadedMessageInterface::GetFieldStringByTag(char* tag, int instance) {
    return GetFieldAsciiByTag(tag, instance);
}
// Answers -1 without an interface, which stays distinct from a count of 0.
int ZRFThreadedMessageInterface::GetFieldCount(char* fieldName) {
    ZR_FORWARD(GetFieldCount(fieldName), -1);
}
int ZRFThreadedMessageInterface::GetParsedInMsgCount() {
    ZR_FORWARD(GetParsedInMsgCount(), 0);
}
ParsedMessage* ZRFThreadedMessageInterface::GetParsedInMsg(int index) {
    ZR_FORWARD(GetParsedInMsg(index), nullptr);
}
int ZRFThreadedMessageInterface::Reformat(int flags) {
    ZR_FORWARD(Reformat(flags), 0);
}
void ZRFThreadedMessageInterface::ResetSession(ZRSesDBBase* s) {
    ZR_FORWARD_VOID(ResetSession(s));
}
int ZRFThreadedMessageInterface::GetOutMsgCount() {
    ZR_FORWARD(GetOutMsgCount(), 0);
}
OutMsgGroup* ZRFThreadedMessageInterface::GetOutMsgGroup(int index) {
    ZR_FORWARD(GetOutMsgGroup(index), nullptr);
}
OutMsgGroup* ZRFThreadedMessageInterface::GetOutMsgGroup(char* formatName) {
    ZR_FORWARD(GetOutMsgGroup(formatName), nullptr);
}
// Unlike ThreadCleanup, this keeps the interface in the thread's map for further use.
void ZRFThreadedMessageInterface::Cleanup() {
    ZR_FORWARD_VOID(Cleanup());
}
