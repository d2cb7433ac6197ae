// The permission C functions over real sessions of two users: argument refusals before any statement,
// new grants and the empty key of unknown components, rights questions, changes, the kind-3 answer,
// the lists, and the library's exports and dependencies.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "permcapi/permcapi.h"
#include "permissions/tests/permkit.h"
#include "pvx26base/zrrefused.h"
#include "pvx26base/zrstatementfault.h"
#include "pvx26base/zrwriterlock.h"
#include "testing/recordingsession.h"
#include "testing/rows.h"
#include "xrperms/zrperror.h"
#include "xrperms/zrpermissions.h"
#include "testing/dumptables.h"
#include "testing/formatfixtures.h"
#include "testing/programrunner.h"
#include "testing/testusers.h"

// Drives the exported C calls through the live sessions of an owner and a second user, and judges
// them by their code, the caller's buffer, the statements a session counted and the rows of three
// rights tables. A typical test enrols both users, lets the owner session create a grant for field
// AMOUNT, then questions or changes it from either side; a refused change shows as an unchanged
// table dump. Across the tests 1 means yes or done, 0 no or nothing done, -1 a failed step with a
// logged message and -3 a refused call. Two closing tests inspect the built library itself.
static_assert(sizeof(ZRFInventoryItem) == 132);
static_assert(sizeof(ZRMgrComponent) == 136);
// The name starts 4 bytes into the component: 4 + 132 gives the 136 above. Callers lay out this
// memory themselves, so a shifted offset would make a call read the wrong bytes.
static_assert(offsetof(ZRMgrComponent, component) + offsetof(ZRFInventoryItem, name) == 4);
static_assert(offsetof(ZRFInventoryItem, type) == 124 && offsetof(ZRFInventoryItem, version) == 128);

namespace {

// These ids are what grants store in HIERARCHY_ID. The test about the writers' turn writes 20 into
// its SQL as a plain number, so a change here has to be made there too.
constexpr int kField = 20;
constexpr int kMap = 29;
// Comparisons before and after a call see these three tables and no others; a call that only drew
// a number from a counter table would still pass as having changed nothing.
const std::vector<std::string> kRightsTables = {"ZR_CMPNT_GRANT", "ZR_PERMISSION_LIST", "ZR_PARTICIPANT"};

// Zero-filled, then named, as the format tool fills it.
ZRMgrComponent component(const std::string& name, int32_t hierarchy, int32_t version = 0) {
    ZRMgrComponent c;
    c.hasComponent = 1;
    std::memcpy(c.component.name, name.data(), std::min(name.size(), sizeof c.component.name - 1));
    c.component.type = hierarchy;
    c.component.version = version;
    return c;
}

template <class F>
uint64_t statementsOn(ZRSesDBBase& s, F&& f) {
    const uint64_t before = s.statementCount();
    f();
    return s.statementCount() - before;
}

using PerComponent = std::function<int32_t(ZRSesDBBase*, const ZRMgrComponent*)>;

// The nine functions that name a component, each with harmless arguments of its own.
std::vector<std::pair<const char*, PerComponent>> perComponentFunctions(const std::string& user) {
    // The lambdas keep their own copy of user, so the list outlives the string it was built from.
    // DeleteObject stands before calls that work on a grant, so tests running the whole list
    // depend on each call being refused or failing; one that went through would change what the
    // next ones meet.
    return {
        {"HasOwnerPermDefined", ZRMgrHasOwnerPermDefined},
        {"HasUpdatePermDefined", ZRMgrHasUpdatePermDefined},
        {"HasOwnerPermAssociated", ZRMgrHasOwnerPermAssociated},
        {"HasUpdatePermAssociated", ZRMgrHasUpdatePermAssociated},
        {"DeleteObject", ZRMgrDeleteObject},
        {"SetOwnership", [user](ZRSesDBBase* s, const ZRMgrComponent* c) { return ZRMgrSetOwnership(s, c, user.c_str()); }},
        {"SetUpdatePermission",
         [user](ZRSesDBBase* s, const ZRMgrComponent* c) { return ZRMgrSetUpdatePermission(s, c, user.c_str(), 1); }},
        {"SetNewObjectPermissions", ZRMgrSetNewObjectPermissions},
        {"GetParticipantInfo",
         [](ZRSesDBBase* s, const ZRMgrComponent* c) {
             char buffer[64];
             return ZRMgrGetParticipantInfo(s, c, buffer, sizeof buffer, 1);
         }},
    };
}

// Adds field AMOUNT with id 101 and two versions of map MAP1 to the two user sessions of the base
// class. Calls under test go through owner() or other(), set-up rows and checks through session().
class PermCapiTest : public qorv::testing::TwoUserDbTest {
  protected:
    void SetUp() override {
        TwoUserDbTest::SetUp();
        // A skip or fatal failure inside the base SetUp only ends that function. Without this
        // check the inserts below would run although the database may not have been opened.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(1, qorv::testing::insertField(session(), 101, "AMOUNT"));
        // One name in two versions: id 5 is version 1 and id 6 is version 2. This lets a test tell
        // which of them a component asked for with version 0 resolves to.
        ASSERT_EQ(1, qorv::testing::insertMap(session(), 5, "MAP1", 1));
        ASSERT_EQ(1, qorv::testing::insertMap(session(), 6, "MAP1", 2));
    }

