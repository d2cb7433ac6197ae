// Actions and options of a subscription: numbers stay dense through adds, moves and deletions, the
// rows of an action move together, and every value written passes the option-value check.
#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>

#include "rulesstoretest.h"
#include "textfields.h"

using qorv::testing::Messages;
using zrrtest::guarded;
using zrrtest::params;
using zrrtest::put;
using zrrtest::RulesStoreTest;

namespace {

using Codes = std::vector<int>;
using Strings = std::vector<std::string>;

// The three names an action message starts with.
Strings firstThree(const Messages& messages, int32_t code) {
    Strings names = params(messages, code);
    // Cuts off later parameters such as the action number, which the tests read with GetInt32. If
    // the message was not posted, the single placeholder is padded with empty strings and the
    // comparison fails normally.
    names.resize(3);
    return names;
}

// A key into subscription S of G/T. The names stay empty for calls that list actions or address
// one by number.
ZRRAction actionKey(const std::string& act = "", const std::string& opt = "") {
    ZRRAction key = guarded<ZRRAction>();
    put(key.appName, sizeof key.appName, "G");
    put(key.msgName, sizeof key.msgName, "T");
    put(key.subsName, sizeof key.subsName, "S");
    put(key.actName, sizeof key.actName, act);
    put(key.optName, sizeof key.optName, opt);
    return key;
}

// Unlike an action key, an option key names its action by number. The option name matters when
// adding; the other option calls take the option number as a separate argument.
ZRROption optionKey(int32_t action, const std::string& opt = "") {
    ZRROption key = guarded<ZRROption>();
    put(key.appName, sizeof key.appName, "G");
    put(key.msgName, sizeof key.msgName, "T");
    put(key.subsName, sizeof key.subsName, "S");
    key.actSeqNum = action;
    put(key.optName, sizeof key.optName, opt);
    return key;
}

// Runs the store's action and option calls against subscription S. The helpers add and update
// through the store, and rows() and actionOrder() read the result back through it, so one
// comparison covers both names and numbering.
class RulesActionTest : public RulesStoreTest {
  protected:
    void SetUp() override {
        RulesStoreTest::SetUp();
        if (IsSkipped()) return;
        buildRuleSets();
        // Subscription S (1) of G/T, and T (2) without actions.
        ASSERT_EQ(1, exec("INSERT INTO ZRR_SUBN_LIST (APP_ID, MSG_ID, SUBN_ID, SUBN_NAME, SUBN_OWNER, SUBN_COMMENT,"
                          " SUBN_ACTIVE) VALUES (1, 1, 1, 'S', ' ', ' ', 1)"));
        // Named 'E'. Tests reach it by overwriting subsName in a key, to see what the store
        // answers for a subscription without actions.
        ASSERT_EQ(1, exec("INSERT INTO ZRR_SUBN_LIST (APP_ID, MSG_ID, SUBN_ID, SUBN_NAME, SUBN_OWNER, SUBN_COMMENT,"
                          " SUBN_ACTIVE) VALUES (1, 1, 2, 'E', ' ', ' ', 1)"));
    }
    int16_t addAction(const std::string& act, const std::string& opt, const std::string& val, int32_t* number = nullptr) {
        ZRRAction key = actionKey(act, opt);
        ZRRActionData data = guarded<ZRRActionData>();
        put(data.optVal, sizeof data.optVal, val);
        // Starts at 0, so a caller that asks for the number gets a defined value even if the store
        // sets none.
        int32_t out = 0;
        const int16_t result = store().AddAction(&key, &data, &out);
        if (number != nullptr) *number = out;
        return result;
    }
    int16_t addOption(int32_t action, const std::string& opt, const std::string& val) {
        ZRROption key = optionKey(action, opt);
        ZRROptionData data = guarded<ZRROptionData>();
        put(data.optVal, sizeof data.optVal, val);
        return store().AddOption(&key, &data);
    }
    // The option is found by the two numbers; its new name and value travel in the update record,
    // not in the key.
    int16_t updateOption(int32_t action, int32_t option, const std::string& opt, const std::string& val) {
        ZRROption key = optionKey(action);
        ZRROptionUpdate update = guarded<ZRROptionUpdate>();
        put(update.newOptName, sizeof update.newOptName, opt);
        put(update.newOptVal, sizeof update.newOptVal, val);
        return store().UpdateOption(&key, &update, option);
    }
    // Actions 1 to n named "a1" .. "an"; action 2 has a second option.
    void buildActions(int n) {
        // The names match the numbers only when S starts without actions. The extra option needs
        // an action 2, so n must be at least 2; with n = 5 the table ends up with six rows.
        for (int i = 1; i <= n; ++i) ASSERT_EQ(1, addAction("a" + std::to_string(i), "N", "v" + std::to_string(i)));
        ASSERT_EQ(1, addOption(2, "N2", "w2"));
    }
    // Every row as "action:option=name/opt/value", in number order.
    Strings rows() {
        Strings out;
        // Action number 0 asks for the options of the whole subscription; a positive number limits
        // the list to that action.
        ZRROption key = optionKey(0);
        ZRctypArray<ZRROptionReadData> list;
        Messages quiet;
        // A refused or empty listing gives an empty result, so a test sees it as a difference in
        // the compared rows.
        if (store().GetOptions(&key, &list) == 0) return out;
        for (int i = 0; i < list.Count(); ++i) {
            const ZRROptionReadData& e = list.At(i);
            out.push_back(std::to_string(e.actSeqNum) + ":" + std::to_string(e.optSeqNum) + "=" + e.actName + "/" +
                          e.optName + "/" + e.optVal);
        }
        return out;
    }
    // The action names in number order.
    Strings actionOrder() {
        Strings out;
        ZRRAction key = actionKey();
        ZRctypArray<ZRRActionReadData> list;
        Messages quiet;
        if (store().GetActionList(&key, &list) == 0) return out;
        for (int i = 0; i < list.Count(); ++i) {
            // Checks density for each test that asks for the order: the entry at index 0 must be
            // action 1, the next action 2, with no gap or repeat.
            EXPECT_EQ(i + 1, int32_t(list.At(i).actSeqNum));
            out.push_back(list.At(i).actName);
        }
        return out;
    }
};
QORV_DB_TEST_BACKENDS(RulesActionTest);

// Follows one subscription from its first action to none, checking the number handed out, the
// defaults stored and the reads by list and by number.
TEST_P(RulesActionTest, AddingListingAndReadingActions) {
    int32_t number = 0;
    ASSERT_EQ(1, addAction("putqueue", "QUE_FORMAT", "Q1", &number));
    EXPECT_EQ(1, number);
    EXPECT_EQ(0, ZRGetErrorNo());
    EXPECT_EQ((Strings{"1:1=putqueue/QUE_FORMAT/Q1"}), rows());
    // With an empty option name the given value is dropped and the row is stored as
    // default/default. The name " x" below, which starts with a blank, ends the same way.
    ASSERT_EQ(1, addAction("route", "", "ignored", &number));
    EXPECT_EQ(2, number);
    ASSERT_EQ(1, addAction("route", " x", "ignored", &number));
    EXPECT_EQ(3, number);
    {
        const std::string before = dump();
        Messages messages;
        // A named option needs a value. The refusal leaves the tables as they were and uses up no
        // number: the next action added gets 4.
        EXPECT_EQ(0, addAction("reformat", "TARGET_FORMAT", ""));
        EXPECT_EQ((Codes{zrr::E_INVALID_ACTION}), messages.Codes());
        EXPECT_EQ(before, dump());
    }
    // A name of blanks only is accepted here and stored as the empty string, as the row
    // "4:1=/default/default" shows.
    ASSERT_EQ(1, addAction("   ", "", "", &number));
    EXPECT_EQ(4, number);
    // Quotes in the action name, option name and value must come back unchanged.
    ASSERT_EQ(1, addAction("it's", "o'p", "v'l"));
    EXPECT_EQ((Strings{"1:1=putqueue/QUE_FORMAT/Q1", "2:1=route/default/default", "3:1=route/default/default",
                       "4:1=/default/default", "5:1=it's/o'p/v'l"}),
              rows());
    // Tells an empty name from a NULL one, which reading the text back through rows() might not
    // show.
    EXPECT_EQ(1, countRows("ZRR_SUBN_ACT", "ACT_SEQ_NUM = 4 AND ACT_NAME = '' AND ACT_NAME IS NOT NULL"));

    ZRRAction key = actionKey();
    ZRctypArray<ZRRActionReadData> list;
    ASSERT_EQ(1, store().GetActionList(&key, &list));
    ASSERT_EQ(5, list.Count());
    EXPECT_STREQ("QUE_FORMAT", list.At(0).optName);
    EXPECT_STREQ("Q1", list.At(0).optVal);
    {
        Messages messages;
        ZRRAction empty = actionKey();
        put(empty.subsName, sizeof empty.subsName, "E");
        ZRctypArray<ZRRActionReadData> none;
        // A subscription without actions makes the listing return 0 with E_NO_MORE_ACTIONS, which
        // marks the end of a list.
        EXPECT_EQ(0, store().GetActionList(&empty, &none));
        EXPECT_EQ(zrr::E_NO_MORE_ACTIONS, ZRGetErrorNo());
        EXPECT_EQ(0, none.Count());
    }
    ZRRActionReadData read = guarded<ZRRActionReadData>();
    // A marker value: ReadAction fills in the names and the value but leaves the number field
    // alone, so 77 must still be there afterwards.
    read.actSeqNum = 77;
    ASSERT_EQ(1, store().ReadAction(1, 1, 1, 1, &read));
    EXPECT_STREQ("putqueue", read.actName);
    EXPECT_STREQ("Q1", read.optVal);
    EXPECT_EQ(77, int32_t(read.actSeqNum));
    {
        Messages messages;
        // Reading a number that does not exist posts two messages, the general database error
        // first and the action read error second.
        EXPECT_EQ(0, store().ReadAction(1, 1, 1, 9, &read));
        EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_SUBS_ACTION_READ}), messages.Codes());
    }
    ASSERT_EQ(1, store().DeleteAllActionRows(1, 1, 1));
    EXPECT_EQ(0, countRows("ZRR_SUBN_ACT"));
    // Deleting again with no rows left still succeeds, so callers need not check for rows first.
    EXPECT_EQ(1, store().DeleteAllActionRows(1, 1, 1));
}

