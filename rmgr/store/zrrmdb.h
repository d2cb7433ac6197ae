#pragma once
// The database implementation of the rules definition store.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pvx26base/pvx26base.h"
#include "xrrules/zrrmvdb.h"

// Fills the date from a change stamp "CCYYMMDDhhmmss" of `length` bytes (the terminator counted):
// seven two-character groups, each read as its leading digits (none gives 0); groups beyond the
// stamp give 0. The pad byte and the milliseconds become 0; the remaining bytes stay. Null
// arguments do nothing.
void ParseChangeStamp(ZRDate* date, const char* text, size_t length);

class ZRRMDB : public ZRRMVDb {
  public:
    ZRRMDB(ZRSesDBBase* session, ZRRProperties* properties);
    ~ZRRMDB() override;

    int16_t CheckSchemaVersion(char* text) override;
    int16_t GetSchemaVersion(char* text) override;
    int16_t AddApp(const ZRRApp* key, const ZRRAppData* data) override;
    int16_t ReadApp(const ZRRApp* key, ZRRAppData* data) override;
    int16_t UpdateApp(const ZRRApp* key, const ZRRAppUpdate* update) override;
    int16_t DeleteApp(const ZRRApp* key) override;
    int16_t GetNextId(const char* idType, int32_t* id) override;
    int16_t GetAppList(ZRctypArray<ZRRAppReadData>* list) override;
    int16_t GetMsgList(const char* appName, ZRctypArray<ZRRMsgReadData>* list) override;
    int16_t AddMsg(const ZRRMsg* key, const ZRRMsgData* data) override;
    int16_t ReadMsg(const ZRRMsg* key, ZRRMsgData* data) override;
    int16_t DeleteMsg(const ZRRMsg* key) override;
    int16_t UpdateMsgName(const char* msgName, const char* newMsgName) override;
    int16_t UpdateMsgEvalType(const char* msgName, const char* evalType) override;
    int16_t MoveRuleSet(int32_t appId, int32_t msgId, int32_t newMsgId) override;
    int16_t MoveAppMsg(int32_t appId, int32_t msgId, int32_t newMsgId) override;
    int32_t GetAppIdsOfMsg(const ZRRMsg* key) override;
    int32_t GetRuleSetIds(int32_t appId, int32_t msgId) override;
    int16_t GetMsgId(const char* msgName, int32_t* id) override;
    int16_t CanDeleteMsg(const char* msgName) override;
    int16_t GetSubsList(const ZRRSubs* key, ZRctypArray<ZRRSubsReadData>* list) override;
    int16_t AddRule(const ZRRRule* key, const ZRRRuleData* data) override;
    int16_t DeleteRule(const ZRRRule* key) override;
    int16_t GetRuleList(const ZRRRule* key, ZRctypArray<ZRRRuleReadData>* list) override;
    int16_t ReadRule(const ZRRRule* key, ZRRRuleData* data) override;
    int16_t UpdateRule(const ZRRRule* key, const ZRRRuleUpdate* update) override;
    int16_t DeleteSubsFromRule(const ZRRRule* key, const char* subsName) override;
    int16_t GetOperatorList(ZRctypArray<ZRROperator>* list) override;
    int16_t GetOperatorType(int32_t operId, int32_t* type) override;
    int16_t GetOperatorSymbol(int32_t operId, char* symbol) override;
    int16_t AddArgument(const ZRRArg* key, ZRRArgData* data) override;
    int16_t GetArgumentList(const ZRRArg* key, ZRctypArray<ZRRArgData>* list) override;
    int16_t GetExtArgumentList(const ZRRArg* key, ZRctypArray<ZRRArgExtData>* list) override;
    int16_t UpdateArgument(const ZRRArg* key, ZRRArgUpdate* update, int32_t seqNum) override;
    int16_t AddField(int32_t* fldId, const char* fieldName) override;
    int16_t AddFieldInstance(int32_t instance, const char* fieldName, int32_t* fldInstId, int32_t* existed) override;
    int16_t GetFieldId(const char* fieldName, int32_t* fldId) override;
    int16_t GetFieldInstanceId(int32_t instance, const char* fieldName, int32_t* fldInstId) override;
    int16_t DeleteUnreferencedRows(int32_t appId, int32_t msgId, int32_t ruleId) override;
    int16_t DeleteArguments(int32_t appId, int32_t msgId, int32_t ruleId) override;
    int16_t DeleteBooleans(int32_t appId, int32_t msgId, int32_t ruleId) override;
    int16_t AddSubscription(const ZRRSubs* key, const ZRRSubsData* data) override;
    int16_t AddSubsToRule(const ZRRSubs* key, const ZRRSubsData* data) override;
    int16_t ReadSubscription(const ZRRSubs* key, ZRRSubsData* data) override;
    int16_t UpdateSubscription(const ZRRSubs* key, const ZRRSubsUpdate* update) override;
    int16_t DeleteSubscription(const ZRRSubs* key) override;
    int16_t DeleteSubsActions(const ZRRSubs* key) override;
    int16_t CanDeleteSubscription(const ZRRSubs* key) override;
    int16_t GetRulesUsingSubs(const ZRRSubs* key, ZRctypArray<ZRRNameData>* list) override;
    int16_t GetSubsByOptionValue(const char* optName, const char* optVal, const ZRRSubs* key, ZRctypArray<ZRRSubsReadData>* list) override;
    int16_t AddAction(const ZRRAction* key, const ZRRActionData* data, int32_t* actSeqNum) override;
    int16_t GetActionList(const ZRRAction* key, ZRctypArray<ZRRActionReadData>* list) override;
    int16_t ResequenceAction(const ZRRAction* key, int32_t from, int32_t to) override;
    int16_t UpdateAction(const ZRRAction* key, const ZRRActionUpdate* update, int32_t actSeqNum) override;
    int16_t DeleteAction(const ZRRAction* key, int32_t actSeqNum) override;
    int16_t AddOption(const ZRROption* key, const ZRROptionData* data) override;
    int16_t GetOptions(const ZRROption* key, ZRctypArray<ZRROptionReadData>* list) override;
    int16_t ResequenceOption(const ZRROption* key, int32_t from, int32_t to) override;
    int16_t UpdateOption(const ZRROption* key, const ZRROptionUpdate* update, int32_t optSeqNum) override;
    int16_t DeleteOption(const ZRROption* key, int32_t optSeqNum) override;
    int16_t GetNextRuleSetId(int32_t appId, int32_t msgId, const char* idType, int32_t* id) override;
    int16_t Commit() override;
    int16_t GetIds(const char* appName, int32_t* appId, const char* msgName, int32_t* msgId, const char* ruleName, int32_t* ruleId, const char* subsName, int32_t* subsId) override;
    int16_t ResetIdCache(const char* appName, const char* msgName, const char* ruleName, const char* subsName) override;
    int16_t GetAppId(const char* appName, int32_t* appId) override;
    int16_t GetMsgIdInApp(int32_t appId, const char* msgName, int32_t* msgId) override;
    int16_t FindOperation(int32_t appId, int32_t msgId, const char* fieldName1, int32_t instance1, int32_t fldFuncId1, int32_t operId, const char* fieldName2, int32_t instance2, int32_t fldFuncId2, int32_t* opernId, int32_t* refCnt) override;
    int16_t GetRuleId(int32_t appId, int32_t msgId, const char* ruleName, int32_t* ruleId) override;
    int16_t GetSubsId(int32_t appId, int32_t msgId, const char* subsName, int32_t* subsId) override;
    int16_t GetSubsIdInRule(int32_t appId, int32_t msgId, int32_t ruleId, const char* subsName, int32_t* subsId) override;
    int16_t IncRuleArgCount(int32_t appId, int32_t msgId, int32_t ruleId) override;
    int16_t DecRuleArgCount(int32_t appId, int32_t msgId, int32_t ruleId) override;
    int16_t ClearRuleArgCount(int32_t appId, int32_t msgId, int32_t ruleId) override;
    int16_t DeleteRuleSubsActions(int32_t appId, int32_t msgId, int32_t ruleId) override;
    int16_t DeleteRuleRow(int32_t appId, int32_t msgId, int32_t ruleId) override;
    int16_t DeleteRuleSubsLinks(int32_t appId, int32_t msgId, int32_t ruleId) override;
    int16_t AddExpressionText(int32_t appId, int32_t msgId, int32_t ruleId, const char* text) override;
    int16_t ReadExpressionText(int32_t appId, int32_t msgId, int32_t ruleId, char* text) override;
    int16_t DeleteExpressionText(int32_t appId, int32_t msgId, int32_t ruleId) override;
    int16_t DecFieldFuncRefCount(int32_t fldFuncId1, int32_t fldFuncId2) override;
    int16_t DecOperationRefCount(int32_t appId, int32_t msgId, int32_t opernId, int32_t n) override;
    int16_t DeleteOperation(int32_t appId, int32_t msgId, int32_t opernId) override;
    int16_t IncFieldFuncRefCount(int32_t appId, int32_t msgId, int32_t fldFuncId) override;
    int16_t IncOperationRefCount(int32_t appId, int32_t msgId, int32_t opernId) override;
    int16_t IncFieldRefCount(int32_t fldId) override;
    int16_t IncFieldInstRefCount(int32_t fldInstId) override;
    int16_t DecFieldInstRefCount(int32_t fldInstId, int32_t n) override;
    int16_t AddOperation(int32_t appId, int32_t msgId, int32_t opernId, const char* fieldName1, int32_t instance1, int32_t fldFuncId1, int32_t operId, const char* fieldName2, int32_t instance2, int32_t fldFuncId2) override;
    int16_t FindFieldFunc(int32_t appId, int32_t msgId, int32_t* fldFuncId, int32_t operId, int32_t funcId, const char* compareValue, int32_t fldInstId, char* funcParams, int32_t* found) override;
    int16_t AddFieldFunc(int32_t appId, int32_t msgId, int32_t fldFuncId, int32_t operId, int32_t funcId, const char* compareValue, int32_t fldInstId, const char* funcParams) override;
    int16_t ReadArgument(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum, ZRRArgData* data) override;
    int16_t GetMaxArgSeqNum(int32_t appId, int32_t msgId, int32_t ruleId, int32_t* maxSeq, const char* appName, const char* msgName, const char* ruleName) override;
    int16_t GetMaxBooleanSeqNum(int32_t appId, int32_t msgId, int32_t ruleId, char* booleanOper, int32_t* maxSeq, const char* appName, const char* msgName, const char* ruleName) override;
    int16_t AddArgumentRow(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum, int32_t opernId, const char* argVal, int32_t wholeNumPart, const char* decimalPart, int32_t argActive, int32_t booleanSeqNum) override;
    int16_t AddBoolean(int32_t appId, int32_t msgId, int32_t ruleId, int32_t booleanSeqNum, char booleanOper, int32_t argCnt, int32_t parentSeqNum) override;
    int16_t SetBooleanParent(int32_t appId, int32_t msgId, int32_t ruleId, int32_t booleanSeqNum, int32_t parentSeqNum) override;
    int16_t IncBooleanArgCount(int32_t appId, int32_t msgId, int32_t ruleId, int32_t booleanSeqNum) override;
    int16_t SetArgBooleanSeqNum(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum, int32_t booleanSeqNum) override;
    int16_t UpdateArgumentRow(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum, int32_t opernId, const char* argVal, int32_t wholeNumPart, const char* decimalPart, int32_t argActive) override;
    int16_t SplitNumericValue(int32_t operType, const char* value, char* argVal, int32_t* wholeNumPart, char* decimalPart) override;
    int16_t JoinNumericValue(int32_t operType, const char* argVal, int32_t wholeNumPart, const char* decimalPart, char* value) override;
    int32_t CountArguments(int32_t appId, int32_t msgId, int32_t ruleId) override;
    int32_t CountBooleans(int32_t appId, int32_t msgId, int32_t ruleId) override;
    int16_t GetArgumentsWithBooleans(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum, ZRRExpData* exp, char* text, int32_t* booleanSeqNum, int32_t quoteWhenNeeded) override;
    int16_t ReadBoolean(int32_t appId, int32_t msgId, int32_t ruleId, int32_t booleanSeqNum, char* booleanOper, int32_t* parentSeqNum) override;
    int16_t NoOperation(int32_t, int32_t, int32_t, int32_t, int32_t) override;
    int16_t DeleteSubsListRow(int32_t appId, int32_t msgId, int32_t subsId) override;
    int16_t DeleteSubsActionRows(int32_t appId, int32_t msgId, int32_t subsId) override;
    int16_t AddSubsMasterRow(int32_t appId, int32_t msgId, int32_t ruleId, int32_t subsId, int32_t active) override;
    int16_t AddSubsListRow(int32_t appId, int32_t msgId, int32_t subsId, const char* subsName, const char* owner, const char* comment, int32_t active) override;
    int16_t CloseActionGap(int32_t appId, int32_t msgId, int32_t subsId, int32_t removed) override;
    int16_t ReadAction(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, ZRRActionReadData* data) override;
    int16_t GetMaxActionSeqNum(int32_t appId, int32_t msgId, int32_t subsId, int32_t* maxSeq) override;
    int16_t AddActionRow(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, const char* actName, int32_t optSeqNum, const char* optName, const char* optVal) override;
    int16_t SetActionSeqNum(int32_t appId, int32_t msgId, int32_t subsId, int32_t oldNum, int32_t newNum) override;
    int16_t ShiftActionSeqNums(int32_t appId, int32_t msgId, int32_t subsId, int32_t from, int32_t to) override;
    int16_t UpdateActionName(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, const char* actName) override;
    int16_t DeleteAllActionRows(int32_t appId, int32_t msgId, int32_t subsId) override;
    int16_t ReadOption(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t optSeqNum, ZRROptionReadData* data) override;
    int16_t GetOptionList(const ZRROption* key, ZRctypArray<ZRROptionReadData>* list, int32_t* appId, int32_t* msgId, int32_t* unused, int32_t* subsId) override;
    int16_t GetMaxOptionSeqNum(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t* maxSeq) override;
    int16_t CloseOptionGap(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t removed) override;
    int16_t DeleteOptionRow(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t optSeqNum) override;
    int16_t ValidateOptionValue(const char* actName, const char* optName, const char* optVal) override;
    int16_t AddOptionRow(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, const char* actName, int32_t optSeqNum, const char* optName, const char* optVal) override;
    int16_t SetOptionSeqNum(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t oldNum, int32_t newNum) override;
    int16_t ShiftOptionSeqNums(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t from, int32_t to) override;
    int16_t UpdateOptionRow(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t optSeqNum, const ZRROptionUpdate* update) override;
    int16_t GetOptionValueList(const char* actName, const char* optName, ZRctypArray<ZRROption>* keys, ZRctypArray<ZRROptionReadData>* list) override;
    int32_t GetProperty(const char* name) override;
    int16_t NotImplemented(int32_t) override;
    int16_t RenameField(const char* oldName, const char* newName) override;
    int32_t CanDeleteField(const char* fieldName) override;

