// The handlers of literal, user-defined type and output operation records against a real database:
// what an export writes and in which order, what an import stores, refuses and reports.
#include <gtest/gtest.h>
#include <xrformats/zrfmgr.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fiekit.h"
#include "records/zrfmgrdefault.h"
#include "records/zrfmgrexit.h"
#include "records/zrfmgrfix.h"
#include "records/zrfmgrlength.h"
#include "records/zrfmgrliteral.h"
#include "records/zrfmgrsubstring.h"
#include "records/zrfmgrtrim.h"
#include "records/zrfmgruserdeftype.h"
#include "testing/capturedmessages.h"
#include "testing/exportrecords.h"
#include "testing/fmtportbuilders.h"
#include "testing/testusers.h"
#include "zrfinventory.h"
#include "zrfmgrie.h"

namespace {

using qorv::testing::exportRecords;

// A handler's world over the given session: the run's lists, a result log in a temporary directory.
class Handlers {
  public:
    // The conflict mode and the lists of renamed and kept items are global, so they are set and
    // emptied here. Otherwise a rename from an earlier test would redirect names in this one.
    // Creating a second Handlers empties them for the first one too.
    explicit Handlers(ZRSesDBBase& session, int conflictMode = 3) : m_session(session), m_fmgr(&session, 1) {
        g_fmgrIe.m_conflictMode = conflictMode;
        g_fmgrIe.GetRenamedList()->RemoveAll();
        g_fmgrIe.GetKeptList()->RemoveAll();
    }
    // The mode is set to 2 rather than to the value found at construction, and the lists are
    // emptied, so that no later test sees this run's renames.
    ~Handlers() {
        g_fmgrIe.m_conflictMode = 2;
        g_fmgrIe.GetRenamedList()->RemoveAll();
        g_fmgrIe.GetKeptList()->RemoveAll();
    }
    template <class Handler>
    Handler make(int version = 520) {
        // Each call gets a new handler. What has to last from one call to the next, such as the
        // items already written and the status, lies in the inventory and log that the handlers
        // share.
        return Handler(&m_session, &m_fmgr, &m_inventory, &m_ie.log(), version);
    }
    // Imports "F!<version>!<type>!<name>,<rest>" through the handler of the type.
    template <class Handler>
    int import(const std::string& record) {
        // Decoding needs writable characters and a moving cursor, hence the copy. The cursor
        // points into it, so the string has to live until Import returns.
        std::string line = record;
        char* cursor = line.data();
        int version = 0;
        // The three steps share one cursor and must run in this order. For "F!4.0!9!D1,L1,abc,3!"
        // the prefix gives the version, the header gives type 9 and the name D1, and Import reads
        // the remaining fields. EXPECT is used because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_EQ(0, ZRFDecodeRecordPrefix(&cursor, version));
        int32_t type = 0;
        int32_t number = 0;
        char name[kZRFNameMax + 1] = {};
        bool resultLine = false;
        EXPECT_EQ(0, ZRFDecodeRecordHeader(&cursor, version, type, name, number, &resultLine));
        // The template argument alone picks the handler. The decoded type is not compared with it,
        // so the caller has to name the handler that fits the record.
        Handler handler(&m_session, &m_fmgr, &m_inventory, &m_ie.log(), version);
        return handler.Import(name, &cursor);
    }
    template <class Handler>
    int check(const std::string& record) {
        // Decodes exactly as import does, but ends in Check, which compares the record with the
        // stored component.
        std::string line = record;
        char* cursor = line.data();
        int version = 0;
        EXPECT_EQ(0, ZRFDecodeRecordPrefix(&cursor, version));
        int32_t type = 0;
        int32_t number = 0;
        char name[kZRFNameMax + 1] = {};
        bool resultLine = false;
        EXPECT_EQ(0, ZRFDecodeRecordHeader(&cursor, version, type, name, number, &resultLine));
        Handler handler(&m_session, &m_fmgr, &m_inventory, &m_ie.log(), version);
        return handler.Check(name, &cursor);
    }
    ZRFResultLog& log() { return m_ie.log(); }
    std::string logText() { return m_ie.logText(); }
    ZRFInventoryList& inventory() { return m_inventory; }
    ZRFMgrDB& fmgr() { return m_fmgr; }

