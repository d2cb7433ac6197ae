#pragma once
#include <pvx26tools/zrappl.h>
#include <pvx26tools/zrservertcp.h>
#include <pvx26tools/zrstring.h>
#include <utik21/usermessage.h>

#include <string>
#include <vector>

// Receives length-prefixed status messages over TCP, writes each to a rotating log file and runs the
// operator's command for every critical one.
class ZRAlertDaemon : public ZRAppl {
  public:
    // Bytes of one message, length word included.
    static constexpr int kMessageLimit = 2048;
    // How long one run of the error command may take before its process group is stopped.
    static constexpr int kCommandSeconds = 30;

    ZRAlertDaemon();
    int init() override;
    ~ZRAlertDaemon() override;
    int run() override;
    void usage() override;
    void description() override;
    virtual int runErrorCommand(const char* text);
    virtual int openLog();
    // 1: a complete message is in the buffer. 0 with an empty buffer: not complete yet. 0 with a
    // non-empty buffer: the message was refused and the connection is to be closed.
    virtual int readMessage(ZRSocket& client);
    virtual int diagnostic(const char* skeleton, const char* source, const char* format,
                           const std::vector<QORV::UTIK::UserMessageParameter>& parameters = {});
    virtual int rotateLog();
    // The server's callback for a client with input.
    int handleMessage(ZRSocket& client);

    // The server after a successful init, null before.
    ZRServerTCP* server() const { return m_server; }

  private:
    // Reads -logFile and -logSize into the log paths and size; 0 (after the usage) when unusable.
    int readLogOptions();
    int openLogFile();
    void writeLogLine(const char* text, size_t length);
    // The log path and the format's further parameter (a reason), on standard error and to the command.
    void reportLogFailure(const char* format, const char* reason = nullptr);
    int refuse(ZRSocket& client);

    ZRString m_errorCommand;
    std::vector<std::string> m_commandWords;
    ZRString m_logPath;
    ZRString m_previousLogPath;
    int m_logFd = -1;
    // A write to the current log file failed and was reported.
    bool m_logWriteFailed = false;
    int m_ipcDebug = 0;
    char* m_buffer = nullptr;
    size_t m_bufferLength = 0;
    int m_logSize = 10000;
    ZRCBServerTCP<ZRAlertDaemon>* m_server = nullptr;
    std::string m_diagnosticText;
    std::string m_line;
};
