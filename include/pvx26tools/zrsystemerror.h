#pragma once
#include <pvx26tools/pvx26toolsapi.h>

// Reports a failed system call with its errno value.
class PVX26TOOLS_API ZRSystemError {
  public:
    ZRSystemError() = default;
    void setErrnoValue(int value) { m_errno = value; }
    int getErrnoValue() const { return m_errno; }
    // Logs one error record: source, function, text, the errno value and its description.
    void logMessage(const char* source, const char* function, const char* text) const;

  private:
    int m_errno = 0;
};
