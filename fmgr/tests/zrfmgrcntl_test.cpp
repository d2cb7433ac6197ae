// Control descriptors and output masters: default names, renames, reserved rows, the checks of a
// master's create, its four-way read, and its update by re-creation.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cntlkit.h"
#include "fmgrkit.h"

using namespace cntlkit;
using fmgrkit::literalRecord;

namespace {

// Reaches the manager's own descriptor delete.
class ExposedManager : public ZRFMgrDB {
  public:
    using ZRFMgrDB::ZRFMgrDB;
    using ZRFMgrDB::DeleteCntl;
};

}  // namespace

// Fixture for the descriptor and master tests. The tests drive the manager through mo(), read its
// last error with err(), and use the helpers below to look at the stored rows directly, so a wrong
// row shows even when the manager reads its own data back consistently.
class FMgrCntlTest : public fmgrkit::ManagerTest {
  protected:
    // The literals PAD, PFX and SFX (type 1).
    void makeLiterals() {
        // The first element alone spells out std::pair; the braced ones after it are converted to
        // the type deduced from it.
        for (const auto& [name, value] : {std::pair{"PAD", " "}, {"PFX", "<"}, {"SFX", ">"}}) {
            ZRFMgrLiteralInfo l = literalRecord(name, value, 1);
            // A failed ASSERT leaves this helper but not the calling test, which then goes on
            // without the literal. The name in the message tells which one is missing.
            ASSERT_EQ(1, mo().CreateLiteral(&l)) << name;
        }
    }
    // The column name is spliced into the statement text, because a bound parameter can stand for
    // a value but not for a column. The master's name is bound.
    int32_t masterColumn(const char* column, const std::string& name) {
        return queryInt((std::string("SELECT ") + column + " FROM ZRF_OUT_MSTR WHERE CNTL_NAME = ?").c_str(), {name});
    }
    // CMPNT_KEY is compared as text, so the numeric id is turned into a string before it is bound.
    // The tests look for output masters under hierarchy 25.
    int32_t grants(int hierarchy, uint32_t id) {
        return countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = ? AND CMPNT_KEY = ?", {hierarchy, std::to_string(id)});
    }
};
QORV_DB_TEST_BACKENDS(FMgrCntlTest);

// ---- descriptors ----

TEST_P(FMgrCntlTest, UnnamedDescriptorsGetDefaultNames) {
    // A name of nothing but blanks counts as no name. The array is both input and output: the
    // create writes the chosen name back into it, which is why it has the full 121 bytes and is
    // not a literal.
    char blanks[121] = "   ";
    EXPECT_EQ(101u, mo().CreateCntl(blanks, ZR_CNTL_DEFAULT));
    EXPECT_STREQ("ZRDef_Default_1", blanks);
    // The row shows what the kind is stored as: ZR_CNTL_DEFAULT is CNTL_TYPE 3.
    EXPECT_EQ(1, countRows("ZRF_CNTL_DSCR", "CNTL_ID = 101 AND CNTL_NAME = ? AND CNTL_TYPE = 3", {"ZRDef_Default_1"}));

    // The count is of the kind's rows: a bare descriptor adds none, so the next free number is taken.
    char keyword[121] = "ZR_DEFAULT_NAME";
    // The word ZR_DEFAULT_NAME asks for a default name just as blanks do. With no rows of the kind
    // the count gives 0 + 1 = 1, but _1 is in use by now, so the name ends in _2.
    EXPECT_EQ(102u, mo().CreateCntl(keyword, ZR_CNTL_DEFAULT));
    EXPECT_STREQ("ZRDef_Default_2", keyword);

    char buffer[121] = {};
    ASSERT_EQ(1, mo().GetDefaultCntlName(ZR_CNTL_NONE, buffer));
    EXPECT_STREQ("ZRDef_No Cntl_10", buffer);  // seven seed descriptors, two new ones, + 1
}

// On the untouched seed, the number for kind none is the seven descriptors plus one, so 8. Asking
// for a name is no error and leaves the error number at 0.
TEST_P(FMgrCntlTest, TheSeedCountsItsSevenDescriptorsForKindNone) {
    char buffer[121] = {};
    ASSERT_EQ(1, mo().GetDefaultCntlName(ZR_CNTL_NONE, buffer));
    EXPECT_STREQ("ZRDef_No Cntl_8", buffer);
    EXPECT_EQ(0, err());
}

