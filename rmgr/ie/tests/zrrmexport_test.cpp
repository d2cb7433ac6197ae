// The rules export: the whole rule base and the selective exports, their file head, their failures
// and the caller's transaction; on both back ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "pvx26tools/zrerror.h"
#include "pvx26tools/zrqelf.h"
#include "testing/limitedbuffer.h"
#include "testing/capturedmessages.h"
#include "testing/rmgrfixtures.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmie.h"

using qorv::testing::appKey;
using qorv::testing::Messages;
using qorv::testing::msgKey;
using qorv::testing::ruleKey;
using qorv::testing::subsKey;

using qorv::testing::LimitedBuffer;

namespace {

// The progress callback receives just an int and no context pointer, so what it records has to go
// to a global. SetUp empties it, or codes from an earlier test would still be there.
std::vector<int> g_progress;
void recordProgress(int code) {
    g_progress.push_back(code);
}

// Splits an export into logical records with the library's own reader, which joins a value
// continued over several lines. The returned record still carries its line end, so one character
// is cut off: "10002,G" and a newline becomes "10002,G".
std::vector<std::string> records(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    char* buffer = nullptr;
    int size = 0;
    while (char* record = ZRReadQELF(in, &buffer, &size, "\n")) out.emplace_back(record, std::strlen(record) - 1);
    // The reader is handed the same buffer on each pass and may replace it, so it is released
    // once, after the loop. For an empty text it can still be null, which free accepts.
    std::free(buffer);
    return out;
}

// Offers two kinds of helper: those that fill the rule base through the manager, and those that
// build the export text expected for the same objects. A change to makeTwoGroups needs a matching
// change in s1, r1 or the literals in the tests.
class RulesExportTest : public qorv::testing::RulesManagerTest {
  protected:
    void SetUp() override {
        RulesManagerTest::SetUp();
        // The base class may have skipped the test or failed to set up, and GoogleTest does not
        // stop a derived SetUp for that, so the session must not be touched before this check. The
        // user name is needed because the expected permission records name the user.
        if (IsSkipped() || HasFatalFailure()) return;
        g_progress.clear();
        m_user = session().getUserName();
    }

    ZRRMVDb* store() { return ZRRMgrSetInspector::store(mgr()); }

    // An ASSERT in a helper leaves just the helper. The calling test is marked as failed but runs
    // on, so the name in the message shows which insertion went wrong first.
    void addApp(const std::string& name) {
        const ZRRApp key = appKey(name);
        const ZRRAppData data = qorv::testing::appData();
        ASSERT_EQ(mgr().ZRRMgrAddApp(&key, &data), 1) << name;
    }
    void addMsg(const std::string& app, const std::string& msg) {
        const ZRRMsg key = msgKey(app, msg);
        const ZRRMsgData data = qorv::testing::msgData();
        ASSERT_EQ(mgr().ZRRMgrAddMsg(&key, &data), 1) << app << "/" << msg;
    }
    // Groups G1 and G2; G1/T1, G2/T2, G2/T1; S1 in G1/T1 with its action and option; R1 linked to S1;
    // R2 in G2/T1.
    void makeTwoGroups() {
        // A link to a subscription of the rule set posts -2662 on the way; kept off the log.
        Messages quiet;
        // Groups come before their message types, and those before subscriptions and rules. G2/T2
        // is added ahead of G2/T1 on purpose for the checks: the tests expect T1 first, so an
        // export in order of insertion would fail them.
        addApp("G1");
        addApp("G2");
        addMsg("G1", "T1");
        addMsg("G2", "T2");
        addMsg("G2", "T1");
        // The option value contains a comma, the field separator of the file. s1() therefore
        // expects it as \x2C; written plainly, it would read back as two fields.
        ASSERT_EQ(qorv::testing::makeSubscription(mgr(), "G1", "T1", "S1", {{"putqueue", {{"QUE_NAME", "Q.OUT,A"}}}}), 1);
        // R1 names S1 as its subscription, so S1 has to exist by now.
        ASSERT_EQ(qorv::testing::makeRule(mgr(), "G1", "T1", "R1", "AMOUNT INT> 100", {"S1"}), 1);
        ASSERT_EQ(qorv::testing::makeRule(mgr(), "G2", "T1", "R2", "CCY STRING= 'USD'"), 1);
    }

