// Permissions on rules and subscriptions through the permission manager.
#include "zrrmperm.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrqelf.h"
#include "utik21/logobject.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmmsg.h"
#include "zrrmwalk.h"

namespace {

constexpr const char* kSource = "zrrmperm";
constexpr const char* kPublic = "PUBLIC";
// Longest rule, subscription, message or application name. Names going into a path level or a
// rename are cut to it, while a longer name in an imported row is refused.
constexpr size_t kNameChars = 120;
// Limit for the participant, the attribute name and the attribute value of an imported row.
constexpr size_t kParticipantChars = 32;
constexpr uint32_t kAuditFlag = 512;
constexpr QORV::UTIK::UserMessageIndex kAuditIndex = 399;
// The manager's answer that makes lookupMissing ask the store about the names.
constexpr int32_t kNoRecord = ZRP_DB_GRANT_NOT_FOUND;

long fail(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
    return 0;
}

// Like fail, but the message also carries the three names as parameters, in the order application,
// message, item.
long failNames(int32_t line, int32_t code, const std::string& app, const std::string& msg,
               const std::string& item) {
    ZRRPostMessage(kSource, line, code,
                   {QORV::UTIK::UserMessageParameterForString(app.c_str()),
                    QORV::UTIK::UserMessageParameterForString(msg.c_str()),
                    QORV::UTIK::UserMessageParameterForString(item.c_str())});
    return 0;
}

// A text of a fixed field, no longer than its field minus the terminator.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
    // The last byte of the field is not read, so a field filled to the brim without a terminator
    // still gives a bounded text: a char[33] yields at most 32 characters.
    return std::string(field, strnlen(field, N - 1));
}

void copyText(char* field, size_t size, std::string_view text) {
    // The size must be at least 1, because one byte is kept for the terminator. A text of 40
    // characters put into a field of 33 is cut to 32.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    // Clears the whole rest of the field, which both terminates the text and removes what a longer
    // earlier value left behind.
    std::memset(field + n, 0, size - n);
}

void putLevel(ZRComponentData& level, const char* type, std::string_view key) {
    // The level is wiped first, so the guard word has to be set after this line.
    std::memset(static_cast<void*>(&level), 0, sizeof level);
    copyText(level.componentType, sizeof level.componentType, type);
    copyText(level.componentKey, sizeof level.componentKey, key.substr(0, kNameChars));
    level.guard = ZR_RECORD_GUARD;
}

// The permission manager of one call: made over the store's session, reporting into the object's error.
std::unique_ptr<ZRPermissionMgr> callManager(ZRRMVDb* store, ZRPError* error) {
    auto mgr = std::make_unique<ZRPermissionMgr>(store != nullptr ? store->GetSession() : nullptr, error);
    // Cleared after the manager is made, so an error number read later comes from the work of this
    // call and not from an earlier one that shared the object's error.
    error->SetErrorNo(ZRPErrorApi, ZRP_API_NO_ERROR);
    return mgr;
}

// The component type text of a hand-over, or null for a value outside the table.
const char* handOverType(int type) {
    // The numbers have gaps: 23 and 30 are not in the table and give null too, so
    // ChangeOwnerForHisComponents refuses them before it makes a manager.
    switch (type) {
        case 1:
            return "Rule";
        case 2:
            return "Subscription";
        case 20:
            return "Field";
        case 21:
            return "Literal";
        case 22:
            return "User Defined Type";
        case 24:
            return "Input Control";
        case 25:
            return "Output Control";
        case 26:
            return "Output Operation Collection";
        case 27:
            return "Format";
        case 28:
            return "Format Collection";
        case 29:
            return "Format Map";
        case 31:
            return "Substitute";
        case 32:
            return "PrefixorPostfix";
        case 33:
            return "Default";
        case 34:
            return "Length";
        case 35:
            return "Substring";
        case 36:
            return "UserExit";
        case 37:
            return "MathExpression";
        case 38:
            return "Trim";
        default:
            return nullptr;
    }
}

// Renames of whole groups of components know just two kinds, 3 and 4; null tells the caller to
// refuse the kind.
const char* kindType(int kind) {
    if (kind == 3) return "ApplicationGroup";
    if (kind == 4) return "MessageType";
    return nullptr;
}

}  // namespace