// Moves action c.from to position c.to and compares the whole order, the error number and the rows
// of the action that has two options.
TEST_P(RulesActionTest, MovingAnActionCarriesAllItsRows) {
    struct Case {
        int32_t from, to;
        Strings order;
        int32_t code;
    };
    // The moved action is taken out first and then put in at the target position. For 2 to 4,
    // removing a2 leaves a1, a3, a4, a5, and position 4 lies between a4 and a5. A source of -1, or
    // one past the end such as 7 of 5, means the last action. A target of 0 or -2 is refused and
    // the order stays.
    const Case cases[] = {
        {2, 4, {"a1", "a3", "a4", "a2", "a5"}, 0},  {4, 2, {"a1", "a4", "a2", "a3", "a5"}, 0},
        {-1, 1, {"a5", "a1", "a2", "a3", "a4"}, 0}, {7, 1, {"a5", "a1", "a2", "a3", "a4"}, 0},
        {3, 3, {"a1", "a2", "a3", "a4", "a5"}, 0},  {2, 0, {"a1", "a2", "a3", "a4", "a5"}, zrr::E_INVALID_ACTION},
        {2, -2, {"a1", "a2", "a3", "a4", "a5"}, zrr::E_INVALID_ACTION},
    };
    for (const Case& c : cases) {
        // Each case starts from the same five actions. The first pass deletes nothing, so a count
        // of 0 is accepted.
        ASSERT_LE(0, exec("DELETE FROM ZRR_SUBN_ACT"));
        buildActions(5);
        ZRRAction key = actionKey();
        Messages messages;
        ZRClearError();
        EXPECT_EQ(c.code == 0 ? 1 : 0, store().ResequenceAction(&key, c.from, c.to)) << c.from << "," << c.to;
        // The error number is read before actionOrder(), which calls the store again.
        EXPECT_EQ(c.code, ZRGetErrorNo()) << c.from << "," << c.to;
        EXPECT_EQ(c.order, actionOrder()) << c.from << "," << c.to;
        // The second option stays with a2.
        EXPECT_EQ(1, countRows("ZRR_SUBN_ACT", "ACT_NAME = 'a2' AND OPT_SEQ_NUM = 2 AND OPT_VAL = 'w2'"));
        // Five actions plus the second option of a2: a move neither loses nor duplicates a row,
        // and neither does a refused one.
        EXPECT_EQ(6, countRows("ZRR_SUBN_ACT"));
    }
    ZRRAction empty = actionKey();
    put(empty.subsName, sizeof empty.subsName, "E");
    Messages messages;
    // With no action to fall back on, a source past the end is an error here, and the message
    // carries the requested number 3 as its fourth parameter.
    EXPECT_EQ(0, store().ResequenceAction(&empty, 3, 1));
    EXPECT_EQ(zrr::E_ACTION_ID_MISSING, ZRGetErrorNo());
    const QORV::UTIK::UserMessage* missing = messages.First(zrr::E_ACTION_ID_MISSING);
    ASSERT_NE(nullptr, missing);
    EXPECT_EQ(3, missing->GetParameter(3).GetInt32());
}

