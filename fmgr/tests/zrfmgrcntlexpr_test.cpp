// Math-expression, user-exit and installed controls, and collections with their recursion check.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cntlkit.h"
#include "fmgrkit.h"
#include "testing/testusers.h"
#include "xrformats/zrfmgrnesting.h"

using namespace cntlkit;

// Fixture for controls that own further rows: pieces of an expression, or members of a collection.
// pieces() reads the table directly, while members() goes through the manager's own walk, so
// storage and reading are checked separately. The make helpers and add() assert success, which
// leaves refusals to the tests themselves.
class FMgrExprCntlTest : public fmgrkit::ManagerTest {
  protected:
    std::vector<std::pair<int32_t, std::string>> pieces(const std::string& name) {
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        // Names are unique only within a kind, so the query also fixes CNTL_TYPE 8, the math
        // expressions.
        const int rows = st->execute(
            "SELECT S.SEQ_NUM, S.MATH_EXP FROM ZRF_MATH_EXP_SEQ S JOIN ZRF_CNTL_DSCR D ON D.CNTL_ID = S.CNTL_ID "
            "WHERE D.CNTL_NAME = ? AND D.CNTL_TYPE = 8 ORDER BY S.SEQ_NUM",
            {name});
        std::vector<std::pair<int32_t, std::string>> out;
        // The text is copied out of the view into a string, because the statement that produced
        // the view is gone once this function returns.
        for (int r = 0; r < rows; ++r) out.emplace_back(st->column(r, 0).asInt(), std::string(st->column(r, 1).view()));
        return out;
    }
    // The control is created first and the texts are appended in the order given; an empty list
    // leaves a control without pieces.
    void makeMath(const std::string& name, std::initializer_list<std::string> texts) {
        auto m = math(name);
        ASSERT_EQ(1, mo().CreateMathExpCntl(&m));
        for (const std::string& t : texts) {
            auto p = piece(t);
            ASSERT_EQ(1, mo().AppendSegmentToMathExpCntl(name.c_str(), &p));
        }
    }
    void makeCollection(const std::string& name) {
        auto c = collection(name);
        ASSERT_EQ(1, mo().CreateCollectionCntl(&c));
    }
    // The default position -1 appends. A failure names the collection and the member, since one
    // test may call this many times.
    void add(const std::string& to, const std::string& name, ZRCntlType type = ZR_CNTL_COLLECTION, int at = -1) {
        auto m = member(name, type);
        ASSERT_EQ(1, mo().AddCntlToCollection(to.c_str(), at, &m)) << to << " <- " << name;
    }
    // Returns the members in walk order as name/kind number, for example EX/7 for a user exit. An
    // empty collection and a failed first read both give an empty list, so a test that cares has
    // to look at err() as well.
    std::vector<std::string> members(const std::string& name) {
        std::vector<std::string> out;
        auto m = member("", ZR_CNTL_NONE);
        if (!mo().GetCntlFromCollection(name.c_str(), ZRGetFirst, &m)) return out;
        do out.push_back(std::string(m.cntlName) + "/" + std::to_string(+m.cntlType));
        while (mo().GetCntlFromCollection(name.c_str(), ZRGetNext, &m) == 1);
        return out;
    }
    short recursive(const char* name, short* result) { return mo().IsRecursiveCollection(name, result); }
};
QORV_DB_TEST_BACKENDS(FMgrExprCntlTest);

// ---- math expressions ----

TEST_P(FMgrExprCntlTest, ALongPieceContinuesInTheNextRow) {
    // The second text has 255 characters. A row takes 254 of them and the remaining b goes into a
    // row of its own, so two appends make three rows, numbered 1 to 3 without a gap.
    makeMath("M", {"x+1", std::string(254, 'a') + "b"});
    const auto rows = pieces("M");
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ((std::pair<int32_t, std::string>{1, "x+1"}), rows[0]);
    EXPECT_EQ((std::pair<int32_t, std::string>{2, std::string(254, 'a')}), rows[1]);
    EXPECT_EQ((std::pair<int32_t, std::string>{3, "b"}), rows[2]);
}

