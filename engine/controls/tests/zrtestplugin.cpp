// A plug-in library for the plug-in control tests. Its objects append their "suffix" parameter to the
// value; a "mode" parameter of "fail" makes execution fail and "silent" leaves the new value unset.
// It counts its live objects.
#include <atomic>
#include <string>

#include "lunt16ctx/plugin.h"

namespace {

using namespace QORV::COMMON;

std::atomic<int> g_liveObjects{0};

std::string BytesOf(const PluginParameterSet& set, const char* name) {
    const PluginParameter* parameter = set.find(name);
    const char* bytes = nullptr;
    size_t length = 0;
    if (parameter == nullptr || parameter->getBytes(&bytes, &length) != 1 || bytes == nullptr) return {};
    return std::string(bytes, length);
}

class SuffixPlugin : public Plugin {
  public:
    explicit SuffixPlugin(std::string typeName) : typeName(std::move(typeName)) { ++g_liveObjects; }
    ~SuffixPlugin() override { --g_liveObjects; }
    const char* name() const override { return typeName.c_str(); }
    int initialize(PluginDescriptor& descriptor) override {
        suffix = BytesOf(descriptor.first(), "suffix");
        mode = BytesOf(descriptor.first(), "mode");
        return descriptor.second().find(PLUGIN_KEY_DATABASE_SESSION) != nullptr ? 1 : 0;
    }
    int execute(PluginContext& context) override {
        if (mode == "fail") return 0;
        if (mode == "silent") return 1;
        const std::string value = BytesOf(context.first(), PLUGIN_KEY_IN_BUFFER) + suffix;
        PluginParameter* out = context.first().find(PLUGIN_KEY_OUT_BUFFER);
        return out != nullptr && out->setBytes(value.data(), value.size(), 0) == 1 ? 1 : 0;
    }

  private:
    std::string typeName;
    std::string suffix;
    std::string mode;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int CreateTestPlugin(const std::string& typeName, Plugin** out) {
    *out = new SuffixPlugin(typeName);
    return 1;
}

extern "C" __attribute__((visibility("default"))) int TestPluginLiveObjects() {
    return g_liveObjects.load();
}
