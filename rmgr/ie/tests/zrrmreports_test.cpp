// The reports of a rules export file: the inventory and the GUI list, over well-formed, damaged and
// protected files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "pvx26tools/zrcrypt.h"
#include "pvx26tools/zrerror.h"
#include "testing/capturedmessages.h"
#include "testing/testenv.h"
#include "utik21/i18n.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmie.h"

using qorv::testing::Messages;
using qorv::testing::ScopedEnv;
using qorv::testing::TempDir;

namespace {

// The full export of two groups as the export writes it, with "U" as the owner's name.
const std::string kTwoGroups =
    "R\n"
    "10001,5.6\n"
    "10000,ISO-8859-1\n"
    "10002,G1\n"
    "10003,G1,T1,VELDRA_FORMATTER\n"
    "10007,G1,T1,,S1,,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n"
    "10008,G1,T1,,S1,putqueue,1\n"
    "10009,G1,T1,,S1,putqueue,1,QUE_NAME,1,Q.OUT\\x2CA\n"
    "10012,G1,T1,,S1,PUBLIC,Update,DenyAll\n"
    "10012,G1,T1,,S1,U,Owner,Granted\n"
    "10012,G1,T1,,S1,U,Update,Granted\n"
    "10004,G1,T1,R1,1,0,0,1\n"
    "10010,G1,T1,R1,PUBLIC,Update,DenyAll\n"
    "10010,G1,T1,R1,U,Owner,Granted\n"
    "10010,G1,T1,R1,U,Update,Granted\n"
    "10011,G1,T1,R1,AMOUNT INT> 100,00-00-00 00:00:00.000,00-00-00 00:00:00.000\n"
    "10013,G1,T1,R1,S1\n"
    "10002,G2\n"
    "10003,G2,T1,VELDRA_FORMATTER\n"
    "10004,G2,T1,R2,1,0,0,1\n"
    "10010,G2,T1,R2,PUBLIC,Update,DenyAll\n"
    "10010,G2,T1,R2,U,Owner,Granted\n"
    "10010,G2,T1,R2,U,Update,Granted\n"
    "10011,G2,T1,R2,CCY STRING= 'USD',00-00-00 00:00:00.000,00-00-00 00:00:00.000\n"
    "10003,G2,T2,VELDRA_FORMATTER\n";

// Builds the expected text from the message catalogue itself, filling the parameters in the order
// given, so the tests pin which message comes where and not its wording. It needs the catalogue
// that SetUp adds, so it is called from inside the tests and not from static data.
std::string M(uint16_t index, std::initializer_list<const char*> parameters = {}) {
    auto message = ZRRMText(index);
    for (const char* p : parameters) AddStringParameter(message, p);
    return message.GetText();
}

// Reads in binary, so line ends are compared byte for byte. A file that cannot be opened gives an
// empty string, which a comparison with a title then shows as a difference.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test feeds an export text through run or runOn and compares four results: the return value,
// the output file, standard error and the log. The expected texts come from M, title and guiTitle.
class RulesReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
        // The error number outlives a single call, and one test reads it back after its run, so
        // what an earlier test left is cleared here.
        ZRClearError();
    }

    struct Run {
        int result;
        std::string output;
        std::string standardError;
        std::string log;
    };
    // One report over `input` into a fresh output file.
    Run run(bool inventory, const std::string& input) {
        // The string goes into the stream with its full length, so an input with a NUL byte in it
        // arrives whole.
        std::stringstream file(input);
        return runOn(inventory, file);
    }
    // Takes the stream itself, so that a test can hand over one it has filled by other means, such
    // as a decrypted one. The report works from this stream alone: the pointer arguments of the
    // constructor are null.
    Run runOn(bool inventory, std::stringstream& file) {
        std::stringstream errors, log;
        ZRRMIe ie(nullptr, file, errors, log, nullptr, nullptr, 5.6f);
        ie.SetIEFile("rules.exp");
        // The name depends only on the kind of report, so a second run of the same kind in one
        // test writes to the same path. The exact comparisons hold only if the earlier content is
        // replaced.
        const std::string output = m_dir.file(inventory ? "inventory.txt" : "gui.txt");
        ::testing::internal::CaptureStderr();
        const int result = inventory ? ie.CreateInventory(output.c_str()) : ie.CreateGuiList(output.c_str());
        // The braces evaluate from left to right: the output is read first, then the capture of
        // standard error ends. The object still lives at this point, so the report has to be
        // completely written when the call returns and not when the object is destroyed.
        Run r{result, readFile(output), ::testing::internal::GetCapturedStderr(), log.str()};
        // Reports say nothing on the error stream given to the constructor; their failures go to
        // standard error and the log. This is checked for every run made through here.
        EXPECT_EQ(errors.str(), "");
        return r;
    }
    std::string title() const { return "\n" + M(378, {"rules.exp"}) + "\n\n"; }
    // The list's title has the file name a second time, straight after the message text, where the
    // inventory's title has only the blank line.
    std::string guiTitle() const { return "\n" + M(378, {"rules.exp"}) + "rules.exp\n\n"; }

    TempDir m_dir;
};

