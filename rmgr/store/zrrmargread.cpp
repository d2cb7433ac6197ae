// Reading arguments back: the lists of a rule's arguments (operands as expression text, or in their
// parts), one argument, the counts, one argument as expression text and one boolean group.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pvx26tools/i18nservice.h"
#include "utik21/i18n.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmargparser.h"
#include "xrrules/zrrmessages.h"
#include "zrcommon/zrrulesops.h"
#include "zrrmdb.h"
#include "zrrmtext.h"

namespace {

// Posts the code for the caller's line and gives back 0, the failure result of the methods below,
// so that it can stand in their return statements.
int16_t post(int32_t line, int32_t code) {
    ZRRPostMessage(zrr::kSource, line, code);
    return 0;
}

// Stored lengths bring trailing blanks back, never past what the fields hold.
constexpr size_t kValueChars = ZRR_TEXT64_SIZE - 1;
// Function values have a field size of their own, so they get a limit of their own; both limits
// leave room for the terminator.
constexpr size_t kFuncValueChars = ZRR_FUNC_VALUE_SIZE - 1;
// The text an argument is appended to holds this many characters and the terminator.
constexpr size_t kArgumentTextChars = 560;

// Adds blanks up to the stored length and never shortens. With a limit of 10, "AB" and length 5
// gives "AB" and three blanks, length 500 stops at ten characters, and length 0 or below leaves
// the text as it is. "ABCDEF" with length 3 also stays whole.
std::string padded(std::string text, int32_t length, size_t limit) {
    const size_t wanted = length <= 0 ? 0 : std::min(static_cast<size_t>(length), limit);
    if (text.size() < wanted) text.append(wanted - text.size(), ' ');
    return text;
}

// An operand's field function as it is before its row is read.
void unread(ZRRFldFunc& func) {
    // No operator has this id as far as readFieldFunction is concerned, which looks up an operator
    // keyword for ids above 0. funcId is not set here.
    func.operId = -1;
    func.startInst = 0;
    func.operation[0] = '\0';
    func.funcParams[0] = '\0';
    func.compareValue[0] = '\0';
    func.relFldName[0] = '\0';
}

// Columns of the argument join, in its select list.
enum JoinCol {
    // Values count from 0 and must keep step with the select list in runArgumentJoin. A column
    // added in the middle of one and not the other would shift all the later reads. The single-row
    // queries further down have other orders and use plain numbers.
    kDtTmChg,
    kChgAct,
    kArgVal,
    kWhole,
    kDecimal,
    kActive,
    kEffDtTm,
    kExpirDtTm,
    kFldName1,
    kOperId,
    kOperType,
    kSeqNum,
    kValLen,
    kFldFuncId1,
    kFldFuncId2,
    kInstance1,
    kInstance2,
    kFldName2,
};

// The tables of one argument: its operation, operator, both field instances and their fields. Inner
// joins: an argument whose operation, operator, field instance or field row is missing is not read.
constexpr const char* kArgumentTables =
    " FROM ZRR_ARG ARG, ZRR_OPERATION OPN, ZRR_FLD_INST FI1, ZRR_FLD_INST FI2, ZRR_FLD FLD1, ZRR_FLD FLD2,"
    " ZRR_OPERATOR OPR WHERE ARG.APP_ID = ? AND OPN.APP_ID = ? AND ARG.MSG_ID = ? AND OPN.MSG_ID = ?"
    " AND ARG.RULE_ID = ? AND FLD1.FLD_ID = FI1.FLD_ID AND FLD2.FLD_ID = FI2.FLD_ID"
    " AND OPN.FLD_INST_ID1 = FI1.FLD_INST_ID AND OPN.FLD_INST_ID2 = FI2.FLD_INST_ID"
    " AND ARG.OPERN_ID = OPN.OPERN_ID AND OPN.OPER_ID = OPR.OPER_ID";

// The names of an argument key, each ending within its field; its guard word is not read.
bool namesReadable(const ZRRArg* key) {
    // Checked before the names go to GetIds as strings, since a name that fills its field without
    // a terminator would be read past its end.
    return key != nullptr && std::memchr(key->appName, '\0', sizeof key->appName) != nullptr &&
           std::memchr(key->msgName, '\0', sizeof key->msgName) != nullptr &&
           std::memchr(key->ruleName, '\0', sizeof key->ruleName) != nullptr;
}

// Quoting form of a name or value in a rebuilt expression: bare when asked for and nothing in it
// needs quotes, else in double quotes, or in single quotes when it holds a double quote.
std::string quoted(const std::string& text, bool quoteWhenNeeded) {
    // With quoteWhenNeeded, Amount stays Amount, while Net Amount gets double quotes because of
    // its blank. Without it, both are quoted. A text that holds a double quote is put in single
    // quotes.
    if (quoteWhenNeeded) {
        // The bar is turned into the native encoding once, at the first call that needs it, and
        // kept for the life of the process.
        static const std::string bar = [] {
            const QORV::UTIK::I18NEncodingContext* native = QORV::UTIK::I18NEncoding::GetNativeContext();
            return native != nullptr ? native->FromASCII('|') : std::string("|");
        }();
        // The bar is searched for by character and not by byte, because in a double-byte encoding
        // such as Shift-JIS the second byte of a character can have the same value. An empty bar
        // leaves that part of the test out.
        const bool plain = text.find_first_of(" ()&'\"") == std::string::npos &&
                           (bar.empty() || I18nService::I18Nstrchr(text.c_str(), bar.c_str()) == nullptr);
        if (plain) return text;
    }
    const char mark = text.find('"') == std::string::npos ? '"' : '\'';
    return mark + text + mark;
}

}  // namespace

