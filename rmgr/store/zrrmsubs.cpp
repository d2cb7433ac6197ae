// Subscriptions of a rule set and their links to rules, and the two searches over every option of
// the store.
#include <cstring>
#include <string>

#include "xrrules/zrrcodes.h"
#include "zrrmdb.h"
#include "zrrmtext.h"

using QORV::UTIK::UserMessageParameterForString;

namespace {

// The key's names end within their fields (the guard is left to the caller).
bool namesReadable(const ZRRSubs* key) {
    // Each memchr stops at the size of its own field, so a field without a terminator is refused
    // and not read past its end. That matters later, where these fields are handed on as plain C
    // strings, for instance to CopyBounded. The four fields are tested together, so an
    // unterminated rule name fails even a call that makes no use of the rule.
    return key != nullptr && std::memchr(key->appName, '\0', sizeof key->appName) != nullptr &&
           std::memchr(key->msgName, '\0', sizeof key->msgName) != nullptr &&
           std::memchr(key->ruleName, '\0', sizeof key->ruleName) != nullptr &&
           std::memchr(key->subsName, '\0', sizeof key->subsName) != nullptr;
}

// Owner and comment: none given is stored as one blank; one blank stays one blank.
std::string noteText(const char* text) {
    // Null and empty text share one stored form, so a reader need not tell them apart.
    if (text == nullptr || text[0] == '\0') return " ";
    // Without this test the trim below would cut the single blank down to an empty string.
    if (std::strcmp(text, " ") == 0) return " ";
    return std::string(zrr::TrimTrailingBlanks(text));
}

// The column order is a contract with readSubsColumns, which reads positions 0 to 8. The alias
// "list" must be declared in the FROM part that the caller appends.
constexpr const char* kSubsColumns =
    "SELECT list.SUBN_ID, list.DT_TM_CHG, list.CHG_ACT, list.SUBN_NAME, list.SUBN_OWNER, list.SUBN_COMMENT,"
    " list.SUBN_ACTIVE, list.SUBN_EFF_DT_TM, list.SUBN_EXPIR_DT_TM";

}  // namespace

// Fills the part of a record that comes from the subscription row itself; the group, message type
// and rule names are left to the caller. GetSubsByOptionValue writes out its own select with the
// same first nine columns, so a change of order has to be made in kSubsColumns, there and here
// together.
void ZRRMDB::readSubsColumns(int row, ZRRSubsReadData* out) const {
    out->subsId = intAt(row, 0);
    out->dtTmChg = stampAt(row, 1, out->dtTmChg);
    out->chgAct = intAt(row, 2);
    copyText(out->subsName, sizeof out->subsName, row, 3);
    copyText(out->owner, sizeof out->owner, row, 4);
    copyText(out->comment, sizeof out->comment, row, 5);
    out->subsActive = intAt(row, 6);
    out->effDtTm = stampAt(row, 7, out->effDtTm);
    out->expirDtTm = stampAt(row, 8, out->expirDtTm);
}

// Creates the subscription in the rule set without tying it to a rule; AddSubsToRule does that
// afterwards. The steps run in a fixed order: check the records, find the rule set, make sure the
// name is free, take a number, insert the row.
int16_t ZRRMDB::AddSubscription(const ZRRSubs* key, const ZRRSubsData* data) {
    // A name of blanks only is refused before the lookup and the counter are touched.
    if (!IsValidRecord(key) || !IsValidRecord(data) || zrr::FieldName(key->subsName).empty())
        return zrr::Post(__LINE__, zrr::E_INVALID_SUBS);
    int32_t appId = 0, msgId = 0, subsId = 0;
    // The rule set is looked up alone first, outside the capture. Once that has worked, a
    // "missing" answer from the second lookup can be put down to the subscription name.
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, nullptr, nullptr) == 0) return 0;
    {
        // The capture lasts only for this block. On either early return its records go on to the
        // enclosing sink as it closes, and messages of the later steps are not held by it.
        zrr::OperationCapture lookup;
        if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) != 0)
            return zrr::PostNames(__LINE__, zrr::E_SUBS_IN_RULE_SET, key->appName, key->msgName, key->subsName);
        // "Does not exist" is the answer wanted; any other failure stands.
        if (lookup.LastErrorCode() != zrr::E_SUBS_MISSING) return 0;
        // The expected answer is no error of the call: it goes with its message.
        lookup.Discard();
    }
    // A number is drawn only after the name has proved free, so a refused duplicate uses none up.
    // The number belongs to this group and message type, which is why the statements here find a
    // subscription by all three ids.
    if (GetNextRuleSetId(appId, msgId, "SUBN_ID", &subsId) == 0) return 0;
    // A failure here posts the insert code after whatever AddSubsListRow has posted, so the caller
    // sees both the cause and the step.
    if (AddSubsListRow(appId, msgId, subsId, key->subsName, data->owner, data->comment, data->subsActive) == 0)
        return zrr::Post(__LINE__, zrr::E_SUBS_LIST_INSERT);
    return 1;
}

