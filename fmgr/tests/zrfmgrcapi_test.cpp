// The formatter manager's C interface as outside callers reach it, through the shared library: its
// names, null handles, opening and the session user, the calls that do more than forward, definitions
// made through it that a Formatter then parses, and the contracts the neighbouring programs rely on.
#include "xrformats/zrfmgrcapi.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "cntlkit.h"
#include "pvx26base/zrstatementfault.h"
#include "testing/recordingsession.h"
#include "fmgrkit.h"
#include "testing/testusers.h"
#include "xrengine/formatter.h"
#include "xrengine/namevaluepair.h"

using cntlkit::blank;
using cntlkit::put;
using fmgrkit::fieldRecord;
using fmgrkit::flatRecord;
using fmgrkit::formatRecord;
using fmgrkit::inField;
using fmgrkit::literalRecord;
using fmgrkit::parseRecord;

namespace {

// ---- every forwarding function, called with zeros of its own argument types ----

template <class R, class... A>
long long callWithZeros(R (*f)(ZRFMgrDB*, A...)) {
    // A{} makes a zero of each parameter type, null for pointers and 0 for numbers. The types are
    // deduced from the function's own signature, so a new forwarding function needs no call
    // written by hand.
    const R result = f(nullptr, A{}...);
    // Turns both sorts of result into a number that can be compared with 0: a pointer counts as 0
    // when null and 1 otherwise, and other results are converted as they are.
    if constexpr (std::is_pointer_v<R>) {
        return result == nullptr ? 0 : 1;
    } else {
        return static_cast<long long>(result);
    }
}

// One row serves two tests: the name and address for the export check, and callNull for the
// null-handle check. The macro makes callNull from a lambda that captures nothing, which is what
// lets it be stored as a plain function pointer.
struct Forwarder {
    const char* name;
    void* address;
    long long (*callNull)();
};

// clang-format off
#define FORWARDER(fn) \
    Forwarder { #fn, reinterpret_cast<void*>(&fn), [] { return callWithZeros(&fn); } }

// A function fits here if it takes the handle first and returns a value. Opening, initialising,
// setting the user and closing do not have that shape, so the tests below check those four by
// name. Adding a forwarding function means adding a row here and raising the expected count.
const Forwarder kForwarders[] = {
    FORWARDER(ZRFMgrGetComponentId), FORWARDER(ZRFMgrGetErrorMessage), FORWARDER(ZRFMgrGetErrorNo),
    // Formats and their fields.
    FORWARDER(ZRFMgrCreateFormat), FORWARDER(ZRFMgrAppendFormatToFormat), FORWARDER(ZRFMgrAddFormatToFormat),
    FORWARDER(ZRFMgrGetFormat), FORWARDER(ZRFMgrGetFormatById), FORWARDER(ZRFMgrGetFirstFormat),
    FORWARDER(ZRFMgrGetNextFormat), FORWARDER(ZRFMgrGetFirstChildFormat), FORWARDER(ZRFMgrGetNextChildFormat),
    FORWARDER(ZRFMgrUpdateFormat), FORWARDER(ZRFMgrDeleteFormat), FORWARDER(ZRFMgrIsRecursiveFormat),
    FORWARDER(ZRFMgrAppendFieldToInputFormat), FORWARDER(ZRFMgrAddFieldToInputFormat),
    FORWARDER(ZRFMgrAppendFieldToOutputFormat), FORWARDER(ZRFMgrAddFieldToOutputFormat),
    FORWARDER(ZRFMgrGetFirstFieldFromInputFormat), FORWARDER(ZRFMgrGetNextFieldFromInputFormat),
    FORWARDER(ZRFMgrGetFirstFieldFromOutputFormat), FORWARDER(ZRFMgrGetNextFieldFromOutputFormat),
    FORWARDER(ZRFMgrDeleteFieldFromInputFormat), FORWARDER(ZRFMgrDeleteFieldFromOutputFormat),
    // Fields.
    FORWARDER(ZRFMgrCreateField), FORWARDER(ZRFMgrGetFieldById), FORWARDER(ZRFMgrGetFirstField),
    FORWARDER(ZRFMgrGetNextField), FORWARDER(ZRFMgrUpdateField), FORWARDER(ZRFMgrDeleteField),
    // Delimiters and literals.
    FORWARDER(ZRFMgrCreateDelimiter), FORWARDER(ZRFMgrGetDelimiter), FORWARDER(ZRFMgrGetFirstDelimiter),
    FORWARDER(ZRFMgrGetNextDelimiter), FORWARDER(ZRFMgrDeleteDelimiter), FORWARDER(ZRFMgrCreateLiteral),
    FORWARDER(ZRFMgrGetLiteral), FORWARDER(ZRFMgrUpdateLiteral), FORWARDER(ZRFMgrDeleteLiteral),
    // Parse controls.
    FORWARDER(ZRFMgrCreateParseControl), FORWARDER(ZRFMgrAddNameValuePairs), FORWARDER(ZRFMgrGetParseControl),
    FORWARDER(ZRFMgrGetFirstParseControl), FORWARDER(ZRFMgrGetNextParseControl),
    FORWARDER(ZRFMgrUpdateParseControl), FORWARDER(ZRFMgrDeleteParseControl),
    // User-defined types, data types and date/time patterns.
    FORWARDER(ZRFMgrCreateUserDefinedType), FORWARDER(ZRFMgrGetUserDefinedType),
    FORWARDER(ZRFMgrGetFirstUserDefinedType), FORWARDER(ZRFMgrGetNextUserDefinedType),
    FORWARDER(ZRFMgrUpdateUserDefinedType), FORWARDER(ZRFMgrDeleteUserDefinedType),
    FORWARDER(ZRFMgrGetDataType), FORWARDER(ZRFMgrGetDateTimeFormatString),
    // Output masters.
    FORWARDER(ZRFMgrCreateOutMstrCntl), FORWARDER(ZRFMgrGetOutMstrCntl), FORWARDER(ZRFMgrUpdateOutMstrCntl),
    FORWARDER(ZRFMgrDeleteOutMstrCntl), FORWARDER(ZRFMgrGetDefaultCntlName),
    // Value controls.
    FORWARDER(ZRFMgrCreateSubstituteCntl), FORWARDER(ZRFMgrAppendEntryToSubstituteCntl),
    FORWARDER(ZRFMgrGetSubstituteCntl), FORWARDER(ZRFMgrGetNextEntryFromSubstituteCntl),
    FORWARDER(ZRFMgrUpdateSubstituteCntl), FORWARDER(ZRFMgrDeleteSubstituteCntl),
    FORWARDER(ZRFMgrCreateDefaultCntl), FORWARDER(ZRFMgrGetDefaultCntl), FORWARDER(ZRFMgrUpdateDefaultCntl),
    FORWARDER(ZRFMgrDeleteDefaultCntl), FORWARDER(ZRFMgrCreatePrePostFixCntl),
    FORWARDER(ZRFMgrGetPrePostFixCntl), FORWARDER(ZRFMgrUpdatePrePostFixCntl),
    FORWARDER(ZRFMgrDeletePrePostFixCntl), FORWARDER(ZRFMgrCreateLengthCntl), FORWARDER(ZRFMgrGetLengthCntl),
    FORWARDER(ZRFMgrUpdateLengthCntl), FORWARDER(ZRFMgrDeleteLengthCntl),
    FORWARDER(ZRFMgrCreateSubStringCntl), FORWARDER(ZRFMgrGetSubStringCntl),
    FORWARDER(ZRFMgrUpdateSubStringCntl), FORWARDER(ZRFMgrDeleteSubStringCntl),
    FORWARDER(ZRFMgrCreateTrimCntl), FORWARDER(ZRFMgrGetTrimCntl), FORWARDER(ZRFMgrUpdateTrimCntl),
    FORWARDER(ZRFMgrDeleteTrimCntl),
    // Expression, exit and read-only controls.
    FORWARDER(ZRFMgrCreateMathExpCntl), FORWARDER(ZRFMgrAppendSegmentToMathExpCntl),
    FORWARDER(ZRFMgrGetMathExpCntl), FORWARDER(ZRFMgrGetSegmentFromMathExpCntl),
    FORWARDER(ZRFMgrUpdateMathExpCntl), FORWARDER(ZRFMgrDeleteMathExpCntl),
    FORWARDER(ZRFMgrCreateUserExitCntl), FORWARDER(ZRFMgrGetUserExitCntl),
    FORWARDER(ZRFMgrUpdateUserExitCntl), FORWARDER(ZRFMgrDeleteUserExitCntl), FORWARDER(ZRFMgrGetCaseCntl),
    FORWARDER(ZRFMgrGetDataTypeCntl), FORWARDER(ZRFMgrGetJustifyCntl),
    // Collections.
    FORWARDER(ZRFMgrCreateCollectionCntl), FORWARDER(ZRFMgrAddCntlToCollection),
    FORWARDER(ZRFMgrGetCollectionCntl), FORWARDER(ZRFMgrGetCntlFromCollection),
    FORWARDER(ZRFMgrUpdateCollectionCntl), FORWARDER(ZRFMgrDeleteCollectionCntl),
    FORWARDER(ZRFMgrIsRecursiveCollection),
    // Legacy output controls.
    FORWARDER(ZRFMgrCreateOutputControl), FORWARDER(ZRFMgrAppendMathExpression),
    FORWARDER(ZRFMgrAddMathExpression), FORWARDER(ZRFMgrAppendOutputLookupEntry),
    FORWARDER(ZRFMgrAddOutputLookupEntry), FORWARDER(ZRFMgrGetOutputControl),
    FORWARDER(ZRFMgrGetFirstOutputControl), FORWARDER(ZRFMgrGetNextOutputControl),
    FORWARDER(ZRFMgrGetFirstLookupEntry), FORWARDER(ZRFMgrGetNextLookupEntry),
    FORWARDER(ZRFMgrGetFirstMathExpression), FORWARDER(ZRFMgrGetNextMathExpression),
    FORWARDER(ZRFMgrUpdateOutputControl), FORWARDER(ZRFMgrDeleteOutputControl),
    // Maps, field mappings and map links.
    FORWARDER(ZRFMgrCreateMap), FORWARDER(ZRFMgrUpdateMap), FORWARDER(ZRFMgrDeleteMap),
    FORWARDER(ZRFMgrGetMapInfo), FORWARDER(ZRFMgrGetFirstMap), FORWARDER(ZRFMgrGetNextMap),
    FORWARDER(ZRFMgrCreateFieldMapping), FORWARDER(ZRFMgrUpdateFieldMapping),
    FORWARDER(ZRFMgrDeleteFieldMapping), FORWARDER(ZRFMgrGetFieldMapping),
    FORWARDER(ZRFMgrGetFirstFieldMapping), FORWARDER(ZRFMgrGetNextFieldMapping),
    FORWARDER(ZRFMgrCreateMapLink), FORWARDER(ZRFMgrDeleteMapLink), FORWARDER(ZRFMgrGetFirstMapLink),
    FORWARDER(ZRFMgrGetNextMapLink),
    // Plug-in definitions.
    FORWARDER(ZRFMgrCreatePlugin), FORWARDER(ZRFMgrCreatePluginInstance),
    FORWARDER(ZRFMgrCreatePluginMetaData), FORWARDER(ZRFMgrGetPluginInfo), FORWARDER(ZRFMgrGetPlugin),
    FORWARDER(ZRFMgrUpdatePlugin),
    // Format groups.
    FORWARDER(ZRFMgrGetFormatGroupInfo), FORWARDER(ZRFMgrGetFormatGroupInfoById),
    FORWARDER(ZRFMgrCreateFormatGroup), FORWARDER(ZRFMgrDeleteFormatGroup),
    FORWARDER(ZRFMgrGetFirstFormatGroup), FORWARDER(ZRFMgrGetNextFormatGroup),
    FORWARDER(ZRFMgrAddFormatGroupItem), FORWARDER(ZRFMgrRemoveFormatGroupItem),
    FORWARDER(ZRFMgrGetFirstFormatGroupItem), FORWARDER(ZRFMgrGetNextFormatGroupItem),
    // Format removal.
    FORWARDER(ZRFMgrRemoveFormat),
};

#undef FORWARDER
// clang-format on

TEST(FMgrCNames, EveryFunctionIsExportedUnderItsNameAndNoOtherOperationIs) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the check looks
    // at the library this program really uses and does not load a second copy from the path.
    void* library = dlopen(XRFORMATS_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    std::set<std::string> names;
    for (const Forwarder& f : kForwarders) {
        names.insert(f.name);
        void* found = dlsym(library, f.name);
        EXPECT_NE(found, nullptr) << f.name;
        // The address the test was linked with has to be the one the library exports. A copy of
        // the function built into the test program would have the right name but another address.
        EXPECT_EQ(found, f.address) << f.name;
    }
    // The names go into a set, so a row listed twice counts once and cannot hide a missing one.
    EXPECT_EQ(153u, names.size());
    for (const char* name : {"ZRFMgrOpen", "ZRFMgrInit", "ZRFMgrSetUserID", "ZRFMgrClose"}) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    // Operations that stay with the class interface.
    for (const char* name : {"ZRFMgrUpdateCurrentFieldInOutputFormat", "ZRFMgrCreateCntl", "ZRFMgrGetField",
                             "ZRFMgrGetDataTypeName", "ZRFMgrUpdateCntl", "ZRFMgrDeleteNameValuePairs",
                             "ZRFMgrCreateDateTimeFormatString", "ZRFMgrCreateMappingObject",
                             "ZRFMgrDeleteMappingObject", "ZRFMgrGetMap", "ZRFMgrPutMap", "ZRFMgrLoadMap",
                             "ZRFMgrSaveMap", "ZRFMgrGetMapSize", "ZRFMgrGetMapEntry", "ZRFMgrDumpMap",
                             "ZRFMgrClearAllMapLinks", "ZRFMgrDeleteCntl", "ZRFMgrGetCodeId"}) {
        EXPECT_EQ(dlsym(library, name), nullptr) << name;
    }
    // Even with RTLD_NOLOAD, a successful dlopen counts as one more use of the library. This gives
    // that use back.
    dlclose(library);
}

// The other arguments are zeros as well, so the functions have to answer before they look at a
// name, a record or an output pointer. With no handle there is no error number to read, and the
// zero or null result is the whole answer.
TEST(FMgrCNullHandle, EveryFunctionAnswersZeroOrNullAndCloseIgnoresIt) {
    for (const Forwarder& f : kForwarders) EXPECT_EQ(0, f.callNull()) << f.name;
    ZRFMgrClose(nullptr);
    EXPECT_EQ(nullptr, ZRFMgrOpen(nullptr));
    EXPECT_EQ(nullptr, ZRFMgrInit(nullptr));
    EXPECT_EQ(0, ZRFMgrSetUserID(nullptr, "usr1"));
}

// ---- records ----

ZRFMgrOutFieldInfo outField(const std::string& field, const std::string& control) {
    auto r = blank<ZRFMgrOutFieldInfo>();
    put(r.fieldName, field);
    put(r.controlName, control);
    return r;
}

// The repeat indicator and repeat termination keep their blank values here. A test that wants a
// repeating child sets them itself, as makeDefinitions does for REPEATED.
ZRFMgrRepeatFormatInfo childRecord(const std::string& child, const std::string& delimiter = "") {
    auto r = blank<ZRFMgrRepeatFormatInfo>();
    put(r.childFormatName, child);
    put(r.repeatDelimiter, delimiter);
    return r;
}

// Version 0 leaves the number to the manager. Two creates of the same name with it give versions 1
// and 2, and a GetMapInfo with it finds the highest.
ZRFMgrMapInfo mapRecord(const std::string& name, int32_t version = 0) {
    auto m = blank<ZRFMgrMapInfo>();
    put(m.mapName, name);
    m.mapVersion = version;
    return m;
}

ZRFMgrFormatGroupInfo groupRecord(const std::string& group, const std::string& format = "") {
    auto g = blank<ZRFMgrFormatGroupInfo>();
    put(g.groupName, group);
    put(g.formatName, format);
    return g;
}

// The routine name "chk" is a fixed marker that the read by name expects to get back.
ZRFMgrUserDefTypeInfo typeRecord(const std::string& name) {
    auto t = blank<ZRFMgrUserDefTypeInfo>();
    put(t.userDefTypeName, name);
    put(t.nativeTypeName, "Ascii_String");
    put(t.validationRoutineName, "chk");
    return t;
}

// The library name and application id are fixed values that the GetPluginInfo check later compares
// with what it read.
ZRFMgrPluginInfo pluginRecord(const std::string& name) {
    ZRFMgrPluginInfo p;
    std::memset(&p, 0, sizeof p);
    put(p.pluginName, name);
    put(p.pluginLibraryName, "libx.so", sizeof p.pluginLibraryName);
    put(p.pluginFactoryName, "makeX", sizeof p.pluginFactoryName);
    p.pluginAppId = 7;
    return p;
}

// A handle from ZRFMgrOpen, closed through ZRFMgrClose.
struct HandleCloser {
    // std::unique_ptr does not call its deleter for a null pointer, so a failed open closes
    // nothing.
    void operator()(ZRFMgrDB* h) const { ZRFMgrClose(h); }
};
using Handle = std::unique_ptr<ZRFMgrDB, HandleCloser>;

// A DbmsSession over a session that still answers its usable check with 0.
class UnusableSession : public DbmsSession {
  public:
    // The wrapped session is a real one, so a refusal can come only from isUsable answering 0 and
    // not from a missing session.
    explicit UnusableSession(ZRSesDBBase* s) : DbmsSession(s) {}
    int isUsable() const override { return 0; }
};

// Opens one handle per test through the C function and works through it. It is opened after the
// base class has its session and closed before the base class takes that session down, because the
// manager behind it works over that session.
class FMgrCTest : public qorv::testing::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped()) return;
        m_handle.reset(ZRFMgrOpen(&session()));
        ASSERT_NE(nullptr, m_handle);
        ASSERT_EQ(0, ZRFMgrGetErrorNo(h()));
    }
    void TearDown() override {
        m_handle.reset();
        DbTest::TearDown();
    }
    ZRFMgrDB* h() { return m_handle.get(); }
    int err() { return ZRFMgrGetErrorNo(h()); }
    // The C function takes a writable name, so the text is copied first. It writes the id only
    // when it finds the component, so the 0 set here is what a caller gets for an unknown name.
    int32_t idOf(const std::string& name, int hierarchy) {
        std::string n = name;
        int32_t id = 0;
        ZRFMgrGetComponentId(h(), n.data(), hierarchy, &id);
        return id;
    }
    // ASSERT needs a function that returns void, and on failure it leaves only this helper. The
    // calling test then goes on and fails again at the first step that needs the field.
    void makeField(const std::string& name) {
        ZRFMgrFieldInfo f = fieldRecord(name);
        ASSERT_EQ(1, ZRFMgrCreateField(h(), &f)) << name << " " << err();
    }
    // Creates a flat input format with no length and no termination, the form that lets the tests
    // append fields without caring about message layout.
    void makeInputFormat(const std::string& name) {
        ZRFMgrFormatInfo f = formatRecord(name, true);
        ZRFMgrFlatFormatInfo flat = flatRecord();
        ASSERT_EQ(1, ZRFMgrCreateFormat(h(), &f, &flat)) << name << " " << err();
    }

  private:
    Handle m_handle;
};
QORV_DB_TEST_BACKENDS(FMgrCTest);

