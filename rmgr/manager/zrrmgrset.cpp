// The rules manager's facade: construction, properties, the change guard, the walks it keeps itself,
// the methods that go straight to the store, and the routing of every other method to its operation.
#include "xrrules/zrrmgrset.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
#include <string>

#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrerror.h"
#include "utik21/usermessage.h"
#include "xrperms/zrpermissionmgr.h"
#include "xrperms/zrpermissions.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmargparser.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmapp.h"
#include "zrrmmsg.h"
#include "zrrmperm.h"
#include "zrrmrule.h"
#include "zrrmsub.h"
#include "zrrmwalk.h"

namespace {

// Goes with a line number into the messages posted here and into the snapshots, so that what a
// refusal leaves behind can be traced to one place in the facade.
const char* const kSource = "zrrmgrset";
const char* const kCatalogue = "ZRRulesDefinitionApiUserMessages.ctg";

// For codes whose text takes no parameters. The callers pass their own __LINE__, and the helpers
// below take the line as an argument for the same reason: the message then points at the facade
// method that refused, not at the shared helper.
void post(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
}

// A read of a group, a type and their parts over several statements, from one commit: another
// writer's commit between two of them would answer for a state the database never had. A read whose
// records are not well formed runs no statement: it refuses them by itself, outside any transaction.
template <class Read>
long oneCommit(ZRRMVDb* store, int32_t line, bool wellFormed, Read&& read) {
    // The read still runs for a malformed record, because the operation is what posts the matching
    // refusal. Returning 0 from here instead would leave the caller without that code.
    if (!wellFormed) return static_cast<long>(read());
    // The snapshot has to be a named local. Its scope ends only after the return expression below
    // has been evaluated, so all the statements of the read fall inside it.
    const zrr::WalkSnapshot snapshot(store, kSource, line);
    if (!snapshot.ok()) return 0;
    return static_cast<long>(read());
}

// The guard word is a signed field, while the constant is compared as an unsigned 32-bit pattern.
// The cast keeps the bits and makes both sides the same kind of number. Callers must test the
// record pointer for null first, since the field is read before this function is entered.
bool guardHeld(int32_t guard) {
    return static_cast<uint32_t>(guard) == ZR_RECORD_GUARD;
}

// Copies the element at the cursor into the caller's record and moves on; at the end (or before any
// GetFirst of the walk) posts the walk's end code and leaves the cursor where it is.
template <class T>
long nextElement(ZRctypArray<T>& list, int32_t& cursor, T* out, int32_t endCode, int32_t line) {
    // The cursor is the index of the next element to hand out. With two elements and cursor 0, the
    // first call copies element 0 and leaves 1, the second copies element 1 and leaves 2, and the
    // third finds nothing at 2, posts the end code and leaves 2. Asking again after the end
    // therefore gives the same answer.
    const T* element = list.Get(cursor);
    if (element == nullptr) {
        post(line, endCode);
        return 0;
    }
    *out = *element;
    // The cursor is a reference, so the caller decides what moves: the GetNext methods pass the
    // member itself, the GetFirst methods a local that they store only on success.
    ++cursor;
    return 1;
}

// The same for records that carry a guard word: the caller's guard stays, the lists do not fill it.
template <class T>
long nextGuarded(ZRctypArray<T>& list, int32_t& cursor, T* out, int32_t endCode, int32_t line) {
    // Taken before the copy, because the element is assigned as a whole record and would overwrite
    // the caller's guard word. Without the restore, a record used for one GetFirst would fail the
    // guard test when it is passed to the next one. The record must not be null here.
    const int32_t guard = out->guard;
    const long result = nextElement(list, cursor, out, endCode, line);
    out->guard = guard;
    return result;
}

}  // namespace

// ---- the id cache ----

void ZRRResetIdCache(ZRRMVDb* store, ZRRIdCacheLevel level) {
    // Lets callers pass the store on without a test of their own, even for an object whose store
    // could not be created.
    if (store == nullptr) return;
    // The store only tests which names are given; the deepest given level is emptied.
    switch (level) {
        case ZRR_IDCACHE_NONE:
            break;
        case ZRR_IDCACHE_APP:
            // The strings are only markers for "this level is named"; no group called App is
            // looked up. A null closes the levels that are not meant.
            store->ResetIdCache("App", nullptr, nullptr, nullptr);
            break;
        case ZRR_IDCACHE_MSG:
            store->ResetIdCache("App", "Msg", nullptr, nullptr);
            break;
        case ZRR_IDCACHE_RULE:
            store->ResetIdCache("App", "Msg", "Rule", nullptr);
            break;
        case ZRR_IDCACHE_SUBS:
            // Rules and subscriptions are two branches below the message type, not one below the
            // other. The rule position therefore stays null here, and the subscription position
            // stays null for ZRR_IDCACHE_RULE.
            store->ResetIdCache("App", "Msg", nullptr, "Sub");
            break;
        case ZRR_IDCACHE_ALL:
            // One call empties one level, so a full reset needs four calls: subscriptions, rules,
            // message types, groups. A single call with all the names given would not do the work
            // of the four.
            store->ResetIdCache("App", "Msg", nullptr, "Sub");
            store->ResetIdCache("App", "Msg", "Rule", nullptr);
            store->ResetIdCache("App", "Msg", nullptr, nullptr);
            store->ResetIdCache("App", nullptr, nullptr, nullptr);
            // The permission caches belong to the session and not to the store's id cache. They
            // are dropped only at this level, which endChange uses after a change was taken back.
            ZRPermClearCaches(store->GetSession());
            break;
    }
}

// ---- life cycle ----

ZRRMgrSet::ZRRMgrSet(ZRSesDBBase* session)
    : m_session(session),
      m_store(nullptr),
      m_error(new ZRRMError),
      m_properties(new ZRRProperties()),
      m_app(nullptr),
      m_rule(nullptr),
      m_sub(nullptr),
      m_permList(nullptr),
      m_ownership(nullptr),
      m_ruleCursor(-1),
      m_operatorCursor(-1),
      m_subsCursor(-1) {
    // Done in the body, when the session and the property record both exist, since the store is
    // created from the two. If this yields null the object still stands, but usable() then refuses
    // the methods that ask it.
    m_store = CreateDB(m_session, m_properties);
    // The flag is shared by all objects of the class, so the message catalogue is added once per
    // process, however many facades are made and from however many threads.
    static std::once_flag registered;
    std::call_once(registered, [] { QORV::UTIK::UserMessageCatalogue::AddCatalogue(kCatalogue); });
}

