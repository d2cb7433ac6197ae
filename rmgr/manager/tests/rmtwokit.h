#pragma once
// Two groups sharing one message type, made by OWNER through the facade: G and G2 use T; in G/T the
// rules R1 ("A INT= 1 & B INT= 2", linked to S1) and R2 ("C STRING= 'x'"), the subscriptions S1
// (putqueue, QUE_FORMAT "Q1") and S2 (route, unlinked); in G2/T the rule R3.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pvx26tools/zrerror.h"
#include "rmpermkit.h"
#include "testing/capturedmessages.h"
#include "testing/rmgrfixtures.h"
#include "testing/rulesinvariants.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmgrset.h"

namespace rmtwo {

using Strings = std::vector<std::string>;

class TwoGroupsTest : public qorv::testing::RulesManagerTwoUserTest {
  protected:
    void SetUp() override {
        RulesManagerTwoUserTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        using namespace qorv::testing;
        QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
        ASSERT_EQ(1, makeMessageType(ownerMgr(), "G", "T",
                                     {{"R1", "A INT= 1 & B INT= 2", {"S1"}}, {"R2", "C STRING= 'x'"}},
                                     {{"S1", {{"putqueue", {{"QUE_FORMAT", "Q1"}}}}}, {"S2", {{"route", {}}}}}));
        ASSERT_EQ(1, makeMessageType(ownerMgr(), "G2", "T", {{"R3", "D INT= 3"}}));
        ASSERT_EQ("", invariants());
        ZRClearError();
    }

    ZRRMVDb* ownerStore() { return ZRRMgrSetInspector::store(ownerMgr()); }
    ZRRMVDb* otherStore() { return ZRRMgrSetInspector::store(otherMgr()); }
    std::string snapshot() { return qorv::testing::rulesSnapshot(session()); }
    std::string invariants() { return qorv::testing::CheckRulesInvariants(session()); }

    int32_t msgId(const std::string& name) {
        return queryInt("SELECT COALESCE(MAX(MSG_ID), 0) FROM ZRR_MSG_MSTR WHERE MSG_NAME = ?", {name});
    }
    int32_t appId(const std::string& name) {
        return queryInt("SELECT COALESCE(MAX(APP_ID), 0) FROM ZRR_APP WHERE APP_NAME = ?", {name});
    }
    // The names of a table's rows of one group and message type, in name order.
    Strings names(const char* table, const char* column, const std::string& app, const std::string& msg) {
        const std::string sql = std::string("SELECT X.") + column + " FROM " + table +
                                " X, ZRR_APP A, ZRR_MSG_MSTR M WHERE X.APP_ID = A.APP_ID AND X.MSG_ID = M.MSG_ID"
                                " AND A.APP_NAME = ? AND M.MSG_NAME = ? ORDER BY X." + column;
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        const int rows = st->execute(sql.c_str(), {app, msg});
        Strings out;
        for (int r = 0; r < rows; ++r) out.emplace_back(st->column(r, 0).view());
        return out;
    }
    Strings rules(const std::string& app, const std::string& msg) { return names("ZRR_RULE", "RULE_NAME", app, msg); }
    Strings subscriptions(const std::string& app, const std::string& msg) {
        return names("ZRR_SUBN_LIST", "SUBN_NAME", app, msg);
    }
    // Whether the group uses the message type.
    bool linked(const std::string& app, const std::string& msg) {
        return queryInt("SELECT COUNT(*) FROM ZRR_MSG X, ZRR_APP A, ZRR_MSG_MSTR M WHERE X.APP_ID = A.APP_ID AND "
                        "X.MSG_ID = M.MSG_ID AND A.APP_NAME = ? AND M.MSG_NAME = ?",
                        {app, msg}) == 1;
    }
    // The group- or type-level keys of the permission records of rules and subscriptions.
    Strings componentKeys(int32_t hierarchy) {
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        const int rows = st->execute(
            "SELECT DISTINCT CMPNT_KEY FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = ? ORDER BY CMPNT_KEY", {hierarchy});
        Strings out;
        for (int r = 0; r < rows; ++r) out.emplace_back(st->column(r, 0).view());
        return out;
    }
    // Runs the call with the permission records' table away: it succeeds only when it never touches it.
    long withoutPermissionTable(const std::function<long()>& call) {
        EXPECT_GE(exec("ALTER TABLE ZR_CMPNT_GRANT RENAME TO ZR_CMPNT_GRANT_AWAY"), 0);
        const long result = call();
        EXPECT_GE(exec("ALTER TABLE ZR_CMPNT_GRANT_AWAY RENAME TO ZR_CMPNT_GRANT"), 0);
        return result;
    }
    // The first field (the record code) of each line.
    static Strings codes(const std::string& text) {
        Strings out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) out.push_back(line.substr(0, line.find(',')));
        return out;
    }
};

}  // namespace rmtwo
