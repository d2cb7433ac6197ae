#pragma once
// The byte-packed records in which rules items travel between the rules manager, the store and the
// programs that drive them. Text fields are NUL-terminated within their arrays; every record a caller
// passes in carries ZR_RECORD_GUARD in its guard word.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pvx26tools/zrdate.h"
#include "zrcommon/zrctyparray.h"

inline constexpr int ZRR_NAME_SIZE = 121;     // 120 characters and the terminator
inline constexpr int ZRR_TEXT64_SIZE = 65;    // owner, comment, comparison value
inline constexpr int ZRR_TEXT32_SIZE = 33;    // evaluation type, operator symbol
inline constexpr int ZRR_EXP_TEXT_SIZE = 16385;
inline constexpr int ZRR_FUNC_TEXT_SIZE = 560;
// The comparison value of a field function: 563 characters and the terminator.
inline constexpr int ZRR_FUNC_VALUE_SIZE = 564;

#pragma pack(push, 1)

struct ZRRApp {
    char appName[ZRR_NAME_SIZE];
    int32_t guard;
};

struct ZRRMsg {
    char appName[ZRR_NAME_SIZE];
    char msgName[ZRR_NAME_SIZE];
    int32_t guard;
};

struct ZRRRule {
    char appName[ZRR_NAME_SIZE];
    char msgName[ZRR_NAME_SIZE];
    char ruleName[ZRR_NAME_SIZE];
    int32_t guard;
};

// The expression and the arguments of a rule are named like the rule.
struct ZRRExp : ZRRRule {};
struct ZRRArg : ZRRRule {};

struct ZRRSubs {
    char appName[ZRR_NAME_SIZE];
    char msgName[ZRR_NAME_SIZE];
    char ruleName[ZRR_NAME_SIZE];  // may be empty: the subscription of the rule set
    char subsName[ZRR_NAME_SIZE];
    int32_t guard;
};

struct ZRRAction {
    char appName[ZRR_NAME_SIZE];
    char msgName[ZRR_NAME_SIZE];
    char ruleName[ZRR_NAME_SIZE];
    char subsName[ZRR_NAME_SIZE];
    char actName[ZRR_NAME_SIZE];
    char optName[ZRR_NAME_SIZE];  // the first option of a new action
    int32_t guard;
};

struct ZRROption {
    char appName[ZRR_NAME_SIZE];
    char msgName[ZRR_NAME_SIZE];
    char ruleName[ZRR_NAME_SIZE];
    char subsName[ZRR_NAME_SIZE];
    char actName[ZRR_NAME_SIZE];
    int32_t actSeqNum;  // 1 = first; 0 in a list request = every action
    char optName[ZRR_NAME_SIZE];
    int32_t guard;
};

struct ZRRAppData {
    ZRDate dtTmChg;
    int32_t chgAct;
    int32_t guard;
};

struct ZRRAppUpdate {
    char newAppName[ZRR_NAME_SIZE];
    int32_t guard;
};

struct ZRRMsgData {
    char evalType[ZRR_TEXT32_SIZE];  // empty: the formatter's evaluation when adding
    ZRDate dtTmChg;
    int32_t chgAct;
    int32_t guard;
};

struct ZRRRuleData {
    ZRDate dtTmChg;
    int32_t chgAct;
    int32_t argCnt;
    int32_t orCnd;
    int32_t subrId;
    int32_t ruleActive;
    ZRDate ruleEffDtTm;
    ZRDate ruleExpirDtTm;
    int32_t guard;
};

struct ZRRRuleUpdate {
    char newRuleName[ZRR_NAME_SIZE];
    int32_t ruleActive;
    int32_t guard;
};

// The guard stands after chgAct here, not at the end.
struct ZRRExpData {
    ZRDate dtTmChg;
    int32_t chgAct;
    int32_t guard;
    ZRDate effDtTm;
    ZRDate expirDtTm;
    char expText[ZRR_EXP_TEXT_SIZE];
};

