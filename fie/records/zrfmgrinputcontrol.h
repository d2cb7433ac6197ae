#pragma once
// The parse control's record: F!5.2!2! with its twenty-six fields (fewer in older versions), the data
// type by name and the validation name/value pairs. A control is written after its user-defined type
// and the literals it names.
#include <xrengine/namevaluepair.h>
#include <xrformats/zrfmgrtypes.h>

#include <memory>
#include <ostream>
#include <vector>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"

class ZRFResultLog;

// A parsed pair list: grows as pairs are read and ends with a pair without a name.
class ZRFPairList {
  public:
    // Adds a pair; call End once all are added.
    void Add(const char* name, const char* value);
    // The array a record points to; null without pairs.
    NameValuePair* End();
    void Clear() { m_pairs.clear(); }

  private:
    std::vector<NameValuePair> m_pairs;
};

struct ZRFInputControlRecord {
    static constexpr int kType = REC_PARSE_CONTROL;
    static constexpr const char* kVersion = "5.2";
    // The pairs before the first pair without a name.
    static int PairCount(const NameValuePair* pairs);
    // The fields after the header "F!<version>!<type>!", with the data type's name; 1, or 0 when the
    // stream refused one.
    static int Write(const ZRFMgrParseControlInfo& info, const char* dataTypeName, std::ostream& out);
    // The fields of a record of the given version; dataTypeName (kZRFRecordNameMax + 1 bytes) gets
    // the data type's name as the file gives it (an old name mapped). Names and pairs wider than their
    // fields, a tag value wider than 128 bytes and more pairs than the record can hold are refused.
    // 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, ZRFMgrParseControlInfo& info,
                     char* dataTypeName, ZRFPairList& pairs);
    static int Compare(ZRFResultLog& log, const ZRFMgrParseControlInfo& db, const ZRFMgrParseControlInfo& file);
    // The listing's fields, after the heading and the name.
    static void List(const ZRFMgrParseControlInfo& info, std::ostream& out);
};

// Parse control records (type 2, written as version "5.2"). "NONE" names no control.
class ZRFMgrInputControl : public ZRFRecordHandler {
  public:
    ZRFMgrInputControl(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                       const int& recordVersion);

    // A record named "NONE" or "None" is taken without being read.
    int Import(const char* name, char** cursor) override;
    // As the frame's, but a difference is logged as -4500 (the status -4006).
    int Check(const char* name, char** cursor);

    const ZRFMgrParseControlInfo& Current() const { return m_info; }

  protected:
    const char* Source() const override { return "zrfmgrinputcontrol"; }
    short ReadByName(const char* name) override;
    short ReadFirst() override;
    short ReadNext() override;
    int ReadDetails() override;
    const char* CurrentName() const override { return m_info.parseName; }
    int32_t ReadFailedCode() const override { return -4213; }
    int32_t FirstFailedCode() const override { return -4214; }
    int32_t NextFailedCode() const override { return -4215; }
    int ExportDependencies(std::ostream* out) override;
    const char* WrittenVersion() const override { return ZRFInputControlRecord::kVersion; }
    int WriteFields(std::ostream& record) override { return ZRFInputControlRecord::Write(m_info, m_typeName, record); }
    int ParseFields(const char* name, char** cursor) override;
    int ResolveRenamed() override;
    int CheckFailedReferences() override;
    void Dump() override;
    short Create() override;
    short ReadDatabaseCopy() override;
    int CompareWithDatabase() override {
        return ZRFInputControlRecord::Compare(*m_log, m_database, m_info);
    }
    short Update() override;
    void Rename(const char* newName) override;
    uint32_t RenameNotice() const override { return 1501; }
    uint32_t KeepNotice() const override { return 1502; }
    uint32_t OverwriteNotice() const override { return 1503; }
    const char* Heading() const override { return "Input Control"; }
    void PrintFields(std::ostream& out) override { ZRFInputControlRecord::List(m_info, out); }

  private:
    struct ArrayDelete {
        void operator()(NameValuePair* pairs) const { delete[] pairs; }
    };
    using DbPairs = std::unique_ptr<NameValuePair, ArrayDelete>;

    // Takes over the pair array a read handed the record.
    short Read(short found, ZRFMgrParseControlInfo& info, DbPairs& owner);

    ZRFMgrParseControlInfo m_info;
    ZRFMgrParseControlInfo m_database;
    DbPairs m_infoPairs;
    DbPairs m_databasePairs;
    ZRFPairList m_parsedPairs;
    char m_typeName[kZRFRecordNameMax + 1] = {};
    // A parsed data type name that names no type of the database, with the formatter manager's error.
    bool m_typeUnknown = false;
    int m_typeError = 0;
};
