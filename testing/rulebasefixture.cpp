/*
 * Fills the rule tables with one small, fixed rule base and offers the row makers it is built
 * from. RuleBaseRow starts the rows that belong to the group and message type, so the makers share
 * the same APP_ID and MSG_ID. insertRulesFixture then lays down the group, type, fields, rules,
 * operations, arguments and subscriptions, tied together by literal ids. Changing an id in one row
 * therefore means changing it in the rows that refer to it.
 */
#include "testing/rulebasefixture.h"

#include <gtest/gtest.h>

#include "testing/rows.h"

namespace qorv::testing {

namespace {

// A row of the fixture's rule base.
Row RuleBaseRow(const char* table) {
    // set returns a reference to the temporary Row, so without the move the result would be
    // copied.
    return std::move(Row(table).set("APP_ID", kRulesAppId).set("MSG_ID", kRulesMsgId));
}

}  // namespace

// `argumentCount` is stored as given; the caller keeps it in step with the argument rows, as COMBO
// does with 3.
int insertRuleRow(ZRSesDBBase& s, int32_t ruleId, const std::string& name, int32_t argumentCount, int32_t active) {
    return RuleBaseRow("ZRR_RULE")
        .set("RULE_ID", ruleId)
        .set("RULE_NAME", name)
        .set("ARG_CNT", argumentCount)
        .set("RULE_ACTIVE", active)
        .insert(s);
}

// An operation names no rule, so rules can share it: operation 1 serves BIG with 100 and COMBO
// with 1000. The second field is left at 0, the compared value being in the argument row.
int insertOperationRow(ZRSesDBBase& s, int32_t operationId, int32_t fieldInstanceId, int32_t operatorId) {
    return RuleBaseRow("ZRR_OPERATION")
        .set("OPERN_ID", operationId)
        .set("FLD_INST_ID1", fieldInstanceId)
        .set("FLD_FUNC_ID1", 0)
        .set("OPER_ID", operatorId)
        .set("FLD_INST_ID2", 0)
        .set("FLD_FUNC_ID2", 0)
        .insert(s);
}

// `parentSequence` is the sequence number of the enclosing group within the same rule, or 0 for
// the outermost one.
int insertBooleanRow(ZRSesDBBase& s, int32_t ruleId, int32_t sequence, const std::string& text,
                     int32_t argumentCount, int32_t parentSequence) {
    return RuleBaseRow("ZRR_BOOLEAN")
        .set("RULE_ID", ruleId)
        .set("BOOLEAN_SEQ_NUM", sequence)
        .set("BOOLEAN_OPER", text)
        .set("ARG_CNT", argumentCount)
        .set("PARNT_SEQ_NUM", parentSequence)
        .insert(s);
}

// `group` is the BOOLEAN_SEQ_NUM of the boolean row the argument belongs to, 0 for a rule without
// such rows, like BIG. `wholePart` is not parsed from `value`, so the two must be passed in
// agreement: "1000" with 1000. A negative `valueLength` means the size of the value, 3 for "USD";
// 0 is stored as 0.
int insertArgumentRow(ZRSesDBBase& s, int32_t ruleId, int32_t operationId, const std::string& value,
                      int32_t wholePart, int32_t group, int32_t valueLength) {
    return RuleBaseRow("ZRR_ARG")
        .set("RULE_ID", ruleId)
        .set("OPERN_ID", operationId)
        .set("ARG_VAL", value)
        .set("WHOLE_NUM_PART", wholePart)
        .set("DECIMAL_PART", " ")
        .set("ARG_ACTIVE", 1)
        .set("BOOLEAN_SEQ_NUM", group)
        .set("ARG_VAL_LEN", valueLength < 0 ? static_cast<int32_t>(value.size()) : valueLength)
        .insert(s);
}

int insertSubscriptionRow(ZRSesDBBase& s, int32_t subscriptionId, const std::string& name, int32_t active) {
    return RuleBaseRow("ZRR_SUBN_LIST")
        .set("SUBN_ID", subscriptionId)
        .set("SUBN_NAME", name)
        .set("SUBN_ACTIVE", active)
        .insert(s);
}

// Rules and subscriptions don't name each other in their own rows; this row alone joins them.
int insertSubscriptionLink(ZRSesDBBase& s, int32_t ruleId, int32_t subscriptionId) {
    return RuleBaseRow("ZRR_SUBN_MSTR").set("RULE_ID", ruleId).set("SUBN_ID", subscriptionId).insert(s);
}

// One row holds one option, so the action's name and sequence repeat: ROUTE of S1 takes two rows,
// both with action sequence 1 and with option sequences 1 and 2.
int insertSubscriptionOption(ZRSesDBBase& s, int32_t subscriptionId, int32_t actionSequence,
                             const std::string& action, int32_t optionSequence, const std::string& optionName,
                             const std::string& optionValue) {
    return RuleBaseRow("ZRR_SUBN_ACT")
        .set("SUBN_ID", subscriptionId)
        .set("ACT_SEQ_NUM", actionSequence)
        .set("ACT_NAME", action)
        .set("OPT_SEQ_NUM", optionSequence)
        .set("OPT_NAME", optionName)
        .set("OPT_VAL", optionValue)
        .insert(s);
}

// Returns 1 when each row went in, else 0.
int insertRulesFixture(ZRSesDBBase& s) {
    struct Step {
        const char* what;
        int result;
    };
    // The inserts run while this array is initialised, in the order written, so the group, type
    // and fields exist before the rows that refer to them. A failure does not stop the later ones.
    // Together the COMBO rows say: CCY equals "USD", and either AMOUNT is above 1000 or CTRY
    // equals "US"; group 2 has group 1 as its parent.
    const Step steps[] = {
        {"application group", Row("ZRR_APP").set("APP_ID", kRulesAppId).set("APP_NAME", kRulesAppName).insert(s)},
        {"message type", Row("ZRR_MSG_MSTR").set("MSG_ID", kRulesMsgId).set("MSG_NAME", kRulesMsgName).insert(s)},
        {"group's message type", RuleBaseRow("ZRR_MSG").set("CHG_ACT", 0).insert(s)},
        {"field AMOUNT", Row("ZRR_FLD").set("FLD_ID", 1).set("FLD_NAME", "AMOUNT").insert(s)},
        {"field CCY", Row("ZRR_FLD").set("FLD_ID", 2).set("FLD_NAME", "CCY").insert(s)},
        {"field CTRY", Row("ZRR_FLD").set("FLD_ID", 3).set("FLD_NAME", "CTRY").insert(s)},
        {"instance 1", Row("ZRR_FLD_INST").set("FLD_INST_ID", 1).set("FLD_ID", 1).set("INSTANCE", 0).insert(s)},
        {"instance 2", Row("ZRR_FLD_INST").set("FLD_INST_ID", 2).set("FLD_ID", 2).set("INSTANCE", 0).insert(s)},
        {"instance 3", Row("ZRR_FLD_INST").set("FLD_INST_ID", 3).set("FLD_ID", 3).set("INSTANCE", 0).insert(s)},
        {"rule BIG", insertRuleRow(s, 1, "BIG", 1)},
        {"rule COMBO", insertRuleRow(s, 2, "COMBO", 3)},
        {"operation 1", insertOperationRow(s, 1, 1, kOperatorIntGreater)},
        {"operation 2", insertOperationRow(s, 2, 2, kOperatorStringEqual)},
        {"operation 3", insertOperationRow(s, 3, 3, kOperatorStringEqual)},
        {"group 1", insertBooleanRow(s, 2, 1, "&", 2, 0)},
        {"group 2", insertBooleanRow(s, 2, 2, "|", 1, 1)},
        {"argument 100", insertArgumentRow(s, 1, 1, "100", 100, 0)},
        {"argument USD", insertArgumentRow(s, 2, 2, "USD", 0, 1)},
        {"argument 1000", insertArgumentRow(s, 2, 1, "1000", 1000, 2)},
        {"argument US", insertArgumentRow(s, 2, 3, "US", 0, 2)},
        {"subscription S1", insertSubscriptionRow(s, 1, "S1")},
        {"subscription S2", insertSubscriptionRow(s, 2, "S2")},
        {"link BIG-S1", insertSubscriptionLink(s, 1, 1)},
        {"link COMBO-S2", insertSubscriptionLink(s, 2, 2)},
        {"S1 QUEUE", insertSubscriptionOption(s, 1, 1, "ROUTE", 1, "QUEUE", "Q.BIG")},
        {"S1 PRIO", insertSubscriptionOption(s, 1, 1, "ROUTE", 2, "PRIO", "1")},
        {"S2 LEVEL", insertSubscriptionOption(s, 2, 1, "AUDIT", 1, "LEVEL", "HIGH")},
    };
    int ok = 1;
    for (const Step& step : steps) {
        // Anything but exactly one inserted row counts as a failure, 0 included, and the loop goes
        // on so that each failed row is named.
        if (step.result != 1) {
            ADD_FAILURE() << "rules fixture row " << step.what << ": " << step.result << " " << lastError(s);
            ok = 0;
        }
    }
    return ok;
}

}  // namespace qorv::testing
