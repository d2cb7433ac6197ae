// The manager over a real database: construction, counters, lookups, cursors, the seed rows it
// relies on, and the permission steps around changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fmgrkit.h"
#include "pvx26base/zrdbopen.h"
#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrstatementfault.h"
#include "testing/formatfixtures.h"
#include "testing/interleavedsession.h"
#include "testing/onecommitreads.h"
#include "testing/testusers.h"
#include "xrengine/namevaluepair.h"

using fmgrkit::delimiterRecord;
using fmgrkit::fieldRecord;
using fmgrkit::literalRecord;
using qorv::testing::Row;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own to run under
// for each backend.
class FMgrFrameTest : public fmgrkit::ManagerTest {};
QORV_DB_TEST_BACKENDS(FMgrFrameTest);

// ---- construction and counters ----

// Construction writes nothing; the first component made makes the session user a participant, once.
TEST_P(FMgrFrameTest, TheFirstComponentMadeMakesTheSessionUserAParticipant) {
    EXPECT_EQ(0, err());
    EXPECT_EQ(0, countRows("ZR_PARTICIPANT"));
    // The counter still at 0 shows that construction drew no participant id either.
    EXPECT_EQ(0, queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'PARTICIPANT_ID'"));
    ZRFMgrFieldInfo one = fieldRecord("ONE");
    ASSERT_EQ(1, mo().CreateField(&one)) << err();
    EXPECT_EQ(1, countRows("ZR_PARTICIPANT", "PARTICIPANT_NAME = ?", {session().getUserName()}));
    // A second manager on the same session has to find the participant that the first one made,
    // not add another row under the same name.
    ZRFMgrDB again(&session(), 0);
    EXPECT_EQ(0, again.GetErrorNo());
    ZRFMgrFieldInfo two = fieldRecord("TWO");
    ASSERT_EQ(1, again.CreateField(&two)) << again.GetErrorNo();
    EXPECT_EQ(1, countRows("ZR_PARTICIPANT", "PARTICIPANT_NAME = ?", {session().getUserName()}));
}

TEST_P(FMgrFrameTest, AUserNameTooLongForAParticipantLeavesAUsableObject) {
    if (isPostgres()) GTEST_SKIP() << "the user name is a SQLite session's own";
    zr::db::SQLiteOptions options;
    // Forty characters are more than a participant's name may have, which makes the manager's
    // construction report an error.
    options.user = std::string(40, 'u');
    std::unique_ptr<ZRSesDBBase> longUser = zr::db::openSQLite(db().location(), options);
    ASSERT_NE(nullptr, longUser);
    {
        // The error from construction doesn't disable the object: a plain read of the seeded field
        // NONE still works and returns 1. The block ends the manager before the rows are counted.
        ZRFMgrDB manager(longUser.get(), 0);
        EXPECT_EQ(-2604, manager.GetErrorNo());
        ZRFMgrFieldInfo none = fieldRecord("");
        EXPECT_EQ(1, manager.GetField("NONE", &none));
        EXPECT_STREQ("NONE", none.fieldName);
    }
    // The name isn't stored in a shortened form or in full.
    EXPECT_EQ(0, countRows("ZR_PARTICIPANT", "PARTICIPANT_NAME = ?", {options.user}));
}

// Pins the draw to a single statement. A separate read and update would leave a gap in which
// another session could draw the same number.
TEST_P(FMgrFrameTest, NextIdDrawsFromTheCounterWithOneStatement) {
    uint32_t first = 0, second = 0;
    EXPECT_EQ(1u, statementsDuring([&] { first = mo().GetNextId("ZRF_FLD"); }));
    EXPECT_EQ(1u, statementsDuring([&] { second = mo().GetNextId("ZRF_FLD"); }));
    EXPECT_EQ(1u, first);
    EXPECT_EQ(2u, second);
    EXPECT_EQ(0, err());

    const int counters = countRows("ZRF_ID_CNTR");
    // An unknown counter gives 0, which is no valid id, and the row count shows that none is
    // created for it on the way.
    EXPECT_EQ(0u, mo().GetNextId("NO_SUCH"));
    EXPECT_EQ(-2604, err());
    EXPECT_EQ(counters, countRows("ZRF_ID_CNTR"));
}

TEST_P(FMgrFrameTest, ComponentIdIsTheValueBeforeTheIncrement) {
    EXPECT_EQ(1u, mo().GetNextCmpntId(29));
    EXPECT_EQ(2u, mo().GetNextCmpntId(29));
    EXPECT_EQ(0, err());
    // This row holds the next id to hand out, not the last one drawn: after 1 and 2 were drawn it
    // stands at 3.
    EXPECT_EQ(3, queryInt("SELECT ID FROM ZR_CMPNT WHERE TYPE = 29 AND VERSION = 0"));
    // No ZR_CMPNT row has this type, so there is nothing to draw from and the result is 0 with an
    // error.
    EXPECT_EQ(0u, mo().GetNextCmpntId(4711));
    EXPECT_EQ(-2604, err());
}

// The other tests here lean on these rows too; the field walk, for example, expects NONE beside
// the fields it inserts.
TEST_P(FMgrFrameTest, SeedRowsTheManagerReliesOn) {
    for (const char* counter : {"ZRF_FMT", "ZRF_FLD", "ZRF_LITRL", "ZRF_INPUT_CNTL", "ZRF_USER_TYPE", "ZRF_OUT_MSTR",
                                "ZRF_CNTL_DSCR", "ZRF_FMT_GRP"}) {
        EXPECT_EQ(1, countRows("ZRF_ID_CNTR", "ID_TYPE = ?", {counter})) << counter;
    }
    for (const char* sql : {"SELECT LITRL_NAME FROM ZRF_LITRL WHERE LITRL_ID = 0",
                            "SELECT FLD_NAME FROM ZRF_FLD WHERE FLD_ID = 0",
                            "SELECT CNTL_NAME FROM ZRF_INPUT_CNTL WHERE INPUT_CNTL_ID = 0",
                            "SELECT CNTL_NAME FROM ZRF_OUT_MSTR WHERE OUTPUT_CNTL_ID = 0",
                            "SELECT CNTL_NAME FROM ZRF_CNTL_DSCR WHERE CNTL_ID = 0"}) {
        EXPECT_EQ("NONE", queryText(sql)) << sql;
    }
    // BETWEEN includes both ends, so these are the six control ids from 0 to 5.
    EXPECT_EQ(6, countRows("ZRF_CNTL_DSCR", "CNTL_ID BETWEEN 0 AND 5"));
    EXPECT_EQ(1, countRows("ZR_CMPNT", "TYPE = 29 AND VERSION = 0"));
}

// ---- lookups ----

namespace {

// One row named `name` (id `id`) in every table the lookups read.
void insertNamedRows(ZRSesDBBase& s, int32_t id, const std::string& name) {
    // The rows go straight into the tables without the manager, so no create step runs for them.
    // One id in every table lets a single expected number serve all the lookups. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(1, qorv::testing::insertFormat(s, id, name, true));
    ASSERT_EQ(1, Row("ZRF_FMT_GRP").set("FMT_GRP_ID", id).set("FMT_GRP_NAME", name).insert(s));
    ASSERT_EQ(1, qorv::testing::insertField(s, id, name));
    ASSERT_EQ(1, qorv::testing::insertLiteral(s, id, name, ","));
    qorv::testing::InputControlRow input;
    input.id = id;
    input.name = name;
    ASSERT_EQ(1, input.insert(s));
    qorv::testing::OutputMasterRow master;
    master.id = id;
    master.name = name;
    // A value that isn't 0, so that a lookup that also returns the field type can be told from one
    // that leaves it untouched.
    master.fieldType = 7;
    ASSERT_EQ(1, master.insert(s));
    // Control type 1 is the one the lookup with ZR_CNTL_SUBSTITUTE finds.
    ASSERT_EQ(1, qorv::testing::insertControl(s, id, name, 1));
}

}  // namespace

// The apostrophe in "Dealer's Code" would end a quoted SQL text early if the name were pasted in.
// The second name, pasted between quotes, would read 'x' OR '1'='1' and match every row; as a
// bound value it is just a name that no row has.
TEST_P(FMgrFrameTest, LookupsBindTheirNames) {
    insertNamedRows(session(), 41, "Dealer's Code");
    insertNamedRows(session(), 42, "Other");
    ZRFMgrDB& m = mo();
    short fieldType = 0;
    struct Lookup {
        const char* what;
        std::function<uint32_t(const char*)> call;
    };
    // Wrapping each method in the same signature lets one loop hold them all to the same results:
    // 41 for the known name, and 0 with -2605 for the unknown one.
    const Lookup lookups[] = {
        {"GetFormatId", [&](const char* n) { return m.GetFormatId(n); }},
        {"GetFormatGroupId", [&](const char* n) { return m.GetFormatGroupId(n); }},
        {"GetFieldId", [&](const char* n) { return m.GetFieldId(n); }},
        {"GetDelimId", [&](const char* n) { return m.GetDelimId(n); }},
        {"GetLiteralId", [&](const char* n) { return m.GetLiteralId(n); }},
        {"GetParseControlId", [&](const char* n) { return m.GetParseControlId(n); }},
        {"GetOutMstrCntlId", [&](const char* n) { return m.GetOutMstrCntlId(n); }},
        {"GetOutMstrCntlIdAndFieldType", [&](const char* n) { return m.GetOutMstrCntlIdAndFieldType(n, fieldType); }},
        {"GetCntlId", [&](const char* n) { return m.GetCntlId(n, ZR_CNTL_SUBSTITUTE); }},
    };
    for (const Lookup& l : lookups) {
        EXPECT_EQ(41u, l.call("Dealer's Code")) << l.what;
        EXPECT_EQ(0, err()) << l.what;
        EXPECT_EQ(0u, l.call("x' OR '1'='1")) << l.what;
        EXPECT_EQ(-2605, err()) << l.what;
    }
    // The loop's last call of this method used the unknown name, so the known one is looked up
    // again before its field type is checked.
    EXPECT_EQ(41u, m.GetOutMstrCntlIdAndFieldType("Dealer's Code", fieldType));
    EXPECT_EQ(7, fieldType);
    // The name exists, but only as a control of another type, so this counts as not found.
    EXPECT_EQ(0u, m.GetCntlId("Dealer's Code", ZR_CNTL_TRIM)) << "the control type is part of the key";
    EXPECT_EQ(-2605, err());
}

// The format is checked before anything is sent to the database: it must hold exactly one %s, with
// or without quotes around it.
TEST_P(FMgrFrameTest, GetIdTakesOneTextPlaceholderOnly) {
    insertNamedRows(session(), 41, "Dealer's Code");
    EXPECT_EQ(41u, mo().GetId("SELECT FLD_ID FROM ZRF_FLD WHERE FLD_NAME = '%s'", "Dealer's Code"));
    EXPECT_EQ(0, err());
    EXPECT_EQ(41u, mo().GetId("SELECT FLD_ID FROM ZRF_FLD WHERE FLD_NAME = %s", "Dealer's Code"));
    EXPECT_EQ(0, err());

    // Each format breaks the rule in its own way: two placeholders, a number instead of text, an
    // extra %n, a %n in place of the %s, and no placeholder at all.
    for (const char* format : {"SELECT FLD_ID FROM ZRF_FLD WHERE FLD_NAME = '%s' OR FLD_NAME = '%s'",
                               "SELECT FLD_ID FROM ZRF_FLD WHERE FLD_ID = %d",
                               "SELECT FLD_ID FROM ZRF_FLD WHERE FLD_NAME = '%s'%n",
                               "SELECT FLD_ID FROM ZRF_FLD WHERE FLD_NAME = '%n'",
                               "SELECT FLD_ID FROM ZRF_FLD"}) {
        // Starting at 1 makes sure that the 0 checked below came from the call.
        uint32_t id = 1;
        EXPECT_EQ(0u, statementsDuring([&] { id = mo().GetId(format, "Dealer's Code"); })) << format;
        EXPECT_EQ(0u, id) << format;
        EXPECT_EQ(-2604, err()) << format;
    }

    const int fields = countRows("ZRF_FLD");
    // This format has its one placeholder, so it isn't refused as the ones above are. No field is
    // named A, hence -2605, and the unchanged row count shows that the text after the semicolon
    // had no effect.
    EXPECT_EQ(0u, mo().GetId("SELECT FLD_ID FROM ZRF_FLD WHERE FLD_NAME = '%s'; DELETE FROM ZRF_FLD", "A"));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(fields, countRows("ZRF_FLD"));
}

TEST_P(FMgrFrameTest, ComponentIdPerKind) {
    insertNamedRows(session(), 41, "Dealer's Code");
    // Pairs each component kind with the type of the control row it must find. The types don't
    // simply count up with the kinds: 35 goes with 5, but 36 with 7 and 26 with 11.
    const struct {
        int kind;
        int32_t type;
    } controls[] = {{26, 11}, {31, 1}, {32, 2}, {33, 3}, {34, 4}, {35, 5}, {36, 7}, {37, 8}, {38, 12}};
    for (const auto& c : controls) {
        // The id carries the kind, 126 for kind 26 and 138 for kind 38, so a kind mapped to the
        // wrong type can't return the right number by chance.
        ASSERT_EQ(1, qorv::testing::insertControl(session(), 100 + c.kind, "C" + std::to_string(c.kind), c.type));
    }
    char name[ZRFMGR_NAME_SIZE] = "Dealer's Code";
    int32_t version = 0;
    // These kinds don't depend on a control type; each finds the row with id 41 in its own table.
    for (int kind : {20, 21, 24, 25, 27, 28}) {
        EXPECT_EQ(41u, mo().GetComponentId(name, kind, version)) << kind;
        EXPECT_EQ(0, err()) << kind;
    }
    for (const auto& c : controls) {
        // The method takes a writable char array, so the name is kept in a string whose buffer can
        // be handed over.
        std::string controlName = "C" + std::to_string(c.kind);
        EXPECT_EQ(static_cast<uint32_t>(100 + c.kind), mo().GetComponentId(controlName.data(), c.kind, version))
            << c.kind;
        EXPECT_EQ(0, err()) << c.kind;
    }
    char unknown[] = "unknown";
    for (int kind : {20, 21, 24, 25, 26, 27, 28, 31, 38}) {
        EXPECT_EQ(0u, mo().GetComponentId(unknown, kind, version)) << kind;
        EXPECT_EQ(-2605, err()) << kind;
    }
    // Kinds that name no component leave the error number as it was.
    for (int kind : {19, 23, 30, 39, -1}) {
        EXPECT_EQ(0u, mo().GetComponentId(name, kind, version)) << kind;
        EXPECT_EQ(-2605, err()) << kind;
    }
}

// ---- cursors ----

namespace {

// Walks all fields from the start and returns their names. Inserting into a set reports a name
// handed out twice, which the returned set alone would hide. Callers check the manager's error
// number afterwards, because a failed step and the end of the rows both stop the loop.
std::set<std::string> walkFields(ZRFMgrDB& m) {
    std::set<std::string> names;
    ZRFMgrFieldInfo f = fieldRecord("");
    for (short more = m.GetFirstField(&f); more == 1; more = m.GetNextField(&f)) {
        EXPECT_TRUE(names.insert(f.fieldName).second) << "handed out twice: " << f.fieldName;
    }
    return names;
}

}  // namespace

TEST_P(FMgrFrameTest, FieldWalkHandsOutEveryRowOnce) {
    ZRFMgrFieldInfo f = fieldRecord("");
    // Asking for the next field before any first one is answered like the end of a walk: 0 and no
    // error.
    EXPECT_EQ(0, mo().GetNextField(&f)) << "no walk started";
    EXPECT_EQ(0, err());

    ASSERT_TRUE(qorv::testing::insertFixtureFields(session()));
    EXPECT_EQ((std::set<std::string>{"NONE", "A", "B", "C"}), walkFields(mo()));
    EXPECT_EQ(0, err()) << "the end of a walk is no error";
    // A step past the end stays at the end; it neither starts again nor reports an error.
    EXPECT_EQ(0, mo().GetNextField(&f));
    EXPECT_EQ(0, err());
}

TEST_P(FMgrFrameTest, WalksOfDifferentKindsInterleave) {
    ASSERT_TRUE(qorv::testing::insertFixtureFields(session()));
    ASSERT_TRUE(qorv::testing::insertFixtureLiterals(session()));
    ZRFMgrFieldInfo f = fieldRecord("");
    ZRFMgrDelimiterInfo d = delimiterRecord("", "");
    std::vector<std::string> fields, delimiters;
    ASSERT_EQ(1, mo().GetFirstField(&f));
    fields.push_back(f.fieldName);
    ASSERT_EQ(1, mo().GetFirstDelimiter(&d));
    delimiters.push_back(d.delimiterName);
    // The loop stops only in a round where both walks have ended. With four fields and three
    // delimiters, the delimiter walk ends one round sooner and is asked again while the field walk
    // finishes, so this also covers stepping an ended walk beside a live one.
    while (true) {
        const short moreF = mo().GetNextField(&f);
        if (moreF) fields.push_back(f.fieldName);
        const short moreD = mo().GetNextDelimiter(&d);
        if (moreD) delimiters.push_back(d.delimiterName);
        if (!moreF && !moreD) break;
    }
    // Comparing the size as well as the set catches a row handed out twice, which the set would
    // merge.
    EXPECT_EQ(4u, fields.size());
    EXPECT_EQ((std::set<std::string>{"NONE", "A", "B", "C"}), std::set<std::string>(fields.begin(), fields.end()));
    EXPECT_EQ(3u, delimiters.size());
}

// NONE is the only field when the walk starts, so the row inserted afterwards must not turn up as
// a second step. A new walk reads the table again and finds it.
TEST_P(FMgrFrameTest, AWalkIsASnapshot) {
    ZRFMgrFieldInfo f = fieldRecord("");
    ASSERT_EQ(1, mo().GetFirstField(&f));
    ASSERT_EQ(1, qorv::testing::insertField(session(), 77, "LATE"));
    EXPECT_EQ(0, mo().GetNextField(&f));
    EXPECT_EQ(1u, walkFields(mo()).count("LATE"));
}

TEST_P(FMgrFrameTest, BadReadRequests) {
    ZRFMgrLiteralInfo l = literalRecord("NONE", "");
    // The cast makes an operation number that the manager doesn't know; it is refused with an
    // error, not treated as one of the others.
    EXPECT_EQ(0, mo().GetLiteral(static_cast<ZRGetOp>(3), &l));
    EXPECT_EQ(-2602, err());
    ASSERT_EQ(1, mo().GetLiteral(ZRGetByName, &l));
    // The read by name before this starts no walk, so there is nothing to continue. Unlike
    // GetNextField without a walk, this form reports an error.
    EXPECT_EQ(0, mo().GetLiteral(ZRGetNext, &l));
    EXPECT_EQ(-2602, err());
    // A missing record gives -2601 whether the call would start a walk or continue one.
    EXPECT_EQ(0, mo().GetFirstField(nullptr));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().GetNextDelimiter(nullptr));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().GetLiteral(ZRGetFirst, nullptr));
    EXPECT_EQ(-2601, err());
}

