#include "toolcommon.h"

#include <cstdio>
#include <cstring>

#include "toolbanner.h"

namespace qorv::tools {

const char* BuildBanner() { return QORV_TOOL_BANNER; }

bool HandleStandardOptions(int argc, char** argv, const char* program, const char* helpText, int& exitStatus) {
    if (argc != 2 || argv == nullptr || argv[1] == nullptr) return false;
    const bool help = std::strcmp(argv[1], "--help") == 0;
    if (!help && std::strcmp(argv[1], "--version") != 0) return false;
    if (help) {
        std::fputs(helpText, stdout);
    } else {
        std::printf("%s (VELDRA) %s\n%s\n", program, QORV_TOOL_VERSION, QORV_TOOL_BANNER);
    }
    exitStatus = std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    return true;
}

ProgramStart::ProgramStart(int argc, char** argv, const char* program, const char* helpText) {
    if (HandleStandardOptions(argc, argv, program, helpText, m_exitStatus)) return;
    m_entered.emplace(argc, argv);
    if (!QORV::UTIK::StandardQORVInit(BuildBanner(), "QORVMessageLog.nml")) {
        m_exitStatus = QORV::UTIK::g_exitCode;
        return;
    }
    m_started = true;
}

}  // namespace qorv::tools
