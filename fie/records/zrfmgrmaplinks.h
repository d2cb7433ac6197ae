#pragma once
// Map links: F!5.0.1!19!child,childVersion,parent,parentVersion! — no name of its own, no permission
// record. Written after the maps they name; an import only creates.
#include <xrformats/zrfmgrmap.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "zrfinventory.h"

class ZRFMgrDB;
class ZRFResultLog;
class ZRSesDBBase;

class ZRFMgrMapLinks {
  public:
    ZRFMgrMapLinks(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFResultLog* resultLog);

    int IsValid() const { return m_valid; }
    // The link the next WriteRecord writes (a map's export fills it row by row).
    ZRFMgrMapLink& Current() { return m_link; }

    // Every stored link, by child name, child version and sequence; 1 written.
    int ExportAll(std::ostream* out);
    // The current link; 1 written.
    int WriteRecord(std::ostream* out);
    // 1 created, or already a link of the child; 0 failed.
    int Import(char** cursor);
    // 1 printed; 0 the record cannot be parsed.
    int List(char** cursor);
    // The map's own links (not those of its parents), in their order: 1 read (none too), 0 when the
    // formatter manager could not read them.
    int OwnLinks(const char* name, int32_t version, std::vector<ZRFMgrMapLink>* out);

  private:
    int ParseRecord(char** cursor);
    void ResolveRenamed();
    // True when the child's own links already name the record's parent and parent version.
    bool AlreadyLinked();
    int Fail(int32_t code, bool withDbError, int line);

    ZRSesDBBase* m_session;
    ZRFMgrDB* m_fmgr;
    ZRFResultLog* m_log;
    ZRFMgrMapLink m_link;
    int m_valid = 0;
};
