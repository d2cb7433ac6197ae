#pragma once
// The user-defined type's record: F!4.0!6!name,nativeType,validationRoutine!, read back by record
// version, compared with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

#include "zrfcomponenttype.h"

class ZRFMgrDB;
class ZRFResultLog;

struct ZRFUserDefTypeRecord {
    static constexpr int kType = REC_USER_DEFINED_TYPE;
    static constexpr const char* kVersion = "4.0";
    // The fields after the header "F!<version>!<type>!"; 1, or 0 when the stream refused one.
    static int Write(const ZRFMgrUserDefTypeInfo& info, std::ostream& out);
    // Records other than 4.0 hold both names as decimal triplets, and the native type by its old
    // name; a name of one blank is empty. 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrUserDefTypeInfo& info);
    // The native type as the database names it: an old name ("Numeric") resolves through the
    // aliases to the database's type of that id. 1, or 0 when it names no type (the record keeps
    // its name, and the create refuses it).
    static int ResolveNativeType(ZRFMgrDB* db, ZRFMgrUserDefTypeInfo& info);
    static int Compare(ZRFResultLog& log, const ZRFMgrUserDefTypeInfo& db, const ZRFMgrUserDefTypeInfo& file);
    // The listing's fields, after the heading and the name.
    static void List(const ZRFMgrUserDefTypeInfo& info, std::ostream& out);
};

#include "zrfrecordframe.h"

// User-defined type records (type 6, written as version "4.0"). Parse controls and output masters
// write the type behind a data-type id through ExportByDataTypeId.
class ZRFMgrUserDefType : public ZRFRecordHandler {
  public:
    ZRFMgrUserDefType(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                      ZRFResultLog* resultLog, const int& recordVersion);

    // 1 written or written before in this run; 0 failed (-4233: the id names no type; -4277: the
    // type cannot be read).
    int ExportByDataTypeId(short dataTypeId, std::ostream* out);

    const ZRFMgrUserDefTypeInfo& Current() const { return m_info; }

  protected:
    const char* Source() const override { return "zrfmgruserdeftype"; }
    bool SkipsNone() const override { return false; }
    short ReadByName(const char* name) override;
    short ReadFirst() override;
    short ReadNext() override;
    const char* CurrentName() const override { return m_info.userDefTypeName; }
    int32_t ReadFailedCode() const override { return -4277; }
    // A type name the database does not know has no code id.
    int NotHeldError() const override { return -2602; }
    int32_t FirstFailedCode() const override { return -4235; }
    int32_t NextFailedCode() const override { return -4236; }
    const char* WrittenVersion() const override { return ZRFUserDefTypeRecord::kVersion; }
    int WriteFields(std::ostream& record) override { return ZRFUserDefTypeRecord::Write(m_info, record); }
    int ParseFields(const char* name, char** cursor) override;
    void Dump() override;
    short Create() override;
    short ReadDatabaseCopy() override;
    int CompareWithDatabase() override { return ZRFUserDefTypeRecord::Compare(*m_log, m_database, m_info); }
    short Update() override;
    void Rename(const char* newName) override;
    uint32_t RenameNotice() const override { return 2601; }
    uint32_t KeepNotice() const override { return 2602; }
    uint32_t OverwriteNotice() const override { return 2603; }
    const char* Heading() const override { return "User Defined Data Type"; }
    void PrintFields(std::ostream& out) override { ZRFUserDefTypeRecord::List(m_info, out); }

  private:
    // The parsed native type by the database's own name, once.
    void ResolveParsed();

    ZRFMgrUserDefTypeInfo m_info;
    ZRFMgrUserDefTypeInfo m_database;
    bool m_resolved = false;
};
