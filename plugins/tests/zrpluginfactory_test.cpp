// The plug-in factory: which identities it serves, the lookups of the stored plug-in and instance, and
// the operations that create an instance's values or a parameter's rows for every instance.
#include "xrplugins/zrpluginfactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pluginfixture.h"
#include "pvx26base/zrdialect.h"
#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrrefused.h"
#include "pvx26base/zrstatementfault.h"
#include "testing/interleavedsession.h"
#include "testing/onecommitreads.h"
#include "zrlookupbyname.h"

using plugins_test::Logged;
using plugins_test::Texts;
using qorv::testing::Messages;
using zr::plugins::findInstanceByName;
using zr::plugins::findInstanceParameterByName;
using zr::plugins::findPluginByName;
using zr::plugins::findPluginParameterByName;
using zr::plugins::Lookup;

namespace {

// Fixture run once per test and database backend: the plug-in database, its session and the
// identity helpers come from PluginDbTest, and one factory serves the calls of a test.
class FactoryTest : public plugins_test::PluginDbTest {
  protected:
    // P1 with the templates "P1", "P2" and "P3" at positions 1 to 3.
    void MakeP1WithTemplates() {
        // The tests below count on this call leaving a second plug-in P2 stored beside P1:
        // retrievePlugin at position 2 answers P2 with type id 10001.
        MakeP1(true);
        for (int32_t position = 1; position <= 3; ++position) {
            // The position travels in L_Filler1 and also builds the name, so position 2 stores the
            // row 10000,0,2,P2. No instance exists yet, so each call writes a template and no
            // value rows.
            ASSERT_TRUE(factory.createParameter(P1(), Id(), Named("P" + std::to_string(position), position)));
        }
    }
    // Held by the fixture without a session of its own: each identity passed to a call carries the
    // session to use, which lets a test mix sessions within one call.
    ZRExtensiblePluginFactory factory;
};
QORV_DB_TEST_BACKENDS(FactoryTest);

// One call of the factory over the three identities of a request.
using Call = std::function<bool(ZRPluginFactory&, const ZRUniversalIdentity& plugin,
                                const ZRUniversalIdentity& instance, const ZRUniversalIdentity& parameter)>;

// One named entry of the refusal tests. The name goes into the failure trace, and a call ignores
// the identities its operation has no use for.
struct Operation {
    const char* name;
    Call call;
};

std::vector<Operation> PluginOperations() {
    return {
        {"createPlugin", [](ZRPluginFactory& f, auto& pl, auto&, auto&) { return f.createPlugin(pl); }},
        {"updatePlugin", [](ZRPluginFactory& f, auto& pl, auto&, auto&) { return f.updatePlugin(pl, pl); }},
        {"retrievePlugin",
         [](ZRPluginFactory& f, auto& pl, auto&, auto&) {
             // A retrieve writes its answer into the identity it is given, while the request is
             // const and is used again for the next operation, so the call works on a copy.
             ZRUniversalIdentity out(pl);
             return f.retrievePlugin(out, 1);
         }},
        {"getNumberOfPlugins",
         [](ZRPluginFactory& f, auto& pl, auto&, auto&) {
             int32_t count = 0;
             return f.getNumberOfPlugins(pl, count);
         }},
        {"removePlugin", [](ZRPluginFactory& f, auto& pl, auto&, auto&) { return f.removePlugin(pl); }},
    };
}

// createInstance is left out because it logs other message numbers for the same spoiled identity;
// the tests that need it add it themselves.
std::vector<Operation> InstanceOperations() {
    return {
        {"updateInstance", [](ZRPluginFactory& f, auto& pl, auto& in, auto&) { return f.updateInstance(pl, in, in); }},
        {"retrieveInstance",
         [](ZRPluginFactory& f, auto& pl, auto& in, auto&) {
             // Copied for the same reason as in retrievePlugin: the instance identity is both
             // request and answer.
             ZRUniversalIdentity out(in);
             return f.retrieveInstance(pl, out, 1);
         }},
        {"getNumberOfInstances",
         [](ZRPluginFactory& f, auto& pl, auto& in, auto&) {
             int32_t count = 0;
             return f.getNumberOfInstances(pl, in, count);
         }},
        {"removeInstance", [](ZRPluginFactory& f, auto& pl, auto& in, auto&) { return f.removeInstance(pl, in); }},
    };
}

// Three of these also take the instance identity. The lists below therefore spoil only the plug-in
// or the parameter, the two identities that each of these operations receives.
std::vector<Operation> ParameterOperations() {
    return {
        {"createParameter",
         [](ZRPluginFactory& f, auto& pl, auto& in, auto& pa) { return f.createParameter(pl, in, pa); }},
        {"updateInstanceParameter",
         [](ZRPluginFactory& f, auto& pl, auto& in, auto& pa) { return f.updateInstanceParameter(pl, in, pa, pa); }},
        {"retrievePluginParameter",
         [](ZRPluginFactory& f, auto& pl, auto&, auto& pa) {
             ZRUniversalIdentity out(pa);
             return f.retrievePluginParameter(pl, out, 1);
         }},
        {"retrieveInstanceParameter",
         [](ZRPluginFactory& f, auto& pl, auto& in, auto& pa) {
             ZRUniversalIdentity out(pa);
             return f.retrieveInstanceParameter(pl, in, out, 1);
         }},
        {"getNumberOfParameters",
         [](ZRPluginFactory& f, auto& pl, auto&, auto& pa) {
             int32_t count = 0;
             return f.getNumberOfParameters(pl, pa, count);
         }},
        {"removeParameter", [](ZRPluginFactory& f, auto& pl, auto&, auto& pa) { return f.removeParameter(pl, pa); }},
    };
}

TEST_P(FactoryTest, IdentitiesThatAreNotServedAreRefusedBeforeAnyStatement) {
    // The rows must exist before the calls, or an unchanged dump at the end would say little: with
    // P1 and its templates stored, a remove or update that got through would show.
    MakeP1WithTemplates();
    const ZRUniversalIdentity plugin = P1(), instance = Named("I1", 0, 1000, 100, 50000), parameter = Named("P1");
    // The values double as indexes into the ids array below: Plugin is 0, Instance 1, Parameter 2.
    // Keep both in the same order.
    enum Spoiled { Plugin, Instance, Parameter };
    // A null message means that the refusal logs nothing, as for the plug-in operations. Elsewhere
    // the two causes may differ: a spoiled instance gives 40 for the medium and 38 for the
    // handler, whereas createInstance gives 38 for both.
    struct Case {
        std::vector<Operation> operations;
        Spoiled spoiled;
        const char* mediumMessage;  // medium "database"
        const char* handlerMessage;  // handler "Other"
    } cases[] = {
        {PluginOperations(), Plugin, nullptr, nullptr},
        {{{"createInstance", [](ZRPluginFactory& f, auto& pl, auto& in, auto& pa) { return f.createInstance(pl, in, pa); }}},
         Instance, "38", "38"},
        {{{"createInstance", [](ZRPluginFactory& f, auto& pl, auto& in, auto& pa) { return f.createInstance(pl, in, pa); }}},
         Plugin, "37", "37"},
        {{{"createInstance", [](ZRPluginFactory& f, auto& pl, auto& in, auto& pa) { return f.createInstance(pl, in, pa); }}},
         Parameter, "36", "36"},
        {InstanceOperations(), Instance, "40", "38"},
        {InstanceOperations(), Plugin, "39", "37"},
        {ParameterOperations(), Parameter, "45", "43"},
        {ParameterOperations(), Plugin, "44", "42"},
    };
    const std::string before = Dump();
    for (const Case& c : cases) {
        for (const Operation& operation : c.operations) {
            // Each operation runs twice, once per spoiled field. The eight cases hold 28
            // operations, which makes 56 refused calls.
            for (bool medium : {true, false}) {
                SCOPED_TRACE(std::string(operation.name) + (medium ? " medium" : " handler") + " of identity " +
                             std::to_string(c.spoiled));
                // Fresh copies for each round, so that a field spoiled in one round cannot cause
                // the refusal in the next.
                ZRUniversalIdentity ids[] = {plugin, instance, parameter};
                if (medium)
                    ids[c.spoiled].setStorageMedium("database");
                else
                    ids[c.spoiled].setStorageHandler("Other");
                Messages messages;
                // The statement count proves the order of the checks: an operation that looked up
                // the plug-in first and refused afterwards would return false as well, but with a
                // count above 0.
                EXPECT_EQ(statementsDuring([&] { EXPECT_FALSE(operation.call(factory, ids[0], ids[1], ids[2])); }), 0u);
                const char* expected = medium ? c.mediumMessage : c.handlerMessage;
                EXPECT_EQ(Logged(messages), expected ? Texts({expected}) : Texts());
            }
        }
    }
    // Compared once after the loop, since no call may have changed a row; the traces above tell
    // which operation failed to refuse.
    EXPECT_EQ(Dump(), before);
}

TEST_P(FactoryTest, ANewParameterWithoutServedInstancesLeavesNoTemplate) {
    MakeP1WithTemplates();
    for (bool medium : {true, false}) {
        // The instance identity of createParameter names no single instance. It tells where the
        // instances are kept that need a value row for the new parameter.
        ZRUniversalIdentity instance = Id();
        if (medium)
            instance.setStorageMedium("FILE");
        else
            instance.setStorageHandler("Other");
        const std::string name = medium ? "M" : "H";
        Messages messages;
        // Positions 4 and 5 are free beside the three templates, so the refusal can come only from
        // the spoiled instance identity, not from a clash with a stored position.
        EXPECT_FALSE(factory.createParameter(P1(), instance, Named(name, medium ? 4 : 5)));
        EXPECT_EQ(Logged(messages), Texts({"41"}));
        // The refused create is rolled back whole.
        EXPECT_EQ(countRows("ZR_PLUGIN_MD", "INSTANCE_ID = 0 AND DATA_NAME = ?", {name}), 0);
    }
}

TEST_P(FactoryTest, EveryInstanceAndParameterOperationNeedsAStoredPlugin) {
    ZRUniversalIdentity plugin = P1();
    // L_Filler4 holds the type id of a plug-in. P1 has 10000 and P2 has 10001, so 10005 belongs to
    // no stored row while medium, handler and session stay served.
    plugin.setL_Filler4(10005);
    std::vector<Operation> operations = InstanceOperations();
    for (Operation& operation : ParameterOperations()) operations.push_back(operation);
    // Added by hand because InstanceOperations leaves it out; the three lists together cover the
    // eleven operations on instances and parameters.
    operations.push_back(
        {"createInstance", [](ZRPluginFactory& f, auto& pl, auto& in, auto& pa) { return f.createInstance(pl, in, pa); }});
    const std::string before = Dump();
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        Messages messages;
        EXPECT_FALSE(operation.call(factory, plugin, Named("I1"), Named("P1", 1)));
        // The message carries the type id that was looked for, and it is the single one: the
        // operation stops at the missing plug-in and does not go on to complain about I1 or P1.
        EXPECT_EQ(Logged(messages), Texts({"17(10005)"}));
    }
    EXPECT_EQ(Dump(), before);
}

