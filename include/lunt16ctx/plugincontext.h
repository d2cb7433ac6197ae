#pragma once
#include <lunt16ctx/lunt16ctxapi.h>
#include <lunt16ctx/pluginparameter.h>

#include <string>

namespace QORV {
namespace UTIK {
class I18NEncodingContext;
class I18NLocaleContext;
}  // namespace UTIK

namespace COMMON {

// What one plug-in execution sees: two names, an encoding and a locale (either may be null),
// and two parameter sets.
class LUNT16CTX_API PluginContext {
  public:
    PluginContext(const std::string& name1, const std::string& name2,
                  const QORV::UTIK::I18NEncodingContext* encoding,
                  const QORV::UTIK::I18NLocaleContext* locale);
    PluginContext(const PluginContext&) = delete;
    PluginContext& operator=(const PluginContext&) = delete;
    ~PluginContext();

    const std::string& getFirstName() const { return m_name1; }
    const std::string& getSecondName() const { return m_name2; }
    const QORV::UTIK::I18NEncodingContext* getEncoding() const { return m_encoding; }
    const QORV::UTIK::I18NLocaleContext* getLocale() const { return m_locale; }

    PluginParameterSet& first() { return m_first; }
    PluginParameterSet& second() { return m_second; }

  private:
    std::string m_name1;
    std::string m_name2;
    const QORV::UTIK::I18NEncodingContext* m_encoding;
    const QORV::UTIK::I18NLocaleContext* m_locale;
    PluginParameterSet m_first;
    PluginParameterSet m_second;
};

}  // namespace COMMON
}  // namespace QORV