    ZRSesDBBase* owner() { return &ownerSession(); }
    ZRSesDBBase* other() { return &otherSession(); }
    std::string dump() { return qorv::testing::dumpTables(session(), kRightsTables); }

    // Both users become participants (a link enrols its session's user).
    // Both users become participants (a question alone adds none), and each session has asked once.
    void enrolBoth() {
        for (ZRSesDBBase* s : {owner(), other()}) {
            ZRPermissions* h = ZRPerm_Construct(s, nullptr, 0, 0);
            ASSERT_EQ(1, ZRPerm_CommitZRPARTICIPANT(h, s->getUserName()));
            ZRPerm_Destruct(h);
        }
        const ZRMgrComponent nope = component("NOPE", kField);
        ASSERT_EQ(0, ZRMgrHasOwnerPermDefined(owner(), &nope));
        ASSERT_EQ(0, ZRMgrHasOwnerPermDefined(other(), &nope));
    }
    // The key is the component's id as text, not its name: "101" finds AMOUNT's grant and "6" the
    // one of MAP1 in version 2.
    int32_t grantOf(int hierarchy, const std::string& key) {
        return queryInt("SELECT GRANT_ID FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = ? AND CMPNT_KEY = ?",
                        {hierarchy, key});
    }
    int32_t participantId(const std::string& name) {
        return queryInt("SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = ?", {name});
    }
    std::set<std::string> rights(int32_t grant) { return permkit::rights(session(), grant); }
    std::string granted(const std::string& user, const char* right) { return user + "/" + right + "=Granted"; }
    std::string participantInfo(ZRSesDBBase* s, const ZRMgrComponent& c, int32_t kind, int32_t* result,
                                int32_t size = 4096) {
        // Filled with 'x' and without a terminator, so a call that writes nothing is recognisable:
        // with size 8 the returned text is eight times 'x'. The length search therefore has to
        // stop at the buffer's end.
        std::vector<char> buffer(static_cast<size_t>(size), 'x');
        *result = ZRMgrGetParticipantInfo(s, &c, buffer.data(), size, kind);
        return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
    }
};
QORV_DB_TEST_BACKENDS(PermCapiTest);

TEST_P(PermCapiTest, ArgumentsAreRefusedBeforeAnyStatement) {
    const ZRMgrComponent amount = component("AMOUNT", kField);
    ZRMgrComponent unterminated = component("", kField);
    // No zero byte is left in the name, so a plain length search would run on into type and
    // version. The call has to look for the end within the field.
    std::memset(unterminated.component.name, 'A', sizeof unterminated.component.name);
    char buffer[64] = "untouched";

    // One count covers all refusals in the block, so a single early read by one of them fails the
    // test. Calls with a null session are judged by their code alone.
    const uint64_t statements = statementsOn(ownerSession(), [&] {
        EXPECT_EQ(-3, ZRMgrGetParticipantInfo(nullptr, &amount, buffer, sizeof buffer, 1));
        EXPECT_EQ(-3, ZRMgrGetParticipantInfo(owner(), &amount, nullptr, 64, 1));
        EXPECT_EQ(-3, ZRMgrGetParticipantInfo(owner(), &amount, buffer, 0, 1));
        EXPECT_EQ(-3, ZRMgrGetParticipantInfo(owner(), &amount, buffer, -5, 1));
        EXPECT_EQ(-3, ZRMgrGetGlobalUserList(nullptr, buffer, sizeof buffer));
        EXPECT_EQ(-3, ZRMgrGetGlobalUserList(owner(), nullptr, 64));
        EXPECT_EQ(-3, ZRMgrGetGlobalUserList(owner(), buffer, 0));
        for (const auto& [name, call] : perComponentFunctions(otherName())) {
            EXPECT_EQ(-3, call(nullptr, &amount)) << name << " without a session";
            EXPECT_EQ(-3, call(owner(), nullptr)) << name << " without a component";
            EXPECT_EQ(-3, call(owner(), &unterminated)) << name << " with an unterminated name";
        }
    });
    EXPECT_EQ(0u, statements);
    EXPECT_STREQ("untouched", buffer);
}

TEST_P(PermCapiTest, AnUnknownKindIsRefusedAfterTheLinkAndFacadeRan) {
    const ZRMgrComponent amount = component("AMOUNT", kField);
    char buffer[64] = "untouched";
    int32_t result = 0;
    // Here -3 comes late: kind 4 is turned down after statements have run, so the code alone does
    // not prove that the session was left alone. The buffer must stay unwritten all the same.
    const uint64_t statements = statementsOn(ownerSession(), [&] {
        result = ZRMgrGetParticipantInfo(owner(), &amount, buffer, sizeof buffer, 4);
    });
    EXPECT_EQ(-3, result);
    EXPECT_GT(statements, 0u);
    EXPECT_STREQ("untouched", buffer);
}

TEST_P(PermCapiTest, ANullUserNameChangesNothing) {
    const ZRMgrComponent amount = component("AMOUNT", kField);
    enrolBoth();
    // The owner now holds a grant he may change, so the three 0 answers below are due to the
    // missing name and not to missing rights.
    ASSERT_EQ(1, ZRMgrSetNewObjectPermissions(owner(), &amount));
    const std::string before = dump();
    EXPECT_EQ(0, ZRMgrSetOwnership(owner(), &amount, nullptr));
    EXPECT_EQ(0, ZRMgrSetUpdatePermission(owner(), &amount, nullptr, 1));
    EXPECT_EQ(0, ZRMgrSetUpdatePermission(owner(), &amount, nullptr, 0));
    EXPECT_EQ(before, dump());
}

TEST_P(PermCapiTest, NewObjectPermissionsGrantOnlyResolvedComponents) {
    const ZRMgrComponent amount = component("AMOUNT", kField);
    enrolBoth();

    EXPECT_EQ(1, ZRMgrSetNewObjectPermissions(owner(), &amount));
    const int32_t grant = grantOf(kField, "101");
    ASSERT_GT(grant, 0);
    EXPECT_EQ(1, countRows("ZR_CMPNT_GRANT", "GRANT_ID = ? AND SEQ_NUM = 1", {grant}));
    EXPECT_EQ((std::set<std::string>{granted(ownerName(), "Update"), granted(ownerName(), "Owner")}), rights(grant));

    EXPECT_EQ(0, ZRMgrSetNewObjectPermissions(owner(), &amount));
    EXPECT_EQ(1, countRows("ZR_CMPNT_GRANT"));

    // Unknown names, kinds that name no component and SQL text all have the empty key: nothing is
    // granted, so one misspelt name can never share a grant with another.
    const std::string before = dump();
    // Eight components that resolve to nothing, each tried by both users, so the 0 does not hang
    // on who asks. The four with kinds 23, 30, 19 and 39 carry an existing field name, which shows
    // that the kind has to fit as well as the name.
    for (const ZRMgrComponent& unknown :
         {component("NOPE", kField), component("NOPE2", kField), component("AMOUNT", 23),
          component("AMOUNT", 30), component("AMOUNT", 19), component("AMOUNT", 39),
          component("AMOUNT' OR '1'='1", kField), component("NOMAP", kMap, 0)}) {
        EXPECT_EQ(0, ZRMgrSetNewObjectPermissions(owner(), &unknown)) << unknown.component.name;
        EXPECT_EQ(0, ZRMgrSetNewObjectPermissions(other(), &unknown)) << unknown.component.name;
    }
    EXPECT_EQ(before, dump());
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT", "CMPNT_KEY IN ('0', '', ' ')"));

    const ZRMgrComponent latestMap = component("MAP1", kMap, 0);
    EXPECT_EQ(1, ZRMgrSetNewObjectPermissions(owner(), &latestMap));
    EXPECT_GT(grantOf(kMap, "6"), 0);
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT", "CMPNT_KEY = '5'"));
}

TEST_P(PermCapiTest, RightsQuestionsForTheSessionUserAndPublic) {
    const ZRMgrComponent amount = component("AMOUNT", kField);
    const ZRMgrComponent nope = component("NOPE", kField);
    enrolBoth();
    ASSERT_EQ(1, ZRMgrSetNewObjectPermissions(owner(), &amount));

    struct Question {
        const char* name;
        int32_t (*call)(ZRSesDBBase*, const ZRMgrComponent*);
        int32_t owner, other, otherWithPublicOwner;
    };
    // The last column separates the two families: Defined looks at the user's own rights and stays
    // 0, Associated counts those of PUBLIC too and turns to 1. Both Update questions stay 0, as
    // PUBLIC is given Owner only.
    const Question questions[] = {
        {"HasOwnerPermDefined", ZRMgrHasOwnerPermDefined, 1, 0, 0},
        {"HasOwnerPermAssociated", ZRMgrHasOwnerPermAssociated, 1, 0, 1},
        {"HasUpdatePermDefined", ZRMgrHasUpdatePermDefined, 1, 0, 0},
        {"HasUpdatePermAssociated", ZRMgrHasUpdatePermAssociated, 1, 0, 0},
    };
    for (const Question& q : questions) {
        EXPECT_EQ(q.owner, q.call(owner(), &amount)) << q.name;
        EXPECT_EQ(q.other, q.call(other(), &amount)) << q.name;
        EXPECT_EQ(0, q.call(owner(), &nope)) << q.name;
        EXPECT_EQ(0, q.call(other(), &nope)) << q.name;
    }

    ASSERT_EQ(1, qorv::testing::insertRight(session(), grantOf(kField, "101"), participantId("PUBLIC"), "Owner",
                                            "Granted"));
    for (const Question& q : questions) {
        EXPECT_EQ(q.otherWithPublicOwner, q.call(other(), &amount)) << q.name;
        EXPECT_EQ(0, q.call(other(), &nope)) << q.name;
    }
}

// The set-up every call makes (hierarchy ids, "PUBLIC", the session user) comes from committed rows
// read once: a question then reads the component, its grant and the right it asks about.
TEST_P(PermCapiTest, AQuestionAfterTheFirstReadsOnlyTheComponentItsGrantAndTheRight) {
    const ZRMgrComponent amount = component("AMOUNT", kField);
    enrolBoth();
    ASSERT_EQ(1, ZRMgrSetNewObjectPermissions(owner(), &amount));
    ASSERT_EQ(1, ZRMgrHasOwnerPermDefined(owner(), &amount));
    EXPECT_EQ(
        3u, statementsOn(ownerSession(), [&] { EXPECT_EQ(1, ZRMgrHasOwnerPermDefined(owner(), &amount)); }));
    // The grant's users with their rights: the participants, then every right with its name, at once.
    char users[256];
    // Finding the component and its grant takes two of the four statements, the two reads named
    // above take the rest. A read per participant would make the number grow with the users on the
    // grant.
    EXPECT_EQ(4u, statementsOn(ownerSession(), [&] {
                  EXPECT_EQ(1, ZRMgrGetParticipantInfo(owner(), &amount, users, sizeof users, 2));
              }));
    EXPECT_EQ(ownerName() + ";true;true;true;", std::string(users));
    // The other user's first call reads its own participant once.
    ASSERT_EQ(0, ZRMgrHasOwnerPermDefined(other(), &amount));
    EXPECT_EQ(
        3u, statementsOn(otherSession(), [&] { EXPECT_EQ(0, ZRMgrHasOwnerPermDefined(other(), &amount)); }));
}

TEST_P(PermCapiTest, ChangesNeedTheOwnerAndFollowTheFlag) {
    const ZRMgrComponent amount = component("AMOUNT", kField);
    const ZRMgrComponent map = component("MAP1", kMap, 0);
    enrolBoth();
    ASSERT_EQ(1, ZRMgrSetNewObjectPermissions(owner(), &amount));
    ASSERT_EQ(1, ZRMgrSetNewObjectPermissions(owner(), &map));
    const int32_t grant = grantOf(kField, "101");
    const std::string ownerUpdate = granted(ownerName(), "Update"), ownerOwner = granted(ownerName(), "Owner");
    const std::string otherUpdate = granted(otherName(), "Update"), otherOwner = granted(otherName(), "Owner");

    EXPECT_EQ(1, ZRMgrSetUpdatePermission(owner(), &amount, otherName().c_str(), 5));
    EXPECT_EQ((std::set<std::string>{ownerUpdate, ownerOwner, otherUpdate}), rights(grant));

    // A flag of 0 or below removes the right and does not grant it again.
    for (const int32_t flag : {-1, 0}) {
        // The right is granted afresh in each round, otherwise the second flag would find nothing
        // to remove and the call would answer 0.
        ASSERT_EQ(1, ZRMgrSetUpdatePermission(owner(), &amount, otherName().c_str(), 5));
        EXPECT_EQ(1, ZRMgrSetUpdatePermission(owner(), &amount, otherName().c_str(), flag)) << flag;
        EXPECT_EQ((std::set<std::string>{ownerUpdate, ownerOwner}), rights(grant)) << flag;
    }
    // With no right left to remove, the facade answers 0 and nothing changes.
    std::string before = dump();
    EXPECT_EQ(0, ZRMgrSetUpdatePermission(owner(), &amount, otherName().c_str(), 0));
    EXPECT_EQ(before, dump());

    before = dump();
    EXPECT_EQ(0, ZRMgrSetUpdatePermission(other(), &amount, otherName().c_str(), 5));
    EXPECT_EQ(before, dump());

    // Ownership moves and is not shared: the former owner keeps Update but loses Owner, and
    // exactly one Owner row is left on the grant.
    EXPECT_EQ(1, ZRMgrSetOwnership(owner(), &amount, otherName().c_str()));
    EXPECT_EQ((std::set<std::string>{ownerUpdate, otherOwner}), rights(grant));
    EXPECT_EQ(1, countRows("ZR_PERMISSION_LIST", "GRANT_ID = ? AND ATTR_NAME = 'Owner'", {grant}));

    before = dump();
    EXPECT_EQ(0, ZRMgrDeleteObject(owner(), &amount));
    EXPECT_EQ(before, dump());

    EXPECT_EQ(1, ZRMgrSetUpdatePermission(other(), &amount, otherName().c_str(), 1));
    EXPECT_EQ(1, ZRMgrDeleteObject(other(), &amount));
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT", "GRANT_ID = ?", {grant}));
    EXPECT_EQ(0, countRows("ZR_PERMISSION_LIST", "GRANT_ID = ?", {grant}));

    // The map's grant still belongs to the owner, so what follows fails because of the user name
    // and not for want of rights.
    const int32_t mapGrant = grantOf(kMap, "6");
    before = dump();
    EXPECT_EQ(0, ZRMgrSetOwnership(owner(), &map, ""));
    EXPECT_EQ(before, dump());
    // The exact code is left open, only success is ruled out. The unknown name must not remain as
    // a participant, and the owner must keep both rights.
    EXPECT_NE(1, ZRMgrSetOwnership(owner(), &map, nobodyName().c_str()));
    EXPECT_EQ((std::set<std::string>{granted(ownerName(), "Update"), granted(ownerName(), "Owner")}),
              rights(mapGrant));
    EXPECT_EQ(0, countRows("ZR_PARTICIPANT", "PARTICIPANT_NAME = ?", {nobodyName()}));
}

TEST_P(PermCapiTest, KindThreeAnswersTheSessionUserWhoMayChangeTheComponent) {
    const ZRMgrComponent amount = component("AMOUNT", kField);
    enrolBoth();
    ASSERT_EQ(1, ZRMgrSetNewObjectPermissions(owner(), &amount));
    const std::string me = otherName();
    const int32_t length = static_cast<int32_t>(me.size());
    int32_t result = 0;

    EXPECT_EQ("", participantInfo(other(), amount, 3, &result, 64));
    EXPECT_EQ(1, result);

    ASSERT_EQ(1, ZRMgrSetUpdatePermission(owner(), &amount, me.c_str(), 1));
    EXPECT_EQ(me, participantInfo(other(), amount, 3, &result, 64));
    EXPECT_EQ(1, result);
    // A buffer as long as the name has no room for the terminator. For a name of 8 characters size
    // 8 gives -3 with the eight 'x' untouched, and size 9 succeeds.
    EXPECT_EQ(std::string(static_cast<size_t>(length), 'x'), participantInfo(other(), amount, 3, &result, length));
    EXPECT_EQ(-3, result);
    EXPECT_EQ(me, participantInfo(other(), amount, 3, &result, length + 1));
    EXPECT_EQ(1, result);

    // Ownership alone is enough for kind 3: the user first becomes owner, then takes his own
    // Update right away, and although the Update question now answers 0 he is still named.
    ASSERT_EQ(1, ZRMgrSetOwnership(owner(), &amount, me.c_str()));
    ASSERT_EQ(1, ZRMgrSetUpdatePermission(other(), &amount, me.c_str(), 0));
    ASSERT_EQ(0, ZRMgrHasUpdatePermAssociated(other(), &amount));
    EXPECT_EQ(me, participantInfo(other(), amount, 3, &result, 64));
    EXPECT_EQ(1, result);
}

// A session that throws (as a lost connection does) under any call: -1 and the failure logged with the
// function's name and the exception's text; nothing is thrown into the caller, nothing changes.
TEST_P(PermCapiTest, ACallWhoseSessionThrowsAnswersAFailedStep) {
    const ZRMgrComponent amount = component("AMOUNT", kField);
    enrolBoth();
    ASSERT_EQ(1, ZRMgrSetNewObjectPermissions(owner(), &amount));
    const std::string before = dump();
    std::vector<std::pair<const char*, PerComponent>> calls = perComponentFunctions(otherName());
    calls.emplace_back("GetGlobalUserList", [](ZRSesDBBase* s, const ZRMgrComponent*) {
        char buffer[256];
        return ZRMgrGetGlobalUserList(s, buffer, sizeof buffer);
    });
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        qorv::testing::Messages m;
        int32_t result = 0;
        {
            // The fault lives only inside these braces; the next call and the final dump need a
            // session that works. fired() proves that the call really reached the session, so the
            // -1 is not an early refusal.
            zr::db::ScopedStatementFault fault(*owner(), 1, zr::db::StatementFault::Throw);
            EXPECT_NO_THROW(result = call(owner(), &amount));
            EXPECT_TRUE(fault.fired());
        }
        EXPECT_EQ(-1, result);
        ASSERT_EQ(1u, m.Count());
        EXPECT_EQ(-1, m.Codes()[0]);
        EXPECT_EQ("ZRMgr" + std::string(name) + " failed: " + zr::db::kInjectedFailureText, m.Records()[0]->GetText());
    }
    EXPECT_EQ(before, dump());
}

