// Parse controls: stored rows, rewrites of the caller's record, reads, walks, pairs, updates, deletes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fmgrkit.h"
#include "testing/testusers.h"
#include "xrengine/namevaluepair.h"

using fmgrkit::literalRecord;

namespace {

// Runs the manager's parse control calls against a real database and checks each outcome from
// several sides: return value, error number, rewritten caller record and stored row. A test starts
// from a zeroed, guarded record, changes single fields, creates the control and reads its columns
// back with plain SQL, so a fault in the engine's own reads cannot hide one in its writes. Refusal
// tests often take a dump of the tables first and compare it afterwards, to show that nothing was
// left half done. Pair arrays passed in stay the test's property, while arrays handed out by reads
// must be freed by the test. The last suite repeats changes from a second user's session to check
// ownership.
ZRFMgrParseControlInfo parseRecord(const std::string& name, int16_t fieldType = 1, int16_t dataType = 1) {
    ZRFMgrParseControlInfo c;
    std::memset(&c, 0, sizeof c);
    std::memcpy(c.parseName, name.data(), std::min(name.size(), sizeof c.parseName));
    c.fieldType = fieldType;
    c.dataType = dataType;
    c.guard = ZR_RECORD_GUARD;
    return c;
}

// Clears the full ZRFMGR_NAME_SIZE bytes, so it may only be given fields at least that wide. A
// text that fills the field leaves no terminating zero, and a longer one is cut.
void setText(char* field, const std::string& text) {
    std::memset(field, 0, ZRFMGR_NAME_SIZE);
    std::memcpy(field, text.data(), std::min(text.size(), static_cast<size_t>(ZRFMGR_NAME_SIZE)));
}

// The length comes from the string object, so zero bytes inside a tag count. Nothing is clamped
// here: the bytes must fit into tagValue, which is why tests of an oversized tag set tagLength
// directly instead.
void setTag(ZRFMgrParseControlInfo& c, const std::string& bytes) {
    std::memset(c.tagValue, 0, sizeof c.tagValue);
    std::memcpy(c.tagValue, bytes.data(), bytes.size());
    c.tagLength = static_cast<int32_t>(bytes.size());
}

// A pair array as the engine's readers expect it: ended by a pair made null.
struct Pairs {
    // One element more than the list is allocated, so two pairs give three elements and the last
    // is free to be the end mark. An empty list still gives a valid array of just that mark.
    Pairs(std::initializer_list<std::pair<std::string, std::string>> list) : items(list.size() + 1) {
        size_t i = 0;
        for (const auto& [name, value] : list) items[i++].Set(name.c_str(), value.c_str());
        items.back().MakeNull();
    }
    Pairs(const Pairs&) = delete;
    Pairs& operator=(const Pairs&) = delete;
    // Records keep only this raw pointer, so the Pairs object must outlive the calls that use the
    // record.
    NameValuePair* get() { return items.data(); }
    std::vector<NameValuePair> items;
};

ZRFMgrNameValuePairInfo pairRecord(const std::string& control, NameValuePair* pairs,
                                   const std::string& type = "IPC_DATA_VAL") {
    ZRFMgrNameValuePairInfo p;
    std::memset(&p, 0, sizeof p);
    std::memcpy(p.parseName, control.data(), std::min(control.size(), sizeof p.parseName));
    // One byte is held back so that the type stays zero-terminated in the cleared field. The name
    // above has no such reserve and may fill its field completely.
    std::memcpy(p.nameValueType, type.data(), std::min(type.size(), sizeof p.nameValueType - 1));
    // The array is borrowed, not copied, and may be null, which adding and deleting treat
    // differently.
    p.nameValuePairs = pairs;
    p.guard = ZR_RECORD_GUARD;
    return p;
}

// The pairs of an array handed out by a read, which the test then frees.
std::set<std::string> takePairs(NameValuePair* pairs) {
    // A set is used because the order of the pairs is not part of what is checked. Equal pairs
    // would fold into one, so a doubled pair does not show up here.
    std::set<std::string> out;
    if (pairs == nullptr) return out;
    for (const NameValuePair* p = pairs; p->name != nullptr; ++p) out.insert(std::string(p->name) + "=" + p->value);
    // The record the pointer came from still holds it after this, so that field must not be used
    // again until another read overwrites it.
    delete[] pairs;
    return out;
}

}  // namespace

// Gives the tests short ways to create controls and to look at stored columns past the engine's
// own read calls.
class FMgrParseControlTest : public fmgrkit::ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // A skip in the base set-up only leaves that function, so it has to be checked here before
        // the manager is used.
        if (IsSkipped()) return;
        for (const char* name : {"COMMA", "VAL_LIT"}) {
            // Both literals get the same value, a comma. A test that compares ids can therefore
            // tell whether a reference was resolved by name or merely by matching bytes.
            ZRFMgrLiteralInfo l = literalRecord(name, ",", 1);
            ASSERT_EQ(1, mo().CreateLiteral(&l));
        }
    }
    void create(ZRFMgrParseControlInfo& c, uint32_t id = 0) {
        // A failed ASSERT leaves only this helper, not the calling test, which carries on with its
        // next line. The record is passed by non-const reference because the call may rewrite it.
        ASSERT_EQ(1, mo().CreateParseControl(&c, id)) << c.parseName << " " << err();
        EXPECT_EQ(0, err());
    }
    int32_t stored(const std::string& control, const std::string& column) {
        // The column name is pasted into the statement, since a column cannot be a bound
        // parameter; the control name is bound. Callers pass fixed column names only.
        return queryInt(("SELECT " + column + " FROM ZRF_INPUT_CNTL WHERE CNTL_NAME = ?").c_str(), {control});
    }
    std::string storedText(const std::string& control, const std::string& column) {
        return queryText(("SELECT " + column + " FROM ZRF_INPUT_CNTL WHERE CNTL_NAME = ?").c_str(), {control});
    }
    int32_t literalId(const std::string& name) { return static_cast<int32_t>(mo().GetLiteralId(name.c_str())); }
    std::set<std::string> storedPairs(const std::string& control) {
        std::set<std::string> out;
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        // Reads the table directly and only for the one pair type, so pairs stored under another
        // type would not appear. The id is looked up by name first, so the control must still
        // exist under that name.
        const int rows = st->execute(
            "SELECT F_NAME, F_VALUE FROM ZRF_NAME_VAL WHERE INPUT_CNTL_ID = ? AND NAME_VALUE_TYPE = 'IPC_DATA_VAL'",
            {static_cast<int32_t>(mo().GetParseControlId(control.c_str()))});
        for (int r = 0; r < rows; ++r) {
            out.insert(std::string(st->column(r, 0).view()) + "=" + std::string(st->column(r, 1).view()));
        }
        return out;
    }
};
QORV_DB_TEST_BACKENDS(FMgrParseControlTest);

