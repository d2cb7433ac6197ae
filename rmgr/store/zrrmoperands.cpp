// The operator catalogue and the shared operand rows: operations, field functions, field instances
// and fields, with their reference counts, their releases and the sweep of rows nobody uses.
#include <cstring>
#include <utility>
#include <vector>

#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "zrcommon/zrrulesops.h"
#include "zrrmdb.h"
#include "zrrmtext.h"

namespace {

// Returns 0, the failure result of the methods below, so that a caller can report and fail in one
// return statement.
int16_t post(int32_t line, int32_t code) {
    ZRRPostMessage(zrr::kSource, line, code);
    return 0;
}

// The blank name the placeholder field 0 carries; an empty field name stands for it.
constexpr const char* kNoName = " ";

// A field name as the tables hold it: trailing blanks cut, one blank when nothing is left.
std::string storedFieldName(std::string name) {
    // Only the empty case is handled here; the cutting must already have happened when the name
    // was taken.
    return name.empty() ? std::string(kNoName) : name;
}

// An operand's field name: Absent when it names no field (empty or blanks only).
enum class Operand { Field, Absent, Null, TooLong };

Operand takeOperand(const char* text, std::string* name) {
    switch (zrr::TakeName(text, zrr::kNameChars, name)) {
        case zrr::NameStatus::Ok:
            return Operand::Field;
        case zrr::NameStatus::Empty:
            return Operand::Absent;
        case zrr::NameStatus::Null:
            return Operand::Null;
        case zrr::NameStatus::TooLong:
            break;
    }
    // TooLong leaves the switch by its break and ends here, so each path returns a value.
    return Operand::TooLong;
}

// A comparison value or parameter text as stored: trailing blanks cut, one blank when empty.
std::string storedValue(const char* text) {
    // The view borrows the caller's text, so the result is copied into a string before it leaves.
    // "AB  " becomes "AB", while "", "   " and a null pointer all become one blank.
    const std::string_view trimmed = zrr::TrimTrailingBlanks(text == nullptr ? "" : text);
    return trimmed.empty() ? std::string(kNoName) : std::string(trimmed);
}

}  // namespace

// Lists only the operators marked as supported, in the order of their ids. The result is 0 when
// the read fails or finds no rows, but 1 with an empty list when rows exist and none is supported.
int16_t ZRRMDB::GetOperatorList(ZRctypArray<ZRROperator>* list) {
    if (list == nullptr) return post(__LINE__, zrr::E_INVALID_OBJECT);
    list->Clear();
    const int rows = runList("SELECT OPER_ID, OPER_SYMBOL, OPER_TYPE, SUPPORTED FROM ZRR_OPERATOR ORDER BY OPER_ID",
                             {}, zrr::E_OPERATOR_READ, zrr::E_NO_MORE_OPERATORS);
    if (rows <= 0) return 0;
    list->Reserve(rows);
    int n = 0;
    // The row index and the list index run apart, so skipped rows leave no holes: with three rows
    // of which the second is unsupported, rows 0 and 2 fill elements 0 and 1.
    for (int i = 0; i < rows; ++i) {
        if (intAt(i, 3) == 0) continue;
        ZRROperator& element = list->At(n++);
        element.operId = intAt(i, 0);
        copyText(element.operSymbol, sizeof element.operSymbol, i, 1);
        element.operType = intAt(i, 2);
    }
    return 1;
}

// The group is computed from the id by zrrules::OperatorTypeGroup, not read from the OPER_TYPE
// column that GetOperatorList returns, so no statement runs and the result is 1 in each case.
int16_t ZRRMDB::GetOperatorType(int32_t operId, int32_t* type) {
    if (type != nullptr) *type = zrrules::OperatorTypeGroup(operId);
    return 1;
}

// An unknown id is an error here, unlike a missing name in GetFieldId: any row count other than 1
// posts E_OPERATOR_READ and leaves the buffer as it was.
int16_t ZRRMDB::GetOperatorSymbol(int32_t operId, char* symbol) {
    if (run("SELECT OPER_SYMBOL FROM ZRR_OPERATOR WHERE OPER_ID = ?", {operId}) != 1) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_OPERATOR_READ);
    }
    // The caller's buffer holds 32 characters and a terminator.
    copyText(symbol, ZRR_TEXT32_SIZE, 0, 0);
    return 1;
}

