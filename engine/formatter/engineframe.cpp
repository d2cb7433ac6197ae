// The engine library's frame: message set, log, critical sections, the report procedure and the
// library's registration.
#include <atomic>

#include "enginetestpeer.h"
#include "pvx26tools/zrerror.h"
#include "utik21/logobject.h"
#include "utik21/processinit.h"
#include "utik21/usermessage.h"
#include "zrengineframe.h"

QORV::UTIK::UserMessageSet g_engineMessageSet("Formatter Engine Message Set");
QORV::UTIK::ZRLogObject g_engineLog("FormatterEngine", 2044);

CriticalSectionLock g_formatterLock;
CriticalSectionLock g_messageInterfaceLock;

CriticalSectionGuard::CriticalSectionGuard(CriticalSectionLock& lock) : m_lock(lock) {
    if (QORV::UTIK::g_enteredMain) {
        m_lock.Enter();
        m_entered = true;
    }
}

void CriticalSectionGuard::Release() {
    if (m_entered) {
        m_entered = false;
        m_lock.Leave();
    }
}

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

void ReportEngineMessage(int number, int catalogueIndex, EngineMessageParameters parameters,
                         QORV::UTIK::LogObject* log, uint32_t flag, const char* source, int line) {
    using namespace QORV::UTIK;
    if (log == nullptr) log = &g_engineLog;
    uint32_t flagSeverity = log->GetFlagSeverity(flag);
    uint32_t severity = g_enteredMain ? flagSeverity : 0;
    UserMessage message(g_engineMessageSet, severity, number, static_cast<UserMessageIndex>(catalogueIndex));
    for (const EngineMessageParameter& p : parameters) {
        if (p.IsString()) {
            message.AddParameter(UserMessageParameterForString(p.Text()));
        } else {
            message.AddParameter(UserMessageParameterForInt32(p.Value()));
        }
    }
    if ((flagSeverity & SEVERITY_ERROR) != 0) _ZRSetError(message);
    LogMessageFunction(log, flag, line, source ? source : "", message);
}

void ReportEngineMessage(int number, EngineMessageParameters parameters, const char* source, int line) {
    ReportEngineMessage(number, EngineCatalogueIndex(number), parameters, &g_engineLog, ZR_ENGINE_LOG_FLAG,
                        source, line);
}

void ReportOutOfMemory(const char* what, const char* source, int line) {
    ReportEngineMessage(1045, 97, {what}, &g_engineLog, ZR_ENGINE_LOG_FLAG, source, line);
}

namespace {
std::atomic<int> g_decoratorClears{0};
}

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

const QORV::UTIK::LibraryComponent g_engineComponents[] = {
    {"utik21", 0x210},    {"xdo16", 0x160},    {"setra16", 0x160},   {"kti26", 0x260},  {"pvx26tools", 0x260},
    {"pvx26base", 0x260}, {"exitstub", 0x560}, {"lunt16ctx", 0x160}, {"plugin", 0x160}, {nullptr, 0},
};

QORV::UTIK::LibraryInitObject RegisterEngineLibrary("VELDRA Rules Formatter", InitEngineLibrary, nullptr,
                                                    0x560, 0x560, "xrengine 5.6 built " __DATE__ " " __TIME__,
                                                    g_engineComponents);

}  // namespace
