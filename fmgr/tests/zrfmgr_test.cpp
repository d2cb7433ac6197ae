// The manager's interface without a database: slot order, error texts and control kinds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fmgrinternal.h"
#include "testing/capturedmessages.h"
#include "testing/recordingsession.h"
#include "testing/vtableentry.h"
#include "utik21/processinit.h"
#include "xrformats/zrcntltypes.h"
#include "xrformats/zrfmgr.h"

namespace {

// A recording session that can hold database errors as a failed statement leaves them.
class ErrorSession : public qorv::testing::RecordingSession {
  public:
    // The session type is SQLite, but the tests here run no database. The user name has a default
    // because these tests do not depend on it.
    explicit ErrorSession(std::string user = "tester") : RecordingSession(ZR_SES_TYPE_SQLITE, std::move(user)) {}
    void add(long code, const std::string& text) { addError(code, text); }
};

// Reaches the protected parts of the manager.
class Probe : public ZRFMgrDB {
  public:
    using ZRFMgrDB::ZRFMgrDB;
    using ZRFMgr::ValidateInputforSubstring;
    // Puts the manager into an error state directly, so a text or a check can be tested without
    // first making an operation fail in that way.
    void setError(int32_t number) { m_errorNo = number; }
    static std::ptrdiff_t deleteCntlEntry();
};

using qorv::testing::VtableEntry;

// C++ lets a derived class form a pointer to a protected member only through its own type, so the
// entry is taken inside Probe and not in the test's table.
std::ptrdiff_t Probe::deleteCntlEntry() { return VtableEntry(&Probe::DeleteCntl); }

}  // namespace

// Callers built against the class reach a virtual method by its position. Adding, removing or
// reordering a virtual method shifts the ones after it, and the samples spread over the table make
// such a shift visible.
TEST(FMgrSlots, SampledSlotsSitAtTheirNumbers) {
    using DB = ZRFMgrDB;
    struct Case {
        int slot;
        std::ptrdiff_t entry;
    };
    // The casts choose one overload where a method name has several, since each overload has an
    // entry of its own. With the destructor's two entries in front, slot 1 is expected at entry 2
    // and slot 175 at entry 176.
    const Case cases[] = {
        {1, VtableEntry(&DB::GetErrorMessage)},
        {2, VtableEntry(&DB::GetErrorNo)},
        {3, VtableEntry(&DB::CreateFormat)},
        {53, VtableEntry(&DB::GetComponentId)},
        {72, VtableEntry(&DB::RemoveFormat)},
        {127, VtableEntry(static_cast<short (DB::*)(const char*, short*)>(&DB::IsRecursiveFormat))},
        {129, VtableEntry(&DB::CreateMappingObject)},
        {137, VtableEntry(&DB::DumpMap)},
        {156, VtableEntry(&DB::ClearAllMapLinks)},
        {169, VtableEntry(&DB::GetNextFormatGroupItem)},
        {170, Probe::deleteCntlEntry()},
        {175, VtableEntry(static_cast<short (DB::*)(uint32_t, int*, int, short*)>(&DB::IsRecursiveCollection))},
        // Around the built families too.
        {4, VtableEntry(&DB::CreateField)},
        {34, VtableEntry(static_cast<short (DB::*)(uint32_t, ZRFMgrFieldInfo*)>(&DB::GetField))},
        {106, VtableEntry(&DB::CreateLiteral)},
        {124, VtableEntry(&DB::GetLiteral)},
        {172, VtableEntry(static_cast<short (DB::*)(ZRGetOp, ZRFMgrOutputControlInfo*)>(&DB::GetOutputControl))},
    };
    // Slot 0, the destructor, takes the two entries before slot 1.
    for (const Case& c : cases) EXPECT_EQ(c.slot + 1, c.entry) << "slot " << c.slot;
}

// The sums are the member sizes with nothing between them: 513 bytes for a literal and 146 for a
// delimiter. An odd total such as 513 with members of two and four bytes is possible only without
// padding, so a changed packing fails here.
TEST(FMgrSlots, RecordLayouts) {
    EXPECT_EQ(381u, sizeof(ZRFMgrFieldInfo));
    EXPECT_EQ(121u + 128 + 2 + 2 + 4 + 256, sizeof(ZRFMgrLiteralInfo));
    EXPECT_EQ(121u + 17 + 2 + 2 + 4, sizeof(ZRFMgrDelimiterInfo));
}

// ---- error texts ----