// Data types 27 and 28 bring their own pattern, stored as ids 1 and 2, whereas type 30 takes its
// pattern from dataAttr and gets a row of its own in ZRF_CODE.
TEST_P(FMgrParseControlTest, DateTimeControlsStoreTheirPatternsId) {
    ZRFMgrParseControlInfo time = parseRecord("TIME", 1, 28);
    // The text NONE does not matter for type 28. Its length was left at 0 and is stored as 6, the
    // length of HHMMSS, which a read of such a control gives back.
    setText(time.dataAttr, "NONE");
    create(time);
    EXPECT_EQ(2, stored("TIME", "DATA_ATTR_ID"));
    EXPECT_EQ(6, stored("TIME", "DATA_LEN"));
    EXPECT_EQ(101, stored("TIME", "YEAR_CUTOFF"));

    ZRFMgrParseControlInfo stamp = parseRecord("STAMP", 2, 27);
    // A length given by the caller is kept: 20 is stored as 20 instead of being replaced by the
    // pattern's length.
    stamp.dataLength = 20;
    stamp.dataTermination = 2;
    create(stamp);
    EXPECT_EQ(1, stored("STAMP", "DATA_ATTR_ID"));
    EXPECT_EQ(20, stored("STAMP", "DATA_LEN"));

    // A pattern with a two-digit year needs its cut-off; the refused create keeps no new pattern.
    ZRFMgrParseControlInfo shortYear = parseRecord("SHORT", 1, 30);
    setText(shortYear.dataAttr, "DD/MM/YY");
    EXPECT_EQ(0, mo().CreateParseControl(&shortYear, 0));
    EXPECT_EQ(-2629, err());
    EXPECT_EQ(0, countRows("ZRF_INPUT_CNTL", "CNTL_NAME = 'SHORT'"));
    EXPECT_EQ(0, countRows("ZRF_CODE", "CD_TYPE = 'ZRF_CUST_DT_TM' AND DSCR = 'DD/MM/YY'"));
    // With this flag a cut-off of 0 counts as given, so the record refused a moment ago now passes
    // and stores 0, not 101. The length 8 is that of DD/MM/YY.
    shortYear.yearCutoffSet = 1;
    create(shortYear);
    EXPECT_EQ(0, stored("SHORT", "YEAR_CUTOFF"));
    EXPECT_EQ(1001, stored("SHORT", "DATA_ATTR_ID"));
    EXPECT_EQ(8, stored("SHORT", "DATA_LEN"));
    EXPECT_EQ(1, countRows("ZRF_CODE", "CD_TYPE = 'ZRF_CUST_DT_TM'"));

    ZRFMgrParseControlInfo longYear = parseRecord("LONG", 1, 30);
    setText(longYear.dataAttr, "YYYYMMDD");
    create(longYear);
    // 101 lies just above the valid range of 0 to 100 and is what gets stored when no cut-off
    // applies. The second custom pattern takes the next id, 1002 after 1001.
    EXPECT_EQ(101, stored("LONG", "YEAR_CUTOFF"));
    EXPECT_EQ(1002, stored("LONG", "DATA_ATTR_ID"));

    struct Refused {
        const char* what;
        int16_t fieldType;
        int16_t dataType;
        int16_t termination;
        const char* pattern;
        int16_t cutoff;
        int error;
    };
    // Field type and termination are refused with -2628, a missing custom pattern with -2610 and a
    // cut-off outside 0 to 100 with -2629. Termination 3 fails here with field type 2, while STAMP
    // above passed with termination 2.
    const Refused refused[] = {
        {"field type 3", 3, 27, 0, "", 0, -2628},
        {"termination 1", 1, 27, 1, "", 0, -2628},
        {"termination 3", 2, 29, 3, "", 0, -2628},
        {"no custom pattern", 1, 30, 0, "NONE", 0, -2610},
        {"cut-off above 100", 1, 30, 0, "YYMMDD", 101, -2629},
        {"negative cut-off", 1, 30, 0, "YYMMDD", -1, -2629},
    };
    for (const Refused& r : refused) {
        // The cases can share one name because none of them is stored. If one got through, the
        // next would collide with it.
        ZRFMgrParseControlInfo c = parseRecord("BAD", r.fieldType, r.dataType);
        c.dataTermination = r.termination;
        setText(c.dataAttr, r.pattern);
        c.yearCutoff = r.cutoff;
        EXPECT_EQ(0, mo().CreateParseControl(&c, 0)) << r.what;
        EXPECT_EQ(r.error, err()) << r.what;
    }
    EXPECT_EQ(0, countRows("ZRF_INPUT_CNTL", "CNTL_NAME = 'BAD'"));
}