// A substitute control has one row for each entry, so counting rows would give the wrong number.
// Three controls with 7, 7 and 6 entries make 20 rows, and the next name must end in _4, not in
// _21.
TEST_P(FMgrCntlTest, SubstituteNamesCountControlsNotEntries) {
    for (int c = 0; c < 3; ++c) {
        auto s = substitute("S" + std::to_string(c), "", "in0", "", "out0");
        ASSERT_EQ(1, mo().CreateSubstituteCntl(&s));
        // The create has already stored entry in0. The loop therefore adds six more entries to the
        // first two controls and five to the last one.
        for (int e = 1; e < (c == 2 ? 6 : 7); ++e) {
            auto entry = substitute(s.cntlName, "", "in" + std::to_string(e), "", "out" + std::to_string(e));
            ASSERT_EQ(1, mo().AppendEntryToSubstituteCntl(&entry));
        }
    }
    ASSERT_EQ(20, countRows("ZRF_SUBSTITUTE"));
    char buffer[121] = {};
    ASSERT_EQ(1, mo().GetDefaultCntlName(ZR_CNTL_SUBSTITUTE, buffer));
    EXPECT_STREQ("ZRDef_Substitute_4", buffer);
}

TEST_P(FMgrCntlTest, ADefaultNameIsNeverOneInUse) {
    for (const char* value : {"a", "b", "c"}) {
        auto d = deflt("", "", value);
        ASSERT_EQ(1, mo().CreateDefaultCntl(&d)) << value;
    }
    // The three unnamed controls took _1, _2 and _3. Removing the middle one leaves a gap, so the
    // number of rows and the highest number in use no longer agree.
    ASSERT_EQ(1, mo().DeleteDefaultCntl("ZRDef_Default_2"));
    char buffer[121] = {};
    ASSERT_EQ(1, mo().GetDefaultCntlName(ZR_CNTL_DEFAULT, buffer));
    // Two rows would give _3, which exists.
    EXPECT_STREQ("ZRDef_Default_4", buffer);
    // A create without a name must settle on the name that GetDefaultCntlName has just answered,
    // and write it into the caller's record.
    auto d = deflt("", "", "d");
    ASSERT_EQ(1, mo().CreateDefaultCntl(&d));
    EXPECT_STREQ("ZRDef_Default_4", d.cntlName);
}

TEST_P(FMgrCntlTest, DescriptorRefusals) {
    char name[121] = "X";
    ASSERT_NE(0u, mo().CreateCntl(name, ZR_CNTL_DEFAULT));
    const uint32_t x = mo().GetCntlId("X", ZR_CNTL_DEFAULT);

    // Renaming a control to the name it already has succeeds without a single statement reaching
    // the database.
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(1, mo().UpdateCntl(x, "X", "X")); }));
    // Id 0 names no control to rename, and the call answers with the not-found code.
    EXPECT_EQ(0, mo().UpdateCntl(0, "X", "Y"));
    EXPECT_EQ(-2605, err());

    char other[121] = "Y";
    ASSERT_NE(0u, mo().CreateCntl(other, ZR_CNTL_DEFAULT));
    EXPECT_EQ(0, mo().UpdateCntl(x, "X", "Y"));  // onto an existing name of the kind
    EXPECT_EQ(-2605, err());

    // DeleteCntl is reached through the derived class, which makes it public. Descriptor 3 is
    // there without the test having made it; the delete is refused with -2604 and the row stays.
    ExposedManager exposed(&session(), 0);
    EXPECT_EQ(0, exposed.DeleteCntl(3));
    EXPECT_EQ(-2604, exposed.GetErrorNo());
    EXPECT_EQ(1, countRows("ZRF_CNTL_DSCR", "CNTL_ID = 3"));

    char nine[121] = "N";
    // Kind 9 is not accepted as a control kind, and this is reported with a code of its own,
    // -2612.
    EXPECT_EQ(0u, mo().CreateCntl(nine, static_cast<ZRCntlType>(9)));
    EXPECT_EQ(-2612, err());
    char wide[121];
    // All 121 bytes are filled, so the array holds no terminating null. The length check must stop
    // within the array and refuse the name before any statement is sent.
    std::memset(wide, 'w', sizeof wide);
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0u, mo().CreateCntl(wide, ZR_CNTL_DEFAULT)); }));
    EXPECT_EQ(-2607, err());
    char again[121] = "X";
    // X already exists under this kind, so the create answers -2604. The rename onto Y above
    // answered -2605 for a name in use: the two calls report it differently.
    EXPECT_EQ(0u, mo().CreateCntl(again, ZR_CNTL_DEFAULT));
    EXPECT_EQ(-2604, err());
    // The same name under another kind is another control.
    char otherKind[121] = "X";
    EXPECT_NE(0u, mo().CreateCntl(otherKind, ZR_CNTL_TRIM));

    char buffer[121] = {};
    EXPECT_EQ(0, mo().GetDefaultCntlName(static_cast<ZRCntlType>(9), buffer));
    EXPECT_EQ(-2612, err());
    // A missing buffer gives the same code as a name that is too long, -2607.
    EXPECT_EQ(0, mo().GetDefaultCntlName(ZR_CNTL_TRIM, nullptr));
    EXPECT_EQ(-2607, err());
}