// The dates, the change stamp and the change action are not among the inserted columns, so the
// table's own defaults decide them.
int16_t ZRRMDB::AddSubsListRow(int32_t appId, int32_t msgId, int32_t subsId, const char* subsName, const char* owner,
                               const char* comment, int32_t active) {
    std::string name;
    // The length is tested before the blanks are cut: 120 characters pass, while 121 are refused
    // even when the last one is a blank. A name that is too long is refused, not shortened, since
    // a shortened one could match another subscription.
    if (zrr::TakeName(subsName, zrr::kNameChars, &name) != zrr::NameStatus::Ok) return zrr::Post(__LINE__, zrr::E_INVALID_SUBS);
    return runStep(__LINE__, zrr::E_SUBS_LIST_INSERT, true,
                   "INSERT INTO ZRR_SUBN_LIST (APP_ID, MSG_ID, SUBN_ID, SUBN_NAME, SUBN_OWNER, SUBN_COMMENT, SUBN_ACTIVE)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {appId, msgId, subsId, name, noteText(owner), noteText(comment), active});
}

// Links a subscription that already exists in the rule set to one of its rules. It creates neither
// of them, and both have to be found before the link row is written.
int16_t ZRRMDB::AddSubsToRule(const ZRRSubs* key, const ZRRSubsData* data) {
    if (!IsValidRecord(key) || !IsValidRecord(data) || key->subsName[0] == '\0')
        return zrr::Post(__LINE__, zrr::E_INVALID_SUBS);
    int32_t appId = 0, msgId = 0, ruleId = 0, subsId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, key->ruleName, &ruleId, nullptr, nullptr) == 0) return 0;
    // The subscription is looked up apart from the rule, without a rule name, because it is not
    // expected to be linked yet. A separate call also lets a missing subscription get its own
    // message.
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) {
        // Posted directly because the message takes four names and PostNames carries three.
        ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_SUBS_LINK_MISSING,
                       {UserMessageParameterForString(key->subsName), UserMessageParameterForString(key->appName),
                        UserMessageParameterForString(key->msgName), UserMessageParameterForString(key->ruleName)});
        return 0;
    }
    int32_t linked = 0;
    // A result of 1 means the rule already has this subscription, so no second link is inserted.
    // The id it delivers is not needed, as subsId was found above.
    if (GetSubsIdInRule(appId, msgId, ruleId, key->subsName, &linked) == 1)
        return zrr::PostNames(__LINE__, zrr::E_SUBS_EXISTS, key->appName, key->msgName, key->subsName);
    return AddSubsMasterRow(appId, msgId, ruleId, subsId, data->subsActive);
}

// The last parameter is accepted but not used: a link row holds four ids and no active flag. The
// flag is stored in ZRR_SUBN_LIST, so it is shared by all rules linked to the subscription.
int16_t ZRRMDB::AddSubsMasterRow(int32_t appId, int32_t msgId, int32_t ruleId, int32_t subsId, int32_t) {
    return runStep(__LINE__, zrr::E_SUBS_MSTR_INSERT, true,
                   "INSERT INTO ZRR_SUBN_MSTR (APP_ID, MSG_ID, RULE_ID, SUBN_ID) VALUES (?, ?, ?, ?)",
                   {appId, msgId, ruleId, subsId});
}