// Returns 0 both for a field that doesn't exist and for a failed read, but posts a message only
// for the failure. An empty name is looked up as the placeholder's single blank. The id is written
// only when a row is found.
int16_t ZRRMDB::GetFieldId(const char* fieldName, int32_t* fldId) {
    std::string name;
    const zrr::NameStatus status = zrr::TakeName(fieldName, zrr::kNameChars, &name);
    // No stored field has a longer name, nor a null one.
    if (status == zrr::NameStatus::TooLong || status == zrr::NameStatus::Null) return 0;
    const int rows = run("SELECT FLD_ID FROM ZRR_FLD WHERE FLD_NAME = ?", {storedFieldName(name)});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_OPERATION_INSERT);
    }
    if (rows != 1) return 0;
    if (fldId != nullptr) *fldId = intAt(0, 0);
    return 1;
}

// Inserts the field with a count of 1, which stands for the instance the caller is about to add;
// AddFieldInstance therefore doesn't count it again. The name isn't checked for an existing row
// here, so look it up first. The new id is handed out before the insert, so it is set even when
// the insert fails.
int16_t ZRRMDB::AddField(int32_t* fldId, const char* fieldName) {
    zrr::OperationCapture capture;
    std::string name;
    const zrr::NameStatus status = zrr::TakeName(fieldName, zrr::kNameChars, &name);
    if (status == zrr::NameStatus::TooLong || status == zrr::NameStatus::Null) return post(__LINE__, zrr::E_INVALID_ARG);
    int32_t id = 0;
    if (GetNextRuleSetId(0, 0, "FLD_ID", &id) == 0) return 0;
    if (fldId != nullptr) *fldId = id;
    capture.Discard();
    return runStep(__LINE__, zrr::E_OPERATION_INSERT, true,
                   "INSERT INTO ZRR_FLD (FLD_ID, FLD_NAME, REF_CNT) VALUES (?, ?, 1)", {id, storedFieldName(name)});
}

// Resolves in two steps, the name to its field id and then the pair of field id and instance
// number to the instance id. A missing row at either step gives 0 and leaves the output alone.
int16_t ZRRMDB::GetFieldInstanceId(int32_t instance, const char* fieldName, int32_t* fldInstId) {
    zrr::OperationCapture capture;
    std::string name;
    if (takeOperand(fieldName, &name) == Operand::TooLong) return post(__LINE__, zrr::E_INVALID_ARG);
    int32_t fldId = 0;
    if (GetFieldId(storedFieldName(name).c_str(), &fldId) == 0) return 0;
    capture.Discard();
    const int rows = run("SELECT FLD_INST_ID FROM ZRR_FLD_INST WHERE FLD_ID = ? AND INSTANCE = ?", {fldId, instance});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_OPERATION_INSERT);
    }
    if (rows != 1) return 0;
    if (fldInstId != nullptr) *fldInstId = intAt(0, 0);
    return 1;
}