// A change the database refused a statement of answers -1 with "<function> failed: <the database's
// words>" as the thread's error, and leaves nothing, in the caller's transaction as in its own.
TEST_P(PermCapiTest, ARefusedStatementAnswersAFailedStepWithTheDatabasesReason) {
    const ZRMgrComponent amount = component("AMOUNT", kField);
    enrolBoth();
    // Every insert into the rights table is turned down from here on, whatever its values. If the
    // call has stored a grant row by then, it has to take that back too.
    ASSERT_LE(0, qorv::testing::refuseRows(session(), "ZR_PERMISSION_LIST", "INSERT", "1 = 1"));
    const std::string before = dump();
    for (const bool callers : {false, true}) {
        SCOPED_TRACE(callers ? "caller's transaction" : "own transaction");
        if (callers) {
            ASSERT_EQ(1, owner()->beginTransaction());
        }
        qorv::testing::Messages m;
        // Created before the call so that it sees the refusal, then supplies the database's own
        // words for the comparison; the test thus does not depend on the wording of one back end.
        const zr::db::RefusedStatements refused(owner());
        EXPECT_EQ(-1, ZRMgrSetNewObjectPermissions(owner(), &amount));
        ASSERT_TRUE(refused.any());
        ASSERT_LE(1u, m.Count());
        EXPECT_EQ(-1, m.Codes().back());
        EXPECT_EQ("ZRMgrSetNewObjectPermissions failed: " + refused.reason(), m.Records().back()->GetText());
        // The call leaves the transaction state as it found it: its own is closed, the caller's is
        // still open and can be committed, and that commit stores nothing of the refused change.
        EXPECT_EQ(callers, owner()->inTransaction());
        if (callers) {
            ASSERT_EQ(1, owner()->commitTransaction());
        }
        EXPECT_EQ(before, dump());
    }
}