TEST_P(FMgrCTest, InitTakesOnlyAUsableSessionWithItsInterface) {
    // The three wrappers differ in one respect at a time: no session at all, a real session
    // reported as unusable, and a real usable one.
    DbmsSession none(nullptr);
    UnusableSession unusable(&session());
    DbmsSession usable(&session());
    EXPECT_EQ(nullptr, ZRFMgrInit(&none));
    EXPECT_EQ(nullptr, ZRFMgrInit(&unusable));

    Handle handle(ZRFMgrInit(&usable));
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(0, ZRFMgrGetErrorNo(handle.get()));
    // A handle that merely is not null would prove little. The create and the row count show that
    // it writes through the session inside the wrapper.
    ZRFMgrFieldInfo f = fieldRecord("F");
    EXPECT_EQ(1, ZRFMgrCreateField(handle.get(), &f));
    EXPECT_EQ(1, countRows("ZRF_FLD", "FLD_NAME = 'F'"));
}

TEST_P(FMgrCTest, SetUserIdSetsTheSessionPropertyOnlyForAUserOverAUsableSession) {
    DbmsSession none(nullptr);
    UnusableSession unusable(&session());
    DbmsSession usable(&session());
    struct Case {
        const char* what;
        DbmsSession* session;
        const char* user;
        short result;
    };
    // Each row has one thing wrong. The first two fail on the session although the user is good,
    // and the last two fail on the user although the session is good.
    const Case refused[] = {
        {"no session interface", &none, "usr1", 0},
        {"unusable session", &unusable, "usr1", 0},
        {"null user", &usable, nullptr, 0},
        {"empty user", &usable, "", 0},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(c.result, ZRFMgrSetUserID(c.session, c.user)) << c.what;
        // Read from the fixture's own session, which the unusable and usable wrappers share. A
        // refused call that still wrote the property would show here.
        EXPECT_EQ(nullptr, session().getProperty(ZR_SES_USER_ID)) << c.what;
    }
    EXPECT_EQ(1, ZRFMgrSetUserID(&usable, "usr1"));
    ASSERT_NE(nullptr, session().getProperty(ZR_SES_USER_ID));
    EXPECT_STREQ("usr1", session().getProperty(ZR_SES_USER_ID));
    // An empty user is refused again after a good one has been set, and the earlier user stays in
    // place.
    EXPECT_EQ(0, ZRFMgrSetUserID(&usable, ""));
    EXPECT_STREQ("usr1", session().getProperty(ZR_SES_USER_ID));
}