// Rewrites two old reserved names in place. A name matches when it starts with V or Z, has two
// characters of any value after that, and then exactly the tail. Any other name stays as it is,
// and the result is 1 in all cases, so it does not tell whether the name changed.
long MapLegacyReservedName(char* name) {
    if (name == nullptr) return 1;
    struct Legacy {
        // Length of the whole name, the three leading characters included: 3 + 13 = 16 for the
        // first entry and 3 + 18 = 21 for the second.
        size_t length;
        const char* tail;
        const char* replacement;
    };
    static constexpr Legacy kLegacy[] = {{16, "KAV_FORMATTER", "VELDRA_FORMATTER"},
                                         {21, "KAV_OUTPUT_CONTROL", "VELDRA_OUTPUT_CONTROL"}};
    // Stops counting at 121, so an overlong name matches no entry. A length of 16 or 21 also
    // proves that a terminator was found, which the strcmp below depends on.
    const size_t length = strnlen(name, kNameChars + 1);
    for (const Legacy& legacy : kLegacy) {
        if (length == legacy.length && (name[0] == 'V' || name[0] == 'Z') &&
            std::strcmp(name + 3, legacy.tail) == 0) {
            // Copies no terminator. Old and new name have the same length, so the terminator
            // already in the buffer still ends the text; an entry whose replacement differs in
            // length would break this.
            std::memcpy(name, legacy.replacement, legacy.length);
            return 1;
        }
    }
    return 1;
}

void ZRRMAuditBypass(ZRRMVDb* store, const char* source, int32_t line, const char* operation, const char* app,
                     const char* msg, const char* item) {
    // Without a store or a session the record is still written, with an empty user name.
    ZRSesDBBase* session = store != nullptr ? store->GetSession() : nullptr;
    const char* user = session != nullptr ? session->getUserName() : "";
    // Severity 0: the record takes its flag's class, information, so no capture counts it as an error.
    QORV::UTIK::UserMessage message(g_rmgrMessageSet, 0, 0, kAuditIndex);
    // The parameters fill the message by position: user, operation, application, message, item.
    // Changing the order changes what the logged text says.
    message.AddParameter(QORV::UTIK::UserMessageParameterForString(user))
        .AddParameter(QORV::UTIK::UserMessageParameterForString(operation))
        .AddParameter(QORV::UTIK::UserMessageParameterForString(app))
        .AddParameter(QORV::UTIK::UserMessageParameterForString(msg))
        .AddParameter(QORV::UTIK::UserMessageParameterForString(item));
    QORV::UTIK::LogMessageFunction(g_rmgrLog, kAuditFlag, line, source, message);
}

// The names of a rule or a subscription as the permission manager and the store's look-up take them.
struct ZRRMPerm::Names {
    // Tells which kind the item name belongs to. It picks the component type in path and the pair
    // of arguments lookupMissing fills in.
    bool rule = true;
    std::string app, msg, item;

    static Names of(const ZRRRule& key) {
        return Names{true, fieldText(key.appName), fieldText(key.msgName), fieldText(key.ruleName)};
    }
    // The item is the subscription name; the rule name that the key also holds plays no part in
    // permissions.
    static Names of(const ZRRSubs& key) {
        return Names{false, fieldText(key.appName), fieldText(key.msgName), fieldText(key.subsName)};
    }
    // The path of four levels; nothing is posted when the node name cannot be read.
    bool path(ZRPermissionMgr& mgr, ZRComponentPath& path) const {
        // Levels run from the inside out: 0 the item, 1 its message type, 2 its application group,
        // 3 the node. copyOwned reads the names back by the same positions, so the two must change
        // together.
        path.SetLast(-1);
        putLevel(path.At(0), rule ? "Rule" : "Subscription", item);
        putLevel(path.At(1), "MessageType", msg);
        putLevel(path.At(2), "ApplicationGroup", app);
        // Room for 32 characters and a terminator; zeroed so that the text read below is bounded.
        char node[33] = {};
        // The node name comes from the manager, which is why a path cannot be built without one.
        // On failure the path is set back to -1 and the callers return 0 without a message of
        // their own.
        if (!mgr.GetNodeInfo(node)) {
            path.SetLast(-1);
            return false;
        }
        putLevel(path.At(3), "Node", std::string_view(node, strnlen(node, sizeof node - 1)));
        return true;
    }
};

namespace {

// The names of a component of type 1 or 2; -2686 for another type.
bool componentNames(const ZRRComponent* component, int32_t line, std::string* app, std::string* msg,
                    std::string* item, bool* rule) {
    // The type decides how the untyped key pointer is read, so type 1 must come with a ZRRRule and
    // type 2 with a ZRRSubs; nothing here can check that.
    if (component->type == 1 && component->key != nullptr) {
        const auto* key = static_cast<const ZRRRule*>(component->key);
        *app = fieldText(key->appName), *msg = fieldText(key->msgName), *item = fieldText(key->ruleName);
        *rule = true;
        return true;
    }
    if (component->type == 2 && component->key != nullptr) {
        const auto* key = static_cast<const ZRRSubs*>(component->key);
        *app = fieldText(key->appName), *msg = fieldText(key->msgName), *item = fieldText(key->subsName);
        *rule = false;
        return true;
    }
    // Types 1 and 2 get this far only with a null key, so the code posted names the key and not
    // the type. The output texts are left as they were.
    if (component->type == 1)
        fail(line, zrr::E_INVALID_RULE);
    else if (component->type == 2)
        fail(line, zrr::E_INVALID_SUBS);
    else
        fail(line, zrr::E_INVALID_COMPONENT_TYPE);
    return false;
}

}  // namespace

