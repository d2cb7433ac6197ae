#pragma once
// Format records (type 1, written as version "4.0"): the dispatcher that reads the part every format
// shares (name, input and compound indicators, and for flat formats how the message is cut) and hands
// the rest to the handler of the format's kind; before a format asked for by name it writes the output
// masters the routing rules pair with it.
#include <xrformats/zrfmgrformattypes.h>
#include <xrformats/zrfmgrnesting.h>
#include <zrcommon/zrctyparray.h>

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "zrfinventory.h"

class ZRFMgrDB;
class ZRFResultLog;
class ZRSesDBBase;

class ZRFMgrFormat {
  public:
    // The export of everything: the format as the walk read it; its dependencies are written by the
    // walk's earlier steps.
    ZRFMgrFormat(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                 const ZRFMgrFormatInfo& format, const ZRFMgrFlatFormatInfo& flat, const int& recordVersion);
    // A format by name or from a record; it brings what it names.
    ZRFMgrFormat(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                 const int& recordVersion);

    int IsValid() const { return m_valid; }

    // The format held, through its kind's handler; 1 written or written before.
    virtual int Export(std::ostream* out);
    // The paired output masters, the format with what it needs, then its permission record (written
    // again when the format was written before). 1, or 0 on failure.
    int ExportByName(const char* name, std::ostream* out, ZRFRuleOptionList* pairs);
    int Import(const char* name, char** cursor);
    // 1 printed or compared; 0 the record cannot be parsed.
    int List(const char* name, char** cursor);
    int Check(const char* name, char** cursor);
    // 0 flat output, 1 flat input, 2 compound output, 3 compound input; -1 when the shared part cannot
    // be parsed.
    int Classify(const char* name, char** cursor);

  protected:
    // The kinds' constructor.
    ZRFMgrFormat(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                 int exportDependencies, const ZRFMgrFormatInfo& format, const ZRFMgrFlatFormatInfo* flat,
                 const int& recordVersion);

    int ReadByName(const char* name);
    int ParseHeader(const char* name, char** cursor);
    void WriteHeader(std::ostream& out) const;
    void WriteFlatInfo(std::ostream& out) const;
    int ExportPairedOutputMasters(ZRFRuleOptionList* pairs, std::ostream* out);
    int IsProcessed();
    int MarkProcessed();

    // Logs the code with its index, sets the status (with the formatter manager's error number when
    // asked) and answers 0.
    int Fail(int32_t code, bool withDbError, int line);
    int InvalidHandler(int line);
    int DbError() const;

    ZRSesDBBase* m_session;
    ZRFMgrDB* m_fmgr;
    ZRFInventoryList* m_inventory;
    ZRFResultLog* m_log;
    ZRFMgrFormatInfo m_format;
    ZRFMgrFlatFormatInfo m_flat;
    int m_exportDependencies;
    ZRFInventoryItem m_item;
    int m_valid = 0;
    int m_recordVersion;

  private:
    // The operation through the format's kind; -1 when the indicators name no kind that can do it.
    template <class Operation>
    int Dispatch(bool exporting, Operation&& operation);
};

// What the flat and compound kinds share: the import of a parsed record with the conflict policy, its
// list and its check. A kind supplies its entries through the hooks.
class ZRFMgrFormatKind : public ZRFMgrFormat {
  public:
    // 1 created, identical, kept, overwritten or renamed; 0 failed.
    int Import(char** cursor);
    // 1 printed or compared; 0 the record cannot be parsed.
    int List(const char* name, char** cursor);
    int Check(const char* name, char** cursor);

  protected:
    // The notices of the kind's conflict policy: renamed (old, new name), kept, overwritten.
    struct Notices {
        uint32_t renamed;
        uint32_t kept;
        uint32_t overwritten;
    };

    // flat is null for compound formats.
    ZRFMgrFormatKind(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                     int exportDependencies, const ZRFMgrFormatInfo& format, const ZRFMgrFlatFormatInfo* flat,
                     const int& recordVersion);

    // ---- the kind's hooks ----
    // The entries after the shared part; 1 parsed, 0 not (logged, status set).
    virtual int ParseRecord(char** cursor) = 0;
    // ParseRecord, and nothing left after the entries; 1 parsed, 0 not (logged, status set).
    int ParseWhole(char** cursor);
    virtual int ResolveRenamed() = 0;
    virtual int CheckFailedReferences() = 0;
    // The stored entries of the parsed name; 1 read, 0 failed (logged, result line written).
    virtual int ReadDatabaseEntries() = 0;
    // The database copy against the parsed record, every field; the number of differences.
    virtual int CompareWithDatabase() = 0;
    // Appends the parsed entries to the format of the parsed name; 1 done, 0 one refused (rolled back,
    // logged, dumped).
    virtual int AppendEntries() = 0;
    virtual void PrintRecord(std::ostream& out, int indent) = 0;
    virtual void Dump() = 0;
    virtual Notices ConflictNotices() const = 0;

    ZRFMgrFormatInfo m_dbFormat;
    ZRFMgrFlatFormatInfo m_dbFlat;

  private:
    // The flat parts handed to the formatter manager; null for compound formats.
    ZRFMgrFlatFormatInfo* FlatPart() { return m_isFlat ? &m_flat : nullptr; }
    ZRFMgrFlatFormatInfo* DatabaseFlatPart() { return m_isFlat ? &m_dbFlat : nullptr; }
    // The stored format of the parsed name into the database copy; 1 found.
    int ReadDatabaseFormat();
    // In a new transaction, the parsed format created (or updated over the stored one) with its entries:
    // 1 stored, the transaction open; 0 refused (rolled back); -1 failed (rolled back or never begun).
    int Store(bool update);
    // The conflict policy after a difference; 1 resolved, 0 failed.
    int ResolveConflict();