TEST_P(FactoryTest, ANewInstanceGetsAValueRowPerTemplate) {
    MakeP1WithTemplates();
    ASSERT_TRUE(factory.createInstance(P1(), Named("I1", 0, 1000, 100), Named("")));
    // A row starts with type id, instance id, position and name. Instance id 0 marks a template
    // and position 0 the instance itself, so I1 with id 50000 owns four rows: its own and one
    // value for each of the three templates.
    EXPECT_EQ(DataRows(10000), Texts({"10000,0,1,P1,0,NULL,0", "10000,0,2,P2,0,NULL,0", "10000,0,3,P3,0,NULL,0",
                                      "10000,50000,0,I1,0,NULL,0", "10000,50000,1,P1,0,NULL,0",
                                      "10000,50000,2,P2,0,NULL,0", "10000,50000,3,P3,0,NULL,0"}));
    // A plug-in without templates: the instance only.
    ASSERT_TRUE(factory.createInstance(P2(), Named("J1", 0, 5, 0), Named("")));
    // J1 is given 5 and 0 where I1 had 1000 and 100, and gets instance id 1 instead of 50000. With
    // no templates on P2 its position 0 row stands alone.
    EXPECT_EQ(DataRows(10001), Texts({"10001,1,0,J1,0,NULL,0"}));
}

