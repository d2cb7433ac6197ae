// The library's registration object.
#include "utik21/processinit.h"

namespace {

#ifdef NDEBUG
// Registers the library, with its version, build text and component table, through one object
// constructed during static initialization. NDEBUG decides the mode word in that text.
#define XRRULES_BUILD_MODE "release"
#else
#define XRRULES_BUILD_MODE "debug"
#endif

// The null name ends the table, so new components go before it.
const QORV::UTIK::LibraryComponent g_rulesComponents[] = {
    {"utik21", 0x210},     {"xdo16", 0x160},     {"setra16", 0x160},  {"kti26", 0x260},
    {"pvx26tools", 0x260}, {"pvx26base", 0x260}, {"exitstub", 0x560}, {"lunt16ctx", 0x160},
    {"plugin", 0x160},     {"xrperms", 0x560},   {"xrengine", 0x560}, {"xrformats", 0x560},
    {nullptr, 0},
};

QORV::UTIK::LibraryInitObject RegisterRulesLibrary("VELDRA Rules Manager", nullptr, nullptr, 0x560, 0x560,
                                                   "xrrules 5.6 built " __DATE__ " " __TIME__
                                                   ", multi-threaded, " XRRULES_BUILD_MODE ", shared library",
                                                   g_rulesComponents);

}  // namespace