TEST_P(RulesActionTest, RenamingAndDeletingActions) {
    buildActions(5);
    ZRRAction key = actionKey();
    ZRRActionUpdate rename = guarded<ZRRActionUpdate>();
    put(rename.newActName, sizeof rename.newActName, "rt");
    ASSERT_EQ(1, store().UpdateAction(&key, &rename, 2));
    // Action 2 has two rows and the name is stored in both, so a rename has to reach both.
    EXPECT_EQ(2, countRows("ZRR_SUBN_ACT", "ACT_SEQ_NUM = 2 AND ACT_NAME = 'rt'"));
    {
        Messages messages;
        // Number 6 is one past the last action and gives a single message, while number 0 below
        // also posts a database error and repeats the update error.
        EXPECT_EQ(0, store().UpdateAction(&key, &rename, 6));
        EXPECT_EQ((Codes{zrr::E_ACTION_UPDATE}), messages.Codes());
    }
    {
        Messages messages;
        EXPECT_EQ(0, store().UpdateAction(&key, &rename, 0));
        EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_ACTION_UPDATE, zrr::E_ACTION_UPDATE}), messages.Codes());
    }
    {
        Messages messages;
        ZRRActionUpdate blanks = guarded<ZRRActionUpdate>();
        put(blanks.newActName, sizeof blanks.newActName, "   ");
        // A rename to blanks is refused, although AddAction accepts such a name.
        EXPECT_EQ(0, store().UpdateAction(&key, &blanks, 1));
        EXPECT_EQ((Codes{zrr::E_INVALID_ACTION, zrr::E_ACTION_UPDATE}), messages.Codes());
    }
    // Takes both rows of action 2 along and moves the later actions down by one: a3, a4 and a5
    // become 2, 3 and 4.
    ASSERT_EQ(1, store().DeleteAction(&key, 2));
    EXPECT_EQ((Strings{"a1", "a3", "a4", "a5"}), actionOrder());
    EXPECT_EQ(0, countRows("ZRR_SUBN_ACT", "ACT_NAME = 'rt'"));
    // After the first deletion number 4 is a5, so this removes the last action and nothing has to
    // move.
    ASSERT_EQ(1, store().DeleteAction(&key, 4));
    EXPECT_EQ((Strings{"a1", "a3", "a4"}), actionOrder());
    {
        Messages messages;
        EXPECT_EQ(0, store().DeleteAction(&key, 6));
        EXPECT_EQ((Strings{"G", "T", "S"}), firstThree(messages, zrr::E_ACTION_ID_MISSING));
        EXPECT_EQ(6, messages.First(zrr::E_ACTION_ID_MISSING)->GetParameter(3).GetInt32());
    }
    // Numbers below 1 are invalid in themselves and get E_INVALID_ACTION; a positive number
    // without an action, such as 6 above, gets E_ACTION_ID_MISSING.
    for (int32_t bad : {0, -1}) {
        Messages messages;
        EXPECT_EQ(0, store().DeleteAction(&key, bad));
        EXPECT_EQ(zrr::E_INVALID_ACTION, ZRGetErrorNo());
    }
    EXPECT_EQ((Strings{"a1", "a3", "a4"}), actionOrder());
}

