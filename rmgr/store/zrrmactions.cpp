// Actions and options of a subscription, one row per option, with dense numbers kept through moves
// and deletions; the check of option values.
#include <cstring>
#include <string>

#include "xrformats/zrfmgrcapi.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "zrrmdb.h"
#include "zrrmtext.h"

using QORV::UTIK::UserMessageParameterForInt32;
using QORV::UTIK::UserMessageParameterForString;

namespace {

// Posts a message naming the subscription and the action number, then returns 0 so that a caller
// can fail in one return statement. It is a template because action keys and option keys both
// carry the three names.
template <class Key>
int16_t postAction(int32_t line, int32_t code, const Key* key, int32_t actSeqNum) {
    ZRRPostMessage(zrr::kSource, line, code,
                   {UserMessageParameterForString(key->appName), UserMessageParameterForString(key->msgName),
                    UserMessageParameterForString(key->subsName), UserMessageParameterForInt32(actSeqNum)});
    return 0;
}

// The option counterpart of postAction: the code is fixed to E_OPTION_ID_MISSING, and the option
// number follows the action number in the parameters.
int16_t postOption(int32_t line, const ZRROption* key, int32_t actSeqNum, int32_t optSeqNum) {
    ZRRPostMessage(zrr::kSource, line, zrr::E_OPTION_ID_MISSING,
                   {UserMessageParameterForString(key->appName), UserMessageParameterForString(key->msgName),
                    UserMessageParameterForString(key->subsName), UserMessageParameterForInt32(actSeqNum),
                    UserMessageParameterForInt32(optSeqNum)});
    return 0;
}

// The group, type and subscription names of a key end within their fields (the guard is left to
// the caller).
template <class Key>
bool namesReadable(const Key* key) {
    // The search is bounded by the size of each field, so a name without a terminator is found out
    // before anything reads past its end. The two list readers use this check where the changing
    // methods call IsValidRecord.
    return key != nullptr && std::memchr(key->appName, '\0', sizeof key->appName) != nullptr &&
           std::memchr(key->msgName, '\0', sizeof key->msgName) != nullptr &&
           std::memchr(key->subsName, '\0', sizeof key->subsName) != nullptr;
}

// A name as written: trailing blanks cut, a null as the empty text.
std::string nameText(const char* text) {
    return text == nullptr ? std::string() : std::string(zrr::TrimTrailingBlanks(text));
}

// A value as written: empty or blanks only becomes one blank.
std::string valueText(const char* text) {
    const std::string value = nameText(text);
    return value.empty() ? std::string(" ") : value;
}

// A move target: -1 or past the end means the last.
int32_t clampToLast(int32_t number, int32_t last) {
    // With last = 4, both -1 and 9 give 4, while 2 stays 2.
    return number == -1 || number > last ? last : number;
}

// Refuses 0 and anything below -1. Numbers past the end pass here and are brought back by
// clampToLast once the last number is known.
bool validMoveNumber(int32_t number) {
    return number >= 1 || number == -1;
}

constexpr size_t kQueueFormatChars = 8;

}  // namespace

// ---- Actions ----

int16_t ZRRMDB::AddAction(const ZRRAction* key, const ZRRActionData* data, int32_t* actSeqNum) {
    zrr::OperationCapture capture;
    // The key and the data must both be valid records, and the action name must not start with the
    // terminator. These checks come before the first lookup, so a bad call changes nothing.
    if (!IsValidRecord(key) || !IsValidRecord(data) || key->actName[0] == '\0')
        return zrr::Post(__LINE__, zrr::E_INVALID_ACTION);
    int32_t appId = 0, msgId = 0, subsId = 0, last = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
    // last is 0 for a subscription without actions, so the first action gets number 1 and later
    // ones follow without a gap.
    if (GetMaxActionSeqNum(appId, msgId, subsId, &last) == 0) return 0;
    const std::string actName = nameText(key->actName);
    // An action without an option still needs a row, because the action list, the highest action
    // number and the name lookup all read option row 1. The pair "default" fills that row and
    // skips ValidateOptionValue.
    std::string optName = "default", optVal = "default";
    // An option name that starts with a blank counts as none.
    if (key->optName[0] != '\0' && key->optName[0] != ' ') {
        optName = nameText(key->optName);
        optVal = nameText(data->optVal);
        // Checked before the insert, so a refused value leaves no row. An option name given with
        // an empty value is refused here too.
        if (ValidateOptionValue(actName.c_str(), optName.c_str(), optVal.c_str()) == 0) return 0;
    }
    // The new action starts with option number 1; further options come through AddOption.
    if (AddActionRow(appId, msgId, subsId, last + 1, actName.c_str(), 1, optName.c_str(), optVal.c_str()) == 0)
        return zrr::Post(__LINE__, zrr::E_ACTION_INSERT);
    // Set after the insert has succeeded, so on failure the caller's number is left as it was. The
    // pointer may be null.
    if (actSeqNum != nullptr) *actSeqNum = last + 1;
    capture.Discard();
    return 1;
}

