/*
 * Builds zeroed, guarded permission records, reads captured messages back as codes and parameters,
 * and gives a fixture that shows the permission tables as strings and sets. SetUp creates one
 * store per user after the base fixture has its sessions, and TearDown drops the stores before
 * those sessions go. A test typically calls buildGT, acts through ownerStore() or otherStore(),
 * then takes a grant id from grantOf and passes it to rights or pathOf. Those views read through
 * session(), not through a store.
 */
#pragma once
// Two users, each with a rules store over his own session, and the rows and records the permission,
// subscription, action and option checks start from.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pvx26tools/zrerror.h"
#include "testing/capturedmessages.h"
#include "testing/dumptables.h"
#include "testing/rmgrfixtures.h"
#include "testing/rows.h"
#include "testing/rulesfixtures.h"
#include "testing/testusers.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmvdb.h"

namespace rmperm {

inline ZRPermissionData right(const char* name, const char* value) {
    ZRPermissionData p;
    // Zeroing comes first because it would wipe the guard; fields not set below stay zero.
    std::memset(&p, 0, sizeof p);
    qorv::testing::fillName(p.attrName, name), qorv::testing::fillName(p.attrValue, value);
    p.guard = ZR_RECORD_GUARD;
    return p;
}

inline ZRUserPermissionData userRight(const std::string& user, const char* name, const char* value) {
    ZRUserPermissionData u;
    std::memset(&u, 0, sizeof u);
    // The nested record brings its own guard from right(), so the inner and the outer record are
    // both guarded.
    u.permission = right(name, value);
    qorv::testing::fillName(u.participantName, user);
    u.guard = ZR_RECORD_GUARD;
    return u;
}

inline std::vector<std::string> params(const qorv::testing::Messages& m, int32_t code) {
    // First gives null when the code was not posted; the placeholder then makes a comparison fail
    // with a readable value instead of dereferencing null.
    const QORV::UTIK::UserMessage* message = m.First(code);
    return message == nullptr ? std::vector<std::string>{"<not posted>"}
                              : qorv::testing::Messages::Parameters(*message);
}

// Error records of the rules manager's set among the captured ones.
inline std::vector<int> rulesCodes(const qorv::testing::Messages& m) {
    // Codes keep the capture order and repeats stay in, so an expected list fixes both number and
    // sequence.
    std::vector<int> codes;
    for (const auto* r : m.Records())
        if (r->GetLogName() == "ZRRmgr" && r->IsError()) codes.push_back(r->GetCode());
    return codes;
}

// Audit records of the rules manager ("ZRRmgr", flag 512).
inline int auditRecords(const qorv::testing::Messages& m) {
    int n = 0;
    // The condition counts as 1 or 0, so a record adds to the sum only when name and flag both
    // match.
    for (const auto* r : m.Records()) n += r->GetLogName() == "ZRRmgr" && r->GetFlag() == 512;
    return n;
}

class PermStoresTest : public qorv::testing::TwoUserDbTest {
  protected:
    void SetUp() override {
        TwoUserDbTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so it has to
        // be tested here before the sessions are used.
        if (IsSkipped() || HasFatalFailure()) return;
        QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
        ZRClearError();
        std::memset(static_cast<void*>(&m_ownerProps), 0, sizeof m_ownerProps);
        std::memset(static_cast<void*>(&m_otherProps), 0, sizeof m_otherProps);
        m_ownerStore.reset(CreateDB(&ownerSession(), &m_ownerProps));
        m_otherStore.reset(CreateDB(&otherSession(), &m_otherProps));
        ASSERT_NE(nullptr, m_ownerStore);
        ASSERT_NE(nullptr, m_otherStore);
    }
    void TearDown() override {
        // The stores work over the base fixture's sessions and must go first. After an early
        // return from SetUp they are empty and reset does nothing.
        m_ownerStore.reset();
        m_otherStore.reset();
        TwoUserDbTest::TearDown();
    }

    ZRRMVDb* ownerStore() { return m_ownerStore.get(); }
    ZRRMVDb* otherStore() { return m_otherStore.get(); }

