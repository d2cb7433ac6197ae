// ZRPermissions: the permission facade of one component, and its participant and user lists.
#include "xrperms/zrpermissions.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

#include "pvx26base/zrcounter.h"
#include "pvx26base/zrdialect.h"
#include "pvx26base/zrparticipantname.h"
#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrsesdbbase.h"
#include "xrperms/zrpermissionmgr.h"
#include "zrpinternal.h"

namespace {

// In the object user list a right's value is cut to this many characters before its trailing
// blanks are dropped, so a blank-padded "Granted" still compares equal.
constexpr size_t kNameWidth = 32;
// Names longer than this are cut when they go into the user lists; the rows themselves keep the
// full name.
constexpr size_t kListNameWidth = 255;
const char* const kPublicName = "PUBLIC";

// Doubles single quotes, so O'Neil becomes O''Neil. setKey uses the result for m_objectKey, while
// the statements bind the undoubled m_rawKey.
std::string doubledQuotes(std::string_view text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

// Drops trailing blanks; tabs and line ends stay. The result points into the caller's text and is
// valid no longer than that text.
std::string_view rtrim(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// A participant that committed rows hold already, read outside any transaction and remembered: a
// write transaction opened only to find it would wait on SQLite for every other writer of the file.
bool committedParticipant(ZRSesDBBase& session, ZRSqlObj* st, const char* name, int32_t* id) {
    // Inside a transaction the row found might be the transaction's own and vanish with a
    // rollback, while the remembered id would stay. The caller then has to look it up another way.
    if (st == nullptr || session.inTransaction()) return false;
    if (st->execute("SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = ?", {name}) < 1) return false;
    *id = st->column(0, 0).asInt();
    // An id below 1 is refused, because 0 stands for "not known" in m_participantId and
    // m_publicId.
    if (*id < 1) return false;
    zr::perm::rememberParticipant(session, name, *id);
    return true;
}

void noSession(const char* text) {
    std::cerr << text << std::endl;
}

const char* const kDbmsNotInitialized = "Error: DBMS session not initialized.";
const char* const kDatabaseNotInitialized = "Error: Database Session not initialized.";

}  // namespace

// ---- construction ----

ZRPermissions::ZRPermissions(ZRSesDBBase* session, const char* participant, int hierarchyId, int32_t objectKey,
                             int cache)
    : m_cache(cache) {
    try {
        allocateObjects(session, participant, hierarchyId);
        // Zero means that no key is given yet: m_objectKey stays empty and the operations that
        // need a key answer 0. A direct call of ZRPerm_SetObjectKey(0), by contrast, sets the key
        // "0".
        if (objectKey != 0) ZRPerm_SetObjectKey(objectKey);
    } catch (...) {
        delete m_st;  // no destructor runs for a constructor that throws (a lost connection, say)
        throw;
    }
}

ZRPermissions::ZRPermissions(ZRSesDBBase* session, const char* participant, int hierarchyId, const char* objectKey,
                             int cache)
    : m_cache(cache) {
    try {
        allocateObjects(session, participant, hierarchyId);
        ZRPerm_SetSanitizedObjectKey(objectKey);
    } catch (...) {
        delete m_st;
        throw;
    }
}

// The session has to be in place before ZRPerm_SetParticipant runs, which folds the name's case by
// the session's type and compares it with the session's user. Without a session the name is stored
// as given and no statement object is made.
void ZRPermissions::allocateObjects(ZRSesDBBase* session, const char* participant, int hierarchyId) {
    m_session = session;
    m_hierarchyId = hierarchyId;
    if (m_session != nullptr) setUp(true);
    ZRPerm_SetParticipant(participant);
}

// Assignment deletes m_st before it makes a new one, so m_st must already be null when the body
// starts.
ZRPermissions::ZRPermissions(const ZRPermissions& other) {
    *this = other;
}

// Copies who and which component the object stands for, but not its statement: the copy gets one
// of its own from setUp, so the two destructors do not delete the same object. The user lists are
// emptied and read again on demand.
ZRPermissions& ZRPermissions::operator=(const ZRPermissions& other) {
    if (this == &other) return *this;
    delete m_st;
    m_st = nullptr;
    m_session = other.m_session;
    // This resets the participant's id and its resolved flag, so both are copied after it; the
    // other way round the copied id would be lost.
    ZRPerm_SetParticipant(other.m_participant.c_str());
    m_participantId = other.m_participantId;
    m_participantResolved = other.m_participantResolved;
    m_publicId = other.m_publicId;
    m_rollbacks = other.m_rollbacks;
    m_objectKey = other.m_objectKey;
    m_rawKey = other.m_rawKey;
    m_grantId = other.m_grantId;
    m_grantTurn = other.m_grantTurn;
    m_cache = other.m_cache;
    m_globalUsers.clear();
    m_globalUserPos = 0;
    m_objectUsers.clear();
    m_hierarchyIds.clear();
    m_hierarchyId = other.m_hierarchyId;
    if (m_session != nullptr) {
        setUp(true);
    } else {
        m_hierarchyId = 0;
    }
    return *this;
}

ZRPermissions::~ZRPermissions() {
    delete m_st;
}

// A statement object, the hierarchy ids and the public id. With keepHierarchyId the current id stays
// when it is listed, else it becomes 0.
void ZRPermissions::setUp(bool keepHierarchyId) {
    // Needs a session. The statement object is replaced first, because the hierarchy read and
    // findPublic both run through m_st. The rollback count taken here is the mark that
    // forgetIfRolledBack later compares with.
    delete m_st;
    m_st = m_session->createStatement();
    m_rollbacks = m_session->rollbackCount();
    populateHierarchyIdVector();
    if (keepHierarchyId &&
        std::find(m_hierarchyIds.begin(), m_hierarchyIds.end(), m_hierarchyId) == m_hierarchyIds.end()) {
        m_hierarchyId = 0;
    }
    findPublic();
}

void ZRPermissions::findPublic() {
    // Zero means that "PUBLIC" is no participant yet. The permission tests then skip the check of
    // everyone's rights, and ensurePublic adds the row when a change needs it.
    m_publicId = 0;
    int32_t id = 0;
    if (zr::perm::cachedParticipant(*m_session, kPublicName, &id) ||
        committedParticipant(*m_session, m_st, kPublicName, &id)) {
        m_publicId = id;
        return;
    }
    // Inside a transaction its own rows count too; nothing read there is remembered.
    if (m_session->inTransaction() &&
        sqlTransact("SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = ?", {kPublicName}) >= 1) {
        m_publicId = m_st->column(0, 0).asInt();
    }
}

int ZRPermissions::ensurePublic() {
    // Answers 1 with m_publicId set, or 0. A known id ends it at once; otherwise the manager adds
    // the participant, and an id of 0 from it counts as failure even when the call itself
    // succeeds.
    if (m_publicId != 0) return 1;
    if (m_session == nullptr) return 0;
    ZRPError error;
    ZRPermissionMgr mgr(m_session, &error);
    int id = 0;
    if (!mgr.AddPublicUser(&id) || id == 0) return 0;
    m_publicId = id;
    zr::perm::rememberParticipant(*m_session, kPublicName, id);
    return 1;
}

void ZRPermissions::populateHierarchyIdVector() {
    m_hierarchyIds.clear();
    // A list already remembered for the session saves the query.
    if (zr::perm::cachedHierarchyIds(*m_session, m_hierarchyIds)) return;
    const int rows = sqlTransact("SELECT HIERARCHY_ID FROM ZR_HIERARCHY", {});
    // A refused read is no list without kinds: it is neither kept nor remembered, and tried again when
    // a kind is set, where the caller sees the refusal.
    m_hierarchyUnread = rows < 0;
    if (m_hierarchyUnread) return;
    for (int r = 0; r < rows; ++r) m_hierarchyIds.push_back(m_st->column(r, 0).asInt());
    zr::perm::rememberHierarchyIds(*m_session, m_hierarchyIds);
}

// ---- setters ----

void ZRPermissions::ZRPerm_SetDbmsSession(ZRSesDBBase* session) {
    // A null session is ignored, so the object keeps the one it has. The hierarchy id is carried
    // over as it is, without the test against the new session's list that the constructors make.
    if (session == nullptr) return;
    m_session = session;
    const int hierarchyId = m_hierarchyId;
    setUp(false);
    m_hierarchyId = hierarchyId;
}

// Sets the name in the case the session's database type uses and notes whether it is the session's
// own user. The id goes back to 0, so the next operation looks it up; a caller that knows the id
// must set it after this call.
void ZRPermissions::ZRPerm_SetParticipant(const char* participant) {
    m_participant = participant != nullptr ? participant : "";
    if (m_session != nullptr) m_participant = zr::db::userNameCase(m_session->getSessionType(), m_participant);
    const char* user = m_session != nullptr ? m_session->getUserName() : nullptr;
    m_sessionUser = user != nullptr && zr::db::userNameCase(m_session->getSessionType(), user) == m_participant;
    m_participantId = 0;
    m_participantResolved = false;
}

// An object that acts for the session's own user takes the name from the session again before an
// operation, so it goes along when the session reports that name differently. Objects for another
// participant are left alone.
void ZRPermissions::followSessionUser() {
    if (!m_sessionUser || m_session == nullptr) return;
    // The same participant, so its id stays.
    const char* user = m_session->getUserName();
    m_participant = zr::db::userNameCase(m_session->getSessionType(), user != nullptr ? user : "");
}

// An id given by the caller is marked as not resolved, which lets it survive a rollback:
// forgetIfRolledBack drops just the ids this object looked up itself. Zero and negative ids are
// ignored.
void ZRPermissions::ZRPerm_SetParticipantId(int participantId) {
    if (participantId > 0) {
        m_participantId = participantId;
        m_participantResolved = false;
    }
}

void ZRPermissions::forgetIfRolledBack() {
    // Runs at the start of the operations and drops what may no longer be true. It has to come
    // before m_grantId or m_participantId is trusted, which is why the changes call it again once
    // they are inside their transaction.
    if (m_session == nullptr) return;
    followSessionUser();
    // A grant read outside the turn or the read transaction the session is in now may have been removed
    // and made again by another writer since.
    if (m_grantId != 0 && m_grantTurn != zr::db::idCacheToken(*m_session)) {
        m_grantId = 0;
        m_objectUsers.clear();
    }
    if (m_session->rollbackCount() == m_rollbacks) return;
    m_rollbacks = m_session->rollbackCount();
    // The rolled back work may have inserted the rows these ids came from, so they are looked up
    // again. The same holds for "PUBLIC", hence the findPublic at the end.
    if (m_participantResolved) m_participantId = 0;
    m_participantResolved = false;
    m_grantId = 0;
    m_objectUsers.clear();
    findPublic();
}

void ZRPermissions::ZRPerm_SetHierarchyId(int hierarchyId) {
    // A list that could not be read before is read again first. An id that is not in the list
    // leaves the current one in place, without an error.
    if (m_hierarchyUnread && m_session != nullptr && m_st != nullptr) populateHierarchyIdVector();
    if (std::find(m_hierarchyIds.begin(), m_hierarchyIds.end(), hierarchyId) != m_hierarchyIds.end()) {
        m_hierarchyId = hierarchyId;
    }
}

void ZRPermissions::ZRPerm_SetObjectKey(int32_t objectKey) {
    // The grant belongs to the old key, so it is forgotten before the new key is looked at, even
    // when that one is refused.
    m_grantId = 0;
    if (objectKey < 0) {
        // An id of 2^31 or more arrives negative; as key "0" it would share one grant with every other.
        m_rawKey.clear();
        m_objectKey.clear();
        ZRPError().SetUserMessage(ZRP_API_ADD_KEY);
        return;
    }
    m_rawKey = std::to_string(objectKey);
    m_objectKey = m_rawKey;
}

// Keeps the key in two forms. With trim, "O'Neil  " gives the raw key O'Neil and the object key
// O''Neil. The raw form is bound as a parameter, where doubled quotes would count as part of the
// key and miss the row. A null key becomes the empty one.
void ZRPermissions::setKey(const char* key, bool trim) {
    std::string_view k = key != nullptr ? std::string_view(key) : std::string_view();
    if (trim) k = rtrim(k);
    m_rawKey.assign(k);
    m_objectKey = doubledQuotes(k);
    m_grantId = 0;
}

void ZRPermissions::ZRPerm_SetSanitizedObjectKey(const char* objectKey) {
    setKey(objectKey, true);
}

// Trailing blanks stay part of the key here, so "A" and "A " give two different raw keys.
void ZRPermissions::ZRPerm_SetUnsanitizedObjectKey(const char* objectKey) {
    setKey(objectKey, false);
}

// ---- steps ----

int ZRPermissions::sqlTransact(const char* sql, const std::vector<ZRSqlParam>& params) {
    // Without a session there is no statement object, and that reads like a failed statement. A
    // result below 0 is a failure, otherwise it is the number of rows. The rows stay in m_st, so
    // callers take their columns before they run the next statement on it.
    if (m_st == nullptr) return -1;
    return m_st->execute(sql, params);
}

// The variant for changes: a user who is no participant yet is added by resolveUser. Answers 1
// with the id set, -1 when the user cannot be resolved and -2 without a session.
int ZRPermissions::loadParticipantId(const char* error) {
    if (m_session == nullptr) {
        noSession(error);
        return -2;
    }
    int32_t id = 0;
    if (resolveUser(m_participant.c_str(), &id) != 1) return -1;
    m_participantId = id;
    m_participantResolved = true;
    return 1;
}

// The variant for questions: it reads and adds nothing. Answers 1 when found, 0 when there is no
// such participant, -1 for a failed read and -2 without a session. After 0 the id stays 0, so the
// next question looks again.
int ZRPermissions::findParticipantId(const char* error) {
    if (m_session == nullptr) {
        noSession(error);
        return -2;
    }
    int32_t id = 0;
    if (!zr::perm::cachedParticipant(*m_session, m_participant, &id)) {
        const int rows =
            sqlTransact("SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = ?", {m_participant});
        if (rows < 0) return -1;
        if (rows == 0) return 0;
        id = m_st->column(0, 0).asInt();
        zr::perm::rememberParticipant(*m_session, m_participant, id);
    }
    m_participantId = id;
    m_participantResolved = true;
    return 1;
}

// The participant id of a user name, found or added (the user must exist in the database).
int ZRPermissions::resolveUser(const char* user, int32_t* id) {
    if (m_session == nullptr || user == nullptr) return 0;
    // The length is tested first, so a name that no participant row can hold reaches neither the
    // cache nor the manager.
    if (zr::db::longerThanParticipant(*m_session, user)) {
        zr::perm::reportNameTooLong(user);
        return 0;
    }
    // The session's user whose name the client encoding cannot hold reads as no name.
    if (*user == '\0' && m_sessionUser && !zr::db::unheldSessionUser(*m_session).empty()) {
        zr::perm::reportNameUnheld(zr::db::unheldSessionUser(*m_session), zr::db::sessionClientEncoding(*m_session));
        return 0;
    }
    // "PUBLIC" is no database user: it becomes a participant when it is first given a right.
    if (std::strcmp(user, kPublicName) == 0) {
        if (ensurePublic() != 1) return 0;
        *id = m_publicId;
        return 1;
    }
    // The manager would find it in the same cache, inside a transaction of its own.
    int32_t cached = 0;
    if (zr::perm::cachedParticipant(*m_session, user, &cached)) {
        *id = cached;
        return 1;
    }
    ZRPError error;
    ZRPermissionMgr mgr(m_session, &error);
    // AddOtherUser takes a writable buffer and may change the name in it, so it works on a copy.
    // The test below looks at the name as it came back, not at the caller's text.
    std::string name(user);
    int found = 0;
    if (!mgr.AddOtherUser(name.data(), &found) || found == 0) return 0;
    *id = found;
    // Under the name its row holds only: a name of another case may name no participant itself.
    if (zr::db::userNameCase(m_session->getSessionType(), name) == name)
        zr::perm::rememberParticipant(*m_session, name, found);
    return 1;
}

int ZRPermissions::loadGrantId() {
    m_grantId = 0;
    // Without the kinds the component's kind is not known: no grant could be told from one unread.
    if (m_hierarchyUnread) return -1;
    const int rows = sqlTransact("SELECT GRANT_ID FROM ZR_CMPNT_GRANT WHERE CMPNT_KEY = ? AND HIERARCHY_ID = ?",
                                 {m_rawKey, m_hierarchyId});
    if (rows < 0) return -1;
    // The answer 1 means that the read worked, not that there is a grant: for a component without
    // one m_grantId stays 0, and callers must test it. If there are several rows, the last one
    // counts.
    if (rows > 0) m_grantId = m_st->column(rows - 1, 0).asInt();
    // Notes the turn or read transaction this grant was read in. When the session's token differs
    // later, forgetIfRolledBack drops the grant.
    m_grantTurn = zr::db::idCacheToken(*m_session);
    return 1;
}

// m_grantId must already hold the newly drawn id, since the row is written with it. Anything but
// exactly one inserted row is a failure.
int ZRPermissions::addComponent() {
    return sqlTransact("INSERT INTO ZR_CMPNT_GRANT (GRANT_ID, HIERARCHY_ID, CMPNT_KEY, SEQ_NUM) VALUES (?, ?, ?, 1)",
                       {m_grantId, m_hierarchyId, m_rawKey}) == 1
               ? 1
               : -1;
}

// The counter's value after the step; a missing counter starts at the step.
int32_t ZRPermissions::updateZRCNTR(const char* idType, int step) {
    // With a step of 5 a counter at 20 gives 25, and a missing counter gives 5. A failed draw
    // gives -1, which callers catch by testing for an id below 1.
    if (m_session == nullptr) return -1;
    int32_t value = 0;
    const zr::db::CounterResult r = zr::db::drawCounter(*m_session, zr::db::CounterTable::Participants, {idType},
                                                        zr::db::CounterStep(step).startAt(step), &value);
    return r == zr::db::CounterResult::Drawn ? value : -1;
}

// Removes the right of that name from all participants of the grant and answers the number of rows
// removed, or a negative number on failure.
int ZRPermissions::deletePermission(const char* attrName) {
    return sqlTransact("DELETE FROM ZR_PERMISSION_LIST WHERE GRANT_ID = ? AND ATTR_NAME = ?", {m_grantId, attrName});
}

// Answers the number of rows removed, so 0 means that the participant had no such row.
int ZRPermissions::deleteParticipantPermission(int32_t participantId, const char* attrName) {
    return sqlTransact("DELETE FROM ZR_PERMISSION_LIST WHERE GRANT_ID = ? AND PARTICIPANT_ID = ? AND ATTR_NAME = ?",
                       {m_grantId, participantId, attrName});
}

// Adds "<attr>" = "Granted" for a participant; an existing row stays and counts as added.
int ZRPermissions::addRight(int32_t participantId, const char* attrName) {
    ZRPError error;
    ZRPermissionMgr mgr(m_session, &error);
    return mgr.AddPermission(m_session, m_grantId, participantId, attrName, "Granted") ? 1 : 0;
}

// A participant that owns in earnest: a user of the database (or "PUBLIC", everyone) whose "Owner" row on
// the grant, when there is one, is "Granted". A participant name no one logs in as, or an owner row that
// stays denied, would leave the component without an owner.
bool ZRPermissions::mayOwn(const char* user, int32_t participantId) {
    const char* type = m_session->getSessionType();
    const std::string name = zr::db::userNameCase(type, user);
    if (name != "PUBLIC") {
        const zr::db::BoundSql exists = zr::db::userExistsQuery(type, name);
        // No query for this session type, a failed one and a user not found all refuse the
        // ownership.
        if (exists.sql.empty() || sqlTransact(exists.sql.c_str(), exists.params) < 1) return false;
    }
    ZRPError error;
    ZRPermissionData owner;
    // The record is zeroed so that a missing "Owner" row shows as an empty value after Load.
    std::memset(&owner, 0, sizeof owner);
    owner.seqNum = 1;
    std::strcpy(owner.attrName, "Owner");
    owner.guard = ZR_RECORD_GUARD;
    if (!ZRPermissionSet(m_session, &error, m_grantId, participantId).Load(&owner)) return false;
    // An empty value means there is no row yet and addRight can add one. Any other value than
    // "Granted" refuses, because addRight leaves an existing row as it is and still reports
    // success.
    return owner.attrValue[0] == '\0' || std::strcmp(owner.attrValue, "Granted") == 0;
}

// The flag was set when the name was set. When it is off, the names are compared again, since the
// session may report another user by now. A session without a user name matches nobody.
bool ZRPermissions::actsForSessionUser() const {
    if (m_sessionUser) return true;
    const char* user = m_session != nullptr ? m_session->getUserName() : nullptr;
    return user != nullptr && zr::db::userNameCase(m_session->getSessionType(), user) == m_participant;
}

// A change made under the session's own name is not recorded here; one made for another
// participant is. m_grantId must still hold the grant concerned.
void ZRPermissions::auditIfOther(const char* operation) const {
    if (!actsForSessionUser()) zr::perm::audit(m_session, operation, m_grantId, m_participant);
}

// ---- queries ----

int ZRPermissions::rightOf(int participantId, const char* attrName, const char* noSessionText, int noGrantResult) {
    // Answers 1 when the right is granted, 0 when it is not, and a negative number when that could
    // not be found out. A participantId of 0 asks for the object's own participant.
    forgetIfRolledBack();
    // A question adds no participant: a user who is none holds no right of his own.
    if (m_participantId == 0) {
        const int found = findParticipantId(kDbmsNotInitialized);
        if (found < 0) return found;
        // An unknown own participant ends the question just when it is about him. Asked for id 7,
        // say, the search goes on, because 7 is tested instead.
        if (found == 0 && participantId == 0) return 0;
    }
    const int32_t who = participantId != 0 ? participantId : m_participantId;
    if (m_objectKey.empty()) return 0;
    if (m_grantId == 0) {
        // Reached without a session when the participant's id was set by the caller, since
        // findParticipantId would have answered -2 before. The result is the caller's choice: -2
        // for the owner test and -1 for the update test.
        if (m_session == nullptr) {
            noSession(noSessionText);
            return noGrantResult;
        }
        if (loadGrantId() < 0) return -1;
        if (m_grantId == 0) return 0;
    }
    ZRPError error;
    ZRPermissionData right;
    std::memset(&right, 0, sizeof right);
    right.seqNum = 1;
    // The record is zeroed and one byte is left free, so the name stays terminated even when it is
    // cut.
    std::strncpy(right.attrName, attrName, sizeof right.attrName - 1);
    right.guard = ZR_RECORD_GUARD;
    if (!ZRPermissionSet(m_session, &error, m_grantId, who).Load(&right)) return -1;
    // Without a row the value stays empty and the answer is 0: a right that is not written down is
    // not held.
    return std::strcmp(right.attrValue, "Granted") == 0 ? 1 : 0;
}

int ZRPermissions::ZRPerm_IsOwner(int participantId) {
    return rightOf(participantId, "Owner", kDbmsNotInitialized, -2);
}

int ZRPermissions::ZRPerm_CanUpdate(int participantId) {
    return rightOf(participantId, "Update", kDbmsNotInitialized, -1);
}

// The participant's own right is tested first, then that of "PUBLIC", which everyone shares.
// Negative answers count as not granted, so a failed read gives 0 here. The first test also
// refreshes m_publicId after a rollback.
int ZRPermissions::ZRPerm_HasOwnerPermission() {
    if (ZRPerm_IsOwner(0) == 1) return 1;
    return m_publicId != 0 && ZRPerm_IsOwner(m_publicId) == 1 ? 1 : 0;
}

// Works like the owner test, with the "Update" right.
int ZRPermissions::ZRPerm_HasUpdatePermission() {
    if (ZRPerm_CanUpdate(0) == 1) return 1;
    return m_publicId != 0 && ZRPerm_CanUpdate(m_publicId) == 1 ? 1 : 0;
}

// ---- changes ----

int ZRPermissions::ZRPerm_SetNewObjectPermissions() {
    forgetIfRolledBack();
    // Answers 1 for a new grant, 2 when the component has one already, 0 without a key, -1 on
    // failure and -2 without a session. The last argument tells inChange which results let the
    // change stand, here 1 and 2.
    const int result = zr::perm::inChange(m_session, -1, [&]() -> int {
    forgetIfRolledBack();  // inside the turn the change took
    if (m_participantId == 0) {
        const int resolved = loadParticipantId(kDatabaseNotInitialized);
        if (resolved != 1) return resolved;
    }
    if (m_objectKey.empty()) return 0;
    // An existing grant is left as it is: the participant gains no right on it through this call.
    if (m_grantId != 0) return 2;
    if (m_session == nullptr) {
        noSession(kDatabaseNotInitialized);
        return -2;
    }
    if (loadGrantId() < 0) return -1;
    if (m_grantId != 0) return 2;
    // "PUBLIC" joins with the first component, as the permission manager's registration has it.
    if (ensurePublic() != 1) return -1;
    const int32_t id = updateZRCNTR("GRANT_ID", m_cache);
    if (id < 1) return -1;
    // Set before the inserts, because addComponent and addRight take the grant id from the object.
    m_grantId = id;
    m_grantTurn = zr::db::idCacheToken(*m_session);
    if (addComponent() != 1) return -1;
    // The participant gets both rights, as ZRPerm_DeleteObject asks for both. If one cannot be
    // added, the -1 keeps the grant row from standing without its rights.
    if (addRight(m_participantId, "Update") != 1 || addRight(m_participantId, "Owner") != 1) return -1;
    auditIfOther("SetNewObjectPermissions");
    return 1;
    }, [](int result) { return result >= 1; });
    // A grant id drawn by a change that did not stand names nothing.
    if (result < 1) m_grantId = 0;
    return result;
}

int ZRPermissions::ZRPerm_SetOwnership(const char* user) {
    // Nothing to change is answered before any statement, the writers' lock included.
    if (m_objectKey.empty() || user == nullptr || *user == '\0') return 0;
    return zr::perm::inSerialChange(m_session, -1, [&]() -> int {
    // This test also loads m_grantId, which the statements below rely on. It runs inside the
    // serial change, so the rights cannot be changed by another writer between the test and the
    // replacement.
    if (ZRPerm_HasOwnerPermission() != 1) return 0;
    int32_t id = 0;
    if (resolveUser(user, &id) != 1) return 0;
    if (!mayOwn(user, id)) return 0;
    // The new owner's row comes first, so the component is never without an owner.
    if (addRight(id, "Owner") != 1) return 0;
    // Example: with owners 5 and 8 and the new owner 9, the rows of 5 and 8 go and that of 9
    // stays. An "Owner" row of "PUBLIC" goes as well, unless "PUBLIC" is the new owner.
    if (sqlTransact("DELETE FROM ZR_PERMISSION_LIST WHERE GRANT_ID = ? AND ATTR_NAME = 'Owner' AND "
                    "PARTICIPANT_ID <> ?",
                    {m_grantId, id}) < 0) {
        return -1;
    }
    auditIfOther("SetOwnership");
    return 1;
    }, [](int result) { return result >= 1; });
}

int ZRPermissions::ZRPerm_SetUpdatePermission(const char* user, bool give) {
    if (m_objectKey.empty() || user == nullptr || *user == '\0') return 0;
    return zr::perm::inSerialChange(m_session, -1, [&]() -> int {
    if (ZRPerm_HasOwnerPermission() != 1) return 0;
    int32_t id = 0;
    if (resolveUser(user, &id) != 1) return 0;
    int result = 0;
    // Giving the right goes through Update with the value "Granted" rather than through addRight,
    // which would keep an existing row with its old value.
    if (give) {
        ZRPError error;
        ZRPermissionData right;
        std::memset(&right, 0, sizeof right);
        right.seqNum = 1;
        std::strcpy(right.attrName, "Update");
        std::strcpy(right.attrValue, "Granted");
        right.guard = ZR_RECORD_GUARD;
        result = ZRPermissionSet(m_session, &error, m_grantId, id).Update(&right) ? 1 : 0;
    } else {
        const int deleted = deleteParticipantPermission(id, "Update");
        // One removed row is success. None means there was nothing to take away and gives 0; more
        // than one also gives 0, and with that result the change does not stand.
        result = deleted == 1 ? 1 : deleted < 0 ? -1 : 0;
    }
    if (result == 1) auditIfOther("SetUpdatePermission");
    return result;
    }, [](int result) { return result >= 1; });
}

int ZRPermissions::ZRPerm_DeleteObject() {
    forgetIfRolledBack();
    return zr::perm::inChange(m_session, -1, [&]() -> int {
    forgetIfRolledBack();  // inside the turn the change took
    if (m_objectKey.empty()) return 0;
    if (m_grantId == 0) {
        if (m_session == nullptr) {
            noSession(kDatabaseNotInitialized);
            return -1;
        }
        if (loadGrantId() < 0) return -1;
        if (m_grantId == 0) return 0;
    }
    // Both rights are needed, and each may come from the participant or from "PUBLIC". A right
    // that could not be read counts as missing, so a failed read deletes nothing.
    if (ZRPerm_HasUpdatePermission() != 1 || ZRPerm_HasOwnerPermission() != 1) return 0;
    const int result = removeGrant();
    if (result == 1) auditIfOther("DeleteObject");
    return result;
    }, [](int result) { return result >= 1; });
}

int ZRPermissions::ZRPerm_DeleteRegardlessOfPermStatus() {
    forgetIfRolledBack();
    return zr::perm::inChange(m_session, -1, [&]() -> int {
    forgetIfRolledBack();  // inside the turn the change took
    // Tests no right at all, so the decision lies with the caller. In return the deletion is
    // recorded even when it is done under the session's own name.
    if (m_objectKey.empty()) return 0;
    if (m_session == nullptr) {
        noSession(kDatabaseNotInitialized);
        return -1;
    }
    if (m_grantId == 0) {
        if (loadGrantId() < 0) return -1;
        if (m_grantId == 0) return 0;
    }
    const int result = removeGrant();
    if (result == 1) zr::perm::audit(m_session, "DeleteRegardlessOfPermStatus", m_grantId, m_participant);
    return result;
    }, [](int result) { return result >= 1; });
}

// The grant and all its rights; the grant id stays in the object.
int ZRPermissions::removeGrant() {
    ZRPError error;
    ZRPermissionMgr mgr(m_session, &error);
    // The caller's audit entry still needs the grant id after this, so m_grantId is not cleared.
    return mgr.DeleteComponent(m_grantId) ? 1 : -1;
}

int ZRPermissions::ZRPerm_CommitZRPARTICIPANT(const char* user) {
    // A participant of committed rows is there already.
    int32_t entered = 0;
    // Inside a transaction committedParticipant answers false, so a name missing from the cache is
    // then looked up within the change below.
    if (user != nullptr && *user != '\0' && m_session != nullptr && !zr::db::longerThanParticipant(*m_session, user) &&
        (zr::perm::cachedParticipant(*m_session, user, &entered) ||
         committedParticipant(*m_session, m_st, user, &entered))) {
        return 1;
    }
    // A name no participant holds is refused before a transaction is begun for it.
    if (user != nullptr && m_session != nullptr && zr::db::longerThanParticipant(*m_session, user)) {
        zr::perm::reportNameTooLong(user);
        return -1;
    }
    const int result = zr::perm::inChange(m_session, -1, [&]() -> int {
    // Answers 1 when the name is or becomes a participant, 0 for an empty name and -1 on failure.
    // Unlike resolveUser, this path does not ask whether the database has such a user and stores
    // the name in the case it was given.
    if (user == nullptr || *user == '\0') return 0;
    if (m_session == nullptr || zr::db::longerThanParticipant(*m_session, user)) return -1;
    const char* const lookUp =
        "SELECT PARTICIPANT_ID, PARTICIPANT_NAME FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = ?";
    if (sqlTransact(lookUp, {user}) >= 1) {
        entered = m_st->column(0, 0).asInt();
        return 1;
    }
    // The number is drawn before the insert. If another writer's row wins, it stays unused and the
    // id of that row counts.
    const int32_t id = updateZRCNTR("PARTICIPANT_ID", 1);
    if (id < 1) return -1;
    // A name entered meanwhile gives 0 rows or a duplicate key error. Both lead to the second
    // look-up; other failures give -1.
    const int inserted = sqlTransact(
        "INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) VALUES (?, ?) ON CONFLICT DO NOTHING", {id, user});
    if (inserted != 1) {
        // Another writer entered the name since the look-up: its row is the participant.
        if ((inserted != 0 && !zr::db::isDuplicateKeyError(*m_session)) || sqlTransact(lookUp, {user}) < 1) return -1;
        entered = m_st->column(0, 0).asInt();
        return 1;
    }
    entered = id;
    return 1;
    }, [](int result) { return result >= 1; });
    // A result of 1 implies a session and a name, so both can be used here. Remembering waits
    // until the change has ended, because one that did not stand would leave an id without a row.
    if (result == 1) zr::perm::rememberParticipant(*m_session, user, entered);
    return result;
}

// ---- lists ----

int ZRPermissions::getUserList(const std::string& sql, char* buffer, int size, bool global) {
    // Joins the names with semicolons. ANN and BOB fill 8 bytes, the last semicolon is then
    // replaced by the end of the text, and "ANN;BOB" remains. The size test wants one byte more
    // than the 8, so the buffer must have at least 9.
    const int rows = sqlTransact(sql.c_str(), {});
    if (rows < 0) return -1;
    std::memset(buffer, 0, static_cast<size_t>(size));
    size_t used = 0;
    // Declared outside the loop's inner block because name is a view into it until the copy below
    // is done.
    std::string held;
    for (int r = 0; r < rows; ++r) {
        std::string_view name = m_st->column(r, 0).view();
        if (global) {
            if (!zr::db::globalUserName(*m_session, name, &held)) continue;
            name = held;
        }
        name = name.substr(0, kListNameWidth);
        // The names copied so far stay in the buffer, which is still terminated since it was
        // zeroed and one byte is kept free.
        if (used + name.size() + 1 >= static_cast<size_t>(size)) return -3;
        std::memcpy(buffer + used, name.data(), name.size());
        used += name.size();
        buffer[used++] = ';';
    }
    if (used >= 2) buffer[--used] = '\0';
    return used > 0 ? 1 : 0;
}

int ZRPermissions::ZRPerm_GetZRPARTICIPANTList(char* buffer, int size) {
    // The code -3 stands for an unusable buffer as well as for one that is too small.
    if (buffer == nullptr || size < 1) return -3;
    return getUserList(
        "SELECT PARTICIPANT_NAME FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME <> 'PUBLIC' ORDER BY PARTICIPANT_NAME",
        buffer, size);
}

int ZRPermissions::ZRPerm_GetGlobalUserList(char* buffer, int size) {
    if (buffer == nullptr || size < 1) return -3;
    if (m_session == nullptr) return -1;
    const std::string sql = zr::db::globalUserListStatement(*m_session);
    // No statement for this session means no list to show, which is answered like an empty one and
    // not as a failure.
    if (sql.empty()) return 0;
    return getUserList(sql, buffer, size, true);
}

void ZRPermissions::populateGlobalUserListVector() {
    // Read on first use and then kept, so users added later do not show until an assignment clears
    // the list. An empty list is read again at the next call. The pointers the getters return
    // point into this vector and end with it.
    if (!m_globalUsers.empty() || m_session == nullptr) return;
    const std::string sql = zr::db::globalUserListStatement(*m_session);
    if (sql.empty()) return;
    const int rows = sqlTransact(sql.c_str(), {});
    std::string name;
    for (int r = 0; r < rows; ++r)
        if (zr::db::globalUserName(*m_session, m_st->column(r, 0).view(), &name))
            m_globalUsers.emplace_back(std::string_view(name).substr(0, kListNameWidth));
}

int ZRPermissions::ZRPerm_GetGlobalUserListSize() {
    populateGlobalUserListVector();
    return static_cast<int>(m_globalUsers.size());
}

const char* ZRPermissions::ZRPerm_GetFirstGlobalUser() {
    populateGlobalUserListVector();
    return m_globalUsers.empty() ? "" : m_globalUsers.front().c_str();
}

const char* ZRPermissions::ZRPerm_GetLastGlobalUser() {
    populateGlobalUserListVector();
    return m_globalUsers.empty() ? "" : m_globalUsers.back().c_str();
}

// Moves first and reads after, so from position 0 the first call gives the second user; the first
// one comes from ZRPerm_GetFirstGlobalUser, which does not move the position. With three users the
// calls give the second, the third and then "", with the position resting at 3.
const char* ZRPermissions::ZRPerm_GetNextGlobalUser() {
    populateGlobalUserListVector();
    const int count = static_cast<int>(m_globalUsers.size());
    ++m_globalUserPos;
    if (m_globalUserPos >= count) {
        m_globalUserPos = count;
        return "";
    }
    return m_globalUsers[m_globalUserPos].c_str();
}

// After the end of three users the position goes from 3 to 2 and gives the third again. At
// position 0 it stays there and repeats the first user.
const char* ZRPermissions::ZRPerm_GetPreviousGlobalUser() {
    populateGlobalUserListVector();
    const int count = static_cast<int>(m_globalUsers.size());
    if (m_globalUserPos > 0) --m_globalUserPos;
    if (count == 0) {
        m_globalUserPos = 0;
        return "";
    }
    return m_globalUsers[std::min(m_globalUserPos, count - 1)].c_str();
}

const char* ZRPermissions::ZRPerm_GetGlobalUserAt(unsigned index) {
    populateGlobalUserListVector();
    return index < m_globalUsers.size() ? m_globalUsers[index].c_str() : "";
}

// A failed read and an unknown id both give the empty name.
std::string ZRPermissions::retrieveUserName(int32_t participantId) {
    if (sqlTransact("SELECT PARTICIPANT_NAME FROM ZR_PARTICIPANT WHERE PARTICIPANT_ID = ?", {participantId}) < 1) {
        return "";
    }
    return std::string(m_st->column(0, 0).view());
}

int ZRPermissions::populateObjectUserListVector() {
    forgetIfRolledBack();
    m_objectUsers.clear();
    if (m_objectKey.empty()) return 0;
    if (m_grantId == 0) {
        if (m_session == nullptr) {
            noSession("Error: DbmsSession not initialized.");
            return 0;
        }
        if (loadGrantId() < 0) return -1;
        if (m_grantId == 0) return 0;
    }
    // The first read collects the participants, one entry for each id in the order of the rows,
    // even if a participant holds several rights. A failed read leaves the list empty and gives
    // -1.
    const int rows = sqlTransact("SELECT PARTICIPANT_ID FROM ZR_PERMISSION_LIST WHERE GRANT_ID = ?", {m_grantId});
    if (rows < 0) return -1;
    for (int r = 0; r < rows; ++r) {
        const int32_t id = m_st->column(r, 0).asInt();
        const bool known = std::any_of(m_objectUsers.begin(), m_objectUsers.end(),
                                       [id](const ObjectUser& u) { return u.id == id; });
        if (!known) m_objectUsers.push_back({"", id, false, false, true});
    }
    // Every right of the grant in one read, with its participant's name. A participant's right is its
    // first row of that name, as the read of that one right takes it (both go along the grant's
    // index); a participant without a row gives the empty name.
    const int rights = sqlTransact(
        "SELECT L.PARTICIPANT_ID, L.ATTR_NAME, L.ATTR_VAL, P.PARTICIPANT_NAME FROM ZR_PERMISSION_LIST L "
        "LEFT JOIN ZR_PARTICIPANT P ON P.PARTICIPANT_ID = L.PARTICIPANT_ID WHERE L.GRANT_ID = ?",
        {m_grantId});
    // An id below 1 cannot be asked for by itself, as 0 means the object's own participant. Such a
    // list, like a failed joined read, takes the slower way further down.
    const bool allKnown = std::all_of(m_objectUsers.begin(), m_objectUsers.end(),
                                      [](const ObjectUser& u) { return u.id > 0; });
    if (rights >= 0 && allKnown) {
        for (ObjectUser& u : m_objectUsers) {
            // The flags make the first row of a right decide. If a participant has "Update" twice,
            // first with another value and then with "Granted", the right is shown as not held.
            bool named = false, updateSeen = false, ownerSeen = false;
            for (int r = 0; r < rights; ++r) {
                if (m_st->column(r, 0).asInt() != u.id) continue;
                if (!named) {
                    u.name = std::string(m_st->column(r, 3).view());
                    named = true;
                }
                const std::string_view attr = m_st->column(r, 1).view();
                const std::string_view value = rtrim(m_st->column(r, 2).view().substr(0, kNameWidth));
                if (attr == "Update" && !updateSeen) {
                    updateSeen = true;
                    u.update = value == "Granted";
                } else if (attr == "Owner" && !ownerSeen) {
                    ownerSeen = true;
                    u.owner = value == "Granted";
                }
            }
        }
        return static_cast<int>(m_objectUsers.size());
    }
    // The rights are tested as each participant in turn; the object's own participant comes back after.
    const std::string savedName = m_participant;
    const int32_t savedId = m_participantId;
    const bool savedResolved = m_participantResolved;
    for (ObjectUser& u : m_objectUsers) {
        u.name = retrieveUserName(u.id);
        ZRPerm_SetParticipant(u.name.c_str());
        // Set after the name, which resets the id to 0. With the id in place, the two tests below
        // ask for this participant without a look-up by name.
        ZRPerm_SetParticipantId(u.id);
        u.update = ZRPerm_CanUpdate(0) == 1;
        u.owner = ZRPerm_IsOwner(0) == 1;
    }
    // The order matters: setting the name clears the id, and setting the id clears the resolved
    // flag, so the flag comes last. A saved id of 0 is ignored by the setter, but the id is 0 by
    // then anyway.
    ZRPerm_SetParticipant(savedName.c_str());
    ZRPerm_SetParticipantId(savedId);
    m_participantResolved = savedResolved;
    return static_cast<int>(m_objectUsers.size());
}

int ZRPermissions::ZRPerm_GetObjectUserList(char* buffer, int size) {
    if (buffer == nullptr || size < 1) return -3;
    // The list is read afresh for this text, so it shows the present rights. A failed read leaves
    // it empty and is answered with 0.
    populateObjectUserListVector();
    if (m_objectUsers.empty()) return 0;
    std::memset(buffer, 0, static_cast<size_t>(size));
    size_t used = 0;
    for (const ObjectUser& u : m_objectUsers) {
        // Writes four fields for each participant: the name, a fixed true, the update right and
        // the owner right. ANN, who may update but does not own, gives "ANN;true;true;false;". The
        // last semicolon stays, unlike in getUserList.
        for (std::string_view piece : {std::string_view(u.name), std::string_view(";true;"),
                                       std::string_view(u.update ? "true;" : "false;"),
                                       std::string_view(u.owner ? "true;" : "false;")}) {
            // Tested piece by piece, so after -3 the buffer may end in the middle of a
            // participant's entry, though still terminated.
            if (used + piece.size() >= static_cast<size_t>(size)) return -3;
            std::memcpy(buffer + used, piece.data(), piece.size());
            used += piece.size();
        }
    }
    return 1;
}

int ZRPermissions::ZRPerm_GetObjectUserListSize() {
    // A list that is already loaded is counted as it is, without a new read; an empty one is read
    // again.
    if (m_objectUsers.empty()) populateObjectUserListVector();
    return static_cast<int>(m_objectUsers.size());
}