    // The three records that open an export: the letter R, the version given to the constructor as
    // 5.6f, and the encoding.
    std::string head() const { return "R\n10001,5.6\n10000,ISO-8859-1\n"; }
    // Expected records of S1: the subscription, its action, the option of that action, then three
    // permission records. The empty field before S1 matches the empty third argument of subsKey in
    // the subscription test.
    std::string s1() const {
        return "10007,G1,T1,,S1,,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n"
               "10008,G1,T1,,S1,putqueue,1\n"
               "10009,G1,T1,,S1,putqueue,1,QUE_NAME,1,Q.OUT\\x2CA\n"
               "10012,G1,T1,,S1,PUBLIC,Update,DenyAll\n"
               "10012,G1,T1,,S1," + m_user + ",Owner,Granted\n"
               "10012,G1,T1,,S1," + m_user + ",Update,Granted\n";
    }
    // Expected records of one rule: the rule itself, three permissions, the expression with two
    // zero dates and, if a link is given, the subscription link. For r1() the last line is
    // "10013,G1,T1,R1,S1". The expression is inserted as it is, so a text with a comma or another
    // character that the file escapes cannot be passed.
    std::string rule(const std::string& app, const std::string& msg, const std::string& name, const std::string& text,
                     const std::string& link = "") const {
        const std::string key = app + "," + msg + "," + name;
        std::string out = "10004," + key + ",1,0,0,1\n10010," + key + ",PUBLIC,Update,DenyAll\n10010," + key + "," +
                          m_user + ",Owner,Granted\n10010," + key + "," + m_user + ",Update,Granted\n10011," + key +
                          "," + text + ",00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
        if (!link.empty()) out += "10013," + key + "," + link + "\n";
        return out;
    }
    std::string r1() const { return rule("G1", "T1", "R1", "AMOUNT INT> 100", "S1"); }

    std::string m_user;
};

TEST_P(RulesExportTest, TheWholeRuleBase) {
    makeTwoGroups();
    std::stringstream file, errors, log;
    ZRRMIe ie(store(), file, errors, log, recordProgress, nullptr, 5.6f);
    ASSERT_EQ(ie.Export(), 1);
    // S1 stands before R1, which refers to it. G2/T2 has neither rules nor subscriptions and still
    // gets its message type record.
    EXPECT_EQ(file.str(), head() + "10002,G1\n10003,G1,T1,VELDRA_FORMATTER\n" + s1() + r1() +
                              "10002,G2\n10003,G2,T1,VELDRA_FORMATTER\n" +
                              rule("G2", "T1", "R2", "CCY STRING= 'USD'") + "10003,G2,T2,VELDRA_FORMATTER\n");
    ASSERT_FALSE(g_progress.empty());
    // Only the last code is fixed, at 0; how many codes come before it is left open.
    EXPECT_EQ(g_progress.back(), 0);
    EXPECT_EQ(ZRGetErrorNo(), 0);
    EXPECT_EQ(log.str(), "");

    // A second call writes the head again.
    const std::string once = file.str();
    ASSERT_EQ(ie.Export(), 1);
    EXPECT_EQ(file.str(), once + once);
}

TEST_P(RulesExportTest, EdgesOfTheWholeExport) {
    {
        SCOPED_TRACE("no group");
        std::stringstream file, errors, log;
        ZRRMIe ie(store(), file, errors, log, nullptr, nullptr, 5.6f);
        Messages messages;
        ::testing::internal::CaptureStderr();
        // The head is written before the groups are looked up, so it stays in the file although
        // the export fails with -2642.
        EXPECT_EQ(ie.Export(), 0);
        const std::string reported = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(file.str(), head());
        EXPECT_EQ(ZRGetErrorNo(), -2642);
        // Two of the report's parameters are filled in, the record code and the error number. The
        // error text that follows is left out, so the output is compared by its beginning.
        auto expected = ZRRMText(376);
        AddInt32Parameter(expected, 10002);
        AddInt32Parameter(expected, -2642);
        EXPECT_EQ(reported.rfind("\n" + expected.GetText(), 0), 0u) << reported;
    }
    // The block above needs a rule base without groups, so this insertion must stay below it. The
    // next two blocks both use G.
    addApp("G");
    {
        SCOPED_TRACE("a group without message types");
        std::stringstream file, errors, log;
        ZRRMIe ie(store(), file, errors, log, nullptr, nullptr, 5.6f);
        EXPECT_EQ(ie.Export(), 1);
        EXPECT_EQ(file.str(), head() + "10002,G\n");
    }
    {
        SCOPED_TRACE("a stream that fails at the version record");
        // Two characters are exactly "R" and its line end. The first record gets through and the
        // version record, next in the head, is the one that fails.
        LimitedBuffer buffer(2);
        std::iostream file(&buffer);
        std::stringstream errors, log;
        ZRRMIe ie(store(), file, errors, log, nullptr, nullptr, 5.6f);
        Messages messages;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ie.Export(), 0);
        ::testing::internal::GetCapturedStderr();
        const auto* posted = messages.First(-2660);
        // A fatal check, because the next line dereferences the pointer.
        ASSERT_NE(posted, nullptr);
        EXPECT_EQ(Messages::Parameters(*posted), std::vector<std::string>{"5.6"});
        EXPECT_EQ(buffer.str(), "R\n");
        EXPECT_NE(log.str().find(std::to_string(-2660)), std::string::npos);
    }
}

