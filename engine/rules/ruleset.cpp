// The rules engine's interface: the factory, construction and destruction of the engine, the
// evaluate entry points with their argument checks, and the result iterators.
#include "ruleset.h"

#include <cstdlib>
#include <new>

#include "msginterface.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrerror.h"
#include "rulesmsg.h"
#include "rulesql.h"
#include "xrengine/formatter.h"
#include "zrfthreadedmsgintf.h"

namespace {

const char* const kSource = "ruleset";

// Null is tested before the first character is read, so an argument left out and one passed as ""
// count as the same thing.
bool IsEmpty(const char* text) {
    return text == nullptr || *text == '\0';
}

}  // namespace

VRule::~VRule() = default;

// ---- Factory

VRule* CreateRulesEngine(ZRSesDBBase* session, int, char*) {
    return RulesAtEdge<VRule*>(nullptr, kSource, __LINE__, [&]() -> VRule* {
        if (session == nullptr || !session->isConnected()) return nullptr;
        // A non-null result does not mean the engine can evaluate: the constructor returns early
        // when a part cannot be set up, leaving m_usable at 0, and the evaluate entry points then
        // return 0.
        return new RuleSet(session);
    });
}

VRule* CreateRulesEngine(DbmsSession* session, int unused, char* unusedText) {
    return RulesAtEdge<VRule*>(nullptr, kSource, __LINE__, [&]() -> VRule* {
        if (session == nullptr) return nullptr;
        ZRSesDBBase* base = session->getSessionInterface();
        // The overload for ZRSesDBBase does the connection check, so an unconnected session gives
        // null by this route too.
        return base != nullptr ? CreateRulesEngine(base, unused, unusedText) : nullptr;
    });
}

VRule* CreateRulesEngine(ZRSesDBBase* session, int unused, char* unusedText, int) {
    return CreateRulesEngine(session, unused, unusedText);
}

VRule* CreateRulesEngine(DbmsSession* session, int unused, char* unusedText, int) {
    return CreateRulesEngine(session, unused, unusedText);
}

// The engine must be idle on all threads by now: evaluation uses a thread's engine without the
// lock, and the destructor frees the engines of other threads as well. A null engine is harmless,
// as deleting null does nothing.
void DeleteRuleEngine(VRule* engine) {
    RulesAtEdge(kSource, __LINE__, [&] { delete engine; });
}

// ---- Construction and destruction

RuleSet::RuleSet(ZRSesDBBase* session) {
    m_sql = std::make_unique<RulesSql>(session);
    // Made before the first early return, because the destructor locks m_shared->mutex without
    // testing m_shared. The other parts may be missing: Slot() copes with a null holder, and
    // deleting a null m_formatter does nothing.
    m_shared = std::make_shared<RuleSetShared>();
    m_shared->owner = this;
    if (!m_shared->mutex.isValid()) return;
    auto* holder = new (std::nothrow) ZRNTThreadSpecificObjectHandler<ThreadSlot*>(ReleaseThreadEngine);
    if (holder == nullptr) return;
    // Stored before its status is tested, so that RuleSetShared owns the holder and frees it even
    // when construction stops on the next line.
    m_shared->holder = holder;
    if (holder->GetStatus() != 0) return;

    using QORV::UTIK::I18NEncoding;
    using QORV::UTIK::I18NLocale;
    const char* override = std::getenv("SYSTEM_ENCODING_OVERRIDE");
    // Only an unset variable selects the default context; one set to an empty string is still
    // passed to GetContext.
    m_codeSet = override != nullptr ? I18NEncoding::GetContext(override) : I18NEncoding::GetDefaultContext();
    if (!m_codeSet) return;
    m_locale = I18NLocale::GetDefaultContext();
    // Unlike the code set, a missing locale does not stop construction: m_defaultLocale just stays
    // empty.
    if (m_locale) m_defaultLocale = m_locale->GetName();

    // Only a failure of the formatter's own set-up may count, not an error an earlier call left.
    _ZRClearError();
    m_formatter = new (std::nothrow) Formatter(session);
    if (m_formatter == nullptr || m_formatter->engine == nullptr ||
        m_formatter->engine->GetErrorCode() != 0) {
        ZR_RULES_REPORT(-2030, kSource);
        return;
    }
    // Set only once the steps above have succeeded. The evaluate methods test it first and rely on
    // it, for example when ParseAndEvaluate reads m_codeSet with no null test of its own.
    m_usable = 1;
    m_session = session;
}