int16_t ZRRMDB::GetActionList(const ZRRAction* key, ZRctypArray<ZRRActionReadData>* list) {
    zrr::OperationCapture capture;
    if (!namesReadable(key) || list == nullptr) return zrr::Post(__LINE__, zrr::E_INVALID_ACTION);
    // Emptied before the names are looked up, so a failure from here on does not leave entries of
    // an earlier call.
    list->Clear();
    int32_t appId = 0, msgId = 0, subsId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
    // Restricting the query to OPT_SEQ_NUM = 1 gives one element per action, showing its first
    // option, however many options it has.
    const int rows = runList("SELECT DT_TM_CHG, CHG_ACT, ACT_NAME, OPT_NAME, OPT_VAL, ACT_SEQ_NUM FROM ZRR_SUBN_ACT"
                             " WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ? AND OPT_SEQ_NUM = 1 ORDER BY ACT_SEQ_NUM",
                             {appId, msgId, subsId}, zrr::E_SUBS_ACTION_READ, zrr::E_NO_MORE_ACTIONS);
    // An empty subscription also returns 0, so a caller tells it from a failed read by the posted
    // code: E_NO_MORE_ACTIONS or E_SUBS_ACTION_READ.
    if (rows <= 0) return 0;
    list->Reserve(rows);
    for (int i = 0; i < rows; ++i) {
        ZRRActionReadData& element = list->At(i);
        // The queries whose rows go to readActionColumns start with the same five columns in the
        // same order. A new column belongs after them, and the index below must follow it.
        readActionColumns(i, &element);
        element.actSeqNum = intAt(i, 5);
    }
    capture.Discard();
    return 1;
}

// Moves one action and keeps the numbers dense. With four actions, moving 2 to 4 parks 2 at 5,
// shifts 3 and 4 to 2 and 3, then places 5 at 4. Moving 4 to 2 parks 4 at 5, shifts 2 and 3 to 3
// and 4, then places 5 at 2.
int16_t ZRRMDB::ResequenceAction(const ZRRAction* key, int32_t from, int32_t to) {
    if (!IsValidRecord(key) || !validMoveNumber(from) || !validMoveNumber(to))
        return zrr::Post(__LINE__, zrr::E_INVALID_ACTION);
    int32_t appId = 0, msgId = 0, subsId = 0, last = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
    if (GetMaxActionSeqNum(appId, msgId, subsId, &last) == 0) return zrr::Post(__LINE__, zrr::E_MAX_ACTION);
    // No action exists, so there is nothing to clamp to. This must come before clampToLast, which
    // would otherwise turn the numbers into 0.
    if (last <= 0) return postAction(__LINE__, zrr::E_ACTION_ID_MISSING, key, from);
    // A source past the end is not an error: it moves the last action.
    from = clampToLast(from, last);
    to = clampToLast(to, last);
    // Park the moving action above the others, shift the range, then place it.
    if (SetActionSeqNum(appId, msgId, subsId, from, last + 1) == 0) return zrr::Post(__LINE__, zrr::E_ACTION_MOVE);
    // The range includes from, but parking has emptied that number, so the neighbour can move onto
    // it without two actions sharing a number. When from equals to, the range holds no row and the
    // action returns to its place.
    if (ShiftActionSeqNums(appId, msgId, subsId, from, to) == 0) return zrr::Post(__LINE__, zrr::E_ACTIONS_RESEQUENCE);
    if (SetActionSeqNum(appId, msgId, subsId, last + 1, to) == 0) return zrr::Post(__LINE__, zrr::E_ACTION_MOVE);
    return 1;
}

// Renames an action without touching its number or its options. The new name is taken from the
// update record; the key serves to find the subscription.
int16_t ZRRMDB::UpdateAction(const ZRRAction* key, const ZRRActionUpdate* update, int32_t actSeqNum) {
    if (!IsValidRecord(key) || !IsValidRecord(update) || update->newActName[0] == '\0')
        return zrr::Post(__LINE__, zrr::E_INVALID_ACTION);
    int32_t appId = 0, msgId = 0, subsId = 0, last = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
    if (GetMaxActionSeqNum(appId, msgId, subsId, &last) == 0) return zrr::Post(__LINE__, zrr::E_MAX_ACTION);
    // Just the upper end is tested here. A number below 1 matches no row, and UpdateActionName
    // treats that as a failure.
    if (actSeqNum > last) return zrr::Post(__LINE__, zrr::E_ACTION_UPDATE);
    if (UpdateActionName(appId, msgId, subsId, actSeqNum, update->newActName) == 0)
        return zrr::Post(__LINE__, zrr::E_ACTION_UPDATE);
    return 1;
}