// Runs the query that both list methods share, so that they see the same rows in SEQ_NUM order.
// The rows are left in the shared result, to be read through JoinCol before another statement
// runs.
int ZRRMDB::runArgumentJoin(int32_t appId, int32_t msgId, int32_t ruleId) {
    const std::string sql = std::string(
                                "SELECT ARG.DT_TM_CHG, ARG.CHG_ACT, ARG.ARG_VAL, ARG.WHOLE_NUM_PART, ARG.DECIMAL_PART,"
                                " ARG.ARG_ACTIVE, ARG.ARG_EFF_DT_TM, ARG.ARG_EXPIR_DT_TM, FLD1.FLD_NAME, OPN.OPER_ID,"
                                " OPR.OPER_TYPE, ARG.SEQ_NUM, ARG.ARG_VAL_LEN, OPN.FLD_FUNC_ID1, OPN.FLD_FUNC_ID2,"
                                " FI1.INSTANCE, FI2.INSTANCE, FLD2.FLD_NAME") +
                            kArgumentTables + " ORDER BY ARG.SEQ_NUM";
    // The group and type ids are bound twice each, because kArgumentTables limits both ZRR_ARG and
    // ZRR_OPERATION by them. runList posts the message for a failure or an empty result, so
    // callers just return.
    return runList(sql.c_str(), {appId, appId, msgId, msgId, ruleId}, zrr::E_ARG_READ, zrr::E_NO_MORE_ARGS);
}

// Rebuilds a comparison value from its stored text, whole and decimal parts. The columns are
// parameters because the three queries that use this place them differently. No size goes with
// value, so the caller must provide a buffer wide enough for a stored text.
void ZRRMDB::comparisonValueAt(int row, int32_t operType, int textCol, int wholeCol, int decimalCol, int lengthCol,
                               char* value) {
    // The stored length tells how many trailing blanks the value had, and they count when texts
    // are compared, so they are put back before the copy.
    const std::string text = padded(textAt(row, textCol), intAt(row, lengthCol), kValueChars);
    const std::string decimal = textAt(row, decimalCol);
    // Both are cut to the stored forms' widths by the join.
    char textForm[ZRR_TEXT64_SIZE], decimalForm[33];
    zrr::CopyBounded(textForm, sizeof textForm, text);
    zrr::CopyBounded(decimalForm, sizeof decimalForm, decimal);
    // Gets the text and the numeric parts together, with the operator type to go by, so callers
    // need not know which form a value was stored in.
    JoinNumericValue(operType, textForm, intAt(row, wholeCol), decimalForm, value);
}