TEST_P(FMgrFrameTest, CreateFieldNameRules) {
    // The longest name allowed: 120 characters and the closing 0 fill the 121 bytes of a record's
    // name.
    const std::string exact(120, 'N');
    ZRFMgrFieldInfo f = fieldRecord(exact);
    EXPECT_EQ(1, mo().CreateField(&f));
    EXPECT_EQ(exact, queryText("SELECT FLD_NAME FROM ZRF_FLD WHERE FLD_NAME = ?", {exact}));

    // Taken after the valid create, so the comparison below shows that none of the refused ones
    // wrote anything.
    const std::string before = dump();
    struct Case {
        const char* what;
        ZRFMgrFieldInfo record;
        int32_t error;
    };
    // One character too many puts a letter in byte 120, where the closing 0 belongs. The name
    // would then have no end inside its field, and this gets an error number of its own.
    ZRFMgrFieldInfo overlong = fieldRecord(std::string(121, 'L'));
    ZRFMgrFieldInfo empty = fieldRecord("");
    ZRFMgrFieldInfo blanks = fieldRecord("   ");
    ZRFMgrFieldInfo unguarded = fieldRecord("G1");
    // The name is valid here, so only the guard word can cause the refusal.
    unguarded.guard = 0;
    Case cases[] = {{"byte 120 not 0", overlong, -2607},
                    {"empty", empty, -2601},
                    {"blanks only", blanks, -2601},
                    {"wrong guard word", unguarded, -2601}};
    for (Case& c : cases) {
        // Both values start out wrong, so a call that didn't run would fail the checks. No
        // statement at all means that the record is judged before the database is asked.
        uint64_t statements = 1;
        short result = 1;
        statements = statementsDuring([&] { result = mo().CreateField(&c.record); });
        EXPECT_EQ(0, result) << c.what;
        EXPECT_EQ(c.error, err()) << c.what;
        EXPECT_EQ(0u, statements) << c.what;
    }
    EXPECT_EQ(0, mo().CreateField(nullptr));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(before, dump());

    ZRFMgrFieldInfo padded = fieldRecord("  F1   ");
    // Blanks on both sides are cut off, and the cut name is also written back into the caller's
    // record: "  F1   " becomes "F1" there as well as in the table.
    EXPECT_EQ(1, mo().CreateField(&padded));
    EXPECT_STREQ("F1", padded.fieldName);
    EXPECT_EQ(1, countRows("ZRF_FLD", "FLD_NAME = ?", {"F1"}));
}

