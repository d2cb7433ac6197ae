// Application groups and message types.
#include <cstring>

#include "pvx26base/zrcounter.h"
#include "pvx26base/zrrefused.h"
#include "pvx26tools/zrerror.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "zrrmdb.h"
#include "zrrmtext.h"

using QORV::UTIK::UserMessageParameterForString;

namespace {

// The return value is the callers' failure result, so a check can end with "return post(...)" in
// one step. The line is passed in because __LINE__ written here would name this helper and not the
// place that failed.
int16_t post(int32_t line, int32_t code) {
    ZRRPostMessage(zrr::kSource, line, code);
    return 0;
}

// Same result for messages that carry two texts, such as a group name and a type name, in the
// order the message takes them.
int16_t post(int32_t line, int32_t code, const std::string& a, const std::string& b) {
    ZRRPostMessage(zrr::kSource, line, code, {UserMessageParameterForString(a), UserMessageParameterForString(b)});
    return 0;
}

// A key record's message-type name, or empty when the record is not fit to read.
std::string msgNameOf(const ZRRMsg* key) {
    // The terminator is looked for within the field's own size before the name is read as a
    // string, so an unterminated name gives an empty result instead of a read past the record. A
    // null key ends the same way.
    return key != nullptr && std::memchr(key->msgName, '\0', sizeof key->msgName) != nullptr
               ? zrr::FieldName(key->msgName)
               : std::string();
}

}  // namespace

// Creates a group under a new id and returns 1, or 0 with the reason posted. The look-up is used
// in reverse: finding the name is the failure, and not finding it lets the insert go on.
int16_t ZRRMDB::AddApp(const ZRRApp* key, const ZRRAppData* data) {
    // Gathers the messages of this operation, so that those of a look-up which was meant to fail
    // can be dropped before the real work starts.
    zrr::OperationCapture capture;
    if (!IsValidRecord(key) || !IsValidRecord(data)) return post(__LINE__, zrr::E_INVALID_APP);
    const std::string name = zrr::FieldName(key->appName);
    if (name.empty()) return post(__LINE__, zrr::E_INVALID_APP);
    int32_t id = 0;
    // Has to exist before the look-up below: any() is what tells a statement the database refused
    // from a name that is simply not there, as GetIds returns 0 for both.
    const zr::db::RefusedStatements refused(GetSession());
    if (GetIds(key->appName, &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) {
        ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_APP_EXISTS, {UserMessageParameterForString(key->appName)});
        return 0;
    }
    // A refused look-up proves nothing: the group may be there. Its error stays.
    if (refused.any()) return 0;
    // Not found is the answer wanted.
    capture.Discard();
    // Runs after the Discard, so an error raised while drawing the id is still reported to the
    // caller.
    if (GetNextId("APP_ID", &id) == 0) return 0;
    // The result of run is a row count, negative when the statement failed. An insert must give
    // exactly 1, so 0 counts as a failure too.
    if (run("INSERT INTO ZRR_APP (APP_ID, APP_NAME) VALUES (?, ?)", {id, name}) != 1) {
        // The database's own error goes first and the general code after it, an order kept by the
        // other methods here that post both.
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_APP_INSERT);
    }
    return 1;
}

// Works in two steps: the name is turned into an id, then the row is read by both. The caller's
// record is written only once the row has been found.
int16_t ZRRMDB::ReadApp(const ZRRApp* key, ZRRAppData* data) {
    if (!IsValidRecord(key) || !IsValidRecord(data)) return post(__LINE__, zrr::E_INVALID_APP);
    const std::string name = zrr::FieldName(key->appName);
    if (name.empty()) return post(__LINE__, zrr::E_INVALID_APP);
    int32_t id = 0;
    if (GetAppId(key->appName, &id) == 0) return 0;
    // The name is matched as well as the id, so an id that does not belong to a row of this name
    // gives no row and ends in E_APP_READ instead of returning another group's data.
    const int rows = run("SELECT DT_TM_CHG, CHG_ACT FROM ZRR_APP WHERE APP_ID = ? AND APP_NAME = ?", {id, name});
    if (rows != 1) {
        // With 0 rows the statement itself worked and there is no database error to post, only the
        // general one.
        if (rows < 0) PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_APP_READ);
    }
    data->dtTmChg = stampAt(0, 0, data->dtTmChg);
    data->chgAct = intAt(0, 1);
    return 1;
}