TEST_F(RulesReportTest, AnEmptyFileGivesTheTitleOnly) {
    for (bool inventory : {true, false}) {
        const Run r = run(inventory, "");
        EXPECT_EQ(r.result, 0);
        // With no record at all there is no version line either, and 0 is the result although
        // nothing failed: standard error stays empty.
        EXPECT_EQ(r.output, inventory ? title() : guiTitle());
        EXPECT_EQ(r.standardError, "");
    }
}

TEST_F(RulesReportTest, InventoryOfAFullExport) {
    // Only some records give a line. Of the permission rows, just those with Owner and Granted do,
    // so the three rows of S1 give the single line for U. The option value Q.OUT\x2CA reads as
    // Q.OUT,A, because the escape takes exactly two hex digits and the A after them is text.
    // Message 383 gets no added line end, unlike the others here.
    const std::string expected = title() + M(379, {"5.6"}) + "\n" + M(380, {"G1", "T1", "VELDRA_FORMATTER"}) + "\n" +
                                 M(385, {"S1", ""}) + "\n" + M(387, {"putqueue"}) + "\n" +
                                 M(388, {"QUE_NAME", "Q.OUT,A"}) + "\n" + M(389, {"U"}) + "\n" + M(393, {"R1"}) +
                                 "\n" + M(389, {"U"}) + "\n" + M(382, {"AMOUNT INT> 100"}) + "\n" +
                                 M(383, {"R1", "S1"}) + M(380, {"G2", "T1", "VELDRA_FORMATTER"}) + "\n" +
                                 M(393, {"R2"}) + "\n" + M(389, {"U"}) + "\n" + M(382, {"CCY STRING= 'USD'"}) + "\n" +
                                 M(380, {"G2", "T2", "VELDRA_FORMATTER"}) + "\n";
    const Run r = run(true, kTwoGroups);
    EXPECT_EQ(r.output, expected);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.standardError, "");
}

