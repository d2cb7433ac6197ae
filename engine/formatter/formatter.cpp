// The exported facade: every member forwards to the engine, the calling thread's dispatch.
#include "xrengine/formatter.h"

#include <exception>
#include <new>

#include "msginterface.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrerror.h"
#include "utik21/usermessage.h"
#include "zrengineframe.h"
#include "zrcommon/zredge.h"
#include "zrfthreadedmsgintf.h"

// Counts the Formatters set up through Construct and not yet destroyed; copies do not enter it. It
// changes under g_formatterLock, because its fall to zero decides when the date/time decorator
// registry is cleared.
std::atomic<int> Formatter::nRefCount{0};

namespace {

// A null handle gives a null session, so the DbmsSession constructors pass it on to Construct
// instead of dereferencing it.
ZRSesDBBase* SessionOf(DbmsSession* handle) {
    return handle != nullptr ? handle->getSessionInterface() : nullptr;
}

// The static_cast makes no check at run time. Storing an engine of another class in a Formatter
// would make each call through here undefined, so Construct must keep creating this class.
ZRFThreadedMessageInterface* Threaded(AbstractMessageInterface* engine) {
    return static_cast<ZRFThreadedMessageInterface*>(engine);
}

// The calling thread's interface of the engine, null without an engine or an interface.
MessageInterface* ThreadInterface(AbstractMessageInterface* engine) {
    return engine != nullptr ? Threaded(engine)->GetThreadInterface() : nullptr;
}

// Reports what reached the facade: out of memory as such, anything else as a failure of the engine
// with its text. Nothing leaves it, not even a report that fails.
[[gnu::cold, gnu::noinline]] void ReportAtEdge() noexcept {
    // Called from inside catch blocks, while the exception is still current. The kind of failure
    // picks the report, and the lambda returns nothing, so the caller's fallback answer is chosen
    // in AtEdge and not here.
    zr::reportCaughtException([](zr::EdgeFailure kind, const char* text) {
        if (kind == zr::EdgeFailure::OutOfMemory) {
            ReportOutOfMemory("complete the call", "formatter", __LINE__);
        } else {
            ZR_ENGINE_REPORT(1079, "formatter", text);
        }
    });
}

// Runs one call of the client's: whatever it throws is reported and answered with `failed`.
template <class R, class Call>
inline R AtEdge(R failed, Call&& call) noexcept {
    // The function is noexcept, so an exception that got past the catch-all would end the process.
    // R is deduced from `failed` unless the caller names it, which is why pointer members write
    // AtEdge<char*>(nullptr, ...): a bare nullptr would make R std::nullptr_t.
    try {
        return call();
    } catch (...) {
        ReportAtEdge();
        return failed;
    }
}
// The overload for calls without an answer: the failure is reported and the caller simply goes on.
template <class Call>
inline void AtEdge(Call&& call) noexcept {
    try {
        call();
    } catch (...) {
        ReportAtEdge();
    }
}

}  // namespace

// The engine starts as null and counted as false, so the object is in a state the destructor can
// handle whatever Construct achieves.
Formatter::Formatter(ZRSesDBBase* session) : engine(nullptr), counted(false) {
    Construct(session, nullptr, "ZRFormatEngineUserMessages.ctg");
}

Formatter::Formatter(ZRSesDBBase* session, ZRFunctionKeyPairCollection* functions)
    : engine(nullptr), counted(false) {
    Construct(session, functions, "ZRFormatEngineUserMessages.ctg");
}

Formatter::Formatter(DbmsSession* session) : engine(nullptr), counted(false) {
    Construct(SessionOf(session), nullptr, "ZRFormatEngineUserMessages.ctg");
}

Formatter::Formatter(DbmsSession* session, ZRFunctionKeyPairCollection* functions)
    : engine(nullptr), counted(false) {
    Construct(SessionOf(session), functions, "ZRFormatterEngineUserMessages.ctg");
}

// Shared by the constructors that take a session. It counts the object first and builds the engine
// second; a failure in the second step is reported and leaves a usable Formatter without an
// engine, whose members give their fallback answers.
void Formatter::Construct(ZRSesDBBase* session, ZRFunctionKeyPairCollection* functions,
                          const char* catalogue) {
    // The lock covers the count and the whole set-up. The destructor takes the same lock, so
    // another thread's last Formatter cannot clear the decorator registry while this engine is
    // half built.
    CriticalSectionGuard guard(g_formatterLock);
    ++nRefCount;
    // Set before anything that can throw, so the destructor takes back exactly the one count added
    // above, even when no engine was made.
    counted = true;
    try {
        // The catalogue comes before the engine: if adding it throws, no engine has been allocated
        // and nothing has to be undone.
        QORV::UTIK::UserMessageCatalogue::AddCatalogue(catalogue);
        engine = new ZRFThreadedMessageInterface(session, this, functions);
    } catch (const std::bad_alloc&) {
        // The constructor never fails: the count stays, the destructor takes it back.
        engine = nullptr;
        ReportOutOfMemory("set up the formatter", "formatter", __LINE__);
    } catch (...) {
        engine = nullptr;
        ReportAtEdge();
    }
}

