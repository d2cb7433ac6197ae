// Rules through the facade and the rule operations: rows, rights, conditions, arguments, links,
// copies, changes that are all or nothing, and field renames that carry into the stored texts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pvx26tools/zrerror.h"
#include "rmpermkit.h"
#include "testing/capturedmessages.h"
#include "testing/rmgrfixtures.h"
#include "testing/rulesinvariants.h"
#include "xrperms/zrvdb.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmargparser.h"
#include "zrrmperm.h"
#include "zrrmrule.h"
#include "zrrmsub.h"

namespace {

using namespace qorv::testing;

// Group "G" (1) using message type "T" (1).
void buildGT(DbTest& test, ZRSesDBBase& s, int32_t id = 1, const std::string& suffix = "") {
    // The one id serves as group id, message type id and the two ends of their link, so each pair
    // needs an id of its own: the defaults give G/T as 1, and (2, "2") gives G2/T2 as 2.
    ASSERT_EQ(1, insertRulesApp(s, id, "G" + suffix));
    ASSERT_EQ(1, insertRulesMsgType(s, id, "T" + suffix));
    ASSERT_EQ(1, insertRulesMsgLink(s, id, id));
    (void)test;
}

std::vector<std::string> paramsOf(const Messages& m, int32_t code) {
    return rmperm::params(m, code);
}

// Parameters a refusal about rule R is expected to carry, in this order: group, message type,
// rule.
const std::vector<std::string> kGTR = {"G", "T", "R"};

// Facade helpers over one manager.
struct Rules {
    // Held by reference and not owned, so the manager must outlive this object; a temporary such
    // as Rules{otherMgr()} is fine because the manager stays behind it.
    const ZRRMgrSet& mgr;

