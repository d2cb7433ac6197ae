#pragma once
// The user-exit control's record: F!4.0!10!name,exitRoutine!, read back by record version, compared
// with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"

class ZRFResultLog;

struct ZRFExitRecord {
    static constexpr int kType = REC_USER_EXIT_CONTROL;
    static constexpr const char* kVersion = "4.0";
    // The fields after the header "F!<version>!<type>!"; 1, or 0 when the stream refused one.
    static int Write(const ZRFMgrUserExitCntlInfo& info, std::ostream& out);
    // Only a 4.0 record holds the routine as written; every other version as decimal triplets. 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrUserExitCntlInfo& info);
    static int Compare(ZRFResultLog& log, const ZRFMgrUserExitCntlInfo& db,
                       const ZRFMgrUserExitCntlInfo& file);
    // The listing's fields, after the heading and the name.
    static void List(const ZRFMgrUserExitCntlInfo& info, std::ostream& out);
};

// The handler of these records, on the record handler frame.
class ZRFMgrExit : public ZRFControlHandler {
  public:
    ZRFMgrExit(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
               const int& recordVersion);

    const ZRFMgrUserExitCntlInfo& Current() const { return m_info; }

  protected:
    const char* Source() const override { return "zrfmgrexit"; }
    short ReadByName(const char* name) override;
    short ReadFirst() override;
    short ReadNext() override;
    const char* CurrentName() const override { return m_info.cntlName; }
    int32_t ReadFailedCode() const override { return -4260; }
    int32_t FirstFailedCode() const override { return -4243; }
    int32_t NextFailedCode() const override { return -4259; }
    const char* WrittenVersion() const override { return ZRFExitRecord::kVersion; }
    int WriteFields(std::ostream& record) override { return ZRFExitRecord::Write(m_info, record); }
    int ParseFields(const char* name, char** cursor) override;
    short Create() override;
    short ReadDatabaseCopy() override;
    int CompareWithDatabase() override { return ZRFExitRecord::Compare(*m_log, m_database, m_info); }
    short Update() override;
    void Rename(const char* newName) override;
    uint32_t RenameNotice() const override { return 901; }
    uint32_t KeepNotice() const override { return 902; }
    uint32_t OverwriteNotice() const override { return 903; }
    const char* Heading() const override { return "User Exit Output Operation"; }
    void PrintFields(std::ostream& out) override { ZRFExitRecord::List(m_info, out); }

  private:
    ZRFMgrUserExitCntlInfo m_info;
    ZRFMgrUserExitCntlInfo m_database;
};