// Renames a group. The old name must resolve and the new one must not; the id stays the same, so
// rows that refer to the group by APP_ID need no change.
int16_t ZRRMDB::UpdateApp(const ZRRApp* key, const ZRRAppUpdate* update) {
    zrr::OperationCapture capture;
    if (!IsValidRecord(key) || !IsValidRecord(update)) return post(__LINE__, zrr::E_INVALID_APP);
    const std::string newName = zrr::FieldName(update->newAppName);
    if (key->appName[0] == '\0' || newName.empty()) return post(__LINE__, zrr::E_INVALID_APP);
    int32_t id = 0;
    if (GetAppId(key->appName, &id) == 0) return 0;
    // No id is asked for, since only the existence of the name matters. Renaming a group to the
    // name it already has ends here as well, because the look-up finds the group itself.
    if (GetAppId(update->newAppName, nullptr) != 0) {
        ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_APP_EXISTS,
                       {UserMessageParameterForString(update->newAppName)});
        return 0;
    }
    // The look-up of the new name was expected to fail, and its message must not be reported with
    // a rename that works. An error of the update below comes later and is kept.
    capture.Discard();
    if (run("UPDATE ZRR_APP SET APP_NAME = ? WHERE APP_ID = ?", {newName, id}) != 1) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_APP_UPDATE);
    }
    // The old name no longer leads to this id, so what is cached under it is dropped. This waits
    // until the update has worked, as before that the old name is still right.
    ResetIdCache(key->appName, nullptr, nullptr, nullptr);
    return 1;
}

// Deletes the ZRR_APP row and nothing else. Rows of other tables that carry the same APP_ID are
// not touched by this method, so a caller that wants them gone has to remove them itself.
int16_t ZRRMDB::DeleteApp(const ZRRApp* key) {
    if (!IsValidRecord(key) || zrr::FieldName(key->appName).empty()) return post(__LINE__, zrr::E_INVALID_APP);
    int32_t id = 0;
    if (GetAppId(key->appName, &id) == 0) return 0;
    // The id was found just above, so 0 deleted rows is treated as a failure and not as a group
    // already gone.
    if (run("DELETE FROM ZRR_APP WHERE APP_ID = ?", {id}) != 1) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_APP_DELETE);
    }
    ResetIdCache(key->appName, nullptr, nullptr, nullptr);
    return 1;
}

// Returns 1 with at least one group in the list. A failed read and an empty table both return 0
// with an empty list, and the posted code tells them apart.
int16_t ZRRMDB::GetAppList(ZRctypArray<ZRRAppReadData>* list) {
    if (list == nullptr) return post(__LINE__, zrr::E_INVALID_APP);
    list->Clear();
    // runList takes two codes, the first for a failed read and the second for a result without
    // rows, which is why nothing is posted after it.
    const int rows = runList("SELECT DT_TM_CHG, CHG_ACT, APP_NAME FROM ZRR_APP ORDER BY APP_ID", {}, zrr::E_APP_READ,
                             zrr::E_NO_MORE_APPS);
    if (rows <= 0) return 0;
    list->Reserve(rows);
    for (int i = 0; i < rows; ++i) {
        ZRRAppReadData& element = list->At(i);
        // Column numbers follow the select list from 0: the time stamp, the change action, then
        // the name. A change to the statement has to be carried over here.
        element.dtTmChg = stampAt(i, 0, element.dtTmChg);
        element.chgAct = intAt(i, 1);
        copyText(element.appName, sizeof element.appName, i, 2);
    }
    return 1;
}

