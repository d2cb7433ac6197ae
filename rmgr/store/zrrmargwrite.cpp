// Adding and updating single arguments of a rule whose condition is empty, one argument or one AND
// group; the argument and boolean-group rows and the highest numbers the expression parser uses.
#include <cstring>
#include <string>

#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "zrcommon/zrrulesops.h"
#include "zrrmdb.h"
#include "zrrmtext.h"

using QORV::UTIK::UserMessageParameterForString;

namespace {

// Returning 0, the failure result throughout, lets a caller post its message and fail in a single
// return statement.
int16_t post(int32_t line, int32_t code) {
    ZRRPostMessage(zrr::kSource, line, code);
    return 0;
}

// Works like post, but the message also carries the application, message and rule names from the
// caller's key, in that order.
int16_t postNames(int32_t line, int32_t code, const ZRRArg* key) {
    ZRRPostMessage(zrr::kSource, line, code,
                   {UserMessageParameterForString(key->appName), UserMessageParameterForString(key->msgName),
                    UserMessageParameterForString(key->ruleName)});
    return 0;
}

// An argument text as a row keeps it: blanks only become one blank, else trailing blanks are cut.
std::string storedArgumentText(const char* text) {
    // A null text counts as empty. For example "AB  " is kept as "AB", while "", "   " and null
    // are each kept as one blank.
    const std::string_view trimmed = zrr::TrimTrailingBlanks(text == nullptr ? "" : text);
    return trimmed.empty() ? std::string(" ") : std::string(trimmed);
}

// A comparison value in its stored forms.
struct StoredValue {
    // The three members go to the columns ARG_VAL, WHOLE_NUM_PART and DECIMAL_PART of one argument
    // row.
    char text[ZRR_TEXT64_SIZE];
    int32_t whole;
    char decimal[33];
};

// What an argument or update record must pass before anything is written: its operator's type
// (written back into the record), a second operand where the type compares two fields (an empty
// one is written back as one blank otherwise), and a value the type can store.
template <class Record>
int16_t prepareArgument(ZRRMVDb& store, Record& record, StoredValue* value) {
    int32_t type = 0;
    if (store.GetOperatorType(record.operId, &type) == 0) return post(__LINE__, zrr::E_OPERATOR_TYPE_READ);
    // The type read for operId replaces whatever the caller had put in operType, and the checks
    // below use only the type just read.
    record.operType = type;
    if (zrrules::IsFieldToFieldGroup(type) && zrr::FieldName(record.fieldName2).empty())
        return post(__LINE__, zrr::E_INVALID_ARG);
    // The two bytes are the blank and its terminator. This has to happen before useOperation, so
    // that the search for an operation and the insert of a new one see the same second operand.
    if (record.fieldName2[0] == '\0') std::memcpy(record.fieldName2, " ", 2);
    int32_t whole = 0;
    if (store.SplitNumericValue(type, record.compareValue, value->text, &whole, value->decimal) == 0) return 0;
    value->whole = whole;
    return 1;
}

// Checks common to both writers: the key, the record and a first operand that names a field.
template <class Record>
bool callIsValid(const ZRRArg* key, const Record* record) {
    // The order matters: the record must pass its own check before fieldName1 is read from it.
    return IsValidRecord(static_cast<const ZRRRule*>(key)) && IsValidRecord(record) &&
           !zrr::FieldName(record->fieldName1).empty();
}

}  // namespace

// Shares one operation row between arguments with the same operands and operator: a match gets one
// more reference, otherwise a row is added under the next OPERN_ID number. *opernId is set only on
// success, and the caller then has to store it in an argument row so that the reference count
// stays true.
int16_t ZRRMDB::useOperation(int32_t appId, int32_t msgId, const char* fieldName1, int32_t operId,
                             const char* fieldName2, bool refuseUnused, int32_t* opernId) {
    int32_t id = -1, refCnt = 0;
    // id starts at -1, so a search that reports success without giving an id is still treated as
    // no match and leads to a new row.
    if (FindOperation(appId, msgId, fieldName1, -1, 0, operId, fieldName2, -1, 0, &id, &refCnt) != 0 && id != -1) {
        // A row whose last use went has released its operands already and waits for the sweep.
        if (refuseUnused && refCnt < 1) return post(__LINE__, zrr::E_UNREFERENCED_OPERATIONS);
        if (IncOperationRefCount(appId, msgId, id) == 0) return post(__LINE__, zrr::E_OPERATION_UPDATE);
    } else {
        if (GetNextRuleSetId(appId, msgId, "OPERN_ID", &id) == 0) return 0;
        if (AddOperation(appId, msgId, id, fieldName1, -1, 0, operId, fieldName2, -1, 0) == 0)
            return post(__LINE__, zrr::E_OPERATION_INSERT);
    }
    *opernId = id;
    return 1;
}

