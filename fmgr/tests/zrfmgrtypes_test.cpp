// User-defined types, data type names, data attributes and date/time patterns.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fmgrkit.h"
#include "testing/testusers.h"
#include "testing/rows.h"

namespace {

// Checks user-defined types, the names and ids of data types, the attributes of date/time types
// and the stored date/time patterns. A created type is spread over a code row, a user-type row and
// a grant, and the tests follow all three through create, read, update and delete, including
// changes tried by a second user. Patterns and types can be walked with a first call and then next
// calls until 0 comes back, where error number 0 means the end was reached. Refused calls are
// compared with a dump taken beforehand, since they must change nothing.
ZRFMgrUserDefTypeInfo typeRecord(const std::string& name, const std::string& native, const std::string& routine) {
    ZRFMgrUserDefTypeInfo t;
    std::memset(&t, 0, sizeof t);
    // No byte is held back for a null in these three copies: a text that fills its field leaves it
    // unterminated, so the manager has to find the over-long text within the field's bounds.
    std::memcpy(t.userDefTypeName, name.data(), std::min(name.size(), sizeof t.userDefTypeName));
    std::memcpy(t.nativeTypeName, native.data(), std::min(native.size(), sizeof t.nativeTypeName));
    std::memcpy(t.validationRoutineName, routine.data(), std::min(routine.size(), sizeof t.validationRoutineName));
    // Without this value a create is refused with -2601, as the "wrong guard" case shows.
    t.guard = ZR_RECORD_GUARD;
    return t;
}

// The failure result of GetDataAttrId for the date/time types. Zero can't serve there, because it
// is the valid id of "NONE".
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

}  // namespace

class FMgrTypeTest : public fmgrkit::ManagerTest {
  protected:
    void makeType(const std::string& name, const std::string& native, const std::string& routine) {
        ZRFMgrUserDefTypeInfo t = typeRecord(name, native, routine);
        ASSERT_EQ(1, mo().CreateUserDefinedType(&t)) << name << " " << err();
    }
    // The grant table holds the component's key as text, so the numeric id is converted before it
    // is compared. User-defined types are looked up under hierarchy 22.
    int32_t grants(int hierarchy, uint32_t id) {
        return countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = ? AND CMPNT_KEY = ?", {hierarchy, std::to_string(id)});
    }
    // Counts rows instead of testing for one, so a pattern stored twice is noticed.
    int32_t customPatterns(const std::string& pattern) {
        return countRows("ZRF_CODE", "CD_TYPE = 'ZRF_CUST_DT_TM' AND DSCR = ?", {pattern});
    }
};
QORV_DB_TEST_BACKENDS(FMgrTypeTest);

TEST_P(FMgrTypeTest, ACreatedTypeHasItsRowItsCodeAndAGrant) {
    // The trailing blanks are trimmed in the caller's record too, and the stored name has none, so
    // later look-ups use "MyType".
    ZRFMgrUserDefTypeInfo t = typeRecord("MyType  ", "Ascii_String", "chk");
    ASSERT_EQ(1, mo().CreateUserDefinedType(&t));
    EXPECT_EQ(0, err());
    EXPECT_STREQ("MyType", t.userDefTypeName);

    // 1001 is the first id given to a user-defined type in these tests; the same number links the
    // code row, the user-type row and the grant.
    EXPECT_EQ(1001u, mo().GetCodeId("DATA_TYPE", "MyType"));
    // The native type is stored as its id, 1 for Ascii_String, as the look-up further down
    // confirms.
    EXPECT_EQ(1, queryInt("SELECT NTV_DATATYPE_ID FROM ZRF_USER_TYPE WHERE DATA_TYPE_ID = 1001"));
    EXPECT_EQ("chk", queryText("SELECT VALIDN_ROUTINE FROM ZRF_USER_TYPE WHERE DATA_TYPE_ID = 1001"));
    EXPECT_EQ("MyType", queryText("SELECT DSCR FROM ZRF_CODE WHERE CD_TYPE = 'DATA_TYPE' AND CD_ID = 1001"));
    EXPECT_EQ(1, grants(22, 1001));

    int32_t version = 0;
    char name[] = "MyType";
    EXPECT_EQ(1001u, mo().GetComponentId(name, 22, version));
    EXPECT_EQ(1u, mo().GetCodeId("DATA_TYPE", "Ascii_String"));
    // Zero is the not-found result here, so a caller can tell it from a real id without reading
    // the error number.
    EXPECT_EQ(0u, mo().GetCodeId("DATA_TYPE", "NoSuch"));
    EXPECT_EQ(-2605, err());

    // The next type draws the next id.
    makeType("Other", "MyType", "");
    EXPECT_EQ(1002u, mo().GetCodeId("DATA_TYPE", "Other"));
    EXPECT_EQ(1001, queryInt("SELECT NTV_DATATYPE_ID FROM ZRF_USER_TYPE WHERE DATA_TYPE_ID = 1002"));
}

