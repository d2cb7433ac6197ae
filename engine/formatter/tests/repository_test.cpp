// The database repository on SQLite and PostgreSQL: literal decoding, the field lists, map
// inheritance, names that try to change a query, the repository key and the client code set memo.
#include "repository.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pointercache.h"
#include "pvx26base/zrdbopen.h"
#include "pvx26base/zrdialect.h"
#include "utik21/i18n.h"
#include "testing/dbfixture.h"
#include "testing/formatfixtures.h"
#include "testing/recordingsession.h"
#include "xrengine/namevaluepair.h"
#include "zrcommon/narray.h"
#include "zrvaluetypes.h"

namespace {

using namespace qorv::testing;

// Fixture for the back end tests: the base class opens the database for the current parameter, and
// each test gets a fresh repository on that session. RepositoryKey and RepositoryWithoutSession
// use plain TEST because they need no database.
class RepositoryTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        // A fatal failure or a skip inside the base SetUp only returns from that function, so it
        // has to be checked here before session() is used. GoogleTest then does not run the test
        // body, so no test sees a null repo.
        if (IsSkipped() || HasFatalFailure()) return;
        repo = std::make_unique<DbmsRepository>(&session());
    }

    // The repository works on a borrowed session. Being a member of the derived class, it is
    // destroyed before any member of the base fixture.
    std::unique_ptr<DbmsRepository> repo;
};
QORV_DB_TEST_BACKENDS(RepositoryTest);

// Takes the length explicitly because decoded literals are binary. Reading up to a NUL would cut
// such a value short, and a length of 0 gives an empty string.
std::string bytes(const char* data, size_t n) {
    return std::string(data, n);
}

// Literal decoding, here through the flat format's delimiter. A literal longer than the records hold
// is noted with its name and length for the failed load to report.
TEST_P(RepositoryTest, DecodesLiteralsAndRefusesLengthsTheValueOrBufferCannotHold) {
    // One stored literal and what loading it must give. Type 0 holds hexadecimal digits, two per
    // decoded byte; the other types used here, 1 and 7, hold the bytes as they are. LITRL_LEN
    // counts decoded bytes in both forms, so "0aFF41" with length 3 becomes 0a ff 41 as type 0 but
    // "0aF" as type 1.
    struct Case {
        const char* what;
        int32_t type;
        int32_t length;
        std::string value;
        bool ok;
        std::string decoded;  // without the NUL, which is checked separately
        int32_t noted;        // the length noted as too long (0: nothing noted)
    };
    // With the closing NUL, 127 bytes fill the buffer exactly. The refused cases of length 128
    // supply enough stored data (256 digits or 128 raw bytes), so only the buffer limit can be
    // what refuses them.
    const std::string maxHex(254, 'a');  // 127 bytes, the most the 128-byte buffer holds
    const std::vector<Case> cases = {
        {"hex", 0, 3, "0aFF41", true, std::string("\x0a\xff\x41", 3), 0},
        {"raw keeps the first LITRL_LEN bytes", 1, 3, "0aFF41", true, "0aF", 0},
        {"hex of length 0", 0, 0, "00", true, "", 0},
        {"raw of length 0", 1, 0, "", true, "", 0},
        {"hex of 127 bytes", 0, 127, maxHex, true, std::string(127, '\xaa'), 0},
        {"raw of 127 bytes", 1, 127, std::string(127, 'r'), true, std::string(127, 'r'), 0},
        {"hex shorter than twice the length", 0, 3, "0aFF4", false, "", 0},
        {"raw shorter than the length", 1, 10, "abc", false, "", 0},
        {"length above the buffer", 0, 128, std::string(256, '0'), false, "", 128},
        {"raw above the buffer", 1, 128, std::string(128, 'r'), false, "", 128},
        {"binary above the buffer", 7, 128, std::string(128, 'b'), false, "", 128},
        {"not hexadecimal", 0, 2, "0g00", false, "", 0},
        {"negative length", 1, -1, "x", false, "", 0},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // The same number serves as literal id and format id, so each case reads its own pair of
        // rows, 500 to 512, and leaves those of the earlier cases alone.
        const int32_t id = 500 + static_cast<int32_t>(i);
        ASSERT_EQ(1, insertLiteralRow(session(), id, c.type, c.length, c.value));
        ASSERT_EQ(1, insertFlatFormatRow(session(), id, 1, 7, 1, id));

        // The record is filled with a pattern, not zeros. A refused load that wrote anything would
        // then show in the memcmp, and an accepted one has to write its own NUL to pass the
        // terminator check.
        FlatInputControlMetadata record;
        std::memset(&record, 0x5a, sizeof record);
        const FlatInputControlMetadata before = record;
        // The note about a refused literal outlives the load that made it. Without this reset,
        // "not hexadecimal", which expects no note, would still find the 128 left by "binary above
        // the buffer".
        ForgetRefusedLiteral();
        ASSERT_EQ(c.ok, repo->GetFlatInputControlMetadata(id, record));
        const RefusedLiteral* refused = LastRefusedLiteral();
        if (c.noted == 0) {
            EXPECT_EQ(nullptr, refused);
        } else {
            ASSERT_NE(nullptr, refused);
            // The noted name is built from the literal id, so "length above the buffer", the ninth
            // case, is reported as ZRDef_Literal_508. Literals refused for other reasons, such as
            // too few digits or a negative length, leave no note.
            EXPECT_STREQ(("ZRDef_Literal_" + std::to_string(id)).c_str(), refused->name);
            EXPECT_EQ(c.noted, refused->length);
        }
        if (!c.ok) {
            EXPECT_EQ(0, std::memcmp(&before, &record, sizeof record))
                << "a refused row leaves the record as it was";
            continue;
        }
        // The unary plus hands the macro a temporary value. EXPECT_EQ takes its arguments by
        // reference, and a reference cannot bind to a member of a packed struct.
        EXPECT_EQ(1, +record.decompositionId);
        EXPECT_EQ(7, +record.messageLength);
        EXPECT_EQ(1, +record.termId);
        EXPECT_EQ(c.length, +record.delimiterLength);
        EXPECT_EQ(c.decoded, bytes(record.delimiter, c.decoded.size()));
        // For the 127-byte cases this is index 127, the last byte of the buffer.
        EXPECT_EQ('\0', record.delimiter[c.decoded.size()]);
    }
    FlatInputControlMetadata none{};
    EXPECT_FALSE(repo->GetFlatInputControlMetadata(9999, none));
}