// ---- permission steps ----

class FMgrPermissionTest : public qorv::testing::TwoUserDbTest {
  protected:
    // Covers grants as well as components, so comparing two dumps shows whether a refused change
    // touched either.
    std::string dump() {
        return qorv::testing::dumpTables(session(), qorv::testing::kPermissionTables) +
               qorv::testing::dumpTables(session(), qorv::testing::kFormatTables);
    }
    // Finds a component's grant by its hierarchy and its id written as text. The tests read a 0 as
    // no grant.
    int32_t grantOf(int hierarchy, uint32_t id) {
        return queryInt("SELECT GRANT_ID FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = ? AND CMPNT_KEY = ?",
                        {hierarchy, std::to_string(id)});
    }
    // Returns the user's rights under a grant as texts such as "Owner=Granted". A failed query
    // gives no rows to loop over and so an empty set, and the tests looking for a right then fail.
    std::set<std::string> rightsOf(int32_t grant, const std::string& user) {
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        const int rows = st->execute(
            "SELECT L.ATTR_NAME, L.ATTR_VAL FROM ZR_PERMISSION_LIST L, ZR_PARTICIPANT P "
            "WHERE L.PARTICIPANT_ID = P.PARTICIPANT_ID AND L.GRANT_ID = ? AND P.PARTICIPANT_NAME = ?",
            {grant, user});
        std::set<std::string> out;
        for (int r = 0; r < rows; ++r) {
            // The column contents are copied into strings, since the result has to outlive the
            // statement.
            out.insert(std::string(st->column(r, 0).view()) + "=" + std::string(st->column(r, 1).view()));
        }
        return out;
    }
};
QORV_DB_TEST_BACKENDS(FMgrPermissionTest);