// Fills func for one operand and tells a failed statement from a missing row. In both of those
// cases a message is posted and func keeps what it held, so the caller sets it up with unread
// first. The query replaces the rows of the one before it.
ZRRMDB::FieldFunctionRead ZRRMDB::readFieldFunction(int32_t fldFuncId, ZRRFldFunc* func) {
    // The joins need the function, its field instance and the field, so Missing can mean that any
    // of the three rows is absent.
    const int rows = run(
        "SELECT FLD.FLD_NAME, FI.INSTANCE, FC.FUNC_ID, FC.OPER_ID, FC.COMPARE_VAL, FC.COMPARE_VAL_LEN, FC.FUNC_PARAMS"
        " FROM ZRR_FLD FLD, ZRR_FLD_INST FI, ZRR_FLD_FUNC FC WHERE FC.FLD_FUNC_ID = ?"
        " AND FI.FLD_INST_ID = FC.FLD_INST_ID AND FLD.FLD_ID = FI.FLD_ID",
        {fldFuncId});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        post(__LINE__, zrr::E_ARG_READ);
        return FieldFunctionRead::Failed;
    }
    if (rows == 0) {
        post(__LINE__, zrr::E_NO_MORE_ARGS);
        return FieldFunctionRead::Missing;
    }
    copyText(func->relFldName, sizeof func->relFldName, 0, 0);
    func->startInst = intAt(0, 1);
    // These are read into locals first, as the length and the operator id are needed again below
    // for the value and the operation's name.
    const int32_t funcId = intAt(0, 2), operId = intAt(0, 3), length = intAt(0, 5);
    func->funcId = funcId;
    func->operId = operId;
    zrr::CopyBounded(func->compareValue, sizeof func->compareValue, padded(textAt(0, 4), length, kFuncValueChars));
    copyText(func->funcParams, sizeof func->funcParams, 0, 6);
    // The row holds either an operator or a function. An operId above 0 gives the operator's
    // keyword; with 0 or below, the name comes from funcId.
    zrr::CopyBounded(func->operation, sizeof func->operation,
                     operId > 0 ? zrrules::OperatorKeyword(operId) : zrrules::FunctionName(funcId));
    return FieldFunctionRead::Read;
}

// Gives the arguments of a rule with their operands in parts. It makes two passes: the first
// copies the joined rows, the second reads the field functions they point to. A function that
// cannot be read does not fail the list, unlike in GetArgumentList.
int16_t ZRRMDB::GetExtArgumentList(const ZRRArg* key, ZRctypArray<ZRRArgExtData>* list) {
    zrr::OperationCapture capture;
    if (!namesReadable(key) || list == nullptr) return post(__LINE__, zrr::E_INVALID_ARG);
    int32_t appId = 0, msgId = 0, ruleId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, key->ruleName, &ruleId, nullptr, nullptr) == 0) return 0;
    // Cleared once the names have been resolved, so a key that leads nowhere leaves the caller's
    // list as it was.
    list->Clear();
    const int rows = runArgumentJoin(appId, msgId, ruleId);
    if (rows <= 0) return 0;
    list->Reserve(rows);
    bool anyFunction = false;
    // Every row is copied before a field function is read: that query replaces the rows.
    for (int i = 0; i < rows; ++i) {
        ZRRArgExtData& element = list->At(i);
        element.dtTmChg = stampAt(i, kDtTmChg, element.dtTmChg);
        element.chgAct = intAt(i, kChgAct);
        copyText(element.fieldName1, sizeof element.fieldName1, i, kFldName1);
        element.instance1 = intAt(i, kInstance1);
        // Done for all operands, with or without a function, so that no element keeps contents
        // from before.
        unread(element.fldFunc1);
        // An id of 0 means the operand is a plain field without a function, and the second pass
        // skips it.
        element.fldFuncId1 = intAt(i, kFldFuncId1);
        const int32_t operType = intAt(i, kOperType);
        element.operId = intAt(i, kOperId);
        element.operType = operType;
        copyText(element.fieldName2, sizeof element.fieldName2, i, kFldName2);
        element.instance2 = intAt(i, kInstance2);
        unread(element.fldFunc2);
        element.fldFuncId2 = intAt(i, kFldFuncId2);
        comparisonValueAt(i, operType, kArgVal, kWhole, kDecimal, kValLen, element.compareValue);
        element.argActive = intAt(i, kActive);
        element.argEffDtTm = stampAt(i, kEffDtTm, element.argEffDtTm);
        element.argExpirDtTm = stampAt(i, kExpirDtTm, element.argExpirDtTm);
        element.seqNum = intAt(i, kSeqNum);
        // Remembers whether a second pass is needed at all, so that a rule made of plain fields
        // costs a single query.
        anyFunction = anyFunction || element.fldFuncId1 != 0 || element.fldFuncId2 != 0;
    }
    // A field function that cannot be read leaves its operand as it was before reading.
    for (int i = 0; anyFunction && i < rows; ++i) {
        ZRRArgExtData& element = list->At(i);
        // The result is left unused on purpose: the parts set by unread stay in place, and the
        // message is dropped by the Discard that follows.
        if (element.fldFuncId1 != 0) readFieldFunction(element.fldFuncId1, &element.fldFunc1);
        if (element.fldFuncId2 != 0) readFieldFunction(element.fldFuncId2, &element.fldFunc2);
    }
    capture.Discard();
    return 1;
}