    bool m_isFlat;
};

class ZRFMgrFlatFormat : public ZRFMgrFormatKind {
  protected:
    using ZRFMgrFormatKind::ZRFMgrFormatKind;
};

// The entries, codes and notices of the two flat kinds.
struct ZRFFlatInKind {
    using Entry = ZRFMgrInFieldInfo;
    // formatName "," fieldName "," controlName "!"
    static constexpr size_t kMinEntryBytes = 3;
    static constexpr int32_t kFirstReadFailed = -4204;
    static constexpr int32_t kNextReadFailed = -4205;
    static constexpr int32_t kAppendFailed = -4223;
    static constexpr uint32_t kRenameNotice = 1200;
    static constexpr uint32_t kKeepNotice = 1201;
    static constexpr uint32_t kOverwriteNotice = 1202;
};

struct ZRFFlatOutKind {
    using Entry = ZRFMgrOutFieldInfo;
    static constexpr size_t kMinEntryBytes = 6;
    static constexpr int32_t kFirstReadFailed = -4206;
    static constexpr int32_t kNextReadFailed = -4207;
    static constexpr int32_t kAppendFailed = -4224;
    static constexpr uint32_t kRenameNotice = 1300;
    static constexpr uint32_t kKeepNotice = 1301;
    static constexpr uint32_t kOverwriteNotice = 1302;
};

// What the two flat kinds share: entries read from the database or parsed from the record, and the
// import with its conflict policy. Entry is the kind's entry record; Kind gives its fields.
template <class Kind>
class ZRFFlatFormatHandler : public ZRFMgrFlatFormat {
  public:
    using Entry = typename Kind::Entry;

    ZRFFlatFormatHandler(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                         int exportDependencies, const ZRFMgrFormatInfo& format, const ZRFMgrFlatFormatInfo& flat,
                         const int& recordVersion)
        : ZRFMgrFlatFormat(session, fmgr, inventory, resultLog, exportDependencies, format, &flat, recordVersion) {}

    int Export(std::ostream* out) override;

  protected:
    // The kind's own steps.
    short ReadFirst(const char* name, Entry* entry);
    short ReadNext(Entry* entry);
    short Append(const char* formatName, const Entry& entry);
    int ParseEntry(char** cursor, Entry& entry);
    int WriteEntry(std::ostream& out, const Entry& entry);
    int ExportDependencies(std::ostream* out);
    void PrintRecord(std::ostream& out, int indent) override;

    int ReadEntries(const char* name, ZRctypArray<Entry>& entries, int& count);
    int WriteRecord(std::ostream* out);
    int ParseRecord(char** cursor) override;
    int ResolveRenamed() override;
    int CheckFailedReferences() override;
    int ReadDatabaseEntries() override;
    int CompareWithDatabase() override;
    int AppendEntries() override;
    void Dump() override;
    Notices ConflictNotices() const override {
        return {Kind::kRenameNotice, Kind::kKeepNotice, Kind::kOverwriteNotice};
    }

    int m_count = 0;
    ZRctypArray<Entry> m_entries;
    int m_dbCount = 0;
    ZRctypArray<Entry> m_dbEntries;
};

class ZRFMgrFlatInFormat : public ZRFFlatFormatHandler<ZRFFlatInKind> {
  public:
    using ZRFFlatFormatHandler::ZRFFlatFormatHandler;
};

class ZRFMgrFlatOutFormat : public ZRFFlatFormatHandler<ZRFFlatOutKind> {
  public:
    using ZRFFlatFormatHandler::ZRFFlatFormatHandler;
};

// Compound formats: child formats in order, each optional and repeating as its entry says. The
// export writes every child through the child's own handler before the compound, depth first.
class ZRFMgrCompoundFormat : public ZRFMgrFormatKind {
  public:
    ZRFMgrCompoundFormat(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                         int exportDependencies, const ZRFMgrFormatInfo& format, const int& recordVersion);

    int Export(std::ostream* out) override;

  protected:
    int ReadEntries(const char* name, ZRctypArray<ZRFMgrRepeatFormatInfo>& entries, int& count);
    int ReadChildFormat(const char* childName);
    int ExportDependencies(std::ostream* out);
    int ExportChild(const ZRFMgrRepeatFormatInfo& entry, std::ostream* out);
    int WriteRecord(std::ostream* out);
    int ParseRecord(char** cursor) override;
    int ResolveRenamed() override;
    int CheckFailedReferences() override;
    int ReadDatabaseEntries() override;
    int CompareWithDatabase() override;
    int AppendEntries() override;
    void PrintRecord(std::ostream& out, int indent) override;
    void Dump() override;
    Notices ConflictNotices() const override;

  private:
    // Whether this format is already on the chain of compound formats being exported, or the chain
    // would be too long with it.
    ZRNesting ChainVerdict() const;

    // The compound format whose export exports this one; null at the top of the chain.
    const ZRFMgrCompoundFormat* m_parent = nullptr;
    int m_depth = 1;
    int m_count = 0;
    ZRctypArray<ZRFMgrRepeatFormatInfo> m_entries;
    ZRFMgrFormatInfo m_childFormat;
    ZRFMgrFlatFormatInfo m_childFlat;
    int m_dbCount = 0;
    ZRctypArray<ZRFMgrRepeatFormatInfo> m_dbEntries;
};