TEST_P(FMgrPermissionTest, ACreateGrantsItsMakerOwnerAndUpdate) {
    ZRFMgrDB owner(&ownerSession(), 0);
    ZRFMgrFieldInfo f = fieldRecord("F");
    ASSERT_EQ(1, owner.CreateField(&f));
    const uint32_t id = owner.GetFieldId("F");
    const int32_t grant = grantOf(20, id);
    ASSERT_NE(0, grant);
    const std::set<std::string> rights = rightsOf(grant, ownerName());
    EXPECT_EQ(1u, rights.count("Owner=Granted"));
    EXPECT_EQ(1u, rights.count("Update=Granted"));

    ZRFMgrLiteralInfo l = literalRecord("L", ";");
    ASSERT_EQ(1, owner.CreateLiteral(&l));
    // Literals get their grant under hierarchy 21, where fields use 20.
    EXPECT_NE(0, grantOf(21, owner.GetLiteralId("L")));
}

TEST_P(FMgrPermissionTest, AnotherParticipantMayNotChangeOrDelete) {
    ZRFMgrDB owner(&ownerSession(), 0);
    ZRFMgrFieldInfo f = fieldRecord("F", "mine");
    ASSERT_EQ(1, owner.CreateField(&f));
    ZRFMgrLiteralInfo l = literalRecord("L", ";");
    ASSERT_EQ(1, owner.CreateLiteral(&l));

    ZRFMgrDB other(&otherSession(), 0);
    ASSERT_EQ(0, other.GetErrorNo());
    // Taken after the owner's components exist and the second manager is made, so any difference
    // later comes from the refused calls.
    const std::string before = dump();
    ZRFMgrFieldInfo renamed = fieldRecord("F2", "theirs");
    // A refused update gives -5021 and a refused delete -5022, so a caller can tell which right
    // was lacking.
    EXPECT_EQ(0, other.UpdateField("F", &renamed));
    EXPECT_EQ(-5021, other.GetErrorNo());
    EXPECT_EQ(0, other.DeleteField("F"));
    EXPECT_EQ(-5022, other.GetErrorNo());
    ZRFMgrLiteralInfo changed = literalRecord("L2", ":");
    EXPECT_EQ(0, other.UpdateLiteral("L", &changed));
    EXPECT_EQ(-5021, other.GetErrorNo());
    EXPECT_EQ(0, other.DeleteLiteral("L"));
    EXPECT_EQ(-5022, other.GetErrorNo());
    // The same row can be deleted as a literal or as a delimiter, so the right to delete has to be
    // checked on both ways in.
    EXPECT_EQ(0, other.DeleteDelimiter("L"));
    EXPECT_EQ(-5022, other.GetErrorNo());
    EXPECT_EQ(before, dump());

    // The owner succeeds with the very records that were refused above, which shows that the user
    // made the difference. The updates also rename, so the deletes must use F2 and L2.
    EXPECT_EQ(1, owner.UpdateField("F", &renamed));
    EXPECT_EQ(1, owner.UpdateLiteral("L", &changed));
    EXPECT_EQ(1, owner.DeleteField("F2"));
    EXPECT_EQ(1, owner.DeleteLiteral("L2"));
    EXPECT_EQ(0, owner.GetErrorNo());
}