namespace {

struct Logged {
    int32_t code = 0;
    uint32_t index = 0;
    std::vector<std::string> parameters;
    std::string text;
    // Stays true when no matching record was logged, which tells "nothing logged" apart from a
    // logged code 0 with index 0.
    bool none = true;
};

// The message GetErrorMessage logs for the manager's current error number, and the text it returns.
Logged errorMessage(Probe& manager) {
    // The capture has to exist before GetErrorMessage runs, or the record it logs would be missed.
    qorv::testing::Messages messages;
    Logged out;
    // The returned text is the caller's to free. The cast drops const because std::free takes a
    // plain pointer.
    char* text = const_cast<char*>(manager.GetErrorMessage());
    for (const auto* record : messages.Records()) {
        // Records from another log, flag or source are passed over. If several match, the last one
        // wins, because each match overwrites the values before it.
        if (record->GetLogName() != "ZRFmgr" || record->GetFlag() != 256 || record->GetSource() != "zrfmgr") continue;
        out.code = record->GetCode();
        out.index = record->GetMessage().GetIndex();
        out.parameters = qorv::testing::Messages::Parameters(record->GetMessage());
        out.none = false;
    }
    if (text != nullptr) {
        out.text = text;
        std::free(text);
    }
    return out;
}

}  // namespace

// Sets each number directly and checks three things: what is logged, that a catalogue text comes
// back, and that asking for the text does not change the number.
TEST(FMgrErrorText, CodeAndIndexPerErrorNumber) {
    ErrorSession session;
    Probe manager(&session, 0);
    struct Case {
        int32_t number;
        int32_t code;
        uint32_t index;
    };
    // From -2600 to -2630 the sampled indexes follow the number: -2605 gives 6 and -2630 gives 31.
    // Numbers without a text of their own, such as -2631, 5 or -5018, are logged as -9999 with
    // index 40. The number 0 has an entry too, with index 0.
    const Case cases[] = {
        {0, 0, 0},          {-2600, -2600, 1},  {-2601, -2601, 2},  {-2605, -2605, 6},
        {-2615, -2615, 16}, {-2630, -2630, 31}, {-5017, -5017, 36}, {-5021, -5021, 37},
        {-5022, -5022, 38}, {-5505, -5505, 39}, {-2631, -9999, 40}, {-2640, -9999, 40},
        {-2643, -2643, 43}, {-2639, -2639, 44}, {5, -9999, 40},     {-2599, -9999, 40}, {-5018, -9999, 40},
    };
    for (const Case& c : cases) {
        manager.setError(c.number);
        const Logged logged = errorMessage(manager);
        ASSERT_FALSE(logged.none) << c.number;
        EXPECT_EQ(c.code, logged.code) << c.number;
        EXPECT_EQ(c.index, logged.index) << c.number;
        EXPECT_TRUE(logged.parameters.empty()) << c.number;
        EXPECT_FALSE(logged.text.empty()) << c.number;
        EXPECT_EQ(std::string::npos, logged.text.find("Fmgr Message Set #")) << "catalogue text missing for " << c.number;
        EXPECT_EQ(c.number, manager.GetErrorNo()) << "the error number is left as it was";
    }
}

TEST(FMgrErrorText, DatabaseReportListsTheSessionErrorsInOrder) {
    ErrorSession session;
    Probe manager(&session, 0);
    manager.setError(-2604);

    // With no error held by the session, the report is its heading line alone, still passed as one
    // parameter.
    Logged none = errorMessage(manager);
    ASSERT_EQ(1u, none.parameters.size());
    EXPECT_EQ("database error(s) detected\n", none.parameters[0]);

    session.add(19, "UNIQUE constraint failed");
    session.add(-7, "second");
    // The whole report is a single parameter: the heading, then one line of code, colon and text
    // for each session error, in the order they were added. The manager's own number stays the
    // logged code.
    Logged two = errorMessage(manager);
    EXPECT_EQ(-2604, two.code);
    EXPECT_EQ(5u, two.index);
    ASSERT_EQ(1u, two.parameters.size());
    EXPECT_EQ("database error(s) detected\n19: UNIQUE constraint failed\n-7: second\n", two.parameters[0]);
    EXPECT_NE(std::string::npos, two.text.find("19: UNIQUE constraint failed")) << two.text;
}

