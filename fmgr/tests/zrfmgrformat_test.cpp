// Formats through the manager: flat and compound formats, children, fields of input and output
// formats, updates, deletes and the recursion check.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fmgrkit.h"
#include "pvx26base/zrstatementfault.h"
#include "testing/formatfixtures.h"
#include "testing/testusers.h"
#include "xrformats/zrfmgrnesting.h"

using fmgrkit::fieldRecord;
using fmgrkit::literalRecord;

namespace {

// The array must hold ZRFMGR_NAME_SIZE bytes. Shorter names end in zeros, but a name of that size
// or more fills it with no terminator, which is how the tests build overlong names: 121 characters
// leave no zero at byte 120.
void setName(char* field, const std::string& name) {
    std::memset(field, 0, ZRFMGR_NAME_SIZE);
    std::memcpy(field, name.data(), std::min(name.size(), static_cast<size_t>(ZRFMGR_NAME_SIZE)));
}

// A record without ZR_RECORD_GUARD is refused with -2601 before any statement runs, so every
// builder here sets it. Tests that want the refusal clear it afterwards.
ZRFMgrFormatInfo formatRecord(const std::string& name, bool input, bool compound = false) {
    ZRFMgrFormatInfo f;
    std::memset(&f, 0, sizeof f);
    setName(f.formatName, name);
    f.inputInd = input ? 1 : 0;
    f.compoundInd = compound ? 1 : 0;
    f.guard = ZR_RECORD_GUARD;
    return f;
}

// The defaults describe a record without delimiter, length or termination; "NONE" and an empty
// delimiter are both stored as delimiter id 0.
ZRFMgrFlatFormatInfo flatRecord(int32_t decomposition, const std::string& delimiter = "NONE",
                                int32_t length = 0, int32_t termination = 0) {
    ZRFMgrFlatFormatInfo f;
    std::memset(&f, 0, sizeof f);
    f.decomposition = decomposition;
    f.length = length;
    f.termination = termination;
    setName(f.delimiter, delimiter);
    f.guard = ZR_RECORD_GUARD;
    return f;
}

// The parent name stays empty because the parent is passed as an argument of the append. Only the
// walk over the children fills it in.
ZRFMgrRepeatFormatInfo childRecord(const std::string& child, const std::string& delimiter = "",
                                   const std::string& repeatField = "") {
    ZRFMgrRepeatFormatInfo r;
    std::memset(&r, 0, sizeof r);
    setName(r.childFormatName, child);
    setName(r.repeatDelimiter, delimiter);
    setName(r.repeatFieldName, repeatField);
    r.guard = ZR_RECORD_GUARD;
    return r;
}

ZRFMgrInFieldInfo inFieldRecord(const std::string& field, const std::string& control = "") {
    ZRFMgrInFieldInfo r;
    std::memset(&r, 0, sizeof r);
    setName(r.fieldName, field);
    setName(r.controlName, control);
    r.guard = ZR_RECORD_GUARD;
    return r;
}

// inField names the input field the output value refers to. Left empty it is stored as field id 0
// and read back as "NONE".
ZRFMgrOutFieldInfo outFieldRecord(const std::string& field, const std::string& control = "",
                                  int16_t access = 0, int16_t subscript = 0,
                                  const std::string& inField = "") {
    ZRFMgrOutFieldInfo r;
    std::memset(&r, 0, sizeof r);
    setName(r.fieldName, field);
    setName(r.controlName, control);
    r.accessMode = access;
    r.subscript = subscript;
    setName(r.inFieldName, inField);
    r.guard = ZR_RECORD_GUARD;
    return r;
}

}  // namespace

TEST(FMgrFormatRecords, AreBytePackedInTheirFieldOrder) {
    // The layout has no padding: 121 bytes of name, 2 for the indicators and 4 for the guard make
    // 127. With natural alignment a 4-byte guard would move from 123 to 124 and the record would
    // grow to 128.
    EXPECT_EQ(127u, sizeof(ZRFMgrFormatInfo));
    EXPECT_EQ(121u, offsetof(ZRFMgrFormatInfo, inputInd));
    EXPECT_EQ(123u, offsetof(ZRFMgrFormatInfo, guard));
    // Three 4-byte numbers put the delimiter at 12, and 12 + 121 + 4 gives 137.
    EXPECT_EQ(137u, sizeof(ZRFMgrFlatFormatInfo));
    EXPECT_EQ(12u, offsetof(ZRFMgrFlatFormatInfo, delimiter));
    // Two names take 242 bytes and 6 more lead to the repeat delimiter at 248. Its 121 bytes and a
    // 4-byte count reach 373, and the last name with the guard ends at 373 + 121 + 4 = 498.
    EXPECT_EQ(498u, sizeof(ZRFMgrRepeatFormatInfo));
    EXPECT_EQ(242u, offsetof(ZRFMgrRepeatFormatInfo, optionalInd));
    EXPECT_EQ(248u, offsetof(ZRFMgrRepeatFormatInfo, repeatDelimiter));
    EXPECT_EQ(373u, offsetof(ZRFMgrRepeatFormatInfo, repeatFieldName));
    EXPECT_EQ(367u, sizeof(ZRFMgrInFieldInfo));
    // Three names end at 363, two 2-byte numbers at 367, then one more name and the guard: 367 +
    // 121 + 4 = 492.
    EXPECT_EQ(492u, sizeof(ZRFMgrOutFieldInfo));
    EXPECT_EQ(363u, offsetof(ZRFMgrOutFieldInfo, accessMode));
    EXPECT_EQ(367u, offsetof(ZRFMgrOutFieldInfo, inFieldName));
}

