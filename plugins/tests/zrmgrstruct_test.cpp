// The structure interface: layout, initialisers, the entry checks of the caller's structures, the
// operations and their copies back, and stored texts longer than a structure's field.
#include "xrplugins/zrmgrstruct.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "pluginfixture.h"
#include "testing/rows.h"
#include "xrplugins/zrpluginc.h"
#include "zrcommon/zrctyparray.h"

using plugins_test::Logged;
using plugins_test::LoggedWhenTheSessionThrows;
using plugins_test::ThrownMessage;
using plugins_test::Texts;
using qorv::testing::Messages;

// Calls the ZRMgr_ functions as an outside program would, with plain structures whose session
// provider leads to the fixture's database. StructTest builds valid structures; EntryTest adds a
// table of operations and runs it against null pointers and against structures spoiled one fault
// at a time. A refused call must leave the caller's structures unchanged byte for byte, so the
// tests copy a structure before the call and compare afterwards. Calls that succeed are judged by
// the stored rows and by the fields copied back, and the last test compares the rows with those
// written through the identity-based functions.
extern "C" int zrmgrInitialiseFromC(ZRMgrPluginStruct* p, ZRMgrInstanceStruct* i, ZRMgrParameterStruct* r);

// 460 bytes lie between the provider pointer and the 4-byte marker: 8 + 460 + 4 = 472 with 64-bit
// pointers and 4 + 460 + 4 = 468 with 32-bit ones. Callers compiled separately rely on these
// offsets, so a changed field breaks them even where everything here still compiles.
static_assert(sizeof(void*) != 8 || sizeof(ZRMgrPluginStruct) == 472);
static_assert(sizeof(void*) != 4 || sizeof(ZRMgrPluginStruct) == 468);
// The marker is the last field and no padding follows it.
static_assert(offsetof(ZRMgrPluginStruct, marker) == sizeof(ZRMgrPluginStruct) - 4);
// The name takes 124 bytes and the instance id 4, which puts the marker at 128.
static_assert(sizeof(ZRMgrInstanceStruct) == 132 && offsetof(ZRMgrInstanceStruct, marker) == 128);
static_assert(sizeof(ZRMgrParameterStruct) == 204 && offsetof(ZRMgrParameterStruct, marker) == 200);
// Zeroed memory and a record of the other kind must both fail the marker check, so the three
// values have to differ.
static_assert(ZRMGR_MARKER != 0 && ZRMGR_MARKER != ZR_RECORD_GUARD);

namespace {

// The array reference lets the compiler supply the field's size. The text must be shorter than N
// to leave room for the terminator, and clearing the field first gives the bytes behind the text a
// known value for Same. A failed ASSERT_LT leaves only Put, not the calling test.
template <size_t N>
void Put(char (&field)[N], const std::string& value) {
    ASSERT_LT(value.size(), N);
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), value.size());
}

// Compares all bytes, including those behind a terminator, so it also notices a write that a
// string comparison would miss.
template <class S>
bool Same(const S& a, const S& b) {
    return std::memcmp(&a, &b, sizeof(S)) == 0;
}

TEST(ZRMgrStructs, TheInitialisersWriteTheirValuesAndLeaveTheProvider) {
    ZRMgrPluginStruct p;
    ZRMgrInstanceStruct i;
    ZRMgrParameterStruct r;
    for (int fromC : {0, 1}) {
        // The 0xA5 pattern contains no zero, so each field that reads as empty or 0 afterwards
        // must have been written by the initialiser.
        std::memset(&p, 0xA5, sizeof p);
        std::memset(&i, 0xA5, sizeof i);
        std::memset(&r, 0xA5, sizeof r);
        ZRMgrSessionProvider provider;
        // All bytes of p are equal at this point, so the copy holds the value that sessionProvider
        // has before the call.
        std::memcpy(&provider, &p, sizeof provider);
        if (fromC) {
            ASSERT_EQ(zrmgrInitialiseFromC(&p, &i, &r), 1);
        } else {
            EXPECT_EQ(ZRMgr_InitializePluginStruct(&p), &p);
            EXPECT_EQ(ZRMgr_InitializeInstanceStruct(&i), &i);
            EXPECT_EQ(ZRMgr_InitializeParameterStruct(&r), &r);
        }
        EXPECT_EQ(p.sessionProvider, provider);
        // Reading the fields as C strings also requires that each has its terminator.
        EXPECT_EQ(std::string(p.name) + p.library + p.factory + p.description, "");
        EXPECT_EQ(p.version, 0);
        // 1000 and 100 are the pair for which an instance becomes a formatter control, so a caller
        // who only initialises the structure gets that kind.
        EXPECT_EQ(p.appGroup, 1000);
        EXPECT_EQ(p.appSubgroup, 100);
        EXPECT_EQ(p.typeId, 0);
        EXPECT_EQ(p.marker, ZRMGR_MARKER);
        EXPECT_EQ(std::string(i.name), "");
        EXPECT_EQ(i.instanceId, 0);
        EXPECT_EQ(i.marker, ZRMGR_MARKER);
        EXPECT_EQ(std::string(r.name) + r.value, "");
        EXPECT_EQ(r.seqNum + r.length + r.type, 0);
        EXPECT_EQ(r.marker, ZRMGR_MARKER);
    }
    EXPECT_EQ(ZRMgr_InitializePluginStruct(nullptr), nullptr);
    EXPECT_EQ(ZRMgr_InitializeInstanceStruct(nullptr), nullptr);
    EXPECT_EQ(ZRMgr_InitializeParameterStruct(nullptr), nullptr);
}

