// Names to ids: the lookups by name and the name-to-id cache, kept per database.
#include <map>
#include <mutex>

#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrrefused.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "zrrmdb.h"
#include "zrrmtext.h"

using QORV::UTIK::UserMessageParameterForString;

namespace {

// One level keeps the last id found (0: empty), the names, exactly as given, it was found under, and
// the writers' turn or the read transaction it was found in (zr::db::idCacheToken). The id is taken
// only while the session gives that token: outside it, or before a transaction took the turn, another
// writer may remove the row (an import's -O, say) and make it again under a new id, and rows written
// under the old one would point at nothing.
struct CacheLevel {
    int32_t id = 0;
    uint64_t turn = 0;
    std::string app, msg, rule, subs;
};

struct IdCache {
    CacheLevel app, msg, rule, subs;
};

std::mutex g_cacheMutex;

// The cache of one database; created empty on first use. Callers hold g_cacheMutex.
IdCache& cacheOf(const std::string& databaseKey) {
    static std::map<std::string, IdCache>* caches = new std::map<std::string, IdCache>();
    return (*caches)[databaseKey];
}

std::string text(const char* name) {
    return name == nullptr ? std::string() : std::string(name);
}

// The cached id of a level when every name matches and the session still gives the token it was found
// under, else 0.
int32_t hit(const std::string& databaseKey, uint64_t turn, CacheLevel IdCache::*level,
            const std::string& app, const std::string& msg, const std::string& rule, const std::string& subs) {
    if (turn == 0) return 0;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    const CacheLevel& l = cacheOf(databaseKey).*level;
    return l.id != 0 && l.turn == turn && l.app == app && l.msg == msg && l.rule == rule &&
                   l.subs == subs
               ? l.id
               : 0;
}

void keep(const std::string& databaseKey, uint64_t turn, CacheLevel IdCache::*level, int32_t id,
          const std::string& app, const std::string& msg, const std::string& rule, const std::string& subs) {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    CacheLevel& l = cacheOf(databaseKey).*level;
    l.id = turn != 0 ? id : 0;
    l.turn = turn;
    l.app = app;
    l.msg = msg;
    l.rule = rule;
    l.subs = subs;
}

// A name for a lookup that answers "not found" silently: a missing or blank one is refused with the
// lookup's invalid code; one longer than any stored name finds nothing, and runs no statement.
bool takeLookupName(const char* text, int32_t invalidCode, std::string* name) {
    switch (zrr::TakeName(text, zrr::kNameChars, name)) {
        case zrr::NameStatus::Ok:
            return true;
        case zrr::NameStatus::TooLong:
            return false;
        case zrr::NameStatus::Null:
        case zrr::NameStatus::Empty:
            break;
    }
    ZRRPostMessage(zrr::kSource, __LINE__, invalidCode);
    return false;
}

}  // namespace

