/*
 * Receives length-prefixed messages from TCP clients, appends them to a log file that is rotated
 * after a set number of messages, and runs a user-supplied command for those starting with
 * "CRIT|". init() must succeed before run(), which polls the server until that fails; the server
 * hands clients to handleMessage(), which reads through readMessage() and logs through
 * writeLogLine(). m_buffer and m_bufferLength carry the message text between these steps,
 * m_diagnosticText the daemon's own error text. An incomplete message waits in its socket's
 * pending() string, so it may arrive over several calls.
 */
#include "alertdaemon.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include <pvx26tools/zrchildproc.h>
#include <pvx26tools/zrdiagmsg.h>

using QORV::UTIK::UserMessageParameterForString;

namespace {

constexpr const char* kSource = "ZRAlertDaemon";
constexpr const char* kCritical = "CritSkel";
constexpr const char* kError = "EngrSkel";
constexpr const char* kCannotOpenLog = "Cannot open ZRAlert Log file %s: %s";
constexpr const char* kCannotWriteLog = "Cannot write ZRAlert Log file %s: %s";
constexpr const char* kEvicted = "closed the longest idle connection to accept a new one";
constexpr const char* kBadDeadline = "ZRALERT_DEADLINE must be a number of seconds from 1 to 3600";

// The GNU strerror_r returns the text and may leave the buffer unused, so the returned pointer is
// what counts.
std::string SystemReason(int error) {
    char buffer[256] = "";
    return strerror_r(error, buffer, sizeof buffer);
}

// Messages written to the current log file so far, plus one; it survives rotations.
int g_messageCounter = 1;

// A positive decimal within int32, nothing else.
bool ParseLogSize(const char* text, int& size) {
    if (text == nullptr || *text == '\0') return false;
    long long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // Checked after every digit, so value is at most 2147483647 before the next one and at
        // most 21474836479 after it, which long long holds.
        if (value > 2147483647LL) return false;
    }
    // "0" and "000" consist of digits but are no size.
    if (value < 1) return false;
    size = static_cast<int>(value);
    return true;
}

// ZRALERT_DEADLINE: whole seconds from 1 to 3600; unset keeps the server's default.
bool ParseDeadline(const char* text, int& seconds) {
    if (text == nullptr) return true;
    int value = 0;
    // The digits-only parser is reused, so "3600" passes while "0", "3601", "5s" and a set but
    // empty variable are refused.
    if (!ParseLogSize(text, value) || value > 3600) return false;
    seconds = value;
    return true;
}

}  // namespace

// Room for a text of kMessageLimit bytes and its line end, so that building the log line for a
// message needs no new memory.
ZRAlertDaemon::ZRAlertDaemon() { m_line.reserve(kMessageLimit + 1); }

ZRAlertDaemon::~ZRAlertDaemon() {
    delete[] m_buffer;
    delete m_server;
    if (m_logFd >= 0) ::close(m_logFd);
}