// Fields A, B, C and literal "COMMA" made through the manager; output masters OC_5, OC_6 and parse
// control PC_7 as rows.
class FMgrFormatTest : public fmgrkit::ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // The base SetUp may have skipped the test, and nothing below may run in that case.
        if (IsSkipped()) return;
        for (const char* name : {"A", "B", "C", "C2"}) {
            ZRFMgrFieldInfo f = fieldRecord(name);
            ASSERT_EQ(1, mo().CreateField(&f)) << name;
        }
        ZRFMgrLiteralInfo comma = literalRecord("COMMA", ",", 1);
        ASSERT_EQ(1, mo().CreateLiteral(&comma));
        // These rows go in with chosen ids and without the manager. The tests find them by the
        // names OC_5, OC_6 and PC_7, so those names must stay in step with the ids.
        for (int32_t id : {5, 6}) {
            qorv::testing::OutputMasterRow master;
            master.id = id;
            ASSERT_EQ(1, master.insert(session()));
        }
        qorv::testing::InputControlRow control;
        control.id = 7;
        control.name = "PC_7";
        ASSERT_EQ(1, control.insert(session()));
    }

    // Asks the table directly, so the answer does not depend on the manager under test. A name
    // without a row gives 0, which the refusal test uses as "no such format".
    uint32_t formatId(const char* name) {
        return static_cast<uint32_t>(queryInt("SELECT FMT_ID FROM ZRF_FMT WHERE FMT_NAME = ?", {name}));
    }
    // Formats have their grants under hierarchy 27, keyed by the format id as text, hence the
    // to_string. A stored format is expected to have 1, a deleted one 0.
    int32_t grantOf(uint32_t id) {
        return countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 27 AND CMPNT_KEY = ?", {std::to_string(id)});
    }
    // The rows of a query, each as its columns joined by ",".
    std::vector<std::string> rowsOf(const char* sql, std::initializer_list<ZRSqlParam> params) {
        // The statement handed out by the session is owned here and released when the function
        // returns, so the column views are copied into strings first.
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        const int rows = st->execute(sql, params);
        std::vector<std::string> out;
        // A count of zero or less yields an empty list, so a query that returns nothing shows up
        // as a mismatch in the comparing test.
        for (int r = 0; r < rows; ++r) {
            std::string row;
            for (int col = 0; col < st->colCount(); ++col) {
                row += (col > 0 ? "," : "") + std::string(st->column(r, col).view());
            }
            out.push_back(row);
        }
        return out;
    }
    // The flat row of a format as "decomposition,length,termination,delimiter id".
    std::string flatRow(const char* name) {
        const std::vector<std::string> rows =
            rowsOf("SELECT DECOMPOSITION_ID, MSG_LEN, TERM_ID, DELIM_ID FROM ZRF_FLAT_FMT WHERE FMT_ID = ?",
                   {formatId(name)});
        // Anything but one row turns into text such as "rows: 0", so a comparison fails with the
        // count in its message instead of reading a row that is not there.
        return rows.size() == 1 ? rows[0] : "rows: " + std::to_string(rows.size());
    }
    // The fields of a format as "seq,field name" in position order.
    std::vector<std::string> fieldsOf(const char* name, bool input) {
        // Fields are joined by id, so a row whose field no longer exists would be missing from the
        // list and show as a gap in the numbers.
        return rowsOf(
            input ? "SELECT X.SEQ_NUM, F.FLD_NAME FROM ZRF_INPUT_FMT_FLD X, ZRF_FLD F, ZRF_FMT M "
                    "WHERE M.FMT_NAME = ? AND X.FMT_ID = M.FMT_ID AND F.FLD_ID = X.FLD_ID ORDER BY X.SEQ_NUM"
                  : "SELECT X.SEQ_NUM, F.FLD_NAME FROM ZRF_OUT_FMT_FLD X, ZRF_FLD F, ZRF_FMT M "
                    "WHERE M.FMT_NAME = ? AND X.FMT_ID = M.FMT_ID AND F.FLD_ID = X.FLD_ID ORDER BY X.SEQ_NUM",
            {name});
    }
    // The null flat record makes the manager use its defaults, and the id 0 lets it draw one.
    // ASSERT inside a helper leaves only the helper, so the test itself goes on after a failure.
    void makeFormat(const char* name, bool input, bool compound = false) {
        ZRFMgrFormatInfo f = formatRecord(name, input, compound);
        ASSERT_EQ(1, mo().CreateFormat(&f, nullptr, 0)) << name << " " << err();
    }
    // Goes through the manager and so through its checks; links that would close a loop are
    // written with storeChild instead.
    void addChild(const char* parent, const char* child) {
        ZRFMgrRepeatFormatInfo r = childRecord(child);
        ASSERT_EQ(1, mo().AppendFormatToFormat(parent, &r)) << parent << ">" << child << " " << err();
    }
    // A child row written straight into the table, as a database the manager did not guard may hold one.
    void storeChild(const char* parent, const char* child) {
        ASSERT_EQ(1, qorv::testing::insertCompoundComponent(session(), static_cast<int32_t>(mo().GetFormatId(parent)),
                                                            100, static_cast<int32_t>(mo().GetFormatId(child))))
            << parent << ">" << child;
    }
};
QORV_DB_TEST_BACKENDS(FMgrFormatTest);

// ---- creating formats ----

TEST_P(FMgrFormatTest, FlatRecordsAreStoredAsGiven) {
    // An output format is always cut the one way; the caller's record learns it.
    ZRFMgrFormatInfo out = formatRecord("OUT1", false);
    // The record asks for decomposition 2 but the row holds 1, and the empty delimiter becomes id
    // 0, which gives "1,40,3,0".
    ZRFMgrFlatFormatInfo two = flatRecord(2, "", 40, 3);
    ASSERT_EQ(1, mo().CreateFormat(&out, &two, 0));
    EXPECT_EQ(0, err());
    // The unary plus makes a copy of the packed member, so EXPECT_EQ does not bind a reference to
    // a possibly misaligned address.
    EXPECT_EQ(1, +two.decomposition);
    EXPECT_EQ("1,40,3,0", flatRow("OUT1"));

    ZRFMgrFormatInfo none = formatRecord("IN_NONE", true);
    ZRFMgrFlatFormatInfo noDelimiter = flatRecord(2, "NONE");
    ASSERT_EQ(1, mo().CreateFormat(&none, &noDelimiter, 0));
    EXPECT_EQ(2, +noDelimiter.decomposition) << "input formats keep theirs";
    EXPECT_EQ("2,0,0,0", flatRow("IN_NONE"));
    ZRFMgrFormatInfo read = formatRecord("", false);
    // Every member starts with a value the stored row does not have, so a field the read forgets
    // to fill would be noticed.
    ZRFMgrFlatFormatInfo readFlat = flatRecord(0, "junk");
    ASSERT_EQ(1, mo().GetFormat("IN_NONE", &read, &readFlat));
    EXPECT_STREQ("NONE", readFlat.delimiter);
    EXPECT_EQ(2, +readFlat.decomposition);

    ZRFMgrFormatInfo comma = formatRecord("IN_COMMA", true);
    ZRFMgrFlatFormatInfo commaFlat = flatRecord(1, "COMMA");
    ASSERT_EQ(1, mo().CreateFormat(&comma, &commaFlat, 0));
    // The row keeps the id of the literal rather than its name; reading the format back turns the
    // id into "COMMA" again.
    EXPECT_EQ("1,0,0," + std::to_string(mo().GetLiteralId("COMMA")), flatRow("IN_COMMA"));
    ASSERT_EQ(1, mo().GetFormat(formatId("IN_COMMA"), &read, &readFlat));
    EXPECT_STREQ("IN_COMMA", read.formatName);
    EXPECT_EQ(1, read.inputInd);
    EXPECT_EQ(0, read.compoundInd);
    EXPECT_STREQ("COMMA", readFlat.delimiter);

    // Blanks around the name are removed in the caller's record as well. With no flat record
    // given, an input format still gets a flat row, "1,0,0,0".
    ZRFMgrFormatInfo plain = formatRecord("  PLAIN ", true);
    ASSERT_EQ(1, mo().CreateFormat(&plain, nullptr, 0));
    EXPECT_STREQ("PLAIN", plain.formatName);
    EXPECT_EQ("1,0,0,0", flatRow("PLAIN"));
    EXPECT_EQ(1, grantOf(formatId("PLAIN")));
}

