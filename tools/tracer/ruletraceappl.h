#pragma once
// The rule trace tool's application object: options or prompts, the session, and one run per trace.
#include <cstddef>
#include <fstream>
#include <memory>
#include <string>

#include <pvx26tools/zrappl.h>

#include "ruletrace.h"
#include "toolconnect.h"

class ZRSesDBBase;

namespace qorv::tools {

// Reads the message file whole, through a limit.
class TraceMessageFile {
  public:
    static constexpr int kOpen = -2750;
    static constexpr int kCannotOpen = -2751;
    static constexpr int kNoMessage = -2752;
    static constexpr int kNoEndDelimiter = -2753;
    static constexpr int kCannotRead = -2754;
    // A larger file, or a device that never ends, is refused without reading further.
    static constexpr size_t kLimit = 64u * 1024u * 1024u;

    explicit TraceMessageFile(const std::string& path);
    int status() const { return m_status; }
    // The system's error number when the file could not be opened, else 0.
    int openError() const { return m_openError; }
    // Reads up to the delimiter (a negative one: to the end of the file) into a new buffer of one
    // byte more than the data, terminated. 1 with the buffer, else 0 with the status set.
    int read(int delimiter, char*& data, int& length);

  private:
    std::ifstream m_in;
    int m_status;
    int m_openError = 0;
};

class ZRRuleTraceAppl : public ZRAppl {
  public:
    // The widths of the text fields, in characters.
    static constexpr size_t kFileLimit = 255;
    static constexpr size_t kNameLimit = 120;
    static constexpr size_t kEntryLimit = 32;
    static constexpr size_t kCodeLimit = 39;
    // The longest prompted answer read.
    static constexpr size_t kAnswerLimit = 4096;

    // `connector` opens the session; `versionStamp` is the first line of --version.
    ZRRuleTraceAppl(Connector& connector, std::string versionStamp);
    ~ZRRuleTraceAppl() override;
    int init() override;
    int run() override;
    void usage() override;
    void description() override;

    // Prompts for a full set of answers; 0 when the prompting ended.
    int prompt();
    int interactive() const { return m_interactive; }
    // 0 while every step asked for was done: no refused option or answer, every trace made and
    // written. Else 1, or the transport's code (78 configuration, 69 connection) when the session
    // could not be had.
    int exitStatus() const { return m_exitStatus; }
    static constexpr int kFailed = 1;

  private:
    int readOptions();
    // Reads an option's value into `field`; 0 (after the refusal and the usage) when it is too long.
    int takeValue(const char* option, std::string& field, size_t limit);
    void refuse(const std::string& text);
    void summary();
    void failRun();
    // failRun, and when the run's output file is open, the failure as the file's last line, so
    // that what the run wrote there cannot be taken for a whole trace. `lineOpen`: the text written
    // to the file does not end with a line end.
    void failRun(std::ofstream& output, bool lineOpen);
    // 1 when the message file can be opened; otherwise its message is said and 0.
    int messageFileReadable();
    // 1 when the output file, if any, is none of the files the session's run works from (database,
    // sessions.conf, key file); else message 74 naming the file, the run failed, 0.
    int outputAllowed();
    // A transaction step on the session; a lost connection is not fatal to the tool.
    void Transact(int (ZRSesDBBase::*step)());
    void Transact(int (*step)(ZRSesDBBase&));

    Connector& m_connector;
    std::string m_versionStamp;
    ZRSesDBBase* m_session = nullptr;
    Connection m_connection;
    std::string m_messageFile;
    std::string m_application;
    std::string m_messageType;
    std::string m_ruleName;
    std::string m_entry;
    // The entry of the session in use: the first answers' in an interactive run.
    std::string m_sessionEntry;
    std::string m_outputFile;
    char m_encoding[kTraceNameSize] = {};
    char m_locale[kTraceNameSize] = {};
    int m_verbose = 0;
    int m_interactive = 0;
    char* m_messageData = nullptr;
    int m_messageLength = 0;
    std::string m_errorText;
    bool m_connected = false;
    int m_exitStatus = 0;
};

}  // namespace qorv::tools