// Finds the instance or creates it, adding the field too when that is missing. The existed flag
// tells the caller who counts: 0 means the new row already carries the caller's reference, 1 means
// the caller must still call IncFieldInstRefCount, unless the id is the placeholder 0.
int16_t ZRRMDB::AddFieldInstance(int32_t instance, const char* fieldName, int32_t* fldInstId, int32_t* existed) {
    zrr::OperationCapture capture;
    int32_t ignored = 0;
    // Binding to a local when the caller passes null lets the code below write both results
    // without further tests.
    int32_t& instanceId = fldInstId != nullptr ? *fldInstId : ignored;
    int32_t ignoredFlag = 0;
    int32_t& found = existed != nullptr ? *existed : ignoredFlag;
    std::string name;
    switch (takeOperand(fieldName, &name)) {
        case Operand::Field:
            break;
        case Operand::Absent:
            // No field: the placeholder instance, which nothing counts.
            instanceId = 0;
            found = 1;
            return 1;
        case Operand::Null:
        case Operand::TooLong:
            return post(__LINE__, zrr::E_INVALID_ARG);
    }
    int32_t fldId = 0;
    const bool fieldExisted = GetFieldId(name.c_str(), &fldId) != 0;
    if (!fieldExisted && AddField(&fldId, name.c_str()) == 0) {
        found = 0;
        return 0;
    }
    capture.Discard();
    const int rows = run("SELECT FLD_INST_ID FROM ZRR_FLD_INST WHERE FLD_ID = ? AND INSTANCE = ?", {fldId, instance});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_OPERATION_INSERT);
    }
    // Found: the caller counts its reference, and a count leaving 0 counts on the field again.
    if (rows == 1) {
        instanceId = intAt(0, 0);
        found = 1;
        return 1;
    }
    // For an existing field with count 2, the new instance starts at 1 and the field rises to 3.
    // For a field added in this call, both rows simply start at 1.
    int32_t id = 0;
    if (GetNextRuleSetId(0, 0, "FLD_INST_ID", &id) == 0) return 0;
    instanceId = id;
    capture.Discard();
    if (runStep(__LINE__, zrr::E_OPERATION_INSERT, true,
                "INSERT INTO ZRR_FLD_INST (FLD_INST_ID, FLD_ID, INSTANCE, REF_CNT) VALUES (?, ?, ?, 1)",
                {id, fldId, instance}) == 0)
        return 0;
    // A field added above counts this instance with its first reference already.
    const int16_t result = fieldExisted ? IncFieldRefCount(fldId) : 1;
    found = 0;
    return result;
}

// Looks for an operation that agrees in all seven values, so operand order matters: A = B is not
// found when B = A is stored. A missing operation gives 0 and leaves both outputs unchanged. The
// reference count is only reported; raising it is the caller's part.
int16_t ZRRMDB::FindOperation(int32_t appId, int32_t msgId, const char* fieldName1, int32_t instance1,
                              int32_t fldFuncId1, int32_t operId, const char* fieldName2, int32_t instance2,
                              int32_t fldFuncId2, int32_t* opernId, int32_t* refCnt) {
    std::string name1, name2;
    const Operand first = takeOperand(fieldName1, &name1), second = takeOperand(fieldName2, &name2);
    // The first operand must name a field, while the second may be absent, in which case its
    // instance id stays 0 and matches rows stored without one.
    if (first != Operand::Field || second == Operand::Null || second == Operand::TooLong)
        return post(__LINE__, zrr::E_INVALID_OPERATOR);
    int32_t inst1 = 0, inst2 = 0;
    // An unknown field or instance means there is no such operation.
    if (GetFieldInstanceId(instance1, name1.c_str(), &inst1) == 0) return 0;
    if (second == Operand::Field && GetFieldInstanceId(instance2, name2.c_str(), &inst2) == 0) return 0;
    const int rows = run(
        "SELECT OPERN_ID, REF_CNT FROM ZRR_OPERATION WHERE APP_ID = ? AND MSG_ID = ? AND OPER_ID = ?"
        " AND FLD_INST_ID1 = ? AND FLD_INST_ID2 = ? AND FLD_FUNC_ID1 = ? AND FLD_FUNC_ID2 = ?",
        {appId, msgId, operId, inst1, inst2, fldFuncId1, fldFuncId2});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_OPERATOR_READ);
    }
    if (rows != 1) return 0;
    if (opernId != nullptr) *opernId = intAt(0, 0);
    if (refCnt != nullptr) *refCnt = intAt(0, 1);
    return 1;
}