struct ZRRArgData {
    ZRDate dtTmChg;
    int32_t chgAct;
    char fieldName1[ZRR_NAME_SIZE];
    int32_t operId;
    int32_t operType;
    char fieldName2[ZRR_NAME_SIZE];
    char compareValue[ZRR_TEXT64_SIZE];
    int32_t argActive;
    ZRDate argEffDtTm;
    ZRDate argExpirDtTm;
    int32_t seqNum;
    int32_t guard;
};

struct ZRRArgUpdate {
    char fieldName1[ZRR_NAME_SIZE];
    int32_t operId;
    int32_t operType;
    char fieldName2[ZRR_NAME_SIZE];
    char compareValue[ZRR_TEXT64_SIZE];
    int32_t argActive;
    int32_t guard;
};

struct ZRRSubsData {
    ZRDate dtTmChg;
    int32_t chgAct;
    int32_t subsActive;
    ZRDate effDtTm;
    ZRDate expirDtTm;
    char owner[ZRR_TEXT64_SIZE];
    char comment[ZRR_TEXT64_SIZE];
    int32_t guard;
};

struct ZRRSubsUpdate {
    char newSubsName[ZRR_NAME_SIZE];
    int32_t subsActive;
    char owner[ZRR_TEXT64_SIZE];
    char comment[ZRR_TEXT64_SIZE];
    int32_t guard;
};

struct ZRRActionData {
    ZRDate dtTmChg;
    int32_t chgAct;
    char optVal[ZRR_NAME_SIZE];  // value of the first option
    int32_t guard;
};

struct ZRRActionUpdate {
    char newActName[ZRR_NAME_SIZE];
    int32_t guard;
};

struct ZRROptionData {
    ZRDate dtTmChg;
    int32_t chgAct;
    char optVal[ZRR_NAME_SIZE];
    int32_t guard;
};

struct ZRROptionUpdate {
    char newOptName[ZRR_NAME_SIZE];
    char newOptVal[ZRR_NAME_SIZE];
    int32_t guard;
};

struct ZRRAppReadData {
    char appName[ZRR_NAME_SIZE];
    ZRDate dtTmChg;
    int32_t chgAct;
    int32_t guard;
};

struct ZRRMsgReadData {
    char appName[ZRR_NAME_SIZE];  // not filled by the message-type list
    char msgName[ZRR_NAME_SIZE];
    char evalType[ZRR_TEXT32_SIZE];
    ZRDate dtTmChg;
    int32_t chgAct;
    int32_t guard;
};

struct ZRRRuleReadData {
    int32_t ruleId;
    char ruleName[ZRR_NAME_SIZE];
    ZRDate dtTmChg;
    int32_t chgAct;
    int32_t argCnt;
    int32_t orCnd;
    int32_t subrId;
    int32_t ruleActive;
    ZRDate ruleEffDtTm;
    ZRDate ruleExpirDtTm;
    int32_t guard;
};

struct ZRRSubsReadData {
    char appName[ZRR_NAME_SIZE];
    char msgName[ZRR_NAME_SIZE];
    char ruleName[ZRR_NAME_SIZE];
    char subsName[ZRR_NAME_SIZE];
    int32_t subsId;
    ZRDate dtTmChg;
    int32_t chgAct;
    int32_t subsActive;
    ZRDate effDtTm;
    ZRDate expirDtTm;
    char owner[ZRR_TEXT64_SIZE];
    char comment[ZRR_TEXT64_SIZE];
    int32_t guard;
};

struct ZRRActionReadData {
    ZRDate dtTmChg;
    int32_t chgAct;
    char actName[ZRR_NAME_SIZE];
    int32_t actSeqNum;
    char optName[ZRR_NAME_SIZE];
    char optVal[ZRR_NAME_SIZE];
    int32_t guard;
};

