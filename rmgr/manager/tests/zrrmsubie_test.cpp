// Subscriptions in export files: their records, and the import of one gathered subscription under
// the conflict options, with the console dialogue; on both back ends.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <streambuf>

#include "pvx26tools/zrqelf.h"
#include "rmpermkit.h"
#include "testing/limitedbuffer.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmitems.h"
#include "zrrmsub.h"

using qorv::testing::makeImportedSubscription;
using qorv::testing::Messages;
using qorv::testing::subsKey;
using Codes = std::vector<int>;
using Strings = std::vector<std::string>;

using qorv::testing::LimitedBuffer;

namespace {

// The callback gets only a code and no context pointer, so what it records has to live at file
// scope. SetUp empties the list for each test; within one test the codes of successive calls pile
// up unless the test clears it.
std::vector<int> g_progress;
void recordProgress(int code) {
    g_progress.push_back(code);
}

// Expected console and conflict texts come from the same lookup by index that the messages use, so
// the tests check which text appears and not its wording. No parameters are filled in here.
std::string text(uint16_t index) {
    return ZRRMText(index).GetText();
}

// The console pair replaced by strings, and the quit handler by a counter, for one case.
struct Console {
    // The addresses of both member streams are handed out, so this object must outlive every
    // Import that talks to them. Build it just before the call. The counter restarts here because
    // it is shared by all instances.
    explicit Console(const std::string& input) : in(input) {
        ZRRMSetConsole(&in, &out);
        quits = 0;
        previous = ZRRMSetQuitHandler([] { ++quits; });
    }
    // Null pointers detach the two strings before they are destroyed, and the handler found at
    // construction goes back in. Without this, a later dialogue would use dead streams.
    ~Console() {
        ZRRMSetConsole(nullptr, nullptr);
        ZRRMSetQuitHandler(previous);
    }
    std::istringstream in;
    std::ostringstream out;
    // Static, because the handler is a lambda without captures and can reach only static storage.
    static inline int quits = 0;
    ZRRMQuitHandler previous;
};

class RmSubIeTest : public rmperm::PermStoresTest {
  protected:
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // asked for here before the database is used.
    void SetUp() override {
        PermStoresTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // R is the rule that the tests link with the ids 1, 1, 1; R2 stays free for the import
        // that adds a link itself.
        buildGT({"R", "R2"});
        g_progress.clear();
    }

    // Creates the subscription under G and T in the owner's session. An ASSERT in here leaves only
    // this helper, not the calling test, which then runs on with the failure recorded.
    void makeSubscription(const std::string& name, const qorv::testing::SubsActions& actions,
                          const std::string& comment = "") {
        const ZRRMgrSet mgr(&ownerSession());
        ASSERT_EQ(1, qorv::testing::makeSubscription(mgr, "G", "T", name, actions)) << name;
        if (!comment.empty()) {
            // The comment is set by SQL afterwards, matching on the name alone. The expected count
            // of 1 therefore also demands that the name occurs once in the table.
            ASSERT_EQ(1, exec("UPDATE ZRR_SUBN_LIST SET SUBN_COMMENT = ? WHERE SUBN_NAME = ?", {comment, name}));
        }
    }
    // S: comment "c,1", putqueue (QUE_FORMAT "Q1", QUE_EXPIRY "10") and route ("default").
    void makeS() { makeSubscription("S", kSActions, "c,1"); }