    // Posts -2501 with the source and line of a failed statement ("Unknown File" and 0 when either is
    // missing). Returns 0.
    static int16_t PostStatementError(const char* sourceName, int32_t line);
    // Writes the name, active flag, owner and comment of one subscription row.
    int16_t UpdateSubsListRow(int32_t appId, int32_t msgId, int32_t subsId, const ZRRSubsUpdate* update);
    // Puts a known id into the subscription level (subscription name given) or the rule level.
    void PrimeIdCache(const char* appName, const char* msgName, const char* ruleName, const char* subsName,
                      int32_t id);

  private:
    // Runs one statement with bound values: rows found or changed, negative on failure.
    int run(const char* sql, const std::vector<ZRSqlParam>& params = {});
    // Runs a list query: its row count; after posting, -1 on a failed statement (the read code) and 0
    // for no row (the "no more" code).
    int runList(const char* sql, const std::vector<ZRSqlParam>& params, int32_t readCode, int32_t noneCode);
    int32_t intAt(int row, int col) const;
    // A text column as read back: converted for the session type, trailing blanks cut.
    std::string textAt(int row, int col) const;
    // The same, cut to fit a field of `size` bytes.
    void copyText(char* field, size_t size, int row, int col) const;
    ZRDate stampAt(int row, int col, ZRDate date) const;
    // Runs one write whose success is exactly one row changed (`exactlyOne`) or any count; on failure
    // posts -2501 and `code` and returns 0.
    int16_t runStep(int32_t line, int32_t code, bool exactlyOne, const char* sql,
                    const std::vector<ZRSqlParam>& params);
    // A text column as read back, converted for the session type, its blanks kept.
    std::string rawTextAt(int row, int col) const;
    // Columns 0 to 4 of an action row (DT_TM_CHG, CHG_ACT, ACT_NAME, OPT_NAME, OPT_VAL) into a record
    // that has those fields.
    template <class Row>
    void readActionColumns(int row, Row* out) const {
        out->dtTmChg = stampAt(row, 0, out->dtTmChg);
        out->chgAct = intAt(row, 1);
        copyText(out->actName, sizeof out->actName, row, 2);
        copyText(out->optName, sizeof out->optName, row, 3);
        copyText(out->optVal, sizeof out->optVal, row, 4);
    }
    // Columns 0 to 8 of a subscription row (SUBN_ID, DT_TM_CHG, CHG_ACT, SUBN_NAME, SUBN_OWNER,
    // SUBN_COMMENT, SUBN_ACTIVE, SUBN_EFF_DT_TM, SUBN_EXPIR_DT_TM).
    void readSubsColumns(int row, ZRRSubsReadData* out) const;
    // Posts the code that the store uses while a feature is still missing.
    static int16_t notYet(int32_t line);
    // A subscription by name in the rule set, or among the links of a rule when one is given.
    int16_t lookUpSubs(int32_t appId, int32_t msgId, const int32_t* ruleId, const char* subsName, int32_t* subsId);
    // Groups using a message type by its trimmed name; negative on a failed statement.
    int32_t countAppsOfMsg(const std::string& msgName, bool postNone);