    // A failed read comes back as "<unread>", which keeps it apart from a rule that simply has no
    // text: that one reads with result 1 and gives "". Each call reads into a fresh record because
    // reading appends to what the record already holds.
    std::string text(const std::string& rule) const {
        const ZRRExp key = expKey("G", "T", rule);
        auto data = expData();
        return mgr.ZRRMgrReadExpression(&key, data.get()) == 1 ? std::string(data->expText) : "<unread>";
    }
    long update(const std::string& rule, const std::string& text) const {
        const ZRRExp key = expKey("G", "T", rule);
        auto data = expData(text);
        return mgr.ZRRMgrUpdateExpression(&key, data.get());
    }
    long addArgument(const std::string& rule, const std::string& field, int32_t operId, const std::string& value) const {
        const ZRRArg key = argKey("G", "T", rule);
        ZRRArgData data = argData(field, operId, value);
        return mgr.ZRRMgrAddArgument(&key, &data);
    }
};

// Operator ids as the argument records carry them. In a rebuilt text kIntGreater shows as INT>,
// kIntLess as INT<, and a parsed INT= is read back as kIntEqual.
constexpr int32_t kIntEqual = 2, kIntGreater = 3, kIntLess = 4, kStringEqual = 8;

// Starts each test with rule R of G/T: two conditions joined by &, A as argument 1 and B as
// argument 2, and one linked subscription, S1. Many expected counts below rest on exactly this
// start, so a change to it shifts them.
class RuleManager : public RulesManagerTest {
  protected:
    void SetUp() override {
        RulesManagerTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the session and manager are used.
        if (IsSkipped() || HasFatalFailure()) return;
        buildGT(*this, session());
        ASSERT_EQ(1, makeRule(mgr(), "G", "T", "R", "A INT= 1 & B INT= 2", {"S1"}));
    }
    Rules rules() { return Rules{mgr()}; }
    // The store the facade itself works on, handed to ZRRMRule, ZRRMSub and the id cache reset, so
    // that direct calls and facade calls act on the same state.
    ZRRMVDb* store() { return ZRRMgrSetInspector::store(mgr()); }
    std::string snapshot() { return rulesSnapshot(session()); }
    // Gives an empty string when the stored rules are consistent, otherwise a text that the
    // failing comparison prints.
    std::string invariants() { return CheckRulesInvariants(session()); }
    // Returns 0 when no rule has the name. The group is not part of the lookup, so if two groups
    // held the same rule name the higher id would be returned.
    int32_t ruleId(const std::string& name) {
        return queryInt("SELECT COALESCE(MAX(RULE_ID), 0) FROM ZRR_RULE WHERE RULE_NAME = ?", {name});
    }
    // A subscription of G/T linked to no rule.
    void addUnlinked(const std::string& name, const std::string& app = "G", const std::string& msg = "T") {
        // The rule name in the key is left empty, which is what makes the subscription without
        // linking it to a rule.
        ZRRMSub subs(store());
        const ZRRSubs key = subsKey(app, msg, "", name);
        const ZRRSubsData data = subsData();
        ASSERT_EQ(1, subs.AddSubscription(&key, &data));
    }
    // Lists subscription names in the order the walk gives them. An empty rule name walks the
    // subscriptions of the whole message type instead of one rule's.
    std::vector<std::string> linked(const std::string& rule, const std::string& app = "G",
                                    const std::string& msg = "T") {
        // The walk's position lives in the worker, since the next call takes no key; the first and
        // the following calls must therefore go to the same object.
        ZRRMRule worker(store());
        const ZRRSubs key = subsKey(app, msg, rule, "");
        ZRRSubsReadData data = subsReadData();
        std::vector<std::string> names;
        Messages quiet;
        for (long more = worker.GetFirstSubscription(&key, &data); more != 0; more = worker.GetNextSubscription(&data))
            names.push_back(data.subsName);
        return names;
    }
};
QORV_DB_TEST_BACKENDS(RuleManager);

TEST_P(RuleManager, ExpressionsAreAddedOnceAndReplacedWhole) {
    // An empty text on a rule without arguments: no text row, nothing parsed.
    ASSERT_EQ(1, makeRule(mgr(), "G", "T", "R0", ""));
    const ZRRExp r0 = expKey("G", "T", "R0");
    auto empty = expData("");
    // Adding an empty text counts as success and answers 1, although it stores neither a text row
    // nor an argument row.
    EXPECT_EQ(1, mgr().ZRRMgrAddExpression(&r0, empty.get()));
    EXPECT_EQ(0, countRows("ZRR_EXP", "RULE_ID = ?", {ruleId("R0")}));
    EXPECT_EQ(0, countRows("ZRR_ARG", "RULE_ID = ?", {ruleId("R0")}));
    // Reading a rule without text leaves the field as it was.
    auto field = expData("kept");
    EXPECT_EQ(1, mgr().ZRRMgrReadExpression(&r0, field.get()));
    EXPECT_STREQ("kept", field->expText);

    // A rule with arguments takes no second expression.
    const std::string before = snapshot();
    const ZRRExp r = expKey("G", "T", "R");
    auto second = expData("C INT= 3");
    {
        Messages messages;
        EXPECT_EQ(0, mgr().ZRRMgrAddExpression(&r, second.get()));
        EXPECT_EQ(kGTR, paramsOf(messages, zrr::E_USE_UPDATE_EXPRESSION));
    }
    // The refused second expression must leave the first one's text, arguments and counts exactly
    // as they were.
    EXPECT_EQ(before, snapshot());

    // Replacing releases the old operations and parses the new text.
    EXPECT_EQ(1, rules().update("R", "C INT= 3"));
    EXPECT_EQ("C INT= 3", rules().text("R"));
    // Two conditions become one. A lone condition needs no operator, so its argument points to
    // boolean 0 and the ZRR_BOOLEAN row that held the & is gone.
    EXPECT_EQ(1, countRows("ZRR_ARG", "RULE_ID = ?", {ruleId("R")}));
    EXPECT_EQ(0, queryInt("SELECT BOOLEAN_SEQ_NUM FROM ZRR_ARG WHERE RULE_ID = ?", {ruleId("R")}));
    EXPECT_EQ(0, countRows("ZRR_BOOLEAN", "RULE_ID = ?", {ruleId("R")}));
    // COALESCE lets the check pass whether the unused field rows stay with a count of 0 or are
    // removed; what matters is that nothing refers to A and B any more.
    EXPECT_EQ(0, queryInt("SELECT COALESCE(SUM(REF_CNT), 0) FROM ZRR_FLD WHERE FLD_NAME IN ('A', 'B')"));
    EXPECT_EQ("", invariants());
    // Reading appends.
    auto appended = expData("x ");
    EXPECT_EQ(1, mgr().ZRRMgrReadExpression(&r, appended.get()));
    EXPECT_STREQ("x C INT= 3", appended->expText);
}

TEST_P(RuleManager, ArgumentsRewriteTheTextFromTheRows) {
    // Adding an argument rebuilds the whole text from the rows, which is why A and B come back in
    // quotes although R was written without them.
    ASSERT_EQ(1, rules().addArgument("R", "C", kIntGreater, "3"));
    EXPECT_EQ("\"A\" INT= 1 & \"B\" INT= 2 & \"C\" INT> 3", rules().text("R"));
    // The new condition joins the existing & list, so boolean 1 goes from two arguments to three
    // and no second boolean is needed.
    EXPECT_EQ(3, queryInt("SELECT ARG_CNT FROM ZRR_BOOLEAN WHERE RULE_ID = ? AND BOOLEAN_SEQ_NUM = 1", {ruleId("R")}));
    EXPECT_EQ("", invariants());

    // An indexed field is quoted as one operand, brackets included: ITEM[2] becomes "ITEM[2]" once
    // the text is rebuilt.
    ASSERT_EQ(1, makeRule(mgr(), "G", "T", "RI", "ITEM[2] INT= 5"));
    ASSERT_EQ(1, rules().addArgument("RI", "C", kIntGreater, "3"));
    EXPECT_EQ("\"ITEM[2]\" INT= 5 & \"C\" INT> 3", rules().text("RI"));

    // Conditions joined by | take no further single argument; the call is refused with the code
    // that points to replacing the expression, and nothing changes.
    ASSERT_EQ(1, makeRule(mgr(), "G", "T", "RO", "A INT= 1 | B INT= 2"));
    std::string before = snapshot();
    {
        Messages messages;
        EXPECT_EQ(0, rules().addArgument("RO", "C", kIntGreater, "3"));
        EXPECT_TRUE(messages.Has(zrr::E_USE_UPDATE_EXPRESSION));
    }
    EXPECT_EQ(before, snapshot());

    ZRRArg key = argKey("G", "T", "RI");
    ZRRArgUpdate update = guardedRecord<ZRRArgUpdate>();
    fillName(update.fieldName1, "C");
    update.operId = kIntLess;
    fillName(update.compareValue, "7");
    update.argActive = 1;
    // The last parameter is the argument's sequence number. Argument 2 of RI is the C condition
    // added above, so INT> 3 turns into INT< 7 while ITEM[2] keeps its place.
    ASSERT_EQ(1, mgr().ZRRMgrUpdateArgument(&key, &update, 2));
    EXPECT_EQ("\"ITEM[2]\" INT= 5 & \"C\" INT< 7", rules().text("RI"));
    EXPECT_EQ("", invariants());

    // A value the language cannot write: the argument is refused and the text stays.
    ASSERT_EQ(1, session().beginTransaction());
    {
        Messages messages;
        // The value holds both a single and a double quote, so neither kind can enclose it in the
        // text.
        EXPECT_EQ(0, rules().addArgument("R", "D", kStringEqual, "a'\"b"));
        EXPECT_TRUE(messages.Has(zrr::E_INVALID_ARG_SYNTAX));
    }
    // Read before the rollback, so the unchanged text shows that the refused call took back its
    // own work and did not rely on the caller to do it.
    EXPECT_EQ("\"A\" INT= 1 & \"B\" INT= 2 & \"C\" INT> 3", rules().text("R"));
    ASSERT_EQ(1, session().rollbackTransaction());
}

TEST_P(RuleManager, ArgumentWalks) {
    ZRRArgData data = argData("", 0, "");
    {
        Messages messages;
        // Asking for the next argument before any first one: the facade answers 0 and posts
        // E_NO_MORE_ARGS, while the worker below answers 0 without posting anything. Callers of
        // the worker must go by the result alone.
        EXPECT_EQ(0, mgr().ZRRMgrGetNextArgument(&data));
        EXPECT_EQ(std::vector<int>{zrr::E_NO_MORE_ARGS}, messages.Codes());
        ZRRMRule worker(store());
        messages.Clear();
        EXPECT_EQ(0, worker.GetNextArgument(&data));
        EXPECT_TRUE(messages.Empty());
    }
    ZRRArg key = argKey("G", "T", "R");
    // The second round starts while the first walk still stands on B, which shows that asking for
    // the first argument restarts the walk from any position.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(1, mgr().ZRRMgrGetFirstArgument(&key, &data));
        EXPECT_STREQ("A", data.fieldName1);
        EXPECT_EQ(1, int{data.seqNum});
        ASSERT_EQ(1, mgr().ZRRMgrGetNextArgument(&data));
        EXPECT_STREQ("B", data.fieldName1);
        EXPECT_EQ(2, int{data.seqNum});
    }
    Messages messages;
    EXPECT_EQ(0, mgr().ZRRMgrGetNextArgument(&data));
    EXPECT_EQ(std::vector<int>{zrr::E_NO_MORE_ARGS}, messages.Codes());