// ---- output masters ----

TEST_P(FMgrCntlTest, MasterTagsResolveToLiterals) {
    makeLiterals();
    // Naming the reserved literal NONE as the tag, with no tag value either, is refused for a
    // master of field type 2.
    auto noTag = master("T0", 2);
    put(noTag.tagLitrlName, "NONE");
    EXPECT_EQ(0, mo().CreateOutMstrCntl(&noTag, 0));
    EXPECT_EQ(-2619, err());

    // With a tag value present the same name NONE is accepted. The master then points to literal
    // 0, and the value does not become the master's tag.
    auto none = master("T1", 2);
    put(none.tagLitrlName, "NONE");
    none.tagValueLen = put(none.tagValue, "#");
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&none, 0));
    EXPECT_EQ(0, masterColumn("TAG_ID", "T1"));

    // A value without a literal name makes the manager create the literal itself. Its default name
    // ends in its own id, so both are checked through the TAG_ID the master stored.
    auto unnamed = master("T2", 2);
    unnamed.tagValueLen = put(unnamed.tagValue, "#");
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&unnamed, 0));
    const int32_t tag = masterColumn("TAG_ID", "T2");
    EXPECT_EQ("ZRDef_Literal_" + std::to_string(tag),
              queryText("SELECT LITRL_NAME FROM ZRF_LITRL WHERE LITRL_ID = ?", {tag}));
    // Literal values are stored as hexadecimal text: the character # is byte 0x23, so the column
    // holds the two characters 23.
    EXPECT_EQ("23", queryText("SELECT LITRL_VAL FROM ZRF_LITRL WHERE LITRL_ID = ?", {tag}));

    // A literal name without a value refers to the existing literal, whose id goes into TAG_ID.
    auto named = master("T3", 2);
    put(named.tagLitrlName, "PFX");
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&named, 0));
    EXPECT_EQ(static_cast<int32_t>(mo().GetLiteralId("PFX")), masterColumn("TAG_ID", "T3"));
}

TEST_P(FMgrCntlTest, MasterChildrenMustExistBeforeTheirMaster) {
    auto missing = master("M");
    put(missing.childCntlName, "NO_SUCH");
    missing.childCntlType = ZR_CNTL_COLLECTION;
    // The child is looked up while the master is being created, so a name that does not exist
    // fails the create with -2613. The next create can use the name M again.
    EXPECT_EQ(0, mo().CreateOutMstrCntl(&missing, 0));
    EXPECT_EQ(-2613, err());

    auto ignored = master("M");
    put(ignored.childCntlName, "NO_SUCH");
    // Kind none switches the child off: its name is not looked up, and the master stores child id
    // 0.
    ignored.childCntlType = ZR_CNTL_NONE;
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&ignored, 0));
    EXPECT_EQ(0, masterColumn("CNTL_ID", "M"));

    auto c = collection("C");
    ASSERT_EQ(1, mo().CreateCollectionCntl(&c));
    auto child = master("MC");
    put(child.childCntlName, "C");
    child.childCntlType = ZR_CNTL_COLLECTION;
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&child, 0));
    // CNTL_ID in the master's row is the child's descriptor id, not the id of the master itself,
    // which is in OUTPUT_CNTL_ID.
    EXPECT_EQ(static_cast<int32_t>(mo().GetCntlId("C", ZR_CNTL_COLLECTION)), masterColumn("CNTL_ID", "MC"));
}