// A copy shares the engine and adds itself as a holder, but stays out of nRefCount (counted is
// false). One constructed Formatter with two copies therefore counts as 1, while the engine has
// gained two holders.
Formatter::Formatter(const Formatter& other)
    : ZRFieldValueContainer(other), engine(other.engine), counted(false) {
    if (engine != nullptr) Threaded(engine)->AddHolder();
}

Formatter& Formatter::operator=(const Formatter& other) {
    // Two Formatters on the same engine need no change, since adding a holder and releasing one
    // would cancel out.
    if (this == &other || engine == other.engine) return *this;
    // The other engine is held before the old one is given up, so if AddHolder throws this object
    // still has its old engine. counted is left alone: it records how this object was constructed,
    // not which engine it uses.
    if (other.engine != nullptr) Threaded(other.engine)->AddHolder();
    ReleaseEngine();
    engine = other.engine;
    return *this;
}

// Gives up this object's hold, and the holder that brings the count to 0 deletes the engine. The
// pointer is cleared in either case, so a second call finds nothing to release.
void Formatter::ReleaseEngine() {
    if (engine != nullptr && Threaded(engine)->ReleaseHolder() == 0) delete engine;
    engine = nullptr;
}

Formatter::~Formatter() {
    CriticalSectionGuard guard(g_formatterLock);
    // A copy gets -1 here and so cannot trigger the clearing below. With two constructed
    // Formatters the first destruction leaves 1 and the second leaves 0, and only the second
    // clears the registry.
    const int left = counted ? --nRefCount : -1;
    // The engine goes before the registry is cleared. The release is wrapped so that an exception
    // is reported and the registry step still runs.
    AtEdge([&] { ReleaseEngine(); });
    if (left == 0) ClearDateTimeDecoratorRegistry();
}

// Forwarding. Without an engine each member answers as for a thread without a message interface.
// The engine is always the threaded one made above: the per-message operations call it directly.

// The common read (the thread's interface used last) runs the interface's inline read, which goes
// straight to the field container; finding another interface is a call of its own, so the common
// read keeps nothing across one. Key: a field name or a field id.
template <class Key>
[[gnu::noinline]] static char* ReadFieldAsciiSlowly(AbstractMessageInterface* engine, Key key, int instance) {
    MessageInterface* mi = ThreadInterface(engine);
    // The qualified name binds the call to MessageInterface's own member at compile time, so an
    // override in a derived class would not be reached from here.
    return mi ? mi->MessageInterface::GetFieldAscii(key, instance) : nullptr;
}

template <class Key>
static char* ReadFieldAscii(AbstractMessageInterface* engine, Key key, int instance) {
    // A null answer means either no engine or that the interface used last is not the calling
    // thread's. Both go to the slow read, which looks the interface up and answers null if there
    // is still none.
    MessageInterface* mi = engine != nullptr ? Threaded(engine)->LastThreadInterface() : nullptr;
    if (mi == nullptr) [[unlikely]]
        return ReadFieldAsciiSlowly(engine, key, instance);
    return mi->MessageInterface::GetFieldAscii(key, instance);
}

