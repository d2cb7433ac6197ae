// Ids drawn by writers working side by side, the one counter of control ids, and the participant ids
// of a manager made inside a transaction that rolls back.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fmgrkit.h"
#include "pvx26base/zrcounter.h"
#include "testing/testusers.h"
#include "xrperms/zrpermissions.h"

using fmgrkit::fieldRecord;
using fmgrkit::literalRecord;

namespace {

// A writer: its own session and manager.
struct Writer {
    // The manager is built on a raw pointer to this session. Members are destroyed in reverse
    // order of declaration, so keeping the session first ends the manager before the session it
    // uses.
    std::unique_ptr<ZRSesDBBase> session;
    std::unique_ptr<ZRFMgrDB> manager;
};

class FMgrCounterTest : public fmgrkit::ManagerTest {
  protected:
    // The session user becomes a participant (and "PUBLIC" one) before any writer starts.
    Writer writer() {
        Writer w;
        w.session = db().openSession();
        // This helper returns a value, so it can't use the ASSERT macros, which need a void
        // function. A failed open comes back as a Writer with a null manager, and the callers
        // assert on that pointer.
        EXPECT_TRUE(w.session);
        if (!w.session) return w;
        w.manager = std::make_unique<ZRFMgrDB>(w.session.get(), 0);
        ZRPermissions* h = ZRPerm_Construct(w.session.get(), nullptr, 0, 0);
        EXPECT_EQ(1, ZRPerm_CommitZRPARTICIPANT(h, w.session->getUserName()));
        // Each writer commits "PUBLIC" again, so from the second writer on this also expects 1 for
        // a name that is already a participant.
        EXPECT_EQ(1, ZRPerm_CommitZRPARTICIPANT(h, "PUBLIC"));
        ZRPerm_Destruct(h);
        return w;
    }
    static bool field(ZRFMgrDB& m, const std::string& name) {
        ZRFMgrFieldInfo f = fieldRecord(name);
        return m.CreateField(&f) == 1;
    }
    static bool literal(ZRFMgrDB& m, const std::string& name) {
        ZRFMgrLiteralInfo l = literalRecord(name, "x");
        return m.CreateLiteral(&l) == 1;
    }
    // The writers' components of a kind (named with the prefix) that have no owner.
    int withoutGrant(const char* table, const char* idColumn, const char* nameColumn, const char* prefix,
                     int hierarchyId) {
        // Table and column names can't be bound, so they are joined into the text; only the
        // hierarchy number is a parameter. CMPNT_KEY holds the id as text, hence the cast: field
        // 12 matches the key '12' under hierarchy 20. A component counts as ownerless when it has
        // no grant at all, or a grant without an 'Owner' row set to 'Granted'.
        const std::string sql = std::string("SELECT COUNT(*) FROM ") + table + " C WHERE C." + nameColumn + " LIKE '" +
                                prefix + "%' AND NOT EXISTS (SELECT 1 FROM ZR_CMPNT_GRANT G, ZR_PERMISSION_LIST L WHERE " +
                                "G.GRANT_ID = L.GRANT_ID AND G.HIERARCHY_ID = ? AND G.CMPNT_KEY = CAST(C." +
                                idColumn + " AS VARCHAR(20)) AND L.ATTR_NAME = 'Owner' AND L.ATTR_VAL = 'Granted')";
        return queryInt(sql.c_str(), {hierarchyId});
    }
};
QORV_DB_TEST_BACKENDS(FMgrCounterTest);

TEST_P(FMgrCounterTest, TwoWritersCreatingInTurnBothCommit) {
    // Both writers are made before A begins, because writer() itself writes participant rows.
    Writer a = writer(), b = writer();
    ASSERT_TRUE(a.manager && b.manager);
    if (isPostgres()) {
        // A writer that waits for the other's counter row gives up instead of waiting for ever.
        for (Writer* w : {&a, &b}) ASSERT_GE(qorv::testing::exec(*w->session, "SET lock_timeout = '60s'"), 0);
    }
    bool aDone = false, bDone = false;
    ASSERT_EQ(1, a.session->beginTransaction());
    // A draws its first id before B's thread exists, so A's transaction is under way when B tries
    // to begin.
    ASSERT_TRUE(field(*a.manager, "A_FIELD"));
    // Writers take turns: B starts once A has committed (on PostgreSQL B's begin waits for A's turn).
    std::thread tb([&] {
        // The chain stops at the first step that fails, so bDone becomes true only when begin,
        // create and commit all succeeded. The main thread reads it after the join.
        bDone = b.session->beginTransaction() == 1 && literal(*b.manager, "B_LITERAL") &&
                b.session->commitTransaction() == 1;
    });
    // No ASSERT may stand between starting the thread and joining it: an early return would
    // destroy a joinable std::thread, which ends the whole program.
    aDone = literal(*a.manager, "A_LITERAL") && a.session->commitTransaction() == 1;
    if (tb.joinable()) tb.join();
    EXPECT_TRUE(aDone) << qorv::testing::lastError(*a.session);
    EXPECT_TRUE(bDone) << qorv::testing::lastError(*b.session);
    EXPECT_EQ(2, countRows("ZRF_LITRL", "LITRL_NAME IN ('A_LITERAL', 'B_LITERAL')"));
}

// Each transaction makes one field and one literal, so 4 writers with 25 transactions each must
// leave 100 fields, 100 literals and 200 grants, with no id handed out twice.
TEST_P(FMgrCounterTest, FourWritersOfTwentyFiveTransactionsAllCommitWithDistinctIdsAndGrants) {
    constexpr int kWriters = 4, kTransactions = 25;
    std::vector<Writer> writers;
    for (int w = 0; w < kWriters; ++w) {
        // All writers are made before the first thread starts. The vector doesn't grow after that,
        // so the references the threads take into it stay valid.
        writers.push_back(writer());
        ASSERT_TRUE(writers.back().manager);
    }
    // Each thread counts in its own slot and the sum is taken after the joins, so the counts need
    // no lock.
    int committed[kWriters] = {};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        // The writer's number is captured by value because the loop goes on changing w while the
        // threads run.
        threads.emplace_back([&, w] {
            Writer& me = writers[static_cast<size_t>(w)];
            for (int t = 0; t < kTransactions; ++t) {
                // Writer and turn together make the names unique: writer 2 in turn 17 makes F2_17
                // and L2_17.
                const std::string suffix = std::to_string(w) + "_" + std::to_string(t);
                // A refused begin isn't tried again; it shows up as a total below 100.
                if (me.session->beginTransaction() != 1) continue;
                // Half the writers take the field first, half the literal.
                const bool fieldFirst = (w + t) % 2 == 0;
                // In turn 0, writer 0 starts with the field and writer 1 with the literal.
                // Crossing the two orders would bring out writers that each hold one kind's
                // counter and wait for the other's.
                const bool ok = fieldFirst ? field(*me.manager, "F" + suffix) && literal(*me.manager, "L" + suffix)
                                           : literal(*me.manager, "L" + suffix) && field(*me.manager, "F" + suffix);
                if (ok && me.session->commitTransaction() == 1) {
                    ++committed[w];
                } else {
                    // A failed create or commit is rolled back so that the session can begin its
                    // next transaction.
                    me.session->rollbackTransaction();
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    int total = 0;
    for (int c : committed) total += c;
    EXPECT_EQ(kWriters * kTransactions, total);
    // The pattern leaves out the seeded row named NONE, so only the writers' fields are counted.
    EXPECT_EQ(kWriters * kTransactions, countRows("ZRF_FLD", "FLD_NAME LIKE 'F%'"));
    EXPECT_EQ(kWriters * kTransactions, queryInt("SELECT COUNT(DISTINCT FLD_ID) FROM ZRF_FLD WHERE FLD_NAME LIKE 'F%'"));
    EXPECT_EQ(kWriters * kTransactions, countRows("ZRF_LITRL", "LITRL_NAME LIKE 'L%'"));
    EXPECT_EQ(kWriters * kTransactions,
              queryInt("SELECT COUNT(DISTINCT LITRL_ID) FROM ZRF_LITRL WHERE LITRL_NAME LIKE 'L%'"));
    EXPECT_EQ(0, withoutGrant("ZRF_FLD", "FLD_ID", "FLD_NAME", "F", 20));
    EXPECT_EQ(0, withoutGrant("ZRF_LITRL", "LITRL_ID", "LITRL_NAME", "L", 21));
    // Fields and literals share the grant ids, so the distinct count over both hierarchies must be
    // 2 * 4 * 25 = 200.
    EXPECT_EQ(2 * kWriters * kTransactions,
              queryInt("SELECT COUNT(DISTINCT GRANT_ID) FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID IN (20, 21)"));
}

// ---- the one counter of control ids ----

TEST_P(FMgrCounterTest, PlugInAndFormatterControlsDrawDistinctIdsFromOneCounter) {
    // Setting the counter to a known value makes the drawn ids predictable: the row holds the last
    // id drawn, so the next is 50001.
    ASSERT_EQ(1, exec("UPDATE ZRF_ID_CNTR SET SEQ_NUM = 50000 WHERE ID_TYPE = 'ZRF_CNTL_DSCR'"));
    std::set<int32_t> ids;
    for (int i = 0; i < 3; ++i) {
        // The plug-in manager's draw of a plug-in control's id, then a control of the formatter manager.
        int32_t plugin = 0;
        ASSERT_EQ(zr::db::CounterResult::Drawn, zr::db::drawControlId(session(), 50000, &plugin));
        ids.insert(plugin);
        char name[121] = "C";  // a record's name field
        // The first letter gives each round its own control name: A, B, then C.
        name[0] = static_cast<char>('A' + i);
        const uint32_t control = mo().CreateCntl(name, ZR_CNTL_DEFAULT);
        ASSERT_NE(0u, control) << err();
        ids.insert(static_cast<int32_t>(control));
    }
    // The draws alternate, so the plug-in side gets 50001, 50003 and 50005 and the formatter side
    // 50002, 50004 and 50006. A repeated id would collapse in the set and leave fewer than six.
    EXPECT_EQ((std::set<int32_t>{50001, 50002, 50003, 50004, 50005, 50006}), ids);
}

TEST_P(FMgrCounterTest, TheControlCounterStartsAboveTheFormerPlugInCounter) {
    // A database whose plug-in controls were numbered by the plug-in manager's own row.
    ASSERT_EQ(1, exec("INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES ('ZRF_CNTL_DSCR', 50003)"));
    char name[121] = "AFTER";
    // The first draw goes past the 50003 in the other table instead of repeating an id given out
    // there. The plug-in draw below then continues from the same counter with 50005.
    EXPECT_EQ(50004u, mo().CreateCntl(name, ZR_CNTL_DEFAULT));
    int32_t plugin = 0;
    ASSERT_EQ(zr::db::CounterResult::Drawn, zr::db::drawControlId(session(), 50000, &plugin));
    EXPECT_EQ(50005, plugin);
    // The former row is left as it was; neither draw moves it.
    EXPECT_EQ(50003, queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'ZRF_CNTL_DSCR'"));
}

// ---- rollbacks ----

using FMgrRollbackTest = qorv::testing::TwoUserDbTest;
QORV_DB_TEST_BACKENDS(FMgrRollbackTest);

TEST_P(FMgrRollbackTest, AFirstTimeUsersManagerMadeInARolledBackTransactionGrantsToThatUser) {
    for (bool sameManager : {true, false}) {
        SCOPED_TRACE(sameManager ? "the same manager" : "a new manager");
        // Both passes run in the same database, so the suffix keeps the second pass's names apart
        // from those the first one committed.
        const std::string suffix = sameManager ? "1" : "2";
        ASSERT_EQ(1, ownerSession().beginTransaction());
        auto owner = std::make_unique<ZRFMgrDB>(&ownerSession(), 0);
        ASSERT_EQ(0, owner->GetErrorNo());
        ZRFMgrFieldInfo inside = fieldRecord("INSIDE" + suffix);
        ASSERT_EQ(1, owner->CreateField(&inside));
        // The rollback takes back the user's participant row along with the field, so a
        // participant id the manager remembered from inside the transaction no longer belongs to
        // this user.
        ASSERT_EQ(1, ownerSession().rollbackTransaction());

        // Another participant joins and may be handed the ids that were taken back.
        ZRPermissions* h = ZRPerm_Construct(&otherSession(), otherName().c_str(), 0, 0);
        ASSERT_EQ(1, ZRPerm_CommitZRPARTICIPANT(h, otherName().c_str()));
        ASSERT_EQ(1, ZRPerm_CommitZRPARTICIPANT(h, ("SOMEONE_" + suffix).c_str()));
        ZRPerm_Destruct(h);

        if (!sameManager) owner = std::make_unique<ZRFMgrDB>(&ownerSession(), 0);
        ZRFMgrFieldInfo committed = fieldRecord("COMMITTED" + suffix);
        ASSERT_EQ(1, owner->CreateField(&committed)) << owner->GetErrorNo();
        // The grant is keyed by the field's id, so the id is looked up first.
        const int32_t id = queryInt("SELECT FLD_ID FROM ZRF_FLD WHERE FLD_NAME = ?", {"COMMITTED" + suffix});
        // 'Owner=' sorts before 'Update=', so MIN picks the owner row and MAX the update row. For
        // a user U the joined text is "Owner=U,Update=U"; a grant given to another participant
        // would show that name instead.
        EXPECT_EQ(
            "Owner=" + ownerName() + ",Update=" + ownerName(),
            queryText("SELECT MIN(L.ATTR_NAME || '=' || P.PARTICIPANT_NAME) || ',' || MAX(L.ATTR_NAME || '=' || "
                      "P.PARTICIPANT_NAME) FROM ZR_CMPNT_GRANT G, ZR_PERMISSION_LIST L, ZR_PARTICIPANT P "
                      "WHERE G.GRANT_ID = L.GRANT_ID AND L.PARTICIPANT_ID = P.PARTICIPANT_ID AND "
                      "G.HIERARCHY_ID = 20 AND G.CMPNT_KEY = ? AND L.ATTR_VAL = 'Granted' AND "
                      "L.ATTR_NAME IN ('Owner', 'Update')",
                      {std::to_string(id)}));
        // MIN and MAX would hide a third row between them, so the rows are also counted, without
        // regard to participant or value.
        EXPECT_EQ(2, queryInt("SELECT COUNT(*) FROM ZR_PERMISSION_LIST L, ZR_CMPNT_GRANT G WHERE "
                              "L.GRANT_ID = G.GRANT_ID AND G.HIERARCHY_ID = 20 AND G.CMPNT_KEY = ? AND "
                              "L.ATTR_NAME IN ('Owner', 'Update')",
                              {std::to_string(id)}));
    }
}

}  // namespace
