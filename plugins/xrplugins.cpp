// The library's registration object.
#include "utik21/processinit.h"

namespace {

// Hands a name, a build-stamped description and a component table closed by a null entry to a
// namespace-scope object, constructed when the library is loaded.
const QORV::UTIK::LibraryComponent g_pluginComponents[] = {
    {"utik21", 0x210},     {"xdo16", 0x160},     {"setra16", 0x160}, {"kti26", 0x260},
    {"pvx26tools", 0x260}, {"pvx26base", 0x260}, {nullptr, 0},
};

QORV::UTIK::LibraryInitObject RegisterPluginLibrary("VELDRA Plugin Manager", nullptr, nullptr, 0x560, 0x560,
                                                    "xrplugins 5.6 built " __DATE__ " " __TIME__, g_pluginComponents);

}  // namespace