// An empty rule name lists the whole rule set, including subscriptions no rule uses; a given one
// lists only those linked to that rule. The subscription name in the key does not narrow the
// result.
int16_t ZRRMDB::GetSubsList(const ZRRSubs* key, ZRctypArray<ZRRSubsReadData>* list) {
    zrr::OperationCapture capture;
    if (!namesReadable(key) || list == nullptr) return zrr::Post(__LINE__, zrr::E_INVALID_SUBS);
    // Cleared before the lookups, so a call that fails later leaves an empty list and not the
    // result of an earlier call.
    list->Clear();
    int32_t appId = 0, msgId = 0, ruleId = 0;
    int rows = 0;
    if (key->ruleName[0] == '\0') {
        if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, nullptr, nullptr) == 0) return 0;
        // The joined statement is a temporary string that lives until this full statement ends, so
        // its pointer is good during the runList call and not after it.
        rows = runList((std::string(kSubsColumns) +
                        " FROM ZRR_SUBN_LIST list WHERE list.APP_ID = ? AND list.MSG_ID = ? ORDER BY list.SUBN_NAME")
                           .c_str(),
                       {appId, msgId}, zrr::E_SUBS_MULTI_READ, zrr::E_NO_MORE_SUBS);
    } else {
        if (GetIds(key->appName, &appId, key->msgName, &msgId, key->ruleName, &ruleId, nullptr, nullptr) == 0) return 0;
        // The link row supplies only ids, and the join on group, message type and subscription
        // fetches the rest. Joining on SUBN_ID alone would mix in other rule sets, since the
        // numbers are given out per rule set.
        rows = runList((std::string(kSubsColumns) +
                        " FROM ZRR_SUBN_MSTR master, ZRR_SUBN_LIST list WHERE master.APP_ID = ? AND master.MSG_ID = ?"
                        " AND master.RULE_ID = ? AND list.APP_ID = master.APP_ID AND list.MSG_ID = master.MSG_ID"
                        " AND list.SUBN_ID = master.SUBN_ID ORDER BY list.SUBN_NAME")
                           .c_str(),
                       {appId, msgId, ruleId}, zrr::E_SUBS_MULTI_READ, zrr::E_NO_MORE_SUBS);
    }
    // Finding nothing returns 0 just as a failure does. The capture is not discarded on this path,
    // so the caller can tell the two apart by the messages that go on.
    if (rows <= 0) return 0;
    list->Reserve(rows);
    for (int i = 0; i < rows; ++i) {
        ZRRSubsReadData& element = list->At(i);
        readSubsColumns(i, &element);
        // These names are not in the select; they are copied from the key as the caller wrote
        // them. The rule name therefore stays empty when the whole rule set was listed.
        zrr::CopyBounded(element.appName, sizeof element.appName, key->appName);
        zrr::CopyBounded(element.msgName, sizeof element.msgName, key->msgName);
        zrr::CopyBounded(element.ruleName, sizeof element.ruleName, key->ruleName);
    }
    // Reached only on success: records held from the steps above are dropped and the last error is
    // cleared. Each earlier return skips this, which lets its messages through.
    capture.Discard();
    return 1;
}