TEST_P(FMgrPermissionTest, DeleteRegardlessRemovesAnotherOwnersComponent) {
    ZRFMgrDB owner(&ownerSession(), 0);
    ZRFMgrFieldInfo f = fieldRecord("F");
    ASSERT_EQ(1, owner.CreateField(&f));
    const uint32_t id = owner.GetFieldId("F");
    ASSERT_NE(0, grantOf(20, id));

    // The second argument is 1 here and 0 in the test above; with 1 the manager deletes a
    // component that belongs to someone else.
    ZRFMgrDB other(&otherSession(), 1);
    EXPECT_EQ(1, other.DeleteField("F"));
    EXPECT_EQ(0, countRows("ZRF_FLD", "FLD_NAME = ?", {"F"}));
    // The grant goes together with its component, so no grant stays behind for a field that is
    // gone.
    EXPECT_EQ(0, grantOf(20, id));
}

TEST_P(FMgrPermissionTest, AComponentWithoutGrantIsNotDeleted) {
    // Inserted straight into the table, so no grant was ever made for it.
    ASSERT_EQ(1, qorv::testing::insertField(session(), 55, "BUILT"));
    // Even a manager that deletes regardless of the owner refuses when there is no grant; the flag
    // overrides who the owner is, not the need for a grant.
    ZRFMgrDB owner(&ownerSession(), 1);
    EXPECT_EQ(0, owner.DeleteField("BUILT"));
    EXPECT_EQ(-5022, owner.GetErrorNo());
    EXPECT_EQ(1, countRows("ZRF_FLD", "FLD_ID = 55"));
}