// The list manager stays null until a walk is started; the GetNext methods use that to tell that
// no walk has begun.
ZRRMPerm::ZRRMPerm(ZRRMVDb* store, float version)
    : m_error(new ZRPError()), m_store(store), m_listMgr(nullptr), m_version(version) {}

ZRRMPerm::~ZRRMPerm() {
    // The list manager was made with a pointer to m_error, so it goes first while that error
    // object still exists.
    delete m_listMgr;
    delete m_error;
}

void ZRRMPerm::lookupMissing(const Names& names) const {
    // Acts on one error number alone; after any other failure, or without a store, this does
    // nothing, so callers may call it after a failed step without testing the number themselves.
    if (m_error->GetErrorNo() != kNoRecord || m_store == nullptr) return;
    // The ids are thrown away: the look-up is made for what the store reports about the names. The
    // pair of arguments for the other kind, rule or subscription, is passed as null.
    int32_t appId = 0, msgId = 0, itemId = 0;
    if (names.rule)
        m_store->GetIds(names.app.c_str(), &appId, names.msg.c_str(), &msgId, names.item.c_str(), &itemId,
                        nullptr, nullptr);
    else
        m_store->GetIds(names.app.c_str(), &appId, names.msg.c_str(), &msgId, nullptr, nullptr,
                        names.item.c_str(), &itemId);
}

// ---- checks ----

long ZRRMPerm::checkUpdate(const Names& names, int* allowed, int32_t refusal, bool read) {
    // Shared by the read and the update checks: the flag picks the question and refusal is the
    // code posted when the right is missing. The return value tells how the manager's call went,
    // while the manager's answer goes to allowed.
    auto mgr = callManager(m_store, m_error);
    ZRComponentPath path;
    if (!names.path(*mgr, path)) return 0;
    int grantId = 0;
    int answer = 0;
    const long result =
        read ? mgr->OkToRead(&path, &grantId, &answer) : mgr->OkToUpdate(&path, &grantId, &answer);
    // Written before the result is looked at, so the caller gets the answer of a failed call too.
    // Allowed may be null.
    if (allowed != nullptr) *allowed = answer;
    if (result != 0) return result;
    const int number = m_error->GetErrorNo();
    // These two numbers mean the user is refused, and the message names the rule or subscription.
    // Other failures go to lookupMissing, which speaks up just for a missing record.
    if (number == ZRP_DB_RIGHT_NOT_FOUND || number == ZRP_DB_SESSION_USER)
        failNames(__LINE__, refusal, names.app, names.msg, names.item);
    else
        lookupMissing(names);
    return 0;
}

long ZRRMPerm::OkToRead(const ZRRRule* key, int* allowed) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_RULE);
    return checkUpdate(Names::of(*key), allowed, zrr::E_NO_READ_PERMISSION, true);
}

long ZRRMPerm::OkToRead(const ZRRSubs* key, int* allowed) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_SUBS);
    return checkUpdate(Names::of(*key), allowed, zrr::E_NO_READ_PERMISSION, true);
}

long ZRRMPerm::OkToUpdateRule(const ZRRRule* key, int* allowed) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_RULE);
    return checkUpdate(Names::of(*key), allowed, zrr::E_NO_UPDATE_PERMISSION, false);
}

long ZRRMPerm::OkToUpdateSubscription(const ZRRSubs* key, int* allowed) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_SUBS);
    return checkUpdate(Names::of(*key), allowed, zrr::E_NO_UPDATE_PERMISSION, false);
}

long ZRRMPerm::checkDelete(const Names& names, int* grantId, int* allowed) {
    int answer = 0;
    // Cleared before anything can fail, so a caller who looks at allowed alone reads no permission
    // when the path cannot be built.
    if (allowed != nullptr) *allowed = 0;
    auto mgr = callManager(m_store, m_error);
    ZRComponentPath path;
    if (!names.path(*mgr, path)) return 0;
    // The grant id goes both ways: the caller's value is handed to the manager and whatever the
    // manager leaves there is copied back, on failure as well. A null pointer counts as 0.
    int grant = grantId != nullptr ? *grantId : 0;
    const long result = mgr->OkToDelete(&path, &grant, &answer);
    if (grantId != nullptr) *grantId = grant;
    if (allowed != nullptr) *allowed = answer;
    // Unlike checkUpdate, no refusal message is posted here; the caller has to act on the result
    // and on allowed.
    if (result == 0) lookupMissing(names);
    return result;
}

long ZRRMPerm::OkToDeleteRule(const ZRRRule* key, int* grantId, int* allowed) {
    if (key == nullptr) {
        // A null key does not reach checkDelete, so the clearing done there is repeated here.
        if (allowed != nullptr) *allowed = 0;
        return fail(__LINE__, zrr::E_INVALID_RULE);
    }
    return checkDelete(Names::of(*key), grantId, allowed);
}