TEST_P(FMgrParseControlTest, YearCutoffOfOtherControls) {
    struct Case {
        int16_t cutoff;
        int16_t set;
        int32_t stored;
    };
    // For data type 1 a bad cut-off is not refused but stored as 101. Values from 1 to 100 are
    // kept as they are, 0 is kept only with the flag set, and the flag does not rescue -1.
    const Case cases[] = {{0, 0, 101}, {0, 1, 0}, {50, 0, 50}, {100, 0, 100}, {101, 0, 101}, {-1, 0, 101}, {-1, 1, 101}};
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives the names CUT0, CUT1 and so on, as a name that is already stored would
        // be refused.
        const std::string name = "CUT" + std::to_string(n++);
        ZRFMgrParseControlInfo p = parseRecord(name);
        p.yearCutoff = c.cutoff;
        p.yearCutoffSet = c.set;
        create(p);
        EXPECT_EQ(c.stored, stored(name, "YEAR_CUTOFF")) << c.cutoff << "/" << c.set;
    }
    // A four-digit year needs no cut-off; a two-digit one after it does.
    ZRFMgrParseControlInfo both = parseRecord("BOTH", 1, 30);
    setText(both.dataAttr, "YYYYMMDD YY");
    create(both);
    EXPECT_EQ(101, stored("BOTH", "YEAR_CUTOFF"));
    ZRFMgrParseControlInfo later = parseRecord("LATER", 1, 30);
    // Here the two-digit year stands before the four-digit one, and without a cut-off the create
    // is refused. With the four-digit year first, as in YYYYMMDD YY, it is accepted and stores
    // 101.
    setText(later.dataAttr, "MMYY-YYYY");
    EXPECT_EQ(0, mo().CreateParseControl(&later, 0));
    EXPECT_EQ(-2629, err());
}

// Type 8 exists only on input. The row is stored as type 1 with the tag moved into LITRL_ID, and
// the caller's record is changed to match, apart from its termination.
TEST_P(FMgrParseControlTest, FieldType8TurnsItsTagIntoTheValidationLiteral) {
    ZRFMgrParseControlInfo c = parseRecord("T8", 8);
    c.dataTermination = 3;
    // The two bytes are not printable text and end up in the literal as the hex digits 01fe.
    setTag(c, "\x01\xfe");
    // A nonzero type is given so that the 0 found later, in the row and in the record, proves it
    // was cleared.
    c.tagType = 4;
    c.tagTermination = 5;
    create(c);
    EXPECT_EQ(1, stored("T8", "FLD_TYPE_ID"));
    EXPECT_EQ(8, stored("T8", "DATA_TERM_ID"));
    EXPECT_EQ(0, stored("T8", "TAG_ID"));
    EXPECT_EQ(0, stored("T8", "TAG_LEN"));
    EXPECT_EQ(0, stored("T8", "TAG_TYPE_ID"));
    const int32_t literal = stored("T8", "LITRL_ID");
    // The queries below use this id, so the test stops here if no literal was made.
    ASSERT_NE(0, literal);
    EXPECT_EQ("01fe", queryText("SELECT LITRL_VAL FROM ZRF_LITRL WHERE LITRL_ID = ?", {literal}));
    // A literal made without a name is named after its own id.
    EXPECT_EQ("ZRDef_Literal_" + std::to_string(literal),
              queryText("SELECT LITRL_NAME FROM ZRF_LITRL WHERE LITRL_ID = ?", {literal}));

    // The unary plus hands EXPECT_EQ a temporary value instead of a reference to the record's
    // field.
    EXPECT_EQ(1, +c.fieldType);
    EXPECT_EQ(3, +c.dataTermination);  // the record keeps its own termination
    EXPECT_STREQ("NONE", c.tagLiteralName);
    EXPECT_EQ(0, +c.tagLength);
    EXPECT_EQ(0, +c.tagType);
    // The whole 128-byte buffer has to be zero, not just the two bytes that were in use.
    EXPECT_EQ(std::string(128, '\0'), std::string(reinterpret_cast<char*>(c.tagValue), 128));

    // The terminations of type 8: 1 becomes 7, 3 becomes 8, anything else 6; the same bytes reuse
    // the default literal.
    const std::pair<int16_t, int32_t> terminations[] = {{1, 7}, {0, 6}, {2, 6}};
    int n = 0;
    for (const auto& [given, storedAs] : terminations) {
        const std::string name = "T8_" + std::to_string(n++);
        ZRFMgrParseControlInfo t = parseRecord(name, 8);
        t.dataTermination = given;
        setTag(t, "\x01\xfe");
        create(t);
        EXPECT_EQ(storedAs, stored(name, "DATA_TERM_ID")) << given;
        EXPECT_EQ(literal, stored(name, "LITRL_ID")) << given;
    }
    // A named tag literal becomes the validation literal by name.
    ZRFMgrParseControlInfo named = parseRecord("T8N", 8);
    setText(named.tagLiteralName, "VAL_LIT");
    // COMMA holds this same byte, so finding the id of VAL_LIT shows that the name decided and not
    // the value.
    setTag(named, ",");
    create(named);
    EXPECT_EQ(literalId("VAL_LIT"), stored("T8N", "LITRL_ID"));
    EXPECT_EQ(0, stored("T8N", "TAG_ID"));
}

