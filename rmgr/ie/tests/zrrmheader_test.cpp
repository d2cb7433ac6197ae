// The header lines of a rules export file and its encoding record.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrdate.h"
#include "pvx26tools/zrosline.h"
#include "testing/capturedmessages.h"
#include "testing/rmgrfixtures.h"
#include "testing/testenv.h"
#include "utik21/i18n.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmie.h"

using qorv::testing::Messages;
using qorv::testing::TempDir;

namespace {

// Splits into physical lines and does not join continued ones, unlike a record reader. A final
// line end adds no empty entry: two lines that both end in a newline give two entries.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// The message text with no parameter filled in, used as the fixed beginning of a header line.
std::string M(uint16_t index) {
    return ZRRMText(index).GetText();
}

std::string isoNow() {
    ZRDateTime now;
    now.curDateTime();
    std::ostringstream text;
    now.putISO(text);
    return text.str();
}

class RulesHeaderTest : public qorv::testing::RulesManagerTest {
  protected:
    TempDir m_dir;
};

TEST_P(RulesHeaderTest, HeaderLinesAsWritten) {
    // Covers the rules for copying a header file. The empty line is left out, 120 characters are
    // copied whole, and the line of 130 ends the copying, so "never" behind it does not appear
    // either.
    const std::string header = m_dir.write("header.txt", "first\n\n" + std::string(120, 'w') + "\n" +
                                                             std::string(130, 'x') + "\nnever\n");
    std::stringstream file, errors, log;
    ZRRMIe ie(ZRRMgrSetInspector::store(mgr()), file, errors, log, nullptr, nullptr, 5.6f);
    ie.SetAddHeaderFile(1);
    ie.SetHeaderFile(header.c_str());
    // The time is taken before and after the call, because the second may change in between; the
    // stamp has to equal one of the two.
    const std::string before = isoNow();
    ASSERT_EQ(ie.WriteHeader(&session(), "run 7"), 1);
    const std::string after = isoNow();
    const auto got = lines(file.str());
    // Four standard lines, the caller's "run 7" and two lines from the header file make seven.
    ASSERT_EQ(got.size(), 7u) << file.str();

    const std::string stamp = got[0].substr(1 + M(392).size());
    EXPECT_EQ(got[0].substr(0, 1 + M(392).size()), "#" + M(392));
    EXPECT_TRUE(stamp == before || stamp == after) << stamp;
    // Date, T and time take 10 + 1 + 8 = 19 characters, as in 2026-12-15T10:33:07, which puts the
    // T at index 10.
    EXPECT_EQ(stamp.size(), 19u);
    EXPECT_EQ(stamp[10], 'T');

    // Either property may be null, which is expected to show as an empty value in the line.
    const char* server = session().getProperty(ZR_SES_SERVER);
    const char* database = session().getProperty(ZR_SES_DB_NAME);
    EXPECT_EQ(got[1], "#" + M(394) + session().getUserName() + ", " + M(396) + (server ? server : "") + ", " +
                          M(397) + (database ? database : ""));
    // A session without a description gets text 395 instead. Line ends in a description become
    // colons, "a" and "b" on two lines giving "a:b", so that it cannot break out of its comment
    // line.
    std::string description = session().getDescription() ? session().getDescription() : M(395);
    for (char& c : description)
        if (c == '\n') c = ':';
    EXPECT_EQ(got[2], "#" + M(398) + description);
    std::string os;
    ASSERT_TRUE(ZRGetOSLine(os));
    EXPECT_EQ(got[3], "#OS: " + os);
    EXPECT_EQ(got[4], "#run 7");
    EXPECT_EQ(got[5], "#first");
    EXPECT_EQ(got[6], "#" + std::string(120, 'w'));
}

TEST_P(RulesHeaderTest, TheLastLineOfAHeaderFileWithoutLineEndIsCopied) {
    // The file holds "one\" and "two" with no line end after the latter. The backslash must be
    // copied unchanged, and the end of the file must count as the end of a line.
    const std::string header = m_dir.write("header.txt", "one\\\ntwo");
    std::stringstream file, errors, log;
    ZRRMIe ie(ZRRMgrSetInspector::store(mgr()), file, errors, log, nullptr, nullptr, 5.6f);
    ie.SetAddHeaderFile(1);
    ie.SetHeaderFile(header.c_str());
    ASSERT_EQ(ie.WriteHeader(&session(), ""), 1);
    const auto got = lines(file.str());
    // An empty text from the caller adds no line, so there are four standard lines and two from
    // the file.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[4], "#one\\");
    EXPECT_EQ(got[5], "#two");
}

TEST_P(RulesHeaderTest, AnUnreadableHeaderFileIsReported) {
    // Tries a name with no file behind it and an empty name. With the header file switched on,
    // both are errors and not a reason to go on without it.
    for (const std::string& name : {m_dir.file("missing.txt"), std::string()}) {
        std::stringstream file, errors, log;
        ZRRMIe ie(ZRRMgrSetInspector::store(mgr()), file, errors, log, nullptr, nullptr, 5.6f);
        ie.SetAddHeaderFile(1);
        ie.SetHeaderFile(name.c_str());
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ie.WriteHeader(&session(), "x"), 0);
        auto expected = ZRRMText(406);
        AddStringParameter(expected, name.c_str());
        // Compared in full, since the file name is the parameter filled in, unlike the report 376
        // below, of which just the beginning is checked.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected.GetText() + "\n");
    }
}