long ZRRMPerm::OkToDeleteSubscription(const ZRRSubs* key, int* grantId, int* allowed) {
    if (key == nullptr) {
        if (allowed != nullptr) *allowed = 0;
        return fail(__LINE__, zrr::E_INVALID_SUBS);
    }
    return checkDelete(Names::of(*key), grantId, allowed);
}

long ZRRMPerm::componentId(const Names& names, int* grantId) {
    auto mgr = callManager(m_store, m_error);
    ZRComponentPath path;
    if (!names.path(*mgr, path)) return 0;
    int grant = 0;
    const long result = mgr->GetComponentId(&path, &grant);
    // Written on success alone; after a failure the caller's variable keeps its old value.
    if (result != 0 && grantId != nullptr) *grantId = grant;
    if (result == 0) lookupMissing(names);
    return result;
}

long ZRRMPerm::GetRuleComponentId(const ZRRRule* key, int* grantId) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_RULE);
    return componentId(Names::of(*key), grantId);
}

long ZRRMPerm::GetSubscriptionComponentId(const ZRRSubs* key, int* grantId) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_SUBS);
    return componentId(Names::of(*key), grantId);
}

// ---- registration, renames, removal ----

long ZRRMPerm::registerItem(const Names& names, double threshold) {
    auto mgr = callManager(m_store, m_error);
    ZRComponentPath path;
    if (!names.path(*mgr, path)) return 0;
    // The store's property can switch permissions off for new items. The flag is passed on to the
    // manager, so the item is registered either way.
    int ignore = m_store != nullptr && m_store->GetProperty("IgnorePermissions") != 0 ? 1 : 0;
    // Items of files written before owners existed belong to everyone.
    if (static_cast<double>(m_version) < threshold) ignore = 1;
    return mgr->InitForPermissionAdd(&path, 1, ignore);
}

long ZRRMPerm::InitRulePermissions(const ZRRRule* key) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_RULE);
    // Rules and subscriptions have different thresholds. With version 3.5 a rule is registered
    // with the store's own setting, because 3.5 is not below 3.0, while a subscription is
    // registered with ignore set to 1, because 3.5 is below 4.0.
    return registerItem(Names::of(*key), 3.0);
}

long ZRRMPerm::InitSubscriptionPermissions(const ZRRSubs* key) {
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_SUBS);
    return registerItem(Names::of(*key), 4.0);
}

long ZRRMPerm::renameItem(const Names& names, const char* newName) {
    auto mgr = callManager(m_store, m_error);
    ZRComponentPath oldPath, newPath;
    if (!names.path(*mgr, oldPath)) return 0;
    // Only the item name differs between the two paths; application, message and kind are taken
    // over, so an item cannot be moved to another group by a rename.
    Names renamed = names;
    // The new name is cut to 120 characters, and it need not be terminated if it is at least that
    // long.
    renamed.item = std::string(newName, strnlen(newName, kNameChars));
    if (!renamed.path(*mgr, newPath)) return 0;
    const long result = mgr->UpdateComponent(&oldPath, &newPath);
    // Looks up the old names, since those are the ones that must already exist.
    if (result == 0) lookupMissing(names);
    return result;
}

long ZRRMPerm::UpdateRuleComponent(const ZRRRule* key, const char* newName) {
    // The new name is tested first, so with both arguments null the caller gets
    // E_INVALID_COMPONENT and not the code for the key.
    if (newName == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT);
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_RULE);
    return renameItem(Names::of(*key), newName);
}

long ZRRMPerm::UpdateSubscriptionComponent(const ZRRSubs* key, const char* newName) {
    if (newName == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT);
    if (key == nullptr) return fail(__LINE__, zrr::E_INVALID_SUBS);
    return renameItem(Names::of(*key), newName);
}

long ZRRMPerm::UpdateAllComponentsName(const char* oldName, const char* newName, int kind) {
    if (oldName == nullptr || newName == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT_TYPE);
    // Rules and subscriptions are not accepted here; their renames go through UpdateRuleComponent
    // and UpdateSubscriptionComponent, which work on one item.
    const char* type = kindType(kind);
    if (type == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT_TYPE);
    auto mgr = callManager(m_store, m_error);
    return mgr->UpdateAllComponentsName(oldName, newName, type);
}

long ZRRMPerm::UpdateAllComponentsNameInGroup(const char* oldName, const char* newName,
                                              const char* parentName, int kind, int parentKind) {
    if (oldName == nullptr || newName == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT_TYPE);
    const char* type = kindType(kind);
    // Does not leave yet, so that a bad parent kind is reported as well; two bad kinds post two
    // messages before the return below.
    if (type == nullptr) fail(__LINE__, zrr::E_INVALID_COMPONENT_TYPE);
    const char* parentType = kindType(parentKind);
    if (parentType == nullptr) fail(__LINE__, zrr::E_INVALID_COMPONENT_TYPE);
    if (type == nullptr || parentType == nullptr) return 0;
    auto mgr = callManager(m_store, m_error);
    return mgr->UpdateAllComponentsNameInGroup(oldName, newName, parentName, parentType, type);
}

