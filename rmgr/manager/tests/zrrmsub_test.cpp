// Subscriptions with their actions and options under real rights, on both back ends.
#include "zrrmsub.h"

#include <functional>

#include "rmpermkit.h"
#include "testing/dbfixture.h"
#include "zrrmperm.h"

using qorv::testing::actionData;
using qorv::testing::fillName;
using qorv::testing::guardedRecord;
using qorv::testing::Messages;
using qorv::testing::optionData;
using qorv::testing::subsKey;
using qorv::testing::subsUpdate;
using rmperm::params;
using rmperm::right;
using Codes = std::vector<int>;
using Strings = std::vector<std::string>;

namespace {

// Records of subscription `subsName` of G/T (or another group and message type), with no rule name.
ZRRAction actionKey(const std::string& subsName, const std::string& act = "", const std::string& opt = "",
                    const std::string& app = "G", const std::string& msg = "T") {
    // The subscription name moves to the front and group and message type to the end, because
    // nearly all the calls below use the defaults G and T. The empty third argument is the rule
    // name.
    return qorv::testing::actionKey(app, msg, "", subsName, act, opt);
}

ZRROption optionKey(const std::string& subsName, int32_t actSeqNum, const std::string& opt = "",
                    const std::string& app = "G", const std::string& msg = "T") {
    // The action name stays empty, so the action is chosen by its number. A listing with number 0
    // runs over the options of each action of the subscription, as ListingsAndValues shows.
    return qorv::testing::optionKey(app, msg, "", subsName, "", actSeqNum, opt);
}

// Works with two users: the owner creates the subscriptions and grants rights, while the other
// user tests what those rights allow. Each has a session and a store of its own, and the checks
// read the tables directly through session().
class RmSubTest : public rmperm::PermStoresTest {
  protected:
    void SetUp() override {
        PermStoresTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be tested here before anything is built on an unusable database.
        if (IsSkipped() || HasFatalFailure()) return;
        buildGT();
    }