// The component's id is read inside the change, under the writers' turn: a call made while another
// writer removes the component waits for that writer's end, then finds no component and grants
// nothing. Read before the turn, the id would name the component as it was before the removal, and the
// call would store a grant for a component that no longer exists.
TEST_P(PermCapiTest, TheComponentIsLookedUpUnderTheWritersTurn) {
    const ZRMgrComponent amount = component("AMOUNT", kField);
    enrolBoth();
    std::unique_ptr<ZRSesDBBase> remover = db().openSession();
    // As a removal tool does: in the turn, the component and its grants.
    ASSERT_EQ(1, zr::db::beginDefinitionWriter(*remover));
    ASSERT_LE(0, qorv::testing::exec(*remover, "DELETE FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = 20"));
    ASSERT_EQ(1, qorv::testing::exec(*remover, "DELETE FROM ZRF_FLD WHERE FLD_NAME = 'AMOUNT'"));
    // No call in these tests answers -9, so a thread that stored nothing would show. result is
    // read only after join(), which orders the two threads.
    int32_t result = -9;
    std::thread caller([&] { result = ZRMgrSetNewObjectPermissions(owner(), &amount); });
    // The call waits for the turn meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The commit ends the remover's turn and lets the caller go on. Should the thread start later
    // than the 300 ms, it finds the component gone as well, so the pause affects what is exercised
    // and not the expected result.
    ASSERT_EQ(1, remover->commitTransaction());
    caller.join();
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 20"));
    EXPECT_EQ(0, countRows("ZR_PERMISSION_LIST", "GRANT_ID NOT IN (SELECT GRANT_ID FROM ZR_CMPNT_GRANT)"));
}