RuleSet::~RuleSet() {
    delete m_formatter;
    {
        ZRMutexLocker lock(m_shared->mutex);
        ThreadSlot* slot = Slot();
        if (slot != nullptr) {
            // ReleaseEngineLocked frees a master itself and returns null, but hands back a private
            // engine, which this delete frees. Either way the engine is gone from the list before
            // the loop below runs.
            delete ReleaseEngineLocked(slot);
            // Cleared before the slot is deleted, so the thread's record never points to freed
            // memory. The slot's own reference to the shared block goes with it, but m_shared
            // still keeps the locked mutex alive.
            m_shared->holder->Set(nullptr);
            delete slot;
        }
        // Engines other threads still hold go too; their slots learn it from the cleared owner.
        m_shared->owner = nullptr;
        // The index does not own the engines, so emptying it frees none of them. The loop then
        // takes the head of the list each time, and ends because DestroyEngine unlinks what it
        // frees.
        m_index.RemoveAll();
        while (m_engines != nullptr) DestroyEngine(m_engines);
    }
}

// ---- Error read-back and the plain slots

int RuleSet::GetErrorNo() {
    // An evaluation on an unusable engine returns before it clears the error, so that call does
    // not wipe out an error reported during construction.
    return RulesAtEdge(-2087, kSource, __LINE__, [] { return _ZRGetErrorNo(); });
}

const char* RuleSet::GetErrorMessage() {
    return RulesAtEdge<const char*>(nullptr, kSource, __LINE__, [] { return _ZRGetErrorMessage(); });
}

int RuleSet::Reserved19() {
    return 0;
}

const char* RuleSet::GetTraceText() {
    return nullptr;
}

// The engine keeps ownership and deletes the formatter in its destructor. The result is null if
// construction stopped before the formatter was made.
Formatter* RuleSet::GetFormatter() {
    return m_formatter;
}

// ---- Evaluate entry points

// Whatever an evaluation throws fails it as any failure does: reported, no results left to read.
template <class Call>
int RuleSet::EvalAtEdge(Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        ReportRulesException(kSource, __LINE__);
    }
    // Clearing the results gets a guard of its own because it runs outside the try block, and an
    // exception leaving this noexcept function would end the process.
    RulesAtEdge(kSource, __LINE__, [&] { Failed(); });
    return 0;
}

int RuleSet::EvalMessage(char* application, char* messageType, char* data, int length, char* codeSet,
                         char* locale) {
    return EvalAtEdge([&] { return ParseAndEvaluate(application, messageType, data, length, codeSet, locale); });
}

