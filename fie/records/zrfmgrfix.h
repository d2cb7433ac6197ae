#pragma once
// The pre/post-fix control's record: F!4.0!11!name,litrlName,value,valueLen,place,nullActionInd!,
// read back by record version (no blank rule), compared with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

#include "records/zrfinlineliteral.h"
#include "records/zrfsimplecontrol.h"
#include "zrfcomponenttype.h"

class ZRFResultLog;

struct ZRFFixRecord {
    static constexpr int kType = REC_PRE_POST_FIX_CONTROL;
    static constexpr const char* kVersion = "4.0";
    // The fields after the header "F!<version>!<type>!"; 1, or 0 when the stream refused one.
    static int Write(const ZRFMgrPrePostFixCntlInfo& info, std::ostream& out);
    // Only a 4.0 record holds the literal name as written; every other version as decimal triplets.
    // Place and indicator are taken as they are. 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrPrePostFixCntlInfo& info);
    static int Compare(ZRFResultLog& log, const ZRFMgrPrePostFixCntlInfo& db,
                       const ZRFMgrPrePostFixCntlInfo& file);
    // The listing's fields, after the heading and the name.
    static void List(const ZRFMgrPrePostFixCntlInfo& info, std::ostream& out);
    // A prefix for place 1; every other place heads as a suffix.
    static const char* Heading(const ZRFMgrPrePostFixCntlInfo& info) {
        return info.place == 1 ? "Prefix Output Operation" : "Suffix Output Operation";
    }
    static ZRFInlineLiteral Literal(ZRFMgrPrePostFixCntlInfo& info) {
        return {info.litrlName, info.value, &info.valueLen, &info.litrlDataType};
    }
};

// The handler of these records, on the record handler frame.
class ZRFMgrFix
    : public ZRFSimpleControlHandler<ZRFMgrPrePostFixCntlInfo, &ZRFMgrDB::GetPrePostFixCntl,
                                     &ZRFMgrDB::CreatePrePostFixCntl, &ZRFMgrDB::UpdatePrePostFixCntl> {
    using Base = ZRFSimpleControlHandler<ZRFMgrPrePostFixCntlInfo, &ZRFMgrDB::GetPrePostFixCntl,
                                         &ZRFMgrDB::CreatePrePostFixCntl, &ZRFMgrDB::UpdatePrePostFixCntl>;

  public:
    ZRFMgrFix(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
              const int& recordVersion);

  protected:
    const char* Source() const override { return "zrfmgrfix"; }
    int32_t ReadFailedCode() const override { return -4262; }
    int32_t FirstFailedCode() const override { return -4244; }
    int32_t NextFailedCode() const override { return -4261; }
    bool LiteralBeforeInventory() const override { return true; }
    ZRFInlineLiteral InlineLiteral() override { return ZRFFixRecord::Literal(m_info); }
    uint32_t LiteralNotice() const override { return 1104; }
    const char* WrittenVersion() const override { return ZRFFixRecord::kVersion; }
    int WriteFields(std::ostream& record) override { return ZRFFixRecord::Write(m_info, record); }
    int ParseFields(const char* name, char** cursor) override;
    void Dump() override;
    int CompareWithDatabase() override { return ZRFFixRecord::Compare(*m_log, m_database, m_info); }
    uint32_t RenameNotice() const override { return 1101; }
    uint32_t KeepNotice() const override { return 1102; }
    uint32_t OverwriteNotice() const override { return 1103; }
    const char* Heading() const override { return ZRFFixRecord::Heading(m_info); }
    void PrintFields(std::ostream& out) override { ZRFFixRecord::List(m_info, out); }
};