    auto ext = std::make_unique<ZRRArgExtData>(guardedRecord<ZRRArgExtData>());
    ASSERT_EQ(1, mgr().ZRRMgrGetFirstExtArgument(&key, ext.get()));
    EXPECT_STREQ("A", ext->fieldName1);
    // A was written without an index, and the extended record reports that as instance -1.
    EXPECT_EQ(-1, int{ext->instance1});
    EXPECT_EQ(kIntEqual, int{ext->operId});
}

TEST_P(RuleManager, DuplicatesCopyTheTextAndTheLinks) {
    const ZRRRule r = ruleKey("G", "T", "R");
    std::string before = snapshot();
    {
        Messages messages;
        // Copying a rule onto its own name is refused before anything is stored, as the equal
        // snapshots show.
        EXPECT_EQ(0, mgr().ZRRMgrDuplicateRule(&r, "R"));
        EXPECT_TRUE(messages.Has(zrr::E_RULE_EXISTS));
    }
    EXPECT_EQ(before, snapshot());

    ASSERT_EQ(1, mgr().ZRRMgrDuplicateRule(&r, "R2"));
    // The copy keeps the text as it was written, without quotes; it is not rebuilt from the
    // argument rows the way an added argument does it.
    EXPECT_EQ("A INT= 1 & B INT= 2", rules().text("R2"));
    EXPECT_EQ(1, queryInt("SELECT RULE_ACTIVE FROM ZRR_RULE WHERE RULE_NAME = 'R2'"));
    EXPECT_EQ(2, countRows("ZRR_ARG", "RULE_ID = ?", {ruleId("R2")}));
    // Both extremes are 2, so each operation row of the group is shared: A INT= 1 and B INT= 2 are
    // each counted once for R and once for R2. A copy that made its own operations would leave
    // counts of 1.
    EXPECT_EQ(2, queryInt("SELECT MIN(REF_CNT) FROM ZRR_OPERATION WHERE APP_ID = 1"));
    EXPECT_EQ(2, queryInt("SELECT MAX(REF_CNT) FROM ZRR_OPERATION WHERE APP_ID = 1"));
    EXPECT_EQ(std::vector<std::string>{"S1"}, linked("R2"));
    // The copy gets a link to S1, not a second subscription, so the list still has one row.
    EXPECT_EQ(1, countRows("ZRR_SUBN_LIST"));
    EXPECT_EQ("", invariants());

    ASSERT_EQ(1, makeRule(mgr(), "G", "T", "E", ""));
    const ZRRRule e = ruleKey("G", "T", "E");
    // A rule with neither text nor subscriptions can be copied too, and the copy is just as empty.
    ASSERT_EQ(1, mgr().ZRRMgrDuplicateRule(&e, "E2"));
    EXPECT_EQ("", rules().text("E2"));
    EXPECT_TRUE(linked("E2").empty());

    const ZRRRule r2 = ruleKey("G", "T", "R2");
    // Deleting the copy must give back only the copy's references; R keeps its link to S1 and the
    // counts still agree.
    ASSERT_EQ(1, mgr().ZRRMgrDeleteEntireRule(&r2));
    EXPECT_EQ(std::vector<std::string>{"S1"}, linked("R"));
    EXPECT_EQ("", invariants());

    // Into another message type: links to the subscriptions of the same names there.
    buildGT(*this, session(), 2, "2");
    const ZRRRule target = ruleKey("G2", "T2", "R");
    {
        ZRRMRule worker(store());
        Messages messages;
        // G2/T2 has no subscription S1 yet, so the link cannot be made and the copy fails. Once S1
        // exists there, the same copy under the name RR succeeds.
        EXPECT_EQ(0, worker.Duplicate(&r, &target));
        EXPECT_TRUE(messages.Has(zrr::E_SUBS_LINK_MISSING));
    }
    const ZRRRule target2 = ruleKey("G2", "T2", "RR");
    addUnlinked("S1", "G2", "T2");
    ZRRMRule worker(store());
    ASSERT_EQ(1, worker.Duplicate(&r, &target2));
    EXPECT_EQ(std::vector<std::string>{"S1"}, linked("RR", "G2", "T2"));
}

