#pragma once
// The length control's record: F!5.2!12!name,dataLen,dataLenUnit,padLitrlName,padValue,padValueLen!,
// read back by record version (no blank rule), compared with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

#include "records/zrfinlineliteral.h"
#include "records/zrfsimplecontrol.h"
#include "zrfcomponenttype.h"

class ZRFResultLog;

struct ZRFLengthRecord {
    static constexpr int kType = REC_LENGTH_CONTROL;
    static constexpr const char* kVersion = "5.2";
    // The fields after the header "F!<version>!<type>!"; 1, or 0 when the stream refused one.
    static int Write(const ZRFMgrLengthCntlInfo& info, std::ostream& out);
    // 5.2 on: length, unit, pad literal. 4.0 to 5.0.1: length, pad literal, unit 1. 3.x: the pad
    // literal's name in decimal triplets, length and unit 0. 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrLengthCntlInfo& info);
    static int Compare(ZRFResultLog& log, const ZRFMgrLengthCntlInfo& db, const ZRFMgrLengthCntlInfo& file);
    // The listing's fields, after the heading and the name.
    static void List(const ZRFMgrLengthCntlInfo& info, std::ostream& out);
    static ZRFInlineLiteral Literal(ZRFMgrLengthCntlInfo& info) {
        return {info.padLitrlName, info.padValue, &info.padValueLen, &info.padLitrlDataType};
    }
};

// The handler of these records, on the record handler frame.
class ZRFMgrLength
    : public ZRFSimpleControlHandler<ZRFMgrLengthCntlInfo, &ZRFMgrDB::GetLengthCntl,
                                     &ZRFMgrDB::CreateLengthCntl, &ZRFMgrDB::UpdateLengthCntl> {
    using Base = ZRFSimpleControlHandler<ZRFMgrLengthCntlInfo, &ZRFMgrDB::GetLengthCntl,
                                         &ZRFMgrDB::CreateLengthCntl, &ZRFMgrDB::UpdateLengthCntl>;

  public:
    ZRFMgrLength(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                 const int& recordVersion);

  protected:
    const char* Source() const override { return "zrfmgrlength"; }
    int32_t ReadFailedCode() const override { return -4272; }
    int32_t FirstFailedCode() const override { return -4253; }
    int32_t NextFailedCode() const override { return -4271; }
    bool LiteralBeforeInventory() const override { return true; }
    ZRFInlineLiteral InlineLiteral() override { return ZRFLengthRecord::Literal(m_info); }
    uint32_t LiteralNotice() const override { return 1604; }
    const char* WrittenVersion() const override { return ZRFLengthRecord::kVersion; }
    int WriteFields(std::ostream& record) override { return ZRFLengthRecord::Write(m_info, record); }
    int ParseFields(const char* name, char** cursor) override;
    void Dump() override;
    int CompareWithDatabase() override { return ZRFLengthRecord::Compare(*m_log, m_database, m_info); }
    uint32_t RenameNotice() const override { return 1601; }
    uint32_t KeepNotice() const override { return 1602; }
    uint32_t OverwriteNotice() const override { return 1603; }
    const char* Heading() const override { return "Length Output Operation"; }
    void PrintFields(std::ostream& out) override { ZRFLengthRecord::List(m_info, out); }
};
