/*
 * Gives tests short calls for filling the rules tables and a helper for preparing API records. The
 * default arguments describe the simplest valid shape: a top '&' group with two members, no second
 * operand, one reference. Ids are always the caller's choice, and rows refer to each other only
 * through them.
 */
#pragma once
// Readable builders for rows of the rules tables; each inserts one row with bound values and returns
// the insert's result (1 for one row). Columns not named get their usual neutral values.
#include <cstdint>
#include <cstring>
#include <string>

#include "pvx26base/pvx26base.h"
#include "zrcommon/zrctyparray.h"

namespace qorv::testing {

// A record of the rules API, zeroed, with its guard word set.
template <class R>
R guardedRecord() {
    // R has to be plain data with a guard member, because the memset overwrites every byte,
    // including anything a constructor set up.
    R record;
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    // This must follow the memset, which would otherwise clear the guard again.
    record.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    return record;
}

int insertRulesApp(ZRSesDBBase& s, int32_t appId, const std::string& name);
int insertRulesMsgType(ZRSesDBBase& s, int32_t msgId, const std::string& name,
                       const std::string& evalType = "VELDRA_FORMATTER");
int insertRulesMsgLink(ZRSesDBBase& s, int32_t appId, int32_t msgId);
int insertRule(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t ruleId, const std::string& name);
int insertRulesExp(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum,
                   const std::string& text);
// The defaults suit a root group joining two members; a nested group needs its parent's number,
// and a '|' group needs argCnt 1.
int insertRulesBoolean(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum,
                       const std::string& oper = "&", int32_t argCnt = 2, int32_t parent = 0);
int insertRulesArg(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t ruleId, int32_t seqNum,
                   int32_t opernId, const std::string& value = " ");
int insertRulesOperation(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t opernId, int32_t operId,
                         int32_t fldInstId1, int32_t fldInstId2 = 0);
// refCnt should equal the number of field instances in use that name this field, not the number of
// arguments that test it.
int insertRulesField(ZRSesDBBase& s, int32_t fldId, const std::string& name, int32_t refCnt = 1);
// refCnt counts operand positions of operations in use plus field functions in use that name this
// instance.
int insertRulesFieldInstance(ZRSesDBBase& s, int32_t fldInstId, int32_t fldId, int32_t instance,
                             int32_t refCnt = 1);
int insertRulesFieldFunc(ZRSesDBBase& s, int32_t fldFuncId, int32_t operId, int32_t funcId, int32_t fldInstId,
                         const std::string& compareValue = " ", const std::string& funcParams = " ");
int insertRulesSubscription(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t subsId, const std::string& name);
int insertRulesSubsLink(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t ruleId, int32_t subsId);
int insertRulesAction(ZRSesDBBase& s, int32_t appId, int32_t msgId, int32_t subsId, int32_t actSeqNum,
                      const std::string& actName, int32_t optSeqNum = 1, const std::string& optName = "default",
                      const std::string& optVal = "default");

}  // namespace qorv::testing