// Gives the arguments with each operand as one finished text. It goes in three steps: copy the
// joined rows, read the field functions, then build the texts. The texts need the functions, and
// reading those replaces the rows, so the operands are held in memory in between.
int16_t ZRRMDB::GetArgumentList(const ZRRArg* key, ZRctypArray<ZRRArgData>* list) {
    zrr::OperationCapture capture;
    if (!namesReadable(key) || list == nullptr) return post(__LINE__, zrr::E_INVALID_ARG);
    int32_t appId = 0, msgId = 0, ruleId = 0;
    if (GetIds(key->appName, &appId, key->msgName, &msgId, key->ruleName, &ruleId, nullptr, nullptr) == 0) return 0;
    list->Clear();
    const int rows = runArgumentJoin(appId, msgId, ruleId);
    if (rows <= 0) return 0;
    list->Reserve(rows);
    // The operands of each argument, kept until their texts are made.
    struct Operand {
        std::string name;
        int32_t instance;
        int32_t fldFuncId;
        ZRRFldFunc func;
    };
    // Two entries for each row: argument i has its first operand at 2 * i and its second at 2 * i
    // + 1, so row 3 uses entries 6 and 7. The last loop relies on the same layout.
    std::vector<Operand> operands(static_cast<size_t>(rows) * 2);
    for (int i = 0; i < rows; ++i) {
        ZRRArgData& element = list->At(i);
        element.argActive = intAt(i, kActive);
        element.dtTmChg = stampAt(i, kDtTmChg, element.dtTmChg);
        element.chgAct = intAt(i, kChgAct);
        const int32_t operType = intAt(i, kOperType);
        element.operId = intAt(i, kOperId);
        element.operType = operType;
        comparisonValueAt(i, operType, kArgVal, kWhole, kDecimal, kValLen, element.compareValue);
        element.argEffDtTm = stampAt(i, kEffDtTm, element.argEffDtTm);
        element.argExpirDtTm = stampAt(i, kExpirDtTm, element.argExpirDtTm);
        element.seqNum = intAt(i, kSeqNum);
        Operand* pair = &operands[static_cast<size_t>(i) * 2];
        // The name, instance and function id are copied out of the row here, as they can no longer
        // be read from it once the first function has been queried.
        pair[0] = {textAt(i, kFldName1), intAt(i, kInstance1), intAt(i, kFldFuncId1), {}};
        pair[1] = {textAt(i, kFldName2), intAt(i, kInstance2), intAt(i, kFldFuncId2), {}};
        unread(pair[0].func);
        unread(pair[1].func);
    }
    for (Operand& operand : operands) {
        if (operand.fldFuncId == 0) continue;
        // Reads straight into the kept operand, where the last loop finds it. A missing row has
        // already posted E_NO_MORE_ARGS, so only a failed read needs that code added, and both
        // cases end with the same one.
        const FieldFunctionRead read = readFieldFunction(operand.fldFuncId, &operand.func);
        if (read == FieldFunctionRead::Read) continue;
        // Without every operand the texts would be stale or wrong: the list is not given at all.
        if (read == FieldFunctionRead::Failed) post(__LINE__, zrr::E_NO_MORE_ARGS);
        // The elements were partly filled by the first loop, so they are removed again before the
        // failure is returned.
        list->Clear();
        return 0;
    }
    for (int i = 0; i < rows; ++i) {
        ZRRArgData& element = list->At(i);
        // A text the formatter refuses stays empty; its message stays in the capture.
        element.fieldName1[0] = '\0';
        element.fieldName2[0] = '\0';
        const Operand* pair = &operands[static_cast<size_t>(i) * 2];
        // The function goes in with its comparison value beside it. An operand without a function
        // passes the empty parts that unread left.
        ZRRMArgParser::CreateFullFieldName(pair[0].name.c_str(), pair[0].instance, &pair[0].func,
                                           pair[0].func.compareValue, element.fieldName1);
        ZRRMArgParser::CreateFullFieldName(pair[1].name.c_str(), pair[1].instance, &pair[1].func,
                                           pair[1].func.compareValue, element.fieldName2);
    }
    // Comes last, so that messages of refused texts do not reach a caller whose list was given.
    // The early returns above skip it and keep theirs.
    capture.Discard();
    return 1;
}

