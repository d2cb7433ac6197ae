#pragma once
// Legacy output control records (type 3) of 4.0, 3.1 and 3.2 files: one output field described whole,
// with its math expressions and lookup entries. The formatter manager builds the output master and
// its controls from them; this handler reads the record, passes it on, and otherwise only compares.
// No record of this kind is ever written.
#include <xrformats/zrfmgrtypes.h>
#include <zrcommon/zrctyparray.h>

#include <cstdint>

#include "zrfinventory.h"

class ZRFMgrDB;
class ZRSesDBBase;

class ZRFMgrOutputControl : public ZRFMgrControl {
  public:
    // Valid only for the record versions 4.0, 3.1 and 3.2.
    ZRFMgrOutputControl(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                        ZRFResultLog* resultLog, const int& recordVersion);

    int IsValid() const { return m_valid; }
    // 1 created, identical, or named "NONE"/"None"; 0 failed.
    int Import(const char* name, char** cursor) override;
    // 1 printed; 0 the record cannot be read.
    int List(const char* name, char** cursor);
    // The record is neither read nor compared: message 2001 says so. 1.
    int Check(const char* name, char** cursor);

    const ZRFMgrOutputControlInfo& Current() const { return m_info; }
    int MathCount() const { return m_mathCount; }
    int LookupCount() const { return m_lookupCount; }

  private:
    // Main fields, then the lists; 1, or 0 with the status set (-4004, -4233). `resolve`: the data
    // type name must name a type (import); else an unknown name leaves the id 0.
    int ParseRecord(const char* name, char** cursor, bool resolve);
    int ParseMain(const char* name, char** cursor, bool resolve);
    int ParseLists(char** cursor);
    // 0, or -4009 when the prefix, suffix or pad names a component that failed in this run.
    int CheckFailedReferences();
    // The stored lists (only when the record has entries); 1 read.
    int ReadStoredLists();
    // 0 equal.
    int Compare();
    int Fail(int32_t code, bool withDbError, int line);
    void Dump();

    ZRSesDBBase* m_session;
    ZRFMgrDB* m_fmgr;
    int m_valid = 0;
    int m_recordVersion;
    ZRFMgrOutputControlInfo m_info;
    int m_mathCount = 0;
    ZRctypArray<ZRFMgrMathExpressionInfo> m_math;
    int m_lookupCount = 0;
    ZRctypArray<ZRFMgrLookupEntryInfo> m_lookups;
    ZRFMgrOutputControlInfo m_database;
    int m_dbMathCount = 0;
    ZRctypArray<ZRFMgrMathExpressionInfo> m_dbMath;
    int m_dbLookupCount = 0;
    ZRctypArray<ZRFMgrLookupEntryInfo> m_dbLookups;
};