// Lists the message types linked to one group. The list is cleared after the group has been found,
// so an unknown group leaves the caller's former contents in place.
int16_t ZRRMDB::GetMsgList(const char* appName, ZRctypArray<ZRRMsgReadData>* list) {
    if (list == nullptr) return post(__LINE__, zrr::E_INVALID_MSG);
    int32_t appId = 0;
    if (GetIds(appName, &appId, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) return 0;
    list->Clear();
    // The link row gives the time stamp and change action, and the master row gives the name and
    // evaluation type. A link whose master row is missing does not appear, as the join needs both.
    const int rows = runList(
        "SELECT ZRR_MSG.APP_ID, ZRR_MSG.DT_TM_CHG, ZRR_MSG.CHG_ACT, ZRR_MSG_MSTR.MSG_NAME, ZRR_MSG_MSTR.EVAL_TYPE"
        " FROM ZRR_MSG, ZRR_MSG_MSTR WHERE ZRR_MSG.APP_ID = ? AND ZRR_MSG.MSG_ID = ZRR_MSG_MSTR.MSG_ID"
        " ORDER BY ZRR_MSG.APP_ID, ZRR_MSG_MSTR.MSG_ID",
        {appId}, zrr::E_MSG_READ, zrr::E_NO_MORE_MSGS);
    if (rows <= 0) return 0;
    list->Reserve(rows);
    for (int i = 0; i < rows; ++i) {
        ZRRMsgReadData& element = list->At(i);
        // Fields start at column 1 because column 0 holds APP_ID, which is the same in all rows
        // and is not copied.
        element.dtTmChg = stampAt(i, 1, element.dtTmChg);
        element.chgAct = intAt(i, 2);
        copyText(element.msgName, sizeof element.msgName, i, 3);
        copyText(element.evalType, sizeof element.evalType, i, 4);
    }
    return 1;
}

// Works on two levels: ZRR_MSG_MSTR holds a type once for all groups, and ZRR_MSG links it to a
// group. The master row is added when the name is new, and the link when a group is given. With an
// empty group name, appId stays 0 and just the master row is handled.
int16_t ZRRMDB::AddMsg(const ZRRMsg* key, const ZRRMsgData* data) {
    zrr::OperationCapture capture;
    if (!IsValidRecord(key) || !IsValidRecord(data)) return post(__LINE__, zrr::E_INVALID_MSG);
    const std::string msgName = zrr::FieldName(key->msgName);
    if (msgName.empty()) return post(__LINE__, zrr::E_INVALID_MSG);
    int32_t appId = 0;
    // A look-up below that the database refused proves nothing missing: the add stops with its error.
    const zr::db::RefusedStatements refused(GetSession());
    if (key->appName[0] != '\0' &&
        GetIds(key->appName, &appId, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0)
        return 0;
    const std::string evalType = data->evalType[0] == '\0' ? zrr::kDefaultEvalType : zrr::FieldName(data->evalType);

    // The type by its name alone: its evaluation type is the same in every group.
    ZRRMsg byName{};
    // byName was zeroed, so its group name is empty and ReadMsg takes its path by type name alone.
    std::memcpy(byName.msgName, key->msgName, sizeof byName.msgName);
    // ReadMsg runs IsValidRecord on both records, so the ones built here need the guard value that
    // a caller's record would bring.
    byName.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    ZRRMsgData existing{};
    existing.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    if (ReadMsg(&byName, &existing) != 0) {
        const std::string existingType = zrr::FieldName(existing.evalType);
        if (existingType != evalType) {
            // Zero users is an acceptable answer here, so no message is asked for it. Example: a
            // type stored as A and wanted as B is refused while two groups use it, but with no
            // user left its master row is changed to B and the add goes on.
            const int32_t users = countAppsOfMsg(msgName, false);
            if (users < 0) return 0;
            if (users > 0) return post(__LINE__, zrr::E_EVAL_TYPE_CONFLICT, msgName, existingType);
            if (UpdateMsgEvalType(msgName.c_str(), evalType.c_str()) == 0) return 0;
        }
    } else if (refused.any()) {
        return 0;
    }
    int32_t msgId = 0;
    // Being found in this group means a duplicate. Otherwise msgId tells what is left to do: -1
    // says there is no such type and a master row is needed, while a positive id belongs to an
    // existing type that needs just the link.
    if (GetMsgIdInApp(appId, key->msgName, &msgId) != 0)
        return post(__LINE__, zrr::E_MSG_EXISTS, key->appName, key->msgName);
    if (refused.any()) return 0;
    if (msgId == -1) {
        if (GetNextId("MSG_ID", &msgId) == 0) return 0;
        if (run("INSERT INTO ZRR_MSG_MSTR (MSG_ID, MSG_NAME, EVAL_TYPE, CHG_ACT) VALUES (?, ?, ?, 0)",
                {msgId, msgName, evalType}) != 1) {
            PostStatementError(zrr::kSource, __LINE__);
            return post(__LINE__, zrr::E_MSG_INSERT);
        }
    }
    // The probes above were expected to fail.
    capture.Discard();
    // Stops an id of 0 or below from reaching the link table. msgId starts at 0, so a look-up that
    // failed without setting it is caught here too.
    if (msgId <= 0) return post(__LINE__, zrr::E_MSG_ID_CORRUPTED);
    // Without a group the insert is skipped by the first half of the test, and the method ends
    // well with the master row alone.
    if (appId != 0 && run("INSERT INTO ZRR_MSG (APP_ID, MSG_ID, CHG_ACT) VALUES (?, ?, 0)", {appId, msgId}) != 1) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_MSG_INSERT);
    }
    return 1;
}

