#pragma once
// The substring control's record: F!5.2!15!name,start,len,unit,padLitrlName,padValue,padValueLen!,
// read back by record version (with the blank rule), compared with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

#include "records/zrfinlineliteral.h"
#include "records/zrfsimplecontrol.h"
#include "zrfcomponenttype.h"

class ZRFResultLog;

struct ZRFSubstringRecord {
    static constexpr int kType = REC_SUBSTRING_CONTROL;
    static constexpr const char* kVersion = "5.2";
    // The fields after the header "F!<version>!<type>!"; 1, or 0 when the stream refused one.
    static int Write(const ZRFMgrSubStringCntlInfo& info, std::ostream& out);
    // The unit from 5.2 on (1 before); the pad literal's name in decimal triplets in 3.x records.
    // 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrSubStringCntlInfo& info);
    static int Compare(ZRFResultLog& log, const ZRFMgrSubStringCntlInfo& db,
                       const ZRFMgrSubStringCntlInfo& file);
    // The listing's fields, after the heading and the name.
    static void List(const ZRFMgrSubStringCntlInfo& info, std::ostream& out);
    static ZRFInlineLiteral Literal(ZRFMgrSubStringCntlInfo& info) {
        return {info.padLitrlName, info.padValue, &info.padValueLen, &info.padLitrlDataType};
    }
};

// The handler of these records, on the record handler frame.
class ZRFMgrSubstring
    : public ZRFSimpleControlHandler<ZRFMgrSubStringCntlInfo, &ZRFMgrDB::GetSubStringCntl,
                                     &ZRFMgrDB::CreateSubStringCntl, &ZRFMgrDB::UpdateSubStringCntl> {
    using Base = ZRFSimpleControlHandler<ZRFMgrSubStringCntlInfo, &ZRFMgrDB::GetSubStringCntl,
                                         &ZRFMgrDB::CreateSubStringCntl, &ZRFMgrDB::UpdateSubStringCntl>;

  public:
    ZRFMgrSubstring(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                    ZRFResultLog* resultLog, const int& recordVersion);

  protected:
    const char* Source() const override { return "zrfmgrsubstring"; }
    int32_t ReadFailedCode() const override { return -4267; }
    int32_t FirstFailedCode() const override { return -4248; }
    int32_t NextFailedCode() const override { return -4266; }
    ZRFInlineLiteral InlineLiteral() override { return ZRFSubstringRecord::Literal(m_info); }
    uint32_t LiteralNotice() const override { return 2404; }
    const char* WrittenVersion() const override { return ZRFSubstringRecord::kVersion; }
    int WriteFields(std::ostream& record) override { return ZRFSubstringRecord::Write(m_info, record); }
    int ParseFields(const char* name, char** cursor) override;
    void Dump() override;
    int CompareWithDatabase() override { return ZRFSubstringRecord::Compare(*m_log, m_database, m_info); }
    uint32_t RenameNotice() const override { return 2401; }
    uint32_t KeepNotice() const override { return 2402; }
    uint32_t OverwriteNotice() const override { return 2403; }
    const char* Heading() const override { return "Substring Output Operation"; }
    void PrintFields(std::ostream& out) override { ZRFSubstringRecord::List(m_info, out); }
};