    // MAX yields one row even when nothing matches, and COALESCE turns its NULL into 0, so 0 means
    // that no such subscription exists.
    int32_t subsId(const std::string& name) {
        return queryInt("SELECT COALESCE(MAX(SUBN_ID), 0) FROM ZRR_SUBN_LIST WHERE SUBN_NAME = ?", {name});
    }
    // "number:action:option number:option=value" of every row of a subscription.
    Strings actions(const std::string& name) {
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        // The inner join gives no rows for a subscription without actions, so the result is then
        // an empty list. The ORDER BY makes the list comparable element by element, for example
        // "1:putqueue:2:QUE_EXPIRY=10" before "2:route:1:default=default".
        const int rows = st->execute(
            "SELECT A.ACT_SEQ_NUM, A.ACT_NAME, A.OPT_SEQ_NUM, A.OPT_NAME, A.OPT_VAL FROM ZRR_SUBN_ACT A, "
            "ZRR_SUBN_LIST L WHERE A.APP_ID = L.APP_ID AND A.MSG_ID = L.MSG_ID AND A.SUBN_ID = L.SUBN_ID AND "
            "L.SUBN_NAME = ? ORDER BY A.ACT_SEQ_NUM, A.OPT_SEQ_NUM",
            {name});
        Strings out;
        for (int r = 0; r < rows; ++r)
            out.push_back(std::string(st->column(r, 0).view()) + ":" + std::string(st->column(r, 1).view()) + ":" +
                          std::string(st->column(r, 2).view()) + ":" + std::string(st->column(r, 3).view()) + "=" +
                          std::string(st->column(r, 4).view()));
        return out;
    }
    std::string row(const std::string& name) {
        return queryText(
            "SELECT SUBN_NAME || '|' || SUBN_OWNER || '|' || SUBN_COMMENT || '|' || CAST(SUBN_ACTIVE AS VARCHAR(9)) "
            "FROM ZRR_SUBN_LIST WHERE SUBN_NAME = ?",
            {name});
    }
    // The ids are joined together with APP_ID and MSG_ID on both sides, so an equal rule or
    // subscription id under another message is not counted.
    int links(const std::string& rule, const std::string& subs) {
        return queryInt(
            "SELECT COUNT(*) FROM ZRR_SUBN_MSTR M, ZRR_RULE R, ZRR_SUBN_LIST L WHERE M.APP_ID = R.APP_ID AND "
            "M.MSG_ID = R.MSG_ID AND M.RULE_ID = R.RULE_ID AND R.RULE_NAME = ? AND M.APP_ID = L.APP_ID AND "
            "M.MSG_ID = L.MSG_ID AND M.SUBN_ID = L.SUBN_ID AND L.SUBN_NAME = ?",
            {rule, subs});
    }

    // The comma in the comment "c,1" would split the field, so it is written as \x2C. The field
    // between T and S is the rule name, empty here. Each action record 10008 is followed by its
    // option records 10009, and the permission records 10012 close the list. The owner name is
    // read at run time because it depends on the session.
    std::string expectedS() {
        const std::string o = ownerName();
        return "10007,G,T,,S,c\\x2C1,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n"
               "10008,G,T,,S,putqueue,1\n"
               "10009,G,T,,S,putqueue,1,QUE_FORMAT,1,Q1\n"
               "10009,G,T,,S,putqueue,1,QUE_EXPIRY,2,10\n"
               "10008,G,T,,S,route,2\n"
               "10009,G,T,,S,route,2,default,1,default\n"
               "10012,G,T,,S,PUBLIC,Update,DenyAll\n"
               "10012,G,T,,S," + o + ",Owner,Granted\n"
               "10012,G,T,,S," + o + ",Update,Granted\n";
    }

    // What S is created from. Route is given no options, yet its stored form has one.
    const qorv::testing::SubsActions kSActions{{"putqueue", {{"QUE_FORMAT", "Q1"}, {"QUE_EXPIRY", "10"}}},
                                               {"route", {}}};
    // The imported form of S's actions: route's option record is its "default".
    const qorv::testing::SubsActions kSImported{{"putqueue", {{"QUE_FORMAT", "Q1"}, {"QUE_EXPIRY", "10"}}},
                                                {"route", {{"default", "default"}}}};
    // The result of actions() for S as created, and equally for a subscription imported from
    // kSImported.
    const Strings kSRows{"1:putqueue:1:QUE_FORMAT=Q1", "1:putqueue:2:QUE_EXPIRY=10", "2:route:1:default=default"};
};
QORV_DB_TEST_BACKENDS(RmSubIeTest);

TEST_P(RmSubIeTest, ExportWritesTheRecordsInOrder) {
    makeS();
    ZRRMSub sub(ownerStore());
    const ZRRSubs key = subsKey("G", "T", "", "S");
    std::stringstream file;
    ASSERT_EQ(1, sub.Export(file, &key, ",", "\n", recordProgress));
    // Nine lines are written against eleven reported codes, so progress cannot be used to count
    // the records in the file.
    EXPECT_EQ(expectedS(), file.str());
    // The two "Read" rows write nothing but are still reported.
    EXPECT_EQ((Codes{10007, 10008, 10009, 10009, 10008, 10009, 10012, 10012, 10012, 10012, 10012}), g_progress);
    EXPECT_EQ(0, ZRGetErrorNo());

    // A null callback changes nothing in the bytes.
    std::stringstream again;
    ASSERT_EQ(1, sub.Export(again, &key, ",", "\n", nullptr));
    EXPECT_EQ(expectedS(), again.str());

    // At width 40 the long records are cut, and read back whole.
    m_ownerProps.ExportLineWidth = 40;
    std::stringstream cut;
    ASSERT_EQ(1, sub.Export(cut, &key, ",", "\n", nullptr));
    // The limit of 40 includes the continuation mark: a line of 40 must end in a backslash and so
    // carries 39 characters of its record. The first record of S has 65 characters without its
    // newline and cannot fit on one line.
    std::string line;
    std::istringstream lines(cut.str());
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 40u) << line;
        if (line.size() == 40) {
            EXPECT_EQ('\\', line.back());
        }
    }
    // The reader is given the address of the buffer and the test releases it with std::free once
    // the loop ends. The records come back with their newlines, since joining them with nothing in
    // between must give the uncut text again.
    char* buffer = nullptr;
    int size = 0;
    std::string joined;
    while (char* record = ZRReadQELF(cut, &buffer, &size, "\n")) joined += record;
    std::free(buffer);
    EXPECT_EQ(expectedS(), joined);
}