TEST_P(RulesActionTest, AddingOptions) {
    ASSERT_EQ(1, addAction("putqueue", "QUE_FORMAT", "Q1"));
    // New options go to the end of their action, so these two become 2 and 3, and each new row
    // carries the action's name, taken from the existing rows.
    ASSERT_EQ(1, addOption(1, "QUE_PERSIST", "1"));
    ASSERT_EQ(1, addOption(1, "QUE_EXPIRY", "10"));
    EXPECT_EQ(1, countRows("ZRR_SUBN_ACT", "OPT_SEQ_NUM = 3 AND OPT_NAME = 'QUE_EXPIRY' AND ACT_NAME = 'putqueue'"));
    EXPECT_EQ(0, ZRGetErrorNo());
    {
        const std::string before = dump();
        Messages messages;
        // A positive action number without rows is reported as a missing action, with the number 9
        // as fourth parameter; number 0 below is refused as an invalid option.
        EXPECT_EQ(0, addOption(9, "QUE_EXPIRY", "10"));
        EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_ACTION_MISSING}), messages.Codes());
        EXPECT_EQ((Strings{"G", "T", "S"}), firstThree(messages, zrr::E_ACTION_MISSING));
        EXPECT_EQ(9, messages.First(zrr::E_ACTION_MISSING)->GetParameter(3).GetInt32());
        EXPECT_EQ(before, dump());
    }
    {
        Messages messages;
        EXPECT_EQ(0, addOption(0, "QUE_EXPIRY", "10"));
        EXPECT_EQ(zrr::E_INVALID_OPTION, ZRGetErrorNo());
    }
    // Option 1 already has this name; the repeated name is accepted and becomes option 4. Its
    // empty value is stored as one blank, where AddAction refuses an empty value for a named
    // option.
    ASSERT_EQ(1, addOption(1, "QUE_FORMAT", ""));
    EXPECT_EQ(1, countRows("ZRR_SUBN_ACT", "OPT_SEQ_NUM = 4 AND OPT_VAL = ' '"));
    {
        Messages messages;
        // An option added on its own must have a name. There is no default/default here as there
        // is for a new action.
        EXPECT_EQ(0, addOption(1, "", "x"));
        EXPECT_EQ(zrr::E_INVALID_ACTION, ZRGetErrorNo());
    }
    // Makes the database refuse the insert of option 5, the next number after the four stored
    // above, so that the write itself fails after the checks have passed.
    ASSERT_LE(0, qorv::testing::refuseRows(session(), "ZRR_SUBN_ACT", "INSERT", "NEW.OPT_SEQ_NUM = 5"));
    Messages messages;
    EXPECT_EQ(0, addOption(1, "QUE_EXPIRY", "10"));
    // The codes are compared in posting order, from the database error up to the caller's own
    // report.
    EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_OPTION_DELETE, zrr::E_ACTION_INSERT}), messages.Codes());
}

TEST_P(RulesActionTest, MovingOptions) {
    struct Case {
        int32_t from, to;
        Strings order;
    };
    // Options move as actions do: for 1 to 3, taking out o1 leaves o2, o3, o4, and position 3 lies
    // between o3 and o4. A source of -1 means the last option.
    const Case cases[] = {
        {1, 3, {"o2", "o3", "o1", "o4"}},
        {4, 1, {"o4", "o1", "o2", "o3"}},
        {-1, 1, {"o4", "o1", "o2", "o3"}},
    };
    for (const Case& c : cases) {
        ASSERT_LE(0, exec("DELETE FROM ZRR_SUBN_ACT"));
        ASSERT_EQ(1, addAction("act", "o1", "v"));
        for (int i = 2; i <= 4; ++i) ASSERT_EQ(1, addOption(1, "o" + std::to_string(i), "v"));
        ZRROption key = optionKey(1);
        ASSERT_EQ(1, store().ResequenceOption(&key, c.from, c.to));
        Strings order;
        // Cuts the option name out of a row: "1:2=act/o3/v" has its first slash after "act", and
        // the next two characters are "o3". This works while the names are two characters long.
        for (const std::string& row : rows()) order.push_back(row.substr(row.find("/") + 1, 2));
        EXPECT_EQ(c.order, order) << c.from << "," << c.to;
    }
    ZRROption key = optionKey(2);
    Messages messages;
    // Action 2 does not exist, and the move reports the option number as missing, not the action.
    EXPECT_EQ(0, store().ResequenceOption(&key, 1, 2));
    EXPECT_EQ(zrr::E_OPTION_ID_MISSING, ZRGetErrorNo());
}

