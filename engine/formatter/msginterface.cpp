/*
 * Takes raw messages, parses them into one field tree and reformats that tree into registered
 * output groups. AddInputMessage queues a message, Parse loads the format of each queued message
 * and fills the tree, AddOutputFormat registers groups, and Reformat builds them. The parsed flag
 * ties these calls together: while it is 1 the field getters answer, and the next AddInputMessage
 * first runs Cleanup. Cleanup also drops the registered groups, so output formats have to be
 * registered after the first new input message. Many calls clear the current error on entry, so a
 * caller reads the error before making the next call.
 */
#include "msginterface.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "inmessage.h"
#include "msgsint.h"
#include "outfieldctrl.h"
#include "parsedmsg.h"
#include "pvx26base/zrrefused.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrerror.h"
#include "utik21/i18n.h"
#include "xrengine/rules_vrule.h"
#include "zrdebugger.h"
#include "zrdebugobj.h"
#include "zrdump.h"
#include "zrengineframe.h"

namespace {

const char* const kSource = "msginterface";

// Raised in the constructor and lowered either in the destructor or in the constructor's catch
// block, so a failed construction leaves the count as it was.
std::atomic<int> g_liveInterfaces{0};

}  // namespace

FieldIdCache g_fieldIdCache;

// Takes the lock shared, so several threads can look up at once. On a miss id is left untouched.
bool FieldIdCache::Find(const std::string& repositoryKey, const std::string& name, int& id) const {
    std::shared_lock guard(lock);
    auto it = ids.find({repositoryKey, name});
    if (it == ids.end()) return false;
    id = it->second;
    return true;
}

// Returns the id that is in the map, which need not be the one passed: emplace keeps an existing
// entry. If two threads miss the same name and insert 7 and then 9, both get 7.
int FieldIdCache::Insert(const std::string& repositoryKey, const std::string& name, int id) {
    std::unique_lock guard(lock);
    return ids.emplace(std::make_pair(repositoryKey, name), id).first->second;
}

void FieldIdCache::Clear() {
    std::unique_lock guard(lock);
    ids.clear();
}

size_t FieldIdCache::Size() const {
    std::shared_lock guard(lock);
    return ids.size();
}

// ---------------------------------------------------------------------------------------------

MessageInterface::MessageInterface(ZRSesDBBase* session, Formatter* owner_,
                                   std::atomic<int>* userTypeValidation_,
                                   ZRFunctionKeyPairCollection* functions_)
    : userTypeValidation(userTypeValidation_) {
    // Counted before anything that can throw, so the catch block can always subtract exactly one.
    g_liveInterfaces.fetch_add(1);
    scopeLogger.Reset();
    try {
        Initialize(session, owner_, functions_);
    } catch (...) {
        // The destructor does not run for an object that was never made.
        delete repository;
        delete iterators;
        delete exitMap;
        g_liveInterfaces.fetch_sub(1);
        throw;
    }
}

// Sets up everything the other methods rely on, holding g_messageInterfaceLock throughout. An
// exception leaves through the constructor, whose catch block frees what was made up to then.
void MessageInterface::Initialize(ZRSesDBBase* session, Formatter* owner_,
                                  ZRFunctionKeyPairCollection* functions_) {
    CriticalSectionGuard guard(g_messageInterfaceLock);
    ZRClearErrorIfSet();
    owner = owner_;
    ruleEngine = nullptr;
    formatControlsEvaluated = 0;

    // Each pointer is set to null between the delete and the new. If the new throws, the
    // constructor's catch block then deletes null and not an object that is already gone.
    delete repository;
    repository = nullptr;
    repository = new DbmsRepository(session);
    delete iterators;
    iterators = nullptr;
    // The stack keeps working on the address of fields, so it must be deleted before that member
    // goes. The destructor does this in its body, which runs before members are destroyed.
    iterators = new ZRFieldIterStack(&fields);
    firstIterator = iterators->Allocate();
    parsed = 0;

    functions = functions_;
    outputGroups.SetOwnsElements(true);
    parsedMessages.SetOwnsElements(false);  // Cleanup gives each handle back to the view pool

    ZRClearErrorIfSet();
    // A null session is reported but does not end the construction; LookupFieldId allows for it
    // later.
    if (session == nullptr) ZR_ENGINE_REPORT(1026, kSource);

    std::string clientCodeSet;
    repository->GetClientCodeSet(clientCodeSet);
    clientEncoding = nullptr;
    if (!clientCodeSet.empty() && QORV::UTIK::I18NEncoding::IsValid(clientCodeSet.c_str())) {
        clientEncoding = QORV::UTIK::I18NEncoding::GetContext(clientCodeSet.c_str());
    }
    // Still null when the client's code set is empty, is not valid or has no context; the default
    // context serves all three cases.
    if (clientEncoding == nullptr) clientEncoding = QORV::UTIK::I18NEncoding::GetDefaultContext();

    // Null means not chosen yet. The getters put the default context in at first use, and the
    // setters skip their early "same as before" answer while the pointer is null.
    inputEncoding = outputEncoding = nullptr;
    inputLocale = outputLocale = nullptr;
    inputCodeSetId = outputCodeSetId = -1;
    inputCodeSetName[0] = outputCodeSetName[0] = inputLocaleName[0] = outputLocaleName[0] = '\0';

    delete exitMap;
    exitMap = nullptr;
    exitMap = new ZRExitMap;
}