// Reads a type from its master row. The group name, when given, serves as a check that the type is
// linked to that group: the time stamp and change action returned are still those of the master
// row, not of the link.
int16_t ZRRMDB::ReadMsg(const ZRRMsg* key, ZRRMsgData* data) {
    if (!IsValidRecord(key) || !IsValidRecord(data) || zrr::FieldName(key->msgName).empty())
        return post(__LINE__, zrr::E_INVALID_MSG);
    int32_t msgId = 0;
    // A look-up the database refused proves no type missing: its error is the cause.
    const zr::db::RefusedStatements refused(GetSession());
    if (key->appName[0] != '\0') {
        int32_t appId = 0;
        if (GetAppId(key->appName, &appId) == 0) return 0;
        // A refused statement has already left its error, so E_MSG_MISSING is added only when the
        // look-up ran and found nothing.
        if (GetMsgIdInApp(appId, key->msgName, &msgId) == 0)
            return refused.any() ? 0 : post(__LINE__, zrr::E_MSG_MISSING, key->appName, key->msgName);
    } else if (GetMsgId(key->msgName, &msgId) == 0) {
        return refused.any() ? 0 : post(__LINE__, zrr::E_MSG_MISSING, key->appName, key->msgName);
    }
    // Both look-up paths meet here, and an id that is not positive is reported as corrupted
    // instead of being used in the query.
    if (msgId <= 0) return post(__LINE__, zrr::E_MSG_ID_CORRUPTED);
    const int rows = run("SELECT DT_TM_CHG, CHG_ACT, EVAL_TYPE FROM ZRR_MSG_MSTR WHERE MSG_ID = ?", {msgId});
    if (rows != 1) {
        if (rows < 0) PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_MSG_READ);
    }
    data->dtTmChg = stampAt(0, 0, data->dtTmChg);
    data->chgAct = intAt(0, 1);
    copyText(data->evalType, sizeof data->evalType, 0, 2);
    return 1;
}

// Takes a type out of one group, and out of the master table when that was its last group. The
// order matters: the link goes first, so that the count of users made later no longer includes
// this group.
int16_t ZRRMDB::DeleteMsg(const ZRRMsg* key) {
    if (!IsValidRecord(key)) return post(__LINE__, zrr::E_INVALID_MSG);
    const std::string msgName = zrr::FieldName(key->msgName);
    if (key->appName[0] == '\0' || msgName.empty()) return post(__LINE__, zrr::E_INVALID_MSG);
    int32_t appId = 0, msgId = 0;
    if (GetAppId(key->appName, &appId) == 0) return 0;
    if (GetMsgIdInApp(appId, key->msgName, &msgId) == 0)
        return post(__LINE__, zrr::E_MSG_MISSING, key->appName, key->msgName);
    if (run("DELETE FROM ZRR_MSG WHERE APP_ID = ? AND MSG_ID = ?", {appId, msgId}) != 1) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_MSG_DELETE);
    }
    // A type without rule sets has no counter rows, so 0 deleted rows is fine here, unlike for the
    // link row above, which must have been there.
    if (run("DELETE FROM ZRR_RULESET_CNTR WHERE APP_ID = ? AND MSG_ID = ?", {appId, msgId}) < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_MSG_DELETE);
    }
    // The type may come again with the same id (another group keeps it): its rule-set ids are then
    // drawn where the removed rows are locked.
    zr::db::noteCountersChanged(*GetSession(), zr::db::CounterTable::RuleSets, {appId, msgId});
    // Example: with the type linked to groups 1 and 2, deleting it from group 1 gives 1 user and
    // the master row stays. Deleting it from group 2 next gives 0, and the master row goes as
    // well.
    const int32_t users = countAppsOfMsg(msgName, true);
    if (users < 0) return 0;
    if (users == 0) {
        // No group uses the type any more: its "no more messages" was the answer wanted.
        ZRClearError();
        if (run("DELETE FROM ZRR_MSG_MSTR WHERE MSG_NAME = ?", {msgName}) < 0) {
            PostStatementError(zrr::kSource, __LINE__);
            return post(__LINE__, zrr::E_MSG_DELETE);
        }
    }
    // Reached on both outcomes, as the pair of group and type is gone even when the master row was
    // kept.
    ResetIdCache(key->appName, key->msgName, nullptr, nullptr);
    return 1;
}