  private:
    // The session is borrowed and must outlive this object. The members after it belong to the
    // object, and the handlers made above hold pointers to them, so no handler may be kept longer
    // than its Handlers.
    ZRSesDBBase& m_session;
    ZRFMgrDB m_fmgr;
    ZRFInventoryList m_inventory{50, true};
    fiekit::IeInDir m_ie;
};

// Only the component records of an export, without their permission records.
std::vector<std::string> Components(const std::string& text) {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // searching the whole record.
    for (const std::string& r : exportRecords(text))
        if (r.rfind("F!5.0.1!21!", 0) != 0) out.push_back(r);
    return out;
}

int Count(const std::vector<std::string>& records, const std::string& prefix) {
    int n = 0;
    // The comparison yields 0 or 1, which is added directly.
    for (const std::string& r : records) n += r.rfind(prefix, 0) == 0;
    return n;
}

std::string LiteralValue(ZRFMgrDB& fmgr, const char* name) {
    ZRFMgrLiteralInfo info;
    // The structure is cleared first and then given its guard and the name to look up. The queries
    // in these tests all prepare their structure this way.
    std::memset(&info, 0, sizeof info);
    info.guard = ZR_RECORD_GUARD;
    std::strcpy(info.literalName, name);
    if (!fmgr.GetLiteral(ZRGetByName, &info)) return "<missing>";
    // The string is built from the stored length, not up to a terminator, so a value that contains
    // a zero byte comes back whole.
    return std::string(reinterpret_cast<const char*>(info.literalValue), info.literalLength);
}

class LiteralHandlersTest : public qorv::testing::TwoUserDbTest {};
QORV_DB_TEST_BACKENDS(LiteralHandlersTest);

// Shows that the shared inventory prevents repeats. D1, D2, D3 and P1 all name L1, and N1, S1 and
// T1 all name PAD, yet each literal appears once, in front of the first control that needs it.
TEST_P(LiteralHandlersTest, EveryKindIsWrittenOnceByNameWithItsLiteralFirst) {
    ASSERT_TRUE(qorv::testing::makeLit(ownerSession()));
    // D2 and D3 are added to the basic set only to give L1 several users of the same kind.
    ASSERT_TRUE(qorv::testing::makeDefault(ownerSession(), "D2", "L1", "abc"));
    ASSERT_TRUE(qorv::testing::makeDefault(ownerSession(), "D3", "L1", "abc"));
    Handlers run(ownerSession());
    fiekit::Console console;
    std::stringstream out;
    // D1 comes first and pulls in L1. D0 names NONE, for which no literal record is written.
    for (const char* d : {"D1", "D2", "D3", "D0"})
        EXPECT_EQ(1, run.make<ZRFMgrDefault>().Export(d, &out)) << d;
    // The second round must still return 1, since an item that is already written counts as a
    // success, but it may add nothing to the stream.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(1, run.make<ZRFMgrFix>().Export("P1", &out));
        EXPECT_EQ(1, run.make<ZRFMgrUserDefType>().Export("U1", &out));
    }
    EXPECT_EQ(1, run.make<ZRFMgrExit>().Export("X1", &out));
    EXPECT_EQ(1, run.make<ZRFMgrLength>().Export("N1", &out));
    EXPECT_EQ(1, run.make<ZRFMgrSubstring>().Export("S1", &out));
    EXPECT_EQ(1, run.make<ZRFMgrTrim>().Export("T1", &out));
    const std::vector<std::string> records = exportRecords(out.str());
    const std::string perm = "F!5.0.1!21!";
    // Each component is followed by its permission record.
    ASSERT_GE(records.size(), 2u);
    // Records come in pairs, the component at an even index and its permission record at the next
    // odd one, so the loop advances by two.
    for (size_t i = 0; i + 1 < records.size(); i += 2)
        EXPECT_EQ(0u, records[i + 1].rfind(perm, 0)) << records[i];
    // Twelve calls were made and twelve components are expected: the two repeated calls add none,
    // and the two literals L1 and PAD come in addition. The order is that of the calls, not of the
    // names.
    EXPECT_EQ((std::vector<std::string>{
                  "F!5.2.1!7!L1,abc,3!1!", "F!4.0!9!D1,L1,abc,3!", "F!4.0!9!D2,L1,abc,3!",
                  "F!4.0!9!D3,L1,abc,3!", "F!4.0!9!D0,NONE,\\x00,0!", "F!4.0!11!P1,L1,abc,3,1,1!",
                  "F!4.0!6!U1,Ascii_String,chk!", "F!4.0!10!X1,myExit!", "F!5.2.1!7!PAD, ,1!1!",
                  "F!5.2!12!N1,10,1,PAD, ,1!", "F!5.2!15!S1,2,5,1,PAD, ,1!", "F!4.0!16!T1,PAD, ,1,3!"}),
              Components(out.str()));

