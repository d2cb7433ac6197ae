// The identity functions: the factory's results and rows through plain functions, the look-ups by name,
// and null pointers.
#include "xrplugins/zrpluginc.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "pluginfixture.h"
#include "testing/recordingsession.h"
#include "testing/rows.h"

using plugins_test::Fields;
using plugins_test::Logged;
using plugins_test::LoggedWhenTheSessionThrows;
using plugins_test::ThrownMessage;
using plugins_test::Texts;
using qorv::testing::Messages;

namespace {

// The look-ups use the literal C names, so a function that loses its C linkage or its export fails
// here, even though C++ callers built from the header would still link.
TEST(PluginCNames, EveryFunctionOfBothInterfacesIsExportedUnmangled) {
    // RTLD_NOLOAD hands back a handle only when the library is already in the process. The test
    // therefore examines the copy it runs against and gets null instead of loading a second one.
    void* library = dlopen(XRPLUGINS_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    const char* const names[] = {
        "CreatePlugin", "UpdatePlugin", "RetrievePlugin", "GetNumberOfPlugins", "RemovePlugin", "CreateInstance",
        "UpdateInstance", "RetrieveInstance", "GetNumberOfInstances", "RemoveInstance", "CreateParameter",
        "UpdateInstanceParameter", "RetrievePluginParameter", "RetrieveInstanceParameter", "GetNumberOfParameters",
        "RemoveParameter", "RetrievePluginByName", "RetrieveInstanceByName", "RetrievePluginParameterByName",
        "RetrieveInstanceParameterByName",
        "ZRMgr_InitializePluginStruct", "ZRMgr_InitializeInstanceStruct", "ZRMgr_InitializeParameterStruct",
        "ZRMgr_CreatePlugin", "ZRMgr_UpdatePlugin", "ZRMgr_RetrievePlugin", "ZRMgr_RetrievePluginByName",
        "ZRMgr_GetNumberOfPlugins", "ZRMgr_RemovePlugin", "ZRMgr_CreateInstance", "ZRMgr_UpdateInstance",
        "ZRMgr_RetrieveInstance", "ZRMgr_RetrieveInstanceByName", "ZRMgr_GetNumberOfInstances",
        "ZRMgr_RemoveInstance", "ZRMgr_CreateParameter", "ZRMgr_UpdateInstanceParameter",
        "ZRMgr_RetrievePluginParameter", "ZRMgr_RetrievePluginParameterByName", "ZRMgr_RetrieveInstanceParameter",
        "ZRMgr_RetrieveInstanceParameterByName", "ZRMgr_GetNumberOfParameters", "ZRMgr_RemoveParameter",
    };
    // 20 plain names, the 3 initializers and 20 more with the ZRMgr_ prefix make 43. A name
    // dropped from the list by accident shows here; a function added to either interface needs its
    // entry and a new total.
    EXPECT_EQ(std::size(names), 43u);
    for (const char* name : names) EXPECT_NE(dlsym(library, name), nullptr) << name;
    // Gives back the reference the successful dlopen took. The library stays loaded, because the
    // process held it before this test.
    dlclose(library);
}

// Adds to the database fixture a small stored set-up and an owner for identities that are passed
// by pointer. The functions under test take pointers while the fixture's helpers return values, so
// `ptr` bridges the two within one expression.
class PluginCTest : public plugins_test::PluginDbTest {
  protected:
    // P1 with the template "T1" and the instance "I1" (id 50000, a formatter control).
    void MakeP1WithInstance() {
        // A failed ASSERT_ leaves only this helper, not the test that called it. The test then
        // runs on and may report further failures that stem from here.
        MakeP1();
        // The empty instance identity makes this a parameter of the plug-in itself, a template,
        // not one of a single instance.
        ASSERT_TRUE(CreateParameter(ptr(P1()), ptr(Id()), ptr(Named("T1", 1))));
        // The identity passes no id. Tests that later name the instance with 50000 rely on the
        // create giving it that number on a fresh database.
        ASSERT_TRUE(CreateInstance(ptr(P1()), ptr(Named("I1", 0, 1000, 100)), ptr(Named(""))));
    }
    // A pointer to a copy that lives until the test ends.
    const ZRUniversalIdentity* ptr(const ZRUniversalIdentity& id) {
        // Each call makes a separate copy, and the result is const. A test that wants to read what
        // a call wrote back must pass its own variable instead.
        kept.push_back(std::make_unique<ZRUniversalIdentity>(id));
        return kept.back().get();
    }
    // The elements are owned through unique_ptr, so pointers handed out earlier stay valid when
    // the vector grows and moves its elements. A plain vector of identities would leave them
    // dangling.
    std::vector<std::unique_ptr<ZRUniversalIdentity>> kept;
};
QORV_DB_TEST_BACKENDS(PluginCTest);

// Runs the 20 functions once per pointer argument, 49 calls in all. Each must answer false, log
// nothing, send no statement and change no row.
TEST_P(PluginCTest, ANullPointerInAnyArgumentIsRefusedQuietly) {
    MakeP1WithInstance();
    // Each function with its pointer arguments; `a(k, nullAt, p)` is null when k is the argument made null.
    struct Case {
        const char* name;
        // Must match the highest k used in `call` plus one. Too low a number leaves an argument
        // untested; too high a number makes a call without a null pointer.
        int pointers;
        // Takes the zero-based position of the argument to make null; -1 matches no position and
        // gives the ordinary call.
        std::function<bool(int nullAt)> call;
    };
    // The arguments name rows that exist or could be created, so the null pointer is the one thing
    // wrong with a call. With made-up names a false result could come from a failed look-up.
    ZRUniversalIdentity plugin = P1(), instance = Named("I1", 0, 1000, 100, 50000), parameter = Named("T1", 1),
                        values = Id("", "v", "", "", 0, 1, 2);
    int32_t count = 0;
    char name[] = "T1";
    // The result has the type of p, so one lambda serves identities, counts and names. With nullAt
    // 1, a(0, 1, &plugin) gives &plugin and a(1, 1, &count) gives a null int32_t pointer.
    auto a = [](int k, int nullAt, auto* p) { return k == nullAt ? nullptr : p; };
    const Case cases[] = {
        {"CreatePlugin", 1, [&](int n) { return CreatePlugin(a(0, n, &plugin)); }},
        {"UpdatePlugin", 2, [&](int n) { return UpdatePlugin(a(0, n, &plugin), a(1, n, &plugin)); }},
        {"RetrievePlugin", 1, [&](int n) { return RetrievePlugin(a(0, n, &plugin), 1); }},
        {"GetNumberOfPlugins", 2, [&](int n) { return GetNumberOfPlugins(a(0, n, &plugin), a(1, n, &count)); }},
        {"RemovePlugin", 1, [&](int n) { return RemovePlugin(a(0, n, &plugin)); }},
        {"CreateInstance", 3,
         [&](int n) { return CreateInstance(a(0, n, &plugin), a(1, n, &instance), a(2, n, &parameter)); }},
        {"UpdateInstance", 3,
         [&](int n) { return UpdateInstance(a(0, n, &plugin), a(1, n, &instance), a(2, n, &instance)); }},
        {"RetrieveInstance", 2, [&](int n) { return RetrieveInstance(a(0, n, &plugin), a(1, n, &instance), 1); }},
        {"GetNumberOfInstances", 3,
         [&](int n) { return GetNumberOfInstances(a(0, n, &plugin), a(1, n, &instance), a(2, n, &count)); }},
        {"RemoveInstance", 2, [&](int n) { return RemoveInstance(a(0, n, &plugin), a(1, n, &instance)); }},
        {"CreateParameter", 3,
         [&](int n) { return CreateParameter(a(0, n, &plugin), a(1, n, &instance), a(2, n, &parameter)); }},
        {"UpdateInstanceParameter", 4,
         [&](int n) {
             return UpdateInstanceParameter(a(0, n, &plugin), a(1, n, &instance), a(2, n, &parameter),
                                            a(3, n, &values));
         }},
        {"RetrievePluginParameter", 2,
         [&](int n) { return RetrievePluginParameter(a(0, n, &plugin), a(1, n, &parameter), 1); }},
        {"RetrieveInstanceParameter", 3,
         [&](int n) {
             return RetrieveInstanceParameter(a(0, n, &plugin), a(1, n, &instance), a(2, n, &parameter), 1);
         }},
        {"GetNumberOfParameters", 3,
         [&](int n) { return GetNumberOfParameters(a(0, n, &plugin), a(1, n, &parameter), a(2, n, &count)); }},
        {"RemoveParameter", 2, [&](int n) { return RemoveParameter(a(0, n, &plugin), a(1, n, &parameter)); }},
        {"RetrievePluginByName", 2, [&](int n) { return RetrievePluginByName(a(0, n, &plugin), a(1, n, name)); }},
        {"RetrieveInstanceByName", 3,
         [&](int n) { return RetrieveInstanceByName(a(0, n, &plugin), a(1, n, &instance), a(2, n, name)); }},
        {"RetrievePluginParameterByName", 3,
         [&](int n) { return RetrievePluginParameterByName(a(0, n, &plugin), a(1, n, &parameter), a(2, n, name)); }},
        {"RetrieveInstanceParameterByName", 4,
         [&](int n) {
             return RetrieveInstanceParameterByName(a(0, n, &plugin), a(1, n, &instance), a(2, n, &parameter),
                                                    a(3, n, name));
         }},
    };
    const std::string before = Dump();
    for (const Case& c : cases) {
        for (int nullAt = 0; nullAt < c.pointers; ++nullAt) {
            SCOPED_TRACE(std::string(c.name) + " argument " + std::to_string(nullAt + 1));
            Messages messages;
            // Zero statements shows that the refusal comes before the database is used, not from a
            // query that found nothing.
            EXPECT_EQ(statementsDuring([&] { EXPECT_FALSE(c.call(nullAt)); }), 0u);
            EXPECT_EQ(Logged(messages), Texts());
        }
    }
    EXPECT_EQ(Dump(), before);
    // The same calls without a null pointer do reach the database.
    EXPECT_GT(statementsDuring([&] { EXPECT_TRUE(cases[3].call(-1)); }), 0u);
}

// Each function against the factory operation it forwards to, on a second fresh database: the same
// result and the same rows after every step, failures included.
TEST_P(PluginCTest, TheCreateFunctionsWriteWhatTheFactoryWrites) {
    auto twin = Twin();
    ASSERT_NE(twin, nullptr);
    // An identity carries its session, so pointing a copy at the twin's session is enough to send
    // the same step to the other database.
    auto on = [&](ZRUniversalIdentity id) { return On(id, twin->session()); };
    ZRExtensiblePluginFactory factory;
    struct Step {
        const char* name;
        // `where` maps every identity that selects a database, and `viaC` picks the C function or
        // the factory. Each step spells out both forms side by side, so their arguments must be
        // kept equal by hand.
        std::function<bool(const std::function<ZRUniversalIdentity(ZRUniversalIdentity)>& where, bool viaC)> run;
    };
    // The last numbers are the ids the instances receive: 50000 for group 1000 with subgroup 100,
    // and 1 for the first instance of group 5. The update steps find I2 through that 1.
    const ZRUniversalIdentity i1 = Named("I1", 0, 1000, 100, 50000), i2 = Named("I2", 0, 5, 0, 1);
    // The steps build on each other's rows and must stay in this order. The repeated CreatePlugin
    // compares how both sides answer a plug-in that is already there.
    const Step steps[] = {
        {"CreatePlugin",
         [&](auto& w, bool c) { return c ? CreatePlugin(ptr(w(P1()))) : factory.createPlugin(w(P1())); }},
        {"CreatePlugin again",
         [&](auto& w, bool c) { return c ? CreatePlugin(ptr(w(P1()))) : factory.createPlugin(w(P1())); }},
        {"CreateParameter",
         [&](auto& w, bool c) {
             return c ? CreateParameter(ptr(w(P1())), ptr(w(Id())), ptr(w(Named("T1", 1))))
                      : factory.createParameter(w(P1()), w(Id()), w(Named("T1", 1)));
         }},
        {"CreateInstance",
         [&](auto& w, bool c) {
             return c ? CreateInstance(ptr(w(P1())), ptr(w(i1)), ptr(w(Named(""))))
                      : factory.createInstance(w(P1()), w(i1), w(Named("")));
         }},
        {"CreateInstance of group 5",
         [&](auto& w, bool c) {
             return c ? CreateInstance(ptr(w(P1())), ptr(w(i2)), ptr(w(Named(""))))
                      : factory.createInstance(w(P1()), w(i2), w(Named("")));
         }},
        {"CreateParameter for both instances",
         [&](auto& w, bool c) {
             // Unlike at the T1 step, both instances exist by now. The next step depends on this
             // one, since it updates the T2 that belongs to I2.
             return c ? CreateParameter(ptr(w(P1())), ptr(w(Id())), ptr(w(Named("T2", 2))))
                      : factory.createParameter(w(P1()), w(Id()), w(Named("T2", 2)));
         }},
        {"UpdateInstanceParameter",
         [&](auto& w, bool c) {
             // The values go to both sides as they are, not through `w`. The rows agree only as
             // long as the update takes its database from the other identities.
             const ZRUniversalIdentity values = Id("", "v2", "", "", 0, 2, 7);
             return c ? UpdateInstanceParameter(ptr(w(P1())), ptr(w(i2)), ptr(w(Named("T2"))), ptr(values))
                      : factory.updateInstanceParameter(w(P1()), w(i2), w(Named("T2")), values);
         }},
        {"UpdateInstanceParameter of an unknown instance",
         [&](auto& w, bool c) {
             const ZRUniversalIdentity values = Id("", "v3", "", "", 0, 2, 7);
             // No instance has id 9, so this step compares the failure path: same result, same
             // messages, and tables that still match.
             const ZRUniversalIdentity unknown = Named("I9", 0, 5, 0, 9);
             return c ? UpdateInstanceParameter(ptr(w(P1())), ptr(w(unknown)), ptr(w(Named("T2"))), ptr(values))
                      : factory.updateInstanceParameter(w(P1()), w(unknown), w(Named("T2")), values);
         }},
    };
    const std::function<ZRUniversalIdentity(ZRUniversalIdentity)> here = [](ZRUniversalIdentity id) { return id; };
    const std::function<ZRUniversalIdentity(ZRUniversalIdentity)> there = on;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Messages viaC;
        const bool cResult = step.run(here, true);
        // Must be read before the Clear below, as the same collector then gathers the factory's
        // messages.
        const Texts cLogged = Logged(viaC);
        viaC.Clear();
        const bool factoryResult = step.run(there, false);
        EXPECT_EQ(cResult, factoryResult);
        EXPECT_EQ(cLogged, Logged(viaC));
        // Compared after every step, failed ones too, so a difference is reported at the step that
        // caused it and not at the end.
        EXPECT_EQ(Dump(), qorv::testing::dumpTables(twin->session(), qorv::testing::kPluginTables));
    }
    // Two sides that both did nothing would also agree, hence this fixed expectation. The single
    // row is I2's T2, and its 'v2' shows that the refused 'v3' step left it alone.
    EXPECT_EQ(countRows("ZR_PLUGIN_MD", "DATA_VALUE = 'v2' AND INSTANCE_ID = 1"), 1) << "the steps did write";
}

TEST_P(PluginCTest, AnInstanceOnAnotherMediumGetsOnlyTheFactorysMessage) {
    MakeP1();
    ZRUniversalIdentity instance = Named("I1", 0, 1000, 100);
    // Only the instance is moved to another medium; the plug-in identity keeps its own. The
    // refusal therefore comes from the check on the instance.
    instance.setStorageMedium("FILE");
    Messages messages;
    EXPECT_FALSE(CreateInstance(ptr(P1()), &instance, ptr(Named(""))));
    // Exactly one message: the C function passes the factory's false on and adds no text of its
    // own.
    EXPECT_EQ(Logged(messages), Texts({"38"}));
}

// Every record read overwrites the caller's identity, so the group and subgroup to compare with
// must be saved on entry. Compared with the overwritten identity, P1 would match itself, and the
// first case would wrongly succeed.
TEST_P(PluginCTest, APluginIsFoundByNameWithTheGroupAndSubgroupItHeldOnEntry) {
    const struct {
        bool stored;
        int32_t group, subgroup;
        bool found;
        const char* holds;  // the name the identity holds after the call
    } cases[] = {
        {true, 5, 0, false, "P2"},  // P1's group is 1000: the last plug-in read stays
        {true, 1000, 100, true, "P1"},
        {false, 1000, 100, false, "start"},  // nothing read: unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holds);
        // The cases share one database: the first creates P1 and P2, the second finds them there
        // and skips the creation, and the third removes both.
        if (c.stored && countRows("ZR_CMPNT", "TYPE = 1000") == 0) MakeP1(true);
        if (!c.stored) {
            ASSERT_TRUE(RemovePlugin(ptr(P1())));
            ASSERT_TRUE(RemovePlugin(ptr(P2())));
        }
        ZRUniversalIdentity plugin = Id("start", "", "", "", 0, c.group, c.subgroup);
        // Taken before the call, because the call may write to the identity and the last case must
        // show that it did not.
        const std::string entry = Fields(plugin);
        Messages messages;
        EXPECT_EQ(RetrievePluginByName(&plugin, "P1"), c.found);
        EXPECT_EQ(Logged(messages), c.found ? Texts() : Texts({"4(P1)"}));
        EXPECT_EQ(plugin.getStr_Filler1(), c.holds);
        if (c.found) {
            // On success the caller receives the whole stored record, not just a confirmation of
            // the name.
            EXPECT_EQ(Fields(plugin), Fields(P1()));
        }
        if (!c.stored) {
            EXPECT_EQ(Fields(plugin), entry);
        }
    }
}

TEST_P(PluginCTest, InstancesAreFoundByTheirExactNameAtTheLowestPosition) {
    MakeP1();
    ASSERT_TRUE(CreateInstance(ptr(P1()), ptr(Named("X", 0, 5, 0)), ptr(Named(""))));
    // A second "X" as another writer may leave it.
    ASSERT_EQ(qorv::testing::insertPluginData(session(), 10000, 2, 0, "X"), 1);
    {
        ZRUniversalIdentity instance = Named("");
        Messages messages;
        EXPECT_TRUE(RetrieveInstanceByName(ptr(P1()), &instance, "X"));
        // Both position 1 and position 2 carry the name "X"; the lower one must win whatever order
        // the rows come in.
        EXPECT_EQ(instance.getL_Filler4(), 1);
        EXPECT_EQ(Logged(messages), Texts());
    }
    {
        ZRUniversalIdentity instance = Named("");
        Messages messages;
        // Case counts on each backend, including one whose own text comparison might ignore it.
        // The message repeats the name that was asked for.
        EXPECT_FALSE(RetrieveInstanceByName(ptr(P1()), &instance, "x"));
        EXPECT_EQ(Logged(messages), Texts({"23(x)"}));
    }
    {
        ZRUniversalIdentity plugin = P1();
        // The medium is compared with case as well. Message 39 alone means the call stopped at the
        // medium and did not go on to report "X" as missing with 23.
        plugin.setStorageMedium("database");
        ZRUniversalIdentity instance = Named("");
        Messages messages;
        EXPECT_FALSE(RetrieveInstanceByName(&plugin, &instance, "X"));
        EXPECT_EQ(Logged(messages), Texts({"39"}));
    }
}

TEST_P(PluginCTest, ParametersAreFoundByName) {
    MakeP1WithInstance();
    // The template is added after the instance exists, and the instance still gets its own T2,
    // which the next call updates.
    ASSERT_TRUE(CreateParameter(ptr(P1()), ptr(Id()), ptr(Named("T2", 2))));
    // Group and subgroup stay 0 in this identity; the name and the id 50000 are enough to reach
    // the instance.
    ASSERT_TRUE(UpdateInstanceParameter(ptr(P1()), ptr(Named("I1", 0, 0, 0, 50000)), ptr(Named("T2")),
                                        ptr(Id("", "v2", "", "", 0, 2, 7))));
    ZRUniversalIdentity parameter = Named("");
    EXPECT_TRUE(RetrievePluginParameterByName(ptr(P1()), &parameter, "T2"));
    EXPECT_EQ(parameter.getL_Filler1(), 2);
    EXPECT_EQ(parameter.getStr_Filler2(), "NULL") << "the template, not the value";
    // The same variable is reused, so "v2" and 7 below also show that the instance's record
    // replaces the template read before.
    EXPECT_TRUE(RetrieveInstanceParameterByName(ptr(P1()), ptr(Named("I1", 0, 0, 0, 50000)), &parameter, "T2"));
    EXPECT_EQ(parameter.getStr_Filler2(), "v2");
    EXPECT_EQ(parameter.getL_Filler3(), 7);

    Messages messages;
    EXPECT_FALSE(RetrievePluginParameterByName(ptr(P1()), &parameter, "NOPE"));
    EXPECT_FALSE(RetrieveInstanceParameterByName(ptr(P1()), ptr(Named("I1", 0, 0, 0, 50000)), &parameter, "NOPE"));
    EXPECT_EQ(Logged(messages), Texts({"46(NOPE)", "47(NOPE)"}));
    // A failed look-up does not restore the caller's identity. The parameters are read in order,
    // T1 at 1 and then T2 at 2, so T2 is what remains after "NOPE" is not found.
    EXPECT_EQ(parameter.getStr_Filler1(), "T2") << "the last record read";
}

// A session that throws (as a lost connection does) under a call: false and message 56 with the
// function's name and the exception's text; nothing is thrown into the caller.
TEST_P(PluginCTest, ASessionThatThrowsGivesFalseAndTheFailuresText) {
    MakeP1WithInstance();
    // The retrieving functions write into their argument and need a variable that is not const,
    // unlike the identities made by `ptr`.
    ZRUniversalIdentity plugin = P1();
    int32_t count = 0;
    struct Case {
        const char* function;
        std::function<bool()> call;
    } cases[] = {
        {"CreatePlugin", [&] { return CreatePlugin(ptr(P2())); }},
        {"RetrievePlugin", [&] { return RetrievePlugin(&plugin, 1); }},
        {"GetNumberOfInstances", [&] { return GetNumberOfInstances(ptr(P1()), ptr(Named("")), &count); }},
        {"RetrievePluginByName", [&] { return RetrievePluginByName(&plugin, "P1"); }},
        {"RemoveInstance", [&] { return RemoveInstance(ptr(P1()), ptr(Named("I1", 0, 0, 0, 50000))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // The expected text is built from the name in the table, so a handler that reports another
        // function's name fails here.
        EXPECT_EQ(LoggedWhenTheSessionThrows(session(), c.call), Texts({ThrownMessage(c.function)}));
    }
    EXPECT_EQ(countRows("ZR_PLUGIN_MD", "INSTANCE_ID = 50000 AND SEQ_NUM = 0"), 1) << "the instance stays";
}

TEST(PluginCNoMemoryTest, ACallWithoutMemoryGivesFalseAndMessage55) {
    plugins_test::AddPluginCatalogue();
    qorv::testing::RecordingSession session(ZR_SES_TYPE_SQLITE);
    session.setOutOfMemory(true);
    // The identity holds the session's address as an integer and does not own it. The session has
    // to outlive the identity, which the order of declaration ensures.
    const ZRUniversalIdentity plugin("DATABASE", "ZRSesDBBase", reinterpret_cast<intptr_t>(&session), "P1",
                                     "zrtestplugin", "CreateTestPlugin", "d", 0, 1000, 100, 10000);
    Messages messages;
    // Starts as true so that the false checked below can only have come from a call that returned.
    bool result = true;
    EXPECT_NO_THROW(result = CreatePlugin(&plugin));
    EXPECT_FALSE(result);
    EXPECT_EQ(Logged(messages), Texts({"55(CreatePlugin)"}));
}

TEST_P(PluginCTest, AFailedCountIsReportedAndThenNotFound) {
    MakeP1();
    // Renaming the table makes the queries on it fail while the connection and the other tables
    // keep working. That separates a failed statement from a lost session.
    ASSERT_GE(exec("ALTER TABLE ZR_CMPNT RENAME TO ZR_CMPNT_AWAY"), 0);
    ZRUniversalIdentity plugin = P1();
    int32_t count = 0;
    Messages messages;
    // Both results are kept and checked only after the table has its name back.
    const bool counted = GetNumberOfPlugins(&plugin, &count);
    const bool found = RetrievePluginByName(&plugin, "P1");
    ASSERT_GE(exec("ALTER TABLE ZR_CMPNT_AWAY RENAME TO ZR_CMPNT"), 0);
    // The call counts as done although its query failed; the failure shows in the negative count.
    // A caller that looks at the result alone would take it for a valid number.
    EXPECT_TRUE(counted) << "test the count";
    EXPECT_LT(count, 0);
    EXPECT_FALSE(found);
    const std::string failed = "1(SELECT ID FROM ZR_CMPNT WHERE TYPE = ?)";
    // The failed query is logged once by the count and once by the look-up, which then adds its
    // own "not found". A failed read and a missing plug-in thus both end in message 4, and only
    // the message before it tells them apart.
    EXPECT_EQ(Logged(messages), Texts({failed, failed, "4(P1)"}));
}

}  // namespace

namespace {

// Fails the first, second, ... statement of `change` until it runs through; every failed run answers
// false and leaves the plug-in tables (counters aside: a draw may leave a gap) as they were.
void FailEachStatement(ZRSesDBBase& session, const std::string& what, const std::function<bool()>& change) {
    std::vector<std::string> tables;
    for (const std::string& t : qorv::testing::kPluginTables) {
        if (t != "ZR_CNTR") tables.push_back(t);
    }
    const std::string before = qorv::testing::dumpTables(session, tables);
    // A change of four statements fails for n = 1 to 4 and runs through at n = 5. The bound of 200
    // keeps a change that never succeeds from looping forever.
    for (uint64_t n = 1; n < 200; ++n) {
        bool result = false, fired = false;
        {
            Messages messages;
            // The fault lives only in this block. The table dump further down sends statements of
            // its own, which must not be counted or made to fail.
            zr::db::ScopedStatementFault fault(session, n);
            result = change();
            fired = fault.fired();
        }
        // The fault did not fire, so the change sent fewer than n statements and ran undisturbed.
        // This is also the run whose rows stay for the caller.
        if (!fired) {
            EXPECT_TRUE(result) << what << ": runs through with no fault";
            // An n of 1 here would mean that the change sent no statement at all and nothing had
            // been tested.
            EXPECT_GT(n, 1u) << what;
            return;
        }
        EXPECT_FALSE(result) << what << ", statement " << n;
        // A failed change must close its transaction itself; one left open would take in the
        // statements of the next round.
        EXPECT_FALSE(session.inTransaction()) << what << ", statement " << n;
        EXPECT_EQ(before, qorv::testing::dumpTables(session, tables)) << what << ", statement " << n;
        // Stops at the first failure, because later rounds would compare against tables that are
        // already wrong and repeat the same report.
        if (::testing::Test::HasFailure()) return;
    }
    ADD_FAILURE() << what << " never ran through";
}

}  // namespace

TEST_P(PluginCTest, AnInstanceChangeIsWholeOrAbsentWhenAStatementFails) {
    MakeP1WithInstance();
    // The three changes form a chain: the run that succeeds leaves I2, the update renames it to
    // I3, and the removal takes I3 away. Each needs the one before it to have run through.
    FailEachStatement(session(), "CreateInstance", [&] {
        return CreateInstance(ptr(P1()), ptr(Named("I2", 0, 1000, 100)), ptr(Named("")));
    });
    FailEachStatement(session(), "UpdateInstance", [&] {
        return UpdateInstance(ptr(P1()), ptr(Named("I2", 0, 1000, 100)), ptr(Named("I3", 0, 1000, 100)));
    });
    FailEachStatement(session(), "RemoveInstance",
                      [&] { return RemoveInstance(ptr(P1()), ptr(Named("I3", 0, 1000, 100))); });
    // After the chain neither name may remain in either table, so a removal that cleared only one
    // of them is caught.
    EXPECT_EQ(countRows("ZRF_CNTL_DSCR", "CNTL_NAME IN ('I2', 'I3')"), 0);
    EXPECT_EQ(countRows("ZR_PLUGIN_MD", "DATA_NAME IN ('I2', 'I3')"), 0);
}
