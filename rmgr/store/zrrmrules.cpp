// Rules: adding, listing, reading, renaming and deleting them, their per-rule deletions and argument
// count, and the expression text kept in chunks.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pvx26base/zrrefused.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "zrrmdb.h"
#include "zrrmtext.h"

using QORV::UTIK::UserMessageParameterForInt32;
using QORV::UTIK::UserMessageParameterForString;

namespace {

// Returns 0 so that the methods below can post and fail in one statement; postNames and postIds do
// the same with the key added to the message.
int16_t post(int32_t line, int32_t code) {
    ZRRPostMessage(zrr::kSource, line, code);
    return 0;
}

// For failures where the caller's names are at hand. The parameters go in the order application,
// message type, rule, the same as in postIds.
int16_t postNames(int32_t line, int32_t code, const char* app, const char* msg, const char* rule) {
    ZRRPostMessage(zrr::kSource, line, code,
                   {UserMessageParameterForString(app), UserMessageParameterForString(msg),
                    UserMessageParameterForString(rule)});
    return 0;
}

// For the methods that get only ids and have no names to report.
int16_t postIds(int32_t line, int32_t code, int32_t appId, int32_t msgId, int32_t ruleId) {
    ZRRPostMessage(zrr::kSource, line, code,
                   {UserMessageParameterForInt32(appId), UserMessageParameterForInt32(msgId),
                    UserMessageParameterForInt32(ruleId)});
    return 0;
}

// The group and message-type names of a key, both ending within their fields.
bool namesReadable(const ZRRRule* key) {
    return key != nullptr && std::memchr(key->appName, '\0', sizeof key->appName) != nullptr &&
           std::memchr(key->msgName, '\0', sizeof key->msgName) != nullptr;
}

// The longest expression text a caller's buffer (the text of ZRRExpData) holds.
constexpr size_t kExpressionChars = ZRR_EXP_TEXT_SIZE - 1;
// A stored chunk holds at most this many characters with every single quote counted twice.
constexpr size_t kChunkChars = 120;

}  // namespace

namespace zrr {

// Cuts an expression into pieces that each fit a stored chunk, measured with quotes doubled but
// returned with them single. A text of 130 letters gives chunks of 120 and 10. Joining the chunks
// in order gives back the text without its trailing blanks. An empty or blank text gives no chunks
// at all.
std::vector<std::string> ExpressionChunks(std::string_view text) {
    // The statement form: every quote doubled, trailing blanks cut. Each doubled pair's first quote
    // is marked, so that no cut falls between the two.
    std::string form;
    // Kept index for index with form: true at the first quote of a pair, false everywhere else.
    std::vector<bool> pairStart;
    form.reserve(text.size() * 2);
    for (char c : text) {
        form.push_back(c);
        pairStart.push_back(c == '\'');
        if (c == '\'') {
            form.push_back(c);
            pairStart.push_back(false);
        }
    }
    // Only blanks are cut from the end, so a closing quote stays.
    size_t length = form.size();
    while (length > 0 && form[length - 1] == ' ') --length;

    std::vector<std::string> chunks;
    const auto filler = [&](size_t i) { return form[i] == ' ' || form[i] == '\''; };
    for (size_t start = 0; start < length;) {
        size_t end = std::min(start + kChunkChars, length);
        // Only a full chunk is moved back, and only when it would end in a blank or quote. With
        // 119 letters, a blank and more text, the cut moves from 120 to 119 and the blank opens
        // the next chunk.
        if (end - start == kChunkChars && filler(end - 1)) {
            // Stepping back stops just after an ordinary character, which can't lie inside a pair.
            // If the whole chunk is blanks and quotes, last reaches start and the cut stays near
            // 120: one blank and then 60 quotes put a pair's first half at index 119, so the chunk
            // ends at 119 with the blank and 59 quotes. It is never empty, so the loop moves on.
            size_t last = end;
            while (last > start && filler(last - 1)) --last;
            if (last > start)
                end = last;  // the blanks and quotes begin the next chunk
            else if (pairStart[end - 1])
                --end;  // only blanks and quotes: cut before a pair, never inside one
        }
        std::string chunk;
        chunk.reserve(end - start);
        for (size_t i = start; i < end; ++i) {
            chunk.push_back(form[i]);
            if (pairStart[i]) ++i;  // stored with its quotes undoubled
        }
        chunks.push_back(std::move(chunk));
        start = end;
    }
    return chunks;
}

}  // namespace zrr

