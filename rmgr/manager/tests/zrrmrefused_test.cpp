// The rules manager's change calls against a database that refuses one kind of statement (INSERT,
// UPDATE or DELETE on one table) at a time: a call that met the refusal answers 0 with -2729 and the
// database's words, and leaves nothing of its change, in the caller's transaction as in its own.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pvx26base/zrrefused.h"
#include "pvx26base/zrstatementfault.h"
#include "pvx26base/zrwriterlock.h"
#include "pvx26tools/zrerror.h"
#include "testing/dumptables.h"
#include "testing/rmgrfixtures.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmgrapi.h"

namespace {

using namespace qorv::testing;

using RefusedStatementTest = RulesManagerTest;
QORV_DB_TEST_BACKENDS(RefusedStatementTest);

struct Call {
    const char* name;
    std::function<long(ZRRMgrSet&)> call;
};

std::vector<Call> changeCalls() {
    return {
        {"ZRRMgrDeleteEntireMsg",
         [](ZRRMgrSet& h) {
             const ZRRMsg key = msgKey("SHOP", "ORDER_CSV");
             return ZRRMgrDeleteEntireMsg(&h, &key);
         }},
        {"ZRRMgrDeleteEntireApp",
         [](ZRRMgrSet& h) {
             const ZRRApp key = appKey("SHOP");
             return ZRRMgrDeleteEntireApp(&h, &key);
         }},
        {"ZRRMgrDeleteEntireRule",
         [](ZRRMgrSet& h) {
             const ZRRRule key = ruleKey("SHOP", "ORDER_CSV", "KEY_ACCOUNT");
             return ZRRMgrDeleteEntireRule(&h, &key);
         }},
        {"ZRRMgrAddRule",
         [](ZRRMgrSet& h) {
             const ZRRRule key = ruleKey("SHOP", "ORDER_CSV", "NEW_RULE");
             const ZRRRuleData data = ruleData();
             return ZRRMgrAddRule(&h, &key, &data);
         }},
        {"ZRRMgrDuplicateRule",
         [](ZRRMgrSet& h) {
             const ZRRRule key = ruleKey("SHOP", "ORDER_CSV", "KEY_ACCOUNT");
             return ZRRMgrDuplicateRule(&h, &key, "KEY_COPY");
         }},
        {"ZRRMgrDuplicateMsg",
         [](ZRRMgrSet& h) {
             const ZRRMsg key = msgKey("SHOP", "ORDER_CSV");
             return ZRRMgrDuplicateMsg(&h, &key, "SHOP_COPY");
         }},
        {"ZRRMgrUpdateMsgName", [](ZRRMgrSet& h) { return ZRRMgrUpdateMsgName(&h, "ORDER_CSV", "ORDER_TXT"); }},
        {"ZRRMgrDeleteSubscriptionFromRule",
         [](ZRRMgrSet& h) {
             const ZRRRule key = ruleKey("SHOP", "ORDER_FIXED", "BIG_ORDER");
             return ZRRMgrDeleteSubscriptionFromRule(&h, &key, "REVIEW");
         }},
    };
}

// Every statement kind of every change call above is refused once, in the caller's transaction: a
// call that met the refusal answers 0 (never 1, never 2) with -2729 carrying the database's words,
// and the caller's transaction holds what it held before the call. Then each kind met is refused
// again with no transaction open: the call's own transaction stores nothing either.
TEST_P(RefusedStatementTest, EveryChangeCallThatMetARefusedStatementFailsWithTheReasonAndLeavesNothing) {
    ASSERT_EQ("", makeStarterRules(mgr()));
    std::vector<std::string> tables = kRulesTables;
    tables.insert(tables.end(), kPermissionTables.begin(), kPermissionTables.end());
    // Counters drawn outside the caller's transaction (PostgreSQL) keep their step: a gap, never a
    // reused id.
    std::vector<std::string> kept;
    for (const std::string& table : tables)
        if (!isPostgres() || table.find("CNTR") == std::string::npos) kept.push_back(table);
    const std::string committed = dumpTables(session(), kept);
    const char* const kinds[] = {"INSERT", "UPDATE", "DELETE"};
    auto dropTrigger = [&](const std::string& table) {
        const std::string sql = isPostgres() ? "DROP TRIGGER refuse_" + table + " ON " + table : "DROP TRIGGER refuse_" + table;
        return exec(sql.c_str());
    };
    auto check = [&](const std::string& label, long result) {
        EXPECT_EQ(0, result) << label;
        EXPECT_EQ(zrr::E_DB_REFUSED, ZRGetErrorNo()) << label;
        EXPECT_NE(std::string::npos, std::string(ZRGetErrorMessage()).find("refused")) << label << ": "
                                                                                      << ZRGetErrorMessage();
    };

    for (const Call& call : changeCalls()) {
        std::vector<std::pair<std::string, std::string>> met;
        for (const std::string& table : tables) {
            for (const char* kind : kinds) {
                const std::string label = std::string(call.name) + ", " + kind + " on " + table + ", caller's transaction";
                ASSERT_EQ(1, session().beginTransaction()) << label;
                ASSERT_LE(0, refuseRows(session(), table, kind, "1 = 1")) << label << ": " << lastError(session());
                const std::string before = dumpTables(session(), kept);
                ZRClearError();
                const zr::db::RefusedStatements refused(&session());
                const long result = call.call(mgr());
                if (refused.any()) {
                    met.emplace_back(table, kind);
                    check(label, result);
                    EXPECT_TRUE(session().inTransaction()) << label;
                    EXPECT_EQ(before, dumpTables(session(), kept)) << label;
                } else {
                    EXPECT_NE(0, result) << label << ": " << ZRGetErrorNo() << " " << ZRGetErrorMessage();
                }
                ASSERT_EQ(1, session().rollbackTransaction()) << label;
            }
        }
        EXPECT_FALSE(met.empty()) << call.name;
        for (const auto& [table, kind] : met) {
            const std::string label = std::string(call.name) + ", " + kind + " on " + table + ", own transaction";
            ASSERT_LE(0, refuseRows(session(), table, kind, "1 = 1")) << label;
            ZRClearError();
            const zr::db::RefusedStatements refused(&session());
            const long result = call.call(mgr());
            EXPECT_TRUE(refused.any()) << label;
            check(label, result);
            EXPECT_FALSE(session().inTransaction()) << label;
            ASSERT_LE(0, dropTrigger(table)) << label;
            ASSERT_EQ(committed, dumpTables(session(), kept)) << label;
        }
    }
}

// Every statement of a change call throws in turn (as a lost connection does) inside the caller's
// transaction: the call answers 0, the transaction stays open and holds what it held before, and a
// caller that catches and commits stores nothing of the call.
TEST_P(RefusedStatementTest, EveryChangeCallThatThrowsAtAStatementLeavesNothingInTheCallersTransaction) {
    ASSERT_EQ("", makeStarterRules(mgr()));
    std::vector<std::string> tables = kRulesTables;
    tables.insert(tables.end(), kPermissionTables.begin(), kPermissionTables.end());
    std::vector<std::string> kept;
    for (const std::string& table : tables)
        if (table.find("CNTR") == std::string::npos) kept.push_back(table);
    const std::string committed = dumpTables(session(), kept);
    for (const Call& call : changeCalls()) {
        const std::string name(call.name);
        if (name != "ZRRMgrDeleteEntireMsg" && name != "ZRRMgrAddRule" && name != "ZRRMgrDuplicateRule") continue;
        ASSERT_EQ(1, session().beginTransaction());
        const uint64_t before = session().statementCount();
        ASSERT_NE(0, call.call(mgr())) << name << ": " << ZRGetErrorMessage();
        const uint64_t total = session().statementCount() - before;
        ASSERT_EQ(1, session().rollbackTransaction());
        ASSERT_GT(total, 1u) << name;
        for (uint64_t n = 1; n <= total; ++n) {
            const std::string label = name + ", throw at statement " + std::to_string(n);
            ASSERT_EQ(1, session().beginTransaction()) << label;
            long result = 0;
            bool fired = false;
            {
                zr::db::ScopedStatementFault fault(session(), n, zr::db::StatementFault::Throw);
                result = call.call(mgr());
                fired = fault.fired();
            }
            if (!fired) {
                ASSERT_EQ(1, session().rollbackTransaction()) << label;
                continue;
            }
            EXPECT_EQ(0, result) << label;
            EXPECT_TRUE(session().inTransaction()) << label;
            ASSERT_EQ(1, session().commitTransaction()) << label;
            EXPECT_EQ(committed, dumpTables(session(), kept)) << label;
            if (HasFailure()) return;
        }
    }
}

// A change the database refuses to begin, or whose turn it refuses in the caller's transaction, posts
// "DB error" and then -2729 with the database's own words for it.
TEST_P(RefusedStatementTest, ARefusedBeginOrTurnSaysTheDatabasesReason) {
    ASSERT_EQ("", makeStarterRules(mgr()));
    const ZRRRule key = ruleKey("SHOP", "ORDER_CSV", "NEW_RULE");
    const ZRRRuleData data = ruleData();
    auto check = [&](const std::string& label, const std::string& words) {
        ZRClearError();
        EXPECT_EQ(0, ZRRMgrAddRule(&mgr(), &key, &data)) << label;
        EXPECT_EQ(zrr::E_DB_REFUSED, ZRGetErrorNo()) << label;
        const std::string said = ZRGetErrorMessage();
        EXPECT_NE(std::string::npos, said.find(words)) << label << ": " << said;
        EXPECT_EQ(0, countRows("ZRR_RULE", "RULE_NAME = 'NEW_RULE'")) << label;
    };
    if (!isPostgres()) {
        // A deferred transaction that has not written cannot take the turn.
        ASSERT_LE(0, exec("BEGIN"));
        check("a deferred BEGIN", "BEGIN IMMEDIATE");
        ASSERT_EQ(1, session().rollbackTransaction());
    }
    // Another session of this thread holds the turn: this one is refused at once, never waiting for
    // its own thread.
    std::unique_ptr<ZRSesDBBase> holder = db().openSession();
    ASSERT_EQ(1, zr::db::beginDefinitionWriter(*holder));
    check("the turn held by another session, own transaction", "55P03");
    if (isPostgres()) {
        ASSERT_LE(0, exec("BEGIN"));
        check("the turn held by another session, caller's transaction", "55P03");
        ASSERT_EQ(1, session().rollbackTransaction());
    }
    ASSERT_EQ(1, holder->rollbackTransaction());
    EXPECT_EQ(1, ZRRMgrAddRule(&mgr(), &key, &data)) << ZRGetErrorMessage();
}

// The deletions' statements named by what they keep: the reference counts of the fields, the field
// instances, and the grants and rights of the rules. Each is met and fails the call, and the caller's
// commit stores nothing of it.
TEST_P(RefusedStatementTest, TheDeletionsMeetTheCountsTheInstancesAndTheRights) {
    ASSERT_EQ("", makeStarterRules(mgr()));
    const struct {
        const char* call;
        const char* table;
        const char* kind;
    } rows[] = {
        {"ZRRMgrDeleteEntireMsg", "ZRR_FLD", "UPDATE"},
        {"ZRRMgrDeleteEntireMsg", "ZR_CMPNT_GRANT", "DELETE"},
        {"ZRRMgrDeleteEntireMsg", "ZR_PERMISSION_LIST", "DELETE"},
        {"ZRRMgrDeleteEntireApp", "ZRR_FLD", "UPDATE"},
        {"ZRRMgrDeleteEntireApp", "ZR_CMPNT_GRANT", "DELETE"},
        {"ZRRMgrDeleteEntireRule", "ZRR_FLD_INST", "UPDATE"},
        {"ZRRMgrDeleteEntireRule", "ZR_CMPNT_GRANT", "DELETE"},
        {"ZRRMgrDeleteEntireRule", "ZR_PERMISSION_LIST", "DELETE"},
    };
    const std::string committed = rulesSnapshot(session());
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.call) + ", " + row.kind + " on " + row.table);
        const std::vector<Call> calls = changeCalls();
        const Call* call = nullptr;
        for (const Call& c : calls)
            if (std::string(c.name) == row.call) call = &c;
        ASSERT_NE(nullptr, call);
        ASSERT_EQ(1, session().beginTransaction());
        ASSERT_LE(0, refuseRows(session(), row.table, row.kind, "1 = 1"));
        ZRClearError();
        const zr::db::RefusedStatements refused(&session());
        EXPECT_EQ(0, call->call(mgr()));
        EXPECT_TRUE(refused.any());
        EXPECT_EQ(zrr::E_DB_REFUSED, ZRRGetErrorNo(&mgr()));
        EXPECT_NE(std::string::npos, std::string(ZRRGetErrorMessage(&mgr())).find("refused"));
        ASSERT_EQ(1, session().commitTransaction());
        const std::string sql = isPostgres() ? std::string("DROP TRIGGER refuse_") + row.table + " ON " + row.table
                                             : std::string("DROP TRIGGER refuse_") + row.table;
        ASSERT_LE(0, exec(sql.c_str()));
        if (!isPostgres()) {
            EXPECT_EQ(committed, rulesSnapshot(session()));
        }
        EXPECT_EQ(1, countRows("ZRR_RULE", "RULE_NAME = 'KEY_ACCOUNT'"));
        EXPECT_EQ(1, countRows("ZRR_FLD", "FLD_NAME = 'ORDER_DATE' AND REF_CNT > 0"));
    }
}

}  // namespace
