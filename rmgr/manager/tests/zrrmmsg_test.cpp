// Message types through the facade and their operation object: renames everywhere and within one
// group, the deletion check, copies into other groups, record 10003 and the legacy names; on both
// back ends.
#include <cctype>
#include <functional>

#include "rmtwokit.h"
#include "zrrmmsg.h"

using qorv::testing::appData;
using qorv::testing::appKey;
using qorv::testing::Messages;
using qorv::testing::msgData;
using qorv::testing::msgKey;
using rmperm::params;
using rmtwo::Strings;

namespace {

// The tests start from two groups that share the type T: G with rules R1 and R2 and subscriptions
// S1 and S2, and G2 with rule R3. Changes go through ownerMgr(), while most results are read back
// from the tables by SQL, so a wrong answer of the manager cannot hide a wrong row.
class MessageTypesTest : public rmtwo::TwoGroupsTest {
  protected:
    // The result is 1 when the rename was done and 0 when it was refused; the reason for a refusal
    // is then read from GetErrorNo().
    long renameInGroup(const char* app, const char* from, const char* to) {
        return ownerMgr().ZRRMgrUpdateMsgNameInRuleSet(app, from, to);
    }
    // An empty group name makes a type row that no group links to. The assertion only leaves this
    // helper when it fails, so the calling test goes on and its later checks fail as well.
    void addType(const std::string& app, const std::string& msg, const std::string& evalType = "") {
        const ZRRMsg key = msgKey(app, msg);
        const ZRRMsgData data = msgData(evalType);
        ASSERT_EQ(1, ownerMgr().ZRRMgrAddMsg(&key, &data)) << app << "/" << msg;
    }
    // The lookup is by name alone, because the evaluation type is kept on the type's own row and
    // is shared by the groups that use it.
    std::string evalType(const std::string& msg) {
        return queryText("SELECT EVAL_TYPE FROM ZRR_MSG_MSTR WHERE MSG_NAME = ?", {msg});
    }
    // The rows of the group that still point at a message type id, over the link and the nine tables
    // of a rule set.
    int32_t rowsAt(const std::string& app, int32_t id) {
        // The sum over the ten tables is 0 only when nothing of the group points at the id; a row
        // left behind in a single table is enough to make it nonzero.
        int32_t n = 0;
        for (const char* table : {"ZRR_MSG", "ZRR_RULESET_CNTR", "ZRR_RULE", "ZRR_ARG", "ZRR_BOOLEAN", "ZRR_OPERATION",
                                  "ZRR_EXP", "ZRR_SUBN_LIST", "ZRR_SUBN_ACT", "ZRR_SUBN_MSTR"}) {
            // A table name cannot be a bound parameter, so it is joined into the text from the
            // fixed list, while the two ids are bound.
            const std::string sql = std::string("SELECT COUNT(*) FROM ") + table + " WHERE APP_ID = ? AND MSG_ID = ?";
            n += queryInt(sql.c_str(), {appId(app), id});
        }
        return n;
    }
    // G2 stops using T (R3 goes with it).
    void onlyGUsesT() {
        // With G2 unlinked, G is the only user of T. The error state is cleared afterwards so that
        // what the test reads later comes from its own calls.
        const ZRRMsg g2t = msgKey("G2", "T");
        ASSERT_EQ(1, ownerMgr().ZRRMgrDeleteEntireMsg(&g2t));
        ZRClearError();
    }
};
QORV_DB_TEST_BACKENDS(MessageTypesTest);

TEST_P(MessageTypesTest, RenameInGroupOntoANameTheGroupUses) {
    // G now uses both T and U, so renaming T to U would give the group the same name twice.
    addType("G", "U");
    Messages m;
    // Taken after the setup and compared after the refused call, so equality shows that the
    // refusal left no partial change.
    const std::string before = snapshot();
    EXPECT_EQ(0, renameInGroup("G", "T", "U"));
    EXPECT_EQ(zrr::E_MSG_EXISTS, ownerMgr().GetErrorNo());
    EXPECT_EQ((Strings{"G", "U"}), params(m, zrr::E_MSG_EXISTS));
    EXPECT_EQ(before, snapshot());
}

TEST_P(MessageTypesTest, RenameInGroupInPlaceWhenOnlyThisGroupUsesTheType) {
    onlyGUsesT();
    const int32_t t = msgId("T");
    ASSERT_EQ(1, renameInGroup("G", "T", "N"));
    // The same id under the new name shows that the row was renamed and not replaced; an id of 0
    // for T means the old name is gone.
    EXPECT_EQ(t, msgId("N"));
    EXPECT_EQ(0, msgId("T"));
    EXPECT_EQ((Strings{"R1", "R2"}), rules("G", "N"));
    // The grants store the type by name, not by id, so they have to follow the rename. A forgotten
    // one would show up here as a second key, T.
    EXPECT_EQ(Strings{"N"}, componentKeys(3));
    EXPECT_EQ("", invariants());

    // An empty rule set: the row is renamed and the permission records are not touched.
    addType("G", "E");
    const int32_t e = msgId("E");
    EXPECT_EQ(1, withoutPermissionTable([&] { return renameInGroup("G", "E", "E2"); }));
    EXPECT_EQ(e, msgId("E2"));
    EXPECT_TRUE(linked("G", "E2"));
    EXPECT_EQ("", invariants());
}

TEST_P(MessageTypesTest, RenameInGroupMovesTheRuleSetToANewType) {
    // G2 still uses T, so renaming its row would rename the type for G2 too. The rename has to
    // make a second type and move only G's rows to it.
    const int32_t t = msgId("T");
    // Counted before the rename, so that the check further down can show that no row of G2 moved.
    const int32_t g2Rows = rowsAt("G2", t);
    ASSERT_EQ(1, renameInGroup("G", "T", "N"));
    const int32_t n = msgId("N");
    EXPECT_NE(t, n);
    EXPECT_EQ("VELDRA_FORMATTER", evalType("N"));
    EXPECT_TRUE(linked("G", "N"));
    EXPECT_FALSE(linked("G", "T"));
    EXPECT_EQ(0, rowsAt("G", t));
    EXPECT_EQ((Strings{"R1", "R2"}), rules("G", "N"));
    EXPECT_EQ((Strings{"S1", "S2"}), subscriptions("G", "N"));
    // R1, R2, S1 and S2 name N; R3 of G2 keeps T.
    EXPECT_EQ(4, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 3 AND CMPNT_KEY = 'N'"));
    EXPECT_EQ(1, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 3 AND CMPNT_KEY = 'T'"));
    EXPECT_EQ(g2Rows, rowsAt("G2", t));
    EXPECT_EQ(Strings{"R3"}, rules("G2", "T"));
    EXPECT_EQ("", invariants());

    // Back to T: the group joins the type G2 uses, with the same evaluation type.
    ASSERT_EQ(1, renameInGroup("G", "N", "T"));
    EXPECT_TRUE(linked("G", "T"));
    EXPECT_EQ((Strings{"R1", "R2"}), rules("G", "T"));
    // N stays, without users.
    EXPECT_EQ(n, msgId("N"));
    // A link to a type row that no longer exists would be counted here, for instance if N had been
    // removed while a group still pointed at it.
    EXPECT_EQ(0, countRows("ZRR_MSG", "MSG_ID NOT IN (SELECT MSG_ID FROM ZRR_MSG_MSTR)"));
    EXPECT_EQ("", invariants());
}

TEST_P(MessageTypesTest, RenameInGroupOntoATypeOfAnotherEvaluationType) {
    // N is in use by G2 with the evaluation type OTHER, which differs from that of T. Joining it
    // would change the evaluation type of G's rule set, so the rename is refused.
    addType("G2", "N", "OTHER");
    Messages m;
    const std::string before = snapshot();
    EXPECT_EQ(0, renameInGroup("G", "T", "N"));
    EXPECT_EQ(zrr::E_EVAL_TYPE_CONFLICT, ownerMgr().GetErrorNo());
    // The parameters are the name of the existing type and its evaluation type, in that order.
    EXPECT_EQ((Strings{"N", "OTHER"}), params(m, zrr::E_EVAL_TYPE_CONFLICT));
    EXPECT_EQ(before, snapshot());
}

TEST_P(MessageTypesTest, RenameInGroupReusesATypeNoGroupUses) {
    // A row of its own, without a group.
    addType("", "N", "X");
    const int32_t n = msgId("N");
    ASSERT_EQ(1, renameInGroup("G", "T", "N"));
    EXPECT_EQ(n, msgId("N"));
    // The free type keeps X and G's rules take it over. A differing evaluation type is a conflict
    // only when another group uses the type, as in the test before.
    EXPECT_EQ("X", evalType("N"));
    EXPECT_EQ((Strings{"R1", "R2"}), rules("G", "N"));
    EXPECT_EQ("", invariants());
}

TEST_P(MessageTypesTest, RenameInGroupKeepsANewIdBeyondSixteenBits) {
    // With the counter at 70000 the next id is 70001. Cut to sixteen bits it would become 70001 -
    // 65536 = 4465, and the rows would point at a type that does not exist.
    ASSERT_EQ(1, qorv::testing::setRulesCounter(session(), "MSG_ID", 70000));
    const int32_t t = msgId("T");
    ASSERT_EQ(1, renameInGroup("G", "T", "N"));
    EXPECT_EQ(70001, msgId("N"));
    // The full id is looked for in the link and then in the rules, R1 and R2, because each table
    // could lose the upper bits on its own.
    EXPECT_EQ(1, queryInt("SELECT COUNT(*) FROM ZRR_MSG WHERE APP_ID = ? AND MSG_ID = 70001", {appId("G")}));
    EXPECT_EQ(2, queryInt("SELECT COUNT(*) FROM ZRR_RULE WHERE APP_ID = ? AND MSG_ID = 70001", {appId("G")}));
    EXPECT_EQ(0, rowsAt("G", t));
    EXPECT_EQ("", invariants());
}

TEST_P(MessageTypesTest, RenameInGroupWhenTheNewTypeCannotBeMade) {
    // Both snapshots are taken while the table has its usual name, so they differ only if the
    // failed rename left something behind.
    const std::string before = snapshot();
    ASSERT_GE(exec("ALTER TABLE ZRR_APP_CNTR RENAME TO ZRR_APP_CNTR_AWAY"), 0);
    Messages m;
    // The result is kept and checked only after the table has its name back, so no failing
    // assertion can leave the test with the table still away.
    const long result = renameInGroup("G", "T", "N");
    ASSERT_GE(exec("ALTER TABLE ZRR_APP_CNTR_AWAY RENAME TO ZRR_APP_CNTR"), 0);
    EXPECT_EQ(0, result);
    const std::vector<int> codes = rmperm::rulesCodes(m);
    // The size is asserted first because the next checks index the last two entries, which would
    // be out of range in a shorter list.
    ASSERT_GE(codes.size(), 3u);
    // The operation's own code, then the database's reason, which the caller reads last.
    EXPECT_EQ(-2726, codes[codes.size() - 2]);
    EXPECT_EQ(Strings{}, params(m, -2726));
    EXPECT_EQ(zrr::E_DB_REFUSED, codes.back());
    EXPECT_EQ(zrr::E_DB_REFUSED, ownerMgr().GetErrorNo());
    std::string said = ownerMgr().GetErrorMessage();
    // The back ends may spell the table name in different case, so the text is lowered before the
    // search. The cast to unsigned char is needed because tolower is undefined for negative
    // values.
    for (char& c : said) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(std::string::npos, said.find("zrr_app_cntr")) << said;
    EXPECT_EQ(before, snapshot());
}

TEST_P(MessageTypesTest, RenameEverywhereCheckAndCopies) {
    {
        // The blocks build on each other: the T9 made here is the type that the deletion check and
        // the copies below work on.
        const int32_t t = msgId("T");
        ASSERT_EQ(1, ownerMgr().ZRRMgrUpdateMsgName("T", "T9"));
        EXPECT_EQ(t, msgId("T9"));
        EXPECT_EQ(1, countRows("ZRR_MSG_MSTR", "MSG_NAME = 'T9'"));
        EXPECT_TRUE(linked("G", "T9"));
        EXPECT_TRUE(linked("G2", "T9"));
        EXPECT_EQ(Strings{"T9"}, componentKeys(3));
        // Five grants are R1, R2, S1 and S2 of G plus R3 of G2, so this rename reaches both
        // groups, unlike the rename within one group.
        EXPECT_EQ(5, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 3 AND CMPNT_KEY = 'T9'"));
        EXPECT_EQ("", invariants());
    }
    {
        addType("", "Free");
        // T9 is linked to G and G2 and may not be deleted; Free has no group and may.
        EXPECT_EQ(0, ownerMgr().ZRRMgrCanDeleteMessageType("T9"));
        EXPECT_EQ(1, ownerMgr().ZRRMgrCanDeleteMessageType("Free"));
    }
    {
        // Into a group that is missing: made first; the same type, now used by three groups.
        const ZRRMsg gt = msgKey("G", "T9");
        ASSERT_EQ(1, ownerMgr().ZRRMgrDuplicateMsg(&gt, "G5"));
        // Looking for the missing G5 and then making it must not leave an error behind once the
        // copy has succeeded.
        EXPECT_EQ(0, ZRGetErrorNo());
        EXPECT_GT(appId("G5"), 0);
        EXPECT_EQ((Strings{"R1", "R2"}), rules("G5", "T9"));
        EXPECT_EQ((Strings{"S1", "S2"}), subscriptions("G5", "T9"));
        // The copy links G5 to the existing type and makes no second row for the name; the rules
        // and subscriptions are what gets copied.
        EXPECT_EQ(1, countRows("ZRR_MSG_MSTR", "MSG_NAME = 'T9'"));
        EXPECT_EQ(3, queryInt("SELECT COUNT(*) FROM ZRR_MSG WHERE MSG_ID = ?", {msgId("T9")}));
        EXPECT_EQ("", invariants());
    }
    // G2 already uses T9, and G is the source itself. Both are refused, so a copy never merges
    // into a rule set that is there.
    for (const char* target : {"G2", "G"}) {
        SCOPED_TRACE(target);
        Messages m;
        const std::string before = snapshot();
        const ZRRMsg gt = msgKey("G", "T9");
        EXPECT_EQ(0, ownerMgr().ZRRMgrDuplicateMsg(&gt, target));
        EXPECT_EQ(zrr::E_MSG_EXISTS, ownerMgr().GetErrorNo());
        EXPECT_EQ(before, snapshot());
    }
}

TEST_P(MessageTypesTest, ImportOfMessageTypeRecords) {
    const ZRRApp g7 = appKey("G7");
    const ZRRAppData data = appData();
    ASSERT_EQ(1, ownerMgr().ZRRMgrAddApp(&g7, &data));
    // Each string is one character over its limit: 33 against 32 for the evaluation type and 121
    // against 120 for the group.
    const std::string t33(33, 'e');
    const std::string g121(121, 'g');
    // Builds the text expected on stderr for a field that is too long; for t33 it gives the size
    // 33 and the allocated size 32.
    auto report = [](const std::string& value, size_t limit) {
        return "\nString: " + value + "\n  Its size: " + std::to_string(value.size()) +
               " is longer than allocated size: " + std::to_string(limit) + "\n";
    };
    struct Case {
        const char* what;
        std::string fields;
        float version;
        long result;
        std::vector<int> codes;
        std::string err;
        std::string msg;       // the type the record leaves linked to G7 ("" none)
        std::string evalType;  // and its evaluation type
    };
    // The version decides how the third field is treated. In 3.0 it is ignored, in 4.0 and 4.1 a
    // missing one becomes VELDRA_FORMATTER, and in 5.6 it is required. A type that is too long is
    // reported in both 4.0 and 5.6, but only 5.6 refuses the record. The order matters: "again"
    // repeats the first record and must succeed without a message, and the last case needs the
    // legacy group to be still missing.
    const Case cases[] = {
        {"own type", "G7,T7,OTHER_TYPE", 5.6f, 1, {}, "", "T7", "OTHER_TYPE"},
        {"no type in 4.0", "G7,T8", 4.0f, 1, {}, "", "T8", "VELDRA_FORMATTER"},
        {"no type in 5.6", "G7,T8b", 5.6f, 0, {-2646}, "", "", ""},
        {"no type in 4.1", "G7,T8c", 4.1f, 1, {}, "", "T8c", "VELDRA_FORMATTER"},
        {"long type in 4.0", "G7,T9," + t33, 4.0f, 1, {}, report(t33, 32), "T9", "VELDRA_FORMATTER"},
        {"long type in 5.6", "G7,T9b," + t33, 5.6f, 0, {-2646}, report(t33, 32), "", ""},
        {"type never read in 3.0", "G7,T10,X", 3.0f, 1, {}, "", "T10", "VELDRA_FORMATTER"},
        {"long group", g121 + ",T11,X", 5.6f, 0, {-2646}, report(g121, 120), "", ""},
        {"no type name", "G7", 5.6f, 0, {-2646}, "", "", ""},
        {"again", "G7,T7,OTHER_TYPE", 5.6f, 1, {}, "", "T7", "OTHER_TYPE"},
        {"legacy names", "ZabKAV_FORMATTER,T1,VcdKAV_RULES", 5.6f, 0, {zrr::E_APP_MISSING}, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Import takes a cursor to non-const text, so each case works on its own copy and the
        // table stays as written.
        std::string text = c.fields;
        char* cursor = text.data();
        ZRRMMsg msg(ownerStore(), c.version);
        Messages m;
        // The capture covers just the Import call, so an empty expected text means that the import
        // itself must write nothing to stderr.
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.result, msg.Import(&cursor, ","));
        EXPECT_EQ(c.err, testing::internal::GetCapturedStderr());
        const std::vector<int> codes = rmperm::rulesCodes(m);
        // An empty list demands that no code at all was reported; otherwise only the last code is
        // compared, and earlier ones may precede it.
        if (c.codes.empty()) {
            EXPECT_EQ(c.codes, codes);
        } else {
            ASSERT_FALSE(codes.empty());
            EXPECT_EQ(c.codes.back(), codes.back());
        }
        if (!c.msg.empty()) {
            EXPECT_TRUE(linked("G7", c.msg));
            EXPECT_EQ(c.evalType, evalType(c.msg));
        }
    }
    // A refused record must not leave a type row either, not even one without a group, which the
    // link check in the loop would not notice.
    EXPECT_EQ(0, msgId("T8b"));
    EXPECT_EQ(0, msgId("T9b"));

    // With the legacy group there: both names mapped.
    const ZRRApp legacy = appKey("VELDRA_FORMATTER");
    ASSERT_EQ(1, ownerMgr().ZRRMgrAddApp(&legacy, &data));
    // The same record failed above with E_APP_MISSING. It is now read as
    // VELDRA_FORMATTER,T1,VELDRA_RULES, and the group it names exists.
    std::string text = "ZabKAV_FORMATTER,T1,VcdKAV_RULES";
    char* cursor = text.data();
    ZRRMMsg msg(ownerStore(), 5.6f);
    EXPECT_EQ(1, msg.Import(&cursor, ","));
    EXPECT_TRUE(linked("VELDRA_FORMATTER", "T1"));
    EXPECT_EQ("VELDRA_RULES", evalType("T1"));
    EXPECT_EQ("", invariants());
}

// A name is mapped when it is V or Z, two more characters, and then exactly KAV_FORMATTER,
// KAV_OUTPUT_CONTROL or KAV_RULES. VabKAV_FORMATTER becomes VELDRA_FORMATTER, while a missing
// prefix, another first letter or a trailing character leaves the name as it is.
TEST(MessageTypeNames, LegacyReservedNames) {
    const struct {
        const char* name;
        const char* mapped;
    } cases[] = {
        {"VabKAV_FORMATTER", "VELDRA_FORMATTER"},
        {"ZabKAV_FORMATTER", "VELDRA_FORMATTER"},
        {"VxyKAV_OUTPUT_CONTROL", "VELDRA_OUTPUT_CONTROL"},
        {"ZxyKAV_OUTPUT_CONTROL", "VELDRA_OUTPUT_CONTROL"},
        {"V12KAV_RULES", "VELDRA_RULES"},
        {"Z12KAV_RULES", "VELDRA_RULES"},
        {"KAV_FORMATTER", "KAV_FORMATTER"},
        {"XabKAV_FORMATTER", "XabKAV_FORMATTER"},
        {"VabKAV_FORMATTERS", "VabKAV_FORMATTERS"},
        {"VabKAV_RULES_", "VabKAV_RULES_"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The mapping overwrites the caller's buffer, so each name gets one of full size; the zero
        // fill and the copy of at most size - 1 characters keep it terminated.
        char name[ZRR_NAME_SIZE] = {};
        std::strncpy(name, c.name, sizeof name - 1);
        // The result is 1 whether or not the name was changed, so it does not tell a caller if a
        // mapping took place.
        EXPECT_EQ(1, ZRRMMsg::MapReservedName(name));
        EXPECT_STREQ(c.mapped, name) << c.name;
    }
    // A null name is accepted and also gives 1.
    EXPECT_EQ(1, ZRRMMsg::MapReservedName(nullptr));
}

}  // namespace

namespace {

// Each call gets one bad argument, a null pointer or a record whose guard is 0, and must fail with
// the code of its kind before the database is used.
TEST_P(MessageTypesTest, BadRecordsAreRefusedBeforeAnyStatement) {
    ZRRApp badApp = appKey("G");
    // Only the guard is spoilt in an otherwise valid key, so nothing else can be the cause of the
    // refusal.
    badApp.guard = 0;
    ZRRMsg badMsg = msgKey("G", "T");
    badMsg.guard = 0;
    // Valid keys for the cases where the other argument is the bad one, such as the update record
    // or the target name; they show that the second argument is checked too.
    const ZRRApp app = appKey("G");
    const ZRRMsg msg = msgKey("G", "T");
    ZRRAppData appRow = appData();
    ZRRMsgData msgRow = msgData();
    ZRRAppUpdate badUpdate = qorv::testing::appUpdate("G9");
    badUpdate.guard = 0;
    ZRRMsgReadData readMsg = qorv::testing::msgReadData();
    const ZRRMgrSet& mgr = ownerMgr();
    // The lambdas hold references to the records above and run later in the loop, so those records
    // must stay alive and unchanged until it ends.
    const struct {
        const char* what;
        std::function<long()> call;
        int code;
    } cases[] = {
        {"AddApp", [&] { return mgr.ZRRMgrAddApp(&badApp, &appRow); }, zrr::E_INVALID_APP},
        {"AddApp null", [&] { return mgr.ZRRMgrAddApp(nullptr, &appRow); }, zrr::E_INVALID_APP},
        {"ReadApp", [&] { return mgr.ZRRMgrReadApp(&badApp, &appRow); }, zrr::E_INVALID_APP},
        {"UpdateApp", [&] { return mgr.ZRRMgrUpdateApp(&badApp, &badUpdate); }, zrr::E_INVALID_APP},
        {"UpdateApp update", [&] { return mgr.ZRRMgrUpdateApp(&app, &badUpdate); }, zrr::E_INVALID_APP},
        {"DeleteEntireApp", [&] { return mgr.ZRRMgrDeleteEntireApp(nullptr); }, zrr::E_INVALID_APP},
        {"DuplicateApp", [&] { return mgr.ZRRMgrDuplicateApp(&badApp, "G4"); }, zrr::E_INVALID_APP},
        {"DuplicateApp name", [&] { return mgr.ZRRMgrDuplicateApp(&app, nullptr); }, zrr::E_INVALID_APP},
        {"AddMsg", [&] { return mgr.ZRRMgrAddMsg(&badMsg, &msgRow); }, zrr::E_INVALID_MSG},
        {"ReadMsg", [&] { return mgr.ZRRMgrReadMsg(nullptr, &msgRow); }, zrr::E_INVALID_MSG},
        {"UpdateMsgName", [&] { return mgr.ZRRMgrUpdateMsgName(nullptr, "T9"); }, zrr::E_INVALID_MSG},
        {"UpdateMsgNameInRuleSet", [&] { return mgr.ZRRMgrUpdateMsgNameInRuleSet("G", "T", nullptr); },
         zrr::E_INVALID_MSG},
        {"DeleteEntireMsg", [&] { return mgr.ZRRMgrDeleteEntireMsg(&badMsg); }, zrr::E_INVALID_MSG},
        {"DuplicateMsg", [&] { return mgr.ZRRMgrDuplicateMsg(&badMsg, "G5"); }, zrr::E_INVALID_MSG},
        {"DuplicateMsg group", [&] { return mgr.ZRRMgrDuplicateMsg(&msg, nullptr); }, zrr::E_INVALID_MSG},
        {"CanDeleteMessageType", [&] { return mgr.ZRRMgrCanDeleteMessageType(nullptr); }, zrr::E_INVALID_MSG},
        {"GetFirstMsg", [&] { return mgr.ZRRMgrGetFirstMsg(&badMsg, &readMsg); }, zrr::E_INVALID_MSG},
    };
    const std::string before = snapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Neighbouring cases expect the same code, so one left over from the previous call could
        // pass for this one if it were not cleared.
        ZRClearError();
        Messages m;
        // An equal count afterwards shows that not even a read was sent, which the snapshot alone
        // could not reveal.
        const uint64_t statements = ownerSession().statementCount();
        EXPECT_EQ(0, c.call());
        EXPECT_EQ(c.code, mgr.GetErrorNo());
        EXPECT_EQ(statements, ownerSession().statementCount());
    }
    EXPECT_EQ(before, snapshot());
}

}  // namespace