long ZRRMPerm::DeleteComponent(int grantId) {
    auto mgr = callManager(m_store, m_error);
    return mgr->DeleteComponent(grantId);
}

// ---- the permission walk ----

long ZRRMPerm::GetFirstPermission(const ZRRComponent* component, ZRUserPermissionData* row) {
    // Before the permission manager is made: it reads the component kinds.
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
    // Kept in the object and not made per call, because GetNextPermission has to carry on with the
    // same manager. The owned-component walk shares it; release hands it to the object, whose
    // destructor deletes it.
    if (m_listMgr == nullptr) m_listMgr = callManager(m_store, m_error).release();
    if (component == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT);
    Names names;
    if (!componentNames(component, __LINE__, &names.app, &names.msg, &names.item, &names.rule)) return 0;
    ZRComponentPath path;
    if (!names.path(*m_listMgr, path)) return 0;
    const long result = m_listMgr->GetFirstPermission(&path, row);
    if (result == 0) lookupMissing(names);
    return result;
}

long ZRRMPerm::GetNextPermission(ZRUserPermissionData* row) {
    // No manager means that no walk was started on this object.
    if (m_listMgr == nullptr) return fail(__LINE__, zrr::E_PERMISSION_LIST);
    const long result = m_listMgr->GetNextPermission(row);
    // The end of the list is turned into this library's own code. After any other failure the
    // result is 0 and the manager's number stays in m_error.
    if (result == 0 && m_error->GetErrorNo() == ZRP_API_NO_MORE_RIGHTS)
        fail(__LINE__, zrr::E_NO_MORE_PERMISSIONS);
    return result;
}

// ---- right and owner changes ----

// Names the component to the permission manager by its path and hands the path to the change. When the
// manager answers no record, the store says which name is missing; with otherErrorsToUser, any other
// failure becomes the user's message.
template <class Change>
long ZRRMPerm::onComponentPath(const ZRRComponent* component, int line, bool otherErrorsToUser, Change change) {
    // The line is that of the calling method, so a message about a bad component points to the
    // change that was asked for and not to this helper.
    Names names;
    if (!componentNames(component, line, &names.app, &names.msg, &names.item, &names.rule)) return 0;
    auto mgr = callManager(m_store, m_error);
    ZRComponentPath path;
    if (!names.path(*mgr, path)) return 0;
    // Manager and path live until this method returns, so the change must not keep a pointer to
    // either.
    const long result = change(*mgr, &path);
    if (result == 0) {
        // Without the flag, a failure other than a missing record posts nothing here and leaves
        // its number in m_error, where the caller can judge it.
        if (!otherErrorsToUser || m_error->GetErrorNo() == kNoRecord)
            lookupMissing(names);
        else
            m_error->SetUserMessage(m_error->GetErrorNo());
    }
    return result;
}

long ZRRMPerm::UpdateOwnerPerm(const ZRRComponent* component, const ZRPermissionData* right, int importFlag) {
    if (component == nullptr || right == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT);
    return onComponentPath(component, __LINE__, false, [&](ZRPermissionMgr& mgr, ZRComponentPath* path) {
        return mgr.UpdateOwnerPerm(path, right, importFlag);
    });
}

long ZRRMPerm::UpdatePublicPerm(const ZRRComponent* component, const ZRPermissionData* right,
                                int importFlag) {
    if (component == nullptr || right == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT);
    // The flag is false because applyRowAnswer decides itself which failures of a public right
    // count as done and which become a message.
    return onComponentPath(component, __LINE__, false, [&](ZRPermissionMgr& mgr, ZRComponentPath* path) {
        return mgr.UpdatePublicPerm(path, right, importFlag);
    });
}

long ZRRMPerm::UpdateUserPerm(const ZRRComponent* component, const ZRUserPermissionData* right,
                              int importFlag) {
    if (component == nullptr || right == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT);
    // The flag is true, so a failure other than a missing record is made the user's message before
    // the caller sees the 0.
    return onComponentPath(component, __LINE__, true, [&](ZRPermissionMgr& mgr, ZRComponentPath* path) {
        return mgr.UpdateUserPerm(path, right, importFlag);
    });
}

long ZRRMPerm::ChangeOwner(const ZRRComponent* component, char* newOwner, int importFlag) {
    if (component == nullptr || newOwner == nullptr) return fail(__LINE__, zrr::E_INVALID_CHANGE_OWNER);
    return onComponentPath(component, __LINE__, false, [&](ZRPermissionMgr& mgr, ZRComponentPath* path) {
        return mgr.UpdateOwner(path, newOwner, importFlag);
    });
}

long ZRRMPerm::SwitchOwner(const ZRRComponent* component, char* newOwner) {
    if (component == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT);
    return onComponentPath(component, __LINE__, true, [&](ZRPermissionMgr& mgr, ZRComponentPath* path) {
        return mgr.SwitchOwnerOfaComponent(path, newOwner);
    });
}