TEST(FMgrErrorText, DatabaseReportStopsBeforeTheLineThatPassesTheLimit) {
    ErrorSession session;
    Probe manager(&session, 0);
    manager.setError(-2604);
    session.add(1, "short");
    session.add(2, std::string(1990, 'x'));  // this line would pass 2001 characters
    session.add(3, "later");
    const Logged logged = errorMessage(manager);
    ASSERT_EQ(1u, logged.parameters.size());
    EXPECT_EQ("database error(s) detected\n1: short\n", logged.parameters[0]);

    // A line that ends exactly at the limit is kept.
    ErrorSession exact;
    Probe second(&exact, 0);
    second.setError(-2604);
    const std::string head = "database error(s) detected\n";
    // The 4 characters taken off are "9: " and the line end. That leaves 1970 letters, so the line
    // has 1974 characters and 27 + 1974 is exactly 2001.
    exact.add(9, std::string(2001 - head.size() - 4, 'y'));
    const Logged full = errorMessage(second);
    ASSERT_EQ(1u, full.parameters.size());
    EXPECT_EQ(2001u, full.parameters[0].size());
}

TEST(FMgrErrorText, EachObjectReportsItsOwnSession) {
    qorv::testing::Messages quiet;  // the texts are read from the results
    ErrorSession first, second;
    Probe a(&first, 0), b(&second, 0);
    // Both managers carry the same error number, so the texts can differ only through the sessions
    // they report on.
    a.setError(-2604);
    b.setError(-2604);
    first.add(11, "first database");
    second.add(22, "second database");
    // Both texts are asked for before either is read.
    char* ta = const_cast<char*>(a.GetErrorMessage());
    char* tb = const_cast<char*>(b.GetErrorMessage());
    ASSERT_NE(nullptr, ta);
    ASSERT_NE(nullptr, tb);
    EXPECT_NE(nullptr, std::strstr(ta, "11: first database"));
    EXPECT_EQ(nullptr, std::strstr(ta, "second database"));
    EXPECT_NE(nullptr, std::strstr(tb, "22: second database"));
    std::free(ta);
    std::free(tb);
}

TEST(FMgrErrorText, EachCallReturnsItsOwnCopy) {
    qorv::testing::Messages quiet;  // the texts are read from the results
    ErrorSession session;
    Probe manager(&session, 0);
    manager.setError(-2605);
    char* one = const_cast<char*>(manager.GetErrorMessage());
    char* two = const_cast<char*>(manager.GetErrorMessage());
    ASSERT_NE(nullptr, one);
    ASSERT_NE(nullptr, two);
    // Both texts are still allocated here, so different addresses mean two separate copies. Each
    // is freed once.
    EXPECT_NE(one, two);
    EXPECT_STREQ(one, two);
    std::free(one);
    std::free(two);
}

// Switches off the flag that errorMessage filters on and expects neither a log record nor a text,
// then switches it back on and expects both from the same manager.
TEST(FMgrErrorText, NullWhenTheHostDisabledTheMessageFlag) {
    ErrorSession session;
    Probe manager(&session, 0);
    manager.setError(-2605);
    auto& log = zr::fmgr::fmgrLog();
    const uint32_t flags = log.GetEnabledFlags();
    // The log flags and g_enteredMain outlive this test. Both are saved here and put back before
    // the checks, so a failing check cannot leave them changed for later tests.
    const bool entered = QORV::UTIK::g_enteredMain;
    QORV::UTIK::g_enteredMain = true;
    log.SetEnabledFlags(flags & ~256u);
    const Logged disabled = errorMessage(manager);
    log.SetEnabledFlags(flags);
    const Logged enabled = errorMessage(manager);
    QORV::UTIK::g_enteredMain = entered;

    EXPECT_TRUE(disabled.none);
    EXPECT_TRUE(disabled.text.empty());
    EXPECT_FALSE(enabled.none);
    EXPECT_FALSE(enabled.text.empty());
}

// ---- control kinds ----

