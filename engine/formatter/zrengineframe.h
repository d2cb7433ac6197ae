#pragma once
// The engine library's frame, shared by the formatter, the field controls and the data types:
// the engine message set and log, the two process-wide critical sections and the one procedure by
// which every engine failure is reported.
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>

#include "xrengine/xrengineexport.h"

namespace QORV {
namespace UTIK {
class UserMessageSet;
class LogObject;
class ZRLogObject;
}  // namespace UTIK
}  // namespace QORV

// Log flags of the engine: its own messages, and the fills of the definition caches.
inline constexpr uint32_t ZR_ENGINE_LOG_FLAG = 64;
inline constexpr uint32_t ZR_ENGINE_CACHE_LOG_FLAG = 256;

// "Formatter Engine Message Set" and the "FormatterEngine" log (flags 2044).
extern QORV::UTIK::UserMessageSet g_engineMessageSet;
extern QORV::UTIK::ZRLogObject g_engineLog;

// A re-entrant critical section.
class CriticalSectionLock {
  public:
    CriticalSectionLock() = default;
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }

  private:
    std::recursive_mutex m_mutex;
};

// Scoped holder of a CriticalSectionLock. It enters the section only once the host has entered
// main: static initialisation and hosts that never mark main run the guarded code unlocked.
class CriticalSectionGuard {
  public:
    explicit CriticalSectionGuard(CriticalSectionLock& lock);
    ~CriticalSectionGuard() { Release(); }
    CriticalSectionGuard(const CriticalSectionGuard&) = delete;
    CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

    void Release();
    bool Entered() const { return m_entered; }

  private:
    CriticalSectionLock& m_lock;
    bool m_entered = false;
};

// Guards Formatter construction and destruction, user-function contexts, user-exit calls and
// arithmetic evaluation (taken before g_messageInterfaceLock).
extern CriticalSectionLock g_formatterLock;
// Guards message-interface set-up and clean-up and the adding of data-object trees.
extern CriticalSectionLock g_messageInterfaceLock;

// One parameter of an engine message: a text or a 32-bit integer.
class EngineMessageParameter {
  public:
    EngineMessageParameter(const char* text) : m_isString(true), m_text(text ? text : "") {}
    EngineMessageParameter(const std::string& text) : m_isString(true), m_text(text.c_str()) {}
    EngineMessageParameter(int32_t value) : m_isString(false), m_value(value) {}

    bool IsString() const { return m_isString; }
    const char* Text() const { return m_text; }
    int32_t Value() const { return m_value; }

  private:
    bool m_isString;
    const char* m_text = nullptr;
    int32_t m_value = 0;
};
using EngineMessageParameters = std::initializer_list<EngineMessageParameter>;

// The catalogue index of an engine message: the number minus 1000, except 1045 (44), 1089 (98),
// 1100 (99) and the field extraction codes -1..-8 (89..96).
int EngineCatalogueIndex(int number);

// Builds the message of the engine message set, stores it as the error state when the log's
// severity for the flag marks an error, and logs it.
void ReportEngineMessage(int number, int catalogueIndex, EngineMessageParameters parameters,
                         QORV::UTIK::LogObject* log, uint32_t flag, const char* source, int line);

// The common form: the catalogue index from EngineCatalogueIndex, g_engineLog, flag 64.
void ReportEngineMessage(int number, EngineMessageParameters parameters, const char* source, int line);

// Message 1045 with a text of its own (catalogue index 97) naming what could not be done.
void ReportOutOfMemory(const char* what, const char* source, int line);

// Reports an engine message from the current line: ZR_ENGINE_REPORT(1002, "msginterface", name).
#define ZR_ENGINE_REPORT(number, source, ...) ReportEngineMessage((number), {__VA_ARGS__}, (source), __LINE__)

// Deletes every custom date/time decorator of the process-wide registry (defined by the data types).
void ClearDateTimeDecorators();

// The entry point through which the last counted Formatter clears the date/time decorator registry.
void ClearDateTimeDecoratorRegistry();