    // The type behind a data type id, once however often it is asked for.
    std::stringstream types;
    short id = 0;
    ASSERT_EQ(1, ZRFResolveDataTypeName(&run.fmgr(), "U1", &id));
    EXPECT_EQ(1001, id);
    // A new Handlers has an empty inventory, so U1 is written again although the first run already
    // wrote it. Within this run the second call adds nothing.
    Handlers again(ownerSession());
    EXPECT_EQ(1, again.make<ZRFMgrUserDefType>().ExportByDataTypeId(id, &types));
    EXPECT_EQ(1, again.make<ZRFMgrUserDefType>().ExportByDataTypeId(id, &types));
    EXPECT_EQ(std::vector<std::string>{"F!4.0!6!U1,Ascii_String,chk!"}, Components(types.str()));
    // An id without a type is a failure that leaves both a status and a database error, unlike a
    // repeated export, which returns 1.
    EXPECT_EQ(0, again.make<ZRFMgrUserDefType>().ExportByDataTypeId(1999, &types));
    EXPECT_EQ(-4233, again.log().GetStatus());
    EXPECT_NE(0, again.log().GetDbError());

    // A control the database does not hold: every kind says so.
    std::stringstream none;
    EXPECT_EQ(0, again.make<ZRFMgrDefault>().Export("NOSUCH", &none));
    EXPECT_EQ(ZRF_NO_SUCH_COMPONENT, again.log().GetStatus());
    EXPECT_EQ(0, again.make<ZRFMgrFix>().Export("NOSUCH", &none));
    EXPECT_EQ(ZRF_NO_SUCH_COMPONENT, again.log().GetStatus());
    // A failed export must leave the stream empty, without a half-written header.
    EXPECT_EQ("", none.str());
}

TEST_P(LiteralHandlersTest, WalksWriteEveryComponentOfTheirKindButTheLiteralNone) {
    ASSERT_TRUE(qorv::testing::makeLit(ownerSession()));
    Handlers run(ownerSession());
    fiekit::Console console;
    std::stringstream out;
    // The walk returns the literals in the order of their names, BIN, L0, L1, PAD, whatever the
    // order of their creation. The exact count of four is what shows that NONE is left out.
    ASSERT_EQ(1, run.make<ZRFMgrLiteral>().ExportAll(&out));
    const std::vector<std::string> literals = Components(out.str());
    ASSERT_EQ(4u, literals.size()) << out.str();
    // Only the start of BIN is compared, because its full value is 128 escaped bytes long.
    EXPECT_EQ(0u, literals[0].rfind("F!5.2.1!7!BIN,\\x80\\x81", 0));
    EXPECT_EQ("F!5.2.1!7!L0,\\x00,0!0!", literals[1]);
    EXPECT_EQ("F!5.2.1!7!L1,abc,3!1!", literals[2]);
    EXPECT_EQ("F!5.2.1!7!PAD, ,1!1!", literals[3]);
    std::stringstream defaults;
    ASSERT_EQ(1, run.make<ZRFMgrDefault>().ExportAll(&defaults));
    // Exporting D1 by its name puts L1 in front of it, while the walk over the same control does
    // not. A caller that walks the controls has to export the literals separately.
    EXPECT_EQ(0, Count(Components(defaults.str()), "F!5.2.1!7!")) << "a walk writes no literal";
}