// Cleanup comes first because it still uses the iterators and moves group handles into
// spareGroups, which is emptied right after it. The logger is reset before the capture it may have
// used goes, and the capture goes before the list it was built on. Clearing g_fieldIdCache affects
// the other live interfaces too: their next lookups ask the repository again.
MessageInterface::~MessageInterface() {
    Cleanup();
    for (OutMsgGroup* handle : spareGroups) delete handle;
    spareGroups.clear();
    delete repository;
    repository = nullptr;
    delete exitMap;
    exitMap = nullptr;
    delete iterators;
    iterators = nullptr;
    DeleteRuleEngine(ruleEngine);
    ruleEngine = nullptr;
    g_fieldIdCache.Clear();
    scopeLogger.Reset();
    logCapture.reset();
    capturedMessages.reset();
    g_liveInterfaces.fetch_sub(1);
}

int MessageInterface::GetLiveCount() {
    return g_liveInterfaces.load();
}

// Everything cleaned here belongs to this interface, so to one thread: no process-wide lock is
// held while the previous message is taken apart and its objects go back to the pools.
void MessageInterface::Cleanup() {
    queuedCount = 0;  // the messages stay, for the next ones
    if (outputGroups.Count() != 0) {
        // Each group is emptied and kept for the next message, which usually registers the same
        // formats again; a few are kept at most.
        for (int i = 0; i < outputGroups.Count(); ++i) {
            OutMsgGroup* handle = outputGroups.At(i);
            bool kept = false;
            if (spareGroups.size() < kMaxSpareGroups) {
                // Emptied before it is stored, so a spare group carries nothing over from the old
                // message. If push_back runs out of memory, kept stays false and the handle is
                // deleted below.
                GroupOf(handle)->Recycle();
                try {
                    spareGroups.push_back(handle);
                    kept = true;
                } catch (const std::bad_alloc&) {
                }
            }
            if (!kept) delete handle;
        }
        // By now every handle is either in spareGroups or deleted, so the list must drop its
        // pointers without deleting them. Ownership is switched on again for the groups of the
        // next message.
        outputGroups.SetOwnsElements(false);
        outputGroups.RemoveAll();
        outputGroups.SetOwnsElements(true);
    }
    // The tree points into the parsed messages, so it is reset before they go back to the pool.
    fields.Reset();
    if (parsedMessages.Count() == 1) {
        // The common single message is kept whole with its view, for a next message of its format.
        viewPool.Give(parsedMessages.At(0), true);
        parsedMessages.RemoveAt(0);
    } else {
        for (int i = 0; i < parsedMessages.Count(); ++i) viewPool.Give(parsedMessages.At(i));
        parsedMessages.RemoveAll();
    }
    if (iterators != nullptr) iterators->ResetAll();
    // With the flag back at 0, the next AddInputMessage calls add to one batch and do not clean up
    // again.
    parsed = 0;
}

void MessageInterface::ThreadCleanup() {}

void MessageInterface::ResetSession(ZRSesDBBase*) {
    ZRClearErrorIfSet();
}

// Returns nothing, so a caller learns of a refusal from GetErrorCode. A length of 0 is accepted as
// long as data is not null.
void MessageInterface::AddInputMessage(char* formatName, char* data, int length, int copy) {
    ZRClearErrorIfSet();
    if (length < 0) {
        ZR_ENGINE_REPORT(1036, kSource, length);
        return;
    }
    if (formatName == nullptr || formatName[0] == '\0') {
        ZR_ENGINE_REPORT(1028, kSource);
        return;
    }
    // Reads one byte past the limit at most: a name of 120 characters gives 120 and passes, while
    // a longer one gives 121 and is refused without being scanned to its end.
    const size_t nameLength = strnlen(formatName, 121);
    if (nameLength > 120) {
        ZR_ENGINE_REPORT(1084, kSource, 120);
        return;
    }
    if (data == nullptr) {
        ZR_ENGINE_REPORT(1027, kSource);
        return;
    }
    // parsed is 1 after a finished Parse, even a failed one, or a Reformat. The first message
    // queued after that discards the old messages, fields and output groups; the following ones
    // find 0 and join it.
    if (parsed == 1) Cleanup();

    // A message that cannot be kept is reported, never dropped silently.
    if (QueueInputMessage(formatName, nameLength, data, length, copy) == nullptr)
        ReportOutOfMemory("queue the input message", kSource, __LINE__);
}

