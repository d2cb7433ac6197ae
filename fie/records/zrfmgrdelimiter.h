#pragma once
// Delimiter records (type 4) of 3.1 and 3.2 files. A delimiter is a literal in the database and is
// exported as one, so this handler only reads: it creates the delimiter, or compares it with the stored
// one. A difference is never resolved by the conflict policy: newer records may already use the
// stored value.
#include <xrformats/zrfmgrtypes.h>

#include <cstdint>

#include "zrfinventory.h"

class ZRFMgrDB;
class ZRSesDBBase;

class ZRFMgrDelimiter : public ZRFMgrControl {
  public:
    // Valid only for the record versions 3.1 and 3.2.
    ZRFMgrDelimiter(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                    const int& recordVersion);

    int IsValid() const { return m_valid; }
    // 1 created or identical; 0 failed (-4004, -4216, -4006).
    int Import(const char* name, char** cursor) override;
    int List(const char* name, char** cursor);
    int Check(const char* name, char** cursor);

    const ZRFMgrDelimiterInfo& Current() const { return m_info; }

  private:
    int ParseRecord(const char* name, char** cursor);
    // The stored copy against the parsed record, stopping at the first difference; 0 equal.
    int Compare();

    ZRSesDBBase* m_session;
    ZRFMgrDB* m_fmgr;
    int m_valid = 0;
    ZRFMgrDelimiterInfo m_info;
    ZRFMgrDelimiterInfo m_database;
};
