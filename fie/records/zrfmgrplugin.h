#pragma once
// Plug-in records (type 22, written as version "5.0.1"): a whole plug-in in one record, its header,
// up to five parameter templates and up to five instances with their parameter values. Import goes
// through the plug-in manager's factory, which gives the plug-in and its instances new ids.
#include <xrformats/zrfmgrplugingroup.h>

#include <cstdint>
#include <ostream>

#include "zrfinventory.h"

class ZRFMgrDB;
class ZRFResultLog;
class ZRSesDBBase;
class ZRUniversalIdentity;

struct ZRFPluginRecord {
    static constexpr const char* kVersion = "5.0.1";
    // The fields after the header "F!5.0.1!22!": name, header fields, template list, instance list
    // (each instance with its value list), type id. Lists end at the first entry with its end flag
    // set, or after five; a shorter list is followed by a terminator entry. 1, or 0 when the stream
    // refused a field.
    static int Write(const ZRFMgrPluginInfo& info, std::ostream& out);
    // The fields after the header name into info (cleared first, the name copied in). A field that is
    // missing or wider than its place in the record: -4004; else 0.
    static int Parse(const char* name, char** cursor, ZRFMgrPluginInfo& info);
    // The eight header fields, the database's first; the number of differences.
    static int Compare(ZRFResultLog& log, const ZRFMgrPluginInfo& db, const ZRFMgrPluginInfo& file);
    // The listing's lines.
    static void List(const ZRFMgrPluginInfo& info, std::ostream& out);
};

class ZRFMgrPlugin : public ZRFMgrControl {
  public:
    ZRFMgrPlugin(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                 const int& recordVersion);

    int IsValid() const { return m_valid; }

    // 1 written, written before in this run, or "NONE"; 0 failed (-4307: the plug-in cannot be read).
    int Export(const char* name, std::ostream* out) override;
    // 1 when every plug-in was written (also when there is none); 0 failed (-4306).
    int ExportAll(std::ostream* out);
    // 1 created, identical, kept, overwritten or renamed; 0 failed.
    int Import(const char* name, char** cursor) override;
    // 1 printed; 0 the record cannot be parsed.
    int List(const char* name, char** cursor);
    // 1 compared (a difference is reported); 0 the record cannot be parsed.
    int Check(const char* name, char** cursor);

    const ZRFMgrPluginInfo& Current() const { return m_info; }

  private:
    int Fail(int32_t code, int32_t dbError, int line);
    int WriteRecord(std::ostream* out);
    int ParseRecord(const char* name, char** cursor);
    // Plug-in, templates, instances and values through the factory under the name given, inside a
    // transaction of their own: 1 all made and committed, 0 rolled back.
    int CreateAll(const char* name);
    int CreateSteps(const char* name);
    // Reads the stored plug-in of the name into m_database; 1 found.
    short ReadDatabaseCopy(const char* name);
    int ResolveConflict();

    ZRSesDBBase* m_session;
    ZRFMgrDB* m_fmgr;
    int m_valid = 0;
    int m_recordVersion;
    ZRFMgrPluginInfo m_info;
    ZRFMgrPluginInfo m_database;
};