TEST_P(FMgrTypeTest, RefusedCreatesChangeNothing) {
    makeType("MyType", "Ascii_String", "chk");
    // Taken after MyType exists, so the comparison at the end also covers that type's rows staying
    // as they were.
    const std::string before = dump();
    struct Case {
        const char* what;
        ZRFMgrUserDefTypeInfo record;
        int error;
    };
    // Three kinds of refusal: -2602 for a name that is taken or a native type that is unknown,
    // -2601 for a missing text or wrong guard, and -2607 for a text that is too long.
    std::vector<Case> cases = {
        {"unknown native type", typeRecord("T1", "NoSuch", "r"), -2602},
        {"built-in name", typeRecord("Ascii_String", "Ascii_String", "r"), -2602},
        {"reserved type's name", typeRecord("Not_Applicable", "Ascii_String", "r"), -2602},
        {"existing user type", typeRecord("MyType", "Ascii_Numeric", "r"), -2602},
        {"empty name", typeRecord("", "Ascii_String", "r"), -2601},
        {"blank name", typeRecord("   ", "Ascii_String", "r"), -2601},
        {"empty native", typeRecord("T2", "", "r"), -2601},
        {"wrong guard", typeRecord("T3", "Ascii_String", "r"), -2601},
        {"name of 121 bytes", typeRecord(std::string(121, 'n'), "Ascii_String", "r"), -2607},
        {"routine of 121 bytes", typeRecord("T4", "Ascii_String", std::string(121, 'r')), -2607},
    };
    // Index 7 is the "wrong guard" case, counted from 0. A case inserted before it would shift the
    // position and clear the guard of another record.
    cases[7].record.guard = 0;
    for (Case& c : cases) {
        EXPECT_EQ(0, mo().CreateUserDefinedType(&c.record)) << c.what;
        EXPECT_EQ(c.error, err()) << c.what;
    }
    EXPECT_EQ(0, mo().CreateUserDefinedType(nullptr));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(before, dump());
}