// The object owns the store, the property record and the operation objects, but not the session,
// which is left alone. Operation objects that no call ever needed are still null, and deleting
// null does nothing.
ZRRMgrSet::~ZRRMgrSet() {
    DeleteDB(m_store);
    delete m_error;
    delete m_properties;
    delete m_app;
    delete m_rule;
    delete m_sub;
    delete m_permList;
    delete m_ownership;
}

// Makes this object work on the other's session with a copy of its property values, and starts
// everything else afresh. Walks in progress on this object end here, and those of the other object
// are not carried over, so a GetFirst call is needed before the next GetNext.
ZRRMgrSet& ZRRMgrSet::operator=(const ZRRMgrSet& other) {
    if (this == &other) return *this;
    // Nothing of the other object's is shared: the store, the operation objects and the walks are
    // this object's own.
    DeleteDB(m_store);
    // These objects were built on the store that has just been deleted. Keeping one would leave it
    // pointing at a store that no longer exists, so they all go, and the next call that needs one
    // builds it on the new store.
    delete m_app;
    delete m_rule;
    delete m_sub;
    delete m_permList;
    delete m_ownership;
    // The pointers must be null again, because the walk methods take a non-null pointer to mean
    // that a living operation object is there.
    m_app = nullptr;
    m_rule = nullptr;
    m_sub = nullptr;
    m_permList = nullptr;
    m_ownership = nullptr;
    // The lists are emptied together with their cursors. A GetNext call after the assignment then
    // reports the end of the walk rather than rows read through the former session.
    m_rules.Clear();
    m_operators.Clear();
    m_subs.Clear();
    m_ruleCursor = -1;
    m_operatorCursor = -1;
    m_subsCursor = -1;
    m_session = other.m_session;
    *m_properties = *other.m_properties;
    // Has to follow the two assignments above: the store is made from the session and the property
    // values that hold at this moment.
    m_store = CreateDB(m_session, m_properties);
    return *this;
}

// The first step of most public methods. A false answer has already posted its code with the
// caller's line, so the caller just returns 0 and posts nothing more.
bool ZRRMgrSet::usable(int32_t line) const {
    if (m_store != nullptr) return true;
    post(line, zrr::E_INVALID_OBJECT);
    return false;
}

// ---- the change guard ----

namespace {

// A failed transaction call, with what the session recorded.
void postSessionError(ZRSesDBBase* session, int32_t line) {
    // The session may have recorded nothing. The message is posted all the same, with an empty
    // text and code 0, so that the failed call does not pass in silence.
    const ZRSqlError* error = session->getError(0);
    ZRRPostMessage(
        kSource, line, zrr::E_DB_ERROR,
        {QORV::UTIK::UserMessageParameterForString(error != nullptr ? error->text.c_str() : ""),
         QORV::UTIK::UserMessageParameterForInt32(error != nullptr ? static_cast<int32_t>(error->code) : 0)});
}

}  // namespace

// Turns a failed change into messages and always answers 0. When the begin, the turn or the commit
// failed, two messages are posted: first the session's error, then E_DB_REFUSED with the scope's
// reason. When a statement failed, at most the second one is posted. Either way E_DB_REFUSED is
// meant to be what the caller finds last.
long ZRRMgrSet::refusedChange(const zr::db::ChangeScope& scope, int32_t line) const {
    const std::string reason = scope.reason();
    if (scope.failure() != zr::db::ChangeScope::Failure::Statement) {
        // The begin, the turn or the commit: "DB error", then the database's words for it.
        postSessionError(m_session, line);
    } else {
        // The operation's parts may have answered success, or posted their own code, or none: the
        // database's reason is the one that counts. Posted once when a part posted it already.
        const char* said = ZRGetErrorMessage();
        // Both tests are needed. The code alone could belong to a refusal for another reason, and
        // the text alone could stand in a message with another code. An empty reason is contained
        // in any text, so in that case the code decides by itself.
        if (ZRGetErrorNo() == zrr::E_DB_REFUSED && said != nullptr && std::strstr(said, reason.c_str()) != nullptr)
            return 0;
    }
    // Posted after the session's own error, so that the reason for the refusal is the later of the
    // two messages.
    ZRRPostMessage(kSource, line, zrr::E_DB_REFUSED, {QORV::UTIK::UserMessageParameterForString(reason)});
    return 0;
}

// Closes a change: the operation's result tells the scope which way to end, and the scope's answer
// can still turn a success into 0. An operation may return 1 and the commit then fail; the caller
// gets 0, with the reason posted by refusedChange. A nonzero result comes back unchanged only when
// the scope ended well.
long ZRRMgrSet::endChange(zr::db::ChangeScope& scope, long result, ZRRIdCacheLevel level, int32_t line) const {
    // An end that is not a success need not be a database failure. With Failure::None nothing is
    // posted here, and whatever message the operation left stays the one the caller reads.
    if (!scope.end(result != 0)) {
        if (scope.failure() != zr::db::ChangeScope::Failure::None) refusedChange(scope, line);
        result = 0;
        // Ids of rows taken back must not outlive them.
        if (scope.tookBack()) ZRRResetIdCache(m_store, ZRR_IDCACHE_ALL);
    }
    // Runs whatever the outcome was. After a full reset it finds nothing more to empty, and with
    // ZRR_IDCACHE_NONE it does nothing, so a successful change of that kind leaves the cached ids
    // in place.
    ZRRResetIdCache(m_store, level);
    return result;
}

// ---- errors and properties ----

int ZRRMgrSet::GetErrorNo() const {
    // The answer comes from the error record that all posting code shares, not from a member of
    // this object. Read it before making another call, since that call may post a message of its
    // own.
    return ZRGetErrorNo();
}

// Reads the same shared record as GetErrorNo, so the two belong together only as long as nothing
// is posted between them.
const char* ZRRMgrSet::GetErrorMessage() const {
    return ZRGetErrorMessage();
}

