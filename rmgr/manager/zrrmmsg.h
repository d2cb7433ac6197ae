#pragma once
// The rules manager's message-type operations: add, read, rename (everywhere or within one group),
// the deletion check, entire delete and copy with the rules and subscriptions of a group's message
// type, and record 10003 of export files.
#include <cstdint>
#include <iosfwd>

#include "pvx26base/zrrefused.h"
#include "xrrules/zrrapi.h"
#include "zrcommon/zrctyparray.h"

class ZRRMVDb;

// Tells a statement the database refused from a right the user lacks: it notes the session's count of
// refused statements when made.
class ZRRMStatementWatch {
  public:
    explicit ZRRMStatementWatch(ZRRMVDb* store);
    // True when a statement was refused since, with -2729 posted carrying the database's own text.
    bool Refused(const char* source, int32_t line) const;

  private:
    zr::db::RefusedStatements m_refused;
};

// Results are 1 for success and 0 for failure; DeleteEntire returns 2 when some rule or subscription
// could not be deleted for want of rights, 0 when the database refused a statement.
// Nothing is rolled back: the caller's transaction decides.
class ZRRMMsg {
  public:
    explicit ZRRMMsg(ZRRMVDb* store, float version = 5.6f) : m_store(store), m_version(version) {}
    ZRRMMsg(const ZRRMMsg&) = delete;
    ZRRMMsg& operator=(const ZRRMMsg&) = delete;

    long Add(const ZRRMsg* key, const ZRRMsgData* data);
    long Read(const ZRRMsg* key, ZRRMsgData* data);
    // 1 when no group uses the message type.
    long CanDelete(const char* msgName);
    // Renames the message type for every group, with its permission components.
    long UpdateName(const char* oldName, const char* newName);
    // Moves one group's use of a message type, with its rule set, to the message type of the new name.
    long UpdateNameInRuleSet(const char* appName, const char* oldName, const char* newName);
    // Every rule and subscription of the group's message type, then the type from the group.
    // skipPermission goes to each rule and subscription deletion unchanged.
    long DeleteEntire(const ZRRMsg* key, int skipPermission);
    // The message type under its own name into the target group (made when missing).
    long Duplicate(const ZRRMsg* source, const char* targetApp);
    long Duplicate(const ZRRMsg* source, const ZRRMsg* target);

    // ---- export and import ----
    // Record 10003, then the records of every subscription, then those of every rule.
    long Export(const ZRRMsg* key, std::iostream* file, const char* separator, const char* lineEnd,
                void (*progress)(int));
    // One record 10003 from the cursor (just behind the record code); the version of the file decides
    // whether the evaluation type is read. A message type the group has counts as added.
    long Import(char** cursor, const char* separator);
    // Rewrites a reserved name of older versions in place ("V" or "Z" first, then any two characters
    // and "KAV_FORMATTER", "KAV_OUTPUT_CONTROL" or "KAV_RULES"). Returns 1.
    static long MapReservedName(char* name);

    // The rules and the subscriptions (empty rule name: all of the rule set) of a group's message type.
    long GetFirstRule(const ZRRRule* key, ZRRRuleReadData* data);
    long GetNextRule(ZRRRuleReadData* data);
    long GetFirstSubs(const ZRRSubs* key, ZRRSubsReadData* data);
    long GetNextSubs(ZRRSubsReadData* data);

  private:
    ZRRMVDb* m_store;
    float m_version;
    ZRctypArray<ZRRRuleReadData> m_rules;
    ZRctypArray<ZRRSubsReadData> m_subs;
    int32_t m_ruleCursor = 0;
    int32_t m_subsCursor = 0;
};