    // A subscription of OWNER with its actions and options, made through OWNER's facade.
    void makeSubscription(const std::string& app, const std::string& msg, const std::string& name,
                          const qorv::testing::SubsActions& actions) {
        // Goes through the owner's session so that the permission record names the owner, which
        // the later checks of rights depend on.
        const ZRRMgrSet mgr(&ownerSession());
        // A failed ASSERT leaves this helper but not the calling test, which then fails at its own
        // checks; the name in the message tells which subscription was meant.
        ASSERT_EQ(1, qorv::testing::makeSubscription(mgr, app, msg, name, actions)) << name;
    }
    // S-OWN: S of G/T with "putqueue" (QUE_FORMAT "Q1", QUE_EXPIRY "10") and "route" ("default").
    void makeSOwn() {
        // The order fixes the numbers: "putqueue" becomes action 1 with options 1 and 2, "route"
        // becomes action 2. An action given without options still gets one row, "default=default".
        makeSubscription("G", "T", "S",
                         {{"putqueue", {{"QUE_FORMAT", "Q1"}, {"QUE_EXPIRY", "10"}}}, {"route", {}}});
    }
    // Sets a right of the public on a subscription of G/T, for example ("Update", "Granted") or
    // ("Read", "DenyAll"). Calling it again for the same right replaces the effect of the earlier
    // value, as SubscriptionLife shows.
    void publicRight(const char* name, const char* value, const std::string& subsName = "S") {
        // Uses the owner's store, because the change of rights has to be made by someone entitled
        // to it.
        ZRRMPerm perm(ownerStore(), 5.6f);
        ZRRSubs key = subsKey("G", "T", "", subsName);
        // The component refers to the key by address, so the key has to stay alive until the
        // update below has returned.
        ZRRComponent c{0, 2, &key};
        ZRPermissionData p = right(name, value);
        ASSERT_EQ(1, perm.UpdatePublicPerm(&c, &p, 0));
    }
    int32_t subsId(const std::string& name) {
        // MAX always yields one row, and COALESCE turns its null into 0 when the name is unknown.
        // The search is by name alone, so a test must not reuse a name in another rule set.
        return queryInt("SELECT COALESCE(MAX(SUBN_ID), 0) FROM ZRR_SUBN_LIST WHERE SUBN_NAME = ?", {name});
    }
    // "number:action:option=value" of every row of a subscription, by action and option number.
    Strings actions(const std::string& name) {
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        // The tables are joined on group, message type and subscription id together, so an equal
        // id in another rule set cannot bring in foreign rows. The order by action and then option
        // number makes the list comparable.
        const int rows = st->execute(
            "SELECT A.ACT_SEQ_NUM, A.ACT_NAME, A.OPT_SEQ_NUM, A.OPT_NAME, A.OPT_VAL FROM ZRR_SUBN_ACT A, "
            "ZRR_SUBN_LIST L WHERE A.APP_ID = L.APP_ID AND A.MSG_ID = L.MSG_ID AND A.SUBN_ID = L.SUBN_ID AND "
            "L.SUBN_NAME = ? ORDER BY A.ACT_SEQ_NUM, A.OPT_SEQ_NUM",
            {name});
        Strings out;
        for (int r = 0; r < rows; ++r) {
            // The first part is repeated for each option, since a row stands for one option:
            // "1:putqueue:2:QUE_EXPIRY=10" is option 2 of action 1.
            out.push_back(std::string(st->column(r, 0).view()) + ":" + std::string(st->column(r, 1).view()) +
                          ":" + std::string(st->column(r, 2).view()) + ":" +
                          std::string(st->column(r, 3).view()) + "=" + std::string(st->column(r, 4).view()));
        }
        return out;
    }
    std::string row(const std::string& name) {
        // Gives "name|owner|comment|active", for example "S2| |by other|0". An owner or comment
        // left empty appears as one blank. The flag is cast to text so that it can be
        // concatenated.
        return queryText(
            "SELECT SUBN_NAME || '|' || SUBN_OWNER || '|' || SUBN_COMMENT || '|' || CAST(SUBN_ACTIVE AS "
            "VARCHAR(9)) "
            "FROM ZRR_SUBN_LIST WHERE SUBN_NAME = ?",
            {name});
    }
    void link(const std::string& name) {
        // Links to rule 1 of group 1 and message type 1. The row is inserted directly, so neither
        // the rights nor the checks of the class under test are involved.
        ASSERT_EQ(1, qorv::testing::insertRulesSubsLink(session(), 1, 1, 1, subsId(name)));
    }
    // What makeSOwn leaves in the tables, in the form returned by actions(); a duplicate must
    // match it including the numbers.
    const Strings kSOwnActions{"1:putqueue:1:QUE_FORMAT=Q1", "1:putqueue:2:QUE_EXPIRY=10",
                               "2:route:1:default=default"};
};
QORV_DB_TEST_BACKENDS(RmSubTest);

TEST_P(RmSubTest, SubscriptionLife) {
    ZRRMSub owner(ownerStore());
    ZRRMSub other(otherStore());
    ZRRSubs s = subsKey("G", "T", "", "S");
    ZRRSubsData data = guardedRecord<ZRRSubsData>();
    {
        // No right is needed to add; the session user owns the new subscription.
        Messages m;
        // A second add with the same name fails and reports just that the name is taken in this
        // rule set.
        EXPECT_EQ(1, owner.AddSubscription(&s, &data));
        EXPECT_EQ(0, owner.AddSubscription(&s, &data));
        EXPECT_EQ(Codes{zrr::E_SUBS_IN_RULE_SET}, rmperm::rulesCodes(m));
    }
    EXPECT_EQ(1, countRows("ZRR_SUBN_LIST"));
    // A new subscription is not linked to a rule; the link table stays empty until link() is
    // called below.
    EXPECT_EQ(0, countRows("ZRR_SUBN_MSTR"));
    // Kept for the rest of the test: the rename must hold on to this grant and the forced delete
    // must remove it.
    const int32_t grant = grantOf(5, "S");
    EXPECT_EQ(ownedBy(ownerName()), rights(grant));
    ZRRAction act = actionKey("S", "putqueue", "QUE_FORMAT");
    ZRRActionData value = actionData("Q1");
    int32_t number = 0;
    // Gives the subscription one action with one option, so the later steps can show that
    // deactivating keeps such rows and deleting removes them.
    ASSERT_EQ(1, owner.AddAction(&act, &value, &number));

    // The same name: the permission record is not touched.
    const std::string permissions = qorv::testing::dumpTables(session(), qorv::testing::kPermissionTables);
    ZRRSubsUpdate same = subsUpdate("S", "", "c");
    EXPECT_EQ(1, owner.UpdateSubscription(&s, &same, 0));
    EXPECT_EQ(permissions, qorv::testing::dumpTables(session(), qorv::testing::kPermissionTables));
    // The comment has changed and the subscription is still active, so the update took effect
    // although the permission tables did not change.
    EXPECT_EQ("S| |c|1", row("S"));
    // A new name: the record follows.
    ZRRSubsUpdate renamed = subsUpdate("S2", "", "c");
    EXPECT_EQ(1, owner.UpdateSubscription(&s, &renamed, 0));
    // The same grant id under the new name: the record was renamed, not replaced, and rights
    // already given on the subscription survive.
    EXPECT_EQ(grant, grantOf(5, "S2"));
    ZRRSubs s2 = subsKey("G", "T", "", "S2");
    {
        ZRRMPerm perm(ownerStore(), 5.6f);
        // Starts at -1, a value that is neither yes nor no, so the test can tell that the call
        // really set it.
        int allowed = -1;
        EXPECT_EQ(1, perm.OkToUpdateSubscription(&s2, &allowed));
        EXPECT_EQ(1, allowed);
    }
    {
        // A skipped check lets anyone update, and leaves an audit record.
        Messages m;
        ZRRSubsUpdate update = subsUpdate("S2", "", "by other");
        // The last argument 1 skips the permission check; at this point the other user has been
        // given no update right.
        EXPECT_EQ(1, other.UpdateSubscription(&s2, &update, 1));
        EXPECT_EQ(1, rmperm::auditRecords(m));
        // The audit record is the last one raised by the call, so it is taken from the end of the
        // list.
        const auto* audit = m.Records().back();
        EXPECT_EQ(399, audit->GetMessage().GetIndex());
        EXPECT_EQ("User " + otherName() + " made the update of G / T / S2 without the permission check",
                  audit->GetText());
        // The record tells of a completed update, so it must not count as an error. Its parameters
        // are checked separately from the text, in the order user, operation, group, message type
        // and subscription.
        EXPECT_FALSE(audit->IsError());
        EXPECT_EQ((Strings{otherName(), "update", "G", "T", "S2"}),
                  Messages::Parameters(audit->GetMessage()));
    }
    // From here a rule uses the subscription, which blocks the deletion whatever the rights or the
    // force argument.
    link("S2");
    {
        Messages m;
        EXPECT_EQ(0, owner.DeleteEntire(&s2, 0));
        // Forcing skips the permission check but not the check for use, and as nothing was deleted
        // there is no audit record either.
        EXPECT_EQ(0, owner.DeleteEntire(&s2, 1));
        EXPECT_EQ((Codes{zrr::E_SUBS_IN_USE, zrr::E_SUBS_IN_USE}), rmperm::rulesCodes(m));
        EXPECT_EQ(0, rmperm::auditRecords(m));
    }
    // Removes the link directly, so that the deletions below are decided by rights and by the
    // force argument.
    ASSERT_EQ(1, exec("DELETE FROM ZRR_SUBN_MSTR"));
    otherJoins();
    publicRight("Update", "Granted", "S2");
    // The update right without the ownership deactivates.
    EXPECT_EQ(2, other.DeleteEntire(&s2, 0));
    // Only the active flag went to 0; the name and the comment of the earlier update are kept, and
    // so is the action checked next.
    EXPECT_EQ("S2| |by other|0", row("S2"));
    EXPECT_EQ((Strings{"1:putqueue:1:QUE_FORMAT=Q1"}), actions("S2"));
    // With the update right denied, the unforced call may not even deactivate, and the snapshot
    // shows that it changed nothing.
    publicRight("Update", "DenyAll", "S2");
    const std::string before = snapshot();
    EXPECT_EQ(0, other.DeleteEntire(&s2, 0));
    EXPECT_EQ(before, snapshot());
    {
        // Forced: deleted whatever the rights, with an audit record.
        Messages m;
        // The same user and the same denied right as before; the force argument alone makes the
        // difference.
        EXPECT_EQ(1, other.DeleteEntire(&s2, 1));
        EXPECT_EQ(1, rmperm::auditRecords(m));
        EXPECT_EQ((Strings{otherName(), "delete", "G", "T", "S2"}),
                  Messages::Parameters(m.Records().back()->GetMessage()));
    }
    EXPECT_EQ(0, countRows("ZRR_SUBN_LIST"));
    EXPECT_EQ(0, countRows("ZRR_SUBN_ACT"));
    // The grant and its permission entries go with the subscription. They are looked up by the id
    // saved at the start, as the name no longer leads to them.
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT", "GRANT_ID = ?", {grant}));
    EXPECT_EQ(0, countRows("ZR_PERMISSION_LIST", "GRANT_ID = ?", {grant}));
    // The owner deletes his own.
    makeSOwn();
    // A new subscription S brings a new grant, which has to be read before the deletion for the
    // check afterwards.
    const int32_t own = grantOf(5, "S");
    EXPECT_EQ(1, owner.DeleteEntire(&s, 0));
    EXPECT_EQ(0, countRows("ZRR_SUBN_LIST"));
    EXPECT_EQ(0, countRows("ZRR_SUBN_ACT"));
    EXPECT_EQ(0, countRows("ZR_PERMISSION_LIST", "GRANT_ID = ?", {own}));
}

// The other user has no update right here, so each changing call must fail in the same way and
// leave the tables alone.
TEST_P(RmSubTest, RefusedChangesChangeNothing) {
    makeSOwn();
    otherJoins();
    ZRRMSub other(otherStore());
    ZRRAction act = actionKey("S", "putqueue", "QUE_FORMAT");
    // The arguments of the changing calls are well formed and refer to existing rows, so that the
    // missing right is what they fail on.
    ZRRActionData value = actionData("Q2");
    ZRRActionUpdate actUpdate = guardedRecord<ZRRActionUpdate>();
    fillName(actUpdate.newActName, "newname");
    ZRROption opt = optionKey("S", 1, "QUE_EXPIRY");
    ZRROptionData optValue = optionData("20");
    ZRROptionUpdate optUpdate = guardedRecord<ZRROptionUpdate>();
    fillName(optUpdate.newOptName, "QUE_EXPIRY"), fillName(optUpdate.newOptVal, "30");
    ZRRSubs s = subsKey("G", "T", "", "S");
    ZRRSubsUpdate update = subsUpdate("S", "", "x");
    int32_t number = 0;
    // The lambdas refer to the records above and run only in the loop, after the snapshot. A new
    // changing method can be covered by adding one line.
    const std::vector<std::pair<const char*, std::function<long()>>> calls = {
        {"UpdateSubscription", [&] { return other.UpdateSubscription(&s, &update, 0); }},
        {"AddAction", [&] { return other.AddAction(&act, &value, &number); }},
        {"UpdateAction", [&] { return other.UpdateAction(&act, &actUpdate, 1); }},
        {"ResequenceAction", [&] { return other.ResequenceAction(&act, 1, 2); }},
        {"DeleteAction", [&] { return other.DeleteAction(&act, 1); }},
        {"AddOption", [&] { return other.AddOption(&opt, &optValue); }},
        {"UpdateOption", [&] { return other.UpdateOption(&opt, &optUpdate, 2); }},
        {"ResequenceOption", [&] { return other.ResequenceOption(&opt, 1, 2); }},
        {"DeleteOption", [&] { return other.DeleteOption(&opt, 2); }},
    };
    const std::string before = snapshot();
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // Created anew for each call, so that a code raised by an earlier one cannot stand in for
        // a missing one.
        Messages m;
        EXPECT_EQ(0, call());
        EXPECT_EQ(Codes{zrr::E_NO_UPDATE_PERMISSION}, rmperm::rulesCodes(m));
        // The message names the subscription, not the action or option, because the right is held
        // on the subscription as a whole.
        EXPECT_EQ((Strings{"G", "T", "S"}), params(m, zrr::E_NO_UPDATE_PERMISSION));
    }
    EXPECT_EQ(before, snapshot());
    // Listing needs only the read right.
    ZRRActionReadData actRead = guardedRecord<ZRRActionReadData>();
    ZRROptionReadData optRead = guardedRecord<ZRROptionReadData>();
    ZRROption all = optionKey("S", 0);
    // Called before the read right is denied below; the same two calls then fail, which shows that
    // they depend on that right alone.
    EXPECT_EQ(1, other.GetFirstAction(&act, &actRead));
    EXPECT_EQ(1, other.GetFirstOption(&all, &optRead));
    publicRight("Read", "DenyAll");
    {
        Messages m;
        ZRRSubsData data = guardedRecord<ZRRSubsData>();
        EXPECT_EQ(0, other.ReadSubscription(&s, &data));
        EXPECT_EQ(0, other.GetFirstAction(&act, &actRead));
        EXPECT_EQ(0, other.GetFirstOption(&all, &optRead));
        EXPECT_EQ((Codes{zrr::E_NO_READ_PERMISSION, zrr::E_NO_READ_PERMISSION, zrr::E_NO_READ_PERMISSION}),
                  rmperm::rulesCodes(m));
        // Empties the list so that the next check sees just the message of GetNextOption.
        m.Clear();
        // The refused first left no option worker.
        EXPECT_EQ(0, other.GetNextOption(&optRead));
        EXPECT_EQ(Codes{zrr::E_NO_MORE_OPTIONS}, m.Codes());
    }
    {
        Messages m;
        // An unchanged count shows that a null key is turned down before a statement is sent, so
        // not even the rights are looked up.
        const uint64_t statements = otherSession().statementCount();
        EXPECT_EQ(0, other.AddAction(nullptr, &value, &number));
        EXPECT_EQ(0, other.DeleteOption(nullptr, 1));
        EXPECT_EQ(statements, otherSession().statementCount());
        EXPECT_EQ((Codes{zrr::E_INVALID_ACTION, zrr::E_INVALID_OPTION}), m.Codes());
    }
}