long ZRRMPerm::ChangeOwnerForHisComponents(const char* oldOwner, const char* newOwner, ZRRComponentTypes type,
                                           int keepRead) {
    if (oldOwner == nullptr || newOwner == nullptr) return fail(__LINE__, zrr::E_INVALID_CHANGE_OWNER);
    // Translated before a manager is made, so an unsupported type is refused without touching the
    // session.
    const char* text = handOverType(static_cast<int>(type));
    if (text == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT_TYPE);
    auto mgr = callManager(m_store, m_error);
    const long result = mgr->ChangeOwnerForHisComponents(oldOwner, newOwner, text, keepRead);
    // The caller tells "owns nothing of that kind" (-5519) from a failure by the last error.
    if (result == 0) m_error->SetUserMessage(m_error->GetErrorNo());
    return result;
}

// ---- the owned-component walk ----

namespace {

// A path with the four types set and the keys empty, for the manager to fill in. The order matches
// Names::path, and the 4 passed along with it in the walks is the number of these levels.
void ownedTemplate(ZRComponentPath& path, bool rule) {
    path.SetLast(-1);
    putLevel(path.At(0), rule ? "Rule" : "Subscription", "");
    putLevel(path.At(1), "MessageType", "");
    putLevel(path.At(2), "ApplicationGroup", "");
    putLevel(path.At(3), "Node", "");
}

// A failed step of a walk that is not its end: the permission manager's reason becomes the caller's
// error, so a failed statement is never taken for an empty list. Owning nothing posts nothing.
void postOwnedWalkFailure(ZRPError& error) {
    const int number = error.GetErrorNo();
    if (number != ZRP_DB_NO_RIGHTS) error.SetUserMessage(number);
}

template <class Key>
void copyOwned(ZRComponentPath& path, Key* key, char (&itemName)[ZRR_NAME_SIZE]) {
    // Copies three names and drops the node level. The item field is passed separately because
    // rules and subscriptions keep it under different members. Guard word and other members of the
    // caller's key stay untouched, the rule name of a subscription key among them.
    copyText(itemName, sizeof itemName, fieldText(path.At(0).componentKey));
    copyText(key->msgName, sizeof key->msgName, fieldText(path.At(1).componentKey));
    copyText(key->appName, sizeof key->appName, fieldText(path.At(2).componentKey));
}

}  // namespace

long ZRRMPerm::GetFirstComponentOwnedByUser(const char* user, ZRRRule* rule) {
    if (user == nullptr || rule == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT_OWNER);
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
    // The same manager must serve the later steps, so it is made on the first walk and then reused
    // by the following ones.
    if (m_listMgr == nullptr) m_listMgr = callManager(m_store, m_error).release();
    ZRComponentPath path;
    ownedTemplate(path, true);
    if (!m_listMgr->GetFirstComponentOwnedByUser(user, "Rule", 4, path)) {
        // Both the end of the list and a failure return 0; the posted code tells them apart,
        // E_NO_MORE_RULES being the normal end.
        if (m_error->GetErrorNo() == ZRP_API_NO_MORE_COMPONENTS)
            fail(__LINE__, zrr::E_NO_MORE_RULES);
        else
            postOwnedWalkFailure(*m_error);
        return 0;
    }
    copyOwned(path, rule, rule->ruleName);
    return 1;
}

long ZRRMPerm::GetFirstComponentOwnedByUser(const char* user, ZRRSubs* subs) {
    if (user == nullptr || subs == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT_OWNER);
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
    if (m_listMgr == nullptr) m_listMgr = callManager(m_store, m_error).release();
    ZRComponentPath path;
    ownedTemplate(path, false);
    // The type text here and the type in level 0 of the template must name the same kind, as in
    // the overload for rules.
    if (!m_listMgr->GetFirstComponentOwnedByUser(user, "Subscription", 4, path)) {
        if (m_error->GetErrorNo() == ZRP_API_NO_MORE_COMPONENTS)
            fail(__LINE__, zrr::E_NO_MORE_SUBS);
        else
            postOwnedWalkFailure(*m_error);
        return 0;
    }
    copyOwned(path, subs, subs->subsName);
    return 1;
}

long ZRRMPerm::GetNextComponentOwnedByUser(ZRRRule* rule) {
    // Tested before the argument: without a started walk the caller gets E_RULE_LIST even if the
    // key is null.
    if (m_listMgr == nullptr) return fail(__LINE__, zrr::E_RULE_LIST);
    if (rule == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT_OWNER);
    ZRComponentPath path;
    // The path is local and built anew for each step. The user is not passed again, so the
    // position and the owner of the walk rest in the manager that GetFirstComponentOwnedByUser
    // used.
    ownedTemplate(path, true);
    if (!m_listMgr->GetNextComponentOwnedByUser(4, path)) {
        if (m_error->GetErrorNo() == ZRP_API_NO_MORE_COMPONENTS)
            fail(__LINE__, zrr::E_NO_MORE_RULES);
        else
            postOwnedWalkFailure(*m_error);
        return 0;
    }
    copyOwned(path, rule, rule->ruleName);
    return 1;
}

