// Value controls: the reuse of unnamed controls, literal references, range checks, readers, updates
// and deletes, and the entry list of substitute controls.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cntlkit.h"
#include "fmgrkit.h"

using namespace cntlkit;
using fmgrkit::literalRecord;

// Runs the value-control calls of the manager against a live database and checks both the records
// handed back and the rows left behind. SetUp stores three one-character literals, PAD, PFX and
// SFX, which the tests refer to by name, so a control can be built on a known literal without
// creating one. A refused call is judged by its return of 0 plus the code from err(), and often by
// a dump() taken before and compared afterwards, which shows that no row changed. Rows are looked
// up by control name together with the numeric kind, because one name may exist under several
// kinds.
class FMgrValueCntlTest : public fmgrkit::ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this test
        // the literals would be created on a manager that was never set up.
        if (IsSkipped()) return;
        for (const auto& [name, value] : {std::pair{"PAD", " "}, {"PFX", "<"}, {"SFX", ">"}}) {
            ZRFMgrLiteralInfo l = literalRecord(name, value, 1);
            ASSERT_EQ(1, mo().CreateLiteral(&l)) << name;
        }
    }
    // Joins a kind's own table to the descriptor table and returns one integer column, usually the
    // literal id but also others such as DATA_LEN. Table and column are spliced into the text
    // because identifiers cannot be bound; name and kind are bound. The kind must be that of the
    // table: 3 for ZRF_DEFAULT, 4 for ZRF_LGTH.
    int32_t literalOf(const char* table, const char* column, const std::string& name, int kind) {
        return queryInt((std::string("SELECT K.") + column + " FROM " + table +
                         " K JOIN ZRF_CNTL_DSCR D ON D.CNTL_ID = K.CNTL_ID WHERE D.CNTL_NAME = ? AND D.CNTL_TYPE = ?")
                            .c_str(),
                        {name, kind});
    }
    int32_t descriptors(int kind) { return countRows("ZRF_CNTL_DSCR", "CNTL_TYPE = ?", {kind}); }
};
QORV_DB_TEST_BACKENDS(FMgrValueCntlTest);

TEST_P(FMgrValueCntlTest, AnUnnamedDefaultIsReusedByItsValue) {
    auto first = deflt("", "", "abc");
    ASSERT_EQ(1, mo().CreateDefaultCntl(&first));
    // The create writes the generated name back into the caller's record, which is how the caller
    // of an unnamed create learns what it got.
    const std::string name = first.cntlName;
    // rfind with position 0 can match only at the start, so a result of 0 means the name has this
    // prefix.
    EXPECT_EQ(0u, name.rfind("ZRDef_Default_", 0)) << name;
    const int32_t literal = literalOf("ZRF_DEFAULT", "LITRL_ID", name, 3);
    // The generated literal name ends in the literal's own id, so it can be worked out from the id
    // stored in the default's row.
    EXPECT_EQ("ZRDef_Literal_" + std::to_string(literal),
              queryText("SELECT LITRL_NAME FROM ZRF_LITRL WHERE LITRL_ID = ?", {literal}));

    const std::string before = dump();
    auto second = deflt("", "", "abc");
    ASSERT_EQ(1, mo().CreateDefaultCntl(&second));
    EXPECT_EQ(name, second.cntlName);
    EXPECT_EQ(0, err());
    // Equal dumps prove that the second create added neither a control nor a second literal for
    // "abc".
    EXPECT_EQ(before, dump());

    // A named create always makes a new control.
    auto named = deflt("D", "", "abc");
    ASSERT_EQ(1, mo().CreateDefaultCntl(&named));
    // The control is new but its literal is not: D points to the same literal row as the unnamed
    // control, leaving two descriptors of kind 3.
    EXPECT_EQ(literal, literalOf("ZRF_DEFAULT", "LITRL_ID", "D", 3));
    EXPECT_EQ(2, descriptors(3));
}

