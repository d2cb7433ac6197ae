// Subscriptions: adding, linking to rules, listing, reading, renaming, use checks and deletion; the
// searches over every option of the store.
#include <algorithm>
#include <functional>

#include "rulesstoretest.h"
#include "textfields.h"

using qorv::testing::Messages;
using zrrtest::guarded;
using zrrtest::params;
using zrrtest::put;
using zrrtest::ruleData;
using zrrtest::ruleKey;
using zrrtest::RulesStoreTest;

namespace {

using Codes = std::vector<int>;
using Strings = std::vector<std::string>;

// Builds a key with a valid guard. An empty rule name addresses the rule set as a whole, and a
// filled one makes lists and reads go through that rule's links.
ZRRSubs subsKey(const std::string& app, const std::string& msg, const std::string& rule, const std::string& subs) {
    ZRRSubs key = guarded<ZRRSubs>();
    put(key.appName, sizeof key.appName, app);
    put(key.msgName, sizeof key.msgName, msg);
    put(key.ruleName, sizeof key.ruleName, rule);
    put(key.subsName, sizeof key.subsName, subs);
    return key;
}

// Tests that read also start from this record, filled with junk, to see that the read overwrites
// the fields.
ZRRSubsData subsData(const std::string& owner = "", const std::string& comment = "", int32_t active = 1) {
    ZRRSubsData data = guarded<ZRRSubsData>();
    put(data.owner, sizeof data.owner, owner);
    put(data.comment, sizeof data.comment, comment);
    data.subsActive = active;
    return data;
}

// An update writes name, owner, comment and flag together, so a field meant to stay has to be
// given again.
ZRRSubsUpdate subsUpdate(const std::string& name, const std::string& owner, const std::string& comment,
                         int32_t active = 1) {
    ZRRSubsUpdate update = guarded<ZRRSubsUpdate>();
    put(update.newSubsName, sizeof update.newSubsName, name);
    put(update.owner, sizeof update.owner, owner);
    put(update.comment, sizeof update.comment, comment);
    update.subsActive = active;
    return update;
}

ZRRAction actionKey(const std::string& subs, const std::string& act, const std::string& opt,
                    const std::string& app = "G", const std::string& msg = "T") {
    ZRRAction key = guarded<ZRRAction>();
    put(key.appName, sizeof key.appName, app);
    put(key.msgName, sizeof key.msgName, msg);
    put(key.subsName, sizeof key.subsName, subs);
    put(key.actName, sizeof key.actName, act);
    put(key.optName, sizeof key.optName, opt);
    return key;
}

// Fixture for the subscription calls: rules R1 and R2 in G/T and R3 in G2/T2, with no
// subscriptions yet. As the rule set G/T has ids 1 and 1, the first subscription a test adds there
// gets id 1, and the SQL checks count on that.
class RulesSubsTest : public RulesStoreTest {
  protected:
    void SetUp() override {
        RulesStoreTest::SetUp();
        // A skip in the base SetUp does not end this function, so it has to be asked for here.
        if (IsSkipped()) return;
        buildRuleSets();
        addRule("G", "T", "R1");
        addRule("G", "T", "R2");
        addRule("G2", "T2", "R3");
    }
    // Returns nothing because ASSERT_EQ needs a void function. A failure leaves this helper but
    // not the test that called it.
    void addRule(const char* app, const char* msg, const char* rule) {
        ZRRRule key = ruleKey(app, msg, rule);
        ZRRRuleData data = ruleData();
        ASSERT_EQ(1, store().AddRule(&key, &data));
    }
    // Adds the subscription to the rule set without linking it. The rule parameter exists to show
    // that a rule named in the key makes no difference to the add.
    int16_t addSubs(const std::string& name, const std::string& owner = "", const std::string& comment = "",
                    const std::string& app = "G", const std::string& msg = "T", const std::string& rule = "") {
        ZRRSubs key = subsKey(app, msg, rule, name);
        ZRRSubsData data = subsData(owner, comment);
        return store().AddSubscription(&key, &data);
    }
    // The data record is passed although the tests look at none of its values: the store refuses
    // the call without a valid one.
    int16_t link(const std::string& rule, const std::string& subs, const std::string& app = "G",
                 const std::string& msg = "T") {
        ZRRSubs key = subsKey(app, msg, rule, subs);
        ZRRSubsData data = subsData();
        return store().AddSubsToRule(&key, &data);
    }
    // The action number the store hands back is not used here; the tests look for actions by name
    // and value.
    void addAction(const std::string& subs, const std::string& act, const std::string& opt, const std::string& val,
                   const std::string& app = "G", const std::string& msg = "T") {
        ZRRAction key = actionKey(subs, act, opt, app, msg);
        ZRRActionData data = guarded<ZRRActionData>();
        put(data.optVal, sizeof data.optVal, val);
        int32_t number = 0;
        ASSERT_EQ(1, store().AddAction(&key, &data, &number)) << ZRGetErrorNo();
    }
    // Lists the names for G/T, or for one of its rules, and checks that each entry repeats the
    // names of the key. With expected 0 the caller gets an empty list to compare.
    Strings listNames(const std::string& rule, int16_t expected = 1) {
        ZRRSubs key = subsKey("G", "T", rule, "");
        ZRctypArray<ZRRSubsReadData> list;
        EXPECT_EQ(expected, store().GetSubsList(&key, &list));
        Strings names;
        for (int i = 0; i < list.Count(); ++i) {
            names.push_back(list.At(i).subsName);
            EXPECT_STREQ("G", list.At(i).appName);
            EXPECT_STREQ("T", list.At(i).msgName);
            EXPECT_EQ(rule, list.At(i).ruleName);
        }
        return names;
    }
};
QORV_DB_TEST_BACKENDS(RulesSubsTest);

TEST_P(RulesSubsTest, AddingMakesUnlinkedRowsWithIdsNeverReused) {
    ASSERT_EQ(1, addSubs("S", "", "c"));
    // An empty owner is expected to match a single blank in the table. Reading turns it back into
    // an empty string, as a later test checks.
    EXPECT_EQ(1, countRows("ZRR_SUBN_LIST",
                           "APP_ID = 1 AND MSG_ID = 1 AND SUBN_ID = 1 AND SUBN_NAME = 'S' AND SUBN_OWNER = ' '"
                           " AND SUBN_COMMENT = 'c' AND SUBN_ACTIVE = 1"));
    EXPECT_EQ(0, countRows("ZRR_SUBN_MSTR"));
    // Subscriptions have a counter of their own: it stands at 1 although the set-up has already
    // drawn two rule ids in this rule set.
    EXPECT_EQ(1, queryInt("SELECT SEQ_NUM FROM ZRR_RULESET_CNTR WHERE APP_ID = 1 AND MSG_ID = 1 AND ID_TYPE = 'SUBN_ID'"));

    ZRRSubs s = subsKey("G", "T", "", "S");
    // S had id 1. After its delete the next subscription must get 2, as the counter does not go
    // back.
    ASSERT_EQ(1, store().DeleteSubscription(&s));
    // Cleared here so that the 0 checked after the add belongs to that add.
    ZRClearError();
    ASSERT_EQ(1, addSubs("S2"));
    EXPECT_EQ(0, ZRGetErrorNo());  // the look-up's "not there" is the answer wanted, no error of the call
    EXPECT_EQ(1, countRows("ZRR_SUBN_LIST", "SUBN_ID = 2 AND SUBN_NAME = 'S2'"));
    {
        // Taken in the rule set, whatever rule the key names.
        Messages messages;
        EXPECT_EQ(0, addSubs("S2", "", "", "G", "T", "R1"));
        EXPECT_EQ(zrr::E_SUBS_IN_RULE_SET, ZRGetErrorNo());
        EXPECT_EQ((Strings{"G", "T", "S2"}), params(messages, zrr::E_SUBS_IN_RULE_SET));
    }
    {
        Messages messages;
        EXPECT_EQ(0, addSubs("   "));
        EXPECT_EQ(zrr::E_INVALID_SUBS, ZRGetErrorNo());
    }
    // The name loses its trailing blanks and keeps its quote. An owner of three blanks must be
    // found as an empty string and not as NULL.
    ASSERT_EQ(1, addSubs("it's  ", "   ", "x"));
    EXPECT_EQ(1, countRows("ZRR_SUBN_LIST", "SUBN_NAME = ? AND SUBN_OWNER = '' AND SUBN_OWNER IS NOT NULL", {"it's"}));
    ZRRSubs quoted = subsKey("G", "T", "", "it's");
    // With junk in both fields beforehand, an empty owner after the read shows that it was written
    // and not just skipped.
    ZRRSubsData read = subsData("junk", "junk");
    ASSERT_EQ(1, store().ReadSubscription(&quoted, &read));
    EXPECT_STREQ("", read.owner);
    EXPECT_STREQ("x", read.comment);
}

TEST_P(RulesSubsTest, LinkingNeedsAnExistingSubscriptionAndLinksOncePerRule) {
    ASSERT_EQ(1, addSubs("S2"));
    EXPECT_EQ(1, link("R1", "S2"));
    {
        Messages messages;
        // A second link to the same rule is refused with E_SUBS_EXISTS, which is not the code for
        // a name already taken in the rule set.
        EXPECT_EQ(0, link("R1", "S2"));
        EXPECT_EQ(zrr::E_SUBS_EXISTS, ZRGetErrorNo());
        EXPECT_EQ((Strings{"G", "T", "S2"}), params(messages, zrr::E_SUBS_EXISTS));
    }
    // The same subscription may hang on several rules, so the link table now has two rows for
    // subscription 1.
    EXPECT_EQ(1, link("R2", "S2"));
    EXPECT_EQ(2, countRows("ZRR_SUBN_MSTR", "APP_ID = 1 AND MSG_ID = 1 AND SUBN_ID = 1"));
    {
        const std::string before = dump();
        Messages messages;
        // Linking does not create the subscription. The look-up reports it as not found and the
        // link adds its own message, whose parameters begin with the subscription and end with the
        // rule.
        EXPECT_EQ(0, link("R1", "NOPE"));
        EXPECT_EQ((Codes{zrr::E_SUBS_MISSING, zrr::E_SUBS_LINK_MISSING}), messages.Codes());
        EXPECT_EQ((Strings{"NOPE", "G", "T", "R1"}), params(messages, zrr::E_SUBS_LINK_MISSING));
        EXPECT_EQ(before, dump());
    }
    Messages messages;
    // Here the subscription exists and the rule does not, and the error names the rule.
    EXPECT_EQ(0, link("Q", "S2"));
    EXPECT_EQ(zrr::E_RULE_MISSING, ZRGetErrorNo());
}

TEST_P(RulesSubsTest, ListsAndReadsByRuleSetOrThroughALink) {
    // Added in the order b, B, a but listed as B, a, b: the list is sorted by name, with capitals
    // before small letters, and not by id.
    ASSERT_EQ(1, addSubs("b", "own", "com"));
    ASSERT_EQ(1, addSubs("B"));
    ASSERT_EQ(1, addSubs("a"));
    ASSERT_EQ(1, link("R1", "b"));
    EXPECT_EQ((Strings{"B", "a", "b"}), listNames(""));
    EXPECT_EQ(0, ZRGetErrorNo());
    EXPECT_EQ((Strings{"b"}), listNames("R1"));
    {
        Messages messages;
        // R2 exists but has no links, which gives E_NO_MORE_SUBS. The unknown rule Q below gives
        // E_RULE_MISSING, so a caller can tell the two apart.
        EXPECT_EQ((Strings{}), listNames("R2", 0));
        EXPECT_EQ(zrr::E_NO_MORE_SUBS, ZRGetErrorNo());
    }
    {
        Messages messages;
        EXPECT_EQ((Strings{}), listNames("Q", 0));
        EXPECT_EQ(zrr::E_RULE_MISSING, ZRGetErrorNo());
    }

    ZRRSubs a = subsKey("G", "T", "", "a");
    // Owner, comment, flag, chgAct and so on start with values the row does not have, so a field
    // the read forgot would keep its junk.
    ZRRSubsData data = subsData("junk", "junk", 9);
    data.chgAct = 7;
    ASSERT_EQ(1, store().ReadSubscription(&a, &data));
    EXPECT_STREQ("", data.owner);
    EXPECT_STREQ("", data.comment);
    EXPECT_EQ(1, int32_t(data.subsActive));
    EXPECT_EQ(0, int32_t(data.chgAct));
    EXPECT_EQ(0, int32_t(data.dtTmChg.century));
    {
        Messages messages;
        // The subscription a is in the rule set but not linked to R1. A key that names a rule
        // finds linked subscriptions only, so this read fails where the one above succeeded.
        ZRRSubs viaRule = subsKey("G", "T", "R1", "a");
        EXPECT_EQ(0, store().ReadSubscription(&viaRule, &data));
        EXPECT_EQ(zrr::E_SUBS_MISSING, ZRGetErrorNo());
    }
    ZRRSubs b = subsKey("G", "T", "R1", "b");
    ASSERT_EQ(1, store().ReadSubscription(&b, &data));
    EXPECT_STREQ("own", data.owner);
    EXPECT_STREQ("com", data.comment);
}

TEST_P(RulesSubsTest, UpdateUseCheckAndDelete) {
    ASSERT_EQ(1, addSubs("a"));
    ASSERT_EQ(1, addSubs("b"));
    // Linked to R2 first and R1 second, so that the list of rules below, R1 before R2, cannot just
    // be following the order of linking.
    ASSERT_EQ(1, link("R2", "b"));
    ASSERT_EQ(1, link("R1", "b"));
    // The same action is added twice on purpose: a subscription may hold equal actions, and the
    // delete further down has to remove both.
    addAction("b", "route", "", "");
    addAction("b", "route", "", "");

    ZRRSubs a = subsKey("G", "T", "", "a");
    // The rename also sets the owner, and the row keeps id 1. The empty comment is again expected
    // to match a single blank.
    ZRRSubsUpdate rename = subsUpdate("a2", "o", "");
    ASSERT_EQ(1, store().UpdateSubscription(&a, &rename));
    EXPECT_EQ(1, countRows("ZRR_SUBN_LIST", "SUBN_ID = 1 AND SUBN_NAME = 'a2' AND SUBN_OWNER = 'o' AND SUBN_COMMENT = ' '"));
    {
        Messages messages;
        // The key still carries the old name, which must no longer be found.
        ZRRSubsData data = subsData();
        EXPECT_EQ(0, store().ReadSubscription(&a, &data));
        EXPECT_EQ(zrr::E_SUBS_MISSING, ZRGetErrorNo());
    }
    ZRRSubs a2 = subsKey("G", "T", "", "a2");
    {
        // The name is unique within the rule set.
        const std::string before = dump();
        Messages messages;
        ZRRSubsUpdate onto = subsUpdate("b", "", "");
        // The clash with b is found by the update statement itself, so E_DB_ERROR comes first and
        // then E_SUBS_UPDATE twice. Nothing may have changed afterwards.
        EXPECT_EQ(0, store().UpdateSubscription(&a2, &onto));
        EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_SUBS_UPDATE, zrr::E_SUBS_UPDATE}), messages.Codes());
        EXPECT_EQ(before, dump());
    }
    ZRRSubs b = subsKey("G", "T", "", "b");
    {
        Messages messages;
        // The links to R1 and R2 are what keeps b in use. a2 has none, so the same question about
        // it answers 1.
        EXPECT_EQ(0, store().CanDeleteSubscription(&b));
        EXPECT_EQ(zrr::E_SUBS_IN_USE, ZRGetErrorNo());
        EXPECT_EQ((Strings{"G", "T", "b"}), params(messages, zrr::E_SUBS_IN_USE));
    }
    EXPECT_EQ(1, store().CanDeleteSubscription(&a2));

    ZRctypArray<ZRRNameData> rules;
    ASSERT_EQ(1, store().GetRulesUsingSubs(&b, &rules));
    ASSERT_EQ(2, rules.Count());
    EXPECT_STREQ("R1", rules.At(0).name);
    EXPECT_STREQ("R2", rules.At(1).name);
    {
        Messages messages;
        ZRctypArray<ZRRNameData> none;
        // No rule uses a2. That answers 0 with a message and an empty list, not 1 with nothing in
        // it.
        EXPECT_EQ(0, store().GetRulesUsingSubs(&a2, &none));
        EXPECT_EQ(zrr::E_NO_MORE_RULES, ZRGetErrorNo());
        EXPECT_EQ(0, none.Count());
    }
    // a2 has no actions, and deleting none counts as success.
    EXPECT_EQ(1, store().DeleteSubsActions(&a2));

    // The delete goes through although b is still linked to two rules. It takes the row and both
    // actions and leaves the links.
    ASSERT_EQ(1, store().DeleteSubscription(&b));
    EXPECT_EQ(0, countRows("ZRR_SUBN_LIST", "SUBN_NAME = 'b'"));
    EXPECT_EQ(0, countRows("ZRR_SUBN_ACT"));
    EXPECT_EQ(2, countRows("ZRR_SUBN_MSTR"));  // the caller checks for links first

    // Any arguments will do: the call answers 1 without a statement.
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(1, store().NoOperation(1, 2, 3, 4, 5)); }));
}