// Every record of LIT into the database that holds them: identical, nothing logged, nothing changed.
TEST_P(LiteralHandlersTest, IdenticalRecordsImportWithoutAWord) {
    ASSERT_TRUE(qorv::testing::makeLit(ownerSession()));
    Handlers run(ownerSession());
    fiekit::Console console;
    // The capture has to exist before the first import, or an early message would be missed.
    qorv::testing::Messages messages;
    EXPECT_EQ(1, run.import <ZRFMgrLiteral>("F!5.2.1!7!L1,abc,3!1!"));
    EXPECT_EQ(1, run.import <ZRFMgrLiteral>("F!5.2.1!7!L0,\\x00,0!0!"));
    EXPECT_EQ(1, run.import <ZRFMgrUserDefType>("F!4.0!6!U1,Ascii_String,chk!"));
    EXPECT_EQ(1, run.import <ZRFMgrExit>("F!4.0!10!X1,myExit!"));
    EXPECT_EQ(1, run.import <ZRFMgrDefault>("F!4.0!9!D1,L1,abc,3!"));
    // D0 has no literal and a value of length 0, so this also covers the empty value, written as
    // \x00, being equal to the stored one.
    EXPECT_EQ(1, run.import <ZRFMgrDefault>("F!4.0!9!D0,NONE,\\x00,0!"));
    EXPECT_EQ(1, run.import <ZRFMgrFix>("F!4.0!11!P1,L1,abc,3,1,1!"));
    EXPECT_EQ(1, run.import <ZRFMgrLength>("F!5.2!12!N1,10,1,PAD, ,1!"));
    EXPECT_EQ(1, run.import <ZRFMgrSubstring>("F!5.2!15!S1,2,5,1,PAD, ,1!"));
    EXPECT_EQ(1, run.import <ZRFMgrTrim>("F!4.0!16!T1,PAD, ,1,3!"));
    EXPECT_EQ(0, run.log().GetStatus());
    EXPECT_EQ("", run.logText());
    int32_t code = 0;
    // Keeps the code of the last message under the import log's name and stays 0 if there is none,
    // so a failure shows which code was logged.
    for (const auto* record : messages.Records())
        if (record->GetLogName() == g_ieLog.GetName()) code = record->GetCode();
    EXPECT_EQ(0, code) << "only the formatter manager's refusals are logged";
}

// A refused create is decided by the stored copy: none here, so the kind's code and its dump.
TEST_P(LiteralHandlersTest, RefusedCreatesReportTheKindsCode) {
    Handlers run(ownerSession());
    fiekit::Console console;
    // Lambdas without captures convert to plain function pointers, which lets one table hold
    // imports through different handler types.
    struct Case {
        int (*import)(Handlers&);
        int32_t code;
    } cases[] = {
        {[](Handlers& r) { return r.import <ZRFMgrTrim>("F!4.0!16!T4,NONE,x,1,4!"); }, -4269},
        {[](Handlers& r) { return r.import <ZRFMgrFix>("F!4.0!11!P3,NONE,x,1,3,0!"); }, -4262},
        {[](Handlers& r) { return r.import <ZRFMgrSubstring>("F!5.2!15!S0,0,5,1,NONE,x,1!"); }, -4267},
        {[](Handlers& r) { return r.import <ZRFMgrDefault>("F!4.0!9!DE,,\\x00,0!"); }, -4258},
        {[](Handlers& r) { return r.import <ZRFMgrUserDefType>("F!4.0!6!UN,NoSuch,chk!"); }, -4277},
        {[](Handlers& r) { return r.import <ZRFMgrExit>("F!4.0!10!XE,!"); }, -4260},
        {[](Handlers& r) {
             // This record has the old form, in which each character is written as three decimal
             // digits: 085077 stands for the codes 85 and 77, "UM". It fails with the same code as
             // the unknown type in the newer record above.
             return r.import <ZRFMgrUserDefType>(
                 "F!3.1!6!085077," + std::string("065115099105105032077111110101121") + ",099104107!");
         },
         -4277},
    };
    // All cases share one log, so the status is read right after each import, before the next one
    // replaces it.
    for (const Case& c : cases) {
        EXPECT_EQ(0, c.import(run)) << c.code;
        EXPECT_EQ(c.code, run.log().GetStatus());
        EXPECT_NE(std::string::npos, run.logText().find(fiekit::StatusLine(c.code)))
            << c.code << run.logText();
    }
    // The trim dump shows what was tried.
    EXPECT_NE(std::string::npos, run.logText().find("T4")) << run.logText();
}