// Stores the operation with a count of 1 for its first user, after finding or creating the
// instances of both operands. The function ids are only stored: their references are not counted
// here, so the caller must have seen to that.
int16_t ZRRMDB::AddOperation(int32_t appId, int32_t msgId, int32_t opernId, const char* fieldName1, int32_t instance1,
                             int32_t fldFuncId1, int32_t operId, const char* fieldName2, int32_t instance2,
                             int32_t fldFuncId2) {
    std::string name1, name2;
    const Operand first = takeOperand(fieldName1, &name1), second = takeOperand(fieldName2, &name2);
    if (first == Operand::Null || first == Operand::TooLong || second == Operand::Null || second == Operand::TooLong)
        return post(__LINE__, zrr::E_INVALID_OPERATOR);
    // With no second field, inst2 and existed2 keep these zeros, so the row stores the placeholder
    // and the count step below skips it.
    int32_t inst1 = 0, inst2 = 0, existed1 = 0, existed2 = 0;
    if (AddFieldInstance(instance1, name1.c_str(), &inst1, &existed1) == 0) return 0;
    if (second == Operand::Field && AddFieldInstance(instance2, name2.c_str(), &inst2, &existed2) == 0) return 0;
    // Instances that were already there are counted only after this insert has succeeded, so a
    // failed insert doesn't raise their counts.
    if (run("INSERT INTO ZRR_OPERATION (APP_ID, MSG_ID, OPERN_ID, REF_CNT, FLD_INST_ID1, FLD_FUNC_ID1, OPER_ID,"
            " FLD_INST_ID2, FLD_FUNC_ID2) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?)",
            {appId, msgId, opernId, inst1, fldFuncId1, operId, inst2, fldFuncId2}) <= 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_OPERATION_INSERT);
    }
    // A new instance row counts this operation with its first reference already.
    int16_t result = 1;
    // When both operands name the same new instance, the first call creates it with count 1 and
    // the second finds it, so only existed2 is set and the count becomes 2, one for each operand
    // column.
    if (existed1 != 0 && inst1 != 0) result = IncFieldInstRefCount(inst1);
    if (existed2 != 0 && inst2 != 0) result = IncFieldInstRefCount(inst2);
    return result;
}

// Finds a field function by its operator, function, instance, value and parameters, or adds it. As
// with instances, found = 1 means the caller still has to count its reference, while a newly added
// row already has it.
int16_t ZRRMDB::FindFieldFunc(int32_t, int32_t, int32_t* fldFuncId, int32_t operId, int32_t funcId,
                              const char* compareValue, int32_t fldInstId, char* funcParams, int32_t* found) {
    if (found != nullptr) *found = 0;
    // An empty parameter text becomes one blank in the caller's text too.
    if (funcParams != nullptr && funcParams[0] == '\0') std::memcpy(funcParams, kNoName, 2);
    const int rows = run(
        "SELECT FLD_FUNC_ID FROM ZRR_FLD_FUNC WHERE OPER_ID = ? AND FUNC_ID = ? AND FLD_INST_ID = ?"
        " AND COMPARE_VAL = ? AND FUNC_PARAMS = ?",
        {operId, funcId, fldInstId, storedValue(compareValue), storedValue(funcParams)});
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_OPERATION_INSERT);
    }
    if (rows == 1) {
        if (fldFuncId != nullptr) *fldFuncId = intAt(0, 0);
        if (found != nullptr) *found = 1;
        return 1;
    }
    int32_t id = 0;
    if (GetNextRuleSetId(0, 0, "FLD_FUNC_ID", &id) == 0) return 0;
    // The id is set before the insert, so a caller must go by the return value and not by the id.
    if (fldFuncId != nullptr) *fldFuncId = id;
    return AddFieldFunc(0, 0, id, operId, funcId, compareValue, fldInstId, funcParams);
}

// Starts the row with count 1 but doesn't count the instance it refers to; that reference must be
// accounted for by the caller.
int16_t ZRRMDB::AddFieldFunc(int32_t, int32_t, int32_t fldFuncId, int32_t operId, int32_t funcId,
                             const char* compareValue, int32_t fldInstId, const char* funcParams) {
    // The length is taken from the text as passed, before blanks are cut: "AB  " is stored as "AB"
    // with length 4.
    const int32_t valueLength = compareValue == nullptr ? 0 : static_cast<int32_t>(std::strlen(compareValue));
    return runStep(__LINE__, zrr::E_OPERATION_INSERT, true,
                   "INSERT INTO ZRR_FLD_FUNC (FLD_FUNC_ID, REF_CNT, OPER_ID, FUNC_ID, COMPARE_VAL, COMPARE_VAL_LEN,"
                   " FLD_INST_ID, FUNC_PARAMS) VALUES (?, 1, ?, ?, ?, ?, ?, ?)",
                   {fldFuncId, operId, funcId, storedValue(compareValue), valueLength, fldInstId,
                    storedValue(funcParams)});
}