// Reads one argument by its sequence number. ReadArgument passes null for the last two parameters;
// a caller that also needs the operation's id and its reference count passes pointers. seqNum is
// not written to data, as the caller already has it.
int16_t ZRRMDB::readArgumentRow(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum, ZRRArgData* data,
                                int32_t* opernId, int32_t* refCnt) {
    if (data == nullptr) return post(__LINE__, zrr::E_INVALID_OBJECT);
    // This select list has its own order, with REF_CNT at 8 and the first field name at 9, so the
    // JoinCol names must not be used on its rows.
    const std::string sql = std::string(
                                "SELECT ARG.DT_TM_CHG, ARG.CHG_ACT, ARG.ARG_VAL, ARG.WHOLE_NUM_PART, ARG.DECIMAL_PART,"
                                " ARG.ARG_ACTIVE, ARG.ARG_EFF_DT_TM, ARG.ARG_EXPIR_DT_TM, OPN.REF_CNT, FLD1.FLD_NAME,"
                                " OPN.OPER_ID, FLD2.FLD_NAME, OPR.OPER_TYPE, ARG.ARG_VAL_LEN, ARG.OPERN_ID") +
                            kArgumentTables + " AND ARG.SEQ_NUM = ?";
    // The sequence number is bound last because its condition is appended after those of
    // kArgumentTables. Anything but one row is a failure, including none, and data is then left
    // unchanged.
    if (run(sql.c_str(), {appId, appId, msgId, msgId, ruleId, seqNum}) != 1) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_ARG_READ);
    }
    data->dtTmChg = stampAt(0, 0, data->dtTmChg);
    data->chgAct = intAt(0, 1);
    // The name is given as stored, without the instance or function that GetArgumentList works
    // into its texts.
    copyText(data->fieldName1, sizeof data->fieldName1, 0, 9);
    const int32_t operType = intAt(0, 12);
    data->operId = intAt(0, 10);
    data->operType = operType;
    copyText(data->fieldName2, sizeof data->fieldName2, 0, 11);
    comparisonValueAt(0, operType, 2, 3, 4, 13, data->compareValue);
    data->argActive = intAt(0, 5);
    data->argEffDtTm = stampAt(0, 6, data->argEffDtTm);
    data->argExpirDtTm = stampAt(0, 7, data->argExpirDtTm);
    // Both outputs are optional and are written only after the row has been read, so they keep
    // their values on a failure.
    if (refCnt != nullptr) *refCnt = intAt(0, 8);
    if (opernId != nullptr) *opernId = intAt(0, 14);
    return 1;
}

int16_t ZRRMDB::ReadArgument(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum, ZRRArgData* data) {
    return readArgumentRow(appId, msgId, ruleId, seqNum, data, nullptr, nullptr);
}

// A failed count also returns 0, as post does, so a caller that must tell it from a rule without
// arguments has to look at the posted message.
int32_t ZRRMDB::CountArguments(int32_t appId, int32_t msgId, int32_t ruleId) {
    const int rows = run("SELECT COUNT(*) FROM ZRR_ARG WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?",
                         {appId, msgId, ruleId});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_ARG_READ);
    }
    return rows == 0 ? 0 : intAt(0, 0);
}

// Counts the rule's boolean groups, with the same meaning of 0 as in CountArguments.
int32_t ZRRMDB::CountBooleans(int32_t appId, int32_t msgId, int32_t ruleId) {
    const int rows = run("SELECT COUNT(*) FROM ZRR_BOOLEAN WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?",
                         {appId, msgId, ruleId});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_ARG_READ);
    }
    return rows == 0 ? 0 : intAt(0, 0);
}