// A rule, subscription, expression or option gets a heading line when its group and message type
// differ from those of the last 10003 record. Such an item does not itself become the pair
// compared with: after 10003,G2,T1 both S1 and S2 of G1,T1 get message 384, although they follow
// each other.
TEST_F(RulesReportTest, InventoryHeadersCompareWithThePairOfTheLastMessageType) {
    struct Case {
        const char* what;
        std::string input;
        std::string lines;
    };
    // Whether a line end follows the heading depends on the item: message 381 runs straight into a
    // rule's line but is followed by a line end before an expression. The owner rows show that the
    // permission is compared with its case, and that a row giving no line gives no heading either.
    // Unknown codes are passed over here because they stand outside a rule or subscription.
    const Case cases[] = {
        {"a rule after its message type", "10003,G1,T1,E\n10004,G1,T1,R1,1,0,0,1\n",
         M(380, {"G1", "T1", "E"}) + "\n" + M(393, {"R1"}) + "\n"},
        {"a rule before any message type", "10004,G1,T1,R1,1,0,0,1\n", M(381, {"G1", "T1"}) + M(393, {"R1"}) + "\n"},
        {"two subscriptions of another pair",
         "10003,G2,T1,E\n10007,G1,T1,,S1,,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n"
         "10007,G1,T1,,S2,c,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n",
         M(380, {"G2", "T1", "E"}) + "\n" + M(384, {"G1", "T1"}) + M(385, {"S1", ""}) + "\n" + M(384, {"G1", "T1"}) +
             M(385, {"S2", "c"}) + "\n"},
        {"an expression and an option of another pair",
         "10011,G1,T1,R1,X INT> 1,00-00-00 00:00:00.000,00-00-00 00:00:00.000\n10009,G1,T1,,S1,a,1,O,1,V\n",
         M(381, {"G1", "T1"}) + "\n" + M(382, {"X INT> 1"}) + "\n" + M(386, {"G1", "T1"}) + M(388, {"O", "V"}) + "\n"},
        {"owner rows in another case, or Read", "10010,G1,T1,R1,U,owner,Granted\n10012,G1,T1,,S1,U,Read,Granted\n", ""},
        {"comments anywhere, by # or white space", "#x\n 10002,G1\n10003,G1,T1,E\n\t#\n",
         M(380, {"G1", "T1", "E"}) + "\n"},
        {"unknown codes, an argument record and an empty first field",
         "10006,a\n10005,G,T,R,1,F,1,1,F2,v,1,00-00-00 00:00:00.000,00-00-00 00:00:00.000\n,x\n99,y\n10003,G,T,E\n",
         M(380, {"G", "T", "E"}) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Run r = run(true, c.input);
        EXPECT_EQ(r.output, title() + c.lines);
        EXPECT_EQ(r.result, 1);
    }
}

// A field over its limit, or a record the import would refuse as damaged, ends the run: the run says
// which record and where it stopped, on standard error, in the log and at the end of the inventory.
TEST_F(RulesReportTest, InventoryFieldFailuresEndTheRun) {
    struct Case {
        const char* what;
        std::string input;
        // This text is expected on standard error alone; the log and the inventory do not hold it.
        std::string overLimit;  // the report of a value over its limit
        int code;
        std::string detail;     // where the record is damaged, when it is
        // True where the posted message carries the damaged record as its one parameter, as for
        // the group and message type records here; the other cases expect a message without
        // parameters.
        bool recordParameter;
    };
    // Both values are one character over their limit, 64 for a comment and 120 for a name, so a
    // limit that is off by one shows up.
    const std::string comment65(65, 'c');
    const std::string name121(121, 'n');
    const Case cases[] = {
        {"a comment of 65 characters",
         "10007,G1,T1,,S1," + comment65 + ",00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n",
         "\nString: " + comment65 + "\n  Its size: 65 is longer than allocated size: 64\n", 10007, "", false},
        {"a group of 121 characters", "10002," + name121 + "\n",
         "\nString: " + name121 + "\n  Its size: 121 is longer than allocated size: 120\n", 10002, "", true},
        {"a message type record without its evaluation type", "10003,G1,T1\n", "", 10003,
         "Line 1, field 4 (evaluation type): the record ends before it\n", true},
        {"an option sequence number of 8 characters", "10009,G,T,,S,a,12345678,O,1,V\n",
         "\nString: 12345678\n  Its size: 8 is longer than allocated size: 7\n", 10009, "", false},
        {"a link without its subscription", "10013,G,T,R\n", "", 10013,
         "Line 1, field 5 (subscription): the record ends before it\n", false},
    };
    const std::string stopped = "The inventory stopped at line 1: the file was not read from line 2 on\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Messages messages;
        const Run r = run(true, c.input + "10003,G,T,E\n");
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.output, title() + c.detail + stopped);
        const std::string report = "\nRecord " + std::to_string(c.code) + ": error -2654: Decoding failure\n";
        // The order matters: the over-long value is reported while the field is taken, before the
        // record's error, the damaged place and the stopping line. The log starts only at the
        // record's error.
        EXPECT_EQ(r.standardError, c.overLimit + report + c.detail + stopped);
        EXPECT_EQ(r.log, report + c.detail + stopped);
        const auto* posted = messages.First(-2654);
        // The assertions end the test here instead of letting the lines below follow a null
        // pointer or index an empty parameter list.
        ASSERT_NE(posted, nullptr);
        if (c.recordParameter) {
            ASSERT_EQ(posted->GetParameterCount(), 1u);
            std::string record = c.input;
            // The parameter holds the record without its line end, so the newline is taken off the
            // input before the comparison.
            record.pop_back();
            EXPECT_EQ(Messages::Parameters(*posted)[0], record);
        } else {
            EXPECT_EQ(posted->GetParameterCount(), 0u);
        }
    }
    // An over-long name of a rule permission is reported and the run goes on.
    Messages messages;
    // Here the over-long name is the message type in field 3. The owner line needs only the user's
    // name, so it still appears, and the result is 1.
    const Run r = run(true, "10010,G," + name121 + ",R,U,Owner,Granted\n");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.output, title() + M(389, {"U"}) + "\n");
    EXPECT_EQ(r.standardError, "\nString: " + name121 + "\n  Its size: 121 is longer than allocated size: 120\n");
}