// A row whose count reached 0 released what it refers to and waits for the sweep. Counted again
// (0 to 1), it takes those references back, or the sweep would delete rows it still needs.

int16_t ZRRMDB::IncFieldFuncRefCount(int32_t, int32_t, int32_t fldFuncId) {
    // RETURNING delivers the new count together with the instance id, so no second read is needed
    // to see whether the count has just left 0.
    if (runStep(__LINE__, zrr::E_FIELD_FUNC_UPDATE, true,
                "UPDATE ZRR_FLD_FUNC SET REF_CNT = REF_CNT + 1 WHERE FLD_FUNC_ID = ? RETURNING REF_CNT, FLD_INST_ID",
                {fldFuncId}) == 0)
        return 0;
    // Both values are copied out first because the next call runs its own statement and replaces
    // this result.
    const int32_t refCnt = intAt(0, 0), inst = intAt(0, 1);
    return refCnt == 1 && inst > 0 ? IncFieldInstRefCount(inst) : 1;
}

// Only the step from 0 to 1 takes references back. Going from 1 to 2 changes this row alone, since
// the operation holds one reference on each operand however many arguments use it.
int16_t ZRRMDB::IncOperationRefCount(int32_t appId, int32_t msgId, int32_t opernId) {
    if (runStep(__LINE__, zrr::E_OPERATION_UPDATE, true,
                "UPDATE ZRR_OPERATION SET REF_CNT = REF_CNT + 1 WHERE APP_ID = ? AND MSG_ID = ? AND OPERN_ID = ?"
                " RETURNING REF_CNT, FLD_FUNC_ID1, FLD_FUNC_ID2, FLD_INST_ID1, FLD_INST_ID2",
                {appId, msgId, opernId}) == 0)
        return 0;
    if (intAt(0, 0) != 1) return 1;
    // All four ids are read before the first nested count, which overwrites the result row.
    const int32_t func1 = intAt(0, 1), func2 = intAt(0, 2), inst1 = intAt(0, 3), inst2 = intAt(0, 4);
    // In the order of the release; each is tried, so one failure leaves the others counted.
    int16_t result = 1;
    for (const int32_t func : {func1, func2})
        if (func > 0 && IncFieldFuncRefCount(appId, msgId, func) == 0) result = 0;
    for (const int32_t inst : {inst1, inst2})
        if (inst > 0 && IncFieldInstRefCount(inst) == 0) result = 0;
    return result;
}

// A field refers to nothing further, so the chain of counts ends here and the new count isn't
// needed.
int16_t ZRRMDB::IncFieldRefCount(int32_t fldId) {
    return runStep(__LINE__, zrr::E_FIELD_UPDATE, true, "UPDATE ZRR_FLD SET REF_CNT = REF_CNT + 1 WHERE FLD_ID = ?",
                   {fldId});
}

// The callers here keep the placeholder 0 away, so it is never counted. An instance going from 0
// to 1 also counts on its field; from 1 to 2 the field is left alone.
int16_t ZRRMDB::IncFieldInstRefCount(int32_t fldInstId) {
    if (runStep(__LINE__, zrr::E_FIELD_INST_UPDATE, true,
                "UPDATE ZRR_FLD_INST SET REF_CNT = REF_CNT + 1 WHERE FLD_INST_ID = ? RETURNING REF_CNT, FLD_ID",
                {fldInstId}) == 0)
        return 0;
    const int32_t refCnt = intAt(0, 0), fldId = intAt(0, 1);
    return refCnt == 1 ? IncFieldRefCount(fldId) : 1;
}

// Deletes the row whatever its count and releases nothing it refers to. Where those references
// must go too, the way is DecOperationRefCount followed by the sweep.
int16_t ZRRMDB::DeleteOperation(int32_t appId, int32_t msgId, int32_t opernId) {
    return runStep(__LINE__, zrr::E_OPERATION_UPDATE, true,
                   "DELETE FROM ZRR_OPERATION WHERE APP_ID = ? AND MSG_ID = ? AND OPERN_ID = ?",
                   {appId, msgId, opernId});
}