// Adds a DbmsSession around the fixture's session, since the structures carry a provider and not
// the session itself, and builders for the three structures. Each builder clears the whole
// structure, initialises it and only then fills in fields, because the initialiser would reset
// them.
class StructTest : public plugins_test::PluginDbTest {
  protected:
    void SetUp() override {
        PluginDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        provider = std::make_unique<DbmsSession>(&session());
    }
    void TearDown() override {
        // The provider holds a pointer to the fixture's session, so it goes before the base class
        // tears that down.
        provider.reset();
        PluginDbTest::TearDown();
    }

    ZRMgrPluginStruct Plugin(const std::string& name = "P1", int32_t typeId = 10000) {
        ZRMgrPluginStruct p;
        std::memset(&p, 0, sizeof p);
        ZRMgr_InitializePluginStruct(&p);
        // The initialiser leaves this field alone, so it has to be set separately.
        p.sessionProvider = provider.get();
        Put(p.name, name);
        Put(p.library, "zrtestplugin");
        Put(p.factory, "CreateTestPlugin");
        Put(p.description, "d");
        // The default of 10000 is the id that the first plug-in draws; functions for instances and
        // parameters use it to find the plug-in's rows.
        p.typeId = typeId;
        return p;
    }
    ZRMgrInstanceStruct Instance(const std::string& name = "", int32_t id = 0) {
        ZRMgrInstanceStruct i;
        std::memset(&i, 0, sizeof i);
        ZRMgr_InitializeInstanceStruct(&i);
        Put(i.name, name);
        i.instanceId = id;
        return i;
    }
    ZRMgrParameterStruct Parameter(const std::string& name = "", int32_t seqNum = 0, const std::string& value = "",
                                   int32_t length = 0, int32_t type = 0) {
        ZRMgrParameterStruct r;
        std::memset(&r, 0, sizeof r);
        ZRMgr_InitializeParameterStruct(&r);
        Put(r.name, name);
        Put(r.value, value);
        r.seqNum = seqNum;
        r.length = length;
        r.type = type;
        return r;
    }

    // P1 with the template "T1" and the instance "I1" (50000, a formatter control).
    void MakeP1WithInstance() {
        MakeP1();
        // The rows are made through the factory, so the setup does not depend on the structure
        // functions under test. The empty identity stands where an instance could be named and
        // makes T1 a template.
        ZRExtensiblePluginFactory factory;
        ASSERT_TRUE(factory.createParameter(P1(), Id(), Named("T1", 1)));
        ASSERT_TRUE(factory.createInstance(P1(), Named("I1", 0, 1000, 100), Named("")));
    }

    std::unique_ptr<DbmsSession> provider;
};
QORV_DB_TEST_BACKENDS(StructTest);

// The structures one call may take, and every operation over them.
enum Which { kP, kP2, kI, kI2, kR, kR2 };

// One structure of each kind, plus a second that only the update functions use, for the new
// values. count receives the result of the counting functions.
struct Structs {
    ZRMgrPluginStruct p, p2;
    ZRMgrInstanceStruct i, i2;
    ZRMgrParameterStruct r, r2;
    int32_t count = 0;
};

// One function of the interface in a form that loops can run. takes lists the structures it reads,
// which decides the faults that apply to it. pointers can be larger, since it includes count and
// name arguments: RetrieveInstanceParameterByName takes three structures and a name, hence 4.
struct Operation {
    const char* name;
    std::vector<Which> takes;
    int pointers;  // structure, count and name pointers, in argument order
    std::function<bool(Structs&, int nullAt)> call;
};

// Gives null for the argument with index k when that is the one chosen, and p otherwise. Indexes
// start at 0, so a nullAt of -1 passes every pointer through.
template <class T>
T* At(int k, int nullAt, T* p) {
    return k == nullAt ? nullptr : p;
}