// Removes an action with its options and closes the gap: of actions 1, 2 and 3, deleting 2 makes 3
// the new 2. Unlike in a move, -1 does not stand for the last action and is refused.
int16_t ZRRMDB::DeleteAction(const ZRRAction* key, int32_t actSeqNum) {
    if (!IsValidRecord(key) || actSeqNum < 1) return zrr::Post(__LINE__, zrr::E_INVALID_ACTION);
    int32_t appId = 0, msgId = 0, subsId = 0, last = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
    if (GetMaxActionSeqNum(appId, msgId, subsId, &last) == 0) return zrr::Post(__LINE__, zrr::E_MAX_ACTION);
    if (actSeqNum > last) return postAction(__LINE__, zrr::E_ACTION_ID_MISSING, key, actSeqNum);
    // The condition names no option number, so every option row of the action goes. This must
    // precede the renumbering, or the next action would move onto the rows still there.
    if (runStep(__LINE__, zrr::E_ACTIONS_DELETE, false,
                "DELETE FROM ZRR_SUBN_ACT WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ? AND ACT_SEQ_NUM = ?",
                {appId, msgId, subsId, actSeqNum}) == 0)
        return 0;
    return CloseActionGap(appId, msgId, subsId, actSeqNum);
}

// Moves every action above the removed number down by one, with its option rows. No row may still
// carry the removed number, or two actions would merge under it. DeleteOption also calls this when
// an action has lost its final row.
int16_t ZRRMDB::CloseActionGap(int32_t appId, int32_t msgId, int32_t subsId, int32_t removed) {
    return runStep(__LINE__, zrr::E_ACTION_RESEQUENCE, false,
                   "UPDATE ZRR_SUBN_ACT SET ACT_SEQ_NUM = ACT_SEQ_NUM - 1 WHERE APP_ID = ? AND MSG_ID = ?"
                   " AND SUBN_ID = ? AND ACT_SEQ_NUM > ?",
                   {appId, msgId, subsId, removed});
}

// Reads the first option row of one action by ids. Anything but exactly one row is an error, and a
// null data is reported the same way after the query has run. The sequence number is not selected,
// since the caller supplied it.
int16_t ZRRMDB::ReadAction(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, ZRRActionReadData* data) {
    const int rows = run("SELECT DT_TM_CHG, CHG_ACT, ACT_NAME, OPT_NAME, OPT_VAL FROM ZRR_SUBN_ACT WHERE APP_ID = ?"
                         " AND MSG_ID = ? AND SUBN_ID = ? AND ACT_SEQ_NUM = ? AND OPT_SEQ_NUM = 1",
                         {appId, msgId, subsId, actSeqNum});
    if (rows != 1 || data == nullptr) {
        PostStatementError(zrr::kSource, __LINE__);
        return zrr::Post(__LINE__, zrr::E_SUBS_ACTION_READ);
    }
    readActionColumns(0, data);
    return 1;
}

// Gives the highest action number, which is also the count of actions while the numbers are dense.
// A subscription without actions is a success with 0; a return of 0 means that the statement
// failed.
int16_t ZRRMDB::GetMaxActionSeqNum(int32_t appId, int32_t msgId, int32_t subsId, int32_t* maxSeq) {
    // Set first, so the caller reads 0 and not an old number when the statement fails.
    if (maxSeq != nullptr) *maxSeq = 0;
    const int rows = run("SELECT MAX(ACT_SEQ_NUM) FROM ZRR_SUBN_ACT WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ?"
                         " AND OPT_SEQ_NUM = 1",
                         {appId, msgId, subsId});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return zrr::Post(__LINE__, zrr::E_MAX_ACTION);
    }
    // MAX over no rows still returns one row holding a null, so the null test, not the row count,
    // recognises an empty subscription.
    if (rows > 0 && maxSeq != nullptr && !m_statement->column(0, 0).isNull()) *maxSeq = intAt(0, 0);
    return 1;
}

// Inserts one row under exactly the numbers given and checks neither for a gap nor for an existing
// action; AddAction works out the next free number beforehand. Names lose trailing blanks, and an
// empty value becomes one blank.
int16_t ZRRMDB::AddActionRow(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, const char* actName,
                             int32_t optSeqNum, const char* optName, const char* optVal) {
    return runStep(__LINE__, zrr::E_ACTION_INSERT, true,
                   "INSERT INTO ZRR_SUBN_ACT (APP_ID, MSG_ID, SUBN_ID, ACT_SEQ_NUM, ACT_NAME, OPT_SEQ_NUM, OPT_NAME,"
                   " OPT_VAL) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   {appId, msgId, subsId, actSeqNum, nameText(actName), optSeqNum, nameText(optName),
                    valueText(optVal)});
}

