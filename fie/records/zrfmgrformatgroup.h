#pragma once
// Format groups: F!5.0.1!20!group,count!member!...! with the members in format-name order. An
// overwrite removes and re-adds the members the record lists; stored members it does not list stay.
#include <xrformats/zrfmgrplugingroup.h>
#include <zrcommon/narray.h>

#include "czrfmgrformatgroupinfo.h"
#include "records/zrfrecordframe.h"

using ZRFFormatGroupMembers = NSortArray<CZRFMgrFormatGroupInfo, 50>;

class ZRFMgrFormatGroup : public ZRFRecordHandler {
  public:
    ZRFMgrFormatGroup(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                      const int& recordVersion);

    const ZRFFormatGroupMembers& Members() const { return m_members; }

    // The group by name: its member formats first (each with what it needs and the output masters the
    // routing rules pair with it), then the group and its permission record. 1 written, or written
    // before in this run; 0 when there is no such group (nothing logged) or a step failed.
    int Export(const char* name, std::ostream* out, ZRFRuleOptionList* pairs);
    int Export(const char* name, std::ostream* out) override { return Export(name, out, nullptr); }

  protected:
    const char* Source() const override { return "zrfmgrformatgroup"; }
    bool SkipsNone() const override { return false; }
    short ReadByName(const char* name) override;
    short ReadFirst() override;
    short ReadNext() override;
    const char* CurrentName() const override { return m_info.groupName; }
    int ReadDetails() override;
    int32_t ReadFailedCode() const override { return -4298; }
    int32_t FirstFailedCode() const override { return -4294; }
    int32_t NextFailedCode() const override { return -4295; }
    int ExportDependencies(std::ostream* out) override;
    const char* WrittenVersion() const override { return "5.0.1"; }
    int WriteFields(std::ostream& record) override;
    int ParseFields(const char* name, char** cursor) override;
    int ResolveRenamed() override;
    int CheckFailedReferences() override;
    void Dump() override;
    short Create() override;
    short ReadDatabaseCopy() override;
    int CompareWithDatabase() override;
    short Update() override;
    void Rename(const char* newName) override;
    uint32_t RenameNotice() const override { return 1401; }
    uint32_t KeepNotice() const override { return 1400; }
    uint32_t OverwriteNotice() const override { return 1402; }
    const char* Heading() const override { return "Format Group"; }
    void PrintFields(std::ostream& out) override;

  private:
    // The stored members of the current group, sorted; 1 read (none is an empty list).
    int LoadMembers(ZRFFormatGroupMembers& list);
    // Adds a member; no memory ends the program as the other lists of the run do.
    int Append(ZRFFormatGroupMembers& list, const char* formatName);
    // Adds the parsed members to the stored group; 1 done, -1 refused (logged).
    short AddMembers();

    ZRFMgrFormatGroupInfo m_info;
    ZRFFormatGroupMembers m_members{50, true};
    ZRFFormatGroupMembers m_database{50, true};
    int m_failedIndex = -1;
    // The rule-option pairs of the export by name in progress.
    ZRFRuleOptionList* m_pairs = nullptr;
};
