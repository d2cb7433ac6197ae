// The result log, the logging rule, the spinner and the closing message.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <utik21/processinit.h>

#include "fiekit.h"
#include "testing/capturedmessages.h"

namespace {

using fiekit::StatusLine;
using fiekit::Text;

// A name longer than the array is cut to fit and still ends in a null. The version is 0 unless
// given.
ZRFInventoryItem Item(const char* name, int type, int version = 0) {
    ZRFInventoryItem item;
    std::snprintf(item.name, sizeof item.name, "%s", name);
    item.type = type;
    item.version = version;
    return item;
}

// Each row pairs a status and database error number with the message index and tail it must give.
// Codes -4001 and -4028 map to 1 and 28. The rows with 3067 check codes that have no text of their
// own: -4000, -4032, -4200, -4499 and the positive 5.
TEST(ResultLogTest, StatusLinesByCode) {
    const struct {
        int status;
        int dbError;
        uint32_t index;
        std::string tail;
    } rows[] = {
        {0, 0, 0, ""},          {-4001, 0, 1, ""},       {-4028, 0, 28, ""},      {-4201, 7, 29, " (7)"},
        {-4305, 9, 133, " (9)"}, {-4306, 2, 135, ""},    {-4307, 3, 136, ""}, {-4500, 0, 134, ""},
        {-4029, 0, 137, ""},    {-4030, 0, 138, ""},     {-4031, 0, 139, ""},
        {-4000, 0, 3067, ""},   {-4032, 0, 3067, ""},    {-4200, 0, 3067, ""},    {-4499, 0, 3067, ""},
        {5, 0, 3067, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.status);
        // A new environment for each row keeps the sticky error number of one row, such as the 3
        // of -4307, from turning up in the next row that passes 0.
        fiekit::IeInDir env;
        EXPECT_EQ(row.dbError, env.log().SetStatus(row.status, row.dbError));
        // Type 0 with an empty name and no owner writes no component line, so only the status line
        // is left to compare.
        env.log().LogResult(0, "", nullptr);
        // The plug-in texts hold the number themselves.
        const bool plugin = row.status == -4306 || row.status == -4307;
        // For -4306 with number 2 the 2 is a parameter of text 135, so that row's tail is empty.
        // For -4201 with 7 the number comes after the text, as " (7)".
        const std::string text = plugin ? Text(row.index, row.dbError) : Text(row.index);
        EXPECT_EQ(Text(ZRF_MSG_STATUS_START) + text + row.tail + "\n\n", env.logText());
    }
}

// Neither a zero number nor ResetStatus clears the last database error number.
TEST(ResultLogTest, TheDatabaseErrorNumberIsSticky) {
    fiekit::IeInDir env;
    env.log().SetStatus(-4305, 9);
    env.log().ResetStatus();
    EXPECT_EQ(0, env.log().GetStatus());
    // SetStatus returns the number in effect: the 0 passed here leaves the earlier 9 in place, and
    // the line logged next ends in " (9)".
    EXPECT_EQ(9, env.log().SetStatus(-4201, 0));
    env.log().LogResult(0, "", nullptr);
    EXPECT_EQ(StatusLine(-4201, " (9)") + "\n\n", env.logText());
}

TEST(ResultLogTest, ComponentLinesAndPermissionResults) {
    fiekit::IeInDir env;
    ZRFResultLog& log = env.log();
    log.ResetStatus();
    log.SetPermissionResult(true);
    log.SetStatus(-4302, 4);
    const ZRFInventoryItem owner = Item("M", REC_MAP, 3);
    // With an owner in a permission result, the owner's name and version are written in place of
    // the name argument. That is why NOT-SHOWN must be absent from the log.
    log.LogResult(REC_PERMISSION, "NOT-SHOWN", &owner);
    log.LogStatus("");  // still a permission result
    // ResetStatus also ends the permission result, so the line for F1 is expected in the plain
    // form with status 0.
    log.ResetStatus();
    log.LogResult(REC_FIELD, "F1", nullptr);
    const std::string expected = Text(ZRF_MSG_OWNED_COMPONENT, "Permission", "M") + "\n" +
                                 Text(ZRF_MSG_OWNER, "Map", 3) + "\n" + StatusLine(-4302, " (4)", true) + "\n\n" +
                                 StatusLine(-4302, " (4)", true) + "\n\n" + Text(ZRF_MSG_COMPONENT, "Field", "F1") +
                                 "\n" + StatusLine(0) + "\n\n";
    EXPECT_EQ(expected, env.logText());
    EXPECT_EQ(std::string::npos, env.logText().find("NOT-SHOWN"));
}

TEST(ResultLogTest, StatusWithDetail) {
    fiekit::IeInDir env;
    ZRFResultLog& log = env.log();
    log.SetStatus(ZRF_FILE_OPEN_FAILED, 0);
    log.LogStatus("");
    log.LogStatus("x.exp");
    // The same detail that gives " (x.exp)" after the file open failure is left out for -4032.
    log.SetStatus(-4032, 0);
    log.LogStatus("x.exp");
    log.WriteBracketed("text", 2);
    // A negative depth writes no tabs, just as a depth of 2 writes two.
    log.WriteBracketed("flat", -1);
    EXPECT_EQ(StatusLine(ZRF_FILE_OPEN_FAILED) + "\n\n" + StatusLine(ZRF_FILE_OPEN_FAILED, " (x.exp)") + "\n\n" +
                  StatusLine(-4032) + "\n\n\t\t[text]\n[flat]\n",
              env.logText());
}

TEST(ResultLogTest, ComparisonsNameTheDatabaseValueFirst) {
    fiekit::IeInDir env;
    ZRFResultLog& log = env.log();
    // An empty string, a null pointer and "NONE" count as the same missing value. The match is
    // case-sensitive, so "none" against an empty string is a difference.
    const struct {
        const char* db;
        const char* file;
        bool equal;
    } strings[] = {{"", "NONE", true}, {"NONE", "", true}, {"", "none", false}, {"", "", true}, {"a", "a", true},
                   {nullptr, "", true}, {"a", "b", false}};
    for (const auto& row : strings) {
        // Differences pile up from call to call. Without this, the text left by an unequal row
        // would fail the emptiness check of the next equal one.
        log.ClearDifferences();
        const int result = log.CompareString("label", row.db, row.file);
        EXPECT_EQ(row.equal, result == 0) << (row.db ? row.db : "(null)") << "|" << row.file;
        EXPECT_EQ(row.equal, log.GetDifferences().empty());
    }
    log.ClearDifferences();
    EXPECT_LT(log.CompareString("name", "a", "b"), 0);
    EXPECT_EQ("\tname" + Text(3243) + "a" + Text(3244) + "b" + Text(3245), log.GetDifferences());

    log.ClearDifferences();
    EXPECT_EQ(0, log.CompareInt("n", 4, 4));
    EXPECT_EQ(3, log.CompareInt("length", 5, 2));
    // Only the sign is checked here: INT32_MIN minus INT32_MAX does not fit an int, so the exact
    // difference of the 5 and 2 case cannot be asked for.
    EXPECT_LT(log.CompareInt("big", INT32_MIN, INT32_MAX), 0);
    EXPECT_EQ("\tlength" + Text(3240) + "5" + Text(3241) + "2" + Text(3242) + "\tbig" + Text(3240) +
                  std::to_string(INT32_MIN) + Text(3241) + std::to_string(INT32_MAX) + Text(3242),
              log.GetDifferences());

    log.ClearDifferences();
    const unsigned char a[] = {10, 255};
    const unsigned char b[] = {10, 254};
    // The length limits the comparison. With 0 or 1 bytes the unequal second byte is not reached;
    // with 2, 255 against 254 gives a positive result and both values are shown in hex.
    EXPECT_EQ(0, log.CompareBytes("v", a, b, 0));
    EXPECT_EQ(0, log.CompareBytes("v", a, b, 1));
    EXPECT_GT(log.CompareBytes("value", a, b, 2), 0);
    EXPECT_EQ("\tvalue" + Text(3240) + "0x0aff" + Text(3241) + "0x0afe" + Text(3242), log.GetDifferences());
}

TEST(ResultLogTest, DifferencesGoToTheConsoleAndTheLog) {
    fiekit::IeInDir env;
    ZRFResultLog& log = env.log();
    fiekit::Console console;
    log.ClearDifferences();
    log.SetStatus(ZRF_DIFFERS, 0);
    // No difference has been recorded yet, so the log gets the component line, the status line and
    // one more line end. The heading goes to the error console, whereas PrintDifferences below
    // writes to standard output.
    log.LogDifferences(Item("L1", REC_LITERAL));
    EXPECT_EQ("\n" + Text(ZRF_MSG_DIFFERS_HEADING, "Literal", "L1") + "\n", console.err());
    EXPECT_EQ(Text(ZRF_MSG_COMPONENT, "Literal", "L1") + "\n" + StatusLine(ZRF_DIFFERS) + "\n\n\n", env.logText());
    log.CompareInt("n", 1, 2);
    log.PrintDifferences();
    EXPECT_EQ(log.GetDifferences() + "\n", console.out());
}

TEST(ResultLogTest, FailedItemsOnOneLineOfTheErrorConsole) {
    fiekit::IeInDir env;
    fiekit::Console console;
    env.log().ReportFailedItem(Item("F1", REC_FIELD));
    // The version text 3236 is expected for this map with version 3, but not for the field above
    // with version 0.
    env.log().ReportFailedItem(Item("M", REC_MAP, 3));
    EXPECT_EQ(Text(3235, "Field", "F1") + Text(3237) + "\n" + Text(3235, "Map", "M") + Text(3236, 3) + Text(3237) + "\n",
              console.err());
}

TEST(ResultLogTest, TypeNamesAndHex) {
    // Listed in record type order, with type 1 at index 0, so Field is type 5 and Map is type 18.
    // A name put in the middle would shift the types after it.
    const char* const names[] = {"Format", "Parse Control", "Output Control", "Delimiter", "Field",
                                 "User-Defined Type", "Literal", "Output Master", "Default Control",
                                 "User-Exit Control", "Pre/Post-Fix Control", "Length Control",
                                 "Math Expression Control", "Substitution Control", "Substring Control",
                                 "Trim Control", "Collection Control", "Map", "Map Link", "Format Group",
                                 "Permission", "Plugin"};
    char out[121];
    for (int type = 1; type <= 22; ++type) EXPECT_STREQ(names[type - 1], ZRFTypeName(type, out, 121));
    for (int type : {0, 23, 24, -1}) EXPECT_STREQ("Huh?", ZRFTypeName(type, out, 121));
    std::vector<char> four(4);  // exactly four bytes: a write past them is caught by the address checks
    // The four letters fill the buffer and leave no room for a null, so the result is compared by
    // length and not as a C string.
    ZRFTypeName(1, four.data(), 4);
    EXPECT_EQ("Form", std::string(four.data(), 4));

    // Two bytes need "0x", four digits and a null, seven characters in all. No bytes at all must
    // still give the readable "0x0".
    char hex[8];
    const unsigned char bytes[] = {10, 255};
    ZRFBytesToHex(bytes, hex, 2);
    EXPECT_STREQ("0x0aff", hex);
    ZRFBytesToHex(bytes, hex, 0);
    EXPECT_STREQ("0x0", hex);
}

TEST(ResultLogTest, AfterMainOnlyAnEnabledFlagIsLogged) {
    // g_ieLog is shared by the whole process, so its flags are saved here and put back for the
    // tests that run later.
    const uint32_t flags = g_ieLog.GetEnabledFlags();
    g_ieLog.SetEnabledFlags(flags & ~ZRF_LOG_FLAG);
    {
        qorv::testing::Messages messages;
        ZRF_LOG_STATUS("test", ZRF_UNKNOWN_MODE);
        EXPECT_EQ(std::vector<int>{ZRF_UNKNOWN_MODE}, messages.Codes());  // before main: always
        // A message from before main has severity 0, not the severity tied to the flag.
        EXPECT_EQ(0u, messages.FirstRecord(ZRF_UNKNOWN_MODE)->GetMessage().GetSeverity());
    }
    char program[] = "test";
    char* argv[] = {program, nullptr};
    {
        // From here on in this block the flag decides: the first call is dropped while it is off,
        // and the second is logged once it is back on.
        QORV::UTIK::EnteredMain entered(1, argv);
        qorv::testing::Messages messages;
        ZRF_LOG_STATUS("test", ZRF_UNKNOWN_MODE);
        EXPECT_TRUE(messages.Empty());
        // The flags are restored before the ASSERT below, which leaves the test at once when it
        // fails.
        g_ieLog.SetEnabledFlags(flags);
        ZRF_LOG_STATUS("test", ZRF_UNKNOWN_MODE);
        ASSERT_EQ(std::vector<int>{ZRF_UNKNOWN_MODE}, messages.Codes());
        const auto* record = messages.FirstRecord(ZRF_UNKNOWN_MODE);
        EXPECT_EQ(g_ieLog.GetFlagSeverity(ZRF_LOG_FLAG), record->GetMessage().GetSeverity());
        EXPECT_EQ(7u, record->GetMessage().GetIndex());
        EXPECT_EQ("Fmtport", record->GetLogName());
    }
    g_ieLog.SetEnabledFlags(flags);
}

// Only a log that holds nothing but blanks and line ends is removed.
TEST(ResultLogTest, AnEmptyLogIsRemovedAtTheEnd) {
    qorv::testing::TempDir dir;
    const std::string path = dir.file("Fmtport.log");
    { ZRFResultLog log(path.c_str()); }
    // The removal happens when the log object is destroyed, so each check comes after the block
    // that holds the log.
    EXPECT_FALSE(std::filesystem::exists(path));
    {
        ZRFResultLog log(path.c_str());
        log.GetStream() << "a line" << std::endl;
    }
    EXPECT_TRUE(std::filesystem::exists(path));
    {
        ZRFResultLog log(path.c_str());
        log.GetStream() << "\n  \n";
        // The status line counts as content even for status 0, so the blanks written before it do
        // not get the file removed.
        log.LogResult(0, "", nullptr);
    }
    EXPECT_TRUE(std::filesystem::exists(path));
    {
        // The file still holds the status line of the block above. It can end up blank only
        // because opening the log starts it afresh.
        ZRFResultLog log(path.c_str());
        log.GetStream() << "\n \t\r\n";
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    // The application object's removal follows the same rule.
    fiekit::IeInDir env;
    env.dir().write("a", "\n\nresult\n");
    env.dir().write("b", "\n \n");
    env.ie().RemoveIfEmpty(env.dir().file("a").c_str());
    env.ie().RemoveIfEmpty(env.dir().file("b").c_str());
    // Nothing is asserted for the missing file; the call only has to return.
    env.ie().RemoveIfEmpty(env.dir().file("missing").c_str());
    EXPECT_TRUE(std::filesystem::exists(env.dir().file("a")));
    EXPECT_FALSE(std::filesystem::exists(env.dir().file("b")));
}

TEST(ResultLogTest, ALogThatCannotBeOpenedSaysSo) {
    qorv::testing::TempDir dir;
    // A directory with the log's name makes the open fail whatever rights the test runs with.
    std::filesystem::create_directory(dir.file("Fmtport.log"));
    fiekit::Console console;
    ZRFResultLog log(dir.file("Fmtport.log").c_str());
    EXPECT_EQ(0, log.IsOk());
    EXPECT_EQ(Text(ZRF_MSG_LOG_NOT_OPENED) + "\n\n", console.err());
}

TEST(SpinnerTest, EachStepReplacesTheLastCharacter) {
    fiekit::Console console;
    ZRFSpinner spinner;
    for (int i = 0; i < 5; ++i) spinner.Spin();
    // Each step writes a backspace and then the next of four characters. The fifth step shows the
    // cycle starting again at the slash.
    EXPECT_EQ("\b/\b|\b\\\b-\b/", console.out());
}

// The error file is named only when it is there; the first failure the log holds is quoted, unless a
// later answer resolved it.
TEST(FinishTest, TheClosingMessageSaysWhereToLook) {
    const std::string success = "\n" + Text(ZRF_MSG_SUCCESS) + "\n";
    const std::string look = "\n" + Text(ZRF_MSG_SEE_FILES, "Fmtport.log", "Fmtport.err") + "\n";
    {
        fiekit::IeInDir env;
        fiekit::Console console;
        env.ie().Finish(1);
        // A log that holds nothing is removed at the end: it is not named.
        env.ie().Finish(0);
        EXPECT_EQ(success + "\n" + Text(ZRF_MSG_NOT_CLEAN_NO_FILES) + "\n", console.out());
    }
    {
        fiekit::IeInDir env;
        env.dir().write("Fmtport.err", "x");
        fiekit::Console console;
        // Even a run that ended with 1 points to the error file when there is one. The log is
        // still empty here, so it is named only after a line has been written to it.
        env.ie().Finish(1);
        EXPECT_EQ("\n" + Text(ZRF_MSG_SEE_LOG, "Fmtport.err") + "\n", console.out());
        env.log().GetStream() << "a line" << std::endl;
        env.ie().Finish(1);
        EXPECT_EQ("\n" + Text(ZRF_MSG_SEE_LOG, "Fmtport.err") + "\n" + look, console.out());
    }
    {
        fiekit::IeInDir env;
        env.log().SetStatus(-4006, 0);
        env.log().LogResult(5, "A", nullptr);
        // The answer comes straight after the conflict and takes it back, so the next failure,
        // -4201 with text 29, becomes the first. The later -4014 does not replace it.
        env.log().ConflictResolved();
        env.log().SetStatus(-4201, -2605);
        env.log().LogResult(1, "F", nullptr);
        env.log().SetStatus(-4014, 0);
        env.log().LogResult(0, "", nullptr);
        const std::string first = Text(29) + " (-2605)";
        EXPECT_EQ(first, env.log().GetFirstFailure());
        fiekit::Console console;
        env.ie().Finish(0);
        env.dir().write("Fmtport.err", "x");
        // A result of 1 does not hide a failure held by the log: it is quoted again, now with the
        // error file named as well.
        env.ie().Finish(1);
        EXPECT_EQ("\n" + Text(ZRF_MSG_FAILED_SEE_LOG, first, "Fmtport.log") + "\n\n" +
                      Text(ZRF_MSG_FAILED_SEE_FILES, first, "Fmtport.log", "Fmtport.err") + "\n",
                  console.out());
    }
    {
        // A conflict that stays unresolved is the failure.
        fiekit::IeInDir env;
        env.log().SetStatus(-4006, 0);
        env.log().LogResult(5, "A", nullptr);
        env.log().SetStatus(-4201, -2605);
        env.log().LogStatus("detail");
        // Another failure was logged after the conflict, so this answer comes too late to take it
        // back and text 6 stays the first failure.
        env.log().ConflictResolved();
        EXPECT_EQ(Text(6), env.log().GetFirstFailure());
    }
}

}  // namespace