long ZRRMPerm::GetNextComponentOwnedByUser(ZRRSubs* subs) {
    if (m_listMgr == nullptr) return fail(__LINE__, zrr::E_SUBS_LIST);
    if (subs == nullptr) return fail(__LINE__, zrr::E_INVALID_COMPONENT_OWNER);
    ZRComponentPath path;
    ownedTemplate(path, false);
    if (!m_listMgr->GetNextComponentOwnedByUser(4, path)) {
        // A caller looping over subscriptions should stop at E_NO_MORE_SUBS; a 0 with another
        // error means the list is incomplete.
        if (m_error->GetErrorNo() == ZRP_API_NO_MORE_COMPONENTS)
            fail(__LINE__, zrr::E_NO_MORE_SUBS);
        else
            postOwnedWalkFailure(*m_error);
        return 0;
    }
    copyOwned(path, subs, subs->subsName);
    return 1;
}

// ---- rows of export files ----

namespace {

// The innermost collector of this thread, or null. Being per thread, it does not see rows dropped
// by work on other threads.
thread_local ZRRMDroppedRows* t_droppedRows = nullptr;

}  // namespace

// Collectors nest: the new one remembers the current one and takes its place. If B is opened while
// A is active, rows go to B alone until B is destroyed, and then to A again.
ZRRMDroppedRows::ZRRMDroppedRows() : m_outer(t_droppedRows) {
    t_droppedRows = this;
}

ZRRMDroppedRows::~ZRRMDroppedRows() {
    // Restores the outer collector, which is right only if collectors end in reverse order and on
    // the thread that made them; keep them as local objects.
    t_droppedRows = m_outer;
}

void ZRRMDroppedRows::Note(ZRRMDroppedRow row) {
    // With no collector open the row is simply forgotten, so code that does not care about dropped
    // rows needs no set-up.
    if (t_droppedRows != nullptr) t_droppedRows->m_rows.push_back(std::move(row));
}

void ZRRMPerm::noteDropped(const ZRRComponent* component, const ZRUserPermissionData& row) const {
    // Reads the number the failed change left behind, so it must be called before another manager
    // call resets it. Failures for other reasons are not noted.
    if (m_error->GetErrorNo() != ZRP_DB_USER_UNKNOWN) return;
    ZRRMDroppedRow dropped;
    if (!componentNames(component, __LINE__, &dropped.app, &dropped.msg, &dropped.item, &dropped.rule)) return;
    dropped.user = fieldText(row.participantName);
    dropped.right = fieldText(row.permission.attrName);
    dropped.value = fieldText(row.permission.attrValue);
    ZRRMDroppedRows::Note(std::move(dropped));
}

long ZRRMPerm::applyRow(const ZRRComponent* component, ZRUserPermissionData* row, bool fromFile) {
    // A row the database refused a statement of is no row skipped: the change failed, with its reason.
    const ZRRMStatementWatch watch(m_store);
    // The watch above has to exist before the change runs. Its verdict comes last and wins: even
    // an answer of 1, as for a skipped owner row, becomes 0 if a statement was refused.
    const long applied = applyRowAnswer(component, row, fromFile);
    if (watch.Refused(kSource, __LINE__)) return 0;
    return applied;
}

// Sorts a row into one of three changes: an owner row, a right for PUBLIC, or a right for a named
// user. The owner test comes first, so an Owner row is handled as such whatever its participant
// is. All three pass import flag 1.
long ZRRMPerm::applyRowAnswer(const ZRRComponent* component, ZRUserPermissionData* row, bool fromFile) {
    const std::string attribute = fieldText(row->permission.attrName);
    const std::string participant = fieldText(row->participantName);
    if (attribute == "Owner") {
        // The owner of the file may be no user here: the item keeps its owner and the row counts as read.
        if (!ChangeOwner(component, row->participantName, 1)) noteDropped(component, *row);
        return 1;
    }
    if (participant == kPublic) {
        if (UpdatePublicPerm(component, &row->permission, 1)) return 1;
        const int number = m_error->GetErrorNo();
        // In a file, a row whose component has no record counts as read so that the import goes
        // on; other failures end with 0 and leave their number in m_error.
        if (fromFile) return number == kNoRecord ? 1 : 0;
        // On a direct call, a right that is already held is the state that was asked for, so it
        // counts as success.
        if (number == ZRP_API_RIGHT_HELD) return 1;
        m_error->SetUserMessage(number);
        return 0;
    }
    if (UpdateUserPerm(component, row, 1)) return 1;
    // A right held already, or a user the database does not know: skipped, so files move between
    // databases with different users; the unknown user's row is noted.
    const int number = m_error->GetErrorNo();
    // May be called for any failure, since it tests for the unknown user itself; a right held
    // already passes through unnoted.
    noteDropped(component, *row);
    return number == ZRP_API_RIGHT_HELD || number == ZRP_DB_USER_UNKNOWN ? 1 : 0;
}