TEST_P(FMgrCntlTest, AnExplicitMasterIdLeavesTheCounterAlone) {
    // The blanks on both sides are trimmed, and the trimmed name is written back into the record.
    auto m = master("  M500  ");
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&m, 500));
    EXPECT_STREQ("M500", m.cntlName);
    EXPECT_EQ(500, masterColumn("OUTPUT_CNTL_ID", "M500"));
    // An id given by the caller does not pass through the counter, so the sequence number still
    // stands at 0. The grant is written all the same.
    EXPECT_EQ(0, queryInt("SELECT SEQ_NUM FROM ZRF_ID_CNTR WHERE ID_TYPE = 'ZRF_OUT_MSTR'"));
    EXPECT_EQ(1, grants(25, 500));

    // An id of 0 asks for the next number from the counter. That is 0 + 1 = 1 and not 501, because
    // the explicit id did not move it.
    auto next = master("M1");
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&next, 0));
    EXPECT_EQ(1, masterColumn("OUTPUT_CNTL_ID", "M1"));
}

TEST_P(FMgrCntlTest, MasterRecordsOutOfRangeAreRefusedBeforeAnyRow) {
    struct Case {
        const char* what;
        int16_t fieldType, dataType, tagType, operationType;
        int32_t code;
    };
    // Each row is wrong in one respect and names the code it must give. Operation 0 is wrong for
    // field type 6 alone; the rows for other field types carry it and fail on something else.
    const Case cases[] = {
        {"field type 14 without a value", 14, 1, 0, 0, -2620},
        {"field type 6 with operation 0", 6, 1, 0, 0, -2609},
        {"field type 6 with operation 5", 6, 1, 0, 5, -2609},
        {"data type 31", 1, 31, 0, 0, -2608},
        {"no user-defined type 1001", 1, 1001, 0, 0, -2608},
        {"tag type -1", 1, 1, -1, 0, -2608},
        {"field type 9", 9, 1, 0, 0, -2611},
        {"field type 17", 17, 1, 0, 0, -2611},
    };
    // The dump is taken once before all the cases, so a row left behind by any of them makes the
    // comparison after the loop fail.
    const std::string before = dump();
    for (const Case& c : cases) {
        // The create can write into its record, so each case starts from a fresh one.
        auto m = master("BAD", c.fieldType);
        m.dataType = c.dataType;
        m.tagType = c.tagType;
        m.operationType = c.operationType;
        EXPECT_EQ(0, mo().CreateOutMstrCntl(&m, 0)) << c.what;
        EXPECT_EQ(c.code, err()) << c.what;
    }
    EXPECT_EQ(before, dump());

    auto six = master("SIX", 6);
    // Operation 4 is accepted for field type 6, while 0 and 5 were refused above.
    six.operationType = 4;
    EXPECT_EQ(1, mo().CreateOutMstrCntl(&six, 0));

    ZRFMgrUserDefTypeInfo type;
    std::memset(&type, 0, sizeof type);
    type.guard = ZR_RECORD_GUARD;
    std::strcpy(type.userDefTypeName, "UT");
    std::strcpy(type.nativeTypeName, "Ascii_String");
    ASSERT_EQ(1, mo().CreateUserDefinedType(&type));
    auto typed = master("TYPED");
    // User-defined types are numbered above 1000. The table above refused 1001 because no such
    // type existed; once UT is created, its number is a valid data type for a master.
    typed.dataType = mo().GetDataType("UT");
    EXPECT_GT(int(typed.dataType), 1000);
    EXPECT_EQ(1, mo().CreateOutMstrCntl(&typed, 0)) << err();

    auto wide = master("WIDE");
    // A tag length of 129 is refused from the record alone, before any statement is sent.
    wide.tagValueLen = 129;
    EXPECT_EQ(0u, statementsDuring([&] { EXPECT_EQ(0, mo().CreateOutMstrCntl(&wide, 0)); }));
    EXPECT_EQ(-2607, err());
    auto longName = master("");
    // The name fills its whole field and has no terminating null, so it must be refused without
    // reading past the field.
    std::memset(longName.cntlName, 'n', sizeof longName.cntlName);
    EXPECT_EQ(0, mo().CreateOutMstrCntl(&longName, 0));
    EXPECT_EQ(-2607, err());
    auto unguarded = master("G");
    // A record whose guard is not set gets the same answer as a null pointer, -2601.
    unguarded.guard = 0;
    EXPECT_EQ(0, mo().CreateOutMstrCntl(&unguarded, 0));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().CreateOutMstrCntl(nullptr, 0));
    EXPECT_EQ(-2601, err());

    // SIX was created further up in this test, so its name is now a duplicate.
    auto twice = master("SIX");
    EXPECT_EQ(0, mo().CreateOutMstrCntl(&twice, 0));
    EXPECT_EQ(-2604, err());
}