TEST_P(RulesExportTest, ALongExpressionIsCutAndReadsBackWhole) {
    addApp("G");
    addMsg("G", "T");
    std::string text;
    // The first term has 14 characters and each later one 17, so the loop stops after 18 terms
    // with 14 + 17 * 17 = 303. Taking i % 10 keeps the field names at one digit.
    for (int i = 0; text.size() < 300; ++i) text += (i > 0 ? " & F" : "F") + std::to_string(i % 10) + " INT> 123456";
    ASSERT_EQ(qorv::testing::makeRule(mgr(), "G", "T", "R", text), 1);
    ASSERT_EQ(mgr().ZRRMgrSetProperty("ExportLineWidth", 80), 1);
    std::stringstream file, errors, log;
    ZRRMIe ie(store(), file, errors, log, nullptr, nullptr, 5.6f);
    ASSERT_EQ(ie.Export(), 1);
    std::istringstream lines(file.str());
    std::string line;
    int continued = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        // A backslash at the end of a line marks a value that goes on in the next line.
        if (!line.empty() && line.back() == '\\') ++continued;
    }
    // 303 characters at no more than 80 a line need at least four lines, hence three
    // continuations.
    EXPECT_GE(continued, 3);
    bool found = false;
    for (const std::string& record : records(file.str()))
        if (record.rfind("10011,G,T,R,", 0) == 0) {
            found = true;
            EXPECT_EQ(record, "10011,G,T,R," + text + ",00-00-00 00:00:00.000,00-00-00 00:00:00.000");
        }
    // Without this the test would pass even if no expression record were found, as the comparison
    // in the loop would not run.
    EXPECT_TRUE(found);
}

