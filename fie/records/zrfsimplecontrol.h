#pragma once
// The handler of an operation control whose record is one info structure that the formatter manager
// reads, creates and updates whole (default, pre/post-fix, length, substring, trim). The kinds differ
// only in the structure and the manager's three calls; the rest of each handler is its own.
#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

#include <cstring>

#include "records/zrfinlineliteral.h"

template <class Info, short (ZRFMgrDB::*Get)(ZRGetOp, Info*), short (ZRFMgrDB::*CreateCall)(Info*),
          short (ZRFMgrDB::*UpdateCall)(const char*, const Info*) const>
class ZRFSimpleControlHandler : public ZRFControlHandler {
  public:
    ZRFSimpleControlHandler(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                            ZRFResultLog* resultLog, const int& recordVersion, int recordType)
        : ZRFControlHandler(session, fmgr, inventory, resultLog, recordVersion, recordType) {
        ZRFClearRecord(m_info);
        ZRFClearRecord(m_database);
    }

    const Info& Current() const { return m_info; }

  protected:
    short ReadByName(const char* name) override {
        ZRFClearRecord(m_info);
        ZRFCopyName(m_info.cntlName, sizeof m_info.cntlName, name);
        return (m_fmgr->*Get)(ZRGetByName, &m_info) ? 1 : 0;
    }
    short ReadFirst() override {
        ZRFClearRecord(m_info);
        return (m_fmgr->*Get)(ZRGetFirst, &m_info) ? 1 : 0;
    }
    short ReadNext() override {
        ZRFClearRecord(m_info);
        return (m_fmgr->*Get)(ZRGetNext, &m_info) ? 1 : 0;
    }
    const char* CurrentName() const override { return m_info.cntlName; }
    short Create() override { return (m_fmgr->*CreateCall)(&m_info) ? 1 : 0; }
    short ReadDatabaseCopy() override {
        ZRFClearRecord(m_database);
        ZRFCopyName(m_database.cntlName, sizeof m_database.cntlName, m_info.cntlName);
        return (m_fmgr->*Get)(ZRGetByName, &m_database) ? 1 : 0;
    }
    short Update() override { return (m_fmgr->*UpdateCall)(m_info.cntlName, &m_info) ? 1 : 0; }
    void Rename(const char* newName) override { ZRFCopyName(m_info.cntlName, sizeof m_info.cntlName, newName); }

    Info m_info;
    Info m_database;
};