// The input field list of F3, and user types.
TEST_P(RepositoryTest, InputFieldListComesInSequenceWithDecodedLiteralsAndUserTypes) {
    ASSERT_TRUE(insertF3(session()));
    std::vector<InputFieldControlMetadata> fields(1);  // the list is appended to
    ASSERT_TRUE(repo->GetInputFieldControlMetadata(kF3FormatId, fields));
    ASSERT_EQ(4u, fields.size());
    // The three fields differ in how their data ends: A has a fixed length of 3, B ends at the
    // delimiter ",", and C has neither a length nor a delimiter.
    const struct {
        const char* name;
        int32_t fieldId, controlId, dataLength, dataTerm, delimiterLength;
        const char* delimiter;
    } expected[] = {{"A", 1, 101, 3, 0, 0, ""}, {"B", 2, 102, 0, 1, 1, ","}, {"C", 3, 103, 0, 0, 0, ""}};
    for (int i = 0; i < 3; ++i) {
        // Slot 0 is the element that was in the vector before the call, so the loaded fields start
        // at index 1.
        const InputFieldControlMetadata& f = fields[i + 1];
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(expected[i].name, f.fieldName);
        EXPECT_EQ(expected[i].fieldId, +f.fieldId);
        EXPECT_EQ(expected[i].controlId, +f.inputControlId);
        EXPECT_EQ(1, +f.fieldTypeId);
        EXPECT_EQ(1, +f.dataTypeId);
        EXPECT_EQ(expected[i].dataLength, +f.dataLength);
        EXPECT_EQ(expected[i].dataTerm, +f.dataTermId);
        EXPECT_EQ(1, +f.dataLengthUnits);
        EXPECT_EQ(101, +f.yearCutoff);
        EXPECT_EQ(expected[i].delimiterLength, +f.dataDelimiterLength);
        EXPECT_STREQ(expected[i].delimiter, f.dataDelimiter);
        EXPECT_EQ(0, +f.tagLengthBytes);
        EXPECT_STREQ("", f.tag);
        EXPECT_EQ(0, +f.userDataTypeId);
    }

    // Format 30: a field of user type 1001 (defined); format 31: user type 1002 (no row).
    ASSERT_EQ(1, insertField(session(), 4, "D"));
    InputControlRow userTyped;
    userTyped.id = 104;
    userTyped.dataType = 1001;
    userTyped.userParameter = "PARM";
    ASSERT_EQ(1, userTyped.insert(session()));
    // The row object is reused: only the id and the data type change, and "PARM" stays set for
    // control 105 as well.
    userTyped.id = 105;
    userTyped.dataType = 1002;
    ASSERT_EQ(1, userTyped.insert(session()));
    ASSERT_EQ(1, insertUserType(session(), 1001, 7, "CheckIt"));
    ASSERT_EQ(1, insertInputFormatField(session(), 30, 1, 4, 104));
    // Format 31 puts a good field (control 101) before the one whose user type has no row. The
    // load therefore fails at its second field, with the first already in the list.
    ASSERT_EQ(1, insertInputFormatField(session(), 31, 1, 1, 101));
    ASSERT_EQ(1, insertInputFormatField(session(), 31, 2, 4, 105));

    std::vector<InputFieldControlMetadata> typed;
    ASSERT_TRUE(repo->GetInputFieldControlMetadata(30, typed));
    ASSERT_EQ(1u, typed.size());
    // For a user type the record keeps both ids: 1001 from the control goes into userDataTypeId,
    // while dataTypeId becomes 7, the base type from the user type's row. The validation routine
    // comes from that row too, the parameter name from the control.
    EXPECT_EQ(1001, +typed[0].userDataTypeId);
    EXPECT_EQ(7, +typed[0].dataTypeId);
    EXPECT_STREQ("CheckIt", typed[0].validationRoutine);
    EXPECT_STREQ("PARM", typed[0].userParameterName);

    std::vector<InputFieldControlMetadata> missing;
    // A false result does not mean an empty list, so callers must go by the return value and not
    // by the size.
    EXPECT_FALSE(repo->GetInputFieldControlMetadata(31, missing));
    EXPECT_EQ(1u, missing.size()) << "the fields before the failing one stay";
    std::vector<InputFieldControlMetadata> none;
    EXPECT_FALSE(repo->GetInputFieldControlMetadata(9999, none));
}