// Sets one property by its exact, case-sensitive name. A null name or one that matches nothing
// changes nothing and still answers 1, so the result does not tell whether a property was found.
// The method can be const because it changes the record behind m_properties, not the pointer.
long ZRRMgrSet::ZRRMgrSetProperty(const char* name, int32_t value) const {
    if (!usable(__LINE__)) return 0;
    // Only the low byte of the value goes on: 1 stays 1, and 257 arrives as 1 too. ValRefomatOpts
    // is reduced further, to 0 or 1, while the other properties keep the byte as it is.
    const uint8_t byte = static_cast<uint8_t>(value);
    if (name == nullptr) return 1;
    if (std::strcmp(name, "ValRefomatOpts") == 0)
        m_properties->ValRefomatOpts = byte != 0 ? 1 : 0;
    else if (std::strcmp(name, "IgnorePermissions") == 0)
        m_properties->IgnorePermissions = byte;
    else if (std::strcmp(name, "BatchMode") == 0)
        m_properties->BatchMode = byte;
    else if (std::strcmp(name, "ExportLineWidth") == 0)
        m_properties->ExportLineWidth = byte;
    if (std::strcmp(name, "Verbosity") == 0) m_properties->Verbosity = byte;
    return 1;
}

// ---- the walks the facade keeps ----

long ZRRMgrSet::ZRRMgrGetFirstRule(const ZRRRule* key, ZRRRuleReadData* data) const {
    // The pattern of the walks kept here: test the caller's records, read the whole list under one
    // snapshot, hand out element 0, and let GetNext serve the rest from memory. Later commits by
    // other writers therefore do not show up in a walk already begun.
    if (!usable(__LINE__)) return 0;
    // The order matters: the null test on data must come before its guard word is read. A refusal
    // at this point, or for want of a snapshot below, leaves an earlier walk untouched, and it can
    // still be continued.
    if (!IsValidRecord(key) || data == nullptr || !guardHeld(data->guard)) {
        post(__LINE__, zrr::E_INVALID_RULE);
        return 0;
    }
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
    if (m_store->GetRuleList(key, &m_rules) == 0) {
        // Whatever the store left in the list is no walk.
        m_rules.Clear();
        return 0;
    }
    // A local cursor, stored only after the first element was delivered. If the list came back
    // empty, E_NO_MORE_RULES is posted and the old member value stays; it does no harm, because an
    // empty list has no element at any position.
    int32_t cursor = 0;
    if (nextGuarded(m_rules, cursor, data, zrr::E_NO_MORE_RULES, __LINE__) == 0) return 0;
    m_ruleCursor = cursor;
    return 1;
}

long ZRRMgrSet::ZRRMgrGetNextRule(ZRRRuleReadData* data) const {
    if (!usable(__LINE__)) return 0;
    if (data == nullptr) {
        post(__LINE__, zrr::E_INVALID_OBJECT);
        return 0;
    }
    // Needs no snapshot and runs no statement, because the list was read in full by
    // ZRRMgrGetFirstRule. Before the first such call the cursor is -1, and the answer is the end
    // code.
    return nextGuarded(m_rules, m_ruleCursor, data, zrr::E_NO_MORE_RULES, __LINE__);
}

// There is no key to test, as this walk covers the whole operator list. The operator record
// carries no guard word either, so the plain nextElement is used.
long ZRRMgrSet::ZRRMgrGetFirstOperator(ZRROperator* data) const {
    if (!usable(__LINE__)) return 0;
    if (data == nullptr) {
        post(__LINE__, zrr::E_INVALID_OPERATOR);
        return 0;
    }
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
    // A failed read also ends the previous operator walk: the list is emptied, so the next GetNext
    // call posts the end code instead of going on with old rows.
    if (m_store->GetOperatorList(&m_operators) == 0) {
        m_operators.Clear();
        return 0;
    }
    int32_t cursor = 0;
    if (nextElement(m_operators, cursor, data, zrr::E_NO_MORE_OPERATORS, __LINE__) == 0) return 0;
    m_operatorCursor = cursor;
    return 1;
}

long ZRRMgrSet::ZRRMgrGetNextOperator(ZRROperator* data) const {
    if (!usable(__LINE__)) return 0;
    if (data == nullptr) {
        post(__LINE__, zrr::E_INVALID_OPERATOR);
        return 0;
    }
    return nextElement(m_operators, m_operatorCursor, data, zrr::E_NO_MORE_OPERATORS, __LINE__);
}

// Fills m_subs, which the walk by action options below uses as well. An object can therefore have
// one subscription walk open at a time, and beginning either kind replaces the other.
long ZRRMgrSet::ZRRMgrGetFirstSubscription(const ZRRSubs* key, ZRRSubsReadData* data) const {
    if (!usable(__LINE__)) return 0;
    if (!IsValidRecord(key) || data == nullptr || !guardHeld(data->guard)) {
        post(__LINE__, zrr::E_INVALID_SUBS);
        return 0;
    }
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
    if (m_store->GetSubsList(key, &m_subs) == 0) {
        m_subs.Clear();
        return 0;
    }
    int32_t cursor = 0;
    if (nextGuarded(m_subs, cursor, data, zrr::E_NO_MORE_SUBS, __LINE__) == 0) return 0;
    m_subsCursor = cursor;
    return 1;
}

long ZRRMgrSet::ZRRMgrGetNextSubscription(ZRRSubsReadData* data) const {
    if (!usable(__LINE__)) return 0;
    if (data == nullptr) {
        post(__LINE__, zrr::E_INVALID_SUBS);
        return 0;
    }
    return nextGuarded(m_subs, m_subsCursor, data, zrr::E_NO_MORE_SUBS, __LINE__);
}

// Differs from ZRRMgrGetFirstSubscription only in the store call that picks the rows. The option
// name and value are passed on without a test here.
long ZRRMgrSet::ZRRMgrGetFirstSubsBasedOnActionOptions(char* optName, char* optVal, const ZRRSubs* key,
                                                       ZRRSubsReadData* data) const {
    if (!usable(__LINE__)) return 0;
    if (!IsValidRecord(key) || data == nullptr || !guardHeld(data->guard)) {
        post(__LINE__, zrr::E_INVALID_SUBS);
        return 0;
    }
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
    if (m_store->GetSubsByOptionValue(optName, optVal, key, &m_subs) == 0) {
        m_subs.Clear();
        return 0;
    }
    int32_t cursor = 0;
    if (nextGuarded(m_subs, cursor, data, zrr::E_NO_MORE_SUBS, __LINE__) == 0) return 0;
    m_subsCursor = cursor;
    return 1;
}