TEST_P(RulesSubsTest, AFailedUseCountNeverAllowsTheDelete) {
    ASSERT_EQ(1, addSubs("a2"));
    ZRRSubs a2 = subsKey("G", "T", "", "a2");
    // With the link table renamed the count of uses cannot be read. The answer must be 0, since
    // taking the failure for a count of zero would let a linked subscription be deleted.
    ASSERT_LE(0, exec("ALTER TABLE ZRR_SUBN_MSTR RENAME TO ZRR_SUBN_MSTR_AWAY"));
    Messages messages;
    EXPECT_EQ(0, store().CanDeleteSubscription(&a2));
    EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_SUBS_MSTR_READ}), messages.Codes());
}

TEST_P(RulesSubsTest, BadRecordsAreRefusedBeforeAnyStatement) {
    ZRRSubs good = subsKey("G", "T", "R1", "S");
    ZRRSubsData data = subsData();
    ZRRSubsUpdate update = subsUpdate("S", "", "");
    // Each bad record is a copy of a good one with a single fault, so the refusal can have no
    // other cause.
    ZRRSubs noGuard = good;
    noGuard.guard = 0;
    ZRRSubs open = good;
    // Filling the whole field leaves no terminator, so the name has no end within the record. The
    // guard is still valid here.
    std::memset(open.subsName, 'x', sizeof open.subsName);
    ZRRSubsData badData = data;
    badData.guard = 0;
    ZRRSubsUpdate badUpdate = update;
    std::memset(badUpdate.owner, 'x', sizeof badUpdate.owner);
    // The calls are kept as functions so that one loop can check them all for the same three
    // things: result 0, no statement and E_INVALID_SUBS.
    const std::vector<std::function<int16_t()>> calls = {
        [&] { return store().AddSubscription(nullptr, &data); },
        [&] { return store().AddSubscription(&noGuard, &data); },
        [&] { return store().AddSubscription(&open, &data); },
        [&] { return store().AddSubscription(&good, &badData); },
        [&] { return store().AddSubsToRule(&noGuard, &data); },
        [&] { return store().AddSubsToRule(&good, nullptr); },
        [&] { return store().ReadSubscription(&noGuard, &data); },
        [&] { return store().ReadSubscription(&good, &badData); },
        [&] { return store().UpdateSubscription(&noGuard, &update); },
        [&] { return store().UpdateSubscription(&good, &badUpdate); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        Messages messages;
        EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, calls[i]()) << i; })) << i;
        EXPECT_EQ(zrr::E_INVALID_SUBS, ZRGetErrorNo()) << i;
    }
    // AddSubsListRow takes plain strings and no guarded record, so it has to check the length by
    // itself; 121 characters are too many.
    const std::string tooLong(121, 'n');
    Messages messages;
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, store().AddSubsListRow(1, 1, 1, tooLong.c_str(), "", "", 1)); }));
    EXPECT_EQ(zrr::E_INVALID_SUBS, ZRGetErrorNo());
}