TEST_P(FMgrExprCntlTest, SegmentsComeBackInOrder) {
    makeMath("M", {"a", "+", "b"});
    auto p = piece("");
    // Next without a preceding first is refused, even though the control exists and has pieces.
    EXPECT_EQ(0, mo().GetSegmentFromMathExpCntl("M", ZRGetNext, &p));
    EXPECT_EQ(-2602, err());
    std::vector<std::string> texts;
    ASSERT_EQ(1, mo().GetSegmentFromMathExpCntl("M", ZRGetFirst, &p));
    do {
        texts.push_back(p.expression);
        EXPECT_EQ(ZR_RECORD_GUARD, +p.guard);
    } while (mo().GetSegmentFromMathExpCntl("M", ZRGetNext, &p) == 1);
    // The walk ended because the pieces ran out, which leaves the error number at 0.
    EXPECT_EQ(0, err());
    EXPECT_EQ((std::vector<std::string>{"a", "+", "b"}), texts);

    makeMath("EMPTY", {});
    // A control without pieces answers the first read with -2605, unlike the end of a walk, which
    // is no error.
    EXPECT_EQ(0, mo().GetSegmentFromMathExpCntl("EMPTY", ZRGetFirst, &p));
    EXPECT_EQ(-2605, err());
    // Pieces have no names, so ZRGetByName is not an operation for them.
    EXPECT_EQ(0, mo().GetSegmentFromMathExpCntl("M", ZRGetByName, &p));
    EXPECT_EQ(-2602, err());
    EXPECT_EQ(0, mo().GetSegmentFromMathExpCntl("M", ZRGetFirst, nullptr));
    EXPECT_EQ(-2601, err());
}

TEST_P(FMgrExprCntlTest, AnUpdateDropsThePiecesAndKeepsTheSettings) {
    makeMath("M", {"a", "b"});
    auto m = math("M", 2);
    // The record carries settings but no pieces. An update therefore removes the stored ones, and
    // a caller who wants an expression has to append it again afterwards.
    ASSERT_EQ(1, mo().UpdateMathExpCntl("M", &m));
    EXPECT_TRUE(pieces("M").empty());
    auto out = math("M");
    ASSERT_EQ(1, mo().GetMathExpCntl(ZRGetByName, &out));
    EXPECT_EQ(2, +out.decimalPrecision);

    // A control without pieces is updated all the same.
    auto renamed = math("M2", 3);
    // The previous update has already emptied M, so this one has no pieces to delete. That must
    // not count as a failure, and the rename and the new precision must still take effect.
    ASSERT_EQ(1, mo().UpdateMathExpCntl("M", &renamed));
    auto back = math("M2");
    ASSERT_EQ(1, mo().GetMathExpCntl(ZRGetByName, &back));
    EXPECT_EQ(3, +back.decimalPrecision);
}

TEST_P(FMgrExprCntlTest, AppendsNeedAnExistingNamedControl) {
    auto p = piece("x");
    // An unknown name is looked up and not found, -2605; an empty name is refused as a bad
    // argument, -2601.
    EXPECT_EQ(0, mo().AppendSegmentToMathExpCntl("NO_SUCH", &p));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().AppendSegmentToMathExpCntl("", &p));
    EXPECT_EQ(-2601, err());
    makeMath("M", {});
    // With M in place, the cleared guard is the one thing left to refuse.
    p.guard = 0;
    EXPECT_EQ(0, mo().AppendSegmentToMathExpCntl("M", &p));
    EXPECT_EQ(-2601, err());
}

TEST_P(FMgrExprCntlTest, AMathDeleteTakesItsPieces) {
    makeMath("M", {"a", "b"});
    // KEEP shows that the delete is limited to the named control: its one control row and its one
    // piece are what remains.
    makeMath("KEEP", {"c"});
    ASSERT_EQ(1, mo().DeleteMathExpCntl("M"));
    EXPECT_EQ(1, countRows("ZRF_MATH_EXP"));
    EXPECT_EQ(1, countRows("ZRF_MATH_EXP_SEQ"));
    EXPECT_EQ(0, mo().DeleteMathExpCntl("M"));
    EXPECT_EQ(-2605, err());
}

// ---- user exits ----

