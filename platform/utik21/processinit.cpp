// Process start: main-entry marker, standard initialisation, library registration.
#include "utik21/processinit.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "utik21/i18n.h"
#include "utik21internal.h"

namespace QORV {
namespace UTIK {

// True only during the life of an EnteredMain object. While it is false, logging ignores the
// enabled flags of a log.
std::atomic<bool> g_enteredMain{false};
std::atomic<int32_t> g_exitCode{0};

namespace {
int g_argc = 0;
char** g_argv = nullptr;
}  // namespace

// Keeps the pointer and not a copy, so the array must outlast each use of GetArgv().
EnteredMain::EnteredMain(int argc, char** argv) {
    g_argc = argc;
    g_argv = argv;
    g_enteredMain = true;
}

EnteredMain::~EnteredMain() {
    g_enteredMain = false;
}

int EnteredMain::GetArgc() {
    return g_argc;
}
char** EnteredMain::GetArgv() {
    return g_argv;
}

// Each failure prints its reason to stderr, stores an exit code in g_exitCode and returns false. A
// null or empty file name skips the log file step, and records stay on stderr.
bool StandardQORVInit(const char* /*banner*/, const char* messageLogFileName) {
    if (messageLogFileName && *messageLogFileName) {
        std::string name(messageLogFileName);
        // Refuses ".." anywhere in the name, so "a..b" fails as well as "logs/a".
        if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
            std::fprintf(stderr, "message log file name must be a bare file name: %s\n", messageLogFileName);
            g_exitCode = 73;
            return false;
        }
        const char* dir = std::getenv("QORV_LOG_DIR");
        // With the directory "/tmp/logs" and the name "a.log" the path is "/tmp/logs/a.log"; an
        // unset or empty variable leaves "a.log".
        std::string path = dir && *dir ? std::string(dir) + "/" + name : name;
        std::string reason;
        if (!OpenProcessLogFile(path, &reason)) {
            std::fprintf(stderr,
                         "cannot open the message log file %s: %s (its directory is QORV_LOG_DIR when set, else "
                         "the current directory)\n",
                         path.c_str(), reason.c_str());
            g_exitCode = 73;
            return false;
        }
    }
    // The default contexts; the encoding honours SYSTEM_ENCODING_OVERRIDE.
    const char* over = std::getenv("SYSTEM_ENCODING_OVERRIDE");
    if (over && *over && !I18NEncoding::IsValid(over)) {
        std::fprintf(stderr, "unknown encoding in SYSTEM_ENCODING_OVERRIDE: %s\n", over);
        g_exitCode = 78;
        return false;
    }
    if (!I18NLocale::GetDefaultContext()) {
        std::fprintf(stderr, "the default locale en_US is not available\n");
        g_exitCode = 78;
        return false;
    }
    return true;
}

LibraryInitObject::LibraryInitObject(const char* displayName, LibraryInitFunction init,
                                     LibraryTermFunction term, int32_t version, int32_t compatibleVersion,
                                     const char* /*banner*/, const LibraryComponent* /*components*/)
    : m_displayName(displayName ? displayName : ""),
      m_term(term),
      m_version(version),
      m_compatibleVersion(compatibleVersion) {
    // Runs after the other members are set and keeps the result for later queries; a null init is
    // skipped.
    if (init) m_initResult = init();
}

// The term function runs whatever init returned, so it must cope with a library whose
// initialisation failed.
LibraryInitObject::~LibraryInitObject() {
    if (m_term) m_term();
}

}  // namespace UTIK
}  // namespace QORV