TEST_P(FMgrCTest, CreatesDrawTheNextCounterIdAndAppendsGoToTheEnd) {
    // Counters moved away from the first ids, so an explicit id could not pass for a drawn one.
    exec("UPDATE ZRF_ID_CNTR SET SEQ_NUM = 41 WHERE ID_TYPE = 'ZRF_FMT'");
    exec("UPDATE ZRF_ID_CNTR SET SEQ_NUM = 51 WHERE ID_TYPE = 'ZRF_INPUT_CNTL'");
    exec("UPDATE ZRF_ID_CNTR SET SEQ_NUM = 61 WHERE ID_TYPE = 'ZRF_OUT_MSTR'");

    makeInputFormat("IN");
    // The counter holds the last id given out, so 41 there makes this format 42. In the same way
    // 51 gives the parse control 52, and 61 gives the output master 62.
    EXPECT_EQ(42, queryInt("SELECT FMT_ID FROM ZRF_FMT WHERE FMT_NAME = 'IN'"));
    ZRFMgrParseControlInfo pc = parseRecord("PC");
    ASSERT_EQ(1, ZRFMgrCreateParseControl(h(), &pc)) << err();
    EXPECT_EQ(52, queryInt("SELECT INPUT_CNTL_ID FROM ZRF_INPUT_CNTL WHERE CNTL_NAME = 'PC'"));
    ZRFMgrOutMstrCntlInfo master = cntlkit::master("OM");
    ASSERT_EQ(1, ZRFMgrCreateOutMstrCntl(h(), &master)) << err();
    EXPECT_EQ(62, queryInt("SELECT OUTPUT_CNTL_ID FROM ZRF_OUT_MSTR WHERE CNTL_NAME = 'OM'"));

    ZRFMgrFormatInfo out = formatRecord("OUT", false);
    ZRFMgrFlatFormatInfo outFlat = flatRecord();
    ASSERT_EQ(1, ZRFMgrCreateFormat(h(), &out, &outFlat)) << err();
    // Input and output formats draw from the same counter, so the output format gets the number
    // after IN.
    EXPECT_EQ(43, queryInt("SELECT FMT_ID FROM ZRF_FMT WHERE FMT_NAME = 'OUT'"));

    // Each field is created before it is appended, and the appends refer to PC and OM by name, so
    // both controls have to exist by now. The input and the output format get the same three
    // fields in the same order.
    for (const char* name : {"A", "B", "C"}) {
        makeField(name);
        ZRFMgrInFieldInfo in = inField(name, "PC");
        ASSERT_EQ(1, ZRFMgrAppendFieldToInputFormat(h(), "IN", &in)) << name << " " << err();
        ZRFMgrOutFieldInfo o = outField(name, "OM");
        ASSERT_EQ(1, ZRFMgrAppendFieldToOutputFormat(h(), "OUT", &o)) << name << " " << err();
    }
    // The names have one letter each, so joining them as they are read gives the order as a short
    // string.
    std::string inOrder, outOrder;
    ZRFMgrInFieldInfo in = blank<ZRFMgrInFieldInfo>();
    // The first call starts the walk and the following calls continue it on the same handle, until
    // a result other than 1 ends the loop.
    for (int r = ZRFMgrGetFirstFieldFromInputFormat(h(), "IN", &in); r == 1;
         r = ZRFMgrGetNextFieldFromInputFormat(h(), &in)) {
        inOrder += in.fieldName;
    }
    ZRFMgrOutFieldInfo o = blank<ZRFMgrOutFieldInfo>();
    for (int r = ZRFMgrGetFirstFieldFromOutputFormat(h(), "OUT", &o); r == 1;
         r = ZRFMgrGetNextFieldFromOutputFormat(h(), &o)) {
        outOrder += o.fieldName;
    }
    EXPECT_EQ("ABC", inOrder);
    EXPECT_EQ("ABC", outOrder);
    // Exactly three rows with numbers from 1 to 3 are expected. Together with the order read
    // above, this shows that each append took the next number after the last.
    EXPECT_EQ(3, countRows("ZRF_INPUT_FMT_FLD", "FMT_ID = 42 AND SEQ_NUM IN (1, 2, 3)"));
    EXPECT_EQ(3, countRows("ZRF_OUT_FMT_FLD", "FMT_ID = 43 AND SEQ_NUM IN (1, 2, 3)"));
}