TEST_P(FMgrValueCntlTest, NoneIsADefaultOfNoLiteralButNoAffix) {
    // The literal name NONE resolves to literal id 0. A default accepts that, while an affix
    // refuses it with -2623. Giving neither a literal name nor a value is a different case,
    // refused for a default (-2624) and a trim (-2622) alike.
    auto d = deflt("D", "NONE", "");
    ASSERT_EQ(1, mo().CreateDefaultCntl(&d));
    EXPECT_EQ(0, literalOf("ZRF_DEFAULT", "LITRL_ID", "D", 3));
    auto a = affix("A", "NONE", "", 1);
    EXPECT_EQ(0, mo().CreatePrePostFixCntl(&a));
    EXPECT_EQ(-2623, err());
    auto empty = deflt("E", "", "");
    EXPECT_EQ(0, mo().CreateDefaultCntl(&empty));
    EXPECT_EQ(-2624, err());
    auto t = trim("T", "", "", 1);
    EXPECT_EQ(0, mo().CreateTrimCntl(&t));
    EXPECT_EQ(-2622, err());
}

TEST_P(FMgrValueCntlTest, CreatesRefuseOutOfRangeSettingsBeforeAnyRow) {
    const std::string before = dump();
    // Each of these records has a single setting just outside its range: place 3 where 1 and 2 are
    // accepted, trim 4 where 3 is accepted, start 0 where 1 is accepted.
    auto a = affix("A", "PFX", "", 3);
    EXPECT_EQ(0, mo().CreatePrePostFixCntl(&a));
    EXPECT_EQ(-2615, err());
    auto t = trim("T", "PAD", "", 4);
    EXPECT_EQ(0, mo().CreateTrimCntl(&t));
    EXPECT_EQ(-2614, err());
    auto s = substring("S", 0, 3);
    EXPECT_EQ(0, mo().CreateSubStringCntl(&s));
    EXPECT_EQ(-2626, err());

    // Over-long values and names: no statement at all.
    auto wide = deflt("W", "", "");
    // Only the length is raised, while the value stays empty, so the refusal must come from the
    // length field itself.
    wide.valueLen = 129;
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, mo().CreateDefaultCntl(&wide)); }));
    EXPECT_EQ(-2607, err());
    auto longName = length("", "PAD", "", 5);
    // Filling the whole array leaves no terminating zero, so the name has no end within its field.
    // It has to be refused before anything reads it as a string.
    std::memset(longName.cntlName, 'n', sizeof longName.cntlName);
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, mo().CreateLengthCntl(&longName)); }));
    EXPECT_EQ(-2607, err());
    auto unguarded = affix("U", "PFX", "", 1);
    // A record whose guard does not hold the expected mark gets the same code, -2601, as a null
    // pointer.
    unguarded.guard = 1;
    EXPECT_EQ(0, mo().CreatePrePostFixCntl(&unguarded));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().CreateTrimCntl(nullptr));
    EXPECT_EQ(-2601, err());
    // One comparison covers all the refusals above, including those that were allowed to run
    // statements.
    EXPECT_EQ(before, dump());
}

TEST_P(FMgrValueCntlTest, ReuseComparesTextOrHexadecimalAsAsked) {
    auto asText = affix("", "", "ab", 1, 1, 1);
    ASSERT_EQ(1, mo().CreatePrePostFixCntl(&asText));
    // The stored text is "ab"; a hexadecimal search looks for "6162" and misses it.
    auto asHex = affix("", "", "ab", 1, 0, 1);
    ASSERT_EQ(1, mo().CreatePrePostFixCntl(&asHex));
    // The missed search makes the second create add its own control, although both records carry
    // the same two characters.
    EXPECT_STRNE(asText.cntlName, asHex.cntlName);
    EXPECT_EQ(2, descriptors(2));

    const std::string before = dump();
    auto again = affix("", "", "ab", 1, 1, 1);
    ASSERT_EQ(1, mo().CreatePrePostFixCntl(&again));
    // Two stored controls now fit this request, so either name is accepted. What is fixed is that
    // one of them is reused and no row is added.
    EXPECT_TRUE(std::string(again.cntlName) == asText.cntlName || std::string(again.cntlName) == asHex.cntlName)
        << again.cntlName;
    EXPECT_EQ(before, dump());

    // Another place or null action is another control.
    auto suffix = affix("", "", "ab", 2, 1, 1);
    ASSERT_EQ(1, mo().CreatePrePostFixCntl(&suffix));
    EXPECT_EQ(3, descriptors(2));
}

