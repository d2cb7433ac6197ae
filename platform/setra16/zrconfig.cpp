/*
 * Holds the application name and configuration file path, and publishes one ZRConfig at a time
 * through g_nConfig.
 */
#include "setra16/zrconfig.h"

namespace QORV {
namespace CONFIG {

ZRConfig* g_nConfig = nullptr;

ZRConfig::ZRConfig() = default;

ZRConfig::~ZRConfig() {
    // Another instance registered since then stays in place.
    if (g_nConfig == this) g_nConfig = nullptr;
}

void ZRConfig::registerInstance() {
    g_nConfig = this;
}

int ZRConfig::init(int, char**, char**, const char* appName, const char* configFile) {
    m_appName = appName != nullptr ? appName : "";
    m_configFile = configFile != nullptr ? configFile : "";
    return 1;
}

}  // namespace CONFIG
}  // namespace QORV