// Adds a rule in three stages: the application and message type must exist, the rule name must
// not, and then a new id is drawn and the row inserted. Of the data record only ruleActive is
// stored. The argument count starts at 0 and is raised by IncRuleArgCount.
int16_t ZRRMDB::AddRule(const ZRRRule* key, const ZRRRuleData* data) {
    zrr::OperationCapture capture;
    if (!IsValidRecord(key) || !IsValidRecord(data)) return post(__LINE__, zrr::E_INVALID_RULE);
    const std::string name = zrr::FieldName(key->ruleName);
    if (name.empty()) return post(__LINE__, zrr::E_INVALID_RULE);
    int32_t appId = 0, msgId = 0, ruleId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, nullptr, nullptr) == 0) return 0;
    // Set up just before the probe, because a result of 0 from GetIds doesn't tell a missing rule
    // from a failed look-up.
    const zr::db::RefusedStatements refused(GetSession());
    if (GetIds(key->appName, &appId, key->msgName, &msgId, key->ruleName, &ruleId, nullptr, nullptr) != 0)
        return postNames(__LINE__, zrr::E_RULE_EXISTS, key->appName, key->msgName, key->ruleName);
    // A refused look-up proves no rule missing: the add stops with its error.
    if (refused.any()) return 0;
    if (GetNextRuleSetId(appId, msgId, "RULE_ID", &ruleId) == 0) return post(__LINE__, zrr::E_CNTR_INST_INSERT);
    const int32_t active = data->ruleActive;
    if (runStep(__LINE__, zrr::E_RULE_INSERT, true,
                "INSERT INTO ZRR_RULE (APP_ID, MSG_ID, RULE_ID, CHG_ACT, RULE_NAME, ARG_CNT, RULE_ACTIVE)"
                " VALUES (?, ?, ?, 0, ?, 0, ?)",
                {appId, msgId, ruleId, name, active}) == 0)
        return 0;
    PrimeIdCache(key->appName, key->msgName, key->ruleName, nullptr, ruleId);
    // The probe's "does not exist" was the answer wanted.
    capture.Discard();
    return 1;
}

// Removes the rule's dependent rows first and its own row last, working from a table of steps that
// share one signature. A failing step ends the loop and its code is posted. An invalid key returns
// 0 without a message from here.
int16_t ZRRMDB::DeleteRule(const ZRRRule* key) {
    if (!IsValidRecord(key)) return 0;
    int32_t appId = 0, msgId = 0, ruleId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, key->ruleName, &ruleId, nullptr, nullptr) == 0) return 0;
    // The release counts the rule's arguments, so it runs before they go. A failed step leaves the
    // steps before it done: the caller's transaction undoes them.
    struct Step {
        int16_t (ZRRMDB::*operation)(int32_t, int32_t, int32_t);
        int32_t code;
    };
    static const Step kSteps[] = {
        {&ZRRMDB::DeleteRuleSubsLinks, zrr::E_SUBS_DELETE},   {&ZRRMDB::DeleteUnreferencedRows, zrr::E_OPERATION_DECREMENT},
        {&ZRRMDB::DeleteArguments, zrr::E_ARGS_DELETE},       {&ZRRMDB::DeleteExpressionText, zrr::E_ARGS_DELETE},
        {&ZRRMDB::DeleteBooleans, zrr::E_ARGS_DELETE},        {&ZRRMDB::DeleteRuleRow, zrr::E_RULE_DELETE},
    };
    for (const Step& step : kSteps)
        if ((this->*step.operation)(appId, msgId, ruleId) == 0) return post(__LINE__, step.code);
    return ResetIdCache(key->appName, key->msgName, key->ruleName, nullptr);
}