TEST_P(FactoryTest, AValueRowThatFailsEndsTheNewInstanceLeavingNothing) {
    MakeP1WithTemplates();
    // The condition spares the templates, which have instance id 0, and the row of the instance,
    // which is named I1. The instance row can thus be written, and the failure comes at a value
    // row, when there is already something to undo.
    ASSERT_GE(qorv::testing::refuseRows(session(), "ZR_PLUGIN_MD", "INSERT", "NEW.DATA_NAME = 'P2' AND NEW.INSTANCE_ID > 0"),
              0);
    {
        Messages m;
        // Must be set up before the call, since it gathers the refusals that happen on this
        // session while it lives.
        const zr::db::RefusedStatements refused(&session());
        EXPECT_FALSE(factory.createInstance(P1(), Named("I1", 0, 1000, 100), Named("")));
        // The log says why, in the database's words, not only which statement failed.
        ASSERT_TRUE(refused.any());
        bool said = false;
        // The wording of a refusal differs between databases, so the log is searched for the
        // reason the session reported instead of a fixed text.
        for (const auto* record : m.Records())
            said = said || std::string(record->GetText()).find(refused.reason()) != std::string::npos;
        EXPECT_TRUE(said) << refused.reason();
    }
    EXPECT_EQ(countRows("ZR_PLUGIN_MD", "INSTANCE_ID = 50000"), 0);
    // A new instance writes to two tables, and both have to be empty of it again.
    EXPECT_EQ(countRows("ZRF_CNTL_DSCR", "CNTL_ID = 50000"), 0);
    // Inside the caller's transaction too: it stays open, without the instance's rows.
    const int32_t rows = countRows("ZR_PLUGIN_MD");
    const int32_t controls = countRows("ZRF_CNTL_DSCR");
    ASSERT_EQ(session().beginTransaction(), 1);
    EXPECT_FALSE(factory.createInstance(P1(), Named("I1", 0, 1000, 100), Named("")));
    // The factory may undo its own rows but not end a transaction it did not begin; the caller
    // still has to decide about the rest of its work.
    EXPECT_TRUE(session().inTransaction());
    EXPECT_EQ(countRows("ZR_PLUGIN_MD"), rows);
    EXPECT_EQ(countRows("ZRF_CNTL_DSCR"), controls);
    ASSERT_EQ(session().commitTransaction(), 1);
    // Counted again after the commit, because rows left pending by the failed call would become
    // permanent at this point.
    EXPECT_EQ(countRows("ZR_PLUGIN_MD"), rows);
}

