#pragma once
// The literal's record: written as F!5.2.1!7!name,value,length!dataType!, read back by record
// version, compared with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

#include "zrfcomponenttype.h"

class ZRFResultLog;

struct ZRFLiteralRecord {
    static constexpr int kType = REC_LITERAL;
    static constexpr const char* kVersion = "5.2.1";
    // The fields after the header "F!<version>!<type>!"; 1, or 0 when the stream refused one.
    static int Write(const ZRFMgrLiteralInfo& info, std::ostream& out);
    // The fields after the header into info (cleared, guard word set, name from the header). Records
    // before 5.2 may hold the value as two hex digits a byte, else as text; they carry no data type,
    // which is 1 with dataTypeDefault ("-p"), else 0. 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, bool dataTypeDefault,
                     ZRFMgrLiteralInfo& info);
    // Database copy against the file's, the bytes only when name, length and data type agree; 0 when
    // equal, else the number of differences (each appended to the log's differences text).
    static int Compare(ZRFResultLog& log, const ZRFMgrLiteralInfo& db, const ZRFMgrLiteralInfo& file);
    // The listing's fields, after the heading and the name.
    static void List(const ZRFMgrLiteralInfo& info, std::ostream& out);
};

#include "zrfrecordframe.h"

// Literal records (type 7, written as version "5.2.1"). A control that carries its literal hands it
// over through the second constructor, and the literal is then written as given, not read again.
class ZRFMgrLiteral : public ZRFRecordHandler {
  public:
    ZRFMgrLiteral(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                  const int& recordVersion);
    // A literal of more than 128 bytes, or none, leaves the handler invalid.
    ZRFMgrLiteral(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                  const ZRFMgrLiteralInfo* literal, const int& recordVersion);

    const ZRFMgrLiteralInfo& Current() const { return m_info; }

  protected:
    const char* Source() const override { return "zrfmgrlitrl"; }
    short ReadByName(const char* name) override;
    short ReadFirst() override;
    short ReadNext() override;
    const char* CurrentName() const override { return m_info.literalName; }
    int32_t ReadFailedCode() const override { return -4240; }
    int32_t FirstFailedCode() const override { return -4238; }
    int32_t NextFailedCode() const override { return -4239; }
    const char* WrittenVersion() const override { return ZRFLiteralRecord::kVersion; }
    int WriteFields(std::ostream& record) override;
    int ParseFields(const char* name, char** cursor) override;
    void Dump() override;
    short Create() override;
    short ReadDatabaseCopy() override;
    int CompareWithDatabase() override;
    short Update() override;
    void Rename(const char* newName) override;
    uint32_t RenameNotice() const override { return 1701; }
    uint32_t KeepNotice() const override { return 1702; }
    uint32_t OverwriteNotice() const override { return 1703; }
    const char* Heading() const override { return "Literal"; }
    void PrintFields(std::ostream& out) override;
    std::string ValueRefusal() override;

  private:
    ZRFMgrLiteralInfo m_info;
    ZRFMgrLiteralInfo m_database;
    bool m_readByName = true;
};