int16_t ZRRMDB::GetIds(const char* appName, int32_t* appId, const char* msgName, int32_t* msgId,
                       const char* ruleName, int32_t* ruleId, const char* subsName, int32_t* subsId) {
    int16_t result = 1;
    const std::string app = text(appName), msg = text(msgName), rule = text(ruleName), subs = text(subsName);
    // A look-up the database refused found nothing either: it is never reported as a missing name.
    const zr::db::RefusedStatements refusals(GetSession());
    const auto refused = [&] { return refusals.any(); };
    const uint64_t turn = zr::db::idCacheToken(*GetSession());
    if (appName != nullptr && appId != nullptr) {
        if (const int32_t id = hit(m_databaseKey, turn, &IdCache::app, app, "", "", "")) {
            *appId = id;
        } else {
            result = GetAppId(appName, appId);
            if (result == 0) return 0;
            keep(m_databaseKey, turn, &IdCache::app, *appId, app, "", "", "");
        }
    }
    const int32_t resolvedApp = appId != nullptr ? *appId : 0;
    if (msgName != nullptr && msgId != nullptr) {
        if (const int32_t id = hit(m_databaseKey, turn, &IdCache::msg, app, msg, "", "")) {
            *msgId = id;
        } else {
            result = GetMsgIdInApp(resolvedApp, msgName, msgId);
            if (result == 0) {
                if (refused()) return 0;
                ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_MSG_MISSING,
                               {UserMessageParameterForString(app), UserMessageParameterForString(msg)});
                return 0;
            }
            keep(m_databaseKey, turn, &IdCache::msg, *msgId, app, msg, "", "");
        }
    }
    const int32_t resolvedMsg = msgId != nullptr ? *msgId : 0;
    bool ruleResolved = false;
    if (ruleName != nullptr && ruleId != nullptr) {
        if (const int32_t id = hit(m_databaseKey, turn, &IdCache::rule, app, msg, rule, "")) {
            *ruleId = id;
        } else {
            result = GetRuleId(resolvedApp, resolvedMsg, ruleName, ruleId);
            if (result == 0) {
                if (refused()) return 0;
                ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_RULE_MISSING,
                               {UserMessageParameterForString(app), UserMessageParameterForString(msg),
                                UserMessageParameterForString(rule)});
                return 0;
            }
            keep(m_databaseKey, turn, &IdCache::rule, *ruleId, app, msg, rule, "");
        }
        ruleResolved = true;
    }
    if (subsName != nullptr && subsId != nullptr) {
        const auto missing = [&] {
            if (refused()) return int16_t{0};
            ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_SUBS_MISSING,
                           {UserMessageParameterForString(app), UserMessageParameterForString(msg),
                            UserMessageParameterForString(subs)});
            return int16_t{0};
        };
        if (ruleResolved) {
            // Among the rule's links: never from the cache.
            result = GetSubsIdInRule(resolvedApp, resolvedMsg, *ruleId, subsName, subsId);
            if (result == 0) return missing();
        } else if (const int32_t id = hit(m_databaseKey, turn, &IdCache::subs, app, msg, "", subs)) {
            *subsId = id;
        } else {
            result = GetSubsId(resolvedApp, resolvedMsg, subsName, subsId);
            if (result == 0) return missing();
            keep(m_databaseKey, turn, &IdCache::subs, *subsId, app, msg, "", subs);
        }
    }
    return result;
}

int16_t ZRRMDB::ResetIdCache(const char* appName, const char* msgName, const char* ruleName, const char* subsName) {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    IdCache& cache = cacheOf(m_databaseKey);
    if (subsName != nullptr)
        cache.subs.id = 0;
    else if (ruleName != nullptr)
        cache.rule.id = 0;
    else if (msgName != nullptr)
        cache.msg.id = 0;
    else if (appName != nullptr)
        cache.app.id = 0;
    return 1;
}

void ZRRMDB::PrimeIdCache(const char* appName, const char* msgName, const char* ruleName, const char* subsName,
                          int32_t id) {
    const uint64_t turn = zr::db::idCacheToken(*GetSession());
    if (subsName != nullptr)
        keep(m_databaseKey, turn, &IdCache::subs, id, text(appName), text(msgName), "", text(subsName));
    else
        keep(m_databaseKey, turn, &IdCache::rule, id, text(appName), text(msgName), text(ruleName), "");
}

int16_t ZRRMDB::GetAppId(const char* appName, int32_t* appId) {
    zrr::OperationCapture capture;
    std::string name;
    if (zrr::TakeName(appName, zrr::kNameChars, &name) != zrr::NameStatus::Ok) {
        ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_INVALID_APP);
        return 0;
    }
    const int rows = run("SELECT APP_ID FROM ZRR_APP WHERE APP_NAME = ?", {name});
    if (rows == 1) {
        if (appId != nullptr) *appId = intAt(0, 0);
        return 1;
    }
    if (rows < 0) return PostStatementError(zrr::kSource, __LINE__);
    ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_APP_MISSING, {UserMessageParameterForString(appName)});
    return 0;
}

