#pragma once
// The plug-in interface: what a plug-in library implements and the engine calls.
#include <lunt16ctx/lunt16ctxapi.h>
#include <lunt16ctx/plugincontext.h>
#include <lunt16ctx/pluginparameter.h>

#include <string>

namespace QORV {
namespace COMMON {

// Parameter names of the descriptor and of the context.
inline constexpr const char* PLUGIN_KEY_DATABASE_SESSION = "zrDataBaseSession";  // descriptor, second set
inline constexpr const char* PLUGIN_KEY_OUT_ARG = "zrOutArg";                    // context, first set
inline constexpr const char* PLUGIN_KEY_PARSED_FIELDS = "zrParsedFields";        // context, second set
inline constexpr const char* PLUGIN_KEY_IN_BUFFER = "zrInBuffer";                // context, first set
inline constexpr const char* PLUGIN_KEY_OUT_BUFFER = "zrOutBuffer";              // context, first set

// The set-up of a plug-in object: the first set holds the control's stored parameters, the
// second the database session.
class LUNT16CTX_API PluginDescriptor {
  public:
    PluginDescriptor();
    PluginDescriptor(const PluginDescriptor&) = delete;
    PluginDescriptor& operator=(const PluginDescriptor&) = delete;
    ~PluginDescriptor();

    PluginParameterSet& first() { return m_first; }
    PluginParameterSet& second() { return m_second; }

  private:
    PluginParameterSet m_first;
    PluginParameterSet m_second;
};

// A plug-in object, made by its library's factory.
class LUNT16CTX_API Plugin {
  public:
    Plugin();
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    virtual const char* name() const = 0;
    virtual PluginDescriptor& descriptor() { return m_descriptor; }
    // Non-zero on success.
    virtual int initialize(PluginDescriptor& descriptor) = 0;
    // 1 on success; the new value goes into "zrOutBuffer" of the context's first set.
    virtual int execute(PluginContext& context) = 0;

  private:
    PluginDescriptor m_descriptor;
};

// The factory a plug-in library exports (extern "C") under the name stored for its type:
// non-zero on success with the new object in *out.
typedef int (*PluginFactoryFunction)(const std::string& typeName, Plugin** out);

}  // namespace COMMON
}  // namespace QORV