TEST_P(FMgrValueCntlTest, ReuseOfTrimLengthAndSubstring) {
    // For reuse, a trim named NONE behaves like an unnamed one: the first create stores a row
    // under that very name, and the second, with equal settings, finds it instead of adding
    // another.
    auto t = trim("NONE", "PAD", "", 3);
    ASSERT_EQ(1, mo().CreateTrimCntl(&t));
    EXPECT_EQ(1, countRows("ZRF_CNTL_DSCR", "CNTL_NAME = 'NONE' AND CNTL_TYPE = 12"));
    auto sameTrim = trim("NONE", "PAD", "", 3);
    ASSERT_EQ(1, mo().CreateTrimCntl(&sameTrim));  // found: the existing control
    EXPECT_EQ(1, descriptors(12));
    // Same literal but trim 1 instead of 3, so the existing control does not match and a second
    // one is made.
    auto otherTrim = trim("", "PAD", "", 1);
    ASSERT_EQ(1, mo().CreateTrimCntl(&otherTrim));
    EXPECT_EQ(2, descriptors(12));

    auto s1 = substring("", 2, 3);
    ASSERT_EQ(1, mo().CreateSubStringCntl(&s1));
    auto s2 = substring("", 2, 3);
    ASSERT_EQ(1, mo().CreateSubStringCntl(&s2));  // without a pad: matched on the reserved literal's name
    EXPECT_STREQ(s1.cntlName, s2.cntlName);
    EXPECT_EQ(1, descriptors(5));

    auto l1 = length("", "", " ", 8);
    ASSERT_EQ(1, mo().CreateLengthCntl(&l1));
    auto l2 = length("", "", " ", 8);
    ASSERT_EQ(1, mo().CreateLengthCntl(&l2));
    EXPECT_STREQ(l1.cntlName, l2.cntlName);
    // The data length is part of the match: 8 found the existing control above, 9 does not.
    auto l3 = length("", "", " ", 9);
    ASSERT_EQ(1, mo().CreateLengthCntl(&l3));
    EXPECT_STRNE(l1.cntlName, l3.cntlName);
}

TEST_P(FMgrValueCntlTest, ALengthWithoutPadReadsTheReservedLiteral) {
    auto l = length("L", "", "", 10);
    l.dataLenUnits = 2;
    ASSERT_EQ(1, mo().CreateLengthCntl(&l));
    EXPECT_EQ(0, literalOf("ZRF_LGTH", "LITRL_ID", "L", 4));
    // The output record starts with "x" as pad name and value, so the checks below pass only if
    // the reader overwrites both, even though the control has no pad.
    auto out = length("L", "x", "x", 0);
    ASSERT_EQ(1, mo().GetLengthCntl(ZRGetByName, &out));
    EXPECT_STREQ("NONE", out.padLitrlName);
    // Unary plus hands the check a promoted value instead of the field itself, so a byte-sized
    // field is printed as a number when the check fails.
    EXPECT_EQ(0, +out.padValueLen);
    EXPECT_EQ(10, +out.dataLen);
    EXPECT_EQ(2, +out.dataLenUnits);
}

TEST_P(FMgrValueCntlTest, UpdatesCheckWhatCreatesCheckBeforeAnyChange) {
    auto a = affix("A", "PFX", "", 1);
    auto t = trim("T", "PAD", "", 1);
    auto s = substring("S", 1, 2);
    ASSERT_EQ(1, mo().CreatePrePostFixCntl(&a));
    ASSERT_EQ(1, mo().CreateTrimCntl(&t));
    ASSERT_EQ(1, mo().CreateSubStringCntl(&s));
    const std::string before = dump();

    // Each changed record is valid except for one setting, so the code returned identifies the
    // check that refused it.
    auto place = affix("A", "SFX", "", 7);
    EXPECT_EQ(0, mo().UpdatePrePostFixCntl("A", &place));
    EXPECT_EQ(-2615, err());
    auto how = trim("T", "PAD", "", 0);
    EXPECT_EQ(0, mo().UpdateTrimCntl("T", &how));
    EXPECT_EQ(-2614, err());
    auto start = substring("S", 0, 2);
    EXPECT_EQ(0, mo().UpdateSubStringCntl("S", &start));
    EXPECT_EQ(-2626, err());
    // This record also carries a new name, T2. The unresolved literal must stop the rename as
    // well, which the final dump comparison confirms.
    auto missing = trim("T2", "NO_SUCH", "", 2);
    EXPECT_EQ(0, mo().UpdateTrimCntl("T", &missing));
    EXPECT_EQ(-2622, err());
    auto longName = affix("", "SFX", "", 2);
    std::memset(longName.cntlName, 'n', sizeof longName.cntlName);
    EXPECT_EQ(0, mo().UpdatePrePostFixCntl("A", &longName));
    EXPECT_EQ(-2607, err());
    EXPECT_EQ(before, dump());
}

