// Rule base reads over the database: the load of a whole rule base, the name lookup, the blanks of
// stored values, the reload of one subscription by name, and sessions of any type.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rulebasetestsupport.h"
#include "rulesql.h"
#include "rulestestsupport.h"
#include "testing/dbfixture.h"
#include "testing/rulebasefixture.h"

using namespace rulestest;
using namespace qorv::testing;

namespace {

// Encoding context handed to the rule bases that the tests here build themselves, so their texts
// are all converted the same way.
const QORV::UTIK::I18NEncodingContext& Latin1() {
    return *QORV::UTIK::I18NEncoding::GetContext("ISO-8859-1");
}

// Everything a load builds, in one text: rules with groups and links, operations, argument rows,
// subscriptions with actions, options and rule ids.
std::string Dump(const RulesObj& base) {
    // Walks the arrays slot by slot instead of in load order. A rule or subscription sits in the
    // slot of its own id (the tests read rule 2 with At(2)), so the text comes out in id order and
    // two loads can be compared as plain strings.
    std::ostringstream out;
    const RuleArray& rules = base.GetRules();
    for (int i = 0; i < rules.Capacity(); ++i) {
        Rule* rule = rules.At(i);
        // Capacity counts slots, not entries, so unused ids have to be skipped here.
        if (!rule) continue;
        out << "rule " << rule->getRuleId() << " " << rule->getname() << " args " << rule->getArgumentCount();
        // Groups are numbered from 1, unlike the links below, which start at 0. A group prints as
        // sequence, text, threshold, ^ and parent: "1&2^0" is group 1, operator &, threshold 2,
        // parent 0.
        for (int g = 1; g <= rule->getBooleanOperatorCount(); ++g) {
            BooleanOperator* group = rule->getBooleanOperator(g);
            if (group)
                out << " group " << group->GetSequence() << group->GetText() << group->GetThreshold() << "^"
                    << group->GetParentSequence();
        }
        for (int l = 0; l < rule->getLinkCount(); ++l) out << " link " << rule->getLink(l);
        out << "\n";
    }
    const OperationContainer& operations = base.GetOperationContainer();
    for (int i = 0; i < operations.GetMasterArray().Capacity(); ++i) {
        const Operation* op = operations.GetMasterArray().At(i);
        if (op) out << "operation " << op->GetOperationId() << " " << op->GetFieldName() << " " << op->GetOperatorId() << "\n";
    }
    // The cache holds several rows under one operation id, one for each argument that uses the
    // operation. The value is printed by its valueLength and in quotes, so trailing blanks that
    // belong to it show up in a comparison.
    for (const auto& [operationId, row] : operations.GetArgumentCache())
        out << "argument " << operationId << " rule " << row->ruleId << " '"
            << std::string(row->value ? row->value : "", static_cast<size_t>(row->valueLength)) << "' "
            << row->wholePart << " '" << (row->decimalPart ? row->decimalPart : "") << "' group " << row->sequence
            << "\n";
    for (int i = 0; i < base.GetSubscriptions().Capacity(); ++i) {
        const Subscription* s = base.GetSubscriptions().At(i);
        if (!s) continue;
        out << "subscription " << s->GetId() << " " << s->GetName();
        for (int a = 0; a < s->GetActions().Count(); ++a) {
            const SubscriptionAction* action = s->GetActions().At(a);
            out << " action " << action->GetSequence() << " " << action->GetName();
            for (int o = 0; o < action->GetOptions().Count(); ++o) {
                const auto* option = action->GetOptions().At(o);
                out << " " << option->GetSequence() << ":" << option->GetName() << "=" << option->GetValue();
            }
        }
        out << " rules";
        for (int r = 0; r < s->GetRuleIds().Count(); ++r) out << " " << s->GetRuleIds().At(r)->intget();
        out << "\n";
    }
    return out.str();
}

// BIG has one argument, AMOUNT against 100. COMBO nests its groups: group 1 (&, threshold 2) holds
// CCY USD and group 2, and group 2 (|, threshold 1) holds AMOUNT against 1000 and CTRY US. So
// COMBO needs USD plus either the large amount or the country. A change to the rules fixture has
// to be carried over into this text.
const char* const kFixtureDump =
    "rule 1 BIG args 1 link 1\n"
    "rule 2 COMBO args 3 group 1&2^0 group 2|1^1 link 2\n"
    "operation 1 AMOUNT 3\n"
    "operation 2 CCY 8\n"
    "operation 3 CTRY 8\n"
    "argument 1 rule 1 '100' 100 ' ' group 0\n"
    "argument 1 rule 2 '1000' 1000 ' ' group 2\n"
    "argument 2 rule 2 'USD' 0 ' ' group 1\n"
    "argument 3 rule 2 'US' 0 ' ' group 2\n"
    "subscription 1 S1 action 1 ROUTE 1:QUEUE=Q.BIG 2:PRIO=1 rules 1\n"
    "subscription 2 S2 action 1 AUDIT 1:LEVEL=HIGH rules 2\n";

// Evaluates the message, then takes hits one at a time until gethitrule returns null. A failed
// evaluation gives a marker in place of an empty list, so it can't pass for a message that hits
// nothing.
std::vector<std::string> HitNames(RulesObj& base, FakeFieldSource& message) {
    std::vector<std::string> names;
    if (!base.eval(&message, QORV::UTIK::StringProxy("en_US"))) return {"<eval failed>"};
    while (RULE* r = base.gethitrule()) names.emplace_back(r->ruleName);
    return names;
}

// Every test of this suite starts with the rules fixture inserted through the session of its
// backend; a test then changes rows first and loads a base afterwards.
class RuleBaseSqlTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it must
        // be checked here before the session is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(insertRulesFixture(session()), 1);
    }

    // Builds a rule base that is still empty; the caller must run load(). Another session can be
    // passed in, and it has to outlive the returned base.
    std::unique_ptr<RulesObj> Base(ZRSesDBBase* over = nullptr) {
        return std::make_unique<RulesObj>(kRulesAppId, kRulesMsgId, kRulesAppName, kRulesMsgName,
                                          over ? over : &session(), Latin1());
    }

    // The load's result, with the first code it reported (0 for none).
    std::pair<int, int> LoadWithCode() {
        // Must exist before the load starts, since it gathers the codes reported while it is
        // alive. Only the first code is handed back; later ones are not compared.
        CodeCapture capture;
        auto base = Base();
        const int result = base->load();
        auto codes = capture.Codes();
        return {result, codes.empty() ? 0 : codes.front()};
    }
};
QORV_DB_TEST_BACKENDS(RuleBaseSqlTest);

