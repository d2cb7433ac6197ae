#pragma once
// Log objects, the log function and message captures.
//
// A record goes to the calling thread's current sink: the innermost capture installed with a
// ScopeLogger, else the process message log file (opened by StandardQORVInit), else standard error.
// One line per record: time, thread, log name, flag, severity, source:line, code, text.
#include <cstdint>
#include <list>
#include <string>
#include <thread>

#include "utik21/usermessage.h"
#include "utik21/utik21export.h"

namespace QORV {
namespace UTIK {

// Severity class bits.
inline constexpr uint32_t SEVERITY_ERROR = 0x80000000u;
inline constexpr uint32_t SEVERITY_WARNING = 0x40000000u;
inline constexpr uint32_t SEVERITY_CLASS_MASK = 0xC0000000u;

class LogMessage;

// A named log with a mask of enabled flags (callers pass 2044 = 0x7FC: flags 4 to 1024).
class UTIK21_API LogObject {
  public:
    LogObject(const char* name, uint32_t enabledFlags, int32_t arg = 0);
    virtual ~LogObject();
    LogObject(const LogObject&) = delete;
    LogObject& operator=(const LogObject&) = delete;

    const std::string& GetName() const { return m_name; }
    uint32_t GetEnabledFlags() const { return m_enabledFlags; }
    void SetEnabledFlags(uint32_t flags) { m_enabledFlags = flags; }
    bool IsEnabled(uint32_t flag) const { return (m_enabledFlags & flag) != 0; }

    // Severity word of a flag: its class bits | the flag. Flags 4, 64 and 256 are errors (bit 31).
    uint32_t GetFlagSeverity(uint32_t flag) const;

    // The process-wide class table behind GetFlagSeverity (settable for tests).
    static void SetFlagSeverityClass(uint32_t flag, uint32_t classBits);
    static void ResetFlagSeverityClasses();

    // Takes a record when this log is a sink (a capture); false when it is not.
    virtual bool TakeRecord(const LogMessage& record);
    // Takes the parts of a record without a record being built first; false when this log would
    // rather take a whole record (TakeRecord then follows). `text` is the message's text in the
    // default locale when the caller has it already, else null.
    virtual bool TakeParts(const std::string& logName, uint32_t flag, uint32_t severity, const char* source,
                           int32_t line, const UserMessage& message, const std::string* text);

  private:
    std::string m_name;
    uint32_t m_enabledFlags;
};

// The tools library's spelling of a log object.
class UTIK21_API ZRLogObject : public LogObject {
  public:
    ZRLogObject(const char* name, uint32_t enabledFlags, int32_t arg = 0)
        : LogObject(name, enabledFlags, arg) {}
};

// One log record.
class UTIK21_API LogMessage {
  public:
    // `text`, when given, is the message's text in the default locale, made already by the caller.
    LogMessage(const std::string& logName, uint32_t flag, uint32_t severity, const char* source, int32_t line,
               const UserMessage& message, const std::string* text = nullptr);
    // Makes this the record the constructor would make now, reusing this record's storage.
    void Assign(const std::string& logName, uint32_t flag, uint32_t severity, const char* source,
                int32_t line, const UserMessage& message, const std::string* text = nullptr);

    const std::string& GetLogName() const { return m_logName; }
    uint32_t GetFlag() const { return m_flag; }
    // The message's severity, or the log's severity for the flag when the message carries 0.
    uint32_t GetSeverity() const { return m_severity; }
    bool IsError() const { return (m_severity & SEVERITY_ERROR) != 0; }
    const std::string& GetSource() const { return m_source; }
    int32_t GetLine() const { return m_line; }
    int32_t GetCode() const { return m_message.GetCode(); }
    const UserMessage& GetMessage() const { return m_message; }
    // The message text in the default locale.
    const std::string& GetText() const { return m_text; }
    const std::string& GetTime() const { return m_time; }
    int64_t GetThread() const { return m_thread; }
    // The record as one line (no line end).
    std::string FormatLine() const;

  private:
    std::string m_logName;
    uint32_t m_flag;
    uint32_t m_severity;
    std::string m_source;
    int32_t m_line;
    UserMessage m_message;
    std::string m_text;
    std::string m_time;
    int64_t m_thread;
};

// A list of captured records, in posting order. When the limit is reached the oldest record goes.
class UTIK21_API MessageListLog {
  public:
    using List = std::list<LogMessage>;
    using iterator = List::iterator;
    using const_iterator = List::const_iterator;

    MessageListLog();
    explicit MessageListLog(int32_t limit);
    MessageListLog(const char* name, int32_t limit);
    MessageListLog(const MessageListLog&) = delete;
    MessageListLog& operator=(const MessageListLog&) = delete;

