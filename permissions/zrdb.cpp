// ZRDb: the permission tables through one statement object of a session. Every outside value is
// bound; the legacy session types keep the user statements of the dialect module.
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pvx26base/zrcounter.h"
#include "pvx26base/zrdialect.h"
#include "pvx26base/zrparticipantname.h"
#include "pvx26base/zrsesdbbase.h"
#include "xrperms/zrpcalledge.h"
#include "xrperms/zrvdb.h"
#include "zrpinternal.h"

namespace {

// Keys longer than this are refused on writing, while key columns are cut to it on reading.
constexpr size_t kKeyWidth = 120;   // CMPNT_KEY
// Buffers that receive such a name need one byte more, 33, for the terminator.
constexpr size_t kNameWidth = 32;   // participant, attribute and node names as read
constexpr size_t kKindWidth = 63;   // CMPNT_TYPE as cached

// Cuts blanks only, not tabs or other white space, and copies nothing: the result views the
// caller's characters. A text of blanks alone becomes empty.
std::string_view rtrim(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A key as stored: trailing blanks cut. False for a null key, one empty after cutting, or one longer
// than its column.
bool prepareKey(const char* key, size_t room, std::string* out) {
    if (key == nullptr) return false;
    // `room` bounds the read, so a fixed field without a terminator is not overrun. Callers
    // holding plain strings pass 122, two more than the column width, so that a key of 121
    // characters is seen as 121 long and refused instead of being cut to 120 and accepted.
    std::string_view k = rtrim(std::string_view(key, strnlen(key, room)));
    // On refusal `out` keeps its old value, so callers must look at the result before they use it.
    if (k.empty() || k.size() > kKeyWidth) return false;
    out->assign(k);
    return true;
}

// Copies a text into a fixed buffer of `size` bytes, cut to size - 1 and terminated.
void copyText(char* buffer, size_t size, std::string_view text) {
    // `size` must be at least 1, since size - 1 would wrap around at 0. With a size of 33, a text
    // of 40 characters gives 32 characters and a terminator at index 32.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// The process-wide caches, each keyed by the database it was read from. They are filled only from
// committed rows (never while the session is inside a transaction, whose rows another session cannot
// see and a rollback takes back) and emptied per database by ZRPermClearCaches.
struct Caches {
    // Guards all the maps below. The methods release it before they run a statement, so a slow
    // database does not hold up other sessions. It is not recursive: code holding it must not call
    // a function that locks it again.
    std::mutex lock;
    // Pairs of kind name and HIERARCHY_ID, searched in order, so the first pair with a matching
    // name wins.
    std::map<std::string, std::vector<std::pair<std::string, int32_t>>> kinds;
    std::map<std::string, std::string> nodes;
    std::map<std::string, int32_t> sessionUsers;  // database key + user name
    // Participant ids by name, within each database. Only names that were found are stored; a
    // missing name is queried again each time and so is seen once it has been entered.
    std::map<std::string, std::map<std::string, int32_t>> participants;
    std::map<std::string, std::vector<int32_t>> hierarchyIds;
};

Caches& caches() {
    // Built on the first call, which C++ makes safe between threads, and shared by all sessions of
    // the process.
    static Caches c;
    return c;
}

// The name column of a format component, by the kind of its one-level grant; any other kind names a
// control descriptor.
const char* componentNameQuery(std::string_view kind) {
    static const std::pair<const char*, const char*> kQueries[] = {
        {"Field", "SELECT FLD_NAME FROM ZRF_FLD WHERE FLD_ID = ?"},
        {"Literal", "SELECT LITRL_NAME FROM ZRF_LITRL WHERE LITRL_ID = ?"},
        // Patterns share the code table and its ids: only the data type's row names the type.
        {"User Defined Type", "SELECT DSCR FROM ZRF_CODE WHERE CD_ID = ? AND CD_TYPE = 'DATA_TYPE'"},
        {"Input Control", "SELECT CNTL_NAME FROM ZRF_INPUT_CNTL WHERE INPUT_CNTL_ID = ?"},
        {"Output Control", "SELECT CNTL_NAME FROM ZRF_OUT_MSTR WHERE OUTPUT_CNTL_ID = ?"},
        {"Format", "SELECT FMT_NAME FROM ZRF_FMT WHERE FMT_ID = ?"},
        {"Format Collection", "SELECT FMT_GRP_NAME FROM ZRF_FMT_GRP WHERE FMT_GRP_ID = ?"},
        {"Format Map", "SELECT NAME FROM ZR_CMPNT WHERE ID = ?"},
    };
    // The comparison is by content and exact, including case and blanks, because `kind` is a
    // string_view.
    for (const auto& [name, sql] : kQueries) {
        if (kind == name) return sql;
    }
    // The result is never null, so the caller can run it without a check.
    return "SELECT CNTL_NAME FROM ZRF_CNTL_DSCR WHERE CNTL_ID = ?";
}

// The order matters when several grants share a key and kind: findGrant takes the first row, which
// is the one with the lowest grant id.
const char* const kFindGrant1 =
    "SELECT GRANT_ID FROM ZR_CMPNT_GRANT WHERE CMPNT_KEY = ? AND HIERARCHY_ID = ? ORDER BY GRANT_ID";
// The item's own level (the first) is the one key that few grants share; the other levels are looked
// up by grant id. Written as expressions, their keys cannot lead a plan without statistics, which
// would walk every grant of a message type (or of a whole group) for each look-up.
const char* const kFindGrant4 =
    "SELECT A.GRANT_ID FROM ZR_CMPNT_GRANT A, ZR_CMPNT_GRANT B, ZR_CMPNT_GRANT C, ZR_CMPNT_GRANT D "
    "WHERE A.GRANT_ID = B.GRANT_ID AND B.GRANT_ID = C.GRANT_ID AND C.GRANT_ID = D.GRANT_ID "
    "AND A.CMPNT_KEY = ? AND A.HIERARCHY_ID = ? AND B.CMPNT_KEY || '' = ? AND B.HIERARCHY_ID + 0 = ? "
    "AND C.CMPNT_KEY || '' = ? AND C.HIERARCHY_ID + 0 = ? AND D.CMPNT_KEY || '' = ? AND D.HIERARCHY_ID + 0 = ? "
    "ORDER BY A.GRANT_ID";

// Implements the permission tables on one statement object. Methods return 1 on success and 0 on
// failure, with the reason left in the error object. Most check their arguments first, then reset
// the error, then run their statements. Each run replaces the previous result, so column values
// must be taken before the next one. No method opens or ends a transaction: grouping several
// writes is up to the caller.
class ZRDb : public ZRVDb {
  public:
    // The session must not be null, as it is dereferenced here. Without a caller's error object
    // the base class gets the address of m_ownError, a member not yet constructed at that point,
    // so the base constructor may keep the address but must not use the object.
    ZRDb(ZRSesDBBase* session, ZRPError* error)
        : ZRVDb(session, error != nullptr ? error : &m_ownError),
          m_st(session->createStatement()),
          m_key(zr::db::databaseIdentityKey(*session)) {}
    // The object owns its statement, which is why copying is deleted: two copies would delete the
    // same one.
    ~ZRDb() override { delete m_st; }
    ZRDb(const ZRDb&) = delete;
    ZRDb& operator=(const ZRDb&) = delete;

    // Fills this database's kind cache unless it holds two kinds or more; inside a transaction the
    // kinds read are kept by this object only.
    int LoadKinds();

    int GetNextId(const char* idType, int32_t* nextId) override;
    int GetNode(char* nodeName) override;
    int GetHierarchyLevel(const char* kind, int32_t* level) override;
    int GetHierarchyId(const char* kind, int32_t* hierarchyId) override;
    int AddComponent(int32_t grantId, int32_t hierarchyId, int32_t seqNum, const char* key) override;
    int LoadComponent(int levels, ZRctypArray<ZRComponentData>* path, int32_t* grantId) override;
    int UpdateComponent(int levels, ZRctypArray<ZRComponentData>* oldPath,
                        ZRctypArray<ZRComponentData>* newPath) override;
    int UpdateAllComponentsName(const char* oldKey, const char* newKey, const char* kind) override;
    int UpdateAllComponentsNameInGroup(const char* oldKey, const char* newKey, const char* parentKey,
                                       const char* parentKind, const char* kind) override;
    int DeleteComponent(int32_t grantId) override;
    int GetComponentKeys(int levels, int32_t grantId, ZRctypArray<ZRComponentData>* path) override;
    int AddUser(const char* userName, int32_t* participantId, int flag) override;
    int AddCurrentUser(int32_t* participantId) override;
    int AddPublicUser(int32_t* participantId) override;
    int GetUserId(const char* userName, int32_t* participantId) override;
    int GetCurrentUserId(int32_t* participantId) override;
    int AddPermission(int32_t grantId, int32_t participantId, int32_t seqNum, const char* attrName,
                      const char* attrValue) override;
    int LoadPermission(int32_t grantId, const int32_t* participantId, ZRPermissionData* permission) override;
    int FindPermissionHolder(int32_t grantId, int32_t* participantId, const ZRPermissionData* permission) override;
    int UpdatePermission(int32_t grantId, int32_t participantId, const ZRPermissionData* permission) override;
    int MovePermission(int32_t grantId, int32_t newParticipantId, const char* attrName,
                       const char* attrValue) override;
    int LoadPermissionList(int32_t grantId, ZRctypArray<ZRUserPermissionData>* list) override;
    int ChangeUser(int32_t grantId, int32_t oldParticipantId, int32_t newParticipantId) override;
    int DeletePermissionSet(int32_t grantId, int32_t participantId) override;
    int GetComponentsWhereUserHasPermission(int32_t participantId, ZRctypArray<int>* grantIds, const char* kind,
                                            const ZRPermissionData* permission) override;

  private:
    // Returns 0 so that a method can record the reason and fail in one statement, as in `return
    // api(...)`.
    int api(int number) {
        m_error->SetErrorNo(ZRPErrorApi, number);
        return 0;
    }
    int db(int number) {
        m_error->SetErrorNo(ZRPErrorDb, number);
        return 0;
    }
    // Clears what an earlier call left behind. Methods call it after their argument checks, so a
    // refused argument leaves its own number standing.
    void noError() { m_error->SetErrorNo(ZRPErrorDb, ZRP_DB_NO_ERROR); }
    // Callers read the result as the number of rows found or changed, and a value below 0 as a
    // failed statement. Whether 0 is a failure is for each caller to decide.
    int run(const char* sql, const std::vector<ZRSqlParam>& params = {}) { return m_st->execute(sql, params); }
    int run(const zr::db::BoundSql& statement) { return m_st->execute(statement.sql.c_str(), statement.params); }
    // Column text of the last query, cut to `width` characters and trailing blanks.
    std::string_view text(int row, int col, size_t width) const {
        // The width is applied before the blanks are cut, so "abc   xyz" read with a width of 5
        // gives "abc". The result is only a view; callers copy it before they run another
        // statement.
        std::string_view v = m_st->column(row, col).view();
        return rtrim(v.substr(0, width));
    }
    int32_t number(int row, int col) const { return m_st->column(row, col).asInt(); }

    // HIERARCHY_ID of a kind, read from the database; -5504 when there is none.
    bool queryKindId(const char* kind, int32_t* id);
    // The levels a key path operation accepts: 1 or 4. Other counts above 0 are refused with -5007.
    bool pathLevels(int levels) { return levels == 1 || levels == 4; }
    // The prepared keys of the first `levels` levels; false when one is empty or overlong.
    bool pathKeys(int levels, ZRctypArray<ZRComponentData>& path, std::vector<std::string>* keys);
    // The kind ids of the first `levels` levels, from the kind cache or from the database; -5504 when
    // one is unknown.
    bool pathKindIds(int levels, ZRctypArray<ZRComponentData>& path, bool cached, std::vector<int32_t>* ids);
    // The grant of a path whose keys and kind ids are given; -5506 when none.
    bool findGrant(const std::vector<std::string>& keys, const std::vector<int32_t>& ids, int32_t* grantId);
    // The participant id of a name, by a query: 1 found, 0 not found, -1 failed.
    int queryParticipant(const std::string& name, int32_t* id);
    // A new participant id and the insert of a name with it.
    int insertParticipant(const std::string& name, int32_t* participantId);

    // Rows read inside a transaction may be taken back: they go to the process-wide caches only when
    // the session is outside one.
    bool mayCache() const { return !m_session->inTransaction(); }

    // Stands in when the creator passes no error object, so that m_error can be used without a
    // null check.
    ZRPError m_ownError;
    ZRSqlObj* m_st;
    // Computed once at construction; it selects this database's entries in the shared caches.
    std::string m_key;
    std::vector<std::pair<std::string, int32_t>> m_ownKinds;  // read inside a transaction
};

int ZRDb::LoadKinds() {
    Caches& c = caches();
    {
        // The lock covers only the look at the cache and is released for the query. Two threads
        // may therefore both read the table; the second finds the cache filled further down and
        // keeps what is there.
        std::lock_guard<std::mutex> lock(c.lock);
        // operator[] creates an empty entry for a new database. That does no harm, as an entry
        // with fewer than two kinds counts as not loaded.
        if (c.kinds[m_key].size() >= 2) return 1;
    }
    const int rows = run("SELECT HIERARCHY_ID, CMPNT_TYPE FROM ZR_HIERARCHY");
    if (rows < 1) return db(ZRP_DB_KIND);
    std::vector<std::pair<std::string, int32_t>> kinds;
    // Rows are stored last to first. Since look-ups take the first match, the later row wins if
    // two rows carry the same kind.
    for (int r = rows - 1; r >= 0; --r) kinds.emplace_back(std::string(text(r, 1, kKindWidth)), number(r, 0));
    // Kinds read inside a transaction stay with this object. They serve GetHierarchyId for as long
    // as the shared cache has none for this database.
    if (!mayCache()) {
        m_ownKinds = std::move(kinds);
        return 1;
    }
    std::lock_guard<std::mutex> lock(c.lock);
    auto& cached = c.kinds[m_key];
    if (cached.size() < 2) cached = std::move(kinds);
    return 1;
}

int ZRDb::GetNextId(const char* idType, int32_t* nextId) {
    if (idType == nullptr || nextId == nullptr) return api(ZRP_API_NEXT_ID);
    noError();
    *nextId = 0;
    int32_t id = 0;
    // Participant ids come from a counter that starts at 1. `*nextId` is set only when a number
    // was drawn and stays 0 otherwise, so 0 never stands for a valid id. A failed insert of the
    // counter row has its own error number; a missing row and a failed step share the other.
    switch (zr::db::drawCounter(*m_session, zr::db::CounterTable::Participants, {idType},
                                zr::db::CounterStep().startAt(1), &id)) {
        case zr::db::CounterResult::Drawn:
            *nextId = id;
            return 1;
        case zr::db::CounterResult::InsertFailed:
            return db(ZRP_DB_COUNTER);
        case zr::db::CounterResult::NoRow:
        case zr::db::CounterResult::Failed:
            break;
    }
    return db(ZRP_DB_COUNTER_UPDATE);
}

// `nodeName` must have room for 33 bytes, as both the cached and the queried name are copied with
// that size.
int ZRDb::GetNode(char* nodeName) {
    if (nodeName == nullptr) return api(ZRP_API_NODE);
    noError();
    Caches& c = caches();
    {
        std::lock_guard<std::mutex> lock(c.lock);
        auto it = c.nodes.find(m_key);
        if (it != c.nodes.end()) {
            copyText(nodeName, kNameWidth + 1, it->second);
            return 1;
        }
    }
    // A failed query and a missing row are reported alike; in both cases the caller's buffer is
    // left as it was.
    if (run("SELECT ATTR_VAL FROM ZR_NODE_MSTR WHERE ATTR_NAME = 'ZRDatabaseName'") < 1) return db(ZRP_DB_NODE);
    const std::string node(text(0, 0, kNameWidth));
    copyText(nodeName, kNameWidth + 1, node);
    if (!mayCache()) return 1;
    std::lock_guard<std::mutex> lock(c.lock);
    // emplace keeps an entry that another thread stored meanwhile. A changed node name is
    // therefore seen only after the database's entries have been forgotten.
    c.nodes.emplace(m_key, node);
    return 1;
}

// Asks the database each time, unlike GetHierarchyId, which answers from the kinds already loaded.
int ZRDb::GetHierarchyLevel(const char* kind, int32_t* level) {
    if (kind == nullptr || level == nullptr) return api(ZRP_API_LEVEL);
    noError();
    *level = 0;
    if (run("SELECT HIERARCHY_LVL FROM ZR_HIERARCHY WHERE CMPNT_TYPE = ?", {kind}) < 1) return db(ZRP_DB_KIND);
    *level = number(0, 0);
    return 1;
}

// Runs no query: it depends on LoadKinds having filled the shared cache or m_ownKinds. A kind
// added to the table since then is reported as unknown.
int ZRDb::GetHierarchyId(const char* kind, int32_t* hierarchyId) {
    if (kind == nullptr || hierarchyId == nullptr) return api(ZRP_API_KIND);
    noError();
    *hierarchyId = 0;
    Caches& c = caches();
    std::lock_guard<std::mutex> lock(c.lock);
    const auto& cached = c.kinds[m_key];
    // The object's own kinds count only while the shared list for this database is empty; the two
    // lists are never merged.
    for (const auto& [name, id] : cached.empty() ? m_ownKinds : cached) {
        if (name == kind) {
            *hierarchyId = id;
            return 1;
        }
    }
    return db(ZRP_DB_KIND);
}

// The counterpart of GetHierarchyId that goes to the table, so it also sees kinds entered after
// the cache was filled. `*id` is written only on success.
bool ZRDb::queryKindId(const char* kind, int32_t* id) {
    if (run("SELECT HIERARCHY_ID FROM ZR_HIERARCHY WHERE CMPNT_TYPE = ?", {kind}) < 1) {
        db(ZRP_DB_KIND);
        return false;
    }
    *id = number(0, 0);
    return true;
}

int ZRDb::AddComponent(int32_t grantId, int32_t hierarchyId, int32_t seqNum, const char* key) {
    std::string k;
    if (!prepareKey(key, kKeyWidth + 2, &k)) return api(ZRP_API_ADD_KEY);
    noError();
    // Writes one level of a grant. A four-level grant is four such rows under one grant id, which
    // is how the four-way join finds it again. The key is stored without trailing blanks, in the
    // same form the look-ups use.
    if (run("INSERT INTO ZR_CMPNT_GRANT (GRANT_ID, HIERARCHY_ID, CMPNT_KEY, SEQ_NUM) VALUES (?, ?, ?, ?)",
            {grantId, hierarchyId, k, seqNum}) != 1) {
        return db(ZRP_DB_GRANT_INSERT);
    }
    return 1;
}

bool ZRDb::pathKeys(int levels, ZRctypArray<ZRComponentData>& path, std::vector<std::string>* keys) {
    keys->clear();
    for (int i = 0; i < levels; ++i) {
        std::string k;
        // The field's own size is the bound, so a component key that fills its array without a
        // terminator is still read within it. The first bad key ends the loop and leaves `keys`
        // incomplete.
        if (!prepareKey(path.At(i).componentKey, sizeof(ZRComponentData::componentKey), &k)) return false;
        keys->push_back(std::move(k));
    }
    return true;
}

bool ZRDb::findGrant(const std::vector<std::string>& keys, const std::vector<int32_t>& ids, int32_t* grantId) {
    std::vector<ZRSqlParam> params;
    // The parameters alternate key and kind id, level by level, in the order of the placeholders:
    // two values for one level, eight for four. Any count of keys other than 1 picks the
    // four-level statement, so callers must let only 1 or 4 through.
    for (size_t i = 0; i < keys.size(); ++i) {
        params.emplace_back(keys[i]);
        params.emplace_back(ids[i]);
    }
    if (run(keys.size() == 1 ? kFindGrant1 : kFindGrant4, params) < 1) {
        db(ZRP_DB_GRANT_NOT_FOUND);
        return false;
    }
    *grantId = number(0, 0);
    return true;
}

// The kind of a path level as a bounded text.
static std::string kindOf(ZRctypArray<ZRComponentData>& path, int i) {
    const char* type = path.At(i).componentType;
    return std::string(type, strnlen(type, sizeof(ZRComponentData::componentType)));
}

bool ZRDb::pathKindIds(int levels, ZRctypArray<ZRComponentData>& path, bool cached, std::vector<int32_t>* ids) {
    ids->clear();
    for (int i = 0; i < levels; ++i) {
        int32_t id = 0;
        const std::string kind = kindOf(path, i);
        // `cached` chooses the source: the loaded kinds or a query for each level. Either way the
        // failing call has already set the error, so only false is passed on.
        if (!(cached ? GetHierarchyId(kind.c_str(), &id) == 1 : queryKindId(kind.c_str(), &id))) return false;
        ids->push_back(id);
    }
    return true;
}

// Turns a path of keys and kinds into its grant id. The kinds come from the cache, so a look-up
// costs a single statement whether the path has one level or four.
int ZRDb::LoadComponent(int levels, ZRctypArray<ZRComponentData>* path, int32_t* grantId) {
    if (grantId == nullptr || path == nullptr) return api(ZRP_API_PATH);
    *grantId = 0;
    if (levels > 0 && !pathLevels(levels)) return api(ZRP_API_PATH);
    std::vector<std::string> keys;
    if (levels > 0 && !pathKeys(levels, *path, &keys)) return api(ZRP_API_PATH);
    noError();
    // With no levels there is nothing to find: the result is 0, but the error object says no
    // error. Callers must read both to tell this from a failure.
    if (levels < 1) return 0;
    std::vector<int32_t> ids;
    if (!pathKindIds(levels, *path, true, &ids)) return 0;
    noError();
    return findGrant(keys, ids, grantId) ? 1 : 0;
}

int ZRDb::UpdateComponent(int levels, ZRctypArray<ZRComponentData>* oldPath,
                          ZRctypArray<ZRComponentData>* newPath) {
    if (oldPath == nullptr || newPath == nullptr) return api(ZRP_API_PATH);
    if (levels > 0 && !pathLevels(levels)) return api(ZRP_API_PATH);
    std::vector<std::string> oldKeys, newKeys;
    // Both paths are checked in full before anything is written, so a bad new key at the last
    // level leaves the grant untouched.
    if (levels > 0 && (!pathKeys(levels, *oldPath, &oldKeys) || !pathKeys(levels, *newPath, &newKeys))) {
        return api(ZRP_API_PATH);
    }
    noError();
    if (levels < 1) return 0;
    std::vector<int32_t> ids;
    // The kinds are taken from the old path alone; those in the new path are not read. A rename
    // can change keys, but not the kind of a level.
    if (!pathKindIds(levels, *oldPath, false, &ids)) return 0;
    int32_t grant = 0;
    if (!findGrant(oldKeys, ids, &grant)) return 0;
    for (int i = 0; i < levels; ++i) {
        // One statement for each level, each of which must change a row. If the third of four
        // fails, the first two have already run, so taking them back depends on the caller's
        // transaction.
        if (run("UPDATE ZR_CMPNT_GRANT SET CMPNT_KEY = ? WHERE GRANT_ID = ? AND HIERARCHY_ID = ?",
                {newKeys[i], grant, ids[i]}) < 1) {
            return db(ZRP_DB_KEY_RENAME);
        }
    }
    return 1;
}

int ZRDb::UpdateAllComponentsName(const char* oldKey, const char* newKey, const char* kind) {
    std::string from, to;
    if (!prepareKey(oldKey, kKeyWidth + 2, &from) || !prepareKey(newKey, kKeyWidth + 2, &to)) {
        return api(ZRP_DB_KEY_RENAME);
    }
    if (kind == nullptr) return api(ZRP_DB_KEY_RENAME);
    noError();
    int32_t id = 0;
    if (!queryKindId(kind, &id)) return 0;
    // Only a failed statement is an error. If no grant uses the old key, nothing changes and the
    // call still succeeds, unlike UpdateComponent, where the grant must exist.
    if (run("UPDATE ZR_CMPNT_GRANT SET CMPNT_KEY = ? WHERE CMPNT_KEY = ? AND HIERARCHY_ID = ?", {to, from, id}) <
        0) {
        return db(ZRP_DB_KEY_RENAME);
    }
    return 1;
}

int ZRDb::UpdateAllComponentsNameInGroup(const char* oldKey, const char* newKey, const char* parentKey,
                                         const char* parentKind, const char* kind) {
    std::string from, to, parent;
    if (!prepareKey(oldKey, kKeyWidth + 2, &from) || !prepareKey(newKey, kKeyWidth + 2, &to) ||
        !prepareKey(parentKey, kKeyWidth + 2, &parent)) {
        return api(ZRP_DB_KEY_RENAME);
    }
    noError();
    int32_t parentId = 0, id = 0;
    // Here the ids come from the loaded kinds, not from the table. A null kind is refused inside
    // GetHierarchyId, which also sets the error.
    if (!GetHierarchyId(parentKind, &parentId) || !GetHierarchyId(kind, &id)) return 0;
    // EXISTS restricts the rename to grants that also hold the parent's row. If grant 5 has the
    // keys G1 and X, and grant 6 has G2 and X, renaming X under G1 changes only the row of grant
    // 5.
    if (run("UPDATE ZR_CMPNT_GRANT SET CMPNT_KEY = ? WHERE CMPNT_KEY = ? AND HIERARCHY_ID = ? AND EXISTS "
            "(SELECT 1 FROM ZR_CMPNT_GRANT B WHERE B.GRANT_ID = ZR_CMPNT_GRANT.GRANT_ID AND B.CMPNT_KEY = ? "
            "AND B.HIERARCHY_ID = ?)",
            {to, from, id, parent, parentId}) < 0) {
        return db(ZRP_DB_KEY_RENAME);
    }
    return 1;
}

int ZRDb::DeleteComponent(int32_t grantId) {
    noError();
    // Removes the rows of all levels, then the rights that hang on the same grant id. Finding no
    // rows is not an error in either step, so deleting an unknown grant succeeds. If the first
    // delete fails, the rights are not touched.
    if (run("DELETE FROM ZR_CMPNT_GRANT WHERE GRANT_ID = ?", {grantId}) < 0) return db(ZRP_DB_GRANT_DELETE);
    if (run("DELETE FROM ZR_PERMISSION_LIST WHERE GRANT_ID = ?", {grantId}) < 0) return db(ZRP_DB_GRANT_DELETE);
    return 1;
}

// `path` works both ways: the caller fills in the kind of each level and receives the keys. For
// one level the stored key is an id, and the component's name is returned in its place.
int ZRDb::GetComponentKeys(int levels, int32_t grantId, ZRctypArray<ZRComponentData>* path) {
    if (grantId == 0 || path == nullptr) return api(ZRP_API_PATH);
    if (levels > 0 && !pathLevels(levels)) return api(ZRP_API_PATH);
    noError();
    if (levels < 1) return 0;
    std::vector<int32_t> ids;
    if (!pathKindIds(levels, *path, false, &ids)) return 0;
    if (levels == 1) {
        if (run("SELECT CMPNT_KEY FROM ZR_CMPNT_GRANT WHERE GRANT_ID = ? AND HIERARCHY_ID = ?", {grantId, ids[0]}) <
            1) {
            return db(ZRP_DB_GRANT_NOT_FOUND);
        }
        // The key of a one-level grant is a format component's id: hand out its name.
        const std::string key(text(0, 0, kKeyWidth));
        int32_t componentId = 0;
        // The whole key must be a number that fits 32 bits. "12" passes; "12a" stops before its
        // end, and "99999999999" is out of range, so both count as not found.
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), componentId);
        if (key.empty() || ec != std::errc() || end != key.data() + key.size()) return db(ZRP_DB_GRANT_NOT_FOUND);
        // The kind picks the table: key "12" with kind "Field" reads FLD_NAME of field 12. This
        // run replaces the previous result, which is why the key was copied into a string first.
        if (run(componentNameQuery(kindOf(*path, 0)), {componentId}) != 1) return db(ZRP_DB_GRANT_NOT_FOUND);
        copyText(path->At(0).componentKey, sizeof(ZRComponentData::componentKey), text(0, 0, kKeyWidth));
        return 1;
    }
    // The four aliases are bound to the kinds in the caller's order, so column i of the row is the
    // key of level i, whatever order the rows were inserted in.
    if (run("SELECT A.CMPNT_KEY, B.CMPNT_KEY, C.CMPNT_KEY, D.CMPNT_KEY FROM ZR_CMPNT_GRANT A, ZR_CMPNT_GRANT B, "
            "ZR_CMPNT_GRANT C, ZR_CMPNT_GRANT D WHERE A.GRANT_ID = B.GRANT_ID AND B.GRANT_ID = C.GRANT_ID AND "
            "C.GRANT_ID = D.GRANT_ID AND A.GRANT_ID = ? AND A.HIERARCHY_ID = ? AND B.HIERARCHY_ID = ? AND "
            "C.HIERARCHY_ID = ? AND D.HIERARCHY_ID = ?",
            {grantId, ids[0], ids[1], ids[2], ids[3]}) < 1) {
        return db(ZRP_DB_GRANT_NOT_FOUND);
    }
    for (int i = 0; i < 4; ++i) {
        copyText(path->At(i).componentKey, sizeof(ZRComponentData::componentKey), text(0, i, kKeyWidth));
    }
    return 1;
}

// The three results keep "no such name" apart from "could not ask", since only the first is a
// reason to insert. `*id` is written only when the name is found.
int ZRDb::queryParticipant(const std::string& name, int32_t* id) {
    const int rows = run("SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = ?", {name});
    if (rows < 0) return -1;
    if (rows == 0) return 0;
    *id = number(0, 0);
    return 1;
}

int ZRDb::insertParticipant(const std::string& name, int32_t* participantId) {
    int32_t id = 0;
    if (!GetNextId("PARTICIPANT_ID", &id)) return 0;
    // Another writer may enter the name since the look-up: its row is the participant. The insert then
    // adds nothing rather than failing, so the server logs no refused statement for a race that is won.
    const int inserted = run(
        "INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) VALUES (?, ?) ON CONFLICT DO NOTHING",
        {id, name});
    // Say id 41 was drawn, but another session entered the name as 40: the insert reports 0 rows,
    // the second look-up returns 40, and 41 stays unused. An insert refused as a duplicate takes
    // the same path.
    if (inserted != 1) {
        if ((inserted == 0 || zr::db::isDuplicateKeyError(*m_session)) && queryParticipant(name, participantId) == 1)
            return 1;
        return db(ZRP_DB_PARTICIPANT_INSERT);
    }
    *participantId = id;
    return 1;
}

// Enters a database user as a participant, or returns the id the user already has. The name is
// checked for length, brought to the dialect's case, looked up among the database's users and only
// then among the participants; each step needs the one before it.
int ZRDb::AddUser(const char* userName, int32_t* participantId, int flag) {
    if (userName == nullptr || participantId == nullptr) return api(ZRP_API_ADD_USER);
    noError();
    *participantId = 0;
    const char* type = m_session->getSessionType();
    // A nonzero flag matters only for session types that refuse users with one. An unknown session
    // type is refused with any flag.
    if (!zr::db::isKnownSessionType(type) || (flag != 0 && zr::db::refusesUsersWithFlag(type))) {
        return db(ZRP_DB_USER_UNKNOWN);
    }
    // A name no participant holds could never be entered, whether or not the database knows it: the
    // participant insert is what fails, and the message says why.
    if (zr::db::longerThanParticipant(*m_session, userName)) {
        zr::perm::reportNameTooLong(userName);
        return db(ZRP_DB_PARTICIPANT_INSERT);
    }
    const std::string name = zr::db::userNameCase(type, userName);
    if (run(zr::db::userExistsQuery(type, name)) < 1) return db(ZRP_DB_USER_UNKNOWN);
    // A failed look-up is no answer: inserting then would hide the failure behind a taken name.
    const int found = queryParticipant(name, participantId);
    if (found == 1) return 1;
    if (found < 0) return db(ZRP_DB_USER_UNKNOWN);
    return insertParticipant(name, participantId);
}

int ZRDb::AddCurrentUser(int32_t* participantId) {
    if (participantId == nullptr) return api(ZRP_API_ADD_USER);
    noError();
    *participantId = 0;
    const char* type = m_session->getSessionType();
    const std::string user = m_session->getUserName() != nullptr ? m_session->getUserName() : "";
    const zr::db::Dialect dialect = zr::db::dialectOf(type);
    // The checks on length and client encoding, with their user messages, apply to SQLite and
    // PostgreSQL sessions only. Other known types go straight to the look-up.
    const bool ours = dialect == zr::db::Dialect::SQLite || dialect == zr::db::Dialect::PostgreSQL;
    if (!zr::db::isKnownSessionType(type)) return db(ZRP_DB_PARTICIPANT_INSERT);
    if (ours && zr::db::longerThanParticipant(*m_session, user.c_str())) {
        zr::perm::reportNameTooLong(user.c_str());
        return db(ZRP_DB_PARTICIPANT_INSERT);
    }
    // A name the client encoding cannot hold reads as "": no participant can be entered for it.
    if (const std::string unheld = zr::db::unheldSessionUser(*m_session); ours && !unheld.empty()) {
        zr::perm::reportNameUnheld(unheld, zr::db::sessionClientEncoding(*m_session));
        return db(ZRP_DB_PARTICIPANT_INSERT);
    }
    // The session user enters the statement as an SQL expression with its own parameters. The text
    // of the look-up is kept in a string because it may run a second time, after a lost insert.
    const zr::db::BoundSql who = zr::db::currentUserExpression(type, user);
    const std::string lookUp = "SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = " + who.sql;
    const int found = run(lookUp.c_str(), who.params);
    if (found < 0) return db(ZRP_DB_PARTICIPANT_INSERT);
    if (found >= 1) {
        *participantId = number(0, 0);
        return 1;
    }
    // The counter is touched only once the look-up has found no row, so calls for a user already
    // entered use up no ids.
    int32_t id = 0;
    if (!GetNextId("PARTICIPANT_ID", &id)) return 0;
    const int inserted = run(zr::db::insertSessionUserStatement(type, id, user));
    if (inserted != 1) {
        // Another writer entered the user since the look-up: its row is the participant.
        if ((inserted == 0 || zr::db::isDuplicateKeyError(*m_session)) && run(lookUp.c_str(), who.params) >= 1) {
            *participantId = number(0, 0);
            return 1;
        }
        return db(ZRP_DB_PARTICIPANT_INSERT);
    }
    *participantId = id;
    return 1;
}

// Gives the holder named PUBLIC its participant row. The checks AddUser makes for a database user
// are left out, as the name is fixed here.
int ZRDb::AddPublicUser(int32_t* participantId) {
    if (participantId == nullptr) return api(ZRP_API_ADD_USER);
    noError();
    *participantId = 0;
    if (queryParticipant("PUBLIC", participantId) == 1) return 1;
    return insertParticipant("PUBLIC", participantId);
}

int ZRDb::GetUserId(const char* userName, int32_t* participantId) {
    if (userName == nullptr || participantId == nullptr) return api(ZRP_API_USER_ID);
    noError();
    *participantId = 0;
    Caches& c = caches();
    {
        std::lock_guard<std::mutex> lock(c.lock);
        // The name is used exactly as passed, for the cache and for the query alike. AddUser
        // stores names in the dialect's case, so the caller has to pass that form.
        auto& names = c.participants[m_key];
        auto it = names.find(userName);
        if (it != names.end()) {
            *participantId = it->second;
            return 1;
        }
    }
    int32_t id = 0;
    // A failed query and an unknown name give the same error, and neither is cached.
    if (queryParticipant(userName, &id) != 1) return db(ZRP_DB_USER_UNKNOWN);
    *participantId = id;
    if (!mayCache()) return 1;
    std::lock_guard<std::mutex> lock(c.lock);
    c.participants[m_key].emplace(userName, id);
    return 1;
}

int ZRDb::GetCurrentUserId(int32_t* participantId) {
    if (participantId == nullptr) return api(ZRP_API_USER_ID);
    noError();
    *participantId = 0;
    const char* type = m_session->getSessionType();
    if (!zr::db::isKnownSessionType(type)) return db(ZRP_DB_SESSION_USER);
    const std::string user = m_session->getUserName() != nullptr ? m_session->getUserName() : "";
    // The separator keeps database "a" with user "bc" apart from database "ab" with user "c", and
    // gives forgetDatabase a prefix by which to find all users of one database.
    const std::string cacheKey = m_key + '\x1f' + user;
    Caches& c = caches();
    {
        std::lock_guard<std::mutex> lock(c.lock);
        auto it = c.sessionUsers.find(cacheKey);
        if (it != c.sessionUsers.end()) {
            *participantId = it->second;
            return 1;
        }
    }
    const zr::db::BoundSql who = zr::db::currentUserExpression(type, user);
    // The joined string lives until the end of the full expression, so the pointer from c_str()
    // stays valid while the statement runs.
    if (run(("SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = " + who.sql).c_str(), who.params) <
        1) {
        return db(ZRP_DB_SESSION_USER);
    }
    *participantId = number(0, 0);
    if (!mayCache()) return 1;
    std::lock_guard<std::mutex> lock(c.lock);
    c.sessionUsers.emplace(cacheKey, *participantId);
    return 1;
}

int ZRDb::AddPermission(int32_t grantId, int32_t participantId, int32_t seqNum, const char* attrName,
                        const char* attrValue) {
    // Names and values over 32 characters are refused here, whereas reading cuts them to that
    // width; what is stored can therefore be read back whole.
    if (attrName == nullptr || attrValue == nullptr || std::strlen(attrName) > kNameWidth ||
        std::strlen(attrValue) > kNameWidth) {
        return api(ZRP_API_ADD_RIGHT);
    }
    noError();
    // A participant holds an attribute at most once within a grant. An existing row is refused
    // even if its value differs; changing the value is the work of UpdatePermission.
    if (run("SELECT SEQ_NUM, ATTR_VAL FROM ZR_PERMISSION_LIST WHERE GRANT_ID = ? AND PARTICIPANT_ID = ? AND "
            "ATTR_NAME = ?",
            {grantId, participantId, attrName}) >= 1) {
        return api(ZRP_API_RIGHT_HELD);
    }
    if (run("INSERT INTO ZR_PERMISSION_LIST (GRANT_ID, PARTICIPANT_ID, ATTR_NAME, SEQ_NUM, ATTR_VAL) "
            "VALUES (?, ?, ?, ?, ?)",
            {grantId, participantId, attrName, seqNum, attrValue}) != 1) {
        return db(ZRP_DB_RIGHT_INSERT);
    }
    return 1;
}

// The attribute name of a caller's record, bounded by its field.
static std::string attrNameOf(const ZRPermissionData& p) {
    return std::string(p.attrName, strnlen(p.attrName, sizeof p.attrName));
}

static std::string attrValueOf(const ZRPermissionData& p) {
    return std::string(p.attrValue, strnlen(p.attrValue, sizeof p.attrValue));
}

// The caller sets attrName and receives seqNum and attrValue. A right that is not there is an
// answer, not an error: the call returns 1 with seqNum 0 and an empty value, so success alone does
// not mean the right is held.
int ZRDb::LoadPermission(int32_t grantId, const int32_t* participantId, ZRPermissionData* permission) {
    if (permission == nullptr || participantId == nullptr || *participantId == 0) return api(ZRP_API_LOAD_RIGHT);
    noError();
    const int rows = run(
        "SELECT SEQ_NUM, ATTR_VAL FROM ZR_PERMISSION_LIST WHERE GRANT_ID = ? AND PARTICIPANT_ID = ? AND "
        "ATTR_NAME = ?",
        {grantId, *participantId, attrNameOf(*permission)});
    if (rows < 0) return db(ZRP_DB_RIGHT_NOT_FOUND);
    if (rows == 0) {
        permission->seqNum = 0;
        permission->attrValue[0] = '\0';
        return 1;
    }
    permission->seqNum = number(0, 0);
    copyText(permission->attrValue, sizeof permission->attrValue, text(0, 1, kNameWidth));
    return 1;
}

int ZRDb::FindPermissionHolder(int32_t grantId, int32_t* participantId, const ZRPermissionData* permission) {
    if (permission == nullptr || participantId == nullptr) return api(ZRP_API_LOAD_RIGHT);
    noError();
    *participantId = 0;
    // The reverse look-up: who holds this attribute with this value. With several holders the
    // lowest participant id is returned; a first id of 0 or less counts as not found.
    if (run("SELECT PARTICIPANT_ID FROM ZR_PERMISSION_LIST WHERE GRANT_ID = ? AND ATTR_NAME = ? AND ATTR_VAL = ? "
            "ORDER BY PARTICIPANT_ID",
            {grantId, attrNameOf(*permission), attrValueOf(*permission)}) < 1 ||
        number(0, 0) <= 0) {
        return db(ZRP_DB_RIGHT_NOT_FOUND);
    }
    *participantId = number(0, 0);
    return 1;
}

int ZRDb::UpdatePermission(int32_t grantId, int32_t participantId, const ZRPermissionData* permission) {
    if (permission == nullptr) return api(ZRP_API_PERMISSION);
    noError();
    const std::string name = attrNameOf(*permission);
    // Looking first separates a right that does not exist from an update that fails, as each has
    // its own error number. The update changes the value only; the sequence number stays.
    if (run("SELECT SEQ_NUM FROM ZR_PERMISSION_LIST WHERE GRANT_ID = ? AND PARTICIPANT_ID = ? AND ATTR_NAME = ?",
            {grantId, participantId, name}) < 1) {
        return db(ZRP_DB_RIGHT_NOT_FOUND);
    }
    if (run("UPDATE ZR_PERMISSION_LIST SET ATTR_VAL = ? WHERE GRANT_ID = ? AND PARTICIPANT_ID = ? AND "
            "ATTR_NAME = ?",
            {attrValueOf(*permission), grantId, participantId, name}) < 1) {
        return db(ZRP_DB_RIGHT_UPDATE);
    }
    return 1;
}

int ZRDb::MovePermission(int32_t grantId, int32_t newParticipantId, const char* attrName, const char* attrValue) {
    if (grantId == 0 || newParticipantId == 0 || attrName == nullptr) return api(ZRP_API_PERMISSION);
    noError();
    // No old holder is named, so all rows of the grant with this attribute and value move to the
    // new participant. A null value stands for "Granted".
    if (run("UPDATE ZR_PERMISSION_LIST SET PARTICIPANT_ID = ? WHERE GRANT_ID = ? AND ATTR_NAME = ? AND "
            "ATTR_VAL = ?",
            {newParticipantId, grantId, attrName, attrValue != nullptr ? attrValue : "Granted"}) < 1) {
        return db(ZRP_DB_RIGHT_UPDATE);
    }
    return 1;
}

int ZRDb::LoadPermissionList(int32_t grantId, ZRctypArray<ZRUserPermissionData>* list) {
    if (list == nullptr) return api(ZRP_API_LOAD_RIGHT);
    noError();
    // Emptied before the query, so a failed call does not leave the entries of an earlier grant in
    // the list.
    list->Clear();
    // The join drops rights whose participant has no row in ZR_PARTICIPANT. The order keeps all
    // rights of one participant next to each other.
    const int rows = run(
        "SELECT L.SEQ_NUM, L.ATTR_NAME, L.ATTR_VAL, P.PARTICIPANT_NAME, P.PARTICIPANT_ID FROM ZR_PERMISSION_LIST L, "
        "ZR_PARTICIPANT P WHERE L.PARTICIPANT_ID = P.PARTICIPANT_ID AND L.GRANT_ID = ? "
        "ORDER BY P.PARTICIPANT_ID, L.ATTR_NAME, L.SEQ_NUM",
        {grantId});
    if (rows < 0) return db(ZRP_DB_LIST_READ);
    // A grant without rights returns 0 with its own error number, unlike LoadPermission, where a
    // missing right is a success.
    if (rows == 0) return db(ZRP_DB_NO_RIGHTS);
    list->Reserve(rows);
    for (int r = 0; r < rows; ++r) {
        ZRUserPermissionData& e = list->At(r);
        e.permission.seqNum = number(r, 0);
        copyText(e.permission.attrName, sizeof e.permission.attrName, text(r, 1, kNameWidth));
        copyText(e.permission.attrValue, sizeof e.permission.attrValue, text(r, 2, kNameWidth));
        copyText(e.participantName, sizeof e.participantName, text(r, 3, kNameWidth));
    }
    return 1;
}

int ZRDb::ChangeUser(int32_t grantId, int32_t oldParticipantId, int32_t newParticipantId) {
    if (grantId == 0 || oldParticipantId == 0 || newParticipantId == 0) return api(ZRP_API_CHANGE_USER);
    // Hands all rights of one participant in this grant to another, whatever their attributes. If
    // the old participant holds none, the call still succeeds.
    if (run("UPDATE ZR_PERMISSION_LIST SET PARTICIPANT_ID = ? WHERE GRANT_ID = ? AND PARTICIPANT_ID = ?",
            {newParticipantId, grantId, oldParticipantId}) < 0) {
        return db(ZRP_DB_HOLDER_CHANGE);
    }
    return 1;
}

int ZRDb::DeletePermissionSet(int32_t grantId, int32_t participantId) {
    if (grantId == 0 || participantId == 0) return api(ZRP_API_DELETE_RIGHTS);
    // Removes one participant's rights in the grant; the grant's own rows and the other holders
    // stay. Having nothing to delete counts as success.
    if (run("DELETE FROM ZR_PERMISSION_LIST WHERE GRANT_ID = ? AND PARTICIPANT_ID = ?", {grantId, participantId}) <
        0) {
        return db(ZRP_DB_RIGHTS_DELETE);
    }
    return 1;
}

int ZRDb::GetComponentsWhereUserHasPermission(int32_t participantId, ZRctypArray<int>* grantIds, const char* kind,
                                              const ZRPermissionData* permission) {
    if (grantIds == nullptr || permission == nullptr || kind == nullptr) return api(ZRP_API_LOAD_RIGHT);
    noError();
    grantIds->Clear();
    int32_t id = 0;
    if (!queryKindId(kind, &id)) return 0;
    // SEQ_NUM = 1 limits the match to the first level of each grant, so a grant that has the kind
    // only at a deeper level is not listed. Attribute and value must both match.
    const int rows = run(
        "SELECT L.GRANT_ID FROM ZR_PERMISSION_LIST L, ZR_CMPNT_GRANT G WHERE L.GRANT_ID = G.GRANT_ID AND "
        "G.SEQ_NUM = 1 AND G.HIERARCHY_ID = ? AND L.PARTICIPANT_ID = ? AND L.ATTR_NAME = ? AND L.ATTR_VAL = ? "
        "ORDER BY L.GRANT_ID",
        {id, participantId, attrNameOf(*permission), attrValueOf(*permission)});
    if (rows < 0) return db(ZRP_DB_LIST_READ);
    if (rows == 0) return db(ZRP_DB_NO_RIGHTS);
    grantIds->Reserve(rows);
    for (int r = 0; r < rows; ++r) grantIds->At(r) = number(r, 0);
    return 1;
}

}  // namespace