TEST_P(RuleBaseSqlTest, TheFixtureLoadsTheSameOnEveryDatabaseAndAsFedFromMemory) {
    auto base = Base();
    ASSERT_EQ(base->load(), 1);
    EXPECT_EQ(Dump(*base), kFixtureDump);

    // The second source is rows fed from memory. Comparing both dumps keeps the memory feed in
    // step with what the database delivers.
    LoadedRuleBase memory;
    ASSERT_EQ(memory.base.load(), 1);
    EXPECT_EQ(Dump(memory.base), Dump(*base));
}

TEST_P(RuleBaseSqlTest, TheLoadedFixtureHitsItsRules) {
    auto base = Base();
    ASSERT_EQ(base->load(), 1);
    // Traced against the fixture: 150 is above 100 but carries no currency, so only BIG hits. 50
    // with USD and US meets COMBO through the country. USD alone leaves group 2 unmet. 2000 with
    // USD is above both 100 and 1000, so both rules hit.
    struct Case {
        const char* what;
        int32_t amount;  // 0: no AMOUNT field
        const char* ccy;
        const char* ctry;
        std::vector<std::string> hits;
    } cases[] = {{"big amount", 150, nullptr, nullptr, {"BIG"}},
                 {"usd to us", 50, "USD", "US", {"COMBO"}},
                 {"usd alone", 0, "USD", nullptr, {}},
                 {"both", 2000, "USD", nullptr, {"BIG", "COMBO"}}};
    for (const Case& c : cases) {
        FakeFieldSource message;
        // A zero amount or a null text leaves the field out of the message altogether, which is
        // different from sending it with an empty value.
        if (c.amount) message.Add("AMOUNT", c.amount);
        if (c.ccy) message.Add("CCY", c.ccy);
        if (c.ctry) message.Add("CTRY", c.ctry);
        EXPECT_EQ(HitNames(*base, message), c.hits) << c.what;
    }
}