// Settles locale and code set, checks the arguments, parses the bytes with the engine's formatter,
// then goes on to Evaluate. The order of the checks decides which error is reported: null data
// with length 0 gives -2031, while non-null data with length 0 gives -2028.
int RuleSet::ParseAndEvaluate(char* application, char* messageType, char* data, int length, char* codeSet,
                              char* locale) {
    if (!m_usable) return 0;
    _ZRClearError();
    const char* chosenLocale = m_defaultLocale.c_str();
    if (!IsEmpty(locale)) {
        if (!QORV::UTIK::I18NLocale::IsValid(locale)) return Refuse(-2066, __LINE__);
        chosenLocale = locale;
    }
    const char* chosenCodeSet = m_codeSet->GetName();
    if (!IsEmpty(codeSet)) {
        if (!QORV::UTIK::I18NEncoding::IsValid(codeSet)) return Refuse(-2067, __LINE__);
        chosenCodeSet = codeSet;
    }
    if (data == nullptr) return Refuse(-2031, __LINE__);
    if (length <= 0) return Refuse(-2028, __LINE__);
    if (IsEmpty(messageType)) return Refuse(-2002, __LINE__);
    if (m_formatter == nullptr || m_formatter->engine == nullptr) return Refuse(-2030, __LINE__);
    // Both are set for every message, since the formatter is reused and would otherwise keep the
    // choice made for an earlier one. If the code set is refused, the locale is not tried.
    if (!m_formatter->SetInputCodeSet(chosenCodeSet) || !m_formatter->SetInputLocale(chosenLocale))
        return Failed();
    AbstractMessageInterface* engine = m_formatter->engine;
    engine->AddInputMessage(messageType, data, length, 1);
    if (!engine->Parse()) {
        ZR_RULES_REPORT(-2025, kSource, messageType, static_cast<int32_t>(length));
        return Failed();
    }
    // The message just parsed is read from the thread's field tree by slot.
    MessageInterface* parsed = static_cast<ZRFThreadedMessageInterface*>(engine)->GetThreadInterface();
    // Without a parsed result the tree stays null, which is not a failure here: Evaluate accepts
    // null, as it does for the other entry points, and the formatter is still passed as the field
    // source.
    ZRFieldContainer* tree = parsed != nullptr && parsed->IsParsed() == 1 ? parsed->GetFieldContainer() : nullptr;
    return Evaluate(application, messageType, m_formatter, chosenLocale, tree);
}

int RuleSet::Eval(char* application, char* messageType, char* data, int length, int) {
    // The two nulls select the engine's default code set and locale.
    return EvalMessage(application, messageType, data, length, nullptr, nullptr);
}

int RuleSet::EvalFields(char* application, char* messageType, ZRFieldValueContainer* fields, int) {
    return EvalAtEdge([&] { return EvaluateFields(application, messageType, fields); });
}

int RuleSet::EvaluateFields(char* application, char* messageType, ZRFieldValueContainer* fields) {
    if (!m_usable) return 0;
    _ZRClearError();
    if (IsEmpty(application)) return Refuse(-2039, __LINE__);
    if (IsEmpty(messageType)) return Refuse(-2002, __LINE__);
    // A null field source is refused rather than read.
    if (fields == nullptr) return Refuse(-2031, __LINE__);
    // The locale comes from the field source itself. The engine's default does not stand in for an
    // empty one, which is refused with the same code as an invalid locale in ParseAndEvaluate.
    const char* locale = fields->GetInputLocale();
    if (IsEmpty(locale)) return Refuse(-2066, __LINE__);
    return Evaluate(application, messageType, fields, locale);
}

// A tree or data object parsed elsewhere, handed to the engine's formatter as the message.
template <class Parsed>
int RuleSet::EvalParsed(char* application, char* messageType, Parsed* parsed) {
    if (!m_usable) return 0;
    _ZRClearError();
    if (parsed == nullptr) return Refuse(-2031, __LINE__);
    if (IsEmpty(messageType)) return Refuse(-2002, __LINE__);
    if (m_formatter == nullptr || m_formatter->engine == nullptr) return Refuse(-2030, __LINE__);
    m_formatter->engine->AddParsedTree(parsed, messageType);
    const char* locale = m_formatter->GetInputLocale();
    // AddParsedTree's outcome is read from the formatter engine's error code. The report gives 0
    // as the length because a parsed object comes with no byte count.
    if (m_formatter->engine->GetErrorCode() != 0) {
        ZR_RULES_REPORT(-2025, kSource, messageType, 0);
        return Failed();
    }
    return Evaluate(application, messageType, m_formatter, locale);
}

int RuleSet::EvalTree(char* application, char* messageType, AFmtrTree* tree, int) {
    return EvalAtEdge([&] { return EvalParsed(application, messageType, tree); });
}

int RuleSet::EvalObject(char* application, char* messageType, QORV::XDO::ZRDOObject* object, int) {
    return EvalAtEdge([&] { return EvalParsed(application, messageType, object); });
}

