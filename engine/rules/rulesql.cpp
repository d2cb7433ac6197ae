/*
 * Reads a rule base from the ZRR_ tables into a RulesObj, loads a single subscription by name, and
 * turns application and message type names into ids. Each bulk load runs one fixed statement
 * through ReadRows and Query, copies the columns of a row into local texts and hands them to a
 * feeder of RulesObj, stopping at the first row that is refused. The reads of one RuleBaseSql
 * share a single statement object that also holds the result rows, so values must be taken out
 * before the next query runs. RulesSql has a statement of its own and does its lookups under one
 * lock.
 */
#include "rulesql.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrstrutil.h"
#include "rulesmsg.h"
#include "subscription.h"
#include "xrengine/rules_rulesobj.h"

namespace {

const char* const kSource = "rulesql";

// Widths of the value columns: a stored length beyond them cannot be one the rules manager wrote.
constexpr int32_t kCompareValueWidth = 560;
constexpr int32_t kArgumentValueWidth = 64;

// The load methods read columns by position, so a column added or moved in a statement must be
// followed in the matching IntAt and TextAt calls. Here 0 is the rule id, 1 the argument count and
// 2 the name.
const char* const kRulesSql =
    "SELECT RULE_ID, ARG_CNT, RULE_NAME FROM ZRR_RULE"
    " WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ACTIVE = 1 ORDER BY RULE_ID";

// The joins are all inner, so an operation that lacks one of its field instances, fields or field
// functions is absent from the result and from the row count. Columns 0 to 3 hold the operation
// id, the first field, the operator and the second field; then each side has seven columns of its
// own, 4 to 10 and 11 to 17.
const char* const kOperationsSql =
    "SELECT OP.OPERN_ID, FLD1.FLD_NAME, OP.OPER_ID, FLD2.FLD_NAME, FI1.INSTANCE,"
    " FLDF1.FUNC_ID, FLD11.FLD_NAME, FLDF1.OPER_ID, FLDF1.COMPARE_VAL, FLDF1.COMPARE_VAL_LEN, FLDF1.FUNC_PARAMS,"
    " FI2.INSTANCE, FLDF2.FUNC_ID, FLD21.FLD_NAME, FLDF2.OPER_ID, FLDF2.COMPARE_VAL, FLDF2.COMPARE_VAL_LEN,"
    " FLDF2.FUNC_PARAMS"
    " FROM ZRR_OPERATION OP"
    " INNER JOIN ZRR_FLD_INST FI1 ON FI1.FLD_INST_ID = OP.FLD_INST_ID1"
    " INNER JOIN ZRR_FLD FLD1 ON FLD1.FLD_ID = FI1.FLD_ID"
    " INNER JOIN ZRR_FLD_INST FI2 ON FI2.FLD_INST_ID = OP.FLD_INST_ID2"
    " INNER JOIN ZRR_FLD FLD2 ON FLD2.FLD_ID = FI2.FLD_ID"
    " INNER JOIN ZRR_FLD_FUNC FLDF1 ON FLDF1.FLD_FUNC_ID = OP.FLD_FUNC_ID1"
    " INNER JOIN ZRR_FLD_INST FI11 ON FI11.FLD_INST_ID = FLDF1.FLD_INST_ID"
    " INNER JOIN ZRR_FLD FLD11 ON FLD11.FLD_ID = FI11.FLD_ID"
    " INNER JOIN ZRR_FLD_FUNC FLDF2 ON FLDF2.FLD_FUNC_ID = OP.FLD_FUNC_ID2"
    " INNER JOIN ZRR_FLD_INST FI21 ON FI21.FLD_INST_ID = FLDF2.FLD_INST_ID"
    " INNER JOIN ZRR_FLD FLD21 ON FLD21.FLD_ID = FI21.FLD_ID"
    " WHERE OP.APP_ID = ? AND OP.MSG_ID = ? ORDER BY 1";

// Within a rule the highest sequence number comes first, and AddBooleanOperator receives the
// groups in that order.
const char* const kBooleansSql =
    "SELECT RULE_ID, BOOLEAN_SEQ_NUM, BOOLEAN_OPER, ARG_CNT, PARNT_SEQ_NUM FROM ZRR_BOOLEAN"
    " WHERE APP_ID = ? AND MSG_ID = ? ORDER BY RULE_ID ASC, BOOLEAN_SEQ_NUM DESC";

// Sorted by operation and value before rule id, so rows with the same value for one operation
// arrive next to each other, whichever rules they belong to.
const char* const kArgumentsSql =
    "SELECT RULE_ID, OPERN_ID, ARG_VAL, WHOLE_NUM_PART, DECIMAL_PART, BOOLEAN_SEQ_NUM, ARG_VAL_LEN FROM ZRR_ARG"
    " WHERE APP_ID = ? AND MSG_ID = ? AND ARG_ACTIVE = 1"
    " ORDER BY OPERN_ID, ARG_VAL, WHOLE_NUM_PART, DECIMAL_PART, RULE_ID";

// Ordered, so the links (and the order of subscriptions in results) are the same on every database.
const char* const kSubsListSql =
    "SELECT ZRR_SUBN_MSTR.RULE_ID, ZRR_SUBN_MSTR.SUBN_ID, ZRR_SUBN_LIST.SUBN_NAME"
    " FROM ZRR_SUBN_MSTR INNER JOIN ZRR_SUBN_LIST ON ZRR_SUBN_MSTR.MSG_ID = ZRR_SUBN_LIST.MSG_ID"
    " AND ZRR_SUBN_MSTR.APP_ID = ZRR_SUBN_LIST.APP_ID AND ZRR_SUBN_MSTR.SUBN_ID = ZRR_SUBN_LIST.SUBN_ID"
    " WHERE ZRR_SUBN_MSTR.APP_ID = ? AND ZRR_SUBN_MSTR.MSG_ID = ? AND ZRR_SUBN_LIST.SUBN_ACTIVE = 1"
    " ORDER BY ZRR_SUBN_MSTR.RULE_ID, ZRR_SUBN_MSTR.SUBN_ID";

// The sort keeps the rows of one subscription together, and within it the options of one action.
// Unlike kSubsListSql this has no SUBN_ACTIVE condition, so AddSubscription can be handed ids that
// LoadSubsList did not pass on.
const char* const kSubscriptionsSql =
    "SELECT SUBN_ID, ACT_SEQ_NUM, ACT_NAME, OPT_SEQ_NUM, OPT_NAME, OPT_VAL FROM ZRR_SUBN_ACT"
    " WHERE APP_ID = ? AND MSG_ID = ? ORDER BY SUBN_ID, ACT_SEQ_NUM, OPT_SEQ_NUM";

// Carries no sort and no limit, because LoadSub treats more than one match as a failure instead of
// picking a row.
const char* const kSubscriptionByNameSql =
    "SELECT SUBN_ID FROM ZRR_SUBN_LIST WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_NAME = ?";

// The sequence numbers come last here, as columns 3 and 4, while kSubscriptionsSql has them at 1
// and 3; the two readers cannot share their column positions.
const char* const kSubscriptionActionsSql =
    "SELECT ACT_NAME, OPT_NAME, OPT_VAL, ACT_SEQ_NUM, OPT_SEQ_NUM FROM ZRR_SUBN_ACT"
    " WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ? ORDER BY ACT_SEQ_NUM, OPT_SEQ_NUM";

const char* const kSubscriptionRulesSql =
    "SELECT RULE_ID FROM ZRR_SUBN_MSTR WHERE APP_ID = ? AND MSG_ID = ? AND SUBN_ID = ? ORDER BY RULE_ID";

// One column of a result row as a writable text of its own (the feeders take char*).
std::string TextAt(const ZRSqlRowSet& rows, int row, int col) {
    // The copy also keeps the text independent of the row set, and std::string guarantees the
    // terminating null that a char* reader needs.
    return std::string(rows.column(row, col).view());
}

int32_t IntAt(const ZRSqlRowSet& rows, int row, int col) {
    return rows.column(row, col).asInt();
}

// Back to the length the value was stored with: the database may hand it over with more trailing
// blanks (CHAR columns) or fewer. False for a stored length the column cannot have held.
bool RestoreStoredLength(std::string& text, int32_t storedLength, int32_t columnWidth) {
    if (storedLength < 0 || storedLength > columnWidth) return false;
    // Example: a value stored with length 4 as "AB" and two blanks may come back ten characters
    // wide. It is trimmed to 2 and padded to 4 again, so blanks that belong to the value survive
    // and those of the column do not. A text that already has the stored length is left untouched.
    if (static_cast<int32_t>(text.size()) != storedLength) {
        text.resize(static_cast<size_t>(Nrtrim(text.data(), static_cast<int>(text.size()))));
        if (static_cast<size_t>(storedLength) > text.size()) text.resize(static_cast<size_t>(storedLength), ' ');
    }
    return true;
}

// Right-trims a subscription text, as the full load stores them.
std::string TrimmedTextAt(const ZRSqlRowSet& rows, int row, int col) {
    std::string text = TextAt(rows, row, col);
    text.resize(static_cast<size_t>(Nrtrim(text.data(), static_cast<int>(text.size()))));
    return text;
}

// Returns 0, the failure answer of the load methods, so that reporting, setting the code and
// leaving fit in one return statement.
int Fail(int32_t& error, int32_t code, int line) {
    ReportRulesMessage(code, {}, kSource, line);
    error = code;
    return 0;
}

// A macro so that __LINE__ is the line of the failing check and not one inside Fail.
#define ZR_RULESQL_FAIL(error, code) Fail((error), (code), __LINE__)

// A null session gives a null statement instead of a crash in the constructors; the methods test
// the statement before they use it.
std::unique_ptr<ZRSqlObj> MakeStatement(ZRSesDBBase* session) {
    return std::unique_ptr<ZRSqlObj>(session ? session->createStatement() : nullptr);
}

}  // namespace