TEST_P(FMgrTypeTest, TypesAreReadByNameAndWalked) {
    ZRFMgrUserDefTypeInfo t = typeRecord("", "", "");
    // On an empty table the first call reports -2605, while the next call returns 0 with no error,
    // just as at the end of a walk.
    EXPECT_EQ(0, mo().GetFirstUserDefinedType(&t));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().GetNextUserDefinedType(&t));
    EXPECT_EQ(0, err());

    makeType("MyType", "Ascii_String", "chk");
    // Covers a quote in the name and an empty routine, both of which must survive the round trip
    // in the walk below.
    makeType("Your'Type", "Ascii_Numeric", "");
    ASSERT_EQ(1, mo().GetUserDefinedType("MyType", &t));
    EXPECT_STREQ("MyType", t.userDefTypeName);
    EXPECT_STREQ("Ascii_String", t.nativeTypeName);
    EXPECT_STREQ("chk", t.validationRoutineName);

    // An unknown name gives -2602, but a built-in name is found among the codes and then lacks a
    // user-type row, which gives -2605.
    EXPECT_EQ(0, mo().GetUserDefinedType("NoSuch", &t));
    EXPECT_EQ(-2602, err());
    EXPECT_EQ(0, mo().GetUserDefinedType("Ascii_String", &t));  // built in: no user-type row
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().GetUserDefinedType("", &t));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().GetUserDefinedType("MyType", nullptr));
    EXPECT_EQ(-2601, err());

    // A set, because the test makes no claim about the order in which the walk returns the types.
    std::set<std::string> seen;
    for (short more = mo().GetFirstUserDefinedType(&t); more == 1; more = mo().GetNextUserDefinedType(&t)) {
        seen.insert(std::string(t.userDefTypeName) + "/" + t.nativeTypeName + "/" + t.validationRoutineName);
    }
    // The loop ends on any 0, so this check separates a finished walk from one that failed
    // partway.
    EXPECT_EQ(0, err());
    EXPECT_EQ((std::set<std::string>{"MyType/Ascii_String/chk", "Your'Type/Ascii_Numeric/"}), seen);
}

TEST_P(FMgrTypeTest, UpdateRenamesAndRebasesOrChangesNothing) {
    makeType("MyType", "Ascii_String", "chk");
    // The record carries a new name and routine beside the unknown native type. If the update
    // wrote before it had resolved the native type, the dump would show a partly changed type.
    ZRFMgrUserDefTypeInfo bad = typeRecord("MyType2", "NoSuch", "chk2");
    const std::string before = dump();
    EXPECT_EQ(0, mo().UpdateUserDefinedType("MyType", &bad));
    EXPECT_EQ(-2602, err());
    ZRFMgrUserDefTypeInfo taken = typeRecord("Ascii_String", "Ascii_Numeric", "chk2");
    // A built-in type's name is no valid target for a rename either.
    EXPECT_EQ(0, mo().UpdateUserDefinedType("MyType", &taken));
    EXPECT_NE(0, err());
    ZRFMgrUserDefTypeInfo unknown = typeRecord("X", "Ascii_Numeric", "");
    EXPECT_EQ(0, mo().UpdateUserDefinedType("NoSuch", &unknown));
    EXPECT_NE(0, err());
    ZRFMgrUserDefTypeInfo wide = typeRecord(std::string(121, 'w'), "Ascii_Numeric", "");
    EXPECT_EQ(0, mo().UpdateUserDefinedType("MyType", &wide));
    EXPECT_EQ(-2607, err());
    EXPECT_EQ(before, dump());

    ZRFMgrUserDefTypeInfo renamed = typeRecord("MyType2", "Ascii_Numeric", "chk2");
    ASSERT_EQ(1, mo().UpdateUserDefinedType("MyType", &renamed));
    EXPECT_EQ(0, err());
    // The rename keeps id 1001, so types that use it as their native type still point to it, and
    // the grant below needs no change.
    EXPECT_EQ(1001u, mo().GetCodeId("DATA_TYPE", "MyType2"));
    EXPECT_EQ(0, countRows("ZRF_CODE", "DSCR = 'MyType'"));
    // The native id moves from 1 to 2, the id of Ascii_Numeric.
    EXPECT_EQ(2, queryInt("SELECT NTV_DATATYPE_ID FROM ZRF_USER_TYPE WHERE DATA_TYPE_ID = 1001"));
    EXPECT_EQ("chk2", queryText("SELECT VALIDN_ROUTINE FROM ZRF_USER_TYPE WHERE DATA_TYPE_ID = 1001"));
    EXPECT_EQ(1, grants(22, 1001));
}