TEST_P(RulesActionTest, DeletingOptionsClosesGapsAndEndsEmptyActions) {
    ASSERT_EQ(1, addAction("act", "o1", "v"));
    ASSERT_EQ(1, addOption(1, "o2", "v"));
    ASSERT_EQ(1, addOption(1, "o3", "v"));
    ZRROption key = optionKey(1);
    // Option 3 closes the gap and becomes option 2, so the same number can be deleted again below.
    ASSERT_EQ(1, store().DeleteOption(&key, 2));
    EXPECT_EQ((Strings{"1:1=act/o1/v", "1:2=act/o3/v"}), rows());
    EXPECT_EQ(0, ZRGetErrorNo());
    {
        Messages messages;
        // Number 2 is now o3, the last option. One option remains, so the action stays and the
        // call ends without a message or an error number.
        ASSERT_EQ(1, store().DeleteOption(&key, 2));
        EXPECT_TRUE(messages.Empty());
        EXPECT_EQ(0, ZRGetErrorNo());
    }
    ASSERT_EQ(1, addOption(1, "o4", "v"));
    // Removes o1, the option the action was created with. The action lives on with o4, which
    // becomes option 1.
    ASSERT_EQ(1, store().DeleteOption(&key, 1));
    EXPECT_EQ((Strings{"1:1=act/o4/v"}), rows());
    EXPECT_EQ((Strings{"act"}), actionOrder());

    ASSERT_EQ(1, addAction("b", "o", "v"));
    ASSERT_EQ(1, addAction("c", "o", "v"));
    ZRROption second = optionKey(2);
    // The only option of "b" goes, and the action with it; "c" moves up to number 2. The call
    // returns 1 but still sets E_NO_MORE_OPTIONS, so the error number alone does not mean failure
    // here.
    ASSERT_EQ(1, store().DeleteOption(&second, 1));
    EXPECT_EQ(zrr::E_NO_MORE_OPTIONS, ZRGetErrorNo());
    EXPECT_EQ((Strings{"act", "c"}), actionOrder());

    // Three separate refusals: option number 0 is invalid, option 5 is not in action 1, which has
    // one option left, and action 9 does not exist.
    for (auto [action, option, code] : {std::tuple{1, 0, zrr::E_INVALID_OPTION}, std::tuple{1, 5, zrr::E_OPTION_ID_MISSING},
                                        std::tuple{9, 1, zrr::E_ACTION_ID_MISSING}}) {
        Messages messages;
        ZRROption k = optionKey(action);
        EXPECT_EQ(0, store().DeleteOption(&k, option));
        EXPECT_EQ(code, ZRGetErrorNo()) << action << "/" << option;
    }
}