TEST_P(FMgrCTest, NoCallMakesACollectionOrCompoundFormatHoldItself) {
    const auto collection = [&](const char* name) {
        auto c = cntlkit::collection(name);
        return ZRFMgrCreateCollectionCntl(h(), &c);
    };
    // The member is given by name and kind, and the kind is fixed to collection because only a
    // collection can lead back to itself.
    const auto addMember = [&](const char* to, const char* name) {
        auto m = cntlkit::member(name, ZR_CNTL_COLLECTION);
        return ZRFMgrAddCntlToCollection(h(), to, -1, &m);
    };
    // A compound format has children instead of a flat body, so null is passed where the flat
    // record would go.
    const auto compound = [&](const char* name) {
        ZRFMgrFormatInfo f = formatRecord(name, true, true);
        return ZRFMgrCreateFormat(h(), &f, nullptr);
    };
    const auto appendChild = [&](const char* to, const char* name) {
        auto r = blank<ZRFMgrRepeatFormatInfo>();
        put(r.childFormatName, name);
        return ZRFMgrAppendFormatToFormat(h(), to, &r);
    };
    for (const char* name : {"CA", "CB"}) ASSERT_EQ(1, collection(name)) << err();
    for (const char* name : {"FA", "FB"}) ASSERT_EQ(1, compound(name)) << err();
    // Sets up one legal link of each sort: CA holds CB, and FA holds FB. The cases below then try
    // to close the circle.
    ASSERT_EQ(1, addMember("CA", "CB")) << err();
    ASSERT_EQ(1, appendChild("FA", "FB")) << err();
    const auto dump = [&] { return qorv::testing::dumpTables(session(), qorv::testing::kFormatTables); };
    // Taken after the legal links are in place, so each refused call is compared with this state
    // and must not leave half a link behind.
    const std::string before = dump();
    struct Case {
        const char* what;
        std::function<int()> call;
    };
    // For each sort there is the direct case, a thing into itself, and the case one step away.
    // Putting CA into CB would make CA hold CB and CB hold CA, and following the members would not
    // end.
    const Case cases[] = {
        {"a collection into itself", [&] { return addMember("CA", "CA"); }},
        {"a collection into one it holds", [&] { return addMember("CB", "CA"); }},
        {"a compound format into itself", [&] { return appendChild("FA", "FA"); }},
        {"a compound format into one it holds", [&] { return appendChild("FB", "FA"); }},
    };
    for (const Case& c : cases) {
        // The result, the error number and the stored rows are checked together, because a call
        // could report the refusal and still have written something.
        EXPECT_EQ(0, c.call()) << c.what;
        EXPECT_EQ(-2643, err()) << c.what;
        EXPECT_EQ(before, dump()) << c.what;
    }
    // Emptied by an update, a collection still may not take one that holds it.
    auto cb = cntlkit::collection("CB");
    ASSERT_EQ(1, ZRFMgrUpdateCollectionCntl(h(), "CB", &cb)) << err();
    // CA still lists CB as a member, so adding CA here would close the same circle. The check has
    // to follow what CA holds and cannot stop at CB having no members.
    EXPECT_EQ(0, addMember("CB", "CA"));
    EXPECT_EQ(-2643, err());
}

TEST_P(FMgrCTest, ByIdReadsTakeThePointerOrTheValue) {
    makeInputFormat("F1");
    makeInputFormat("F2");
    makeField("A");
    makeField("B");
    ZRFMgrFormatGroupInfo g1 = groupRecord("G1"), g2 = groupRecord("G2");
    ASSERT_EQ(1, ZRFMgrCreateFormatGroup(h(), &g1));
    ASSERT_EQ(1, ZRFMgrCreateFormatGroup(h(), &g2));

    // The id belongs to the second of two formats, so a call that ignored the id and returned the
    // first row would give F1 and fail. The field and the group below are chosen in the same way.
    const uint32_t formatId = static_cast<uint32_t>(idOf("F2", ZRHierFormat));
    ASSERT_NE(0u, formatId);
    ZRFMgrFormatInfo f = blank<ZRFMgrFormatInfo>();
    ZRFMgrFlatFormatInfo flat = blank<ZRFMgrFlatFormatInfo>();
    // Formats and format groups take the address of the id, and fields take the id itself. Callers
    // have to keep to this difference, since both forms are part of the C interface.
    ASSERT_EQ(1, ZRFMgrGetFormatById(h(), &formatId, &f, &flat)) << err();
    EXPECT_STREQ("F2", f.formatName);
    // The plus sign makes an int out of the small member. The test library then compares and
    // prints it as a number and holds no reference into the record.
    EXPECT_EQ(1, +f.inputInd);

    const uint32_t fieldId = static_cast<uint32_t>(idOf("B", ZRHierField));
    ASSERT_NE(0u, fieldId);
    ZRFMgrFieldInfo field = blank<ZRFMgrFieldInfo>();
    ASSERT_EQ(1, ZRFMgrGetFieldById(h(), fieldId, &field)) << err();
    EXPECT_STREQ("B", field.fieldName);

    const uint32_t groupId = static_cast<uint32_t>(idOf("G2", ZRHierFormatGroup));
    ASSERT_NE(0u, groupId);
    ZRFMgrFormatGroupInfo group = blank<ZRFMgrFormatGroupInfo>();
    ASSERT_EQ(1, ZRFMgrGetFormatGroupInfoById(h(), &groupId, &group)) << err();
    EXPECT_STREQ("G2", group.groupName);

    // A missing id pointer is refused as a missing name is.
    EXPECT_EQ(0, ZRFMgrGetFormatById(h(), nullptr, &f, &flat));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, ZRFMgrGetFormatGroupInfoById(h(), nullptr, &group));
    EXPECT_EQ(-2601, err());
}

TEST_P(FMgrCTest, ComponentIdIsWrittenOnlyWhenFound) {
    makeField("AMOUNT");
    // Both records ask for version 0, so the creates number them 1 and 2. The last check then
    // expects the id of version 2.
    ZRFMgrMapInfo v1 = mapRecord("M"), v2 = mapRecord("M");
    ASSERT_EQ(1, ZRFMgrCreateMap(h(), &v1)) << err();
    ASSERT_EQ(1, ZRFMgrCreateMap(h(), &v2)) << err();

    char unknown[] = "NoSuch";
    // The 77 is a marker no look-up here should produce. It has to survive both failures, the
    // unknown name and the kind 23 that names no component, so callers can rely on their variable
    // being left alone.
    int32_t id = 77;
    EXPECT_EQ(0u, ZRFMgrGetComponentId(h(), unknown, ZRHierField, &id));
    EXPECT_EQ(77, id);
    EXPECT_EQ(0u, ZRFMgrGetComponentId(h(), unknown, 23, &id));
    EXPECT_EQ(77, id);

    char amount[] = "AMOUNT";
    // On success the id comes back twice, as the result and through the pointer, and both must
    // equal the stored row.
    const uint32_t found = ZRFMgrGetComponentId(h(), amount, ZRHierField, &id);
    EXPECT_EQ(static_cast<uint32_t>(queryInt("SELECT FLD_ID FROM ZRF_FLD WHERE FLD_NAME = 'AMOUNT'")), found);
    EXPECT_EQ(static_cast<int32_t>(found), id);
    // The output pointer may be null when the caller needs just the result.
    EXPECT_EQ(found, ZRFMgrGetComponentId(h(), amount, ZRHierField, nullptr));

    // A map resolves to its latest version.
    char map[] = "M";
    EXPECT_EQ(static_cast<uint32_t>(
                  queryInt("SELECT ID FROM ZR_CMPNT WHERE TYPE = 29 AND NAME = 'M' AND VERSION = 2")),
              ZRFMgrGetComponentId(h(), map, ZRHierMap, &id));
}

TEST_P(FMgrCTest, ErrorMessageIsTheCataloguedTextForTheCallerToFree) {
    ZRFMgrFormatInfo f = blank<ZRFMgrFormatInfo>();
    // The flat record is null here and the failure is still reported as not found, so the missing
    // record is not what is refused.
    EXPECT_EQ(0, ZRFMgrGetFormat(h(), "NoSuch", &f, nullptr));
    ASSERT_EQ(-2605, err());
    char* text = ZRFMgrGetErrorMessage(h());
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ("The component was not found", text);
    // The text was allocated for the caller, so each successful call needs one free. Asking for
    // the text leaves the error number in place, as the next line checks.
    std::free(text);
    EXPECT_EQ(-2605, err());
}