TEST_P(FMgrValueCntlTest, UpdatesRenameAndRewriteTheSettings) {
    auto a = affix("A", "PFX", "", 1);
    ASSERT_EQ(1, mo().CreatePrePostFixCntl(&a));
    auto changed = affix("A2", "SFX", "", 2);
    changed.nullActionInd = 1;
    // The first argument names the control to change, and the record supplies everything it
    // becomes, including its new name A2.
    ASSERT_EQ(1, mo().UpdatePrePostFixCntl("A", &changed));
    // Place 0 is not a stored setting, so reading back 2 shows that the field was filled from the
    // row.
    auto out = affix("A2", "", "", 0);
    ASSERT_EQ(1, mo().GetPrePostFixCntl(ZRGetByName, &out));
    EXPECT_STREQ("SFX", out.litrlName);
    EXPECT_EQ(">", bytes(out.value, out.valueLen));
    EXPECT_EQ(1, +out.litrlDataType);
    EXPECT_EQ(2, +out.place);
    EXPECT_EQ(1, +out.nullActionInd);
    EXPECT_EQ(0, +out.valueTextInd);

    auto l = length("L", "PAD", "", 4);
    ASSERT_EQ(1, mo().CreateLengthCntl(&l));
    // Dropping the pad in an update sets the literal id back to 0, as a create without pad does,
    // and the length goes from 4 to 6 in the same call.
    auto noPad = length("L", "", "", 6);
    ASSERT_EQ(1, mo().UpdateLengthCntl("L", &noPad));
    EXPECT_EQ(0, literalOf("ZRF_LGTH", "LITRL_ID", "L", 4));
    EXPECT_EQ(6, literalOf("ZRF_LGTH", "DATA_LEN", "L", 4));

    auto d = deflt("D", "PAD", "");
    ASSERT_EQ(1, mo().CreateDefaultCntl(&d));
    auto none = deflt("D", "NONE", "");
    EXPECT_EQ(0, mo().UpdateDefaultCntl("D", &none));  // an update names an existing literal
    EXPECT_EQ(-2624, err());
    auto unknown = deflt("D", "PFX", "");
    // The record itself names an existing literal, so only the target control is missing. An
    // update reports that as -5021, whereas deletes and reads by name report -2605.
    EXPECT_EQ(0, mo().UpdateDefaultCntl("NO_SUCH", &unknown));
    EXPECT_EQ(-5021, err());
}

TEST_P(FMgrValueCntlTest, DeletesFindControlsWithinTheirKind) {
    auto d = deflt("SHARED", "PAD", "");
    ASSERT_EQ(1, mo().CreateDefaultCntl(&d));
    // The name exists, but only as a default. A lookup by name alone would have found it and
    // removed the wrong control.
    EXPECT_EQ(0, mo().DeleteLengthCntl("SHARED"));
    EXPECT_EQ(-2605, err());
    // The same name is accepted under a second kind, so after the delete below only the default's
    // row may remain.
    auto l = length("SHARED", "PAD", "", 3);
    ASSERT_EQ(1, mo().CreateLengthCntl(&l));
    ASSERT_EQ(1, mo().DeleteLengthCntl("SHARED"));
    EXPECT_EQ(0, countRows("ZRF_LGTH"));
    EXPECT_EQ(1, countRows("ZRF_DEFAULT"));
    EXPECT_NE(0u, mo().GetCntlId("SHARED", ZR_CNTL_DEFAULT));
    // The literal stays.
    EXPECT_NE(0u, mo().GetLiteralId("PAD"));
}

