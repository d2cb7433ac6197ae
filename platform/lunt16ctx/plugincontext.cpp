/*
 * Defines the constructors and destructors of the plug-in classes. Only PluginContext takes
 * arguments, two names plus an encoding and a locale, and it just stores them; the others are
 * defaulted.
 */
#include "lunt16ctx/plugincontext.h"

#include "lunt16ctx/plugin.h"

namespace QORV {
namespace COMMON {

PluginContext::PluginContext(const std::string& name1, const std::string& name2,
                             const QORV::UTIK::I18NEncodingContext* encoding,
                             const QORV::UTIK::I18NLocaleContext* locale)
    : m_name1(name1), m_name2(name2), m_encoding(encoding), m_locale(locale) {}

PluginContext::~PluginContext() = default;

PluginDescriptor::PluginDescriptor() = default;

PluginDescriptor::~PluginDescriptor() = default;

Plugin::Plugin() = default;

Plugin::~Plugin() = default;

}  // namespace COMMON
}  // namespace QORV