long ZRRMgrSet::ZRRMgrGetNextSubsBasedOnActionOptions(ZRRSubsReadData* data) const {
    // Can simply forward, because both walks leave their rows in m_subs and their position in
    // m_subsCursor. From the second element on there is no difference between them.
    return ZRRMgrGetNextSubscription(data);
}

// ---- straight to the store ----

long ZRRMgrSet::ZRRMgrGetOperatorSymbol(int32_t operId, char* symbol) const {
    // A single store call, so it is made without the snapshot that reads of several statements
    // take.
    if (!usable(__LINE__)) return 0;
    return m_store->GetOperatorSymbol(operId, symbol);
}

long ZRRMgrSet::ZRRMgrGetIds(const char* appName, int32_t* appId, const char* msgName, int32_t* msgId,
                             const char* ruleName, int32_t* ruleId, const char* subsName,
                             int32_t* subsId) const {
    if (!usable(__LINE__)) return 0;
    // Up to four ids are looked up, each below the one before, and they must come from the same
    // state of the database. There is no record to test, so the well-formed flag is simply true.
    return oneCommit(m_store, __LINE__, true, [&] {
        return m_store->GetIds(appName, appId, msgName, msgId, ruleName, ruleId, subsName, subsId);
    });
}

long ZRRMgrSet::ZRRMgrGetSchemaVersion(char* version) const {
    if (!usable(__LINE__)) return 0;
    return m_store->GetSchemaVersion(version);
}

long ZRRMgrSet::ZRRMgrCreateFullFieldName(char* fieldName, int32_t instance, ZRRFldFunc* func,
                                          char* compareValue, char* output) const {
    // The name is put together by the argument parser without the store. The store is asked for
    // all the same, so an object that has none refuses here as it does elsewhere.
    if (!usable(__LINE__)) return 0;
    return ZRRMArgParser::CreateFullFieldName(fieldName, instance, func, compareValue, output);
}

long ZRRMgrSet::ZRRMgrGetGlobalUserList(const char* buffer, int32_t size) const {
    if (!usable(__LINE__)) return 0;
    ZRPermissions permissions(m_session, nullptr, 0, 0, 1);
    // The buffer is the caller's to fill.
    return permissions.ZRPerm_GetGlobalUserList(const_cast<char*>(buffer), size);
}

// ---- routed to the operation objects ----
// Each method builds its operation object and calls it; a change runs through guarded() with the
// id-cache level named above it.

// Change; id cache: group.
long ZRRMgrSet::ZRRMgrAddApp(const ZRRApp* key, const ZRRAppData* data) const {
    if (!usable(__LINE__)) return 0;
    // The lambda captures by reference and runs before the method returns, so the caller's
    // pointers are still good inside it. The group object lives for this one change and leaves
    // m_app, with any walk it holds, alone.
    return guarded(ZRR_IDCACHE_APP, __LINE__, [&] {
        ZRRMApp app(m_store, kVersion);
        return app.Add(key, data);
    });
}

long ZRRMgrSet::ZRRMgrReadApp(const ZRRApp* key, ZRRAppData* data) const {
    if (!usable(__LINE__)) return 0;
    // The key and the output record must both be well formed for the snapshot to be taken. With a
    // bad one, Read is still called and answers for it.
    return oneCommit(m_store, __LINE__, IsValidRecord(key) && IsValidRecord(data), [&] {
        ZRRMApp app(m_store, kVersion);
        return app.Read(key, data);
    });
}

// Change; id cache: group.
long ZRRMgrSet::ZRRMgrUpdateApp(const ZRRApp* key, const ZRRAppUpdate* update) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_APP, __LINE__, [&] {
        ZRRMApp app(m_store, kVersion);
        return app.Update(key, update);
    });
}

// Change; id cache: group.
long ZRRMgrSet::ZRRMgrDeleteEntireApp(const ZRRApp* key) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_APP, __LINE__, [&] {
        ZRRMApp app(m_store, kVersion);
        return app.DeleteEntire(key, 0);
    });
}

// Through the group object.
long ZRRMgrSet::ZRRMgrGetFirstApp(ZRRAppReadData* data) const {
    if (!usable(__LINE__)) return 0;
    // Created on first use and then kept, because the walk's position has to survive between
    // calls. If memory runs out the method returns 0 and posts nothing, which is what the nothrow
    // form is for: no exception leaves the facade here.
    if (m_app == nullptr) m_app = new (std::nothrow) ZRRMApp(m_store, kVersion);
    if (m_app == nullptr) return 0;
    return m_app->GetFirstApp(data);
}

long ZRRMgrSet::ZRRMgrGetNextApp(ZRRAppReadData* data) const {
    if (!usable(__LINE__)) return 0;
    // A null pointer means that no group or message type walk was ever begun on this object. Once
    // ZRRMgrGetFirstMsg has created the group object, this test passes as well, and the object
    // itself answers.
    if (m_app == nullptr) {
        post(__LINE__, zrr::E_NO_MORE_APPS);
        return 0;
    }
    return m_app->GetNextApp(data);
}

// Change.
long ZRRMgrSet::ZRRMgrDuplicateApp(const ZRRApp* key, const char* newName) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMApp app(m_store, kVersion);
        return app.Duplicate(key, newName);
    });
}

// Change; id cache: message type.
long ZRRMgrSet::ZRRMgrAddMsg(const ZRRMsg* key, const ZRRMsgData* data) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_MSG, __LINE__, [&] {
        ZRRMMsg msg(m_store, kVersion);
        return msg.Add(key, data);
    });
}

long ZRRMgrSet::ZRRMgrReadMsg(const ZRRMsg* key, ZRRMsgData* data) const {
    if (!usable(__LINE__)) return 0;
    return oneCommit(m_store, __LINE__, IsValidRecord(key) && IsValidRecord(data), [&] {
        ZRRMMsg msg(m_store, kVersion);
        return msg.Read(key, data);
    });
}

// Change; id cache: message type.
long ZRRMgrSet::ZRRMgrUpdateMsgName(const char* oldName, const char* newName) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_MSG, __LINE__, [&] {
        ZRRMMsg msg(m_store, kVersion);
        return msg.UpdateName(oldName, newName);
    });
}

// Change; id cache: message type.
long ZRRMgrSet::ZRRMgrUpdateMsgNameInRuleSet(const char* appName, const char* oldName, const char* newName) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_MSG, __LINE__, [&] {
        ZRRMMsg msg(m_store, kVersion);
        return msg.UpdateNameInRuleSet(appName, oldName, newName);
    });
}

