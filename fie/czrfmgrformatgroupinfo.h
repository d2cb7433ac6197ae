#pragma once
// One member format of a format group, as the group's member list holds it.
#include <cstring>

class CZRFMgrFormatGroupInfo {
  public:
    // At most 120 characters of the name are kept.
    explicit CZRFMgrFormatGroupInfo(const char* formatName = "") {
        std::strncpy(m_formatName, formatName != nullptr ? formatName : "", sizeof m_formatName - 1);
        m_formatName[sizeof m_formatName - 1] = '\0';
    }
    const char* GetFormatName() const { return m_formatName; }
    void SetFormatName(const char* formatName) {
        std::memset(m_formatName, 0, sizeof m_formatName);
        std::strncpy(m_formatName, formatName != nullptr ? formatName : "", sizeof m_formatName - 1);
    }
    // Members sort by format name in byte order.
    int Compare(const CZRFMgrFormatGroupInfo& other) const { return std::strcmp(m_formatName, other.m_formatName); }

  private:
    char m_formatName[121];
};