// Types 2, 3 and 7 store the tag in the tag columns. For type 1 the tag columns stay 0, and a tag
// without a validation literal beside it becomes the validation literal.
TEST_P(FMgrParseControlTest, OnlyTaggedFieldTypesKeepTheirTag) {
    ZRFMgrParseControlInfo untagged = parseRecord("F1");
    setTag(untagged, "AB");
    setText(untagged.tagDelimiter, "COMMA");
    untagged.tagType = 2;
    untagged.tagTermination = 3;
    create(untagged);
    const int32_t tagLiteral = stored("F1", "LITRL_ID");
    EXPECT_NE(0, tagLiteral);
    // A is 41 and B is 42 in hex, so the tag AB is stored as 4142.
    EXPECT_EQ("4142", queryText("SELECT LITRL_VAL FROM ZRF_LITRL WHERE LITRL_ID = ?", {tagLiteral}));
    for (const char* column : {"TAG_ID", "TAG_DELIM_ID", "TAG_TYPE_ID", "TAG_TERM_ID", "TAG_LEN"}) {
        EXPECT_EQ(0, stored("F1", column)) << column;
    }
    // The caller's record is cleared as well, so reusing it for another create would no longer
    // carry the tag.
    EXPECT_EQ(0, +untagged.tagType);
    EXPECT_EQ(0, +untagged.tagLength);

    // A validation literal of its own wins over the tag.
    ZRFMgrParseControlInfo validated = parseRecord("F1V");
    setTag(validated, "AB");
    setText(validated.regExpLiteralName, "VAL_LIT");
    create(validated);
    EXPECT_EQ(literalId("VAL_LIT"), stored("F1V", "LITRL_ID"));

    for (int16_t type : {2, 3, 7}) {
        const std::string name = "TAGGED" + std::to_string(type);
        ZRFMgrParseControlInfo tagged = parseRecord(name, type);
        setTag(tagged, "AB");
        setText(tagged.tagDelimiter, "COMMA");
        tagged.tagTermination = 3;
        create(tagged);
        // The bytes AB already have a default literal from control F1, and it is reused here. The
        // loop therefore depends on F1 having been created first.
        EXPECT_EQ(tagLiteral, stored(name, "TAG_ID")) << type;
        EXPECT_EQ(literalId("COMMA"), stored(name, "TAG_DELIM_ID")) << type;
        EXPECT_EQ(2, stored(name, "TAG_LEN")) << type;
        EXPECT_EQ(3, stored(name, "TAG_TERM_ID")) << type;
        EXPECT_EQ(0, stored(name, "LITRL_ID")) << type;
    }
    // A tag of zero bytes is no tag; a named tag literal is made with the value.
    ZRFMgrParseControlInfo zeros = parseRecord("ZEROS", 2);
    setTag(zeros, std::string(3, '\0'));
    create(zeros);
    EXPECT_EQ(0, stored("ZEROS", "TAG_ID"));
    ZRFMgrParseControlInfo named = parseRecord("NAMED", 2);
    setText(named.tagLiteralName, "MY_TAG");
    setTag(named, "xyz");
    // With value type 1 the literal keeps the text xyz as it is, whereas the tags above, with the
    // type left at 0, are stored as hex digits. MY_TAG did not exist before; the create makes it.
    named.tagValueType = 1;
    create(named);
    EXPECT_EQ(literalId("MY_TAG"), stored("NAMED", "TAG_ID"));
    EXPECT_EQ("xyz", queryText("SELECT LITRL_VAL FROM ZRF_LITRL WHERE LITRL_NAME = 'MY_TAG'"));
}

TEST_P(FMgrParseControlTest, LiteralReferencesByName) {
    ZRFMgrParseControlInfo c = parseRecord("REFS");
    setText(c.dataDelimiter, "COMMA");
    // Trailing blanks do not count, so this finds the same literal as COMMA.
    setText(c.lengthDelimiter, "COMMA  ");
    setText(c.regExpLiteralName, "VAL_LIT");
    // NONE stands for no literal and is stored as id 0, just like a field left empty.
    setText(c.tagDelimiter, "NONE");
    create(c);
    EXPECT_EQ(literalId("COMMA"), stored("REFS", "DATA_DELIM_ID"));
    EXPECT_EQ(literalId("COMMA"), stored("REFS", "LEN_DELIM_ID"));
    EXPECT_EQ(literalId("VAL_LIT"), stored("REFS", "LITRL_ID"));
    EXPECT_EQ(0, stored("REFS", "TAG_DELIM_ID"));

    ZRFMgrParseControlInfo none = parseRecord("NONE_DELIM");
    setText(none.dataDelimiter, "NONE");
    create(none);
    EXPECT_EQ(0, stored("NONE_DELIM", "DATA_DELIM_ID"));

    const std::string before = dump();
    for (char* field : {c.dataDelimiter, c.regExpLiteralName, c.tagDelimiter, c.lengthDelimiter}) {
        ZRFMgrParseControlInfo bad = parseRecord("BAD");
        // Carries the field's offset within c over to bad, so each pass spoils exactly one
        // reference of a fresh record. This works only while the listed pointers all point into c.
        char* target = reinterpret_cast<char*>(&bad) + (field - reinterpret_cast<char*>(&c));
        setText(target, "NoSuch");
        EXPECT_EQ(0, mo().CreateParseControl(&bad, 7));
        // Unlike a named tag, a reference must already exist. The tag delimiter is looked up too,
        // although a control of type 1 would not store it.
        EXPECT_EQ(-2605, err());
    }
    EXPECT_EQ(before, dump());
}

