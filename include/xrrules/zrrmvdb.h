/*
 * Declares an abstract store that callers reach through a pointer: CreateDB hands one out over a
 * session, each call goes through the virtual table to the implementation, and DeleteDB frees it.
 * Some calls take key records and whole data structures, others take the numeric ids of single
 * rows, with lookups such as GetIds and GetRuleId leading from names to those ids. Results come
 * back through pointers and lists, so they are to be read only once the return value has been
 * checked. The base class itself holds one field, the borrowed session.
 */
#pragma once
// The rules definition store: every statement over the rules tables runs behind this interface.
// Operations return 1 for success and 0 for failure (a few counts and lookups return numbers), and
// post their failures in the "Rmgr Message Set". One store is used by one thread at a time.
#include <cstdint>

#include "xrrules/xrrulesexport.h"
#include "xrrules/zrrapi.h"
#include "xrrules/zrrprops.h"
#include "zrcommon/zrctyparray.h"

class ZRSesDBBase;

// A rule name as the list of rules using a subscription returns it.
#pragma pack(push, 1)
struct ZRRNameData {
    // A lone char array under packing 1 makes the struct exactly ZRR_NAME_SIZE bytes, so an array
    // of them has no padding between names. Any terminator has to fit within that size.
    char name[ZRR_NAME_SIZE];
};
#pragma pack(pop)

// The pure virtuals make this class abstract, so a store is an object of a derived class that
// defines them all. Code using a store needs only this header and a pointer, as ZRRMRuleParser
// does with its m_store.
class XRRULES_API ZRRMVDb {
  public:
    // Keeps the pointer as given, without checking it; CreateDB is where a null session is
    // answered with a null store. Being explicit, it stops a session pointer from turning silently
    // into a store.
    explicit ZRRMVDb(ZRSesDBBase* session) : m_session(session) {}
    // With copying ruled out, a store is shared by passing its pointer, and whoever holds that
    // pointer must not outlive the DeleteDB call.
    ZRRMVDb(const ZRRMVDb&) = delete;
    ZRRMVDb& operator=(const ZRRMVDb&) = delete;

    // The session the store was made over; the store never frees it.
    ZRSesDBBase* GetSession() const { return m_session; }
    // The rules whose arguments use a field as operand, second operand or sibling field, by group,
    // message type and rule name, into a cleared list; an empty list when none does. 0 with -2501 and
    // -2526 posted when the query fails.
    int16_t GetRulesUsingField(const char* fieldName, ZRctypArray<ZRRRule>* out);