// Map entries inherited depth first, each map read once.
TEST_P(RepositoryTest, MapEntriesInheritFromParentsInOrderAndReadEachMapOnce) {
    ASSERT_TRUE(insertFixtureFields(session()));
    ASSERT_EQ(1, insertField(session(), 4, "D"));
    // Data type 5 and operation 9 differ from the values the default control row gives (1 and 0),
    // so the expected table can tell which control row an entry was filled from.
    OutputMasterRow other;
    other.id = 201;
    other.name = "OTHER";
    other.dataType = 5;
    other.operation = 9;
    ASSERT_EQ(1, other.insert(session()));

    // M in versions 1 (id 100) and 2 (id 101); parents P1 (200) and P2 (300); P2 is also P1's parent.
    ASSERT_EQ(1, insertMap(session(), 100, "M", 1));
    ASSERT_EQ(1, insertMap(session(), 101, "M", 2));
    ASSERT_EQ(1, insertMap(session(), 200, "P1", 1));
    ASSERT_EQ(1, insertMap(session(), 300, "P2", 1));
    ASSERT_EQ(1, insertMapLink(session(), 101, 1, 200));
    ASSERT_EQ(1, insertMapLink(session(), 101, 2, 300));
    // This link makes P2 reachable twice, directly from M and again through P1. Reading it a
    // second time would add two statements to the count checked below.
    ASSERT_EQ(1, insertMapLink(session(), 200, 1, 300));
    // ACCESS_MODE tells which map an entry came from: M 1, P1 2, P2 3.
    ASSERT_EQ(1, insertMapEntry(session(), 100, 1, 1, 9, 0, 0, 201));  // version 1 only
    ASSERT_EQ(1, insertMapEntry(session(), 101, 1, 1, 1, 0, 0, 201));
    ASSERT_EQ(1, insertMapEntry(session(), 200, 1, 2, 2, 0, 0, 201));
    ASSERT_EQ(1, insertMapEntry(session(), 200, 2, 2, 2, 0, 0, 201));
    ASSERT_EQ(1, insertMapEntry(session(), 300, 2, 3, 3, 0, 0, 201));
    ASSERT_EQ(1, insertMapEntry(session(), 300, 3, 3, 3, 4, -1, -1));
    ASSERT_EQ(1, insertMapEntry(session(), 200, 4, 1, 2, 0, 5, -1));

    std::vector<OutputFieldControlMetadata> entries;
    // Version 0 asks for the newest version of the name, here 2 (id 101). The entry with access
    // mode 9 belongs to version 1 and must not show up.
    long version = 0;
    // The component id, then two queries for each of the three maps, then one per field.
    EXPECT_EQ(1u + 3 * 2 + 4,
              statementsDuring([&] { ASSERT_EQ(1, repo->GetMapEntryMetadata("M", version, entries)); }));
    // The three maps hold six entries: one in M, three in P1 and two in P2. Fields 1 and 2 occur
    // twice and count once, which leaves four. The result is what a walk of M, then P2, then P1
    // gives when the first entry found for a field is kept.
    ASSERT_EQ(4u, entries.size());

    const struct {
        int32_t field, access, outputControl, operation, dataType;
        const char* controlName;
    } expected[] = {
        {1, 1, 201, 9, 5, "OTHER"},  // M's own entry beats P1's
        {2, 3, 201, 9, 5, "OTHER"},  // P2 (SEQ_NUM 2) beats P1
        {3, 3, -1, -1, 1, "NONE"},   // default control row 0, OP_CNTL_ID -1
        {4, 2, -1, 0, 1, "NONE"},    // default control row 0, its own OPERN_ID
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const OutputFieldControlMetadata& e = entries[i];
        EXPECT_EQ(expected[i].field, +e.fieldId);
        EXPECT_EQ(expected[i].access, +e.accessMode);
        EXPECT_EQ(expected[i].outputControl, +e.outputControlId);
        EXPECT_EQ(expected[i].operation, +e.operationId);
        EXPECT_EQ(expected[i].dataType, +e.dataTypeId);
        EXPECT_STREQ(expected[i].controlName, e.controlName);
    }
    EXPECT_STREQ("A", entries[0].fieldName);
    // The subscript 4 comes from the map entry itself, while the control name and data type of
    // this entry come from the default control row.
    EXPECT_EQ(4, +entries[2].subscript);
    EXPECT_EQ(-1, +entries[2].operationControlId);

    std::vector<OutputFieldControlMetadata> first;
    long one = 1;
    // An explicit version picks exactly that component. Id 100 has no parent links, so its own
    // single entry is the whole result.
    ASSERT_EQ(1, repo->GetMapEntryMetadata("M", one, first));
    ASSERT_EQ(1u, first.size());
    EXPECT_EQ(9, +first[0].accessMode);

    std::vector<OutputFieldControlMetadata> unknown;
    long any = 0;
    // The function answers 1 or 0 as a number, and an unknown map name gives 0 with nothing added
    // to the list.
    EXPECT_EQ(0, repo->GetMapEntryMetadata("NO_SUCH_MAP", any, unknown));
    EXPECT_TRUE(unknown.empty());
}

// A cycle of links ends by itself; a chain deeper than the walk allows fails the map.
TEST_P(RepositoryTest, MapLinksInACycleLoadAndOverlyDeepChainsFail) {
    ASSERT_TRUE(insertFixtureFields(session()));
    ASSERT_EQ(1, insertMap(session(), 100, "CYCLE", 1));
    ASSERT_EQ(1, insertMap(session(), 101, "BACK", 1));
    ASSERT_EQ(1, insertMapLink(session(), 100, 1, 101));
    ASSERT_EQ(1, insertMapLink(session(), 101, 1, 100));
    // The only entry sits in BACK, so CYCLE gets it by inheritance. The link from BACK to CYCLE
    // leads to a map already visited and must add nothing.
    ASSERT_EQ(1, insertMapEntry(session(), 101, 1, 1, 1, 0, 0, 0));
    std::vector<OutputFieldControlMetadata> entries;
    ASSERT_EQ(1, repo->GetMapEntryMetadata("CYCLE", 0, entries));
    EXPECT_EQ(1u, entries.size());

    // DEEP (id 1000) -> 1001 -> ... -> 1065: 65 parent levels.
    for (int32_t id = 1000; id <= 1065; ++id) {
        // Only the first map is called DEEP; the others are named after their id, which lets the
        // test start a second walk one level further down, at D1001.
        ASSERT_EQ(1, insertMap(session(), id, id == 1000 ? "DEEP" : "D" + std::to_string(id), 1));
        if (id > 1000) {
            ASSERT_EQ(1, insertMapLink(session(), id - 1, 1, id));
        }
    }
    // The entry is placed at the very end of the chain, so a walk that stopped early without
    // reporting it would return success with an empty list.
    ASSERT_EQ(1, insertMapEntry(session(), 1065, 2, 2, 1, 0, 0, 0));
    std::vector<OutputFieldControlMetadata> deep;
    // From DEEP the end is 65 links away (1065 - 1000), from D1001 it is 64. The first is refused
    // as a whole and leaves the list empty, and the second still loads, which fixes the limit at
    // exactly 64 parent levels.
    EXPECT_EQ(0, repo->GetMapEntryMetadata("DEEP", 0, deep));
    EXPECT_TRUE(deep.empty());
    ASSERT_EQ(1, repo->GetMapEntryMetadata("D1001", 0, deep)) << "64 levels are walked";
    EXPECT_EQ(1u, deep.size());
}