    // Group "G" (1) using message type "T" (1); rule "R" (1).
    void buildGT(const std::vector<std::string>& rules = {"R"}) {
        using namespace qorv::testing;
        // A failing ASSERT leaves only this function; the calling test carries on unless it checks
        // HasFatalFailure.
        ASSERT_EQ(1, insertRulesApp(session(), 1, "G"));
        ASSERT_EQ(1, insertRulesMsgType(session(), 1, "T"));
        ASSERT_EQ(1, insertRulesMsgLink(session(), 1, 1));
        // Rule ids follow the position in the list: {"R", "Q"} gives R id 1 and Q id 2, and the
        // RULE_ID counter below becomes 2.
        for (size_t i = 0; i < rules.size(); ++i)
            ASSERT_EQ(1, insertRule(session(), 1, 1, static_cast<int32_t>(i + 1), rules[i]));
        // The counter rows match the highest ids inserted above: 1 for the group, 1 for the
        // message type, and the number of rules.
        ASSERT_EQ(1, exec("INSERT INTO ZRR_APP_CNTR (ID_TYPE, CHG_ACT, SEQ_NUM) VALUES ('APP_ID', 0, 1)"));
        ASSERT_EQ(1, exec("INSERT INTO ZRR_APP_CNTR (ID_TYPE, CHG_ACT, SEQ_NUM) VALUES ('MSG_ID', 0, 1)"));
        ASSERT_EQ(1, exec("INSERT INTO ZRR_RULESET_CNTR (APP_ID, MSG_ID, ID_TYPE, CHG_ACT, SEQ_NUM) "
                          "VALUES (1, 1, 'RULE_ID', 0, ?)",
                          {static_cast<int32_t>(rules.size())}));
    }

    // OTHER becomes a participant through his own session.
    void otherJoins() { ASSERT_EQ(1, qorv::testing::makeParticipant(otherSession())); }

    std::string snapshot() { return qorv::testing::rulesSnapshot(session()); }

    // The grant whose first level is the item (hierarchy 4 rule, 5 subscription); 0 when none.
    int32_t grantOf(int32_t hierarchy, const std::string& key) {
        // MAX gives one row even without a match, and COALESCE turns its null into 0. With several
        // grants for the item the highest id wins.
        return queryInt(
            "SELECT COALESCE(MAX(GRANT_ID), 0) FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = ? AND "
            "SEQ_NUM = 1 AND CMPNT_KEY = ?",
            {hierarchy, key});
    }

    // "participant/attribute=value" of every right on a grant.
    std::set<std::string> rights(int32_t grant) {
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        const int rows = st->execute(
            "SELECT P.PARTICIPANT_NAME, L.ATTR_NAME, L.ATTR_VAL FROM ZR_PERMISSION_LIST L, ZR_PARTICIPANT P "
            "WHERE L.PARTICIPANT_ID = P.PARTICIPANT_ID AND L.GRANT_ID = ?",
            {grant});
        // A set makes the comparison independent of row order; a query without rows gives an empty
        // set.
        std::set<std::string> out;
        for (int r = 0; r < rows; ++r)
            out.insert(std::string(st->column(r, 0).view()) + "/" + std::string(st->column(r, 1).view()) +
                       "=" + std::string(st->column(r, 2).view()));
        return out;
    }

    // "hierarchy:key" of a grant's levels, in order.
    std::string pathOf(int32_t grant) {
        // Levels (4, R) and (2, G) in SEQ_NUM order give "4:R,2:G"; a grant without levels gives
        // "".
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        const int rows = st->execute(
            "SELECT HIERARCHY_ID, CMPNT_KEY FROM ZR_CMPNT_GRANT WHERE GRANT_ID = ? ORDER BY SEQ_NUM",
            {grant});
        std::string out;
        for (int r = 0; r < rows; ++r)
            out += (r > 0 ? "," : "") + std::string(st->column(r, 0).view()) + ":" +
                   std::string(st->column(r, 1).view());
        return out;
    }

    // The default rights of an item the user owns.
    std::set<std::string> ownedBy(const std::string& user) {
        // PUBLIC may read but is denied updates here, whereas publicOwned gives PUBLIC the owner
        // and update rights themselves.
        return {user + "/Owner=Granted", user + "/Read=Granted", user + "/Update=Granted",
                "PUBLIC/Read=Granted", "PUBLIC/Update=DenyAll"};
    }
    std::set<std::string> publicOwned() {
        return {"PUBLIC/Owner=Granted", "PUBLIC/Read=Granted", "PUBLIC/Update=Granted"};
    }

    // Declared before the stores, so the property records handed to CreateDB outlive them.
    ZRRProperties m_ownerProps;
    ZRRProperties m_otherProps;

  private:
    // The fixture keeps ownership; the pointers from ownerStore() and otherStore() are valid only
    // until TearDown.
    std::unique_ptr<ZRRMVDb> m_ownerStore;
    std::unique_ptr<ZRRMVDb> m_otherStore;
};

}  // namespace rmperm