// Takes off n references at once, one for each argument that used the operation. With a count of
// 3, n = 2 leaves 1 and releases nothing, while n = 3 reaches 0 and releases the functions and
// instances. The row itself stays until DeleteUnreferencedRows sweeps it.
int16_t ZRRMDB::DecOperationRefCount(int32_t appId, int32_t msgId, int32_t opernId, int32_t n) {
    if (runStep(__LINE__, zrr::E_OPERATION_UPDATE, true,
                "UPDATE ZRR_OPERATION SET REF_CNT = REF_CNT - ? WHERE APP_ID = ? AND MSG_ID = ? AND OPERN_ID = ?",
                {n, appId, msgId, opernId}) == 0)
        return 0;
    if (run("SELECT FLD_INST_ID1, FLD_INST_ID2, FLD_FUNC_ID1, FLD_FUNC_ID2, REF_CNT FROM ZRR_OPERATION"
            " WHERE APP_ID = ? AND MSG_ID = ? AND OPERN_ID = ?",
            {appId, msgId, opernId}) != 1) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_OPERATION_UPDATE);
    }
    // Copied before the releases below, whose statements replace this result.
    const int32_t inst1 = intAt(0, 0), inst2 = intAt(0, 1), func1 = intAt(0, 2), func2 = intAt(0, 3);
    if (intAt(0, 4) != 0) return 1;
    // The last reference went: release what the operation holds. A failed release keeps a count too
    // high, so the row it counts stays; it is never lost.
    if (func1 != 0 || func2 != 0) DecFieldFuncRefCount(func1, func2);
    if (inst1 > 0) DecFieldInstRefCount(inst1, 1);
    if (inst2 > 0) DecFieldInstRefCount(inst2, 1);
    return 1;
}

// Releases up to two functions and skips ids that are 0. A failure is remembered but the second id
// is still tried. If both ids are the same row with count 2, the first pass leaves 1 and the
// second reaches 0, so the instance is released just once.
int16_t ZRRMDB::DecFieldFuncRefCount(int32_t fldFuncId1, int32_t fldFuncId2) {
    bool failed = false;
    for (const int32_t id : {fldFuncId1, fldFuncId2}) {
        if (id <= 0) continue;
        if (run("UPDATE ZRR_FLD_FUNC SET REF_CNT = REF_CNT - ? WHERE FLD_FUNC_ID = ?", {1, id}) != 1) failed = true;
        if (run("SELECT FLD_INST_ID, REF_CNT FROM ZRR_FLD_FUNC WHERE FLD_FUNC_ID = ?", {id}) == 1) {
            const int32_t inst = intAt(0, 0);
            if (inst > 0 && intAt(0, 1) == 0) DecFieldInstRefCount(inst, 1);
        }
    }
    if (!failed) return 1;
    PostStatementError(zrr::kSource, __LINE__);
    return post(__LINE__, zrr::E_FIELD_FUNC_UPDATE);
}

// Reads the count before lowering it and works out the new one as refCnt - n. From 2 with n = 1
// the instance is still used and its field stays untouched; from 1 with n = 1 it reaches 0 and
// gives back its reference on the field.
int16_t ZRRMDB::DecFieldInstRefCount(int32_t fldInstId, int32_t n) {
    zrr::OperationCapture capture;
    const int rows = run("SELECT FLD_ID, REF_CNT FROM ZRR_FLD_INST WHERE FLD_INST_ID = ?", {fldInstId});
    if (rows < 0) return PostStatementError(zrr::kSource, __LINE__);
    if (rows != 1) return post(__LINE__, zrr::E_FIELD_INST_UPDATE);
    const int32_t fldId = intAt(0, 0), refCnt = intAt(0, 1);
    if (runStep(__LINE__, zrr::E_FIELD_INST_UPDATE, true,
                "UPDATE ZRR_FLD_INST SET REF_CNT = REF_CNT - ? WHERE FLD_INST_ID = ?", {n, fldInstId}) == 0)
        return 0;
    if (refCnt - n != 0) return 1;
    return runStep(__LINE__, zrr::E_FIELD_UPDATE, true, "UPDATE ZRR_FLD SET REF_CNT = REF_CNT - 1 WHERE FLD_ID = ?",
                   {fldId});
}