// Names are values, never SQL.
TEST_P(RepositoryTest, NamesWithQuotesFindTheirRowAndNeverWidenAQuery) {
    const std::string quoted = "O'Brien";
    // Pasted between quotes in a query, this text would turn the condition into NAME = 'x' OR
    // '1'='1', which is true for every row. Bound as a value, it is just a name that no row has.
    const std::string injected = "x' OR '1'='1";
    ASSERT_EQ(1, insertField(session(), 7, quoted));
    // Every table gets a second row with another name, so a lookup has to select by name to find
    // the expected id.
    ASSERT_EQ(1, insertField(session(), 8, "Smith"));
    ASSERT_EQ(1, insertFormat(session(), 40, quoted, true));
    ASSERT_EQ(1, insertFormat(session(), 41, "Other", true));
    OutputMasterRow named;
    named.id = 300;
    named.name = quoted;
    ASSERT_EQ(1, named.insert(session()));
    named.id = 301;
    named.name = "Plain";
    ASSERT_EQ(1, named.insert(session()));
    ASSERT_EQ(1, insertMap(session(), 50, quoted, 1));
    ASSERT_EQ(1, insertMap(session(), 51, "Plain", 1));

    // Brings four lookups with different signatures into one form, a name in and an id out, so
    // that the same two names can be tried on each. The value for "not found" is kept per lookup
    // because GetComponentId answers 0 where the others give -1.
    struct Lookup {
        const char* what;
        std::function<int(const std::string&)> id;  // -1 or 0 when not found
        int expected;
        int notFound;
    };
    DbmsRepository& r = *repo;
    const std::vector<Lookup> lookups = {
        {"GetFieldId",
         [&](const std::string& n) {
             int id = 0;
             const bool ok = r.GetFieldId(n.c_str(), id);
             // Ties the two ways of reporting together: the id is -1 exactly when the call
             // returned false.
             EXPECT_EQ(ok, id != -1);
             return id;
         },
         7, -1},
        {"GetFormatId",
         [&](const std::string& n) {
             int id = 0, compound = -5;
             const bool ok = r.GetFormatId(n.c_str(), 1, id, compound);
             EXPECT_EQ(ok, id != -1);
             return id;
         },
         40, -1},
        {"GetOutputControlByName",
         [&](const std::string& n) {
             OutputFieldControlMetadata c{};
             // This lookup reports a missing name only through its return value, so the lambda
             // turns false into -1 to match the others.
             return r.GetOutputControlByName(n.c_str(), c) ? c.outputControlId : -1;
         },
         300, -1},
        {"GetComponentId",
         [&](const std::string& n) {
             long version = 0;
             return r.GetComponentId(n.c_str(), version);
         },
         50, 0},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.what);
        EXPECT_EQ(l.expected, l.id(quoted));
        EXPECT_EQ(l.notFound, l.id(injected));
    }
    int id = 0;
    // A null name is answered like an unknown one, with false and the id set to -1.
    EXPECT_FALSE(r.GetFieldId(nullptr, id));
    EXPECT_EQ(-1, id);
}

// The key, on sessions that differ in one property.
TEST(RepositoryKey, JoinsTypeServerUserAndDatabaseExceptForTheOracleType) {
    // Builds the key on a new session and repository each time, so that only the type and the
    // database vary. The key is copied into a string because the repository and its session end
    // with the call.
    auto keyOf = [](const char* type, const char* database) {
        RecordingSession s(type, "alice");
        s.setProperty(ZR_SES_SERVER, "host:5432");
        if (database != nullptr) s.setProperty(ZR_SES_DB_NAME, database);
        DbmsRepository r(&s);
        return std::string(r.GetRepositoryKey());
    };
    EXPECT_EQ("ZRSesPgSQL:host:5432:alice:defs", keyOf("ZRSesPgSQL", "defs"));
    EXPECT_NE(keyOf("ZRSesPgSQL", "defs"), keyOf("ZRSesPgSQL", "other"));
    EXPECT_NE(keyOf("ZRSesSQLite", "/tmp/a.sqlite"), keyOf("ZRSesSQLite", "/tmp/b.sqlite"));
    // For the Oracle session type the database property is left out of the key, so two sessions
    // that differ only in it count as the same repository. For the other types it is the last part
    // of the key.
    EXPECT_EQ("ZRSesOra8:host:5432:alice", keyOf("ZRSesOra8", "defs"));
    EXPECT_EQ(keyOf("ZRSesOra8", "defs"), keyOf("ZRSesOra8", "other"));
    // A database that was never set leaves an empty last part, and the colon before it stays.
    EXPECT_EQ("ZRSesPgSQL:host:5432:alice:", keyOf("ZRSesPgSQL", nullptr));

    DbmsRepository none(nullptr);
    EXPECT_EQ("", none.GetRepositoryKey());
    RecordingSession s("ZRSesPgSQL");
    // The key is built by the first GetRepositoryKey call, and IsSameRepository compares only what
    // has been built so far. Two repositories therefore compare as the same before either key
    // exists, and as different while just one does, even on the same session. Callers need to
    // build both keys before they compare.
    DbmsRepository a(&s), b(&s);
    EXPECT_TRUE(a.IsSameRepository(b)) << "keys not built yet are both empty";
    a.GetRepositoryKey();
    EXPECT_FALSE(a.IsSameRepository(b));
    b.GetRepositoryKey();
    EXPECT_TRUE(a.IsSameRepository(b));
}

// For sessions that name no encoding they deliver texts in, the client code set is the product row's,
// read once per process.
TEST_P(RepositoryTest, ClientCodeSetIsReadOncePerProcessAndNeedsExactlyOneRow) {
    // The memo belongs to the process and not to a repository, so an earlier test may have filled
    // it. It is emptied here and again at the end, which keeps the tests independent of their
    // order.
    ResetClientCodeSetMemoForTesting();
    // With a session encoding set, the repository would answer from the session and never look at
    // the product row or the memo.
    ASSERT_EQ(1, session().setProperty(ZR_SES_CLIENT_ENCODING, ""));
    std::string codeSet = "stale";
    ASSERT_TRUE(repo->GetClientCodeSet(codeSet));
    EXPECT_EQ("ISO-8859-1", codeSet);

    std::string why;
    // The second database says UTF-8 in its product row. Getting ISO-8859-1 from it proves that
    // the answer came from the memo and not from its own table.
    auto other = TestDatabase::create(GetParam(), true, &why);
    ASSERT_TRUE(other) << why;
    ASSERT_EQ(1,
              qorv::testing::exec(other->session(), "UPDATE ZR_PRODUCT_MSTR SET CLIENT_CODE_SET = 'UTF-8'"));
    ASSERT_EQ(1, other->session().setProperty(ZR_SES_CLIENT_ENCODING, ""));
    DbmsRepository second(&other->session());
    // The count is taken after the UPDATE, so it can only rise through the lookup itself.
    const uint64_t before = other->session().statementCount();
    ASSERT_TRUE(second.GetClientCodeSet(codeSet));
    EXPECT_EQ("ISO-8859-1", codeSet) << "the first database's code set, without SQL";
    EXPECT_EQ(before, other->session().statementCount());

    // The memo reaches the input field records too.
    ASSERT_TRUE(insertF3(session()));
    std::vector<InputFieldControlMetadata> fields;
    ASSERT_TRUE(repo->GetInputFieldControlMetadata(kF3FormatId, fields));
    EXPECT_STREQ("ISO-8859-1", fields.at(0).clientCodeSet);

    // The memo has to be emptied first, or it would answer before the number of product rows is
    // ever looked at.
    ResetClientCodeSetMemoForTesting();
    ASSERT_EQ(
        1,
        exec(
            "INSERT INTO ZR_PRODUCT_MSTR (NAME_VER, CLIENT_CODE_SET, FLAG_CURR_VER) VALUES ('5.5', 'X', 0)"));
    EXPECT_FALSE(repo->GetClientCodeSet(codeSet)) << "two rows";
    // On failure the output is cleared and does not keep the code set of an earlier call.
    EXPECT_EQ("", codeSet);
    // Two rows go: the one the database was created with and the one inserted above.
    ASSERT_EQ(2, exec("DELETE FROM ZR_PRODUCT_MSTR"));
    EXPECT_FALSE(repo->GetClientCodeSet(codeSet)) << "no row";
    EXPECT_EQ("", codeSet);
    ResetClientCodeSetMemoForTesting();
}