// Runs all its checks before the first write, then settles the boolean group, takes a reference on
// the operation, inserts the argument row and last raises the rule's argument count. The record is
// changed in place by prepareArgument, so the caller sees the new operType and fieldName2 even
// when a later step fails.
int16_t ZRRMDB::AddArgument(const ZRRArg* key, ZRRArgData* data) {
    zrr::OperationCapture capture;
    if (!callIsValid(key, data)) return post(__LINE__, zrr::E_INVALID_ARG);
    int32_t appId = 0, msgId = 0, ruleId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, key->ruleName, &ruleId, nullptr, nullptr) == 0) return 0;
    if (data->argActive == 0) return postNames(__LINE__, zrr::E_ARG_INACTIVE, key);
    StoredValue value;
    if (prepareArgument(*this, *data, &value) == 0) return 0;

    char oper = ' ';
    int32_t maxGroup = 0;
    if (GetMaxBooleanSeqNum(appId, msgId, ruleId, &oper, &maxGroup, key->appName, key->msgName, key->ruleName) == 0)
        return 0;
    // Highest group 0 (no group) passes, and so does 1 with '&'. Group 1 with another operator, or
    // a highest group of 2, is refused, because a single new argument would have no clear place in
    // such a condition.
    if (maxGroup < 0 || maxGroup > 1 || (maxGroup == 1 && oper != '&'))
        return postNames(__LINE__, zrr::E_USE_UPDATE_EXPRESSION, key);
    int32_t group = 0;
    if (maxGroup == 1) {
        // The group already exists, so its count goes up by one for the argument inserted further
        // down.
        if (IncBooleanArgCount(appId, msgId, ruleId, 1) == 0) return 0;
        group = 1;
    } else {
        // Without a group the rule holds at most one argument, so the highest sequence number is
        // also that argument's own number, or 0 when the rule is empty. An empty rule leaves group
        // at 0, and its first argument is stored outside any group.
        int32_t lone = 0;
        if (GetMaxArgSeqNum(appId, msgId, ruleId, &lone, key->appName, key->msgName, key->ruleName) == 0) return 0;
        if (lone > 0) {
            // The lone argument and the new one become the rule's AND group.
            if (AddBoolean(appId, msgId, ruleId, 1, '&', 2, 0) == 0) return 0;
            if (SetArgBooleanSeqNum(appId, msgId, ruleId, lone, 1) == 0) return 0;
            group = 1;
        }
    }

    int32_t opernId = 0;
    if (useOperation(appId, msgId, data->fieldName1, data->operId, data->fieldName2, true, &opernId) == 0) return 0;
    int32_t last = 0;
    if (GetMaxArgSeqNum(appId, msgId, ruleId, &last, key->appName, key->msgName, key->ruleName) == 0)
        return post(__LINE__, zrr::E_MAX_ARG);
    // Numbering continues after the highest number and does not fill gaps: with arguments 1 and 3
    // the new one becomes 4.
    if (AddArgumentRow(appId, msgId, ruleId, last + 1, opernId, value.text, value.whole, value.decimal,
                       data->argActive, group) == 0)
        return post(__LINE__, zrr::E_ARG_INSERT);
    // This is the rule's own count, kept apart from ARG_CNT of the boolean group, so both must be
    // raised when an argument joins a group.
    if (IncRuleArgCount(appId, msgId, ruleId) == 0) return post(__LINE__, zrr::E_RULE_UPDATE);
    capture.Discard();
    return 1;
}