// Renames the type for all groups at once, since ZRR_MSG refers to it by id and the name is held
// in the master row alone.
int16_t ZRRMDB::UpdateMsgName(const char* msgName, const char* newMsgName) {
    std::string name, newName;
    if (zrr::TakeName(msgName, zrr::kNameChars, &name) != zrr::NameStatus::Ok ||
        zrr::TakeName(newMsgName, zrr::kNameChars, &newName) != zrr::NameStatus::Ok)
        return post(__LINE__, zrr::E_INVALID_MSG);
    // Only a negative result is an error, so a name that matches no row also returns 1.
    if (run("UPDATE ZRR_MSG_MSTR SET MSG_NAME = ? WHERE MSG_NAME = ?", {newName, name}) < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_MSG_READ);
    }
    ResetIdCache(nullptr, msgName, nullptr, nullptr);
    return 1;
}

// Changes the type's single master row and so affects all groups that use it; AddMsg therefore
// counts the users before calling it. No cache is reset, because the name still leads to the same
// id.
int16_t ZRRMDB::UpdateMsgEvalType(const char* msgName, const char* evalType) {
    std::string name, type;
    if (zrr::TakeName(msgName, zrr::kNameChars, &name) != zrr::NameStatus::Ok ||
        zrr::TakeName(evalType, zrr::kEvalTypeChars, &type) != zrr::NameStatus::Ok)
        return post(__LINE__, zrr::E_INVALID_MSG);
    if (run("UPDATE ZRR_MSG_MSTR SET EVAL_TYPE = ? WHERE MSG_NAME = ?", {type, name}) < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_MSG_READ);
    }
    return 1;
}

// Gives the rule data of one group and type another type id, table by table. The link in ZRR_MSG
// is not among these tables; MoveAppMsg changes it.
int16_t ZRRMDB::MoveRuleSet(int32_t appId, int32_t msgId, int32_t newMsgId) {
    // An id of 0 means that nothing was resolved, as in AddMsg, where appId 0 stands for no group.
    if (appId == 0 || msgId == 0 || newMsgId == 0) return post(__LINE__, zrr::E_INVALID_MSG);
    // All statements take their parameters in one order, new id, group, old id, so that the loop
    // can bind them alike. A table added here has to keep it.
    static const char* const kMoves[] = {
        "UPDATE ZRR_RULESET_CNTR SET MSG_ID = ? WHERE APP_ID = ? AND MSG_ID = ?",
        "UPDATE ZRR_RULE SET MSG_ID = ? WHERE APP_ID = ? AND MSG_ID = ?",
        "UPDATE ZRR_ARG SET MSG_ID = ? WHERE APP_ID = ? AND MSG_ID = ?",
        "UPDATE ZRR_BOOLEAN SET MSG_ID = ? WHERE APP_ID = ? AND MSG_ID = ?",
        "UPDATE ZRR_OPERATION SET MSG_ID = ? WHERE APP_ID = ? AND MSG_ID = ?",
        "UPDATE ZRR_EXP SET MSG_ID = ? WHERE APP_ID = ? AND MSG_ID = ?",
        "UPDATE ZRR_SUBN_LIST SET MSG_ID = ? WHERE APP_ID = ? AND MSG_ID = ?",
        "UPDATE ZRR_SUBN_ACT SET MSG_ID = ? WHERE APP_ID = ? AND MSG_ID = ?",
        "UPDATE ZRR_SUBN_MSTR SET MSG_ID = ? WHERE APP_ID = ? AND MSG_ID = ?",
    };
    for (const char* move : kMoves) {
        // No rows is normal, as a rule set need not use all the tables. A failure ends the loop
        // without undoing the updates before it, so a caller that gets 0 must not keep the
        // half-moved state.
        if (run(move, {newMsgId, appId, msgId}) < 0) {
            PostStatementError(zrr::kSource, __LINE__);
            return post(__LINE__, zrr::E_RULE_SET_MOVE);
        }
    }
    // The counters moved with the rule set are locked by this transaction under both ids.
    zr::db::noteCountersChanged(*GetSession(), zr::db::CounterTable::RuleSets, {appId, msgId});
    zr::db::noteCountersChanged(*GetSession(), zr::db::CounterTable::RuleSets, {appId, newMsgId});
    return 1;
}

// Moves just the group's link to the new type id, and is the counterpart of MoveRuleSet for
// ZRR_MSG.
int16_t ZRRMDB::MoveAppMsg(int32_t appId, int32_t msgId, int32_t newMsgId) {
    if (appId == 0 || msgId == 0 || newMsgId == 0) return post(__LINE__, zrr::E_INVALID_MSG);
    if (run("UPDATE ZRR_MSG SET MSG_ID = ? WHERE APP_ID = ? AND MSG_ID = ?", {newMsgId, appId, msgId}) < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_RULE_SET_MOVE);
    }
    return 1;
}