// Each statement of a change throws in turn (as a lost connection does) inside the caller's
// transaction: the exception reaches the caller, and nothing of the change stays in its transaction.
TEST_P(FactoryTest, AChangeThatThrowsAtAStatementLeavesNothingInTheCallersTransaction) {
    MakeP1WithTemplates();
    // I1 is there for removeInstance to remove. The other two changes bring names of their own, I2
    // and P4.
    ASSERT_TRUE(factory.createInstance(P1(), Named("I1", 0, 5, 0), Named("")));
    // Every change is run many times from the same start. This works because each run is followed
    // by a rollback, so I2 is never there already when it is created again.
    const std::vector<std::pair<const char*, std::function<bool()>>> changes = {
        {"createInstance", [&] { return factory.createInstance(P1(), Named("I2", 0, 5, 0), Named("")); }},
        {"createParameter", [&] { return factory.createParameter(P1(), Id(), Named("P4", 4)); }},
        {"removeInstance", [&] { return factory.removeInstance(P1(), Named("I1", 0, 5, 0)); }},
    };
    // A counter drawn outside the transaction (PostgreSQL) keeps its step: a gap, never a reused id.
    std::vector<std::string> tables;
    for (const std::string& table : qorv::testing::kPluginTables)
        if (table != "ZR_CNTR") tables.push_back(table);
    const auto dump = [&] { return qorv::testing::dumpTables(session(), tables); };
    for (const auto& [name, change] : changes) {
        ASSERT_EQ(session().beginTransaction(), 1);
        // A trial run without a fault counts the statements of the change and is rolled back. If
        // it takes 7, the loop below throws at statements 1 to 7 in turn, so a statement added to
        // the factory later is covered without touching the test.
        const uint64_t first = session().statementCount();
        EXPECT_TRUE(change()) << name;
        const uint64_t total = session().statementCount() - first;
        ASSERT_EQ(session().rollbackTransaction(), 1);
        for (uint64_t n = 1; n <= total; ++n) {
            SCOPED_TRACE(std::string(name) + ", throw at statement " + std::to_string(n));
            ASSERT_EQ(session().beginTransaction(), 1);
            // Dumped inside the transaction but before the fault is armed, so that the statements
            // of the dump do not count towards n.
            const std::string before = dump();
            bool fired = false;
            {
                // The inner scope ends the fault before the second dump, which needs a working
                // session. For the same reason fired is copied out while the fault still exists.
                zr::db::ScopedStatementFault fault(session(), n, zr::db::StatementFault::Throw);
                try {
                    change();
                } catch (...) {
                }
                fired = fault.fired();
            }
            EXPECT_TRUE(session().inTransaction());
            // Without a throw the change has gone through and its rows rightly differ, so the
            // comparison holds just for a run in which the fault fired.
            if (fired) {
                EXPECT_EQ(before, dump());
            }
            ASSERT_EQ(session().rollbackTransaction(), 1);
            // One failure stops the test: later rounds start from the same rows and would bury the
            // first trace under repeats.
            if (HasFailure()) return;
        }
    }
}