// Only the first two names of the key are checked and used, so the rule name may hold anything.
// The list is cleared once the ids are known; it then stays empty, with result 0, when the read
// fails or there are no rules.
int16_t ZRRMDB::GetRuleList(const ZRRRule* key, ZRctypArray<ZRRRuleReadData>* list) {
    zrr::OperationCapture capture;
    if (!namesReadable(key) || list == nullptr) return post(__LINE__, zrr::E_INVALID_RULE);
    int32_t appId = 0, msgId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, nullptr, nullptr) == 0) return 0;
    list->Clear();
    const int rows = runList(
        "SELECT RULE_ID, DT_TM_CHG, CHG_ACT, RULE_NAME, ARG_CNT, OR_CND, SUBR_ID, RULE_ACTIVE, RULE_EFF_DT_TM,"
        " RULE_EXPIR_DT_TM FROM ZRR_RULE WHERE APP_ID = ? AND MSG_ID = ? ORDER BY RULE_ID",
        {appId, msgId}, zrr::E_RULE_READ, zrr::E_NO_MORE_RULES);
    if (rows <= 0) return 0;
    list->Reserve(rows);
    for (int i = 0; i < rows; ++i) {
        ZRRRuleReadData& element = list->At(i);
        element.ruleId = intAt(i, 0);
        element.dtTmChg = stampAt(i, 1, element.dtTmChg);
        element.chgAct = intAt(i, 2);
        copyText(element.ruleName, sizeof element.ruleName, i, 3);
        element.argCnt = intAt(i, 4);
        element.orCnd = intAt(i, 5);
        element.subrId = intAt(i, 6);
        element.ruleActive = intAt(i, 7);
        element.ruleEffDtTm = stampAt(i, 8, element.ruleEffDtTm);
        element.ruleExpirDtTm = stampAt(i, 9, element.ruleExpirDtTm);
    }
    return 1;
}

// The data record must already pass IsValidRecord when it comes in. It is written only after the
// row has been read, so any failure leaves it unchanged.
int16_t ZRRMDB::ReadRule(const ZRRRule* key, ZRRRuleData* data) {
    if (!IsValidRecord(key) || !IsValidRecord(data)) return post(__LINE__, zrr::E_INVALID_RULE);
    int32_t appId = 0, msgId = 0, ruleId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, key->ruleName, &ruleId, nullptr, nullptr) == 0) return 0;
    const int rows = run(
        "SELECT DT_TM_CHG, CHG_ACT, ARG_CNT, OR_CND, SUBR_ID, RULE_ACTIVE, RULE_EFF_DT_TM, RULE_EXPIR_DT_TM"
        " FROM ZRR_RULE WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?",
        {appId, msgId, ruleId});
    if (rows < 0) return PostStatementError(zrr::kSource, __LINE__);
    if (rows != 1) return post(__LINE__, zrr::E_RULE_READ);
    data->dtTmChg = stampAt(0, 0, data->dtTmChg);
    data->chgAct = intAt(0, 1);
    data->argCnt = intAt(0, 2);
    data->orCnd = intAt(0, 3);
    data->subrId = intAt(0, 4);
    data->ruleActive = intAt(0, 5);
    data->ruleEffDtTm = stampAt(0, 6, data->ruleEffDtTm);
    data->ruleExpirDtTm = stampAt(0, 7, data->ruleExpirDtTm);
    return 1;
}

// Changes the name and the active flag in one update, found by ids so that the old name isn't
// needed in the WHERE clause. A new name must always be given; to change only the flag, pass the
// present name.
int16_t ZRRMDB::UpdateRule(const ZRRRule* key, const ZRRRuleUpdate* update) {
    zrr::OperationCapture capture;
    if (!IsValidRecord(key) || !IsValidRecord(update) || key->ruleName[0] == '\0')
        return post(__LINE__, zrr::E_INVALID_RULE);
    const std::string newName = zrr::FieldName(update->newRuleName);
    if (newName.empty()) return post(__LINE__, zrr::E_INVALID_RULE);
    int32_t appId = 0, msgId = 0, ruleId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, key->ruleName, &ruleId, nullptr, nullptr) == 0) return 0;
    // With an unchanged name the check is skipped, since it would find the rule itself and refuse
    // the update.
    if (std::strcmp(key->ruleName, update->newRuleName) != 0) {
        int32_t taken = 0;
        // The return value isn't used: taken stays 0 unless a rule of that name is found.
        GetRuleId(appId, msgId, update->newRuleName, &taken);
        if (taken > 0) return postNames(__LINE__, zrr::E_RULE_EXISTS, key->appName, key->msgName, update->newRuleName);
    }
    capture.Discard();
    const int32_t active = update->ruleActive;
    if (runStep(__LINE__, zrr::E_RULE_INSERT, true,
                "UPDATE ZRR_RULE SET RULE_NAME = ?, RULE_ACTIVE = ? WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?",
                {newName, active, appId, msgId, ruleId}) == 0)
        return 0;
    // The cache is reset under the old name, which no longer belongs to this id.
    ResetIdCache(key->appName, key->msgName, key->ruleName, nullptr);
    capture.Discard();
    return 1;
}

