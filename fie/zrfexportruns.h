#pragma once
// The export runs' own types: the export-all driver and the routing-rule options that pair an output
// master with a format.
#include <cstdint>
#include <ostream>

#include <xrrules/zrrapi.h>
#include <zrcommon/narray.h>
#include <zrcommon/zrctyparray.h>

#include "zrfinventory.h"

class ZRFMgrDB;
class ZRSesDBBase;
class ZRFResultLog;
class ZRFCapture;
class ZRRMVDb;
struct ZRFMgrFormatInfo;
struct ZRFMgrFlatFormatInfo;

// One routing-rule option: its key record and its read data, both cleared with their guard words.
class COptionInfo {
  public:
    COptionInfo();
    // By message type name, then subscription name (bytes ascending), then the larger action sequence
    // number first; -1, 0 or 1.
    int Compare(const COptionInfo& other) const;

    ZRROption key;
    ZRROptionReadData data;
};

// The option values of one action and option name, through the rules manager (its C interface opens
// and closes it; the option-value walk is its class's), in the order its walk gives them.
class ZRRMgrSet;

class ZRFRuleOptions {
  public:
    ZRFRuleOptions() = default;
    ~ZRFRuleOptions();
    ZRFRuleOptions(const ZRFRuleOptions&) = delete;
    ZRFRuleOptions& operator=(const ZRFRuleOptions&) = delete;

    // 1 opened; 0 when the session cannot be used or the rules manager cannot open.
    int Open(ZRSesDBBase* session);
    void Close();
    // The first and next option; 1 delivered, 0 at the end.
    int GetFirstOptionValue(const char* actName, const char* optName, ZRROption* key, ZRROptionReadData* data);
    int GetNextOptionValue(ZRROption* key, ZRROptionReadData* data);

  private:
    ZRRMgrSet* m_rules = nullptr;
};

// The export of everything: every kind in the order that puts referenced kinds first.
class ZRFMgrFormatSet {
  public:
    ZRFMgrFormatSet(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                    const int& recordVersion);
    int IsOk() const { return m_valid; }
    // 1 when everything was written; 0 on a failed kind, or when a format could not be written.
    int ExportAll(std::ostream* out);

    int ExportFields(std::ostream* out);
    // Every component of one kind, through a handler made with the record version given.
    template <class Handler>
    int ExportKind(std::ostream* out, int recordVersion);
    // The kinds whose handlers come with their own records write nothing yet and succeed.
    int ExportFormats(std::ostream* out, bool* formatFailed, ZRFCapture& capture);

  private:
    // -4500 logged, set and written: a handler that cannot be used.
    int InvalidHandler(int line);
    // Writes one format delivered by the walk, with what it references; 1 written.
    int ExportFormat(const ZRFMgrFormatInfo& format, const ZRFMgrFlatFormatInfo& flat, std::ostream* out);

    ZRSesDBBase* m_session;
    ZRFMgrDB* m_fmgr;
    ZRFInventoryList* m_inventory;
    ZRFResultLog* m_log;
    int m_valid;
    int m_recordVersion;
};
