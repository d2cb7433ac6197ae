#pragma once
// Process start: the main-entry marker, the standard initialisation and library registration.
#include <atomic>
#include <cstdint>
#include <string>

#include "utik21/utik21export.h"

namespace QORV {
namespace UTIK {

// True from the construction of an EnteredMain guard to its destruction.
extern UTIK21_API std::atomic<bool> g_enteredMain;
// Exit code for a program whose StandardQORVInit failed.
extern UTIK21_API std::atomic<int32_t> g_exitCode;

// Guard object built first in main and destroyed last.
class UTIK21_API EnteredMain {
  public:
    EnteredMain(int argc, char** argv);
    ~EnteredMain();
    EnteredMain(const EnteredMain&) = delete;
    EnteredMain& operator=(const EnteredMain&) = delete;

    static int GetArgc();
    static char** GetArgv();
};

// Opens the process message log file (appended, in $QORV_LOG_DIR, else the current directory; a bare
// file name), sets the default encoding (ISO-8859-1, or $SYSTEM_ENCODING_OVERRIDE) and the default
// locale (en_US). False, with g_exitCode set, when one of them fails: 73 (EX_CANTCREAT) when the
// message log file cannot be opened or its name is not a bare file name, 78 (EX_CONFIG) for an
// unknown encoding or a missing default locale. These collide with no tool's own codes. A null or
// empty file name leaves records on standard error.
UTIK21_API bool StandardQORVInit(const char* banner, const char* messageLogFileName);

// Required component of a library registration; a list ends with {nullptr, 0}.
struct LibraryComponent {
    const char* name;
    int32_t version;
};

using LibraryInitFunction = int (*)();
using LibraryTermFunction = int (*)();

// Static registration object of a library. The init function runs once, in the constructor; the term
// function in the destructor.
class UTIK21_API LibraryInitObject {
  public:
    LibraryInitObject(const char* displayName, LibraryInitFunction init, LibraryTermFunction term,
                      int32_t version, int32_t compatibleVersion, const char* banner,
                      const LibraryComponent* components = nullptr);
    ~LibraryInitObject();
    LibraryInitObject(const LibraryInitObject&) = delete;
    LibraryInitObject& operator=(const LibraryInitObject&) = delete;

    const std::string& GetDisplayName() const { return m_displayName; }
    int32_t GetVersion() const { return m_version; }
    // The init function's result (1 when there is none).
    int GetInitResult() const { return m_initResult; }

  private:
    std::string m_displayName;
    LibraryTermFunction m_term;
    int32_t m_version;
    int32_t m_compatibleVersion;
    int m_initResult = 1;
};

}  // namespace UTIK
}  // namespace QORV