struct ZRROptionReadData {
    ZRDate dtTmChg;
    int32_t chgAct;
    char actName[ZRR_NAME_SIZE];
    int32_t actSeqNum;
    char optName[ZRR_NAME_SIZE];
    char optVal[ZRR_NAME_SIZE];
    int32_t optSeqNum;
    int32_t guard;
};

struct ZRROperator {
    int32_t operId;
    char operSymbol[ZRR_TEXT32_SIZE];
    int32_t operType;
};

// One field function of an operand. It crosses the C interface: the layout is fixed to the byte, and
// whatever the library needs besides is kept outside it.
struct ZRRFldFunc {
    int32_t present;                     // in use: the operand has a function or a sibling condition
    char operation[ZRR_FUNC_TEXT_SIZE];  // operator keyword of a sub-field comparison, or the function name
    int32_t operId;
    int32_t funcId;
    int32_t startInst;
    char funcParams[ZRR_FUNC_TEXT_SIZE];
    char compareValue[ZRR_FUNC_VALUE_SIZE];  // trailing blanks are part of the value
    char relFldName[ZRR_FUNC_TEXT_SIZE];
    int32_t relFldInstId;  // the sibling field's instance id once stored, 0 before
};

struct ZRRArgExtData {
    ZRDate dtTmChg;
    int32_t chgAct;
    char fieldName1[ZRR_NAME_SIZE];
    int32_t instance1;
    ZRRFldFunc fldFunc1;
    int32_t fldFuncId1;
    int32_t operId;
    int32_t operType;
    char fieldName2[ZRR_NAME_SIZE];
    int32_t instance2;
    ZRRFldFunc fldFunc2;
    int32_t fldFuncId2;
    char compareValue[ZRR_TEXT64_SIZE];
    int32_t argActive;
    ZRDate argEffDtTm;
    ZRDate argExpirDtTm;
    int32_t seqNum;
    int32_t guard;
};

// A rule (type 1) or a subscription (type 2) for ownership and permission calls.
struct ZRRComponent {
    int32_t unused;
    int32_t type;
    void* key;  // a ZRRRule or a ZRRSubs
};

#pragma pack(pop)

static_assert(sizeof(ZRRApp) == 125 && sizeof(ZRRMsg) == 246 && sizeof(ZRRRule) == 367);
static_assert(sizeof(ZRRExp) == 367 && sizeof(ZRRArg) == 367 && sizeof(ZRRSubs) == 488);
static_assert(sizeof(ZRRAction) == 730 && sizeof(ZRROption) == 734);
static_assert(sizeof(ZRRAppData) == 22 && sizeof(ZRRAppUpdate) == 125 && sizeof(ZRRAppReadData) == 143);
static_assert(sizeof(ZRRMsgData) == 55 && sizeof(ZRRMsgReadData) == 297);
static_assert(sizeof(ZRRRuleData) == 66 && sizeof(ZRRRuleUpdate) == 129 && sizeof(ZRRRuleReadData) == 191);
static_assert(sizeof(ZRRArgData) == 373 && sizeof(ZRRArgUpdate) == 323);
static_assert(sizeof(ZRRSubsData) == 184 && sizeof(ZRRSubsUpdate) == 259 && sizeof(ZRRSubsReadData) == 672);
static_assert(sizeof(ZRRActionData) == 143 && sizeof(ZRROptionData) == 143);
static_assert(sizeof(ZRRActionUpdate) == 125 && sizeof(ZRRActionReadData) == 389);
static_assert(sizeof(ZRROptionUpdate) == 246 && sizeof(ZRROptionReadData) == 393);
static_assert(sizeof(ZRROperator) == 41 && sizeof(ZRRFldFunc) == 2264 && sizeof(ZRRArgExtData) == 4917);
static_assert(offsetof(ZRRFldFunc, present) == 0 && offsetof(ZRRFldFunc, operation) == 4 &&
              offsetof(ZRRFldFunc, operId) == 564 && offsetof(ZRRFldFunc, funcId) == 568 &&
              offsetof(ZRRFldFunc, startInst) == 572 && offsetof(ZRRFldFunc, funcParams) == 576 &&
              offsetof(ZRRFldFunc, compareValue) == 1136 && offsetof(ZRRFldFunc, relFldName) == 1700 &&
              offsetof(ZRRFldFunc, relFldInstId) == 2260);
