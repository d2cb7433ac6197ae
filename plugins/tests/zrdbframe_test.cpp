// What the database objects share: the session an identity names (never a pointer that is not a live
// session of the named kind), objects without a session, and the id counters.
#include <gtest/gtest.h>

#include <memory>

#include "pluginfixture.h"
#include "pvx26base/zrcounter.h"
#include "zrdbobjects.h"

using plugins_test::Logged;
using plugins_test::Texts;
using qorv::testing::Messages;

namespace {

using FrameTest = plugins_test::PluginDbTest;
QORV_DB_TEST_BACKENDS(FrameTest);

intptr_t AddressOf(const void* p) {
    return reinterpret_cast<intptr_t>(p);
}

// A handle whose session interface is null.
class EmptyHandle : public DbmsSession {
  public:
    // The handle is a live object of the right kind; it merely has no session to give, which must
    // resolve to null.
    EmptyHandle() : DbmsSession(nullptr) {}
};

TEST_P(FrameTest, OnlyALiveSessionOfTheNamedKindIsUsed) {
    ZRSesDBBase* live = &session();
    DbmsSession handle(live);
    EmptyHandle empty;
    std::unique_ptr<ZRSesDBBase> gone = db().openSession();
    // The address is taken while the session is alive and serves afterwards only as a number,
    // standing for a session that is gone.
    const intptr_t goneAddress = AddressOf(gone.get());
    gone.reset();

    // An address counts only together with its kind name: live resolves as ZRSesDBBase, but gives
    // null as DbmsSession, under an empty name or as Other. The values 12345 and -5 show that an
    // arbitrary number must be turned down without being dereferenced.
    struct Case {
        const char* handler;
        intptr_t value;
        ZRSesDBBase* expected;
    } cases[] = {
        {"ZRSesDBBase", AddressOf(live), live},
        {"DbmsSession", AddressOf(&handle), live},
        {"DbmsSession", AddressOf(&empty), nullptr},
        {"DbmsSession", AddressOf(live), nullptr},         // a session is not a handle
        {"ZRSesDBBase", AddressOf(&handle), nullptr},      // nor the reverse
        {"ZRSesDBBase", goneAddress, nullptr},
        {"ZRSesDBBase", 12345, nullptr},
        {"ZRSesDBBase", -5, nullptr},
        {"", AddressOf(live), nullptr},
        {"Other", AddressOf(live), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.handler) + " " + std::to_string(c.value));
        EXPECT_EQ(pluginResolveSession(c.handler, c.value), c.expected);
        // The same pair goes through an object's constructor, which must arrive at the same
        // session and hold a statement exactly when there is one.
        const ZRDBPlugin object(ZRUniversalIdentity("DATABASE", c.handler, c.value));
        EXPECT_EQ(object.frame().session(), c.expected);
        EXPECT_EQ(object.frame().statement() != nullptr, c.expected != nullptr);
    }
}

