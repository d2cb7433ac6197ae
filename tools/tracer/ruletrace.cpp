/*
 * Traces one rule against one message: it writes each argument with the values found in the
 * message, then runs the rules engine and reports whether the rule hit, missed or was inactive.
 * Trace drives the work in a fixed order: open the rules manager and formatter, read the
 * expression, walk the arguments, evaluate, and for a hit list the active subscriptions with their
 * options. The steps share the member fields and report failure through a zero return plus
 * m_status, which stays 0 for some early ends. The trace goes to the caller's stream, while
 * progress goes to standard error.
 */
#include "ruletrace.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include <pvx26tools/zrerror.h>
#include <utik21/i18n.h>
#include <utik21/logobject.h>
#include <xrengine/formatter.h>
#include <xrengine/rules_operation.h>
#include <xrengine/rules_rfieldlist.h>
#include <xrengine/rules_rulesobj.h>
#include <xrengine/rules_vrule.h>
#include <xrrules/zrrapi.h>
#include <xrrules/zrrmgrapi.h>
#include <xrrules/zrrmgrset.h>
#include <xrrules/zrrmvdb.h>
#include <zrcommon/zrrulesops.h>

namespace qorv::tools {

const QORV::UTIK::UserMessageSet kTracerSet("Tracer Message Set");

QORV::UTIK::UserMessage TracerMessage(QORV::UTIK::UserMessageIndex index) {
    return QORV::UTIK::UserMessage(kTracerSet, 0, 0, index);
}

// The id is checked before the keyword is looked up, so an unknown operator gives null, which
// ReadArgument turns into kBadOperator.
const char* TraceOperatorKeyword(int32_t operId) {
    return zrrules::IsOperatorId(operId) ? zrrules::OperatorKeyword(operId) : nullptr;
}

namespace {

using QORV::UTIK::UserMessageParameterForInt32;
using QORV::UTIK::UserMessageParameterForString;

// These three codes mark the normal end of a list. Readers compare them with GetErrorNo() to tell
// an exhausted list from a failed read, since both return 0.
constexpr int32_t kNoMoreArguments = -2621;
constexpr int32_t kNoMoreSubscriptions = -2627;
constexpr int32_t kNoMoreOptions = -2633;
// The active flag of the rules and subscriptions the rules engine loads; any other value is inactive.
constexpr int32_t kActive = 1;

// Results handed out by GetStatus. TraceStatusText finds a text by distance from -2701, so
// renumbering a value changes its message; kNoOperation lies outside that range and reads as
// "Unknown error".
enum Status : int32_t {
    kNoSession = -2701,
    kNoManager = -2703,
    kArgumentRead = -2704,
    kNoArguments = -2705,
    kNextArgumentRead = -2706,
    kNoFormatter = -2708,
    kFormatterError = -2709,
    kParseFailed = -2710,
    kBadOperator = -2711,
    kNoEngine = -2713,
    kEvaluationFailed = -2714,
    kSubscriptionList = -2717,
    kNoOperation = -2007,
};

// A progress message on the error stream.
void Progress(int verbose, QORV::UTIK::UserMessageIndex index) {
    if (!verbose) return;
    TracerMessage(index).Write(std::cerr);
    std::cerr << '\n';
}

// The text of a fixed-size field, up to its terminator or its end.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Text made only of blanks has no last kept character and becomes empty. For "PRICE  " the last
// kept position is 4, so erasing starts at 5.
std::string TrimRight(std::string text) {
    const size_t end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// Copies at most N - 1 characters and then terminates, so longer text is cut without notice. Bytes
// after the terminator keep their old content, which is why callers zero the record first.
template <size_t N>
void Put(char (&field)[N], const char* text) {
    const size_t n = strnlen(text, N - 1);
    std::memcpy(field, text, n);
    field[n] = '\0';
}

// Copies a name into one of the caller's 40-byte buffers.
void PutName(char* buffer, const char* name) {
    const size_t n = strnlen(name, kTraceNameSize - 1);
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
}

// Collects what the calls inside it log, on the calling thread. What is not discarded goes on to the
// enclosing sink when it ends.
class NestedCapture {
  public:
    NestedCapture() : m_capture(m_list), m_scope(m_capture) {}
    void Discard() { m_list.Clear(); }
    // The code of the last error message, 0 without one.
    int32_t LastErrorCode() {
        auto it = m_list.FindLastErrorMessage();
        return it == m_list.end() ? 0 : it->GetCode();
    }

  private:
    // The order of these members matters: the capture needs the list and the scope needs the
    // capture. Destruction runs in reverse, so logging is redirected back before the list goes
    // away.
    QORV::UTIK::MessageListLog m_list;
    QORV::UTIK::LogMessageCapture m_capture;
    QORV::UTIK::ScopeLogger m_scope;
};

// One operand's description as the engine's operation takes it.
struct OperandParts {
    int32_t functionId = 0;
    int32_t functionOperatorId = 0;
    std::string subFieldName;
    std::string compareValue;
    std::string params;
};

// The engine reads an operand without a function from the seed's function row 0: function 0, which
// is a plain field. A function row the store could not read was never loaded by the engine.
bool DescribeOperand(int32_t rowId, const ZRRFldFunc& func, OperandParts& parts) {
    // Row 0 leaves the defaults standing: function 0, operator 0 and empty texts. An operator of
    // -1 on any other row makes NewTraceOperation return null.
    if (rowId == 0) return true;
    if (func.operId == -1) return false;
    parts.functionId = func.funcId;
    parts.functionOperatorId = func.operId;
    parts.subFieldName = FieldText(func.relFldName);
    parts.compareValue = FieldText(func.compareValue);
    parts.params = FieldText(func.funcParams);
    return true;
}

// A missing value and one that cannot be converted both give empty text. The clear drops whatever
// getValue may have written before it threw.
std::string ValueText(const QORV::XDO::ZRDOData* value) {
    std::string text;
    if (value == nullptr) return text;
    try {
        value->getValue(text, nullptr);
    } catch (const std::exception&) {
        text.clear();
    }
    return text;
}

// Only a space brings quotes, so New York is written as "New York" while an empty value leaves
// just the label. Quotes inside the value are not escaped.
void WriteValue(std::ostream& out, const char* label, const std::string& value) {
    if (value.find(' ') != std::string::npos)
        out << label << '"' << value << "\"\n";
    else
        out << label << value << '\n';
}

class RuleTrace : public ZRVRuleTrace {
  public:
    explicit RuleTrace(ZRSesDBBase* session) : m_session(session) {}
    ~RuleTrace() override { Release(0); }

    int Trace(const char* application, const char* messageType, const char* ruleName, const char* data,
              int length, std::ostream& out, char* encoding, char* locale, int verbose) override;
    // The text is kept in a member so that the returned pointer outlives this call. It holds until
    // the next call or the end of the object.
    const char* GetErrorText() override {
        m_errorText = TraceStatusText(m_status);
        return m_errorText.c_str();
    }
    int GetStatus() override { return m_status; }

    static std::string TraceStatusText(int status) {
        // The accepted range maps to message indexes 0 to 20: -2710 gives -2701 + 2710 = 9.
        // Anything else, including 0 and engine codes outside the range, is an unknown error.
        if (status < -2721 || status > -2701) return "Unknown error";
        return TracerMessage(static_cast<QORV::UTIK::UserMessageIndex>(-2701 - status)).GetText();
    }

  private:
    // Deletes the formatter and closes the rules manager, each with its progress message.
    void Release(int verbose);
    int ReadArgument(bool first, TraceArgument& shown);
    int Evaluate(int& hit, int& evaluated);
    int ListSubscriptions();
    void ListOptions(const std::string& subscription);
    void WriteMessageHeader(const char* expression);

    // Borrowed from the caller: Release and the destructor leave it alone, so it must outlive this
    // object.
    ZRSesDBBase* m_session;
    // Owned, and needed only while arguments are read. Trace deletes it before evaluating, and
    // Release deletes it on the other paths that reach it.
    Formatter* m_formatter = nullptr;
    ZRRMgrSet* m_manager = nullptr;
    // This and the other call arguments below are borrowed pointers set at the start of Trace, so
    // the helpers may use them only while that call runs.
    const char* m_application = nullptr;
    const char* m_messageType = nullptr;
    const char* m_ruleName = nullptr;
    std::ostream* m_out = nullptr;
    int m_verbose = 0;
    const char* m_data = nullptr;
    int m_length = 0;
    int m_status = 0;
    RFieldList m_fieldList;
    // Points to the caller's writable buffer, as m_locale does. ReadArgument fills an empty one
    // with the default name, which Evaluate then passes to the engine.
    char* m_encoding = nullptr;
    char* m_locale = nullptr;
    std::string m_errorText;
};

// Each pointer is nulled after its release, so a second call, such as the destructor's after a
// finished trace, does nothing and prints nothing.
void RuleTrace::Release(int verbose) {
    if (m_formatter != nullptr) {
        delete m_formatter;
        m_formatter = nullptr;
        Progress(verbose, 30);
    }
    if (m_manager != nullptr) {
        ZRRMgrClose(m_manager);
        m_manager = nullptr;
        Progress(verbose, 31);
    }
}

void RuleTrace::WriteMessageHeader(const char* expression) {
    TracerMessage(42)
        .AddParameter(UserMessageParameterForString(m_application))
        .AddParameter(UserMessageParameterForString(m_messageType))
        .AddParameter(UserMessageParameterForString(m_ruleName))
        .AddParameter(UserMessageParameterForString(expression))
        .AddParameter(UserMessageParameterForString(m_data))
        .Write(*m_out);
}

int RuleTrace::Trace(const char* application, const char* messageType, const char* ruleName, const char* data,
                     int length, std::ostream& out, char* encoding, char* locale, int verbose) {
    m_application = application;
    m_messageType = messageType;
    m_ruleName = ruleName;
    m_data = data;
    m_length = length;
    m_out = &out;
    m_encoding = encoding;
    m_locale = locale;
    m_verbose = verbose;
    m_status = 0;
    if (verbose) {
        TracerMessage(21)
            .AddParameter(UserMessageParameterForString(application))
            .AddParameter(UserMessageParameterForString(messageType))
            .AddParameter(UserMessageParameterForString(ruleName))
            .Write(std::cerr);
        std::cerr << '\n';
    }

    // Stays 0 unless the evaluation completes, so every earlier end reports failure even where
    // m_status is still 0.
    int result = 0;
    // Names and rights this process read for an earlier trace may have changed in another process
    // since: the rule is read again by its name, as it now stands.
    if (ZRRMVDb* store = CreateDB(m_session, nullptr)) {
        ZRRResetIdCache(store, ZRR_IDCACHE_ALL);
        DeleteDB(store);
    }
    // An earlier trace that returned at the locale or encoding check left its manager and
    // formatter open. They are released here and below before being replaced.
    if (m_manager != nullptr) ZRRMgrClose(m_manager);
    m_manager = ZRRMgrOpen(m_session);
    if (m_manager == nullptr) {
        m_status = kNoManager;
        Release(verbose);
        return 0;
    }
    Progress(verbose, 22);

    delete m_formatter;
    m_formatter = new (std::nothrow) Formatter(m_session);
    if (m_formatter == nullptr) {
        m_status = kNoFormatter;
        Release(verbose);
        return 0;
    }
    // A formatter that refuses a valid name ends the trace here; its error is posted by the engine.
    if (locale[0] != '\0' && QORV::UTIK::I18NLocale::IsValid(locale) && m_formatter->SetInputLocale(locale) == 0)
        return 0;
    if (encoding[0] != '\0' && QORV::UTIK::I18NEncoding::IsValid(encoding) &&
        m_formatter->SetInputCodeSet(encoding) == 0)
        return 0;
    Progress(verbose, 23);

    // Record buffers are zeroed first and get their guard afterwards, because the memset would
    // wipe it. The same order holds for the other records in these methods.
    ZRRExp key;
    std::memset(&key, 0, sizeof key);
    Put(key.appName, application);
    Put(key.msgName, messageType);
    Put(key.ruleName, ruleName);
    key.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    auto expression = std::make_unique<ZRRExpData>();
    std::memset(expression.get(), 0, sizeof(ZRRExpData));
    expression->guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    // Even when the expression cannot be read, the header is written, with message 69 standing in
    // the place of the expression text.
    if (ZRRMgrReadExpression(m_manager, &key, expression.get()) == 0) {
        m_status = kArgumentRead;
        WriteMessageHeader(TracerMessage(69).GetText().c_str());
        Release(verbose);
        return 0;
    }
    Progress(verbose, 24);

    TraceArgument shown;
    // The first read also loads and parses the message, so a parse failure or a rule without
    // arguments ends before any header is written.
    const int firstRead = ReadArgument(true, shown);
    if (firstRead) {
        Progress(verbose, 25);
        WriteMessageHeader(FieldText(expression->expText).c_str());
        WriteArgumentBlock(out, shown);
        // A zero return ends the walk whether the list is exhausted or a read failed. The check of
        // m_status below decides whether evaluation still follows.
        for (;;) {
            TraceArgument next;
            if (!ReadArgument(false, next)) break;
            Progress(verbose, 26);
            WriteArgumentBlock(out, next);
        }
    }

    // An argument walk that ended with an error status skips evaluation. A later argument that
    // merely stopped without a status does not.
    if (m_status == 0) {
        // The engine receives the raw message in Evaluate and does not use this formatter. With
        // the pointer nulled, the final Release prints only the manager's message.
        delete m_formatter;
        m_formatter = nullptr;
        Progress(verbose, 27);
        int hit = 0;
        int evaluated = 0;
        if (firstRead && Evaluate(hit, evaluated)) {
            Progress(verbose, hit ? 28 : 29);
            // Three outcomes: 45 when the rule was not evaluated, 47 for a hit and 46 for a miss.
            // For example, evaluated = 1 with hit = 0 picks 46.
            TracerMessage(!evaluated ? 45 : hit ? 47 : 46).Write(out);
            out << '\n';
            // A miss is still a successful trace and returns 1. After a hit the result depends on
            // whether the subscription list could be read to its end.
            result = hit ? ListSubscriptions() : 1;
        }
    }
    Release(verbose);
    return result;
}

// Reads one argument, fetches its operand values from the parsed message and fills shown. The call
// with first set must come before the others, because it parses the message and positions the
// manager's argument list.
int RuleTrace::ReadArgument(bool first, TraceArgument& shown) {
    if (first) {
        m_formatter->AddInputMessage(const_cast<char*>(m_messageType), const_cast<char*>(m_data), m_length, 1);
        if (m_formatter->GetErrorCode() != 0) {
            m_status = kFormatterError;
            return 0;
        }
        if (m_formatter->Parse() == 0) {
            m_status = kParseFailed;
            return 0;
        }
    }

    auto argument = std::make_unique<ZRRArgExtData>();
    std::memset(argument.get(), 0, sizeof(ZRRArgExtData));
    argument->guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    // The rules manager never clears the error state: a stale code must not decide this read.
    ZRClearError();
    if (first) {
        ZRRArg key;
        std::memset(&key, 0, sizeof key);
        Put(key.appName, m_application);
        Put(key.msgName, m_messageType);
        Put(key.ruleName, m_ruleName);
        key.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
        if (m_manager->ZRRMgrGetFirstExtArgument(&key, argument.get()) == 0) {
            // A rule that has no arguments gets its own status, apart from a failed read.
            m_status = m_manager->GetErrorNo() == kNoMoreArguments ? kNoArguments : kArgumentRead;
            return 0;
        }
    } else {
        // Reaching the end of the list is reported as an error, so its log messages are dropped
        // and the error state cleared. Messages of a real failure are passed on when the capture
        // ends.
        NestedCapture capture;
        if (m_manager->ZRRMgrGetNextExtArgument(argument.get()) == 0) {
            if (m_manager->GetErrorNo() == kNoMoreArguments) {
                ZRClearError();
                capture.Discard();
            } else {
                m_status = kNextArgumentRead;
            }
            return 0;
        }
    }

    const ZRRArgExtData& a = *argument;
    const int32_t operId = a.operId;
    const char* keyword = TraceOperatorKeyword(operId);
    if (keyword == nullptr) {
        m_status = kBadOperator;
        return 0;
    }

    std::unique_ptr<Operation> operation;
    int32_t refused = 0;
    {
        // The capture is here to learn the code logged while the operation is built. It is kept in
        // refused because m_status is set only after the locale checks below. The messages are not
        // discarded and still reach the enclosing sink.
        NestedCapture capture;
        operation = NewTraceOperation(a);
        if (operation != nullptr && !operation->Ok()) refused = capture.LastErrorCode();
    }
    if (operation == nullptr) {
        m_status = kNoOperation;
        return 0;
    }

    // The default names go into the caller's buffers, so the evaluation uses them too.
    if (m_locale[0] == '\0') PutName(m_locale, QORV::UTIK::I18NLocale::GetDefaultContext()->GetName());
    if (m_encoding[0] == '\0') PutName(m_encoding, QORV::UTIK::I18NEncoding::GetDefaultContext()->GetName());
    const QORV::UTIK::I18NLocaleContext* localeContext = QORV::UTIK::I18NLocale::GetContext(m_locale);
    const QORV::UTIK::I18NEncodingContext* encodingContext = QORV::UTIK::I18NEncoding::GetContext(m_encoding);
    // Without both contexts the operation cannot be given its locale and code set. The argument is
    // abandoned with m_status unchanged, so the message written here is what tells the user.
    if (localeContext == nullptr || encodingContext == nullptr) {
        *m_out << '\n';
        TracerMessage(80).Write(*m_out);
        *m_out << "\n\n";
        // Scripts read refusals on standard error; the trace keeps its own copy.
        TracerMessage(80).Write(std::cerr);
        std::cerr << '\n';
        return 0;
    }
    operation->SetOperationLocaleAndCodeSet(localeContext, encodingContext);

    // The status takes the code captured during construction. If none was captured, the method
    // still returns 0 but m_status keeps its value.
    if (!operation->Ok()) {
        if (refused != 0) m_status = refused;
        return 0;
    }
    m_fieldList.setFieldValueContainer(m_formatter);
    // A result of zero or less ends the argument walk without a status. On the first argument this
    // also prevents evaluation; on a later one evaluation still goes ahead.
    if (operation->GetFieldValues(m_fieldList) <= 0) return 0;
    // Both values are turned into text while the operation that supplies the pointers still
    // exists; it is released just below.
    shown.value1 = ValueText(operation->GetField1ValuePtr());
    shown.value2 = ValueText(operation->GetField2ValuePtr());
    operation.reset();

    std::string field1 = FieldText(a.fieldName1);
    char name1[ZRR_NAME_SIZE] = {};
    // The name builder takes writable arguments while the record is read through a const
    // reference, so it works on copies of the function data and comparison text.
    ZRRFldFunc func1 = a.fldFunc1;
    char compare1[sizeof func1.compareValue];
    std::memcpy(compare1, func1.compareValue, sizeof compare1);
    if (m_manager->ZRRMgrCreateFullFieldName(field1.data(), a.instance1, &func1, compare1, name1) == 0) return 0;
    shown.fieldName1 = FieldText(name1);
    // A blank second name means there is no second field to describe, so the name builder is
    // skipped and shown.fieldName2 stays empty.
    std::string bareField2 = TrimRight(FieldText(a.fieldName2));
    if (!bareField2.empty()) {
        char name2[ZRR_NAME_SIZE] = {};
        ZRRFldFunc func2 = a.fldFunc2;
        char compare2[sizeof func2.compareValue];
        std::memcpy(compare2, func2.compareValue, sizeof compare2);
        if (m_manager->ZRRMgrCreateFullFieldName(bareField2.data(), a.instance2, &func2, compare2, name2) == 0)
            return 0;
        shown.fieldName2 = FieldText(name2);
    }
    shown.keyword = keyword;
    shown.operType = a.operType;
    shown.compareValue = FieldText(a.compareValue);
    return 1;
}

// Evaluates the message and then looks for the traced rule among the results. It returns 0 only
// when a step fails; the outcome itself comes back in hit and evaluated.
int RuleTrace::Evaluate(int& hit, int& evaluated) {
    hit = 0;
    evaluated = 0;
    if (m_session == nullptr) {
        m_status = kNoSession;
        return 0;
    }
    VRule* engine = CreateRulesEngine(m_session, 0, nullptr);
    if (engine == nullptr) {
        m_status = kNoEngine;
        return 0;
    }
    // Ties the engine to its own delete function, so each return below gives it back.
    std::unique_ptr<VRule, void (*)(VRule*)> owned(engine, &DeleteRuleEngine);
    Progress(m_verbose, 38);
    if (engine->EvalMessage(const_cast<char*>(m_application), const_cast<char*>(m_messageType),
                            const_cast<char*>(m_data), m_length, m_encoding, m_locale) == 0) {
        if (m_verbose) {
            TracerMessage(39)
                .AddParameter(UserMessageParameterForInt32(engine->GetErrorNo()))
                .AddParameter(UserMessageParameterForString(engine->GetErrorMessage()))
                .Write(std::cerr);
            std::cerr << '\n';
        }
        m_status = kEvaluationFailed;
        return 0;
    }
    Progress(m_verbose, 40);

    const std::string wanted = m_ruleName;
    // Only the engine's name is trimmed: "LIMIT  " matches a wanted "LIMIT", but a wanted name
    // with trailing blanks would match nothing. Rules without a name are passed over.
    auto named = [&wanted](const RULE* rule) {
        return rule->ruleName != nullptr && TrimRight(rule->ruleName) == wanted;
    };
    // Each call hands out the next rule until null, and the loop runs to that end even after a
    // match.
    for (RULE* rule = engine->GetHitRule(); rule != nullptr; rule = engine->GetHitRule())
        if (named(rule)) hit = 1;
    if (!hit) {
        for (RULE* rule = engine->GetNoHitRule(); rule != nullptr; rule = engine->GetNoHitRule())
            if (named(rule)) evaluated = 1;
    }
    if (hit) evaluated = 1;
    // The rule was in neither list, so its stored active flag decides. An active rule counts as
    // evaluated and is reported as a miss; an inactive one is reported as not evaluated.
    if (!evaluated) {
        ZRRRule key;
        std::memset(&key, 0, sizeof key);
        Put(key.appName, m_application);
        Put(key.msgName, m_messageType);
        Put(key.ruleName, m_ruleName);
        key.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
        ZRRRuleData data;
        std::memset(&data, 0, sizeof data);
        data.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
        if (m_manager->ZRRMgrReadRule(&key, &data) == 0) {
            m_status = kArgumentRead;
            return 0;
        }
        evaluated = data.ruleActive == kActive ? 1 : 0;
    }
    Progress(m_verbose, 41);
    return 1;
}

// Writes the active subscriptions of a hit rule, each followed by its options. A rule without
// subscriptions is a success, because the first read then ends with the normal end code.
int RuleTrace::ListSubscriptions() {
    NestedCapture capture;
    ZRRSubs key;
    std::memset(&key, 0, sizeof key);
    Put(key.appName, m_application);
    Put(key.msgName, m_messageType);
    Put(key.ruleName, m_ruleName);
    key.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    ZRRSubsReadData subscription;
    std::memset(&subscription, 0, sizeof subscription);
    subscription.guard = static_cast<int32_t>(ZR_RECORD_GUARD);

    ZRClearError();
    long read = m_manager->ZRRMgrGetFirstSubscription(&key, &subscription);
    if (read) Progress(m_verbose, 32);
    while (read) {
        // An inactive subscription is skipped along with its options, but the walk continues to
        // the next one.
        if (subscription.subsActive == kActive) {
            const std::string name = FieldText(subscription.subsName);
            TracerMessage(43).AddParameter(UserMessageParameterForString(name)).Write(*m_out);
            *m_out << '\n';
            ListOptions(name);
        }
        // ListOptions uses the same manager and may leave an error behind. Clearing it here keeps
        // that code from being taken for the outcome of the next subscription read.
        ZRClearError();
        read = m_manager->ZRRMgrGetNextSubscription(&subscription);
        if (read) Progress(m_verbose, 35);
    }
    const int error = m_manager->GetErrorNo();
    // A stop with no error code is accepted as the end of the list, like the explicit end code.
    // Any other code sets the status and makes the whole trace return 0.
    if (error == 0 || error == kNoMoreSubscriptions) {
        ZRClearError();
        capture.Discard();
        return 1;
    }
    m_status = kSubscriptionList;
    return 0;
}

// Writes the options of one subscription. A failed read stops the listing but does not touch
// m_status, so it does not change the result of the trace.
void RuleTrace::ListOptions(const std::string& subscription) {
    NestedCapture capture;
    ZRROption key;
    std::memset(&key, 0, sizeof key);
    Put(key.appName, m_application);
    Put(key.msgName, m_messageType);
    Put(key.ruleName, m_ruleName);
    Put(key.subsName, subscription.c_str());
    key.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    ZRROptionReadData option;
    std::memset(&option, 0, sizeof option);
    option.guard = static_cast<int32_t>(ZR_RECORD_GUARD);

    ZRClearError();
    long read = m_manager->ZRRMgrGetFirstOption(&key, &option);
    if (read) Progress(m_verbose, 33);
    while (read) {
        // Sequence number 1 marks the start of another action, so its name is written first.
        // Options numbered 1, 2, 1 therefore give two action headings, with two lines under the
        // first and one under the second.
        if (option.optSeqNum == 1) {
            TracerMessage(44).AddParameter(UserMessageParameterForString(FieldText(option.actName))).Write(*m_out);
            *m_out << '\n';
        }
        *m_out << "\t\t\t" << option.optSeqNum << " : " << FieldText(option.optName) << " - "
               << FieldText(option.optVal) << '\n';
        ZRClearError();
        read = m_manager->ZRRMgrGetNextOption(&option);
        if (read) Progress(m_verbose, 34);
    }
    if (m_manager->GetErrorNo() == kNoMoreOptions) {
        ZRClearError();
        capture.Discard();
    }
}

}  // namespace

// Null means that a function row was unreadable or the allocation failed. A returned operation may
// still have refused its arguments, so the caller has to check Ok() before using it.
std::unique_ptr<Operation> NewTraceOperation(const ZRRArgExtData& a) {
    OperandParts operand1;
    OperandParts operand2;
    if (!DescribeOperand(a.fldFuncId1, a.fldFunc1, operand1) || !DescribeOperand(a.fldFuncId2, a.fldFunc2, operand2))
        return nullptr;
    // The operation trims the names in the buffers it is given: it gets copies.
    std::string field1 = FieldText(a.fieldName1);
    std::string field2 = FieldText(a.fieldName2);
    return std::unique_ptr<Operation>(new (std::nothrow) Operation(
        1, field1.data(), a.operId, field2.data(), a.instance1, operand1.functionId, operand1.subFieldName.data(),
        operand1.functionOperatorId, operand1.compareValue.data(), operand1.params.data(), a.instance2,
        operand2.functionId, operand2.subFieldName.data(), operand2.functionOperatorId,
        operand2.compareValue.data(), operand2.params.data()));
}

void WriteArgumentBlock(std::ostream& out, const TraceArgument& argument) {
    out << "FIELD NAME:  " << argument.fieldName1 << '\n';
    WriteValue(out, "VALUE 1:  ", argument.value1);
    out << "OPERATION:  " << argument.keyword << '\n';
    // The operator type decides what stands on the right-hand side. Types 1 and 17 show nothing
    // there, the listed ones show the second field's value and name, and the rest show the
    // constant from the rule. Type 4 thus prints value2, while type 2 prints compareValue.
    switch (argument.operType) {
        case 1:
        case 17:
            break;
        case 4:
        case 5:
        case 10:
        case 12:
        case 14:
        case 16:
        case 19:
        case 21:
        case 22:
            WriteValue(out, "VALUE 2:  ", argument.value2);
            out << "FIELD NAME 2:  " << argument.fieldName2 << '\n';
            break;
        default:
            WriteValue(out, "VALUE 2:  ", argument.compareValue);
            break;
    }
    out << '\n';
}

std::string TraceStatusText(int status) { return RuleTrace::TraceStatusText(status); }

ZRVRuleTrace::~ZRVRuleTrace() = default;

// Gives null both for a missing session and for a failed allocation. The caller owns the returned
// object and must delete it before the session ends.
ZRVRuleTrace* RuleTraceNew(ZRSesDBBase* session) {
    if (session == nullptr) return nullptr;
    return new (std::nothrow) RuleTrace(session);
}

}  // namespace qorv::tools