TEST_P(FMgrCntlTest, ABareMasterReadsTheReservedRows) {
    auto m = master("BARE");
    m.optionalInd = 1;
    m.lengthType = 3;
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&m, 0));
    auto out = master("BARE");
    // The output field is filled with junk longer than the expected text. NONE can come back
    // exactly only if the read terminates the string it writes.
    std::memset(out.tagLitrlName, 'x', 10);
    ASSERT_EQ(1, mo().GetOutMstrCntl(ZRGetByName, &out));
    EXPECT_STREQ("BARE", out.cntlName);
    EXPECT_STREQ("NONE", out.tagLitrlName);
    EXPECT_STREQ("NONE", out.fldLitrlName);
    EXPECT_STREQ("NONE", out.childCntlName);
    // The unary plus makes a promoted copy of the field, so a small integer type is compared and
    // printed as a number.
    EXPECT_EQ(0, +out.tagValueLen);
    EXPECT_EQ(0, +out.fldValueLen);
    EXPECT_EQ(+ZR_CNTL_NONE, +out.childCntlType);
    EXPECT_EQ(1, +out.optionalInd);
    EXPECT_EQ(3, +out.lengthType);
    EXPECT_STREQ("", out.dataAttr);
    EXPECT_EQ(ZR_RECORD_GUARD, +out.guard);
    EXPECT_EQ(0, err());
}

TEST_P(FMgrCntlTest, MasterValuesAndChildReadBack) {
    auto e = userExit("EX", "routine");
    ASSERT_EQ(1, mo().CreateUserExitCntl(&e));
    auto m = master("FULL", 14);
    m.tagLitrlDataType = 0;
    // The length is passed explicitly and the values are compared by length after the read, so
    // bytes that are not text, such as 0xff, must come back unchanged.
    m.tagValueLen = put(m.tagValue, std::string("\x01\xff", 2));
    m.fldLitrlDataType = 1;
    // Field type 14 requires a field value. The apostrophe shows that a quote character comes
    // through storage intact.
    m.fldValueLen = put(m.fldValue, "it's");
    put(m.childCntlName, "EX");
    m.childCntlType = ZR_CNTL_USER_EXIT;
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&m, 0));

    auto out = master("FULL");
    ASSERT_EQ(1, mo().GetOutMstrCntl(ZRGetByName, &out));
    EXPECT_EQ(14, +out.fieldType);
    EXPECT_EQ(std::string("\x01\xff", 2), bytes(out.tagValue, out.tagValueLen));
    EXPECT_EQ("it's", bytes(out.fldValue, out.fldValueLen));
    EXPECT_EQ(1, +out.fldLitrlDataType);
    EXPECT_STREQ("EX", out.childCntlName);
    EXPECT_EQ(+ZR_CNTL_USER_EXIT, +out.childCntlType);
}