static_assert(sizeof(ZRRExpData) == 16435 && offsetof(ZRRExpData, guard) == 18);
static_assert(sizeof(ZRRComponent) == 16);

namespace zrr_detail {

// True when the field holds its terminator. The field is copied out first: a packed member is never
// referenced in place.
template <size_t N>
inline bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

inline bool guarded(int32_t guard) {
    return static_cast<uint32_t>(guard) == ZR_RECORD_GUARD;
}

}  // namespace zrr_detail

// A record passed in is valid when it is there, carries the guard and every text field ends within
// its field.
inline bool IsValidRecord(const ZRRApp* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->appName);
}
inline bool IsValidRecord(const ZRRMsg* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->appName) &&
           zrr_detail::terminated(p->msgName);
}
inline bool IsValidRecord(const ZRRRule* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->appName) &&
           zrr_detail::terminated(p->msgName) && zrr_detail::terminated(p->ruleName);
}
inline bool IsValidRecord(const ZRRSubs* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->appName) &&
           zrr_detail::terminated(p->msgName) && zrr_detail::terminated(p->ruleName) &&
           zrr_detail::terminated(p->subsName);
}
inline bool IsValidRecord(const ZRRAction* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->appName) &&
           zrr_detail::terminated(p->msgName) && zrr_detail::terminated(p->ruleName) &&
           zrr_detail::terminated(p->subsName) && zrr_detail::terminated(p->actName) &&
           zrr_detail::terminated(p->optName);
}
inline bool IsValidRecord(const ZRROption* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->appName) &&
           zrr_detail::terminated(p->msgName) && zrr_detail::terminated(p->ruleName) &&
           zrr_detail::terminated(p->subsName) && zrr_detail::terminated(p->actName) &&
           zrr_detail::terminated(p->optName);
}
inline bool IsValidRecord(const ZRRAppData* p) {
    return p != nullptr && zrr_detail::guarded(p->guard);
}
inline bool IsValidRecord(const ZRRAppUpdate* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->newAppName);
}
inline bool IsValidRecord(const ZRRMsgData* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->evalType);
}
inline bool IsValidRecord(const ZRRRuleData* p) {
    return p != nullptr && zrr_detail::guarded(p->guard);
}
inline bool IsValidRecord(const ZRRRuleUpdate* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->newRuleName);
}
inline bool IsValidRecord(const ZRRArgData* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->fieldName1) &&
           zrr_detail::terminated(p->fieldName2) && zrr_detail::terminated(p->compareValue);
}
inline bool IsValidRecord(const ZRRArgUpdate* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->fieldName1) &&
           zrr_detail::terminated(p->fieldName2) && zrr_detail::terminated(p->compareValue);
}
inline bool IsValidRecord(const ZRRSubsData* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->owner) &&
           zrr_detail::terminated(p->comment);
}
inline bool IsValidRecord(const ZRRSubsUpdate* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->newSubsName) &&
           zrr_detail::terminated(p->owner) && zrr_detail::terminated(p->comment);
}
inline bool IsValidRecord(const ZRRActionData* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->optVal);
}
inline bool IsValidRecord(const ZRRActionUpdate* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->newActName);
}
inline bool IsValidRecord(const ZRROptionData* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->optVal);
}
inline bool IsValidRecord(const ZRROptionUpdate* p) {
    return p != nullptr && zrr_detail::guarded(p->guard) && zrr_detail::terminated(p->newOptName) &&
           zrr_detail::terminated(p->newOptVal);
}