TEST_P(FMgrTypeTest, DeleteRemovesBothRowsAndTheGrant) {
    makeType("MyType", "Ascii_String", "chk");
    const std::string before = dump();
    EXPECT_EQ(0, mo().DeleteUserDefinedType("NoSuch"));
    EXPECT_EQ(-2604, err());
    EXPECT_EQ(0, mo().DeleteUserDefinedType(""));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().DeleteUserDefinedType(nullptr));
    EXPECT_EQ(-2601, err());
    // A built-in type has no grant: refused by the permission step.
    EXPECT_EQ(0, mo().DeleteUserDefinedType("Ascii_String"));
    EXPECT_EQ(-5022, err());
    EXPECT_EQ(before, dump());

    ASSERT_EQ(1, mo().DeleteUserDefinedType("MyType"));
    EXPECT_EQ(0, err());
    // With no condition the whole table is counted; MyType was the only user-defined type.
    EXPECT_EQ(0, countRows("ZRF_USER_TYPE"));
    EXPECT_EQ(0, countRows("ZRF_CODE", "CD_TYPE = 'DATA_TYPE' AND CD_ID = 1001"));
    EXPECT_EQ(0, grants(22, 1001));
}

TEST_P(FMgrTypeTest, DataTypeNamesAndIds) {
    char buffer[121];
    // Filled with x so that each byte the call writes can be told from the bytes it left alone.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(1, mo().GetDataTypeName(2, buffer, 121));
    EXPECT_STREQ("Ascii_Numeric", buffer);
    // The size counts the null: 5 leaves room for four characters, "Asci", and 1 leaves room for
    // the null alone. A cut name still counts as success.
    ASSERT_EQ(1, mo().GetDataTypeName(2, buffer, 5));
    EXPECT_STREQ("Asci", buffer);
    ASSERT_EQ(1, mo().GetDataTypeName(2, buffer, 1));
    EXPECT_STREQ("", buffer);

    struct Refused {
        short id;
        int size;
        int error;
    };
    // Sizes 0 and -4 can't hold even a null, -1 is no id at all, and 99 is a possible id that
    // isn't defined, hence its different error.
    for (const Refused& r : {Refused{2, 0, -2601}, Refused{2, -4, -2601}, Refused{-1, 121, -2601},
                             Refused{99, 121, -2605}}) {
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(0, mo().GetDataTypeName(r.id, buffer, r.size)) << r.id << "/" << r.size;
        EXPECT_EQ(r.error, err()) << r.id << "/" << r.size;
        // Compares all 121 bytes, so a refused call may not even write an empty string.
        EXPECT_EQ(std::string(sizeof buffer, 'x'), std::string(buffer, sizeof buffer)) << r.id << "/" << r.size;
    }
    EXPECT_EQ(0, mo().GetDataTypeName(2, nullptr, 121));
    EXPECT_EQ(-2601, err());

    EXPECT_EQ(1, mo().GetDataType("Ascii_String"));
    EXPECT_EQ(0, err());
    EXPECT_EQ(30, mo().GetDataType("Custom_DateTime"));
    EXPECT_EQ(0, mo().GetDataType("NoSuch"));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().GetDataType(nullptr));
    EXPECT_EQ(-2601, err());
}