// A session that throws (as a lost connection does) under an operation: 0 with the database error,
// whose report ends with the exception's text; nothing is thrown into the caller, and the handle goes
// on working.
TEST_P(FMgrCTest, AnOperationWhoseSessionThrowsAnswersTheDatabaseError) {
    // Created before any fault is set, so the look-up and the delete below have something real to
    // work on and cannot fail simply because the field is missing.
    makeField("AMOUNT");
    char amount[] = "AMOUNT";
    ZRFMgrFieldInfo created = fieldRecord("CREATED");
    ZRFMgrFieldInfo read = blank<ZRFMgrFieldInfo>();
    ZRFMgrFormatInfo format = formatRecord("FMT", true);
    ZRFMgrFlatFormatInfo flat = flatRecord();
    struct Case {
        const char* label;
        std::function<long long()> call;
    } cases[] = {
        {"CreateField", [&] { return ZRFMgrCreateField(h(), &created); }},
        {"GetFirstField", [&] { return ZRFMgrGetFirstField(h(), &read); }},
        {"GetComponentId", [&] { return ZRFMgrGetComponentId(h(), amount, ZRHierField, nullptr); }},
        {"CreateFormat", [&] { return ZRFMgrCreateFormat(h(), &format, &flat); }},
        {"DeleteField", [&] { return ZRFMgrDeleteField(h(), "AMOUNT"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts at 1. If the call threw, the assignment would not happen and the 1 would fail the
        // check for 0 below.
        long long result = 1;
        {
            // The fault lives only inside this block. It is gone before the error text is asked
            // for and before the next case runs, so it strikes just the operation under test.
            zr::db::ScopedStatementFault fault(session(), 1, zr::db::StatementFault::Throw);
            EXPECT_NO_THROW(result = c.call());
            // Makes sure that the operation reached the failing statement. Without this, a call
            // that gave up earlier for another reason could pass as a handled exception.
            EXPECT_TRUE(fault.fired());
        }
        EXPECT_EQ(0, result);
        EXPECT_EQ(-2604, err());
        char* text = ZRFMgrGetErrorMessage(h());
        ASSERT_NE(nullptr, text);
        const std::string message = text;
        std::free(text);
        // The number alone would fit other database failures. Finding the injected text shows that
        // the exception's own words reach the caller through the report.
        EXPECT_NE(std::string::npos, message.find(zr::db::kInjectedFailureText)) << message;
    }
    // The same handle is used again without a fault. The field is also still stored once, so the
    // delete that failed has removed nothing.
    EXPECT_NE(0u, ZRFMgrGetComponentId(h(), amount, ZRHierField, nullptr)) << "the handle goes on working";
    EXPECT_EQ(1, countRows("ZRF_FLD", "FLD_NAME = 'AMOUNT'"));
}

TEST(FMgrCNoMemoryTest, AnOperationWithoutMemoryAnswersTheNoMemoryError) {
    qorv::testing::RecordingSession session(ZR_SES_TYPE_SQLITE);
    Handle handle(ZRFMgrOpen(&session));
    ASSERT_NE(nullptr, handle);
    // Switched on after the handle is open, because opening is expected to succeed. The create
    // then meets the shortage and has to answer with its own error number, without an exception
    // leaving the C function.
    session.setOutOfMemory(true);
    ZRFMgrFieldInfo f = fieldRecord("F");
    int result = 1;
    EXPECT_NO_THROW(result = ZRFMgrCreateField(handle.get(), &f));
    EXPECT_EQ(0, result);
    EXPECT_EQ(-2603, ZRFMgrGetErrorNo(handle.get()));
}

// ---- two users ----

class FMgrCUsersTest : public qorv::testing::TwoUserDbTest {
  protected:
    // Takes the handle as an argument, unlike the other fixture, because these tests work with
    // handles of several users.
    static int32_t idOf(ZRFMgrDB* h, const std::string& name, int hierarchy) {
        std::string n = name;
        int32_t id = 0;
        ZRFMgrGetComponentId(h, n.data(), hierarchy, &id);
        return id;
    }
    // Joins the format and the permission tables in one text, so a refused change is noticed in
    // the component's row as well as in its grants.
    std::string dump() {
        return qorv::testing::dumpTables(session(), qorv::testing::kFormatTables) +
               qorv::testing::dumpTables(session(), qorv::testing::kPermissionTables);
    }
};
QORV_DB_TEST_BACKENDS(FMgrCUsersTest);

TEST_P(FMgrCUsersTest, DeletesThroughAHandleRunTheOwnerTest) {
    Handle owner(ZRFMgrOpen(&ownerSession()));
    ASSERT_NE(nullptr, owner);
    ZRFMgrFieldInfo f = fieldRecord("F");
    ASSERT_EQ(1, ZRFMgrCreateField(owner.get(), &f));

    Handle other(ZRFMgrOpen(&otherSession()));
    ASSERT_NE(nullptr, other);
    const std::string before = dump();
    // The other user's handle is valid and the field exists, so the refusal rests on who is
    // asking. The dump shows that the attempt stored nothing, not even in the permission tables.
    EXPECT_EQ(0, ZRFMgrDeleteField(other.get(), "F"));
    EXPECT_EQ(-5022, ZRFMgrGetErrorNo(other.get()));
    EXPECT_EQ(before, dump());

    // The owner's delete of the same field succeeds right after, so the refusal before was not
    // caused by the state of the field.
    EXPECT_EQ(1, ZRFMgrDeleteField(owner.get(), "F"));
    EXPECT_EQ(0, countRows("ZRF_FLD", "FLD_NAME = 'F'"));
}

// What OWNER makes through the C functions alone: T (AMOUNT), TT of TT1 (P1) and TT2 (P2), and one
// component of every other kind. Returns each made component with its hierarchy id.
std::vector<std::pair<std::string, int>> makeDefinitions(ZRFMgrDB* h) {
    std::vector<std::pair<std::string, int>> made;
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; the calling
    // test checks for failures afterwards. A hierarchy of 0 marks a step that makes no component
    // of its own, such as an append, and keeps it out of the returned list.
    auto ok = [&](int result, const std::string& name, int hierarchy) {
        EXPECT_EQ(1, result) << name << " " << ZRFMgrGetErrorNo(h);
        if (hierarchy != 0) made.emplace_back(name, hierarchy);
    };
    // The fields and the parse control come first, because the appends that follow refer to them
    // by name.
    for (const char* name : {"AMOUNT", "P1", "P2"}) {
        ZRFMgrFieldInfo f = fieldRecord(name);
        ok(ZRFMgrCreateField(h, &f), name, ZRHierField);
    }
    ZRFMgrParseControlInfo pc = parseRecord("PC");
    ok(ZRFMgrCreateParseControl(h, &pc), "PC", ZRHierParseControl);

    ZRFMgrFormatInfo t = formatRecord("T", true);
    ZRFMgrFlatFormatInfo tFlat = flatRecord();
    ok(ZRFMgrCreateFormat(h, &t, &tFlat), "T", ZRHierFormat);
    ZRFMgrInFieldInfo amount = inField("AMOUNT", "PC");
    ok(ZRFMgrAppendFieldToInputFormat(h, "T", &amount), "T/AMOUNT", 0);

    for (const auto& [child, field] : {std::pair{"TT1", "P1"}, std::pair{"TT2", "P2"}}) {
        ZRFMgrFormatInfo c = formatRecord(child, true);
        // Each child format has length 3 and termination 2, so the message "abcdef" is later split
        // into "abc" for TT1 and "def" for TT2.
        ZRFMgrFlatFormatInfo body = flatRecord(3, 2);
        ok(ZRFMgrCreateFormat(h, &c, &body), child, ZRHierFormat);
        ZRFMgrInFieldInfo in = inField(field, "PC");
        ok(ZRFMgrAppendFieldToInputFormat(h, child, &in), field, 0);
    }
    // TT is compound and has no flat body. The children are appended in the order in which they
    // should take their share of the message.
    ZRFMgrFormatInfo tt = formatRecord("TT", true, true);
    ok(ZRFMgrCreateFormat(h, &tt, nullptr), "TT", ZRHierFormat);
    for (const char* child : {"TT1", "TT2"}) {
        ZRFMgrRepeatFormatInfo r = childRecord(child);
        ok(ZRFMgrAppendFormatToFormat(h, "TT", &r), child, 0);
    }

    // The other kinds, each with the literals it can refer to.
    ZRFMgrLiteralInfo comma = literalRecord("COMMA", ",");
    ok(ZRFMgrCreateLiteral(h, &comma), "COMMA", ZRHierLiteral);
    ZRFMgrDelimiterInfo semi = fmgrkit::delimiterRecord("SEMI", ";");
    // A delimiter is listed under the literal kind, since that is the kind its id is later looked
    // up by. COMMA and SEMI exist before the controls and formats that name them.
    ok(ZRFMgrCreateDelimiter(h, &semi), "SEMI", ZRHierLiteral);
    // Fills each reference to a literal that a parse control has: data delimiter, tag, tag
    // delimiter, length delimiter and regular expression. The column check at the end of the parse
    // test needs a non-zero value in every one of those columns.
    ZRFMgrParseControlInfo tagged = parseRecord("TAGGED");
    tagged.fieldType = 2;
    tagged.tagType = 1;
    tagged.tagLength = 2;
    std::memcpy(tagged.tagValue, "T:", 2);
    tagged.dataTermination = 1;
    put(tagged.dataDelimiter, "COMMA");
    put(tagged.tagDelimiter, "SEMI");
    put(tagged.lengthDelimiter, "COMMA");
    put(tagged.regExpLiteralName, "SEMI");
    ok(ZRFMgrCreateParseControl(h, &tagged), "TAGGED", ZRHierParseControl);
    // Names SEMI as its delimiter, which gives the flat format table a row with a real literal
    // reference. T, TT1 and TT2 keep the default "NONE".
    ZRFMgrFormatInfo delimited = formatRecord("DELIMITED", true);
    ZRFMgrFlatFormatInfo delimitedFlat = flatRecord(0, 1, "SEMI");
    ok(ZRFMgrCreateFormat(h, &delimited, &delimitedFlat), "DELIMITED", ZRHierFormat);
    ZRFMgrFormatInfo repeated = formatRecord("REPEATED", true, true);
    ok(ZRFMgrCreateFormat(h, &repeated, nullptr), "REPEATED", ZRHierFormat);
    // Repeats DELIMITED with COMMA between the repetitions, so the compound format table also has
    // a row whose repeat delimiter is a real literal.
    ZRFMgrRepeatFormatInfo repeatChild = childRecord("DELIMITED", "COMMA");
    repeatChild.repeatInd = 1;
    repeatChild.repeatTermination = 1;
    ok(ZRFMgrAppendFormatToFormat(h, "REPEATED", &repeatChild), "REPEATED/DELIMITED", 0);

    // The value controls from here on use both ways of giving a value. SUB passes its texts "a"
    // and "b" directly, while DEF names the stored literal COMMA. Either way the column is
    // expected to end up pointing to a literal row.
    ZRFMgrSubstituteCntlInfo sub = cntlkit::substitute("SUB", "", "a", "", "b");
    ok(ZRFMgrCreateSubstituteCntl(h, &sub), "SUB", ZRHierSubstitute);
    ZRFMgrPrePostFixCntlInfo affix = cntlkit::affix("FIX", "", "<", 1);
    ok(ZRFMgrCreatePrePostFixCntl(h, &affix), "FIX", ZRHierPrePostFix);
    ZRFMgrDefaultCntlInfo deflt = cntlkit::deflt("DEF", "COMMA", "");
    ok(ZRFMgrCreateDefaultCntl(h, &deflt), "DEF", ZRHierDefault);
    ZRFMgrLengthCntlInfo length = cntlkit::length("LEN", "", "_", 8);
    ok(ZRFMgrCreateLengthCntl(h, &length), "LEN", ZRHierLength);
    ZRFMgrSubStringCntlInfo substring = cntlkit::substring("SUBSTR", 1, 2, "", "*");
    ok(ZRFMgrCreateSubStringCntl(h, &substring), "SUBSTR", ZRHierSubString);
    ZRFMgrTrimCntlInfo trim = cntlkit::trim("TRIM", "", " ", 3);
    ok(ZRFMgrCreateTrimCntl(h, &trim), "TRIM", ZRHierTrim);
    ZRFMgrUserExitCntlInfo exit = cntlkit::userExit("EXIT", "routine");
    ok(ZRFMgrCreateUserExitCntl(h, &exit), "EXIT", ZRHierUserExit);
    ZRFMgrMathExpCntlInfo math = cntlkit::math("MATH", 2);
    ok(ZRFMgrCreateMathExpCntl(h, &math), "MATH", ZRHierMathExp);
    // The segment goes into an expression that already exists, so MATH is created first.
    ZRFMgrMathExpCntlSegmentInfo piece = cntlkit::piece("1 + 2");
    ok(ZRFMgrAppendSegmentToMathExpCntl(h, "MATH", &piece), "MATH/1", 0);
    ZRFMgrCollectionCntlInfo coll = cntlkit::collection("COLL");
    ok(ZRFMgrCreateCollectionCntl(h, &coll), "COLL", ZRHierCollection);
    // LEN has to be stored before the collection can take it as a member, and COLL before the
    // output master below can name it as its child control.
    ZRFMgrCntlInfo member = cntlkit::member("LEN", ZR_CNTL_LENGTH);
    ok(ZRFMgrAddCntlToCollection(h, "COLL", 0, &member), "COLL/LEN", 0);
    ZRFMgrOutMstrCntlInfo master = cntlkit::master("MASTER", 2);
    master.tagType = 1;
    // put returns the length of the copied text, and the record carries that length beside the
    // bytes. The tag and the fixed field value give the two literal columns of the output master
    // something to point to.
    master.tagValueLen = put(master.tagValue, "X:");
    master.fldValueLen = put(master.fldValue, "fixed");
    put(master.childCntlName, "COLL");
    master.childCntlType = ZR_CNTL_COLLECTION;
    ok(ZRFMgrCreateOutMstrCntl(h, &master), "MASTER", ZRHierOutputControl);
    ZRFMgrMapInfo map = mapRecord("MAP");
    ok(ZRFMgrCreateMap(h, &map), "MAP", ZRHierMap);
    ZRFMgrFormatGroupInfo group = groupRecord("GROUP");
    ok(ZRFMgrCreateFormatGroup(h, &group), "GROUP", ZRHierFormatGroup);
    return made;
}

TEST_P(FMgrCUsersTest, WhatTheCFunctionsMakeTheEngineParses) {
    Handle owner(ZRFMgrOpen(&ownerSession()));
    ASSERT_NE(nullptr, owner);
    const auto made = makeDefinitions(owner.get());
    // The helper reports failures without stopping. This ends the test if anything was not made,
    // since parsing with half the definitions would only add misleading failures.
    ASSERT_FALSE(HasFailure());

    // The engine reads through a session of its own, so it depends on what was stored and not on
    // anything the owner's handle still holds. The inner block destroys the Formatter before this
    // session goes.
    std::unique_ptr<ZRSesDBBase> reader = db().openSession();
    ASSERT_NE(nullptr, reader);
    {
        Formatter f(reader.get());
        // The engine's functions take writable text, so names and messages are kept in strings
        // whose data can be passed.
        std::string t = "T", tt = "TT", amount = "AMOUNT", p1 = "P1", p2 = "P2";
        std::string flatData = "150", compoundData = "abcdef";
        // The 3 is the length of "150"; the compound message below passes 6 for "abcdef". T has no
        // length or termination set, so AMOUNT takes the whole message.
        f.AddInputMessage(t.data(), flatData.data(), 3, 1);
        ASSERT_EQ(1, f.Parse()) << f.GetErrorMessage();
        const char* value = f.GetFieldAscii(amount.data(), 0);
        // A missing value comes back as null. Putting "(null)" in its place makes the comparison
        // fail with a readable text.
        EXPECT_STREQ("150", value ? value : "(null)");
        // Clears the first message, so the fields of TT are read from the second parse and not
        // from what T left behind.
        f.Cleanup();

        f.AddInputMessage(tt.data(), compoundData.data(), 6, 1);
        ASSERT_EQ(1, f.Parse()) << f.GetErrorMessage();
        // TT1 takes the first three characters and TT2 the rest, so these values check the order
        // of the children as well as their lengths.
        const char* first = f.GetFieldAscii(p1.data(), 0);
        const char* second = f.GetFieldAscii(p2.data(), 0);
        EXPECT_STREQ("abc", first ? first : "(null)");
        EXPECT_STREQ("def", second ? second : "(null)");
        f.Cleanup();
        f.ThreadCleanup();
    }

    // Every literal column the engine joins names a stored literal (0 is the seeded null literal).
    const std::pair<const char*, const char*> columns[] = {
        {"ZRF_INPUT_CNTL", "DATA_DELIM_ID"},
        {"ZRF_INPUT_CNTL", "TAG_ID"},
        {"ZRF_INPUT_CNTL", "TAG_DELIM_ID"},
        {"ZRF_INPUT_CNTL", "LEN_DELIM_ID"},
        {"ZRF_INPUT_CNTL", "LITRL_ID"},
        {"ZRF_FLAT_FMT", "DELIM_ID"},
        {"ZRF_COMPOUND_FMT", "REPEAT_DELIM_ID"},
        {"ZRF_OUT_MSTR", "FLD_VAL"},
        {"ZRF_OUT_MSTR", "TAG_ID"},
        {"ZRF_SUBSTITUTE", "IN_LITRL_ID"},
        {"ZRF_SUBSTITUTE", "OUT_LITRL_ID"},
        {"ZRF_FIX", "LITRL_ID"},
        {"ZRF_DEFAULT", "LITRL_ID"},
        {"ZRF_LGTH", "LITRL_ID"},
        {"ZRF_SUBSTRING", "PAD_CHAR_ID"},
        {"ZRF_TRIM", "TRIM_CHAR_ID"},
    };
    for (const auto& [table, column] : columns) {
        // The test for NULL is needed by itself, because in SQL a NULL compared with NOT IN is
        // neither true nor false and the row would not be counted.
        const std::string where =
            std::string(column) + " IS NULL OR " + column + " NOT IN (SELECT LITRL_ID FROM ZRF_LITRL)";
        EXPECT_EQ(0, countRows(table, where.c_str())) << table << "." << column;
        // The first check would also pass on an empty table or one that holds nothing but zeros.
        // This one demands at least one real reference in the column, so a definition removed from
        // makeDefinitions shows up here.
        EXPECT_LT(0, countRows(table, (std::string(column) + " <> 0").c_str()))
            << table << "." << column << " unused";
    }

    // Each component has its grant, owned by OWNER.
    for (const auto& [name, hierarchy] : made) {
        // The list holds names, while grants are stored by id. An id of 0 would mean that the
        // component cannot be found under the kind it was listed with.
        const int32_t id = idOf(owner.get(), name, hierarchy);
        ASSERT_NE(0, id) << name;
        // Goes from the component's grant to its permission list and on to the participant, and
        // keeps the entry whose Owner attribute is Granted. The key is compared as text, so the id
        // is turned into a string.
        const std::string owners = queryText(
            "SELECT P.PARTICIPANT_NAME FROM ZR_CMPNT_GRANT G, ZR_PERMISSION_LIST L, ZR_PARTICIPANT P "
            "WHERE G.HIERARCHY_ID = ? AND G.CMPNT_KEY = ? AND L.GRANT_ID = G.GRANT_ID "
            "AND L.PARTICIPANT_ID = P.PARTICIPANT_ID AND L.ATTR_NAME = 'Owner' AND L.ATTR_VAL = 'Granted'",
            {hierarchy, std::to_string(id)});
        EXPECT_EQ(ownerName(), owners) << name << " (" << hierarchy << ")";
    }
}

// ---- what the neighbouring programs rely on ----

TEST_P(FMgrCTest, WhatTheNeighboursRelyOn) {
    // Gives the checks the manager behind the handle as well, because reading a field by name and
    // reading a data type name are reached through the class and not through a C function.
    ZRFMgrDB& mo = *h();
    struct Contract {
        const char* what;
        std::function<void()> check;
    };
    // The contracts run in this order on one handle and one database. The first needs a database
    // without maps, so it has to stay ahead of those that create some. Names stored by one
    // contract are still there for the next, so a new one needs names of its own.
    const Contract contracts[] = {
        {"GetFirstMap before any map is made",
         [&] {
             ZRFMgrMapInfo map = mapRecord("");
             EXPECT_EQ(0, ZRFMgrGetFirstMap(&mo, &map));
             EXPECT_EQ(-2605, err());
         }},
        {"the rules store: open, GetFormat by name, close",
         [&] {
             // A second handle over the same session, closed at the end of this check. The format
             // it finds is made through the fixture's handle, so the two handles share the stored
             // data and not an error number.
             Handle store(ZRFMgrOpen(&session()));
             ASSERT_NE(nullptr, store);
             ZRFMgrFormatInfo f = blank<ZRFMgrFormatInfo>();
             // GetFormat is called here as a class method, and the cast tells the compiler that
             // the null stands for a name. Null and empty names count as bad input with -2601,
             // while a proper name that is not stored gives -2605.
             EXPECT_EQ(0, store->GetFormat(static_cast<const char*>(nullptr), &f, nullptr));
             EXPECT_EQ(-2601, store->GetErrorNo());
             EXPECT_EQ(0, store->GetFormat("", &f, nullptr));
             EXPECT_EQ(-2601, store->GetErrorNo());
             EXPECT_EQ(0, store->GetFormat("NoSuch", &f, nullptr));
             EXPECT_EQ(-2605, store->GetErrorNo());
             makeInputFormat("IN");
             f.guard = 0;  // not checked by this read
             // The flat record may be null when a caller wants just the format itself.
             EXPECT_EQ(1, store->GetFormat("IN", &f, nullptr));
             EXPECT_EQ(1, +f.inputInd);
             EXPECT_STREQ("IN", f.formatName);
         }},
        {"reads by name find what the creates stored",
         [&] {
             makeField("FLD");
             ZRFMgrFieldInfo field = blank<ZRFMgrFieldInfo>();
             EXPECT_EQ(1, mo.GetField("FLD", &field));
             EXPECT_STREQ("FLD", field.fieldName);

             ZRFMgrParseControlInfo pc = parseRecord("PC");
             ASSERT_EQ(1, ZRFMgrCreateParseControl(&mo, &pc));
             ZRFMgrParseControlInfo pcRead = blank<ZRFMgrParseControlInfo>();
             EXPECT_EQ(1, ZRFMgrGetParseControl(&mo, "PC", &pcRead));
             EXPECT_EQ(1, +pcRead.dataType);
             // The read hands over an array of name and value pairs that the caller has to release
             // with delete[]. Deleting null does nothing, so a control without pairs needs no
             // test.
             delete[] pcRead.nameValuePairs;

             ZRFMgrUserDefTypeInfo type = typeRecord("UDT");
             ASSERT_EQ(1, ZRFMgrCreateUserDefinedType(&mo, &type));
             ZRFMgrUserDefTypeInfo typeRead = blank<ZRFMgrUserDefTypeInfo>();
             EXPECT_EQ(1, ZRFMgrGetUserDefinedType(&mo, "UDT", &typeRead));
             EXPECT_STREQ("chk", typeRead.validationRoutineName);

             ZRFMgrLiteralInfo lit = literalRecord("LIT", "v");
             ASSERT_EQ(1, ZRFMgrCreateLiteral(&mo, &lit));
             ZRFMgrDelimiterInfo delim = fmgrkit::delimiterRecord("DLM", "|");
             ASSERT_EQ(1, ZRFMgrCreateDelimiter(&mo, &delim));
             // A delimiter is read through the literal call, just like a literal. The record goes
             // in with the name alone, and the value and its length come back in it.
             for (const auto& [name, value] : {std::pair{"LIT", "v"}, std::pair{"DLM", "|"}}) {
                 ZRFMgrLiteralInfo read = literalRecord(name, "");
                 EXPECT_EQ(1, ZRFMgrGetLiteral(&mo, ZRGetByName, &read)) << name;
                 EXPECT_EQ(value, fmgrkit::value(read)) << name;
             }

             ZRFMgrDefaultCntlInfo deflt = cntlkit::deflt("DEF", "", "d");
             ASSERT_EQ(1, ZRFMgrCreateDefaultCntl(&mo, &deflt));
             // The record to read into carries the key and otherwise empty values, so what is
             // compared afterwards must have come from the database. The reads of the other
             // controls below are prepared in the same way.
             ZRFMgrDefaultCntlInfo defltRead = cntlkit::deflt("DEF", "", "");
             EXPECT_EQ(1, ZRFMgrGetDefaultCntl(&mo, ZRGetByName, &defltRead));
             EXPECT_EQ("d", cntlkit::bytes(defltRead.value, defltRead.valueLen));

             ZRFMgrUserExitCntlInfo exit = cntlkit::userExit("EXIT", "routine");
             ASSERT_EQ(1, ZRFMgrCreateUserExitCntl(&mo, &exit));
             ZRFMgrUserExitCntlInfo exitRead = cntlkit::userExit("EXIT", "");
             EXPECT_EQ(1, ZRFMgrGetUserExitCntl(&mo, ZRGetByName, &exitRead));
             EXPECT_STREQ("routine", exitRead.exitRoutine);

             ZRFMgrPrePostFixCntlInfo affix = cntlkit::affix("FIX", "", "<", 2);
             ASSERT_EQ(1, ZRFMgrCreatePrePostFixCntl(&mo, &affix));
             ZRFMgrPrePostFixCntlInfo affixRead = cntlkit::affix("FIX", "", "", 0);
             // The place goes in as 0 and has to come back as 2. The length, substring and trim
             // reads below likewise start from 0 and expect the stored number.
             EXPECT_EQ(1, ZRFMgrGetPrePostFixCntl(&mo, ZRGetByName, &affixRead));
             EXPECT_EQ(2, +affixRead.place);

             ZRFMgrLengthCntlInfo length = cntlkit::length("LEN", "", "_", 8);
             ASSERT_EQ(1, ZRFMgrCreateLengthCntl(&mo, &length));
             ZRFMgrLengthCntlInfo lengthRead = cntlkit::length("LEN", "", "", 0);
             EXPECT_EQ(1, ZRFMgrGetLengthCntl(&mo, ZRGetByName, &lengthRead));
             EXPECT_EQ(8, +lengthRead.dataLen);

             ZRFMgrMathExpCntlInfo math = cntlkit::math("MATH", 3);
             ASSERT_EQ(1, ZRFMgrCreateMathExpCntl(&mo, &math));
             ZRFMgrMathExpCntlInfo mathRead = cntlkit::math("MATH");
             EXPECT_EQ(1, ZRFMgrGetMathExpCntl(&mo, ZRGetByName, &mathRead));
             EXPECT_EQ(3, +mathRead.decimalPrecision);

             ZRFMgrSubStringCntlInfo substring = cntlkit::substring("SUBSTR", 2, 5);
             ASSERT_EQ(1, ZRFMgrCreateSubStringCntl(&mo, &substring));
             ZRFMgrSubStringCntlInfo substringRead = cntlkit::substring("SUBSTR", 0, 0);
             EXPECT_EQ(1, ZRFMgrGetSubStringCntl(&mo, ZRGetByName, &substringRead));
             EXPECT_EQ(5, +substringRead.len);

             ZRFMgrTrimCntlInfo trim = cntlkit::trim("TRIM", "", "x", 2);
             ASSERT_EQ(1, ZRFMgrCreateTrimCntl(&mo, &trim));
             ZRFMgrTrimCntlInfo trimRead = cntlkit::trim("TRIM", "", "", 0);
             EXPECT_EQ(1, ZRFMgrGetTrimCntl(&mo, ZRGetByName, &trimRead));
             EXPECT_EQ(2, +trimRead.trim);

             ZRFMgrCollectionCntlInfo coll = cntlkit::collection("COLL");
             ASSERT_EQ(1, ZRFMgrCreateCollectionCntl(&mo, &coll));
             ZRFMgrCollectionCntlInfo collRead = cntlkit::collection("COLL");
             EXPECT_EQ(1, ZRFMgrGetCollectionCntl(&mo, ZRGetByName, &collRead));

             ZRFMgrSubstituteCntlInfo sub = cntlkit::substitute("SUB", "", "a", "", "b");
             ASSERT_EQ(1, ZRFMgrCreateSubstituteCntl(&mo, &sub));
             ZRFMgrSubstituteCntlInfo subRead = cntlkit::substitute("SUB", "", "", "", "");
             // Starts at -1, which no count can be, so a call that did not write the count would
             // be noticed. The count covers the entries that follow the one already returned.
             int entries = -1;
             EXPECT_EQ(1, ZRFMgrGetSubstituteCntl(&mo, ZRGetByName, &subRead, &entries));
             EXPECT_EQ(0, entries);  // none after the one read
             EXPECT_EQ("a", cntlkit::bytes(subRead.inputValue, subRead.inputValueLen));
             EXPECT_EQ("b", cntlkit::bytes(subRead.outputValue, subRead.outputValueLen));

             // Field type 14 is stored with a fixed value, and the value's length is taken from
             // put. The read starts from type 0, so both the type and the value must come from the
             // stored row.
             ZRFMgrOutMstrCntlInfo master = cntlkit::master("OM", 14);
             master.fldValueLen = put(master.fldValue, "fixed");
             ASSERT_EQ(1, ZRFMgrCreateOutMstrCntl(&mo, &master));
             ZRFMgrOutMstrCntlInfo masterRead = cntlkit::master("OM", 0);
             EXPECT_EQ(1, ZRFMgrGetOutMstrCntl(&mo, ZRGetByName, &masterRead));
             EXPECT_EQ(14, +masterRead.fieldType);
             EXPECT_EQ("fixed", cntlkit::bytes(masterRead.fldValue, masterRead.fldValueLen));

             ZRFMgrFormatGroupInfo group = groupRecord("GROUP");
             ASSERT_EQ(1, ZRFMgrCreateFormatGroup(&mo, &group));
             // The record is both the question and the answer: the group name in it is the key. An
             // unknown group is answered with 0.
             ZRFMgrFormatGroupInfo groupRead = groupRecord("GROUP");
             EXPECT_EQ(1, ZRFMgrGetFormatGroupInfo(&mo, &groupRead));
             ZRFMgrFormatGroupInfo noGroup = groupRecord("NOGROUP");
             EXPECT_EQ(0, ZRFMgrGetFormatGroupInfo(&mo, &noGroup));
         }},
        {"GetMapInfo writes back the version it found",
         [&] {
             ZRFMgrMapInfo v1 = mapRecord("M"), v2 = mapRecord("M");
             ASSERT_EQ(1, ZRFMgrCreateMap(&mo, &v1));
             ASSERT_EQ(1, ZRFMgrCreateMap(&mo, &v2));
             // The record asks for version 0 and comes back with 2, the higher of the two just
             // made. A caller that uses the record again therefore asks for version 2 from then
             // on. Asking for 1 finds 1 and leaves the number alone.
             ZRFMgrMapInfo latest = mapRecord("M", 0);
             EXPECT_EQ(1, ZRFMgrGetMapInfo(&mo, &latest));
             EXPECT_EQ(2, +latest.mapVersion);
             ZRFMgrMapInfo first = mapRecord("M", 1);
             EXPECT_EQ(1, ZRFMgrGetMapInfo(&mo, &first));
             EXPECT_EQ(1, +first.mapVersion);
         }},
        {"GetPluginInfo reads by the name alone",
         [&] {
             ZRFMgrPluginInfo plugin = pluginRecord("PLUG");
             ASSERT_EQ(1, ZRFMgrCreatePlugin(&mo, &plugin));
             // Cleared by hand and given nothing but the name, so the application id 7 and the
             // library name can come only from the stored plug-in.
             ZRFMgrPluginInfo read;
             std::memset(&read, 0, sizeof read);
             put(read.pluginName, "PLUG");
             EXPECT_EQ(1, ZRFMgrGetPluginInfo(&mo, &read));
             EXPECT_EQ(7, +read.pluginAppId);
             EXPECT_STREQ("libx.so", read.pluginLibraryName);
         }},
        {"creates refuse an existing name",
         [&] {
             makeField("DUP");
             ZRFMgrFieldInfo field = fieldRecord("DUP");
             // The refusal carries the database error number, so callers that want to tell a
             // duplicate from another database failure have to look at the report's text.
             EXPECT_EQ(0, ZRFMgrCreateField(&mo, &field));
             EXPECT_EQ(-2604, err());
             ZRFMgrLiteralInfo lit = literalRecord("DUPLIT", "v");
             ASSERT_EQ(1, ZRFMgrCreateLiteral(&mo, &lit));
             // The second literal has another value, so it is refused for its name alone. The exit
             // and default controls below differ in the same way, while the others send the same
             // record twice.
             ZRFMgrLiteralInfo lit2 = literalRecord("DUPLIT", "w");
             EXPECT_EQ(0, ZRFMgrCreateLiteral(&mo, &lit2));
             EXPECT_EQ(-2604, err());
             ZRFMgrParseControlInfo pc = parseRecord("DUPPC");
             ASSERT_EQ(1, ZRFMgrCreateParseControl(&mo, &pc));
             EXPECT_EQ(0, ZRFMgrCreateParseControl(&mo, &pc));
             EXPECT_EQ(-2604, err());
             ZRFMgrOutMstrCntlInfo master = cntlkit::master("DUPOM");
             ASSERT_EQ(1, ZRFMgrCreateOutMstrCntl(&mo, &master));
             EXPECT_EQ(0, ZRFMgrCreateOutMstrCntl(&mo, &master));
             EXPECT_EQ(-2604, err());
             ZRFMgrUserExitCntlInfo exit = cntlkit::userExit("DUPEXIT", "r1");
             ASSERT_EQ(1, ZRFMgrCreateUserExitCntl(&mo, &exit));
             ZRFMgrUserExitCntlInfo exit2 = cntlkit::userExit("DUPEXIT", "r2");
             EXPECT_EQ(0, ZRFMgrCreateUserExitCntl(&mo, &exit2));
             EXPECT_EQ(-2604, err());
             ZRFMgrCollectionCntlInfo coll = cntlkit::collection("DUPCOLL");
             ASSERT_EQ(1, ZRFMgrCreateCollectionCntl(&mo, &coll));
             EXPECT_EQ(0, ZRFMgrCreateCollectionCntl(&mo, &coll));
             EXPECT_EQ(-2604, err());
             ZRFMgrDefaultCntlInfo deflt = cntlkit::deflt("DUPDEF", "", "d1");
             ASSERT_EQ(1, ZRFMgrCreateDefaultCntl(&mo, &deflt));
             ZRFMgrDefaultCntlInfo deflt2 = cntlkit::deflt("DUPDEF", "", "d2");
             EXPECT_EQ(0, ZRFMgrCreateDefaultCntl(&mo, &deflt2));
             EXPECT_EQ(-2604, err());
             makeInputFormat("DUPFMT");
             ZRFMgrFormatInfo format = formatRecord("DUPFMT", true);
             ZRFMgrFlatFormatInfo flat = flatRecord();
             EXPECT_EQ(0, ZRFMgrCreateFormat(&mo, &format, &flat));
             EXPECT_EQ(-2604, err());
             ZRFMgrUserDefTypeInfo type = typeRecord("DUPUDT");
             ASSERT_EQ(1, ZRFMgrCreateUserDefinedType(&mo, &type));
             EXPECT_EQ(0, ZRFMgrCreateUserDefinedType(&mo, &type));
             EXPECT_EQ(-2602, err());  // its own check comes first
             // After the refusals each name is stored exactly once, so a failed create left no
             // second row behind.
             EXPECT_EQ(1, countRows("ZRF_FLD", "FLD_NAME = 'DUP'"));
             EXPECT_EQ(1, countRows("ZRF_FMT", "FMT_NAME = 'DUPFMT'"));
             EXPECT_EQ(1, countRows("ZRF_CNTL_DSCR", "CNTL_NAME = 'DUPCOLL'"));
         }},
        {"GetDataTypeName leaves the buffer alone on failure",
         [&] {
             char buffer[32];
             // Fills the buffer to its last byte with no terminating zero, so the comparison
             // covers all 32 bytes and even a single zero written at the front would show.
             std::memset(buffer, 'x', sizeof buffer);
             const int size = sizeof buffer;
             // The two failures differ: 9999 is a possible number that is not stored and gives
             // -2605, while -1 is refused as input with -2601. Neither may touch the buffer. Data
             // type 1 exists and is read with the same buffer.
             EXPECT_EQ(0, mo.GetDataTypeName(9999, buffer, size));
             EXPECT_EQ(-2605, err());
             EXPECT_EQ(std::string(sizeof buffer, 'x'), std::string(buffer, sizeof buffer));
             EXPECT_EQ(0, mo.GetDataTypeName(-1, buffer, size));
             EXPECT_EQ(-2601, err());
             EXPECT_EQ(std::string(sizeof buffer, 'x'), std::string(buffer, sizeof buffer));
             EXPECT_EQ(1, mo.GetDataTypeName(1, buffer, size));
         }},
    };
    for (const Contract& c : contracts) {
        // Adds the contract's description to each failure inside the check. An ASSERT in a check
        // leaves only that lambda, so the remaining contracts still run.
        SCOPED_TRACE(c.what);
        c.check();
    }
}

}  // namespace