// Reads one subscription, either from the rule set or, when a rule name is given, only if that
// rule is linked to it. The fields of data are filled after the row has been found, so a failed
// call leaves them as they were.
int16_t ZRRMDB::ReadSubscription(const ZRRSubs* key, ZRRSubsData* data) {
    zrr::OperationCapture capture;
    if (!IsValidRecord(key) || !IsValidRecord(data)) return zrr::Post(__LINE__, zrr::E_INVALID_SUBS);
    int32_t appId = 0, msgId = 0, ruleId = 0, subsId = 0;
    int rows = 0;
    if (key->ruleName[0] == '\0') {
        if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
        rows = run("SELECT list.DT_TM_CHG, list.CHG_ACT, list.SUBN_ACTIVE, list.SUBN_EFF_DT_TM, list.SUBN_EXPIR_DT_TM,"
                   " list.SUBN_OWNER, list.SUBN_COMMENT FROM ZRR_SUBN_LIST list"
                   " WHERE list.APP_ID = ? AND list.MSG_ID = ? AND list.SUBN_ID = ?",
                   {appId, msgId, subsId});
    } else {
        if (GetIds(key->appName, &appId, key->msgName, &msgId, key->ruleName, &ruleId, key->subsName, &subsId) == 0)
            return 0;
        rows = run("SELECT list.DT_TM_CHG, list.CHG_ACT, list.SUBN_ACTIVE, list.SUBN_EFF_DT_TM, list.SUBN_EXPIR_DT_TM,"
                   " list.SUBN_OWNER, list.SUBN_COMMENT FROM ZRR_SUBN_MSTR master, ZRR_SUBN_LIST list"
                   " WHERE master.APP_ID = ? AND master.MSG_ID = ? AND master.RULE_ID = ? AND master.SUBN_ID = ?"
                   " AND master.SUBN_ID = list.SUBN_ID AND master.MSG_ID = list.MSG_ID AND master.APP_ID = list.APP_ID",
                   {appId, msgId, ruleId, subsId});
    }
    // The ids are meant to name exactly one row, so a failed statement, no row and several rows
    // are all refused. The statement's own error is posted first and the general code after it.
    if (rows != 1) {
        PostStatementError(zrr::kSource, __LINE__);
        return zrr::Post(__LINE__, zrr::E_SUBS_MSTR_READ);
    }
    // Positions follow the two selects above and not kSubsColumns: the active flag is column 2
    // here but column 6 there. Both selects must keep the same order, as they share these reads.
    data->dtTmChg = stampAt(0, 0, data->dtTmChg);
    data->chgAct = intAt(0, 1);
    data->subsActive = intAt(0, 2);
    data->effDtTm = stampAt(0, 3, data->effDtTm);
    data->expirDtTm = stampAt(0, 4, data->expirDtTm);
    copyText(data->owner, sizeof data->owner, 0, 5);
    copyText(data->comment, sizeof data->comment, 0, 6);
    capture.Discard();
    return 1;
}

// The key holds the present name and the update the new one, which is required even when the name
// stays the same. The row belongs to the rule set, so the change shows in each rule linked to it.
int16_t ZRRMDB::UpdateSubscription(const ZRRSubs* key, const ZRRSubsUpdate* update) {
    if (!IsValidRecord(key) || !IsValidRecord(update) || key->subsName[0] == '\0' || update->newSubsName[0] == '\0')
        return zrr::Post(__LINE__, zrr::E_INVALID_SUBS);
    int32_t appId = 0, msgId = 0, subsId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
    if (UpdateSubsListRow(appId, msgId, subsId, update) == 1) return 1;
    return zrr::Post(__LINE__, zrr::E_SUBS_UPDATE);
}

int16_t ZRRMDB::UpdateSubsListRow(int32_t appId, int32_t msgId, int32_t subsId, const ZRRSubsUpdate* update) {
    std::string name;
    if (!IsValidRecord(update) || zrr::TakeName(update->newSubsName, zrr::kNameChars, &name) != zrr::NameStatus::Ok)
        return zrr::Post(__LINE__, zrr::E_INVALID_SUBS);
    // The name is unique within the rule set: taking another subscription's name fails on the key.
    const int32_t active = update->subsActive;
    // All four columns are written each time: an empty owner or comment replaces the stored one
    // with a blank and does not mean "leave unchanged". The ids come last in the parameter list
    // because the WHERE part follows the SET part.
    if (runStep(__LINE__, zrr::E_SUBS_UPDATE, true,
                "UPDATE ZRR_SUBN_LIST SET SUBN_ACTIVE = ?, SUBN_NAME = ?, SUBN_OWNER = ?, SUBN_COMMENT = ?"
                " WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ?",
                {active, name, noteText(update->owner), noteText(update->comment), appId, msgId, subsId}) == 0)
        return 0;
    // Ids cached under the old name must not outlive a rename. The result of the reset becomes the
    // result of this method, and UpdateSubscription takes only 1 as success.
    return ResetIdCache("", "", "", "");
}