// Adding a function to the interface means adding a row here; both entry tests then cover it. The
// indexes given to At must follow the argument order and run from 0 to pointers - 1, or some
// argument would never be tested as null.
std::vector<Operation> Operations() {
    // The lambdas keep a copy of the pointer and run after this function has returned, so the
    // array must be static.
    static const char name[] = "T1";
    const char* const n = name;
    return {
        {"CreatePlugin", {kP}, 1, [](Structs& s, int x) { return ZRMgr_CreatePlugin(At(0, x, &s.p)); }},
        {"UpdatePlugin", {kP, kP2}, 2,
         [](Structs& s, int x) { return ZRMgr_UpdatePlugin(At(0, x, &s.p), At(1, x, &s.p2)); }},
        {"RetrievePlugin", {kP}, 1, [](Structs& s, int x) { return ZRMgr_RetrievePlugin(At(0, x, &s.p), 1); }},
        {"RetrievePluginByName", {kP}, 2,
         [n](Structs& s, int x) { return ZRMgr_RetrievePluginByName(At(0, x, &s.p), At(1, x, n)); }},
        {"GetNumberOfPlugins", {kP}, 2,
         [](Structs& s, int x) { return ZRMgr_GetNumberOfPlugins(At(0, x, &s.p), At(1, x, &s.count)); }},
        {"RemovePlugin", {kP}, 1, [](Structs& s, int x) { return ZRMgr_RemovePlugin(At(0, x, &s.p)); }},
        {"CreateInstance", {kP, kI}, 2,
         [](Structs& s, int x) { return ZRMgr_CreateInstance(At(0, x, &s.p), At(1, x, &s.i)); }},
        {"UpdateInstance", {kP, kI, kI2}, 3,
         [](Structs& s, int x) { return ZRMgr_UpdateInstance(At(0, x, &s.p), At(1, x, &s.i), At(2, x, &s.i2)); }},
        {"RetrieveInstance", {kP, kI}, 2,
         [](Structs& s, int x) { return ZRMgr_RetrieveInstance(At(0, x, &s.p), At(1, x, &s.i), 1); }},
        {"RetrieveInstanceByName", {kP, kI}, 3,
         [n](Structs& s, int x) {
             return ZRMgr_RetrieveInstanceByName(At(0, x, &s.p), At(1, x, &s.i), At(2, x, n));
         }},
        {"GetNumberOfInstances", {kP}, 2,
         [](Structs& s, int x) { return ZRMgr_GetNumberOfInstances(At(0, x, &s.p), At(1, x, &s.count)); }},
        {"RemoveInstance", {kP, kI}, 2,
         [](Structs& s, int x) { return ZRMgr_RemoveInstance(At(0, x, &s.p), At(1, x, &s.i)); }},
        {"CreateParameter", {kP, kR}, 2,
         [](Structs& s, int x) { return ZRMgr_CreateParameter(At(0, x, &s.p), At(1, x, &s.r)); }},
        {"UpdateInstanceParameter", {kP, kI, kR, kR2}, 4,
         [](Structs& s, int x) {
             return ZRMgr_UpdateInstanceParameter(At(0, x, &s.p), At(1, x, &s.i), At(2, x, &s.r), At(3, x, &s.r2));
         }},
        {"RetrievePluginParameter", {kP, kR}, 2,
         [](Structs& s, int x) { return ZRMgr_RetrievePluginParameter(At(0, x, &s.p), At(1, x, &s.r), 1); }},
        {"RetrievePluginParameterByName", {kP, kR}, 3,
         [n](Structs& s, int x) {
             return ZRMgr_RetrievePluginParameterByName(At(0, x, &s.p), At(1, x, &s.r), At(2, x, n));
         }},
        {"RetrieveInstanceParameter", {kP, kI, kR}, 3,
         [](Structs& s, int x) {
             return ZRMgr_RetrieveInstanceParameter(At(0, x, &s.p), At(1, x, &s.i), At(2, x, &s.r), 1);
         }},
        {"RetrieveInstanceParameterByName", {kP, kI, kR}, 4,
         [n](Structs& s, int x) {
             return ZRMgr_RetrieveInstanceParameterByName(At(0, x, &s.p), At(1, x, &s.i), At(2, x, &s.r),
                                                          At(3, x, n));
         }},
        {"GetNumberOfParameters", {kP}, 2,
         [](Structs& s, int x) { return ZRMgr_GetNumberOfParameters(At(0, x, &s.p), At(1, x, &s.count)); }},
        {"RemoveParameter", {kP, kR}, 2,
         [](Structs& s, int x) { return ZRMgr_RemoveParameter(At(0, x, &s.p), At(1, x, &s.r)); }},
    };
}

class EntryTest : public StructTest {
  protected:
    // Matches what MakeP1WithInstance stores: P1 with 10000, I1 with 50000 and T1 at position 1.
    // P9 and I9 are unused names, so the updates meet no clash.
    Structs Valid() {
        Structs s;
        s.p = Plugin();
        s.p2 = Plugin("P9");
        s.i = Instance("I1", 50000);
        s.i2 = Instance("I9");
        s.r = Parameter("T1", 1);
        s.r2 = Parameter("", 0, "v", 1, 2);
        return s;
    }
};
QORV_DB_TEST_BACKENDS(EntryTest);

