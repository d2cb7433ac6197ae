// PermLink: name-to-id look-ups by component kind, map versions, the setters that only store, copies
// without statements, and a look-up that writes nothing.
#include <gtest/gtest.h>

#include <string>

#include "testing/dumptables.h"
#include "testing/formatfixtures.h"
#include "testing/testusers.h"
#include "xrformats/permlink.h"
#include "xrformats/zrfmgrtypes.h"

namespace {

using qorv::testing::insertControl;
using qorv::testing::insertField;
using qorv::testing::insertFormat;
using qorv::testing::insertLiteral;
using qorv::testing::insertMap;

// Stores components of several kinds under ids that all differ, so a look-up that reads the wrong
// table shows as a wrong id and not as a lucky match. Map M has two rows, version 1 with id 5 and
// version 2 with id 6, which the version tests depend on.
class PermLinkTest : public qorv::testing::TwoUserDbTest {
  protected:
    void SetUp() override {
        TwoUserDbTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function. Without this check the
        // inserts would run on a fixture that is half set up.
        if (IsSkipped() || HasFatalFailure()) return;
        ZRSesDBBase& s = session();
        ASSERT_EQ(1, insertField(s, 101, "AMOUNT"));
        ASSERT_EQ(1, insertMap(s, 5, "M", 1));
        ASSERT_EQ(1, insertMap(s, 6, "M", 2));
        ASSERT_EQ(1, insertControl(s, 7, "C1", ZR_CNTL_COLLECTION));
        ASSERT_EQ(1, insertControl(s, 8, "SUB1", ZR_CNTL_SUBSTITUTE));
        ASSERT_EQ(1, insertLiteral(s, 11, "LIT", "x"));
        ASSERT_EQ(1, insertFormat(s, 9, "FMT", true));
    }
    // Adds up the counts of the three sessions, so a statement sent through the wrong one is
    // noticed too.
    uint64_t allStatements() {
        return session().statementCount() + ownerSession().statementCount() + otherSession().statementCount();
    }
};
QORV_DB_TEST_BACKENDS(PermLinkTest);

TEST_P(PermLinkTest, WithoutASessionTheIdIsZeroAndNothingRuns) {
    const uint64_t before = allStatements();
    PermLink none;
    PermLink named(nullptr, "AMOUNT", ZRHierField, 0);
    // Asks again explicitly, so both the constructor and the later call are shown to give id 0
    // without a session. The name is still kept.
    named.SetComponentId();
    EXPECT_EQ(0u, none.GetComponentId());
    EXPECT_STREQ("", none.GetComponentName());
    EXPECT_EQ(nullptr, none.GetSession());
    EXPECT_EQ(0u, named.GetComponentId());
    EXPECT_STREQ("AMOUNT", named.GetComponentName());
    EXPECT_EQ(before, allStatements());
}

TEST_P(PermLinkTest, LooksTheNameUpInTheTableOfItsKind) {
    struct Case {
        int hierarchy;
        const char* name;
        uint32_t id;
    };
    // The expected id 0 stands for "not found", whether the kind, the name or the pairing of both
    // is wrong. The last name would match rows if it became part of the SQL text, so its 0 shows
    // that it is compared as a plain name.
    const Case cases[] = {
        {ZRHierField, "AMOUNT", 101},
        {ZRHierLiteral, "LIT", 11},
        {ZRHierDataType, "Ascii_Numeric", 2},
        {ZRHierCollection, "C1", 7},
        {ZRHierFormat, "FMT", 9},
        {ZRHierSubstitute, "SUB1", 8},
        // A control is found only under its own kind.
        {ZRHierSubstitute, "C1", 0},
        {ZRHierLength, "SUB1", 0},
        {ZRHierCollection, "SUB1", 0},
        // Kinds that name no component.
        {23, "AMOUNT", 0},
        {30, "AMOUNT", 0},
        {19, "AMOUNT", 0},
        {39, "AMOUNT", 0},
        {ZRHierField, "NOPE", 0},
        {ZRHierField, "", 0},
        {ZRHierField, "AMOUNT' OR '1'='1", 0},
    };
    for (const Case& c : cases) {
        PermLink link(&session(), c.name, c.hierarchy, 0);
        EXPECT_EQ(c.id, link.GetComponentId()) << c.hierarchy << " " << c.name;
        EXPECT_EQ(c.hierarchy, link.GetHierarchyId());
        EXPECT_STREQ(c.name, link.GetComponentName());
    }
    EXPECT_EQ(1, countRows("ZRF_FLD", "FLD_ID = 101"));
}

// Versions 0 and -4 both resolve to id 6, and the link then reports version 2, the one it found.
// When nothing is found the requested number stays: 3 for a version that M lacks, 0 for an unknown
// map.
TEST_P(PermLinkTest, AMapVersionBelowOneFindsTheHighestAndKeepsItsNumber) {
    PermLink latest(&session(), "M", ZRHierMap, 0);
    EXPECT_EQ(6u, latest.GetComponentId());
    EXPECT_EQ(2, latest.GetVersion());

    PermLink first(&session(), "M", ZRHierMap, 1);
    EXPECT_EQ(5u, first.GetComponentId());
    EXPECT_EQ(1, first.GetVersion());

    PermLink negative(&session(), "M", ZRHierMap, -4);
    EXPECT_EQ(6u, negative.GetComponentId());
    EXPECT_EQ(2, negative.GetVersion());

    PermLink missing(&session(), "M", ZRHierMap, 3);
    EXPECT_EQ(0u, missing.GetComponentId());
    EXPECT_EQ(3, missing.GetVersion());

    PermLink unknown(&session(), "NOMAP", ZRHierMap, 0);
    EXPECT_EQ(0u, unknown.GetComponentId());
    EXPECT_EQ(0, unknown.GetVersion());
}

// Name, kind, version and session can be changed one at a time, and the old id stays until
// SetComponentId looks up the new combination. In between, the id and the name may belong to
// different components.
TEST_P(PermLinkTest, SettersOnlyStoreUntilSetComponentId) {
    PermLink link(&session(), "AMOUNT", ZRHierField, 0);
    ASSERT_EQ(101u, link.GetComponentId());

    // The null name between two real ones shows that a setter takes null without a statement and
    // can be set again afterwards.
    const uint64_t stored = statementsDuring([&] {
        link.SetComponentName("C1");
        link.SetHierarchyId(ZRHierCollection);
        link.SetVersion(7);
        link.SetComponentName(nullptr);
        link.SetComponentName("C1");
    });
    EXPECT_EQ(0u, stored);
    EXPECT_EQ(101u, link.GetComponentId());
    EXPECT_STREQ("C1", link.GetComponentName());
    EXPECT_EQ(7, link.GetVersion());

    // C1 was stored with id 7 under the collection kind. The version, also set to 7, does not keep
    // a component that is no map from being found.
    link.SetComponentId();
    EXPECT_EQ(7u, link.GetComponentId());

    // A null name reads back as an empty string, and looking it up replaces the earlier id 7 with
    // 0.
    link.SetComponentName(nullptr);
    EXPECT_STREQ("", link.GetComponentName());
    link.SetComponentId();
    EXPECT_EQ(0u, link.GetComponentId());

    // AMOUNT exists, so the 0 here comes from the missing session and not from the name.
    link.SetSession(nullptr);
    link.SetComponentName("AMOUNT");
    link.SetHierarchyId(ZRHierField);
    link.SetComponentId();
    EXPECT_EQ(0u, link.GetComponentId());
}

// The source has already resolved version 0 to 2, and its copies carry that resolved number
// together with the id, name, kind and session.
TEST_P(PermLinkTest, CopiesKeepTheIdWithoutAStatement) {
    PermLink source(&session(), "M", ZRHierMap, 0);
    ASSERT_EQ(6u, source.GetComponentId());
    PermLink target(nullptr, "AMOUNT", ZRHierField, 0);

    const uint64_t statements = statementsDuring([&] {
        PermLink copy(source);
        EXPECT_EQ(6u, copy.GetComponentId());
        EXPECT_EQ(2, copy.GetVersion());
        EXPECT_STREQ("M", copy.GetComponentName());
        EXPECT_EQ(&session(), copy.GetSession());
        target = source;
        // Assigning an object to itself must not lose the name it holds; the checks after the
        // block read it again.
        target = target;
    });
    EXPECT_EQ(0u, statements);
    EXPECT_EQ(6u, target.GetComponentId());
    EXPECT_EQ(ZRHierMap, target.GetHierarchyId());
    EXPECT_EQ(2, target.GetVersion());
    EXPECT_STREQ("M", target.GetComponentName());

    // The copy owns its name.
    source.SetComponentName("Other");
    EXPECT_STREQ("M", target.GetComponentName());
}

// A look-up only reads: a user who is no participant stays none.
TEST_P(PermLinkTest, ALookUpWritesNothing) {
    const std::string before = qorv::testing::dumpTables(session(), qorv::testing::kPermissionTables);
    ASSERT_EQ(0, countRows("ZR_PARTICIPANT", "PARTICIPANT_NAME = ?", {otherName()}));
    // Kind 23 names no component, and the session belongs to a user without a participant row. The
    // dumps before and after cover the permission tables, where a new participant or grant would
    // show.
    PermLink link(&otherSession(), "NOPE", 23, 0);
    EXPECT_EQ(0u, link.GetComponentId());
    EXPECT_EQ(before, qorv::testing::dumpTables(session(), qorv::testing::kPermissionTables));
}

}  // namespace
