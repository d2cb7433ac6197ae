#pragma once
#include <exception>
#include <string>

#include "pvx26base/pvx26baseexport.h"

// The transport layer's exception: a configuration error (exit code 78, EX_CONFIG) or a connection
// failure (exit code 69, EX_UNAVAILABLE), apart from the small codes the tools use for their own
// failures. It lives in the session library because sessions throw it themselves when the connection
// breaks during begin/commit/rollback; the transport library (kti26) re-exports it.
class PVX26BASE_API ZRKTExceptionBase : public std::exception {
  public:
    enum { kConfigurationError = 78, kConnectionError = 69 };

    ZRKTExceptionBase(int exitCode, std::string text);
    ~ZRKTExceptionBase() override;

    int exitCode() const { return m_exitCode; }
    const char* text() const { return m_text.c_str(); }
    const char* what() const noexcept override { return m_text.c_str(); }

  private:
    int m_exitCode;
    std::string m_text;
};