// The caller owns the returned loader. Null means that there was no session or no memory for the
// object.
RuleBaseLoader* CreateRuleBaseLoader(ZRSesDBBase* session, int32_t applicationId, int32_t messageTypeId) {
    if (!session) return nullptr;
    return new (std::nothrow) RuleBaseSql(session, applicationId, messageTypeId);
}

// ---- RuleBaseSql

RuleBaseSql::RuleBaseSql(ZRSesDBBase* session, int32_t applicationId, int32_t messageTypeId)
    : m_session(session),
      m_applicationId(applicationId),
      m_messageTypeId(messageTypeId),
      m_statement(MakeStatement(session)) {}

RuleBaseSql::~RuleBaseSql() = default;

// Binds the application id and message type id first and then `more` in order, so each statement
// passed in must have APP_ID and MSG_ID as its first two placeholders.
int RuleBaseSql::Query(const char* sql, std::initializer_list<ZRSqlParam> more) {
    // Also protects the session access below: a null session always leaves m_statement null, so
    // m_session is not dereferenced here without one. The caller sees the same negative count as
    // for a failed execution.
    if (!m_statement) return -1;
    std::vector<ZRSqlParam> params{ZRSqlParam(m_applicationId), ZRSqlParam(m_messageTypeId)};
    params.insert(params.end(), more.begin(), more.end());
    // The mutex covers the execution and is released on return, while callers read the rows from
    // m_statement afterwards. One loader must therefore not run two reads at the same time.
    ZRMutexLocker lock(m_session->mutex());
    return m_statement->execute(sql, params);
}