// A session that names the encoding it delivers texts in holds its text literals in it: that is the
// client code set, without SQL, whatever the product row or the memo says; an encoding nobody knows
// leaves it to the product row.
TEST_P(RepositoryTest, ASessionsOwnEncodingIsItsClientCodeSet) {
    ResetClientCodeSetMemoForTesting();
    // UTF-16 differs from the session's own encoding, so each result shows whether it came from
    // the session or from the product row.
    ASSERT_EQ(1, exec("UPDATE ZR_PRODUCT_MSTR SET CLIENT_CODE_SET = 'UTF-16'"));
    ASSERT_TRUE(insertF3(session()));
    const std::string delivered = session().getProperty(ZR_SES_CLIENT_ENCODING);
    // The rest of the test needs this value to differ from the product row's, so the test stops
    // here if the process encoding is another one.
    ASSERT_EQ("ISO-8859-1", delivered) << "the process encoding of the tests";
    std::string codeSet;
    // In round 0 the session answers with an empty memo, and the second session then fills the
    // memo with UTF-16. Round 1 shows that the filled memo still does not override the session's
    // own encoding.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "memo empty" : "memo filled by a session naming none");
        const uint64_t before = session().statementCount();
        ASSERT_TRUE(repo->GetClientCodeSet(codeSet));
        EXPECT_EQ(delivered, codeSet);
        EXPECT_EQ(before, session().statementCount());
        std::vector<InputFieldControlMetadata> fields;
        ASSERT_TRUE(repo->GetInputFieldControlMetadata(kF3FormatId, fields));
        EXPECT_EQ(delivered, fields.at(0).clientCodeSet);

        // A separate session on the same database takes the changed property, so the fixture's
        // session keeps its own encoding for the next round.
        std::unique_ptr<ZRSesDBBase> none = db().openSession();
        ASSERT_TRUE(none);
        // An empty name and an unknown one are treated alike: both fall back to the product row's
        // code set.
        ASSERT_EQ(1, none->setProperty(ZR_SES_CLIENT_ENCODING, round == 0 ? "" : "NO-SUCH-ENCODING"));
        DbmsRepository product(none.get());
        ASSERT_TRUE(product.GetClientCodeSet(codeSet));
        EXPECT_EQ("UTF-16", codeSet);
    }
    ResetClientCodeSetMemoForTesting();
}