    void Add(const LogMessage& record);
    // Adds the record LogMessage(logName, flag, severity, source, line, message) would be, built in
    // the storage of a record removed before when there is one.
    void Add(const std::string& logName, uint32_t flag, uint32_t severity, const char* source, int32_t line,
             const UserMessage& message, const std::string* text = nullptr);
    // The last record whose severity has bit 31 set, or end().
    iterator FindLastErrorMessage();
    // Removes one record (end() is ignored).
    void RemoveMessage(iterator it);
    // Removes every record whose severity & filter is not 0.
    void RemoveMessages(uint32_t filter);
    void Clear();

    iterator begin() { return m_list.begin(); }
    iterator end() { return m_list.end(); }
    const_iterator begin() const { return m_list.begin(); }
    const_iterator end() const { return m_list.end(); }
    size_t size() const { return m_list.size(); }
    bool empty() const { return m_list.empty(); }
    const std::string& GetName() const { return m_name; }

  private:
    friend class LogMessageCapture;
    // Keeps a removed record's storage for a later Add, up to a few records.
    void Recycle(iterator it);
    std::string m_name;
    size_t m_limit;
    List m_list;
    List m_spare;
};

// A log sink (every flag enabled) that keeps the records in a MessageListLog. It belongs to the thread
// that made it: it takes and flushes records only there (debug builds assert it); another thread may
// destroy it once it holds no record.
class UTIK21_API LogMessageCapture : public LogObject {
  public:
    explicit LogMessageCapture(MessageListLog& list);
    // Passes the records still held on to the enclosing sink.
    ~LogMessageCapture() override;

    MessageListLog& GetList() { return m_list; }
    bool TakeRecord(const LogMessage& record) override;
    bool TakeParts(const std::string& logName, uint32_t flag, uint32_t severity, const char* source,
                   int32_t line, const UserMessage& message, const std::string* text) override;
    // Passes the held records, in order, to the sink that encloses this capture on the calling thread
    // (the one below it on the thread's stack, or the current sink when it is not installed), and
    // empties the list.
    void Flush();

  private:
    MessageListLog& m_list;
    std::thread::id m_owner;
};

class ScopeLogger;

// The log a scope installs on the thread's next use of its sinks (see ScopeLogger::SetLogObjectOnUse),
// and where that scope keeps its installed log. Empty when none waits.
struct PendingSink {
    LogObject* log;
    LogObject** installedAt;
    const ScopeLogger* scope;
};
extern UTIK21_API constinit __attribute__((tls_model("initial-exec"))) thread_local PendingSink t_utikPendingSink;

// Makes a log object the calling thread's current sink until Reset (or destruction). It belongs to the
// thread that made it, whose sink stack it changes: install and reset it only there (debug builds
// assert it).
class UTIK21_API ScopeLogger {
  public:
    ScopeLogger() = default;
    explicit ScopeLogger(LogObject& log) { SetLogObject(&log); }
    ~ScopeLogger() { Reset(); }
    ScopeLogger(const ScopeLogger&) = delete;
    ScopeLogger& operator=(const ScopeLogger&) = delete;

    // Installs the log on the calling thread (replacing this scope's previous one). Null resets.
    void SetLogObject(LogObject* log);
    void SetLogObject(LogObject& log) { SetLogObject(&log); }
    // Removes this scope's log from the calling thread's stack.
    void Reset();
    LogObject* GetLogObject() const { return m_log; }

    // SetLogObject deferred until the thread's sinks are next used (a record logged, a scope set or
    // reset, a capture flushed), so a scope around work that logs nothing never touches the sink
    // stack. Records go exactly where SetLogObject would send them. One log per thread waits at a
    // time: with another waiting (or this scope holding one) the log is installed at once.
    void SetLogObjectOnUse(LogObject* log) {
        if (log != nullptr && m_log == nullptr && t_utikPendingSink.log == nullptr)
            t_utikPendingSink = PendingSink{log, &m_log, this};
        else
            SetLogObject(log);
    }
    // Reset, without a call when the log is still waiting.
    void ResetOnUse() {
        if (t_utikPendingSink.scope == this)
            t_utikPendingSink = PendingSink{};
        else
            Reset();
    }

  private:
    LogObject* m_log = nullptr;
    std::thread::id m_owner = std::this_thread::get_id();
};

// Delivers one record to the calling thread's current sink. Written when the host has not entered
// main, or when the log enables the flag. A null log or message writes nothing.
UTIK21_API void LogMessageFunction(const LogObject& log, uint32_t flag, int32_t line, const char* source,
                                   const UserMessage& message);
UTIK21_API void LogMessageFunction(const LogObject* log, uint32_t flag, int32_t line, const char* source,
                                   const UserMessage& message);
// The same with the message's text in the default locale already made (null: made when needed).
UTIK21_API void LogMessageFunction(const LogObject* log, uint32_t flag, int32_t line, const char* source,
                                   const UserMessage& message, const std::string* text);

// The text of a captured record, kept by the library for the calling thread until its next call.
UTIK21_API const char* GetLastErrorText(const LogMessage& record);

// The platform's error log ("ErrorLog", flag 4 among its enabled flags).
extern UTIK21_API LogObject g_errorLog;

}  // namespace UTIK
}  // namespace QORV
