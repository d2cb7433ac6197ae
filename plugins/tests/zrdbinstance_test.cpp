// Instances of a plug-in: instance rows and control descriptors, lookups and renames that see
// instance rows only, and the parent links that give the type id.
#include <gtest/gtest.h>

#include <string>

#include "pluginfixture.h"
#include "zrdbobjects.h"

using plugins_test::Logged;
using plugins_test::Texts;
using qorv::testing::Messages;

namespace {

// Runs ZRDBInstance against the fixture's database and judges it by the rows left behind, the
// messages logged meanwhile and, for early refusals, a statement count of zero. SetUp stores P1
// and P2 and keeps one ZRDBPlugin for P1; Instance() hangs new objects from it, because an
// instance takes its type id from its parent. Most objects carry only a name, so update and remove
// have to find the stored row by that name within the parent's type id.
class InstanceTest : public plugins_test::PluginDbTest {
  protected:
    void SetUp() override {
        PluginDbTest::SetUp();
        // GoogleTest's skip and fatal-failure macros leave only the function they stand in, so
        // without this check the lines below would run after a base SetUp that gave up.
        if (IsSkipped() || HasFatalFailure()) return;
        MakeP1(true);
        p1 = std::make_unique<ZRDBPlugin>(P1());
    }
    // An instance object under P1 (or the given plug-in object).
    std::unique_ptr<ZRDBInstance> Instance(const std::string& name, int32_t group = 1000, int32_t subgroup = 100,
                                           ZRDBPlugin* parent = nullptr) {
        auto instance = std::make_unique<ZRDBInstance>(Named(name, 0, group, subgroup));
        instance->setParent(parent != nullptr ? parent : p1.get());
        return instance;
    }
    std::unique_ptr<ZRDBPlugin> p1;
};
QORV_DB_TEST_BACKENDS(InstanceTest);

// Group and subgroup choose the kind of id. With 1000 and 100 the instance gets 50000 and a row in
// ZRF_CNTL_DSCR; with 5 and 0 it gets 1 and no descriptor. Names must differ only within one
// plug-in, so a second I1 under P1 gives message 18, while P2 may have its own.
TEST_P(InstanceTest, CreateDrawsAControlIdOrAnInstanceId) {
    auto control = Instance("I1");
    ASSERT_TRUE(control->create());
    EXPECT_EQ(control->getL_Filler4(), 50000);
    EXPECT_EQ(countRows("ZRF_CNTL_DSCR", "CNTL_ID = 50000 AND CNTL_TYPE = 10000 AND CNTL_NAME = 'I1'"), 1);
    // The columns are type id, instance id, position, name, length, value and type; position 0
    // marks an instance row.
    EXPECT_EQ(DataRows(10000), Texts({"10000,50000,0,I1,0,NULL,0"}));

    auto plain = Instance("I2", 5, 0);
    ASSERT_TRUE(plain->create());
    EXPECT_EQ(plain->getL_Filler4(), 1);
    EXPECT_EQ(countRows("ZRF_CNTL_DSCR", "CNTL_NAME = 'I2'"), 0);

    Messages messages;
    EXPECT_FALSE(Instance("I1")->create());
    EXPECT_EQ(Logged(messages), Texts({"18(I1)"}));
    ZRDBPlugin p2(P2());
    EXPECT_TRUE(Instance("I1", 5, 0, &p2)->create()) << "the same name under another plug-in";
}

// Without a parent the result is message 16 and a count of -1; with a parent whose type id is 0 it
// is message 17 and a count of 0. Both are settled before any statement is sent.
TEST_P(InstanceTest, TheParentGivesTheTypeId) {
    ZRDBInstance orphan(Named("I1"));
    ZRDBPlugin noType(Id("P1"));
    ZRDBInstance typeless(Named("I1"));
    typeless.setParent(&noType);
    Messages messages;
    EXPECT_EQ(statementsDuring([&] {
                  EXPECT_FALSE(orphan.create());
                  EXPECT_EQ(orphan.getNumberOf(), -1);
                  EXPECT_FALSE(typeless.create());
                  EXPECT_EQ(typeless.getNumberOf(), 0);
              }),
              0u);
    EXPECT_EQ(Logged(messages), Texts({"16", "16", "17", "17"}));
}

TEST_P(InstanceTest, RetrieveReadsTheNthInstanceInIdOrder) {
    ASSERT_EQ(1, qorv::testing::insertPluginData(session(), 10000, 7, 0, "SEVEN"));
    ASSERT_EQ(1, qorv::testing::insertPluginData(session(), 10000, 3, 0, "THREE"));
    // Position 1 makes this a parameter row of instance 3, so the count below stays 2.
    ASSERT_EQ(1, qorv::testing::insertPluginData(session(), 10000, 3, 1, "param"));
    auto instance = Instance("");
    EXPECT_EQ(instance->getNumberOf(), 2);
    // The argument is a rank starting at 1, not an id: ids 3 and 7 are ranks 1 and 2, hence THREE
    // although SEVEN was stored first. The library, factory and description that come back are
    // those of P1.
    ASSERT_TRUE(instance->retrieve(1));
    const ZRUniversalIdentity& got = instance->getIdentity();
    EXPECT_EQ(got.getStr_Filler1(), "THREE");
    EXPECT_EQ(got.getL_Filler4(), 3);
    EXPECT_EQ(got.getStr_Filler2(), "zrtestplugin");
    EXPECT_EQ(got.getStr_Filler3(), "CreateTestPlugin");
    EXPECT_EQ(got.getStr_Filler4(), "d");
    EXPECT_EQ(got.getL_Filler1(), 0);
    EXPECT_EQ(got.getL_Filler2(), 1000);
    EXPECT_EQ(got.getL_Filler3(), 100);
    Messages messages;
    EXPECT_FALSE(instance->retrieve(3));
    EXPECT_FALSE(instance->retrieve(0));
    EXPECT_EQ(Logged(messages), Texts({"21(3)", "21(0)"}));
}

TEST_P(InstanceTest, UpdateRenamesTheInstanceRowAndItsControl) {
    auto i1 = Instance("I1");
    ASSERT_TRUE(i1->create());
    const std::string before = Dump();
    {
        Messages messages;
        // An instance's own name counts as taken, so renaming I1 to I1 fails with message 20; a
        // plug-in, by contrast, may be updated to the name it already has.
        EXPECT_FALSE(i1->update(*Instance("I1")));
        EXPECT_FALSE(Instance("NOPE")->update(*Instance("X")));
        EXPECT_EQ(Logged(messages), Texts({"20(I1)", "19(NOPE)"}));
        EXPECT_EQ(Dump(), before);
    }
    ASSERT_TRUE(i1->update(*Instance("J1")));
    EXPECT_EQ(i1->getStr_Filler1(), "I1") << "the object keeps its old name";
    EXPECT_EQ(DataRows(10000), Texts({"10000,50000,0,J1,0,NULL,0"}));
    EXPECT_EQ(countRows("ZRF_CNTL_DSCR", "CNTL_ID = 50000 AND CNTL_NAME = 'J1'"), 1);

    // Removing it leaves its value rows.
    ASSERT_EQ(1, qorv::testing::insertPluginData(session(), 10000, 50000, 1, "P", 1, "v"));
    // The object i1 still says I1 after the rename, so a new one named J1 is needed to find the
    // row.
    ASSERT_TRUE(Instance("J1")->remove());
    EXPECT_EQ(DataRows(10000), Texts({"10000,50000,1,P,1,v,0"}));
    EXPECT_EQ(countRows("ZRF_CNTL_DSCR", "CNTL_TYPE = 10000"), 0);
    Messages messages;
    EXPECT_FALSE(Instance("J1")->remove());
    EXPECT_EQ(Logged(messages), Texts({"22(J1)"}));
}

TEST_P(InstanceTest, ParameterRowsOfTheSameNameAreNoInstance) {
    ASSERT_EQ(1, qorv::testing::insertPluginData(session(), 10000, 0, 1, "X"));
    ASSERT_EQ(1, qorv::testing::insertPluginData(session(), 10000, 5, 0, "I5"));
    ASSERT_EQ(1, qorv::testing::insertPluginData(session(), 10000, 5, 1, "X", 1, "v"));
    auto x = Instance("X", 5, 0);
    // 0 means no instance was found: both rows named X have position 1, one being a template and
    // the other a value of instance 5.
    EXPECT_EQ(x->getInstanceId("X", 10000), 0);
    ASSERT_TRUE(x->create());
    ASSERT_TRUE(x->update(*Instance("Y")));
    // X drew id 1 although 5 was in use, and the rename to Y reached only the row at position 0.
    EXPECT_EQ(DataRows(10000), Texts({"10000,0,1,X,0,NULL,0", "10000,1,0,Y,0,NULL,0", "10000,5,0,I5,0,NULL,0",
                                      "10000,5,1,X,1,v,0"}));
}

TEST_P(InstanceTest, AnOverlongNameIsRefusedBeforeAnyStatement) {
    const std::string before = Dump();
    Messages messages;
    EXPECT_EQ(statementsDuring([&] { EXPECT_FALSE(Instance(std::string(121, 'i'))->create()); }), 0u);
    EXPECT_EQ(Logged(messages), Texts({"53(DATA_NAME)"}));
    EXPECT_EQ(Dump(), before);
    // 120 characters is the longest name accepted, one fewer than the refused name above.
    EXPECT_TRUE(Instance(std::string(120, 'i'))->create());
}

}  // namespace