TEST_P(FMgrPermissionTest, AFailedPermissionStepLeavesNothingInTheCallersTransaction) {
    // With the grant table renamed away, the field's own table still works but the grant step must
    // fail, so the create breaks off on its permission part.
    ASSERT_LE(0, exec("ALTER TABLE ZR_CMPNT_GRANT RENAME TO ZR_CMPNT_GRANT_AWAY"));
    ZRFMgrDB owner(&ownerSession(), 0);
    ASSERT_EQ(1, ownerSession().beginTransaction());
    ZRFMgrFieldInfo g = fieldRecord("G");
    EXPECT_EQ(0, owner.CreateField(&g));
    EXPECT_EQ(-2604, owner.GetErrorNo());
    // The manager undoes only its own work. Whether to commit or roll back the transaction stays
    // with the caller who opened it.
    EXPECT_TRUE(ownerSession().inTransaction());
    // Counted through the owner's session, which sees its own uncommitted rows, and before the
    // rollback: the field must be gone already at this point.
    EXPECT_EQ(0, qorv::testing::countRows(ownerSession(), "ZRF_FLD", "FLD_NAME = ?", {"G"}));
    ASSERT_EQ(1, ownerSession().rollbackTransaction());
    EXPECT_EQ(0, countRows("ZRF_FLD", "FLD_NAME = ?", {"G"}));
}

// ---- reads from one commit ----

namespace {

// A read as its outcome: what it gave, or how it failed.
template <class Read, class Show>
std::string readOnce(ZRFMgrDB& m, Read&& read, Show&& show) {
    // A failure becomes text like "failed -2604", so a failed read and a good one can be compared
    // with the same string check.
    if (read() == 0) return "failed " + std::to_string(m.GetErrorNo());
    return show();
}

// A walk handed out whole: what each step gave, then how it ended. `stepped` runs after each call.
template <class First, class Next, class Show>
std::string walked(ZRFMgrDB& m, First&& first, Next&& next, Show&& show,
                   const std::function<void()>& stepped) {
    const short found = first();
    stepped();
    if (found == 0) return "failed " + std::to_string(m.GetErrorNo());
    std::string out;
    for (;;) {
        // The record is shown before the next step, because each step overwrites it. A walk over A
        // and B that ends without error reads "A, B, end 0"; a walk broken off by an error differs
        // in its last number.
        out += show() + ", ";
        const short more = next();
        stepped();
        if (more != 1) break;
    }
    return out + "end " + std::to_string(m.GetErrorNo());
}

ZRFMgrOutFieldInfo outField(const std::string& field, const std::string& control) {
    auto r = cntlkit::blank<ZRFMgrOutFieldInfo>();
    cntlkit::put(r.fieldName, field);
    cntlkit::put(r.controlName, control);
    r.accessMode = 1;
    return r;
}

ZRFMgrUserDefTypeInfo userType(const std::string& name) {
    auto t = cntlkit::blank<ZRFMgrUserDefTypeInfo>();
    cntlkit::put(t.userDefTypeName, name);
    cntlkit::put(t.nativeTypeName, "Ascii_String");
    cntlkit::put(t.validationRoutineName, "chk");
    return t;
}

// The output format O (fields X and Y through OM1) under the compound format C, the parse control PC
// and the user type UDT, made or made again by `m`.
void makeFormats(ZRFMgrDB& m) {
    // The order matters: O must exist before fields are appended to it and before C can hold it.
    // The fields X and Y and the control OM1 must be there before the call. The ASSERT macros
    // leave only this function, so callers check HasFatalFailure afterwards.
    ZRFMgrFormatInfo o = fmgrkit::formatRecord("O", false);
    ASSERT_EQ(1, m.CreateFormat(&o, nullptr, 0)) << m.GetErrorNo();
    for (const char* name : {"X", "Y"}) {
        ZRFMgrOutFieldInfo field = outField(name, "OM1");
        ASSERT_EQ(1, m.AppendFieldToOutputFormat("O", &field, 0)) << m.GetErrorNo();
    }
    ZRFMgrFormatInfo c = fmgrkit::formatRecord("C", false, true);
    ASSERT_EQ(1, m.CreateFormat(&c, nullptr, 0)) << m.GetErrorNo();
    auto child = cntlkit::blank<ZRFMgrRepeatFormatInfo>();
    cntlkit::put(child.childFormatName, "O");
    ASSERT_EQ(1, m.AppendFormatToFormat("C", &child)) << m.GetErrorNo();
    ZRFMgrParseControlInfo pc = fmgrkit::parseRecord("PC");
    ASSERT_EQ(1, m.CreateParseControl(&pc, 0)) << m.GetErrorNo();
    ZRFMgrUserDefTypeInfo type = userType("UDT");
    ASSERT_EQ(1, m.CreateUserDefinedType(&type)) << m.GetErrorNo();
}

}  // namespace

