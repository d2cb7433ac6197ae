#pragma once
// What every program shares: the build banner, the version text, the standard options and the start.
#include <optional>

#include <utik21/processinit.h>

namespace qorv::tools {

// "VELDRA <version> ..." with the compiler and, when known, the source revision; no build date.
const char* BuildBanner();

// Handles `--help` and `--version` when they are the sole argument: the text goes to standard output
// and the result is true with the exit status set. Runs before any start-up work, so it needs no
// catalogue, database or writable directory. `program` is the program's name ("Alertd").
bool HandleStandardOptions(int argc, char** argv, const char* program, const char* helpText, int& exitStatus);

// The start of every program: a sole `--help` or `--version` is answered, else the process enters main
// and the standard initialisation runs with the build banner and the process message log. main keeps
// the object for its whole run and returns exitStatus() at once when the program did not start.
class ProgramStart {
  public:
    ProgramStart(int argc, char** argv, const char* program, const char* helpText);
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    bool started() const { return m_started; }
    int exitStatus() const { return m_exitStatus; }

  private:
    std::optional<QORV::UTIK::EnteredMain> m_entered;
    bool m_started = false;
    int m_exitStatus = 0;
};

}  // namespace qorv::tools