TEST_P(FMgrTypeTest, DataAttributesOfTheDateTimeTypes) {
    char text[121] = "anything";
    // For types 27 to 29 the text is output: the call ignores "anything", overwrites it with the
    // type's fixed pattern and returns that pattern's id, 1 to 3.
    EXPECT_EQ(1u, mo().GetDataAttrId(27, text));
    EXPECT_STREQ("YYYYMNDDHHMMSS", text);
    EXPECT_EQ(2u, mo().GetDataAttrId(28, text));
    EXPECT_STREQ("HHMMSS", text);
    EXPECT_EQ(3u, mo().GetDataAttrId(29, text));
    EXPECT_STREQ("YYYYMNDD", text);
    EXPECT_EQ(kAllOnes, mo().GetDataAttrId(27, nullptr));
    EXPECT_EQ(-2606, err());

    // Success leaves the error number as it was.
    EXPECT_EQ(0u, mo().GetDataType("NoSuch"));
    ASSERT_EQ(-2605, err());
    char none[121] = "NONE";
    // For type 30 the text is input, the name of a custom pattern. "NONE" and an empty text both
    // mean no pattern, id 0.
    EXPECT_EQ(0u, mo().GetDataAttrId(30, none));
    EXPECT_EQ(-2605, err());
    char empty[121] = "";
    EXPECT_EQ(0u, mo().GetDataAttrId(30, empty));
    char unknown[121] = "QQ";
    EXPECT_EQ(kAllOnes, mo().GetDataAttrId(30, unknown));
    EXPECT_EQ(-2610, err());
    EXPECT_EQ(kAllOnes, mo().GetDataAttrId(30, nullptr));
    EXPECT_EQ(-2610, err());
    char other[121] = "x";
    // For a type without attributes the result is 0 and the text is left alone; the -2610 read
    // next is still the one from the call before.
    EXPECT_EQ(0u, mo().GetDataAttrId(5, other));
    EXPECT_EQ(-2610, err());
    EXPECT_STREQ("x", other);

    ASSERT_EQ(1, mo().CreateDateTimeFormatString("DD.MM.YYYY"));
    char custom[121] = "DD.MM.YYYY";
    EXPECT_EQ(1001u, mo().GetDataAttrId(30, custom));

    char buffer[121] = "junk";
    // The reverse direction, from id to text. For type 30 id 0 gives "NONE", and other ids are
    // looked up among the custom patterns.
    EXPECT_EQ(1, mo().GetDataAttr(30, 0, buffer));
    EXPECT_STREQ("NONE", buffer);
    EXPECT_EQ(1, mo().GetDataAttr(30, 1001, buffer));
    EXPECT_STREQ("DD.MM.YYYY", buffer);
    EXPECT_EQ(1, mo().GetDataAttr(28, 2, buffer));
    EXPECT_STREQ("HHMMSS", buffer);
    // Type 12 has no attribute, so the id doesn't matter and the buffer is emptied. A null buffer
    // is accepted here, but refused for type 27 below.
    EXPECT_EQ(1, mo().GetDataAttr(12, 7, buffer));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(1, mo().GetDataAttr(12, 7, nullptr));
    EXPECT_EQ(0, mo().GetDataAttr(27, 9, buffer));
    EXPECT_EQ(-2610, err());
    EXPECT_EQ(0, mo().GetDataAttr(30, 1, buffer));  // a default pattern's id is no custom one
    EXPECT_EQ(-2610, err());
    EXPECT_EQ(0, mo().GetDataAttr(27, 1, nullptr));
    EXPECT_EQ(-2610, err());
}

TEST_P(FMgrTypeTest, CustomPatternsAreCreatedOnce) {
    ASSERT_EQ(1, mo().CreateDateTimeFormatString("DD.MM.YYYY"));
    EXPECT_EQ(0, err());
    EXPECT_EQ(1001, queryInt("SELECT CD_ID FROM ZRF_CODE WHERE CD_TYPE = 'ZRF_CUST_DT_TM' AND DSCR = 'DD.MM.YYYY'"));
    const std::string once = dump();
    // Creating the pattern again reports success without adding a row, so callers needn't check
    // first whether it exists.
    ASSERT_EQ(1, mo().CreateDateTimeFormatString("DD.MM.YYYY"));
    EXPECT_EQ(0, err());
    EXPECT_EQ(once, dump());

    // A default pattern's text is still new among the custom ones.
    ASSERT_EQ(1, mo().CreateDateTimeFormatString("HHMMSS"));
    // The id is 1002, directly after 1001, so the repeated create above drew no id.
    EXPECT_EQ(1002, queryInt("SELECT CD_ID FROM ZRF_CODE WHERE CD_TYPE = 'ZRF_CUST_DT_TM' AND DSCR = 'HHMMSS'"));
    ASSERT_EQ(1, mo().CreateDateTimeFormatString("D'M'Y"));
    EXPECT_EQ(1, customPatterns("D'M'Y"));

    const std::string longest(120, 'Y');
    ASSERT_EQ(1, mo().CreateDateTimeFormatString(longest.c_str()));
    EXPECT_EQ(1, customPatterns(longest));

    const std::string before = dump();
    const std::string tooLong(121, 'Y');
    // The count shows that length and null are checked before any statement goes to the database.
    const uint64_t statements = statementsDuring([&] {
        EXPECT_EQ(0, mo().CreateDateTimeFormatString(tooLong.c_str()));
        EXPECT_EQ(-2607, err());
        EXPECT_EQ(0, mo().CreateDateTimeFormatString(nullptr));
        EXPECT_EQ(-2601, err());
    });
    EXPECT_EQ(0u, statements);
    EXPECT_EQ(before, dump());
}