TEST(PermCapiNoMemoryTest, ACallWithoutMemoryAnswersAFailedStep) {
    ZRPError catalogue;  // registers the message texts
    qorv::testing::RecordingSession session(ZR_SES_TYPE_SQLITE);
    // From now on the session behaves as one without memory. The C function has to turn that into
    // -1 and one logged message, because an exception must not cross into a C caller.
    session.setOutOfMemory(true);
    const ZRMgrComponent amount = component("AMOUNT", kField);
    qorv::testing::Messages m;
    int32_t result = 0;
    EXPECT_NO_THROW(result = ZRMgrHasOwnerPermDefined(&session, &amount));
    EXPECT_EQ(-1, result);
    ASSERT_EQ(1u, m.Count());
    EXPECT_EQ("ZRMgrHasOwnerPermDefined failed: out of memory", m.Records()[0]->GetText());
}

TEST_P(PermCapiTest, ParticipantAndUserLists) {
    const ZRMgrComponent amount = component("AMOUNT", kField);
    enrolBoth();
    ASSERT_EQ(1, ZRMgrSetNewObjectPermissions(owner(), &amount));
    ASSERT_EQ(1, ZRMgrSetUpdatePermission(owner(), &amount, otherName().c_str(), 1));
    int32_t result = 0;

    // Names come joined by ";" with none after the last, the other user first. A buffer of
    // both.size() bytes is one short of the text with its terminator, which is why that size is
    // refused below.
    const std::string both = otherName() + ";" + ownerName();
    EXPECT_EQ(both, participantInfo(owner(), amount, 1, &result));
    EXPECT_EQ(1, result);
    // Kind 1 lists the participants whatever component is passed: a default-made one that names
    // nothing gets the same text as AMOUNT.
    const ZRMgrComponent blank;
    EXPECT_EQ(both, participantInfo(owner(), blank, 1, &result));
    EXPECT_EQ(1, result);
    participantInfo(owner(), blank, 1, &result, static_cast<int32_t>(both.size()));
    EXPECT_EQ(-3, result);

    const std::string entries = participantInfo(owner(), amount, 2, &result);
    EXPECT_EQ(1, result);
    // Each entry is a name and three markers, each ended by ";".
    std::vector<std::string> fields;
    std::stringstream in(entries);
    // getline drops the separator, so it is put back on each piece. The trailing ";" yields no
    // extra field: two users give 2 * 4 = 8.
    for (std::string field; std::getline(in, field, ';');) fields.push_back(field + ";");
    ASSERT_EQ(0u, fields.size() % 4) << entries;
    std::set<std::string> listed;
    for (size_t i = 0; i < fields.size(); i += 4) listed.insert(fields[i] + fields[i + 1] + fields[i + 2] + fields[i + 3]);
    // Compared as a set, so the order of the entries is left open. The third marker follows Owner:
    // the other user was granted Update alone and gets false there.
    EXPECT_EQ((std::set<std::string>{ownerName() + ";true;true;true;", otherName() + ";true;true;false;"}), listed);

    participantInfo(owner(), component("MAP1", kMap), 2, &result);
    EXPECT_EQ(0, result);

    std::vector<char> users(65536, 'x');
    ASSERT_EQ(1, ZRMgrGetGlobalUserList(owner(), users.data(), static_cast<int32_t>(users.size())));
    const std::string list(users.data());
    // A PostgreSQL server may know more users than the two of this test, so only their presence is
    // checked; on SQLite the list is known in full.
    if (isPostgres()) {
        std::set<std::string> names;
        std::stringstream in(list);
        for (std::string name; std::getline(in, name, ';');) names.insert(name);
        EXPECT_EQ(1u, names.count(ownerName())) << list;
        EXPECT_EQ(1u, names.count(otherName())) << list;
        for (const std::string& name : names) EXPECT_NE(0u, name.rfind("pg_", 0)) << name;
    } else {
        EXPECT_EQ("qa_other;qa_owner", list);
    }
    char small[4] = "abc";
    EXPECT_EQ(-3, ZRMgrGetGlobalUserList(owner(), small, sizeof small));
}