// These checks come before any database work, so a refused record costs no statement and leaves
// the tables alone.
TEST_P(FMgrParseControlTest, RefusedRecordsRunNoStatement) {
    ZRFMgrParseControlInfo first = parseRecord("  P1  ");
    create(first);
    // The blanks around the name are trimmed, and the trimmed name is written back into the
    // caller's record.
    EXPECT_STREQ("P1", first.parseName);

    ZRFMgrParseControlInfo wideTag = parseRecord("P2");
    // One more than the 128 bytes that tagValue holds. Only the length is set, since writing that
    // many bytes would run past the field.
    wideTag.tagLength = 129;
    ZRFMgrParseControlInfo negativeTag = parseRecord("P3");
    negativeTag.tagLength = -1;
    ZRFMgrParseControlInfo wideName = parseRecord(std::string(121, 'p'));
    ZRFMgrParseControlInfo wideParam = parseRecord("P4");
    // Filling the whole field leaves no room for a terminating zero. A parameter of 120 bytes is
    // still accepted, as a later test shows.
    std::memset(wideParam.validationParamName, 'v', sizeof wideParam.validationParamName);
    ZRFMgrParseControlInfo unguarded = parseRecord("P5");
    unguarded.guard = 7;
    ZRFMgrParseControlInfo unnamed = parseRecord("");
    // A named tag literal of zero bytes would read back as no tag.
    ZRFMgrParseControlInfo zeroTag = parseRecord("P6", 2);
    setText(zeroTag.tagLiteralName, "ZERO_TAG");
    setTag(zeroTag, std::string(2, '\0'));
    // The same tag on a field of type 1 is refused as well, even though that type would not keep
    // it as a tag.
    ZRFMgrParseControlInfo zeroTagUntagged = zeroTag;
    zeroTagUntagged.fieldType = 1;
    struct Case {
        const char* what;
        ZRFMgrParseControlInfo* record;
        int error;
        std::string refusal;  // of the literal ZERO_TAG
    };
    const std::string zeroRefusal = "the literal \"ZERO_TAG\": its value is 2 zero bytes, which a parse control "
                                    "reads as no tag literal; it cannot be the tag";
    const Case cases[] = {{"tag of 129 bytes", &wideTag, -2607, ""},
                          {"negative tag length", &negativeTag, -2607, ""},
                          {"name of 121 bytes", &wideName, -2607, ""},
                          {"parameter of 121 bytes", &wideParam, -2607, ""},
                          {"wrong guard", &unguarded, -2601, ""},
                          {"no name", &unnamed, -2601, ""},
                          {"no record", nullptr, -2601, ""},
                          {"named tag of zero bytes", &zeroTag, -2607, zeroRefusal},
                          {"named tag of zero bytes of an untagged field", &zeroTagUntagged, -2607, zeroRefusal}};
    const std::string before = dump();
    for (const Case& c : cases) {
        // The error number is read inside the counted block, so asking for it must not run a
        // statement either.
        const uint64_t statements = statementsDuring([&] {
            EXPECT_EQ(0, mo().CreateParseControl(c.record, 0)) << c.what;
            EXPECT_EQ(c.error, err()) << c.what;
        });
        EXPECT_EQ(0u, statements) << c.what;
        // An empty text is expected for refusals that have nothing to do with a literal's value.
        EXPECT_EQ(c.refusal, ZRFMgr::GetValueRefusal(nullptr)) << c.what;
        if (!c.refusal.empty()) {
            EXPECT_EQ(c.refusal, ZRFMgr::GetValueRefusal("ZERO_TAG")) << c.what;
            // The message belongs to the caller, who releases it with free. The const has to be
            // cast away because free takes a plain pointer.
            char* text = const_cast<char*>(mo().GetErrorMessage());
            ASSERT_NE(nullptr, text);
            EXPECT_NE(std::string::npos, std::string(text).find(c.refusal)) << text;
            std::free(text);
        }
    }
    EXPECT_EQ(before, dump());

    // The same name again fails at its insert.
    ZRFMgrParseControlInfo again = parseRecord("P1");
    EXPECT_EQ(0, mo().CreateParseControl(&again, 0));
    EXPECT_EQ(-2604, err());
    EXPECT_EQ(1, countRows("ZRF_INPUT_CNTL", "CNTL_NAME = 'P1'"));
}

TEST_P(FMgrParseControlTest, ReadsGiveTheRecordBackWithItsPairs) {
    // The quote in the last value would break a statement that pasted the text in unescaped.
    Pairs pairs{{"k1", "v1"}, {"k2", "v2"}, {"k3", "it's"}};
    ZRFMgrParseControlInfo c = parseRecord("PC", 2, 28);
    c.optionalInd = 1;
    c.dataTermination = 2;
    setText(c.dataDelimiter, "COMMA");
    setText(c.regExpLiteralName, "VAL_LIT");
    setText(c.validationParamName, "param1");
    setText(c.tagLiteralName, "TAGLIT");
    // The length is passed because the first byte is zero, and a plain C string would end there as
    // an empty tag. One nonzero byte is enough for a named tag to be accepted.
    setTag(c, std::string("\x00\x7f", 2));
    // The numbers from here to the cut-off run from 3 to 13 without repeats, so a read that mixes
    // up two of these columns is caught.
    c.tagType = 3;
    c.tagTermination = 4;
    c.lengthType = 5;
    c.lengthTermination = 6;
    c.lengthLength = 7;
    c.dataLengthUnit = 8;
    c.tagLengthUnit = 9;
    c.lengthLengthUnit = 10;
    c.decimalLocation = 11;
    c.baseDataType = 12;
    c.yearCutoff = 13;
    c.nameValuePairs = pairs.get();
    create(c);

    ZRFMgrParseControlInfo back;
    std::memset(&back, 0, sizeof back);
    ASSERT_EQ(1, mo().GetParseControl("PC", &back));
    EXPECT_EQ(0, err());
    EXPECT_STREQ("PC", back.parseName);
    EXPECT_EQ(1, +back.optionalInd);
    EXPECT_EQ(2, +back.fieldType);
    EXPECT_EQ(28, +back.dataType);
    // The pattern was never set on the record; it comes from data type 28, and so does the length
    // of 6.
    EXPECT_STREQ("HHMMSS", back.dataAttr);
    EXPECT_EQ(6, +back.dataLength);
    EXPECT_EQ(2, +back.dataTermination);
    EXPECT_STREQ("COMMA", back.dataDelimiter);
    EXPECT_STREQ("VAL_LIT", back.regExpLiteralName);
    EXPECT_STREQ("param1", back.validationParamName);
    EXPECT_STREQ("TAGLIT", back.tagLiteralName);
    EXPECT_EQ(2, +back.tagLength);
    EXPECT_EQ(std::string("\x00\x7f", 2), std::string(reinterpret_cast<char*>(back.tagValue), 2));
    EXPECT_EQ(3, +back.tagType);
    EXPECT_EQ(4, +back.tagTermination);
    // Literal references that were left empty come back as NONE, not as an empty text.
    EXPECT_STREQ("NONE", back.tagDelimiter);
    EXPECT_STREQ("NONE", back.lengthDelimiter);
    EXPECT_EQ(5, +back.lengthType);
    EXPECT_EQ(6, +back.lengthTermination);
    EXPECT_EQ(7, +back.lengthLength);
    EXPECT_EQ(8, +back.dataLengthUnit);
    EXPECT_EQ(9, +back.tagLengthUnit);
    EXPECT_EQ(10, +back.lengthLengthUnit);
    EXPECT_EQ(11, +back.decimalLocation);
    EXPECT_EQ(12, +back.baseDataType);
    EXPECT_EQ(13, +back.yearCutoff);
    EXPECT_EQ(ZR_RECORD_GUARD, +back.guard);
    ASSERT_NE(nullptr, +back.nameValuePairs);
    // Three pairs fill elements 0 to 2, and element 3 is the end mark. This has to be looked at
    // before takePairs frees the array.
    EXPECT_NE(nullptr, back.nameValuePairs[2].name);
    EXPECT_EQ(nullptr, back.nameValuePairs[3].name);
    EXPECT_EQ((std::set<std::string>{"k1=v1", "k2=v2", "k3=it's"}), takePairs(back.nameValuePairs));

    // An empty parameter is stored as a blank and reads empty; without pairs the array is null.
    ZRFMgrParseControlInfo plain = parseRecord("PLAIN");
    create(plain);
    EXPECT_EQ(" ", storedText("PLAIN", "USER_PARM_NAME"));
    ASSERT_EQ(1, mo().GetParseControl("PLAIN", &back));
    EXPECT_EQ(0, err());
    EXPECT_STREQ("", back.validationParamName);
    EXPECT_STREQ("NONE", back.regExpLiteralName);
    // A control without a date pattern reads back an empty attribute, unlike the literal names,
    // which read NONE.
    EXPECT_STREQ("", back.dataAttr);
    EXPECT_EQ(nullptr, +back.nameValuePairs);

    EXPECT_EQ(0, mo().GetParseControl("NoSuch", &back));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().GetParseControl("", &back));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().GetParseControl("PC", nullptr));
    EXPECT_EQ(-2601, err());
}