TEST_P(FMgrFormatTest, RefusedFlatRecordsLeaveNoFormatRowInTheCallersTransaction) {
    struct Case {
        const char* name;
        bool compound;
        ZRFMgrFlatFormatInfo flat;
        int error;
    };
    const Case cases[] = {
        {"BAD_DELIM", false, flatRecord(1, "NoSuchLit"), -2605},
        {"BAD_DECOMP", false, flatRecord(3), -2607},
        {"BAD_COMPOUND", true, flatRecord(1), -2602},
    };
    // Taken before the loop, so one number serves all cases: each refusal has to bring the grant
    // count back to it.
    const int32_t grants = countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 27");
    for (const Case& c : cases) {
        // The caller's transaction is what makes this hard: the manager cannot roll back the whole
        // of it, and has to take back just its own rows while leaving it open.
        ASSERT_EQ(1, session().beginTransaction());
        ZRFMgrFormatInfo f = formatRecord(c.name, true, c.compound);
        // The call may change the flat record it gets, and the case table is const, so it works on
        // a copy.
        ZRFMgrFlatFormatInfo flat = c.flat;
        EXPECT_EQ(0, mo().CreateFormat(&f, &flat, 0)) << c.name;
        EXPECT_EQ(c.error, err()) << c.name;
        // The format row and its grant, written before the refusal, go back with the call.
        EXPECT_TRUE(session().inTransaction()) << c.name;
        EXPECT_EQ(0u, formatId(c.name)) << c.name;
        EXPECT_EQ(grants, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 27")) << c.name;
        ASSERT_EQ(1, session().rollbackTransaction());
        EXPECT_EQ(0, countRows("ZRF_FMT", "FMT_NAME = ?", {c.name})) << c.name;
    }
}

TEST_P(FMgrFormatTest, ExplicitIdsAndNames) {
    // The create with id 500 below must not draw from the counter, so this number is expected
    // unchanged afterwards.
    const int32_t counter = queryInt("SELECT SEQ_NUM FROM ZRF_ID_CNTR WHERE ID_TYPE = 'ZRF_FMT'");
    ZRFMgrFormatInfo f = formatRecord("F500", true);
    ASSERT_EQ(1, mo().CreateFormat(&f, nullptr, 500));
    EXPECT_EQ(500u, formatId("F500"));
    EXPECT_EQ(counter, queryInt("SELECT SEQ_NUM FROM ZRF_ID_CNTR WHERE ID_TYPE = 'ZRF_FMT'"));

    // The new record differs in direction, yet the name alone decides: input and output formats
    // share one set of names.
    ZRFMgrFormatInfo again = formatRecord("F500", false);
    EXPECT_EQ(0, mo().CreateFormat(&again, nullptr, 0));
    EXPECT_EQ(-2604, err());
    EXPECT_EQ(1, countRows("ZRF_FMT", "FMT_NAME = ?", {"F500"}));

    ZRFMgrFormatInfo quoted = formatRecord("Dealer's Format", true);
    ASSERT_EQ(1, mo().CreateFormat(&quoted, nullptr, 0));
    EXPECT_NE(0u, mo().GetFormatId("Dealer's Format"));

    // 120 characters is the longest name that leaves room for the terminator in 121 bytes; one
    // more is refused with -2607 in the next test.
    ZRFMgrFormatInfo longest = formatRecord(std::string(120, 'L'), true);
    EXPECT_EQ(1, mo().CreateFormat(&longest, nullptr, 0));
}

TEST_P(FMgrFormatTest, BadFormatRecordsRunNoStatement) {
    const std::string before = dump();
    ZRFMgrFormatInfo unguarded = formatRecord("X", true);
    unguarded.guard = 0;
    ZRFMgrFormatInfo empty = formatRecord("", true);
    ZRFMgrFormatInfo blanks = formatRecord("   ", true);
    ZRFMgrFormatInfo overlong = formatRecord(std::string(121, 'X'), true);
    struct Case {
        const char* what;
        const ZRFMgrFormatInfo* record;
        int error;
    };
    for (const Case& c :
         {Case{"null", nullptr, -2601}, Case{"guard", &unguarded, -2601}, Case{"empty", &empty, -2601},
          Case{"blanks", &blanks, -2601}, Case{"byte 120", &overlong, -2607}}) {
        // The count has to be 0, so all of these checks come before the first statement, and a bad
        // record costs no database work and needs no undoing.
        const uint64_t statements =
            statementsDuring([&] { EXPECT_EQ(0, mo().CreateFormat(c.record, nullptr, 0)); });
        EXPECT_EQ(c.error, err()) << c.what;
        EXPECT_EQ(0u, statements) << c.what;
    }
    EXPECT_EQ(before, dump());
}

// ---- reading formats ----

// A walk whose query fails answers the database's error with its words, never "not found": a
// caller would take that for an empty list.
TEST_P(FMgrFormatTest, AWalkWhoseQueryFailsAnswersTheDatabasesError) {
    // Each of these stays empty, which lets the first three walks be run again below to see what a
    // truly empty list answers.
    makeFormat("IN", true);
    makeFormat("OUT", false);
    makeFormat("CMP", true, true);
    struct Case {
        const char* walk;
        std::function<short()> first;
    };
    // The records are declared outside the lambdas because each lambda runs more than once; it
    // resets its record at every call, so no data from an earlier run is left in it.
    ZRFMgrRepeatFormatInfo child;
    ZRFMgrInFieldInfo in;
    ZRFMgrOutFieldInfo out;
    ZRFMgrFormatInfo format;
    ZRFMgrFieldInfo field;
    const std::vector<Case> cases = {
        {"children", [&] { child = childRecord(""); return mo().GetFirstChildFormat("CMP", &child); }},
        {"input fields", [&] { in = fmgrkit::inField("", ""); return mo().GetFirstFieldFromInputFormat("IN", &in); }},
        {"output fields", [&] { std::memset(&out, 0, sizeof out); out.guard = ZR_RECORD_GUARD;
                                return mo().GetFirstFieldFromOutputFormat("OUT", &out); }},
        {"formats", [&] { format = formatRecord("", true, false); return mo().GetFirstFormat(&format, nullptr); }},
        {"fields", [&] { field = fieldRecord(""); return mo().GetFirstField(&field); }},
    };
    for (const Case& c : cases) {
        {
            zr::db::ScopedStatementFault fault(session(), 1);
            EXPECT_EQ(0, c.first()) << c.walk;
            // Without this check a walk that ran no statement and answered 0 for another reason
            // would pass as a failed query.
            EXPECT_TRUE(fault.fired()) << c.walk;
        }
        EXPECT_EQ(-2604, err()) << c.walk;
        // The message comes back through a pointer to const, yet the caller has to release it, so
        // the const is cast away for free.
        char* text = const_cast<char*>(mo().GetErrorMessage());
        ASSERT_NE(nullptr, text) << c.walk;
        EXPECT_NE(nullptr, std::strstr(text, zr::db::kInjectedFailureText)) << c.walk << ": " << text;
        std::free(text);
    }
    // Without the fault the empty lists are "not found".
    for (size_t i = 0; i < 3; ++i) {
        // Only the first three are repeated. The walks over formats and fields would find rows,
        // since this test made three formats and the fixture made fields.
        EXPECT_EQ(0, cases[i].first()) << cases[i].walk;
        EXPECT_EQ(-2605, err()) << cases[i].walk;
    }
}

TEST_P(FMgrFormatTest, TheWalkGivesEveryFormatOnce) {
    ZRFMgrFormatInfo f1 = formatRecord("W_FLAT1", true);
    ZRFMgrFlatFormatInfo flat1 = flatRecord(2, "COMMA", 7, 1);
    ASSERT_EQ(1, mo().CreateFormat(&f1, &flat1, 0));
    makeFormat("W_FLAT2", false);
    makeFormat("W_COMP", true, true);

    std::set<std::string> seen;
    ZRFMgrFormatInfo f = formatRecord("", false);
    ZRFMgrFlatFormatInfo flat = flatRecord(9, "junk", 9, 9);
    // Without a flat record the walk leaves the caller's alone.
    ASSERT_EQ(1, mo().GetFirstFormat(&f, nullptr));
    seen.insert(f.formatName);
    while (mo().GetNextFormat(&f, nullptr) == 1) seen.insert(f.formatName);
    // The end of a walk also answers 0, but with error number 0. This is how a caller tells it
    // from an empty list, which gives -2605.
    EXPECT_EQ(0, err());
    EXPECT_EQ((std::set<std::string>{"W_COMP", "W_FLAT1", "W_FLAT2"}), seen);
    EXPECT_EQ(9, +flat.decomposition);

    seen.clear();
    std::set<std::string> described;
    short result = mo().GetFirstFormat(&f, &flat);
    for (; result == 1; result = mo().GetNextFormat(&f, &flat)) {
        // insert reports whether the name was new, so a format delivered twice fails here. The set
        // filled in the first pass would have hidden it.
        EXPECT_TRUE(seen.insert(f.formatName).second) << f.formatName;
        described.insert(std::string(f.formatName) + ":" + std::to_string(f.inputInd) +
                         std::to_string(f.compoundInd) + ":" + std::to_string(flat.decomposition) + "," +
                         std::to_string(flat.length) + "," + std::to_string(flat.termination) + "," +
                         flat.delimiter);
    }
    EXPECT_EQ(0, err());
    // After the name come the input and compound indicators, then decomposition, length,
    // termination and delimiter. W_FLAT1 reads "10:2,7,1,COMMA". W_COMP has no flat data, and the
    // walk gives zeros with the delimiter "NONE".
    EXPECT_EQ(
        (std::set<std::string>{"W_COMP:11:0,0,0,NONE", "W_FLAT1:10:2,7,1,COMMA", "W_FLAT2:00:1,0,0,NONE"}),
        described);
}

TEST_P(FMgrFormatTest, GetFormatReadsByIdAndByName) {
    makeFormat("G_FLAT", true);
    makeFormat("G_COMP", false, true);
    // The indicators start as the opposite of what G_FLAT holds, so both have to be written by the
    // read.
    ZRFMgrFormatInfo f = formatRecord("junk", false, true);
    ASSERT_EQ(1, mo().GetFormat(formatId("G_FLAT"), &f, nullptr));
    EXPECT_STREQ("G_FLAT", f.formatName);
    EXPECT_EQ(1, f.inputInd);
    EXPECT_EQ(0, f.compoundInd);
    ASSERT_EQ(1, mo().GetFormat("G_COMP", &f, nullptr));
    EXPECT_STREQ("G_COMP", f.formatName);
    EXPECT_EQ(0, f.inputInd);
    EXPECT_EQ(1, f.compoundInd);
    ZRFMgrFlatFormatInfo flat = flatRecord(2, "COMMA", 3, 4);
    ASSERT_EQ(1, mo().GetFormat("G_COMP", &f, &flat));
    ZRFMgrFlatFormatInfo zero;
    std::memset(&zero, 0, sizeof zero);
    // For a compound format GetFormat clears the whole flat record, guard and delimiter included,
    // whereas the walk puts "NONE" into the delimiter. A record read this way needs its guard set
    // again before it is passed to a create.
    EXPECT_EQ(0, std::memcmp(&zero, &flat, sizeof flat));

    // A success keeps the error number of the failure before it.
    EXPECT_EQ(0, mo().GetFormat("NoSuch", &f, nullptr));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().GetFormat(4711u, &f, nullptr));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(1, mo().GetFormat("G_FLAT", &f, &flat));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(1, +flat.decomposition);

    // The flat record may be null, as in the reads above; the format record may not, and the null
    // is refused even though the name exists.
    EXPECT_EQ(0, mo().GetFormat("G_FLAT", nullptr, nullptr));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().GetFormat(static_cast<const char*>(nullptr), &f, nullptr));
    EXPECT_EQ(-2601, err());
}