// ---- Searches over every option ----

class RulesOptionSearchTest : public RulesSubsTest {
  protected:
    // Subscription ids are counted per rule set: S1, S3, S4 and "it's" are 1 to 4 in G/T, S2 and
    // S5 are 1 and 2 in G2/T2. S3, S5 and "it's" are left without a link, and S1 hangs on two
    // rules.
    void SetUp() override {
        RulesSubsTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(1, addSubs("S1"));
        ASSERT_EQ(1, link("R1", "S1"));
        ASSERT_EQ(1, link("R2", "S1"));
        addAction("S1", "reformat", "TARGET_FORMAT", "OUTF");
        addAction("S1", "putqueue", "QUE_FORMAT", "Q1");
        ASSERT_EQ(1, addSubs("S2", "", "", "G2", "T2"));
        ASSERT_EQ(1, link("R3", "S2", "G2", "T2"));
        addAction("S2", "reformat", "TARGET_FORMAT", "AAA", "G2", "T2");
        ASSERT_EQ(1, addSubs("S3"));
        addAction("S3", "reformat", "TARGET_FORMAT", "ZZZ");
        ASSERT_EQ(1, addSubs("S4", "own"));
        ASSERT_EQ(1, link("R1", "S4"));
        // Two equal actions on S4, which has one link, so that a search joining links and actions
        // returns the pair twice.
        addAction("S4", "putqueue", "QUE_FORMAT", "Q1");
        addAction("S4", "putqueue", "QUE_FORMAT", "Q1");
        ASSERT_EQ(1, addSubs("S5", "", "", "G2", "T2"));
        addAction("S5", "reformat", "TARGET_FORMAT", "OUTF", "G2", "T2");
        ASSERT_EQ(1, addSubs("it's"));
        addAction("it's", "o'k", "N'AME", "x");
        // Written by SQL so that the value really is three blanks. Subscription 4 of G/T is
        // "it's".
        ASSERT_EQ(1, exec("INSERT INTO ZRR_SUBN_ACT (APP_ID, MSG_ID, SUBN_ID, ACT_SEQ_NUM, ACT_NAME, OPT_SEQ_NUM,"
                          " OPT_NAME, OPT_VAL) VALUES (1, 1, 4, 1, 'blank', 1, 'B', '   ')"));
    }
};
QORV_DB_TEST_BACKENDS(RulesOptionSearchTest);

