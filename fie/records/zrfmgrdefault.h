#pragma once
// The default control's record: F!4.0!9!name,litrlName,value,valueLen!, read back by record version
// (with the blank rule), compared with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

#include "records/zrfinlineliteral.h"
#include "records/zrfsimplecontrol.h"
#include "zrfcomponenttype.h"

class ZRFResultLog;

struct ZRFDefaultRecord {
    static constexpr int kType = REC_DEFAULT_CONTROL;
    static constexpr const char* kVersion = "4.0";
    // The fields after the header "F!<version>!<type>!"; 1, or 0 when the stream refused one.
    static int Write(const ZRFMgrDefaultCntlInfo& info, std::ostream& out);
    // Only a 4.0 record holds the literal name as written; every other version as decimal triplets.
    // 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrDefaultCntlInfo& info);
    static int Compare(ZRFResultLog& log, const ZRFMgrDefaultCntlInfo& db, const ZRFMgrDefaultCntlInfo& file);
    // The listing's fields, after the heading and the name.
    static void List(const ZRFMgrDefaultCntlInfo& info, std::ostream& out);
    static ZRFInlineLiteral Literal(ZRFMgrDefaultCntlInfo& info) {
        return {info.litrlName, info.value, &info.valueLen, &info.litrlDataType};
    }
};

// The handler of these records, on the record handler frame.
class ZRFMgrDefault
    : public ZRFSimpleControlHandler<ZRFMgrDefaultCntlInfo, &ZRFMgrDB::GetDefaultCntl,
                                     &ZRFMgrDB::CreateDefaultCntl, &ZRFMgrDB::UpdateDefaultCntl> {
    using Base = ZRFSimpleControlHandler<ZRFMgrDefaultCntlInfo, &ZRFMgrDB::GetDefaultCntl,
                                         &ZRFMgrDB::CreateDefaultCntl, &ZRFMgrDB::UpdateDefaultCntl>;

  public:
    ZRFMgrDefault(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                  const int& recordVersion);

  protected:
    const char* Source() const override { return "zrfmgrdefault"; }
    int32_t ReadFailedCode() const override { return -4258; }
    int32_t FirstFailedCode() const override { return -4242; }
    int32_t NextFailedCode() const override { return -4257; }
    ZRFInlineLiteral InlineLiteral() override { return ZRFDefaultRecord::Literal(m_info); }
    uint32_t LiteralNotice() const override { return 704; }
    const char* WrittenVersion() const override { return ZRFDefaultRecord::kVersion; }
    int WriteFields(std::ostream& record) override { return ZRFDefaultRecord::Write(m_info, record); }
    int ParseFields(const char* name, char** cursor) override;
    void Dump() override;
    int CompareWithDatabase() override { return ZRFDefaultRecord::Compare(*m_log, m_database, m_info); }
    uint32_t RenameNotice() const override { return 701; }
    uint32_t KeepNotice() const override { return 702; }
    uint32_t OverwriteNotice() const override { return 703; }
    const char* Heading() const override { return "Default Output Operation"; }
    void PrintFields(std::ostream& out) override { ZRFDefaultRecord::List(m_info, out); }
};