TEST_P(RuleManager, SubscriptionsAreMadeOrLinked) {
    addUnlinked("S2");
    // The error number is read after a successful call below, so it must be cleared first to be
    // sure that it comes from that call.
    ZRClearError();
    const ZRRSubs s2 = subsKey("G", "T", "R", "S2");
    const ZRRSubsData data = subsData();
    // S2 already exists in G/T, so it is linked rather than made. The call answers 1 and still
    // leaves E_SUBS_IN_RULE_SET as a notice: a set error number does not mean failure here.
    EXPECT_EQ(1, mgr().ZRRMgrAddSubscription(&s2, &data));
    EXPECT_EQ(zrr::E_SUBS_IN_RULE_SET, mgr().GetErrorNo());

    const ZRRSubs s3 = subsKey("G", "T", "R", "S3");
    // S3 does not exist, so it is made, linked to R and registered, which leaves one
    // ZR_CMPNT_GRANT row under its name.
    EXPECT_EQ(1, mgr().ZRRMgrAddSubscription(&s3, &data));
    EXPECT_EQ((std::vector<std::string>{"S1", "S2", "S3"}), linked("R"));
    EXPECT_EQ(1, queryInt("SELECT COUNT(*) FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = 5 AND SEQ_NUM = 1 AND "
                          "CMPNT_KEY = 'S3'"));

    const ZRRSubs s1 = subsKey("G", "T", "R", "S1");
    Messages messages;
    // S1 is already linked to R; this is the one case of the three that fails.
    EXPECT_EQ(0, mgr().ZRRMgrAddSubscription(&s1, &data));
    EXPECT_TRUE(messages.Has(zrr::E_SUBS_EXISTS));

    // Unlinking leaves the subscription in the rule set.
    const ZRRRule r = ruleKey("G", "T", "R");
    EXPECT_EQ(1, mgr().ZRRMgrDeleteSubscriptionFromRule(&r, "S1"));
    EXPECT_EQ((std::vector<std::string>{"S2", "S3"}), linked("R"));
    EXPECT_EQ(3, countRows("ZRR_SUBN_LIST"));
}

TEST_P(RuleManager, SubscriptionWalkOfARule) {
    // A second rule with its own subscription shows that the walk of R ends after S1 and does not
    // run on into S5, whereas the walk with an empty rule name returns both.
    ASSERT_EQ(1, makeRule(mgr(), "G", "T", "R5", "", {"S5"}));
    ZRRMRule worker(store());
    ZRRSubsReadData data = subsReadData();
    const ZRRSubs key = subsKey("G", "T", "R", "");
    ASSERT_EQ(1, worker.GetFirstSubscription(&key, &data));
    EXPECT_STREQ("S1", data.subsName);
    Messages messages;
    EXPECT_EQ(0, worker.GetNextSubscription(&data));
    EXPECT_EQ(std::vector<int>{zrr::E_NO_MORE_SUBS}, messages.Codes());
    EXPECT_EQ((std::vector<std::string>{"S1", "S5"}), linked(""));
    messages.Clear();
    // A missing output record is answered with 0 and a code, not dereferenced.
    EXPECT_EQ(0, worker.GetFirstSubscription(&key, nullptr));
    EXPECT_EQ(std::vector<int>{zrr::E_INVALID_SUBS}, messages.Codes());
}

TEST_P(RuleManager, AChangeIsAllOrNothingInItsOwnTransactionAndInTheCallers) {
    const std::string before = snapshot();
    {
        Messages messages;
        // The second condition, B, has no operator or value, so parsing fails after a valid first
        // condition; the old expression must survive whole.
        EXPECT_EQ(0, rules().update("R", "A INT= 1 & B"));
        EXPECT_TRUE(messages.Has(zrr::E_MISSING_RULES_OPERATOR));
    }
    EXPECT_EQ(before, snapshot());

    // Inside the caller's transaction too: the failed change is taken back there.
    ASSERT_EQ(1, session().beginTransaction());
    EXPECT_EQ(0, rules().update("R", "A INT= 1 & B"));
    EXPECT_TRUE(session().inTransaction());
    // Compared while the caller's transaction is still open: the failed call has undone its own
    // changes yet left the transaction for the caller to end.
    EXPECT_EQ(before, snapshot());
    ASSERT_EQ(1, session().rollbackTransaction());
    ZRRResetIdCache(store(), ZRR_IDCACHE_ALL);
    EXPECT_EQ(before, snapshot());
}