// A null argument gives false with no message and no statement, unlike a faulty structure, which
// is reported. Each pointer is tried in turn while the others stay valid.
TEST_P(EntryTest, ANullPointerInAnyArgumentIsRefusedQuietly) {
    MakeP1WithInstance();
    const std::string before = Dump();
    for (const Operation& operation : Operations()) {
        for (int nullAt = 0; nullAt < operation.pointers; ++nullAt) {
            SCOPED_TRACE(std::string(operation.name) + " argument " + std::to_string(nullAt + 1));
            Structs s = Valid();
            Messages messages;
            EXPECT_EQ(statementsDuring([&] { EXPECT_FALSE(operation.call(s, nullAt)); }), 0u);
            EXPECT_EQ(Logged(messages), Texts());
        }
    }
    EXPECT_EQ(Dump(), before);
}

// Each fault of one structure, in every operation that takes that structure: result 0, exactly the
// message shown, no statement, and every structure byte for byte as it was.
TEST_P(EntryTest, BadStructuresAreRefusedBeforeAnyStatement) {
    MakeP1WithInstance();
    DbmsSession withoutSession(nullptr);
    ZRMgrSessionProvider gone = nullptr;
    {
        DbmsSession handle(&session());
        gone = &handle;
    }
    auto plugin = [](Structs& s, Which w) -> ZRMgrPluginStruct& { return w == kP ? s.p : s.p2; };
    auto instance = [](Structs& s, Which w) -> ZRMgrInstanceStruct& { return w == kI ? s.i : s.i2; };
    auto parameter = [](Structs& s, Which w) -> ZRMgrParameterStruct& { return w == kR ? s.r : s.r2; };
    // Fills the field to its last byte, so no terminator is left inside it. The reference
    // parameter keeps the array type, and sizeof therefore gives the field's full size.
    auto unterminated = [](auto& field) { std::memset(field, 'A', sizeof field); };
    // w belongs to exactly one of the three kinds, so a single assignment takes place.
    auto marker = [&](Structs& s, Which w, uint32_t value) {
        if (w == kP || w == kP2) plugin(s, w).marker = value;
        if (w == kI || w == kI2) instance(s, w).marker = value;
        if (w == kR || w == kR2) parameter(s, w).marker = value;
    };
    // on lists the structures a fault can be applied to; spoil changes the one it is given. A test
    // case arises for each operation that takes such a structure.
    struct Fault {
        const char* name;
        std::vector<Which> on;
        std::function<void(Structs&, Which)> spoil;
        const char* message;  // null: the structure's own (50, 51, 52; 48 for UpdatePlugin's plug-ins)
    };
    const Fault faults[] = {
        {"no provider", {kP}, [](Structs& s, Which) { s.p.sessionProvider = nullptr; }, "48"},
        {"no provider and no marker", {kP},
         [](Structs& s, Which) {
             s.p.sessionProvider = nullptr;
             // With two faults at once the answer is 48 and not 50, so the provider is checked
             // before the marker.
             s.p.marker = 0;
         },
         "48"},
        {"a provider without session", {kP}, [&](Structs& s, Which) { s.p.sessionProvider = &withoutSession; }, "49"},
        {"a provider that is gone", {kP}, [&](Structs& s, Which) { s.p.sessionProvider = gone; }, "49"},
        {"a session where the provider belongs", {kP},
         [&](Structs& s, Which) { s.p.sessionProvider = reinterpret_cast<ZRMgrSessionProvider>(&session()); }, "49"},
        {"marker 0", {kP, kP2, kI, kI2, kR, kR2}, [&](Structs& s, Which w) { marker(s, w, 0); }, nullptr},
        {"marker of another kind of record", {kP, kP2, kI, kI2, kR, kR2},
         [&](Structs& s, Which w) { marker(s, w, ZR_RECORD_GUARD); }, nullptr},
        {"name without terminator", {kP, kP2, kI, kI2, kR, kR2},
         [&](Structs& s, Which w) {
             if (w == kP || w == kP2) unterminated(plugin(s, w).name);
             if (w == kI || w == kI2) unterminated(instance(s, w).name);
             if (w == kR || w == kR2) unterminated(parameter(s, w).name);
         },
         nullptr},
        {"library without terminator", {kP, kP2}, [&](Structs& s, Which w) { unterminated(plugin(s, w).library); },
         nullptr},
        {"factory without terminator", {kP, kP2}, [&](Structs& s, Which w) { unterminated(plugin(s, w).factory); },
         nullptr},
        {"description without terminator", {kP, kP2},
         [&](Structs& s, Which w) { unterminated(plugin(s, w).description); }, nullptr},
        {"value without terminator", {kR, kR2}, [&](Structs& s, Which w) { unterminated(parameter(s, w).value); },
         nullptr},
    };
    const std::string before = Dump();
    int cases = 0;
    for (const Operation& operation : Operations()) {
        // UpdatePlugin reports a faulty plug-in structure with 48 where the other functions report
        // 50, for its first and its second structure alike.
        const bool update = std::string(operation.name) == "UpdatePlugin";
        for (const Fault& fault : faults) {
            for (Which w : fault.on) {
                // A structure the operation does not receive cannot cause a refusal, so that
                // pairing is left out.
                if (std::find(operation.takes.begin(), operation.takes.end(), w) == operation.takes.end()) continue;
                SCOPED_TRACE(std::string(operation.name) + ": " + fault.name + " of structure " + std::to_string(w));
                // Built anew for each case, since the previous fault would otherwise remain.
                Structs s = Valid();
                fault.spoil(s, w);
                // Copied after the spoiling: the call must leave the faulty structures as it found
                // them, not repair them.
                const Structs entry = s;
                // For example, CreateInstance with a cleared marker in i expects 51, while a
                // cleared marker in p2 of UpdatePlugin expects 48.
                std::string expected = fault.message ? fault.message
                                       : (w == kP || w == kP2) ? (update ? "48" : "50")
                                       : (w == kI || w == kI2) ? "51"
                                                               : "52";
                Messages messages;
                EXPECT_EQ(statementsDuring([&] { EXPECT_FALSE(operation.call(s, -1)); }), 0u);
                // Exactly one message is expected, so the checks must stop at the first fault.
                EXPECT_EQ(Logged(messages), Texts({expected}));
                EXPECT_TRUE(Same(s.p, entry.p) && Same(s.p2, entry.p2) && Same(s.i, entry.i) && Same(s.i2, entry.i2) &&
                            Same(s.r, entry.r) && Same(s.r2, entry.r2));
                ++cases;
            }
        }
    }
    // The tables give 285 cases, 220 of them from the 11 faults of p in 20 operations. The bound
    // catches a filter or table that silently leaves most of them out, which would otherwise let
    // the loop pass without testing anything.
    EXPECT_GT(cases, 200);
    EXPECT_EQ(Dump(), before);
    // Unspoiled, every operation reaches the database.
    for (const Operation& operation : Operations()) {
        Structs s = Valid();
        Messages messages;
        // The result is not checked, because the operations run one after another on the same rows
        // and RemovePlugin comes early, so later ones may find nothing. What counts is that valid
        // structures get past the entry checks.
        EXPECT_GT(statementsDuring([&] { operation.call(s, -1); }), 0u) << operation.name;
    }
}

