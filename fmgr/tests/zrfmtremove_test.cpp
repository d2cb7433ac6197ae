// Format removal: the inventory storage's order, what a removal deletes and keeps, the status lines it
// prints, its one transaction (its own or the caller's), and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cntlkit.h"
#include "fmgrkit.h"
#include "testing/formatfixtures.h"
#include "pvx26base/zrwriterlock.h"
#include "testing/testusers.h"
#include "zrfmtremove.h"

using namespace cntlkit;
using fmgrkit::fieldRecord;
using fmgrkit::literalRecord;

namespace {

// ---- storage and iterator ----

std::vector<std::string> walk(ZRFmtStorage& storage) {
    // The caller owns the iterator and frees it here; the items it hands out are only read. A null
    // item marks the end.
    std::unique_ptr<ZRFmtIterator> it(storage.CreateIterator());
    std::vector<std::string> seen;
    for (ZRFmtItem* item = it->Next(); item != nullptr; item = it->Next()) {
        // The kind's number goes before the name, so one list of strings checks the order of kinds
        // as well as the order within each.
        seen.push_back(std::to_string(item->kind) + ":" + item->name);
    }
    return seen;
}

// Kinds are walked by their number, whatever order they were added in. Only compound formats may
// repeat a name and keep the order of adding; for the other kinds tested, a second item of the
// same name resolves to the first.
TEST(FmtRemStorage, CompoundFormatsKeepTheirOrderOtherKindsOneItemPerNameInByteOrder) {
    ZRFmtRemStorage storage;
    ZRFmtItem* z = storage.Add(new ZRFmtItem("Z", ZRFmtCompound));
    ZRFmtItem* again = storage.Add(new ZRFmtItem("Z", ZRFmtCompound));
    EXPECT_NE(z, again);  // the list takes a name once per place it was met
    storage.Add(new ZRFmtItem("A", ZRFmtCompound));

    ZRFmtItem* lit = storage.Add(new ZRFmtItem("b", ZRFmtLiteral));
    // Add returns the item already held, not the one just passed, so a caller must go on with the
    // returned pointer.
    EXPECT_EQ(lit, storage.Add(new ZRFmtItem("b", ZRFmtLiteral)));
    storage.Add(new ZRFmtItem("\xC3\xA9", ZRFmtLiteral));  // above every ASCII byte
    storage.Add(new ZRFmtItem("B", ZRFmtLiteral));
    storage.Add(new ZRFmtItem("b", ZRFmtField));  // same name, other kind: an item of its own
    storage.Add(new ZRFmtItem("M", ZRFmtOutputMaster));
    storage.Add(new ZRFmtItem("F", ZRFmtFlat));

    // A null item and kinds on either side of the accepted range give null. Field is kind 15, so
    // 16 is the first number too high.
    EXPECT_EQ(nullptr, storage.Add(nullptr));
    EXPECT_EQ(nullptr, storage.Add(new ZRFmtItem("bad", 16)));
    EXPECT_EQ(nullptr, storage.Add(new ZRFmtItem("bad", -1)));

    // Z, Z, A shows the compound formats unsorted, while the literals come as 'B' (0x42), 'b'
    // (0x62), then the name starting with 0xC3. The last requires bytes to be compared as
    // unsigned; as signed chars it would come first.
    EXPECT_EQ((std::vector<std::string>{"0:Z", "0:Z", "0:A", "1:F", "3:M", "14:B", "14:b", "14:\xC3\xA9", "15:b"}),
              walk(storage));
    storage.Clear();
    EXPECT_TRUE(walk(storage).empty());
}

// ---- a session whose usable check and transaction calls a test controls ----

class ProxySession : public ZRSesDBBase {
  public:
    // The inner session is only referenced, so it must outlive the proxy and any manager built on
    // it.
    explicit ProxySession(ZRSesDBBase& inner) : m_inner(inner) {}
    // Answers from the test's flag and not from the inner session, so a test can make a working
    // connection look unusable.
    int isConnected() const override { return m_connected; }
    const char* getUserName() const override { return m_inner.getUserName(); }
    const char* getSessionType() const override { return m_inner.getSessionType(); }
    int beginTransaction() override {
        ++m_begins;
        if (m_onBegin) m_onBegin();
        return m_inner.beginTransaction();
    }
    int commitTransaction() override { return m_inner.commitTransaction(); }
    int rollbackTransaction() override { return m_inner.rollbackTransaction(); }
    bool inTransaction() const override { return m_inner.inTransaction(); }
    int readServerVersion() override { return m_inner.readServerVersion(); }

    // Starts at 1 so that a manager can be set up normally; a test sets it to 0 afterwards.
    int m_connected = 1;
    // Counts begins from the proxy's creation on, which includes any made while a manager is being
    // constructed. Tests that care reset it after that.
    int m_begins = 0;
    // Called at each begin, before the inner session's.
    std::function<void()> m_onBegin;

  protected:
    // Statements run on the inner session and so take part in whatever transaction is open there.
    int doExecute(const char* sql, const ZRSqlParam* params, size_t count, ZRSqlRowSet& rows) override {
        return m_inner.runStatement(sql, params, count, rows);
    }