// Every other query runs on both back ends and fills its record.
TEST_P(RepositoryTest, ControlDefinitionQueriesFillTheirOutputs) {
    ASSERT_TRUE(insertFixtureLiterals(session()));
    ASSERT_EQ(1, insertLiteralRow(session(), 60, 0, 2, "2a2A"));  // "**"
    // Each control needs two things for its query: the general row with name and type, inserted by
    // insertControl, and a row in the table of its kind. Control 110 has no row for a case
    // conversion, which the failure checks further down make use of.
    ASSERT_EQ(1, insertControl(session(), 110, "DEF", 3));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_DEFAULT (CNTL_ID, LITRL_ID) VALUES (110, 60)"));
    ASSERT_EQ(1, insertControl(session(), 111, "SUBSTR", 5));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_SUBSTRING (CNTL_ID, PAD_CHAR_ID, SUBSTRING_START, SUBSTRING_LEN, "
                      "SUBSTRING_UNITS) VALUES (111, 1, 2, 3, 1)"));
    ASSERT_EQ(1, insertControl(session(), 112, "FIX", 2));
    ASSERT_EQ(
        1, exec("INSERT INTO ZRF_FIX (CNTL_ID, LITRL_ID, PLACE_ID, NULL_ACTION_IND) VALUES (112, 2, 1, 1)"));
    ASSERT_EQ(1, insertControl(session(), 113, "LEN", 4));
    ASSERT_EQ(
        1, exec("INSERT INTO ZRF_LGTH (CNTL_ID, LITRL_ID, DATA_LEN, DATA_LEN_UNITS) VALUES (113, 60, 8, 0)"));
    ASSERT_EQ(1, insertControl(session(), 114, "TRIM", 12));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_TRIM (CNTL_ID, TRIM_CHAR_ID, TRIM_ID) VALUES (114, 1, 3)"));
    ASSERT_EQ(1, insertControl(session(), 115, "EXIT", 7));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_EXIT (CNTL_ID, EXIT_ROUTINE) VALUES (115, 'LengthPrefix')"));
    ASSERT_EQ(1, insertControl(session(), 116, "MATH", 8));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_MATH_EXP (CNTL_ID, DEC_PRECISION, ROUNDING_MODE) VALUES (116, 2, 0)"));
    // The parts are inserted in reverse order on purpose: only sorting by SEQ_NUM gives "[A] "
    // followed by "+ 1".
    ASSERT_EQ(1, exec("INSERT INTO ZRF_MATH_EXP_SEQ (CNTL_ID, SEQ_NUM, MATH_EXP) VALUES (116, 2, '+ 1')"));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_MATH_EXP_SEQ (CNTL_ID, SEQ_NUM, MATH_EXP) VALUES (116, 1, '[A] ')"));
    ASSERT_EQ(1, insertControl(session(), 117, "LONG_MATH", 8));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_MATH_EXP (CNTL_ID, DEC_PRECISION, ROUNDING_MODE) VALUES (117, 0, 0)"));
    // The three parts of control 117 add up to 255 + 255 + 2 = 512 characters. Each part is short
    // enough by itself, so the limit must be checked on the joined expression.
    ASSERT_EQ(1, exec("INSERT INTO ZRF_MATH_EXP_SEQ (CNTL_ID, SEQ_NUM, MATH_EXP) VALUES (117, 1, ?)",
                      {std::string(255, '1')}));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_MATH_EXP_SEQ (CNTL_ID, SEQ_NUM, MATH_EXP) VALUES (117, 2, ?)",
                      {std::string(255, '2')}));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_MATH_EXP_SEQ (CNTL_ID, SEQ_NUM, MATH_EXP) VALUES (117, 3, '33')"));
    ASSERT_EQ(1, insertControl(session(), 118, "COLL", 11));
    // Also inserted out of order: child 3 has COLL_SEQ 1 and must come first in the loaded list.
    ASSERT_EQ(1, exec("INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (118, 2, 1)"));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (118, 1, 3)"));

    char name[ZR_NAME_SIZE] = "";
    // One literal object is reused for all the calls, so each one has to replace what the call
    // before left in it.
    RepositoryLiteral literal;
    int a = 0, b = 0, c = 0;
    ASSERT_TRUE(repo->GetDefault(110, name, literal));
    EXPECT_STREQ("DEF", name);
    EXPECT_EQ(0, +literal.dataTypeId);
    EXPECT_EQ(2, +literal.length);
    EXPECT_STREQ("**", literal.bytes);
    ASSERT_TRUE(repo->GetSubstring(111, name, literal, a, b, c));
    EXPECT_STREQ(",", literal.bytes);
    EXPECT_EQ(2, a);
    EXPECT_EQ(3, b);
    EXPECT_EQ(1, c);
    ASSERT_TRUE(repo->GetAffix(112, name, literal, a, b));
    EXPECT_STREQ(";", literal.bytes);
    EXPECT_EQ(1, a);
    EXPECT_EQ(1, b);
    ASSERT_TRUE(repo->GetLength(113, name, literal, a, b));
    EXPECT_STREQ("**", literal.bytes);
    EXPECT_EQ(8, a);
    EXPECT_EQ(0, b);
    ASSERT_TRUE(repo->GetTrim(114, name, literal, a));
    EXPECT_STREQ("TRIM", name);
    EXPECT_EQ(1, +literal.dataTypeId);
    EXPECT_STREQ(",", literal.bytes);
    EXPECT_EQ(3, a);
    char routine[ZR_NAME_SIZE] = "";
    ASSERT_TRUE(repo->GetUserExitRoutine(115, name, routine));
    EXPECT_STREQ("LengthPrefix", routine);
    std::string expression;
    ASSERT_TRUE(repo->GetMathExpression(116, name, a, b, expression));
    EXPECT_EQ("[A] + 1", expression);
    EXPECT_EQ(2, a);
    EXPECT_FALSE(repo->GetMathExpression(117, name, a, b, expression)) << "512 characters do not fit";
    // The output is replaced only when the whole expression fits, so the text of the previous
    // successful call is still there.
    EXPECT_EQ("[A] + 1", expression);
    ASSERT_TRUE(repo->GetCase(1, name, a));
    EXPECT_STREQ("LOWER_CASE", name);
    EXPECT_EQ(1, a);
    ASSERT_TRUE(repo->GetJustify(4, name, a));
    EXPECT_EQ(2, a);
    NArray<Control_t> items;
    // The loaded items come as pointers, so the array is told to own them before anything is put
    // into it.
    items.SetOwnsElements(true);
    ASSERT_TRUE(repo->GetCollectionItems(118, name, items));
    ASSERT_EQ(2, items.Count());
    EXPECT_EQ(3, items.At(0)->controlId);
    // The control type is not part of the collection row; it is looked up from the child control
    // itself.
    EXPECT_EQ(10, items.At(0)->controlType);
    EXPECT_EQ(1, items.At(1)->controlId);
    EXPECT_EQ(6, items.At(1)->controlType);

    // The name query needs its row; the own query needs exactly one row.
    std::strcpy(name, "kept");
    EXPECT_FALSE(repo->GetCase(9999, name, a));
    EXPECT_STREQ("kept", name);
    // Control 110 exists but has no case row, so the name query succeeds and the second step
    // fails. A changed name is therefore no sign of success.
    EXPECT_FALSE(repo->GetCase(110, name, a));
    EXPECT_STREQ("DEF", name) << "the name read before the failing step stays";
    NArray<Control_t> noItems;
    noItems.SetOwnsElements(true);
    EXPECT_TRUE(repo->GetCollectionItems(110, name, noItems)) << "a control without items loads empty";
    EXPECT_EQ(0, noItems.Count());
    EXPECT_FALSE(repo->GetCollectionItems(9999, name, noItems)) << "an unknown control has no name";

    char text[ZR_NAME_SIZE] = "";
    ASSERT_EQ(
        1, exec("INSERT INTO ZRF_CODE (CD_ID, CD_TYPE, DSCR) VALUES (1001, 'ZRF_CUST_DT_TM', 'YYYY-MN-DD')"));
    ASSERT_TRUE(repo->GetDateTimeCode(1001, 30, text));
    EXPECT_STREQ("YYYY-MN-DD", text);
    // The code is found by id and type together: id 1001 exists for type 30 only, so asking for it
    // as type 27 fails.
    EXPECT_FALSE(repo->GetDateTimeCode(1001, 27, text));
    EXPECT_TRUE(repo->GetDateTimeCode(1, 27, text)) << "the seed's default pattern";

    ASSERT_EQ(1,
              exec("INSERT INTO ZRF_NAME_VAL (INPUT_CNTL_ID, NAME_VALUE_TYPE, F_NAME, F_VALUE) VALUES (101, "
                   "'IPC_DATA_VAL', 'n1', 'v1')"));
    ASSERT_EQ(1,
              exec("INSERT INTO ZRF_NAME_VAL (INPUT_CNTL_ID, NAME_VALUE_TYPE, F_NAME, F_VALUE) VALUES (101, "
                   "'OTHER', 'n2', 'v2')"));
    UserTypeNameValuePairMetadataArray pairs;
    ASSERT_TRUE(repo->GetInputControlNameValuePairs(101, pairs));
    // Only the IPC_DATA_VAL row counts; the OTHER row of the same control is left out.
    ASSERT_EQ(1, +pairs.count);
    EXPECT_STREQ("n1", pairs.pairs[0].name);
    EXPECT_STREQ("v1", pairs.pairs[0].value);
    // The pairs are followed by one with a null name, so the array can also be walked to its end
    // without the count.
    EXPECT_EQ(nullptr, +pairs.pairs[1].name);
    UserTypeNameValuePairMetadataArray empty;
    // Having no pairs is a success, but the pointer is then null and there is no closing entry.
    // Check the count or the pointer before walking the array.
    EXPECT_TRUE(repo->GetInputControlNameValuePairs(102, empty));
    EXPECT_EQ(0, +empty.count);
    EXPECT_EQ(nullptr, +empty.pairs);

    ASSERT_EQ(
        1, exec("INSERT INTO ZR_CMPNT (NAME, VERSION, DESCRIPTION, ID, TYPE) VALUES ('Upper', 0, ' ', 10001, "
                "1000)"));
    ASSERT_EQ(1, exec("INSERT INTO ZR_PLUGIN (TYPE_ID, SHAREDLIB_NAME, FACTORY_NAME) VALUES (10001, 'upper', "
                      "'MakeUpper')"));
    ASSERT_EQ(
        1, exec("INSERT INTO ZR_PLUGIN_MD (TYPE_ID, INSTANCE_ID, SEQ_NUM, DATA_NAME, DATA_LEN, DATA_VALUE, "
                "DATA_TYPE) VALUES (10001, 120, 1, 'mode', 4, 'fast', 0)"));
    char typeName[ZR_NAME_SIZE], library[ZR_NAME_SIZE], factory[ZR_NAME_SIZE];
    ASSERT_TRUE(repo->GetPluginType(10001, typeName, library, factory));
    EXPECT_STREQ("Upper", typeName);
    EXPECT_STREQ("upper", library);
    EXPECT_STREQ("MakeUpper", factory);
    // All three outputs are required, so a null buffer makes the call fail even though the plugin
    // type exists.
    EXPECT_FALSE(repo->GetPluginType(10001, typeName, nullptr, factory));
    // Starts with three elements and ends with one, which shows that this list is replaced, unlike
    // the input field list, which is appended to.
    std::vector<PluginMetadataItem> items2(3);
    ASSERT_TRUE(repo->GetPluginMetadata(10001, 120, items2));
    ASSERT_EQ(1u, items2.size());
    EXPECT_STREQ("mode", items2[0].dataName);
    EXPECT_STREQ("fast", items2[0].dataValue);
    EXPECT_EQ(4, +items2[0].dataLength);
    EXPECT_FALSE(repo->GetPluginMetadata(10001, 121, items2));
    EXPECT_TRUE(items2.empty());
}