TEST_P(FMgrValueCntlTest, EachKindReadsByNameAndWalks) {
    auto a = affix("A", "PFX", "", 1);
    auto d = deflt("D", "", "dv");
    auto t = trim("T", "PAD", "", 3);
    auto l = length("L", "PAD", "", 5);
    auto s = substring("S", 2, 4, "PAD");
    s.subStringUnits = 1;
    ASSERT_EQ(1, mo().CreatePrePostFixCntl(&a));
    ASSERT_EQ(1, mo().CreateDefaultCntl(&d));
    ASSERT_EQ(1, mo().CreateTrimCntl(&t));
    ASSERT_EQ(1, mo().CreateLengthCntl(&l));
    ASSERT_EQ(1, mo().CreateSubStringCntl(&s));
    auto a2 = affix("A2", "SFX", "", 2);
    ASSERT_EQ(1, mo().CreatePrePostFixCntl(&a2));

    auto ro = affix("A", "", "", 0);
    // Set to 1 on purpose: the check for 0 below shows that the reader resets this field and does
    // not leave the caller's value.
    ro.valueTextInd = 1;
    ASSERT_EQ(1, mo().GetPrePostFixCntl(ZRGetByName, &ro));
    EXPECT_EQ(ZR_RECORD_GUARD, +ro.guard);
    EXPECT_EQ(0, +ro.valueTextInd);
    EXPECT_STREQ("PFX", ro.litrlName);
    // A multiset keeps duplicates, so a control handed out twice would fail the comparison. The
    // order of the walk is left open.
    std::multiset<std::string> names;
    ASSERT_EQ(1, mo().GetPrePostFixCntl(ZRGetFirst, &ro));
    do names.insert(ro.cntlName);
    while (mo().GetPrePostFixCntl(ZRGetNext, &ro) == 1);
    // The reader returns 0 both at the end of a walk and on failure; an error code of 0 is what
    // marks a normal end.
    EXPECT_EQ(0, err());
    EXPECT_EQ((std::multiset<std::string>{"A", "A2"}), names);
    // Operation 3 is not one the readers accept, and it is refused with -2602 even though the
    // record is valid.
    EXPECT_EQ(0, mo().GetPrePostFixCntl(static_cast<ZRGetOp>(3), &ro));
    EXPECT_EQ(-2602, err());

    auto rd = deflt("D", "", "");
    ASSERT_EQ(1, mo().GetDefaultCntl(ZRGetByName, &rd));
    EXPECT_EQ("dv", bytes(rd.value, rd.valueLen));
    ASSERT_EQ(1, mo().GetDefaultCntl(ZRGetFirst, &rd));
    EXPECT_EQ(0, mo().GetDefaultCntl(ZRGetNext, &rd));
    EXPECT_EQ(0, err());

    auto rt = trim("T", "", "", 0);
    ASSERT_EQ(1, mo().GetTrimCntl(ZRGetByName, &rt));
    EXPECT_EQ(3, +rt.trim);
    EXPECT_EQ(" ", bytes(rt.trimChar, rt.trimCharLen));
    EXPECT_EQ(0, mo().GetTrimCntl(static_cast<ZRGetOp>(3), &rt));
    EXPECT_EQ(-2602, err());

    // Start and length begin as 0, so the 2 and 4 expected below can only come from the stored
    // row.
    auto rs = substring("S", 0, 0);
    ASSERT_EQ(1, mo().GetSubStringCntl(ZRGetByName, &rs));
    EXPECT_EQ(2, +rs.start);
    EXPECT_EQ(4, +rs.len);
    EXPECT_EQ(1, +rs.subStringUnits);
    EXPECT_STREQ("PAD", rs.padLitrlName);
    ASSERT_EQ(1, mo().GetSubStringCntl(ZRGetFirst, &rs));
    EXPECT_EQ(0, mo().GetSubStringCntl(ZRGetNext, &rs));

    auto rl = length("NO_SUCH", "", "", 0);
    EXPECT_EQ(0, mo().GetLengthCntl(ZRGetByName, &rl));
    EXPECT_EQ(-2605, err());
    // A next without a preceding first has no walk to continue. The lookup by name just before
    // does not open one.
    EXPECT_EQ(0, mo().GetLengthCntl(ZRGetNext, &rl));
    EXPECT_EQ(-2602, err());
    EXPECT_EQ(0, mo().GetLengthCntl(ZRGetFirst, nullptr));
    EXPECT_EQ(-2601, err());
}