TEST_P(FMgrCntlTest, MasterWalksHandOutEveryMasterOnce) {
    auto a = master("A");
    auto b = master("B");
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&a, 0));
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&b, 0));

    auto out = master("");
    EXPECT_EQ(0, mo().GetOutMstrCntl(static_cast<ZRGetOp>(3), &out));
    EXPECT_EQ(-2602, err());
    // A walk has to begin with ZRGetFirst. Asking for the next master before that is a wrong
    // operation, not an empty result.
    EXPECT_EQ(0, mo().GetOutMstrCntl(ZRGetNext, &out));
    EXPECT_EQ(-2602, err());
    EXPECT_EQ(0, mo().GetOutMstrCntl(ZRGetFirst, nullptr));
    EXPECT_EQ(-2601, err());

    // A multiset keeps duplicates, so a master handed out twice fails the comparison. The order of
    // the walk is left open, and the reserved master NONE is part of it.
    std::multiset<std::string> seen;
    ASSERT_EQ(1, mo().GetOutMstrCntl(ZRGetFirst, &out));
    do {
        seen.insert(out.cntlName);
    } while (mo().GetOutMstrCntl(ZRGetNext, &out) == 1);
    // The end of a walk answers 0 like a failure does; the error number 0 is what tells them
    // apart.
    EXPECT_EQ(0, err());
    EXPECT_EQ((std::multiset<std::string>{"A", "B", "NONE"}), seen);

    auto byName = master("B");
    ASSERT_EQ(1, mo().GetOutMstrCntl(ZRGetByName, &byName));
    // A read by name leaves no walk to continue, so the next read is refused until a new first
    // one.
    EXPECT_EQ(0, mo().GetOutMstrCntl(ZRGetNext, &out));
    EXPECT_EQ(-2602, err());
    auto unknown = master("NO_SUCH");
    EXPECT_EQ(0, mo().GetOutMstrCntl(ZRGetByName, &unknown));
    EXPECT_EQ(-2605, err());
}

TEST_P(FMgrCntlTest, AMasterUpdateRenamesUnderItsIdAndKeepsTheGrant) {
    auto m = master("M1");
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&m, 0));
    const uint32_t id = mo().GetOutMstrCntlId("M1");
    ASSERT_EQ(1, grants(25, id));

    auto renamed = master("M2", 3);
    ASSERT_EQ(1, mo().UpdateOutMstrCntl("M1", &renamed));
    EXPECT_EQ(0, countRows("ZRF_OUT_MSTR", "CNTL_NAME = ?", {"M1"}));
    // The update replaces the row but carries the id over, so the grant, which is keyed by the id,
    // still belongs to the master under its new name.
    EXPECT_EQ(static_cast<int32_t>(id), masterColumn("OUTPUT_CNTL_ID", "M2"));
    EXPECT_EQ(3, masterColumn("FLD_TYPE_ID", "M2"));
    EXPECT_EQ(1, grants(25, id));

    // An unknown master has no grant to update.
    auto missing = master("M3");
    EXPECT_EQ(0, mo().UpdateOutMstrCntl("NO_SUCH", &missing));
    EXPECT_EQ(-5021, err());
}

TEST_P(FMgrCntlTest, ARefusedMasterUpdateKeepsTheMasterInTheCallersTransaction) {
    auto m = master("M1");
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&m, 0));
    // The caller's own transaction is open here, so the update has to undo its part without ending
    // that transaction.
    ASSERT_EQ(1, session().beginTransaction());
    // Field type 9 is refused by the create step, which runs after the old master has been
    // deleted.
    auto bad = master("M1", 9);
    EXPECT_EQ(0, mo().UpdateOutMstrCntl("M1", &bad));
    EXPECT_EQ(-2611, err());
    // The delete that came before the refusal goes back with the call.
    EXPECT_TRUE(session().inTransaction());
    EXPECT_EQ(1, countRows("ZRF_OUT_MSTR", "CNTL_NAME = ?", {"M1"}));
    ASSERT_EQ(1, session().rollbackTransaction());
    // The master was created before the transaction began, so it must also survive the caller's
    // rollback.
    EXPECT_EQ(1, countRows("ZRF_OUT_MSTR", "CNTL_NAME = ?", {"M1"}));

    // Over-long values are refused before the master goes.
    auto wide = master("M1");
    wide.fldValueLen = 129;
    EXPECT_EQ(0, mo().UpdateOutMstrCntl("M1", &wide));
    EXPECT_EQ(-2607, err());
    EXPECT_EQ(1, countRows("ZRF_OUT_MSTR", "CNTL_NAME = ?", {"M1"}));
}