TEST_P(RulesActionTest, UpdatingListingAndReadingOptions) {
    ASSERT_EQ(1, addAction("putqueue", "QUE_FORMAT", "Q1"));
    for (int i = 2; i <= 4; ++i) ASSERT_EQ(1, addOption(1, "o" + std::to_string(i), "v"));
    ASSERT_EQ(1, addAction("route", "", ""));
    {
        Messages messages;
        // Action 1 has four options, so 5 is the first number without a row; the update must
        // report that rather than succeed on nothing.
        EXPECT_EQ(0, updateOption(1, 5, "o", "v"));
        EXPECT_EQ((Codes{zrr::E_OPTION_UPDATE}), messages.Codes());
    }
    ASSERT_EQ(1, updateOption(1, 2, "n2", "w"));
    // Both the name and the value of option 2 change, and the listing further down shows that its
    // neighbours keep theirs.
    EXPECT_EQ(1, countRows("ZRR_SUBN_ACT", "ACT_SEQ_NUM = 1 AND OPT_SEQ_NUM = 2 AND OPT_NAME = 'n2' AND OPT_VAL = 'w'"));
    // An empty value (or blanks only) is refused on update; only a new option's becomes blanks.
    for (const char* value : {"", "   "}) {
        Messages messages;
        EXPECT_EQ(0, updateOption(1, 2, "n2", value));
        EXPECT_EQ(zrr::E_INVALID_ACTION, ZRGetErrorNo());
    }
    {
        Messages messages;
        // Blanks do not count as a name either, even with a good value.
        EXPECT_EQ(0, updateOption(1, 2, "   ", "v"));
        EXPECT_EQ(zrr::E_INVALID_ACTION, ZRGetErrorNo());
    }
    EXPECT_EQ((Strings{"1:1=putqueue/QUE_FORMAT/Q1", "1:2=putqueue/n2/w", "1:3=putqueue/o3/v", "1:4=putqueue/o4/v",
                       "2:1=route/default/default"}),
              rows());
    {
        Messages messages;
        ZRROption key = optionKey(9);
        ZRctypArray<ZRROptionReadData> list;
        // An action without rows gives the end-of-list code, not a missing-action error.
        EXPECT_EQ(0, store().GetOptions(&key, &list));
        EXPECT_EQ(zrr::E_NO_MORE_OPTIONS, ZRGetErrorNo());
    }
    ZRROption key = optionKey(1);
    ZRctypArray<ZRROptionReadData> list;
    // The start values show which outputs are written. Afterwards app, msg and subs hold the id 1,
    // while the third output still has its -5: GetOptionList leaves that one untouched.
    int32_t app = -1, msg = -1, third = -5, subs = -1;
    ASSERT_EQ(1, store().GetOptionList(&key, &list, &app, &msg, &third, &subs));
    EXPECT_EQ(4, list.Count());
    EXPECT_EQ((std::vector<int32_t>{1, 1, -5, 1}), (std::vector<int32_t>{app, msg, third, subs}));

    ZRROptionReadData read = guarded<ZRROptionReadData>();
    // As with ReadAction, the numbers in the record are left alone: 40 and 50 must survive a read
    // of option 2 of action 1.
    read.actSeqNum = 40;
    read.optSeqNum = 50;
    ASSERT_EQ(1, store().ReadOption(1, 1, 1, 1, 2, &read));
    EXPECT_STREQ("n2", read.optName);
    EXPECT_STREQ("putqueue", read.actName);
    EXPECT_EQ(40, int32_t(read.actSeqNum));
    EXPECT_EQ(50, int32_t(read.optSeqNum));
    Messages messages;
    EXPECT_EQ(0, store().ReadOption(1, 1, 1, 1, 9, &read));
    EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_OPTION_READ}), messages.Codes());
}

// Covers the check with the format lookup off, as the zeroed properties leave it;
// RulesReformatCheckTest covers it switched on.
TEST_P(RulesActionTest, OptionValueCheck) {
    struct Case {
        const char* act;
        const char* opt;
        const char* val;
        int32_t code;
    };
    // For "putqueue" with "QUE_FORMAT" the limit is eight characters: ABCDEFGH passes and
    // ABCDEFGHI, with nine, is refused. The option name must match in case, so "que_format"
    // escapes the limit. An empty action, option or value is refused, and "reformat" accepts even
    // "NOPE" because no lookup takes place.
    const Case cases[] = {
        {"putqueue", "QUE_FORMAT", "ABCDEFGHI", zrr::E_PUTQUEUE_FORMAT},
        {"putqueue", "QUE_FORMAT", "ABCDEFGH", 0},
        {"putqueue", "que_format", "ABCDEFGHI", 0},
        {"putqueue", "QUE_EXPIRY", "ABCDEFGHI", 0},
        {"", "QUE_FORMAT", "A", zrr::E_INVALID_ACTION},
        {"putqueue", "", "A", zrr::E_INVALID_ACTION},
        {"putqueue", "QUE_FORMAT", "", zrr::E_INVALID_ACTION},
        {"reformat", "TARGET_FORMAT", "OUTF", 0},
        {"reformat", "OTHER", "NOPE", 0},
        {"other", "any", "any", 0},
    };
    for (const Case& c : cases) {
        Messages messages;
        ZRClearError();
        // The check must decide from its arguments alone; a single statement run here fails the
        // test.
        EXPECT_EQ(0u, statementsDuring([&] {
            EXPECT_EQ(c.code == 0 ? 1 : 0, store().ValidateOptionValue(c.act, c.opt, c.val)) << c.act << c.opt << c.val;
        }));
        EXPECT_EQ(c.code, ZRGetErrorNo()) << c.act << "/" << c.opt << "/" << c.val;
    }
    {
        Messages messages;
        EXPECT_EQ(0, store().ValidateOptionValue("putqueue", "QUE_FORMAT", "ABCDEFGHI"));
        // The refused value is the message's only parameter.
        EXPECT_EQ((Strings{"ABCDEFGHI"}), params(messages, zrr::E_PUTQUEUE_FORMAT));
    }
    // Through the three writers, a refused value changes no row.
    ASSERT_EQ(1, addAction("putqueue", "QUE_FORMAT", "ABCDEFGH"));
    const std::string before = dump();
    Messages messages;
    EXPECT_EQ(0, addAction("putqueue", "QUE_FORMAT", "ABCDEFGHI"));
    EXPECT_EQ(zrr::E_PUTQUEUE_FORMAT, ZRGetErrorNo());
    // No action name is passed in, yet the putqueue limit applies: the option writers take the
    // name from the stored action 1.
    EXPECT_EQ(0, addOption(1, "QUE_FORMAT", "ABCDEFGHI"));
    EXPECT_EQ(zrr::E_PUTQUEUE_FORMAT, ZRGetErrorNo());
    EXPECT_EQ(0, updateOption(1, 1, "QUE_FORMAT", "ABCDEFGHI"));
    EXPECT_EQ(zrr::E_PUTQUEUE_FORMAT, ZRGetErrorNo());
    EXPECT_EQ(before, dump());
}