TEST_P(FMgrParseControlTest, ParametersAndNamesAreReadWhole) {
    const std::string longest(120, 'q');
    ZRFMgrParseControlInfo c = parseRecord("WHOLE");
    setText(c.validationParamName, longest);
    create(c);
    // The record is deliberately usable uncleared: the read must fill it itself, including a null
    // pointer when there are no pairs.
    ZRFMgrParseControlInfo back;
    ASSERT_EQ(1, mo().GetParseControl("WHOLE", &back));
    EXPECT_EQ(longest, +back.validationParamName);
    EXPECT_EQ(nullptr, +back.nameValuePairs);
}

TEST_P(FMgrParseControlTest, AStoredTagThatDoesNotDecodeIsNeverCopied) {
    ZRFMgrParseControlInfo c = parseRecord("BROKEN", 2);
    setText(c.tagLiteralName, "BAD_TAG");
    setTag(c, "ok");
    create(c);
    // Changes the stored literal behind the engine's back to text that is not hex.
    ASSERT_EQ(1, exec("UPDATE ZRF_LITRL SET LITRL_VAL = 'zz11', LITRL_LEN = 2 WHERE LITRL_NAME = 'BAD_TAG'"));
    ZRFMgrParseControlInfo back;
    // Filling the record with a visible byte first makes the zeros checked below meaningful: the
    // failed read must have cleared all of it, guard included.
    std::memset(&back, 'x', sizeof back);
    back.nameValuePairs = nullptr;
    EXPECT_EQ(0, mo().GetParseControl("BROKEN", &back));
    EXPECT_EQ(-2607, err());
    EXPECT_EQ(std::string(sizeof back, '\0'), std::string(reinterpret_cast<char*>(&back), sizeof back));

    // This value decodes again, to the two letters ok, but the stored length of 129 is more than a
    // record's tag can hold.
    ASSERT_EQ(1, exec("UPDATE ZRF_LITRL SET LITRL_VAL = '6f6b', LITRL_LEN = 129 WHERE LITRL_NAME = 'BAD_TAG'"));
    std::set<std::string> seen;
    ZRFMgrParseControlInfo row;
    // A walk does not stop at the damaged row. It still returns 1 with the row's name and tag
    // name, but reports -2607 and a tag length of 0, where the single read above returned 0.
    for (short more = mo().GetFirstParseControl(&row); more == 1; more = mo().GetNextParseControl(&row)) {
        if (std::string(row.parseName) == "BROKEN") {
            EXPECT_EQ(-2607, err());
            EXPECT_EQ(0, +row.tagLength);
            EXPECT_STREQ("BAD_TAG", row.tagLiteralName);
        } else {
            EXPECT_EQ(0, err());
        }
        seen.insert(row.parseName);
        takePairs(row.nameValuePairs);
    }
    // Walks also give out the reserved control NONE, which no test creates.
    EXPECT_EQ((std::set<std::string>{"NONE", "BROKEN"}), seen);
}

TEST_P(FMgrParseControlTest, WalksHandEachRecordItsOwnPairs) {
    Pairs one{{"a", "1"}};
    Pairs two{{"b", "2"}, {"c", "3"}};
    ZRFMgrParseControlInfo p1 = parseRecord("P1");
    p1.nameValuePairs = one.get();
    create(p1);
    ZRFMgrParseControlInfo p2 = parseRecord("P2");
    p2.nameValuePairs = two.get();
    create(p2);
    ZRFMgrParseControlInfo p3 = parseRecord("P3");
    create(p3);

    std::set<std::string> seen;
    ZRFMgrParseControlInfo row;
    for (short more = mo().GetFirstParseControl(&row); more == 1; more = mo().GetNextParseControl(&row)) {
        EXPECT_EQ(0, err());
        std::string line = row.parseName;
        // The array is freed before the next step overwrites the pointer. The set yields its pairs
        // sorted, so P2 always gives "b=2 c=3" whatever order the read used.
        for (const std::string& pair : takePairs(row.nameValuePairs)) line += " " + pair;
        seen.insert(line);
    }
    // Reaching the end is not an error: the call stops returning 1 and the error number stays 0.
    EXPECT_EQ(0, err());
    EXPECT_EQ((std::set<std::string>{"NONE", "P1 a=1", "P2 b=2 c=3", "P3"}), seen);
    EXPECT_EQ(0, mo().GetNextParseControl(&row));
    EXPECT_EQ(0, mo().GetFirstParseControl(nullptr));
    EXPECT_EQ(-2601, err());
}