TEST_P(RuleBaseSqlTest, AStoredOperationIdZeroLoadsAndIsNeverEvaluated) {
    ASSERT_EQ(insertOperationRow(session(), 0, 1, kOperatorIntGreater), 1);
    ASSERT_EQ(insertRuleRow(session(), 3, "ZERO", 1), 1);
    // Rule 3 gets a single argument, and it hangs on operation 0, so ZERO could hit only through
    // that operation.
    ASSERT_EQ(insertArgumentRow(session(), 3, 0, "0", 0, 0), 1);
    auto base = Base();
    ASSERT_EQ(base->load(), 1);
    const Operation* zero = base->GetOperationContainer().GetMasterArray().At(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->GetOperationId(), 0);
    FakeFieldSource message;
    message.Add("AMOUNT", 150);
    // 150 is above the 100 of BIG. ZERO stays out of the hits although it was loaded and its
    // operation occupies slot 0.
    EXPECT_EQ(HitNames(*base, message), std::vector<std::string>{"BIG"});
}

TEST_P(RuleBaseSqlTest, ARuleBaseWithoutBooleanRowsLoads) {
    // Boolean rows are optional: the load still succeeds, and rule 2 merely ends up without
    // groups. The reads in the next test are the ones that must return something.
    ASSERT_GE(exec("DELETE FROM ZRR_BOOLEAN"), 0);
    auto base = Base();
    ASSERT_EQ(base->load(), 1);
    EXPECT_EQ(base->GetRules().At(2)->getBooleanOperatorCount(), 0);
    EXPECT_EQ(base->GetRules().Count(), 2);
}

TEST_P(RuleBaseSqlTest, EachEmptyRequiredReadFailsTheLoadWithItsCode) {
    // Deactivating all rows of a table counts the same as deleting them: ZRR_RULE gives -1005
    // either way, ZRR_ARG -1004 and ZRR_SUBN_LIST -1006.
    struct Case {
        const char* change;
        int code;
    } cases[] = {{"DELETE FROM ZRR_RULE", -1005},          {"DELETE FROM ZRR_OPERATION", -1003},
                 {"DELETE FROM ZRR_ARG", -1004},           {"DELETE FROM ZRR_SUBN_LIST", -1006},
                 {"DELETE FROM ZRR_SUBN_ACT", -1007},      {"UPDATE ZRR_SUBN_LIST SET SUBN_ACTIVE = 0", -1006},
                 {"UPDATE ZRR_RULE SET RULE_ACTIVE = 0", -1005}, {"UPDATE ZRR_ARG SET ARG_ACTIVE = 0", -1004}};
    for (const Case& c : cases) {
        // The load reads through the same session, so it sees the uncommitted change. The rollback
        // then gives the next case the full fixture again.
        ASSERT_EQ(session().beginTransaction(), 1);
        // At least one row must have changed, otherwise the case would be loading the untouched
        // fixture.
        ASSERT_GT(exec(c.change), 0) << c.change;
        EXPECT_EQ(LoadWithCode(), std::make_pair(0, c.code)) << c.change;
        ASSERT_EQ(session().rollbackTransaction(), 1);
    }
    // After the last rollback the load succeeds without a code, which shows that the failures
    // above came from the changes alone.
    EXPECT_EQ(LoadWithCode(), std::make_pair(1, 0));
}

TEST_P(RuleBaseSqlTest, AnInactiveSubscriptionIsLeftOutWithItsActions) {
    // Only the flag changes; the update leaves the link between rule 1 and S1 stored. The load
    // must therefore drop the link itself, which the link count of 0 below checks.
    ASSERT_EQ(exec("UPDATE ZRR_SUBN_LIST SET SUBN_ACTIVE = 0 WHERE SUBN_NAME = ?", {"S1"}), 1);
    auto base = Base();
    ASSERT_EQ(base->load(), 1);
    EXPECT_EQ(base->GetSubscriptions().At(1), nullptr);
    EXPECT_NE(base->GetSubscriptions().At(2), nullptr);
    EXPECT_EQ(base->GetRules().At(1)->getLinkCount(), 0);
    EXPECT_EQ(base->GetSubscriptions().Count(), 1);
}