// ---- children ----

TEST_P(FMgrFormatTest, ChildrenAreAppendedInOrder) {
    makeFormat("CA", true, true);
    makeFormat("CB", true, true);
    // Only the names are set here. A_FMT is created on the next line, before the append looks it
    // up.
    ZRFMgrRepeatFormatInfo first = childRecord("A_FMT", "COMMA", "B");
    makeFormat("A_FMT", true);
    makeFormat("B_FMT", true);
    first.optionalInd = 1;
    first.repeatInd = 1;
    first.repeatTermination = 4;
    first.repeatCount = 9;
    ASSERT_EQ(1, mo().AppendFormatToFormat("CA", &first));
    EXPECT_EQ(0, err());
    const uint32_t ca = formatId("CA");
    // Positions count from 1. The names in the record are resolved when the child is added, so the
    // row holds ids for child, delimiter and repeat field.
    EXPECT_EQ(1, queryInt("SELECT SEQ_NUM FROM ZRF_COMPOUND_FMT WHERE FMT_ID = ? AND CMPNT_FMT_ID = ?",
                          {ca, formatId("A_FMT")}));
    EXPECT_EQ(
        static_cast<int32_t>(mo().GetLiteralId("COMMA")),
        queryInt("SELECT REPEAT_DELIM_ID FROM ZRF_COMPOUND_FMT WHERE FMT_ID = ? AND SEQ_NUM = 1", {ca}));
    EXPECT_EQ(static_cast<int32_t>(mo().GetFieldId("B")),
              queryInt("SELECT REPEAT_FLD_ID FROM ZRF_COMPOUND_FMT WHERE FMT_ID = ? AND SEQ_NUM = 1", {ca}));

    ZRFMgrRepeatFormatInfo second = childRecord("B_FMT", "NONE", "NONE");
    ASSERT_EQ(1, mo().AppendFormatToFormat("CA", &second));
    EXPECT_EQ(2, queryInt("SELECT SEQ_NUM FROM ZRF_COMPOUND_FMT WHERE FMT_ID = ? AND CMPNT_FMT_ID = ?",
                          {ca, formatId("B_FMT")}));

    // Only appending is offered.
    for (int position : {0, 2, -2}) {
        EXPECT_EQ(0, mo().AddFormatToFormat("CA", position, &second)) << position;
        EXPECT_EQ(-2600, err()) << position;
    }
    // -1 is the one position accepted and means "at the end". The same child is taken a second
    // time, so a parent may hold a format more than once, each time under a sequence number of its
    // own.
    ASSERT_EQ(1, mo().AddFormatToFormat("CA", -1, &second));
    EXPECT_EQ(3, countRows("ZRF_COMPOUND_FMT", "FMT_ID = ?", {ca}));
    EXPECT_EQ(3, queryInt("SELECT MAX(SEQ_NUM) FROM ZRF_COMPOUND_FMT WHERE FMT_ID = ?", {ca}));

    ZRFMgrRepeatFormatInfo r = childRecord("");
    ASSERT_EQ(1, mo().GetFirstChildFormat("CA", &r));
    // The parent name was never set in the record that was appended; the walk supplies it.
    EXPECT_STREQ("CA", r.parentFormatName);
    EXPECT_STREQ("A_FMT", r.childFormatName);
    EXPECT_EQ(1, r.optionalInd);
    EXPECT_EQ(1, r.repeatInd);
    EXPECT_EQ(4, +r.repeatTermination);
    EXPECT_STREQ("COMMA", r.repeatDelimiter);
    EXPECT_EQ(9, +r.repeatCount);
    EXPECT_STREQ("B", r.repeatFieldName);
    ASSERT_EQ(1, mo().GetNextChildFormat(&r));
    EXPECT_STREQ("B_FMT", r.childFormatName);
    EXPECT_STREQ("NONE", r.repeatDelimiter);
    EXPECT_STREQ("NONE", r.repeatFieldName);
    ASSERT_EQ(1, mo().GetNextChildFormat(&r));
    // CA has three children, so the fourth read ends the walk with error 0. Asking the childless
    // CB for its first child gives -2605 instead.
    EXPECT_EQ(0, mo().GetNextChildFormat(&r));
    EXPECT_EQ(0, err());
    EXPECT_EQ(0, mo().GetFirstChildFormat("CB", &r));
    EXPECT_EQ(-2605, err());
}