TEST_P(FactoryTest, AFailedTemplateCountFailsTheNewInstance) {
    MakeP1WithTemplates();
    // A session without a connection: it can be addressed like a real one, but its statements
    // cannot succeed. An identity carries its session as an address in an integer, hence the cast;
    // the object has to outlive the calls.
    DbmsSession empty(nullptr);
    const ZRUniversalIdentity parameter("DATABASE", "DbmsSession", reinterpret_cast<intptr_t>(&empty));
    int32_t count = 0;
    EXPECT_TRUE(factory.getNumberOfParameters(P1(), parameter, count)) << "the count operation itself: test the count";
    // The return value and the count answer different questions: true says that the operation was
    // served, and the negative number says that counting failed. A caller has to check both.
    EXPECT_EQ(count, -1);
    // Plug-in and instance are on the working session and only the parameter identity is on the
    // empty one. A count of -1 taken as no templates would leave an instance without its value
    // rows.
    EXPECT_FALSE(factory.createInstance(P1(), Named("I1", 0, 5, 0), parameter));
    // Instance id 1 is what the values 5 and 0 lead to, as for J1 above.
    EXPECT_EQ(countRows("ZR_PLUGIN_MD", "INSTANCE_ID = 1"), 0) << "the instance row is rolled back";
}

TEST_P(FactoryTest, ANewParameterGetsAValueRowPerInstance) {
    MakeP1(true);
    // P2 has no instances, so a new parameter adds the template row and nothing else.
    ASSERT_TRUE(factory.createParameter(P2(), Id(), Named("P4", 4)));
    EXPECT_EQ(DataRows(10001), Texts({"10001,0,4,P4,0,NULL,0"}));

    ASSERT_TRUE(factory.createInstance(P1(), Named("I1", 0, 1000, 100), Named("")));
    ASSERT_TRUE(factory.createInstance(P1(), Named("I2", 0, 5, 0), Named("")));
    ASSERT_TRUE(factory.createParameter(P1(), Id(), Named("P4", 4)));
    // Three rows are new here: the template under instance 0 and one value row each for the
    // instances 1 and 50000. The dump goes by instance id, so I2 comes before I1 although it was
    // created later.
    EXPECT_EQ(DataRows(10000), Texts({"10000,0,4,P4,0,NULL,0", "10000,1,0,I2,0,NULL,0", "10000,1,4,P4,0,NULL,0",
                                      "10000,50000,0,I1,0,NULL,0", "10000,50000,4,P4,0,NULL,0"}));
}