TEST_P(FMgrParseControlTest, PairsAreAddedAndDeletedOneByOne) {
    ZRFMgrParseControlInfo c = parseRecord("PC");
    create(c);
    Pairs pairs{{"k1", "v1"}, {"k2", "v2"}};
    ZRFMgrNameValuePairInfo add = pairRecord("PC", pairs.get());
    ASSERT_EQ(1, mo().AddNameValuePairs(&add));
    EXPECT_EQ((std::set<std::string>{"k1=v1", "k2=v2"}), storedPairs("PC"));

    const std::string before = dump();
    ZRFMgrNameValuePairInfo otherType = pairRecord("PC", pairs.get(), "X");
    EXPECT_EQ(0, mo().AddNameValuePairs(&otherType));
    EXPECT_EQ(-2601, err());
    ZRFMgrNameValuePairInfo unknown = pairRecord("NoSuch", pairs.get());
    EXPECT_EQ(0, mo().AddNameValuePairs(&unknown));
    EXPECT_EQ(-2605, err());
    ZRFMgrNameValuePairInfo unguarded = pairRecord("PC", pairs.get());
    unguarded.guard = 0;
    EXPECT_EQ(0, mo().AddNameValuePairs(&unguarded));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().AddNameValuePairs(nullptr));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(before, dump());

    // No array adds nothing; an element without a value ends the array.
    ZRFMgrNameValuePairInfo empty = pairRecord("PC", nullptr);
    EXPECT_EQ(1, mo().AddNameValuePairs(&empty));
    EXPECT_EQ(before, dump());
    NameValuePair cut[3];
    cut[0].Set("k3", "v3");
    // The old value is released before the pointer is cleared, as it would otherwise leak. With
    // the array ending at this element, only k3 is added.
    delete[] cut[1].value;
    cut[1].value = nullptr;
    ZRFMgrNameValuePairInfo partial = pairRecord("PC", cut);
    EXPECT_EQ(1, mo().AddNameValuePairs(&partial));
    EXPECT_EQ((std::set<std::string>{"k1=v1", "k2=v2", "k3=v3"}), storedPairs("PC"));

    // The reserved control, with id 0, may be given pairs like any other.
    ZRFMgrNameValuePairInfo reserved = pairRecord("NONE", pairs.get());
    ASSERT_EQ(1, mo().AddNameValuePairs(&reserved));
    EXPECT_EQ(2, countRows("ZRF_NAME_VAL", "INPUT_CNTL_ID = 0"));

    Pairs gone{{"k1", "v1"}};
    ZRFMgrNameValuePairInfo remove = pairRecord("PC", gone.get());
    ASSERT_EQ(1, mo().DeleteNameValuePairs(&remove));
    EXPECT_EQ((std::set<std::string>{"k2=v2", "k3=v3"}), storedPairs("PC"));
    // The pair is already gone, and deleting a pair that does not exist is an error.
    EXPECT_EQ(0, mo().DeleteNameValuePairs(&remove));
    EXPECT_EQ(-2605, err());
    // Name and value must both match, so k2 with another value deletes nothing.
    Pairs wrongValue{{"k2", "other"}};
    ZRFMgrNameValuePairInfo mismatch = pairRecord("PC", wrongValue.get());
    EXPECT_EQ(0, mo().DeleteNameValuePairs(&mismatch));
    EXPECT_EQ(-2605, err());
    ZRFMgrNameValuePairInfo noArray = pairRecord("PC", nullptr);
    // Adding without an array succeeds and does nothing, but deleting without one is refused.
    EXPECT_EQ(0, mo().DeleteNameValuePairs(&noArray));
    EXPECT_EQ(-2601, err());
    ZRFMgrNameValuePairInfo unknownControl = pairRecord("NoSuch", gone.get());
    EXPECT_EQ(0, mo().DeleteNameValuePairs(&unknownControl));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ((std::set<std::string>{"k2=v2", "k3=v3"}), storedPairs("PC"));

    NameValuePair* none = mo().GetNameValuePairArray("NONE", "IPC_DATA_VAL");
    // k1 was deleted from PC only, so the reserved control still has its own k1.
    EXPECT_EQ((std::set<std::string>{"k1=v1", "k2=v2"}), takePairs(none));
    EXPECT_EQ(nullptr, mo().GetNameValuePairArray("PC", "X"));
    EXPECT_EQ(nullptr, mo().GetNameValuePairArray("NoSuch", "IPC_DATA_VAL"));
    EXPECT_EQ(-2605, err());
}