// Gives an existing argument a new operation and value. Its sequence number and group stay as they
// are, so neither the rule's nor the group's argument count is touched.
int16_t ZRRMDB::UpdateArgument(const ZRRArg* key, ZRRArgUpdate* update, int32_t seqNum) {
    zrr::OperationCapture capture;
    if (!callIsValid(key, update)) return post(__LINE__, zrr::E_INVALID_ARG);
    int32_t appId = 0, msgId = 0, ruleId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, key->ruleName, &ruleId, nullptr, nullptr) == 0) return 0;
    if (update->argActive == 0) return postNames(__LINE__, zrr::E_ARG_INACTIVE, key);
    StoredValue value;
    if (prepareArgument(*this, *update, &value) == 0) return 0;

    char oper = ' ';
    int32_t maxGroup = 0;
    // The same rule shapes are accepted as in AddArgument, but here a failed read ends in the same
    // message as an unsupported shape.
    if (GetMaxBooleanSeqNum(appId, msgId, ruleId, &oper, &maxGroup, key->appName, key->msgName, key->ruleName) == 0 ||
        maxGroup < 0 || maxGroup > 1 || (maxGroup == 1 && oper != '&'))
        return postNames(__LINE__, zrr::E_USE_UPDATE_EXPRESSION, key);

    // The operation in use is the one the argument row names, whatever its operands look like.
    ZRRArgData current;
    std::memset(static_cast<void*>(&current), 0, sizeof current);
    // Must follow the memset, which would otherwise wipe the guard.
    current.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    int32_t oldOpernId = 0, refCnt = 0;
    if (readArgumentRow(appId, msgId, ruleId, seqNum, &current, &oldOpernId, &refCnt) == 0)
        return postNames(__LINE__, zrr::E_ARG_MISSING, key);
    // A count below 1 has no reference left to give back, so the decrement below would take it
    // under zero.
    if (refCnt < 1) return post(__LINE__, zrr::E_UNREFERENCED_OPERATIONS);

    if (DecOperationRefCount(appId, msgId, oldOpernId, 1) == 0) return post(__LINE__, zrr::E_OPERATION_UPDATE);
    // refCnt was read before the decrement, so 1 means this argument held the last reference and
    // the operation goes too. With 3 the count drops to 2 and the row stays for its other users.
    if (refCnt == 1 && DeleteOperation(appId, msgId, oldOpernId) == 0) return post(__LINE__, zrr::E_OPERATION_UPDATE);
    int32_t opernId = 0;
    // The old reference is released first, so an argument that keeps its shared operation gives up
    // one reference and takes it again under the same id.
    if (useOperation(appId, msgId, update->fieldName1, update->operId, update->fieldName2, true, &opernId) == 0)
        return 0;
    if (UpdateArgumentRow(appId, msgId, ruleId, seqNum, opernId, value.text, value.whole, value.decimal,
                          update->argActive) == 0)
        return post(__LINE__, zrr::E_ARG_UPDATE);
    capture.Discard();
    return 1;
}

// The three name parameters are unnamed and unused; the ids alone select the rows.
int16_t ZRRMDB::GetMaxArgSeqNum(int32_t appId, int32_t msgId, int32_t ruleId, int32_t* maxSeq, const char*,
                                const char*, const char*) {
    // Always asked of the table: ids alone do not tell a rule from a later one with the same ids, and
    // no memo sees rollbacks or other writers.
    zrr::OperationCapture capture;
    int32_t found = 0;
    const int rows = run("SELECT MAX(SEQ_NUM) FROM ZRR_ARG WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?",
                         {appId, msgId, ruleId});
    if (rows < 0) {
        // Cleared on failure too, so a caller does not go on with a stale number.
        if (maxSeq != nullptr) *maxSeq = 0;
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_MAX_ARG);
    }
    // MAX without GROUP BY yields one row even for a rule with no arguments, its value then being
    // NULL, so that case rests on what intAt makes of a NULL.
    if (rows > 0) found = intAt(0, 0);
    if (maxSeq != nullptr) *maxSeq = found;
    return 1;
}

// Takes two statements: the first finds the highest group number, the second reads that group's
// operator. A rule without groups is a success that answers 0 and a blank operator.
int16_t ZRRMDB::GetMaxBooleanSeqNum(int32_t appId, int32_t msgId, int32_t ruleId, char* booleanOper,
                                    int32_t* maxSeq, const char*, const char*, const char*) {
    zrr::OperationCapture capture;
    char oper = ' ';
    int32_t found = 0;
    // Captures by reference, so each exit writes the values oper and found hold at that moment:
    // blank and 0 until the group's row has been read.
    const auto answer = [&](int16_t result) {
        if (booleanOper != nullptr) *booleanOper = oper;
        if (maxSeq != nullptr) *maxSeq = found;
        return result;
    };
    int rows = run("SELECT MAX(BOOLEAN_SEQ_NUM) FROM ZRR_BOOLEAN WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?",
                   {appId, msgId, ruleId});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return answer(post(__LINE__, zrr::E_MAX_BOOLEAN));
    }
    const int32_t highest = rows > 0 ? intAt(0, 0) : 0;
    if (highest <= 0) return answer(1);
    capture.Discard();
    rows = run("SELECT BOOLEAN_OPER FROM ZRR_BOOLEAN WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?"
               " AND BOOLEAN_SEQ_NUM = ?",
               {appId, msgId, ruleId, highest});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return answer(post(__LINE__, zrr::E_MAX_BOOLEAN));
    }
    // The row can be gone by the time of the second statement; the answer is then the same as for
    // a rule without groups.
    if (rows == 0) return answer(1);
    const std::string stored = textAt(0, 0);
    // An empty stored operator comes back as '\0', which keeps it apart from the blank that means
    // no group was found.
    oper = stored.empty() ? '\0' : stored.front();
    found = highest;
    return answer(1);
}