TEST_P(RuleManager, RenamedFieldsAreRenamedInTheTexts) {
    // The three rules cover the cases of a rename: R1 uses AMT as a plain field, R2 only inside
    // the brackets of another field's operand, and R3 not at all.
    ASSERT_EQ(1, makeRule(mgr(), "G", "T", "R1", "AMT INT> 5 & CCY STRING= 'X'"));
    ASSERT_EQ(1, makeRule(mgr(), "G", "T", "R2", "\"PRICE[AMT[*] INT= 5]\" INT> 1"));
    ASSERT_EQ(1, makeRule(mgr(), "G", "T", "R3", "CCY STRING= 'Y'"));
    {
        Messages messages;
        ASSERT_EQ(1, mgr().ZRRMgrUpdateFieldName("AMT", "AMOUNT"));
        EXPECT_EQ(1, rmperm::auditRecords(messages));
    }
    // Rebuilding normalizes the text: names gain quotes and 'X' becomes "X". R3 and R do not use
    // the field and keep their spelling, so only affected texts are rewritten.
    EXPECT_EQ("\"AMOUNT\" INT> 5 & \"CCY\" STRING= \"X\"", rules().text("R1"));
    EXPECT_EQ("\"PRICE[AMOUNT[*] INT= 5]\" INT> 1", rules().text("R2"));
    EXPECT_EQ("CCY STRING= 'Y'", rules().text("R3"));
    EXPECT_EQ("A INT= 1 & B INT= 2", rules().text("R"));
    EXPECT_EQ("", invariants());

    std::string before = snapshot();
    {
        Messages messages;
        // CCY already exists, so the database refuses the new name; the call posts the database
        // error as well as the rename error and leaves both fields as they were.
        EXPECT_EQ(0, mgr().ZRRMgrUpdateFieldName("AMOUNT", "CCY"));
        EXPECT_TRUE(messages.Has(zrr::E_DB_ERROR));
        EXPECT_TRUE(messages.Has(zrr::E_FIELD_RENAME));
    }
    EXPECT_EQ(before, snapshot());

    // R4 uses CCY, and its rebuilt text would not fit: the rename is taken back.
    const int32_t ccy = queryInt("SELECT I.FLD_INST_ID FROM ZRR_FLD_INST I, ZRR_FLD F WHERE F.FLD_ID = I.FLD_ID "
                                 "AND F.FLD_NAME = 'CCY' AND I.INSTANCE = -1");
    // R4 is built row by row, past the facade, so its counts must be set by hand to agree.
    // Arguments 1 to 120 use operation 900 on a 120-character field and argument 121 uses CCY.
    // Quoted, each long condition takes 122 + 6 + 10 = 138 characters, so 120 of them with their "
    // & " come to about 16,900.
    ASSERT_EQ(1, insertRule(session(), 1, 1, 90, "R4"));
    ASSERT_EQ(1, insertRulesField(session(), 900, std::string(120, 'F'), 1));
    ASSERT_EQ(1, insertRulesFieldInstance(session(), 900, 900, -1, 1));
    ASSERT_EQ(1, insertRulesOperation(session(), 1, 1, 900, kIntEqual, 900, 0));
    ASSERT_EQ(1, insertRulesOperation(session(), 1, 1, 901, kIntEqual, ccy, 0));
    ASSERT_EQ(1, insertRulesBoolean(session(), 1, 1, 90, 1, "&", 121, 0));
    for (int j = 1; j <= 121; ++j) ASSERT_EQ(1, insertRulesArg(session(), 1, 1, 90, j, j == 121 ? 901 : 900));
    ASSERT_EQ(121, exec("UPDATE ZRR_ARG SET BOOLEAN_SEQ_NUM = 1, WHOLE_NUM_PART = 2000000000 WHERE RULE_ID = 90"));
    ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET REF_CNT = 120 WHERE OPERN_ID = 900"));
    // Operation 901 is a further user of the existing CCY instance, so its count goes up by one
    // rather than being set.
    ASSERT_EQ(1, exec("UPDATE ZRR_FLD_INST SET REF_CNT = REF_CNT + 1 WHERE FLD_INST_ID = ?", {ccy}));
    ASSERT_EQ(1, exec("UPDATE ZRR_RULE SET ARG_CNT = 121 WHERE RULE_ID = 90"));
    before = snapshot();
    {
        Messages messages;
        // R1 and R3 use CCY as well and their new texts would fit, but the failure on R4 undoes
        // the rename for all of them, as the snapshot confirms.
        EXPECT_EQ(0, mgr().ZRRMgrUpdateFieldName("CCY", "C2"));
        EXPECT_TRUE(messages.Has(zrr::E_INVALID_ARG));
    }
    EXPECT_EQ(before, snapshot());

    // AMOUNT is still used by R1 and R2, so it may not be deleted; a name that is not stored at
    // all is answered with 1.
    EXPECT_EQ(0, mgr().ZRRMgrCanDeleteField("AMOUNT"));
    EXPECT_EQ(1, mgr().ZRRMgrCanDeleteField("NOPE"));
    char operand[] = "PRICE[CODE[*] STRING= 'X']";
    char field[ZRR_FUNC_TEXT_SIZE] = {}, sibling[ZRR_FUNC_TEXT_SIZE] = {};
    EXPECT_EQ(1, mgr().ZRRMgrGetFieldNames(operand, field, sibling));
    EXPECT_STREQ("PRICE", field);
    EXPECT_STREQ("CODE", sibling);
}