TEST_P(RuleBaseSqlTest, StoredValuesComeBackAtTheirStoredLength) {
    // The stored length decides, not the text. "AB" with length 4 must come back as "AB" plus two
    // blanks, and in the next row "AB" plus two blanks with length 2 must come back as "AB".
    ASSERT_EQ(insertArgumentRow(session(), 1, 2, "AB", 0, 0, 4), 1);
    ASSERT_EQ(insertArgumentRow(session(), 1, 3, "AB  ", 0, 0, 2), 1);
    auto valuesOf = [](const RulesObj& base, int operationId) {
        std::vector<std::string> values;
        auto range = base.GetOperationContainer().GetArgumentCache().equal_range(operationId);
        for (auto it = range.first; it != range.second; ++it)
            values.emplace_back(it->second->value, static_cast<size_t>(it->second->valueLength));
        return values;
    };
    // Blank-padding columns hand every value over padded to the column's width.
    std::vector<const char*> columnForms = {"VARCHAR"};
    // With CHAR(64) a value such as USD arrives followed by 61 blanks, and only its stored length
    // brings it back to three letters.
    if (isPostgres()) columnForms.push_back("ALTER TABLE ZRR_ARG ALTER COLUMN ARG_VAL TYPE CHAR(64)");
    for (const char* form : columnForms) {
        // "VARCHAR" is just a label for the column as it stands and is never executed. It has to
        // come first, because the ALTER stays in force for the rest of the test.
        if (std::string(form) != "VARCHAR") {
            ASSERT_GE(exec(form), 0) << lastError(session());
        }
        auto base = Base();
        ASSERT_EQ(base->load(), 1) << form;
        EXPECT_EQ(valuesOf(*base, 2), (std::vector<std::string>{"AB  ", "USD"})) << form;
        EXPECT_EQ(valuesOf(*base, 3), (std::vector<std::string>{"AB", "US"})) << form;
        EXPECT_EQ(valuesOf(*base, 1), (std::vector<std::string>{"100", "1000"})) << form;
    }
}

TEST_P(RuleBaseSqlTest, StoredLengthsBeyondTheirColumnAreRefusedAndLongOnesPadSafely) {
    // A field function of operation 3 with a two-letter compare value.
    ASSERT_EQ(Row("ZRR_FLD_FUNC")
                  .set("FLD_FUNC_ID", 1)
                  .set("OPER_ID", 0)
                  .set("FUNC_ID", 0)
                  .set("COMPARE_VAL", "AB")
                  .set("COMPARE_VAL_LEN", 2)
                  .set("FLD_INST_ID", 0)
                  .set("FUNC_PARAMS", " ")
                  .insert(session()),
              1);
    // Ties the new function to operation 3, so that loading the operation also brings in the
    // function's compare value and length.
    ASSERT_EQ(exec("UPDATE ZRR_OPERATION SET FLD_FUNC_ID1 = 1 WHERE OPERN_ID = 3"), 1);
    // The compare value holds two letters. Length 500 is accepted and the load reports nothing,
    // while 561 and -1 are refused with -2007. For arguments, 65 is already refused with -2003,
    // and so is 2147483647, the largest 32-bit value, where adding even one would overflow.
    struct Case {
        const char* change;
        int result;
        int code;
    } cases[] = {{"UPDATE ZRR_FLD_FUNC SET COMPARE_VAL_LEN = 500 WHERE FLD_FUNC_ID = 1", 1, 0},
                 {"UPDATE ZRR_FLD_FUNC SET COMPARE_VAL_LEN = 561 WHERE FLD_FUNC_ID = 1", 0, -2007},
                 {"UPDATE ZRR_FLD_FUNC SET COMPARE_VAL_LEN = -1 WHERE FLD_FUNC_ID = 1", 0, -2007},
                 {"UPDATE ZRR_ARG SET ARG_VAL_LEN = 65 WHERE OPERN_ID = 3", 0, -2003},
                 {"UPDATE ZRR_ARG SET ARG_VAL_LEN = 2147483647 WHERE OPERN_ID = 3", 0, -2003}};
    for (const Case& c : cases) {
        ASSERT_EQ(session().beginTransaction(), 1);
        ASSERT_EQ(exec(c.change), 1) << c.change;
        EXPECT_EQ(LoadWithCode(), std::make_pair(c.result, c.code)) << c.change;
        ASSERT_EQ(session().rollbackTransaction(), 1);
    }
}