  private:
    ZRSesDBBase& m_inner;
};

// ---- fixtures made through the manager ----

ZRFMgrFormatInfo formatRecord(const std::string& name, bool input, bool compound) {
    auto f = blank<ZRFMgrFormatInfo>();
    put(f.formatName, name);
    f.inputInd = input ? 1 : 0;
    f.compoundInd = compound ? 1 : 0;
    return f;
}

// Flat formats are made without a flat record here too. A failed ASSERT leaves only this helper,
// not the calling test, which is why the message names the format and the error number.
void makeFormat(ZRFMgrDB& mo, const std::string& name, bool input = false, bool compound = false) {
    auto f = formatRecord(name, input, compound);
    ASSERT_EQ(1, mo.CreateFormat(&f, nullptr, 0)) << name << " " << mo.GetErrorNo();
}

void addChild(ZRFMgrDB& mo, const std::string& parent, const std::string& child) {
    auto r = blank<ZRFMgrRepeatFormatInfo>();
    put(r.childFormatName, child);
    ASSERT_EQ(1, mo.AppendFormatToFormat(parent.c_str(), &r)) << parent << " " << child << " " << mo.GetErrorNo();
}

// A child row written straight into the table, as a database the manager did not guard may hold one
// that closes a cycle or nests too deeply.
void storeChild(ZRFMgrDB& mo, ZRSesDBBase& session, const std::string& parent, const std::string& child) {
    // The row refers to the formats by id, so both must already exist under these names.
    const int32_t parentId = static_cast<int32_t>(mo.GetFormatId(parent.c_str()));
    const int32_t childId = static_cast<int32_t>(mo.GetFormatId(child.c_str()));
    ASSERT_EQ(1, qorv::testing::insertCompoundComponent(session, parentId, 100, childId)) << parent << " " << child;
}

void makeField(ZRFMgrDB& mo, const std::string& name) {
    auto f = fieldRecord(name);
    ASSERT_EQ(1, mo.CreateField(&f)) << name;
}

// `master` names the output master that builds the field in this format. The same field may be
// built by another master in another format, as makeFX does with X1.
void addOutField(ZRFMgrDB& mo, const std::string& format, const std::string& field, const std::string& master) {
    auto r = blank<ZRFMgrOutFieldInfo>();
    put(r.fieldName, field);
    put(r.controlName, master);
    ASSERT_EQ(1, mo.AppendFieldToOutputFormat(format.c_str(), &r, 0)) << field << " " << mo.GetErrorNo();
}

void addMember(ZRFMgrDB& mo, const std::string& collection, const std::string& name, ZRCntlType type) {
    auto m = member(name, type);
    ASSERT_EQ(1, mo.AddCntlToCollection(collection.c_str(), 0, &m)) << collection << " " << name;
}

// With the defaults the master has no child control: an empty name and ZR_CNTL_NONE. A child name
// needs its matching type.
void makeMaster(ZRFMgrDB& mo, const std::string& name, const std::string& child = "",
                ZRCntlType type = ZR_CNTL_NONE) {
    auto m = master(name);
    put(m.childCntlName, child);
    m.childCntlType = type;
    ASSERT_EQ(1, mo.CreateOutMstrCntl(&m, 0)) << name << " " << mo.GetErrorNo();
}

void makeCollection(ZRFMgrDB& mo, const std::string& name) {
    auto c = collection(name);
    ASSERT_EQ(1, mo.CreateCollectionCntl(&c)) << name;
}

// FX: output format "X" with fields X1 to X3, each built by master MXi whose child is collection CXi of
// a default control DXi (a default-named literal), a length control LXi (pad "PAD") and a pre/post-fix
// control PXi ("PFX"). X1 is also a field of output format "Y", built there by master MY1.
// `formats` makes X and its fields, `controls` everything else; Y comes from `controls` too.
void makeFX(ZRFMgrDB& formats, ZRFMgrDB& controls) {
    // PAD and PFX are each shared by three controls, so a removal can drop them only if all three
    // of their users go.
    for (const auto& [name, value] : {std::pair{"PAD", " "}, {"PFX", "<"}}) {
        auto l = literalRecord(name, value, 1);
        ASSERT_EQ(1, controls.CreateLiteral(&l)) << name;
    }
    makeFormat(formats, "X");
    // Built from the bottom up: leaf controls, the collection that lists them, the master over the
    // collection, and last the field entry that names the master.
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        auto d = deflt("DX" + n, "", "default" + n);
        ASSERT_EQ(1, controls.CreateDefaultCntl(&d));
        auto l = length("LX" + n, "PAD", "", 10);
        ASSERT_EQ(1, controls.CreateLengthCntl(&l));
        auto p = affix("PX" + n, "PFX", "", 1);
        ASSERT_EQ(1, controls.CreatePrePostFixCntl(&p));
        makeCollection(controls, "CX" + n);
        addMember(controls, "CX" + n, "DX" + n, ZR_CNTL_DEFAULT);
        addMember(controls, "CX" + n, "LX" + n, ZR_CNTL_LENGTH);
        addMember(controls, "CX" + n, "PX" + n, ZR_CNTL_AFFIX);
        makeMaster(controls, "MX" + n, "CX" + n, ZR_CNTL_COLLECTION);
        makeField(formats, "X" + n);
        addOutField(formats, "X", "X" + n, "MX" + n);
    }
    makeMaster(controls, "MY1");
    // Y keeps X1 in use after X is gone, which makes X1 the one component of X that a plain
    // removal must leave.
    makeFormat(controls, "Y");
    addOutField(controls, "Y", "X1", "MY1");
}