// G/T and no permission call yet.
class FreshRules : public RulesManagerTest {
  protected:
    void SetUp() override {
        RulesManagerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        buildGT(*this, session());
    }
};
QORV_DB_TEST_BACKENDS(FreshRules);

TEST_P(FreshRules, ARuleWhoseRegistrationFailsIsNotKept) {
    ZRRMgrSet& fresh = mgr();
    // Without this row the permission side cannot register the new rule. It has to go before the
    // first permission call, which is why this fixture makes no rule in its SetUp.
    ASSERT_EQ(1, exec("DELETE FROM ZR_NODE_MSTR WHERE ATTR_NAME = 'ZRDatabaseName'"));
    const ZRRRule key = ruleKey("G", "T", "RX");
    const ZRRRuleData data = ruleData();
    EXPECT_EQ(0, fresh.ZRRMgrAddRule(&key, &data));
    EXPECT_EQ(0, countRows("ZRR_RULE", "RULE_NAME = 'RX'"));
    int32_t app = 0, msg = 0, rule = 0, subs = 0;
    Messages messages;
    // Looking the rule up through the same manager shows that the failed add left no usable id
    // behind in it, besides leaving no row.
    EXPECT_EQ(0, fresh.ZRRMgrGetIds("G", &app, "T", &msg, "RX", &rule, nullptr, &subs));
    EXPECT_TRUE(messages.Has(zrr::E_RULE_MISSING));
}

// OWNER made G/T, R (with S1); OTHER acts through his own facade.
class RuleRights : public RulesManagerTwoUserTest {
  protected:
    void SetUp() override {
        RulesManagerTwoUserTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        buildGT(*this, session());
        ASSERT_EQ(1, makeRule(ownerMgr(), "G", "T", "R", "A INT= 1 & B INT= 2", {"S1"}));
    }
    ZRRMVDb* ownerStore() { return ZRRMgrSetInspector::store(ownerMgr()); }
    ZRRMVDb* otherStore() { return ZRRMgrSetInspector::store(otherMgr()); }
    // Makes OTHER a known user through his own session. Tests that leave this out run him as a
    // stranger, which changes what is posted on a refusal.
    void otherJoins() {
        ZRPError e;
        ZRVDb* db = ZRCreateDB(&otherSession(), &e);
        ASSERT_NE(nullptr, db);
        int32_t id = 0;
        EXPECT_EQ(1, db->AddCurrentUser(&id));
        ZRDeleteDB(db);
    }
    // Sets a right on R for everyone, acting as the owner through the owner's store; OTHER then
    // meets it through his own facade.
    void publicRight(const char* name, const char* value) {
        ZRRRule key = ruleKey("G", "T", "R");
        ZRRComponent component{0, 1, &key};
        const ZRPermissionData right = rmperm::right(name, value);
        ZRRMPerm perm(ownerStore(), 5.6f);
        ASSERT_EQ(1, perm.UpdatePublicPerm(&component, &right, 0));
    }
    // Gives 0 when R has no grant row, so it also serves to check that the registration is gone.
    int32_t grantOfR() {
        return queryInt("SELECT COALESCE(MAX(GRANT_ID), 0) FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = 4 AND "
                        "SEQ_NUM = 1 AND CMPNT_KEY = 'R'");
    }
    std::string snapshot() { return rulesSnapshot(session()); }
};
QORV_DB_TEST_BACKENDS(RuleRights);

TEST_P(RuleRights, AddingNeedsNoRightAndRenamingTakesTheRecordAlong) {
    const ZRRRule r2 = ruleKey("G", "T", "R2");
    const ZRRRuleData data = ruleData();
    // OTHER has no right in OWNER's group and can still add a rule there. Having made R2, he may
    // also delete it.
    EXPECT_EQ(1, otherMgr().ZRRMgrAddRule(&r2, &data));
    int allowed = 0;
    ZRRMPerm otherPerm(otherStore(), 5.6f);
    EXPECT_EQ(1, otherPerm.OkToDeleteRule(&r2, nullptr, &allowed));
    EXPECT_EQ(1, allowed);

    const ZRRRule r = ruleKey("G", "T", "R");
    const ZRRRuleUpdate update = ruleUpdate("R9");
    ASSERT_EQ(1, ownerMgr().ZRRMgrUpdateRule(&r, &update));
    const ZRRRule r9 = ruleKey("G", "T", "R9");
    ZRRMPerm ownerPerm(ownerStore(), 5.6f);
    // The result 1 only says that the question was answered; the answer itself is in allowed,
    // reset here so that the earlier 1 cannot pass for it.
    allowed = 0;
    EXPECT_EQ(1, ownerPerm.OkToUpdateRule(&r9, &allowed));
    EXPECT_EQ(1, allowed);
}