TEST_P(RulesExportTest, SelectiveExports) {
    makeTwoGroups();
    addMsg("G1", "T3");
    // The new rule links to S1, which posts the same message as in makeTwoGroups, whose own
    // capture has ended by now.
    Messages quiet;
    ASSERT_EQ(qorv::testing::makeRule(mgr(), "G1", "T1", "R3", "B INT= 2", {"S1"}), 1);
    ASSERT_EQ(qorv::testing::makeRule(mgr(), "G1", "T3", "R4", "C INT= 3"), 1);
    const std::string r3 = rule("G1", "T1", "R3", "B INT= 2", "S1");
    const std::string r4 = rule("G1", "T3", "R4", "C INT= 3");
    const std::string g1t1 = "10002,G1\n10003,G1,T1,VELDRA_FORMATTER\n";
    // The object remembers which group, message type and subscriptions it has written, so each
    // block starts with a new one. A pointer is returned so that a block can also destroy it
    // early.
    auto fresh = [&](std::stringstream& file, std::stringstream& errors, std::stringstream& log) {
        return std::make_unique<ZRRMIe>(store(), file, errors, log, nullptr, nullptr, 5.6f);
    };
    {
        SCOPED_TRACE("two rules of one message type, then the list");
        std::stringstream file, errors, log;
        auto ie = fresh(file, errors, log);
        const ZRRRule k1 = ruleKey("G1", "T1", "R1"), k3 = ruleKey("G1", "T1", "R3");
        EXPECT_EQ(ie->Export(&k1), 1);
        EXPECT_EQ(ie->Export(&k3), 1);
        // Exporting single rules writes their surroundings at once but holds the rules back. S1
        // appears once although both rules link to it, and R1 and R3 are missing until
        // ExportRuleList is called.
        EXPECT_EQ(file.str(), head() + g1t1 + s1());
        EXPECT_EQ(ie->ExportRuleList(), 1);
        EXPECT_EQ(file.str(), head() + g1t1 + s1() + r1() + r3);
        // Writing the list empties it, so a second call succeeds and adds nothing.
        EXPECT_EQ(ie->ExportRuleList(), 1);
        EXPECT_EQ(file.str(), head() + g1t1 + s1() + r1() + r3);
    }
    {
        SCOPED_TRACE("a rule of another message type of the group");
        std::stringstream file, errors, log;
        auto ie = fresh(file, errors, log);
        const ZRRRule k1 = ruleKey("G1", "T1", "R1"), k4 = ruleKey("G1", "T3", "R4");
        EXPECT_EQ(ie->Export(&k1), 1);
        EXPECT_EQ(ie->Export(&k4), 1);
        // Moving to T3 first writes out R1, still queued for T1, and then the new message type.
        // The group record is not repeated, and R4 now waits in the queue.
        EXPECT_EQ(file.str(), head() + g1t1 + s1() + r1() + "10003,G1,T3,VELDRA_FORMATTER\n");
        // Destroyed with R4 queued: never written.
        ie.reset();
        EXPECT_EQ(file.str(), head() + g1t1 + s1() + r1() + "10003,G1,T3,VELDRA_FORMATTER\n");
        (void)r4;
    }
    {
        SCOPED_TRACE("missing group and message type");
        std::stringstream file, errors, log;
        auto ie = fresh(file, errors, log);
        Messages messages;
        ::testing::internal::CaptureStderr();
        const ZRRMsg t9 = msgKey("G1", "T9");
        EXPECT_EQ(ie->Export(&t9), 0);
        EXPECT_EQ(ZRGetErrorNo(), -2605);
        // The store's look-up posts its own -2605 first; the export's names the group and the type.
        const QORV::UTIK::UserMessage* missingMsg = nullptr;
        // There is no break, so the last -2605 wins, which is the one posted by the export.
        for (const auto* record : messages.Records())
            if (record->GetCode() == -2605) missingMsg = &record->GetMessage();
        ASSERT_NE(missingMsg, nullptr);
        EXPECT_EQ(Messages::Parameters(*missingMsg), (std::vector<std::string>{"G1", "T9"}));
        EXPECT_NE(std::string(ZRGetErrorMessage()).find("G1 / T9"), std::string::npos);
        const ZRRApp g9 = appKey("G9");
        EXPECT_EQ(ie->Export(&g9), 0);
        EXPECT_EQ(ZRGetErrorNo(), -2602);
        const std::string reported = ::testing::internal::GetCapturedStderr();
        // The first seven characters of text 376 stand before the record code, so adding a code to
        // them finds it in its proper place: 10003 for the message type, 10002 for the group.
        EXPECT_NE(reported.find(ZRRMText(376).GetText().substr(0, 7) + "10003"), std::string::npos) << reported;
        EXPECT_NE(reported.find(ZRRMText(376).GetText().substr(0, 7) + "10002"), std::string::npos) << reported;
        // Neither failure leaves a head behind, in contrast to the whole export of an empty rule
        // base.
        EXPECT_EQ(file.str(), "");
    }
    {
        SCOPED_TRACE("message types: the group record before each");
        std::stringstream file, errors, log;
        auto ie = fresh(file, errors, log);
        const ZRRMsg t1 = msgKey("G1", "T1"), t3 = msgKey("G1", "T3");
        EXPECT_EQ(ie->Export(&t1), 1);
        EXPECT_EQ(ie->Export(&t3), 1);
        // Exporting a message type writes its rules straight away, with no call to ExportRuleList.
        // G1 is repeated before T3, unlike in the export rule by rule.
        EXPECT_EQ(file.str(), head() + g1t1 + s1() + rule("G1", "T1", "R1", "AMOUNT INT> 100", "S1") + r3 +
                                  "10002,G1\n10003,G1,T3,VELDRA_FORMATTER\n" + r4);
    }
    {
        SCOPED_TRACE("a group");
        std::stringstream file, errors, log;
        auto ie = fresh(file, errors, log);
        const ZRRApp g2 = appKey("G2");
        EXPECT_EQ(ie->Export(&g2), 1);
        // The G2 part is the same text as in the whole export, under a head of its own.
        EXPECT_EQ(file.str(), head() + "10002,G2\n10003,G2,T1,VELDRA_FORMATTER\n" +
                                  rule("G2", "T1", "R2", "CCY STRING= 'USD'") + "10003,G2,T2,VELDRA_FORMATTER\n");
    }
    {
        SCOPED_TRACE("a subscription on a fresh object");
        std::stringstream file, errors, log;
        auto ie = fresh(file, errors, log);
        const ZRRSubs key = subsKey("G1", "T1", "", "S1");
        EXPECT_EQ(ie->Export(&key), 1);
        // The group and message type records come first, so the file can stand alone even when one
        // subscription is asked for.
        EXPECT_EQ(file.str(), head() + g1t1 + s1());
    }
}

