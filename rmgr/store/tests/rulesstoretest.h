/*
 * Gives each test a store made by CreateDB on the session of a DbTest database, with small
 * builders for the fixed-size records that the store takes. SetUp prepares the database first,
 * then zeroes the properties and creates the store from their address; TearDown undoes this in
 * reverse. The build helpers insert rows directly, past the store, and so write the id counters
 * themselves. params() turns a captured message into strings that a test can compare in one step.
 */
#pragma once
// A store over a fresh seeded database, with record builders and the rows most checks start from.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "pvx26tools/zrerror.h"
#include "testing/capturedmessages.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "testing/rulesfixtures.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmvdb.h"

namespace zrrtest {

template <class R>
R guarded() {
    return qorv::testing::guardedRecord<R>();
}

inline ZRRApp appKey(const std::string& name) {
    ZRRApp key = guarded<ZRRApp>();
    // strncpy stops one byte short of the field, so a name of that length or longer relies on the
    // last byte left by guarded() for its terminator.
    std::strncpy(key.appName, name.c_str(), sizeof key.appName - 1);
    return key;
}

inline ZRRMsg msgKey(const std::string& app, const std::string& msg) {
    ZRRMsg key = guarded<ZRRMsg>();
    std::strncpy(key.appName, app.c_str(), sizeof key.appName - 1);
    std::strncpy(key.msgName, msg.c_str(), sizeof key.msgName - 1);
    return key;
}

inline ZRRMsgData msgData(const std::string& evalType = "") {
    ZRRMsgData data = guarded<ZRRMsgData>();
    std::strncpy(data.evalType, evalType.c_str(), sizeof data.evalType - 1);
    return data;
}

inline ZRRAppUpdate appUpdate(const std::string& name) {
    ZRRAppUpdate update = guarded<ZRRAppUpdate>();
    std::strncpy(update.newAppName, name.c_str(), sizeof update.newAppName - 1);
    return update;
}

inline ZRRRule ruleKey(const std::string& app, const std::string& msg, const std::string& rule) {
    ZRRRule key = guarded<ZRRRule>();
    std::strncpy(key.appName, app.c_str(), sizeof key.appName - 1);
    std::strncpy(key.msgName, msg.c_str(), sizeof key.msgName - 1);
    std::strncpy(key.ruleName, rule.c_str(), sizeof key.ruleName - 1);
    return key;
}

inline ZRRRuleData ruleData(int32_t active = 1) {
    ZRRRuleData data = guarded<ZRRRuleData>();
    data.ruleActive = active;
    return data;
}

inline ZRRRuleUpdate ruleUpdate(const std::string& name, int32_t active = 1) {
    ZRRRuleUpdate update = guarded<ZRRRuleUpdate>();
    std::strncpy(update.newRuleName, name.c_str(), sizeof update.newRuleName - 1);
    update.ruleActive = active;
    return update;
}

inline std::vector<std::string> params(const qorv::testing::Messages& messages, int32_t code) {
    // With no message of this code the result is a one-element placeholder, so a comparison fails
    // with readable text instead of a null dereference.
    const QORV::UTIK::UserMessage* message = messages.First(code);
    return message == nullptr ? std::vector<std::string>{"<not posted>"}
                              : qorv::testing::Messages::Parameters(*message);
}

class RulesStoreTest : public qorv::testing::DbTest {
  protected:
    void SetUp() override {
        qorv::testing::DbTest::SetUp();
        // A skip in the base SetUp returns from that function only, so it is tested here before
        // the session is used.
        if (IsSkipped()) return;
        QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
        ZRClearError();
        std::memset(static_cast<void*>(&m_props), 0, sizeof m_props);
        m_store.reset(CreateDB(&session(), &m_props));
        ASSERT_NE(nullptr, m_store);
    }
    void TearDown() override {
        // The store was created on the session, so it goes before the base class tears the fixture
        // down.
        m_store.reset();
        qorv::testing::DbTest::TearDown();
    }

    ZRRMVDb& store() { return *m_store; }
    std::string dump() { return qorv::testing::dumpTables(session(), qorv::testing::kRulesTables); }

    // Group "G" (1) using message type "T" (1); group "B" (2) without a type.
    void buildGT() {
        ASSERT_EQ(1, qorv::testing::insertRulesApp(session(), 1, "G"));
        ASSERT_EQ(1, qorv::testing::insertRulesMsgType(session(), 1, "T"));
        ASSERT_EQ(1, qorv::testing::insertRulesMsgLink(session(), 1, 1));
        ASSERT_EQ(1, qorv::testing::insertRulesApp(session(), 2, "B"));
        // The counters hold the highest ids inserted above: 2 for the groups, 1 for the types.
        setCounter("APP_ID", 2);
        setCounter("MSG_ID", 1);
    }

    // GT: group "G" (1) using message type "T" (1); GT2: group "G2" (2) using "T2" (2).
    void buildRuleSets() {
        using namespace qorv::testing;
        ASSERT_EQ(1, insertRulesApp(session(), 1, "G"));
        ASSERT_EQ(1, insertRulesMsgType(session(), 1, "T"));
        ASSERT_EQ(1, insertRulesMsgLink(session(), 1, 1));
        ASSERT_EQ(1, insertRulesApp(session(), 2, "G2"));
        ASSERT_EQ(1, insertRulesMsgType(session(), 2, "T2"));
        ASSERT_EQ(1, insertRulesMsgLink(session(), 2, 2));
        setCounter("APP_ID", 2);
        setCounter("MSG_ID", 2);
    }

    // The global counter of an id type, as rows added without the store leave it.
    void setCounter(const char* idType, int32_t last) {
        // A failed ASSERT leaves this helper only; the caller runs on.
        ASSERT_EQ(1, exec("INSERT INTO ZRR_APP_CNTR (ID_TYPE, CHG_ACT, SEQ_NUM) VALUES (?, 0, ?)", {idType, last}));
    }

    // Declared before m_store, so it outlives the store that was given its address.
    ZRRProperties m_props;
    std::unique_ptr<ZRRMVDb> m_store;
};

}  // namespace zrrtest