// Renumbers an action as a whole, since its option rows share ACT_SEQ_NUM. Nothing here checks
// that newNum is free: the caller vacates it first, or uses last + 1.
int16_t ZRRMDB::SetActionSeqNum(int32_t appId, int32_t msgId, int32_t subsId, int32_t oldNum, int32_t newNum) {
    return runStep(__LINE__, zrr::E_ACTION_MOVE, false,
                   "UPDATE ZRR_SUBN_ACT SET ACT_SEQ_NUM = ? WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ?"
                   " AND ACT_SEQ_NUM = ?",
                   {newNum, appId, msgId, subsId, oldNum});
}

// Shifts the actions between the two places toward the vacated one. From 2 to 4, the numbers 2 to
// 4 go down by one; from 4 to 2, the numbers 2 to 4 go up by one. The row at from must have been
// parked before, or it would be shifted along.
int16_t ZRRMDB::ShiftActionSeqNums(int32_t appId, int32_t msgId, int32_t subsId, int32_t from, int32_t to) {
    if (to >= from)
        return runStep(__LINE__, zrr::E_ACTIONS_RESEQUENCE, false,
                       "UPDATE ZRR_SUBN_ACT SET ACT_SEQ_NUM = ACT_SEQ_NUM - 1 WHERE APP_ID = ? AND MSG_ID = ?"
                       " AND SUBN_ID = ? AND ACT_SEQ_NUM >= ? AND ACT_SEQ_NUM <= ?",
                       {appId, msgId, subsId, from, to});
    return runStep(__LINE__, zrr::E_ACTIONS_RESEQUENCE, false,
                   "UPDATE ZRR_SUBN_ACT SET ACT_SEQ_NUM = ACT_SEQ_NUM + 1 WHERE APP_ID = ? AND MSG_ID = ?"
                   " AND SUBN_ID = ? AND ACT_SEQ_NUM >= ? AND ACT_SEQ_NUM <= ?",
                   {appId, msgId, subsId, to, from});
}

// The action name is repeated on each option row, so the update covers all of them and one or more
// changed rows is a success.
int16_t ZRRMDB::UpdateActionName(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, const char* actName) {
    std::string name;
    // The name has to pass the kNameChars limit before a statement runs, whereas the insert
    // methods just trim it.
    if (zrr::TakeName(actName, zrr::kNameChars, &name) != zrr::NameStatus::Ok) return zrr::Post(__LINE__, zrr::E_INVALID_ACTION);
    const int rows = run("UPDATE ZRR_SUBN_ACT SET ACT_NAME = ? WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ?"
                         " AND ACT_SEQ_NUM = ?",
                         {name, appId, msgId, subsId, actSeqNum});
    // No row changed means that the action does not exist, which fails in the same way as a
    // statement error.
    if (rows >= 1) return 1;
    PostStatementError(zrr::kSource, __LINE__);
    return zrr::Post(__LINE__, zrr::E_ACTION_UPDATE);
}

// Clears the subscription's actions and options at once. No renumbering is needed, as nothing is
// left to renumber.
int16_t ZRRMDB::DeleteAllActionRows(int32_t appId, int32_t msgId, int32_t subsId) {
    return runStep(__LINE__, zrr::E_ACTIONS_DELETE, false,
                   "DELETE FROM ZRR_SUBN_ACT WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ?", {appId, msgId, subsId});
}

// ---- Options ----

namespace {

// Looks up an action's name from its first option row. Callers demand exactly one row, so this
// also proves that the action exists.
constexpr const char* kActionNameOf =
    "SELECT ACT_NAME FROM ZRR_SUBN_ACT WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ? AND ACT_SEQ_NUM = ?"
    " AND OPT_SEQ_NUM = 1";

}  // namespace

