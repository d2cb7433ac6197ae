#pragma once
// The substitute control's record: F!4.1.1!14! with the first entry in its head, the entry count, and
// the further entries, each naming the control again. Older records carry placeholder entries, which
// the reader drops.
#include <xrformats/zrfmgrtypes.h>
#include <zrcommon/zrctyparray.h>

#include <ostream>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"

class ZRFResultLog;

using ZRFSubstituteEntries = ZRctypArray<ZRFMgrSubstituteCntlInfo>;

struct ZRFSubstituteRecord {
    static constexpr int kType = REC_SUBSTITUTION_CONTROL;
    static constexpr const char* kVersion = "4.1.1";
    // The fields after the header "F!<version>!<type>!"; 1, or 0 when the stream refused one.
    static int Write(ZRFSubstituteEntries& entries, int count, std::ostream& out);
    // 0; -4004 for a field that cannot be read; -4281 for a record whose entry count comes out 0.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFSubstituteEntries& entries,
                     int& count);
    // The output value type takes no part.
    static int Compare(ZRFResultLog& log, ZRFSubstituteEntries& db, int dbCount, ZRFSubstituteEntries& file,
                       int count);
    // The listing's fields, after the heading and the name.
    static void List(ZRFSubstituteEntries& entries, int count, std::ostream& out);
    static ZRFInlineLiteral Input(ZRFMgrSubstituteCntlInfo& e) {
        return {e.inputLitrlName, e.inputValue, &e.inputValueLen, &e.inputLitrlDataType};
    }
    static ZRFInlineLiteral Output(ZRFMgrSubstituteCntlInfo& e) {
        return {e.outputLitrlName, e.outputValue, &e.outputValueLen, &e.outputLitrlDataType};
    }
};

// The handler of these records, on the record handler frame.
class ZRFMgrSubstitute : public ZRFControlHandler {
  public:
    ZRFMgrSubstitute(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                     const int& recordVersion);
    ~ZRFMgrSubstitute() override;

    int Count() const { return m_count; }
    const ZRFMgrSubstituteCntlInfo* Entry(int i) const { return m_entries.Get(i); }

  protected:
    const char* Source() const override { return "zrfmgrsubstitute"; }
    bool FailedReadCarriesDbError() const override { return false; }
    short ReadByName(const char* name) override;
    short ReadFirst() override;
    short ReadNext() override;
    int ReadDetails() override;
    const char* CurrentName() const override;
    int32_t ReadFailedCode() const override { return m_readCode; }
    int32_t FirstFailedCode() const override { return -4247; }
    int32_t NextFailedCode() const override { return -4264; }
    int ExportDependencies(std::ostream* out) override;
    const char* WrittenVersion() const override { return ZRFSubstituteRecord::kVersion; }
    int WriteFields(std::ostream& record) override { return ZRFSubstituteRecord::Write(m_entries, m_count, record); }
    int ParseFields(const char* name, char** cursor) override;
    int ResolveRenamed() override;
    int CheckFailedReferences() override;
    void Dump() override;
    short Create() override;
    short ReadDatabaseCopy() override;
    int CompareWithDatabase() override {
        return ZRFSubstituteRecord::Compare(*m_log, m_database, m_dbCount, m_entries, m_count);
    }
    short Update() override;
    void Rename(const char* newName) override;
    int CheckCopyUnread() override;
    uint32_t RenameNotice() const override { return 2301; }
    uint32_t KeepNotice() const override { return 2302; }
    uint32_t OverwriteNotice() const override { return 2303; }
    const char* Heading() const override { return "Substitute Output Operation"; }
    void PrintFields(std::ostream& out) override { ZRFSubstituteRecord::List(m_entries, m_count, out); }

  private:
    // The entries after the first into the array; 0, or the formatter manager's error number.
    int ReadEntries(ZRFSubstituteEntries& entries, int& count);
    // Appends entries 2 to N; 1, or -1 with -4281 logged.
    short AppendEntries();

    ZRFSubstituteEntries m_entries;
    int m_count = 0;
    ZRFSubstituteEntries m_database;
    int m_dbCount = 0;
    int32_t m_readCode = -4265;
};