// The substitution table comes sorted by its in literals, shorter first.
TEST_P(RepositoryTest, SubstituteTableIsSortedByInLiteral) {
    ASSERT_EQ(1, insertLiteralRow(session(), 70, 1, 2, "AB"));
    ASSERT_EQ(1, insertLiteralRow(session(), 71, 1, 1, "Z"));
    ASSERT_EQ(1, insertLiteralRow(session(), 72, 0, 2, "0001"));
    ASSERT_EQ(1, insertLiteralRow(session(), 73, 1, 3, "one"));
    ASSERT_EQ(1, insertControl(session(), 130, "SUBST", 1));
    const char* insertRow =
        "INSERT INTO ZRF_SUBSTITUTE (CNTL_ID, SEQ_NUM, IN_LITRL_ID, OUT_LITRL_ID, OUTPUT_DATA_TYPE) VALUES "
        "(130, ?, "
        "?, ?, ?)";
    // The parameters are the sequence number, the in literal, the out literal and the output data
    // type. The rows go in as "AB", "Z", empty, the reverse of the order they must come out in.
    ASSERT_EQ(1, exec(insertRow, {1, 70, 73, 4}));
    ASSERT_EQ(1, exec(insertRow, {2, 71, 72, 0}));
    ASSERT_EQ(1, exec(insertRow, {3, 0, 71, 1}));

    char name[ZR_NAME_SIZE] = "";
    NSearchArray<NBinTypePair> table;
    table.SetOwnsElements(true);
    ASSERT_TRUE(repo->GetSubstituteTable(130, name, table));
    EXPECT_STREQ("SUBST", name);
    ASSERT_EQ(3, table.Count());
    EXPECT_EQ(0, table.At(0)->GetIn().GetLength()) << "the empty fallback row first";
    // Length is compared before content: by bytes alone "AB" would come before "Z", but the
    // shorter literal goes first.
    EXPECT_STREQ("Z", table.At(1)->GetIn().GetBytes());
    // The out literal starts with a NUL byte, so it is compared by an explicit length of 2; a C
    // string comparison would see it as empty.
    EXPECT_EQ(std::string("\x00\x01", 2), std::string(table.At(1)->GetOut().GetBytes(), 2));
    EXPECT_EQ(0, table.At(1)->GetOut().GetLiteralDataTypeId());
    EXPECT_STREQ("AB", table.At(2)->GetIn().GetBytes());
    EXPECT_STREQ("one", table.At(2)->GetOut().GetBytes());
    EXPECT_EQ(4, table.At(2)->GetOut().GetOutputDataTypeId());
    // The row's output data type is set on the out literal only, and the in literal keeps 0.
    EXPECT_EQ(0, table.At(2)->GetIn().GetOutputDataTypeId());

    NSearchArray<NBinTypePair> none;
    none.SetOwnsElements(true);
    EXPECT_TRUE(repo->GetSubstituteTable(1, name, none)) << "a control without rows loads empty";
    EXPECT_EQ(0, none.Count());
    EXPECT_FALSE(repo->GetSubstituteTable(9999, name, none));
}

// Output formats, compound components and the named output control.
TEST_P(RepositoryTest, OutputFieldsComponentsAndNamedControls) {
    ASSERT_TRUE(insertF3(session()));
    ASSERT_TRUE(insertO3(session()));
    std::vector<OutputFieldControlMetadata> fields;
    ASSERT_TRUE(repo->GetOutputFieldControlMetadata(kO3FormatId, fields));
    ASSERT_EQ(3u, fields.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i + 1, +fields[i].fieldId);
        EXPECT_EQ(i + 1, +fields[i].inputFieldId);
        EXPECT_EQ(kCopyOutputControlId, +fields[i].outputControlId);
        EXPECT_STREQ("COPY", fields[i].controlName);
        EXPECT_EQ(1, +fields[i].accessMode);
        EXPECT_EQ(0, +fields[i].operationControlId);
    }
    EXPECT_STREQ("C", fields[2].fieldName);

    // A control looked up by name belongs to no format field, so the field id stays 0 and the
    // field name empty.
    OutputFieldControlMetadata named;
    ASSERT_TRUE(repo->GetOutputControlByName("COPY", named));
    EXPECT_EQ(kCopyOutputControlId, +named.outputControlId);
    EXPECT_EQ(0, +named.operationControlId);
    EXPECT_EQ(0, +named.fieldId);
    EXPECT_STREQ("", named.fieldName);
    EXPECT_FALSE(repo->GetOutputControlByName("NO_SUCH", named));

    // Compound format 60 of F3 twice, the second repeating on ";".
    ASSERT_EQ(1, insertFormat(session(), 60, "CMP", true, true));
    const char* insertComponent =
        "INSERT INTO ZRF_COMPOUND_FMT (FMT_ID, SEQ_NUM, CMPNT_FMT_ID, OPTL_IND, REPEAT_IND, REPEAT_TERM_ID, "
        "REPEAT_DELIM_ID, REPEAT_CNT, REPEAT_FLD_ID) VALUES (60, ?, 10, ?, ?, ?, ?, 0, 0)";
    // Component 2 is inserted before component 1, so the order of the result has to come from
    // SEQ_NUM: the optional one first, then the repeating one with its ";" delimiter.
    ASSERT_EQ(1, exec(insertComponent, {2, 0, 1, 1, kSemicolonLiteralId}));
    ASSERT_EQ(1, exec(insertComponent, {1, 1, 0, 0, kNullLiteralId}));
    // Appending to these two elements would give four; a size of 2 after the call shows that the
    // list is replaced.
    std::vector<ComponentMetadata> components(2);
    ASSERT_TRUE(repo->GetComponentMetadata(60, components));
    ASSERT_EQ(2u, components.size());
    EXPECT_EQ(1, +components[0].optionalInd);
    EXPECT_EQ(1, +components[1].repeatInd);
    EXPECT_STREQ(";", components[1].delimiter);
    EXPECT_STREQ("F3", components[1].formatName);
    EXPECT_EQ(0, +components[1].compoundInd);
    // Unlike a control without collection items, a format without components is a failure, and the
    // list is emptied.
    EXPECT_FALSE(repo->GetComponentMetadata(kF3FormatId, components));
    EXPECT_TRUE(components.empty());
}