TEST_P(RuleRights, ChangesNeedTheUpdateRight) {
    otherJoins();
    const std::string before = snapshot();
    Rules other{otherMgr()};
    const ZRRRule r = ruleKey("G", "T", "R");
    const ZRRRuleUpdate update = ruleUpdate("R9");
    // Every way of changing R that is tried here must be refused with the rule's own names, also
    // the renaming, which reports R and not the new name R9.
    const std::vector<std::function<long()>> calls = {
        [&] { return other.update("R", "C INT= 3"); },
        [&] { return other.addArgument("R", "C", kIntGreater, "3"); },
        [&] { return otherMgr().ZRRMgrDeleteSubscriptionFromRule(&r, "S1"); },
        [&] { return otherMgr().ZRRMgrUpdateRule(&r, &update); },
        [&] { return otherMgr().ZRRMgrDeleteEntireRule(&r); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        Messages messages;
        EXPECT_EQ(0, calls[i]());
        EXPECT_EQ(kGTR, paramsOf(messages, zrr::E_NO_UPDATE_PERMISSION));
    }
    EXPECT_EQ(before, snapshot());
}

// otherJoins is left out on purpose: a user the permission tables do not know gets the refusal
// posted twice for one call, so code that counts messages must not take two for two calls.
TEST_P(RuleRights, AStrangerIsRefusedTwice) {
    Messages messages;
    EXPECT_EQ(0, Rules{otherMgr()}.update("R", "C INT= 3"));
    int refusals = 0;
    for (int code : messages.Codes()) refusals += code == zrr::E_NO_UPDATE_PERMISSION;
    EXPECT_EQ(2, refusals);
}

TEST_P(RuleRights, ReadingNeedsTheReadRight) {
    otherJoins();
    // Reading is open to OTHER until the owner denies it to everyone; after that the text and the
    // argument walk are each refused with one code.
    publicRight("Read", "DenyAll");
    const ZRRExp e = expKey("G", "T", "R");
    auto text = expData();
    ZRRArg key = argKey("G", "T", "R");
    ZRRArgData data = argData("", 0, "");
    Messages messages;
    EXPECT_EQ(0, otherMgr().ZRRMgrReadExpression(&e, text.get()));
    EXPECT_EQ(0, otherMgr().ZRRMgrGetFirstArgument(&key, &data));
    EXPECT_EQ((std::vector<int>{zrr::E_NO_READ_PERMISSION, zrr::E_NO_READ_PERMISSION}), rmperm::rulesCodes(messages));
}

TEST_P(RuleRights, DeletingAsOwnerAsUpdaterAndUnchecked) {
    const ZRRRule r = ruleKey("G", "T", "R");
    otherJoins();
    publicRight("Update", "Granted");
    // With the update right but without ownership the delete answers 2: the rule is switched off
    // (RULE_ACTIVE 0) and its two arguments stay. Only the owner's delete below answers 1 and
    // removes the rows.
    EXPECT_EQ(2, otherMgr().ZRRMgrDeleteEntireRule(&r));
    EXPECT_EQ(0, queryInt("SELECT RULE_ACTIVE FROM ZRR_RULE WHERE RULE_NAME = 'R'"));
    EXPECT_EQ(2, countRows("ZRR_ARG"));

    // The grant id is fetched before the delete, because afterwards the row that leads from R to
    // its id should no longer exist.
    const int32_t grant = grantOfR();
    ASSERT_NE(0, grant);
    ASSERT_EQ(1, ownerMgr().ZRRMgrDeleteEntireRule(&r));
    EXPECT_EQ(0, countRows("ZRR_RULE"));
    EXPECT_EQ(0, countRows("ZRR_ARG") + countRows("ZRR_EXP") + countRows("ZRR_BOOLEAN") + countRows("ZRR_SUBN_MSTR"));
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT", "GRANT_ID = ?", {grant}));
    // Deleting the rule removes its links but not the subscription, which belongs to the message
    // type.
    EXPECT_EQ(1, countRows("ZRR_SUBN_LIST"));
    EXPECT_EQ("", CheckRulesInvariants(session()));
}

TEST_P(RuleRights, AnUncheckedDeleteIsRecorded) {
    const ZRRRule r = ruleKey("G", "T", "R");
    ZRRMRule worker(otherStore());
    {
        Messages messages;
        // The second parameter, 1, skips the rights check, so OTHER can delete OWNER's rule; the
        // one audit record is the trace this leaves.
        EXPECT_EQ(1, worker.DeleteEntire(&r, 1));
        EXPECT_EQ(1, rmperm::auditRecords(messages));
    }
    EXPECT_EQ(0, countRows("ZRR_RULE"));
    EXPECT_EQ(0, grantOfR());

    // BARE is inserted directly and has no permission rows. Its delete must succeed all the same
    // and leave the permission tables exactly as they were.
    ASSERT_EQ(1, insertRule(session(), 1, 1, 50, "BARE"));
    const std::string permissions = dumpTables(session(), kPermissionTables);
    const ZRRRule bare = ruleKey("G", "T", "BARE");
    EXPECT_EQ(1, worker.DeleteEntire(&bare, 1));
    EXPECT_EQ(0, countRows("ZRR_RULE"));
    EXPECT_EQ(permissions, dumpTables(session(), kPermissionTables));
}

}  // namespace