TEST_P(FMgrFormatTest, RefusedChildrenAddNoRow) {
    makeFormat("CA", true, true);
    makeFormat("A_FMT", true);
    // One dump covers all the cases, because none of the refusals may write anything.
    const std::string before = dump();
    ZRFMgrRepeatFormatInfo unknown = childRecord("NoSuch");
    ZRFMgrRepeatFormatInfo empty = childRecord("");
    ZRFMgrRepeatFormatInfo unguarded = childRecord("A_FMT");
    unguarded.guard = 0;
    ZRFMgrRepeatFormatInfo badDelimiter = childRecord("A_FMT", "NoSuchLit");
    ZRFMgrRepeatFormatInfo badField = childRecord("A_FMT", "", "NoSuchField");
    // A valid child for the cases with a bad parent, so that the refusal can only be due to the
    // parent.
    ZRFMgrRepeatFormatInfo good = childRecord("A_FMT");
    ZRFMgrRepeatFormatInfo longChild = childRecord(std::string(121, 'X'));
    ZRFMgrRepeatFormatInfo longDelimiter = childRecord("A_FMT", std::string(121, 'X'));
    struct Case {
        const char* what;
        const char* parent;
        const ZRFMgrRepeatFormatInfo* child;
        int error;
    };
    // A missing or unguarded argument gives -2601, a name that is not stored -2605, and a name
    // without room for its terminator -2607.
    for (const Case& c :
         {Case{"unknown child", "CA", &unknown, -2605}, Case{"empty child", "CA", &empty, -2601},
          Case{"guard", "CA", &unguarded, -2601}, Case{"null", "CA", nullptr, -2601},
          Case{"null parent", nullptr, &good, -2601}, Case{"empty parent", "", &good, -2601},
          Case{"unknown parent", "NoSuch", &good, -2605}, Case{"delimiter", "CA", &badDelimiter, -2605},
          Case{"field", "CA", &badField, -2605}, Case{"long child", "CA", &longChild, -2607},
          Case{"long delimiter", "CA", &longDelimiter, -2607}}) {
        EXPECT_EQ(0, mo().AppendFormatToFormat(c.parent, c.child)) << c.what;
        EXPECT_EQ(c.error, err()) << c.what;
    }
    EXPECT_EQ(before, dump());
}

// ---- fields ----

TEST_P(FMgrFormatTest, InputFieldsKeepTheirPositionsWithoutGaps) {
    makeFormat("IN1", true);
    for (const char* name : {"A", "B", "C"}) {
        ZRFMgrInFieldInfo field = inFieldRecord(name, "PC_7");
        ASSERT_EQ(1, mo().AppendFieldToInputFormat("IN1", &field, 0)) << name;
    }
    EXPECT_EQ((std::vector<std::string>{"1,A", "2,B", "3,C"}), fieldsOf("IN1", true));

    ZRFMgrInFieldInfo c2 = inFieldRecord("C2");
    // Inserting at 2 moves the later fields up by one: B goes from 2 to 3 and C from 3 to 4, which
    // leaves 2 free for C2.
    ASSERT_EQ(1, mo().AddFieldToInputFormat("IN1", 2, &c2));
    EXPECT_EQ((std::vector<std::string>{"1,A", "2,C2", "3,B", "4,C"}), fieldsOf("IN1", true));

    ZRFMgrInFieldInfo last = inFieldRecord("A");
    // Position 0 and negative positions append, unlike a delete, which refuses them. The same
    // field may appear repeatedly, and A ends up at 5 and 6.
    ASSERT_EQ(1, mo().AddFieldToInputFormat("IN1", 0, &last));
    ASSERT_EQ(1, mo().AddFieldToInputFormat("IN1", -3, &last));
    EXPECT_EQ((std::vector<std::string>{"1,A", "2,C2", "3,B", "4,C", "5,A", "6,A"}), fieldsOf("IN1", true));

    // Deleting closes the gap. Taking out 5 moves the last A from 6 to 5; taking out 1 then moves
    // all the rest down, giving C2, B, C, A at 1 to 4.
    ASSERT_EQ(1, mo().DeleteFieldFromInputFormat("IN1", 5));
    ASSERT_EQ(1, mo().DeleteFieldFromInputFormat("IN1", 1));
    EXPECT_EQ(0, err());
    EXPECT_EQ((std::vector<std::string>{"1,C2", "2,B", "3,C", "4,A"}), fieldsOf("IN1", true));

    ZRFMgrInFieldInfo read = inFieldRecord("");
    ASSERT_EQ(1, mo().GetFirstFieldFromInputFormat("IN1", &read));
    EXPECT_STREQ("IN1", read.formatName);
    EXPECT_STREQ("C2", read.fieldName);
    // C2 was added without a control, which is stored as id 0 and read back as "NONE".
    EXPECT_STREQ("NONE", read.controlName);
    ASSERT_EQ(1, mo().GetNextFieldFromInputFormat(&read));
    EXPECT_STREQ("B", read.fieldName);
    EXPECT_STREQ("PC_7", read.controlName);
    ASSERT_EQ(1, mo().GetNextFieldFromInputFormat(&read));
    ASSERT_EQ(1, mo().GetNextFieldFromInputFormat(&read));
    EXPECT_STREQ("A", read.fieldName);
    EXPECT_EQ(0, mo().GetNextFieldFromInputFormat(&read));
    EXPECT_EQ(0, err());
}

TEST_P(FMgrFormatTest, NoControlNamesNoControl) {
    makeFormat("IN1", true);
    for (const char* control : {"", "NONE", "None"}) {
        ZRFMgrInFieldInfo field = inFieldRecord("A", control);
        ASSERT_EQ(1, mo().AppendFieldToInputFormat("IN1", &field, 0)) << control;
    }
    ZRFMgrInFieldInfo noField = inFieldRecord("NONE");
    ASSERT_EQ(1, mo().AppendFieldToInputFormat("IN1", &noField, 0));
    const uint32_t id = formatId("IN1");
    // All four rows have no control: the three spellings tried above and the last record, whose
    // control is empty. One of the four also has field id 0, because its field name was "NONE".
    EXPECT_EQ(4, countRows("ZRF_INPUT_FMT_FLD", "FMT_ID = ? AND INPUT_CNTL_ID = 0", {id}));
    EXPECT_EQ(1, countRows("ZRF_INPUT_FMT_FLD", "FMT_ID = ? AND FLD_ID = 0", {id}));
}