// Change; id cache: message type.
long ZRRMgrSet::ZRRMgrDeleteEntireMsg(const ZRRMsg* key) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_MSG, __LINE__, [&] {
        ZRRMMsg msg(m_store, kVersion);
        return msg.DeleteEntire(key, 0);
    });
}

// Through the group object.
long ZRRMgrSet::ZRRMgrGetFirstMsg(const ZRRMsg* key, ZRRMsgReadData* data) const {
    if (!usable(__LINE__)) return 0;
    // Shares its object with the group walk. Whichever of the two GetFirst methods comes first
    // creates it, and the other finds it ready.
    if (m_app == nullptr) m_app = new (std::nothrow) ZRRMApp(m_store, kVersion);
    if (m_app == nullptr) return 0;
    return m_app->GetFirstMsg(key, data);
}

long ZRRMgrSet::ZRRMgrGetNextMsg(ZRRMsgReadData* data) const {
    if (!usable(__LINE__)) return 0;
    // No walk begun: the same answer as for the groups.
    if (m_app == nullptr) {
        post(__LINE__, zrr::E_NO_MORE_APPS);
        return 0;
    }
    return m_app->GetNextMsg(data);
}

// Change.
long ZRRMgrSet::ZRRMgrDuplicateMsg(const ZRRMsg* key, const char* appName) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMMsg msg(m_store, kVersion);
        return msg.Duplicate(key, appName);
    });
}

long ZRRMgrSet::ZRRMgrCanDeleteMessageType(const char* msgName) const {
    if (!usable(__LINE__)) return 0;
    // A bare name is the only input, so being well formed means no more than not being null. A
    // null name still reaches CanDelete, but outside any transaction.
    return oneCommit(m_store, __LINE__, msgName != nullptr, [&] {
        ZRRMMsg msg(m_store, kVersion);
        return msg.CanDelete(msgName);
    });
}

// Change; id cache: rule.
long ZRRMgrSet::ZRRMgrAddRule(const ZRRRule* key, const ZRRRuleData* data) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_RULE, __LINE__, [&] {
        ZRRMRule rule(m_store, kVersion);
        return rule.AddRule(key, data);
    });
}

long ZRRMgrSet::ZRRMgrReadRule(const ZRRRule* key, ZRRRuleData* data) const {
    if (!usable(__LINE__)) return 0;
    return oneCommit(m_store, __LINE__, IsValidRecord(key) && IsValidRecord(data), [&] {
        ZRRMRule rule(m_store, kVersion);
        return rule.ReadRule(key, data);
    });
}

// Change; id cache: rule.
long ZRRMgrSet::ZRRMgrUpdateRule(const ZRRRule* key, const ZRRRuleUpdate* update) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_RULE, __LINE__, [&] {
        ZRRMRule rule(m_store, kVersion);
        return rule.UpdateRule(key, update);
    });
}

// Change; id cache: rule.
long ZRRMgrSet::ZRRMgrDuplicateRule(const ZRRRule* key, const char* newName) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_RULE, __LINE__, [&] {
        ZRRMRule rule(m_store, kVersion);
        return rule.Duplicate(key, newName);
    });
}

// Change; id cache: rule.
long ZRRMgrSet::ZRRMgrDeleteEntireRule(const ZRRRule* key) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_RULE, __LINE__, [&] {
        ZRRMRule rule(m_store, kVersion);
        return rule.DeleteEntire(key, 0);
    });
}

// Change.
long ZRRMgrSet::ZRRMgrDeleteSubscriptionFromRule(const ZRRRule* key, const char* subsName) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMRule rule(m_store, kVersion);
        return rule.DeleteSubscriptionFromRule(key, subsName);
    });
}

// Change.
long ZRRMgrSet::ZRRMgrAddExpression(const ZRRExp* key, ZRRExpData* data) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMRule rule(m_store, kVersion);
        return rule.AddExpression(key, data);
    });
}

long ZRRMgrSet::ZRRMgrReadExpression(const ZRRExp* key, ZRRExpData* data) const {
    if (!usable(__LINE__)) return 0;
    // Here the two pointers are tested for null and nothing else before the snapshot is taken,
    // unlike the reads of groups, message types and rules, which use IsValidRecord.
    return oneCommit(m_store, __LINE__, key != nullptr && data != nullptr, [&] {
        ZRRMRule rule(m_store, kVersion);
        return rule.ReadExpression(key, data);
    });
}

// Change.
long ZRRMgrSet::ZRRMgrUpdateExpression(const ZRRExp* key, ZRRExpData* data) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMRule rule(m_store, kVersion);
        return rule.UpdateExpression(key, data);
    });
}

// Change.
long ZRRMgrSet::ZRRMgrAddArgument(const ZRRArg* key, ZRRArgData* data) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMRule rule(m_store, kVersion);
        return rule.AddArgument(key, data);
    });
}

// Change.
long ZRRMgrSet::ZRRMgrUpdateArgument(ZRRArg* key, ZRRArgUpdate* update, int32_t seqNum) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMRule rule(m_store, kVersion);
        return rule.UpdateArgument(key, update, seqNum);
    });
}

// Through the rule object.
long ZRRMgrSet::ZRRMgrGetFirstArgument(ZRRArg* key, ZRRArgData* data) const {
    if (!usable(__LINE__)) return 0;
    // The plain and the extended argument walks both live in this one rule object. The other rule
    // methods build a temporary object of their own and so do not touch it.
    if (m_rule == nullptr) m_rule = new (std::nothrow) ZRRMRule(m_store, kVersion);
    if (m_rule == nullptr) return 0;
    return m_rule->GetFirstArgument(key, data);
}

long ZRRMgrSet::ZRRMgrGetNextArgument(ZRRArgData* data) const {
    if (!usable(__LINE__)) return 0;
    // Reached only while neither kind of argument walk was begun. After that the rule object
    // exists and reports the end itself.
    if (m_rule == nullptr) {
        post(__LINE__, zrr::E_NO_MORE_ARGS);
        return 0;
    }
    return m_rule->GetNextArgument(data);
}

// Through the rule object.
long ZRRMgrSet::ZRRMgrGetFirstExtArgument(ZRRArg* key, ZRRArgExtData* data) const {
    if (!usable(__LINE__)) return 0;
    if (m_rule == nullptr) m_rule = new (std::nothrow) ZRRMRule(m_store, kVersion);
    if (m_rule == nullptr) return 0;
    return m_rule->GetFirstExtArgument(key, data);
}