// Appends an option to an existing action. The action name comes from the table, not from the
// caller, because it decides which check the value gets and is repeated on the new row.
int16_t ZRRMDB::AddOption(const ZRROption* key, const ZRROptionData* data) {
    zrr::OperationCapture capture;
    if (!IsValidRecord(key) || !IsValidRecord(data) || key->actSeqNum < 1) return zrr::Post(__LINE__, zrr::E_INVALID_OPTION);
    const int32_t action = key->actSeqNum;
    int32_t appId = 0, msgId = 0, subsId = 0, last = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
    if (run(kActionNameOf, {appId, msgId, subsId, action}) != 1) {
        PostStatementError(zrr::kSource, __LINE__);
        return postAction(__LINE__, zrr::E_ACTION_MISSING, key, action);
    }
    // Copied out before the next query: results are read from the shared m_statement, which
    // GetMaxOptionSeqNum uses again below.
    const std::string actName = textAt(0, 0);
    const std::string optName = nameText(key->optName);
    std::string optVal = nameText(data->optVal);
    // An empty value would be refused by ValidateOptionValue, so blanks stand in for it. Eight of
    // them still fit the QUE_FORMAT limit, and AddOptionRow trims them to the single blank that is
    // stored.
    if (optVal.empty()) optVal = "        ";
    if (ValidateOptionValue(actName.c_str(), optName.c_str(), optVal.c_str()) == 0) return 0;
    // The new option goes behind the existing ones: after options 1 and 2 it becomes 3.
    if (GetMaxOptionSeqNum(appId, msgId, subsId, action, &last) == 0) return 0;
    if (AddOptionRow(appId, msgId, subsId, action, actName.c_str(), last + 1, optName.c_str(), optVal.c_str()) == 0)
        return zrr::Post(__LINE__, zrr::E_ACTION_INSERT);
    capture.Discard();
    return 1;
}

int16_t ZRRMDB::GetOptions(const ZRROption* key, ZRctypArray<ZRROptionReadData>* list) {
    return GetOptionList(key, list, nullptr, nullptr, nullptr, nullptr);
}

// Lists options in action and option order and can hand back the ids it resolved, which spares the
// caller a second lookup. GetOptions is the same read without the ids.
int16_t ZRRMDB::GetOptionList(const ZRROption* key, ZRctypArray<ZRROptionReadData>* list, int32_t* appIdOut,
                              int32_t* msgIdOut, int32_t*, int32_t* subsIdOut) {
    zrr::OperationCapture capture;
    if (!namesReadable(key) || list == nullptr) return zrr::Post(__LINE__, zrr::E_INVALID_OPTION);
    list->Clear();
    int32_t appId = 0, msgId = 0, subsId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
    // The ids are handed out as soon as the names resolve, so they are valid even when the read
    // then finds no option and the method returns 0.
    if (appIdOut != nullptr) *appIdOut = appId;
    if (msgIdOut != nullptr) *msgIdOut = msgId;
    if (subsIdOut != nullptr) *subsIdOut = subsId;
    // Action 0 asks for the options of all actions in the subscription; another number limits the
    // list to that action.
    const int32_t action = key->actSeqNum;
    const int rows =
        action != 0
            ? runList("SELECT DT_TM_CHG, CHG_ACT, ACT_NAME, OPT_NAME, OPT_VAL, ACT_SEQ_NUM, OPT_SEQ_NUM FROM ZRR_SUBN_ACT"
                      " WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ? AND ACT_SEQ_NUM = ?"
                      " ORDER BY ACT_SEQ_NUM, OPT_SEQ_NUM",
                      {appId, msgId, subsId, action}, zrr::E_OPTION_READ, zrr::E_NO_MORE_OPTIONS)
            : runList("SELECT DT_TM_CHG, CHG_ACT, ACT_NAME, OPT_NAME, OPT_VAL, ACT_SEQ_NUM, OPT_SEQ_NUM FROM ZRR_SUBN_ACT"
                      " WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ? ORDER BY ACT_SEQ_NUM, OPT_SEQ_NUM",
                      {appId, msgId, subsId}, zrr::E_OPTION_READ, zrr::E_NO_MORE_OPTIONS);
    if (rows <= 0) return 0;
    list->Reserve(rows);
    for (int i = 0; i < rows; ++i) {
        ZRROptionReadData& element = list->At(i);
        readActionColumns(i, &element);
        // Both numbers are stored because a list for action 0 mixes the options of several
        // actions, and the option number alone would be ambiguous.
        element.actSeqNum = intAt(i, 5);
        element.optSeqNum = intAt(i, 6);
    }
    capture.Discard();
    return 1;
}

