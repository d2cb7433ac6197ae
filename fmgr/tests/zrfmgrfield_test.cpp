// Fields: create, read, walk, rename and delete through the manager.
#include <gtest/gtest.h>

#include <string>

#include "fmgrkit.h"

using fmgrkit::fieldRecord;

class FMgrFieldTest : public fmgrkit::ManagerTest {
  protected:
    // Reads the column without the manager, because GetField hides a difference: an empty comment
    // is stored as one space but read back as an empty string.
    std::string storedComment(const char* name) {
        return queryText("SELECT FLD_COMMENT FROM ZRF_FLD WHERE FLD_NAME = ?", {name});
    }
};
QORV_DB_TEST_BACKENDS(FMgrFieldTest);

TEST_P(FMgrFieldTest, CommentsAreStoredAndReadBackWhole) {
    ZRFMgrFieldInfo empty = fieldRecord("E");
    ASSERT_EQ(1, mo().CreateField(&empty));
    EXPECT_EQ(" ", storedComment("E"));
    // The record starts with a comment in it, so the empty string expected below can only come
    // from the read.
    ZRFMgrFieldInfo read = fieldRecord("", "junk");
    ASSERT_EQ(1, mo().GetField("E", &read));
    EXPECT_STREQ("E", read.fieldName);
    EXPECT_STREQ("", read.fieldComment);

    ZRFMgrFieldInfo abc = fieldRecord("ABC", "abc");
    ASSERT_EQ(1, mo().CreateField(&abc));
    const uint32_t id = mo().GetFieldId("ABC");
    ASSERT_EQ(1, mo().GetField(id, &read));
    EXPECT_STREQ("abc", read.fieldComment) << "the last character is kept";
    ASSERT_EQ(1, mo().GetField("ABC", &read));
    EXPECT_STREQ("abc", read.fieldComment);

    // A comment longer than the column is cut at 254, in the caller's record too.
    ZRFMgrFieldInfo longer = fieldRecord("LONG");
    // With every byte set there is no terminator, so the create must limit its scan by the size of
    // the array. Afterwards strlen gives 254, which shows that it wrote a terminator into this
    // record.
    std::memset(longer.fieldComment, 'c', sizeof longer.fieldComment);  // not even terminated
    ASSERT_EQ(1, mo().CreateField(&longer));
    EXPECT_EQ(std::string(254, 'c'), storedComment("LONG"));
    EXPECT_EQ(254u, std::strlen(longer.fieldComment));
    ASSERT_EQ(1, mo().GetField("LONG", &read));
    EXPECT_EQ(std::string(254, 'c'), read.fieldComment);
}

TEST_P(FMgrFieldTest, BadReads) {
    ZRFMgrFieldInfo f = fieldRecord("");
    // The u suffix picks the overload that takes an id; a plain 0 could also convert to a null
    // name pointer. By id a bad argument answers -2602, by name -2601, and in both a missing row
    // answers -2605.
    EXPECT_EQ(0, mo().GetField(0u, &f));
    EXPECT_EQ(-2602, err());
    EXPECT_EQ(0, mo().GetField(1u, nullptr));
    EXPECT_EQ(-2602, err());
    EXPECT_EQ(0, mo().GetField("NO_SUCH", &f));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().GetField(12345u, &f));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().GetField("NONE", nullptr));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().GetField("", &f));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().GetField(static_cast<const char*>(nullptr), &f));
    EXPECT_EQ(-2601, err());

    // A successful read leaves the error number of the failure before it.
    EXPECT_EQ(0, mo().GetField("NO_SUCH", &f));
    EXPECT_EQ(1, mo().GetField("NONE", &f));
    EXPECT_EQ(-2605, err());
}

