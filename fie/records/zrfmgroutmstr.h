#pragma once
// The output master's record: F!4.0!8! with the master's fields, its data type by name and its two
// inline literals. A master is written after its user-defined type, its literals and its child
// control.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"

class ZRFResultLog;

struct ZRFOutMstrRecord {
    static constexpr int kType = REC_OUTPUT_MASTER;
    static constexpr const char* kVersion = "4.0";
    // The fields after the header "F!<version>!<type>!", with the data type's name; 1, or 0 when the
    // stream refused one.
    static int Write(const ZRFMgrOutMstrCntlInfo& info, const char* dataTypeName, std::ostream& out);
    // Records other than 4.0 hold the four names as decimal triplets; the data attribute is taken as
    // it stands. dataTypeName (kZRFRecordNameMax + 1 bytes) gets the name. 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrOutMstrCntlInfo& info,
                     char* dataTypeName);
    static int Compare(ZRFResultLog& log, const ZRFMgrOutMstrCntlInfo& db, const ZRFMgrOutMstrCntlInfo& file);
    // The listing's fields, after the heading and the name.
    static void List(const ZRFMgrOutMstrCntlInfo& info, std::ostream& out);
    static ZRFInlineLiteral Tag(ZRFMgrOutMstrCntlInfo& info) {
        return {info.tagLitrlName, info.tagValue, &info.tagValueLen, &info.tagLitrlDataType};
    }
    static ZRFInlineLiteral Field(ZRFMgrOutMstrCntlInfo& info) {
        return {info.fldLitrlName, info.fldValue, &info.fldValueLen, &info.fldLitrlDataType};
    }
};

// The handler of these records, on the record handler frame.
class ZRFMgrOutMstr : public ZRFControlHandler {
  public:
    // Valid only over a usable session.
    ZRFMgrOutMstr(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                  const int& recordVersion);

    // "NONE" names no master and is written as nothing.
    int Export(const char* name, std::ostream* out) override;
    // Exports one operation control through its kind's handler; with no name the current master's
    // child control. 1 written or no record needed, 0 failed (-4022: the control type has no record).
    int ExportChildControl(std::ostream* out, const char* name = nullptr, int cntlType = 0);

    const ZRFMgrOutMstrCntlInfo& Current() const { return m_info; }

  protected:
    const char* Source() const override { return "zrfmgroutmstr"; }
    bool SkipsNone() const override { return true; }
    short ReadByName(const char* name) override;
    short ReadFirst() override;
    short ReadNext() override;
    int ReadDetails() override;
    const char* CurrentName() const override { return m_info.cntlName; }
    int32_t ReadFailedCode() const override { return -4256; }
    int32_t FirstFailedCode() const override { return -4241; }
    int32_t NextFailedCode() const override { return -4255; }
    int ExportDependencies(std::ostream* out) override;
    const char* WrittenVersion() const override { return ZRFOutMstrRecord::kVersion; }
    int WriteFields(std::ostream& record) override { return ZRFOutMstrRecord::Write(m_info, m_typeName, record); }
    int ParseFields(const char* name, char** cursor) override;
    int ResolveRenamed() override;
    int CheckFailedReferences() override;
    void Dump() override;
    short Create() override;
    short ReadDatabaseCopy() override;
    int CompareWithDatabase() override { return ZRFOutMstrRecord::Compare(*m_log, m_database, m_info); }
    short Update() override;
    void Rename(const char* newName) override;
    uint32_t RenameNotice() const override { return 2101; }
    uint32_t KeepNotice() const override { return 2102; }
    uint32_t OverwriteNotice() const override { return 2103; }
    const char* Heading() const override { return "Output Control Master"; }
    void PrintFields(std::ostream& out) override { ZRFOutMstrRecord::List(m_info, out); }

  private:
    ZRFMgrOutMstrCntlInfo m_info;
    ZRFMgrOutMstrCntlInfo m_database;
    char m_typeName[kZRFRecordNameMax + 1] = {};
    // A parsed data type name that names no type of the database, with the formatter manager's error.
    bool m_typeUnknown = false;
    int m_typeError = 0;
};