TEST(PermCapiLibrary, ExportsTheTenFunctionsUnmangled) {
    // RTLD_NOLOAD loads nothing: it yields a handle only if the library is already in the process,
    // so a null handle means that this program does not have it loaded.
    void* library = dlopen(PERMCAPI_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(nullptr, library) << dlerror();
    for (const char* name :
         {"ZRMgrHasOwnerPermDefined", "ZRMgrHasUpdatePermDefined", "ZRMgrHasOwnerPermAssociated",
          "ZRMgrHasUpdatePermAssociated", "ZRMgrDeleteObject", "ZRMgrSetOwnership", "ZRMgrSetUpdatePermission",
          "ZRMgrSetNewObjectPermissions", "ZRMgrGetParticipantInfo", "ZRMgrGetGlobalUserList"})
        EXPECT_NE(nullptr, dlsym(library, name)) << name;
    dlclose(library);
}

// The libraries of this build a library names as needed.
std::set<std::string> neededOwn(const std::string& library) {
    qorv::testing::ProgramSpec spec;
    spec.path = "/usr/bin/readelf";
    spec.args = {"-d", library};
    const qorv::testing::ProgramResult result = qorv::testing::RunProgram(spec);
    EXPECT_EQ(0, result.exitStatus) << result.startError << result.err;
    std::set<std::string> out;
    std::stringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find("Shared library: [");
        if (open == std::string::npos) continue;
        const size_t start = open + std::strlen("Shared library: [");
        // Takes what stands between the brackets: "Shared library: [libm.so.6]" gives libm.so.6.
        const std::string name = line.substr(start, line.find(']', start) - start);
        // System libraries have no file in the build's lib directory and are dropped here.
        if (access((std::string(QORV_BINARY_ROOT) + "/lib/" + name).c_str(), F_OK) == 0) out.insert(name);
    }
    return out;
}

TEST(PermCapiLibrary, NeedsThePermissionAndFormatterManagersAndNothingTheyDoNotBring) {
    const std::string lib = std::string(QORV_BINARY_ROOT) + "/lib/";
    const std::set<std::string> needed = neededOwn(PERMCAPI_LIBRARY);
    EXPECT_EQ(1u, needed.count(XRPERMS_SONAME));
    EXPECT_EQ(1u, needed.count(XRFORMATS_SONAME));

    // Walks the needs of the two managers to the end: pending holds libraries still to be read,
    // brought those already seen. A library reached twice is skipped by the failed insert, so
    // shared needs are read once and the loop ends.
    std::set<std::string> brought;
    std::vector<std::string> pending = {XRPERMS_SONAME, XRFORMATS_SONAME};
    while (!pending.empty()) {
        const std::string next = pending.back();
        pending.pop_back();
        if (!brought.insert(next).second) continue;
        for (const std::string& name : neededOwn(lib + next)) pending.push_back(name);
    }
    // A library of this build that the C library names itself but neither manager brings along
    // fails here.
    for (const std::string& name : needed) EXPECT_EQ(1u, brought.count(name)) << name;
}

}  // namespace