// Two creators of one new pattern at once: the second waits for the first one's lock, then finds the
// pattern there and stores no second row, which would make the pattern unusable by name.
TEST_P(FMgrTypeTest, APatternStoredWhileACreatorWaitedIsNotStoredAgain) {
    // The second creator needs a session of its own, because two managers on one session would
    // share its transaction and not wait for each other.
    std::unique_ptr<ZRSesDBBase> second = db().openSession();
    ASSERT_NE(nullptr, second);
    {
        ZRFMgrDB other(second.get(), 0);
        ASSERT_EQ(0, other.GetErrorNo());
        // The open transaction keeps the first creator's lock after its create has returned, until
        // the commit below.
        ASSERT_EQ(1, session().beginTransaction());
        ASSERT_EQ(1, mo().CreateDateTimeFormatString("YYYY-MN-DD"));
        short result = -1;
        // The thread writes result and the test reads it only after the join, so the two never
        // touch it at the same time.
        std::thread waiter([&] { result = other.CreateDateTimeFormatString("YYYY-MN-DD"); });
        if (isPostgres()) {
            // It waits for the writers' turn at the begin of its own transaction, before any look-up.
            std::unique_ptr<ZRSesDBBase> observer = db().openSession();
            // Counts the other connections to this database that are waiting for a lock; the
            // observer leaves itself out.
            const char* waiting = "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                                  "AND wait_event_type = 'Lock' AND pid <> pg_backend_pid()";
            // The limit turns a waiter that never blocks into a failed check after 60 seconds
            // instead of an endless loop.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (qorv::testing::queryInt(*observer, waiting) == 0 && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(1, qorv::testing::queryInt(*observer, waiting));
        } else {
            // It waits for the writer's lock at the begin of its own transaction.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // The commit has to come before the join: the thread waits for this transaction, so
        // joining first would leave both waiting.
        ASSERT_EQ(1, session().commitTransaction());
        waiter.join();
        EXPECT_EQ(1, result);
        EXPECT_EQ(0, other.GetErrorNo());
    }
    EXPECT_EQ(1, customPatterns("YYYY-MN-DD"));
    char text[121] = "YYYY-MN-DD";
    // The look-up by name finds id 1001, the one the first creator stored, which the second
    // creator's success must not have disturbed.
    EXPECT_EQ(1001u, mo().GetDataAttrId(30, text));
}

TEST_P(FMgrTypeTest, PatternsAreReadByNameAndWalked) {
    char buffer[121] = "";
    EXPECT_EQ(0, mo().GetDateTimeFormatString(static_cast<ZRGetOp>(3), 0, buffer));
    EXPECT_EQ(-2602, err());
    // A next call before any first call is an error, -2602, unlike a next call at the end of a
    // walk, which leaves 0.
    EXPECT_EQ(0, mo().GetDateTimeFormatString(ZRGetNext, 0, buffer));
    EXPECT_EQ(-2602, err());
    EXPECT_EQ(0, mo().GetDateTimeFormatString(ZRGetFirst, 0, nullptr));
    EXPECT_EQ(-2601, err());

    std::vector<std::string> defaults;
    // The second argument chooses the list: 0 walks the default patterns, and the non-zero values
    // used below, 1 and 7, both reach the custom ones.
    for (short more = mo().GetDateTimeFormatString(ZRGetFirst, 0, buffer); more == 1;
         more = mo().GetDateTimeFormatString(ZRGetNext, 0, buffer)) {
        defaults.push_back(buffer);
    }
    EXPECT_EQ(0, err());
    // A vector, because here the order counts; it matches the ids 1, 2 and 3 that GetDataAttrId
    // gives these patterns.
    EXPECT_EQ((std::vector<std::string>{"YYYYMNDDHHMMSS", "HHMMSS", "YYYYMNDD"}), defaults);

    EXPECT_EQ(0, mo().GetDateTimeFormatString(ZRGetFirst, 1, buffer));
    EXPECT_EQ(-2605, err());
    ASSERT_EQ(1, mo().CreateDateTimeFormatString("DD/MM/YY"));
    // For a read by name the buffer is input as well as output, so it has to hold the pattern
    // before the call.
    std::strcpy(buffer, "DD/MM/YY");
    EXPECT_EQ(1, mo().GetDateTimeFormatString(ZRGetByName, 1, buffer));
    EXPECT_STREQ("DD/MM/YY", buffer);
    EXPECT_EQ(0, mo().GetDateTimeFormatString(ZRGetNext, 1, buffer));  // a read by name starts no walk
    EXPECT_EQ(-2602, err());
    EXPECT_EQ(0, mo().GetDateTimeFormatString(ZRGetByName, 0, buffer));  // not among the defaults
    EXPECT_EQ(-2605, err());
    ASSERT_EQ(1, mo().GetDateTimeFormatString(ZRGetFirst, 7, buffer));
    EXPECT_STREQ("DD/MM/YY", buffer);
    // There is one custom pattern, so the second step ends the walk with 0 and no error.
    EXPECT_EQ(0, mo().GetDateTimeFormatString(ZRGetNext, 7, buffer));
    EXPECT_EQ(0, err());
}

// Changes by another participant are refused and leave everything as it was.
class FMgrTypePermissionTest : public qorv::testing::TwoUserDbTest {};
QORV_DB_TEST_BACKENDS(FMgrTypePermissionTest);

TEST_P(FMgrTypePermissionTest, OnlyTheOwnerChangesAType) {
    // The type is created through the owner's session, which gives the owner the grant that the
    // later update and delete depend on.
    ZRFMgrDB owner(&ownerSession(), 0);
    ZRFMgrUserDefTypeInfo t = typeRecord("MyType", "Ascii_String", "chk");
    ASSERT_EQ(1, owner.CreateUserDefinedType(&t));

    ZRFMgrDB other(&otherSession(), 0);
    // The grant and permission tables are dumped along with the type's own rows, so a refused
    // change may not alter who is allowed to do what.
    const std::vector<std::string> tables = {"ZRF_CODE", "ZRF_USER_TYPE", "ZR_CMPNT_GRANT", "ZR_PERMISSION_LIST"};
    const std::string before = qorv::testing::dumpTables(session(), tables);
    ZRFMgrUserDefTypeInfo renamed = typeRecord("Theirs", "Ascii_Numeric", "x");
    EXPECT_EQ(0, other.UpdateUserDefinedType("MyType", &renamed));
    // Update and delete are refused with different numbers, -5021 and -5022.
    EXPECT_EQ(-5021, other.GetErrorNo());
    EXPECT_EQ(0, other.DeleteUserDefinedType("MyType"));
    EXPECT_EQ(-5022, other.GetErrorNo());
    EXPECT_EQ(before, qorv::testing::dumpTables(session(), tables));

    // The owner succeeds with the very record that was refused above, so the refusal came from the
    // user and not from the contents. The delete then has to use the new name.
    EXPECT_EQ(1, owner.UpdateUserDefinedType("MyType", &renamed));
    EXPECT_EQ(1, owner.DeleteUserDefinedType("Theirs"));
    EXPECT_EQ(0, owner.GetErrorNo());
}
