// The engine library's frame: message set, log, critical sections, the report procedure and the
// library's registration.
#include <atomic>

#include "enginetestpeer.h"
#include "pvx26tools/zrerror.h"
#include "utik21/logobject.h"
#include "utik21/processinit.h"
#include "utik21/usermessage.h"
#include "zrcommon/perthread.h"
#include "zrengineframe.h"

QORV::UTIK::UserMessageSet g_engineMessageSet("Formatter Engine Message Set");
QORV::UTIK::ZRLogObject g_engineLog("FormatterEngine", 2044);

CriticalSectionLock g_formatterLock;
CriticalSectionLock g_messageInterfaceLock;

// Before g_enteredMain is set the guard takes nothing. m_entered records that this guard really
// entered the lock, so Release goes by what was done here and not by a later value of
// g_enteredMain.
CriticalSectionGuard::CriticalSectionGuard(CriticalSectionLock& lock) : m_lock(lock) {
    if (QORV::UTIK::g_enteredMain) {
        m_lock.Enter();
        m_entered = true;
    }
}

// The flag is cleared before leaving, so a second call does nothing and the lock is left once per
// entry.
void CriticalSectionGuard::Release() {
    if (m_entered) {
        m_entered = false;
        m_lock.Leave();
    }
}

// Turns a message number into its place in the catalogue. Most numbers just lose 1000, so 1077
// gives 77. The negative ones follow on from 1088: -1 gives 89 and -8 gives 96. That is why 1089
// cannot use the plain rule: it would land on 89, the place of -1.
int EngineCatalogueIndex(int number) {
    switch (number) {
        case 1045:
            return 44;
        case 1089:
            return 98;
        case 1100:
            return 99;
        default:
            break;
    }
    if (number >= -8 && number <= -1) return 88 - number;
    return number - 1000;
}

namespace {

// The message a thread's last report was built in, kept so that a report repeated on every message
// (the failed try of an optional part) allocates nothing. A report made while one is being delivered
// builds its own.
struct ReportScratch {
    QORV::UTIK::UserMessage message{g_engineMessageSet, 0, 0, 0};
    bool inUse = false;
};
// Asks for the per-thread key during static initialization; the comma operator drops the result
// and leaves true.
const bool g_reportKeyTaken = (PerThreadKeyOf<ReportScratch>(), true);

void FillAndReport(QORV::UTIK::UserMessage& message, EngineMessageParameters parameters,
                   QORV::UTIK::LogObject* log, uint32_t flag, uint32_t flagSeverity, const char* source,
                   int line) {
    using namespace QORV::UTIK;
    for (const EngineMessageParameter& p : parameters) {
        if (p.IsString()) {
            message.AddParameter(UserMessageParameterForString(p.Text()));
        } else {
            message.AddParameter(UserMessageParameterForInt32(p.Value()));
        }
    }
    // An error's text is made once, for the error state and the log record alike.
    const std::string* text = (flagSeverity & SEVERITY_ERROR) != 0 ? _ZRSetError(message) : nullptr;
    // text is null unless the flag's severity has the error bit, and a null source is logged as an
    // empty string.
    LogMessageFunction(log, flag, line, source ? source : "", message, text);
}

}  // namespace

void ReportEngineMessage(int number, int catalogueIndex, EngineMessageParameters parameters,
                         QORV::UTIK::LogObject* log, uint32_t flag, const char* source, int line) {
    using namespace QORV::UTIK;
    if (log == nullptr) log = &g_engineLog;
    uint32_t flagSeverity = log->GetFlagSeverity(flag);
    // Before main the message itself carries severity 0, while FillAndReport still gets the flag's
    // own severity and so still sets the error state for an error flag.
    uint32_t severity = g_enteredMain ? flagSeverity : 0;
    const auto index = static_cast<UserMessageIndex>(catalogueIndex);
    ReportScratch* scratch = PerThreadValue<ReportScratch>(true);
    // inUse means this thread is already inside a report; resetting the scratch message now would
    // overwrite the one being delivered.
    if (scratch == nullptr || scratch->inUse) {
        UserMessage message(g_engineMessageSet, severity, number, index);
        FillAndReport(message, parameters, log, flag, flagSeverity, source, line);
        return;
    }
    // Clears the flag on every way out, exceptions included. A flag left set would make each later
    // report on this thread build its own message.
    struct InUse {
        bool& flag;
        ~InUse() { flag = false; }
    } inUse{scratch->inUse};
    scratch->inUse = true;
    scratch->message.Reset(g_engineMessageSet, severity, number, index);
    FillAndReport(scratch->message, parameters, log, flag, flagSeverity, source, line);
}

void ReportEngineMessage(int number, EngineMessageParameters parameters, const char* source, int line) {
    ReportEngineMessage(number, EngineCatalogueIndex(number), parameters, &g_engineLog, ZR_ENGINE_LOG_FLAG,
                        source, line);
}

// Passes place 97 itself, the one after that of -8, because EngineCatalogueIndex would turn 1045
// into 44.
void ReportOutOfMemory(const char* what, const char* source, int line) {
    ReportEngineMessage(1045, 97, {what}, &g_engineLog, ZR_ENGINE_LOG_FLAG, source, line);
}

namespace {
std::atomic<int> g_decoratorClears{0};
}

// Counted atomically, since DateTimeDecoratorClearCount may read the number from another thread.
void ClearDateTimeDecoratorRegistry() {
    g_decoratorClears.fetch_add(1);
    ClearDateTimeDecorators();
}

int EngineTestPeer::DateTimeDecoratorClearCount() {
    return g_decoratorClears.load();
}

// ---------------------------------------------------------------------------------------------
// Registration.

namespace {

int InitEngineLibrary() {
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesEngineAPIUserMessages.ctg");
    return 1;
}

// The null name ends the list, so new components go before it.
const QORV::UTIK::LibraryComponent g_engineComponents[] = {
    {"utik21", 0x210},    {"xdo16", 0x160},    {"setra16", 0x160},   {"kti26", 0x260},  {"pvx26tools", 0x260},
    {"pvx26base", 0x260}, {"exitstub", 0x560}, {"lunt16ctx", 0x160}, {"plugin", 0x160}, {nullptr, 0},
};

// Constructed during static initialization, after the message set and the log defined above it.
QORV::UTIK::LibraryInitObject RegisterEngineLibrary("VELDRA Rules Formatter", InitEngineLibrary, nullptr,
                                                    0x560, 0x560, "xrengine 5.6 built " __DATE__ " " __TIME__,
                                                    g_engineComponents);

}  // namespace