TEST_P(FMgrFormatTest, RefusedFieldsChangeNothing) {
    makeFormat("IN1", true);
    makeFormat("OUT1", false);
    ZRFMgrInFieldInfo a = inFieldRecord("A");
    ASSERT_EQ(1, mo().AppendFieldToInputFormat("IN1", &a, 0));
    // Two fields are stored so that a wrongly started insert at 1 would have rows to move, and so
    // that 3 is the first position past the end.
    ASSERT_EQ(1, mo().AppendFieldToInputFormat("IN1", &a, 0));
    ZRFMgrOutFieldInfo o = outFieldRecord("A");
    ASSERT_EQ(1, mo().AppendFieldToOutputFormat("OUT1", &o, 0));
    const std::string before = dump();

    ZRFMgrInFieldInfo unknownField = inFieldRecord("NoSuch");
    ZRFMgrInFieldInfo unknownControl = inFieldRecord("A", "NoSuch");
    ZRFMgrInFieldInfo unguarded = inFieldRecord("A");
    unguarded.guard = 0;
    EXPECT_EQ(0, mo().AppendFieldToInputFormat("IN1", &unknownField, 0));
    EXPECT_EQ(-2605, err());
    // A bad name at a position moves no field either.
    EXPECT_EQ(0, mo().AddFieldToInputFormat("IN1", 1, &unknownField));
    EXPECT_EQ(-2605, err());
    // The field is valid here and only the control is unknown, so both names have to be resolved
    // before the first row is moved.
    EXPECT_EQ(0, mo().AddFieldToInputFormat("IN1", 1, &unknownControl));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().AppendFieldToInputFormat("IN1", &unguarded, 0));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().AddFieldToInputFormat("IN1", 1, nullptr));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().AppendFieldToInputFormat("", &a, 0));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().AppendFieldToInputFormat("NoSuch", &a, 0));
    EXPECT_EQ(-2605, err());

    ZRFMgrOutFieldInfo unknownMaster = outFieldRecord("A", "NoSuch");
    // OC_5 exists, so the refusal has to come from the input field name, the last of the three
    // that are looked up.
    ZRFMgrOutFieldInfo unknownInField = outFieldRecord("A", "OC_5", 0, 0, "NoSuch");
    EXPECT_EQ(0, mo().AddFieldToOutputFormat("OUT1", 1, &unknownMaster));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().AppendFieldToOutputFormat("OUT1", &unknownInField, 0));
    EXPECT_EQ(-2605, err());
    ZRFMgrOutFieldInfo longInField = outFieldRecord("A", "OC_5", 0, 0, std::string(121, 'X'));
    EXPECT_EQ(0, mo().AppendFieldToOutputFormat("OUT1", &longInField, 0));
    EXPECT_EQ(-2607, err());

    for (int position : {0, -1}) {
        EXPECT_EQ(0, mo().DeleteFieldFromOutputFormat("OUT1", position)) << position;
        EXPECT_EQ(0, mo().DeleteFieldFromInputFormat("IN1", position)) << position;
    }
    // The format has two fields, so 3 names no row and counts as "not found".
    EXPECT_EQ(0, mo().DeleteFieldFromInputFormat("IN1", 3));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().DeleteFieldFromInputFormat("NoSuch", 1));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(before, dump());
}

TEST_P(FMgrFormatTest, OutputFieldsAndTheCurrentRowUpdate) {
    makeFormat("OUT1", false);
    ZRFMgrOutFieldInfo a = outFieldRecord("A", "OC_5", 1, 1, "A");
    ZRFMgrOutFieldInfo b = outFieldRecord("B", "None", 0, 0, "");
    ZRFMgrOutFieldInfo c = outFieldRecord("C", "OC_6", 3, 3, "C");
    ASSERT_EQ(1, mo().AppendFieldToOutputFormat("OUT1", &a, 0));
    ASSERT_EQ(1, mo().AppendFieldToOutputFormat("OUT1", &c, 0));
    // C was appended first, so inserting B at 2 pushes it from 2 to 3, which yields the order A,
    // B, C.
    ASSERT_EQ(1, mo().AddFieldToOutputFormat("OUT1", 2, &b));
    EXPECT_EQ((std::vector<std::string>{"1,A", "2,B", "3,C"}), fieldsOf("OUT1", false));

    ZRFMgrOutFieldInfo read = outFieldRecord("");
    // No walk yet: no current row.
    EXPECT_EQ(0, mo().UpdateCurrentFieldInOutputFormat(&read));
    EXPECT_EQ(-2605, err());

    ASSERT_EQ(1, mo().GetFirstFieldFromOutputFormat("OUT1", &read));
    EXPECT_STREQ("OUT1", read.formatName);
    EXPECT_STREQ("OC_5", read.controlName);
    EXPECT_EQ(1, +read.accessMode);
    EXPECT_STREQ("A", read.inFieldName);
    // This read makes row 2 the current one. All the updates below act on it until another read
    // moves on.
    ASSERT_EQ(1, mo().GetNextFieldFromOutputFormat(&read));
    EXPECT_STREQ("B", read.fieldName);
    EXPECT_STREQ("NONE", read.controlName);
    EXPECT_STREQ("NONE", read.inFieldName);

    // Reads the stored ids instead of names, so that changes to control, access, subscript and
    // input field can each be seen in one string per row.
    const auto rows = [&] {
        return rowsOf(
            "SELECT SEQ_NUM, FLD_ID, OUTPUT_CNTL_ID, ACCESS_MODE, SUBSCRIPT, IN_FLD_ID FROM ZRF_OUT_FMT_FLD "
            "WHERE FMT_ID = ? ORDER BY SEQ_NUM",
            {formatId("OUT1")});
    };
    const std::string oc5 = std::to_string(mo().GetOutMstrCntlId("OC_5"));
    const std::string oc6 = std::to_string(mo().GetOutMstrCntlId("OC_6"));
    const std::string fa = std::to_string(mo().GetFieldId("A"));
    const std::string fb = std::to_string(mo().GetFieldId("B"));
    const std::string fc = std::to_string(mo().GetFieldId("C"));
    // Rows 1 and 3 are written out in full because each update is checked against the whole list:
    // touching a neighbour would fail too.
    const std::vector<std::string> untouched = {"1," + fa + "," + oc5 + ",1,1," + fa,
                                                "3," + fc + "," + oc6 + ",3,3," + fc};

    // Only the row the walk handed out last changes.
    ZRFMgrOutFieldInfo change = read;
    setName(change.controlName, "OC_5");
    change.accessMode = 1;
    change.subscript = 2;
    setName(change.inFieldName, "B");
    ASSERT_EQ(1, mo().UpdateCurrentFieldInOutputFormat(&change));
    EXPECT_EQ(0, err());
    // Control, access, subscript and input field all change: row 2 now has OC_5, 1, 2 and the id
    // of B. The field itself stays B.
    const std::string row2 = "2," + fb + "," + oc5 + ",1,2," + fb;
    EXPECT_EQ((std::vector<std::string>{untouched[0], row2, untouched[1]}), rows());

    // Negative access or subscript leaves both; an empty control leaves the control.
    change.accessMode = -1;
    // The subscript of 0 is not negative, yet it is not stored either: the access mode of -1
    // blocks both, and the row keeps 1 and 2. Only the input field changes, to C.
    change.subscript = 0;
    setName(change.controlName, "");
    setName(change.inFieldName, "C");
    ASSERT_EQ(1, mo().UpdateCurrentFieldInOutputFormat(&change));
    const std::string row2b = "2," + fb + "," + oc5 + ",1,2," + fc;
    EXPECT_EQ((std::vector<std::string>{untouched[0], row2b, untouched[1]}), rows());

    // Names that are not found change nothing.
    const std::string before = dump();
    setName(change.controlName, "NoSuch");
    EXPECT_EQ(0, mo().UpdateCurrentFieldInOutputFormat(&change));
    EXPECT_EQ(-2605, err());
    setName(change.controlName, "OC_6");
    // The control is valid this time and the input field is not, so a row whose control had
    // already been set to OC_6 would differ from the dump.
    setName(change.inFieldName, "NoSuch");
    EXPECT_EQ(0, mo().UpdateCurrentFieldInOutputFormat(&change));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(before, dump());

    // "NONE" clears both references.
    setName(change.controlName, "NONE");
    setName(change.inFieldName, "NONE");
    ASSERT_EQ(1, mo().UpdateCurrentFieldInOutputFormat(&change));
    // The change still carries access mode -1, so 1 and 2 survive a third time while the control
    // and the input field become 0.
    EXPECT_EQ("2," + fb + ",0,1,2,0", rows()[1]);

    // The first output field goes; the others close up.
    ASSERT_EQ(1, mo().DeleteFieldFromOutputFormat("OUT1", 1));
    EXPECT_EQ((std::vector<std::string>{"1,B", "2,C"}), fieldsOf("OUT1", false));
    EXPECT_EQ(0, mo().DeleteFieldFromOutputFormat("OUT1", 0));
}