long ZRRMPerm::ImportPermission(char** cursor, char* separator, ZRRComponentTypes type) {
    const int componentType = static_cast<int>(type);
    // Refused before any value is decoded, so the caller's cursor has not moved.
    if (componentType != 1 && componentType != 2) return fail(__LINE__, zrr::E_INVALID_COMPONENT_TYPE);
    // Both keys are prepared although one is used, since the type is known at run time only.
    // Zeroing leaves members that the row does not supply empty, and the guard words are set after
    // it.
    ZRRSubs subsKey;
    std::memset(static_cast<void*>(&subsKey), 0, sizeof subsKey);
    subsKey.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    ZRRRule ruleKey;
    std::memset(static_cast<void*>(&ruleKey), 0, sizeof ruleKey);
    ruleKey.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    ZRUserPermissionData row;
    std::memset(static_cast<void*>(&row), 0, sizeof row);
    // The permission inside the row has a guard word of its own, so two are set.
    row.permission.guard = ZR_RECORD_GUARD;
    row.guard = ZR_RECORD_GUARD;

    struct Field {
        char* target;
        // Size is the room in the target, limit the longest text accepted from the file; the two
        // are tested separately.
        size_t size;
        size_t limit;
    };
    const bool rule = componentType == 1;
    // The order of the entries is the order of the values in the file. A rule row has six:
    // application, message, rule, participant, attribute name, attribute value.
    const Field ruleFields[] = {
        {ruleKey.appName, sizeof ruleKey.appName, kNameChars},
        {ruleKey.msgName, sizeof ruleKey.msgName, kNameChars},
        {ruleKey.ruleName, sizeof ruleKey.ruleName, kNameChars},
        {row.participantName, sizeof row.participantName, kParticipantChars},
        {row.permission.attrName, sizeof row.permission.attrName, kParticipantChars},
        {row.permission.attrValue, sizeof row.permission.attrValue, kParticipantChars}};
    // A subscription row has seven values, with the rule name standing before the subscription
    // name. Leaving it out would shift the values after it by one.
    const Field subsFields[] = {
        {subsKey.appName, sizeof subsKey.appName, kNameChars},
        {subsKey.msgName, sizeof subsKey.msgName, kNameChars},
        {subsKey.ruleName, sizeof subsKey.ruleName, kNameChars},
        {subsKey.subsName, sizeof subsKey.subsName, kNameChars},
        {row.participantName, sizeof row.participantName, kParticipantChars},
        {row.permission.attrName, sizeof row.permission.attrName, kParticipantChars},
        {row.permission.attrValue, sizeof row.permission.attrValue, kParticipantChars}};
    const Field* fields = rule ? ruleFields : subsFields;
    const size_t count = rule ? std::size(ruleFields) : std::size(subsFields);
    for (size_t i = 0; i < count; ++i) {
        // A null cursor and a value that cannot be decoded end the same way: the row is incomplete
        // and the import of it fails.
        const char* value =
            cursor != nullptr && *cursor != nullptr ? ZRDecodeQELF(cursor, separator) : nullptr;
        if (value == nullptr) return fail(__LINE__, zrr::E_PERMISSION_IMPORT);
        const size_t length = std::strlen(value);
        // Read whole and refused over the limit, never cut.
        if (length > fields[i].limit) {
            std::cerr << '\n'
                      << "String: " << value << '\n'
                      << "  Its size: " << length << " is longer than allocated size: " << fields[i].limit
                      << '\n';
            return fail(__LINE__, zrr::E_PERMISSION_IMPORT);
        }
        copyText(fields[i].target, fields[i].size, value);
    }
    // Done before the component is used, so that an old file finds the application under its
    // present name. Message, rule and subscription names are not mapped.
    MapLegacyReservedName(rule ? ruleKey.appName : subsKey.appName);
    // Holds a pointer to the local key, which is fine because the row is applied before this
    // method returns.
    ZRRComponent component{0, componentType,
                           rule ? static_cast<void*>(&ruleKey) : static_cast<void*>(&subsKey)};
    return applyRow(&component, &row, true);
}

// Key and row are taken by value: the component needs a pointer to a key that can be written to,
// and changes made to these copies do not reach the caller.
long ZRRMPerm::ApplyPermission(ZRRRule key, ZRUserPermissionData row, ZRRComponentTypes type) {
    // The key is a rule's: any other type would read a subscription key beyond it.
    if (static_cast<int>(type) != 1) return fail(__LINE__, zrr::E_INVALID_COMPONENT_TYPE);
    ZRRComponent component{0, 1, &key};
    // False marks a direct call: a failed public right is then reported to the user, where an
    // import would return 0 without posting it.
    return applyRow(&component, &row, false);
}