// Returns 1 when the daemon is ready to run and 0 when it should not go on, which includes a plain
// request for help. The order matters: options first, then the port, then the log files.
int ZRAlertDaemon::init() {
    if (cmdLine.present("-help")) {
        usage();
        return 0;
    }
    if (cmdLine.argc() < 2 && argsRequired()) {
        printUsage();
        return 0;
    }
    // The command is split once, here, so a bad value stops the start before any file is touched.
    const bool errorGiven = cmdLine.present("-error");
    m_errorCommand = errorGiven ? cmdLine.value("-error") : nullptr;
    // An -error without a program word would start a daemon that never runs its command.
    if (!ZRSplitCommand(m_errorCommand.c_str(), m_commandWords) || (errorGiven && m_commandWords.empty())) {
        printUsage();
        return 0;
    }
    if (cmdLine.present("-ipcDebug")) m_ipcDebug = 1;
    // Checked here so that a bad log option stops the start before the port is bound. openLog()
    // reads the same options again.
    if (!readLogOptions()) return 0;
    delete[] m_buffer;
    m_buffer = new (std::nothrow) char[kMessageLimit];
    if (m_buffer == nullptr) return 0;
    int deadline = ZRServerTCP::kDefaultStallSeconds;
    if (!ParseDeadline(std::getenv("ZRALERT_DEADLINE"), deadline)) {
        ZRUserMsg::putMsg(kCritical, kSource, kBadDeadline);
        return 0;
    }
    // The port is bound before any log file is touched: a daemon that cannot start (another one holds
    // the port) must leave the running one's log files alone.
    m_server = new (std::nothrow) ZRCBServerTCP<ZRAlertDaemon>(this, &ZRAlertDaemon::handleMessage);
    // The deadline is in seconds and the limit in milliseconds; the largest, 3600, gives 3600000
    // and fits an int.
    if (m_server != nullptr) m_server->setStallLimit(deadline * 1000);
    if (m_server == nullptr || !m_server->init("ZRAlert", "localhost")) {
        // The reason is taken before the server that supplies it is deleted.
        const std::string reason = m_server != nullptr ? m_server->failure() : std::string("no memory");
        ZRUserMsg::putMsg(kCritical, kSource, ("could not initialize server on service ZRAlert: " + reason).c_str());
        delete m_server;
        m_server = nullptr;
        return 0;
    }
    if (!openLog()) {
        delete m_server;
        m_server = nullptr;
        return 0;
    }
    return 1;
}

// Returns at once when init() left no server, otherwise when poll() gives a negative result.
int ZRAlertDaemon::run() {
    while (m_server != nullptr && m_server->poll(0, 0) >= 0) {
    }
    return 0;
}

void ZRAlertDaemon::usage() {
    const char* program = cmdLine.programName();
    std::cerr << "\n"
              << program << " -logFile path/log_file "
              << " [-logSize max_number_of_messages_in_log (default 10000)] "
              << " [-error \"path/executable [options] \"] \n"
              << "\n"
              << "Example: \n"
              << program << " -logFile /tmp/alertLog -logSize 100 -error \"/usr/bin/logger -t Alertd\"\n";
    std::cerr.flush();
}

void ZRAlertDaemon::description() {
    std::cerr << "\n"
              << "This is a VELDRA Alert Daemon to report VELDRA error status.\n"
              << "Status messages are received from a user applications.\n"
              << "Critcal Error Status are reported via an executable supplied "
              << "by the user"
              << "\n\n";
    std::cerr.flush();
}

// Appends the text to the command's words as one last argument, cut at the first line end or
// single quote and followed by a space. "CRIT|disk 'sda' full" is thus passed as "CRIT|disk" and
// two spaces. Without -error there are no words, and the call returns 1 without running anything.
int ZRAlertDaemon::runErrorCommand(const char* text) {
    if (m_commandWords.empty()) return 1;
    std::string argument(text != nullptr ? text : "");
    size_t cut = argument.find_first_of("\n'");
    if (cut != std::string::npos) argument.resize(cut);
    argument += ' ';
    return ZRRunChild(m_commandWords, {argument}, kCommandSeconds);
}

int ZRAlertDaemon::readLogOptions() {
    const char* base = cmdLine.value("-logFile");
    // An empty or blank value would name a file "1" in whatever folder the daemon started in.
    const auto blank = [](const char* text) {
        for (; *text != '\0'; ++text) {
            // The cast matters because isspace() is undefined for negative values, which a plain
            // char outside ASCII can have.
            if (std::isspace(static_cast<unsigned char>(*text)) == 0) return false;
        }
        return true;
    };
    if (base == nullptr || blank(base)) {
        printUsage();
        return 0;
    }
    if (cmdLine.present("-logSize") && !ParseLogSize(cmdLine.value("-logSize"), m_logSize)) {
        printUsage();
        return 0;
    }
    // "-logFile /tmp/alertLog" writes to /tmp/alertLog1 and keeps the log before it as
    // /tmp/alertLog2.
    m_logPath = base;
    m_logPath += "1";
    m_previousLogPath = base;
    m_previousLogPath += "2";
    return 1;
}