// The vector is queue and store in one: the first queuedCount entries are queued, and the rest are
// objects of earlier batches waiting to be filled again by Assign. Returns null when memory runs
// out, and the message is then not counted.
InMsg* MessageInterface::QueueInputMessage(const char* formatName, size_t nameLength, const char* data,
                                           int length, int copy) {
    const auto position = static_cast<size_t>(queuedCount);
    InMsg* message;
    if (position < queuedMessages.size()) {
        message = queuedMessages[position].get();
        message->Assign(formatName, nameLength, data, length, copy);
    } else {
        try {
            // Room is made before the message exists, so that emplace_back need not allocate and
            // cannot lose the raw pointer by throwing. The capacity asked for grows as 4, 8, 16.
            if (queuedMessages.size() == queuedMessages.capacity())
                queuedMessages.reserve(std::max<size_t>(4, 2 * queuedMessages.size()));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        message = new (std::nothrow) InMsg(formatName, data, length, copy);
        if (message == nullptr) return nullptr;
        queuedMessages.emplace_back(message);
    }
    // A message whose copy could not be made stays kept, unqueued.
    if (!message->IsValid()) return nullptr;
    ++queuedCount;
    return message;
}

namespace {

// Routes the engine's messages into the capture while one message parses; the capture is flushed and
// the route removed however the parse ends.
class CaptureScope {
  public:
    CaptureScope(QORV::UTIK::ScopeLogger& logger, QORV::UTIK::LogMessageCapture& capture)
        : logger(logger), capture(capture) {
        logger.SetLogObjectOnUse(&capture);
    }
    // The destructor may run while another exception unwinds, and a second one leaving it would
    // end the process. Failures of Flush are therefore swallowed, and the route is still removed
    // afterwards.
    ~CaptureScope() {
        try {
            if (!capture.GetList().empty()) capture.Flush();
        } catch (const std::exception&) {
            // Nothing more can be logged when flushing fails.
        }
        logger.ResetOnUse();
    }
    // A copy would flush the capture and remove the route a second time, so copying is ruled out.
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

  private:
    QORV::UTIK::ScopeLogger& logger;
    QORV::UTIK::LogMessageCapture& capture;
};

}  // namespace

// Parses the queued message at a position and keeps it: 1 parsed, 0 failed, -1 when the parse must
// stop before anything is kept.
int MessageInterface::ParseQueued(int position) {
    const InMsg* queued = queuedMessages[static_cast<size_t>(position)].get();
    NFormat* format = nullptr;
    // Made before the format is loaded, so that UnlessDatabaseFailed can ask it afterwards whether
    // a statement was refused.
    const zr::db::RefusedStatements refused(repository->GetSession());
    try {
        format = inputFormats.Get(this, queued->GetFormatName(), queued->GetFormatNameLength(), true, repository);
    } catch (const std::bad_alloc&) {
        // Running out of memory goes up to Parse, which reports it as 1045. Other exceptions are
        // treated like a format that could not be had.
        throw;
    } catch (const std::exception&) {
        format = nullptr;
    }
    if (format == nullptr) {
        // Stores the number that was really reported: 1006 for a refused literal, 1080 when the
        // database refused a statement, otherwise 1002.
        errorNumber = ReportFormatNotHad(queued->GetFormatName(), UnlessDatabaseFailed(refused, 1002));
        failedMessageIndex = position;
        return 0;
    }
    // A message kept from an earlier parse of this format is preferred; a new one is made only
    // when the pool has none.
    InputMessage* made = viewPool.TakeMessage(format, &parsePool);
    if (made == nullptr) made = CompoundInputMessage::CreateMessage(format, 0, 0, &parsePool);
    // Disposes of the message on each early way out, such as the debug stop below or an exception
    // thrown by Parse. Ownership ends at the release further down.
    std::unique_ptr<InputMessage, InputMessageDisposer> message(made);
    if (!message) {
        errorNumber = 1052;
        failedMessageIndex = position;
        return 0;
    }
    ZRParseDebugObj* debug = ZRDebugger::Instance()->GetParseDebugObj();
    if (debug != nullptr) {
        debug->SetFormat(queued->GetFormatName(), message->GetKind(), InputFormatSubKind(format));
        // An unusable debug stream stops the parse before anything is kept; a step debugger's 0
        // sets no error.
        if (ZRDebugger::Instance()->DumpFormat(debug) == 0 && _ZRGetErrorNo() == 1072) {
            errorNumber = 1072;
            return -1;
        }
    }

    // Messages of a successful parse stay out of the log; a failure keeps them.
    if (!capturedMessages) capturedMessages = std::make_unique<QORV::UTIK::MessageListLog>();
    // Built on the list, so the list has to exist first. Both are kept for later messages, and
    // Reformat shares them.
    if (!logCapture) logCapture = std::make_unique<QORV::UTIK::LogMessageCapture>(*capturedMessages);
    const char* begin = queued->GetData();
    const char* cursor = begin;
    const char* end = begin + queued->GetLength();
    int result;
    {
        CaptureScope capture(scopeLogger, *logCapture);
        result = message->Parse(begin, cursor, end, GetInputEncoding(), GetInputLocaleObject());
        // Has to happen inside this block: the end of the scope flushes whatever is still in the
        // list, so messages removed here never reach the log.
        if (result && !capturedMessages->empty()) capturedMessages->RemoveMessages(0xC0000000u);
    }
    if (debug != nullptr) debug->DecrementDepth();

    // A parse that succeeds must also use up all the input. If a 100-byte message leaves the
    // cursor at byte 96, 4 bytes are left over and the result turns into failure 1003. The error
    // is cleared first so that 1003 replaces whatever optional parts left behind.
    if (result && cursor != end) {
        ZRClearErrorIfSet();
        errorNumber = 1003;
        failedMessageIndex = position;
        int left = static_cast<int>(end - cursor);
        ZR_ENGINE_REPORT(1003, kSource, left, DumpEscapedText(cursor, left));
        result = 0;
    } else if (!result) {
        errorNumber = message->GetErrorCode();
        // A message that failed without a word would leave the caller with 0 and no text.
        if (errorNumber != 0 && _ZRGetErrorNo() == 0)
            ZR_ENGINE_REPORT(errorNumber, kSource, queued->GetFormatName());
    }
    // Kept first: the field tree then points into a message that stays until the clean-up.
    InputMessage* kept = message.release();
    // Takes over the message whether it succeeds or not, so kept must not be disposed of here. A
    // message that failed to parse is kept as well, so the fields it did deliver can still go into
    // the tree.
    if (!AddParsedMessage(kept)) {
        errorNumber = 1045;
        failedMessageIndex = position;
        ReportOutOfMemory("keep the parsed message", kSource, __LINE__);
        return 0;
    }
    ZRFieldIter iterator(&fields);
    // The tree counts its failed additions, so the count before and after tells whether this
    // message went in completely. If it goes from 2 to 3, the call ends with 1045 even though the
    // parse itself succeeded.
    const int addFailures = fields.GetAddFailures();
    kept->AddToFieldTree(iterator);
    if (fields.GetAddFailures() != addFailures) {
        errorNumber = 1045;
        failedMessageIndex = position;
        ReportOutOfMemory("add the message to the field tree", kSource, __LINE__);
        return 0;
    }
    return result;
}

// Parses the queued messages in order and stops at the first failure. Returns 1 only if all of
// them parsed and the user functions, where they apply, accepted the fields.
int MessageInterface::Parse() {
    ZRClearErrorIfSet();
    if (queuedCount == 0) {
        ZR_ENGINE_REPORT(1041, kSource);
        return 0;
    }
    errorNumber = 0;
    failedMessageIndex = -1;
    int result = 0;
    for (int position = 0; position < queuedCount; ++position) {
        try {
            result = ParseQueued(position);
        } catch (const std::bad_alloc&) {
            errorNumber = 1045;
            failedMessageIndex = position;
            ReportOutOfMemory("parse the message", kSource, __LINE__);
            result = 0;
        }
        // A debug stop leaves before parsed is set to 1, unlike an ordinary failure.
        if (result < 0) return 0;
        if (result == 0) break;
    }
    // Set after a failure too, so that the getters can read what was parsed and the next
    // AddInputMessage cleans up.
    parsed = 1;
    // Failed tries of optional parts report on the way; a parse that succeeded leaves no error.
    if (result != 0) ZRClearErrorIfSet();

    // User functions run only on a complete parse, with validation switched on and a function
    // collection given to the constructor.
    if (result != 0 && userTypeValidation->load() != 0 && functions != nullptr) {
        ZRClearErrorIfSet();
        if (fields.RunUserFunctions(repository->GetSession(), functions) == 0) {
            // Here errorNumber holds the step of the function that failed, while the reported
            // error is 1085. The member and GetErrorCode can therefore differ.
            errorNumber = fields.GetLastUserFunctionStep();
            ZR_ENGINE_REPORT(1085, kSource, errorNumber, fields.GetLastUserFunctionName());
            result = 0;
        }
    }
    return result;
}

// Takes over the message in both outcomes: on success the list holds it through its handle, and on
// failure it is disposed of, through the pool if a handle was made and directly if not. Callers
// must not touch it after a false.
bool MessageInterface::AddParsedMessage(InputMessage* message) {
    if (message == nullptr) return false;
    ParsedMessage* handle = viewPool.Take(message);
    if (handle != nullptr && parsedMessages.Append(handle)) {
        handle->view->Release();  // the view owns its message from now on
        return true;
    }
    if (handle != nullptr) {
        viewPool.Give(handle);  // disposes of the message the view owns
    } else {
        DisposeInputMessage(message);
    }
    return false;
}

// Returns the field's id, or -1 for a null name, an unknown field or a read that failed. The cache
// key includes the repository key, so the same field name in two repositories keeps two separate
// ids.
int MessageInterface::LookupFieldId(const char* fieldName) {
    if (fieldName == nullptr) return -1;
    const std::string& key = repository->GetRepositoryKey();
    int id = -1;
    if (g_fieldIdCache.Find(key, fieldName, id)) return id;
    ZRSesDBBase* session = repository->GetSession();
    const zr::db::RefusedStatements refused(session);
    // The count before the read is compared with the one after it to see whether the database was
    // asked at all. If it stays at 12, the -1 is not cached; if it moves to 13 and nothing was
    // refused, it is.
    const uint64_t statements = session != nullptr ? session->statementCount() : 0;
    if (repository->GetFieldId(fieldName, id)) return g_fieldIdCache.Insert(key, fieldName, id);
    // Only the database's answer that there is no such field is kept; a read it refused, or one that
    // never ran, is asked again by the next lookup.
    if (session == nullptr || session->statementCount() == statements || refused.any()) return -1;
    return g_fieldIdCache.Insert(key, fieldName, -1);
}

void MessageInterface::AddFormatControl(const char* name, OutputFieldControl* control) {
    if (name == nullptr) return;
    auto* entry = new (std::nothrow) IFmtCtrl(name, control);
    // An entry that the list did not take is deleted here, because nothing else points to it.
    if (entry != nullptr && !formatControls.Append(entry)) delete entry;
}

void MessageInterface::SortFormatControls() {
    formatControls.Sort();
}

int MessageInterface::FindFormatControl(const char* name) const {
    if (name == nullptr) return -1;
    // The callback returns an order and not just a match: an entry "A" compared with the name "B"
    // gives a negative value, and equal names give 0.
    return formatControls.FindBy([name](const IFmtCtrl& entry) { return std::strcmp(entry.GetName(), name); });
}

OutputFieldControl* MessageInterface::GetFormatControl(int index) const {
    const IFmtCtrl* entry = formatControls.At(index);
    return entry ? static_cast<OutputFieldControl*>(entry->GetObject()) : nullptr;
}

void MessageInterface::OwnFormatControl(int index) {
    if (IFmtCtrl* entry = formatControls.At(index)) entry->SetOwnsObject(1);
}

// Loads a format ahead of its use. The input argument picks the format cache as well as the error
// for a null name: 1028 for input, 1029 for output. Returns 1 when the format was had and 0
// otherwise.
int MessageInterface::PreloadFormat(char* formatName, int input) {
    ZRClearErrorIfSet();
    if (formatName == nullptr) {
        ZR_ENGINE_REPORT(input ? 1028 : 1029, kSource);
        return 0;
    }
    NFormat* format = nullptr;
    try {
        // Any std::exception of the load, bad_alloc included, ends as a null format and the answer
        // 0, so callers need not catch it. ParseQueued differs by letting bad_alloc through.
        format = (input ? inputFormats : outputFormats).Get(this, formatName, input != 0, repository);
    } catch (const std::exception&) {
        format = nullptr;
    }
    if (format == nullptr) {
        ReportFormatNotHad(formatName, 1032);
        return 0;
    }
    return 1;
}

// Returns the number it reported so that the caller can store it. A refused literal goes before
// the number passed in: called with 1002 while such a literal is on record, it reports and returns
// 1006.
int MessageInterface::ReportFormatNotHad(const char* name, int number) {
    if (const RefusedLiteral* refused = LastRefusedLiteral()) {
        ZR_ENGINE_REPORT(1006, kSource, name, refused->name, refused->length, ZR_LITERAL_BYTES_MAX);
        return 1006;
    }
    ZR_ENGINE_REPORT(number, kSource, name);
    return number;
}

// A format that the database would not read may still exist, so a refused statement turns the
// given number into 1080.
int MessageInterface::UnlessDatabaseFailed(const zr::db::RefusedStatements& refused, int number) {
    return refused.any() ? 1080 : number;
}

// The flag is the atomic whose address was given to the constructor, so the change shows to
// everything that reads the same atomic. That atomic must outlive this object.
void MessageInterface::SetUserTypeValidationOn() {
    *userTypeValidation = 1;
}
void MessageInterface::SetUserTypeValidationOff() {
    *userTypeValidation = 0;
}
int MessageInterface::UserTypeValidationIsOn() {
    return userTypeValidation->load();
}

// Answers with the library's current error and not with the errorNumber member.
int MessageInterface::GetErrorCode() {
    return _ZRGetErrorNo();
}
const char* MessageInterface::GetErrorMessage() {
    return _ZRGetErrorMessage();
}

// The debugger comes from Instance() and not from a member, so starting or stopping it is not
// limited to this interface.
int MessageInterface::StartDebug(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level,
                                 ZRStepDebugger& debugger) {
    return ZRDebugger::Instance()->StartStep(categories, level, debugger);
}
int MessageInterface::StartDebug(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level, std::ostream& stream) {
    return ZRDebugger::Instance()->Start(categories, level, stream);
}
void MessageInterface::StopDebug() {
    ZRDebugger::Instance()->Stop();
}

// Clears the current error like the other getters, so GetErrorCode has to be read before this
// call.
int MessageInterface::GetParsedInMsgCount() {
    ZRClearErrorIfSet();
    return parsedMessages.Count();
}

ParsedMessage* MessageInterface::GetParsedInMsg(int index) {
    ZRClearErrorIfSet();
    return parsedMessages.At(index);
}

// ---------------------------------------------------------------------------------------------
// Code sets and locales. A setting by name forgets the one by number and the reverse, so the early
// "same as before" answer always speaks of the encoding in use. Names that do not fit the 255-byte
// buffers are refused.

namespace {

using QORV::UTIK::I18NEncoding;
using QORV::UTIK::I18NEncodingContext;
using QORV::UTIK::I18NLocale;
using QORV::UTIK::I18NLocaleContext;

// Includes the terminating zero: a name of 254 characters fits, one of 255 is refused.
constexpr size_t kNameBuffer = 255;

int SetCodeSetByNumber(int number, int& id, char* name, const I18NEncodingContext*& encoding) {
    if (number == id && encoding != nullptr) return 1;
    if (!I18NEncoding::IsValid(number)) return 0;
    const I18NEncodingContext* context = I18NEncoding::GetContext(number);
    if (context == nullptr) return 0;
    // Nothing is assigned until all checks have passed, so a refused number leaves the earlier
    // setting in force. The name is emptied so that a later setting by name is looked up afresh.
    encoding = context;
    id = number;
    name[0] = '\0';
    return 1;
}

// The length check comes first because it is what keeps the strcpy below inside the caller's
// buffer. As with numbers, a refused name changes nothing.
int SetCodeSetByName(const char* text, int& id, char* name, const I18NEncodingContext*& encoding) {
    if (text == nullptr || strnlen(text, kNameBuffer) >= kNameBuffer) return 0;
    if (name[0] != '\0' && strcmp(name, text) == 0 && encoding != nullptr) return 1;
    if (!I18NEncoding::IsValid(text)) return 0;
    const I18NEncodingContext* context = I18NEncoding::GetContext(text);
    if (context == nullptr) return 0;
    encoding = context;
    id = -1;
    strcpy(name, text);
    return 1;
}

// Follows the same steps as the code set by name, but has no number to reset.
int SetLocaleByName(const char* text, char* name, const I18NLocaleContext*& locale) {
    if (text == nullptr || strnlen(text, kNameBuffer) >= kNameBuffer) return 0;
    if (name[0] != '\0' && strcmp(name, text) == 0 && locale != nullptr) return 1;
    if (!I18NLocale::IsValid(text)) return 0;
    const I18NLocaleContext* context = I18NLocale::GetContext(text);
    if (context == nullptr) return 0;
    locale = context;
    strcpy(name, text);
    return 1;
}

const char* NameOf(const I18NEncodingContext* encoding) {
    return encoding == nullptr ? nullptr : encoding->GetName();
}

const char* NameOf(const I18NLocaleContext* locale) {
    return locale == nullptr ? nullptr : locale->GetName();
}

}  // namespace

int MessageInterface::SetInputCodeSet(int codeSet) {
    return SetCodeSetByNumber(codeSet, inputCodeSetId, inputCodeSetName, inputEncoding);
}
int MessageInterface::SetInputCodeSet(const char* codeSet) {
    return SetCodeSetByName(codeSet, inputCodeSetId, inputCodeSetName, inputEncoding);
}
int MessageInterface::SetOutputCodeSet(int codeSet) {
    return SetCodeSetByNumber(codeSet, outputCodeSetId, outputCodeSetName, outputEncoding);
}
int MessageInterface::SetOutputCodeSet(const char* codeSet) {
    return SetCodeSetByName(codeSet, outputCodeSetId, outputCodeSetName, outputEncoding);
}
int MessageInterface::SetInputLocale(const char* locale) {
    return SetLocaleByName(locale, inputLocaleName, inputLocale);
}
int MessageInterface::SetOutputLocale(const char* locale) {
    return SetLocaleByName(locale, outputLocaleName, outputLocale);
}

const char* MessageInterface::GetInputCodeSet() {
    return NameOf(GetInputEncoding());
}
const char* MessageInterface::GetInputLocale() {
    return NameOf(GetInputLocaleObject());
}
// Without an output setting the output takes (and from then on keeps) a copy of the input's.
const char* MessageInterface::GetOutputCodeSet() {
    // Runs once, at the first question without an output setting. If the input is set to one code
    // set, this is called, and the input is then changed, the output stays with the first one.
    if (outputEncoding == nullptr)
        outputEncoding = inputEncoding ? inputEncoding : I18NEncoding::GetDefaultContext();
    return NameOf(outputEncoding);
}
const char* MessageInterface::GetOutputLocale() {
    if (outputLocale == nullptr) outputLocale = inputLocale ? inputLocale : I18NLocale::GetDefaultContext();
    return NameOf(outputLocale);
}

// The default is stored and not just returned, so after the first call the input counts as set,
// and an output without a setting takes it over.
const I18NEncodingContext* MessageInterface::GetInputEncoding() {
    if (inputEncoding == nullptr) inputEncoding = I18NEncoding::GetDefaultContext();
    return inputEncoding;
}
const I18NLocaleContext* MessageInterface::GetInputLocaleObject() {
    if (inputLocale == nullptr) inputLocale = I18NLocale::GetDefaultContext();
    return inputLocale;
}

// Returns the index of the group for this format and map, or -1 after a failure. It looks first
// among the registered groups, then among the spare ones, and makes a new group only if both fail,
// so registering the same pair twice gives the same index.
int MessageInterface::AddOutputFormat(char* formatName, char* mapName, long mapVersion) {
    ZRClearErrorIfSet();
    if (formatName == nullptr || formatName[0] == '\0') {
        ZR_ENGINE_REPORT(1029, kSource);
        return -1;
    }
    if (strnlen(formatName, OutMsgGroupInterface::kMaxNameLength + 1) > OutMsgGroupInterface::kMaxNameLength) {
        ZR_ENGINE_REPORT(1084, kSource, OutMsgGroupInterface::kMaxNameLength);
        return -1;
    }
    FieldMapper* mapper = nullptr;
    // A null map name, an empty one and "NONE" all mean that no map is used. For other names a
    // null mapper has already been reported by GetFieldMapper.
    if (mapName != nullptr && mapName[0] != '\0' && std::strcmp(mapName, "NONE") != 0) {
        mapper = GetFieldMapper(mapName, mapVersion);
        if (mapper == nullptr) return -1;
    }
    // A group with a mapper matches by the mapper itself: the container serves one (map, version)
    // with one mapper, and a version-0 request with the latest one, whose own version is never 0.
    for (int i = 0; i < outputGroups.Count(); ++i) {
        OutMsgGroupInterface* group = GroupOf(outputGroups.At(i));
        // A registered group without a mapper answers for its format whatever map is asked for:
        // after format "A" without a map at index 0, a request for "A" with a map also returns 0.
        if (std::strcmp(group->GetName(), formatName) == 0 &&
            (group->GetFieldMapper() == nullptr || group->GetFieldMapper() == mapper)) {
            // Brings a group back that RemoveOutputFormat had switched off.
            group->SetActive(1);
            return i;
        }
    }
    // A group kept from an earlier message of this format and map is what a new one would be.
    for (size_t i = 0; i < spareGroups.size(); ++i) {
        OutMsgGroupInterface* group = GroupOf(spareGroups[i]);
        // Stricter than the search above: the mapper must be the same one, or null on both sides.
        if (std::strcmp(group->GetName(), formatName) != 0 || group->GetFieldMapper() != mapper) continue;
        // Appended before it is erased from the spares, so if the append fails the handle still
        // has its place there and is not lost.
        if (!outputGroups.Append(spareGroups[i])) {
            ReportOutOfMemory("register the output format", kSource, __LINE__);
            return -1;
        }
        spareGroups.erase(spareGroups.begin() + static_cast<std::ptrdiff_t>(i));
        return outputGroups.Count() - 1;
    }
    OutMsgGroup* handle = nullptr;
    try {
        auto* group = new OutMsgGroupInterface(formatName, mapper);
        try {
            handle = new OutMsgGroup(group);
        } catch (const std::bad_alloc&) {
            // The handle would own the group, but it was never made, so the group is deleted here.
            // The outer catch then turns the failure into a null handle and one report below.
            delete group;
            throw;
        }
    } catch (const std::bad_alloc&) {
        handle = nullptr;
    }
    if (handle == nullptr || !outputGroups.Append(handle)) {
        // Deletes the group along with its handle; when no handle was made, this deletes null and
        // does nothing.
        delete handle;
        ReportOutOfMemory("register the output format", kSource, __LINE__);
        return -1;
    }
    return outputGroups.Count() - 1;
}
FieldMapper* MessageInterface::GetFieldMapper(char* mapName, long mapVersion) {
    ZRClearErrorIfSet();
    // Null without an error means that no map was asked for. Null after a failed load comes with a
    // report.
    if (mapName == nullptr || mapName[0] == '\0' || std::strcmp(mapName, "NONE") == 0) return nullptr;
    FieldMapper* mapper = nullptr;
    const zr::db::RefusedStatements refused(repository->GetSession());
    try {
        mapper = fieldMappers.Get(this, mapName, mapVersion);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        mapper = nullptr;  // a vanished cache entry, reported where it was found
    }
    if (mapper == nullptr) {
        // Named as a format's load names them: the literal it refused, or the database's refusal; only
        // a load that read everything may say the map does not exist.
        if (const RefusedLiteral* literal = LastRefusedLiteral()) {
            ZR_ENGINE_REPORT(1006, kSource, mapName, literal->name, literal->length, ZR_LITERAL_BYTES_MAX);
        } else if (refused.any()) {
            ZR_ENGINE_REPORT(1080, kSource, mapName);
        } else {
            ZR_ENGINE_REPORT(1082, kSource, mapName, static_cast<int32_t>(mapVersion));
        }
        return nullptr;
    }
    return mapper;
}
// Returns the first group registered under the name, whether it is active or not and whatever its
// map. Null comes with a report, so the callers just do nothing.
OutMsgGroupInterface* MessageInterface::NamedGroup(const char* formatName) {
    ZRClearErrorIfSet();
    if (formatName == nullptr) {
        ZR_ENGINE_REPORT(1029, kSource);
        return nullptr;
    }
    for (int i = 0; i < outputGroups.Count(); ++i) {
        OutMsgGroupInterface* group = GroupOf(outputGroups.At(i));
        if (std::strcmp(group->GetName(), formatName) == 0) return group;
    }
    ZR_ENGINE_REPORT(1057, kSource, formatName);
    return nullptr;
}
void MessageInterface::RemoveOutputFormat(char* formatName) {
    // The group is only marked inactive and stays in the list, so the indexes handed out by
    // AddOutputFormat keep their meaning.
    if (OutMsgGroupInterface* group = NamedGroup(formatName)) group->SetActive(0);
}
void MessageInterface::SetOutputGroupNested(char* formatName, int value) {
    if (OutMsgGroupInterface* group = NamedGroup(formatName)) group->SetNested(value);
}
void MessageInterface::ReportNoField(const char* fieldName) {
    ZR_ENGINE_REPORT(1030, kSource, fieldName);
}
void MessageInterface::ReportNoField(int fieldId) {
    ZR_ENGINE_REPORT(1031, kSource, fieldId);
}
char* MessageInterface::GetFieldString(char* fieldName, int instance) {
    return GetFieldAscii(fieldName, instance);
}
char* MessageInterface::GetFieldString(int fieldId, int instance) {
    return GetFieldAscii(fieldId, instance);
}
const QORV::XDO::ZRDOData* MessageInterface::GetField(char* fieldName, int instance) {
    ZRClearErrorIfSet();
    // Before a parse the answer is the same as for an unknown field: null and error 1030.
    const QORV::XDO::ZRDOData* value = parsed == 1 ? fields.GetFieldValue(fieldName, instance) : nullptr;
    if (value == nullptr) ZR_ENGINE_REPORT(1030, kSource, fieldName);
    return value;
}
char* MessageInterface::GetFieldAsciiByTag(char* tag, int instance) {
    ZRClearErrorIfSet();
    // Unlike GetField, this gives null without a report when nothing has been parsed.
    if (parsed != 1) return nullptr;
    // The cast only serves the return type; the text comes from the field tree, and callers should
    // not change it or free it.
    return const_cast<char*>(fields.GetFieldTextByTag(tag, instance));
}
char* MessageInterface::GetFieldStringByTag(char* tag, int instance) {
    return GetFieldAsciiByTag(tag, instance);
}
int MessageInterface::GetFieldCount(char* fieldName) {
    ZRClearErrorIfSet();
    if (parsed != 1) {
        ZR_ENGINE_REPORT(1030, kSource, fieldName);
        return 0;
    }
    return fields.CountFieldTexts(fieldName);
}
// Builds every active group that is not nested from the parsed fields, and returns 1 only if all
// of them were built. It can be called again for the same input.
int MessageInterface::Reformat(int flags) {
    ZRClearErrorIfSet();
    if (ruleEngine == nullptr) {
        ZRSesDBBase* session = repository->GetSession();
        // Made at the first call and kept until the destructor, so later calls use the same
        // engine. A factory, if one is set, takes the place of CreateRulesEngine.
        ruleEngine = rulesEngineFactory ? rulesEngineFactory(session) : CreateRulesEngine(session, 1, nullptr);
        if (ruleEngine == nullptr) {
            ZR_ENGINE_REPORT(1011, kSource);
            return 0;
        }
    }
    // Input that is already parsed is not parsed again; the current positions and iterators go
    // back to their start so that a repeated call begins afresh. Otherwise bit 1 of flags decides:
    // 3 has it and parses first, 2 does not and goes on without parsing.
    if (parsed == 1) {
        fields.ClearCurrent();
        iterators->ResetAll();
    } else if ((flags & 1) != 0 && Parse() == 0) {
        return 0;
    }
    // Also clears the current error, which is harmless here because a failed Parse has already
    // returned.
    if (GetOutMsgCount() == 0) {
        ZR_ENGINE_REPORT(1042, kSource);
        return 0;
    }
    if (!capturedMessages) capturedMessages = std::make_unique<QORV::UTIK::MessageListLog>();
    if (!logCapture) logCapture = std::make_unique<QORV::UTIK::LogMessageCapture>(*capturedMessages);
    int result = 1;
    {
        CaptureScope capture(scopeLogger, *logCapture);
        for (int i = 0; i < outputGroups.Count(); ++i) {
            OutMsgGroupInterface* group = GroupOf(outputGroups.At(i));
            if (group->IsActive() == 0 || group->IsNested() != 0) continue;
            // A group that fails turns the result to 0 but does not stop the loop, so the groups
            // after it are still built.
            if (!BuildOutputGroup(i, flags)) result = 0;
        }
        formatControlsEvaluated = 0;
        // Set even when no parse took place, so the next AddInputMessage starts by cleaning up.
        parsed = 1;
        if (result == 1) {
            // Done before the scope closes and flushes. After a failure this is skipped, so the
            // captured messages go to the log and the error stays set.
            capturedMessages->RemoveMessages(0xC0000000u);
            ZRClearErrorIfSet();
        }
    }
    return result;
}
int MessageInterface::GetOutMsgCount() {
    ZRClearErrorIfSet();
    int active = 0;
    for (int i = 0; i < outputGroups.Count(); ++i)
        if (GroupOf(outputGroups.At(i))->IsActive() == 1) ++active;
    return active;
}
// The index is the one AddOutputFormat returned, not a rank among the active groups. With groups 0
// and 2 active and 1 switched off, GetOutMsgCount gives 2, index 1 gives null and index 2 gives
// the second active group.
OutMsgGroup* MessageInterface::GetOutMsgGroup(int index) {
    ZRClearErrorIfSet();
    OutMsgGroup* handle = outputGroups.At(index);
    return handle != nullptr && GroupOf(handle)->IsActive() == 1 ? handle : nullptr;
}
// Finds the group by its format name; a null name gives null without a report.
OutMsgGroup* MessageInterface::GetOutMsgGroup(char* formatName) {
    ZRClearErrorIfSet();
    return formatName == nullptr ? nullptr : outputGroups.At(FindActiveGroupIndex(formatName));
}