TEST_P(FMgrValueCntlTest, ALiteralTooLongForTheRecordIsNeverCopiedPastIt) {
    auto d = deflt("D", "PAD", "");
    ASSERT_EQ(1, mo().CreateDefaultCntl(&d));
    // The row is changed with plain SQL because the manager refuses a value this long: 129 was
    // already too much in a create, and this one has 200 bytes.
    ASSERT_EQ(1, exec("UPDATE ZRF_LITRL SET LITRL_LEN = 200, LITRL_VAL = ? WHERE LITRL_NAME = 'PAD'",
                      {std::string(200, 'x')}));
    auto out = deflt("D", "", "");
    EXPECT_EQ(0, mo().GetDefaultCntl(ZRGetByName, &out));
    EXPECT_EQ(-2607, err());
    // Here the two ways of reading differ. By name, the call fails; in a walk, it returns 1 with
    // the control's name, an empty value and -2607 in err(). A caller walking the controls must
    // therefore look at err() after a success too.
    ASSERT_EQ(1, mo().GetDefaultCntl(ZRGetFirst, &out));
    EXPECT_EQ(-2607, err());
    EXPECT_STREQ("D", out.cntlName);
    EXPECT_EQ(0, +out.valueLen);
}

// ---- substitute ----

TEST_P(FMgrValueCntlTest, APlaceholderStandsForAnEmptyListUntilTheFirstEntry) {
    // Naming NONE on both sides stores a real entry row with sequence number 1 and both literal
    // ids 0.
    auto s = substitute("S", "NONE", "", "NONE", "");
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&s));
    const uint32_t id = mo().GetCntlId("S", ZR_CNTL_SUBSTITUTE);
    EXPECT_EQ(1, countRows("ZRF_SUBSTITUTE", "CNTL_ID = ? AND SEQ_NUM = 1 AND IN_LITRL_ID = 0 AND OUT_LITRL_ID = 0",
                           {id}));
    auto entry = substitute("S", "PFX", "", "SFX", "");
    ASSERT_EQ(1, mo().AppendEntryToSubstituteCntl(&entry));
    // The append took over the placeholder's row: still one row, still sequence number 1, now with
    // a real input literal. A plain insert would have left two.
    EXPECT_EQ(1, countRows("ZRF_SUBSTITUTE", "CNTL_ID = ?", {id}));
    EXPECT_EQ(1, countRows("ZRF_SUBSTITUTE", "CNTL_ID = ? AND SEQ_NUM = 1 AND IN_LITRL_ID = ?",
                           {id, mo().GetLiteralId("PFX")}));

    // With no names and no values at all, only the descriptor is written and there is no
    // placeholder row.
    auto bare = substitute("B", "", "", "", "");
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&bare));
    EXPECT_NE(0u, mo().GetCntlId("B", ZR_CNTL_SUBSTITUTE));
    EXPECT_EQ(0, countRows("ZRF_SUBSTITUTE", "CNTL_ID = ?", {mo().GetCntlId("B", ZR_CNTL_SUBSTITUTE)}));
}

TEST_P(FMgrValueCntlTest, EntriesAreOnlyAppended) {
    auto s = substitute("S", "", "1", "", "one");
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&s));
    for (const char* v : {"2", "3"}) {
        auto e = substitute("S", "", v, "", v);
        ASSERT_EQ(1, mo().AppendEntryToSubstituteCntl(&e));
    }
    const uint32_t id = mo().GetCntlId("S", ZR_CNTL_SUBSTITUTE);
    // Leaves sequence numbers 1 and 3. The next append must take 4, one past the highest: filling
    // the gap would give 2, and counting rows would give 3, which is already in use.
    ASSERT_EQ(1, exec("DELETE FROM ZRF_SUBSTITUTE WHERE CNTL_ID = ? AND SEQ_NUM = 2", {id}));
    auto e = substitute("S", "", "4", "", "four");
    ASSERT_EQ(1, mo().AppendEntryToSubstituteCntl(&e));
    EXPECT_EQ(1, countRows("ZRF_SUBSTITUTE", "CNTL_ID = ? AND SEQ_NUM = 4", {id}));

    auto unknown = substitute("NO_SUCH", "", "x", "", "y");
    EXPECT_EQ(0, mo().AppendEntryToSubstituteCntl(&unknown));
    EXPECT_EQ(-2605, err());
}