long ZRRMgrSet::ZRRMgrGetNextExtArgument(ZRRArgExtData* data) const {
    if (!usable(__LINE__)) return 0;
    // The same test and code as for the plain arguments, since the two walks share m_rule.
    if (m_rule == nullptr) {
        post(__LINE__, zrr::E_NO_MORE_ARGS);
        return 0;
    }
    return m_rule->GetNextExtArgument(data);
}

long ZRRMgrSet::ZRRMgrGetFieldNames(char* operand, char* fieldName, char* siblingName) const {
    if (!usable(__LINE__)) return 0;
    // A temporary rule object, so that asking for names does not disturb an argument walk held in
    // m_rule.
    ZRRMRule rule(m_store, kVersion);
    return rule.GetFieldNames(operand, fieldName, siblingName);
}

// Change.
long ZRRMgrSet::ZRRMgrUpdateFieldName(const char* oldName, const char* newName) const {
    if (!usable(__LINE__)) return 0;
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMRule rule(m_store, kVersion);
        return rule.UpdateFieldName(oldName, newName);
    });
}

long ZRRMgrSet::ZRRMgrCanDeleteField(const char* fieldName) const {
    if (!usable(__LINE__)) return 0;
    return oneCommit(m_store, __LINE__, fieldName != nullptr, [&] {
        ZRRMRule rule(m_store, kVersion);
        return rule.CanDeleteField(fieldName);
    });
}

// Change; id cache: subscription. An empty rule name: a subscription of the message type; else one
// of the rule.
long ZRRMgrSet::ZRRMgrAddSubscription(const ZRRSubs* key, const ZRRSubsData* data) const {
    // A rule's subscription is added or linked by the rule operations.
    if (key != nullptr && key->ruleName[0] != '\0')
        return guarded(ZRR_IDCACHE_SUBS, __LINE__, [&] {
            // Taken for any rule name that is not empty: "R1" comes here, while "" goes to the
            // branch below. Both branches name the same cache level, because either one can change
            // which subscription ids are valid.
            ZRRMRule rule(m_store, kVersion);
            return rule.AddSubscription(key, data, 0);
        });
    // A null key comes here too, since the test above does not look into it. The subscription
    // operation is then the one that answers for it.
    return guarded(ZRR_IDCACHE_SUBS, __LINE__, [&] {
        ZRRMSub sub(m_store, kVersion);
        return sub.AddSubscription(key, data);
    });
}

long ZRRMgrSet::ZRRMgrReadSubscription(const ZRRSubs* key, ZRRSubsData* data) const {
    if (!usable(__LINE__)) return 0;
    // The null test has to stand before guardHeld, which reads a field of the record. If any of
    // the three tests fails, the read runs without a snapshot and refuses by itself.
    return oneCommit(m_store, __LINE__, IsValidRecord(key) && data != nullptr && guardHeld(data->guard), [&] {
        ZRRMSub sub(m_store, kVersion);
        return sub.ReadSubscription(key, data);
    });
}

// Change; id cache: subscription.
long ZRRMgrSet::ZRRMgrUpdateSubscription(const ZRRSubs* key, const ZRRSubsUpdate* update) const {
    return guarded(ZRR_IDCACHE_SUBS, __LINE__, [&] {
        ZRRMSub sub(m_store, kVersion);
        return sub.UpdateSubscription(key, update, 0);
    });
}

// Change.
long ZRRMgrSet::ZRRMgrDuplicateSubscription(const ZRRSubs* key, const char* newName) const {
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMSub sub(m_store, kVersion);
        return sub.DuplicateSubscription(key, newName);
    });
}

// Change; id cache: subscription.
long ZRRMgrSet::ZRRMgrDeleteEntireSubscription(const ZRRSubs* key) const {
    return guarded(ZRR_IDCACHE_SUBS, __LINE__, [&] {
        ZRRMSub sub(m_store, kVersion);
        return sub.DeleteEntire(key, 0);
    });
}

// Through the subscription object.
long ZRRMgrSet::ZRRMgrGetFirstRuleUsingSubs(const ZRRSubs* key, char* ruleName) const {
    if (!usable(__LINE__)) return 0;
    // This one object carries the rule, action and option walks of subscriptions. It is kept
    // between calls for the same reason as the group object, and all of these walks are lost when
    // it is replaced.
    if (m_sub == nullptr) m_sub = new (std::nothrow) ZRRMSub(m_store, kVersion);
    if (m_sub == nullptr) return 0;
    return m_sub->GetFirstRuleUsingSubs(key, ruleName);
}

long ZRRMgrSet::ZRRMgrGetNextRuleUsingSubs(char* ruleName) const {
    if (!usable(__LINE__)) return 0;
    // With no object there is no walk to continue. The answer is a plain 0 without a message, so
    // the error record still holds whatever was posted before.
    if (m_sub == nullptr) return 0;
    return m_sub->GetNextRuleUsingSubs(ruleName);
}

// Change.
long ZRRMgrSet::ZRRMgrAddAction(const ZRRAction* key, const ZRRActionData* data, int32_t* actSeqNum) const {
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMSub sub(m_store, kVersion);
        return sub.AddAction(key, data, actSeqNum);
    });
}

// Through the subscription object.
long ZRRMgrSet::ZRRMgrGetFirstAction(const ZRRAction* key, ZRRActionReadData* data) const {
    if (!usable(__LINE__)) return 0;
    // Finds the object ready if a rule or option walk created it earlier; beginning an action walk
    // does not replace it.
    if (m_sub == nullptr) m_sub = new (std::nothrow) ZRRMSub(m_store, kVersion);
    if (m_sub == nullptr) return 0;
    return m_sub->GetFirstAction(key, data);
}

long ZRRMgrSet::ZRRMgrGetNextAction(ZRRActionReadData* data) const {
    if (!usable(__LINE__)) return 0;
    // Also reached after a ZRRMgrGetFirstOptionValue call that failed, because that call removes
    // the object together with any action walk in it.
    if (m_sub == nullptr) return 0;
    return m_sub->GetNextAction(data);
}

// Change.
long ZRRMgrSet::ZRRMgrResequenceAction(const ZRRAction* key, int32_t from, int32_t to) const {
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMSub sub(m_store, kVersion);
        return sub.ResequenceAction(key, from, to);
    });
}