// Moves an option within its action by the same park, shift and place steps as ResequenceAction.
// With three options, moving 1 to -1 parks 1 at 4, shifts 2 and 3 to 1 and 2, then places 4 at 3.
// Whichever option ends as number 1 is the one that GetActionList shows.
int16_t ZRRMDB::ResequenceOption(const ZRROption* key, int32_t from, int32_t to) {
    if (!IsValidRecord(key) || key->actSeqNum < 1 || !validMoveNumber(from) || !validMoveNumber(to))
        return zrr::Post(__LINE__, zrr::E_INVALID_OPTION);
    const int32_t action = key->actSeqNum;
    int32_t appId = 0, msgId = 0, subsId = 0, last = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
    if (GetMaxOptionSeqNum(appId, msgId, subsId, action, &last) == 0) return zrr::Post(__LINE__, zrr::E_MAX_OPTION);
    // A highest number of 0 covers both an action that does not exist and one without rows; no
    // separate lookup is made for the action.
    if (last <= 0) return postOption(__LINE__, key, action, from);
    from = clampToLast(from, last);
    to = clampToLast(to, last);
    // Parking posts E_OPTION_DELETE and placing posts E_OPTION_INSERT, so the code tells which of
    // the two failed. ResequenceAction uses one code for both.
    if (SetOptionSeqNum(appId, msgId, subsId, action, from, last + 1) == 0) return zrr::Post(__LINE__, zrr::E_OPTION_DELETE);
    if (ShiftOptionSeqNums(appId, msgId, subsId, action, from, to) == 0)
        return zrr::Post(__LINE__, zrr::E_OPTIONS_RESEQUENCE);
    if (SetOptionSeqNum(appId, msgId, subsId, action, last + 1, to) == 0) return zrr::Post(__LINE__, zrr::E_OPTION_INSERT);
    return 1;
}

// Replaces the name and value of one option. The new pair is checked against the stored action
// name before the row changes, so a refusal keeps the old option.
int16_t ZRRMDB::UpdateOption(const ZRROption* key, const ZRROptionUpdate* update, int32_t optSeqNum) {
    if (!IsValidRecord(key) || !IsValidRecord(update) || update->newOptName[0] == '\0')
        return zrr::Post(__LINE__, zrr::E_INVALID_OPTION);
    const int32_t action = key->actSeqNum;
    int32_t appId = 0, msgId = 0, subsId = 0, last = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
    // The key's action number is not range-checked above; a number without a first option row ends
    // here as E_ACTION_MISSING.
    if (run(kActionNameOf, {appId, msgId, subsId, action}) != 1) {
        PostStatementError(zrr::kSource, __LINE__);
        return postAction(__LINE__, zrr::E_ACTION_MISSING, key, action);
    }
    const std::string actName = textAt(0, 0);
    const std::string optName = nameText(update->newOptName);
    // An empty value is refused here, not stored as blanks as a new option's is.
    const std::string optVal = nameText(update->newOptVal);
    // Also catches a new name made of blanks: it passes the first-character test above but is
    // empty after trimming.
    if (ValidateOptionValue(actName.c_str(), optName.c_str(), optVal.c_str()) == 0) return 0;
    if (GetMaxOptionSeqNum(appId, msgId, subsId, action, &last) == 0) return zrr::Post(__LINE__, zrr::E_MAX_OPTION);
    if (optSeqNum > last) return zrr::Post(__LINE__, zrr::E_OPTION_UPDATE);
    if (UpdateOptionRow(appId, msgId, subsId, action, optSeqNum, update) == 0) return zrr::Post(__LINE__, zrr::E_OPTION_UPDATE);
    return 1;
}

// Removes one option and renumbers those behind it. If it was the action's sole option, the action
// disappears too and later actions move down.
int16_t ZRRMDB::DeleteOption(const ZRROption* key, int32_t optSeqNum) {
    zrr::OperationCapture capture;
    if (!IsValidRecord(key) || optSeqNum == 0) return zrr::Post(__LINE__, zrr::E_INVALID_OPTION);
    const int32_t action = key->actSeqNum;
    int32_t appId = 0, msgId = 0, subsId = 0, lastAction = 0, lastOption = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
    // The action is checked before the option, so the posted message names the level that is
    // missing.
    if (GetMaxActionSeqNum(appId, msgId, subsId, &lastAction) == 0) return zrr::Post(__LINE__, zrr::E_MAX_ACTION);
    if (action > lastAction) return postAction(__LINE__, zrr::E_ACTION_ID_MISSING, key, action);
    if (GetMaxOptionSeqNum(appId, msgId, subsId, action, &lastOption) == 0) return zrr::Post(__LINE__, zrr::E_MAX_OPTION);
    if (optSeqNum > lastOption) return postOption(__LINE__, key, action, optSeqNum);
    if (DeleteOptionRow(appId, msgId, subsId, action, optSeqNum) == 0) return zrr::Post(__LINE__, zrr::E_OPTION_DELETE);
    // CloseOptionGap posts E_NO_MORE_OPTIONS when it moved nothing, and the capture makes that
    // visible below. Deleting option 1 of 2 moves 2 to 1, so the action stays. Deleting 3 of 3
    // posts the code, but the number is not 1, so the action stays. Deleting a sole option 1 meets
    // both conditions.
    if (CloseOptionGap(appId, msgId, subsId, action, optSeqNum) == 0) return zrr::Post(__LINE__, zrr::E_OPTION_RESEQUENCE);
    // Nothing moved down onto the first row: the action has no row left and its number goes.
    if (capture.LastErrorCode() == zrr::E_NO_MORE_OPTIONS && optSeqNum == 1)
        return CloseActionGap(appId, msgId, subsId, action);
    capture.Discard();
    return 1;
}