// Removes the subscription row and then its actions. It does not test for links itself, so
// CanDeleteSubscription has to be asked first. The chain stops at the first step that fails, so
// ids from a failed lookup do not reach the deletes.
int16_t ZRRMDB::DeleteSubscription(const ZRRSubs* key) {
    if (!namesReadable(key)) return zrr::Post(__LINE__, zrr::E_INVALID_SUBS);
    int32_t appId = 0, msgId = 0, subsId = 0;
    // The links stay: the caller deletes only a subscription that no rule uses.
    const bool done =
        GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) != 0 &&
        DeleteSubsListRow(appId, msgId, subsId) != 0 && DeleteSubsActionRows(appId, msgId, subsId) != 0;
    // Runs whether or not the chain succeeded: the list row may already be gone when the delete of
    // the actions fails, and a cached id would then point to nothing.
    ResetIdCache(key->appName, key->msgName, nullptr, key->subsName);
    return done ? 1 : 0;
}

// Empties a subscription of its actions while the subscription and its links to rules stay.
int16_t ZRRMDB::DeleteSubsActions(const ZRRSubs* key) {
    if (!namesReadable(key)) return zrr::Post(__LINE__, zrr::E_INVALID_SUBS);
    int32_t appId = 0, msgId = 0, subsId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
    return DeleteSubsActionRows(appId, msgId, subsId);
}

int16_t ZRRMDB::DeleteSubsListRow(int32_t appId, int32_t msgId, int32_t subsId) {
    return runStep(__LINE__, zrr::E_SUBS_DELETE, false,
                   "DELETE FROM ZRR_SUBN_LIST WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ?", {appId, msgId, subsId});
}

// One table holds an action's name together with its option names and values, so this single
// delete takes the options along with the actions.
int16_t ZRRMDB::DeleteSubsActionRows(int32_t appId, int32_t msgId, int32_t subsId) {
    return runStep(__LINE__, zrr::E_ACTIONS_DELETE, false,
                   "DELETE FROM ZRR_SUBN_ACT WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ?", {appId, msgId, subsId});
}

// Only answers the question and changes nothing. A result of 0 means either that rules still use
// the subscription or that the check failed; the posted code tells which.
int16_t ZRRMDB::CanDeleteSubscription(const ZRRSubs* key) {
    if (!namesReadable(key)) return zrr::Post(__LINE__, zrr::E_INVALID_SUBS);
    int32_t appId = 0, msgId = 0, subsId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
    const int rows = run("SELECT COUNT(*) FROM ZRR_SUBN_MSTR master WHERE master.APP_ID = ? AND master.MSG_ID = ?"
                         " AND master.SUBN_ID = ?",
                         {appId, msgId, subsId});
    // An unknown count never allows the delete.
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return zrr::Post(__LINE__, zrr::E_SUBS_MSTR_READ);
    }
    // The row test comes first so that intAt is not asked for a row that is not there. With links
    // from two rules the count is 2, and the call ends in the in-use message below.
    if (rows == 0 || intAt(0, 0) == 0) return 1;
    return zrr::PostNames(__LINE__, zrr::E_SUBS_IN_USE, key->appName, key->msgName, key->subsName);
}

// Lists the names of the rules linked to a subscription. One that no rule uses gives 0 and an
// empty list, not a success with no entries.
int16_t ZRRMDB::GetRulesUsingSubs(const ZRRSubs* key, ZRctypArray<ZRRNameData>* list) {
    if (!namesReadable(key) || list == nullptr) return zrr::Post(__LINE__, zrr::E_INVALID_SUBS);
    list->Clear();
    int32_t appId = 0, msgId = 0, subsId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, nullptr, nullptr, key->subsName, &subsId) == 0) return 0;
    const int rows = runList(
        "SELECT ZRR_RULE.RULE_NAME FROM ZRR_RULE, ZRR_SUBN_MSTR WHERE ZRR_SUBN_MSTR.APP_ID = ?"
        " AND ZRR_SUBN_MSTR.MSG_ID = ? AND ZRR_SUBN_MSTR.SUBN_ID = ? AND ZRR_SUBN_MSTR.APP_ID = ZRR_RULE.APP_ID"
        " AND ZRR_SUBN_MSTR.MSG_ID = ZRR_RULE.MSG_ID AND ZRR_SUBN_MSTR.RULE_ID = ZRR_RULE.RULE_ID"
        " ORDER BY ZRR_RULE.RULE_NAME",
        {appId, msgId, subsId}, zrr::E_RULE_READ, zrr::E_NO_MORE_RULES);
    if (rows <= 0) return 0;
    list->Reserve(rows);
    for (int i = 0; i < rows; ++i) copyText(list->At(i).name, sizeof list->At(i).name, i, 0);
    return 1;
}