// Change.
long ZRRMgrSet::ZRRMgrUpdateAction(const ZRRAction* key, const ZRRActionUpdate* update,
                                   int32_t actSeqNum) const {
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMSub sub(m_store, kVersion);
        return sub.UpdateAction(key, update, actSeqNum);
    });
}

// Change.
long ZRRMgrSet::ZRRMgrDeleteAction(const ZRRAction* key, int32_t actSeqNum) const {
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMSub sub(m_store, kVersion);
        return sub.DeleteAction(key, actSeqNum);
    });
}

// Change.
long ZRRMgrSet::ZRRMgrAddOption(const ZRROption* key, const ZRROptionData* data) const {
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMSub sub(m_store, kVersion);
        return sub.AddOption(key, data);
    });
}

// Through the subscription object.
long ZRRMgrSet::ZRRMgrGetFirstOption(const ZRROption* key, ZRROptionReadData* data) const {
    if (!usable(__LINE__)) return 0;
    // Uses the kept object, in contrast to ZRRMgrGetFirstOptionValue, which starts from a new one.
    if (m_sub == nullptr) m_sub = new (std::nothrow) ZRRMSub(m_store, kVersion);
    if (m_sub == nullptr) return 0;
    return m_sub->GetFirstOption(key, data);
}

long ZRRMgrSet::ZRRMgrGetNextOption(ZRROptionReadData* data) const {
    if (!usable(__LINE__)) return 0;
    if (m_sub == nullptr) return 0;
    return m_sub->GetNextOption(data);
}

// Change.
long ZRRMgrSet::ZRRMgrResequenceOption(const ZRROption* key, int32_t from, int32_t to) const {
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMSub sub(m_store, kVersion);
        return sub.ResequenceOption(key, from, to);
    });
}

// Change.
long ZRRMgrSet::ZRRMgrUpdateOption(const ZRROption* key, const ZRROptionUpdate* update,
                                   int32_t optSeqNum) const {
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMSub sub(m_store, kVersion);
        return sub.UpdateOption(key, update, optSeqNum);
    });
}

// Change.
long ZRRMgrSet::ZRRMgrDeleteOption(const ZRROption* key, int32_t optSeqNum) const {
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMSub sub(m_store, kVersion);
        return sub.DeleteOption(key, optSeqNum);
    });
}

// Through a subscription object made anew on every call.
long ZRRMgrSet::ZRRMgrGetFirstOptionValue(char* actName, char* optName, ZRROption* key,
                                          ZRROptionReadData* data) const {
    if (!usable(__LINE__)) return 0;
    // A new subscription object each time: the action, option and rule lists of the old one go with it.
    delete m_sub;
    // If memory runs out this stores null over the pointer just deleted, so no later call and no
    // destructor can reach the old object.
    m_sub = new (std::nothrow) ZRRMSub(m_store, kVersion);
    if (m_sub == nullptr) return 0;
    // The result is held in a local because the object that produced it may be deleted before the
    // method returns.
    const long result = m_sub->GetFirstOptionValue(actName, optName, key, data);
    if (result == 0) {
        // A walk that did not begin must not look like one that did. With the pointer null,
        // ZRRMgrGetNextOptionValue posts E_NO_MORE_OPTIONS instead of asking an object that has
        // nothing to walk.
        delete m_sub;
        m_sub = nullptr;
    }
    return result;
}

long ZRRMgrSet::ZRRMgrGetNextOptionValue(ZRROption* key, ZRROptionReadData* data) const {
    if (!usable(__LINE__)) return 0;
    // Tells only whether some subscription object exists, and the action, option and rule walks
    // create one too. A call without ZRRMgrGetFirstOptionValue before it can therefore get past
    // this test.
    if (m_sub == nullptr) {
        post(__LINE__, zrr::E_NO_MORE_OPTIONS);
        return 0;
    }
    return m_sub->GetNextOptionValue(key, data);
}

// Through the permission-list object.
long ZRRMgrSet::ZRRMgrGetFirstPerm(const ZRRComponent* component, ZRUserPermissionData* data) const {
    if (!usable(__LINE__)) return 0;
    // Kept apart from m_ownership, although both are of the same class, so that listing
    // permissions and walking through an owner's components can go on side by side.
    if (m_permList == nullptr) m_permList = new (std::nothrow) ZRRMPerm(m_store, kVersion);
    if (m_permList == nullptr) return 0;
    return m_permList->GetFirstPermission(component, data);
}

long ZRRMgrSet::ZRRMgrGetNextPerm(ZRUserPermissionData* data) const {
    if (!usable(__LINE__)) return 0;
    if (m_permList == nullptr) return 0;
    return m_permList->GetNextPermission(data);
}

// Change.
long ZRRMgrSet::ZRRMgrChangeOwner(const ZRRComponent* component, char* newOwner) const {
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMPerm perm(m_store, kVersion);
        return perm.ChangeOwner(component, newOwner, 0);
    });
}

// Change; through the ownership object.
long ZRRMgrSet::ZRRMgrSwitchOwner(const ZRRComponent* component, char* newOwner) const {
    if (!usable(__LINE__)) return 0;
    // Uses the kept ownership object, the one that also walks the components of an owner, where
    // ZRRMgrChangeOwner works with a temporary. It is created before guarded() is called, so that
    // a lack of memory ends the call before any change is begun.
    if (m_ownership == nullptr) m_ownership = new (std::nothrow) ZRRMPerm(m_store, kVersion);
    if (m_ownership == nullptr) return 0;
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] { return m_ownership->SwitchOwner(component, newOwner); });
}

// Change.
long ZRRMgrSet::ZRRMgrUpdateOwnerPerm(const ZRRComponent* component, const ZRPermissionData* right) const {
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMPerm perm(m_store, kVersion);
        return perm.UpdateOwnerPerm(component, right, 0);
    });
}

// Change.
long ZRRMgrSet::ZRRMgrUpdatePublicPerm(const ZRRComponent* component, const ZRPermissionData* right) const {
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMPerm perm(m_store, kVersion);
        return perm.UpdatePublicPerm(component, right, 0);
    });
}

// Change.
long ZRRMgrSet::ZRRMgrUpdateUserPerm(const ZRRComponent* component, const ZRUserPermissionData* right) const {
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMPerm perm(m_store, kVersion);
        return perm.UpdateUserPerm(component, right, 0);
    });
}