TEST_P(FMgrExprCntlTest, AnUnnamedExitIsReusedByItsRoutine) {
    auto e = userExit("E", "routine");
    ASSERT_EQ(1, mo().CreateUserExitCntl(&e));
    const std::string before = dump();
    // Without a name, the exit is looked up by its routine. The existing control's name comes back
    // in the record and the dump stays the same, so no row is added or changed.
    auto again = userExit("", "routine");
    ASSERT_EQ(1, mo().CreateUserExitCntl(&again));
    EXPECT_STREQ("E", again.cntlName);
    EXPECT_EQ(before, dump());

    // The routine is required, even when a name is given.
    auto noRoutine = userExit("X", "");
    EXPECT_EQ(0, mo().CreateUserExitCntl(&noRoutine));
    EXPECT_EQ(-2601, err());

    auto changed = userExit("E", "other");
    ASSERT_EQ(1, mo().UpdateUserExitCntl("E", &changed));
    // The record goes in with an empty routine, so the text compared below must have come from the
    // read.
    auto out = userExit("E", "");
    ASSERT_EQ(1, mo().GetUserExitCntl(ZRGetByName, &out));
    EXPECT_STREQ("other", out.exitRoutine);
    ASSERT_EQ(1, mo().DeleteUserExitCntl("E"));
    EXPECT_EQ(0, countRows("ZRF_EXIT"));
}

// ---- installed controls ----

TEST_P(FMgrExprCntlTest, TheInstalledControlsRead) {
    auto c = blank<ZRFMgrCaseCntlInfo>();
    std::vector<std::string> cases;
    // Case and justify controls are there without the test creating them. Both walks are compared
    // as ordered lists, so they must come back by rising id.
    ASSERT_EQ(1, mo().GetCaseCntl(ZRGetFirst, &c));
    do cases.push_back(std::string(c.cntlName) + "=" + std::to_string(+c.caseId));
    while (mo().GetCaseCntl(ZRGetNext, &c) == 1);
    EXPECT_EQ((std::vector<std::string>{"LOWER_CASE=1", "UPPER_CASE=2"}), cases);

    auto j = blank<ZRFMgrJustifyCntlInfo>();
    std::vector<std::string> justifies;
    ASSERT_EQ(1, mo().GetJustifyCntl(ZRGetFirst, &j));
    do justifies.push_back(std::string(j.cntlName) + "=" + std::to_string(+j.justifyId));
    while (mo().GetJustifyCntl(ZRGetNext, &j) == 1);
    EXPECT_EQ((std::vector<std::string>{"LEFT_JUSTIFY=1", "RIGHT_JUSTIFY=2", "CENTER_JUSTIFY=3"}), justifies);

    auto d = blank<ZRFMgrDataTypeCntlInfo>();
    put(d.cntlName, "DATA_TYPE_CONVERSION");
    // The guard is cleared on purpose. This read accepts the record anyway and sets the guard,
    // whereas the creates and appends tested elsewhere refuse a record without it.
    d.guard = 0;
    ASSERT_EQ(1, mo().GetDataTypeCntl(ZRGetByName, &d));
    EXPECT_STREQ("DATA_TYPE_CONVERSION", d.cntlName);
    EXPECT_EQ(ZR_RECORD_GUARD, +d.guard);
    auto upper = blank<ZRFMgrCaseCntlInfo>();
    put(upper.cntlName, "UPPER_CASE");
    ASSERT_EQ(1, mo().GetCaseCntl(ZRGetByName, &upper));
    EXPECT_EQ(2, +upper.caseId);
}

// ---- collections ----