TEST_P(FrameTest, AnObjectWithoutASessionTouchesNothing) {
    EmptyHandle empty;
    // The other values are those of the valid plug-in P1, so a refusal points to the absent
    // session.
    const ZRUniversalIdentity none("DATABASE", "DbmsSession", AddressOf(&empty), "P1", "zrtestplugin",
                                   "CreateTestPlugin", "d", 0, 1000, 100, 10000);
    ZRDBPlugin plugin(none);
    ZRDBInstance instance(none);
    ZRDBParameter parameter(none);
    // The parents are on the live session, so a child that fell back on its parent's session would
    // show up in the statement count.
    ZRDBPlugin parent(Id("P1", "", "", "", 0, 0, 0, 10000));
    ZRDBInstance grandparent(Id("I1", "", "", "", 0, 0, 0, 1));
    instance.setParent(&parent);
    parameter.setParent(&parent);
    parent.setParent(&grandparent);
    // Taken outside the counted block, since the dump itself reads the tables.
    const std::string before = Dump();
    Messages messages;
    const uint64_t statements = statementsDuring([&] {
        for (ZRPluginObject* object : {static_cast<ZRPluginObject*>(&plugin), static_cast<ZRPluginObject*>(&instance),
                                       static_cast<ZRPluginObject*>(&parameter)}) {
            EXPECT_FALSE(object->create());
            EXPECT_FALSE(object->update(*object));
            EXPECT_FALSE(object->retrieve(1));
            EXPECT_FALSE(object->remove());
            // The -1 marks failure and stays distinct from 0, the count of an empty table.
            EXPECT_EQ(object->getNumberOf(), -1);
        }
        EXPECT_EQ(plugin.getPluginId("P1"), -1);
        EXPECT_FALSE(plugin.retrieveName(1));
        EXPECT_FALSE(plugin.retrieveDescription());
        EXPECT_FALSE(plugin.retrieveVersion());
        EXPECT_FALSE(plugin.retrieveSharedLibName(10000));
        EXPECT_FALSE(plugin.retrieveFactoryName(10000));
        EXPECT_FALSE(plugin.retrieveAppGroup(10000));
        EXPECT_FALSE(plugin.retrieveAppSubgroup(10000));
        EXPECT_EQ(instance.getInstanceId("I1", 10000), -1);
        EXPECT_FALSE(instance.retrieveName(10000, 1));
        EXPECT_FALSE(instance.retrieveDescription(10000));
        EXPECT_FALSE(instance.retrieveVersion(10000));
        EXPECT_FALSE(instance.retrieveSharedLibName(10000));
        EXPECT_FALSE(instance.retrieveFactoryName(10000));
        EXPECT_FALSE(instance.retrieveAppGroup(10000));
        EXPECT_FALSE(instance.retrieveAppSubgroup(10000));
        EXPECT_EQ(parameter.getSequenceNumber("P", 10000, 0), -1);
        EXPECT_FALSE(parameter.retrieveName(10000, 0, 1));
        EXPECT_FALSE(parameter.retrieveValue(10000, 0));
        EXPECT_FALSE(parameter.retrieveLength(10000, 0));
        EXPECT_FALSE(parameter.retrieveType(10000, 0));
        EXPECT_EQ(pluginNextId(nullptr, "INSTANCE_ID", 1), -1);
    });
    EXPECT_EQ(statements, 0u);
    EXPECT_EQ(Dump(), before);
}

TEST_P(FrameTest, AssigningFromAnObjectWithoutASessionKeepsTheStatement) {
    ZRDBPlugin target(Id("T"));
    ZRSqlObj* statement = target.frame().statement();
    ASSERT_NE(statement, nullptr);
    // 12345 names no live session, so the source has values but neither session nor statement.
    const ZRDBPlugin source(ZRUniversalIdentity("DATABASE", "ZRSesDBBase", 12345, "S"));
    target = source;
    // The values and the null session are taken over while the old statement stays, so after such
    // an assignment a non-null statement does not imply a non-null session.
    EXPECT_EQ(target.frame().statement(), statement);
    EXPECT_EQ(target.frame().session(), nullptr);
    EXPECT_EQ(target.getStr_Filler1(), "S");
    // execute returns the number of rows, so this also expects ZR_CMPNT to hold exactly one.
    EXPECT_EQ(statement->execute("SELECT ID FROM ZR_CMPNT"), 1) << "the kept statement still works";

    // From an object with a session: a statement of that session.
    target = ZRDBPlugin(Id("U"));
    EXPECT_EQ(target.frame().session(), &session());
    ASSERT_NE(target.frame().statement(), nullptr);
    // The temporary assigned from is already destroyed, so this works only if the target's
    // statement does not depend on it.
    EXPECT_EQ(target.frame().statement()->execute("SELECT ID FROM ZR_CMPNT"), 1);
}

// One counter row as "ID_TYPE,SEQ_NUM,CHG_ACT,FILLER1..FILLER7".
std::string CounterRow(ZRSesDBBase& s, const char* idType) {
    std::unique_ptr<ZRSqlObj> st(s.createStatement());
    // Anything but exactly one row, such as a counter that does not exist yet, gives an empty
    // string.
    if (st->execute("SELECT ID_TYPE, SEQ_NUM, CHG_ACT, FILLER1, FILLER2, FILLER3, FILLER4, FILLER5, FILLER6, FILLER7 "
                    "FROM ZR_CNTR WHERE ID_TYPE = ?",
                    {idType}) != 1)
        return "";
    std::string row;
    for (int c = 0; c < 10; ++c) row += (c ? "," : "") + std::string(st->column(0, c).view());
    return row;
}