// The inventory stops where the import would: at a record that cannot be read whole, in the file's
// encoding, with fields missing or too many. What came before stays listed.
// The list stops where the inventory does, with the same words; it reads a record that ends before one
// of its fields as it is.
TEST_F(RulesReportTest, InventoryAndListStopAtADamagedRecordAsTheImportDoes) {
    const std::string head = "R\n10001,5.6\n10000,UTF-8\n10003,G,T,E\n";
    const std::string listed = title() + M(379, {"5.6"}) + "\n" + M(380, {"G", "T", "E"}) + "\n";
    struct Case {
        const char* what;
        std::string record;
        int code;
        std::string detail;
        std::string stopped;
        bool list = true;  // the list stops there too
        // The default fits a record that cannot be decoded. A refused version overrides it with
        // -2710 and a line of an unknown kind with -2645.
        std::string error = "error -2654: Decoding failure";
        // What the inventory and the list hold of the records before it, after the head's.
        std::string listedBefore = "";
        std::string listBefore = "";
    };
    const std::string versionsRead = " is a version no file is read in (the versions read are 2.3, 3.0, 3.1, 3.2, 4.0, "
                                     "4.1 and every one beginning with \"5.\")";
    const Case cases[] = {
        {"a broken escape", "10004,G,T,R\\q,1,0,0,1\n10004,G,T,R2,1,0,0,1\n", 10004,
         "Line 5, field 4 (rule): \"\\q\" begins no escape \\xHH",
         "The inventory stopped at line 5: the file was not read from line 6 on"},
        {"bytes that are no character of the file's encoding", "10004,G,T,R\xFF\xFE,1,0,0,1\n", 10004,
         "Line 5, field 4 (rule): the bytes \"\\xFF\\xFE\" are no character of UTF-8",
         "The inventory stopped at line 5, the last of the file"},
        {"a field too many", "10004,G,T,R1,1,0,0,1,9\n10004,G,T,R2,1,0,0,1\n", 10004,
         "Line 5: the record has 9 fields, where record 10004 holds 8",
         "The inventory stopped at line 5: the file was not read from line 6 on"},
        {"a subscription permission without its value", "10012,G,T,,S,U,Owner\n10003,G,T2,E\n", 10012,
         "Line 5, field 8 (permission value): the record ends before it",
         "The inventory stopped at line 5: the file was not read from line 6 on", false},
        {"a number with more after its digits", "10004,G,T,R1,1x,0,0,1\n10004,G,T,R2,1,0,0,1\n", 10004,
         "Line 5, field 5 (argument count): \"1x\" is no whole number",
         "The inventory stopped at line 5: the file was not read from line 6 on"},
        // A version text that is no number is a version no file is read in.
        {"a version of before 5 with more after its number", "10001,4.1x\n10004,G,T,R2,1,0,0,1\n", 10001,
         "Line 5, field 2 (version): \"4.1x\" is no version number",
         "The inventory stopped at line 5: the file was not read from line 6 on", true,
         "error -2710: Unsupported version of import file 4.1x"},
        {"a version that begins with a blank", "10001, 5.6\n10004,G,T,R2,1,0,0,1\n", 10001,
         "Line 5, field 2 (version): \" 5.6\" is no version number",
         "The inventory stopped at line 5: the file was not read from line 6 on", true,
         "error -2710: Unsupported version of import file  5.6"},
        {"a code with more after its digits", "10004x,G,T,R1,1,0,0,1\n10004,G,T,R2,1,0,0,1\n", 0,
         "Line 5, field 1: \"10004x\" is no record code",
         "The inventory stopped at line 5: the file was not read from line 6 on"},
        // A version number the import does not read is refused as the import refuses it.
        {"a version number no file is read in", "10001,5\n10004,G,T,R2,1,0,0,1\n", 10001,
         "Line 5, field 2 (version): \"5\"" + versionsRead,
         "The inventory stopped at line 5: the file was not read from line 6 on", true,
         "error -2710: Unsupported version of import file 5"},
        {"a later version", "10001,6.0\n", 10001, "Line 5, field 2 (version): \"6.0\"" + versionsRead,
         "The inventory stopped at line 5, the last of the file", true,
         "error -2710: Unsupported version of import file 6.0"},
        {"a version of three numbers", "10001,4.1.1\n10004,G,T,R2,1,0,0,1\n", 10001,
         "Line 5, field 2 (version): \"4.1.1\"" + versionsRead,
         "The inventory stopped at line 5: the file was not read from line 6 on", true,
         "error -2710: Unsupported version of import file 4.1.1"},
        // A line of an unknown kind inside a rule or a subscription: the import stores nothing of the
        // item and stops there.
        {"a line of an unknown kind inside a rule", "10004,G,T,R1,1,0,0,1\n10006,G,T,R1\n10004,G,T,R2,1,0,0,1\n",
         10004, "Line 6: the record is of an unknown kind: its first field is \"10006\"",
         "The inventory stopped at line 6: the file was not read from line 7 on", true,
         "error -2645: Invalid import / export type 10006",
         M(393, {"R1"}) + "\n", "10004,G,T,R1,0\n"},
        {"a line of an unknown kind inside a subscription",
         "10007,G,T,,S,c,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n10008,G,T,,S,putqueue,1\nx10012,G,T,,S,U,"
         "Owner,Granted\n",
         10007, "Line 7: the record is of an unknown kind: its first field is \"x10012\"",
         "The inventory stopped at line 7, the last of the file", true,
         "error -2645: Invalid import / export type 0",
         M(385, {"S", "c"}) + "\n" + M(387, {"putqueue"}) + "\n", "10007,G,T,S,0\n"},
    };
    // Taken before the first run, since each file's 10000 record names an encoding. Comparing the
    // pointers asks for the very same context object afterwards, not just an equal one.
    const auto* before = QORV::UTIK::I18NEncoding::GetDefaultContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Run r = run(true, head + c.record);
        EXPECT_EQ(r.result, 0);
        const std::string said = c.detail + "\n" + c.stopped + "\n";
        EXPECT_EQ(r.output, listed + c.listedBefore + said);
        const std::string report = "\nRecord " + std::to_string(c.code) + ": " + c.error + "\n" + said;
        // Standard error also takes the process's message log here.
        EXPECT_EQ(r.standardError.substr(0, report.size()), report);
        EXPECT_EQ(r.log, report);
        // The process's encoding is the caller's again.
        EXPECT_EQ(QORV::UTIK::I18NEncoding::GetDefaultContext(), before);
        // The list reads a record that ends early as it is, so for that case there is no stop to
        // compare and the list is not run.
        if (!c.list) continue;
        // The list, read by a program, holds only records; the report goes to standard error and the log.
        const Run list = run(false, head + c.record);
        EXPECT_EQ(list.result, 0);
        // The head leaves one line in the list, the one for its 10003 record; the version and
        // encoding records leave none. The stopping text must not appear here, as a program would
        // take it for a record.
        EXPECT_EQ(list.output, guiTitle() + "10003,G,T,0\n" + c.listBefore);
        std::string stopped = c.stopped;
        stopped.replace(0, std::string("The inventory").size(), "The list");
        const std::string listReport =
            "\nRecord " + std::to_string(c.code) + ": " + c.error + "\n" + c.detail + "\n" + stopped + "\n";
        EXPECT_EQ(list.standardError.substr(0, listReport.size()), listReport);
        EXPECT_EQ(list.log, listReport);
        EXPECT_EQ(QORV::UTIK::I18NEncoding::GetDefaultContext(), before);
    }
}