TEST_P(FMgrExprCntlTest, MembersAreAppendedOrShiftedIntoPlace) {
    makeCollection("C");
    for (const char* name : {"M1", "M2", "M3", "NEW", "LATE", "LATER"}) makeCollection(name);
    // The first three members cover the ways to append: the default position, an explicit -1, and
    // 0.
    add("C", "M1");
    add("C", "M2", ZR_CNTL_COLLECTION, -1);
    add("C", "M3", ZR_CNTL_COLLECTION, 0);
    EXPECT_EQ((std::vector<std::string>{"M1/11", "M2/11", "M3/11"}), members("C"));
    // Positions count from 1. Inserting at 2 puts NEW behind M1 and moves M2 and M3 up to 3 and 4.
    add("C", "NEW", ZR_CNTL_COLLECTION, 2);
    EXPECT_EQ((std::vector<std::string>{"M1/11", "NEW/11", "M2/11", "M3/11"}), members("C"));
    const uint32_t id = mo().GetCntlId("C", ZR_CNTL_COLLECTION);
    // Four members and a highest number of 4 show that the shift left no gap in the sequence.
    EXPECT_EQ(4, queryInt("SELECT MAX(COLL_SEQ) FROM ZRF_COLL_ITEM WHERE CNTL_ID = ?", {id}));

    makeCollection("D");
    add("D", "M1");
    add("D", "M2");
    add("D", "M3");
    // Position 4 is directly behind the last of three members, so it amounts to an append.
    add("D", "LATE", ZR_CNTL_COLLECTION, 4);
    // Position 9 lies beyond the end. The member gets the next number, 5, instead of leaving 6 to
    // 8 empty.
    add("D", "LATER", ZR_CNTL_COLLECTION, 9);
    const uint32_t d = mo().GetCntlId("D", ZR_CNTL_COLLECTION);
    EXPECT_EQ(1, countRows("ZRF_COLL_ITEM", "CNTL_ID = ? AND COLL_SEQ = 4 AND CHILD_ID = ?",
                           {d, mo().GetCntlId("LATE", ZR_CNTL_COLLECTION)}));
    EXPECT_EQ(1, countRows("ZRF_COLL_ITEM", "CNTL_ID = ? AND COLL_SEQ = 5 AND CHILD_ID = ?",
                           {d, mo().GetCntlId("LATER", ZR_CNTL_COLLECTION)}));
}

TEST_P(FMgrExprCntlTest, MembersAreKnownByNameAndKind) {
    makeCollection("C");
    auto e = userExit("EX", "routine");
    ASSERT_EQ(1, mo().CreateUserExitCntl(&e));
    // EX exists, but as a user exit. Looked up as a default control it is not found.
    auto wrongKind = member("EX", ZR_CNTL_DEFAULT);
    EXPECT_EQ(0, mo().AddCntlToCollection("C", -1, &wrongKind));
    EXPECT_EQ(-2605, err());
    add("C", "EX", ZR_CNTL_USER_EXIT);
    add("C", "UPPER_CASE", ZR_CNTL_CASE);
    EXPECT_EQ((std::vector<std::string>{"EX/7", "UPPER_CASE/6"}), members("C"));

    auto probe = member("UPPER_CASE", ZR_CNTL_CASE);
    ASSERT_EQ(1, mo().GetCntlFromCollection("C", ZRGetByName, &probe));
    // LOWER_CASE is an existing control but not a member of C, and the read by name searches the
    // members.
    auto stranger = member("LOWER_CASE", ZR_CNTL_CASE);
    EXPECT_EQ(0, mo().GetCntlFromCollection("C", ZRGetByName, &stranger));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().GetCntlFromCollection("C", static_cast<ZRGetOp>(3), &stranger));
    EXPECT_EQ(-2602, err());
    auto unnamed = member("", ZR_CNTL_CASE);
    EXPECT_EQ(0, mo().AddCntlToCollection("C", -1, &unnamed));
    EXPECT_EQ(-2601, err());

    // A member deleted while still listed drops out of the readers.
    ASSERT_EQ(1, mo().DeleteUserExitCntl("EX"));
    EXPECT_EQ((std::vector<std::string>{"UPPER_CASE/6"}), members("C"));
}