    // Arguments (zrrmargread.cpp, zrrmargwrite.cpp).
    enum class FieldFunctionRead { Read, Failed, Missing };
    // Every argument of a rule with its operands, in sequence order; posts -2526 or -2621.
    int runArgumentJoin(int32_t appId, int32_t msgId, int32_t ruleId);
    // The comparison value of an argument row: its text padded back to its length, then joined.
    void comparisonValueAt(int row, int32_t operType, int textCol, int wholeCol, int decimalCol, int lengthCol,
                           char* value);
    // Fills an operand's field function from its row; Failed and Missing post and leave it as it was.
    FieldFunctionRead readFieldFunction(int32_t fldFuncId, ZRRFldFunc* func);
    // One argument with bare field names; also the id and count of the operation it uses.
    int16_t readArgumentRow(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum, ZRRArgData* data,
                            int32_t* opernId, int32_t* refCnt);
    // Finds the operation of plain operands and counts one more use, or adds it under a new id.
    int16_t useOperation(int32_t appId, int32_t msgId, const char* fieldName1, int32_t operId,
                         const char* fieldName2, bool refuseUnused, int32_t* opernId);

    ZRRProperties* m_properties;
    std::unique_ptr<ZRSqlObj> m_statement;
    const char* m_sessionType;
    // The database this store works on: the id cache is kept per database.
    std::string m_databaseKey;
};