// A key that names a rule asks for the subscription as used by that rule. With no link row the
// export returns 0 before any byte or progress code.
TEST_P(RmSubIeTest, ExportWithARuleTheSubscriptionDoesNotUseWritesNothing) {
    makeS();
    ZRRMSub sub(ownerStore());
    const ZRRSubs key = subsKey("G", "T", "R", "S");
    std::stringstream file;
    Messages m;
    EXPECT_EQ(0, sub.Export(file, &key, ",", "\n", recordProgress));
    EXPECT_EQ("", file.str());
    EXPECT_TRUE(g_progress.empty());

    // With the link, the records carry the rule name; the permission rows do not.
    ASSERT_EQ(1, qorv::testing::insertRulesSubsLink(session(), 1, 1, 1, subsId("S")));
    std::stringstream linked;
    ASSERT_EQ(1, sub.Export(linked, &key, ",", "\n", nullptr));
    // Position 0 requires the subscription record to open the file, now with R in the rule field.
    EXPECT_EQ(0u, linked.str().find("10007,G,T,R,S,"));
    EXPECT_NE(std::string::npos, linked.str().find("10009,G,T,R,S,route,2,default,1,default\n"));
    EXPECT_NE(std::string::npos, linked.str().find("10012,G,T,,S,PUBLIC,Update,DenyAll\n"));
}

TEST_P(RmSubIeTest, ExportWithoutActionsOrTravellingRights) {
    makeSubscription("S0", {});
    // Only the rows "Read" are left: they write nothing, and are still reported.
    ASSERT_LT(0, exec("DELETE FROM ZR_PERMISSION_LIST WHERE ATTR_NAME <> 'Read'"));
    ZRRMSub sub(ownerStore());
    const ZRRSubs key = subsKey("G", "T", "", "S0");
    std::stringstream file;
    ASSERT_EQ(1, sub.Export(file, &key, ",", "\n", recordProgress));
    // The empty comment leaves two adjacent commas after S0. With no actions there is no 10008 or
    // 10009 record either.
    EXPECT_EQ("10007,G,T,,S0,,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n", file.str());
    EXPECT_EQ((Codes{10007, 10012, 10012}), g_progress);
}

// A subscription made through the store alone has no permission record and no rows: its read check
// refuses it without a message, so nothing is written and the export fails (pinned).
TEST_P(RmSubIeTest, ExportOfASubscriptionWithoutPermissionRecord) {
    ZRRSubs made = subsKey("G", "T", "", "S0");
    ZRRSubsData data = qorv::testing::guardedRecord<ZRRSubsData>();
    data.subsActive = 1;
    ASSERT_EQ(1, ownerStore()->AddSubscription(&made, &data));
    // Confirms the precondition: adding through the store has created no grant record, which is
    // what separates this half of the test from the one with S1.
    ASSERT_EQ(0, queryInt("SELECT COUNT(*) FROM ZR_CMPNT_GRANT WHERE CMPNT_KEY = 'S0'"));
    ZRRMSub sub(ownerStore());
    const ZRRSubs key = subsKey("G", "T", "", "S0");
    std::stringstream file;
    Messages m;
    EXPECT_EQ(0, sub.Export(file, &key, ",", "\n", recordProgress));
    EXPECT_EQ(Codes{}, m.Codes());
    EXPECT_EQ("", file.str());
    EXPECT_EQ(Codes{}, g_progress);
    // With its permission rows gone but its record kept, the read is refused with -2656.
    makeSubscription("S1", {});
    // Deletes only the permission rows, found through the grant ids, and leaves the grant record
    // itself. That difference turns the silent refusal above into a posted code.
    ASSERT_LT(0, exec("DELETE FROM ZR_PERMISSION_LIST WHERE GRANT_ID IN (SELECT GRANT_ID FROM ZR_CMPNT_GRANT "
                      "WHERE CMPNT_KEY = 'S1')"));
    const ZRRSubs bare = subsKey("G", "T", "", "S1");
    Messages refused;
    // The stream is the one from the first attempt, still empty, so the last check covers both
    // refusals.
    EXPECT_EQ(0, sub.Export(file, &bare, ",", "\n", recordProgress));
    EXPECT_EQ(Codes{zrr::E_NO_READ_PERMISSION}, rmperm::rulesCodes(refused));
    EXPECT_EQ("", file.str());
}