TEST_P(RuleBaseSqlTest, NamesAreLookedUpBoundAndBounded) {
    // Exactly at the limit: this name passes the length check and reaches the database, while the
    // one a letter longer below must not.
    const std::string longest(kRulesMaxNameLength, 'A');
    // The apostrophe would end a quoted literal early if the name were pasted into the statement,
    // so finding this application shows that the name is passed as a parameter.
    ASSERT_EQ(Row("ZRR_APP").set("APP_ID", 2).set("APP_NAME", "Dealer's").insert(session()), 1);
    ASSERT_EQ(Row("ZRR_MSG").set("APP_ID", 2).set("MSG_ID", 1).set("CHG_ACT", 0).insert(session()), 1);
    // A message type of no application group.
    ASSERT_EQ(Row("ZRR_MSG_MSTR").set("MSG_ID", 2).set("MSG_NAME", "U").insert(session()), 1);

    const std::string tooLong(kRulesMaxNameLength + 1, 'A');
    const std::string huge(5000, 'M');
    // The ids tell how far the lookup got. An unknown application leaves both at -1, an unknown
    // message type keeps the application's id, and -1005 comes with both ids, as the names exist
    // but are not paired. Lengths are checked before any statement, so a message name that is too
    // long leaves even the application id at -1.
    struct Case {
        std::string app;
        std::string msg;
        int result;
        int32_t error;
        int32_t appId;
        int32_t msgId;
        bool queries;
    } cases[] = {{"G", "T", 1, 0, 1, 1, true},
                 {"Dealer's", "T", 1, 0, 2, 1, true},
                 // The longest name is looked up (the column holds none that long).
                 {longest, "T", 0, -1001, -1, -1, true},
                 {"G' OR '1'='1", "T", 0, -1001, -1, -1, true},
                 {"G", "U", 0, -1005, 1, 2, true},
                 {"G", "T' OR '1'='1", 0, -1002, 1, -1, true},
                 {tooLong, "T", 0, -1001, -1, -1, false},
                 {"G", tooLong, 0, -1002, -1, -1, false},
                 {"G", huge, 0, -1002, -1, -1, false}};
    RulesSql lookup(&session());
    for (const Case& c : cases) {
        // None of the cases expects 99, so an output the lookup fails to set shows up as a
        // mismatch.
        int32_t appId = 99;
        int32_t msgId = 99;
        int32_t error = 99;
        int result = -1;
        const uint64_t statements =
            statementsDuring([&] { result = lookup.GetAppMsgIds(c.app.c_str(), c.msg.c_str(), appId, msgId, error); });
        // Shortened, so that a failure message does not print the 5000 letters of the huge name.
        const std::string what = c.app.substr(0, 20) + "/" + c.msg.substr(0, 20);
        EXPECT_EQ(result, c.result) << what;
        EXPECT_EQ(error, c.error) << what;
        EXPECT_EQ(std::make_pair(appId, msgId), std::make_pair(c.appId, c.msgId)) << what;
        EXPECT_EQ(statements > 0, c.queries) << what;
    }

    int32_t appId = 0;
    int32_t msgId = 0;
    int32_t error = 0;
    EXPECT_EQ(lookup.GetAppMsgIds(nullptr, "T", appId, msgId, error), 0);
    EXPECT_EQ(error, -1001);
    // Without a session the lookup reports the same code as for an application that is not found.
    RulesSql noSession(nullptr);
    EXPECT_EQ(noSession.GetAppMsgIds("G", "T", appId, msgId, error), 0);
    EXPECT_EQ(error, -1001);
}