int RuleBaseSql::ReadRows(int32_t& error, const char* sql, int32_t failureCode, int32_t noRowCode) {
    const int count = Query(sql);
    // Example: no rows for kRulesSql gives -1005 and the caller stops, whereas for kBooleansSql
    // noRowCode is 0, so the count 0 is returned as a success and the caller's loop does not run.
    const int32_t code = count < 0 ? failureCode : count == 0 ? noRowCode : 0;
    if (code == 0) return count;
    ZR_RULESQL_FAIL(error, code);
    return -1;
}

int RuleBaseSql::LoadRules(int32_t& error, RulesObj* rules) {
    error = 0;
    if (!rules) return 0;
    const int count = ReadRows(error, kRulesSql, -1013, -1005);
    if (count < 0) return 0;
    const ZRSqlRowSet& rows = *m_statement;
    for (int i = 0; i < count; ++i) {
        std::string name = TextAt(rows, i, 2);
        // Rows before a refused one have already been added and are not taken back here, so after
        // a 0 `rules` may be partly filled. The same holds for the other bulk loads.
        if (!rules->AddRule(IntAt(rows, i, 0), IntAt(rows, i, 1), name.data())) return ZR_RULESQL_FAIL(error, -2011);
    }
    return 1;
}

int RuleBaseSql::LoadOps(int32_t& error, RulesObj* rules) {
    if (!rules) return 0;
    error = 0;
    const int count = ReadRows(error, kOperationsSql, -1012, -1003);
    if (count < 0) return 0;
    // The row count is announced before the first AddOp, which is possible because the whole count
    // is known once the query has run.
    rules->SetOptSize(count);
    const ZRSqlRowSet& rows = *m_statement;
    for (int i = 0; i < count; ++i) {
        std::string field1 = TextAt(rows, i, 1);
        std::string field2 = TextAt(rows, i, 3);
        std::string subField1 = TextAt(rows, i, 6);
        std::string compare1 = TextAt(rows, i, 8);
        std::string params1 = TextAt(rows, i, 10);
        std::string subField2 = TextAt(rows, i, 13);
        std::string compare2 = TextAt(rows, i, 15);
        std::string params2 = TextAt(rows, i, 17);
        // A stored length below 0 or above 560 ends the load with the same code as a row that
        // AddOp refuses.
        if (!RestoreStoredLength(compare1, IntAt(rows, i, 9), kCompareValueWidth) ||
            !RestoreStoredLength(compare2, IntAt(rows, i, 16), kCompareValueWidth))
            return ZR_RULESQL_FAIL(error, -2007);
        // Columns are passed in select order except 9 and 16, the stored lengths, which have
        // already done their work in RestoreStoredLength.
        error = rules->AddOp(IntAt(rows, i, 0), field1.data(), IntAt(rows, i, 2), field2.data(), IntAt(rows, i, 4),
                             IntAt(rows, i, 5), subField1.data(), IntAt(rows, i, 7), compare1.data(),
                             params1.data(), IntAt(rows, i, 11), IntAt(rows, i, 12), subField2.data(),
                             IntAt(rows, i, 14), compare2.data(), params2.data());
        if (!error) return ZR_RULESQL_FAIL(error, -2007);
    }
    return 1;
}