// ---- update and delete ----

TEST_P(FMgrFormatTest, UpdateKeepsTheIdAndTheGrantButNotTheFields) {
    makeFormat("IN1", true);
    for (const char* name : {"A", "B"}) {
        ZRFMgrInFieldInfo field = inFieldRecord(name);
        ASSERT_EQ(1, mo().AppendFieldToInputFormat("IN1", &field, 0));
    }
    // The id is kept for the checks after the rename, when the old name no longer finds anything.
    const uint32_t id = formatId("IN1");
    const int32_t grants = countRows("ZR_CMPNT_GRANT");
    ZRFMgrFormatInfo renamed = formatRecord("IN1_NEW", true);
    ZRFMgrFlatFormatInfo flat = flatRecord(2, "COMMA", 12);
    ASSERT_EQ(1, mo().UpdateFormat("IN1", &renamed, &flat));
    EXPECT_EQ(0, err());
    EXPECT_EQ(id, formatId("IN1_NEW"));
    EXPECT_EQ(0, countRows("ZRF_FMT", "FMT_NAME = ?", {"IN1"}));
    // An update drops the fields of the format, even under the same id. Whoever updates a format
    // has to add its fields again.
    EXPECT_EQ(0, countRows("ZRF_INPUT_FMT_FLD", "FMT_ID = ?", {id}));
    EXPECT_EQ("2,12,0," + std::to_string(mo().GetLiteralId("COMMA")), flatRow("IN1_NEW"));
    EXPECT_EQ(1, grantOf(id));
    // The total is compared as well as the grant of this format, so neither a second grant nor a
    // lost one of another component goes unnoticed.
    EXPECT_EQ(grants, countRows("ZR_CMPNT_GRANT"));

    // Records the re-create would refuse are refused before the old format goes.
    const std::string before = dump();
    ZRFMgrFlatFormatInfo badDecomposition = flatRecord(3);
    ZRFMgrFlatFormatInfo badDelimiter = flatRecord(1, "NoSuchLit");
    // A flat record together with a compound format does not fit and is refused with -2602, just
    // as it is on create.
    ZRFMgrFormatInfo compound = formatRecord("IN1_NEW", true, true);
    ZRFMgrFormatInfo overlong = formatRecord(std::string(121, 'X'), true);
    EXPECT_EQ(0, mo().UpdateFormat("IN1_NEW", &renamed, &badDecomposition));
    EXPECT_EQ(-2607, err());
    EXPECT_EQ(0, mo().UpdateFormat("IN1_NEW", &renamed, &badDelimiter));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().UpdateFormat("IN1_NEW", &compound, &flat));
    EXPECT_EQ(-2602, err());
    EXPECT_EQ(0, mo().UpdateFormat("IN1_NEW", &overlong, nullptr));
    EXPECT_EQ(-2607, err());
    EXPECT_EQ(0, mo().UpdateFormat("IN1_NEW", nullptr, nullptr));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().UpdateFormat("NoSuch", &renamed, nullptr));
    EXPECT_NE(0, err());
    EXPECT_EQ(before, dump());
}

TEST_P(FMgrFormatTest, DeleteTakesTheFormatsOwnRowsOnly) {
    makeFormat("CA", true, true);
    makeFormat("CB", true, true);
    makeFormat("A_FMT", true);
    addChild("CA", "A_FMT");
    // CA is parent and child at once. Deleting it has to remove its row for A_FMT, while the row
    // in which CB names it belongs to CB.
    addChild("CB", "CA");
    const uint32_t ca = formatId("CA");
    ASSERT_EQ(1, mo().DeleteFormat("CA"));
    EXPECT_EQ(0, err());
    EXPECT_EQ(0, countRows("ZRF_FMT", "FMT_ID = ?", {ca}));
    EXPECT_EQ(0, countRows("ZRF_COMPOUND_FMT", "FMT_ID = ?", {ca}));
    EXPECT_EQ(0, grantOf(ca));
    EXPECT_EQ(1, countRows("ZRF_COMPOUND_FMT", "CMPNT_FMT_ID = ?", {ca})) << "CB's row naming it stays";

    makeFormat("IN1", true);
    ZRFMgrInFieldInfo field = inFieldRecord("A");
    ASSERT_EQ(1, mo().AppendFieldToInputFormat("IN1", &field, 0));
    makeFormat("OUT1", false);
    ZRFMgrOutFieldInfo out = outFieldRecord("A");
    ASSERT_EQ(1, mo().AppendFieldToOutputFormat("OUT1", &out, 0));
    // The ids have to be read before the deletes; afterwards the names would give 0 and the counts
    // below would look for the wrong rows.
    const uint32_t in1 = formatId("IN1"), out1 = formatId("OUT1");
    ASSERT_EQ(1, mo().DeleteFormat("IN1"));
    ASSERT_EQ(1, mo().DeleteFormat("OUT1"));
    for (const char* table : {"ZRF_FMT", "ZRF_FLAT_FMT", "ZRF_INPUT_FMT_FLD", "ZRF_OUT_FMT_FLD"}) {
        EXPECT_EQ(0, countRows(table, "FMT_ID = ? OR FMT_ID = ?", {in1, out1})) << table;
    }

    EXPECT_EQ(0, mo().DeleteFormat("NoSuch"));
    EXPECT_TRUE(err() == -2605 || err() == -5022) << err();
    EXPECT_EQ(0, mo().DeleteFormat(nullptr));
    EXPECT_EQ(-2601, err());
}

// ---- recursion ----

