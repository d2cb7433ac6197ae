// Whole-message parsing and field reads through the Formatter, on the fixture databases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "msginterface.h"
#include "testing/dbfixture.h"
#include "testing/formatfixtures.h"
#include "xrengine/formatter.h"

namespace {

char* Text(const char* s) {
    return const_cast<char*>(s);
}

class ParseTest : public qorv::testing::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(qorv::testing::insertF3(session()));
    }
};
QORV_DB_TEST_BACKENDS(ParseTest);

}  // namespace

TEST_P(ParseTest, ReadsAndSettingsBeforeAParse) {
    Formatter f(&session());
    EXPECT_EQ(f.GetFieldAscii(Text("A"), 0), nullptr);
    EXPECT_EQ(f.GetErrorCode(), 1030);
    EXPECT_EQ(f.GetFieldCount(Text("A")), 0);
    EXPECT_EQ(f.GetErrorCode(), 1030);
    EXPECT_EQ(f.GetFieldAsciiByTag(Text("A"), 0), nullptr);
    EXPECT_EQ(f.GetErrorCode(), 0);
    EXPECT_EQ(f.GetFieldAscii(7, 0), nullptr);
    EXPECT_EQ(f.GetErrorCode(), 1031);

    // The output code set defaults to a copy of the input's and keeps it.
    const char* before = f.GetInputCodeSet();
    ASSERT_NE(before, nullptr);
    std::string input = before;
    EXPECT_EQ(std::string(f.GetOutputCodeSet()), input);
    EXPECT_EQ(f.SetInputCodeSet("UTF-8"), 1);
    EXPECT_EQ(std::string(f.GetOutputCodeSet()), input);

    EXPECT_EQ(f.SetInputCodeSet("ISO-8859-1"), 1);
    EXPECT_EQ(f.SetInputCodeSet("ISO-8859-1"), 1);
    EXPECT_STREQ(f.GetInputCodeSet(), "ISO-8859-1");
    EXPECT_EQ(f.SetInputCodeSet("NO-SUCH-CODESET"), 0);
    EXPECT_STREQ(f.GetInputCodeSet(), "ISO-8859-1");
    EXPECT_EQ(f.SetInputCodeSet(std::string(300, 'x').c_str()), 0);
    EXPECT_EQ(f.SetInputCodeSet(nullptr), 0);

    // By name, then by number, then the first name again: the encoding follows every call.
    EXPECT_EQ(f.SetInputCodeSet(1208), 1);
    EXPECT_STREQ(f.GetInputCodeSet(), "UTF-8");
    EXPECT_EQ(f.SetInputCodeSet("ISO-8859-1"), 1);
    EXPECT_STREQ(f.GetInputCodeSet(), "ISO-8859-1");
    EXPECT_EQ(f.SetInputCodeSet(1208), 1);
    EXPECT_STREQ(f.GetInputCodeSet(), "UTF-8");

    EXPECT_EQ(f.SetInputLocale("tr_TR"), 1);
    EXPECT_STREQ(f.GetInputLocale(), "tr_TR");
    EXPECT_EQ(f.SetInputLocale("zz_NOPE_LOCALE_@@"), 0);
    EXPECT_STREQ(f.GetInputLocale(), "tr_TR");
}
