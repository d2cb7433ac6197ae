#pragma once
// The rules manager's group operations: add, read, rename, entire delete and copy of application
// groups, the group and message-type walks, and record 10002 of export files. The facade keeps one
// for its walks and frees it.
#include <cstdint>
#include <iosfwd>

#include "xrrules/zrrapi.h"
#include "zrcommon/zrctyparray.h"

class ZRRMVDb;

// Results are 1 for success and 0 for failure; DeleteEntire returns 2 when some message type could not
// be deleted. Nothing is rolled back: the caller's transaction decides.
class ZRRMApp {
  public:
    explicit ZRRMApp(ZRRMVDb* store, float version = 5.6f) : m_store(store), m_version(version) {}
    ZRRMApp(const ZRRMApp&) = delete;
    ZRRMApp& operator=(const ZRRMApp&) = delete;

    long Add(const ZRRApp* key, const ZRRAppData* data);
    long Read(const ZRRApp* key, ZRRAppData* data);
    // Renames the group, and its permission components unless the name is the same.
    long Update(const ZRRApp* key, const ZRRAppUpdate* update);
    // Every message type with its rules and subscriptions, then the group. skipPermission goes to each
    // rule and subscription deletion unchanged.
    long DeleteEntire(const ZRRApp* key, int skipPermission);
    // A new group of that name with a copy of every message type; never into an existing group.
    long Duplicate(const ZRRApp* source, const char* newName);

    long GetFirstApp(ZRRAppReadData* data);
    long GetNextApp(ZRRAppReadData* data);
    // The message types of the key's group.
    long GetFirstMsg(const ZRRMsg* key, ZRRMsgReadData* data);
    long GetNextMsg(ZRRMsgReadData* data);

    // ---- export and import ----
    // Record 10002, then every message type of the group with its subscriptions and rules.
    long Export(const ZRRApp* key, std::iostream* file, const char* separator, const char* lineEnd,
                void (*progress)(int));
    // One record 10002 from the cursor (just behind the record code); a group that exists counts as added.
    long Import(char** cursor, const char* separator);

  private:
    ZRRMVDb* m_store;
    float m_version;
    ZRctypArray<ZRRAppReadData> m_apps;
    int32_t m_appCursor = 0;
    ZRctypArray<ZRRMsgReadData> m_msgs;
    int32_t m_msgCursor = 0;
};