TEST_P(FMgrFormatTest, RecursionIsFoundThroughAnyPath) {
    for (const char* name : {"R_A", "R_B", "R_C", "R_D", "S_A", "T_A", "T_B", "T_C", "T_D"}) {
        makeFormat(name, true, true);
    }
    makeFormat("FLAT1", true);
    makeFormat("FLAT2", true);
    addChild("R_A", "R_B");
    // Closes the loop from R_B back to R_A directly in the table. R_A to R_B to R_A is then found
    // from either end, and the next line makes the shortest loop, a format that is its own child.
    storeChild("R_B", "R_A");
    storeChild("S_A", "S_A");
    addChild("R_C", "FLAT1");
    addChild("R_C", "FLAT2");
    // T_A reaches T_D by two ways, through T_B and through T_C, and is still not recursive. The
    // check has to ask whether a format is on the current path, not merely whether it was seen
    // before.
    addChild("T_A", "T_B");
    addChild("T_A", "T_C");
    addChild("T_B", "T_D");
    addChild("T_C", "T_D");
    struct Case {
        const char* name;
        short recursive;
    };
    for (const Case& c : {Case{"R_A", 1}, Case{"R_B", 1}, Case{"S_A", 1}, Case{"R_C", 0}, Case{"T_A", 0},
                          Case{"R_D", 0}, Case{"FLAT1", 0}}) {
        // 7 is neither answer, so an expected 0 proves that the call has written the result.
        short result = 7;
        EXPECT_EQ(1, mo().IsRecursiveFormat(c.name, &result)) << c.name;
        EXPECT_EQ(c.recursive, result) << c.name;
    }

    short result = 7;
    for (const char* name : {static_cast<const char*>(nullptr), "", "NONE"}) {
        EXPECT_EQ(0, mo().IsRecursiveFormat(name, &result));
        EXPECT_EQ(-2601, err());
        // Even a refused call sets the result to 0, so a caller cannot tell "refused" from "not
        // recursive" by the result; the return value has to be checked.
        EXPECT_EQ(0, result);
    }
    EXPECT_EQ(0, mo().IsRecursiveFormat("NoSuch", &result));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().IsRecursiveFormat("R_A", nullptr));
    EXPECT_EQ(-2601, err());
}

TEST_P(FMgrFormatTest, AChainDeeperThanThePathEndsTheWalk) {
    // Rows straight into the tables: 150 compound formats, each the child of the one before.
    constexpr int kChain = 150;
    for (int i = 0; i < kChain; ++i) {
        ASSERT_EQ(1,
                  qorv::testing::insertFormat(session(), 1000 + i, "DEEP" + std::to_string(i), true, true));
        // The first format has no parent. Every later one becomes the only child of the format
        // before it, so 1000 to 1149 form a single line.
        if (i > 0) {
            ASSERT_EQ(1, qorv::testing::insertCompoundComponent(session(), 1000 + i - 1, 1, 1000 + i));
        }
    }
    // A chain of more than 100 compound formats is one the manager never takes.
    short result = 7;
    EXPECT_EQ(0, mo().IsRecursiveFormat("DEEP0", &result));
    EXPECT_EQ(ZRFMGR_NESTING_TOO_DEEP, err());
    EXPECT_EQ(0, result);
    // The chain from DEEP49 to DEEP149 holds 101 formats and is one too long; from DEEP50 it holds
    // 100, which is the most that completes.
    EXPECT_EQ(0, mo().IsRecursiveFormat("DEEP49", &result));
    EXPECT_EQ(ZRFMGR_NESTING_TOO_DEEP, err());

    // A chain of 100 completes.
    EXPECT_EQ(1, mo().IsRecursiveFormat("DEEP50", &result));
    EXPECT_EQ(0, result);

    // This overload takes the path storage from the caller along with its size. 100 entries are
    // too few for the 150 formats below id 1000, and a null path of size 0 is a bad argument.
    int path[100] = {};
    EXPECT_EQ(0, mo().IsRecursiveFormat(1000u, path, 100, &result));
    EXPECT_EQ(ZRFMGR_NESTING_TOO_DEEP, err());
    EXPECT_EQ(0, mo().IsRecursiveFormat(1000u, nullptr, 0, &result));
    EXPECT_EQ(-2601, err());
}

// ---- another participant ----

class FMgrFormatPermissionTest : public qorv::testing::TwoUserDbTest {
  protected:
    // Grants and format tables are dumped together, so a refused call that only changed
    // permissions would show as well.
    std::string dump() {
        return qorv::testing::dumpTables(session(), qorv::testing::kPermissionTables) +
               qorv::testing::dumpTables(session(), qorv::testing::kFormatTables);
    }
};
QORV_DB_TEST_BACKENDS(FMgrFormatPermissionTest);

TEST_P(FMgrFormatPermissionTest, AnotherParticipantMayNotChangeOrDeleteAFormat) {
    ZRFMgrDB owner(&ownerSession(), 0);
    for (const char* name : {"A", "B"}) {
        ZRFMgrFieldInfo f = fieldRecord(name);
        ASSERT_EQ(1, owner.CreateField(&f));
    }
    ZRFMgrFormatInfo in1 = formatRecord("IN1", true);
    ZRFMgrFormatInfo out1 = formatRecord("OUT1", false);
    ZRFMgrFormatInfo ca = formatRecord("CA", true, true);
    ASSERT_EQ(1, owner.CreateFormat(&in1, nullptr, 0));
    ASSERT_EQ(1, owner.CreateFormat(&out1, nullptr, 0));
    ASSERT_EQ(1, owner.CreateFormat(&ca, nullptr, 0));
    ZRFMgrInFieldInfo a = inFieldRecord("A");
    ASSERT_EQ(1, owner.AppendFieldToInputFormat("IN1", &a, 0));
    ZRFMgrOutFieldInfo b = outFieldRecord("B");
    ASSERT_EQ(1, owner.AppendFieldToOutputFormat("OUT1", &b, 0));

    ZRFMgrDB other(&otherSession(), 0);
    // The other participant can open a manager without an error, so the refusals below come from
    // the calls themselves.
    ASSERT_EQ(0, other.GetErrorNo());
    const std::string before = dump();
    ZRFMgrFormatInfo renamed = formatRecord("IN1", true);
    ZRFMgrRepeatFormatInfo child = childRecord("IN1");
    struct Call {
        const char* what;
        // The manager is a parameter so that the same call, with the same records, can be made by
        // the other participant and then by the owner.
        std::function<short(ZRFMgrDB&)> call;
        int error;
    };
    // The order matters when the owner runs the list. UpdateFormat empties IN1, the append gives
    // it a field again, and the delete at position 1 removes that one. OUT1 is deleted last, once
    // the calls that need it are done.
    const std::vector<Call> calls = {
        {"UpdateFormat", [&](ZRFMgrDB& m) { return m.UpdateFormat("IN1", &renamed, nullptr); }, -5021},
        {"AppendFormatToFormat", [&](ZRFMgrDB& m) { return m.AppendFormatToFormat("CA", &child); }, -5021},
        {"AppendFieldToInputFormat", [&](ZRFMgrDB& m) { return m.AppendFieldToInputFormat("IN1", &a, 0); },
         -5021},
        {"AddFieldToOutputFormat", [&](ZRFMgrDB& m) { return m.AddFieldToOutputFormat("OUT1", 1, &b); },
         -5021},
        {"DeleteFieldFromInputFormat", [&](ZRFMgrDB& m) { return m.DeleteFieldFromInputFormat("IN1", 1); },
         -5021},
        {"DeleteFieldFromOutputFormat", [&](ZRFMgrDB& m) { return m.DeleteFieldFromOutputFormat("OUT1", 1); },
         -5021},
        {"DeleteFormat", [&](ZRFMgrDB& m) { return m.DeleteFormat("OUT1"); }, -5022},
    };
    for (const Call& c : calls) {
        EXPECT_EQ(0, c.call(other)) << c.what;
        EXPECT_EQ(c.error, other.GetErrorNo()) << c.what;
    }
    EXPECT_EQ(before, dump());
    // The owner succeeds with exactly the same calls, which shows that the refusals were due to
    // the participant and not to a bad argument.
    for (const Call& c : calls) {
        EXPECT_EQ(1, c.call(owner)) << c.what << " " << owner.GetErrorNo();
    }
    EXPECT_EQ(0, owner.GetErrorNo());
}