TEST_P(FMgrValueCntlTest, ReadingAControlWalksItsEntries) {
    auto s = substitute("FIVE", "", "i1", "", "o1", 1);
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&s));
    for (int i = 2; i <= 5; ++i) {
        auto e = substitute("FIVE", "", "i" + std::to_string(i), "", "o" + std::to_string(i), 1);
        ASSERT_EQ(1, mo().AppendEntryToSubstituteCntl(&e));
    }
    auto out = substitute("FIVE", "", "", "", "");
    // 99 is a value the reader would not return here, so a count left untouched would show.
    int count = 99;
    ASSERT_EQ(1, mo().GetSubstituteCntl(ZRGetByName, &out, &count));
    // The count is the number of entries still to come after the one already in the record: five
    // entries give 4.
    EXPECT_EQ(4, count);
    EXPECT_EQ("i1", bytes(out.inputValue, out.inputValueLen));
    EXPECT_EQ("o1", bytes(out.outputValue, out.outputValueLen));
    EXPECT_EQ(1, +out.outputValueType);
    for (int i = 2; i <= 5; ++i) {
        // The same record is passed on from the read by name, which delivered i1. Four calls bring
        // i2 to i5, and the fifth returns 0 without an error.
        ASSERT_EQ(1, mo().GetNextEntryFromSubstituteCntl(&out)) << i;
        EXPECT_EQ("i" + std::to_string(i), bytes(out.inputValue, out.inputValueLen));
        EXPECT_STREQ("FIVE", out.cntlName);
    }
    EXPECT_EQ(0, mo().GetNextEntryFromSubstituteCntl(&out));
    EXPECT_EQ(0, err());

    auto empty = substitute("EMPTY", "", "", "", "");
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&empty));
    ASSERT_EQ(1, mo().GetSubstituteCntl(ZRGetByName, &empty, &count));
    // By the same reckoning a control without entries gives 0 - 1 = -1, which tells it apart from
    // a control with one entry, whose count is 0.
    EXPECT_EQ(-1, count);

    auto unknown = substitute("NO_SUCH", "", "", "", "");
    EXPECT_EQ(0, mo().GetSubstituteCntl(ZRGetByName, &unknown, &count));
    EXPECT_EQ(-2605, err());
    // A failed lookup resets the count to 0, so the -1 from the previous call does not linger. As
    // 0 is also a valid count, the return value has to be checked first.
    EXPECT_EQ(0, count);
    EXPECT_EQ(0, mo().GetSubstituteCntl(static_cast<ZRGetOp>(3), &unknown, &count));
    EXPECT_EQ(-2602, err());
}

TEST_P(FMgrValueCntlTest, AWalkOverControlsHandsOutEachWithItsFirstEntry) {
    auto a = substitute("A", "", "a1", "", "x");
    auto b = substitute("B", "", "b1", "", "y");
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&a));
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&b));
    // Gives A a second entry, which must raise A's count without becoming a step of its own in the
    // walk.
    auto more = substitute("A", "", "a2", "", "z");
    ASSERT_EQ(1, mo().AppendEntryToSubstituteCntl(&more));

    auto out = substitute("", "", "", "", "");
    int count = 0;
    // Refused because no first has opened the walk yet.
    EXPECT_EQ(0, mo().GetSubstituteCntl(ZRGetNext, &out, &count));
    EXPECT_EQ(-2602, err());
    ASSERT_EQ(1, mo().GetSubstituteCntl(ZRGetFirst, &out, &count));
    EXPECT_STREQ("A", out.cntlName);
    EXPECT_EQ("a1", bytes(out.inputValue, out.inputValueLen));
    EXPECT_EQ(1, count);
    ASSERT_EQ(1, mo().GetSubstituteCntl(ZRGetNext, &out, &count));
    EXPECT_STREQ("B", out.cntlName);
    EXPECT_EQ("b1", bytes(out.inputValue, out.inputValueLen));
    EXPECT_EQ(0, count);
    EXPECT_EQ(0, mo().GetSubstituteCntl(ZRGetNext, &out, &count));
    EXPECT_EQ(0, err());
}

