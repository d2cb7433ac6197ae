// Log objects, records, captures and the per-thread sink stack.
#include "utik21/logobject.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "utik21/processinit.h"
#include "utik21internal.h"

namespace QORV {
namespace UTIK {

// Holds at most one log per thread that a scope has announced but not yet pushed. SinkStack()
// moves it onto the stack when the stack is next needed, and Reset() drops it if that never
// happened, so a scope that logs nothing need not touch the stack.
constinit __attribute__((tls_model("initial-exec"))) thread_local PendingSink t_utikPendingSink{};

namespace {

// Class bits per flag bit.
std::array<std::atomic<uint32_t>, 32>& SeverityClasses() {
    static std::array<std::atomic<uint32_t>, 32> classes{};
    return classes;
}

// Clears all 32 entries before setting the three defaults, so a reset also removes classes set for
// other bits.
void SetDefaultClasses() {
    auto& c = SeverityClasses();
    for (auto& v : c) v.store(0, std::memory_order_relaxed);
    c[2].store(SEVERITY_ERROR);  // flag 4
    c[6].store(SEVERITY_ERROR);  // flag 64
    c[8].store(SEVERITY_ERROR);  // flag 256
}

// Fills the table while this file's statics are initialised. A lookup made before that finds
// zeros, and the severity is then the flag alone.
struct ClassesInit {
    ClassesInit() { SetDefaultClasses(); }
} g_classesInit;

// A thread's sinks; the innermost sink is the last entry.
struct SinkList : std::vector<LogObject*> {
    ~SinkList();
};

// The calling thread's sink list once it has one on its thread key, so that installing and removing a
// capture around every parse skips the key. Forgotten when the list goes with its thread.
constinit __attribute__((tls_model("initial-exec"))) thread_local SinkList* t_sinks = nullptr;

// Clears the shortcut only if it points to this list. After that, SinkStack() goes back to the
// slow path instead of using a destroyed list.
SinkList::~SinkList() {
    if (t_sinks == this) t_sinks = nullptr;
}

// The slow path of SinkStack(). Without a valid key t_sinks stays null, so each call comes through
// here again.
[[gnu::noinline]] SinkList& MakeSinkStack() {
    SinkList* list = PerThreadValue<SinkList>(true);
    if (PerThreadKeyOf<SinkList>().valid) t_sinks = list;  // the fallback goes earlier at a thread's end
    return *list;
}

// A waiting scope's log goes on the stack before anything looks at it, so it holds the place its
// scope would have given it.
[[gnu::noinline]] void InstallPending(SinkList& list) {
    const PendingSink pending = t_utikPendingSink;
    // The slot is emptied before the push, so the same log is not installed a second time by the
    // next SinkStack() call.
    t_utikPendingSink = PendingSink{};
    list.push_back(pending.log);
    *pending.installedAt = pending.log;
}

// Code that reads or changes the stack must come through here and not use t_sinks directly: the
// pointer may still be null, and a waiting log would be missing from the stack.
std::vector<LogObject*>& SinkStack() {
    SinkList* list = t_sinks;
    if (list == nullptr) list = &MakeSinkStack();
    if (t_utikPendingSink.log != nullptr) [[unlikely]]
        InstallPending(*list);
    return *list;
}

// Evaluated for its two calls, not for its value: both keys are asked for during static
// initialisation and not at a thread's first record.
const bool g_logKeysTaken = (PerThreadKeyOf<SinkList>(), PerThreadKeyOf<std::string>(), true);

// The last stop for records that no sink took. The mutex guards the pointer as well as the writes,
// since the file can be replaced while other threads log. A null file means stderr.
struct BaseSink {
    std::mutex mutex;
    FILE* file = nullptr;
};

BaseSink& Base() {
    static BaseSink* base = new BaseSink;  // records may come from static destructors
    return *base;
}

// Formats before locking, so other threads wait only for the write. The newline joins the line
// first, so one fwrite under the lock puts out the whole record, and the flush hands it on at
// once.
void WriteBase(const LogMessage& record) {
    std::string line = record.FormatLine();
    line += '\n';
    BaseSink& b = Base();
    std::lock_guard<std::mutex> lock(b.mutex);
    FILE* out = b.file ? b.file : stderr;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

// Passes a record to the sinks below position `level` of the calling thread's stack.
void Deliver(const LogMessage& record, size_t level) {
    auto& stack = SinkStack();
    // The level is an exclusive upper bound. With three sinks and level 2, entries 1 and 0 are
    // asked in that order; the first to return true ends the delivery, and if neither does the
    // record goes to the base sink.
    level = std::min(level, stack.size());
    while (level > 0) {
        --level;
        if (stack[level]->TakeRecord(record)) return;
    }
    WriteBase(record);
}

// The date and time of the thread's last record to the second, so that records within one second
// only write their milliseconds.
struct SecondText {
    std::time_t second = 0;
    int length = -1;  // -1: none yet
    char text[40];
};
thread_local SecondText t_lastSecond;

// Writes the time of now over `text`, reusing its storage.
void AssignNow(std::string& text) {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    SecondText& last = t_lastSecond;
    // A second already formatted on this thread is reused, which skips gmtime_r and the formatting
    // for bursts of records. The text is in UTC.
    if (last.length < 0 || last.second != t) {
        std::tm tm{};
        gmtime_r(&t, &tm);
        // Marks the cached text as unusable while it is being rewritten; second and length are set
        // again only once the new text is complete.
        last.length = -1;
        int n = std::snprintf(last.text, sizeof last.text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                              tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        if (n < 0 || n >= static_cast<int>(sizeof last.text)) n = static_cast<int>(std::strlen(last.text));
        last.second = t;
        last.length = n;
    }
    // Large enough without further checks: the cached text has at most 39 characters, and the
    // point with three digits adds 4.
    char buf[48];
    std::memcpy(buf, last.text, static_cast<size_t>(last.length));
    size_t size = static_cast<size_t>(last.length);
    if (ms >= 0) {
        // Writes the three digits by hand with leading zeros: 42 ms gives 0, 4 and 2, so the text
        // ends in ".042".
        const int m = static_cast<int>(ms);
        buf[size++] = '.';
        buf[size++] = static_cast<char>('0' + m / 100);
        buf[size++] = static_cast<char>('0' + m / 10 % 10);
        buf[size++] = static_cast<char>('0' + m % 10);
    } else {
        const int n = std::snprintf(buf + size, sizeof buf - size, ".%03d", static_cast<int>(ms));
        if (n > 0) size += std::min(static_cast<size_t>(n), sizeof buf - size - 1);
    }
    text.assign(buf, size);
}

// The calling thread's id, asked of the kernel once per thread. A forked child is a new process
// whose only thread starts from a copy of the forking thread's value, so it asks again.
thread_local int64_t t_threadId = 0;
// Only the child handler is given, as the parent's value stays right. The variable exists so that
// the registration runs during static initialisation.
const bool g_threadIdForkHook = (pthread_atfork(nullptr, nullptr, [] { t_threadId = 0; }) == 0);

int64_t ThreadId() {
    // Zero can mark "not asked yet" because the kernel gives no thread the id 0.
    if (t_threadId == 0) t_threadId = static_cast<int64_t>(gettid());
    return t_threadId;
}

std::string Now() {
    std::string text;
    AssignNow(text);
    return text;
}

// Removed records whose storage a list keeps for its next records.
constexpr size_t kSpareRecords = 4;

}  // namespace

// Opens the new file before touching the current one, so a failed open returns false and logging
// goes on where it was. An empty path closes the current file and sends records back to stderr.
// Existing files are appended to.
bool OpenProcessLogFile(const std::string& path) {
    FILE* f = nullptr;
    if (!path.empty()) {
        f = std::fopen(path.c_str(), "a");
        if (!f) return false;
    }
    BaseSink& b = Base();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (b.file) std::fclose(b.file);
    b.file = f;
    return true;
}

// The mask 0x7FC has bits 2 to 10 set, which are the flags 4 to 1024; flags 1 and 2 are outside
// it.
LogObject g_errorLog("ErrorLog", 0x7FC);

LogObject::LogObject(const char* name, uint32_t enabledFlags, int32_t /*arg*/)
    : m_name(name ? name : ""), m_enabledFlags(enabledFlags) {}

LogObject::~LogObject() = default;

// Collects the classes of each set bit and keeps the flag itself in the result. Each round clears
// the lowest set bit: flag 68 visits bit 2, then bit 6, and with the defaults gives SEVERITY_ERROR
// | 68. Flag 0 gives 0.
uint32_t LogObject::GetFlagSeverity(uint32_t flag) const {
    uint32_t classes = 0;
    auto& c = SeverityClasses();
    for (uint32_t rest = flag; rest != 0; rest &= rest - 1)
        classes |= c[static_cast<size_t>(std::countr_zero(rest))].load(std::memory_order_relaxed);
    return classes | flag;
}

// Replaces the classes of each bit in the flag instead of adding to them, and drops bits outside
// SEVERITY_CLASS_MASK. The table is shared by all log objects, so a change affects every log in
// the process.
void LogObject::SetFlagSeverityClass(uint32_t flag, uint32_t classBits) {
    auto& c = SeverityClasses();
    for (int bit = 0; bit < 32; ++bit) {
        if (flag & (1u << bit)) c[bit].store(classBits & SEVERITY_CLASS_MASK, std::memory_order_relaxed);
    }
}

void LogObject::ResetFlagSeverityClasses() {
    SetDefaultClasses();
}

// The base class declines, so a plain LogObject on the stack lets records pass to the sink below
// it. A sink that keeps records overrides this and returns true.
bool LogObject::TakeRecord(const LogMessage&) {
    return false;
}

bool LogObject::TakeParts(const std::string&, uint32_t, uint32_t, const char*, int32_t, const UserMessage&,
                          const std::string*) {
    return false;
}

LogMessage::LogMessage(const std::string& logName, uint32_t flag, uint32_t severity, const char* source,
                       int32_t line, const UserMessage& message, const std::string* text)
    : m_logName(logName),
      m_flag(flag),
      m_severity(severity),
      m_source(source ? source : ""),
      m_line(line),
      m_message(message),
      m_text(text != nullptr ? *text : message.GetText()),
      m_time(Now()),
      m_thread(ThreadId()) {}

// Overwrites a used record in place so that its strings can keep their storage. It must set the
// same fields as the constructor: one left out would carry over the value of the removed record.
void LogMessage::Assign(const std::string& logName, uint32_t flag, uint32_t severity, const char* source,
                        int32_t line, const UserMessage& message, const std::string* text) {
    m_logName.assign(logName);
    m_flag = flag;
    m_severity = severity;
    m_source.assign(source ? source : "");
    m_line = line;
    m_message = message;
    if (text != nullptr)
        m_text.assign(*text);
    else
        message.GetText(m_text);
    AssignNow(m_time);
    m_thread = ThreadId();
}

// Line breaks in the message text become spaces, on a copy, so the stored text keeps them. The
// order is time, thread in brackets, log name, flag, severity, source and line, code, then text.
std::string LogMessage::FormatLine() const {
    char head[160];
    std::snprintf(head, sizeof head, " flag=%u severity=0x%08X ", m_flag, m_severity);
    std::string text = m_text;
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return m_time + " [" + std::to_string(m_thread) + "] " + m_logName + head + m_source + ":" +
           std::to_string(m_line) + " code=" + std::to_string(m_message.GetCode()) + " " + text;
}

MessageListLog::MessageListLog() : MessageListLog(nullptr, INT32_MAX) {}
MessageListLog::MessageListLog(int32_t limit) : MessageListLog(nullptr, limit) {}
MessageListLog::MessageListLog(const char* name, int32_t limit)
    : m_name(name ? name : ""), m_limit(limit > 0 ? static_cast<size_t>(limit) : 1) {}

// A full list gives up its oldest record: with limit 2 and records A and B, adding C leaves B and
// C. The constructor raises the limit to at least 1, so a full list has a first record to remove.
void MessageListLog::Add(const LogMessage& record) {
    if (m_list.size() >= m_limit) Recycle(m_list.begin());
    m_list.push_back(record);
}

void MessageListLog::Add(const std::string& logName, uint32_t flag, uint32_t severity, const char* source,
                         int32_t line, const UserMessage& message, const std::string* text) {
    // Without a spare record a new one is built and copied in. Once records have been recycled,
    // the path below reuses their nodes and strings.
    if (m_spare.empty()) {
        Add(LogMessage(logName, flag, severity, source, line, message, text));
        return;
    }
    if (m_list.size() >= m_limit) Recycle(m_list.begin());
    // Filled before it joins the list, so a failure leaves the list as it was.
    m_spare.front().Assign(logName, flag, severity, source, line, message, text);
    m_list.splice(m_list.end(), m_spare, m_spare.begin());
}

// Splicing moves the node without copying or allocating. Either way the iterator no longer belongs
// to m_list afterwards, so callers must take the next position first.
void MessageListLog::Recycle(iterator it) {
    if (m_spare.size() < kSpareRecords)
        m_spare.splice(m_spare.begin(), m_list, it);
    else
        m_list.erase(it);
}

// Searches from the newest record back. With no error it returns the end position, which
// RemoveMessage accepts and ignores, so the result can be passed on unchecked.
MessageListLog::iterator MessageListLog::FindLastErrorMessage() {
    for (auto it = m_list.end(); it != m_list.begin();) {
        --it;
        if (it->IsError()) return it;
    }
    return m_list.end();
}

void MessageListLog::RemoveMessage(iterator it) {
    if (it != m_list.end()) Recycle(it);
}

// Removes a record if it shares at least one bit with the filter. Severities made by
// GetFlagSeverity contain the flag as well, so flag bits can match too.
void MessageListLog::RemoveMessages(uint32_t filter) {
    for (auto it = m_list.begin(); it != m_list.end();) {
        auto next = std::next(it);
        if ((it->GetSeverity() & filter) != 0) Recycle(it);
        it = next;
    }
}

// Frees the records instead of recycling them; spares kept earlier stay.
void MessageListLog::Clear() {
    m_list.clear();
}

LogMessageCapture::LogMessageCapture(MessageListLog& list)
    : LogObject("LogMessageCapture", 0xFFFFFFFFu), m_list(list), m_owner(std::this_thread::get_id()) {}

LogMessageCapture::~LogMessageCapture() {
    // A capture still installed on this thread must not stay on the stack once gone.
    auto& stack = SinkStack();
    // Must come before Flush(): the held records then go to the sinks still on the stack and
    // cannot return to this capture.
    stack.erase(std::remove(stack.begin(), stack.end(), static_cast<LogObject*>(this)), stack.end());
    Flush();
}

// Returning true ends the delivery here, so sinks further down see the record only when Flush()
// passes it on.
bool LogMessageCapture::TakeRecord(const LogMessage& record) {
    assert(std::this_thread::get_id() == m_owner);
    m_list.Add(record);
    return true;
}

bool LogMessageCapture::TakeParts(const std::string& logName, uint32_t flag, uint32_t severity,
                                  const char* source, int32_t line, const UserMessage& message,
                                  const std::string* text) {
    assert(std::this_thread::get_id() == m_owner);
    m_list.Add(logName, flag, severity, source, line, message, text);
    return true;
}

// Passes the held records on in their order. An installed capture starts below its own position,
// or it would take its own records back; one not on the stack starts from the innermost sink.
void LogMessageCapture::Flush() {
    if (m_list.empty()) return;
    assert(std::this_thread::get_id() == m_owner);
    auto& stack = SinkStack();
    size_t level = stack.size();
    for (size_t i = stack.size(); i > 0; --i) {
        if (stack[i - 1] == this) {
            level = i - 1;
            break;
        }
    }
    MessageListLog::List records;
    // The records are moved to a local list first, so the loop is not disturbed if a sink changes
    // m_list while it takes them.
    records.swap(m_list.m_list);
    for (const LogMessage& r : records) Deliver(r, level);
    // Delivered records refill the spares up to kSpareRecords; the rest are freed with the local
    // list.
    while (!records.empty() && m_list.m_spare.size() < kSpareRecords)
        m_list.m_spare.splice(m_list.m_spare.begin(), records, records.begin());
}

void ScopeLogger::SetLogObject(LogObject* log) {
    // A scope holds one log at a time, so the earlier one, installed or still waiting, goes first.
    if (m_log || t_utikPendingSink.scope == this) Reset();
    if (!log) return;
    assert(std::this_thread::get_id() == m_owner);
    // SinkStack() installs another scope's waiting log before this push, which keeps the logs in
    // the order their scopes began.
    SinkStack().push_back(log);
    m_log = log;
}

void ScopeLogger::Reset() {
    // A log still waiting was never pushed, so emptying the slot is enough.
    if (t_utikPendingSink.scope == this) t_utikPendingSink = PendingSink{};
    if (!m_log) return;
    assert(std::this_thread::get_id() == m_owner);
    auto& stack = SinkStack();
    // Scopes mostly end in the reverse order of their start: this one is then the innermost.
    if (!stack.empty() && stack.back() == m_log) {
        stack.pop_back();
        m_log = nullptr;
        return;
    }
    // Reached when another log lies above this one, which may have been installed by the
    // SinkStack() call just made. Only the innermost match is erased, since another scope may have
    // pushed the same log.
    for (size_t i = stack.size(); i > 0; --i) {
        if (stack[i - 1] == m_log) {
            stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(i - 1));
            break;
        }
    }
    m_log = nullptr;
}

namespace {

void Log(const LogObject& log, uint32_t flag, int32_t line, const char* source, const UserMessage& message,
         const std::string* text) {
    // The enabled mask counts only while g_enteredMain is set; records from static constructors
    // and destructors pass whatever their flag.
    if (g_enteredMain.load(std::memory_order_relaxed) && !log.IsEnabled(flag)) return;
    // A severity carried by the message wins; zero means none, and it is then derived from the
    // flag.
    uint32_t severity = message.GetSeverity() != 0 ? message.GetSeverity() : log.GetFlagSeverity(flag);
    auto& stack = SinkStack();
    // The innermost sink is offered the parts first, which saves building a LogMessage when it
    // takes them. If it declines, it is asked again with the full record in Deliver().
    if (!stack.empty() && stack.back()->TakeParts(log.GetName(), flag, severity, source, line, message, text))
        return;
    LogMessage record(log.GetName(), flag, severity, source, line, message, text);
    Deliver(record, stack.size());
}

}  // namespace

void LogMessageFunction(const LogObject& log, uint32_t flag, int32_t line, const char* source,
                        const UserMessage& message) {
    Log(log, flag, line, source, message, nullptr);
}

// A null log drops the message silently.
void LogMessageFunction(const LogObject* log, uint32_t flag, int32_t line, const char* source,
                        const UserMessage& message) {
    if (log) Log(*log, flag, line, source, message, nullptr);
}

// A non-null text is stored in the record in place of the message's own text.
void LogMessageFunction(const LogObject* log, uint32_t flag, int32_t line, const char* source,
                        const UserMessage& message, const std::string* text) {
    if (log) Log(*log, flag, line, source, message, text);
}

// The pointer refers to a per-thread string, so it holds only until the next call on the same
// thread. Copy the text to keep it longer.
const char* GetLastErrorText(const LogMessage& record) {
    std::string& text = PerThread<std::string>();
    text = record.GetText();
    return text.c_str();
}

}  // namespace UTIK
}  // namespace QORV