TEST_F(RulesReportTest, GuiListCopiesCommentsAndWritesOneLinePerItem) {
    const std::string header = "#Exported on 2026-12-15T10:00:00\n#User: U, Server: s, Database: d\n#OS: Linux\n";
    const Run full = run(false, header + kTwoGroups);
    // Groups, message types, subscriptions and rules give a line each, in file order and ending in
    // 0. Versions, permissions, options, expressions and links give none. The comment lines come
    // through unchanged, directly below the title.
    EXPECT_EQ(full.output, guiTitle() + header +
                               "10002,G1,0\n10003,G1,T1,0\n10007,G1,T1,S1,0\n10004,G1,T1,R1,0\n10002,G2,0\n"
                               "10003,G2,T1,0\n10004,G2,T1,R2,0\n10003,G2,T2,0\n");
    EXPECT_EQ(full.result, 1);

    // A name not taken leaves its field empty, never the previous record's name.
    const std::string name121(121, 'r');
    const Run names =
        run(false, "10004,G1,T1,R1,1,0,0,1\n10004,G1,T1," + name121 + ",1,0,0,1\n10002\n10007,G1,T1,R1,S1,c\n10007,G1\n");
    // A subscription line leaves out the record's fourth field: 10007,G1,T1,R1,S1,c gives
    // 10007,G1,T1,S1,0. Fields that the record lacks stay as empty places, so 10007,G1 gives
    // 10007,G1,,,0 and the number of commas is the same for each line of that kind.
    EXPECT_EQ(names.output, guiTitle() + "10004,G1,T1,R1,0\n10004,G1,T1,,0\n10002,,0\n10007,G1,T1,S1,0\n10007,G1,,,0\n");
    EXPECT_EQ(names.standardError, "\nString: " + name121 + "\n  Its size: 121 is longer than allocated size: 120\n");
}