// The log of the previous run becomes the "2" file, replacing any that was there, and a new one is
// started.
int ZRAlertDaemon::openLog() {
    if (!readLogOptions()) return 0;
    // rename() moves a link itself, never its target; a missing current log is no error.
    std::rename(m_logPath.c_str(), m_previousLogPath.c_str());
    if (!openLogFile()) {
        reportLogFailure(kCannotOpenLog, SystemReason(errno).c_str());
        return 0;
    }
    return 1;
}

// Truncation empties a file that the rename before could not move away. O_CLOEXEC keeps the
// descriptor out of the programs the daemon runs, and the umask may narrow the mode 0640 further.
int ZRAlertDaemon::openLogFile() {
    // No link is followed: a link planted at the path must not make the daemon truncate its target.
    m_logFd = ::open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0640);
    return m_logFd >= 0 ? 1 : 0;
}

// Reports to standard error and to the -error command but not to the log, since the log is what
// failed. This also keeps writeLogLine(), which calls it, from being entered again.
void ZRAlertDaemon::reportLogFailure(const char* format, const char* reason) {
    std::vector<QORV::UTIK::UserMessageParameter> parameters = {UserMessageParameterForString(m_logPath.c_str())};
    if (reason != nullptr) parameters.push_back(UserMessageParameterForString(reason));
    diagnostic(kCritical, kSource, format, parameters);
    const std::string text = m_diagnosticText;
    // Said on standard error too: without -error the failure would otherwise be silent.
    ZRUserMsg::putMsg(kCritical, kSource, QORV::UTIK::FormatMessageText(format, parameters).c_str());
    runErrorCommand(text.c_str());
}

// Copies the start of the rejected bytes to m_buffer, so that a result of 0 with m_bufferLength
// above 0 tells handleMessage() to log a diagnostic. The connection is closed because after a bad
// length there is no telling where the next message starts.
int ZRAlertDaemon::refuse(ZRSocket& client) {
    std::string& part = client.pending();
    m_bufferLength = part.size() < static_cast<size_t>(kMessageLimit) ? part.size() : kMessageLimit;
    std::memcpy(m_buffer, part.data(), m_bufferLength);
    part.clear();
    client.requestClose();
    return 0;
}

// A message is a four-byte length in the host's byte order, which counts itself, followed by the
// text: length 9 announces five bytes such as "CRIT|". Returns 1 with the text in m_buffer.
// Returns 0 with m_bufferLength 0 when there is no complete message yet or the peer closed between
// messages, and 0 with a larger m_bufferLength for a refusal.
int ZRAlertDaemon::readMessage(ZRSocket& client) {
    m_bufferLength = 0;
    std::string& part = client.pending();
    if (!client.ready()) return part.empty() ? 0 : refuse(client);
    if (part.capacity() < static_cast<size_t>(kMessageLimit)) part.reserve(kMessageLimit);
    // Noted before anything is read, because the debug line below reports only bytes that continue
    // a message begun in an earlier call.
    const bool continued = !part.empty();
    long chunk = 0;
    int32_t length = 0;
    bool complete = false;
    bool refused = false;
    char scratch[kMessageLimit];
    // Each round asks for exactly the bytes still missing, so the next message stays in the
    // socket. With two bytes pending it asks for 2; if the length then reads 9 it asks for 9 - 4 =
    // 5, and when nothing is missing the message is complete.
    while (true) {
        size_t want;
        if (part.size() < 4) {
            want = 4 - part.size();
        } else {
            std::memcpy(&length, part.data(), 4);
            // Must come before the subtraction: a length below 4 would make want wrap around to a
            // huge number, and one above the limit would overrun scratch.
            if (length < 4 || length > kMessageLimit) {
                refused = true;
                break;
            }
            want = static_cast<size_t>(length) - part.size();
            if (want == 0) {
                complete = true;
                break;
            }
        }
        long n = client.read(scratch, want);
        // What was read so far stays in pending(), and the next call goes on from there.
        if (n < 0) break;
        if (n == 0) {
            // The peer ended: inside a message that is a refusal, between messages a plain close.
            refused = !part.empty();
            client.requestClose();
            break;
        }
        part.append(scratch, static_cast<size_t>(n));
        chunk += n;
    }
    if (m_ipcDebug && continued && chunk > 0) {
        std::cout << chunk << " bytes received message on socket " << client.number() << std::endl;
    }
    if (refused) return refuse(client);
    if (!complete) return 0;
    const char* text = part.data() + 4;
    const size_t size = static_cast<size_t>(length) - 4;
    const void* nul = std::memchr(text, '\0', size);
    // The text ends at the first NUL if there is one, else at the message's end. A length of 4
    // gives an empty text that still counts as a message.
    m_bufferLength = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
    std::memcpy(m_buffer, text, m_bufferLength);
    part.clear();
    return 1;
}

