// Rules in export files: their records, and the import of one gathered rule under the conflict
// options, with the console dialogue; on both back ends.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <streambuf>

#include "pvx26tools/zrqelf.h"
#include "rmpermkit.h"
#include "testing/limitedbuffer.h"
#include "testing/rows.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmitems.h"
#include "zrrmperm.h"
#include "zrrmrule.h"

using qorv::testing::makeImportedRule;
using qorv::testing::Messages;
using qorv::testing::ruleKey;
using Codes = std::vector<int>;
using Strings = std::vector<std::string>;

using qorv::testing::LimitedBuffer;

namespace {

// The exporter is handed a plain function for progress, which has nowhere to keep state, so the
// codes gather in this global. SetUp empties it, since it would otherwise carry codes from one
// test into the next.
std::vector<int> g_progress;
void recordProgress(int code) {
    g_progress.push_back(code);
}

// Expected wording is looked up by number in the same text table the manager uses, so the tests
// check which text appears and in what order, not its spelling.
std::string text(uint16_t index) {
    return ZRRMText(index).GetText();
}

// Redirects the rule manager's console to string streams and its quit handler to a counter for as
// long as the object lives. Both settings are global, so two of these must not overlap: the inner
// destructor would set the streams to null while the outer one still counts on its own.
struct Console {
    explicit Console(const std::string& input) : in(input) {
        ZRRMSetConsole(&in, &out);
        quits = 0;
        previous = ZRRMSetQuitHandler([] { ++quits; });
    }
    // The handler goes back to the one found at construction, but the streams go back to null. The
    // streams must be detached here, because in and out die with this object.
    ~Console() {
        ZRRMSetConsole(nullptr, nullptr);
        ZRRMSetQuitHandler(previous);
    }
    std::istringstream in;
    std::ostringstream out;
    // Static because the quit handler is a lambda without captures and cannot reach an object. The
    // constructor sets it to zero, so a count belongs to the latest Console.
    static inline int quits = 0;
    ZRRMQuitHandler previous;
};

// Each test starts with message G/T, subscription S and the active rule R, which has the text
// kText and is linked to S. The imports below meet R as the stored rule of the same name.
class RmRuleIeTest : public rmperm::PermStoresTest {
  protected:
    void SetUp() override {
        PermStoresTest::SetUp();
        // A skip or fatal failure in the base SetUp only ends that function, so it has to be asked
        // for here before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        buildGT({});
        g_progress.clear();
        const ZRRMgrSet mgr(&ownerSession());
        // S has to exist before R, which is created with a link to it.
        ASSERT_EQ(1, qorv::testing::makeSubscription(mgr, "G", "T", "S", {{"route", {}}}));
        ASSERT_EQ(1, qorv::testing::makeRule(mgr, "G", "T", "R", kText, {"S"}));
    }
    void makeRule(const std::string& name, const std::string& ruleText, const Strings& subs = {}) {
        const ZRRMgrSet mgr(&ownerSession());
        ASSERT_EQ(1, qorv::testing::makeRule(mgr, "G", "T", name, ruleText, subs)) << name;
    }
    // Reads the text back through the rule manager. A failed read gives "<unread>", so a missing
    // rule cannot be mistaken for a stored rule with an empty text.
    std::string storedText(const std::string& rule) {
        ZRRMRule reader(ownerStore());
        const ZRRExp key = qorv::testing::expKey("G", "T", rule);
        auto data = qorv::testing::expData();
        Messages quiet;
        return reader.ReadExpression(&key, data.get()) == 1 ? std::string(data->expText) : "<unread>";
    }
    // Matches on the rule name alone, whatever the message, so the tests give each new rule a name
    // of its own.
    int32_t ruleCount(const std::string& rule) {
        return queryInt("SELECT COUNT(*) FROM ZRR_RULE WHERE RULE_NAME = ?", {rule});
    }
    // Counts the subscription links of a rule by joining link rows to the rule on all three ids,
    // because the link table is not searched by rule name. Like ruleCount it takes the name from
    // any message.
    int links(const std::string& rule) {
        return queryInt(
            "SELECT COUNT(*) FROM ZRR_SUBN_MSTR M, ZRR_RULE R WHERE M.APP_ID = R.APP_ID AND M.MSG_ID = R.MSG_ID AND "
            "M.RULE_ID = R.RULE_ID AND R.RULE_NAME = ?",
            {rule});
    }
    // The six records of R in file order: the rule, three permission rows, the text and the link.
    // The line break in kText appears as a blank here, because a line break ends a record. The
    // owner's name is asked for at run time, as it depends on the database login.
    std::string expectedR() {
        const std::string o = ownerName();
        return "10004,G,T,R,2,0,0,1\n"
               "10010,G,T,R,PUBLIC,Update,DenyAll\n"
               "10010,G,T,R," + o + ",Owner,Granted\n"
               "10010,G,T,R," + o + ",Update,Granted\n"
               "10011,G,T,R,A INT= 1 & B INT= 2,00-00-00 00:00:00.000,00-00-00 00:00:00.000\n"
               "10013,G,T,R,S\n";
    }
    // The break after the ampersand is deliberate: the export has to flatten it, while storedText
    // must give it back unchanged.
    const std::string kText = "A INT= 1 &\nB INT= 2";
};
QORV_DB_TEST_BACKENDS(RmRuleIeTest);

TEST_P(RmRuleIeTest, ExportRulesWritesTheRecords) {
    ZRRMRule rule(ownerStore());
    const ZRRRule key = ruleKey("G", "T", "R");
    std::stringstream file;
    ASSERT_EQ(1, rule.ExportRules(&key, file, ",", "\n", recordProgress));
    EXPECT_EQ(expectedR(), file.str());
    // Eight codes for six records: progress is called for five permission rows, but only three are
    // written. Rows for the Read right are left out of the file, as the bare rule at the end of
    // this test also shows.
    EXPECT_EQ((Codes{10004, 10010, 10010, 10010, 10010, 10010, 10011, 10013}), g_progress);

    // With a width of 40 the longer records are cut over several lines. ZRReadQELF puts the pieces
    // together again, so the joined records must equal the uncut export.
    m_ownerProps.ExportLineWidth = 40;
    std::stringstream cut;
    ASSERT_EQ(1, rule.ExportRules(&key, cut, ",", "\n", nullptr));
    char* buffer = nullptr;
    int size = 0;
    std::string joined;
    while (char* record = ZRReadQELF(cut, &buffer, &size, "\n")) joined += record;
    // ZRReadQELF allocates the buffer and uses it again on each call of the loop, so the returned
    // record is valid only until the next call and the caller frees the buffer once at the end.
    std::free(buffer);
    EXPECT_EQ(expectedR(), joined);
    m_ownerProps.ExportLineWidth = 0;

    // No text, no links, no rows but "Read": the rule record only.
    makeRule("R0", "");
    // ASSERT_LT insists that at least one row went. If nothing were deleted, the bare rule would
    // still have rows to export and the check below would test something else.
    ASSERT_LT(0, exec("DELETE FROM ZR_PERMISSION_LIST WHERE ATTR_NAME <> 'Read'"));
    const ZRRRule bare = ruleKey("G", "T", "R0");
    std::stringstream alone;
    ASSERT_EQ(1, rule.ExportRules(&bare, alone, ",", "\n", nullptr));
    EXPECT_EQ("10004,G,T,R0,0,0,0,1\n", alone.str());
}

// Export writes the subscriptions a rule links to, not the rule's own records, which come from
// ExportRules. The array passed along remembers what is already in the file: R writes S, R2 finds
// S there and adds nothing, and R3 has no link.
TEST_P(RmRuleIeTest, ExportWritesEachSubscriptionOnce) {
    makeRule("R2", "A INT= 3", {"S"});
    makeRule("R3", "A INT= 4");
    ZRRMRule rule(ownerStore());
    NSearchArray<StringArg, 1> written(1, true);
    std::stringstream file;
    const ZRRRule r = ruleKey("G", "T", "R");
    const ZRRRule r2 = ruleKey("G", "T", "R2");
    const ZRRRule r3 = ruleKey("G", "T", "R3");
    ASSERT_EQ(1, rule.Export(&r, file, ",", "\n", nullptr, &written));
    const std::string once = file.str();
    EXPECT_EQ(0u, once.find("10007,G,T,,S,"));
    ASSERT_EQ(1, rule.Export(&r2, file, ",", "\n", nullptr, &written));
    ASSERT_EQ(1, rule.Export(&r3, file, ",", "\n", nullptr, &written));
    // The file has not grown since the first call, so neither the second link to S nor the rule
    // without links wrote anything.
    EXPECT_EQ(once, file.str());
    EXPECT_EQ(1, written.Count());
}

TEST_P(RmRuleIeTest, ExportFailures) {
    const std::string all = expectedR();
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
    for (const Case& c : {Case{4, -2637, {}}, Case{5, -2638, {"G", "T", "S"}}, Case{0, -2636, {"G", "T", "R"}},
                          Case{1, -2661, {"G", "T", "R"}}}) {
        SCOPED_TRACE(c.failingLine);
        LimitedBuffer buffer(lineStart(c.failingLine) + 5);
        std::iostream file(&buffer);
        ZRRMRule rule(ownerStore());
        const ZRRRule key = ruleKey("G", "T", "R");
        Messages m;
        EXPECT_EQ(0, rule.ExportRules(&key, file, ",", "\n", nullptr));
        EXPECT_EQ(Codes{c.code}, rmperm::rulesCodes(m));
        EXPECT_EQ(c.params, rmperm::params(m, c.code));
    }
    // Without the read right: nothing written.
    otherJoins();
    {
        ZRRMPerm perm(ownerStore(), 5.6f);
        ZRRRule key = ruleKey("G", "T", "R");
        ZRRComponent component{0, 1, &key};
        ZRPermissionData deny = rmperm::right("Read", "DenyAll");
        ASSERT_EQ(1, perm.UpdatePublicPerm(&component, &deny, 0));
    }
    // The export runs as the second user, whom the denial to PUBLIC reaches. The right is checked
    // before the first record goes out, so the stream must stay empty and not hold half a rule.
    ZRRMRule other(otherStore());
    const ZRRRule key = ruleKey("G", "T", "R");
    std::stringstream file;
    Messages m;
    EXPECT_EQ(0, other.ExportRules(&key, file, ",", "\n", nullptr));
    EXPECT_EQ(Codes{zrr::E_NO_READ_PERMISSION}, rmperm::rulesCodes(m));
    EXPECT_EQ("", file.str());
}

// Runs the import of a differing rule R under each mix of options. Skip wins over both overwrite
// and report. Report alone or with overwrite returns 1 and stores nothing. With no option the
// import fails with E_RULE_EXISTS, and the difference is written to the conflict stream at version
// 5.6 but not at 4.0 or 4.1.
TEST_P(RmRuleIeTest, ConflictDecisions) {
    struct Case {
        const char* name;
        int overwrite, skip, report;
        float version;
        std::string importedText;
        int result;
        Codes codes;
        // True where the stored text must become the imported one; otherwise the whole database
        // snapshot must be unchanged.
        bool replaced;
        // True where the conflict stream must describe the difference; otherwise it must be empty.
        bool reported;
    };
    const std::string other = "A INT= 7";
    const std::vector<Case> cases{
        {"overwrite", 1, 0, 0, 5.6f, other, 1, {}, true, false},
        {"skip", 0, 1, 0, 5.6f, other, 1, {}, false, false},
        {"skip and overwrite", 1, 1, 0, 5.6f, other, 1, {}, false, false},
        {"none 4.0", 0, 0, 0, 4.0f, other, 0, {zrr::E_RULE_EXISTS}, false, false},
        {"none 4.1", 0, 0, 0, 4.1f, other, 0, {zrr::E_RULE_EXISTS}, false, false},
        {"report", 0, 0, 1, 5.6f, other, 1, {}, false, true},
        {"none differing", 0, 0, 0, 5.6f, other, 0, {zrr::E_RULE_EXISTS}, false, true},
        // Report only: what the overwrite would replace is reported, nothing is stored.
        {"overwrite and report", 1, 0, 1, 5.6f, other, 1, {}, false, true},
        {"skip, overwrite and report", 1, 1, 1, 5.6f, other, 1, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken afresh for each case, because a case that replaces R rewrites it twice, once with
        // the import and once when it is put back.
        const std::string before = snapshot();
        ZRRMRule rule(ownerStore(), c.version);
        rule.SetOverwrite(c.overwrite);
        rule.SetSkipDuplicate(c.skip);
        rule.SetReportConflicts(c.report);
        auto imported = makeImportedRule("G", "T", "R", c.importedText, {"S"});
        std::ostringstream conflicts;
        Messages m;
        EXPECT_EQ(c.result, rule.Import(conflicts, imported.get()));
        EXPECT_EQ(c.codes, rmperm::rulesCodes(m));
        if (c.replaced) {
            EXPECT_EQ(other, storedText("R"));
            EXPECT_EQ(1, rmperm::auditRecords(m));
            EXPECT_EQ(1, links("R"));
            // Put R back for the next case.
            ZRRMRule back(ownerStore());
            // R still exists with the other text, so putting it back is itself a conflict and
            // needs overwrite.
            back.SetOverwrite(1);
            auto original = makeImportedRule("G", "T", "R", kText, {"S"});
            ASSERT_EQ(1, back.Import(conflicts, original.get()));
            conflicts.str("");
        } else {
            EXPECT_EQ(before, snapshot());
        }
        const std::string report = conflicts.str();
        if (c.reported) {
            // The report quotes the imported text, "A INT= 7", not the stored one.
            EXPECT_NE(std::string::npos, report.find(text(342) + text(343) + other + ", ")) << report;
        } else {
            EXPECT_EQ("", report);
        }
    }
}

TEST_P(RmRuleIeTest, EqualRulesAndReportPieces) {
    makeRule("R1", "A INT= 1", {"S"});
    // S2 is put straight into the table so that it exists as a subscription of the message while
    // R1 stays linked to S alone.
    ASSERT_EQ(1, exec("INSERT INTO ZRR_SUBN_LIST (APP_ID, MSG_ID, SUBN_ID, SUBN_NAME, SUBN_OWNER, SUBN_COMMENT, "
                      "SUBN_ACTIVE) VALUES (1, 1, 99, 'S2', ' ', ' ', 1)"));
    const std::string before = snapshot();
    {
        // Trailing blanks of the imported text do not count.
        ZRRMRule rule(ownerStore());
        auto same = makeImportedRule("G", "T", "R1", "A INT= 1   ", {"S"});
        std::ostringstream conflicts;
        // No option is set, yet the result is 1: an equal rule is no conflict, so nothing is
        // reported, stored or refused.
        EXPECT_EQ(1, rule.Import(conflicts, same.get()));
        EXPECT_EQ("", conflicts.str());
        EXPECT_EQ(before, snapshot());
    }
    struct Case {
        std::string text;
        int32_t active;
        Strings links;
        std::string report;
    };
    // The pieces follow the order text, active flag, links. R1 has one link, S. An import with one
    // link to S2 has the same number, so the differing name is given; two links or none differ in
    // number and give only the general text. The last case differs in all three ways and joins its
    // pieces.
    for (const Case& c : {Case{"A INT= 1", 0, {"S"}, text(344)}, Case{"A INT= 1", 1, {"S2"}, text(356) + "S2"},
                          Case{"A INT= 1", 1, {"S", "S2"}, text(366)},
                          Case{"A INT= 2", 0, {}, text(343) + "A INT= 2, " + text(344) + text(366)}}) {
        SCOPED_TRACE(c.report);
        ZRRMRule rule(ownerStore());
        // Reporting only keeps R1 as it was, so each case is compared with the same stored rule.
        rule.SetReportConflicts(1);
        auto imported = makeImportedRule("G", "T", "R1", c.text, c.links, c.active);
        std::ostringstream conflicts;
        EXPECT_EQ(1, rule.Import(conflicts, imported.get()));
        EXPECT_EQ(c.report, rule.GetReport().str());
        EXPECT_EQ(before, snapshot());
    }
    {
        // A conflict stream that is not good gets nothing; the decision stands.
        ZRRMRule rule(ownerStore());
        auto imported = makeImportedRule("G", "T", "R1", "A INT= 5", {"S"});
        std::ostringstream conflicts;
        // The options are those of the refused import at version 5.6, which does write a report to
        // a good stream. Here the same refusal must come without one.
        conflicts.setstate(std::ios::failbit);
        Messages m;
        EXPECT_EQ(0, rule.Import(conflicts, imported.get()));
        EXPECT_EQ(Codes{zrr::E_RULE_EXISTS}, rmperm::rulesCodes(m));
        conflicts.clear();
        EXPECT_EQ("", conflicts.str());
    }
}

TEST_P(RmRuleIeTest, NewRulesAndVersions) {
    {
        ZRRMRule rule(ownerStore());
        // Report mode also holds back a rule that does not exist yet: the import counts as done,
        // but no row is made. The next block can therefore use the name RN again as a new rule.
        rule.SetReportConflicts(1);
        auto imported = makeImportedRule("G", "T", "RN", "A INT= 1", {"S"});
        std::ostringstream conflicts;
        EXPECT_EQ(1, rule.Import(conflicts, imported.get()));
        EXPECT_EQ(0, ruleCount("RN"));
    }
    {
        ZRRMRule rule(ownerStore());
        auto imported = makeImportedRule("G", "T", "RN", "A INT= 1", {"S"});
        imported->perms.At(0) = rmperm::userRight("PUBLIC", "Update", "Granted");
        imported->permCount = 1;
        std::ostringstream conflicts;
        EXPECT_EQ(1, rule.Import(conflicts, imported.get()));
        EXPECT_EQ("A INT= 1", storedText("RN"));
        EXPECT_EQ(1, links("RN"));
        // The import uses up the gathered permission rows and sets their count to 0, so the same
        // OneRule does not carry them into another rule.
        EXPECT_EQ(0, imported->permCount);
        EXPECT_EQ(1, rights(grantOf(4, "RN")).count("PUBLIC/Update=Granted"));
    }
    {
        ZRRMRule rule(ownerStore(), 3.1f);
        auto imported = makeImportedRule("G", "T", "R31", "A INT= 1", {"S"});
        std::ostringstream conflicts;
        EXPECT_EQ(1, rule.Import(conflicts, imported.get()));
        // At version 3.1 the rule is stored without its link, although the import names S, which
        // exists.
        EXPECT_EQ(0, links("R31"));
    }
    {
        ZRRMRule rule(ownerStore(), 2.9f);
        auto imported = makeImportedRule("G", "T", "R29", "A INT= 1");
        std::ostringstream conflicts;
        EXPECT_EQ(1, rule.Import(conflicts, imported.get()));
        EXPECT_EQ(publicOwned(), rights(grantOf(4, "R29")));
    }
    {
        // The missing link refuses the rule even with Overwrite, and is named.
        const std::string before = snapshot();
        ZRRMRule rule(ownerStore());
        rule.SetOverwrite(1);
        auto imported = makeImportedRule("G", "T", "R", "A INT= 9", {"S"});
        // The missing link is set by hand on the gathered rule. The import must stop at this mark
        // before it weighs overwrite, so R keeps its text and its link.
        imported->missingLink = 1;
        qorv::testing::fillName(imported->missingLinkName, "S9");
        std::ostringstream conflicts;
        Console console("");
        Messages m;
        EXPECT_EQ(0, rule.Import(conflicts, imported.get()));
        EXPECT_EQ(Codes{zrr::E_SUBS_LINK_MISSING}, rmperm::rulesCodes(m));
        // The missing subscription comes first, then the group, type and rule that wanted it.
        EXPECT_EQ((Strings{"S9", "G", "T", "R"}), rmperm::params(m, zrr::E_SUBS_LINK_MISSING));
        auto note = ZRRMText(346);
        EXPECT_EQ(AddStringParameter(note, "S9").GetText() + "\n", console.out.str());
        EXPECT_EQ(before, snapshot());
    }
}

// Each case imports a new rule, so no conflict arises. The rule row is stored before the text and
// the rights are handled, so it is still there after a failure in either of them; a caller who
// wants all or nothing needs a transaction of its own.
TEST_P(RmRuleIeTest, StoringImportedRules) {
    struct Case {
        const char* name;
        std::function<void(OneRule&)> fill;
        int result;
        Codes codes;
    };
    const std::vector<Case> cases{
        {"bad text", [](OneRule& r) { qorv::testing::fillName(r.expData.expText, "A INT= 1 &"); }, 0, {-2708}},
        {"bad permission value",
         [](OneRule& r) {
             r.perms.At(0) = rmperm::userRight("PUBLIC", "Update", "Maybe");
             r.permCount = 1;
         },
         0, {-2727}},
        {"empty text", [](OneRule&) {}, 1, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "RS" + std::to_string(++n);
        ZRRMRule rule(ownerStore());
        auto imported = makeImportedRule("G", "T", name, "", {"S"});
        c.fill(*imported);
        std::ostringstream conflicts;
        Messages m;
        EXPECT_EQ(c.result, rule.Import(conflicts, imported.get()));
        const Codes codes = rmperm::rulesCodes(m);
        // Only the last codes are compared, as others may come before them. The size is checked
        // first, because the subtraction below would otherwise start before the beginning of the
        // vector.
        ASSERT_FALSE(codes.size() < c.codes.size());
        EXPECT_EQ(c.codes, Codes(codes.end() - static_cast<long>(c.codes.size()), codes.end()));
        EXPECT_EQ(1, ruleCount(name));
    }
}

// Feeds answers to the interactive import and checks the prompts. A capital O is not accepted and
// the question comes again; s skips; the end of the input gives the same text as a skip. Asking
// for a new name with r refuses the taken names R and R2, an empty one and one of 121 characters,
// and returns to the question each time until R9 is accepted.
TEST_P(RmRuleIeTest, Dialogue) {
    makeRule("R2", "A INT= 2");
    struct Case {
        std::string input;
        int result;
        Strings console;
        std::string newRule;
    };
    auto with = [](uint16_t index, const char* p) {
        auto m = ZRRMText(index);
        return AddStringParameter(m, p).GetText();
    };
    const std::vector<Case> cases{
        {"O\ns\n", 1, {text(337), text(345), text(337), text(349)}, ""},
        {"", 1, {text(349)}, ""},
        {"r\nR\nr\nR2\nr\n\nr\n" + std::string(121, 'n') + "\nr\nR9\n", 1,
         {text(367), with(368, "R2"), text(337), text(367), with(365, "R9")}, "R9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        ZRRMRule rule(ownerStore());
        rule.SetInteractive(1);
        auto imported = makeImportedRule("G", "T", "R", "A INT= 8", {"S"});
        std::ostringstream conflicts;
        Console console(c.input);
        EXPECT_EQ(c.result, rule.Import(conflicts, imported.get()));
        const std::string shown = console.out.str();
        // Each search starts behind the previous find, so the texts must come in this order, and a
        // text listed twice must be shown twice.
        size_t at = 0;
        for (const auto& t : c.console) {
            const size_t found = shown.find(t, at);
            ASSERT_NE(std::string::npos, found) << t << "\n" << shown;
            at = found + t.size();
        }
        // Holds for all three cases: skipping leaves R alone, and so does storing the import under
        // another name.
        EXPECT_EQ(kText, storedText("R"));
        if (!c.newRule.empty()) {
            EXPECT_EQ("A INT= 8", storedText(c.newRule));
        }
    }
    {
        ZRRMRule rule(ownerStore());
        rule.SetInteractive(1);
        auto imported = makeImportedRule("G", "T", "R", "A INT= 8", {"S"});
        std::ostringstream conflicts;
        // A lower-case o at the start of the line is enough; the rest of the answer is ignored. R
        // now holds "A INT= 8", so the import of "A INT= 6" in the next block still differs from
        // it.
        Console console("overwrite it\n");
        EXPECT_EQ(1, rule.Import(conflicts, imported.get()));
        EXPECT_NE(std::string::npos, conflicts.str().find(text(354) + "\n\n"));
        EXPECT_EQ("A INT= 8", storedText("R"));
    }
    {
        ASSERT_EQ(1, ownerSession().beginTransaction());
        // Rq is created inside the open transaction as a marker: if quitting rolls back, it must
        // be gone afterwards.
        makeRule("Rq", "");
        ZRRMRule rule(ownerStore());
        rule.SetInteractive(1);
        auto imported = makeImportedRule("G", "T", "R", "A INT= 6", {"S"});
        std::ostringstream conflicts;
        Console console("q\n");
        Messages m;
        EXPECT_EQ(0, rule.Import(conflicts, imported.get()));
        // The Console's handler only counts, so the import goes on after it and returns the
        // ordinary refusal. Without a replaced handler the process would end, which the death test
        // below checks.
        EXPECT_EQ(1, Console::quits);
        EXPECT_EQ(Codes{zrr::E_RULE_EXISTS}, rmperm::rulesCodes(m));
        EXPECT_NE(std::string::npos, conflicts.str().find(text(408)));
        EXPECT_NE(std::string::npos, console.out.str().find(text(408)));
        EXPECT_FALSE(ownerSession().inTransaction());
        EXPECT_EQ(0, ruleCount("Rq"));
    }
}

TEST_P(RmRuleIeTest, OlderLayoutAndUnknownUsers) {
    std::ostringstream conflicts;
    {
        // Argument rows of old operator ids, no text: mapped, and a text rebuilt from them.
        ZRRMRule rule(ownerStore());
        auto imported = makeImportedRule("G", "T", "RA", "", {}, 1, false);
        imported->args.At(0) = qorv::testing::argData("A", 8, "X");
        imported->args.At(1) = qorv::testing::argData("B", 0, "");
        imported->argCount = 2;
        EXPECT_EQ(1, rule.Import(conflicts, imported.get()));
        // As with the permission rows, the argument rows are used up and their count is set to 0.
        EXPECT_EQ(0, imported->argCount);
        // An argument row refers to its operator by an id within the message, so the queries go
        // through ZRR_OPERATION to reach the general OPER_ID. Old id 8 of the first argument
        // becomes 106 and old id 0 of the second becomes 104.
        EXPECT_EQ((std::vector<int32_t>{106, 104}),
                  (std::vector<int32_t>{
                      queryInt("SELECT O.OPER_ID FROM ZRR_ARG A, ZRR_OPERATION O, ZRR_RULE R WHERE R.RULE_NAME = 'RA' "
                               "AND A.APP_ID = R.APP_ID AND A.MSG_ID = R.MSG_ID AND A.RULE_ID = R.RULE_ID AND "
                               "O.APP_ID = A.APP_ID AND O.MSG_ID = A.MSG_ID AND O.OPERN_ID = A.OPERN_ID AND A.SEQ_NUM = 1"),
                      queryInt("SELECT O.OPER_ID FROM ZRR_ARG A, ZRR_OPERATION O, ZRR_RULE R WHERE R.RULE_NAME = 'RA' "
                               "AND A.APP_ID = R.APP_ID AND A.MSG_ID = R.MSG_ID AND A.RULE_ID = R.RULE_ID AND "
                               "O.APP_ID = A.APP_ID AND O.MSG_ID = A.MSG_ID AND O.OPERN_ID = A.OPERN_ID AND A.SEQ_NUM = 2")}));
        const std::string rebuilt = storedText("RA");
        EXPECT_NE("<unread>", rebuilt);
        EXPECT_FALSE(rebuilt.empty());
    }
    {
        // An argument row whose value does not check: the expression key's names (empty: the older
        // layout has no text record) and the text; the rule row and its rights stay in the caller's
        // transaction as far as they got.
        ASSERT_EQ(1, ownerSession().beginTransaction());
        ZRRMRule rule(ownerStore());
        auto imported = makeImportedRule("G", "T", "RX", "", {}, 1, false);
        // The value "x" is not an integer. The first message names that cause, and the last one,
        // -2649, says that storing the rule failed, so callers can look at either end of the list.
        imported->args.At(0) = qorv::testing::argData("A", 2, "x");
        imported->argCount = 1;
        Messages m;
        EXPECT_EQ(0, rule.Import(conflicts, imported.get()));
        const Codes codes = rmperm::rulesCodes(m);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(zrr::E_INVALID_INT_VALUE, codes.front());
        EXPECT_EQ(-2649, codes.back());
        EXPECT_EQ((Strings{"", "", "", ""}), rmperm::params(m, -2649));
        // Seen on the importing session, inside its transaction.
        auto count = [this](const char* sql) { return qorv::testing::queryInt(ownerSession(), sql); };
        EXPECT_EQ(1, count("SELECT COUNT(*) FROM ZRR_RULE WHERE RULE_NAME = 'RX'"));
        EXPECT_EQ(0, count("SELECT COUNT(*) FROM ZRR_ARG A, ZRR_RULE R WHERE R.RULE_NAME = 'RX' AND "
                           "A.APP_ID = R.APP_ID AND A.MSG_ID = R.MSG_ID AND A.RULE_ID = R.RULE_ID"));
        EXPECT_EQ(1, count("SELECT COUNT(*) FROM ZR_CMPNT_GRANT WHERE CMPNT_KEY = 'RX'"));
        // The import leaves the transaction open after its failure; it is the caller who rolls
        // back and so removes the rule row and its grant.
        ASSERT_EQ(1, ownerSession().rollbackTransaction());
        EXPECT_EQ(0, ruleCount("RX"));
    }
    {
        // A row for a user the database does not know is reported and skipped; the rule is stored.
        ZRRMRule rule(ownerStore());
        auto imported = makeImportedRule("G", "T", "RU", "A INT= 1");
        imported->perms.At(0) = rmperm::userRight(nobodyName(), "Update", "Granted");
        imported->perms.At(1) = rmperm::userRight(nobodyName(), "Owner", "Granted");
        imported->permCount = 2;
        Messages m;
        EXPECT_EQ(1, rule.Import(conflicts, imported.get()));
        EXPECT_EQ(1, ruleCount("RU"));
        EXPECT_TRUE(m.Has(-5509));
        // The Owner row for the unknown user was skipped as well, so the importing user remains
        // the owner.
        EXPECT_EQ(1, rights(grantOf(4, "RU")).count(ownerName() + "/Owner=Granted"));
    }
    {
        // The stored rule's links cannot be read: a failed item, said on the console.
        ASSERT_LE(0, exec("ALTER TABLE ZRR_SUBN_MSTR RENAME TO ZRR_SUBN_MSTR_GONE"));
        ZRRMRule rule(ownerStore());
        auto imported = makeImportedRule("G", "T", "R", "A INT= 3", {"S"});
        Console console("");
        Messages m;
        EXPECT_EQ(0, rule.Import(conflicts, imported.get()));
        // AddStringParameter fills the text object it is given and returns it for the next call,
        // so the result can be read from note afterwards.
        auto note = ZRRMText(347);
        AddStringParameter(AddStringParameter(AddStringParameter(note, "G"), "T"), "R");
        EXPECT_EQ(note.GetText() + "\n", console.out.str());
        ASSERT_LE(0, exec("ALTER TABLE ZRR_SUBN_MSTR_GONE RENAME TO ZRR_SUBN_MSTR"));
    }
}

using RmRuleIeDeathTest = RmRuleIeTest;
// The alias uses the same fixture under a second suite name. GoogleTest runs suites whose names
// end in DeathTest before the others.
QORV_DB_TEST_BACKENDS(RmRuleIeDeathTest);

TEST_P(RmRuleIeDeathTest, QuitEndsTheProcessWithStatusZero) {
    // In this style the child process starts the test program anew and runs the fixture itself, so
    // it has database sessions of its own and not copies of the parent's open ones.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The streams are set directly, because a Console would also replace the quit handler under
    // test. If Import came back, the exit with status 3 would fail the check, so status 0 shows
    // that quitting ended the process.
    EXPECT_EXIT(
        {
            ZRRMRule rule(ownerStore());
            rule.SetInteractive(1);
            auto imported = makeImportedRule("G", "T", "R", "A INT= 6", {"S"});
            std::ostringstream conflicts;
            std::istringstream in("q\n");
            std::ostringstream out;
            ZRRMSetConsole(&in, &out);
            rule.Import(conflicts, imported.get());
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// A database whose node name is gone before any permission call: the registration fails, and the
// import says so with the permission manager's number (nothing else captured a message).
class RmRuleIeBareTest : public rmperm::PermStoresTest {};
// Built on PermStoresTest directly, since the SetUp of RmRuleIeTest creates a rule and so would
// call the permission manager before the node name can be removed.
QORV_DB_TEST_BACKENDS(RmRuleIeBareTest);

TEST_P(RmRuleIeBareTest, RegistrationWithoutNodeFailsWithThePermissionManagersNumber) {
    buildGT({});
    ASSERT_EQ(1, exec("DELETE FROM ZR_NODE_MSTR WHERE ATTR_NAME = 'ZRDatabaseName'"));
    ZRRMRule rule(ownerStore());
    auto imported = makeImportedRule("G", "T", "RX", "A INT= 1");
    std::ostringstream conflicts;
    Messages m;
    EXPECT_EQ(0, rule.Import(conflicts, imported.get()));
    EXPECT_EQ(Codes{-2727}, rmperm::rulesCodes(m));
    // The rule row is written before its registration with the permission manager, and without a
    // transaction it stays when that step fails.
    EXPECT_EQ(1, queryInt("SELECT COUNT(*) FROM ZRR_RULE WHERE RULE_NAME = 'RX'"));
}

}  // namespace