// Follows an old type name through two changes: parsing shortens "Ascii Numeric" to "Numeric", and
// the database then holds it as "Ascii_Numeric". The routine 032 is a single blank and is stored
// as an empty name.
TEST_P(LiteralHandlersTest, AnOldUserDefinedTypeGetsTheDatabasesNameOfItsType) {
    Handlers run(ownerSession());
    fiekit::Console console;
    // "U3", "Ascii Numeric", one blank.
    ASSERT_EQ(1,
              run.import <ZRFMgrUserDefType>("F!3.1!6!085051,065115099105105032078117109101114105099,032!"));
    ZRFMgrUserDefTypeInfo info;
    std::memset(&info, 0, sizeof info);
    info.guard = ZR_RECORD_GUARD;
    ASSERT_TRUE(run.fmgr().GetUserDefinedType("U3", &info));
    EXPECT_STREQ("Ascii_Numeric", info.nativeTypeName);
    EXPECT_STREQ("", info.validationRoutineName);
    // The same record again is the stored copy.
    EXPECT_EQ(1,
              run.import <ZRFMgrUserDefType>("F!3.1!6!085051,065115099105105032078117109101114105099,032!"));
    EXPECT_EQ(0, run.log().GetStatus());
}

// Literal L failed earlier in the import: the controls that name it fail although the database
// holds a literal of that name.
TEST_P(LiteralHandlersTest, ControlsOfAFailedLiteralFail) {
    ZRFMgrDB fmgr(&ownerSession(), 1);
    ZRFMgrLiteralInfo l;
    std::memset(&l, 0, sizeof l);
    l.guard = ZR_RECORD_GUARD;
    std::strcpy(l.literalName, "L");
    // The database holds 'y' and the record below brings 'x' under the same name, which makes the
    // import a conflict instead of an identical copy.
    l.literalValue[0] = 'y';
    l.literalLength = 1;
    l.dataType = 1;
    ASSERT_TRUE(fmgr.CreateLiteral(&l));
    Handlers run(ownerSession());
    fiekit::Console console;
    // With conflict mode 3, the default of Handlers, the import is refused without any console
    // input and the stored literal is not replaced.
    EXPECT_EQ(0, run.import <ZRFMgrLiteral>("F!5.2.1!7!L,x,1!1!"));
    EXPECT_EQ(-4006, run.log().GetStatus());
    // The test enters the failed literal into the inventory by hand. The controls look there for a
    // literal with the name they use, so without this entry they would not see the failure.
    auto* failed = new ZRFInventoryItem;
    std::strcpy(failed->name, "L");
    failed->type = REC_LITERAL;
    ASSERT_TRUE(run.inventory().InsertSorted(failed));
    EXPECT_EQ(0, run.import <ZRFMgrDefault>("F!4.0!9!D,L,x,1!"));
    // -4009 tells a control that fails because of its literal from the literal's own conflict,
    // which gave -4006.
    EXPECT_EQ(-4009, run.log().GetStatus());
    EXPECT_EQ(0, run.import <ZRFMgrFix>("F!4.0!11!P,L,x,1,1,0!"));
    EXPECT_EQ(0, run.import <ZRFMgrLength>("F!5.2!12!N,10,1,L,x,1!"));
    EXPECT_EQ(0, run.import <ZRFMgrSubstring>("F!5.2!15!S,2,5,1,L,x,1!"));
    EXPECT_EQ(0, run.import <ZRFMgrTrim>("F!4.0!16!T,L,x,1,1!"));
    // Each of the four imports is checked by its result, but the status only after the last one.
    EXPECT_EQ(-4009, run.log().GetStatus());
    ZRFMgrDefaultCntlInfo d;
    std::memset(&d, 0, sizeof d);
    d.guard = ZR_RECORD_GUARD;
    std::strcpy(d.cntlName, "D");
    // The refusal must come before anything is stored: D is not in the database afterwards.
    EXPECT_FALSE(run.fmgr().GetDefaultCntl(ZRGetByName, &d));
}