// The common last step of the evaluate entry points: it gets the calling thread's engine for this
// application and message type, then runs its rules on the source.
int RuleSet::Evaluate(const char* application, const char* messageType, ZRFieldValueContainer* source,
                      const char* locale, ZRFieldContainer* tree) {
    IndexedEngine* engine = nullptr;
    int result = GetEngine(application, messageType, engine);
    if (result == 0 || engine == nullptr || engine->GetRules() == nullptr) return Failed();
    // The thread's own engine: evaluated without any lock.
    if (!engine->GetRules()->eval(source, locale, tree, messageType)) return Failed();
    // The value returned on success is the one GetEngine gave, not eval's; it cannot be 0 here, so
    // 0 always means failure to the caller.
    return result;
}

// Reports the refusal of an evaluation (with the line of the check that refused it) and fails it.
int RuleSet::Refuse(int32_t code, int line) {
    // Callers can return this call directly, since Failed yields 0. A length of 0, for instance,
    // reports -2028, clears the thread's results and makes the evaluation return 0.
    ReportRulesMessage(code, {}, kSource, line);
    return Failed();
}

// A failed evaluation leaves nothing to read: a client that ignores the 0 must not route by the
// previous message's results.
int RuleSet::Failed() {
    // Only the calling thread's results are cleared; those of other threads stay readable. A
    // thread that has no engine yet has nothing to clear.
    RulesObj* rules = ThreadRules();
    if (rules != nullptr) rules->ResetResults();
    return 0;
}

// ---- Results of the calling thread's last evaluation

ThreadSlot* RuleSet::Slot() const {
    // Null has two causes: construction stopped before the holder was made, or this thread has no
    // slot yet. ThreadEngine and ThreadRules pass the null on, so the result getters need only one
    // test.
    if (m_shared == nullptr || m_shared->holder == nullptr) return nullptr;
    return m_shared->holder->Get();
}

IndexedEngine* RuleSet::ThreadEngine() const {
    ThreadSlot* slot = Slot();
    return slot != nullptr ? slot->engine : nullptr;
}

RulesObj* RuleSet::ThreadRules() const {
    IndexedEngine* engine = ThreadEngine();
    return engine != nullptr ? engine->GetRules() : nullptr;
}

// Like the getters below, this reads the calling thread's own engine without the lock, so results
// must be fetched on the thread that ran the evaluation.
char* RuleSet::GetAction() {
    return RulesAtEdge<char*>(nullptr, kSource, __LINE__, [&]() -> char* {
        RulesObj* rules = ThreadRules();
        return rules != nullptr ? const_cast<char*>(rules->getaction()) : nullptr;
    });
}

SUBSCRIPTION* RuleSet::GetSubscription() {
    return RulesAtEdge<SUBSCRIPTION*>(nullptr, kSource, __LINE__, [&]() -> SUBSCRIPTION* {
        RulesObj* rules = ThreadRules();
        return rules != nullptr ? rules->getsubscription() : nullptr;
    });
}

int RuleSet::GetSubscriptionList(RulesSubscriptionList* list) {
    // The leading :: is needed: inside the class the plain name would find this one-argument
    // member instead of the free function.
    return RulesAtEdge(0, kSource, __LINE__, [&] { return ::GetSubscriptionList(ThreadRules(), list); });
}

OPTIONPAIR* RuleSet::GetOption() {
    return RulesAtEdge<OPTIONPAIR*>(nullptr, kSource, __LINE__, [&]() -> OPTIONPAIR* {
        RulesObj* rules = ThreadRules();
        return rules != nullptr ? rules->getopt() : nullptr;
    });
}

RULE* RuleSet::GetHitRule() {
    return RulesAtEdge<RULE*>(nullptr, kSource, __LINE__, [&]() -> RULE* {
        RulesObj* rules = ThreadRules();
        return rules != nullptr ? rules->gethitrule() : nullptr;
    });
}

RULE* RuleSet::GetNoHitRule() {
    return RulesAtEdge<RULE*>(nullptr, kSource, __LINE__, [&]() -> RULE* {
        RulesObj* rules = ThreadRules();
        return rules != nullptr ? rules->getnohitrule() : nullptr;
    });
}
