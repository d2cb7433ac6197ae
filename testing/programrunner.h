#pragma once
// Runs built programs from tests. The child is started with posix_spawn and an argument vector, in a
// process group of its own; its standard output and error are read at once, so it never blocks on a
// full pipe. A deadline only turns a hang into a failure; it is never a timing assertion.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qorv::testing {

struct ProgramSpec {
    std::string path;
    // Arguments after the program name (argument 0 is the path unless argv0 is given).
    std::vector<std::string> args;
    std::optional<std::string> argv0;
    // Variables to set (a value) or to unset (nullopt), over the test process's environment.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    // Working directory; empty: the test's own.
    std::string cwd;
    // Bytes for standard input, after which it ends.
    std::string input;
    // RLIMIT_NOFILE for the child alone; 0 leaves it.
    unsigned long descriptorLimit = 0;
    // RLIMIT_FSIZE (bytes) for the child alone; 0 leaves it.
    unsigned long fileSizeLimit = 0;
    std::chrono::milliseconds deadline{std::chrono::seconds(120)};
};

struct ProgramResult {
    std::string out;
    std::string err;
    // The exit status, or -1 when a signal ended the program.
    int exitStatus = -1;
    // The signal that ended it, 0 when it exited.
    int signal = 0;
    bool timedOut = false;
    // Set when the program could not be started.
    std::string startError;
};

// Runs the program to its end (or the deadline, after which its process group is killed).
ProgramResult RunProgram(const ProgramSpec& spec);

// A program running in the background. Standard input is the spec's input, else /dev/null; its output
// is collected by a reader thread and read once it ended. The destructor kills and reaps its process group.
class BackgroundProgram {
  public:
    explicit BackgroundProgram(const ProgramSpec& spec);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    pid_t pid() const { return m_pid; }
    bool started() const { return m_pid > 0; }
    bool signal(int number) const;
    // Waits for the end, at most the deadline; the result's timedOut tells whether it ended.
    ProgramResult wait(std::chrono::milliseconds deadline = std::chrono::seconds(120));
    // Standard output and error so far (safe while it runs).
    std::string outputSoFar() const;
    std::string errorSoFar() const;

  private:
    struct Reader;
    pid_t m_pid = -1;
    bool m_reaped = false;
    Reader* m_reader = nullptr;
    ProgramResult m_result;
};

// A built program at a pseudo-terminal: the terminal is its standard input, output and error and its
// controlling terminal, in a session of its own. The test reads what the terminal shows, types bytes
// and waits for the end. Deadlines only turn a hang into a failure.
class TerminalProgram {
  public:
    // Starts the program of `spec` (its input and limits are not used).
    explicit TerminalProgram(const ProgramSpec& spec);
    // Kills and reaps its process group when it still runs.
    ~TerminalProgram();
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    bool started() const { return m_pid > 0; }
    const std::string& startError() const { return m_result.startError; }
    pid_t pid() const { return m_pid; }

    // Reads until `text` has appeared in what the terminal showed since the start; false when the
    // deadline passed or the terminal closed first.
    bool waitFor(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(60));
    // Types the bytes (the terminal echoes them and, in canonical mode, hands them over per line).
    bool type(const std::string& bytes);
    // Types the terminal's end-of-file character (VEOF).
    bool typeEndOfFile();
    // Everything the terminal showed so far: the program's output and error and the echo of what was
    // typed, with the terminal's line ends ("\r\n").
    const std::string& shown() const { return m_shown; }

    // Reads to the end and reaps the program. out: everything shown; err stays empty (the terminal
    // carries both). At the deadline the group is killed and timedOut set.
    ProgramResult wait(std::chrono::milliseconds deadline = std::chrono::seconds(120));

  private:
    // Reads what is there, waiting at most `timeout`; false once the terminal closed.
    bool readSome(std::chrono::milliseconds timeout);

    int m_master = -1;
    pid_t m_pid = -1;
    bool m_reaped = false;
    std::string m_shown;
    ProgramResult m_result;
};

}  // namespace qorv::testing