// Writing the header reads from the session, so this checks that it neither ends nor commits a
// transaction already open there.
TEST_P(RulesHeaderTest, TheCallersTransactionStaysAsItWas) {
    ZRRMVDb* store = ZRRMgrSetInspector::store(mgr());
    ASSERT_EQ(session().beginTransaction(), 1);
    const ZRRApp app = qorv::testing::appKey("OPEN");
    const ZRRAppData data = qorv::testing::appData();
    ASSERT_EQ(store->AddApp(&app, &data), 1);
    std::stringstream file, errors, log;
    ZRRMIe ie(store, file, errors, log, nullptr, nullptr, 5.6f);
    ASSERT_EQ(ie.WriteHeader(&session(), "x"), 1);
    EXPECT_TRUE(session().inTransaction());
    // The caller's session still sees its row, so nothing was rolled back; the second session
    // below sees none, so nothing was committed.
    EXPECT_EQ(countRows("ZRR_APP", "APP_NAME = ?", {ZRSqlParam("OPEN")}), 1);
    {
        auto second = db().openSession();
        EXPECT_EQ(qorv::testing::countRows(*second, "ZRR_APP", "APP_NAME = ?", {ZRSqlParam("OPEN")}), 0);
    }
    ASSERT_EQ(session().commitTransaction(), 1);
    EXPECT_EQ(countRows("ZRR_APP", "APP_NAME = ?", {ZRSqlParam("OPEN")}), 1);
}

TEST_P(RulesHeaderTest, TheEncodingRecordNamesTheDefaultEncoding) {
    std::stringstream file, errors, log;
    ZRRMIe ie(ZRRMgrSetInspector::store(mgr()), file, errors, log, nullptr, nullptr, 5.6f);
    ASSERT_EQ(ie.WriteEncoding(file, 0), 1);
    EXPECT_EQ(file.str(), std::string("10000,") + QORV::UTIK::I18NEncoding::GetDefaultContext()->GetName() + "\n");

    // A stream that refuses the record: -2654 and the report.
    std::stringstream broken;
    // With badbit set beforehand each write to the stream fails, so the error path is reached
    // without a special buffer.
    broken.setstate(std::ios::badbit);
    Messages messages;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ie.WriteEncoding(broken, 0), 0);
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(messages.Has(-2654));
    auto expected = ZRRMText(376);
    AddInt32Parameter(expected, 10000);
    AddInt32Parameter(expected, -2654);
    // The error text is not filled in, so just the beginning is compared; the extra 1 stands for
    // the line end in front of the report.
    EXPECT_EQ(reported.substr(0, 1 + expected.GetText().size()), "\n" + expected.GetText());
}

QORV_DB_TEST_BACKENDS(RulesHeaderTest);

}  // namespace