TEST_P(RmSubTest, DuplicateCopiesActionsAndOptionsAndNoLink) {
    makeSOwn();
    // The original is linked to a rule, so that a copied link would show as a second row in the
    // link table.
    link("S");
    ZRRMSub owner(ownerStore());
    ZRRSubs s = subsKey("G", "T", "", "S");
    {
        Messages m;
        const std::string before = snapshot();
        // Copying onto the own name fails like adding a taken name, before anything is written.
        EXPECT_EQ(0, owner.DuplicateSubscription(&s, "S"));
        EXPECT_EQ(Codes{zrr::E_SUBS_IN_RULE_SET}, rmperm::rulesCodes(m));
        EXPECT_EQ(before, snapshot());
    }
    // The refused copy left an error behind; it is cleared so that the check after the next call
    // speaks for that call.
    ZRClearError();
    EXPECT_EQ(1, owner.DuplicateSubscription(&s, "S3"));
    EXPECT_EQ(0, ZRGetErrorNo());
    // The actions are copied with their numbers and options, including the "default" row of
    // "route".
    EXPECT_EQ(kSOwnActions, actions("S3"));
    EXPECT_EQ("S3| | |1", row("S3"));
    // Still the one link of S: the copy is not used by a rule until someone links it.
    EXPECT_EQ(1, countRows("ZRR_SUBN_MSTR"));
    EXPECT_EQ(ownedBy(ownerName()), rights(grantOf(5, "S3")));
    // The copy has a permission record of its own, so a later change of rights on S does not reach
    // S3.
    EXPECT_NE(grantOf(5, "S"), grantOf(5, "S3"));
    {
        // Without actions: the row and its record; the end of the action list stays the last error.
        makeSubscription("G", "T", "E", {});
        ZRRSubs e = subsKey("G", "T", "", "E");
        Messages m;
        EXPECT_EQ(1, owner.DuplicateSubscription(&e, "E2"));
        // The call succeeds and still leaves an error number, so a caller has to go by the return
        // value here and not by ZRGetErrorNo.
        EXPECT_EQ(zrr::E_NO_MORE_ACTIONS, ZRGetErrorNo());
        EXPECT_EQ(1, countRows("ZRR_SUBN_LIST", "SUBN_NAME = 'E2'"));
        EXPECT_NE(0, grantOf(5, "E2"));
    }
    otherJoins();
    {
        ZRRMPerm perm(ownerStore(), 5.6f);
        ZRRComponent c{0, 2, &s};
        // Reading the source needs the read right, so denying it to the public must be enough to
        // stop the other user's copy.
        ZRPermissionData deny = right("Read", "DenyAll");
        ASSERT_EQ(1, perm.UpdatePublicPerm(&c, &deny, 0));
    }
    ZRRMSub other(otherStore());
    Messages m;
    // Taken after the right was changed, so that the comparison covers the refused copy alone.
    const std::string before = snapshot();
    EXPECT_EQ(0, other.DuplicateSubscription(&s, "S4"));
    EXPECT_EQ(Codes{zrr::E_NO_READ_PERMISSION}, rmperm::rulesCodes(m));
    EXPECT_EQ(before, snapshot());
}