// The default-named literals of DX1 to DX3, in name order.
std::vector<std::string> defaultLiterals(ZRFMgrDB& mo) {
    // Call this before the removal, since it reads the names from the controls that the removal
    // deletes. The literals were created without a name, so the test has to ask which names they
    // were given.
    std::vector<std::string> names;
    for (int i = 1; i <= 3; ++i) {
        auto d = deflt("DX" + std::to_string(i), "", "");
        EXPECT_EQ(1, mo.GetDefaultCntl(ZRGetByName, &d));
        names.emplace_back(d.litrlName);
    }
    // std::string compares bytes as unsigned, the same order in which the removal reports
    // literals.
    std::sort(names.begin(), names.end());
    return names;
}

// `text` is appended as it stands, including a trailing space: lines({"X2"}, " is deleted ") gives
// "X2 is deleted " and a newline. An empty list gives an empty string.
std::string lines(const std::vector<std::string>& items, const std::string& text) {
    std::string out;
    for (const std::string& item : items) out += item + text + "\n";
    return out;
}

// The removal's result, error number and standard output.
struct Removal {
    short result;
    int error;
    std::string out;
};

// GoogleTest allows one capture of standard output at a time, so this must not be called while
// another capture is open.
Removal removeFormat(ZRFMgrDB& mo, const char* name) {
    ::testing::internal::CaptureStdout();
    const short result = mo.RemoveFormat(name);
    // Read straight after the call, before another call on the manager can replace the number.
    const int error = mo.GetErrorNo();
    return {result, error, ::testing::internal::GetCapturedStdout()};
}

}  // namespace

class FmtRemoveTest : public fmgrkit::ManagerTest {
  protected:
    // Table and column become part of the statement text, while the name is bound as a parameter.
    int32_t rowsNamed(const char* table, const char* column, const std::string& name) {
        return countRows(table, (std::string(column) + " = ?").c_str(), {name});
    }
    // Removes "X" and expects `name` kept for being used elsewhere, and the rest to go on.
    void expectStays(const std::string& name, const char* table, const char* column) {
        // Keeping a component that is used elsewhere is a normal outcome, so the result is still
        // 1.
        const Removal r = removeFormat(mo(), "X");
        EXPECT_EQ(1, r.result) << r.error;
        EXPECT_NE(std::string::npos, r.out.find(name + " has invalid used in count \n")) << r.out;
        EXPECT_EQ(1, rowsNamed(table, column, name));
    }
};
QORV_DB_TEST_BACKENDS(FmtRemoveTest);

TEST_P(FmtRemoveTest, RemovesWhatOnlyTheFormatUsesAndSaysSoInKindAndNameOrder) {
    makeFX(mo(), mo());
    const std::vector<std::string> defaults = defaultLiterals(mo());
    const Removal r = removeFormat(mo(), "X");
    EXPECT_EQ(1, r.result);
    EXPECT_EQ(0, r.error);
    // The kinds come in a fixed order: format, masters, collections, length, pre/post-fix and
    // default controls, literals, fields. Users thus go before what they use, and by the time PAD
    // is counted the three length controls no longer hold it. X1 alone is kept, because Y still
    // builds it.
    const std::string expected = lines({"X", "MX1", "MX2", "MX3", "CX1", "CX2", "CX3", "LX1", "LX2", "LX3", "PX1",
                                        "PX2", "PX3", "DX1", "DX2", "DX3", "PAD", "PFX"},
                                       " is deleted ") +
                                 lines(defaults, " is deleted ") + "X1 has invalid used in count \n" +
                                 lines({"X2", "X3"}, " is deleted ");
    EXPECT_EQ(expected, r.out);

    // Committed: a second session sees it.
    std::unique_ptr<ZRSesDBBase> other = db().openSession();
    EXPECT_FALSE(session().inTransaction());
    EXPECT_EQ(0, qorv::testing::countRows(*other, "ZRF_FMT", "FMT_NAME = 'X'"));
    EXPECT_EQ(1, qorv::testing::countRows(*other, "ZRF_FMT", "FMT_NAME = 'Y'"));
    EXPECT_EQ(0, qorv::testing::countRows(*other, "ZRF_OUT_MSTR", "CNTL_NAME LIKE 'MX%'"));
    EXPECT_EQ(1, qorv::testing::countRows(*other, "ZRF_OUT_MSTR", "CNTL_NAME = 'MY1'"));
    // The pattern covers three-character names with X in the middle, so it takes in the CXi, LXi,
    // PXi and DXi rows at once.
    EXPECT_EQ(0, qorv::testing::countRows(*other, "ZRF_CNTL_DSCR", "CNTL_NAME LIKE '_X_'"));
    EXPECT_EQ(0, qorv::testing::countRows(*other, "ZRF_COLL_ITEM"));
    EXPECT_EQ(0, qorv::testing::countRows(*other, "ZRF_LITRL", "LITRL_NAME IN ('PAD', 'PFX')"));
    // Of X1 to X3 one row is left, and the next check shows that it is X1.
    EXPECT_EQ(1, qorv::testing::countRows(*other, "ZRF_FLD", "FLD_NAME LIKE 'X_'"));
    EXPECT_EQ(1, qorv::testing::countRows(*other, "ZRF_FLD", "FLD_NAME = 'X1'"));
    other.reset();
}

