/*
 * Supplies the field-specific steps that ZRFRecordHandler calls for: database reads and writes,
 * conversion to and from record text, comparison and listing. Reading and parsing share one
 * current record, which the writing, creating, updating and listing steps then use, so one of the
 * two has to come first.
 */
#pragma once
// Field records: a field's name and description (record type 5, written as version "4.0").
#include <xrformats/zrfmgrtypes.h>

#include "zrfrecordframe.h"

class ZRFMgrField : public ZRFRecordHandler {
  public:
    ZRFMgrField(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                const int& recordVersion);

    // Refers to the handler's own record, so its content changes with the next read, parse or
    // rename.
    const ZRFMgrFieldInfo& Current() const { return m_info; }

  protected:
    const char* Source() const override { return "zrfmgrfield"; }
    short ReadByName(const char* name) override;
    short ReadFirst() override;
    short ReadNext() override;
    const char* CurrentName() const override { return m_info.fieldName; }
    int32_t ReadFailedCode() const override { return -4219; }
    int32_t FirstFailedCode() const override { return -4220; }
    int32_t NextFailedCode() const override { return -4221; }
    const char* WrittenVersion() const override { return "4.0"; }
    int WriteFields(std::ostream& record) override;
    int ParseFields(const char* name, char** cursor) override;
    short Create() override;
    short ReadDatabaseCopy() override;
    int CompareWithDatabase() override;
    short Update() override;
    void Rename(const char* newName) override;
    bool LogsIdentical() const override { return true; }
    int32_t UpdateFailedCode() const override { return -4282; }
    uint32_t RenameNotice() const override { return 1001; }
    uint32_t KeepNotice() const override { return 1002; }
    uint32_t OverwriteNotice() const override { return 1003; }
    const char* Heading() const override { return "Field"; }
    void PrintFields(std::ostream& out) override;

  private:
    ZRFMgrFieldInfo m_info;
    // Filled by ReadDatabaseCopy, which must run before CompareWithDatabase.
    ZRFMgrFieldInfo m_database;
};