TEST_P(RuleBaseSqlTest, ReadingOneSubscriptionByName) {
    RuleBaseSql sql(&session(), kRulesAppId, kRulesMsgId);
    Subscription* read = nullptr;
    // Starts nonzero, so the 0 expected further down must have been written by one of the reads.
    int32_t error = 7;
    ASSERT_EQ(sql.LoadSub("S1", read, error), 1);
    // LoadSub hands the subscription over to the caller, who has to delete it.
    std::unique_ptr<Subscription> s1(read);
    ASSERT_NE(s1, nullptr);
    EXPECT_EQ(s1->GetId(), 1);
    EXPECT_EQ(s1->GetActions().Count(), 1);
    EXPECT_EQ(s1->GetRuleIds().Count(), 1);

    // Not stored: success without a subscription.
    EXPECT_EQ(sql.LoadSub("S9", read, error), 1);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(error, 0);
    // Pasted into the statement, this text would match every stored name. As a parameter it is
    // just one more name that is not stored.
    EXPECT_EQ(sql.LoadSub("S1' OR '1'='1", read, error), 1);
    EXPECT_EQ(read, nullptr);

    // Too long: refused before any query.
    const std::string tooLong(kRulesMaxNameLength + 1, 'S');
    int result = -1;
    EXPECT_EQ(statementsDuring([&] { result = sql.LoadSub(tooLong.c_str(), read, error); }), 0u);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, -1015);

    // Found twice: only a database made before subscription names were unique can hold that.
    ASSERT_GE(exec("DROP INDEX ZRR_SUBN_LIST_UK1"), 0);
    ASSERT_EQ(insertSubscriptionRow(session(), 3, "S1"), 1);
    // The refused name above already left -1015 here, so without this reset the check below could
    // pass on the old value.
    error = 0;
    EXPECT_EQ(sql.LoadSub("S1", read, error), 0);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(error, -1015);
}

TEST_P(RuleBaseSqlTest, ReloadingASubscriptionFollowsTheDatabase) {
    // S1 starts out linked to rule 1 from the fixture and to rules 4 and 7 added here. Rule 9 has
    // no link yet, so one reload can show a link kept, one removed and one added.
    for (int rule : {4, 7, 9}) ASSERT_EQ(insertRuleRow(session(), rule, "R" + std::to_string(rule), 1), 1);
    ASSERT_EQ(insertSubscriptionLink(session(), 4, 1), 1);
    ASSERT_EQ(insertSubscriptionLink(session(), 7, 1), 1);
    auto base = Base();
    ASSERT_EQ(base->load(), 1);
    // Reads the links from the live rule base at each call, so the same lambda shows the state
    // before and after a reload. An empty rule slot gives an empty list.
    auto links = [&](int rule) {
        std::vector<int> ids;
        const Rule* r = base->GetRules().At(rule);
        for (int i = 0; r && i < r->getLinkCount(); ++i) ids.push_back(r->getLink(i));
        return ids;
    };
    using Ids = std::vector<int>;
    EXPECT_EQ(links(4), Ids{1});
    EXPECT_EQ(links(9), Ids{});

    char s9[] = "S9";
    // The result 2 means the name is neither stored nor loaded, so nothing changed. A subscription
    // replaced or removed gives 1, a failed read 0.
    EXPECT_EQ(base->ReloadRuleComponent(RulesObj::RELOAD_SUBSCRIPTION, s9), 2);

    // Moves one link from rule 4 to rule 9, so the reloaded S1 belongs to rules 1, 7 and 9. Rules
    // 1 and 7 must still show the link exactly once, which fails if the old links are not cleared
    // before the new ones are added.
    ASSERT_EQ(exec("UPDATE ZRR_SUBN_MSTR SET RULE_ID = 9 WHERE RULE_ID = 4 AND SUBN_ID = 1"), 1);
    char s1[] = "S1";
    ASSERT_EQ(base->ReloadRuleComponent(RulesObj::RELOAD_SUBSCRIPTION, s1), 1);
    EXPECT_EQ(links(1), Ids{1});
    EXPECT_EQ(links(4), Ids{});
    EXPECT_EQ(links(7), Ids{1});
    EXPECT_EQ(links(9), Ids{1});

    // The read fails: the rule base keeps S1 as it was.
    const std::string before = Dump(*base);
    // With the table renamed away, reading the actions of S1 fails although its row in
    // ZRR_SUBN_LIST is still there.
    ASSERT_GE(exec("ALTER TABLE ZRR_SUBN_ACT RENAME TO ZRR_SUBN_ACT_AWAY"), 0);
    {
        CodeCapture capture;
        EXPECT_EQ(base->ReloadRuleComponent(RulesObj::RELOAD_SUBSCRIPTION, s1), 0);
        EXPECT_TRUE(capture.Has(-1014));
    }
    EXPECT_EQ(Dump(*base), before);
    // The name must be put back before the next reload, which would otherwise risk failing for the
    // same reason.
    ASSERT_GE(exec("ALTER TABLE ZRR_SUBN_ACT_AWAY RENAME TO ZRR_SUBN_ACT"), 0);

    // S1 is now loaded but no longer stored, so the reload takes it out of the base and returns 1,
    // unlike the unknown S9 above.
    ASSERT_EQ(exec("DELETE FROM ZRR_SUBN_LIST WHERE SUBN_ID = 1"), 1);
    EXPECT_EQ(base->ReloadRuleComponent(RulesObj::RELOAD_SUBSCRIPTION, s1), 1);
    EXPECT_EQ(base->GetSubscriptions().At(1), nullptr);
    for (int rule : {1, 4, 7, 9}) EXPECT_EQ(links(rule), Ids{}) << rule;
    // The links of S2 must survive every reload of S1.
    EXPECT_EQ(links(2), Ids{2});
}

