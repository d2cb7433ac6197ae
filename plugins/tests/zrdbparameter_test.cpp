// Parameters: templates and the value rows of instances, positions, the text "NULL" as a value, and
// lookups that see parameter rows only.
#include <gtest/gtest.h>

#include <string>

#include "pluginfixture.h"
#include "zrdbobjects.h"

using plugins_test::Logged;
using plugins_test::Texts;
using qorv::testing::Messages;

namespace {

// P1 with the instances I1 (50000) and I2 (1), and the objects that link a parameter to them.
class ParameterTest : public plugins_test::PluginDbTest {
  protected:
    // Builds the two parent chains that the tests choose between. A parameter under templates has
    // a plug-in without a parent and works on template rows; one under forInstance reaches the
    // instance through the plug-in and works on that instance's value rows. The links are pointers
    // to these members, so changing the id in instance redirects every value parameter from then
    // on.
    void SetUp() override {
        PluginDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        MakeP1();
        ASSERT_EQ(1, qorv::testing::insertPluginData(session(), 10000, 50000, 0, "I1"));
        ASSERT_EQ(1, qorv::testing::insertPluginData(session(), 10000, 1, 0, "I2"));
        templates = std::make_unique<ZRDBPlugin>(P1());
        forInstance = std::make_unique<ZRDBPlugin>(P1());
        instance = std::make_unique<ZRDBInstance>(Named("I1", 0, 0, 0, 50000));
        forInstance->setParent(instance.get());
    }
    // A parameter object on templates (no instance) or on the value rows of the linked instance.
    std::unique_ptr<ZRDBParameter> Parameter(const std::string& name, int32_t position = 0, bool values = false,
                                             const std::string& value = "", int32_t length = 0, int32_t type = 0) {
        // For a parameter the identity's string fillers 1 and 2 hold name and value, and its
        // number fillers 1 to 3 hold position, length and type.
        auto parameter = std::make_unique<ZRDBParameter>(Id(name, value, "", "", position, length, type));
        parameter->setParent(values ? forInstance.get() : templates.get());
        return parameter;
    }
    std::unique_ptr<ZRDBPlugin> templates, forInstance;
    std::unique_ptr<ZRDBInstance> instance;
};
QORV_DB_TEST_BACKENDS(ParameterTest);

// A template is stored under instance id 0. A value row needs a template of the same name and
// takes its position: the 9 given here is dropped, 3 is stored, and 3 is also written back into
// the object.
TEST_P(ParameterTest, TemplatesAndValueRows) {
    ASSERT_TRUE(Parameter("P", 3)->create());
    EXPECT_EQ(countRows("ZR_PLUGIN_MD", "INSTANCE_ID = 0 AND DATA_NAME = 'P' AND DATA_VALUE = 'NULL'"), 1);
    EXPECT_EQ(countRows("ZR_PLUGIN_MD", "DATA_VALUE IS NULL"), 0) << "the text NULL, not SQL NULL";
    auto value = Parameter("P", 9, true);
    ASSERT_TRUE(value->create());
    EXPECT_EQ(value->getL_Filler1(), 3) << "the position comes from the template";
    EXPECT_EQ(DataRows(10000), Texts({"10000,0,3,P,0,NULL,0", "10000,1,0,I2,0,NULL,0", "10000,50000,0,I1,0,NULL,0",
                                      "10000,50000,3,P,0,NULL,0"}));

    const std::string before = Dump();
    Messages messages;
    // Three refusals, each with its own message: no template named Q (32), a value row for P that
    // already exists (31), and an instance id below zero (30).
    EXPECT_FALSE(Parameter("Q", 0, true)->create());
    EXPECT_FALSE(Parameter("P", 0, true)->create());
    instance->setL_Filler4(-2);
    EXPECT_FALSE(Parameter("P", 0, true)->create());
    EXPECT_EQ(Logged(messages), Texts({"32(Q)", "31(P)", "30(-2)"}));
    EXPECT_EQ(Dump(), before);
}

// Instance 7 is itself called P, with its row at position 0. That row must not pass for an
// existing value row, so the first create succeeds and only the second reports a duplicate. The
// count of 2 is the instance row plus the one value row.
TEST_P(ParameterTest, AnInstanceRowOfTheSameNameIsNoParameter) {
    ASSERT_EQ(1, qorv::testing::insertPluginData(session(), 10000, 7, 0, "P"));
    ASSERT_TRUE(Parameter("P", 1)->create());
    instance->setL_Filler4(7);
    ASSERT_TRUE(Parameter("P", 0, true)->create());
    Messages messages;
    EXPECT_FALSE(Parameter("P", 0, true)->create());
    EXPECT_EQ(Logged(messages), Texts({"31(P)"}));
    EXPECT_EQ(countRows("ZR_PLUGIN_MD", "INSTANCE_ID = 7 AND DATA_NAME = 'P'"), 2);
}

TEST_P(ParameterTest, UpdateChangesOneValueRow) {
    ASSERT_TRUE(Parameter("P", 3)->create());
    ASSERT_TRUE(Parameter("P", 0, true)->create());
    // Gives instance 1 a value row for P as well, so that an update reaching beyond instance 50000
    // would show in the dump.
    instance->setL_Filler4(1);
    ASSERT_TRUE(Parameter("P", 0, true)->create());
    instance->setL_Filler4(50000);
    // Only value, length and type are taken from the argument. Its empty name and position 0 are
    // ignored, so the row keeps P and 3.
    ASSERT_TRUE(Parameter("P", 0, true)->update(*Parameter("", 0, false, "ABC", 3, 1)));
    EXPECT_EQ(DataRows(10000), Texts({"10000,0,3,P,0,NULL,0", "10000,1,0,I2,0,NULL,0", "10000,1,3,P,0,NULL,0",
                                      "10000,50000,0,I1,0,NULL,0", "10000,50000,3,P,3,ABC,1"}));

    const std::string before = Dump();
    Messages messages;
    // A parameter without an instance cannot be updated and gives message 33, even though the
    // template P exists. With an instance but no row named Z the message is 34.
    EXPECT_FALSE(Parameter("P")->update(*Parameter("", 0, false, "X")));
    EXPECT_FALSE(Parameter("Z", 0, true)->update(*Parameter("", 0, false, "X")));
    EXPECT_EQ(Logged(messages), Texts({"33", "34(0)"}));
    EXPECT_EQ(Dump(), before);
}

// retrieve takes a rank in position order, not a position. The positions 1, 3 and 5 are ranks 1 to
// 3, so rank 2 is T3 at position 3, and 4 is out of range although a position 5 exists.
TEST_P(ParameterTest, RetrieveInPositionOrder) {
    for (int32_t position : {5, 1, 3}) ASSERT_TRUE(Parameter("T" + std::to_string(position), position)->create());
    auto parameter = Parameter("");
    EXPECT_EQ(parameter->getNumberOf(), 3);
    ASSERT_TRUE(parameter->retrieve(2));
    EXPECT_EQ(parameter->getStr_Filler1(), "T3");
    EXPECT_EQ(parameter->getL_Filler1(), 3);
    EXPECT_EQ(parameter->getStr_Filler2(), "NULL");
    Messages messages;
    EXPECT_FALSE(parameter->retrieve(0));
    EXPECT_FALSE(parameter->retrieve(4));
    EXPECT_EQ(Logged(messages), Texts({"34(0)", "34(4)"}));

    // The value rows of an instance count as the templates do.
    ASSERT_TRUE(Parameter("T3", 0, true)->create());
    // Instance 50000 has a single value row here, for T3, yet the count is 3 because it is taken
    // from the three templates.
    EXPECT_EQ(Parameter("", 0, true)->getNumberOf(), 3);
}

// Both templates stand at position 2 and B is stored first, so only ordering by name puts A at
// rank 1. The two value rows get different contents, which shows a name paired with the other
// row's value, length or type.
TEST_P(ParameterTest, EqualPositionsComeInNameOrder) {
    ASSERT_TRUE(Parameter("B", 2)->create());
    ASSERT_TRUE(Parameter("A", 2)->create());
    ASSERT_TRUE(Parameter("B", 0, true)->create());
    ASSERT_TRUE(Parameter("A", 0, true)->create());
    ASSERT_TRUE(Parameter("B", 0, true)->update(*Parameter("", 0, false, "bee", 3, 1)));
    ASSERT_TRUE(Parameter("A", 0, true)->update(*Parameter("", 0, false, "a", 1, 2)));
    auto templates = Parameter("");
    EXPECT_EQ(templates->getNumberOf(), 2);
    ASSERT_TRUE(templates->retrieve(1));
    EXPECT_EQ(templates->getStr_Filler1(), "A");
    ASSERT_TRUE(templates->retrieve(2));
    EXPECT_EQ(templates->getStr_Filler1(), "B");
    // Each value is the named row's own.
    auto values = Parameter("", 0, true);
    ASSERT_TRUE(values->retrieve(2));
    EXPECT_EQ(values->getStr_Filler1(), "B");
    EXPECT_EQ(values->getStr_Filler2(), "bee");
    EXPECT_EQ(values->getL_Filler2(), 3);
    EXPECT_EQ(values->getL_Filler3(), 1);
}

// A parent with type id 0 yields message 17 from both calls; the count is then 0 and not a
// negative number.
TEST_P(ParameterTest, TheParentGivesTheTypeId) {
    ZRDBPlugin noType(Id("P1"));
    ZRDBParameter parameter(Id("P", "", "", "", 1));
    parameter.setParent(&noType);
    Messages messages;
    EXPECT_EQ(parameter.getNumberOf(), 0);
    EXPECT_FALSE(parameter.create());
    EXPECT_EQ(Logged(messages), Texts({"17(0)", "17(0)"}));
}

TEST_P(ParameterTest, RemoveDeletesTheTemplateAndEveryValueRow) {
    ASSERT_TRUE(Parameter("P", 1)->create());
    ASSERT_TRUE(Parameter("Q", 2)->create());
    ASSERT_TRUE(Parameter("P", 0, true)->create());
    ASSERT_TRUE(Parameter("Q", 0, true)->create());
    // Moves on to instance 1, so that P has value rows in two instances when its template is
    // removed.
    instance->setL_Filler4(1);
    ASSERT_TRUE(Parameter("P", 0, true)->create());
    ASSERT_TRUE(Parameter("P")->remove());
    // P is gone from the templates and from both instances. Q keeps its template and value row,
    // and the instance rows at position 0 stay.
    EXPECT_EQ(DataRows(10000), Texts({"10000,0,2,Q,0,NULL,0", "10000,1,0,I2,0,NULL,0", "10000,50000,0,I1,0,NULL,0",
                                      "10000,50000,2,Q,0,NULL,0"}));
    Messages messages;
    EXPECT_FALSE(Parameter("NOPE")->remove());
    EXPECT_EQ(Logged(messages), Texts({"15(NOPE)"}));
}

// Each refusal is one step past a limit: a value of 65 characters, a template position of 0 or -1,
// and a name of 121 characters. Position 0 is refused for templates only, since a value row takes
// its position from the template.
TEST_P(ParameterTest, OverlongValuesAndPositionsBelowOneAreRefusedBeforeAnyStatement) {
    ASSERT_TRUE(Parameter("P", 1)->create());
    ASSERT_TRUE(Parameter("P", 0, true)->create());
    const std::string before = Dump();
    Messages messages;
    EXPECT_EQ(statementsDuring([&] {
                  EXPECT_FALSE(Parameter("P", 0, true)->update(*Parameter("", 0, false, std::string(65, 'v'))));
                  EXPECT_FALSE(Parameter("Z", 0)->create());
                  EXPECT_FALSE(Parameter("Z", -1)->create());
                  EXPECT_FALSE(Parameter(std::string(121, 'n'), 1)->create());
              }),
              0u);
    EXPECT_EQ(Logged(messages), Texts({"53(DATA_VALUE)", "53(SEQ_NUM)", "53(SEQ_NUM)", "53(DATA_NAME)"}));
    EXPECT_EQ(Dump(), before);
    // 64 characters is the longest value accepted.
    EXPECT_TRUE(Parameter("P", 0, true)->update(*Parameter("", 0, false, std::string(64, 'v'), 64, 1)));
}

}  // namespace