TEST_P(FactoryTest, RetrievingParametersAndPlugins) {
    MakeP1WithTemplates();
    // Positions count from 1 and there are three templates, so 0 and 4 are the nearest values
    // outside on either side. The message names the position asked for.
    for (int32_t n : {0, 4}) {
        ZRUniversalIdentity parameter = Named("");
        Messages messages;
        EXPECT_FALSE(factory.retrievePluginParameter(P1(), parameter, n));
        EXPECT_EQ(Logged(messages), Texts({"34(" + std::to_string(n) + ")"}));
    }
    ZRUniversalIdentity parameter = Named("");
    ASSERT_TRUE(factory.retrievePluginParameter(P1(), parameter, 2));
    EXPECT_EQ(parameter.getStr_Filler1(), "P2");
    EXPECT_EQ(parameter.getL_Filler1(), 2);

    // The caller's identity is written even when the retrieve fails.
    struct Recording : ZRUniversalIdentity {
        // Counts and then passes the value on. The retrieve reaches this override because the
        // setter is virtual.
        void setStr_Filler1(std::string v) override {
            ++writes;
            ZRUniversalIdentity::setStr_Filler1(v);
        }
        int writes = 0;
    } plugin;
    // The cast selects the base class assignment, which writes through the virtual setters and so
    // counts as a write itself; that is why the counter is reset next.
    static_cast<ZRUniversalIdentity&>(plugin) = P1();
    plugin.writes = 0;
    // Two plug-ins are stored, so position 3 does not exist. The name is P1 before and after, and
    // only the counter can show that it was written.
    EXPECT_FALSE(factory.retrievePlugin(plugin, 3));
    EXPECT_EQ(plugin.writes, 1);
    EXPECT_EQ(plugin.getStr_Filler1(), "P1");
    ASSERT_TRUE(factory.retrievePlugin(plugin, 2));
    EXPECT_EQ(plugin.getStr_Filler1(), "P2");
    EXPECT_EQ(plugin.getL_Filler4(), 10001);

    // With the table renamed the query fails while the connection still works, so this covers a
    // refused statement and not a lost session.
    ASSERT_GE(exec("ALTER TABLE ZR_CMPNT RENAME TO ZR_CMPNT_AWAY"), 0);
    Messages messages;
    int32_t count = 0;
    EXPECT_TRUE(factory.getNumberOfPlugins(P1(), count));
    // Renamed back before the checks, so that a failed expectation cannot leave the database
    // without its table.
    ASSERT_GE(exec("ALTER TABLE ZR_CMPNT_AWAY RENAME TO ZR_CMPNT"), 0);
    EXPECT_LT(count, 0);
    EXPECT_EQ(Logged(messages), Texts({"1(SELECT ID FROM ZR_CMPNT WHERE TYPE = ?)"}));
}

TEST_P(FactoryTest, InstanceParametersNeedAnInstanceOfThePlugin) {
    MakeP1WithTemplates();
    ASSERT_TRUE(factory.createInstance(P1(), Named("I1", 0, 1000, 100), Named("")));
    ASSERT_TRUE(factory.createInstance(P1(), Named("I2", 0, 5, 0), Named("")));
    const std::string before = Dump();
    {
        Messages messages;
        EXPECT_FALSE(factory.updateInstanceParameter(P1(), Named("", 0, 0, 0, 777), Named("P1"), Named("", 0, 0, 0, 0)));
        // No instance has id 777. The number in the message is not the one asked for but that of
        // the last instance passed on the way, 50000 after 1.
        EXPECT_EQ(Logged(messages), Texts({"30(50000)"})) << "the last instance id read";
        EXPECT_EQ(Dump(), before);
    }
    {
        Messages messages;
        ZRUniversalIdentity parameter = Named("");
        // The id fits a stored instance and the medium alone is wrong, so message 24 must come
        // from the check of the identity and not from a missing row.
        const ZRUniversalIdentity file("FILE", "ZRSesDBBase", 0, "I1", "", "", "", 0, 0, 0, 50000);
        EXPECT_FALSE(factory.retrieveInstanceParameter(P1(), file, parameter, 1));
        EXPECT_EQ(Logged(messages), Texts({"24"}));
    }
    // The third identity names the row to change and the fourth brings the new values. Reading it
    // back shows P2 still as the name, v2 in Str_Filler2, and 2 and 1 in L_Filler2 and L_Filler3.
    ASSERT_TRUE(factory.updateInstanceParameter(P1(), Named("I1", 0, 0, 0, 50000), Named("P2"), Id("", "v2", "", "", 0, 2, 1)));
    ZRUniversalIdentity parameter = Named("");
    ASSERT_TRUE(factory.retrieveInstanceParameter(P1(), Named("", 0, 0, 0, 50000), parameter, 2));
    EXPECT_EQ(parameter.getStr_Filler1(), "P2");
    EXPECT_EQ(parameter.getStr_Filler2(), "v2");
    EXPECT_EQ(parameter.getL_Filler2(), 2);
    EXPECT_EQ(parameter.getL_Filler3(), 1);

    // Instances through the factory: count, rename, remove.
    int32_t count = 0;
    ASSERT_TRUE(factory.getNumberOfInstances(P1(), Named(""), count));
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(factory.updateInstance(P1(), Named("I2", 0, 5, 0), Named("K2")));
    // Removing by the new name also proves the rename: if I2 had kept its name, there would be no
    // K2 to remove.
    ASSERT_TRUE(factory.removeInstance(P1(), Named("K2", 0, 5, 0)));
    ASSERT_TRUE(factory.getNumberOfInstances(P1(), Named(""), count));
    EXPECT_EQ(count, 1);
    // Removing an instance leaves the templates alone, so the count is still 3; removing P3 then
    // brings it to 2.
    ASSERT_TRUE(factory.getNumberOfParameters(P1(), Named(""), count));
    EXPECT_EQ(count, 3);
    ASSERT_TRUE(factory.removeParameter(P1(), Named("P3")));
    ASSERT_TRUE(factory.getNumberOfParameters(P1(), Named(""), count));
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(factory.removePlugin(P2()));
    EXPECT_EQ(countRows("ZR_CMPNT", "TYPE = 1000"), 1);
}

}  // namespace