TEST_P(FMgrValueCntlTest, AnUpdateLeavesExactlyTheRecordsEntry) {
    auto s = substitute("S", "", "1", "", "one");
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&s));
    for (const char* v : {"2", "3"}) {
        auto e = substitute("S", "", v, "", v);
        ASSERT_EQ(1, mo().AppendEntryToSubstituteCntl(&e));
    }
    // The record holds one entry, so the update drops all three old ones and stores this one as
    // sequence number 1, along with the new name and output type 3.
    auto replacement = substitute("S2", "PFX", "", "SFX", "", 3);
    ASSERT_EQ(1, mo().UpdateSubstituteCntl("S", &replacement));
    const uint32_t id = mo().GetCntlId("S2", ZR_CNTL_SUBSTITUTE);
    ASSERT_NE(0u, id);
    EXPECT_EQ(1, countRows("ZRF_SUBSTITUTE", "CNTL_ID = ?", {id}));
    EXPECT_EQ(1, countRows("ZRF_SUBSTITUTE", "CNTL_ID = ? AND SEQ_NUM = 1 AND OUTPUT_DATA_TYPE = 3", {id}));

    // A refused output type changes nothing.
    const std::string before = dump();
    // Type 31 is refused before the old entry is removed; otherwise the control would be left
    // without its entry.
    auto bad = substitute("S2", "PFX", "", "SFX", "", 31);
    EXPECT_EQ(0, mo().UpdateSubstituteCntl("S2", &bad));
    EXPECT_EQ(-2608, err());
    EXPECT_EQ(before, dump());
}

TEST_P(FMgrValueCntlTest, SubstituteDeletesAndOutputTypes) {
    // A control without any entry row must still be deletable, so finding no entries is not a
    // failure.
    auto empty = substitute("EMPTY", "", "", "", "");
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&empty));
    ASSERT_EQ(1, mo().DeleteSubstituteCntl("EMPTY"));
    EXPECT_EQ(0u, mo().GetCntlId("EMPTY", ZR_CNTL_SUBSTITUTE));

    auto full = substitute("FULL", "", "a", "", "b");
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&full));
    ASSERT_EQ(1, mo().DeleteSubstituteCntl("FULL"));
    // Counts the whole table, so entries left behind by the deleted control would be seen whatever
    // their id.
    EXPECT_EQ(0, countRows("ZRF_SUBSTITUTE"));

    auto badCreate = substitute("T", "", "a", "", "b", 31);
    EXPECT_EQ(0, mo().CreateSubstituteCntl(&badCreate));
    EXPECT_EQ(-2608, err());
    auto s = substitute("T", "", "a", "", "b");
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&s));
    auto badAppend = substitute("T", "", "c", "", "d", 31);
    EXPECT_EQ(0, mo().AppendEntryToSubstituteCntl(&badAppend));
    EXPECT_EQ(-2608, err());
    auto wide = substitute("T", "", "", "", "");
    wide.outputValueLen = 129;
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, mo().AppendEntryToSubstituteCntl(&wide)); }));
    EXPECT_EQ(-2607, err());
    // The one row is T's first entry: FULL's went with its control, and neither refused append
    // left anything.
    EXPECT_EQ(1, countRows("ZRF_SUBSTITUTE"));
}

TEST_P(FMgrValueCntlTest, AZeroByteIsNotTheAbsenceOfAValue) {
    auto none = deflt("", "NONE", "");
    ASSERT_EQ(1, mo().CreateDefaultCntl(&none));
    EXPECT_EQ(0, literalOf("ZRF_DEFAULT", "LITRL_ID", none.cntlName, 3));
    // The byte 0x00 is stored as "00" too, but it is a value of length 1.
    auto zero = deflt("", "", std::string(1, '\0'));
    ASSERT_EQ(1, mo().CreateDefaultCntl(&zero));
    EXPECT_STRNE(none.cntlName, zero.cntlName);
    EXPECT_NE(0, literalOf("ZRF_DEFAULT", "LITRL_ID", zero.cntlName, 3));
    // Both controls now exist and their values look alike in stored form, so the search has to
    // tell them apart by more than that text to return the one without a literal.
    auto again = deflt("", "NONE", "");
    ASSERT_EQ(1, mo().CreateDefaultCntl(&again));
    EXPECT_STREQ(none.cntlName, again.cntlName);
}