// The rule forms: a component of type 1 around the key, then the component form.
long ZRRMgrSet::ZRRMgrAddOwnerPermission(const ZRRRule* key, const ZRPermissionData* right) const {
    // The component takes a non-const pointer, hence the cast. It lives on the stack for the
    // length of the call. A null key is wrapped like any other, so the component form receives a
    // valid component whose inner pointer is null, and not a null component.
    const ZRRComponent component{0, ZRR_COMPONENT_RULE, const_cast<ZRRRule*>(key)};
    return ZRRMgrUpdateOwnerPerm(&component, right);
}

long ZRRMgrSet::ZRRMgrUpdateOwnerPermission(const ZRRRule* key, const ZRPermissionData* right) const {
    // Adding and updating an owner's right are one operation: both end in ZRRMgrUpdateOwnerPerm. A
    // change made there reaches both names.
    return ZRRMgrAddOwnerPermission(key, right);
}

long ZRRMgrSet::ZRRMgrAddOtherUserPermission(const ZRRRule* key, const ZRPermissionData* right) const {
    // The right for other users is the public right of the component form, so this goes to
    // ZRRMgrUpdatePublicPerm and not to the form for a single named user.
    const ZRRComponent component{0, ZRR_COMPONENT_RULE, const_cast<ZRRRule*>(key)};
    return ZRRMgrUpdatePublicPerm(&component, right);
}

long ZRRMgrSet::ZRRMgrUpdateOtherUserPermission(const ZRRRule* key, const ZRPermissionData* right) const {
    return ZRRMgrAddOtherUserPermission(key, right);
}

long ZRRMgrSet::ZRRMgrUpdateOwner(const ZRRRule* key, char* newOwner) const {
    const ZRRComponent component{0, ZRR_COMPONENT_RULE, const_cast<ZRRRule*>(key)};
    return ZRRMgrChangeOwner(&component, newOwner);
}

long ZRRMgrSet::ZRRMgrGetFirstRulePermission(const ZRRRule* key, ZRUserPermissionData* data) const {
    const ZRRComponent component{0, ZRR_COMPONENT_RULE, const_cast<ZRRRule*>(key)};
    // The walk begun here is the one in m_permList. Beginning a permission walk for another
    // component, by either form, uses the same object, so finish one list before asking for the
    // next.
    return ZRRMgrGetFirstPerm(&component, data);
}

long ZRRMgrSet::ZRRMgrGetNextRulePermission(ZRUserPermissionData* data) const {
    return ZRRMgrGetNextPerm(data);
}

// Through the ownership object.
long ZRRMgrSet::GetFirstComponentOwnedByUser(const char* user, ZRRRule* key) const {
    if (!usable(__LINE__)) return 0;
    // The type of the key picks the overload, rules here and subscriptions below, but both work on
    // the same ownership object. Either overload creates it if ZRRMgrSwitchOwner has not done so
    // already.
    if (m_ownership == nullptr) m_ownership = new (std::nothrow) ZRRMPerm(m_store, kVersion);
    if (m_ownership == nullptr) return 0;
    return m_ownership->GetFirstComponentOwnedByUser(user, key);
}

long ZRRMgrSet::GetFirstComponentOwnedByUser(const char* user, ZRRSubs* key) const {
    if (!usable(__LINE__)) return 0;
    if (m_ownership == nullptr) m_ownership = new (std::nothrow) ZRRMPerm(m_store, kVersion);
    if (m_ownership == nullptr) return 0;
    return m_ownership->GetFirstComponentOwnedByUser(user, key);
}

long ZRRMgrSet::GetNextComponentOwnedByUser(ZRRRule* key) const {
    if (!usable(__LINE__)) return 0;
    // Answers 0 without posting a message when no walk was begun, as the permission walk does.
    if (m_ownership == nullptr) return 0;
    return m_ownership->GetNextComponentOwnedByUser(key);
}

long ZRRMgrSet::GetNextComponentOwnedByUser(ZRRSubs* key) const {
    if (!usable(__LINE__)) return 0;
    if (m_ownership == nullptr) return 0;
    return m_ownership->GetNextComponentOwnedByUser(key);
}

// Change.
long ZRRMgrSet::ChangeOwnerForHisComponents(const char* oldOwner, const char* newOwner,
                                            ZRRComponentTypes type, int32_t keepRead) const {
    // However many components the old owner has, the transfer runs as one change with one result,
    // so it succeeds or fails as a whole in the eyes of the caller.
    return guarded(ZRR_IDCACHE_NONE, __LINE__, [&] {
        ZRRMPerm perm(m_store, kVersion);
        return perm.ChangeOwnerForHisComponents(oldOwner, newOwner, type, keepRead);
    });
}

// ---- dates ----

namespace {

// Two wide (three for milliseconds), blank-filled; 0 as all zeros.
void datePart(std::ostream& os, int value, bool milliseconds) {
    // Zero is treated apart because the blank-filled format would print it as " 0". So 0 gives
    // "00", 7 gives " 7" and 45 gives "45"; for milliseconds 0 gives "000" and 7 gives "  7".
    if (value == 0) {
        os << (milliseconds ? "000" : "00");
        return;
    }
    // Large enough for any 32-bit int: at most eleven characters with the sign, and the closing
    // null. The widths in the formats are minimums, so a longer value is printed in full and not
    // cut.
    char text[16];
    std::snprintf(text, sizeof text, milliseconds ? "%3d" : "%2d", value);
    os << text;
}

}  // namespace

// Writes month, day, year and time in fixed columns. Month 3, day 14, century 20, year 0, 9 hours,
// 0 minutes, 30 seconds and 7 milliseconds come out as "On  3/14/2000 @  9:00:30:  7". The date is
// taken by non-const reference, so a const date or a temporary cannot be printed with it.
std::ostream& operator<<(std::ostream& os, ZRDate& date) {
    os << "On ";
    datePart(os, date.month, false);
    os << '/';
    datePart(os, date.day, false);
    os << '/';
    // Century and year are two fields written with nothing between them, so that together they
    // read as a four-column year.
    datePart(os, date.century, false);
    datePart(os, date.year, false);
    os << " @ ";
    datePart(os, date.hour, false);
    os << ':';
    datePart(os, date.minute, false);
    os << ':';
    datePart(os, date.second, false);
    os << ':';
    datePart(os, date.milliseconds, true);
    return os;
}
