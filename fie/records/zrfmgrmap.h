#pragma once
// Maps: F!5.0.1!18!name,version,description!count!out,in,access,subscript,child,childType,master!...
// A map is named and versioned; a record holds the map's own mappings only, sorted by output field.
// The mappings a map inherits travel as map-link records, written after the maps they name.
#include <xrformats/zrfmgrmap.h>
#include <zrcommon/narray.h>

#include <cstdint>
#include <cstring>
#include <ostream>

#include "zrfinventory.h"

class ZRFMgrDB;
class ZRFResultLog;
class ZRSesDBBase;

// One mapping of a map, as the handler's lists hold it; ordered by output field name in byte order.
class CZRFMgrMapInfo {
  public:
    CZRFMgrMapInfo();
    explicit CZRFMgrMapInfo(const ZRFMgrMapInfo& info) : m_info(info) {}

    ZRFMgrMapInfo& Info() { return m_info; }
    const ZRFMgrMapInfo& Info() const { return m_info; }
    int Compare(const CZRFMgrMapInfo& other) const;

  private:
    ZRFMgrMapInfo m_info;
};

using ZRFMapMappings = NSortArray<CZRFMgrMapInfo, 50>;

class ZRFMgrMap : public ZRFMgrControl {
  public:
    ZRFMgrMap(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog);

    int IsValid() const { return m_valid; }

    // The map of the record's name and version (0: the highest) with the maps it inherits from, the
    // fields and controls of its mappings and its links; no permission record. 1 written or written
    // before in this run; 0 failed, or no such map (nothing logged).
    int Export(const ZRFMgrMapInfo& map, std::ostream* out);
    // Every stored map version with its own mappings and its permission record; 1 all written.
    int ExportAll(std::ostream* out);
    // The record of the item (name, type, version); 1 created, identical, kept, overwritten or renamed.
    int Import(const ZRFInventoryItem& item, char** cursor);
    // 1 printed; 0 the record cannot be parsed.
    int List(const ZRFInventoryItem& item, char** cursor);
    // 1 compared (a difference is reported); 0 the record cannot be parsed or the copy not read.
    int Check(const ZRFInventoryItem& item, char** cursor);

    // The current map's own mappings into the handler's list, or into the list given; 1 read.
    int LoadMappings();
    int LoadDatabaseMappings(ZRFMapMappings& list);

    const ZRFMgrMapInfo& Current() const { return m_info; }
    const ZRFMapMappings& Mappings() const { return m_mappings; }

  private:
    // A map whose export is under way, and the one that asked for it: an export meets a map again on
    // this chain only through a cycle, and a chain has a bounded depth.
    struct Chain {
        const Chain* up;
        const char* name;
        int32_t version;
        int depth;
    };

    int Fail(int32_t code, int32_t dbError, int line);
    void LogResultAndDump();
    // No memory for the record's lists: logged with the result line; 0.
    int NoMemory(int line);
    // The item's name and version into the own item and the current record.
    void TakeItem(const ZRFInventoryItem& item);
    // The item taken and its record parsed; 1 parsed, 0 not (the result line logged).
    int ParseItem(const ZRFInventoryItem& item, char** cursor);
    // The stored map of the current record's name and version into m_database; 1 found.
    int ReadDatabaseCopy();
    // Each link of the current map's ancestry through each(row) (1 goes on); 1 walked (-4291 or -4292
    // logged on a failed read).
    template <class Each>
    int WalkLinks(Each&& each);
    int ExportParentMaps(std::ostream* out, const Chain& self);
    int ExportMapLinks(std::ostream* out);
    int ExportDependencies(std::ostream* out);
    int WriteRecord(std::ostream* out);
    // ParseFields, and nothing left after them.
    int ParseRecord(char** cursor);
    int ParseFields(char** cursor);
    void ResolveRenamed();
    int CheckFailedReferences();
    // The database copy (m_database, dbList) against the parsed record; 0 equal.
    int CompareWithDatabase(const ZRFMapMappings& dbList);
    // The stored mappings of m_database read and compared with the record: 0 equal; 1 different (the
    // differences logged); -1 not read (the record dumped).
    int DiffersFromDatabase();
    int ImportSteps(const ZRFInventoryItem& item, char** cursor);
    int ResolveConflict();
    // In the caller's transaction, which a refusal rolls back (logged, result line and dump): the
    // current record's map (version 0: the next of the name, stored back), then its mappings. With
    // `taken`, a map version that another writer stored since the look-up is rolled back without a
    // report and *taken set, so that the caller reads and compares it.
    int CreateMapAndMappings(bool* taken = nullptr);
    int CreateMappings();

    ZRSesDBBase* m_session;
    ZRFMgrDB* m_fmgr;
    int m_valid = 0;
    ZRFMgrMapInfo m_info;
    ZRFMgrMapInfo m_database;
    int m_mappingCount = 0;
    ZRFMapMappings m_mappings{50, true};
    const Chain* m_chain = nullptr;
};
