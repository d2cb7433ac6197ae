#pragma once
#include <string>

#include "setra16/setra16export.h"

namespace QORV {
namespace CONFIG {

// The process configuration object. A program default-constructs one, registers it and calls init;
// the configuration file given to init is where a "DefaultContext" looks for its sessions.
class SETRA16_API ZRConfig {
  public:
    ZRConfig();
    // Unregisters the object when it is the registered one.
    virtual ~ZRConfig();
    ZRConfig(const ZRConfig&) = delete;
    ZRConfig& operator=(const ZRConfig&) = delete;

    // Makes this object the process's configuration (g_nConfig).
    void registerInstance();
    // Keeps the application name and the configuration file name (either may be null or empty).
    // Returns 1.
    int init(int argc, char** argv, char** envp, const char* appName, const char* configFile);

    const std::string& appName() const { return m_appName; }
    const std::string& configFile() const { return m_configFile; }

  private:
    std::string m_appName;
    std::string m_configFile;
};

// The registered configuration, or null.
SETRA16_API extern ZRConfig* g_nConfig;

}  // namespace CONFIG
}  // namespace QORV
