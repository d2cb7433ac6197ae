#pragma once
// The trim control's record: F!4.0!16!name,trimCharLitrlName,trimChar,trimCharLen,trim!, read back
// by record version (with the blank rule), compared with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

#include "records/zrfinlineliteral.h"
#include "records/zrfsimplecontrol.h"
#include "zrfcomponenttype.h"

class ZRFResultLog;

struct ZRFTrimRecord {
    static constexpr int kType = REC_TRIM_CONTROL;
    static constexpr const char* kVersion = "4.0";
    // The fields after the header "F!<version>!<type>!"; 1, or 0 when the stream refused one.
    static int Write(const ZRFMgrTrimCntlInfo& info, std::ostream& out);
    // Only a 4.0 record holds the literal name as written; every other version as decimal triplets.
    // The trim kind is taken as it is. 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrTrimCntlInfo& info);
    static int Compare(ZRFResultLog& log, const ZRFMgrTrimCntlInfo& db, const ZRFMgrTrimCntlInfo& file);
    // The listing's fields, after the heading and the name.
    static void List(const ZRFMgrTrimCntlInfo& info, std::ostream& out);
    static ZRFInlineLiteral Literal(ZRFMgrTrimCntlInfo& info) {
        return {info.trimCharLitrlName, info.trimChar, &info.trimCharLen, &info.trimCharLitrlDataType};
    }
};

// The handler of these records, on the record handler frame.
class ZRFMgrTrim : public ZRFSimpleControlHandler<ZRFMgrTrimCntlInfo, &ZRFMgrDB::GetTrimCntl,
                                                  &ZRFMgrDB::CreateTrimCntl, &ZRFMgrDB::UpdateTrimCntl> {
    using Base = ZRFSimpleControlHandler<ZRFMgrTrimCntlInfo, &ZRFMgrDB::GetTrimCntl,
                                         &ZRFMgrDB::CreateTrimCntl, &ZRFMgrDB::UpdateTrimCntl>;

  public:
    ZRFMgrTrim(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
               const int& recordVersion);

  protected:
    const char* Source() const override { return "zrfmgrtrim"; }
    int32_t ReadFailedCode() const override { return -4269; }
    int32_t FirstFailedCode() const override { return -4249; }
    int32_t NextFailedCode() const override { return -4268; }
    ZRFInlineLiteral InlineLiteral() override { return ZRFTrimRecord::Literal(m_info); }
    uint32_t LiteralNotice() const override { return 2504; }
    const char* WrittenVersion() const override { return ZRFTrimRecord::kVersion; }
    int WriteFields(std::ostream& record) override { return ZRFTrimRecord::Write(m_info, record); }
    int ParseFields(const char* name, char** cursor) override;
    void Dump() override;
    int CompareWithDatabase() override { return ZRFTrimRecord::Compare(*m_log, m_database, m_info); }
    uint32_t RenameNotice() const override { return 2501; }
    uint32_t KeepNotice() const override { return 2502; }
    uint32_t OverwriteNotice() const override { return 2503; }
    const char* Heading() const override { return "Trim Output Operation"; }
    void PrintFields(std::ostream& out) override { ZRFTrimRecord::List(m_info, out); }
};