// Every read of the factory that runs several statements, and every look-up by name, reads from one
// commit for a caller that opened no transaction: another session that replaces P1 (removes it and
// makes it again, under a new type id) between any two of its statements changes nothing of what it
// answers. Inside the caller's own transaction it reads in it and leaves it open. The reads that are
// given P1's type id cannot meet a replacement (their id is gone after it); the others can.
TEST_P(FactoryTest, EveryReadOfSeveralStatementsReadsOneCommit) {
    MakeP1();
    ASSERT_TRUE(factory.createParameter(P1(), Id(), Named("T1", 1))) << qorv::testing::lastError(session());
    ASSERT_TRUE(factory.createInstance(P1(), Named("I1", 0, 5, 0), Named("")))
        << qorv::testing::lastError(session());
    // Read from the table instead of assumed. Position 0 is the row of the instance itself, and
    // its id has to be above 0, since 0 marks templates.
    const int32_t instanceId =
        queryInt("SELECT INSTANCE_ID FROM ZR_PLUGIN_MD WHERE SEQ_NUM = 0 AND DATA_NAME = 'I1'");
    ASSERT_LT(0, instanceId);

    std::unique_ptr<ZRSesDBBase> writer = db().openSession();
    ASSERT_TRUE(writer);
    int replacements = 0;
    // Remove and create are committed together, so another session sees either the old P1 or the
    // new one, never a moment without it. I1 and T1 are not made again.
    const auto replace = [&] {
        ++replacements;
        ASSERT_EQ(1, writer->beginTransaction());
        ZRExtensiblePluginFactory replacing;
        ASSERT_TRUE(replacing.removePlugin(On(P1(), *writer))) << qorv::testing::lastError(*writer);
        ASSERT_TRUE(replacing.createPlugin(On(P1(), *writer))) << qorv::testing::lastError(*writer);
        ASSERT_EQ(1, writer->commitTransaction());
    };

    // Wraps the session of the fixture and can run a callback before a chosen statement. Reads go
    // through it, while the checks ask the wrapped session directly.
    qorv::testing::InterleavedSession reading(session());
    const auto on = [&](ZRUniversalIdentity id) { return On(std::move(id), reading); };
    // Leaves out the type id in L_Filler4. A replacement gives P1 a new one, and the answer read
    // before it must still equal the answers read after it.
    const auto shown = [](bool ok, const ZRUniversalIdentity& id) {
        return ok ? id.getStr_Filler1() + " " + id.getStr_Filler2() + " " + id.getStr_Filler3() + " " +
                        std::to_string(id.getL_Filler2())
                  : std::string("failed");
    };
    const auto counted = [](bool ok, int32_t count) {
        return ok ? std::to_string(count) : std::string("failed");
    };
    // Not found is kept apart from failed: a look-up torn by a replacement may miss the name
    // without any statement failing, and must then differ from the expected text.
    const auto lookedUp = [&](Lookup result, const ZRUniversalIdentity& id) -> std::string {
        if (result == Lookup::Found) return shown(true, id);
        return result == Lookup::NotFound ? "not found" : "failed";
    };

    // The replaceable reads have to stay last. A replacement changes the type id of P1 and drops
    // I1 and T1, on which the entries before them depend.
    const struct {
        const char* what;
        std::function<std::string()> read;
        bool replaceable;
    } reads[] = {
        {"the instances of a plug-in",
         [&] {
             int32_t count = 0;
             return counted(factory.getNumberOfInstances(on(P1()), on(Named("")), count), count);
         },
         false},
        {"an instance",
         [&] {
             ZRUniversalIdentity instance = on(Named(""));
             return shown(factory.retrieveInstance(on(P1()), instance, 1), instance);
         },
         false},
        {"the templates of a plug-in",
         [&] {
             int32_t count = 0;
             return counted(factory.getNumberOfParameters(on(P1()), on(Named("")), count), count);
         },
         false},
        {"a template",
         [&] {
             ZRUniversalIdentity parameter = on(Named(""));
             return shown(factory.retrievePluginParameter(on(P1()), parameter, 1), parameter);
         },
         false},
        {"a parameter of an instance",
         [&] {
             ZRUniversalIdentity parameter = on(Named(""));
             return shown(factory.retrieveInstanceParameter(on(P1()), on(Named("", 0, 0, 0, instanceId)),
                                                            parameter, 1),
                          parameter);
         },
         false},
        {"an instance by name",
         [&] {
             ZRUniversalIdentity instance = on(Named(""));
             return lookedUp(findInstanceByName(factory, on(P1()), instance, "I1"), instance);
         },
         false},
        {"a template by name",
         [&] {
             ZRUniversalIdentity parameter = on(Named(""));
             return lookedUp(findPluginParameterByName(factory, on(P1()), parameter, "T1"), parameter);
         },
         false},
        {"a parameter of an instance by name",
         [&] {
             ZRUniversalIdentity parameter = on(Named(""));
             return lookedUp(findInstanceParameterByName(factory, on(P1()),
                                                         on(Named("", 0, 0, 0, instanceId)), parameter, "T1"),
                             parameter);
         },
         false},
        {"a plug-in",
         [&] {
             ZRUniversalIdentity plugin = on(Named(""));
             return shown(factory.retrievePlugin(plugin, 1), plugin);
         },
         true},
        {"a plug-in by name",
         [&] {
             ZRUniversalIdentity plugin = on(Named("", 0, 1000, 100));
             return lookedUp(findPluginByName(factory, plugin, "P1"), plugin);
         },
         true},
    };
    // Beginning a read transaction is worded differently per database, so the expected message is
    // built from the type of the session.
    const std::string refusal = "1(" + zr::db::readTransactionStatement(session().getSessionType()) + ")";
    for (const auto& r : reads) {
        SCOPED_TRACE(r.what);
        // Statements are numbered from 1, so 0 with no callback means an undisturbed read; it also
        // disarms what the previous entry left set.
        reading.before(0, nullptr);
        const std::string expected = r.read();
        EXPECT_EQ(std::string::npos, expected.find("failed")) << expected;
        // One transaction for every statement, begun and ended by the read.
        ASSERT_NO_FATAL_FAILURE(qorv::testing::expectOwnReadTransaction(reading, session(), {}, 2));
        // The replacement lands before each statement in turn.
        for (uint64_t n = 1, statements = reading.transactions().size(); r.replaceable && n <= statements; ++n) {
            reading.before(n, replace);
            EXPECT_EQ(expected, r.read()) << "replaced before statement " << n;
            // A failed ASSERT inside replace leaves just that lambda, so the test has to stop here
            // by itself.
            ASSERT_FALSE(HasFatalFailure());
        }
        // A read transaction the database refuses fails the read, said as a refused statement.
        {
            reading.before(0, nullptr);
            Messages messages;
            // Statement 1 of a read is the one that begins its transaction. The read must give up
            // there instead of going on without one, which would lose the single commit.
            const zr::db::ScopedStatementFault refused(session(), 1);
            const std::string answer = r.read();
            EXPECT_EQ("failed", answer.substr(0, 6)) << answer;
            EXPECT_TRUE(refused.fired());
            EXPECT_EQ(Logged(messages), Texts({refusal}));
            EXPECT_FALSE(session().inTransaction());
        }
        // In a read transaction of the caller's: read in it, and left open.
        ASSERT_NO_FATAL_FAILURE(qorv::testing::expectReadInCallersTransaction(reading, session(), r.read, expected));
    }
    // Guards the test itself: if the callback never ran, the comparisons above would hold without
    // any replacement having taken place.
    EXPECT_LT(0, replacements);
}