// Takes five numbers, ignores them and reports success without touching the store.
int16_t ZRRMDB::NoOperation(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return 1;
}

// The names are taken as given, trailing blanks included: such a name matches nothing.
int16_t ZRRMDB::GetOptionValueList(const char* actName, const char* optName, ZRctypArray<ZRROption>* keys,
                                   ZRctypArray<ZRROptionReadData>* list) {
    zrr::OperationCapture capture;
    if (actName == nullptr || optName == nullptr || keys == nullptr || list == nullptr)
        return zrr::Post(__LINE__, zrr::E_INVALID_OPTION);
    // Ties on the value and numbers come out by group, type and subscription names on every back end.
    const int rows = runList(
        "SELECT ZRR_SUBN_ACT.DT_TM_CHG, ZRR_SUBN_ACT.CHG_ACT, ZRR_SUBN_ACT.ACT_NAME, ZRR_SUBN_ACT.OPT_NAME,"
        " ZRR_SUBN_ACT.OPT_VAL, ZRR_SUBN_ACT.ACT_SEQ_NUM, ZRR_SUBN_ACT.OPT_SEQ_NUM, ZRR_APP.APP_NAME,"
        " ZRR_MSG_MSTR.MSG_NAME, ZRR_SUBN_LIST.SUBN_NAME"
        " FROM ZRR_SUBN_ACT, ZRR_APP, ZRR_MSG_MSTR, ZRR_SUBN_LIST"
        " WHERE ZRR_SUBN_ACT.ACT_NAME = ? AND ZRR_SUBN_ACT.OPT_NAME = ?"
        " AND ZRR_SUBN_ACT.APP_ID = ZRR_APP.APP_ID AND ZRR_SUBN_ACT.MSG_ID = ZRR_MSG_MSTR.MSG_ID"
        " AND ZRR_SUBN_ACT.APP_ID = ZRR_SUBN_LIST.APP_ID AND ZRR_SUBN_ACT.MSG_ID = ZRR_SUBN_LIST.MSG_ID"
        " AND ZRR_SUBN_ACT.SUBN_ID = ZRR_SUBN_LIST.SUBN_ID"
        " ORDER BY ZRR_SUBN_ACT.OPT_VAL, ZRR_SUBN_ACT.ACT_SEQ_NUM, ZRR_SUBN_ACT.OPT_SEQ_NUM, ZRR_APP.APP_NAME,"
        " ZRR_MSG_MSTR.MSG_NAME, ZRR_SUBN_LIST.SUBN_NAME",
        {std::string(actName), std::string(optName)}, zrr::E_OPTION_READ, zrr::E_NO_MORE_OPTIONS);
    // On this return neither array has been touched, so the caller must go by the result and not
    // by what the arrays hold.
    if (rows <= 0) return 0;
    for (int i = 0; i < rows; ++i) {
        // Both arrays are filled in step: entry i of keys says where the option in entry i of list
        // was found. The indexes 5 to 9 follow the select, so a column inserted before them shifts
        // them all.
        ZRROptionReadData& element = list->At(i);
        readActionColumns(i, &element);
        element.actSeqNum = intAt(i, 5);
        element.optSeqNum = intAt(i, 6);
        ZRROption& where = keys->At(i);
        copyText(where.appName, sizeof where.appName, i, 7);
        copyText(where.msgName, sizeof where.msgName, i, 8);
        copyText(where.subsName, sizeof where.subsName, i, 9);
        // Actions hang on the subscription and not on a rule, so there is no rule to name; the
        // field is cleared so that it holds no leftover text.
        std::memset(where.ruleName, 0, sizeof where.ruleName);
        where.actSeqNum = element.actSeqNum;
        // Copies the whole field, terminator included. It relies on readActionColumns having
        // filled the element, and on the source field being at least as large as the target.
        std::memcpy(where.optName, element.optName, sizeof where.optName);
    }
    capture.Discard();
    return 1;
}