// Makes an export fail inside a transaction that the caller began, then checks from two sessions
// that it was neither committed nor rolled back.
TEST_P(RulesExportTest, AFailedExportLeavesTheCallersTransactionOpen) {
    makeTwoGroups();
    ASSERT_EQ(session().beginTransaction(), 1);
    addApp("OPEN");
    std::stringstream file, errors, log;
    ZRRMIe ie(store(), file, errors, log, nullptr, nullptr, 5.6f);
    ::testing::internal::CaptureStderr();
    const ZRRApp g9 = appKey("G9");
    EXPECT_EQ(ie.Export(&g9), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(session().inTransaction());
    {
        // Another session must not see the row yet; a commit within the failed export would make
        // this count 1.
        auto second = db().openSession();
        EXPECT_EQ(qorv::testing::countRows(*second, "ZRR_APP", "APP_NAME = ?", {ZRSqlParam("OPEN")}), 0);
    }
    ASSERT_EQ(session().commitTransaction(), 1);
    // The row arrives with the caller's own commit. Had the export rolled back, the count would be
    // 0.
    EXPECT_EQ(countRows("ZRR_APP", "APP_NAME = ?", {ZRSqlParam("OPEN")}), 1);
}

// The backslash at the end of the header text would normally join the next line to it, which would
// swallow the R record that opens the export. Reading by records shows that the two stay apart.
TEST_P(RulesExportTest, AHeaderLineEndingInABackslashStaysApartFromTheKey) {
    addApp("G");
    std::stringstream file, errors, log;
    ZRRMIe ie(store(), file, errors, log, nullptr, nullptr, 5.6f);
    ASSERT_EQ(ie.WriteHeader(&session(), "ends in \\"), 1);
    ASSERT_EQ(ie.Export(), 1);
    const auto got = records(file.str());
    ASSERT_GE(got.size(), 6u);
    // Records 0 to 3 are the standard header lines, so the caller's text is at index 4 and the
    // head starts at 5.
    EXPECT_EQ(got[4], "#ends in \\");
    EXPECT_EQ(got[5], "R");
}

// Supplies the back ends to the TEST_P cases above, which do not run without an instantiation.
QORV_DB_TEST_BACKENDS(RulesExportTest);

}  // namespace