// Reads one option by ids and numbers. As in ReadAction, exactly one row is required, and the
// sequence numbers are left to the caller.
int16_t ZRRMDB::ReadOption(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t optSeqNum,
                           ZRROptionReadData* data) {
    const int rows = run("SELECT DT_TM_CHG, CHG_ACT, ACT_NAME, OPT_NAME, OPT_VAL FROM ZRR_SUBN_ACT WHERE APP_ID = ?"
                         " AND MSG_ID = ? AND SUBN_ID = ? AND ACT_SEQ_NUM = ? AND OPT_SEQ_NUM = ?",
                         {appId, msgId, subsId, actSeqNum, optSeqNum});
    if (rows != 1 || data == nullptr) {
        PostStatementError(zrr::kSource, __LINE__);
        return zrr::Post(__LINE__, zrr::E_OPTION_READ);
    }
    readActionColumns(0, data);
    return 1;
}

// Gives the highest option number of one action, or 0 with a return of 1 when the action has no
// rows. The callers rely on that 0 to report a missing option.
int16_t ZRRMDB::GetMaxOptionSeqNum(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t* maxSeq) {
    if (maxSeq != nullptr) *maxSeq = 0;
    const int rows = run("SELECT MAX(OPT_SEQ_NUM) FROM ZRR_SUBN_ACT WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ?"
                         " AND ACT_SEQ_NUM = ?",
                         {appId, msgId, subsId, actSeqNum});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return zrr::Post(__LINE__, zrr::E_MAX_OPTION);
    }
    if (rows > 0 && maxSeq != nullptr && !m_statement->column(0, 0).isNull()) *maxSeq = intAt(0, 0);
    return 1;
}

// Lowers the options above the removed number by one: with 2 removed from 1 to 4, options 3 and 4
// become 2 and 3. It uses run() because it needs the count of moved rows, on which DeleteOption
// depends.
int16_t ZRRMDB::CloseOptionGap(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t removed) {
    const int rows = run("UPDATE ZRR_SUBN_ACT SET OPT_SEQ_NUM = OPT_SEQ_NUM - 1 WHERE APP_ID = ? AND MSG_ID = ?"
                         " AND SUBN_ID = ? AND ACT_SEQ_NUM = ? AND OPT_SEQ_NUM > ?",
                         {appId, msgId, subsId, actSeqNum, removed});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return zrr::Post(__LINE__, zrr::E_OPTIONS_RESEQUENCE);
    }
    // Nothing above the removed option: reported, not a failure.
    if (rows == 0) ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_NO_MORE_OPTIONS);
    // Success even when nothing moved. Returning 0 for that case would make every removal of a
    // last option fail in DeleteOption.
    return 1;
}

// Leaves a gap, so CloseOptionGap has to follow. When option 1 is removed, queries on the first
// row do not find the action until the next option has moved down.
int16_t ZRRMDB::DeleteOptionRow(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t optSeqNum) {
    return runStep(__LINE__, zrr::E_OPTION_DELETE, true,
                   "DELETE FROM ZRR_SUBN_ACT WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ? AND ACT_SEQ_NUM = ?"
                   " AND OPT_SEQ_NUM = ?",
                   {appId, msgId, subsId, actSeqNum, optSeqNum});
}

// Writes the action name on the new row as well, so the rows of an action agree on it;
// UpdateActionName later changes them together.
int16_t ZRRMDB::AddOptionRow(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, const char* actName,
                             int32_t optSeqNum, const char* optName, const char* optVal) {
    return runStep(__LINE__, zrr::E_OPTION_DELETE, true,
                   "INSERT INTO ZRR_SUBN_ACT (APP_ID, MSG_ID, SUBN_ID, ACT_SEQ_NUM, ACT_NAME, OPT_SEQ_NUM, OPT_NAME,"
                   " OPT_VAL) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                   {appId, msgId, subsId, actSeqNum, nameText(actName), optSeqNum, nameText(optName),
                    valueText(optVal)});
}

// Renumbers a single row, where SetActionSeqNum moves a whole group. The new number must be free
// beforehand.
int16_t ZRRMDB::SetOptionSeqNum(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t oldNum,
                                int32_t newNum) {
    return runStep(__LINE__, zrr::E_OPTION_MOVE, false,
                   "UPDATE ZRR_SUBN_ACT SET OPT_SEQ_NUM = ? WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ?"
                   " AND ACT_SEQ_NUM = ? AND OPT_SEQ_NUM = ?",
                   {newNum, appId, msgId, subsId, actSeqNum, oldNum});
}