// Appends one argument to text as field, operator and value or second field, and hands back the
// number of the boolean group it belongs to. text must already be a terminated string, since
// earlier contents are kept; a caller starting a new expression passes an empty one.
int16_t ZRRMDB::GetArgumentsWithBooleans(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum,
                                         ZRRExpData* exp, char* text, int32_t* booleanSeqNum,
                                         int32_t quoteWhenNeeded) {
    if (exp == nullptr || text == nullptr) return post(__LINE__, zrr::E_INVALID_OBJECT);
    const std::string sql = std::string(
                                "SELECT ARG.DT_TM_CHG, ARG.CHG_ACT, ARG.ARG_VAL, ARG.WHOLE_NUM_PART, ARG.DECIMAL_PART,"
                                " ARG.ARG_EFF_DT_TM, ARG.ARG_EXPIR_DT_TM, FLD1.FLD_NAME, OPN.OPER_ID, FLD2.FLD_NAME,"
                                " OPR.OPER_TYPE, ARG.BOOLEAN_SEQ_NUM, ARG.ARG_VAL_LEN") +
                            kArgumentTables + " AND ARG.SEQ_NUM = ?";
    if (run(sql.c_str(), {appId, appId, msgId, msgId, ruleId, seqNum}) != 1) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_ARG_READ);
    }
    exp->dtTmChg = stampAt(0, 0, exp->dtTmChg);
    exp->chgAct = intAt(0, 1);
    // The activity flag is not selected here, so the two dates stand one column earlier than in
    // the other argument queries, at 5 and 6.
    exp->effDtTm = stampAt(0, 5, exp->effDtTm);
    exp->expirDtTm = stampAt(0, 6, exp->expirDtTm);
    // This is the number ReadBoolean takes to find the group's operator and parent.
    if (booleanSeqNum != nullptr) *booleanSeqNum = intAt(0, 11);
    const int32_t operId = intAt(0, 8), group = intAt(0, 10);
    char value[ZRR_TEXT64_SIZE];
    comparisonValueAt(0, group, 2, 3, 4, 12, value);

    const bool bare = quoteWhenNeeded != 0;
    // Example: a field Amount, an operator keyword = and the value 10 with a numeric type give
    // Amount = 10 when bare is set, and "Amount" = 10 when it is not.
    std::string argument = quoted(textAt(0, 7), bare) + " " + zrrules::OperatorKeyword(operId) + " ";
    // A second field name of one character, or one beginning with a blank, is no field.
    const std::string second = textAt(0, 9);
    // A real second field takes the place of the value, so the argument then compares two fields
    // and the stored value is not shown.
    if (second.size() >= 2 && second.front() != ' ') {
        argument += quoted(second, bare);
    } else {
        // Without the bare form, text values are put in quotes and other types are written as they
        // are, which keeps the two apart in the expression. With it, quoted decides by content,
        // whatever the type.
        const bool textGroup = group == zrrules::kTypeString || group == zrrules::kTypeCSString ||
                               group == zrrules::kTypeStringTrim || group == zrrules::kTypeCSStringTrim;
        argument += bare || textGroup ? quoted(value, bare) : std::string(value);
    }
    // The search stops one character past the limit, so a text without a terminator in that range
    // counts as full and is not written to.
    const size_t held = strnlen(text, kArgumentTextChars + 1);
    if (held < kArgumentTextChars) {
        // Cuts the argument to the room left. With 550 characters held and 20 to add, 10 are
        // copied and the terminator goes to position 560, which is why the buffer needs 561. With
        // 560 or more held, nothing is added and the method still returns 1.
        const size_t n = std::min(argument.size(), kArgumentTextChars - held);
        std::memcpy(text + held, argument.data(), n);
        text[held + n] = '\0';
    }
    return 1;
}

// Reads one boolean group of a rule: its operator and the number of the group it lies in.
// Following the parent numbers from call to call leads up through the nesting.
int16_t ZRRMDB::ReadBoolean(int32_t appId, int32_t msgId, int32_t ruleId, int32_t booleanSeqNum, char* booleanOper,
                            int32_t* parentSeqNum) {
    if (run("SELECT DT_TM_CHG, CHG_ACT, BOOLEAN_OPER, ARG_CNT, PARNT_SEQ_NUM FROM ZRR_BOOLEAN"
            " WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ? AND BOOLEAN_SEQ_NUM = ?",
            {appId, msgId, ruleId, booleanSeqNum}) != 1) {
        // Posted for an absent row as well as for a failed statement, since a group number taken
        // from an argument is expected to exist.
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_ARG_READ);
    }
    const std::string oper = textAt(0, 2);
    // The operator is handed out as its first character alone, and an empty column gives the null
    // character, because front() must not be called on an empty string.
    if (booleanOper != nullptr) *booleanOper = oper.empty() ? '\0' : oper.front();
    if (parentSeqNum != nullptr) *parentSeqNum = intAt(0, 4);
    return 1;
}