char* Formatter::GetFieldAscii(char* fieldName, int instance) {
    return AtEdge<char*>(nullptr, [&] { return ReadFieldAscii(engine, fieldName, instance); });
}
char* Formatter::GetFieldString(char* fieldName, int instance) {
    // Needs no guard of its own, since GetFieldAscii already runs inside AtEdge; the other String
    // variants rely on the same.
    return GetFieldAscii(fieldName, instance);
}
char* Formatter::GetFieldAscii(int fieldId, int instance) {
    return AtEdge<char*>(nullptr, [&] { return ReadFieldAscii(engine, fieldId, instance); });
}
char* Formatter::GetFieldString(int fieldId, int instance) {
    return GetFieldAscii(fieldId, instance);
}
char* Formatter::GetFieldAsciiByTag(char* tag, int instance) {
    // Reads by tag take the engine's ordinary call and have no short cut like the reads by name or
    // id.
    return AtEdge<char*>(nullptr, [&] { return engine ? engine->GetFieldAsciiByTag(tag, instance) : nullptr; });
}
char* Formatter::GetFieldStringByTag(char* tag, int instance) {
    return GetFieldAsciiByTag(tag, instance);
}
const QORV::XDO::ZRDOData* Formatter::GetField(char* fieldName, int instance) {
    return AtEdge<const QORV::XDO::ZRDOData*>(nullptr, [&]() -> const QORV::XDO::ZRDOData* {
        MessageInterface* mi = ThreadInterface(engine);
        return mi ? mi->MessageInterface::GetField(fieldName, instance) : nullptr;
    });
}
int Formatter::GetFieldCount(char* fieldName) {
    // The fallback is -1 and not 0, so a missing engine or a failed call cannot be taken for a
    // field that occurs zero times.
    return AtEdge(-1, [&] { return engine ? engine->GetFieldCount(fieldName) : -1; });
}
int Formatter::SetInputLocale(const char* locale) {
    // For the locale and code set setters 0 is the answer both without an engine and after an
    // exception, so the caller cannot tell the two apart from the return value alone.
    return AtEdge(0, [&] { return engine ? engine->SetInputLocale(locale) : 0; });
}
int Formatter::SetInputCodeSet(const char* codeSet) {
    return AtEdge(0, [&] { return engine ? engine->SetInputCodeSet(codeSet) : 0; });
}
int Formatter::SetInputCodeSet(int codeSet) {
    return AtEdge(0, [&] { return engine ? engine->SetInputCodeSet(codeSet) : 0; });
}
const char* Formatter::GetInputLocale() {
    return AtEdge<const char*>(nullptr, [&] { return engine ? engine->GetInputLocale() : nullptr; });
}
const char* Formatter::GetInputCodeSet() {
    return AtEdge<const char*>(nullptr, [&] { return engine ? engine->GetInputCodeSet() : nullptr; });
}
int Formatter::SetOutputCodeSet(const char* codeSet) {
    return AtEdge(0, [&] { return engine ? engine->SetOutputCodeSet(codeSet) : 0; });
}
int Formatter::SetOutputCodeSet(int codeSet) {
    return AtEdge(0, [&] { return engine ? engine->SetOutputCodeSet(codeSet) : 0; });
}
int Formatter::SetOutputLocale(const char* locale) {
    return AtEdge(0, [&] { return engine ? engine->SetOutputLocale(locale) : 0; });
}
const char* Formatter::GetOutputCodeSet() {
    return AtEdge<const char*>(nullptr, [&] { return engine ? engine->GetOutputCodeSet() : nullptr; });
}
const char* Formatter::GetOutputLocale() {
    return AtEdge<const char*>(nullptr, [&] { return engine ? engine->GetOutputLocale() : nullptr; });
}

void Formatter::ThreadCleanup() {
    AtEdge([&] {
        if (engine) engine->ThreadCleanup();
    });
}
void Formatter::SetUserTypeValidationOn() {
    AtEdge([&] {
        if (engine) engine->SetUserTypeValidationOn();
    });
}
void Formatter::SetUserTypeValidationOff() {
    AtEdge([&] {
        if (engine) engine->SetUserTypeValidationOff();
    });
}
int Formatter::UserTypeValidationIsOn() {
    return AtEdge(0, [&] { return engine ? engine->UserTypeValidationIsOn() : 0; });
}