// namesReadable covers only the first two names, so the rule name's end is checked here before
// GetIds reads it. The delete then takes out this rule's row for the one subscription; other
// rules' rows don't match.
int16_t ZRRMDB::DeleteSubsFromRule(const ZRRRule* key, const char* subsName) {
    if (!namesReadable(key) || std::memchr(key->ruleName, '\0', sizeof key->ruleName) == nullptr)
        return post(__LINE__, zrr::E_INVALID_RULE);
    int32_t appId = 0, msgId = 0, ruleId = 0, subsId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, key->ruleName, &ruleId, subsName, &subsId) == 0) return 0;
    return runStep(__LINE__, zrr::E_SUBS_DELETE, false,
                   "DELETE FROM ZRR_SUBN_MSTR WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ? AND SUBN_ID = ?",
                   {appId, msgId, ruleId, subsId});
}

// Lowers no operation counts. DeleteUnreferencedRows does that from these very rows and finds
// nothing to release once they are gone.
int16_t ZRRMDB::DeleteArguments(int32_t appId, int32_t msgId, int32_t ruleId) {
    return runStep(__LINE__, zrr::E_ARGS_DELETE, false, "DELETE FROM ZRR_ARG WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?",
                   {appId, msgId, ruleId});
}

int16_t ZRRMDB::DeleteBooleans(int32_t appId, int32_t msgId, int32_t ruleId) {
    return runStep(__LINE__, zrr::E_ARGS_DELETE, false,
                   "DELETE FROM ZRR_BOOLEAN WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?", {appId, msgId, ruleId});
}

// The database does the addition, so no earlier read of the count is needed.
int16_t ZRRMDB::IncRuleArgCount(int32_t appId, int32_t msgId, int32_t ruleId) {
    return runStep(__LINE__, zrr::E_RULE_UPDATE, true,
                   "UPDATE ZRR_RULE SET ARG_CNT = ARG_CNT + 1 WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?",
                   {appId, msgId, ruleId});
}

int16_t ZRRMDB::DecRuleArgCount(int32_t appId, int32_t msgId, int32_t ruleId) {
    return runStep(__LINE__, zrr::E_RULE_UPDATE, true,
                   "UPDATE ZRR_RULE SET ARG_CNT = ARG_CNT - 1 WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?",
                   {appId, msgId, ruleId});
}

// Sets the count to 0 directly, without regard to its present value or to rows still in ZRR_ARG.
int16_t ZRRMDB::ClearRuleArgCount(int32_t appId, int32_t msgId, int32_t ruleId) {
    return runStep(__LINE__, zrr::E_RULE_UPDATE, true,
                   "UPDATE ZRR_RULE SET ARG_CNT = 0 WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?",
                   {appId, msgId, ruleId});
}

// The subquery finds the subscriptions through ZRR_SUBN_MSTR, so this has to run before
// DeleteRuleSubsLinks removes those rows. Application and message type are bound twice, once for
// each level.
int16_t ZRRMDB::DeleteRuleSubsActions(int32_t appId, int32_t msgId, int32_t ruleId) {
    return runStep(__LINE__, zrr::E_ACTIONS_DELETE, false,
                   "DELETE FROM ZRR_SUBN_ACT WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID IN"
                   " (SELECT SUBN_ID FROM ZRR_SUBN_MSTR WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?)",
                   {appId, msgId, appId, msgId, ruleId});
}

