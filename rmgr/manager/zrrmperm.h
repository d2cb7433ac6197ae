#pragma once
// The rules manager's permission class: every read, update and delete check on a rule or a
// subscription, their registration, renames and removal, the owner and right changes, the two walks
// (rights of one component, components one user owns) and the rows of export files, all through the
// permission manager. A component is named to the permission manager by a path of four levels: the
// rule or subscription, its message type, its application group and the database node.
#include <cstdint>
#include <string>
#include <vector>

#include "zrcommon/zrrcomponenttypes.h"
#include "xrperms/zrpermissionmgr.h"
#include "xrperms/zrperror.h"
#include "xrperms/zrvdb.h"
#include "xrrules/xrrulesexport.h"
#include "xrrules/zrrapi.h"

class ZRRMVDb;

// Rewrites a legacy reserved application group name in place: a 16-character name beginning with
// "V" or "Z" whose characters from the fourth on read "KAV_FORMATTER" becomes "VELDRA_FORMATTER", a
// 21-character one ending that way in "KAV_OUTPUT_CONTROL" becomes "VELDRA_OUTPUT_CONTROL". Every
// other name stays. Returns 1.
XRRULES_API long MapLegacyReservedName(char* name);

// Writes the audit record of a change made without the permission check the change would otherwise
// need (a forced delete, a skipped update check): log "ZRRmgr", flag 512 (information), index 399,
// with the session user, the operation and the three names of the item.
void ZRRMAuditBypass(ZRRMVDb* store, const char* source, int32_t line, const char* operation, const char* app,
                     const char* msg, const char* item);

// A permission row of an export file that names a user the database does not know: it is skipped, so
// files move between databases with different users.
struct ZRRMDroppedRow {
    bool rule = true;
    std::string app, msg, item, user, right, value;
};

// While one lives on a thread, the permission class hands it every row it skips there for an unknown
// user (the import says each and counts them); the innermost one takes them.
class ZRRMDroppedRows {
  public:
    ZRRMDroppedRows();
    ~ZRRMDroppedRows();
    ZRRMDroppedRows(const ZRRMDroppedRows&) = delete;
    ZRRMDroppedRows& operator=(const ZRRMDroppedRows&) = delete;

    std::vector<ZRRMDroppedRow>& Rows() { return m_rows; }
    // To the innermost collector of the thread; nothing when there is none.
    static void Note(ZRRMDroppedRow row);

  private:
    ZRRMDroppedRows* m_outer;
    std::vector<ZRRMDroppedRow> m_rows;
};

// Results are 1 for success and 0 for failure. A check writes its answer to the caller's allowed
// flag; its result says whether the check could be made. A failed permission manager call leaves its
// number in the error object (GetPermError).
class ZRRMPerm {
  public:
    ZRRMPerm(ZRRMVDb* store, float version);
    ~ZRRMPerm();
    ZRRMPerm(const ZRRMPerm&) = delete;
    ZRRMPerm& operator=(const ZRRMPerm&) = delete;

    long OkToRead(const ZRRRule* key, int* allowed);
    long OkToRead(const ZRRSubs* key, int* allowed);
    long OkToUpdateRule(const ZRRRule* key, int* allowed);
    long OkToUpdateSubscription(const ZRRSubs* key, int* allowed);
    // Allowed only for an owner with the update right; the grant id is written when the record was found.
    long OkToDeleteRule(const ZRRRule* key, int* grantId, int* allowed);
    long OkToDeleteSubscription(const ZRRSubs* key, int* grantId, int* allowed);
    long GetRuleComponentId(const ZRRRule* key, int* grantId);
    long GetSubscriptionComponentId(const ZRRSubs* key, int* grantId);

    // The permission record of a new item: the session user owns it, unless "IgnorePermissions" is set
    // or the version is below 3.0 (rules) or 4.0 (subscriptions), when "PUBLIC" does.
    long InitRulePermissions(const ZRRRule* key);
    long InitSubscriptionPermissions(const ZRRSubs* key);

    long UpdateRuleComponent(const ZRRRule* key, const char* newName);
    long UpdateSubscriptionComponent(const ZRRSubs* key, const char* newName);
    // Kinds: 3 application group, 4 message type.
    long UpdateAllComponentsName(const char* oldName, const char* newName, int kind);
    long UpdateAllComponentsNameInGroup(const char* oldName, const char* newName, const char* parentName,
                                        int kind, int parentKind);
    long DeleteComponent(int grantId);

    // The rights of one component, by participant id, attribute name and sequence number.
    long GetFirstPermission(const ZRRComponent* component, ZRUserPermissionData* row);
    long GetNextPermission(ZRUserPermissionData* row);

    // The import flag is 0 from the facade, 1 for rows of an export file.
    long UpdateOwnerPerm(const ZRRComponent* component, const ZRPermissionData* right, int importFlag);
    long UpdatePublicPerm(const ZRRComponent* component, const ZRPermissionData* right, int importFlag);
    long UpdateUserPerm(const ZRRComponent* component, const ZRUserPermissionData* right, int importFlag);
    long ChangeOwner(const ZRRComponent* component, char* newOwner, int importFlag);
    long SwitchOwner(const ZRRComponent* component, char* newOwner);
    // Makes no ownership check of the session user (the permission library audits each grant moved).
    long ChangeOwnerForHisComponents(const char* oldOwner, const char* newOwner, ZRRComponentTypes type,
                                     int keepRead);

    long GetFirstComponentOwnedByUser(const char* user, ZRRRule* rule);
    long GetFirstComponentOwnedByUser(const char* user, ZRRSubs* subs);
    long GetNextComponentOwnedByUser(ZRRRule* rule);
    long GetNextComponentOwnedByUser(ZRRSubs* subs);

    // One permission row of an export file, the cursor behind its record code; applied to the item.
    long ImportPermission(char** cursor, char* separator, ZRRComponentTypes type);
    // One row read earlier, applied to a rule (type 1).
    long ApplyPermission(ZRRRule key, ZRUserPermissionData row, ZRRComponentTypes type);

    ZRPError* GetPermError() const { return m_error; }

  private:
    struct Names;
    long checkUpdate(const Names& names, int* allowed, int32_t refusal, bool read);
    long checkDelete(const Names& names, int* grantId, int* allowed);
    long componentId(const Names& names, int* grantId);
    long registerItem(const Names& names, double threshold);
    long renameItem(const Names& names, const char* newName);
    template <class Change>
    long onComponentPath(const ZRRComponent* component, int line, bool otherErrorsToUser, Change change);
    long ownedFirst(const char* user, bool rule, Names* out);
    long ownedNext(bool rule, Names* out);
    // Looks the names up in the store after the permission manager found no record for them, so the
    // store posts the "does not exist" code of the first missing one.
    void lookupMissing(const Names& names) const;
    long applyRow(const ZRRComponent* component, ZRUserPermissionData* row, bool fromFile);
    long applyRowAnswer(const ZRRComponent* component, ZRUserPermissionData* row, bool fromFile);
    // A row skipped for a user the database does not know (the last call's error says so) goes to the
    // thread's collector.
    void noteDropped(const ZRRComponent* component, const ZRUserPermissionData& row) const;

    ZRPError* m_error;
    ZRRMVDb* m_store;
    ZRPermissionMgr* m_listMgr;
    float m_version;
};