[[gnu::noinline]] static void QueueMessage(AbstractMessageInterface* engine, char* formatName, char* data,
                                           int length, int copy) {
    // The slow way for AddInputMessage: it looks up the calling thread's interface, and without
    // one nothing is queued.
    if (MessageInterface* mi = ThreadInterface(engine)) mi->MessageInterface::AddInputMessage(formatName, data, length, copy);
}
void Formatter::AddInputMessage(char* formatName, char* data, int length, int copy) {
    AtEdge([&] {
        // The same short cut as ReadFieldAscii: the interface used last is taken when it is the
        // calling thread's, otherwise QueueMessage finds the right one.
        MessageInterface* mi = engine != nullptr ? Threaded(engine)->LastThreadInterface() : nullptr;
        if (mi == nullptr) [[unlikely]]
            return QueueMessage(engine, formatName, data, length, copy);
        mi->MessageInterface::AddInputMessage(formatName, data, length, copy);
    });
}
void Formatter::AddParsedTree(QORV::XDO::ZRDOObject* object, const char* formatName) {
    AtEdge([&] {
        if (engine) engine->AddParsedTree(object, formatName);
    });
}
int Formatter::AddParsedTree(AFmtrTree* tree, const char* formatName) {
    return AtEdge(0, [&] { return engine ? engine->AddParsedTree(tree, formatName) : 0; });
}
int Formatter::AddOutputFormat(char* formatName, char* mapName, long mapVersion) {
    return AtEdge(-1, [&] { return engine ? engine->AddOutputFormat(formatName, mapName, mapVersion) : -1; });
}
FieldMapper* Formatter::GetFieldMapper(char* mapName, long mapVersion) {
    // The return type is spelled out because the two return statements, nullptr and FieldMapper*,
    // would otherwise deduce different types and not compile.
    return AtEdge<FieldMapper*>(nullptr, [&]() -> FieldMapper* {
        // A null map name is turned away here, so the engine is asked only with a name.
        if (mapName == nullptr || engine == nullptr) return nullptr;
        return engine->GetFieldMapper(mapName, mapVersion);
    });
}
void Formatter::Cleanup() {
    AtEdge([&] {
        if (engine) engine->Cleanup();
    });
}
void Formatter::RemoveOutputFormat(char* formatName) {
    AtEdge([&] {
        if (engine) engine->RemoveOutputFormat(formatName);
    });
}
int Formatter::PreloadInFormat(char* formatName) {
    // The second argument selects the direction: 1 preloads an input format, and PreloadOutFormat
    // below passes 0.
    return AtEdge(0, [&] { return engine ? engine->PreloadFormat(formatName, 1) : 0; });
}
int Formatter::PreloadOutFormat(char* formatName) {
    return AtEdge(0, [&] { return engine ? engine->PreloadFormat(formatName, 0) : 0; });
}
int Formatter::Parse() {
    return AtEdge(0, [&] {
        // Parsing works on the calling thread's own interface, so it sees the messages queued by
        // this thread through AddInputMessage.
        MessageInterface* mi = ThreadInterface(engine);
        return mi ? mi->MessageInterface::Parse() : 0;
    });
}
int Formatter::GetParsedInMsgCount() {
    return AtEdge(0, [&] { return engine ? engine->GetParsedInMsgCount() : 0; });
}
ParsedMessage* Formatter::GetParsedInMsg(int index) {
    return AtEdge<ParsedMessage*>(nullptr, [&] { return engine ? engine->GetParsedInMsg(index) : nullptr; });
}
int Formatter::Reformat(int flags) {
    return AtEdge(0, [&] { return engine ? engine->Reformat(flags) : 0; });
}
int Formatter::GetOutMsgCount() {
    return AtEdge(0, [&] { return engine ? engine->GetOutMsgCount() : 0; });
}
OutMsgGroup* Formatter::GetOutMsgGroup(char* formatName) {
    return AtEdge<OutMsgGroup*>(nullptr, [&] { return engine ? engine->GetOutMsgGroup(formatName) : nullptr; });
}
OutMsgGroup* Formatter::GetOutMsgGroup(int index) {
    return AtEdge<OutMsgGroup*>(nullptr, [&] { return engine ? engine->GetOutMsgGroup(index) : nullptr; });
}
void Formatter::ResetSession(ZRSesDBBase* session) {
    AtEdge([&] {
        if (engine) engine->ResetSession(session);
    });
}
int Formatter::GetErrorCode() {
    // Without an engine the code comes from _ZRGetErrorNo, so a Formatter whose set-up failed can
    // still be asked for an error.
    return AtEdge(0, [&] { return engine ? engine->GetErrorCode() : _ZRGetErrorNo(); });
}
const char* Formatter::GetErrorMessage() {
    // The fallback after an exception is an empty text and not null, so the result of a failed
    // call can still be printed.
    return AtEdge<const char*>("", [&] { return engine ? engine->GetErrorMessage() : _ZRGetErrorMessage(); });
}
int Formatter::StartDebug(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level, std::ostream& stream) {
    return AtEdge(0, [&] { return engine ? engine->StartDebug(categories, level, stream) : 0; });
}
int Formatter::StartDebug(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level, ZRStepDebugger& debugger) {
    return AtEdge(0, [&] { return engine ? engine->StartDebug(categories, level, debugger) : 0; });
}
void Formatter::StopDebug() {
    AtEdge([&] {
        if (engine) engine->StopDebug();
    });
}

// ---------------------------------------------------------------------------------------------

AbstractMessageInterface::~AbstractMessageInterface() = default;
void AbstractMessageInterface::ThreadCleanup() {}
void AbstractMessageInterface::Cleanup() {}