// A session that throws (as a lost connection does) under a call: false and message 56 with the
// function's name and the exception's text; the structure is unchanged and nothing is thrown.
TEST_P(StructTest, ASessionThatThrowsGivesFalseAndTheFailuresText) {
    MakeP1WithInstance();
    ZRMgrPluginStruct p = Plugin("P1", 10000);
    ZRMgrInstanceStruct i = Instance("I1", 50000);
    int32_t count = 0;
    // A read, a count and a removal stand for the kinds of work that the exception can interrupt.
    struct Case {
        const char* function;
        std::function<bool()> call;
    } cases[] = {
        {"ZRMgr_RetrievePlugin", [&] { return ZRMgr_RetrievePlugin(&p, 1); }},
        {"ZRMgr_GetNumberOfInstances", [&] { return ZRMgr_GetNumberOfInstances(&p, &count); }},
        {"ZRMgr_RemoveInstance", [&] { return ZRMgr_RemoveInstance(&p, &i); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        const ZRMgrPluginStruct entry = p;
        EXPECT_EQ(LoggedWhenTheSessionThrows(session(), c.call), Texts({ThrownMessage(c.function)}));
        EXPECT_TRUE(Same(p, entry));
    }
    // An exception leaves the caller's count unwritten. A query that merely fails is different:
    // there the call returns true and stores a negative count.
    EXPECT_EQ(count, 0);
}

TEST_P(StructTest, APluginIsCreatedAndRetrievedWithEveryField) {
    ZRMgrPluginStruct p = Plugin("P1", 0);
    Put(p.description, "the first");
    ASSERT_TRUE(ZRMgr_CreatePlugin(&p)) << qorv::testing::lastError(session());
    ZRMgrPluginStruct read = Plugin("", 0);
    // Group, subgroup, name, library and type id are emptied first, so the values checked below
    // can only come from the database.
    read.appGroup = 0;
    read.appSubgroup = 0;
    Put(read.library, "");
    ASSERT_TRUE(ZRMgr_RetrievePlugin(&read, 1));
    EXPECT_EQ(std::string(read.name), "P1");
    EXPECT_EQ(std::string(read.library), "zrtestplugin");
    EXPECT_EQ(std::string(read.factory), "CreateTestPlugin");
    EXPECT_EQ(std::string(read.description), "the first");
    EXPECT_EQ(read.version, 0);
    EXPECT_EQ(read.appGroup, 1000);
    EXPECT_EQ(read.appSubgroup, 100);
    EXPECT_EQ(read.typeId, 10000);
    EXPECT_EQ(read.sessionProvider, provider.get());

    // Beyond the stored plug-ins: the factory's message, the structure as it was.
    const ZRMgrPluginStruct entry = read;
    Messages messages;
    // One plug-in is stored, so ranks 0 and 2 lie just outside the valid range on either side.
    EXPECT_FALSE(ZRMgr_RetrievePlugin(&read, 2));
    EXPECT_FALSE(ZRMgr_RetrievePlugin(&read, 0));
    EXPECT_EQ(Logged(messages), Texts({"5(2)", "5(0)"}));
    EXPECT_TRUE(Same(read, entry));
}

TEST_P(StructTest, AnInstanceIsAFormatterControlWithTheInitialisersGroup) {
    MakeP1(true);
    ZRMgrPluginStruct p = Plugin();
    ZRMgrInstanceStruct control = Instance("I1");
    // The instance structure has no group of its own; the plug-in structure's appGroup and
    // appSubgroup decide. Here they are the initialiser's 1000 and 100, which give id 50000 and a
    // control descriptor.
    ASSERT_TRUE(ZRMgr_CreateInstance(&p, &control));
    EXPECT_EQ(countRows("ZR_PLUGIN_MD", "INSTANCE_ID = 50000 AND DATA_NAME = 'I1' AND SEQ_NUM = 0"), 1);
    EXPECT_EQ(countRows("ZRF_CNTL_DSCR", "CNTL_ID = 50000 AND CNTL_TYPE = 10000 AND CNTL_NAME = 'I1'"), 1);

    // The same plug-in with 5 and 0 gives a plain instance with id 1 and no descriptor.
    p.appGroup = 5;
    p.appSubgroup = 0;
    ZRMgrInstanceStruct plain = Instance("I2");
    ASSERT_TRUE(ZRMgr_CreateInstance(&p, &plain));
    EXPECT_EQ(countRows("ZR_PLUGIN_MD", "INSTANCE_ID = 1 AND DATA_NAME = 'I2'"), 1);
    EXPECT_EQ(countRows("ZRF_CNTL_DSCR", "CNTL_NAME = 'I2'"), 0);

    // The count of p's type id, without an instance structure.
    ZRExtensiblePluginFactory factory;
    ASSERT_TRUE(factory.createInstance(P2(), Named("J1", 0, 5, 0), Named("")));
    // A value no count would give, so a call that returns true without storing a result is
    // noticed.
    int32_t count = -7;
    ASSERT_TRUE(ZRMgr_GetNumberOfInstances(&p, &count));
    EXPECT_EQ(count, 2);
    // Only the type id changes and the name stays P1, yet the count becomes that of P2: I1 and I2
    // belong to 10000, J1 to 10001.
    p.typeId = 10001;
    ASSERT_TRUE(ZRMgr_GetNumberOfInstances(&p, &count));
    EXPECT_EQ(count, 1);
}

TEST_P(StructTest, LookUpsByNameReportTheSearchedStructuresOwnName) {
    MakeP1WithInstance();
    ZRMgrPluginStruct p = Plugin();
    {
        ZRMgrInstanceStruct i = Instance("mine", 3);
        const ZRMgrInstanceStruct entry = i;
        Messages messages;
        // The message carries the name the structure held on entry, mine, and not the name
        // searched for. The structure stays usable, as the second lookup with it shows.
        EXPECT_FALSE(ZRMgr_RetrieveInstanceByName(&p, &i, "NOPE"));
        EXPECT_EQ(Logged(messages), Texts({"19(mine)"}));
        EXPECT_TRUE(Same(i, entry));
        ASSERT_TRUE(ZRMgr_RetrieveInstanceByName(&p, &i, "I1"));
        EXPECT_EQ(std::string(i.name), "I1");
        EXPECT_EQ(i.instanceId, 50000);
    }
    {
        ZRMgrInstanceStruct i = Instance("I1", 50000);
        ZRMgrParameterStruct r = Parameter("mine", 9, "x");
        const ZRMgrParameterStruct entry = r;
        Messages messages;
        // Template and instance lookups report a missing parameter with the same message 47, again
        // with the structure's own name.
        EXPECT_FALSE(ZRMgr_RetrievePluginParameterByName(&p, &r, "NOPE"));
        EXPECT_FALSE(ZRMgr_RetrieveInstanceParameterByName(&p, &i, &r, "NOPE"));
        EXPECT_EQ(Logged(messages), Texts({"47(mine)", "47(mine)"}));
        EXPECT_TRUE(Same(r, entry));
        ASSERT_TRUE(ZRMgr_RetrievePluginParameterByName(&p, &r, "T1"));
        // T1 never received a value, so its value is the text NULL; the position 9 and the value x
        // held before are overwritten.
        EXPECT_EQ(std::string(r.name) + "," + r.value + "," + std::to_string(r.seqNum), "T1,NULL,1");
    }
    {
        ZRMgrPluginStruct unknown = Plugin("mine");
        const ZRMgrPluginStruct entry = unknown;
        Messages messages;
        EXPECT_FALSE(ZRMgr_RetrievePluginByName(&unknown, "NOPE"));
        EXPECT_EQ(Logged(messages), Texts({"4(mine)"}));
        EXPECT_TRUE(Same(unknown, entry));
    }
}

TEST_P(StructTest, APluginIsFoundByNameWithTheGroupAndSubgroupItHeldOnEntry) {
    MakeP1(true);
    ZRMgrPluginStruct p = Plugin("", 0);
    const ZRMgrPluginStruct entry = p;
    Messages messages;
    // The lookup matches group and subgroup along with the name. p still holds the initialiser's
    // 1000 and 100, while P2 is stored with 5 and 0, so it is not found. The message is empty in
    // its brackets because p has no name.
    EXPECT_FALSE(ZRMgr_RetrievePluginByName(&p, "P2")) << "P2 has group 5, p holds 1000";
    EXPECT_EQ(Logged(messages), Texts({"4()"}));
    EXPECT_TRUE(Same(p, entry));
    p.appGroup = 5;
    p.appSubgroup = 0;
    ASSERT_TRUE(ZRMgr_RetrievePluginByName(&p, "P2"));
    EXPECT_EQ(std::string(p.name) + "," + p.description + "," + std::to_string(p.typeId), "P2,d2,10001");
}

TEST_P(StructTest, UpdatesUseTheFirstProviderAndTheNewValues) {
    MakeP1WithInstance();
    ZRMgrPluginStruct p = Plugin();
    ZRMgrPluginStruct renamed = Plugin("P9");
    // The second structure only brings new values. The session comes from the first, so a null
    // provider here is accepted.
    renamed.sessionProvider = nullptr;
    ASSERT_TRUE(ZRMgr_UpdatePlugin(&p, &renamed));
    EXPECT_EQ(countRows("ZR_CMPNT", "TYPE = 1000 AND NAME = 'P9' AND ID = 10000"), 1);

    // The plug-in has been renamed, so the calls that follow use a structure with the new name.
    ZRMgrPluginStruct p9 = Plugin("P9");
    ZRMgrInstanceStruct i = Instance("I1", 50000);
    ZRMgrParameterStruct r = Parameter("T1");
    // Value, length and type are taken from here. The empty name and position 0 are not, so the
    // row below keeps T1 and 1, and the template row stays as it was.
    ZRMgrParameterStruct values = Parameter("", 0, "v2", 2, 7);
    ASSERT_TRUE(ZRMgr_UpdateInstanceParameter(&p9, &i, &r, &values));
    EXPECT_EQ(DataRows(10000), Texts({"10000,0,1,T1,0,NULL,0", "10000,50000,0,I1,0,NULL,0",
                                      "10000,50000,1,T1,2,v2,7"}));
    ZRMgrParameterStruct read = Parameter();
    ASSERT_TRUE(ZRMgr_RetrieveInstanceParameter(&p9, &i, &read, 1));
    EXPECT_EQ(std::string(read.name) + "," + read.value + "," + std::to_string(read.length) + "," +
                  std::to_string(read.type) + "," + std::to_string(read.seqNum),
              "T1,v2,2,7,1");
}

TEST_P(StructTest, AFailedCountIsStoredAsItIs) {
    MakeP1();
    ZRMgrPluginStruct p = Plugin();
    int32_t count = 0;
    ASSERT_GE(exec("ALTER TABLE ZR_CMPNT RENAME TO ZR_CMPNT_AWAY"), 0);
    Messages messages;
    // The result says only that the call went through; the failure shows in the negative count. It
    // is kept in a variable so that the table can be renamed back before the checks, which the
    // second count needs in order to succeed.
    const bool counted = ZRMgr_GetNumberOfPlugins(&p, &count);
    ASSERT_GE(exec("ALTER TABLE ZR_CMPNT_AWAY RENAME TO ZR_CMPNT"), 0);
    EXPECT_TRUE(counted) << "test the count";
    EXPECT_LT(count, 0);
    EXPECT_EQ(Logged(messages), Texts({"1(SELECT ID FROM ZR_CMPNT WHERE TYPE = ?)"}));
    ASSERT_TRUE(ZRMgr_GetNumberOfPlugins(&p, &count));
    EXPECT_EQ(count, 1);
}

// Texts other writers stored, longer than a structure's field: refused, never cut or overrun.
TEST_P(StructTest, AStoredTextLongerThanItsFieldIsRefused) {
    using namespace qorv::testing;
    // ZRDBPlugin refuses names over 120 characters, so the row builders are used to get 200 into
    // the table.
    const std::string longName(200, 'N');
    ASSERT_EQ(insertComponent(session(), 10500, longName, 1000), 1);
    ASSERT_EQ(insertPlugin(session(), 10500, "zrtestplugin", "CreateTestPlugin"), 1);
    ASSERT_EQ(insertPluginApps(session(), 10500, 1000, 100), 1);
    ZRMgrPluginStruct p = Plugin();
    {
        const ZRMgrPluginStruct entry = p;
        Messages messages;
        EXPECT_FALSE(ZRMgr_RetrievePlugin(&p, 1));
        EXPECT_EQ(Logged(messages), Texts({"53(name)"}));
        EXPECT_TRUE(Same(p, entry));
        // The lookup finds the row by its full name but cannot copy that name into the field, so
        // it is refused like the lookup by rank.
        EXPECT_FALSE(ZRMgr_RetrievePluginByName(&p, longName.c_str()));
        EXPECT_TRUE(Same(p, entry));
    }
    // Ids 7 and 8 fix the ranks: rank 1 is the name of 130 characters, which is too long, and rank
    // 2 the one of 123, which with its terminator fills the 124 bytes exactly.
    ASSERT_EQ(insertPluginData(session(), 10500, 7, 0, std::string(130, 'I')), 1);
    ASSERT_EQ(insertPluginData(session(), 10500, 8, 0, std::string(123, 'J')), 1);
    p.typeId = 10500;
    {
        ZRMgrInstanceStruct i = Instance("I");
        const ZRMgrInstanceStruct entry = i;
        Messages messages;
        EXPECT_FALSE(ZRMgr_RetrieveInstance(&p, &i, 1));
        // The argument is the structure's field, name, and not the column DATA_NAME that a refused
        // write reports.
        EXPECT_EQ(Logged(messages), Texts({"53(name)"}));
        EXPECT_TRUE(Same(i, entry));
        ASSERT_TRUE(ZRMgr_RetrieveInstance(&p, &i, 2)) << "123 characters and the terminator fit";
        EXPECT_EQ(std::string(i.name), std::string(123, 'J'));
    }
    if (isPostgres()) return;  // its column refuses such a library name
    // SQLite enforces the column's CHECK constraint, so it is switched off for this one update. It
    // is switched on again before inserted is checked, so a failed update does not leave it off.
    ASSERT_GE(exec("PRAGMA ignore_check_constraints = ON"), 0);
    const int inserted = exec("UPDATE ZR_PLUGIN SET SHAREDLIB_NAME = ? WHERE TYPE_ID = 10500", {std::string(40, 'L')});
    ASSERT_GE(exec("PRAGMA ignore_check_constraints = OFF"), 0);
    ASSERT_EQ(inserted, 1);
    // The long name would be refused first; with a short one the library is the field that does
    // not fit.
    ASSERT_EQ(exec("UPDATE ZR_CMPNT SET NAME = 'short' WHERE ID = 10500"), 1);
    const ZRMgrPluginStruct entry = p;
    Messages messages;
    EXPECT_FALSE(ZRMgr_RetrievePlugin(&p, 1));
    EXPECT_EQ(Logged(messages), Texts({"53(library)"}));
    EXPECT_TRUE(Same(p, entry));
}

// The same plug-in, instance and template through each interface, on two fresh databases.
TEST_P(StructTest, BothInterfacesWriteTheSameRows) {
    ZRMgrPluginStruct p = Plugin("P1", 0);
    ASSERT_TRUE(ZRMgr_CreatePlugin(&p));
    // The calls below find their plug-in through typeId, and 10000 is what the first plug-in in an
    // empty database draws.
    p.typeId = 10000;
    ZRMgrInstanceStruct i = Instance("I1");
    ASSERT_TRUE(ZRMgr_CreateInstance(&p, &i));
    ZRMgrParameterStruct r = Parameter("suffix", 1);
    ASSERT_TRUE(ZRMgr_CreateParameter(&p, &r));

    // The second database has drawn no ids yet, so the same calls in the same order must arrive at
    // the same ids, and the two dumps can be compared as they stand.
    auto twin = Twin();
    ASSERT_NE(twin, nullptr);
    // Binds an identity to the second database's session, so the identity-based functions write
    // there and not to the fixture's own.
    auto on = [&](ZRUniversalIdentity id) { return On(id, twin->session()); };
    const ZRUniversalIdentity plugin = on(P1()), instance = on(Named("I1", 0, 1000, 100)),
                              parameter = on(Named("suffix", 1));
    ASSERT_TRUE(CreatePlugin(&plugin));
    ASSERT_TRUE(CreateInstance(&plugin, &instance, &instance));
    ASSERT_TRUE(CreateParameter(&plugin, &plugin, &parameter));
    EXPECT_EQ(Dump(), qorv::testing::dumpTables(twin->session(), qorv::testing::kPluginTables));
    // The instance existed before the template and no call asked for a value row, so
    // CreateParameter itself gives existing instances a row for the new parameter. Without this
    // check the dumps could agree while both lacked it.
    EXPECT_EQ(countRows("ZR_PLUGIN_MD", "INSTANCE_ID = 50000 AND DATA_NAME = 'suffix'"), 1);
}

}  // namespace