TEST_P(FMgrExprCntlTest, RecursionIsAChainThatMeetsItself) {
    for (const char* name : {"A", "B", "C", "D", "S", "X", "Y", "Z"}) makeCollection(name);
    add("A", "B");
    // Member rows the manager refuses, as a database it did not guard may hold them.
    for (const auto& [to, name] : {std::pair{"B", "A"}, std::pair{"S", "S"}}) {
        ASSERT_EQ(1, exec("INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (?, 100, ?)",
                          {mo().GetCntlId(to, ZR_CNTL_COLLECTION), mo().GetCntlId(name, ZR_CNTL_COLLECTION)}));
    }
    // X reaches D through both Y and Z without any circle. A check that merely remembered every
    // collection seen would wrongly call this recursive; what matters is whether one repeats on
    // its own chain.
    add("X", "Y");
    add("X", "Z");
    add("Y", "D");
    add("Z", "D");
    // The member of another kind shows that the check gets past entries that are not collections.
    add("D", "UPPER_CASE", ZR_CNTL_CASE);

    // The result starts at 9, a value the check does not answer with, so reading 0 or 1 afterwards
    // proves that the call wrote it.
    short result = 9;
    EXPECT_EQ(1, recursive("A", &result));
    EXPECT_EQ(1, result);
    result = 9;
    EXPECT_EQ(1, recursive("S", &result));
    EXPECT_EQ(1, result);
    result = 9;
    EXPECT_EQ(1, recursive("X", &result));  // D is reached twice, on two branches
    EXPECT_EQ(0, result);
    result = 9;
    EXPECT_EQ(0, recursive("NONE", &result));
    EXPECT_EQ(-2601, err());
    // A refused call still sets the result, to 0. The return value is what tells a refusal from a
    // real answer of not recursive.
    EXPECT_EQ(0, result);
    EXPECT_EQ(0, recursive("NO_SUCH", &result));
    EXPECT_EQ(-2605, err());
}

TEST_P(FMgrExprCntlTest, AChainDeeperThanThePathEndsWithoutWritingPastIt) {
    // Rows made directly: 150 collections, each holding the next.
    for (int i = 0; i < 150; ++i) {
        // The collections get the ids 1000 to 1149 for CH0 to CH149, so that each link can be
        // computed from the loop counter.
        ASSERT_EQ(1, exec("INSERT INTO ZRF_CNTL_DSCR (CNTL_ID, CNTL_NAME, CNTL_TYPE) VALUES (?, ?, 11)",
                          {1000 + i, "CH" + std::to_string(i)}));
        // CH0 has no predecessor. Every later round links the collection before it to the new one,
        // for example 1000 to 1001 when i is 1.
        if (i > 0) {
            ASSERT_EQ(1, exec("INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (?, 1, ?)",
                              {1000 + i - 1, 1000 + i}));
        }
    }
    // A chain of more than 100 collections is one the manager never takes.
    short result = 9;
    // From CH0 the chain is 150 collections long. The check must stop with an error of its own
    // rather than answer that there is no recursion.
    EXPECT_EQ(0, recursive("CH0", &result));
    EXPECT_EQ(ZRFMGR_NESTING_TOO_DEEP, err());
    EXPECT_EQ(0, result);
    // CH49 to CH149 are 101 collections, one more than the limit of 100.
    EXPECT_EQ(0, recursive("CH49", &result));
    EXPECT_EQ(ZRFMGR_NESTING_TOO_DEEP, err());
    // A chain of 100 completes.
    result = 9;
    // CH50 to CH149 are exactly 100 collections, the longest chain that still gets an answer.
    EXPECT_EQ(1, recursive("CH50", &result));
    EXPECT_EQ(0, result);
}

TEST_P(FMgrExprCntlTest, AnUpdateEmptiesAndADeleteKeepsTheMembers) {
    makeCollection("C");
    makeCollection("EMPTY");
    auto e = userExit("EX", "routine");
    ASSERT_EQ(1, mo().CreateUserExitCntl(&e));
    add("C", "EX", ZR_CNTL_USER_EXIT);
    add("C", "EMPTY");

    auto renamed = collection("C2");
    // The update renames the collection and drops its member list in one call, so the old name no
    // longer resolves.
    ASSERT_EQ(1, mo().UpdateCollectionCntl("C", &renamed));
    EXPECT_EQ(0u, mo().GetCntlId("C", ZR_CNTL_COLLECTION));
    EXPECT_TRUE(members("C2").empty());
    // The list is empty because the first read found no member, which the manager reports as
    // -2605.
    EXPECT_EQ(-2605, err());
    // EX can be added again, so emptying the collection did not delete the control it had listed.
    add("C2", "EX", ZR_CNTL_USER_EXIT);

    ASSERT_EQ(1, mo().DeleteCollectionCntl("EMPTY"));
    ASSERT_EQ(1, mo().DeleteCollectionCntl("C2"));
    // Deleting C2 removes its member rows, while the exit itself keeps its descriptor and its own
    // row.
    EXPECT_EQ(0, countRows("ZRF_COLL_ITEM"));
    EXPECT_NE(0u, mo().GetCntlId("EX", ZR_CNTL_USER_EXIT));
    EXPECT_EQ(1, countRows("ZRF_EXIT"));

    auto c = collection("");
    ASSERT_EQ(1, mo().CreateCollectionCntl(&c));
    // Searching backwards from position 0 can match at the start alone, so this tests the prefix
    // and leaves the number open.
    EXPECT_EQ(0u, std::string(c.cntlName).rfind("ZRDef_Collection_", 0)) << c.cntlName;
    auto walk = collection("");
    // The other collections have been deleted by now, so the unnamed one is the first of the walk
    // and also the last.
    ASSERT_EQ(1, mo().GetCollectionCntl(ZRGetFirst, &walk));
    EXPECT_STREQ(c.cntlName, walk.cntlName);
    EXPECT_EQ(0, mo().GetCollectionCntl(ZRGetNext, &walk));
    EXPECT_EQ(0, err());
}