int RuleBaseSql::LoadBooleanOperators(int32_t& error, RulesObj* rules) {
    if (!rules) return 0;
    // A rule base without groups is a rule base.
    const int count = ReadRows(error, kBooleansSql, -1011, 0);
    if (count < 0) return 0;
    const ZRSqlRowSet& rows = *m_statement;
    for (int i = 0; i < count; ++i) {
        std::string text = TextAt(rows, i, 2);
        if (!rules->AddBooleanOperator(IntAt(rows, i, 0), IntAt(rows, i, 1), text.data(), IntAt(rows, i, 3),
                                       IntAt(rows, i, 4)))
            return ZR_RULESQL_FAIL(error, -2048);
    }
    return 1;
}

// At least one active argument is required: an empty result is reported as -1004, unlike the empty
// result of LoadBooleanOperators.
int RuleBaseSql::LoadArguments(int32_t& error, RulesObj* rules) {
    if (!rules) return 0;
    const int count = ReadRows(error, kArgumentsSql, -1010, -1004);
    if (count < 0) return 0;
    const ZRSqlRowSet& rows = *m_statement;
    for (int i = 0; i < count; ++i) {
        std::string value = TextAt(rows, i, 2);
        std::string decimalPart = TextAt(rows, i, 4);
        // The length must be restored before the value is handed over, since AddArgument gets no
        // length column and would otherwise see the database's padding.
        if (!RestoreStoredLength(value, IntAt(rows, i, 6), kArgumentValueWidth)) return ZR_RULESQL_FAIL(error, -2003);
        // The whole part is stored as a 32-bit number; widened with its sign.
        const int64_t wholePart = IntAt(rows, i, 3);
        if (!rules->AddArgument(IntAt(rows, i, 0), IntAt(rows, i, 1), value.data(), wholePart, decimalPart.data(),
                                IntAt(rows, i, 5)))
            return ZR_RULESQL_FAIL(error, -2003);
    }
    return 1;
}