// Returns the number of link rows for the type, or -1 after posting the errors, so that callers
// can tell a failure from a type nobody uses.
int32_t ZRRMDB::countAppsOfMsg(const std::string& msgName, bool postNone) {
    const int rows = run(
        "SELECT ZRR_MSG.APP_ID FROM ZRR_MSG, ZRR_MSG_MSTR"
        " WHERE ZRR_MSG.MSG_ID = ZRR_MSG_MSTR.MSG_ID AND ZRR_MSG_MSTR.MSG_NAME = ?",
        {msgName});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        post(__LINE__, zrr::E_MSG_READ);
        return -1;
    }
    // A caller that treats zero users as a good answer passes false; DeleteMsg passes true and
    // clears the message itself.
    if (rows == 0 && postNone) post(__LINE__, zrr::E_NO_MORE_MSGS);
    return rows;
}

// Reads the type name alone from the key: neither the guard nor the group name is looked at.
int32_t ZRRMDB::GetAppIdsOfMsg(const ZRRMsg* key) {
    const std::string msgName = msgNameOf(key);
    if (msgName.empty()) return post(__LINE__, zrr::E_INVALID_MSG);
    const int32_t users = countAppsOfMsg(msgName, true);
    // The -1 of a failed count becomes 0 here, so the posted message is what tells a failure from
    // no users.
    return users < 0 ? 0 : users;
}

// Returns a count, not ids: the rows in ZRR_RULE plus those in ZRR_SUBN_LIST, so 3 and 2 give 5.
int32_t ZRRMDB::GetRuleSetIds(int32_t appId, int32_t msgId) {
    int rows = run("SELECT COUNT(*) FROM ZRR_RULE WHERE APP_ID = ? AND MSG_ID = ?", {appId, msgId});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_MSG_READ);
    }
    // Has to be taken before the next run, which replaces the rows that intAt reads.
    const int32_t rules = intAt(0, 0);
    rows = run("SELECT COUNT(*) FROM ZRR_SUBN_LIST WHERE APP_ID = ? AND MSG_ID = ?", {appId, msgId});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        post(__LINE__, zrr::E_MSG_READ);
        return rules;
    }
    return rules + intAt(0, 0);
}

// Finds a type by name without regard to groups. On a miss or a failed read the id is set to -1,
// while a name that cannot be taken returns earlier and leaves it unchanged.
int16_t ZRRMDB::GetMsgId(const char* msgName, int32_t* msgId) {
    std::string name;
    if (zrr::TakeName(msgName, zrr::kNameChars, &name) != zrr::NameStatus::Ok)
        return post(__LINE__, zrr::E_INVALID_MSG);
    const int rows = run("SELECT MSG_ID FROM ZRR_MSG_MSTR WHERE MSG_NAME = ?", {name});
    if (rows != 1) {
        if (msgId != nullptr) *msgId = -1;
        // A refused read proves no type missing: its error is the cause.
        if (rows < 0) return PostStatementError(zrr::kSource, __LINE__);
        // The message has a place for a group name, and this look-up has none, so a fixed text
        // fills it.
        return post(__LINE__, zrr::E_MSG_MISSING, "No APP", msgName);
    }
    if (msgId != nullptr) *msgId = intAt(0, 0);
    return 1;
}

// Returns 1 when no group uses the type, which includes a type that does not exist. A 0 without a
// message means it is in use; a 0 with one means the check failed.
int16_t ZRRMDB::CanDeleteMsg(const char* msgName) {
    zrr::OperationCapture capture;
    std::string name;
    if (zrr::TakeName(msgName, zrr::kNameChars, &name) != zrr::NameStatus::Ok)
        return post(__LINE__, zrr::E_INVALID_MSG);
    capture.Discard();
    const int rows = run(
        "SELECT COUNT(*) FROM ZRR_MSG, ZRR_MSG_MSTR"
        " WHERE ZRR_MSG.MSG_ID = ZRR_MSG_MSTR.MSG_ID AND ZRR_MSG_MSTR.MSG_NAME = ?",
        {name});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_MSG_READ);
    }
    // The comparisons bind tighter than the conditional, so the whole test chooses between 1 and
    // 0.
    return rows == 0 || intAt(0, 0) == 0 ? 1 : 0;
}
