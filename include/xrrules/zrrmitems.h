#pragma once
// The items the rules import/export gathers from an export file and hands to the rules manager's
// imports: one rule (OneRule) and one subscription with its actions and their option records
// (ZRRMSubscriptionSet, ZRRMActionSet, ZRRMOptionSet). Both sides use these definitions.
#include <cstdint>
#include <cstring>

#include "pvx26tools/zrargs.h"
#include "xrperms/zrvdb.h"
#include "xrrules/zrrapi.h"
#include "zrcommon/narray.h"
#include "zrcommon/zrctyparray.h"

namespace zrr_items {
// Zero bytes with the guard word set, as every request record starts.
template <class R>
void clearRecord(R& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.guard = static_cast<decltype(record.guard)>(ZR_RECORD_GUARD);
}
}  // namespace zrr_items

// One option record of an imported action: its key (with the action sequence number as the file
// gives it) and its value and option sequence number.
struct ZRRMOptionSet {
    ZRROption option;
    ZRROptionReadData data;
};

// One imported action; its option records stand at 0 .. optionCount - 1 in file order. Reading a
// record with options.At(i) past the capacity grows the store to i + 8 zeroed records.
struct ZRRMActionSet {
    ZRRAction action;
    ZRRActionReadData data;
    ZRctypArray<ZRRMOptionSet> options;
    int32_t optionCount = 0;

    ZRRMActionSet() {
        zrr_items::clearRecord(action);
        zrr_items::clearRecord(data);
    }
    ~ZRRMActionSet() { options.FreeRowBuffer(); }
    ZRRMActionSet(const ZRRMActionSet&) = delete;
    ZRRMActionSet& operator=(const ZRRMActionSet&) = delete;
};

// One imported subscription. record 10007 carries no owner: data.owner stays empty. The action list
// owns its action sets.
struct ZRRMSubscriptionSet {
    char keyName[ZRR_NAME_SIZE];
    ZRRSubs subs;
    ZRRSubsData data;
    NArray<ZRRMActionSet, 1> actions{1, true};
    int32_t actionCount = 0;

    ZRRMSubscriptionSet() { Reset(); }
    ZRRMSubscriptionSet(const ZRRMSubscriptionSet&) = delete;
    ZRRMSubscriptionSet& operator=(const ZRRMSubscriptionSet&) = delete;

    // Empty again for the next subscription of a file.
    void Reset() {
        std::memset(keyName, 0, sizeof keyName);
        zrr_items::clearRecord(subs);
        zrr_items::clearRecord(data);
        actions.RemoveAll();
        actionCount = 0;
    }
};

// One imported rule. The stored* members are filled by the import for its comparison; the argument
// rows come from files of the older layout only.
struct OneRule {
    ZRRRule rule;
    ZRRRuleData ruleData;
    ZRRRule storedRule;
    ZRRRuleData storedRuleData;
    ZRRExp exp;
    ZRRExpData expData;
    ZRRExp storedExp;
    ZRRExpData storedExpData;
    // Names of the subscriptions the rule links to, in file order; and those of the stored rule.
    NSearchArray<StringArg, 1> links{1, true};
    NSearchArray<StringArg, 1> storedLinks{1, true};
    ZRctypArray<ZRRArgData> args;
    ZRctypArray<ZRUserPermissionData> perms;
    int32_t argCount = 0;
    int32_t permCount = 0;
    int32_t replace = 0;
    int32_t oldArgs = 0;
    // Set, with the subscription's name, when a link names a subscription neither stored nor in the file.
    int32_t missingLink = 0;
    char missingLinkName[ZRR_NAME_SIZE];
    int32_t newName = 0;

    OneRule() { Reset(); }
    ~OneRule() {
        args.FreeRowBuffer();
        perms.FreeRowBuffer();
    }
    OneRule(const OneRule&) = delete;
    OneRule& operator=(const OneRule&) = delete;

    // Empty again for the next rule of a file (the array stores are kept for reuse).
    void Reset() {
        zrr_items::clearRecord(rule);
        zrr_items::clearRecord(ruleData);
        zrr_items::clearRecord(storedRule);
        zrr_items::clearRecord(storedRuleData);
        zrr_items::clearRecord(exp);
        zrr_items::clearRecord(expData);
        zrr_items::clearRecord(storedExp);
        zrr_items::clearRecord(storedExpData);
        links.RemoveAll();
        storedLinks.RemoveAll();
        args.Clear();
        perms.Clear();
        argCount = 0;
        permCount = 0;
        replace = 0;
        oldArgs = 0;
        missingLink = 0;
        std::memset(missingLinkName, 0, sizeof missingLinkName);
        newName = 0;
    }
};