TEST_P(RmSubIeTest, AFailingStreamPostsTheRecordsCode) {
    makeS();
    const std::string all = expectedS();
    // The offset of the n-th line.
    auto lineStart = [&all](int n) {
        size_t at = 0;
        for (int i = 0; i < n; ++i) at = all.find('\n', at) + 1;
        return at;
    };
    struct Case {
        int failingLine;
        int32_t code;
        Strings params;
    };
    const std::vector<Case> cases{
        {3, -2640, {"G", "T", "S", "1", "2"}},
        {6, -2661, {"G", "T", "S"}},
        {0, -2638, {"G", "T", "S"}},
        {1, -2639, {"G", "T", "S", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingLine);
        LimitedBuffer buffer(lineStart(c.failingLine) + 5);
        std::iostream file(&buffer);
        ZRRMSub sub(ownerStore());
        const ZRRSubs key = subsKey("G", "T", "", "S");
        Messages m;
        EXPECT_EQ(0, sub.Export(file, &key, ",", "\n", nullptr));
        EXPECT_EQ(Codes{c.code}, rmperm::rulesCodes(m));
        // Names as texts, sequence numbers as integers.
        const QORV::UTIK::UserMessage* posted = m.First(c.code);
        ASSERT_NE(nullptr, posted);
        Strings params;
        for (const auto& p : posted->GetParameters()) params.push_back(p.ToString());
        EXPECT_EQ(c.params, params);
        // Only the part before the failing record is compared, since how much of the broken record
        // reaches the buffer is left open.
        EXPECT_EQ(all.substr(0, lineStart(c.failingLine)), buffer.str().substr(0, lineStart(c.failingLine)));
    }
}

TEST_P(RmSubIeTest, ImportNewSubscriptions) {
    ZRRMSub sub(ownerStore());
    std::ostringstream conflicts;
    {
        // Report only: nothing is made.
        auto s7 = makeImportedSubscription("G", "T", "", "S7", "new", kSImported);
        // The same object is used for the real import below, so the option has to be switched off
        // again at the end of the block.
        sub.SetReportConflicts(1);
        // The result is 1 although nothing is stored and no progress is reported, so in this mode
        // a success says nothing about the database.
        EXPECT_EQ(1, sub.Import(s7.get(), recordProgress, conflicts));
        EXPECT_EQ(0, subsId("S7"));
        EXPECT_TRUE(g_progress.empty());
        sub.SetReportConflicts(0);
    }
    auto s7 = makeImportedSubscription("G", "T", "", "S7", "new", kSImported);
    Messages m;
    ASSERT_EQ(1, sub.Import(s7.get(), recordProgress, conflicts));
    // One code for the subscription, then one for each action and option in stored order. Unlike
    // the export, the import reports no 10012 here.
    EXPECT_EQ((Codes{10007, 10008, 10009, 10009, 10008, 10009}), g_progress);
    EXPECT_EQ(kSRows, actions("S7"));
    // The new subscription gets the rights of one owned by the importing user, as this imported
    // object holds no permission records.
    EXPECT_EQ(ownedBy(ownerName()), rights(grantOf(5, "S7")));
    EXPECT_EQ("", conflicts.str());
    EXPECT_TRUE(rmperm::rulesCodes(m).empty());
    EXPECT_EQ(0, ZRGetErrorNo());

    // Actions numbered 5 and 7 in the file, first options numbered 2: stored as 1 and 2, each first
    // record replacing its action's option 1.
    auto s8 = makeImportedSubscription("G", "T", "", "S8", "", {{"putqueue", {{"QUE_FORMAT", "Q8"}, {"QUE_EXPIRY", "8"}}},
                                                                {"route", {{"TARGET", "x"}}}});
    // Action numbers become 5 + 2 * 0 = 5 and 5 + 2 * 1 = 7, option numbers j + 2, so 2 and 3 for
    // putqueue. The option keys repeat the action number and must change together with it, or the
    // options would no longer name their action.
    for (int i = 0; i < 2; ++i) {
        ZRRMActionSet* a = s8->actions.At(i);
        a->data.actSeqNum = 5 + 2 * i;
        for (int j = 0; j < a->optionCount; ++j) {
            a->options.At(j).option.actSeqNum = 5 + 2 * i;
            a->options.At(j).data.optSeqNum = j + 2;
        }
    }
    ASSERT_EQ(1, sub.Import(s8.get(), nullptr, conflicts));
    EXPECT_EQ((Strings{"1:putqueue:1:QUE_FORMAT=Q8", "1:putqueue:2:QUE_EXPIRY=8", "2:route:1:TARGET=x"}),
              actions("S8"));
    // An action without option records keeps its "default".
    auto s9 = makeImportedSubscription("G", "T", "", "S9", "", {{"route", {}}});
    ASSERT_EQ(1, sub.Import(s9.get(), nullptr, conflicts));
    EXPECT_EQ(Strings{"1:route:1:default=default"}, actions("S9"));
}

// Import returns 1 when the stored subscription already matches, so the snapshots are what proves
// that nothing was written.
TEST_P(RmSubIeTest, ImportOfAnEqualSubscriptionOnlyLinks) {
    makeS();
    ZRRMSub sub(ownerStore());
    std::ostringstream conflicts;
    const std::string before = snapshot();
    {
        // Owner, active flag and dates are not compared.
        auto same = makeImportedSubscription("G", "T", "", "S", "c,1", kSImported, 0);
        qorv::testing::fillName(same->data.owner, otherName());
        same->data.effDtTm.year = 20;
        EXPECT_EQ(1, sub.Import(same.get(), recordProgress, conflicts));
        EXPECT_EQ(before, snapshot());
        EXPECT_EQ(Codes{10007}, g_progress);
    }
    {
        // No imported actions: the same (pinned).
        auto bare = makeImportedSubscription("G", "T", "", "S", "c,1");
        EXPECT_EQ(1, sub.Import(bare.get(), nullptr, conflicts));
        EXPECT_EQ(before, snapshot());
    }
    // The first block left 10007 in the list; without this the next check would see it twice.
    g_progress.clear();
    // This object names rule R2, and the link to it is the one thing still missing in the store.
    auto linked = makeImportedSubscription("G", "T", "R2", "S", "c,1", kSImported);
    EXPECT_EQ(1, sub.Import(linked.get(), recordProgress, conflicts));
    EXPECT_EQ(1, links("R2", "S"));
    EXPECT_EQ(Codes{10007}, g_progress);
    EXPECT_EQ(kSRows, actions("S"));
    EXPECT_EQ("", conflicts.str());
}

TEST_P(RmSubIeTest, ConflictOptionsDecide) {
    makeS();
    // The same two actions with the same options, only in reverse order. The comments agree too,
    // so the order alone must cause the reported difference "Actions".
    const qorv::testing::SubsActions swapped{{"route", {{"default", "default"}}},
                                             {"putqueue", {{"QUE_FORMAT", "Q1"}, {"QUE_EXPIRY", "10"}}}};
    struct Case {
        const char* name;
        int overwrite, skip, report;
        long result;
        Codes codes;
        Strings notes;  // texts after the header, in order
    };
    // Results are 0 for a refused import, 2 for a skipped one and 1 for one carried out or only
    // reported. Reporting wins over overwriting, as the third row shows. The overwriting case must
    // stay last: after it S equals the import, and a later case would find no conflict.
    const std::vector<Case> cases{
        {"none", 0, 0, 0, 0, {zrr::E_SUBS_EXISTS}, {text(355)}},
        {"skip", 0, 1, 0, 2, {}, {text(349)}},
        {"report and overwrite", 1, 0, 1, 1, {}, {}},
        {"overwrite", 1, 0, 0, 1, {}, {text(354)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = snapshot();
        ZRRMSub sub(ownerStore());
        sub.SetOverwrite(c.overwrite);
        sub.SetSkipDuplicate(c.skip);
        sub.SetReportConflicts(c.report);
        auto imported = makeImportedSubscription("G", "T", "", "S", "c,1", swapped, 0);
        std::ostringstream conflicts;
        Messages m;
        EXPECT_EQ(c.result, sub.Import(imported.get(), nullptr, conflicts));
        EXPECT_EQ(c.codes, rmperm::rulesCodes(m));
        const std::string report = conflicts.str();
        const size_t header = report.find("Subscription S / G / T (imported owner '', comment 'c,1'; "
                                          "stored owner '', comment 'c,1') differs: 'Actions'\n");
        // The header starts at offset 1 because a single newline precedes it.
        EXPECT_EQ(1u, header) << report;
        std::string rest = report.substr(report.find('\n', header) + 1);
        // After the header a report-only run adds just one empty line, while the others add their
        // note followed by an empty line. For "skip" the rest is text 349 and two newlines.
        std::string expectedRest = c.report ? "\n" : "";
        for (const auto& note : c.notes) expectedRest += note + "\n\n";
        EXPECT_EQ(expectedRest, rest);
        if (c.overwrite && !c.report) {
            // Overwriting also takes over fields that the comparison ignores: the active flag
            // becomes 0, and the empty imported owner shows in the row as a single blank.
            EXPECT_EQ("S| |c,1|0", row("S"));
            EXPECT_EQ((Strings{"1:route:1:default=default", "2:putqueue:1:QUE_FORMAT=Q1", "2:putqueue:2:QUE_EXPIRY=10"}),
                      actions("S"));
            EXPECT_EQ(1, rmperm::auditRecords(m));
        } else {
            EXPECT_EQ(before, snapshot());
        }
    }
}

TEST_P(RmSubIeTest, ComparisonReasons) {
    makeSubscription("S", kSActions);  // empty comment
    makeSubscription("S0", {});
    struct Case {
        const char* name;
        const char* subs;
        const char* comment;
        qorv::testing::SubsActions actions;
        long result;
        std::string reason;
    };
    // Changes one value deep in the copy: the second option of the first action, QUE_EXPIRY, from
    // "10" to "11".
    auto oneValue = kSImported;
    oneValue[0].second[1].second = "11";
    // None of these imports writes anything, so S and S0 serve all rows. An action missing at the
    // end is a conflict as well, but its reason is expected to be empty, which leaves '' in the
    // header.
    const std::vector<Case> cases{
        {"one blank equals empty", "S", " ", kSImported, 1, ""},
        {"two blanks differ", "S", "  ", kSImported, 0, text(357)},
        {"stored without actions", "S0", "", kSImported, 0, text(358)},
        {"one option value", "S", "", oneValue, 0, "Actions"},
        {"one action fewer", "S", "", {kSImported[0]}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZRRMSub sub(ownerStore());
        auto imported = makeImportedSubscription("G", "T", "", c.subs, c.comment, c.actions);
        std::ostringstream conflicts;
        Messages m;
        const std::string before = snapshot();
        EXPECT_EQ(c.result, sub.Import(imported.get(), nullptr, conflicts));
        EXPECT_EQ(before, snapshot());
        if (c.result == 1) {
            EXPECT_EQ("", conflicts.str());
        } else {
            EXPECT_EQ(Codes{zrr::E_SUBS_EXISTS}, rmperm::rulesCodes(m));
            EXPECT_NE(std::string::npos, conflicts.str().find(") differs: '" + c.reason + "'\n")) << conflicts.str();
        }
    }
}

TEST_P(RmSubIeTest, ABadConflictStreamGetsNothing) {
    makeS();
    ZRRMSub sub(ownerStore());
    sub.SetSkipDuplicate(1);
    auto imported = makeImportedSubscription("G", "T", "", "S", "other", kSImported);
    std::ostringstream conflicts;
    conflicts.setstate(std::ios::failbit);
    // The skip must succeed without its note. Import must also leave the failed state alone, since
    // clearing it would let text through to the string checked below.
    EXPECT_EQ(2, sub.Import(imported.get(), nullptr, conflicts));
    conflicts.clear();
    EXPECT_EQ("", conflicts.str());
}

TEST_P(RmSubIeTest, DialogueAnswers) {
    makeS();
    // Exists only so that renaming to S4x meets a name already taken.
    makeSubscription("S4x", {});
    ASSERT_EQ(1, qorv::testing::insertRulesSubsLink(session(), 1, 1, 1, subsId("S")));
    struct Case {
        std::string input;
        long result;
        Strings consoleTexts;  // in order
        std::string conflictNote;
    };
    // An unknown letter gives text 345 and a new prompt, and so does a capital O, so case matters.
    // End of input counts as skip. In the last row S and S4x are refused with 367 because they
    // exist, an empty name leads back to the main prompt 337, and a name of 121 characters is
    // refused with 367 too.
    const std::vector<Case> cases{
        {"p\ns\n", 0, {text(337), text(345), text(337), text(349)}, text(349)},
        {"O\ns\n", 0, {text(345), text(349)}, text(349)},
        {"", 0, {text(337), text(349)}, text(349)},
        {"r\nS\nr\nS4x\nr\n\nr\n" + std::string(121, 'n') + "\ns\n", 0,
         {text(364), text(367), text(364), text(367), text(364), text(337), text(364), text(367), text(349)},
         text(349)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string before = snapshot();
        ZRRMSub sub(ownerStore());
        sub.SetInteractive(1);
        auto imported = makeImportedSubscription("G", "T", "", "S", "other", kSImported);
        std::ostringstream conflicts;
        Console console(c.input);
        // A 0 in the table stands for the skip result 2, so all four rows expect 2.
        EXPECT_EQ(c.result == 0 ? 2 : c.result, sub.Import(imported.get(), nullptr, conflicts));
        const std::string shown = console.out.str();
        size_t at = 0;
        // The search resumes behind each text found, so a text listed twice must be shown twice
        // and the order must hold. Other output may lie in between.
        for (const auto& t : c.consoleTexts) {
            const size_t found = shown.find(t, at);
            ASSERT_NE(std::string::npos, found) << t << "\n" << shown;
            at = found + t.size();
        }
        EXPECT_NE(std::string::npos, conflicts.str().find(c.conflictNote + "\n\n"));
        EXPECT_EQ(before, snapshot());
    }
}

TEST_P(RmSubIeTest, DialogueDisplaysBothSubscriptions) {
    makeS();
    // This link is what makes the line with rule R appear below the stored subscription in the
    // transcript.
    ASSERT_EQ(1, qorv::testing::insertRulesSubsLink(session(), 1, 1, 1, subsId("S")));
    ZRRMSub sub(ownerStore());
    sub.SetInteractive(1);
    auto imported = makeImportedSubscription("G", "T", "", "S", "other", {{"route", {{"default", "x"}}}});
    std::ostringstream conflicts;
    Console console("s\n");
    EXPECT_EQ(2, sub.Import(imported.get(), nullptr, conflicts));
    // Parameters fill the text in the order they are added, so the number has to go in before the
    // strings. The default of -1 means that the text takes no number.
    auto line = [](uint16_t index, std::initializer_list<std::string> strings, int number = -1) {
        auto m = ZRRMText(index);
        if (number >= 0) AddInt32Parameter(m, number);
        for (const auto& s : strings) AddStringParameter(m, s.c_str());
        return m.GetText();
    };
    // The stored side comes first with its numbered actions and options and the rules using it,
    // then the imported side without a rule line. The reason, here the differing comment, follows
    // text 353 and is closed by a quote. Prompt and skip note end the transcript. The comparison
    // is exact, so each empty line counts.
    const std::string expected =
        "\n\n" + line(350, {"S"}) + "\n\n" + text(351) + "\n" + line(361, {"S", "", "c,1"}) + "\n" +
        line(362, {"putqueue"}, 1) + "\n" + line(363, {"QUE_FORMAT", "Q1"}, 1) + "\n" +
        line(363, {"QUE_EXPIRY", "10"}, 2) + "\n" + line(362, {"route"}, 2) + "\n" +
        line(363, {"default", "default"}, 1) + "\n\n\n" + line(359, {"R"}) + "\n\n\n" + text(352) + "\n" +
        line(361, {"S", "", "other"}) + "\n" + line(362, {"route"}, 1) + "\n" + line(363, {"default", "x"}, 1) +
        "\n\n\n\n" + text(353) + text(357) + "'\n" + text(337) + text(349) + "\n\n";
    EXPECT_EQ(expected, console.out.str());
}

// The three blocks build on each other: the rename leaves S as it was, the overwrite changes it,
// and the quit meets the changed S.
TEST_P(RmSubIeTest, DialogueOverwriteRenameAndQuit) {
    makeS();
    const std::string before = snapshot();
    {
        ZRRMSub sub(ownerStore());
        sub.SetInteractive(1);
        auto imported = makeImportedSubscription("G", "T", "", "S", "other", kSImported);
        std::ostringstream conflicts;
        // The first new name is S itself, which exists and is refused with 367; the second, S4, is
        // free.
        Console console("r\nS\nr\nS4\n");
        EXPECT_EQ(1, sub.Import(imported.get(), nullptr, conflicts));
        auto renamed = ZRRMText(365);
        const std::string note = AddStringParameter(renamed, "S4").GetText() + "\n\n";
        EXPECT_NE(std::string::npos, conflicts.str().find(note));
        EXPECT_NE(std::string::npos, console.out.str().find(text(367)));
        EXPECT_NE(std::string::npos, console.out.str().find(note));
        EXPECT_EQ(kSRows, actions("S4"));
        EXPECT_EQ(kSRows, actions("S"));
        // The action and option records carry the subscription name in their own keys, so a rename
        // has to reach every one of them. Otherwise they would still point to S.
        for (int i = 0; i < imported->actions.Count(); ++i) {
            EXPECT_STREQ("S4", imported->actions.At(i)->action.subsName);
            for (int j = 0; j < imported->actions.At(i)->optionCount; ++j)
                EXPECT_STREQ("S4", imported->actions.At(i)->options.At(j).option.subsName);
        }
    }
    {
        ZRRMSub sub(ownerStore());
        sub.SetInteractive(1);
        auto imported = makeImportedSubscription("G", "T", "", "S", "other", {{"route", {{"default", "x"}}}});
        std::ostringstream conflicts;
        // A longer line starting with a small o is taken as the answer to overwrite.
        Console console("overwrite it\n");
        EXPECT_EQ(1, sub.Import(imported.get(), nullptr, conflicts));
        EXPECT_NE(std::string::npos, conflicts.str().find(text(354) + "\n\n"));
        // The single imported action replaces both stored ones; nothing is merged.
        EXPECT_EQ(Strings{"1:route:1:default=x"}, actions("S"));
    }
    {
        // Quit: posted, noted, the open transaction rolled back, the handler called once.
        ASSERT_EQ(1, ownerSession().beginTransaction());
        makeSubscription("Sq", {});
        ZRRMSub sub(ownerStore());
        sub.SetInteractive(1);
        auto imported = makeImportedSubscription("G", "T", "", "S", "again", kSImported);
        std::ostringstream conflicts;
        Console console("q\n");
        Messages m;
        EXPECT_EQ(0, sub.Import(imported.get(), nullptr, conflicts));
        // The counting handler returns instead of ending the process, which is why Import can come
        // back with 0 and the state can be examined.
        EXPECT_EQ(1, Console::quits);
        EXPECT_EQ(Codes{zrr::E_SUBS_IN_RULE_SET}, rmperm::rulesCodes(m));
        EXPECT_EQ((Strings{"G", "T", "S"}), rmperm::params(m, zrr::E_SUBS_IN_RULE_SET));
        EXPECT_NE(std::string::npos, conflicts.str().find(text(408) + "\n\n"));
        EXPECT_NE(std::string::npos, console.out.str().find(text(408) + "\n\n"));
        EXPECT_FALSE(ownerSession().inTransaction());
        EXPECT_EQ(0, subsId("Sq"));
    }
}

using RmSubIeDeathTest = RmSubIeTest;
// The alias gives the same fixture a second suite name. GoogleTest runs suites whose names end in
// DeathTest before the others.
QORV_DB_TEST_BACKENDS(RmSubIeDeathTest);

TEST_P(RmSubIeDeathTest, QuitEndsTheProcessWithStatusZero) {
    // In this style the child process starts the test again from the top, so the fixture and makeS
    // run there too before the statement is reached.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    makeS();
    // No quit handler is installed here, unlike in Console, so the answer q must end the child
    // inside Import. Status 3 is reached only if Import returns, and then fails the check for 0.
    EXPECT_EXIT(
        {
            ZRRMSub sub(ownerStore());
            sub.SetInteractive(1);
            auto imported = makeImportedSubscription("G", "T", "", "S", "again", kSImported);
            std::ostringstream conflicts;
            std::istringstream in("q\n");
            std::ostringstream out;
            ZRRMSetConsole(&in, &out);
            sub.Import(imported.get(), nullptr, conflicts);
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The item types: option records grow zero-filled on reading and writing; destroying the sets frees
// every action and record store (LeakSanitizer watches).
TEST(RmItems, ArraysGrowAndFree) {
    ZRRMActionSet action;
    EXPECT_EQ(0u, action.options.Capacity());
    // Even a read beyond the end grows the store, from 0 to 11 places for index 3. The reference
    // is checked before the next growth, which may move the records.
    const ZRRMOptionSet& read = action.options.At(3);
    EXPECT_EQ(11u, action.options.Capacity());
    EXPECT_EQ(0, read.data.optSeqNum);
    EXPECT_EQ('\0', read.option.optName[0]);
    // Index 12 lies outside the valid 0 to 10 and forces a second growth. Index 11, checked next,
    // belongs to the new part that nobody has written.
    action.options.At(12).data.optSeqNum = 7;
    EXPECT_EQ(20u, action.options.Capacity());
    EXPECT_EQ(0, action.options.At(11).data.optSeqNum);
    action.options.FreeRowBuffer();
    EXPECT_EQ(0u, action.options.Capacity());
    EXPECT_EQ(-1, action.options.GetLast());

    // The action b has no options, so destruction is also exercised for an action without option
    // records between two that have them.
    auto set = makeImportedSubscription("G", "T", "", "S", "", {{"a", {{"o", "1"}}}, {"b", {}}, {"c", {{"o", "2"}}}});
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(3, set->actionCount);
    set.reset();

    OneRule rule;
    // The lists take over the objects made with new; the test never deletes them itself.
    rule.links.Append(new StringArg("S"));
    rule.storedLinks.Append(new StringArg("S2"));
    rule.args.At(2).seqNum = 3;
    rule.perms.At(0).guard = ZR_RECORD_GUARD;
    // Empties the rule but keeps it usable. The append after it shows that, and leaves one element
    // for the destructor to free.
    rule.Reset();
    EXPECT_EQ(0, rule.links.Count());
    rule.links.Append(new StringArg("S"));
}

}  // namespace
