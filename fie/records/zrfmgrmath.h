#pragma once
// The math expression control's record: F!4.0!13!name,precision,rounding!count! and the expression's
// segments, each ended by "!"; records of any version but 4.0 hold the segments as decimal triplets.
#include <xrformats/zrfmgrtypes.h>
#include <zrcommon/zrctyparray.h>

#include <ostream>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"

class ZRFResultLog;

using ZRFMathSegments = ZRctypArray<ZRFMgrMathExpCntlSegmentInfo>;

struct ZRFMathRecord {
    static constexpr int kType = REC_MATH_EXPRESSION_CONTROL;
    static constexpr const char* kVersion = "4.0";
    // The widest segment a record may hold.
    static constexpr int kSegmentMax = 255;
    // The fields after the header "F!<version>!<type>!"; 1, or 0 when the stream refused one.
    static int Write(const ZRFMgrMathExpCntlInfo& head, ZRFMathSegments& segments, int count, std::ostream& out);
    // A count of 0 or less gives no segments. 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrMathExpCntlInfo& head,
                     ZRFMathSegments& segments, int& count);
    static int Compare(ZRFResultLog& log, const ZRFMgrMathExpCntlInfo& db, ZRFMathSegments& dbSegments,
                       int dbCount, const ZRFMgrMathExpCntlInfo& file, ZRFMathSegments& segments, int count);
    // The listing's fields, after the heading and the name.
    static void List(const ZRFMgrMathExpCntlInfo& head, ZRFMathSegments& segments, int count, std::ostream& out);
};

// The handler of these records, on the record handler frame.
class ZRFMgrMath : public ZRFControlHandler {
  public:
    ZRFMgrMath(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
               const int& recordVersion);
    ~ZRFMgrMath() override;

    const ZRFMgrMathExpCntlInfo& Current() const { return m_head; }
    int Count() const { return m_count; }
    const ZRFMgrMathExpCntlSegmentInfo* Segment(int i) const { return m_segments.Get(i); }

  protected:
    const char* Source() const override { return "zrfmgrmath"; }
    short ReadByName(const char* name) override;
    short ReadFirst() override;
    short ReadNext() override;
    int ReadDetails() override;
    const char* CurrentName() const override { return m_head.cntlName; }
    int32_t ReadFailedCode() const override { return m_readCode; }
    int32_t FirstFailedCode() const override { return -4254; }
    int32_t NextFailedCode() const override { return -4273; }
    const char* WrittenVersion() const override { return ZRFMathRecord::kVersion; }
    int WriteFields(std::ostream& record) override {
        return ZRFMathRecord::Write(m_head, m_segments, m_count, record);
    }
    int ParseFields(const char* name, char** cursor) override;
    void Dump() override;
    short Create() override;
    short ReadDatabaseCopy() override;
    int CompareWithDatabase() override {
        return ZRFMathRecord::Compare(*m_log, m_dbHead, m_dbSegments, m_dbCount, m_head, m_segments, m_count);
    }
    short Update() override;
    void Rename(const char* newName) override;
    int CheckCopyUnread() override;
    uint32_t RenameNotice() const override { return 1901; }
    uint32_t KeepNotice() const override { return 1902; }
    uint32_t OverwriteNotice() const override { return 1903; }
    const char* Heading() const override { return "Math Output Operation"; }
    void PrintFields(std::ostream& out) override { ZRFMathRecord::List(m_head, m_segments, m_count, out); }

  private:
    // The named control's segments; 0, or -4245 (first) or -4263 (later) with the error number kept.
    int ReadSegments(const char* name, ZRFMathSegments& segments, int& count);
    // Appends every segment; 1, or -1 with -4246 logged.
    short AppendSegments();

    ZRFMgrMathExpCntlInfo m_head;
    ZRFMathSegments m_segments;
    int m_count = 0;
    ZRFMgrMathExpCntlInfo m_dbHead;
    ZRFMathSegments m_dbSegments;
    int m_dbCount = 0;
    int32_t m_readCode = -4274;
};
