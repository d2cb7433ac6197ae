#pragma once
// Permission records: the participants that hold a component's update or owner right travel in the
// export file right after the component's own record, and an import re-creates the grant from them.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pvx26base/zrrefused.h"
#include "zrfinventory.h"

class ZRFMgrDB;
class ZRSesDBBase;
struct ZRMgrComponent;

// One participant: bit 1 the update right, bit 2 the owner right.
struct ZRFParticipant {
    std::string name;
    int32_t rights = 0;
};

// The permission hierarchy id of a record type; 43 (no hierarchy) for types without permissions.
int32_t ZRFHierarchyOfType(int type);

class ZRFMgrPerm {
  public:
    static constexpr int kTextSize = 2048;
    static constexpr int32_t kUpdate = 1;
    static constexpr int32_t kOwner = 2;

    ZRFMgrPerm(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog);

    int IsValid() const { return m_valid; }
    // Writes the component's permission record; 1 written or nothing to write, 0 writing failed.
    int Export(const ZRFInventoryItem& component, std::ostream* out);
    // Applies one permission record (the cursor behind the header's version); 1 applied or passed
    // over for a kept component, 0 failed.
    int Import(const ZRFInventoryItem& header, char** cursor);
    // Reads the record as Import does, changing nothing: 1 read, 0 damaged (-4004 logged, result
    // line written).
    int Read(const ZRFInventoryItem& header, char** cursor);

    const std::vector<ZRFParticipant>& Participants() const { return m_participants; }

    // True when name equals an entry of the ";"-separated list (entries right-trimmed).
    static bool IsInList(const char* name, const char* list);

  private:
    int ReadParticipants();
    // The record's checks and changes, in the transaction Import opened; 1 applied, 0 failed.
    int Apply();
    // A failed change step: the code and the result line, with the database's reason or, for a
    // refusal without one, the right or the participant it lacked; 0.
    int StepFailed(int32_t code, int32_t result, const char* participant, int line);
    int WriteRecord(std::ostream* out);
    int ParseParticipants(char** cursor);
    int EnsureOwnerParticipant();
    int ApplyRename();
    int IsFailedComponent();
    ZRMgrComponent Component() const;
    // Logs the code (unless statusOnly), sets the status with the call's result as database error.
    void Fail(int32_t code, int32_t callResult, bool logged, int line);
    // The result line naming the component as owner, as the failed permission steps write it.
    void OwnerResult();
    // The database's text of a statement that failed since the record began; empty when none did.
    std::string DatabaseReason() const;
    void NameResult();
    std::string SessionParticipant();
    // True when the component's stored participants and rights are those of the parsed record: then
    // the record is applied without a new grant, which an importer who no longer owns the component
    // could not make.
    bool HoldsRecordRights();
    // The stored permissions stayed where the record would replace them: the importing user may not
    // (the owner may have handed the component to another user since the export). 0.
    int NotReplaced(int line);

    ZRSesDBBase* m_session;
    ZRFMgrDB* m_fmgr;
    ZRFResultLog* m_log;
    ZRFInventoryList* m_inventory;
    ZRFInventoryItem m_item;
    int32_t m_valid = 0;
    // HoldsRecordRights found permissions stored for the component.
    bool m_rightsStored = false;
    // Statements the database refused since the record's work began.
    zr::db::RefusedStatements m_refused{nullptr};
    std::vector<ZRFParticipant> m_participants;
};