// The filled text is kept in m_diagnosticText, where callers fetch it for the log or the command;
// the next successful call overwrites it.
int ZRAlertDaemon::diagnostic(const char* skeleton, const char* source, const char* format,
                              const std::vector<QORV::UTIK::UserMessageParameter>& parameters) {
    ZRDiagMsg* msg = ZRDiagMsgSet::findMsg(skeleton);
    if (msg == nullptr) return 0;
    m_diagnosticText = msg->fill(source, format, parameters);
    return 1;
}

int ZRAlertDaemon::rotateLog() {
    if (m_logFd >= 0) ::close(m_logFd);
    m_logFd = -1;
    std::rename(m_logPath.c_str(), m_previousLogPath.c_str());
    // A new file starts with a clear state, so its first failed write is reported again.
    m_logWriteFailed = false;
    if (!openLogFile()) {
        reportLogFailure(kCannotOpenLog, SystemReason(errno).c_str());
        // m_logFd stays -1 from here on: messages are neither logged nor counted, while critical
        // ones still run the command.
        return 0;
    }
    return 1;
}

void ZRAlertDaemon::writeLogLine(const char* text, size_t length) {
    if (m_logFd < 0) return;
    m_line.assign(text, length);
    m_line += '\n';
    const char* p = m_line.data();
    size_t left = m_line.size();
    while (left > 0) {
        ssize_t n = ::write(m_logFd, p, left);
        // A signal that interrupts the write loses nothing, so the same bytes are tried again. A
        // short write goes on with the rest of the line.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Said once until a write succeeds again, not for every message of a full disk.
            if (!m_logWriteFailed) {
                m_logWriteFailed = true;
                // A write of zero bytes sets no errno, so it is reported as EIO.
                reportLogFailure(kCannotWriteLog, SystemReason(n < 0 ? errno : EIO).c_str());
            }
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    m_logWriteFailed = false;
}

// Returns 1 only for a complete message. Evictions and refusals are logged as diagnostics, which
// do not count towards the rotation.
int ZRAlertDaemon::handleMessage(ZRSocket& client) {
    if (client.evicted()) {
        diagnostic(kError, kSource, kEvicted);
        writeLogLine(m_diagnosticText.data(), m_diagnosticText.size());
        return 0;
    }
    if (readMessage(client) == 0) {
        if (m_bufferLength > 0) {
            diagnostic(kError, kSource, "received a non Alert Message");
            writeLogLine(m_diagnosticText.data(), m_diagnosticText.size());
        }
        return 0;
    }
    if (m_logFd >= 0) {
        writeLogLine(m_buffer, m_bufferLength);
        // The counter starts at 1, so with -logSize 3 the messages raise it to 2, 3 and 4, and the
        // third one triggers the rotation: each file gets three messages.
        if (++g_messageCounter > m_logSize) {
            g_messageCounter = 1;
            rotateLog();
        }
    }
    // m_buffer has no terminator and may still hold the rest of a longer, earlier message, so the
    // length is checked first and the text is copied by length. The message is logged before the
    // command runs.
    if (m_bufferLength >= 5 && std::memcmp(m_buffer, "CRIT|", 5) == 0) {
        runErrorCommand(std::string(m_buffer, m_bufferLength).c_str());
    }
    return 1;
}