// ---- permissions ----

class FMgrCntlPermissionTest : public qorv::testing::TwoUserDbTest {
  protected:
    // The permission tables are dumped along with the format tables, so a refused call that
    // touched a grant would show up too.
    std::string dump() {
        return qorv::testing::dumpTables(session(), qorv::testing::kPermissionTables) +
               qorv::testing::dumpTables(session(), qorv::testing::kFormatTables);
    }
    // One control of each kind and a master, made by `m`.
    static void makeEach(ZRFMgrDB& m) {
        // The literal comes first because the affix, default, length and trim records refer to PAD
        // by name. The control names below are the ones that changes() and deletes() use.
        ZRFMgrLiteralInfo pad = fmgrkit::literalRecord("PAD", " ", 1);
        ASSERT_EQ(1, m.CreateLiteral(&pad));
        auto s = substitute("SUB", "", "a", "", "b");
        auto a = affix("AFX", "PAD", "", 1);
        auto d = deflt("DEF", "PAD", "");
        auto l = length("LEN", "PAD", "", 4);
        auto ss = substring("SST", 1, 2);
        auto t = trim("TRM", "PAD", "", 1);
        auto x = math("MTH");
        auto e = userExit("EXT", "routine");
        auto c = collection("COL");
        auto o = master("MST");
        ASSERT_EQ(1, m.CreateSubstituteCntl(&s));
        ASSERT_EQ(1, m.CreatePrePostFixCntl(&a));
        ASSERT_EQ(1, m.CreateDefaultCntl(&d));
        ASSERT_EQ(1, m.CreateLengthCntl(&l));
        ASSERT_EQ(1, m.CreateSubStringCntl(&ss));
        ASSERT_EQ(1, m.CreateTrimCntl(&t));
        ASSERT_EQ(1, m.CreateMathExpCntl(&x));
        ASSERT_EQ(1, m.CreateUserExitCntl(&e));
        ASSERT_EQ(1, m.CreateCollectionCntl(&c));
        ASSERT_EQ(1, m.CreateOutMstrCntl(&o, 0));
    }
    // Every change of the kinds above; each answers 1 or 0.
    static std::vector<std::pair<const char*, std::function<short()>>> changes(ZRFMgrDB& m) {
        // Each entry builds its record when it is called, so one list entry never sees a record
        // another has altered. The lambdas hold m by reference, so the manager must outlive the
        // list. The updates keep the control names, which lets deletes() find the controls
        // afterwards.
        return {
            {"UpdateSubstituteCntl", [&m] { auto r = substitute("SUB", "", "c", "", "d"); return m.UpdateSubstituteCntl("SUB", &r); }},
            {"AppendEntryToSubstituteCntl", [&m] { auto r = substitute("SUB", "", "e", "", "f"); return m.AppendEntryToSubstituteCntl(&r); }},
            {"UpdatePrePostFixCntl", [&m] { auto r = affix("AFX", "PAD", "", 2); return m.UpdatePrePostFixCntl("AFX", &r); }},
            {"UpdateDefaultCntl", [&m] { auto r = deflt("DEF", "PAD", ""); return m.UpdateDefaultCntl("DEF", &r); }},
            {"UpdateLengthCntl", [&m] { auto r = length("LEN", "PAD", "", 5); return m.UpdateLengthCntl("LEN", &r); }},
            {"UpdateSubStringCntl", [&m] { auto r = substring("SST", 2, 2); return m.UpdateSubStringCntl("SST", &r); }},
            {"UpdateTrimCntl", [&m] { auto r = trim("TRM", "PAD", "", 2); return m.UpdateTrimCntl("TRM", &r); }},
            {"UpdateMathExpCntl", [&m] { auto r = math("MTH", 1); return m.UpdateMathExpCntl("MTH", &r); }},
            {"AppendSegmentToMathExpCntl", [&m] { auto r = piece("1+1"); return m.AppendSegmentToMathExpCntl("MTH", &r); }},
            {"UpdateUserExitCntl", [&m] { auto r = userExit("EXT", "other"); return m.UpdateUserExitCntl("EXT", &r); }},
            {"AddCntlToCollection", [&m] { auto r = member("EXT", ZR_CNTL_USER_EXIT); return m.AddCntlToCollection("COL", -1, &r); }},
            {"UpdateCollectionCntl", [&m] { auto r = collection("COL"); return m.UpdateCollectionCntl("COL", &r); }},
            {"UpdateOutMstrCntl", [&m] { auto r = master("MST", 3); return m.UpdateOutMstrCntl("MST", &r); }},
        };
    }
    // Works on the controls by the names makeEach gave them. Each entry can succeed once, since a
    // second delete would find nothing.
    static std::vector<std::pair<const char*, std::function<short()>>> deletes(ZRFMgrDB& m) {
        return {
            {"DeleteSubstituteCntl", [&m] { return m.DeleteSubstituteCntl("SUB"); }},
            {"DeletePrePostFixCntl", [&m] { return m.DeletePrePostFixCntl("AFX"); }},
            {"DeleteDefaultCntl", [&m] { return m.DeleteDefaultCntl("DEF"); }},
            {"DeleteLengthCntl", [&m] { return m.DeleteLengthCntl("LEN"); }},
            {"DeleteSubStringCntl", [&m] { return m.DeleteSubStringCntl("SST"); }},
            {"DeleteTrimCntl", [&m] { return m.DeleteTrimCntl("TRM"); }},
            {"DeleteMathExpCntl", [&m] { return m.DeleteMathExpCntl("MTH"); }},
            {"DeleteUserExitCntl", [&m] { return m.DeleteUserExitCntl("EXT"); }},
            {"DeleteCollectionCntl", [&m] { return m.DeleteCollectionCntl("COL"); }},
            {"DeleteOutMstrCntl", [&m] { return m.DeleteOutMstrCntl("MST"); }},
        };
    }
};
QORV_DB_TEST_BACKENDS(FMgrCntlPermissionTest);