int RuleBaseSql::LoadSubsList(int32_t& error, RulesObj* rules) {
    error = 0;
    if (!rules) return 0;
    const int count = ReadRows(error, kSubsListSql, -1015, -1006);
    if (count < 0) return 0;
    const ZRSqlRowSet& rows = *m_statement;
    for (int i = 0; i < count; ++i) {
        std::string name = TextAt(rows, i, 2);
        // The rule base reports its own refusal.
        if (!rules->AddSubsList(IntAt(rows, i, 0), IntAt(rows, i, 1), name.data())) return 0;
    }
    return 1;
}

int RuleBaseSql::LoadSubscriptions(int32_t& error, RulesObj* rules) {
    if (!rules) return 0;
    const int count = ReadRows(error, kSubscriptionsSql, -1015, -1007);
    if (count < 0) return 0;
    const ZRSqlRowSet& rows = *m_statement;
    for (int i = 0; i < count; ++i) {
        std::string action = TextAt(rows, i, 2);
        std::string optionName = TextAt(rows, i, 4);
        std::string optionValue = TextAt(rows, i, 5);
        // One call per option row: an action with three options comes as three rows that repeat
        // its sequence number and name.
        if (!rules->AddSubscription(IntAt(rows, i, 0), IntAt(rows, i, 1), action.data(), IntAt(rows, i, 3),
                                    optionName.data(), optionValue.data()))
            return ZR_RULESQL_FAIL(error, -2019);
    }
    return 1;
}

// Has three outcomes: 0 on failure, 1 with a null subscription when no row has that name, and 1
// with a subscription that the caller then owns. Callers must test the pointer as well as the
// return value.
int RuleBaseSql::LoadSub(const char* name, Subscription*& subscription, int32_t& error) {
    subscription = nullptr;
    // This exit reports nothing and leaves `error` as the caller set it.
    if (!name || !*name) return 0;
    // The limit is inclusive: 121 characters are looked up, 122 are refused. The statement is
    // tested here too, before the snapshot uses the session.
    if (std::strlen(name) > kRulesMaxNameLength || !m_statement) return ZR_RULESQL_FAIL(error, -1015);
    // The id, the actions and the rule ids from one commit.
    zr::db::ReadSnapshot snapshot(m_session);
    const int count = Query(kSubscriptionByNameSql, {ZRSqlParam(name)});
    // A name that matches several subscriptions is ambiguous and counts as a failed read.
    if (count < 0 || count > 1) return ZR_RULESQL_FAIL(error, -1015);
    if (count == 0) {
        error = 0;
        return 1;
    }
    // Must be read now, because the queries in LoadSubActions and LoadSubRules reuse m_statement
    // and replace this row.
    const int32_t id = IntAt(*m_statement, 0, 0);
    std::string ownName(name);
    std::unique_ptr<Subscription> loaded(new (std::nothrow) Subscription(id, ownName.data()));
    if (!loaded) return ZR_RULESQL_FAIL(error, -2015);
    // Each helper sets `error` itself, and the rules are not read once the actions have failed.
    // The unique_ptr then frees the half-loaded object.
    if (!LoadSubActions(id, loaded.get(), error) || !LoadSubRules(id, loaded.get(), error)) return 0;
    // Handed out after both parts have succeeded, so the caller never receives an incomplete
    // subscription.
    subscription = loaded.release();
    return 1;
}

int RuleBaseSql::LoadSubActions(int32_t subscriptionId, Subscription* subscription, int32_t& error) {
    if (!subscription) return 0;
    const int count = Query(kSubscriptionActionsSql, {ZRSqlParam(subscriptionId)});
    // A failed read must not pass for a subscription without actions.
    if (count < 0) return ZR_RULESQL_FAIL(error, -1014);
    const ZRSqlRowSet& rows = *m_statement;
    for (int i = 0; i < count; ++i) {
        std::string action = TrimmedTextAt(rows, i, 0);
        std::string optionName = TrimmedTextAt(rows, i, 1);
        std::string optionValue = TrimmedTextAt(rows, i, 2);
        // No rows is a success: the loop is skipped and the subscription simply has no actions.
        if (!subscription->AddActionOption(IntAt(rows, i, 3), action.data(), IntAt(rows, i, 4), optionName.data(),
                                           optionValue.data()))
            return ZR_RULESQL_FAIL(error, -2050);
    }
    error = 0;
    return 1;
}