int16_t ZRRMDB::AddArgumentRow(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum, int32_t opernId,
                               const char* argVal, int32_t wholeNumPart, const char* decimalPart, int32_t argActive,
                               int32_t booleanSeqNum) {
    // The length is taken from the text as given, not as stored: "AB  " is stored as "AB" with
    // length 4, and an empty text as one blank with length 0.
    const int32_t length = argVal == nullptr ? 0 : static_cast<int32_t>(std::strlen(argVal));
    return runStep(__LINE__, zrr::E_ARG_INSERT, true,
                   "INSERT INTO ZRR_ARG (APP_ID, MSG_ID, RULE_ID, SEQ_NUM, OPERN_ID, ARG_VAL, WHOLE_NUM_PART,"
                   " DECIMAL_PART, ARG_ACTIVE, BOOLEAN_SEQ_NUM, ARG_VAL_LEN) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {appId, msgId, ruleId, seqNum, opernId, storedArgumentText(argVal), wholeNumPart,
                    decimalPart == nullptr ? "" : decimalPart, argActive, booleanSeqNum, length});
}

int16_t ZRRMDB::UpdateArgumentRow(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum, int32_t opernId,
                                  const char* argVal, int32_t wholeNumPart, const char* decimalPart,
                                  int32_t argActive) {
    const int32_t length = argVal == nullptr ? 0 : static_cast<int32_t>(std::strlen(argVal));
    // The six new values come first and the four key columns last, and the parameter list must
    // keep that order. BOOLEAN_SEQ_NUM is not set, so the argument stays in its group.
    return runStep(__LINE__, zrr::E_ARG_UPDATE, true,
                   "UPDATE ZRR_ARG SET OPERN_ID = ?, ARG_VAL = ?, WHOLE_NUM_PART = ?, DECIMAL_PART = ?, ARG_ACTIVE = ?,"
                   " ARG_VAL_LEN = ? WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ? AND SEQ_NUM = ?",
                   {opernId, storedArgumentText(argVal), wholeNumPart, decimalPart == nullptr ? "" : decimalPart,
                    argActive, length, appId, msgId, ruleId, seqNum});
}

// Changes only the argument's link to its group; the group's row and its ARG_CNT are the caller's
// task, as in AddArgument, which adds the group first.
int16_t ZRRMDB::SetArgBooleanSeqNum(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum,
                                    int32_t booleanSeqNum) {
    return runStep(__LINE__, zrr::E_ARG_UPDATE, true,
                   "UPDATE ZRR_ARG SET BOOLEAN_SEQ_NUM = ? WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ? AND SEQ_NUM = ?",
                   {booleanSeqNum, appId, msgId, ruleId, seqNum});
}

// argCnt is stored as given and not counted from the argument rows, so the caller passes the
// number the group will have once its own work is done.
int16_t ZRRMDB::AddBoolean(int32_t appId, int32_t msgId, int32_t ruleId, int32_t booleanSeqNum, char booleanOper,
                           int32_t argCnt, int32_t parentSeqNum) {
    // One character, a trailing blank cut: a blank operator is stored empty.
    const std::string oper = booleanOper == ' ' || booleanOper == '\0' ? std::string() : std::string(1, booleanOper);
    return runStep(__LINE__, zrr::E_BOOLEAN_INSERT, true,
                   "INSERT INTO ZRR_BOOLEAN (APP_ID, MSG_ID, RULE_ID, BOOLEAN_SEQ_NUM, BOOLEAN_OPER, ARG_CNT,"
                   " PARNT_SEQ_NUM) VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {appId, msgId, ruleId, booleanSeqNum, oper, argCnt, parentSeqNum});
}

int16_t ZRRMDB::SetBooleanParent(int32_t appId, int32_t msgId, int32_t ruleId, int32_t booleanSeqNum,
                                 int32_t parentSeqNum) {
    // A failure here carries the same code as a failed insert in AddBoolean.
    return runStep(__LINE__, zrr::E_BOOLEAN_INSERT, true,
                   "UPDATE ZRR_BOOLEAN SET PARNT_SEQ_NUM = ? WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?"
                   " AND BOOLEAN_SEQ_NUM = ?",
                   {parentSeqNum, appId, msgId, ruleId, booleanSeqNum});
}

// The database adds the one itself, so no count read earlier can be written back over a newer one.
int16_t ZRRMDB::IncBooleanArgCount(int32_t appId, int32_t msgId, int32_t ruleId, int32_t booleanSeqNum) {
    return runStep(__LINE__, zrr::E_BOOLEAN_UPDATE, true,
                   "UPDATE ZRR_BOOLEAN SET ARG_CNT = ARG_CNT + 1 WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?"
                   " AND BOOLEAN_SEQ_NUM = ?",
                   {appId, msgId, ruleId, booleanSeqNum});
}

int16_t ZRRMDB::NotImplemented(int32_t) {
    return notYet(__LINE__);
}