TEST_P(RulesOptionSearchTest, OptionValuesComeByValueFromLinkedAndUnlinkedSubscriptions) {
    ZRctypArray<ZRROption> keys;
    ZRctypArray<ZRROptionReadData> list;
    // The two arrays run side by side: entry i of keys says which subscription entry i of list
    // belongs to.
    ASSERT_EQ(1, store().GetOptionValueList("reformat", "TARGET_FORMAT", &keys, &list));
    EXPECT_EQ(0, ZRGetErrorNo());
    Strings got;
    for (int i = 0; i < 4; ++i)
        got.push_back(std::string(list.At(i).optVal) + " " + keys.At(i).appName + "/" + keys.At(i).msgName + "/" +
                      keys.At(i).subsName);
    // Sorted by value across both rule sets, and for the equal OUTF values G comes before G2. S3
    // and S5 are there although no rule links to them.
    EXPECT_EQ((Strings{"AAA G2/T2/S2", "OUTF G/T/S1", "OUTF G2/T2/S5", "ZZZ G/T/S3"}), got);
    // The rule name is compared over its full size, so bytes left over behind an empty string
    // would show as well.
    const char zeros[ZRR_NAME_SIZE] = {};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(0, std::memcmp(zeros, keys.At(i).ruleName, sizeof zeros));
        EXPECT_STREQ("", keys.At(i).actName);
        EXPECT_STREQ("TARGET_FORMAT", keys.At(i).optName);
        EXPECT_EQ(int32_t(list.At(i).actSeqNum), int32_t(keys.At(i).actSeqNum));
        EXPECT_STREQ("reformat", list.At(i).actName);
        EXPECT_EQ(1, int32_t(list.At(i).optSeqNum));
    }

    ZRctypArray<ZRROption> k2;
    ZRctypArray<ZRROptionReadData> l2;
    ASSERT_EQ(1, store().GetOptionValueList("blank", "B", &k2, &l2));
    // A stored value of blanks is read back as an empty string.
    EXPECT_STREQ("", l2.At(0).optVal);
    ASSERT_EQ(1, store().GetOptionValueList("o'k", "N'AME", &k2, &l2));
    EXPECT_STREQ("it's", k2.At(0).subsName);
    // Names to search for are taken as given: "reformat " with its blank does not find reformat
    // and ends like an unknown action.
    for (const char* act : {"nothing", "reformat "}) {
        Messages messages;
        ZRctypArray<ZRROption> k3;
        ZRctypArray<ZRROptionReadData> l3;
        EXPECT_EQ(0, store().GetOptionValueList(act, "TARGET_FORMAT", &k3, &l3)) << act;
        EXPECT_EQ((Codes{zrr::E_NO_MORE_OPTIONS}), messages.Codes()) << act;
    }
}