int RuleBaseSql::LoadSubRules(int32_t subscriptionId, Subscription* subscription, int32_t& error) {
    if (!subscription) return 0;
    const int count = Query(kSubscriptionRulesSql, {ZRSqlParam(subscriptionId)});
    // As with the actions, zero rows is accepted and a negative count is not.
    if (count < 0) return ZR_RULESQL_FAIL(error, -1013);
    const ZRSqlRowSet& rows = *m_statement;
    for (int i = 0; i < count; ++i)
        if (!subscription->AddRule(IntAt(rows, i, 0))) return ZR_RULESQL_FAIL(error, -2051);
    error = 0;
    return 1;
}

// ---- RulesSql

RulesSql::RulesSql(ZRSesDBBase* session) : m_session(session), m_statement(MakeStatement(session)) {}

RulesSql::~RulesSql() = default;

int RulesSql::GetAppMsgIds(const char* applicationName, const char* messageTypeName, int32_t& applicationId,
                           int32_t& messageTypeId, int32_t& error) {
    // Both ids are reset first, so an early exit cannot leave values from a previous lookup in the
    // caller's variables.
    applicationId = -1;
    messageTypeId = -1;
    // Preset for the exits that concern the application name, which report and return without
    // setting a code; later exits overwrite it.
    error = -1001;
    if (!m_session || !applicationName) {
        ZR_RULES_REPORT(-1001, kSource, "NULL", messageTypeName);
        return 0;
    }
    if (std::strlen(applicationName) > kRulesMaxNameLength) {
        ZR_RULES_REPORT(-1001, kSource, applicationName, messageTypeName);
        return 0;
    }
    if (messageTypeName && std::strlen(messageTypeName) > kRulesMaxNameLength) {
        ZR_RULES_REPORT(-1002, kSource, applicationName, messageTypeName);
        error = -1002;
        return 0;
    }
    if (!m_statement) return ZR_RULESQL_FAIL(error, -1009);

    // Held across all three statements and the reading of their rows. The statements are run
    // directly on m_statement under this one lock.
    ZRMutexLocker lock(m_session->mutex());
    int count = m_statement->execute("SELECT APP_ID FROM ZRR_APP WHERE APP_NAME = ?", {ZRSqlParam(applicationName)});
    if (count < 0) return ZR_RULESQL_FAIL(error, -1009);
    if (count == 0) {
        ZR_RULES_REPORT(-1001, kSource, applicationName, messageTypeName);
        return 0;
    }
    // Taken out before the next execute replaces the row; it stays set even if the message type is
    // not found afterwards.
    applicationId = IntAt(*m_statement, 0, 0);

    count = m_statement->execute("SELECT MSG_ID FROM ZRR_MSG_MSTR WHERE MSG_NAME = ?", {ZRSqlParam(messageTypeName)});
    if (count < 0) return ZR_RULESQL_FAIL(error, -1009);
    if (count == 0) {
        ZR_RULES_REPORT(-1002, kSource, applicationName, messageTypeName);
        error = -1002;
        return 0;
    }
    messageTypeId = IntAt(*m_statement, 0, 0);

    // Only that the message type is defined for the group; the value is not used.
    count = m_statement->execute("SELECT CHG_ACT FROM ZRR_MSG WHERE APP_ID = ? AND MSG_ID = ?",
                                 {ZRSqlParam(applicationId), ZRSqlParam(messageTypeId)});
    // No row means that both names exist but are not linked, which gets its own code. A negative
    // count or more than one row is treated as a failed read.
    if (count == 0) return ZR_RULESQL_FAIL(error, -1005);
    if (count != 1) return ZR_RULESQL_FAIL(error, -1009);
    error = 0;
    return 1;
}