TEST_F(RulesReportTest, AnOutputThatCannotBeOpenedLeavesTheInputUnread) {
    // The directories in this path do not exist, so opening the output fails whatever rights the
    // test runs with.
    const std::string output = m_dir.file("no/such/dir/out.txt");
    for (bool inventory : {true, false}) {
        std::stringstream file(kTwoGroups), errors, log;
        ZRRMIe ie(nullptr, file, errors, log, nullptr, nullptr, 5.6f);
        ::testing::internal::CaptureStderr();
        const int result = inventory ? ie.CreateInventory(output.c_str()) : ie.CreateGuiList(output.c_str());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  M(inventory ? 377 : 391, {output.c_str()}) + "\n");
        EXPECT_EQ(result, 0);
        // The read position is still at the start, so the output is opened before anything is
        // taken from the input, and a caller could use the stream again.
        EXPECT_EQ(file.tellg(), 0);
    }
}

TEST_F(RulesReportTest, ARecordThatCannotBeReadEndsWithTheReadFailure) {
    Messages messages;
    // The length is given because the text holds a NUL, at which a plain literal would end. It
    // counts 12 bytes for the first line and 10 for the second, the NUL and the newline included.
    const Run r = run(true, std::string("10003,G,T,E\n10002,G\0x\n", 22));
    EXPECT_EQ(r.result, 0);
    // Named with its line and why; the inventory says where it stopped.
    const std::string said = "Line 2: a NUL byte, which no export file holds (a file in UTF-16 or UTF-32 is full of them)\n"
                             "The inventory stopped at line 2: the file was not read from line 2 on\n";
    EXPECT_EQ(r.output, title() + M(380, {"G", "T", "E"}) + "\n" + said);
    EXPECT_NE(r.standardError.find(said), std::string::npos) << r.standardError;
    EXPECT_TRUE(messages.Has(-2643));
    // Only the first six characters of message 376 are looked for, because the text is built here
    // without its parameters.
    EXPECT_NE(r.standardError.find("\n" + M(376, {}).substr(0, 6)), std::string::npos);
    EXPECT_EQ(ZRGetErrorNo(), -2643);

    // A record over the reader's cap is a read failure too. The list, read by a program, holds only
    // records: the line and why are said on standard error.
    const Run big = run(false, "10002," + std::string(1024 * 1024 + 10, 'x') + "\n");
    EXPECT_EQ(big.result, 0);
    EXPECT_EQ(big.output, guiTitle());
    EXPECT_NE(big.standardError.find("Line 1: a record longer than 1048576 bytes\n"
                                     "The list stopped at line 1: the file was not read from line 1 on\n"),
              std::string::npos)
        << big.standardError;
}

TEST_F(RulesReportTest, AProtectedFileIsReadFromItsDecryptedStream) {
    const std::string key(64, 'a');
    // The variable is set before the encryption and stays set to the end of the test, so sealing
    // and both openings see the same key file.
    ScopedEnv keyFile("QORV_EXPORT_KEY_FILE", m_dir.write("export.key", key + "\n"));
    std::stringstream plain(kTwoGroups), sealed;
    ASSERT_EQ(ZREncrypt(plain, sealed), 1);
    // Counted after the key file is written and before any report runs, so that the later
    // difference comes from the reports alone.
    const auto before = std::distance(std::filesystem::directory_iterator(m_dir.path()), {});
    for (bool inventory : {true, false}) {
        std::stringstream opened;
        // The pass before may have left the end or failure flag set, and seekg does nothing on a
        // failed stream, so the flags are cleared first. Without the rewind the second round would
        // have nothing left to decrypt.
        sealed.clear();
        sealed.seekg(0);
        ASSERT_EQ(ZRDecrypt(sealed, opened), 1);
        const Run overDecrypted = runOn(inventory, opened);
        const Run overPlain = run(inventory, kTwoGroups);
        EXPECT_EQ(overDecrypted.output, overPlain.output);
        EXPECT_EQ(overDecrypted.result, 1);
    }
    // The two outputs and the key file, nothing else.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), before + 2);
}

}  // namespace