TEST_P(FrameTest, CountersStartAtTheirFloorAndGrowByOne) {
    ZRExtensiblePluginFactory factory;
    ASSERT_TRUE(factory.createPlugin(P1()));
    // The first draw leaves the row at its floor, 10000; CHG_ACT and FILLER2 to FILLER7 are single
    // blanks and FILLER1 is 0.
    EXPECT_EQ(CounterRow(session(), "PLUGIN_TYPE_ID"), "PLUGIN_TYPE_ID,10000, ,0, , , , , , ");
    EXPECT_EQ(queryInt("SELECT ID FROM ZR_CMPNT WHERE NAME = 'P1'"), 10000);

    ZRDBPlugin p1(P1());
    // Group 1000 with subgroup 100 takes its id from the control counter in ZRF_ID_CNTR, starting
    // at 50000. The instance below with 5 and 0 draws from INSTANCE_ID in ZR_CNTR, starting at 1.
    ZRDBInstance control(Named("C1", 0, 1000, 100));
    control.setParent(&p1);
    ASSERT_TRUE(control.create());
    EXPECT_EQ(control.getL_Filler4(), 50000);
    EXPECT_EQ(queryInt("SELECT SEQ_NUM FROM ZRF_ID_CNTR WHERE ID_TYPE = 'ZRF_CNTL_DSCR'"), 50000);
    ZRDBInstance other(Named("O1", 0, 5, 0));
    other.setParent(&p1);
    ASSERT_TRUE(other.create());
    EXPECT_EQ(other.getL_Filler4(), 1);
    EXPECT_EQ(queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'INSTANCE_ID'"), 1);

    // A counter below its floor is raised to it; any other grows by one; each draw is one statement.
    struct Case {
        int32_t stored;
        int32_t drawn;
    } cases[] = {{-3, 1}, {7, 8}};
    // With the floor 1, a stored -3 would only grow to -2 and is raised to 1, while 7 grows to 8.
    for (const Case& c : cases) {
        ASSERT_EQ(1, exec("UPDATE ZR_CNTR SET SEQ_NUM = ? WHERE ID_TYPE = 'INSTANCE_ID'", {c.stored}));
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        int32_t id = 0;
        EXPECT_EQ(statementsDuring([&] { id = pluginNextId(st.get(), "INSTANCE_ID", 1); }), 1u);
        EXPECT_EQ(id, c.drawn) << c.stored;
        // The row keeps the id last handed out, not the next free one.
        EXPECT_EQ(queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'INSTANCE_ID'"), c.drawn);
    }
}

TEST_P(FrameTest, ACounterThatCannotBeDrawnFailsTheCreate) {
    ASSERT_GE(exec("ALTER TABLE ZR_CNTR RENAME TO ZR_CNTR_AWAY"), 0);
    Messages messages;
    ZRExtensiblePluginFactory factory;
    EXPECT_FALSE(factory.createPlugin(P1()));
    // Put back before the checks, because countRows below reads ZR_CNTR.
    ASSERT_GE(exec("ALTER TABLE ZR_CNTR_AWAY RENAME TO ZR_CNTR"), 0);
    const Texts logged = Logged(messages);
    // The statement, then the database's reason for refusing it.
    ASSERT_GE(logged.size(), 2u);
    const std::string& last = logged[logged.size() - 2];
    // Tests the prefix only: message 1 with its statement text starts with "1(", while an entry
    // such as "11(" does not match.
    EXPECT_EQ(last.rfind("1(", 0), 0u) << last;
    EXPECT_NE(last.find('?'), std::string::npos) << "placeholders, never a value: " << last;
    EXPECT_EQ(last.find("PLUGIN_TYPE_ID"), std::string::npos) << last;
    // PostgreSQL folds unquoted names to lower case, so its error text says zr_cntr.
    EXPECT_NE(logged.back().find(isPostgres() ? "zr_cntr" : "ZR_CNTR"), std::string::npos) << logged.back();
    EXPECT_EQ(countRows("ZR_CNTR"), 0);
    EXPECT_EQ(countRows("ZR_CMPNT", "TYPE = 1000"), 0);
}

}  // namespace