// The key is not read: the search covers the whole store, linked subscriptions only.
int16_t ZRRMDB::GetSubsByOptionValue(const char* optName, const char* optVal, const ZRRSubs*,
                                     ZRctypArray<ZRRSubsReadData>* list) {
    zrr::OperationCapture capture;
    if (optName == nullptr || optVal == nullptr || list == nullptr) return zrr::Post(__LINE__, zrr::E_INVALID_SUBS);
    list->Clear();
    // One row comes out for each pair of rule link and matching option row. A subscription linked
    // to two rules, with two actions that carry the same option and value, appears 2 x 2 = 4
    // times. The action name is not tested.
    const int rows = runList(
        "SELECT ZRR_SUBN_LIST.SUBN_ID, ZRR_SUBN_LIST.DT_TM_CHG, ZRR_SUBN_LIST.CHG_ACT, ZRR_SUBN_LIST.SUBN_NAME,"
        " ZRR_SUBN_LIST.SUBN_OWNER, ZRR_SUBN_LIST.SUBN_COMMENT, ZRR_SUBN_LIST.SUBN_ACTIVE,"
        " ZRR_SUBN_LIST.SUBN_EFF_DT_TM, ZRR_SUBN_LIST.SUBN_EXPIR_DT_TM, ZRR_APP.APP_NAME, ZRR_MSG_MSTR.MSG_NAME,"
        " ZRR_RULE.RULE_NAME"
        " FROM ZRR_APP, ZRR_MSG, ZRR_MSG_MSTR, ZRR_RULE, ZRR_SUBN_ACT, ZRR_SUBN_LIST, ZRR_SUBN_MSTR"
        " WHERE ZRR_APP.APP_ID = ZRR_MSG.APP_ID AND ZRR_MSG.MSG_ID = ZRR_MSG_MSTR.MSG_ID"
        " AND ZRR_RULE.APP_ID = ZRR_MSG.APP_ID AND ZRR_RULE.MSG_ID = ZRR_MSG.MSG_ID"
        " AND ZRR_SUBN_MSTR.APP_ID = ZRR_RULE.APP_ID AND ZRR_SUBN_MSTR.MSG_ID = ZRR_RULE.MSG_ID"
        " AND ZRR_SUBN_MSTR.RULE_ID = ZRR_RULE.RULE_ID"
        " AND ZRR_SUBN_MSTR.APP_ID = ZRR_SUBN_LIST.APP_ID AND ZRR_SUBN_MSTR.MSG_ID = ZRR_SUBN_LIST.MSG_ID"
        " AND ZRR_SUBN_MSTR.SUBN_ID = ZRR_SUBN_LIST.SUBN_ID"
        " AND ZRR_SUBN_ACT.APP_ID = ZRR_SUBN_MSTR.APP_ID AND ZRR_SUBN_ACT.MSG_ID = ZRR_SUBN_MSTR.MSG_ID"
        " AND ZRR_SUBN_ACT.SUBN_ID = ZRR_SUBN_MSTR.SUBN_ID"
        " AND ZRR_SUBN_ACT.OPT_NAME = ? AND ZRR_SUBN_ACT.OPT_VAL = ?"
        " ORDER BY ZRR_APP.APP_NAME, ZRR_MSG_MSTR.MSG_NAME, ZRR_SUBN_LIST.SUBN_NAME, ZRR_RULE.RULE_NAME",
        {std::string(optName), std::string(optVal)}, zrr::E_SUBS_MULTI_READ, zrr::E_NO_MORE_SUBS);
    if (rows <= 0) return 0;
    list->Reserve(rows);
    for (int i = 0; i < rows; ++i) {
        ZRRSubsReadData& element = list->At(i);
        // The first nine columns are in the order readSubsColumns expects; the three names follow
        // at 9 to 11. They come from the row here because the hits can lie in different rule sets.
        readSubsColumns(i, &element);
        copyText(element.appName, sizeof element.appName, i, 9);
        copyText(element.msgName, sizeof element.msgName, i, 10);
        copyText(element.ruleName, sizeof element.ruleName, i, 11);
    }
    capture.Discard();
    return 1;
}