TEST_P(FMgrCntlTest, AMasterDeleteLeavesItsChildAndTheReservedMaster) {
    auto e = userExit("EX", "routine");
    ASSERT_EQ(1, mo().CreateUserExitCntl(&e));
    auto m = master("M");
    put(m.childCntlName, "EX");
    m.childCntlType = ZR_CNTL_USER_EXIT;
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&m, 0));
    // Deleting a master removes its own row. The user exit it referred to keeps both its
    // descriptor and its ZRF_EXIT row.
    ASSERT_EQ(1, mo().DeleteOutMstrCntl("M"));
    EXPECT_EQ(0, countRows("ZRF_OUT_MSTR", "CNTL_NAME = ?", {"M"}));
    EXPECT_EQ(1, countRows("ZRF_EXIT"));
    EXPECT_NE(0u, mo().GetCntlId("EX", ZR_CNTL_USER_EXIT));

    EXPECT_EQ(0, mo().DeleteOutMstrCntl("NONE"));
    EXPECT_EQ(1, countRows("ZRF_OUT_MSTR", "OUTPUT_CNTL_ID = 0"));
    // A manager constructed with 1 instead of 0 as its second argument is refused as well: master
    // 0 stays in either case.
    ZRFMgrDB regardless(&session(), 1);
    EXPECT_EQ(0, regardless.DeleteOutMstrCntl("NONE"));
    EXPECT_EQ(1, countRows("ZRF_OUT_MSTR", "OUTPUT_CNTL_ID = 0"));
}

TEST_P(FMgrCntlTest, DateTimeMastersReferToTheirPattern) {
    auto custom = master("CUSTOM");
    // Data type 30 takes its pattern from the record. A new pattern is stored as a ZRF_CODE row,
    // numbered from 1001 here, and the master keeps that number in DATA_ATTR_ID.
    custom.dataType = 30;
    put(custom.dataAttr, "HH:MM");
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&custom, 0)) << err();
    EXPECT_EQ(1001, queryInt("SELECT CD_ID FROM ZRF_CODE WHERE CD_TYPE = 'ZRF_CUST_DT_TM' AND DSCR = 'HH:MM'"));
    EXPECT_EQ(1001, masterColumn("DATA_ATTR_ID", "CUSTOM"));
    auto again = master("AGAIN");
    again.dataType = 30;
    put(again.dataAttr, "HH:MM");
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&again, 0));
    // The second master with the same pattern shares the existing code row and adds none.
    EXPECT_EQ(1, countRows("ZRF_CODE", "CD_TYPE = 'ZRF_CUST_DT_TM'"));

    auto out = master("CUSTOM");
    ASSERT_EQ(1, mo().GetOutMstrCntl(ZRGetByName, &out));
    EXPECT_STREQ("HH:MM", out.dataAttr);

    auto fixed = master("FIXED");
    // Data type 27 is created without a pattern. The manager fills in the default one, number 1,
    // and also writes its text into the caller's record.
    fixed.dataType = 27;
    ASSERT_EQ(1, mo().CreateOutMstrCntl(&fixed, 0));
    EXPECT_EQ(1, masterColumn("DATA_ATTR_ID", "FIXED"));
    auto fixedOut = master("FIXED");
    ASSERT_EQ(1, mo().GetOutMstrCntl(ZRGetByName, &fixedOut));
    EXPECT_STREQ(fixed.dataAttr, fixedOut.dataAttr);  // the default pattern, written into the record
    EXPECT_STRNE("", fixedOut.dataAttr);

    // For data type 30 the word NONE is not a pattern, and the master is refused with -2610.
    auto none = master("NOPATTERN");
    none.dataType = 30;
    put(none.dataAttr, "NONE");
    EXPECT_EQ(0, mo().CreateOutMstrCntl(&none, 0));
    EXPECT_EQ(-2610, err());
}

TEST_P(FMgrCntlTest, AMissingDefaultPatternFailsTheMaster) {
    // This is the row that a master of data type 27 takes its default pattern from. Without it the
    // create must fail and leave no master behind.
    ASSERT_EQ(1, exec("DELETE FROM ZRF_CODE WHERE CD_TYPE = 'ZRF_DEF_DT_TM' AND CD_ID = 1"));
    auto m = master("M");
    m.dataType = 27;
    EXPECT_EQ(0, mo().CreateOutMstrCntl(&m, 0));
    EXPECT_EQ(-2606, err());
    EXPECT_EQ(0, countRows("ZRF_OUT_MSTR", "CNTL_NAME = 'M'"));
}