// A repository may be built with a null session: the lookups tried here then answer as if nothing
// was found, with false or 0, and GetFieldId still sets its output to -1.
TEST(RepositoryWithoutSession, AnswersFailureWithoutSql) {
    DbmsRepository r(nullptr);
    int id = 5, type = 0;
    std::string codeSet = "x";
    long version = 0;
    EXPECT_FALSE(r.GetFieldId("A", id));
    EXPECT_EQ(-1, id);
    EXPECT_EQ(0, r.GetComponentId("M", version));
    EXPECT_FALSE(r.GetControlType(32767, type));
    EXPECT_EQ(nullptr, r.GetSession());
    std::vector<OutputFieldControlMetadata> entries;
    EXPECT_EQ(0, r.GetMapEntryMetadata("M", version, entries));
}

}  // namespace

namespace {

// A session opened while the process exchanges texts in `encoding`.
std::unique_ptr<ZRSesDBBase> sessionIn(TestDatabase& db, const char* encoding) {
    using QORV::UTIK::I18NEncoding;
    // The default context is shared by the whole process, so it is saved and put back as soon as
    // the session is open. Left changed, it would alter the encoding of sessions that later tests
    // open.
    const QORV::UTIK::I18NEncodingContext* before = I18NEncoding::GetDefaultContext();
    I18NEncoding::SetDefaultContext(I18NEncoding::GetContext(encoding));
    std::unique_ptr<ZRSesDBBase> s = db.openSession();
    I18NEncoding::SetDefaultContext(before);
    return s;
}

}  // namespace

// Processes of two encodings read the same stored literals: a text in each one's own encoding, the
// bytes of a byte data type (a Binary_Data suffix here) as they are stored, whatever the encoding.
TEST_P(RepositoryTest, OnlyTextLiteralsAreConvertedIntoTheSessionsEncoding) {
    // The SQL expression that takes the place of the value's placeholder, so that the bound bytes
    // reach the text column unchanged on either back end.
    const char* asBytes = zr::db::textFromBytes(session().getSessionType());
    const std::string insert =
        std::string("INSERT INTO ZRF_LITRL (LITRL_ID, LITRL_NAME, LITRL_LEN, LITRL_VAL, DATA_TYPE_ID) VALUES (?, ?, ?, ") +
        asBytes + ", ?)";
    // "A" and e-acute as UTF-8 bytes: a text on every back end, so PostgreSQL holds them too.
    ASSERT_EQ(1, exec(insert.c_str(), {70, "SUFFIX", 3, ZRSqlParam::bytes("A\xC3\xA9"), 3}));
    // The same character in two stored forms: two UTF-8 bytes on PostgreSQL, one Latin-1 byte on
    // SQLite. LITRL_LEN follows the stored form.
    ASSERT_EQ(1, exec(insert.c_str(), {71, "TEXT", isPostgres() ? 2 : 1,
                                       ZRSqlParam::bytes(isPostgres() ? "\xC3\xA9" : "\xE9"), 1}));
    ASSERT_EQ(1, insertControl(session(), 170, "BINFIX", 2));
    ASSERT_EQ(1, insertControl(session(), 171, "TEXTFIX", 2));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_FIX (CNTL_ID, LITRL_ID, PLACE_ID, NULL_ACTION_IND) VALUES (170, 70, 2, 1)"));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_FIX (CNTL_ID, LITRL_ID, PLACE_ID, NULL_ACTION_IND) VALUES (171, 71, 2, 1)"));

    const struct {
        const char* encoding;
        std::string text;
    } processes[] = {{"ISO-8859-1", "\xE9"}, {"UTF-8", "\xC3\xA9"}};
    for (const auto& p : processes) {
        SCOPED_TRACE(p.encoding);
        std::unique_ptr<ZRSesDBBase> s = sessionIn(db(), p.encoding);
        ASSERT_TRUE(s);
        // Makes sure the session really took the encoding; otherwise both rounds could run in the
        // same one.
        ASSERT_STREQ(p.encoding, s->getProperty(ZR_SES_CLIENT_ENCODING));
        DbmsRepository r(s.get());
        char name[ZR_NAME_SIZE];
        RepositoryLiteral suffix, text;
        int place = 0, nullAction = 0;
        ASSERT_TRUE(r.GetAffix(170, name, suffix, place, nullAction));
        EXPECT_EQ(3, suffix.dataTypeId);
        // Converting this value to ISO-8859-1 would shrink it to the two bytes 41 E9, so a length
        // of 3 in both rounds shows that it was left alone.
        EXPECT_EQ(std::string("A\xC3\xA9"), std::string(suffix.bytes, static_cast<size_t>(suffix.length)));
        ASSERT_TRUE(r.GetAffix(171, name, text, place, nullAction));
        // The length must be that of the converted text and not the stored LITRL_LEN. On SQLite
        // the UTF-8 session turns one stored byte into two, and on PostgreSQL the ISO-8859-1
        // session turns two into one.
        EXPECT_EQ(p.text, std::string(text.bytes, static_cast<size_t>(text.length)));
    }
}