TEST_P(FMgrCntlPermissionTest, OnlyTheOwnerChangesOrDeletesControls) {
    ZRFMgrDB owner(&ownerSession(), 0);
    makeEach(owner);
    ZRFMgrDB other(&otherSession(), 0);
    // The second user's manager must start without an error, so that the codes checked below come
    // from the calls themselves.
    ASSERT_EQ(0, other.GetErrorNo());
    const std::string before = dump();
    for (auto& [what, call] : changes(other)) {
        EXPECT_EQ(0, call()) << what;
        // Changes and deletes are refused with different codes: -5021 for an update or an added
        // row, -5022 for a delete.
        EXPECT_EQ(-5021, other.GetErrorNo()) << what;
    }
    for (auto& [what, call] : deletes(other)) {
        EXPECT_EQ(0, call()) << what;
        EXPECT_EQ(-5022, other.GetErrorNo()) << what;
    }
    EXPECT_EQ(before, dump());

    // The owner runs the very same calls with success, which shows that the refusals above came
    // from the user and not from a faulty record. The changes go first, because they need the
    // controls that the deletes remove.
    for (auto& [what, call] : changes(owner)) EXPECT_EQ(1, call()) << what << " " << owner.GetErrorNo();
    for (auto& [what, call] : deletes(owner)) EXPECT_EQ(1, call()) << what << " " << owner.GetErrorNo();
}