    // Slots in their fixed order.
    virtual ~ZRRMVDb();
    // Compiled callers find a method by its position in the table, not by its name. Inserting,
    // removing or reordering a virtual shifts the ones after it, and a module built against the
    // earlier order would then call the wrong method.
    virtual int16_t CheckSchemaVersion(char* text) = 0;
    // The buffer comes without a length, so the caller must provide room for the whole text and
    // its terminator.
    virtual int16_t GetSchemaVersion(char* text) = 0;
    virtual int16_t AddApp(const ZRRApp* key, const ZRRAppData* data) = 0;
    virtual int16_t ReadApp(const ZRRApp* key, ZRRAppData* data) = 0;
    // Takes a ZRRAppUpdate where AddApp and ReadApp take a ZRRAppData, so a caller changing an
    // application fills a separate record instead of handing back the one it read.
    virtual int16_t UpdateApp(const ZRRApp* key, const ZRRAppUpdate* update) = 0;
    virtual int16_t DeleteApp(const ZRRApp* key) = 0;
    // The number comes back through id and the return value tells only whether one was had.
    // GetNextRuleSetId is the variant whose numbers are asked for within one application and
    // message.
    virtual int16_t GetNextId(const char* idType, int32_t* id) = 0;
    virtual int16_t GetAppList(ZRctypArray<ZRRAppReadData>* list) = 0;
    virtual int16_t GetMsgList(const char* appName, ZRctypArray<ZRRMsgReadData>* list) = 0;
    virtual int16_t AddMsg(const ZRRMsg* key, const ZRRMsgData* data) = 0;
    virtual int16_t ReadMsg(const ZRRMsg* key, ZRRMsgData* data) = 0;
    virtual int16_t DeleteMsg(const ZRRMsg* key) = 0;
    virtual int16_t UpdateMsgName(const char* msgName, const char* newMsgName) = 0;
    virtual int16_t UpdateMsgEvalType(const char* msgName, const char* evalType) = 0;
    virtual int16_t MoveRuleSet(int32_t appId, int32_t msgId, int32_t newMsgId) = 0;
    virtual int16_t MoveAppMsg(int32_t appId, int32_t msgId, int32_t newMsgId) = 0;
    // There is no list among the parameters, so all the caller gets is the returned number. It is
    // an int32_t, not the int16_t success flag of the neighbouring calls; GetRuleSetIds has the
    // same shape.
    virtual int32_t GetAppIdsOfMsg(const ZRRMsg* key) = 0;
    virtual int32_t GetRuleSetIds(int32_t appId, int32_t msgId) = 0;
    virtual int16_t GetMsgId(const char* msgName, int32_t* id) = 0;
    virtual int16_t CanDeleteMsg(const char* msgName) = 0;
    virtual int16_t GetSubsList(const ZRRSubs* key, ZRctypArray<ZRRSubsReadData>* list) = 0;
    virtual int16_t AddRule(const ZRRRule* key, const ZRRRuleData* data) = 0;
    virtual int16_t DeleteRule(const ZRRRule* key) = 0;
    virtual int16_t GetRuleList(const ZRRRule* key, ZRctypArray<ZRRRuleReadData>* list) = 0;
    virtual int16_t ReadRule(const ZRRRule* key, ZRRRuleData* data) = 0;
    virtual int16_t UpdateRule(const ZRRRule* key, const ZRRRuleUpdate* update) = 0;
    virtual int16_t DeleteSubsFromRule(const ZRRRule* key, const char* subsName) = 0;
    virtual int16_t GetOperatorList(ZRctypArray<ZRROperator>* list) = 0;
    virtual int16_t GetOperatorType(int32_t operId, int32_t* type) = 0;
    virtual int16_t GetOperatorSymbol(int32_t operId, char* symbol) = 0;
    // Unlike the data of AddRule, this record is not const, so an implementation may change it.
    // Don't count on its contents being the same after the call.
    virtual int16_t AddArgument(const ZRRArg* key, ZRRArgData* data) = 0;
    virtual int16_t GetArgumentList(const ZRRArg* key, ZRctypArray<ZRRArgData>* list) = 0;
    virtual int16_t GetExtArgumentList(const ZRRArg* key, ZRctypArray<ZRRArgExtData>* list) = 0;
    virtual int16_t UpdateArgument(const ZRRArg* key, ZRRArgUpdate* update, int32_t seqNum) = 0;
    virtual int16_t AddField(int32_t* fldId, const char* fieldName) = 0;
    // Two results come back: the instance id, and existed, which lets the caller tell an instance
    // that was already there from one just added.
    virtual int16_t AddFieldInstance(int32_t instance, const char* fieldName, int32_t* fldInstId,
                                     int32_t* existed) = 0;
    virtual int16_t GetFieldId(const char* fieldName, int32_t* fldId) = 0;
    virtual int16_t GetFieldInstanceId(int32_t instance, const char* fieldName, int32_t* fldInstId) = 0;
    virtual int16_t DeleteUnreferencedRows(int32_t appId, int32_t msgId, int32_t ruleId) = 0;
    virtual int16_t DeleteArguments(int32_t appId, int32_t msgId, int32_t ruleId) = 0;
    // Argument rows carry the number of their boolean group, yet the two kinds of row are deleted
    // by separate calls. Clearing a rule's parsed condition therefore takes DeleteArguments as
    // well as this.
    virtual int16_t DeleteBooleans(int32_t appId, int32_t msgId, int32_t ruleId) = 0;
    virtual int16_t AddSubscription(const ZRRSubs* key, const ZRRSubsData* data) = 0;
    virtual int16_t AddSubsToRule(const ZRRSubs* key, const ZRRSubsData* data) = 0;
    virtual int16_t ReadSubscription(const ZRRSubs* key, ZRRSubsData* data) = 0;
    virtual int16_t UpdateSubscription(const ZRRSubs* key, const ZRRSubsUpdate* update) = 0;
    virtual int16_t DeleteSubscription(const ZRRSubs* key) = 0;
    virtual int16_t DeleteSubsActions(const ZRRSubs* key) = 0;
    virtual int16_t CanDeleteSubscription(const ZRRSubs* key) = 0;
    virtual int16_t GetRulesUsingSubs(const ZRRSubs* key, ZRctypArray<ZRRNameData>* list) = 0;
    virtual int16_t GetSubsByOptionValue(const char* optName, const char* optVal, const ZRRSubs* key,
                                         ZRctypArray<ZRRSubsReadData>* list) = 0;
    // The action's position is a pointer here, so it can come back to the caller; UpdateAction and
    // DeleteAction then take that position by value beside the key.
    virtual int16_t AddAction(const ZRRAction* key, const ZRRActionData* data, int32_t* actSeqNum) = 0;
    virtual int16_t GetActionList(const ZRRAction* key, ZRctypArray<ZRRActionReadData>* list) = 0;
    virtual int16_t ResequenceAction(const ZRRAction* key, int32_t from, int32_t to) = 0;
    virtual int16_t UpdateAction(const ZRRAction* key, const ZRRActionUpdate* update, int32_t actSeqNum) = 0;
    virtual int16_t DeleteAction(const ZRRAction* key, int32_t actSeqNum) = 0;
    virtual int16_t AddOption(const ZRROption* key, const ZRROptionData* data) = 0;
    virtual int16_t GetOptions(const ZRROption* key, ZRctypArray<ZRROptionReadData>* list) = 0;
    virtual int16_t ResequenceOption(const ZRROption* key, int32_t from, int32_t to) = 0;
    virtual int16_t UpdateOption(const ZRROption* key, const ZRROptionUpdate* update, int32_t optSeqNum) = 0;
    virtual int16_t DeleteOption(const ZRROption* key, int32_t optSeqNum) = 0;
    virtual int16_t GetNextRuleSetId(int32_t appId, int32_t msgId, const char* idType, int32_t* id) = 0;
    // The interface has no call that undoes work. When a series of writes fails part way, the rows
    // already written stay in the caller's transaction, and rolling them back is done outside the
    // store.
    virtual int16_t Commit() = 0;
    virtual int16_t GetIds(const char* appName, int32_t* appId, const char* msgName, int32_t* msgId,
                           const char* ruleName, int32_t* ruleId, const char* subsName, int32_t* subsId) = 0;
    virtual int16_t ResetIdCache(const char* appName, const char* msgName, const char* ruleName,
                                 const char* subsName) = 0;
    virtual int16_t GetAppId(const char* appName, int32_t* appId) = 0;
    virtual int16_t GetMsgIdInApp(int32_t appId, const char* msgName, int32_t* msgId) = 0;
    // Searches by content: both operands with their instances and function ids, and the operator.
    // Operation rows are shared between arguments, so a caller looks here first, then raises the
    // count of the row found or adds a new one. The content values come in the same order as in
    // AddOperation, and the two have to be given alike for a row to be found again.
    virtual int16_t FindOperation(int32_t appId, int32_t msgId, const char* fieldName1, int32_t instance1,
                                  int32_t fldFuncId1, int32_t operId, const char* fieldName2, int32_t instance2,
                                  int32_t fldFuncId2, int32_t* opernId, int32_t* refCnt) = 0;
    virtual int16_t GetRuleId(int32_t appId, int32_t msgId, const char* ruleName, int32_t* ruleId) = 0;
    virtual int16_t GetSubsId(int32_t appId, int32_t msgId, const char* subsName, int32_t* subsId) = 0;
    virtual int16_t GetSubsIdInRule(int32_t appId, int32_t msgId, int32_t ruleId, const char* subsName,
                                    int32_t* subsId) = 0;
    virtual int16_t IncRuleArgCount(int32_t appId, int32_t msgId, int32_t ruleId) = 0;
    virtual int16_t DecRuleArgCount(int32_t appId, int32_t msgId, int32_t ruleId) = 0;
    virtual int16_t ClearRuleArgCount(int32_t appId, int32_t msgId, int32_t ruleId) = 0;
    // Nothing calls this: it deletes the actions of every subscription linked to the rule, also of
    // subscriptions that other rules share.
    virtual int16_t DeleteRuleSubsActions(int32_t appId, int32_t msgId, int32_t ruleId) = 0;
    virtual int16_t DeleteRuleRow(int32_t appId, int32_t msgId, int32_t ruleId) = 0;
    virtual int16_t DeleteRuleSubsLinks(int32_t appId, int32_t msgId, int32_t ruleId) = 0;
    virtual int16_t AddExpressionText(int32_t appId, int32_t msgId, int32_t ruleId, const char* text) = 0;
    virtual int16_t ReadExpressionText(int32_t appId, int32_t msgId, int32_t ruleId, char* text) = 0;
    virtual int16_t DeleteExpressionText(int32_t appId, int32_t msgId, int32_t ruleId) = 0;
    // Takes the function ids of both operands in one call, whereas IncFieldFuncRefCount takes one.
    // An operation with a function on each side is thus counted up by two calls and down by one.
    virtual int16_t DecFieldFuncRefCount(int32_t fldFuncId1, int32_t fldFuncId2) = 0;
    // The amount n lets one call release several references, while IncOperationRefCount has no
    // amount. Removing the row is a separate step, DeleteOperation.
    virtual int16_t DecOperationRefCount(int32_t appId, int32_t msgId, int32_t opernId, int32_t n) = 0;
    virtual int16_t DeleteOperation(int32_t appId, int32_t msgId, int32_t opernId) = 0;
    virtual int16_t IncFieldFuncRefCount(int32_t appId, int32_t msgId, int32_t fldFuncId) = 0;
    virtual int16_t IncOperationRefCount(int32_t appId, int32_t msgId, int32_t opernId) = 0;
    virtual int16_t IncFieldRefCount(int32_t fldId) = 0;
    virtual int16_t IncFieldInstRefCount(int32_t fldInstId) = 0;
    virtual int16_t DecFieldInstRefCount(int32_t fldInstId, int32_t n) = 0;
    // The id is passed by value, so the caller must have settled opernId beforehand; AddField, by
    // contrast, takes a pointer through which an id can come back.
    virtual int16_t AddOperation(int32_t appId, int32_t msgId, int32_t opernId, const char* fieldName1,
                                 int32_t instance1, int32_t fldFuncId1, int32_t operId, const char* fieldName2,
                                 int32_t instance2, int32_t fldFuncId2) = 0;
    // A miss is reported through found, apart from the return value, so "no such row" can be told
    // from a failed query. Here funcParams must be a writable buffer, whereas AddFieldFunc takes
    // it as const.
    virtual int16_t FindFieldFunc(int32_t appId, int32_t msgId, int32_t* fldFuncId, int32_t operId, int32_t funcId,
                                  const char* compareValue, int32_t fldInstId, char* funcParams,
                                  int32_t* found) = 0;
    virtual int16_t AddFieldFunc(int32_t appId, int32_t msgId, int32_t fldFuncId, int32_t operId, int32_t funcId,
                                 const char* compareValue, int32_t fldInstId, const char* funcParams) = 0;
    virtual int16_t ReadArgument(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum,
                                 ZRRArgData* data) = 0;
    virtual int16_t GetMaxArgSeqNum(int32_t appId, int32_t msgId, int32_t ruleId, int32_t* maxSeq,
                                    const char* appName, const char* msgName, const char* ruleName) = 0;
    // Here booleanOper is a pointer through which text can come back, while AddBoolean takes the
    // operator as a single char. The names go along with the ids and have to describe the same
    // rule.
    virtual int16_t GetMaxBooleanSeqNum(int32_t appId, int32_t msgId, int32_t ruleId, char* booleanOper,
                                        int32_t* maxSeq, const char* appName, const char* msgName,
                                        const char* ruleName) = 0;
    virtual int16_t AddArgumentRow(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum, int32_t opernId,
                                   const char* argVal, int32_t wholeNumPart, const char* decimalPart,
                                   int32_t argActive, int32_t booleanSeqNum) = 0;
    // Groups form a tree through parentSeqNum, and arguments hang on it through their
    // booleanSeqNum. In a=1 AND (b=2 OR c=3), the OR group has the AND group as its parent, the
    // first argument carries the number of the AND group and the other two that of the OR group.
    virtual int16_t AddBoolean(int32_t appId, int32_t msgId, int32_t ruleId, int32_t booleanSeqNum,
                               char booleanOper, int32_t argCnt, int32_t parentSeqNum) = 0;
    // Lets a group be written before its parent's number is known and be linked afterwards.
    virtual int16_t SetBooleanParent(int32_t appId, int32_t msgId, int32_t ruleId, int32_t booleanSeqNum,
                                     int32_t parentSeqNum) = 0;
    // AddBoolean already takes a count in argCnt. Use this only for arguments that count left out,
    // or they are counted twice.
    virtual int16_t IncBooleanArgCount(int32_t appId, int32_t msgId, int32_t ruleId, int32_t booleanSeqNum) = 0;
    virtual int16_t SetArgBooleanSeqNum(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum,
                                        int32_t booleanSeqNum) = 0;
    // Has no booleanSeqNum, so an update leaves the argument in its group; moving it to another
    // one takes SetArgBooleanSeqNum.
    virtual int16_t UpdateArgumentRow(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum,
                                      int32_t opernId, const char* argVal, int32_t wholeNumPart,
                                      const char* decimalPart, int32_t argActive) = 0;
    // The fraction is text because a number would lose its leading zeros: the 05 of 12.05 would
    // become 5, the same as in 12.5. The whole part is an int32_t and so ends at 2147483647.
    virtual int16_t SplitNumericValue(int32_t operType, const char* value, char* argVal, int32_t* wholeNumPart,
                                      char* decimalPart) = 0;
    // The reverse of SplitNumericValue; give it the same operType the value was split with.
    virtual int16_t JoinNumericValue(int32_t operType, const char* argVal, int32_t wholeNumPart,
                                     const char* decimalPart, char* value) = 0;
    // Returns the count itself, so 0 can simply mean a rule without arguments. Don't test it as
    // the success flag of the int16_t calls.
    virtual int32_t CountArguments(int32_t appId, int32_t msgId, int32_t ruleId) = 0;
    virtual int32_t CountBooleans(int32_t appId, int32_t msgId, int32_t ruleId) = 0;
    virtual int16_t GetArgumentsWithBooleans(int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum,
                                             ZRRExpData* exp, char* text, int32_t* booleanSeqNum,
                                             int32_t quoteWhenNeeded) = 0;
    // Returns a group's operator and its parent's number. Calling it again with that number climbs
    // from an argument's group towards the outermost one.
    virtual int16_t ReadBoolean(int32_t appId, int32_t msgId, int32_t ruleId, int32_t booleanSeqNum,
                                char* booleanOper, int32_t* parentSeqNum) = 0;
    // Its parameters have no names, but it still takes up a place in the table: dropping it would
    // move the later slots.
    virtual int16_t NoOperation(int32_t, int32_t, int32_t, int32_t, int32_t) = 0;
    virtual int16_t DeleteSubsListRow(int32_t appId, int32_t msgId, int32_t subsId) = 0;
    virtual int16_t DeleteSubsActionRows(int32_t appId, int32_t msgId, int32_t subsId) = 0;
    // This row ties a subscription to a rule, while AddSubsListRow, which has no ruleId, holds its
    // name, owner and comment. That split is what allows several rules to share one subscription.
    virtual int16_t AddSubsMasterRow(int32_t appId, int32_t msgId, int32_t ruleId, int32_t subsId,
                                     int32_t active) = 0;
    virtual int16_t AddSubsListRow(int32_t appId, int32_t msgId, int32_t subsId, const char* subsName,
                                   const char* owner, const char* comment, int32_t active) = 0;
    virtual int16_t CloseActionGap(int32_t appId, int32_t msgId, int32_t subsId, int32_t removed) = 0;
    virtual int16_t ReadAction(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum,
                               ZRRActionReadData* data) = 0;
    virtual int16_t GetMaxActionSeqNum(int32_t appId, int32_t msgId, int32_t subsId, int32_t* maxSeq) = 0;
    virtual int16_t AddActionRow(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum,
                                 const char* actName, int32_t optSeqNum, const char* optName,
                                 const char* optVal) = 0;
    virtual int16_t SetActionSeqNum(int32_t appId, int32_t msgId, int32_t subsId, int32_t oldNum,
                                    int32_t newNum) = 0;
    virtual int16_t ShiftActionSeqNums(int32_t appId, int32_t msgId, int32_t subsId, int32_t from, int32_t to) = 0;
    virtual int16_t UpdateActionName(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum,
                                     const char* actName) = 0;
    virtual int16_t DeleteAllActionRows(int32_t appId, int32_t msgId, int32_t subsId) = 0;
    virtual int16_t ReadOption(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum, int32_t optSeqNum,
                               ZRROptionReadData* data) = 0;
    // Besides the list, the numeric ids behind the key come back, ready for the calls that work on
    // single rows. The pointer named unused still has to be supplied.
    virtual int16_t GetOptionList(const ZRROption* key, ZRctypArray<ZRROptionReadData>* list, int32_t* appId,
                                  int32_t* msgId, int32_t* unused, int32_t* subsId) = 0;
    virtual int16_t GetMaxOptionSeqNum(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum,
                                       int32_t* maxSeq) = 0;
    virtual int16_t CloseOptionGap(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum,
                                   int32_t removed) = 0;
    virtual int16_t DeleteOptionRow(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum,
                                    int32_t optSeqNum) = 0;
    // With the ValRefomatOpts property set, each check of a "reformat" option opens a formatter manager
    // over the session to look the format up; opening one enters the session user into ZR_PARTICIPANT,
    // so such a check can write.
    virtual int16_t ValidateOptionValue(const char* actName, const char* optName, const char* optVal) = 0;
    // Takes the same parameters in the same order as AddActionRow, which also carries an option,
    // so the compiler won't notice if the two are mixed up.
    virtual int16_t AddOptionRow(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum,
                                 const char* actName, int32_t optSeqNum, const char* optName,
                                 const char* optVal) = 0;
    virtual int16_t SetOptionSeqNum(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum,
                                    int32_t oldNum, int32_t newNum) = 0;
    virtual int16_t ShiftOptionSeqNums(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum,
                                       int32_t from, int32_t to) = 0;
    virtual int16_t UpdateOptionRow(int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum,
                                    int32_t optSeqNum, const ZRROptionUpdate* update) = 0;
    virtual int16_t GetOptionValueList(const char* actName, const char* optName, ZRctypArray<ZRROption>* keys,
                                       ZRctypArray<ZRROptionReadData>* list) = 0;
    // A property set to 0 and a store made without a property record give the same answer, so 0
    // can't be read as proof that the property was set.
    virtual int32_t GetProperty(const char* name) = 0;
    virtual int16_t NotImplemented(int32_t) = 0;
    // No application or message is given, so the change isn't confined to one rule.
    // GetRulesUsingField shows beforehand which rules name the field.
    virtual int16_t RenameField(const char* oldName, const char* newName) = 0;
    // The last slot: a new virtual goes after this one, so that the existing positions hold.
    virtual int32_t CanDeleteField(const char* fieldName) = 0;

  private:
    // Set once by the constructor and borrowed, so the session has to live longer than the store.
    // It is private, so derived stores reach it through GetSession.
    ZRSesDBBase* m_session;
};

// Makes a store over the session; null when the session is null or no store could be had. Both the
// session and the properties (which may be null: every property reads 0) must outlive the store.
XRRULES_API ZRRMVDb* CreateDB(ZRSesDBBase* session, ZRRProperties* properties);
// Frees a store (null is ignored); the session and the properties stay.
XRRULES_API void DeleteDB(ZRRMVDb* store);