// The caller owns the result and frees it with ZRDeleteDB. The function-level try turns an
// exception, from the constructor for example, into a null result through zrpFailedCall.
ZRVDb* ZRCreateDB(ZRSesDBBase* session, ZRPError* error) try {
    if (session == nullptr) return nullptr;
    std::unique_ptr<ZRDb> db(new (std::nothrow) ZRDb(session, error));
    // The result is not checked: the object is handed out even when the kinds could not be read,
    // and the error object then tells why. The unique_ptr frees the object if this call throws.
    if (db != nullptr) db->LoadKinds();
    return db.release();
} catch (...) {
    return zrpFailedCall(__func__, nullptr);
}

void ZRDeleteDB(ZRVDb* db) {
    delete db;
}

// Lends out the cache mutex so that a caller can hold it around forgetDatabase, which takes no
// lock of its own.
std::mutex& zr::perm::cacheLock() {
    return caches().lock;
}

// The caller must hold cacheLock(), because the maps are changed here without locking. An empty
// key drops the entries of all databases.
void zr::perm::forgetDatabase(const std::string& databaseKey) {
    Caches& c = caches();
    if (databaseKey.empty()) {
        c.kinds.clear();
        c.nodes.clear();
        c.participants.clear();
        c.sessionUsers.clear();
        c.hierarchyIds.clear();
        return;
    }
    c.kinds.erase(databaseKey);
    c.hierarchyIds.erase(databaseKey);
    c.nodes.erase(databaseKey);
    c.participants.erase(databaseKey);
    const std::string prefix = databaseKey + '\x1f';
    // The map is sorted, so the keys with this prefix form one run that starts at lower_bound. For
    // "db" this erases the users of "db" but not those of "db2", as the separator is part of the
    // prefix. erase returns the next entry, so the loop has no step of its own.
    for (auto it = c.sessionUsers.lower_bound(prefix);
         it != c.sessionUsers.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
        it = c.sessionUsers.erase(it);
    }
}

