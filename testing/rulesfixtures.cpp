/*
 * Builds one row of a rules table per call, as a chain of column values that ends in an insert on
 * the caller's session. No call looks at rows already stored or adjusts counts in them, so a test
 * has to supply matching ids, reference counts and argument counts itself. A rule base that should
 * pass CheckRulesInvariants needs the group, the message type and their link, then fields,
 * instances and operations, then rules with their arguments and condition groups.
 */
#include "testing/rulesfixtures.h"

#include "testing/rows.h"

namespace qorv::testing {

int insertRulesApp(ZRSesDBBase& s, int32_t appId, const std::string& name) {
    return Row("ZRR_APP").set("APP_ID", appId).set("APP_NAME", name).set("CHG_ACT", 0).insert(s);
}

// The master row carries no group id, so one message type can be linked to several groups through
// insertRulesMsgLink.
int insertRulesMsgType(ZRSesDBBase& s, int32_t msgId, const std::string& name, const std::string& evalType) {
    return Row("ZRR_MSG_MSTR")
        .set("MSG_ID", msgId)
        .set("MSG_NAME", name)
        .set("EVAL_TYPE", evalType)
        .set("CHG_ACT", 0)
        .insert(s);
}

// Rules, subscriptions and operations in use are checked against this link, not against the group
// and master rows alone.
int insertRulesMsgLink(ZRSesDBBase& s, int32_t appId, int32_t msgId) {
    return Row("ZRR_MSG").set("APP_ID", appId).set("MSG_ID", msgId).set("CHG_ACT", 0).insert(s);
}

// ARG_CNT starts at 0 and insertRulesArg does not raise it. A rule given one argument this way is
// reported by CheckRulesInvariants as ARG_CNT 0 with 1 argument row until the test updates the
// count.
int insertRule(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t ruleId, const std::string& name) {
    return Row("ZRR_RULE")
        .set("APP_ID", appId)
        .set("MSG_ID", msgId)
        .set("RULE_ID", ruleId)
        .set("CHG_ACT", 0)
        .set("RULE_NAME", name)
        .set("ARG_CNT", 0)
        .set("RULE_ACTIVE", 1)
        .set("OR_CND", 0)
        .set("SUBR_ID", 0)
        .insert(s);
}

int insertRulesExp(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum,
                   const std::string& text) {
    return Row("ZRR_EXP")
        .set("APP_ID", appId)
        .set("MSG_ID", msgId)
        .set("RULE_ID", ruleId)
        .set("SEQ_NUM", seqNum)
        .set("EXP_DATA", text)
        .insert(s);
}

// Parent 0 makes a top group, and a rule with groups must have exactly one. For '&', argCnt is the
// number of arguments and child groups directly inside; for '|' it is 1 however many there are.
int insertRulesBoolean(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum,
                       const std::string& oper, int32_t argCnt, int32_t parent) {
    return Row("ZRR_BOOLEAN")
        .set("APP_ID", appId)
        .set("MSG_ID", msgId)
        .set("RULE_ID", ruleId)
        .set("BOOLEAN_SEQ_NUM", seqNum)
        .set("BOOLEAN_OPER", oper)
        .set("ARG_CNT", argCnt)
        .set("PARNT_SEQ_NUM", parent)
        .set("CHG_ACT", 0)
        .insert(s);
}

// The argument goes in with group 0, which the invariants accept only when it is the rule's single
// argument and the rule has no groups. The whole-number part is not derived from the value: "150"
// is stored with ARG_VAL_LEN 3 and WHOLE_NUM_PART 0.
int insertRulesArg(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum, int32_t opernId,
                   const std::string& value) {
    return Row("ZRR_ARG")
        .set("APP_ID", appId)
        .set("MSG_ID", msgId)
        .set("RULE_ID", ruleId)
        .set("SEQ_NUM", seqNum)
        .set("OPERN_ID", opernId)
        .set("ARG_VAL", value)
        .set("WHOLE_NUM_PART", 0)
        .set("DECIMAL_PART", " ")
        .set("ARG_ACTIVE", 1)
        .set("BOOLEAN_SEQ_NUM", 0)
        .set("ARG_VAL_LEN", static_cast<int32_t>(value.size()))
        .set("CHG_ACT", 0)
        .insert(s);
}

// REF_CNT is fixed at 1, which fits an operation named by exactly one argument row. Field instance
// 0 as the second operand means there is none.
int insertRulesOperation(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t opernId, int32_t operId,
                         int32_t fldInstId1, int32_t fldInstId2) {
    return Row("ZRR_OPERATION")
        .set("APP_ID", appId)
        .set("MSG_ID", msgId)
        .set("OPERN_ID", opernId)
        .set("REF_CNT", 1)
        .set("FLD_INST_ID1", fldInstId1)
        .set("FLD_FUNC_ID1", 0)
        .set("OPER_ID", operId)
        .set("FLD_INST_ID2", fldInstId2)
        .set("FLD_FUNC_ID2", 0)
        .insert(s);
}

int insertRulesField(ZRSesDBBase& s, int32_t fldId, const std::string& name, int32_t refCnt) {
    return Row("ZRR_FLD").set("FLD_ID", fldId).set("FLD_NAME", name).set("REF_CNT", refCnt).insert(s);
}

int insertRulesFieldInstance(ZRSesDBBase& s, int32_t fldInstId, int32_t fldId, int32_t instance, int32_t refCnt) {
    return Row("ZRR_FLD_INST")
        .set("FLD_INST_ID", fldInstId)
        .set("FLD_ID", fldId)
        .set("INSTANCE", instance)
        .set("REF_CNT", refCnt)
        .insert(s);
}

// The compare length is taken from the string, so the default single blank is stored with length
// 1. A positive fldInstId counts as one more reference to that field instance.
int insertRulesFieldFunc(ZRSesDBBase& s, int32_t fldFuncId, int32_t operId, int32_t funcId, int32_t fldInstId,
                         const std::string& compareValue, const std::string& funcParams) {
    return Row("ZRR_FLD_FUNC")
        .set("FLD_FUNC_ID", fldFuncId)
        .set("REF_CNT", 1)
        .set("OPER_ID", operId)
        .set("FUNC_ID", funcId)
        .set("COMPARE_VAL", compareValue)
        .set("COMPARE_VAL_LEN", static_cast<int32_t>(compareValue.size()))
        .set("FLD_INST_ID", fldInstId)
        .set("FUNC_PARAMS", funcParams)
        .insert(s);
}

int insertRulesSubscription(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t subsId, const std::string& name) {
    return Row("ZRR_SUBN_LIST")
        .set("APP_ID", appId)
        .set("MSG_ID", msgId)
        .set("SUBN_ID", subsId)
        .set("SUBN_NAME", name)
        .set("SUBN_OWNER", " ")
        .set("SUBN_COMMENT", " ")
        .set("SUBN_ACTIVE", 1)
        .set("CHG_ACT", 0)
        .insert(s);
}

int insertRulesSubsLink(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t ruleId, int32_t subsId) {
    return Row("ZRR_SUBN_MSTR")
        .set("APP_ID", appId)
        .set("MSG_ID", msgId)
        .set("RULE_ID", ruleId)
        .set("SUBN_ID", subsId)
        .insert(s);
}

// Each row holds one option, so an action with two options takes two calls with the same actSeqNum
// and optSeqNum 1 and 2. Both numberings have to start at 1 and leave no gaps.
int insertRulesAction(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum,
                      const std::string& actName, int32_t optSeqNum, const std::string& optName,
                      const std::string& optVal) {
    return Row("ZRR_SUBN_ACT")
        .set("APP_ID", appId)
        .set("MSG_ID", msgId)
        .set("SUBN_ID", subsId)
        .set("ACT_SEQ_NUM", actSeqNum)
        .set("ACT_NAME", actName)
        .set("OPT_SEQ_NUM", optSeqNum)
        .set("OPT_NAME", optName)
        .set("OPT_VAL", optVal)
        .set("CHG_ACT", 0)
        .insert(s);
}

}  // namespace qorv::testing