TEST_P(FMgrParseControlTest, UpdateReplacesTheControlAndItsPairs) {
    Pairs two{{"k1", "v1"}, {"k2", "v2"}};
    ZRFMgrParseControlInfo c = parseRecord("PC");
    c.nameValuePairs = two.get();
    create(c);
    const int32_t id = static_cast<int32_t>(mo().GetParseControlId("PC"));
    // The grant is keyed by the control's id as text. It is noted here to show that an update
    // keeps both id and grant instead of deleting and creating anew.
    const int32_t grant =
        queryInt("SELECT GRANT_ID FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = 24 AND CMPNT_KEY = ?", {std::to_string(id)});
    ASSERT_NE(0, grant);

    Pairs one{{"k9", "v9"}};
    ZRFMgrParseControlInfo changed = parseRecord("PC2", 2, 29);
    changed.nameValuePairs = one.get();
    ASSERT_EQ(1, mo().UpdateParseControl("PC", &changed));
    EXPECT_EQ(0, err());
    EXPECT_EQ(id, static_cast<int32_t>(mo().GetParseControlId("PC2")));
    EXPECT_EQ(0, countRows("ZRF_INPUT_CNTL", "CNTL_NAME = 'PC'"));
    EXPECT_EQ(3, stored("PC2", "DATA_ATTR_ID"));
    // The old pairs are replaced, not merged: k1 and k2 are gone.
    EXPECT_EQ((std::set<std::string>{"k9=v9"}), storedPairs("PC2"));
    EXPECT_EQ(grant, queryInt("SELECT GRANT_ID FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = 24 AND CMPNT_KEY = ?",
                              {std::to_string(id)}));

    const std::string before = dump();
    ZRFMgrParseControlInfo wide = parseRecord(std::string(121, 'w'));
    EXPECT_EQ(0, mo().UpdateParseControl("PC2", &wide));
    EXPECT_EQ(-2607, err());
    ZRFMgrParseControlInfo wideTag = parseRecord("PC3");
    wideTag.tagLength = 129;
    EXPECT_EQ(0, mo().UpdateParseControl("PC2", &wideTag));
    EXPECT_EQ(-2607, err());
    ZRFMgrParseControlInfo zeroTag = parseRecord("PC3", 2);
    setText(zeroTag.tagLiteralName, "ZERO_TAG");
    setTag(zeroTag, std::string(1, '\0'));
    EXPECT_EQ(0, mo().UpdateParseControl("PC2", &zeroTag));
    EXPECT_EQ(-2607, err());
    // This record is valid in itself, so the two refusals that follow come from the name of the
    // control to be changed.
    ZRFMgrParseControlInfo fine = parseRecord("PC3");
    EXPECT_EQ(0, mo().UpdateParseControl("NONE", &fine));
    EXPECT_NE(0, err());
    EXPECT_EQ(0, mo().UpdateParseControl("NoSuch", &fine));
    EXPECT_NE(0, err());
    EXPECT_EQ(before, dump());
}

TEST_P(FMgrParseControlTest, DeleteTakesThePairsAlongAndSparesTheReservedRow) {
    Pairs pairs{{"k1", "v1"}, {"k2", "v2"}};
    ZRFMgrParseControlInfo c = parseRecord("PC");
    c.nameValuePairs = pairs.get();
    create(c);
    // The reserved control gets the same pairs, so a delete that matched by pair and not by
    // control would be noticed.
    ZRFMgrNameValuePairInfo reserved = pairRecord("NONE", pairs.get());
    ASSERT_EQ(1, mo().AddNameValuePairs(&reserved));
    // The id must be fetched now, because the name no longer leads to it after the delete.
    const int32_t id = static_cast<int32_t>(mo().GetParseControlId("PC"));

    ASSERT_EQ(1, mo().DeleteParseControl("PC"));
    EXPECT_EQ(0, err());
    EXPECT_EQ(0, countRows("ZRF_INPUT_CNTL", "INPUT_CNTL_ID = ?", {id}));
    EXPECT_EQ(0, countRows("ZRF_NAME_VAL", "INPUT_CNTL_ID = ?", {id}));
    EXPECT_EQ(0, countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 24 AND CMPNT_KEY = ?", {std::to_string(id)}));
    EXPECT_EQ(2, countRows("ZRF_NAME_VAL", "INPUT_CNTL_ID = 0"));

    const std::string before = dump();
    // NONE is answered like a name that does not exist.
    EXPECT_EQ(0, mo().DeleteParseControl("NONE"));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().DeleteParseControl("PC"));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().DeleteParseControl(nullptr));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(before, dump());
}

// Changes by another participant are refused and leave everything as it was.
class FMgrParseControlPermissionTest : public qorv::testing::TwoUserDbTest {};
QORV_DB_TEST_BACKENDS(FMgrParseControlPermissionTest);

TEST_P(FMgrParseControlPermissionTest, OnlyTheOwnerChangesAControl) {
    ZRFMgrDB owner(&ownerSession(), 0);
    Pairs pairs{{"k", "v"}};
    ZRFMgrParseControlInfo c = parseRecord("PC");
    c.nameValuePairs = pairs.get();
    ASSERT_EQ(1, owner.CreateParseControl(&c, 0));

    ZRFMgrDB other(&otherSession(), 0);
    std::vector<std::string> tables = qorv::testing::kFormatTables;
    // The permission tables are compared as well, so a refused change that touched only the grants
    // would still show.
    tables.insert(tables.end(), qorv::testing::kPermissionTables.begin(), qorv::testing::kPermissionTables.end());
    const std::string before = qorv::testing::dumpTables(session(), tables);
    ZRFMgrParseControlInfo changed = parseRecord("PC2");
    EXPECT_EQ(0, other.UpdateParseControl("PC", &changed));
    // A refused update gives -5021 and a refused delete -5022.
    EXPECT_EQ(-5021, other.GetErrorNo());
    EXPECT_EQ(0, other.DeleteParseControl("PC"));
    EXPECT_EQ(-5022, other.GetErrorNo());
    // The pairs are the control's: adding or deleting them needs its update right.
    Pairs more{{"k2", "v2"}};
    ZRFMgrNameValuePairInfo add = pairRecord("PC", more.get());
    EXPECT_EQ(0, other.AddNameValuePairs(&add));
    EXPECT_EQ(-5021, other.GetErrorNo());
    ZRFMgrNameValuePairInfo remove = pairRecord("PC", pairs.get());
    EXPECT_EQ(0, other.DeleteNameValuePairs(&remove));
    EXPECT_EQ(-5021, other.GetErrorNo());
    EXPECT_EQ(before, qorv::testing::dumpTables(session(), tables));
    // The very records refused for the other user now succeed for the owner, so the refusals came
    // from the rights and not from the data.
    EXPECT_EQ(1, owner.AddNameValuePairs(&add)) << owner.GetErrorNo();
    EXPECT_EQ(1, owner.DeleteNameValuePairs(&remove)) << owner.GetErrorNo();

    ZRFMgrParseControlInfo mine = parseRecord("PC2");
    EXPECT_EQ(1, owner.UpdateParseControl("PC", &mine));
    // The update above renamed the control, so it must be deleted under its new name.
    EXPECT_EQ(1, owner.DeleteParseControl("PC2"));
    EXPECT_EQ(0, owner.GetErrorNo());
}
