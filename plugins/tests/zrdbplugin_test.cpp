// Plug-in definitions: the three rows of a plug-in, lookups that see plug-in rows only, and the values
// refused before any statement.
#include <gtest/gtest.h>

#include <string>

#include "pluginfixture.h"
#include "zrdbobjects.h"

using plugins_test::Logged;
using plugins_test::Texts;
using qorv::testing::Messages;

namespace {

// Checks ZRDBPlugin against the three tables that together hold a plug-in: ZR_CMPNT for name,
// version and description, ZR_PLUGIN for library and factory, and ZR_PLUGIN_APPS for group and
// subgroup. Rows are set up by Store or the fixture, or written by the object under test, and then
// read back with direct queries. Update and remove find their plug-in by name, so a test that
// renames one must go on with the new name. ZR_CMPNT also holds components of other types, which
// is why several tests place a foreign row beside the plug-in's own.
class PluginTest : public plugins_test::PluginDbTest {
  protected:
    // A plug-in's three rows through the builders.
    void Store(int32_t id, const std::string& name, int32_t version = 0, int32_t group = 1000, int32_t subgroup = 100) {
        ZRSesDBBase& s = session();
        ASSERT_EQ(1, qorv::testing::insertComponent(s, id, name, 1000, "desc " + name, version));
        ASSERT_EQ(1, qorv::testing::insertPlugin(s, id, "lib" + name, "Make" + name));
        ASSERT_EQ(1, qorv::testing::insertPluginApps(s, id, group, subgroup));
    }
};
QORV_DB_TEST_BACKENDS(PluginTest);

TEST_P(PluginTest, CreateWritesTheThreeRows) {
    ZRUniversalIdentity id = P1();
    id.setL_Filler1(7);
    // create must ignore this number: the row gets the drawn id 10000, while the object keeps 99.
    id.setL_Filler4(99);
    ZRDBPlugin plugin(id);
    ASSERT_TRUE(plugin.create());
    EXPECT_EQ(plugin.getL_Filler4(), 99) << "the new type id is not written back";
    // The version given is stored.
    EXPECT_EQ(countRows("ZR_CMPNT", "ID = 10000 AND TYPE = 1000 AND NAME = 'P1' AND VERSION = 7 AND DESCRIPTION = 'd'"), 1);
    EXPECT_EQ(countRows("ZR_PLUGIN",
                        "TYPE_ID = 10000 AND SHAREDLIB_NAME = 'zrtestplugin' AND FACTORY_NAME = 'CreateTestPlugin'"),
              1);
    EXPECT_EQ(countRows("ZR_PLUGIN_APPS", "APP_GROUP = 1000 AND TYPE_ID = 10000 AND APP_SUBGROUP = 100"), 1);

    // A name with a quote is a value like any other.
    ZRDBPlugin quoted(Id("it's", "zrtestplugin", "CreateTestPlugin", "O'Hara's"));
    ASSERT_TRUE(quoted.create());
    EXPECT_EQ(queryText("SELECT DESCRIPTION FROM ZR_CMPNT WHERE ID = 10001"), "O'Hara's");
    ZRDBPlugin read(Id());
    // The second plug-in drew 10001, so it has rank 2 in id order.
    ASSERT_TRUE(read.retrieve(2));
    EXPECT_EQ(read.getStr_Filler1(), "it's");
    EXPECT_EQ(read.getPluginId("it's"), 10001);
}

// create looks for the name among components of other types too: M1 has type 29 and still blocks
// it. Lookups are narrower and see type 1000 only.
TEST_P(PluginTest, NoPluginTakesTheNameOfAnyComponent) {
    ASSERT_EQ(1, qorv::testing::insertComponent(session(), 500, "M1", 29));
    const std::string before = Dump();
    Messages messages;
    EXPECT_FALSE(ZRDBPlugin(Id("M1", "zrtestplugin", "CreateTestPlugin")).create());
    EXPECT_EQ(Logged(messages), Texts({"2(M1)"}));
    EXPECT_EQ(Dump(), before) << "nothing written, no id drawn";
}

// The ids are stored out of order, 10002 before 10001, so rank 2 is B only if the rows are sorted
// by id. Each plug-in has texts and numbers of its own, which would reveal a value joined from
// another plug-in's row.
TEST_P(PluginTest, RetrieveReadsTheNthPluginInIdOrder) {
    Store(10000, "A", 3, 1, 2);
    Store(10002, "C");
    Store(10001, "B", 4, 5, 6);
    ZRDBPlugin plugin(Id());
    EXPECT_EQ(plugin.getNumberOf(), 3);
    ASSERT_TRUE(plugin.retrieve(2));
    const ZRUniversalIdentity& got = plugin.getIdentity();
    EXPECT_EQ(got.getStr_Filler1(), "B");
    EXPECT_EQ(got.getStr_Filler2(), "libB");
    EXPECT_EQ(got.getStr_Filler3(), "MakeB");
    EXPECT_EQ(got.getStr_Filler4(), "desc B");
    EXPECT_EQ(got.getL_Filler1(), 4);
    EXPECT_EQ(got.getL_Filler2(), 5);
    EXPECT_EQ(got.getL_Filler3(), 6);
    EXPECT_EQ(got.getL_Filler4(), 10001);

    Messages messages;
    EXPECT_FALSE(plugin.retrieve(0));
    EXPECT_FALSE(plugin.retrieve(4));
    EXPECT_EQ(Logged(messages), Texts({"5(0)", "5(4)"}));
}

TEST_P(PluginTest, UpdateChangesNameDescriptionLibraryAndFactory) {
    MakeP1(true);
    const std::string before = Dump();
    {
        Messages messages;
        // An unknown plug-in gives message 4, and a new name already held by another plug-in, here
        // P2, gives message 2. Neither changes a row.
        EXPECT_FALSE(ZRDBPlugin(Id("NOPE")).update(ZRDBPlugin(P2())));
        EXPECT_FALSE(ZRDBPlugin(P1()).update(ZRDBPlugin(Id("P2", "lib", "Make"))));
        EXPECT_EQ(Logged(messages), Texts({"4(NOPE)", "2(P2)"}));
        EXPECT_EQ(Dump(), before);
    }
    // The four nines are version, group, subgroup and type id. An update must leave those alone,
    // so the checks below still expect 0, 1000, 100 and 10000.
    ZRUniversalIdentity values = Id("Q1", "zrother.so", "MakeOther", "new text", 9, 9, 9, 9);
    ASSERT_TRUE(ZRDBPlugin(P1()).update(ZRDBPlugin(values)));
    EXPECT_EQ(countRows("ZR_CMPNT", "ID = 10000 AND TYPE = 1000 AND NAME = 'Q1' AND VERSION = 0 AND "
                                    "DESCRIPTION = 'new text'"),
              1);
    EXPECT_EQ(countRows("ZR_PLUGIN", "TYPE_ID = 10000 AND SHAREDLIB_NAME = 'zrother.so' AND FACTORY_NAME = 'MakeOther'"),
              1);
    EXPECT_EQ(countRows("ZR_PLUGIN_APPS", "APP_GROUP = 1000 AND TYPE_ID = 10000 AND APP_SUBGROUP = 100"), 1);
    // Its own name again is no clash.
    values.setStr_Filler4("again");
    // The plug-in is called Q1 by now, so values serves both to find it and as its new contents.
    EXPECT_TRUE(ZRDBPlugin(values).update(ZRDBPlugin(values)));
}

// The ZR_PLUGIN_APPS row is taken away beforehand. remove has deleted the ZR_CMPNT and ZR_PLUGIN
// rows by the time it misses that one, so it returns false and the two deletions remain.
TEST_P(PluginTest, RemoveDeletesTheRowsInOrderAndStopsAtAMissingOne) {
    Store(10000, "A");
    ASSERT_EQ(1, exec("DELETE FROM ZR_PLUGIN_APPS WHERE TYPE_ID = 10000"));
    EXPECT_FALSE(ZRDBPlugin(Id("A")).remove());
    EXPECT_EQ(countRows("ZR_CMPNT", "ID = 10000"), 0);
    EXPECT_EQ(countRows("ZR_PLUGIN", "TYPE_ID = 10000"), 0);

    Messages messages;
    // With the component row gone the name leads nowhere, which gives message 6.
    EXPECT_FALSE(ZRDBPlugin(Id("A")).remove());
    EXPECT_EQ(Logged(messages), Texts({"6(A)"}));
}

// An id is not unique in ZR_CMPNT: the map and the plug-in both have 10000 and differ in TYPE.
// Each statement therefore has to match TYPE as well, or the update and the removal would hit the
// map too.
TEST_P(PluginTest, AMapSharingThePluginsIdIsNeverTouched) {
    MakeP1();
    ASSERT_EQ(1, qorv::testing::insertComponent(session(), 10000, "MAPX", 29, "map"));
    const char* map = "ID = 10000 AND TYPE = 29 AND NAME = 'MAPX' AND DESCRIPTION = 'map'";
    ZRDBPlugin plugin(Id());
    EXPECT_EQ(plugin.getNumberOf(), 1);
    ASSERT_TRUE(plugin.retrieve(1));
    EXPECT_EQ(plugin.getStr_Filler1(), "P1");
    EXPECT_EQ(plugin.getStr_Filler4(), "d");
    ASSERT_TRUE(ZRDBPlugin(P1()).update(ZRDBPlugin(Id("P9", "zrtestplugin", "CreateTestPlugin", "nine"))));
    EXPECT_EQ(countRows("ZR_CMPNT", map), 1);
    EXPECT_EQ(countRows("ZR_CMPNT", "TYPE = 1000 AND NAME = 'P9' AND DESCRIPTION = 'nine'"), 1);
    ASSERT_TRUE(ZRDBPlugin(Id("P9")).remove());
    EXPECT_EQ(countRows("ZR_CMPNT", map), 1);
    EXPECT_EQ(countRows("ZR_CMPNT", "TYPE = 1000"), 0);
    // A map's name is no plug-in's.
    EXPECT_EQ(ZRDBPlugin(Id()).getPluginId("MAPX"), 0);
}

TEST_P(PluginTest, CountingPlugins) {
    ZRDBPlugin plugin(Id());
    EXPECT_EQ(plugin.getNumberOf(), 0);
    // Renaming the table makes the count's query fail. The result is then -1, which callers can
    // tell from the 0 of an empty table.
    ASSERT_GE(exec("ALTER TABLE ZR_CMPNT RENAME TO ZR_CMPNT_AWAY"), 0);
    Messages messages;
    EXPECT_EQ(plugin.getNumberOf(), -1);
    ASSERT_GE(exec("ALTER TABLE ZR_CMPNT_AWAY RENAME TO ZR_CMPNT"), 0);
    EXPECT_EQ(Logged(messages), Texts({"1(SELECT ID FROM ZR_CMPNT WHERE TYPE = ?)"}));
}

TEST_P(PluginTest, OverlongValuesAndPathsAreRefusedBeforeAnyStatement) {
    MakeP1();
    const std::string before = Dump();
    // Message 53 reports a text that is too long: over 120 characters for a name, 254 for a
    // description, 32 for library and factory. Message 54 reports a text of the wrong form: a
    // library that is empty or has a path separator or a space, or a factory that is empty, has a
    // space or starts with a digit.
    struct Case {
        int column;  // the filler: 1 name, 2 library, 3 factory, 4 description
        std::string value;
        const char* logged;
    } cases[] = {
        {1, std::string(121, 'n'), "53(NAME)"},
        {4, std::string(255, 'd'), "53(DESCRIPTION)"},
        {2, std::string(33, 'l'), "53(SHAREDLIB_NAME)"},
        {2, "../x", "54(SHAREDLIB_NAME)"},
        {2, "a/b", "54(SHAREDLIB_NAME)"},
        {2, "a\\b", "54(SHAREDLIB_NAME)"},
        {2, "lib x", "54(SHAREDLIB_NAME)"},
        {2, "", "54(SHAREDLIB_NAME)"},
        {3, std::string(33, 'f'), "53(FACTORY_NAME)"},
        {3, "Create Test", "54(FACTORY_NAME)"},
        {3, "1abc", "54(FACTORY_NAME)"},
        {3, "", "54(FACTORY_NAME)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged + std::string(" ") + c.value);
        // Starts from values that would be accepted and replaces one, so the message can only come
        // from that column.
        ZRUniversalIdentity values = Id("NEW", "zrtestplugin", "CreateTestPlugin", "d");
        if (c.column == 1) values.setStr_Filler1(c.value);
        if (c.column == 2) values.setStr_Filler2(c.value);
        if (c.column == 3) values.setStr_Filler3(c.value);
        if (c.column == 4) values.setStr_Filler4(c.value);
        Messages messages;
        EXPECT_EQ(statementsDuring([&] {
                      EXPECT_FALSE(ZRDBPlugin(values).create());
                      EXPECT_FALSE(ZRDBPlugin(P1()).update(ZRDBPlugin(values)));
                  }),
                  0u);
        // The message appears twice, once for create and once for update.
        EXPECT_EQ(Logged(messages), Texts({c.logged, c.logged}));
        EXPECT_EQ(Dump(), before);
    }
    // The longest values that fit, and bare library names with or without an extension.
    const std::string longest[] = {"zrtestplugin", "zrtestplugin.so", "zrtestplugin.dll"};
    int n = 0;
    for (const std::string& library : longest) {
        // 119 letters and one digit make exactly 120 characters and keep the three names distinct,
        // as both create and the subquery below require.
        const std::string name = std::string(119, 'n') + std::to_string(n++);
        EXPECT_TRUE(ZRDBPlugin(Id(name, library, std::string(32, 'F'), std::string(254, 'd'))).create()) << library;
        EXPECT_EQ(queryText("SELECT SHAREDLIB_NAME FROM ZR_PLUGIN WHERE TYPE_ID = (SELECT ID FROM ZR_CMPNT WHERE NAME = ?)",
                            {name}),
                  library);
        EXPECT_TRUE(ZRDBPlugin(Id(name)).update(ZRDBPlugin(Id(name, library, "CreateTestPlugin", "short"))));
    }
}

}  // namespace
