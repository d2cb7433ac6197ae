#pragma once
// The collection control's record: F!5.0.1!17!name,count! and one "member,type!" per member, in
// order. A collection is written after its members, which are written through their own kinds'
// handlers (collections among them).
#include <xrformats/zrfmgrtypes.h>
#include <zrcommon/zrctyparray.h>

#include <ostream>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"

class ZRFResultLog;
class ZRFCapture;

using ZRFCollectionMembers = ZRctypArray<ZRFMgrCntlInfo>;

// The collections being exported around the current one, innermost first: a collection met again
// on its own chain, or a chain longer than the nesting limit (xrformats/zrfmgrnesting.h), ends the
// export.
struct ZRFCollectionChain {
    const char* name;
    const ZRFCollectionChain* up;
    int depth;
};

// Exports one operation control through its kind's handler, made over the given world; the chain is
// handed to a collection. 1 written or written before, 0 failed, -1 the control type has no record.
int ZRFExportOperationControl(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                              ZRFResultLog* log, int recordVersion, int cntlType, const char* name,
                              std::ostream* out, const ZRFCollectionChain* chain = nullptr);

struct ZRFCollectionRecord {
    static constexpr int kType = REC_COLLECTION_CONTROL;
    static constexpr const char* kVersion = "5.0.1";
    // The fields after the header "F!<version>!<type>!"; 1, or 0 when the stream refused one.
    static int Write(const char* name, ZRFCollectionMembers& members, int count, std::ostream& out);
    // Records 3.1 and 3.2 hold the member names as decimal triplets. 0, or -4004.
    static int Parse(char** cursor, int recordVersion, ZRFCollectionMembers& members, int& count);
    static int Compare(ZRFResultLog& log, const char* dbName, ZRFCollectionMembers& db, int dbCount,
                       const char* name, ZRFCollectionMembers& members, int count);
    // The listing's fields, after the heading and the name.
    static void List(ZRFCollectionMembers& members, int count, std::ostream& out);
};

// The handler of these records, on the record handler frame.
class ZRFMgrCollection : public ZRFControlHandler {
  public:
    ZRFMgrCollection(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                     const int& recordVersion);
    ~ZRFMgrCollection() override;

    // Members first (each through its own kind's handler), then the collection and its permission
    // record; 1 written or written before.
    int Export(const char* name, std::ostream* out) override;
    // Every collection once, the collections it holds before it, and one permission record for each.
    int ExportAll(std::ostream* out);
    // The collections around this one while it is exported.
    void SetChain(const ZRFCollectionChain* chain) { m_chain = chain; }

    int Count() const { return m_count; }
    const ZRFMgrCntlInfo* Member(int i) const { return m_members.Get(i); }

  protected:
    const char* Source() const override { return "zrfmgrcollection"; }
    short ReadByName(const char* name) override;
    short ReadFirst() override;
    short ReadNext() override;
    const char* CurrentName() const override { return m_info.cntlName; }
    int32_t ReadFailedCode() const override { return m_readCode; }
    int32_t FirstFailedCode() const override { return -4250; }
    int32_t NextFailedCode() const override { return -4275; }
    const char* WrittenVersion() const override { return ZRFCollectionRecord::kVersion; }
    int WriteFields(std::ostream& record) override {
        return ZRFCollectionRecord::Write(m_info.cntlName, m_members, m_count, record);
    }
    int ParseFields(const char* name, char** cursor) override;
    int ResolveRenamed() override;
    int CheckFailedReferences() override;
    void Dump() override;
    short Create() override;
    short ReadDatabaseCopy() override;
    int CompareWithDatabase() override;
    short Update() override;
    void Rename(const char* newName) override;
    int CheckCopyUnread() override;
    uint32_t RenameNotice() const override { return 301; }
    uint32_t KeepNotice() const override { return 302; }
    uint32_t OverwriteNotice() const override { return 303; }
    const char* Heading() const override { return "Output Operation Collection"; }
    void PrintFields(std::ostream& out) override { ZRFCollectionRecord::List(m_members, m_count, out); }

  private:
    // The named collection's members; 0, or -4252 (first) or -4270 (later) with the error number kept.
    int ReadMembers(const char* name, ZRFCollectionMembers& members, int& count);
    // ReadMembers into the own list, failures logged with the result line; 1 read.
    int ReadOwnMembers();
    // 1, or 0 with -4024 logged and the result line when this collection closes a cycle or nests too
    // deeply.
    int CheckChain();
    int ExportMembers(std::ostream* out);
    int ExportMemberCollections(std::ostream* out);
    // Phase 2 of the export of everything for one collection.
    int ExportForAll(const char* name, std::ostream* out, ZRFCapture& capture);
    // An old member list keeps its last math expression or substitution control and what follows.
    void ConvertOldMemberList();
    // Adds every member; 1, or -1 with -4251 logged.
    short AddMembers();

    ZRFMgrCollectionCntlInfo m_info;
    ZRFCollectionMembers m_members;
    int m_count = 0;
    ZRFMgrCollectionCntlInfo m_database;
    ZRFCollectionMembers m_dbMembers;
    int m_dbCount = 0;
    int32_t m_readCode = -4276;
    const ZRFCollectionChain* m_chain = nullptr;
};