int16_t ZRRMDB::GetMsgIdInApp(int32_t appId, const char* msgName, int32_t* msgId) {
    std::string name;
    if (zrr::TakeName(msgName, zrr::kNameChars, &name) != zrr::NameStatus::Ok) {
        ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_INVALID_MSG);
        return 0;
    }
    const auto missing = [&](int rows, int32_t line) {
        if (rows < 0) return PostStatementError(zrr::kSource, line);
        ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_MSG_MISSING,
                       {UserMessageParameterForString("No APP"), UserMessageParameterForString(msgName)});
        return int16_t{0};
    };
    int rows = run("SELECT MSG_ID, EVAL_TYPE FROM ZRR_MSG_MSTR WHERE MSG_NAME = ?", {name});
    if (rows != 1) {
        if (msgId != nullptr) *msgId = -1;
        return missing(rows, __LINE__);
    }
    const int32_t id = intAt(0, 0);
    // The type exists; its id is given back even when the group does not use it.
    if (msgId != nullptr) *msgId = id;
    rows = run("SELECT CHG_ACT FROM ZRR_MSG WHERE APP_ID = ? AND MSG_ID = ?", {appId, id});
    if (rows != 1) return missing(rows, __LINE__);
    return 1;
}

int16_t ZRRMDB::GetRuleId(int32_t appId, int32_t msgId, const char* ruleName, int32_t* ruleId) {
    std::string name;
    if (!takeLookupName(ruleName, zrr::E_INVALID_RULE, &name)) return 0;
    const int rows =
        run("SELECT RULE_ID FROM ZRR_RULE WHERE APP_ID = ? AND MSG_ID = ? AND RULE_NAME = ?", {appId, msgId, name});
    if (rows < 0) return PostStatementError(zrr::kSource, __LINE__);
    if (rows != 1) return 0;
    if (ruleId != nullptr) *ruleId = intAt(0, 0);
    return 1;
}

namespace {

// The subscription lookups share their statement; the rule's links narrow it when a rule is given.
constexpr const char* kSubsByName =
    "SELECT ZRR_SUBN_LIST.SUBN_ID FROM ZRR_SUBN_LIST WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_NAME = ?";
constexpr const char* kSubsByNameInRule =
    "SELECT ZRR_SUBN_LIST.SUBN_ID FROM ZRR_SUBN_LIST WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_NAME = ?"
    " AND SUBN_ID IN (SELECT SUBN_ID FROM ZRR_SUBN_MSTR WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?)";

}  // namespace

int16_t ZRRMDB::GetSubsId(int32_t appId, int32_t msgId, const char* subsName, int32_t* subsId) {
    zrr::OperationCapture capture;
    return lookUpSubs(appId, msgId, nullptr, subsName, subsId);
}

int16_t ZRRMDB::GetSubsIdInRule(int32_t appId, int32_t msgId, int32_t ruleId, const char* subsName,
                                int32_t* subsId) {
    zrr::OperationCapture capture;
    return lookUpSubs(appId, msgId, &ruleId, subsName, subsId);
}

int16_t ZRRMDB::lookUpSubs(int32_t appId, int32_t msgId, const int32_t* ruleId, const char* subsName,
                           int32_t* subsId) {
    std::string name;
    if (!takeLookupName(subsName, zrr::E_INVALID_SUBS, &name)) return 0;
    const int rows = ruleId == nullptr ? run(kSubsByName, {appId, msgId, name})
                                       : run(kSubsByNameInRule, {appId, msgId, name, appId, msgId, *ruleId});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_SUBS_LIST_READ);
        return 0;
    }
    if (rows == 0) return 0;
    if (subsId != nullptr) *subsId = intAt(0, 0);
    return 1;
}