TEST_P(FmtRemoveTest, AControlStillInACollectionOfAnotherFormatStaysWithWhatItUses) {
    makeFX(mo(), mo());
    // Y's master gets a collection holding X's first length control.
    makeCollection(mo(), "CY");
    // LX1 is now a member of both CX1 and CY. Deleting CX1 removes just one of the two uses.
    addMember(mo(), "CY", "LX1", ZR_CNTL_LENGTH);
    auto m = master("MY1");
    put(m.childCntlName, "CY");
    m.childCntlType = ZR_CNTL_COLLECTION;
    ASSERT_EQ(1, mo().UpdateOutMstrCntl("MY1", &m));

    const Removal r = removeFormat(mo(), "X");
    EXPECT_EQ(1, r.result);
    // Two different messages are expected. LX1 is kept for its own remaining use in CY, whereas
    // PAD is "blocked" because LX1, which stays, needs it. PFX serves only the three PXi controls,
    // all deleted, so it goes.
    EXPECT_NE(std::string::npos, r.out.find("LX1 has invalid used in count \n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("LX2 is deleted \n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("PAD is blocked\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("PFX is deleted \n")) << r.out;
    EXPECT_EQ(1, rowsNamed("ZRF_CNTL_DSCR", "CNTL_NAME", "LX1"));
    EXPECT_EQ(0, rowsNamed("ZRF_CNTL_DSCR", "CNTL_NAME", "LX2"));
    EXPECT_EQ(1, rowsNamed("ZRF_LITRL", "LITRL_NAME", "PAD"));
}

TEST_P(FmtRemoveTest, AnInputFormatTakesItsParseControlsTheirDelimitersAndUserTypes) {
    for (const auto& [name, value] : {std::pair{"COMMA", ","}, {"SEMI", ";"}}) {
        auto l = literalRecord(name, value, 1);
        ASSERT_EQ(1, mo().CreateLiteral(&l)) << name;
    }
    auto type = blank<ZRFMgrUserDefTypeInfo>();
    put(type.userDefTypeName, "MyType");
    put(type.nativeTypeName, "Ascii_String");
    put(type.validationRoutineName, "chk");
    ASSERT_EQ(1, mo().CreateUserDefinedType(&type)) << err();
    const short typeId = mo().GetDataType("MyType");
    // The parse control below refers to the type by this number, and user-defined types are
    // expected from 1000 up.
    ASSERT_GE(typeId, 1000);

    auto pc = blank<ZRFMgrParseControlInfo>();
    put(pc.parseName, "PC1");
    pc.fieldType = 1;
    pc.dataType = typeId;
    pc.dataTermination = 1;
    // The two delimiters are reached by different routes: SEMI through the parse control, COMMA
    // through the flat record of the format itself. Both must end up in the removal's list.
    put(pc.dataDelimiter, "SEMI");
    ASSERT_EQ(1, mo().CreateParseControl(&pc, 0)) << err();
    makeField(mo(), "F1");
    auto in = formatRecord("IN", true, false);
    auto cut = blank<ZRFMgrFlatFormatInfo>();
    cut.decomposition = 1;
    cut.termination = 1;
    put(cut.delimiter, "COMMA");
    ASSERT_EQ(1, mo().CreateFormat(&in, &cut, 0)) << err();
    auto f = blank<ZRFMgrInFieldInfo>();
    put(f.fieldName, "F1");
    put(f.controlName, "PC1");
    ASSERT_EQ(1, mo().AppendFieldToInputFormat("IN", &f, 0)) << err();

    const Removal r = removeFormat(mo(), "IN");
    EXPECT_EQ(1, r.result) << r.error;
    // The user type goes after the parse control that refers to it and before the literals; the
    // field comes last, as for output formats.
    EXPECT_EQ(lines({"IN", "PC1", "MyType", "COMMA", "SEMI", "F1"}, " is deleted "), r.out);
    EXPECT_EQ(0, countRows("ZRF_INPUT_CNTL", "CNTL_NAME = 'PC1'"));
    EXPECT_EQ(0, countRows("ZRF_LITRL", "LITRL_NAME IN ('COMMA', 'SEMI')"));
    EXPECT_EQ(0, countRows("ZRF_CODE", "DSCR = 'MyType'"));
}

TEST_P(FmtRemoveTest, ACompoundFormatTakesOnlyTheChildrenNoOtherFormatContains) {
    for (const char* name : {"A", "B"}) makeFormat(mo(), name, true);
    makeFormat(mo(), "P", true, true);
    makeFormat(mo(), "Q", true, true);
    addChild(mo(), "P", "A");
    addChild(mo(), "P", "B");
    // B gets a second parent, so after P is gone it still has one use, while A has none.
    addChild(mo(), "Q", "B");

    const Removal r = removeFormat(mo(), "P");
    EXPECT_EQ(1, r.result);
    EXPECT_EQ("P is deleted \nA is deleted \nB has invalid used in count \n", r.out);
    EXPECT_EQ(0, countRows("ZRF_FMT", "FMT_NAME IN ('P', 'A')"));
    EXPECT_EQ(2, countRows("ZRF_FMT", "FMT_NAME IN ('Q', 'B')"));
    // Three child rows were stored. The two of P go with it, and the one that puts B into Q
    // remains.
    EXPECT_EQ(1, countRows("ZRF_COMPOUND_FMT"));
}

TEST_P(FmtRemoveTest, ASubstituteControlWithSeveralEntriesGoesWithItsLiterals) {
    // Taken before the control exists, so the final count can show that its literals are gone
    // without knowing their names.
    const int32_t literalsBefore = countRows("ZRF_LITRL");
    auto s = substitute("SUB", "", "in1", "", "out1");
    ASSERT_EQ(1, mo().CreateSubstituteCntl(&s));
    for (int e = 2; e <= 3; ++e) {
        // Each entry brings an unnamed input literal and an unnamed output literal under the same
        // control name, so three entries make six literals.
        auto entry = substitute("SUB", "", "in" + std::to_string(e), "", "out" + std::to_string(e));
        ASSERT_EQ(1, mo().AppendEntryToSubstituteCntl(&entry));
    }
    ASSERT_EQ(3, countRows("ZRF_SUBSTITUTE"));
    makeMaster(mo(), "MS", "SUB", ZR_CNTL_SUBSTITUTE);
    makeField(mo(), "SF");
    makeFormat(mo(), "S");
    addOutField(mo(), "S", "SF", "MS");

    const Removal r = removeFormat(mo(), "S");
    EXPECT_EQ(1, r.result);
    EXPECT_EQ(0, r.error);
    EXPECT_NE(std::string::npos, r.out.find("SUB is deleted \n")) << r.out;
    EXPECT_EQ(0, countRows("ZRF_SUBSTITUTE"));
    EXPECT_EQ(0, rowsNamed("ZRF_CNTL_DSCR", "CNTL_NAME", "SUB"));
    EXPECT_EQ(literalsBefore, countRows("ZRF_LITRL"));  // the six entry literals went too
}

TEST_P(FmtRemoveTest, RefusalsBeforeAnythingHappens) {
    makeFX(mo(), mo());
    const std::string before = dump();

    Removal r = removeFormat(mo(), "NoSuch");
    EXPECT_EQ(0, r.result);
    // An unknown name gives -2605 and a null name, below, gives -2601. Neither prints a line or
    // leaves a transaction open.
    EXPECT_EQ(-2605, r.error);
    EXPECT_EQ("", r.out);

    r = removeFormat(mo(), nullptr);
    EXPECT_EQ(-2601, r.error);
    EXPECT_EQ("", r.out);
    EXPECT_FALSE(session().inTransaction());
    EXPECT_EQ(before, dump());
}

// In a transaction the caller opened, the removal takes the writers' turn there and leaves the end to
// the caller; one that fails leaves nothing of itself, and what the caller did before stays.
TEST_P(FmtRemoveTest, InTheCallersTransactionTheCallerEndsIt) {
    makeFX(mo(), mo());
    const std::string before = dump();
    ASSERT_EQ(1, session().beginTransaction());
    Removal r = removeFormat(mo(), "X");
    EXPECT_EQ(1, r.result) << r.error;
    EXPECT_EQ(0u, r.out.find("X is deleted \n")) << r.out;
    EXPECT_TRUE(session().inTransaction());
    // A successful removal leaves both the transaction and the writers' turn in place, since only
    // the caller's commit or rollback may end them.
    EXPECT_TRUE(session().holdsWritersTurn());
    EXPECT_EQ(0, rowsNamed("ZRF_FMT", "FMT_NAME", "X"));
    ASSERT_EQ(1, session().rollbackTransaction());
    // The caller's rollback brings back everything the removal had deleted, although it had
    // reported success.
    EXPECT_EQ(before, dump());

    // With the table renamed, a statement that reads ZRF_SUBSTITUTE fails, which breaks the
    // removal after it has already deleted rows.
    ASSERT_LE(0, exec("ALTER TABLE ZRF_SUBSTITUTE RENAME TO ZRF_SUBSTITUTE_AWAY"));
    ASSERT_EQ(1, session().beginTransaction());
    auto kept = literalRecord("KEPT", "k", 1);
    ASSERT_EQ(1, mo().CreateLiteral(&kept));
    r = removeFormat(mo(), "X");
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(-2604, r.error);
    // The line was printed although the delete was then undone. The status lines tell what was
    // attempted; only the result tells whether it holds.
    EXPECT_NE(std::string::npos, r.out.find("X is deleted \n")) << r.out;
    EXPECT_TRUE(session().inTransaction());
    // X is back while the transaction is still open, so the removal undid its own part alone.
    // KEPT, created earlier in the same transaction, shows that the caller's work was not rolled
    // back with it.
    EXPECT_EQ(1, rowsNamed("ZRF_FMT", "FMT_NAME", "X"));
    EXPECT_EQ(1, rowsNamed("ZRF_LITRL", "LITRL_NAME", "KEPT"));
    ASSERT_EQ(1, session().commitTransaction());
    ASSERT_LE(0, exec("ALTER TABLE ZRF_SUBSTITUTE_AWAY RENAME TO ZRF_SUBSTITUTE"));
    EXPECT_EQ(1, rowsNamed("ZRF_FMT", "FMT_NAME", "X"));
    EXPECT_EQ(1, rowsNamed("ZRF_LITRL", "LITRL_NAME", "KEPT"));

    // With the table restored the same removal succeeds, and after the caller's commit a second
    // session sees X gone.
    ASSERT_EQ(1, session().beginTransaction());
    r = removeFormat(mo(), "X");
    EXPECT_EQ(1, r.result) << r.error;
    ASSERT_EQ(1, session().commitTransaction());
    std::unique_ptr<ZRSesDBBase> other = db().openSession();
    EXPECT_EQ(0, qorv::testing::countRows(*other, "ZRF_FMT", "FMT_NAME = 'X'"));
}

// A removal reads what it removes only once it holds the writers' turn: while another writer that
// removed the format holds the turn, the removal waits, then finds no format and changes nothing.
TEST_P(FmtRemoveTest, AFormatAnotherWriterRemovedWhileTheRemovalWaitedIsNotFound) {
    makeFX(mo(), mo());
    std::unique_ptr<ZRSesDBBase> second = db().openSession();
    ASSERT_TRUE(second);
    ProxySession proxy(*second);
    // The manager is built before the turn is taken and before the hook is set, so its setup
    // neither waits for the turn nor triggers the signal.
    ZRFMgrDB waiting(&proxy, 0);
    ASSERT_EQ(0, waiting.GetErrorNo());

    // The first session holds the turn from here until its commit, and X is deleted but not yet
    // committed when the second removal starts.
    ASSERT_EQ(1, zr::db::beginDefinitionWriter(session()));
    const Removal first = removeFormat(mo(), "X");
    ASSERT_EQ(1, first.result) << first.error << "\n" << first.out;
    std::promise<void> begun;
    bool told = false;
    proxy.m_onBegin = [&] {
        // A promise may be set only once and a second set_value would throw, so `told` guards
        // against further begins. Only the removal thread runs this hook.
        if (!told) begun.set_value();
        told = true;
    };
    ::testing::internal::CaptureStdout();
    short result = -1;
    int error = 0;
    // The thread writes `result` and `error`; they are read only after join(), so they need no
    // lock.
    std::thread removal([&] {
        result = waiting.RemoveFormat("X");
        error = waiting.GetErrorNo();
    });
    // What the removal read before its begin, it read before the turn.
    begun.get_future().wait();
    // Committing only after the signal makes sure the second removal has reached its begin while
    // X's deletion was still uncommitted. If it had read X earlier, it would now act on stale
    // data.
    ASSERT_EQ(1, session().commitTransaction());
    removal.join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The late removal reports an unknown format, prints nothing and ends its transaction, and X1,
    // which Y uses, is untouched.
    EXPECT_EQ(0, result);
    EXPECT_EQ(-2605, error);
    EXPECT_EQ("", out);
    EXPECT_FALSE(second->inTransaction());
    EXPECT_EQ(1, countRows("ZRF_FMT", "FMT_NAME = 'Y'"));
    EXPECT_EQ(1, rowsNamed("ZRF_FLD", "FLD_NAME", "X1"));
}

TEST_P(FmtRemoveTest, AFailedCountRollsBackEveryDelete) {
    makeFX(mo(), mo());
    const std::string before = dump();
    ASSERT_LE(0, exec("ALTER TABLE ZRF_SUBSTITUTE RENAME TO ZRF_SUBSTITUTE_AWAY"));
    const Removal r = removeFormat(mo(), "X");
    // The table gets its name back before the checks, because the dump is compared with one taken
    // under the original name.
    ASSERT_LE(0, exec("ALTER TABLE ZRF_SUBSTITUTE_AWAY RENAME TO ZRF_SUBSTITUTE"));

    EXPECT_EQ(0, r.result);
    EXPECT_EQ(-2604, r.error);
    // The literals are the first kind whose counts read the table; the run ends at the first of them.
    const std::string last = "PAD has bad used in count \n";
    // Without this check, output shorter than `last` would make the unsigned subtraction below
    // wrap and substr throw.
    ASSERT_GE(r.out.size(), last.size()) << r.out;
    EXPECT_EQ(last, r.out.substr(r.out.size() - last.size())) << r.out;
    EXPECT_EQ(0, r.out.find("X is deleted \n")) << r.out;
    EXPECT_FALSE(session().inTransaction());
    EXPECT_EQ(before, dump());
}

TEST_P(FmtRemoveTest, FormatsThatContainEachOtherEndTheWalkAndStay) {
    makeFormat(mo(), "A", true, true);
    makeFormat(mo(), "B", true, true);
    addChild(mo(), "A", "B");
    // A holds B through the manager; the row that closes the cycle is written directly.
    storeChild(mo(), session(), "B", "A");

    const Removal r = removeFormat(mo(), "A");
    // The list reads A, B, A: the walk stops when it meets A again. A is kept because B contains
    // it, B is blocked because its parent A stays, and the second A is blocked through B. Both
    // child rows remain.
    EXPECT_EQ("A has invalid used in count \nB is blocked\nA is blocked\n", r.out);
    EXPECT_EQ(2, countRows("ZRF_FMT", "FMT_NAME IN ('A', 'B')"));
    EXPECT_EQ(2, countRows("ZRF_COMPOUND_FMT"));
}

TEST_P(FmtRemoveTest, ACompoundFormatUnderTwoParentsIsRemovedOnce) {
    // "P" holds "C" twice: the list names it twice, and the second line does not undo the first.
    makeFormat(mo(), "P", true, true);
    makeFormat(mo(), "C", true, true);
    makeFormat(mo(), "L", true);
    addChild(mo(), "P", "C");
    addChild(mo(), "P", "C");
    addChild(mo(), "C", "L");

    const Removal r = removeFormat(mo(), "P");
    EXPECT_EQ(1, r.result);
    EXPECT_EQ(0, r.error);
    // C appears twice because compound formats are listed once per place they are met, and its
    // second turn reports the same outcome. L is flat, a kind that has one item per name, so it
    // appears once.
    EXPECT_EQ("P is deleted \nC is deleted \nC is deleted \nL is deleted \n", r.out);
    EXPECT_EQ(0, countRows("ZRF_FMT", "FMT_NAME IN ('P', 'C', 'L')"));
}

TEST_P(FmtRemoveTest, ANestingDeeperThanTheWalkFollowsFailsBeforeAnyDelete) {
    const int chain = 150;
    for (int i = 0; i < chain; ++i) makeFormat(mo(), "C" + std::to_string(i), true, true);
    // The 150 formats form one line of 149 parent-child rows, C0 at the top and C149 at the
    // bottom.
    for (int i = 0; i + 1 < chain; ++i) storeChild(mo(), session(), "C" + std::to_string(i), "C" + std::to_string(i + 1));
    const std::string before = dump();

    ProxySession proxy(session());
    ZRFMgrDB manager(&proxy, 0);
    proxy.m_begins = 0;  // the manager's own setup
    const Removal r = removeFormat(manager, "C0");
    EXPECT_EQ(0, r.result);
    // Too deep a nesting has an error number of its own, and the empty output shows that no format
    // was reached for deletion.
    EXPECT_EQ(-2603, r.error);
    EXPECT_EQ("", r.out);
    // The inventory is read under the writers' turn, in the removal's own transaction, rolled back.
    EXPECT_FALSE(session().inTransaction());
    EXPECT_EQ(before, dump());
}

TEST_P(FmtRemoveTest, ASessionThatIsNotUsableEndsTheCallWithItsCode) {
    makeFX(mo(), mo());
    ProxySession proxy(session());
    ZRFMgrDB manager(&proxy, 0);
    ASSERT_EQ(0, manager.GetErrorNo());
    const std::string before = dump();
    proxy.m_begins = 0;  // the manager's own setup
    // Switched off only after the manager was set up without error, so the failure below comes
    // from the removal's own check.
    proxy.m_connected = 0;
    const Removal r = removeFormat(manager, "X");
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(-2604, r.error);
    EXPECT_EQ("", r.out);
    // The check comes before the transaction: no begin was even tried.
    EXPECT_EQ(0, proxy.m_begins);
    EXPECT_EQ(before, dump());
}

// References outside the formats' own rows hold a component too; collections nested within the
// removed format's own collections still go.
TEST_P(FmtRemoveTest, AFieldInAMapEntryStays) {
    makeFX(mo(), mo());
    const uint32_t field = mo().GetFieldId("X2");
    // The row is written directly, with X2's id as its output field. No other format uses X2, so
    // this row alone must keep it.
    ASSERT_EQ(1, exec("INSERT INTO ZRF_MAP_ENTRY (MAP_ID, OUTPUT_FLD_ID, INPUT_FLD_ID, ACCESS_MODE, SUBSCRIPT, "
                      "OP_CNTL_ID, OUTPUT_CNTL_ID) VALUES (900, ?, 0, 0, 0, 0, 0)",
                      {field}));
    expectStays("X2", "ZRF_FLD", "FLD_NAME");
}

TEST_P(FmtRemoveTest, AFormatInAFormatGroupStays) {
    makeFX(mo(), mo());
    auto g = blank<ZRFMgrFormatGroupInfo>();
    put(g.groupName, "G");
    ASSERT_EQ(1, mo().CreateFormatGroup(&g));
    // The same record is used again, now with the format's name filled in, to put X into the group
    // just created.
    put(g.formatName, "X");
    ASSERT_EQ(1, mo().AddFormatGroupItem(&g));
    expectStays("X", "ZRF_FMT", "FMT_NAME");
    EXPECT_EQ(3, countRows("ZRF_OUT_MSTR", "CNTL_NAME LIKE 'MX_'"));  // everything X uses stays with it
}

TEST_P(FmtRemoveTest, ACollectionInACollectionOfAnotherFormatStays) {
    makeFX(mo(), mo());
    makeCollection(mo(), "CY");
    // CX2 is now held by MX2 and by CY. Removing X deletes MX2, but the use in CY remains.
    addMember(mo(), "CY", "CX2", ZR_CNTL_COLLECTION);
    makeMaster(mo(), "MY2", "CY", ZR_CNTL_COLLECTION);
    addOutField(mo(), "Y", "X1", "MY2");
    expectStays("CX2", "ZRF_CNTL_DSCR", "CNTL_NAME");
    // A collection that stays keeps its members as well, so its default control is still there.
    EXPECT_EQ(1, rowsNamed("ZRF_CNTL_DSCR", "CNTL_NAME", "DX2"));
}

TEST_P(FmtRemoveTest, ACollectionNestedInACollectionOfTheFormatGoes) {
    makeFX(mo(), mo());
    // "CN" sorts before "CX3": it is counted while CX3 still holds it.
    auto d = deflt("DN", "", "nested");
    ASSERT_EQ(1, mo().CreateDefaultCntl(&d));
    makeCollection(mo(), "CN");
    addMember(mo(), "CN", "DN", ZR_CNTL_DEFAULT);
    addMember(mo(), "CX3", "CN", ZR_CNTL_COLLECTION);

    const Removal r = removeFormat(mo(), "X");
    EXPECT_EQ(1, r.result);
    // CN sorts first because 'N' (0x4E) is below 'X' (0x58). CX3 still lists it at that moment,
    // but CX3 belongs to the same removal, so that use must not count against CN.
    EXPECT_NE(std::string::npos, r.out.find("CN is deleted \nCX1 is deleted \n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("DN is deleted \n")) << r.out;
    EXPECT_EQ(0, rowsNamed("ZRF_CNTL_DSCR", "CNTL_NAME", "CN"));
    EXPECT_EQ(0, countRows("ZRF_COLL_ITEM"));
}

// ---- two users ----

class FmtRemovePermissionTest : public qorv::testing::TwoUserDbTest {};
QORV_DB_TEST_BACKENDS(FmtRemovePermissionTest);

TEST_P(FmtRemovePermissionTest, WhatTheUserMayNotDeleteStaysWithWhatItUsesAndTheRestIsCommitted) {
    ZRFMgrDB owner(&ownerSession(), 0);
    ZRFMgrDB other(&otherSession(), 0);
    // The second user makes X and its fields; the owner makes the controls, the literals and Y. X
    // thus depends on components that its creator may not delete.
    makeFX(other, owner);

    const std::vector<std::string> defaults = defaultLiterals(owner);

    const Removal r = removeFormat(other, "X");
    // Unlike a failed statement, a refused permission does not undo the run: the result is 0 with
    // an error number, yet the deletes that were allowed are committed.
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(-5022, r.error);
    const std::string expected =
        "X is deleted \n" + lines({"MX1", "MX2", "MX3"}, " cannot be deleted by the current user") +
        lines({"CX1", "CX2", "CX3", "LX1", "LX2", "LX3", "PX1", "PX2", "PX3", "DX1", "DX2", "DX3", "PAD", "PFX"},
              " is blocked") +
        lines(defaults, " is blocked") + "X1 has invalid used in count \n" + lines({"X2", "X3"}, " is deleted ");
    EXPECT_EQ(expected, r.out);

    // Committed, as the owner's session sees it.
    EXPECT_FALSE(otherSession().inTransaction());
    EXPECT_EQ(0, qorv::testing::countRows(ownerSession(), "ZRF_FMT", "FMT_NAME = 'X'"));
    EXPECT_EQ(3, qorv::testing::countRows(ownerSession(), "ZRF_OUT_MSTR", "CNTL_NAME LIKE 'MX_'"));
    // Four kinds of control times three fields: the CXi, LXi, PXi and DXi rows are all still
    // there.
    EXPECT_EQ(12, qorv::testing::countRows(ownerSession(), "ZRF_CNTL_DSCR", "CNTL_NAME LIKE '_X_'"));
    EXPECT_EQ(1, qorv::testing::countRows(ownerSession(), "ZRF_FLD", "FLD_NAME LIKE 'X_'"));
}

TEST_P(FmtRemoveTest, AFailedStatementAtAnyStepLeavesEverythingAsItWas) {
    // One of each kind the removal deletes: format, field, master, collection, member control, literal.
    auto l = literalRecord("PAD", " ", 1);
    ASSERT_EQ(1, mo().CreateLiteral(&l));
    makeFormat(mo(), "X");
    auto len = length("LX1", "PAD", "", 10);
    ASSERT_EQ(1, mo().CreateLengthCntl(&len));
    makeCollection(mo(), "CX1");
    addMember(mo(), "CX1", "LX1", ZR_CNTL_LENGTH);
    makeMaster(mo(), "MX1", "CX1", ZR_CNTL_COLLECTION);
    makeField(mo(), "X1");
    addOutField(mo(), "X", "X1", "MX1");
    const std::string before = dumpWithoutCounters();
    // Every statement of the removal fails in turn, the permission steps' included.
    for (uint64_t n = 1; n < 5000; ++n) {
        Removal r{};
        bool fired = false;
        {
            // The fault lives only in this block, so the counts and dumps below run undisturbed.
            // Whether it fired has to be read before it goes out of scope.
            zr::db::ScopedStatementFault fault(session(), n);
            r = removeFormat(mo(), "X");
            fired = fault.fired();
        }
        if (!fired) {
            EXPECT_EQ(1, r.result) << "no fault, error " << r.error;
            EXPECT_EQ(0, countRows("ZRF_FMT", "FMT_NAME = 'X'"));
            // Guards against a hollow pass: at least 20 statements must have failed in turn before
            // the removal ran through.
            EXPECT_GT(n, 20u);
            return;
        }
        EXPECT_EQ(0, r.result) << "statement " << n;
        // Whichever statement fails, the error is the same -2604 and no transaction is left open.
        EXPECT_EQ(-2604, r.error) << "statement " << n << "\n" << r.out;
        EXPECT_FALSE(session().inTransaction());
        EXPECT_EQ(before, dumpWithoutCounters()) << "statement " << n;
        // Stops at the first bad round, since later ones would start from altered data and only
        // repeat the failure.
        if (HasFailure()) return;
    }
    // Reached only if the fault still fired in each of the 4999 rounds, so no run ever completed.
    ADD_FAILURE() << "the removal never ran through";
}