namespace {

// An operand whose written text passes the 120 characters an argument record holds is refused with a
// code of its own that names the operand and the limit, from every way in; nothing is stored.
TEST_P(RuleManager, AnOperandLongerThanAnArgumentHoldsIsRefusedByName) {
    // The operand's length is 50 + 1 + 50 for the names and the bracket, 13 for "[*] STRING= '",
    // 26 for the value and 2 for the closing quote and bracket: 142, which is 22 over the limit.
    const std::string field(50, 'F'), sibling(50, 'S');
    const std::string operand = field + "[" + sibling + "[*] STRING= 'ABCDEFGHIJKLMNOPQRSTUVWXYZ']";
    ASSERT_EQ(142u, operand.size());
    auto refusal = [](const std::string& text) {
        return "The operand " + text + " is longer than the 120 characters an argument holds";
    };
    // Returns "ok" or the text actually posted, so a failing comparison shows what was said. Only
    // the beginning has to match; the message may go on after the limit.
    auto refused = [&](const Messages& messages, const std::string& text) {
        const QORV::UTIK::LogMessage* record = messages.FirstRecord(zrr::E_OPERAND_TOO_LONG);
        if (record == nullptr) {
            std::string codes = "<no refusal>";
            for (const auto* r : messages.Records()) codes += " " + std::to_string(r->GetCode()) + ":" + r->GetText();
            return codes;
        }
        const std::string shown = record->GetText();
        return shown.rfind(refusal(text), 0) == 0 ? std::string("ok") : shown;
    };
    ASSERT_EQ(1, makeRule(mgr(), "G", "T", "RL", ""));
    const std::string before = snapshot();
    {
        SCOPED_TRACE("add expression");
        Messages messages;
        const ZRRExp key = expKey("G", "T", "RL");
        auto data = expData("\"" + operand + "\" INT> 5");
        EXPECT_EQ(0, mgr().ZRRMgrAddExpression(&key, data.get()));
        EXPECT_EQ("ok", refused(messages, operand));
        EXPECT_FALSE(messages.Has(zrr::E_INVALID_ARG));
    }
    // The argument records hold 120 characters: the caller's operand fills the field without its end.
    const std::string cut = operand.substr(0, ZRR_NAME_SIZE) + "...";
    {
        SCOPED_TRACE("add argument");
        Messages messages;
        const ZRRArg key = argKey("G", "T", "R");
        ZRRArgData data = argData("X", kIntGreater, "5");
        // The copy fills the field to its last byte and leaves no terminator, so the code that
        // reads it must stop at the field's size. The refusal can then show only that much of the
        // operand, followed by "...".
        std::memcpy(data.fieldName1, operand.data(), sizeof data.fieldName1);
        EXPECT_EQ(0, mgr().ZRRMgrAddArgument(&key, &data));
        EXPECT_EQ("ok", refused(messages, cut));
        EXPECT_FALSE(messages.Has(zrr::E_INVALID_ARG));
    }
    {
        SCOPED_TRACE("update argument");
        Messages messages;
        ZRRArg key = argKey("G", "T", "R");
        ZRRArgUpdate update = guardedRecord<ZRRArgUpdate>();
        std::memcpy(update.fieldName1, operand.data(), sizeof update.fieldName1);
        update.operId = kIntGreater;
        fillName(update.compareValue, "5");
        update.argActive = 1;
        EXPECT_EQ(0, mgr().ZRRMgrUpdateArgument(&key, &update, 2));
        EXPECT_EQ("ok", refused(messages, cut));
        EXPECT_FALSE(messages.Has(zrr::E_INVALID_ARG));
    }
    // Ids drawn outside the transaction on PostgreSQL stay drawn; no row changed.
    if (!isPostgres()) {
        EXPECT_EQ(before, snapshot());
    }
    EXPECT_EQ("A INT= 1 & B INT= 2", rules().text("R"));

    // The trace's formatter: the whole text whenever it fits, else the same refusal and no output.
    ZRRFldFunc func;
    InitFldFunc(&func);
    func.present = 1;
    func.operId = kStringEqual;
    func.funcId = 26;
    func.startInst = -2;
    std::strcpy(func.operation, "STRING=");
    std::strcpy(func.relFldName, sibling.c_str());
    // The formatter takes writable character pointers, so the name and each value are passed from
    // local string copies.
    std::string name = field;
    struct Case {
        std::string value;
        long result;
        std::string output;
    };
    // Four characters make the operand 50 + 1 + 50 + 13 + 4 + 2 = 120, exactly the limit, so the
    // first case tests the longest text that is still accepted.
    const std::string fits = "ABCD";
    const Case cases[] = {
        {fits, 1, field + "[" + sibling + "[*] STRING= '" + fits + "']"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, "untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string value = c.value;
        // Filled beforehand so that a refused call can be seen to write nothing, not even an empty
        // string.
        char output[ZRR_NAME_SIZE] = "untouched";
        Messages messages;
        EXPECT_EQ(c.result, mgr().ZRRMgrCreateFullFieldName(name.data(), -1, &func, value.data(), output));
        EXPECT_EQ(c.output, output);
        if (c.result == 0) {
            EXPECT_EQ("ok", refused(messages, operand));
        }
    }
    // Pins the first case to the limit: if the names or the value above change in length, this
    // fails instead of letting the case drift away from the edge.
    EXPECT_EQ(120u, cases[0].output.size());
}

}  // namespace