TEST(FMgrControlTypes, NamesTablesAndRangeChecks) {
    using namespace zr::fmgr;
    // The position in the list is the kind's number. The null at 9 marks a number inside the range
    // that has no name and is not a valid kind.
    const char* const names[] = {"No Cntl", "Substitute", "PrePostFix", "Default",    "Length", "SubString", "Case",
                                 "UserExit", "MathExp",   nullptr,      "Justify",    "Collection", "Trim",  "DataType"};
    for (int kind = 0; kind <= 13; ++kind) {
        const char* name = GetCntlShortName(static_cast<ZRCntlType>(kind));
        if (names[kind] == nullptr) {
            EXPECT_EQ(nullptr, name) << kind;
        } else {
            ASSERT_NE(nullptr, name) << kind;
            EXPECT_STREQ(names[kind], name) << kind;
        }
        EXPECT_EQ(kind != 9, isValidCntlType(kind)) << kind;
    }
    // The gap at 9 and numbers outside the range get the same answer from all three functions:
    // null, false, null. A caller has to test for null before using a name or a table.
    for (int kind : {9, 14, 9999, 10000, -1}) {
        EXPECT_EQ(nullptr, GetCntlShortName(static_cast<ZRCntlType>(kind))) << kind;
        EXPECT_FALSE(isValidCntlType(kind)) << kind;
        EXPECT_EQ(nullptr, defaultCntlTable(kind)) << kind;
    }
    EXPECT_STREQ("ZRF_CNTL_DSCR", defaultCntlTable(11));
    EXPECT_STREQ("ZRF_CNTL_DSCR", defaultCntlTable(0));
    EXPECT_STREQ("ZRF_DATATYPE", defaultCntlTable(13));
    EXPECT_STREQ("ZRF_SUBSTITUTE", defaultCntlTable(1));

    for (int16_t code : {0, 30}) EXPECT_TRUE(isValidTypeCode(code)) << code;
    for (int16_t code : {-1, 31}) EXPECT_FALSE(isValidTypeCode(code)) << code;

    // The second argument selects the set of allowed field types. Types 9, 10, 12 and 15 are
    // refused with 2 but accepted with 1, while 17 is refused with both.
    for (int16_t t : {9, 10, 12, 15, 17, 0}) EXPECT_FALSE(isValidFieldType(t, 2)) << t;
    for (int16_t t : {1, 8, 11, 13, 14, 16}) EXPECT_TRUE(isValidFieldType(t, 2)) << t;
    for (int16_t t : {9, 10, 12, 15, 16}) EXPECT_TRUE(isValidFieldType(t, 1)) << t;
    EXPECT_FALSE(isValidFieldType(17, 1));

    // Runs one step past both ends of the wider range. With 2 the operations 0 to 4 are valid,
    // with 1 the operations 0 to 13, so 5 tells the two apart.
    for (int16_t op = -1; op <= 15; ++op) {
        EXPECT_EQ(op >= 0 && op <= 4, isValidOperationType(op, 2)) << op;
        EXPECT_EQ(op >= 0 && op <= 13, isValidOperationType(op, 1)) << op;
    }

    for (int v = 0; v <= 4; ++v) EXPECT_EQ(v >= 1 && v <= 3, isValidTrim(v)) << v;
    for (int v = 0; v <= 3; ++v) EXPECT_EQ(v == 1 || v == 2, isValidPlace(v)) << v;
}

TEST(FMgrControlTypes, SubstringCheckOfLegacyOutputControls) {
    ErrorSession session;
    Probe manager(&session, 0);
    struct Case {
        const char* what;
        int16_t fieldType;
        const char* pad;
        uint16_t start, length;
        int16_t dataType, operation;
        short result;
        int32_t error;
    };
    // The last row is valid, and each refused row changes one thing in it, so its error number
    // belongs to that one fault. Field type 14 passes with values that type 15 would be refused
    // for. The operation limit depends on the data type: 5 passes with data type 2, while 1 is
    // already refused with data type 3.
    const Case cases[] = {
        {"field type 14, nothing else set", 14, "", 0, 0, 99, 99, 1, 0},
        {"type 15, empty pad", 15, "", 1, 5, 3, 0, 0, -2601},
        {"start 0", 15, "P", 0, 5, 3, 0, 0, -2607},
        {"length 0", 15, "P", 1, 0, 3, 0, 0, -2607},
        {"data type 5", 15, "P", 1, 5, 5, 0, 0, -2608},
        {"data type 3, operation 1", 15, "P", 1, 5, 3, 1, 0, -2609},
        {"data type 1, operation 8", 15, "P", 1, 5, 1, 8, 0, -2609},
        {"data type 2, operation 5", 15, "P", 1, 5, 2, 5, 1, 0},
        {"start 1, length 5, data type 3, operation 0", 15, "P", 1, 5, 3, 0, 1, 0},
    };
    for (const Case& c : cases) {
        ZRFMgrOutputControlInfo control;
        std::memset(&control, 0, sizeof control);
        control.fieldType = c.fieldType;
        std::strcpy(control.pad, c.pad);
        control.substring_start = c.start;
        control.substring_length = c.length;
        control.dataType = c.dataType;
        control.operationType = c.operation;
        // The number is cleared before each call, so the error of the previous row cannot be
        // mistaken for this row's result.
        manager.setError(0);
        EXPECT_EQ(c.result, manager.ValidateInputforSubstring(&control)) << c.what;
        EXPECT_EQ(c.error, manager.GetErrorNo()) << c.what;
    }
    // A null control is answered with 0 and the same number as an empty pad, and it is not read.
    manager.setError(0);
    EXPECT_EQ(0, manager.ValidateInputforSubstring(nullptr));
    EXPECT_EQ(-2601, manager.GetErrorNo());
}