// With the check asked for, a "reformat" value must name a format of the option's direction, looked up
// through the formatter manager on the store's session.
class RulesReformatCheckTest : public RulesActionTest {
  protected:
    void SetUp() override {
        RulesActionTest::SetUp();
        if (IsSkipped()) return;
        using qorv::testing::insertFormat;
        // The last argument gives the direction: formats inserted with false are accepted for
        // TARGET_FORMAT, those with true for INPUT_FORMAT.
        ASSERT_EQ(1, insertFormat(session(), 1, "OUTF", false));
        ASSERT_EQ(1, insertFormat(session(), 2, "INF", true));
        // A quote in a stored name shows that the lookup treats it as text.
        ASSERT_EQ(1, insertFormat(session(), 3, "O'F", false));
        // The store already exists at this point, so the switch works only because the store reads
        // the properties through the address it was given.
        m_props.ValRefomatOpts = 1;
    }
    struct Case {
        const char* act;
        const char* opt;
        const char* val;
        int32_t code;
    };
    // Shared by the direct check and the writers test. The same value passes or fails with its
    // option: INF is refused as a target and accepted as an input. Case counts in the option name
    // and in the format name, and a value with quotes and SQL words must simply match no format.
    static constexpr Case kCases[] = {
        {"reformat", "TARGET_FORMAT", "OUTF", 0},
        {"reformat", "TARGET_FORMAT", "O'F", 0},
        {"reformat", "TARGET_FORMAT", "INF", zrr::E_REFORMAT_OPTION},
        {"reformat", "INPUT_FORMAT", "INF", 0},
        {"reformat", "INPUT_FORMAT", "OUTF", zrr::E_REFORMAT_OPTION},
        {"reformat", "OTHER", "OUTF", zrr::E_REFORMAT_OPTION},
        {"reformat", "target_format", "OUTF", zrr::E_REFORMAT_OPTION},
        {"reformat", "TARGET_FORMAT", "NOPE", zrr::E_REFORMAT_OPTION},
        {"reformat", "TARGET_FORMAT", "outf", zrr::E_REFORMAT_OPTION},
        {"reformat", "TARGET_FORMAT", "X' OR '1'='1", zrr::E_REFORMAT_OPTION},
        {"reformat", "", "OUTF", zrr::E_INVALID_ACTION},
        {"putqueue", "QUE_FORMAT", "ABCDEFGHI", zrr::E_PUTQUEUE_FORMAT},
        {"other", "any", "any", 0},
    };
};
QORV_DB_TEST_BACKENDS(RulesReformatCheckTest);

TEST_P(RulesReformatCheckTest, ValuesMustNameAFormatOfTheOptionsDirection) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.act) + "/" + c.opt + "/" + c.val);
        Messages messages;
        ZRClearError();
        EXPECT_EQ(c.code == 0 ? 1 : 0, store().ValidateOptionValue(c.act, c.opt, c.val));
        EXPECT_EQ(c.code, ZRGetErrorNo());
        // A refusal posts its own code and nothing else, and an accepted value posts nothing.
        EXPECT_EQ(c.code == 0 ? Codes{} : Codes{c.code}, messages.Codes());
        if (c.code == zrr::E_REFORMAT_OPTION) {
            EXPECT_EQ((Strings{c.val}), params(messages, c.code));
        }
    }
}

TEST_P(RulesReformatCheckTest, OnlyReformatOptionsAskTheFormatterManager) {
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(1, store().ValidateOptionValue("other", "any", "OUTF")); }));
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(1, store().ValidateOptionValue("putqueue", "QUE_FORMAT", "Q")); }));
    // An empty value is refused before the lookup, so even a "reformat" option runs no statement
    // here.
    EXPECT_EQ(0u, statementsDuring([&] {
        Messages messages;
        EXPECT_EQ(0, store().ValidateOptionValue("reformat", "TARGET_FORMAT", ""));
    }));
    // The lookup comes before the option name is looked at; opening the manager only reads: the
    // session user is not made a participant by a check.
    const std::string user = session().getUserName();
    // Needed as a starting point: without it, the same count after the check would prove nothing.
    EXPECT_EQ(0, countRows("ZR_PARTICIPANT", "PARTICIPANT_NAME = ?", {user}));
    Messages messages;
    // "OTHER" is refused whatever its value, but the statement count above zero shows that the
    // lookup still ran.
    EXPECT_LT(0u, statementsDuring([&] { EXPECT_EQ(0, store().ValidateOptionValue("reformat", "OTHER", "OUTF")); }));
    EXPECT_EQ(0, countRows("ZR_PARTICIPANT", "PARTICIPANT_NAME = ?", {user}));
}

