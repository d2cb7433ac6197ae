#pragma once
// The generated rule base of bench/rulesgen.h stored through the rules manager.
#include <string>
#include <vector>

#include "bench/rulesgen.h"
#include "pvx26base/zrsesdbbase.h"
#include "testing/rmgrfixtures.h"
#include "xrrules/zrrmgrset.h"

namespace rulesbase {

// Groups, message types and the generated rules with their texts; a message type's subscription (two
// actions) is made with its first link. One transaction of the caller around everything.
inline bool make(ZRRMgrSet& mgr, ZRSesDBBase& session, int count) {
    if (session.beginTransaction() != 1) return false;
    bool ok = true;
    for (int g = 0; ok && g < rulesgen::kGroups; ++g) {
        const ZRRApp key = qorv::testing::appKey(rulesgen::groupName(g));
        const ZRRAppData data = qorv::testing::appData();
        ok = mgr.ZRRMgrAddApp(&key, &data) == 1;
    }
    for (int t = 0; ok && t < rulesgen::kMessageTypes; ++t) {
        const ZRRMsg key = qorv::testing::msgKey(rulesgen::groupOfType(t), rulesgen::messageTypeName(t));
        const ZRRMsgData data = qorv::testing::msgData();
        ok = mgr.ZRRMgrAddMsg(&key, &data) == 1;
    }
    for (int t = 0; ok && t < rulesgen::kMessageTypes; ++t)
        ok = qorv::testing::makeSubscription(mgr, rulesgen::groupOfType(t), rulesgen::messageTypeName(t),
                                             rulesgen::subscriptionName(t),
                                             {{rulesgen::actionName(0), {{"QUEUE", "Q" + std::to_string(t)}}},
                                              {rulesgen::actionName(1), {{"FORMAT", "F,1"}, {"MAP", "M\\2"}}}}) == 1;
    const auto rules = rulesgen::Generator().Make(count);
    for (size_t i = 0; ok && i < rules.size(); ++i) {
        const rulesgen::Rule& rule = rules[i];
        std::vector<std::string> links;
        if (rule.linked) links.push_back(rulesgen::subscriptionName(static_cast<int>(i % rulesgen::kMessageTypes)));
        ok = qorv::testing::makeRule(mgr, rule.app, rule.msg, rule.name, rule.text, links) == 1;
    }
    if (!ok) {
        session.rollbackTransaction();
        return false;
    }
    return session.commitTransaction() == 1;
}

}  // namespace rulesbase