// Returns false and leaves `ids` alone when nothing is remembered; the caller then has to read the
// table itself.
bool zr::perm::cachedHierarchyIds(const ZRSesDBBase& session, std::vector<int32_t>& ids) {
    Caches& c = caches();
    const std::string key = zr::db::databaseIdentityKey(session);
    std::lock_guard<std::mutex> lock(c.lock);
    auto it = c.hierarchyIds.find(key);
    if (it == c.hierarchyIds.end()) return false;
    ids = it->second;
    return true;
}

void zr::perm::rememberHierarchyIds(const ZRSesDBBase& session, const std::vector<int32_t>& ids) {
    // Ids read inside a transaction are not shared, as a rollback could take them back. An empty
    // list is not kept either, so a hit always brings at least one id.
    if (session.inTransaction() || ids.empty()) return;
    Caches& c = caches();
    const std::string key = zr::db::databaseIdentityKey(session);
    std::lock_guard<std::mutex> lock(c.lock);
    // A list already present stays as it is; new ids take effect only after forgetDatabase has
    // removed the old ones.
    c.hierarchyIds.emplace(key, ids);
}

bool zr::perm::cachedParticipant(const ZRSesDBBase& session, const std::string& name, int32_t* id) {
    Caches& c = caches();
    const std::string key = zr::db::databaseIdentityKey(session);
    std::lock_guard<std::mutex> lock(c.lock);
    // Uses find rather than operator[], so a miss leaves no empty entry behind. The map is the one
    // GetUserId fills, so either side sees what the other has stored.
    auto names = c.participants.find(key);
    if (names == c.participants.end()) return false;
    auto it = names->second.find(name);
    if (it == names->second.end()) return false;
    *id = it->second;
    return true;
}

void zr::perm::rememberParticipant(const ZRSesDBBase& session, const std::string& name, int32_t id) {
    // Ids of 0 or less mark "none" in this code and must not be cached as a participant.
    if (session.inTransaction() || id <= 0) return;
    Caches& c = caches();
    const std::string key = zr::db::databaseIdentityKey(session);
    std::lock_guard<std::mutex> lock(c.lock);
    c.participants[key].emplace(name, id);
}
