#pragma once
// The connector of the tools that work through the formatter manager's C interface. Header only: the
// tools that include it link the formatter manager themselves.
#include <xrformats/zrfmgrcapi.h>

#include "toolconnect.h"

namespace qorv::tools {

class FormatterManagerConnector : public Connector {
  public:
    // A handle on the session, closed with ZRFMgrClose; null when none can be had.
    virtual ZRFMgrDB* openFormatterManager(ZRSesDBBase* session) { return ZRFMgrOpen(session); }
};

// Closes a formatter manager handle when it goes, before the connection that holds its session.
class FormatterManagerHandle {
  public:
    explicit FormatterManagerHandle(ZRFMgrDB* handle) : m_handle(handle) {}
    ~FormatterManagerHandle() { ZRFMgrClose(m_handle); }
    FormatterManagerHandle(const FormatterManagerHandle&) = delete;
    FormatterManagerHandle& operator=(const FormatterManagerHandle&) = delete;
    ZRFMgrDB* get() const { return m_handle; }

  private:
    ZRFMgrDB* m_handle;
};

}  // namespace qorv::tools