// Needs no database, so it is a plain test outside the backend suite. Each read has its own code,
// which tells a caller which step failed.
TEST(RuleBaseSqlWithoutSession, EveryReadFailsWithItsCode) {
    EXPECT_EQ(CreateRuleBaseLoader(nullptr, 1, 1), nullptr);
    RuleBaseSql sql(nullptr, 1, 1);
    RulesObj base(1, 1, "G", "T", nullptr, Latin1());
    int32_t error = 0;
    EXPECT_EQ(sql.LoadRules(error, &base), 0);
    EXPECT_EQ(error, -1013);
    EXPECT_EQ(sql.LoadBooleanOperators(error, &base), 0);
    EXPECT_EQ(error, -1011);
    Subscription* read = nullptr;
    EXPECT_EQ(sql.LoadSub("S1", read, error), 0);
    EXPECT_EQ(error, -1015);
    EXPECT_EQ(read, nullptr);
}

// A session of a type no statement knows, running every statement on the fixture's database and
// noting any statement that runs without the session's mutex held.
class ForwardingSession : public RecordingSession {
  public:
    // The name given to the base class is the session type that no statement knows. Only a
    // reference to the target is kept, so the target must outlive this object.
    explicit ForwardingSession(ZRSesDBBase& target) : RecordingSession("ZRSesUnknown"), m_target(target) {}

    // Counts statements during which another thread could take this session's own mutex; the
    // target's mutex is not looked at.
    int unguarded = 0;
    int forwarded = 0;

  protected:
    int doExecute(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet& rows) override {
        // The caller blocks here, so another thread getting the mutex means the caller does not hold it.
        bool free = false;
        // Asking from the calling thread would prove nothing: a recursive mutex would be granted
        // again, and a plain one must not be tried by the thread that holds it. The join also
        // makes it sound to read the result afterwards.
        std::thread([&] {
            free = mutex().try_lock();
            if (free) mutex().unlock();
        }).join();
        if (free) ++unguarded;
        ++forwarded;
        return m_target.runStatement(sql, params, count, rows);
    }

  private:
    ZRSesDBBase& m_target;
};

TEST_P(RuleBaseSqlTest, ASessionOfAnyTypeLoadsWithEveryStatementUnderItsMutex) {
    // Declared before the base that uses it, so it is destroyed after it.
    ForwardingSession forwarding(session());
    auto base = Base(&forwarding);
    ASSERT_EQ(base->load(), 1);
    EXPECT_EQ(Dump(*base), kFixtureDump);
    char s1[] = "S1";
    EXPECT_EQ(base->ReloadRuleComponent(RulesObj::RELOAD_SUBSCRIPTION, s1), 1);
    RulesSql lookup(&forwarding);
    int32_t appId = 0;
    int32_t msgId = 0;
    int32_t error = 0;
    EXPECT_EQ(lookup.GetAppMsgIds("G", "T", appId, msgId, error), 1);
    // Guards the next check: zero unguarded statements would mean nothing if the load, reload and
    // lookup had not gone through this session.
    EXPECT_GE(forwarding.forwarded, 10);
    EXPECT_EQ(forwarding.unguarded, 0);
}

}  // namespace