TEST_P(RmSubTest, ListingsAndValues) {
    makeSOwn();
    ASSERT_EQ(1, qorv::testing::insertRulesApp(session(), 2, "G2"));
    ASSERT_EQ(1, qorv::testing::insertRulesMsgType(session(), 2, "T2"));
    ASSERT_EQ(1, qorv::testing::insertRulesMsgLink(session(), 2, 2));
    // The same action, option and value in a second rule set, so that the listing by value has to
    // cross groups and message types.
    makeSubscription("G2", "T2", "S5", {{"putqueue", {{"QUE_FORMAT", "Q1"}}}});
    ZRRMSub sub(ownerStore());
    ZRROption all = optionKey("S", 0);
    ZRROptionReadData opt = guardedRecord<ZRROptionReadData>();
    Strings seen;
    Messages m;
    // Delivers the first option itself, hence the do-while below: the record is used first and the
    // next one fetched afterwards.
    ASSERT_EQ(1, sub.GetFirstOption(&all, &opt));
    do {
        seen.push_back(std::to_string(opt.actSeqNum) + "," + std::to_string(opt.optSeqNum) + " " +
                       opt.optName);
    } while (sub.GetNextOption(&opt));
    EXPECT_EQ((Strings{"1,1 QUE_FORMAT", "1,2 QUE_EXPIRY", "2,1 default"}), seen);
    // Running off the end raises one message, so reading a list to its end normally leaves a code
    // behind.
    EXPECT_EQ(Codes{zrr::E_NO_MORE_OPTIONS}, m.Codes());
    m.Clear();
    // S has no action 9. The failed first call must also drop the finished listing, so that the
    // next call finds nothing to continue.
    ZRROption none = optionKey("S", 9);
    EXPECT_EQ(0, sub.GetFirstOption(&none, &opt));
    m.Clear();
    EXPECT_EQ(0, sub.GetNextOption(&opt));
    EXPECT_EQ(Codes{zrr::E_NO_MORE_OPTIONS}, m.Codes());

    // Option values across the database, by value, then the store's order.
    ZRROption key = guardedRecord<ZRROption>();
    char act[] = "putqueue";
    char name[] = "QUE_FORMAT";
    seen.clear();
    // The search takes just the action and option name; both hits have the value "Q1", so their
    // order comes from the store.
    ASSERT_EQ(1, sub.GetFirstOptionValue(act, name, &key, &opt));
    do {
        seen.push_back(std::string(key.appName) + "/" + key.msgName + "/" + key.subsName + " " +
                       std::to_string(key.actSeqNum) + " " + opt.optVal);
    } while (sub.GetNextOptionValue(&key, &opt));
    EXPECT_EQ((Strings{"G/T/S 1 Q1", "G2/T2/S5 1 Q1"}), seen);
    m.Clear();
    char nothing[] = "none";
    EXPECT_EQ(0, sub.GetFirstOptionValue(nothing, nothing, &key, &opt));
    m.Clear();
    EXPECT_EQ(0, sub.GetNextOptionValue(&key, &opt));
    EXPECT_EQ(Codes{zrr::E_NO_MORE_OPTIONS}, m.Codes());
    m.Clear();

    // Rules that use a subscription.
    char rule[ZRR_NAME_SIZE];
    // A new object on which no listing has been started, so that asking for the next rule must
    // fail by itself.
    ZRRMSub fresh(ownerStore());
    EXPECT_EQ(0, fresh.GetNextRuleUsingSubs(rule));
    EXPECT_EQ(Codes{zrr::E_NO_MORE_RULES}, m.Codes());
    // Makes rule R the one user of S; the first call then returns it and the next one reports the
    // end.
    link("S");
    ZRRSubs s = subsKey("G", "T", "", "S");
    ASSERT_EQ(1, fresh.GetFirstRuleUsingSubs(&s, rule));
    EXPECT_STREQ("R", rule);
    m.Clear();
    EXPECT_EQ(0, fresh.GetNextRuleUsingSubs(rule));
    EXPECT_EQ(Codes{zrr::E_NO_MORE_RULES}, m.Codes());

    // Values the store refuses.
    ZRROption format = optionKey("S", 1, "QUE_FORMAT");
    // Nine characters are refused for this option, whereas "Q1" was accepted when S was made.
    ZRROptionData longValue = optionData("ABCDEFGHI");
    m.Clear();
    EXPECT_EQ(0, sub.AddOption(&format, &longValue));
    EXPECT_EQ(Codes{zrr::E_PUTQUEUE_FORMAT}, rmperm::rulesCodes(m));
    // Set on the owner's properties just before the reformat action is added, as the refusal
    // expected below is tested with this setting on.
    m_ownerProps.ValRefomatOpts = 1;
    ZRRAction reformat = actionKey("S", "reformat", "INPUT_FORMAT");
    ZRRActionData nope = actionData("NOPE");
    int32_t number = 0;
    m.Clear();
    EXPECT_EQ(0, sub.AddAction(&reformat, &nope, &number));
    EXPECT_EQ(Codes{zrr::E_REFORMAT_OPTION}, rmperm::rulesCodes(m));
}

}  // namespace