int16_t ZRRMDB::DeleteRuleRow(int32_t appId, int32_t msgId, int32_t ruleId) {
    if (runStep(__LINE__, zrr::E_RULE_DELETE, true, "DELETE FROM ZRR_RULE WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?",
                {appId, msgId, ruleId}) == 0)
        return 0;
    // Only ids are known here, so the names can't be given; DeleteRule resets the cache again with
    // the full key.
    return ResetIdCache(nullptr, nullptr, "", nullptr);
}

int16_t ZRRMDB::DeleteRuleSubsLinks(int32_t appId, int32_t msgId, int32_t ruleId) {
    return runStep(__LINE__, zrr::E_SUBS_DELETE, false,
                   "DELETE FROM ZRR_SUBN_MSTR WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?", {appId, msgId, ruleId});
}

// Stores the text as rows numbered from 1, the order in which ReadExpressionText joins them. A
// blank text stores no row and still returns 1. If a later chunk fails, the earlier ones remain in
// the table and the caller has to undo them.
int16_t ZRRMDB::AddExpressionText(int32_t appId, int32_t msgId, int32_t ruleId, const char* text) {
    // Every stored text must fit the buffer it is read back into.
    if (text == nullptr || strnlen(text, kExpressionChars + 1) > kExpressionChars)
        return postIds(__LINE__, zrr::E_INVALID_ARG, appId, msgId, ruleId);
    int32_t seqNum = 0;
    for (const std::string& chunk : zrr::ExpressionChunks(text)) {
        // A rule that has text rows already refuses the first chunk through the table's key.
        if (run("INSERT INTO ZRR_EXP (APP_ID, MSG_ID, RULE_ID, SEQ_NUM, EXP_DATA) VALUES (?, ?, ?, ?, ?)",
                {appId, msgId, ruleId, ++seqNum, chunk}) != 1) {
            PostStatementError(zrr::kSource, __LINE__);
            return postIds(__LINE__, zrr::E_ARG_INSERT, appId, msgId, ruleId);
        }
    }
    return 1;
}

// The buffer must hold a terminated string on entry, an empty one for a plain read, because the
// stored text is added at its end. A rule without text rows returns 1 and leaves the buffer alone.
int16_t ZRRMDB::ReadExpressionText(int32_t appId, int32_t msgId, int32_t ruleId, char* text) {
    if (text == nullptr) return postIds(__LINE__, zrr::E_INVALID_ARG, appId, msgId, ruleId);
    const int rows = run("SELECT EXP_DATA, SEQ_NUM FROM ZRR_EXP WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?"
                         " ORDER BY SEQ_NUM",
                         {appId, msgId, ruleId});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return postIds(__LINE__, zrr::E_ARG_READ, appId, msgId, ruleId);
    }
    // The text is appended: what the buffer holds already counts against its size.
    const size_t held = strnlen(text, kExpressionChars + 1);
    // Each chunk as stored, its blanks kept: a cut inside a run of blanks leaves them at its end.
    std::string joined;
    // The size is checked as each chunk is joined and the buffer written only after the loop, so a
    // text that doesn't fit leaves the buffer unchanged.
    for (int i = 0; i < rows; ++i) {
        joined += rawTextAt(i, 0);
        if (held + joined.size() > kExpressionChars) return postIds(__LINE__, zrr::E_ARG_READ, appId, msgId, ruleId);
    }
    // The extra byte copies the terminator; the check above left room for it.
    if (!joined.empty()) std::memcpy(text + held, joined.c_str(), joined.size() + 1);
    return 1;
}

// Ids of 0 or less are refused before any statement runs. Deleting no rows counts as success, so
// DeleteRule can call this for a rule that never had a text.
int16_t ZRRMDB::DeleteExpressionText(int32_t appId, int32_t msgId, int32_t ruleId) {
    if (appId <= 0 || msgId <= 0 || ruleId <= 0) return postIds(__LINE__, zrr::E_INVALID_ARG, appId, msgId, ruleId);
    if (run("DELETE FROM ZRR_EXP WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?", {appId, msgId, ruleId}) >= 0)
        return 1;
    PostStatementError(zrr::kSource, __LINE__);
    return postIds(__LINE__, zrr::E_ARG_READ, appId, msgId, ruleId);
}