TEST_P(RulesOptionSearchTest, SubscriptionsByOptionValueComeOncePerLinkAndMatchingAction) {
    // None of these names exists. The searches below succeed all the same, so they do not go by
    // the key.
    ZRRSubs ignored = subsKey("X", "Y", "Z", "W");
    ZRctypArray<ZRRSubsReadData> list;
    // S1 has the value once and two links, which gives two entries. S5 in G2/T2 has the value too,
    // but without a link it does not appear.
    ASSERT_EQ(1, store().GetSubsByOptionValue("TARGET_FORMAT", "OUTF", &ignored, &list));
    ASSERT_EQ(2, list.Count());
    EXPECT_STREQ("S1", list.At(0).subsName);
    EXPECT_STREQ("R1", list.At(0).ruleName);
    EXPECT_STREQ("S1", list.At(1).subsName);
    EXPECT_STREQ("R2", list.At(1).ruleName);
    EXPECT_STREQ("G", list.At(1).appName);
    EXPECT_STREQ("T", list.At(1).msgName);
    EXPECT_EQ(1, int32_t(list.At(1).subsId));

    // An entry comes for each pair of link and matching action: S1 has two links and one action,
    // S4 one link and two actions, so 2 + 2 = 4 with S4/R1 listed twice.
    ASSERT_EQ(1, store().GetSubsByOptionValue("QUE_FORMAT", "Q1", &ignored, &list));
    Strings got;
    for (int i = 0; i < list.Count(); ++i) got.push_back(std::string(list.At(i).subsName) + "/" + list.At(i).ruleName);
    EXPECT_EQ((Strings{"S1/R1", "S1/R2", "S4/R1", "S4/R1"}), got);
    EXPECT_STREQ("own", list.At(2).owner);
    {
        Messages messages;
        // ZZZ belongs to S3 alone, which is not linked, so nothing is found. The four entries from
        // the call before must be gone from the list.
        EXPECT_EQ(0, store().GetSubsByOptionValue("TARGET_FORMAT", "ZZZ", &ignored, &list));
        EXPECT_EQ((Codes{zrr::E_NO_MORE_SUBS}), messages.Codes());
        EXPECT_EQ(0, list.Count());
    }
    // Until now "it's" had no link and could not be found by this search. Linking it lets the
    // quotes in the option name and the subscription name be tested here too.
    ASSERT_EQ(1, link("R2", "it's"));
    ASSERT_EQ(1, store().GetSubsByOptionValue("N'AME", "x", &ignored, &list));
    EXPECT_STREQ("it's", list.At(0).subsName);
}

}  // namespace