TEST_P(RulesReformatCheckTest, TheWritersRefuseWhatTheCheckRefuses) {
    // Becomes action 1, the one that the two option writers below write to; they would have no
    // "reformat" action without it.
    ASSERT_EQ(1, addAction("reformat", "TARGET_FORMAT", "OUTF"));
    using Writer = std::function<int16_t(const Case&)>;
    // Gives the three writers one signature so that the same cases run through each. AddAction
    // makes a new action, AddOption extends action 1, and UpdateOption overwrites option 1 of
    // action 1 each time.
    const std::pair<const char*, Writer> writers[] = {
        {"AddAction", [this](const Case& c) { return addAction(c.act, c.opt, c.val); }},
        {"AddOption", [this](const Case& c) { return addOption(1, c.opt, c.val); }},
        {"UpdateOption", [this](const Case& c) { return updateOption(1, 1, c.opt, c.val); }},
    };
    for (const auto& [name, write] : writers) {
        for (const Case& c : kCases) {
            // The two option writers check against action 1, a "reformat" action.
            if (std::strcmp(c.act, "reformat") != 0 || c.opt[0] == '\0') continue;
            SCOPED_TRACE(std::string(name) + " " + c.opt + "/" + c.val);
            // Taken anew for each case, because accepted cases before this one have changed the
            // rows.
            const std::string before = dump();
            Messages messages;
            ZRClearError();
            EXPECT_EQ(c.code == 0 ? 1 : 0, write(c));
            if (c.code == 0) {
                // At least one row, not exactly one: adding OUTF through AddAction, for example,
                // gives a second row beside the one made at the start of the test.
                EXPECT_LE(1, countRows("ZRR_SUBN_ACT", "OPT_NAME = ? AND OPT_VAL = ?", {c.opt, c.val}));
                continue;
            }
            EXPECT_EQ(c.code, ZRGetErrorNo());
            EXPECT_EQ(before, dump());
        }
    }
}

// Passes null pointers, records with a cleared guard and texts without a terminator to the action
// and option calls, and expects each to be refused from the arguments alone.
TEST_P(RulesActionTest, BadRecordsAreRefusedBeforeAnyStatement) {
    ZRRAction action = actionKey("act", "");
    ZRRAction noGuard = action;
    // The copy differs from the good key in its guard alone, so a refusal can come from nothing
    // else.
    noGuard.guard = 0;
    ZRRAction open = action;
    // Fills the whole field and leaves no terminating zero, so reading it as a string would run
    // past its end.
    std::memset(open.actName, 'x', sizeof open.actName);
    ZRRActionData data = guarded<ZRRActionData>();
    ZRRActionUpdate update = guarded<ZRRActionUpdate>();
    put(update.newActName, sizeof update.newActName, "n");
    ZRROption option = optionKey(1, "o");
    ZRROption badOption = option;
    badOption.guard = 0;
    ZRROptionData optData = guarded<ZRROptionData>();
    ZRROptionUpdate optUpdate = guarded<ZRROptionUpdate>();
    put(optUpdate.newOptName, sizeof optUpdate.newOptName, "o");
    ZRROptionUpdate openUpdate = optUpdate;
    // The same unterminated text, this time in an update's value field while the key and the new
    // name are good.
    std::memset(openUpdate.newOptVal, 'x', sizeof openUpdate.newOptVal);
    int32_t number = 0;
    struct Call {
        std::function<int16_t()> run;
        int32_t code;
    };
    // The code follows the kind of call, not the kind of damage: action calls answer
    // E_INVALID_ACTION and option calls E_INVALID_OPTION. The lambdas capture by reference, so the
    // records above must outlive this list.
    const std::vector<Call> calls = {
        {[&] { return store().AddAction(nullptr, &data, &number); }, zrr::E_INVALID_ACTION},
        {[&] { return store().AddAction(&noGuard, &data, &number); }, zrr::E_INVALID_ACTION},
        {[&] { return store().AddAction(&open, &data, &number); }, zrr::E_INVALID_ACTION},
        {[&] { return store().AddAction(&action, nullptr, &number); }, zrr::E_INVALID_ACTION},
        {[&] { return store().ResequenceAction(&noGuard, 1, 2); }, zrr::E_INVALID_ACTION},
        {[&] { return store().UpdateAction(&noGuard, &update, 1); }, zrr::E_INVALID_ACTION},
        {[&] { return store().UpdateAction(&action, nullptr, 1); }, zrr::E_INVALID_ACTION},
        {[&] { return store().DeleteAction(&noGuard, 1); }, zrr::E_INVALID_ACTION},
        {[&] { return store().AddOption(&badOption, &optData); }, zrr::E_INVALID_OPTION},
        {[&] { return store().AddOption(&option, nullptr); }, zrr::E_INVALID_OPTION},
        {[&] { return store().ResequenceOption(&badOption, 1, 2); }, zrr::E_INVALID_OPTION},
        {[&] { return store().UpdateOption(&badOption, &optUpdate, 1); }, zrr::E_INVALID_OPTION},
        {[&] { return store().UpdateOption(&option, &openUpdate, 1); }, zrr::E_INVALID_OPTION},
        {[&] { return store().DeleteOption(&badOption, 1); }, zrr::E_INVALID_OPTION},
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        Messages messages;
        // The inner check wants the result 0 and the outer one wants no statement run; the index
        // tells which call failed.
        EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, calls[i].run()) << i; })) << i;
        EXPECT_EQ(calls[i].code, ZRGetErrorNo()) << i;
    }
}

}  // namespace
