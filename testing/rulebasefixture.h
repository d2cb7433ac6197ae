#pragma once
// Row builders for the rules tables and the named rule base fixture engine tests share:
//   F-R: application group 1 "G", message type 1 "T";
//     rule 1 "BIG":   AMOUNT INT> 100, subscription 1 "S1": ROUTE (QUEUE=Q.BIG, PRIO=1);
//     rule 2 "COMBO": CCY STRING= 'USD' in group 1 ('&', 2 of its members, root) and, in group 2
//                     ('|', 1 member, parent 1), AMOUNT INT> 1000 or CTRY STRING= 'US';
//                     subscription 2 "S2": AUDIT (LEVEL=HIGH).
//   Results: AMOUNT=150 hits BIG only; CCY=USD with CTRY=US (AMOUNT=50) hits COMBO only; CCY=USD
//   alone hits nothing; AMOUNT=2000 with CCY=USD hits BIG then COMBO.
// They sit on top of the seed rows (field, field instance and field function 0, the operators).
#include <cstdint>
#include <string>

#include "pvx26base/pvx26base.h"

namespace qorv::testing {

inline constexpr int32_t kRulesAppId = 1;
inline constexpr int32_t kRulesMsgId = 1;
inline constexpr const char* kRulesAppName = "G";
inline constexpr const char* kRulesMsgName = "T";

inline constexpr int32_t kOperatorIntGreater = 3;   // "INT>"
inline constexpr int32_t kOperatorStringEqual = 8;  // "STRING="

// Rows of rule base kRulesAppId/kRulesMsgId; each returns the insert's result (1 for one row).
int insertRuleRow(ZRSesDBBase& s, int32_t ruleId, const std::string& name, int32_t argumentCount,
                  int32_t active = 1);
// An operation on one field instance with no field functions and no second operand.
int insertOperationRow(ZRSesDBBase& s, int32_t operationId, int32_t fieldInstanceId, int32_t operatorId);
int insertBooleanRow(ZRSesDBBase& s, int32_t ruleId, int32_t sequence, const std::string& text,
                     int32_t argumentCount, int32_t parentSequence);
// valueLength -1 stores the value's own length.
int insertArgumentRow(ZRSesDBBase& s, int32_t ruleId, int32_t operationId, const std::string& value,
                      int32_t wholePart, int32_t group, int32_t valueLength = -1);
int insertSubscriptionRow(ZRSesDBBase& s, int32_t subscriptionId, const std::string& name, int32_t active = 1);
int insertSubscriptionLink(ZRSesDBBase& s, int32_t ruleId, int32_t subscriptionId);
int insertSubscriptionOption(ZRSesDBBase& s, int32_t subscriptionId, int32_t actionSequence,
                             const std::string& action, int32_t optionSequence, const std::string& optionName,
                             const std::string& optionValue);

// Application group, message type, fields AMOUNT (1), CCY (2), CTRY (3) with instances 1 to 3, and
// the rule base F-R. 1 when every row went in, else 0 with a gtest failure naming the row.
int insertRulesFixture(ZRSesDBBase& s);

}  // namespace qorv::testing
