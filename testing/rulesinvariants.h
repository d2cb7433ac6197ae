#pragma once
// What every committed state of the rules tables must satisfy, whoever wrote it: argument rows with
// their operations, reference counts equal to a recount of the references, argument and group
// numbering, and group shapes whose counts and parents the rules engine can evaluate.
#include <cstdint>
#include <string>
#include <vector>

#include "pvx26base/pvx26base.h"
#include "testing/exprref.h"

namespace qorv::testing {

// Whether each rule and subscription must have its one grant. Rules written through the store alone
// (the rule parser's own tests) are registered with no one, and their checks leave the grants out.
enum class GrantCheck { kOn, kOff };

// "" when every invariant holds; otherwise one line per violation.
std::string CheckRulesInvariants(ZRSesDBBase& session, GrantCheck grants = GrantCheck::kOn);

// The same for the format tables (format rows, fields of formats, components of compound formats) and
// for the grants (permission rows of a grant without its component rows): "" when no row points at a
// row that is not there.
std::string CheckFormatInvariants(ZRSesDBBase& session);
std::string CheckGrantInvariants(ZRSesDBBase& session);

// The check that each rule's stored text gives the rule's rows needs the rule parser, which this
// library does not link: a test program that has it sets the check, and CheckRulesInvariants adds its
// report. Null: no such check.
using RuleTextCheck = std::string (*)(ZRSesDBBase& session);
void SetRuleTextCheck(RuleTextCheck check);

// The groups and arguments of one rule apart from ids, one line per row: operands by field name and
// instance, field functions by content, no reference counts. Two rules with the same form evaluate
// alike. With `anyAggregateValue`, the compare value of a field function other than EQUAL_TO is left
// out: it is the text the argument's value was written in, which a text written anew may give in
// another form ("+5" as "5") or, for a function written out, not at all.
std::string RuleForm(ZRSesDBBase& session, int32_t appId, int32_t msgId, int32_t ruleId,
                     bool anyAggregateValue = false);

// The boolean-group and argument rows of one rule, in sequence order.
void LoadRuleRows(ZRSesDBBase& session, int32_t appId, int32_t msgId, int32_t ruleId,
                  std::vector<BooleanRow>& groups, std::vector<ArgumentRow>& arguments);

}  // namespace qorv::testing