// Every read of the manager that runs several statements reads from one commit for a caller that
// opened no transaction: another session that replaces the formats, the parse control and the user
// type (removes them and makes them again, under new ids) between any two of its statements changes
// nothing of what it answers. Inside the caller's own transaction it reads in it and leaves it open.
TEST_P(FMgrFrameTest, EveryReadOfSeveralStatementsReadsOneCommit) {
    // The fields, the output control, the substitute control and the plug-in are made once and
    // stay. Only what makeFormats makes is replaced during the reads.
    for (const char* name : {"X", "Y"}) {
        ZRFMgrFieldInfo field = fieldRecord(name);
        ASSERT_EQ(1, mo().CreateField(&field)) << err();
    }
    ZRFMgrOutMstrCntlInfo om1 = cntlkit::master("OM1");
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&om1, 0)) << err();
    ZRFMgrSubstituteCntlInfo sub = cntlkit::substitute("SUB", "", "a", "", "b");
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&sub)) << err();
    ZRFMgrPluginInfo plugin;
    std::memset(&plugin, 0, sizeof plugin);
    cntlkit::put(plugin.pluginName, "PLUG");
    cntlkit::put(plugin.pluginLibraryName, "libx.so", sizeof plugin.pluginLibraryName);
    cntlkit::put(plugin.pluginFactoryName, "makeX", sizeof plugin.pluginFactoryName);
    plugin.pluginAppId = 7;
    ASSERT_EQ(1, mo().CreatePlugin(&plugin)) << err();
    makeFormats(mo());
    ASSERT_FALSE(HasFatalFailure());

    // The replacing is done on a session of its own, so its commits reach the reading session from
    // outside.
    std::unique_ptr<ZRSesDBBase> writer = db().openSession();
    ASSERT_TRUE(writer);
    // Made with 1, so that it may remove the formats that the fixture's manager made.
    ZRFMgrDB replacing(writer.get(), 1);
    int replacements = 0;
    // Replaces everything in one transaction, so another session sees either the old set or the
    // new one and no state between. The names and values come back the same; only the drawn ids
    // differ.
    const auto replace = [&] {
        ++replacements;
        ASSERT_EQ(1, writer->beginTransaction());
        // C goes first because it holds O.
        for (const char* format : {"C", "O"})
            ASSERT_EQ(1, replacing.DeleteFormat(format)) << replacing.GetErrorNo();
        ASSERT_EQ(1, replacing.DeleteParseControl("PC")) << replacing.GetErrorNo();
        ASSERT_EQ(1, replacing.DeleteUserDefinedType("UDT")) << replacing.GetErrorNo();
        makeFormats(replacing);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(1, writer->commitTransaction());
    };

    // The manager under test runs on this wrapper, which notes its statements and can run a
    // function before a chosen one.
    qorv::testing::InterleavedSession reading(session());
    ZRFMgrDB m(&reading, 0);
    // Where one call of a walk ends in the statements noted.
    std::vector<size_t> cuts;
    // Each entry is the number of statements noted so far, so two neighbouring entries enclose the
    // statements of one call.
    const std::function<void()> stepped = [&] { cuts.push_back(reading.transactions().size()); };
    FieldMap* map = m.CreateMappingObject();
    ASSERT_NE(nullptr, map);
    // Lists the entries in order as field and control, so field X under OM1 reads "X(OM1) ". A
    // lost or reordered entry changes the text.
    const auto mapShown = [&] {
        std::string out;
        for (int i = 0; i < m.GetMapSize(map); ++i) {
            const FieldMapInfo* e = m.GetMapEntry(map, i);
            out += std::string(e->fieldName) + "(" + e->controlName + ") ";
        }
        return out;
    };
    auto parse = cntlkit::blank<ZRFMgrParseControlInfo>();
    const auto parseShown = [&] {
        // The array that comes with a parse control is the caller's to free. A walk fills the same
        // record again and again, so it is freed at every step, and the pointer is cleared so that
        // it is never freed twice.
        delete[] parse.nameValuePairs;
        parse.nameValuePairs = nullptr;
        return std::string(parse.parseName) + " " + std::to_string(parse.dataType);
    };
    auto type = cntlkit::blank<ZRFMgrUserDefTypeInfo>();
    const auto typeShown = [&] {
        return std::string(type.userDefTypeName) + " " + type.nativeTypeName + " " +
               type.validationRoutineName;
    };

    // Each entry turns one read into text. None of these texts has an id drawn from a counter,
    // because a replacement changes those while an undisturbed answer must stay the same. A read
    // that mixed two commits would look for rows under ids that no longer exist.
    const struct {
        const char* what;
        std::function<std::string()> read;
        // Whether the manager reports the failure (a map read by itself keeps its own error number).
        bool reported = true;
    } reads[] = {
        {"a flat format",
         [&] {
             // New blank records for each call, so nothing left from an earlier read can pass for
             // an answer.
             auto format = cntlkit::blank<ZRFMgrFormatInfo>();
             auto flat = cntlkit::blank<ZRFMgrFlatFormatInfo>();
             return readOnce(
                 m, [&] { return m.GetFormat("O", &format, &flat); },
                 [&] {
                     return std::string(format.formatName) + " " + std::to_string(format.inputInd) + " " +
                            std::to_string(flat.decomposition) + " " + flat.delimiter;
                 });
         }},
        {"a field map",
         [&] {
             return readOnce(
                 m, [&] { return m.GetMap(map, "C", "M"); }, mapShown);
         }},
        {"a field map read by the map itself",
         [&] {
             // Called on the map and not through the manager, so the error number is taken from
             // the map as well.
             if (map->GetMap("C", "M") == 0) return "failed " + std::to_string(map->GetErrorNo());
             return mapShown();
         },
         false},
        {"whether a format holds itself",
         [&] {
             // Starts at -1, so a call that succeeds without setting the answer would show.
             short holds = -1;
             return readOnce(
                 m, [&] { return m.IsRecursiveFormat("C", &holds); }, [&] { return std::to_string(holds); });
         }},
        {"a parse control",
         [&] {
             return readOnce(
                 m, [&] { return m.GetParseControl("PC", &parse); }, parseShown);
         }},
        {"parse controls",
         [&] {
             return walked(
                 m, [&] { return m.GetFirstParseControl(&parse); },
                 [&] { return m.GetNextParseControl(&parse); }, parseShown, stepped);
         }},
        {"a user type",
         [&] {
             return readOnce(
                 m, [&] { return m.GetUserDefinedType("UDT", &type); }, typeShown);
         }},
        {"user types",
         [&] {
             return walked(
                 m, [&] { return m.GetFirstUserDefinedType(&type); },
                 [&] { return m.GetNextUserDefinedType(&type); }, typeShown, stepped);
         }},
        {"a plug-in by name",
         [&] {
             ZRFMgrPluginInfo read;
             std::memset(&read, 0, sizeof read);
             // The record carries the key in: the name is filled in here and the call adds the
             // rest.
             cntlkit::put(read.pluginName, "PLUG");
             return readOnce(
                 m, [&] { return m.GetPluginInfo(&read); },
                 [&] {
                     return std::string(read.pluginLibraryName) + " " + std::to_string(read.pluginAppId);
                 });
         }},
        {"a plug-in by place",
         [&] {
             ZRFMgrPluginInfo read;
             std::memset(&read, 0, sizeof read);
             return readOnce(
                 m, [&] { return m.GetPlugin(1, &read); },
                 [&] { return std::string(read.pluginName) + " " + read.pluginFactoryName; });
         }},
        {"a substitute control",
         [&] {
             auto s = cntlkit::blank<ZRFMgrSubstituteCntlInfo>();
             cntlkit::put(s.cntlName, "SUB");
             int more = 0;
             return readOnce(
                 m, [&] { return m.GetSubstituteCntl(ZRGetByName, &s, &more); },
                 [&] {
                     // The values come with their own lengths and are read by them, not up to a
                     // closing 0.
                     return cntlkit::bytes(s.inputValue, s.inputValueLen) + ">" +
                            cntlkit::bytes(s.outputValue, s.outputValueLen);
                 });
         }},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.what);
        // Clears what the previous read's loop left set, so the expected answer comes from an
        // undisturbed run.
        reading.before(0, nullptr);
        cuts.clear();
        const std::string expected = r.read();
        // Without this check, a read that failed the same way every time would match itself and
        // pass.
        EXPECT_EQ(std::string::npos, expected.find("failed")) << expected;
        // One transaction for every statement of a call that runs several, begun and ended by the call.
        ASSERT_NO_FATAL_FAILURE(qorv::testing::expectOwnReadTransaction(reading, session(), cuts, 2));
        // The replacement lands before each statement in turn.
        for (uint64_t n = 1, statements = reading.transactions().size(); n <= statements; ++n) {
            reading.before(n, replace);
            EXPECT_EQ(expected, r.read()) << "replaced before statement " << n;
            // The replacement's own ASSERT macros leave only the lambda, so a replacement that
            // failed is caught here.
            ASSERT_FALSE(HasFatalFailure());
        }
        // A read transaction the database refuses fails the read with the database's reason.
        {
            reading.before(0, nullptr);
            // Makes the first statement fail, the one that would begin the read transaction. The
            // fault ends with this block, so the read in the caller's transaction below runs
            // without it.
            const zr::db::ScopedStatementFault refused(session(), 1);
            EXPECT_EQ("failed -2604", r.read());
            EXPECT_TRUE(refused.fired());
            if (r.reported) {
                const char* text = m.GetErrorMessage();
                ASSERT_NE(nullptr, text);
                EXPECT_NE(nullptr, std::strstr(text, zr::db::kInjectedFailureText)) << text;
                // The message text is allocated for the caller, who releases it with free.
                std::free(const_cast<char*>(text));
            }
            // The refused read must not leave a transaction open behind it.
            EXPECT_FALSE(session().inTransaction());
        }
        // In a read transaction of the caller's: read in it, and left open.
        ASSERT_NO_FATAL_FAILURE(qorv::testing::expectReadInCallersTransaction(reading, session(), r.read, expected));
    }
    // Had the replacement never run, all the comparisons above would have passed without testing
    // anything.
    EXPECT_LT(0, replacements);
    // The map was made by the manager and is handed back to it, while the manager still exists.
    m.DeleteMappingObject(map);
}