TEST_P(FMgrFieldTest, RenameKeepsTheIdAndBindsTheName) {
    ZRFMgrFieldInfo f = fieldRecord("F", "first");
    ASSERT_EQ(1, mo().CreateField(&f));
    const uint32_t id = mo().GetFieldId("F");
    // The apostrophe would end a quoted literal early if the name were pasted into the statement,
    // so this works only with a bound parameter.
    ZRFMgrFieldInfo renamed = fieldRecord("Cust'Id", "second");
    ASSERT_EQ(1, mo().UpdateField("F", &renamed));
    EXPECT_EQ(0, err());
    EXPECT_EQ(id, mo().GetFieldId("Cust'Id"));
    ZRFMgrFieldInfo read = fieldRecord("");
    ASSERT_EQ(1, mo().GetField("Cust'Id", &read));
    EXPECT_STREQ("second", read.fieldComment);

    ZRFMgrFieldInfo blank = fieldRecord("Cust'Id");
    // Updating a field under its own name is no clash, and an empty comment replaces the old one
    // with the single space.
    ASSERT_EQ(1, mo().UpdateField("Cust'Id", &blank));
    EXPECT_EQ(" ", storedComment("Cust'Id"));
}

TEST_P(FMgrFieldTest, RefusedRenamesChangeNothing) {
    ZRFMgrFieldInfo f = fieldRecord("F");
    ZRFMgrFieldInfo g = fieldRecord("G");
    ASSERT_EQ(1, mo().CreateField(&f));
    ASSERT_EQ(1, mo().CreateField(&g));
    const std::string before = dump();

    ZRFMgrFieldInfo overlong = fieldRecord(std::string(121, 'X'));
    uint64_t statements = 1;
    // The counter starts at 1, so the 0 below has to come from this call: the 121-character name
    // is refused before the database is asked.
    statements = statementsDuring([&] { EXPECT_EQ(0, mo().UpdateField("F", &overlong)); });
    EXPECT_EQ(-2607, err());
    EXPECT_EQ(0u, statements);

    ZRFMgrFieldInfo clash = fieldRecord("G", "clash");
    EXPECT_EQ(0, mo().UpdateField("F", &clash));
    // A rename to a taken field name answers -2605, while creating a taken name answers -2604.
    EXPECT_EQ(-2605, err());

    ZRFMgrFieldInfo missing = fieldRecord("H");
    EXPECT_EQ(0, mo().UpdateField("NO_SUCH", &missing));
    EXPECT_NE(0, err());
    EXPECT_EQ(0, mo().UpdateField("F", nullptr));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(before, dump());
}

TEST_P(FMgrFieldTest, ANameIsCreatedOnce) {
    ZRFMgrFieldInfo f = fieldRecord("DUP");
    ASSERT_EQ(1, mo().CreateField(&f));
    ZRFMgrFieldInfo again = fieldRecord("DUP");
    EXPECT_EQ(0, mo().CreateField(&again));
    EXPECT_EQ(-2604, err());
    EXPECT_EQ(1, countRows("ZRF_FLD", "FLD_NAME = ?", {"DUP"}));
}

TEST_P(FMgrFieldTest, DeletesNeverTakeTheReservedRow) {
    EXPECT_EQ(0, mo().DeleteField("NONE"));
    EXPECT_EQ(-5022, err());
    // A manager built with 1 as its second argument has to refuse as well. Its error is read from
    // that object, since err() belongs to the fixture's manager.
    ZRFMgrDB regardless(&session(), 1);
    EXPECT_EQ(0, regardless.DeleteField("NONE"));
    EXPECT_NE(0, regardless.GetErrorNo());
    // Row 0 is what a format field refers to when its field name is "NONE", so losing it would
    // leave such references without a target.
    EXPECT_EQ(1, countRows("ZRF_FLD", "FLD_ID = 0"));

    EXPECT_EQ(0, mo().DeleteField("NO_SUCH"));
    EXPECT_TRUE(err() == -2605 || err() == -5022) << err();
    EXPECT_EQ(0, mo().DeleteField(nullptr));
    EXPECT_EQ(-2601, err());

    ZRFMgrFieldInfo f = fieldRecord("GONE");
    ASSERT_EQ(1, mo().CreateField(&f));
    EXPECT_EQ(1, mo().DeleteField("GONE"));
    EXPECT_EQ(0, err());
    EXPECT_EQ(0, countRows("ZRF_FLD", "FLD_NAME = ?", {"GONE"}));
}