// The option form of ShiftActionSeqNums, limited to one action. From 1 to 3, options 2 and 3 go
// down to 1 and 2; from 3 to 1, options 1 and 2 go up to 2 and 3. The moving option must already
// be parked.
int16_t ZRRMDB::ShiftOptionSeqNums(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t from,
                                   int32_t to) {
    if (to >= from)
        return runStep(__LINE__, zrr::E_OPTIONS_RESEQUENCE, false,
                       "UPDATE ZRR_SUBN_ACT SET OPT_SEQ_NUM = OPT_SEQ_NUM - 1 WHERE APP_ID = ? AND MSG_ID = ?"
                       " AND SUBN_ID = ? AND ACT_SEQ_NUM = ? AND OPT_SEQ_NUM >= ? AND OPT_SEQ_NUM <= ?",
                       {appId, msgId, subsId, actSeqNum, from, to});
    return runStep(__LINE__, zrr::E_OPTIONS_RESEQUENCE, false,
                   "UPDATE ZRR_SUBN_ACT SET OPT_SEQ_NUM = OPT_SEQ_NUM + 1 WHERE APP_ID = ? AND MSG_ID = ?"
                   " AND SUBN_ID = ? AND ACT_SEQ_NUM = ? AND OPT_SEQ_NUM >= ? AND OPT_SEQ_NUM <= ?",
                   {appId, msgId, subsId, actSeqNum, to, from});
}

int16_t ZRRMDB::UpdateOptionRow(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t optSeqNum,
                                const ZRROptionUpdate* update) {
    if (!IsValidRecord(update)) return zrr::Post(__LINE__, zrr::E_INVALID_OPTION);
    // The option keeps its number and the action name on the row. An empty value would be stored
    // as one blank, but UpdateOption has refused it before this point.
    return runStep(__LINE__, zrr::E_OPTION_UPDATE, true,
                   "UPDATE ZRR_SUBN_ACT SET OPT_NAME = ?, OPT_VAL = ? WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ?"
                   " AND ACT_SEQ_NUM = ? AND OPT_SEQ_NUM = ?",
                   {nameText(update->newOptName), valueText(update->newOptVal), appId, msgId, subsId, actSeqNum,
                    optSeqNum});
}

// ---- The check of option values ----

int16_t ZRRMDB::ValidateOptionValue(const char* actName, const char* optName, const char* optVal) {
    // Empty texts are refused for every action, with E_INVALID_ACTION even when an option method
    // is calling. Past this test the result depends on the action name.
    if (actName == nullptr || optName == nullptr || optVal == nullptr || actName[0] == '\0' || optName[0] == '\0' ||
        optVal[0] == '\0')
        return zrr::Post(__LINE__, zrr::E_INVALID_ACTION);
    if (std::strcmp(actName, "putqueue") == 0) {
        // Counting stops at nine characters, which is enough to know that the limit is passed:
        // eight are accepted, nine are refused.
        if (std::strcmp(optName, "QUE_FORMAT") == 0 && strnlen(optVal, kQueueFormatChars + 1) > kQueueFormatChars) {
            ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_PUTQUEUE_FORMAT, {UserMessageParameterForString(optVal)});
            return 0;
        }
        // Other options of putqueue are accepted with whatever value they have.
        return 1;
    }
    // Actions other than these two are accepted unchecked, and reformat as well while the property
    // is 0. The name is compared first, so the property is read just for reformat.
    if (std::strcmp(actName, "reformat") != 0 || GetProperty("ValRefomatOpts") == 0) return 1;
    // The value must name a format of the option's direction. The lookup runs before the option name
    // is looked at; a manager that cannot be opened counts as a failed lookup.
    ZRFMgrFormatInfo format;
    std::memset(&format, 0, sizeof format);
    // Set after the clearing, which would otherwise wipe the guard again.
    format.guard = ZR_RECORD_GUARD;
    bool found = false;
    if (ZRFMgrDB* formats = ZRFMgrOpen(GetSession())) {
        found = formats->GetFormat(optVal, &format, nullptr) == 1;
        // Closed whether or not the format was found. The answer stays in the local record, which
        // is still needed below.
        ZRFMgrClose(formats);
    }
    // A target format needs inputInd 0 and an input format needs 1. With the check on, a format of
    // the wrong direction is refused, and so is any other option name, even when the format
    // exists.
    if (found && ((std::strcmp(optName, "TARGET_FORMAT") == 0 && format.inputInd == 0) ||
                  (std::strcmp(optName, "INPUT_FORMAT") == 0 && format.inputInd == 1)))
        return 1;
    // An unknown format, a wrong direction, an unexpected option name and a failed open end in the
    // same message, which carries the value alone.
    ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_REFORMAT_OPTION, {UserMessageParameterForString(optVal)});
    return 0;
}