// Releases the operations a rule uses, then deletes the rows left with count 0. The argument rows
// must still exist, since they tell how often each operation is used: arguments on operations 4, 4
// and 9 give the pairs (4, 2) and (9, 1). A rule without arguments returns 1 without any sweep.
int16_t ZRRMDB::DeleteUnreferencedRows(int32_t appId, int32_t msgId, int32_t ruleId) {
    const int rows = run(
        "SELECT OPERN_ID, COUNT(*) FROM ZRR_ARG WHERE APP_ID = ? AND MSG_ID = ? AND RULE_ID = ?"
        " GROUP BY OPERN_ID ORDER BY OPERN_ID",
        {appId, msgId, ruleId});
    if (rows == 0) return 1;
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        return post(__LINE__, zrr::E_OPERATION_DECREMENT);
    }
    // The releases reuse the statement: take the pairs first.
    std::vector<std::pair<int32_t, int32_t>> uses;
    uses.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) uses.emplace_back(intAt(i, 0), intAt(i, 1));
    for (const auto& [opernId, count] : uses)
        if (DecOperationRefCount(appId, msgId, opernId, count) == 0) return 0;
    // Operations first, then what they referred to; the placeholders with id 0 always stay.
    static const char* const kSweeps[] = {
        "DELETE FROM ZRR_FLD_FUNC WHERE FLD_FUNC_ID > 0 AND REF_CNT = ?",
        "DELETE FROM ZRR_FLD_INST WHERE FLD_INST_ID > 0 AND REF_CNT = ?",
        "DELETE FROM ZRR_FLD WHERE FLD_ID > 0 AND REF_CNT = ?",
    };
    // This delete is limited to one application and message type, as operations are keyed by them.
    // The three sweeps after it cover the whole tables, because functions, instances and fields
    // are shared.
    if (runStep(__LINE__, zrr::E_OPERATION_DECREMENT, false,
                "DELETE FROM ZRR_OPERATION WHERE APP_ID = ? AND MSG_ID = ? AND REF_CNT = 0", {appId, msgId}) == 0)
        return 0;
    for (const char* sweep : kSweeps)
        if (runStep(__LINE__, zrr::E_OPERATION_DECREMENT, false, sweep, {0}) == 0) return 0;
    return 1;
}

// Only the name changes. Instances, functions and operations refer to the field by id, so they
// follow without being touched. Blank names are refused on both sides, which keeps the placeholder
// field out of reach.
int16_t ZRRMDB::RenameField(const char* oldName, const char* newName) {
    std::string from, to;
    if (zrr::TakeName(oldName, zrr::kNameChars, &from) != zrr::NameStatus::Ok ||
        zrr::TakeName(newName, zrr::kNameChars, &to) != zrr::NameStatus::Ok)
        return post(__LINE__, zrr::E_INVALID_ARG);
    // A name that another field holds is refused by the table's unique key.
    return runStep(__LINE__, zrr::E_FIELD_RENAME, false, "UPDATE ZRR_FLD SET FLD_NAME = ? WHERE FLD_NAME = ?",
                   {to, from});
}

// Gives three kinds of answer: 1 when no used field has this name, 0 when it is still referenced,
// and a negative value when the read failed. Test for 1, not for non-zero. A name that is unknown,
// null or too long counts as deletable.
int32_t ZRRMDB::CanDeleteField(const char* fieldName) {
    std::string name;
    const zrr::NameStatus status = zrr::TakeName(fieldName, zrr::kNameChars, &name);
    if (status == zrr::NameStatus::TooLong || status == zrr::NameStatus::Null) return 1;
    const int rows = run("SELECT FLD_ID FROM ZRR_FLD WHERE FLD_NAME = ? AND (REF_CNT > 0)", {storedFieldName(name)});
    if (rows < 0) return rows;
    return rows == 0 ? 1 : 0;
}