// Literal L was renamed L2 in this import: the controls that name L are stored with L2 and its value.
TEST_P(LiteralHandlersTest, ControlsFollowARenamedLiteral) {
    ZRFMgrDB fmgr(&ownerSession(), 1);
    ZRFMgrLiteralInfo l;
    std::memset(&l, 0, sizeof l);
    l.guard = ZR_RECORD_GUARD;
    std::strcpy(l.literalName, "L");
    l.literalValue[0] = 'y';
    l.literalLength = 1;
    l.dataType = 1;
    ASSERT_TRUE(fmgr.CreateLiteral(&l));
    // Mode 2 lets the conflict be settled at the console, which the answers below rely on.
    Handlers run(ownerSession(), 2);
    {
        // The answers are R for rename and then the new name. The block ends this console before
        // the next one is made, so the output compared further down holds only the messages of the
        // two controls.
        fiekit::Console console("R\nL2\n");
        ASSERT_EQ(1, run.import <ZRFMgrLiteral>("F!5.2.1!7!L,x,1!1!"));
    }
    EXPECT_NE(std::string::npos, run.logText().find(fiekit::Text(1701, "L", "L2"))) << run.logText();
    // L2 must hold the record's 'x', not the 'y' stored under L.
    EXPECT_EQ("x", LiteralValue(run.fmgr(), "L2"));
    fiekit::Console console;
    // The record still says L. The rename noted by the literal's import turns it into L2, so
    // literals have to be imported before the controls that use them.
    ASSERT_EQ(1, run.import <ZRFMgrDefault>("F!4.0!9!D,L,x,1!"));
    ASSERT_EQ(1, run.import <ZRFMgrTrim>("F!4.0!16!T,L,x,1,1!"));
    // The whole output is compared: one message for each control, every one followed by an empty
    // line, and nothing else.
    EXPECT_EQ(fiekit::Text(704, "L", "L2") + "\n\n" + fiekit::Text(2504, "L", "L2") + "\n\n", console.out());
    ZRFMgrDefaultCntlInfo d;
    std::memset(&d, 0, sizeof d);
    d.guard = ZR_RECORD_GUARD;
    std::strcpy(d.cntlName, "D");
    ASSERT_TRUE(run.fmgr().GetDefaultCntl(ZRGetByName, &d));
    // Both fields are checked, because a control that kept the name L would point to a literal
    // with another value.
    EXPECT_STREQ("L2", d.litrlName);
    EXPECT_EQ('x', d.value[0]);
}

TEST_P(LiteralHandlersTest, CheckReportsWhatDiffers) {
    ASSERT_TRUE(qorv::testing::makeLit(ownerSession()));
    Handlers run(ownerSession());
    fiekit::Console console;
    EXPECT_EQ(1, run.check<ZRFMgrLiteral>("F!5.2.1!7!L1,abc,3!1!"));
    EXPECT_EQ(1, run.check<ZRFMgrDefault>("F!4.0!9!D0,NONE,\\x00,0!"));
    // A component that the database does not hold is no difference: the check returns 1 and logs
    // nothing.
    EXPECT_EQ(1, run.check<ZRFMgrLiteral>("F!5.2.1!7!ABSENT,abc,3!1!"));
    EXPECT_EQ("", run.logText());
    // A difference does not change the result, which is still 1. Callers learn of it from the
    // status and the log only.
    EXPECT_EQ(1, run.check<ZRFMgrLiteral>("F!5.2.1!7!L1,abd,3!1!"));
    EXPECT_EQ(-4006, run.log().GetStatus());
    EXPECT_NE(std::string::npos, run.logText().find("literalValue"));
    EXPECT_EQ(1, run.check<ZRFMgrSubstring>("F!5.2!15!S1,2,5,2,PAD, ,1!"));
    EXPECT_NE(std::string::npos, run.log().GetDifferences().find("substringUnit"));
    EXPECT_EQ(1, run.check<ZRFMgrLength>("F!5.2!12!N1,10,2,PAD, ,1!"));
    // Position 0 means that the text begins with this field, so the substring difference found
    // just before is gone and each check starts a new list.
    EXPECT_EQ(0u, run.log().GetDifferences().find("\tdataLenUnit"));
}

}  // namespace
